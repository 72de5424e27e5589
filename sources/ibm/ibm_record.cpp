#include "ibm/ibm_record.h"

#include <algorithm>
#include <string>

#include "engine/char_code.h"
#include "engine/code_pages.h"
#include "engine/engine_hooks.h"
#include "engine/rendition.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "engine/typing_order.h"
#include "ibm/ibm_5250.h"
#include "ibm/ibm_data_stream.h"
#include "ibm/ibm_fields.h"
#include "ibm/ibm_hooks.h"
#include "ibm/ibm_printer.h"
#include "ibm/ibm_screen.h"
#include "ibm/ibm_state.h"

namespace {

constexpr int type_string_max = 260;
constexpr int mode_typing_reversed_text = 80;

IbmState& st() { return ibm_state(); }

bool on(int mode) { return is_term_mode_on(mode); }

bool class_10() { return get_term_mode(TM_EMULATION_CLASS) == CLASS_IBM_3270; }

void reset_rendition() {
    clear_cur_attr();
    cur_color(0);
    clear_cur_ext_a();
    clear_cur_ext_b();
}

}  // namespace

void ibm_end_of_record() {
    IbmState& s = st();
    hook::ibm_record_worked();
    hook::ehllapi_note_ps_update();
    hook::ehllapi_note_oia_update();
    s.command = IBM_CMD_NONE;
    s.write_done = false;
    s.sf_mode = false;
    s.sf_pending = false;
    store_term_mode_flag(TM_IBM_RECORD_ASSEMBLING, s.reply_sent);
    s.reply_sent = false;
    ibm_printer_end_of_record(s.length);
    if (class_10() && on(IBM_MODE_NON_SNA_WAIT))
        reset_term_mode(TM_IBM_SYSTEM_WAIT);
    if (!class_10()) {
        ibm_5250_end_of_record();
        return;
    }
    store_term_mode_off(IBM_MODE_RECORD_ON_SCREEN);
    if (!on(TM_IBM_SESSION)) {
        hook::ibm_hot_spot_scan();
        return;
    }
    if (on(TM_IBM_PRINTER_SESSION)) {
        s.new_record = true;
        return;
    }
    ibm_scan_fields();
    int row;
    int col;
    if (ibm_pending_cursor(&row, &col) && !on(IBM_MODE_CHARACTER))
        move_cursor(std::clamp(row, 1, get_screen_rows()), std::clamp(col, 1, get_screen_cols()));
    ibm_clear_pending_cursor();
    if (s.sscp_lu)
        move_cursor(get_write_row(), get_write_col());
    else
        ibm_write_position_to_cursor();
    if (!ibm_is_unformatted())
        hook::ibm_hot_spot_scan();
    repaint_screen();
    s.new_record = true;
    store_term_mode_flag(TM_IBM_NUMERIC_FIELD, ibm_cursor_in_numeric_field());
    ibm_check_positioned_headers();
    hook::indfile_continue();
    reset_rendition();
}

void ibm_reset_terminal(int lock) {
    IbmState& s = st();
    hook::status_field_changed_by_host(11);
    ibm_5250_reset_terminal();
    s.inbound_invalid = true;
    store_term_mode_on(IBM_MODE_CHARACTER);
    s.pending_reset = true;
    if (!on(TM_IBM_SESSION))
        return;
    store_term_mode_off(IBM_MODE_OUTPUT_WRITTEN);
    s.no_key_since_reset = true;
    if (lock) {
        store_term_mode_on(TM_IBM_SYSTEM_WAIT);
        hook::status_start_clock();
    } else {
        store_term_mode_off(TM_IBM_SYSTEM_WAIT);
        hook::ibm_type_ahead_clear();
    }
    store_term_mode_off(TM_IBM_RECORD_ASSEMBLING);
    store_term_mode_off(TM_IBM_INPUT_INHIBITED);
    store_term_mode_off(TM_KEYBOARD_LOCKED);
    s.reply_mode = 0;
    ibm_clear_pending_cursor();
    if (!class_10()) {
        ibm_5250_reset_terminal();
        return;
    }
    if (!on(IBM_MODE_TN3270E))
        ibm_erase_to_default_size();
    else
        ibm_enter_sscp_lu_mode(lock != 0);
    s.new_record = true;
    if (on(TM_IBM_PRINTER_SESSION))
        hook::ibm_printer_reset_state();
}

void ibm_reset() {
    hook::ibm_create_format_table();
    store_term_mode_on(54);
    store_term_mode_on(TM_AUTOWRAP);
    store_term_mode_on(TM_PAGE_MODE);
    for (int mode : {TM_INSERT, TM_IBM_SYSTEM_WAIT, TM_IBM_RECORD_ASSEMBLING,
                     TM_IBM_INPUT_INHIBITED, TM_KEYBOARD_LOCKED, TM_REVERSE_SCREEN})
        store_term_mode_off(mode);
    store_term_mode_value(TM_CONNECTION_PHASE, 0);
    ibm_apply_screen_size(24, 80);
    hook::reset_side_margins();
}

void ibm_local_clear() {
    if (get_term_mode(TM_EMULATION_CLASS) == CLASS_IBM_5250) {
        ibm_5250_clear_unit(24, 80);
        store_term_mode_off(IBM_MODE_RECORD_ON_SCREEN);
        repaint_screen();
        return;
    }
    if (!class_10())
        return;
    ibm_erase_write(false);
    store_term_mode_off(IBM_MODE_RECORD_ON_SCREEN);
    ibm_end_of_record();
    repaint_screen();
}

void ibm_local_clear_alternate() {
    if (get_term_mode(TM_EMULATION_CLASS) == CLASS_IBM_5250) {
        ibm_5250_clear_unit_alternate();
        store_term_mode_off(IBM_MODE_RECORD_ON_SCREEN);
        repaint_screen();
        return;
    }
    if (!class_10())
        return;
    ibm_erase_write(true);
    store_term_mode_off(IBM_MODE_RECORD_ON_SCREEN);
    ibm_end_of_record();
    repaint_screen();
}

int ibm_type_string(int row, int col, const char* text, int length) {
    if (!text || length <= 0)
        return 0;
    length = std::min(length, type_string_max);
    std::string typed(text, static_cast<size_t>(length));
    if (on(IBM_MODE_SCREEN_REVERSED) && !on(mode_typing_reversed_text))
        std::reverse(typed.begin(), typed.end());
    const int rows = std::max(1, get_screen_rows());
    const int cols = std::max(1, get_screen_cols());
    int r = std::clamp(row, 1, rows);
    int c = std::clamp(col, 1, cols);
    const bool rtl = on(TM_RIGHT_TO_LEFT_SCREEN);
    const int room = rtl ? c : cols - c + 1;
    const int count = std::min(length, room);
    const Convert* cv = convert_object();
    int remembered = -1;
    int typed_count = 0;
    bool first_typed = false;
    int last_row = r;
    int last_col = c;
    for (int k = 0; k < room && typed_count < count; ++k) {
        const int offset = cell_offset(r, c);
        const bool attribute = get_ext_a(offset) & EXT_A_ATTRIBUTE_CELL;
        const bool protected_cell = get_attr(offset) & FA_PROTECTED;
        if (attribute) {
            if (!protected_cell)
                remembered = offset;
        } else if (!protected_cell) {
            const int byte = static_cast<unsigned char>(typed[static_cast<size_t>(typed_count)]);
            const int code = byte < 0x20 ? 0x20 : (cv ? pc_byte_to_internal(cv, byte) : byte);
            put_char(offset, code);
            put_attr(offset, get_attr(offset) | FA_MDT);
            if (!first_typed && remembered < 0)
                ibm_set_modified(r, c);
            first_typed = true;
            if (remembered >= 0)
                put_attr(remembered, get_attr(remembered) | FA_MDT);
            ++typed_count;
            last_row = r;
            last_col = c;
        }
        if (k + 1 >= room)
            break;
        ibm_next_position(r, c);
        r = typing_position().row;
        c = typing_position().col;
    }
    if (typed_count > 0) {
        hook::begin_screen_update();
        repaint_screen();
        ibm_next_position(last_row, last_col);
        ibm_set_cursor(typing_position().row, typing_position().col);
        hook::end_screen_update();
    }
    return typed_count;
}

bool ibm_no_key_since_reset() { return class_10() && st().no_key_since_reset; }

void ibm_note_key_pressed() { st().no_key_since_reset = false; }
