// The send road from the window's key events to the emulation: modifier keys, the two compose
// modes, the numeric keypad families, script keys, the local functions and the dispatch of the
// remaining code to the key handler of the current emulation class.
#pragma once

#include "display/key_codes.h"

// ---- Entry points for the window (each runs on the GUI thread, inside a display bracket).
// True when the key was consumed as a mapped Alt key.
bool kb_key_press(KeyboardMap* kbd, int key, int from_char, int character, bool auto_repeat);
// True when the released key was not consumed.
bool kb_key_release(KeyboardMap* kbd, int key, int from_char, int character, bool auto_repeat);
int kb_char_input(KeyboardMap* kbd, int character, bool auto_repeat);
// A typed character without a PC byte (a Unicode value), after its key left it to be typed:
// sent as the host code page's byte when the page holds it, else as UTF-8 when the session
// sends UTF-8; one that cannot be sent rings the bell. False when it rang the bell.
bool kb_unicode_input(KeyboardMap* kbd, int unicode, bool auto_repeat);
void kbd_show_key_info(KeyboardMap* kbd, int toolkit_key, bool keypad, int unused, int character,
                       int unicode, int key);

// ---- Steps of the key processing.
bool kb_repeat_allowed(const KeyboardMap* kbd, int key, bool auto_repeat);
bool kb_handle_modifier_key(KeyboardMap* kbd, int key, bool* consumed, bool* ctrl_as_modifier,
                            bool* alt_as_modifier);
int kbd_get_shift_state(const KeyboardMap* kbd, int key);
bool kbd_key_is_mapped(const KeyboardMap* kbd, int key);
void kbd_process_key(KeyboardMap* kbd, int key, int character, int from_char, bool auto_repeat);
void kbd_process_char(KeyboardMap* kbd, int character);
bool kbd_compose_char(KeyboardMap* kbd, int key, int state, int character);
bool kbd_compose_numeric(KeyboardMap* kbd, int key);
void kbd_flush_compose_numeric(KeyboardMap* kbd);
void kbd_start_compose(KeyboardMap* kbd);
void kbd_end_compose(KeyboardMap* kbd);
void kbd_cancel_compose(KeyboardMap* kbd);
void kbd_cancel_compose_numeric(KeyboardMap* kbd);
bool kbd_is_aid_key(int code);
int kbd_apply_caps_lock(int code, int emulation_class);
// 0 for class 4, 1 for the classes 6 to 15, 17, 19, 20 and 21, 2 for the others.
int kbd_layout_family(int emulation_class);
// The result of a compose pair as an internal code, or 0 when the pair has none.
int kbd_compose_lookup(int first, int second);

// The key-action flags of the Ctrl and Alt keys (the key acts as a key, not a modifier) and the
// Alt-release flag of numeric compose; they act on the process's keyboard record.
void kbd_set_key_action_flag(int key, bool on);
void kbd_set_use_alt_key_up(bool on);

// ---- Local functions and dispatch.
// The one entry for every code a key produces. Local codes go to the local-function table; the
// rest continue with the dispatch tail.
void local_function(int code);
// Session switch by Shift+Ctrl+a..j, reconnect, the off-line connect and the keyboard lock,
// then kbd_dispatch_key (code, 2). While the window is unattended a key to a session without a
// host neither reconnects nor opens the Connect dialog: it is dropped and counted.
void kbd_dispatch_tail(int code);
// How many keys sent while the window was unattended found the session without a host; the
// count only grows (until the process state is reset).
int kbd_keys_without_host();
// Hands a code to the key handler of the current emulation class; kind is the Code_Kind of a
// character code.
void kbd_dispatch_key(int code, int kind);
