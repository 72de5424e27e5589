/*
 * Drives the terminal engine without a window and turns its screen into text. replay_start puts
 * the setup values in place, makes the engine and links it to a ReplayHost; replay_drain then runs
 * receive passes, in which the engine takes bytes through ReplayHost::read and answers through
 * ReplayHost::write. The dump functions read the cells, cursor and view once the queues are
 * drained. The engine is reached through free functions, and the host pointer and started size are
 * kept here for the whole process, so one run is live at a time. replay_stop has to come before
 * the linked host is destroyed.
 */
#include "replay_harness.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/cell_render.h"
#include "engine/char_code.h"
#include "engine/code_pages.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "comm/comm_hooks.h"
#include "ibm/ibm_hooks.h"
#include "ibm/ibm_screen.h"
#include "settings/hooks.h"
#include "settings/param_table.h"
#include "settings/settings_store.h"
#include "settings/setup_keys.h"

namespace {

// The cell buffer every character-cell class uses.
constexpr int buffer_total_lines = 146;
// Equal to REPLAY_MAX_COLS, so the widest screen the options allow still fits in one line of the
// buffer.
constexpr int buffer_line_stride = 200;
// The setup key of "Autowrap Characters".
constexpr int setup_key_autowrap = 16;
// The first control picture (U+2400 SYMBOL FOR NULL).
constexpr int control_pictures = 0x2400;

// The screen size of the last start, for the resets that follow.
int started_rows = 24;
int started_cols = 80;

// Gives page 1 the whole screen: view, scroll region and margins all span rows by cols.
// replay_start calls it before the engine is made and again after the setup values are applied, so
// that the size asked for holds when the run begins.
void lay_out(int rows, int cols) {
    // The HP class keeps the display memory its reset shaped.
    if (get_term_mode(TM_EMULATION_CLASS) != class_hp) {
        set_total_lines(buffer_total_lines);
        set_line_stride(buffer_line_stride);
    }
    set_screen_cols(cols);
    set_screen_rows(rows);
    set_active_page(1);
    set_display_page(1);
    set_view_top(1);
    set_view_left(1);
    set_view_rows(rows);
    set_view_cols(cols);
    set_scroll_region(1, rows);
    set_margins(1, cols);
}

// Writes one to three bytes, which is enough for U+0000 to U+FFFF; there is no four-byte form.
// U+2500, for example, gives E2 94 80: its top four bits are 2, the middle six 0x14 and the low
// six 0.
void append_utf8(std::string* out, int u) {
    char buf[8];
    if (u < 0x80) {
        out->push_back(static_cast<char>(u));
        return;
    }
    int n;
    if (u < 0x800) {
        buf[0] = static_cast<char>(0xC0 | (u >> 6));
        buf[1] = static_cast<char>(0x80 | (u & 0x3F));
        n = 2;
    } else {
        buf[0] = static_cast<char>(0xE0 | (u >> 12));
        buf[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        buf[2] = static_cast<char>(0x80 | (u & 0x3F));
        n = 3;
    }
    out->append(buf, static_cast<size_t>(n));
}

// An attribute cell of the Wyse family: the blank that holds a field's attribute (code 1 in
// colour 136), drawn as a plain blank.
bool is_attribute_cell(int o) {
    // All the conditions have to hold: code 1 in another colour is still an ordinary control, and
    // row_text draws it as one.
    return is_wyse_family_class(get_term_mode(TM_EMULATION_CLASS)) && get_char(o) == 1 &&
           get_color(o) == 136;
}

// Keeps row_text from asking the code page for a glyph in these classes; their codes go straight
// to internal_to_unicode.
bool draws_controls_blank(int cls) {
    return cls == class_ibm3270 || cls == class_ibm5250 || cls == class_tandem;
}

// Reads the row cell by cell from the buffer. Trailing blanks are dropped at the end by cutting
// back to kept, the length in bytes after the last cell that was not blank, so a character of
// several bytes is never split. A blank row gives "".
std::string row_text(int row) {
    const int cls = get_term_mode(TM_EMULATION_CLASS);
    std::string text;
    size_t kept = 0;
    for (int c = 1; c <= get_screen_cols(); ++c) {
        int code = get_char(cell_offset(row, c));
        // HP cells of the alternate character set show line-drawing pieces, as the window
        // draws them.
        if ((code & kSoftFontBit) && cls == class_hp)
            code = hp_line_drawing_code(code);
        // Only the character is left in shown; the flag bits are still read from code below.
        internal_code shown = code & kInternalCharMask;
        // A control or DEL in a cell of text is drawn with the code page's glyph for it where
        // the window has one (the PC's arrows, card suits and house); the IBM and Tandem screens
        // never draw them, and a cell of a soft font is drawn from that font.
        if ((shown < 32 || shown == 127) && !(code & kSoftFontBit) && convert_object() &&
            !draws_controls_blank(cls))
            map_control_glyphs(convert_object(), &shown, 1);
        // The attribute-cell test looks at the cell again and not at u, because code 1 may have
        // become a glyph by now. What is still below 32 is shown as its picture: 27 gives 0x2400 +
        // 27, U+241B.
        int u = static_cast<int>(internal_to_unicode(shown));
        if (is_attribute_cell(cell_offset(row, c)))
            u = ' ';
        else if (u < 32)
            u = control_pictures + u;
        append_utf8(&text, u);
        if (u != ' ')
            kept = text.size();
    }
    text.resize(kept);
    return text;
}

// One letter per column, so a letter stands under the cell it describes. Attribute cells of the
// Wyse family count as plain, as they do in row_text.
std::string row_attributes(int row) {
    std::string letters;
    for (int c = 1; c <= get_screen_cols(); ++c)
        letters.push_back(is_attribute_cell(cell_offset(row, c))
                              ? '.'
                              : attribute_letter(get_attr(cell_offset(row, c))));
    // Cuts after the last letter: "..b." becomes "..b". A row of dots only finds nothing and
    // becomes empty, which the npos case covers.
    const size_t last = letters.find_last_not_of('.');
    letters.resize(last == std::string::npos ? 0 : last + 1);
    return letters;
}

}  // namespace

// Splits at the first '=', so the value may hold further ones; blanks around the name are not
// removed. *out is written only on success.
bool replay_setup_value(const std::string& line, std::pair<int, int>* out) {
    const size_t eq = line.find('=');
    if (eq == std::string::npos)
        return false;
    const SetupKeyEntry* entry = find_setup_key(line.substr(0, eq).c_str());
    if (!entry || entry->key < 0)
        return false;
    const std::string text = line.substr(eq + 1);
    // Stays negative when a table has no such keyword, which the test after the switch refuses.
    int value = -1;
    switch (entry->type) {
        case SETUP_ON_OFF: value = _get_param_code(text.c_str(), on_off_table); break;
        case SETUP_KEYWORD: value = _get_param_code(text.c_str(), entry->keywords); break;
        case SETUP_NUMBER: {
            char* end = nullptr;
            const long n = std::strtol(text.c_str(), &end, 10);
            // An empty text has to be tested by itself, since strtol then leaves end on the
            // closing zero, which looks like a complete number. "80x" fails on *end, and a number
            // too large for long comes back as LONG_MAX and fails the upper limit.
            if (text.empty() || *end != 0 || n < 0 || n > 1000000)
                return false;
            value = static_cast<int>(n);
            break;
        }
        default: return false;
    }
    if (value < 0)
        return false;
    *out = {entry->key, value};
    return true;
}

int replay_type_code(const char* name) {
    if (!name || !*name)
        return -1;
    // The name is tried as it stands first, so a keyword such as "vt220-8" or "xterm" is never
    // given a "-7".
    int code = _get_param_code(name, emulation_type_table);
    if (code >= 0)
        return code;
    const std::string seven_bit = std::string(name) + "-7";
    return _get_param_code(seven_bit.c_str(), emulation_type_table);
}

const char* replay_type_name(int code) {
    const char* name = _get_param_string(code, emulation_type_table);
    return name ? name : "";
}

// A call serves one queue only, and records go before plain bytes. The end mark comes with the
// call that empties the record: 10 bytes read with a limit of 4 come as 4, 4 and 2, the mark with
// the last. An empty record returns 0 with the mark, and a negative limit counts as 0.
int ReplayHost::read(uint8_t* buffer, int limit, int* record_mark) {
    *record_mark = RECORD_MARK_NONE;
    if (!records_.empty()) {
        std::string& r = records_.front();
        const size_t n = std::min(r.size(), static_cast<size_t>(std::max(limit, 0)));
        std::memcpy(buffer, r.data(), n);
        r.erase(0, n);
        if (r.empty()) {
            records_.pop_front();
            *record_mark = RECORD_MARK_END;
        }
        return static_cast<int>(n);
    }
    // Plain bytes are passed over by moving pos_, so small reads of a long input do not shift the
    // rest each time. The string is emptied once all of it was read.
    const size_t n = std::min(pending_.size() - pos_, static_cast<size_t>(std::max(limit, 0)));
    std::memcpy(buffer, pending_.data() + pos_, n);
    pos_ += n;
    if (pos_ == pending_.size()) {
        pending_.clear();
        pos_ = 0;
    }
    return static_cast<int>(n);
}

// Reports the whole length as taken even when send_to_program has to drop bytes, so the engine
// never sees a short write; sent_ keeps everything for the dump.
int ReplayHost::write(const uint8_t* data, int length) {
    const std::string bytes(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    sent_.append(bytes);
    send_to_program(bytes);
    return length;
}

// Bytes still kept for the former descriptor are dropped. A negative fd detaches the program;
// closing the descriptor stays with the caller.
void ReplayHost::set_output_fd(int fd) {
    fd_ = fd;
    out_.clear();
    // The flag belongs to the open terminal, so reads through this descriptor no longer block
    // either; pump_child expects EAGAIN for that reason.
    if (fd >= 0)
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void ReplayHost::send_to_program(const std::string& bytes) {
    if (fd_ < 0)
        return;
    // out_ never grows past the limit, so the subtraction cannot wrap. With 65530 bytes kept and
    // 10 new ones, the first 6 are taken.
    out_.append(bytes, 0, std::min(bytes.size(), replay_output_limit - out_.size()));
    flush_output();
}

void ReplayHost::flush_output() {
    while (fd_ >= 0 && !out_.empty()) {
        const ssize_t w = ::write(fd_, out_.data(), out_.size());
        // A full terminal (EAGAIN) or any other error ends the attempt and leaves the rest for a
        // later call. After a partial write just the written bytes are removed, so the order
        // holds.
        if (w <= 0)
            return;
        out_.erase(0, static_cast<size_t>(w));
    }
}

namespace {
// The hook calls a plain function without a context argument, so the host that collects the
// records is found through this pointer. It does not own the host.
ReplayHost* active_host = nullptr;

// Keeps a copy of the record and reports its full length. Null or empty data is not stored.
int record_to_host(const uint8_t* data, int length, int /*flags*/) {
    if (active_host && data && length > 0)
        active_host->add_sent_record(std::string(reinterpret_cast<const char*>(data),
                                                 static_cast<size_t>(length)));
    return length;
}
}  // namespace

// Works on the Emulation-Type code and not on the engine's class, so it can be asked before an
// engine exists.
bool replay_type_is_3270(int type) { return type == 18 || type == 19; }

std::string field_map_row(int row) {
    std::string marks;
    for (int c = 1; c <= get_screen_cols(); ++c) {
        const int offset = cell_offset(row, c);
        // The order of the tests decides the mark. An attribute cell is 'a' even on an unformatted
        // screen, and a hidden field is 'x' whether protected or not. FA_DISPLAY has to match in
        // full; a cell with just part of it goes on to the other marks.
        const int attr = get_attr(offset);
        char m = '.';
        if (get_ext_a(offset) & EXT_A_ATTRIBUTE_CELL)
            m = 'a';
        else if (ibm_is_unformatted())
            m = '.';
        else if ((attr & FA_DISPLAY) == FA_DISPLAY)
            m = 'x';
        else if (!(attr & FA_PROTECTED))
            m = (attr & FA_NUMERIC) ? 'n' : 'i';
        else
            m = (attr & FA_INTENSIFIED) ? 'h' : 'p';
        marks.push_back(m);
    }
    return marks;
}

std::string replay_dump_3270(const ReplayHost& host) {
    std::string out = "cursor " + std::to_string(get_cursor_row()) + " " +
                      std::to_string(get_cursor_col()) + "\n";
    const int rows = get_screen_rows();
    for (int r = 1; r <= rows; ++r) {
        std::string text;
        for (int c = 1; c <= get_screen_cols(); ++c) {
            const int code = get_char(cell_offset(r, c));
            // Nulls, attribute cells and controls turn into blanks instead of being left out, so
            // that columns line up with the field map below.
            int u = internal_to_unicode(code & kInternalCharMask);
            if (code == 0 || code == IBM_ATTRIBUTE_CHAR || u < 32)
                u = ' ';
            append_utf8(&text, u);
        }
        // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
        // erased.
        text.erase(text.find_last_not_of(' ') + 1);
        out += text + "\n";
    }
    out += "fields\n";
    for (int r = 1; r <= rows; ++r)
        out += field_map_row(r) + "\n";
    out += "sent\n";
    for (const std::string& record : host.sent_records()) {
        std::string hex;
        char byte[4];
        for (unsigned char b : record) {
            std::snprintf(byte, sizeof byte, "%02X", b);
            hex += byte;
        }
        out += hex + "\n";
    }
    return out;
}

// The order matters: defaults, then the chosen type's values, then the options, and only then the
// engine, which is made from them. When false is returned the engine has already been taken down.
bool replay_start(const ReplayOptions& options, ReplayHost* host) {
    started_rows = options.rows;
    started_cols = options.cols;
    install_core_hooks();
    active_host = host;
    hook::ibm_send_record.override_with(&record_to_host);
    // Values left by an earlier run in the same process would otherwise carry over.
    reset_setup_to_defaults();
    if (!options.raw_defaults) {
        // The Connect dialog moves the autowrap and character set from the default type's to
        // the chosen type's; the size stays the one asked for.
        int set = get_setup_value(SK_UPS_SET);
        int autowrap = get_setup_value(setup_key_autowrap);
        int rows = options.rows;
        // SK_EMULATION_TYPE still holds the default type here, which is the one to compare with;
        // the chosen type may be stored only afterwards. The answer in rows is dropped.
        if (compare_emulation_types(options.type, get_setup_value(SK_EMULATION_TYPE), &set,
                                    &autowrap, &rows)) {
            set_setup_value(SK_UPS_SET, set);
            set_setup_value(setup_key_autowrap, autowrap);
        }
    }
    set_setup_value(SK_EMULATION_TYPE, options.type);
    set_setup_value(SK_COLUMNS, options.cols);
    set_setup_value(SK_ROWS, options.rows);
    set_setup_value(SETUP_KEY_UTF8, options.utf8 ? 1 : 0);
    // Stored after the type's own values so that they win for the same key; of two entries with
    // one key the later one holds.
    for (const auto& [key, value] : options.setup_values)
        set_setup_value(key, value);
    lay_out(options.rows, options.cols);
    if (!create_emulator()) {
        destroy_emulator();
        return false;
    }
    // As the program starts: every page's cursor at home, whatever the last session left.
    reset_page_cursors();
    start_emulator();
    apply_all_setup_values();
    store_term_mode_on(TM_TERMINAL_ONLINE);
    set_host_io(host);
    if (replay_type_is_3270(options.type)) {
        // As a plain TN3270 connection starts: the host owns the screen at the model's size.
        hook::sys_reset_screen_for_connect();
        return true;
    }
    lay_out(options.rows, options.cols);
    erase_buffer();
    move_cursor(1, 1);
    return true;
}

// The host may be another object than in the last run, so each link to it is renewed first. Its
// queues are left as they are; ReplayHost::clear empties them.
void replay_reset_terminal(ReplayHost* host) {
    active_host = host;
    hook::ibm_send_record.override_with(&record_to_host);
    set_host_io(host);
    const int emulation_class = get_term_mode(TM_EMULATION_CLASS);
    if (emulation_class == CLASS_IBM_3270 || emulation_class == CLASS_IBM_5250) {
        // The block-mode types: the reset of a new start (modes, format table, size), then the
        // screen, keyboard and record state cleared as between two connections.
        hook::ibm_reset();
        hook::sys_reset_screen_for_connect();
        return;
    }
    // Without this, an escape sequence cut off at the end of one run would swallow the first bytes
    // of the next.
    hook::reset_vt_parser_state();
    set_term_mode_value(TM_PRINT_STATE, 0);
    reset_terminal();
    store_term_mode_on(TM_TERMINAL_ONLINE);
    lay_out(started_rows, started_cols);
    erase_buffer();
    move_cursor(1, 1);
}

void replay_stop() {
    // The session ends: a print job still open (its end waits for a quiet moment that a run
    // fed from memory never has) ends with it, as at a disconnect.
    hook::printer_close_job();
    // The links to the host go before the engine does, so nothing done while it is taken down
    // reaches a host that may be about to vanish.
    set_host_io(nullptr);
    hook::ibm_send_record.clear_override();
    active_host = nullptr;
    destroy_emulator();
}

// A pass that got nothing done ends the loop although bytes are queued, since it would spin
// otherwise. Those bytes stay queued for a later call.
void replay_drain(ReplayHost* host) {
    while (host->has_pending())
        if (!poll_host())
            break;
}

std::string replay_dump_after_reads(int type, const std::vector<std::string>& reads) {
    ReplayHost host;
    ReplayOptions options;
    options.type = type;
    if (!replay_start(options, &host))
        return "";
    // Each read is drained before the next is queued, so a sequence split over two reads also
    // reaches the parser in two pieces.
    for (const std::string& read : reads) {
        host.queue(read);
        replay_drain(&host);
    }
    // Taken before replay_stop, because it reads the engine's cells.
    std::string dump = replay_dump(DumpOptions{true, true}, host.sent());
    replay_stop();
    return dump;
}

// The order of the table decides which letter wins, and a second attribute only turns it into a
// capital: bold with underline gives 'B', underline alone 'u'.
char attribute_letter(int attr) {
    static const struct {
        int bit;
        char letter;
    } letters[] = {{attr_reverse, 'r'}, {attr_bold, 'b'},      {attr_underline, 'u'},
                   {attr_blink, 'k'},   {attr_invisible, 'i'}, {attr_protected, 'p'}};
    char first = '.';
    int count = 0;
    for (const auto& l : letters) {
        if (attr & l.bit) {
            if (count++ == 0)
                first = l.letter;
        }
    }
    return count > 1 ? static_cast<char>(std::toupper(first)) : first;
}

std::string escape_bytes(const std::string& bytes) {
    std::string out = "\"";
    for (unsigned char b : bytes) {
        switch (b) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default:
                // Bytes from 127 up are escaped too, so the result is plain ASCII in any encoding:
                // ESC [ A comes out as \x1b[A.
                if (b < 32 || b >= 127) {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\x%02x", b);
                    out += hex;
                } else {
                    out.push_back(static_cast<char>(b));
                }
        }
    }
    return out + "\"";
}

std::string replay_dump(const DumpOptions& options, const std::string& sent) {
    // The Tandem's conversational display memory and the HP's display memory hold more rows
    // than the window: the window's rows are the screen.
    int first = 1;
    int rows = get_screen_rows();
    const int emulation = get_term_mode(TM_EMULATION_CLASS);
    if (emulation == class_tandem && rows > get_view_rows()) {
        // The view is cut at the end of the display memory: with 100 rows, the top at 90 and a
        // view of 24, the rows 90 to 100 are printed, 11 in all.
        first = std::clamp(get_view_top(), 1, rows);
        rows = std::min(get_view_rows(), rows - first + 1);
    } else if (emulation == class_hp) {
        first = std::max(1, get_view_top());
        rows = std::max(1, get_view_rows());
    }
    const int last = first + rows - 1;
    // The cursor row is counted from the first row printed: row 30 with first at 25 is shown as 6.
    std::string out = "cursor " + std::to_string(get_cursor_row() - first + 1) + " " +
                      std::to_string(get_cursor_col()) + "\n";
    for (int r = first; r <= last; ++r)
        out += row_text(r) + "\n";
    if (options.attributes) {
        out += "attributes\n";
        for (int r = first; r <= last; ++r)
            out += row_attributes(r) + "\n";
    }
    if (options.line_sizes) {
        out += "line-sizes";
        for (int r = first; r <= last; ++r)
            out += " " + std::to_string(get_line_size(row_to_line(r)));
        out += "\n";
    }
    out += "sent " + escape_bytes(sent) + "\n";
    return out;
}
