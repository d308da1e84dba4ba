// The saver window: black, borderless, covering the screen. The intro runs
// on Timer2, the slideshow on Timer1; any key, click or movement ends it.
#pragma once

#include "forms/Form.h"
#include "forms/Image.h"
#include "forms/Timer.h"
#include "forms/Variant.h"

class nox : public forms::Form {
public:
    nox();

    forms::Timer Timer2;
    forms::Timer Timer1;
    forms::Image Image4; // the title picture
    forms::Image Image2; // the presents picture
    forms::Image Image3; // the banner picture
    forms::Image Image1; // the slide picture

    // The slideshow's place in the picture list.
    forms::Variant SlideIndex;
    // Where the next intro tick puts the title picture's right edge, in twips.
    int16_t IntroX = 0;
    // The recorded mouse position: X exactly, Y as a whole number of twips.
    forms::Variant LastX;
    int16_t LastY = 0;

protected:
    void Form_Paint() override;
    void Form_KeyDown(int16_t keyCode, int16_t shift) override;
    void Form_MouseDown(int16_t button, int16_t shift, float x, float y) override;
    void Form_MouseMove(int16_t button, int16_t shift, float x, float y) override;

private:
    void Image1_MouseDown(int16_t button, int16_t shift, float x, float y);
    void Image1_MouseMove(int16_t button, int16_t shift, float x, float y);
    void Timer1_Timer();
    void Timer2_Timer();
    void testMovement(float x, float y);
};
