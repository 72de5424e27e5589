#include "emulations/ansi_parser.h"

#include <algorithm>
#include <iterator>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "emulations/ansi_actions.h"
#include "emulations/ansi_dispatch.h"
#include "emulations/ansi_reports.h"
#include "display/display_hooks.h"
#include "emulations/emulations_hooks.h"
#include "emulations/host_scripts.h"
#include "engine/seq_params.h"
#include "engine/answerback.h"
#include "engine/charset_designations.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/rendition.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/send_path.h"
#include "engine/term_modes.h"
#include "settings/portability.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"

namespace {

// Terminal modes read here beside those of term_modes.h.
constexpr int mode_vt52 = 8;
constexpr int mode_trace = 101;
constexpr int mode_c1_as_chars = 130;
constexpr int mode_ibm3151_escapes = 314;

constexpr int byte_esc = 0x1B;
constexpr int byte_csi = 0x9B;
constexpr int byte_st = 0x9C;
constexpr int byte_bel = 0x07;

// Communication type of a telnet session (session parameter 0).
constexpr int session_param_comm_type = 0;
constexpr int comm_type_telnet = 1;

// The host query ESC "ttyname" ESC and the longest reply it gets.
constexpr char host_query[] = "ttyname";
constexpr int host_query_answer_position = 8;
constexpr int host_query_reply_max = 126;

// SCO key programming keeps this many bytes of a key's text.
constexpr int key_text_max = 50;

// The linux console's palette strings: OSC P takes seven hex digits, OSC R none.
constexpr int linux_palette_digits = 7;

// ---- The sequence tables. An entry holds the intermediate and final bytes of a sequence.

const SeqCodeEntry csi_table[] = {
    {"m", SEQ_SGR},      {"H", SEQ_CUP},        {"f", SEQ_CUP},
    {"C", SEQ_CUF},      {"D", SEQ_CUB},        {"A", SEQ_CUU},
    {"B", SEQ_CUD},      {"h", SEQ_SM},         {"l", SEQ_RM},
    {"\"p", SEQ_DECSCL}, {"$|", SEQ_DECSCPP},   {"t", SEQ_DECSLPP},
    {"*|", SEQ_DECSNLS}, {"s", SEQ_SAVE_CURSOR_OR_DECSLRM},
    {"r", SEQ_DECSTBM},  {"u", SEQ_RESTORE_CURSOR_OR_STATUS},
    {"U", SEQ_NP},       {"V", SEQ_PP},         {" P", SEQ_PPA},
    {" Q", SEQ_PPR},     {" R", SEQ_PPB},       {"z", SEQ_SCO_PAGE},
    {"M", SEQ_DL},       {"L", SEQ_IL},         {"P", SEQ_DCH},
    {"@", SEQ_ICH},      {"'~", SEQ_DECDC},     {"'}", SEQ_DECIC},
    {"J", SEQ_ED},       {"K", SEQ_EL},         {"X", SEQ_ECH},
    {"\"q", SEQ_DECSCA}, {"}", SEQ_ERASABLE_ATTRS},
    {"|", SEQ_REPLY_BUFFER_B},                  {"'s", SEQ_REPLY_BUFFER_A},
    {"S", SEQ_SU},       {"T", SEQ_SD},         {" @", SEQ_SL},
    {" A", SEQ_SR},      {"i", SEQ_MC},         {"{", SEQ_AUX_READ},
    {"*u", SEQ_AUX_WRITE},                      {")}", SEQ_MODE_3},
    {"$}", SEQ_DECSASD}, {"$~", SEQ_DECSSDT},   {"b", SEQ_REP},
    {"c", SEQ_DA},       {"n", SEQ_DSR},        {"$u", SEQ_DECRQTSR},
    {"$w", SEQ_DECRQPSR}, {"$p", SEQ_DECRQM},   {"\"v", SEQ_DECRQDE},
    {"&u", SEQ_DECRQUPSS}, {"!p", SEQ_DECSTR},  {"g", SEQ_TBC},
    {"$v", SEQ_DECCRA},  {"$x", SEQ_DECFRA},    {"$z", SEQ_DECERA},
    {"${", SEQ_DECSERA}, {"$r", SEQ_DECCARA},   {"$t", SEQ_DECRARA},
    {"*w", SEQ_PRINTER_CONTROLLER},             {"*x", SEQ_DECSACE},
    {"*y", SEQ_DECRQCRA}, {"*z", SEQ_DECINVM},  {"a", SEQ_BIDI},
    {"G", SEQ_CHA},      {"I", SEQ_CHT},        {"Z", SEQ_CBT},
    {"E", SEQ_CNL},      {"F", SEQ_CPL},        {"p", SEQ_SIEMENS_CONTROLS},
    {"'z", SEQ_DECELR},  {"'w", SEQ_DECEFR},    {"'{", SEQ_DECSLE},
    {"'|", SEQ_DECRQLP}, {")u", SEQ_LOCATOR_FLAGS},
    {"`", SEQ_CHA},
    // Never reached: the entry above for "a" matches first, so CSI a is always SEQ_BIDI.
    {"a", SEQ_CUF},
    {"d", SEQ_VPA},      {"e", SEQ_CUD},        {"w", SEQ_WYSE370_CONTROL},
    {"q", SEQ_DECLL},    {" v", SEQ_LOCK_KEY_STYLE},
    {nullptr, 0},
};

const SeqCodeEntry dcs_table[] = {
    {"!u", SEQ_DECAUPSS}, {"!z", SEQ_DECDMAC},         {"|", SEQ_DECUDK},
    {"$q", SEQ_DECRQSS},  {"{", SEQ_DECDLD},           {"$s", SEQ_HOST_SCRIPT_FILE},
    {"$t", SEQ_HOST_SCRIPT_COMMAND},                   {"p", SEQ_DCS_P},
    {nullptr, 0},
};

const SeqCodeEntry ansi_esc_table[] = {
    {" F", SEQ_S7C1T},     {" G", SEQ_S8C1T},        {"(", SEQ_G0_94},
    {")", SEQ_G1_94},      {"*", SEQ_G2_94},         {"+", SEQ_G3_94},
    {"-", SEQ_G1_96},      {".", SEQ_G2_96},         {"/", SEQ_G3_96},
    {"~", SEQ_LS1R},       {"n", SEQ_LS2},           {"}", SEQ_LS2R},
    {"o", SEQ_LS3},        {"|", SEQ_LS3R},          {" L", SEQ_LATIN1_SETS},
    {" M", SEQ_LATIN1_SETS}, {" N", SEQ_ASCII_SETS}, {"#5", SEQ_DECSWL},
    {"#6", SEQ_DECDWL},    {"#3", SEQ_DECDHL_TOP},   {"#4", SEQ_DECDHL_BOTTOM},
    {"#1", SEQ_LINE_KIND2}, {"#2", SEQ_LINE_KIND6},  {"#:", SEQ_LINE_KIND2},
    {"#;", SEQ_LINE_KIND6}, {"#8", SEQ_DECALN},      {"6", SEQ_DECBI},
    {"7", SEQ_DECSC},      {"8", SEQ_DECRC},         {"9", SEQ_DECFI},
    {"c", SEQ_RIS},        {"=", SEQ_DECKPAM},       {">", SEQ_DECKPNM},
    {"A", SEQ_FG_NUMBER_STRING},                     {"B", SEQ_BG_NUMBER_STRING},
    {nullptr, 0},
};

const SeqCodeEntry vt52_esc_table[] = {
    {"A", SEQ_VT52_UP},          {"B", SEQ_VT52_DOWN},          {"C", SEQ_VT52_RIGHT},
    {"D", SEQ_VT52_LEFT},        {"F", SEQ_VT52_GRAPHICS},      {"G", SEQ_VT52_ASCII},
    {"H", SEQ_VT52_HOME},        {"I", SEQ_VT52_REVERSE_LF},    {"J", SEQ_VT52_ERASE_PAGE},
    {"K", SEQ_VT52_ERASE_LINE},  {"Y", SEQ_VT52_ADDRESS},       {"Z", SEQ_VT52_IDENTIFY},
    {"=", SEQ_DECKPAM},          {">", SEQ_DECKPNM},            {"<", SEQ_VT52_LEAVE},
    {"^", SEQ_VT52_AUTO_PRINT_ON}, {"_", SEQ_VT52_AUTO_PRINT_OFF},
    {"W", SEQ_VT52_CONTROLLER_ON}, {"X", SEQ_VT52_CONTROLLER_OFF},
    {"]", SEQ_VT52_PRINT_SCREEN}, {"V", SEQ_VT52_PRINT_LINE},
    {nullptr, 0},
};

// The sequence records, indexed by SeqRecord. The IBM 3151 table belongs to that emulation.
const SeqKind seq_records[] = {
    {0, 8, seq_kind_esc, ansi_esc_table},
    {0, 7, seq_kind_csi, csi_table},
    {0, 7, seq_kind_dcs, dcs_table},
    {0, 9, seq_kind_cursor_address, nullptr},
    {0, 8, seq_kind_esc, vt52_esc_table},
    {0, 8, seq_kind_esc, nullptr},
};
constexpr int seq_record_count = sizeof seq_records / sizeof seq_records[0];

// The 7-bit forms of the C1 controls that ESC + byte stands for (class 0).
constexpr char c1_final_bytes[] = "DEFGHMNOPSVW[\\]^_";

// Bit b - 64 is set for each final byte b above (all lie in 64 .. 95).
constexpr uint32_t c1_final_mask = [] {
    uint32_t mask = 0;
    for (const char* p = c1_final_bytes; *p; ++p)
        mask |= 1u << (*p - 64);
    return mask;
}();

struct ParserState {
    // The held byte.
    bool held = false;
    int held_byte = 0;
    bool pending = false;
    SeqKind kind = seq_records[SEQ_RECORD_CSI];
    int text_start_copy = 0;
    // The string being collected.
    bool in_string = false;
    int string_kind = 0;
    bool params_first = false;
    bool complete = false;
    // The text outgrew the escape buffer and lost bytes.
    bool overflow = false;
    // The string is an OSC string (BEL ends it too); linux palette strings count their digits.
    bool osc = false;
    int palette_digits = -1;
    // Siemens cursor address.
    int address_count = 0;
    int address_first = 0;
    // VT52 cursor address.
    bool vt52_active = false;
    int vt52_count = 0;
    int vt52_row = 0;
    // SCO key programming.
    int key_step = 0;
    int key_byte = 0;
    int key_delimiter = 0;
    char key_text[key_text_max + 1] = {};
    int key_length = 0;
    // Host query position: 0 idle, 2..8 within "ttyname".
    int query_position = 0;
    // The C1 control being fed was sent as ESC and its seven-bit final: it acts as a control
    // even where C1 bytes are shown as characters.
    bool seven_bit_c1 = false;
};

ParserState st;

void reset_parser_state() { st = ParserState{}; }

const ProcessStateReset reset_parser{&reset_parser_state};

int emulation_class() { return get_term_mode(TM_EMULATION_CLASS); }

bool tracing() { return is_term_mode_on(mode_trace); }

void trace_byte(int b) {
    if (!tracing())
        return;
    const char text[2] = {static_cast<char>(b), 0};
    hook::trace_write(text);
}

void trace_cursor() {
    if (!tracing())
        return;
    char text[32];
    std::snprintf(text, sizeof text, "(%2d:%2d)", get_cursor_row(), get_cursor_col());
    hook::trace_write(text);
}

// ---- Held byte, SCO key programming and the host query

void clear_held() { st.held = false; }

void hold(int b) {
    st.held = true;
    st.held_byte = b;
}

// True when the byte was taken by key programming.
bool key_program_byte(int b) {
    if (emulation_class() != class_sco_ansi) {
        clear_held();
        st.key_step = 0;
        return false;
    }
    if (st.key_step == 1) {
        if (b >= '0' && b <= '9') {
            st.key_byte = b;
            st.key_step = 2;
            return true;
        }
        if (b >= 0x3A && b <= 0x5F) {
            st.key_byte = 0;
            st.key_step = 2;
            return true;
        }
        clear_held();
        st.key_step = 0;
        return false;
    }
    if (st.key_step == 2) {
        st.key_delimiter = b;
        st.key_length = 0;
        st.key_text[0] = 0;
        st.key_step = 3;
        return true;
    }
    if (b == st.key_delimiter) {
        st.key_text[st.key_length] = 0;
        // Only the keys "0" to "9" have programmable strings.
        if (st.key_byte >= '0' && st.key_byte <= '9')
            hook::kbd_set_answerback_string(st.key_byte, st.key_text);
        clear_held();
        st.key_step = 0;
        st.key_byte = 0;
        st.key_delimiter = 0;
        st.key_length = 0;
        return true;
    }
    if (st.key_length < key_text_max)
        st.key_text[st.key_length++] = static_cast<char>(b);
    ++st.key_step;
    return true;
}

void send_host_query_reply() {
    const char* device = hook::get_child_marker_text();
    const char* display = std::getenv("DISPLAY");
    const char* user = std::getenv("USER");
    char reply[host_query_reply_max + 1];
    std::snprintf(reply, sizeof reply, "/dev/%s-%s-%s\n", device ? device : "",
                  display ? display : "", user ? user : "");
    term_send_string(reply, false);
}

enum class QueryStep { consumed, from_held_step };

QueryStep host_query_byte(int b) {
    if (b == byte_esc) {
        if (st.query_position == host_query_answer_position) {
            send_host_query_reply();
            clear_held();
            st.query_position = 0;
            return QueryStep::consumed;
        }
        clear_held();
        st.query_position = 0;
        return QueryStep::from_held_step;
    }
    if (st.query_position == host_query_answer_position) {
        clear_held();
        st.query_position = 0;
        return QueryStep::consumed;
    }
    if (b == host_query[st.query_position - 1])
        ++st.query_position;
    else
        st.query_position = 0;
    return QueryStep::consumed;
}

bool telnet_connected() {
    return hook::is_session_connected(hook::get_current_session()) &&
           hook::get_session_param(session_param_comm_type) == comm_type_telnet;
}

// ---- The collectors

// True when the VT52 cursor-address collector took the byte.
bool vt52_address_byte(int b) {
    if (!st.vt52_active)
        return false;
    if (b < 0x20) {
        st.vt52_active = false;
        return false;
    }
    if (st.vt52_count == 0) {
        st.vt52_row = b - 31;
        st.vt52_count = 1;
        return true;
    }
    st.vt52_active = false;
    st.pending = false;
    move_cursor(std::min(std::max(st.vt52_row, 1), get_screen_rows()),
                std::min(std::max(b - 31, 1), get_screen_cols()));
    return true;
}

void siemens_address_byte(int b) {
    if (st.address_count == 0) {
        st.address_first = b;
        st.address_count = 1;
        return;
    }
    st.pending = false;
    if (st.address_count != 1)
        return;
    st.address_count = 2;
    const int row = std::min(std::max(st.address_first - 0x20, 1), get_screen_rows());
    const int col = std::min(std::max(b - 0x20, 1), get_screen_cols());
    move_cursor(row, col);
}

// ---- The main loop

void run_loop(int b) {
    for (;;) {
        if (!st.pending) {
            handle_control_char(b);
        } else if (!(is_term_mode_on(mode_vt52) && vt52_address_byte(b))) {
            seq_feed_char(b);
        }
        if (!st.held)
            return;
        b = st.held_byte;
        clear_held();
    }
}

// run_loop for a C1 control that came as ESC and its final byte: inside a sequence it ends that
// sequence and begins its own, as the eight-bit byte does where C1 bytes are controls.
void run_seven_bit_c1(int c1) {
    st.seven_bit_c1 = true;
    run_loop(c1);
    st.seven_bit_c1 = false;
}

// A string ended: its text goes to the consumer of its kind.
void deliver_string(int kind, const char* text, int length, bool complete) {
    switch (kind) {
        case STRING_MACRO: hook::kbd_macro_store_from_host(text, length); break;
        case STRING_SCRIPT_COMMAND:
        case STRING_SCRIPT_FILE:
            // The string is consumed either way; a string cut short by ";" runs nothing.
            if (!complete)
                break;
            if (kind == STRING_SCRIPT_COMMAND)
                host_run_script_command(text);
            else
                host_run_script_file(text);
            break;
        case STRING_UPSS: dcs_assign_upss(text, length); break;
        case STRING_SOFT_FONT_DATA: dcs_soft_font_data_piece(text, length); break;
        case STRING_SOFT_FONT: soft_font_parse(text, length); break;
        case STRING_UDK: hook::kbd_udk_define(text, length); break;
        case STRING_SETTING_REQUEST: dcs_setting_request_reply(text, length); break;
        case STRING_IBM3151_EDIT_KEYS:
        case STRING_IBM3151_FUNCTION_KEYS:
            hook::ibm3151_store_key_string(kind, text, length);
            break;
        default: break;
    }
}

// The colour-number string of ESC STX A n / ESC STX B n: up to two digits after the final.
void color_number_char(int b) {
    const char* text = escape_buffer();
    const int length = escape_length();
    if (b >= '0' && b <= '9' && length <= 3)
        return;
    const int final_byte = length > 0 ? static_cast<unsigned char>(text[0]) : 'A';
    int number = 0;
    for (int i = 1; i < length && text[i] >= '0' && text[i] <= '9' && i < 3; ++i)
        number = number * 10 + (text[i] - '0');
    seq_clear_params();
    seq_set_prefix('=');
    seq_push_param(number);
    set_colors_private(final_byte == 'B' ? 1 : 0);
    if (get_cur_color() == 0) {
        cur_color(normal_color_byte());
        clear_cur_attr_bits(~attr_explicit_color & 0xFF);
    }
    clear_sequence_state();
    escape_reset();
    seq_clear_params();
    if (b != '\r')
        emulate_host_char(b);
}

bool is_hex_digit(int b) {
    return (b >= '0' && b <= '9') || (b >= 'a' && b <= 'f') || (b >= 'A' && b <= 'F');
}

// The linux console sends its palette strings unterminated: OSC P takes seven hex digits and
// OSC R none. True when the byte was handled here.
bool linux_palette_char(int b) {
    if (!st.osc || emulation_class() != class_linux)
        return false;
    if (st.palette_digits < 0) {
        if (escape_length() != 1)
            return false;
        if (b == 'R') {
            seq_end_string();
            st.pending = false;
            escape_reset();
            return true;
        }
        if (b == 'P') {
            st.palette_digits = 0;
            return true;
        }
        return false;
    }
    if (is_hex_digit(b) && ++st.palette_digits < linux_palette_digits)
        return true;
    seq_end_string();
    st.pending = false;
    escape_reset();
    // A byte that is not a digit ends the palette string early and is not part of it.
    if (!is_hex_digit(b))
        emulate_host_char(b);
    return true;
}

// handle_control_char(CSI) with no sequence pending, which begins every control sequence the
// host sends: the escape buffer holds the CSI, the kind is CSI and the parameters are empty.
namespace {

// A control sequence begins: the escape buffer holds CSI, the text follows it. The parameter
// list is left as it is.
void open_control_sequence() {
    escape_reset();
    seq_end_string();
    escape_append(byte_csi);
    seq_select_kind(SEQ_RECORD_CSI);
    st.pending = true;
    st.kind.text_start = escape_length();
    st.text_start_copy = st.kind.text_start;
}

}  // namespace

void begin_control_sequence() {
    open_control_sequence();
    seq_clear_params();
}

// Starts discarding a control string up to its terminator (OSC, PM, APC, SOS).
void begin_control_string(bool osc) {
    st.kind = seq_records[SEQ_RECORD_DCS];
    st.pending = true;
    seq_begin_string(STRING_DISCARD, false);
    st.osc = osc;
}

}  // namespace

const SeqCodeEntry* csi_sequence_table() { return csi_table; }
const SeqCodeEntry* dcs_sequence_table() { return dcs_table; }
const SeqCodeEntry* ansi_esc_sequence_table() { return ansi_esc_table; }
const SeqCodeEntry* vt52_esc_sequence_table() { return vt52_esc_table; }

namespace {

// The code lookup_sequence_code answers for each one-byte text: the first entry that is a prefix
// of it, which is an entry of exactly that byte or an empty one; -1 for none.
struct SingleByteIndex {
    const SeqCodeEntry* table;
    int codes[256];
};

SingleByteIndex make_index(const SeqCodeEntry* table) {
    SingleByteIndex index{table, {}};
    std::fill(std::begin(index.codes), std::end(index.codes), -1);
    std::vector<bool> set(256, false);
    for (const SeqCodeEntry* e = table; e->bytes; ++e) {
        const auto b = static_cast<unsigned char>(e->bytes[0]);
        for (int c = 1; c < 256; ++c) {
            const bool prefix = b == 0 || (b == c && !e->bytes[1]);
            if (prefix && !set[c]) {
                index.codes[c] = e->code;
                set[c] = true;
            }
        }
    }
    return index;
}

// The index of one of the parser's own tables; null for any other. Sequences come in runs of one
// kind, so the index found last is tried first.
const SingleByteIndex* single_byte_index(const SeqCodeEntry* table) {
    static const SingleByteIndex* last = nullptr;
    if (last && last->table == table)
        return last;
    static const SingleByteIndex indexes[] = {
        make_index(csi_table),      make_index(dcs_table),
        make_index(ansi_esc_table), make_index(vt52_esc_table),
        make_index(get_equals_sequence_table()),
    };
    for (const SingleByteIndex& index : indexes)
        if (index.table == table) {
            last = &index;
            return last;
        }
    return nullptr;
}

}  // namespace

int lookup_sequence_code(const char* text, const SeqCodeEntry* table) {
    if (!text || !table)
        return -1;
    // Most sequences end in one final byte: their code is read from an index.
    if (text[0] && !text[1])
        if (const SingleByteIndex* index = single_byte_index(table))
            return index->codes[static_cast<unsigned char>(text[0])];
    for (const SeqCodeEntry* e = table; e->bytes; ++e) {
        const size_t n = std::strlen(e->bytes);
        if (std::strncmp(text, e->bytes, n) == 0)
            return e->code;
    }
    return -1;
}

int is_final_char(int byte, int char_class) {
    const int b = byte & 0xFF;
    switch (char_class) {
        case 0: return b >= 64 && b < 96 && (c1_final_mask >> (b - 64) & 1) != 0;
        case 1: return b <= 0x1F;
        case 2: return b >= 0x80 && b <= 0x9F;
        case 3: return b <= 0x7F;
        case 4: return b >= 0x80;
        case 5: return b >= 0x20 && b <= 0x2F;
        case 6: return b >= 0x30 && b <= 0x3F;
        case 7: return b >= 0x40 && b <= 0x7F;
        case 8: return b >= 0x30 && b <= 0x7F;
        case 10: return b >= 0x20 && b <= 0x7F;
        case 11: return (b >= 0x20 && b <= 0x7F) || b >= 0xA0;
        case 12: return b >= '0' && b <= '9';
        case 13: return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        case 14: return (b >= 0x28 && b <= 0x2B) || (b >= 0x2D && b <= 0x2F);
        case 15: return b == byte_st;
        default: return 0;
    }
}

void ansi_host_char(int byte) {
    const int b = byte & 0xFF;
    if (st.key_step != 0 && key_program_byte(b))
        return;
    if (st.query_position != 0 && host_query_byte(b) == QueryStep::consumed)
        return;
    if (st.held) {
        if (st.held_byte != byte_esc) {
            const int h = st.held_byte;
            clear_held();
            run_loop(h);
            return;
        }
        if (b == 0 || b == byte_esc)
            return;
        const int cls = emulation_class();
        if (b == 't' && cls != class_ibm3151) {
            if (telnet_connected())
                st.query_position = 2;
            return;
        }
        if (b == 'Q' && cls == class_sco_ansi) {
            st.key_step = 1;
            return;
        }
        // ESC X (SOS) starts a control string like the C1 byte; it is not among the finals the
        // engine converts, so it is caught here.
        if (!is_term_mode_on(mode_vt52) && !is_term_mode_on(mode_ibm3151_escapes) &&
            (is_final_char(b, 0) || b == 'X')) {
            clear_held();
            run_seven_bit_c1(b + 0x40);
            return;
        }
        st.held_byte = b;
        run_loop(byte_esc);
        return;
    }
    if (b == byte_esc) {
        hold(b);
        return;
    }
    run_loop(b);
}

namespace {

// Takes the len bytes of a sequence up to its final byte at text[len] into the escape buffer and
// dispatches it as seq_feed_char does the final byte, with its parameters (parsed bytes of the
// text) already in the list. Answers the bytes taken.
// What seq_feed_char and run_loop do after a final byte was dispatched: a string goes on being
// collected, and a byte the action held is handled next.
void finish_sequence_run() {
    if (st.in_string)
        st.pending = true;
    else
        trace_cursor();
    if (st.held) {
        const int h = st.held_byte;
        clear_held();
        run_loop(h);
    }
}

int dispatch_sequence_run(const uint8_t* text, int len, int parsed) {
    // The final byte goes in with the rest.
    escape_append_bytes(text, len + 1);
    const int b = text[len];
    trace_byte(b);
    st.pending = false;
    const SeqKind kind = st.kind;
    csi_dispatch_parsed(kind, parsed);
    finish_sequence_run();
    return len + 1;
}

}  // namespace

int ansi_take_sequence_run(const uint8_t* data, int n) {
    if (!data || n <= 0 || st.key_step != 0 || st.query_position != 0)
        return 0;
    int taken = 0;
    // ESC [ starts a control sequence (outside the VT52 and IBM 3151 escapes): what
    // ansi_host_char does with a "[" after a held ESC.
    if (st.held && st.held_byte == byte_esc && data[0] == '[' && !is_term_mode_on(mode_vt52) &&
        !is_term_mode_on(mode_ibm3151_escapes)) {
        clear_held();
        if (st.pending) {
            run_seven_bit_c1(byte_csi);
        } else {
            begin_control_sequence();
            // The sequence just begun is a CSI with an empty text: a run of plain parameters
            // and its final byte is dispatched at once, with nothing left to check.
            const int room = std::min(n - 1, ESCAPE_MAX - escape_length());
            const int parsed = seq_take_plain_params(data + 1, room);
            if (parsed >= 0)
                return 1 + dispatch_sequence_run(data + 1, parsed, parsed);
        }
        taken = 1;
    }
    if (!st.pending || st.held || st.in_string || st.vt52_active || st.key_step != 0 ||
        st.query_position != 0 || st.kind.kind == seq_kind_cursor_address)
        return taken;
    // The final bytes of CSI and DCS sequences are 0x40 to 0x7F, those of ESC sequences 0x30 to
    // 0x7F: the bytes from 0x20 up to them only extend the sequence.
    int first_final;
    switch (st.kind.terminator_class) {
        case 7: first_final = 0x40; break;
        case 8: first_final = 0x30; break;
        default: return taken;
    }
    const int start = taken;
    // The whole rest of a CSI or DCS sequence is dispatched here, its parameters read from the
    // same bytes the escape buffer gets, when it fits the buffer.
    const bool whole = first_final == 0x40 &&
                       (st.kind.kind == seq_kind_csi || st.kind.kind == seq_kind_dcs) &&
                       escape_length() == st.kind.text_start;
    if (whole) {
        // Parameters of digits and ";" (nearly all the host sends) are parsed as they are
        // scanned.
        const int room = std::min(n - start, ESCAPE_MAX - escape_length());
        const int parsed = seq_take_plain_params(data + start, room);
        if (parsed >= 0)
            return start + dispatch_sequence_run(data + start, parsed, parsed);
    }
    const auto span = static_cast<unsigned>(first_final - 0x20);
    while (taken < n && static_cast<unsigned>(data[taken] - 0x20) < span)
        ++taken;
    if (whole && taken < n && data[taken] >= 0x40 && data[taken] < 0x80 &&
        escape_length() + (taken - start) + 1 <= ESCAPE_MAX) {
        // The parameters end at the final byte at the latest, as they do in the buffer.
        const int parsed = seq_parse_params(reinterpret_cast<const char*>(data + start));
        return start + dispatch_sequence_run(data + start, taken - start, parsed);
    }
    escape_append_bytes(data + start, taken - start);
    // The final byte: ansi_host_char with nothing held goes straight to the loop.
    if (taken < n && data[taken] >= first_final && data[taken] < 0x80) {
        run_loop(data[taken]);
        ++taken;
    }
    return taken;
}

namespace {

// One sequence of ansi_take_plain_csi, the parser idle: answers its length, or 0 when the bytes
// are anything else. *settled tells whether it only moved the cursor or changed the rendition.
int take_one_plain_csi(const uint8_t* data, int n, bool* settled) {
    // Whatever comes of it, the next thing done with these bytes begins a control sequence,
    // which empties the parameter list first.
    seq_clear_params();
    const int room = std::min(n - 2, ESCAPE_MAX - 1);
    const int parsed = seq_take_plain_params(data + 2, room);
    if (parsed < 0)
        return 0;
    bool only_cursor_or_rendition = false;
    const int final_byte = data[2 + parsed];
    // The codes that the CSI table gives these final bytes.
    int code = SEQ_CUP;
    switch (final_byte) {
        case 'H':
        case 'f':
            // The Siemens classes take a row below the page as the status line.
            only_cursor_or_rendition = emulation_class() != class_siemens;
            break;
        case 'm': {
            code = SEQ_SGR;
            // SGR 10 to 12 pick other character sets.
            only_cursor_or_rendition = true;
            const int* values = seq_param_values();
            const int count = seq_param_count();
            for (int k = 0; k < count; ++k)
                if (static_cast<unsigned>(values[k] - 10) <= 2u) {
                    only_cursor_or_rendition = false;
                    break;
                }
            break;
        }
        default: return 0;
    }
    // What open_control_sequence and escape_append_bytes leave, in one step: the sequence is
    // a CSI whose text (parameters and final byte) follows the introducer in the buffer.
    seq_end_string();
    st.kind = seq_records[SEQ_RECORD_CSI];
    st.vt52_active = false;
    escape_set_sequence(byte_csi, data + 2, parsed + 1);
    st.kind.text_start = 1;
    st.text_start_copy = 1;
    trace_byte(final_byte);
    st.pending = false;
    csi_dispatch_cursor_or_rendition(code);
    finish_sequence_run();
    *settled = only_cursor_or_rendition && !st.pending && !st.held;
    return 2 + parsed + 1;
}

bool starts_csi(const uint8_t* data, int n) { return n >= 3 && data[0] == byte_esc && data[1] == '['; }

}  // namespace

int ansi_take_plain_csi(const uint8_t* data, int n, bool* settled) {
    if (settled)
        *settled = false;
    if (!data || !starts_csi(data, n))
        return 0;
    if (st.held || st.pending || st.in_string || st.vt52_active || st.key_step != 0 ||
        st.query_position != 0 || is_term_mode_on(mode_vt52) ||
        is_term_mode_on(mode_ibm3151_escapes))
        return 0;
    // A settled sequence leaves the parser idle and these modes as they were, so the next one,
    // often straight behind it (a position, then a rendition), is taken here too.
    int taken = 0;
    do {
        bool one_settled = false;
        const int one = take_one_plain_csi(data + taken, n - taken, &one_settled);
        if (one <= 0)
            break;
        taken += one;
        if (settled)
            *settled = one_settled;
        if (!one_settled)
            break;
    } while (starts_csi(data + taken, n - taken));
    return taken;
}

void handle_control_char(int code) {
    code &= 0xFF;
    escape_reset();
    seq_end_string();
    escape_append(code);
    switch (code) {
        case 1: overstrike_flush(); break;
        case 5: send_answerback(); break;
        case 7: ctl_bell(); break;
        case 8: ctl_backspace(); break;
        case 9: ctl_tab(); break;
        case 10:
        case 11:
        case 12: ctl_linefeed(); break;
        case 13: ctl_carriage_return(); break;
        case 14:
            ctl_shift_out();
            st.pending = false;
            break;
        case 15:
            ctl_shift_in();
            st.pending = false;
            break;
        case 17: ctl_dc1(); break;
        case 19: ctl_dc3(); break;
        case 20: ctl_dc4(); break;
        case 24: ctl_cancel(); break;
        case 26: ctl_substitute(); break;
        case 27: ctl_escape(); break;
        case 28: ctl_fs_siemens(); break;
        case 127: ctl_del(); break;
        case 132: ctl_index(); break;
        case 133: ctl_next_line(); break;
        case 134: select_area_start(); break;
        case 135: select_area_end(); break;
        case 136: ctl_set_tab(); break;
        case 141: ctl_reverse_index(); break;
        case 142: ctl_single_shift_2(); break;
        case 143: ctl_single_shift_3(); break;
        case 144: ctl_dcs(); break;
        case 147: ctl_sts(); break;
        case 150: ctl_start_protected_area(); break;
        case 151: ctl_end_protected_area(); break;
        case 155: ctl_csi(); break;
        case 156: ctl_st(); break;
        // Control strings are consumed up to their terminator and shown nowhere.
        case 152: begin_control_string(false); break;
        case 157: begin_control_string(true); break;
        case 158:
        case 159: begin_control_string(false); break;
        default: break;
    }
    if (st.pending) {
        st.kind.text_start = escape_length();
        st.text_start_copy = st.kind.text_start;
        seq_clear_params();
    } else if (tracing()) {
        hook::trace_write(escape_buffer());
    }
}

void select_escape_kind() {
    if (is_term_mode_on(mode_vt52))
        seq_select_kind(SEQ_RECORD_VT52_ESC);
    else if (is_term_mode_on(mode_ibm3151_escapes))
        seq_select_kind(SEQ_RECORD_IBM3151_ESC);
    else
        seq_select_kind(SEQ_RECORD_ANSI_ESC);
    st.pending = true;
}

void seq_feed_char(int byte) {
    const int b = byte & 0xFF;
    const bool seven_bit = std::exchange(st.seven_bit_c1, false);
    const SeqKind& k = st.kind;
    if (k.kind == seq_kind_cursor_address) {
        siemens_address_byte(b);
        return;
    }
    if (b == 0x08) {
        escape_unappend();
        return;
    }
    if (b == 0)
        return;
    if (k.kind == seq_kind_dcs && (b == '\r' || b == '\n'))
        return;
    if (!escape_append(b) && st.in_string)
        st.overflow = true;
    if (st.in_string) {
        seq_string_char(b);
        return;
    }
    if (b < 0x20) {
        trace_byte(b);
        handle_control_char(b);
        return;
    }
    if (b >= 0x80 && b <= 0x9F) {
        trace_byte(b);
        if (is_term_mode_on(mode_c1_as_chars) && !seven_bit) {
            st.pending = false;
            return;
        }
        handle_control_char(b);
        return;
    }
    if (!is_final_char(b, k.terminator_class))
        return;
    trace_byte(b);
    st.pending = false;
    // The dispatchers read the kind as it is now; an action may select another.
    const SeqKind kind = k;
    if (kind.kind == seq_kind_esc)
        esc_dispatch(kind);
    else
        csi_dispatch(kind);
    if (st.in_string)
        st.pending = true;
    else
        trace_cursor();
}

void seq_string_char(int byte) {
    const int b = byte & 0xFF;
    if (st.string_kind == STRING_COLOR_NUMBER) {
        color_number_char(b);
        return;
    }
    if (linux_palette_char(b))
        return;
    st.complete = false;
    const bool terminator =
        b == ';' || b == byte_esc || b == byte_csi || b == byte_st || (st.osc && b == byte_bel);
    if (!terminator)
        return;
    // A 3151 key string ends only while the held byte is "=".
    if (emulation_class() == class_ibm3151 && !(st.held && st.held_byte == '='))
        return;
    if (b == ';') {
        // A script command may hold ";", and a string being discarded is discarded whole.
        if (st.string_kind == STRING_SCRIPT_COMMAND || st.string_kind == STRING_DISCARD)
            return;
    } else {
        st.complete = true;
        st.pending = false;
    }
    if (!st.overflow)
        escape_unappend();
    // The consumer may start the next piece, which empties the escape buffer: work on a copy.
    std::string text(escape_buffer(), static_cast<size_t>(escape_length()));
    size_t skip = 0;
    if (st.params_first)
        skip = static_cast<size_t>(seq_parse_params(text.c_str()));
    const int kind = st.string_kind;
    const bool complete = st.complete;
    const bool overflow = st.overflow;
    seq_end_string();
    // A text that lost bytes to the buffer's limit is not handed on cut short.
    if (!overflow)
        deliver_string(kind, text.c_str() + skip, static_cast<int>(text.size() - skip), complete);
    if (!st.in_string) {
        escape_reset();
        seq_clear_params();
    }
    if (b == byte_esc || b == byte_csi)
        ansi_host_char(b);
}

void csi_execute_text(const char* text, int length) {
    if (!text || length < 0 || length > ESCAPE_MAX - 1)
        return;
    handle_control_char(byte_csi);
    for (int i = 0; i < length; ++i)
        escape_append(static_cast<unsigned char>(text[i]));
    if (tracing()) {
        const std::string traced(text, static_cast<size_t>(length));
        hook::trace_write(traced.c_str());
    }
    st.pending = false;
    const SeqKind kind = st.kind;
    csi_dispatch(kind);
    if (st.in_string)
        st.pending = true;
    else
        trace_cursor();
}

bool is_key_program_pending() { return st.held; }

int key_program_delimiter() { return st.held_byte; }

void clear_sequence_flags() { clear_held(); }

bool is_escape_pending() { return st.pending; }

void set_escape_pending() { st.pending = true; }

void clear_escape_pending() { st.pending = false; }

bool in_escape_or_program() { return st.held || st.pending; }

void clear_sequence_state() {
    clear_held();
    st.pending = false;
}

void reset_ansi_parser() {
    reset_parser_state();
    seq_clear_params();
}

void seq_begin_string(int kind, bool params_first) {
    st.in_string = true;
    st.string_kind = kind;
    st.params_first = params_first;
    st.overflow = false;
    st.osc = false;
    st.palette_digits = -1;
    escape_reset();
    seq_clear_params();
}

void seq_skip_string() { seq_begin_string(STRING_DISCARD, false); }

void seq_end_string() {
    st.in_string = false;
    st.string_kind = 0;
    st.osc = false;
    st.palette_digits = -1;
}

bool seq_in_string() { return st.in_string; }

int seq_string_kind() { return st.string_kind; }

bool seq_string_complete() { return st.complete; }

const SeqKind& seq_current_kind() { return st.kind; }

void seq_select_kind(int record) {
    if (record < 0 || record >= seq_record_count)
        return;
    st.kind = seq_records[record];
    if (record == SEQ_RECORD_IBM3151_ESC)
        st.kind.table = hook::ibm3151_esc_table();
    st.vt52_active = false;
}

void seq_set_text_start(int offset) {
    st.kind.text_start = offset;
    st.text_start_copy = offset;
}

const char* seq_text_start() {
    const int offset = std::min(std::max(st.text_start_copy, 0), escape_length());
    return escape_buffer() + offset;
}

void seq_clear_cursor_address() {
    st.address_count = 0;
    st.address_first = 0;
}

void seq_begin_vt52_address() {
    st.vt52_active = true;
    st.vt52_count = 0;
    st.pending = true;
}

int parse_hex_number(const char* text, int length) {
    if (!text || length <= 0)
        return 0;
    int value = 0;
    for (int i = 0; i < length; ++i) {
        const int digit = hex_digit_value(static_cast<unsigned char>(text[i]));
        if (digit < 0)
            return -1;
        // Keep the value in range for long digit runs from the host.
        if (value > 0x7FFFFFF)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}
