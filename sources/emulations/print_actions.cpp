#include "emulations/print_actions.h"

#include <algorithm>

#include "display/display_hooks.h"
#include "emulations/ansi_parser.h"
#include "emulations/emulations_hooks.h"
#include "engine/seq_params.h"
#include "engine/controls.h"
#include "engine/engine_hooks.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"

namespace {

constexpr int mode_print_form_feed = 61;
constexpr int mode_print_screen_conversion = 116;
constexpr int conversion_graphics = 3;

constexpr int print_off = 0;
constexpr int print_auto = 1;
constexpr int print_controller = 2;

constexpr int32_t code_blank = ' ';
constexpr int32_t code_lf = '\n';
constexpr int32_t code_cr = '\r';
constexpr int32_t code_ff = '\f';
constexpr int attr_hidden = 0x10;

bool job_flag = false;

void reset_print_actions() { job_flag = false; }

const ProcessStateReset reset_print{&reset_print_actions};

// Marks a block of ours as printing for as long as it lives.
struct JobFlag {
    JobFlag() { job_flag = true; }
    ~JobFlag() { job_flag = false; }
    JobFlag(const JobFlag&) = delete;
    JobFlag& operator=(const JobFlag&) = delete;
};

void print_block(const std::vector<int32_t>& text) {
    if (text.empty())
        return;
    JobFlag flag;
    hook::printer_print_block(text.data(), static_cast<int>(text.size()));
}

// Every change of the print mode by the host also shifts in and ends the sequence state.
void set_print_mode(int value) {
    set_term_mode_value(TM_PRINT_STATE, value);
    ctl_shift_in();
    clear_escape_pending();
}

void set_aux_send(bool on) { change_term_mode(TM_AUX_SEND, on); }

}  // namespace

bool print_job_in_progress() {
    return job_flag ||
           (is_term_mode_on(TM_IBM_SESSION) && is_term_mode_off(TM_IBM_PRINTER_SESSION));
}

std::vector<int32_t> screen_rows_text(int first, int last, bool form_feed) {
    std::vector<int32_t> text;
    first = std::max(first, 1);
    last = std::min(last, get_screen_rows());
    const int cols = get_screen_cols();
    for (int r = first; r <= last; ++r) {
        const size_t row_start = text.size();
        size_t kept = row_start;
        for (int c = 1; c <= cols; ++c) {
            const int offset = cell_offset(r, c);
            int32_t code = get_char(offset);
            if (code < code_blank || (get_attr(offset) & attr_hidden) != 0)
                code = code_blank;
            text.push_back(code);
            if (code != code_blank)
                kept = text.size();
        }
        text.resize(kept);
        text.push_back(code_cr);
        text.push_back(code_lf);
    }
    if (form_feed)
        text.push_back(code_ff);
    return text;
}

void toggle_auto_print() {
    hook::sys_display_start_put_text();
    set_term_mode_value(TM_PRINT_STATE,
                        get_term_mode(TM_PRINT_STATE) == print_off ? print_auto : print_off);
    hook::sys_display_end_put_text();
}

void print_screen_text() {
    print_block(screen_rows_text(1, get_screen_rows(), is_term_mode_on(mode_print_form_feed)));
}

void print_screen_text_again() { print_screen_text(); }

void print_cursor_line() {
    const int row = get_cursor_row();
    print_block(screen_rows_text(row, row, false));
}

void print_screen_or_selection() {
    if (hook::sel_get_start_row() > 0 &&
        get_term_mode(mode_print_screen_conversion) == conversion_graphics) {
        JobFlag flag;
        hook::print_screen();
        return;
    }
    print_block(hook::sel_get_text(is_term_mode_on(mode_print_form_feed)));
}

void print_form_feed() { print_block({code_ff}); }

void print_line_feed() { print_block({code_lf}); }

void open_or_close_print_job(bool open) {
    if (open)
        hook::printer_request_job();
    else
        hook::printer_end_job();
    hook::set_mode_timer_seconds(0);
}

void csi_media_copy() {
    const int prefix = seq_prefix();
    if ((prefix != 0 && prefix != '?') || seq_param_count() > 1)
        return;
    const int ps = std::max(seq_param_at(1), 0);
    const int mode = get_term_mode(TM_PRINT_STATE);
    if (prefix == '?') {
        switch (ps) {
            case 1: print_cursor_line(); break;
            case 4:
                if (mode == print_auto)
                    set_print_mode(print_off);
                break;
            case 5: set_print_mode(print_auto); break;
            case 8: set_aux_send(false); break;
            case 9: set_aux_send(true); break;
            case 10: print_screen_text(); break;
            case 11: print_screen_text_again(); break;
            default: break;
        }
        return;
    }
    switch (ps) {
        case 0: print_screen_text(); break;
        case 4:
            if (mode == print_controller)
                set_print_mode(print_off);
            break;
        case 5:
        case 10:
        case 11:
        case 12:
        case 13:
        case 14:
        case 15: set_print_mode(print_controller); break;
        case 6: set_aux_send(false); break;
        case 7: set_aux_send(true); break;
        default: break;
    }
}

void csi_printer_controller() {
    if (!seq_has_no_prefix() || seq_param_count() > 1)
        return;
    const int ps = std::max(seq_param_at(1), 0);
    if (ps > 9)
        return;
    if (ps == 0) {
        hook::printer_clear_escape_state();
        set_print_mode(print_off);
    } else {
        set_print_mode(print_controller);
    }
}

int sco_key_program_step(int byte, int final_byte) {
    constexpr int handled = 3;
    constexpr int not_handled = 2;
    if (final_byte == 'i') {
        switch (byte) {
            case '4': set_term_mode_value(TM_PRINT_STATE, print_off); return handled;
            case '5': return handled;
            case '6': set_aux_send(false); return handled;
            case '7': set_aux_send(true); return handled;
            default: return not_handled;
        }
    }
    if (final_byte == '{') {
        switch (byte) {
            case '1': set_aux_send(true); return handled;
            case '2':
                set_aux_send(false);
                set_term_mode_value(TM_PRINT_STATE, print_off);
                return handled;
            default: return not_handled;
        }
    }
    return not_handled;
}
