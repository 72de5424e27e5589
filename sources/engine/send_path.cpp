#include "engine/send_path.h"

#include <cstddef>
#include <vector>

#include "engine/screen_update.h"
#include "engine/char_code.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/host_io.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"

namespace {

// Terminal modes read here beside those named in term_modes.h.
constexpr int mode_hp_echo = 199;
constexpr int mode_hp_format = 209;

// The NS/VT connection type, whose HP block and format modes echo nothing.
constexpr int comm_type_nsvt = 3;
constexpr int session_param_comm_type = 0;
// Status fields marked changed after local output: terminal type, cursor row and column.
constexpr int changed_status_fields[] = {29, 1, 2};
// Code kind of pasted text handed to the key dispatcher.
constexpr int kind_pc_byte = 1;

// Local output that answers itself (a report echoed into the parser that sends the report
// again) must not recurse without end.
constexpr int echo_depth_limit = 8;
int echo_depth = 0;

void reset_send_state() { echo_depth = 0; }

bool is_c1_control(int b) { return b >= 0x80 && b <= 0x9F; }

void emulate(const uint8_t* data, int length, bool decode_utf8) {
    if (!data || length < 1 || echo_depth >= echo_depth_limit)
        return;
    ++echo_depth;
    hook::sys_display_start_put_text();
    begin_screen_update();
    hook::status_disable_host_fields();
    // Scrolling a pass had pending is drawn before this output counts its own.
    flush_pending_scroll();
    // The interpreter works in place; one spare byte for the UTF-8 decoder.
    std::vector<uint8_t> copy(data, data + length);
    copy.push_back(0);
    const int cls = get_term_mode(TM_EMULATION_CLASS);
    if (decode_utf8)
        process_host_data(copy.data(), length, cls);
    else
        process_received_data(copy.data(), length, cls);
    flush_pending_scroll();
    hook::status_enable_host_fields();
    sync_view_left(true);
    end_screen_update();
    for (int field : changed_status_fields)
        hook::status_field_changed_by_host(field);
    hook::sys_display_end_put_text();
    --echo_depth;
}

}  // namespace

static const ProcessStateReset reset_send{&reset_send_state};

void term_send(const uint8_t* data, int length, bool raw) {
    if (!data || length < 1)
        return;
    std::vector<uint8_t> converted;
    if (!raw && (get_term_mode(TM_EMULATION_CLASS) == class_vt220_7bit ||
                 is_term_mode_on(TM_VT100_COMPATIBLE))) {
        converted.reserve(static_cast<size_t>(length) * 2);
        for (int i = 0; i < length; ++i) {
            if (is_c1_control(data[i])) {
                converted.push_back(27);
                converted.push_back(static_cast<uint8_t>(data[i] - 64));
            } else {
                converted.push_back(data[i]);
            }
        }
        data = converted.data();
        length = static_cast<int>(converted.size());
    }
    std::vector<uint8_t> encoded;
    if (utf8_data_on()) {
        encoded.resize(static_cast<size_t>(length) * 3);
        length = encode_utf8_output(data, encoded.data(), length);
        data = encoded.data();
    }
    term_send_raw(data, length);
}

void term_send_raw(const uint8_t* data, int length) {
    if (!data || length < 1)
        return;
    bool echo = true;
    if (is_term_mode_on(TM_TERMINAL_ONLINE)) {
        host_discard_stop();
        host_io_write(data, length);
        const bool hp_block_on_nsvt =
            get_term_mode(TM_EMULATION_CLASS) == class_hp &&
            hook::get_session_param(session_param_comm_type) == comm_type_nsvt &&
            (is_term_mode_on(TM_HP_BLOCK) || is_term_mode_on(mode_hp_format));
        // The SSH client echoes the answers to its own questions itself, and hides a password.
        echo = (is_term_mode_on(TM_LOCAL_ECHO) || is_term_mode_on(mode_hp_echo)) &&
               !hp_block_on_nsvt && !hook::is_typed_input_secret();
    }
    if (!echo)
        return;
    hook::sys_display_start_put_text();
    emulate_host_data(data, length);
    hook::sys_display_end_put_text();
}

void term_send_no_echo(const uint8_t* data, int length, bool raw) {
    if (!is_term_mode_on(TM_TERMINAL_ONLINE))
        return;
    const int echo = get_term_mode(TM_LOCAL_ECHO);
    const int hp_echo = get_term_mode(mode_hp_echo);
    const bool echo_on = is_term_mode_on(TM_LOCAL_ECHO);
    const bool hp_echo_on = is_term_mode_on(mode_hp_echo);
    store_term_mode_off(TM_LOCAL_ECHO);
    store_term_mode_off(mode_hp_echo);
    term_send(data, length, raw);
    if (echo_on)
        store_term_mode_value(TM_LOCAL_ECHO, echo);
    if (hp_echo_on)
        store_term_mode_value(mode_hp_echo, hp_echo);
}

void term_send_char(int byte) {
    const uint8_t b = static_cast<uint8_t>(byte);
    term_send(&b, 1, true);
}

void term_send_string(const char* text, bool raw) {
    if (!text)
        return;
    int n = 0;
    while (text[n])
        ++n;
    term_send(reinterpret_cast<const uint8_t*>(text), n, raw);
}

void emulate_host_data(const uint8_t* data, int length) { emulate(data, length, true); }

void emulate_host_char(int byte) {
    const uint8_t b = static_cast<uint8_t>(byte);
    emulate_host_data(&b, 1);
}

void emulate_received_data(const uint8_t* data, int length) { emulate(data, length, false); }

int encode_utf8_output(const uint8_t* data, uint8_t* out, int length) {
    if (!data || !out || length < 1)
        return 0;
    const Convert* cv = convert_object();
    int n = 0;
    for (int i = 0; i < length; ++i) {
        const int b = data[i];
        if (b < 0x80) {
            out[n++] = static_cast<uint8_t>(b);
            continue;
        }
        int value = cv ? convert_code(cv, b, kKindHost, kKindUnicode) : b;
        // A C1 control without a character of its own is sent as that control's code point;
        // any other byte without a character as a blank. A value below 0x80 takes its one-byte
        // form (the two-byte form of it is not valid UTF-8).
        if (is_c1_control(b) && (value <= 0 || value == ' '))
            value = b;
        else if (value <= 0)
            value = ' ';
        if (value < 0x80) {
            out[n++] = static_cast<uint8_t>(value);
        } else if (value < 0x800) {
            out[n++] = static_cast<uint8_t>(0xC0 | (value >> 6));
            out[n++] = static_cast<uint8_t>(0x80 | (value & 0x3F));
        } else {
            out[n++] = static_cast<uint8_t>(0xE0 | ((value >> 12) & 0x0F));
            out[n++] = static_cast<uint8_t>(0x80 | ((value >> 6) & 0x3F));
            out[n++] = static_cast<uint8_t>(0x80 | (value & 0x3F));
        }
    }
    return n;
}

void send_text_as_keys(const char* text, int length) {
    if (!text || length < 1)
        return;
    const int cls = get_term_mode(TM_EMULATION_CLASS);
    if (is_ibm_class(cls) || cls == class_tandem || cls == class_hp) {
        for (int i = 0; i < length; ++i)
            hook::kbd_dispatch_key(static_cast<uint8_t>(text[i]), kind_pc_byte);
        return;
    }
    hook::record_send_text(text, length);
    std::vector<uint8_t> bytes(text, text + length);
    if (const Convert* cv = convert_object()) {
        for (uint8_t& b : bytes) {
            const int host = pc_byte_to_host_byte(cv, b);
            // A character the host code page lacks goes as a blank, never as a 0.
            b = static_cast<uint8_t>(host == 0 && b != 0 ? ' ' : host);
        }
    }
    host_io_write(bytes.data(), length);
}
