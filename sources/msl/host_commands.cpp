/*
 * Script commands that check their arguments, pass requests to the host session or its window, and
 * leave an answer or an empty text as the interpreter's result. Plain numbers travel through
 * script_request; script_request_val carries a pointer to a text or a request record. Text to send
 * is cut into literal runs and key lists, which go out in their written order. Screen reads use
 * one record twice, first to learn the size and then to fill a buffer. Waits are either set up in
 * the session and started later, or timed and answered at once.
 */
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/session.h"
#include "display/dispatcher.h"
#include "msl/script_interp.h"
#include "msl/script_result.h"
#include "msl/terminal_commands.h"
#include "msl/terminal_params.h"
#include "settings/settings_store.h"

namespace {

constexpr const char* ANY_ARGS = "?arg arg ...?";
constexpr const char* SCREEN_USAGE = "start-row start-col [ end-row ] end-col";
constexpr const char* WAIT_USAGE =
    "[ string \"string\" | script \"name\" | timeout # | reset | start | # seconds [ for "
    "\"string\" | system | record ]";
// A longer token is skipped as naming no key. The limit covers the whole token, so after the 15
// characters of the system-request prefix 34 remain for its text.
constexpr size_t KEY_TOKEN_MAX = 49;
constexpr const char* SYSREQ_PREFIX = "system-request-";

// Requests that this platform does not serve.
enum : uint32_t {
    REQ_WAIT_CURSOR_POS = 3991,
    REQ_HP_HANDSHAKE = 3992,
};

// Text without leading digits gives 0 and "12ab" gives 12, so callers that refuse 0 also refuse
// non-numeric arguments.
int number_of(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

void set_number_result(ScriptInterp* interp, intptr_t n) {
    // The string is a temporary that dies with this statement, so the result must not go on
    // pointing at it.
    result_set(interp, std::to_string(n).c_str(), RESULT_VOLATILE);
}

// A number token of a key list: digits of the base after the lead character; -1 when it is
// no number or 256 or more.
int key_list_number(const std::string& digits, int base) {
    if (digits.empty())
        return -1;
    char* end = nullptr;
    const long n = std::strtol(digits.c_str(), &end, base);
    // The whole token must be used up: "08" leaves an "8" that is not octal and is refused. Octal
    // "377" is 255 and passes, "400" is 256 and fails.
    if (*end || n < 0 || n > 255)
        return -1;
    return static_cast<int>(n);
}

// One token of a key list: the key code it sends, or -1 when it names no key (it is skipped).
int key_list_code(ScriptInterp* interp, std::string token) {
    if (token.empty() || token.size() > KEY_TOKEN_MAX)
        return -1;
    // The first character picks the base: "033", "27" and "x1b" all give 27. This happens before
    // lower-casing, so "X1b" is looked up as a key name, while a name starting with a small x is
    // taken as hexadecimal and never looked up.
    const char lead = token[0];
    if (lead == '0')
        return token.size() == 1 ? -1 : key_list_number(token.substr(1), 8);
    if (lead >= '1' && lead <= '9')
        return key_list_number(token, 10);
    if (lead == 'x')
        return token.size() == 1 ? -1 : key_list_number(token.substr(1), 16);
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF.
    for (char& c : token)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t prefix = std::strlen(SYSREQ_PREFIX);
    // "system-request-abc" first hands over "abc" and then resolves as plain "system-request". The
    // text must be set here, since send_key_list sends the key as soon as this returns. It arrives
    // in lower case.
    if (token.compare(0, prefix, SYSREQ_PREFIX) == 0) {
        const std::string text = token.substr(prefix);
        script_request_val(interp, SM_SET_SYSREQ_TEXT, 0, text.c_str());
        token = "system-request";
    }
    return lookup_host_key(interp, token.c_str());
}

}  // namespace

// Sends the keys one by one from left to right: "27,x41" sends 27, then 65. Blanks around commas
// are not trimmed and become part of the token. Empty or unknown tokens are passed over without
// stopping the rest, and an empty list sends nothing.
void send_key_list(ScriptInterp* interp, const std::string& list, int mode) {
    size_t start = 0;
    for (;;) {
        const size_t comma = list.find(',', start);
        const std::string token = list.substr(start, comma == std::string::npos ? std::string::npos
                                                                                : comma - start);
        const int code = key_list_code(interp, token);
        if (code >= 0)
            script_request(interp, SM_LOCAL_FUNCTION, code & 0xFFFF, mode);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
}

namespace {

// The wait-for-text request: 1 found, 0 time-out, -1 stopped.
intptr_t wait_for_text(ScriptInterp* interp, int seconds, const char* text, bool at, int row,
                       int col) {
    WaitStringRequest request{text, row, col, seconds, at ? 1 : 0};
    return script_request_val(interp, SM_WAIT_FOR_STRING, 0, &request);
}

// The answer becomes the result even when the wait was stopped, so the result is then "-1" beside
// SCRIPT_STOPPED. Only waits for a text also raise stop_requested.
int text_wait_result(ScriptInterp* interp, intptr_t answer, bool for_text) {
    set_number_result(interp, answer);
    if (answer != -1)
        return SCRIPT_OK;
    if (for_text)
        interp->stop_requested = 1;
    return SCRIPT_STOPPED;
}

// Shared by the reading-order and rectangle commands. With four arguments the end row is left out
// and equals the start row: "5 1 80" covers row 5, columns 1 to 80. The end column is the last
// argument in both forms.
int screen_common(ScriptInterp* interp, int argc, char** argv, bool reading_order) {
    if (argc != 4 && argc != 5)
        return usage_error(interp, argv[0], ANY_ARGS);
    const int start_row = number_of(argv[1]);
    const int start_col = number_of(argv[2]);
    const int end_row = argc == 5 ? number_of(argv[3]) : start_row;
    const int end_col = number_of(argv[argc - 1]);
    // Zero stands for both a literal 0 and an argument that is not a number.
    if (!start_row || !start_col || !end_row || !end_col)
        return usage_error(interp, argv[0], SCREEN_USAGE);
    // In reading order the end must lie after the start: 5 80 to 6 1 is accepted, 5 10 to 5 10 is
    // refused. Rectangles skip this test.
    if (reading_order && !(end_row > start_row || (end_row == start_row && end_col > start_col)))
        return usage_error(interp, argv[0], SCREEN_USAGE);
    // The first request carries no buffer and only asks for the size, which comes back in
    // request.result.
    ScreenTextRequest request{reading_order ? SCREEN_TEXT_STREAM_LENGTH : SCREEN_TEXT_RECT_SIZE,
                              start_row, start_col, end_row, end_col, nullptr, 0, 0, 0};
    script_request_val(interp, SM_SCREEN_TEXT, 0, &request);
    // Nothing to read is not an error: the script gets an empty result.
    if (request.result <= 0) {
        result_reset(interp);
        return SCRIPT_OK;
    }
    std::vector<char> buffer(static_cast<size_t>(request.result) + 1, 0);
    request.operation = reading_order ? SCREEN_TEXT_STREAM : SCREEN_TEXT_RECT;
    request.buffer = buffer.data();
    script_request_val(interp, SM_SCREEN_TEXT, 0, &request);
    // The extra byte is set again after the request, so the text ends inside the buffer whatever
    // was written there.
    buffer.back() = 0;
    result_set(interp, buffer.data(), RESULT_VOLATILE);
    return SCRIPT_OK;
}

// Serves the commands that take no arguments and report nothing; the result is cleared after the
// request, so nothing it left there reaches the script.
int simple_request(ScriptInterp* interp, int argc, char** argv, uint32_t code) {
    if (argc != 1)
        return usage_error(interp, argv[0], "");
    script_request(interp, code, 0, 0);
    result_reset(interp);
    return SCRIPT_OK;
}

// Attribute words of "color", joined by "+"; -1 for an unknown word.
int color_attribute(const char* text) {
    // "normal" counts only when it stands alone; "normal+bold" fails below as an unknown word.
    if (std::strcmp(text, "normal") == 0)
        return 0;
    static const struct {
        const char* name;
        int bit;
    } words[] = {{"blink", 1}, {"reverse", 2}, {"underline", 4}, {"bold", 8}, {"dim", 8}};
    // Bits are combined, so "blink+underline" gives 1 | 4 = 5. "bold" and "dim" share bit 8 and
    // cannot be told apart afterwards.
    int attribute = 0;
    const std::string all = text;
    size_t start = 0;
    for (;;) {
        const size_t plus = all.find('+', start);
        const std::string word =
            all.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        // Reset for each word, so an unknown or empty one, as in "bold+", makes the whole text
        // invalid.
        int bit = -1;
        for (const auto& w : words)
            if (word == w.name)
                bit = w.bit;
        if (bit < 0)
            return -1;
        attribute |= bit;
        if (plus == std::string::npos)
            return attribute;
        start = plus + 1;
    }
}

}  // namespace

// Collects literal characters in run and sends them when a key list or the end is reached.
// "ab^M<x1b>cd" sends the three bytes "ab" and 13, then key 27, then "cd".
void send_text_common(ScriptInterp* interp, char* text, unsigned code) {
    std::string run;
    // The length is passed along because run may contain a NUL, which "^@" produces. Empty runs
    // send nothing, so adjacent key lists cause no empty requests.
    const auto flush = [&] {
        if (!run.empty())
            script_request_val(interp, code, static_cast<intptr_t>(run.size()), run.c_str());
        run.clear();
    };
    for (const char* p = text; *p;) {
        if (*p == '^') {
            const char next = p[1];
            // A lone ^ at the end is dropped; what was collected before it is still sent.
            if (!next)
                break;
            // "^@" to "^Z" become codes 0 to 26, and small letters match their capitals. "^<" and
            // "^^" give the plain character, the only way to send a literal < or ^ from here.
            // After any other character both are dropped.
            if (next >= 64 && next <= 90)
                run += static_cast<char>(next - 64);
            else if (next >= 'a' && next <= 'z')
                run += static_cast<char>(next - 'a' + 1);
            else if (next == '[')
                run += '\x1b';
            else if (next == '?')
                run += '\x7f';
            else if (next == '<' || next == '^')
                run += next;
            p += 2;
            continue;
        }
        if (*p == '<') {
            const char* close = std::strchr(p + 1, '>');
            // Without a closing > the rest of the text is not sent, only the run collected so far.
            if (!close)
                break;
            // Must come before the keys, or they would overtake the text written in front of them.
            flush();
            send_key_list(interp, std::string(p + 1, close), KEY_MODE_TYPED);
            p = close + 1;
            continue;
        }
        run += *p++;
    }
    flush();
}

int Msl_SendCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return usage_error(interp, argv[0], "text");
    send_text_common(interp, argv[1], SM_SEND_TEXT_AS_KEYS);
    result_reset(interp);
    return SCRIPT_OK;
}

// Reads ^ and <...> just as Msl_SendCmd does; only the request code for the literal runs differs.
int Msl_SendAsIsCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return usage_error(interp, argv[0], "text");
    send_text_common(interp, argv[1], SM_SEND_TEXT_AS_IS);
    result_reset(interp);
    return SCRIPT_OK;
}

// Skips send_text_common, so ^ and < go out as ordinary characters, under the same request code as
// Msl_SendCmd. An empty text sends nothing.
int Msl_SendRawDataCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return usage_error(interp, argv[0], "text");
    const size_t length = std::strlen(argv[1]);
    if (length)
        script_request_val(interp, SM_SEND_TEXT_AS_KEYS, static_cast<intptr_t>(length), argv[1]);
    result_reset(interp);
    return SCRIPT_OK;
}

// Picks the form by argument count and first word. The named forms must be tested before the timed
// ones, because number_of would read a name as 0 seconds. The early reset gives forms that report
// nothing an empty result.
int Msl_WaitCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    result_reset(interp);
    if (argc < 2)
        return usage_error(interp, argv[0], WAIT_USAGE);
    Session* session = get_current_session();
    const std::string form = argv[1];
    // These three forms only store settings in the session; "start" is what runs the wait and
    // "reset" cancels it.
    if (argc == 3 && form == "string") {
        session_add_wait_string(session, argv[2]);
        return SCRIPT_OK;
    }
    if (argc == 3 && form == "script") {
        session_set_wait_script(session, argv[2]);
        return SCRIPT_OK;
    }
    if (argc == 3 && form == "timeout") {
        session_set_wait_timeout(session, number_of(argv[2]));
        return SCRIPT_OK;
    }
    if (argc == 2 && form == "start") {
        const int found = session_start_wait(session);
        // usage_error has put its message in interp->result. It is joined to "-1" in a separate
        // string first, so the result is not replaced from its own storage.
        if (found == -1) {
            usage_error(interp, argv[0], WAIT_USAGE);
            const std::string message = std::string("-1") + interp->result;
            result_set(interp, message.c_str(), RESULT_VOLATILE);
            return SCRIPT_ERROR;
        }
        set_number_result(interp, found);
        return SCRIPT_OK;
    }
    if (argc == 2 && form == "reset") {
        session_cancel_wait(session);
        return SCRIPT_OK;
    }
    // A missing number is sent as 0.
    if ((argc == 2 || argc == 3) && form == "system") {
        set_number_result(interp, script_request(interp, SM_WAIT_HOST_READY,
                                                 argc == 3 ? number_of(argv[2]) : 0, 0));
        return SCRIPT_OK;
    }
    if (argc >= 2 && argc <= 4 && form == "record") {
        set_number_result(interp, script_request(interp, SM_WAIT_KEYBOARD_UNLOCK,
                                                 argc >= 3 ? number_of(argv[2]) : 0,
                                                 argc == 4 ? number_of(argv[3]) : 0));
        return SCRIPT_OK;
    }
    if (argc == 2 && form == "block") {
        script_request(interp, SM_WAIT_MODE_299, 0, 0);
        return SCRIPT_OK;
    }
    if ((argc == 2 || argc == 3) && form == "hp-handshake") {
        script_request(interp, REQ_HP_HANDSHAKE, argc == 3 ? number_of(argv[2]) : 0, 0);
        set_number_result(interp, 0);
        return SCRIPT_OK;
    }
    // The timed forms: n seconds, n [seconds] for text [at row col], n seconds|for cursor-pos.
    const int seconds = number_of(argv[1]);
    // Gives an empty string past the last argument, so the comparisons below cannot read beyond
    // argv.
    const auto word = [&](int i) { return i < argc ? std::string(argv[i]) : std::string(); };
    if (argc == 3 && word(2) == "seconds") {
        const intptr_t answer = wait_for_text(interp, seconds, nullptr, false, 0, 0);
        // No text is awaited here, so anything but a stop is reported as 0.
        return text_wait_result(interp, answer == -1 ? -1 : 0, false);
    }
    if (argc == 6 && (word(2) == "seconds" || word(2) == "for") && word(3) == "cursor-pos") {
        script_request(interp, REQ_WAIT_CURSOR_POS, seconds, 0);
        set_number_result(interp, 0);
        return SCRIPT_OK;
    }
    // Takes "10 seconds for text"; the next form is the short "10 for text". Both pass no
    // position.
    if (argc == 5 && word(2) == "seconds" && word(3) == "for")
        return text_wait_result(interp, wait_for_text(interp, seconds, argv[4], false, 0, 0),
                                true);
    if (argc == 4 && word(2) == "for")
        return text_wait_result(interp, wait_for_text(interp, seconds, argv[3], false, 0, 0),
                                true);
    // "10 for READY at 5 20" waits up to 10 seconds with row 5 and column 20 as the position.
    if (argc == 7 && word(2) == "for" && word(4) == "at")
        return text_wait_result(interp,
                                wait_for_text(interp, seconds, argv[3], true, number_of(argv[5]),
                                              number_of(argv[6])),
                                true);
    return usage_error(interp, argv[0], WAIT_USAGE);
}

int Msl_CursorCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 3)
        return usage_error(interp, argv[0], "row col");
    script_request(interp, SM_MOVE_CURSOR, number_of(argv[1]), number_of(argv[2]));
    result_reset(interp);
    return SCRIPT_OK;
}

int Msl_ScreenCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    return screen_common(interp, argc, argv, true);
}

// Same arguments as Msl_ScreenCmd, but the coordinates are corners of a block, so the end column
// may lie left of the start column without a usage error.
int Msl_ScreenRectCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    return screen_common(interp, argc, argv, false);
}

int Msl_UnprotectedFieldCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return usage_error(interp, argv[0], ANY_ARGS);
    // Cleared early because a field that is not found returns success without setting a result.
    result_reset(interp);
    const int field = number_of(argv[1]);
    if (field < 1)
        return usage_error(interp, argv[0], "field-number");
    ScreenTextRequest request{SCREEN_TEXT_LOCATE_FIELD, 1, 1, 0, 0, nullptr, 0, field, 1};
    script_request_val(interp, SM_SCREEN_TEXT, 0, &request);
    if (request.result < 1)
        return SCRIPT_OK;
    std::vector<char> buffer(static_cast<size_t>(request.result) + 2, 0);
    // The record of the locate request is used again, so whatever that request stored in it is
    // still there for the read.
    request.operation = SCREEN_TEXT_FIELD;
    request.buffer = buffer.data();
    script_request_val(interp, SM_SCREEN_TEXT, 0, &request);
    buffer.back() = 0;
    result_set(interp, buffer.data(), RESULT_VOLATILE);
    return SCRIPT_OK;
}

int Msl_DisplayCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return usage_error(interp, argv[0], "\"string\"");
    // The window converts the text in place for IBM screens: it gets its own copy.
    std::vector<char> text(argv[1], argv[1] + std::strlen(argv[1]) + 1);
    // The copy includes the terminating NUL and lives until this command returns.
    script_request_val(interp, SM_DISPLAY_TEXT, 0, text.data());
    result_reset(interp);
    return SCRIPT_OK;
}

int Msl_ClearScreenCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    return simple_request(interp, argc, argv, SM_CLEAR_SCREEN);
}

int Msl_SendBreakCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    return simple_request(interp, argc, argv, SM_SEND_BREAK);
}

int Msl_SendAbortOutputCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    return simple_request(interp, argc, argv, SM_SEND_ABORT_OUTPUT);
}

int Msl_AsciiCodeCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return usage_error(interp, argv[0], "character");
    // The cast keeps bytes above 127 positive, so 0xE9 gives 233. An empty argument gives 0, the
    // value of its NUL.
    set_number_result(interp, static_cast<unsigned char>(argv[1][0]));
    return SCRIPT_OK;
}

int Msl_ColorCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    constexpr const char* usage = "attribute background-color foregound-color";
    constexpr int COLOR_KIND = 7;
    // Too few arguments get the general usage text, too many the detailed one.
    if (argc < 3)
        return usage_error(interp, argv[0], ANY_ARGS);
    if (argc != 4)
        return usage_error(interp, argv[0], usage);
    const int attribute = color_attribute(argv[1]);
    const int background = lookup_script_value_of_kind(interp, argv[2], COLOR_KIND);
    const int foreground = lookup_script_value_of_kind(interp, argv[3], COLOR_KIND);
    // All three values are checked before the request, so a bad name leaves the colours untouched.
    if (attribute < 0 || background < 0 || foreground < 0)
        return usage_error(interp, argv[0], usage);
    ColorPair pair{background, foreground};
    script_request_val(interp, SM_SET_COLOR, attribute, &pair);
    result_reset(interp);
    return SCRIPT_OK;
}

int Msl_LockColumnsCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    // Zero, negative and non-numeric counts are all refused.
    if (argc != 2 || number_of(argv[1]) < 1)
        return usage_error(interp, argv[0], "columns");
    script_request(interp, SM_LOCK_COLUMNS, number_of(argv[1]), 0);
    result_reset(interp);
    return SCRIPT_OK;
}

int Msl_UnlockColumnsCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 1) {
        result_reset(interp);
        result_append(interp, "wrong # args: should be \"", argv[0], "\"", nullptr);
        return SCRIPT_ERROR;
    }
    script_request(interp, SM_UNLOCK_COLUMNS, 0, 0);
    result_reset(interp);
    return SCRIPT_OK;
}
