#include "ibm/ibm_printer.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "comm/socket_table.h"
#include "display/status_line.h"
#include "emulations/host_scripts.h"
#include "engine/char_code.h"
#include "engine/code_pages.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "ibm/ibm_data_stream.h"
#include "ibm/ibm_hooks.h"
#include "ibm/ibm_screen.h"
#include "ibm/ibm_state.h"
#include "settings/initial_values.h"
#include "settings/process_state.h"
#include "transfer/print_jobs.h"

namespace {

// Terminal modes of the printer settings.
constexpr int mode_use_form_feed = 61;
constexpr int mode_printer_conversion = 115;
constexpr int printer_conversion_host = 4;
constexpr int mode_printer_cols = 272;
constexpr int mode_printer_host_cols = 273;
constexpr int mode_printer_rows = 274;
constexpr int mode_printer_host_rows = 275;
constexpr int mode_page_orientation = 278;
constexpr int mode_end_of_medium = 280;

// "Page-Orientation" values the host's orientation can decide.
constexpr int orientation_host = 3;
constexpr int orientation_auto = 4;

// "End-Of-Medium" values.
enum EndOfMedium : int { eom_cr = 0, eom_crlf = 1, eom_force_crlf = 2, eom_ff = 3 };

// Spaces, line feeds and repeated characters one host order may ask for at most.
constexpr int order_fill_max = 200;
constexpr int line_feeds_max = 100;

constexpr int32_t code_space = ' ';

constexpr int hebrew_edition_code = 0;

// 1/1440 inch units per inch, times 1000 for the x 1000 densities.
constexpr long twips_x1000 = 1440000;

struct PrintState {
    int line = 1;
    int column = 1;
    long printed = 0;
    int bytes_received = 0;
    bool active = false;
    bool host_line_length = false;
    bool end_job_request = false;
    int transparent_count = 0;
    int tabs[IBM_PRINTER_TAB_STOPS_MAX + 1] = {};
    // The vertical tab stops (lines), ended by 0.
    int vertical_tabs[IBM_PRINTER_TAB_STOPS_MAX + 1] = {};
    int page_lines = 62;
    int line_width = 132;
    IbmPageFormat format{0, 0, 0, 0, 0, 0, 0, 0, 3};
};

// One header or trailer of transparent printing, as internal codes.
struct Marker {
    int32_t codes[IBM_TRANSPARENT_STRING_LENGTH] = {};
    int length = 0;
    int row = 0;  // positioned headers only
    int col = 0;
};

struct TransparentState {
    Marker headers[IBM_TRANSPARENT_STRINGS_MAX];
    int header_count = 0;
    Marker trailers[IBM_TRANSPARENT_STRINGS_MAX];
    int trailer_count = 0;
    Marker positioned[IBM_TRANSPARENT_STRINGS_MAX];
    int positioned_count = 0;
    // The script each positioned header last ran: a screen that still shows it runs nothing
    // again until it changes.
    std::string positioned_ran[IBM_TRANSPARENT_STRINGS_MAX];
    // Matching: host bytes that may still start a header, the bytes of a trailer being
    // collected, whether transparent mode is on and the high nibble waiting for its pair.
    std::vector<uint8_t> pending;
    std::vector<uint8_t> trailer;
    bool on = false;
    int nibble = -1;
};

PrintState ps;
TransparentState tp;

void reset_print_state() { ps = PrintState(); }
void reset_transparent_state() { tp = TransparentState(); }

bool on(int mode) { return is_term_mode_on(mode); }
bool printer_session() { return on(TM_IBM_PRINTER_SESSION); }
bool class_3270() { return get_term_mode(TM_EMULATION_CLASS) == CLASS_IBM_3270; }
IbmState& st() { return ibm_state(); }

int width() {
    const int w = on(mode_printer_host_cols) && ps.host_line_length ? get_screen_cols()
                                                                    : ps.line_width;
    return std::clamp(w, 1, PRINTER_MAX_LINE);
}

void new_line() {
    printer_write_crlf();
    ++ps.line;
    ps.column = 1;
}

// A character at the print position, starting a new line when the line is full.
void print_code(int32_t code) {
    if (ps.column > width())
        new_line();
    printer_print_line(&code, 1);
    ++ps.column;
    ++ps.printed;
}

void print_spaces(int n) {
    for (int i = 0; i < n; ++i)
        print_code(code_space);
}

// To the column: spaces forward, or a CR and spaces when it lies behind.
void to_column(int column) {
    column = std::clamp(column, 1, width());
    if (column < ps.column) {
        printer_write_cr();
        ps.column = 1;
    }
    print_spaces(column - ps.column);
}

void form_feed() {
    printer_write_ff();
    ps.line = 1;
    ps.column = 1;
    ps.printed = 0;
}

// The fill character up to the column (exclusive) on the current line.
void print_fill_to(int column, int32_t fill) {
    column = std::clamp(column, 1, width() + 1);
    for (int i = 0; ps.column < column && i < order_fill_max; ++i)
        print_code(fill);
}

// Screen sizes the host's formats ask for; a size the planes cannot hold is not taken.
void apply_host_size(int rows, int cols) {
    if (!ibm_size_fits(rows, cols)) {
        status_set_message("Printer format size ignored: too large for the screen");
        return;
    }
    ibm_apply_screen_size(rows, cols);
}

// The address's line and column: with the host line length, lines advance (the first step with
// CR LF, the others with CR LF only when "End-Of-Medium" asks for line ends) and the column is
// reached with spaces; without it, spaces up to the address on the unformatted line.
void move_to_address(int address, int32_t fill) {
    if (address == 0 && fill == code_space) {
        if (ps.column > 1)
            new_line();
        ps.line = 1;
        ps.column = 1;
        ps.printed = 0;
        return;
    }
    if (ps.host_line_length) {
        const int cols = std::max(1, get_screen_cols());
        const int line = address / cols + 1;
        const int column = address % cols + 1;
        const int eom = get_term_mode(mode_end_of_medium);
        bool first = true;
        for (int steps = 0; ps.line < line && steps < line_feeds_max; ++steps) {
            if (fill != code_space && first)
                print_fill_to(cols + 1, fill);
            if (first || eom == eom_crlf || eom == eom_force_crlf)
                printer_write_crlf();
            ++ps.line;
            ps.column = 1;
            first = false;
        }
        if (fill == code_space)
            to_column(column);
        else
            print_fill_to(column, fill);
        return;
    }
    const long n = std::min<long>(address - ps.printed, order_fill_max);
    for (long i = 0; i < n; ++i)
        print_code(fill);
}


int word_at(const uint8_t* b, int at) { return (b[at] << 8) | b[at + 1]; }

void restart_page() { printer_restart_page(); }

// SCS set horizontal format: the host line length and the tab stops.
void set_horizontal_format(const uint8_t* b, int total) {
    ps.tabs[0] = 0;
    if (total < 4)
        return;
    const int length = b[3];
    if (length != 0) {
        ps.format.host_cols = length;
        ps.format.page_width = length * ps.format.char_width;
        apply_host_size(get_screen_rows(), length);
    }
    int n = 0;
    for (int at = 4; at < total && n < IBM_PRINTER_TAB_STOPS_MAX; ++at)
        if (b[at] != 0)
            ps.tabs[n++] = b[at];
    ps.tabs[n] = 0;
}

// SCS set vertical format: the page length, the top and bottom margins, the tab stops.
void set_vertical_format(const uint8_t* b, int total) {
    ps.vertical_tabs[0] = 0;
    int n = 0;
    for (int at = 6; at < total && n < IBM_PRINTER_TAB_STOPS_MAX; ++at)
        if (b[at] != 0)
            ps.vertical_tabs[n++] = b[at];
    ps.vertical_tabs[n] = 0;
    if (total < 4 || b[3] == 0)
        return;
    ps.format.host_rows = b[3];
    ps.format.page_depth = b[3] * ps.format.line_height;
    apply_host_size(b[3], get_screen_cols());
}

void set_line_density(const uint8_t* b, int total) {
    if (total < 4)
        return;
    switch (b[3]) {
        case 12: ps.format.lpi = 6000; break;
        case 9: ps.format.lpi = 8000; break;
        case 18: ps.format.lpi = 4000; break;
        case 24: ps.format.lpi = 3000; break;
        default: return;
    }
    restart_page();
}

// Derived densities divide by host values; a 0 keeps the previous value.
void page_length_from_depth() {
    if (on(mode_printer_host_rows) && ps.format.line_height > 0 && ps.format.page_depth > 0)
        ps.page_lines = std::clamp(ps.format.page_depth / ps.format.line_height, 1, 255);
}

void set_font_or_code_page(const uint8_t* b, int total, int n) {
    if (n == 6 && total >= 8 && b[3] == 1) {
        select_ebcdic_code_page(word_at(b, 4) == 340);
    } else if (n == 7 && total >= 9 && b[3] == 5) {
        const int w = word_at(b, 6);
        if (w > 0) {
            ps.format.char_width = w;
            ps.format.cpi = static_cast<int>(twips_x1000 / w);
            if (on(mode_printer_host_cols) && ps.format.page_width > 0)
                ps.line_width = std::clamp(ps.format.page_width / w, 1, PRINTER_MAX_LINE);
        }
        restart_page();
    }
}

void set_page_values(const uint8_t* b, int total, int n) {
    if (total < 4)
        return;
    switch (b[3]) {
        case 0x29:
            if (n == 4 && total >= 5) {
                const int v = b[4];
                if (v == 16)
                    ps.format.cpi = 16667;
                else if (v == 17)
                    ps.format.cpi = 17143;
                else if (v != 0 && v != 255)
                    ps.format.cpi = v * 1000;
                restart_page();
            }
            break;
        case 0x40:
            if (n == 6 && total >= 8) {
                ps.format.page_width = word_at(b, 4);
                ps.format.page_depth = word_at(b, 6);
                page_length_from_depth();
            }
            break;
        case 0x15:
            if (n == 4 && total >= 6) {
                const int h = word_at(b, 4);
                if (h > 0) {
                    ps.format.line_height = h;
                    ps.format.lpi = static_cast<int>(twips_x1000 / h);
                }
                page_length_from_depth();
            }
            break;
        default: break;
    }
}

void set_orientation(const uint8_t* b, int total, int n) {
    if (n != 6 || total < 8 || b[3] != 0xF6)
        return;
    switch (word_at(b, 6)) {
        case 0:
        case 23040: ps.format.orientation = 0; break;
        case 11520:
        case 34560: ps.format.orientation = 1; break;
        case 0xFFFE: ps.format.orientation = 2; break;
        case 0xFFFF: ps.format.orientation = 3; break;
        default: break;
    }
}

// 0x2B class n ...: n counts itself and the bytes after it.
int scs_sequence(const uint8_t* b, int count) {
    if (count < 3)
        return count;
    const int n = b[2];
    const int total = std::min(2 + std::max(n, 1), count);
    switch (b[1]) {
        case 0xC1: set_horizontal_format(b, total); break;
        case 0xC2: set_vertical_format(b, total); break;
        case 0xC6: set_line_density(b, total); break;
        case 0xD1: set_font_or_code_page(b, total, n); break;
        case 0xD2: set_page_values(b, total, n); break;
        case 0xD3: set_orientation(b, total, n); break;
        default: break;
    }
    return total;
}

// 0x34 type value: presentation position.
int presentation_position(const uint8_t* b, int count) {
    if (count < 3)
        return count;
    const int value = b[2];
    switch (b[1]) {
        case 0xC0:
            if (value >= 1 && value <= width())
                to_column(value);
            break;
        case 0xC4:
            if (value >= 1 && value <= std::max(ps.page_lines, 1))
                for (int i = 0; ps.line < value && i < line_feeds_max; ++i) {
                    printer_write_lf();
                    ++ps.line;
                }
            break;
        case 0xC8:
            if (value >= 0 && ps.column + value <= width() + 1)
                print_spaces(value);
            break;
        default: break;
    }
    return 3;
}

// Down to the next vertical tab stop; one line when no stop lies below the print position.
void vertical_tab() {
    int target = ps.line + 1;
    for (int i = 0; i <= IBM_PRINTER_TAB_STOPS_MAX && ps.vertical_tabs[i] != 0; ++i)
        if (ps.vertical_tabs[i] > ps.line) {
            target = ps.vertical_tabs[i];
            break;
        }
    for (int i = 0; ps.line < target && i < line_feeds_max; ++i) {
        printer_write_lf();
        ++ps.line;
    }
}

void print_control_5250(int code) {
    switch (code) {
        case 0x06: new_line(); break;
        case 0x0D:
            printer_write_cr();
            ps.column = 1;
            break;
        case 0x25:
            printer_write_lf();
            ++ps.line;
            break;
        case 0x16: {
            const int back = ps.column - 1;
            printer_write_cr();
            ps.column = 1;
            print_spaces(std::max(0, back - 1));
            ps.column = std::max(1, back);
            break;
        }
        case 0x0C:
            if (on(mode_use_form_feed)) {
                printer_write_ff();
            } else {
                printer_write_cr();
                for (int i = 0; ps.line <= ps.page_lines && i < line_feeds_max; ++i) {
                    printer_write_lf();
                    ++ps.line;
                }
            }
            ps.line = 1;
            ps.column = 1;
            break;
        default: break;
    }
}

bool host_line_length() { return ps.host_line_length; }

void end_of_medium() {
    if (host_line_length()) {
        print_code(code_space);
        return;
    }
    switch (get_term_mode(mode_end_of_medium)) {
        case eom_cr:
            printer_write_cr();
            ps.column = 1;
            break;
        case eom_crlf:
            if (ps.column > 1)
                new_line();
            break;
        case eom_force_crlf: new_line(); break;
        case eom_ff: form_feed(); break;
        default: break;
    }
}

void program_tab() {
    for (int i = 0; i <= IBM_PRINTER_TAB_STOPS_MAX && ps.tabs[i] != 0; ++i)
        if (ps.tabs[i] > ps.column && ps.tabs[i] <= width()) {
            print_spaces(ps.tabs[i] - ps.column);
            return;
        }
    print_code(code_space);
}

// RA in a printer session: the character (a space below 0x20) up to the address; NL repeats
// new lines instead.
bool repeat_to_address() {
    const int left = st().end - st().pos - 1;
    if (left < 3)
        return false;
    const uint8_t* b = st().rec + st().pos;
    const int address = ibm_decode_buffer_address(b[1], b[2]);
    const int byte = b[3];
    st().pos += 4;
    if (address < 0)
        return true;
    if (byte == 0x15) {
        const int cols = std::max(1, get_screen_cols());
        const int line = ps.host_line_length ? address / cols + 1 : ps.line + 1;
        for (int i = 0; ps.line < line && i < line_feeds_max; ++i)
            new_line();
        return true;
    }
    const Convert* cv = convert_object();
    int32_t code = cv ? ebcdic_to_internal(cv, byte) : code_space;
    if (byte < 0x40 || code < 0x20)
        code = code_space;
    move_to_address(address, code);
    return true;
}

// ---- Transparent printing.

Marker marker_of(const char* text) {
    Marker m;
    if (!text)
        return m;
    const Convert* cv = convert_object();
    for (int i = 0; text[i] && m.length < IBM_TRANSPARENT_STRING_LENGTH; ++i) {
        const uint8_t b = static_cast<uint8_t>(text[i]);
        m.codes[m.length++] = cv ? pc_byte_to_internal(cv, b) : b;
    }
    return m;
}

int32_t code_of(uint8_t ebcdic) {
    const Convert* cv = convert_object();
    return cv ? ebcdic_to_internal(cv, ebcdic) : ebcdic;
}

bool same(int32_t a, int32_t b) { return (a & 0xFFF) == (b & 0xFFF); }

// Whether the bytes are a prefix of (or all of) one of the markers; full answers a full match.
bool prefix_of(const std::vector<uint8_t>& bytes, const Marker* markers, int count, bool* full) {
    *full = false;
    bool any = false;
    for (int k = 0; k < count; ++k) {
        const Marker& m = markers[k];
        if (m.length == 0 || static_cast<int>(bytes.size()) > m.length)
            continue;
        bool match = true;
        for (size_t i = 0; i < bytes.size() && match; ++i) {
            const int32_t c = code_of(bytes[i]);
            // A one-character trailer "$" also takes the cent sign.
            match = same(c, m.codes[i]) ||
                    (m.length == 1 && m.codes[0] == '$' && (c & 0xFFF) == 0xA2);
        }
        if (!match)
            continue;
        any = true;
        if (static_cast<int>(bytes.size()) == m.length)
            *full = true;
    }
    return any;
}

int hex_value(int32_t code) {
    const int c = code & 0xFFF;
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void put_3270_text(const uint8_t* bytes, int count) { put_text(bytes, 0, count, false); }

void show(const std::vector<uint8_t>& bytes, IbmTextWriter write) {
    if (!bytes.empty())
        write(bytes.data(), static_cast<int>(bytes.size()));
}

void show_error(uint8_t byte, IbmTextWriter write) {
    std::vector<uint8_t> text = tp.trailer;
    text.push_back(byte);
    const Convert* cv = convert_object();
    for (const char* p = IBM_TRANSPARENT_ERROR_TEXT; *p; ++p)
        text.push_back(static_cast<uint8_t>(
            cv ? pc_byte_to_ebcdic(cv, static_cast<uint8_t>(*p)) : *p));
    tp.on = false;
    tp.nibble = -1;
    tp.trailer.clear();
    printer_end_job();
    show(text, write);
}

void transparent_byte(uint8_t byte, IbmTextWriter write) {
    std::vector<uint8_t> candidate = tp.trailer;
    candidate.push_back(byte);
    bool full = false;
    if (prefix_of(candidate, tp.trailers, tp.trailer_count, &full)) {
        tp.trailer = candidate;
        if (full) {
            tp.on = false;
            tp.nibble = -1;
            tp.trailer.clear();
            printer_end_job();
        }
        return;
    }
    const int v = tp.trailer.empty() ? hex_value(code_of(byte)) : -1;
    if (v < 0) {
        show_error(byte, write);
        return;
    }
    if (tp.nibble < 0) {
        tp.nibble = v;
        return;
    }
    const uint8_t out = static_cast<uint8_t>((tp.nibble << 4) | v);
    tp.nibble = -1;
    printer_write_bytes(&out, 1);
}

void display_byte(uint8_t byte, std::vector<uint8_t>* shown) {
    tp.pending.push_back(byte);
    bool full = false;
    while (!tp.pending.empty() && !prefix_of(tp.pending, tp.headers, tp.header_count, &full)) {
        shown->push_back(tp.pending.front());
        tp.pending.erase(tp.pending.begin());
    }
    if (full) {
        tp.pending.clear();
        tp.on = true;
        tp.nibble = -1;
        tp.trailer.clear();
        printer_request_job();
    }
}

// A positioned header's script name is host text: only a plain name is run.
bool plain_script_name(const std::string& name) {
    return !name.empty() && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find("..") == std::string::npos &&
           name[0] != '-';
}

}  // namespace

static const ProcessStateReset reset_printer{&reset_print_state};
static const ProcessStateReset reset_transparent{&reset_transparent_state};

const IbmPageFormat& ibm_printer_page_format() { return ps.format; }

// ---- Print position

int ibm_get_print_line() { return ps.line; }
void ibm_set_print_line(int line) { ps.line = std::max(1, line); }
void ibm_advance_print_line(int n) { ps.line = std::max(1, ps.line + n); }
int ibm_get_print_column() { return ps.column; }
void ibm_set_print_column(int column) { ps.column = std::max(1, column); }
void ibm_advance_print_column(int n) { ps.column = std::max(1, ps.column + n); }
void ibm_add_printed_chars(int n) { ps.printed += std::max(0, n); }

// ---- Jobs

void ibm_printer_start_job() {
    if (ps.active)
        return;
    printer_end_job();
    printer_request_job();
    ps.line = 1;
    ps.column = 1;
    ps.printed = 0;
    const int rows = get_term_mode(mode_printer_rows);
    const int cols = get_term_mode(mode_printer_cols);
    const bool host_rows = on(mode_printer_host_rows);
    const bool host_cols = on(mode_printer_host_cols);
    if (class_3270()) {
        ps.page_lines = rows > 0 && !host_rows ? rows : 62;
        ps.line_width = cols > 0 && !host_cols ? cols : 132;
        ps.tabs[0] = 0;
    } else {
        ps.page_lines = host_rows && ps.format.host_rows > 0 ? ps.format.host_rows
                        : rows > 0                           ? rows
                                                             : 62;
        ps.line_width = host_cols && ps.format.host_cols > 0 ? ps.format.host_cols
                        : cols > 0                           ? cols
                                                             : 80;
    }
    ps.line_width = std::clamp(ps.line_width, 1, PRINTER_MAX_LINE);
    // The engine breaks printed lines at the screen width.
    if (ps.line_width != get_screen_cols() || ps.page_lines != get_screen_rows())
        apply_host_size(ps.page_lines, ps.line_width);
    ps.transparent_count = 0;
    ps.active = true;
}

void ibm_printer_end_job() {
    printer_end_job();
    store_term_mode_off(IBM_MODE_PRINTER_HOST_DATA);
    ps.active = false;
    ps.end_job_request = false;
    tp.pending.clear();
    tp.trailer.clear();
    tp.on = false;
    tp.nibble = -1;
    hook::refresh_screen();
}

void ibm_printer_flush() {
    if (printer_session())
        ibm_printer_end_job();
}

void ibm_printer_reset_state() {
    ps.format = IbmPageFormat{0, 0, 0, 0, 0, 0, 0, 0, 3};
}

bool ibm_printer_is_active() { return ps.active; }
int ibm_printer_bytes_received() { return ps.bytes_received; }
void ibm_printer_clear_bytes_received() { ps.bytes_received = 0; }
const int* ibm_printer_tab_stops() { return ps.tabs; }

// ---- 3270 printer data

void ibm_printer_wcc(int wcc) {
    if ((wcc & 0x08) && (wcc & 0x02) && is_telnet_family_type(hook::ibm_connection_type()) &&
        !on(IBM_MODE_TN3270E))
        ps.end_job_request = true;
    if (!on(mode_printer_host_cols)) {
        ps.host_line_length = false;
        return;
    }
    int length = 132;
    switch (wcc & 0x30) {
        case 0x10: length = 40; break;
        case 0x20: length = 64; break;
        case 0x30: length = 80; break;
        default: break;
    }
    ps.host_line_length = (wcc & 0x30) != 0;
    if (length != get_screen_cols())
        apply_host_size(get_screen_rows(), length);
}

constexpr int SCS_VT = 0x0B;
constexpr int SCS_BS = 0x16;
constexpr int SCS_LF = 0x25;

int ibm_printer_order(int code) {
    IbmState& s = st();
    switch (code) {
        case ORDER_SBA: {
            if (s.end - s.pos - 1 < 2)
                return 0;
            const int address = ibm_decode_buffer_address(s.rec[s.pos + 1], s.rec[s.pos + 2]);
            s.pos += 3;
            if (address >= 0)
                move_to_address(address, code_space);
            return 1;
        }
        case ORDER_RA: return repeat_to_address() ? 1 : 0;
        case ORDER_SF:
        case ORDER_SA:
        case ORDER_SFE:
        case ORDER_MF: {
            int n = 2;
            if (code == ORDER_SA)
                n = 3;
            if (code == ORDER_SFE || code == ORDER_MF) {
                if (s.end - s.pos < 2)
                    return 0;
                n = 2 + 2 * s.rec[s.pos + 1];
            }
            if (s.end - s.pos < n)
                return 0;
            s.pos += n;
            print_code(code_space);
            return 1;
        }
        case ORDER_FF:
            ++s.pos;
            form_feed();
            return 1;
        case ORDER_CR:
            ++s.pos;
            if (host_line_length()) {
                print_code(code_space);
            } else {
                printer_write_cr();
                ps.column = 1;
            }
            return 1;
        case ORDER_NL:
            ++s.pos;
            if (host_line_length())
                print_code(code_space);
            else
                new_line();
            return 1;
        case ORDER_EM:
            ++s.pos;
            end_of_medium();
            return 1;
        case ORDER_PT:
            ++s.pos;
            program_tab();
            return 1;
        // SCS line feed, vertical tab and backspace move the print position.
        case SCS_LF:
        case SCS_BS:
            ++s.pos;
            print_control_5250(code);
            return 1;
        case SCS_VT:
            ++s.pos;
            vertical_tab();
            return 1;
        case 0x34: {
            const int n = presentation_position(s.rec + s.pos, s.end - s.pos);
            s.pos += std::max(1, n);
            return 1;
        }
        default: return -1;
    }
}

bool ibm_printer_reads_densities() {
    return printer_session() && class_3270() && !st().sscp_lu &&
           get_edition_code() == hebrew_edition_code;
}

void ibm_printer_density(int byte) {
    struct Density {
        int byte;
        int cpi;
        int cols;
    };
    static constexpr Density densities[] = {{0xDA, 10000, 80}, {0xDB, 12000, 96},
                                            {0xDC, 17000, 132}};
    for (const Density& d : densities) {
        if (d.byte != byte)
            continue;
        ps.format.cpi = d.cpi;
        if (on(mode_printer_host_cols)) {
            ps.line_width = d.cols;
            if (d.cols != get_screen_cols())
                apply_host_size(get_screen_rows(), d.cols);
        }
        restart_page();
    }
}

bool ibm_printer_host_record(const uint8_t* bytes, int count) {
    if (get_term_mode(mode_printer_conversion) != printer_conversion_host || !bytes || count < 1)
        return false;
    printer_write_bytes(bytes, count);
    return true;
}

int ibm_printer_transparent(const uint8_t* bytes, int count) {
    if (!bytes || count < 1)
        return 0;
    printer_write_bytes(bytes, count);
    return count;
}

int ibm_printer_scs(const uint8_t* bytes, int count) {
    if (!bytes || count < 1)
        return 0;
    switch (bytes[0]) {
        case 0x2B: return scs_sequence(bytes, count);
        case 0x34: return presentation_position(bytes, count);
        case 0x06:
        case 0x0C:
        case 0x0D:
        case 0x16:
        case 0x25: print_control_5250(bytes[0]); return 1;
        default: return 1;
    }
}

void ibm_printer_end_of_record(int record_length) {
    if (!printer_session())
        return;
    ps.bytes_received += std::max(0, record_length);
    if (!class_3270() || on(IBM_MODE_TN3270E) ||
        !is_telnet_family_type(hook::ibm_connection_type()))
        return;
    if (ps.end_job_request)
        ibm_printer_end_job();
    hook::ibm_send_record(IBM_PRINTER_ACK, static_cast<int>(sizeof IBM_PRINTER_ACK),
                          IBM_SEND_END_OF_RECORD);
}

int ibm_printer_char(int code, int32_t* outputs, int* kind) {
    // The engine's writer keeps the print position and breaks the line at the screen width.
    *kind = 1;  // a line of internal codes
    outputs[0] = code;
    return 1;
}

// ---- Orientation

bool ibm_printer_use_landscape() {
    const bool by_size = ps.format.page_width > 0 && ps.format.page_width >= ps.format.page_depth;
    switch (get_term_mode(mode_page_orientation)) {
        case orientation_auto: return by_size;
        case orientation_host:
            switch (ps.format.orientation) {
                case 1:
                case 2: return true;
                case 3: return by_size;
                default: return false;
            }
        default: return false;
    }
}

bool ibm_5250_printer_use_landscape() {
    if (!printer_session() || class_3270())
        return false;
    const bool by_size = ps.format.page_width > 0 && ps.format.page_width >= ps.format.page_depth;
    switch (get_term_mode(mode_page_orientation)) {
        case orientation_auto: return by_size;
        case orientation_host:
            switch (ps.format.orientation) {
                case 2: return true;
                case 3: return by_size;
                default: return false;
            }
        default: return false;
    }
}

// ---- Transparent printing

void ibm_add_transparent_header(const char* text) {
    if (printer_session() || tp.header_count >= IBM_TRANSPARENT_STRINGS_MAX)
        return;
    const Marker m = marker_of(text);
    if (m.length > 0)
        tp.headers[tp.header_count++] = m;
}

void ibm_add_transparent_trailer(const char* text) {
    if (printer_session() || tp.trailer_count >= IBM_TRANSPARENT_STRINGS_MAX)
        return;
    const Marker m = marker_of(text);
    if (m.length > 0)
        tp.trailers[tp.trailer_count++] = m;
}

void ibm_add_transparent_header_at(int row, int column, const char* text) {
    if (printer_session() || tp.positioned_count >= IBM_TRANSPARENT_STRINGS_MAX)
        return;
    Marker m = marker_of(text);
    if (m.length == 0 || row < 1 || column < 1)
        return;
    m.row = row;
    m.col = column;
    tp.positioned[tp.positioned_count++] = m;
}

void ibm_transparent_reset() { reset_transparent_state(); }

bool ibm_transparent_filtering() {
    return !printer_session() && (tp.header_count > 0 || tp.on || !tp.pending.empty());
}

void ibm_transparent_text(const uint8_t* bytes, int count, IbmTextWriter write) {
    if (!write)
        write = &put_3270_text;
    std::vector<uint8_t> shown;
    for (int i = 0; i < count; ++i) {
        if (tp.on) {
            show(shown, write);
            shown.clear();
            transparent_byte(bytes[i], write);
        } else {
            display_byte(bytes[i], &shown);
        }
    }
    show(shown, write);
}

void ibm_check_positioned_headers() {
    if (printer_session() || tp.positioned_count == 0)
        return;
    const int rows = get_screen_rows();
    const int cols = get_screen_cols();
    const Convert* cv = convert_object();
    for (int k = 0; k < tp.positioned_count; ++k) {
        const Marker& m = tp.positioned[k];
        if (m.row > rows || m.col + m.length - 1 > cols)
            continue;
        bool match = true;
        for (int i = 0; i < m.length && match; ++i)
            match = same(get_char(cell_offset(m.row, m.col + i)), m.codes[i]);
        if (!match) {
            tp.positioned_ran[k].clear();
            continue;
        }
        std::string name;
        for (int c = m.col + m.length; c <= cols - 1; ++c) {
            const int code = get_char(cell_offset(m.row, c)) & 0xFFF;
            const int byte = code < 0x20 ? ' ' : cv ? internal_to_pc_byte(cv, code) : code;
            name.push_back(static_cast<char>(byte ? byte : ' '));
        }
        name.erase(name.find_last_not_of(' ') + 1);
        name.erase(0, name.find_first_not_of(' ') == std::string::npos
                          ? name.size()
                          : name.find_first_not_of(' '));
        if (!host_scripts_allowed() || name.empty() || name == tp.positioned_ran[k])
            continue;
        tp.positioned_ran[k] = name;
        if (!plain_script_name(name)) {
            status_set_message("Host script name refused: not a plain file name");
            continue;
        }
        host_run_script_file(name.c_str());
    }
}
