// What the connection and terminal-setup dialogs offer: the terminal ids and communication
// types that go with each Emulation-Type code, and the translated choice lists of the setup
// and printer dialogs.
#pragma once

#include "settings/param_table.h"

// The terminal ids of an Emulation-Type code (the VT220 family for a code without its own).
const ParamTable<char>* terminal_id_table_of_class(int type);
// The setup key holding the terminal id of an Emulation-Type code; -1 for codes with a single
// id (a printer, a Wyse...), which own no setup value and change none.
int terminal_id_setup_key(int type);
// The terminal-id setup value that applies to an Emulation-Type code; 0 for codes without one.
int terminal_id_of_class(int type);
// The id preselected when a type is chosen.
int default_terminal_id_of_type(int type);
void get_terminal_id_info(int type, const ParamTable<char>** table, int* id);
// The communication types offered for an Emulation-Type code.
const ParamTable<char>* comm_type_table_of_type(int type);

// One entry of a choice list; a list ends with an entry whose text is empty.
constexpr int option_text_max = 50;
struct OptionEntry {
    char text[option_text_max + 1];
    int code;
};

enum SetupOptionList {
    options_charsets,
    options_national_sets,
    options_status_line,
    options_data_bits_parity,
    options_history,
    options_8bit_controls,
    options_print_conversion,
    options_print_destination,
    options_printer_code_page_type,
    options_host_code_page,
    options_paper_size,
    options_paper_size_plain,
    options_envelope,
    options_host_ccsid,
    setup_option_list_count,
};

// Fills every list of the setup dialogs in the language in force (again after a change).
void build_setup_option_lists();
const OptionEntry* setup_option_list(SetupOptionList which);

// The printer dialog's lists, filled whenever it is prepared; with_host adds the host choices.
const OptionEntry* build_host_font_options(bool with_host);
const OptionEntry* build_host_size_options(bool with_host);
const OptionEntry* build_orientation_options(bool with_host);
const OptionEntry* build_ignore_1_2_options();
