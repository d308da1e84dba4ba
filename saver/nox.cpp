#include "saver/nox.h"

#include "forms/Numbers.h"
#include "forms/Random.h"
#include "forms/RuntimeError.h"
#include "saver/SlideInterval.h"
#include "settings/prop.h"
#include "startup/orvell.h"

#include <algorithm>

using namespace forms;

namespace {
// The area pictures are placed in, from the window's top-left corner.
constexpr float kPlacementWidth = 9000.0f;
constexpr float kPlacementHeight = 7000.0f;
// The intro ends once the title's right edge has stood here.
constexpr int16_t kIntroEnd = 13000;
} // namespace

nox::nox()
    : Form("nox"), Timer2(*this, "Timer2"), Timer1(*this, "Timer1"), Image4(*this, "Image4"),
      Image2(*this, "Image2"), Image3(*this, "Image3"), Image1(*this, "Image1") {
    setCaption("Form1");
    design_.backColor = 0x000000;
    design_.windowState = WindowState::Maximized;
    design_.borderStyle = BorderStyle::None;
    design_.iconResource = "app.ico";
    design_.showInTaskbar = false;
    design_.maxButton = false;
    design_.minButton = false;
    design_.clientWidth = 640;
    design_.clientHeight = 480;

    Timer2.setInterval(1);
    Timer2.onTimer = [this] { Timer2_Timer(); };
    Timer1.setEnabled(false);
    Timer1.onTimer = [this] { Timer1_Timer(); };

    Image4.setPicture(LoadResPicture("title.bmp"));
    Image4.place(-3390, 5310, 3465, 810);
    Image2.setPicture(LoadResPicture("presents.bmp"));
    Image2.place(2640, 3450, 4050, 825);
    Image3.setPicture(LoadResPicture("banner.bmp"));
    Image3.place(2460, 1170, 4125, 1170);
    Image1.place(780, 690, 1395, 1335);
    Image1.onMouseDown = [this](int16_t b, int16_t s, float x, float y) { Image1_MouseDown(b, s, x, y); };
    Image1.onMouseMove = [this](int16_t b, int16_t s, float x, float y) { Image1_MouseMove(b, s, x, y); };
}

// ---- exit on input ----

void nox::Form_KeyDown(int16_t, int16_t) { orvell::EndSaver(); }
void nox::Form_MouseDown(int16_t, int16_t, float, float) { orvell::EndSaver(); }
void nox::Image1_MouseDown(int16_t, int16_t, float, float) { orvell::EndSaver(); }
void nox::Form_MouseMove(int16_t, int16_t, float x, float y) { testMovement(x, y); }
void nox::Image1_MouseMove(int16_t, int16_t, float x, float y) { testMovement(x, y); }

void nox::testMovement(float x, float y) {
    // A record of 0, 0 counts as none: the first movement only records.
    if (!(LastY == 0 && LastX.equals(0))) {
        if (y != float(LastY) || double(x) != LastX.toDouble()) orvell::EndSaver();
    }
    LastX = Variant::single(x);
    // Y is kept as a whole number of twips; one beyond the 16-bit range
    // (a screen more than 2,184 pixels high) is held at its end.
    LastY = static_cast<int16_t>(std::clamp(RoundHalfEven(y), -32768.0, 32767.0));
}

// ---- slideshow ----

void nox::Form_Paint() { Timer1.setInterval(SlideInterval(form<prop>().Text1.Text())); }

void nox::Timer1_Timer() {
    ListBox& list = form<prop>().List1;

    // Wrap.
    if (SlideIndex.equals(list.ListCount())) SlideIndex = Variant::integer(0);
    // Hide.
    Image1.setVisible(false);
    // Look up. Only an empty list lets the index grow past 16 bits; there
    // is no entry at any such place, so the path is empty as past the end.
    const std::string path = SlideIndex.fitsInteger() ? list.List(SlideIndex.toInteger()) : std::string();
    // Load. A picture that does not load leaves this slide out: nothing
    // shows until the next tick.
    bool loaded = true;
    try {
        Image1.setPicture(LoadPicture(path));
    } catch (const RuntimeError&) {
        loaded = false;
    }
    if (loaded) {
        // Reseed, then place across and down.
        Randomize();
        const float w = Image1.Width();
        const float r1 = Rnd();
        Image1.setLeft(static_cast<float>(double(r1) * (double(kPlacementWidth) - double(w))));
        const float h = Image1.Height();
        const float r2 = Rnd();
        Image1.setTop(static_cast<float>(double(r2) * (double(kPlacementHeight) - double(h))));
        // Show.
        Image1.setVisible(true);
    }
    // Advance.
    SlideIndex = SlideIndex.plus(1);
}

// ---- intro ----

void nox::Timer2_Timer() {
    const float w = Image4.Width();
    Image4.setLeft(float(IntroX) - w);
    IntroX = Add16(IntroX, 20);
    if (IntroX <= kIntroEnd) return;

    Image3.setVisible(false);
    Image2.setVisible(false);
    Image4.setVisible(false);
    Timer1.setEnabled(true);
    Timer1.setInterval(SlideInterval(form<prop>().Text1.Text()));
    Timer2.setEnabled(false);
}
