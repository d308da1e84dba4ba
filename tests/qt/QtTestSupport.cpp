/*
 * Holds the Qt tests' main function and the helpers behind the test cases. main fixes the
 * environment first, then creates the one QApplication, runs the cases under it and takes the
 * installed backend down before the application object dies. A case can build a backend of its
 * own, show a peer, let the event loop run and compare the lines a Recorder has logged.
 */
#include "QtTestSupport.h"

#include "forms/Runtime.h"
#include "forms/qt/QtAccess.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace qttest {

void Recorder::peerKeyDown(int key, int shift) {
    log.push_back("key " + std::to_string(key) + " " + std::to_string(shift));
}

void Recorder::peerMouseDown(int button, int shift, int x, int y) {
    log.push_back("down " + std::to_string(button) + " " + std::to_string(shift) + " " + std::to_string(x) + " " +
                  std::to_string(y));
}

void Recorder::peerMouseMove(int button, int shift, int x, int y) {
    log.push_back("move " + std::to_string(button) + " " + std::to_string(shift) + " " + std::to_string(x) + " " +
                  std::to_string(y));
}

void Recorder::peerClicked() {
    log.push_back("clicked");
    // The hook is optional, as calling an empty std::function throws; it finds its own click
    // already logged.
    if (onClicked) onClicked();
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) { return QTest::qWaitFor(done, timeoutMs); }

void settle() {
    // One pass may queue more work or deletions for the next, hence several.
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

std::unique_ptr<forms::qt::QtBackend> makeBackend(const std::vector<std::string>& args) {
    static std::vector<std::string> storage;
    storage = {"pelmora.scr"};
    storage.insert(storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Pointers are taken once storage is complete, since a growing vector may move its strings.
    for (auto& a : storage) argv.push_back(a.data());
    argv.push_back(nullptr);
    return std::make_unique<forms::qt::QtBackend>(int(storage.size()), argv.data());
}

forms::WindowDesign design(forms::BorderStyle style, int width, int height) {
    forms::WindowDesign d;
    d.caption = "Test window";
    d.borderStyle = style;
    d.clientWidth = width;
    d.clientHeight = height;
    return d;
}

void showAndWait(forms::WindowPeer& window) {
    window.setVisible(true);
    QWidget* w = forms::qt::widgetOf(&window);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
}

} // namespace qttest

int main(int argc, char** argv) {
    // Looked for first, because InitGoogleTest takes the flags it knows out of argv.
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0) listing = true;
    ::testing::InitGoogleTest(&argc, argv);
    // Listing needs no display, so it ends before a QApplication is made.
    if (listing) return RUN_ALL_TESTS();

    if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The single-instance lock of these tests lies in a folder of their own.
    QTemporaryDir runtimeDir;
    setenv("XDG_RUNTIME_DIR", QDir::toNativeSeparators(runtimeDir.path()).toLocal8Bit().constData(), 1);

    QApplication app(argc, argv);
    const int status = RUN_ALL_TESTS();
    // The runtime's forms and backend go while the application still exists.
    forms::Runtime::get().install(nullptr);
    qttest::settle();
    return status;
}
