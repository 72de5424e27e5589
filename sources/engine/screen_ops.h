// Screen operations: writing a run of host bytes into cells with the current rendition,
// inserting and deleting characters, columns and lines, scrolling the scroll region in four
// directions, erasing (with the protection rules of the erasure mode and of selective erase),
// filling a rectangle and changing a line's size.
//
// The operations that repaint open their own screen-update bracket; the plane-only forms change
// the planes and leave the display to their caller. Every position and count is clipped to the
// screen, the region or the line it acts on.
#pragma once

#include <cstdint>

// The longest run write_cells takes at once; longer runs are cut.
constexpr int write_cells_max = 260;

// Erase kinds (the low four bits of the kind word) and flags.
enum EraseKind : int {
    erase_kind_all = 3,        // protected cells are erased too
    erase_kind_erasable = 4,   // protected cells are erased only while the erasure mode is on
    erase_kind_selective = 5,  // protected cells are kept
    erase_kind_first_run = 6,  // as 5, the first unprotected run only
    erase_kind_fill = 7,       // unprotected runs are filled with a code in the rendition
    erase_kind_mask = 0x0F,
    erase_flag_rowwise = 0x10,   // per-row erase without the full-width line-size rule
    erase_flag_backward = 0x80,  // runs are taken from the end of the row towards its start
};

// Kinds of output of the IBM transparent-print filter.
enum IbmPrintOutput : int {
    ibm_print_output_bytes = 0,  // printer bytes, written as they are
    ibm_print_output_line = 1,   // internal codes, printed as a line
};

// Writes count host bytes (all with the same eighth bit) into the cells from (row, col),
// converted through the character sets in force and stamped with the current rendition; does
// not repaint. Answers the cells written, or in insert mode the width shifted when larger.
int write_cells(int row, int col, const uint8_t* bytes, int count);
// While held, write_cells reads the tables of the character sets for runs of seven-bit bytes
// once and keeps them. The holder promises that the sets, their single shifts and the modes
// they depend on change only where it calls forget_text_tables (or releases them).
void hold_text_tables();
void forget_text_tables();
void release_text_tables();
// The last byte write_cells stored (what REP repeats); 0 before the first.
int get_repeat_byte();

// Control-sequence handlers; they read the parameters of the current sequence.
void csi_insert_chars();
void csi_delete_chars();
void csi_insert_columns();
void csi_delete_columns();
void csi_insert_lines();
void csi_delete_lines();
void csi_erase_chars();
void csi_erase_in_line();
void csi_erase_in_display();
void screen_alignment_test();

// Rooms: how many cells or lines an edit at that position may move.
int char_edit_room(int row, int col);
int insert_room(int row, int col);
int insert_room_rtl(int row, int col);
int line_edit_room(int row);

// Operations with repaint.
void shift_lines_down(int row, int rows, int n);
void shift_lines_up(int row, int rows, int n);
void scroll_region_down(int n);
void scroll_region_up(int n);
void insert_lines_to_bottom(int n);
void delete_lines_to_bottom(int n);
void insert_lines_at(int row, int n);
void delete_lines_at(int row, int n);
void insert_lines(int n);
void delete_lines(int n);
void insert_lines_full_width(int n);
void delete_lines_full_width(int n);
void shift_rect_right(int row, int col, int rows, int cols, int n);
void shift_rect_left(int row, int col, int rows, int cols, int n);
void scroll_region_right(int n);
void scroll_region_left(int n);
void insert_columns(int col, int n);
void delete_columns(int col, int n);
void insert_chars(int n);
void delete_chars(int n);
void move_rect_repaint(int row, int col, int rows, int cols, int drow, int dcol);
void erase_rect_repaint(int row, int col, int rows, int cols);
void fill_rect(int row, int col, int rows, int cols, int code);
void set_line_size_at(int line, int size);

// Plane-only forms: the planes move now, the display later.
void shift_rows_down(int row, int rows, int n);
void shift_rows_up(int row, int rows, int n);
void scroll_region_up_plain(int n);
// Display-only forms.
void scroll_region_by(int n, bool expose);
void scroll_rows_display_up(int row, int rows, int n, bool expose);
void scroll_rows_display_down(int row, int rows, int n, bool expose);

// Erase primitives. Offsets are cell offsets of the active page (or of a status line).
void erase_area(int kind, bool all, bool repaint, int row, int col, int n, int code);
void erase_in_page(int kind, int first, int last, int code);
void erase_kind(int kind, int first, int last);
void erase_rect_kind5(int row, int col, int rows, int cols);
void erase_rect_kind5_repaint(int row, int col, int rows, int cols);
void erase_rect_kind7(int row, int col, int rows, int cols, int code);
