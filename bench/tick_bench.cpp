// One slideshow tick over a large picture on the platform backend: the
// picture is loaded from its file and shown, as the saver does it.
//
//     tick_bench PICTURE [RUNS]
//
// Prints the median tick in milliseconds and how much the peak memory grew
// over the first tick, against the decoded picture's size (4 bytes a pixel).
#include "forms/BackendRegistry.h"
#include "forms/Interaction.h"
#include "forms/Runtime.h"
#include "saver/nox.h"
#include "settings/prop.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {
long peakKib() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> value;
            return value;
        }
        status.ignore(4096, '\n');
    }
    return 0;
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: tick_bench PICTURE [RUNS]\n");
        return 2;
    }
    const std::string picture = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int fakeArgc = 1;
    char* fakeArgv[] = {argv[0], nullptr};
    auto& rt = forms::Runtime::get();
    rt.install(forms::createBackend(fakeArgc, fakeArgv));

    rt.dispatch([&] {
        auto& saver = forms::form<nox>();
        saver.Show();
        forms::form<prop>().List1.AddItem(picture);
        std::vector<double> ms;
        const long before = peakKib();
        long after = before;
        for (int i = 0; i < runs; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            saver.Timer1.fire();
            const auto t1 = std::chrono::steady_clock::now();
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            if (i == 0) after = peakKib();
        }
        std::sort(ms.begin(), ms.end());
        const double w = saver.Image1.Width() / 15, h = saver.Image1.Height() / 15;
        std::printf("tick %s: %.0f x %.0f px, median %.1f ms (min %.1f), peak memory +%.1f MiB for a %.1f MiB picture\n",
                    picture.c_str(), w, h, ms[ms.size() / 2], ms.front(), double(after - before) / 1024.0,
                    w * h * 4 / (1024.0 * 1024.0));
        std::fflush(stdout);
        // Ending the program at once ends this process too.
        forms::End();
    });
    return 0;
}
