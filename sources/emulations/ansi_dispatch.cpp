/*
 * Turns a complete escape sequence into a call of its action. The CSI and DCS path parses the
 * parameters into the engine's shared list, looks the remaining bytes up in the kind's table and
 * runs the code found; the ESC path looks its text up directly. Actions take no arguments: they
 * read the parameter list, the prefix and the escape buffer, so those must still hold the current
 * sequence when an action runs. An action may begin a string, and the dispatcher checks for that
 * afterwards so that an uncollected DCS string is discarded.
 */
#include "emulations/ansi_dispatch.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "emulations/ansi_actions.h"
#include "emulations/ansi_reports.h"
#include "emulations/emulations_hooks.h"
#include "engine/seq_params.h"
#include "engine/charset_designations.h"
#include "engine/charsets.h"
#include "engine/controls.h"
#include "engine/emulator.h"
#include "engine/host_data.h"
#include "engine/rendition.h"
#include "engine/screen_geometry.h"
#include "engine/screen_ops.h"
#include "engine/screen_text.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"

namespace {

// Terminal modes set by ESC sequences beside those of term_modes.h.
constexpr int mode_3 = 3;
constexpr int mode_application_keypad = 56;
constexpr int mode_lock_numpad = 57;
constexpr int emulation_type_wyse370 = 17;

constexpr int byte_stx = 0x02;

// ESC sequences take codes in this range; anything else from an ESC table is ignored.
constexpr int esc_code_first = 120;
constexpr int esc_code_last = 237;

SeqDispatchObserver observer = nullptr;

void reset_dispatch_state() { observer = nullptr; }

// Registers the reset function during static initialisation, so the observer is dropped together
// with the other state kept per process.
const ProcessStateReset reset_dispatch{&reset_dispatch_state};

// The parameter list as an array, for the mode and status requests of the engine.
struct ParamCopy {
    // Parameter 1 is at index 0 here, while seq_param_at counts from 1. Entries from count on are
    // zero.
    int values[seq_max_params];
    int count;
};

// Builds the copy anew for each request. For CSI 4;20h it holds the values 4 and 20 with a count
// of 2. The count must not exceed seq_max_params, which sizes the array.
ParamCopy copy_params() {
    ParamCopy p{};
    p.count = seq_param_count();
    for (int i = 0; i < p.count; ++i)
        p.values[i] = seq_param_at(i + 1);
    return p;
}

// The prefix is passed along with the numbers because it selects the set of modes: CSI 4 h and CSI
// ? 4 h name different ones.
void csi_set_modes() {
    const ParamCopy p = copy_params();
    host_set_modes(seq_prefix(), p.values, p.count);
}

void csi_reset_modes() {
    const ParamCopy p = copy_params();
    host_reset_modes(seq_prefix(), p.values, p.count);
}

void csi_set_conformance_level() {
    const ParamCopy p = copy_params();
    host_set_conformance_level(seq_prefix(), p.values, p.count);
}

void csi_select_active_status_display() {
    const ParamCopy p = copy_params();
    host_select_active_status_display(seq_prefix(), p.values, p.count);
}

void csi_select_status_display_type() {
    const ParamCopy p = copy_params();
    host_select_status_display_type(seq_prefix(), p.values, p.count);
}

// CSI Ps ) }: mode 3 takes 0, 1 or 2.
void csi_set_mode_3() {
    if (!seq_one_param())
        return;
    const int v = seq_param_at(1);
    // Any other value leaves the mode as it was, so a parameter of 3 changes nothing.
    if (v >= 0 && v <= 2)
        set_term_mode_value(mode_3, v);
}

void csi_wyse370_control() {
    // Under any other emulation type the sequence is still recognised, but has no effect.
    if (get_term_mode(TM_EMULATION_TYPE) == emulation_type_wyse370)
        hook::wyse370_control();
}

// Both branches begin a string, so csi_dispatch_code finds one open and adds no discard of its
// own. The parameter test has to come first, because beginning a string clears the parameter list.
// The collected text is run later by the parser's deliver_string.
void dcs_host_script(int kind) {
    // Parameters make the string one to discard; whether a host may run scripts at all is
    // decided when the string is complete.
    if (seq_param_count() == 0 && seq_has_no_prefix())
        seq_begin_string(kind, false);
    else
        seq_skip_string();
}

// ESC STX A / ESC STX B: a colour number follows as a string.
void color_number_string() {
    const char* text = escape_buffer();
    // The parser handles the STX as a control inside the escape sequence, which restarts the
    // buffer with that byte; the final byte then makes the length 2. A plain ESC A or ESC B has no
    // STX at the start and takes the other branch.
    if (escape_length() == 2 && text[0] == byte_stx) {
        // Saved now because seq_begin_string empties the escape buffer.
        const char final_byte = text[1];
        seq_begin_string(STRING_COLOR_NUMBER, false);
        // Put back as the first byte of the string, where the parser's color_number_char expects
        // it. For ESC STX B 1 2 the buffer grows to "B12": the B selects the background and the
        // digits from index 1 give 12.
        escape_append(final_byte);
    } else {
        // Nothing is collected, so the parser goes back to idle and the next byte is ordinary
        // input.
        clear_sequence_state();
    }
}

// Serves ESC = and ESC > in both the ANSI and the VT52 table. While the lock mode is on, the
// host's request is dropped and not remembered for later.
void keypad_mode(bool application) {
    if (!is_term_mode_on(mode_lock_numpad))
        change_term_mode(mode_application_keypad, application);
}

// The action of ESC c. CSI ! p has its own row and runs reset_terminal, so a change here does not
// reach it.
void full_reset() {
    soft_reset();
    reset_term_mode(TM_COLUMNS_132);
}

struct SeqAction {
    // Used as an index into a table of 256 entries without a check, so it must lie in 0 to 255.
    int code;
    void (*run)();
};

// Row order does not matter, but if a code appeared twice the later row would win. An ESC code
// must also lie between esc_code_first and esc_code_last, or esc_dispatch never runs it. A row
// with an empty body makes a sequence known and without effect; for SEQ_DCS_P this means no string
// is begun, so the dispatcher discards the one that follows.
const SeqAction actions[] = {
    {SEQ_SGR, &select_graphic_rendition},
    {SEQ_CUP, &csi_cursor_position},
    {SEQ_CUF, &csi_cursor_forward},
    {SEQ_CUB, &csi_cursor_backward},
    {SEQ_CUU, &csi_cursor_up},
    {SEQ_CUD, &csi_cursor_down},
    {SEQ_SM, &csi_set_modes},
    {SEQ_RM, &csi_reset_modes},
    {SEQ_DECSCL, &csi_set_conformance_level},
    {SEQ_DECSCPP, &csi_set_columns_per_page},
    {SEQ_DECSLPP, &csi_set_lines_per_page},
    {SEQ_DECSNLS, &csi_set_lines_per_screen},
    {SEQ_SAVE_CURSOR_OR_DECSLRM, &csi_save_cursor_or_margins},
    {SEQ_DECSTBM, &csi_set_scroll_region},
    {SEQ_RESTORE_CURSOR_OR_STATUS, &csi_restore_cursor_or_status},
    {SEQ_NP, &csi_next_page},
    {SEQ_PP, &csi_previous_page},
    {SEQ_PPA, &csi_page_absolute},
    {SEQ_PPR, &csi_page_relative},
    {SEQ_PPB, &csi_page_backward},
    {SEQ_SCO_PAGE, &csi_sco_page},
    {SEQ_DL, &csi_delete_lines},
    {SEQ_IL, &csi_insert_lines},
    {SEQ_DCH, &csi_delete_chars},
    {SEQ_ICH, &csi_insert_chars},
    {SEQ_DECDC, &csi_delete_columns},
    {SEQ_DECIC, &csi_insert_columns},
    {SEQ_ED, &csi_erase_in_display},
    {SEQ_EL, &csi_erase_in_line},
    {SEQ_ECH, &csi_erase_chars},
    {SEQ_DECSCA, &select_char_protection},
    {SEQ_ERASABLE_ATTRS, &select_erasable_attrs},
    {SEQ_REPLY_BUFFER_B, &csi_reply_buffer_b},
    {SEQ_REPLY_BUFFER_A, &csi_reply_buffer_a},
    {SEQ_SU, &csi_scroll_up},
    {SEQ_SD, &csi_scroll_down},
    {SEQ_SL, &csi_scroll_left},
    {SEQ_SR, &csi_scroll_right},
    {SEQ_MC, [] { hook::csi_media_copy(); }},
    {SEQ_AUX_READ, [] { hook::aux_control_sequence_read(); }},
    {SEQ_AUX_WRITE, [] { hook::aux_control_sequence_write(); }},
    {SEQ_PRINTER_CONTROLLER, [] { hook::csi_printer_controller(); }},
    {SEQ_MODE_3, &csi_set_mode_3},
    {SEQ_DECSASD, &csi_select_active_status_display},
    {SEQ_DECSSDT, &csi_select_status_display_type},
    {SEQ_REP, &csi_repeat_char},
    {SEQ_DA, &csi_device_attributes},
    {SEQ_DSR, &csi_device_status_report},
    {SEQ_DECRQTSR, &csi_request_terminal_state},
    {SEQ_DECRQPSR, &csi_request_presentation_state},
    {SEQ_DECRQM, &csi_request_mode},
    {SEQ_DECRQDE, &csi_request_displayed_extent},
    {SEQ_DECRQUPSS, &csi_request_upss},
    {SEQ_DECRQCRA, &csi_request_checksum},
    {SEQ_DECSTR, &reset_terminal},
    {SEQ_TBC, &csi_clear_tab_stops},
    {SEQ_DECCRA, &csi_copy_rect_area},
    {SEQ_DECFRA, &csi_fill_rect_area},
    {SEQ_DECERA, &csi_erase_rect_area},
    {SEQ_DECSERA, &csi_selective_erase_rect_area},
    {SEQ_DECCARA, &csi_change_rect_attributes},
    {SEQ_DECRARA, &csi_reverse_rect_attributes},
    {SEQ_DECSACE, &csi_select_attribute_extent},
    {SEQ_DECINVM, [] { hook::kbd_macro_invoke(); }},
    {SEQ_BIDI, &csi_bidi_controls},
    {SEQ_VPA, &csi_cursor_row},
    {SEQ_CHA, &csi_cursor_column},
    {SEQ_CHT, &csi_cursor_forward_tab},
    {SEQ_CBT, &csi_cursor_backward_tab},
    {SEQ_CNL, &csi_cursor_next_line},
    {SEQ_CPL, &csi_cursor_previous_line},
    {SEQ_SIEMENS_CONTROLS, &csi_siemens_controls},
    {SEQ_DECELR, [] { hook::csi_enable_locator(); }},
    {SEQ_DECEFR, [] { hook::csi_locator_filter(); }},
    {SEQ_DECSLE, [] { hook::csi_locator_events(); }},
    {SEQ_DECRQLP, [] { hook::csi_locator_param_store(); }},
    {SEQ_LOCATOR_FLAGS, [] { hook::csi_locator_flag_store(); }},
    {SEQ_WYSE370_CONTROL, &csi_wyse370_control},
    {SEQ_DECLL, [] {}},
    {SEQ_LOCK_KEY_STYLE, [] { hook::kbd_set_lock_key_style(); }},
    {SEQ_NORMAL_FG, [] { set_colors_private(0); }},
    {SEQ_NORMAL_BG, [] { set_colors_private(1); }},
    {SEQ_REVERSE_FG, [] { set_colors_private(2); }},
    {SEQ_REVERSE_BG, [] { set_colors_private(3); }},
    {SEQ_COLOR_REPORT, &csi_report_colors},
    // DCS sequences; each begins or skips the string that follows.
    {SEQ_DECAUPSS, &csi_report_upss},
    {SEQ_DECDMAC, [] { hook::kbd_macro_begin_define(); }},
    {SEQ_DECUDK, [] { hook::kbd_udk_dispatch(); }},
    {SEQ_DECRQSS, &dcs_request_setting},
    {SEQ_DECDLD, &dcs_soft_font_header},
    {SEQ_HOST_SCRIPT_FILE, [] { dcs_host_script(STRING_SCRIPT_FILE); }},
    {SEQ_HOST_SCRIPT_COMMAND, [] { dcs_host_script(STRING_SCRIPT_COMMAND); }},
    {SEQ_DCS_P, [] {}},
    // ESC sequences of the ANSI table.
    {SEQ_S7C1T, [] { esc_reset_mode(TM_EIGHT_BIT_CONTROLS); }},
    {SEQ_S8C1T, [] { esc_set_mode(TM_EIGHT_BIT_CONTROLS); }},
    {SEQ_G0_94, &designate94_g0},
    {SEQ_G1_94, &designate94_g1},
    {SEQ_G2_94, &designate94_g2},
    {SEQ_G3_94, &designate94_g3},
    {SEQ_G1_96, &designate96_g1},
    {SEQ_G2_96, &designate96_g2},
    {SEQ_G3_96, &designate96_g3},
    {SEQ_LS1R, &ctl_ls1r},
    {SEQ_LS2, &ctl_ls2},
    {SEQ_LS2R, &ctl_ls2r},
    {SEQ_LS3, &ctl_ls3},
    {SEQ_LS3R, &ctl_ls3r},
    {SEQ_LATIN1_SETS, &select_latin1_charsets},
    {SEQ_ASCII_SETS, &select_ascii_charsets},
    {SEQ_DECSWL, &line_size_single},
    {SEQ_DECDWL, &line_size_double_width},
    {SEQ_DECDHL_TOP, &line_size_kind3},
    {SEQ_DECDHL_BOTTOM, &line_size_kind7},
    {SEQ_LINE_KIND2, &line_size_kind2},
    {SEQ_LINE_KIND6, &line_size_kind6},
    {SEQ_DECALN, &screen_alignment_test},
    {SEQ_DECSC, &save_cursor},
    {SEQ_DECRC, &restore_cursor},
    {SEQ_DECBI, &ctl_back_index},
    {SEQ_DECFI, &ctl_forward_index},
    {SEQ_RIS, &full_reset},
    {SEQ_DECKPAM, [] { keypad_mode(true); }},
    {SEQ_DECKPNM, [] { keypad_mode(false); }},
    {SEQ_FG_NUMBER_STRING, &color_number_string},
    {SEQ_BG_NUMBER_STRING, &color_number_string},
    // ESC sequences of the VT52 table.
    {SEQ_VT52_UP, &vt52_cursor_up},
    {SEQ_VT52_DOWN, &vt52_cursor_down},
    {SEQ_VT52_RIGHT, &vt52_cursor_right},
    {SEQ_VT52_LEFT, &vt52_cursor_left},
    {SEQ_VT52_GRAPHICS, [] { designate_charset(0, CS_DEC_SPECIAL_GRAPHICS); }},
    {SEQ_VT52_ASCII, [] { designate_charset(0, CS_ASCII); }},
    {SEQ_VT52_HOME, &cursor_home},
    {SEQ_VT52_REVERSE_LF, &ctl_reverse_index},
    {SEQ_VT52_ERASE_PAGE, &vt52_erase_to_end_of_page},
    {SEQ_VT52_ERASE_LINE, &vt52_erase_to_end_of_line},
    {SEQ_VT52_ADDRESS, &seq_begin_vt52_address},
    {SEQ_VT52_IDENTIFY, &vt52_identify},
    {SEQ_VT52_LEAVE, [] { set_term_mode_value(TM_EMULATION_CLASS, class_vt100); }},
    {SEQ_VT52_AUTO_PRINT_ON, [] { set_term_mode_value(TM_PRINT_STATE, 1); }},
    {SEQ_VT52_AUTO_PRINT_OFF, [] { set_term_mode_value(TM_PRINT_STATE, 0); }},
    {SEQ_VT52_CONTROLLER_ON, &printer_controller_on},
    {SEQ_VT52_CONTROLLER_OFF, &auto_print_off},
    {SEQ_VT52_PRINT_SCREEN, [] { hook::print_screen_text(); }},
    {SEQ_VT52_PRINT_LINE, [] { hook::print_cursor_line(); }},
};

constexpr int code_table_size = 256;

// The action of each code, built once from the table above.
const std::array<void (*)(), code_table_size>& action_index() {
    // A function-local static is initialised on the first call, so later calls only return the
    // finished array.
    static const std::array<void (*)(), code_table_size> index = [] {
        // The braces set every entry to null, which run_sequence_action reads as "no action".
        std::array<void (*)(), code_table_size> a{};
        for (const SeqAction& action : actions)
            a[static_cast<size_t>(action.code)] = action.run;
        return a;
    }();
    return index;
}

// These codes have no use for the action table: esc_dispatch hands them to the IBM 3151 hook.
bool is_ibm3151_code(int code) {
    return (code >= SEQ_IBM3151_FIRST && code <= SEQ_IBM3151_LAST) ||
           (code >= SEQ_IBM3151_INSERT_LINE && code <= SEQ_IBM3151_DELETE_CHAR);
}

}  // namespace

bool run_sequence_action(int code) {
    // Lookups answer -1 for an unknown sequence, and this must be refused before the cast to
    // size_t turns it into a huge index.
    if (code < 0 || code >= code_table_size)
        return false;
    void (*run)() = action_index()[static_cast<size_t>(code)];
    if (!run)
        return false;
    run();
    // True means that an action exists and was called, even if it refused its parameters and did
    // nothing.
    return true;
}

void csi_dispatch(const SeqKind& kind) {
    // The offset was stored when the sequence began, and a backspace within the sequence can
    // shorten the buffer afterwards. Clamping keeps the pointer inside the text.
    const int start = std::min(std::max(kind.text_start, 0), escape_length());
    // For CSI 5;3H the buffer holds the introducer and "5;3H", and the text starts at 1. Parsing
    // takes 3 bytes, which leaves "H" for the lookup.
    csi_dispatch_parsed(kind, seq_parse_params(escape_buffer() + start));
}

// The parser calls this directly when it has read the parameters while scanning. They must already
// be in the list, and the count must be measured from the kind's text start.
void csi_dispatch_parsed(const SeqKind& kind, int parsed) {
    const int start = std::min(std::max(kind.text_start, 0), escape_length());
    const char* lookup = escape_buffer() + start + parsed;
    int code = -1;
    if (seq_prefix_is_equals())
        code = lookup_sequence_code(lookup, get_equals_sequence_table());
    // Reached without the "=" prefix, and also with it when the "=" table has no entry, so such a
    // sequence falls back to its ordinary meaning.
    if (code < 0)
        code = lookup_sequence_code(lookup, kind.table);
    csi_dispatch_code(kind, code);
}

// Saves the parser's fast path both lookups. Any code other than SEQ_CUP runs the rendition
// action, so callers must pass only the two codes, and a change to either row of the action table
// must be repeated here.
void csi_dispatch_cursor_or_rendition(int code) {
    if (observer)
        observer(seq_kind_csi, code);
    if (code == SEQ_CUP)
        csi_cursor_position();
    else
        select_graphic_rendition();
}

void csi_dispatch_code(const SeqKind& kind, int code) {
    if (observer)
        observer(kind.kind, code);
    // The result is ignored because an unknown code needs no answer. The kind is read again after
    // the action, which may select another record in the parser, so callers pass a copy and not
    // the parser's live kind.
    run_sequence_action(code);
    // A device control string that no action collects is consumed and shown nowhere.
    if (kind.kind == seq_kind_dcs && !seq_in_string())
        seq_skip_string();
}

void esc_dispatch(const SeqKind& kind) {
    const int start = std::min(std::max(kind.text_start, 0), escape_length());
    const char* lookup = escape_buffer() + start;
    // The table decides the meaning: ESC A moves the cursor up with the VT52 table, but belongs to
    // the colour number string with the ANSI one. A null table gives -1, which passes neither test
    // below.
    const int code = lookup_sequence_code(lookup, kind.table);
    if (observer)
        observer(kind.kind, code);
    if (is_ibm3151_code(code))
        hook::ibm3151_esc_action(code);
    else if (code >= esc_code_first && code <= esc_code_last)
        run_sequence_action(code);
}

// Replaces the previous observer; only one is kept at a time.
void set_seq_dispatch_observer(SeqDispatchObserver o) { observer = o; }
