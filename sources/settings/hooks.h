// Hooks: the calls that one core module makes into a module that is not linked in yet, or that
// tests want to watch. A hook is a named function slot. An empty slot does nothing and answers
// the neutral value of its result type (0, false, null); every call is counted in its slot so
// tests can see by name which hooks ran. Modules install their real functions in
// install_core_hooks().
//
// Declare a hook here, in namespace hook, and define it in hooks.cpp:
//     extern Hook<void(int)> set_screen_cols;          // hooks.h
//     Hook<void(int)> set_screen_cols{"set_screen_cols"}; // hooks.cpp
// and call it as hook::set_screen_cols(80).
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

class HookBase;

namespace hook_detail {
void register_slot(HookBase* slot);
}  // namespace hook_detail

class HookBase {
public:
    explicit HookBase(const char* name) : name_(name) { hook_detail::register_slot(this); }
    HookBase(const HookBase&) = delete;
    HookBase& operator=(const HookBase&) = delete;
    const char* name() const { return name_; }
    // Drops a test's override and goes back to the installed function (or none).
    virtual void clear_override() = 0;
    // Calls since the last reset_calls(). Hooks run on the host-data road for every byte, so
    // counting is one increment of the slot's own counter; names are compared only when a
    // test asks.
    uint64_t calls() const { return calls_; }
    void reset_calls() { calls_ = 0; }

protected:
    ~HookBase() = default;
    const char* name_;
    mutable uint64_t calls_ = 0;
};

template <typename Sig>
class Hook;

template <typename R, typename... A>
class Hook<R(A...)> final : public HookBase {
public:
    using Fn = R (*)(A...);
    explicit Hook(const char* name) : HookBase(name) {}

    // The real function of the module that implements this call.
    void install(Fn fn) {
        installed_ = fn;
        choose();
    }
    // A test's replacement, dropped again by the test fixture.
    void override_with(Fn fn) {
        override_ = fn;
        choose();
    }
    void clear_override() override {
        override_ = nullptr;
        choose();
    }
    bool is_set() const { return current_ != nullptr; }

    R operator()(A... args) const {
        ++calls_;
        if (current_)
            return current_(std::forward<A>(args)...);
        if constexpr (!std::is_void_v<R>)
            return R{};
    }

private:
    // The function a call runs is chosen when the slot changes, not on every call.
    void choose() { current_ = override_ ? override_ : installed_; }
    Fn installed_ = nullptr;
    Fn override_ = nullptr;
    Fn current_ = nullptr;
};

// How often the named hook has been called since the last hooks_reset_log().
int hook_call_count(const char* name);
void hooks_reset_log();
// Clears every test override and the call log.
void hooks_reset();
// Installs the real functions of every linked module; safe to call more than once.
void install_core_hooks();

struct AuxDevice;
struct SeqCodeEntry;
struct ConnectionParams;
struct SerialPort;
struct FontTable;
struct Session;
struct SocketTable;
struct UserFont;

namespace hook {
// Declarations of the hook slots are added here as modules need them.

// Character sets
extern Hook<bool(int)> is_vt2xx_class;
// Message boxes and the windowing side's services for the core
extern Hook<void(char*, int)> build_product_title;
extern Hook<bool()> get_quenmar_mode;
extern Hook<Session*()> get_current_session;
extern Hook<void(Session*)> session_disconnect;
extern Hook<bool(Session*)> is_session_connected;
extern Hook<void(Session*)> refresh_session_status;
extern Hook<void()> sys_request_quit;
extern Hook<void()> record_session_close;
extern Hook<int(int)> get_term_mode;
extern Hook<void(int)> reset_term_mode;
extern Hook<void(int, int)> set_term_mode_value;
extern Hook<void()> ibm_end_of_record;

// ---- Terminal modes and settings store: what they call in modules not built yet.
// Command line
extern Hook<int()> get_oem_code;
// Screen geometry and cursor
extern Hook<int()> get_screen_cols;
extern Hook<void(int)> set_screen_cols;
extern Hook<int()> get_screen_rows;
extern Hook<void(int)> set_screen_rows;
extern Hook<int()> get_buffer_lines;
extern Hook<int()> get_view_rows;
extern Hook<void(int)> set_view_rows;
extern Hook<void(int)> set_view_top;
extern Hook<void(int)> set_view_left;
extern Hook<int()> get_cursor_row;
extern Hook<int()> get_cursor_col;
extern Hook<void(int, int)> move_cursor;
extern Hook<void(int)> move_cursor_row;
extern Hook<void(int)> move_cursor_col;
extern Hook<int()> get_scroll_top;
extern Hook<void(int)> set_scroll_bottom;
extern Hook<void()> reset_scroll_region;
extern Hook<int()> get_left_margin;
extern Hook<int()> get_right_margin;
extern Hook<void(int, int)> set_margins;
extern Hook<void()> reset_side_margins;
extern Hook<int()> get_active_page;
extern Hook<int()> get_display_page;
extern Hook<void(int)> set_display_page;
extern Hook<void(int)> go_to_page;
extern Hook<void()> save_cursor;
extern Hook<void()> reset_screen_geometry;
extern Hook<void()> apply_column_count;
extern Hook<void()> begin_screen_update;
extern Hook<void()> end_screen_update;
extern Hook<void(int)> redraw_cursor_for_mode;
// Screen planes, rendition and repaint
extern Hook<void()> erase_buffer;
extern Hook<void(int, int, int, int)> erase_rect;
extern Hook<void(int)> scroll_region_up_plain;
extern Hook<int()> get_cur_attr;
extern Hook<void(int)> cur_attr;
extern Hook<void()> clear_cur_attr;
extern Hook<void()> reset_cur_colors;
extern Hook<int(int)> exchange_batch_flag;
extern Hook<void()> repaint_screen;
extern Hook<void()> refresh_screen;
extern Hook<void()> refresh_window;
extern Hook<bool()> is_screen_frozen;
// History
extern Hook<void(int, int)> scroll_into_history;
extern Hook<void(int)> history_set_capacity;
extern Hook<void()> history_rewind;
// Character sets and code tables
extern Hook<void()> setup_code_tables;
extern Hook<void()> select_nrc_tables;
extern Hook<void()> charset_reset_default;
extern Hook<bool(int)> set_upss_code;
extern Hook<int(int)> upss_group;
extern Hook<int()> charset_get_upss;
extern Hook<int()> charset_get_national_set;
extern Hook<void(int)> charset_set_national_set;
// Emulation class and parser
extern Hook<void()> switch_emulation_class;
extern Hook<bool(int)> is_ibm_class;
extern Hook<bool(int)> is_wyse_family_class;
extern Hook<void()> escape_reset;
extern Hook<void()> clear_parameters;
extern Hook<void()> clear_sequence_flags;
extern Hook<void()> forget_selected_area;
// Emulation services
extern Hook<void(int)> hp_mode_key_changed;
extern Hook<void()> hp_reset;
extern Hook<bool()> hp_softkey_menu_locked;
extern Hook<void()> tandem_show_status;
extern Hook<void()> tandem_enter_block;
extern Hook<void()> tandem_enter_conversational;
extern Hook<void(bool)> open_or_close_print_job;
extern Hook<void()> line_edit_clear;
extern Hook<void(int)> line_edit_set_limit;
extern Hook<void()> line_edit_clear_echo_flag;
extern Hook<void()> line_edit_clear_pending;
extern Hook<void()> line_edit_set_pending;
// IBM emulation
extern Hook<void()> ibm_create_format_table;
extern Hook<void(int, int, int, int)> recode_hebrew_3270;
extern Hook<void()> ibm_apply_field_reverse;
extern Hook<void(int)> ibm_reset_terminal;
extern Hook<void()> ibm_rescan_and_repaint;
extern Hook<void()> ehllapi_note_oia_update;
extern Hook<void()> record_wait_system;
// Display bracket, status line and menus
extern Hook<void()> sys_display_start_put_text;
extern Hook<void()> sys_display_end_put_text;
extern Hook<void(int)> status_refresh_field;
extern Hook<void(int)> status_field_changed_by_host;
extern Hook<void()> status_refresh;
extern Hook<void(const char*)> status_set_message;
extern Hook<void()> status_start_clock;
extern Hook<int()> host_status_line_buffer_row;
extern Hook<void(int, bool)> sys_check_menu_item;
extern Hook<void(int, const char*)> sys_set_menu_item_text;
extern Hook<void(int, bool)> sys_set_toggle_checked;
extern Hook<void(int, const char*)> sys_set_toggle_text;
extern Hook<void()> update_view_menu_texts;
extern Hook<void()> updateDirectionIcon;
extern Hook<void()> sys_apply_ui_language;
extern Hook<void()> sys_beep;
extern Hook<int()> sys_get_session_index;
extern Hook<void(int)> kbd_lock_mode_hook;
extern Hook<void(int)> sys_term_mode_hook;
// Window layout, fonts and scroll bars
extern Hook<void(int, int)> sys_scroll_to;
extern Hook<void()> sys_update_vscroll_range;
extern Hook<void()> sys_init_vscroll;
extern Hook<void(int)> sys_set_vscroll_pos;
extern Hook<void(int)> sys_set_hscroll_pos;
extern Hook<void()> sys_set_repaint_all;
extern Hook<void(const UserFont*)> sys_set_font_spec;
extern Hook<void(UserFont*)> sys_get_font_spec_copy;
extern Hook<void()> sys_use_scaled_font;
extern Hook<void()> sys_use_fixed_font_size;
// HP display memory moves of the history bar while the memory is locked
extern Hook<void()> hp_roll_up;
extern Hook<void()> hp_roll_down;
extern Hook<void()> hp_next_page;
extern Hook<void()> hp_previous_page;
// Keyboard, selection and colours
extern Hook<void()> kbd_set_pc_function_keys_both;
extern Hook<void()> kbd_set_lk450_function_keys_both;
extern Hook<void()> kbd_reset_key_table;
extern Hook<void()> sel_end_drag;
extern Hook<void()> sel_remove;
extern Hook<void(int32_t*)> color_load_defaults;
extern Hook<void()> color_reset_defaults;
// Timers and printing
extern Hook<void()> restart_inactivity_timer;
extern Hook<void(int)> set_mode_timer_seconds;
extern Hook<int(const char*)> printer_lookup_keyword;
extern Hook<const char*(int)> printer_model_escape_name;
extern Hook<void(const char*)> load_printer_escape_file;
// Session, session table and auxiliary devices
extern Hook<int(Session*)> session_get_slot_index;
extern Hook<void(Session*)> session_destroy;
extern Hook<void(int, const char*)> shm_set_slot_name;
extern Hook<void(int, int)> shm_set_slot_status;
extern Hook<void(int)> shm_clear_slot;
extern Hook<void(Session*)> update_session_title;
extern Hook<AuxDevice*()> get_aux_device1;
extern Hook<bool(AuxDevice*)> aux_enable_read;
extern Hook<void(AuxDevice*)> aux_disable_read;
extern Hook<bool(AuxDevice*)> aux_is_connected;

// Message dispatcher: the operations that requests carry out in modules not built yet
extern Hook<int(const char*, int)> load_setup_file;
extern Hook<void(char*, int)> pc_bytes_to_ebcdic;
extern Hook<void(const char*, int)> emulate_host_data;
extern Hook<int()> get_write_row;
extern Hook<int()> get_write_col;
extern Hook<void(int, int)> set_write_position;
extern Hook<void(int, int, int)> color_set_slot_request;
extern Hook<int(const void*, const char*, const char*, char*, int)> askInputLine;
extern Hook<void(int)> sys_set_session_started;
extern Hook<void(int)> sys_set_session_active;
extern Hook<int()> sys_get_session_active;
extern Hook<void()> overstrike_end;
extern Hook<void()> tandem_return_to_conversational;
extern Hook<void()> reverse_screen_direction;
extern Hook<void(int, int, int, int, char*)> get_rect_text;
extern Hook<void(int, int, int, int, char*)> get_stream_text;
extern Hook<void(int, int, int, char*)> read_field_text;
extern Hook<int(int, int, int, int)> text_buffer_size;
extern Hook<int(int, int, int, int)> rect_text_length;
extern Hook<int(int*, int*, int, int)> locate_field_text;
extern Hook<void(int, int, const char*, const char*)> func_button_set;
extern Hook<void(int)> func_set_rows;
extern Hook<void()> func_bar_redraw;
extern Hook<void()> updateForEmulation;
extern Hook<void()> tapdeck_update_begin;
extern Hook<void()> tapdeck_update_end;
extern Hook<void(int, int, const char*, const char*)> tapdeck_cell_set;
extern Hook<void(int)> tapdeck_set_rows;
extern Hook<void(int)> tapdeck_set_cols;
extern Hook<void(int, int)> tapdeck_set_size;
extern Hook<void(int, int)> tapdeck_set_pos;
extern Hook<int(const char*, int, void*, void*)> script_run_file;
extern Hook<int(const char*, void*, void*)> script_run_command;
extern Hook<int(int, const char*, int, int, int)> sys_wait_for_string;
extern Hook<int(int)> sys_wait_host_ready;
extern Hook<int(int)> sys_wait_keyboard_unlock;
extern Hook<int()> sys_wait_mode_clear;
extern Hook<void(int)> run_local_function;
extern Hook<void(const char*, int)> send_text_as_keys;
extern Hook<int(Session*, char*, int, int*, int*)> session_read;
extern Hook<int(int, const char*, int)> start_file_transfer;
extern Hook<void(const char*, int)> ascii_send_file;
extern Hook<void(const char*, int, int, int)> ascii_receive_file;
extern Hook<void()> stop_ascii_receive;
extern Hook<void(int, int, const char*, int)> ibm_type_string;
extern Hook<void(char*, int)> sys_translate_to_host;
extern Hook<void(char*, int)> sys_translate_from_host;
extern Hook<void()> clear_screen;
extern Hook<int()> signal_all_sessions;
extern Hook<void(const void*)> sys_close_main_window;
extern Hook<void(int)> removeMenuItem;
extern Hook<void(Session*, int)> session_set_rts;
extern Hook<void(Session*, int)> session_set_dtr;
extern Hook<void(Session*)> session_send_break;
extern Hook<void(Session*)> session_send_abort_output;
extern Hook<int(const char*)> printer_print_file;
extern Hook<void()> print_screen_or_selection;
extern Hook<void(int)> sys_set_print_to_printer;
extern Hook<int()> sys_get_print_to_printer;
extern Hook<void()> toggle_auto_print;
extern Hook<void(const char*)> ibm_add_transparent_header;
extern Hook<void(const char*)> ibm_add_transparent_trailer;
extern Hook<void(int, int, const char*)> ibm_add_transparent_header_at;
extern Hook<void(const char*)> ibm_set_sysreq_text;
extern Hook<int(const char*, int)> prt_load_file;
extern Hook<void(int)> printer_set_left_margin;
extern Hook<void(void*)> getAdvPrinterSettings;
extern Hook<int(const void*, int)> main_window_command;
extern Hook<void(int)> sys_set_menu_bar_mode;
extern Hook<void(char*)> sys_get_answerback;
extern Hook<void(const char*, int)> clipboard_put_text;
extern Hook<char*(int)> clipboard_get_text;
extern Hook<void(const char*, int)> paste_text;
extern Hook<void(const char*)> sys_open_keyboard_file;
extern Hook<void(const char*)> sys_open_tapdeck_file;
extern Hook<void(int)> kbd_reset_key;
extern Hook<void(int, int)> kbd_set_key_code;
extern Hook<void(int, const char*)> kbd_set_key_script_file;
extern Hook<void(int, const char*)> kbd_set_key_script_command;
extern Hook<void(int, bool)> kbd_set_key_action_flag;
extern Hook<void(bool)> kbd_set_use_alt_key_up;
extern Hook<void(bool)> sys_set_mouse_control;
extern Hook<void(int)> sys_set_ehllapi_attached;
extern Hook<void(bool)> wyse_set_line_refresh_key;
extern Hook<void(int)> set_wait_timer_seconds;
extern Hook<void(bool)> start_keepalive_timer;
extern Hook<void(bool)> set_mouse_button_state;
extern Hook<int(void*)> sys_run_dialog_request;
extern Hook<void(const void*, intptr_t, intptr_t)> sys_on_session_closed;
extern Hook<void(const void*, intptr_t, intptr_t)> sys_on_socket_event;
extern Hook<void()> updateConnectAction;
extern Hook<void()> update_connect_menu;
// Connection parameters: the session's record and its device-name negotiation
extern Hook<ConnectionParams*(Session*)> session_connection_params;
extern Hook<void(Session*)> session_reset_device_negotiation;

// ---- Screen model (geometry, planes, rendition, emulator life): calls into later parts.
// Host-data front end and parser
extern Hook<void()> clear_pending_wrap;
extern Hook<void()> reset_vt_parser_state;
// History
extern Hook<int()> lines_back;
extern Hook<void()> history_mark_position;
extern Hook<void()> history_next_line;
extern Hook<void(int32_t*, uint8_t*, int)> history_load_line;
extern Hook<void()> history_reset;
// Repaint, cursor drawing and scroll bars
extern Hook<void(int, int, int, int, bool)> repaint_cells;
extern Hook<void(int, int, int, int)> repaint_range;
extern Hook<void(int, int)> keep_column_in_view;
extern Hook<void()> clear_screen_reset_geometry;
extern Hook<void(int)> set_status_line_type;
extern Hook<void(int, int)> sys_on_vscroll;
extern Hook<void(int, int)> sys_on_hscroll;
extern Hook<void(int, int, int, int)> sys_update_cursor_rect;
// Draws a line on the window's painter in the foreground colour of a colour slot.
extern Hook<void(int, int, int, int, int)> sys_draw_line;
extern Hook<void()> sys_update_view_menu;
extern Hook<void()> status_clear_changed_marks;
// Colour table
extern Hook<int()> color_normal_attr_byte;
extern Hook<bool()> color_screen_uses_palette;
// Class resets of the emulations
extern Hook<void()> vt_reset;
extern Hook<void()> dg_reset;
extern Hook<void()> sco_ansi_reset;
extern Hook<void()> at386_reset;
extern Hook<void()> wyse_reset;
extern Hook<void()> ibm_reset;
extern Hook<void()> siemens_reset;
extern Hook<void()> tandem_reset;
extern Hook<void()> ibm3151_reset;
extern Hook<void()> hp_leave_block_mode;
// Keyboard and function buttons
extern Hook<void()> kbd_load_default_layout_wrap;
extern Hook<void()> kbd_reset_udk;
extern Hook<void()> func_clear_all;
extern Hook<void(int, int)> func_load_for_emulation;
// Main window and session
extern Hook<void()> refreshMenus;
extern Hook<void()> serial_line_after_connect;
extern Hook<int(int)> get_session_param;
extern Hook<void(int, int)> set_session_param;
extern Hook<int()> version_code_zero;
// ---- Receive and send roads: calls into the window, the emulations, IBM, transfers, printing.
// Window side
extern Hook<void(const char*, int)> sys_host_data_hook;
extern Hook<void(int)> local_function;
extern Hook<void(int, int)> kbd_dispatch_key;
extern Hook<void()> status_disable_host_fields;
extern Hook<void()> status_enable_host_fields;
extern Hook<void(bool)> status_set_receiving;
// Parsers of the character-cell emulations and their state
extern Hook<void(int)> ansi_host_char;
extern Hook<int(const uint8_t*, int)> ansi_take_sequence_run;
extern Hook<void(int, int)> dg_host_char;
extern Hook<void(int, int)> wyse_host_char;
extern Hook<void(int)> tandem_host_char;
extern Hook<void(int)> hp_host_char;
extern Hook<void(int, int)> ibm3151_host_char;
extern Hook<void(int)> handle_control_char;
extern Hook<void(const char*, int)> csi_execute_text;
extern Hook<bool()> in_escape_or_program;
extern Hook<void()> clear_escape_pending;
extern Hook<int()> dg_pending_lead;
extern Hook<int()> wyse_pending_lead;
extern Hook<int()> ibm3151_pending_lead;
extern Hook<int()> seq_string_kind;
extern Hook<void()> tandem_track_last_line;
extern Hook<void()> tandem_host_eot_enq;
extern Hook<void()> tandem_new_line;
extern Hook<void()> hp_dc1_trigger;
extern Hook<void()> hp_line_feed;
extern Hook<bool()> hp_reverse_entry;
extern Hook<void(int*, int*)> hp_next_unprotected_field;
extern Hook<void()> wyse_spread_protect_attributes;
extern Hook<void()> wyse_skip_protected;
// IBM emulation and IND$FILE
extern Hook<int(const uint8_t*, int, bool)> ibm_data_stream_notify;
extern Hook<void(const uint8_t*, int)> ibm_data_stream_input;
extern Hook<void(bool)> ibm_set_host_data_in_progress;
extern Hook<void()> ibm_replay_typeahead;
extern Hook<void(int)> ibm_set_held_byte;
extern Hook<bool()> ibm_is_alternate_size;
extern Hook<void()> ibm_erase_to_default_size;
extern Hook<void()> ibm_erase_to_alternate_size;
extern Hook<void(int, int)> ibm_erase_to_size;
extern Hook<void()> ibm_printer_flush;
extern Hook<void(int*, int*)> ibm_get_print_position;
extern Hook<void(int, int)> ibm_set_print_position;
extern Hook<int(int*, int*, int*)> ibm_next_position;
extern Hook<bool()> ibm_is_unformatted;
extern Hook<void(int*, int*, int, bool)> ibm_nth_field_position;
extern Hook<int(int, int)> ibm_field_data_length;
extern Hook<bool()> indfile_receiving;
extern Hook<int(const uint8_t*, int)> indfile_receive_data;
// File transfers, printing, scripts, trace and the auxiliary device
extern Hook<bool()> kermit_active;
extern Hook<int(const uint8_t*, int)> kermit_receive_data;
extern Hook<bool()> ascii_recv_text_active;
extern Hook<int(const uint8_t*, int)> ascii_recv_data;
extern Hook<void(const uint8_t*, int)> ascii_recv_binary;
extern Hook<void()> ascii_send_pump;
extern Hook<int(int, int)> collect_escape;
extern Hook<int(const uint8_t*, uint8_t*, int)> convert_input_bytes;
extern Hook<void()> printer_clear_escape_state;
extern Hook<void()> record_host_block;
extern Hook<void(const char*, int)> record_send_text;
extern Hook<void(const char*)> trace_write;
extern Hook<int(AuxDevice*, uint8_t*, int)> aux_read;
// ---- Screen operations, control characters, history and repaint: calls into later parts.
// Repaint and display geometry
extern Hook<void(int, int, int, int, int, int, bool)> scroll_display_rect;
extern Hook<void()> layout_screen;
// Emulation services that writing cells calls
extern Hook<int(int)> hp_field_left_edge;
extern Hook<bool()> tandem_field_flag;
extern Hook<bool(int)> tandem_is_field_start;
extern Hook<void(int, int)> tandem_field_bounds;
extern Hook<int()> wyse_current_attribute;
extern Hook<int(int, int32_t*, int*)> ibm_transparent_print_char;
extern Hook<void(int)> ibm_advance_print_column;
extern Hook<void(const uint8_t*, int)> printer_write_bytes;
extern Hook<void(const int32_t*, int)> printer_print_line;
// ---- Session, connection core, idle receive and wait loops: calls into parts not built yet.
// Telnet protocol (send and receive have pass-through stand-ins installed)
extern Hook<int(Session*, SocketTable*, const uint8_t*, int, int)> telnet_send;
extern Hook<int(Session*, SocketTable*, uint8_t*, int)> telnet_receive;
extern Hook<int(Session*, SocketTable*)> telnet_send_break;
extern Hook<int(Session*, SocketTable*)> telnet_send_interrupt;
extern Hook<int(Session*, SocketTable*)> telnet_send_abort_output;
extern Hook<int(Session*, SocketTable*)> telnet_send_nop;
extern Hook<void(Session*, SocketTable*)> telnet_send_naws;
extern Hook<void(Session*, SocketTable*)> telnet_begin_binary;
extern Hook<void(Session*, SocketTable*)> telnet_end_binary;
extern Hook<const char*(Session*, const char*)> terminal_type_name;
// TLS layer
extern Hook<int()> ssl_call_init;
extern Hook<void()> ssl_call_cleanup;
extern Hook<void(void*)> ssl_call_free;
// Serial port driver
extern Hook<SerialPort*()> serial_alloc;
extern Hook<void(Session*, SerialPort*)> serial_free;
extern Hook<int(Session*, SerialPort*, int)> serial_open;
extern Hook<int(Session*, SerialPort*)> serial_close;
extern Hook<int(Session*, SerialPort*, uint8_t*, int)> serial_read;
extern Hook<int(Session*, SerialPort*, const uint8_t*, int)> serial_write;
extern Hook<int(Session*, SerialPort*)> serial_send_break;
extern Hook<int(Session*, SerialPort*, int)> serial_set_rts;
extern Hook<int(Session*, SerialPort*, int)> serial_set_dtr;
extern Hook<int(Session*, SerialPort*)> serial_reconfigure;
extern Hook<int(SerialPort*)> serial_enumerate_ports;
extern Hook<int(SerialPort*, char*)> serial_next_port;
// NS/VT
extern Hook<int(Session*, SocketTable*, const void*, int)> nsvt_connect;
extern Hook<void(Session*, SocketTable*)> nsvt_disconnect;
extern Hook<int(Session*, SocketTable*, uint8_t*, int, int*)> nsvt_read;
extern Hook<int(Session*, SocketTable*, const uint8_t*, int)> nsvt_session_write;
extern Hook<int(Session*, SocketTable*)> nsvt_send_break;
extern Hook<int(Session*, SocketTable*, int)> nsvt_send_control;
// Trace, capture and the status line (mask, on)
extern Hook<void(const uint8_t*, int, int)> capture_data;
extern Hook<void(const uint8_t*, int, int)> tcpip_log_data;
extern Hook<void(int, int)> status_set_flag_bit;
extern Hook<void()> status_update_clock;
// Scripts, emulations, printing and transfers
extern Hook<int(const char*, char*, int)> script_run_command_to_buffer;
extern Hook<void()> script_clear_context;
extern Hook<void()> hp_show_softkeys;
extern Hook<void()> ascii_send_stop;
extern Hook<void()> printer_close_job;
extern Hook<void()> indfile_check_timeout;
extern Hook<bool()> sel_autoscroll_tick;
extern Hook<int(const char*)> save_setup_file;
// Main window and window services
extern Hook<void(int)> after_connect;
extern Hook<void()> slotCommunicationConnect;
extern Hook<int()> confirm_exit;
extern Hook<bool()> sys_get_quit_requested;
extern Hook<void(int)> sys_set_exit_code;
extern Hook<void()> sys_close_connection_window;
extern Hook<void()> sys_reset_screen_for_connect;
// Host-data front end and parser state that the controls reach
extern Hook<bool()> overstrike_backspace;
extern Hook<void()> select_escape_kind;
extern Hook<void(int)> seq_select_kind;
extern Hook<void()> set_escape_pending;
extern Hook<void()> seq_clear_cursor_address;
// Window, colours and neighbours that repainting and refreshing call
extern Hook<int()> sys_get_cell_width_hint;
extern Hook<int()> sys_get_user_font_mode;
extern Hook<bool()> display_is_printing;
extern Hook<void()> sys_redraw_window;
extern Hook<void()> sys_force_recompute_layout;
extern Hook<void()> sys_layout_scroll_bars;
extern Hook<void()> sys_update_hscroll;
extern Hook<void()> sys_update_vscroll;
extern Hook<void(int, int, int, int)> draw_printer_session_panel;
extern Hook<int(int)> color_slot_bg_rgb_default;
extern Hook<void(Session*)> session_send_window_size;
extern Hook<void()> tandem_spread_field_attributes;
// ---- Screen output (display bracket, colours, cell rendering, glyphs): calls into later parts.
// Window layout and fonts (the cell-width hint and the user-font mode are declared above)
extern Hook<FontTable*()> sys_get_display_font;
extern Hook<FontTable*()> printer_get_font_table;
// IBM and HP emulation
extern Hook<int(int, int)> ibm_offset_in_field;
extern Hook<int(int, int, int)> ibm_foreground_color;
extern Hook<int(int, int, int)> ibm_background_color;
extern Hook<int(int, int)> ibm_5250_attribute_byte;
extern Hook<bool()> ibm_show_mouse_regions;
extern Hook<int(int, int, int)> hp_cell_decoration;
// Hotspots and auxiliary devices
extern Hook<bool()> hotspot_get_highlight_attr;
extern Hook<void()> delete_aux_device1;
extern Hook<void()> delete_aux_device2;
// ---- Setup files, command line, shared session table and small engine services: calls into
// parts not built yet.
// Session facade and auxiliary devices
extern Hook<Session*(const void*, int, const char*, int)> session_create;
extern Hook<const char*(Session*)> session_get_current_host;
extern Hook<const char*(Session*)> session_get_device_name;
extern Hook<AuxDevice*()> get_aux_device2;
extern Hook<bool(AuxDevice*)> aux_has_session;
extern Hook<Session*()> get_aux1_session;
extern Hook<Session*()> get_aux2_session;
// Main window: placement, window services, menus and fonts
extern Hook<void(int*, int*, int*, int*, int*)> sys_get_window_geometry;
// Places the main window: (window, x, y, width, height, maximized).
extern Hook<void(const void*, int, int, int, int, int)> window_set_geometry;
extern Hook<void()> window_maximize;
extern Hook<void(int)> window_show_full_screen;
extern Hook<void(int*, int*)> sys_get_desktop_available_size;
extern Hook<void(int, int)> sys_set_window_position;
extern Hook<void(int, int)> sys_set_window_size;
extern Hook<void(int)> sys_set_window_maximized;
extern Hook<void(int)> sys_set_session_index;
extern Hook<void()> sys_hide_mouse_pointer;
extern Hook<void(int, bool)> sys_enable_menu_item;
extern Hook<void()> setQuenmarMenus;
extern Hook<void()> resetToolbarFlags;
extern Hook<void(int)> setSoftkeyScale;
extern Hook<void(const char*, int)> setMenuFont;
extern Hook<void(const char*, int)> setAppFont;
extern Hook<void()> update_edit_menu_checks;
// Function buttons, Tapdeck and HP soft keys
extern Hook<void()> showTapdeck;
extern Hook<void()> hideTapdeck;
extern Hook<void()> func_load_defaults;
extern Hook<void()> func_load_global_file;
extern Hook<void()> func_global_file_off;
extern Hook<void()> func_save_for_setup;
extern Hook<bool(const char*, const char*, int)> func_save_beside_setup;
extern Hook<void()> hp_save_softkeys;
// Keyboard
extern Hook<bool(const char*, const char*)> kbd_save_keyboard_file_in;
extern Hook<void()> kbd_run_keyboard_file;
extern Hook<void(const char*)> kbd_set_scan_code_file;
// Start-up settings of other parts
extern Hook<void(const char*)> set_startup_argument;
extern Hook<void(int)> set_history_option;
extern Hook<void()> wyse_set_aux_recv_end_print;
extern Hook<void(const char*)> set_system_telnet_program;
extern Hook<void(int)> set_system_telnet_port;
extern Hook<int(const char*)> record_toggle;
extern Hook<int(const char*, int)> run_pc_command;
// File transfers and the IBM printer
extern Hook<int(int, const char*, int)> sys_start_file_transfer;
extern Hook<void()> sys_poll_host;
extern Hook<bool()> ibm_printer_is_active;
extern Hook<int()> ibm_printer_bytes_received;
extern Hook<void()> ibm_printer_reset_bytes_received;
// ---- Keyboard: key processing and the key handlers call into later parts.
// The shared session table
extern Hook<int(int)> shm_get_slot_pid;
extern Hook<void(int)> switch_to_session_pid;
// Session, capture and scripts
extern Hook<int(Session*, int)> session_auto_reconnect;
extern Hook<bool()> is_capture_keys_on;
extern Hook<void(int, int)> capture_key;
extern Hook<void(const char*)> capture_key_data;
extern Hook<void()> noop_key_hook;
extern Hook<void(int)> record_key;
extern Hook<void()> sys_beep_unless_silent;
// Key handlers of the other emulation classes
extern Hook<int(int, int, int)> wyse_key_code_lookup;
extern Hook<void()> wyse_show_label_line;
extern Hook<void(int, int)> ansi_key;
extern Hook<void(int, int)> dg_key;
extern Hook<void(int, int)> wyse_key;
extern Hook<void(int, int, int)> ibm_key;
extern Hook<void(int, int)> tandem_key;
extern Hook<void(int, int)> hp_key;
extern Hook<void(int, int)> ibm3151_key;
// User-defined keys, programmable strings and ASCII send
extern Hook<int(int, char*)> kbd_udk_get;
extern Hook<const char*(int)> kbd_get_answerback_string;
// ---- ANSI emulations: calls into later parts (keyboard, scripts, printing, locator, IBM 3151,
// Wyse 370, connection layer, status line).
extern Hook<void(int, const char*)> kbd_set_answerback_string;
extern Hook<const char*()> get_child_marker_text;
extern Hook<void(const char*, int)> kbd_macro_store_from_host;
extern Hook<void(const char*, int)> kbd_udk_define;
extern Hook<void()> kbd_udk_dispatch;
extern Hook<void()> kbd_macro_begin_define;
extern Hook<void()> kbd_macro_invoke;
extern Hook<void()> kbd_set_lock_key_style;
extern Hook<bool()> kbd_udk_is_active;
// Free bytes of the macro store; -1 while there is no store.
extern Hook<int()> kbd_macro_free_space;
extern Hook<void(const char*)> host_string_run_script_command;
extern Hook<void(const char*)> host_string_run_script_file;
extern Hook<const SeqCodeEntry*()> ibm3151_esc_table;
extern Hook<void(int)> ibm3151_esc_action;
extern Hook<void(int, const char*, int)> ibm3151_store_key_string;
extern Hook<void()> csi_media_copy;
extern Hook<void()> csi_printer_controller;
extern Hook<void()> print_screen_text;
extern Hook<void()> print_cursor_line;
extern Hook<void()> aux_control_sequence_read;
extern Hook<void()> aux_control_sequence_write;
extern Hook<void()> csi_enable_locator;
extern Hook<void()> csi_locator_filter;
extern Hook<void()> csi_locator_events;
extern Hook<void()> csi_locator_param_store;
extern Hook<void()> csi_locator_flag_store;
extern Hook<void()> wyse370_control;
extern Hook<bool()> status_host_fields_enabled;
// ---- Telnet, TLS, NS/VT, trace and capture: calls into parts not built yet.
// The printer model table's text for a key (drawers, envelope hopper); null reads as "".
extern Hook<const char*(int)> printer_model_entry;
// The name of a terminal function in the host-key name table; null when it has none.
extern Hook<const char*(int)> host_key_name;
// ---- Local functions: calls into parts not built yet (sessions, selection, recording, the
// menu bar, the Data General, Tandem, HP and IBM emulations).
extern Hook<void()> switch_to_next_session;
extern Hook<void()> switch_to_previous_session;
extern Hook<void()> record_play;
extern Hook<void()> sel_select_all;
extern Hook<void()> sel_clear;
extern Hook<void(int)> sel_copy_to_clipboard;
extern Hook<void(int)> sel_copy_and_clear;
extern Hook<void()> dg_cycle_cursor_type;
extern Hook<void(bool)> dg_set_wrapped_keys;
extern Hook<bool()> dg_wrapped_keys;
extern Hook<void()> tandem_show_state;
extern Hook<void()> ibm_local_clear;
extern Hook<void()> ibm_local_clear_alternate;
extern Hook<void()> ibm_disable_alternate_size;
extern Hook<int(int)> ibm5250_attribute_byte;
extern Hook<void()> sys_toggle_menu_bar;
extern Hook<void(bool)> hp_set_push_mode;
extern Hook<void()> kbd_macro_reset;
// ---- Start-up, main window and shutdown: calls into parts not built yet.
// Scripts
extern Hook<void()> script_request_stop;
extern Hook<void()> script_delete_interp;
extern Hook<void()> record_connection_preamble;
extern Hook<void()> ehllapi_init_color_maps;
extern Hook<void(int)> ehllapi_note_close_request;
// Transfers and printing
extern Hook<void(const char*)> ascii_set_send_folder;
extern Hook<void()> ascii_recv_stop;
extern Hook<void()> clear_capture_on;
extern Hook<void()> printer_end_job;
extern Hook<void()> prt_clear_strings;
extern Hook<void()> prt_free_strings;
// IBM emulation and the serial line
extern Hook<int()> ibm_3270_response_time;
extern Hook<void(Session*, bool)> session_serial_flow_hook;
// Menus and tool bar
extern Hook<void(int)> sys_set_toolbar_mode;
extern Hook<void()> sys_update_font_menu;
extern Hook<void()> update_script_recording_menu;
extern Hook<void()> update_all_menu_states;
// ---- The terminal canvas and the idle tick: calls into parts not built yet.
// Mouse actions and the selection, at canvas pixels x, y
extern Hook<void(int, int)> mouse_left_press;
extern Hook<void(int, int)> mouse_right_press;
extern Hook<void(int, int)> mouse_left_release;
extern Hook<void(int, int)> mouse_right_release;
extern Hook<void(int, int)> mouse_left_double_click;
extern Hook<void(int, int)> mouse_right_double_click;
extern Hook<void(int, int)> sel_autoscroll_start;
extern Hook<bool(int, int)> ibm_is_detectable_field_at;
// EHLLAPI: runs the request in that block of the shared session table
extern Hook<void(int)> ehllapi_serve_request;
}  // namespace hook
