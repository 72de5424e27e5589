// The keyboard of the toolkit in the terms of the core: toolkit key codes become PC key numbers
// (with a keypad variant where one exists), and the toolkit's modifiers become the shift state
// of the keyboard record.
#pragma once

#include <Qt>

#include "display/key_codes.h"

// One row of the key table: a toolkit key, its PC key, and its PC key with the keypad flag.
struct PcKeyRow {
    int toolkitKey;
    int pcKey;
    int keypadPcKey;
};
extern const PcKeyRow pcKeyRows[];
extern const int pcKeyRowCount;

// The PC key of a toolkit key (0 for a key without one). keypad selects the keypad variant; it
// is returned unchanged, except that the Clear key (keypad 5 while Num Lock is off) always
// comes with it.
PcKeys toPcKey(KeyboardMap* kbd, int key, bool& keypad);

// The shift-state bits of toolkit modifiers: Shift 1, the Control key 2, Alt 4. Qt's Meta (the
// Super key on Linux) sets none.
int shiftStateOf(Qt::KeyboardModifiers modifiers);
// Stores that shift state in the keyboard record, keeping the lock states it holds, and answers
// whether the keypad modifier is set.
bool setKeyboardModifiers(KeyboardMap* kbd, Qt::KeyboardModifiers modifiers);
