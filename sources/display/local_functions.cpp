#include "display/local_functions.h"

#include <cstdio>
#include <cstring>

#include "comm/trace.h"
#include "display/display_hooks.h"
#include "display/key_codes.h"
#include "display/key_processing.h"
#include "settings/message_box.h"
#include "settings/platform_services.h"
#include "settings/window_bridge.h"
#include "display/window_layout.h"
#include "engine/answerback.h"
#include "engine/cell_metrics.h"
#include "engine/char_code.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/engine_services.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "settings/initial_values.h"
#include "settings/param_table.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "settings/setup_keys.h"

namespace {

constexpr Term_Mode_Type TM_RECORDING = 104;
constexpr Term_Mode_Type TM_PUSH = 157;
constexpr Term_Mode_Type TM_CURSOR_RULER = 159;
constexpr Term_Mode_Type TM_HEBREW_SCREEN_DATA = 111;
constexpr int RULER_ROW_LINE_BIT = 4;
constexpr int HEBREW_EDITION = 0;
constexpr int MENU_COMMAND_HOLD_SCREEN = CMD_HOLD_SCREEN;
constexpr int MENU_COMMAND_TRACE = CMD_TRACE;
constexpr unsigned DIALOG_NONE = 40;
constexpr const char* DEFAULT_SETUP_FILE = "mvdef.mvs";

// Scroll-bar actions of the view.
constexpr int VIEW_LINE_UP = 0;
constexpr int VIEW_LINE_DOWN = 1;
constexpr int VIEW_PAGE_UP = 2;
constexpr int VIEW_PAGE_DOWN = 3;
constexpr int VIEW_TOP = 6;
constexpr int VIEW_BOTTOM = 7;

// The code-page and character-set screens: four panels of 16 × 16 cells.
constexpr int PANEL_COUNT = 4;
constexpr int kPanelColumns[PANEL_COUNT] = {5, 25, 45, 65};
constexpr int TITLE_ROW = 1;
constexpr int DIGIT_ROW = 3;
constexpr int FIRST_TABLE_ROW = 5;
constexpr int HOST_NAME_ROW = 22;
constexpr int WIN_NAME_ROW = 23;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The HP modes shown by the cursor-cell notice.
struct ModeLine {
    const char* label;
    Term_Mode_Type mode;
};
constexpr ModeLine kHpModeLines[] = {
    {"\nBLOCK_MODE: ", 208},        {"\nLINE_PAGE_MODE: ", 220},
    {"\nLINE_MODIFY: ", 230},       {"\nFORMAT_MODE: ", 209},
    {"\nXMIT_FUNCTIONS_MODE: ", 218}, {"\nCOMM_LOCAL_ECHO: ", 199},
    {"\nMODE_HP_INH_HND_SHK_G: ", 221}, {"\nMODE_HP_INH_DC2_H: ", 222},
};
constexpr ModeLine kHebrewModeLines[] = {
    {"\nMODE_SCREEN_RIGHT_TO_LEFT: ", TM_SCREEN_DIRECTION},
    {"\nMODE_CURSOR_RIGHT_TO_LEFT: ", TM_RIGHT_TO_LEFT_SCREEN},
    {"\nMODE_KEYBOARD_HEBREW_MAPPING: ", TM_HEBREW},
};

int current_class() { return get_term_mode(TM_EMULATION_CLASS); }

std::string hex(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(value));
    return text;
}

void kbd_append_yes_no(std::string& text, const char* label, bool on) {
    text += label;
    text += on ? "YES" : "NO";
}

// A screen cell, left alone when it lies outside the screen.
void put_screen_char(int row, int col, int code) {
    if (row >= 1 && row <= get_screen_rows() && col >= 1 && col <= get_screen_cols())
        put_char(cell_offset(row, col), code);
}

void put_screen_text(int row, int col, const char* text) {
    for (int i = 0; text[i]; ++i)
        put_screen_char(row, col + i, static_cast<unsigned char>(text[i]));
}

// Blanks the screen and draws the frame shared by both tables: the orientation mark, the titles,
// the column digits and the row digits. Answers whether the tables are transposed.
bool draw_table_frame(const char* const titles[PANEL_COUNT]) {
    hook::sel_clear();
    for (int row = 1; row <= get_screen_rows(); ++row)
        fill_blanks(cell_offset(row, 1), get_screen_cols());
    const bool transposed = is_term_mode_on(TM_CAPS_LOCK);
    put_screen_char(TITLE_ROW, 2, transposed ? '|' : '-');
    for (int p = 0; p < PANEL_COUNT; ++p) {
        put_screen_text(TITLE_ROW, kPanelColumns[p], titles[p]);
        for (int i = 0; i < 16; ++i) {
            put_screen_char(DIGIT_ROW, kPanelColumns[p] + i, kHexDigits[i]);
            put_screen_char(FIRST_TABLE_ROW + i, kPanelColumns[p] - 1, kHexDigits[i]);
        }
    }
    return transposed;
}

void put_table_cell(bool transposed, int panel, int byte, int code) {
    const int high = byte >> 4;
    const int low = byte & 15;
    const int row = FIRST_TABLE_ROW + (transposed ? low : high);
    const int col = kPanelColumns[panel] + (transposed ? high : low);
    put_screen_char(row, col, code & 0x7FF);
}

void show_code_page_screen() {
    static const char* const titles[PANEL_COUNT] = {"HOST", "WIN", "HOST -> WIN", "WIN -> HOST"};
    const Convert* cv = convert_object();
    if (!cv)
        return;
    const bool transposed = draw_table_frame(titles);
    const bool ibm = is_ibm_class(current_class());
    for (int b = 0; b < 256; ++b) {
        const internal_code host =
            ibm ? ebcdic_to_internal(cv, b) : received_byte_to_internal(cv, b);
        const internal_code pc = pc_byte_to_internal(cv, b);
        const internal_code host_to_pc = pc_byte_to_internal(cv, internal_to_pc_byte(cv, host));
        const internal_code pc_to_host =
            ibm ? ebcdic_to_internal(cv, internal_to_ebcdic_byte(cv, pc))
                : received_byte_to_internal(cv, internal_to_host_byte(cv, pc));
        put_table_cell(transposed, 0, b, host);
        put_table_cell(transposed, 1, b, pc);
        put_table_cell(transposed, 2, b, host_to_pc);
        put_table_cell(transposed, 3, b, pc_to_host);
    }
    const std::string host_name = std::string("HOST: ") + kbd_get_setting_name(current_class());
    const char* win = _get_param_string(get_convert_mode(cv), supplemental_set_table);
    const std::string win_name = std::string("WIN:  ") + (win ? win : "");
    put_screen_text(HOST_NAME_ROW, 1, host_name.c_str());
    put_screen_text(WIN_NAME_ROW, 1, win_name.c_str());
    repaint_screen();
}

void show_character_set_screen() {
    static const char* const titles[PANEL_COUNT] = {"MVW_0", "MVW_1", "MVW_2", "MVW_3"};
    const bool transposed = draw_table_frame(titles);
    for (int p = 0; p < PANEL_COUNT; ++p)
        for (int b = 0; b < 256; ++b)
            put_table_cell(transposed, p, b, b + 256 * p);
    repaint_screen();
}

// Moves the view: with the unscaled layout through its scroll bar, else through the history.
void scroll_view(int action) {
    if (is_term_mode_on(TM_UNSCALED_SCREEN)) {
        hook::sys_on_vscroll(action, 0);
        return;
    }
    hook::sel_remove();
    hook::sys_scroll_to(action, 0);
}

void toggle_ruler() {
    set_term_mode_value(TM_CURSOR_RULER, get_term_mode(TM_CURSOR_RULER) ^ RULER_ROW_LINE_BIT);
    ruler_hit_rect(get_view_top(), get_view_left(), get_view_rows(), get_view_cols());
    repaint_screen();
}

// Codes 377 and 378: the screen direction goes right to left, or back.
void set_screen_direction(bool right_to_left) {
    const Term_Mode_Type mode =
        is_ibm_class(current_class()) ? TM_SCREEN_DIRECTION : TM_RIGHT_TO_LEFT_SCREEN;
    if (is_term_mode_on(mode) != right_to_left)
        hook::reverse_screen_direction();
}

void toggle_show_key_info() {
    if (KeyboardMap* kbd = get_keyboard())
        kbd->show_key_info = !kbd->show_key_info;
}

}  // namespace

bool local_function_table(int code) {
    const int cls = current_class();
    switch (code) {
        case TK_HOLD:
            capture_key(TK_HOLD, 0);
            hook::main_window_command(nullptr, MENU_COMMAND_HOLD_SCREEN);
            return true;
        case TK_PRINT:
            // These classes print for themselves: their key handler gets the key.
            if (cls == 9 || cls == 11 || cls == 14 || cls == 18)
                return false;
            hook::print_screen_or_selection();
            return true;
        case TK_SETUP:
            openMainWindowDialog(nullptr, DLG_TERMINAL_SETUP);
            return true;
        case TK_BREAK:
            hook::session_send_break(get_current_session());
            return true;
        case 261:  // "dial"
        case LF_DIAL:
            openMainWindowDialog(nullptr, DIALOG_NONE);
            return true;
        case TK_COMPOSE:
            kbd_start_compose(get_keyboard());
            return true;
        case 313:  // "lang"
            kbd_set_hebrew_keyboard(!is_term_mode_on(TM_HEBREW));
            return true;
        case TK_CAPS_LOCK_KEY:
        case TK_NUMLOCK_KEY:
            return true;
        case 376:  // "reverse-screen"
            if (get_edition_code() == HEBREW_EDITION)
                hook::reverse_screen_direction();
            return true;
        case 377:
            set_screen_direction(true);
            return true;
        case 378:
            set_screen_direction(false);
            return true;
        case 379:  // "heb"
            kbd_set_hebrew_keyboard(true);
            return true;
        case 380:  // "eng"
            kbd_set_hebrew_keyboard(false);
            return true;
        case 381:  // "push"
            toggle_term_mode(TM_PUSH);
            return true;
        case 414:  // "ruler"
            toggle_ruler();
            return false;
        case 415:  // "jump"
            hook::switch_to_next_session();
            return true;
        case 416:  // "jump-back"
            hook::switch_to_previous_session();
            return true;
        case 439:  // "exit-emulator"
            if (hook::confirm_exit())
                hook::sys_close_main_window(nullptr);
            return true;
        case 449:  // "soft-reset"
        case 450:  // "hard-reset"
            if (cls != 15 && cls != 16)
                return false;
            kbd_dispatch_key(code, 0);
            return true;
        case LF_NEW_WINDOW:
            sys_start_new_instance();
            return true;
        case LF_RECORD_TOGGLE:
            hook::record_toggle(nullptr);
            return true;
        case LF_RECORD_PLAY:
            if (is_term_mode_on(TM_RECORDING))
                hook::record_toggle(nullptr);
            hook::record_play();
            return true;
        case LF_SELECT_ALL:
            hook::sel_select_all();
            return true;
        case LF_SELECT_NONE:
            hook::sel_clear();
            return true;
        case LF_CURSOR_TYPE:
            hook::dg_cycle_cursor_type();
            return true;
        case LF_VIEW_LEFT:
        case LF_VIEW_RIGHT:
            if (is_term_mode_on(TM_UNSCALED_SCREEN))
                hook::sys_on_hscroll(code == LF_VIEW_LEFT ? VIEW_LINE_UP : VIEW_LINE_DOWN, 0);
            return true;
        case LF_VIEW_LINE_UP: scroll_view(VIEW_LINE_UP); return true;
        case LF_VIEW_LINE_DOWN: scroll_view(VIEW_LINE_DOWN); return true;
        case LF_VIEW_PAGE_UP: scroll_view(VIEW_PAGE_UP); return true;
        case LF_VIEW_PAGE_DOWN: scroll_view(VIEW_PAGE_DOWN); return true;
        case LF_VIEW_TOP: scroll_view(VIEW_TOP); return true;
        case LF_VIEW_BOTTOM: scroll_view(VIEW_BOTTOM); return true;
        case LF_HELP_INDEX:
            sys_open_help_index();
            return false;
        case LF_EDIT_CAPTURE_FILE:
            open_notepad(get_capture_file_name());
            return false;
        case LF_COPY:
            hook::sel_copy_to_clipboard(1);
            return true;
        case LF_PASTE:
            hook::paste_text(0, 1);
            return true;
        case LF_CUT:
            hook::sel_copy_and_clear(1);
            return true;
        case LF_COPY_NUMBERS:
            // Bound in the layouts of old, but no function is defined for it: it does nothing.
            return true;
        case LF_AUTO_PRINT:
            hook::toggle_auto_print();
            return true;
        case LF_SEND_ANSWERBACK:
            send_answerback();
            return true;
        case LF_CODE_PAGE_SCREEN:
            show_code_page_screen();
            return false;
        case LF_EDIT_DEFAULT_SETUP:
            open_notepad(DEFAULT_SETUP_FILE);
            return false;
        case LF_CHARACTER_SET_SCREEN:
            show_character_set_screen();
            return false;
        case LF_CELL_INFO:
            notice_box(kbd_cursor_cell_text().c_str());
            return true;
        case LF_CLASS_3270:
            set_term_mode_value(TM_EMULATION_CLASS, class_ibm3270);
            return true;
        case LF_CLASS_5250:
            set_term_mode_value(TM_EMULATION_CLASS, class_ibm5250);
            return true;
        case LF_CLASS_HP:
            set_term_mode_value(TM_EMULATION_CLASS, class_hp);
            return true;
        case LF_CLASS_TANDEM:
            set_term_mode_value(TM_EMULATION_CLASS, class_tandem);
            return true;
        case LF_DG_WRAPPED_KEYS:
            hook::dg_set_wrapped_keys(!hook::dg_wrapped_keys());
            return true;
        case LF_KEY_INFO:
            toggle_show_key_info();
            return false;
        case LF_WINDOW_INFO:
            notice_box(kbd_window_info_text().c_str());
            return true;
        case LF_TANDEM_STATE:
            if (cls == class_tandem)
                hook::tandem_show_state();
            return false;
        case LF_MENU_BAR:
            hook::sys_toggle_menu_bar();
            return false;
        case LF_IBM_NORMAL_SCREEN:
            hook::ibm_local_clear();
            return true;
        case LF_IBM_ALTERNATE_SCREEN:
            hook::ibm_local_clear_alternate();
            return true;
        case LF_TRACE:
            enable_capture_send();
            hook::main_window_command(nullptr, MENU_COMMAND_TRACE);
            return false;
        case LF_TCPIP_LOG:
            if (!start_tcpip_log())
                stop_tcpip_log();
            return false;
        case LF_CAPTURE_KEYS:
            toggle_capture_keys();
            return false;
        case LF_EMPTY:
            return false;
        case LF_IBM_NO_ALTERNATE_SIZE:
            hook::ibm_disable_alternate_size();
            return true;
        default:
            return false;
    }
}

void kbd_set_hebrew_keyboard(bool on) {
    if (current_class() == class_hp)
        hook::hp_set_push_mode(on);
    else
        set_term_mode_value(TM_HEBREW, on ? 1 : 0);
    if (is_term_mode_off(TM_HOST_MODE_CHANGE) &&
        (is_term_mode_off(TM_EIGHT_BIT_DATA) || is_term_mode_on(TM_HEBREW_SCREEN_DATA) ||
         is_term_mode_on(TM_VT100_COMPATIBLE) || is_term_mode_on(TM_USE_NRC))) {
        repaint_cells(1, 1, get_screen_rows(), get_screen_cols(), false);
        repaint_screen();
    }
}

const char* kbd_get_setting_name(int cls) {
    const char* name = nullptr;
    if (cls == class_ibm3270)
        name = _get_param_string(get_term_mode(TM_3270_CHARACTER_SET), ebcdic_code_page_table);
    else if (cls == class_ibm5250)
        name = _get_param_string(get_term_mode(TM_5250_CODE_PAGE), ebcdic_code_page_table);
    else if (is_term_mode_on(TM_EIGHT_BIT_DATA))
        name = _get_param_string(get_term_mode(TM_UPS_SET), supplemental_set_table);
    else
        name = _get_param_string(get_setup_value(SK_NRC_SET), national_set_table);
    return name ? name : "";
}

std::string kbd_cursor_cell_text() {
    const int offset = cell_offset(get_cursor_row(), get_cursor_col());
    const int ch = get_char(offset);
    const int attr = get_attr(offset);
    const int ext_a = get_ext_a(offset);
    const Convert* cv = convert_object();
    const internal_code own = ch & 0x7FF;
    const unicode_value unicode = internal_to_unicode(own);
    std::string text = "chr (" + std::to_string(ch) + " " + hex(ch);
    const internal_code back = unicode_to_internal(unicode);
    if (back != ch)
        text += "!=" + hex(back);
    text += ") unicode (" + hex(static_cast<int>(unicode)) + ")";
    text += "  attrib ";
    if (current_class() == class_ibm5250)
        text += "[" + hex(hook::ibm_5250_attribute_byte(attr, ext_a)) + "]";
    text += "(" + std::to_string(attr) + " " + hex(attr) + ")";
    text += " field (" + std::to_string(ext_a) + " " + hex(ext_a) + ")";
    text += " color:" + hex(get_color(offset));
    text += " font:" + std::to_string((ch >> 8) & 3);
    text += "\nattrib source:" + hex(get_ext_b(offset));
    text += " gui:" + hex(get_ext_c(offset));
    text += " cp:" + std::to_string(cv ? get_convert_mode(cv) : 0);
    if (current_class() == class_hp) {
        text += "\n\nHP Terminal:\n";
        for (const ModeLine& m : kHpModeLines)
            kbd_append_yes_no(text, m.label, is_term_mode_on(m.mode));
    }
    if (get_edition_code() == HEBREW_EDITION)
        for (const ModeLine& m : kHebrewModeLines)
            kbd_append_yes_no(text, m.label, is_term_mode_on(m.mode));
    return text;
}

std::string kbd_window_info_text() {
    const int cell_width = get_cell_width();
    const int cell_height = get_cell_height();
    int fit_width = cell_width;
    int fit_height = cell_height;
    sys_fit_font_size(&fit_width, &fit_height);
    return "Window: " + std::to_string(get_cell_metric(metric_window_width)) + "x" +
           std::to_string(get_cell_metric(metric_window_height)) +
           "\n\nSys Font: " + std::to_string(cell_width) + "x" + std::to_string(cell_height) +
           "\nMvw Font: " + std::to_string(fit_width) + "x" + std::to_string(fit_height);
}
