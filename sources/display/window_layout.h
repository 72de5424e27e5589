// Window layout, fonts and scroll bars.
//
// Whenever the canvas is resized, or the screen size, emulation or font settings change, the
// layout is computed again: in the scaled layout the cells grow or shrink so that the screen's
// rows and columns fill the canvas; in the unscaled layout (terminal mode 86) the cells keep a
// fixed size, the view shows part of the screen and the scroll bars move it. The cell size picks
// the display font through the fit table of the sizes the font is drawn well at.
//
// Both scroll bars report positions on a scale of 0 to 10000: the vertical bar scrolls through
// the history (or through the screen in the unscaled layout), the horizontal bar pans the view.
// Actions arrive as the scroll codes 0 line up, 1 line down, 2 page up, 3 page down, 4 thumb
// position, 5 thumb track, 6 top and 7 bottom.
#pragma once

#include <cstdint>

class QFont;
struct FontTable;
struct UserFont;

constexpr int SCROLL_BAR_SCALE = 10000;
constexpr int SCROLL_VERTICAL = 0;
constexpr int SCROLL_HORIZONTAL = 1;
enum ScrollAction : int {
    SCROLL_LINE_UP = 0,
    SCROLL_LINE_DOWN = 1,
    SCROLL_PAGE_UP = 2,
    SCROLL_PAGE_DOWN = 3,
    SCROLL_THUMB_POSITION = 4,
    SCROLL_THUMB_TRACK = 5,
    SCROLL_TOP = 6,
    SCROLL_BOTTOM = 7,
};

// The face of the display font (the built-in cell font takes its letters from it).
constexpr const char* DISPLAY_FONT_FACE = "DejaVu Sans Mono";
constexpr const char* PRINTER_FONT_FACE = "Courier New";
// The smallest cell the layout makes.
constexpr int CELL_WIDTH_MIN = 4;
constexpr int CELL_HEIGHT_MIN = 6;

// ---- Layout. The window argument is not used (there is one main window).
// Fills a cell metrics record (cell_metrics_count values) for the canvas's current size; in the
// unscaled layout it also sets the view and the bars' needs.
void sys_compute_layout(const void* window, int32_t* metrics);
// Inside a display bracket: minimum size, layout, and the font when the cell size changed or a
// full repaint was asked for. Does nothing while there is no canvas.
void sys_recompute_layout(const void* window);
void sys_force_recompute_layout();
void sys_set_repaint_all();
void sys_recompute_font(const void* window);
void sys_set_cell_size(const void* window, int width, int height);
void sys_select_font(const void* window, int width, int height);
// The size pair the display font is drawn at for a requested cell size.
void sys_fit_font_size(int* width, int* height);
// A new font (the caller owns it).
QFont* sys_create_font(const void* window, int cell_width, int pixel_size, int weight,
                       const char* face, bool measure, bool underline);
QFont* sys_create_printer_font(int pixel_size, int weight, bool underline);
// The user-defined font fitted to a cell of at most width x height; it becomes the display font.
QFont* sys_measure_font(const void* window, int width, int height);
void sys_set_minimum_size(const void* window);

// ---- Sizes.
void sys_get_text_area_size(const void* window, int* width, int* height);
int sys_get_vscrollbar_width();
int sys_get_hscrollbar_height();
// The thickness of the scroll bars, as the canvas gives it (the horizontal bar's height).
void sys_set_scrollbar_extent(int pixels);
void sys_set_status_height(int pixels);
bool sys_unscaled_layout();

// ---- Fonts.
FontTable* sys_get_display_font();
void sys_set_font_spec(const UserFont* font_choice);
const UserFont* sys_get_font_spec();
void sys_get_font_spec_copy(UserFont* out);
void sys_set_font_face(const char* face);
void sys_set_scaled_font_spec(const UserFont* font_choice);
void sys_use_fixed_font_size();
void sys_use_scaled_font();
int sys_get_user_font_mode();
void sys_set_cell_width_hint(int hint);
int sys_get_cell_width_hint();
// The measured size of the user-defined font, and the size last asked of the font table.
int sys_get_measured_cell_width();
int sys_get_measured_cell_height();
void sys_get_requested_cell_size(int* width, int* height);
const char* sys_get_softfont_name();

// ---- Scroll bars.
void sys_layout_scroll_bars(const void* window);
bool sys_vscroll_shown();
bool sys_hscroll_shown();
int sys_get_vscroll_pos();
void sys_set_vscroll_pos(int value);
int sys_get_hscroll_pos();
void sys_set_hscroll_pos(int value);
void sys_update_vscroll();
void sys_update_hscroll();
// Sends the bars again when their thumbs' share of the history, rows or columns has changed
// (the history grew).
void sys_update_scroll_thumbs();
void sys_on_vscroll(int action, int value);
void sys_on_hscroll(int action, int value);
void sys_scroll_to(int action, int value);
void sys_update_vscroll_range();
void sys_init_vscroll();
// Sets the 3270 code choice (mode 146, the Hebrew edition's old or new code) and repaints the
// screen when it changes; it has nothing to do with the scroll bars despite its name.
void sys_set_scrollbar_mode(int mode);

// The numeric meaning of a terminal mode's value: for mode 95 (scroll speed) the lines a pass of
// the host-data pump reads; 0 for every other mode.
int mode_numeric_value(int mode);
