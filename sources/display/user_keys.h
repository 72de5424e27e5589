// Keys and strings that the host programs: the DEC user-defined keys (DECUDK, sent by Shift
// with "f1" to "f24" in the VT classes), the ten programmable strings of the ANSI family (sent by
// "f1" to "f10") and the DEC macro store (DECDMAC, DECINVM and the macro space report). The
// escape-sequence parser calls the entry points below when the sequences arrive; the key
// handlers read the stores. All three are process-global and cleared at emulator reset.
#pragma once

#include "display/key_codes.h"

constexpr int UDK_KEY_COUNT = 24;
constexpr int UDK_POOL_SIZE = 256;
constexpr int MACRO_SLOT_COUNT = 64;
constexpr int MACRO_POOL_SIZE = 1000;

// ---- DEC user-defined keys.
// DCS Pc ; Pl | : checks the header and starts collecting the key definitions (or skips them).
void kbd_udk_dispatch();
// One definition "selector/hex pairs" of the collected string; a piece ended by ";" makes the
// parser collect the next one.
void kbd_udk_define(const char* data, int length);
// The key (0..23) of a DEC key selector (11..38), or -1.
int kbd_find_udk_key(int selector);
// Appends one byte to a key; false when the pool is full.
bool kbd_add_udk_byte(int key, int byte);
void kbd_udk_remove(int key);
void kbd_clear_udk_table();
void kbd_reset_udk();
// The bytes of "f1".."f24" (codes 262..285) into buffer (UDK_POOL_SIZE bytes at least); the
// count, 0 (and an empty buffer) when the key has none or the code is no function key.
int kbd_udk_get(int code, char* buffer);
// User-defined keys apply in the VT and PC ANSI classes with a DEC keyboard (family 2) or the
// LK450 function keys (terminal mode 133).
bool kbd_udk_is_active(const KeyboardMap* kbd);
// CSI Ps SP v: the lock-key style (terminal mode 158).
void kbd_set_lock_key_style();

// ---- Programmable strings (SCO key programming).
// digit "0".."9" selects string 0..9; the text is cut to 50 bytes. Other digits are ignored.
void kbd_set_answerback_string(int digit, const char* text);
// String index, or null when the index is outside 0..9 or the string is empty.
const char* kbd_get_answerback_string(int index);

// ---- Macro store.
struct MacroStore {
    int current_slot;
    int encoding;  // 1 hexadecimal pairs, 0 text
    int offsets[MACRO_SLOT_COUNT];  // -1 when empty
    int lengths[MACRO_SLOT_COUNT];
    unsigned char pool[MACRO_POOL_SIZE];
    int used;
};

// The store, null until the first accepted DECDMAC header.
MacroStore* kbd_macro_store_object();
// DCS Pid ; Pdt ; Pen ! z: checks the header and starts collecting the macro (or skips it).
void kbd_macro_begin_define();
// The collected macro text.
void kbd_macro_store_from_host(const char* text, int length);
// Stores text into the current slot; false (nothing recorded) when it does not fit or a
// hexadecimal text holds another character.
bool kbd_macro_store(MacroStore* store, const char* text, int length);
int kbd_macro_free_space(const MacroStore* store);
// CSI Pid * z.
void kbd_macro_invoke();
// Plays a slot through the receive road as host data. A macro never plays while another one is
// playing, so a macro that invokes itself plays once.
void kbd_macro_send(MacroStore* store, int slot);
void kbd_macro_delete(MacroStore* store, int slot);
void kbd_macro_clear_all(MacroStore* store);
int kbd_macro_init();
void kbd_macro_reset();
void kbd_macro_free();
