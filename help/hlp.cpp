/*
 * Builds the help window around its picture and sends both buttons into one handler, where the
 * index bound in the constructor decides between a message and closing.
 */
#include "help/hlp.h"

#include "forms/Interaction.h"
#include "forms/Picture.h"

using namespace forms;

hlp::hlp() : Form("hlp"), Command1_1(*this, "Command1", nullptr, 1), Command1_0(*this, "Command1", nullptr, 0) {
    setCaption("Driftglow Help");
    design_.backColor = 0xFFFFFF;
    design_.picture = LoadResPicture("help.bmp").native();
    design_.borderStyle = BorderStyle::SizableToolWindow;
    design_.iconResource = "help.ico";
    design_.maxButton = false;
    design_.minButton = false;
    design_.showInTaskbar = false;
    design_.clientWidth = 522; // 7830 x 6420 twips
    design_.clientHeight = 428;
    // Opened from the settings dialog, beside it, so that the dialog stays usable.
    openBeside_ = "prop";

    const FontSpec font{"MS Sans Serif", 13.5, true};
    Command1_1.setCaption("Help");
    // Places are in twips, 15 to a pixel, unlike the client size above: 4140 + 1485 ends at 5625,
    // left of the other button at 6210.
    Command1_1.place(4140, 5700, 1485, 465);
    Command1_1.setTabIndex(1);
    Command1_1.setFont(font);
    Command1_1.onClick = [this] { Command1_Click(1); };
    Command1_0.setCaption("Cool");
    Command1_0.place(6210, 5700, 1485, 465);
    Command1_0.setTabIndex(0);
    Command1_0.setFont(font);
    Command1_0.onClick = [this] { Command1_Click(0); };
}

void hlp::Command1_Click(int16_t Index) {
    if (Index == 1) {
        MsgBox("No further Help please..", MsgBoxStyle::OkOnly);
        return;
    }
    // Reached for every index but 1, and kept last so that no member is used once the form is
    // unloaded.
    Unload(*this);
}
