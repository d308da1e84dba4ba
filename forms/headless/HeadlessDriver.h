// Drives a program on the headless backend: installs the backend, advances
// the virtual clock, injects what a user does, and reads back what the
// program did.
#pragma once

#include "forms/headless/HeadlessBackend.h"
#include "forms/headless/HeadlessPeers.h"

#include <functional>
#include <string>

namespace forms {
class Form;
class Control;
class CommandButton;
class ListBox;
class FileListBox;
class DirListBox;
class DriveListBox;
class TextBox;
class CheckBox;
} // namespace forms

namespace forms::headless {

class HeadlessDriver {
public:
    HeadlessDriver();
    ~HeadlessDriver();

    HeadlessBackend& backend() { return *backend_; }

    // Before the start.
    void setCommandLine(const std::string& text) { backend_->commandLine_ = text; }
    void setPreviousInstance(bool running) { backend_->previousInstance_ = running; }
    void setProgramFolder(const std::string& folder) { backend_->programFolder_ = folder; }
    void setCursorCount(int count) { backend_->cursorCount_ = count; }
    void addPicture(const std::string& path, int widthPx, int heightPx) { backend_->pictures_[path] = {widthPx, heightPx}; }
    void addBrokenPicture(const std::string& path) { backend_->pictures_[path] = {-1, -1}; }

    // Runs `main` as the program's entry; returns the exit status so far.
    int start(const std::function<void()>& main);
    // Runs code as a handler of its own (a run-time error in it is handled
    // as in any handler).
    void handle(const std::function<void()>& code);

    // The virtual clock.
    void advance(double milliseconds);
    double nowMs() const { return double(backend_->now_) / 1000.0; }

    // What a user does.
    void keyDown(Form& form, int keyCode, int shift = 0);
    void mouseDown(Form& form, float xTwips, float yTwips, int button = 1, int shift = 0);
    void mouseMove(Form& form, float xTwips, float yTwips, int button = 0, int shift = 0);
    void repaint(Form& form);
    void closeBox(Form& form);
    void click(CommandButton& button);
    void type(TextBox& box, const std::string& text);
    void tick(CheckBox& box, int value);
    void select(Control& list, int index);      // a single click on a row
    void doubleClick(Control& list, int index); // a double-click on a row
    // The focused control's peer after the window is shown, and Tab.
    ControlPeer* focused(Form& form);
    void pressTab(Form& form, bool shift = false);

    // What the program did.
    bool ended() const;
    int exitCode() const;
    int cursorCount() const { return backend_->cursorCount_; }
    int showCursorCalls() const { return backend_->showCursorCalls_; }
    const std::vector<ShownMessage>& messages() const { return backend_->messages_; }
    HeadlessWindow* window(Form& form);
    PeerState* peer(Control& control);

private:
    HeadlessBackend* backend_;
};

} // namespace forms::headless
