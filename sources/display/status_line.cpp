#include "display/status_line.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/clock.h"
#include "display/cell_render.h"
#include "engine/color_table.h"
#include "display/display_bracket.h"
#include "display/key_codes.h"
#include "settings/platform_services.h"
#include "settings/translation.h"
#include "settings/window_bridge.h"
#include "display/window_layout.h"
#include "display/display_hooks.h"
#include "engine/cell_metrics.h"
#include "engine/char_code.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "settings/initial_values.h"
#include "settings/process_state.h"
#include "settings/utf8_cut.h"

namespace {

// Terminal modes read here that have no name elsewhere.
constexpr int mode_hp_insert_wraps = 16;
constexpr int mode_keyboard_wait_clock = 151;
constexpr int mode_aux_print = 327;
constexpr int mode_labels_line = 321;

constexpr int hebrew_edition = 0;
constexpr int ibm_status_width = 80;

// Attribute values passed with the text of the character status line: the status line's own
// line bit, with the lock and wait looks of the IBM keyboard field.
constexpr int attr_indicator = line_status;
constexpr int attr_keyboard_locked = line_status | 0x20;
constexpr int attr_keyboard_wait = line_status | 0x40;
// Attributes that draw each character from the line-drawing range.
constexpr int attr_line_drawing = 0x18;
constexpr int line_drawing_offset = 512;
// Colour values (attribute slots) of the DEC line's text.
constexpr int color_plain = 0;
constexpr int color_indicator = 2;

// Menu items and the tool-bar toggle that follow the Hold and On Line fields.
constexpr int menu_hold_screen = CMD_HOLD_SCREEN;
constexpr int menu_on_line = CMD_ON_LINE;
constexpr int toggle_hold = TOGGLE_HOLD_SCREEN;

// The separator above the IBM operator line.
constexpr uint32_t separator_dark = 0x808080;
constexpr uint32_t separator_light = 0xFFFFFF;

constexpr int group_first = 901;
constexpr int group_count = 4;
constexpr int group_default_widths[group_count] = {40, 40, 60, 40};
constexpr int group_minimum = 40;
constexpr int group_903_minimum = 60;

constexpr int initial_columns[27] = {3,  7,  11, 17, 30, 49, 72, 60, 62, 1,  2,  3,  9, 11,
                                     19, 23, 30, 34, 42, 43, 45, 46, 47, 49, 52, 60, 72};

struct StatusState {
    StatusField fields[STATUS_FIELD_COUNT];
    int group_widths[group_count];
    bool host_fields_enabled;
    char message[STATUS_MESSAGE_MAX + 1];
    const void* message_source;
    int activity;
    int clock_ms;
    bool clock_running;
    Stopwatch clock;
    int cached_height;
    // The cursor position asked for inside a display bracket, drawn when the outermost bracket
    // closes (see status_draw_deferred_fields).
    bool position_pending;
    int position_value;
};

StatusState st;

void reset_fields() {
    for (int n = 0; n < STATUS_FIELD_COUNT; ++n)
        st.fields[n] = StatusField{n < 27 ? initial_columns[n] : 0, 0, 0, 0, 0};
}

void reset_status_state() {
    reset_fields();
    std::copy(group_default_widths, group_default_widths + group_count, st.group_widths);
    st.host_fields_enabled = true;
    st.message[0] = 0;
    st.message_source = nullptr;
    st.activity = 0;
    st.clock_ms = 0;
    st.clock_running = false;
    st.cached_height = -1;
    st.position_pending = false;
    st.position_value = 0;
}

const ProcessStateReset reset_status{&reset_status_state};

bool on(int mode) { return is_term_mode_on(mode); }
int emulation_class() { return get_term_mode(TM_EMULATION_CLASS); }
bool ibm_class() {
    const int cls = emulation_class();
    return cls == class_ibm3270 || cls == class_ibm5250;
}
bool printer_session() { return on(TM_IBM_PRINTER_SESSION); }
bool standard_edition() { return get_edition_code() != hebrew_edition; }

// Runs a drawing step inside its own display bracket (brackets nest).
template <typename F>
void bracketed(F&& step) {
    sys_display_start_put_text();
    step();
    sys_display_end_put_text();
}

// Which part of the status line a field belongs to.
enum class Place { dec, ibm, bar, none };

Place place_of(int n) {
    if (n == STATUS_CURSOR_ROW || n == STATUS_CURSOR_COL)
        return ibm_class() ? Place::ibm : Place::dec;
    if (n >= 0 && n <= 8)
        return Place::dec;
    if (n >= 9 && n <= 26)
        return Place::ibm;
    if (n >= 27 && n <= 36 && n != 31)
        return Place::bar;
    return Place::none;
}

bool field_in_class(int n) {
    const int cls = emulation_class();
    switch (n) {
        case 9: case 10: case 11: case 14: case 15: case 21:
            return cls == class_ibm3270;
        case 16:
            return cls == class_ibm5250;
        default:
            return true;
    }
}

int cursor_value() {
    int row = get_cursor_row();
    if (row == status_line_buffer_row() || row == host_status_line_buffer_row())
        row = status_line_row();
    return row * 65536 + get_cursor_col();
}

int keyboard_state_value() {
    if (on(TM_IBM_INPUT_INHIBITED))
        return 1;
    if (on(TM_IBM_SYSTEM_WAIT))
        return 3;
    if (on(TM_IBM_RECORD_ASSEMBLING))
        return 2;
    if (get_term_mode(TM_CONNECTION_PHASE) != 0)
        return 4;
    return 0;
}

// The value a field shows now; -1 for a field that has none.
int field_value(int n) {
    switch (n) {
        case STATUS_PAGE: return get_active_page();
        case STATUS_CURSOR_ROW:
        case STATUS_CURSOR_COL:
            if (ibm_class())
                return get_cursor_row() * 65536 + get_cursor_col();
            return n == STATUS_CURSOR_ROW ? get_cursor_row() : get_cursor_col();
        case STATUS_EDIT: return on(TM_EDIT) ? 1 : 0;
        case STATUS_INSERT:
            if (!on(TM_INSERT))
                return 0;
            return emulation_class() == class_hp && on(mode_hp_insert_wraps) ? 2 : 1;
        case STATUS_PRINTER: return get_term_mode(TM_PRINT_STATE);
        case STATUS_KEYBOARD_LOCKED: return on(TM_KEYBOARD_LOCKED) ? 1 : 0;
        case STATUS_OVERSTRIKE: return overstrike_active() ? 1 : 0;
        case STATUS_HEBREW: return on(TM_HEBREW) ? 1 : 0;
        case 9: case 10: return 0;
        case 11:
            if (get_term_mode(TM_CONNECTION_PHASE) == 4)
                return 0;
            return hook::ibm_is_alternate_size() ? 1 : 2;
        case STATUS_IBM_KEYBOARD: return keyboard_state_value();
        case STATUS_IBM_PHASE:
            switch (get_term_mode(TM_CONNECTION_PHASE)) {
                case 1: return 657;
                case 2: return 658;
                case 3: return 655;
                default: return 0;
            }
        case 16: return on(TM_5250_MESSAGE_WAITING) ? 1 : 0;
        case STATUS_IBM_CLOCK: return on(mode_keyboard_wait_clock) ? st.clock_ms / 1000 : 0;
        case 18: return kb_is_modifier_down(get_keyboard(), KB_SHIFT) ? 1 : 0;
        case 19: return get_term_mode(TM_IBM_HIGHLIGHT);
        case 20: return on(TM_CAPS_LOCK) ? 1 : 0;
        case 21: return on(TM_IBM_NUMERIC_FIELD) ? 1 : 0;
        case 22: return on(TM_IBM_FIELD_REVERSE) ? 1 : 0;
        case 23: return on(TM_AUTO_REVERSE) ? 1 : 0;
        case 24: return on(TM_RIGHT_TO_LEFT_TYPING) != on(TM_IBM_FIELD_REVERSE) ? 1 : 0;
        case 25: return on(TM_IBM_INSERT) ? 1 : 0;
        case 26: return on(TM_RIGHT_TO_LEFT_SCREEN) ? 1 : 0;
        case STATUS_BAR_TERMINAL: return get_term_mode(TM_EMULATION_TYPE);
        case STATUS_BAR_POSITION: return cursor_value();
        case STATUS_BAR_LANGUAGE: return on(TM_HEBREW) ? 1 : 0;
        case STATUS_BAR_CAPS: return on(TM_CAPS_LOCK) ? 1 : 0;
        case STATUS_BAR_WRAP: return on(ibm_class() ? TM_WORD_WRAP : TM_AUTOWRAP) ? 1 : 0;
        case STATUS_BAR_HOLD: return on(TM_SCROLL_LOCK) ? 1 : 0;
        case STATUS_BAR_ONLINE: return status_print_mode();
        default: return -1;
    }
}

// Text of the character status line, from internal codes.
void draw_codes(int column, const int32_t* codes, int n, int color_value, int attributes) {
    if (printer_session() || column < 1)
        return;
    n = std::min(n, get_view_cols() - column + 1);
    if (n <= 0)
        return;
    int32_t run[DRAW_RUN_MAX];
    n = std::min(n, DRAW_RUN_MAX);
    for (int i = 0; i < n; ++i)
        run[i] = (attributes & attr_line_drawing) == attr_line_drawing
                     ? codes[i] + line_drawing_offset
                     : codes[i];
    // The character set is the plain one: the colour table keeps no set of its own here.
    bracketed([&] {
        window_bridge().draw_cells(status_line_screen_row(), column, run, n, color_value,
                                   attributes, 0, 0, normal_color_byte(), 0, 0);
    });
}

void draw_ibm_code(int n, int column, int32_t code, int attributes) {
    if (!status_line_visible() || printer_session())
        return;
    (void)n;
    draw_codes(column, &code, 1, color_indicator, attributes);
}

void draw_dec_or_ibm(int n, const char* text, int attributes = attr_indicator) {
    status_draw_host_field(n, st.fields[n].column, text, attributes);
}

void draw_ibm_keyboard(int value) {
    const int cls = emulation_class();
    const int column = st.fields[STATUS_IBM_KEYBOARD].column;
    const int mark_column = st.fields[STATUS_IBM_LOCK_MARK].column;
    const int32_t mark = standard_edition() ? 215 : 'x';
    const char* text = "        ";
    int attributes = attr_indicator;
    int mark_code = mark;
    bool draw_mark = true;
    switch (value) {
        case 0:
            mark_code = ' ';
            break;
        case 1:
            text = "Kbd Lock";
            attributes = attr_keyboard_locked;
            break;
        case 2:
            text = "Wait    ";
            attributes = attr_keyboard_wait;
            break;
        case 3:
            text = cls == class_ibm3270 ? "System  " : "SYSTEM  ";
            attributes = attr_keyboard_wait;
            break;
        case 4:
            // The 5250 keeps the mark it shows while the connection is being made.
            mark_code = ' ';
            draw_mark = cls == class_ibm3270;
            break;
        default:
            break;
    }
    status_draw_host_field(STATUS_IBM_KEYBOARD, column, text, attributes);
    if (draw_mark)
        draw_ibm_code(STATUS_IBM_LOCK_MARK, mark_column, mark_code, attributes);
}

// The cursor fields change with nearly every character the host writes, and snprintf costs
// more than the rest of the receive road: they are formatted by these two.

// Writes value (0 or more, below 10 to the power digits) with digits digits, zero-filled, and a
// terminating 0 ("%0*d"); answers the end.
char* put_digits(char* out, int value, int digits) {
    for (int i = digits - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    out[digits] = 0;
    return out + digits;
}

// Writes value as "%d" does, with a terminating 0; answers the end.
char* put_decimal(char* out, int value) {
    long long v = value;
    if (v < 0) {
        *out++ = '-';
        v = -v;
    }
    char reversed[20];
    int n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0);
    while (n > 0)
        *out++ = reversed[--n];
    *out = 0;
    return out;
}

// Draws field n with its value (the value has just changed, or a draw is forced).
void draw_value(int n, int value) {
    char text[64];
    const int cls = emulation_class();
    switch (n) {
        case STATUS_PAGE:
            std::snprintf(text, sizeof text, "%d", value);
            draw_dec_or_ibm(n, text);
            return;
        case STATUS_CURSOR_ROW:
        case STATUS_CURSOR_COL:
            if (ibm_class()) {
                const int row = std::clamp(value / 65536, 0, 99);
                const int col = std::clamp(value % 65536, 0, 999);
                char* end = put_digits(text, row, 2);
                *end++ = '/';
                put_digits(end, col, 3);
                status_draw_host_field(n, ibm_status_width - 5, text, attr_indicator);
            } else {
                put_digits(text, std::clamp(value, 0, 999), 3);
                draw_dec_or_ibm(n, text);
            }
            return;
        case STATUS_EDIT:
            draw_dec_or_ibm(n, value ? trToBuffer("Edit") : "    ");
            return;
        case STATUS_INSERT:
            if (cls == class_hp)
                draw_dec_or_ibm(n, value == 0 ? "        " : value == 2 ? "Ins Wrap" : "Ins Char");
            else
                draw_dec_or_ibm(n, trToBuffer(value ? "Insert    " : "Overstrike"));
            return;
        case STATUS_PRINTER:
            draw_dec_or_ibm(n, status_printer_state_text(value));
            return;
        case STATUS_KEYBOARD_LOCKED:
            draw_dec_or_ibm(n, value ? "KB Lck" : "      ");
            return;
        case STATUS_OVERSTRIKE:
            if (!standard_edition())
                draw_dec_or_ibm(n, value ? "I/" : "  ");
            return;
        case STATUS_HEBREW:
            if (!standard_edition())
                draw_dec_or_ibm(n, value ? "Hebrew" : "Latin ");
            return;
        case 9:
            draw_dec_or_ibm(n, "M");
            return;
        case 10:
            draw_dec_or_ibm(n, on(TM_IBM_RESET_KIND) ? "B" : "A");
            return;
        case 11:
            draw_dec_or_ibm(n, value == 0 ? "?" : value == 1 ? "X" : " ");
            return;
        case STATUS_IBM_KEYBOARD:
            draw_ibm_keyboard(value);
            return;
        case STATUS_IBM_PHASE:
            draw_dec_or_ibm(n, "          ");
            if (value != 0) {
                std::snprintf(text, sizeof text, "%d", value);
                status_draw_host_field(n, st.fields[STATUS_IBM_PHASE_NUMBER].column, text,
                                       attr_indicator);
            }
            return;
        case 16:
            draw_dec_or_ibm(n, value ? "MW" : "  ");
            return;
        case STATUS_IBM_CLOCK:
            if (value == 0)
                std::snprintf(text, sizeof text, "       ");
            else
                std::snprintf(text, sizeof text, "%4d:%02d", std::min(value / 60, 9999),
                              value % 60);
            draw_dec_or_ibm(n, text);
            return;
        case 18:
            draw_dec_or_ibm(n, value ? "!" : " ");
            return;
        case 19:
            draw_dec_or_ibm(n, value == 0 ? " " : value == 1 ? "H" : "h");
            return;
        case 20:
            draw_dec_or_ibm(n, !value ? " " : cls == class_ibm3270 ? "C" : "A");
            return;
        case 21:
            draw_dec_or_ibm(n, value ? "N" : " ");
            return;
        case 22:
            draw_dec_or_ibm(n, value ? "P" : " ");
            return;
        case 23:
            draw_dec_or_ibm(n, !value ? " " : cls == class_ibm3270 ? "A" : "R");
            return;
        case 24:
        case 26:
            draw_dec_or_ibm(n, value ? "<" : ">");
            return;
        case 25:
            draw_dec_or_ibm(n, value ? "^" : " ");
            return;
        case STATUS_BAR_TERMINAL:
            status_draw_field(n, emulation_type_label(), 0);
            return;
        case STATUS_BAR_POSITION: {
            char* end = put_decimal(text, value / 65536);
            *end++ = ':';
            put_decimal(end, value % 65536);
            status_draw_field(n, text, 0);
            return;
        }
        case STATUS_BAR_LANGUAGE:
            status_draw_field(n, value ? "Heb" : "Eng", 0);
            return;
        case STATUS_BAR_CAPS:
            status_draw_field(n, "Caps", value ? 0 : 1);
            return;
        case STATUS_BAR_WRAP:
            status_draw_field(n, "Wrap", value ? 0 : 1);
            return;
        case STATUS_BAR_HOLD:
            status_draw_field(n, "Hold", value ? 0 : 1);
            return;
        case STATUS_BAR_ONLINE: {
            const bool online = value >= 3;
            const int print_mode = online ? value - 3 : value;
            const char* aux = status_aux_printer_text(print_mode);
            char shown[64];
            if (aux)
                std::snprintf(shown, sizeof shown, "%s", aux);
            else if (!online)
                std::snprintf(shown, sizeof shown, "%s", trToBuffer("Off Line"));
            else if (print_mode == 1)
                std::snprintf(shown, sizeof shown, "%s", trToBuffer("Auto Prt"));
            else if (print_mode == 2)
                std::snprintf(shown, sizeof shown, "%s", trToBuffer("Printer"));
            else
                std::snprintf(shown, sizeof shown, "%s", trToBuffer("On Line"));
            status_draw_field(n, shown, online ? 0 : 1);
            return;
        }
        default:
            return;
    }
}

// The blank line of the view's width on the status row.
void draw_blank_line(int color_value) {
    const int n = std::min(std::max(get_view_cols(), 0), DRAW_RUN_MAX);
    int32_t blanks[DRAW_RUN_MAX];
    std::fill(blanks, blanks + n, kBlankCode);
    draw_codes(1, blanks, n, color_value, attr_indicator);
}

void draw_ibm_separator() {
    int x = 0;
    int y = 0;
    cell_to_pixel(status_line_screen_row(), 1, &x, &y, 0);
    const int width = get_cell_metric(metric_window_width);
    const uint32_t fill = color_slot_bg_rgb(SLOT_STATUS);
    bracketed([&] {
        window_bridge().fill_rect(0, y, width, get_cell_height(), static_cast<int>(fill));
        window_bridge().draw_frame(0, y - 3, width, 2, 0, 1, static_cast<int>(separator_dark),
                                   static_cast<int>(separator_light));
        sys_update_rect(0, y - 3, width, get_cell_height() + 3);
    });
}

void repaint_host_status_row() {
    hook::repaint_cells(host_status_line_buffer_row(), 1, 1, get_screen_cols(), true);
}

}  // namespace

// ---- Refreshing and drawing.

namespace {

// status_refresh_field for a field that is drawn now; kept apart so that the cursor fields, which
// every cursor move asks for, are answered without its weight.
[[gnu::noinline]] void refresh_field_now(int n) {
    switch (place_of(n)) {
        case Place::dec:
            if (ibm_class() || get_term_mode(TM_STATUS_LINE_TYPE) != 1)
                return;
            break;
        case Place::ibm:
            if (!ibm_class() || !field_in_class(n) || n == STATUS_IBM_LOCK_MARK ||
                n == STATUS_IBM_PHASE_NUMBER)
                return;
            break;
        case Place::bar:
            if (n == STATUS_BAR_ACTIVITY) {
                status_draw_indicator_boxes();
                return;
            }
            if (n == STATUS_BAR_MESSAGE) {
                status_draw_field(n, st.message, 0);
                return;
            }
            if (n == STATUS_BAR_HOLD) {
                const bool held = on(TM_SCROLL_LOCK);
                hook::sys_set_toggle_text(toggle_hold,
                                          trToBuffer(held ? "Release Hold" : "Hold Screen"));
                hook::sys_set_toggle_checked(toggle_hold, held);
                hook::sys_check_menu_item(menu_hold_screen, held);
            } else if (n == STATUS_BAR_ONLINE) {
                hook::sys_check_menu_item(menu_on_line, on(TM_TERMINAL_ONLINE));
            }
            break;
        case Place::none:
            return;
    }
    status_draw_field_value(n, field_value(n));
}

}  // namespace

void status_refresh_field(int n) {
    // Every cursor move asks for these three fields: they are answered first. The row and
    // column are shown only on the indicator line and in the IBM classes.
    if ((n == STATUS_CURSOR_ROW || n == STATUS_CURSOR_COL) &&
        get_term_mode(TM_STATUS_LINE_TYPE) != 1 && !ibm_class())
        return;
    if (printer_session() || n < 0 || n >= STATUS_FIELD_COUNT)
        return;
    if (n == STATUS_BAR_POSITION && display_bracket_level() > 0) {
        // The cursor moves with nearly every run the host writes; the window shows the label
        // only after the bracket, so the last position asked for is drawn then.
        st.position_value = cursor_value();
        st.position_pending = true;
        return;
    }
    refresh_field_now(n);
}

void status_draw_deferred_fields() {
    if (!st.position_pending)
        return;
    st.position_pending = false;
    status_draw_field_value(STATUS_BAR_POSITION, st.position_value);
}

void status_draw_field_value(int n, int value) {
    if (n < 0 || n >= STATUS_FIELD_COUNT || value == -1 || value == st.fields[n].last_value)
        return;
    if (n == STATUS_BAR_LANGUAGE && standard_edition())
        return;
    st.fields[n].last_value = value;
    st.fields[n].changed = 1;
    draw_value(n, value);
}

void status_field_changed_by_host(int n) {
    if (n < 0 || n >= STATUS_FIELD_COUNT)
        return;
    st.fields[n].last_value = -1;
    status_refresh_field(n);
}

void status_refresh() {
    if (printer_session())
        return;
    status_redraw_static();
    status_refresh_all_fields();
}

void status_refresh_changed() {
    if (printer_session())
        return;
    status_draw_status_line();
    status_refresh_cursor_fields();
}

void status_refresh_all_fields() {
    status_invalidate_values();
    status_draw_status_line();
    status_refresh_cursor_fields();
}

void status_refresh_cursor_fields() {
    for (int n : {STATUS_BAR_ACTIVITY, STATUS_BAR_TERMINAL, STATUS_BAR_POSITION,
                  STATUS_BAR_LANGUAGE, STATUS_BAR_CAPS, STATUS_BAR_WRAP, STATUS_BAR_HOLD,
                  STATUS_BAR_ONLINE, STATUS_BAR_MESSAGE})
        status_refresh_field(n);
}

void status_draw_status_line() {
    if (printer_session())
        return;
    if (ibm_class()) {
        if (!on(TM_GRAPHICAL_LOOK) && !on(TM_SHOW_FRAME) && status_line_visible())
            draw_ibm_separator();
        if (hook::is_session_connected(hook::get_current_session()))
            for (int n : {9, 10, 11, 13, 14, 16, 17})
                status_refresh_field(n);
        for (int n : {19, 18, 20, 21, 22, 23, 24, 26, 25, 1, 2})
            status_refresh_field(n);
        return;
    }
    const int type = get_term_mode(TM_STATUS_LINE_TYPE);
    if (on(mode_labels_line) || type == 2) {
        repaint_host_status_row();
    } else if (type == 1) {
        for (int n = 0; n <= 5; ++n)
            status_refresh_field(n);
        if (emulation_class() == class_hp)
            for (int n : {6, 8, 7})
                status_refresh_field(n);
    }
}

void status_redraw_static() {
    if (printer_session())
        return;
    if (status_line_visible()) {
        const int type = get_term_mode(TM_STATUS_LINE_TYPE);
        if (!on(TM_IBM_SESSION) && type == 1) {
            draw_blank_line(color_indicator);
            status_draw_text(6, "(   ,   )", color_indicator, attr_indicator);
            status_draw_text(40, trToBuffer("Printer:"), color_indicator, attr_indicator);
        } else if (type != 2) {
            draw_blank_line(color_plain);
        }
    }
    status_layout();
}

void status_layout() {
    StatusField* f = st.fields;
    f[27].width = 40;
    f[28].width = 85;
    f[29].width = 55;
    f[30].width = 40;
    f[32].width = st.group_widths[0];
    f[33].width = st.group_widths[3];
    f[34].width = st.group_widths[1];
    f[35].width = st.group_widths[2];
    f[36].width = 0;
    static const int with_source[] = {36};
    static const int hebrew_order[] = {27, 28, 29, 30, 32, 33, 34, 35, 36};
    static const int standard_order[] = {27, 28, 29, 32, 33, 34, 35, 36};
    const int* order = standard_order;
    int count = 8;
    if (st.message_source) {
        order = with_source;
        count = 1;
    } else if (!standard_edition()) {
        order = hebrew_order;
        count = 9;
    }
    int area_width = 0;
    int area_height = 0;
    sys_get_text_area_size(nullptr, &area_width, &area_height);
    const int total = area_width + get_grid_left();
    int fixed = 0;
    for (int i = 0; i < count; ++i)
        fixed += f[order[i]].width;
    int x = 0;
    for (int i = 0; i < count; ++i) {
        StatusField& field = f[order[i]];
        field.x = x;
        const int width = field.width > 0 ? field.width : std::max(0, total - fixed);
        x += width;
    }
}

void status_draw_field(int n, const char* text, int flags) {
    if (n == STATUS_BAR_ACTIVITY) {
        status_draw_indicator_boxes();
        return;
    }
    if (n < STATUS_BAR_TERMINAL || n > STATUS_BAR_MESSAGE || n == 31)
        return;
    window_bridge().set_status_label(n, text ? text : "", (flags & 1) == 0);
}

namespace {

// The boxes as drawn for each pair of colours: the receive pass turns the second box on and off
// around every record, and painting a new picture each time costs more than the record's parsing.
struct BoxesPicture {
    uint32_t first;
    uint32_t second;
    QImage picture;
};

std::vector<BoxesPicture> boxes_pictures;

const QImage& boxes_picture(uint32_t first, uint32_t second) {
    for (const BoxesPicture& drawn : boxes_pictures)
        if (drawn.first == first && drawn.second == second)
            return drawn.picture;
    QImage picture(STATUS_BOXES_WIDTH, STATUS_BOXES_HEIGHT, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    auto rgb = [](uint32_t bgr) {
        return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                      static_cast<int>((bgr >> 16) & 0xFF));
    };
    {
        QPainter painter(&picture);
        painter.fillRect(4, 3, 14, 14, rgb(first));
        painter.fillRect(STATUS_BOXES_WIDTH - 18, 3, 14, 14, rgb(second));
    }
    boxes_pictures.push_back({first, second, picture});
    return boxes_pictures.back().picture;
}

}  // namespace

void status_draw_indicator_boxes() {
    const bool connected = hook::is_session_connected(hook::get_current_session());
    uint32_t second = STATUS_COLOR_DARK_GREEN;
    if (st.activity & STATUS_ACTIVITY_SENT)
        second = STATUS_COLOR_RED;
    else if (st.activity & STATUS_ACTIVITY_RECEIVING)
        second = STATUS_COLOR_GREEN;
    window_bridge().set_status_picture(
        STATUS_BAR_ACTIVITY, boxes_picture(connected ? STATUS_COLOR_GREEN : STATUS_COLOR_RED, second));
}

void status_draw_host_field(int n, int column, const char* text, int attributes) {
    if (!status_line_visible())
        return;
    if ((n == STATUS_CURSOR_ROW || n == STATUS_CURSOR_COL) && !st.host_fields_enabled)
        return;
    status_draw_text(column, text, color_indicator, attributes);
}

void status_draw_text(int column, const char* text, int color_value, int attributes) {
    if (printer_session() || !text)
        return;
    const QString s = QString::fromUtf8(text);
    int32_t codes[DRAW_RUN_MAX];
    int n = 0;
    for (QChar ch : s) {
        if (n == DRAW_RUN_MAX)
            break;
        codes[n++] = unicode_to_internal(ch.unicode());
    }
    draw_codes(column, codes, n, color_value, attributes);
}

// ---- The message.

void status_set_message(const char* text) {
    utf8_copy_cut(st.message, text, STATUS_MESSAGE_MAX);
    if (!printer_session())
        bracketed([] { status_draw_field(STATUS_BAR_MESSAGE, st.message, 0); });
}

const char* status_get_message() { return st.message; }

void status_set_message_source(const void* source) {
    st.message_source = source;
    st.message[0] = 0;
    if (source)
        status_redraw_static();
    else
        status_refresh();
}

// ---- Activity and host fields.

void status_set_flag_bit(int mask, int on_off) {
    const int old = st.activity;
    if (on_off)
        st.activity |= mask;
    else
        st.activity &= ~mask;
    if (st.activity != old && !printer_session())
        bracketed([] { status_refresh_field(STATUS_BAR_ACTIVITY); });
}

int status_get_activity() { return st.activity; }

void status_set_receiving(bool on_off) { status_set_flag_bit(STATUS_ACTIVITY_RECEIVING, on_off); }

void status_disable_host_fields() { st.host_fields_enabled = false; }
void status_enable_host_fields() { st.host_fields_enabled = true; }
bool status_host_fields_enabled() { return st.host_fields_enabled; }

// ---- Keyboard-wait clock.

void status_update_clock() {
    int now = 0;
    if (on(TM_IBM_SYSTEM_WAIT)) {
        if (!st.clock_running) {
            st.clock.restart();
            st.clock_running = true;
        }
        now = static_cast<int>(std::min<int64_t>(st.clock.elapsed_ms(), INT32_MAX));
    } else {
        st.clock_running = false;
    }
    if (now == st.clock_ms)
        return;
    st.clock_ms = now;
    bracketed([] { status_refresh_field(STATUS_IBM_CLOCK); });
}

void status_start_clock() {
    st.clock_ms = 0;
    st.clock_running = on(TM_IBM_SYSTEM_WAIT);
    if (st.clock_running)
        st.clock.restart();
    bracketed([] { status_refresh_field(STATUS_IBM_CLOCK); });
}

int status_get_clock_ms() { return st.clock_ms; }

// ---- Texts.

const char* status_aux_printer_text(int print_mode) {
    const bool aux_send = on(TM_AUX_SEND);
    if (!aux_send && !on(mode_aux_print))
        return nullptr;
    if (aux_send) {
        if (print_mode == 0)
            return "<AUX       ";
        return print_mode == 1 ? "=AUX^      " : "=AUX       ";
    }
    if (print_mode == 0)
        return nullptr;
    return print_mode == 1 ? ">AUX^      " : ">AUX       ";
}

const char* status_printer_state_text(int print_mode) {
    if (const char* aux = status_aux_printer_text(print_mode))
        return aux;
    switch (print_mode) {
        case 1: return trToBuffer("Auto Print   ");
        case 2: return trToBuffer("Controller   ");
        default: return trToBuffer("None         ");
    }
}

int status_print_mode() {
    return get_term_mode(TM_PRINT_STATE) + (on(TM_TERMINAL_ONLINE) ? 3 : 0);
}

// ---- Rows and sizes.

int status_line_buffer_row() { return get_buffer_lines() + 2; }
int host_status_line_buffer_row() { return status_line_buffer_row() - 1; }
int status_line_row() { return get_view_rows() + 1; }

bool status_line_visible() {
    if (printer_session() || get_cell_height() <= 0)
        return false;
    int x = 0;
    int y = 0;
    cell_to_pixel(status_line_screen_row(), 1, &x, &y, 0);
    return y >= 0 && y + get_cell_height() <= get_cell_metric(metric_window_height);
}

int status_get_height() {
    if (on(TM_HIDE_STATUS_BAR))
        return 0;
    if (st.cached_height < 0) {
        const int rows = sys_get_status_line_rows() + 1;
        st.cached_height = rows > 0 ? rows : 16;
    }
    return st.cached_height;
}

void status_set_field_width(int group, int width) {
    const int i = group - group_first;
    if (i < 0 || i >= group_count)
        return;
    st.group_widths[i] = std::max(width, i == 2 ? group_903_minimum : group_minimum);
}

int status_get_field_width(int group) {
    const int i = group - group_first;
    return i >= 0 && i < group_count ? st.group_widths[i] : 0;
}

// ---- Table accessors.

const StatusField* status_get_field(int n) {
    return n >= 0 && n < STATUS_FIELD_COUNT ? &st.fields[n] : nullptr;
}

void status_clear_changed_marks() {
    for (StatusField& f : st.fields)
        f.changed = 0;
}

void status_mark_field_changed(int n) {
    if (n >= 0 && n < STATUS_FIELD_COUNT)
        st.fields[n].changed = 1;
}

bool status_is_field_changed(int n) {
    return n >= 0 && n < STATUS_FIELD_COUNT && st.fields[n].changed != 0;
}

int status_get_field_value(int n) {
    return n >= 0 && n < STATUS_FIELD_COUNT ? st.fields[n].last_value : -1;
}

void status_invalidate_values() {
    for (StatusField& f : st.fields)
        f.last_value = -1;
}

void status_reset_fields() { reset_fields(); }

void status_term() {}

int status_get_extra_rows() { return 0; }
