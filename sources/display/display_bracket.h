// The display bracket and the small output primitives of the window bridge.
//
// Everything that changes the terminal picture draws into the window's off-screen image through
// one painter. sys_display_start_put_text opens that painter on the image when the outermost
// bracket begins and sys_display_end_put_text closes it when the outermost bracket ends, so
// brackets nest freely and a whole pass of host data draws under one begin and one end.
//
// Inside a bracket the drawing code paints cells into the image and asks the window to copy the
// pixel rectangles that changed (sys_update_rect). Colours are 0xBBGGRR integers. Cell positions
// are 1-based and become pixels through the cell metrics.
#pragma once

#include <cstdint>

class QPainter;

// Deeper nesting than this is reported.
constexpr int DISPLAY_BRACKET_LIMIT = 100;
// Cells a run width measures at most.
constexpr int TEXT_RUN_WIDTH_MAX = 200;

void sys_display_start_put_text();
void sys_display_end_put_text();
// The bracket's nesting level (0 when none is open).
int display_bracket_level();

// The display bracket for the length of a scope.
struct DisplayBracketScope {
    DisplayBracketScope() { sys_display_start_put_text(); }
    ~DisplayBracketScope() { sys_display_end_put_text(); }
    DisplayBracketScope(const DisplayBracketScope&) = delete;
    DisplayBracketScope& operator=(const DisplayBracketScope&) = delete;
};

// The main painter; it may be drawn on only inside a bracket, and is not active when the window
// offers no image (hidden).
QPainter* sys_get_painter();
void sys_set_print_painter(QPainter* painter);
QPainter* sys_get_print_painter();

void sys_update_rect(int x, int y, int width, int height);
void sys_update_cells(int row, int column, int rows, int columns);
void sys_update_cursor_rect(int row, int column, int line_attr, int wide);
int sys_text_run_width(int row, int column, int count);
void sys_erase_cells(int row, int column, int rows, int columns, int flags);
// Moves the pixels of the window cells' rectangle (single-width cells) by drow rows on the
// main painter's image.
void sys_move_cells(int row, int column, int rows, int columns, int drow);
void sys_fill_rect(QPainter* painter, int x, int y, int width, int height, uint32_t color);
void sys_draw_frame(QPainter* painter, int x, int y, int width, int height, int inset,
                    int thickness, uint32_t first_color, uint32_t second_color);
// A line on the main painter in the foreground colour of a colour slot (the cursor ruler).
void sys_draw_line(int x1, int y1, int x2, int y2, int slot);
void sys_repaint_cells(int row, int column, int rows, int columns);
void sys_redraw_window();
void sys_create_color_objects();
void sys_free_color_objects();
void sys_free_glyph_caches();
// sys_invalidate_rect and sys_release_paint_context, which do nothing on this platform, are with
// the platform services (settings/platform_services.h).
