/*
 * Defines the one instance of each hook slot that the header declares extern, so callers and the
 * installer share the same object; each signature here must match its declaration there, and each
 * slot is constructed with its own name as text.
 */
#include "ibm/ibm_hooks.h"

namespace hook {
// The flags are separate bits and combine: a whole record in character mode passes 1 | 2 = 3.
Hook<int(const uint8_t*, int, int)> ibm_send_record{"ibm_send_record"};
// Takes an IbmSignal value as a plain int, so telnet break arrives as 4.
Hook<int(int)> ibm_send_signal{"ibm_send_signal"};
Hook<void()> ibm_record_worked{"ibm_record_worked"};
Hook<int()> ibm_connection_type{"ibm_connection_type"};
Hook<int(const uint8_t*, int)> ibm_5250_record{"ibm_5250_record"};
Hook<void()> ibm_printer_start_job{"ibm_printer_start_job"};
Hook<int(const uint8_t*, int)> ibm_printer_transparent{"ibm_printer_transparent"};
Hook<int(const uint8_t*, int)> ibm_printer_scs{"ibm_printer_scs"};
Hook<bool()> ibm_pc_command_check{"ibm_pc_command_check"};
Hook<void()> ibm_type_ahead_clear{"ibm_type_ahead_clear"};
Hook<void()> indfile_continue{"indfile_continue"};
Hook<void(const uint8_t*, int)> indfile_handle_dft{"indfile_handle_dft"};
Hook<void()> ehllapi_note_ps_update{"ehllapi_note_ps_update"};
Hook<bool()> ehllapi_keystroke_intercept_active{"ehllapi_keystroke_intercept_active"};
Hook<bool()> ehllapi_intercept_aid_only{"ehllapi_intercept_aid_only"};
Hook<bool(int)> ehllapi_is_aid_key{"ehllapi_is_aid_key"};
}  // namespace hook
