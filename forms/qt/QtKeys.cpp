/*
 * Turns Qt's keys, modifiers and mouse buttons into the numbers that the form's key and mouse
 * events carry. The functions keep no state: each result depends on the arguments and the constant
 * tables alone. A key passes through a chain of tests in which the first match wins: keypad, plain
 * ranges, the two tables, then the physical key. A key press is reported as a key code plus a
 * shift mask, a mouse event as a button code or mask plus the same shift mask.
 */
#include "forms/qt/QtKeys.h"

namespace forms::qt {

namespace {

// Codes of the keys that have no letter or digit of their own.
constexpr int VkBack = 0x08, VkTab = 0x09, VkClear = 0x0C, VkReturn = 0x0D, VkShift = 0x10, VkControl = 0x11,
              VkMenu = 0x12, VkPause = 0x13, VkCapital = 0x14, VkEscape = 0x1B, VkSpace = 0x20, VkPrior = 0x21,
              VkNext = 0x22, VkEnd = 0x23, VkHome = 0x24, VkLeft = 0x25, VkUp = 0x26, VkRight = 0x27,
              VkDown = 0x28, VkSelect = 0x29, VkPrint = 0x2A, VkExecute = 0x2B, VkSnapshot = 0x2C,
              VkInsert = 0x2D, VkDelete = 0x2E, VkHelp = 0x2F, VkLWin = 0x5B, VkRWin = 0x5C, VkApps = 0x5D,
              VkSleep = 0x5F, VkNumpad0 = 0x60, VkMultiply = 0x6A, VkAdd = 0x6B, VkSeparator = 0x6C,
              VkSubtract = 0x6D, VkDecimal = 0x6E, VkDivide = 0x6F, VkF1 = 0x70, VkNumLock = 0x90,
              VkScroll = 0x91, VkOem1 = 0xBA, VkOemPlus = 0xBB, VkOemComma = 0xBC, VkOemMinus = 0xBD,
              VkOemPeriod = 0xBE, VkOem2 = 0xBF, VkOem3 = 0xC0, VkOem4 = 0xDB, VkOem5 = 0xDC, VkOem6 = 0xDD,
              VkOem7 = 0xDE, VkOem8 = 0xDF, VkOem102 = 0xE2;

// One step of the lookup, from a Qt key to the code reported for it. Several Qt keys may share one
// code (Return and Enter both give 0x0D), so the mapping cannot be run backwards.
struct KeyPair {
    int qt;
    int vk;
};

// No Qt key occurs twice here or again in kSymbols, so the order of the entries does not matter. A
// new entry should keep to that, since the first match ends the search.
constexpr KeyPair kSpecial[] = {
    {Qt::Key_Backspace, VkBack},
    {Qt::Key_Tab, VkTab},
    {Qt::Key_Backtab, VkTab},
    {Qt::Key_Clear, VkClear},
    {Qt::Key_Return, VkReturn},
    {Qt::Key_Enter, VkReturn},
    {Qt::Key_Shift, VkShift},
    {Qt::Key_Control, VkControl},
    {Qt::Key_Alt, VkMenu},
    {Qt::Key_AltGr, VkMenu},
    {Qt::Key_Pause, VkPause},
    {Qt::Key_CapsLock, VkCapital},
    {Qt::Key_Escape, VkEscape},
    {Qt::Key_Space, VkSpace},
    {Qt::Key_PageUp, VkPrior},
    {Qt::Key_PageDown, VkNext},
    {Qt::Key_End, VkEnd},
    {Qt::Key_Home, VkHome},
    {Qt::Key_Left, VkLeft},
    {Qt::Key_Up, VkUp},
    {Qt::Key_Right, VkRight},
    {Qt::Key_Down, VkDown},
    {Qt::Key_Select, VkSelect},
    {Qt::Key_Printer, VkPrint},
    {Qt::Key_Execute, VkExecute},
    {Qt::Key_Print, VkSnapshot},
    {Qt::Key_SysReq, VkSnapshot},
    {Qt::Key_Insert, VkInsert},
    {Qt::Key_Delete, VkDelete},
    {Qt::Key_Help, VkHelp},
    {Qt::Key_Meta, VkLWin},
    {Qt::Key_Super_L, VkLWin},
    {Qt::Key_Super_R, VkRWin},
    {Qt::Key_Menu, VkApps},
    {Qt::Key_Sleep, VkSleep},
    {Qt::Key_NumLock, VkNumLock},
    {Qt::Key_ScrollLock, VkScroll},
    {Qt::Key_Back, 0xA6},
    {Qt::Key_Forward, 0xA7},
    {Qt::Key_Refresh, 0xA8},
    {Qt::Key_Stop, 0xA9},
    {Qt::Key_Search, 0xAA},
    {Qt::Key_Favorites, 0xAB},
    {Qt::Key_HomePage, 0xAC},
    {Qt::Key_VolumeMute, 0xAD},
    {Qt::Key_VolumeDown, 0xAE},
    {Qt::Key_VolumeUp, 0xAF},
    {Qt::Key_MediaNext, 0xB0},
    {Qt::Key_MediaPrevious, 0xB1},
    {Qt::Key_MediaStop, 0xB2},
    {Qt::Key_MediaPlay, 0xB3},
    {Qt::Key_MediaTogglePlayPause, 0xB3},
    {Qt::Key_LaunchMail, 0xB4},
    {Qt::Key_LaunchMedia, 0xB5},
    {Qt::Key_Launch0, 0xB6},
    {Qt::Key_Launch1, 0xB7},
};

// Punctuation, shifted or not, at its place on the US keyboard.
constexpr KeyPair kSymbols[] = {
    {';', VkOem1},      {':', VkOem1},      {'=', VkOemPlus},   {'+', VkOemPlus},  {',', VkOemComma},
    {'<', VkOemComma},  {'-', VkOemMinus},  {'_', VkOemMinus},  {'.', VkOemPeriod}, {'>', VkOemPeriod},
    {'/', VkOem2},      {'?', VkOem2},      {'`', VkOem3},      {'~', VkOem3},     {'[', VkOem4},
    {'{', VkOem4},      {'\\', VkOem5},     {'|', VkOem5},      {']', VkOem6},     {'}', VkOem6},
    {'\'', VkOem7},     {'"', VkOem7},      {'!', '1'},         {'@', '2'},        {'#', '3'},
    {'$', '4'},         {'%', '5'},         {'^', '6'},         {'&', '7'},        {'*', '8'},
    {'(', '9'},         {')', '0'},         {Qt::Key_sterling, '3'}, {Qt::Key_section, VkOem3},
    {Qt::Key_degree, VkOem2}, {Qt::Key_acute, VkOem6}, {Qt::Key_diaeresis, VkOem6},
};

// The alphanumeric block by the X server's key codes (evdev + 8), for keys
// whose symbols belong to another script.
int fromX11Keycode(quint32 code) {
    // Letters and digits have their ASCII value as virtual-key code, so a character of the row is
    // the result itself: code 38 gives kRow3[0], 'A', 0x41. The range tests below must match the
    // row lengths, or the index would reach the terminating null or run past it.
    static constexpr char kRow1[] = "1234567890";  // 10..19
    static constexpr char kRow2[] = "QWERTYUIOP";  // 24..33
    static constexpr char kRow3[] = "ASDFGHJKL";   // 38..46
    static constexpr char kRow4[] = "ZXCVBNM";     // 52..58
    if (code >= 10 && code <= 19) return kRow1[code - 10];
    if (code >= 24 && code <= 33) return kRow2[code - 24];
    if (code >= 38 && code <= 46) return kRow3[code - 38];
    if (code >= 52 && code <= 58) return kRow4[code - 52];
    // The punctuation keys around those rows, with the same US places as in kSymbols.
    switch (code) {
    case 20: return VkOemMinus;
    case 21: return VkOemPlus;
    case 34: return VkOem4;
    case 35: return VkOem6;
    case 47: return VkOem1;
    case 48: return VkOem7;
    case 49: return VkOem3;
    case 51: return VkOem5;
    case 59: return VkOemComma;
    case 60: return VkOemPeriod;
    case 61: return VkOem2;
    // The only way to VkOem102, as neither table yields it.
    case 94: return VkOem102;
    // 0 means "not known here" and sends the caller on to its last resort.
    default: return 0;
    }
}

} // namespace

int virtualKeyCode(int key, Qt::KeyboardModifiers modifiers, quint32 x11Keycode) {
    // Must come before the plain digits below: 5 on the keypad gives 0x60 + 5 = 0x65, while 5 in
    // the top row gives 0x35.
    if (modifiers & Qt::KeypadModifier) {
        if (key >= Qt::Key_0 && key <= Qt::Key_9) return VkNumpad0 + (key - Qt::Key_0);
        switch (key) {
        case Qt::Key_Asterisk: return VkMultiply;
        case Qt::Key_Plus: return VkAdd;
        case Qt::Key_Minus: return VkSubtract;
        case Qt::Key_Period: return VkDecimal;
        case Qt::Key_Comma: return VkSeparator;
        case Qt::Key_Slash: return VkDivide;
        default: break; // the navigation keys of the keypad are the ordinary ones
        }
    }
    // Qt's codes for these keys equal the virtual-key codes, and a letter has the same code with
    // or without Shift.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) return key;
    // Both sides number the function keys without gaps, so F5 gives 0x70 + 4 = 0x74.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return VkF1 + (key - Qt::Key_F1);
    for (const auto& p : kSpecial)
        if (p.qt == key) return p.vk;
    // Shift+1 on a US layout arrives as '!' and is reported as '1'; the Shift itself shows only in
    // the shift mask.
    for (const auto& p : kSymbols)
        if (p.qt == key) return p.vk;
    // Asked last, so that a known symbol wins over the key's place: A on a French keyboard stays
    // 'A' though it sits at code 24, while a Cyrillic letter there becomes 'Q'.
    if (const int vk = fromX11Keycode(x11Keycode)) return vk;
    // A key of its own on this layout (a letter with a mark, say): the code
    // Windows gives such keys.
    return VkOem8;
}

// The mouse handlers pass no key, so for them the modifiers alone decide. Pressing Shift while
// Ctrl is held gives 1 | 2 = 3, whether or not the modifiers already include Shift.
int shiftMask(Qt::KeyboardModifiers modifiers, int key) {
    int mask = 0;
    if (modifiers & Qt::ShiftModifier || key == Qt::Key_Shift) mask |= 1;
    if (modifiers & Qt::ControlModifier || key == Qt::Key_Control) mask |= 2;
    if (modifiers & Qt::AltModifier || key == Qt::Key_Alt) mask |= 4;
    return mask;
}

// Each code is a single bit, so codes can be combined in a mask. The form's mouse press handler
// drops a press whose code is 0.
int buttonCode(Qt::MouseButton button) {
    switch (button) {
    case Qt::NoButton: return 0;
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    case Qt::BackButton: return 8;     // the first X button (Windows' XBUTTON1)
    case Qt::ForwardButton: return 16; // the second (XBUTTON2)
    default: return 32;                // any further button, which Windows does not know
    }
}

int buttonMask(Qt::MouseButtons buttons) {
    // Qt's first five buttons have the bits of their codes.
    const int held = int(buttons.toInt());
    // All buttons beyond the fifth fold into the one bit 32, as in buttonCode: left (1) held with
    // Qt's bit 0x40 gives 1 | 32 = 33.
    return (held & 0x1F) | ((held & ~0x1F) ? 32 : 0);
}

} // namespace forms::qt
