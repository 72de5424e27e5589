/*
 * Script commands for file transfer, printing, session, other instances and window become calls to
 * the host program here. A command checks its word count, turns its words into numbers or texts,
 * and then sends a numbered request through script_request or script_request_val, or calls the
 * session and window services directly. The outcome goes back through the interpreter's result:
 * empty, a short word such as "1" or "true", or an error text with SCRIPT_ERROR. The helpers in
 * the unnamed namespace carry the shared shapes of this work, so many commands just name a request
 * code and a usage text. Msl_IndfileCmd instead gathers its words in a record and passes its
 * address.
 */
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "comm/comm_hooks.h"
#include "comm/session.h"
#include "comm/trace.h"
#include "display/dispatcher.h"
#include "display/display_hooks.h"
#include "display/transfer_front_end.h"
#include "display/wait_loops.h"
#include "settings/window_bridge.h"
#include "display/window_services.h"
#include "settings/indfile_settings.h"
#include "msl/script_interp.h"
#include "msl/script_result.h"
#include "msl/terminal_commands.h"
#include "msl/terminal_params.h"
#include "settings/settings_store.h"

namespace {

// Counts the terminator, so an answer text has at most 1023 characters.
constexpr int TEXT_REQUEST_SIZE = 1024;
// Sent as the protocol number of the request and compared again afterwards, since transfer() waits
// for this protocol alone.
constexpr int PROTOCOL_KERMIT = 5;

// Requests that this platform does not serve.
enum : uint32_t {
    REQ_SEND_INDFILE = 4005,
    REQ_RECV_INDFILE = 4006,
    REQ_INDFILE = 3968,
    REQ_GET_PRINTER_NAME = 3961,
    REQ_AUTO_UPDATE_PRINTER = 3982,
    REQ_USE_DEFAULT_PRINTER = 3983,
    // The codes for on-open, on-before-close and on-close must stay consecutive and in this order:
    // Msl_SessionCmd adds the index of the word to the first one, so "on-close" (index 2) gives
    // 4015 + 2 = 4017.
    REQ_SESSION_ON_OPEN = 4015,
    REQ_SESSION_ON_BEFORE_CLOSE = 4016,
    REQ_SESSION_ON_CLOSE = 4017,
    REQ_INSTANCE_ID = 3919,
    REQ_INSTANCE_LIST = 3920,
    REQ_INSTANCE_STATUS = 3921,
    REQ_INSTANCE_TITLE = 3922,
    REQ_INSTANCE_EVAL = 3923,
    REQ_INSTANCE_EVAL_ASYNC = 3924,
    REQ_INSTANCE_RUN = 3925,
    REQ_INSTANCE_EXIT = 3927,
    REQ_INSTANCE_FOCUS = 3928,
    REQ_INSTANCE_ON_NEW = 3929,
    REQ_INSTANCE_ON_EXIT = 3930,
    REQ_ALWAYS_MINIMIZED = 3987,
};

// Starts with a space because appended_usage puts the text directly behind the command word, with
// no separator of its own.
constexpr const char* SESSION_USAGE =
    " session [ open | close | modify | wait | active | on-open [cmd] | on-before-close [cmd] | "
    "on-close [cmd] ]";
constexpr const char* EMULATOR_USAGE =
    " list | id eval cmd |id eval-async cmd |id run file |id run-async file |\n id exit | id "
    "focus | id status | id title | on-new [cmd] | on-exit [cmd]";
constexpr const char* INDFILE_USAGE =
    "[put | get | set \"local-file\" \"remote-file\"] [cms | tso | cics] [ascii yes | no] [crlf "
    "yes | no] [convert yes | no] [append | overwrite] [default | fixed | variable | undefined] "
    "[tracks | cylinders | avblocks] [lrecl \"size\"] [block-size \"size\"] [space \"space1\" "
    "\"space2\"] [options \"options\"] [program \"name\"]";
constexpr const char* WINDOW_USAGE =
    "[ maximize | minimize | always-minimized | restore | hide | show | size | position | "
    "geometry | focus | title ]";
constexpr const char* CAPTURE_NOT_AVAILABLE = "capture is not available";

// Reads as far as the digits go: "12abc" gives 12, and a text without a leading number gives 0.
// Callers that must refuse such texts have to check them first, as instance_of does.
int number_of(const char* text) { return static_cast<int>(std::strtol(text, nullptr, 10)); }

// "wrong # args: should be \"" + command word + text + "\"".
int appended_usage(ScriptInterp* interp, const char* command, const char* text) {
    // The reset drops any earlier result, so the message holds the usage text alone. The nullptr
    // ends the variable argument list of result_append and must stay last.
    result_reset(interp);
    result_append(interp, "wrong # args: should be \"", command, text, "\"", nullptr);
    return SCRIPT_ERROR;
}

// The common ending of commands that have nothing to tell: the reset comes after the work, so text
// left in the result up to then does not become the command's answer.
int done(ScriptInterp* interp) {
    result_reset(interp);
    return SCRIPT_OK;
}

// For commands without arguments: argc counts the command word itself, so 1 means that nothing
// follows it. The answer of the request is dropped.
int request_only(ScriptInterp* interp, int argc, char** argv, uint32_t code) {
    if (argc != 1)
        return usage_error(interp, argv[0], "");
    script_request(interp, code, 0, 0);
    return done(interp);
}

// For commands with one file name, which travels as the value of the request. The answer is
// dropped, so the script gets an empty result whether or not the request was carried out.
int file_request(ScriptInterp* interp, int argc, char** argv, uint32_t code, const char* usage) {
    if (argc != 2)
        return appended_usage(interp, argv[0], usage);
    script_request_val(interp, code, 0, argv[1]);
    return done(interp);
}

// Both words are literals that live as long as the program, which is what allows RESULT_STATIC
// here.
int true_false(ScriptInterp* interp, bool value) {
    result_set(interp, value ? "true" : "false", RESULT_STATIC);
    return SCRIPT_OK;
}

// The text often comes from a temporary string of the caller that is gone after the return, hence
// RESULT_VOLATILE. As a std::string it has its own storage, so the reset before it cannot destroy
// it.
int fail_with(ScriptInterp* interp, const std::string& text) {
    result_reset(interp);
    result_set(interp, text.c_str(), RESULT_VOLATILE);
    return SCRIPT_ERROR;
}

// Sends a request whose answer is written into the buffer passed as its value. The meaning of
// wparam depends on the code: the title request takes the instance number, the list request 0 or
// 1. The buffer starts zeroed, so a request that writes nothing yields an empty text.
std::string text_request(ScriptInterp* interp, uint32_t code, intptr_t wparam) {
    char buffer[TEXT_REQUEST_SIZE] = {};
    script_request_val(interp, code, wparam, buffer);
    // Ends the text even when the answer filled the whole buffer; without it the string
    // constructor could read past the end.
    buffer[TEXT_REQUEST_SIZE - 1] = 0;
    return buffer;
}

// Shared by sending and receiving; the code decides the direction. Kermit ends with an empty
// result after a wait, the other protocols answer "true" or "false" from the request's return
// value without waiting here.
int transfer(ScriptInterp* interp, int argc, char** argv, uint32_t code) {
    static const struct {
        const char* name;
        int protocol;
    } protocols[] = {{"kermit", PROTOCOL_KERMIT}, {"xmodem", 0}, {"ymodem", 2}, {"zmodem", 7}};
    // Stays -1 for a wrong word count as well as for an unknown name, so one test covers both.
    // That test must be "below 0", because 0 is the number of xmodem.
    int protocol = -1;
    if (argc == 3)
        for (const auto& p : protocols)
            if (std::strcmp(argv[1], p.name) == 0)
                protocol = p.protocol;
    if (protocol < 0)
        return appended_usage(interp, argv[0],
                              " [kermit | xmodem | ymodem | zmodem] \"file-name\"");
    // For Kermit this return value is not looked at; the loop below asks for the running state
    // instead.
    const intptr_t started = script_request_val(interp, code, protocol, argv[2]);
    if (protocol != PROTOCOL_KERMIT)
        return true_false(interp, started != 0);
    // Kermit runs from the host data: the script waits for its end, polling the host.
    while (sys_transfer_running() && !sys_get_script_abort() && !sys_get_quit_requested())
        sys_poll_host();
    // Reached when the transfer has ended, but also when the script was aborted or a quit was
    // requested, so the empty result does not tell a script that the file arrived.
    return done(interp);
}

// Serves the binary command too, through its code. The word after the command is taken as the file
// name unseen, so a file may be called "append"; the options follow in either order.
int ascii_receive(ScriptInterp* interp, int argc, char** argv, uint32_t code, const char* usage) {
    if (argc < 2 || argc > 4)
        return appended_usage(interp, argv[0], usage);
    int flags = 0;
    for (int i = 2; i < argc; ++i) {
        // "append" is bit 1 and "display-data" bit 2, so both together send 3. A word that is
        // neither gives 0.
        const int bit = std::strcmp(argv[i], "append") == 0         ? 1
                        : std::strcmp(argv[i], "display-data") == 0 ? 2
                                                                    : 0;
        // Refuses unknown words and repeated ones: in "append append" the second finds its bit
        // already set.
        if (!bit || (flags & bit))
            return appended_usage(interp, argv[0], usage);
        flags |= bit;
    }
    script_request_val(interp, code, flags, argv[1]);
    return done(interp);
}

// An instance named by a decimal number or a single letter ("A" is 0); -1 otherwise.
int instance_of(const char* text) {
    // The letter's case does not matter: "b" gives 1. The cast keeps the argument of isalpha and
    // toupper in their valid range where plain char is signed.
    if (std::strlen(text) == 1 && std::isalpha(static_cast<unsigned char>(text[0])))
        return std::toupper(static_cast<unsigned char>(text[0])) - 'A';
    // An empty text would pass the digit loop below and come out as instance 0.
    if (!*text)
        return -1;
    // A sign or blank is refused here, although number_of would accept it: "-1" fails at its first
    // character, "12" goes on to give 12.
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9')
            return -1;
    return number_of(text);
}

// The IND$FILE transfer as a script asks for it; the texts are held whole or refused.
struct IndfileRequest {
    // Tells which groups of words were given, one bit for each group from 0x8 to 0x4000, so that a
    // field left at 0 differs from one set to 0. For the files, 0x1 stands alone for "set", put
    // makes it 3 and get makes it 7.
    int32_t flags;
    // The index of the word in the parser's list: cms 0, tso 1, cics 2. It counts as given when
    // flag 0x8 is set.
    int32_t host_system;
    // default 0, fixed 1, variable 2, undefined 3, marked by flag 0x100.
    int32_t record_format;
    // tracks 0, cylinders 1, avblocks 2, marked by flag 0x200.
    int32_t space_unit;
    uint8_t crlf;
    uint8_t ascii;
    uint8_t convert;
    uint8_t append;
    int32_t block_size;
    int32_t lrecl;
    int32_t space1;
    int32_t space2;
    // The limits count characters, and the extra byte of each text field holds the terminator.
    char local_file[INDFILE_LOCAL_FILE_MAX + 1];
    char remote_file[INDFILE_REMOTE_FILE_MAX + 1];
    char options[INDFILE_GET_OPTIONS_MAX + 1];
    char program[INDFILE_COMMAND_MAX + 1];
};

// N is deduced from the array itself, so the bound always matches the field, and a plain pointer
// does not compile.
template <size_t N>
bool copy_whole(char (&field)[N], const char* text) {
    // With N bytes at most N - 1 characters fit beside the terminator. A longer text is refused
    // before anything is written, which keeps the strcpy within the field.
    if (std::strlen(text) >= N)
        return false;
    std::strcpy(field, text);
    return true;
}

// Exact, case-sensitive comparison. Callers store the index or compute from it, so the order of
// the words in a list is part of the meaning; -1 means no match.
int word_index(const char* word, std::initializer_list<const char*> words) {
    int i = 0;
    for (const char* w : words) {
        if (std::strcmp(word, w) == 0)
            return i;
        ++i;
    }
    return -1;
}

// Reads the indfile words into the record; false for any misfit.
bool parse_indfile(int argc, char** argv, IndfileRequest* r) {
    // Words may come in any order. The loop head has no step, because each branch moves i past its
    // word and the values it used. The record must arrive zeroed, since its flags are tested
    // before they are set; after a false return it may be partly filled.
    for (int i = 1; i < argc;) {
        const char* word = argv[i];
        // The number of words behind this one; it has to be tested before argv[i + 1] or argv[i +
        // 2] is read.
        const int left = argc - i - 1;
        // Claims a group by its flag and fails when it is already taken, so "cms tso" is refused
        // at "tso", just like "cms cms".
        const auto take_group = [&](int32_t bit) {
            if (r->flags & bit)
                return false;
            r->flags |= bit;
            return true;
        };
        int n = -1;
        if ((n = word_index(word, {"put", "get", "set"})) >= 0) {
            // The order of the tests matters: the count of remaining words is checked before the
            // two file names are touched.
            if (!take_group(0x1) || left < 2 || !copy_whole(r->local_file, argv[i + 1]) ||
                !copy_whole(r->remote_file, argv[i + 2]))
                return false;
            // Adds to the 0x1 that take_group has set: put gives 3, get 7, set 1.
            r->flags |= n == 0 ? 3 : (n == 1 ? 7 : 1);
            i += 3;
        } else if ((n = word_index(word, {"cms", "tso", "cics"})) >= 0) {
            if (!take_group(0x8))
                return false;
            r->host_system = n;
            ++i;
        } else if ((n = word_index(word, {"ascii", "crlf", "convert"})) >= 0) {
            // The bits here and the fields below follow the order of the words in the list above;
            // all three must be changed together.
            const int32_t bits[] = {0x10, 0x20, 0x40};
            // "no" stands first so that the index is the value to store: no 0, yes 1. A missing or
            // different word gives -1 and is refused below.
            const int yes = left >= 1 ? word_index(argv[i + 1], {"no", "yes"}) : -1;
            if (!take_group(bits[n]) || yes < 0)
                return false;
            uint8_t* fields[] = {&r->ascii, &r->crlf, &r->convert};
            *fields[n] = static_cast<uint8_t>(yes);
            // "crlf yes" has n = 1, so it sets flag 0x20, stores 1 in crlf and uses up two words.
            i += 2;
        } else if ((n = word_index(word, {"overwrite", "append"})) >= 0) {
            // Both words share one flag; the index tells them apart, overwrite 0 and append 1.
            if (!take_group(0x80))
                return false;
            r->append = static_cast<uint8_t>(n);
            ++i;
        } else if ((n = word_index(word, {"default", "fixed", "variable", "undefined"})) >= 0) {
            if (!take_group(0x100))
                return false;
            r->record_format = n;
            ++i;
        } else if ((n = word_index(word, {"tracks", "cylinders", "avblocks"})) >= 0) {
            if (!take_group(0x200))
                return false;
            r->space_unit = n;
            ++i;
        } else if ((n = word_index(word, {"lrecl", "block-size"})) >= 0) {
            // The value is read by number_of without a check of its digits, so "lrecl abc" is
            // accepted and stores 0 with flag 0x400 set.
            if (!take_group(n == 0 ? 0x400 : 0x800) || left < 1)
                return false;
            (n == 0 ? r->lrecl : r->block_size) = number_of(argv[i + 1]);
            i += 2;
        } else if (std::strcmp(word, "space") == 0) {
            // Both amounts are required; "space 5" at the end of the command is a misfit.
            if (!take_group(0x1000) || left < 2)
                return false;
            r->space1 = number_of(argv[i + 1]);
            r->space2 = number_of(argv[i + 2]);
            i += 3;
        } else if ((n = word_index(word, {"options", "program"})) >= 0) {
            if (!take_group(n == 0 ? 0x2000 : 0x4000) || left < 1)
                return false;
            // A text too long for its field fails the whole command instead of being cut.
            if (!(n == 0 ? copy_whole(r->options, argv[i + 1])
                         : copy_whole(r->program, argv[i + 1])))
                return false;
            i += 2;
        } else {
            // One unknown word is enough to refuse the command, and since the request is sent
            // after parsing, nothing has happened by then.
            return false;
        }
    }
    return true;
}

}  // namespace

int Msl_ExitEmulatorCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 1)
        return usage_error(interp, argv[0], "");
    // The flag is set before the quit request goes out, so code that runs during the request
    // already sees it.
    interp->stop_requested = 1;
    script_request(interp, SM_QUIT, 0, 0);
    return done(interp);
}

int Msl_ExitScriptCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 1)
        return usage_error(interp, argv[0], "");
    // Sets the same flag as the emulator exit but sends no quit request.
    interp->stop_requested = 1;
    return done(interp);
}

int Msl_SendFileCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    return transfer(interp, argc, argv, SM_SEND_FILE);
}

int Msl_RecvFileCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    return transfer(interp, argc, argv, SM_RECEIVE_FILE);
}

int Msl_SendAsciiFileCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    return file_request(interp, argc, argv, SM_ASCII_SEND, " send-ascii-file \"file-name\"");
}

int Msl_SendBinaryFileCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    return file_request(interp, argc, argv, SM_BINARY_SEND, " send-binary-file \"file-name\"");
}

int Msl_RecvAsciiFileCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    return ascii_receive(interp, argc, argv, SM_ASCII_RECEIVE,
                         " recv-ascii-file \"file-name\" [append] [display-data]");
}

int Msl_RecvBinaryFileCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    return ascii_receive(interp, argc, argv, SM_BINARY_RECEIVE,
                         " recv-binary-file \"file-name\" [append] [display-data]");
}

int Msl_RecvAsciiStopCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 1)
        return appended_usage(interp, argv[0], " recv-ascii-stop");
    script_request(interp, SM_ASCII_RECEIVE_STOP, 0, 0);
    return done(interp);
}

int Msl_RecvBinaryStopCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 1)
        return appended_usage(interp, argv[0], " recv-binary-stop");
    script_request(interp, SM_BINARY_RECEIVE_STOP, 0, 0);
    return done(interp);
}

int Msl_SendIndfileCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 1)
        return usage_error(interp, argv[0], "");
    // Unlike the plain file commands, this one passes on whether the request was accepted, as
    // "true" or "false".
    return true_false(interp, script_request(interp, REQ_SEND_INDFILE, 0, 0) != 0);
}

int Msl_RecvIndfileCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 1)
        return usage_error(interp, argv[0], "");
    return true_false(interp, script_request(interp, REQ_RECV_INDFILE, 0, 0) != 0);
}

int Msl_PrintScreenCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    return request_only(interp, argc, argv, SM_PRINT_SCREEN);
}

int Msl_PrintFileCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return usage_error(interp, argv[0], "file-name");
    script_request_val(interp, SM_PRINT_FILE, 0, argv[1]);
    return done(interp);
}

int Msl_StartAutoPrintCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    return request_only(interp, argc, argv, SM_START_AUTO_PRINT);
}

int Msl_StopAutoPrintCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    return request_only(interp, argc, argv, SM_STOP_AUTO_PRINT);
}

int Msl_ToggleAutoPrintCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    return request_only(interp, argc, argv, SM_TOGGLE_AUTO_PRINT);
}

int Msl_OpenPrinterFileCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    return file_request(interp, argc, argv, SM_LOAD_PRINTER_FILE, " open-printer-file file-name");
}

int Msl_GetPrinterNameCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 1)
        return appended_usage(interp, argv[0], " get-printer-name");
    const std::string name = text_request(interp, REQ_GET_PRINTER_NAME, 0);
    // The string is local to this function, so its text must be handed over as volatile.
    result_set(interp, name.c_str(), RESULT_VOLATILE);
    return SCRIPT_OK;
}

int Msl_AutoUpdatePrinterCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 1)
        return appended_usage(interp, argv[0], "");
    script_request(interp, REQ_AUTO_UPDATE_PRINTER, 0, 0);
    return done(interp);
}

int Msl_UseDefaultPrinterCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 1)
        return appended_usage(interp, argv[0], "");
    script_request(interp, REQ_USE_DEFAULT_PRINTER, 0, 0);
    return done(interp);
}

int Msl_RingBellCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    return request_only(interp, argc, argv, SM_BEEP);
}

int Msl_SessionCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    // Clears the result up front, so the branches below can return SCRIPT_OK directly and leave it
    // empty.
    result_reset(interp);
    if (argc < 2 || argc > 3)
        return appended_usage(interp, argv[0], SESSION_USAGE);
    Session* session = get_current_session();
    const std::string word = argv[1];
    // The optional word turns the connect mode from 0 into 2. With a different third word "open"
    // does not match here and ends in the usage error further down.
    if (word == "open" && (argc == 2 || std::strcmp(argv[2], "no-message") == 0)) {
        // Nothing is left to do, and the result stays empty; "1" and "0" report an attempt made
        // here.
        if (is_session_connected(session))
            return SCRIPT_OK;
        // There may be no current session, which counts as a failed attempt. The hook below runs
        // after a successful connect only.
        const bool ok = session && session_connect(session, argc == 3 ? 2 : 0) != 0;
        if (ok)
            hook::after_connect(1);
        result_set(interp, ok ? "1" : "0", RESULT_STATIC);
        return SCRIPT_OK;
    }
    // Tested before the strict word count below, because these words may carry a command.
    const int handler = word_index(argv[1], {"on-open", "on-before-close", "on-close"});
    if (handler >= 0) {
        // Without a command the request carries a null value, which is distinct from an empty text
        // given by the script.
        script_request_val(interp, REQ_SESSION_ON_OPEN + static_cast<uint32_t>(handler), 0,
                           argc == 3 ? argv[2] : nullptr);
        return SCRIPT_OK;
    }
    if (argc != 2)
        return appended_usage(interp, argv[0], SESSION_USAGE);
    if (word == "close") {
        session_disconnect(session);
    } else if (word == "modify") {
        // The status is refreshed only when the reconfiguration answers nonzero.
        if (session_reconfigure_serial(session))
            hook::refresh_session_status(session);
    } else if (word == "wait") {
        session_start_wait(session);
    } else if (word == "active") {
        result_set(interp, is_session_connected(session) ? "1" : "0", RESULT_STATIC);
    } else {
        return appended_usage(interp, argv[0], SESSION_USAGE);
    }
    return SCRIPT_OK;
}

// The capture of the data stream is the trace writer's: it can be asked about, not started or
// stopped from a script.
int Msl_CaptureCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 2)
        return appended_usage(interp, argv[0], " option [arg]");
    const std::string word = argv[1];
    if (word == "start") {
        // The word count is tested first, so a malformed call gets the usage text and a
        // well-formed one learns that the capture is not available.
        if (argc != 3)
            return appended_usage(interp, argv[0], " start command");
        return fail_with(interp, CAPTURE_NOT_AVAILABLE);
    }
    if (word == "stop") {
        if (argc != 2)
            return appended_usage(interp, argv[0], " stop");
        return fail_with(interp, CAPTURE_NOT_AVAILABLE);
    }
    if (word == "active") {
        if (argc != 2)
            return appended_usage(interp, argv[0], " active");
        // Active means that a trace writer exists at this moment.
        result_set(interp, get_trace_writer() ? "1" : "0", RESULT_STATIC);
        return SCRIPT_OK;
    }
    return fail_with(interp, "bad option \"" + word + "\": should be start, or stop");
}

int Msl_EmulatorCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    result_reset(interp);
    if (argc < 2 || argc > 4)
        return appended_usage(interp, argv[0], EMULATOR_USAGE);
    // The fixed words are tried before the instance names. They cannot hide an instance, because a
    // name is one letter or all digits.
    const std::string first = argv[1];
    if (first == "list" && argc <= 3) {
        // The comparison is the number sent: 1 when a third word is present, whatever it says,
        // otherwise 0.
        const std::string list = text_request(interp, REQ_INSTANCE_LIST, argc == 3);
        result_set(interp, list.c_str(), RESULT_VOLATILE);
        return SCRIPT_OK;
    }
    if (first == "on-new" && argc <= 3) {
        script_request_val(interp, REQ_INSTANCE_ON_NEW, 0, argc == 3 ? argv[2] : nullptr);
        return SCRIPT_OK;
    }
    if (first == "on-exit" && argc == 3) {
        script_request_val(interp, REQ_INSTANCE_ON_EXIT, 0, argv[2]);
        return SCRIPT_OK;
    }
    if (first == "id" && argc == 2) {
        const intptr_t n = script_request(interp, REQ_INSTANCE_ID, 0, 0);
        // The reverse of instance_of: 2 becomes "C". Numbers outside 0 to 25 have no letter and
        // are shown as "A".
        const std::string id(1, static_cast<char>('A' + (n >= 0 && n < 26 ? n : 0)));
        result_set(interp, id.c_str(), RESULT_VOLATILE);
        return SCRIPT_OK;
    }
    // From here on the first word names an instance and the second an operation, so three words
    // are the least.
    if (argc < 3)
        return appended_usage(interp, argv[0], EMULATOR_USAGE);
    const int id = instance_of(argv[1]);
    if (id < 0)
        return SCRIPT_ERROR;
    const std::string op = argv[2];
    if (argc == 4 && (op == "eval" || op == "eval-async")) {
        const std::string command = argv[3];
        const intptr_t ok = script_request_val(
            interp, op == "eval" ? REQ_INSTANCE_EVAL : REQ_INSTANCE_EVAL_ASYNC, id,
            command.c_str());
        // A zero answer is a script error that quotes the command. On success the result is still
        // empty from the reset at the top.
        return ok ? SCRIPT_OK
                  : fail_with(interp, "failed to execute remote command: \"" + command + "\"");
    }
    if (argc == 4 && (op == "run" || op == "run-async")) {
        const intptr_t ok = script_request_val(interp, REQ_INSTANCE_RUN, id, argv[3]);
        return ok ? SCRIPT_OK
                  : fail_with(interp, std::string("failed to run remote file: \"") + argv[3] +
                                          "\"");
    }
    if (argc == 3 && (op == "exit" || op == "focus")) {
        const intptr_t ok =
            script_request(interp, op == "exit" ? REQ_INSTANCE_EXIT : REQ_INSTANCE_FOCUS, id, 0);
        // A refused exit or focus is not a script error; the script has to look at the "0".
        result_set(interp, ok ? "1" : "0", RESULT_STATIC);
        return SCRIPT_OK;
    }
    if (argc == 3 && op == "status") {
        const intptr_t state = script_request(interp, REQ_INSTANCE_STATUS, id, 0);
        // 1 is a display and 2 a printer; other answers, 0 included, read as "closed".
        result_set(interp, state == 1 ? "display" : (state == 2 ? "printer" : "closed"),
                   RESULT_STATIC);
        return SCRIPT_OK;
    }
    if (argc == 3 && op == "title") {
        const std::string title = text_request(interp, REQ_INSTANCE_TITLE, id);
        result_set(interp, title.c_str(), RESULT_VOLATILE);
        return SCRIPT_OK;
    }
    return fail_with(interp, "invalid command \"" + op + "\"");
}

int Msl_IndfileCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    // The braces zero the record, which the parser relies on for its flags and which leaves texts
    // that were not given empty.
    IndfileRequest request{};
    if (argc < 2 || !parse_indfile(argc, argv, &request))
        return usage_error(interp, argv[0], INDFILE_USAGE);
    // The request gets the address of a local record, valid until this function returns.
    return true_false(interp, script_request_val(interp, REQ_INDFILE, 0, &request) != 0);
}

int Msl_WindowCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 2)
        return usage_error(interp, argv[0], WINDOW_USAGE);
    // Each branch tests the word together with its exact word count, so a known word with too many
    // or too few values falls through to the usage error at the end.
    const std::string word = argv[1];
    WindowBridge& bridge = window_bridge();
    if (argc == 2 && word == "maximize") {
        window_maximize();
    } else if (argc == 2 && (word == "minimize" || word == "always-minimized")) {
        // Both words minimize now; "always-minimized" also sends its request afterwards.
        bridge.show_window_minimized();
        if (word == "always-minimized")
            script_request(interp, REQ_ALWAYS_MINIMIZED, 0, 0);
    } else if (argc == 2 && (word == "restore" || word == "show")) {
        bridge.show_window();
    } else if (argc == 2 && word == "hide") {
        bridge.hide_window();
    } else if (argc == 2 && word == "focus") {
        bridge.activate_window();
    } else if (argc == 3 && word == "title") {
        bridge.set_window_title(argv[2]);
    } else if (argc == 6 && word == "geometry") {
        // The four numbers go on in the order in which the script gave them, without the size and
        // position tests used below.
        window_set_geometry(nullptr, number_of(argv[2]), number_of(argv[3]), number_of(argv[4]),
                            number_of(argv[5]), 0);
    } else if (argc == 4 && word == "size") {
        // The height comes first.
        const WindowState state = bridge.window_state();
        // "size 600 800" asks for a window 800 wide and 600 high; its position is kept from the
        // current state.
        int width = number_of(argv[3]);
        int height = number_of(argv[2]);
        // Adjusts both values in place, so it must come before the test that decides whether the
        // size fits. A size that does not fit leaves the window alone, and the command still
        // succeeds with an empty result.
        window_clamp_min_size(nullptr, &width, &height);
        if (window_size_fits(width, height))
            bridge.place_window(state.x, state.y, width, height);
    } else if (argc == 4 && word == "position") {
        // The row (y) comes first.
        const WindowState state = bridge.window_state();
        // "position 10 20" puts the top at 10 and the left edge at 20; the size is kept.
        int top = number_of(argv[2]);
        int left = number_of(argv[3]);
        // Tests the position as asked for, with the current size; if it does not fit, the window
        // stays where it is and no error is raised.
        if (window_position_fits(left, top, state.width, state.height)) {
            // May change both values before they are used. Note the order of arguments: top comes
            // first here, but left comes first in the calls around it.
            window_fit_to_screen(nullptr, &top, &left);
            bridge.place_window(left, top, state.width, state.height);
        }
    } else {
        return usage_error(interp, argv[0], WINDOW_USAGE);
    }
    return done(interp);
}
