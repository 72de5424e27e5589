// The emulator: the process-global objects behind the terminal (screen planes, history, host
// buffers, character sets, keyboard record and the state records of the emulations), made
// once when the session instance starts and freed at shutdown, and the emulation class that
// decides which parser, key handler, reset and defaults apply.
#pragma once

// Emulation classes (the value of terminal mode 90).
enum EmulationClassCode {
    class_vt52 = 0,
    class_vt100 = 1,
    class_vt220_7bit = 2,
    class_vt220_8bit = 3,
    class_dg = 4,
    class_dg_alt = 5,
    class_sco_ansi = 6,
    class_aixterm = 7,
    class_at386 = 8,
    class_wyse = 9,
    class_ibm3270 = 10,
    class_ibm5250 = 11,
    class_tvi = 12,
    class_bbs_ansi = 13,
    class_siemens = 14,
    class_tandem = 15,
    class_hp = 16,
    class_linux = 17,
    class_ibm3151 = 18,
    class_adds = 19,
    class_hazeltine = 20,
    class_xterm = 21,
    class_wyse370 = 22,
    emulation_class_count = 23,
};

// The objects of the emulator, in the order in which they are made. The owner of each object
// registers its make and free functions in its place (EmulatorStepRegistration); a place that
// nobody has registered is passed over. The last places hold objects that other parts make on
// demand and that the emulator only frees.
enum EmulatorStep {
    step_recording_buffer,
    step_cell_plane,
    step_attr_planes,
    step_ext_plane_c,
    step_ext_plane_a,
    step_ext_plane_b,
    step_color_plane,
    step_charset_state,
    step_function_buttons,
    step_keyboard_record,
    step_history,
    step_host_buffers,
    step_escape_buffer,
    step_user_keys,
    step_wyse_program_strings,
    step_ibm_type_ahead,
    step_bridge_start_hook,
    step_convert,
    step_code_tables,
    step_ibm_transfer,
    step_platform_start_hook,
    step_printer_escape_tables,
    step_line_edit_buffer,
    step_hp_softkeys,
    step_hp_parser,
    step_hp_transmit,
    step_status_fields,
    step_ibm_plane_view,
    // Made on demand elsewhere, freed with the emulator.
    step_zmodem_state,
    step_kermit,
    step_second_charset_state,
    step_indfile_manager,
    step_font_tables,
    step_reconnect_message_name,
    emulator_step_count,
};

using EmulatorMakeFn = bool (*)();
using EmulatorFreeFn = void (*)();

// Registers the make and free functions of one object; make may be null for an object made on
// demand. The free function must free only what exists and be safe to call again.
struct EmulatorStepRegistration {
    EmulatorStepRegistration(EmulatorStep step, EmulatorMakeFn make, EmulatorFreeFn free);
};

// Test seam: makes the given step fail as if its memory could not be had (-1: none).
void set_emulator_step_failure(int step);

// True when every object could be made; false at the first failure (the caller then shows
// its message and calls destroy_emulator).
bool create_emulator();
void start_emulator();
void stop_emulator();
// Frees every object that exists, in the reverse order; safe on a partly made emulator.
void destroy_emulator();
void reset_input_state();
void reset_terminal_state();
// The side effect of terminal mode 90.
void switch_emulation_class();

// While set, screen refreshes return at once.
void set_screen_frozen(bool frozen);
namespace emulator_detail {
extern bool screen_frozen;
}  // namespace emulator_detail
inline bool is_screen_frozen() { return emulator_detail::screen_frozen; }

bool is_vt_class(int cls);
bool is_vt2xx_class(int cls);
bool is_pc_ansi_class(int cls);
bool is_ibm_class(int cls);
bool is_wyse_family_class(int cls);
bool is_wyse_class(int cls);
bool is_ibm_type_code(int type);
// The class that an Emulation-Type code selects (class 2 for a code without its own).
int emulation_class_of_type(int type);

// The keyword of the current Emulation-Type ("" for a code without one).
const char* emulation_type_label();
// The connection dialog's change of emulation type and terminal id.
void apply_emulation_choice();
// Adjusts the supplemental set, autowrap and row count for a change of Emulation-Type;
// answers whether anything changed.
bool compare_emulation_types(int new_type, int old_type, int* set, int* autowrap, int* rows);
