/*
 * Carries out changes of the terminal's modes, whether they come from the host, a reset or the
 * program itself. A checked change goes through set_term_mode_value, which stores the value and
 * then runs the mode's side effect in apply_mode_side_effect; a side effect may change further
 * modes and so come back to it. The store_term_mode functions write the value without that step,
 * which the resets use for most modes. Host parameters become mode numbers through dec_mode_map,
 * which init_dec_mode_map must have filled. Two small records beside the mode table hold the
 * cursor of the display not in use and the delayed end of print jobs.
 */
#include "engine/term_modes.h"

#include "engine/engine_hooks.h"
#include "settings/initial_values.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "settings/setup_keys.h"

namespace {

// ---- Data.

// Indexed by host parameter + 110: ANSI modes above the middle, DEC private modes below it.
constexpr int DEC_MODE_MAP_SIZE = DEC_MODE_PARAM_MAX - DEC_MODE_PARAM_MIN + 1;
// 0 means that the parameter names no mode. DEC private 25 is parameter -25 and sits at index 85;
// ANSI mode 4 sits at index 114.
int dec_mode_map[DEC_MODE_MAP_SIZE];

struct DecModeEntry {
    int parameter;  // negative: DEC private (the "?" prefix)
    Term_Mode_Type mode;
};

// The row {-25, 27} makes the host's private mode 25 act on mode 27. Some parameters are handled
// in change_modes before this table is asked.
const DecModeEntry dec_mode_entries[] = {
    {-1, 55},   {-3, 9},    {-4, 67},  {-5, 66},  {-6, 12},  {-7, 53},  {-8, 45},
    {-10, 17},  {-11, 19},  {-13, 25}, {-14, 26}, {-16, 18}, {-18, 61}, {-95, 313},
    {-108, 73}, {-19, 59},  {-25, 27}, {-34, 76}, {-35, 83}, {-36, 84}, {-42, 11},
    {-53, 21},  {-60, 34},  {-61, 36}, {-64, 37}, {-66, 56}, {-67, 39}, {-68, 58},
    {-69, 98},  {-109, 74}, {1, 22},   {2, 38},   {3, 72},   {4, 15},   {6, 13},
    {10, 71},   {12, 65},   {15, 24},  {16, 20},  {17, 23},  {20, 41},
};
static_assert(sizeof dec_mode_entries / sizeof dec_mode_entries[0] == 41, "41 host modes");

// Stores of the terminal resets: the modes stored on and off, in order.
struct ModeStore {
    Term_Mode_Type mode;
    bool on;
};

// reset_stores writes these without side effects. They are the values of a full reset; a soft
// reset skips some rows and works out autowrap itself.
const ModeStore reset_terminal_stores[] = {
    {27, true},  {15, false}, {12, false},  {53, false},  {11, false}, {38, false},
    {56, false}, {55, false}, {106, false}, {76, false},  {77, false}, {18, true},
    {26, true},  {13, true},  {22, true},   {23, true},   {24, true},  {21, true},
    {19, false}, {20, true},  {322, false}, {323, false}, {37, true},
};

// Switched on by reset_all_modes after its loop has stored the low mode numbers off.
const Term_Mode_Type reset_all_on[] = {18, 26, 22, 23, 24, 20, 37};

// The Emulation-Type codes whose terminals wrap at the margin after a soft reset.
bool type_autowraps(int type) {
    return (type >= 11 && type <= 16) || (type >= 22 && type <= 27) || (type >= 29 && type <= 35);
}

// The cursor position and rendition of the screen not shown: while the host writes the status
// line, the main screen's; while it writes the main screen, the status line's last column and
// rendition.
struct ActiveDisplayState {
    // Rows and columns count from 1, so the defaults are a valid position before the first switch.
    int main_row = 1;
    int main_col = 1;
    int main_attr = 0;
    int status_col = 1;
    int status_attr = 0;
};
ActiveDisplayState active_display;

// While host data are taken in, printing switched off ends its job only after printing has been
// quiet for a moment (the printer idle timer): printer on/off pairs that follow each other
// (binary output and line noise hold many, over any number of reads) then make one job, and the
// print program starts once for them.
struct PrintJobHold {
    bool holding = false;
};
PrintJobHold job_hold;
// Used in place of an immediate close while job_hold.holding is set and no close delay is
// configured.
constexpr int print_quiet_seconds = 1;

bool in_range(Term_Mode_Type mode) { return mode >= 0 && mode < TERM_MODE_COUNT; }

// The on/off state changed between the previous and the current value.
bool state_changed(Term_Mode_Type mode) { return is_term_mode_on(mode) != was_term_mode_on(mode); }

// Compares the full values, for modes with more than two settings, such as TM_3270_NEW_CODE with
// 0, 1 and 2.
bool value_changed(Term_Mode_Type mode) { return get_term_mode(mode) != get_prev_term_mode(mode); }

int emulation_class() { return get_term_mode(TM_EMULATION_CLASS); }

// Pairs the start and end calls by scope, so that the end call also runs when a switch case leaves
// with break. Copying is disabled because a copy would make a second end call.
struct DisplayBracket {
    DisplayBracket() { hook::sys_display_start_put_text(); }
    ~DisplayBracket() { hook::sys_display_end_put_text(); }
    DisplayBracket(const DisplayBracket&) = delete;
    DisplayBracket& operator=(const DisplayBracket&) = delete;
};

// The closing call runs at the end of the scope. Mode values stored in between are therefore in
// force when it runs, which redraw_cursor_shape depends on.
struct ScreenUpdateBracket {
    ScreenUpdateBracket() { hook::begin_screen_update(); }
    ~ScreenUpdateBracket() { hook::end_screen_update(); }
    ScreenUpdateBracket(const ScreenUpdateBracket&) = delete;
    ScreenUpdateBracket& operator=(const ScreenUpdateBracket&) = delete;
};

// One bracket spans the whole list, so several fields are refreshed within a single start and end
// pair.
void refresh_fields_in_bracket(std::initializer_list<int> fields) {
    DisplayBracket bracket;
    for (int field : fields)
        hook::status_refresh_field(field);
}

void apply_print_state_change();
void apply_mode_side_effect(Term_Mode_Type mode);
void reset_stores(bool soft);
void reset_screen_state();
void change_modes(bool set, int prefix, const int* params, int count);

// Leaves the host map empty: init_dec_mode_map has to run again before host mode requests find
// their modes.
void reset_mode_table_state() {
    init_term_modes();
    for (int& entry : dec_mode_map)
        entry = 0;
    active_display = ActiveDisplayState{};
    job_hold = PrintJobHold{};
}

const ProcessStateReset reset_modes{&reset_mode_table_state};

}  // namespace

// A negative number is the same mode with the opposite sense: hide-toolbar is 122 and show-toolbar
// is -122. Several names may share a number, as toolbar and show-toolbar do. The null name ends
// the table, and SCRIPT_MODE_NAME_COUNT has to grow with it.
const ParamTable<char> script_mode_names[SCRIPT_MODE_NAME_COUNT + 1] = {
    {"application-cursor", 55},
    {"application-keypad", 56},
    {"lock-numpad", 57},
    {"terminal-online", 85},
    {"udk-locked", 68},
    {"newline-return", 41},
    {"use-nrc", 11},
    {"132-columns", 9},
    {"smooth-scroll", 67},
    {"autowrap-characters", 53},
    {"reverse-screen", 66},
    {"unscaled-screen", 86},
    {"vertical-scroll-bar", 87},
    {"underline-cursor", 30},
    {"blink-cursor", 28},
    {"visible-cursor", 27},
    {"vertical-coupling", 36},
    {"page-coupling", 37},
    {"show-controls", 72},
    {"terminal-mode", 90},
    {"terminal-id", 91},
    {"dg-terminal-id", 92},
    {"scroll-speed", 95},
    {"status-line", 2},
    {"backspace-delete", 39},
    {"keyboard-auto-repeat", 45},
    {"lock-auto-repeat", 46},
    {"arrows-auto-repeat", 47},
    {"aid-auto-repeat", 48},
    {"key-click", 49},
    {"local-echo", 65},
    {"margin-bell", 51},
    {"warning-bell", 52},
    {"blink-enable", 31},
    {"underline-enable", 32},
    {"exit-on-termination", 108},
    {"close-session-on-exit", 109},
    {"8bit-data", 6},
    {"menu-selection", 110},
    {"print-form-feed", 61},
    {"print-graphics-as-text", 64},
    {"copy-right-to-left", 79},
    {"hebrew", 83},
    {"hide-toolbar", 122},
    {"hide-buttons", 120},
    {"hide-status-bar", 121},
    {"show-toolbar", -122},
    {"show-buttons", -120},
    {"show-status-bar", -121},
    {"toolbar", -122},
    {"buttons", -120},
    {"status-bar", -121},
    {"3d-graphics", 125},
    {"func-modify-disable", 131},
    {"use-emulator-alt-keys", 132},
    {"use-lk450-keyboard", 133},
    {"auto-reverse", 150},
    {"hp-handshake", 255},
    {"option-hotspots", 305},
    {"menu-hotspots", 304},
    {"url-hotspots", 306},
    {"mail-hotspots", 307},
    {"vt-hotspots", 308},
    {"fkey-hotspots", 309},
    {"use-frame-color", 311},
    {"lock-nrc-set", 320},
    {"history-scroll-area", 322},
    {"select-key-highlight", 323},
    {"print-lf-as-crlf", 60},
    {"display-cr-as-crlf", 329},
    {"ibm-history-scroll", 330},
    {"show-code-toolbar-items", 331},
    {"win9x-print-unicode", 334},
    {"mouse-outside-input-fields", 335},
    {"wyse-international-mode", 336},
    {"num-lock", 73},
    {"caps-lock", 74},
    {"scroll-lock", 75},
    {"send-act-as-send-line", 318},
    {"enter-act-as-send", 319},
    {"right-click-paste", 294},
    {"aux-port-send", 326},
    {"word-wrap", 287},
    {"show-cols-toolbar-items", 332},
    {"show-sessions-toolbar", 333},
    {"display-disconnect-message", 338},
    {"keyboard-lock", 339},
    {"autoprint-ff", 340},
    {"backspace-wrap", 40},
    {"blink-dbcs-chars", 342},
    {"exact-history", 350},
    {"use-soundcard", 345},
    {"sound-async", 346},
    {"use-internal-speaker", 347},
    {"3270-graphics", 171},
    {"3270-reply-ccsid", 172},
    {"rtf-copy", 293},
    {"smart-copy", 80},
    {"lock-columns", 188},
    {"lock-rows", 189},
    {"pass-pcl-commands", 351},
    {"drop-unmapped-print-commands", 352},
    {"5250-enhanced-fcw", 353},
    {"5250-check-field-exit", 354},
    {"show-invisible-input-as-star", 355},
    {"high-escapes-as-low-chars", 356},
    {"typeahead", 167},
    {"typeback", 168},
    {nullptr, 0},
};

// ---- Reading.

int dec_mode_map_entry(int parameter) {
    if (parameter < DEC_MODE_PARAM_MIN || parameter > DEC_MODE_PARAM_MAX)
        return 0;
    return dec_mode_map[parameter - DEC_MODE_PARAM_MIN];
}

// -1 tells a parameter without a mode from a mode that is off, whose value is 0.
int dec_param_mode_value(int parameter) {
    Term_Mode_Type mode = dec_mode_map_entry(parameter);
    return mode ? get_term_mode(mode) : -1;
}

// ---- Checked changes.

void set_term_mode_value(Term_Mode_Type mode, int value) {
    if (!in_range(mode))
        return;
    store_term_mode_value(mode, value);
    apply_term_mode_change(mode);
}

void set_term_mode(Term_Mode_Type mode) { set_term_mode_value(mode, 1); }

void reset_term_mode(Term_Mode_Type mode) { set_term_mode_value(mode, 0); }

void toggle_term_mode(Term_Mode_Type mode) {
    if (is_term_mode_on(mode))
        reset_term_mode(mode);
    else
        set_term_mode(mode);
}

// Does nothing when the mode is already in the wanted state, so its side effect is not repeated.
// Side effects that carry another mode along use this function for that reason.
void change_term_mode(Term_Mode_Type mode, bool on) {
    if (on && is_term_mode_off(mode))
        set_term_mode(mode);
    else if (!on && is_term_mode_on(mode))
        reset_term_mode(mode);
}

// Ignored in VT100-compatible mode. Asking for 8-bit controls works from class 2 alone and does
// not go through the mode's own value but through the emulation class and type.
void esc_set_mode(Term_Mode_Type mode) {
    if (is_term_mode_on(TM_VT100_COMPATIBLE))
        return;
    if (mode != TM_EIGHT_BIT_CONTROLS) {
        set_term_mode(mode);
        return;
    }
    // 8-bit controls are a class of their own: the 7-bit VT class becomes the 8-bit one and the
    // terminal type its 8-bit twin.
    if (emulation_class() != 2)
        return;
    int type = get_term_mode(TM_EMULATION_TYPE);
    // Types 4, 8 and 2 become 5, 9 and 3; any other type becomes 7.
    int eight_bit = type == 4 ? 5 : type == 8 ? 9 : type == 2 ? 3 : 7;
    set_term_mode_value(TM_EMULATION_CLASS, 3);
    set_term_mode_value(TM_EMULATION_TYPE, eight_bit);
}

// The reverse of esc_set_mode: 8-bit controls can be left from class 3 alone, and types 5, 9 and 3
// go back to 4, 8 and 2, any other type to 6.
void esc_reset_mode(Term_Mode_Type mode) {
    if (is_term_mode_on(TM_VT100_COMPATIBLE))
        return;
    if (mode != TM_EIGHT_BIT_CONTROLS) {
        reset_term_mode(mode);
        return;
    }
    if (emulation_class() != 3)
        return;
    int type = get_term_mode(TM_EMULATION_TYPE);
    int seven_bit = type == 5 ? 4 : type == 9 ? 8 : type == 3 ? 2 : 6;
    set_term_mode_value(TM_EMULATION_CLASS, 2);
    set_term_mode_value(TM_EMULATION_TYPE, seven_bit);
}

// State 0 is no printing, 1 auto print and 2 printer controller, so this ends controller printing
// as well.
void auto_print_off() { set_term_mode_value(TM_PRINT_STATE, 0); }

void printer_controller_on() { set_term_mode_value(TM_PRINT_STATE, 2); }

// Runs the side effect without storing, for a caller that has written the value already.
void apply_term_mode_change(Term_Mode_Type mode) {
    if (in_range(mode))
        apply_mode_side_effect(mode);
}

// ---- Initialisation and resets.

void reset_all_modes() {
    reset_prev_modes();
    // Plain stores, so that clearing this many modes does not set off a side effect for each. The
    // modes that are on by default follow afterwards, since the loop would clear them.
    for (Term_Mode_Type mode = 0; mode < TERM_MODE_RESET_COUNT; ++mode)
        store_term_mode_off(mode);
    store_term_mode_off(TM_PAGE_MODE);
    for (Term_Mode_Type mode : reset_all_on)
        store_term_mode_on(mode);
    set_term_mode_value(71, 2);
    set_term_mode_value(TM_EMULATION_TYPE, TERM_MODE_FORGOTTEN);
    // Forgotten, so that the language of the next setup is applied as a change.
    set_term_mode_value(TM_UI_LANGUAGE, TERM_MODE_FORGOTTEN);
}

// The full reset. The cursor is saved after the rendition, character sets and page have been
// reset, so that a later restore brings back the reset state and not the old one. The last three
// calls clear what is left of a sequence being parsed.
void reset_terminal() {
    reset_stores(false);
    reset_screen_state();
    hook::go_to_page(1);
    hook::save_cursor();
    hook::escape_reset();
    hook::clear_parameters();
    hook::clear_sequence_flags();
}

void soft_reset() {
    // Has to come first: leaving the status line restores the main screen's saved rendition, which
    // reset_screen_state then clears. In the other order the old rendition would return.
    select_active_display(0);
    reset_stores(true);
    // These two go through the checked change, unlike the modes in the table, because reading from
    // the aux device has to stop and an open print job has to be dealt with.
    reset_term_mode(TM_AUX_SEND);
    set_term_mode_value(TM_PRINT_STATE, 0);
    reset_screen_state();
    hook::save_cursor();
    hook::escape_reset();
    hook::clear_parameters();
    hook::clear_sequence_flags();
}

// Stores without side effects, so no emulation switch happens here.
void forget_emulation_type() {
    store_term_mode_value(TM_EMULATION_CLASS, TERM_MODE_FORGOTTEN);
    store_term_mode_value(TM_EMULATION_TYPE, TERM_MODE_FORGOTTEN);
}

// Clears the map first, so a repeated call gives the same result. Until it has run, host
// parameters map to 0 and are skipped.
void init_dec_mode_map() {
    for (int& entry : dec_mode_map)
        entry = 0;
    for (const DecModeEntry& e : dec_mode_entries)
        dec_mode_map[e.parameter - DEC_MODE_PARAM_MIN] = e.mode;
}

// 1 goes to the status line and 0 back to the main screen. Other values, and a request for the
// display already in use, do nothing; otherwise a repeated request would overwrite the saved
// position with one from the wrong display.
void select_active_display(int n) {
    if (n == 1 && is_term_mode_off(TM_CURSOR_ON_STATUS_LINE)) {
        set_term_mode(TM_CURSOR_ON_STATUS_LINE);
        active_display.main_row = hook::get_cursor_row();
        active_display.main_col = hook::get_cursor_col();
        active_display.main_attr = hook::get_cur_attr();
        // Only the column is remembered for the status line, as its row is asked for anew here.
        // The main position must be read before this move.
        hook::move_cursor(hook::host_status_line_buffer_row(), active_display.status_col);
        hook::cur_attr(active_display.status_attr);
    } else if (n == 0 && is_term_mode_on(TM_CURSOR_ON_STATUS_LINE)) {
        reset_term_mode(TM_CURSOR_ON_STATUS_LINE);
        active_display.status_col = hook::get_cursor_col();
        active_display.status_attr = hook::get_cur_attr();
        hook::move_cursor(active_display.main_row, active_display.main_col);
        hook::cur_attr(active_display.main_attr);
    }
}

// Sets the flag and nothing else: turning it off does not close a job whose end was put off; that
// is left to the timer.
void hold_print_job_ends(bool hold) { job_hold.holding = hold; }

void update_auto_print_menu() {
    int state = get_term_mode(TM_PRINT_STATE);
    // The menu item offers to stop in states 1 and 2, while the toggle follows auto print alone.
    // In state 2 the menu therefore says stop and the toggle is unchecked.
    hook::sys_set_menu_item_text(CMD_PRINT_MENU,
                                 state != 0 ? "S&top Printing" : "S&tart Auto Print");
    hook::sys_set_toggle_checked(TOGGLE_AUTO_PRINT, state == 1);
    hook::sys_set_toggle_text(TOGGLE_AUTO_PRINT,
                              state == 1 ? "Stop Auto Print" : "Start Auto Print");
}

// ---- Host requests.

void host_set_modes(int prefix, const int* params, int count) {
    change_modes(true, prefix, params, count);
}

void host_reset_modes(int prefix, const int* params, int count) {
    change_modes(false, prefix, params, count);
}

// Turns the level request into an emulation class and type, then does a soft reset. Level 61 gives
// class 1. Levels 62 to 65 give class 3, or class 2 when the second parameter is 1, so "62;1"
// selects 7-bit controls and "62" 8-bit ones. Requests with other values, a prefix or a class
// outside the VT group change nothing.
void host_set_conformance_level(int prefix, const int* params, int count) {
    int cls = emulation_class();
    bool vt_class = (cls >= 0 && cls <= 3) || cls == 22;
    if (!vt_class || prefix != 0 || !params || count < 1 || count > 2)
        return;
    int level = params[0];
    // An empty second parameter counts as missing.
    int second = count == 2 ? params[1] : -1;
    int new_class;
    int new_type;
    if (level == 61) {
        if (second != -1)
            return;
        new_class = 1;
        new_type = 1;
    } else if (level >= 62 && level <= 65) {
        // The type in the setup decides here, not the current one, so that a terminal lowered to
        // level 61 can come back to its own 8 or 9.
        bool setup_is_vt525 =
            get_setup_value(SK_EMULATION_TYPE) == 8 || get_setup_value(SK_EMULATION_TYPE) == 9;
        if (second == -1 || second == 0 || second == 2) {
            new_class = 3;
            new_type = setup_is_vt525 ? 9 : 7;
        } else if (second == 1) {
            new_class = 2;
            new_type = setup_is_vt525 ? 8 : 6;
        } else {
            return;
        }
    } else {
        return;
    }
    // Both are stored before the reset because soft_reset takes autowrap from the emulation type;
    // with the types chosen here it ends up off.
    set_term_mode_value(TM_EMULATION_CLASS, new_class);
    set_term_mode_value(TM_EMULATION_TYPE, new_type);
    soft_reset();
}

void host_select_status_display_type(int prefix, const int* params, int count) {
    if (prefix != 0 || count > 1 || (count == 1 && !params))
        return;
    // A missing or empty parameter means type 0.
    int type = count == 1 && params[0] != -1 ? params[0] : 0;
    if (type < 0 || type > 2)
        return;
    if (type == 2) {
        // The host-writable line starts blank, single width, written from its first column.
        hook::erase_rect(hook::host_status_line_buffer_row(), 1, 1, hook::get_screen_cols());
        // Resets the saved status position, so that the next switch to the line starts in column 1
        // with plain rendition.
        active_display.status_col = 1;
        active_display.status_attr = 0;
    } else {
        // With the other types the host does not write the line, so the cursor goes back to the
        // main screen before the type changes.
        select_active_display(0);
    }
    set_term_mode_value(TM_STATUS_LINE_TYPE, type);
    hook::status_refresh_field(29);
    hook::status_refresh();
}

void host_select_active_status_display(int prefix, const int* params, int count) {
    if (prefix != 0 || count > 1 || (count == 1 && !params))
        return;
    // Missing or empty means 0. Values other than 0 and 1 are left to select_active_display, which
    // ignores them.
    select_active_display(count == 1 && params[0] != -1 ? params[0] : 0);
}

namespace {

// ---- Helpers.

void reset_stores(bool soft) {
    for (const ModeStore& s : reset_terminal_stores) {
        // A soft reset keeps these three as they are.
        if (soft && (s.mode == TM_HISTORY_SCROLL_AREA || s.mode == TM_SELECT_KEY_HIGHLIGHT ||
                     s.mode == TM_PAGE_COUPLING))
            continue;
        // Type 11 wraps after a soft reset and type 9 does not; a full reset takes the fixed value
        // from the table.
        if (soft && s.mode == TM_AUTOWRAP)
            store_term_mode_flag(TM_AUTOWRAP, type_autowraps(get_term_mode(TM_EMULATION_TYPE)));
        else
            store_term_mode_flag(s.mode, s.on);
    }
    // Edit mode is stored off only once something has set it at all.
    if (get_term_mode(TM_EDIT) != TERM_MODE_NEVER_SET)
        store_term_mode_off(TM_EDIT);
}

// Resets the state that lives outside the mode table, since reset_stores has changed modes without
// their side effects. Both resets call it after the stores.
void reset_screen_state() {
    hook::reset_scroll_region();
    hook::charset_reset_default();
    hook::clear_cur_attr();
    hook::reset_cur_colors();
    hook::forget_selected_area();
}

// Takes the parameters in order, each on its own: one that is unknown or locked is skipped and the
// rest still take effect. A prefix other than none or '?' drops the whole request.
void change_modes(bool set, int prefix, const int* params, int count) {
    if ((prefix != 0 && prefix != '?') || !params || count < 1)
        return;
    bool dec = prefix == '?';
    for (int i = 0; i < count; ++i) {
        int raw = params[i];
        // An empty parameter (-1) names no mode, and nothing above the table can name one.
        if (raw < 0 || raw > -DEC_MODE_PARAM_MIN)
            continue;
        // The sign keeps the two groups apart: private mode 4 becomes -4, smooth scrolling, while
        // ANSI mode 4 stays 4, insert. The range check above keeps the negated value inside the
        // map.
        int p = dec ? -raw : raw;
        // These private modes exist in edition 0 alone, the one in which Hebrew typing is
        // available.
        if (get_edition_code() != 0 && (p == -34 || p == -35 || p == -36))
            continue;
        // The host cannot change auto repeat while it is locked.
        if (p == -8 && is_term_mode_on(TM_LOCK_AUTO_REPEAT))
            continue;
        // Private mode 2 has no row in the table. Resetting it selects emulation class 0 and type
        // 0; setting it has no effect here.
        if (p == -2) {
            if (!set) {
                set_term_mode_value(TM_EMULATION_CLASS, 0);
                set_term_mode_value(TM_EMULATION_TYPE, 0);
            }
            continue;
        }
        // Also absent from the table: setting it selects class 9 and type 16, and resetting it
        // does nothing.
        if (p == 42) {
            if (set) {
                set_term_mode_value(TM_EMULATION_CLASS, 9);
                set_term_mode_value(TM_EMULATION_TYPE, 16);
            }
            continue;
        }
        // In the table, so dec_param_mode_value can report its value, but the host may not change
        // it.
        if (p == 3)
            continue;
        Term_Mode_Type mode = dec_mode_map_entry(p);
        if (!mode)
            continue;
        // The host's sense is the opposite of the stored one: setting ANSI mode 12 turns local
        // echo off, and resetting it turns local echo on.
        if (mode == TM_LOCAL_ECHO || mode == TM_BACKSPACE_DELETE) {
            change_term_mode(mode, !set);
        } else if (mode == TM_COLUMNS_132) {
            if (is_term_mode_on(TM_LOCK_COLUMNS))
                continue;
            // Saves the visible rows in the history first, because the side effect of the column
            // change may erase the buffer.
            hook::scroll_into_history(hook::get_screen_rows(), 0);
            if (set)
                set_term_mode(mode);
            else
                reset_term_mode(mode);
        } else {
            // Is on for the time of the change alone, so code reached from the side effect can
            // tell a host request from a local one. The branches above do not set it.
            set_term_mode(TM_HOST_MODE_CHANGE);
            if (set)
                set_term_mode(mode);
            else
                reset_term_mode(mode);
            reset_term_mode(TM_HOST_MODE_CHANGE);
        }
    }
}

// Opens, closes or keeps the print job when the print state changes, then updates the display. The
// job may end at once, after the configured delay, after a quiet second while closes are held, or
// when its delimiter arrives.
void apply_print_state_change() {
    int now = get_term_mode(TM_PRINT_STATE);
    int before = get_prev_term_mode(TM_PRINT_STATE);
    if (now == before)
        return;
    // A delay applies to switching off alone; switching on sets the timer to 0.
    int delay = now != 0 ? 0 : get_term_mode(TM_PRINTER_CLOSE_DELAY);
    hook::set_mode_timer_seconds(delay);
    bool handle_job = true;
    // Auto print to printer controller or back goes on in the job that is open.
    if (before == 2 && now == 0) {
        // Leaving printer controller mode ends the job if its delimiter has come or none was
        // awaited. If one is armed but not seen, the job stays open and both flags keep their
        // state.
        if (is_term_mode_on(TM_JOB_DELIMITER_SEEN) || is_term_mode_off(TM_JOB_DELIMITER_ARMED)) {
            reset_term_mode(TM_JOB_DELIMITER_ARMED);
            reset_term_mode(TM_JOB_DELIMITER_SEEN);
        } else {
            // The job ends with its delimiter, which has not arrived yet.
            handle_job = false;
        }
    }
    // With a non-zero delay the job is left alone here, as the timer set above is already running
    // for it.
    if (handle_job && delay == 0) {
        const bool open = now == 1 || now == 2;
        if (!open && job_hold.holding)
            hook::set_mode_timer_seconds(print_quiet_seconds);
        else
            hook::open_or_close_print_job(open);
    }
    if (now == 2 && is_term_mode_off(TM_JOB_DELIMITER_ARMED)) {
        // A delimiter must be a control code from 0 to 31 to be armed. With a value such as -1
        // nothing is awaited, and the job is handled as soon as printing is switched off. A
        // delimiter still armed from an unfinished job skips this block and stays armed.
        int delimiter = get_term_mode(TM_JOB_DELIMITER);
        if (delimiter >= 0 && delimiter <= 31)
            set_term_mode(TM_JOB_DELIMITER_ARMED);
        reset_term_mode(TM_JOB_DELIMITER_SEEN);
    }
    DisplayBracket bracket;
    hook::status_refresh_field(5);
    hook::status_refresh_field(35);
    update_auto_print_menu();
}

// Stores the old state back and the new one again inside a screen update, so that the cursor is
// taken off in the old shape and drawn in the new one.
void redraw_cursor_shape(Term_Mode_Type mode) {
    int now = get_term_mode(mode);
    store_term_mode_value(mode, get_prev_term_mode(mode));
    // The opening call runs with the old value in place. The closing call runs on return, after
    // the next line has put the new value back.
    ScreenUpdateBracket bracket;
    store_term_mode_value(mode, now);
}

// The value is already stored when this runs, so get_term_mode gives the new one. A mode without a
// case is simply recorded. Cases that set other modes re-enter this function, so a new case must
// not lead back to its own mode without a test for change.
void apply_mode_side_effect(Term_Mode_Type mode) {
    const int cls = emulation_class();
    switch (mode) {
        case TM_EIGHT_BIT_DATA:
            hook::setup_code_tables();
            break;
        case TM_COLUMNS_132: {
            if (is_term_mode_off(TM_NO_ERASE_ON_COLUMN_CHANGE))
                hook::erase_buffer();
            // Margins set for the old width might not fit the new one, so they go before the width
            // changes. The cursor is moved home last, on the finished screen.
            hook::reset_scroll_region();
            hook::reset_side_margins();
            int cols = is_term_mode_on(TM_COLUMNS_132) ? 132 : 80;
            if (hook::get_screen_cols() == cols) {
                hook::repaint_screen();
            } else {
                hook::set_screen_cols(cols);
                hook::apply_column_count();
            }
            hook::move_cursor(1, 1);
            break;
        }
        case TM_USE_NRC:
            // National character sets work with 7-bit data, so the two modes are kept opposite:
            // NRC on turns 8-bit data off, and NRC off turns it on.
            change_term_mode(TM_EIGHT_BIT_DATA, is_term_mode_off(TM_USE_NRC));
            break;
        case TM_ORIGIN:
            // With origin mode on, home is the corner of the scroll region and left margin; with
            // it off, the corner of the screen.
            if (is_term_mode_on(TM_ORIGIN))
                hook::move_cursor(hook::get_scroll_top(), hook::get_left_margin());
            else
                hook::move_cursor(1, 1);
            break;
        case TM_INSERT:
            if (!state_changed(mode))
                break;
            redraw_cursor_shape(mode);
            if (cls == 15)
                hook::tandem_show_status();
            break;
        case TM_IBM_INSERT:
            if (!state_changed(mode))
                break;
            redraw_cursor_shape(mode);
            refresh_fields_in_bracket({25});
            break;
        case TM_CURSOR_VISIBLE:
        case TM_CURSOR_UNDERLINE:
            hook::redraw_cursor_for_mode(mode);
            break;
        case TM_HORIZONTAL_COUPLING:
            reset_term_mode(TM_HORIZONTAL_COUPLING_ALT);
            break;
        case TM_PAGE_COUPLING:
            // Switching coupling on brings the shown page to the one being written. Nothing is
            // painted if they are the same already.
            if (is_term_mode_on(mode) && hook::get_active_page() != hook::get_display_page()) {
                ScreenUpdateBracket bracket;
                hook::set_display_page(hook::get_active_page());
                hook::repaint_screen();
            }
            break;
        case TM_KEYBOARD_LOCKED:
            hook::status_refresh_field(6);
            if (cls == 15)
                hook::tandem_show_status();
            break;
        case TM_AUTOWRAP:
        case TM_SMOOTH_SCROLL:
        case TM_SHOW_CONTROLS:
        case TM_HP_BLOCK:
        case TM_HP_MEMORY_LOCK:
        case TM_HP_MODE_230:
            hook::hp_mode_key_changed(mode);
            break;
        case TM_TERMINAL_ONLINE:
            hook::hp_mode_key_changed(mode);
            if (cls == 16 && is_term_mode_on(mode))
                hook::hp_reset();
            refresh_fields_in_bracket({35});
            break;
        case TM_HP_MODE_229:
            // Switching 229 on brings 230 along, but switching it off leaves 230 as it is.
            if (is_term_mode_on(mode))
                set_term_mode(TM_HP_MODE_230);
            hook::hp_mode_key_changed(mode);
            break;
        case TM_REVERSE_SCREEN:
            // A flash (on and straight off again) in a burst of host data draws the screen once.
            if (state_changed(mode))
                hook::refresh_screen_whole();
            break;
        case TM_SCREEN_REFRESH: {
            // The refresh runs with the batch flag at 0; the exchange hands back the old value,
            // which is restored afterwards.
            int batch = hook::exchange_batch_flag(0);
            hook::refresh_screen();
            hook::exchange_batch_flag(batch);
            break;
        }
        case TM_PRINT_STATE:
            apply_print_state_change();
            break;
        case TM_NUM_LOCK:
            hook::kbd_lock_mode_hook(mode);
            break;
        case TM_CAPS_LOCK: {
            DisplayBracket bracket;
            hook::kbd_lock_mode_hook(mode);
            hook::status_refresh_field(20);
            hook::status_refresh_field(32);
            break;
        }
        case TM_SCROLL_LOCK: {
            DisplayBracket bracket;
            hook::kbd_lock_mode_hook(mode);
            hook::status_refresh_field(34);
            break;
        }
        case TM_RIGHT_TO_LEFT_SCREEN:
            refresh_fields_in_bracket({26});
            break;
        case TM_SCREEN_DIRECTION:
            hook::updateDirectionIcon();
            break;
        case TM_RIGHT_TO_LEFT_TYPING: {
            DisplayBracket bracket;
            hook::status_refresh_field(24);
            // The typing direction carries Hebrew along. change_term_mode skips the step when
            // Hebrew already matches.
            change_term_mode(TM_HEBREW, is_term_mode_on(TM_RIGHT_TO_LEFT_TYPING));
            break;
        }
        case TM_HEBREW:
            // Hebrew typing exists only in the Hebrew edition.
            if (get_edition_code() != 0 || !state_changed(mode))
                break;
            {
                // The Hebrew and Latin toggles and menu items are opposites and must be updated
                // together, or both could appear checked.
                bool on = is_term_mode_on(mode);
                hook::sys_set_toggle_checked(TOGGLE_HEBREW, on);
                hook::sys_check_menu_item(CMD_HEBREW_TYPING, on);
                hook::sys_set_toggle_checked(TOGGLE_LATIN, !on);
                hook::sys_check_menu_item(CMD_LATIN_TYPING, !on);
            }
            hook::setup_code_tables();
            break;
        case TM_HEBREW_DATA:
            // Follows the Hebrew setting directly, unlike the NRC case, which inverts it.
            change_term_mode(TM_EIGHT_BIT_DATA, is_term_mode_on(TM_HEBREW_DATA));
            break;
        case TM_UNSCALED_SCREEN:
            hook::sel_end_drag();
            if (cls != 16)
                hook::sys_scroll_to(7, 0);
            break;
        case TM_EMULATION_CLASS:
            // Not tested for change: storing the same class again calls the switch again. The
            // emulation type has no case here, and callers that change both store the class first,
            // so the old type is still in place during this call.
            hook::switch_emulation_class();
            hook::status_refresh_field(28);
            break;
        case TM_SIDE_MARGINS:
            if (is_term_mode_off(mode))
                hook::reset_side_margins();
            break;
        case TM_SELECT_KEY_HIGHLIGHT_MENU:
            if (is_term_mode_on(mode))
                hook::sys_set_toggle_checked(TOGGLE_SELECT_KEY_HIGHLIGHT, true);
            break;
        case TM_HIDE_BUTTONS:
        case TM_HIDE_STATUS_BAR:
        case TM_HIDE_TOOLBAR:
            hook::update_view_menu_texts();
            hook::refresh_window();
            break;
        case TM_LK450_KEYBOARD:
            if (!state_changed(mode))
                break;
            // IBM classes keep the PC function keys even when the LK450 mode is on.
            if (is_term_mode_off(mode) || hook::is_ibm_class(cls))
                hook::kbd_set_pc_function_keys_both();
            else
                hook::kbd_set_lk450_function_keys_both();
            break;
        case TM_NRC_TABLES:
            hook::select_nrc_tables();
            break;
        case TM_IBM_INPUT_INHIBITED:
            if (!state_changed(mode))
                break;
            refresh_fields_in_bracket({13});
            // The bell sounds when input becomes inhibited, not when it is released, and not if
            // the warning bell is off.
            if (is_term_mode_on(mode) && is_term_mode_on(TM_WARNING_BELL))
                hook::sys_beep();
            break;
        case TM_IBM_SYSTEM_WAIT:
            // The clock and the EHLLAPI note react to a real change, while the status field and
            // the wait record below are also handled when the mode is set again.
            if (state_changed(mode)) {
                hook::ehllapi_note_oia_update();
                hook::status_start_clock();
            }
            refresh_fields_in_bracket({13});
            if (is_term_mode_on(mode))
                hook::record_wait_system();
            break;
        case TM_IBM_RECORD_ASSEMBLING:
            if (state_changed(mode))
                hook::ehllapi_note_oia_update();
            refresh_fields_in_bracket({13});
            break;
        case TM_CONNECTION_PHASE:
            refresh_fields_in_bracket({11, 13, 14});
            break;
        case TM_IBM_NUMERIC_FIELD:
            refresh_fields_in_bracket({21});
            break;
        case TM_3270_NEW_CODE: {
            if (!value_changed(mode))
                break;
            int now = get_term_mode(mode);
            int dollar = get_term_mode(TM_HEBREW_3270_DOLLAR);
            hook::ibm_create_format_table();
            // Converts from the previous code to the new one with the dollar setting unchanged on
            // both sides: a change from 0 to 2 passes 0 and 2. The format table is rebuilt first.
            hook::recode_hebrew_3270(get_prev_term_mode(mode), now, dollar, dollar);
            hook::sys_set_toggle_checked(TOGGLE_3270_CODE_OFF, now == 0);
            hook::sys_set_toggle_checked(TOGGLE_3270_CODE_ON, now == 1);
            hook::sys_set_toggle_checked(TOGGLE_3270_CODE_BULLETIN, now == 2);
            break;
        }
        case TM_HEBREW_3270_DOLLAR: {
            hook::ibm_create_format_table();
            int code = get_term_mode(TM_3270_NEW_CODE);
            DisplayBracket bracket;
            // The counterpart of the case above: the code stays the same on both sides and the
            // dollar setting goes from old to new.
            hook::recode_hebrew_3270(code, code, was_term_mode_on(mode) ? 1 : 0,
                                     is_term_mode_on(mode) ? 1 : 0);
            hook::repaint_screen();
            break;
        }
        case TM_AUTO_REVERSE:
            refresh_fields_in_bracket({23});
            break;
        case TM_GRAPHICAL_LOOK:
        case TM_SHOW_FRAME:
            // The graphical look and the frame exclude each other.
            if (is_term_mode_on(mode) && !was_term_mode_on(mode))
                store_term_mode_off(mode == TM_GRAPHICAL_LOOK ? TM_SHOW_FRAME : TM_GRAPHICAL_LOOK);
            break;
        case TM_IBM_FIELD_REVERSE:
            if (state_changed(mode) && is_term_mode_on(TM_IBM_SESSION))
                hook::ibm_apply_field_reverse();
            refresh_fields_in_bracket({24, 22});
            break;
        case TM_IBM_PRINTER_SESSION:
            if (state_changed(mode))
                hook::shm_set_slot_status(hook::sys_get_session_index(),
                                          is_term_mode_on(mode) ? 1 : 0);
            break;
        case TM_3270_CHARACTER_SET:
        case TM_5250_CODE_PAGE:
            if (value_changed(mode))
                hook::ibm_create_format_table();
            break;
        case TM_UI_LANGUAGE:
            if (value_changed(mode)) {
                hook::sys_apply_ui_language();
                // The language belongs to the setup, so a change of it marks the setup as
                // modified.
                set_setup_modified(true);
            }
            break;
        case TM_5250_MESSAGE_WAITING:
            refresh_fields_in_bracket({16});
            break;
        case TM_HISTORY_SIZE:
            hook::sys_update_vscroll_range();
            hook::history_set_capacity(get_term_mode(mode));
            break;
        case TM_TANDEM_BLOCK:
            if (!state_changed(mode))
                break;
            if (is_term_mode_on(mode))
                hook::tandem_enter_block();
            else
                hook::tandem_enter_conversational();
            break;
        case TM_HP_UPPER_CASE:
            set_term_mode(TM_CAPS_LOCK);
            break;
        case TM_LINE_EDIT:
            // Applies to class 15 outside block mode. Switching line editing on or off both start
            // from an empty line without a limit, pending state or echo flag.
            if (cls == 15 && is_term_mode_off(TM_TANDEM_BLOCK)) {
                hook::line_edit_clear();
                hook::line_edit_set_limit(0);
                hook::line_edit_clear_echo_flag();
                hook::line_edit_clear_pending();
                reset_term_mode(TM_LINE_EDIT_NO_ECHO);
                // Stored directly on purpose: the side effect of TM_LINE_EDIT_LINE would set the
                // pending state again, which was cleared just above.
                store_term_mode_off(TM_LINE_EDIT_LINE);
            }
            break;
        case TM_LINE_EDIT_LINE:
            if (state_changed(mode) && is_term_mode_on(TM_LINE_EDIT)) {
                if (is_term_mode_on(mode))
                    hook::line_edit_clear_pending();
                else
                    hook::line_edit_set_pending();
            }
            break;
        case TM_IBM_RESET_KIND:
            if (value_changed(mode))
                hook::ibm_reset_terminal(1);
            break;
        case TM_CURSOR_BLINK_RATE:
            hook::sys_term_mode_hook(mode);
            break;
        case TM_INACTIVITY_TIMEOUT:
            hook::restart_inactivity_timer();
            break;
        case TM_WORD_WRAP:
            refresh_fields_in_bracket({33});
            break;
        case TM_IBM_HIGHLIGHT:
            hook::status_refresh_field(19);
            break;
        case TM_MENU_HOTSPOTS:
        case TM_OPTION_HOTSPOTS:
        case TM_URL_HOTSPOTS:
        case TM_MAIL_HOTSPOTS:
            if (hook::is_ibm_class(cls))
                hook::ibm_rescan_and_repaint();
            break;
        case TM_AUX_SEND: {
            if (!state_changed(mode))
                break;
            AuxDevice* device = hook::get_aux_device1();
            // Stopping is asked for only while the device is connected; starting is asked for in
            // either case.
            if (is_term_mode_on(mode))
                hook::aux_enable_read(device);
            else if (hook::aux_is_connected(device))
                hook::aux_disable_read(device);
            DisplayBracket bracket;
            hook::status_field_changed_by_host(5);
            hook::status_field_changed_by_host(35);
            break;
        }
        case TM_KEYBOARD_LOCK_MESSAGE:
            if (state_changed(mode))
                hook::status_set_message(is_term_mode_on(mode) ? "keyboard locked"
                                                               : "keyboard unlocked");
            break;
        default:
            break;
    }
}

}  // namespace
