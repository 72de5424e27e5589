// The host-data front end of the ANSI family (VT52 to VT525, SCO ANSI, BBS ANSI, AT386, aixterm,
// linux, xterm, Wyse 370, Siemens 97801, and IBM 3151 escapes): it splits the bytes the engine
// hands over (control bytes, and every byte while a sequence is pending) into C0/C1 controls,
// ESC/CSI/DCS sequences with their parameters, strings, cursor addresses, SCO key programming and
// the "ttyname" host query. Complete sequences go to the dispatchers as codes of the tables
// below; complete strings go to their consumers.
//
// All state is process-global: one parser per process. To drive it without the receive road,
// feed bytes with ansi_host_char (after the engine would have written printable text itself).
#pragma once

#include <cstdint>

#include "engine/controls.h"
#include "engine/seq_params.h"

// The codes of the sequence tables: what each byte string stands for. One code may stand for
// several strings; the dispatcher maps codes to actions.
enum EscSeqCode : int {
    // CSI sequences.
    SEQ_SGR = 42,
    SEQ_CUP = 43,
    SEQ_CUF = 44,
    SEQ_CUB = 45,
    SEQ_CUU = 46,
    SEQ_CUD = 47,
    SEQ_SM = 48,
    SEQ_RM = 49,
    SEQ_DECSCL = 50,
    SEQ_DECSCPP = 51,
    SEQ_DECSLPP = 52,
    SEQ_DECSNLS = 53,
    SEQ_SAVE_CURSOR_OR_DECSLRM = 54,
    SEQ_DECSTBM = 55,
    SEQ_RESTORE_CURSOR_OR_STATUS = 56,
    SEQ_NP = 57,
    SEQ_PP = 58,
    SEQ_PPA = 59,
    SEQ_PPR = 60,
    SEQ_PPB = 61,
    SEQ_SCO_PAGE = 62,
    SEQ_DL = 63,
    SEQ_IL = 64,
    SEQ_DCH = 65,
    SEQ_ICH = 66,
    SEQ_DECDC = 67,
    SEQ_DECIC = 68,
    SEQ_ED = 69,
    SEQ_EL = 70,
    SEQ_ECH = 71,
    SEQ_DECSCA = 72,
    SEQ_ERASABLE_ATTRS = 73,
    SEQ_REPLY_BUFFER_B = 74,
    SEQ_REPLY_BUFFER_A = 75,
    SEQ_SU = 76,
    SEQ_SD = 77,
    SEQ_SL = 78,
    SEQ_SR = 79,
    SEQ_MC = 80,
    SEQ_AUX_READ = 81,
    SEQ_AUX_WRITE = 82,
    SEQ_PRINTER_CONTROLLER = 83,
    SEQ_MODE_3 = 84,
    SEQ_DECSASD = 85,
    SEQ_DECSSDT = 86,
    SEQ_REP = 87,
    SEQ_DA = 88,
    SEQ_DSR = 89,
    SEQ_DECRQTSR = 90,
    SEQ_DECRQPSR = 91,
    SEQ_DECRQM = 92,
    SEQ_DECRQDE = 93,
    SEQ_DECRQUPSS = 94,
    SEQ_DECRQCRA = 96,
    SEQ_DECSTR = 97,
    SEQ_TBC = 98,
    SEQ_DECCRA = 99,
    SEQ_DECFRA = 100,
    SEQ_DECERA = 101,
    SEQ_DECSERA = 102,
    SEQ_DECCARA = 103,
    SEQ_DECRARA = 104,
    SEQ_DECSACE = 105,
    SEQ_DECINVM = 106,
    SEQ_BIDI = 107,
    SEQ_VPA = 108,
    SEQ_CHA = 109,
    SEQ_CHT = 110,
    SEQ_CBT = 111,
    SEQ_CNL = 112,
    SEQ_CPL = 113,
    SEQ_SIEMENS_CONTROLS = 114,
    SEQ_DECELR = 115,
    SEQ_DECEFR = 116,
    SEQ_DECSLE = 117,
    SEQ_DECRQLP = 118,
    SEQ_LOCATOR_FLAGS = 119,
    // ESC sequences of the ANSI table.
    SEQ_S7C1T = 120,
    SEQ_S8C1T = 121,
    SEQ_G0_94 = 122,
    SEQ_G1_94 = 123,
    SEQ_G2_94 = 124,
    SEQ_G3_94 = 125,
    SEQ_G1_96 = 126,
    SEQ_G2_96 = 127,
    SEQ_G3_96 = 128,
    SEQ_LS1R = 129,
    SEQ_LS2 = 130,
    SEQ_LS2R = 131,
    SEQ_LS3 = 132,
    SEQ_LS3R = 133,
    SEQ_LATIN1_SETS = 134,
    SEQ_ASCII_SETS = 135,
    SEQ_DECSWL = 136,
    SEQ_DECDWL = 137,
    SEQ_DECDHL_TOP = 138,
    SEQ_DECDHL_BOTTOM = 139,
    SEQ_LINE_KIND2 = 140,
    SEQ_LINE_KIND6 = 141,
    SEQ_DECALN = 142,
    SEQ_DECSC = 143,
    SEQ_DECRC = 144,
    SEQ_DECBI = 145,
    SEQ_DECFI = 146,
    SEQ_RIS = 147,
    SEQ_DECKPAM = 148,
    SEQ_DECKPNM = 149,
    // ESC sequences of the VT52 table.
    SEQ_VT52_UP = 150,
    SEQ_VT52_DOWN = 151,
    SEQ_VT52_RIGHT = 152,
    SEQ_VT52_LEFT = 153,
    SEQ_VT52_GRAPHICS = 154,
    SEQ_VT52_ASCII = 155,
    SEQ_VT52_HOME = 156,
    SEQ_VT52_REVERSE_LF = 157,
    SEQ_VT52_ERASE_PAGE = 158,
    SEQ_VT52_ERASE_LINE = 159,
    SEQ_VT52_ADDRESS = 160,
    SEQ_VT52_IDENTIFY = 161,
    SEQ_VT52_LEAVE = 162,
    SEQ_VT52_AUTO_PRINT_ON = 163,
    SEQ_VT52_AUTO_PRINT_OFF = 164,
    SEQ_VT52_CONTROLLER_ON = 165,
    SEQ_VT52_CONTROLLER_OFF = 166,
    SEQ_VT52_PRINT_SCREEN = 167,
    SEQ_VT52_PRINT_LINE = 168,
    // DCS sequences.
    SEQ_DECAUPSS = 169,
    SEQ_DECDMAC = 170,
    SEQ_DECUDK = 171,
    SEQ_DECRQSS = 172,
    SEQ_DECDLD = 173,
    SEQ_HOST_SCRIPT_FILE = 174,
    SEQ_HOST_SCRIPT_COMMAND = 175,
    // CSI sequences with the "=" prefix (their table lives with the controls).
    SEQ_NORMAL_FG = 176,
    SEQ_NORMAL_BG = 177,
    SEQ_REVERSE_FG = 178,
    SEQ_REVERSE_BG = 179,
    SEQ_COLOR_REPORT = 180,
    // ESC STX A / ESC STX B colour-number strings.
    SEQ_FG_NUMBER_STRING = 181,
    SEQ_BG_NUMBER_STRING = 182,
    // The IBM 3151 table's own codes lie in this range.
    SEQ_IBM3151_FIRST = 183,
    SEQ_IBM3151_LAST = 237,
    SEQ_WYSE370_CONTROL = 238,
    SEQ_DECLL = 239,
    SEQ_LOCK_KEY_STYLE = 240,
    SEQ_DCS_P = 241,
    // IBM 3151 editing sequences beside its range above.
    SEQ_IBM3151_INSERT_LINE = 242,
    SEQ_IBM3151_DELETE_LINE = 243,
    SEQ_IBM3151_INSERT_CHAR = 244,
    SEQ_IBM3151_DELETE_CHAR = 245,
};

// The sequence records; CSI, DCS and cursor address share their numbers with SeqKindCode.
enum SeqRecord : int {
    SEQ_RECORD_ANSI_ESC = 0,
    SEQ_RECORD_CSI = 1,
    SEQ_RECORD_DCS = 2,
    SEQ_RECORD_CURSOR_ADDRESS = 3,
    SEQ_RECORD_VT52_ESC = 4,
    SEQ_RECORD_IBM3151_ESC = 5,
};

// The kind of sequence being collected.
struct SeqKind {
    int text_start;        // offset in the escape buffer of the text behind the introducer
    int terminator_class;  // the SeqCharClass whose bytes end the sequence
    int kind;              // SeqKindCode
    const SeqCodeEntry* table;
};

// The tables of the kinds (ended by a null entry).
const SeqCodeEntry* csi_sequence_table();
const SeqCodeEntry* dcs_sequence_table();
const SeqCodeEntry* ansi_esc_sequence_table();
const SeqCodeEntry* vt52_esc_sequence_table();
// The code of the first entry whose bytes begin text; -1 when none does (or no table).
int lookup_sequence_code(const char* text, const SeqCodeEntry* table);

// 1 when the byte (taken as unsigned) is in the character class, else 0.
int is_final_char(int byte, int char_class);

// The entry for one byte (0..255).
void ansi_host_char(int byte);
// Takes the rest of a sequence from the start of data[0 .. n - 1] as ansi_host_char would take
// it byte by byte: the "[" after a held ESC, the parameter and intermediate bytes, and the final
// byte, which runs the sequence and ends the run. Answers how many bytes it took; 0 when no
// sequence is being collected or the next byte needs more than that.
int ansi_take_sequence_run(const uint8_t* data, int n);
// Takes ESC [, plain parameters (digits and ";") and the final byte H, f or m from data[0 ..
// n - 1] when the parser is idle, and runs the sequence as the byte-by-byte road would. Answers
// the bytes taken, 0 when the bytes are anything else (then only the parameter list may have
// been emptied, as the sequence that the bytes begin empties it anyway). Such sequences straight
// behind it are taken too while each only moves the cursor or changes the rendition; settled
// tells whether the last one taken did.
int ansi_take_plain_csi(const uint8_t* data, int n, bool* settled);
// Executes one C0 or C1 control and (re)starts sequence collection.
void handle_control_char(int code);
// One byte of a pending sequence, and one byte of a string being collected.
void seq_feed_char(int byte);
void seq_string_char(int byte);
// Runs a complete control sequence given as the text behind its CSI; longer than 1000 bytes is
// ignored.
void csi_execute_text(const char* text, int length);
// ESC received: selects the ESC kind of the mode in force and sets escape pending.
void select_escape_kind();

// The held byte (an ESC waiting for the byte that tells whether it is a C1 control).
bool is_key_program_pending();
int key_program_delimiter();
void clear_sequence_flags();
// Escape pending: a sequence, a string or a cursor address is being collected.
bool is_escape_pending();
void set_escape_pending();
void clear_escape_pending();
bool in_escape_or_program();
void clear_sequence_state();
// Everything back to idle: held byte, pending sequence, string, collectors, key programming,
// host query.
void reset_ansi_parser();

// Strings.
void seq_begin_string(int kind, bool params_first);
void seq_skip_string();
void seq_end_string();
bool seq_in_string();
int seq_string_kind();
// True when the last piece ended with a real terminator (ESC, CSI or ST), not ";".
bool seq_string_complete();

// The kind being collected.
const SeqKind& seq_current_kind();
void seq_select_kind(int record);
void seq_set_text_start(int offset);
// The text behind the introducer of the current sequence.
const char* seq_text_start();

// The Siemens cursor-address collector.
void seq_clear_cursor_address();
// VT52 ESC Y: the next two bytes are the row and column, each + 31.
void seq_begin_vt52_address();

// Hexadecimal digits (either case) to an int; -1 at the first other byte, 0 for length 0 or less.
int parse_hex_number(const char* text, int length);
