// The settings dialog. Its Text1 (the slide interval as typed) and List1
// (the picture list) are also the settings store, in both modes.
#pragma once

#include "forms/CheckBox.h"
#include "forms/CommandButton.h"
#include "forms/DirListBox.h"
#include "forms/DriveListBox.h"
#include "forms/FileListBox.h"
#include "forms/Form.h"
#include "forms/Frame.h"
#include "forms/Image.h"
#include "forms/Label.h"
#include "forms/ListBox.h"
#include "forms/TextBox.h"
#include "forms/Timer.h"

#include <string>

class prop : public forms::Form {
public:
    prop();

    forms::Timer Timer1;
    forms::Frame Frame1;
    forms::CommandButton Command3;
    forms::CheckBox Check1;
    forms::TextBox Text1;
    forms::CommandButton Command2;
    forms::CommandButton Command1;
    forms::Image picture1;
    forms::Label Label1;
    forms::ListBox List1;
    forms::FileListBox File1;
    forms::DriveListBox Drive1;
    forms::DirListBox Dir1;

    // The caption marquee.
    std::string CreditText;
    int16_t CreditLen = 0;
    int16_t CreditPos = 0;

    // Where the settings live: kiv.ini in the program's folder.
    static std::string SettingsPath();
    // The credit text the caption types out.
    static const char* const Credit;

protected:
    void Form_Load() override;

private:
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void List1_DblClick();
    void Drive1_Change();
    void Dir1_Change();
    void File1_Click();
    void File1_DblClick();
    void Timer1_Timer();

    std::string FullPath() const;
    void Preview(const std::string& path);
};
