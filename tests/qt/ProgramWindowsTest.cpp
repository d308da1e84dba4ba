// The program's three windows as the Qt backend shows them: what only a
// real window can tell (flags, geometry, focus, keys, drawing).
#include "forms/Resources.h"
#include "forms/Runtime.h"
#include "forms/qt/QtAccess.h"
#include "forms/qt/QtBackend.h"
#include "forms/qt/QtPeers.h"
#include "forms/qt/QtPictureLoader.h"
#include "help/hlp.h"
#include "saver/nox.h"
#include "settings/prop.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <unistd.h>

using namespace forms;

namespace {

QWidget* widget(Control& c) { return forms::qt::widgetOf(c.basePeer()); }
QWidget* window(Form& f) { return forms::qt::widgetOf(f.peer()); }

class ProgramWindowsTest : public ::testing::Test {
protected:
    // Google Test builds a new fixture object for each test, so every test starts with a newly
    // installed backend.
    ProgramWindowsTest() {
        // Static storage keeps the argument array alive after the constructor returns, in case the
        // backend holds on to the pointer. The name is a char array because argv needs writable
        // strings.
        static char name[] = "program_windows_test";
        static char* argv[] = {name, nullptr};
        Runtime::get().install(std::make_unique<forms::qt::QtBackend>(1, argv));
    }
    ~ProgramWindowsTest() override { Runtime::get().install(std::make_unique<forms::qt::QtBackend>(1, nullptr)); }
    // Runs the code through the runtime's dispatch, then handles the pending Qt events once, so
    // that the window's posted layout and paint work is done before a test looks at it.
    void show(const std::function<void()>& code) {
        Runtime::get().dispatch(code);
        QApplication::processEvents();
    }
};

} // namespace

TEST_F(ProgramWindowsTest, TheDialogIsAFixedToolWindowWithItsControlsInPlace) {
    show([] { form<prop>().Show(); });
    prop& p = form<prop>();
    QWidget* w = window(p);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::Tool));
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(w->size(), QSize(488, 249));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(w->minimumSize(), w->maximumSize());
    EXPECT_TRUE(w->windowTitle().isEmpty());
    EXPECT_FALSE(w->windowIcon().isNull());
    struct Place { Control* c; QRect r; };
    // QWidget::geometry counts from the parent widget, so a control inside Frame1 is measured from
    // the frame's corner. Taken from one common corner, Command3 at 134, 62 would overlap File1 at
    // 122, 64.
    const Place places[] = {
        {&p.Frame1, {260, 68, 219, 169}},   {&p.Command3, {134, 62, 75, 23}}, {&p.Check1, {22, 146, 85, 19}},
        {&p.Text1, {56, 14, 61, 19}},       {&p.Command2, {134, 122, 77, 23}}, {&p.Command1, {134, 92, 77, 23}},
        {&p.picture1, {10, 42, 111, 101}},  {&p.List1, {10, 4, 469, 56}},     {&p.File1, {122, 64, 127, 175}},
        {&p.Drive1, {10, 220, 107, 21}},    {&p.Dir1, {10, 62, 107, 156}},
    };
    for (const auto& pl : places) {
        QWidget* c = widget(*pl.c);
        ASSERT_NE(c, nullptr) << pl.c->name();
        EXPECT_EQ(c->geometry(), pl.r) << pl.c->name();
        const bool inFrame = pl.c->container() == &p.Frame1;
        // Comparing two truth values checks both directions: a control contained in Frame1 must be
        // a child widget of the frame, and any other control must not be.
        EXPECT_EQ(c->parentWidget() == widget(p.Frame1), inFrame) << pl.c->name();
    }
    EXPECT_EQ(qobject_cast<QPushButton*>(widget(p.Command1))->text(), "&Accept");
    EXPECT_EQ(qobject_cast<QGroupBox*>(widget(p.Frame1))->title(), "Properties");
    EXPECT_TRUE(qobject_cast<QCheckBox*>(widget(p.Check1))->isChecked());
    EXPECT_FALSE(qobject_cast<QPushButton*>(widget(p.Command1))->isDefault());
    // Qt lets Enter press an auto-default button in a dialog, so this must be off as well as the
    // default flag.
    EXPECT_FALSE(qobject_cast<QPushButton*>(widget(p.Command1))->autoDefault());
}

TEST_F(ProgramWindowsTest, TabGoesRoundTheDialogFromTheFolderList) {
    show([] { form<prop>().Show(); });
    prop& p = form<prop>();
    QWidget* w = window(p);
    w->activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active, so the focus
    // checks have to wait for activation.
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    QApplication::processEvents();
    EXPECT_EQ(QApplication::focusWidget(), widget(p.Dir1));
    // The list begins with the stop after Dir1 and ends at Dir1 again: nine Tab presses make one
    // full round. Frame1 and picture1 are not stops.
    Control* order[] = {&p.Drive1, &p.File1, &p.List1, &p.Command1, &p.Command2, &p.Text1, &p.Check1, &p.Command3, &p.Dir1};
    for (Control* next : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The climb from here ends at the expected control, at a direct child of the window, or at
        // null. Focus on a wrong control therefore fails the comparison and cannot loop.
        QWidget* f = QApplication::focusWidget();
        // A drop-down list may hand the focus to its own inner widget.
        while (f && f != widget(*next) && f->parentWidget() && f->parentWidget() != w) f = f->parentWidget();
        EXPECT_EQ(f, widget(*next)) << next->name();
    }
}

TEST_F(ProgramWindowsTest, EnterAndEscPressNothingAndAccessKeysPress) {
    show([] { form<prop>().Show(); });
    prop& p = form<prop>();
    QWidget* w = window(p);
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    widget(p.Text1)->setFocus();
    QTest::keyClick(widget(p.Text1), Qt::Key_Return);
    QTest::keyClick(widget(p.Text1), Qt::Key_Escape);
    // Escape also goes straight to the window, so the result does not depend on the text box
    // passing the key on.
    QTest::keyClick(w, Qt::Key_Escape);
    QApplication::processEvents();
    // The dialog still being loaded shows that no key closed it; the help form not being loaded
    // shows that "&Help" was not pressed.
    EXPECT_TRUE(isLoaded<prop>());
    EXPECT_FALSE(isLoaded<hlp>());
    // The access keys: Alt with the marked letter (pressed for real in the
    // end-to-end tests under X).
    EXPECT_EQ(qobject_cast<QPushButton*>(widget(p.Command1))->shortcut(), QKeySequence("Alt+A"));
    EXPECT_EQ(qobject_cast<QPushButton*>(widget(p.Command2))->shortcut(), QKeySequence("Alt+C"));
    EXPECT_EQ(qobject_cast<QPushButton*>(widget(p.Command3))->shortcut(), QKeySequence("Alt+H"));
}

TEST_F(ProgramWindowsTest, TheHelpPictureIsNeverScaled) {
    show([] { form<hlp>().Show(); });
    hlp& h = form<hlp>();
    QWidget* w = window(h);
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::Tool));
    EXPECT_FALSE(w->windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_EQ(w->size(), QSize(522, 428));
    EXPECT_NE(w->minimumSize(), w->maximumSize()); // the user may resize it
    EXPECT_EQ(w->windowTitle(), "Driftglow Help");
    // Index 1 stands to the left of index 0, so the array order is the reverse of the order on
    // screen.
    EXPECT_EQ(widget(h.Command1(1))->geometry(), QRect(276, 380, 99, 31));
    EXPECT_EQ(widget(h.Command1(0))->geometry(), QRect(414, 380, 99, 31));
    EXPECT_TRUE(widget(h.Command1(0))->font().bold());
    const QImage small = w->grab().toImage();
    // The olive bar of the picture, and white below the picture.
    EXPECT_EQ(QColor(small.pixel(30, 30)), QColor(128, 128, 0));
    // This point lies below the picture's 378 rows and left of both buttons, the nearer of which
    // starts at x 276.
    EXPECT_EQ(QColor(small.pixel(5, 400)), QColor(255, 255, 255));
    // At 522 pixels wide the window cuts off the last 24 of the picture's 546 columns. At 700 x
    // 600 the whole picture fits, with bare window to its right and below it.
    w->resize(700, 600);
    QApplication::processEvents();
    const QImage large = w->grab().toImage();
    EXPECT_EQ(QColor(large.pixel(30, 30)), QColor(128, 128, 0));
    // Every pixel of the picture stands where it stood in the file.
    const auto bytes = forms::resourceBytes("help.bmp");
    const QImage picture = QImage::fromData(bytes.data(), int(bytes.size()));
    ASSERT_EQ(picture.size(), QSize(546, 378));
    // The points at x 540 and 545 come into view only through the resize, and 545, 377 is the
    // picture's last pixel. A scaled or shifted picture would miss some of these colours.
    for (QPoint at : {QPoint(0, 0), QPoint(100, 50), QPoint(540, 30), QPoint(545, 377), QPoint(300, 200)})
        EXPECT_EQ(QColor(large.pixel(at)), QColor(picture.pixel(at))) << at.x() << "," << at.y();
    EXPECT_EQ(QColor(large.pixel(650, 30)), QColor(255, 255, 255)); // past the picture's 546 pixels
    EXPECT_EQ(QColor(large.pixel(30, 500)), QColor(255, 255, 255)); // below its 378
    EXPECT_EQ(widget(h.Command1(0))->geometry(), QRect(414, 380, 99, 31)); // nothing moves
}

// A click on the file already chosen previews it, as any click on a file
// does; a double-click below the last entry of the picture list removes
// the chosen entry, as one on it does.
TEST_F(ProgramWindowsTest, EveryClickOnAFileAndEveryDoubleClickInThePictureListCounts) {
    QTemporaryDir pictures;
    ASSERT_TRUE(pictures.isValid());
    QImage red(10, 10, QImage::Format_RGB32), blue(20, 30, QImage::Format_RGB32);
    red.fill(Qt::red);
    blue.fill(Qt::blue);
    ASSERT_TRUE(red.save(pictures.filePath("a.bmp"), "BMP"));
    ASSERT_TRUE(blue.save(pictures.filePath("b.bmp"), "BMP"));
    show([] { form<prop>().Show(); });
    prop& p = form<prop>();
    const std::string folder = pictures.path().toStdString();
    Runtime::get().dispatch([&] { p.Dir1.setPath(folder); });
    QApplication::processEvents();
    auto* files = qobject_cast<QListWidget*>(widget(p.File1));
    auto* entries = qobject_cast<QListWidget*>(widget(p.List1));
    ASSERT_TRUE(files && entries);
    // The folder holds just the two files saved above, so row 0 and row 1 both exist for the
    // clicks below.
    ASSERT_EQ(files->count(), 2);
    // The mouse events go to the viewport, since that is the widget in which an item view receives
    // them and in whose coordinates visualItemRect answers.
    const auto click = [](QListWidget* list, QPoint at) {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QApplication::processEvents();
    };
    // A plain click comes first, as in a user's double-click, so the handlers for both kinds of
    // click run.
    const auto doubleClick = [&](QListWidget* list, QPoint at) {
        click(list, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QApplication::processEvents();
    };
    const auto row = [&](int i) { return files->visualItemRect(files->item(i)).center(); };
    const auto toggle = [&] { QTest::mouseClick(widget(p.Check1), Qt::LeftButton, Qt::NoModifier, QPoint(6, 9)); };

    click(files, row(0));
    // The native picture serves as an identity: while it compares equal, no new preview has
    // replaced it.
    const auto first = p.picture1.picture().native();
    ASSERT_TRUE(first);
    toggle(); // Preview off: a click only chooses
    click(files, row(1));
    EXPECT_EQ(p.picture1.picture().native(), first);
    toggle(); // on again: the next click on a file previews it, the chosen one too
    ASSERT_EQ(p.Check1.Value(), 1);
    // Row 1 is already the current row, so Qt reports no change of row here. The preview has to
    // come from the click itself.
    click(files, row(1));
    EXPECT_NE(p.picture1.picture().native(), first);
    ASSERT_TRUE(p.picture1.picture().native());

    doubleClick(files, row(1));
    ASSERT_EQ(p.List1.ListCount(), 1);
    click(entries, entries->visualItemRect(entries->item(0)).center());
    // Three pixels above the bottom edge of the viewport is below the single entry, so the
    // double-click hits no item.
    doubleClick(entries, QPoint(5, entries->viewport()->height() - 3));
    EXPECT_EQ(p.List1.ListCount(), 0);
    // The control's count and the Qt list's count are checked separately, so that the two cannot
    // drift apart unnoticed.
    EXPECT_EQ(entries->count(), 0);
}

// "&Help" opens the help window beside the dialog, on the screen, leaving
// the dialog's buttons in sight: to its right where there is room, else
// where the screen has it, else over the part of the dialog without buttons.
TEST_F(ProgramWindowsTest, TheHelpWindowOpensBesideTheDialogLeavingItsButtonsInSight) {
    show([] { form<prop>().Show(); });
    prop& p = form<prop>();
    QWidget* dialog = window(p);
    const QRect area = dialog->screen()->availableGeometry();
    // This must be read before the loop moves the dialog, because the last case puts it back here.
    const QPoint centred = dialog->frameGeometry().topLeft();
    const int dialogWidth = dialog->frameGeometry().width();
    enum Side { Right, Left, Below, Above, Anywhere };
    struct Case {
        const char* what;
        QPoint dialogAt;
        Side side;
    };
    // Worked without window frames, for a 1200 x 1000 screen, a 488 x 249 dialog and a 522 x 428
    // help window: at the left edge 712 pixels stay free on the right. In the middle only 356 are
    // free on each side, too few, but at the top 751 are free below. Centred, about 375 are free
    // above and below, so no side has room.
    const Case cases[] = {
        {"room on the right", area.topLeft(), Right},
        {"room on the left only", {area.right() + 1 - dialogWidth, area.top()}, Left},
        {"room below only", {area.left() + (area.width() - dialogWidth) / 2, area.top()}, Below},
        {"room above only",
         {area.left() + (area.width() - dialogWidth) / 2, area.bottom() + 1 - dialog->frameGeometry().height()},
         Above},
        {"no side with room: where the platform put the dialog", centred, Anywhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialog->move(c.dialogAt);
        QApplication::processEvents();
        QTest::mouseClick(widget(p.Command3), Qt::LeftButton);
        QApplication::processEvents();
        ASSERT_TRUE(isLoaded<hlp>());
        QWidget* help = window(form<hlp>());
        ASSERT_TRUE(help && help->isVisible());
        EXPECT_EQ(help->size(), QSize(522, 428));
        // Outer frames are compared, so title bars and borders count as part of the space each
        // window takes.
        const QRect placed = help->frameGeometry(), there = dialog->frameGeometry();
        EXPECT_TRUE(area.contains(placed)) << placed.x() << "," << placed.y();
        for (Control* button : {static_cast<Control*>(&p.Command1), static_cast<Control*>(&p.Command2),
                                static_cast<Control*>(&p.Command3)}) {
            const QWidget* b = widget(*button);
            // The buttons' positions are mapped to the screen first, because the help window's
            // frame is in screen coordinates.
            EXPECT_FALSE(placed.intersects(QRect(b->mapToGlobal(QPoint(0, 0)), b->size()))) << button->name();
        }
        // QRect's right and bottom are the last pixels inside it, hence the steps of one: a dialog
        // 488 wide at x 0 ends at 487, and the help window must start at 488, with neither gap nor
        // overlap.
        switch (c.side) {
        case Right: EXPECT_EQ(placed.topLeft(), there.topRight() + QPoint(1, 0)); break;
        case Left: EXPECT_EQ(placed.topRight(), there.topLeft() - QPoint(1, 0)); break;
        case Below: EXPECT_EQ(placed.topLeft(), there.bottomLeft() + QPoint(0, 1)); break;
        case Above: EXPECT_EQ(placed.bottomLeft(), there.topLeft() - QPoint(0, 1)); break;
        // With no side free, only the general checks above apply: wholly on the screen and clear
        // of the three buttons.
        case Anywhere: break;
        }
        QTest::mouseClick(widget(form<hlp>().Command1(0)), Qt::LeftButton); // "Cool"
        QApplication::processEvents();
        // The help form must be unloaded before the next case, or its click would meet a window
        // already open and placed.
        ASSERT_FALSE(isLoaded<hlp>());
    }
}

TEST_F(ProgramWindowsTest, TheSaverCoversTheScreenInBlack) {
    show([] { form<nox>().Show(); });
    QWidget* w = window(form<nox>());
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(w->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // The saver takes the screen's full geometry, not the available area that the help window
    // keeps to.
    EXPECT_EQ(w->geometry(), w->screen()->geometry());
    const QImage shot = w->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel(shot.width() - 1, shot.height() - 1)), QColor(0, 0, 0));
    // The banner's blue letters somewhere in its 275 x 78 pixels at 164, 78.
    bool blue = false;
    // The bounds are the banner's rectangle, 78 + 78 = 156 and 164 + 275 = 439. Testing the flag
    // in both loops stops the search at the first hit.
    for (int y = 78; y < 156 && !blue; ++y)
        for (int x = 164; x < 439 && !blue; ++x) blue = QColor(shot.pixel(x, y)).blue() > 150;
    EXPECT_TRUE(blue);
}

// Slides of picture files: each shows the part of it on the screen, pixel
// for pixel; one whose body cannot be decoded shows nothing, and the
// saver runs on to the next.
TEST_F(ProgramWindowsTest, SlidesShowTheirSeenPartAndADamagedOneShowsNothing) {
    QTemporaryDir dir;
    QImage busy(1500, 1100, QImage::Format_RGB32); // larger than the screen
    // Each channel stays between 64 and 255, so no source pixel is black and any drawn part of the
    // slide stands out from the background. For example, x 200 gives red 64 + 200 % 192 = 72.
    for (int y = 0; y < busy.height(); ++y)
        for (int x = 0; x < busy.width(); ++x) busy.setPixel(x, y, qRgb(64 + x % 192, 64 + y % 192, 64 + (x + y) % 192));
    const QString good = dir.filePath("good.jpg"), bad = dir.filePath("bad.jpg");
    ASSERT_TRUE(busy.save(good, "JPEG", 90));
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray damaged = file.readAll();
    // FF C0 opens the JPEG frame header. Counted from there, the height and width are bytes 5 to 8
    // and the first component's table number is byte 12, so the size stays readable while the body
    // cannot be decoded.
    damaged[damaged.indexOf("\xFF\xC0") + 12] = 3; // a quantisation table never defined
    QFile out(bad);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(damaged);
    // Closing flushes the bytes to disk before the saver reads the file.
    out.close();
    // JPEG is lossy, so the slide is compared with the decoded file and not with the pixels of
    // busy.
    const QImage whole = forms::qt::loadPictureFile(good.toStdString()).image; // decoded whole
    ASSERT_EQ(whole.size(), busy.size());

    nox& saver = form<nox>();
    show([&] {
        saver.Show();
        // Only the slide on the screen.
        saver.Image2.setVisible(false);
        saver.Image3.setVisible(false);
        saver.Image4.setVisible(false);
        // The saver takes its slides from the dialog's List1. The damaged file is added first, so
        // the first timer tick below shows it and the second shows the good one.
        form<prop>().List1.AddItem(bad.toStdString());
        form<prop>().List1.AddItem(good.toStdString());
    });
    QWidget* w = window(saver);
    // Waits up to five seconds for the count of pictures being decoded to reach zero, handling
    // events meanwhile; it returns false if time runs out.
    auto drawn = [] {
        return QTest::qWaitFor([] { return forms::qt::picturesBeingDecoded() == 0; }, 5000);
    };
    // Counts the sampled pixels that differ from what want gives for their place in the slide.
    // Every fourth pixel each way is taken, which is 300 x 250 samples on a 1200 x 1000 window.
    auto slidePixels = [&](const std::function<QRgb(QPoint)>& want) {
        const QImage shot = w->grab().toImage();
        const QPoint at = widget(saver.Image1)->pos();
        int wrong = 0, seen = 0;
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4) {
                // Subtracting Image1's position turns a window pixel into a slide pixel, so the
                // check holds wherever the slide stands, even partly off the screen.
                const QPoint in(x - at.x(), y - at.y());
                if (!busy.rect().contains(in)) continue;
                ++seen;
                // The mask drops the alpha byte, which may differ between image formats without
                // changing the colour.
                if ((shot.pixel(x, y) & 0xFFFFFF) != (want(in) & 0xFFFFFF)) ++wrong;
            }
        // Without a minimum of seen samples, a slide lying off the screen would give zero wrong
        // pixels and pass.
        EXPECT_GT(seen, 1000);
        return wrong;
    };

    // Firing the timer by hand brings the next slide at once, without waiting for its interval.
    Runtime::get().dispatch([&] { saver.Timer1.fire(); });
    ASSERT_TRUE(drawn());
    EXPECT_TRUE(saver.Image1.Visible()); // the header was sound: placed by its size
    // The control's width counts 15 units to the pixel, so 1500 pixels give 22500.
    EXPECT_EQ(saver.Image1.Width(), 1500 * 15.0f);
    EXPECT_EQ(slidePixels([](QPoint) { return qRgb(0, 0, 0); }), 0);

    Runtime::get().dispatch([&] { saver.Timer1.fire(); });
    ASSERT_TRUE(drawn());
    EXPECT_EQ(slidePixels([&](QPoint in) { return whole.pixel(in); }), 0);
}

int main(int argc, char** argv) {
    // One screen of 1200 x 1000 pixels: room beside the dialog on one side
    // or another, depending on where it stands, and on none when centred.
    const std::filesystem::path config =
        std::filesystem::temp_directory_path() / ("pictale-screen-" + std::to_string(::getpid()) + ".json");
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before Qt reads it.
    std::ofstream(config) << R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1200, "height": 1000,)"
                             R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
    // Qt chooses its platform while QApplication is being constructed, so the variable must be set
    // before that.
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config.string()).c_str());
    QApplication app(argc, argv);
    // The configuration has been read by now, so the file can go before the tests run.
    std::filesystem::remove(config);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
