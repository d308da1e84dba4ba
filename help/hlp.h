// The help window: the help picture on white, and the buttons "Help" and
// "Cool", a control array sharing one Click handler.
#pragma once

#include "forms/CommandButton.h"
#include "forms/Form.h"

class hlp : public forms::Form {
public:
    hlp();

    forms::CommandButton Command1_1; // "Help", Index 1
    forms::CommandButton Command1_0; // "Cool", Index 0
    forms::CommandButton& Command1(int16_t index) { return index == 1 ? Command1_1 : Command1_0; }

private:
    void Command1_Click(int16_t Index);
};
