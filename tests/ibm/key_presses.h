// Keys pressed on an IBM session the way the keyboard hands them on.
#pragma once

#include <string>

#include "display/display_hooks.h"

// One key: a character or a host key code; kind 2 is a key press.
inline void press(int code, int kind = 2) { hook::ibm_key(code, kind, 0); }

// Each character of the text, pressed in turn.
inline void type(const std::string& text) {
    for (char c : text)
        press(static_cast<unsigned char>(c));
}
