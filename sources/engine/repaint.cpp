#include "engine/repaint.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "settings/window_bridge.h"
#include "engine/screen_update.h"
#include "engine/cell_metrics.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/history.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"

namespace {

constexpr int mode_3d_graphics = 125;
constexpr int mode_deferred_repaint = 152;
constexpr int mode_repaint_off = 204;

// Font bits of a run: the soft-font bit, and with it the graphic and script ranges.
constexpr int font_mask_plain = 0x800;
constexpr int font_mask_wide = 0xB00;
// A cell whose code has this low byte is always drawn on its own.
constexpr int solitary_low_byte = 14;
// Attribute bit that IBM runs with a measured cell width do not compare, and extension bits
// that make a cell at a run's end join the run.
constexpr int ibm_ignored_attr_bits = attr_blink;
constexpr int ibm_joining_ext_a_bit = 0x40;
constexpr int ibm_joining_ext_b_bit = 0x80;

// Frame colours (0xBBGGRR) and geometry: the frame lies 6 pixels around the grid.
constexpr int frame_face_color = 0xC0C0C0;
constexpr int frame_light_color = 0xFFFFFF;
constexpr int frame_shadow_color = 0x808080;
constexpr int frame_dark_color = 0x000000;
constexpr int frame_margin = 6;
constexpr int frame_strip = 2;
// The colour slot of the panels of the graphical look, and its colour while no colour table
// is linked.
constexpr int panel_color_slot = 71;
constexpr int panel_default_color = 0xFF0000;

// Runs are drawn through a buffer of this many codes at a time.
constexpr int draw_chunk = 256;

// The scroll height and margin width at the last repaint: a change of either disables comparing
// for the next one.
int cached_scroll_height = 0;
int cached_margin_width = 0;

// Rectangles asked for, kept as the columns asked for on each row: a bounding rectangle over rows
// far apart (the cursor's row and a status or label row) would compare every row between them.
// Rows outside the kept range make the whole bounding rectangle be drawn instead.
class RowSpans {
public:
    bool pending() const { return pending_; }

    void add(int row1, int col1, int row2, int col2) {
        // Adding only widens: a rectangle added again since the last clear changes nothing (a
        // burst of scrolls asks for the whole region at each).
        if (pending_ && row1 == last_.row1 && row2 == last_.row2 && col1 == last_.col1 &&
            col2 == last_.col2)
            return;
        last_ = {row1, col1, row2, col2};
        if (!pending_) {
            pending_ = true;
            b_row1_ = row1;
            b_col1_ = col1;
            b_row2_ = row2;
            b_col2_ = col2;
        } else {
            b_row1_ = std::min(b_row1_, row1);
            b_col1_ = std::min(b_col1_, col1);
            b_row2_ = std::max(b_row2_, row2);
            b_col2_ = std::max(b_col2_, col2);
        }
        if (row1 < first_row || row2 > std::max(get_total_lines(), get_screen_rows()) + 2) {
            overflow_ = true;
            return;
        }
        widen_rows(row1, row2, col1, col2);
    }

    // After rows r1 .. r2 moved by drow: changes asked for before may now lie where they went,
    // or anywhere on the way (a scroll shown late moves by the lines of several, and a change
    // asked for between them moved by only some).
    void add_moved(long long r1, long long r2, int drow) {
        if (!pending_)
            return;
        const long long moved1 = std::max<long long>(r1, b_row1_ + static_cast<long long>(drow));
        const long long moved2 = std::min<long long>(r2, b_row2_ + static_cast<long long>(drow));
        if (moved1 <= moved2) {
            b_row1_ = static_cast<int>(std::min<long long>(b_row1_, moved1));
            b_row2_ = static_cast<int>(std::max<long long>(b_row2_, moved2));
        }
        if (overflow_ || hi_ < lo_)
            return;
        const long long from = std::max<long long>(r1, lo_ + first_row);
        const long long to = std::min<long long>(r2, hi_ + first_row);
        // Each row asked for reaches the rows from itself to where it went; reaches that meet
        // are taken in as one, with the columns of all their rows.
        bool open = false;
        long long reach1 = 0, reach2 = 0;
        int col1 = 0, col2 = 0;
        auto close = [&] {
            if (open)
                for (long long t = reach1; t <= reach2; ++t)
                    widen(static_cast<int>(t), col1, col2);
            open = false;
        };
        // The rows asked for are read before any is widened: sources first, in order.
        sources_.clear();
        for (long long r = from; r <= to; ++r) {
            const size_t i = static_cast<size_t>(r - first_row);
            if (c1_[i] <= c2_[i])
                sources_.push_back({static_cast<int>(r), c1_[i], c2_[i]});
        }
        for (const Source& src : sources_) {
            const long long lo = std::max(r1, std::min<long long>(src.row, src.row + drow));
            const long long hi = std::min(r2, std::max<long long>(src.row, src.row + drow));
            if (open && lo <= reach2 + 1) {
                reach2 = std::max(reach2, hi);
                col1 = std::min(col1, src.col1);
                col2 = std::max(col2, src.col2);
                continue;
            }
            close();
            open = true;
            reach1 = lo;
            reach2 = hi;
            col1 = src.col1;
            col2 = src.col2;
        }
        close();
    }

    // Calls draw(row, col1, rows, col2) once, for the bounding rectangle.
    template <typename Draw>
    void bounding(Draw draw) const {
        if (pending_)
            draw(b_row1_, b_col1_, b_row2_ - b_row1_ + 1, b_col2_);
    }

    // Calls draw(row, col1, rows, col2) for runs of rows asked for with the same columns.
    template <typename Draw>
    void each(Draw draw) const {
        if (!pending_)
            return;
        if (overflow_) {
            draw(b_row1_, b_col1_, b_row2_ - b_row1_ + 1, b_col2_);
            return;
        }
        for (int i = lo_; i <= hi_;) {
            const auto at = static_cast<size_t>(i);
            if (c1_[at] > c2_[at]) {
                ++i;
                continue;
            }
            int j = i + 1;
            while (j <= hi_ && c1_[static_cast<size_t>(j)] == c1_[at] &&
                   c2_[static_cast<size_t>(j)] == c2_[at])
                ++j;
            draw(i + first_row, c1_[at], j - i, c2_[at]);
            i = j;
        }
    }

    void clear() {
        for (int i = lo_; i <= hi_; ++i) {
            c1_[static_cast<size_t>(i)] = INT_MAX;
            c2_[static_cast<size_t>(i)] = INT_MIN;
        }
        pending_ = false;
        overflow_ = false;
        lo_ = 0;
        hi_ = -1;
        last_ = {};
    }

private:
    // Rows kept: from first_row on (history rows above the region lie at 0 and below).
    static constexpr int first_row = -63;

    // widen for each of the rows row1 .. row2 (all kept), with the room and the range made once.
    void widen_rows(int row1, int row2, int col1, int col2) {
        if (row2 < row1)
            return;
        const int i1 = row1 - first_row;
        const int i2 = row2 - first_row;
        if (static_cast<size_t>(i2) >= c1_.size()) {
            c1_.resize(static_cast<size_t>(i2) + 1, INT_MAX);
            c2_.resize(static_cast<size_t>(i2) + 1, INT_MIN);
        }
        int* const c1 = c1_.data();
        int* const c2 = c2_.data();
        for (int i = i1; i <= i2; ++i) {
            c1[i] = std::min(c1[i], col1);
            c2[i] = std::max(c2[i], col2);
        }
        if (hi_ < lo_) {
            lo_ = i1;
            hi_ = i2;
        } else {
            lo_ = std::min(lo_, i1);
            hi_ = std::max(hi_, i2);
        }
    }

    void widen(int row, int col1, int col2) {
        const int i = row - first_row;
        if (static_cast<size_t>(i) >= c1_.size()) {
            c1_.resize(static_cast<size_t>(i) + 1, INT_MAX);
            c2_.resize(static_cast<size_t>(i) + 1, INT_MIN);
        }
        const auto at = static_cast<size_t>(i);
        c1_[at] = std::min(c1_[at], col1);
        c2_[at] = std::max(c2_[at], col2);
        if (hi_ < lo_) {
            lo_ = hi_ = i;
        } else {
            lo_ = std::min(lo_, i);
            hi_ = std::max(hi_, i);
        }
    }

    struct Source {
        int row, col1, col2;
    };

    struct Rect {
        int row1 = 0, col1 = 0, row2 = -1, col2 = -1;
    };

    bool pending_ = false;
    bool overflow_ = false;
    // The last rectangle added.
    Rect last_;
    int b_row1_ = 0, b_col1_ = 0, b_row2_ = 0, b_col2_ = 0;
    int lo_ = 0, hi_ = -1;
    std::vector<int> c1_, c2_;
    std::vector<Source> sources_;
};

// The rectangles gathered while drawing is deferred.
struct DeferredRepaint {
    int depth = 0;
    // Some request came without comparing (the layout changed): the rectangles are drawn whole.
    bool whole = false;
    // refresh_screen_whole was asked for.
    bool refresh = false;
    // What the window shows was moved with rows since the pass began.
    bool moved = false;
    RowSpans spans;
};
DeferredRepaint deferred;

// The rectangles asked for while a block's drawing is held back (the deferred-repaint mode),
// drawn when the block ends; whole: the screen is drawn then.
struct HeldRepaint {
    bool whole = false;
    // What the window shows was moved with rows since the block began.
    bool moved = false;
    RowSpans spans;
};
HeldRepaint held;

void reset_repaint_state() {
    cached_scroll_height = 0;
    cached_margin_width = 0;
    deferred = DeferredRepaint{};
    held = HeldRepaint{};
}

bool batch_flag_set() {
    int flag = exchange_batch_flag(0);
    exchange_batch_flag(flag);
    return flag != 0;
}

int lines_back() { return history_lines_back(history_object()); }

int emulation_class() { return get_term_mode(TM_EMULATION_CLASS); }

bool low_byte_is_solitary(int code) { return (code & 0xFF) == solitary_low_byte; }

struct CellLooks {
    int code, attr, color, ext_a, ext_b, ext_c;
};

CellLooks looks_at(int offset) {
    return {get_char(offset),  get_attr(offset),  get_color(offset),
            get_ext_a(offset), get_ext_b(offset), get_ext_c(offset)};
}

bool same_cell(const CellLooks& a, const CellLooks& b) {
    return a.code == b.code && a.attr == b.attr && a.color == b.color && a.ext_a == b.ext_a &&
           a.ext_b == b.ext_b && a.ext_c == b.ext_c;
}

// Whether cell y continues the run that cell x begins.
bool same_looks(const CellLooks& x, const CellLooks& y, bool ibm_measured, int mask) {
    if (x.color != y.color || x.ext_a != y.ext_a || x.ext_b != y.ext_b ||
        low_byte_is_solitary(y.code))
        return false;
    if (ibm_measured) {
        if ((x.attr & ~ibm_ignored_attr_bits) != (y.attr & ~ibm_ignored_attr_bits))
            return false;
        bool compare_c = is_term_mode_on(TM_GRAPHICAL_LOOK) || attr_is_protected(y.attr);
        return !compare_c || x.ext_c == y.ext_c;
    }
    return (x.code & mask) == (y.code & mask) && x.attr == y.attr && x.ext_c == y.ext_c;
}

// The repaint reads a row's cells either in place from the planes or from a copy made through
// the readers; both offer the same operations on cells counted from the row's first one.

// Cells read in place from the planes, for offsets that cells_in_planes approved.
class PlaneCells {
public:
    explicit PlaneCells(int offset)
        : offset_(offset),
          code_(get_cell_plane()),
          attr_(get_attr_plane()),
          color_(get_color_plane()),
          ext_a_(get_ext_plane_a()),
          ext_b_(get_ext_plane_b()),
          ext_c_(get_ext_plane_c()) {}
    CellLooks operator[](int k) const {
        const int o = offset_ + k;
        return {code_[o], attr_[o], color_[o], ext_a_[o], ext_b_[o], ext_c_[o]};
    }
    // same_looks of cells i and j outside the IBM classes' measured runs.
    bool continues(int i, int j, int mask) const {
        const int a = offset_ + i;
        const int b = offset_ + j;
        return color_[a] == color_[b] && ext_a_[a] == ext_a_[b] && ext_b_[a] == ext_b_[b] &&
               !low_byte_is_solitary(code_[b]) && (code_[a] & mask) == (code_[b] & mask) &&
               attr_[a] == attr_[b] && ext_c_[a] == ext_c_[b];
    }
    // Whether cell k looks like cell m of other.
    bool same_as(int k, const PlaneCells& other, int m) const {
        const int a = offset_ + k;
        const int b = other.offset_ + m;
        return code_[a] == other.code_[b] && attr_[a] == other.attr_[b] &&
               color_[a] == other.color_[b] && ext_a_[a] == other.ext_a_[b] &&
               ext_b_[a] == other.ext_b_[b] && ext_c_[a] == other.ext_c_[b];
    }
    // The codes of cells k .. k + n - 1, in place.
    const int32_t* codes(int k, int /*n*/, int32_t* /*room*/) const { return code_ + offset_ + k; }

private:
    int offset_;
    const int32_t* code_;
    const uint8_t* attr_;
    const uint8_t* color_;
    const uint8_t* ext_a_;
    const uint8_t* ext_b_;
    const uint8_t* ext_c_;
};

// Cells copied out through the readers (history rows, cells beyond the planes); rows wider than
// the usual buffer are held on the heap.
class CopiedCells {
public:
    CopiedCells(int offset, int n) : cells_(n <= inline_cells ? fixed_ : new CellLooks[n]) {
        for (int k = 0; k < n; ++k)
            cells_[k] = looks_at(offset + k);
    }
    ~CopiedCells() {
        if (cells_ != fixed_)
            delete[] cells_;
    }
    CopiedCells(const CopiedCells&) = delete;
    CopiedCells& operator=(const CopiedCells&) = delete;
    const CellLooks& operator[](int k) const { return cells_[k]; }
    bool continues(int i, int j, int mask) const {
        return same_looks(cells_[i], cells_[j], false, mask);
    }
    bool same_as(int k, const PlaneCells& other, int m) const {
        return same_cell(cells_[k], other[m]);
    }
    // The codes of cells k .. k + n - 1, copied into room.
    const int32_t* codes(int k, int n, int32_t* room) const {
        for (int i = 0; i < n; ++i)
            room[i] = cells_[k + i].code;
        return room;
    }

private:
    static constexpr int inline_cells = 256;
    CellLooks fixed_[inline_cells];
    CellLooks* cells_;
};

// Stores the looks of cells[k .. k + n - 1] at offset (into the shadow).
template <typename Cells>
void store_looks(int offset, const Cells& cells, int k, int n) {
    if (cells_in_planes(offset, n)) {
        int32_t* codes = get_cell_plane();
        uint8_t* attrs = get_attr_plane();
        uint8_t* colors = get_color_plane();
        uint8_t* ext_a = get_ext_plane_a();
        uint8_t* ext_b = get_ext_plane_b();
        uint8_t* ext_c = get_ext_plane_c();
        for (int i = 0; i < n; ++i) {
            const int o = offset + i;
            const CellLooks c = cells[k + i];
            codes[o] = c.code;
            attrs[o] = static_cast<uint8_t>(c.attr);
            colors[o] = static_cast<uint8_t>(c.color);
            ext_a[o] = static_cast<uint8_t>(c.ext_a);
            ext_b[o] = static_cast<uint8_t>(c.ext_b);
            ext_c[o] = static_cast<uint8_t>(c.ext_c);
        }
        return;
    }
    for (int i = 0; i < n; ++i) {
        const CellLooks c = cells[k + i];
        put_char(offset + i, c.code);
        put_attr(offset + i, c.attr);
        put_color(offset + i, c.color);
        put_ext_a(offset + i, c.ext_a);
        put_ext_b(offset + i, c.ext_b);
        put_ext_c(offset + i, c.ext_c);
    }
}

// The first of cells[k .. k + n - 1] that differs from the shadow at offset (n when none does),
// and the last one that does.
template <typename Cells>
void compare_with_shadow(const Cells& cells, int k, int n, int offset, int* lo, int* hi) {
    int i = 0;
    int j = n - 1;
    if (cells_in_planes(offset, n)) {
        const PlaneCells shadow(offset);
        while (i < n && cells.same_as(k + i, shadow, i))
            ++i;
        while (j > i && cells.same_as(k + j, shadow, j))
            --j;
    } else {
        while (i < n && same_cell(cells[k + i], looks_at(offset + i)))
            ++i;
        while (j > i && same_cell(cells[k + j], looks_at(offset + j)))
            --j;
    }
    *lo = i;
    *hi = j;
}

bool has_shadow_row(int win_row) { return win_row >= 1 && win_row <= shadow_rows; }

// Draws cells[k .. k + n - 1] at window row and column with the looks l.
template <typename Cells>
void draw_run(int win_row, int win_col, const Cells& cells, int k, int n, const CellLooks& l,
              int line_attr, int mask) {
    int32_t room[draw_chunk];
    for (int done = 0; done < n;) {
        int m = std::min(n - done, draw_chunk);
        const int32_t* codes = cells.codes(k + done, m, room);
        window_bridge().draw_cells(win_row, win_col + done, codes, m, l.attr, line_attr, l.ext_a,
                                   l.ext_b, l.color, l.ext_c, (l.code & mask) >> 8);
        done += m;
    }
}

// The buffer row a row is shown on: region rows sit lines_back rows lower while history lines
// are shown above them, and history rows (0 or less) fill the region's top.
bool display_row_of(int row, int back, int* shown) {
    const int top = std::max(get_scroll_top(), 1);
    const int bottom = get_scroll_bottom();
    if (row <= 0) {
        if (back <= 0 || row + back <= 0)
            return false;
        *shown = top - 1 + row + back;
        return *shown <= bottom;
    }
    if (back > 0 && row >= top && row <= bottom) {
        *shown = row + back;
        return *shown <= bottom;
    }
    *shown = row;
    return true;
}

struct RepaintPass {
    bool compare;
    bool split;
    bool ibm_measured;
    int mask;
    int back;
};

// The visible cells of one row: n cells from column c1, shown at window row win_row.
struct RowSpan {
    int win_row;
    int c1;
    int n;
    int vis_lo;
    int line_attr;
    bool shadowed;
    bool compare;
};

// Cuts the row into runs of equal looks (when the pass splits), leaves out what the shadow
// shows already, copies the rest to the shadow and draws it.
template <typename Cells>
void repaint_span(const RepaintPass& pass, const RowSpan& span, const Cells& cells) {
    const int n = span.n;
    for (int i = 0; i < n;) {
        int j = n;
        const CellLooks looks = cells[i];
        if (pass.split) {
            j = i + 1;
            if (!low_byte_is_solitary(looks.code)) {
                if (pass.ibm_measured) {
                    while (j < n && same_looks(looks, cells[j], true, pass.mask))
                        ++j;
                    if (j < n) {
                        const CellLooks y = cells[j];
                        if ((y.ext_a != looks.ext_a && (y.ext_a & ibm_joining_ext_a_bit)) ||
                            (y.ext_b != looks.ext_b && (y.ext_b & ibm_joining_ext_b_bit)))
                            ++j;
                    }
                } else {
                    while (j < n && cells.continues(i, j, pass.mask))
                        ++j;
                }
            }
        }
        int first = i;
        int count = j - i;
        int win_col = span.c1 + i - span.vis_lo + 1;
        const bool in_shadow =
            span.shadowed && win_col >= 1 && win_col + count - 1 <= shadow_cols;
        if (span.compare && in_shadow) {
            int lo = 0;
            int hi = 0;
            compare_with_shadow(cells, first, count, shadow_cell_offset(span.win_row, win_col),
                                &lo, &hi);
            if (lo == count) {
                i = j;
                continue;
            }
            first += lo;
            win_col += lo;
            count = hi - lo + 1;
        }
        if (span.shadowed) {
            // The cells of the run that lie in the shadow's columns.
            const int k1 = std::max(0, 1 - win_col);
            const int k2 = std::min(count, shadow_cols - win_col + 1);
            if (k1 < k2)
                store_looks(shadow_cell_offset(span.win_row, win_col + k1), cells, first + k1,
                            k2 - k1);
        }
        draw_run(span.win_row, win_col, cells, first, count, looks, span.line_attr, pass.mask);
        i = j;
    }
}

// Copies n cells of the planes from offset `from` to their shadow at `to`, a plane at a time:
// the shadow lies apart from the cells.
void copy_to_shadow(int from, int to, int n) { move_all_planes(from, to, n); }

// The first of n cells at a and b whose bytes differ (n when none does), compared a word at a
// time.
template <typename T>
int first_unlike(const T* a, const T* b, int n) {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    const int bytes = n * static_cast<int>(sizeof(T));
    int k = 0;
    for (; k + 8 <= bytes; k += 8) {
        uint64_t u = 0;
        uint64_t v = 0;
        std::memcpy(&u, x + k, 8);
        std::memcpy(&v, y + k, 8);
        // Byte i in memory is bits 8i .. 8i + 7 of the word on the little-endian machines built for.
        if (u != v)
            return (k + __builtin_ctzll(u ^ v) / 8) / static_cast<int>(sizeof(T));
    }
    if (k < bytes && bytes >= 8) {
        // The last word overlaps bytes found equal: a difference in it lies in the rest.
        uint64_t u = 0;
        uint64_t v = 0;
        std::memcpy(&u, x + bytes - 8, 8);
        std::memcpy(&v, y + bytes - 8, 8);
        if (u == v)
            return n;
        return (bytes - 8 + __builtin_ctzll(u ^ v) / 8) / static_cast<int>(sizeof(T));
    }
    while (k < bytes && x[k] == y[k])
        ++k;
    return k / static_cast<int>(sizeof(T));
}

// The last of n cells at a and b whose bytes differ (-1 when none does).
template <typename T>
int last_unlike(const T* a, const T* b, int n) {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    const int bytes = n * static_cast<int>(sizeof(T));
    int k = bytes;
    for (; k >= 8; k -= 8) {
        uint64_t u = 0;
        uint64_t v = 0;
        std::memcpy(&u, x + k - 8, 8);
        std::memcpy(&v, y + k - 8, 8);
        if (u != v)
            return (k - 8 + (63 - __builtin_clzll(u ^ v)) / 8) / static_cast<int>(sizeof(T));
    }
    if (k > 0 && bytes >= 8) {
        // The first word overlaps bytes found equal: a difference in it lies before them.
        uint64_t u = 0;
        uint64_t v = 0;
        std::memcpy(&u, x, 8);
        std::memcpy(&v, y, 8);
        if (u == v)
            return -1;
        return ((63 - __builtin_clzll(u ^ v)) / 8) / static_cast<int>(sizeof(T));
    }
    while (k > 0 && x[k - 1] == y[k - 1])
        --k;
    return k == 0 ? -1 : (k - 1) / static_cast<int>(sizeof(T));
}

// The first k from `from` up to `limit` at which p[k] is not `value`, or `limit`.
int first_other_byte(const uint8_t* p, uint8_t value, int from, int limit) {
    const uint64_t pattern = 0x0101010101010101ull * value;
    int k = from;
    for (; k + 8 <= limit; k += 8) {
        uint64_t word = 0;
        std::memcpy(&word, p + k, 8);
        if (const uint64_t differ = word ^ pattern)
            return k + __builtin_ctzll(differ) / 8;
    }
    while (k < limit && p[k] == value)
        ++k;
    return k;
}

// repaint_span for a row read in place whose cells all have their shadow in the shadow row, which
// lies in the planes too (the common case outside the IBM classes' measured runs). The shadow of
// a cell is read at a fixed distance from it in the same planes, which keeps few pointers live.
void repaint_plane_span(const RepaintPass& pass, const RowSpan& span, int base) {
    const int32_t* const code = get_cell_plane();
    const uint8_t* const attr = get_attr_plane();
    const uint8_t* const color = get_color_plane();
    const uint8_t* const ext_a = get_ext_plane_a();
    const uint8_t* const ext_b = get_ext_plane_b();
    const uint8_t* const ext_c = get_ext_plane_c();
    // Cell k of the span is at base + k, its shadow at shadow + k.
    const int shadow = shadow_cell_offset(span.win_row, span.c1 - span.vis_lo + 1);
    auto shown = [&](int k) {
        const int o = base + k;
        const int s = shadow + k;
        return code[o] == code[s] && attr[o] == attr[s] && color[o] == color[s] &&
               ext_a[o] == ext_a[s] && ext_b[o] == ext_b[s] && ext_c[o] == ext_c[s];
    };
    const int n = span.n;
    const int mask = pass.mask;
    // While comparing, only the cells between the first and the last that differ from the shadow
    // are visited: most repaints change a few cells of a row, or none. The walk starts at the
    // first cell of the run that holds the first changed cell, so the runs drawn are the same as
    // those of a walk from the row's start.
    int first_changed = 0;
    int last_changed = n - 1;
    if (span.compare) {
        // Most rows a pass repaints show what the window shows already (a cleared page, rows a
        // scroll moved with their pixels): a plain compare of each plane answers those first.
        auto same_in = [&](const auto* plane) {
            return std::memcmp(plane + base, plane + shadow, sizeof(*plane) * n) == 0;
        };
        if (same_in(attr) && same_in(code) && same_in(color) && same_in(ext_a) &&
            same_in(ext_b) && same_in(ext_c))
            return;
        auto first_in = [&](const auto* plane) {
            return first_unlike(plane + base, plane + shadow, n);
        };
        auto last_in = [&](const auto* plane) {
            return last_unlike(plane + base, plane + shadow, n);
        };
        first_changed = std::min({first_in(code), first_in(attr), first_in(color),
                                  first_in(ext_a), first_in(ext_b), first_in(ext_c)});
        if (first_changed == n)
            return;
        last_changed = std::max({last_in(code), last_in(attr), last_in(color), last_in(ext_a),
                                 last_in(ext_b), last_in(ext_c)});
    }
    // A run ends where a cell's looks differ from the one before it, or at a cell drawn alone.
    auto run_starts_at = [&](int k) {
        const int o = base + k;
        return low_byte_is_solitary(code[o]) || low_byte_is_solitary(code[o - 1]) ||
               color[o] != color[o - 1] || ext_a[o] != ext_a[o - 1] ||
               ext_b[o] != ext_b[o - 1] || (code[o] & mask) != (code[o - 1] & mask) ||
               attr[o] != attr[o - 1] || ext_c[o] != ext_c[o - 1];
    };
    int start = 0;
    if (span.compare && pass.split) {
        start = first_changed;
        while (start > 0 && !run_starts_at(start))
            --start;
    }
    for (int i = start; i < n;) {
        if (i > last_changed)
            break;
        // The looks of the run are those of its first cell.
        const int32_t run_code = code[base + i];
        const uint8_t run_attr = attr[base + i];
        const uint8_t run_color = color[base + i];
        const uint8_t run_ext_a = ext_a[base + i];
        const uint8_t run_ext_b = ext_b[base + i];
        const uint8_t run_ext_c = ext_c[base + i];
        int j = pass.split ? i + 1 : n;
        if (pass.split && !low_byte_is_solitary(run_code)) {
            // The run goes on while every byte plane holds the run's looks, found eight cells a
            // step plane by plane, each search stopping where the one before did; then while
            // the codes keep the run's font.
            int limit = n;
            limit = first_other_byte(color + base, run_color, j, limit);
            limit = first_other_byte(attr + base, run_attr, j, limit);
            limit = first_other_byte(ext_a + base, run_ext_a, j, limit);
            limit = first_other_byte(ext_b + base, run_ext_b, j, limit);
            limit = first_other_byte(ext_c + base, run_ext_c, j, limit);
            const int run_font = run_code & mask;
            while (j < limit && !low_byte_is_solitary(code[base + j]) &&
                   (code[base + j] & mask) == run_font)
                ++j;
        }
        // The first and last cells of the run that differ from the shadow; those between them
        // are copied whole, as copying a cell the shadow shows already changes nothing.
        int lo = std::max(i, first_changed);
        while (lo < j && shown(lo))
            ++lo;
        if (lo == j && span.compare) {
            i = j;
            continue;
        }
        int hi = std::min(j - 1, last_changed);
        while (hi > lo && shown(hi))
            --hi;
        copy_to_shadow(base + lo, shadow + lo, hi - lo + 1);
        const int first = span.compare ? lo : i;
        const int count = span.compare ? hi - lo + 1 : j - i;
        const int win_col = span.c1 + first - span.vis_lo + 1;
        for (int done = 0; done < count;) {
            const int m = std::min(count - done, draw_chunk);
            window_bridge().draw_cells(span.win_row, win_col + done, code + base + first + done, m,
                                       run_attr, span.line_attr, run_ext_a, run_ext_b, run_color,
                                       run_ext_c, (run_code & mask) >> 8);
            done += m;
        }
        i = j;
    }
}

// A row outside the planes (a history row) is read through a copy, kept off the common path.
[[gnu::noinline]] void repaint_copied_span(const RepaintPass& pass, const RowSpan& span,
                                           int base) {
    const CopiedCells cells(base, span.n);
    repaint_span(pass, span, cells);
}

void repaint_row(const RepaintPass& pass, int row, int col, long long last_col) {
    const int total = get_total_lines();
    int win_row;
    if (row == total) {
        win_row = status_line_screen_row();
    } else if (row == total - 1) {
        win_row = get_view_rows() + 1;
    } else {
        int shown = 0;
        if (!display_row_of(row, pass.back, &shown))
            return;
        win_row = shown - get_view_top() + 1;
        if (win_row < 1 || win_row > get_view_rows())
            return;
    }
    // The 5250 error line is kept below the screen's rows.
    const bool error_line = row == total - 1 && emulation_class() == class_ibm5250;
    const int line = error_line ? get_screen_rows() + 1 : row <= 0 ? 0 : row_to_line(row);
    const int line_attr = row <= 0 ? 0 : get_line_size(line);

    int vis_lo = get_view_left();
    int vis_hi = get_view_left() + get_view_cols() - 1;
    if (line_attr & line_double_width) {
        vis_lo = (get_view_left() + 1) / 2;
        vis_hi = (get_view_left() + get_view_cols()) / 2;
    }
    const int line_cells = row <= 0 ? history_line_cells : get_line_stride();
    const int c1 = std::max({col, vis_lo, 1});
    const int c2 = static_cast<int>(std::min<long long>({last_col, vis_hi, line_cells}));
    if (c1 > c2)
        return;

    bool compare = pass.compare;
    const bool shadowed = has_shadow_row(win_row);
    if (shadowed) {
        int index = shadow_line_index(win_row);
        if (get_line_size(index) != line_attr)
            compare = false;
        put_line_attr(index, line_attr);
    }
    const int base = error_line ? line_first_cell(line) + c1 - 1 : cell_offset(row, c1);
    const RowSpan span{win_row, c1, c2 - c1 + 1, vis_lo, line_attr, shadowed, compare};
    // Drawing changes only the shadow, which lies apart from the row's cells. With the row's
    // cells in the planes, the planes are all there: the shadow needs only to lie within them.
    if (cells_in_planes(base, span.n)) {
        const int first_col = c1 - vis_lo + 1;
        const int last_col_shown = first_col + span.n - 1;
        if (!pass.ibm_measured && shadowed && first_col >= 1 && last_col_shown <= shadow_cols &&
            offsets_in_planes(shadow_cell_offset(win_row, first_col), span.n))
            repaint_plane_span(pass, span, base);
        else
            repaint_span(pass, span, PlaneCells(base));
    }
    else
        repaint_copied_span(pass, span, base);
}

// One history line of repaint_view: drawn in runs of equal attribute and masked code with the
// normal colours, at buffer row `shown`.
void repaint_history_row(int shown, int index, int col, int cols) {
    const int win_row = shown - get_view_top() + 1;
    if (win_row < 1 || win_row > get_view_rows())
        return;
    History* h = history_object();
    const int width = std::clamp(get_view_left() + get_view_cols() - 1, 0, history_line_cells);
    int32_t codes[history_line_cells];
    uint8_t attrs[history_line_cells];
    history_mark_position(h);
    for (int k = 0; k < index; ++k)
        history_next_line(h);
    history_load_line(h, codes, attrs, width);
    // What the window shows on this row is no longer the screen row the shadow holds.
    if (has_shadow_row(win_row))
        put_line_attr(shadow_line_index(win_row), line_size_mask | line_status);
    const int c1 = std::max({col, get_view_left(), 1});
    const int c2 =
        static_cast<int>(std::min<long long>(static_cast<long long>(col) + cols - 1, width));
    const int mask = run_font_mask();
    const int color = normal_color_byte();
    for (int c = c1; c <= c2;) {
        int e = c + 1;
        while (e <= c2 && attrs[e - 1] == attrs[c - 1] &&
               (codes[e - 1] & mask) == (codes[c - 1] & mask))
            ++e;
        window_bridge().draw_cells(win_row, c - get_view_left() + 1, codes + c - 1, e - c,
                                   attrs[c - 1], 0, 0, 0, color, 0, (codes[c - 1] & mask) >> 8);
        c = e;
    }
}

int panel_color() {
    return hook::color_slot_bg_rgb_default.is_set()
               ? hook::color_slot_bg_rgb_default(panel_color_slot)
               : panel_default_color;
}

void clear_band(int x, int y, int width, int height) {
    if (width > 0 && height > 0)
        hook::draw_printer_session_panel(x, y, width, height);
}

void fill_band(int x, int y, int width, int height) {
    if (width > 0 && height > 0)
        window_bridge().fill_rect(x, y, width, height, frame_face_color);
}

void draw_panel(int x, int y, int width, int height) {
    const int face = panel_color();
    window_bridge().draw_frame(x, y, width, height, 0, 1, frame_light_color, frame_dark_color);
    window_bridge().draw_frame(x, y, width, height, 1, 1, face, frame_shadow_color);
    window_bridge().draw_frame(x, y, width, height, 2, 1, face, face);
}

// A view edge moved by n (nothing for n of 0 or less) towards limit, never past it.
int pan_target(int from, int n, int limit, bool forward) {
    if (n <= 0)
        return from;
    if (forward)
        return static_cast<int>(
            std::min<long long>(static_cast<long long>(from) + n, std::max(limit, from)));
    return static_cast<int>(
        std::max<long long>(static_cast<long long>(from) - n, std::min(limit, from)));
}

void after_pan(bool horizontal) {
    repaint_screen();
    hook::status_refresh();
    if (horizontal)
        hook::sys_update_hscroll();
    else
        hook::sys_update_vscroll();
}

}  // namespace

static const ProcessStateReset reset_repaint{&reset_repaint_state};

int run_font_mask() {
    if (is_term_mode_on(mode_3d_graphics) || hook::sys_get_user_font_mode() ||
        hook::display_is_printing())
        return font_mask_wide;
    return font_mask_plain;
}

namespace {

void draw_cells_rect(int row, int col, int rows, int cols, bool split, bool compare,
                     bool one_status_row) {
    RepaintPass pass{};
    pass.compare = compare;
    pass.split = split;
    pass.ibm_measured = is_ibm_class(emulation_class()) && hook::sys_get_cell_width_hint() != 0;
    pass.mask = run_font_mask();
    pass.back = lines_back();

    const long long last_row = static_cast<long long>(row) + rows - 1;
    const long long last_col = static_cast<long long>(col) + cols - 1;
    const int cursor_row = get_cursor_row();
    const bool cursor_inside = cursor_row >= row && cursor_row <= last_row;
    if (cursor_inside)
        begin_screen_update();
    // Only rows that can be on show are visited, however large the rectangle.
    const long long first = std::max<long long>(
        row, static_cast<long long>(get_view_top()) - pass.back - std::max(get_scroll_top(), 1));
    const long long last =
        std::min<long long>(last_row, static_cast<long long>(get_view_top()) + get_view_rows() - 1);
    for (long long r = first; r <= last; ++r)
        if (!is_status_row(static_cast<int>(r)))
            repaint_row(pass, static_cast<int>(r), col, last_col);
    // A status row is drawn when it is asked for on its own.
    if (one_status_row)
        repaint_row(pass, row, col, last_col);
    if (cursor_inside)
        end_screen_update();
}

void defer_rect(int row, int col, int rows, int cols, bool compare) {
    const int row2 =
        static_cast<int>(std::min<long long>(INT_MAX, static_cast<long long>(row) + rows - 1));
    const int col2 =
        static_cast<int>(std::min<long long>(INT_MAX, static_cast<long long>(col) + cols - 1));
    deferred.whole = (deferred.spans.pending() && deferred.whole) || !compare;
    deferred.spans.add(row, col, row2, col2);
}

void hold_rect(int row, int col, int rows, int cols) {
    const int row2 =
        static_cast<int>(std::min<long long>(INT_MAX, static_cast<long long>(row) + rows - 1));
    const int col2 =
        static_cast<int>(std::min<long long>(INT_MAX, static_cast<long long>(col) + cols - 1));
    held.spans.add(row, col, row2, col2);
}

}  // namespace

void repaint_cells(int row, int col, int rows, int cols, bool split) {
    if (is_term_mode_on(TM_IBM_PRINTER_SESSION) || is_term_mode_on(mode_repaint_off) ||
        rows < 1 || cols < 1)
        return;
    const bool one_status_row = rows == 1 && is_status_row(row);
    if (is_term_mode_on(mode_deferred_repaint)) {
        if (!one_status_row)
            hold_rect(row, col, rows, cols);
        return;
    }
    if (get_active_page() != get_display_page() && !one_status_row)
        return;

    const bool compare = batch_flag_set() && get_scroll_height() == cached_scroll_height &&
                         get_margin_width() == cached_margin_width;
    cached_scroll_height = get_scroll_height();
    cached_margin_width = get_margin_width();
    if (deferred.depth > 0 && split && !one_status_row) {
        defer_rect(row, col, rows, cols, compare);
        return;
    }
    draw_cells_rect(row, col, rows, cols, split, compare, one_status_row);
    // What is drawn at once while a pass gathers its repaints may be drawn ahead of a move of the
    // rows still to come; the end of the pass compares it again.
    if (deferred.depth > 0 && !one_status_row)
        defer_rect(row, col, rows, cols, true);
}

void repaint_defer_begin() { ++deferred.depth; }

void repaint_hold_screen() { held.whole = true; }

void repaint_held() {
    HeldRepaint h;
    std::swap(h, held);
    if (h.whole || lines_back() > 0)
        repaint_screen();
    else
        h.spans.each([](int row, int col1, int rows, int col2) {
            repaint_cells(row, col1, rows, col2 - col1 + 1, true);
        });
    // The rows' room is kept for the next block.
    if (!held.spans.pending()) {
        h.spans.clear();
        std::swap(h.spans, held.spans);
    }
}

void repaint_defer_end() {
    if (deferred.depth > 0 && --deferred.depth == 0) {
        if (deferred.refresh) {
            deferred.refresh = false;
            refresh_screen_whole();
        }
        repaint_flush_deferred();
    }
}

void repaint_flush_deferred() {
    deferred.moved = false;
    if (!deferred.spans.pending())
        return;
    // While a block holds its drawing back, what was gathered waits for the block's end.
    if (is_term_mode_on(mode_deferred_repaint)) {
        held.whole = held.whole || deferred.whole;
        deferred.spans.each([](int row, int col1, int rows, int col2) {
            held.spans.add(row, col1, row + rows - 1, col2);
        });
        deferred.spans.clear();
        return;
    }
    const bool draw = !is_term_mode_on(TM_IBM_PRINTER_SESSION) &&
                      !is_term_mode_on(mode_repaint_off) &&
                      get_active_page() == get_display_page();
    // Drawn without comparing (the layout changed), the bounding rectangle is drawn whole.
    const auto draw_rect = [](int row, int col1, int rows, int col2) {
        draw_cells_rect(row, col1, rows, col2 - col1 + 1, true, !deferred.whole, false);
    };
    if (draw && deferred.whole)
        deferred.spans.bounding(draw_rect);
    else if (draw)
        deferred.spans.each(draw_rect);
    deferred.spans.clear();
}

void repaint_range(int row1, int col1, int row2, int col2) {
    if (row1 == row2)
        repaint_cells(row1, col1, 1, col2 - col1 + 1, true);
    else
        repaint_cells(row1, 1, row2 - row1 + 1, get_line_stride(), true);
}

void repaint_view(int row, int col, int rows, int cols) {
    if (rows <= 0 || cols <= 0)
        return;
    const int top = std::max(get_scroll_top(), 1);
    const int bottom = get_scroll_bottom();
    const int back = lines_back();
    const long long last = static_cast<long long>(row) + rows - 1;
    if (row < top) {
        long long end = std::min<long long>(last, top - 1);
        repaint_cells(row, col, static_cast<int>(end - row + 1), cols, true);
    }
    const long long region_end = std::min<long long>(last, bottom);
    for (long long r = std::max(row, top); r <= region_end; ++r) {
        const int index = static_cast<int>(r) - top;
        if (index < back)
            repaint_history_row(static_cast<int>(r), index, col, cols);
        else
            repaint_cells(static_cast<int>(r) - back, col, 1, cols, true);
    }
    if (last > bottom) {
        int start = std::max(row, bottom + 1);
        repaint_cells(start, col, static_cast<int>(last - start + 1), cols, true);
    }
}

namespace {

// Whether what the window shows of buffer rows r1 .. r2 may follow their move by moving the
// shadow and the pixels together. Only where the shadow stands for the pixels cell for cell and
// the next repaint compares with it: not over history lines, another page, the IBM measured runs,
// the ruler's row line or the graphical look's frames, nor while the cursor is on the image.
bool shown_rows_can_move(long long r1, long long r2) {
    if (lines_back() > 0 || is_screen_frozen() || is_cursor_drawn() ||
        is_term_mode_on(TM_IBM_PRINTER_SESSION) || is_term_mode_on(mode_repaint_off) ||
        is_term_mode_on(TM_GRAPHICAL_LOOK) ||
        cursor_ruler_draws_row() || hook::display_is_printing())
        return false;
    if (!batch_flag_set() || get_scroll_height() != cached_scroll_height ||
        get_margin_width() != cached_margin_width)
        return false;
    if (is_ibm_class(emulation_class()) && hook::sys_get_cell_width_hint() != 0)
        return false;
    const int total = get_total_lines();
    for (long long r = r1; r <= r2; ++r)
        if (r >= total - 1 || is_status_row(static_cast<int>(r)))
            return false;
    return true;
}

// Moves n rows of cols cells of one plane of the shadow from window row `from` to `to`, starting
// at window column col, in the order that reads each row before it is overwritten.
template <typename T>
void move_shadow_plane(T* plane, int from, int to, int n, int col, int cols) {
    if (cols == shadow_cols) {
        std::memmove(plane + shadow_cell_offset(to, 1), plane + shadow_cell_offset(from, 1),
                     sizeof(T) * static_cast<size_t>(n) * shadow_cols);
        return;
    }
    for (int k = 0; k < n; ++k) {
        const int i = to < from ? k : n - 1 - k;
        std::memmove(plane + shadow_cell_offset(to + i, col),
                     plane + shadow_cell_offset(from + i, col), sizeof(T) * static_cast<size_t>(cols));
    }
}

// When the rows r1 .. r2 of a rectangle of columns c1 .. c2 (both on show) moved by drow, moves
// what the window shows of them (the shadow and the pixels) by as much, so that the compared
// repaint after it draws only what really changed. A row whose source lies outside the rectangle
// keeps its shadow and its pixels: they still agree, and the repaint draws it as it differs.
// whole: the rectangle holds every cell of its rows, so rows of any line size move whole.
// Answers whether they moved.
bool move_shown_rows(long long r1, long long r2, long long c1, long long c2, bool whole,
                     int drow) {
    const int view_top = get_view_top();
    const int view_cols = get_view_cols();
    const long long w1 = r1 - view_top + 1;
    const long long w2 = r2 - view_top + 1;
    const long long n = w2 - w1 + 1 - std::llabs(static_cast<long long>(drow));
    if (n <= 0 || w1 < 1 || w2 > shadow_rows || view_cols > shadow_cols || view_cols < 1 ||
        !shown_rows_can_move(r1, r2) ||
        !cells_in_planes(shadow_cell_offset(static_cast<int>(w1), 1),
                         static_cast<int>(w2 - w1 + 1) * shadow_cols))
        return false;
    int first_col = 1;
    int cols = view_cols;
    if (!whole) {
        // Only single-width rows show the rectangle's columns at those columns of the window.
        for (long long w = w1; w <= w2; ++w)
            if (get_line_size(shadow_line_index(static_cast<int>(w))) &
                (line_size_mask | line_status))
                return false;
        first_col = static_cast<int>(c1) - get_view_left() + 1;
        cols = static_cast<int>(c2 - c1 + 1);
        if (first_col < 1 || first_col + cols - 1 > view_cols)
            return false;
    }
    const int from = static_cast<int>(drow < 0 ? w1 - drow : w1);
    const int to = from + drow;
    const int rows = static_cast<int>(n);
    const int shadow_width = whole ? shadow_cols : cols;
    move_shadow_plane(get_cell_plane(), from, to, rows, first_col, shadow_width);
    move_shadow_plane(get_attr_plane(), from, to, rows, first_col, shadow_width);
    move_shadow_plane(get_color_plane(), from, to, rows, first_col, shadow_width);
    move_shadow_plane(get_ext_plane_a(), from, to, rows, first_col, shadow_width);
    move_shadow_plane(get_ext_plane_b(), from, to, rows, first_col, shadow_width);
    move_shadow_plane(get_ext_plane_c(), from, to, rows, first_col, shadow_width);
    if (whole)
        for (int k = 0; k < rows; ++k) {
            const int i = to < from ? k : rows - 1 - k;
            put_line_attr(shadow_line_index(to + i), get_line_size(shadow_line_index(from + i)));
        }
    window_bridge().move_cells(from, first_col, rows, cols, drow);
    return true;
}

// After rows r1 .. r2 moved by drow with what the window shows of them, while a pass gathers its
// repaints or a block holds them back: the rows gathered so far may hold their changes where they
// were or, moved along, where they went; the rows the move left (whose source lay outside) are
// new.
void repaint_moved_rows(long long r1, long long r2, long long c1, long long c2, int drow) {
    deferred.spans.add_moved(r1, r2, drow);
    held.spans.add_moved(r1, r2, drow);
    const long long left1 = drow < 0 ? std::max(r1, r2 + drow + 1) : r1;
    const long long left2 = drow < 0 ? r2 : std::min(r2, r1 + drow - 1);
    repaint_cells(static_cast<int>(left1), static_cast<int>(c1), static_cast<int>(left2 - left1 + 1),
                  static_cast<int>(c2 - c1 + 1), true);
}

}  // namespace

void scroll_display_rect(int row, int col, int rows, int cols, int drow, int dcol, bool expose) {
    // The exposed strip lies inside the rectangle, which is repainted whole (with comparing, only
    // what changed); it needs no second pass.
    (void)expose;
    if (rows <= 0 || cols <= 0 || (drow == 0 && dcol == 0) ||
        get_active_page() != get_display_page())
        return;
    const long long r1 = std::max(row, get_view_top());
    const long long r2 = std::min<long long>(static_cast<long long>(row) + rows - 1,
                                             get_view_top() + get_view_rows() - 1);
    const long long c1 = std::max(col, get_view_left());
    const long long c2 = std::min<long long>(static_cast<long long>(col) + cols - 1,
                                             get_view_left() + get_view_cols() - 1);
    if (r1 > r2 || c1 > c2)
        return;
    begin_screen_update();
    // The rectangle holds every cell the view shows of its rows, whatever their line size.
    const int view_left = get_view_left();
    const bool whole = col <= std::min(view_left, (view_left + 1) / 2) &&
                       static_cast<long long>(col) + cols - 1 >=
                           std::min<long long>(get_line_stride(),
                                               static_cast<long long>(view_left) +
                                                   get_view_cols() - 1);
    // Gathered repaints are compared once, when the pass or block ends: a move of what the
    // window shows saves that compare only the rows it brings along, so a second move in one
    // pass costs more than it saves (a burst of scrolls would move the whole shadow for each).
    const bool held_back = is_term_mode_on(mode_deferred_repaint);
    const bool gathered = deferred.depth > 0 || held_back;
    const bool moved_before = (deferred.depth > 0 && deferred.moved) || (held_back && held.moved);
    const bool moved =
        dcol == 0 && !moved_before && move_shown_rows(r1, r2, c1, c2, whole, drow);
    if (moved && gathered) {
        deferred.moved = deferred.depth > 0;
        held.moved = held_back;
        repaint_moved_rows(r1, r2, c1, c2, drow);
    }
    else
        repaint_cells(static_cast<int>(r1), static_cast<int>(c1), static_cast<int>(r2 - r1 + 1),
                      static_cast<int>(c2 - c1 + 1), true);
    end_screen_update();
}

void redraw_all() {
    if (is_term_mode_on(TM_IBM_PRINTER_SESSION))
        return;
    if (is_term_mode_on(mode_deferred_repaint)) {
        if (!is_term_mode_on(mode_repaint_off)) {
            window_bridge().erase_cells(get_view_top(), get_view_left(), get_view_rows(),
                                        get_view_cols(), 0);
            erase_cells(get_cell_count() + 1, plane_reserve_cells);
        }
        return;
    }
    if (lines_back() > 0)
        repaint_view(get_view_top(), get_view_left(), get_view_rows(), get_view_cols());
    else
        repaint_cells(get_view_top(), get_view_left(), get_view_rows(), get_view_cols(), true);
}

void repaint_screen() {
    hook::sys_display_start_put_text();
    redraw_all();
    hook::sys_display_end_put_text();
}

void refresh_screen() {
    if (is_screen_frozen())
        return;
    hook::sys_display_start_put_text();
    begin_screen_update();
    if (is_term_mode_on(TM_IBM_PRINTER_SESSION)) {
        hook::sys_redraw_window();
    } else {
        layout_screen();
        hook::status_refresh();
        const int cls = emulation_class();
        if (cls == class_hp || (cls == class_tandem && !is_term_mode_on(TM_TANDEM_BLOCK))) {
            redraw_all();
        } else {
            const int saved = get_active_page();
            if (saved != get_display_page())
                set_active_page(get_display_page());
            redraw_all();
            if (get_active_page() != saved)
                set_active_page(saved);
        }
    }
    end_screen_update();
    hook::sys_display_end_put_text();
}

void refresh_screen_whole() {
    if (deferred.depth > 0) {
        deferred.refresh = true;
        return;
    }
    const int batch = exchange_batch_flag(0);
    refresh_screen();
    exchange_batch_flag(batch);
}

void refresh_window() {
    begin_screen_update();
    hook::sys_force_recompute_layout();
    refresh_screen();
    end_screen_update();
    hook::sys_layout_scroll_bars();
    hook::session_send_window_size(get_current_session());
}

void go_to_page(int page) {
    if (page < 1 || page > get_page_count())
        return;
    const bool block = is_term_mode_on(TM_TANDEM_BLOCK);
    const int left = block ? get_display_page() : get_active_page();
    set_page_cursor(left, get_cursor_row(), get_cursor_col());
    int row = 1, col = 1;
    get_page_cursor(page, &row, &col);
    if (!block)
        set_active_page(page);
    hook::status_refresh();
    begin_screen_update();
    if (!is_term_mode_on(TM_PAGE_COUPLING)) {
        move_cursor(row, col);
    } else {
        set_display_page(page);
        layout_screen();
        hook::func_bar_redraw();
        move_cursor(row, col);
        if (block)
            hook::tandem_spread_field_attributes();
        repaint_screen();
    }
    end_screen_update();
}

void pan_view_right(int n) {
    const int from = get_view_left();
    const int to = pan_target(from, n, get_screen_cols() - get_view_cols() + 1, true);
    if (to != from) {
        set_view_left(to);
        after_pan(true);
    }
}

void pan_view_left(int n) {
    const int from = get_view_left();
    const int to = pan_target(from, n, 1, false);
    if (to != from) {
        set_view_left(to);
        after_pan(true);
    }
}

void pan_view_down(int n) {
    const int from = get_view_top();
    const int to = pan_target(from, n, get_screen_rows() - get_view_rows() + 1, true);
    if (to != from) {
        set_view_top(to);
        after_pan(false);
    }
}

void pan_view_up(int n) {
    const int from = get_view_top();
    const int to = pan_target(from, n, 1, false);
    if (to != from) {
        set_view_top(to);
        after_pan(false);
    }
}

void layout_screen() {
    int32_t m[cell_metrics_count];
    get_cell_metrics(m);
    const int width = m[metric_window_width];
    const int left = m[metric_grid_left];
    const int top = m[metric_grid_top];
    const int grid_width = m[metric_grid_width];
    const int grid_height = m[metric_grid_height];
    const int right = m[metric_grid_right];
    const int right_band = m[metric_right_band];
    const int bottom = m[metric_grid_bottom];
    const int bottom_band = m[metric_bottom_band];
    if (is_term_mode_on(TM_SHOW_FRAME)) {
        // The bands beside the frame, each less the 6 pixels next to the grid; the side bands
        // reach up and down to meet the top and bottom bands.
        if (top > frame_margin)
            fill_band(0, 0, width, top - frame_margin);
        if (bottom_band > frame_margin)
            fill_band(0, bottom + frame_margin, width, bottom_band - frame_margin);
        if (left > frame_margin)
            fill_band(0, top - frame_margin, left - frame_margin, grid_height + 2 * frame_margin);
        if (right_band > frame_margin)
            fill_band(right + frame_margin, top - frame_margin, right_band - frame_margin,
                      grid_height + 2 * frame_margin);
        const int x = left - frame_margin;
        const int y = top - frame_margin;
        const int w = grid_width + 2 * frame_margin;
        const int h = grid_height + 2 * frame_margin;
        window_bridge().draw_frame(x, y, w, h, 0, 1, frame_light_color, frame_shadow_color);
        window_bridge().draw_frame(x, y, w, h, 1, 2, frame_face_color, frame_face_color);
        window_bridge().draw_frame(x, y, w, h, 3, 1, frame_shadow_color, frame_light_color);
        clear_band(left - frame_strip, top - frame_strip, grid_width + 2 * frame_strip,
                   frame_strip);
        clear_band(left - frame_strip, bottom, grid_width + 2 * frame_strip, frame_strip);
        clear_band(left - frame_strip, top, frame_strip, grid_height);
        clear_band(right, top, frame_strip, grid_height);
        return;
    }
    clear_band(0, 0, width, top);
    clear_band(0, bottom, width, bottom_band);
    clear_band(0, top, left, grid_height);
    clear_band(right, top, right_band, grid_height);
    if (!is_term_mode_on(TM_GRAPHICAL_LOOK))
        return;
    // Two panels: one around every row but the last, one around the last row below it.
    const int cell_height = m[metric_cell_height];
    const int x = left - 7;
    const int w = grid_width + 14;
    const int upper_y = top - 3;
    const int upper_h = grid_height - cell_height + 6;
    const int lower_y = upper_y + upper_h + 4;
    const int lower_h = cell_height + 6;
    draw_panel(x, upper_y, w, upper_h);
    draw_panel(x, lower_y, w, lower_h);
    clear_band(x - frame_strip, upper_y, frame_strip, upper_h);
    clear_band(x + w, upper_y, frame_strip, upper_h);
    clear_band(x, upper_y + upper_h, w, 4);
}

void font_table_init(FontTable* table, FontDeleter free_font) {
    if (!table)
        return;
    for (auto& face : table->fonts)
        for (void*& font : face)
            font = nullptr;
    table->free_font = free_font;
}

void font_table_free(FontTable* table) {
    if (!table)
        return;
    for (auto& face : table->fonts)
        for (void*& font : face) {
            if (font && table->free_font)
                table->free_font(font);
            font = nullptr;
        }
}

void hook_dg_noop_1() {}

void hook_dg_noop_2() {}
