// Screen geometry: how large the screen is, how its rows map onto the lines of the cell buffer,
// which page is written and which is shown, where the cursor and the block-mode write position
// stand, the scroll region and margins, and the part of the buffer the window shows (the view).
//
// Everything is 1-based. A row is a screen row (1 .. screen rows, plus the two status rows); a
// line is a line of the cell buffer; a cell offset indexes the screen planes (offset 0 is never
// used). Rows of 0 or less address history lines: their offsets start at 1,000,000 and read a
// one-line buffer loaded from the history.
#pragma once

#include "settings/session_limits.h"

// Offset of the first cell of a history row.
constexpr int history_cell_base = 1000000;
// Pages whose cursor is remembered.
constexpr int page_cursor_count = 10;

// The values behind the plain accessors, which are inline: the receive road reads them for every
// character and control it handles. Only screen_geometry.cpp changes them.
namespace geometry_detail {
struct Values {
    int screen_cols = 80;
    int screen_rows = 24;
    int line_stride = 132;
    int total_lines = 146;
    int cell_count = 29200;
    int config_lines = 300;
    int page_count = 1;
    int active_page = 1;
    int display_page = 1;
    int page_first_line = 0;
    int page_first_cell = 0;
    int cursor_row = 1;
    int cursor_col = 1;
    int write_row = 1;
    int write_col = 1;
    int view_top = 0;
    int view_left = 0;
    int view_rows = 24;
    int view_cols = 80;
    int view_left_request = 0;
    int scroll_top = 0;
    int scroll_bottom = 0;
    int scroll_height = 0;
    int left_margin = 0;
    int right_margin = 0;
    int margin_width = 0;
    int locked_rows = 0;
    int memory_row_limit = 0;
    int memory_last_row = 1;
};
extern const Values& values;
}  // namespace geometry_detail

// Plain accessors.
inline int get_screen_cols() { return geometry_detail::values.screen_cols; }
void set_screen_cols(int n);
inline int get_screen_rows() { return geometry_detail::values.screen_rows; }
// Also recomputes the page count.
void set_screen_rows(int n);
inline int get_line_stride() { return geometry_detail::values.line_stride; }
void set_line_stride(int n);
inline int get_page_count() { return geometry_detail::values.page_count; }
void set_page_count(int n);
inline int get_total_lines() { return geometry_detail::values.total_lines; }
void set_total_lines(int n);
inline int get_buffer_lines() { return geometry_detail::values.total_lines - 2; }
// Stores n + 2 lines (the two status lines follow the buffer lines).
void set_buffer_lines(int n);
inline int get_config_lines() { return geometry_detail::values.config_lines; }
// The Tandem line capacity; only raises it, and grows the cell count to hold its lines. Counts
// above TANDEM_LINES_MAX are refused.
void set_config_lines(int n);
inline int get_cell_count() { return geometry_detail::values.cell_count; }
void set_cell_count(int n);
inline int get_cursor_row() { return geometry_detail::values.cursor_row; }
inline int get_cursor_col() { return geometry_detail::values.cursor_col; }
inline int get_write_row() { return geometry_detail::values.write_row; }
void set_write_row(int r);
inline int get_write_col() { return geometry_detail::values.write_col; }
void set_write_col(int c);
inline int get_scroll_top() { return geometry_detail::values.scroll_top; }
inline int get_scroll_bottom() { return geometry_detail::values.scroll_bottom; }
inline int get_scroll_height() { return geometry_detail::values.scroll_height; }
inline int get_left_margin() { return geometry_detail::values.left_margin; }
inline int get_right_margin() { return geometry_detail::values.right_margin; }
inline int get_margin_width() { return geometry_detail::values.margin_width; }
inline int get_view_top() { return geometry_detail::values.view_top; }
inline int get_view_left() { return geometry_detail::values.view_left; }
inline int get_view_rows() { return geometry_detail::values.view_rows; }
inline int get_view_cols() { return geometry_detail::values.view_cols; }
inline int get_view_left_request() { return geometry_detail::values.view_left_request; }
void set_view_left_request(int v);
inline int get_locked_rows() { return geometry_detail::values.locked_rows; }
void set_locked_rows(int n);
inline int get_memory_row_limit() { return geometry_detail::values.memory_row_limit; }
void set_memory_row_limit(int n);
inline int get_memory_last_row() { return geometry_detail::values.memory_last_row; }
// Stores n kept within 1 .. the memory row limit.
void set_memory_last_row(int n);
inline int get_active_page() { return geometry_detail::values.active_page; }
void set_active_page(int p);
// Puts the active page's first line elsewhere in the buffer (a spare page that the emulation
// shows for a while), kept so that a whole screen fits below it.
void set_page_first_line(int line);
inline int get_display_page() { return geometry_detail::values.display_page; }
void set_display_page(int p);
inline int get_page_first_line() { return geometry_detail::values.page_first_line; }
inline int get_page_first_cell() { return geometry_detail::values.page_first_cell; }

// Scroll region and side margins; bounds from outside are kept within the buffer.
void set_scroll_region(int top, int bottom);
void set_scroll_top(int top);
void set_scroll_bottom(int bottom);
void set_margins(int left, int right);
void set_left_margin(int left);
void set_right_margin(int right);

// View setters; refused while the view geometry is locked.
void set_view_top(int v);
void set_view_rows(int n);
void set_view_cols(int n);
void set_view_left(int v);
// After host output: scrolls the view to the requested left column when allowed.
void sync_view_left(bool allowed);

// The cursor of pages 1 to 10; other pages read (1, 1) and are not stored.
void set_page_cursor(int p, int r, int c);
void get_page_cursor(int p, int* r, int* c);
void reset_page_cursors();

// Block-mode write position.
void set_write_position(int r, int c);

// The last row of the active page whose line is a buffer line.
inline int last_buffer_row() {
    const int first = geometry_detail::values.page_first_line;
    const int rows = get_buffer_lines() - (first > 1 ? first : 1) + 1;
    return rows > 1 ? rows : 1;
}
// The host-writable and the local status row.
inline bool is_status_row(int r) {
    return r == geometry_detail::values.total_lines || r == geometry_detail::values.total_lines - 1;
}
// The window row on which the local status line is shown: 0 above the view while the labels
// line is shown, else the row below the view.
int status_line_screen_row();

// Addressing.
inline int page_first_line(int p) { return (p - 1) * geometry_detail::values.screen_rows + 1; }
inline int line_first_cell(int l) { return (l - 1) * geometry_detail::values.line_stride + 1; }
int line_last_cell(int l);
inline int row_to_line(int r) {
    if (r <= 0)
        return history_cell_base;
    if (r == geometry_detail::values.total_lines)
        return r;
    return r + geometry_detail::values.page_first_line - 1;
}
int line_to_row(int l);
namespace geometry_detail {
// cell_offset of a history row or of the local status row.
int special_row_cell_offset(int r, int c);
}  // namespace geometry_detail
inline int cell_offset(int r, int c) {
    if (r <= 0 || r == geometry_detail::values.total_lines)
        return geometry_detail::special_row_cell_offset(r, c);
    return line_first_cell(r + geometry_detail::values.page_first_line - 1) + c - 1;
}
int page_cell_offset(int p, int r, int c);
int cell_line(int o);
int cell_row(int o);
int cell_page(int o);
void cell_to_row_col(int o, int* r, int* c);
int page_first_cell(int p);
int page_last_cell(int p);
int cursor_line();
int scroll_top_line();
int scroll_bottom_line();
int row_first_cell(int r);
int row_last_cell(int r);
int cursor_row_first_cell();
int cursor_row_last_cell();
int scroll_top_first_cell();
int scroll_top_last_cell();
int scroll_bottom_first_cell();
int scroll_bottom_last_cell();
int cursor_cell_offset();
int write_cell_offset();
bool is_cell_on_page(int o, int p);
bool is_cell_off_page(int o, int p);
bool is_cell_on_active_page(int o);
bool is_cell_off_active_page(int o);
bool cells_same_page(int o1, int o2);
bool cells_differ_page(int o1, int o2);
int cell_offset_advance(int n);
void cell_to_view(int r, int c, int* view_row, int* view_col);

// Cursor movement. Positions from outside are kept on the buffer: the row within the
// addressable lines of the active page, the column within the line.
void move_cursor(int r, int c);
void move_cursor_row(int r);
void move_cursor_col(int c);
// move_cursor for a move to the right along the cursor's row that keeps the cursor in the view
// (outside the HP class): the usual move after text. False, having done nothing, for any other.
bool move_cursor_right_in_view(int c);
// Between these the cursor's status fields are not refreshed on every move: the release
// refreshes those that a move touched, once, with the cursor as it is then. They nest.
void hold_cursor_fields();
void release_cursor_fields();
void save_cursor();
void restore_cursor();
void forget_saved_cursor();
bool has_saved_cursor();
void cursor_home();

// Cursor ruler (cross-hair lines through the cursor).
void update_cursor_ruler();
void ruler_hit_rect(int r, int c, int rows, int cols);
struct PixelBox {
    int top, left, bottom, right;
};
void draw_cursor_ruler(int view_row, int view_col, const PixelBox& area, int cell_width,
                       int cols);
void draw_ruler_line(int x1, int y1, int x2, int y2);
// Whether the cursor ruler draws a line along the cursor's row (on the window's pixels, where
// a move of the rows would take it along).
bool cursor_ruler_draws_row();
int get_ruler_row();
int get_ruler_col();
bool get_ruler_redraw();

// Cursor drawing helpers.
bool cursor_pixel_rect(int* view_row, int* view_col);
bool refresh_cursor_rect();
void cursor_view_position();
