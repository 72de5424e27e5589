// The Wyse 50, 50+ and 60, TVI 910+ to 955, ADDS VP A2 and Hazeltine 1500 terminals: one
// host-data parser whose tables differ by family, the screen services behind it (attributes
// with and without attribute cells, protection, clears, reports, label and message lines,
// setup commands, boxes, the ANSI subset after ESC [), the keyboard with its host-programmed
// keys and the class reset.
#pragma once

#include <cstdint>

// ---- Host data
// A byte for the parser: in ground state the byte itself (second argument 0), otherwise the
// pending state and the byte.
void wyse_host_char(int state_or_byte, int byte);
// The pending state; 0 in ground state.
int wyse_pending_lead();
// A Hazeltine command at bytes[0] in ground state whose byte is printable: such a command does
// nothing to the screen or the modes, so the engine may go on with the text around it. Carries
// it out and answers its length (2); answers 0, having done nothing, for anything else.
int wyse_take_quiet_command(const uint8_t* bytes, int length);
// The byte after ESC d: carries out a print-mode command; answers whether it was one.
bool wyse_print_mode_command(int byte);

// ---- Screen services for the engine and the painter
// The write attribute (bit 0x20 always set): what protected text is written with.
int wyse_current_attribute();
// From the cursor, forward (or backward) in typing order past protected cells.
void wyse_skip_protected();
void wyse_skip_protected_backward();
// After a block with attribute cells: every cell takes the attribute of the attribute cell
// before it.
void wyse_spread_protect_attributes();
// Copies the label line of the current Shift state into the host status line.
void wyse_show_label_line();
// Helpers for the ANSI parser: a terminal attribute byte as attribute-plane bits; bit 0x80 of
// the current attribute set or cleared; a value 1 to 64 as value - 1, anything else the
// fallback.
int wyse_ansi_attribute_bits(int byte);
void wyse_set_attribute_bit7(bool on);
int wyse_clamp_to_63(int value);
int wyse_clamp_to_1(int value);
int current_attribute_bit7();

// ---- Keyboard
// A mapped key (bits 0-8 the key, 0x200 Shift, 0x400 Ctrl, 0x800 Alt); source goes to the
// national replacement.
void wyse_key(int key, int source);
// The 8-bit application-keypad code of a PC key with a shift state; 0 when it has none.
int wyse_key_code_lookup(int keyboard_type, int pc_key, int shift_state);
// The host-programmed string of a key identifier index (0-80); -1 when not programmed.
int wyse_programmed_length(int index);

// ---- Reset and settings
void wyse_reset();
void wyse_set_aux_recv_end_print();
void wyse_set_line_refresh_key(bool on);
