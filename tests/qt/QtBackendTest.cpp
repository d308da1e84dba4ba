// Tests of the Qt backend on Qt's offscreen platform: window styles and
// geometry, what windows and controls show, what the user's input reports,
// and the runtime's forms on real widgets.
#include "QtTestSupport.h"

#include "forms/BackendRegistry.h"
#include "forms/CheckBox.h"
#include "forms/CommandButton.h"
#include "forms/Form.h"
#include "forms/Frame.h"
#include "forms/Image.h"
#include "forms/Label.h"
#include "forms/ListBox.h"
#include "forms/Picture.h"
#include "forms/Resources.h"
#include "forms/RuntimeError.h"
#include "forms/TextBox.h"
#include "forms/Timer.h"
#include "forms/qt/QtAccess.h"
#include "forms/qt/QtBackend.h"
#include "forms/qt/QtPeers.h"
#include "forms/qt/QtPicture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QFontInfo>
#include <QKeyEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <fstream>

using namespace forms;
using qttest::Recorder;
using qttest::design;
using qttest::settle;
using qttest::showAndWait;
using qttest::waitFor;

namespace {

using Log = std::vector<std::string>;

// Controls are placed in twips, 15 to a pixel, while the widgets are checked in pixels. The helper
// lets a form's layout be written in the same numbers the checks use: px(160) is 2400 twips.
constexpr float px(int pixels) { return float(pixels) * 15.0f; }

// The colour is a plain 0xRRGGBB. RGB32 has no alpha of its own, so the missing top byte does not
// make the image transparent.
QImage solidImage(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

std::shared_ptr<const NativePicture> picture(const QImage& image) { return std::make_shared<qt::QtPicture>(image); }

// Wraps the image as a decoded picture with its size in twips: a 20 x 10 image becomes 300 x 150.
Picture formsPicture(const QImage& image) {
    return Picture(DecodedPicture{picture(image), image.width() * 15.0, image.height() * 15.0});
}

// A double-click as the user makes it: press, release, a moment in which
// the event loop runs, double-click, release.
void doubleClick(QWidget* w, QPoint at) {
    QTest::mouseClick(w, Qt::LeftButton, Qt::NoModifier, at);
    // Lets whatever the first click has queued take effect before the second one, as it would
    // between two real clicks.
    QApplication::processEvents();
    QTest::mouseDClick(w, Qt::LeftButton, Qt::NoModifier, at);
}

// Grabbing renders the widget and its children anew at their present size, so a check need not
// wait for a paint event. The mask drops the alpha byte, which leaves a value that compares with a
// plain 0xRRGGBB.
QRgb pixelAt(QWidget* w, int x, int y) { return w->grab().toImage().pixel(x, y) & 0xFFFFFF; }

// The overloads lead from a peer, or from a runtime object through its peer, to the real widget,
// so that tests can look at Qt's own state.
QWidget* widget(const ControlPeer* peer) { return qt::widgetOf(peer); }
QWidget* widget(const WindowPeer* peer) { return qt::widgetOf(peer); }
QWidget* widget(const Control& control) { return qt::widgetOf(control.basePeer()); }
QWidget* widget(const Form& form) { return qt::widgetOf(form.peer()); }

// A fresh backend and a window peer reporting to a recorder.
class PeerTest : public ::testing::Test {
protected:
    // Members are destroyed in reverse order, so the window goes first, then the recorder it
    // reports to, then the backend that made it. Keep this order of declaration.
    std::unique_ptr<qt::QtBackend> backend = qttest::makeBackend();
    Recorder events;
    std::unique_ptr<WindowPeer> window;

    // The new window is created before the assignment destroys an old one. A test that opens
    // several in a row therefore resets the last one first, so that two are never up together.
    void open(const WindowDesign& d) { window = backend->createWindow(d, events); }
    void TearDown() override {
        // The peer goes first, then the event loop runs: widgets are deleted later rather than at
        // once, and without the settle they would live on into the next test.
        window.reset();
        settle();
    }
};

// ---- windows: styles and geometry ----

struct StyleCase {
    const char* what;
    BorderStyle style;
    bool showInTaskbar, minButton, maxButton;
    Qt::WindowType type;
    bool fixed, minHint, maxHint;
};

// The rows show which switch wins. A fixed tool window asked for both buttons still gets neither,
// and a fixed single window kept out of the taskbar becomes a Qt::Tool but keeps its minimise
// button.
TEST_F(PeerTest, EachBorderStyleGivesItsFlagsAndInnerSize) {
    const StyleCase cases[] = {
        {"fixed tool window", BorderStyle::FixedToolWindow, false, false, false, Qt::Tool, true, false, false},
        {"fixed tool window in the taskbar", BorderStyle::FixedToolWindow, true, true, true, Qt::Tool, true, false,
         false},
        {"sizable tool window", BorderStyle::SizableToolWindow, false, false, false, Qt::Tool, false, false, false},
        {"sizable window", BorderStyle::Sizable, true, true, true, Qt::Window, false, true, true},
        {"fixed single, not in the taskbar", BorderStyle::FixedSingle, false, true, false, Qt::Tool, true, true,
         false},
        {"fixed dialog", BorderStyle::FixedDialog, true, false, false, Qt::Window, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WindowDesign d = design(c.style, 488, 249);
        d.showInTaskbar = c.showInTaskbar;
        d.minButton = c.minButton;
        d.maxButton = c.maxButton;
        open(d);
        showAndWait(*window);
        QWidget* w = widget(window.get());
        const Qt::WindowFlags f = w->windowFlags();
        // The type has to be compared under the mask. Qt::Tool contains the bit of Qt::Window, so
        // a plain test for a common bit would take one for the other.
        EXPECT_EQ(f & Qt::WindowType_Mask, c.type);
        EXPECT_TRUE(f & Qt::WindowTitleHint);
        EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
        EXPECT_FALSE(f & Qt::FramelessWindowHint);
        EXPECT_FALSE(f & Qt::WindowStaysOnTopHint);
        EXPECT_EQ(bool(f & Qt::WindowMinimizeButtonHint), c.minHint);
        EXPECT_EQ(bool(f & Qt::WindowMaximizeButtonHint), c.maxHint);
        EXPECT_EQ(w->size(), QSize(488, 249));
        // A fixed window is one whose minimum and maximum size are equal. The sizable styles must
        // leave the two apart, or the user could not drag the border.
        EXPECT_EQ(w->minimumSize() == w->maximumSize(), c.fixed);
        const PixelRect inner = window->clientRect();
        EXPECT_EQ(inner.width, 488);
        EXPECT_EQ(inner.height, 249);
        // Closes this window and lets its deletion happen before the next case opens one.
        window.reset();
        settle();
    }
}

// The design asks for 640 x 480, but a maximised window without a border must ignore that and take
// the geometry of the primary screen, with no margin left for panels.
TEST_F(PeerTest, TheSaverWindowCoversTheWholeScreenOnTopWithoutFrameOrTaskbarEntry) {
    WindowDesign d = design(BorderStyle::None, 640, 480);
    d.windowState = WindowState::Maximized;
    d.showInTaskbar = false;
    d.backColor = 0x000000;
    open(d);
    showAndWait(*window);
    QWidget* w = widget(window.get());
    const Qt::WindowFlags f = w->windowFlags();
    EXPECT_TRUE(f & Qt::FramelessWindowHint);
    EXPECT_TRUE(f & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(f & Qt::WindowType_Mask, Qt::Tool); // no taskbar entry
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(w->geometry(), screen);
    EXPECT_EQ(window->clientRect().width, screen.width());
    EXPECT_EQ(window->clientRect().height, screen.height());
    // Without mouse tracking Qt reports moves only while a button is held, and the window would
    // miss a mouse that is merely moved.
    EXPECT_TRUE(w->hasMouseTracking());
    // The last pixel at the bottom right, where a window one pixel too small or shifted would show
    // first.
    EXPECT_EQ(pixelAt(w, screen.width() - 1, screen.height() - 1), 0x000000u);
}

TEST_F(PeerTest, BackgroundColourAndPictureAtItsOwnSizeNeverScaled) {
    QImage image = solidImage(40, 30, 0xFF0000);
    // One blue pixel marks the bottom right corner of the 40 x 30 picture, so that any scaling or
    // shift moves or blurs it and the exact checks below fail.
    image.setPixel(39, 29, 0x0000FF);
    WindowDesign d = design(BorderStyle::SizableToolWindow, 100, 80);
    d.backColor = 0x20A040;
    d.picture = picture(image);
    open(d);
    showAndWait(*window);
    QWidget* w = widget(window.get());
    EXPECT_EQ(pixelAt(w, 0, 0), 0xFF0000u);
    EXPECT_EQ(pixelAt(w, 39, 29), 0x0000FFu); // the picture's own corner, where it was
    // One pixel to the right of the picture, and next one pixel below it: both must already be
    // background, which rules out tiling as well as stretching.
    EXPECT_EQ(pixelAt(w, 40, 29), 0x20A040u);
    EXPECT_EQ(pixelAt(w, 39, 30), 0x20A040u);
    EXPECT_EQ(pixelAt(w, 99, 79), 0x20A040u);
    // Resized, the picture stays as it is.
    w->resize(200, 160);
    // The window is now twice as wide and high. Had the picture grown with it, its corner would be
    // at (79, 59) and the point (60, 40) checked next would be red instead of background.
    EXPECT_EQ(pixelAt(w, 39, 29), 0x0000FFu);
    EXPECT_EQ(pixelAt(w, 60, 40), 0x20A040u);
}

TEST_F(PeerTest, CaptionAndIconFromTheDesign) {
    WindowDesign d = design(BorderStyle::FixedToolWindow, 100, 80);
    // Qt treats "[*]" in a window title as the place for its modified mark and takes it out, so
    // the caption must be escaped on its way to the widget. The ampersand must come through as it
    // is too.
    d.caption = "Settings [*] & more";
    d.iconResource = "settings.ico";
    open(d);
    showAndWait(*window);
    QWidget* w = widget(window.get());
    // The title is read from the native window handle, which holds what the window system is given
    // after Qt has processed the placeholder. The handle exists here because the window has been
    // shown.
    EXPECT_EQ(w->windowHandle()->title(), QStringLiteral("Settings [*] & more"));
    window->setCaption("Other");
    EXPECT_EQ(w->windowHandle()->title(), QStringLiteral("Other"));
    // Every size the icon file holds.
    const auto bytes = resourceBytes("settings.ico");
    ASSERT_GE(bytes.size(), 6u);
    // An icon file starts with a six-byte header whose last two bytes give the number of images,
    // low byte first. The shift binds tighter than the "or": bytes 4 and 0 make 4, bytes 0 and 1
    // make 256.
    const int entries = bytes[4] | bytes[5] << 8;
    EXPECT_EQ(int(w->windowIcon().availableSizes().size()), entries);
    EXPECT_FALSE(w->windowIcon().isNull());
}

// ---- input on the window ----

TEST_F(PeerTest, KeysArriveAsVirtualKeyCodesWithTheShiftMask) {
    open(design(BorderStyle::FixedToolWindow, 200, 100));
    showAndWait(*window);
    QWidget* w = widget(window.get());
    // A Qt key with its modifiers, and the line the recorder must hold: the virtual key code, then
    // the mask, in which Shift is 1, Ctrl 2 and Alt 4. Shift and Ctrl together with Down give "key
    // 40 3".
    struct KeyCase {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        const char* expected;
    };
    // The cases worth knowing: "!" is reported as the key that carries it, 49 for the 1 key;
    // Backtab is Qt's name for Shift+Tab and comes back as 9 with Shift; both Enter keys give 13;
    // a digit on the keypad has its own code, 101 for 5. A modifier pressed alone already counts
    // in its own mask, although the event carries no modifier.
    const KeyCase cases[] = {
        {Qt::Key_A, Qt::NoModifier, "key 65 0"},
        {Qt::Key_Z, Qt::ShiftModifier, "key 90 1"},
        {Qt::Key_0, Qt::NoModifier, "key 48 0"},
        {Qt::Key_9, Qt::ControlModifier, "key 57 2"},
        {Qt::Key_Exclam, Qt::ShiftModifier, "key 49 1"},
        {Qt::Key_Escape, Qt::NoModifier, "key 27 0"},
        {Qt::Key_Return, Qt::NoModifier, "key 13 0"},
        {Qt::Key_Enter, Qt::KeypadModifier, "key 13 0"},
        {Qt::Key_Space, Qt::NoModifier, "key 32 0"},
        {Qt::Key_Tab, Qt::NoModifier, "key 9 0"},
        {Qt::Key_Backtab, Qt::ShiftModifier, "key 9 1"},
        {Qt::Key_Shift, Qt::NoModifier, "key 16 1"},
        {Qt::Key_Control, Qt::NoModifier, "key 17 2"},
        {Qt::Key_Alt, Qt::NoModifier, "key 18 4"},
        {Qt::Key_F1, Qt::NoModifier, "key 112 0"},
        {Qt::Key_F12, Qt::AltModifier, "key 123 4"},
        {Qt::Key_Left, Qt::NoModifier, "key 37 0"},
        {Qt::Key_Up, Qt::NoModifier, "key 38 0"},
        {Qt::Key_Right, Qt::NoModifier, "key 39 0"},
        {Qt::Key_Down, Qt::ShiftModifier | Qt::ControlModifier, "key 40 3"},
        {Qt::Key_Delete, Qt::NoModifier, "key 46 0"},
        {Qt::Key_5, Qt::KeypadModifier, "key 101 0"},
        {Qt::Key_Semicolon, Qt::NoModifier, "key 186 0"},
        {Qt::Key_Agrave, Qt::NoModifier, "key 223 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        events.log.clear();
        // A single press event is sent straight to the window. QTest's key click would also press
        // Shift, Ctrl or Alt as keys of their own, and their lines would stand in the log beside
        // the expected one.
        QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers);
        QApplication::sendEvent(w, &press);
        EXPECT_EQ(events.log, Log{c.expected});
    }
}

// A line edit ignores Escape and F5, and Qt then hands an ignored key on to the parent widget. The
// window must not report such a key as its own, so the log stays empty.
TEST_F(PeerTest, KeysThatAControlWithTheFocusLeavesAloneAreNotTheForms) {
    open(design(BorderStyle::FixedToolWindow, 200, 100));
    auto text = window->createTextBox(nullptr, events);
    text->setBounds({10, 10, 100, 20});
    text->setVisible(true);
    showAndWait(*window);
    window->focus(text.get());
    // Focus arrives through the event loop. Sending the keys before the box has it would test
    // something else, hence the assertion rather than an expectation.
    ASSERT_TRUE(waitFor([&] { return widget(text.get())->hasFocus(); }));
    QTest::keyClick(widget(text.get()), Qt::Key_Escape);
    QTest::keyClick(widget(text.get()), Qt::Key_F5);
    EXPECT_EQ(events.log, Log{});
}

TEST_F(PeerTest, MousePressAndMoveArriveWithButtonCodesAndInnerPixels) {
    open(design(BorderStyle::FixedToolWindow, 200, 100));
    showAndWait(*window);
    QWidget* w = widget(window.get());
    // The points (10, 20), (199, 0) and (0, 99) include two corners of the 200 x 100 inner area,
    // so an offset of one pixel would show. The releases are sent to end each press and are not
    // reported.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, QPoint(10, 20));
    QTest::mousePress(w, Qt::RightButton, Qt::ShiftModifier, QPoint(199, 0));
    QTest::mouseRelease(w, Qt::RightButton, Qt::ShiftModifier, QPoint(199, 0));
    QTest::mousePress(w, Qt::MiddleButton, Qt::ControlModifier | Qt::AltModifier, QPoint(0, 99));
    QTest::mouseRelease(w, Qt::MiddleButton, Qt::NoModifier, QPoint(0, 99));
    // The X buttons (back, forward) and any further one have codes too.
    for (Qt::MouseButton extra : {Qt::BackButton, Qt::ForwardButton, Qt::ExtraButton3}) {
        QTest::mousePress(w, extra, Qt::NoModifier, QPoint(5, 6));
        QTest::mouseRelease(w, extra, Qt::NoModifier, QPoint(5, 6));
    }
    // Moves, with or without buttons, at fractional positions.
    QMouseEvent plain(QEvent::MouseMove, QPointF(10.7, 20.2), w->mapToGlobal(QPointF(10.7, 20.2)), Qt::NoButton,
                      Qt::NoButton, Qt::NoModifier);
    // The move at (10.7, 20.2) must arrive as 10 20: fractions are cut off, not rounded, since
    // 10.7 would round to 11. Events built by hand are needed here because QTest takes whole
    // pixels.
    QApplication::sendEvent(w, &plain);
    QMouseEvent held(QEvent::MouseMove, QPointF(30, 40), w->mapToGlobal(QPointF(30, 40)), Qt::NoButton,
                     Qt::LeftButton | Qt::RightButton, Qt::ShiftModifier);
    QApplication::sendEvent(w, &held);
    QMouseEvent back(QEvent::MouseMove, QPointF(31, 40), w->mapToGlobal(QPointF(31, 40)), Qt::NoButton,
                     Qt::BackButton | Qt::ForwardButton | Qt::ExtraButton4, Qt::NoModifier);
    // Back is 8, forward 16, and a button beyond those shares the code 32, so the held buttons add
    // up to 56. The codes are therefore not Qt's own bits: Qt's value for ExtraButton4 is 64,
    // which would give 88.
    QApplication::sendEvent(w, &back);
    // Each line is the button or buttons, the modifier mask and the position. Ctrl with Alt on the
    // middle button gives mask 2 + 4 = 6, hence "down 4 6 0 99".
    EXPECT_EQ(events.log, (Log{"down 1 0 10 20", "down 2 1 199 0", "down 4 6 0 99", "down 8 0 5 6", "down 16 0 5 6",
                               "down 32 0 5 6", "move 0 0 10 20", "move 3 1 30 40", "move 56 0 31 40"}));
}

// An image takes no mouse input of its own, so the window gets the event in window coordinates. A
// button handles its click itself, and a press on a label is reported by nobody.
TEST_F(PeerTest, TheMouseOverAnImageReachesTheWindowButNotOverOtherControls) {
    open(design(BorderStyle::FixedToolWindow, 200, 100));
    auto button = window->createButton(nullptr, events);
    button->setBounds({100, 10, 60, 30});
    button->setVisible(true);
    // Created after the button and overlapping it: it still lies below it.
    auto image = window->createImage(nullptr);
    image->setPicture(picture(solidImage(80, 80, 0xFF0000)));
    // The image covers x 10 to 129 and y 10 to 89, the button x 100 to 159 and y 10 to 39. The
    // point (120, 20) pressed below lies in both, so it tells which of the two is on top.
    image->setBounds({10, 10, 120, 80});
    image->setVisible(true);
    auto label = window->createLabel(nullptr, false, true);
    label->setCaption("Label");
    label->setBounds({150, 60, 40, 20});
    label->setVisible(true);
    showAndWait(*window);
    // The events go to the native window, so Qt itself has to find the widget under the point.
    // Sent to the window's widget directly, they would skip the child widgets and prove nothing.
    QWindow* handle = widget(window.get())->windowHandle();
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50)); // over the image
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(120, 20)); // over the button
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(120, 20));
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, QPoint(160, 65)); // over the label
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, QPoint(160, 65));
    // The move that comes before each press, too: over the image only.
    EXPECT_EQ(events.log, (Log{"move 0 0 50 50", "down 1 0 50 50", "clicked"}));
}

TEST_F(PeerTest, TheCloseBoxAsksAndTheWindowStays) {
    open(design(BorderStyle::FixedToolWindow, 200, 100));
    showAndWait(*window);
    QWidget* w = widget(window.get());
    // close() returns false when the close event was refused. The window only reports the wish;
    // whether it goes is up to whoever receives the report.
    EXPECT_FALSE(w->close());
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(events.log, Log{"close"});
}

TEST_F(PeerTest, PaintingTheWindowReportsAPaint) {
    open(design(BorderStyle::FixedToolWindow, 200, 100));
    showAndWait(*window);
    EXPECT_TRUE(waitFor([&] { return events.paints > 0; }));
    // The count is taken after the first paint has come in, so the rise waited for below belongs
    // to the repaint asked for here. The report may come later than the repaint itself, hence the
    // wait.
    const int before = events.paints;
    widget(window.get())->repaint();
    EXPECT_TRUE(waitFor([&] { return events.paints > before; }));
}

// ---- controls ----

TEST_F(PeerTest, ControlsShowWhatTheyAreGivenAndStayQuietAboutIt) {
    open(design(BorderStyle::FixedToolWindow, 400, 300));
    auto frame = window->createFrame(nullptr);
    auto button = window->createButton(frame.get(), events);
    auto label = window->createLabel(nullptr, true, true);
    auto check = window->createCheckBox(nullptr, events);
    auto text = window->createTextBox(nullptr, events);
    auto list = window->createList(nullptr, ListStyle::Plain, events);
    auto folders = window->createList(nullptr, ListStyle::Folders, events);
    auto drop = window->createList(nullptr, ListStyle::DropDown, events);
    frame->setBounds({260, 68, 130, 100});
    frame->setCaption("Properties");
    button->setBounds({34, 62, 75, 23});
    button->setCaption("&Accept");
    label->setCaption("Interval");
    // The size of 1 x 1 is deliberately useless: this label sizes itself to its caption, which the
    // checks compare with the size hint, and only the position is kept.
    label->setBounds({8, 18, 1, 1});
    check->setCaption("Preview");
    check->setBounds({8, 40, 100, 20});
    // 2 stands for the grey state and 1 for ticked. Qt's check states number these two the other
    // way round, so the value cannot be passed through as it is.
    check->setValue(2);
    text->setBounds({8, 64, 60, 20});
    text->setText("700");
    list->setBounds({8, 90, 100, 60});
    list->setRows({{"one"}, {"two"}, {"three"}});
    list->setSelected(1);
    folders->setBounds({120, 90, 130, 100});
    // Each row is its text, its depth and its icon. The depth alone sets the indent, which is
    // measured on the drawn rows further down.
    folders->setRows({{"/", 0, RowIcon::FolderOpen}, {"home", 1, RowIcon::FolderOpen}, {"a", 2, RowIcon::FolderClosed}});
    folders->setSelected(1);
    drop->setBounds({8, 200, 100, 22});
    drop->setRows({{"/", 0, RowIcon::Drive}, {"/media/x", 0, RowIcon::Drive}});
    drop->setSelected(0);
    for (ControlPeer* p : std::initializer_list<ControlPeer*>{frame.get(), button.get(), label.get(), check.get(),
                                                              text.get(), list.get(), folders.get(), drop.get()})
        p->setVisible(true);
    showAndWait(*window);
    QWidget* w = widget(window.get());

    auto* group = qobject_cast<QGroupBox*>(widget(frame.get()));
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->title(), QStringLiteral("Properties"));
    // Inside the frame, from its top-left corner, exactly.
    auto* push = qobject_cast<QPushButton*>(widget(button.get()));
    ASSERT_NE(push, nullptr);
    EXPECT_EQ(push->parentWidget(), group);
    EXPECT_EQ(push->geometry(), QRect(34, 62, 75, 23));
    // Frame and button offsets simply add up: 260 + 34 = 294 and 68 + 62 = 130. Room kept by the
    // group box for its title or margins would shift the button and break the layout.
    EXPECT_EQ(push->mapTo(w, QPoint(0, 0)), QPoint(294, 130));
    EXPECT_FALSE(push->autoDefault());
    EXPECT_FALSE(push->isDefault());
    EXPECT_EQ(push->text(), QStringLiteral("&Accept"));

    auto* lab = qobject_cast<QLabel*>(widget(label.get()));
    ASSERT_NE(lab, nullptr);
    EXPECT_EQ(lab->pos(), QPoint(8, 18));
    EXPECT_EQ(lab->size(), lab->sizeHint()); // sized to its caption
    EXPECT_GT(lab->width(), 1);
    EXPECT_FALSE(lab->autoFillBackground());
    EXPECT_EQ(lab->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(group->focusPolicy(), Qt::NoFocus);

    auto* box = qobject_cast<QCheckBox*>(widget(check.get()));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(qobject_cast<QLineEdit*>(widget(text.get()))->text(), QStringLiteral("700"));

    auto* plain = qobject_cast<QListWidget*>(widget(list.get()));
    ASSERT_NE(plain, nullptr);
    ASSERT_EQ(plain->count(), 3);
    EXPECT_EQ(plain->item(2)->text(), QStringLiteral("three"));
    EXPECT_EQ(plain->currentRow(), 1);
    auto* tree = qobject_cast<QListWidget*>(widget(folders.get()));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->count(), 3);
    EXPECT_FALSE(tree->item(0)->icon().isNull());
    EXPECT_EQ(tree->currentRow(), 1);
    // Deeper rows stand further in.
    const QImage shown = tree->viewport()->grab().toImage();
    // Finds the first column of a row that shows something. The background is sampled near the
    // right end of the row, then columns are scanned from the left until a pixel differs; -1 means
    // the row has one colour throughout.
    auto firstInk = [&](int row) {
        const QRect r = tree->visualItemRect(tree->item(row));
        const QRgb ground = shown.pixel(r.right() - 1, r.center().y());
        for (int x = r.left(); x < r.right(); ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                if (shown.pixel(x, y) != ground) return x;
        return -1;
    };
    // Rows 0 and 2 are compared, at depths 0 and 2. Row 1 is the selected one, and its highlight
    // would count as something drawn.
    EXPECT_LT(firstInk(0), firstInk(2));
    auto* combo = qobject_cast<QComboBox*>(widget(drop.get()));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentIndex(), 0);

    // Values set again from code, while the window is up and a list has
    // the focus: none of it is reported.
    window->focus(list.get());
    ASSERT_TRUE(waitFor([&] { return plain->hasFocus(); }));
    // Qt's change signals also fire for values set by code. The peers must keep those apart from
    // the user's input, or code that sets a value would be called back about its own change.
    check->setValue(1);
    check->setValue(0);
    text->setText("1234");
    list->setRows({{"x"}, {"y"}});
    list->setSelected(0);
    // Clearing the choice must clear both of Qt's notions of it, the current row and the selected
    // items. They are separate in a list widget, and both are checked below.
    list->setSelected(-1);
    folders->setSelected(2);
    drop->setSelected(1);
    // Fewer rows than before, while row 1 was chosen: the combo box must change its index by
    // itself here, and that too has to stay unreported.
    drop->setRows({{"/only"}});
    drop->setSelected(-1);
    // Gives any report that was queued the chance to arrive before the log is found empty.
    settle();
    EXPECT_EQ(events.log, Log{});
    EXPECT_EQ(box->checkState(), Qt::Unchecked);
    EXPECT_EQ(plain->currentRow(), -1);
    EXPECT_TRUE(plain->selectedItems().isEmpty());
    EXPECT_EQ(combo->currentIndex(), -1);
}

TEST_F(PeerTest, TheUsersActionsOnControlsArriveAtTheirSinks) {
    open(design(BorderStyle::FixedToolWindow, 400, 300));
    auto button = window->createButton(nullptr, events);
    auto check = window->createCheckBox(nullptr, events);
    auto text = window->createTextBox(nullptr, events);
    auto list = window->createList(nullptr, ListStyle::Plain, events);
    auto folders = window->createList(nullptr, ListStyle::Folders, events);
    auto drop = window->createList(nullptr, ListStyle::DropDown, events);
    button->setBounds({8, 8, 75, 23});
    button->setCaption("&Accept");
    check->setBounds({8, 40, 100, 20});
    check->setCaption("Preview");
    // The box starts grey so that the clicks can show how it leaves that state: the user can clear
    // or tick it, but cannot bring the grey back.
    check->setValue(2);
    text->setBounds({8, 64, 60, 20});
    list->setBounds({8, 90, 100, 100});
    list->setRows({{"one"}, {"two"}});
    folders->setBounds({120, 90, 130, 100});
    folders->setRows({{"/", 0, RowIcon::FolderOpen}, {"home", 1, RowIcon::FolderClosed}});
    folders->setSelected(0);
    drop->setBounds({200, 8, 100, 22});
    drop->setRows({{"/"}, {"/media/x"}});
    drop->setSelected(0);
    for (ControlPeer* p : std::initializer_list<ControlPeer*>{button.get(), check.get(), text.get(), list.get(),
                                                              folders.get(), drop.get()})
        p->setVisible(true);
    showAndWait(*window);
    QWidget* w = widget(window.get());

    QTest::mouseClick(widget(button.get()), Qt::LeftButton);
    auto* box = widget(check.get());
    // A point on the box itself. QTest clicks the middle of a widget by default, which may lie to
    // the right of a short caption, where a check box does not react.
    const QPoint indicator(6, box->height() / 2);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator); // grey -> ticked
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator); // ticked -> clear
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, indicator); // clear -> ticked
    // Starting from 2, the clicks give 1, 0 and 1. A box left in Qt's tristate mode would go from
    // clear to grey on the third click.
    EXPECT_EQ(events.log, (Log{"clicked", "value 1", "value 0", "value 1"}));

    events.log.clear();
    QTest::keyClicks(widget(text.get()), "ab");
    // One report for each character typed, each with the whole text and not just the new letter.
    EXPECT_EQ(events.log, (Log{"text a", "text ab"}));

    events.log.clear();
    auto* plain = qobject_cast<QListWidget*>(widget(list.get()));
    // The middle of row 1 in viewport coordinates. Mouse events for an item view have to go to its
    // viewport, which is where Qt handles them.
    const QPoint row1 = plain->visualItemRect(plain->item(1)).center();
    QTest::mouseClick(plain->viewport(), Qt::LeftButton, Qt::NoModifier, row1);
    doubleClick(plain->viewport(), row1);
    // Below the last row: the selection stays.
    QTest::mouseClick(plain->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(5, plain->viewport()->height() - 3));
    QTest::keyClick(plain, Qt::Key_Up);
    QTest::keyClick(plain, Qt::Key_Return); // a plain list opens nothing with Enter
    settle();
    // The first click gives "selected 1"; the double-click gives "selected 1" for its first half
    // and "activated 1" for its second; the click below the rows adds nothing; the Up key gives
    // "selected 0", and Enter is silent.
    EXPECT_EQ(events.log, (Log{"selected 1", "selected 1", "activated 1", "selected 0"}));
    EXPECT_EQ(plain->currentRow(), 0);

    events.log.clear();
    auto* tree = qobject_cast<QListWidget*>(widget(folders.get()));
    QTest::keyClick(tree, Qt::Key_Down);
    QTest::keyClick(tree, Qt::Key_Return);
    QTest::keyClick(tree, Qt::Key_Enter, Qt::KeypadModifier);
    doubleClick(tree->viewport(), tree->visualItemRect(tree->item(0)).center());
    // Unlike the plain list, a folder list opens its row with either Enter key. The double-click
    // on row 0 moves the choice there first and only then activates it.
    EXPECT_EQ(events.log, (Log{"selected 1", "activated 1", "activated 1", "selected 0", "activated 0"}));

    events.log.clear();
    // With the list closed, the Down key moves the choice from row 0 to row 1, and this counts as
    // the user's choice just like a pick from the open list.
    QTest::keyClick(widget(drop.get()), Qt::Key_Down);
    EXPECT_EQ(events.log, Log{"selected 1"});

    // The access key of the button's caption.
    events.log.clear();
    // The focus is put in the text box so that the click can only come from the access key, not
    // from a button that happens to have the focus.
    window->focus(text.get());
    ASSERT_TRUE(waitFor([&] { return widget(text.get())->hasFocus(); }));
    QTest::keyClick(w, Qt::Key_A, Qt::AltModifier);
    // Qt answers an access key with an animated click, so the report comes a moment after the key
    // and has to be waited for.
    EXPECT_TRUE(waitFor([&] { return !events.log.empty(); }));
    EXPECT_EQ(events.log, Log{"clicked"});
}

// What a list reports of clicks and double-clicks, as a Windows list box
// does: every click on a row chooses it, also the row already chosen, and a
// double-click below the last row is one on the chosen row.
TEST_F(PeerTest, ListsReportEveryClickOnARowAndEveryDoubleClick) {
    // Row0 and Row2 are the first and last of the three rows, and Below is the empty part of the
    // list under them.
    enum Where { Row0, Row2, Below };
    // One action of the user. For KeyDown the place has no meaning, since the key acts on the
    // current row.
    struct Step {
        enum { Click, DoubleClick, KeyDown } what;
        Where where;
    };
    struct Case {
        const char* what;
        ListStyle style;
        std::vector<Step> steps;
        Log want;
    };
    // The order of the reports matters: a double-click on row 2 first selects, then activates.
    // Below the rows nothing is selected anew, so the activation names the row chosen before, or
    // -1 when there is none.
    const Case cases[] = {
        {"a click on the chosen row", ListStyle::Plain, {{Step::Click, Row2}, {Step::Click, Row2}},
         {"selected 2", "selected 2"}},
        {"a double-click on a row", ListStyle::Plain, {{Step::DoubleClick, Row2}}, {"selected 2", "activated 2"}},
        {"a double-click on the chosen row", ListStyle::Plain, {{Step::Click, Row0}, {Step::DoubleClick, Row0}},
         {"selected 0", "selected 0", "activated 0"}},
        {"a double-click below the last row", ListStyle::Plain, {{Step::Click, Row2}, {Step::DoubleClick, Below}},
         {"selected 2", "activated 2"}},
        {"a double-click below the rows with none chosen", ListStyle::Plain, {{Step::DoubleClick, Below}},
         {"activated -1"}},
        {"a key moves the choice, a click on it counts again", ListStyle::Plain,
         {{Step::Click, Row0}, {Step::KeyDown, Row0}, {Step::Click, Row0}}, {"selected 0", "selected 1", "selected 0"}},
        {"a folder list alike", ListStyle::Folders, {{Step::Click, Row2}, {Step::Click, Row2}, {Step::DoubleClick, Below}},
         {"selected 2", "selected 2", "activated 2"}},
    };
    open(design(BorderStyle::FixedToolWindow, 200, 200));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new list for each case, so that it starts with no row chosen. The case that expects
        // "activated -1" depends on this.
        auto list = window->createList(nullptr, c.style, events);
        list->setBounds({8, 8, 150, 180});
        list->setRows({{"one"}, {"two"}, {"three"}});
        list->setVisible(true);
        showAndWait(*window);
        auto* w = qobject_cast<QListWidget*>(widget(list.get()));
        ASSERT_NE(w, nullptr);
        // Only what the steps cause is compared; reports from showing the window or from an
        // earlier case are dropped.
        events.log.clear();
        for (const Step& step : c.steps) {
            // Below is a point 3 pixels above the viewport's bottom edge. The list is 180 pixels
            // high for three rows, which leaves that place empty.
            const QPoint at = step.where == Below ? QPoint(5, w->viewport()->height() - 3)
                                                  : w->visualItemRect(w->item(step.where == Row0 ? 0 : 2)).center();
            if (step.what == Step::Click) QTest::mouseClick(w->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            else if (step.what == Step::DoubleClick) doubleClick(w->viewport(), at);
            else QTest::keyClick(w, Qt::Key_Down);
            settle();
        }
        EXPECT_EQ(events.log, c.want);
        // The list has to be gone, widget and all, before the next one is put at the same place.
        list.reset();
        settle();
    }
}

TEST_F(PeerTest, FontsImagesTabOrderAndFocus) {
    open(design(BorderStyle::FixedToolWindow, 300, 200));
    auto a = window->createButton(nullptr, events);
    auto b = window->createTextBox(nullptr, events);
    auto c = window->createCheckBox(nullptr, events);
    auto still = window->createImage(nullptr);
    auto stretched = window->createImage(nullptr);
    a->setBounds({8, 8, 75, 23});
    // The family is one that no system has, to force the fallback, and the size has a fraction, to
    // show that it is not rounded to whole points.
    a->setFont({"No Such Family Anywhere", 13.5, true});
    b->setBounds({8, 40, 75, 20});
    c->setBounds({8, 70, 75, 20});
    still->setPicture(picture(solidImage(20, 10, 0xFF0000)));
    still->setBounds({100, 100, 40, 40});
    stretched->setPicture(picture(solidImage(20, 10, 0x0000FF)));
    stretched->setStretch(true);
    stretched->setBounds({200, 100, 40, 40});
    for (ControlPeer* p : std::initializer_list<ControlPeer*>{a.get(), b.get(), c.get(), still.get(), stretched.get()})
        p->setVisible(true);
    // The order differs from the order of creation (a, b, c), which Qt would otherwise use for the
    // Tab key.
    window->setTabOrder({c.get(), a.get(), b.get()});
    showAndWait(*window);
    QWidget* w = widget(window.get());

    const QFont font = widget(a.get())->font();
    EXPECT_TRUE(font.bold());
    EXPECT_DOUBLE_EQ(font.pointSizeF(), 13.5);
    // QFontInfo tells the family really used for drawing. The font object itself would just give
    // back the name that was asked for.
    const QString family = QFontInfo(font).family();
    EXPECT_TRUE(QStringList({"MS Sans Serif", "Microsoft Sans Serif", "Liberation Sans", "DejaVu Sans"}).contains(family))
        << family.toStdString();

    // At its own size, or stretched over the control.
    EXPECT_EQ(pixelAt(w, 119, 109), 0xFF0000u);
    EXPECT_NE(pixelAt(w, 121, 111), 0xFF0000u);
    EXPECT_EQ(pixelAt(w, 238, 138), 0x0000FFu);
    EXPECT_EQ(widget(still.get())->focusPolicy(), Qt::NoFocus);
    // A null picture empties the control: the point (110, 105) was red before.
    still->setPicture(nullptr);
    EXPECT_NE(pixelAt(w, 110, 105), 0xFF0000u);

    // Tab goes c, a, b.
    const auto nextByTab = [](QWidget* from) {
        QWidget* next = from->nextInFocusChain();
        while (next != from && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
        return next;
    };
    EXPECT_EQ(nextByTab(widget(c.get())), widget(a.get()));
    EXPECT_EQ(nextByTab(widget(a.get())), widget(b.get()));
    EXPECT_EQ(nextByTab(widget(b.get())), widget(c.get()));
    window->focus(b.get());
    EXPECT_TRUE(waitFor([&] { return widget(b.get())->hasFocus(); }));
    // Focus can be given through the window or by the control's own peer, and both ways must reach
    // the widget.
    c->setFocus();
    EXPECT_TRUE(waitFor([&] { return widget(c.get())->hasFocus(); }));
}

// ---- picture files: decoded for what is seen, off the event loop ----

QImage busyImage(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb((x * 7 + y) % 256, (y * 5) % 256, (x * y / 3) % 256));
    return image;
}

bool picturesDrawn() {
    // Waits until no decoding is pending, lets the event loop deliver the result and paint, then
    // looks again: if that has set off another decoding, the answer is false. If the first wait
    // runs out, the settle is skipped.
    return waitFor([] { return qt::picturesBeingDecoded() == 0; }) && (settle(), qt::picturesBeingDecoded() == 0);
}

// Whether the window shows `picture` drawn at `at` (wherever it is inside
// the window) and the background elsewhere.
void expectShown(QWidget* window, const QImage& picture, QPoint at, QRgb background) {
    const QImage shot = window->grab().toImage();
    int wrong = 0;
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3) {
            // The window's point seen from the picture's corner. With the picture at (-50, -40),
            // window pixel (0, 0) must show picture pixel (50, 40).
            const QPoint in(x - at.x(), y - at.y());
            // An empty picture contains no point, so passing a null image asks for background
            // everywhere. The test of a damaged file uses this.
            const QRgb want = picture.rect().contains(in) ? picture.pixel(in) : background;
            if ((shot.pixel(x, y) & 0xFFFFFF) != (want & 0xFFFFFF)) ++wrong;
        }
    EXPECT_EQ(wrong, 0);
}

TEST_F(PeerTest, APictureFileShowsItsPartInTheWindowWhereverItIsPlaced) {
    WindowDesign d = design(BorderStyle::FixedToolWindow, 200, 150);
    d.backColor = 0xFFFFFF;
    open(d);
    auto image = window->createImage(nullptr);
    image->setVisible(true);
    showAndWait(*window);
    QWidget* w = widget(window.get());

    QTemporaryDir dir;
    const QImage busy = busyImage(300, 200);
    const std::string bmp = dir.filePath("busy.bmp").toStdString(), jpg = dir.filePath("busy.jpg").toStdString();
    ASSERT_TRUE(busy.save(QString::fromStdString(bmp), "BMP"));
    // JPEG loses detail, so what comes back is not the same as the image saved here.
    ASSERT_TRUE(busy.save(QString::fromStdString(jpg), "JPEG", 90));
    for (const std::string& path : {bmp, jpg}) {
        const DecodedPicture file = backend->decodePictureFile(path);
        // The backend's own full decoding serves as the reference. Comparing the JPEG with the
        // original image would fail on compression loss alone.
        const QImage whole = qt::imageOf(file.native.get());
        ASSERT_EQ(whole.size(), QSize(300, 200));
        image->setPicture(file.native);
        // Larger than the window, off each edge, wholly inside (a part), out of sight.
        for (const QPoint at : {QPoint(-50, -40), QPoint(-250, 20), QPoint(30, -160), QPoint(120, 90),
                                QPoint(-290, -190), QPoint(500, 10)}) {
            SCOPED_TRACE(path + " at " + std::to_string(at.x()) + "," + std::to_string(at.y()));
            // The picture is 300 x 200 in a window of 200 x 150. At (-290, -190) only a corner of
            // 10 x 10 pixels is visible, and at (500, 10) nothing is, which must neither draw nor
            // leave a decoding waiting for ever.
            image->setBounds({at.x(), at.y(), 300, 200});
            ASSERT_TRUE(picturesDrawn());
            expectShown(w, whole, at, 0xFFFFFF);
        }
    }

    // A body that cannot be decoded shows nothing; the next picture shows.
    QByteArray damaged;
    {
        QBuffer buffer(&damaged);
        buffer.open(QIODevice::WriteOnly);
        ASSERT_TRUE(busy.save(&buffer, "JPEG", 90));
    }
    // The twelfth byte after the start of the frame header is the table number of the first
    // component: marker 2 bytes, length 2, precision 1, size 4, count 1, then the component's id
    // and sampling. The size stays readable, so the file still loads and the failure comes only
    // when the body is decoded.
    damaged[damaged.indexOf("\xFF\xC0") + 12] = 3; // a quantisation table never defined
    const std::string bad = dir.filePath("bad.jpg").toStdString();
    // The stream is a temporary and is closed at the end of this statement, so the file is
    // complete when the backend reads it.
    std::ofstream(bad, std::ios::binary).write(damaged.constData(), damaged.size());
    image->setBounds({0, 0, 300, 200});
    image->setPicture(backend->decodePictureFile(bad).native);
    ASSERT_TRUE(picturesDrawn());
    expectShown(w, QImage(), {}, 0xFFFFFF);
    image->setPicture(backend->decodePictureFile(bmp).native);
    ASSERT_TRUE(picturesDrawn());
    // BMP keeps each pixel exactly, so here the original image can be the reference.
    expectShown(w, busy, {}, 0xFFFFFF);

    // The stretched preview: the whole picture in the box.
    image->setStretch(true);
    // 300 x 200 into 111 x 101 changes the two sides by different factors, so a preview that kept
    // the proportions would leave part of the box empty.
    image->setBounds({10, 10, 111, 101});
    ASSERT_TRUE(picturesDrawn());
    const QImage shot = w->grab().toImage().copy(10, 10, 111, 101);
    const QImage want = busy.scaled(111, 101, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    double sum = 0;
    for (int y = 0; y < 101; ++y)
        for (int x = 0; x < 111; ++x)
            sum += std::abs(qRed(shot.pixel(x, y)) - qRed(want.pixel(x, y))) +
                   std::abs(qGreen(shot.pixel(x, y)) - qGreen(want.pixel(x, y)));
    // The mean difference of red and green over 2 x 111 x 101 = 22422 values must stay below 4 of
    // 255. Two ways of smooth scaling need not round alike, so an exact match is not asked for.
    EXPECT_LT(sum / (2 * 111 * 101), 4.0);
}

// A 32-bit BMP on a white window: its transparent pixels black, as stored.
TEST_F(PeerTest, ABmpsAlphaIsNotBlendedIntoWhatLiesBehind) {
    WindowDesign d = design(BorderStyle::FixedToolWindow, 100, 100);
    d.backColor = 0xFFFFFF;
    open(d);
    auto image = window->createImage(nullptr);
    image->setVisible(true);
    image->setBounds({0, 0, 40, 40});
    showAndWait(*window);
    // 40 x 40, 32 bits, top-down: the top half red with alpha 60, the rest all 0.
    QByteArray bytes("BM");
    // Appends a number as four bytes, lowest first, the order BMP files use.
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.append(char((v >> (8 * i)) & 0xFF));
    };
    // The file header gives the whole size, 54 + 6400 = 6454 bytes, then a reserved zero, then 54
    // as the place where the pixels begin: 14 bytes of file header and 40 of image header.
    put32(54 + 40 * 40 * 4);
    put32(0);
    put32(54);
    // The ten numbers of the 40-byte image header. The negative height means that the top row
    // comes first, and 0x00200001 holds two 16-bit fields, one plane in the low half and 32 bits
    // per pixel in the high half.
    for (std::uint32_t v : {40u, 40u, std::uint32_t(-40), 0x00200001u, 0u, 40u * 40u * 4u, 0u, 0u, 0u, 0u}) put32(v);
    // The first 800 pixels are the upper 20 rows. In 0x3CC82828 the top byte, 0x3C, is the alpha
    // of 60 and the rest is the colour; the lower rows are zero in all four bytes.
    for (int i = 0; i < 40 * 40; ++i) put32(i < 40 * 20 ? 0x3CC82828u : 0u);
    QTemporaryDir dir;
    const std::string path = dir.filePath("alpha.bmp").toStdString();
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
    image->setPicture(backend->decodePictureFile(path).native);
    ASSERT_TRUE(picturesDrawn());
    QWidget* w = widget(window.get());
    // The stored colour unchanged. Blended over the white window with alpha 60, the red would be
    // about 242 instead of 200, and the lower half would turn white instead of black.
    EXPECT_EQ(pixelAt(w, 20, 10), 0xC82828u);
    EXPECT_EQ(pixelAt(w, 20, 30), 0x000000u);
    // A point to the right of the image, to show that the window behind really is white.
    EXPECT_EQ(pixelAt(w, 60, 30), 0xFFFFFFu);
}

TEST_F(PeerTest, APeerGoneFromInsideItsOwnSignalLeavesNothingBehind) {
    open(design(BorderStyle::FixedToolWindow, 200, 100));
    auto button = window->createButton(nullptr, events);
    button->setBounds({8, 8, 75, 23});
    button->setVisible(true);
    showAndWait(*window);
    // A QPointer turns null when its widget is deleted, which lets the test watch the widgets
    // after their peers are gone.
    QPointer<QWidget> pushed = widget(button.get());
    QPointer<QWidget> top = widget(window.get());
    // The handler runs inside the button's own click signal, with Qt's code for that button still
    // on the stack. The peers may go here, but the widgets must outlive the signal and are deleted
    // later, from the event loop.
    events.onClicked = [&] {
        button.reset();
        window.reset();
    };
    QTest::mouseClick(pushed, Qt::LeftButton);
    EXPECT_EQ(events.log, Log{"clicked"});
    EXPECT_FALSE(button);
    // Runs the pending deletions; after it neither widget may be left.
    settle();
    EXPECT_TRUE(pushed.isNull());
    EXPECT_TRUE(top.isNull());
}

// The interval box is one line with no length limit: a paste keeps its text
// up to the first line break (CR or LF), and what stood after the cursor stays.
TEST_F(PeerTest, ThePasteIntoATextBoxKeepsItsFirstLineAndNoLimitCutsTheText) {
    open(design(BorderStyle::FixedToolWindow, 200, 100));
    auto text = window->createTextBox(nullptr, events);
    text->setBounds({8, 8, 120, 22});
    text->setVisible(true);
    showAndWait(*window);
    auto* edit = qobject_cast<QLineEdit*>(widget(text.get()));
    ASSERT_NE(edit, nullptr);
    // The text before, the cursor, what is pasted and the result. In "ab" with the cursor at 1,
    // pasting "1\r2" keeps just the "1" and gives "a1b".
    const struct {
        const char* before;
        int cursor; // -1: all of it selected
        const char* pasted;
        const char* after;
    } cases[] = {
        {"", 0, "12\n34", "12"},
        {"", 0, "12\r\n34\r\n", "12"},
        {"ab", 1, "1\r2", "a1b"},
        {"ab", 2, "\n34", "ab"},
        {"xyz", -1, "5\n6", "5"},
        {"7", 1, "00", "700"},
    };
    for (const auto& c : cases) {
        text->setText(c.before);
        edit->setFocus();
        // The cursor is set after the text, because setting the text moves it.
        if (c.cursor < 0) edit->selectAll();
        else edit->setCursorPosition(c.cursor);
        QGuiApplication::clipboard()->setText(QString::fromUtf8(c.pasted));
        events.log.clear();
        QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(edit->text().toStdString(), c.after) << c.pasted;
        // A report is due even where the text ends as it was: pasting "\n34" after "ab" adds
        // nothing but still reports "ab". Only the last report is compared, so one paste may make
        // several.
        ASSERT_FALSE(events.log.empty()) << c.pasted;
        EXPECT_EQ(events.log.back(), std::string("text ") + c.after) << c.pasted;
    }
    // Longer than Qt's own limit of 32,767 characters, set and typed.
    const std::string longText(100000, '7');
    // Qt cuts what goes beyond a line edit's maximum length without a word, so the limit must have
    // been raised for the 100000 characters to arrive.
    text->setText(longText);
    EXPECT_EQ(edit->text().size(), 100000);
    // Moves to the end without selecting, so that the typed character is appended and replaces
    // nothing.
    edit->end(false);
    events.log.clear();
    QTest::keyClicks(edit, "5");
    ASSERT_EQ(events.log.size(), 1u);
    EXPECT_EQ(events.log[0], "text " + longText + "5");
}

// Rows that show one shared text share it in the widget too, and a row
// added or removed leaves the other rows' items as they were.
TEST_F(PeerTest, AListOfOneTextManyTimesHoldsItOnceAndChangesRowByRow) {
    open(design(BorderStyle::FixedToolWindow, 400, 200));
    auto list = window->createList(nullptr, ListStyle::Plain, events);
    list->setBounds({8, 8, 380, 100});
    list->setVisible(true);
    const SharedText path(std::string(30000, 'p'));
    // The rows are copies of one row and refer to the same text. With a copy for each, 32767 rows
    // of 30000 characters would take almost 2 GB as UTF-16.
    std::vector<ListRow> rows(32767, ListRow{path});
    list->setRows(rows);
    showAndWait(*window);
    auto* plain = qobject_cast<QListWidget*>(widget(list.get()));
    ASSERT_EQ(plain->count(), 32767);
    // Compares the addresses of the characters, not the characters: the first and the last row
    // must use the same buffer.
    EXPECT_EQ(plain->item(0)->text().constData(), plain->item(32766)->text().constData());

    const std::vector<ListRow> abc{{"a"}, {"b"}, {"c"}};
    list->setRows(abc);
    ASSERT_EQ(plain->count(), 3);
    // The items are remembered by address. If the list were filled anew on each change, the rows
    // that stay would get new items and the comparison below would fail.
    QListWidgetItem* first = plain->item(0);
    QListWidgetItem* last = plain->item(2);
    auto shown = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < plain->count(); ++i) out.push_back(plain->item(i)->text().toStdString());
        return out;
    };
    // A copy of the same rows, whose texts are still the same shared objects. This is what lets a
    // row be recognised as unchanged.
    std::vector<ListRow> more = abc;
    more.push_back({"d"});
    list->setRows(more);
    EXPECT_EQ(shown(), (std::vector<std::string>{"a", "b", "c", "d"}));
    more.erase(more.begin() + 1);
    list->setRows(more);
    EXPECT_EQ(shown(), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(plain->item(0), first);
    // "c" has moved up from row 2 to row 1 when "b" went, and must have kept its item.
    EXPECT_EQ(plain->item(1), last);
    // Equal texts that are no copies of one are rows of their own.
    list->setRows({{"a"}, {"c"}, {"d"}});
    EXPECT_EQ(shown(), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(events.log, Log{});
}

// ---- the backend's services ----

TEST(QtBackendServices, TheCursorHidesWhileTheDisplayCountIsBelowZero) {
    auto backend = qttest::makeBackend();
    const auto hidden = [] {
        const QCursor* c = QGuiApplication::overrideCursor();
        return c && c->shape() == Qt::BlankCursor;
    };
    // Qt's override cursor belongs to the whole application, so one left over from elsewhere would
    // spoil the checks.
    ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The count starts at 0 and each call returns the new value. The cursor is hidden from -1
    // downwards, so after one "show" it takes two "hide" calls before it goes.
    EXPECT_EQ(backend->showCursor(true), 1);
    EXPECT_FALSE(hidden());
    EXPECT_EQ(backend->showCursor(false), 0);
    EXPECT_FALSE(hidden());
    EXPECT_EQ(backend->showCursor(false), -1);
    EXPECT_TRUE(hidden());
    EXPECT_EQ(backend->showCursor(false), -2);
    EXPECT_EQ(backend->showCursor(true), -1);
    EXPECT_TRUE(hidden());
    EXPECT_EQ(backend->showCursor(true), 0);
    // Qt keeps override cursors on a stack. Had the step from -1 to -2 pushed a second one, the
    // step back to 0 would leave it there.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr); // one override, taken away once
    // A backend that goes while the cursor is hidden shows it again.
    EXPECT_EQ(backend->showCursor(false), -1);
    backend.reset();
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(QtBackendServices, MessageBoxesAreModalWithOkOnlyAndTheStylesIcon) {
    auto backend = qttest::makeBackend();
    struct Case {
        int style;
        QMessageBox::Icon icon;
    };
    for (const Case c : {Case{0, QMessageBox::NoIcon}, Case{16, QMessageBox::Critical}, Case{48, QMessageBox::Warning}}) {
        SCOPED_TRACE(c.style);
        QString title, text;
        // Starts with an icon that no case expects, so that a box that was never seen cannot pass.
        QMessageBox::Icon icon = QMessageBox::Question;
        int buttons = 0;
        Qt::WindowModality modality = Qt::NonModal;
        QTimer poll;
        // The call to messageBox does not return before the box is closed, so the test needs a
        // timer that runs in the box's own event loop, reads the box and then presses its button.
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // The box may not be up yet at this tick; the next one, 10 ms later, looks again.
            if (!box || !box->isVisible()) return;
            poll.stop();
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            buttons = int(box->buttons().size());
            modality = box->windowModality();
            // Pressing the button ends the box, so this comes last, after the values have been
            // copied out.
            box->button(QMessageBox::Ok)->click();
        });
        poll.start(10);
        // The text holds line breaks and something that looks like markup, and must reach the box
        // unchanged. The answer for OK is 1.
        EXPECT_EQ(backend->messageBox("The folder x cannot be opened.\n\n<b>why</b>", "pictale", c.style), 1);
        EXPECT_EQ(title, QStringLiteral("pictale"));
        EXPECT_EQ(text, QStringLiteral("The folder x cannot be opened.\n\n<b>why</b>"));
        EXPECT_EQ(icon, c.icon);
        EXPECT_EQ(buttons, 1);
        EXPECT_EQ(modality, Qt::ApplicationModal);
    }
}

TEST(QtBackendServices, PicturesFromBytesAndFiles) {
    auto backend = qttest::makeBackend();
    // An icon: its largest image, by the sizes its directory lists.
    const auto ico = resourceBytes("app.ico");
    ASSERT_GE(ico.size(), 6u);
    int largest = 0, side = 0;
    for (int i = 0; i < (ico[4] | ico[5] << 8); ++i) {
        // Each directory entry has 16 bytes after the six of the header, starting with width and
        // height. One byte cannot hold 256, so the format writes it as 0.
        const int w = ico[6 + 16 * i] ? ico[6 + 16 * i] : 256, h = ico[7 + 16 * i] ? ico[7 + 16 * i] : 256;
        // Only a larger area replaces the choice, so of two equally large images the first one
        // counts.
        if (w * h > largest) largest = w * h, side = w;
    }
    const DecodedPicture icon = backend->decodePictureData(ico, "app.ico");
    EXPECT_DOUBLE_EQ(icon.widthTwips, side * 15.0);
    EXPECT_EQ(qt::imageOf(icon.native.get()).width(), side);

    QImage image = solidImage(7, 5, 0x123456);
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(image.save(&buffer, "BMP"));
    // The span looks into the byte array without copying it, so the array must stay alive and
    // unchanged while it is used.
    const auto bytes = std::span(reinterpret_cast<const unsigned char*>(bmp.constData()), size_t(bmp.size()));
    const DecodedPicture fromBytes = backend->decodePictureData(bytes, "x.bmp");
    // 7 x 5 pixels at 15 twips each are 105 x 75.
    EXPECT_DOUBLE_EQ(fromBytes.widthTwips, 105.0);
    EXPECT_DOUBLE_EQ(fromBytes.heightTwips, 75.0);
    EXPECT_EQ(qt::imageOf(fromBytes.native.get()).pixel(6, 4) & 0xFFFFFF, 0x123456u);

    const unsigned char junk[] = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c', 't', 'u', 'r', 'e'};
    try {
        backend->decodePictureData(junk, "junk.bmp");
        // Reached only if the call returns without an error. Another kind of exception would not
        // be caught below and would fail the test as well.
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        // Bytes that are no picture give error 481, while a file that does not exist gives 53,
        // checked at the end. The runtime's code can tell the two apart by the number.
        EXPECT_EQ(e.number(), 481);
    }

    QTemporaryDir dir;
    const std::string path = dir.filePath("p.bmp").toStdString();
    std::ofstream(path, std::ios::binary).write(bmp.constData(), bmp.size());
    const DecodedPicture fromFile = backend->decodePictureFile(path);
    EXPECT_DOUBLE_EQ(fromFile.widthTwips, 105.0);
    EXPECT_EQ(qt::imageOf(fromFile.native.get()).size(), QSize(7, 5));
    try {
        backend->decodePictureFile(dir.filePath("missing.bmp").toStdString());
        ADD_FAILURE() << "no error";
    } catch (const RuntimeError& e) {
        EXPECT_EQ(e.number(), 53);
    }
}

TEST(QtBackendServices, TheProcessTextsAndClock) {
    auto backend = qttest::makeBackend({"/c:1234", "x"});
    EXPECT_EQ(backend->commandLine(), "/c:1234 x");
    EXPECT_STREQ(backend->name(), "qt");
    // On this backend both conversions leave UTF-8 text as it is, including letters outside ASCII.
    EXPECT_EQ(backend->toAnsi("grüße"), "grüße");
    EXPECT_EQ(backend->fromAnsi("grüße"), "grüße");
    EXPECT_FALSE(backend->programFolder().empty());
    const int64_t a = backend->nowMicros(), b = backend->nowMicros();
    // Two calls may fall into the same microsecond, so equal values are allowed; going backwards
    // is not.
    EXPECT_LE(a, b);
    // The instance lock is taken once: asking again keeps the answer.
    const bool first = backend->previousInstance();
    // A second backend in the same process must not take the lock held by the first for another
    // program's.
    EXPECT_EQ(qttest::makeBackend()->previousInstance(), first);
}

// What a run of the probe program left behind. The status is its exit code, or -1 if it did not
// start or finish in time and -2 if it crashed, so neither can be mistaken for an expected code.
struct ProbeRun {
    int status;
    QString out, err;
};

// Runs the probe as a separate process, since start-up without a display cannot be tried in a
// process whose QApplication is already running.
ProbeRun runProbe(const QStringList& args, const std::function<void(QProcessEnvironment&)>& env) {
    QProcess probe;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    // Whatever the machine running the tests has set is removed first, so each probe starts
    // without a display. The caller's function then adds what its case needs, which is why it has
    // to run after this loop.
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY", "PICTALE_BACKEND"}) e.remove(name);
    env(e);
    probe.setProcessEnvironment(e);
    probe.start(QStringLiteral(PICTALE_QT_PROBE), args);
    if (!probe.waitForFinished(30000)) return {-1, {}, {}};
    // The exit code means something only after a normal end, hence the check of the exit status
    // first.
    return {probe.exitStatus() == QProcess::NormalExit ? probe.exitCode() : -2,
            QString::fromLocal8Bit(probe.readAllStandardOutput()), QString::fromLocal8Bit(probe.readAllStandardError())};
}

TEST(QtBackendStart, WithoutADisplayTheProgramSaysSoInOneLine) {
    const ProbeRun none = runProbe({"/s"}, [](QProcessEnvironment&) {});
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.err, QStringLiteral("pelmora.scr: cannot open a display: DISPLAY is not set\n"));
    EXPECT_EQ(none.out, QString());

    // A display that is named but cannot be opened: one line, status 2,
    // no core dump.
    const ProbeRun unreachable =
        runProbe({"/s"}, [](QProcessEnvironment& e) { e.insert("DISPLAY", ":9357"); });
    // A crash would show here as -2, so this also tells a clean refusal from an abort.
    EXPECT_EQ(unreachable.status, 2);
    EXPECT_TRUE(unreachable.err.startsWith(QStringLiteral("pelmora.scr: cannot open the display: ")))
        << unreachable.err.toStdString();
    // Exactly one line break: messages of Qt's own about the failed connection must not appear
    // beside the program's line.
    EXPECT_EQ(unreachable.err.count(QLatin1Char('\n')), 1) << unreachable.err.toStdString();
    EXPECT_TRUE(unreachable.err.contains(QStringLiteral(":9357"))) << unreachable.err.toStdString();
}

TEST(QtBackendStart, NoEnvironmentVariableChoosesTheBackend) {
    // The variable that once switched the program to the headless backend
    // leaves it on Qt: without a display it cannot start.
    for (const char* value : {"headless", "qt", "nonsense"}) {
        SCOPED_TRACE(value);
        const ProbeRun run = runProbe({"/s"}, [value](QProcessEnvironment& e) { e.insert("PICTALE_BACKEND", value); });
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, QStringLiteral("pelmora.scr: cannot open a display: DISPLAY is not set\n"));
    }
    // The counterpart: given a platform that needs no display, the program starts, and it still
    // names Qt as its backend although the variable says otherwise.
    const ProbeRun offscreen = runProbe({"/c"}, [](QProcessEnvironment& e) {
        e.insert("PICTALE_BACKEND", "headless");
        e.insert("QT_QPA_PLATFORM", "offscreen");
    });
    EXPECT_EQ(offscreen.status, 0) << offscreen.err.toStdString();
    EXPECT_TRUE(offscreen.out.startsWith(QStringLiteral("backend=qt "))) << offscreen.out.toStdString();
}

TEST(QtBackendStart, TheProgramsArgumentsAreItsOwnAndTheLockIsShared) {
    // Our own backend holds the instance lock first.
    auto backend = qttest::makeBackend();
    // Asserted because the probe's "previous=1" below is only worth something if this process is
    // the one that holds the lock.
    ASSERT_FALSE(backend->previousInstance());
    // Qt never sees the arguments: "-platform xcb" would fail here.
    const ProbeRun run = runProbe({"-platform", "xcb", "/c"},
                                  [](QProcessEnvironment& e) { e.insert("QT_QPA_PLATFORM", "offscreen"); });
    EXPECT_EQ(run.status, 0) << run.err.toStdString();
    // The arguments come back complete and in order, joined by blanks, and the lock held by this
    // process is seen by the other one.
    EXPECT_EQ(run.out, QStringLiteral("backend=qt command=[-platform xcb /c] previous=1\n"));
}

// ---- the runtime's forms on Qt ----

class FormsTest : public ::testing::Test {
protected:
    // Each test gets a runtime with a backend of its own. Taking it out again in TearDown is
    // followed by a settle, so that the widgets waiting for deletion are gone before the next
    // test.
    void SetUp() override { Runtime::get().install(qttest::makeBackend()); }
    void TearDown() override {
        Runtime::get().install(nullptr);
        settle();
    }
};

// Everything is set in the constructor, when no widget exists yet. The control objects have to
// remember it and hand it to their peers once the window is made.
class ReplayForm : public Form {
public:
    ReplayForm()
        : Form("ReplayForm"), Frame1(*this, "Frame1"), Inside(*this, "Inside", &Frame1), Label1(*this, "Label1"),
          Check1(*this, "Check1"), Text1(*this, "Text1"), List1(*this, "List1"), Image1(*this, "Image1") {
        setCaption("Replay");
        design_.borderStyle = BorderStyle::FixedToolWindow;
        // The design's sizes are pixels, while the controls below are placed in twips.
        design_.clientWidth = 320;
        design_.clientHeight = 240;
        design_.backColor = 0xFFFFFF;
        Frame1.place(px(160), px(10), px(150), px(100));
        Frame1.setCaption("Group");
        Inside.place(px(10), px(30), px(80), px(24));
        Inside.setCaption("&Inside");
        Inside.setTabIndex(3);
        Label1.place(px(10), px(10), px(50), px(15));
        Label1.setCaption("Label");
        Check1.place(px(10), px(30), px(100), px(20));
        Check1.setCaption("Check");
        Check1.setValue(2);
        Check1.setTabIndex(1);
        Text1.place(px(10), px(60), px(80), px(20));
        Text1.setText("700");
        // Text1 has the lowest Tab index although it is neither the first control declared nor the
        // first placed, so the focus check cannot pass by the order of creation.
        Text1.setTabIndex(0);
        List1.place(px(10), px(90), px(100), px(80));
        List1.AddItem("one");
        List1.AddItem("two");
        List1.AddItem("three");
        List1.setListIndex(1);
        List1.setTabIndex(2);
        Image1.setPicture(formsPicture(solidImage(20, 10, 0xFF0000)));
        Image1.place(px(200), px(150), px(20), px(10));
    }
    // The frame must be declared before the button inside it, because members are built in this
    // order and the button's constructor is given the frame as its container.
    Frame Frame1;
    CommandButton Inside;
    Label Label1;
    CheckBox Check1;
    TextBox Text1;
    ListBox List1;
    Image Image1;
};

TEST_F(FormsTest, PeersReplayTheStateWhenTheWindowIsFirstShown) {
    ReplayForm& f = form<ReplayForm>();
    EXPECT_EQ(f.peer(), nullptr); // loaded unseen: no window yet
    f.Show();
    QWidget* w = widget(f);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Replay"));
    EXPECT_EQ(w->size(), QSize(320, 240));
    EXPECT_EQ(qobject_cast<QGroupBox*>(widget(f.Frame1))->title(), QStringLiteral("Group"));
    EXPECT_EQ(widget(f.Inside)->parentWidget(), widget(f.Frame1));
    // The 150 and 450 twips set by the form come back as 10 and 30 pixels, counted from the
    // frame's corner and not the window's.
    EXPECT_EQ(widget(f.Inside)->geometry(), QRect(10, 30, 80, 24));
    EXPECT_EQ(qobject_cast<QPushButton*>(widget(f.Inside))->text(), QStringLiteral("&Inside"));
    EXPECT_EQ(qobject_cast<QLabel*>(widget(f.Label1))->text(), QStringLiteral("Label"));
    EXPECT_EQ(qobject_cast<QCheckBox*>(widget(f.Check1))->checkState(), Qt::PartiallyChecked);
    EXPECT_EQ(qobject_cast<QLineEdit*>(widget(f.Text1))->text(), QStringLiteral("700"));
    auto* list = qobject_cast<QListWidget*>(widget(f.List1));
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->currentRow(), 1);
    // The picture covers x 200 to 219 and y 150 to 159: the first point lies in it, the second
    // just to its right on the white background.
    EXPECT_EQ(pixelAt(w, 205, 155), 0xFF0000u);
    EXPECT_EQ(pixelAt(w, 225, 155), 0xFFFFFFu);
    // The lowest Tab index takes the focus.
    EXPECT_TRUE(waitFor([&] { return widget(f.Text1)->hasFocus(); }));

    // What the user does reaches the control objects.
    QTest::keyClicks(widget(f.Text1), "5");
    // The character goes to the end of the "700" set by the form, and the object's own text
    // follows the widget.
    EXPECT_EQ(f.Text1.Text(), "7005");
    QTest::mouseClick(widget(f.Check1), Qt::LeftButton, Qt::NoModifier, QPoint(6, widget(f.Check1)->height() / 2));
    // From grey, the first click ticks the box.
    EXPECT_EQ(f.Check1.Value(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(2)).center());
    EXPECT_EQ(f.List1.ListIndex(), 2);
    // And what code sets reaches the widgets.
    f.Text1.setText("abc");
    f.List1.setListIndex(0);
    f.setCaption("Again");
    EXPECT_EQ(qobject_cast<QLineEdit*>(widget(f.Text1))->text(), QStringLiteral("abc"));
    EXPECT_EQ(list->currentRow(), 0);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Again"));
}

class SelfUnloadForm : public Form {
public:
    SelfUnloadForm() : Form("SelfUnloadForm"), Quit(*this, "Quit"), List1(*this, "List1") {
        design_.borderStyle = BorderStyle::FixedToolWindow;
        design_.clientWidth = 200;
        design_.clientHeight = 150;
        Quit.place(px(8), px(8), px(75), px(23));
        Quit.setCaption("Quit");
        // The handler unloads the form from within the click of the form's own button, and the
        // list's double-click below does the same from inside the list's event.
        Quit.onClick = [this] { Unload(*this); };
        List1.place(px(8), px(40), px(100), px(80));
        List1.AddItem("row");
        List1.onDblClick = [this] { Unload(*this); };
    }
    CommandButton Quit;
    ListBox List1;
};

TEST_F(FormsTest, UnloadingFromInsideAWidgetsOwnEventIsSafe) {
    // Three ways into the same situation. The close box has no handler in the form: closing the
    // window unloads the form by itself.
    const std::pair<const char*, std::function<void(SelfUnloadForm&)>> ways[] = {
        {"button click", [](SelfUnloadForm& f) { QTest::mouseClick(widget(f.Quit), Qt::LeftButton); }},
        {"double-click on a row",
         [](SelfUnloadForm& f) {
             auto* list = qobject_cast<QListWidget*>(widget(f.List1));
             doubleClick(list->viewport(), list->visualItemRect(list->item(0)).center());
         }},
        {"the close box", [](SelfUnloadForm& f) { widget(f)->close(); }},
    };
    for (const auto& [what, act] : ways) {
        SCOPED_TRACE(what);
        // Unloading the last form ends the runtime, so each way starts with a new backend.
        Runtime::get().install(qttest::makeBackend());
        SelfUnloadForm& f = form<SelfUnloadForm>();
        f.Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget(f)));
        // Taken while the form is still loaded. After the action the form must not be asked for
        // its widgets any more.
        QPointer<QWidget> window = widget(f), button = widget(f.Quit), list = widget(f.List1);
        act(f);
        EXPECT_FALSE(isLoaded<SelfUnloadForm>());
        EXPECT_TRUE(Runtime::get().ended());
        // The window is hidden at once but still exists, because the event that caused all this
        // has only just returned. The settle below then deletes it together with its children.
        ASSERT_FALSE(window.isNull()); // never deleted at once
        EXPECT_FALSE(window->isVisible());
        settle();
        EXPECT_TRUE(window.isNull());
        EXPECT_TRUE(button.isNull());
        EXPECT_TRUE(list.isNull());
    }
}

// Kept outside the form, because the test reads it after the form has gone.
int timerTicks = 0;

class TickingForm : public Form {
public:
    TickingForm() : Form("TickingForm"), Ticker(*this, "Ticker") {
        design_.borderStyle = BorderStyle::FixedToolWindow;
        design_.clientWidth = 100;
        design_.clientHeight = 50;
        Ticker.setInterval(20);
        Ticker.onTimer = [this] {
            // The third tick unloads the form from inside the timer's own callback, about 60 ms
            // after the start. As it is the last form, the run ends with it.
            if (++timerTicks == 3) Unload(*this);
        };
    }
    Timer Ticker;
};

TEST_F(FormsTest, TimersTickThroughTheEventLoopUntilTheLastFormGoes) {
    timerTicks = 0;
    // Should the loop never end, this ends it (and the count tells).
    QTimer::singleShot(30000, [] { QCoreApplication::exit(1); });
    const int status = Runtime::get().run([] { form<TickingForm>().Show(); });
    // Exactly three: no tick may arrive after the form has been unloaded.
    EXPECT_EQ(timerTicks, 3);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(Runtime::get().ended());
}

TEST(QtBackendRegistry, TheLinuxBuildCarriesQtAlone) {
    const auto& entries = platformBackends();
    // Asserted, because the next line reads the first entry.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_STREQ(entries[0].name, "qt");
}

} // namespace
