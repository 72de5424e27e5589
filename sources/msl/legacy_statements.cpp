#include "msl/legacy_statements.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "settings/connection_params.h"
#include "comm/session.h"
#include "display/dispatcher.h"
#include "display/display_hooks.h"
#include "display/wait_loops.h"
#include "engine/engine_hooks.h"
#include "msl/msl_hooks.h"
#include "msl/script_interp.h"
#include "msl/script_result.h"
#include "msl/terminal_commands.h"
#include "msl/terminal_params.h"
#include "settings/child_process.h"
#include "settings/file_utils.h"
#include "settings/settings_store.h"

namespace {

// Terminal modes of the legacy state: 176 keeps typed keys from being echoed on the screen, 177
// locks the keyboard. The first legacy line of the process sets both.
constexpr int MODE_LEGACY_NO_ECHO = 176;
constexpr int MODE_LEGACY_KEYBOARD_LOCK = 177;

constexpr int DEFAULT_WAIT_SECONDS = 15;
// "timer-off" and "type-until": in effect no limit, but a stop request still ends the wait.
constexpr int LONG_WAIT_SECONDS = 30000;
constexpr int BREAK_SHORT = 24;
constexpr int BREAK_LONG = 350;
constexpr int CLEAR_LINE_CHUNK = 300;
constexpr int USER_ANSWER_SIZE = 300;
constexpr int SERIAL_PORTS_PER_KIND = 16;
// Numbers of the value are clipped here, so that a break length (ten times the number) and a
// time-out in milliseconds stay within their integers.
constexpr long NUMBER_CAP = 100000000;
constexpr const char* DEFAULT_OPEN_EXTENSION = "log";
constexpr const char* REFUSED = "Invalid command";

// The user-name and password requests: the window fills answer (size bytes) for the word and
// answers non-zero when it did. This platform's dispatcher serves neither.
enum : uint32_t {
    REQ_SEND_USERNAME = 3948,
    REQ_SEND_PASSWORD = 3949,
};

struct UserAnswerRequest {
    const char* word;
    char* answer;
    int32_t size;
};

// Which values a statement takes.
enum class Form {
    EMPTY,          // no word
    WORD,           // exactly one word
    TEXT,           // at least one word; the text is used
    EMPTY_OR_WORD,  // either of the first two
    EMPTY_OR_TEXT,  // anything
};

struct Line {
    ScriptInterp* interp;
    const char* keyword;
    std::string text;      // the value without the blanks that separate it from the colon
    std::string word;      // its first word, lower-cased
    std::string name;      // its first word as written, for file names
    bool empty;
    bool single_word;
};

using Handler = int (*)(const Line&);

struct Statement {
    const char* keyword;
    Form form;
    Handler run;
};

Session* session() { return get_current_session(); }

bool connected() { return hook::is_session_connected(session()); }

int refuse(const Line& line) {
    // Old scripts hold lines that were never statements and expect to run past them, so a
    // refusal shows nothing; the trace keeps it for whoever looks for it. Only the keyword
    // goes there: the value may be anything the script's author typed.
    hook::trace_write((std::string("Script line \"") + line.keyword + ":\": " + REFUSED).c_str());
    result_set(line.interp, REFUSED, RESULT_STATIC);
    return SCRIPT_ERROR;
}

// Digits only, as a number (clipped); false for anything else.
bool digits_value(const std::string& word, long* value) {
    if (word.empty())
        return false;
    long n = 0;
    for (char c : word) {
        if (c < '0' || c > '9')
            return false;
        n = n * 10 + (c - '0');
        if (n > NUMBER_CAP)
            n = NUMBER_CAP;
    }
    *value = n;
    return true;
}

void request(const Line& line, uint32_t code, intptr_t w = 0, intptr_t l = 0) {
    script_request(line.interp, code, w, l);
}

void request_text(const Line& line, uint32_t code, const char* text) {
    script_request_val(line.interp, code, 0, text);
}

// The serial settings just changed take effect on an open port at once.
void reapply_serial() {
    if (connected())
        session_reconfigure_serial(session());
}

// Sends a text: plain runs with the request code (length, text), each "<...>" key list as keys
// in the given mode. A key list without its ">" ends the text.
void send_runs(const Line& line, const std::string& text, uint32_t code, int key_mode) {
    std::string run;
    const auto flush = [&] {
        if (!run.empty())
            script_request_val(line.interp, code, static_cast<intptr_t>(run.size()), run.c_str());
        run.clear();
    };
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '<') {
            run += text[i++];
            continue;
        }
        const size_t close = text.find('>', i + 1);
        if (close == std::string::npos)
            break;
        flush();
        send_key_list(line.interp, text.substr(i + 1, close - i - 1), key_mode);
        i = close + 1;
    }
    flush();
}

// Waits for the value's text in the received data: 1 it came, 0 the time ran out, -1 the
// script was stopped. A stopped wait ends the script and nothing else.
int wait_for_value(const Line& line, int seconds) {
    const std::string text = line.text.substr(0, WAIT_TEXT_MAX);
    WaitStringRequest wait{text.c_str(), 0, 0, seconds, 0};
    const intptr_t answer = script_request_val(line.interp, SM_WAIT_FOR_STRING, 0, &wait);
    if (answer < 0) {
        line.interp->stop_requested = 1;
        return -1;
    }
    return answer ? 1 : 0;
}

int wait_with_timeout(const Line& line) {
    return wait_for_value(line, line.interp->legacy_wait_timeout);
}

void end_script(const Line& line) { line.interp->stop_requested = 1; }

void quit_program(const Line& line) {
    end_script(line);
    request(line, SM_QUIT);
}

// ---- The statements, in the order of the table below.

int baud_rate(const Line& line) {
    constexpr int BAUD_KIND = 9;
    const int rate = lookup_script_value_of_kind(line.interp, line.word.c_str(), BAUD_KIND);
    if (rate <= 0)  // "none" answers 0 of every kind, and is no rate
        return refuse(line);
    set_session_param(session(), CP_BAUD_RATE, rate);
    reapply_serial();
    return SCRIPT_OK;
}

int send_break(const Line& line) {
    long length = 0;
    if (line.word == "short")
        length = BREAK_SHORT;
    else if (line.word == "long")
        length = BREAK_LONG;
    else if (digits_value(line.word, &length) && length > 0)
        length *= 10;
    else
        return refuse(line);
    request(line, SM_SEND_BREAK, length);
    return SCRIPT_OK;
}

int clear_line(const Line&) {
    if (!connected())
        return SCRIPT_OK;
    char buffer[CLEAR_LINE_CHUNK];
    while (hook::session_read(session(), buffer, CLEAR_LINE_CHUNK, nullptr, nullptr) > 0) {
    }
    return SCRIPT_OK;
}

int close_receive(const Line& line) {
    request(line, SM_STOP_AUTO_PRINT);
    return SCRIPT_OK;
}

int comment(const Line&) { return SCRIPT_OK; }

// Parity codes 0-4 go with 8 data bits, 5-9 with 7: none, even, odd, space, mark.
constexpr int SEVEN_BITS_OFFSET = 5;

int data_bits(const Line& line) {
    int code = get_session_param(session(), CP_PARITY);
    if (line.word == "7") {
        if (code >= 0 && code < SEVEN_BITS_OFFSET)
            code += SEVEN_BITS_OFFSET;
    } else if (line.word == "8") {
        if (code >= SEVEN_BITS_OFFSET && code < 2 * SEVEN_BITS_OFFSET)
            code -= SEVEN_BITS_OFFSET;
    } else {
        return refuse(line);
    }
    set_session_param(session(), CP_PARITY, code);
    reapply_serial();
    return SCRIPT_OK;
}

int debug_on(const Line& line) {
    line.interp->legacy_debug = 1;
    return SCRIPT_OK;
}

int debug_off(const Line& line) {
    line.interp->legacy_debug = 0;
    return SCRIPT_OK;
}

int dial(const Line& line) {
    request(line, SM_DTR_ON);
    std::string number = "ATDT";
    for (char c : line.text)
        if (c != ' ' && c != '\t' && c != '-')
            number += c;
    send_runs(line, number, SM_SEND_TEXT_AS_KEYS, KEY_MODE_TYPED);
    return SCRIPT_OK;
}

int display(const Line& line) {
    send_runs(line, line.text, SM_EMULATE_DATA, KEY_MODE_LOCAL);
    return SCRIPT_OK;
}

int dtr_set(const Line& line) {
    request(line, SM_DTR_ON);
    return SCRIPT_OK;
}

int dtr_clear(const Line& line) {
    request(line, SM_DTR_OFF);
    return SCRIPT_OK;
}

int echo_on(const Line& line) {
    line.interp->legacy_echo = 1;
    request(line, SM_RESET_MODE, MODE_LEGACY_NO_ECHO);
    return SCRIPT_OK;
}

int echo_off(const Line& line) {
    line.interp->legacy_echo = 0;
    request(line, SM_SET_MODE, MODE_LEGACY_NO_ECHO);
    return SCRIPT_OK;
}

int exit_emulator(const Line& line) {
    quit_program(line);
    return SCRIPT_OK;
}

// Only the text itself quits the program; a stopped wait has already ended the script.
int exit_emulator_on(const Line& line) {
    if (wait_with_timeout(line) == 1)
        quit_program(line);
    return SCRIPT_OK;
}

int exit_script(const Line& line) {
    end_script(line);
    return SCRIPT_OK;
}

int exit_script_on(const Line& line) {
    if (wait_with_timeout(line) != 0)
        end_script(line);
    return SCRIPT_OK;
}

int print_file(const Line& line) {
    request_text(line, SM_PRINT_FILE, line.name.c_str());
    return SCRIPT_OK;
}

int keyboard_off(const Line& line) {
    line.interp->legacy_keyboard_locked = 1;
    request(line, SM_SET_MODE, MODE_LEGACY_KEYBOARD_LOCK);
    return SCRIPT_OK;
}

int keyboard_on(const Line& line) {
    line.interp->legacy_keyboard_locked = 0;
    request(line, SM_RESET_MODE, MODE_LEGACY_KEYBOARD_LOCK);
    return SCRIPT_OK;
}

int load_setup(const Line& line) {
    request_text(line, SM_LOAD_SETUP_FILE, line.name.c_str());
    return SCRIPT_OK;
}

int no_skip_on(const Line& line) { return wait_with_timeout(line) != 0 ? 0 : 1; }

int skip_on(const Line& line) { return wait_with_timeout(line) != 0 ? 1 : 0; }

int skip(const Line& line) {
    long count = 0;
    if (!digits_value(line.word, &count))
        return refuse(line);
    return static_cast<int>(count);
}

int flow_off(const Line&) {
    set_session_param(session(), CP_FLOW_CONTROL, 0);
    reapply_serial();
    return SCRIPT_OK;
}

int flow_xon_xoff(const Line&) {
    set_session_param(session(), CP_FLOW_CONTROL, 1);
    reapply_serial();
    return SCRIPT_OK;
}

int network_host(const Line& line) {
    const int type = get_session_param(session(), CP_COMM_TYPE);
    if (type != COMM_TELNET && type != COMM_LAT && type != COMM_CTERM && type != COMM_BAPI)
        return refuse(line);
    if (connected())
        return SCRIPT_OK;
    set_session_string(session(), type == COMM_LAT ? CS_SERVICE_NAME : CS_HOST_NAME,
                       line.word.c_str());
    session_connect(session(), 2);
    return SCRIPT_OK;
}

int open_receive(const Line& line) {
    char name[FILENAME_MAX];
    if (!add_default_extension(line.name.c_str(), name, DEFAULT_OPEN_EXTENSION))
        return refuse(line);
    request_text(line, SM_START_AUTO_PRINT, name);
    return SCRIPT_OK;
}

int printer_on(const Line& line) {
    if (line.empty)
        request(line, SM_START_AUTO_PRINT);
    else
        request_text(line, SM_START_AUTO_PRINT, line.name.c_str());
    return SCRIPT_OK;
}

int parity(const Line& line) {
    static const char* const names[] = {"none", "even", "odd", "space", "mark"};
    int chosen = -1;
    for (int i = 0; i < 5; ++i)
        if (line.word == names[i])
            chosen = i;
    if (chosen < 0)
        return refuse(line);
    const bool seven = get_session_param(session(), CP_PARITY) >= SEVEN_BITS_OFFSET;
    set_session_param(session(), CP_PARITY, chosen + (seven ? SEVEN_BITS_OFFSET : 0));
    reapply_serial();
    return SCRIPT_OK;
}

// "data-3", "modem-16": the serial port number; 0 for any other word.
int serial_port_number(const std::string& word) {
    for (const char* prefix : {"data-", "modem-"}) {
        const size_t n = std::strlen(prefix);
        long number = 0;
        if (word.compare(0, n, prefix) == 0 && digits_value(word.substr(n), &number) &&
            number >= 1 && number <= SERIAL_PORTS_PER_KIND)
            return static_cast<int>(number);
    }
    return 0;
}

int port(const Line& line) {
    if (const int number = serial_port_number(line.word)) {
        set_session_param(session(), CP_COMM_TYPE, COMM_COM);
        set_session_param(session(), CP_PORT_NUMBER, number - 1);
        if (!connected())
            session_connect(session(), 2);
        return SCRIPT_OK;
    }
    int type = 0;
    if (line.word == "cterm")
        type = COMM_CTERM;
    else if (line.word == "lat")
        type = COMM_LAT;
    else if (line.word == "telnet")
        type = COMM_TELNET;
    else
        return refuse(line);
    set_session_param(session(), CP_COMM_TYPE, type);
    return SCRIPT_OK;
}

int print_screen(const Line& line) {
    request(line, SM_PRINT_SCREEN);
    return SCRIPT_OK;
}

int ring_bell(const Line& line) {
    request(line, SM_BEEP);
    return SCRIPT_OK;
}

int run_script(const Line& line) {
    std::string run = "run";
    std::string name = line.name;
    char* words[] = {run.data(), name.data(), nullptr};
    return hook::script_eval_file(line.interp, 2, words);
}

int send(const Line& line) {
    send_runs(line, line.text, SM_SEND_TEXT_AS_KEYS, KEY_MODE_TYPED);
    return SCRIPT_OK;
}

int send_user_answer(const Line& line, uint32_t code) {
    if (!connected())
        return refuse(line);
    char answer[USER_ANSWER_SIZE] = "";
    UserAnswerRequest ask{line.word.c_str(), answer, USER_ANSWER_SIZE};
    if (!script_request_val(line.interp, code, 0, &ask))
        return refuse(line);
    answer[USER_ANSWER_SIZE - 1] = 0;
    std::string reply = std::string(answer) + "\r";
    script_request_val(line.interp, SM_SEND_TEXT_AS_KEYS, static_cast<intptr_t>(reply.size()),
                       reply.c_str());
    // A password must not linger in memory after it went out.
    std::memset(answer, 0, sizeof answer);
    std::fill(reply.begin(), reply.end(), '\0');
    return SCRIPT_OK;
}

int send_username(const Line& line) { return send_user_answer(line, REQ_SEND_USERNAME); }

int send_password(const Line& line) { return send_user_answer(line, REQ_SEND_PASSWORD); }

int stop_bits(const Line& line) {
    if (line.word != "1" && line.word != "2")
        return refuse(line);
    set_session_param(session(), CP_STOP_BITS, line.word == "2" ? 1 : 0);
    reapply_serial();
    return SCRIPT_OK;
}

// The text runs in the shell and the script waits for it; a stop request ends the wait and the
// script.
int run_system(const Line& line) {
    const int outcome = hook::run_system_command(line.text.c_str());
    if (outcome < 0)
        return refuse(line);
    if (outcome > 0)
        end_script(line);
    return SCRIPT_OK;
}

int timer(const Line& line) {
    long seconds = 0;
    if (!digits_value(line.word, &seconds))
        return refuse(line);
    line.interp->legacy_wait_timeout = static_cast<int>(seconds);
    return SCRIPT_OK;
}

int timer_off(const Line& line) {
    line.interp->legacy_wait_timeout = LONG_WAIT_SECONDS;
    return SCRIPT_OK;
}

// The user types (echoed, keyboard unlocked) until the text arrives; the legacy state comes
// back afterwards, however the wait ended.
int type_until(const Line& line) {
    ScriptInterp* interp = line.interp;
    if (!interp->legacy_echo)
        request(line, SM_RESET_MODE, MODE_LEGACY_NO_ECHO);
    if (interp->legacy_keyboard_locked)
        request(line, SM_RESET_MODE, MODE_LEGACY_KEYBOARD_LOCK);
    wait_for_value(line, LONG_WAIT_SECONDS);
    if (!interp->legacy_echo)
        request(line, SM_SET_MODE, MODE_LEGACY_NO_ECHO);
    if (interp->legacy_keyboard_locked)
        request(line, SM_SET_MODE, MODE_LEGACY_KEYBOARD_LOCK);
    return SCRIPT_OK;
}

int wait_for(const Line& line) {
    wait_with_timeout(line);
    return SCRIPT_OK;
}

const Statement statements[] = {
    {"baud-rate", Form::WORD, baud_rate},
    {"rx-baud", Form::WORD, baud_rate},
    {"tx-baud", Form::WORD, baud_rate},
    {"break", Form::WORD, send_break},
    {"clear-line", Form::EMPTY, clear_line},
    {"close", Form::EMPTY, close_receive},
    {"printer-off", Form::EMPTY, close_receive},
    {"comment", Form::EMPTY_OR_TEXT, comment},
    {"data-bits", Form::WORD, data_bits},
    {"debug", Form::EMPTY, debug_on},
    {"no-debug", Form::EMPTY, debug_off},
    {"dial", Form::TEXT, dial},
    {"display", Form::TEXT, display},
    {"dtr-set", Form::EMPTY, dtr_set},
    {"dtr-clear", Form::EMPTY, dtr_clear},
    {"hang-up", Form::EMPTY, dtr_clear},
    {"echo", Form::EMPTY, echo_on},
    {"no-echo", Form::EMPTY, echo_off},
    {"exit-emulator", Form::EMPTY, exit_emulator},
    {"exit-emulator-on", Form::TEXT, exit_emulator_on},
    {"exit-script", Form::EMPTY, exit_script},
    {"exit-script-on", Form::TEXT, exit_script_on},
    {"fprint", Form::WORD, print_file},
    {"keyboard-off", Form::EMPTY, keyboard_off},
    {"keyboard-on", Form::EMPTY, keyboard_on},
    {"load", Form::WORD, load_setup},
    {"no-skip-on", Form::TEXT, no_skip_on},
    {"skip-on", Form::TEXT, skip_on},
    {"skip", Form::WORD, skip},
    {"no-xon/xoff", Form::EMPTY, flow_off},
    {"xon/xoff", Form::EMPTY, flow_xon_xoff},
    {"nts", Form::WORD, network_host},
    {"open", Form::WORD, open_receive},
    {"printer-on", Form::EMPTY_OR_WORD, printer_on},
    {"parity", Form::WORD, parity},
    {"port", Form::WORD, port},
    {"print-screen", Form::EMPTY_OR_WORD, print_screen},
    {"ring-bell", Form::EMPTY, ring_bell},
    {"script", Form::WORD, run_script},
    {"send", Form::TEXT, send},
    {"send-username", Form::WORD, send_username},
    {"send-password", Form::WORD, send_password},
    {"stop-bits", Form::WORD, stop_bits},
    {"system", Form::EMPTY_OR_TEXT, run_system},
    {"timer", Form::WORD, timer},
    {"timer-off", Form::EMPTY, timer_off},
    {"type-until", Form::TEXT, type_until},
    {"wait-for", Form::TEXT, wait_for},
};

bool form_fits(Form form, const Line& line) {
    switch (form) {
        case Form::EMPTY: return line.empty;
        case Form::WORD: return line.single_word;
        case Form::TEXT: return !line.empty;
        case Form::EMPTY_OR_WORD: return line.empty || line.single_word;
        case Form::EMPTY_OR_TEXT: return true;
    }
    return false;
}

// The blanks that separate the words of a value, as the evaluator reads them.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

int run_system_command(const char* text) {
    const char* argv[] = {"/bin/sh", "-c", text ? text : "", nullptr};
    int error = 0;
    const pid_t pid = child_start(argv, &error);
    if (pid < 0)
        return -1;
    return sys_wait_child(pid, nullptr) ? 0 : 1;
}

void implicit_commands_init(ScriptInterp* interp) {
    if (interp->legacy_initialised)
        return;
    interp->legacy_initialised = 1;
    interp->legacy_wait_timeout = DEFAULT_WAIT_SECONDS;
    interp->legacy_echo = 0;
    script_request(interp, SM_SET_MODE, MODE_LEGACY_NO_ECHO, 0);
    interp->legacy_keyboard_locked = 1;
    script_request(interp, SM_SET_MODE, MODE_LEGACY_KEYBOARD_LOCK, 0);
}

int eval_implicit_command(ScriptInterp* interp, const char*, const char* keyword,
                          const char* value, int value_length, const char* first_word,
                          int first_word_length, bool empty, bool single_word) {
    implicit_commands_init(interp);
    Line line{interp, keyword, std::string(), std::string(), std::string(), empty, single_word};
    if (value && value_length > 0) {
        const char* start = value;
        const char* end = value + value_length;
        while (start < end && is_blank(*start))
            ++start;
        line.text.assign(start, end);
        const char* word_end = start;
        while (word_end < end && !is_blank(*word_end))
            ++word_end;
        line.name.assign(start, word_end);
    }
    if (first_word && first_word_length > 0)
        line.word.assign(first_word, static_cast<size_t>(first_word_length));
    for (const Statement& statement : statements) {
        if (std::strcmp(statement.keyword, keyword) != 0)
            continue;
        if (!form_fits(statement.form, line))
            return refuse(line);
        result_reset(interp);
        return statement.run(line);
    }
    return refuse(line);
}
