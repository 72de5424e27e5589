// Typing into the fields of the IBM presentation space and the field-editing keys: the 3270
// numeric lock, the 5250 shift and edit codes, insert and push typing, auto-skip and auto-enter,
// the modified data tags, the field-exit requirement of the 5250, DUP, FIELD EXIT, FIELD + and
// FIELD -, the word moves, right-to-left typing (REVERSE, push mode) and word wrap in text fields
// that span several rows.
//
// Every routine works at the write position, which the keyboard keeps equal to the cursor, and
// answers an attention identifier to send (the 5250 auto-enter 0xF1), 0, or -1 when refused.
#pragma once

// Operator error codes.
enum : int {
    IBM_ERR_DATA_NOT_ALLOWED = 4,
    IBM_ERR_PROTECTED = 5,
    IBM_ERR_DIGITS_ONLY = 10,
    IBM_ERR_SIGN_POSITION = 11,
    IBM_ERR_FIELD_FULL = 12,
    IBM_ERR_NOT_NUMERIC = 16,
    IBM_ERR_FIELD_EXIT_REQUIRED = 18,
    IBM_ERR_DUP_NOT_PERMITTED = 19,
    IBM_ERR_INVALID_FIELD_EXIT = 20,
    IBM_ERR_INVALID_HEX = 23,
    IBM_ERR_NUMERIC_ONLY = 24,
};

constexpr int IBM_AID_AUTO_ENTER = 0xF1;
// The DUP character and the field mark as EBCDIC bytes.
constexpr int EBCDIC_DUP = 0x1C;
constexpr int EBCDIC_FIELD_MARK = 0x1E;

// Reports an operator error: the 3270 only inhibits input, the 5250 also shows the code.
void ibm_operator_error(int code);

// Types one character (of the given code kind) at the cursor.
int ibm_type_character(int ch, int kind);

// The run operations over count cells from the write position in the field's typing order.
// extra: the characters a delete takes (one when less), the characters a right adjust keeps.
enum : int {
    FIELD_OP_ERASE = 1,
    FIELD_OP_DELETE = 2,
    FIELD_OP_INSERT = 3,
    FIELD_OP_RIGHT_ADJUST_BLANK = 4,
    FIELD_OP_COMPRESS = 5,
    FIELD_OP_ERASE_QUIETLY = 6,
    FIELD_OP_STAMP = 7,
    FIELD_OP_RIGHT_ADJUST_ZERO = 8,
    FIELD_OP_DUPLICATE = 9,
};
void ibm_field_edit(int operation, int count, int extra);

// Editing keys.
int ibm_backspace();
int ibm_delete_char();
int ibm_erase_eof();
int ibm_erase_input();
int ibm_delete_word();
int ibm_close_field();
int ibm_dup();
// FIELD EXIT (minus == false) and FIELD +: right adjust or erase, then auto enter or TAB.
int ibm_field_exit(bool plus);
int ibm_field_exit_adjust();
int ibm_field_minus();
int ibm_next_word();
int ibm_prev_word();
int ibm_reverse();
int ibm_toggle_field_direction();
// The multi-row text field under word wrap: the character typed in a row's last column
// (true when it was taken), the pull-up after a deletion and the reflow before an insert.
bool ibm_wrap_at_row_end(int ch, int kind);
void ibm_wrap_pull_up();
void ibm_wrap_reflow();
bool ibm_word_wrap_active();

// Cursor placement after typing: the next input cell in typing order from the write position.
void ibm_advance_after_typing(bool pass_protected);
// Direction modes of the field at the cursor (the Hebrew edition).
void ibm_update_direction_modes();
// Hebrew edition, 5250: whether the field holding the cell (or the write position) is typed
// right to left; false in other editions and classes.
bool ibm_5250_field_is_rtl(int row, int col);
bool ibm_5250_write_field_is_rtl();
// Moves the cursor to the first cell of its field on its row in the field's typing direction.
void ibm_to_field_start_on_row();
// The side effect of push mode (terminal mode 157) changing.
void ibm_apply_field_reverse();

// State of this file that the keyboard clears.
void ibm_clear_field_exit_pending();
void ibm_clear_stay_flag();
void ibm_reset_push_count();
bool ibm_field_exit_pending_unfilled();
bool ibm_cursor_key_flag();
void ibm_set_cursor_key_flag(bool on);

// Field measures.
// The attribute cell of the field holding the write position; -1 on an unformatted screen.
int ibm_cursor_field_attribute();
// Whether the cell at the position is an input cell.
bool ibm_input_cell_at(int row, int col);
// The 5250 field format byte of the field holding the cell (0 outside fields).
int ibm_field_format_at(int row, int col);
// The 5250 right-adjust kind of the field: 0 none, FIELD_OP_RIGHT_ADJUST_ZERO or _BLANK.
int ibm_field_right_adjust_at(int row, int col);
// The first cell of the field holding the cell on the cell's row.
void ibm_field_start_on_row(int row, int col, int* start_col);
// Whether the cursor's field has a 5250 numeric shift code (3, 5 or 7).
bool ibm_5250_cursor_in_numeric_field();
