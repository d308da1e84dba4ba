// What the Qt backend's tests share: a recorder of the events a peer
// reports, waiting for the event loop, and a fresh backend on the test's
// own application object.
#pragma once

#include "forms/Backend.h"
#include "forms/qt/QtBackend.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace qttest {

// Each event as one line: "key 65 1", "down 2 0 10 20", "move 0 0 5 6",
// "close", "clicked", "text ab", "value 1", "selected 2", "activated 3".
// Paints are only counted.
struct Recorder : forms::WindowEvents, forms::ControlEvents {
    std::vector<std::string> log;
    int paints = 0;
    std::function<void()> onClicked;

    void peerKeyDown(int key, int shift) override;
    void peerMouseDown(int button, int shift, int x, int y) override;
    void peerMouseMove(int button, int shift, int x, int y) override;
    void peerPaint() override { ++paints; }
    void peerCloseRequested() override { log.push_back("close"); }
    void peerClicked() override;
    void peerTextEdited(const std::string& text) override { log.push_back("text " + text); }
    void peerValueEdited(int value) override { log.push_back("value " + std::to_string(value)); }
    void peerSelected(int index) override { log.push_back("selected " + std::to_string(index)); }
    void peerActivated(int index) override { log.push_back("activated " + std::to_string(index)); }
};

// Runs the event loop until `done` holds (true) or 5 s have passed (false).
bool waitFor(const std::function<bool()>& done, int timeoutMs = 5000);
// Runs what is queued, deferred deletions included.
void settle();

std::unique_ptr<forms::qt::QtBackend> makeBackend(const std::vector<std::string>& args = {});

// A design of a window of the given style and inner size.
forms::WindowDesign design(forms::BorderStyle style, int width, int height);

// Shows a window peer and waits until it is on the screen.
void showAndWait(forms::WindowPeer& window);

} // namespace qttest
