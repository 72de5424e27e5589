/*
 * Keeps the table of objects that make up the terminal emulator and carries out changes of
 * emulation class. Static registrations fill the table before it is used; create_emulator then
 * walks it upwards and destroy_emulator walks it downwards. The class lives in a terminal mode:
 * once a new value is stored there, switch_emulation_class compares it with the previous one, runs
 * the new class's reset and clears only as much as the pair of classes requires. The
 * Emulation-Type, a finer code kept in the setup, maps onto a class through a table.
 * apply_emulation_choice changes that type and moves dependent setup values along with it.
 */
#include "engine/emulator.h"

#include "engine/screen_update.h"
#include "engine/char_code.h"
#include "engine/charsets.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/rendition.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "engine/terminal_ids.h"
#include "settings/initial_values.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "settings/setup_keys.h"
#include "unicode/unicode.h"

// Defined outside the unnamed namespace because the inline is_screen_frozen in the header reads it
// directly from other translation units.
bool emulator_detail::screen_frozen = false;

namespace {

// Modes that the class switch reads or sets, besides those named in term_modes.h.
constexpr int mode_keep_8th_bit = 4;
constexpr int mode_vt52 = 8;
constexpr int mode_backspace_wrap = 40;
constexpr int mode_hebrew_7bit = 111;
constexpr int mode_c1_as_chars = 130;
constexpr int mode_deferred_repaint = 152;
constexpr int mode_wy100_label = 285;
constexpr int mode_7bit_chars = 291;
constexpr int mode_wyse_embedded_attrs = 310;
constexpr int mode_ibm3151_escapes = 314;
constexpr int mode_nul_displayable = 343;

// Setup keys read and written here, besides those named in settings_store.h.
constexpr int setup_key_autowrap = 16;

// Emulation-Type codes with a meaning of their own here.
constexpr int type_vt100 = 1;
constexpr int type_3270_display = 18;
constexpr int type_5250_printer = 21;
// Sizes class_of_type and bounds the type codes accepted from a connection. Raising it without
// adding a table entry would leave a trailing 0, which silently maps the new type to class_vt52.
constexpr int type_count = 36;

// Session parameters of the connection dialog's choice, and the DG line parameter.
constexpr int session_param_dg_line = 4;
constexpr int session_param_emulation_type = 14;
constexpr int session_param_terminal_id = 15;

// Code pages that the Emulation-Type change moves between.
constexpr int charset_latin1 = 22;
constexpr int charset_cp437 = 33;
constexpr int charset_cp862 = 47;
constexpr int charset_last_pc_page = 51;

// Geometry every class switch starts from, and that of the IBM classes.
constexpr int switch_total_lines = 146;
constexpr int switch_line_stride = 200;
constexpr int ibm_rows = 24;
constexpr int ibm_cols = 80;

// The old class as a group, for the switch's decisions.
enum Group {
    group_none = 0,
    group_vt = 1,
    group_dg = 2,
    group_aixterm = 3,
    group_hp = 4,
    group_3270 = 5,
    group_5250 = 6,
    group_pc_ansi = 7,
    group_wyse = 8,
    group_siemens = 9,
    group_tandem = 10,
    group_wyse370 = 12,
    group_ibm3151 = 13,
};

// Emulation-Type code -> class.
constexpr int class_of_type[type_count] = {
    0, 1, 2, 3, 2, 3, 2, 3, 2, 3,        // vt52 .. vt525-8
    4, 6, 8, 7, 9, 9, 9, 22,             // dg, sco-ansi, at386, aixterm, wyse50/50+/60, wyse370
    10, 10, 11, 11,                      // 3270 and 5250, display and printer
    12, 12, 12, 12, 12,                  // tvi
    13, 14, 15, 16, 17, 18, 19, 20, 21,  // bbs-ansi .. xterm
};

// One place in the table. A null make is passed over when the emulator is created, and a null free
// when it is destroyed.
struct Step {
    EmulatorMakeFn make = nullptr;
    EmulatorFreeFn free = nullptr;
};

// The table is a function-local static because registrations run during static initialisation,
// possibly from other translation units whose order against this one is not fixed. Going through
// the function gives them a usable table at any moment.
Step* steps() {
    static Step table[emulator_step_count];
    return table;
}

// Index of the step that is to fail, or -1 for none; create_emulator compares it with each step
// that has a make function.
int failing_step = -1;
using emulator_detail::screen_frozen;

// Leaves the step table alone: registrations are made once by static objects and would not be
// repeated, so clearing them here would leave nothing to create.
void reset_emulator_state() {
    failing_step = -1;
    screen_frozen = false;
}

// Differs from the is_..._class predicates below. class_wyse370 has a group of its own although
// is_vt_class accepts it, and class_aixterm is apart from group_pc_ansi although is_pc_ansi_class
// accepts it.
Group group_of(int cls) {
    if (cls >= class_vt52 && cls <= class_vt220_8bit)
        return group_vt;
    switch (cls) {
    case class_dg:
    case class_dg_alt:
        return group_dg;
    case class_aixterm:
        return group_aixterm;
    case class_hp:
        return group_hp;
    case class_ibm3270:
        return group_3270;
    case class_ibm5250:
        return group_5250;
    case class_sco_ansi:
    case class_at386:
    case class_bbs_ansi:
    case class_linux:
    case class_xterm:
        return group_pc_ansi;
    case class_wyse:
    case class_tvi:
    case class_adds:
    case class_hazeltine:
        return group_wyse;
    case class_siemens:
        return group_siemens;
    case class_tandem:
        return group_tandem;
    case class_wyse370:
        return group_wyse370;
    case class_ibm3151:
        return group_ibm3151;
    default:
        return group_none;
    }
}

// What the switch does after the class reset: clear erases history and screen, keys resets the key
// table, sets restores the default character sets, and ibm becomes the value of TM_IBM_SESSION.
struct SwitchPlan {
    bool clear = false;
    bool keys = false;
    bool sets = true;
    bool ibm = false;
};

// "Friendly" old groups keep the screen but take new keys; the same group keeps both.
SwitchPlan plan_near(Group g, Group same, Group a, Group b, Group c) {
    SwitchPlan p;
    if (g == same) {
        p.clear = p.keys = false;
    } else if (g == a || g == b || g == c) {
        p.clear = false;
        p.keys = true;
    } else {
        p.clear = p.keys = true;
    }
    return p;
}

// For emulations without friends: anything but the same group clears the screen and resets the
// keys.
SwitchPlan plan_apart(Group g, Group same) {
    SwitchPlan p;
    p.clear = p.keys = g != same;
    return p;
}

// Runs the new class's reset and decides what the switch clears and resets.
SwitchPlan run_class_reset(int n, Group g) {
    SwitchPlan p;
    switch (group_of(n)) {
    case group_vt:
        p = plan_near(g, group_vt, group_aixterm, group_pc_ansi, group_siemens);
        hook::vt_reset();
        break;
    case group_dg:
        hook::dg_reset();
        if (g == group_dg) {
            p.clear = p.keys = false;
        } else {
            invoke_charset(0, 0);
            invoke_charset(1, 1);
            p.clear = p.keys = true;
            p.sets = false;
        }
        break;
    case group_aixterm:
        p = plan_near(g, group_aixterm, group_vt, group_pc_ansi, group_siemens);
        hook::sco_ansi_reset();
        break;
    case group_wyse:
        p = plan_apart(g, group_wyse);
        // The switch never puts the default character sets back for this family; its clearing
        // branch leaves the family out as well, so what wyse_reset selects stays in force.
        p.sets = false;
        hook::wyse_reset();
        break;
    case group_3270:
        p = plan_apart(g, group_3270);
        p.ibm = true;
        hook::ibm_reset();
        break;
    case group_5250:
        p = plan_apart(g, group_5250);
        p.ibm = true;
        hook::ibm_reset();
        // Written after the reset shared with the 3270, so the value 1 stands whatever that reset
        // leaves in the mode.
        set_term_mode_value(TM_3270_NEW_CODE, 1);
        break;
    case group_siemens:
        p = plan_near(g, group_siemens, group_vt, group_aixterm, group_pc_ansi);
        hook::siemens_reset();
        break;
    case group_tandem:
        p = plan_apart(g, group_tandem);
        hook::tandem_reset();
        break;
    case group_hp:
        p = plan_apart(g, group_hp);
        hook::hp_reset();
        break;
    case group_ibm3151:
        p = plan_apart(g, group_ibm3151);
        hook::ibm3151_reset();
        break;
    case group_wyse370:
        // Clears even when the old class was this one too, unlike the other groups.
        p.clear = p.keys = true;
        hook::vt_reset();
        break;
    case group_pc_ansi:
        p = plan_near(g, group_pc_ansi, group_vt, group_aixterm, group_siemens);
        // Three resets serve this group: AT386 has its own, SCO and BBS ANSI share one, and Linux
        // and xterm take the VT reset.
        if (n == class_at386)
            hook::at386_reset();
        else if (n == class_sco_ansi || n == class_bbs_ansi)
            hook::sco_ansi_reset();
        else
            hook::vt_reset();
        break;
    case group_none:
        break;
    }
    return p;
}

// The first list is set before the second is reset, so a mode named in both would end up off.
void set_modes(std::initializer_list<int> on, std::initializer_list<int> off) {
    for (int m : on)
        set_term_mode(m);
    for (int m : off)
        reset_term_mode(m);
}

// Expects the switch to have reset the class-specific modes just before. A case therefore only has
// to turn on what its class needs, and a mode such as mode_wyse_embedded_attrs stays off unless it
// is named here.
void apply_class_modes(int n) {
    switch (n) {
    case class_vt52:
        set_modes({TM_VT100_COMPATIBLE, mode_vt52}, {TM_EIGHT_BIT_CONTROLS, mode_keep_8th_bit});
        set_term_mode(mode_7bit_chars);
        break;
    case class_vt100:
    case class_wyse370:
        set_modes({TM_VT100_COMPATIBLE}, {mode_vt52, TM_EIGHT_BIT_CONTROLS, mode_keep_8th_bit});
        if (n == class_vt100)
            set_term_mode(mode_7bit_chars);
        else
            reset_term_mode(mode_7bit_chars);
        break;
    case class_vt220_7bit:
    case class_vt220_8bit:
        set_modes({}, {TM_VT100_COMPATIBLE, mode_vt52});
        set_term_mode(mode_keep_8th_bit);
        if (n == class_vt220_8bit)
            set_term_mode(TM_EIGHT_BIT_CONTROLS);
        else
            reset_term_mode(TM_EIGHT_BIT_CONTROLS);
        break;
    case class_dg:
    case class_dg_alt:
        set_modes({}, {TM_VT100_COMPATIBLE, mode_vt52});
        set_term_mode(TM_EIGHT_BIT_CONTROLS);
        reset_term_mode(mode_keep_8th_bit);
        set_term_mode(mode_hebrew_7bit);
        // The line parameter goes back to 0 only while the session is not connected; a live
        // connection keeps its value.
        if (!hook::is_session_connected(get_current_session()))
            hook::set_session_param(session_param_dg_line, 0);
        break;
    case class_aixterm:
        set_term_mode(TM_VT100_COMPATIBLE);
        set_modes({mode_keep_8th_bit, TM_EIGHT_BIT_DATA}, {mode_vt52, TM_EIGHT_BIT_CONTROLS});
        // The aixterm terminal backspaces from column 1 to the end of the line above, and
        // curses counts on it.
        set_term_mode(mode_backspace_wrap);
        break;
    case class_at386:
        set_term_mode(TM_VT100_COMPATIBLE);
        reset_term_mode(mode_vt52);
        reset_term_mode(TM_EIGHT_BIT_CONTROLS);
        set_term_mode(mode_keep_8th_bit);
        if (get_edition_code() != 0)
            set_term_mode(TM_EIGHT_BIT_DATA);
        set_term_mode(mode_backspace_wrap);
        set_term_mode(mode_c1_as_chars);
        break;
    case class_wyse:
    case class_tvi:
    case class_adds:
    case class_hazeltine: {
        // The class is too coarse for this decision. Types 14, 15 and 16 all give class_wyse, yet
        // 16 is not in the list; likewise 26 is left out although it shares class_tvi with 22 to
        // 25.
        int type = get_setup_value(SK_EMULATION_TYPE);
        static const int embedded[] = {14, 15, 22, 23, 24, 25, 33, 34};
        for (int t : embedded)
            if (type == t)
                set_term_mode(mode_wyse_embedded_attrs);
        reset_term_mode(TM_VT100_COMPATIBLE);
        reset_term_mode(mode_vt52);
        reset_term_mode(TM_EIGHT_BIT_CONTROLS);
        set_term_mode(mode_keep_8th_bit);
        set_term_mode(mode_backspace_wrap);
        set_term_mode(mode_c1_as_chars);
        break;
    }
    case class_ibm3270:
    case class_ibm5250:
        reset_term_mode(TM_VT100_COMPATIBLE);
        reset_term_mode(mode_vt52);
        reset_term_mode(TM_EIGHT_BIT_CONTROLS);
        set_term_mode(mode_keep_8th_bit);
        set_term_mode(TM_EIGHT_BIT_DATA);
        // Replaces the stride of 200 that the switch set earlier. Screen, view and stride have to
        // agree on 24 by 80 before the fill below addresses cells.
        set_screen_rows(ibm_rows);
        set_screen_cols(ibm_cols);
        set_line_stride(ibm_cols);
        set_view_rows(ibm_rows);
        set_view_cols(ibm_cols);
        fill_rect_current(1, 1, ibm_rows, ibm_cols, 0);
        hook::clear_screen_reset_geometry();
        // Repeated because the hook in between resets the geometry; the 24 by 80 area then holds 0
        // in whatever layout it leaves.
        fill_rect_current(1, 1, ibm_rows, ibm_cols, 0);
        break;
    case class_siemens:
    case class_tandem:
        reset_term_mode(TM_VT100_COMPATIBLE);
        reset_term_mode(mode_vt52);
        reset_term_mode(TM_EIGHT_BIT_CONTROLS);
        set_term_mode(mode_keep_8th_bit);
        break;
    case class_hp:
        // Mode 4 is the HP strap that strips C1 bytes; the class reset has set it.
        reset_term_mode(TM_VT100_COMPATIBLE);
        reset_term_mode(mode_vt52);
        reset_term_mode(TM_EIGHT_BIT_CONTROLS);
        set_term_mode(TM_EIGHT_BIT_DATA);
        break;
    case class_ibm3151:
        set_term_mode(mode_ibm3151_escapes);
        set_modes({}, {TM_VT100_COMPATIBLE, mode_vt52, TM_EIGHT_BIT_CONTROLS, mode_keep_8th_bit});
        break;
    case class_sco_ansi:
    case class_bbs_ansi:
    case class_linux:
    case class_xterm:
        set_term_mode(TM_VT100_COMPATIBLE);
        reset_term_mode(mode_vt52);
        reset_term_mode(TM_EIGHT_BIT_CONTROLS);
        set_term_mode(mode_keep_8th_bit);
        set_term_mode(mode_c1_as_chars);
        break;
    default:
        break;
    }
}

// Both ends of a range belong to it, so a single type is written as a pair such as {29, 29}.
bool in_type_set(int type, std::initializer_list<std::pair<int, int>> ranges) {
    for (const auto& r : ranges)
        if (type >= r.first && type <= r.second)
            return true;
    return false;
}

bool is_25_line_type(int type) { return type == 11 || type == 12 || type == 27; }

// Off for types 0 to 10, 17 to 21 and 28. compare_emulation_types uses it to see whether the
// default differs between two types.
bool autowrap_default(int type) { return in_type_set(type, {{11, 16}, {22, 27}, {29, 35}}); }

bool is_pc_charset_type(int type) {
    return in_type_set(type, {{11, 16}, {22, 27}, {29, 29}, {31, 31}, {35, 35}});
}

}  // namespace

// Hands the reset function to the process-state code during static initialisation, since these
// variables otherwise keep their values for the life of the process.
static const ProcessStateReset reset_emulator{&reset_emulator_state};

// The screen planes are the engine's own objects.
static const EmulatorStepRegistration cell_plane_step{step_cell_plane, &alloc_cell_plane,
                                                      &free_cell_plane};
static const EmulatorStepRegistration attr_planes_step{step_attr_planes, &alloc_attr_planes,
                                                       &free_attr_planes};
static const EmulatorStepRegistration ext_c_step{step_ext_plane_c, &alloc_ext_plane_c,
                                                 &free_ext_plane_c};
static const EmulatorStepRegistration ext_a_step{step_ext_plane_a, &alloc_ext_plane_a,
                                                 &free_ext_plane_a};
static const EmulatorStepRegistration ext_b_step{step_ext_plane_b, &alloc_ext_plane_b,
                                                 &free_ext_plane_b};
static const EmulatorStepRegistration color_step{step_color_plane, &alloc_color_plane,
                                                 &free_color_plane};

// The character-set state lives as long as the process; making it means setting it to the
// state every session starts from.
static bool make_charset_state() {
    charset_state() = initial_charset_state();
    return true;
}
// Turns the object's handle into the success flag that a step has to return; 0 means that it could
// not be made.
static bool make_convert_object() { return create_convert_object() != 0; }
// The hook returns nothing, so this step has no failure to report.
static bool make_code_tables() {
    hook::setup_code_tables();
    return true;
}
static const EmulatorStepRegistration charset_step{step_charset_state, &make_charset_state,
                                                   nullptr};
static const EmulatorStepRegistration convert_step{step_convert, &make_convert_object,
                                                   &destroy_convert_object};
static const EmulatorStepRegistration code_tables_step{step_code_tables, &make_code_tables,
                                                       nullptr};

EmulatorStepRegistration::EmulatorStepRegistration(EmulatorStep step, EmulatorMakeFn make,
                                                   EmulatorFreeFn free) {
    // A step outside the table is ignored. Registering a step twice keeps the later pair of
    // functions.
    if (step >= 0 && step < emulator_step_count)
        steps()[step] = Step{make, free};
}

void set_emulator_step_failure(int step) { failing_step = step; }

// Stops at the first failure and leaves the earlier objects in place, so the caller has to call
// destroy_emulator.
bool create_emulator() {
    for (int i = 0; i < emulator_step_count; ++i) {
        const Step& s = steps()[i];
        if (!s.make)
            continue;
        // The chosen step fails before its make function is called, so nothing of it exists. A
        // step without a make function was already passed over and cannot be made to fail.
        if (i == failing_step || !s.make())
            return false;
    }
    return true;
}

void start_emulator() {
    reset_input_state();
    reset_terminal_state();
    forget_saved_cursor();
    // A character the last session's host left unfinished is no part of this one's data.
    reset_utf8_decoder();
}

void stop_emulator() { destroy_emulator(); }

// Calls the free functions without knowing which objects were made, which is why each must cope
// with an object that does not exist. Going backwards frees an object before those made ahead of
// it.
void destroy_emulator() {
    for (int i = emulator_step_count - 1; i >= 0; --i)
        if (steps()[i].free)
            steps()[i].free();
}

void reset_input_state() {
    hook::reset_vt_parser_state();
    init_dec_mode_map();
    hook::kbd_load_default_layout_wrap();
    hook::func_clear_all();
}

void reset_terminal_state() {
    forget_emulation_type();
    hook::kbd_reset_udk();
    hook::kbd_macro_reset();
    reset_screen_planes();
    hook::reset_screen_geometry();
    charset_reset_default();
    reset_all_modes();
    reset_terminal();
    hook::escape_reset();
    hook::clear_sequence_flags();
    hook::status_clear_changed_marks();
    // The mode reset above stored 0 into the class; forget it again so that the first class
    // applied afterwards runs the whole switch.
    forget_emulation_type();
}

// Must run after the new class is stored in the mode, because both classes are read from there:
// the current value is the new class and the previous value is the old one, with -1 for none.
void switch_emulation_class() {
    const int n = get_term_mode(TM_EMULATION_CLASS);
    const int o = get_prev_term_mode(TM_EMULATION_CLASS);

    hook::sel_end_drag();
    hook::func_load_for_emulation(n, o);

    const Group g = (o >= 0 && o < emulation_class_count) ? group_of(o) : group_none;
    const bool old_ibm = o == class_ibm3270 || o == class_ibm5250;
    // The old emulation is wound up before the new class's reset runs, and only when the class
    // really changes.
    if (n != o) {
        if (o == class_siemens)
            hook::set_status_line_type(0);
        if (o == class_hp)
            hook::hp_leave_block_mode();
    }

    set_total_lines(switch_total_lines);
    set_line_stride(switch_line_stride);
    reset_term_mode(mode_nul_displayable);

    SwitchPlan plan = run_class_reset(n, g);

    change_term_mode(TM_IBM_SESSION, plan.ibm);

    // Runs for the first class, on entering or leaving the IBM classes, and on every switch to one
    // of them. A change from VT to Linux skips it, while 5250 to VT does not.
    if (o == -1 || old_ibm != plan.ibm || plan.ibm) {
        hook::sys_set_repaint_all();
        hook::refreshMenus();
        hook::updateForEmulation();
        hook::sys_display_start_put_text();
        hook::ibm_create_format_table();
        reset_term_mode(TM_5250_MESSAGE_WAITING);
        if (get_term_mode(TM_PRINT_STATE) != 0)
            set_term_mode_value(TM_PRINT_STATE, 0);
        else
            update_auto_print_menu();
        hook::sys_update_view_menu();
        hook::sys_display_end_put_text();
    }

    // Takes away what the old class left behind. Without it, going from AT386 to VT100 would keep
    // mode_backspace_wrap on. mode_keep_8th_bit is not in the list because the HP reset has just
    // set it for its own class.
    for (int m : {mode_hebrew_7bit, mode_c1_as_chars, mode_backspace_wrap, mode_deferred_repaint,
                  mode_7bit_chars, mode_wyse_embedded_attrs, mode_ibm3151_escapes})
        reset_term_mode(m);

    apply_class_modes(n);

    if (plan.sets)
        charset_reset_default();

    hook::kbd_load_default_layout_wrap();
    if (plan.keys)
        hook::kbd_reset_key_table();

    // History goes first, then the cells, then the current rendition, so that text written
    // afterwards does not carry the old emulation's attributes or colours.
    if (plan.clear) {
        hook::history_reset();
        erase_buffer();
        hook::serial_line_after_connect();
        cur_attr(0);
        cur_ext_a(0);
        cur_ext_b(0);
        reset_cur_colors();
        // The IBM sets are selected after the default reset above and so are the ones that remain.
        if (is_ibm_class(n)) {
            cur_color(0);
            charset_reset_ibm();
        } else if (!is_wyse_family_class(n)) {
            charset_reset_default();
        }
    }

    if (n == class_tandem)
        hook::tandem_show_status();

    // By now the class change itself is complete; a frozen screen skips only moving the cursor
    // home and the repaint.
    if (is_screen_frozen())
        return;
    hook::sys_display_start_put_text();
    if (plan.clear)
        move_cursor(1, 1);
    hook::refresh_window();
    hook::sys_display_end_put_text();
}

void set_screen_frozen(bool frozen) { screen_frozen = frozen; }

bool is_vt_class(int cls) { return (cls >= class_vt52 && cls <= class_vt220_8bit) || cls == class_wyse370; }

bool is_vt2xx_class(int cls) {
    return cls == class_vt220_7bit || cls == class_vt220_8bit || cls == class_wyse370;
}

bool is_pc_ansi_class(int cls) {
    return cls == class_sco_ansi || cls == class_aixterm || cls == class_at386 ||
           cls == class_bbs_ansi || cls == class_linux || cls == class_xterm;
}

bool is_ibm_class(int cls) { return cls == class_ibm3270 || cls == class_ibm5250; }

bool is_wyse_family_class(int cls) {
    return cls == class_wyse || cls == class_tvi || cls == class_adds || cls == class_hazeltine;
}

bool is_wyse_class(int cls) { return cls == class_wyse; }

bool is_ibm_type_code(int type) { return type >= type_3270_display && type <= type_5250_printer; }

// Codes outside 0 to 35 fall back to the 7-bit VT220 class, so the table is never read out of
// bounds.
int emulation_class_of_type(int type) {
    if (type < 0 || type >= type_count)
        return class_vt220_7bit;
    return class_of_type[type];
}

// Type 1 shows another label while mode_wy100_label is on. A code without a table entry gives an
// empty string, so callers need no null check.
const char* emulation_type_label() {
    int type = get_term_mode(TM_EMULATION_TYPE);
    if (type == type_vt100 && is_term_mode_on(mode_wy100_label))
        return "WY100";
    const char* name = _get_param_string(type, emulation_type_table);
    return name ? name : "";
}

// Works on the setup values first and puts them into effect with one call at the end. The old type
// has to be read before the new one is stored, because the comparison needs both.
void apply_emulation_choice() {
    if (hook::version_code_zero())
        return;
    collect_setup_values();
    int old_type = get_setup_value(SK_EMULATION_TYPE);
    int a = hook::get_session_param(session_param_emulation_type);
    int b = hook::get_session_param(session_param_terminal_id);
    // A connection that names no terminal type keeps the session's own type and id.
    const bool named = a >= 0 && a < type_count;
    if (!named)
        a = old_type;

    reset_term_mode(TM_IBM_SESSION);
    if (is_ibm_type_code(a))
        set_term_mode(TM_IBM_SESSION);
    // A type with a single id (a printer, a Wyse...) has none of its own to store: the shared
    // values it would write are another type's, and the user did not choose them.
    const int id_key = terminal_id_setup_key(a);
    if (named && id_key >= 0)
        set_setup_value(id_key, b);

    set_setup_value(SK_EMULATION_TYPE, a);
    int set = get_setup_value(SK_UPS_SET);
    int autowrap = get_setup_value(setup_key_autowrap);
    int rows = get_setup_value(SK_ROWS);
    // When the connection named no type, both arguments are equal, the answer is false and the
    // three values stay as they were.
    if (compare_emulation_types(a, old_type, &set, &autowrap, &rows)) {
        set_setup_value(SK_UPS_SET, set);
        set_setup_value(setup_key_autowrap, autowrap);
        set_setup_value(SK_ROWS, rows);
    }
    apply_all_setup_values();
}

// Going from type 1 to type 11 with 24 rows, autowrap 0 and set 22 gives 25 rows, autowrap 1 and
// set 33, or 47 if the edition code is 0. The pointers must not be null once the types differ.
bool compare_emulation_types(int new_type, int old_type, int* set, int* autowrap, int* rows) {
    if (new_type == old_type)
        return false;
    bool changed = false;
    bool new_25 = is_25_line_type(new_type);
    bool old_25 = is_25_line_type(old_type);
    // Only a count that suits the old type is moved: fewer than 25 rows grow to 25, and exactly 25
    // shrink to 24 on the way back. A screen of 43 rows is kept in both directions.
    if (new_25 && !old_25 && *rows < 25) {
        *rows = 25;
        changed = true;
    } else if (old_25 && !new_25 && *rows == 25) {
        *rows = 24;
        changed = true;
    }
    bool wrap = autowrap_default(new_type);
    // If both types have the same default, the user's setting is kept, even when it differs from
    // that default.
    if (wrap != autowrap_default(old_type) && (*autowrap != 0) != wrap) {
        *autowrap = wrap ? 1 : 0;
        changed = true;
    }
    bool new_pc = is_pc_charset_type(new_type);
    bool old_pc = is_pc_charset_type(old_type);
    // Sets up to 32 give way to a PC code page, while a higher one is kept. On the way back 33 to
    // 51 become Latin-1, so a set such as 25 is not restored by a round trip: it goes to 33 and
    // then to 22.
    if (new_pc && !old_pc && *set <= 32) {
        *set = get_edition_code() == 0 ? charset_cp862 : charset_cp437;
        changed = true;
    } else if (old_pc && !new_pc && *set >= charset_cp437 && *set <= charset_last_pc_page) {
        *set = charset_latin1;
        changed = true;
    }
    return changed;
}
