#include "display/mouse_actions.h"

#include <cstdio>
#include <string>

#include "display/copy_paste.h"
#include "display/display_bracket.h"
#include "display/display_hooks.h"
#include "display/hotspots.h"
#include "display/key_codes.h"
#include "display/key_processing.h"
#include "settings/platform_services.h"
#include "display/selection.h"
#include "settings/window_bridge.h"
#include "display/window_services.h"
#include "engine/cell_metrics.h"
#include "engine/char_code.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/host_buffers.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/send_path.h"
#include "engine/term_modes.h"
#include "settings/initial_values.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"

namespace {

constexpr int mode_copy_right_to_left = 79;
constexpr int mode_auto_copy = 118;
constexpr int mode_tandem_cursor_by_mouse = 201;
constexpr int mode_hp_format = 209;
constexpr int mode_right_click_paste = 294;
constexpr int mode_mouse_rectangle = 323;
constexpr int button_left = 0;
constexpr int button_right = 1;
constexpr int bit_left = 4;
constexpr int bit_right = 1;
constexpr int key_return = 314;
constexpr int key_enter = 308;
constexpr int key_ibm_double_click = 365;
constexpr int key_cursor_select = 385;
constexpr int menu_terminal_setup = 142;
constexpr unsigned dialog_terminal_setup = 18;
// Locator events.
constexpr int locator_left_down = 2;
constexpr int locator_left_up = 3;
constexpr int locator_right_down = 6;
constexpr int locator_right_up = 7;

MouseAction action_slots[mouse_slot_count];

void reset_mouse_actions() { mouse_clear_actions(); }
const ProcessStateReset reset_actions{&reset_mouse_actions};

bool on(int mode) { return is_term_mode_on(static_cast<Term_Mode_Type>(mode)); }
int current_class() { return get_term_mode(TM_EMULATION_CLASS); }
bool printer_session() { return is_term_mode_on(TM_IBM_PRINTER_SESSION); }

// The pixel row below the last text row of the view.
int text_bottom() {
    int x = 0, y = 0;
    cell_to_pixel(get_view_rows() + 1, 1, &x, &y, 0);
    return y;
}
bool in_text_area(int y) { return y < text_bottom(); }
// The band below the text that holds the scroll bar and the function-key bar.
bool in_bottom_band(int y) {
    return y >= text_bottom() && y < get_cell_metric(metric_window_height);
}

void locator(int x, int y, int event) {
    hook::send_locator_report(x, y, event, selection_state().buttons);
}

int modifier_bits() {
    const KeyboardMap* kbd = get_keyboard();
    int bits = 0;
    if (kb_is_modifier_down(kbd, KB_SHIFT))
        bits |= mouse_slot_shift;
    if (kb_is_modifier_down(kbd, KB_CTRL))
        bits |= mouse_slot_ctrl;
    if (kb_is_modifier_down(kbd, KB_ALT))
        bits |= mouse_slot_alt;
    return bits;
}

bool is_hebrew_letter(int code) {
    const int c = code & kInternalCharMask;
    return c >= 992 && c <= 1018;
}

// Sends the word around a cell (its characters as host bytes) and the line end.
void send_word(int row, int first, int last) {
    std::string word;
    const Convert* cv = convert_object();
    int last_code = 0;
    for (int c = first; c <= last; ++c) {
        last_code = get_char(cell_offset(row, c));
        const int byte = cv ? convert_code(cv, last_code & kInternalCharMask, kKindInternal, kKindHost)
                            : (last_code & 0xFF);
        word += static_cast<char>(byte);
    }
    if (on(mode_copy_right_to_left) && is_hebrew_letter(last_code))
        word.assign(word.rbegin(), word.rend());
    for (char ch : word)
        term_send_char(static_cast<uint8_t>(ch));
    term_send_char(current_class() == class_dg ? '\n' : '\r');
}

}  // namespace

void mouse_clear_actions() {
    for (MouseAction& a : action_slots)
        a = MouseAction{};
}

void mouse_free_actions() {
    for (MouseAction& a : action_slots)
        a.text.clear();
}

void mouse_free_action(int slot) {
    if (slot < 0 || slot >= mouse_slot_count)
        return;
    const int low = action_slots[slot].code & 0xFFFF;
    if (low == mouse_code_script_command || low == mouse_code_script_file)
        action_slots[slot] = MouseAction{};
}

MouseAction& mouse_action_slot(int slot_value, int* button, int* modifiers) {
    const int b = (slot_value & 0xFF) != 0 ? 1 : 0;
    const int m = (slot_value >> 9) & 7;
    if (button)
        *button = b;
    if (modifiers)
        *modifiers = m;
    return action_slots[b + 2 * m];
}

void mouse_set_action_code(int slot_value, int32_t code) {
    MouseAction& a = mouse_action_slot(slot_value, nullptr, nullptr);
    a.text.clear();
    a.code = code;
}

void mouse_set_action_key(int slot_value, int key) {
    mouse_set_action_code(slot_value, static_cast<int16_t>(key & 0xFFFF));
}

void mouse_set_action_command(int slot_value, const char* text) {
    MouseAction& a = mouse_action_slot(slot_value, nullptr, nullptr);
    a.code = mouse_code_script_command;
    a.text = text ? text : "";
}

void mouse_set_action_file(int slot_value, const char* name) {
    MouseAction& a = mouse_action_slot(slot_value, nullptr, nullptr);
    a.code = mouse_code_script_file;
    a.text = name ? name : "";
}

bool mouse_button1_is_hotspot() {
    return mouse_action_slot(button_right, nullptr, nullptr).code == mouse_code_right_as_left;
}

bool mouse_do_action(int button, int row, int col, bool double_click) {
    const int kind = button == button_left ? (double_click ? 3 : 1) : (double_click ? 4 : 2);
    if (sys_send_mouse_report(kind, row, col, button == button_left ? 1 : 0))
        return true;
    const MouseAction& a = mouse_action_slot(button | modifier_bits(), nullptr, nullptr);
    const int low = a.code & 0xFFFF;
    if (a.code == mouse_code_cursor_position) {
        char text[48];
        std::snprintf(text, sizeof text, "%c[%d;%dH", 27, row, col);
        term_send_string(text, true);
    } else if (low == mouse_code_script_command || low == mouse_code_script_file) {
        if (a.text.empty())
            return false;
        char head[80];
        std::snprintf(head, sizeof head, "row = %d; col = %d; dblclick = %d; ", row, col,
                      double_click ? 1 : 0);
        std::string command = head;
        if (low == mouse_code_script_file)
            command += "run ";
        command += a.text;
        hook::script_run_command(command.c_str(), nullptr, nullptr);
    } else if (low != 0) {
        local_function(a.code);
    } else if (button == button_right && !double_click && a.code == mouse_code_right_as_double) {
        int x = 0, y = 0;
        cell_to_pixel(row - get_view_top() + 1, col - get_view_left() + 1, &x, &y, 0);
        mouse_left_press(x, y);
        mouse_left_release(x, y);
        mouse_left_double_click(x, y);
    } else {
        return false;
    }
    return true;
}

void mouse_left_press(int x, int y) {
    SelectionState& s = selection_state();
    if (printer_session())
        return;
    s.buttons |= bit_left;
    if (s.dragging)
        return;
    if (!in_text_area(y)) {
        if (in_bottom_band(y))
            hook::func_button_hit(x);
        return;
    }
    sel_begin_drag(x, y);
    locator(x, y, locator_left_down);
}

void mouse_right_press(int x, int y) {
    SelectionState& s = selection_state();
    if (printer_session())
        return;
    if (in_text_area(y) && mouse_button1_is_hotspot()) {
        mouse_left_press(x, y);
        return;
    }
    s.buttons |= bit_right;
    if (!in_text_area(y)) {
        if (in_bottom_band(y))
            hook::func_button_edit(x);
        return;
    }
    int row = 0, col = 0;
    pixel_to_cell(x, y, &row, &col, 0);
    if (mouse_do_action(button_right, row, col, false))
        return;
    locator(x, y, locator_right_down);
    if (hook::ibm_is_detectable_field_at(x, y)) {
        {
            DisplayBracketScope bracket;
            hook::begin_screen_update();
            hook::ibm_set_cursor(row, col);
            hook::end_screen_update();
        }
        hook::record_cursor(row, col);
        kbd_dispatch_key(key_cursor_select, kKindPc);
    } else if (on(mode_right_click_paste)) {
        paste_text(0, 2);
    }
}

void mouse_left_release(int x, int y) {
    SelectionState& s = selection_state();
    if (printer_session())
        return;
    s.buttons &= ~bit_left;
    if (s.release_ends_double_click) {
        s.release_ends_double_click = false;
        return;
    }
    if (s.dragging)
        mouse_release_common(false);
    if (in_text_area(y))
        locator(x, y, locator_left_up);
}

void mouse_right_release(int x, int y) {
    SelectionState& s = selection_state();
    if (printer_session()) {
        if (hook::menu_command_exists(menu_terminal_setup))
            openMainWindowDialog(nullptr, dialog_terminal_setup);
        return;
    }
    if (in_text_area(y) && mouse_button1_is_hotspot()) {
        mouse_left_release(x, y);
        return;
    }
    s.buttons &= ~bit_right;
    if (in_text_area(y))
        locator(x, y, locator_right_up);
}

void mouse_left_double_click(int x, int y) {
    SelectionState& s = selection_state();
    if (printer_session())
        return;
    if (in_text_area(y) || in_bottom_band(y)) {
        if (current_class() == class_ibm3270) {
            kbd_dispatch_key(key_ibm_double_click, kKindPc);
            s.release_ends_double_click = true;
            return;
        }
        if (in_text_area(y)) {
            mouse_release_common(true);
            s.release_ends_double_click = true;
            return;
        }
        s.release_ends_double_click = true;
    }
    if (in_bottom_band(y))
        hook::func_button_hit(x);
}

void mouse_right_double_click(int x, int y) {
    if (printer_session() || !in_text_area(y))
        return;
    if (mouse_button1_is_hotspot()) {
        mouse_left_double_click(x, y);
        return;
    }
    int row = 0, col = 0;
    pixel_to_cell(x, y, &row, &col, 0);
    mouse_do_action(button_right, row, col, true);
}

void mouse_release_common(bool double_click) {
    SelectionState& s = selection_state();
    sel_end_drag();
    sys_hotspot_idle_hook();
    if (!on(mode_mouse_rectangle))
        s.by_mouse = false;
    bool done = false;
    if (s.not_moved)
        done = mouse_click_action(double_click);
    // Where a selection clipboard exists, the right click pastes from it: the text just
    // selected goes there too, so that the right click pastes what the drag took.
    if ((!s.not_moved || !done) && on(mode_auto_copy))
        sel_copy_to_clipboard(CLIPBOARD_MAIN | CLIPBOARD_SELECTION);
}

bool mouse_click_action(bool double_click) {
    SelectionState& s = selection_state();
    const int row = s.anchor_row;
    const int col = s.anchor_col;
    if (mouse_do_action(button_left, row, col, double_click)) {
        sel_remove();
        return true;
    }
    const bool rectangle = s.rectangular;
    sel_remove();
    const int cls = current_class();
    const bool ibm = is_term_mode_on(TM_IBM_SESSION);
    if (!ibm && cls != class_tandem && cls != class_hp) {
        if (row < 1 || !hotspot_is_hotspot_char(get_char(cell_offset(row, col)), rectangle))
            return true;
        const int w = get_screen_cols();
        int first = col, last = col;
        while (first > 1 && hotspot_is_hotspot_char(get_char(cell_offset(row, first - 1)), rectangle))
            --first;
        while (last < w && hotspot_is_hotspot_char(get_char(cell_offset(row, last + 1)), rectangle))
            ++last;
        {
            DisplayBracketScope bracket;
            s.exists = true;
            s.rectangular = false;
            s.start_row = s.end_row = row;
            s.start_col = first;
            s.end_col = last + 1;
            sel_mark_current(true);
        }
        if (!double_click)
            return false;
        send_word(row, first, last);
        return true;
    }
    if (cls == class_hp) {
        if (on(mode_hp_format))
            hook::hp_mouse_leave_push(row, col);
        const bool block = is_term_mode_on(TM_HP_BLOCK);
        if (!block)
            hook::hp_mouse_cursor_request(row, col);
        set_write_position(row, col);
        move_cursor(row, col);
        if (!block && hook::hp_field_edge_mark(row, col) && double_click)
            kbd_dispatch_key(key_return, kKindPc);
    } else if (cls == class_tandem && on(mode_tandem_cursor_by_mouse)) {
        if (!hook::tandem_is_protected(row, col))
            move_cursor(row, col);
    } else if (cls == class_tandem) {
        hook::ibm_set_cursor(row, col);
    } else {
        if (history_view_reset() || !hook::ibm_mouse_input_allowed())
            return false;
        hook::ibm_set_cursor(row, col);
        if (get_edition_code() == 0)
            hook::ibm_update_direction_modes();
    }
    hook::record_cursor(row, col);
    if (ibm && double_click)
        kbd_dispatch_key(key_enter, kKindPc);
    return true;
}
