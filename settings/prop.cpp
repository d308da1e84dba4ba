#include "settings/prop.h"

#include "forms/App.h"
#include "forms/Interaction.h"
#include "forms/Numbers.h"
#include "forms/Picture.h"
#include "forms/Strings.h"
#include "forms/TextFile.h"
#include "forms/Variant.h"
#include "help/hlp.h"

using namespace forms;

const char* const prop::Credit =
    "Driftglow was designed by the pictale developers for Pelmora. "
    "Download the newest copy from the pictale project's release page.";

// Members are constructed in the order the header declares them, so Frame1 must stay declared
// ahead of the controls that receive its address as their container.
prop::prop()
    : Form("prop"), Timer1(*this, "Timer1"), Frame1(*this, "Frame1"), Command3(*this, "Command3", &Frame1),
      Check1(*this, "Check1", &Frame1), Text1(*this, "Text1", &Frame1), Command2(*this, "Command2", &Frame1),
      Command1(*this, "Command1", &Frame1), picture1(*this, "picture1", &Frame1), Label1(*this, "Label1", &Frame1),
      List1(*this, "List1"), File1(*this, "File1"), Drive1(*this, "Drive1"), Dir1(*this, "Dir1") {
    design_.borderStyle = BorderStyle::FixedToolWindow;
    design_.maxButton = false;
    design_.minButton = false;
    design_.showInTaskbar = false;
    design_.clientWidth = 488; // 7320 x 3735 twips
    design_.clientHeight = 249;
    design_.iconResource = "settings.ico";

    Timer1.setEnabled(false);
    Timer1.setInterval(100);
    Timer1.onTimer = [this] { Timer1_Timer(); };

    Frame1.place(3900, 1020, 3285, 2535);
    Frame1.setTabIndex(4);
    Frame1.setCaption("Properties");
    // Places inside the frame count from the frame's corner: 2010 here, with Frame1 at 3900, puts
    // the button 5910 twips from the window's left edge.
    Command3.place(2010, 930, 1125, 345);
    Command3.setTabIndex(10);
    Command3.setCaption("&Help");
    Command3.onClick = [this] { Command3_Click(); };
    Check1.place(330, 2190, 1275, 285);
    Check1.setTabIndex(9);
    Check1.setCaption("Preview");
    // Preview() tests for exactly 1, so previews are on until the user clears the box.
    Check1.setValue(1);
    Text1.place(840, 210, 915, 285);
    Text1.setTabIndex(7);
    Text1.setText("700");
    Command2.place(2010, 1830, 1155, 345);
    Command2.setTabIndex(6);
    Command2.setCaption("&Cancel");
    Command2.onClick = [this] { Command2_Click(); };
    Command1.place(2010, 1380, 1155, 345);
    Command1.setTabIndex(5);
    Command1.setCaption("&Accept");
    Command1.onClick = [this] { Command1_Click(); };
    picture1.place(150, 630, 1665, 1515);
    picture1.setStretch(true);
    Label1.place(120, 270, 525, 195);
    Label1.setTabIndex(8);
    Label1.setCaption("Interval");
    Label1.setAutoSize(true);
    Label1.setBackStyle(0);
    List1.place(150, 60, 7035, 840);
    List1.setTabIndex(3);
    List1.onDblClick = [this] { List1_DblClick(); };
    File1.place(1830, 960, 1905, 2625);
    File1.setTabIndex(2);
    File1.setPattern("*.bmp;*.dib;*.gif;*.jpg;*.wmf;*.emp;*.ico;*.cur");
    File1.onClick = [this] { File1_Click(); };
    File1.onDblClick = [this] { File1_DblClick(); };
    Drive1.place(150, 3300, 1605, 315);
    Drive1.setTabIndex(1);
    Drive1.onChange = [this] { Drive1_Change(); };
    Dir1.place(150, 930, 1605, 2340);
    Dir1.setTabIndex(0);
    Dir1.onChange = [this] { Dir1_Change(); };
}

std::string prop::SettingsPath() { return App::Path() + App::Separator() + "kiv.ini"; }

// ---- the settings file ----

void prop::Form_Load() {
    Timer1.setEnabled(true);

    // From here on a step that fails is abandoned and the next one runs.
    std::string line;
    int16_t count = 0;
    ResumeNext([&] { Open(SettingsPath(), FileMode::Input, 1); });
    ResumeNext([&] { LineInput(1, line); });
    ResumeNext([&] { Text1.setText(line); });
    ResumeNext([&] { LineInput(1, line); });
    ResumeNext([&] { count = CInt(Val(line)); });
    // A read past the end of the file leaves the line as it was, and each
    // such pass appends the same entry again: the entries then share one
    // text, trimmed once, so a short file that asks for 32,767 copies of a
    // long line costs neither a copy nor a trim for each.
    SharedText trimmed;
    bool lineChanged = true;
    Variant entry = Variant::integer(0);
    while (entry.toDouble() < count) {
        // A read past the end fails, and the line keeps its text.
        ResumeNext([&] {
            if (ReadLine(1, line)) lineChanged = true;
        });
        ResumeNext([&] {
            if (lineChanged) trimmed = SharedText(Trim(line));
            lineChanged = false;
            List1.AddItem(trimmed);
        });
        ResumeNext([&] { entry = entry.plus(1); });
    }
    ResumeNext([&] { Close(1); });
    ResumeNext([&] { CreditText = Credit; });
    ResumeNext([&] { CreditLen = CInt(Len(CreditText)); });
    ResumeNext([&] { CreditPos = 1; });
}

void prop::Command1_Click() {
    // Built before the try block so that the failure message can name the file.
    const std::string path = SettingsPath();
    try {
        Open(path, FileMode::Output, 1);
        Print(1, Text1.Text());
        // The count goes ahead of the entries because Form_Load needs it to know how many lines to
        // read. A list of two pictures gives four lines in all.
        Print(1, List1.ListCount());
        for (int16_t i = 0; i < List1.ListCount(); i = Add16(i, 1)) Print(1, List1.List(i));
        Close(1);
    } catch (const RuntimeError& e) {
        // The old settings file is still there as it was; the dialog stays
        // open with every edit, so the user can try again.
        Abandon(1);
        MsgBox("The settings could not be saved to " + path + ".\n\n" + e.description(), MsgBoxStyle::Exclamation);
        return;
    }
    // Reached only after Close has succeeded, so a failed save never closes the dialog.
    Unload(*this);
}

// ---- the dialog ----

void prop::Command2_Click() { Unload(*this); }

void prop::Command3_Click() { form<hlp>().Show(); }

void prop::List1_DblClick() {
    // A double-click with no entry selected (an empty list) removes nothing.
    if (List1.ListIndex() < 0) return;
    List1.RemoveItem(List1.ListIndex());
}

// ---- the picture browser ----

void prop::Drive1_Change() {
    try {
        Dir1.setPath(Drive1.Drive());
    } catch (const RuntimeError& e) {
        MsgBox("The drive " + Drive1.Drive() + " cannot be read.\n\n" + e.description(), MsgBoxStyle::Exclamation);
    }
    // The drive shown is the one the folder list is on: the folder list may
    // not have moved, or may have gone back to the last folder it could read.
    const std::string drive = Drive1.driveOf(Dir1.Path());
    if (!drive.empty() && drive != Drive1.Drive()) Drive1.setDrive(drive);
}

void prop::Dir1_Change() {
    try {
        File1.setPath(Dir1.Path());
    } catch (const RuntimeError& e) {
        // The folder could be read for the folder list but no longer for
        // the file list: both go back to the folder the file list shows.
        const std::string unreadable = Dir1.Path();
        MsgBox("The folder " + unreadable + " cannot be read.\n\n" + e.description(), MsgBoxStyle::Exclamation);
        if (File1.Path() == unreadable) return;
        try {
            Dir1.setPath(File1.Path());
        } catch (const RuntimeError& gone) {
            MsgBox("The folder " + File1.Path() + " cannot be read.\n\n" + gone.description(),
                   MsgBoxStyle::Exclamation);
        }
    }
}

// Takes the folder from File1 rather than Dir1, so the name is joined to the folder the file list
// itself reports.
std::string prop::FullPath() const {
    const std::string folder = File1.Path();
    // A drive's root already ends in the separator and must not get a second one: "C:\" gives
    // "C:\a.bmp", while "C:\pics" needs one added to give "C:\pics\a.bmp".
    if (Like(Right(folder, 1), App::Separator())) return folder + File1.FileName();
    return folder + App::Separator() + File1.FileName();
}

void prop::File1_Click() { Preview(FullPath()); }

void prop::File1_DblClick() {
    const std::string path = FullPath();
    if (path.find_first_of("\r\n") != std::string::npos) {
        // The settings file holds one path a line: this one would come back
        // as two entries.
        MsgBox("The name of " + path +
                   " holds a line break, so it cannot be stored in the settings file. Rename the picture to add it "
                   "to the list.",
               MsgBoxStyle::Exclamation);
    } else {
        try {
            List1.AddItem(path);
        } catch (const RuntimeError& e) {
            MsgBox("The picture list is full.\n\n" + e.description(), MsgBoxStyle::Exclamation);
        }
    }
    Preview(path);
}

void prop::Preview(const std::string& path) {
    // With the box cleared, the file is not loaded and the picture shown last stays.
    if (Check1.Value() != 1) return;
    try {
        picture1.setPicture(LoadPicture(path));
    } catch (const RuntimeError&) {
        // A file that is no readable picture clears the preview.
        picture1.setPicture(Picture());
    }
}

// ---- the caption marquee ----

void prop::Timer1_Timer() {
    // Restarting and typing share one tick, so the caption is not left empty between rounds. With
    // a three-letter text "abc", the ticks give "a", "ab", "abc", and the fourth, at position 4,
    // clears the caption and gives "a" again.
    if (CreditPos > CreditLen) {
        CreditPos = 1;
        setCaption("");
    }
    setCaption(Caption() + Mid(CreditText, CreditPos, 1));
    CreditPos = Add16(CreditPos, 1);
}
