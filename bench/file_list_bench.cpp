// How long the file list takes to fill for a folder of 10,000 files, 1,000
// of them pictures. Target: within 100 ms.
#include "forms/FileListBox.h"
#include "forms/Form.h"
#include "forms/headless/HeadlessDriver.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {
// The pattern is set before a window exists, so setPattern only stores the text and marks the list
// stale; nothing is read from disk here.
class Browser : public forms::Form {
public:
    Browser() : Form("Browser"), File1(*this, "File1") {
        File1.setPattern("*.bmp;*.dib;*.gif;*.jpg;*.wmf;*.emp;*.ico;*.cur");
    }
    forms::FileListBox File1;
};
} // namespace

int main() {
    const fs::path folder = fs::temp_directory_path() / "pictale-bench-files";
    // Files left by an earlier, interrupted run would change the number listed.
    fs::remove_all(folder);
    fs::create_directories(folder);
    const char* kinds[] = {".jpg", ".BMP", ".gif", ".Jpg", ".ico"};
    for (int i = 0; i < 10000; ++i) {
        // Every tenth file is a picture, and i / 10 steps through the five endings: file0.jpg,
        // file10.BMP, file20.gif, file30.Jpg, file40.ico, then file50.jpg. The mixed case makes
        // the matching fold letters.
        const std::string name = "file" + std::to_string(i) + (i % 10 == 0 ? kinds[(i / 10) % 5] : ".txt");
        std::ofstream(folder / name) << "x";
    }
    forms::headless::HeadlessDriver driver;
    std::vector<double> ms;
    int listed = 0;
    driver.start([&] {
        auto& browser = forms::form<Browser>();
        browser.Show();
        for (int run = 0; run < 15; ++run) {
            const auto t0 = std::chrono::steady_clock::now();
            // setPath has no shortcut for an unchanged path, so each run reads, matches, sorts and
            // shows the folder anew.
            browser.File1.setPath(folder.string());
            const auto t1 = std::chrono::steady_clock::now();
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            listed = browser.File1.ListCount();
        }
    });
    // Sorting puts the median of the 15 runs at index 15 / 2 = 7 and the slowest run last.
    std::sort(ms.begin(), ms.end());
    std::printf("file list of 10,000 files (1,000 pictures): %d listed, median %.2f ms, max %.2f ms (target 100 ms)\n",
                listed, ms[ms.size() / 2], ms.back());
    fs::remove_all(folder);
    return 0;
}
