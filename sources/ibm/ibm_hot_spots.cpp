#include "ibm/ibm_hot_spots.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "display/hotspots.h"
#include "display/key_processing.h"
#include "engine/char_code.h"
#include "engine/code_pages.h"
#include "engine/emulator.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "ibm/ibm_screen.h"
#include "settings/initial_values.h"
#include "settings/process_state.h"

namespace {

constexpr int key_more = 334;
constexpr int key_enter = 308;
constexpr int more_word_max = 11;
constexpr int option_columns_max = 10;
constexpr int mark_bits = HOT_SPOT_MARK_BEFORE | HOT_SPOT_MARK_INSIDE | HOT_SPOT_MARK_AFTER;

MouseRegion* regions = nullptr;
int region_count = 0;

bool on(int mode) { return is_term_mode_on(mode); }

// What the last scan of a character-cell screen saw: the modes it read, each row's cells and
// the marks it left in them. The scan runs after every pass of host data, and a paced pass (smooth
// scrolling, a scroll speed) takes a line's worth of bytes; one that changed none of this (it
// printed, moved the cursor, or wrote what was there) finds the regions the last scan found.
// It also keeps the regions each row gave (before the menu's options were aligned and the count
// was capped): a row whose cells are those of a row of the last scan with the same role (menu
// band, key band) gives the same regions, so only rows whose text changed, or that moved into
// another band, are matched word by word again.
struct LastScan {
    bool valid = false;
    int rows = 0;
    int cols = 0;
    int modes = 0;
    std::vector<int32_t> cells;
    std::vector<uint8_t> marks;
    std::vector<MouseRegion> found;
    std::vector<int> row_found;  // index in found of each row's first region; rows + 1 entries
    // The regions as marked (aligned and capped), with each row's first index; a row that holds
    // the cells and marks it held and gets the same regions keeps its marks as they are.
    std::vector<MouseRegion> placed;
    std::vector<int> row_placed;
};
LastScan last_scan;

void reset_regions() {
    region_count = 0;
    last_scan.valid = false;
}

// The modes a character-cell scan reads, as bits.
int scan_modes() {
    const int cls = get_term_mode(TM_EMULATION_CLASS);
    return (on(TM_MENU_HOTSPOTS) ? 1 : 0) | (on(TM_SCREEN_DIRECTION) ? 2 : 0) |
           (get_edition_code() != 0 ? 4 : 0) | (cls == CLASS_IBM_5250 ? 8 : 0) |
           (cls == CLASS_IBM_3270 ? 16 : 0);
}

// Takes the screen's cells and marks for the next scan (false when they are not all in the
// planes).
bool store_last_scan() {
    const int rows = std::max(1, get_screen_rows());
    const int cols = std::max(1, get_screen_cols());
    const int32_t* const cells = get_cell_plane();
    const uint8_t* const ext_c = get_ext_plane_c();
    if (!cells || !ext_c)
        return false;
    const size_t total = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    last_scan.valid = true;
    last_scan.rows = rows;
    last_scan.cols = cols;
    last_scan.modes = scan_modes();
    last_scan.cells.resize(total);
    last_scan.marks.resize(total);
    const auto width = static_cast<size_t>(cols);
    for (int r = 1; r <= rows; ++r) {
        const int first = cell_offset(r, 1);
        if (!cells_in_planes(first, cols)) {
            last_scan.valid = false;
            return false;
        }
        const size_t at = static_cast<size_t>(r - 1) * width;
        std::memcpy(&last_scan.cells[at], cells + first, width * sizeof(int32_t));
        std::memcpy(&last_scan.marks[at], ext_c + first, width);
    }
    return true;
}

struct Range {
    int first;
    int last;
};

constexpr bool word_char_slow(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           c == '_' || (c >= 0xC0 && c <= 0xFF) || (c >= 0x3E0 && c <= 0x3FA);
}

// The scan asks this of every cell of a changed row: the codes a row's text holds (up to 0x820,
// the input cell) come from a table.
constexpr int word_table_size = 0x1000;
struct WordChars {
    bool is[word_table_size] = {};
    constexpr WordChars() {
        for (int c = 0; c < word_table_size; ++c)
            is[c] = word_char_slow(c);
    }
};
constexpr WordChars word_chars{};

bool word_char(int c) {
    return static_cast<unsigned>(c) < static_cast<unsigned>(word_table_size) && word_chars.is[c];
}

// The first column from c on where a word begins, or cols; in_word tells whether the cell before
// c holds a word character. The text's codes lie in the table and text[cols] and text[cols + 1]
// hold word characters, which end the search for one.
int next_word_start(const int32_t* text, int c, int cols, bool in_word) {
    constexpr unsigned in_table = word_table_size - 1;
    const int32_t* at = text + c;
    const int32_t* const end = text + cols;
    if (in_word)
        while (at < end && word_chars.is[static_cast<unsigned>(*at) & in_table])
            ++at;
    // Most cells between words are blanks: two at a time.
    constexpr uint64_t two_blanks = static_cast<uint64_t>(kBlankCode) << 32 | kBlankCode;
    for (;;) {
        uint64_t two = 0;
        std::memcpy(&two, at, sizeof two);
        if (two == two_blanks) {
            at += 2;
            continue;
        }
        if (word_chars.is[static_cast<unsigned>(*at) & in_table])
            break;
        ++at;
    }
    return std::min(static_cast<int>(at - text), cols);
}

bool printable(int c) { return c > kBlankCode && c != IBM_ATTRIBUTE_CHAR && c != 0x7F; }

bool key_name_at(const int32_t* text, int count) {
    int key = 0;
    return count > 0 && hotspot_match_word(text, count, &key) > 0;
}

// The row as the scan sees it: input cells of IBM screens are 0x820, which separates words,
// and protected cells that show nothing are blanks. One buffer serves every row of a scan.
void row_text(int row, bool ibm, bool class_5250, std::vector<int32_t>* text) {
    const int cols = std::max(1, get_screen_cols());
    // Two more cells, word characters, end the search for the row's next word.
    text->resize(static_cast<size_t>(cols) + 2);
    (*text)[static_cast<size_t>(cols)] = 'A';
    (*text)[static_cast<size_t>(cols) + 1] = 'A';
    const int non_display = class_5250 ? 0x1C : FA_DISPLAY;
    if (!ibm && cells_in_planes(cell_offset(row, 1), cols)) {
        const int32_t* const cells = get_cell_plane(cell_offset(row, 1));
        for (int c = 0; c < cols; ++c) {
            int ch = cells[c];
            if (ch != IBM_ATTRIBUTE_CHAR)
                ch &= kInternalCharMask;
            (*text)[static_cast<size_t>(c)] = ch < kBlankCode ? kBlankCode : ch;
        }
        return;
    }
    for (int c = 1; c <= cols; ++c) {
        const int o = cell_offset(row, c);
        int ch = get_char(o);
        if (ch != IBM_ATTRIBUTE_CHAR)
            ch &= kInternalCharMask;
        if (ibm) {
            const int attr = get_attr(o);
            if (ibm_is_input_cell(attr, get_ext_a(o)))
                ch = IBM_ATTRIBUTE_CHAR;
            else if ((attr & FA_PROTECTED) && (ch < kBlankCode || (attr & non_display) == non_display))
                ch = kBlankCode;
        } else if (ch < kBlankCode) {
            ch = kBlankCode;
        }
        (*text)[static_cast<size_t>(c - 1)] = ch;
    }
}

// Most words of a screen begin with a letter no key name begins with: those are not matched.
struct KeyNameFirsts {
    bool is[0x80] = {};
    KeyNameFirsts() {
        auto upper = [](int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; };
        for (const HotspotEntry* e = hotspot_table(); e && e->word; ++e) {
            const int first = upper(static_cast<unsigned char>(e->word[0]));
            if (first < 0x80)
                is[first] = true;
        }
        for (int c = 'a'; c <= 'z'; ++c)
            is[c] = is[c - 32];
    }
};

// The code at column i of the row's text (of cols cells), 0 off the row.
int at(const std::vector<int32_t>& text, int cols, int i) {
    return i >= 0 && i < cols ? text[static_cast<size_t>(i)] : 0;
}

bool blank_or_input(int c) { return c == kBlankCode || c == IBM_ATTRIBUTE_CHAR; }

void add_option_range(std::vector<Range>* ranges, int first, int last) {
    for (Range& r : *ranges) {
        if (first <= r.last && last >= r.first) {
            r.first = std::min(r.first, first);
            r.last = std::max(r.last, last);
            return;
        }
    }
    if (static_cast<int>(ranges->size()) >= option_columns_max)
        return;
    auto pos = std::find_if(ranges->begin(), ranges->end(),
                            [first](const Range& r) { return r.first > first; });
    ranges->insert(pos, Range{first, last});
}

void put_marks(const MouseRegion& r) {
    const int cols = std::max(1, get_screen_cols());
    for (int c = r.first; c <= r.last; ++c) {
        const int o = cell_offset(r.row, c);
        put_ext_c(o, get_ext_c(o) | HOT_SPOT_MARK_INSIDE);
    }
    const int before = cell_offset(r.row, r.first > 1 ? r.first - 1 : r.first);
    put_ext_c(before, get_ext_c(before) | HOT_SPOT_MARK_BEFORE);
    const int after = cell_offset(r.row, r.last < cols ? r.last + 1 : r.last);
    put_ext_c(after, get_ext_c(after) | HOT_SPOT_MARK_AFTER);
}

// What a row's scan reads besides its text.
struct RowScan {
    bool ibm = false;
    bool class_5250 = false;
    bool class_3270 = false;
    bool option_band = false;
    bool options = false;  // whether numbered options are looked for
    int rows = 1;
    int cols = 1;
    int menu_first = 4;
    int menu_last = 0;
    int key_first = 0;
};

bool in_menu_band(const RowScan& s, int row) {
    return (row >= s.menu_first && row <= s.menu_last) || (s.option_band && row >= 4 && row <= 8);
}

// A row's role in the scan: in the menu band (which matters only where numbered options are
// looked for), in the key band.
int row_role(const RowScan& s, int row) {
    return (s.options && in_menu_band(s, row) ? 1 : 0) | (row >= s.key_first ? 2 : 0);
}

// The screen's rows as a scan that reuses the last one reads them: each row's first cell and a
// pointer to its cells, found once per scan.
struct RowsNow {
    std::vector<int> first;
    std::vector<const int32_t*> cells;
};

// False when some row's cells are not all in the planes: such rows are neither compared nor
// kept.
bool read_rows_now(const RowScan& s, RowsNow* now) {
    const auto entries = static_cast<size_t>(s.rows) + 1;
    now->first.resize(entries);
    now->cells.resize(entries);
    int lowest = cell_offset(1, 1);
    int highest = lowest;
    for (int r = 1; r <= s.rows; ++r) {
        const int first = cell_offset(r, 1);
        now->first[static_cast<size_t>(r)] = first;
        lowest = std::min(lowest, first);
        highest = std::max(highest, first);
    }
    // The planes are one run of cells: every row lies in them when the span of all rows does.
    const long long span = static_cast<long long>(highest) - lowest + s.cols;
    if (span > INT32_MAX || !cells_in_planes(lowest, static_cast<int>(span)))
        return false;
    const int32_t* const plane = get_cell_plane();
    for (int r = 1; r <= s.rows; ++r)
        now->cells[static_cast<size_t>(r)] = plane + now->first[static_cast<size_t>(r)];
    return true;
}

const int32_t* last_scan_row(int row, int cols) {
    return last_scan.cells.data() + static_cast<size_t>(row - 1) * static_cast<size_t>(cols);
}

bool same_cells(const int32_t* cells, const int32_t* before, int cols) {
    // Most rows that differ do so in their first or last cell.
    return cells[0] == before[0] && cells[cols - 1] == before[cols - 1] &&
           std::memcmp(before, cells, static_cast<size_t>(cols) * sizeof(int32_t)) == 0;
}

// Whether the screen's row holds, in the same role, the cells the last scan saw in its row old.
bool row_as_before(const RowScan& s, const RowsNow& now, int row, int old) {
    if (old < 1 || old > s.rows)
        return false;
    const int32_t* const cells = now.cells[static_cast<size_t>(row)];
    const int32_t* const before = last_scan_row(old, s.cols);
    // The role is asked only of rows whose ends agree.
    return cells[0] == before[0] && cells[s.cols - 1] == before[s.cols - 1] &&
           (old == row || row_role(s, old) == row_role(s, row)) &&
           std::memcmp(before, cells, static_cast<size_t>(s.cols) * sizeof(int32_t)) == 0;
}

// The row of the last scan that held this row's cells in the same role, or 0, for a row whose
// cells are not those of its own row of the last scan. A scroll moves the rows together: the
// shift the row before was found at is tried first, then one up and one down, and once a scan
// (a pass may scroll by several rows, or delete or insert several lines) every other shift.
int earlier_row(const RowScan& s, const RowsNow& now, int row, int* moved, bool* searched) {
    const int tries[] = {*moved, 1, -1};
    for (int k = 0; k < 3; ++k) {
        const int d = tries[k];
        if (d == 0 || (k > 0 && d == *moved))
            continue;
        if (row_as_before(s, now, row, row + d)) {
            *moved = d;
            return row + d;
        }
    }
    if (*searched)
        return 0;
    *searched = true;
    const int32_t first = now.cells[static_cast<size_t>(row)][0];
    for (int d = 2; d < s.rows; ++d)
        for (const int shift : {-d, d}) {
            const int old = row + shift;
            // Rows whose first cell differs are passed over without a call.
            if (shift == *moved || old < 1 || old > s.rows || *last_scan_row(old, s.cols) != first)
                continue;
            if (row_as_before(s, now, row, old)) {
                *moved = shift;
                return old;
            }
        }
    return 0;
}

// Takes the last scan's marks off a row (on IBM screens, plane C keeps its other bits).
void clear_row_marks(int row, int cols, bool ibm) {
    uint8_t* const plane = get_ext_plane_c();
    const int first = cell_offset(row, 1);
    if (!ibm && plane && cells_in_planes(first, cols)) {
        std::memset(plane + first, 0, static_cast<size_t>(cols));
        return;
    }
    for (int c = 0; c < cols; ++c)
        put_ext_c(first + c, ibm ? get_ext_c(first + c) & ~mark_bits : 0);
}

// Whether regions[from, to) cover the columns the last scan's placed regions of its row old did.
bool same_marked_columns(int from, int to, int old) {
    const auto a = static_cast<size_t>(last_scan.row_placed[static_cast<size_t>(old - 1)]);
    const auto b = static_cast<size_t>(last_scan.row_placed[static_cast<size_t>(old)]);
    if (b - a != static_cast<size_t>(to - from))
        return false;
    for (size_t i = 0; i < b - a; ++i) {
        const MouseRegion& m = regions[from + static_cast<int>(i)];
        const MouseRegion& p = last_scan.placed[a + i];
        if (m.first != p.first || m.last != p.last)
            return false;
    }
    return true;
}

// The regions of one row, in the order of their columns.
void scan_row(const RowScan& s, int row, std::vector<int32_t>* buffer,
              std::vector<MouseRegion>* found) {
    const bool ibm = s.ibm;
    const int cols = s.cols;
    std::vector<int32_t>& text = *buffer;
    row_text(row, ibm, s.class_5250, &text);
    const bool key_band = row >= s.key_first;
    const bool options = on(TM_MENU_HOTSPOTS) && in_menu_band(s, row);
    static const KeyNameFirsts key_firsts;
    const int32_t* const t = text.data();
    // Where the next word is looked for, and whether the cell before holds a word character.
    int from = 0;
    bool from_in_word = false;
    for (int c; (c = next_word_start(t, from, cols, from_in_word)) < cols;) {
        from = c + 1;
        from_in_word = true;
        const int ch = t[c];
        if (ibm && !(get_attr(cell_offset(row, c + 1)) & FA_PROTECTED))
            continue;
        int key = 0;
        int n = ch < 0x80 && key_firsts.is[ch] ? hotspot_match_word(t + c, cols - c, &key) : 0;
        bool option = false;
        if (n == 0 && options) {
            n = ibm_digits_length(text.data() + c, cols - c);
            option = n > 0;
        }
        if (n == 0)
            continue;
        if (option)
            key = 0;
        int region_first = c;
        int region_last = -1;
        const int a = at(text, cols, c + n);
        const int b = at(text, cols, c + n + 1);
        const int d = at(text, cols, c + n + 2);
        int label = -1;  // where a forward label starts
        if (key == key_more && n < more_word_max && s.class_5250) {
            region_last = c + n - 1;
        } else if (a == '.' && blank_or_input(b) && d != '.') {
            label = c + n + 2;
        } else if (a == kBlankCode && b == kBlankCode && d == '.') {
            label = c + n + 3;
        } else if (ibm && s.class_3270 && a == kBlankCode && b == kBlankCode &&
                   ibm_is_protected_detectable(get_attr(cell_offset(row, c + 1)))) {
            label = c + n + 2;
        } else if (key_band && a == IBM_ATTRIBUTE_CHAR) {
            region_last = c + n - 1;
        } else if ((a == '=' || a == '-') && printable(b)) {
            label = c + n + 1;
        } else if (key_band && a == kBlankCode && printable(b)) {
            label = c + n + 1;
        } else if (a == ')' && c > 0 && at(text, cols, c - 1) == '(') {
            region_first = c - 1;
            region_last = c + n;
            if (at(text, cols, c + n + 1) == kBlankCode && printable(at(text, cols, c + n + 2)))
                label = c + n + 2;
        } else if (c >= 3 && get_edition_code() != 0) {
            int end = -1;
            if ((at(text, cols, c - 1) == '=' || at(text, cols, c - 1) == '-') &&
                printable(at(text, cols, c - 2)))
                end = c - 2;
            else if (at(text, cols, c - 1) == kBlankCode && at(text, cols, c - 2) == '.' &&
                     printable(at(text, cols, c - 3)))
                end = c - 3;
            if (end >= 0) {
                const int len = ibm_label_extent(text.data(), end + 1, true, false);
                region_first = end + 1 - len;
                region_last = c + n - 1;
            }
        }
        if (label >= 0) {
            const int len =
                label < cols ? ibm_label_extent(text.data() + label, cols - label, false, true) : 0;
            region_last = std::max(c + n - 1, len > 0 ? label + len - 1 : label - 1);
            region_last = std::min(region_last, cols - 1);
        }
        if (region_last < 0)
            continue;
        MouseRegion m{};
        m.row = row;
        m.first = region_first + 1;
        m.last = region_last + 1;
        m.option_col = option ? c + 1 : 0;
        m.option_len = option ? n : 0;
        m.key = key;
        found->push_back(m);
        from = region_last + 1;
        from_in_word = word_char(t[region_last]);
    }
}

}  // namespace

static const ProcessStateReset reset_hot_spots{&reset_regions};
static const EmulatorStepRegistration regions_step{step_ibm_transfer, &ibm_create_mouse_regions,
                                                   &ibm_delete_mouse_regions};

bool ibm_create_mouse_regions() {
    last_scan.valid = false;
    delete[] regions;
    regions = new (std::nothrow) MouseRegion[IBM_MOUSE_REGIONS_MAX];
    region_count = 0;
    return regions != nullptr;
}

void ibm_delete_mouse_regions() {
    last_scan.valid = false;
    delete[] regions;
    regions = nullptr;
    region_count = 0;
}

void ibm_clear_mouse_regions() {
    region_count = 0;
    last_scan.valid = false;
}

int ibm_mouse_region_count() { return region_count; }

const MouseRegion* ibm_mouse_region(int index) {
    return regions && index >= 0 && index < region_count ? &regions[index] : nullptr;
}

int ibm_digits_length(const int32_t* text, int count) {
    int n = 0;
    while (n < count && text[n] >= '0' && text[n] <= '9')
        ++n;
    return n;
}

int ibm_label_extent(const int32_t* text, int count, bool backwards, bool commas) {
    int n = 0;
    while (n < count) {
        const int i = backwards ? count - 1 - n : n;
        const int ch = text[i];
        if (ch == kBlankCode) {
            const int j = backwards ? i - 1 : i + 1;
            if (j < 0 || j >= count || !printable(text[j]) || text[j] == '=' ||
                (!backwards && key_name_at(text + j, count - j)))
                break;
            ++n;
            continue;
        }
        if (!printable(ch) || ch == ';' || ch == '|' || (ch == ',' && commas && !backwards))
            break;
        ++n;
    }
    return n;
}

void ibm_scan_hot_spots() {
    const bool ibm = on(TM_IBM_SESSION);
    region_count = 0;
    // What the last scan kept serves this one only on a character-cell screen of its size and
    // modes; the IBM screens' rows also depend on their fields.
    bool reuse = regions && !ibm && last_scan.valid &&
                 last_scan.rows == std::max(1, get_screen_rows()) &&
                 last_scan.cols == std::max(1, get_screen_cols()) &&
                 last_scan.modes == scan_modes() &&
                 static_cast<int>(last_scan.row_found.size()) == last_scan.rows + 1 &&
                 static_cast<int>(last_scan.row_placed.size()) == last_scan.rows + 1;
    if (!regions) {
        last_scan.valid = false;
        return;
    }
    RowScan s;
    s.ibm = ibm;
    s.rows = std::max(1, get_screen_rows());
    s.cols = std::max(1, get_screen_cols());
    s.class_5250 = get_term_mode(TM_EMULATION_CLASS) == CLASS_IBM_5250;
    s.class_3270 = get_term_mode(TM_EMULATION_CLASS) == CLASS_IBM_3270;
    s.option_band = ibm && s.class_5250 && on(TM_OPTION_HOTSPOTS);
    s.options = ibm || on(TM_MENU_HOTSPOTS);
    s.menu_first = 4;
    s.menu_last = s.rows - 5;
    s.key_first = s.rows - 4;
    static RowsNow now;
    if (reuse)
        reuse = read_rows_now(s, &now);
    if (!reuse)
        last_scan.valid = false;
    const uint8_t* const plane_c = get_ext_plane_c();
    const auto width = static_cast<size_t>(s.cols);
    // Per row: 0 when its cells are not those of its own row of the last scan, 1 when they are,
    // 2 when its marks are too.
    static std::vector<uint8_t> kept;
    kept.resize(static_cast<size_t>(s.rows) + 1);
    // Kept from scan to scan (and swapped with the last scan's) so that a pass allocates nothing.
    static std::vector<MouseRegion> found;
    static std::vector<int> row_found;
    static std::vector<int> row_placed;
    static std::vector<int32_t> text;
    found.clear();
    // Every entry of these is written below.
    row_found.resize(static_cast<size_t>(s.rows) + 1);
    row_placed.resize(static_cast<size_t>(s.rows) + 1);
    int moved = 0;  // how far the rows moved, as the row before found it
    bool searched = false;
    for (int row = 1; row <= s.rows; ++row) {
        row_found[static_cast<size_t>(row - 1)] = static_cast<int>(found.size());
        int old = 0;
        uint8_t k = 0;
        if (reuse) {
            // Most rows of a pass are where they were, as they were.
            if (same_cells(now.cells[static_cast<size_t>(row)], last_scan_row(row, s.cols),
                           s.cols)) {
                old = row;
                moved = 0;
                const uint8_t* const marks = plane_c + now.first[static_cast<size_t>(row)];
                k = std::memcmp(&last_scan.marks[static_cast<size_t>(row - 1) * width], marks,
                                width) == 0
                        ? 2
                        : 1;
            } else {
                old = earlier_row(s, now, row, &moved, &searched);
            }
        }
        kept[static_cast<size_t>(row)] = k;
        if (old > 0) {
            const auto from = static_cast<size_t>(last_scan.row_found[static_cast<size_t>(old - 1)]);
            const auto to = static_cast<size_t>(last_scan.row_found[static_cast<size_t>(old)]);
            for (size_t i = from; i < to; ++i) {
                MouseRegion m = last_scan.found[i];
                m.row = row;
                found.push_back(m);
            }
        } else {
            scan_row(s, row, &text, &found);
        }
    }
    row_found[static_cast<size_t>(s.rows)] = static_cast<int>(found.size());
    static std::vector<Range> option_columns;
    option_columns.clear();
    for (const MouseRegion& m : found) {
        if (region_count >= IBM_MOUSE_REGIONS_MAX)
            break;
        regions[region_count++] = m;
        if (m.option_len > 0 && in_menu_band(s, m.row))
            add_option_range(&option_columns, m.first, m.last);
    }
    for (int i = 0; i < region_count; ++i) {
        MouseRegion& m = regions[i];
        if (m.key == 0 && m.row >= s.menu_first && m.row <= s.menu_last) {
            for (const Range& r : option_columns) {
                if (m.first >= r.first && m.last <= r.last) {
                    m.first = r.first;
                    m.last = r.last;
                    break;
                }
            }
            if (!on(TM_SCREEN_DIRECTION) && m.first > 1)
                --m.first;
            if (m.last < s.cols)
                ++m.last;
        }
    }
    // The regions are in the order of their rows. A row whose cells and marks are as the last
    // scan left them, and whose regions cover the same columns, already shows its marks.
    int next = 0;
    for (int row = 1; row <= s.rows; ++row) {
        const int from = next;
        while (next < region_count && regions[next].row == row)
            ++next;
        row_placed[static_cast<size_t>(row - 1)] = from;
        const uint8_t k = kept[static_cast<size_t>(row)];
        if (k == 2 && same_marked_columns(from, next, row))
            continue;
        clear_row_marks(row, s.cols, ibm);
        for (int i = from; i < next; ++i)
            put_marks(regions[i]);
        if (reuse) {
            // Only the rows that changed are taken again; no row of the last scan is looked up
            // after the loop above.
            const size_t at = static_cast<size_t>(row - 1) * width;
            if (k == 0)
                std::memcpy(&last_scan.cells[at], now.cells[static_cast<size_t>(row)],
                            width * sizeof(int32_t));
            std::memcpy(&last_scan.marks[at], plane_c + now.first[static_cast<size_t>(row)],
                        width);
        }
    }
    row_placed[static_cast<size_t>(s.rows)] = next;
    if (ibm) {
        last_scan.valid = false;
        return;
    }
    if (reuse || store_last_scan()) {
        last_scan.found.swap(found);
        last_scan.row_found.swap(row_found);
        last_scan.placed.assign(regions, regions + region_count);
        last_scan.row_placed.swap(row_placed);
    } else {
        last_scan.valid = false;
    }
}

bool ibm_find_mouse_region(int row, int col, int* first, int* after) {
    for (int i = 0; i < region_count; ++i) {
        const MouseRegion& m = regions[i];
        if (m.row == row && col >= m.first && col <= m.last) {
            if (first)
                *first = m.first;
            if (after)
                *after = m.last + 1;
            return true;
        }
    }
    return false;
}

int ibm_click_mouse_region(int row, int col) {
    for (int i = 0; i < region_count; ++i) {
        const MouseRegion m = regions[i];
        if (m.row != row || col < m.first || col > m.last)
            continue;
        if (m.key != 0) {
            local_function(m.key);
            return 1;
        }
        if (m.option_len <= 0)
            return 0;
        for (int k = 0; k < m.option_len; ++k) {
            const int ch = get_char(cell_offset(m.row, m.option_col + k)) & kInternalCharMask;
            local_function(ch);
        }
        if (on(TM_IBM_SESSION) || on(TM_GRAPHICAL_LOOK))
            local_function(key_enter);
        return 1;
    }
    return 0;
}
