#include "emulations/emulations_hooks.h"

namespace hook {

// Message boxes and the windowing side's services for the core
// ANSI emulation services: keyboard, scripts, printing, locator, IBM 3151, Wyse 370
Hook<void(int, const char*)> kbd_set_answerback_string{"kbd_set_answerback_string"};
Hook<const char*()> get_child_marker_text{"get_child_marker_text"};
Hook<void(const char*, int)> kbd_macro_store_from_host{"kbd_macro_store_from_host"};
Hook<void(const char*, int)> kbd_udk_define{"kbd_udk_define"};
Hook<void()> kbd_udk_dispatch{"kbd_udk_dispatch"};
Hook<void()> kbd_macro_begin_define{"kbd_macro_begin_define"};
Hook<void()> kbd_macro_invoke{"kbd_macro_invoke"};
Hook<void()> kbd_set_lock_key_style{"kbd_set_lock_key_style"};
Hook<bool()> kbd_udk_is_active{"kbd_udk_is_active"};
Hook<int()> kbd_macro_free_space{"kbd_macro_free_space"};
Hook<void(const char*)> host_string_run_script_command{"host_string_run_script_command"};
Hook<void(const char*)> host_string_run_script_file{"host_string_run_script_file"};
Hook<void()> host_request_quit{"host_request_quit"};
Hook<const SeqCodeEntry*()> ibm3151_esc_table{"ibm3151_esc_table"};
Hook<void(int)> ibm3151_esc_action{"ibm3151_esc_action"};
Hook<void(int, const char*, int)> ibm3151_store_key_string{"ibm3151_store_key_string"};
Hook<void()> csi_media_copy{"csi_media_copy"};
Hook<void()> csi_printer_controller{"csi_printer_controller"};
Hook<void()> print_screen_text{"print_screen_text"};
Hook<void()> print_cursor_line{"print_cursor_line"};
Hook<void(const int32_t*, int)> printer_print_block{"printer_print_block"};
Hook<int()> printer_request_job{"printer_request_job"};
Hook<void()> print_screen{"print_screen"};
Hook<int()> sel_get_start_row{"sel_get_start_row"};
Hook<std::vector<int32_t>(bool)> sel_get_text{"sel_get_text"};
Hook<void()> aux_control_sequence_read{"aux_control_sequence_read"};
Hook<void()> aux_control_sequence_write{"aux_control_sequence_write"};
Hook<bool(int)> wyse_print_mode_command{"wyse_print_mode_command"};
Hook<void()> csi_enable_locator{"csi_enable_locator"};
Hook<void()> csi_locator_filter{"csi_locator_filter"};
Hook<void()> csi_locator_events{"csi_locator_events"};
Hook<void()> csi_locator_param_store{"csi_locator_param_store"};
Hook<void()> csi_locator_flag_store{"csi_locator_flag_store"};
Hook<void()> wyse370_control{"wyse370_control"};
Hook<bool()> status_host_fields_enabled{"status_host_fields_enabled"};
Hook<int(int)> nsvt_signal{"nsvt_signal"};
Hook<void(const uint8_t*, int)> session_write_unchanged{"session_write_unchanged"};
Hook<void()> record_session_close{"record_session_close"};

}  // namespace hook
