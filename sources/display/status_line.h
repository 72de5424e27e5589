// The status line: the terminal's state shown in two places from one table of 37 fields.
//
// The character status line is the local status row below the terminal rows: the DEC-style
// indicator line of the character-cell emulations (fields 0 to 8) or the operator information
// area of the IBM 3270 and 5250 emulations (fields 1, 2 and 9 to 26), written as text at fixed
// columns through the window bridge's cell output. The status bar is a row of labels of the main
// window (fields 27 to 36): activity boxes, terminal type, cursor position, keyboard language,
// Caps, Wrap, Hold, the on-line and printer state and the message.
//
// A refresh computes a field's value from the terminal modes and draws the field only when the
// value differs from the one last drawn; a last value of -1 forces the next draw.
#pragma once

#include <cstdint>

constexpr int STATUS_FIELD_COUNT = 37;
constexpr int STATUS_MESSAGE_MAX = 99;

// Field numbers with a name of their own.
enum StatusFieldNumber : int {
    STATUS_PAGE = 0,
    STATUS_CURSOR_ROW = 1,
    STATUS_CURSOR_COL = 2,
    STATUS_EDIT = 3,
    STATUS_INSERT = 4,
    STATUS_PRINTER = 5,
    STATUS_KEYBOARD_LOCKED = 6,
    STATUS_OVERSTRIKE = 7,
    STATUS_HEBREW = 8,
    STATUS_IBM_LOCK_MARK = 12,
    STATUS_IBM_KEYBOARD = 13,
    STATUS_IBM_PHASE = 14,
    STATUS_IBM_PHASE_NUMBER = 15,
    STATUS_IBM_CLOCK = 17,
    STATUS_BAR_ACTIVITY = 27,
    STATUS_BAR_TERMINAL = 28,
    STATUS_BAR_POSITION = 29,
    STATUS_BAR_LANGUAGE = 30,
    STATUS_BAR_CAPS = 32,
    STATUS_BAR_WRAP = 33,
    STATUS_BAR_HOLD = 34,
    STATUS_BAR_ONLINE = 35,
    STATUS_BAR_MESSAGE = 36,
};

// Bits of the activity word: data sent and no answer yet, data being received.
constexpr int STATUS_ACTIVITY_SENT = 0x01;
constexpr int STATUS_ACTIVITY_RECEIVING = 0x02;

// The activity boxes' picture and its colours (0xBBGGRR).
constexpr int STATUS_BOXES_WIDTH = 40;
constexpr int STATUS_BOXES_HEIGHT = 20;
constexpr uint32_t STATUS_COLOR_GREEN = 0x00FF00;
constexpr uint32_t STATUS_COLOR_RED = 0x0000FF;
constexpr uint32_t STATUS_COLOR_DARK_GREEN = 0x008000;

struct StatusField {
    int32_t column;      // 1-based column in the character status line; 0 for bar fields
    int32_t x;           // pixel position in the status bar
    int32_t width;       // pixel width in the status bar
    int32_t last_value;  // the value last drawn; -1 forces the next draw
    int32_t changed;     // set when the value changed since the marks were cleared
};

// ---- Refreshing and drawing.
// Inside a display bracket the cursor position field (29) is only noted; the outermost bracket
// draws it when it closes, through status_draw_deferred_fields.
void status_refresh_field(int n);
void status_draw_deferred_fields();
void status_draw_field_value(int n, int value);
void status_field_changed_by_host(int n);
void status_refresh();
// Draws the fields whose values differ from those shown, leaving the rest of the line as it is.
void status_refresh_changed();
void status_refresh_all_fields();
void status_refresh_cursor_fields();
void status_draw_status_line();
void status_redraw_static();
void status_layout();
// Bar fields: the label's text (field 27: the activity boxes); flags bit 0 greys the text.
void status_draw_field(int n, const char* text, int flags);
void status_draw_indicator_boxes();
void status_draw_host_field(int n, int column, const char* text, int attributes);
// At most (view width - column + 1) characters of the UTF-8 text on the local status row.
void status_draw_text(int column, const char* text, int color_value, int attributes);

// ---- The message and its source.
// Keeps at most STATUS_MESSAGE_MAX bytes, cut between characters.
void status_set_message(const char* text);
const char* status_get_message();
// An object whose text the message area shows instead of the field order (null: none).
void status_set_message_source(const void* source);

// ---- Activity boxes and host fields.
// Changes the bits of mask in the activity word; redraws the boxes when they changed.
void status_set_flag_bit(int mask, int on);
int status_get_activity();
// The receive pass sets and clears the receiving bit.
void status_set_receiving(bool on);
void status_disable_host_fields();
void status_enable_host_fields();
bool status_host_fields_enabled();

// ---- Keyboard-wait clock.
// From the idle tick: follows the stopwatch while the host keeps the keyboard waiting.
void status_update_clock();
void status_start_clock();
int status_get_clock_ms();

// ---- Texts.
// The printer state of the DEC line's field 5 for a print mode (0 none, 1 auto, 2 controller).
const char* status_printer_state_text(int print_mode);
// The AUX text for a print mode, or null while AUX printing is off or has nothing to show.
const char* status_aux_printer_text(int print_mode);
// Mode 69, plus 3 while the terminal is on line.
int status_print_mode();

// ---- Rows and sizes.
int status_line_buffer_row();
int host_status_line_buffer_row();
int status_line_row();
bool status_line_visible();
int status_get_height();
// Group widths of the bar (groups 901 to 904), at least 40 pixels (903: 60).
void status_set_field_width(int group, int width);
int status_get_field_width(int group);

// ---- Table accessors (field numbers above 36 are ignored).
const StatusField* status_get_field(int n);
void status_clear_changed_marks();
void status_mark_field_changed(int n);
bool status_is_field_changed(int n);
int status_get_field_value(int n);
void status_invalidate_values();
void status_reset_fields();
void status_term();
int status_get_extra_rows();
