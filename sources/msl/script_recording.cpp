#include "msl/script_recording.h"

#include <cstdio>
#include <new>
#include <string>

#include "settings/connection_params.h"
#include "comm/connection_core.h"
#include "comm/session.h"
#include "display/keyboard_files.h"
#include "settings/message_box.h"
#include "display/status_line.h"
#include "settings/translation.h"
#include "settings/window_bridge.h"
#include "engine/emulator.h"
#include "engine/term_modes.h"
#include "msl/msl_hooks.h"
#include "msl/script_lists.h"
#include "msl/script_runner.h"
#include "settings/command_line.h"
#include "settings/file_utils.h"
#include "settings/ini_file.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"

namespace {

// ---- Data.

// The recorded text; it exists while the emulator does.
std::string* recording = nullptr;
// The last recorded line is a send line whose quoted text is still open.
bool send_open = false;
// 3270 host blocks received since the last recorded line.
int host_blocks = 0;
// The last thing typed answered the SSH client's own questions and was left out.
bool hidden_noted = false;

void reset_recorder_state() {
    send_open = false;
    host_blocks = 0;
    hidden_noted = false;
}
const ProcessStateReset reset_recorder{&reset_recorder_state};

bool make_buffer() { return record_buffer_alloc() != 0; }
const EmulatorStepRegistration recording_step{step_recording_buffer, &make_buffer,
                                              &record_buffer_free};

const std::string empty_text;

constexpr int TELNET_DEFAULT_PORT = 23;

// Data bits and the parity word of each serial parity code.
struct ParityWords {
    int data_bits;
    const char* parity;
};
const ParityWords parity_words[] = {{8, "none"}, {8, "even"},  {8, "odd"}, {8, "space"},
                                    {8, "mark"}, {7, "none"},  {7, "even"}, {7, "odd"},
                                    {7, "space"}, {7, "mark"}};

bool recording_active() {
    return recording && is_term_mode_on(RECORD_MODE_ON) && is_term_mode_off(RECORD_MODE_PAUSED);
}

int emulation_class() { return get_term_mode(TM_EMULATION_CLASS); }

// Appends without closing anything: the pieces of an open send line. A buffer that cannot grow
// ends the recording rather than lose part of it silently.
void write_raw(const std::string& text) {
    try {
        recording->append(text);
    } catch (const std::bad_alloc&) {
        send_open = false;
        reset_term_mode(RECORD_MODE_PAUSED);
        reset_term_mode(RECORD_MODE_ON);
        hook::update_script_recording_menu();
        status_set_message(trToBuffer(RECORD_BUFFER_FULL));
    }
}

// A value as one word of a script line: quoted only when something in it would be read
// specially.
std::string script_word(const char* text) {
    const char* value = text ? text : "";
    int flags = 0;
    std::string word(list_scan_element(value, &flags) + 1, '\0');
    word.resize(list_convert_element(value, word.data(), flags));
    return word;
}

// One character of a send line: "^" and "<" are the send command's own escapes, the parser's
// special characters take a backslash and control characters an octal escape.
std::string send_char_text(int c) {
    if (c == '^' || c == '<')
        return std::string(1, '^') + static_cast<char>(c);
    if (c == '"' || c == '\\' || c == '$' || c == '[')
        return std::string(1, '\\') + static_cast<char>(c);
    if (c < ' ') {
        char octal[8];
        std::snprintf(octal, sizeof octal, "\\%03o", c);
        return octal;
    }
    return std::string(1, static_cast<char>(c));
}

// Pasted text as the paste command takes it back: the parser's special characters take a
// backslash (the paste command itself has no escapes); control characters become blanks.
std::string paste_text_words(const char* text, int length) {
    std::string out;
    for (int i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '$' || c == '[' || c == '\\' || c == ']' || c == '{' || c == '}')
            out += '\\';
        out += c < ' ' ? ' ' : static_cast<char>(c);
    }
    return out;
}

bool save_recording(const char* file) {
    MvwOutputHdFile out;
    if (!out.open_for_replace(file, true))
        return false;
    if (!recording || recording->empty())
        return out.commit();
    // Nothing recorded holds a NUL byte: control characters are written as escapes or blanks.
    return out.puts(recording->c_str()) && out.commit();
}

// Ends a running recording: an open send line or a pending wait line is completed first.
void stop_recording() {
    reset_term_mode(RECORD_MODE_PAUSED);
    record_append("\n");
    reset_term_mode(RECORD_MODE_ON);
    send_open = false;
}

void show_state(const char* status) {
    hook::update_script_recording_menu();
    if (status)
        status_set_message(trToBuffer(status));
}

void append_line(const std::string& line) { record_append((line + "\n").c_str()); }

// Typed input that answers the SSH client's own questions is left out; the first of a run
// leaves a comment in its place, so that whoever replays the script knows something was typed
// there.
bool leave_out_typed() {
    if (!is_typed_input_secret()) {
        hidden_noted = false;
        return false;
    }
    if (!hidden_noted)
        record_append(RECORD_HIDDEN_INPUT_NOTE);
    hidden_noted = true;
    return true;
}

}  // namespace

// ---- The buffer.

int record_buffer_alloc() {
    record_buffer_free();
    recording = new (std::nothrow) std::string();
    reset_recorder_state();
    return recording ? 1 : 0;
}

void record_buffer_free() {
    delete recording;
    recording = nullptr;
    reset_recorder_state();
}

const std::string& record_text() { return recording ? *recording : empty_text; }

void record_append(const char* text) {
    if (!recording_active() || !text)
        return;
    if (send_open) {
        write_raw("\"\n");
        send_open = false;
    } else if (host_blocks > 0) {
        write_raw(host_blocks == 1 ? "wait record\n"
                                   : "wait record 0 " + std::to_string(host_blocks) + "\n");
        host_blocks = 0;
    }
    if (recording_active())
        write_raw(text);
}

// ---- Starting, stopping, saving and playing.

int record_toggle(const char* file) {
    if (file) {
        if (is_term_mode_on(RECORD_MODE_ON))
            stop_recording();
        if (!save_recording(file)) {
            error_box(trToBuffer(RECORD_SAVE_ERROR));
            show_state(nullptr);
            return 0;
        }
        show_state(RECORD_SAVED);
        return 1;
    }
    if (is_term_mode_on(RECORD_MODE_ON)) {
        stop_recording();
        run_on_stop_recording_command();
        show_state(RECORD_STOPPED);
        return 1;
    }
    if (!recording && !record_buffer_alloc()) {
        show_state(nullptr);
        return 1;
    }
    reset_term_mode(RECORD_MODE_PAUSED);
    set_term_mode(RECORD_MODE_ON);
    recording->clear();
    reset_recorder_state();
    record_append(RECORD_HEADER);
    show_state(RECORD_STARTED);
    return 1;
}

void record_save_asked() {
    const std::string chosen =
        window_bridge().ask_save_file(RECORD_SAVE_CAPTION, RECORD_SAVE_FILTER, RECORD_SAVE_PATTERN);
    if (chosen.empty())
        return;
    std::string named(chosen.size() + 8, '\0');
    if (!add_default_extension(chosen.c_str(), named.data(), named.size(), RECORD_SAVE_EXTENSION))
        return;
    named.resize(std::char_traits<char>::length(named.c_str()));
    record_toggle(named.c_str());
}

void record_play() {
    if (is_term_mode_on(RECORD_MODE_ON))
        record_toggle(nullptr);
    // The run may start a new recording, which empties the buffer: play a copy.
    const std::string text = record_text();
    script_run_command(text.c_str(), nullptr, nullptr);
}

// ---- The hooks.

void record_key(int code) {
    if (!recording_active() || leave_out_typed())
        return;
    code &= 0xFFFF;
    if (code < 256) {
        if (!send_open) {
            record_append("send \"");
            if (!recording_active())
                return;
        }
        write_raw(send_char_text(code));
        send_open = recording_active();
        return;
    }
    const std::string name = format_key_code_text(code);
    // A function code without a name cannot be sent back; it is left out.
    if (name.empty())
        return;
    if (send_open) {
        write_raw("<" + name + ">\"\n");
        send_open = false;
    } else {
        record_append(("send <" + name + ">\n").c_str());
    }
}

void record_send_text(const char* bytes, int length) {
    if (!bytes)
        return;
    for (int i = 0; i < length; ++i)
        record_key(static_cast<unsigned char>(bytes[i]));
}

void record_paste(int row, int col, const char* text, int length) {
    if (!recording_active() || !text || length < 0 || leave_out_typed())
        return;
    char head[48];
    std::snprintf(head, sizeof head, "paste %d %d \"", row, col);
    record_append((head + paste_text_words(text, length) + "\"\n").c_str());
}

void record_cursor(int row, int col) {
    char line[48];
    std::snprintf(line, sizeof line, "cursor %d %d\n", row, col);
    record_append(line);
}

void record_note_host_block() {
    if (recording_active() && emulation_class() == class_ibm3270)
        ++host_blocks;
}

void record_wait_system() {
    if (emulation_class() == class_ibm5250)
        record_append("wait system\n");
}

void record_session_close() { record_append("session close\n"); }

void record_connection_preamble() {
    if (!recording_active())
        return;
    Session* session = get_current_session();
    const int type = get_session_param(session, CP_COMM_TYPE);
    switch (type) {
        case COMM_TELNET:
        case COMM_TN3270:
        case COMM_TN5250: {
            append_line("set comm-type telnet");
            const int port = get_session_param(session, CP_TELNET_PORT);
            if (port != TELNET_DEFAULT_PORT)
                append_line("set telnet-port " + std::to_string(port));
            append_line("set host-name " + script_word(get_session_string(session, CS_HOST_NAME)));
            break;
        }
        case COMM_COM: {
            append_line("set comm-type com");
            append_line("set port-number " +
                        std::to_string(get_session_param(session, CP_PORT_NUMBER) + 1));
            append_line("set baud-rate " + std::to_string(get_session_param(session, CP_BAUD_RATE)));
            const int parity = get_session_param(session, CP_PARITY);
            if (parity >= 0 && parity < static_cast<int>(sizeof parity_words / sizeof *parity_words))
                append_line("set parity " + std::to_string(parity_words[parity].data_bits) + " " +
                            parity_words[parity].parity);
            append_line(std::string("set stop-bits ") +
                        (get_session_param(session, CP_STOP_BITS) == 1 ? "2" : "1"));
            const int flow = get_session_param(session, CP_FLOW_CONTROL);
            append_line(std::string("set protocol-type ") +
                        (flow == 1 ? "xonxoff" : flow == 2 ? "hardware" : "none"));
            break;
        }
        case COMM_LAT:
            append_line("set comm-type lat");
            append_line("set service-name " +
                        script_word(get_session_string(session, CS_SERVICE_NAME)));
            break;
        case COMM_CTERM:
        case COMM_BAPI:
            append_line(type == COMM_CTERM ? "set comm-type cterm" : "set comm-type bapi");
            append_line("set host-name " + script_word(get_session_string(session, CS_HOST_NAME)));
            break;
        default:
            break;
    }
    record_append("ok = [session open]\nif {$ok == 0} {return}\n\n");
    const char* setup = get_session_string(session, CS_TERMINAL_SETUP_FILE);
    if (setup && *setup)
        record_append(("open-setup-file " + script_word(setup) + "\n\n").c_str());
    if (is_term_mode_on(TM_IBM_SESSION))
        record_wait_system();
}
