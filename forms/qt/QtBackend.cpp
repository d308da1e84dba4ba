#include "forms/qt/QtBackend.h"

#include "forms/BackendRegistry.h"
#include "forms/Runtime.h"
#include "forms/RuntimeError.h"
#include "forms/os/Os.h"
#include "forms/qt/QtPeers.h"
#include "forms/qt/QtPicture.h"
#include "forms/qt/QtPictureLoader.h"

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QCursor>
#include <QImageReader>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace forms::qt {

namespace {

// ---- Qt's messages ----
//
// While Qt starts, its messages are held back: when it cannot reach the
// display it says so in a warning and then in a many-line fatal message,
// and the user is better served by one line. A fatal message ends the
// process with status 2 instead of abort()'s core dump.

QtMessageHandler previousHandler = nullptr;
// True only while the constructor builds its own QApplication.
bool qtStarting = false;
QString heldMessages;
QString lastStartupWarning;

// Gives the first line, or the whole text with its white space collapsed when that line is blank:
// a line break, "no", a line break and "display" become "no display".
QString oneLine(const QString& text) {
    QString line = text.section(QLatin1Char('\n'), 0, 0).trimmed();
    return line.isEmpty() ? text.simplified() : line;
}

void messageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        const bool starting = qtStarting;
        const QString why = oneLine(starting && !lastStartupWarning.isEmpty() ? lastStartupWarning : message);
        std::fflush(stdout);
        std::fprintf(stderr, "pelmora.scr: %s: %s\n", starting ? "cannot open the display" : "fatal error",
                     why.toLocal8Bit().constData());
        std::fflush(stderr);
        std::_Exit(2);
    }
    if (qtStarting) {
        // Debug and info messages are held as well, but must not pass for the cause of a failed
        // start.
        if (type != QtDebugMsg && type != QtInfoMsg) lastStartupWarning = message;
        heldMessages += qFormatLogMessage(type, context, message) + QLatin1Char('\n');
        return;
    }
    if (previousHandler) previousHandler(type, context, message);
}

void installMessageHandler() {
    static bool installed = false;
    // A second installation would get messageHandler back as its own predecessor, and forwarding a
    // message would then recurse without end.
    if (installed) return;
    installed = true;
    previousHandler = qInstallMessageHandler(messageHandler);
}

// The process holds one instance lock for its lifetime.
bool instanceLockHeldElsewhere() {
    // Static, so the lock is tried once and later calls repeat the first answer instead of meeting
    // the process's own lock.
    static const bool elsewhere = !os::takeInstanceLock("pelmora");
    return elsewhere;
}

DecodedPicture decoded(QImage image) {
    // Sizes go out in twips, 15 to the pixel, so 100 pixels give 1500. They are taken before the
    // image is moved away.
    const double w = double(image.width()) * 15.0;
    const double h = double(image.height()) * 15.0;
    return {std::make_shared<QtPicture>(std::move(image)), w, h};
}

// Keyboard and mouse grabs, let go while a message box waits for the user.
class GrabsReleased {
public:
    GrabsReleased() : keyboard_(QWidget::keyboardGrabber()), mouse_(QWidget::mouseGrabber()) {
        if (keyboard_) keyboard_->releaseKeyboard();
        if (mouse_) mouse_->releaseMouse();
    }
    ~GrabsReleased() {
        // The pointer is null if the widget was destroyed while the box was open, and a widget
        // hidden meanwhile does not get its grab back.
        if (keyboard_ && keyboard_->isVisible()) keyboard_->grabKeyboard();
        if (mouse_ && mouse_->isVisible()) mouse_->grabMouse();
    }
    GrabsReleased(const GrabsReleased&) = delete;
    GrabsReleased& operator=(const GrabsReleased&) = delete;

private:
    QPointer<QWidget> keyboard_;
    QPointer<QWidget> mouse_;
};

} // namespace

QtBackend::QtBackend(int argc, char** argv) : commandLine_(os::commandLine(argc, argv)) {
    installMessageHandler();
    // Pictures are as large as memory allows; the loader checks the size.
    QImageReader::setAllocationLimit(0);
    if (!QCoreApplication::instance()) {
        qtArgStorage_.push_back(argc > 0 && argv && argv[0] ? argv[0] : "pelmora.scr");
        // Qt keeps using these pointers and the count, so the storage must not change while the
        // application lives.
        qtArgv_ = {qtArgStorage_.front().data(), nullptr};
        qtArgc_ = 1;
        qtStarting = true;
        ownApp_ = std::make_unique<QApplication>(qtArgc_, qtArgv_.data());
        qtStarting = false;
        // Reached only when Qt did start; what it said meanwhile is printed now rather than lost.
        if (!heldMessages.isEmpty()) {
            std::fputs(heldMessages.toLocal8Bit().constData(), stderr);
            heldMessages.clear();
        }
    }
    // The runtime decides when the program ends, not the last window.
    QApplication::setQuitOnLastWindowClosed(false);

    wakeTimer_ = std::make_unique<QTimer>();
    wakeTimer_->setSingleShot(true);
    wakeTimer_->setTimerType(Qt::PreciseTimer);
    QObject::connect(wakeTimer_.get(), &QTimer::timeout, [] { Runtime::get().wakeup(); });
}

QtBackend::~QtBackend() {
    // The timer, the pending deletions and the cursor all need the application object, so it goes
    // last. One that the backend did not create is left alone.
    wakeTimer_.reset();
    // Windows whose peers are gone wait for deletion in the event queue.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    while (cursorCount_ < 0) showCursor(true);
    ownApp_.reset();
}

bool QtBackend::previousInstance() { return instanceLockHeldElsewhere(); }

std::string QtBackend::programFolder() { return os::programFolder(); }

// The pointer is hidden while the count is below zero. Only the steps between 0 and -1 touch Qt,
// so one override cursor is set and removed: two hides give -2, and the second of two shows brings
// the pointer back.
int QtBackend::showCursor(bool show) {
    const int before = cursorCount_;
    cursorCount_ += show ? 1 : -1;
    if (before == 0 && cursorCount_ == -1) QGuiApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    else if (before == -1 && cursorCount_ == 0) QGuiApplication::restoreOverrideCursor();
    return cursorCount_;
}

void QtBackend::endProcess(int exitCode) {
    // _Exit flushes no streams and runs no destructors, so buffered output has to be written here.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

int64_t QtBackend::nowMicros() { return os::monotonicMicros(); }

void QtBackend::requestWakeup(int64_t atMicros) {
    const int64_t wait = atMicros - nowMicros();
    // Rounded up so that the timer is not set short of the due time: 1500 microseconds become 2
    // ms. A time already past gives 0, which fires on the next turn of the event loop.
    int64_t ms = wait <= 0 ? 0 : (wait + 999) / 1000;
    if (ms > INT_MAX) ms = INT_MAX;
    // Starting a running timer restarts it, so a new request replaces the pending one.
    wakeTimer_->start(int(ms));
}

void QtBackend::cancelWakeup() { wakeTimer_->stop(); }

void QtBackend::runLoop() { QApplication::exec(); }

void QtBackend::quitLoop() { QCoreApplication::quit(); }

uint64_t QtBackend::clockSeed() { return os::clockSeed(); }

int QtBackend::messageBox(const std::string& text, const std::string& title, int style) {
    QMessageBox box;
    box.setWindowTitle(QString::fromStdString(title));
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(text));
    box.setIcon(style == MsgBoxStyle::Critical      ? QMessageBox::Critical
                : style == MsgBoxStyle::Exclamation ? QMessageBox::Warning
                                                    : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    // Above the saver's window, which stays on top of the others.
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    // Must be in place before exec, or a grabbing widget would keep the input meant for the box.
    GrabsReleased released;
    // Where no window manager gives a new window the focus, take it.
    QTimer::singleShot(0, &box, [&box] {
        box.raise();
        box.activateWindow();
    });
    box.exec();
    return 1;
}

DecodedPicture QtBackend::decodePictureFile(const std::string& path) {
    // The header now, the pixels when the picture is drawn.
    std::shared_ptr<const PictureSource> source = openPictureFile(path);
    const double w = source->widthTwips(), h = source->heightTwips();
    return {std::make_shared<QtPicture>(std::move(source)), w, h};
}

DecodedPicture QtBackend::decodePictureData(std::span<const unsigned char> bytes, const std::string& name) {
    // Wraps the caller's bytes without copying them; decoding is finished before this returns, so
    // they need to live no longer than the call.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // An icon holds several images: the largest one is the picture.
    QImage best;
    // A format that cannot tell its number of images reports 0, and is still read once.
    const int count = std::max(reader.imageCount(), 1);
    for (int i = 0; i < count; ++i) {
        if (i > 0 && !reader.jumpToImage(i)) break;
        QImage image = reader.read();
        // An unreadable image ends the search but keeps the best one found so far. On equal areas
        // the earlier image stays.
        if (image.isNull()) break;
        if (best.isNull() || qint64(image.width()) * image.height() > qint64(best.width()) * best.height())
            best = std::move(image);
    }
    if (best.isNull()) throw RuntimeError::invalidPicture(name);
    return decoded(std::move(best));
}

std::unique_ptr<WindowPeer> QtBackend::createWindow(const WindowDesign& design, WindowEvents& events) {
    return std::make_unique<QtWindow>(design, events);
}

std::unique_ptr<Backend> createQtBackend(int& argc, char** argv) {
    const auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && *v;
    };
    // An empty variable counts as unset. Naming a Qt platform is enough by itself, since some,
    // such as offscreen, need no display.
    if (!set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY"))
        throw BackendUnavailable("cannot open a display: DISPLAY is not set");
    return std::make_unique<QtBackend>(argc, argv);
}

} // namespace forms::qt
