// The terminal mode table: one process-global array of integer modes that holds nearly every
// switch and small piece of state of the terminal, the emulations and the window. Setup values
// are copied into it, host escape sequences set and reset it, scripts address it by name and
// menus toggle it. Checked changes run the side effect of the one mode that changed.
//
// Values: 0 off, 1 on, 3 on and locked (read exactly like 1), -2 never set, -1 forgotten (the
// next real value counts as a change); numeric modes hold any other value.
//
// A mode number outside 0..TERM_MODE_COUNT-1 reads as 0 and changes nothing.
#pragma once

#include "settings/menu_commands.h"
#include "settings/param_table.h"

#include "settings/term_mode_table.h"

// Host SM/RM parameters: ANSI modes from 1 up, DEC private modes (the "?" prefix) negated.
constexpr int DEC_MODE_PARAM_MIN = -110;
constexpr int DEC_MODE_PARAM_MAX = 109;

// The value of the mode a host parameter names (negative: DEC private); -1 when it names none.
int dec_param_mode_value(int parameter);
// The mode of a host parameter in dec_mode_map; 0 for none or out of range.
int dec_mode_map_entry(int parameter);

// ---- Checked changes: store, then apply_term_mode_change.
void set_term_mode_value(Term_Mode_Type mode, int value);
void set_term_mode(Term_Mode_Type mode);
void reset_term_mode(Term_Mode_Type mode);
void toggle_term_mode(Term_Mode_Type mode);
void change_term_mode(Term_Mode_Type mode, bool on);
// The ESC dispatcher's entry; mode 5 switches the VT class between 7-bit and 8-bit controls.
void esc_set_mode(Term_Mode_Type mode);
void esc_reset_mode(Term_Mode_Type mode);
void auto_print_off();
void printer_controller_on();

// The side effect of one mode; modes without one do nothing.
void apply_term_mode_change(Term_Mode_Type mode);

// ---- Initialisation and resets.
void reset_all_modes();
void reset_terminal();
void soft_reset();
void forget_emulation_type();
void init_dec_mode_map();

// 0 selects the main screen, 1 the host-writable status line; other values do nothing.
void select_active_display(int n);
// Sets the texts and check of the two print commands from mode 69.
void update_auto_print_menu();
// Held from the start of a pass of host data to its end: a print job that printing switched off
// in the pass would end is ended by the printer idle timer once printing has been quiet for a
// second, unless printing is on again by then.
void hold_print_job_ends(bool hold);

// ---- Host requests, with the parameters as the parser collected them: prefix is 0 or the
// prefix character, an empty parameter is -1.
// SM and RM (CSI Pm h / CSI Pm l, with or without "?").
void host_set_modes(int prefix, const int* params, int count);
void host_reset_modes(int prefix, const int* params, int count);
// DECSCL (CSI Pl ; Pc " p).
void host_set_conformance_level(int prefix, const int* params, int count);
// DECSSDT (CSI Ps $ ~).
void host_select_status_display_type(int prefix, const int* params, int count);
// DECSASD (CSI Ps $ }).
void host_select_active_status_display(int prefix, const int* params, int count);

// The mode names of the script language, in table order; negative codes name the same mode with
// the opposite sense.
constexpr int SCRIPT_MODE_NAME_COUNT = 108;
extern const ParamTable<char> script_mode_names[SCRIPT_MODE_NAME_COUNT + 1];
