#include "engine/host_data.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/clock.h"
#include "settings/connection_params.h"
#include "engine/sys_messages.h"
#include "settings/platform_services.h"
#include "engine/screen_update.h"
#include "engine/char_code.h"
#include "engine/charsets.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/host_buffers.h"
#include "engine/host_io.h"
#include "engine/line_edit.h"
#include "engine/rendition.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/screen_ops.h"
#include "engine/screen_planes.h"
#include "settings/tab_stops.h"
#include "engine/term_modes.h"
#include "engine/typing_order.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"

namespace {

// Terminal modes read here beside those named in term_modes.h.
constexpr int mode_keep_8th_bit = 4;
constexpr int mode_erasure = 13;
constexpr int mode_newline = 41;
constexpr int mode_newline_42 = 42;
constexpr int mode_newline_44 = 44;
constexpr int mode_immediate_wrap = 54;
constexpr int mode_print_lf_as_crlf = 60;
constexpr int mode_scroll_speed = 95;
constexpr int mode_trace = 101;
constexpr int mode_ascii_binary = 102;
constexpr int mode_hebrew_7bit = 111;
constexpr int mode_host_data_arrived = 141;
constexpr int mode_deferred_repaint = 152;
constexpr int mode_charset_controls = 164;
constexpr int mode_type_back = 168;
constexpr int mode_text_record = 187;
constexpr int mode_text_record_kind3 = 190;
constexpr int mode_record_countdown = 195;
constexpr int mode_pc_8bit_controls = 198;
constexpr int mode_hp_format = 209;
constexpr int mode_line_edit_service = 262;
constexpr int mode_line_edit_service_sent = 263;
constexpr int mode_7bit_chars = 291;
constexpr int mode_waiting_for_host = 299;
constexpr int mode_wyse_embedded_attrs = 310;
constexpr int mode_cr_as_crlf = 329;
constexpr int mode_print_keeps_ff = 340;
constexpr int mode_nul_displayable = 343;
constexpr int mode_high_escapes_as_low = 356;

// Values of the printer state (mode 69).
constexpr int print_auto = 1;
constexpr int print_controller = 2;

// Emulation-Type of the Wyse 60, whose protected cells stop a run.
constexpr int type_wyse60 = 16;

// The connection type whose host is never polled, and the session parameters read here.
constexpr int comm_type_not_polled = 13;
constexpr int session_param_comm_type = 0;

// Status fields: the cursor row and column, and the terminal type.
constexpr int status_field_cursor_row = 1;
constexpr int status_field_cursor_col = 2;
constexpr int status_field_terminal = 29;

// Pending operations after which the display catches up in any case.
constexpr int pending_operation_limit = 1999;
// Reads of one pass at most (IBM records and events may chain reads, and an unpaced pass drains
// waiting blocks).
constexpr int reads_per_pass_limit = 10000;
// Scroll-speed codes of mode 95.
constexpr int speed_unlimited = 0;
constexpr int speed_page = 1;
constexpr int speed_unlimited_lines = 9999;
constexpr int speed_default_lines = 4;

// The ESC finals that stand for C1 controls in the classes that take them.
constexpr char c1_finals[] = "DEFGHMNOPSVW[\\]^_";

struct FrontEndState {
    int pending_lines = 0;
    int pending_ops = 0;
    char escape[ESCAPE_BUFFER_SIZE] = {};
    int escape_len = 0;
    bool pending_wrap = false;
    bool push_active = false;
    int push_count = 0;
    bool crlf_flag = false;
    bool trace_line = false;
    int utf8_expect = 0;
    int32_t utf8_value = 0;
    int32_t utf8_min = 0;
    bool hp_esc_seen = false;
    // The cell where the last run written whole at a protected form position left the writer:
    // a run that begins there is the rest of that one, wherever the read was cut (-1: none).
    int form_run_end = -1;
    bool poll_busy = false;
    // The link whose loss has been posted; no second message until a read succeeds again.
    const HostIo* lost_reported = nullptr;
    // The last pass ended on its time slice while blocks were still coming: more may wait.
    bool drain_cut_short = false;
    // The IBM block being interpreted is a record cut because it outgrew the receive buffer.
    bool ibm_record_cut = false;
    // Host data dropped until the line has been quiet: since when, the last arrival, the quiet
    // time and the longest time.
    bool discarding = false;
    int64_t discard_started_ms = 0;
    int64_t discard_last_ms = 0;
    int discard_quiet_ms = 0;
    int discard_longest_ms = 0;
    HostTextTail discard_text_tail = nullptr;
    HostDiscardEnded discard_ended = nullptr;
    HostPeerMark discard_peer_mark = nullptr;
    // A call waiting for the line to fall quiet (host_call_when_quiet).
    HostDiscardEnded quiet_call = nullptr;
    int64_t quiet_call_started_ms = 0;
    int64_t quiet_call_last_ms = 0;
    int quiet_call_ms = 0;
    int quiet_call_longest_ms = 0;
    std::string discarded_text;
    // The bytes of a block after the control that put the screen on hold: they are the host's
    // next bytes once reading goes on, as they would be had the hold come at the end of a read.
    // `held_back_decoded` when they were taken from a block already decoded from UTF-8.
    std::string held_back;
    bool held_back_decoded = false;
    const HostIo* held_back_io = nullptr;
    // While a block read from the host is interpreted (not echo or a script's text), and
    // whether it was decoded from UTF-8.
    bool in_host_block = false;
    bool host_block_decoded = false;
    // While bytes held back are interpreted: they have been offered to the watchers of the
    // host's data once already.
    bool held_back_replayed = false;
};
FrontEndState st;

bool reading_held();
void process_block(uint8_t* data, int length, int cls, bool decode_utf8);

void reset_front_end_state() { st = FrontEndState{}; }

bool on(int mode) { return is_term_mode_on(mode); }
// Whether the character set shows control bytes as characters: 1 after SCO's ESC [ 11 m, 2 while
// ESC [ 12 m toggles the high bit. Either way every byte but ESC is a character, C1 bytes too.
bool charset_shows_controls() { return get_term_mode(mode_charset_controls) != 0; }
int emulation_class() { return get_term_mode(TM_EMULATION_CLASS); }

// ---- Trace

bool tracing() { return on(mode_trace); }

void trace_text(const char* text) {
    if (tracing())
        hook::trace_write(text);
}

void trace_position() {
    if (!tracing())
        return;
    char text[32];
    std::snprintf(text, sizeof text, "(%2d:%2d)", get_cursor_row(), get_cursor_col());
    hook::trace_write(text);
}

void trace_bytes(const uint8_t* bytes, int n) {
    if (!tracing())
        return;
    std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
    hook::trace_write(text.c_str());
}

// ---- Reading

int speed_code_lines(int code) {
    if (code == speed_unlimited)
        return speed_unlimited_lines;
    if (code == speed_page)
        return get_view_rows();
    if (code >= 2 && code <= 9)
        return 1 << (code - 2);
    return 0;
}

bool is_ibm_event(int n) {
    return n == HOST_EVENT_ERASE_ALTERNATE || n == HOST_EVENT_ERASE_DEFAULT ||
           n == HOST_EVENT_PRINTER_FLUSH || n == HOST_EVENT_ERASE_TO_SIZE;
}

bool is_read_error(int n) { return n < 0 && !is_ibm_event(n); }

void perform_ibm_event(int n) {
    switch (n) {
        case HOST_EVENT_ERASE_ALTERNATE: hook::ibm_erase_to_alternate_size(); break;
        case HOST_EVENT_ERASE_DEFAULT: hook::ibm_erase_to_default_size(); break;
        case HOST_EVENT_PRINTER_FLUSH: hook::ibm_printer_flush(); break;
        case HOST_EVENT_ERASE_TO_SIZE: {
            const uint8_t* buf = receive_buffer();
            if (buf)
                hook::ibm_erase_to_size(buf[0], buf[1]);
            break;
        }
        default: break;
    }
}

// Every lost link is reported once: the window closes or reconnects the session on it.
void post_connection_lost(const HostIo* io, int n) {
    if (st.lost_reported == io)
        return;
    st.lost_reported = io;
    // The reason is the error number (0 for the host's normal close); the 1 asks the session to
    // close for a reconnect.
    hook::sys_send_message(sys_get_window_handle(), SM_SESSION_CLOSED, static_cast<intptr_t>(-n - 1), 1);
}

int read_host(HostIo* io, int limit, int* mark) {
    *mark = RECORD_MARK_NONE;
    uint8_t* buf = receive_buffer();
    if (!buf)
        return 0;
    int n = io->read(buf, limit, mark);
    // A mark of the host's flush comes before this read's bytes: the judge of a discard hears
    // of it before it sees them.
    if (io->take_data_mark() && st.discarding && st.discard_peer_mark)
        st.discard_peer_mark();
    if (n > limit)
        n = limit;
    if (n < 0)
        *mark = RECORD_MARK_NONE;
    if (*mark < RECORD_MARK_NONE || *mark > RECORD_MARK_END_FLUSH)
        *mark = RECORD_MARK_NONE;
    if (n >= 0)
        st.lost_reported = nullptr;
    return n;
}

void mark_host_status_changed() {
    for (int field : {status_field_terminal, status_field_cursor_row, status_field_cursor_col})
        hook::status_field_changed_by_host(field);
}

void return_view_to_live_screen(int cls) {
    // The HP's and the Tandem's views into display memory are the host's to move (its scroll
    // sequences, and the view follows the cursor's row): a new pass leaves them where they are.
    if (cls == class_hp || cls == class_tandem)
        return;
    const bool ibm = on(TM_IBM_SESSION);
    if (!on(TM_UNSCALED_SCREEN))
        hook::sys_scroll_to(7, 0);
    else
        hook::sys_on_vscroll(ibm ? 4 : 7, ibm ? -1 : 0);
}

// An IBM record assembled across reads. Answers true when a record ended with a mark of the
// second or third kind (the pass then ends).
bool assemble_ibm_record(int cls, int n, int mark) {
    uint8_t* rec = record_buffer();
    if (!rec)
        return true;
    if ((cls == class_ibm3270 && hook::ibm_is_alternate_size()) || mark == RECORD_MARK_KIND2 ||
        mark == RECORD_MARK_KIND3)
        reset_term_mode(TM_IBM_SYSTEM_WAIT);
    int fill = record_fill_length();
    const int add = std::min(std::max(n, 0), RECORD_BUFFER_SIZE - fill);
    if (add > 0)
        std::memcpy(rec + fill, receive_buffer(), static_cast<size_t>(add));
    fill += add;
    set_record_fill_length(fill);
    if (fill <= HOST_DATA_MAX && mark == RECORD_MARK_NONE) {
        set_term_mode(TM_IBM_RECORD_ASSEMBLING);
        return false;
    }
    // A record longer than 30000 bytes is processed as if its end had come.
    hook::record_host_block();
    bool flush_printer = false;
    if (mark == RECORD_MARK_END_FLUSH) {
        mark = RECORD_MARK_END;
        flush_printer = true;
    }
    reset_term_mode(mode_text_record);
    reset_term_mode(mode_text_record_kind3);
    if (mark == RECORD_MARK_KIND2 || mark == RECORD_MARK_KIND3)
        set_term_mode(mode_text_record);
    if (mark == RECORD_MARK_KIND3)
        set_term_mode(mode_text_record_kind3);
    // A record cut at the buffer size may leave its unread tail for the next block (the data
    // stream sets the fill length then); a record ended by its mark never does.
    st.ibm_record_cut = mark == RECORD_MARK_NONE;
    set_record_fill_length(0);
    process_host_data(rec, fill, cls);
    if (!st.ibm_record_cut)
        set_record_fill_length(0);
    st.ibm_record_cut = false;
    reset_term_mode(TM_IBM_RECORD_ASSEMBLING);
    if (flush_printer)
        hook::ibm_printer_flush();
    const int countdown = get_term_mode(mode_record_countdown);
    if (countdown > 0)
        set_term_mode_value(mode_record_countdown, countdown - 1);
    return mark == RECORD_MARK_KIND2 || mark == RECORD_MARK_KIND3;
}

// The most text kept from the end of dropped data: the host's output and prompt after a
// transfer's end fit in it.
constexpr size_t discarded_text_max = 4096;

// Runs the call waiting for a quiet line, once.
void run_quiet_call() {
    if (const HostDiscardEnded call = std::exchange(st.quiet_call, nullptr))
        call();
}

// The host's bytes have come (got) or not: runs the waiting call once the line has been quiet
// for its time, or waited its longest.
void watch_quiet_call(bool got) {
    if (!st.quiet_call)
        return;
    const int64_t now = clock_now_ms();
    if (got)
        st.quiet_call_last_ms = now;
    if (now - st.quiet_call_last_ms >= st.quiet_call_ms ||
        now - st.quiet_call_started_ms >= st.quiet_call_longest_ms)
        run_quiet_call();
}

// The discard is over: whoever started it hears so, once.
void end_discard() {
    st.discarding = false;
    if (const HostDiscardEnded ended = std::exchange(st.discard_ended, nullptr))
        ended();
}

// How many bytes of the n read are dropped: while discarding, all of a block that comes within
// the quiet time of the one before. The text at the end of the dropped data is kept, where the
// transfer can tell it; a discard that ends on its longest time drops it too, the peer never
// having ended.
int discarded_length(const uint8_t* data, int n) {
    if (!st.discarding)
        return 0;
    const int64_t now = clock_now_ms();
    if (now - st.discard_started_ms >= st.discard_longest_ms) {
        end_discard();
        st.discarded_text.clear();
        return 0;
    }
    if (now - st.discard_last_ms >= st.discard_quiet_ms) {
        end_discard();
        return 0;
    }
    st.discard_last_ms = now;
    if (st.discard_text_tail) {
        const int from = std::clamp(st.discard_text_tail(data, n), 0, n);
        if (from > 0)
            st.discarded_text.clear();
        st.discarded_text.append(reinterpret_cast<const char*>(data + from),
                                 static_cast<size_t>(n - from));
        if (st.discarded_text.size() > discarded_text_max)
            st.discarded_text.erase(0, st.discarded_text.size() - discarded_text_max);
    }
    return n;
}

// Up to limit of the kept bytes, copied into the receive buffer as a block read and taken off
// the front of them; the count.
int take_kept_bytes(std::string* kept, int limit) {
    const int n = std::min(limit, static_cast<int>(kept->size()));
    if (n <= 0 || !receive_buffer())
        return 0;
    std::memcpy(receive_buffer(), kept->data(), static_cast<size_t>(n));
    kept->erase(0, static_cast<size_t>(n));
    return n;
}

// Ends a discard that has been quiet for its time and hands out the text kept from its end,
// copied into the receive buffer as a block read: up to limit bytes a pass, the rest in the
// passes after, before anything the host sends later. 0 when there is none.
int take_discarded_text(int limit) {
    if (st.discarding) {
        if (clock_now_ms() - st.discard_last_ms < st.discard_quiet_ms)
            return 0;
        end_discard();
    }
    return take_kept_bytes(&st.discarded_text, limit);
}

// Bytes a hold kept belong to the link they came from: they are dropped once it is lost or
// another link takes its place, so that a link made again never shows them.
void drop_held_back_of_lost_link() {
    const HostIo* io = host_io();
    if (!st.held_back.empty() && (io != st.held_back_io || !io || !io->is_connected()))
        st.held_back.clear();
}

// Hands out the bytes held back by a hold, up to limit a pass, copied into the receive buffer
// as a block read. 0 when there are none.
int take_held_back(int limit) {
    drop_held_back_of_lost_link();
    return take_kept_bytes(&st.held_back, limit);
}

// Keeps the bytes of a host block after the control that put the screen on hold, ahead of any
// held back bytes not yet taken: these came before them.
void keep_held_back(const uint8_t* data, int length) {
    st.held_back.insert(0, reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    st.held_back_decoded = st.host_block_decoded;
    st.held_back_io = host_io();
}

// Interprets n bytes held back by a hold, taken into the record buffer rec. They were offered to
// the discard and the watchers of the host's data when they were read; they are interpreted now
// as they were left, decoded or not.
void interpret_held_back(uint8_t* rec, int n) {
    std::memcpy(rec, receive_buffer(), static_cast<size_t>(n));
    st.in_host_block = true;
    st.held_back_replayed = true;
    const bool was_decoded = std::exchange(st.host_block_decoded, st.held_back_decoded);
    process_block(rec, n, emulation_class(), !st.held_back_decoded);
    st.host_block_decoded = was_decoded;
    st.held_back_replayed = false;
    st.in_host_block = false;
}

// ---- Pending scroll and line moves

// One line of the scroll region goes to the history and the region moves up in the planes;
// the display follows when the pending scroll is flushed.
void scroll_region_pending() {
    if (st.pending_lines > scroll_speed_lines() || st.pending_ops > pending_operation_limit)
        flush_pending_scroll();
    hook::scroll_into_history(1, 0);
    hook::scroll_region_up_plain(1);
    ++st.pending_lines;
    ++st.pending_ops;
}

// Whether the deferred-repaint mode holds back the drawing of the attribute-cell families, which
// gather what they change for the block's end; the other classes' uses of the mode draw the
// screen whole then.
bool attribute_cells_hold_drawing() {
    const int cls = emulation_class();
    return on(mode_deferred_repaint) && on(mode_wyse_embedded_attrs) && cls != class_hp &&
           cls != class_tandem;
}

// Whether a byte that is not the block's last defers the repaint to the block's end.
bool repaint_deferred_by(int cls) {
    return on(mode_wyse_embedded_attrs) ||
           (cls == class_hp && on(mode_hp_format) && on(TM_GRAPHICAL_LOOK));
}

void deferred_repaint_rule(int cls) {
    if (repaint_deferred_by(cls))
        store_term_mode_on(mode_deferred_repaint);
}

int line_start_col() {
    return on(TM_RIGHT_TO_LEFT_SCREEN) ? get_right_margin() : get_left_margin();
}

void carriage_return_to_margin() {
    move_cursor_col(line_start_col());
    trace_text("\n<0d:CR>");
    trace_position();
}

void host_line_feed(int cls) {
    if (on(TM_CURSOR_ON_STATUS_LINE)) {
        hook::status_refresh_field(status_field_cursor_row);
        hook::status_refresh_field(status_field_cursor_col);
        return;
    }
    trace_text("\n<0a:LF>");
    if (cls != class_hp && (on(mode_newline) || on(mode_newline_42) || on(mode_newline_44))) {
        // After CR the cursor is there already: the common CR LF costs no second move.
        const int start = line_start_col();
        if (get_cursor_col() != start)
            move_cursor_col(start);
    }
    if (cls == class_hp) {
        hook::hp_line_feed();
    } else {
        const int row = get_cursor_row();
        const int bottom = get_scroll_bottom();
        if (row < bottom) {
            move_cursor_row(row + 1);
        } else if (row == bottom) {
            if (on(TM_PAGE_MODE) && cls != class_wyse) {
                flush_pending_scroll();
                move_cursor_row(get_scroll_top());
            } else {
                scroll_region_pending();
            }
        } else if (row < get_screen_rows()) {
            move_cursor_row(row + 1);
        }
    }
    st.push_count = 0;
    trace_position();
}

// ---- Printing of host data

// Hands bytes to the slave-printer conversion, which prints them.
void print_converted(const uint8_t* bytes, int n) {
    if (n < 1)
        return;
    hook::convert_input_bytes(bytes, nullptr, n);
}

void print_crlf() {
    static const uint8_t crlf[2] = {'\r', '\n'};
    print_converted(crlf, 2);
}

// The bytes of a printer-controller job that go to the printer as they are wait here, so that
// a run and the control after it reach the printer in one write: a hostile host can make every
// other byte a control. Sent before the collector sees the next byte (which may end the job)
// and when the bytes of a read are done.
struct PrintBatch {
    uint8_t bytes[512];
    int n = 0;
};
PrintBatch print_batch;

void flush_print_batch() {
    if (print_batch.n == 0)
        return;
    const int n = print_batch.n;
    print_batch.n = 0;
    print_converted(print_batch.bytes, n);
}

void batch_print(const uint8_t* bytes, int n) {
    constexpr int room = static_cast<int>(sizeof print_batch.bytes);
    if (n > room - print_batch.n) {
        flush_print_batch();
        if (n > room) {
            print_converted(bytes, n);
            return;
        }
    }
    std::memcpy(print_batch.bytes + print_batch.n, bytes, static_cast<size_t>(n));
    print_batch.n += n;
}

void printer_controller_byte(int cls, int b) {
    flush_print_batch();
    st.trace_line = true;
    if (b == get_term_mode(TM_JOB_DELIMITER))
        set_term_mode(TM_JOB_DELIMITER_SEEN);
    const auto* collected = reinterpret_cast<const uint8_t*>(st.escape);
    int result = hook::collect_escape(cls, b);
    // Bytes that were no sequence are printed as data and the byte is looked at again; with
    // nothing collected the collector has dropped it.
    while (result == 2) {
        const int n = st.escape_len;
        if (n > 0)
            print_converted(collected, n);
        escape_reset();
        if (n == 0)
            return;
        result = hook::collect_escape(cls, b);
    }
    switch (result) {
        case 4: {
            const int n = st.escape_len;
            if (n > 0)
                hook::printer_write_bytes(collected, n);
            escape_reset();
            break;
        }
        case 0: {
            const uint8_t byte = static_cast<uint8_t>(b);
            if (b == '\n' && on(mode_print_lf_as_crlf))
                print_crlf();
            else if (!(b == 4 && cls == class_tandem))
                batch_print(&byte, 1);
            break;
        }
        case 3: hook::printer_clear_escape_state(); break;
        default: break;
    }
}

// CR, LF and FF in auto print.
void auto_print_control(int b) {
    flush_print_batch();
    if (b == '\f' && !on(mode_print_keeps_ff))
        b = '\n';
    if (b == '\n' && (on(mode_print_lf_as_crlf) || on(mode_newline_42))) {
        print_crlf();
        return;
    }
    const uint8_t byte = static_cast<uint8_t>(b);
    print_converted(&byte, 1);
}

// A printable run in auto print or printer-controller mode.
void print_run(const uint8_t* run, int n) {
    const int state = get_term_mode(TM_PRINT_STATE);
    if (state == print_controller) {
        batch_print(run, n);
        return;
    }
    flush_print_batch();
    if (state != print_auto || !on(TM_AUTOWRAP)) {
        print_converted(run, n);
        return;
    }
    if (st.pending_wrap)
        print_crlf();
    const int width = std::max(1, get_screen_cols());
    int room = std::max(1, width - get_cursor_col() + 1);
    while (n > 0) {
        const int piece = std::min(room, n);
        print_converted(run, piece);
        run += piece;
        n -= piece;
        if (n > 0)
            print_crlf();
        room = width;
    }
}

// ---- The interpreter

struct Segment {
    bool national = false;
    int mask = 0x7F;
    bool csi_as_esc = false;
};

Segment segment_flags(int cls) {
    Segment s;
    s.national = is_national_upss();
    const int pc8 = get_term_mode(mode_pc_8bit_controls);
    s.mask = ((s.national && pc8 != 1) || cls == class_hp) ? 0xFF : 0x7F;
    s.csi_as_esc = s.national && pc8 == 2;
    return s;
}

int classify(const Segment& seg, int b) { return seg.csi_as_esc && b == 0x9B ? 27 : b & seg.mask; }

bool takes_esc_finals_as_c1(int cls) {
    switch (cls) {
        case class_vt220_7bit:
        case class_vt220_8bit:
        case class_sco_ansi:
        case class_aixterm:
        case class_at386:
        case class_bbs_ansi:
        case class_siemens: return true;
        default: return false;
    }
}

// The classes whose bytes go to the ANSI parser's entry (dispatch_host_char's default).
bool parser_is_ansi(int cls) {
    switch (cls) {
        case class_dg:
        case class_dg_alt:
        case class_wyse:
        case class_tvi:
        case class_adds:
        case class_hazeltine:
        case class_ibm3270:
        case class_ibm5250:
        case class_tandem:
        case class_hp:
        case class_ibm3151: return false;
        default: return true;
    }
}

// Bit b - 64 is set for each final byte b of c1_finals (all lie in 64 .. 95).
constexpr uint32_t c1_final_mask = [] {
    uint32_t mask = 0;
    for (const char* p = c1_finals; *p; ++p)
        mask |= 1u << (*p - 64);
    return mask;
}();

bool is_c1_final(int b) { return b >= 64 && b < 96 && (c1_final_mask >> (b - 64) & 1) != 0; }

// The length of the complete control sequence from data[from] (parameters and intermediates,
// then a final byte), when it is in the block and short enough for the escape buffer; else 0.
int complete_csi_length(const uint8_t* data, int from, int end) {
    for (int j = from; j < end && j - from < ESCAPE_MAX; ++j) {
        const int b = data[j];
        if (b < 32 || b > 126)
            return 0;
        if (b > 63)
            return j - from + 1;
    }
    return 0;
}

void cancel_escape_sequence() {
    hook::clear_escape_pending();
    escape_reset();
}

void ibm_text_control(int cb) {
    switch (cb) {
        case '\r': carriage_return_to_margin(); break;
        case '\n': {
            trace_text("\n<0a:LF>");
            const int row = get_cursor_row();
            if (row < get_screen_rows()) {
                move_cursor_row(row + 1);
            } else {
                if (st.pending_lines > 1 || st.pending_ops > pending_operation_limit)
                    flush_pending_scroll();
                hook::scroll_region_up_plain(1);
                ++st.pending_lines;
                ++st.pending_ops;
            }
            trace_position();
            break;
        }
        case '\t': {
            const int stop = next_tab_stop(get_cursor_col());
            move_cursor_col(stop > 0 ? stop : get_right_margin());
            break;
        }
        default: break;
    }
}

enum class Step { consumed, run, run_one };

struct Interp {
    int cls;
    Segment seg;
    bool ibm_text;
    // What the class makes of ESC, looked up once for the data.
    bool esc_finals_as_c1;
    bool ansi_parser;
    // The classes with a parser of their own whose text, CR, LF and escape sequences the plain
    // road takes too: Wyse, TVI, ADDS, Hazeltine, the IBM 3151 and the Tandem.
    bool own_parser;
};

// What the interpreter looks up once for a class.
void take_class(Interp& c, int cls) {
    c.cls = cls;
    c.seg = segment_flags(cls);
    c.esc_finals_as_c1 = takes_esc_finals_as_c1(cls);
    c.ansi_parser = parser_is_ansi(cls);
    c.own_parser = cls == class_wyse || cls == class_tvi || cls == class_adds ||
                   cls == class_hazeltine || cls == class_ibm3151 || cls == class_tandem;
}

Step escape_byte(const Interp& c, const uint8_t* data, int& i, int end) {
    if (i + 1 < end && c.esc_finals_as_c1 && is_c1_final(data[i + 1])) {
        const int final_byte = data[i + 1];
        if (final_byte == '[') {
            const int len = complete_csi_length(data, i + 2, end);
            if (len > 0) {
                hook::csi_execute_text(reinterpret_cast<const char*>(data + i + 2), len);
                i += 2 + len;
                return Step::consumed;
            }
        }
        hook::handle_control_char(final_byte + 64);
        i += 2;
        return Step::consumed;
    }
    ++i;
    if (!c.ansi_parser) {
        dispatch_host_char(c.cls, 27);
        return Step::consumed;
    }
    hook::ansi_host_char(27);
    // The rest of a control sequence goes to the parser as one run.
    i += hook::ansi_take_sequence_run(data + i, end - i);
    return Step::consumed;
}

// Whether text is read in seven bits: the eighth bit of a text byte is dropped.
bool text_read_in_seven_bits() { return !on(TM_EIGHT_BIT_DATA) || on(mode_7bit_chars); }

// Whether a byte inside a sequence keeps its eighth bit as a byte of a string the ANSI parser
// collects.
bool string_takes_high_byte(int b) {
    const int kind = hook::seq_string_kind();
    return b > 159 && (kind == 33 || kind == 34);
}

Step handle_byte(const Interp& c, uint8_t* data, int& i, int end) {
    const int cls = c.cls;
    int b = data[i];
    const bool in_escape = hook::in_escape_or_program();
    const int cb = classify(c.seg, b);
    const int print_state = get_term_mode(TM_PRINT_STATE);
    // Only a byte with its eighth bit set changes when masked.
    if ((b & 0x80) && !on(mode_keep_8th_bit) && !in_escape &&
        !(cls == class_hp && print_state == print_controller)) {
        b &= 0x7F;
        // A byte that begins a text run is left to the run, whose rule for the eighth bit holds
        // for all its bytes alike: 0xFF too, which the run reads as DEL only where it masks
        // every byte. Where the class reads all eight bits (HP, national sets), a C1 byte is text
        // like it is in the middle of a run.
        if (cb < 0x20)
            data[i] = static_cast<uint8_t>(b);
    }
    if (st.crlf_flag) {
        st.crlf_flag = false;
        if (b == '\n') {
            ++i;
            return Step::consumed;
        }
    }
    if (print_state == print_controller) {
        if (!in_escape && b > 31 && cls != class_hp)
            return Step::run;
        printer_controller_byte(cls, b);
        ++i;
        return Step::consumed;
    }
    if (in_escape) {
        deferred_repaint_rule(cls);
        st.trace_line = true;
        // The rest of a control sequence goes to the parser as one run.
        if (parser_is_ansi(cls)) {
            const int taken = hook::ansi_take_sequence_run(data + i, end - i);
            if (taken > 0) {
                i += taken;
                return Step::consumed;
            }
        }
        const bool keep8 = cls == class_hp || (on(mode_keep_8th_bit) && cls != class_vt220_7bit &&
                                               cls != class_vt220_8bit);
        const bool string_byte = string_takes_high_byte(b);
        // With 8-bit controls a C1 byte inside a sequence stays a control: ST ends a string
        // there and must not turn into FS.
        const bool c1_control = cls == class_vt220_8bit && on(mode_keep_8th_bit) && b >= 0x80 &&
                                b <= 0x9F;
        dispatch_host_char(cls, keep8 || string_byte || c1_control ? b : b & 0x7F);
        ++i;
        return Step::consumed;
    }
    if (c.ibm_text && cb < 32) {
        ibm_text_control(cb);
        ++i;
        return Step::consumed;
    }
    if (b == 26 && is_vt_class(cls)) {
        if (!charset_shows_controls())
            cancel_escape_sequence();
        return Step::run_one;
    }
    if (is_ignored_control(cb)) {
        deferred_repaint_rule(cls);
        overstrike_flush();
        st.trace_line = true;
        if (b == '\t')
            data_hook_tab();
        if (b == '\r' || b == '\n' || b == '\f') {
            if (print_state == print_auto)
                auto_print_control(b);
            data_hook_deliver(b);
        }
        if (charset_shows_controls() && b != 27)
            return Step::run_one;
        switch (b) {
            case '\r':
                carriage_return_to_margin();
                if (on(mode_cr_as_crlf)) {
                    host_line_feed(cls);
                    st.crlf_flag = true;
                }
                break;
            case '\n': host_line_feed(cls); break;
            case 27: return escape_byte(c, data, i, end);
            default:
                flush_pending_scroll();
                dispatch_host_char(cls, b);
                break;
        }
        ++i;
        return Step::consumed;
    }
    // The Hazeltine lead-in, read as a text run reads its bytes: 0xFE is one only where text is
    // read in seven bits, and is text of the upper half wherever a run or a read begins else.
    if (b == '~' && cls == class_hazeltine &&
        (data[i] == '~' ||
         (text_read_in_seven_bits() && !c.seg.national))) {
        dispatch_host_char(cls, b);
        ++i;
        return Step::consumed;
    }
    return Step::run;
}

bool bytes_take_transfer(const uint8_t* data, int& i, int end) {
    // A transfer that failed on a byte of this block leaves the rest of the block unread, up to
    // the end of the peer's data.
    if (st.discarding) {
        i += discarded_length(data + i, end - i);
        return i >= end || st.discarding;
    }
    int taken = 0;
    if (hook::indfile_receiving())
        taken = hook::indfile_receive_data(data + i, end - i);
    else if (hook::kermit_active())
        taken = hook::kermit_receive_data(data + i, end - i);
    else if (hook::ascii_recv_text_active())
        taken = hook::ascii_recv_data(data + i, end - i);
    if (taken <= 0)
        return false;
    i += std::min(taken, end - i);
    return true;
}

bool is_hebrew_letter(int b) { return b >= 96 && b <= 122; }

// Whether an HP run may take bytes of both halves: each byte then reads the table of its own
// half, as it does in a run of that half alone. Not where a single shift waits (its set goes to
// the run's first byte), where a run that begins in the high escapes reads every byte through
// their one set, or where the run is printed too.
bool hp_run_spans_halves(int pos) {
    if (on(mode_high_escapes_as_low) || get_term_mode(TM_PRINT_STATE) != 0)
        return false;
    bool other_shifted = false;
    effective_set(pos == GR_POSITION ? GL_POSITION : GR_POSITION, &other_shifted);
    return !other_shifted;
}

// The length of the printable run at data[i]; bytes of a 7-bit run are stored back masked.
int run_length(const Interp& c, uint8_t* data, int i, int end, bool one_byte) {
    if (one_byte || st.push_active)
        return 1;
    const int cls = c.cls;
    const bool mask7 = text_read_in_seven_bits() &&
                       get_term_mode(TM_PRINT_STATE) != print_controller && !c.seg.national;
    if (mask7)
        data[i] &= 0x7F;
    const int first = data[i];
    const int pos = ((first & 0x80) || on(TM_NRC_TABLES)) ? GR_POSITION : GL_POSITION;
    bool shifted = false;
    effective_set(pos, &shifted);
    if (shifted)
        return 1;
    // is_ignored_control, with the mode it reads looked up once for the run.
    const int c0_first = on(mode_nul_displayable) ? 1 : 0;
    auto c0 = [&](int b) {
        const int cb = classify(c.seg, b);
        return cb >= c0_first && cb <= 31;
    };
    if (on(TM_SHOW_CONTROLS) && c0(first)) {
        if (first == 27)
            st.hp_esc_seen = true;
        int n = 1;
        while (i + n < end && c0(data[i + n]) && (data[i + n] & 0x80) == (first & 0x80)) {
            if (data[i + n] == 27)
                st.hp_esc_seen = true;
            ++n;
        }
        return n;
    }
    const bool hebrew_runs = on(TM_HEBREW) && (on(mode_hebrew_7bit) || mask7);
    // The Hazeltine lead-in "~" ends a run too; the usual run below looks for it itself.
    const bool tilde_ends = cls == class_hazeltine;
    // Bytes that end a run only in some classes and modes, looked at only there.
    const bool special_ends = c.seg.csi_as_esc || hebrew_runs;
    // Bytes of both halves share a run when the run's tables can be chosen byte by byte: no
    // single shift waits in the other half, and no C1 byte can stand in the run or, where a
    // national set makes C1 bytes text, each is read through the upper half's table as any other.
    // A Hazeltine takes an upper-half lead-in as one at a run's start: runs keep to one half there.
    int high_bit = first & 0x80;
    int half_mask = 0x80;
    const bool c1_text =
        c.seg.national && c.seg.mask == 0xFF && cls != class_hp && cls != class_hazeltine;
    const bool mixes = c1_text ? !hebrew_runs && !on(mode_high_escapes_as_low)
                               : !special_ends && c.seg.mask == 0x7F;
    if (mixes) {
        bool other_shifted = false;
        effective_set(pos == GR_POSITION ? GL_POSITION : GR_POSITION, &other_shifted);
        if (!other_shifted) {
            high_bit = 0;
            half_mask = 0;
        }
    }
    int n = 1;
    if (cls == class_hp && !special_ends && !mask7 && hp_run_spans_halves(pos)) {
        // An HP reads all eight bits: its text stops only at a C0 control. Where the halves
        // meet, the run went on as a run of its own, which would have come after the
        // deferred-repaint rule.
        bool crossed = false;
        while (i + n < end) {
            const int b = data[i + n];
            if (static_cast<unsigned>(b - c0_first) <= static_cast<unsigned>(31 - c0_first))
                break;
            crossed |= (b & 0x80) != high_bit;
            ++n;
        }
        if (crossed)
            deferred_repaint_rule(cls);
        return n;
    }
    if (half_mask == 0) {
        // The usual run: it ends at the first C0 control, whichever half the bytes are in.
        const auto c0_span = static_cast<unsigned>(31 - c0_first);
        auto ends = [&](int b) { return static_cast<unsigned>((b & 0x7F) - c0_first) <= c0_span; };
        if (c1_text) {
            // Eight bits read as they are: C1 bytes are text, but for the CSI read as ESC.
            const int csi = c.seg.csi_as_esc ? 0x9B : -1;
            while (i + n < end) {
                const int b = data[i + n];
                if (static_cast<unsigned>(b - c0_first) <= c0_span || b == csi ||
                    (tilde_ends && b == '~'))
                    break;
                ++n;
            }
        } else if (tilde_ends) {
            while (i + n < end) {
                const int b = mask7 ? data[i + n] & 0x7F : data[i + n];
                if (ends(b) || b == '~')
                    break;
                data[i + n] = static_cast<uint8_t>(b);
                ++n;
            }
        } else if (mask7) {
            while (i + n < end && !ends(data[i + n])) {
                data[i + n] &= 0x7F;
                ++n;
            }
        } else {
            while (i + n < end && !ends(data[i + n]))
                ++n;
        }
        return n;
    }
    while (i + n < end) {
        int b = data[i + n];
        if (mask7)
            b &= 0x7F;
        if (c0(b) || (b & half_mask) != high_bit)
            break;
        if ((tilde_ends && b == '~') ||
            (special_ends && ((c.seg.csi_as_esc && b == 0x9B) ||
                              (hebrew_runs && is_hebrew_letter(b) != is_hebrew_letter(first)))))
            break;
        if (mask7)
            data[i + n] = static_cast<uint8_t>(b);
        ++n;
    }
    return n;
}

// ---- The plain stream

// Whether the bytes that most hosts send (text, CR, LF, and control sequences that place the
// cursor or set the rendition) may be taken by take_plain_stream: nothing that the byte loop
// looks for byte by byte is in force, so those bytes would all take its usual branches.
bool plain_stream_allowed(const Interp& c) {
    if (!(c.ansi_parser || c.own_parser) || c.ibm_text)
        return false;
    // Under a national set a class with its own parser reads the upper half as text; where the
    // set makes C1 bytes controls they are left to the byte loop.
    if ((c.seg.mask != 0x7F || c.seg.national) &&
        !(c.own_parser && c.seg.national && c.seg.mask == 0xFF))
        return false;
    // A Tandem in block mode writes at the write position.
    if (c.cls == class_tandem && on(TM_TANDEM_BLOCK))
        return false;
    // A Wyse 60 under protect mode skips protected cells as it writes (whatever class its
    // sequences have moved it to).
    if (get_term_mode(TM_EMULATION_TYPE) == type_wyse60 && on(mode_erasure))
        return false;
    if (st.crlf_flag || st.push_active || st.push_count != 0 || st.discarding || tracing())
        return false;
    if (on(TM_SHOW_CONTROLS) || get_term_mode(TM_PRINT_STATE) != 0 || charset_shows_controls() ||
        on(TM_IBM_PRINTER_SESSION) ||
        on(mode_nul_displayable) || (c.ansi_parser && on(mode_wyse_embedded_attrs)) ||
        on(TM_HEBREW) ||
        on(TM_CURSOR_ON_STATUS_LINE))
        return false;
    bool shifted = false;
    effective_set(on(TM_NRC_TABLES) ? GR_POSITION : GL_POSITION, &shifted);
    if (shifted)
        return false;
    return !hook::in_escape_or_program() && !hook::indfile_receiving() && !hook::kermit_active() &&
           !hook::ascii_recv_text_active();
}

bool put_text_before_margin(const uint8_t* run, int len);

// A Hazeltine takes "~" as the lead-in of a command.
constexpr int hazeltine_lead_in = '~';

// The bytes the plain road writes as text.
bool is_text(int b) { return static_cast<unsigned>(b - 0x20) < 0x60; }

// Where the text from data[j] on stops: at end, or at the first byte below space or from
// stop_from up. That is 0x80 but for a Hazeltine, whose text stops at its lead-in "~" and so at
// DEL too (a run cut there goes on as the next one). Text is most of what hosts send, so it is
// looked at eight bytes at a time.
int text_end(const uint8_t* data, int j, int end, int stop_from) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    const uint64_t to_stop = ones * static_cast<uint64_t>(0x80 - stop_from);
    // The high bit of each byte of w that stops the text: adding 0x60 leaves it clear in a byte
    // below 0x20 or from 0xA0 up, adding to_stop sets it in one from stop_from to 0x9F. A byte
    // that neither stops carries nothing into the next, and a carry out of one that stops
    // changes only bytes above it. The first byte in memory is the lowest.
    const auto stops_in = [to_stop](const uint8_t* at) {
        uint64_t w;
        std::memcpy(&w, at, sizeof w);
        return ~((w + 0x6060606060606060ull) & ~(w + to_stop)) & highs;
    };
    // Sixteen bytes a step: the runs between controls are mostly shorter, and then the first
    // step finds their end whatever their length.
    for (; j + 16 <= end; j += 16) {
        const uint64_t low = stops_in(data + j);
        const uint64_t high = stops_in(data + j + 8);
        if ((low | high) != 0) {
            // Which half holds the first stop is picked by a mask, not a branch: a run's length
            // says nothing a predictor could learn.
            const uint64_t in_high = 0 - static_cast<uint64_t>(low == 0);
            const uint64_t first = (low & ~in_high) | (high & in_high);
            return j + static_cast<int>(in_high & 8) + __builtin_ctzll(first) / 8;
        }
    }
    for (; j + 8 <= end; j += 8) {
        const uint64_t stops = stops_in(data + j);
        if (stops != 0)
            return j + __builtin_ctzll(stops) / 8;
    }
#endif
    const auto span = static_cast<unsigned>(stop_from - 0x20);
    while (j < end && static_cast<unsigned>(data[j] - 0x20) < span)
        ++j;
    return j;
}

// Where text from data[j] on stops when every byte is read in seven bits: bytes with the eighth
// bit set are stored without it as the text takes them in, as the byte loop's run stores them.
int seven_bit_text_end(uint8_t* data, int j, int end, int stop_from) {
    for (; j < end; ++j) {
        const int b = data[j] & 0x7F;
        if (b < 0x20 || b >= stop_from)
            break;
        data[j] = static_cast<uint8_t>(b);
    }
    return j;
}

// What the byte loop makes of a byte with the eighth bit set in a class with its own parser,
// for the modes in force (plain_stream_allowed holds: no printing, no Hebrew).
struct HighBytes {
    // Taken as the byte without it, in text and inside sequences alike.
    bool masked = false;
    // Text of the upper half (under a national set a C1 byte too, but for a CSI read as ESC);
    // a C1 byte outside a national set is a control.
    bool text = false;
    // Passed on whole inside sequences, and as a control.
    bool kept = false;
};

HighBytes high_bytes(const Interp& c) {
    HighBytes h;
    if (!c.own_parser)
        return h;
    h.kept = on(mode_keep_8th_bit);
    const bool seven_bit_data = text_read_in_seven_bits();
    if (!h.kept && seven_bit_data && !c.seg.national) {
        h.masked = true;
        return h;
    }
    // A run that begins with a C1 byte reads the whole run through its own table there; and a
    // Hazeltine lead-in with the eighth bit set is one only at a run's start.
    if (on(mode_high_escapes_as_low))
        return h;
    h.text = c.seg.national ||
             (!seven_bit_data && (h.kept || c.cls != class_hazeltine));
    return h;
}

// A run of text as the byte loop writes it (but for the IBM held byte, which the caller sets).
void write_plain_run(const uint8_t* data, int i, int len) {
    if (st.pending_ops > pending_operation_limit)
        flush_pending_scroll();
    st.trace_line = false;
    data_hook_append(data + i, len);
    if (!put_text_before_margin(data + i, len))
        put_text(data, i, len, false);
    store_term_mode_on(mode_host_data_arrived);
}

int plain_stream_run(const Interp& c, uint8_t* data, int i, int end);

// An escape sequence, Hazeltine command or other control of a class with its own parser, from
// its first byte at data[i], given to the class's parser until it is over or the block ends;
// answers where it stopped.
int take_family_sequence(const Interp& c, const uint8_t* data, int i, int end, bool kept) {
    st.trace_line = true;
    // The byte loop applies the deferred-repaint rule to an ESC and to every byte inside a
    // sequence, though not to the Hazeltine lead-in or another control itself.
    bool first = data[i] != 27;
    do {
        int b = data[i];
        // Inside a sequence the byte loop hands the parser a byte without its eighth bit (but a
        // byte of a string the ANSI parser collects), unless that bit is kept; the data stays
        // as it is.
        if (b >= 0x80 && !kept && !string_takes_high_byte(b))
            b &= 0x7F;
        if (!first)
            deferred_repaint_rule(c.cls);
        first = false;
        dispatch_host_char(c.cls, b);
        ++i;
    } while (i < end && hook::in_escape_or_program());
    return i;
}

// A Hazeltine command at data[at] that changes nothing on the screen or in the modes (its byte
// is printable), carried out as the byte loop would but for the repaint rule of its second byte,
// which is the caller's; answers its length, or 0 for anything else.
int take_quiet_command(const uint8_t* data, int at, int end) {
    constexpr int command_length = 2;
    if (hook::wyse_take_quiet_command(data + at, end - at) != command_length)
        return 0;
    // What the byte loop leaves besides: the command in the escape buffer.
    std::memcpy(st.escape, data + at, command_length);
    st.escape[command_length] = 0;
    st.escape_len = command_length;
    st.trace_line = true;
    return command_length;
}

struct TextRun {
    int from;
    int to;
};

// A run of text that stops at a Hazeltine lead-in: each command there that changes nothing and
// has text after it is taken, and the text before it moves up over it, so that the text on both
// sides is written as one run. Answers the run as it is then.
TextRun join_text_over_quiet_commands(uint8_t* data, TextRun run, int end) {
    int& i = run.from;
    int& j = run.to;
    while (j + 2 < end && data[j] == hazeltine_lead_in && is_text(data[j + 2])) {
        const int taken = take_quiet_command(data, j, end);
        if (taken <= 0)
            break;
        std::memmove(data + i + taken, data + i, static_cast<size_t>(j - i));
        i += taken;
        j = text_end(data, j + taken, end, hazeltine_lead_in);
    }
    return run;
}

// Takes text runs, CR, LF and the control sequences of ansi_take_plain_csi from data[i] on, as
// long as plain_stream_allowed holds; a class with its own parser has its other controls and
// sequences taken too, and its bytes with the eighth bit set as high_bytes says. Answers where
// the byte loop goes on. A run that goes on into bytes with the eighth bit set that the road
// does not read is left whole to the byte loop. The cursor's status fields are brought up to
// date once, at the end. A Hazeltine command that changes nothing is taken out of the text
// around it, whose first part moves up over it (the bytes before data[i] that this leaves
// behind are not looked at again).
int take_plain_stream(const Interp& c, uint8_t* data, int i, int end) {
    hold_cursor_fields();
    // Text, CR, LF and the sequences taken besides a class's own leave the character sets as
    // they are.
    hold_text_tables();
    const int at = plain_stream_run(c, data, i, end);
    release_text_tables();
    release_cursor_fields();
    return at;
}

int plain_stream_run(const Interp& c, uint8_t* data, int i, int end) {
    // Nothing taken here touches the IBM held byte: it is set once, before the first run.
    bool held_byte_set = false;
    // The lead-in of commands inside text (-1 matches no byte), and where text ends.
    const int lead_in = c.cls == class_hazeltine ? hazeltine_lead_in : -1;
    const int text_stop = c.cls == class_hazeltine ? hazeltine_lead_in : 0x80;
    // deferred_repaint_rule as the byte loop applies it. What it reads changes only through a
    // sequence, and once the repaint is deferred it stays so for the block unless a sequence
    // changes that: it is looked at again only after a sequence.
    bool defers_repaint = c.own_parser && repaint_deferred_by(c.cls);
    auto repaint_rule = [&] {
        if (defers_repaint) {
            store_term_mode_on(mode_deferred_repaint);
            defers_repaint = false;
        }
    };
    HighBytes high = high_bytes(c);
    // A run of upper-half text takes its tables from GR.
    const auto upper_half_shifted = [] {
        bool shifted = false;
        effective_set(GR_POSITION, &shifted);
        return shifted;
    };
    bool upper_shifted = high.text && upper_half_shifted();
    // After a control or a sequence: whether the road may go on, and with what it reads.
    auto goes_on = [&] {
        hold_text_tables();
        defers_repaint = repaint_deferred_by(c.cls);
        // A sequence cut by the block's end, or one that changed what the road may take or
        // the terminal's type, is left to the byte loop.
        if (hook::in_escape_or_program() || is_national_upss() != c.seg.national ||
            emulation_class() != c.cls || reading_held() || !plain_stream_allowed(c))
            return false;
        high = high_bytes(c);
        upper_shifted = high.text && upper_half_shifted();
        return true;
    };
    auto write_run = [&](int from, int to) {
        if (!held_byte_set) {
            hook::ibm_set_held_byte(1);
            held_byte_set = true;
        }
        if (to < end)
            repaint_rule();
        write_plain_run(data, from, to - from);
    };
    // Upper-half bytes that are controls where they are text.
    auto high_control = [&](int x) {
        return c.seg.national ? c.seg.csi_as_esc && x == 0x9B : x < 0xA0;
    };
    // The byte loop's runs keep to one half under a Hazeltine's national set; elsewhere text of
    // both halves is one run while no single shift waits.
    auto mixes = [&] { return high.text && !upper_shifted && !(c.seg.national && lead_in >= 0); };
    // Where text of either half from data[j] on ends.
    auto text_of_both_halves_end = [&](int j) {
        while (j < end) {
            const int x = data[j];
            if (x < 0x80 ? !is_text(x) || x >= text_stop : high_control(x))
                break;
            ++j;
        }
        return j;
    };
    while (i < end) {
        int b = data[i];
        if (b >= 0x80 && !high.masked) {
            if (!high.text)
                return i;
            if (high_control(b)) {
                // Stored as the control it stands for, unless the eighth bit is kept: then it
                // goes to the parser whole.
                if (!high.kept) {
                    b &= 0x7F;
                    data[i] = static_cast<uint8_t>(b);
                }
            } else {
                // A lead-in with the eighth bit set begins a command where the byte loop finds
                // it at a run's start: left to the byte loop.
                if ((!high.kept && (b & 0x7F) == lead_in) || upper_shifted)
                    return i;
                int j = i + 1;
                if (mixes()) {
                    j = text_of_both_halves_end(j);
                } else {
                    while (j < end && data[j] >= 0x80 && !high_control(data[j]))
                        ++j;
                }
                write_run(i, j);
                i = j;
                continue;
            }
        } else if (b >= 0x80) {
            // The byte loop stores such a byte without its eighth bit, be it text or control.
            b &= 0x7F;
            data[i] = static_cast<uint8_t>(b);
        }
        if (is_text(b) && b != lead_in) {
            int j = text_end(data, i + 1, end, text_stop);
            if (j < end && data[j] >= 0x80) {
                if (high.masked)
                    j = seven_bit_text_end(data, j, end, text_stop);
                else if (mixes())
                    j = text_of_both_halves_end(j);
            }
            if (j < end && data[j] == lead_in) {
                const TextRun joined = join_text_over_quiet_commands(data, {i, j}, end);
                if (joined.from != i)
                    repaint_rule();
                i = joined.from;
                j = joined.to;
            }
            if (j < end && data[j] >= 0x80 && !high.masked && !high.text)
                return i;
            write_run(i, j);
            i = j;
            continue;
        }
        if (c.own_parser && (b == 27 || b == lead_in)) {
            if (b == lead_in) {
                const int taken = take_quiet_command(data, i, end);
                if (taken > 0) {
                    repaint_rule();
                    i += taken;
                    continue;
                }
            }
            // A family's sequence may change the character sets and write with them before it
            // ends (a line-graphics character): the tables are not held across it.
            release_text_tables();
            i = take_family_sequence(c, data, i, end, high.kept);
            if (!goes_on())
                return i;
            continue;
        }
        if (b == 27) {
            bool settled = false;
            const int taken = hook::ansi_take_plain_csi(data + i, end - i, &settled);
            if (taken <= 0)
                return i;
            st.trace_line = true;
            i += taken;
            if (!settled || emulation_class() != c.cls)
                return i;
            continue;
        }
        if (b != '\r' && b != '\n') {
            if (!c.own_parser)
                return i;
            // Any other control goes to the family's parser as the byte loop hands it over,
            // with the rest of a sequence it begins.
            repaint_rule();
            overstrike_flush();
            if (b == '\t')
                data_hook_tab();
            if (b == '\f')
                data_hook_deliver(b);
            flush_pending_scroll();
            release_text_tables();
            i = take_family_sequence(c, data, i, end, high.kept);
            if (!goes_on() || (b == '\f' && data_hook_callback()))
                return i;
            continue;
        }
        repaint_rule();
        st.trace_line = true;
        data_hook_deliver(b);
        ++i;
        if (b == '\n') {
            host_line_feed(c.cls);
        } else {
            carriage_return_to_margin();
            if (on(mode_cr_as_crlf)) {
                host_line_feed(c.cls);
                st.crlf_flag = true;
                return i;
            }
        }
        // A line handed to the data hook's reader may have started anything.
        if (data_hook_callback())
            return i;
    }
    return i;
}

// ---- put_text

enum class PosKind { cursor, write, print };

PosKind write_position_kind(int cls) {
    if (on(TM_IBM_PRINTER_SESSION))
        return PosKind::print;
    if ((is_ibm_class(cls) && !on(mode_text_record)) ||
        (cls == class_tandem && on(TM_TANDEM_BLOCK)))
        return PosKind::write;
    return PosKind::cursor;
}

void load_position(PosKind kind, int* row, int* col) {
    switch (kind) {
        case PosKind::print: hook::ibm_get_print_position(row, col); break;
        case PosKind::write:
            *row = get_write_row();
            *col = get_write_col();
            break;
        case PosKind::cursor:
            *row = get_cursor_row();
            *col = get_cursor_col();
            break;
    }
    *row = std::max(*row, 1);
    *col = std::max(*col, 1);
}

void store_position(PosKind kind, int row, int col) {
    switch (kind) {
        case PosKind::print: hook::ibm_set_print_position(row, col); break;
        case PosKind::write: set_write_position(row, col); break;
        case PosKind::cursor: move_cursor(row, col); break;
    }
}

struct Writer {
    int cls;
    PosKind kind;
    bool rtl;
    bool wrap_to_top;
    bool wyse60;
    int row;
    int col;
};

// The last column text may take on a row: a double-width line holds half the screen's columns,
// as the cursor keeps to.
int row_last_col(int row) {
    const int cols = get_screen_cols();
    return get_line_size(row_to_line(row)) & line_double_width ? std::max(1, cols / 2) : cols;
}

// The right margin on a row, which a double-width line brings in to its own last column.
int row_right_margin(int row) { return std::min(get_right_margin(), row_last_col(row)); }

// The cells a run may fill from the position before the line ends. With field_ahead, whether a
// protected cell before the margin ends them (a Wyse 60 under protect mode).
int room_at(const Writer& w, bool* field_ahead = nullptr) {
    int room;
    if (w.rtl) {
        const int left = get_left_margin();
        room = w.col >= left ? w.col - left + 1 : w.col;
    } else {
        const int right = row_right_margin(w.row);
        room = w.col > right ? row_last_col(w.row) - w.col + 1 : right - w.col + 1;
    }
    // Inserted text pushes the protected cells ahead of it along the line: only the first cell
    // must be free, as it is for each character in turn.
    if (w.wyse60 && on(TM_INSERT)) {
        if (room > 0 && attr_has_any(cell_offset(w.row, w.col), attr_protected))
            room = 0;
    } else if (w.wyse60) {
        int free_cells = 0;
        while (free_cells < room) {
            const int c = w.rtl ? w.col - free_cells : w.col + free_cells;
            if (attr_has_any(cell_offset(w.row, c), attr_protected))
                break;
            ++free_cells;
        }
        if (field_ahead)
            *field_ahead = free_cells < room;
        room = free_cells;
    }
    return std::max(room, 0);
}

// Writes n bytes at the writer's position without moving it.
void write_piece(const Writer& w, int col, const uint8_t* bytes, int n) {
    int done = 0;
    int c = col;
    int widest = 0;
    while (done < n) {
        const int m = std::min(write_cells_max, n - done);
        const int written = write_cells(w.row, c, bytes + done, m);
        widest += std::max(written, m);
        done += m;
        c += w.rtl ? -m : m;
    }
    trace_bytes(bytes, n);
    if (st.pending_ops > 0) {
        ++st.pending_ops;
        return;
    }
    const int first = w.rtl ? std::max(1, col - widest + 1) : col;
    hook::repaint_cells(w.row, first, 1, widest, true);
}

// put_text for a run that ends before the right margin of the cursor's line, with no wrap
// pending, no push typing and text running rightward: the run is written and the cursor moves
// past it. Answers false, having done nothing, for any other run. The class is one the plain
// road takes: it writes at the cursor and skips no protected cells.
bool put_text_before_margin(const uint8_t* run, int len) {
    if (st.pending_wrap || st.push_active || on(TM_RIGHT_TO_LEFT_SCREEN))
        return false;
    const int row = get_cursor_row();
    const int col = get_cursor_col();
    if (row < 1 || col < 1 || col + len > row_right_margin(row))
        return false;
    const int cls = emulation_class();
    if (len <= write_cells_max) {
        // write_piece for a run that is one piece, left to right.
        const int written = write_cells(row, col, run, len);
        trace_bytes(run, len);
        if (st.pending_ops > 0)
            ++st.pending_ops;
        else
            hook::repaint_cells(row, col, 1, std::max(written, len), true);
    } else {
        Writer w{};
        w.cls = cls;
        w.kind = PosKind::cursor;
        w.row = row;
        w.col = col;
        write_piece(w, col, run, len);
    }
    if (!move_cursor_right_in_view(col + len))
        move_cursor(row, col + len);
    if (cls == class_tandem && row > get_memory_last_row())
        set_memory_last_row(row);
    return true;
}

// Whether put_run would write a run of the class at the cursor, skipping no protected cells and
// with no form or status line to keep to: put_text_before_margin may take it then.
bool writes_plainly_at_cursor(int cls) {
    return cls != class_hp && !is_ibm_class(cls) && write_position_kind(cls) == PosKind::cursor &&
           !(get_term_mode(TM_EMULATION_TYPE) == type_wyse60 && on(mode_erasure)) &&
           !on(TM_CURSOR_ON_STATUS_LINE);
}

// The move to the next line when a run wraps.
void next_line(Writer& w) {
    w.col = w.rtl ? get_right_margin() : get_left_margin();
    if (w.kind == PosKind::print) {
        print_crlf();
        ++w.row;
        return;
    }
    if (w.cls == class_hp) {
        hook::hp_line_feed();
        w.row = get_cursor_row();
        return;
    }
    if (w.row == get_scroll_bottom()) {
        if (w.wrap_to_top)
            w.row = get_scroll_top();
        else
            scroll_region_pending();
    } else if (w.row < get_screen_rows()) {
        ++w.row;
    }
}

int last_cell_col(const Writer& w, int room) { return w.rtl ? w.col - room + 1 : w.col + room - 1; }

// The run ends at the margin: the position stays on the last cell and the wrap waits for the
// next character (at once under immediate wrap). Answers whether a wrap is left pending.
bool end_at_margin(Writer& w, int room, bool autowrap) {
    w.col = last_cell_col(w, room);
    if (!autowrap)
        return false;
    if (on(mode_immediate_wrap)) {
        next_line(w);
        return false;
    }
    return true;
}

// Push typing, one character at a time.
void push_one(Writer& w, const uint8_t* byte) {
    const int n = st.push_count;
    const int b = *byte & 0x7F;
    const bool digit_or_upper = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z');
    const bool reverse_entry = w.cls != class_hp || hook::hp_reverse_entry();
    const bool right_to_left_char =
        reverse_entry && (is_hebrew_letter(b) || (n == 0 && !digit_or_upper));
    if (right_to_left_char || (!w.rtl && w.cls != class_hp)) {
        w.col = std::max(1, w.col - n);
        write_piece(w, w.col, byte, 1);
        w.col = std::max(1, w.col - 1);
        st.push_count = 0;
        return;
    }
    if (w.rtl) {
        if (n > 0 && w.col - n >= 1 && !(w.cls == class_hp && on(TM_INSERT)))
            move_cells(cell_offset(w.row, w.col - n + 1), cell_offset(w.row, w.col - n), n);
    } else if (n > 0 && w.col + n <= get_screen_cols()) {
        move_cells(cell_offset(w.row, w.col), cell_offset(w.row, w.col + 1), n);
    }
    write_piece(w, w.col, byte, 1);
    const int from = w.rtl ? std::max(1, w.col - n) : w.col;
    hook::repaint_cells(w.row, from, 1, n + 2, true);
    st.push_count = n + 1;
}

}  // namespace

static const ProcessStateReset reset_front_end{&reset_front_end_state};

// ---- Poll and pass

bool host_poll_busy() { return st.poll_busy; }

void set_host_poll_busy(bool busy) { st.poll_busy = busy; }

namespace {

// Hold Screen (scroll lock) keeps the host's bytes unread; in an IBM session only while typing
// back.
bool reading_held() {
    return on(TM_SCROLL_LOCK) && (!on(TM_IBM_SESSION) || on(mode_type_back));
}

}  // namespace

bool host_reading_held() { return reading_held(); }

int poll_host() {
    if (st.poll_busy)
        return 0;
    // Polled while the screen is held too, so that a link lost meanwhile takes its kept bytes.
    drop_held_back_of_lost_link();
    if (reading_held())
        return 0;
    if (hook::get_session_param(session_param_comm_type) == comm_type_not_polled)
        return 0;
    const int result = pump_host_data();
    if (emulation_class() == class_tandem && on(TM_LINE_EDIT)) {
        if (line_edit_pending())
            line_edit_poll();
        if (on(mode_line_edit_service)) {
            const char* service = get_session_string(get_current_session(), CS_SERVICE_NAME);
            std::string line = service ? service : "";
            line += '\r';
            line_edit_echo_string(line.c_str());
            reset_term_mode(mode_line_edit_service);
            set_term_mode(mode_line_edit_service_sent);
        }
    }
    return result;
}

int host_read_limit() {
    const int cls = emulation_class();
    int lines = on(TM_SMOOTH_SCROLL) ? 1 : speed_code_lines(get_term_mode(mode_scroll_speed));
    if (lines <= 0)
        lines = speed_default_lines;
    const long limit = static_cast<long>(lines) * std::max(1, get_margin_width());
    if (is_ibm_class(cls) || cls == class_hp || hook::kermit_active() || limit > HOST_DATA_MAX)
        return HOST_DATA_MAX;
    return static_cast<int>(limit);
}

int pump_host_data() {
    HostIo* io = host_io();
    if (!io || !io->is_connected() || !receive_buffer())
        return 0;
    const int cls = emulation_class();
    const bool ibm_class = is_ibm_class(cls);
    if (!ibm_class)
        reset_term_mode(mode_text_record);
    const int limit = host_read_limit();

    if (AuxDevice* aux = hook::get_aux_device1(); aux && hook::aux_is_connected(aux)) {
        const int got = std::min(hook::aux_read(aux, receive_buffer(), limit), limit);
        if (got > 0)
            host_io_write(receive_buffer(), got);
    }

    int mark = RECORD_MARK_NONE;
    st.drain_cut_short = false;
    const Stopwatch slice;
    // The bytes a hold kept back come first, then the text kept from the end of a discard: the
    // host's later bytes follow them.
    int n = ibm_class ? 0 : take_held_back(limit);
    bool replayed = n > 0;
    if (n == 0)
        n = take_discarded_text(limit);
    if (n == 0) {
        n = read_host(io, limit, &mark);
        watch_quiet_call(n > 0);
    }
    if ((n == 0 || is_read_error(n)) && mark == RECORD_MARK_NONE) {
        if (io->take_status_refresh_request())
            mark_host_status_changed();
        if (n == 0) {
            hook::ascii_send_pump();
            return 0;
        }
        post_connection_lost(io, n);
        return 0;
    }

    hook::ibm_set_host_data_in_progress(true);
    hook::sys_display_start_put_text();
    begin_screen_update();
    hook::status_disable_host_fields();
    clear_pending_scroll();
    hook::status_set_receiving(true);
    hook::sel_end_drag();
    return_view_to_live_screen(cls);
    const int old_batch = exchange_batch_flag(1);
    hold_print_job_ends(true);
    // Unless the scroll speed sets a pace, the pass goes on reading the blocks that are waiting
    // until its time slice is used up, so a burst is taken in at the speed of the interpreter and
    // painted once; the window's events are served between passes.
    const bool drain = !ibm_class && !host_read_paced();
    // A paced pass (a line's worth of bytes) is painted once at its end as well: a scroll or a
    // run of text within it then costs no drawing of its own.
    const bool defer = !ibm_class;
    if (defer)
        repaint_defer_begin();
    bool matched = false;

    for (int reads = 1;; ++reads) {
        bool pass_ends = false;
        if (is_ibm_event(n)) {
            perform_ibm_event(n);
        } else if (!ibm_class) {
            uint8_t* rec = record_buffer();
            if (rec && replayed) {
                interpret_held_back(rec, n);
                matched = true;
            }
            const int dropped =
                rec && n > 0 && !replayed ? discarded_length(receive_buffer(), n) : 0;
            if (rec && !replayed && n > dropped) {
                const uint8_t* kept = receive_buffer() + dropped;
                std::memcpy(rec, kept, static_cast<size_t>(n - dropped));
                // The type the last read left, which a sequence of it may have changed.
                st.in_host_block = true;
                process_host_data(rec, n - dropped, emulation_class());
                st.in_host_block = false;
                io->match_wait_strings(kept, n - dropped);
                matched = true;
            }
            pass_ends = !drain || slice.elapsed_ms() >= HOST_DRAIN_SLICE_MS;
            st.drain_cut_short = drain && pass_ends && n > 0;
        } else {
            pass_ends = assemble_ibm_record(cls, n, mark);
        }
        reset_term_mode(mode_waiting_for_host);
        // Hold Screen turned on by the host stops the reading here, as the next poll would: what
        // the pass takes in must not depend on how much of its time slice was left.
        if (pass_ends || reading_held() || reads >= reads_per_pass_limit)
            break;
        n = ibm_class ? 0 : take_held_back(limit);
        replayed = n > 0;
        if (!replayed)
            n = read_host(io, limit, &mark);
        if ((n == 0 || is_read_error(n)) && mark == RECORD_MARK_NONE)
            break;
    }

    // Key names and menu options on a character-cell screen become hot spots too.
    if (!ibm_class && cls != class_dg && cls != class_dg_alt)
        hook::ibm_hot_spot_scan();
    hold_print_job_ends(false);
    flush_pending_scroll();
    if (defer)
        repaint_defer_end();
    hook::status_enable_host_fields();
    end_screen_update();
    exchange_batch_flag(old_batch);
    sync_view_left(true);
    hook::sys_display_end_put_text();
    io->request_status_refresh();
    if (is_read_error(n))
        post_connection_lost(io, n);
    hook::ibm_set_host_data_in_progress(false);
    hook::ibm_replay_typeahead();
    if (n > 0 && !matched)
        io->match_wait_strings(receive_buffer(), n);
    hook::status_set_receiving(false);
    return 1;
}

bool host_read_paced() {
    const int cls = emulation_class();
    if (is_ibm_class(cls) || cls == class_hp || hook::kermit_active())
        return false;
    return on(TM_SMOOTH_SCROLL) || get_term_mode(mode_scroll_speed) != speed_unlimited;
}

bool host_drain_cut_short() { return st.drain_cut_short; }

void host_discard_until_quiet(int quiet_ms, int longest_ms, HostTextTail text_tail,
                              HostDiscardEnded ended, HostPeerMark peer_mark) {
    if (st.discarding)
        end_discard();
    st.discarding = quiet_ms > 0;
    st.discard_ended = ended;
    if (!st.discarding)
        end_discard();
    st.discard_text_tail = text_tail;
    st.discard_peer_mark = peer_mark;
    st.discarded_text.clear();
    st.discard_started_ms = st.discard_last_ms = clock_now_ms();
    st.discard_quiet_ms = quiet_ms;
    st.discard_longest_ms = longest_ms;
}

void host_discard_bytes(const uint8_t* data, int n) {
    if (data && n > 0)
        discarded_length(data, n);
}

bool host_discarding() { return st.discarding; }

void host_call_when_quiet(int quiet_ms, int longest_ms, HostDiscardEnded call) {
    run_quiet_call();
    st.quiet_call = call;
    st.quiet_call_started_ms = st.quiet_call_last_ms = clock_now_ms();
    st.quiet_call_ms = quiet_ms;
    st.quiet_call_longest_ms = longest_ms;
}

void host_discard_stop() {
    run_quiet_call();
    // The host's text kept so far stays: it is shown first in the next pass, before the echo
    // of what was typed and whatever else the host sends later.
    end_discard();
}

bool ibm_record_was_cut() { return st.ibm_record_cut; }

// ---- Blocks

namespace {

// Whether no byte of the block has its high bit set (eight bytes at a time).
bool all_ascii(const uint8_t* data, int length) {
    int i = 0;
    for (; i + 8 <= length; i += 8) {
        uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        if (word & 0x8080808080808080ull)
            return false;
    }
    for (; i < length; ++i)
        if (data[i] & 0x80)
            return false;
    return true;
}

void process_block(uint8_t* data, int length, int cls, bool decode_utf8) {
    if (!data || length < 1)
        return;
    hook::printer_hold_output(true);
    if (is_ibm_class(cls)) {
        interpret_host_batch(data, 0, length);
        hook::ibm_end_of_record();
    } else {
        if (decode_utf8 && utf8_data_on() && st.utf8_expect == 0 && all_ascii(data, length)) {
            // Decoding leaves such a block as it is, and interpreting it changes none of its
            // bytes: it is interpreted in place.
            interpret_host_batch(data, 0, length);
        } else if (decode_utf8 && utf8_data_on()) {
            // Decoding may add one blank for a sequence the previous block left open.
            std::vector<uint8_t> decoded(static_cast<size_t>(length) + 1, 0);
            std::memcpy(decoded.data(), data, static_cast<size_t>(length));
            const int n = decode_utf8_input(decoded.data(), length, length + 1);
            if (n < 1) {
                hook::printer_hold_output(false);
                return;
            }
            const bool was_decoded = std::exchange(st.host_block_decoded, true);
            interpret_host_batch(decoded.data(), 0, n);
            st.host_block_decoded = was_decoded;
        } else {
            interpret_host_batch(data, 0, length);
        }
        if (cls == class_tandem) {
            hook::tandem_track_last_line();
            if (length >= 2 && data[length - 2] == 4 && data[length - 1] == 5)
                hook::tandem_host_eot_enq();
        }
        if (cls == class_hp)
            hook::hp_end_of_block();
    }
    // After every block, whatever its last byte: the attribute cells' look must not depend on
    // where the stream was cut. The spread draws again the rows whose cells it changes.
    if (on(mode_wyse_embedded_attrs))
        hook::wyse_spread_protect_attributes();
    // What the block printed reaches the printer now, not when more comes.
    hook::printer_hold_output(false);
    if (on(mode_deferred_repaint)) {
        const bool held = attribute_cells_hold_drawing();
        reset_term_mode(mode_deferred_repaint);
        if (held) {
            // What the block changed was gathered while its drawing was held back: the scroll
            // still to be shown, then those cells, compared with what the window shows.
            flush_pending_scroll();
            repaint_held();
            // Only cells were drawn: the status line shows its values still, and those the
            // block changed are drawn.
            hook::status_refresh_changed();
        } else {
            repaint_held();
            hook::repaint_screen();
            hook::status_refresh();
        }
        st.pending_ops = 0;
        st.pending_lines = 0;
    }
}

}  // namespace

void process_host_data(uint8_t* data, int length, int cls) {
    process_block(data, length, cls, true);
}

void process_received_data(uint8_t* data, int length, int cls) {
    process_block(data, length, cls, false);
}

void process_seen_host_data(uint8_t* data, int length, int cls) {
    const bool was = std::exchange(st.held_back_replayed, true);
    process_block(data, length, cls, false);
    st.held_back_replayed = was;
}

void interpret_host_batch(uint8_t* data, int start, int length) {
    const int old = exchange_batch_flag(1);
    interpret_host_data(data, start, length);
    exchange_batch_flag(old);
}

void interpret_host_data(uint8_t* data, int start, int length) {
    if (!data)
        return;
    if (!st.held_back_replayed)
        hook::sys_host_data_hook(reinterpret_cast<const char*>(data + start), length);
    if (length < 1 || start < 0)
        return;
    // A host block's bytes after a control that puts the screen on hold wait with the host's
    // later bytes. Text the interpreter is given meanwhile (an echo) is not the host's.
    const bool host_block = st.in_host_block;
    st.in_host_block = false;
    struct HostBlockEnd {
        bool was;
        ~HostBlockEnd() { st.in_host_block = was; }
    } host_block_end{host_block};
    Interp c{};
    take_class(c, emulation_class());
    if (is_ibm_class(c.cls)) {
        if (c.cls == class_ibm3270 && on(TM_IBM_PRINTER_SESSION) && hook::ibm_is_alternate_size())
            return;
        const bool text = on(mode_text_record);
        if (hook::ibm_data_stream_notify(data + start, length, text))
            return;
        if (!text) {
            // A file-transfer data block that began in an earlier record takes its bytes first.
            int taken = 0;
            if (hook::indfile_receiving())
                taken = std::clamp(hook::indfile_receive_data(data + start, length), 0, length);
            if (taken < length)
                hook::ibm_data_stream_input(data + start + taken, length - taken);
            return;
        }
        c.ibm_text = true;
    }
    if (!on(TM_UNSCALED_SCREEN))
        hook::sys_update_vscroll_range();
    // A receive that shows its data gets a copy first; the receive's own flag decides.
    if (get_term_mode(mode_ascii_binary) != 0 && !st.held_back_replayed)
        hook::ascii_recv_binary(data + start, length);

    c.seg = segment_flags(c.cls);
    const int end = start + length;
    int i = start;
    const bool hold_keeps_rest = host_block && !c.ibm_text && !reading_held();
    // Whether a control just put the screen on hold; the bytes from `at` on are then kept.
    bool kept = false;
    auto held_from = [&](int at) {
        if (!hold_keeps_rest || !reading_held())
            return false;
        kept = true;
        keep_held_back(data + at, end - at);
        return true;
    };
    // The cursor moves with every run and control: its status fields are brought up to date
    // once, when the block is done, as the plain road does for its stretches.
    hold_cursor_fields();
    // Once text with eighth-bit bytes turns up, the rest of the block is left to the byte loop:
    // such text is more likely to follow, and the lean road would only look at it twice.
    bool plain = true;
    while (i < end) {
        if (plain && plain_stream_allowed(c)) {
            i = take_plain_stream(c, data, i, end);
            if (emulation_class() != c.cls && !c.ibm_text)
                take_class(c, emulation_class());
            if (i >= end || held_from(i))
                break;
            plain = data[i] < 0x20 || (c.cls == class_hazeltine && data[i] == '~');
        }
        bool one_byte = false;
        if (!on(TM_SHOW_CONTROLS)) {
            bool run = false;
            while (i < end && !run) {
                if (bytes_take_transfer(data, i, end))
                    continue;
                const bool national = c.seg.national;
                switch (handle_byte(c, data, i, end)) {
                    case Step::consumed: break;
                    case Step::run: run = true; break;
                    case Step::run_one:
                        run = true;
                        one_byte = true;
                        break;
                }
                // A sequence may have moved the terminal to another type: the bytes after it
                // are that type's, wherever the read ends.
                if (emulation_class() != c.cls && !c.ibm_text)
                    take_class(c, emulation_class());
                else if (is_national_upss() != national)
                    c.seg = segment_flags(c.cls);
                // One that turns on the display of controls leaves the bytes after it to be
                // shown, as they would be at the start of the next read.
                if (on(TM_SHOW_CONTROLS) || (i < end && held_from(i)))
                    break;
            }
        }
        if (i >= end || kept)
            break;

        if (st.pending_ops > pending_operation_limit)
            flush_pending_scroll();
        hook::ibm_set_held_byte(1);
        if (st.trace_line) {
            trace_text("\n");
            st.trace_line = false;
        }
        int len = run_length(c, data, i, end, one_byte);
        const int print_state = get_term_mode(TM_PRINT_STATE);
        if (print_state != 0)
            print_run(data + i, len);
        if (print_state != print_controller) {
            if (c.cls == class_hp && on(TM_SHOW_CONTROLS) && st.hp_esc_seen) {
                // Display functions end with the "Z" after an ESC: the rest is interpreted again.
                const auto* z =
                    static_cast<const uint8_t*>(std::memchr(data + i, 'Z', size_t(len)));
                if (z) {
                    len = static_cast<int>(z - (data + i)) + 1;
                    st.hp_esc_seen = false;
                    data_hook_append(data + i, len);
                    put_text(data, i, len, false);
                    reset_term_mode(TM_SHOW_CONTROLS);
                    i += len;
                    continue;
                }
            }
            data_hook_append(data + i, len);
            if (i + len < end)
                deferred_repaint_rule(c.cls);
            if (!writes_plainly_at_cursor(c.cls) || !put_text_before_margin(data + i, len))
                put_text(data, i, len, false);
            store_term_mode_on(mode_host_data_arrived);
        }
        i += len;
        if (is_national_upss() != c.seg.national)
            c.seg = segment_flags(c.cls);
    }
    flush_print_batch();
    release_cursor_fields();
    if (c.ibm_text)
        set_write_position(get_cursor_row(), get_cursor_col());
}

void dispatch_host_char(int cls, int byte) {
    // The ANSI parser, which most classes use, takes the byte as it is.
    if (parser_is_ansi(cls)) {
        hook::ansi_host_char(byte);
        return;
    }
    const bool mask = !on(TM_EIGHT_BIT_DATA) || on(mode_keep_8th_bit);
    const int masked = mask ? byte & 0x7F : byte;
    switch (cls) {
        case class_dg:
        case class_dg_alt: {
            hook::clear_escape_pending();
            if (const int lead = hook::dg_pending_lead()) {
                escape_append(masked);
                hook::dg_host_char(lead, masked);
            } else {
                escape_reset();
                escape_append(masked);
                hook::dg_host_char(masked, 0);
            }
            break;
        }
        case class_wyse:
        case class_tvi:
        case class_adds:
        case class_hazeltine: {
            hook::clear_escape_pending();
            const int b = (cls == class_wyse || cls == class_tvi) ? masked : byte;
            if (const int lead = hook::wyse_pending_lead()) {
                escape_append(b);
                hook::wyse_host_char(lead, b);
            } else {
                escape_reset();
                escape_append(b);
                hook::wyse_host_char(b, 0);
            }
            break;
        }
        case class_ibm3270:
        case class_ibm5250: break;
        case class_tandem: hook::tandem_host_char(byte); break;
        case class_hp: hook::hp_host_char(byte); break;
        case class_ibm3151: {
            if (const int lead = hook::ibm3151_pending_lead()) {
                escape_append(masked);
                hook::ibm3151_host_char(lead, masked);
            } else if (hook::in_escape_or_program()) {
                hook::ansi_host_char(masked);
            } else {
                escape_reset();
                escape_append(masked);
                hook::ibm3151_host_char(masked, 0);
            }
            break;
        }
        default: hook::ansi_host_char(byte); break;
    }
}

namespace {

// Where a form run goes whole after passing a protected field start: put_run writes it there
// without a step of its own.
struct FormPosition {
    bool passed = false;
    int row = 0;
    int col = 0;
};

// The bytes at the start of a run whose eighth bits are all the first one's.
int one_half_length(const uint8_t* run, int length) {
    const int high = run[0] & 0x80;
    int n = 1;
    while (n < length && (run[n] & 0x80) == high)
        ++n;
    return n;
}

// The bytes of an HP form run that go into the field at the write position (moved on to the
// next field first when it is protected): up to the first protected cell or the line's end.
// One byte after a pending wrap, which next starts a line.
int form_piece(const uint8_t* run, int length, FormPosition* at) {
    if (st.pending_wrap || st.push_active)
        return 1;
    Writer w{};
    w.kind = write_position_kind(class_hp);
    w.rtl = on(TM_RIGHT_TO_LEFT_SCREEN);
    load_position(w.kind, &w.row, &w.col);
    if (is_cell_protected(cell_offset(w.row, w.col))) {
        // A form without a field to go on in: the run goes where it stands, whole.
        const bool whole = cell_offset(w.row, w.col) == st.form_run_end ||
                           hook::hp_pass_protected_field(&w.row, &w.col);
        if (whole || is_cell_protected(cell_offset(w.row, w.col))) {
            // Where the halves meet, the bytes after look for a field again.
            *at = {whole, w.row, w.col};
            return one_half_length(run, length);
        }
    }
    const int room = std::min(room_at(w), length);
    const int start = cell_offset(w.row, w.col);
    int n = 0;
    if (!w.rtl && room > 0 && cells_in_planes(start, room)) {
        // The cells to the right lie side by side in the attribute plane.
        n = first_byte_with(get_attr_plane() + start, 0, room, attr_protected | get_protect_mask());
    } else {
        while (n < room && !is_cell_protected(cell_offset(w.row, w.rtl ? w.col - n : w.col + n)))
            ++n;
    }
    return std::max(n, 1);
}

// Writes the run; answers how many of its bytes it took. All of them but for a Wyse 60 under
// protect mode, whose run stops where it meets a protected cell or the margin: the character
// after that is one aimed at the protected cell (or at the next line), and goes where addressing
// that cell puts it, as it does when the characters come one at a time; so the caller goes on
// with the rest as a run of its own.
int put_run(const uint8_t* run, int length, const FormPosition* at = nullptr) {
    Writer w{};
    w.cls = emulation_class();
    w.kind = write_position_kind(w.cls);
    w.wrap_to_top = w.kind == PosKind::write || on(TM_PAGE_MODE);
    w.wyse60 = get_term_mode(TM_EMULATION_TYPE) == type_wyse60 && on(mode_erasure);
    w.rtl = on(TM_RIGHT_TO_LEFT_SCREEN);
    load_position(w.kind, &w.row, &w.col);
    if (at && at->passed) {
        w.row = at->row;
        w.col = at->col;
    } else if (w.cls == class_hp && on(mode_hp_format) &&
               is_cell_protected(cell_offset(w.row, w.col))) {
        hook::hp_next_unprotected_field(&w.row, &w.col);
    }

    if (st.pending_wrap) {
        st.pending_wrap = false;
        next_line(w);
        trace_text("\n");
    }
    // A Wyse 60 under protect mode passes the protected cells its run is aimed at, however it
    // came to them, as when the host addresses the first of them.
    const bool own_cells = w.wyse60 && w.kind == PosKind::cursor;
    if (own_cells && is_cell_protected(cell_offset(w.row, w.col))) {
        move_cursor(w.row, w.col);
        hook::wyse_skip_protected();
        load_position(w.kind, &w.row, &w.col);
    }

    bool wrap_pending = false;
    bool field_ahead = false;
    int room = room_at(w, &field_ahead);
    int taken = length;
    const bool pushing = st.push_active && st.push_count < room;
    if (own_cells && field_ahead && room > 0 && !pushing) {
        // The run stops before a protected cell in the line and the position goes onto it, as
        // addressing it would: the character after is one aimed at that cell, not at the next
        // line.
        taken = std::min(length, room);
        write_piece(w, w.col, run, taken);
        w.col += w.rtl ? -taken : taken;
    } else if (own_cells && length > 1 && length > room && !pushing) {
        // With no room a character is dropped, as it is when it comes by itself.
        taken = std::max(room, 1);
        // The piece ends as a run that fills the room exactly does.
        if (room > 0) {
            write_piece(w, w.col, run, room);
            wrap_pending = end_at_margin(w, room, on(TM_AUTOWRAP) && !on(TM_CURSOR_ON_STATUS_LINE));
        }
    } else if (pushing) {
        for (int k = 0; k < length; ++k)
            push_one(w, run + k);
    } else if (room > 0) {
        // On the status line a run never wraps.
        const bool autowrap = on(TM_AUTOWRAP) && !on(TM_CURSOR_ON_STATUS_LINE);
        int remaining = length;
        while (remaining > 0) {
            if (remaining <= room) {
                write_piece(w, w.col, run, remaining);
                if (remaining == room)
                    wrap_pending = end_at_margin(w, room, autowrap);
                else
                    w.col += w.rtl ? -remaining : remaining;
                break;
            }
            if (!autowrap) {
                // The last character of the run takes the last cell of the line.
                if (room > 1)
                    write_piece(w, w.col, run, room - 1);
                write_piece(w, last_cell_col(w, room), run + remaining - 1, 1);
                w.col = last_cell_col(w, room);
                break;
            }
            write_piece(w, w.col, run, room);
            run += room;
            remaining -= room;
            next_line(w);
            room = room_at(w);
            if (room <= 0)
                break;
        }
    }

    store_position(w.kind, w.row, w.col);
    st.pending_wrap = wrap_pending;
    st.form_run_end = at && at->passed ? cell_offset(w.row, w.col) : -1;
    if (is_ibm_class(w.cls) && on(mode_text_record))
        set_write_position(w.row, w.col);
    if (w.cls == class_tandem && w.row > get_memory_last_row())
        set_memory_last_row(w.row);
    return taken;
}

// Whether an inserted run of length bytes at the cursor fits in the line before the right
// margin and in the room the insert shifts, as each part of it does then in turn (the room
// from the next part on being what the part before left).
bool insert_room_takes(int length) {
    if (st.pending_wrap || st.push_active || on(TM_RIGHT_TO_LEFT_SCREEN))
        return false;
    const int row = get_cursor_row();
    const int col = get_cursor_col();
    if (row < 1 || col < std::max(1, get_left_margin()) || col + length - 1 > row_right_margin(row))
        return false;
    // On a form a run at a protected cell goes on in the next field first.
    if (on(mode_hp_format) && is_cell_protected(cell_offset(row, col)))
        return false;
    return length <= insert_room(row, col);
}

// HP text. On a form it goes only into unprotected cells: where a run meets a protected cell it
// goes on in the next field, just as the next run would. Inserted text shifts the line once for
// each half of the run's bytes, which decides what the shifts push against a protected cell or
// a margin; a piece the room ahead of it takes whole is shifted the same at once.
void put_hp_text(const uint8_t* run, int length) {
    const bool form = on(mode_hp_format);
    const bool insert = on(TM_INSERT);
    while (length > 0) {
        FormPosition at;
        int n = form ? form_piece(run, length, &at) : length;
        // Left of the left margin each inserted character finds its own room.
        if (insert && !at.passed && !insert_room_takes(n))
            n = get_cursor_col() < get_left_margin() ? 1 : one_half_length(run, n);
        put_run(run, n, form ? &at : nullptr);
        run += n;
        length -= n;
    }
}

}  // namespace

void put_text(const uint8_t* data, int start, int length, bool /*double_byte*/) {
    if (!data || length < 1 || start < 0)
        return;
    const uint8_t* run = data + start;
    if (emulation_class() != class_hp) {
        while (length > 0) {
            const int taken = put_run(run, length);
            run += taken;
            length -= taken;
        }
        return;
    }
    put_hp_text(run, length);
}

// ---- UTF-8 input

int decode_utf8_input(uint8_t* buffer, int length, int capacity) {
    if (!buffer || length < 1)
        return 0;
    static std::vector<uint8_t> in;
    in.assign(buffer, buffer + length);
    int out = 0;
    auto put_byte = [&](int b) {
        if (out < capacity)
            buffer[out++] = static_cast<uint8_t>(b);
    };
    const Convert* cv = convert_object();
    const size_t n = in.size();
    for (size_t k = 0; k < n; ++k) {
        const uint8_t b = in[k];
        if (b < 0x80 && st.utf8_expect == 0) {
            // A run of ASCII bytes outside a sequence is copied as it is.
            size_t e = k + 1;
            while (e < n && in[e] < 0x80)
                ++e;
            const int room = std::max(capacity - out, 0);
            const int copied = static_cast<int>(std::min<size_t>(e - k, static_cast<size_t>(room)));
            std::memcpy(buffer + out, in.data() + k, static_cast<size_t>(copied));
            out += copied;
            k = e - 1;
            continue;
        }
        if (b < 0x80) {
            if (st.utf8_expect > 0) {
                st.utf8_expect = 0;
                put_byte(kBlankCode);
            }
            put_byte(b);
            continue;
        }
        if (b >= 0x80 && b <= 0xBF) {
            if (st.utf8_expect == 0) {
                put_byte(kBlankCode);
                continue;
            }
            st.utf8_value = (st.utf8_value << 6) | (b & 0x3F);
            if (--st.utf8_expect > 0)
                continue;
            const int32_t value = st.utf8_value;
            int byte = kBlankCode;
            if (value >= st.utf8_min && value <= 9835) {
                byte = cv ? convert_code(cv, value, kKindUnicode, kKindReceived)
                          : (value < 256 ? value : kBlankCode);
                // A character without a received byte is shown as a blank, never as a 0.
                if (byte == 0)
                    byte = kBlankCode;
            }
            put_byte(byte);
            continue;
        }
        if (st.utf8_expect > 0) {
            st.utf8_expect = 0;
            put_byte(kBlankCode);
        }
        // Lead bytes: continuation bytes that follow, value bits, smallest value allowed.
        struct Lead {
            int last;
            int follow;
            int bits;
            int32_t min;
        };
        static constexpr Lead leads[] = {{0xDF, 1, 0x1F, 0x80},
                                         {0xEF, 2, 0x0F, 0x800},
                                         {0xF7, 3, 0x07, 0x10000},
                                         {0xFB, 4, 0x03, 0x200000},
                                         {0xFD, 5, 0x01, 0x4000000}};
        const Lead* lead = nullptr;
        for (const Lead& l : leads) {
            if (b <= l.last) {
                lead = &l;
                break;
            }
        }
        if (!lead) {
            put_byte(kBlankCode);
            continue;
        }
        const int follow = lead->follow;
        const int32_t lead_bits = b & lead->bits;
        const int32_t min = lead->min;
        st.utf8_expect = follow;
        st.utf8_value = lead_bits;
        st.utf8_min = min;
    }
    return out;
}

void reset_utf8_decoder() {
    st.utf8_expect = 0;
    st.utf8_value = 0;
    st.utf8_min = 0;
}

// ---- Small predicates

bool is_ignored_control(int byte) {
    if (on(mode_nul_displayable))
        return byte >= 1 && byte <= 31;
    return byte >= 0 && byte <= 31;
}

bool is_national_upss() {
    const int upss = get_term_mode(TM_UPS_SET);
    return !on(TM_IBM_SESSION) && upss >= 33 && upss <= 61;
}

// ---- Pending scroll

int pending_scroll_lines() { return st.pending_lines; }
int pending_scroll_operations() { return st.pending_ops; }

void add_pending_scroll(int lines, int operations) {
    st.pending_lines += std::max(lines, 0);
    st.pending_ops += std::max(operations, 0);
}

void clear_pending_scroll() {
    st.pending_lines = 0;
    st.pending_ops = 0;
}

void flush_pending_scroll() {
    const bool held = attribute_cells_hold_drawing();
    if ((held || !on(mode_deferred_repaint)) && st.pending_ops > 0) {
        if (get_cursor_row() - st.pending_lines < get_scroll_top()) {
            if (held)
                repaint_hold_screen();
            else
                hook::repaint_screen();
        } else {
            scroll_region_by(st.pending_lines, true);
        }
    }
    clear_pending_scroll();
}

int scroll_speed_lines() {
    return on(TM_SMOOTH_SCROLL) ? 1 : speed_code_lines(get_term_mode(mode_scroll_speed));
}

// ---- Escape buffer

void escape_reset() {
    st.escape_len = 0;
    st.escape[0] = 0;
}

bool escape_append(int byte) {
    if (st.escape_len >= ESCAPE_MAX)
        return false;
    st.escape[st.escape_len++] = static_cast<char>(byte);
    st.escape[st.escape_len] = 0;
    return true;
}

void escape_append_bytes(const uint8_t* bytes, int n) {
    const int room = ESCAPE_MAX - st.escape_len;
    const int k = std::min(n, room);
    if (!bytes || k <= 0)
        return;
    std::memcpy(st.escape + st.escape_len, bytes, static_cast<size_t>(k));
    st.escape_len += k;
    st.escape[st.escape_len] = 0;
}

void escape_set_sequence(int lead, const uint8_t* text, int n) {
    const int k = std::min(std::max(n, 0), ESCAPE_MAX - 1);
    st.escape[0] = static_cast<char>(lead);
    // The texts of the sequences hosts send most are 4 to 16 bytes long: two copies of a fixed
    // size that overlap in the middle take them without a loop or a call.
    char* to = st.escape + 1;
    if (k >= 8 && k <= 16) {
        std::memcpy(to, text, 8);
        std::memcpy(to + k - 8, text + k - 8, 8);
    } else if (k >= 4 && k < 8) {
        std::memcpy(to, text, 4);
        std::memcpy(to + k - 4, text + k - 4, 4);
    } else if (k > 0) {
        std::memcpy(to, text, static_cast<size_t>(k));
    }
    st.escape_len = 1 + k;
    st.escape[st.escape_len] = 0;
}

bool escape_unappend() {
    if (st.escape_len == 0)
        return false;
    st.escape[--st.escape_len] = 0;
    return true;
}

int escape_last() { return st.escape_len ? static_cast<uint8_t>(st.escape[st.escape_len - 1]) : 0; }

const char* escape_buffer() { return st.escape; }

int escape_length() { return st.escape_len; }

// ---- Deferred wrap

bool get_pending_wrap() { return st.pending_wrap; }

void clear_pending_wrap() { st.pending_wrap = false; }

// ---- Push typing

void overstrike_begin() {
    st.push_active = true;
    st.push_count = 0;
}

void overstrike_end() {
    st.push_active = false;
    st.push_count = 0;
}

bool overstrike_active() { return st.push_active; }

int overstrike_count() { return st.push_count; }

void overstrike_flush() {
    if (st.push_count > 0)
        move_cursor_col(std::max(1, get_cursor_col() - st.push_count));
    st.push_count = 0;
}

bool overstrike_backspace() {
    if (!st.push_active || st.push_count <= 0)
        return false;
    const int n = st.push_count;
    const int row = get_cursor_row();
    const int col = get_cursor_col();
    if (on(TM_RIGHT_TO_LEFT_SCREEN)) {
        // The pushed characters end at the cursor; the newest is under it.
        const int first = std::max(1, col - n + 1);
        if (col - first > 0)
            move_cells(cell_offset(row, first), cell_offset(row, first + 1), col - first);
        erase_cells(cell_offset(row, first), 1);
        hook::repaint_cells(row, first, 1, n, true);
    } else {
        // The pushed characters start at the cursor; the newest is under it.
        const int last = std::min(get_screen_cols(), col + n - 1);
        if (last - col > 0)
            move_cells(cell_offset(row, col + 1), cell_offset(row, col), last - col);
        erase_cells(cell_offset(row, last), 1);
        hook::repaint_cells(row, col, 1, n, true);
    }
    st.push_count = n - 1;
    return true;
}
