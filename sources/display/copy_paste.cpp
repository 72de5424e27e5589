#include "display/copy_paste.h"

#include <algorithm>
#include <cstring>

#include "display/display_bracket.h"
#include "display/display_hooks.h"
#include "display/idle_receive.h"
#include "display/key_codes.h"
#include "display/key_processing.h"
#include "display/selection.h"
#include "engine/char_code.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/history.h"
#include "engine/host_buffers.h"
#include "engine/repaint.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/send_path.h"
#include "engine/term_modes.h"
#include "engine/text_extract.h"
#include "settings/file_utils.h"
#include "settings/process_state.h"

namespace {

constexpr int mode_new_line = 41;
constexpr int mode_record_all = 104;
constexpr int mode_record_keys_only = 105;
constexpr int key_newline = 384;
constexpr int32_t code_ff = 12;
constexpr uint8_t pc_frame_dash = 0x97;
// Other programs end the lines of clipboard text with CR LF on Windows and with LF elsewhere.
#ifdef _WIN32
constexpr bool system_line_end_is_cr_lf = true;
#else
constexpr bool system_line_end_is_cr_lf = false;
#endif

// Paste in IBM sessions writes the text at the cursor while this is on; Shift flips it for one
// paste.
bool block_paste = true;
void reset_paste_state() { block_paste = true; }
const ProcessStateReset reset_paste{&reset_paste_state};

bool on(int mode) { return is_term_mode_on(static_cast<Term_Mode_Type>(mode)); }
int current_class() { return get_term_mode(TM_EMULATION_CLASS); }

// Makes history rows from `top` on readable: the history read position is moved back far
// enough for the whole stretch, and put back afterwards.
class HistoryReach {
public:
    explicit HistoryReach(int top) {
        History* h = history_object();
        const int missing = 1 - top - history_lines_back(h);
        if (h && top <= 0 && missing > 0)
            moved_ = history_seek(h, missing);
    }
    ~HistoryReach() {
        if (moved_ != 0)
            history_seek(history_object(), -moved_);
    }
    HistoryReach(const HistoryReach&) = delete;
    HistoryReach& operator=(const HistoryReach&) = delete;

private:
    int moved_ = 0;
};

struct CopyMode {
    CopyMode() { set_selection_copy_mode(true); }
    ~CopyMode() { set_selection_copy_mode(false); }
};

bool is_number(const std::string& e) {
    bool digit = false;
    for (char ch : e) {
        if (ch >= '0' && ch <= '9')
            digit = true;
        else if (!std::strchr("+-,.Ee:", ch))
            return false;
    }
    return digit;
}

bool is_am_pm(const std::string& e) {
    if (e.size() != 2)
        return false;
    const char a = static_cast<char>(e[0] & ~0x20);
    const char m = static_cast<char>(e[1] & ~0x20);
    return (a == 'A' || a == 'P') && m == 'M';
}

bool is_blank(char ch) { return ch == ' ' || ch == '\t'; }

struct Element {
    std::string text;
    int separators;  // blanks between this element and the next
};

// Splits at runs of blanks.
std::vector<Element> split_at_blanks(const std::string& row) {
    std::vector<Element> out;
    size_t i = 0;
    while (i < row.size() && is_blank(row[i]))
        ++i;
    while (i < row.size()) {
        size_t j = i;
        while (j < row.size() && !is_blank(row[j]))
            ++j;
        size_t k = j;
        while (k < row.size() && is_blank(row[k]))
            ++k;
        out.push_back({row.substr(i, j - i), static_cast<int>(k - j)});
        i = k;
    }
    return out;
}

// Splits with the list syntax of the script language; a row that is no valid list is split at
// blanks, so that nothing of it is lost.
std::vector<Element> split_row(const std::string& row) {
    if (!hook::TclFindElement.is_set())
        return split_at_blanks(row);
    std::vector<Element> out;
    const char* p = row.c_str();
    const char* end = p + row.size();
    while (p < end) {
        const char* element = nullptr;
        const char* next = nullptr;
        int size = 0;
        int braced = 0;
        if (hook::TclFindElement(p, &element, &next, &size, &braced) != 0 || !element || !next ||
            next <= p)
            return split_at_blanks(row);
        if (size == 0 && next >= end && !braced)
            break;
        int separators = 0;
        for (const char* q = element + size; q < next; ++q)
            separators += is_blank(*q) ? 1 : 0;
        out.push_back({std::string(element, static_cast<size_t>(size)), separators});
        p = next;
    }
    return out;
}

bool is_frame_line(const std::string& row) {
    for (char ch : row)
        if (ch != '+' && ch != '-' && ch != '|' && static_cast<uint8_t>(ch) != pc_frame_dash)
            return false;
    return true;
}

// "|" between cells: two bars with only blanks between them stand for one empty cell; a single
// bar separates like blanks.
std::string replace_bars(const std::string& row) {
    std::string out;
    for (size_t i = 0; i < row.size(); ++i) {
        if (row[i] != '|') {
            out += row[i];
            continue;
        }
        size_t j = i + 1;
        while (j < row.size() && row[j] == ' ')
            ++j;
        if (j < row.size() && row[j] == '|') {
            out += "  |  ";
            i = j;
        } else {
            out += "  ";
        }
    }
    return out;
}

void send_in_chunks(std::string bytes) {
    const Convert* cv = convert_object();
    if (cv)
        pc_bytes_to_host_bytes(cv, reinterpret_cast<uint8_t*>(bytes.data()),
                               static_cast<int>(bytes.size()));
    hook::sys_poll_host();
    size_t at = 0;
    while (at < bytes.size()) {
        size_t n = std::min<size_t>(paste_chunk_max, bytes.size() - at);
        const size_t cr = bytes.find('\r', at);
        if (cr != std::string::npos && cr < at + n)
            n = cr - at + 1;
        term_send(reinterpret_cast<const uint8_t*>(bytes.data() + at), static_cast<int>(n), true);
        at += n;
        sys_set_receive_pending();
        hook::sys_poll_host();
    }
}

// The line ends of pasted text as the host expects them. Where the system ends its lines with
// a lone LF, that LF is a line end as CR LF is elsewhere: what was copied from the screen is
// pasted back as it was before it went through the clipboard.
std::string convert_line_ends(const std::string& text) {
    std::string out;
    const bool dg = current_class() == class_dg;
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out += dg ? '\n' : '\r';
            ++i;
        } else if (ch == '\n' && on(mode_new_line)) {
            out += "\r\n";
        } else if (ch == '\n' && !system_line_end_is_cr_lf) {
            out += dg ? '\n' : '\r';
        } else {
            out += ch;
        }
    }
    return out;
}

void write_at_cursor(const std::string& text) {
    DisplayBracketScope bracket;
    hook::begin_screen_update();
    int row = get_cursor_row();
    const int col = get_cursor_col();
    size_t at = 0;
    while (at <= text.size() && row <= get_screen_rows()) {
        size_t stop = text.find_first_of("\r\n", at);
        const bool last = stop == std::string::npos;
        if (last)
            stop = text.size();
        if (stop > at || !last) {
            put_text_rtl(row, col, text.data() + at, static_cast<int>(stop - at));
            hook::record_paste(row, col, text.data() + at, static_cast<int>(stop - at));
        }
        if (last)
            break;
        at = stop + 1;
        if (text[stop] == '\r' && at < text.size() && text[at] == '\n')
            ++at;
        ++row;
    }
    hook::end_screen_update();
}

}  // namespace

std::vector<int32_t> sel_copy_text(bool form_feed) {
    std::vector<int32_t> text;
    const SelectionState& s = selection_state();
    if (!s.exists)
        return text;
    HistoryReach reach(s.start_row);
    CopyMode copy_mode;
    if (s.rectangular) {
        const int n = s.end_col - s.start_col + 1;
        const bool line_ends = s.end_row > s.start_row;
        for (int r = s.start_row; r <= s.end_row; ++r)
            reorder_cells_rtl(true, text, cell_offset(r, s.start_col), n, n, line_ends, false,
                              false, false);
    } else {
        const int w = get_screen_cols();
        for (int r = s.start_row; r <= s.end_row; ++r) {
            const int first = r == s.start_row ? s.start_col : 1;
            const int last = r == s.end_row ? std::min(s.end_col - 1, w) : w;
            const bool last_row = r == s.end_row;
            if (last_row && last < first)
                break;
            const int n = std::max(last - first + 1, 0);
            reorder_cells_rtl(true, text, cell_offset(r, std::min(first, w)), n, n, !last_row,
                              false, false, false);
        }
    }
    if (form_feed)
        text.push_back(code_ff);
    return text;
}

void sel_copy_to_clipboard(int flags) {
    if (!selection_state().exists)
        return;
    const std::vector<int32_t> text = sel_copy_text(false);
    int32_t* buffer = clipboard_begin_write(static_cast<int>(text.size()) + 1);
    if (!buffer)
        return;
    std::copy(text.begin(), text.end(), buffer);
    buffer[text.size()] = 0;
    clipboard_end_write(flags);
}

std::vector<int32_t> sel_get_text(bool form_feed) {
    const SelectionState& s = selection_state();
    if (s.exists && (s.print_selection || s.start_row <= 0))
        return sel_copy_text(form_feed);
    const int cls = current_class();
    int bottom = get_screen_rows();
    if (cls == class_tandem || cls == class_hp)
        bottom = std::clamp(get_memory_last_row(), 1, bottom);
    const bool block = !s.exists || s.rectangular;
    const int w = get_screen_cols();
    return get_screen_rect_text(block, 1, 1, bottom, block ? w : w + 1, form_feed);
}

void sel_copy_and_clear(int flags) {
    sel_copy_to_clipboard(flags);
    const SelectionState& s = selection_state();
    const int cls = current_class();
    const bool block_mode = is_term_mode_on(TM_IBM_SESSION) ||
                            (cls == class_tandem && is_term_mode_on(TM_TANDEM_BLOCK)) ||
                            (cls == class_hp && is_term_mode_on(TM_HP_BLOCK));
    if (!s.exists || !block_mode)
        return;
    const int w = get_screen_cols();
    for (int r = std::max(s.start_row, 1); r <= s.end_row && r <= get_screen_rows(); ++r) {
        int first = s.start_col, last = s.end_col;
        if (!s.rectangular) {
            first = r == s.start_row ? s.start_col : 1;
            last = r == s.end_row ? s.end_col - 1 : w;
        }
        for (int c = std::max(first, 1); c <= std::min(last, w); ++c) {
            const int offset = cell_offset(r, c);
            const int code = get_char(offset);
            if (code == 1 || code == 2 || (get_attr(offset) & attr_protected))
                continue;
            put_char(offset, blank_code);
            or_attr(offset, attr_blink);
            hook::ibm_set_modified(offset);
        }
    }
    DisplayBracketScope bracket;
    repaint_screen();
}

std::string table_text(const std::vector<std::string>& rows) {
    std::string out;
    for (const std::string& raw : rows) {
        size_t b = 0, e = raw.size();
        while (b < e && static_cast<uint8_t>(raw[b]) < '!')
            ++b;
        while (e > b && static_cast<uint8_t>(raw[e - 1]) < '!')
            --e;
        const std::string row = raw.substr(b, e - b);
        if (row.empty() || is_frame_line(row))
            continue;
        const std::vector<Element> elements = split_row(replace_bars(row));
        if (elements.empty())
            continue;
        std::string line;
        size_t last_separator = std::string::npos;
        bool previous_ends_in_digit = false;
        for (const Element& el : elements) {
            if (is_am_pm(el.text) && previous_ends_in_digit && last_separator != std::string::npos)
                line[last_separator] = ' ';
            std::string text = el.text;
            std::replace(text.begin(), text.end(), '|', ' ');
            line += text;
            last_separator = line.size();
            if (is_number(el.text) || is_am_pm(el.text) || el.separators >= 2)
                line += '\t';
            else
                line += ' ';
            previous_ends_in_digit = !el.text.empty() && el.text.back() >= '0' &&
                                     el.text.back() <= '9';
        }
        line.replace(last_separator, 1, "\r\n");
        out += line;
    }
    if (out.size() >= 2)
        out.erase(out.size() - 2);
    return out;
}

void sel_copy_as_table(int flags) {
    SelectionState& s = selection_state();
    if (!s.exists)
        return;
    if (!s.rectangular) {
        DisplayBracketScope bracket;
        sel_mark_current(false);
        const int left = std::min(s.start_col, s.end_col - 1);
        const int right = std::max(s.start_col, s.end_col - 1);
        s.rectangular = true;
        s.start_col = std::max(left, 1);
        s.end_col = std::min(std::max(right, s.start_col), get_screen_cols());
        sel_mark_current(true);
    }
    std::vector<std::string> rows;
    {
        HistoryReach reach(s.start_row);
        CopyMode copy_mode;
        const int n = s.end_col - s.start_col + 1;
        for (int r = s.start_row; r <= s.end_row; ++r) {
            std::vector<uint8_t> bytes;
            reorder_copy_text(bytes, cell_offset(r, s.start_col), n, n, false, false);
            rows.emplace_back(bytes.begin(), bytes.end());
        }
    }
    const std::string text = table_text(rows);
    int32_t* buffer = clipboard_begin_write(static_cast<int>(text.size()) + 1);
    if (!buffer)
        return;
    const Convert* cv = convert_object();
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    if (cv) {
        pc_bytes_to_internal(cv, bytes, buffer, static_cast<int>(text.size()));
    } else {
        for (size_t i = 0; i < text.size(); ++i)
            buffer[i] = bytes[i];
    }
    buffer[text.size()] = 0;
    clipboard_end_write(flags);
}

int sel_copy_to_file(const char* path) {
    if (!path || !*path)
        return 0;
    std::vector<int32_t> text = selection_state().exists
                                    ? sel_copy_text(false)
                                    : get_screen_rect_text(true, 1, 1, get_screen_rows(),
                                                           get_screen_cols(), false);
    std::vector<uint8_t> bytes(text.size());
    const Convert* cv = convert_object();
    for (size_t i = 0; i < text.size(); ++i) {
        const int b = cv ? internal_to_pc_byte(cv, text[i]) : (text[i] < 256 ? text[i] : '?');
        bytes[i] = static_cast<uint8_t>(b);
    }
    return write_file(path, bytes.data(), static_cast<int>(bytes.size())) ? 1 : 0;
}

void put_text_rtl(int row, int col, const char* bytes, int length) {
    std::string text(bytes, static_cast<size_t>(std::max(length, 0)));
    reorder_string_rtl(reinterpret_cast<uint8_t*>(text.data()), static_cast<int>(text.size()));
    hook::ibm_type_string(row, col, text.c_str(), static_cast<int>(text.size()));
}

void paste_text(int source, int mode) {
    sel_remove();
    const char* clip = clipboard_read_text(mode);
    if (!clip)
        return;
    std::string text = clip;
    clipboard_free_read();
    const int cls = current_class();
    const bool ibm = is_ibm_class(cls);
    // The Paste shortcut is Ctrl+Shift+V: a Shift held with Ctrl belongs to the shortcut and
    // asks for no other kind of paste.
    const KeyboardMap* kbd = get_keyboard();
    const bool shift = kb_is_modifier_down(kbd, KB_SHIFT) && !kb_is_modifier_down(kbd, KB_CTRL);
    bool flipped = false;
    if (ibm && (shift || (source != 0 && !block_paste))) {
        block_paste = !block_paste;
        flipped = true;
    }
    if (ibm && (block_paste || source != 0)) {
        if (source == 0)
            write_at_cursor(text);
    } else {
        text = convert_line_ends(text);
        reorder_string_rtl(reinterpret_cast<uint8_t*>(text.data()), static_cast<int>(text.size()));
        if (ibm) {
            DisplayBracketScope bracket;
            for (size_t i = 0; i < text.size(); ++i) {
                const auto byte = static_cast<uint8_t>(text[i]);
                if (byte == '\r' && i + 1 == text.size())
                    break;
                kbd_dispatch_key(byte == '\r' ? key_newline : byte, 1);
            }
        } else if (cls == class_tandem || cls == class_hp) {
            for (char ch : text)
                kbd_dispatch_key(static_cast<uint8_t>(ch), 1);
        } else {
            // Text typed as keys above is recorded by the key dispatcher, key by key.
            if (on(mode_record_all) || !on(mode_record_keys_only))
                hook::record_send_text(text.c_str(), static_cast<int>(text.size()));
            send_in_chunks(text);
        }
    }
    if (flipped)
        block_paste = !block_paste;
}
