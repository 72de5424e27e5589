#include "display/hotspots.h"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "display/display_bracket.h"
#include "display/display_hooks.h"
#include "display/selection.h"
#include "engine/char_code.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "settings/file_utils.h"
#include "settings/initial_values.h"

namespace {

constexpr int mode_vt_hotspots = 308;
constexpr int mode_fkey_hotspots = 309;
constexpr int key_pf1 = 262;
constexpr int hover_region_key = 1;

struct Word {
    std::string text;
    int key;
};

std::vector<Word> make_words() {
    std::vector<Word> words;
    for (const char* prefix : {"PF", "FP", "F", "CMD"}) {
        for (int n = 1; n <= 24; ++n)
            words.push_back({prefix + std::string(n < 10 ? "0" : "") + std::to_string(n),
                             key_pf1 + n - 1});
        for (int n = 1; n <= 9; ++n)
            words.push_back({prefix + std::to_string(n), key_pf1 + n - 1});
    }
    words.push_back({"PA1", 372});
    words.push_back({"PA2", 373});
    words.push_back({"PA3", 374});
    words.push_back({"More...", 334});
    words.push_back({"HOME", 331});
    words.push_back({"HELP", 286});
    words.push_back({"ENTER", 308});
    return words;
}

const std::vector<Word>& words() {
    static const std::vector<Word> table = make_words();
    return table;
}

std::vector<HotspotEntry>& entries() {
    static std::vector<HotspotEntry> table;
    return table;
}

// The table's entries by the upper-case first letter of their word, each list in matching order,
// with the upper-case second letters the list's words go on with. The scan after every pass of
// host data tries a match at each word of the screen, and most words begin with a letter no
// entry begins with, or go on with a letter none of those entries goes on with.
constexpr int index_letters = 128;
struct FirstLetterIndex {
    std::vector<std::vector<uint16_t>> lists = std::vector<std::vector<uint16_t>>(index_letters);
    std::vector<std::bitset<index_letters>> seconds =
        std::vector<std::bitset<index_letters>>(index_letters);
    // Whether a word of one letter (or one whose second letter lies beyond the index) begins so.
    std::vector<bool> any_second = std::vector<bool>(index_letters);
};

FirstLetterIndex make_first_letter_index() {
    FirstLetterIndex index;
    const std::vector<HotspotEntry>& table = entries();
    auto upper_byte = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 'a' && u <= 'z' ? u - 32 : static_cast<int>(u);
    };
    for (size_t i = 0; i < table.size() && table[i].word; ++i) {
        const int letter = upper_byte(table[i].word[0]);
        if (letter >= index_letters)
            continue;
        const auto at = static_cast<size_t>(letter);
        index.lists[at].push_back(static_cast<uint16_t>(i));
        const int second = table[i].length > 1 ? upper_byte(table[i].word[1]) : index_letters;
        if (second < index_letters)
            index.seconds[at].set(static_cast<size_t>(second));
        else
            index.any_second[at] = true;
    }
    return index;
}

int code_at(int row, int col) { return get_char(cell_offset(row, col)) & kInternalCharMask; }

int upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }

bool is_fkey_char(int c) { return c == 'F' || c == 'f' || (c >= '0' && c <= '9'); }

bool starts_with(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The run of address characters around a cell of a row: [*first, *end).
void address_run(int row, int col, int* first, int* end) {
    const int first_cell = cell_offset(row, 1);
    auto at = [first_cell](int c) { return get_char(first_cell + c - 1) & kInternalCharMask; };
    int s = col;
    for (int steps = 0; s > 1 && steps < col && hotspot_is_word_char(at(s - 1)); ++steps)
        --s;
    int e = col;
    while (e <= get_screen_cols() && hotspot_is_word_char(at(e)))
        ++e;
    *first = s;
    *end = e;
}

}  // namespace

const HotspotEntry* hotspot_table() {
    hotspot_load_table();
    return entries().data();
}

void hotspot_load_table() {
    std::vector<HotspotEntry>& table = entries();
    if (!table.empty())
        return;
    for (const Word& w : words())
        table.push_back({w.text.c_str(), w.key, static_cast<int>(w.text.size())});
    table.push_back({nullptr, 0, 0});
}

int hotspot_match_word(const int32_t* text, int available, int* key) {
    if (!text || available < 1)
        return 0;
    const HotspotEntry* table = hotspot_table();
    static const FirstLetterIndex by_first_letter = make_first_letter_index();
    const int first = upper(text[0] & kInternalCharMask);
    if (first < 0 || first >= index_letters)
        return 0;
    const auto at_first = static_cast<size_t>(first);
    if (!by_first_letter.any_second[at_first]) {
        const int second = available > 1 ? upper(text[1] & kInternalCharMask) : -1;
        if (second < 0 || second >= index_letters ||
            !by_first_letter.seconds[at_first].test(static_cast<size_t>(second)))
            return 0;
    }
    for (const uint16_t at : by_first_letter.lists[at_first]) {
        const HotspotEntry* e = table + at;
        if (e->length > available)
            continue;
        int i = 0;
        while (i < e->length && upper(text[i] & kInternalCharMask) == upper(e->word[i]))
            ++i;
        if (i == e->length) {
            if (key)
                *key = e->key;
            return e->length;
        }
    }
    return 0;
}

int hotspot_find_number(int row, int col, int* first, int* end) {
    *first = *end = 0;
    if (!is_term_mode_on(static_cast<Term_Mode_Type>(mode_fkey_hotspots)) ||
        is_term_mode_on(TM_IBM_SESSION))
        return 0;
    const int c0 = code_at(row, col);
    if (c0 <= 32 || c0 >= 512 || c0 == '|' || !is_fkey_char(c0))
        return 0;
    int start = col;
    for (int steps = 0; start > 1 && steps < col && is_fkey_char(code_at(row, start - 1)); ++steps)
        --start;
    int stop = start;
    while (stop <= get_screen_cols() && is_fkey_char(code_at(row, stop)))
        ++stop;
    const int length = stop - start;
    if (length < 2 || length > 3 || upper(code_at(row, start)) != 'F')
        return 0;
    int number = 0;
    for (int c = start + 1; c < stop; ++c) {
        const int d = code_at(row, c);
        if (d < '0' || d > '9')
            return 0;
        number = number * 10 + (d - '0');
    }
    if (number < 1 || number > 24)
        return 0;
    *first = start;
    *end = start + (number < 10 ? 2 : 3);
    return 261 + number;
}

bool hotspot_find_url(int row, int col, int* first, int* end, bool* mail) {
    *first = *end = 0;
    *mail = false;
    const bool web_on = is_term_mode_on(TM_URL_HOTSPOTS);
    const bool mail_on = is_term_mode_on(TM_MAIL_HOTSPOTS);
    if ((!web_on && !mail_on) || !hotspot_is_word_char(code_at(row, col)))
        return false;
    int s = 0, e = 0;
    address_run(row, col, &s, &e);
    std::string text;
    for (int c = s; c < e; ++c)
        text += static_cast<char>(upper(code_at(row, c) & 0xFF));
    if (web_on && (starts_with(text, "HTTP://") || starts_with(text, "HTTPS://") ||
                   starts_with(text, "WWW."))) {
        *first = s;
        *end = e;
        return true;
    }
    if (mail_on) {
        const size_t at = text.find('@');
        if (at != std::string::npos && text.find('.', at + 1) != std::string::npos) {
            *first = s;
            *end = e;
            *mail = true;
            return true;
        }
    }
    return false;
}

void hotspot_underline(int row, int col) {
    SelectionState& s = selection_state();
    int first = 0, end = 0;
    int key = hotspot_find_number(row, col, &first, &end);
    bool region = false, address = false, mail = false;
    if (key == 0 && hook::ibm_find_mouse_region(row, col, &first, &end) != 0) {
        key = hover_region_key;
        region = true;
    }
    const bool other_selection =
        s.exists && !(s.hover_address || s.hover_mail || s.hover_key != 0);
    if (key == 0 && !other_selection)
        address = hotspot_find_url(row, col, &first, &end, &mail);
    const bool hovering = s.exists && (s.hover_key != 0 || s.hover_address || s.hover_mail);
    if (key == 0 && !address) {
        if (hovering)
            sel_remove();
        return;
    }
    // The range, continued on the following rows for a web address that fills its row.
    int end_row = row;
    int end_col = end;
    if (address && !mail) {
        while (end_col == get_screen_cols() + 1 && end_row < get_screen_rows()) {
            int s2 = 0, e2 = 0;
            if (!hotspot_is_word_char(code_at(end_row + 1, 1)))
                break;
            address_run(end_row + 1, 1, &s2, &e2);
            ++end_row;
            end_col = e2;
        }
    }
    const bool same = s.exists && !s.rectangular && s.start_row == row && s.start_col == first &&
                      s.end_row == end_row && s.end_col == end_col;
    if (!same) {
        sys_display_start_put_text();
        sel_remove();
        s.exists = true;
        s.rectangular = false;
        s.by_mouse = false;
        s.start_row = row;
        s.start_col = first;
        s.end_row = end_row;
        s.end_col = end_col;
        s.highlight = !region;
        sel_mark_current(true);
        sys_display_end_put_text();
    }
    s.highlight = !region;
    s.hover_key = key;
    s.hover_region = region;
    s.hover_address = address && !mail;
    s.hover_mail = address && mail;
}

bool hotspot_open_url() {
    SelectionState& s = selection_state();
    if (!s.exists || !(s.hover_address || s.hover_mail))
        return false;
    if (s.hover_mail) {
        after_open_url();
        return true;
    }
    const Convert* cv = convert_object();
    std::string url;
    for (int r = s.start_row; r <= s.end_row; ++r) {
        const int from = r == s.start_row ? s.start_col : 1;
        const int to = r == s.end_row ? s.end_col - 1 : get_screen_cols();
        for (int c = from; c <= to; ++c) {
            const int code = code_at(r, c);
            const int byte = cv ? internal_to_pc_byte(cv, code) : (code < 256 ? code : '?');
            url += static_cast<char>(byte);
        }
    }
    if (!url.empty() && (url[0] == 'w' || url[0] == 'W'))
        url = "http://" + url;
    open_url_in_browser(url.c_str());
    return true;
}

bool hotspot_get_highlight_attr() { return selection_state().highlight; }

bool hotspot_is_word_char(int code) {
    const int c = code & kInternalCharMask;
    return (c >= 33 && c <= 123) || (c >= 125 && c <= 511);
}

bool hotspot_is_hotspot_char(int code, bool wide) {
    if (!is_term_mode_on(static_cast<Term_Mode_Type>(mode_vt_hotspots)))
        return false;
    const int c = code & kInternalCharMask;
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_' || (c >= 96 && c <= 122) ||
        (c >= 224 && c <= 251))
        return true;
    if (c >= 992 && c <= 1018 && get_edition_code() == 0)
        return true;
    return wide && c < 512 && c != blank_code && c != '|';
}
