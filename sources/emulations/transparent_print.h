// Transparent printing: while the print mode (mode 69) is 2, printer controller, the host's data
// go to the slave printer instead of the screen until the host sends the end sequence of its
// emulation class. The receive road hands every control byte and every byte of an open sequence
// to collect_escape, which keeps the bytes of a sequence in the escape buffer and tells the road
// what to do with them; printable runs and printed bytes pass through convert_input_bytes, the
// slave printer's data conversion of mode 115. The host's AUX control sequences live here too.
#pragma once

#include <cstdint>

// Answers of collect_escape.
enum CollectResult : int {
    COLLECT_PRINT = 0,     // a plain byte: print it
    COLLECT_TAKEN = 1,     // taken into the escape buffer
    COLLECT_NOT_SEQ = 2,   // no sequence: print what was collected, then treat the byte again
    COLLECT_HANDLED = 3,   // a sequence of ours: nothing is printed
    COLLECT_COMPLETE = 4,  // a complete sequence: send the escape buffer to the printer as it is
};

// One host byte of printer-controller mode in the emulation class cls.
int collect_escape(int cls, int byte);
// Converts n bytes by mode 115 and prints them. work is unused (it may be null): the conversion
// keeps its own room. Answers n.
int convert_input_bytes(const uint8_t* bytes, uint8_t* work, int n);
// Forgets an escape sequence that the conversion was passing through.
void printer_clear_escape_state();

// The Tandem emulation redirected the print destination for a transparent print: the device
// (mode 113) and print file name it had before, given back when the transparent print ends.
void tandem_save_print_destination(int device, const char* file_name);
// Gives the saved destination back (nothing when none is saved).
void tandem_restore_print_destination();

// CSI Ps { (AUX pass-through) and CSI Ps * u (the print device), with the parser's current
// sequence; only a sequence with one parameter and no private prefix does anything.
void aux_control_sequence_read();
void aux_control_sequence_write();
