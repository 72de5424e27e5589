#include "wiring/ibm_wiring.h"

#include "comm/comm_hooks.h"
#include "settings/connection_params.h"
#include "comm/session.h"
#include "display/display_hooks.h"
#include "display/window_services.h"
#include "engine/code_pages.h"
#include "engine/engine_hooks.h"
#include "engine/screen_geometry.h"
#include "ibm/ibm_5250.h"
#include "ibm/ibm_data_stream.h"
#include "ibm/ibm_field_edit.h"
#include "ibm/ibm_fields.h"
#include "ibm/ibm_hooks.h"
#include "ibm/ibm_hot_spots.h"
#include "ibm/ibm_keyboard.h"
#include "ibm/ibm_record.h"
#include "ibm/ibm_screen.h"
#include "msl/ehllapi.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"

namespace {

int send_record(const uint8_t* data, int length, int flags) {
    return session_write(get_current_session(), data, length, flags);
}

int send_signal(int signal) {
    Session* session = get_current_session();
    switch (signal) {
        case IBM_SIGNAL_ATTN: return session_write(session, nullptr, WRITE_ATTN, 0) >= 0 ? 1 : 0;
        case IBM_SIGNAL_SYS_REQ:
            return session_write(session, nullptr, WRITE_SYS_REQ, 0) >= 0 ? 1 : 0;
        case IBM_SIGNAL_INTERRUPT: return session_send_interrupt(session);
        case IBM_SIGNAL_BREAK: return session_send_break(session);
        case IBM_SIGNAL_ABORT_OUTPUT: return session_send_abort_output(session);
        case IBM_SIGNAL_DATA_ERROR:
            return session_send_record_response(session, TN3270E_OPERATION_CHECK);
        case IBM_SIGNAL_COMMAND_REJECT:
            return session_send_record_response(session, TN3270E_COMMAND_REJECT);
        default: return 0;
    }
}

int connection_type() {
    Session* session = get_current_session();
    return session ? get_session_param(session, CP_COMM_TYPE) : 0;
}

}  // namespace

void install_ibm_hooks() {
    // The receive road and the engine.
    hook::ibm_data_stream_notify.install(&ibm_data_stream_notify);
    hook::ibm_data_stream_input.install(
        [](const uint8_t* data, int length) { ibm_data_stream_input(data, length); });
    hook::ibm_end_of_record.install(&ibm_end_of_record);
    hook::ibm_set_held_byte.install(&ibm_set_output_flag);
    hook::ibm_is_alternate_size.install(&ibm_is_sscp_lu_mode);
    // The 5250 attribute byte of a cell: what the display's colour slot and the reads use.
    hook::ibm_5250_attribute_byte.install(&ibm_5250_attribute_byte);
    // Field measures of the scripts' field reads and the cursor drawing.
    hook::ibm_nth_field_position.install(&ibm_nth_field_position);
    hook::ibm_field_data_length.install(&ibm_field_data_length);
    hook::ibm_offset_in_field.install(&ibm_offset_in_field);
    hook::ibm_erase_to_default_size.install(&ibm_erase_to_default_size);
    hook::ibm_erase_to_alternate_size.install(&ibm_unbind);
    hook::ibm_erase_to_size.install(&ibm_erase_with_alternate_size);
    hook::ibm_is_unformatted.install(&ibm_is_unformatted);
    hook::ibm_reset_terminal.install(&ibm_reset_terminal);
    hook::ibm_reset.install(&ibm_reset);
    hook::ibm_rescan_and_repaint.install(&ibm_rescan_and_repaint);
    hook::ibm_create_format_table.install([] { setup_code_tables(); });
    hook::ibm_5250_record.install(&ibm_5250_record);
    hook::ibm_set_sysreq_text.install(&ibm_set_sysreq_text);
    // The EHLLAPI server's part in the IBM key handler and host records.
    hook::ehllapi_note_ps_update.install(&ehllapi_note_ps_update);
    hook::ehllapi_keystroke_intercept_active.install(&ehllapi_keystroke_intercept_active);
    hook::ehllapi_intercept_aid_only.install(&ehllapi_intercept_aid_only);
    hook::ehllapi_is_aid_key.install(&ehllapi_is_aid_key);
    // The display.
    hook::ibm_type_string.install([](int row, int col, const char* text, int length) {
        ibm_type_string(row, col, text, length);
    });
    hook::ibm_foreground_color.install(&ibm_foreground_color);
    hook::ibm_background_color.install(&ibm_background_color);
    hook::ibm_show_mouse_regions.install(&ibm_screen_has_blink);
    hook::ibm_local_clear.install(&ibm_local_clear);
    hook::ibm_local_clear_alternate.install(&ibm_local_clear_alternate);
    hook::ibm_disable_alternate_size.install(&ibm_disable_alternate_size);
    hook::sys_reset_screen_for_connect.install(&sys_reset_screen_for_connect);
    // The keyboard, field editing and hot spots.
    hook::ibm_key.install([](int code, int kind, int) { ibm_key(code, kind); });
    hook::ibm_replay_typeahead.install(&ibm_replay_typeahead);
    hook::ibm_set_host_data_in_progress.install(&ibm_set_host_data_in_progress);
    hook::ibm_type_ahead_clear.install(&ibm_clear_typeahead);
    hook::ibm_apply_field_reverse.install(&ibm_apply_field_reverse);
    hook::ibm_update_direction_modes.install(&ibm_update_direction_modes);
    hook::ibm_set_cursor.install(&ibm_set_cursor);
    hook::ibm_set_modified.install([](int offset) {
        int row = 1;
        int col = 1;
        cell_to_row_col(offset, &row, &col);
        ibm_set_modified(row, col);
    });
    hook::ibm_is_detectable_field_at.install(&ibm_is_detectable_field_at);
    hook::ibm_mouse_input_allowed.install(&ibm_mouse_input_allowed_at_cursor);
    hook::ibm_hot_spot_scan.install(&ibm_scan_hot_spots);
    hook::ibm_clear_mouse_regions.install(&ibm_clear_mouse_regions);
    hook::ibm_click_mouse_region.install(&ibm_click_mouse_region);
    hook::ibm_find_mouse_region.install([](int row, int col, int* first, int* after) {
        return ibm_find_mouse_region(row, col, first, after) ? 1 : 0;
    });
    // The link.
    hook::ibm_send_record.install(&send_record);
    hook::ibm_send_signal.install(&send_signal);
    hook::ibm_record_worked.install([] { session_send_record_response(get_current_session(), -1); });
    hook::ibm_connection_type.install(&connection_type);
    install_ibm_service_hooks();
}
