/*
 * Runs the host's byte stream for the Wyse, TeleVideo, ADDS and Hazeltine classes and turns key
 * presses into what these terminals send. wyse_host_char gives a byte to ground() when nothing is
 * open and to run_state() otherwise; want() records which state the next byte belongs to. Longer
 * arguments gather in st.args, and collection_done then runs the action noted in st.next. The one
 * state object st also keeps the attribute for protected writing, the label lines and the
 * programmed keys, which the screen services and wyse_key read. Attribute cells are only written
 * during parsing; wyse_spread_protect_attributes gives the cells after them their look, and is
 * meant to run after each block.
 */
#include "emulations/wyse.h"

#include <algorithm>
#include <cstring>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "display/key_codes.h"
#include "emulations/ansi_actions.h"
#include "emulations/ansi_parser.h"
#include "emulations/ansi_reports.h"
#include "emulations/emulation_resets.h"
#include "emulations/host_scripts.h"
#include "emulations/print_actions.h"
#include "engine/screen_update.h"
#include "engine/seq_params.h"
#include "engine/answerback.h"
#include "engine/charsets.h"
#include "engine/controls.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/history.h"
#include "engine/host_data.h"
#include "engine/rendition.h"
#include "engine/screen_geometry.h"
#include "engine/screen_ops.h"
#include "engine/screen_planes.h"
#include "engine/send_path.h"
#include "settings/tab_stops.h"
#include "engine/term_modes.h"
#include "engine/typing_order.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"

namespace {

// ---- Modes and codes

constexpr int mode_protect = 13;
// write_protect keeps this mode and the protect bit of the current attribute in step. While it is
// on, the erase kinds chosen by the modes are 64 higher.
constexpr int mode_write_protect = 14;
constexpr int mode_edit_17 = 17;
constexpr int mode_cursor_blink = 28;
constexpr int mode_margin_bell = 51;
constexpr int mode_autowrap = 53;
constexpr int mode_54 = 54;
constexpr int mode_application_keypad = 56;
constexpr int mode_answerback_on = 96;
constexpr int mode_97 = 97;
constexpr int mode_119 = 119;
constexpr int mode_deferred_repaint = 152;
constexpr int mode_196 = 196;
constexpr int mode_285 = 285;
constexpr int mode_page_select = 296;
constexpr int mode_attribute_cells = 310;
constexpr int mode_message_col33 = 321;
constexpr int mode_aux_send = 326;
constexpr int mode_327 = 327;

constexpr int setup_national_set = 28;

constexpr int type_wyse50 = 14;
constexpr int type_wyse50_plus = 15;
constexpr int type_wyse60 = 16;
constexpr int type_tvi910 = 22;
constexpr int type_tvi920 = 23;
constexpr int type_tvi925 = 24;
constexpr int type_tvi950 = 25;
constexpr int type_tvi955 = 26;
constexpr int type_adds = 33;
constexpr int type_hz1500 = 34;

constexpr int attr_dim = attr_bold;  // the terminals' dim
constexpr int attr_protect = attr_protected;
constexpr int attr_bit7 = 0x80;

// A cell is an attribute cell only when it has both this code and the colour below; either one
// alone is ordinary content.
constexpr int attribute_cell_code = 1;
constexpr int attribute_cell_color = 136;

constexpr int ESC = 27;
constexpr int CR = 13;
constexpr int DEL = 127;
constexpr int EM = 25;

constexpr Charset_Code line_graphics = CS_WYSE_LINE_GRAPHICS;

// ---- Parser states

enum State : int {
    // The states lie above every byte value, which lets wyse_host_char tell a state from a ground
    // byte in the same argument.
    s_escape = 300,
    s_fill = 301,
    s_setup = 302,
    s_print_mode = 303,
    s_terminal_modes = 304,
    s_page_digit = 305,
    s_page_command = 306,
    s_labels = 308,
    s_program_z = 309,
    s_program_key = 310,
    s_personality = 311,
    s_reverse_screen = 312,
    s_screen_modes = 313,
    s_attribute = 314,
    s_tvi_row = 315,
    s_column = 316,
    s_graphics = 317,
    s_collect_text = 322,
    s_collect_number = 323,
    s_collect_count = 324,
    s_tvi_rows = 347,
    s_tvi_attribute_cells = 348,
    s_cursor_style = 349,
    s_fill_char = 350,
    s_adds_attribute = 352,
    s_adds_row = 353,
    s_adds_column = 354,
    s_hz_command = 355,
    s_hz_column = 356,
    s_hz_row = 357,
    s_title = 358,
};

// What runs when a collection ends.
enum Next : int {
    n_none = 0,
    n_address,
    n_address_page,
    n_status_attribute,
    n_host_message,
    n_label_line_unshifted,
    n_label_line_shifted,
    n_key_label,
    n_program_string,
    n_script_file,
    n_script_command,
    n_ignore,
    n_answerback,
    n_host_port,
    n_aux_port,
    n_port_param_host,
    n_port_param_aux,
    n_designate,
    n_invoke_gl,
    n_invoke_gr,
    n_box,
    n_box_fill,
    n_box_relative,
    n_fill_column,
    n_tvi955_box,
    n_text_row,
    n_text_column,
    n_ansi_subset,
    n_title,
};

// The longest argument text. st.args has one byte more, so a zero can follow a full collection.
constexpr int arg_capacity = 200;
constexpr int label_width = 200;
constexpr int key_slots = 81;
constexpr int key_string_size = 64;

// `whole` tells that the text came as one full line rather than as separate key labels; key_label
// then wipes the line before it writes its slot.
struct LabelLine {
    uint8_t text[label_width];
    bool whole = false;
};

// The inside of the box that ansi_box opened last, kept until box_title uses it. A right edge of 0
// means that none is waiting.
struct Box {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// All that outlives one byte. The first group belongs to the parser and is good only while a
// sequence is open; the rest are settings and stores that last until something changes them.
struct WyseState {
    // 0 is the ground state; any other value is one of the State numbers.
    int state = 0;
    int next = n_none;
    int terminator = 0;
    int number = 0;
    // Lets collect_number_byte skip spaces in front of a number without taking a space after its
    // digits for one of them.
    bool number_started = false;
    int count = 0;
    int capacity = 0;
    uint8_t args[arg_capacity + 1] = {};
    int key_index = 0;
    int saved_row = 0;
    // Family state.
    bool label_in_use = false;
    // A TVI's fill character from ESC e. fill_clear looks only at whether it is 0.
    int fill_char = ' ';
    // The look of protected text: apply_attribute copies the current attribute here whenever that
    // carries the protect bit, and wyse_current_attribute hands it out.
    int write_attr = attr_protect;
    bool acknowledge = true;
    bool line_refresh = true;
    // Hazeltine addressing.
    bool hz_row_pending = false;
    // Counted from 0, as it came from the host; hz_row adds the 1.
    int hz_saved_col = 0;
    bool aux_recv_end_print = false;
    // Whether an attribute cell has been written since the state was made. Until then no page
    // can hold one, and the pass after each block has nothing to look for.
    bool attribute_cells_written = false;
    // Index 0 is the line shown without Shift, index 1 the one shown while Shift is down.
    LabelLine labels[2];
    Box box;
    uint8_t keys[key_slots][key_string_size] = {};
    // -1 is a key that was never programmed, 0 one programmed with nothing to send, and anything
    // above 0 the number of bytes in the slot.
    int key_lengths[key_slots];

    // The lengths cannot be left at zero, since 0 means an empty string and would silence the
    // keys; -1 lets the defaults through.
    WyseState() {
        std::fill(std::begin(key_lengths), std::end(key_lengths), -1);
        for (LabelLine& l : labels)
            std::memset(l.text, ' ', sizeof l.text);
    }
};

WyseState st;

void reset_state() { st = WyseState{}; }
const ProcessStateReset reset_wyse{&reset_state};

bool on(int mode) { return is_term_mode_on(mode); }
int cls() { return get_term_mode(TM_EMULATION_CLASS); }
int type() { return get_term_mode(TM_EMULATION_TYPE); }
bool is_w() { return cls() == class_wyse; }
bool is_t() { return cls() == class_tvi; }
bool is_a() { return cls() == class_adds; }
bool is_h() { return cls() == class_hazeltine; }

// wyse_host_char drops the state and the pending flag before it runs a state, so every handler
// that expects another byte has to call this again, directly or through a collector.
void want(int state) {
    st.state = state;
    set_escape_pending();
}

// Starts a text that ends at the terminator or when it is full. The capacity is held to 0..200;
// with 0 the next byte ends the collection and the text stays empty.
void collect_text(int terminator, int capacity, int next) {
    st.terminator = terminator;
    st.capacity = std::min(std::max(capacity, 0), arg_capacity);
    st.count = 0;
    st.args[0] = 0;
    st.next = next;
    want(s_collect_text);
}

// Starts an argument of a fixed number of bytes, at least 1. No byte value ends it early, apart
// from an ESC, which wyse_host_char takes as the start of a new sequence.
void collect_count(int count, int next) {
    st.capacity = std::min(std::max(count, 1), arg_capacity);
    st.count = 0;
    st.args[0] = 0;
    st.next = next;
    want(s_collect_count);
}

void collect_number(int next) {
    st.number = 0;
    st.number_started = false;
    st.next = next;
    want(s_collect_number);
}

// An argument that did not arrive reads as 0, so the actions need not check the count first.
int arg(int n) { return n >= 0 && n < st.count ? st.args[n] : 0; }

void send_bytes(const std::string& bytes) {
    if (!bytes.empty())
        term_send(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()),
                  false);
}

// ---- Attributes

// A terminal attribute byte as attribute-plane bits.
int map_attribute(int byte) {
    // The parity bit is ignored. The low four bits choose the looks and a high digit of 7 adds
    // dim: '4' (0x34) gives reverse, 't' (0x74) reverse and dim. A byte below 0x20 is no attribute
    // and gives 0.
    const int b = byte & 0x7F;
    if ((b & 0x70) < 0x20)
        return 0;
    int bits = 0;
    if (b & 0x01)
        bits |= attr_invisible;
    if (b & 0x02)
        bits |= attr_blink;
    if (b & 0x04)
        bits |= attr_reverse;
    if (b & 0x08)
        bits |= attr_underline;
    if ((b & 0x70) == 0x70)
        bits |= attr_dim;
    return bits;
}

// Whether each of the n attributes at attrs, protection aside, is look. Runs of cells are read
// sixteen a step where the processor has the registers, their differences gathered in one and
// looked at once, at the end: after most blocks every run has its look, and this is the cost of
// the spread.
bool run_has_look(const uint8_t* attrs, int n, uint8_t look) {
    // XOR leaves a bit set wherever an attribute differs from the look, and this mask drops the
    // protect bit from the differences, as each cell may have its own.
    constexpr auto beyond_protection = static_cast<uint8_t>(~attr_protect);
    int c = 0;
#if defined(__SSE2__)
    const __m128i look_wide = _mm_set1_epi8(static_cast<char>(look));
    auto unlike_at = [attrs, look_wide](int k) {
        return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(attrs + k)),
                             look_wide);
    };
    __m128i unlike_wide = _mm_setzero_si128();
    // Full steps of 32, then 16, and the tail is left to the plain loop: 80 columns take 32 + 32 +
    // 16 with no tail, 132 take four steps of 32 and 4 single cells.
    for (; c + 32 <= n; c += 32)
        unlike_wide = _mm_or_si128(unlike_wide, _mm_or_si128(unlike_at(c), unlike_at(c + 16)));
    for (; c + 16 <= n; c += 16)
        unlike_wide = _mm_or_si128(unlike_wide, unlike_at(c));
    const __m128i beyond_wide =
        _mm_and_si128(unlike_wide, _mm_set1_epi8(static_cast<char>(beyond_protection)));
    // The mask has one bit for each of the 16 bytes, set where no difference remained; only 0xFFFF
    // means that all the cells agree.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(beyond_wide, _mm_setzero_si128())) != 0xFFFF)
        return false;
#endif
    unsigned unlike = 0;
    for (; c < n; ++c)
        unlike |= static_cast<unsigned>(attrs[c] ^ look);
    return (unlike & beyond_protection) == 0;
}

// Brings cells from .. to - 1 of a row, none of them an attribute cell, to the look carried in
// from the attribute cell before them: its attribute, with each cell's own protection. Answers
// whether a cell changed.
bool give_run_its_look(uint8_t* attrs, int from, int to, int carried) {
    constexpr auto own = static_cast<uint8_t>(attr_protect);
    // The carried value comes from an attribute cell and may have that cell's protect bit, which
    // must not spread to the run.
    const auto look = static_cast<uint8_t>(carried & ~attr_protect);
    // An empty run and a run that already has the look are left unwritten, so the answer is true
    // only when some cell really differed.
    if (from >= to || run_has_look(attrs + from, to - from, look))
        return false;
    for (int c = from; c < to; ++c)
        attrs[c] = static_cast<uint8_t>(look | (attrs[c] & own));
    return true;
}

// The first column from `from` on whose colour is the attribute cells' own, or n: only such a
// cell can be one, and the library's byte search passes the others many at a time.
int next_of_attribute_color(const uint8_t* colors, int from, int n) {
    // When the search starts at n the length is 0 and nothing is found, so the caller may pass the
    // column after the last one.
    const void* at =
        std::memchr(colors + from, attribute_cell_color, static_cast<size_t>(n - from));
    return at ? static_cast<int>(static_cast<const uint8_t*>(at) - colors) : n;
}

// Whether no cell of the page has an attribute beyond its protection. Such a page already has
// the look its attribute cells give it, whether it holds any or not: each of them carries the
// normal attribute. That is the page after most blocks once attribute cells were written, and
// it is known without looking for attribute cells. The planes must be there.
bool page_has_plain_look(int rows, int cols) {
    const uint8_t* attr_plane = get_attr_plane();
    for (int row = 1; row <= rows; ++row) {
        // A row outside the planes counts as not plain, which sends the caller on to its full
        // pass, where such rows are skipped.
        const int first = cell_offset(row, 1);
        if (!offsets_in_planes(first, cols) || !run_has_look(attr_plane + first, cols, 0))
            return false;
    }
    return true;
}

// Puts an attribute cell at the cursor and steps right, staying put in the last column. The cells
// behind it are not touched here; they get their look when wyse_spread_protect_attributes runs.
void write_attribute_cell() {
    store_term_mode_on(mode_deferred_repaint);
    const int row = get_cursor_row();
    const int col = get_cursor_col();
    if (row < 1 || row > get_screen_rows() || col < 1 || col > get_screen_cols())
        return;
    begin_screen_update();
    // From here on the pass after each block does its work; without the flag it would return at
    // once and this cell would have no effect.
    st.attribute_cells_written = true;
    const int o = cell_offset(row, col);
    put_char(o, attribute_cell_code);
    put_attr(o, get_cur_attr());
    put_color(o, attribute_cell_color);
    hook::repaint_cells(row, col, 1, 1, false);
    if (col < get_screen_cols())
        move_cursor_col(col + 1);
    end_screen_update();
}

// Called after each change of the current attribute. An attribute with the protect bit also
// becomes the one for protected text, and in attribute-cell mode the change is written into the
// page as well.
void apply_attribute() {
    if (get_cur_attr() & attr_protect)
        st.write_attr = get_cur_attr() | attr_protect;
    if (on(mode_attribute_cells))
        write_attribute_cell();
}

void set_attribute(int byte) {
    // The bits of 0x60 are carried over from the attribute in force; the rest is replaced by what
    // the byte asks for, not added to it.
    cur_attr((get_cur_attr() & 0x60) | map_attribute(byte));
    apply_attribute();
}

// Changes the attribute bit and mode 14 together; the writing looks at the one and the choice of
// erase kinds at the other.
void write_protect(bool protect) {
    if (protect) {
        cur_attr(get_cur_attr() | attr_protect);
        set_term_mode(mode_write_protect);
    } else {
        cur_attr(get_cur_attr() & ~attr_protect);
        reset_term_mode(mode_write_protect);
    }
}

// tvi920's attribute sequences: bits taken off and put on, then applied.
void tvi920_attribute(int off, int set) {
    // Bits are taken off before others are put on. ESC j, for example, removes invisible, blink
    // and underline and leaves reverse on.
    cur_attr((get_cur_attr() & ~off) | set);
    apply_attribute();
}

void protect_cursor_column() {
    // Adds the protect bit down the whole cursor column; the characters and the other attribute
    // bits of the cells stay.
    const int col = get_cursor_col();
    for (int r = 1; r <= get_screen_rows(); ++r)
        or_attr(cell_offset(r, col), attr_protect);
    hook::repaint_cells(1, col, get_screen_rows(), 1, false);
}

// ---- Cursor movements

// A backward skip does not go round past the page's first cell to its last: with only
// protected cells before it, the cursor stays on the protected cell it was moved to, as when the
// host addresses that cell, and the text after it goes on from there.
void skip_protected(bool forward) {
    // Protected cells hold the cursor off only while mode 13 is on. Otherwise it stays where the
    // caller moved it.
    if (!on(mode_protect))
        return;
    int row = get_cursor_row();
    int col = get_cursor_col();
    const int cells = get_screen_rows() * get_screen_cols();
    // Limited to the number of cells on the page, so a page that is protected throughout ends the
    // search instead of going round for ever.
    for (int i = 0; i < cells && is_cell_protected(cell_offset(row, col)); ++i) {
        if (forward) {
            ibm_next_position(row, col);
        } else {
            ibm_prev_position(row, col);
            // After a step back, a row greater than before means the position went round from the
            // first cell to the last. Returning here leaves the cursor where it was before the
            // search.
            if (typing_position().row > row)
                return;
        }
        // The position helpers leave their result in typing_position(), so it is read back before
        // the next cell is tested.
        row = typing_position().row;
        col = typing_position().col;
    }
    move_cursor(row, col);
}

void cursor_left() {
    // The backspace and the skip share one screen-update bracket, as in the other cursor
    // movements.
    begin_screen_update();
    ctl_backspace();
    skip_protected(false);
    end_screen_update();
}

void cursor_up() {
    begin_screen_update();
    const int row = get_cursor_row();
    // Goes round inside the scroll region rather than stopping: with a region of rows 1 to 24, up
    // from row 1 lands on row 24.
    move_cursor_row(row <= get_scroll_top() ? get_scroll_bottom() : row - 1);
    skip_protected(false);
    end_screen_update();
}

void cursor_down() {
    begin_screen_update();
    const int row = get_cursor_row();
    move_cursor_row(row >= get_scroll_bottom() ? get_scroll_top() : row + 1);
    skip_protected(true);
    end_screen_update();
}

// Has two behaviours. Without protection the cursor stops at the right margin; with it the cursor
// goes on at the left margin of the next row, from the bottom of the scroll region to its top, and
// then past protected cells.
void cursor_right() {
    begin_screen_update();
    if (!on(mode_protect)) {
        if (get_cursor_col() < get_right_margin())
            move_cursor_col(get_cursor_col() + 1);
    } else {
        int row = get_cursor_row();
        int col = get_cursor_col() + 1;
        if (col > get_right_margin()) {
            col = get_left_margin();
            row = row >= get_scroll_bottom() ? get_scroll_top() : row + 1;
        }
        move_cursor(row, col);
        skip_protected(true);
    }
    end_screen_update();
}

// With protection on, a line feed must not scroll the form away, so it becomes a cursor movement
// that goes round in the scroll region.
void line_feed_protected() {
    if (!on(mode_protect)) {
        ctl_linefeed();
        return;
    }
    cursor_down();
}

void new_line() {
    ctl_carriage_return();
    ctl_index();
}

void cursor_lower_left() { move_cursor(get_scroll_bottom(), get_left_margin()); }

// An address byte: value - 31, refused below space; at most limit.
int address_value(int byte, int limit) {
    // Space stands for 1, so '7' (55) is row 24, and on a page of 24 rows '8' gives 24 as well.
    // The 0 for a control byte tells the caller to refuse it.
    const int b = byte & 0x7F;
    if (b < 0x20)
        return 0;
    return std::min(b - 31, limit);
}

// One refused byte cancels the whole address, so the cursor is never moved in one direction only.
void cursor_address(int row_byte, int col_byte) {
    const int row = address_value(row_byte, get_screen_rows());
    const int col = address_value(col_byte, get_screen_cols());
    if (row > 0 && col > 0)
        move_cursor(row, col);
}

// ---- Clears and erases

void history_takes_screen() { scroll_into_history(get_screen_rows(), 0); }

void page_erase(int kind) {
    erase_kind(kind, page_first_cell(get_active_page()), page_last_cell(get_active_page()));
}

void erase_to_page_end(int kind) {
    erase_kind(kind, cursor_cell_offset(), page_last_cell(get_active_page()));
}

void erase_to_line_end(int kind) { erase_kind(kind, cursor_cell_offset(), cursor_row_last_cell()); }

// Homes the cursor as well as dropping protection; blank_clear and attribute_clear rely on that,
// since they erase from the cursor to the end of the page.
void reset_protection() {
    cursor_home();
    write_protect(false);
    cur_attr(0);
    st.write_attr = attr_protect;
    reset_term_mode(mode_protect);
    reset_term_mode(mode_write_protect);
}

void blank_clear() {
    reset_protection();
    // The screen goes to the history before the erase, while its text is still there to be kept.
    history_takes_screen();
    erase_to_page_end(67);
}

// Clears the page but keeps modes 13 and 14, unlike blank_clear. A G0 left in line graphics goes
// back to the national set, so text after the clear is not drawn as lines.
void fill_clear() {
    cur_attr(0);
    st.write_attr = attr_protect;
    if (charset_of_g(0) == line_graphics)
        designate_charset(0, static_cast<Charset_Code>(get_setup_value(setup_national_set)));
    cursor_home();
    history_takes_screen();
    // Adds up the erase kind: 3, or 5 with mode 13, then 64 for mode 14 and 32 for a zero fill.
    // Both modes and a zero fill on a TVI give 5 + 64 + 32 = 101, the kind erase_page_nulls uses
    // for both modes.
    int kind = on(mode_protect) ? 5 : 3;
    if (on(mode_write_protect))
        kind += 64;
    const int fill = is_t() ? st.fill_char : ' ';
    if (fill == 0)
        kind += 32;
    page_erase(kind);
}

// A TVI keeps its protection modes through this clear and goes to fill_clear; the other families
// lose them in reset_protection.
void attribute_clear() {
    if (is_t()) {
        fill_clear();
        return;
    }
    reset_protection();
    history_takes_screen();
    erase_to_page_end(3);
}

// Leaves both modes on and chooses the kind by them; the 32 is the same step that separates the
// null erases from the plain ones.
void protect_clear() {
    cursor_home();
    history_takes_screen();
    int kind = (on(mode_protect) ? 5 : 3) + 32;
    if (on(mode_write_protect))
        kind += 64;
    page_erase(kind);
}

// The erase kinds from the cursor by modes 13 and 14: neither, 13, 14, both.
int erase_kind_for(const int (&kinds)[4]) {
    // Mode 13 counts 1 and mode 14 counts 2, so with both on the last of the four kinds is taken:
    // 70 for erase_line.
    return kinds[(on(mode_protect) ? 1 : 0) + (on(mode_write_protect) ? 2 : 0)];
}

void erase_line() { erase_to_line_end(erase_kind_for({3, 6, 67, 70})); }
// The null forms are the kinds of the plain erases plus 32, for the line and for the page below.
void erase_line_nulls() { erase_to_line_end(erase_kind_for({35, 38, 99, 102})); }
void erase_page() { erase_to_page_end(erase_kind_for({3, 5, 67, 69})); }
void erase_page_nulls() { erase_to_page_end(erase_kind_for({35, 37, 99, 101})); }

// Drops protection first and, unlike blank_clear, does not pass the screen to the history.
void page_clear_nulls() {
    reset_protection();
    page_erase(0);
}

void fill_to_page_end(int byte) {
    // The filled cells begin at the cursor, while the repaint takes the cursor row from column 1
    // and all rows below it.
    const int first = cursor_cell_offset();
    const int last = page_last_cell(get_active_page());
    if (last >= first) {
        begin_screen_update();
        fill_cells_current(first, last - first + 1, byte);
        hook::repaint_cells(get_cursor_row(), 1, get_screen_rows() - get_cursor_row() + 1,
                            get_screen_cols(), false);
        end_screen_update();
    }
}

// ---- Reports and sending

void acknowledge() {
    // The host switches these acknowledgements with ESC e 6 and ESC e 7.
    if (st.acknowledge)
        term_send_char(6);
}

void answerback() {
    // With acknowledgements off the enquiry gets no answer at all. With them on, the answerback
    // text goes out if mode 96 is on, and the ACK follows in either case.
    if (!st.acknowledge)
        return;
    if (on(mode_answerback_on))
        send_answerback();
    acknowledge();
}

// The counterpart of address_value: row 24, column 80 goes out as '7' and 'o', then CR, so a host
// can send the two bytes back as an address.
void cursor_report() {
    std::string r;
    r += static_cast<char>(get_cursor_row() + 31);
    r += static_cast<char>(get_cursor_col() + 31);
    r += static_cast<char>(CR);
    send_bytes(r);
}

void page_report() {
    std::string r;
    r += static_cast<char>(get_active_page() + 31);
    r += static_cast<char>(get_cursor_row() + 31);
    r += static_cast<char>(get_cursor_col() + 31);
    r += static_cast<char>(CR);
    send_bytes(r);
}

// Answers in the form that ESC a reads, for example 24R80C. Nothing is sent after
// wyse_set_line_refresh_key(false).
void text_position_report() {
    if (!st.line_refresh)
        return;
    const std::string r = std::to_string(get_cursor_row()) + "R" +
                          std::to_string(get_cursor_col()) + "C";
    term_send_string(r.c_str(), false);
}

// A cell as a host byte.
char host_byte_at(int row, int col) {
    // An empty cell goes out as a space, and a code that does not fit in one byte as a question
    // mark.
    const int code = get_char(cell_offset(row, col));
    if (code == 0)
        return ' ';
    return static_cast<char>(code < 256 ? code : '?');
}

// Sends the cursor row from column 1 up to and including the cursor's cell, closed by CR.
void send_line() {
    std::string r;
    for (int c = 1; c <= get_cursor_col(); ++c)
        r += host_byte_at(get_cursor_row(), c);
    r += static_cast<char>(CR);
    send_bytes(r);
}

void send_character() { send_bytes(std::string(1, host_byte_at(get_cursor_row(), get_cursor_col()))); }

// Sends from the top of the page to the cursor: full rows above it, the cursor row as far as the
// cursor. Each row ends with the byte 31.
void send_page() {
    std::string r;
    for (int row = 1; row <= get_cursor_row(); ++row) {
        const int last = row == get_cursor_row() ? get_cursor_col() : get_screen_cols();
        for (int c = 1; c <= last; ++c)
            r += host_byte_at(row, c);
        r += static_cast<char>(31);
    }
    if (!r.empty())
        r.back() = static_cast<char>(CR);
    send_bytes(r);
}

void print_screen_and_acknowledge() {
    print_screen_text();
    acknowledge();
}

// ---- Label lines and the host message line

int status_row() { return hook::host_status_line_buffer_row(); }

// Cuts the text at the right edge and writes it with attribute 0; the attribute the host had set
// is put back afterwards, so its next text is not affected.
void write_status_text(int col, const uint8_t* text, int n) {
    const int cols = get_screen_cols();
    if (col < 1 || col > cols || n <= 0)
        return;
    n = std::min(n, cols - col + 1);
    const int saved = get_cur_attr();
    cur_attr(0);
    write_cells(status_row(), col, text, n);
    cur_attr(saved);
}

// Each slot is followed by one blank: at 80 columns 8 slots of 9 + 1 fill the line, at 132 columns
// 16 slots of 7 + 1 take 128.
int label_slot_width() { return get_screen_cols() == 80 ? 9 : 7; }

// Replaces a complete label line. Control bytes become spaces, and an empty text leaves a blank
// line. The new line is shown at once if it is the one for the present state of Shift.
void label_line_text(int which, const uint8_t* text, int n) {
    LabelLine& line = st.labels[which];
    const int cols = std::min(get_screen_cols(), label_width);
    n = std::min(n, cols);
    if (n > 0) {
        line.whole = true;
        if (which == 0)
            st.label_in_use = true;
    }
    std::memset(line.text, ' ', sizeof line.text);
    for (int i = 0; i < n; ++i)
        line.text[i] = text[i] < 0x20 ? ' ' : text[i];
    wyse_show_label_line();
}

void key_label(int key_byte, const uint8_t* text, int n) {
    // The first 16 key bytes are the slots of the unshifted line, the next 16 those of the shifted
    // one. 'R' is at index 18, so it is slot 2 of the shifted line.
    static const char keys[] = "0123456789:;<=>?PQRSTUVWXYZ[\\]^_";
    const char* p = std::strchr(keys, key_byte);
    // strchr also finds the closing zero of the string, so a key byte of 0 needs its own test.
    if (!p || key_byte == 0)
        return;
    int position = static_cast<int>(p - keys);
    const int which = position >= 16 ? 1 : 0;
    position %= 16;
    LabelLine& line = st.labels[which];
    // The first single label after a complete line clears that line; later labels then leave each
    // other's slots alone.
    if (line.whole) {
        std::memset(line.text, ' ', sizeof line.text);
        line.whole = false;
    }
    const int width = label_slot_width();
    // For slot 2 at 80 columns this is 2 * 10 = 20, counted from 0.
    const int start = position * (width + 1);
    n = std::min(n, width);
    // A slot is kept to the line (and the line to the page when shown).
    for (int i = 0; i < width && start + i < label_width; ++i)
        line.text[start + i] = i < n && text[i] >= 0x20 ? text[i] : ' ';
    st.label_in_use = true;
    wyse_show_label_line();
}

void host_message(const uint8_t* text, int n) {
    if (n > 0)
        st.label_in_use = false;
    const int cols = get_screen_cols();
    const int col = on(mode_message_col33) ? 33 : 1;
    if (col > cols)
        return;
    // The line is filled with spaces to the right edge, so a short message also wipes the rest of
    // a longer one before it.
    std::string line(static_cast<size_t>(cols - col + 1), ' ');
    for (int i = 0; i < n && i < static_cast<int>(line.size()); ++i)
        line[static_cast<size_t>(i)] = text[i] < 0x20 ? ' ' : static_cast<char>(text[i]);
    begin_screen_update();
    write_status_text(col, reinterpret_cast<const uint8_t*>(line.data()),
                      static_cast<int>(line.size()));
    hook::repaint_cells(status_row(), 1, 1, cols, true);
    end_screen_update();
}

void status_line_attribute(int area, int attribute) {
    const int bits = map_attribute(attribute);
    int row = 0;
    int col = 1;
    // Area 1 is the host status row, 2 the whole row after it and 3 that row from column 33 on.
    // Any other area is ignored.
    switch (area) {
        case '1': row = status_row(); break;
        case '2': row = hook::host_status_line_buffer_row() + 1; break;
        case '3':
            row = hook::host_status_line_buffer_row() + 1;
            col = 33;
            break;
        default: return;
    }
    const int cols = get_screen_cols();
    // The row came from the hook with 1 perhaps added, so it is checked to be a status row before
    // any cell is changed.
    if (col > cols || !is_status_row(row))
        return;
    fill_attr(cell_offset(row, col), cols - col + 1, bits);
    hook::repaint_cells(row, 1, 1, cols, true);
}

// ---- Boxes

struct SavedCharsets {
    charset_state_record state;
};

// Writes one line-graphics character at a cell of the page; cells off the page are skipped.
void box_cell(int row, int col, int ch) {
    // Clips one cell at a time, so draw_box may run its edges beyond the page and only the part on
    // it appears.
    if (row < 1 || row > get_screen_rows() || col < 1 || col > get_screen_cols())
        return;
    const uint8_t b = static_cast<uint8_t>(ch);
    write_cells(row, col, &b, 1);
}

// Answers -1 off the page, which no line character equals, so draw_box makes no joint there.
int cell_code(int row, int col) {
    if (row < 1 || row > get_screen_rows() || col < 1 || col > get_screen_cols())
        return -1;
    return get_char(cell_offset(row, col));
}

// The code a line-graphics character ends up with in the cells.
int graphics_code(int ch) {
    // Draws the character at the cursor, reads back the code it left and restores the cell's
    // character, attribute and colour. Line graphics must already be invoked, otherwise the code
    // belongs to another set.
    const int row = get_cursor_row();
    const int col = get_cursor_col();
    const int o = cell_offset(row, col);
    const int saved_char = get_char(o);
    const int saved_attr = get_attr(o);
    const int saved_color = get_color(o);
    box_cell(row, col, ch);
    const int code = get_char(o);
    put_char(o, saved_char);
    put_attr(o, saved_attr);
    put_color(o, saved_color);
    return code;
}

// Accepts the corners in either order. The charsets and the cursor are as before when it returns;
// the lines take the colour in force at the call. A negative fill leaves the inside alone.
void draw_box(int top, int left, int bottom, int right, int fill) {
    if (top > bottom)
        std::swap(top, bottom);
    if (left > right)
        std::swap(left, right);
    const int rows = get_screen_rows();
    const int cols = get_screen_cols();
    // Nothing of a box that lies wholly off the page is drawn; the rest is clipped per cell.
    if (bottom < 1 || right < 1 || top > rows || left > cols)
        return;
    // Far corners are drawn in to just outside the page, which bounds the loops without bringing
    // an edge into view: a bottom of 500 on 24 rows becomes 26, still off the page.
    top = std::max(top, -1);
    left = std::max(left, -1);
    bottom = std::min(bottom, rows + 2);
    right = std::min(right, cols + 2);
    begin_screen_update();
    // The whole charset state is copied, since both the set in G0 and its invocation are changed
    // for the drawing.
    const charset_state_record saved_sets = charset_state();
    const int saved_row = get_cursor_row();
    const int saved_col = get_cursor_col();
    designate_charset(0, line_graphics);
    invoke_charset(0, 0);
    // A box one row high is a horizontal rule. Where an end touches a vertical line in the row
    // above or below, that end becomes a joint, '4' on the left and '9' on the right.
    if (top == bottom) {
        const int vertical = graphics_code('6');
        for (int c = left; c <= right; ++c)
            box_cell(top, c, ':');
        if (cell_code(top - 1, left) == vertical || cell_code(top + 1, left) == vertical)
            box_cell(top, left, '4');
        if (cell_code(top - 1, right) == vertical || cell_code(top + 1, right) == vertical)
            box_cell(top, right, '9');
    } else {
        box_cell(top, left, '2');
        for (int c = left + 1; c < right; ++c)
            box_cell(top, c, ':');
        box_cell(top, right, '3');
        for (int r = top + 1; r < bottom; ++r) {
            box_cell(r, left, '6');
            // A box two columns wide has no inside, so the fill needs a width of at least three.
            if (fill >= 0 && right - left + 1 > 2)
                for (int c = left + 1; c < right; ++c)
                    box_cell(r, c, fill);
            box_cell(r, right, '6');
        }
        box_cell(bottom, left, '1');
        for (int c = left + 1; c < right; ++c)
            box_cell(bottom, c, ':');
        box_cell(bottom, right, '5');
    }
    charset_state() = saved_sets;
    move_cursor(saved_row, saved_col);
    hook::repaint_cells(1, 1, rows, cols, false);
    end_screen_update();
}

// The cursor is one corner. For a TVI the bytes are distances from it, with space as 0; for the
// others they are page positions, with space as 1. '7' therefore means 23 rows further down on a
// TVI and row 24 elsewhere.
void setup_box(int row_byte, int col_byte, int fill) {
    const int top = get_cursor_row();
    const int left = get_cursor_col();
    int bottom;
    int right;
    if (is_t()) {
        bottom = top + (row_byte & 0x7F) - 32;
        right = left + (col_byte & 0x7F) - 32;
    } else {
        bottom = (row_byte & 0x7F) - 31;
        right = (col_byte & 0x7F) - 31;
    }
    draw_box(top, left, bottom, right, fill);
}

// Reads its bytes as distances from the cursor in every family, and draws no fill.
void relative_box(int row_byte, int col_byte) {
    const int top = get_cursor_row();
    const int left = get_cursor_col();
    draw_box(top, left, top + (row_byte & 0x7F) - 32, left + (col_byte & 0x7F) - 32, -1);
}

// Reduces 30..37 and 40..47 alike to 0..7 before the look-up: 31 gives 4 and 44 gives 8.
int ansi_color(int value) {
    static const int table[8] = {0, 4, 12, 14, 8, 6, 10, 2};
    return table[value % 10 % 8];
}

// Page numbers outside the terminal are ignored here, so callers may pass the active page plus one
// unchecked. Rows are copied at the full line stride, including cells beyond the visible columns.
void copy_page(int from, int to) {
    if (from < 1 || to < 1 || from > get_page_count() || to > get_page_count() || from == to)
        return;
    const int n = get_screen_rows() * get_line_stride();
    move_all_planes(page_first_cell(from), page_first_cell(to), n);
}

// Draws the boxes of the final bytes x, u and z. z draws the frame on the given corners; the
// others draw it one cell outside them, blank the inside and, with more than 7 parameters, first
// save the page to the next one.
void ansi_box(int final_byte) {
    const int n = seq_param_count();
    if (n <= 4)
        return;
    int top = seq_param_at(0);
    int left = seq_param_at(1);
    int bottom = seq_param_at(2);
    int right = seq_param_at(3);
    if (top < 1 || left < 1 || bottom < 1 || right < 1)
        return;
    const int saved_color = get_cur_color();
    if (n > 7) {
        int color = saved_color;
        // Colours are put together by halves: 30..37 set the low four bits, 40..47 the high four,
        // so 31 with 44 gives 0x84. Other values are passed over.
        for (int i = 5; i < n; ++i) {
            const int v = seq_param_at(i);
            if (v >= 30 && v <= 37)
                color = (color & 0xF0) | ansi_color(v);
            else if (v >= 40 && v <= 47)
                color = (color & 0x0F) | (ansi_color(v) << 4);
        }
        cur_color(color);
    }
    if (final_byte == 'z') {
        draw_box(top, left, bottom, right, -1);
    } else {
        if (n > 7)
            copy_page(get_active_page(), get_active_page() + 1);
        draw_box(top - 1, left - 1, bottom + 1, right + 1, ' ');
        if (n > 7) {
            // The inside, held to the page, is remembered for the title that may follow, and the
            // cursor goes to its first cell.
            st.box = Box{std::min(left, get_screen_cols()), std::min(top, get_screen_rows()),
                         std::min(right, get_screen_cols()), std::min(bottom, get_screen_rows())};
            move_cursor(st.box.top, st.box.left);
        }
    }
    // The colour given in the sequence applies to this box only.
    cur_color(saved_color);
}

// Finishes a box opened by ansi_box: writes the title into the frame, then confines text to the
// inside. Without a waiting box it does nothing, so a stray title cannot change the margins.
void box_title(const uint8_t* text, int n) {
    const Box b = st.box;
    if (b.right == 0)
        return;
    if (n > 2) {
        std::string title(reinterpret_cast<const char*>(text), static_cast<size_t>(n));
        // The first and last characters collected are overwritten with blanks, which also set the
        // title off from the frame; a text of two or fewer would have nothing left to show.
        title.front() = ' ';
        title.back() = ' ';
        const int row = b.top - 1;
        const int width = b.right - b.left + 1;
        // Centres the title: an inside of columns 11 to 70 is 60 wide, and a text of 20 starts at
        // 11 + 20 = 31. A text wider than the box starts further left and is cut at the page edge.
        int col = b.left + (width - n) / 2;
        // The title stays on the page: a box at the top row has no row above it.
        if (row >= 1) {
            begin_screen_update();
            for (int i = 0; i < n; ++i) {
                const int c = col + i;
                if (c < 1 || c > get_screen_cols())
                    continue;
                const uint8_t ch = static_cast<uint8_t>(title[static_cast<size_t>(i)]);
                write_cells(row, c, &ch, 1);
            }
            hook::repaint_cells(row, 1, 1, get_screen_cols(), false);
            end_screen_update();
        }
    }
    // Done even when the text was too short to show. ESC [ = v later resets the margins and the
    // scroll region.
    set_margins(b.left, b.right);
    set_scroll_region(b.top, b.bottom);
    move_cursor(b.top, b.left);
    // Forgets the box, so a second title without a new box is ignored.
    st.box = Box{};
}

// ---- Setup commands

int host_speed(int code) {
    // The host and auxiliary ports number their speeds differently: '0' is 38400 here and 19200 in
    // aux_speed. 0 stands for a code without a speed.
    switch (code) {
        case '0': return 38400;
        case '1': return 19200;
        case '2': return 9600;
        case '3': return 4800;
        case '4': return 2400;
        case '6': return 1800;
        case '7': return 1200;
        case '8': return 600;
        case '9': return 300;
        case ':': return 150;
        case ';': return 134;
        case 'C': return 57600;
        case 'D': return 115200;
        case 'E': return 14400;
        case 'F': return 28800;
        default: return 0;
    }
}

int aux_speed(int code) {
    switch (code) {
        case '0': return 19200;
        case '1': return 9600;
        case '3': return 4800;
        case '5': return 2400;
        case '7': return 1800;
        case '8': return 1200;
        case '9': return 600;
        case ':': return 300;
        case ';': return 150;
        case '<': return 134;
        case '@': return 38400;
        case 'C': return 57600;
        case 'D': return 115200;
        case 'E': return 14400;
        case 'F': return 28800;
        default: return 0;
    }
}

constexpr int param_speed = 1;
constexpr int param_parity_bits = 2;
constexpr int param_stop_bits = 3;
constexpr int param_4 = 4;

void set_port_param(bool aux, int index, int value) {
    if (!aux) {
        hook::set_session_param(index, value);
        return;
    }
    // The first auxiliary device keeps its own connection; its settings are not reachable from
    // here when it has none.
    (void)index;
    (void)value;
}

// The four arguments are speed, stop bits, parity and data bits. An unknown speed cancels the
// whole command for the auxiliary port, without an acknowledgement; for the host port only the
// speed is left as it was.
void port_settings(bool aux) {
    const int speed = aux ? aux_speed(arg(0)) : host_speed(arg(0));
    if (aux && speed == 0)
        return;
    if (speed)
        set_port_param(aux, param_speed, speed);
    if (arg(1) == '0' || arg(1) == '1')
        set_port_param(aux, param_stop_bits, arg(1) - '0');
    // Parity and data bits make up one setting: the base is 5 or 0 and the table adds the parity.
    // Data bits '0' with parity '1' give 5 + 2 = 7. With an unknown data-bits byte this setting is
    // not touched.
    int base = -1;
    if (arg(3) == '0')
        base = 5;
    else if (arg(3) == '1')
        base = 0;
    static const int parity[] = {0, 2, 4, 1, 3};
    if (base >= 0 && arg(2) >= '0' && arg(2) <= '4')
        set_port_param(aux, param_parity_bits, base + parity[arg(2) - '0']);
    acknowledge();
}

// A set byte that is not listed designates ASCII. A G byte outside 0 to 3 drops the command, and
// no acknowledgement goes out.
void designate_from(int g_byte, int set_byte) {
    if (g_byte < '0' || g_byte > '3')
        return;
    Charset_Code set = CS_ASCII;
    switch (set_byte) {
        case 'A': set = static_cast<Charset_Code>(33); break;
        case 'C': set = static_cast<Charset_Code>(8); break;
        case 'i': set = static_cast<Charset_Code>(39); break;
        case 'j': set = static_cast<Charset_Code>(22); break;
        default: break;
    }
    designate_charset(g_byte - '0', set);
    acknowledge();
}

// Accepts both '0'..'3' and '@'..'C' for G0 to G3; -1 makes the caller leave the invocation alone.
int g_index(int byte) {
    if (byte >= '0' && byte <= '3')
        return byte - '0';
    if (byte >= '@' && byte <= 'C')
        return byte - '@';
    return -1;
}

// Runs the byte after ESC c. Commands with arguments only start a collection here and act in
// collection_done. Those ending in n_ignore still collect, so that their arguments are not taken
// for commands.
void setup_command(int x) {
    switch (x) {
        case '0': collect_count(4, n_host_port); break;
        case '1': collect_count(4, n_aux_port); break;
        case '2': collect_count(1, n_port_param_host); break;
        case '5': collect_count(1, n_port_param_aux); break;
        case '7':
        case '?': collect_count(1, n_ignore); break;
        case ';': collect_text(EM, 20, n_answerback); break;
        case '<': answerback(); break;
        case '=': set_term_mode(mode_97); break;
        case '@': collect_count(2, n_designate); break;
        case 'A': collect_text(EM, 64, n_ignore); break;
        case 'B': collect_count(1, n_invoke_gl); break;
        case 'C': collect_count(1, n_invoke_gr); break;
        case 'D': reset_term_mode(TM_NRC_TABLES); break;
        case 'E': set_term_mode(TM_NRC_TABLES); break;
        case 'F':
        case 'H': collect_count(3, n_box_fill); break;
        case 'G': collect_count(2, n_box); break;
        case 'I': collect_count(1, n_fill_column); break;
        case 'K':
            // Clears the cursor's column over the full height of the page.
            erase_rect_kind5_repaint(1, get_cursor_col(), get_screen_rows(), 1);
            break;
        case 'L': erase_to_line_end(37); break;
        case 'O': erase_to_line_end(5); break;
        case 'R':
        case 'S': erase_to_line_end(6); break;
        case 'N': collect_count(2, n_box_relative); break;
        case 'P': erase_to_page_end(on(mode_protect) ? 5 : 3); break;
        case 'Q': erase_to_page_end(on(mode_protect) ? 37 : 35); break;
        // Makes all keys unprogrammed again, so they send their defaults. The old bytes stay in
        // the slots, but the length alone decides.
        case 'U': std::fill(std::begin(st.key_lengths), std::end(st.key_lengths), -1); break;
        default: break;
    }
}

// ---- Terminal modes (ESC e)

void set_screen_rows_to(int rows) {
    // A page taller than the buffer is refused before anything is cleared.
    if (rows > get_buffer_lines())
        return;
    // The old page goes to the history and is erased while the old size still holds; only then do
    // the page, the view and the scroll region all take the new number of rows.
    cursor_home();
    history_takes_screen();
    erase_to_page_end(3);
    set_screen_rows(rows);
    set_view_rows(rows);
    set_scroll_region(1, rows);
    hook::refresh_screen();
}

// Runs the byte after ESC e. The TVI models do not come here: run_state keeps them out, and their
// ESC e sets the fill character.
void terminal_mode(int x) {
    switch (x) {
        case ' ': reset_term_mode(mode_answerback_on); break;
        case '!': set_term_mode(mode_answerback_on); break;
        case '$': reset_term_mode(49); break;
        case '%': set_term_mode(49); break;
        case '&': set_term_mode(TM_CAPS_LOCK); break;
        case '\'': reset_term_mode(TM_CAPS_LOCK); break;
        case '(': set_screen_rows_to(24); break;
        case ')': set_screen_rows_to(25); break;
        case '*': set_screen_rows_to(42); break;
        case '+': set_screen_rows_to(43); break;
        case ',':
        // The user's lock on auto repeat wins over the host; with it on, both bytes are read and
        // ignored.
        case '-':
            if (!on(TM_LOCK_AUTO_REPEAT))
                change_term_mode(45, x == '-');
            break;
        case '0':
        case '1': change_term_mode(126, x == '1'); break;
        // Modes 127 and 128 exclude each other, so each choice also turns the other off.
        case '2':
            set_term_mode(127);
            reset_term_mode(128);
            break;
        case '3':
            set_term_mode(128);
            reset_term_mode(127);
            break;
        // Silences acknowledge() and, with it, the whole answerback.
        case '6': st.acknowledge = false; break;
        case '7': st.acknowledge = true; break;
        case '@':
        case 'A': change_term_mode(TM_NUM_LOCK, x == 'A'); break;
        case 'B':
        case 'C': change_term_mode(TM_SCROLL_LOCK, x == 'C'); break;
        case 'F': set_term_mode(10); break;
        case 'G': reset_term_mode(10); break;
        case 'L':
        case 'M': change_term_mode(mode_margin_bell, x == 'M'); break;
        case 'P':
        case 'Q': change_term_mode(129, x == 'Q'); break;
        case 'T': set_term_mode_value(158, 1); break;
        case 'U': set_term_mode_value(158, 0); break;
        case 'V': set_term_mode_value(158, 2); break;
        case 'x': reset_term_mode(mode_page_select); break;
        case 'y': set_term_mode(mode_page_select); break;
        default: break;
    }
}

// ---- Screen modes (ESC `)

void cursor_shape(bool underline, bool blink) {
    // Choosing a shape also shows the cursor, so a host that hid it gets it back with this call.
    change_term_mode(TM_CURSOR_UNDERLINE, underline);
    change_term_mode(mode_cursor_blink, blink);
    set_term_mode(TM_CURSOR_VISIBLE);
}

// Nothing happens when the width is already set, when the user has locked it, or when a row of the
// planes is too short for it.
void set_columns(int cols) {
    if (cols == get_screen_cols() || on(TM_LOCK_COLUMNS) || cols > get_line_stride())
        return;
    store_term_mode_flag(TM_COLUMNS_132, cols == 132);
    set_screen_cols(cols);
    apply_column_count();
}

// The WYSE-60 type adds the bits to those chosen before; the other types replace the attribute.
void write_attribute(int value) {
    if (type() == type_wyse60)
        st.write_attr |= value;
    else
        st.write_attr = value;
}

void screen_mode(int x) {
    switch (x) {
        case '0': reset_term_mode(TM_CURSOR_VISIBLE); break;
        case '1': set_term_mode(TM_CURSOR_VISIBLE); break;
        case '2': cursor_shape(false, false); break;
        case '3': cursor_shape(true, true); break;
        case '4': cursor_shape(true, false); break;
        case '5': cursor_shape(false, true); break;
        // These two store their value outright for every type, without the adding that
        // write_attribute does for the WYSE-60.
        case '6': st.write_attr = 0x22; break;
        case '7': st.write_attr = 0x28; break;
        case '8': set_term_mode(TM_SCREEN_REFRESH); break;
        case '9': reset_term_mode(TM_SCREEN_REFRESH); break;
        case ':': set_columns(80); break;
        case ';': set_columns(132); break;
        case '<':
        case '=':
        case '>':
        case '?': set_term_mode(TM_SMOOTH_SCROLL); break;
        case '@': reset_term_mode(TM_SMOOTH_SCROLL); break;
        case 'A': write_attribute(0x20); break;
        case 'B': write_attribute(0x21); break;
        case 'C': write_attribute(0x30); break;
        case 'E': write_attribute(0x24); break;
        case 'F': write_attribute(0x22); break;
        case 'G': write_attribute(0x28); break;
        default: break;
    }
}

// ---- The ANSI subset after ESC [

void ansi_subset(const uint8_t* text, int n) {
    // text is the sequence after ESC [ with its final byte last. The parameters are loaded into
    // the list shared with the ANSI parser, because the csi functions read them there.
    if (n < 1)
        return;
    const int final_byte = text[n - 1];
    const std::string params(reinterpret_cast<const char*>(text), static_cast<size_t>(n - 1));
    seq_clear_params();
    seq_parse_params(params.c_str());
    const bool equals = seq_prefix_is_equals();
    begin_screen_update();
    switch (final_byte) {
        case '@': csi_insert_chars(); break;
        case 'A': csi_cursor_up(); break;
        case 'B': csi_cursor_down(); break;
        case 'C': csi_cursor_forward(); break;
        case 'D': csi_cursor_backward(); break;
        case 'H':
        case 'f': csi_cursor_position(); break;
        case 'J': csi_erase_in_display(); break;
        case 'K': csi_erase_in_line(); break;
        case 'L': csi_insert_lines(); break;
        case 'M': csi_delete_lines(); break;
        case 'P': csi_delete_chars(); break;
        case 'i': csi_media_copy(); break;
        case 'n': csi_device_status_report(); break;
        case 'r': csi_set_scroll_region(); break;
        // Goes the long way as text, final byte included, instead of using the parsed parameters.
        case 'm': csi_execute_text(reinterpret_cast<const char*>(text), n); break;
        case 'v':
            // Takes back a box with a title: the margins and the scroll region are released, and
            // the page that ansi_box saved to the next one returns.
            if (equals && seq_param_count() == 0) {
                reset_side_margins();
                reset_scroll_region();
                copy_page(get_active_page() + 1, get_active_page());
                hook::refresh_screen();
            }
            break;
        case 'p':
        case 'q':
            if (equals && seq_param_count() == 0) {
                // p saves the active page to the next one and q brings it back.
                if (final_byte == 'p')
                    copy_page(get_active_page(), get_active_page() + 1);
                else
                    copy_page(get_active_page() + 1, get_active_page());
                hook::refresh_screen();
            }
            break;
        case 'h':
        case 'l':
            // Only sequences with the = prefix and exactly one parameter switch modes here; the
            // plain forms do nothing.
            if (equals && seq_param_count() == 1) {
                const bool set = final_byte == 'h';
                switch (seq_param_at(1)) {
                    case 0: hook::set_session_param(param_4, set ? 1 : 0); break;
                    case 1: change_term_mode(TM_EIGHT_BIT_DATA, set); break;
                    case 3: change_term_mode(TM_COLUMNS_132, set); break;
                    case 4: change_term_mode(mode_margin_bell, set); break;
                    case 7: change_term_mode(mode_autowrap, set); break;
                    case 8:
                        if (!on(TM_LOCK_AUTO_REPEAT))
                            change_term_mode(45, set);
                        break;
                    default: break;
                }
            }
            break;
        case 'x':
        case 'u':
        case 'z':
            if (equals)
                ansi_box(final_byte);
            break;
        default: break;
    }
    end_screen_update();
    // The shared list is left empty, so the next sequence does not see these parameters.
    seq_clear_params();
}

// ---- Key programming

struct KeyId {
    // Ties the byte a host uses for a key to that key, with its Shift modifier where the byte
    // means the shifted one.
    char id;
    int key;
};

// The place in this table is also the slot in st.keys, so entries must not be reordered or
// inserted in the middle without care. The first 32, F1 to F16 plain and shifted, must stay in
// front: ESC z searches only those.
const KeyId key_ids[80] = {
    {'@', TK_F1},      {'A', TK_F1 + 1},  {'B', TK_F1 + 2},  {'C', TK_F1 + 3},
    {'D', TK_F1 + 4},  {'E', TK_F1 + 5},  {'F', TK_F1 + 6},  {'G', TK_F1 + 7},
    {'H', TK_F1 + 8},  {'I', TK_F1 + 9},  {'J', TK_F1 + 10}, {'K', TK_F1 + 11},
    {'L', TK_F1 + 12}, {'M', TK_F1 + 13}, {'N', TK_F1 + 14}, {'O', TK_F1 + 15},
    {'`', TK_MOD_SHIFT | TK_F1},        {'a', TK_MOD_SHIFT | (TK_F1 + 1)},
    {'b', TK_MOD_SHIFT | (TK_F1 + 2)},  {'c', TK_MOD_SHIFT | (TK_F1 + 3)},
    {'d', TK_MOD_SHIFT | (TK_F1 + 4)},  {'e', TK_MOD_SHIFT | (TK_F1 + 5)},
    {'f', TK_MOD_SHIFT | (TK_F1 + 6)},  {'g', TK_MOD_SHIFT | (TK_F1 + 7)},
    {'h', TK_MOD_SHIFT | (TK_F1 + 8)},  {'i', TK_MOD_SHIFT | (TK_F1 + 9)},
    {'j', TK_MOD_SHIFT | (TK_F1 + 10)}, {'k', TK_MOD_SHIFT | (TK_F1 + 11)},
    {'l', TK_MOD_SHIFT | (TK_F1 + 12)}, {'m', TK_MOD_SHIFT | (TK_F1 + 13)},
    {'n', TK_MOD_SHIFT | (TK_F1 + 14)}, {'o', TK_MOD_SHIFT | (TK_F1 + 15)},
    {' ', TK_ESC},     {'%', TK_MOD_SHIFT | TK_ESC},
    {'!', TK_TAB},     {'&', TK_MOD_SHIFT | TK_TAB},
    {'"', TK_BACKSPACE}, {'\'', TK_MOD_SHIFT | TK_BACKSPACE},
    {'#', TK_DEL},     {'(', TK_MOD_SHIFT | TK_DEL},
    {'$', TK_CR},      {')', TK_MOD_SHIFT | TK_CR},
    {'*', TK_HOME},    {'/', TK_MOD_SHIFT | TK_HOME},
    {'+', TK_UP},      {'0', TK_MOD_SHIFT | TK_UP},
    {',', TK_DOWN},    {'1', TK_MOD_SHIFT | TK_DOWN},
    {'-', TK_LEFT},    {'2', TK_MOD_SHIFT | TK_LEFT},
    {'.', TK_RIGHT},   {'3', TK_MOD_SHIFT | TK_RIGHT},
    {'s', TK_ENTER},   {'4', TK_MOD_SHIFT | TK_ENTER},
    {'q', TK_INSERT_CHAR}, {'p', TK_INSERT_LINE}, {'r', TK_PGDN}, {'w', TK_PGUP},
    {'u', 348},        {'t', TK_PRINT},
    {'}', 349},        {'z', TK_CLEAR_SCREEN}, {'5', TK_DELETE_CHAR}, {'6', TK_DELETE_LINE},
    {'7', 347},        {'8', TK_INSERT},
    {'Q', TK_F1 + 16}, {'W', TK_MOD_SHIFT | (TK_F1 + 16)},
    {'R', TK_FIND},    {'X', TK_MOD_SHIFT | TK_FIND},
    {'S', TK_F1 + 17}, {'Y', TK_MOD_SHIFT | (TK_F1 + 17)},
    {'T', TK_F1 + 18}, {'Z', TK_MOD_SHIFT | (TK_F1 + 18)},
    {'P', TK_F20},     {'V', TK_MOD_SHIFT | TK_F20},
    {'\\', TK_END},    {']', TK_MOD_SHIFT | TK_END},
    {':', TK_NONE},    {';', TK_MOD_SHIFT | TK_NONE},
};

// limit narrows the search to the front of the table: 32 for ESC z, 80 for ESC Z.
int key_id_index(int id, int limit) {
    for (int i = 0; i < limit; ++i)
        if (key_ids[i].id == id)
            return i;
    return -1;
}

// Compares the whole key, modifier included, so a key and its shifted form have separate strings.
int key_index_of(int key) {
    for (int i = 0; i < 80; ++i)
        if (key_ids[i].key == key)
            return i;
    return -1;
}

// An empty text takes the programming off. A zero byte ends the string, so a text that starts with
// one is stored with length 0, which is a key programmed to send nothing.
void store_key_string(int index, const uint8_t* text, int n) {
    if (index < 0 || index >= key_slots)
        return;
    if (n <= 0) {
        st.key_lengths[index] = -1;
        return;
    }
    // A string longer than the slot is cut to 64 bytes; the length is kept beside it and no zero
    // is added.
    n = std::min(n, key_string_size);
    const void* nul = std::memchr(text, 0, static_cast<size_t>(n));
    if (nul)
        n = static_cast<int>(static_cast<const uint8_t*>(nul) - text);
    std::memcpy(st.keys[index], text, static_cast<size_t>(n));
    st.key_lengths[index] = n;
}

// ---- Personality

void personality(int x) {
    // -1 is never stored: the cases that only switch a mode return before the two values are set
    // below.
    int new_class = -1;
    int new_type = -1;
    switch (x) {
        case '$': new_class = class_tvi; new_type = type_tvi925; break;
        case '%': new_class = class_adds; new_type = type_adds; break;
        case '&': new_class = class_adds; new_type = type_hz1500; break;
        case '(': new_class = class_tvi; new_type = type_tvi950; break;
        case ')': new_class = class_dg; new_type = 10; break;
        case '4': new_class = class_wyse; new_type = type_wyse60; break;
        case '6': new_class = class_vt52; new_type = 0; break;
        // The VT100 choice alone also turns mode 285 on.
        case ';': new_class = class_vt100; new_type = 1; set_term_mode(mode_285); break;
        case '<': new_class = class_vt220_7bit; new_type = 2; break;
        case '=': new_class = class_vt220_8bit; new_type = 3; break;
        case '@': new_class = class_wyse; new_type = type_wyse50; break;
        case 'B': new_class = class_vt220_7bit; new_type = 4; break;
        case 'C': new_class = class_vt220_8bit; new_type = 5; break;
        case ']': new_class = class_at386; new_type = 12; break;
        case ' ': reset_term_mode(mode_196); return;
        case '!': set_term_mode(mode_196); return;
        case '2': reset_term_mode(mode_application_keypad); return;
        case '3': set_term_mode(mode_application_keypad); return;
        default: return;
    }
    // Type and class are always changed as a pair, since the parser tests the class for the family
    // and the type for the exceptions in it.
    set_term_mode_value(TM_EMULATION_TYPE, new_type);
    set_term_mode_value(TM_EMULATION_CLASS, new_class);
}

// ---- Page commands

void select_page(int page) {
    // Pages count from 1, and the host may change them only with mode 296 on. Callers pass the
    // neighbouring page unchecked; beyond either end nothing happens.
    if (!on(mode_page_select) || page < 1 || page > get_page_count())
        return;
    // Coupling is turned on before the move, so the page the user sees goes along with the one the
    // host writes to.
    set_term_mode(TM_PAGE_COUPLING);
    hook::go_to_page(page);
}

// Digits count from page 1, so '0' is page 1 and '9' page 10. @ collects page, row and column, the
// same three bytes as ESC -.
void page_command(int x) {
    if (x == '\'' || (x >= 'l' && x <= 'o'))
        page_report();
    else if (x >= '0' && x <= '9')
        select_page(x - '0' + 1);
    else if (x == '@')
        collect_count(3, n_address_page);
    else if (x == 'B')
        select_page(get_active_page() - 1);
    else if (x == 'C')
        select_page(get_active_page() + 1);
}

// ---- Graphics characters

void write_one_graphic(int ch) {
    // Draws one character in line graphics and puts the whole charset state back, so the host's
    // own choice of sets survives.
    const charset_state_record saved = charset_state();
    designate_charset(0, line_graphics);
    invoke_charset(0, 0);
    const uint8_t b = static_cast<uint8_t>(ch);
    put_text(&b, 0, 1, false);
    charset_state() = saved;
}

// 2 leaves G0 in line graphics until 3 brings the national set back; 3 does nothing if some other
// set is there. From 16 on a single character is drawn: the low four bits over 0x30, so 'A' draws
// '1'.
void graphics_character(int b) {
    if (b == 2) {
        designate_charset(0, line_graphics);
    } else if (b == 3) {
        if (charset_of_g(0) == line_graphics)
            designate_charset(0, static_cast<Charset_Code>(get_setup_value(setup_national_set)));
    } else if (b >= 16) {
        write_one_graphic((b & 0x0F) | 0x30);
    }
}

// ESC and a control byte: shown as a character.
void escaped_control(int b) {
    // From 16 on the control byte is drawn as the graphic 32 higher: 16 as '0', 26 as ':'. Tab and
    // line feed are written with their own codes, and the rest take up a cell as a space.
    if (b >= 16) {
        write_one_graphic(b + 32);
    } else if (b == 9 || b == 10) {
        const uint8_t c = static_cast<uint8_t>(b);
        put_text(&c, 0, 1, false);
    } else {
        const uint8_t c = ' ';
        put_text(&c, 0, 1, false);
    }
}

// ---- The ground table

void printing(int state) { set_term_mode_value(TM_PRINT_STATE, state); }

// Runs one byte while no sequence is open. The same control code differs between families, so the
// ADDS and Hazeltine meanings are tested first and the last branch serves Wyse and TVI. Bytes
// without a case are dropped here.
void ground(int b) {
    const bool a = is_a();
    const bool h = is_h();
    switch (b) {
        case 1:
            if (a)
                cursor_lower_left();
            break;
        case 2:
            if (a)
                reset_term_mode(TM_KEYBOARD_LOCKED);
            break;
        case 4:
            if (a)
                set_term_mode(TM_KEYBOARD_LOCKED);
            break;
        case 5:
            if (h)
                cursor_report();
            else
                answerback();
            break;
        case 6:
            if (a)
                cursor_right();
            break;
        case 7: ctl_bell(); break;
        case 8: cursor_left(); break;
        case 9:
            ctl_tab();
            break;
        // Unlike a plain line feed, this does not scroll while mode 13 is on.
        case 10: line_feed_protected(); break;
        case 11:
            if (a)
                want(s_adds_row);
            else if (h)
                cursor_up();
            else
                cursor_up();
            break;
        case 12:
            if (a)
                fill_clear();
            else if (h)
                cursor_up();
            else
                cursor_right();
            break;
        case 13: ctl_carriage_return(); break;
        case 14:
            // ADDS turns protection and protected writing on and off together with 14 and 15; on
            // the other families these bytes unlock and lock the keyboard.
            if (a) {
                set_term_mode(mode_protect);
                write_protect(true);
            } else {
                reset_term_mode(TM_KEYBOARD_LOCKED);
            }
            break;
        case 15:
            if (a) {
                reset_term_mode(mode_protect);
                write_protect(false);
            } else {
                set_term_mode(TM_KEYBOARD_LOCKED);
            }
            break;
        case 16:
            if (a)
                want(s_adds_column);
            else if (h)
                cursor_right();
            break;
        case 18:
            if (h)
                cursor_lower_left();
            else
                printing(1);
            break;
        case 20: printing(0); break;
        case 21:
            if (a)
                cursor_left();
            break;
        case 22: cursor_down(); break;
        case 23:
            if (a)
                reset_term_mode(TM_CURSOR_VISIBLE);
            else if (h)
                blank_clear();
            break;
        case 24:
            if (a)
                set_term_mode(TM_CURSOR_VISIBLE);
            else if (h)
                erase_page_nulls();
            else if (type() == type_wyse50 || !on(mode_196))
                printer_controller_on();
            break;
        case 26:
            if (a)
                cursor_up();
            else if (h) {
                // Lines are not inserted while mode 13 is on, because that would push the
                // protected fields out of place; the other line insertions and deletions asked for
                // by the host here hold to the same rule.
                if (!on(mode_protect))
                    insert_lines(1);
            } else {
                fill_clear();
            }
            break;
        case ESC: want(s_escape); break;
        case 28:
            if (h)
                attribute_clear();
            break;
        case 29:
            if (h)
                fill_clear();
            break;
        case 30: cursor_home(); break;
        case 31:
            if (h)
                protect_clear();
            else
                new_line();
            break;
        // The Hazeltine lead-in; for the other families the byte does nothing here.
        case '~':
            if (h)
                want(s_hz_command);
            break;
        default: break;
    }
}

// ---- The escape table

void escape(int x) {
    // Runs the byte after ESC. One letter may mean different things by family or by model, so the
    // model tests stand before the family tests where both apply.
    const bool w = is_w();
    const bool t = is_t();
    const bool a = is_a();
    const bool h = is_h();
    const int ty = type();
    // Control bytes are shown, not obeyed. An ESC does not get here from a host byte, as
    // wyse_host_char turns it into a new sequence first.
    if (x < 32) {
        escaped_control(x);
        return;
    }
    switch (x) {
        case ' ':
            // Names the terminal for the host. Every type but the two WYSE-50 ones answers 60.
            term_send_string(ty == type_wyse50 ? "50\r" : ty == type_wyse50_plus ? "50+\r" : "60\r",
                             false);
            break;
        case '!': collect_count(1, n_ignore); break;
        case '"': reset_term_mode(TM_KEYBOARD_LOCKED); break;
        case '#': set_term_mode(TM_KEYBOARD_LOCKED); break;
        case '$':
            designate_charset(0, CS_WYSE_GRAPHICS_MODE);
            invoke_charset(0, 0);
            break;
        case '%':
            designate_charset(0, static_cast<Charset_Code>(get_setup_value(setup_national_set)));
            invoke_charset(0, 0);
            break;
        case '&':
            // Protection and page mode go on together, and ESC ' turns both off.
            set_term_mode(mode_protect);
            set_term_mode(TM_PAGE_MODE);
            break;
        case '\'':
            reset_term_mode(mode_protect);
            reset_term_mode(TM_PAGE_MODE);
            break;
        case '(': write_protect(false); break;
        case ')': write_protect(true); break;
        case '*': page_clear_nulls(); break;
        case '+':
            if (ty == type_tvi910)
                fill_clear();
            else
                attribute_clear();
            break;
        case ',': blank_clear(); break;
        case '-': collect_count(3, n_address_page); break;
        case '.':
            // Three commands share this byte: the TVI 910 toggles the cursor, other TVI models
            // read a cursor style, and the remaining families fill the page with the next byte.
            if (ty == type_tvi910)
                toggle_term_mode(TM_CURSOR_VISIBLE);
            else if (t)
                want(s_cursor_style);
            else
                want(s_fill);
            break;
        case '/': page_report(); break;
        case '0':
            if (a)
                want(s_adds_attribute);
            else
                clear_all_tabs();
            break;
        case '1':
            if (a) {
                if (!on(mode_protect))
                    delete_lines(1);
            } else {
                ctl_set_tab();
            }
            break;
        case '2': ctl_clear_tab(); break;
        case '3':
            if (a)
                printer_controller_on();
            else
                clear_all_tabs();
            break;
        case '4':
            if (a)
                printing(0);
            else
                send_line();
            break;
        case '5':
            // On ADDS with protection off the keyboard is locked before the page is sent; ESC 6
            // unlocks it.
            if (a && !on(mode_protect))
                set_term_mode(TM_KEYBOARD_LOCKED);
            send_page();
            break;
        case '6':
            if (a)
                reset_term_mode(TM_KEYBOARD_LOCKED);
            else
                send_line();
            break;
        case '7': send_page(); break;
        case ':': protect_clear(); break;
        case ';': fill_clear(); break;
        case '<': reset_term_mode(49); break;
        case '>': set_term_mode(49); break;
        case '=': collect_count(2, n_address); break;
        case '?': cursor_report(); break;
        case '@':
            if (t)
                printing(1);
            else
                print_screen_and_acknowledge();
            break;
        case 'A':
            if (t)
                printing(0);
            else
                collect_count(2, n_status_attribute);
            break;
        case 'D':
            if (t)
                collect_count(1, n_ignore);
            break;
        case 'E':
            if (!on(mode_protect))
                insert_lines(1);
            break;
        case 'F':
            if (t)
                want(s_tvi_attribute_cells);
            else
                collect_text(CR, std::max(get_screen_cols() - 34, 0), n_host_message);
            break;
        case 'G': want(s_attribute); break;
        case 'H':
            // The TVI 910 takes no argument here, the 955 reads two bytes for a box, and the
            // others read one graphics byte.
            if (ty == type_tvi910)
                break;
            if (ty == type_tvi955)
                collect_count(2, n_tvi955_box);
            else
                want(s_graphics);
            break;
        case 'I': ctl_back_tab(); break;
        case 'J': select_page(get_active_page() - 1); break;
        case 'K':
            if (a)
                erase_line();
            else
                select_page(get_active_page() - 1);
            break;
        case 'L':
        case 'P':
        case 'p': print_screen_and_acknowledge(); break;
        case 'M':
            // ADDS hosts insert a line with ESC M (what its insert-line key sends).
            if (a) {
                if (!on(mode_protect))
                    insert_lines(1);
            } else {
                send_character();
            }
            break;
        case 'N': set_term_mode(TM_PAGE_MODE); break;
        case 'O': reset_term_mode(TM_PAGE_MODE); break;
        case 'Q': insert_chars(1); break;
        case 'W': delete_chars(1); break;
        case 'R':
            if (!on(mode_protect))
                delete_lines(1);
            break;
        case 'T': erase_line(); break;
        case 't': erase_line_nulls(); break;
        case 'U': set_term_mode(mode_119); break;
        case 'X':
        case 'u': reset_term_mode(mode_119); break;
        case 'V': protect_cursor_column(); break;
        case 'Y':
            if (a)
                collect_count(2, n_address);
            else
                erase_page_nulls();
            break;
        case 'Z':
            if (h)
                set_term_mode(TM_INSERT);
            else if (t)
                collect_count(1, n_ignore);
            else
                want(s_program_z);
            break;
        case '[':
            // The 910 uses ESC [ with one row byte. The others collect an ANSI sequence; its
            // terminator of 0 is not used, since collect_text_byte looks for the final character
            // instead.
            if (ty == type_tvi910)
                want(s_tvi_row);
            else
                collect_text(0, arg_capacity, n_ansi_subset);
            break;
        case '\\':
            if (t)
                want(s_tvi_rows);
            break;
        case ']':
            if (ty == type_tvi910)
                want(s_column);
            else if (ty == type_wyse60)
                want(s_title);
            break;
        case '^':
            // The 920 carries its attributes in single letters, so the model is tested ahead of
            // the meaning the letter has elsewhere.
            if (ty == type_tvi920)
                tvi920_attribute(attr_invisible, attr_blink);
            else if (ty == type_tvi955)
                collect_text(EM, 20, n_answerback);
            else
                want(s_reverse_screen);
            break;
        case '_':
            if (ty == type_tvi920)
                tvi920_attribute(0, attr_invisible);
            else
                want(s_column);
            break;
        case '`':
            if (t)
                printer_controller_on();
            else
                want(s_screen_modes);
            break;
        case 'a':
            if (t)
                printing(0);
            else
                collect_number(n_text_row);
            break;
        case 'b':
            // Every TVI model pairs ESC b with ESC d (reverse screen on and off, the visual
            // bell); a position report here would reach the host as typed text.
            if (t)
                set_term_mode(TM_REVERSE_SCREEN);
            else
                text_position_report();
            break;
        case 'c':
            if (t)
                reset_term_mode(TM_TERMINAL_ONLINE);
            else
                want(s_setup);
            break;
        case 'd':
            if (t)
                reset_term_mode(TM_REVERSE_SCREEN);
            else
                want(s_print_mode);
            break;
        case 'e':
            if (t)
                want(s_fill_char);
            else
                want(s_terminal_modes);
            break;
        case 'f': collect_text(CR, 132, n_label_line_unshifted); break;
        case 'g':
            if (t) {
                set_term_mode_value(TM_STATUS_LINE_TYPE, 2);
                hook::refresh_screen();
            }
            break;
        case 'h':
            if (t) {
                set_term_mode_value(TM_STATUS_LINE_TYPE, 1);
                hook::refresh_screen();
            } else {
                want(s_page_digit);
            }
            break;
        case 'i': ctl_tab(); break;
        case 'j':
            if (ty == type_tvi920)
                tvi920_attribute(attr_invisible | attr_blink | attr_underline, attr_reverse);
            else
                ctl_reverse_index();
            break;
        case 'k':
            if (ty == type_tvi920)
                tvi920_attribute(attr_invisible | attr_blink | attr_underline | attr_reverse, 0);
            else if (a)
                erase_page_nulls();
            else
                set_term_mode(mode_edit_17);
            break;
        case 'l':
            if (ty == type_tvi920)
                tvi920_attribute(attr_invisible | attr_blink, attr_underline);
            else if (a) {
                if (!on(mode_protect))
                    delete_lines(1);
            } else {
                reset_term_mode(mode_edit_17);
            }
            break;
        case 'm':
            if (ty == type_tvi920)
                tvi920_attribute(attr_invisible | attr_blink | attr_underline, 0);
            break;
        case 'n': reset_term_mode(TM_SCREEN_REFRESH); break;
        case 'o': set_term_mode(TM_SCREEN_REFRESH); break;
        case 'q':
            if (ty == type_tvi920)
                tvi920_attribute(attr_invisible | attr_blink, 0);
            else
                set_term_mode(TM_INSERT);
            break;
        case 'r': reset_term_mode(TM_INSERT); break;
        case 'v': set_term_mode(TM_PAGE_COUPLING); break;
        case 'w': want(s_page_command); break;
        // The argument bytes are counted and dropped, three for a TVI and one otherwise, so that
        // they are not read as data.
        case 'x': collect_count(t ? 3 : 1, n_ignore); break;
        case 'y': erase_page(); break;
        case 'z': want(s_labels); break;
        case '{':
            if (t)
                collect_count(4, n_ignore);
            else
                cursor_home();
            break;
        case '}':
            if (t)
                collect_count(4, n_ignore);
            break;
        case '~': want(s_personality); break;
        default: break;
    }
    (void)w;
}

// ---- Collections end

void collection_done() {
    // Runs the action noted when the collection began, with st.args and st.count as its input. The
    // note is cleared first, so it cannot be run a second time.
    const int next = st.next;
    st.next = n_none;
    const uint8_t* text = st.args;
    const int n = st.count;
    switch (next) {
        case n_address: cursor_address(arg(0), arg(1)); break;
        case n_address_page: {
            // '0' is page 1. If the page does not exist or mode 296 is off, the address still
            // applies, on the page that is active.
            const int page = (arg(0) & 0x7F) - '0' + 1;
            if (page >= 1 && page <= get_page_count() && on(mode_page_select))
                select_page(page);
            cursor_address(arg(1), arg(2));
            break;
        }
        case n_status_attribute: status_line_attribute(arg(0), arg(1)); break;
        case n_host_message: host_message(text, n); break;
        case n_label_line_unshifted: label_line_text(0, text, n); break;
        case n_label_line_shifted: label_line_text(1, text, n); break;
        // The first byte collected names the key and the label text starts behind it.
        case n_key_label: key_label(arg(0), text + 1, n - 1); break;
        case n_program_string: store_key_string(st.key_index, text, n); break;
        case n_script_file:
            // Host data runs local scripts only when the user allowed it; otherwise the text is
            // dropped.
            if (host_scripts_allowed())
                host_run_script_file(reinterpret_cast<const char*>(text));
            break;
        case n_script_command:
            if (host_scripts_allowed())
                host_run_script_command(reinterpret_cast<const char*>(text));
            break;
        case n_answerback:
            set_session_answerback(std::string(reinterpret_cast<const char*>(text),
                                               static_cast<size_t>(n)));
            break;
        case n_host_port: port_settings(false); break;
        case n_aux_port: port_settings(true); break;
        case n_port_param_host:
        case n_port_param_aux:
            if (arg(0) >= '0' && arg(0) <= '2') {
                if (next == n_port_param_host)
                    hook::set_session_param(param_4, arg(0) - '0');
                acknowledge();
            }
            break;
        case n_designate: designate_from(arg(0), arg(1)); break;
        case n_invoke_gl:
            // A byte that names no set leaves the invocation as it was.
            if (g_index(arg(0)) >= 0)
                invoke_charset(0, g_index(arg(0)));
            break;
        case n_invoke_gr:
            if (g_index(arg(0)) >= 0)
                invoke_charset(1, g_index(arg(0)));
            break;
        case n_box: setup_box(arg(0), arg(1), -1); break;
        case n_box_fill: setup_box(arg(0), arg(1), arg(2)); break;
        case n_tvi955_box: setup_box(arg(0), arg(1), -1); break;
        case n_box_relative: relative_box(arg(0), arg(1)); break;
        case n_fill_column:
            erase_rect_kind7(1, get_cursor_col(), get_screen_rows(), 1, arg(0));
            break;
        case n_text_row: break;
        case n_ansi_subset: ansi_subset(text, n); break;
        case n_title: box_title(text, n); break;
        default: break;
    }
}

void collect_text_byte(int b) {
    // For the ANSI subset the terminator is left out, because it is 0 there; the sequence ends at
    // its final character or when the buffer is full.
    const bool done_by_terminator = b == st.terminator && st.next != n_ansi_subset;
    if (!done_by_terminator) {
        // The terminator itself is not stored. The zero kept behind the text is needed by the
        // script actions, which take it as a C string.
        if (st.count < st.capacity)
            st.args[st.count++] = static_cast<uint8_t>(b);
        st.args[st.count] = 0;
    }
    bool done = done_by_terminator || st.count >= st.capacity;
    if (st.next == n_ansi_subset && is_final_char(b, 7))
        done = true;
    if (!done) {
        // The state was dropped before this byte ran, so it has to be asked for again while the
        // text goes on.
        want(s_collect_text);
        return;
    }
    collection_done();
}

// The number collector of ESC a: digits, then the letter that ends the number.
void collect_number_byte(int b) {
    if (b >= '0' && b <= '9') {
        // Digits are added only below 1000, so the number stops growing at 9999 at most and cannot
        // overflow; the digits beyond are still consumed.
        if (st.number < 1000)
            st.number = st.number * 10 + (b - '0');
        st.number_started = true;
        want(s_collect_number);
        return;
    }
    if (b == ' ' && !st.number_started) {
        want(s_collect_number);
        return;
    }
    // In 12R40C the R stores row 12 and starts a new number for the column; the C then moves the
    // cursor to row 12, column 40.
    if (b == 'R' && st.next == n_text_row) {
        // A row off the page still takes its column; the cursor then stays.
        st.saved_row = st.number >= 1 && st.number <= get_screen_rows() ? st.number : 0;
        collect_number(n_text_column);
        return;
    }
    // The cursor moves only when both numbers lie on the page. Any other ending byte drops the
    // address, since no state is asked for.
    if (b == 'C' && st.next == n_text_column && st.number >= 1 &&
        st.number <= get_screen_cols() && st.saved_row >= 1)
        move_cursor(std::min(st.saved_row, get_screen_rows()), st.number);
}

// ---- Hazeltine

int hz_address_byte(int b) {
    // 96 to 127 stand for 0 to 31, which lets a host send small addresses as printable bytes; the
    // values below 96 are taken as they are.
    b &= 0x7F;
    return b >= 96 ? b - 96 : b;
}

// Runs the byte after the Hazeltine lead-in. Only 17, the cursor address, may go on with a row
// left waiting by hz_row, so any other command gives that row up.
void hz_command(int b) {
    if (b != 17)
        st.hz_row_pending = false;
    switch (b) {
        case 5: cursor_report(); break;
        case 7: set_term_mode(mode_edit_17); break;
        case 8: cursor_left(); break;
        case 9: ctl_tab(); break;
        case 10: ctl_linefeed(); break;
        // Cursor down and delete line, as the terminal's own keys send them.
        case 11: cursor_down(); break;
        case 19:
            if (!on(mode_protect))
                delete_lines(1);
            break;
        case 13: ctl_carriage_return(); break;
        case 12: cursor_up(); break;
        case 15: erase_line(); break;
        // Shared by both uses of the address command: hz_column sees from hz_row_pending whether
        // the next byte is a column or the row still owed.
        case 17: want(s_hz_column); break;
        // The terminal homes the cursor on "~" DC2; every hz1500 terminfo entry sends it as home.
        case 18: cursor_home(); break;
        case 22: cursor_down(); break;
        case 23: blank_clear(); break;
        case 24: erase_page_nulls(); break;
        // Standout is "~" US and its end "~" EM.
        case 25: cur_attr(get_cur_attr() & ~attr_reverse); break;
        case 26:
            if (!on(mode_protect))
                insert_lines(1);
            break;
        case 28: attribute_clear(); break;
        case 29: fill_clear(); break;
        case 31: cur_attr(get_cur_attr() | attr_reverse); break;
        default: break;
    }
}

// Reads the row that follows a column. For the bytes 79 and 96 the column is 80 and the row 1, as
// both count from 0.
void hz_row(int raw) {
    // A lead-in in place of the row: the value already read is used as a row, in column 1. If
    // another ~ and 17 follow, the byte after them comes back here as the row, and the saved value
    // is the column again.
    if (raw == '~') {
        move_cursor(std::min(st.hz_saved_col + 1, get_screen_rows()), 1);
        st.hz_row_pending = true;
        want(s_hz_command);
        return;
    }
    const int b = hz_address_byte(raw);
    if (b < 0x20) {
        move_cursor(std::min(b + 1, get_screen_rows()), std::min(st.hz_saved_col + 1, get_screen_cols()));
        return;
    }
    // 32 to 95 is no row, so the byte is shown as text, at the place hz_column moved the cursor
    // to, and with its top bit as received.
    const uint8_t c = static_cast<uint8_t>(raw);
    put_text(&c, 0, 1, false);
}

// The column byte: a "~" here is column 31 in the offset form (30 + 96), not a new lead-in.
void hz_column(int raw) {
    if (st.hz_row_pending) {
        st.hz_row_pending = false;
        hz_row(raw);
        return;
    }
    // Byte 128 is tested before the masking: it homes the cursor and saves column 0. A row byte is
    // still read after it.
    if ((raw & 0xFF) == 128) {
        st.hz_saved_col = 0;
        move_cursor(1, 1);
    } else {
        const int b = hz_address_byte(raw);
        st.hz_saved_col = b;
        // The cursor goes to the top row at once and reaches its final row only when the row byte
        // comes.
        move_cursor(1, std::min(b + 1, get_screen_cols()));
    }
    want(s_hz_row);
}

// ---- ADDS

int adds_column(int b) {
    // The column is in packed decimal, counted from 0: 0x79 is 79 and gives column 80. A low digit
    // above 9 or a high one above 7 is refused with 0, which the caller ignores.
    const int tens = b >> 4;
    const int units = b & 0x0F;
    if (units > 9 || tens > 7)
        return 0;
    return tens * 10 + units + 1;
}

// The two letter strings run side by side: '@' and 'H' both give 0, 'B' and 'J' both 1. The answer
// -1 keeps the old attribute.
int adds_attribute_value(int x) {
    static const char first[] = "@ABCDPQRS`abcpqrs";
    static const char second[] = "HIJKLXYZ[hijkxyz{";
    static const int values[] = {0, 8, 1, 9, 16, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15};
    // "T" and "\" (18) sit outside the paired runs.
    if (x == 'T' || x == '\\')
        return 18;
    for (int i = 0; first[i]; ++i)
        if (first[i] == x || second[i] == x)
            return values[i];
    return -1;
}

// ---- One state

void run_state(int state, int b) {
    // The state has already been dropped when this runs, so a branch that neither calls want() nor
    // starts a collection ends the sequence with this byte.
    switch (state) {
        case s_escape: escape(b); break;
        case s_fill: fill_to_page_end(b); break;
        case s_setup: setup_command(b); break;
        case s_print_mode: wyse_print_mode_command(b); break;
        case s_terminal_modes:
            if (!is_t())
                terminal_mode(b);
            break;
        case s_page_digit:
            if (b >= '0' && b <= '9')
                select_page(b - '0' + 1);
            break;
        case s_page_command: page_command(b); break;
        case s_labels:
            // Key ids and label bytes do not overlap: '@'..'O' and '`'..'o' program a key, while
            // '0'..'?' and 'P'..'_' name a label.
            if (b == '(')
                collect_text(CR, 132, n_label_line_unshifted);
            else if (b == ')')
                collect_text(CR, 132, n_label_line_shifted);
            else if (key_id_index(b, 32) >= 0) {
                st.key_index = key_id_index(b, 32);
                collect_text(DEL, key_string_size, n_program_string);
            } else {
                // A key label: the key byte leads the text.
                st.args[0] = static_cast<uint8_t>(b);
                // Sets the collection up by hand, because collect_text would start from an empty
                // buffer and lose the key byte.
                st.count = 1;
                st.terminator = CR;
                st.capacity = 1 + label_slot_width();
                st.next = n_key_label;
                want(s_collect_text);
            }
            break;
        case s_program_z:
            switch (b) {
                // The digit is not kept; all three go on to the same key byte.
                case '0':
                case '1':
                case '2': want(s_program_key); break;
                case 'd': collect_text(CR, arg_capacity, n_ignore); break;
                case 's': collect_text(CR, arg_capacity, n_script_file); break;
                case 't': collect_text(CR, arg_capacity, n_script_command); break;
                case '~': collect_count(1, n_ignore); break;
                default: break;
            }
            break;
        case s_program_key: {
            const int index = key_id_index(b, 80);
            if (index >= 0) {
                st.key_index = index;
                collect_text(DEL, key_string_size, n_program_string);
            }
            break;
        }
        case s_personality: personality(b); break;
        case s_reverse_screen:
            if (b == '0')
                reset_term_mode(TM_REVERSE_SCREEN);
            else if (b == '1')
                set_term_mode(TM_REVERSE_SCREEN);
            break;
        case s_screen_modes: screen_mode(b); break;
        case s_attribute:
            // On the WYSE-60 type '@' to 'E' choose the size of the line, picked from the table by
            // b - '@'; all other bytes are attributes.
            if (type() == type_wyse60 && b >= '@' && b <= 'E') {
                static void (*const sizes[])() = {line_size_single, line_size_double_width,
                                                  line_size_kind2,  line_size_kind6,
                                                  line_size_kind3,  line_size_kind7};
                sizes[b - '@']();
            } else {
                set_attribute(b);
            }
            break;
        case s_tvi_row: {
            const int row = (b & 0x7F) - 31;
            // A row beyond the page is ignored here, where address_value would have moved it to
            // the last row.
            if ((b & 0x7F) >= 0x20 && row <= get_screen_rows())
                move_cursor_row(row);
            break;
        }
        case s_column: {
            const int col = (b & 0x7F) - 31;
            if ((b & 0x7F) >= 0x20 && col <= get_screen_cols())
                move_cursor_col(col);
            break;
        }
        case s_graphics: graphics_character(b); break;
        case s_tvi_rows:
            if (b == '1')
                set_screen_rows_to(24);
            else if (b == '2')
                set_screen_rows_to(48);
            else if (b == '3')
                set_screen_rows_to(96);
            break;
        case s_tvi_attribute_cells:
            if (b == '0')
                set_term_mode(mode_attribute_cells);
            else if (b == '1' && on(mode_attribute_cells)) {
                // What the cells show stays as the attribute cells left it.
                wyse_spread_protect_attributes();
                reset_term_mode(mode_attribute_cells);
            }
            break;
        case s_cursor_style:
            switch (b) {
                case '0': reset_term_mode(TM_CURSOR_VISIBLE); break;
                case '1': cursor_shape(false, true); break;
                case '2': cursor_shape(false, false); break;
                case '3': cursor_shape(true, true); break;
                case '4': cursor_shape(true, false); break;
                default: break;
            }
            break;
        case s_fill_char: st.fill_char = b; break;
        case s_adds_attribute: {
            const int v = adds_attribute_value(b);
            if (v >= 0)
                st.write_attr = ((st.write_attr & 0x60) + v) | attr_protect;
            break;
        }
        case s_adds_row:
            // The ADDS row is a plain number from 0 with no offset of 32; a row beyond the page is
            // ignored.
            if (b + 1 <= get_screen_rows())
                move_cursor_row(b + 1);
            break;
        case s_adds_column: {
            const int col = adds_column(b);
            if (col >= 1 && col <= get_screen_cols())
                move_cursor_col(col);
            break;
        }
        case s_title:
            if (b == '0')
                collect_text('\\', arg_capacity, n_title);
            break;
        case s_hz_command: hz_command(b); break;
        case s_hz_column: hz_column(b); break;
        case s_hz_row: hz_row(b); break;
        case s_collect_text: collect_text_byte(b); break;
        case s_collect_count:
            // Stores the byte, keeps a zero behind it and runs the action as soon as the expected
            // number is there.
            if (st.count < st.capacity)
                st.args[st.count++] = static_cast<uint8_t>(b);
            st.args[st.count] = 0;
            if (st.count < st.capacity)
                want(s_collect_count);
            else
                collection_done();
            break;
        case s_collect_number: collect_number_byte(b); break;
        default: break;
    }
}

// Whether a state takes ESC as one of its bytes: only the strings of programmed keys carry
// it; everywhere else ESC ends what is pending and starts the next sequence.
bool keeps_escape(int state) {
    return state == s_collect_text && st.next == n_program_string;
}


// ---- The 8-bit key codes

struct EightBitKey {
    // One key of the 8-bit mode: the code sent, then the key number with its shift bits for
    // keyboard type 2 and for all other types. A 0 means that this type has no such key.
    int code;
    int type2;
    int other;
};

constexpr int S = 0x200;  // Shift in the shift-state bits

// Searched by key number, so a code may appear more than once: 0xB0 stands for key 116 with and
// without Shift. The same key can also have different codes by type: Shift with 59 is 0x94 on type
// 2 and 0x99 on the others.
const EightBitKey eight_bit_keys[] = {
    {0x80, 0, 54},  {0x81, 0, 55},  {0x82, 0, 56},  {0x83, 0, 57},  {0x84, 0, 58},
    {0x85, 59, 59}, {0x86, 60, 60}, {0x87, 61, 61}, {0x88, 62, 62}, {0x89, 63, 63},
    {0x8A, 64, 64}, {0x8B, 65, 65}, {0x8C, 66, 0},  {0x8D, 67, 0},  {0x8E, 68, 0},
    {0x8F, 69, 0},  {0x90, 70, 70}, {0x91, 71, 71}, {0x92, 72, 72}, {0x93, 73, 73},
    {0x94, S | 59, S | 54}, {0x95, S | 60, S | 55}, {0x96, S | 61, S | 56},
    {0x97, S | 62, S | 57}, {0x98, S | 63, S | 58}, {0x99, S | 64, S | 59},
    {0x9A, S | 65, S | 60}, {0x9B, S | 66, S | 61}, {0x9C, S | 67, S | 62},
    {0x9D, S | 68, S | 63}, {0x9E, S | 69, S | 64}, {0x9F, S | 70, S | 65},
    {0x9F, S | 71, 0}, {0x9F, S | 72, 0}, {0x9F, S | 73, 0},
    {0xB0, 116, 116}, {0xB1, 112, 112}, {0xB2, 113, 113}, {0xB3, 114, 114},
    {0xB4, 109, 109}, {0xB5, 110, 110}, {0xB6, 111, 111}, {0xB7, 105, 105},
    {0xB8, 106, 106}, {0xB9, 107, 107},
    {0xB0, S | 116, S | 116}, {0xB1, S | 112, S | 112}, {0xB2, S | 113, S | 113},
    {0xB3, S | 114, S | 114}, {0xB4, S | 109, S | 109}, {0xB5, S | 110, S | 110},
    {0xB6, S | 111, S | 111}, {0xB7, S | 105, S | 105}, {0xB8, S | 106, S | 106},
    {0xB9, S | 107, S | 107},
    {0xBA, 115, 115}, {0xCC, 108, 0}, {0xCD, 118, 104}, {0xCE, 117, 117},
    {0xD0, 98, 98}, {0xD1, 100, 100}, {0xD2, 99, 99}, {0xD3, 97, 97}, {0xD4, 0, 92},
    {0xD5, S | 98, S | 98}, {0xD6, S | 100, S | 100}, {0xD7, S | 99, S | 99},
    {0xD8, S | 97, S | 97}, {0xD9, 0, S | 92},
    {0xDA, 96, 96}, {0xDB, 78, 78},
    {0xDC, 101, 0}, {0xDD, 102, 94}, {0xDE, 103, 0}, {0xDF, 104, S | 91},
    {0xEA, S | 82, S | 82}, {0xEB, S | 53, S | 53}, {0xEC, S | 108, 0},
    {0xED, S | 104, S | 104}, {0xEE, S | 117, S | 117}, {0xEF, S | 81, S | 81},
    {0xF0, 93, 93}, {0xF1, S | 78, S | 78},
    {0xF2, S | 101, 0}, {0xF3, 0, S | 94}, {0xF4, S | 103, 0}, {0xF5, S | 104, 91},
};

// ---- Key defaults

struct KeyDefault {
    // What one key sends in each family; family_text chooses the column. An empty text means that
    // the key sends nothing.
    int key;
    const char* w;
    const char* t;
    const char* a;
    const char* h;
};

// Without a modifier.
const KeyDefault plain_defaults[] = {
    {TK_PRINT, "\x1bP", "\x1bP", "\x1bP", "\x06"},
    {TK_UP, "\x0b", "\x0b", "\x1a", "~\x0c"},
    {TK_DOWN, "\n", "\n", "\n", "~\x0b"},
    {TK_LEFT, "\b", "\b", "\x15", "\b"},
    {TK_RIGHT, "\x0c", "\x0c", "\x06", "~\x10"},
    {TK_ENTER, "\r", "\r", "\r", "\r"},
    {TK_CR, "\r", "\r", "\r", "\r"},
    {TK_TAB, "\t", "\t", "\t", "\t"},
    {TK_INSERT, "\x1bq", "\x1bQ", "\x1bq", "\x15"},
    {TK_DEL, "\x7f", "\x7f", "\x7f", "\x7f"},
    {TK_HOME, "\x1e", "\x1e", "\x01", "~\x12"},
    {TK_PGUP, "\x1bJ", "\x1bJ", "\x1bJ", "\x05"},
    {TK_END, "\x1bT", "\x1bT", "\x1bK", "~T"},
    {TK_PGDN, "\x1bK", "\x1bK", "\x1bJ", "\x01"},
    {TK_INSERT_CHAR, "\x1bQ", "\x1bQ", "\x1bQ", "\x02"},
    {TK_INSERT_LINE, "\x1b" "E", "\x1b" "E", "\x1bM", "~\x1a"},
    {TK_DELETE_CHAR, "\x1bW", "\x1bW", "\x1bW", "\x03"},
    {TK_DELETE_LINE, "\x1bR", "\x1bR", "\x1bI", "~\x13"},
    {347, "\x1br", "\x1bW", "\x1br", "\x04"},
    {348, "\x1b" "7", "\x1b" "7", "\x1b" "7", "\x1b" "7"},
    {349, "\x1bT", "\x1bT", "\x1bK", "~\x0f"},
    {TK_CLEAR_SCREEN, "\x1bY", "\x1bY", "\x1bk", "~\x1c"},
};

// With Shift.
const KeyDefault shift_defaults[] = {
    {TK_UP, "\x0b", "\x0b", "\x0b", "\x0b"},
    {TK_DOWN, "\n", "\n", "\n", "\n"},
    {TK_LEFT, "\b", "\b", "\b", "\b"},
    {TK_RIGHT, "\x0c", "\x0c", "\x0c", "\x0c"},
    {TK_ENTER, "", "", "", ""},
    {TK_CR, "\r", "\r", "\r", "\r"},
    {TK_TAB, "\x1bI", "\x1bI", "\x1bO", "~\t"},
    {TK_INSERT, "\x1br", "\x1bQ", "\x1br", "\x1br"},
    {TK_DEL, "\x1bR", "\x1bR", "\x1bI", "\x1bR"},
    {TK_HOME, "\x1b{", "\x1e", "\x01", "~\x12"},
    {TK_END, "\x1bY", "\x1bt", "\x1bk", "\x1bY"},
    {TK_DELETE_CHAR, "\x1bR", "\x1bW", "\x1bI", "~\x13"},
};

// Classes other than TVI, ADDS and Hazeltine take the Wyse column.
const char* family_text(const KeyDefault& d) {
    switch (cls()) {
        case class_tvi: return d.t;
        case class_adds: return d.a;
        case class_hazeltine: return d.h;
        default: return d.w;
    }
}

// Finds what an unprogrammed key sends. Function, number-pad and model-specific keys are settled
// first, then the tables are searched; a key found nowhere gives an empty text, which send_bytes
// does not send.
std::string key_default(int key) {
    const int number = key & TK_BASE_MASK;
    const int modifiers = key & TK_MOD_MASK;
    const bool adds = cls() == class_adds;
    // Function keys send three bytes: the lead, a letter and CR. F3 is 1, 'B', CR, and on ADDS 2,
    // '3', CR.
    const char lead = adds ? 2 : 1;
    auto message = [&](int b) { return std::string{lead, static_cast<char>(b), '\r'}; };
    const bool backspace_delete = on(TM_BACKSPACE_DELETE);
    if (modifiers == 0) {
        if (number >= TK_F1 && number <= TK_F20)
            return message((adds ? '1' : '@') + number - TK_F1);
        if (number >= TK_NUMPAD0 && number <= TK_NUMPAD9)
            return std::string(1, static_cast<char>('0' + number - TK_NUMPAD0));
        switch (number) {
            case TK_MINUS: return "-";
            case TK_COMMA: return ",";
            case TK_DECIMAL: return ".";
            case TK_ADD: return "+";
            case TK_MULTIPLY: return "*";
            case TK_DIVIDE: return "/";
            // TM_BACKSPACE_DELETE swaps the two codes: plain Backspace sends DEL with the mode on,
            // and Shift or Ctrl with it sends the other one.
            case TK_BACKSPACE: return backspace_delete ? "\x7f" : "\b";
            // The TVI 925's down arrow is SYN, which its host takes as cursor down.
            case TK_DOWN:
                // Has to stand before the table search, which would find the line feed that the
                // family's other models send.
                if (type() == type_tvi925)
                    return "\x16";
                break;
            default: break;
        }
        for (const KeyDefault& d : plain_defaults)
            if (d.key == number)
                return family_text(d);
        return "";
    }
    if (modifiers == TK_MOD_SHIFT) {
        if (number >= TK_F1 && number <= TK_F20)
            return message((adds ? '!' : '`') + number - TK_F1);
        if (number == TK_BACKSPACE)
            return backspace_delete ? "\b" : "\x7f";
        for (const KeyDefault& d : shift_defaults)
            if (d.key == number)
                return family_text(d);
        return "";
    }
    if (modifiers == TK_MOD_CTRL) {
        switch (number) {
            case TK_LEFT: return message('D');
            case TK_RIGHT: return message('E');
            case TK_BACKSPACE: return backspace_delete ? "\b" : "\x7f";
            case TK_CR: return "\n";
            case '/':
            case '_': return "\x1f";
            case '[': return "\x1b";
            case '\\': return "\x1c";
            case ']': return "\x1d";
            case '^': return "\x1e";
            default: break;
        }
        // Letters give their control codes, a = 1 up to z = 26; only lower-case letters are looked
        // for.
        if (number >= 'a' && number <= 'z')
            return std::string(1, static_cast<char>(number - 'a' + 1));
        return "";
    }
    if (modifiers == TK_MOD_ALT) {
        if (number == TK_LEFT)
            return message('F');
        if (number == TK_RIGHT)
            return message('G');
    }
    return "";
}

}  // namespace

// ---- Host data

void wyse_host_char(int state_or_byte, int byte) {
    // If the first argument equals the open state, byte is that state's next byte. Otherwise the
    // first argument is itself a ground byte, and a sequence left open is dropped.
    const int state = st.state;
    if (state == 0 || state_or_byte != state) {
        st.state = 0;
        ground(state_or_byte & 0xFF);
        return;
    }
    // Dropped before the state runs, so a sequence is finished unless its handler asks for more.
    st.state = 0;
    clear_escape_pending();
    // An ESC inside an unfinished sequence gives that up and starts a new one, so a broken
    // sequence costs the host no more than itself.
    if (byte == ESC && !keeps_escape(state)) {
        want(s_escape);
        return;
    }
    run_state(state, byte);
}

// The value to pass as the first argument of wyse_host_char with the next byte; 0 when no sequence
// is open.
int wyse_pending_lead() { return st.state; }

// Answers how many bytes were used up: 2 for a Hazeltine lead-in with a printable byte, which has
// no effect on the screen, and 0 for anything that must go through the parser.
int wyse_take_quiet_command(const uint8_t* bytes, int length) {
    if (st.state != 0 || !bytes || length < 2 || bytes[0] != '~' || !is_h())
        return 0;
    // Every command of hz_command is a control byte; a printable one only ends a row address
    // left waiting.
    if (bytes[1] < 0x20 || bytes[1] > 0x7F)
        return 0;
    // The same thing hz_command would have done with this byte.
    st.hz_row_pending = false;
    return 2;
}

// The answer tells whether the byte was one of the printing commands. The page-coupling and wrap
// commands answer false although they may act, and so do unknown bytes.
bool wyse_print_mode_command(int byte) {
    const bool controller = get_term_mode(TM_PRINT_STATE) == 2;
    switch (byte) {
        case ' ':
        case '!':
            change_term_mode(mode_aux_send, byte == '!');
            // Ends the printing for both bytes, but only after wyse_set_aux_recv_end_print was
            // called.
            if (st.aux_recv_end_print)
                printing(0);
            return true;
        case '#':
        case 'S':
        case 's': printing(2); return true;
        // Accepted as printing commands without changing anything.
        case 'A':
        case 'Q':
        case 'a':
        case 'q': return true;
        case '$':
            reset_term_mode(mode_aux_send);
            printing(0);
            return true;
        case '%':
            set_term_mode(mode_aux_send);
            printing(1);
            return true;
        case 'E':
        case 'U':
        case 'e':
        case 'u':
        case 'C':
        case 'c': printing(1); return true;
        case '0': reset_term_mode(mode_327); return true;
        case '1': set_term_mode(mode_327); return true;
        case '*':
        case '+':
            // In controller mode the byte came from the data on its way to the printer, and the
            // screen's modes are left alone.
            if (!controller)
                change_term_mode(TM_PAGE_COUPLING, byte == '+');
            return false;
        case '.':
        case '/':
            if (!controller) {
                change_term_mode(mode_54, byte == '/');
                change_term_mode(mode_autowrap, byte == '/');
            }
            return false;
        default: return false;
    }
}

// ---- Screen services

int wyse_current_attribute() { return st.write_attr | attr_protect; }

void wyse_skip_protected() { skip_protected(true); }

void wyse_skip_protected_backward() { skip_protected(false); }

// Gives every cell the look of the attribute cell before it, in reading order, and repaints the
// rows that changed. It may be run at any time and any number of times with the same result.
void wyse_spread_protect_attributes() {
    const int rows = get_screen_rows();
    const int cols = get_screen_cols();
    if (!st.attribute_cells_written || rows < 1 || cols < 1)
        return;
    // The attribute cells alone give the page its look: the cells after one take its attribute
    // up to the next, those before the first (all of them on a page without one) the normal
    // attribute, and only the protection is each cell's own. So the result does not depend on
    // how often this ran before, nor on where the host's stream was cut into blocks.
    // This runs after every block, and after most blocks the page has that look already: one
    // read of its attributes tells so, and nothing is kept between blocks that could fall out
    // of step with the page. Otherwise each row is read in runs between its attribute cells,
    // and only a row whose cells changed is drawn again.
    // Every plane is there (or no row is read); a row is then read where its cells lie in them.
    if (!cells_in_planes(1, 0) || page_has_plain_look(rows, cols))
        return;
    const bool right_to_left = on(TM_RIGHT_TO_LEFT_SCREEN);
    const int32_t* char_plane = get_cell_plane();
    uint8_t* attr_plane = get_attr_plane();
    const uint8_t* color_plane = get_color_plane();
    // Set once for the page, not for each row, so an attribute reaches over the row's end into the
    // following rows until the next attribute cell.
    int carried = 0;
    for (int row = 1; row <= rows; ++row) {
        const int first = cell_offset(row, 1);
        if (!offsets_in_planes(first, cols))
            continue;
        const int32_t* chars = char_plane + first;
        uint8_t* attrs = attr_plane + first;
        const uint8_t* row_colors = color_plane + first;
        bool changed = false;
        if (!right_to_left) {
            int run = 0;  // the first cell after the last attribute cell
            for (int c = next_of_attribute_color(row_colors, 0, cols); c < cols;
                 c = next_of_attribute_color(row_colors, c + 1, cols)) {
                // The colour search only proposes cells; without the right character code a cell
                // is ordinary and belongs to the run.
                if (chars[c] != attribute_cell_code)
                    continue;
                // The run in front is finished with the old attribute before this cell's own is
                // taken up. The attribute cell itself is never rewritten.
                changed |= give_run_its_look(attrs, run, c, carried);
                carried = attrs[c];
                run = c + 1;
            }
            changed |= give_run_its_look(attrs, run, cols, carried);
        } else {
            // Cells in reading order k, from the right; the run after an attribute cell is the
            // columns to its left.
            int run = 0;
            for (int k = 0; k < cols; ++k) {
                const int c = cols - 1 - k;
                if (chars[c] != attribute_cell_code || row_colors[c] != attribute_cell_color)
                    continue;
                // With 80 columns and an attribute cell at index 69, k is 10 and the first run is
                // 70 to 79; run becomes 11, so the next run ends before index 69.
                changed |= give_run_its_look(attrs, c + 1, cols - run, carried);
                carried = attrs[c];
                run = k + 1;
            }
            changed |= give_run_its_look(attrs, 0, cols - run, carried);
        }
        if (changed)
            hook::repaint_cells(row, 1, 1, cols, true);
    }
}

// Shows the label line that fits the present state of Shift, so it has to be called again when
// Shift changes as well as when a label changes.
void wyse_show_label_line() {
    const bool shifted = kb_is_modifier_down(get_keyboard(), KB_SHIFT);
    const LabelLine& line = st.labels[shifted ? 1 : 0];
    const int cols = std::min(get_screen_cols(), label_width);
    begin_screen_update();
    write_status_text(1, line.text, cols);
    hook::repaint_cells(status_row(), 1, 1, get_screen_cols(), true);
    end_screen_update();
}

// Unlike map_attribute, needs no high digit to accept the byte: either bit of 0x30 gives dim, so
// 0x14 is reverse and dim here.
int wyse_ansi_attribute_bits(int byte) {
    int bits = 0;
    if (byte & 0x01)
        bits |= attr_invisible;
    if (byte & 0x02)
        bits |= attr_blink;
    if (byte & 0x04)
        bits |= attr_reverse;
    if (byte & 0x08)
        bits |= attr_underline;
    if (byte & 0x30)
        bits |= attr_dim;
    return bits;
}

void wyse_set_attribute_bit7(bool set) {
    cur_attr(set ? get_cur_attr() | attr_bit7 : get_cur_attr() & ~attr_bit7);
}

// Turns 1..64 into 0..63; 0, negative numbers and anything above 64 give 63.
int wyse_clamp_to_63(int value) { return value >= 1 && value <= 64 ? value - 1 : 63; }

// The same step down by one, but values outside 1..64 give 1.
int wyse_clamp_to_1(int value) { return value >= 1 && value <= 64 ? value - 1 : 1; }

int current_attribute_bit7() { return get_cur_attr() & attr_bit7; }

// ---- Keyboard

void wyse_key(int key, int source) {
    // A key press on a Hazeltine gives up a host sequence that is still open, so the next host
    // byte is read from the ground state.
    if (cls() == class_hazeltine) {
        st.state = 0;
        clear_escape_pending();
    }
    const int modifiers = key & TK_MOD_MASK;
    int number = key & TK_BASE_MASK;
    bool empty_slot = false;
    // Strings can be programmed for plain and shifted keys only; with Ctrl or Alt the default is
    // sent whatever the slot holds.
    if (modifiers == 0 || modifiers == TK_MOD_SHIFT) {
        const int index = key_index_of(key);
        if (index >= 0 && st.key_lengths[index] > 0) {
            term_send(st.keys[index], st.key_lengths[index], false);
            return;
        }
        // Length 0 silences the key where it would send a single byte; a longer default, such as a
        // function key's three bytes, is still sent further down.
        empty_slot = index >= 0 && st.key_lengths[index] == 0;
    }
    // Done after the search for a programmed string, which goes by the key as it was pressed. From
    // here on these two count as F15 and F16.
    if (number == TK_HELP)
        number = TK_F15;
    else if (number == 287)
        number = TK_F16;
    // Plain character keys go through the national keyboard mapping and do not reach the default
    // tables.
    if (modifiers == 0 && number > 0 && number < 256) {
        if (!empty_slot) {
            const int ch = kbd_national_char(number, source);
            term_send_char(ch);
        }
        return;
    }
    const std::string text = key_default(modifiers | number);
    if (empty_slot && text.size() == 1)
        return;
    send_bytes(text);
}

int wyse_key_code_lookup(int keyboard_type, int pc_key, int shift_state) {
    // The shift bits move to bit 9 and up, the layout of the table: key 59 with Shift is 59 + 512
    // = 571, written there as S | 59.
    const int wanted = pc_key | ((shift_state & 7) << 9);
    if (pc_key == 0)
        return 0;
    for (const EightBitKey& k : eight_bit_keys) {
        const int entry = keyboard_type == 2 ? k.type2 : k.other;
        // 0 entries are keys this keyboard type lacks and must not match. No match at all answers
        // 0.
        if (entry != 0 && entry == wanted)
            return k.code;
    }
    return 0;
}

// Answers -1 for an index out of range as for a key never programmed; 0 is a key programmed to
// send nothing.
int wyse_programmed_length(int index) {
    return index >= 0 && index < key_slots ? st.key_lengths[index] : -1;
}

// ---- Reset

void wyse_reset() {
    // The common reset runs first, and the settings below then put these families' own values over
    // it.
    vt_reset();
    // Drops any half-read sequence, so the byte after the reset starts from the ground state.
    st.state = 0;
    st.next = n_none;
    st.count = 0;
    st.hz_row_pending = false;
    clear_escape_pending();
    invoke_charset(0, 0);
    reset_term_mode(mode_protect);
    // On after a reset, so byte 24 opens controller printing for the WYSE-50 type only.
    set_term_mode(mode_196);
    store_term_mode_on(mode_54);
    reset_term_mode(TM_PAGE_MODE);
    set_term_mode(TM_PAGE_COUPLING);
    // The host's key strings do not outlive a reset. The acknowledgement switch, the fill
    // character and the attribute for protected text are not set here.
    std::fill(std::begin(st.key_lengths), std::end(st.key_lengths), -1);
    const auto national = static_cast<Charset_Code>(get_setup_value(setup_national_set));
    const auto upss = static_cast<Charset_Code>(get_term_mode(TM_UPS_SET));
    set_charset_state(0, 1, national, upss, national, upss, 0);
    st.label_in_use = false;
    for (LabelLine& l : st.labels) {
        l.whole = false;
        std::memset(l.text, ' ', sizeof l.text);
    }
    st.box = Box{};
}

// Makes ESC d with space or ! end the printing too. wyse_reset does not take this back.
void wyse_set_aux_recv_end_print() { st.aux_recv_end_print = true; }

void wyse_set_line_refresh_key(bool set) { st.line_refresh = set; }
