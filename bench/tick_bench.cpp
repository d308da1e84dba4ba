// A slideshow tick, or a preview, of a large picture on the platform
// backend, as the program does them, until the picture is on the screen.
//
//     tick_bench slide|preview PICTURE [RUNS]
//
// slide: the saver's tick loads the picture into Image1 and places it at
// random; preview: the dialog's stretched picture1 takes it. Each run lasts
// until every decode the image controls asked for has been drawn. Prints
// the median run in milliseconds and how much the peak memory grew over the
// same window showing nothing.
#include "forms/BackendRegistry.h"
#include "forms/Interaction.h"
#include "forms/Picture.h"
#include "forms/Runtime.h"
#include "forms/qt/QtPeers.h"
#include "saver/nox.h"
#include "settings/prop.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Runs the event loop until the pictures shown are drawn.
void drawn() {
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    } while (forms::qt::picturesBeingDecoded() > 0);
    QCoreApplication::processEvents();
}

void settleFor(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (std::strcmp(argv[1], "slide") != 0 && std::strcmp(argv[1], "preview") != 0)) {
        std::fprintf(stderr, "usage: tick_bench slide|preview PICTURE [RUNS]\n");
        return 2;
    }
    const bool slide = std::strcmp(argv[1], "slide") == 0;
    const std::string picture = argv[2];
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int fakeArgc = 1;
    char* fakeArgv[] = {argv[0], nullptr};
    auto& rt = forms::Runtime::get();
    rt.install(forms::createBackend(fakeArgc, fakeArgv));

    rt.dispatch([&] {
        auto& saver = forms::form<nox>();
        auto& dialog = forms::form<prop>();
        if (slide) {
            saver.Show();
            dialog.List1.AddItem(picture);
        } else {
            dialog.Show();
        }
        settleFor(300); // the empty window drawn: the memory to compare with
        const long before = peakKib();
        std::vector<double> ms;
        for (int i = 0; i < runs; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            if (slide) {
                saver.Timer1.fire();
            } else {
                dialog.picture1.setPicture(forms::Picture());
                dialog.picture1.setPicture(forms::LoadPicture(picture));
            }
            drawn();
            const auto t1 = std::chrono::steady_clock::now();
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        const long after = peakKib();
        std::sort(ms.begin(), ms.end());
        const forms::Image& image = slide ? saver.Image1 : dialog.picture1;
        std::printf("%s %s: median %.1f ms (min %.1f, max %.1f), peak memory +%.1f MiB over the empty %s "
                    "(%.0f x %.0f px control)\n",
                    slide ? "slide" : "preview", picture.c_str(), ms[ms.size() / 2], ms.front(), ms.back(),
                    double(after - before) / 1024.0, slide ? "show" : "dialog", image.Width() / 15,
                    image.Height() / 15);
        std::fflush(stdout);
        // Ending the program at once ends this process too.
        forms::End();
    });
    return 0;
}
