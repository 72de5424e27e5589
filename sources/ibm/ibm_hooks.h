// The hook slots that the IBM 3270 emulation calls: the link that carries its inbound records
// and line signals, and the neighbours that are not built yet (5250 records, printer sessions,
// the PC command, the type-ahead queue, IND$FILE and EHLLAPI), which answer their
// neutral value until they are. install_core_hooks() (sources/wiring) installs them.
#pragma once

#include <cstdint>

#include "display/display_hooks.h"
#include "settings/hooks.h"

// Line signals of ibm_send_signal.
enum IbmSignal : int {
    IBM_SIGNAL_ATTN = 1,          // the gateway's attention request
    IBM_SIGNAL_SYS_REQ = 2,       // the gateway's system request
    IBM_SIGNAL_INTERRUPT = 3,     // telnet interrupt process
    IBM_SIGNAL_BREAK = 4,         // telnet break
    IBM_SIGNAL_ABORT_OUTPUT = 5,  // telnet abort output
    IBM_SIGNAL_DATA_ERROR = 6,    // the record held an error (TN3270E negative response)
    IBM_SIGNAL_COMMAND_REJECT = 7,  // the record was not carried out (TN3270E negative response)
};

// Flags of ibm_send_record.
constexpr int IBM_SEND_END_OF_RECORD = 1;
constexpr int IBM_SEND_CHARACTER_MODE = 2;

namespace hook {
// Writes an inbound record (or a piece of one without the end-of-record flag) to the host;
// answers the bytes written.
extern Hook<int(const uint8_t*, int, int)> ibm_send_record;
// Sends a line signal; answers 1 when it went out.
extern Hook<int(int)> ibm_send_signal;
// The record just received has been worked: a TN3270E host that asked for a response to every
// record hears so (one that failed has had its negative response through the signal).
extern Hook<void()> ibm_record_worked;
// The communication type of the session (telnet 3; gateways 13 to 15).
extern Hook<int()> ibm_connection_type;
// Neighbours
extern Hook<int(const uint8_t*, int)> ibm_5250_record;
extern Hook<void()> ibm_printer_start_job;
extern Hook<int(const uint8_t*, int)> ibm_printer_transparent;
extern Hook<int(const uint8_t*, int)> ibm_printer_scs;
extern Hook<bool()> ibm_pc_command_check;
extern Hook<void()> ibm_type_ahead_clear;
extern Hook<void()> indfile_continue;
extern Hook<void(const uint8_t*, int)> indfile_handle_dft;
extern Hook<void()> ehllapi_note_ps_update;
// The EHLLAPI keystroke intercept: whether one is active, whether it takes AID keys only, and
// whether a key code is an AID key.
extern Hook<bool()> ehllapi_keystroke_intercept_active;
extern Hook<bool()> ehllapi_intercept_aid_only;
extern Hook<bool(int)> ehllapi_is_aid_key;
}  // namespace hook
