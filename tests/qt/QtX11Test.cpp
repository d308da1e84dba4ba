// Tests of the Qt backend on a real X server without a window manager
// (Xvfb): where the windows really are, and that real keyboard and mouse
// input (xdotool) reaches them. They skip on any other platform.
#include "QtTestSupport.h"

#include "forms/CommandButton.h"
#include "forms/Form.h"
#include "forms/Image.h"
#include "forms/Picture.h"
#include "forms/TextBox.h"
#include "forms/qt/QtAccess.h"
#include "forms/qt/QtPicture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

using namespace forms;
using qttest::settle;
using qttest::waitFor;

namespace {

using Log = std::vector<std::string>;

// Forms measure in twips, here 15 to the pixel: px(10) is 150.
constexpr float px(int pixels) { return float(pixels) * 15.0f; }
// The way back, cut toward zero: 300 twips give "20".
std::string pixels(float twips) { return std::to_string(int(twips / 15.0f)); }

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

// Runs xdotool (or another X tool) and returns what it printed.
QString tool(const QString& program, const QStringList& args) {
    // The wait blocks without running this application's event loop, so input sent by the tool is
    // handled only when the test next waits. A program that cannot be started also ends the wait
    // with false and gives the same "<timeout>" text.
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000)) return QStringLiteral("<timeout>");
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}
void xdotool(const QStringList& args) { tool(QStringLiteral("xdotool"), args); }

bool logHas(const Log& log, const std::string& entry) { return std::find(log.begin(), log.end(), entry) != log.end(); }

// Filled by the handlers of both forms in the order of arrival, so a test can compare the whole
// sequence; SetUp empties it for each test.
Log input; // what the forms below saw

class X11SaverForm : public Form {
public:
    X11SaverForm() : Form("X11SaverForm"), Image1(*this, "Image1") {
        setCaption("Form1");
        design_.borderStyle = BorderStyle::None;
        design_.windowState = WindowState::Maximized;
        design_.showInTaskbar = false;
        design_.backColor = 0x000000;
        design_.iconResource = "app.ico";
        // 50 pixels at 15 twips each make the 750 by 750 twips passed with the picture. Placed at
        // (10, 10), the image covers pixels 10 to 59 each way and leaves the rest of the form to
        // the form's own mouse handlers.
        QImage red(50, 50, QImage::Format_RGB32);
        red.fill(0xFF0000);
        Image1.setPicture(Picture(DecodedPicture{std::make_shared<qt::QtPicture>(red), 750, 750}));
        Image1.place(px(10), px(10), px(50), px(50));
        Image1.onMouseMove = [](int16_t b, int16_t s, float x, float y) {
            input.push_back("image move " + std::to_string(b) + " " + std::to_string(s) + " " + pixels(x) + " " +
                            pixels(y));
        };
    }
    Image Image1;

protected:
    void Form_KeyDown(int16_t key, int16_t shift) override {
        input.push_back("key " + std::to_string(key) + " " + std::to_string(shift));
    }
    void Form_MouseDown(int16_t b, int16_t s, float x, float y) override {
        input.push_back("down " + std::to_string(b) + " " + std::to_string(s) + " " + pixels(x) + " " + pixels(y));
    }
    void Form_MouseMove(int16_t b, int16_t s, float x, float y) override {
        input.push_back("move " + std::to_string(b) + " " + std::to_string(s) + " " + pixels(x) + " " + pixels(y));
    }
};

// A small tool window for the focus test. Text1 comes first in the tab order and is expected to
// have the focus after Show; the & in the caption makes Alt+A the key for Accept.
class X11DialogForm : public Form {
public:
    X11DialogForm() : Form("X11DialogForm"), Text1(*this, "Text1"), Accept(*this, "Accept") {
        setCaption("Dialog");
        design_.borderStyle = BorderStyle::FixedToolWindow;
        design_.showInTaskbar = false;
        design_.clientWidth = 300;
        design_.clientHeight = 120;
        Text1.place(px(10), px(10), px(120), px(22));
        Text1.setTabIndex(0);
        Accept.place(px(10), px(50), px(90), px(26));
        Accept.setCaption("&Accept");
        Accept.setTabIndex(1);
        Accept.onClick = [] { input.push_back("accepted"); };
    }
    TextBox Text1;
    CommandButton Accept;
};

class X11Test : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp at once and keeps the test body from running, so no backend
        // is installed on other platforms.
        if (!onX11()) GTEST_SKIP() << "needs an X server (runs under xvfb-run)";
        input.clear();
        Runtime::get().install(qttest::makeBackend());
    }
    void TearDown() override {
        // TearDown runs even after a skip or a failed assertion, so this must also work with no
        // backend installed.
        Runtime::get().install(nullptr);
        settle();
    }
};

TEST_F(X11Test, TheSaverCoversTheScreenAndGetsKeysAndMouseWithoutAWindowManager) {
    X11SaverForm& f = form<X11SaverForm>();
    f.Show();
    QWidget* w = qt::widgetOf(f.peer());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // No window manager hands out the focus here, so the keys below are sent only once the window
    // has grabbed the keyboard.
    ASSERT_TRUE(waitFor([&] { return QWidget::keyboardGrabber() == w; }));

    // Where the X server has it: the whole screen.
    const QString info = tool(QStringLiteral("xwininfo"), {"-id", QString::number(w->winId())});
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Reads one number from xwininfo's text: "Width: 1280" gives 1280. A line that is not there
    // gives -12345, which no expected value equals, so the check fails instead of passing by
    // chance.
    const auto field = [&](const char* name) {
        const auto m = QRegularExpression(QString::fromLatin1(name) + QStringLiteral(":\\s*(-?\\d+)")).match(info);
        return m.hasMatch() ? m.captured(1).toInt() : -12345;
    };
    EXPECT_EQ(field("Absolute upper-left X"), 0) << info.toStdString();
    EXPECT_EQ(field("Absolute upper-left Y"), 0);
    EXPECT_EQ(field("Width"), screen.width());
    EXPECT_EQ(field("Height"), screen.height());
    EXPECT_TRUE(info.contains(QStringLiteral("Map State: IsViewable")));

    xdotool({"key", "a"});
    xdotool({"key", "shift+b"});
    xdotool({"key", "Escape"});
    // Escape was sent last, so once it is logged the keys before it are too, and the log can be
    // compared as a whole.
    ASSERT_TRUE(waitFor([] { return logHas(input, "key 27 0"); })) << ::testing::PrintToString(input);
    // Shift counts as a key of its own (16) and is reported before the B, with the shift bit
    // already set. Letters come as their capital's code, so a plain "a" is 65.
    EXPECT_EQ(input, (Log{"key 65 0", "key 16 1", "key 66 1", "key 27 0"}));

    input.clear();
    xdotool({"mousemove", "300", "200"});
    // The point lies outside the image, so the form reports it; as the window starts at (0, 0),
    // screen and form coordinates agree.
    ASSERT_TRUE(waitFor([] { return logHas(input, "move 0 0 300 200"); })) << ::testing::PrintToString(input);
    // X numbers the right button 3, while the form reports it as 2.
    xdotool({"click", "3"});
    ASSERT_TRUE(waitFor([] { return logHas(input, "down 2 0 300 200"); })) << ::testing::PrintToString(input);
    // Over the image, the window gets the move and the image reports it.
    xdotool({"mousemove", "20", "30"});
    // The image reports positions from its own corner: (20, 30) less (10, 10) is (10, 20).
    ASSERT_TRUE(waitFor([] { return logHas(input, "image move 0 0 10 20"); })) << ::testing::PrintToString(input);
}

TEST_F(X11Test, AMessageBoxOverTheSaverTakesTheKeyboard) {
    X11SaverForm& f = form<X11SaverForm>();
    f.Show();
    QWidget* w = qt::widgetOf(f.peer());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ASSERT_TRUE(waitFor([&] { return QWidget::keyboardGrabber() == w; }));

    bool pressed = false, gaveUp = false;
    QTimer poll;
    // messageBox does not return while the box is open, so the key has to be sent from a timer
    // that runs in the box's own event loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Before the box is the active window, the key could still go to the saver; the next tick
        // looks again.
        if (!box || !box->isVisible() || !box->isActiveWindow()) return;
        // Stopped before the key is sent, so that Return is pressed only once.
        poll.stop();
        pressed = true;
        xdotool({"key", "Return"});
        // Should the key go elsewhere, the box is closed by hand.
        QTimer::singleShot(5000, box, [box, &gaveUp] {
            gaveUp = true;
            box->button(QMessageBox::Ok)->click();
        });
    });
    poll.start(20);
    // If the box never becomes active, the poll never presses anything; this closes the box so
    // that the test fails instead of hanging.
    QTimer::singleShot(15000, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            gaveUp = true;
            box->button(QMessageBox::Ok)->click();
        }
    });
    // The fallbacks click OK as well, so the result alone does not show that the key arrived;
    // gaveUp tells the two apart.
    EXPECT_EQ(Runtime::get().backend().messageBox("Run-time error '6':\n\nOverflow", "pictale", 16), 1);
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(gaveUp);
    // The saver has the keyboard again.
    EXPECT_TRUE(waitFor([&] { return QWidget::keyboardGrabber() == w; }));
}

TEST_F(X11Test, ADialogGetsTheFocusAndTheUsersTyping) {
    X11DialogForm& f = form<X11DialogForm>();
    f.Show();
    QWidget* w = qt::widgetOf(f.peer());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // Letters typed before the text box has the focus would not reach it.
    ASSERT_TRUE(waitFor([&] { return qt::widgetOf(f.Text1.basePeer())->hasFocus(); }));
    xdotool({"type", "--delay", "20", "hello"});
    EXPECT_TRUE(waitFor([&] { return f.Text1.Text() == "hello"; })) << f.Text1.Text();
    xdotool({"key", "alt+a"});
    EXPECT_TRUE(waitFor([] { return logHas(input, "accepted"); }));
    // The form's own keys are not reported while a control has the focus,
    // and Enter presses no button.
    xdotool({"key", "Return"});
    // Return should cause nothing, so there is no event to wait for; the queue is run and the log
    // must still hold the one entry.
    settle();
    EXPECT_EQ(input, Log{"accepted"});
}

} // namespace
