/*
 * Keeps the terminal's screen geometry in one object, `g`, and turns screen rows into buffer
 * lines, cell offsets and window positions. Cursor moves pass through `move_cursor` or its
 * shortcut `move_cursor_right_in_view`, which clear a pending wrap, store the position inside the
 * screen-update bracket, and refresh the status fields or note them for `release_cursor_fields`.
 * Setters that change the page, scroll region or margins first let waiting drawing or scrolling
 * finish, because that work belongs to the old values. The cursor ruler has its own stored row and
 * column, so its old lines can be erased after the cursor has moved on.
 */
#include "engine/screen_geometry.h"

#include <algorithm>

#include "engine/screen_update.h"
#include "engine/charsets.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/history.h"
#include "engine/host_data.h"
#include "engine/rendition.h"
#include "engine/repaint.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"

namespace {

constexpr int mode_erasure = 13;
constexpr int mode_vertical_coupling = 36;
constexpr int mode_cursor_ruler = 159;
constexpr int mode_view_locked = 193;
constexpr int mode_labels_line = 321;
constexpr int mode_ibm_history_scroll = 330;

// Status line type whose row is written by the host.
constexpr int status_line_host_writable = 2;
// Cursor-ruler values: the bit of weight 4 turns it on; 5 draws the row line only, 6 the
// column line only, 4 both.
constexpr int ruler_on_bit = 4;
constexpr int ruler_row_only = 5;
constexpr int ruler_col_only = 6;
// Colour slot of the ruler lines.
constexpr int ruler_color_slot = 70;
// Status fields refreshed by the geometry: page, cursor row, cursor column, position.
constexpr int field_page = 0;
constexpr int field_cursor_row = 1;
constexpr int field_cursor_col = 2;
constexpr int field_cursor_position = 29;
// Scroll notifications: the "position changed" action; scroll-to: the bottom of the history.
constexpr int scroll_action_position = 4;
constexpr int scroll_action_bottom = 7;


// The cell count never drops below this when set_config_lines computes it. Both numbers are
// repeated as literals in the header's Values, and the static_asserts further down stop the build
// if the two places disagree.
constexpr int default_cell_count = 29200;
constexpr int default_config_lines = 300;
constexpr int tandem_line_stride = 80;

// The single slot of save_cursor and restore_cursor, shared by the pages: a second save overwrites
// the first.
struct SavedCursor {
    bool saved = false;
    int row = 1;
    int col = 1;
    int attr = 0;
    bool autowrap = false;
    bool origin = false;
    bool erasure = false;
    bool has_charsets = false;
    charset_state_record charsets{};
};

// Deriving from Values lets the header's inline accessors read this same object through a const
// reference, while the fields added here stay private to the implementation.
struct Geometry : geometry_detail::Values {
    int page_cursor_row[page_cursor_count] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    int page_cursor_col[page_cursor_count] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    SavedCursor saved;
    int ruler_row = 1;
    int ruler_col = 1;
    // Set while the ruler's lines on the window need drawing again. As long as it is set,
    // draw_cursor_ruler draws nothing, so a repaint made in that state wipes the old line.
    bool ruler_redraw = true;
    // While the host-data road holds the cursor's status fields, the moves since it took them
    // (bits of moved_position, moved_row and moved_col).
    int field_hold_depth = 0;
    int fields_moved = 0;
};

// Separate bits, so that several held moves can be merged with OR and each field is refreshed
// once: a move along the row adds 1 and 4, giving 5.
constexpr int moved_position = 1;
constexpr int moved_row = 2;
constexpr int moved_col = 4;

Geometry g;

// Assigns into g instead of replacing it, so the reference that the inline accessors read through
// stays valid.
void reset_geometry_state() { g = Geometry(); }

int emulation_class() { return get_term_mode(TM_EMULATION_CLASS); }

bool is_dg_class(int cls) { return cls == class_dg || cls == class_dg_alt; }

bool in_ibm_class() { return is_ibm_class(emulation_class()); }

// Returns the view to the live screen when an IBM session shows history lines.
void return_to_live_screen() {
    if (is_term_mode_on(mode_ibm_history_scroll) && hook::lines_back() > 0)
        hook::sys_scroll_to(scroll_action_bottom, 0);
}

// Keeps a cursor row on the buffer: the two status rows stay, rows of 0 or less are history
// rows only in the IBM classes.
int clamp_cursor_row(int r) {
    if (is_status_row(r))
        return r;
    if (r <= 0)
        return in_ibm_class() ? r : 1;
    return std::min(r, last_buffer_row());
}

// The limit is the length of a buffer line, not the screen width: with 80 screen columns and a
// stride of 132, column 100 is a valid cursor position.
int clamp_cursor_col(int c) { return std::clamp(c, 1, std::max(1, g.line_stride)); }

// Must run before the scroll region or margins change, since a scroll that is still waiting refers
// to the bounds it was made with.
void catch_up_pending_scroll() {
    if (pending_scroll_operations() > 0)
        flush_pending_scroll();
}

// Keeps a bound of the scroll region within the rows of the buffer.
int clamp_region_row(int r) { return std::clamp(r, 1, std::max(1, g.total_lines - 2)); }

int clamp_margin_col(int c) { return std::clamp(c, 1, std::max(1, g.line_stride)); }

bool is_double_width_row(int r) { return get_line_size(row_to_line(r)) & line_double_width; }

int ruler_type() { return get_term_mode(mode_cursor_ruler); }
bool ruler_draws_row(int type) { return type == 4 || type == ruler_row_only; }
bool ruler_draws_col(int type) { return type == 4 || type == ruler_col_only; }

// During this call the ruler line is drawn or left out according to ruler_redraw, so callers set
// that flag and ruler_row first.
void repaint_row_across_view(int row) {
    hook::repaint_cells(row, g.view_left, 1, g.view_cols, true);
}

void repaint_col_over_view(int col) { hook::repaint_cells(g.view_top, col, g.view_rows, 1, false); }

static_assert(geometry_detail::Values{}.cell_count == default_cell_count);
static_assert(geometry_detail::Values{}.config_lines == default_config_lines);

}  // namespace

// Binds the header's read-only view to g; a change made to g here is seen at once by the
// accessors.
const geometry_detail::Values& geometry_detail::values = g;

static const ProcessStateReset reset_geometry{&reset_geometry_state};

int status_line_screen_row() { return is_term_mode_on(mode_labels_line) ? 0 : g.view_rows + 1; }

// ---- plain accessors

void set_screen_cols(int n) { g.screen_cols = std::max(1, n); }

// Whole pages only: 144 buffer lines with 24 rows give 6 pages, with 25 rows 5, and the 19 lines
// left over belong to no page. The count can be 0 when the buffer is shorter than a screen, which
// is why the page setters clamp against at least 1.
void set_screen_rows(int n) {
    g.screen_rows = std::max(1, n);
    g.page_count = get_buffer_lines() / g.screen_rows;
}

void set_line_stride(int n) { g.line_stride = std::max(1, n); }
void set_page_count(int n) { g.page_count = n; }
// At least 3, so that one buffer line remains beside the two status lines.
void set_total_lines(int n) { g.total_lines = std::max(3, n); }
void set_buffer_lines(int n) { set_total_lines(n + 2); }

// The stored value is n + 1. For n = 400 it becomes 401, and the cell count (401 + 2) * 80 =
// 32240; for n = 300 the product is 24240, so the count stays at 29200.
void set_config_lines(int n) {
    if (n > TANDEM_LINES_MAX || n + 1 <= g.config_lines)
        return;
    g.config_lines = n + 1;
    // The Tandem buffer has config_lines + 2 lines of 80 cells; the cell count holds all of
    // them, status lines included, and never falls below what the other classes use.
    g.cell_count = std::max(default_cell_count, (g.config_lines + 2) * tandem_line_stride);
}

void set_cell_count(int n) { g.cell_count = n; }
void set_write_row(int r) { g.write_row = r; }
void set_write_col(int c) { g.write_col = c; }
void set_view_left_request(int v) { g.view_left_request = v; }
void set_locked_rows(int n) { g.locked_rows = n; }
void set_memory_row_limit(int n) { g.memory_row_limit = n; }

// The lower bound is applied last, so the result is 1 even while the limit is still 0.
void set_memory_last_row(int n) {
    if (n > g.memory_row_limit)
        n = g.memory_row_limit;
    g.memory_last_row = std::max(1, n);
}


void set_active_page(int p) {
    p = std::clamp(p, 1, std::max(1, g.page_count));
    // Cells of the page that was on show are drawn before another page is written to.
    if (p != g.active_page)
        repaint_flush_deferred();
    g.active_page = p;
    g.page_first_line = page_first_line(g.active_page);
    g.page_first_cell = line_first_cell(g.page_first_line);
    hook::status_refresh_field(field_page);
}

void set_page_first_line(int line) {
    line = std::clamp(line, 1, std::max(1, g.total_lines - g.screen_rows + 1));
    if (line != g.page_first_line)
        repaint_flush_deferred();
    g.page_first_line = line;
    g.page_first_cell = line_first_cell(line);
}

void set_display_page(int p) {
    p = std::clamp(p, 1, std::max(1, g.page_count));
    if (p != g.display_page)
        repaint_flush_deferred();
    g.display_page = p;
}

// ---- region and margins

void set_scroll_region(int top, int bottom) {
    top = clamp_region_row(top);
    bottom = clamp_region_row(bottom);
    // A scroll still to be shown moved the rows of the region it was made in.
    if (top != g.scroll_top || bottom != g.scroll_bottom)
        catch_up_pending_scroll();
    g.scroll_top = top;
    g.scroll_bottom = bottom;
    g.scroll_height = std::max(0, g.scroll_bottom - g.scroll_top + 1);
}

void set_scroll_top(int top) { set_scroll_region(top, g.scroll_bottom); }
void set_scroll_bottom(int bottom) { set_scroll_region(g.scroll_top, bottom); }

// Follows the same order as set_scroll_region: clamp, finish a waiting scroll if a bound really
// changes, then store. Margins 10 and 70 give a width of 61.
void set_margins(int left, int right) {
    left = clamp_margin_col(left);
    right = clamp_margin_col(right);
    if (left != g.left_margin || right != g.right_margin)
        catch_up_pending_scroll();
    g.left_margin = left;
    g.right_margin = right;
    g.margin_width = std::max(0, g.right_margin - g.left_margin + 1);
}

void set_left_margin(int left) { set_margins(left, g.right_margin); }
void set_right_margin(int right) { set_margins(g.left_margin, right); }

// ---- view

void set_view_top(int v) {
    if (!is_term_mode_on(mode_view_locked))
        g.view_top = v;
}

void set_view_rows(int n) {
    if (!is_term_mode_on(mode_view_locked))
        g.view_rows = n;
}

void set_view_cols(int n) {
    if (!is_term_mode_on(mode_view_locked) && n > 0)
        g.view_cols = n;
}

// Moves the request along with the view; otherwise sync_view_left would later scroll back to an
// outdated request.
void set_view_left(int v) {
    if (is_term_mode_on(mode_view_locked))
        return;
    g.view_left = v;
    g.view_left_request = v;
}

void sync_view_left(bool allowed) {
    if (!allowed || g.view_left_request == g.view_left)
        return;
    set_view_left(g.view_left_request);
    hook::repaint_screen();
}

// ---- page cursors and write position

void set_page_cursor(int p, int r, int c) {
    if (p < 1 || p > page_cursor_count)
        return;
    g.page_cursor_row[p - 1] = r;
    g.page_cursor_col[p - 1] = c;
}

void get_page_cursor(int p, int* r, int* c) {
    bool known = p >= 1 && p <= page_cursor_count;
    *r = known ? g.page_cursor_row[p - 1] : 1;
    *c = known ? g.page_cursor_col[p - 1] : 1;
}

void reset_page_cursors() {
    for (int i = 0; i < page_cursor_count; ++i) {
        g.page_cursor_row[i] = 1;
        g.page_cursor_col[i] = 1;
    }
}

// In the IBM classes a row of 0 or less brings back the live screen and leaves the write row as it
// was; the column is stored in either case.
void set_write_position(int r, int c) {
    if (in_ibm_class() && r <= 0)
        return_to_live_screen();
    else
        g.write_row = r;
    g.write_col = c;
}

// ---- addressing

int line_last_cell(int l) { return line_first_cell(l) + g.screen_cols - 1; }


// Undoes row_to_line. The local status row is tested first because its number is the same as its
// line on every page, so the page offset must not be subtracted.
int line_to_row(int l) {
    if (l == g.total_lines)
        return l;
    return l - g.page_first_line + 1;
}

// For a history row this has a side effect: it moves the mark cursor and overwrites the one-line
// buffer. Two history rows therefore share the same offsets, and the cells of one must be used
// before the offset of another is asked for.
int geometry_detail::special_row_cell_offset(int r, int c) {
    if (r <= 0) {
        // A history row: the mark cursor goes to the top history line shown and then down to
        // row r, whose line is loaded into the one-line buffer.
        hook::history_mark_position();
        // The top history line shown is row 1 - lines_back. With 5 lines back, row -4 gives 0
        // steps and row 0 gives 4. A row above the top gives a negative count, so the loop is
        // skipped and the top line is loaded.
        int advance = r + hook::lines_back() - 1;
        for (int i = 0; i < advance; ++i)
            hook::history_next_line();
        load_history_row();
        return history_cell_base - 1 + c;
    }
    int line;
    // In the Data General classes the local status row's cells lie on the line right after the
    // first screenful; elsewhere they lie on the buffer's last line.
    if (r == g.total_lines)
        line = is_dg_class(emulation_class()) ? g.screen_rows + 1 : g.total_lines;
    else
        line = r + g.page_first_line - 1;
    return line_first_cell(line) + c - 1;
}

// Works for a page that is not active, using its regular start and not one moved by
// set_page_first_line. The status row is common to the pages. Rows must be 1 or more: history rows
// are not handled here.
int page_cell_offset(int p, int r, int c) {
    int line = r == g.total_lines ? r : r + page_first_line(p) - 1;
    return line_first_cell(line) + c - 1;
}

int cell_line(int o) {
    if (o == 0 || g.line_stride <= 0)
        return 0;
    return (o - 1) / g.line_stride + 1;
}

int cell_row(int o) { return line_to_row(cell_line(o)); }

// Page size is counted in full strides: 24 rows of 132 make 3168 cells, so offset 3168 is on page
// 1 and 3169 on page 2. The product is formed in long long so that it cannot overflow int.
int cell_page(int o) {
    long long page_cells = static_cast<long long>(g.line_stride) * g.screen_rows;
    if (o == 0 || page_cells <= 0)
        return 0;
    return static_cast<int>((o - 1) / page_cells + 1);
}

void cell_to_row_col(int o, int* r, int* c) {
    *r = cell_row(o);
    *c = o - line_first_cell(cell_line(o)) + 1;
}

int page_first_cell(int p) { return line_first_cell(page_first_line(p)); }

// Ends at the screen width, not at the end of the stride: for page 1 with 24 rows, 80 columns and
// a stride of 132 it is 23 * 132 + 80 = 3116.
int page_last_cell(int p) { return line_last_cell(p * g.screen_rows); }

int cursor_line() { return row_to_line(g.cursor_row); }
int scroll_top_line() { return row_to_line(g.scroll_top); }
int scroll_bottom_line() { return row_to_line(g.scroll_bottom); }
// Goes through cell_offset, so a row of 0 or less loads that history line as a side effect.
int row_first_cell(int r) { return cell_offset(r, 1); }
int row_last_cell(int r) { return row_first_cell(r) + g.screen_cols - 1; }
int cursor_row_first_cell() { return row_first_cell(g.cursor_row); }
int cursor_row_last_cell() { return row_last_cell(g.cursor_row); }
int scroll_top_first_cell() { return row_first_cell(g.scroll_top); }
int scroll_top_last_cell() { return row_last_cell(g.scroll_top); }
int scroll_bottom_first_cell() { return row_first_cell(g.scroll_bottom); }
int scroll_bottom_last_cell() { return row_last_cell(g.scroll_bottom); }
int cursor_cell_offset() { return cell_offset(g.cursor_row, g.cursor_col); }
int write_cell_offset() { return cell_offset(g.write_row, g.write_col); }

bool is_cell_on_page(int o, int p) { return cell_page(o) == p; }
bool is_cell_off_page(int o, int p) { return !is_cell_on_page(o, p); }
bool is_cell_on_active_page(int o) { return is_cell_on_page(o, g.active_page); }
bool is_cell_off_active_page(int o) { return !is_cell_on_active_page(o); }
bool cells_same_page(int o1, int o2) { return cell_page(o1) == cell_page(o2); }
bool cells_differ_page(int o1, int o2) { return !cells_same_page(o1, o2); }

// Finds the cell n places after the cursor, wrapping at the screen width, without moving the
// cursor. From column 75 of 80, n = 10 gives 85, which becomes column 5 of the next row. Past the
// last row it stops at the screen's last cell. Only a column beyond the right edge is carried, so
// n is expected to be 0 or more.
int cell_offset_advance(int n) {
    int cols = std::max(1, g.screen_cols);
    int col = g.cursor_col + n % cols;
    int row = g.cursor_row + n / cols;
    if (col > cols) {
        ++row;
        col -= cols;
    }
    if (row > g.screen_rows) {
        row = g.screen_rows;
        col = cols;
    }
    return cell_offset(row, col);
}

// Plain subtraction with no clipping: results outside 1 to the view's size mean the cell is not
// shown. Double-width rows and history lines shown above the region are not accounted for;
// cursor_pixel_rect adds those.
void cell_to_view(int r, int c, int* view_row, int* view_col) {
    *view_row = r - g.view_top + 1;
    *view_col = c - g.view_left + 1;
}

// ---- cursor movement

void move_cursor(int r, int c) {
    const int cls = emulation_class();
    if (is_ibm_class(cls) && r <= 0)
        return_to_live_screen();
    r = clamp_cursor_row(r);
    c = clamp_cursor_col(c);
    // Each character takes two columns on a double-width row, so an 80-column screen has only 40
    // positions there.
    if (is_double_width_row(r))
        c = std::min(c, std::max(1, g.screen_cols / 2));
    const bool row_changed = r != g.cursor_row;
    const bool col_changed = c != g.cursor_col;
    if (!row_changed && !col_changed)
        return;

    hook::clear_pending_wrap();
    begin_screen_update();
    if (row_changed) {
        g.cursor_row = r;
        // A Tandem's display memory reaches down to every row the cursor has been on, however
        // the host's data was cut into reads.
        if (cls == class_tandem && r <= g.screen_rows && r > g.memory_last_row)
            set_memory_last_row(r);
        bool coupled = is_term_mode_on(mode_vertical_coupling) || cls == class_tandem ||
                       cls == class_hp;
        bool outside = r < g.view_top || r > g.view_top + g.view_rows - 1;
        // Scrolls just far enough: a row above the view becomes its top, a row below becomes its
        // last row. With 24 view rows, row 30 gives a top of 30 - 24 + 1 = 7.
        if (coupled && !is_term_mode_on(TM_CURSOR_ON_STATUS_LINE) && outside) {
            int new_top = r < g.view_top ? r : r - g.view_rows + 1;
            if (ruler_draws_row(ruler_type())) {
                // The ruler is a line on the window's pixels, which a comparison of cells would
                // not notice. With the batch flag off the row is drawn without comparing, and
                // ruler_redraw keeps the line out of it, so the old line is gone before the view
                // moves. The flag must be put back afterwards.
                int batch = exchange_batch_flag(0);
                if (batch) {
                    g.ruler_redraw = true;
                    repaint_row_across_view(g.ruler_row);
                }
                exchange_batch_flag(batch);
            }
            set_view_top(new_top);
            if (is_term_mode_on(TM_UNSCALED_SCREEN))
                hook::sys_on_vscroll(scroll_action_position, -1);
            hook::repaint_screen();
        }
    }
    if (col_changed) {
        g.cursor_col = c;
        bool outside = c < g.view_left || c > g.view_left + g.view_cols - 1;
        if (is_term_mode_on(TM_HORIZONTAL_COUPLING) && outside) {
            bool keep_view = false;
            // A blank cell one step beyond an 80-column view does not scroll it, which is where
            // the cursor lands after filling the last column. That is column 81 with the view at
            // 1; right to left with a right margin of 132, it is column 52 with the view at 53.
            if (is_dg_class(cls) && g.view_cols == 80 && get_char(cell_offset(r, c)) == blank_code) {
                if (is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN))
                    keep_view = c == g.view_left - 1 && c == g.right_margin - 80;
                else
                    keep_view = g.view_left == 1 && c == 81;
            }
            if (!keep_view)
                hook::keep_column_in_view(c, c);
            if (is_term_mode_on(TM_UNSCALED_SCREEN))
                hook::sys_on_hscroll(scroll_action_position, -1);
        }
    }
    end_screen_update();
    // Held moves only record which fields changed. The HP attribute is still taken from the cell
    // under the cursor at once, because it is current state and not a status field.
    if (g.field_hold_depth > 0) {
        g.fields_moved |= moved_position | (row_changed ? moved_row : 0) |
                          (col_changed ? moved_col : 0);
        if (cls == class_hp)
            cur_attr(get_attr(cursor_cell_offset()));
        return;
    }
    hook::status_refresh_field(field_cursor_position);
    if (cls == class_hp)
        cur_attr(get_attr(cursor_cell_offset()));
    if (row_changed)
        hook::status_refresh_field(field_cursor_row);
    if (col_changed)
        hook::status_refresh_field(field_cursor_col);
}

// Repeats the column part of move_cursor for the simple case, so a new step added there for column
// moves probably belongs here too. The checks come before any change, which lets the caller fall
// back to move_cursor on false. HP is excluded because each move there must also load the cell's
// attribute.
bool move_cursor_right_in_view(int c) {
    const int r = g.cursor_row;
    if (c <= g.cursor_col || c > g.line_stride || r < 1 || clamp_cursor_row(r) != r ||
        is_double_width_row(r) || emulation_class() == class_hp)
        return false;
    // Without horizontal coupling the view does not follow the cursor, so a column outside it is
    // accepted as well.
    if (is_term_mode_on(TM_HORIZONTAL_COUPLING) &&
        (c < g.view_left || c > g.view_left + g.view_cols - 1))
        return false;
    hook::clear_pending_wrap();
    begin_screen_update();
    g.cursor_col = c;
    end_screen_update();
    if (g.field_hold_depth > 0) {
        g.fields_moved |= moved_position | moved_col;
        return true;
    }
    hook::status_refresh_field(field_cursor_position);
    hook::status_refresh_field(field_cursor_col);
    return true;
}

void hold_cursor_fields() { ++g.field_hold_depth; }

// Only the outermost release refreshes, and a release without a matching hold does nothing. The
// recorded bits are cleared before the hooks are called, so the next hold starts empty.
void release_cursor_fields() {
    if (g.field_hold_depth <= 0 || --g.field_hold_depth > 0)
        return;
    const int moved = g.fields_moved;
    g.fields_moved = 0;
    if (moved & moved_position)
        hook::status_refresh_field(field_cursor_position);
    if (moved & moved_row)
        hook::status_refresh_field(field_cursor_row);
    if (moved & moved_col)
        hook::status_refresh_field(field_cursor_col);
}

void move_cursor_row(int r) { move_cursor(r, g.cursor_col); }

void move_cursor_col(int c) { move_cursor(g.cursor_row, c); }

void save_cursor() {
    SavedCursor& s = g.saved;
    s.saved = true;
    s.row = g.cursor_row;
    s.col = g.cursor_col;
    s.attr = get_cur_attr();
    s.autowrap = is_term_mode_on(TM_AUTOWRAP);
    s.origin = is_term_mode_on(TM_ORIGIN);
    s.erasure = is_term_mode_on(mode_erasure);
    s.charsets = charset_state();
    s.has_charsets = true;
}

// Does nothing when no cursor was saved, and keeps the slot, so the same state can be restored
// again. The position is clamped afresh by move_cursor, as the geometry may have changed since the
// save.
void restore_cursor() {
    SavedCursor& s = g.saved;
    if (!s.saved)
        return;
    move_cursor(s.row, s.col);
    // Must follow the move: in the HP class move_cursor replaces the current attribute with that
    // of the target cell.
    cur_attr(s.attr);
    change_term_mode(TM_AUTOWRAP, s.autowrap);
    change_term_mode(TM_ORIGIN, s.origin);
    change_term_mode(mode_erasure, s.erasure);
    if (s.has_charsets)
        charset_state() = s.charsets;
}

void forget_saved_cursor() { g.saved.saved = false; }

bool has_saved_cursor() { return g.saved.saved; }

// Home is the region's top and left margin in origin mode, else (1, 1), but never above or left of
// the view: with the view's top at 7 and no origin mode, the cursor goes to row 7.
void cursor_home() {
    int r = 1;
    int c = 1;
    if (is_term_mode_on(TM_ORIGIN)) {
        r = g.scroll_top;
        c = g.left_margin;
    }
    move_cursor(std::max(r, g.view_top), std::max(c, g.view_left));
}

// ---- cursor ruler

void update_cursor_ruler() {
    int type = ruler_type();
    if (!(type & ruler_on_bit))
        return;
    bool redraw = g.ruler_redraw;
    // Cleared before the repaints, since draw_cursor_ruler draws nothing while it is set. The
    // batch flag is off meanwhile, so strips whose cells have not changed are drawn too.
    g.ruler_redraw = false;
    int batch = exchange_batch_flag(0);
    if (ruler_draws_col(type)) {
        if (redraw && g.cursor_col == g.ruler_col) {
            repaint_col_over_view(g.ruler_col);
        } else if (g.cursor_col != g.ruler_col) {
            int old = g.ruler_col;
            g.ruler_col = g.cursor_col;
            repaint_col_over_view(old);
            repaint_col_over_view(g.ruler_col);
        }
    }
    if (ruler_draws_row(type) && (redraw || g.cursor_row != g.ruler_row)) {
        int old = g.ruler_row;
        g.ruler_row = g.cursor_row;
        // The old row may have left the view after a vertical scroll; then there is no line to
        // erase.
        if (old >= g.view_top && old <= g.view_top + g.view_rows - 1)
            repaint_row_across_view(old);
        repaint_row_across_view(g.ruler_row);
    }
    exchange_batch_flag(batch);
}

// Notes that a changed rectangle crosses the ruler; nothing is drawn until update_cursor_ruler
// runs. Touching either line is enough, as each spans the whole view.
void ruler_hit_rect(int r, int c, int rows, int cols) {
    if (!(ruler_type() & ruler_on_bit))
        return;
    bool row_hit = g.ruler_row >= r && g.ruler_row <= r + rows - 1;
    bool col_hit = g.ruler_col >= c && g.ruler_col <= c + cols - 1;
    if (row_hit || col_hit)
        g.ruler_redraw = true;
}

// Adds the ruler to a stretch of cells just painted, area being its pixels and view_col its first
// view column. The row line runs along the bottom edge of the cells.
void draw_cursor_ruler(int view_row, int view_col, const PixelBox& area, int cell_width,
                       int cols) {
    if (g.ruler_redraw)
        return;
    int type = ruler_type();
    if (!(type & ruler_on_bit))
        return;
    if (ruler_draws_row(type) && g.ruler_row - g.view_top + 1 == view_row)
        draw_ruler_line(area.left, area.bottom, area.right, area.bottom);
    if (ruler_draws_col(type)) {
        int l = g.ruler_col - g.view_left + 1;
        if (l >= view_col && l <= view_col + cols - 1) {
            // With view_col 10, cells 8 pixels wide and the ruler on view column 12, the line is
            // 16 pixels from the left edge, or 23 with the screen direction mode on, at the cell's
            // other side.
            int x = area.left + (l - view_col) * cell_width;
            if (is_term_mode_on(TM_SCREEN_DIRECTION))
                x += cell_width - 1;
            draw_ruler_line(x, area.top, x, area.bottom);
        }
    }
}

void draw_ruler_line(int x1, int y1, int x2, int y2) {
    hook::sys_draw_line(x1, y1, x2, y2, ruler_color_slot);
}

bool cursor_ruler_draws_row() { return ruler_draws_row(ruler_type()); }

int get_ruler_row() { return g.ruler_row; }
int get_ruler_col() { return g.ruler_col; }
bool get_ruler_redraw() { return g.ruler_redraw; }

// ---- cursor drawing

// While history lines are shown above the scroll region, the region's rows sit lower by as many
// lines: the rows the cursor moves down by, or -1 when that takes it below the region, off the
// screen (the history lines are never drawn with the cursor on them).
static int cursor_history_shift() {
    const int back = history_lines_back(history_object());
    if (back <= 0 || g.cursor_row == g.total_lines)
        return 0;
    const int top = std::max(get_scroll_top(), 1);
    const int bottom = get_scroll_bottom();
    if (g.cursor_row < top || g.cursor_row > bottom)
        return 0;
    // With 5 history lines shown and a region ending at row 24, a cursor on row 10 is drawn 5 rows
    // lower, while row 20 would land on 25 and gives -1.
    return g.cursor_row + back > bottom ? -1 : back;
}

// Returns whether the cursor is inside the view; both outputs are filled in even when it is not.
bool cursor_pixel_rect(int* view_row, int* view_col) {
    int vr = 0;
    int vc = 0;
    cell_to_view(g.cursor_row, g.cursor_col, &vr, &vc);
    if (is_double_width_row(g.cursor_row))
        vc = (2 * g.cursor_col - g.view_left + 1 + 1) / 2;
    const int shift = cursor_history_shift();
    if (shift < 0) {
        *view_row = vr;
        *view_col = vc;
        return false;
    }
    vr += shift;
    int first_row = 1;
    int last_row = g.view_rows;
    // The host-writable status line lies outside the view's rows, so the allowed range is changed
    // to include its window row, which is 0 or the row below the view.
    if (g.cursor_row == g.total_lines &&
        get_term_mode(TM_STATUS_LINE_TYPE) == status_line_host_writable) {
        vr = status_line_screen_row();
        first_row = vr;
        last_row = g.view_rows + 1;
    }
    *view_row = vr;
    *view_col = vc;
    return vr >= first_row && vr <= last_row && vc >= 1 && vc <= g.view_cols;
}

bool refresh_cursor_rect() {
    int vr = 0;
    int vc = 0;
    return cursor_pixel_rect(&vr, &vc);
}

void cursor_view_position() {
    // A cursor pushed off the region gives -1, which is raised to 0 here: the window gets the
    // unshifted row, and visibility has to be asked of cursor_pixel_rect.
    int vr = g.cursor_row - g.view_top + 1 + std::max(cursor_history_shift(), 0);
    if (g.cursor_row == g.total_lines)
        vr = status_line_screen_row();
    int line_attr = get_line_size(row_to_line(g.cursor_row));
    int vc = g.cursor_col - g.view_left + 1;
    if (line_attr & line_double_width)
        vc = g.cursor_col - (g.view_left + 1) / 2 + 1;
    hook::sys_update_cursor_rect(vr, vc, line_attr, 0);
}
