// Repaint and refresh: how changed cells reach the window. repaint_cells draws a rectangle of
// cells through the window bridge, cut into runs of cells that look alike, and, while host data
// is being processed (the host-batch flag), compares each run with a shadow copy of what the
// window already shows so that only the cells that differ are drawn. Around it stand the
// whole-screen redraws, the view over history lines, the display side of scrolling, page
// switching, panning and the frame around the cell grid.
//
// The shadow copy lies in the reserve of the screen planes: window rows 1 to 44, columns 1 to
// 132 (shadow_cell_offset), with the line size last drawn on each window row beside it.
#pragma once

// Draws the rectangle; split cuts each row into runs of equal looks, otherwise each row's span
// is one run drawn with the looks of its first cell.
void repaint_cells(int row, int col, int rows, int cols, bool split);
// While a burst of host data is taken in, the cells it changes are drawn once, at its end:
// between repaint_defer_begin and the matching repaint_defer_end, repaint_cells gathers the
// rectangles it is asked for (status rows and unsplit spans are drawn at once) and their bounding
// rectangle is drawn, still compared with the shadow, when the outermost bracket closes, or
// earlier when the active or displayed page changes.
void repaint_defer_begin();
void repaint_defer_end();
void repaint_flush_deferred();
// While the deferred-repaint mode holds a block's drawing back, repaint_cells gathers what it is
// asked for; repaint_held draws that (compared with the shadow) once the mode is off, or the
// whole screen when repaint_hold_screen asked for it.
void repaint_hold_screen();
void repaint_held();
// One row: columns col1 to col2; several rows: rows row1 to row2 whole.
void repaint_range(int row1, int col1, int row2, int col2);
// The view while history lines are shown above the scroll region's rows.
void repaint_view(int row, int col, int rows, int cols);
// The display side of moving a rectangle by drow rows and dcol columns.
void scroll_display_rect(int row, int col, int rows, int cols, int drow, int dcol, bool expose);

void redraw_all();
// redraw_all inside the display bracket.
void repaint_screen();
// The frame, the status line and the whole view.
void refresh_screen();
// refresh_screen drawn whole (without comparing); while a burst of host data is taken in
// (repaint_defer_begin), once, when it ends, however often it was asked for.
void refresh_screen_whole();
// After the window's size changed: its layout, the screen, the scroll bars and the host.
void refresh_window();

void go_to_page(int page);

void pan_view_right(int n);
void pan_view_left(int n);
void pan_view_down(int n);
void pan_view_up(int n);

// The frame and bands around the cell grid.
void layout_screen();

// The code bits that keep cells in different runs (soft font, and the graphic and script
// ranges where the font changes for them).
int run_font_mask();

// Fonts of the window or of a printer: 3 x 5 font objects of the windowing side, which the
// table deletes through the function given at init.
constexpr int font_table_faces = 3;
constexpr int font_table_sizes = 5;
using FontDeleter = void (*)(void* font);
struct FontTable {
    void* fonts[font_table_faces][font_table_sizes];
    FontDeleter free_font;
    // The cell the fonts were made for (printer tables), in pixels.
    int cell_width = 0;
    int cell_height = 0;
};
void font_table_init(FontTable* table, FontDeleter free_font);
void font_table_free(FontTable* table);

// Calls of the Data General emulation that have nothing to do here.
void hook_dg_noop_1();
void hook_dg_noop_2();
