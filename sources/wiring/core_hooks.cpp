// install_core_hooks(): puts the functions of the core libraries into the hook slots that the
// libraries declare. It sits above every library it wires, so that no library needs to know the
// ones above it; the program, the replay tool, the benches and the tests call it once at start.
#include "settings/hooks.h"

#include <cstdint>
#include <cstring>

#include "display/dispatcher.h"
#include "comm/comm_hooks.h"
#include "comm/connection_core.h"
#include "settings/connection_params.h"
#include "comm/nsvt.h"
#include "comm/session.h"
#include "comm/session_table.h"
#include "comm/telnet.h"
#include "comm/tls.h"
#include "comm/trace.h"
#include "display/cell_render.h"
#include "engine/color_table.h"
#include "display/copy_paste.h"
#include "display/display_bracket.h"
#include "display/display_hooks.h"
#include "display/idle_receive.h"
#include "display/sibling_sessions.h"
#include "display/key_codes.h"
#include "display/key_processing.h"
#include "display/keyboard_files.h"
#include "display/keyboard_layouts.h"
#include "display/selection.h"
#include "display/hotspots.h"
#include "display/status_line.h"
#include "display/transfer_front_end.h"
#include "display/user_keys.h"
#include "display/wait_loops.h"
#include "settings/window_bridge.h"
#include "display/window_layout.h"
#include "display/window_services.h"
#include "emulations/ansi_actions.h"
#include "emulations/ansi_parser.h"
#include "emulations/dg_emulation.h"
#include "emulations/aix_keyboard.h"
#include "emulations/dg_keyboard.h"
#include "emulations/locator.h"
#include "emulations/emulation_resets.h"
#include "emulations/emulations_hooks.h"
#include "emulations/hp_fields.h"
#include "emulations/hp_push.h"
#include "emulations/ibm3151.h"
#include "emulations/wyse.h"
#include "emulations/print_actions.h"
#include "engine/screen_update.h"
#include "engine/seq_params.h"
#include "engine/char_code.h"
#include "engine/charsets.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/engine_services.h"
#include "engine/history.h"
#include "engine/host_buffers.h"
#include "engine/host_data.h"
#include "engine/line_edit.h"
#include "engine/rendition.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/screen_ops.h"
#include "engine/screen_planes.h"
#include "engine/screen_text.h"
#include "engine/send_path.h"
#include "engine/term_modes.h"
#include "msl/legacy_statements.h"
#include "msl/msl_hooks.h"
#include "msl/regexp_engine.h"
#include "msl/script_runner.h"
#include "msl/script_lists.h"
#include "settings/command_line.h"
#include "settings/printer_files.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"
#include "transfer/ascii_transfer.h"
#include "transfer/graphic_printer.h"
#include "transfer/kermit.h"
#include "transfer/print_jobs.h"
#include "transfer/slave_printer.h"
#include "transfer/printer_control_strings.h"
#include "transfer/printer_tables.h"
#include "transfer/transfer_hooks.h"
#include "transfer/transfer_requests.h"
#include "transfer/zmodem.h"
#include "msl/ehllapi.h"
#include "wiring/hp_wiring.h"
#include "wiring/ibm_wiring.h"
#include "wiring/recording_wiring.h"
#include "wiring/regexp_wiring.h"
#include "wiring/tandem_wiring.h"
#include "wiring/serial_wiring.h"

// Fills the hook slots one at a time. Where the function already has the slot's parameters and
// result, its address goes in directly. Where it does not, a lambda without captures adapts the
// call: it adds an object or a buffer size, converts a type or fixes an argument. Such a lambda
// fetches the current session, keyboard or history when the hook is called, not when it is
// installed, so the lines below need none of these objects to exist yet. A new lambda has to keep
// to this, because a captured pointer would go stale when the object is replaced.
void install_core_hooks() {
    // ---- Settings: the current session, the setup files and the command line.
    hook::get_current_session.install(&get_current_session);
    hook::load_setup_file.install(&load_setup_file);
    hook::get_oem_code.install(&get_oem_code);
    // The slot and the function behind it have different names here and on the next line. A search
    // for the slot's name therefore ends at this line, and the work is done in
    // desktop_available_size_of_screen and desktop_available_extent.
    hook::sys_get_desktop_available_size.install(&desktop_available_size_of_screen);
    hook::sys_get_desktop_extent.install(&desktop_available_extent);
    // The slot reports success as a plain int, so the result is reduced to exactly 1 or 0. Callers
    // may compare with 1, which would not hold if some other nonzero value were passed through.
    hook::save_setup_file.install([](const char* name) { return save_setup_file(name) ? 1 : 0; });
    // The last word of the command line: a script that the first idle tick runs.
    hook::set_startup_argument.install(&set_startup_argument);
    // "-telnet" and "-telnet-port": the system telnet program that a child connection runs.
    hook::set_system_telnet_program.install(&set_system_telnet_program);
    hook::set_system_telnet_port.install(&set_system_telnet_port);

    // ---- Engine.
    // Terminal modes
    hook::get_term_mode.install(&get_term_mode);
    hook::reset_term_mode.install(&reset_term_mode);
    hook::set_term_mode_value.install(&set_term_mode_value);
    hook::set_term_mode.install(&set_term_mode);
    hook::change_term_mode.install(&change_term_mode);
    hook::forget_emulation_type.install(&forget_emulation_type);
    // The command line and the setup files reach the session table, the keyboard, the character
    // sets, the screen and the colours.
    hook::shm_find_slot_by_pid.install(&shm_find_slot_by_pid);
    hook::shm_get_window_placement.install(&shm_get_window_placement);
    hook::kbd_set_default_keyboard_type.install(&kbd_set_default_keyboard_type);
    hook::use_pound_for_dollar.install(&use_pound_for_dollar);
    hook::set_quenmar_mode.install(&set_quenmar_mode);
    hook::skip_argument_word.install(&skip_argument_word);
    hook::set_session_manager_mode.install(&set_session_manager_mode);
    hook::set_config_lines.install(&set_config_lines);
    hook::color_set_saved_copy.install(&color_set_saved_copy);
    // The services of the libraries above the engine and the connection layer: the message
    // dispatcher, the window's painter, glyph drawing, the parser's string collector, the
    // receive loop's parked serial line and the wait for host data.
    hook::sys_send_message.install(&sys_send_message);
    hook::sys_get_painter.install(&sys_get_painter);
    hook::display_draw_glyph.install(&display_draw_glyph);
    hook::seq_begin_string.install(&seq_begin_string);
    hook::seq_skip_string.install(&seq_skip_string);
    hook::seq_string_complete.install(&seq_string_complete);
    hook::seq_text_start.install(&seq_text_start);
    hook::sys_get_parked_serial_line.install(&sys_get_parked_serial_line);
    hook::sys_set_parked_serial_line.install(&sys_set_parked_serial_line);
    hook::sys_wait_for_data.install(&sys_wait_for_data);
    // Character sets and code tables
    hook::setup_code_tables.install([] { setup_code_tables(); });
    hook::select_nrc_tables.install(&select_nrc_tables);
    hook::charset_reset_default.install(&charset_reset_default);
    hook::set_upss_code.install(&set_upss_code);
    hook::upss_group.install(&upss_group);
    hook::charset_get_upss.install(&charset_get_upss);
    hook::charset_get_national_set.install(&charset_get_national_set);
    hook::charset_set_national_set.install(&charset_set_national_set);
    // Screen geometry, planes, rendition and the emulation class.
    hook::get_screen_cols.install(&get_screen_cols);
    hook::set_screen_cols.install(&set_screen_cols);
    hook::get_screen_rows.install(&get_screen_rows);
    hook::set_screen_rows.install(&set_screen_rows);
    hook::get_buffer_lines.install(&get_buffer_lines);
    hook::get_view_rows.install(&get_view_rows);
    hook::set_view_rows.install(&set_view_rows);
    hook::set_view_top.install(&set_view_top);
    hook::set_view_left.install(&set_view_left);
    hook::get_cursor_row.install(&get_cursor_row);
    hook::get_cursor_col.install(&get_cursor_col);
    hook::move_cursor.install(&move_cursor);
    hook::move_cursor_row.install(&move_cursor_row);
    hook::move_cursor_col.install(&move_cursor_col);
    hook::get_scroll_top.install(&get_scroll_top);
    hook::set_scroll_bottom.install(&set_scroll_bottom);
    hook::get_left_margin.install(&get_left_margin);
    hook::get_right_margin.install(&get_right_margin);
    hook::set_margins.install(&set_margins);
    hook::get_active_page.install(&get_active_page);
    hook::get_display_page.install(&get_display_page);
    hook::set_display_page.install(&set_display_page);
    hook::save_cursor.install(&save_cursor);
    hook::erase_buffer.install(&erase_buffer);
    hook::erase_rect.install(&erase_rect);
    hook::get_cur_attr.install(&get_cur_attr);
    hook::cur_attr.install(&cur_attr);
    hook::clear_cur_attr.install(&clear_cur_attr);
    hook::reset_cur_colors.install(&reset_cur_colors);
    hook::exchange_batch_flag.install(&exchange_batch_flag);
    hook::is_screen_frozen.install(&is_screen_frozen);
    hook::switch_emulation_class.install(&switch_emulation_class);
    hook::is_ibm_class.install(&is_ibm_class);
    hook::is_wyse_family_class.install(&is_wyse_family_class);
    hook::is_vt2xx_class.install(&is_vt2xx_class);
    // The message dispatcher's write position and code conversion.
    hook::get_write_row.install(&get_write_row);
    hook::get_write_col.install(&get_write_col);
    hook::set_write_position.install(&set_write_position);
    // The slot has only the text and its length. The conversion object is looked up on each call,
    // so a later change of that object takes effect without installing again. The caller's own
    // buffer is passed on as writable memory, with no second buffer for a result, so it must not
    // be a string literal or other constant data.
    hook::pc_bytes_to_ebcdic.install([](char* text, int n) {
        pc_bytes_to_ebcdic(convert_object(), reinterpret_cast<uint8_t*>(text), n);
    });
    // Receive and send roads: the front end's state, the line-edit buffer, screen recoding and
    // the screen text that requests read.
    hook::escape_reset.install(&escape_reset);
    hook::clear_pending_wrap.install(&clear_pending_wrap);
    hook::line_edit_clear.install(&line_edit_clear);
    hook::line_edit_set_limit.install(&line_edit_set_limit);
    hook::line_edit_clear_echo_flag.install(&line_edit_clear_echo_flag);
    hook::line_edit_clear_pending.install(&line_edit_clear_pending);
    hook::line_edit_set_pending.install(&line_edit_set_pending);
    hook::recode_hebrew_3270.install(&recode_hebrew_3270);
    hook::run_local_function.install(&run_local_function);
    hook::send_text_as_keys.install(&send_text_as_keys);
    // The slot speaks char and the emulator speaks unsigned bytes; the cast changes the view and
    // copies nothing. It matters for bytes above 0x7F: where char is signed, 0xE9 reads as -23,
    // but as uint8_t it is 233 and can serve as a table index or a character code. The length
    // travels with the pointer, so a zero byte does not mark the end of the data here.
    hook::emulate_host_data.install([](const char* data, int length) {
        emulate_host_data(reinterpret_cast<const uint8_t*>(data), length);
    });
    hook::overstrike_end.install(&overstrike_end);
    hook::overstrike_backspace.install(&overstrike_backspace);
    hook::clipboard_put_text.install(&clipboard_put_text);
    hook::clipboard_get_text.install(&clipboard_get_text);
    // Callers outside the engine use this slot to size the buffer that they then hand to
    // get_rect_text. The lambda for that hook calls the same function for its limit, so the two
    // must stay in step.
    hook::text_buffer_size.install(&text_buffer_size);
    // This is the partner of get_stream_text in the same way: the length it gives for four
    // coordinates is the limit that the stream lambda works out again for its buffer.
    hook::rect_text_length.install(&rect_text_length);
    // The requests' buffers are sized by text_buffer_size, rect_text_length and the length.
    hook::get_rect_text.install([](int r1, int c1, int r2, int c2, char* buffer) {
        // The slot has no size parameter, so the limit is worked out again from the same four
        // coordinates. It is true only if the caller sized its buffer with text_buffer_size for
        // exactly this rectangle. A buffer made for rows 1 to 5 and passed with rows 1 to 10 would
        // get the limit of the larger rectangle, which the buffer does not have.
        get_rect_text(r1, c1, r2, c2, buffer, text_buffer_size(r1, c1, r2, c2));
    });
    hook::get_stream_text.install([](int r1, int c1, int r2, int c2, char* buffer) {
        // The limit for stream text comes from rect_text_length and not from text_buffer_size,
        // which serves the rectangle request above. A caller has to size its buffer with the
        // matching function; the two are not interchangeable here.
        get_stream_text(r1, c1, r2, c2, buffer, rect_text_length(r1, c1, r2, c2));
    });
    hook::read_field_text.install([](int row, int col, int length, char* buffer) {
        // The limit is the length plus one byte for the closing zero: a field of 10 characters
        // gives a limit of 11. A length of 0 or below gives 1, so the limit is never zero or
        // negative, and even then the caller must supply a buffer of at least one byte.
        read_field_text(row, col, length, buffer, length > 0 ? length + 1 : 1);
    });
    // The row and the column are passed as pointers, so the function can change the caller's
    // variables. The slot carries the flag as an int, and any nonzero value, not just 1, turns
    // into true. The function's result goes back unchanged.
    hook::locate_field_text.install([](int* row, int* col, int field, int unprotected_only) {
        return locate_field_text(row, col, field, unprotected_only != 0);
    });
    // Screen operations, history and repaint.
    hook::scroll_region_up_plain.install(&scroll_region_up_plain);
    // The history functions take the history as their first argument, while the slots have no such
    // parameter. Each of these lambdas asks history_object() at the moment of the call, so callers
    // never hold a pointer to the history, and replacing the object needs no change here.
    hook::history_reset.install([] { history_reset(history_object()); });
    // The argument is handed on as a code, with no conversion at this point. A caller must pass
    // what history_set_capacity expects and should not take it for a number of lines.
    hook::history_set_capacity.install(
        [](int code) { history_set_capacity(history_object(), code); });
    hook::history_rewind.install([] { history_rewind(history_object()); });
    hook::lines_back.install([] { return history_lines_back(history_object()); });
    hook::history_mark_position.install([] { history_mark_position(history_object()); });
    hook::history_next_line.install([] { history_next_line(history_object()); });
    // The caller owns both arrays. One width serves for the two of them, so the codes and the
    // attributes each need room for that many entries, although their element sizes differ: 80
    // columns take 320 bytes of codes and 80 bytes of attributes.
    hook::history_load_line.install([](int32_t* codes, uint8_t* attrs, int width) {
        history_load_line(history_object(), codes, attrs, width);
    });
    hook::scroll_into_history.install(&scroll_into_history);
    hook::repaint_cells.install(&repaint_cells);
    hook::repaint_range.install(&repaint_range);
    hook::repaint_screen.install(&repaint_screen);
    hook::refresh_screen.install(&refresh_screen);
    hook::refresh_screen_whole.install(&refresh_screen_whole);
    hook::refresh_window.install(&refresh_window);
    hook::go_to_page.install(&go_to_page);
    hook::scroll_display_rect.install(&scroll_display_rect);
    hook::layout_screen.install(&layout_screen);
    // Small engine services.
    hook::get_quenmar_mode.install(&get_quenmar_mode);
    // This slot leads to sys_request_file_transfer. It is not the same road as the
    // sys_start_file_transfer slot further down, which names a protocol, a file and a direction
    // and gives back a result.
    hook::start_file_transfer.install(&sys_request_file_transfer);
    hook::draw_printer_session_panel.install(&draw_printer_session_panel);

    // ---- Emulations.
    // The screen-update bracket.
    hook::begin_screen_update.install(&begin_screen_update);
    hook::end_screen_update.install(&end_screen_update);
    hook::redraw_cursor_for_mode.install(&redraw_cursor_for_mode);
    // ANSI emulations: the parser, dispatch, screen actions, reports and class resets.
    hook::clear_parameters.install(&seq_clear_params);
    hook::ansi_host_char.install(&ansi_host_char);
    hook::ansi_take_sequence_run.install(&ansi_take_sequence_run);
    hook::ansi_take_plain_csi.install(&ansi_take_plain_csi);
    hook::handle_control_char.install(&handle_control_char);
    hook::csi_execute_text.install(&csi_execute_text);
    hook::in_escape_or_program.install(&in_escape_or_program);
    hook::clear_escape_pending.install(&clear_escape_pending);
    hook::set_escape_pending.install(&set_escape_pending);
    hook::select_escape_kind.install(&select_escape_kind);
    hook::seq_select_kind.install(&seq_select_kind);
    hook::seq_string_kind.install(&seq_string_kind);
    hook::seq_clear_cursor_address.install(&seq_clear_cursor_address);
    hook::clear_sequence_flags.install(&clear_sequence_flags);
    // The slot speaks of the VT parser, but the function resets the parser of the ANSI emulations.
    // Whoever changes reset_ansi_parser changes what callers of reset_vt_parser_state get.
    hook::reset_vt_parser_state.install(&reset_ansi_parser);
    // Here too the names differ: forgetting the selected area is done by
    // clear_selected_area_start.
    hook::forget_selected_area.install(&clear_selected_area_start);
    hook::reset_screen_geometry.install(&reset_screen_geometry);
    hook::apply_column_count.install(&apply_column_count);
    hook::clear_screen_reset_geometry.install(&clear_screen_reset_geometry);
    hook::keep_column_in_view.install(&keep_column_in_view);
    hook::set_status_line_type.install(&set_status_line_type);
    hook::reset_scroll_region.install(&reset_scroll_region);
    hook::reset_side_margins.install(&reset_side_margins);
    hook::vt_reset.install(&vt_reset);
    hook::sco_ansi_reset.install(&sco_ansi_reset);
    hook::at386_reset.install(&at386_reset);
    hook::siemens_reset.install(&siemens_reset);
    // The next four calls, like install_recording_hooks near the end, fill further slots from
    // wiring functions of their own. Before adding a line here for one of these areas, look there
    // first, so that a slot does not get two installers whose order would then matter.
    install_hp_hooks();
    install_serial_hooks();
    install_ibm_hooks();
    install_tandem_hooks();
    // Data General: parser, class reset, keyboard and the local functions of its keys.
    hook::dg_reset.install(&dg_reset);
    hook::dg_host_char.install(&dg_host_char);
    hook::dg_pending_lead.install(&dg_pending_lead);
    hook::dg_key.install(&dg_key);
    hook::ansi_key.install(&ansi_key);
    // DEC locator: the host's requests and the mouse events that answer them.
    hook::csi_enable_locator.install(&csi_enable_locator);
    hook::csi_locator_filter.install(&csi_locator_filter);
    hook::csi_locator_events.install(&csi_locator_events);
    hook::csi_locator_param_store.install(&csi_locator_param_store);
    hook::csi_locator_flag_store.install(&csi_locator_flag_store);
    hook::set_mouse_button_state.install(&set_mouse_button_state);
    hook::send_locator_report.install(&send_locator_report);
    hook::dg_cycle_cursor_type.install(&dg_cycle_cursor_type);
    hook::dg_set_wrapped_keys.install(&dg_set_wrapped_keys);
    hook::dg_wrapped_keys.install(&dg_wrapped_keys);
    // What host data may ask of the program: scripts (behind the setup's gate) and quitting
    // (behind the exit check).
    hook::host_string_run_script_command.install(&host_string_run_script_command);
    hook::host_string_run_script_file.install(&host_string_run_script_file);
    // Both steps go through their slots and not straight to the functions. The slots are read when
    // the host asks to quit, so it does no harm that sys_request_quit is installed further down. A
    // zero answer from confirm_exit ends the matter and the program keeps running; any other
    // answer passes the request on. Calling sys_request_quit first would make the question
    // pointless.
    hook::host_request_quit.install([] {
        if (hook::confirm_exit())
            hook::sys_request_quit();
    });
    // Print actions and the IBM 3151.
    hook::csi_media_copy.install(&csi_media_copy);
    hook::csi_printer_controller.install(&csi_printer_controller);
    hook::print_screen_text.install(&print_screen_text);
    hook::print_cursor_line.install(&print_cursor_line);
    hook::print_screen_or_selection.install(&print_screen_or_selection);
    hook::toggle_auto_print.install(&toggle_auto_print);
    hook::open_or_close_print_job.install(&open_or_close_print_job);
    hook::ibm3151_host_char.install(&ibm3151_host_char);
    hook::ibm3151_pending_lead.install(&ibm3151_pending_lead);
    hook::ibm3151_esc_table.install(&ibm3151_esc_table);
    hook::ibm3151_esc_action.install(&ibm3151_esc_action);
    hook::ibm3151_store_key_string.install(&ibm3151_store_key_string);
    hook::ibm3151_key.install(&ibm3151_key);
    hook::ibm3151_reset.install(&ibm3151_reset);
    hook::wyse_host_char.install(&wyse_host_char);
    hook::wyse_pending_lead.install(&wyse_pending_lead);
    hook::wyse_take_quiet_command.install(&wyse_take_quiet_command);
    hook::wyse_print_mode_command.install(&wyse_print_mode_command);
    hook::wyse_reset.install(&wyse_reset);
    hook::wyse_key.install(&wyse_key);
    hook::wyse_key_code_lookup.install(&wyse_key_code_lookup);
    hook::wyse_show_label_line.install(&wyse_show_label_line);
    hook::wyse_current_attribute.install(&wyse_current_attribute);
    hook::wyse_skip_protected.install(&wyse_skip_protected);
    hook::wyse_spread_protect_attributes.install(&wyse_spread_protect_attributes);
    hook::wyse_set_aux_recv_end_print.install(&wyse_set_aux_recv_end_print);
    hook::wyse_set_line_refresh_key.install(&wyse_set_line_refresh_key);

    // ---- Connection layer.
    // Sessions and their connection parameters.
    hook::session_auto_reconnect.install(&session_auto_reconnect);
    // The slot has only an index, and the lambda adds the session that is current at the time of
    // the call. After a switch of sessions the same call therefore reads another session's
    // parameter. Inside the lambda the name without "hook::" means the library's function. With
    // "hook::" it would call this slot again, and so itself, without end.
    hook::get_session_param.install(
        [](int index) { return get_session_param(get_current_session(), index); });
    // Writing follows the same rule as reading: the value goes to the session that is current now.
    // Code that must change a particular session has to use its Session pointer, for example
    // through session_connection_params.
    hook::set_session_param.install(
        [](int index, int value) { set_session_param(get_current_session(), index, value); });
    hook::session_read.install(&session_read);
    hook::session_disconnect.install(&session_disconnect);
    hook::is_session_connected.install(&is_session_connected);
    hook::is_typed_input_secret.install(&is_typed_input_secret);
    hook::get_child_marker_text.install(&get_child_marker_text);
    hook::session_get_slot_index.install(&session_get_slot_index);
    hook::session_destroy.install(&session_destroy);
    // The result is the address of the params member inside the session, not a copy. Writes
    // through it change the session at once, and the pointer must not be kept after the session is
    // destroyed. A null session gives null, so callers have to test the result before they use it.
    hook::session_connection_params.install(
        [](Session* session) { return session ? &session->params : nullptr; });
    // The lambda reaches into the session's fields so that callers of the hook need not know the
    // layout of Session. A null session is accepted and nothing happens.
    hook::session_reset_device_negotiation.install([](Session* session) {
        if (session) {
            // A zero in the first byte is enough to make the name an empty string. The bytes after
            // it keep their old contents, so the name must be read as a string and not compared as
            // a whole array.
            session->device_name[0] = 0;
            // The counter and the option go back to zero together with the name. If only the name
            // were emptied, the next negotiation would carry on from the pool position that the
            // last one had reached.
            session->pool_counter = 0;
            session->pool_option = 0;
        }
    });
    // The lambda fits the slot even where the function's exact type differs: an address must match
    // in parameters and result, whereas a call needs only arguments that convert. Anything the
    // function returns is dropped here, so callers of the slot learn nothing about the outcome.
    // The same holds for the five session lambdas that follow in this style.
    hook::session_send_break.install([](Session* session) { session_send_break(session); });
    hook::session_send_abort_output.install(
        [](Session* session) { session_send_abort_output(session); });
    // The wanted state is passed on as the int the caller gave. RTS and DTR have a slot each, so a
    // caller that wants both lines changed has to make two calls.
    hook::session_set_rts.install([](Session* session, int on) { session_set_rts(session, on); });
    hook::session_set_dtr.install([](Session* session, int on) { session_set_dtr(session, on); });
    hook::session_send_window_size.install(
        [](Session* session) { session_send_window_size(session); });
    // Session titles, the session facade and the shared session table.
    // The hook's callers hand a buffer with room for the product title after their text.
    hook::build_product_title.install([](char* buffer, int registered) {
        // The slot brings no buffer size, so the limit is built from the text already there: its
        // length, the largest title and one byte for the closing zero. With "abc" in the buffer
        // that is 3 + PRODUCT_TITLE_MAX + 1. The buffer must therefore hold a terminated string
        // before the call, even if it is an empty one, since strlen runs over it first. The limit
        // is a promise by the caller and is not measured. A null buffer is left alone.
        if (buffer)
            build_product_title(buffer, std::strlen(buffer) + PRODUCT_TITLE_MAX + 1, registered);
    });
    hook::update_session_title.install(&update_session_title);
    hook::refresh_session_status.install(&refresh_session_status);
    hook::shm_set_slot_name.install(&shm_set_slot_name);
    hook::shm_set_slot_status.install(&shm_set_slot_status);
    hook::shm_clear_slot.install(&shm_clear_slot);
    hook::shm_get_slot_pid.install(&shm_get_slot_pid);
    hook::signal_all_sessions.install(&signal_all_sessions);
    hook::session_create.install(&session_create);
    hook::session_get_current_host.install(&session_get_current_host);
    hook::session_get_device_name.install(&session_get_device_name);
    // Telnet protocol, TLS, NS/VT, trace and capture.
    hook::telnet_send.install(&telnet_send);
    hook::telnet_receive.install(&telnet_receive);
    hook::telnet_send_break.install(&telnet_send_break);
    hook::telnet_send_interrupt.install(&telnet_send_interrupt);
    hook::telnet_send_abort_output.install(&telnet_send_abort_output);
    hook::telnet_send_record_response.install(&telnet_send_record_response);
    hook::telnet_send_nop.install(&telnet_send_nop);
    hook::telnet_send_naws.install(&telnet_send_naws);
    hook::telnet_begin_binary.install(&telnet_begin_binary);
    hook::telnet_end_binary.install(&telnet_end_binary);
    hook::terminal_type_name.install(&terminal_type_name);
    hook::ssl_call_init.install(&ssl_call_init);
    hook::ssl_call_cleanup.install(&ssl_call_cleanup);
    hook::ssl_call_free.install(&ssl_call_free);
    hook::nsvt_connect.install(&nsvt_connect);
    hook::nsvt_disconnect.install(&nsvt_disconnect);
    hook::nsvt_read.install(&nsvt_read);
    hook::nsvt_session_write.install(&nsvt_session_write);
    hook::nsvt_send_break.install(&nsvt_send_break);
    hook::nsvt_send_control.install(&nsvt_send_control);
    hook::capture_data.install(&capture_data);
    hook::tcpip_log_data.install(&tcpip_log_data);
    hook::trace_write.install(&trace_write);

    // ---- Display side.
    // Screen output: display bracket, colour table and cell rendering.
    hook::sys_display_start_put_text.install(&sys_display_start_put_text);
    hook::sys_display_end_put_text.install(&sys_display_end_put_text);
    hook::sys_update_cursor_rect.install(&sys_update_cursor_rect);
    hook::sys_draw_line.install(&sys_draw_line);
    hook::color_load_defaults.install(&color_load_defaults);
    hook::color_reset_defaults.install(&color_reset_defaults);
    hook::color_normal_attr_byte.install(&color_normal_attr_byte);
    hook::color_screen_uses_palette.install(&color_screen_uses_palette);
    hook::color_set_slot_request.install(&color_set_slot_request);
    // The slot returns a plain int, and the cast makes the change of type explicit. As an address
    // the function would not fit a slot with a different result type.
    hook::color_slot_bg_rgb_default.install(
        [](int slot) { return static_cast<int>(color_slot_bg_rgb_default(slot)); });
    hook::display_is_printing.install(&display_is_printing);
    hook::sys_redraw_window.install(&sys_redraw_window);
    // Status line.
    hook::status_refresh_field.install(&status_refresh_field);
    hook::status_field_changed_by_host.install(&status_field_changed_by_host);
    hook::status_refresh.install(&status_refresh);
    hook::status_refresh_changed.install(&status_refresh_changed);
    hook::status_set_message.install(&status_set_message);
    hook::status_start_clock.install(&status_start_clock);
    hook::status_update_clock.install(&status_update_clock);
    hook::host_status_line_buffer_row.install(&host_status_line_buffer_row);
    hook::status_clear_changed_marks.install(&status_clear_changed_marks);
    hook::status_disable_host_fields.install(&status_disable_host_fields);
    hook::status_enable_host_fields.install(&status_enable_host_fields);
    hook::status_host_fields_enabled.install(&status_host_fields_enabled);
    hook::status_set_receiving.install(&status_set_receiving);
    hook::status_set_flag_bit.install(&status_set_flag_bit);
    // Window layout, fonts and scroll bars.
    hook::sys_get_display_font.install(&sys_get_display_font);
    hook::sys_get_cell_width_hint.install(&sys_get_cell_width_hint);
    hook::sys_get_user_font_mode.install(&sys_get_user_font_mode);
    hook::sys_set_repaint_all.install(&sys_set_repaint_all);
    hook::sys_force_recompute_layout.install(&sys_force_recompute_layout);
    // The slot takes no argument, so a request that comes through it passes a null pointer every
    // time. Code that has a real argument for sys_layout_scroll_bars must call the function
    // itself.
    hook::sys_layout_scroll_bars.install([] { sys_layout_scroll_bars(nullptr); });
    hook::sys_update_vscroll.install(&sys_update_vscroll);
    hook::sys_update_hscroll.install(&sys_update_hscroll);
    hook::sys_update_vscroll_range.install(&sys_update_vscroll_range);
    hook::sys_init_vscroll.install(&sys_init_vscroll);
    hook::sys_set_vscroll_pos.install(&sys_set_vscroll_pos);
    hook::sys_set_hscroll_pos.install(&sys_set_hscroll_pos);
    hook::sys_scroll_to.install(&sys_scroll_to);
    hook::sys_on_vscroll.install(&sys_on_vscroll);
    hook::sys_on_hscroll.install(&sys_on_hscroll);
    hook::sys_set_font_spec.install(&sys_set_font_spec);
    hook::sys_get_font_spec_copy.install(&sys_get_font_spec_copy);
    hook::sys_use_scaled_font.install(&sys_use_scaled_font);
    hook::sys_use_fixed_font_size.install(&sys_use_fixed_font_size);
    // Socket and session events, and the wait loops.
    hook::sys_on_socket_event.install(&sys_on_socket_event);
    hook::sys_on_session_closed.install(&sys_on_session_closed);
    hook::sys_set_ehllapi_attached.install(&sys_set_ehllapi_attached);
    // The key records of the trace.
    hook::is_capture_keys_on.install(&is_capture_keys_on);
    hook::capture_key.install(&capture_key);
    hook::capture_key_data.install(&capture_key_data);
    hook::host_key_name.install(&host_key_name);
    // The EHLLAPI server.
    hook::ehllapi_serve_next.install(&ehllapi_serve_next);
    hook::ehllapi_note_oia_update.install(&ehllapi_note_oia_update);
    hook::sys_wait_for_string.install(&sys_wait_for_string);
    hook::sys_wait_host_ready.install(&sys_wait_host_ready);
    hook::sys_wait_keyboard_unlock.install(&sys_wait_keyboard_unlock);
    hook::sys_wait_mode_clear.install(&sys_wait_mode_clear);
    // Keyboard: key tables, key processing and dispatch.
    hook::local_function.install(&local_function);
    hook::kbd_dispatch_key.install(&kbd_dispatch_key);
    // The key-table functions work on a keyboard object, which the libraries below do not know.
    // Each lambda fetches it with get_keyboard() during the call, so a key change asked for
    // through a hook lands in the keyboard that is in use at that moment.
    hook::kbd_reset_key_table.install([] { kbd_reset_key_table(get_keyboard()); });
    hook::kbd_reset_key.install([](int index) { kbd_reset_key(get_keyboard(), index); });
    // The index picks the key and the code is what it gets. Both are plain ints in neighbouring
    // positions, so the compiler will not notice if a caller swaps them.
    hook::kbd_set_key_code.install(
        [](int index, int code) { kbd_set_key_code(get_keyboard(), index, code); });
    // A script file and a script command for a key have separate slots with the same parameters.
    // The choice of slot alone tells whether the text is a file name or the command itself, so a
    // mix-up compiles without complaint.
    hook::kbd_set_key_script_file.install([](int index, const char* text) {
        kbd_set_key_script_file(get_keyboard(), index, text);
    });
    hook::kbd_set_key_script_command.install([](int index, const char* text) {
        kbd_set_key_script_command(get_keyboard(), index, text);
    });
    // From here on some keyboard functions go in by address, without get_keyboard() being added.
    // Their slots have exactly the parameters of the functions, so a change to one of these
    // functions' parameters has to be made in the slot's declaration as well.
    hook::kbd_set_key_action_flag.install(&kbd_set_key_action_flag);
    hook::kbd_set_use_alt_key_up.install(&kbd_set_use_alt_key_up);
    // Layouts, keyboard files, user-defined keys, programmable strings and macros.
    hook::kbd_set_pc_function_keys_both.install(
        [] { kbd_set_pc_function_keys_both(get_keyboard()); });
    // Like the PC version before it, this takes no argument from the caller and applies to the
    // keyboard that get_keyboard() returns at that moment.
    hook::kbd_set_lk450_function_keys_both.install(
        [] { kbd_set_lk450_function_keys_both(get_keyboard()); });
    hook::kbd_load_default_layout_wrap.install(&kbd_load_default_layout_wrap);
    // The path and the extension stay separate arguments up to the function. Its result is
    // returned as it is, so a caller can learn whether the keyboard was saved.
    hook::kbd_save_keyboard_file_in.install([](const char* path, const char* extension) {
        return kbd_save_keyboard_file_in(get_keyboard(), path, extension);
    });
    hook::kbd_run_keyboard_file.install(&kbd_run_keyboard_file);
    hook::kbd_set_scan_code_file.install(&kbd_set_scan_code_file);
    hook::kbd_reset_udk.install(&kbd_reset_udk);
    hook::kbd_macro_reset.install(&kbd_macro_reset);
    hook::kbd_udk_get.install(&kbd_udk_get);
    hook::kbd_udk_dispatch.install(&kbd_udk_dispatch);
    hook::kbd_udk_define.install(&kbd_udk_define);
    // Unlike its neighbours for user-defined keys, this function needs the keyboard passed in,
    // hence the lambda. The answer belongs to the keyboard in use at the time of the call and
    // should not be kept across a change of keyboard.
    hook::kbd_udk_is_active.install([] { return kbd_udk_is_active(get_keyboard()); });
    hook::kbd_set_lock_key_style.install(&kbd_set_lock_key_style);
    hook::kbd_set_answerback_string.install(&kbd_set_answerback_string);
    hook::kbd_get_answerback_string.install(&kbd_get_answerback_string);
    hook::kbd_macro_begin_define.install(&kbd_macro_begin_define);
    hook::kbd_macro_store_from_host.install(&kbd_macro_store_from_host);
    hook::kbd_macro_invoke.install(&kbd_macro_invoke);
    hook::kbd_macro_free_space.install([] {
        // The store is only read here, which the const pointer makes plain. It is asked for on
        // each call because it may not exist.
        const MacroStore* store = kbd_macro_store_object();
        // Without a store the answer is -1, which is not the same as 0, a store with no space
        // left. A caller that tests only for zero would take a missing store for one with room, so
        // it has to test for a negative value first.
        return store ? kbd_macro_free_space(store) : -1;
    });
    // Quit, shutdown and window services.
    hook::sys_request_quit.install(&sys_request_quit);
    hook::sys_get_quit_requested.install(&sys_get_quit_requested);
    hook::sys_close_main_window.install(&sys_close_main_window);
    // The slot hides an object: the window bridge is fetched at the time of the call and asked to
    // close the form. The code that calls the hook thus needs neither the bridge nor any window
    // type.
    hook::sys_close_connection_window.install([] { window_bridge().close_connecting_form(); });
    hook::sys_set_exit_code.install(&sys_set_exit_code);
    hook::sys_get_session_index.install(&sys_get_session_index);
    hook::sys_set_session_index.install(&sys_set_session_index);
    hook::sys_set_session_started.install(&sys_set_session_started);
    hook::sys_set_session_active.install(&sys_set_session_active);
    hook::sys_get_session_active.install(&sys_get_session_active);
    hook::sys_set_window_position.install(&sys_set_window_position);
    hook::sys_set_window_size.install(&sys_set_window_size);
    hook::sys_set_window_maximized.install(&sys_set_window_maximized);
    hook::sys_get_window_geometry.install(&sys_get_window_geometry);
    hook::window_set_geometry.install(&window_set_geometry);
    hook::window_maximize.install(&window_maximize);
    hook::window_show_full_screen.install(&window_show_full_screen);
    hook::sys_hide_mouse_pointer.install(&sys_hide_mouse_pointer);
    hook::sys_open_keyboard_file.install(&sys_open_keyboard_file);
    hook::sys_open_tapdeck_file.install(&sys_open_tapdeck_file);
    hook::sys_translate_to_host.install(&sys_translate_to_host);
    hook::sys_translate_from_host.install(&sys_translate_from_host);
    hook::sys_set_mouse_control.install(&sys_set_mouse_control);
    hook::sys_set_print_to_printer.install(&sys_set_print_to_printer);
    hook::sys_get_print_to_printer.install(&sys_get_print_to_printer);
    hook::sys_get_answerback.install(&sys_get_answerback);
    hook::sys_beep.install(&sys_beep);
    hook::sys_beep_unless_silent.install(&sys_beep_unless_silent);
    // The transfer front end; for a start with a file name the dialog is not asked.
    hook::sys_start_file_transfer.install([](int protocol, const char* file, int receive) {
        // The first argument, which the slot does not offer, is null. The direction arrives as an
        // int, and any nonzero value means receive: 1 and 2 both become true, 0 means send.
        sys_start_file_transfer(nullptr, protocol, file, receive != 0);
        // The result is read from a separate function, after the start has returned. The order
        // matters: read before the start, it would be that of an earlier transfer. Keep other
        // transfer calls out from between these two lines for the same reason.
        return sys_last_transfer_result();
    });

    // ---- File transfers: Kermit and the text transfer.
    hook::sys_poll_host.install([] { sys_poll_host(); });
    hook::kermit_send_file.install(&kermit_send_file);
    hook::kermit_receive_file.install(&kermit_receive_file);
    hook::kermit_get_file.install(&kermit_get_file);
    hook::kermit_abort.install(&kermit_abort);
    hook::kermit_check_timeout.install(&kermit_check_timeout);
    // The slot asks whether Kermit is active, and kermit_is_active gives the answer. The slots
    // around it carry the same names as their functions.
    hook::kermit_active.install(&kermit_is_active);
    hook::kermit_receive_data.install(&kermit_receive_data);
    // Of the text receiver's slots, this one and ascii_recv_binary are backed by functions with
    // other names. This one asks ascii_recv_takes_data, so the answer is about whether the
    // receiver takes the data.
    hook::ascii_recv_text_active.install(&ascii_recv_takes_data);
    hook::ascii_recv_data.install(&ascii_recv_data);
    hook::ascii_recv_binary.install(&ascii_recv_displayed_copy);
    hook::ascii_recv_stop.install(&ascii_recv_stop);
    hook::ascii_send_pump.install(&ascii_send_pump);
    hook::ascii_send_stop.install(&ascii_send_stop);
    // The six Zmodem slots lead to functions with a longer name, ending in "_file" or "_current".
    // The slots pass no transfer object of their own here, so callers cannot choose between
    // several transfers through them.
    hook::zm_start_send.install(&zm_start_send_file);
    hook::zm_start_receive.install(&zm_start_receive_file);
    hook::zm_request_abort.install(&zm_request_abort_current);
    hook::zm_last_error.install(&zm_last_error_current);
    hook::zm_skip_note.install(&zm_skip_note_current);
    hook::zm_place_note.install(&zm_place_note_current);

    // ---- Printing: print jobs, printer tables and control strings.
    hook::printer_write_bytes.install(&printer_write_bytes);
    hook::printer_hold_output.install(&printer_hold_output);
    hook::printer_print_line.install(&printer_print_line);
    hook::printer_request_job.install(&printer_request_job);
    hook::printer_end_job.install(&printer_end_job);
    hook::printer_close_job.install(&printer_close_job);
    hook::printer_print_file.install(&printer_print_file);
    hook::printer_print_block.install(&printer_print_block);
    hook::print_job_in_progress.install(&print_job_in_progress);
    hook::printer_set_left_margin.install(&printer_set_header_lines);
    hook::set_mode_timer_seconds.install(&set_mode_timer_seconds);
    hook::set_wait_timer_seconds.install(&set_wait_timer_seconds);
    hook::start_keepalive_timer.install(&start_keepalive_timer);
    hook::restart_inactivity_timer.install(&restart_inactivity_timer);
    hook::switch_to_session_pid.install(&switch_to_session_pid);
    hook::switch_to_next_session.install(&switch_to_next_session);
    hook::switch_to_previous_session.install(&switch_to_previous_session);
    hook::prt_load_file.install(&prt_load_file);
    // The printer model's control strings of its escape file.
    hook::load_printer_escape_file.install(&load_printer_escape_file);
    hook::get_printer_escape.install(&get_printer_escape);
    hook::get_printer_font_escape.install(&get_printer_font_escape);
    hook::get_cpi_escape.install(&get_cpi_escape);
    hook::get_lpi_escape.install(&get_lpi_escape);
    hook::map_printer_cpi.install(&map_printer_cpi);
    hook::prt_free_strings.install(&prt_free_strings);
    // The lambda fixes the table: a lookup through this slot searches PrinterTypeTable, whatever
    // the caller has in mind. The result is the index that printer_type_index returns, so a change
    // in the order of that table changes the numbers callers see.
    hook::printer_lookup_keyword.install(
        [](const char* text) { return printer_type_index(text, PrinterTypeTable); });
    hook::printer_model_escape_name.install(&printer_model_escape_name);
    hook::printer_model_entry.install(&paper_host_code);
    hook::print_screen.install(&print_screen);
    hook::printer_get_font_table.install(&printer_get_font_table);

    // ---- Mouse selection, copy and paste, hotspots.
    hook::sel_remove.install(&sel_remove);
    hook::sel_end_drag.install(&sel_end_drag);
    hook::sel_autoscroll_tick.install(&sel_autoscroll_tick);
    // This slot and sel_remove above share one function, so clearing and removing the selection
    // are the same action. A change to sel_remove reaches the callers of both slots.
    hook::sel_clear.install(&sel_remove);
    hook::sel_select_all.install(&sel_select_all);
    hook::clear_screen.install(&clear_screen);
    hook::sel_copy_to_clipboard.install(&sel_copy_to_clipboard);
    hook::sel_copy_and_clear.install(&sel_copy_and_clear);
    hook::paste_text.install(&paste_text);
    hook::sel_get_text.install(&sel_get_text);
    hook::sel_get_start_row.install(&sel_get_start_row);
    hook::hotspot_get_highlight_attr.install(&hotspot_get_highlight_attr);
    // The slot has no place for the first parameter of list_find_element, so null goes in its
    // stead. The findings come back through the four pointers and the status through the return
    // value. Callers should look at the status before they use what the pointers were set to.
    hook::TclFindElement.install([](const char* list, const char** element, const char** next,
                                    int* size, int* braced) {
        return list_find_element(nullptr, list, element, next, size, braced);
    });
    hook::hp_mouse_cursor_request.install(&hp_mouse_cursor_request);
    hook::hp_mouse_leave_push.install(&hp_mouse_leave_push);
    hook::hp_field_edge_mark.install(&hp_field_edge_mark);
    // The regular-expression engine behind the script interpreter's pattern cache.
    // The script runner.
    hook::script_run_command.install([](const char* text, void* callback, void* user_data) {
        // The callback crosses the slot as a bare void pointer, so the library that declares the
        // hook need not know ScriptResultCallback. The cast back cannot be checked by the
        // compiler: the caller must have started from a callback of exactly this type, or the call
        // through it is undefined. The user data is handed on untouched.
        return script_run_command(text, reinterpret_cast<ScriptResultCallback>(callback),
                                  user_data);
    });
    hook::script_run_file.install(
        [](const char* text, int mode, void* callback, void* user_data) {
            // The same rule holds for the callback as in script_run_command. The mode is passed
            // straight through, and only the text's meaning differs: here it names a file.
            return script_run_file(text, mode, reinterpret_cast<ScriptResultCallback>(callback),
                                   user_data);
        });
    hook::script_last_file_failure.install(&script_last_file_failure);
    // This one needs no lambda, unlike the two runners above, because it has no callback whose
    // type must be restored.
    hook::script_run_command_to_buffer.install(&script_run_command_to_buffer);
    hook::script_request_stop.install(&script_request_stop);
    install_recording_hooks();
    hook::script_delete_interp.install(&script_delete_interp);
    hook::script_eval_file.install([](ScriptInterp* interp, int argc, char** argv) {
        // The arguments are laid out as for a script command, with the command's own name at index
        // 0, so the file is argv[1]. With argc 2 the second entry is the file; with argc 1 there
        // is none, and null is passed instead of reading past the arguments. The whole list goes
        // along too, name and file included, so the script's own arguments begin at index 2.
        return script_eval_file(interp, argc > 1 ? argv[1] : nullptr, argc, argv);
    });
    hook::run_system_command.install(&run_system_command);
    // The pattern engine has its own installer, defined below, so these three slots can also be
    // filled without the rest of the program's wiring.
    install_regexp_hooks();
}

// Wires the three steps in the life of a pattern: compile, run, free. The compiled form passes
// through the slots as a void pointer, so the code that caches patterns needs no knowledge of
// CompiledRegexp. A pointer from the compile slot belongs to its caller, who hands it back through
// the free slot once and does not run it afterwards. The error pointer must be valid in both slots
// that have one, because it is written without a test.
void install_regexp_hooks() {
    // The result type has to be spelled out. Left to itself the lambda would return
    // CompiledRegexp*, and a function with that result does not convert to one that returns void*,
    // so it would not fit the slot.
    hook::regexp_engine_compile.install([](const char* pattern, const char** error) -> void* {
        // A null result is the sign of failure, and only then is the engine's last error read. On
        // success the caller's error is set to null, so a message left from an earlier pattern
        // cannot be taken for this one's.
        CompiledRegexp* compiled = regexp_engine_compile(pattern);
        *error = compiled ? nullptr : regexp_last_error();
        // The pointer turns into void* without a cast here; the exec and free slots turn it back.
        // Null is returned as well, and the caller has to test for it before running the pattern.
        return compiled;
    });
    hook::regexp_engine_exec.install([](void* compiled, const char* text, const char** error) {
        // Unlike compiling, a run reads the last error whatever the outcome, so the old one has to
        // go first. Without this line, a pattern that failed to compile earlier would make the
        // next good run look like a failure.
        regexp_clear_error();
        // The slot has one text, which is passed for both text arguments. If a caller moves its
        // pointer 5 characters on, the engine gets the moved pointer twice and is told nothing of
        // the 5 characters before it. The void pointer must be one that the compile slot returned,
        // since the cast checks nothing.
        int found = regexp_engine_exec(static_cast<CompiledRegexp*>(compiled), text, text);
        *error = regexp_last_error();
        // The match result and the error travel separately. A run without a match and a run that
        // failed are told apart by the error pointer, so a caller should look at it before it
        // trusts the number.
        return found;
    });
    // The cast gives the engine its own type back, which it needs to release the memory properly.
    // Only pointers from the compile slot belong here, and cached copies of the pointer must be
    // dropped at the same time.
    hook::regexp_engine_free.install(
        [](void* compiled) { regexp_engine_free(static_cast<CompiledRegexp*>(compiled)); });
}
