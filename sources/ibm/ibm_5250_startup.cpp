// The TN5250E start-up response (whether the host accepted the device, under which name), the
// device type that the "5250-Terminal-ID" setting names, and the 5250 query reply.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "comm/session.h"
#include "comm/socket_table.h"
#include "engine/char_code.h"
#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "ibm/ibm_5250.h"
#include "ibm/ibm_state.h"
#include "settings/settings_store.h"

namespace {

constexpr int STARTUP_LENGTH = 73;
// These bytes follow the two length bytes and fill offsets 2 to 15, which is why the response code
// starts at 16. The system name takes 20 to 27 and the device name 28 to 37.
constexpr uint8_t STARTUP_FIXED[14] = {0x12, 0xA0, 0x90, 0x00, 0x05, 0x60, 0x06,
                                       0x00, 0x20, 0xC0, 0x00, 0x3D, 0x00, 0x00};
constexpr int STARTUP_CODE_AT = 16;
constexpr int STARTUP_CODE_LENGTH = 4;
constexpr int STARTUP_SYSTEM_LENGTH = 8;
constexpr int STARTUP_DEVICE_LENGTH = 10;

struct ResponseCode {
    const char* code;
    const char* meaning;
};

// In the order the codes are numbered; the first three are the success codes.
constexpr ResponseCode RESPONSE_CODES[] = {
    {"I901", "Virtual device has less function than source device"},
    {"I902", "Session successfully started"},
    {"I906", "Automatic sign-on requested, but not allowed"},
    {"2702", "Device description not found"},
    {"2703", "Controller description not found"},
    {"2777", "Damaged device description"},
    {"8901", "Device not varied on"},
    {"8902", "Device not available"},
    {"8903", "Device not valid for session"},
    {"8906", "Session initiation failed"},
    {"8907", "Session failure"},
    {"8910", "Controller not valid for session"},
    {"8916", "No matching device found"},
    {"8917", "Not authorized to object"},
    {"8918", "Job canceled"},
    {"8920", "Object partially damaged"},
    {"8921", "Communications error"},
    {"8922", "Negative response received"},
    {"8923", "Start-up record built incorrectly"},
    {"8925", "Creation of device failed"},
    {"8928", "Change of device failed"},
    {"8929", "Vary on or vary off failed"},
    {"8930", "Message queue does not exist"},
    {"8934", "Start-up for S/36 WSF received"},
    {"8935", "Session rejected"},
    {"8936", "Security failure on session attempt"},
    {"8937", "Automatic sign-on rejected"},
    {"8940", "Automatic configuration failed or not allowed"},
    {"I904", "Source system at incompatible release"},
};
// Success is decided by position in the table above, so a new entry must not be put among the
// first three without changing this count. I904 is a failure despite its letter and therefore
// stands at the end.
constexpr int SUCCESS_CODES = 3;

constexpr int TYPE_5250_DISPLAY = 20;
constexpr int TYPE_5250_PRINTER = 21;
constexpr int SETUP_5250_TERMINAL_ID = 4;
constexpr int MODE_ENHANCED_FCW = 353;
// Indexed by the terminal ID setting, so the order is fixed by stored settings. Each name is
// exactly seven characters, as the query reply copies seven without looking for an end.
constexpr const char* DEVICE_TYPES[] = {
    "3477 FC", "3179002", "3180002", "3196 A1", "3477 FG", "3486 BA",
    "3487 HA", "3487 HC", "5251011", "5291001", "5292002",
};
constexpr const char* DEVICE_TYPE_PRINTER = "3812  1";

// A field of the response converted from EBCDIC, trimmed and upper-cased.
std::string response_field(const uint8_t* bytes, int n) {
    // The buffer leaves room for 15 bytes and a terminator; the callers ask for 4 and 10. Without
    // a converter the bytes are taken as they came.
    char text[16] = {};
    std::memcpy(text, bytes, static_cast<size_t>(n));
    if (const Convert* cv = convert_object())
        ebcdic_to_pc_bytes(cv, reinterpret_cast<uint8_t*>(text), n);
    text[n] = 0;
    trim_upper_name(text);
    return text;
}

// Gives the index in the table, which doubles as the success test, or -1 for an unknown code.
int response_number(const std::string& code) {
    for (size_t i = 0; i < std::size(RESPONSE_CODES); ++i)
        if (code == RESPONSE_CODES[i].code)
            return static_cast<int>(i);
    return -1;
}

}  // namespace

// A null or unknown code gives an empty string, so the result can be printed without a check.
const char* ibm_5250_response_text(const char* code) {
    const int n = code ? response_number(code) : -1;
    return n < 0 ? "" : RESPONSE_CODES[n].meaning;
}

// True means the record was a start-up response and has been dealt with, whether the host accepted
// or refused the device. False leaves the record to the caller.
bool ibm_5250_startup_response(const uint8_t* record, int length) {
    // Two length bytes and the 14 fixed bytes must be present before they are compared.
    if (!record || length < 2 + static_cast<int>(sizeof STARTUP_FIXED))
        return false;
    // The length is big-endian, so 73 arrives as 00 49.
    if (((record[0] << 8) | record[1]) != STARTUP_LENGTH ||
        std::memcmp(record + 2, STARTUP_FIXED, sizeof STARTUP_FIXED) != 0)
        return false;
    // A response whose record does not really hold its 73 bytes is not read.
    if (length < STARTUP_LENGTH)
        return false;
    const std::string code = response_field(record + STARTUP_CODE_AT, STARTUP_CODE_LENGTH);
    const std::string device = response_field(
        record + STARTUP_CODE_AT + STARTUP_CODE_LENGTH + STARTUP_SYSTEM_LENGTH,
        STARTUP_DEVICE_LENGTH);
    const int number = response_number(code);
    // Only an accepted device gives the session its name; a refusal leaves the name unchanged.
    if (number >= 0 && number < SUCCESS_CODES) {
        set_session_device_name(get_current_session(), device.c_str());
    } else {
        // The host refused the device: say so, the session would look connected otherwise.
        char text[160];
        const char* meaning = number >= 0 ? RESPONSE_CODES[number].meaning : "Unknown code";
        std::snprintf(text, sizeof text, "TN5250E start-up response %s: %s", code.c_str(),
                      meaning);
        hook::status_set_message(text);
    }
    return true;
}

const char* ibm_5250_device_type() {
    const int type = get_setup_value(SK_EMULATION_TYPE);
    if (type == TYPE_5250_PRINTER)
        return DEVICE_TYPE_PRINTER;
    const int id = get_setup_value(SETUP_5250_TERMINAL_ID);
    // An ID outside the table falls through to the first display type, so a stale setting still
    // gives a valid name.
    if (type == TYPE_5250_DISPLAY && id >= 0 && id < static_cast<int>(std::size(DEVICE_TYPES)))
        return DEVICE_TYPES[id];
    return DEVICE_TYPES[0];
}

// Tells whether the query reply may announce the wide screen. An enabled alternate size of more
// than 80 columns is enough for a display; otherwise the terminal ID decides.
bool ibm_5250_wide_capable() {
    if (get_setup_value(SK_EMULATION_TYPE) != TYPE_5250_DISPLAY)
        return false;
    if (is_term_mode_on(IBM_MODE_ALTERNATE_ENABLED) &&
        get_setup_value(IBM_SETUP_ALTERNATE_COLS) > 80)
        return true;
    const int id = get_setup_value(SETUP_5250_TERMINAL_ID);
    // Entries 0, 2 and 4 are 3477 FC, 3180002 and 3477 FG. IDs above 10 lie beyond the table and
    // get the type of entry 0, so they count as wide like it.
    return id == 0 || id == 2 || id == 4 || id > 10;
}

// The parts must add up to the 71 bytes (0x47) that the head announces: 23 + 16 + 1 + 7 + 13 + 1 +
// 10. Changing the size of one part shifts the fixed offsets used below.
std::string ibm_5250_build_query_reply() {
    static const uint8_t head[] = {0x00, 0x47, 0x12, 0xA0, 0x00, 0x00, 0x04, 0x00, 0x00, 0x03,
                                   0x00, 0x00, 0x88, 0x00, 0x3A, 0xD9, 0x70, 0x80, 0x06, 0x00,
                                   0x03, 0x07, 0x00};
    // Keyboard, serial number, 256 input fields, then the first capability byte (offset 59):
    // 0x40 row 1/column 1, 0x20 the read MDT alternate command (0x82), 0x10 PA1 and PA2, 0x08
    // PA3, 0x01 the read MDT immediate alternate command (0x83).
    static const uint8_t tail[] = {0x02, 0x00, 0x00, 0x01, 0x01, 0x01, 0x01,
                                   0x01, 0x00, 0x00, 0x00, 0x00, 0x79};
    std::string r(reinterpret_cast<const char*>(head), sizeof head);
    r.append(16, '\0');
    r.push_back('\x01');
    const char* device = ibm_5250_device_type();
    const Convert* cv = convert_object();
    // The device name fills offsets 40 to 46, in EBCDIC, or as blanks when there is no converter.
    for (int i = 0; i < 7; ++i) {
        const int c = static_cast<unsigned char>(device[i]);
        r.push_back(static_cast<char>(cv ? pc_byte_to_ebcdic(cv, c) : 0x40));
    }
    r.append(reinterpret_cast<const char*>(tail), sizeof tail);
    // This byte is at offset 60, directly after the capability byte that ends the tail.
    r.push_back(static_cast<char>(ibm_5250_wide_capable() ? 0x31 : 0x11));
    r.append(10, '\0');
    // Offset 63 lies in the ten zero bytes just appended, so the bit can only be set after them.
    if (is_term_mode_on(MODE_ENHANCED_FCW))
        r[63] = static_cast<char>(r[63] | 0x02);
    return r;
}

// The keyboard is locked and the reply noted as sent before the record goes out. ibm_5250_send
// writes the length again and arrives at the same 71.
void ibm_5250_send_query_reply() {
    std::string r = ibm_5250_build_query_reply();
    set_term_mode(TM_IBM_SYSTEM_WAIT);
    ibm_state().reply_sent = true;
    ibm_5250_send(&r);
}
