/*
 * Carries out typing and the editing keys on the fields of a 3270 or 5250 screen, working straight
 * on the character and attribute planes. A key routine takes the cursor cell, checks that input is
 * allowed there, gathers the cells from it to the field's end in typing order, and then shifts,
 * fills or clears them. Typing order depends on a direction mode, so walks over a field run while
 * a FieldDirection object is alive. One EditState carries facts from key to key, such as a full
 * field waiting for its exit key, so typing, backspace, field exit and the reverse keys depend on
 * each other's order. Routines that can submit the screen answer the AID to send, or 0.
 */
#include "ibm/ibm_field_edit.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "display/key_codes.h"
#include "engine/char_code.h"
#include "engine/code_pages.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "engine/typing_order.h"
#include "ibm/ibm_5250.h"
#include "ibm/ibm_fields.h"
#include "ibm/ibm_screen.h"
#include "settings/initial_values.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"

namespace {

constexpr int mode_lock_numeric = 145;
constexpr int mode_backspace_deletes = 149;
constexpr int mode_character_data = 187;
constexpr int setup_force_field_exit = 190;
constexpr int ext_a_zero_fill = 0x08;
constexpr int ext_a_blank_fill = 0x10;
constexpr int shift_alphabetic = 1;
constexpr int shift_numeric_only = 3;
constexpr int shift_right_to_left = 4;
constexpr int shift_digits_only = 5;
// In EBCDIC the letters J to R are D1 to D9, the digits 1 to 9 with a negative zone. The zero of
// that series is no letter, so ibm_field_minus writes it from this byte and gets the others by
// counting up from 'J'.
constexpr int ebcdic_negative_zero = 0xD0;

// What one key leaves behind for the next. The defaults mean that nothing is pending, and
// reset_edit_state goes back to them by assigning a fresh object, so a new field needs its idle
// value here.
struct EditState {
    int exit_offset = -1;  // the cell typed last in a field that needs FIELD EXIT
    // Set when the character at exit_offset took the last cell open to data. The cursor then still
    // stands on that character, so typing there is refused, and the exit keys count the cell as
    // typed.
    bool exit_full = false;
    // Set when typing left the cursor on the cell just filled. ibm_field_exit then skips its
    // erase, which starts at the cursor and would take that character away.
    bool stay = false;
    bool cursor_key = false;
    // Characters typed in field reverse while the cursor stood still. ibm_backspace takes them
    // back one by one, and ibm_apply_field_reverse moves the cursor past them at the end.
    int push_count = 0;
    // Tells the next ibm_apply_field_reverse to use push_count as it stands instead of measuring
    // the text on the screen; that call clears the flag again.
    bool push_count_kept = false;
    bool segment_active = false;
    // The run of empty cells in which ibm_reverse began typing against the natural direction: its
    // first cell and its length, counted in the natural direction.
    int segment_row = 0;
    int segment_col = 0;
    int segment_length = 0;
};

EditState es;

void reset_edit_state() { es = EditState{}; }

// Rows and columns count from 1; offset() gives the index into the screen planes.
struct Pos {
    int row;
    int col;
    int offset() const { return cell_offset(row, col); }
};

bool on(int mode) { return is_term_mode_on(mode); }
// At least one row and one column, so that the clamps to 1..cols() keep valid bounds and a walk
// bounded by cells() takes at least one step.
int rows() { return std::max(1, get_screen_rows()); }
int cols() { return std::max(1, get_screen_cols()); }
int cells() { return rows() * cols(); }
bool class_5250() { return get_term_mode(TM_EMULATION_CLASS) == CLASS_IBM_5250; }
bool hebrew_edition() { return get_edition_code() == 0; }
// Null and blank both count as empty here. Code for which the difference matters, such as the 3270
// insert or the pull-up of wrapped text, compares with 0 or kBlankCode itself.
bool blank(int ch) { return ch == 0 || ch == kBlankCode; }
bool attribute_cell(int offset) { return get_ext_a(offset) & EXT_A_ATTRIBUTE_CELL; }
// A 5250 field ends where its length says, not at the next attribute cell: the cells after it
// that the host wrote text or nulls into are no input cells. A walk over many cells asks through
// one InputCells, which finds each cell's field without searching back over the whole screen.
class InputCells {
public:
    bool operator()(int offset) {
        return ibm_is_input_cell(get_attr(offset), get_ext_a(offset)) &&
               !(c5_ && fields_.outside(offset));
    }

private:
    // Read once for the whole walk, so an object of this class must not be kept across a change of
    // the emulation class.
    const bool c5_ = class_5250();
    Ibm5250FieldLookup fields_;
};

// Builds a fresh lookup for a single question; a loop over cells should hold its own InputCells
// instead.
bool input_cell(int offset) { return InputCells()(offset); }
bool digit(int ch) { return ch >= '0' && ch <= '9'; }

Pos cursor() { return {get_write_row(), get_write_col()}; }

// ibm_next_position leaves its answer in the shared typing_position(), which a later step
// overwrites, so the result is copied out at once. *wrapped must be read before another step for
// the same reason.
Pos next(Pos p, bool* wrapped = nullptr) {
    ibm_next_position(p.row, p.col);
    if (wrapped)
        *wrapped = typing_position().wrapped;
    return {typing_position().row, typing_position().col};
}

Pos prev(Pos p) {
    ibm_prev_position(p.row, p.col);
    return {typing_position().row, typing_position().col};
}

// Typing order follows the field's direction (mode 78) while an edit runs; only the Hebrew
// edition keeps field directions apart from the screen's.
struct FieldDirection {
    // Initialized before the constructor body runs, so it holds the mode as it was on entry. The
    // destructor puts it back in either edition, which also undoes what a called routine stored in
    // this mode meanwhile. Nested objects are fine, as the inner one restores what the outer one
    // had set.
    int saved = get_term_mode(TM_RIGHT_TO_LEFT_SCREEN);
    FieldDirection() {
        if (hebrew_edition())
            store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, on(TM_RIGHT_TO_LEFT_TYPING) ? 1 : 0);
    }
    ~FieldDirection() { store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, saved); }
    FieldDirection(const FieldDirection&) = delete;
    FieldDirection& operator=(const FieldDirection&) = delete;
};

// Whether the cell ends the field whose attribute cell is fa: an attribute cell, or in 5250 the
// first cell past the field's length.
bool field_ends_at(Ibm5250FieldLookup& fields, int fa, Pos p) {
    return attribute_cell(p.offset()) || (class_5250() && fields.beyond(fa, p.offset()));
}

// The cells from the position to the end of its field, in typing order; the first most of them
// when the field goes on further.
std::vector<Pos> field_rest(Pos from, int most = INT_MAX) {
    // A start on an attribute cell, or in 5250 past the field's length, gives an empty run, so
    // callers must not assume a first element.
    std::vector<Pos> run;
    Pos p = from;
    const bool c5 = class_5250();
    Ibm5250FieldLookup fields;
    // The attribute cell is looked up once for the run, since the walk stops before it can enter
    // another field.
    const int fa = c5 ? fields.attribute(from.offset()) : -1;
    const TypingWalk walk;
    // Without any attribute cell nothing else would end the walk, so it takes each cell of the
    // screen at most once.
    const int n = std::min(cells(), most);
    run.reserve(static_cast<size_t>(std::max(0, n)));
    for (int i = 0; i < n; ++i) {
        const int offset = p.offset();
        if (attribute_cell(offset) || (c5 && fields.beyond(fa, offset)))
            break;
        run.push_back(p);
        walk.next(&p.row, &p.col);
        if (p.row == from.row && p.col == from.col)
            break;
    }
    return run;
}

// Negative when no attribute cell governs the position, as on an unformatted screen; callers test
// for that before they use it as an offset.
int field_attribute(Pos p) { return ibm_field_attribute_cell(p.row, p.col); }

// The cells of the field holding the position, from its first cell to its end in typing order,
// over as many rows as it takes; *index becomes the position's place among them.
std::vector<Pos> whole_field(Pos at, int* index) {
    Pos first = at;
    // With the attribute cell in column 10 and the position in column 14, typing left to right,
    // the run starts in column 11 and *index becomes 3, the number of cells before the position.
    // Without an attribute cell the run starts at the position itself and *index stays 0.
    const int fa = field_attribute(at);
    if (fa >= 0) {
        cell_to_row_col(fa, &first.row, &first.col);
        first = next(first);
    }
    std::vector<Pos> run = field_rest(first);
    *index = 0;
    for (size_t i = 0; i < run.size(); ++i) {
        if (run[i].row == at.row && run[i].col == at.col) {
            *index = static_cast<int>(i);
            break;
        }
    }
    return run;
}

// For 5250 the format byte of a field is kept in the color plane of its attribute cell. The 0
// given for other classes and for no field makes all the format tests of the callers fail, so they
// need no class check of their own.
int format_byte(Pos p) {
    if (!class_5250())
        return 0;
    const int fa = field_attribute(p);
    return fa >= 0 ? get_color(fa) : 0;
}

int shift_code(Pos p) { return format_byte(p) & FMT_SHIFT_CODE; }

bool io_field(Pos p) { return class_5250() && shift_code(p) == SHIFT_SELECTOR; }

// Answers the FIELD_OP code of the fill, or 0 when the field is not right-adjusted. Zero fill wins
// when both bits are set.
int right_adjust_kind(Pos p) {
    if (!class_5250())
        return 0;
    const int fa = field_attribute(p);
    if (fa < 0)
        return 0;
    const int ext_a = get_ext_a(fa);
    if (ext_a & ext_a_zero_fill)
        return FIELD_OP_RIGHT_ADJUST_ZERO;
    if (ext_a & ext_a_blank_fill)
        return FIELD_OP_RIGHT_ADJUST_BLANK;
    return 0;
}

// Without a conversion object the code passes through unchanged, as it does in the other
// conversions here.
int to_internal(int ch, int kind) {
    const Convert* cv = convert_object();
    if (kind == kKindInternal || !cv)
        return ch;
    return convert_code(cv, ch, kind, kKindInternal);
}

int internal_of_ebcdic(int byte) {
    const Convert* cv = convert_object();
    return cv ? ebcdic_to_internal(cv, byte) : byte;
}

// A character as the host will receive it: through the host code page in character mode, else
// through EBCDIC.
int host_side(int code) {
    // The character is converted to a host byte and back, so the screen holds what the host's page
    // can express and not what the keyboard sent.
    const Convert* cv = convert_object();
    if (!cv)
        return code;
    if (on(mode_character_data) && on(TM_TERMINAL_ONLINE))
        return host_byte_to_internal(cv, internal_to_host_byte(cv, code));
    return ebcdic_to_internal(cv, internal_to_ebcdic_byte(cv, code));
}

void mark(Pos p) { ibm_set_modified(p.row, p.col); }

void put_cursor(Pos p) {
    ibm_set_cursor(p.row, p.col);
}

// Walks in the direction in force at the call, so a caller that wants the field's own direction
// must hold a FieldDirection.
void go_to_field_start_on_row() {
    const Pos c = cursor();
    int start = c.col;
    ibm_field_start_on_row(c.row, c.col, &start);
    put_cursor({c.row, start});
}

int numeric_shift_refusal(int shift) { return shift == shift_numeric_only ? IBM_ERR_NUMERIC_ONLY : IBM_ERR_DIGITS_ONLY; }

// The 5250 rules of the shift and edit codes; 0 when the character may be typed, -1 when it is
// dropped without a code, else the operator error. *sign is set for a sign typed into the sign
// position of a signed numeric field.
int shift_refusal(int shift, int code, int cells_left, bool* sign) {
    *sign = false;
    // cells_left counts the cell being typed into, so 1 means the last cell of the field. A signed
    // numeric field of 6 cells takes digits in the first five and only + or - in the sixth.
    switch (shift) {
        case shift_alphabetic: {
            const bool letter = (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
            if (letter || code == '.' || code == ',' || code == '-' || code == '+' ||
                code == ' ' || (hebrew_edition() && on(TM_HEBREW) && code == '`'))
                return 0;
            // Dropped without an operator error; ibm_type_character then only sets the
            // input-inhibited mode.
            return -1;
        }
        case shift_numeric_only:
        case shift_digits_only:
        case SHIFT_SIGNED_NUMERIC:
            if (shift == SHIFT_SIGNED_NUMERIC && cells_left == 1) {
                if (code == '+' || code == '-') {
                    *sign = true;
                    return 0;
                }
                return IBM_ERR_SIGN_POSITION;
            }
            if (digit(code))
                return 0;
            // Digits-only and signed numeric fields skip this test and end in the digits-only
            // error.
            if (shift == shift_numeric_only &&
                (code == '.' || code == ',' || code == '+' || code == '-' || code == ' '))
                return 0;
            return numeric_shift_refusal(shift);
        case SHIFT_SELECTOR: return IBM_ERR_DATA_NOT_ALLOWED;
        default: return 0;
    }
}

int monocase(int code) {
    const int page = get_term_mode(TM_5250_CODE_PAGE);
    // These two Turkish pages pair small i with the dotted capital and the dotless small letter
    // with plain I, so both are settled before the general upper-casing.
    if (page == 1026 || page == 1155) {
        if (code == 'i')
            return 0xDD;
        if (code == 0xFD)
            return 'I';
    }
    const Convert* cv = convert_object();
    return cv ? upper_case_code(cv, code, kKindInternal) : code;
}

// Where the cursor goes after a character was written at t; the auto-enter AID or 0.
int to_offset(Pos p) { return p.offset(); }

// Chooses the cursor's place after a character went into t, trying the cases in order: a sign,
// field reverse, a full 5250 field that holds the cursor, a 5250 progression target, and last the
// plain step to the next cell. A nonzero answer comes only from the auto-enter case.
int place_cursor_after_typing(Pos t, int format, bool sign) {
    bool wrapped = false;
    const Pos p = next(t, &wrapped);
    // The cell after the one typed closes the field (an attribute cell, or past its length).
    Ibm5250FieldLookup fields;
    const int fa = class_5250() ? fields.attribute(t.offset()) : -1;
    const bool p_attribute = field_ends_at(fields, fa, p);
    const bool c5 = class_5250();
    if (sign) {
        // A sign fills the last cell of its field, so the cursor leaves from the cell behind it
        // and the search goes on to the next input cell. No AID is sent, even for an auto-enter
        // field.
        put_cursor(p);
        ibm_advance_after_typing(false);
        return 0;
    }
    if (on(TM_IBM_FIELD_REVERSE)) {
        // The cursor stays, so the next character pushes this one along. The count is what lets
        // ibm_backspace and ibm_apply_field_reverse find these characters again.
        put_cursor(t);
        ++es.push_count;
        return 0;
    }
    int aid = 0;
    // A field that also requires an exit key does not send itself when it fills up; for such a
    // field ibm_field_exit gives the AID later.
    if (c5 && p_attribute && !es.exit_full && (format & FMT_AUTO_ENTER) &&
        !(format & FMT_FIELD_EXIT_REQUIRED))
        aid = IBM_AID_AUTO_ENTER;
    if (c5 && (aid || es.exit_full || (p_attribute && (format & FMT_FIELD_EXIT_REQUIRED)))) {
        // The cursor stays on the last character, and the stay flag keeps a following field exit
        // from erasing it.
        put_cursor(t);
        es.stay = true;
        return aid;
    }
    if (c5 && p_attribute) {
        // The format table may name the field to visit next. A target that is an attribute cell
        // means the cell after it, since the cursor is to stand on input; 0 or less means no
        // target, and the plain step follows.
        const int target = format_table_progression_target(to_offset(t));
        if (target > 0) {
            int r = 1, c = 1;
            cell_to_row_col(target, &r, &c);
            put_cursor(attribute_cell(target) ? next({r, c}) : Pos{r, c});
            return 0;
        }
    }
    put_cursor(p);
    // Passing from the last cell of the screen to the first onto an attribute cell makes the
    // search skip protected cells even in 3270, where it may otherwise stop on one.
    ibm_advance_after_typing(wrapped && p_attribute);
    return 0;
}

}  // namespace

static const ProcessStateReset reset_edit{&reset_edit_state};

// ---- State

void ibm_operator_error(int code) { ibm_5250_operator_error(code); }

void ibm_clear_field_exit_pending() {
    es.exit_offset = -1;
    es.exit_full = false;
}

void ibm_clear_stay_flag() { es.stay = false; }

// The zero is a count in its own right: with the flag set, the next ibm_apply_field_reverse does
// not replace it by measuring the text at the cursor.
void ibm_reset_push_count() {
    es.push_count = 0;
    es.push_count_kept = true;
}

// True while the cursor is still in the field that waits for its exit key and that field has room
// left. Attribute cells are compared and not offsets, because the cursor has normally moved on
// from the cell typed last.
bool ibm_field_exit_pending_unfilled() {
    const Pos c = cursor();
    if (es.exit_offset < 0 || es.exit_full)
        return false;
    const int fa = field_attribute(c);
    return fa >= 0 && fa == [] {
        int r = 1, c2 = 1;
        cell_to_row_col(es.exit_offset, &r, &c2);
        return ibm_field_attribute_cell(r, c2);
    }();
}

bool ibm_cursor_key_flag() { return es.cursor_key; }
void ibm_set_cursor_key_flag(bool on_flag) { es.cursor_key = on_flag; }

// ---- Measures

int ibm_cursor_field_attribute() {
    if (ibm_is_unformatted())
        return -1;
    const Pos c = cursor();
    return field_attribute(c);
}

bool ibm_input_cell_at(int row, int col) { return input_cell(cell_offset(row, col)); }

int ibm_field_format_at(int row, int col) { return format_byte({row, col}); }

int ibm_field_right_adjust_at(int row, int col) { return right_adjust_kind({row, col}); }

// Steps backwards in typing order while the cells stay on the row and take input. With an
// attribute cell in column 10 and a start in column 14 the answer is 11. The starting cell itself
// is not tested, so a position outside input may come back unchanged.
void ibm_field_start_on_row(int row, int col, int* start_col) {
    Pos p{row, col};
    *start_col = col;
    InputCells input;
    for (int i = 0; i < cols(); ++i) {
        const Pos q = prev(p);
        if (q.row != row || attribute_cell(q.offset()) || !input(q.offset()))
            break;
        p = q;
        *start_col = p.col;
    }
}

bool ibm_5250_cursor_in_numeric_field() {
    if (!class_5250())
        return false;
    const int shift = shift_code(cursor());
    return shift == shift_numeric_only || shift == shift_digits_only ||
           shift == SHIFT_SIGNED_NUMERIC;
}

// ---- Typing

int ibm_type_character(int ch, int kind) {
    // Puts one character at the cursor and moves the cursor on; answers the auto-enter AID or 0,
    // and a refused character also answers 0. The tests run first, then the conversions, then the
    // shift for an insert, and the character is stored last, so a refusal leaves the text as it
    // was.
    FieldDirection direction;
    const Pos t = cursor();
    const int to = t.offset();
    const int attr = get_attr(to);
    const int ext_a = get_ext_a(to);
    const bool c5 = class_5250();
    int code = to_internal(ch, kind);
    // ibm_dup types this code through here, so the numeric lock below has to let it pass in a
    // numeric field.
    const int dup = internal_of_ebcdic(EBCDIC_DUP);

    if (!c5) {
        // Value 1 locks numeric fields to digits and a few signs at all times, and value 2 lifts
        // the lock while Shift is held. The attribute test asks for numeric without protected.
        const int lock = get_term_mode(mode_lock_numeric);
        const bool shifted = kb_is_modifier_down(get_keyboard(), KB_SHIFT);
        if ((lock == 1 || (lock == 2 && !shifted)) && !(ext_a & EXT_A_ATTRIBUTE_CELL) &&
            (attr & (FA_PROTECTED | FA_NUMERIC)) == FA_NUMERIC && !digit(code) && code != '.' &&
            code != ',' && code != '-' && code != dup) {
            set_term_mode(TM_IBM_INPUT_INHIBITED);
            return 0;
        }
    }
    if (!input_cell(to)) {
        ibm_operator_error(IBM_ERR_PROTECTED);
        return 0;
    }
    const int format = format_byte(t);
    const int shift = format & FMT_SHIFT_CODE;
    // The cells to the field's end are walked only where they count: an insert moves them all,
    // the 5250 rules ask whether one or two are left; a field can span the screen.
    const bool moving = on(TM_IBM_INSERT) || on(TM_IBM_FIELD_REVERSE);
    std::vector<Pos> rest;
    if (moving || c5)
        rest = field_rest(t, moving ? INT_MAX : 3);
    // Outside an insert the walk is cut at three cells, so here 3 stands for three or more. The
    // 5250 tests compare with 1 and 2 only.
    const int left = static_cast<int>(rest.size());
    bool sign = false;
    if (c5) {
        const int refusal = shift_refusal(shift, code, left, &sign);
        if (refusal < 0) {
            set_term_mode(TM_IBM_INPUT_INHIBITED);
            return 0;
        }
        if (refusal > 0) {
            ibm_operator_error(refusal);
            return 0;
        }
        // The cursor still stands on the character that filled the field; without this test the
        // next key would overwrite it.
        if (es.exit_full && es.exit_offset == to) {
            ibm_operator_error(IBM_ERR_FIELD_EXIT_REQUIRED);
            return 0;
        }
        const bool needs_exit = right_adjust_kind(t) != 0 || (format & FMT_FIELD_EXIT_REQUIRED);
        if (!sign && needs_exit && get_setup_value(setup_force_field_exit) != 0) {
            es.exit_offset = to;
            // Full means that no cell for data is left after this one. In a signed numeric field
            // of 6 cells that is the fifth cell, where left is 2, because the sixth is kept for
            // the sign.
            es.exit_full = left == (shift == SHIFT_SIGNED_NUMERIC ? 2 : 1);
        } else {
            ibm_clear_field_exit_pending();
        }
        // Comes before host_side, so the host conversion sees the capital letter that is stored.
        if (format & FMT_MONOCASE)
            code = monocase(code);
    }
    reset_term_mode(TM_IBM_INPUT_INHIBITED);
    code = host_side(code);

    if (moving) {
        const int to_end = static_cast<int>(rest.size());
        // The sign position of a signed numeric field does not move with an insert, so it is no
        // room.
        const int room = to_end - (c5 && shift == SHIFT_SIGNED_NUMERIC ? 1 : 0);
        int last = -1;
        for (int i = 0; i < to_end; ++i) {
            const int c = get_char(rest[static_cast<size_t>(i)].offset());
            // In 3270 the first null ends the data, and what follows it stays put. In 5250 nulls
            // inside the text move along with it up to the last character.
            if (!c5 && c == 0)
                break;
            if (!blank(c))
                last = i;
        }
        // The cells in use after the insert: last + 1 old ones and one new. With AB at the cursor
        // last is 1 and data is 3, so B goes to the third cell, A to the second, and the new
        // character to the first. With no text last is -1, data is 1 and nothing moves.
        const int data = last + 2;
        if (room < data) {
            ibm_operator_error(IBM_ERR_FIELD_FULL);
            return 0;
        }
        // From the back, so that each character is read before its cell is overwritten.
        for (int i = data - 1; i >= 1; --i)
            put_char(rest[static_cast<size_t>(i)].offset(),
                     get_char(rest[static_cast<size_t>(i - 1)].offset()));
    }
    put_char(to, code);
    mark(t);
    return place_cursor_after_typing(t, format, sign);
}

// Looks from the cursor's own cell onwards for a place where it may stand: an input cell in 5250,
// and in 3270 a cell that is no attribute cell and, once protected cells are to be passed, not
// protected either. When a whole round finds none, the cursor stays where it was.
void ibm_advance_after_typing(bool pass_protected) {
    FieldDirection direction;
    const bool c5 = class_5250();
    bool pass = c5 || pass_protected;
    bool crossed = false;
    const Pos start = cursor();
    Pos p = start;
    const int n = cells();
    InputCells input;
    for (int i = 0; i <= n; ++i) {
        const int o = p.offset();
        if (attribute_cell(o)) {
            crossed = true;
            // In 3270 a protected and numeric attribute marks an autoskip field, so from here on
            // protected cells are passed over. A field that is only protected lets the cursor stop
            // in it.
            if (!c5 && (get_attr(o) & FA_PROTECTED) && (get_attr(o) & FA_NUMERIC))
                pass = true;
        } else if (c5 ? input(o) : !(get_attr(o) & FA_PROTECTED) || !pass) {
            put_cursor(p);
            // The direction comes first, since in 5250 it decides at which end of the row's part
            // the field starts.
            ibm_update_direction_modes();
            if (crossed || pass_protected)
                go_to_field_start_on_row();
            return;
        }
        p = next(p);
        if (p.row == start.row && p.col == start.col)
            break;
    }
}

// ---- Run operations

void ibm_field_edit(int operation, int count, int extra) {
    // Applies one operation to count cells from the cursor in typing order. The count comes from
    // the caller, who must have measured the field, because this walk does not stop at attribute
    // cells. For delete, extra is the number of characters to remove; for the right adjustments it
    // is how many leading characters to keep.
    FieldDirection direction;
    const Pos start = cursor();
    const int so = start.offset();
    // The quiet erase and the stamp work on protected cells too and leave the modified mark alone.
    if (operation != FIELD_OP_ERASE_QUIETLY && operation != FIELD_OP_STAMP) {
        if (get_attr(so) & FA_PROTECTED)
            return;
        mark(start);
    }
    std::vector<Pos> run;
    Pos p = start;
    // More cells than the screen has would visit some of them twice, and the shifts below would
    // then corrupt the run.
    count = std::clamp(count, 0, cells());
    run.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        run.push_back(p);
        bool wrapped = false;
        const Pos q = next(p, &wrapped);
        // A plain erase stops where typing order goes from the screen's end back to an earlier
        // row. The other operations follow the wrap.
        if (operation == FIELD_OP_ERASE && wrapped && q.row < p.row && i + 1 < count)
            break;
        p = q;
    }
    const int n = static_cast<int>(run.size());
    auto at = [&run](int i) { return run[static_cast<size_t>(i)].offset(); };
    switch (operation) {
        case FIELD_OP_ERASE:
        case FIELD_OP_ERASE_QUIETLY:
            for (int i = 0; i < n; ++i)
                put_char(at(i), 0);
            break;
        case FIELD_OP_DELETE: {
            // extra: how many characters go (one when not given).
            const int gone = std::clamp(extra, 1, std::max(1, n));
            // Front to back, as each source lies ahead of its target. With 5 cells and 2 to go,
            // cells 0 to 2 take cells 2 to 4, and the last two are cleared.
            for (int i = 0; i + gone < n; ++i)
                put_char(at(i), get_char(at(i + gone)));
            for (int i = std::max(0, n - gone); i < n; ++i)
                put_char(at(i), 0);
            break;
        }
        case FIELD_OP_INSERT:
            // The first cell keeps its old character for the caller to overwrite, and the last
            // cell's character is lost.
            for (int i = n - 1; i >= 1; --i)
                put_char(at(i), get_char(at(i - 1)));
            break;
        case FIELD_OP_RIGHT_ADJUST_BLANK:
        case FIELD_OP_RIGHT_ADJUST_ZERO: {
            const int k = std::clamp(extra, 0, n);
            // Copied out first, because the fill may cover the cells it came from. With 6 cells
            // and 2 kept, 12 ends as four fill characters and then 12.
            std::vector<int> kept;
            for (int i = 0; i < k; ++i)
                kept.push_back(get_char(at(i)));
            const int fill = operation == FIELD_OP_RIGHT_ADJUST_ZERO ? '0' : kBlankCode;
            for (int i = 0; i < n - k; ++i)
                put_char(at(i), fill);
            for (int i = 0; i < k; ++i)
                put_char(at(n - k + i), kept[static_cast<size_t>(i)]);
            break;
        }
        case FIELD_OP_COMPRESS: {
            std::vector<int> kept;
            for (int i = 0; i < n; ++i) {
                const int c = get_char(at(i));
                // Nulls go wherever they stand, blanks only before the first character. Null,
                // blank, A, null, blank, B becomes A, blank, B and three nulls.
                if (c == 0 || (c == kBlankCode && kept.empty()))
                    continue;
                kept.push_back(c);
            }
            const int m = static_cast<int>(kept.size());
            for (int i = 0; i < n; ++i)
                put_char(at(i), i < m ? kept[static_cast<size_t>(i)] : 0);
            // The cursor goes to the first free cell, where typing continues; a run without a free
            // cell leaves it in place.
            if (m < n)
                put_cursor(run[static_cast<size_t>(m)]);
            break;
        }
        case FIELD_OP_STAMP:
            for (int i = 1; i < n; ++i)
                put_attr(at(i), get_attr(so));
            break;
        case FIELD_OP_DUPLICATE: {
            const int dup = internal_of_ebcdic(EBCDIC_DUP);
            for (int i = 0; i < n; ++i)
                put_char(at(i), dup);
            break;
        }
        default: break;
    }
}

// ---- Editing keys

int ibm_delete_char() {
    // Removes the character at the cursor and closes the gap from the rest of the field. A cell
    // that takes no input is left alone without an operator error.
    const Pos c = cursor();
    if (!input_cell(c.offset()))
        return 0;
    int n;
    {
        FieldDirection direction;
        n = static_cast<int>(field_rest(c).size());
    }
    // The sign position keeps its place, so the shift ends one cell earlier. For the cursor on the
    // sign itself n becomes 0 and nothing is deleted.
    if (class_5250() && shift_code(c) == SHIFT_SIGNED_NUMERIC)
        --n;
    if (n > 0)
        ibm_field_edit(FIELD_OP_DELETE, n, 0);
    if (ibm_word_wrap_active())
        ibm_wrap_pull_up();
    return 0;
}

int ibm_backspace() {
    // In field reverse the newest character lies under the cursor and not before it, so it is
    // deleted in place. Once the count is used up, backspace works in the usual way.
    if (on(TM_IBM_FIELD_REVERSE) && es.push_count > 0) {
        ibm_delete_char();
        --es.push_count;
        return 0;
    }
    Pos p;
    {
        FieldDirection direction;
        p = prev(cursor());
    }
    if (!input_cell(p.offset())) {
        if (on(mode_backspace_deletes)) {
            ibm_operator_error(IBM_ERR_PROTECTED);
        } else if (class_5250()) {
            // To the last cell, on its row, of the previous input field.
            const Pos before = cursor();
            // When no other input cell turns up, q is set back to the starting position, so the
            // cursor ends where it was.
            put_cursor(p);
            int r = 0, c = 0;
            {
                FieldDirection direction;
                Pos q = p;
                bool found = false;
                InputCells input;
                for (int i = 0; i < cells(); ++i) {
                    q = prev(q);
                    if (input(q.offset())) {
                        found = true;
                        break;
                    }
                }
                if (!found)
                    q = before;
                r = q.row;
                c = q.col;
            }
            put_cursor({r, c});
        } else {
            put_cursor(p);
        }
        return 0;
    }
    put_cursor(p);
    if (on(mode_backspace_deletes))
        ibm_delete_char();
    return 0;
}

int ibm_erase_eof() {
    const Pos c = cursor();
    if (!input_cell(c.offset()))
        return 0;
    std::vector<Pos> rest;
    {
        FieldDirection direction;
        rest = field_rest(c);
    }
    if (ibm_is_unformatted()) {
        // No field: the erase ends at the screen's end.
        ibm_field_edit(FIELD_OP_ERASE, static_cast<int>(rest.size()), 0);
    } else {
        // A field that goes on past the screen's end into the first row is erased to its own
        // end: the host reads what the screen shows.
        mark(c);
        for (const Pos& p : rest)
            put_char(p.offset(), 0);
    }
    ibm_clear_field_exit_pending();
    return 0;
}

int ibm_erase_input() {
    const int n = cells();
    const int first = cell_offset(1, 1);
    InputCells input;
    // The offsets of the screen run on from cell (1,1) without gaps, so this pass needs no typing
    // order.
    for (int i = 0; i < n; ++i) {
        const int o = first + i;
        if (!input(o))
            continue;
        put_char(o, 0);
        put_attr(o, get_attr(o) | FA_MDT);
    }
    // Each field that holds an input cell is marked modified on its attribute cell. An attribute
    // cell governs the cells after it in typing order up to the next one, so one walk around the
    // screen from an attribute cell finds them all (a search per cell takes too long on a large
    // screen).
    int r = 1, c = 1;
    int fa = find_ext_a_in_typing_order(1, 1, true, EXT_A_ATTRIBUTE_CELL, &r, &c);
    const TypingWalk walk;
    // A negative fa means that the screen has no attribute cell, and then there is nothing to
    // mark. Otherwise n steps lead once around the screen and back to the first attribute cell, so
    // cells before it in screen order are matched with the field that wraps onto them.
    for (int i = 0; fa >= 0 && i < n; ++i) {
        walk.next(&r, &c);
        const int o = cell_offset(r, c);
        if (get_ext_a(o) & EXT_A_ATTRIBUTE_CELL)
            fa = o;
        else if (input(o))
            put_attr(fa, get_attr(fa) | FA_MDT);
    }
    ibm_clear_field_exit_pending();
    ibm_home();
    return 0;
}

int ibm_delete_word() {
    const Pos c = cursor();
    if (!input_cell(c.offset()))
        return 0;
    // Two rows at most, which also ends the loops when text pulled up from below keeps refilling
    // the cursor cell.
    const int limit = cols() * 2;
    if (ibm_word_wrap_active()) {
        // Each delete pulls text up from the next row, which the next delete then sees.
        for (int i = 0; i < limit && get_char(c.offset()) > kBlankCode; ++i)
            ibm_delete_char();
        for (int i = 0; i < limit && get_char(c.offset()) == kBlankCode; ++i)
            ibm_delete_char();
        return 0;
    }
    // The word and the blanks after it go in one move of the field's rest, not a walk of the
    // rest for each character.
    std::vector<Pos> rest;
    {
        FieldDirection direction;
        rest = field_rest(c);
    }
    int n = static_cast<int>(rest.size());
    if (class_5250() && shift_code(c) == SHIFT_SIGNED_NUMERIC)
        --n;
    auto char_at = [&rest](int i) { return get_char(rest[static_cast<size_t>(i)].offset()); };
    int word = 0;
    // A null ends the word and the blanks alike. With the cursor on A in AB, two blanks, CD, word
    // is 2 and blanks is 2, so four characters go and CD lands at the cursor.
    while (word < limit && word < n && char_at(word) > kBlankCode)
        ++word;
    int blanks = 0;
    while (blanks < limit && word + blanks < n && char_at(word + blanks) == kBlankCode)
        ++blanks;
    if (word + blanks > 0)
        ibm_field_edit(FIELD_OP_DELETE, n, word + blanks);
    return 0;
}

int ibm_close_field() {
    es.segment_active = false;
    const Pos c = cursor();
    if (!input_cell(c.offset()))
        return 0;
    // The direction has to be settled before the start is looked for, and the start has to be
    // reached before the rest is measured, because the compress runs from the cursor.
    ibm_update_direction_modes();
    go_to_field_start_on_row();
    int n;
    {
        FieldDirection direction;
        n = static_cast<int>(field_rest(cursor()).size());
    }
    ibm_field_edit(FIELD_OP_COMPRESS, n, 0);
    return 0;
}

// Answers -1 when refused, otherwise the AID to send or 0. In 5250 the DUP code fills the field
// from the cursor to its end; in 3270 it is typed as one character.
int ibm_dup() {
    const Pos c = cursor();
    const int o = c.offset();
    if (attribute_cell(o) || (get_attr(o) & FA_PROTECTED))
        return -1;
    int aid = 0;
    if (class_5250()) {
        const int format = format_byte(c);
        if (!(format & FMT_DUP_ENABLE)) {
            ibm_operator_error(IBM_ERR_DUP_NOT_PERMITTED);
            return -1;
        }
        int n;
        {
            FieldDirection direction;
            n = static_cast<int>(field_rest(c).size());
        }
        ibm_field_edit(FIELD_OP_DUPLICATE, n, 0);
        aid = (format & FMT_AUTO_ENTER) ? IBM_AID_AUTO_ENTER : 0;
    } else {
        ibm_type_character(EBCDIC_DUP, kKindEbcdic);
        // Typing moved the cursor on, perhaps into the next field already; the search for the next
        // input field must start from the DUP cell or it could skip one.
        put_cursor(c);
    }
    if (aid == 0)
        ibm_next_input_field();
    return aid;
}

namespace {

// Right-adjusts the field: the characters of its first k cells go to its end and the cells
// before them take the fill. In a signed numeric field the last cell is the sign position: it
// takes the sign (0 clears it) and stays out of the adjustment. The field is marked modified.
void right_adjust(std::vector<Pos> field, Pos c, int k, int kind, int sign) {
    if (field.empty())
        return;
    // A signed field of 6 cells with 123 typed, blank fill and a minus ends as two blanks, 123 and
    // the minus. The list is passed by value, so dropping its last cell here does not touch the
    // caller's.
    if (shift_code(c) == SHIFT_SIGNED_NUMERIC) {
        put_char(field.back().offset(), sign);
        field.pop_back();
    }
    const int n = static_cast<int>(field.size());
    k = std::clamp(k, 0, n);
    std::vector<int> kept;
    for (int i = 0; i < k; ++i)
        kept.push_back(get_char(field[static_cast<size_t>(i)].offset()));
    const int fill = kind == FIELD_OP_RIGHT_ADJUST_ZERO ? '0' : kBlankCode;
    for (int i = 0; i < n - k; ++i)
        put_char(field[static_cast<size_t>(i)].offset(), fill);
    for (int i = 0; i < k; ++i)
        put_char(field[static_cast<size_t>(n - k + i)].offset(), kept[static_cast<size_t>(i)]);
    mark(c);
}

}  // namespace

// Answers 1 when the field was adjusted and 0 when there was nothing to adjust; ibm_field_minus
// erases to the field's end on a 0. What stood from the cursor on is not kept, unless the full
// field counts it as typed.
int ibm_field_exit_adjust() {
    if (hebrew_edition() && on(TM_RIGHT_TO_LEFT_TYPING))
        return 0;
    const Pos c = cursor();
    const int kind = right_adjust_kind(c);
    if (!input_cell(c.offset()) || kind == 0)
        return 0;
    // What was typed before the cursor (and at it, when the field is full) goes to the end.
    int k = 0;
    const std::vector<Pos> field = whole_field(c, &k);
    // A full field has its cursor on the last character and not behind it, so that cell has to be
    // counted as well.
    if (es.exit_full && es.exit_offset == c.offset())
        ++k;
    k = std::min(k, static_cast<int>(field.size()));
    int sign = 0;
    if (shift_code(c) == SHIFT_SIGNED_NUMERIC && k > 0) {
        // A sign that is the last character before the cursor leaves the digits and goes to the
        // sign position. Without one, sign stays 0 and the position is cleared.
        const int ch = get_char(field[static_cast<size_t>(k - 1)].offset());
        if (ch == '+' || ch == '-') {
            sign = ch;
            --k;
        }
    }
    right_adjust(field, c, k, kind, sign);
    ibm_clear_field_exit_pending();
    return 1;
}

int ibm_field_exit(bool /*plus*/) {
    const Pos c = cursor();
    if (!input_cell(c.offset())) {
        ibm_operator_error(IBM_ERR_PROTECTED);
        return -1;
    }
    if (io_field(c)) {
        ibm_operator_error(IBM_ERR_DATA_NOT_ALLOWED);
        return -1;
    }
    const int format = format_byte(c);
    // Either way the text from the cursor on disappears: the adjustment keeps only what was typed,
    // and other fields are erased from the cursor unless it stands on the character typed last.
    if (right_adjust_kind(c) != 0)
        ibm_field_exit_adjust();
    else if (!es.stay)
        ibm_erase_eof();
    ibm_clear_field_exit_pending();
    if (class_5250() && (format & FMT_AUTO_ENTER))
        return IBM_AID_AUTO_ENTER;
    // The search for the next input field starts from the cell where the key was pressed.
    put_cursor(c);
    ibm_next_input_field();
    return 0;
}

int ibm_field_minus() {
    if (hebrew_edition() && on(TM_RIGHT_TO_LEFT_TYPING))
        return -1;
    const Pos c = cursor();
    if (!input_cell(c.offset())) {
        ibm_operator_error(IBM_ERR_PROTECTED);
        return -1;
    }
    const int shift = shift_code(c);
    if (!class_5250() || (shift != shift_numeric_only && shift != SHIFT_SIGNED_NUMERIC)) {
        ibm_operator_error(IBM_ERR_NOT_NUMERIC);
        return -1;
    }
    const int format = format_byte(c);
    // Says whether the last digit lies under the cursor (a full field) or in the cell before it;
    // both the target cell and the digit count below depend on it.
    const bool full_here = es.exit_full && es.exit_offset == c.offset();
    Pos target;
    {
        FieldDirection direction;
        target = full_here ? c : prev(c);
    }
    if (shift == shift_numeric_only) {
        if (right_adjust_kind(c) != 0 && input_cell(target.offset())) {
            // A numeric-only field has no sign position, so the minus is folded into the last
            // digit: 5 becomes N, which is 'J' plus 4. Characters other than digits are left as
            // they are.
            const int ch = get_char(target.offset());
            if (ch == '0')
                put_char(target.offset(), internal_of_ebcdic(ebcdic_negative_zero));
            else if (ch >= '1' && ch <= '9')
                put_char(target.offset(), 'J' + (ch - '1'));
            mark(target);
            if (!ibm_field_exit_adjust())
                ibm_erase_eof();
        } else {
            // Without a right adjustment the rest is erased and the field's last cell takes the
            // negative zero. The cells are gathered beforehand to know which one is last.
            std::vector<Pos> rest;
            {
                FieldDirection direction;
                rest = field_rest(c);
            }
            ibm_erase_eof();
            if (!rest.empty())
                put_char(rest.back().offset(), internal_of_ebcdic(ebcdic_negative_zero));
        }
    } else {
        // The sign goes to the sign position and the digits typed so far are adjusted.
        int k = 0;
        const std::vector<Pos> run = whole_field(c, &k);
        k += full_here ? 1 : 0;
        const int kind = right_adjust_kind(c);
        if (kind != 0) {
            right_adjust(run, c, k, kind, '-');
        } else if (!run.empty()) {
            put_char(run.back().offset(), '-');
            // Clears what lies between the digits and the sign position. With 6 cells and k of 3,
            // cells 3 and 4 become null and cell 5 holds the minus.
            for (size_t i = static_cast<size_t>(k); i + 1 < run.size(); ++i)
                put_char(run[i].offset(), 0);
            mark(c);
        }
    }
    ibm_clear_field_exit_pending();
    if (format & FMT_AUTO_ENTER)
        return IBM_AID_AUTO_ENTER;
    put_cursor(c);
    ibm_next_input_field();
    return 0;
}

int ibm_next_word() {
    FieldDirection direction;
    const Pos start = cursor();
    if (get_attr(start.offset()) & FA_PROTECTED)
        return 0;
    Pos p = start;
    const int n = cells();
    // Shared by both loops, so together they take at most one round of the screen.
    int i = 0;
    for (; i < n && get_char(p.offset()) > kBlankCode && !attribute_cell(p.offset()); ++i)
        p = next(p);
    if (attribute_cell(p.offset())) {
        put_cursor(p);
        return 0;
    }
    // When only empty cells follow up to the next attribute cell, or all the way round, the cursor
    // does not move.
    for (; i < n && blank(get_char(p.offset())); ++i) {
        p = next(p);
        if (attribute_cell(p.offset()) || (p.row == start.row && p.col == start.col))
            return 0;
    }
    put_cursor(p);
    return 0;
}

int ibm_prev_word() {
    FieldDirection direction;
    const Pos start = cursor();
    if (get_attr(start.offset()) & FA_PROTECTED)
        return 0;
    // Starts one cell back, so that a cursor on the first letter of a word reaches the word before
    // it.
    Pos p = prev(start);
    const int n = cells();
    int i = 0;
    for (; i < n && blank(get_char(p.offset())) && !attribute_cell(p.offset()); ++i)
        p = prev(p);
    for (; i < n && get_char(p.offset()) > kBlankCode && !attribute_cell(p.offset()); ++i)
        p = prev(p);
    // The walk ends one cell before the word, on a blank or an attribute cell, so one step forward
    // gives its first letter. With no word left in the field this is the field's first cell.
    put_cursor(next(p));
    return 0;
}

// ---- Right-to-left typing

bool ibm_5250_field_is_rtl(int row, int col) {
    if (!class_5250() || !hebrew_edition())
        return false;
    // The field's attribute cell lies before it in the screen's order, whatever way the field
    // is typed.
    const int saved = get_term_mode(TM_RIGHT_TO_LEFT_SCREEN);
    store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, on(TM_SCREEN_DIRECTION) ? 1 : 0);
    const int fa = ibm_field_attribute_cell(row, col);
    // Put back before the first return below, so that asking for a field's direction has no side
    // effect on the mode.
    store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, saved);
    const int shift = fa >= 0 ? get_color(fa) & FMT_SHIFT_CODE : 0;
    if (shift == shift_right_to_left)
        return true;
    // On a right-to-left screen only the numeric fields keep left-to-right typing.
    return on(TM_SCREEN_DIRECTION) && shift != shift_numeric_only && shift != shift_digits_only &&
           shift != SHIFT_SIGNED_NUMERIC;
}

bool ibm_5250_write_field_is_rtl() {
    return ibm_5250_field_is_rtl(get_write_row(), get_write_col());
}

void ibm_to_field_start_on_row() {
    FieldDirection direction;
    go_to_field_start_on_row();
}

// Sets the direction modes from the field under the cursor. In 5250 both the screen mode and the
// typing mode follow the field; in 3270 only the typing mode changes, and an unprotected numeric
// field is typed left to right whatever the screen does.
void ibm_update_direction_modes() {
    if (!hebrew_edition())
        return;
    const Pos c = cursor();
    if (class_5250()) {
        const bool rtl = ibm_5250_write_field_is_rtl();
        store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, rtl ? 1 : 0);
        store_term_mode_value(TM_RIGHT_TO_LEFT_TYPING, rtl ? 1 : 0);
        return;
    }
    const int attr = get_attr(c.offset());
    bool rtl;
    if ((attr & (FA_PROTECTED | FA_NUMERIC)) == FA_NUMERIC)
        rtl = false;
    else if (on(TM_AUTO_REVERSE))
        rtl = true;
    else
        rtl = on(TM_SCREEN_DIRECTION);
    store_term_mode_value(TM_RIGHT_TO_LEFT_TYPING, rtl ? 1 : 0);
}

int ibm_toggle_field_direction() {
    toggle_term_mode(TM_RIGHT_TO_LEFT_TYPING);
    go_to_field_start_on_row();
    return 0;
}

// Works as a pair of presses: the first starts typing against the natural direction, the second
// returns to it and closes the gap left in the segment. Whether this is the second is read from
// the typing mode differing from the natural direction.
int ibm_reverse() {
    const Pos c = cursor();
    if (class_5250()) {
        const int shift = shift_code(c);
        if (shift == SHIFT_SIGNED_NUMERIC) {
            ibm_operator_error(IBM_ERR_DIGITS_ONLY);
            return -1;
        }
        if (shift == shift_numeric_only) {
            ibm_operator_error(IBM_ERR_NUMERIC_ONLY);
            return -1;
        }
        if (shift == shift_digits_only)
            return -1;
    }
    const bool natural_rtl = on(TM_SCREEN_DIRECTION) ||
                             (class_5250() && shift_code(c) == shift_right_to_left);
    const bool typing_rtl = on(TM_RIGHT_TO_LEFT_TYPING);
    if (typing_rtl != natural_rtl) {
        toggle_term_mode(TM_RIGHT_TO_LEFT_TYPING);
        if (es.segment_active && es.segment_row == c.row) {
            // The segment's columns whichever way it runs: start 10 and length 5 cover 10 to 14
            // left to right, and 6 to 10 right to left. A cursor that has left them means that the
            // segment is no longer compressed.
            const int lo = std::min(es.segment_col, es.segment_col + (natural_rtl ? -1 : 1) * (es.segment_length - 1));
            const int hi = std::max(es.segment_col, es.segment_col + (natural_rtl ? -1 : 1) * (es.segment_length - 1));
            if (c.col >= lo && c.col <= hi) {
                // The compress works from the cursor and may move it, so the cursor is sent to the
                // segment's start and brought back afterwards.
                const Pos saved = cursor();
                put_cursor({es.segment_row, es.segment_col});
                ibm_field_edit(FIELD_OP_COMPRESS, es.segment_length, 0);
                put_cursor(saved);
            }
        }
        es.segment_active = false;
        return 0;
    }
    if (get_attr(c.offset()) & FA_PROTECTED)
        return 0;
    int blanks = 0;
    {
        FieldDirection direction;
        for (const Pos& p : field_rest(c)) {
            if (!blank(get_char(p.offset())))
                break;
            ++blanks;
        }
    }
    es.segment_active = true;
    if (blanks > 1) {
        es.segment_row = c.row;
        es.segment_col = c.col;
        es.segment_length = blanks;
        FieldDirection direction;
        // The cursor goes to the far end of the empty run, so that text typed the other way fills
        // it back towards the start. With 5 empty cells from column 10, left to right, it lands in
        // column 14. The mode is toggled after this walk, which still needs the natural direction.
        Pos p = c;
        for (int i = 0; i + 1 < blanks; ++i)
            p = next(p);
        put_cursor(p);
    }
    toggle_term_mode(TM_RIGHT_TO_LEFT_TYPING);
    return 0;
}

void ibm_apply_field_reverse() {
    // The mode has its new value already, so this tells whether field reverse has just begun or
    // just ended.
    const bool push = on(TM_IBM_FIELD_REVERSE);
    if (!es.push_count_kept) {
        // The data from the cursor to the last non-blank before the first null on the row.
        const Pos c = cursor();
        int count = 0;
        int seen = 0;
        FieldDirection direction;
        Pos p = c;
        for (int i = 0; i < cols(); ++i) {
            const int ch = get_char(p.offset());
            if (ch == 0 || attribute_cell(p.offset()))
                break;
            ++seen;
            // Blanks count only when a character follows them: A, B, blank, C, blank and then a
            // null give 4.
            if (ch != kBlankCode)
                count = seen;
            bool wrapped = false;
            p = next(p, &wrapped);
            if (wrapped)
                break;
        }
        es.push_count = count;
    }
    es.push_count_kept = false;
    const bool field_rtl = on(TM_RIGHT_TO_LEFT_TYPING);
    // While characters are pushed, the keyboard language is the opposite of the field's direction;
    // afterwards it follows the field again.
    store_term_mode_value(TM_HEBREW, push ? !field_rtl : field_rtl);
    reset_term_mode(TM_IBM_INPUT_INHIBITED);
    if (!push && es.push_count > 0) {
        const Pos c = cursor();
        const int step = field_rtl ? -1 : 1;
        // On leaving, the cursor passes the pushed text but stays on the row. From column 75 of 80
        // with 5 characters it reaches column 80, and as 5 is all that was left of the row, the
        // search for an input cell follows. With 3 characters it stops in column 78.
        const int col = std::clamp(c.col + step * es.push_count, 1, cols());
        const int left = field_rtl ? c.col - 1 : cols() - c.col;
        put_cursor({c.row, col});
        if (es.push_count >= left)
            ibm_advance_after_typing(false);
    }
    es.push_count = 0;
}

// ---- Word wrap in multi-row text fields

bool ibm_word_wrap_active() { return on(TM_WORD_WRAP) && !hebrew_edition(); }

namespace {

// The field of a text field on a row: its first column and its length, when the row holds an
// input field that ends in the last column.
bool text_field_on_row(int row, int* first, int* length) {
    // Lets row_continues ask for the row below the last one and simply get a no. The outputs are
    // not set when the answer is false.
    if (row < 1 || row > rows())
        return false;
    const int last = cols();
    if (!input_cell(cell_offset(row, last)))
        return false;
    int start = last;
    ibm_field_start_on_row(row, last, &start);
    *first = start;
    *length = last - start + 1;
    return true;
}

// Two rows belong to one text field when their input parts start in the same column and have the
// same length; nothing else ties them together.
bool row_continues(int row, int first, int length) {
    int f = 0, l = 0;
    return text_field_on_row(row + 1, &f, &l) && f == first && l == length;
}

std::vector<int> row_text(int row, int first) {
    std::vector<int> text;
    for (int c = first; c <= cols(); ++c)
        text.push_back(get_char(cell_offset(row, c)));
    return text;
}

// Cells beyond the end of the text become null, so a caller that shortened a row need not pad it.
void put_row_text(int row, int first, const std::vector<int>& text) {
    for (int c = first; c <= cols(); ++c) {
        const size_t i = static_cast<size_t>(c - first);
        put_char(cell_offset(row, c), i < text.size() ? text[i] : 0);
    }
    ibm_set_modified(row, first);
}

}  // namespace

// Answers false with nothing changed when the cursor is not in the last column of a row whose text
// field continues below. Otherwise the character is stored and the cursor moves to the next row.
bool ibm_wrap_at_row_end(int ch, int kind) {
    const Pos c = cursor();
    if (c.col != cols() || c.row >= rows() || !input_cell(c.offset()))
        return false;
    int first = 0, length = 0;
    if (!text_field_on_row(c.row, &first, &length))
        return false;
    if (!row_continues(c.row, first, length))
        return false;
    const int code = host_side(to_internal(ch, kind));
    put_char(c.offset(), code);
    mark(c);
    // The word that the character ends.
    int word_start = c.col;
    while (word_start > first && !blank(get_char(cell_offset(c.row, word_start - 1))))
        --word_start;
    bool next_blank = true;
    for (int col = first; col <= cols(); ++col)
        if (!blank(get_char(cell_offset(c.row + 1, col))))
            next_blank = false;
    // The word moves down when it is still unfinished, does not take up the whole row, and the row
    // below is empty, so that no text is overwritten. In 80 columns with a word from column 77,
    // four characters go to the next row's start and the cursor follows them to the fifth cell.
    if (code != kBlankCode && word_start > first && next_blank) {
        const int n = c.col - word_start + 1;
        for (int i = 0; i < n; ++i) {
            put_char(cell_offset(c.row + 1, first + i), get_char(cell_offset(c.row, word_start + i)));
            put_char(cell_offset(c.row, word_start + i), kBlankCode);
        }
        ibm_set_modified(c.row, first);
        ibm_set_modified(c.row + 1, first);
        put_cursor({c.row + 1, first + n});
    } else {
        put_cursor({c.row + 1, first});
    }
    return true;
}

void ibm_wrap_pull_up() {
    const Pos c = cursor();
    int first = 0, length = 0;
    if (!text_field_on_row(c.row, &first, &length) || !row_continues(c.row, first, length))
        return;
    std::vector<int> below = row_text(c.row + 1, first);
    // A blank at the front of the row below is removed by itself, one for each call, before any
    // word is considered. A null there counts as no text and ends the routine further down.
    if (!below.empty() && blank(below.front()) && below.front() != 0) {
        below.erase(below.begin());
        put_row_text(c.row + 1, first, below);
        return;
    }
    std::vector<int> here = row_text(c.row, first);
    int used = static_cast<int>(here.size());
    while (used > 0 && blank(here[static_cast<size_t>(used - 1)]))
        --used;
    size_t word = 0;
    while (word < below.size() && !blank(below[word]))
        ++word;
    if (word == 0)
        return;
    const int gap = used > 0 ? 1 : 0;
    // The word moves whole or not at all. In a row of 10 cells with 6 used, a word of 3 and its
    // gap just fit: the blank goes to index 6 and the word to 7 through 9.
    if (static_cast<int>(word) + gap > static_cast<int>(here.size()) - used)
        return;
    for (size_t i = 0; i < word; ++i)
        here[static_cast<size_t>(used + gap) + i] = below[i];
    if (gap)
        here[static_cast<size_t>(used)] = kBlankCode;
    below.erase(below.begin(), below.begin() + static_cast<long>(word));
    while (!below.empty() && below.front() == kBlankCode)
        below.erase(below.begin());
    put_row_text(c.row, first, here);
    put_row_text(c.row + 1, first, below);
    put_cursor(c);
}

void ibm_wrap_reflow() {
    const Pos c = cursor();
    int first = 0, length = 0;
    if (!text_field_on_row(c.row, &first, &length))
        return;
    // An empty last column means that no word runs over the row's edge, so there is nothing to
    // reflow.
    if (blank(get_char(cell_offset(c.row, cols()))))
        return;
    // Rows of the text field from the cursor row on, until one has room.
    int last_row = c.row;
    // The search ends at a row whose last column is empty. If the text field ends first, the
    // routine gives up here, before any row has been changed.
    while (!blank(get_char(cell_offset(last_row, cols())))) {
        if (!row_continues(last_row, first, length))
            return;
        ++last_row;
    }
    // From the bottom up, so that each row has handed its last word down before it receives the
    // one from the row above.
    for (int row = last_row - 1; row >= c.row; --row) {
        std::vector<int> text = row_text(row, first);
        size_t cut = text.size();
        while (cut > 0 && !blank(text[cut - 1]))
            --cut;
        // One word fills the row from edge to edge and cannot be split, so the reflow ends here.
        if (cut == 0)
            return;
        std::vector<int> moved(text.begin() + static_cast<long>(cut), text.end());
        std::vector<int> below = row_text(row + 1, first);
        std::vector<int> joined = moved;
        joined.push_back(kBlankCode);
        joined.insert(joined.end(), below.begin(), below.end());
        joined.resize(below.size());
        for (size_t i = cut; i < text.size(); ++i)
            text[i] = kBlankCode;
        put_row_text(row, first, text);
        put_row_text(row + 1, first, joined);
        // The cursor follows its character when that moved down. With first 1, cut 75 and the
        // cursor in column 78, its index 77 is the third moved character, so it lands in column 3
        // of the next row.
        if (row == c.row && c.col - first >= static_cast<int>(cut))
            put_cursor({row + 1, first + (c.col - first - static_cast<int>(cut))});
    }
}
