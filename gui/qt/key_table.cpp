#include "gui/qt/key_table.h"

namespace {

constexpr int kShiftStateMask = KB_MOD_SHIFT | KB_MOD_CTRL | KB_MOD_ALT | KB_MOD_CTRL_ALT;

// PC keys of the letters a to z, by their place on a US keyboard.
constexpr int kLetterKeys[26] = {27, 43, 41, 29, 16, 30, 31, 32, 21, 33, 34, 35, 45,
                                 44, 22, 23, 14, 17, 28, 18, 20, 42, 15, 40, 19, 39};
// PC keys of the digits 0 to 9, and of the keypad digits 0 to 9.
constexpr int kDigitKeys[10] = {11, 2, 3, 4, 5, 6, 7, 8, 9, 10};
constexpr int kKeypadDigitKeys[10] = {116, 112, 113, 114, 109, 110, 111, 105, 106, 107};

}  // namespace

// Every key that is not a letter, a digit or a function key. A keypad column equal to the first
// means the key has no keypad variant.
const PcKeyRow pcKeyRows[] = {
    // Shifted symbols, on the key that carries them on a US keyboard.
    {Qt::Key_Exclam, 2, 2},
    {Qt::Key_At, 3, 3},
    {Qt::Key_NumberSign, 4, 4},
    {Qt::Key_Dollar, 5, 5},
    {Qt::Key_Percent, 6, 6},
    {Qt::Key_AsciiCircum, 7, 7},
    {Qt::Key_Ampersand, 8, 8},
    {Qt::Key_ParenLeft, 10, 10},
    {Qt::Key_ParenRight, 11, 11},
    {Qt::Key_Underscore, 12, 12},
    {Qt::Key_QuoteDbl, 37, 37},
    {Qt::Key_Question, 51, 51},
    {Qt::Key_AsciiTilde, 1, 1},
    // Punctuation and operators.
    {Qt::Key_Space, 52, 52},
    {Qt::Key_Apostrophe, 37, 37},
    {Qt::Key_Asterisk, 9, 103},
    {Qt::Key_Plus, 13, 108},
    {Qt::Key_Comma, 46, 117},
    {Qt::Key_Minus, 12, 104},
    {Qt::Key_Period, 47, 117},
    {Qt::Key_Slash, 51, 102},
    {Qt::Key_Semicolon, 36, 36},
    {Qt::Key_Equal, 13, 121},
    {Qt::Key_BracketLeft, 24, 24},
    {Qt::Key_Backslash, 26, 26},
    {Qt::Key_BracketRight, 25, 25},
    {Qt::Key_QuoteLeft, 1, 1},
    // Editing, cursor and control keys.
    {Qt::Key_Escape, 53, 53},
    {Qt::Key_Tab, 82, 82},
    {Qt::Key_Backtab, 82, 82},
    {Qt::Key_Backspace, 81, 81},
    {Qt::Key_Return, 84, 84},
    {Qt::Key_Enter, 115, 115},
    {Qt::Key_Insert, 91, 116},
    {Qt::Key_Delete, 94, 117},
    {Qt::Key_Home, 92, 105},
    {Qt::Key_End, 95, 112},
    {Qt::Key_PageUp, 93, 107},
    {Qt::Key_PageDown, 96, 114},
    {Qt::Key_Left, 98, 98},
    {Qt::Key_Up, 97, 97},
    {Qt::Key_Right, 100, 100},
    {Qt::Key_Down, 99, 99},
    {Qt::Key_Pause, 80, 80},
    {Qt::Key_Print, 78, 78},
    {Qt::Key_SysReq, 78, 78},
    {Qt::Key_Shift, 85, 85},
    {Qt::Key_Control, 87, 87},
    {Qt::Key_Meta, 138, 138},
    {Qt::Key_Alt, 89, 89},
    {Qt::Key_Menu, 89, 89},
    {Qt::Key_CapsLock, 83, 83},
    {Qt::Key_NumLock, 101, 101},
    {Qt::Key_ScrollLock, 79, 79},
    {Qt::Key_Help, 91, 91},
    // Keypad 5 while Num Lock is off.
    {Qt::Key_Clear, PC_KEY_NUMPAD5, PC_KEY_NUMPAD5},
};
const int pcKeyRowCount = static_cast<int>(sizeof pcKeyRows / sizeof pcKeyRows[0]);

PcKeys toPcKey(KeyboardMap*, int key, bool& keypad) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return kLetterKeys[key - Qt::Key_A];
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return keypad ? kKeypadDigitKeys[key - Qt::Key_0] : kDigitKeys[key - Qt::Key_0];
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24)
        return PC_KEY_F1 + (key - Qt::Key_F1);
    if (key >= Qt::Key_F25 && key <= Qt::Key_F35)
        return 122 + (key - Qt::Key_F25);
    if (key == Qt::Key_Clear)
        keypad = true;
    for (int i = 0; i < pcKeyRowCount; ++i)
        if (pcKeyRows[i].toolkitKey == key)
            return keypad ? pcKeyRows[i].keypadPcKey : pcKeyRows[i].pcKey;
    return 0;
}

int shiftStateOf(Qt::KeyboardModifiers modifiers) {
    int state = 0;
    if (modifiers & Qt::ShiftModifier)
        state |= KB_MOD_SHIFT;
    if (modifiers & Qt::ControlModifier)
        state |= KB_MOD_CTRL;
    if (modifiers & Qt::AltModifier)
        state |= KB_MOD_ALT;
    return state;
}

bool setKeyboardModifiers(KeyboardMap* kbd, Qt::KeyboardModifiers modifiers) {
    if (kbd)
        kb_set_modifier_state(kbd, (kbd->modifiers & ~kShiftStateMask) | shiftStateOf(modifiers));
    return (modifiers & Qt::KeypadModifier) != 0;
}
