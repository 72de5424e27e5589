/*
 * Turns the size of the canvas into a character grid, picks the font for its cells and keeps the
 * scroll bars in step with the view. A layout pass starts in sys_recompute_layout:
 * sys_compute_layout derives the cells and margins, and on a changed cell or a pending repaint
 * sys_recompute_font rebuilds the font through sys_set_cell_size. Bar actions run the other way,
 * moving the view or the history first and then sending the new bar value. The functions share one
 * state record, so font choices and bar needs made in one call take effect in a later one.
 */
#include "display/window_layout.h"

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/display_bracket.h"
#include "display/display_hooks.h"
#include "engine/soft_fonts.h"
#include "display/status_line.h"
#include "settings/window_bridge.h"
#include "engine/cell_metrics.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/history.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"

namespace {

constexpr int mode_scroll_speed = 95;
constexpr int mode_window_size_locked = 193;
constexpr int mode_user_font = 194;
constexpr int mode_labels_line = 321;
// Mode 146 holds the 3270 code choice of the Hebrew edition (old or new code), not a scroll
// bar; sys_set_scrollbar_mode sets it under the name its callers use.
constexpr int mode_3270_code_choice = 146;
constexpr int setup_limit_font_size = 192;
constexpr int setup_rows = 102;

constexpr int menu_font_scaled = CMD_SYSTEM_FONTS;
constexpr int menu_font_fixed = CMD_MELVORO_FONTS;

constexpr int default_scrollbar_extent = 16;
constexpr int font_weight_bold = 700;
constexpr int font_weight_normal = 400;
constexpr int ibm_status_gap = 4;
constexpr int layout_passes_max = 4;
constexpr const char* softfont_name_base = "mvfont";

// The last settings sent to a bar, so that an unchanged bar is not sent again.
struct BarSent {
    int maximum = -1, page = -1, value = -1;
};

// State carried between calls. Sizes are in pixels; bar positions are on the 0..SCROLL_BAR_SCALE
// scale.
struct LayoutState {
    bool repaint_all = false;
    int user_font_mode = 0;
    // The active flag says how the present cells were made, the pending one what the user chose
    // last. sys_recompute_font copies pending to active, and a difference between them there tells
    // it that the kind of cell is changing.
    bool scaled_font_active = false;
    bool scaled_font_pending = false;
    // Whether the unscaled view is smaller than the screen, as unscaled_cells last decided. The
    // shown flags below record what sys_layout_scroll_bars really placed, which can differ, for
    // example in a printer session.
    bool vbar_needed = false;
    bool hbar_needed = false;
    bool bars_shown_before = false;
    bool vbar_shown = false;
    bool hbar_shown = false;
    // Set to 1 by sys_measure_font when the chosen face is not fixed pitch, so that letters do not
    // fill the cell by themselves.
    int cell_width_hint = 0;
    int scrollbar_extent = default_scrollbar_extent;
    // The cell of the user font. It can hold a negative number copied from a font record, so
    // readers that need a size take its absolute value.
    int measured_width = 0;
    int measured_height = 0;
    int requested_width = 0;
    int requested_height = 0;
    // The cell of the chosen font at its own size (0 until a font is chosen).
    int chosen_width = 0;
    int chosen_height = 0;
    int vscroll_pos = 0;
    int hscroll_pos = 0;
    BarSent bars_sent[2];  // vertical, horizontal
    UserFont font_choice{};
    FontTable fonts{};
    bool fonts_made = false;
    char softfont_name[32] = "";
};

LayoutState ls;

// The font table holds untyped pointers and gives them back here, so whatever is put into it must
// be a QFont made with new, as sys_create_font returns.
void free_font(void* font) { delete static_cast<QFont*>(font); }

// The fonts are freed before the state is overwritten, because the assignment would lose the
// pointers to them. The flag keeps a table that was never initialised from being freed. The bar
// records return to -1, so the next set_bar call is sent again.
void reset_layout_state() {
    if (ls.fonts_made)
        font_table_free(&ls.fonts);
    ls = LayoutState();
    std::snprintf(ls.font_choice.face_name, sizeof ls.font_choice.face_name, "%s",
                  DEFAULT_FONT_FACE);
}

const ProcessStateReset reset_layout{&reset_layout_state};

bool on(int mode) { return is_term_mode_on(mode); }
int emulation_class() { return get_term_mode(TM_EMULATION_CLASS); }
bool ibm_screen() { return is_ibm_class(emulation_class()); }
// For these classes the vertical bar stands for the screen's own rows instead of the history.
bool memory_rows_class() {
    const int cls = emulation_class();
    return cls == class_tandem || cls == class_hp;
}
bool user_font_on() { return on(mode_user_font); }

int desktop_width() {
    int width = 0;
    int height = 0;
    hook::sys_get_desktop_available_size(&width, &height);
    return width;
}

// Both sizes start at 0 and are kept from going negative, so callers can test for a canvas with a
// plain comparison against 0.
void canvas_size(int* width, int* height) {
    *width = 0;
    *height = 0;
    window_bridge().get_canvas_size(width, height);
    *width = std::max(*width, 0);
    *height = std::max(*height, 0);
}

bool has_canvas() {
    int width = 0;
    int height = 0;
    canvas_size(&width, &height);
    return width > 0 && height > 0;
}

// Pixels the frame or the graphical look take from the text area, and the top shift.
struct FrameOffsets {
    int x, y, top;
};

// The frame takes precedence over the graphical look, and the IBM allowance applies only when
// neither is on.
FrameOffsets frame_offsets() {
    if (on(TM_SHOW_FRAME))
        return {16, 16, 0};
    if (on(TM_GRAPHICAL_LOOK))
        return {16, 18, 5};
    return {0, ibm_screen() ? 5 : 0, 0};
}

int status_rows() { return on(mode_labels_line) ? 2 : 1; }

// A value on the 0..10000 scale for position of range, rounded down; 0 for an empty range.
int scale_of(long long position, long long range) {
    // With 1 of 3 the result is 10000 / 3 = 3333. The product is taken in long long, so a long
    // history does not overflow it.
    if (range <= 0 || position <= 0)
        return 0;
    return static_cast<int>(
        std::min<long long>(SCROLL_BAR_SCALE, position * SCROLL_BAR_SCALE / range));
}

// The position of range that a bar value shows: the inverse of scale_of rounded up, so that a
// position read back from the value gives the same value again.
long long position_of(int value, long long range) {
    // Rounding up undoes the loss in scale_of: 3333 of a range of 3 gives (9999 + 9999) / 10000 =
    // 1, where rounding down would give 0 and make the view drift by a line.
    if (range <= 0 || value <= 0)
        return 0;
    value = std::min(value, SCROLL_BAR_SCALE);
    return (static_cast<long long>(value) * range + SCROLL_BAR_SCALE - 1) / SCROLL_BAR_SCALE;
}

int history_lines() {
    History* h = history_object();
    return h ? h->line_count : 0;
}

// The largest page step given to a bar: a thumb of 50/51 of the bar already looks whole, and the
// toolkit multiplies the page by the bar's length.
constexpr long long kThumbPageMax = 50LL * SCROLL_BAR_SCALE;

// The page step under which the thumb is the share of the lines or columns on view: the toolkit
// draws a thumb of page / (range + page) of the bar, so `shown` out of `shown + hidden` takes
// range * shown / hidden. 0 when nothing is hidden: the bar has nothing to scroll.
int thumb_page(long long shown, long long hidden) {
    if (hidden <= 0)
        return 0;
    // With 24 lines shown and 76 hidden the page is 240000 / 76 = 3157, and the thumb takes 3157 /
    // 13157, about 24 in 100 of the bar.
    return static_cast<int>(
        std::clamp(SCROLL_BAR_SCALE * std::max(1LL, shown) / hidden, 1LL, kThumbPageMax));
}

// What a bar is the view of: the vertical one of the history below the live screen, or of the
// screen's rows where the view is smaller (the unscaled screen, the classes with memory rows);
// the horizontal one of the screen's columns.
int bar_page(int orientation) {
    if (orientation != SCROLL_VERTICAL)
        return thumb_page(get_view_cols(), get_screen_cols() - get_view_cols());
    if (on(TM_UNSCALED_SCREEN) || memory_rows_class())
        return thumb_page(get_view_rows(), get_screen_rows() - get_view_rows());
    return thumb_page(get_view_rows(), history_lines());
}


// Sends a bar its range, page and value unless all three equal what was sent last. When nothing is
// hidden the maximum is 0, which leaves the toolkit nothing to scroll, and the value is sent as 0
// whatever the caller passed.
void set_bar(int orientation, int value) {
    const int page = bar_page(orientation);
    BarSent now;
    now.maximum = page ? SCROLL_BAR_SCALE : 0;
    now.page = page ? page : SCROLL_BAR_SCALE;
    now.value = page ? value : 0;
    BarSent& sent = ls.bars_sent[orientation == SCROLL_VERTICAL ? 0 : 1];
    if (sent.maximum == now.maximum && sent.page == now.page && sent.value == now.value)
        return;
    sent = now;
    window_bridge().set_scroll_bar(orientation, 0, now.maximum, now.page, now.value);
}

// The history counts back from the live screen while the bar counts from its top, hence the
// subtraction: 0 lines back gives the full scale, and all lines back gives 0.
int history_bar_value() {
    const int lines = history_lines();
    if (lines <= 0)
        return 0;
    return scale_of(lines - history_lines_back(history_object()), lines);
}

// The last view top of the classes that scroll through their memory rows.
int memory_last_top() { return std::max(1, get_screen_rows() - get_view_rows() + 1); }

// Measured over last_top - 1 steps, so the last view top puts the thumb at the full scale.
// sys_scroll_to reads thumb values over the same span and the two must stay alike.
void set_memory_bar() {
    sys_set_vscroll_pos(scale_of(get_view_top() - 1, memory_last_top() - 1));
}

void repaint_view_now() {
    hook::begin_screen_update();
    repaint_screen();
    hook::end_screen_update();
}

// The unscaled layout: fixed cells, a view of part of the screen, bars where the view is smaller.
void unscaled_cells(const FrameOffsets& off, int area_w, int area_h, int* cell_w, int* cell_h,
                    int* cols, int* rows) {
    // Counts of at least 1 keep the divisions below valid before a screen has its size.
    const int screen_cols = std::max(1, get_screen_cols());
    const int screen_rows =
        std::max(1, emulation_class() == class_tandem ? get_setup_value(setup_rows)
                                                      : get_screen_rows());
    // A chosen font keeps its own size here and the view shrinks instead. The fixed cells share a
    // nominal width among the columns: on a wide desktop 80 columns get 800 / 80 = 10 pixels, and
    // 132 columns get 6.
    if (ls.scaled_font_active) {
        *cell_w = std::abs(ls.measured_width);
        *cell_h = std::abs(ls.measured_height);
    } else if (desktop_width() > 640) {
        *cell_w = std::max(6, 800 / screen_cols);
        *cell_h = 18;
    } else {
        *cell_w = std::max(5, 640 / screen_cols);
        *cell_h = 14;
    }
    *cell_w = std::max(*cell_w, CELL_WIDTH_MIN);
    *cell_h = std::max(*cell_h, CELL_HEIGHT_MIN);
    // Both bars are assumed first; then only the ones the view needs, until that settles.
    bool vbar = true;
    bool hbar = true;
    // Take an 800 by 600 area, 16-pixel bars, 10 by 18 cells, no frame, one status row and a
    // screen of 80 by 24. The first pass finds 78 columns and 24 rows and drops the vertical bar,
    // the second finds 80 columns and drops the horizontal one, and the third confirms it.
    // Dropping a bar only enlarges the area, so a dropped bar is not wanted again and three passes
    // suffice.
    for (int pass = 0; pass < layout_passes_max; ++pass) {
        const int w = area_w - (vbar ? ls.scrollbar_extent : 0) - off.x;
        const int h = area_h - (hbar ? ls.scrollbar_extent : 0) - off.y;
        *cols = std::clamp(w / *cell_w, 1, screen_cols);
        *rows = std::clamp(h / *cell_h - status_rows(), 1, screen_rows);
        const bool need_v = *rows < screen_rows;
        const bool need_h = *cols < screen_cols;
        if (need_v == vbar && need_h == hbar)
            break;
        vbar = need_v;
        hbar = need_h;
    }
    ls.vbar_needed = vbar;
    ls.hbar_needed = hbar;
    // The view is kept to an even number of columns, except where only one fits.
    if (*cols > 1 && (*cols & 1))
        --*cols;
}

// Stores the new view size, then pulls the view back inside the screen. The sizes go first because
// the last valid top and left are computed from them: 132 columns seen through 80 allow a left of
// at most 53. The bars follow last, since they read the corrected position.
void apply_unscaled_view(int cols, int rows) {
    set_view_cols(cols);
    if (emulation_class() != class_tandem)
        set_view_rows(rows);
    const int last_top = std::max(1, get_screen_rows() - get_view_rows() + 1);
    const int last_left = std::max(1, get_screen_cols() - get_view_cols() + 1);
    if (get_view_top() > last_top)
        set_view_top(last_top);
    if (get_view_left() > last_left)
        set_view_left(last_left);
    sys_update_vscroll();
    sys_update_hscroll();
}

// Replaces the table's fonts with one normal-weight display font. The table must be initialised
// before its first free, and it owns the new font from here on.
void select_display_font(int width, int height) {
    if (!ls.fonts_made) {
        font_table_init(&ls.fonts, &free_font);
        ls.fonts_made = true;
    }
    font_table_free(&ls.fonts);
    ls.fonts.fonts[0][0] =
        sys_create_font(nullptr, width, height, font_weight_normal, DISPLAY_FONT_FACE, true, false);
}

}  // namespace

// ---- Layout.

bool sys_unscaled_layout() {
    // A view smaller than the screen counts as unscaled even when the mode is off. The answer can
    // therefore change when view or screen counts are set, so it is asked afresh instead of being
    // kept.
    return on(TM_UNSCALED_SCREEN) || get_view_rows() < get_screen_rows() ||
           get_view_cols() < get_screen_cols();
}

// Fills the metrics record and, on the way, changes state: it can set the view's columns, rows and
// position, the bar needs and the bar values. The metrics pointer may be null when only those
// effects are wanted.
void sys_compute_layout(const void*, int32_t* metrics) {
    int area_w = 0;
    int area_h = 0;
    const FrameOffsets off = frame_offsets();
    int cell_w = 0;
    int cell_h = 0;
    int cols = 0;
    int rows = 0;
    if (sys_unscaled_layout()) {
        // This branch starts from the whole canvas, since which bars are needed is only known
        // after unscaled_cells has run. Their extent comes off afterwards so that the grid is
        // centred in what is left.
        canvas_size(&area_w, &area_h);
        unscaled_cells(off, area_w, area_h, &cell_w, &cell_h, &cols, &rows);
        apply_unscaled_view(cols, rows);
        area_w -= ls.vbar_needed ? ls.scrollbar_extent : 0;
        area_h -= ls.hbar_needed ? ls.scrollbar_extent : 0;
    } else {
        sys_get_text_area_size(nullptr, &area_w, &area_h);
        // Unless the window size is locked, the view follows the screen's column count, so a
        // change from 80 to 132 columns narrows the cells instead of hiding columns.
        if (!on(mode_window_size_locked))
            set_view_cols(get_screen_cols());
        cols = std::max(1, get_view_cols());
        rows = std::max(1, get_view_rows());
        // The status rows share the height with the text rows. An 800 by 600 area with 80 columns,
        // 24 rows and one status row gives cells of 10 by 24.
        cell_w = (area_w - off.x) / cols;
        cell_h = (area_h - off.y) / (rows + status_rows());
        if (ls.scaled_font_active) {
            // The chosen font's cell, both ways; smaller only where the window would not show
            // every column and row at it.
            const int font_w = ls.chosen_width > 0 ? ls.chosen_width : std::abs(ls.measured_width);
            cell_w = std::min(cell_w, font_w);
            if (ls.chosen_height > 0)
                cell_h = std::min(cell_h, ls.chosen_height);
        } else {
            // The fitted width is used in any case, the fitted height only when the setup asks for
            // it. Cells of 10 by 24 fit as 10 by 20; without the limit the cell stays 24 high and
            // only the width comes from the fit.
            int fit_w = cell_w;
            int fit_h = cell_h;
            sys_fit_font_size(&fit_w, &fit_h);
            cell_w = fit_w;
            if (get_setup_value(setup_limit_font_size))
                cell_h = fit_h;
            if (on(TM_GRAPHICAL_LOOK) && cell_h <= 16)
                cell_w = std::min(cell_w, 8);
        }
        // The minimum is applied last and wins over the window: in a very small window the grid
        // can be larger than the area, and the left and top margins then become negative.
        cell_w = std::max(cell_w, CELL_WIDTH_MIN);
        cell_h = std::max(cell_h, CELL_HEIGHT_MIN);
    }

    const bool ibm = ibm_screen();
    const int grid_w = cols * cell_w;
    const int grid_h = (ibm ? rows : rows + status_rows()) * cell_h;
    // The IBM operator line lies below the grid; the grid and that line are centred together.
    const int placed_h = ibm ? grid_h + cell_h + ibm_status_gap : grid_h;
    // An odd pixel goes to the far side: 805 pixels around a grid of 800 give 2 on the left and a
    // right band of 3. The right and bottom bands are taken as remainders so that margins and grid
    // add up to the area exactly.
    const int left = (area_w - grid_w) / 2;
    const int top = (area_h - placed_h) / 2 - off.top;
    int32_t m[cell_metrics_count] = {};
    m[metric_window_width] = area_w;
    m[metric_window_height] = area_h;
    m[metric_grid_width] = grid_w;
    m[metric_grid_height] = grid_h;
    m[metric_cell_width] = cell_w;
    m[metric_cell_height] = cell_h;
    m[metric_grid_left] = left;
    m[metric_right_band] = area_w - left - grid_w;
    m[metric_grid_right] = left + grid_w;
    m[metric_grid_top] = top;
    m[metric_bottom_band] = area_h - top - grid_h;
    m[metric_grid_bottom] = top + grid_h;
    if (metrics)
        std::copy(m, m + cell_metrics_count, metrics);
}

// Lays out the window again and rebuilds the font only if the cell changed or a full repaint is
// pending. Without a canvas it returns before touching the flag, so a pending repaint waits for
// the first call that has one.
void sys_recompute_layout(const void* window) {
    if (!has_canvas())
        return;
    sys_display_start_put_text();
    sys_set_minimum_size(window);
    int32_t m[cell_metrics_count];
    sys_compute_layout(window, m);
    // The comparison must come before set_cell_metrics, which replaces the values it compares
    // with.
    const bool cell_changed = m[metric_cell_width] != get_cell_width() ||
                              m[metric_cell_height] != get_cell_height();
    set_cell_metrics(m);
    if (ls.repaint_all || cell_changed) {
        // The flag is cleared before the work, so a request made while the font is being rebuilt
        // is kept for the next pass.
        ls.repaint_all = false;
        sys_recompute_font(window);
        sys_update_rect(0, 0, m[metric_window_width], m[metric_window_height]);
    }
    sys_display_end_put_text();
}

void sys_force_recompute_layout() {
    ls.repaint_all = true;
    sys_recompute_layout(nullptr);
}

void sys_set_repaint_all() { ls.repaint_all = true; }

// Adopts the pending kind of font and sets the cell size that goes with it. Until this runs,
// sys_use_scaled_font and sys_use_fixed_font_size have changed only the mode, the menu and the
// flags.
void sys_recompute_font(const void* window) {
    const bool unscaled = sys_unscaled_layout();
    if (unscaled && ls.scaled_font_pending != ls.scaled_font_active) {
        // Switching between fixed and measured cells starts from the whole screen again.
        set_view_rows(get_screen_rows());
        set_view_cols(get_screen_cols());
        set_view_top(1);
        set_view_left(1);
    }
    ls.scaled_font_active = ls.scaled_font_pending;
    int width = 0;
    int height = 0;
    if (unscaled && ls.scaled_font_active) {
        width = std::abs(ls.measured_width);
        height = std::abs(ls.measured_height);
    } else {
        // The layout is computed again even if the caller has just done so, because the active
        // flag may have changed above and sys_compute_layout chooses its cells by it.
        int32_t m[cell_metrics_count];
        sys_compute_layout(window, m);
        set_cell_metrics(m);
        width = m[metric_cell_width];
        height = m[metric_cell_height];
    }
    sys_set_cell_size(window, width, height);
}

// Drops the present fonts and builds those for the new cell. With fixed cells sys_select_font
// sizes the glyph painter and makes the display font; with the user font mode on, sys_measure_font
// runs after it and its sizes for the painter and the requested cell stand.
void sys_set_cell_size(const void* window, int width, int height) {
    width = std::max(width, CELL_WIDTH_MIN);
    height = std::max(height, CELL_HEIGHT_MIN);
    // A snapshot of the mode for sys_get_user_font_mode, which therefore tells what the present
    // fonts were made under and not what the mode is now.
    ls.user_font_mode = get_term_mode(mode_user_font);
    if (!ls.fonts_made) {
        font_table_init(&ls.fonts, &free_font);
        ls.fonts_made = true;
    }
    font_table_free(&ls.fonts);
    if (!ls.scaled_font_active) {
        ls.requested_width = width;
        ls.requested_height = height;
        sys_select_font(window, width, height);
    }
    if (user_font_on()) {
        // Only the effects are wanted here: the table already has its font, and the returned copy
        // belongs to this caller, so it is deleted at once.
        delete sys_measure_font(window, width, height);
    } else {
        ls.cell_width_hint = 0;
    }
}

// Works on its own copies of the sizes, so the cell itself stays as the caller set it. A size that
// was fitted before passes through unchanged, so fitting twice does no harm. For 10 by 20 the name
// becomes mvfont.10.20.
void sys_select_font(const void*, int width, int height) {
    sys_fit_font_size(&width, &height);
    if (!sys_glyph_painter_exists())
        sys_glyph_painter_init();
    sys_glyph_painter_set_size(width, height);
    std::snprintf(ls.softfont_name, sizeof ls.softfont_name, "%s.%d.%d", softfont_name_base,
                  width, height);
    // In user font mode the table is left for sys_measure_font to fill.
    if (!user_font_on())
        select_display_font(width, height);
}

// Brings a cell down to a size from the font's table, in three steps: odd heights first, then a
// choice by width, then the narrow widths. Apart from raising heights of 5 and below to 6 and
// widths below 4 to 4, it does not enlarge the cell. For example 16 by 40 becomes 12 by 31, and 12
// by 21 becomes 10 by 20.
void sys_fit_font_size(int* width, int* height) {
    int w = *width;
    int h = *height;
    bool skip_table = false;
    // Step 1: heights the font has no size for.
    if (h == 19)
        h = 18;
    else if (h == 15)
        h = 14;
    else if (h == 17)
        if (w > 5)
            h = 16;
        else
            skip_table = true;
    else if (h <= 5)
        h = 6;

    // Set when a wide cell is too low for the wide sizes. The search then goes on with the
    // narrower sizes instead of ending.
    bool to_small = false;  // on to the widths of 10 and below
    bool done = false;
    // Shared by the widths from 12 up. Heights below 22 have no size here and are passed on: 12 by
    // 23 becomes 11 by 22, while 12 by 18 goes on and ends as 10 by 18.
    auto wide = [&] {
        if (h > 30) {
            w = 12;
            h = 31;
        } else if (h >= 25) {
            w = 12;
            h = 25;
        } else if (h >= 22) {
            w = 11;
            h = 22;
        } else {
            to_small = true;
            return;
        }
        done = true;
    };
    // A finished choice sets done, which keeps the narrow step at the end from changing it.
    if (!skip_table) {
        if (w > 14 || (w >= 12 && w <= 14)) {
            wide();
        } else if (w == 11) {
            if (h > 24) {
                h = 25;
                done = true;
            } else if (h >= 22) {
                h = 22;
                done = true;
            } else {
                to_small = true;
            }
        } else if (w == 10) {
            to_small = true;
        } else if (w == 9) {
            if (h > 19)
                h = 20;
            else if (h < 14)
                w = 8;
            done = true;
        } else if (w == 8) {
            if (h > 26)
                h = 27;
            else if (h >= 20)
                h = 20;
            done = true;
        } else if (w == 7) {
            if (h > 30)
                h = 31;
            else if (h >= 23)
                h = 23;
            else if (h >= 20)
                h = 20;
            done = true;
        }
    }
    // Above 19 the height is fixed at 20, from 14 to 18 it stays as it is at width 10, and at 13
    // and below the width drops to 8.
    if (to_small) {
        if (h > 19) {
            w = 10;
            h = 20;
        } else if (h <= 13) {
            w = 8;
            done = true;
        } else {
            w = 10;
        }
    }
    // Widths of 5 and 6 only have their height capped at 20. Width 4 has fewer heights, so 18
    // becomes 17 and 14 becomes 13.
    if (!done) {
        if (w == 5 || w == 6) {
            h = std::min(h, 20);
        } else if (w <= 4) {
            if (h > 19)
                h = 20;
            else if (h >= 17)
                h = 17;
            else if (h == 14)
                h = 13;
            w = 4;
        }
    }
    *width = w;
    *height = h;
}

// Makes a font on the heap that the caller owns. In user font mode the family comes from the
// stored choice and the face argument is not used; otherwise the given face is adjusted to fill
// the cell width.
QFont* sys_create_font(const void*, int cell_width, int pixel_size, int weight,
                       const char* face, bool measure, bool underline) {
    auto* font = new QFont();
    const bool user = user_font_on();
    // Applied to the built-in faces only. A height of 31 becomes 25 and then 24, 18 becomes 17,
    // and 20 stays because it divides by 4.
    if (!user) {
        if (pixel_size > 30)
            pixel_size = 25;
        if (pixel_size % 4 != 0)
            pixel_size -= 1;
    }
    pixel_size = std::max(pixel_size, 1);
    // A user font in the unscaled layout keeps its point size, as the view gives way there and not
    // the letters. In the scaled layout it must follow the cell, so pixels are used.
    if (user && sys_unscaled_layout() && ls.font_choice.height != 0)
        font->setPointSize(std::abs(ls.font_choice.height));
    else
        font->setPixelSize(pixel_size);
    font->setBold(weight == font_weight_bold);
    font->setUnderline(underline);
    font->setFixedPitch(true);
    font->setStyleHint(QFont::TypeWriter);
    font->setFamily(QString::fromUtf8(user ? ls.font_choice.face_name : (face ? face : "")));
    // Measured after weight, family and size are set, since each of them can change the width of a
    // letter.
    if (measure && !user) {
        // Measured without rounding, so that a run of n letters spans n cells.
        qreal blank = QFontMetricsF(*font).horizontalAdvance(QLatin1Char(' '));
        // The sizes of the fit table are those of a narrower face than ours: letters wider
        // than the cell would spill into the next one, so they are narrowed to fit beside the
        // one-pixel gap before each letter.
        if (cell_width > 1 && blank > cell_width - 1) {
            // With a cell of 10 and a blank of 12 the stretch is 100 * 9 / 12 = 75. The blank is
            // then measured again, because the real width after stretching decides the spacing
            // that fills the rest of the cell.
            font->setStretch(std::max(1, static_cast<int>(100.0 * (cell_width - 1) / blank)));
            blank = QFontMetricsF(*font).horizontalAdvance(QLatin1Char(' '));
        }
        if (blank != cell_width)
            font->setLetterSpacing(QFont::AbsoluteSpacing, cell_width - blank);
    }
    return font;
}

QFont* sys_create_printer_font(int pixel_size, int weight, bool underline) {
    auto* font = new QFont(QString::fromLatin1(PRINTER_FONT_FACE));
    font->setPixelSize(std::max(pixel_size, 1));
    font->setWeight(weight == font_weight_bold ? QFont::Bold : QFont::Normal);
    font->setUnderline(underline);
    font->setFixedPitch(true);
    font->setStyleHint(QFont::TypeWriter);
    return font;
}

// Finds the user font's size for a cell, records the cell it really needs and puts the font into
// the table. In the scaled layout it shrinks the letters until they fit; in the unscaled layout it
// takes the first size as it is.
QFont* sys_measure_font(const void* window, int width, int height) {
    const bool unscaled = sys_unscaled_layout();
    const int weight = ls.font_choice.weight > 0 ? ls.font_choice.weight : font_weight_normal;
    const int cell_w = std::max(width, 1);
    const int cell_h = std::max(height, 1);
    int w = cell_w;
    int h = cell_h;
    bool fixed_pitch = true;
    // The largest size, from the cell's height down, whose glyph box the cell holds.
    for (;;) {
        QFont probe(QString::fromUtf8(ls.font_choice.face_name));
        probe.setPixelSize(h);
        probe.setBold(weight == font_weight_bold);
        const QFontMetrics fm(probe);
        const int blank_w = fm.horizontalAdvance(QLatin1Char(' '));
        const int equals_w = fm.horizontalAdvance(QLatin1Char('='));
        // A blank as wide as an equals sign is taken as the mark of a fixed-pitch face. The last
        // probe decides it, which is the size finally used.
        fixed_pitch = blank_w == equals_w;
        const bool fits = cell_w >= std::max(blank_w, equals_w) && cell_h >= fm.height();
        // The lower limit ends the search for a face that does not fit at any size, and the font
        // is then made at that size all the same.
        if (fits || unscaled || h <= 5)
            break;
        w = std::max(w - 1, 1);
        --h;
    }
    QFont* font = sys_create_font(window, w, h, weight, ls.font_choice.face_name, true,
                                  ls.font_choice.underline != 0);
    const QFontMetrics fm(*font);
    if (fixed_pitch) {
        ls.cell_width_hint = 0;
        // Ten digits are measured together and divided, so the width is an average: 83 pixels give
        // a cell of 8. For a proportional face the cell stays as given and the hint is set
        // instead.
        ls.measured_width = std::max(1, fm.horizontalAdvance(QStringLiteral("1234567890")) / 10);
        ls.measured_height = on(TM_UNSCALED_SCREEN) ? fm.height() : height;
    } else {
        ls.cell_width_hint = 1;
        ls.measured_width = width;
        ls.measured_height = height;
    }
    ls.requested_width = ls.measured_width;
    ls.requested_height = ls.measured_height;
    if (!sys_glyph_painter_exists())
        sys_glyph_painter_init();
    sys_glyph_painter_set_size(ls.measured_width, ls.measured_height);
    if (!ls.fonts_made) {
        font_table_init(&ls.fonts, &free_font);
        ls.fonts_made = true;
    }
    // This frees the earlier fonts, so pointers taken from the table before this call are no
    // longer valid.
    font_table_free(&ls.fonts);
    ls.fonts.fonts[0][0] = font;
    // The table keeps the font; the caller gets a copy of its own.
    return new QFont(*font);
}

void sys_set_minimum_size(const void*) {
    const int extra_w = sys_get_vscrollbar_width() +
                        (on(TM_SHOW_FRAME) || on(TM_GRAPHICAL_LOOK) ? 16 : 0);
    const int extra_h = on(TM_SHOW_FRAME) ? 18 : ibm_screen() ? 7 : 2;
    int width = 0;
    int height = 0;
    // An unscaled view can shrink and scroll, so a small fixed minimum will do. A scaled one must
    // still hold its rows and columns at the smallest cell.
    if (sys_unscaled_layout()) {
        width = 80 + extra_w;
        height = 60 + extra_h;
    } else {
        width = CELL_WIDTH_MIN * std::max(1, get_view_cols()) + extra_w;
        height = CELL_HEIGHT_MIN * std::max(1, get_view_rows()) + extra_h;
    }
    window_bridge().set_canvas_minimum_size(width, height);
}

// ---- Sizes.

void sys_get_text_area_size(const void*, int* width, int* height) {
    canvas_size(width, height);
    *width = std::max(0, *width - sys_get_vscrollbar_width());
    *height = std::max(0, *height - sys_get_hscrollbar_height());
}

// In the unscaled layout the answer rests on the last run of unscaled_cells, so it is up to date
// only after a layout.
int sys_get_vscrollbar_width() {
    if (history_scrollbar_visible() && !sys_unscaled_layout())
        return ls.scrollbar_extent;
    if (sys_unscaled_layout() && ls.vbar_needed)
        return ls.scrollbar_extent;
    return 0;
}

int sys_get_hscrollbar_height() {
    return sys_unscaled_layout() && ls.hbar_needed ? ls.scrollbar_extent : 0;
}

// Stores the extent without laying out again; the next layout and the next placing of the bars use
// it.
void sys_set_scrollbar_extent(int pixels) { ls.scrollbar_extent = std::max(0, pixels); }

void sys_set_status_height(int pixels) { sys_set_scrollbar_extent(pixels); }

// ---- Fonts.

FontTable* sys_get_display_font() {
    // The table is initialised on first use, so it can be asked for before a font has been made.
    // It stays owned here, and its fonts are replaced whenever the cell size is set.
    if (!ls.fonts_made) {
        font_table_init(&ls.fonts, &free_font);
        ls.fonts_made = true;
    }
    return &ls.fonts;
}

// Stores a copy of the record and measures its font. It does not start a layout; the new sizes
// count from the next one.
void sys_set_font_spec(const UserFont* font_choice) {
    if (!font_choice)
        return;
    ls.font_choice = *font_choice;
    // The name is ended by force, since the copied record may fill the whole field, and the code
    // below reads it as a string.
    ls.font_choice.face_name[FONT_FACE_MAX] = 0;
    ls.measured_height = font_choice->height;
    ls.measured_width = font_choice->width;
    // The height is a point size: the cell is as high as that font's lines, and as wide as its
    // digits when the record gives no width.
    if (font_choice->height != 0 && ls.font_choice.face_name[0]) {
        QFont font(QString::fromUtf8(ls.font_choice.face_name));
        font.setPointSize(std::abs(font_choice->height));
        font.setBold(font_choice->weight == font_weight_bold);
        const QFontMetrics fm(font);
        ls.measured_height = fm.height();
        if (font_choice->width == 0)
            ls.measured_width =
                std::max(1, fm.horizontalAdvance(QStringLiteral("1234567890")) / 10);
    }
    // Kept apart from the measured size because sys_measure_font overwrites that with the cell it
    // fitted. Without this copy, a window made small and then large again would keep the small
    // width as its limit.
    ls.chosen_width = std::abs(ls.measured_width);
    ls.chosen_height = std::abs(ls.measured_height);
}

const UserFont* sys_get_font_spec() { return &ls.font_choice; }

void sys_get_font_spec_copy(UserFont* out) {
    if (out)
        *out = ls.font_choice;
}

void sys_set_font_face(const char* face) {
    std::snprintf(ls.font_choice.face_name, sizeof ls.font_choice.face_name, "%s",
                  face ? face : "");
}

// The mode is switched first, which also marks the full repaint, and the record is stored second.
// Both are in place by the time the next layout reads them.
void sys_set_scaled_font_spec(const UserFont* font_choice) {
    sys_use_scaled_font();
    sys_set_font_spec(font_choice);
}

void sys_use_fixed_font_size() {
    reset_term_mode(mode_user_font);
    hook::sys_check_menu_item(menu_font_fixed, true);
    hook::sys_check_menu_item(menu_font_scaled, false);
    // Only the pending flag changes here. sys_recompute_font must still see the old active value
    // to notice the switch and start from the whole screen.
    ls.scaled_font_pending = false;
    ls.repaint_all = true;
}

void sys_use_scaled_font() {
    set_term_mode(mode_user_font);
    hook::sys_check_menu_item(menu_font_fixed, false);
    hook::sys_check_menu_item(menu_font_scaled, true);
    ls.scaled_font_pending = true;
    ls.repaint_all = true;
}

int sys_get_user_font_mode() { return ls.user_font_mode; }

void sys_set_cell_width_hint(int hint) { ls.cell_width_hint = hint; }

int sys_get_cell_width_hint() { return ls.cell_width_hint; }

int sys_get_measured_cell_width() { return ls.measured_width; }

int sys_get_measured_cell_height() { return ls.measured_height; }

void sys_get_requested_cell_size(int* width, int* height) {
    *width = ls.requested_width;
    *height = ls.requested_height;
}

const char* sys_get_softfont_name() { return ls.softfont_name; }

// ---- Scroll bars.

void sys_layout_scroll_bars(const void*) {
    int canvas_w = 0;
    int canvas_h = 0;
    canvas_size(&canvas_w, &canvas_h);
    if (canvas_w <= 0 || canvas_h <= 0)
        return;
    bool show_v = false;
    bool show_h = false;
    if (on(TM_IBM_PRINTER_SESSION)) {
        // Nothing scrolls in a printer session.
    } else if (sys_unscaled_layout()) {
        show_v = ls.vbar_needed;
        show_h = ls.hbar_needed;
        // When the horizontal bar first appears, the view goes back to column 1 so that bar and
        // view start from the same place. The repaint is needed because the columns on view have
        // moved.
        if (show_h && !ls.hbar_shown && get_view_left() != 1) {
            set_view_left(1);
            repaint_view_now();
        }
    } else {
        show_v = history_scrollbar_visible();
    }
    const int e = ls.scrollbar_extent;
    WindowBridge& bridge = window_bridge();
    // Each bar is shortened by the other one's extent when both are shown, which leaves the corner
    // free. Hidden bars are sent too, so that the bridge can take them away.
    bridge.place_scroll_bar(SCROLL_VERTICAL, show_v, canvas_w - e, 0, e,
                            canvas_h - (show_h ? e : 0));
    bridge.place_scroll_bar(SCROLL_HORIZONTAL, show_h, 0, canvas_h - e,
                            canvas_w - (show_v ? e : 0), e);
    ls.bars_shown_before = ls.vbar_shown || ls.hbar_shown;
    ls.vbar_shown = show_v;
    ls.hbar_shown = show_h;
    // The bars get their values after they are placed. The unscaled bar follows the view's top
    // row, the other one the history or the memory rows.
    if (show_v) {
        if (sys_unscaled_layout())
            sys_update_vscroll();
        else
            sys_init_vscroll();
    }
    if (show_h)
        sys_update_hscroll();
}

bool sys_vscroll_shown() { return ls.vbar_shown; }
bool sys_hscroll_shown() { return ls.hbar_shown; }

int sys_get_vscroll_pos() { return ls.vscroll_pos; }

// The position is remembered even when set_bar sends 0 because nothing is hidden, so
// sys_update_scroll_thumbs can send it once there is something to scroll.
void sys_set_vscroll_pos(int value) {
    value = std::clamp(value, 0, SCROLL_BAR_SCALE);
    ls.vscroll_pos = value;
    set_bar(SCROLL_VERTICAL, value);
}

// For a change in the number of lines or columns: the positions stay and the page is worked out
// anew, which resizes the thumbs.
void sys_update_scroll_thumbs() {
    set_bar(SCROLL_VERTICAL, ls.vscroll_pos);
    set_bar(SCROLL_HORIZONTAL, ls.hscroll_pos);
}

int sys_get_hscroll_pos() { return ls.hscroll_pos; }

void sys_set_hscroll_pos(int value) {
    value = std::clamp(value, 0, SCROLL_BAR_SCALE);
    ls.hscroll_pos = value;
    set_bar(SCROLL_HORIZONTAL, value);
}

void sys_update_vscroll() {
    // The range is the number of possible top rows. A screen of 24 rows seen through 20 has 5 of
    // them, and top row 3 gives 2 * 10000 / 5 = 4000.
    const int range = get_screen_rows() - get_view_rows() + 1;
    sys_set_vscroll_pos(get_screen_rows() < get_view_rows()
                            ? 0
                            : scale_of(get_view_top() - 1, range));
}

void sys_update_hscroll() {
    // Here the range is the number of hidden columns. With 132 columns seen through 80, a left
    // column of 27 gives 26 * 10000 / 52 = 5000, and the last one, 53, gives the full scale.
    sys_set_hscroll_pos(scale_of(get_view_left() - 1, get_screen_cols() - get_view_cols()));
}

namespace {

// Where a bar action moves the view's first row or column: `step` lines at a time, `page` at a
// page, the thumb's value scaled over `span`; the answer stays within 1..last. -1 for an action a
// bar does not send.
int scroll_target(int action, int value, int old, int last, int step, int page, long long span) {
    // Starting from the old position means that an action without a target of its own leaves the
    // view where it is.
    int target = old;
    switch (action) {
        case SCROLL_LINE_UP: target = old - step; break;
        case SCROLL_LINE_DOWN: target = old + step; break;
        case SCROLL_PAGE_UP: target = old - page; break;
        case SCROLL_PAGE_DOWN: target = old + page; break;
        case SCROLL_THUMB_POSITION:
        case SCROLL_THUMB_TRACK:
            // A negative value asks only that the bar follow a view that moved already.
            if (value >= 0)
                target = static_cast<int>(position_of(value, span)) + 1;
            break;
        case SCROLL_TOP: target = 1; break;
        case SCROLL_BOTTOM: target = last; break;
        default: return -1;
    }
    return std::clamp(target, 1, last);
}

}  // namespace

// The span passed for the thumb equals the range in sys_update_vscroll, so a value the bar was
// given leads back to the same row: 4000 over 5 is position 2, top row 3. The view moves first,
// since the bar value is computed from it and the repaint draws it.
void sys_on_vscroll(int action, int value) {
    const int old_top = get_view_top();
    const int top = scroll_target(action, value, old_top,
                                  std::max(1, get_screen_rows() - get_view_rows() + 1), 1,
                                  get_view_rows(), get_screen_rows() - get_view_rows() + 1);
    if (top < 0)
        return;
    if (top != old_top)
        set_view_top(top);
    sys_update_vscroll();
    if (top != old_top)
        repaint_view_now();
}

// Works like the vertical case, with the number of hidden columns as the span, to match
// sys_update_hscroll. In the unscaled mode a line step moves two columns.
void sys_on_hscroll(int action, int value) {
    const int old_left = get_view_left();
    const int left = scroll_target(action, value, old_left,
                                   std::max(1, get_screen_cols() - get_view_cols() + 1),
                                   on(TM_UNSCALED_SCREEN) ? 2 : 1, get_view_cols(),
                                   get_screen_cols() - get_view_cols());
    if (left < 0)
        return;
    if (left != old_left)
        set_view_left(left);
    sys_update_hscroll();
    if (left != old_left)
        repaint_view_now();
}

// Scrolls the classes with memory rows through their screen, and the others through the history.
// An action not named in the switches is taken as a thumb position, with its value on the bar's
// scale.
void sys_scroll_to(int action, int value) {
    const int cls = emulation_class();
    if (memory_rows_class()) {
        // With memory lock on, line and page steps are handed to the HP hooks and this function
        // neither moves the view nor sets the bar. Top, bottom and thumb moves still go through
        // the common code below.
        if (cls == class_hp && on(TM_HP_MEMORY_LOCK)) {
            switch (action) {
                case SCROLL_LINE_UP: hook::hp_roll_down(); return;
                case SCROLL_LINE_DOWN: hook::hp_roll_up(); return;
                case SCROLL_PAGE_UP: hook::hp_previous_page(); return;
                case SCROLL_PAGE_DOWN: hook::hp_next_page(); return;
                default: break;
            }
        }
        const int last_top = memory_last_top();
        const int old_top = get_view_top();
        int top = old_top;
        switch (action) {
            case SCROLL_LINE_UP: top = old_top - 1; break;
            case SCROLL_LINE_DOWN: top = old_top + 1; break;
            case SCROLL_PAGE_UP: top = old_top - get_view_rows(); break;
            case SCROLL_PAGE_DOWN: top = old_top + get_view_rows(); break;
            case SCROLL_TOP: top = 1; break;
            case SCROLL_BOTTOM: top = last_top; break;
            default: top = static_cast<int>(position_of(value, last_top - 1)) + 1; break;
        }
        top = std::clamp(top, 1, last_top);
        if (top != old_top) {
            set_view_top(top);
            repaint_view_now();
        }
        set_memory_bar();
        return;
    }
    History* h = history_object();
    const int lines = history_lines();
    if (!h || lines <= 0) {
        sys_set_vscroll_pos(0);
        return;
    }
    // Counted in lines back from the live screen, so upward moves add and downward moves subtract.
    // With 200 lines a thumb value of 5000 gives position 100, which is 100 lines back.
    const int back = history_lines_back(h);
    int target = back;
    switch (action) {
        case SCROLL_LINE_UP: target = back + 1; break;
        case SCROLL_LINE_DOWN: target = back - 1; break;
        case SCROLL_PAGE_UP: target = back + get_view_rows(); break;
        case SCROLL_PAGE_DOWN: target = back - get_view_rows(); break;
        case SCROLL_TOP: target = lines; break;
        case SCROLL_BOTTOM: target = 0; break;
        default: target = lines - static_cast<int>(position_of(value, lines)); break;
    }
    target = std::clamp(target, 0, lines);
    if (target != back) {
        // The cursor comes off where it is drawn before the rows move under it, and goes back
        // where its row is shown afterwards, if that row is on show.
        hook::begin_screen_update();
        // The seek takes a distance from the present place, not an absolute one: going from 10 to
        // 34 lines back passes 24. A return to the live screen uses the rewind instead.
        if (target == 0)
            history_rewind(h);
        else
            history_seek(h, target - back);
        repaint_view_now();
        hook::end_screen_update();
    }
    sys_set_vscroll_pos(history_bar_value());
}

// Returns the history to the live screen and puts the thumb at the end, or at 0 when there are no
// lines. Use sys_init_vscroll to refresh the bar without moving the history.
void sys_update_vscroll_range() {
    if (memory_rows_class()) {
        set_memory_bar();
        return;
    }
    if (History* h = history_object())
        history_rewind(h);
    sys_set_vscroll_pos(history_lines() > 0 ? SCROLL_BAR_SCALE : 0);
}

void sys_init_vscroll() {
    if (memory_rows_class()) {
        set_memory_bar();
        return;
    }
    sys_set_vscroll_pos(history_bar_value());
}

// Returns early on an unchanged mode to spare a full repaint.
void sys_set_scrollbar_mode(int mode) {
    if (mode == get_term_mode(mode_3270_code_choice))
        return;
    sys_display_start_put_text();
    set_term_mode_value(mode_3270_code_choice, mode);
    repaint_screen();
    sys_display_end_put_text();
}

// Turns the scroll speed mode into a number of lines: 0 gives 9999, 1 a page of the view's height,
// and 2 to 9 the powers of two from 1 to 128, so that 5 gives 1 << 3 = 8. Other modes and values
// give 0.
int mode_numeric_value(int mode) {
    if (mode != mode_scroll_speed)
        return 0;
    const int v = get_term_mode(mode_scroll_speed);
    if (v == 0)
        return 9999;
    if (v == 1)
        return get_view_rows();
    if (v >= 2 && v <= 9)
        return 1 << (v - 2);
    return 0;
}
