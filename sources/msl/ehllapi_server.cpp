/*
 * Answers requests that client programs leave in shared request blocks and writes the result over
 * the request. The idle tick enters at ehllapi_serve_next, which first settles pending waits and
 * then takes up at most one new block; that request becomes a pending wait or runs through
 * ehllapi_run and is answered at once. The function number selects the work, and position carries
 * the return code back. One ServerState serves all clients, so a parameter or interception set by
 * one holds for the others. Waits and the host event count live outside it and survive a client's
 * reset.
 */
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>
#include <cstring>
#include <thread>

#include "comm/session.h"
#include "comm/session_table.h"
#include "display/display_bracket.h"
#include "display/display_hooks.h"
#include "display/key_codes.h"
#include "display/key_processing.h"
#include "settings/platform_services.h"
#include "display/wait_loops.h"
#include "settings/window_bridge.h"
#include "display/window_services.h"
#include "display/idle_receive.h"
#include "emulations/emulations_hooks.h"
#include "engine/cell_metrics.h"
#include "engine/emulator.h"
#include "engine/host_buffers.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"
#include "ibm/ibm_keyboard.h"
#include "msl/ehllapi.h"
#include "msl/script_runner.h"
#include "msl/script_lists.h"
#include "msl/msl_hooks.h"
#include "msl/terminal_commands.h"
#include "settings/param_table.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"

namespace {

constexpr Term_Mode_Type TM_3270_TERMINAL_ID = static_cast<Term_Mode_Type>(93);
constexpr Term_Mode_Type TM_KEYBOARD_HELD = static_cast<Term_Mode_Type>(152);
constexpr Term_Mode_Type TM_AUTOMATIC_RESET = static_cast<Term_Mode_Type>(289);

constexpr int WINDOW_NAME_MAX = 60;
// The longest pause a client may ask for: a day, in half-seconds.
constexpr int PAUSE_HALF_SECONDS_MAX = 2 * 24 * 3600;

// Key codes the keystroke strings name.
constexpr int KEY_PRINT = 258;
constexpr int KEY_SYSTEM_REQUEST = 363;
constexpr int KEY_INSERT = 317;
// Bits 9 to 15 of a key code. A plain code stays below 512, so 262 passes the mask test while 774
// (262 + 0x200) counts as modified and has neither a mnemonic nor AID status.
constexpr int KEY_MODIFIER_BITS = 0xFE00;

enum Prefix { PREFIX_NONE, PREFIX_A, PREFIX_S };

struct ServerState {
    EhllapiParameters parameters;
    bool keystroke_intercept = false;
    bool intercept_aid_only = false;
    bool close_intercept = false;
    bool close_requested = false;
    // The notify flags say which updates function 24 reports; the updated flags say what has
    // happened since they were last cleared. Updates are recorded whether or not a client asked
    // for notification.
    bool notify_ps = false;
    bool notify_oia = false;
    bool ps_updated = false;
    bool oia_updated = false;
    // An "A" or "S" prefix read by ehllapi_send_key and not yet used. Being kept here, it carries
    // over from one request to the next: a string that ends in "@A" alters the first mnemonic of
    // the following one.
    Prefix prefix = PREFIX_NONE;
};

EhllapiParameters default_parameters() {
    EhllapiParameters p{};
    p.search_from = SEARCH_ALL;
    p.attributes = ATTRIBUTES_AS_BLANKS;
    p.wait_mode = WAIT_TIMED;
    p.escape = '@';
    p.timeout = 30;
    // This is the position of KW_WRITE_NONE in the Keyword enum, because apply_keyword stores the
    // keyword code itself as the access value. Inserting a keyword before it changes that code and
    // needs the same change here.
    p.access = 38;  // "WRITE_NONE"
    return p;
}

ServerState state{default_parameters()};

// A request that waits (for the keyboard, a pause, a key) is kept here while the idle tick
// serves other clients; each ends at its own time, at its event, or when its caller withdraws
// it. A client's reset of the server's state leaves them alone.
enum WaitKind { WAIT_FOR_KEYBOARD, WAIT_PAUSE, WAIT_FOR_KEY };

struct PendingWait {
    int block;
    WaitKind kind;
    std::unique_ptr<EhllapiRequest> asked;  // the request as the client wrote it
    std::unique_ptr<EhllapiRequest> reply;  // built from it
    // Disregarded when endless is set; start_wait may still fill it in.
    std::chrono::steady_clock::time_point end;
    bool endless;
    // Copied from the parameters when the pause starts, so a later IPAUSE or FPAUSE from some
    // client does not change a pause already running.
    bool interruptible;
    uint64_t events_at_start;
};

// Kept in order of arrival. run_waits goes through it from the front, so when several clients wait
// for a key the one that asked first gets the next key.
std::vector<PendingWait> waits;
// Presentation space and OIA updates so far, for the pauses that end at a host event.
uint64_t host_events = 0;
// The request block the idle tick served last.
int last_served = SESSION_SLOT_COUNT - 1;

void reset_state() { state = ServerState{default_parameters()}; }

// Separate from reset_state because ehllapi_reset_system runs that one on behalf of a single
// client, which must not wipe out the waits of the others. Setting last_served to the highest
// block makes the next scan begin at block 0.
void reset_waits() {
    waits.clear();
    host_events = 0;
    last_served = SESSION_SLOT_COUNT - 1;
}

const ProcessStateReset reset_ehllapi{&reset_state};
const ProcessStateReset reset_ehllapi_waits{&reset_waits};

// ---- Session parameters.

enum Keyword {
    // The order matters: apply_keyword stores the codes of the access keywords in the parameters,
    // and default_parameters holds one of them as a plain number. New keywords belong at the end.
    KW_STRLEN, KW_STREOT, KW_EOT, KW_SRCHALL, KW_SRCHFROM, KW_SRCHFRWD, KW_SRCHBKWD, KW_NOATTRB,
    KW_ATTRB, KW_NULLATTRB, KW_FPAUSE, KW_IPAUSE, KW_NOQUIET, KW_QUIET, KW_TIMEOUT, KW_ESC,
    KW_AUTORESET, KW_NORESET, KW_TWAIT, KW_LWAIT, KW_NWAIT, KW_TROFF, KW_TRON, KW_EAB, KW_NOEAB,
    KW_XLATE, KW_NOXLATE, KW_CONLOG, KW_CONPHYS, KW_OLDOIA, KW_NEWOIA, KW_NOCFGSIZE, KW_CFGSIZE,
    KW_DISPLAY, KW_NODISPLAY, KW_WRITE_SUPER, KW_WRITE_WRITE, KW_WRITE_READ, KW_WRITE_NONE,
    KW_NSUPER_WRITE, KW_READ_WRITE, KW_NOKEY,
};

const ParamTable<char> kKeywords[] = {
    {"STRLEN", KW_STRLEN},       {"STREOT", KW_STREOT},           {"EOT", KW_EOT},
    {"SRCHALL", KW_SRCHALL},     {"SRCHFROM", KW_SRCHFROM},       {"SRCHFRWD", KW_SRCHFRWD},
    {"SRCHBKWD", KW_SRCHBKWD},   {"NOATTRB", KW_NOATTRB},         {"ATTRB", KW_ATTRB},
    {"NULLATTRB", KW_NULLATTRB}, {"FPAUSE", KW_FPAUSE},           {"IPAUSE", KW_IPAUSE},
    {"NOQUIET", KW_NOQUIET},     {"QUIET", KW_QUIET},             {"TIMEOUT", KW_TIMEOUT},
    {"ESC", KW_ESC},             {"AUTORESET", KW_AUTORESET},     {"NORESET", KW_NORESET},
    {"TWAIT", KW_TWAIT},         {"LWAIT", KW_LWAIT},             {"NWAIT", KW_NWAIT},
    {"TROFF", KW_TROFF},         {"TRON", KW_TRON},               {"EAB", KW_EAB},
    {"NOEAB", KW_NOEAB},         {"XLATE", KW_XLATE},             {"NOXLATE", KW_NOXLATE},
    {"CONLOG", KW_CONLOG},       {"CONPHYS", KW_CONPHYS},         {"OLDOIA", KW_OLDOIA},
    {"NEWOIA", KW_NEWOIA},       {"NOCFGSIZE", KW_NOCFGSIZE},     {"CFGSIZE", KW_CFGSIZE},
    {"DISPLAY", KW_DISPLAY},     {"NODISPLAY", KW_NODISPLAY},     {"WRITE_SUPER", KW_WRITE_SUPER},
    {"WRITE_WRITE", KW_WRITE_WRITE}, {"WRITE_READ", KW_WRITE_READ}, {"WRITE_NONE", KW_WRITE_NONE},
    {"NSUPER_WRITE", KW_NSUPER_WRITE}, {"READ_WRITE", KW_READ_WRITE}, {"NOKEY", KW_NOKEY},
    {nullptr, 0},
};

// Maps the one-character TIMEOUT value to seconds in steps of 30: "3" gives 90, and the letters
// carry on after "9", so "J" gives 300 and "N" gives 420. "0" and "1" both give 30.
const ParamTable<char> kTimeouts[] = {
    {"0", 30},  {"1", 30},  {"2", 60},  {"3", 90},  {"4", 120}, {"5", 150}, {"6", 180}, {"7", 210},
    {"8", 240}, {"9", 270}, {"J", 300}, {"K", 330}, {"L", 360}, {"M", 390}, {"N", 420}, {nullptr, 0},
};

constexpr int KEYWORD_MAX = 64;

// A value of exactly one character that is not a blank; 0 otherwise.
char single_character(const std::string& value) {
    return value.size() == 1 && value[0] != ' ' ? value[0] : 0;
}

// Applies one keyword to the parameters all clients share. A keyword whose value is missing or
// unusable leaves the former setting in place, and no error is reported to the caller.
void apply_keyword(const std::string& name, const std::string& value, bool has_value) {
    EhllapiParameters& p = state.parameters;
    const int code = _get_param_code(name.c_str(), kKeywords);
    switch (code) {
    case KW_STRLEN: p.end_of_text = false; break;
    case KW_STREOT: p.end_of_text = true; break;
    case KW_EOT:
        if (has_value && single_character(value))
            p.eot = single_character(value);
        break;
    case KW_SRCHALL: p.search_from = SEARCH_ALL; break;
    case KW_SRCHFROM: p.search_from = SEARCH_FROM; break;
    case KW_SRCHFRWD: p.search_backward = false; break;
    case KW_SRCHBKWD: p.search_backward = true; break;
    case KW_NOATTRB: p.attributes = ATTRIBUTES_AS_BLANKS; break;
    case KW_ATTRB: p.attributes = ATTRIBUTES_AS_BYTES; break;
    case KW_NULLATTRB: p.attributes = ATTRIBUTES_AS_NULLS; break;
    case KW_FPAUSE: p.interrupt_pause = false; break;
    case KW_IPAUSE: p.interrupt_pause = true; break;
    case KW_NOQUIET: p.quiet = false; break;
    case KW_QUIET: p.quiet = true; break;
    case KW_TIMEOUT:
        if (has_value && single_character(value)) {
            const int seconds = _get_param_code(value.c_str(), kTimeouts);
            // Only a positive result replaces the timeout, so a character that yields no positive
            // entry changes nothing.
            if (seconds > 0)
                p.timeout = seconds;
        }
        break;
    case KW_ESC:
        if (has_value && single_character(value))
            p.escape = single_character(value);
        break;
    // Automatic reset is a terminal mode and not a field of the parameters. Replacing ServerState
    // therefore does not clear it, and ehllapi_reset_system has to turn it off by itself.
    case KW_AUTORESET: store_term_mode_on(TM_AUTOMATIC_RESET); break;
    case KW_NORESET: store_term_mode_off(TM_AUTOMATIC_RESET); break;
    case KW_TWAIT: p.wait_mode = WAIT_TIMED; break;
    case KW_LWAIT: p.wait_mode = WAIT_LONG; break;
    case KW_NWAIT: p.wait_mode = WAIT_NONE; break;
    case KW_TROFF: p.trace = false; break;
    case KW_TRON: p.trace = true; break;
    case KW_EAB: p.extended_attributes = true; break;
    case KW_NOEAB: p.extended_attributes = false; break;
    case KW_XLATE: p.translate = true; break;
    case KW_NOXLATE: p.translate = false; break;
    case KW_CONLOG: p.physical_connect = false; break;
    case KW_CONPHYS: p.physical_connect = true; break;
    case KW_OLDOIA: p.new_oia = false; break;
    case KW_NEWOIA: p.new_oia = true; break;
    case KW_NOCFGSIZE: p.no_config_size = true; break;
    case KW_CFGSIZE: p.no_config_size = false; break;
    case KW_DISPLAY: p.no_display = false; break;
    case KW_NODISPLAY: p.no_display = true; break;
    case KW_WRITE_SUPER: case KW_WRITE_WRITE: case KW_WRITE_READ: case KW_WRITE_NONE:
    case KW_NSUPER_WRITE: case KW_READ_WRITE:
        p.access = code;
        break;
    case KW_NOKEY: p.client_key[0] = 0; break;
    default:
        // A client key: "KEY$" and eight characters.
        if (name.size() == 12 && (name.compare(0, 4, "KEY$") == 0 || name.compare(0, 4, "key$") == 0)) {
            std::memcpy(p.client_key, name.data() + 4, 8);
            p.client_key[8] = 0;
        }
        break;
    }
}

bool separator(char c) { return c == ',' || c == ' '; }

// ---- Keys.

struct Mnemonic {
    char letter;
    int code;
};

constexpr int NO_KEY = 0;
// The special meanings are negative so that they cannot collide with a real key code, which is
// positive. ehllapi_send_key must turn each of them into a code or finish with it before send_code
// is reached.
constexpr int KEY_SPACE = -1;          // the character space
constexpr int KEY_ENABLE_INPUT = -2;   // no key: user input to the window is enabled
constexpr int KEY_PRINT_TEXT = -3;     // no key: the screen is printed as text
constexpr int KEY_INSERT_IF_OFF = -4;  // insert, only while insert mode is off
constexpr int KEY_VT_ONLY_335 = -5;    // 335, only in the VT classes

// Mnemonics that follow the escape character directly; case matters, as '1' to '9' and 'a' to 'o'
// run through 262 to 285. 'A' and 'S' have no entry because ehllapi_send_key takes them as
// prefixes before it looks here.
const Mnemonic kPlain[] = {
    {'0', 331}, {'1', 262}, {'2', 263}, {'3', 264}, {'4', 265}, {'5', 266}, {'6', 267},
    {'7', 268}, {'8', 269}, {'9', 270}, {'a', 271}, {'b', 272}, {'c', 273}, {'d', 274},
    {'e', 275}, {'f', 276}, {'g', 277}, {'h', 278}, {'i', 279}, {'j', 280}, {'k', 281},
    {'l', 282}, {'m', 283}, {'n', 284}, {'o', 285}, {'<', 311}, {'B', 375}, {'C', 350},
    {'D', 330}, {'E', 308}, {'F', 352}, {'H', 286}, {'I', KEY_INSERT_IF_OFF},
    {'J', KEY_ENABLE_INPUT}, {'L', 290}, {'N', 384}, {'O', KEY_SPACE}, {'P', KEY_PRINT},
    {'R', 351}, {'T', 310}, {'U', 288}, {'V', 289}, {'Y', 321}, {'Z', 291}, {'q', 333},
    {'s', 328}, {'t', 336}, {'u', 332}, {'v', 334}, {'x', 372}, {'y', 373}, {'z', 374},
    {'~', KEY_VT_ONLY_335}, {0, 0},
};

// Used after the "A" prefix: with the escape '@', "@A@F" gives 354, while "@F" alone gives 352
// from the plain table.
const Mnemonic kAltered[] = {
    {'+', 393}, {'-', 394}, {'<', 396}, {'C', 390}, {'D', 383}, {'E', 392},
    {'F', 354}, {'H', KEY_SYSTEM_REQUEST}, {'I', KEY_INSERT}, {'L', 370}, {'Q', 364},
    {'T', KEY_PRINT}, {'U', 368}, {'V', 369}, {'Z', 371}, {'t', KEY_PRINT_TEXT}, {0, 0},
};

const Mnemonic kShifted[] = {
    {'E', KEY_PRINT}, {'R', 413}, {'a', 382}, {'l', 378}, {'r', 377}, {'s', 376},
    {'x', 359}, {'y', 355}, {0, 0},
};

// Scans up to the entry whose letter is 0, so a table without that last entry would be read past
// its end. A zero byte from the client matches nothing and yields NO_KEY.
int look_up(const Mnemonic* table, char letter) {
    for (const Mnemonic* m = table; m->letter; ++m)
        if (m->letter == letter)
            return m->code;
    return NO_KEY;
}

int emulation_class() { return get_term_mode(TM_EMULATION_CLASS); }

void send_code(int code) { hook::run_local_function(code); }

void enable_input(bool on) { window_bridge().set_input_enabled(on); }

// ---- Waits.

bool wait_should_end() { return sys_get_script_abort() != 0 || hook::sys_get_quit_requested(); }

// Polls the host until the condition holds; false when the limit (ms, negative: none) passed
// or the wait was stopped.
template <typename Condition>
bool poll_until(int limit_ms, Condition condition) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // The condition is tested before the limit and before a stop, so it runs at least once
        // even with a limit of 0, and an event that arrives together with the deadline still
        // counts.
        if (condition())
            return true;
        if (limit_ms >= 0 && std::chrono::steady_clock::now() - start >=
                                 std::chrono::milliseconds(limit_ms))
            return false;
        if (wait_should_end())
            return false;
        // The host must be polled inside the loop: the conditions look at terminal modes,
        // typeahead and the event count, which could not change if this loop merely slept.
        sys_poll_host();
        std::this_thread::sleep_for(std::chrono::microseconds(WAIT_PAUSE_US));
    }
}

bool keyboard_locked() {
    return is_term_mode_on(TM_IBM_SYSTEM_WAIT) || is_term_mode_on(TM_IBM_RECORD_ASSEMBLING);
}
bool keyboard_inhibited() { return is_term_mode_on(TM_IBM_INPUT_INHIBITED); }

// A wait for the keyboard has nothing to wait for once the host is gone.
bool session_connected() { return is_session_connected(get_current_session()); }

// Locked outranks inhibited: when both hold, the client is told the keyboard is locked.
int keyboard_state_code() {
    if (keyboard_locked())
        return EHLLAPI_KEYBOARD_LOCKED;
    if (keyboard_inhibited())
        return EHLLAPI_INHIBITED;
    return EHLLAPI_OK;
}

// Waits in place, holding up the caller until it ends. For requests from a block, start_wait has
// already taken those that would really have to wait, so this normally finds an answer at once.
int wait_for_keyboard() {
    if (!session_connected())
        return EHLLAPI_NOT_CONNECTED;
    // A lost session also counts as ready, otherwise a long wait would go on after the host is
    // gone. The callers below test the connection again to tell the two endings apart.
    auto ready = [] {
        return !session_connected() || (!keyboard_locked() && !keyboard_inhibited());
    };
    switch (state.parameters.wait_mode) {
    case WAIT_NONE:
        return keyboard_state_code();
    case WAIT_TIMED:
        poll_until(EHLLAPI_WAIT_LIMIT_MS, ready);
        return session_connected() ? keyboard_state_code() : EHLLAPI_NOT_CONNECTED;
    case WAIT_LONG:
        poll_until(-1, ready);
        return session_connected() ? EHLLAPI_OK : EHLLAPI_NOT_CONNECTED;
    }
    return EHLLAPI_OK;
}

// A pause ends at its length or (with IPAUSE) at a host event, when it is run in place.
int pause(int half_seconds) {
    // A negative length would wait without end, and a huge one overflow the milliseconds.
    half_seconds = std::clamp(half_seconds, 0, PAUSE_HALF_SECONDS_MAX);
    const bool interruptible = state.parameters.interrupt_pause;
    if (interruptible) {
        state.ps_updated = false;
        state.oia_updated = false;
    }
    // The pause compares a counter and not the updated flags, since functions 23, 24 and 25 can
    // clear those flags and an event would then go unnoticed.
    const uint64_t events = host_events;
    bool event = false;
    // The length is in half-seconds, so 3 becomes 1500 ms. The largest accepted value, 172800,
    // gives 86400000 ms, which still fits an int.
    poll_until(half_seconds * 500, [&event, interruptible, events] {
        event = interruptible && host_events != events;
        return event;
    });
    return event ? EHLLAPI_HOST_EVENT : EHLLAPI_OK;
}

// ---- Get key (function 51).

// The key code into the reply of function 51.
int put_key(EhllapiRequest* r, int code) {
    if (code < 0)
        return EHLLAPI_NO_KEY;
    // Clears the first 11 bytes of the reply: byte 0 is the session letter, byte 4 the kind ('A'
    // for a character, 'M' for a mnemonic) and the key itself starts at byte 5.
    std::memset(r->data, 0, 11);
    const int index = sys_get_session_index();
    // Session index 2 becomes 'C'. An index outside the slots is reported as 'A'.
    r->data[0] = static_cast<char>('A' + (index >= 0 && index < SESSION_SLOT_COUNT ? index : 0));
    const char escape = state.parameters.escape;
    if (code >= 1 && code <= 255) {
        const int ch = kbd_national_char(code, 2);
        // A space and the escape character go back in the form ehllapi_send_key reads, so a client
        // can replay them: with the escape '@' they become "@O" and "@@". Other characters are
        // sent as a single translated byte.
        if (code == ' ') {
            r->data[4] = 'M';
            r->data[5] = escape;
            r->data[6] = 'O';
        } else if (code == static_cast<unsigned char>(escape)) {
            r->data[4] = 'M';
            r->data[5] = escape;
            r->data[6] = escape;
        } else {
            r->data[4] = 'A';
            r->data[5] = static_cast<char>(ch);
        }
        return EHLLAPI_OK;
    }
    r->data[4] = 'M';
    // Writes the escape before each letter: with '@', code 354 has the mnemonic "AF" and becomes
    // "@A@F" in bytes 5 to 8. A modified key, or one without a mnemonic, leaves just the 'M' in
    // byte 4.
    const char* letters = (code & KEY_MODIFIER_BITS) ? "" : ehllapi_key_mnemonic(code);
    int at = 5;
    for (const char* l = letters; *l; ++l) {
        r->data[at++] = escape;
        r->data[at++] = *l;
    }
    return EHLLAPI_OK;
}

int get_key(EhllapiRequest* r) {
    if (!state.keystroke_intercept)
        return EHLLAPI_NOT_STARTED;
    int code = ibm_pop_typeahead();
    // Testing for a key also takes it off the queue, so the lambda stores it in code. Popping
    // again after the poll would lose the key just received.
    auto arrived = [&code] {
        code = ibm_pop_typeahead();
        return code >= 0;
    };
    if (code < 0) {
        if (state.parameters.wait_mode == WAIT_TIMED)
            poll_until(EHLLAPI_WAIT_LIMIT_MS, arrived);
        else if (state.parameters.wait_mode == WAIT_LONG)
            poll_until(-1, arrived);
    }
    return put_key(r, code);
}

// ---- Serving: replies and the waiting requests.

int own_pid() { return shm_get_slot_pid(sys_get_session_index()); }

// The client still waits for the request it wrote into the block: the block is addressed to
// this instance and holds that request still. A client that gave up clears the target word; one
// that took the block over since has written its own request into it.
bool still_asked(int block, const EhllapiRequest& asked) {
    // The whole request is compared byte for byte with the copy taken when it was read. That copy
    // must therefore stay unmodified, which is why results are built in a second one.
    const EhllapiRequestBlock* shared = shm_get_request_block(block);
    return shared && shm_get_request_target(block) == own_pid() &&
           std::memcmp(shared, &asked, sizeof asked) == 0;
}

// Puts the reply into the block and tells its client, unless the request was withdrawn: then the
// reply is dropped and the block left to whoever holds it now. The block is taken from the
// client's hands first, so that it cannot withdraw (and a new client write into the block) while
// the reply is written.
void answer(int block, const EhllapiRequest& asked, const EhllapiRequest& reply) {
    const int own = own_pid();
    if (!shm_begin_answer(block, own))
        return;
    EhllapiRequestBlock* shared = shm_get_request_block(block);
    if (std::memcmp(shared, &asked, sizeof asked) != 0) {
        // Another client's request, written after this one was withdrawn: served in its turn.
        shm_set_request_target(block, own);
        return;
    }
    std::memcpy(shared, &reply, sizeof reply);
    shm_finish_answer(block);
}

std::chrono::steady_clock::time_point after_ms(long long ms) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

// Makes a request that must wait a pending one; false when it is answered at once.
bool start_wait(int block, const EhllapiRequest& asked) {
    // The values follow the order of the fields in PendingWait. The event count is taken here, so
    // updates from before the request do not end an interruptible pause.
    PendingWait w{block, WAIT_FOR_KEYBOARD, nullptr, nullptr, {}, false, false, host_events};
    const EhllapiWaitMode mode = state.parameters.wait_mode;
    switch (asked.function) {
    case 4:
        // Nothing to wait for: the request falls through to ehllapi_run, whose wait_for_keyboard
        // reports the present state without delay.
        if (mode == WAIT_NONE || !session_connected() ||
            (!keyboard_locked() && !keyboard_inhibited()))
            return false;
        w.endless = mode == WAIT_LONG;
        w.end = after_ms(EHLLAPI_WAIT_LIMIT_MS);
        break;
    case 18: {
        const int half_seconds = std::clamp(asked.length, 0, PAUSE_HALF_SECONDS_MAX);
        // A length of zero or less is answered at once. The upper limit keeps an oversized length
        // from holding the block for more than a day.
        if (half_seconds == 0)
            return false;
        w.kind = WAIT_PAUSE;
        w.end = after_ms(half_seconds * 500LL);
        w.interruptible = state.parameters.interrupt_pause;
        if (w.interruptible) {
            state.ps_updated = false;
            state.oia_updated = false;
        }
        break;
    }
    case 51:
        // A key already queued is left there for get_key, which pops it when the request is run.
        // Without interception, get_key answers that it has not been started.
        if (!state.keystroke_intercept || mode == WAIT_NONE || ibm_typeahead_count() > 0)
            return false;
        w.kind = WAIT_FOR_KEY;
        w.endless = mode == WAIT_LONG;
        w.end = after_ms(EHLLAPI_WAIT_LIMIT_MS);
        break;
    default:
        return false;
    }
    // Two heap copies are needed: asked is compared with the block later and must not change,
    // while reply receives the key and the return code.
    w.asked = std::make_unique<EhllapiRequest>(asked);
    w.reply = std::make_unique<EhllapiRequest>(asked);
    waits.push_back(std::move(w));
    return true;
}

// The return code that ends a wait now, or -1 while it goes on.
int wait_outcome(PendingWait& w, bool stop) {
    // Events are tested before time_up in the cases below, so a keyboard freed or a key typed on
    // the last tick is reported as such and not as an expired wait. A stop cuts endless waits
    // short as well.
    const bool time_up = stop || (!w.endless && std::chrono::steady_clock::now() >= w.end);
    switch (w.kind) {
    case WAIT_FOR_KEYBOARD:
        if (!session_connected())
            return EHLLAPI_NOT_CONNECTED;
        if (!keyboard_locked() && !keyboard_inhibited())
            return EHLLAPI_OK;
        return time_up ? keyboard_state_code() : -1;
    case WAIT_PAUSE:
        if (w.interruptible && host_events != w.events_at_start)
            return EHLLAPI_HOST_EVENT;
        return time_up ? EHLLAPI_OK : -1;
    case WAIT_FOR_KEY: {
        // Another client may have ended the interception while this one was waiting, through
        // function 53 or a reset.
        if (!state.keystroke_intercept)
            return EHLLAPI_NOT_STARTED;
        const int code = ibm_pop_typeahead();
        // When the time is up and no key came, code is negative and put_key turns it into
        // EHLLAPI_NO_KEY.
        if (code >= 0 || time_up)
            return put_key(w.reply.get(), code);
        return -1;
    }
    }
    return -1;
}

// Ends the waits whose time, event or key has come, and drops those withdrawn; with stop, ends
// every one as if its time were up.
void run_waits(bool stop) {
    for (std::size_t i = 0; i < waits.size();) {
        PendingWait& w = waits[i];
        // This check has to come before wait_outcome, which may take a key off the queue: a
        // request already withdrawn would swallow a key meant for another client. The block is
        // left alone, since it may hold someone else's request by now.
        if (!still_asked(w.block, *w.asked)) {
            // The index is not advanced after an erase, because the next wait has moved into this
            // place. The reference w no longer refers to the erased wait.
            waits.erase(waits.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        // The request is still in the block but its client has ended, so nobody would collect an
        // answer or release the block.
        if (shm_request_client_gone(w.block)) {
            shm_drop_request(w.block, own_pid());
            waits.erase(waits.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        const int rc = wait_outcome(w, stop);
        // Return codes must not be negative, since a negative value here means that the wait goes
        // on.
        if (rc < 0) {
            ++i;
            continue;
        }
        w.reply->position = rc;
        answer(w.block, *w.asked, *w.reply);
        waits.erase(waits.begin() + static_cast<std::ptrdiff_t>(i));
    }
}

// A pending request stays in its block, addressed to this instance, until it is answered. Without
// this test ehllapi_serve_next would take it for a new request on a later tick and queue it again.
bool waiting_in(int block) {
    return std::any_of(waits.begin(), waits.end(),
                       [block](const PendingWait& w) { return w.block == block; });
}

// ---- Session status (function 22).

void put16(char* at, int value) {
    // Keeps the low 16 bits: 70000 is stored as 4464. The bytes are copied because fields in the
    // data area need not be aligned, and they are in the machine's own byte order.
    const int16_t v = static_cast<int16_t>(value);
    std::memcpy(at, &v, 2);
}
void put32(char* at, int value) {
    const int32_t v = value;
    std::memcpy(at, &v, 4);
}
int get16(const char* at) {
    // Unsigned on purpose of the callers' use as flags: a word with its top bit set comes back as
    // a positive number and is not sign-extended.
    uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
}
int get32(const char* at) {
    int32_t v;
    std::memcpy(&v, at, 4);
    return v;
}

int query_session_status(EhllapiRequest* r) {
    if (r->length <= 17)
        return EHLLAPI_BAD_PARAMETER;
    std::memset(r->data + 4, 0, 8);
    const int cls = emulation_class();
    const bool printer = is_term_mode_on(TM_IBM_PRINTER_SESSION);
    if (cls == class_ibm3270)
        r->data[12] = printer ? 'E' : 'D';
    else if (cls == class_ibm5250)
        r->data[12] = printer ? 'G' : 'F';
    const int model = get_term_mode(TM_3270_TERMINAL_ID);
    // 1 for any 5250 session, and for 3270 terminal identifiers from 4 to 11; 0 otherwise.
    r->data[13] = (cls == class_ibm5250 || (cls == class_ibm3270 && model >= 4 && model <= 11))
                      ? 1 : 0;
    put16(r->data + 14, get_screen_rows());
    put16(r->data + 16, get_screen_cols());
    put16(r->data + 18, get_term_mode(cls == class_ibm3270 ? TM_3270_CHARACTER_SET
                                                           : TM_5250_CODE_PAGE));
    r->data[20] = 0;
    return EHLLAPI_OK;
}

// ---- Window functions.

// A sum of two window numbers, kept within the 32-bit field it goes to.
int edge(int position, int size) {
    // The sum is formed in 64 bits, where it cannot overflow: 2147483000 + 1000 is 2147484000,
    // which is then cut to 2147483647.
    const long long sum = static_cast<long long>(position) + size;
    return static_cast<int>(std::clamp<long long>(sum, INT32_MIN, INT32_MAX));
}

// The reply holds left, bottom, right and top, in that order. A window at x 100, y 50 that is 800
// wide and 600 high gives 100, 650, 900 and 50.
int window_coordinates(EhllapiRequest* r) {
    const WindowState w = window_bridge().window_state();
    put32(r->data + 4, w.x);
    put32(r->data + 8, edge(w.y, w.height));
    put32(r->data + 12, edge(w.x, w.width));
    put32(r->data + 16, w.y);
    return EHLLAPI_OK;
}

// The input state that window_status reports as 0x80 or 0x100. It is not part of ServerState, so
// ehllapi_reset_system sets it next to its call of reset_state.
bool input_enabled = true;

// Byte 4 selects the action: 1 changes the window according to the flag word at byte 6, 2 reports
// position and size, 3 reports cell size and view origin. Both queries overwrite the flag word
// with the current status.
int window_status(EhllapiRequest* r) {
    const int option = static_cast<unsigned char>(r->data[4]);
    const int flags = get16(r->data + 6);
    WindowBridge& bridge = window_bridge();
    if (option == 1) {
        if (flags & 0x03) {
            // Starting from the present geometry lets a client move without resizing, or the
            // reverse: flag 0x02 replaces the position and 0x01 the size.
            const WindowState w = bridge.window_state();
            int x = w.x, y = w.y, width = w.width, height = w.height;
            if (flags & 0x02) {
                x = get32(r->data + 8);
                y = get32(r->data + 12);
            }
            if (flags & 0x01) {
                width = get32(r->data + 16);
                height = get32(r->data + 20);
                if (!window_size_fits(width, height))
                    return EHLLAPI_BAD_PARAMETER;
            }
            // The minimum is applied to copies, so the position check uses the adjusted size while
            // window_set_geometry still receives the size the client asked for. Both checks come
            // before the first change, so a refused request leaves the window as it was.
            int placed_width = width;
            int placed_height = height;
            window_clamp_min_size(nullptr, &placed_width, &placed_height);
            if (!window_position_fits(x, y, placed_width, placed_height))
                return EHLLAPI_BAD_PARAMETER;
            window_set_geometry(nullptr, x, y, width, height, 0);
            sys_set_mouse_event_ehllapi(x, y, width, height);
        }
        if (flags & 0x08)
            bridge.show_window();
        if (flags & 0x10)
            bridge.hide_window();
        if (flags & 0x400)
            bridge.show_window_minimized();
        if (flags & 0x800)
            bridge.show_window_maximized();
        if (flags & 0x1000)
            bridge.show_window();
        // Flag 0x04 makes the two input flags be ignored. If both are set without it, the
        // disabling call comes last and wins.
        if (!(flags & 0x04)) {
            if (flags & 0x80)
                enable_input(true);
            if (flags & 0x100)
                enable_input(false);
        }
        return EHLLAPI_OK;
    }
    if (option != 2 && option != 3)
        return EHLLAPI_BAD_PARAMETER;
    const WindowState w = bridge.window_state();
    // The visible flag 0x08 is part of the reply in all cases. A maximized window with input
    // enabled gives 0x888.
    int word = 0x08 | (input_enabled ? 0x80 : 0x100);
    if (w.maximized)
        word |= 0x800;
    put16(r->data + 6, word);
    if (option == 2) {
        put32(r->data + 8, w.x);
        put32(r->data + 12, w.y);
        put32(r->data + 16, w.width);
        put32(r->data + 20, w.height);
    } else {
        put16(r->data + 8, get_cell_width());
        put16(r->data + 10, get_cell_height());
        put16(r->data + 16, get_view_top());
        put16(r->data + 18, get_view_left());
        put32(r->data + 20, 0);
    }
    return EHLLAPI_OK;
}

int change_window_name(EhllapiRequest* r) {
    const int option = static_cast<unsigned char>(r->data[4]);
    if (option == 2) {
        set_setup_string(SK_WINDOW_TITLE, "");
        return EHLLAPI_OK;
    }
    if (option != 1)
        return EHLLAPI_BAD_PARAMETER;
    const char* name = r->data + 5;
    // The search for the terminator stops at the end of the data area, so a name without one is
    // not read beyond it. A name of 60 characters is accepted and one of 61 refused.
    const std::size_t length = strnlen(name, EHLLAPI_DATA_SIZE - 5);
    if (length > WINDOW_NAME_MAX)
        return EHLLAPI_BAD_PARAMETER;
    set_setup_string(SK_WINDOW_TITLE, std::string(name, length).c_str());
    return EHLLAPI_OK;
}

// ---- File transfer (functions 90 and 91).

int file_transfer(EhllapiRequest* r, bool send) {
    // The client's words go to the command as they are: split by the list rules, never
    // substituted or evaluated.
    const std::string text(r->data, strnlen(r->data, static_cast<std::size_t>(r->length)));
    ScriptInterp* interp = script_get_interp();
    if (!interp)
        return EHLLAPI_BAD_PARAMETER;
    int count = 0;
    char** client = nullptr;
    // A malformed list, such as one with an unmatched brace, is refused before any transfer
    // starts.
    if (Tcl_SplitList(interp, text.c_str(), &count, &client) != 0)
        return EHLLAPI_BAD_PARAMETER;
    // The client's list supplies the arguments after the command and its direction: sending with
    // "a.txt {b c}" yields the words indfile, put, a.txt and "b c".
    std::vector<std::string> words{"indfile", send ? "put" : "get"};
    for (int i = 0; i < count; ++i)
        words.emplace_back(client[i]);
    // The words have been copied into strings by now, so the list can be released before the
    // command runs.
    std::free(client);
    ehllapi_call_command(&Msl_IndfileCmd, words);
    // The result of the command itself is not used; the transfer's own completion flag decides
    // between 3 and an error.
    return hook::indfile_transfer_completed() ? 3 : EHLLAPI_BAD_PARAMETER;
}

}  // namespace

// Runs a script command with ready-made words, bypassing the interpreter's parsing, so brackets or
// dollar signs in a word have no special effect at this step. Returns 1 when there is no
// interpreter, which is Tcl's error code.
int ehllapi_call_command(MslCommand command, const std::vector<std::string>& words) {
    ScriptInterp* interp = script_get_interp();
    if (!interp)
        return 1;
    // The command takes writable strings, so it works on private copies. These must not be resized
    // or moved once argv points into them.
    std::vector<std::string> copies = words;
    std::vector<char*> argv;
    for (std::string& w : copies)
        argv.push_back(w.data());
    // The closing null follows the argv convention and is not included in the count passed to the
    // command.
    argv.push_back(nullptr);
    return command(nullptr, interp, static_cast<int>(copies.size()), argv.data());
}

// ---- Parameters and state.

const EhllapiParameters& ehllapi_parameters() { return state.parameters; }

// Splits the text at blanks and commas and applies the keywords from left to right, so a later one
// overrides an earlier one. It stops at length or at a zero byte. "ESC=# TIMEOUT=3,QUIET" applies
// three keywords and returns 3.
int ehllapi_set_session_parameters(const char* text, int length) {
    int count = 0;
    int i = 0;
    while (i < length && text[i]) {
        while (i < length && text[i] && separator(text[i]))
            ++i;
        if (i >= length || !text[i])
            break;
        std::string name;
        std::string value;
        bool has_value = false;
        while (i < length && text[i] && !separator(text[i]) && text[i] != '=')
            name += text[i++];
        // A separator right after '=' is the value only if the text ends or another separator
        // follows: "EOT=," sets the comma, while "EOT=,QUIET" has no value and goes on with QUIET.
        if (i < length && text[i] == '=') {
            has_value = true;
            ++i;
            // The value may itself be a blank or a comma ("ESC= ").
            if (i < length && text[i] && separator(text[i]) &&
                (i + 1 >= length || !text[i + 1] || separator(text[i + 1])))
                value += text[i++];
            while (i < length && text[i] && !separator(text[i]))
                value += text[i++];
        }
        // Unknown and overlong keywords are counted too, so the result tells how many were read
        // and not how many took effect.
        ++count;
        if (name.size() <= KEYWORD_MAX)
            apply_keyword(name, value, has_value);
    }
    return count;
}

void ehllapi_reset_system() {
    // Must be read before reset_state, which clears it; otherwise a close interception made by a
    // client could not be recognized here.
    const bool was_attached = state.close_intercept;
    reset_state();
    if (was_attached || sys_get_ehllapi_attached())
        hook::sys_set_ehllapi_attached(0);
    enable_input(true);
    input_enabled = true;
    store_term_mode_off(TM_AUTOMATIC_RESET);
}

// The flag is for function 24 and is cleared when read; the counter only grows while waits run and
// is what ends an interruptible pause.
void ehllapi_note_ps_update() {
    state.ps_updated = true;
    ++host_events;
}
void ehllapi_note_oia_update() {
    state.oia_updated = true;
    ++host_events;
}
bool ehllapi_ps_updated() { return state.ps_updated; }
// Sets the flag without counting a host event. ehllapi_send_key uses it, so the keys a client
// sends do not by themselves end another client's interruptible pause.
void ehllapi_set_ps_updated() { state.ps_updated = true; }

void ehllapi_note_close_request(int requested) {
    // A zero is ignored and does not take back an earlier request; functions 41, 42 and 43 and a
    // reset clear the flag.
    if (requested)
        state.close_requested = true;
}

bool ehllapi_keystroke_intercept_active() { return state.keystroke_intercept; }
bool ehllapi_intercept_aid_only() { return state.intercept_aid_only; }

// The first group of codes counts in all emulation classes, the rest depends on the class: 364 is
// an AID key in a 3270 session and 258 in a 5250 session.
bool ehllapi_is_aid_key(int code) {
    if (code & KEY_MODIFIER_BITS)
        return false;
    if ((code >= 262 && code <= 285) || code == 308 || code == 350 || code == 363 ||
        (code >= 372 && code <= 374))
        return true;
    const int cls = emulation_class();
    if (cls == class_ibm3270)
        return code == 364 || code == 385;
    if (cls == class_ibm5250)
        return code == 258 || code == 286 || code == 332 || code == 334 || code == 390;
    return false;
}

// ---- Keys.

const char* ehllapi_key_mnemonic(int code) {
    // The opposite direction to the mnemonic tables, for handing keys to a client. Two letters
    // mean a prefix and a key, so "AF" stands for what a client writes as "@A@F". Where several
    // mnemonics send the same code one is returned: 258 gives "P" although "@A@T" sends it as
    // well.
    struct Reverse {
        int code;
        const char* letters;
    };
    static const Reverse table[] = {
        {258, "P"},  {262, "1"},  {263, "2"},  {264, "3"},  {265, "4"},  {266, "5"},
        {267, "6"},  {268, "7"},  {269, "8"},  {270, "9"},  {271, "a"},  {272, "b"},
        {273, "c"},  {274, "d"},  {275, "e"},  {276, "f"},  {277, "g"},  {278, "h"},
        {279, "i"},  {280, "j"},  {281, "k"},  {282, "l"},  {283, "m"},  {284, "n"},
        {285, "o"},  {286, "H"},  {288, "U"},  {289, "V"},  {290, "L"},  {291, "Z"},
        {308, "E"},  {310, "T"},  {311, "<"},  {317, "I"},  {321, "Y"},  {328, "s"},
        {330, "D"},  {331, "0"},  {332, "u"},  {333, "q"},  {334, "v"},  {336, "t"},
        {350, "C"},  {351, "R"},  {352, "F"},  {354, "AF"}, {355, "Sy"}, {359, "Sx"},
        {363, "AH"}, {364, "AQ"}, {368, "AU"}, {369, "AV"}, {370, "AL"}, {371, "AZ"},
        {372, "x"},  {373, "y"},  {374, "z"},  {375, "B"},  {383, "AD"}, {384, "N"},
        {385, "AJ"}, {390, "AC"}, {392, "AE"}, {393, "A+"}, {394, "A-"}, {396, "A<"},
    };
    for (const Reverse& r : table)
        if (r.code == code)
            return r.letters;
    return "";
}

// Sends a keystroke string: plain bytes go out as characters, and the escape character introduces
// a mnemonic or a prefix. Unknown mnemonics are skipped without an error, and the rest of the
// string is still sent.
int ehllapi_send_key(const char* text, int length) {
    ehllapi_set_ps_updated();
    // No person answers a window the keys would open (print, a message, the Connect dialog, the
    // failure of a reconnect), and every other client waits while one is open.
    UnattendedScope unattended;
    DisplayBracketScope bracket;
    // The number of keys dropped for want of a host is compared before and after, so one lost key
    // makes the whole request report that it is not connected, even if others went through.
    const int dropped_before = kbd_keys_without_host();
    const char escape = state.parameters.escape;
    int i = 0;
    while (i < length) {
        const char byte = text[i++];
        if (byte == 0)
            continue;
        if (byte != escape) {
            // The cast keeps characters above 127 positive: byte 0xE9 is sent as 233 and not as
            // -23, which would fall among the negative special codes.
            send_code(static_cast<unsigned char>(byte));
            continue;
        }
        if (i >= length)
            break;  // an escape character at the end is dropped
        const char letter = text[i++];
        // Tested ahead of the prefix handling, so a doubled escape sends the character itself and
        // leaves a pending prefix in force.
        if (letter == escape) {
            send_code(static_cast<unsigned char>(escape));
            continue;
        }
        // The prefix is used up by the next mnemonic, whether or not that mnemonic exists. A
        // second "A" after a prefix is looked up as a key and does not start a new prefix.
        const Prefix prefix = state.prefix;
        state.prefix = PREFIX_NONE;
        if (prefix == PREFIX_NONE && (letter == 'A' || letter == 'S')) {
            state.prefix = letter == 'A' ? PREFIX_A : PREFIX_S;
            continue;
        }
        const Mnemonic* table = prefix == PREFIX_A ? kAltered
                                : prefix == PREFIX_S ? kShifted : kPlain;
        int code = look_up(table, letter);
        const bool vt = is_vt_class(emulation_class());
        switch (code) {
        case NO_KEY:
            continue;
        case KEY_SPACE:
            code = ' ';
            break;
        case KEY_ENABLE_INPUT:
            enable_input(true);
            input_enabled = true;
            continue;
        case KEY_PRINT_TEXT:
            hook::print_screen_text();
            continue;
        case KEY_INSERT_IF_OFF:
            // Sending the insert key while the mode is on could switch it off, so this mnemonic is
            // left out then. "@A@I" sends the key without this test.
            if (is_term_mode_on(TM_IBM_INSERT))
                continue;
            code = KEY_INSERT;
            break;
        case KEY_VT_ONLY_335:
            if (!vt)
                continue;
            code = 335;
            break;
        default:
            break;
        }
        // In the VT classes '1' to '4' have codes of their own, 30 higher: 262 becomes 292 and 265
        // becomes 295. Prefixed keys are not shifted.
        if (prefix == PREFIX_NONE && vt && code >= 262 && code <= 265)
            code += 292 - 262;
        if (code == KEY_SYSTEM_REQUEST && prefix == PREFIX_A) {
            // Digits right after the mnemonic belong to the system request and are not typed.
            // "@A@H05X" stores "05", sends code 363 and then types X. The text has to be set
            // before the key is sent.
            std::string digits;
            while (i < length && text[i] >= '0' && text[i] <= '9')
                digits += text[i++];
            hook::ibm_set_sysreq_text(digits.c_str());
        }
        send_code(code);
    }
    return kbd_keys_without_host() != dropped_before ? EHLLAPI_NOT_CONNECTED : EHLLAPI_OK;
}

// ---- Serving.

void ehllapi_run(EhllapiRequest* r) {
    // Nobody sits at the screen for a client: whatever a request leads to (keys sent by any
    // function, a script command, a transfer) opens no window that waits for a person and starts
    // no reconnect, since every other client would wait with it.
    UnattendedScope unattended;
    int rc = EHLLAPI_OK;
    // Functions without a case here succeed and change nothing but the return code. The request is
    // edited in place, so the caller must pass a copy if it still needs the original.
    switch (r->function) {
    case 2:
    case 12:
        enable_input(true);
        input_enabled = true;
        break;
    case 11:
        enable_input(false);
        input_enabled = false;
        break;
    case 3:
        // The range is checked because ehllapi_send_key reads length bytes from the data area
        // without a check of its own.
        if (r->length < 0 || r->length > EHLLAPI_DATA_SIZE)
            rc = EHLLAPI_BAD_PARAMETER;
        else
            rc = ehllapi_send_key(r->data, r->length);
        break;
    case 4:
        rc = wait_for_keyboard();
        break;
    case 5: rc = ehllapi_copy_ps(r); break;
    case 6: rc = ehllapi_search_ps(r, false); break;
    case 7: {
        const int cols = get_screen_cols();
        const int row = get_cursor_row();
        const int col = get_cursor_col();
        // Positions count from 1. With 80 columns, row 2 and column 5 give 85; on a right-to-left
        // screen the column is mirrored and the same place gives 156.
        int position = is_term_mode_on(TM_SCREEN_DIRECTION) ? (row - 1) * cols + cols - col + 1
                                                            : (row - 1) * cols + col;
        r->length = position < 1 ? 1 : position;
        break;
    }
    case 8: rc = ehllapi_copy_ps_to_string(r); break;
    case 9:
        if (r->length < 0 || r->length > EHLLAPI_DATA_SIZE)
            rc = EHLLAPI_BAD_PARAMETER;
        else
            r->length = ehllapi_set_session_parameters(r->data, r->length);
        break;
    case 10:
        r->length = is_term_mode_on(TM_IBM_PRINTER_SESSION) ? 0
                                                            : get_screen_rows() * get_screen_cols();
        break;
    case 13: rc = ehllapi_copy_oia(r); break;
    case 14: rc = ehllapi_query_field_attribute(r); break;
    case 15: rc = ehllapi_copy_string_to_ps(r); break;
    case 18: rc = pause(r->length); break;
    case 21: ehllapi_reset_system(); break;
    case 22: rc = query_session_status(r); break;
    case 23: {
        const char kind = r->data[4];
        // Clearing the flags means function 24 reports only what happens from now on. The notify
        // flags add up: 'P' followed later by 'O' has the effect of 'B', until function 25 or a
        // reset.
        state.ps_updated = false;
        state.oia_updated = false;
        if (kind == 'P' || kind == 'B')
            state.notify_ps = true;
        if (kind == 'O' || kind == 'B')
            state.notify_oia = true;
        break;
    }
    case 24: {
        // The flags are taken and cleared before the answer is chosen, so an update is reported
        // once. They are cleared even if notification was never started.
        const bool ps = state.ps_updated;
        const bool oia = state.oia_updated;
        state.ps_updated = false;
        state.oia_updated = false;
        if (state.notify_ps && state.notify_oia)
            rc = ps && oia ? EHLLAPI_BOTH_UPDATED : ps ? EHLLAPI_PS_UPDATED
                                                  : oia ? EHLLAPI_OIA_UPDATED : EHLLAPI_OK;
        else if (state.notify_ps)
            rc = ps ? EHLLAPI_PS_UPDATED : EHLLAPI_OK;
        else if (state.notify_oia)
            rc = oia ? EHLLAPI_OIA_UPDATED : EHLLAPI_OK;
        else
            rc = EHLLAPI_NOT_STARTED;
        break;
    }
    case 25:
        state.notify_ps = state.notify_oia = false;
        state.ps_updated = state.oia_updated = false;
        break;
    case 30: rc = ehllapi_search_ps(r, true); break;
    case 31: rc = ehllapi_find_field(r, false); break;
    case 32: rc = ehllapi_find_field(r, true); break;
    case 33: rc = ehllapi_copy_string_to_field(r); break;
    case 34: rc = ehllapi_copy_field_to_string(r); break;
    case 40: rc = ehllapi_set_cursor(r); break;
    case 41:
        state.close_intercept = true;
        state.close_requested = false;
        hook::sys_set_ehllapi_attached(1);
        break;
    case 42:
        if (!state.close_intercept) {
            rc = EHLLAPI_NOT_STARTED;
        } else if (state.close_requested) {
            // Cleared when reported, so one close request gives the client one event.
            state.close_requested = false;
            rc = EHLLAPI_HOST_EVENT;
        }
        break;
    case 43: {
        // Saved before the flags are cleared, because a close the client has held back is carried
        // out at the end.
        const bool requested = state.close_requested;
        state.close_intercept = false;
        state.close_requested = false;
        hook::sys_set_ehllapi_attached(0);
        // The user's close goes on now, as the window's close button: its exit check may ask
        // questions, and they wait for a person. A close asked for while a request is served
        // waits until the request is answered, so the questions are never asked inside it.
        if (requested)
            window_bridge().close_main_window();
        break;
    }
    case 50: {
        const char kind = r->data[4];
        // Checked before anything is changed, so a bad option leaves an interception already
        // running as it was. 'D' limits it to AID keys, 'L' does not.
        if (kind != 'D' && kind != 'L') {
            rc = EHLLAPI_BAD_PARAMETER;
            break;
        }
        state.keystroke_intercept = true;
        state.intercept_aid_only = kind == 'D';
        put32(r->data + 8, static_cast<int>(sys_get_instance_handle()));
        break;
    }
    case 51: rc = get_key(r); break;
    case 52:
        if (!state.keystroke_intercept)
            rc = EHLLAPI_NOT_STARTED;
        else if (r->data[1] == 'R')
            sys_beep();
        else if (r->data[1] != 'A')
            rc = EHLLAPI_BAD_PARAMETER;
        break;
    case 53:
        if (!state.keystroke_intercept) {
            rc = EHLLAPI_NOT_STARTED;
            break;
        }
        state.keystroke_intercept = false;
        state.intercept_aid_only = false;
        // The queue is emptied only while the keyboard is free and no host data is being
        // processed; otherwise the keys in it stay.
        if (!keyboard_locked() && is_term_mode_off(TM_KEYBOARD_HELD) && !host_data_in_progress())
            ibm_clear_typeahead();
        break;
    case 90:
    case 91:
        // A negative length would turn into a huge one in the unsigned cast of file_transfer.
        if (r->length < 0 || r->length > EHLLAPI_DATA_SIZE)
            rc = EHLLAPI_BAD_PARAMETER;
        else
            rc = file_transfer(r, r->function == 90);
        break;
    case 99: rc = ehllapi_convert_position(r); break;
    case 103: rc = window_coordinates(r); break;
    case 104: rc = window_status(r); break;
    case 105:
    case 106: rc = change_window_name(r); break;
    case 202: hook::sys_request_quit(); break;
    case 1001: rc = ehllapi_screen_request(r); break;
    default:
        break;
    }
    r->position = rc;
}

// Returns 0 if the block does not exist and 1 once the request is answered or kept as a wait; the
// caller cannot tell these last two apart from the result.
int ehllapi_serve_request(int block) {
    if (block < 0 || block >= SESSION_SLOT_COUNT)
        return 0;
    EhllapiRequestBlock* shared = shm_get_request_block(block);
    if (!shared)
        return 0;
    // Not on the stack: a request is large.
    auto asked = std::make_unique<EhllapiRequest>();
    // Works on a copy, as the client may withdraw the request or another may overwrite the block
    // while it is served; answer compares against this copy.
    std::memcpy(asked.get(), shared, sizeof *asked);
    if (start_wait(block, *asked))
        return 1;
    // The request is run on a second copy, because ehllapi_run overwrites its fields and answer
    // still needs the original bytes.
    auto reply = std::make_unique<EhllapiRequest>(*asked);
    ehllapi_run(reply.get());
    answer(block, *asked, *reply);
    return 1;
}

// One tick settles all waits that are due and starts at most one new request, which keeps a busy
// client from holding up the idle loop.
void ehllapi_serve_next() {
    run_waits(wait_should_end());
    // A client that ended half-way through a request (between claiming a block and addressing
    // it, or before an instance answered) would keep its block from every other client.
    shm_free_blocks_of_ended_clients();
    const int own = own_pid();
    if (own == 0)
        return;
    // The scan starts after the block served last: a client that asks again at once in a low
    // block would otherwise be served ahead of every client that asked before it.
    for (int step = 1; step <= SESSION_SLOT_COUNT; ++step) {
        // With last_served at 4 the scan begins at 5, wraps round and tests block 4 last, so a
        // lone client is still served on every tick.
        const int block = (last_served + step) % SESSION_SLOT_COUNT;
        if (shm_get_request_target(block) == own && !waiting_in(block)) {
            last_served = block;
            ehllapi_serve_request(block);
            return;
        }
    }
}

// With stop set, wait_outcome gives a final code in all cases, so the list is empty afterwards: a
// keyboard wait gets the present state, a pause succeeds, and a key wait gets a queued key or
// EHLLAPI_NO_KEY.
void ehllapi_end_waits() { run_waits(true); }

int ehllapi_waiting_requests() { return static_cast<int>(waits.size()); }
