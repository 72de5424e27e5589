/*
 * Takes telnet commands out of the bytes a host sends, answers option requests and
 * subnegotiations, follows TN3270E records, and encodes what goes out. telnet_receive gives a
 * buffer to a Receiver, which packs the data at the front of that same buffer and returns its
 * length or an event code; a table->position other than 0 means that unworked bytes wait there for
 * the next call. What was negotiated is kept in SocketTable, where telnet_send finds whether to
 * add headers and NULs. A reply can end the session, so still_there is asked before the table is
 * used after one.
 */
#include "comm/telnet.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "comm/comm_hooks.h"
#include "comm/connection_core.h"
#include "settings/connection_params.h"
#include "comm/session.h"
#include "comm/socket_table.h"
#include "engine/sys_messages.h"
#include "settings/message_box.h"
#include "settings/translation.h"
#include "engine/code_pages.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/line_edit.h"
#include "engine/term_modes.h"
#include "settings/settings_store.h"
#include "unicode/unicode.h"

namespace {

// Terminal modes the negotiation reads or changes.
constexpr Term_Mode_Type TM_LOCAL_ECHO_LINE = 199;
constexpr Term_Mode_Type TM_5250_CHARSET = 186;
constexpr Term_Mode_Type TM_LINE_EDIT_SERVICE = 262;
constexpr Term_Mode_Type TM_LINE_EDIT_ECHO = 263;
constexpr Term_Mode_Type TM_SCS_DATA = 300;

// Subnegotiation commands.
constexpr uint8_t SB_IS = 0;
constexpr uint8_t SB_SEND = 1;
// LINEMODE: the MODE command and its local-editing bit.
constexpr uint8_t LINEMODE_MODE = 1;
constexpr uint8_t LINEMODE_EDIT = 1;
// NEW-ENVIRON: variable kinds and the escape byte.
constexpr uint8_t ENV_VALUE = 1;
constexpr uint8_t ENV_ESC = 2;
constexpr uint8_t ENV_USERVAR = 3;
// TN3270E subnegotiation words.
constexpr uint8_t TN_ASSOCIATE = 0;
constexpr uint8_t TN_CONNECT = 1;
constexpr uint8_t TN_DEVICE_TYPE = 2;
constexpr uint8_t TN_FUNCTIONS = 3;
constexpr uint8_t TN_IS = 4;
constexpr uint8_t TN_REASON = 5;
constexpr uint8_t TN_REJECT = 6;
constexpr uint8_t TN_REQUEST = 7;
constexpr uint8_t TN_SEND = 8;
// TN3270E reject reasons.
constexpr uint8_t TN_DEVICE_IN_USE = 1;
constexpr uint8_t TN_INVALID_NAME = 3;
constexpr uint8_t TN_INVALID_DEVICE_TYPE = 4;
// TN3270E functions and header data types.
constexpr uint8_t TN_FUNCTION_BIND_IMAGE = 0;
constexpr uint8_t DT_3270_DATA = 0;
constexpr uint8_t DT_SCS_DATA = 1;
constexpr uint8_t DT_RESPONSE = 2;
constexpr uint8_t DT_BIND_IMAGE = 3;
constexpr uint8_t DT_UNBIND = 4;
constexpr uint8_t DT_NVT_DATA = 5;
constexpr uint8_t DT_SSCP_LU_DATA = 7;
constexpr uint8_t DT_PRINT_EOJ = 8;
constexpr uint8_t ERROR_RESPONSE = 1;
constexpr uint8_t ALWAYS_RESPONSE = 2;
constexpr uint8_t NEGATIVE_RESPONSE = 1;
// The five bytes are data type, request flag, response flag and a sequence number with its high
// byte first. The receiver counts header and data bytes in one counter, so the first data byte
// arrives when header_count is 5.
constexpr int TN3270E_HEADER_SIZE = 5;
// A BIND image holds the default screen size in its bytes 20 and 21.
constexpr int BIND_ROWS_OFFSET = 20;
// Bytes 20 and 21 are both present only from 22 data bytes on; a shorter BIND is treated as one
// without a size.
constexpr int BIND_SIZE_MIN = 22;
constexpr int BIND_STANDARD_ROWS = 24;
// Counting the data bytes of a record stops here; only the BIND's first bytes matter.
constexpr int RECORD_COUNT_LIMIT = 1 << 20;
constexpr int DEVICE_NAME_FROM_HOST_MAX = 100;
constexpr int DEVICE_KIND_NAME_WIDTH = 10;
constexpr int TANDEM_RAW_PREFIX = 10;
// Compared with the start of the stored subnegotiation, whose first byte is the option itself.
constexpr uint8_t TANDEM_LINEMODE_FORM[] = {OPT_LINEMODE, 4, 8, 24, 25, 13};

struct TypeName {
    int type;
    const char* name;
};

// Terminal-type names by emulation type; the IBM and VT families go by model below.
constexpr TypeName TYPE_NAMES[] = {
    {0, "vt52"},    {10, "dg"},     {11, "ansi"},   {12, "at386"},   {13, "aixterm"},
    {14, "wyse50"}, {15, "wyse50"}, {16, "wyse60"}, {17, "wyse370"}, {22, "tvi910"},
    {23, "tvi920"}, {24, "tvi925"}, {25, "tvi950"}, {26, "tvi955"},  {27, "ansi"},
    {28, "97801"},  {30, "HP"},     {31, "linux"},  {32, "ibm3151"}, {33, "viewpoint"},
    {34, "h1500"},  {35, "xterm"},
};
// The position in this list is the terminal_id that terminal_type_name looks up. A name inserted
// in the middle would make the ids after it announce another model.
constexpr const char* IBM_3270_MODELS[] = {
    "IBM-3278-2",   "IBM-3278-3",   "IBM-3278-4",   "IBM-3278-5",   "IBM-3278-2-E", "IBM-3278-3-E",
    "IBM-3278-4-E", "IBM-3278-5-E", "IBM-3279-2-E", "IBM-3279-3-E", "IBM-3279-4-E", "IBM-3279-5-E",
};
constexpr const char* IBM_5250_MODELS[] = {
    "IBM-3477-FC", "IBM-3179-2",  "IBM-3180-2",  "IBM-3196-A1", "IBM-3477-FG", "IBM-3486-BA",
    "IBM-3487-HA", "IBM-3487-HC", "IBM-5251-11", "IBM-5291-1",  "IBM-5292-2",
};
constexpr const char* VT_MODELS[] = {"vt100", "vt101", "vt102", "vt220", "vt320",
                                     "vt420", "vt510", "vt520", "vt525", "mv525"};
// An index into VT_MODELS, which makes vt220 the answer for a terminal_id outside the list.
constexpr int VT_DEFAULT_MODEL = 3;
constexpr int TYPE_3270_DISPLAY = 18;
constexpr int TYPE_3270_PRINTER = 19;
constexpr int TYPE_5250_DISPLAY = 20;
constexpr int TYPE_5250_PRINTER = 21;
constexpr int TYPE_TANDEM = 29;

// A model outside the array gives the fallback entry; the fallback itself is not checked and must
// be a valid index. With the ten VT names, model 9 gives mv525, while 10 and -1 both give the
// fallback.
template <size_t N>
const char* by_model(const char* const (&names)[N], int model, int fallback) {
    return names[model >= 0 && model < static_cast<int>(N) ? model : fallback];
}

// ---- Building what goes out.

// An output record: IAC is doubled inside subnegotiations and data alike; NEW-ENVIRON names
// and values also escape the bytes that would read as VAR, VALUE, ESC or USERVAR.
class Writer {
public:
    // Room for a negotiation answer at once, so that its bytes do not grow the record one
    // reallocation after another.
    Writer() { out_.reserve(64); }
    // For protocol bytes that must stay single, such as the IAC of IAC SE. A data value that can
    // be 255 has to go through byte, or the host would read it as the start of a command.
    void raw(uint8_t b) { out_.push_back(b); }
    void byte(uint8_t b) {
        out_.push_back(b);
        if (b == TELNET_IAC)
            out_.push_back(TELNET_IAC);
    }
    void text(const char* s) {
        for (; s && *s; ++s)
            byte(static_cast<uint8_t>(*s));
    }
    // The escape is added first and the byte then goes through byte(), so the two rules stay
    // apart: 01 leaves as 02 01, and FF leaves as FF FF without an ESC.
    void env_text(const std::string& s) {
        for (char c : s) {
            const auto b = static_cast<uint8_t>(c);
            if (b <= ENV_USERVAR)
                out_.push_back(ENV_ESC);
            byte(b);
        }
    }
    // An empty value still sends the VALUE mark with nothing after it, so the host sees the
    // variable as present and empty.
    void user_var(const char* name, const std::string& value) {
        raw(ENV_USERVAR);
        env_text(name);
        raw(ENV_VALUE);
        env_text(value);
    }
    void option(uint8_t command, uint8_t option) {
        raw(TELNET_IAC);
        raw(command);
        raw(option);
    }
    void begin_subneg(uint8_t option) {
        raw(TELNET_IAC);
        raw(TELNET_SB);
        raw(option);
    }
    void end_subneg() {
        raw(TELNET_IAC);
        raw(TELNET_SE);
    }
    bool empty() const { return out_.empty(); }
    // The record is not emptied by sending; a second call would send the same bytes again.
    int send(Session* session, SocketTable* table) {
        return send_to_host(session, table, out_.data(), static_cast<int>(out_.size()));
    }

private:
    std::vector<uint8_t> out_;
};

// A reply may run window events (a send that waits for room) or end the session (no device
// name left); after either the table may be gone.
bool still_there(Session* session, SocketTable* table) {
    // The pointers are compared before anything else and table is never dereferenced, so this may
    // be asked after the table has been freed. The session itself must still exist.
    return session->socket_table == table && is_session_connected(session);
}

void post_phase(Session* session, int phase) {
    session_post_request(session, SM_SET_CONNECTION_PHASE, phase, 0);
}

// Null counts as empty, and a text that trims to nothing gives the fallback: a blank message queue
// is announced as QSYSOPR.
std::string trimmed_upper(const char* text, const char* fallback) {
    char buffer[CONN_NAME100_MAX + 1];
    _safe_strncpy(buffer, text ? text : "");
    trim_upper_name(buffer);
    return buffer[0] ? buffer : fallback;
}

// The search for the terminator stops at the field's size, so a field filled to its last byte
// cannot pull in the field behind it.
std::string bounded_text(const char* field, size_t capacity) {
    return std::string(field, strnlen(field, capacity));
}

std::string decimal(int value) { return std::to_string(value); }

bool is_printer_session(Session* session) { return session->printer_session != 0; }

// The result may point into the table, so it must not be kept beyond a call that can release the
// table.
const char* override_of(SocketTable* table) {
    return table->terminal_override ? table->terminal_override_text : "";
}

// ---- Option negotiation.

void reply(Session* session, SocketTable* table, int command, int option) {
    telnet_send_option(session, table, command, option);
}

// IAC SB NAWS with the columns and rows, 16 bits each, high byte first; nothing when the host
// has turned the size off or the class has no size to give.
void append_window_size(Session* session, SocketTable* table, Writer& w) {
    if (table->window_size_disabled)
        return;
    const int cls = get_term_mode(TM_EMULATION_CLASS);
    if (cls == class_dg || cls == class_ibm3270 || cls == class_ibm5250)
        return;
    // The size comes back as a pointer-wide integer but has 16 bits on the wire, so it is limited
    // rather than cut off. 80 columns by 24 rows leave as FF FA 1F 00 50 00 18 FF F0; a width of
    // 255 has its low byte doubled by byte().
    auto clamp16 = [](intptr_t v) { return static_cast<int>(v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : v); };
    const int cols = clamp16(session_post_request(session, SM_GET_COLS, 0, 0));
    const int rows = clamp16(session_post_request(session, SM_GET_ROWS, 0, 0));
    w.begin_subneg(OPT_NAWS);
    w.byte(static_cast<uint8_t>(cols >> 8));
    w.byte(static_cast<uint8_t>(cols & 0xFF));
    w.byte(static_cast<uint8_t>(rows >> 8));
    w.byte(static_cast<uint8_t>(rows & 0xFF));
    w.end_subneg();
}

// The binary flags go with the rest because agreeing to TN3270E switched them on without a BINARY
// exchange of their own.
void tn3270e_clear(SocketTable* table) {
    table->tn3270e_active = false;
    table->expect_headers = false;
    table->send_headers = false;
    table->header_pending = false;
    table->binary_send = false;
    table->binary_receive = false;
    table->bind_image_agreed = false;
    table->lu_bound = false;
    reset_term_mode(TM_IBM_RESET_KIND);
}

// Handles WILL, the host's offer to perform an option itself. In each case the flags are changed
// before the reply goes out, since the table may be gone once the reply has been sent.
void on_will(Session* session, SocketTable* table, int option) {
    const int cls = get_term_mode(TM_EMULATION_CLASS);
    switch (option) {
        case OPT_BINARY:
            if (table->binary_receive_asked) {
                // The agreement to our request: binary from here on, with no further answer.
                table->binary_receive_asked = false;
                table->binary_receive = true;
            } else if (!table->binary_receive) {
                table->binary_receive = true;
                reply(session, table, TELNET_DO, option);
            }
            return;
        case OPT_ECHO:
            if (!table->remote_echo) {
                // Once the host echoes, the local echo has to stop, or each typed character would
                // appear twice. Keys must also go out one by one for the host to echo them as they
                // are typed.
                table->remote_echo = true;
                table->character_mode = true;
                reset_term_mode(TM_LOCAL_ECHO_LINE);
                reply(session, table, TELNET_DO, option);
            }
            return;
        case OPT_SGA:
            if (!table->host_sga) {
                table->host_sga = true;
                reply(session, table, TELNET_DO, option);
            }
            return;
        case OPT_TIMING_MARK:
            return;
        case OPT_EOR:
            if (!table->host_eor) {
                table->host_eor = true;
                reply(session, table, TELNET_DO, option);
            }
            return;
        case OPT_TN3270E:
            if (cls == class_ibm3270 && table->tn3270e_allowed) {
                // TN3270E records are binary. With this flag off, keep would take a 00 after a 0D
                // for telnet line-end padding and drop it from the record.
                table->binary_receive = true;
                if (!table->host_tn3270e) {
                    table->host_tn3270e = true;
                    reply(session, table, TELNET_DO, option);
                }
            } else {
                reply(session, table, TELNET_DONT, option);
            }
            return;
        default:
            reply(session, table, TELNET_DONT, option);
            return;
    }
}

void on_wont(Session* session, SocketTable* table, int option) {
    switch (option) {
        case OPT_BINARY:
            if (table->binary_receive_asked) {
                // Refused: there is nothing to give back.
                table->binary_receive_asked = false;
                table->transfer_binary_receive = false;
            } else if (table->binary_receive) {
                // Here the host withdraws something that was in force, so it gets an
                // acknowledgement; a WONT for a state already off falls through in silence.
                table->binary_receive = false;
                reply(session, table, TELNET_DONT, option);
            }
            return;
        case OPT_ECHO:
            if (table->remote_echo) {
                table->remote_echo = false;
                table->character_mode = false;
                set_term_mode(TM_LOCAL_ECHO_LINE);
                reply(session, table, TELNET_DONT, option);
            }
            return;
        case OPT_SGA:
            if (table->host_sga) {
                table->host_sga = false;
                reply(session, table, TELNET_DONT, option);
            }
            return;
        case OPT_EOR:
            table->host_eor = false;
            return;
        case OPT_LINEMODE:
            // The host's line mode was never asked for: a refusal is noted, not answered.
            table->character_mode = true;
            reset_term_mode(TM_LINE_EDIT);
            return;
        case OPT_TN3270E:
            table->host_tn3270e = false;
            return;
        default:
            return;
    }
}

// Handles DO, the host's request that we perform an option. A repeated request for something
// already agreed stays unanswered, while a refusal is sent every time, because no state is kept
// for refused options.
void on_do(Session* session, SocketTable* table, int option) {
    const int cls = get_term_mode(TM_EMULATION_CLASS);
    switch (option) {
        case OPT_BINARY:
            if (!table->binary_send) {
                table->binary_send = true;
                reply(session, table, TELNET_WILL, option);
            }
            return;
        case OPT_ECHO:
            // We never echo for the host; a refusal is the answer to every request.
            table->character_mode = true;
            reply(session, table, TELNET_WONT, option);
            return;
        case OPT_SGA:
            if (!table->our_sga) {
                table->our_sga = true;
                reply(session, table, TELNET_WILL, option);
            }
            return;
        case OPT_TTYPE:
            if (!table->our_ttype) {
                table->our_ttype = true;
                reply(session, table, TELNET_WILL, option);
            }
            return;
        case OPT_EOR:
            if (!table->our_eor) {
                table->our_eor = true;
                reply(session, table, TELNET_WILL, option);
            }
            return;
        case OPT_NAWS: {
            if (!table->window_size_wanted) {
                reply(session, table, TELNET_WONT, option);
                return;
            }
            // A new DO lifts an earlier DONT. This has to come before append_window_size, which
            // adds nothing while the flag is set, and before the return below, so that the size is
            // enabled even when the option counts as agreed.
            table->window_size_disabled = false;
            if (table->our_naws)
                return;
            table->our_naws = true;
            // The size goes in the same write as the agreement: a host that starts the login
            // once the agreement is in must find the size with it, not a segment later.
            Writer w;
            w.option(TELNET_WILL, OPT_NAWS);
            append_window_size(session, table, w);
            w.send(session, table);
            return;
        }
        case OPT_LINEMODE: {
            if (cls != class_tandem) {
                // Nothing is edited here and no signal is trapped: every key goes to the host
                // as it is typed. Agreeing would have the server hand editing and signals to
                // us, and its shell would get a terminal that delivers neither.
                table->character_mode = true;
                reply(session, table, TELNET_WONT, option);
                return;
            }
            if (table->our_linemode)
                return;
            table->our_linemode = true;
            // In Tandem block mode the line editor is left as it is; line mode is agreed with the
            // host all the same.
            if (!is_term_mode_on(TM_TANDEM_BLOCK)) {
                set_term_mode(TM_LINE_EDIT);
                set_term_mode(TM_LINE_EDIT_LINE);
            }
            // The agreement first; only an agreed line mode may then ask for local editing.
            Writer w;
            w.option(TELNET_WILL, OPT_LINEMODE);
            w.begin_subneg(OPT_LINEMODE);
            w.raw(LINEMODE_MODE);
            w.raw(LINEMODE_EDIT);
            w.end_subneg();
            w.send(session, table);
            return;
        }
        case OPT_NEW_ENVIRON:
            if (cls != class_ibm5250) {
                reply(session, table, TELNET_WONT, option);
            } else if (!table->our_new_environ) {
                table->our_new_environ = true;
                reply(session, table, TELNET_WILL, option);
            }
            return;
        case OPT_TN3270E:
            if (cls != class_ibm3270 || !table->tn3270e_allowed) {
                reply(session, table, TELNET_WONT, option);
                return;
            }
            if (table->tn3270e_active)
                return;
            table->tn3270e_active = true;
            // From here on the next data byte is taken as the first of a five-byte header. The
            // subnegotiations that follow are not disturbed, because header bytes are collected in
            // keep, which sees data bytes only.
            table->send_headers = true;
            table->expect_headers = true;
            table->header_pending = true;
            table->header_count = 0;
            table->binary_send = true;
            table->binary_receive = true;
            set_term_mode(TM_IBM_RESET_KIND);
            reply(session, table, TELNET_WILL, option);
            return;
        case OPT_DEVICE_KIND:
            if (!table->our_option_111) {
                table->our_option_111 = true;
                reply(session, table, TELNET_WILL, option);
            }
            return;
        default:
            reply(session, table, TELNET_WONT, option);
            return;
    }
}

void on_dont(Session* session, SocketTable* table, int option) {
    switch (option) {
        case OPT_BINARY:
            if (table->binary_send) {
                table->binary_send = false;
                reply(session, table, TELNET_WONT, option);
            }
            return;
        case OPT_ECHO:
            // Not echoing is where we are already: nothing to acknowledge.
            table->character_mode = true;
            return;
        case OPT_SGA:
            if (table->our_sga) {
                table->our_sga = false;
                reply(session, table, TELNET_WONT, option);
            }
            return;
        case OPT_TTYPE:
        case OPT_EOR:
        case OPT_NEW_ENVIRON:
        case OPT_DEVICE_KIND: {
            // These options share one rule: an agreed option is withdrawn and acknowledged once,
            // and a DONT for one that is off gets no answer. The last branch of the choice stands
            // for OPT_DEVICE_KIND.
            bool* agreed = option == OPT_TTYPE         ? &table->our_ttype
                           : option == OPT_EOR         ? &table->our_eor
                           : option == OPT_NEW_ENVIRON ? &table->our_new_environ
                                                       : &table->our_option_111;
            if (*agreed) {
                *agreed = false;
                reply(session, table, TELNET_WONT, option);
            }
            return;
        }
        case OPT_NAWS:
            // Keeps telnet_send_naws silent when the window changes, until a later DO NAWS clears
            // it.
            table->window_size_disabled = true;
            table->our_naws = false;
            return;
        case OPT_LINEMODE: {
            table->character_mode = true;
            reset_term_mode(TM_LINE_EDIT);
            const bool agreed = table->our_linemode;
            table->our_linemode = false;
            if (agreed)
                reply(session, table, TELNET_WONT, option);
            return;
        }
        case OPT_TN3270E: {
            // Read before tn3270e_clear resets the same flag; otherwise the WONT below would never
            // be sent.
            const bool agreed = table->tn3270e_active;
            tn3270e_clear(table);
            if (agreed)
                reply(session, table, TELNET_WONT, option);
            return;
        }
        default:
            return;
    }
}

// ---- Subnegotiation answers.

void answer_ttype(Session* session, SocketTable* table) {
    // The device name is settled before anything is written, so when select_device_name returns 0
    // no half answer leaves. A 3270 display with terminal_id 0 and the device LU1 answers
    // IBM-3278-2@LU1; without a device name the part from the @ on is left out.
    std::string device;
    if (table->device_3270_set) {
        if (!select_device_name(session, table, OPT_TTYPE))
            return;
        device = session_get_device_name(session);
    }
    Writer w;
    w.begin_subneg(OPT_TTYPE);
    w.raw(SB_IS);
    w.text(terminal_type_name(session, override_of(table)));
    if (!device.empty()) {
        w.byte('@');
        w.text(device.c_str());
    }
    w.end_subneg();
    w.send(session, table);
}

// Answers a SEND with a fixed set of variables, without looking at which ones the host listed.
// Keyboard type belongs to displays; code page and character set go to displays and to printers
// without host print transform. Printers add queue, font and buffer entries, and with the
// transform on, the printer model and paper sources take the place of the form feed setting.
void answer_new_environ(Session* session, SocketTable* table) {
    if (table->device_5250_set && !select_device_name(session, table, OPT_NEW_ENVIRON))
        return;
    const HostPrintTransformInfo& info = table->print_info;
    const bool printer = is_printer_session(session);
    const bool transform = printer && info.host_print_transform;
    Writer w;
    w.begin_subneg(OPT_NEW_ENVIRON);
    w.raw(SB_IS);
    w.user_var("DEVNAME", table->device_5250_set ? session_get_device_name(session) : "");
    w.user_var("IBMSENDCONFREC", "YES");
    if (!transform) {
        if (!printer) {
            // The keyboard type is sent only when it has exactly three characters; otherwise the
            // variable is left out.
            const char* keyboard = get_setup_string(SK_5250_KBDTYPE);
            if (std::strlen(keyboard) == 3)
                w.user_var("KBDTYPE", keyboard);
        }
        const int code_page = get_term_mode(TM_5250_CODE_PAGE);
        w.user_var("CODEPAGE", decimal(code_page));
        int charset = get_term_mode(TM_5250_CHARSET);
        // -1 stands for the character set that belongs to the code page. If no positive number
        // comes of it, CHARSET is not sent at all.
        if (charset == -1)
            charset = map_ccsid_code(code_page);
        if (charset > 0)
            w.user_var("CHARSET", decimal(charset));
    }
    if (printer) {
        w.user_var("IBMMSGQNAME",
                   trimmed_upper(get_session_string(session, CS_MESSAGE_QUEUE), "QSYSOPR"));
        w.user_var("IBMMSGQLIB",
                   trimmed_upper(get_session_string(session, CS_MESSAGE_LIBRARY), "*LIBL"));
        char font[16];
        // At least three digits, filled with leading zeros: font 11 is sent as 011.
        std::snprintf(font, sizeof font, "%03i", static_cast<int>(info.font));
        w.user_var("IBMFONT", font);
        // The setting travels as one raw byte, not as decimal digits. A value from 0 to 3
        // therefore gets an ESC in front from env_text.
        if (!transform)
            w.user_var("IBMFORMFEED", std::string(1, static_cast<char>(info.form_feed)));
        w.user_var("IBMBUFFERSIZE", "768");
        w.user_var("IBMTRANSFORM", transform ? "1" : "0");
        if (transform) {
            const std::string model = bounded_text(info.model, sizeof info.model);
            w.user_var("IBMMFRTYPMDL", "*" + model);
            // The value is a byte code supplied by the hook, not text. Its count is limited to 0
            // to 8, so a negative count gives an empty value and a larger one cannot read beyond
            // the local array.
            auto entry = [](int key) -> std::string {
                uint8_t code[8];
                const int n = std::clamp(hook::printer_model_entry(key, code, sizeof code), 0,
                                         static_cast<int>(sizeof code));
                return std::string(reinterpret_cast<const char*>(code), static_cast<size_t>(n));
            };
            w.user_var("IBMPPRSRC1", entry(info.drawer1));
            w.user_var("IBMPPRSRC2", entry(info.drawer2));
            w.user_var("IBMENVELOPE", entry(info.envelope_hopper));
            w.user_var("IBMASCII899", info.code_page_899 ? "1" : "0");
            // The customizing object and its library are sent for this model alone. The comparison
            // uses the name without the star, which is added only to the value sent above.
            if (model == "WSCST") {
                const std::string object =
                    bounded_text(info.customizing_object, sizeof info.customizing_object);
                const std::string library = bounded_text(info.library, sizeof info.library);
                w.user_var("IBMWSCSTNAME", trimmed_upper(object.c_str(), ""));
                w.user_var("IBMWSCSTLIB", trimmed_upper(library.c_str(), ""));
            }
        }
    }
    w.end_subneg();
    w.send(session, table);
}

// The same list serves twice: as the functions we request, and as the limit on what is granted
// when the host makes the request.
const uint8_t* function_list(Session* session, int* n) {
    if (is_printer_session(session)) {
        *n = sizeof TN3270E_PRINTER_FUNCTIONS;
        return TN3270E_PRINTER_FUNCTIONS;
    }
    *n = sizeof TN3270E_DISPLAY_FUNCTIONS;
    return TN3270E_DISPLAY_FUNCTIONS;
}

void send_functions(Session* session, SocketTable* table, uint8_t kind, const uint8_t* list,
                    int n) {
    Writer w;
    w.begin_subneg(OPT_TN3270E);
    w.raw(TN_FUNCTIONS);
    w.raw(kind);
    for (int i = 0; i < n; ++i)
        w.byte(list[i]);
    w.end_subneg();
    w.send(session, table);
}

// Starts the record framing afresh: the next data byte opens a header and outgoing records count
// from 0. discard_record begins as true and interpret_header lifts it for the types that carry
// data to show. Without BIND-IMAGE no BIND will come to set the screen size, so the default size
// is set here; an empty list counts as not agreed.
void functions_agreed(SocketTable* table, const uint8_t* list, int n) {
    table->expect_headers = true;
    table->send_headers = true;
    table->header_pending = true;
    table->discard_record = true;
    table->header_count = 0;
    table->tn3270e_sequence = 0;
    table->bind_image_agreed =
        std::memchr(list, TN_FUNCTION_BIND_IMAGE, static_cast<size_t>(n)) != nullptr;
    table->lu_bound = false;
    if (!table->bind_image_agreed)
        hook::ibm_erase_to_default_size();
}

// Used both for the host's first question and after a rejected name. When device names are in use,
// select_device_name is asked each time, and if it returns 0 no request leaves.
void send_device_type_request(Session* session, SocketTable* table) {
    post_phase(session, 1);
    if (table->device_3270_set && !select_device_name(session, table, OPT_TN3270E))
        return;
    Writer w;
    w.begin_subneg(OPT_TN3270E);
    w.raw(TN_DEVICE_TYPE);
    w.raw(TN_REQUEST);
    w.text(terminal_type_name(session, override_of(table)));
    if (table->device_3270_set) {
        // ASSOCIATE names a display's LU and asks for the printer that belongs to it, so it makes
        // sense for printer sessions only. In the other cases CONNECT asks for the named device
        // itself.
        const bool associate =
            is_printer_session(session) && is_session_param_on(session, CP_LU_ASSOCIATED);
        w.raw(associate ? TN_ASSOCIATE : TN_CONNECT);
        w.text(session_get_device_name(session));
    }
    w.end_subneg();
    w.send(session, table);
}

// While names are left, a rejection only leads to another request, and the host's answer to that
// arrives as a new subnegotiation. Once the names are used up the connection is marked as
// rejected; the message box is shown only if no further host remains either and the connect is not
// a quiet one.
void device_rejected(Session* session, SocketTable* table, int reason) {
    if (!session_devices_exhausted(session)) {
        send_device_type_request(session, table);
        return;
    }
    const char* device = session_get_device_name(session);
    const char* type = terminal_type_name(session, override_of(table));
    char text[512];
    int n;
    switch (reason) {
        case TN_INVALID_NAME:
            n = std::snprintf(text, sizeof text, trToBuffer(DEVICE_INVALID_NAME), device);
            break;
        case TN_INVALID_DEVICE_TYPE:
            n = std::snprintf(text, sizeof text, trToBuffer(DEVICE_INVALID_TYPE), type);
            break;
        case TN_DEVICE_IN_USE:
            n = std::snprintf(text, sizeof text, trToBuffer(DEVICE_IN_USE), device);
            break;
        default:
            n = std::snprintf(text, sizeof text, trToBuffer(DEVICE_CONNECT_ERROR), type, device);
            break;
    }
    put_null_terminator(text, sizeof text, n);
    set_session_host_retry_stop(session, 0);
    if (session_hosts_exhausted(session) && !(session->connect_flags & CONNECT_QUIET))
        session_error_box(session, text);
    table->device_rejected = true;
}

// The exchange runs in steps: SEND DEVICE-TYPE gets our request, DEVICE-TYPE IS leads to our
// FUNCTIONS request, and the FUNCTIONS messages end in functions_agreed. The caller has made sure
// that there are at least three bytes, so sb[1] and sb[2] are valid and n - 3 is not negative.
void answer_tn3270e(Session* session, SocketTable* table) {
    const uint8_t* sb = table->subneg;
    const int n = table->subneg_length;
    if (sb[1] == TN_SEND && sb[2] == TN_DEVICE_TYPE) {
        send_device_type_request(session, table);
    } else if (sb[1] == TN_DEVICE_TYPE && sb[2] == TN_IS) {
        // The device name follows the CONNECT byte, whose value 1 does not occur in the printable
        // type name before it. For IBM-3278-2, 01, LU7 the name starts behind the 01 and has
        // length 3. Without a CONNECT byte the session's device name stays as it was.
        const void* connect = std::memchr(sb + 3, TN_CONNECT, static_cast<size_t>(n - 3));
        if (connect) {
            const int start = static_cast<int>(static_cast<const uint8_t*>(connect) - sb) + 1;
            char name[DEVICE_NAME_FROM_HOST_MAX + 1];
            // The stored name has no terminator, so its length comes from the message and is
            // limited to what the local buffer holds beside the zero.
            int length = n - start;
            if (length > DEVICE_NAME_FROM_HOST_MAX)
                length = DEVICE_NAME_FROM_HOST_MAX;
            std::memcpy(name, sb + start, static_cast<size_t>(length));
            name[length] = 0;
            set_session_device_name(session, name);
        }
        int count;
        const uint8_t* list = function_list(session, &count);
        send_functions(session, table, TN_REQUEST, list, count);
    } else if (sb[1] == TN_DEVICE_TYPE && sb[2] == TN_REJECT) {
        // The code is taken from behind a REASON word, or directly after REJECT when that word is
        // absent. With no code at all it stays -1, which selects the general message.
        int reason = -1;
        if (n >= 5 && sb[3] == TN_REASON)
            reason = sb[4];
        else if (n >= 4)
            reason = sb[3];
        device_rejected(session, table, reason);
    } else if (sb[1] == TN_FUNCTIONS && (sb[2] == TN_REQUEST || sb[2] == TN_IS)) {
        // The functions asked for, as far as we offer them: an IS must not add any.
        int count;
        const uint8_t* ours = function_list(session, &count);
        // As large as the subnegotiation buffer, of which three bytes are taken by option and
        // commands, so the at most 197 functions left always fit.
        uint8_t agreed[SUBNEG_BUFFER_SIZE];
        int m = 0;
        for (int i = 3; i < n; ++i)
            if (sb[2] == TN_IS || std::memchr(ours, sb[i], static_cast<size_t>(count)))
                agreed[m++] = sb[i];
        // A REQUEST has to be answered with an IS; an IS from the host is already the answer to
        // our own request and ends the exchange.
        if (sb[2] == TN_REQUEST)
            send_functions(session, table, TN_IS, agreed, m);
        if (still_there(session, table))
            functions_agreed(table, agreed, m);
    }
}

// This answer is framed by IAC EOR on both sides, not by a subnegotiation. The name is filled or
// cut to ten characters: LU1 is sent with seven blanks behind it.
void answer_device_kind(Session* session, SocketTable* table) {
    char name[CONN_DEVICE_MAX + 1];
    copy_session_string(session, CS_DEVICE_NAME, name, sizeof name);
    char padded[DEVICE_KIND_NAME_WIDTH + 1];
    std::snprintf(padded, sizeof padded, "%-*.*s", DEVICE_KIND_NAME_WIDTH, DEVICE_KIND_NAME_WIDTH,
                  name);
    Writer w;
    w.raw(TELNET_IAC);
    w.raw(TELNET_EOR);
    w.text(is_printer_session(session) ? "PRINTER " : "DISPLAY ");
    w.text(padded);
    w.raw(TELNET_IAC);
    w.raw(TELNET_EOR);
    w.send(session, table);
}

void tandem_line_mode(Session* session, SocketTable* table) {
    const uint8_t* sb = table->subneg;
    const int n = table->subneg_length;
    // This test needs two bytes only, so a message shorter than the full form still switches these
    // two edit modes off before the length check below ends the work.
    if (n >= 2 && sb[1] == 4) {
        reset_term_mode(TM_LINE_EDIT_LINE);
        reset_term_mode(TM_LINE_EDIT_NO_ECHO);
    }
    if (n < TANDEM_RAW_PREFIX || sb[9] != 0 ||
        std::memcmp(sb, TANDEM_LINEMODE_FORM, sizeof TANDEM_LINEMODE_FORM) != 0)
        return;
    if (sb[8] == 160) {
        set_term_mode(TM_LINE_EDIT_NO_ECHO);
    } else if (sb[8] == 224) {
        // The limit is a plain byte and may be 255, which is one reason why subneg_byte keeps a
        // single 255 among the first ten bytes of this form.
        line_edit_set_limit(sb[7]);
        if (!is_term_mode_on(TM_LINE_EDIT_ECHO) &&
            get_session_string(session, CS_SERVICE_NAME)[0]) {
            set_term_mode(TM_LINE_EDIT_SERVICE);
            set_term_mode(TM_LINE_EDIT_LINE);
        }
    }
}

void answer_subnegotiation(Session* session, SocketTable* table) {
    const uint8_t* sb = table->subneg;
    const int n = table->subneg_length;
    // The buffer is not cleared between subnegotiations, so bytes beyond subneg_length are left
    // over from an earlier one. That is why a length is checked before any further byte is looked
    // at.
    if (n < 1)
        return;
    switch (sb[0]) {
        case OPT_TTYPE:
            if (n >= 2 && sb[1] == SB_SEND)
                answer_ttype(session, table);
            return;
        case OPT_NEW_ENVIRON:
            if (n > 1 && sb[1] == SB_SEND)
                answer_new_environ(session, table);
            return;
        case OPT_TN3270E:
            if (n > 2)
                answer_tn3270e(session, table);
            return;
        case OPT_DEVICE_KIND:
            if (n >= 2 && sb[1] == SB_SEND)
                answer_device_kind(session, table);
            return;
        case OPT_LINEMODE:
            tandem_line_mode(session, table);
            return;
        default:
            return;
    }
}

// ---- The receiver.

class Receiver {
public:
    // A Receiver lives for one call only. Whatever must outlast it, such as a command or header
    // cut in two by a read, is kept in the table and taken up again by the next one.
    Receiver(Session* session, SocketTable* table, uint8_t* buffer, int length)
        : s_(session), t_(table), buf_(buffer), length_(length) {}

    int run();

private:
    // An event code or 0.
    int keep(uint8_t b);
    // keep for the data bytes from pos_ on that need nothing but keeping (outside TN3270E
    // records): up to the next IAC, and in text mode the next CR or NUL, which keep looks at.
    void keep_run();
    int interpret_header();
    int end_of_record();
    void option_byte(int command, uint8_t option);
    void subneg_byte(uint8_t b);
    // The call ends here: the position is kept for the next call (or the buffer is done).
    int stop(int result);
    int data_result(int count, bool record);

    Session* s_;
    SocketTable* t_;
    uint8_t* buf_;
    int length_;
    // The next byte to read; out_ is the next place to write in the same buffer. A byte read gives
    // at most one byte kept, so out_ never passes pos_ and unread bytes are not overwritten.
    int pos_ = 0;
    int out_ = 0;
    // Set when a reply has cost the connection. The table may then be freed, so run returns 0 at
    // once, without saving a position.
    bool gone_ = false;
};

// Works from the saved position to the end of the buffer or to the first thing the caller must
// hear of. In plain text mode, 41 FF FB 01 42 keeps 41 in place 0, handles WILL ECHO, moves 42 to
// place 1 and returns 2, with position back at 0.
int Receiver::run() {
    if (t_->position < 0 || t_->position >= length_)
        t_->position = 0;
    pos_ = t_->position;
    const int state = t_->receive_state;
    // The connect steps use this field for a state of their own, so a value that is none of the
    // telnet states is replaced by the data state.
    if (state != TELNET_STATE_DATA && state != TELNET_STATE_IAC && state != TELNET_STATE_SUBNEG &&
        (state < TELNET_WILL || state > TELNET_DONT))
        t_->receive_state = TELNET_STATE_DATA;
    // The size of a BIND went into the first two bytes over a byte not yet worked.
    if (t_->bind_byte_saved) {
        t_->bind_byte_saved = false;
        // The byte is put back only if this call resumes at place 1. If it starts at 0, place 1
        // does not hold the overwritten byte and must be left alone.
        if (pos_ == 1)
            buf_[1] = t_->bind_saved_byte;
    }
    while (pos_ < length_) {
        if (t_->receive_state == TELNET_STATE_DATA && !t_->expect_headers && !t_->discard_record)
            keep_run();
        // keep_run may have used up the buffer, so the end has to be tested again before the next
        // byte is read.
        if (pos_ >= length_)
            break;
        const uint8_t b = buf_[pos_++];
        switch (t_->receive_state) {
            case TELNET_STATE_DATA:
                if (b == TELNET_IAC) {
                    t_->receive_state = TELNET_STATE_IAC;
                } else if (const int event = keep(b)) {
                    return stop(event);
                }
                break;
            case TELNET_STATE_IAC:
                // Going back to the data state first means that a two-byte command not named
                // below, such as NOP, simply disappears from the data.
                t_->receive_state = TELNET_STATE_DATA;
                if (b == TELNET_IAC || b == 27) {
                    if (const int event = keep(b))
                        return stop(event);
                } else if (b == TELNET_AO) {
                    if (out_ > 0) {
                        // Data before the mark goes first; the mark is seen again next call.
                        t_->receive_state = TELNET_STATE_IAC;
                        --pos_;
                        return stop(data_result(out_, false));
                    }
                    return stop(HOST_EVENT_PRINTER_FLUSH);
                } else if (b == TELNET_DM) {
                    if (out_ > 0) {
                        // The mark stands between the data before it and the data after it.
                        t_->receive_state = TELNET_STATE_IAC;
                        --pos_;
                        return stop(data_result(out_, false));
                    }
                    t_->data_mark_seen = true;
                } else if (b == TELNET_EOR) {
                    // A record end finishes the call even when bytes are left, so records are
                    // never joined into one result; the rest waits at the saved position.
                    return end_of_record();
                } else if (b == TELNET_SB) {
                    t_->subneg_state = 0;
                    t_->subneg_length = 0;
                    t_->receive_state = TELNET_STATE_SUBNEG;
                } else if (b >= TELNET_WILL && b <= TELNET_DONT) {
                    // The command byte itself serves as the state until its option byte arrives,
                    // which may be in a later read.
                    t_->receive_state = b;
                }
                break;
            case TELNET_WILL:
            case TELNET_WONT:
            case TELNET_DO:
            case TELNET_DONT:
                option_byte(t_->receive_state, b);
                if (gone_)
                    return 0;
                break;
            case TELNET_STATE_SUBNEG:
                subneg_byte(b);
                if (gone_)
                    return 0;
                break;
            default:
                break;
        }
    }
    // The buffer ran out in plain stream data or inside a record. What was kept is handed over
    // now, marked as not ending a record.
    t_->position = 0;
    t_->pending_length = 0;
    t_->record_complete = false;
    return data_result(out_, false);
}

// Takes one data byte through fixed steps: header, BIND size, discarding, line-end padding,
// storing. The BIND's size has to be picked up before the discard test, because interpret_header
// leaves discard_record as it was for a BIND and that is normally true.
int Receiver::keep(uint8_t b) {
    if (t_->expect_headers && t_->header_pending) {
        t_->header[t_->header_count++] = b;
        if (t_->header_count < TN3270E_HEADER_SIZE)
            return 0;
        t_->header_pending = false;
        return interpret_header();
    }
    if (t_->expect_headers) {
        // Data bytes of the record counted after the header: a BIND's size is in its bytes 20
        // and 21, and is taken only from a BIND that holds them.
        const int index = t_->header_count - TN3270E_HEADER_SIZE;
        // header_count is 5 at the first data byte, which gives index 0. The rows are therefore
        // taken when it stands at 25 and the columns when it stands at 26.
        if (t_->data_type == DT_BIND_IMAGE) {
            if (index == BIND_ROWS_OFFSET)
                t_->bind_rows = b;
            else if (index == BIND_ROWS_OFFSET + 1)
                t_->bind_cols = b;
        }
        if (t_->header_count < RECORD_COUNT_LIMIT)
            ++t_->header_count;
    }
    if (t_->discard_record)
        return 0;
    if (!t_->binary_receive) {
        // In text mode telnet sends a bare carriage return as CR NUL, and the NUL is no data: 0D
        // 00 41 is kept as 0D 41. Because cr_seen is held in the table, this also works when the
        // pair is split between two reads.
        if (t_->cr_seen && b == 0) {
            t_->cr_seen = false;
            return 0;
        }
        t_->cr_seen = b == '\r';
    }
    buf_[out_++] = b;
    return 0;
}

void Receiver::keep_run() {
    const bool text = !t_->binary_receive;
    int end = pos_;
    for (; end < length_; ++end) {
        const uint8_t b = buf_[end];
        if (b == TELNET_IAC || (text && (b == '\r' || b == 0)))
            break;
    }
    const int n = end - pos_;
    // With nothing to keep, cr_seen must stay untouched: the next byte may be the NUL that belongs
    // to a CR already kept.
    if (n == 0)
        return;
    // While nothing has been removed yet, the bytes already stand where they belong. Afterwards
    // source and target can overlap, hence memmove.
    if (out_ != pos_)
        std::memmove(buf_ + out_, buf_ + pos_, static_cast<size_t>(n));
    out_ += n;
    pos_ = end;
    // The last byte kept was no CR.
    if (text)
        t_->cr_seen = false;
}

// Runs on the fifth header byte. The end of the previous record left discard_record true, so BIND,
// UNBIND, responses and unknown types remain dropped, while the cases for 3270, SCS, NVT and
// SSCP-LU data set it anew.
int Receiver::interpret_header() {
    t_->data_type = t_->header[0];
    set_term_mode_value(TM_SCS_DATA, t_->data_type == DT_SCS_DATA ? 1 : 0);
    t_->nvt_record = false;
    t_->sscp_lu_mode = false;
    switch (t_->data_type) {
        case DT_3270_DATA:
        case DT_SCS_DATA:
            // Without an LU-LU session the record is not shown, nor SCS data on a display; the
            // host hears it was rejected.
            t_->discard_record = (t_->bind_image_agreed && !t_->lu_bound) ||
                                 (t_->data_type == DT_SCS_DATA && !is_printer_session(s_));
            break;
        case DT_BIND_IMAGE:
            // Cleared so that a BIND too short to hold a size does not pick up the one of an
            // earlier BIND.
            t_->bind_rows = 0;
            t_->bind_cols = 0;
            break;
        case DT_NVT_DATA:
            t_->discard_record = false;
            t_->nvt_record = true;
            break;
        case DT_SSCP_LU_DATA:
            t_->discard_record = false;
            t_->sscp_lu_mode = true;
            break;
        case DT_PRINT_EOJ:
            // The event is raised as soon as the header is complete. The record's own end mark is
            // still to come and is worked by a later call, which finds no data in it.
            return HOST_EVENT_PRINTER_FLUSH;
        default:
            break;
    }
    return 0;
}

// A TN3270E response to the record of the saved sequence number: positive (reason -1), or
// negative with its reason byte.
void send_response(Session* session, SocketTable* table, int reason) {
    // A positive response to sequence 7 is 02 00 00 00 07 00 FF EF; a negative one has 01 as its
    // third byte and the reason as its sixth. The sequence bytes come from the host and can be
    // 255, so they are doubled where needed, while the closing IAC EOR must stay single.
    Writer w;
    w.raw(DT_RESPONSE);
    w.raw(0);
    w.raw(reason < 0 ? 0 : NEGATIVE_RESPONSE);
    w.byte(table->response_sequence[0]);
    w.byte(table->response_sequence[1]);
    w.raw(static_cast<uint8_t>(reason < 0 ? 0 : reason));
    w.raw(TELNET_IAC);
    w.raw(TELNET_EOR);
    w.send(session, table);
}

int Receiver::end_of_record() {
    t_->receive_state = TELNET_STATE_DATA;
    // Without TN3270E headers a record is just the kept bytes up to the mark. An empty one still
    // counts, which record_complete tells the caller when the length is 0.
    if (!t_->expect_headers) {
        t_->record_complete = true;
        return stop(data_result(out_, true));
    }
    const bool header_complete = !t_->header_pending;
    const bool discarded = t_->discard_record || !header_complete;
    // Negative when the mark came in the middle of a header. Such a record counts as incomplete,
    // gets type -1 and is neither shown nor answered.
    const int data_bytes = t_->header_count - TN3270E_HEADER_SIZE;
    const int type = header_complete ? t_->data_type : -1;
    t_->record_complete = !discarded;
    // Only 3270 and SCS data are answered, each record once; the response flag of any other
    // record means nothing.
    const bool answered = type == DT_3270_DATA || type == DT_SCS_DATA;
    t_->response_flag = answered ? t_->header[2] : 0;
    t_->response_sequence[0] = t_->header[3];
    t_->response_sequence[1] = t_->header[4];
    t_->response_owed = false;
    // A response flag left in the table lets telnet_send_record_response answer later. The two
    // branches that answer here clear it before sending, so the same record cannot be answered
    // again. A kept record with the error flag passes all branches and is answered only if working
    // it fails.
    const bool always = t_->response_flag == ALWAYS_RESPONSE;
    if (answered && discarded && (always || t_->response_flag == ERROR_RESPONSE)) {
        // No session took the record.
        t_->response_flag = 0;
        send_response(s_, t_, TN3270E_COMMAND_REJECT);
        if (!still_there(s_, t_))
            return 0;
    } else if (always && data_bytes == 0) {
        // An empty record has nothing to work: it is done at once.
        t_->response_flag = 0;
        send_response(s_, t_, -1);
        if (!still_there(s_, t_))
            return 0;
    } else if (always) {
        // Answered once the screen has worked it: positively, or negatively with the reason
        // it failed.
        t_->response_owed = true;
    }
    // Prepares the next header. It has to come after the type, the counts and the response fields
    // of the finished record have been taken, since header_count is reset here.
    t_->discard_record = true;
    t_->header_pending = true;
    t_->header_count = 0;
    if (type == DT_BIND_IMAGE) {
        t_->lu_bound = true;
        t_->record_complete = false;
        const int rows = t_->bind_rows;
        const int cols = t_->bind_cols;
        // A BIND of 43 by 80 puts 43 and 80 into the buffer and returns HOST_EVENT_ERASE_TO_SIZE.
        // One of 24 by 80 does so only for a printer; on a display it ends in the default erase,
        // as does a BIND that is too short or has a zero in its size.
        if (data_bytes >= BIND_SIZE_MIN && rows && cols &&
            (rows > BIND_STANDARD_ROWS || is_printer_session(s_))) {
            // The size goes in the buffer's first two bytes. When the mark was the first
            // byte of this buffer, the second may not have been worked yet: it is kept aside
            // and put back by the next call. A one-byte buffer has no room for the size.
            if (pos_ >= 2 || length_ >= 2) {
                if (pos_ < 2) {
                    t_->bind_saved_byte = buf_[1];
                    t_->bind_byte_saved = true;
                }
                buf_[0] = static_cast<uint8_t>(rows);
                buf_[1] = static_cast<uint8_t>(cols);
                return stop(HOST_EVENT_ERASE_TO_SIZE);
            }
        }
        return stop(HOST_EVENT_ERASE_DEFAULT);
    }
    if (type == DT_UNBIND) {
        // Where BIND-IMAGE was agreed, interpret_header drops 3270 and SCS records again from here
        // until the next BIND.
        t_->lu_bound = false;
        t_->record_complete = false;
        return stop(HOST_EVENT_ERASE_ALTERNATE);
    }
    return stop(data_result(discarded ? 0 : out_, !discarded));
}

void Receiver::option_byte(int command, uint8_t option) {
    // Set before the handler runs, because its reply may release the table and nothing may be
    // written to it afterwards.
    t_->receive_state = TELNET_STATE_DATA;
    switch (command) {
        case TELNET_WILL:
            on_will(s_, t_, option);
            break;
        case TELNET_WONT:
            on_wont(s_, t_, option);
            break;
        case TELNET_DO:
            on_do(s_, t_, option);
            break;
        default:
            on_dont(s_, t_, option);
            break;
    }
    gone_ = !still_there(s_, t_);
}

// subneg_state is 0 while bytes are collected and TELNET_IAC right after an IAC. IAC IAC stores
// one 255, IAC SE has the message answered, and any other byte after IAC drops the message and
// returns to data. Bytes beyond the 200 that fit are ignored, but the end is still recognised.
void Receiver::subneg_byte(uint8_t b) {
    auto store = [&](uint8_t v) {
        if (t_->subneg_length < SUBNEG_BUFFER_SIZE)
            t_->subneg[t_->subneg_length++] = v;
    };
    if (t_->subneg_state == 0) {
        if (b != TELNET_IAC) {
            store(b);
            return;
        }
        // The Tandem line-mode form carries raw 255 bytes in its first ten bytes.
        if (t_->subneg_length >= 2 && t_->subneg_length < TANDEM_RAW_PREFIX &&
            t_->subneg[0] == OPT_LINEMODE && t_->subneg[1] == 4) {
            store(b);
            return;
        }
        t_->subneg_state = TELNET_IAC;
        return;
    }
    t_->subneg_state = 0;
    if (b == TELNET_IAC) {
        store(b);
        return;
    }
    t_->receive_state = TELNET_STATE_DATA;
    if (b == TELNET_SE) {
        answer_subnegotiation(s_, t_);
        gone_ = !still_there(s_, t_);
    }
}

// A saved position is at least 1, since a stop comes after at least one byte of the buffer has
// been worked. That leaves 0 free to mean that the buffer is finished.
int Receiver::stop(int result) {
    if (pos_ >= length_) {
        t_->position = 0;
        t_->pending_length = 0;
    } else {
        t_->position = pos_;
    }
    // An event is not data, so it must not look like the end of a record to the caller.
    if (result < 0)
        t_->record_complete = false;
    return result;
}

int Receiver::data_result(int count, bool record) {
    // Phase 0 is posted once per connection, with the first data byte or the first record mark. An
    // empty record counts; an empty read and the event codes do not.
    if ((count > 0 || record) && !t_->first_data_seen) {
        t_->first_data_seen = true;
        post_phase(s_, 0);
    }
    return count;
}

}  // namespace

// ---- Sending.

int telnet_send(Session* session, SocketTable* table, const uint8_t* bytes, int length, int flags) {
    if (!session || !table)
        return 0;
    // A null buffer is treated as empty. With WRITE_END_OF_RECORD that still sends a record: its
    // header, if headers are in use, and the closing mark.
    if (!bytes || length < 0)
        length = 0;
    if (table->security_type == SECURITY_SSH)
        return send_to_host(session, table, bytes, length);
    // The two SSCP-LU flags only switch the type that later record headers carry; bytes passed
    // along with them are not sent.
    if (flags & WRITE_SSCP_LU_ON) {
        table->sscp_lu_mode = true;
        return 0;
    }
    if (flags & WRITE_SSCP_LU_OFF) {
        table->sscp_lu_mode = false;
        return 0;
    }
    std::vector<uint8_t> out;
    // At worst every byte is doubled or followed by a NUL; the extra 40 leave ample room for a
    // header and the end mark.
    out.reserve(static_cast<size_t>(length) * 2 + 40);
    auto doubled = [&](uint8_t b) {
        out.push_back(b);
        if (b == TELNET_IAC)
            out.push_back(TELNET_IAC);
    };
    const bool end_of_record = (flags & WRITE_END_OF_RECORD) != 0;
    if (end_of_record && table->send_headers) {
        // Sequence 255 gives the header 00 00 00 00 FF FF for 3270 data: the low byte is doubled
        // like any other 255 and the host reads it as one. The counter has 16 bits and goes from
        // 65535 back to 0.
        out.push_back(table->sscp_lu_mode ? DT_SSCP_LU_DATA : DT_3270_DATA);
        out.push_back(0);
        out.push_back(0);
        doubled(static_cast<uint8_t>(table->tn3270e_sequence >> 8));
        doubled(static_cast<uint8_t>(table->tn3270e_sequence & 0xFF));
        ++table->tn3270e_sequence;
    }
    // In text mode a CR that ends no line pair is sent as CR NUL, so 41 0D leaves as 41 0D 00.
    // Binary in either direction, a record, the caller's flag or the session's binary setting
    // turns this off, since the extra 00 would then be read as data.
    const bool nul_after_cr = !table->binary_send && !table->binary_receive &&
                              !(flags & (WRITE_NO_NUL_AFTER_CR | WRITE_END_OF_RECORD)) &&
                              !is_session_param_on(session, CP_BINARY_MODE);
    // rlogin is 8-bit clean: no byte of it is doubled.
    const bool double_iac = !(flags & WRITE_NO_IAC_DOUBLING) && !table->rlogin;
    for (int i = 0; i < length; ++i) {
        const uint8_t b = bytes[i];
        if (double_iac)
            doubled(b);
        else
            out.push_back(b);
        if (b == '\r' && nul_after_cr)
            out.push_back(0);
    }
    if (end_of_record) {
        out.push_back(TELNET_IAC);
        out.push_back(TELNET_EOR);
    }
    return send_to_host(session, table, out.data(), static_cast<int>(out.size()));
}

int telnet_send_command(Session* session, SocketTable* table, int command) {
    if (!session || !table)
        return 0;
    const uint8_t bytes[] = {TELNET_IAC, static_cast<uint8_t>(command)};
    return send_to_host(session, table, bytes, sizeof bytes);
}

int telnet_send_option(Session* session, SocketTable* table, int command, int option) {
    if (!session || !table)
        return 0;
    const uint8_t bytes[] = {TELNET_IAC, static_cast<uint8_t>(command),
                             static_cast<uint8_t>(option)};
    return send_to_host(session, table, bytes, sizeof bytes);
}

// Gives 1 only when send_to_host reports both bytes of the command; any other result, including
// that for a null session, becomes 0.
int telnet_send_break(Session* session, SocketTable* table) {
    return telnet_send_command(session, table, TELNET_BRK) == 2 ? 1 : 0;
}

int telnet_send_interrupt(Session* session, SocketTable* table) {
    return telnet_send_command(session, table, TELNET_IP) == 2 ? 1 : 0;
}

int telnet_send_abort_output(Session* session, SocketTable* table) {
    return telnet_send_command(session, table, TELNET_AO) == 2 ? 1 : 0;
}

int telnet_send_record_response(Session* session, SocketTable* table, int reason) {
    if (!session || !table || !table->tn3270e_active)
        return 0;
    // A positive answer is due only for a record that asked for a response in every case and is
    // still waiting for it. A failure is reported for either flag. A record with the error flag
    // that was worked well therefore sends nothing and returns 0.
    const bool asked = reason < 0 ? table->response_owed
                                  : table->response_flag == ERROR_RESPONSE ||
                                        table->response_flag == ALWAYS_RESPONSE;
    if (!asked)
        return 0;
    // One response per record.
    table->response_owed = false;
    table->response_flag = 0;
    send_response(session, table, reason);
    return 1;
}

int telnet_send_nop(Session* session, SocketTable* table) {
    return telnet_send_command(session, table, TELNET_NOP) == 2 ? 1 : 0;
}

void telnet_send_naws(Session* session, SocketTable* table) {
    if (!session || !table)
        return;
    Writer w;
    append_window_size(session, table, w);
    // The record stays empty after DONT NAWS and for classes without a size; nothing is sent then.
    if (!w.empty())
        w.send(session, table);
}

void telnet_send_window_size(Session* session, SocketTable* table) {
    telnet_send_naws(session, table);
}

void telnet_begin_binary(Session* session, SocketTable* table) {
    if (!session || !table)
        return;
    // These two flags record which directions this transfer switched on, so that telnet_end_binary
    // gives back just those. On SSH both stay false and the end does nothing.
    table->transfer_binary_send = false;
    table->transfer_binary_receive = false;
    if (table->security_type == SECURITY_SSH)
        return;
    // Our own sending is binary from the request on: the host reads the request before the bytes
    // after it. The host's sending is binary only from its agreement on, which it sends after
    // the bytes it sent in its old encoding.
    if (!table->binary_send) {
        table->binary_send = true;
        table->transfer_binary_send = true;
        telnet_send_option(session, table, TELNET_WILL, OPT_BINARY);
        if (!still_there(session, table))
            return;
    }
    // A host that already sends binary, or has been asked and has not answered yet, is not asked
    // again.
    if (!table->binary_receive && !table->binary_receive_asked) {
        table->binary_receive_asked = true;
        table->transfer_binary_receive = true;
        telnet_send_option(session, table, TELNET_DO, OPT_BINARY);
    }
}

void telnet_end_binary(Session* session, SocketTable* table) {
    if (!session || !table)
        return;
    // False when the host was sending binary before the transfer, and also when it refused, since
    // on_wont clears it; no DONT goes out in either case. The flags are reset before each send
    // because the table may be gone afterwards.
    if (table->transfer_binary_receive) {
        table->transfer_binary_receive = false;
        table->binary_receive = false;
        table->binary_receive_asked = false;
        telnet_send_option(session, table, TELNET_DONT, OPT_BINARY);
        if (!still_there(session, table))
            return;
    }
    if (table->transfer_binary_send) {
        table->transfer_binary_send = false;
        table->binary_send = false;
        telnet_send_option(session, table, TELNET_WONT, OPT_BINARY);
    }
}

// ---- Receiving.

int telnet_receive(Session* session, SocketTable* table, uint8_t* buffer, int length) {
    if (!session || !table || !buffer)
        return 0;
    // Posted on the first call for a connection, also when that call brings no bytes.
    if (!table->telnet_started) {
        table->telnet_started = true;
        post_phase(session, 4);
    }
    if (length <= 0 || table->rlogin) {
        // rlogin data is taken as it comes: only its urgent bytes are special, and those do not
        // arrive in the stream.
        table->position = 0;
        table->pending_length = 0;
        table->record_complete = false;
        return length > 0 ? length : 0;
    }
    Receiver receiver(session, table, buffer, length);
    return receiver.run();
}

// ---- Terminal-type names.

const char* terminal_type_name(Session* session, const char* override_text) {
    // The IBM and Tandem types are settled first and ignore the override text; the others take the
    // override, then TYPE_NAMES, then the VT models. Type 18 with terminal_id 1 gives IBM-3278-3,
    // and type 35 without an override gives xterm. A null session counts as model 0. The override
    // is returned as passed in, not copied, so its text must outlive the use of the result.
    const int type = get_term_mode(TM_EMULATION_TYPE);
    const int model = session ? session->terminal_id : 0;
    switch (type) {
        case TYPE_3270_DISPLAY:
            return by_model(IBM_3270_MODELS, model, 0);
        case TYPE_3270_PRINTER:
            return "IBM-3287-1";
        case TYPE_5250_DISPLAY:
            return by_model(IBM_5250_MODELS, model, 0);
        case TYPE_5250_PRINTER:
            return "IBM-3812-1";
        case TYPE_TANDEM:
            return "TN6530-8";
        default:
            break;
    }
    if (override_text && override_text[0])
        return override_text;
    for (const TypeName& t : TYPE_NAMES)
        if (t.type == type)
            return t.name;
    return by_model(VT_MODELS, model, VT_DEFAULT_MODEL);
}
