// The vocabulary of the ANSI family: every complete sequence the parser collected, as a code of
// its tables, reaches its action here. One data table maps codes to actions; an action reads its
// parameters and checks its prefix itself. Unknown sequences, unknown codes and sequences whose
// parameters an action refuses are ignored without a report.
#pragma once

#include "emulations/ansi_parser.h"

// A CSI or DCS sequence: parses the parameters of the kind's text, finds the code (the "="
// table first for the "=" prefix) and runs the action. A DCS whose action starts no string has
// its string discarded up to the terminator.
void csi_dispatch(const SeqKind& kind);
// csi_dispatch once the parameters are parsed: the first `parsed` bytes of the kind's text were
// parameters, the intermediates and final follow.
void csi_dispatch_parsed(const SeqKind& kind, int parsed);
// The rest of csi_dispatch once the sequence code is known (-1 for none).
void csi_dispatch_code(const SeqKind& kind, int code);
// csi_dispatch_code for a CSI whose code is SEQ_CUP or SEQ_SGR, with the actions those codes
// have in the table.
void csi_dispatch_cursor_or_rendition(int code);
// An ESC sequence of the ANSI, VT52 or IBM 3151 table; ESC sequences take no parameters.
void esc_dispatch(const SeqKind& kind);

// Runs the action of a code as if its sequence had arrived (the parameters are those of the
// current sequence); false when the code has no action here.
bool run_sequence_action(int code);

// Sees every sequence the dispatchers look up, with its kind (SeqKindCode) and code (-1 when
// the tables have none), before the action runs; null for none. For traces and tests.
using SeqDispatchObserver = void (*)(int kind, int code);
void set_seq_dispatch_observer(SeqDispatchObserver observer);
