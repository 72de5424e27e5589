/*
 * Keeps three stores that the host fills through escape sequences: user-defined function keys,
 * fixed-size programmable strings and macros. For keys and macros, a header routine checks the
 * sequence parameters and asks the parser to collect a string, and a second routine decodes that
 * string into the store, so the header must come first: it settles the locking and clearing, or
 * the slot and encoding. Both stores pack their bytes without gaps into one pool and find them by
 * offset and length, so removing an entry slides the later bytes down and corrects their offsets.
 * Key bytes are copied out to a caller, while a macro is fed back into the emulator as if the host
 * had sent it.
 */
#include "display/user_keys.h"

#include <cstdint>
#include <cstring>

#include "engine/engine_hooks.h"
#include "engine/seq_params.h"
#include "engine/emulator.h"
#include "engine/send_path.h"
#include "engine/term_modes.h"
#include "settings/portability.h"
#include "settings/process_state.h"

namespace {

constexpr Term_Mode_Type TM_UDK_LOCKED = 68;
constexpr Term_Mode_Type TM_USE_LK450 = 133;
constexpr Term_Mode_Type TM_LOCK_KEY_STYLE = 158;
constexpr int KEYBOARD_FAMILY_DEC_LK = 2;
// One byte less than a slot, so that a text of full length still ends in a zero.
constexpr int PROGRAMMABLE_TEXT_MAX = KBD_PROG_STRING_SIZE - 1;

// The DEC key selectors of "f1" to "f24", in key order.
constexpr int kUdkSelectors[UDK_KEY_COUNT] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24,
                                              25, 26, 28, 29, 31, 32, 33, 34, 35, 36, 37, 38};

// A length of 0 marks a key without a definition; its offset then means nothing. Bytes from used
// onwards are free.
struct UdkStore {
    int offsets[UDK_KEY_COUNT];
    int lengths[UDK_KEY_COUNT];
    unsigned char pool[UDK_POOL_SIZE];
    int used;
};

UdkStore udk{};
MacroStore macros{};
bool macros_exist = false;
bool macro_playing = false;

void reset_user_keys_state() {
    udk = UdkStore{};
    macros = MacroStore{};
    macros_exist = false;
    macro_playing = false;
}
const ProcessStateReset reset_user_keys{&reset_user_keys_state};
// The macro store lives as long as the emulator.
const EmulatorStepRegistration user_keys_step{step_user_keys, [] { return kbd_macro_init() != 0; },
                                              &kbd_macro_free};

// Parameter n of the sequence, a missing one counted as 0.
int param_or_zero(int n) {
    // The parser gives a negative value for a missing parameter.
    const int value = seq_param_at(n);
    return value < 0 ? 0 : value;
}

bool is_zero_or_one(int value) { return value == 0 || value == 1; }

// A class not listed has no user-defined keys, whichever keyboard is chosen.
bool udk_class(int cls) {
    switch (cls) {
        case 0: case 1: case 2: case 3: case 22:
        case 6: case 7: case 8: case 13: case 17: case 21:
            return true;
        default:
            return false;
    }
}

}  // namespace

// ---- DEC user-defined keys.

void kbd_udk_dispatch() {
    if (is_term_mode_on(TM_UDK_LOCKED) || is_term_mode_on(TM_VT100_COMPATIBLE)) {
        hook::seq_skip_string();
        return;
    }
    // The two pushes follow each other on purpose: an empty header gets both parameters, a header
    // with one gets the second, and the defaults of 0 mean clear all keys and lock them.
    if (seq_param_count() == 0)
        seq_push_param(0);
    if (seq_param_count() == 1)
        seq_push_param(0);
    if (seq_param_count() > 2 || !seq_has_no_prefix()) {
        hook::seq_skip_string();
        return;
    }
    const int clear = param_or_zero(1);
    const int lock = param_or_zero(2);
    // Checked before any state changes, so a rejected header neither locks nor clears.
    if (!is_zero_or_one(clear) || !is_zero_or_one(lock)) {
        hook::seq_skip_string();
        return;
    }
    // The lock shuts out later headers only. kbd_udk_define does not look at it, so the
    // definitions that follow this header are still taken.
    if (lock == 0)
        set_term_mode_value(TM_UDK_LOCKED, 1);
    if (clear == 0)
        kbd_clear_udk_table();
    hook::seq_begin_string(STRING_UDK, true);
}

void kbd_udk_define(const char* data, int length) {
    if (data && length > 0 && data[0] == '/') {
        const int key = kbd_find_udk_key(seq_param_at(1));
        if (key >= 0) {
            // Removing first makes the length 0, which lets kbd_add_udk_byte place the key anew at
            // the end of the pool. A definition with no digits after the slash therefore just
            // empties the key.
            kbd_udk_remove(key);
            // Digits are read in pairs after the slash. A pair with a bad digit is skipped and the
            // rest kept: "/41G142" gives 65 and 66. A single digit left at the end counts as a
            // byte of its own, so "/414" gives 65 and 4.
            for (int i = 1; i < length; i += 2) {
                const int high = hex_digit_value(static_cast<unsigned char>(data[i]));
                int byte;
                if (i + 1 < length) {
                    const int low = hex_digit_value(static_cast<unsigned char>(data[i + 1]));
                    if (high < 0 || low < 0)
                        continue;
                    byte = high * 16 + low;
                } else {
                    if (high < 0)
                        continue;
                    byte = high;
                }
                // With the pool full, the bytes already added stay and the key is cut short.
                if (!kbd_add_udk_byte(key, byte))
                    break;
            }
        }
    }
    // A definition ended by ";" is followed by the next one.
    if (!hook::seq_string_complete())
        hook::seq_begin_string(STRING_UDK, true);
}

// The selectors have gaps: 17 gives key 5, while 16, 22, 27 and 30 give -1, as does a missing
// parameter.
int kbd_find_udk_key(int selector) {
    for (int k = 0; k < UDK_KEY_COUNT; ++k)
        if (kUdkSelectors[k] == selector)
            return k;
    return -1;
}

bool kbd_add_udk_byte(int key, int byte) {
    if (key < 0 || key >= UDK_KEY_COUNT || udk.used >= UDK_POOL_SIZE)
        return false;
    // The first byte fixes where the key starts; the test below then holds for it by itself.
    if (udk.lengths[key] == 0)
        udk.offsets[key] = udk.used;
    // Bytes are only ever appended to the key written last, at the end of the pool.
    if (udk.offsets[key] + udk.lengths[key] != udk.used)
        return false;
    udk.pool[udk.used] = static_cast<unsigned char>(byte);
    ++udk.lengths[key];
    ++udk.used;
    return true;
}

void kbd_udk_remove(int key) {
    if (key < 0 || key >= UDK_KEY_COUNT)
        return;
    const int offset = udk.offsets[key];
    const int length = udk.lengths[key];
    if (length > 0) {
        // Closes the gap. With one key at 0 of length 3 and another at 3 of length 2, removing the
        // first moves the second to 0 and used falls from 5 to 2.
        std::memmove(udk.pool + offset, udk.pool + offset + length,
                     static_cast<size_t>(udk.used - offset - length));
        udk.used -= length;
        for (int k = 0; k < UDK_KEY_COUNT; ++k)
            if (k != key && udk.lengths[k] > 0 && udk.offsets[k] > offset)
                udk.offsets[k] -= length;
    }
    udk.offsets[key] = 0;
    udk.lengths[key] = 0;
}

void kbd_clear_udk_table() { udk = UdkStore{}; }

void kbd_reset_udk() { kbd_clear_udk_table(); }

int kbd_udk_get(int code, char* buffer) {
    if (!buffer)
        return 0;
    buffer[0] = 0;
    const int key = code - TK_F1;
    if (key < 0 || key >= UDK_KEY_COUNT || udk.lengths[key] <= 0)
        return 0;
    // No terminating zero is added and the bytes may include zeros, so callers must go by the
    // returned count.
    std::memcpy(buffer, udk.pool + udk.offsets[key], static_cast<size_t>(udk.lengths[key]));
    return udk.lengths[key];
}

bool kbd_udk_is_active(const KeyboardMap* kbd) {
    if (!kbd || !udk_class(get_term_mode(TM_EMULATION_CLASS)))
        return false;
    return kbd->keyboard_family == KEYBOARD_FAMILY_DEC_LK || is_term_mode_on(TM_USE_LK450);
}

void kbd_set_lock_key_style() {
    const int style = seq_param_count() == 0 ? 0 : param_or_zero(1);
    // The parameter is not stored as it is: 0 and 1 give style 1, 2 gives 2, and 3 gives 0. Other
    // values leave the mode alone.
    switch (style) {
        case 0:
        case 1: set_term_mode_value(TM_LOCK_KEY_STYLE, 1); break;
        case 2: set_term_mode_value(TM_LOCK_KEY_STYLE, 2); break;
        case 3: set_term_mode_value(TM_LOCK_KEY_STYLE, 0); break;
        default: break;
    }
}

// ---- Programmable strings.

void kbd_set_answerback_string(int digit, const char* text) {
    char* strings = kbd_programmable_strings();
    if (!strings || digit < '0' || digit > '9')
        return;
    char* slot = strings + (digit - '0') * KBD_PROG_STRING_SIZE;
    // Clearing the whole slot first supplies the terminator that strncpy omits for a long text,
    // and makes a null text erase the string.
    std::memset(slot, 0, KBD_PROG_STRING_SIZE);
    if (text)
        std::strncpy(slot, text, PROGRAMMABLE_TEXT_MAX);
}

const char* kbd_get_answerback_string(int index) {
    const char* strings = kbd_programmable_strings();
    if (!strings || index < 0 || index >= KBD_PROG_STRING_COUNT)
        return nullptr;
    const char* slot = strings + index * KBD_PROG_STRING_SIZE;
    return slot[0] ? slot : nullptr;
}

// ---- Macro store.

MacroStore* kbd_macro_store_object() { return macros_exist ? &macros : nullptr; }

void kbd_macro_begin_define() {
    if (is_term_mode_on(TM_VT100_COMPATIBLE) || seq_param_count() != 3 ||
        !seq_has_no_prefix()) {
        hook::seq_skip_string();
        return;
    }
    const int slot = param_or_zero(1);
    const int clear_all = param_or_zero(2);
    const int encoding = param_or_zero(3);
    if (!is_zero_or_one(clear_all) || !is_zero_or_one(encoding) || slot >= MACRO_SLOT_COUNT) {
        hook::seq_skip_string();
        return;
    }
    // A zeroed store has offsets of 0, not the -1 that marks an empty slot, so the first use must
    // clear it properly.
    if (!macros_exist) {
        macros_exist = true;
        kbd_macro_clear_all(&macros);
    }
    macros.current_slot = slot;
    macros.encoding = encoding;
    // Clearing and deleting leave the slot and encoding just set untouched. The old macro goes
    // before the new text arrives, so its space can be reused, but it stays gone if that text is
    // then rejected.
    if (clear_all == 1)
        kbd_macro_clear_all(&macros);
    else
        kbd_macro_delete(&macros, slot);
    hook::seq_begin_string(STRING_MACRO, false);
}

void kbd_macro_store_from_host(const char* text, int length) {
    if (!hook::seq_string_complete()) {
        hook::seq_skip_string();
        return;
    }
    if (macros_exist)
        kbd_macro_store(&macros, text, length);
}

bool kbd_macro_store(MacroStore* store, const char* text, int length) {
    if (!store || !text || length < 0)
        return false;
    const bool hex = store->encoding == 1;
    // An odd digit count rounds up: "414" needs 2 bytes, 65 and 4.
    const int size = hex ? (length + 1) / 2 : length;
    if (size > kbd_macro_free_space(store))
        return false;
    unsigned char* out = store->pool + store->used;
    if (hex) {
        for (int i = 0; i < length; i += 2) {
            const int high = hex_digit_value(static_cast<unsigned char>(text[i]));
            const int low = i + 1 < length ? hex_digit_value(static_cast<unsigned char>(text[i + 1])) : 0;
            // Unlike a key definition, one bad digit rejects the whole macro. Bytes already
            // written lie beyond used, which has not moved, so they count for nothing.
            if (high < 0 || low < 0)
                return false;
            out[i / 2] = static_cast<unsigned char>(i + 1 < length ? high * 16 + low : high);
        }
    } else {
        std::memcpy(out, text, static_cast<size_t>(length));
    }
    const int slot = store->current_slot;
    if (slot < 0 || slot >= MACRO_SLOT_COUNT)
        return false;
    store->offsets[slot] = store->used;
    store->lengths[slot] = size;
    store->used += size;
    return true;
}

int kbd_macro_free_space(const MacroStore* store) {
    return store ? MACRO_POOL_SIZE - store->used : 0;
}

void kbd_macro_invoke() {
    if (!seq_has_no_prefix() || seq_param_count() != 1 || !macros_exist)
        return;
    kbd_macro_send(&macros, seq_param_at(1));
}

void kbd_macro_send(MacroStore* store, int slot) {
    // A missing parameter arrives here as a negative slot and plays nothing.
    if (!store || slot < 0 || slot >= MACRO_SLOT_COUNT || macro_playing)
        return;
    const int offset = store->offsets[slot];
    const int length = store->lengths[slot];
    if (offset < 0 || length <= 0 || offset + length > MACRO_POOL_SIZE)
        return;
    // The macro may redefine the store while it plays: it plays from a copy.
    unsigned char bytes[MACRO_POOL_SIZE];
    std::memcpy(bytes, store->pool + offset, static_cast<size_t>(length));
    macro_playing = true;
    emulate_host_data(bytes, length);
    macro_playing = false;
}

void kbd_macro_delete(MacroStore* store, int slot) {
    if (!store || slot < 0 || slot >= MACRO_SLOT_COUNT)
        return;
    const int offset = store->offsets[slot];
    const int length = store->lengths[slot];
    // Marked empty before the early return, so a macro stored with length 0 is dropped too.
    store->offsets[slot] = -1;
    store->lengths[slot] = 0;
    if (offset < 0 || length <= 0)
        return;
    std::memmove(store->pool + offset, store->pool + offset + length,
                 static_cast<size_t>(store->used - offset - length));
    store->used -= length;
    // Empty slots hold -1 and so are never shifted.
    for (int s = 0; s < MACRO_SLOT_COUNT; ++s)
        if (store->offsets[s] > offset)
            store->offsets[s] -= length;
}

void kbd_macro_clear_all(MacroStore* store) {
    if (!store)
        return;
    store->used = 0;
    for (int s = 0; s < MACRO_SLOT_COUNT; ++s) {
        store->offsets[s] = -1;
        store->lengths[s] = 0;
    }
}

int kbd_macro_init() { return 1; }

// Empties the slots but keeps the store in existence, whereas kbd_macro_free makes
// kbd_macro_store_object answer null again.
void kbd_macro_reset() {
    if (macros_exist)
        kbd_macro_clear_all(&macros);
}

void kbd_macro_free() {
    macros = MacroStore{};
    macros_exist = false;
    macro_playing = false;
}
