#include "engine/history.h"

#include <algorithm>
#include <cstring>

#include "settings/window_bridge.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "settings/portability.h"
#include "settings/process_state.h"

namespace {

constexpr int mode_show_history_scrollbar = 87;
constexpr int mode_ibm_history_scroll = 330;

// Blocks by size code 0 to 10.
constexpr int blocks_by_size_code[] = {0, 2, 4, 8, 12, 16, 20, 30, 40, 100, 200};
constexpr int size_code_count = sizeof blocks_by_size_code / sizeof blocks_by_size_code[0];

// Cells of a row that decide whether it is blank.
constexpr int blank_test_cells = 200;
constexpr int vertical_scroll_bar = 0;

History* the_history = nullptr;

int record_bytes(int n) { return 5 * n + 4; }

// The record layout, from its first byte.
int record_cells(const uint8_t* r) { return r[0]; }
uint8_t* record_mark_first(uint8_t* r) { return r + 1 + 5 * r[0]; }
uint8_t* record_mark_count(uint8_t* r) { return r + 2 + 5 * r[0]; }
const uint8_t* record_attrs(const uint8_t* r) { return r + 1 + 4 * r[0]; }

bool has_blocks(const History* h) { return h && h->allocated_blocks > 0 && h->blocks; }

// The record at the mark cursor, or null when there is none.
uint8_t* mark_record(History* h) {
    if (!has_blocks(h) || h->mark_block < 0 || h->mark_block >= h->blocks_in_use)
        return nullptr;
    const HistoryBlock& b = h->blocks[h->mark_block];
    if (h->mark_pos < 0 || h->mark_pos >= b.used)
        return nullptr;
    return b.data + h->mark_pos;
}

int next_block(const History* h, int block) { return (block + 1) % h->blocks_in_use; }

int previous_block(const History* h, int block) {
    return (block - 1 + h->blocks_in_use) % h->blocks_in_use;
}

void change_mark(History* h, int col, int n, bool add) {
    uint8_t* r = mark_record(h);
    if (!r)
        return;
    bool mask[history_mark_columns + 1] = {};
    const int first = *record_mark_first(r);
    const int count = *record_mark_count(r);
    for (int c = std::max(first, 1); c < first + count && c <= history_mark_columns; ++c)
        mask[c] = true;
    long long lo = std::max(col, 1);
    long long hi =
        std::min(static_cast<long long>(col) + n - 1, static_cast<long long>(history_mark_columns));
    for (long long c = lo; c <= hi; ++c)
        mask[c] = add;
    int start = 1;
    while (start <= history_mark_columns && !mask[start])
        ++start;
    int end = start;
    while (end <= history_mark_columns && mask[end])
        ++end;
    *record_mark_first(r) = static_cast<uint8_t>(start <= history_mark_columns ? start : 200);
    *record_mark_count(r) = static_cast<uint8_t>(end - start);
}

bool row_is_blank(int row) {
    int cells = std::min(get_screen_cols(), blank_test_cells);
    int offset = cell_offset(row, 1);
    for (int c = 0; c < cells; ++c)
        if (get_char(offset + c) != blank_code)
            return false;
    return true;
}

void store_screen_row(History* h, int row) {
    int32_t codes[history_max_cells];
    uint8_t attrs[history_max_cells];
    int n = std::clamp(get_screen_cols(), 0, history_max_cells);
    int offset = cell_offset(row, 1);
    if (cells_in_planes(offset, n)) {
        // The row lies in the planes: the record is made from them straight.
        history_store_line(h, get_cell_plane() + offset, get_attr_plane() + offset, 0, n);
        return;
    }
    for (int i = 0; i < n; ++i) {
        codes[i] = get_char(offset + i);
        attrs[i] = static_cast<uint8_t>(get_attr(offset + i));
    }
    history_store_line(h, codes, attrs, 0, n);
}

// Attribute bits over the screen rows of a rectangle.
void change_screen_attrs(int row, int col, int rows, int cols, int bits, bool set) {
    if (rows <= 0 || cols <= 0)
        return;
    if (set) {
        set_attr_rect(row, col, rows, cols, bits);
        return;
    }
    int first = std::max(row, 1);
    long long last =
        std::min(static_cast<long long>(row) + rows - 1, static_cast<long long>(last_buffer_row()));
    int c1 = std::max(col, 1);
    long long c2 =
        std::min(static_cast<long long>(col) + cols - 1, static_cast<long long>(get_line_stride()));
    for (int r = first; r <= last; ++r) {
        int offset = cell_offset(r, 1);
        for (long long c = c1; c <= c2; ++c)
            clear_attr_bits(offset + static_cast<int>(c) - 1, bits);
    }
}

void change_rows_attr(int row, int col, int rows, int cols, int bits, bool set) {
    if (rows <= 0)
        return;
    if (row <= 0) {
        History* h = the_history;
        if (has_blocks(h)) {
            // Rows further back than the history holds are not there to mark.
            long long history_rows = std::min<long long>(rows, 1LL - row);
            long long k = static_cast<long long>(row) + h->lines_back;
            int moved = 0;
            if (k <= 0)
                moved =
                    history_seek(h, static_cast<int>(std::min<long long>(1 - k, h->line_count)));
            history_mark_position(h);
            for (long long i = 0; i < k - 1; ++i)
                history_next_line(h);
            for (long long i = 0; i < history_rows && i <= h->line_count; ++i) {
                if (set)
                    history_mark_add(h, col, cols);
                else
                    history_mark_remove(h, col, cols);
                history_next_line(h);
            }
            history_seek(h, -moved);
        }
        long long rest = static_cast<long long>(rows) - (1LL - row);
        if (rest <= 0)
            return;
        rows = static_cast<int>(rest);
        row = 1;
    }
    change_screen_attrs(row, col, rows, cols, bits, set);
}

bool make_history_step() { return create_history_object(); }

void reset_history_state() { destroy_history_object(); }

}  // namespace

static const ProcessStateReset reset_history{&reset_history_state};
static const EmulatorStepRegistration history_step{step_history, &make_history_step,
                                                   &destroy_history_object};

// ---- the object

History* history_object() { return the_history; }

bool create_history_object() {
    if (the_history)
        return true;
    the_history = static_cast<History*>(mem_alloc_zeroed(sizeof(History)));
    if (!the_history)
        return false;
    history_init(the_history);
    history_set_capacity(the_history, get_term_mode(TM_HISTORY_SIZE));
    return true;
}

void destroy_history_object() {
    if (!the_history)
        return;
    history_destroy(the_history);
    mem_free_and_null(&the_history);
}

int history_blocks_for_size_code(int code) {
    return code >= 0 && code < size_code_count ? blocks_by_size_code[code] : 0;
}

void history_init(History* h) {
    if (!h)
        return;
    h->blocks = nullptr;
    h->allocated_blocks = 0;
    h->line_count = 0;
    history_reset(h);
}

void history_reset(History* h) {
    if (!h)
        return;
    h->lines_back = 0;
    h->newest_block = 0;
    h->blocks_in_use = 1;
    h->scan_block = 0;
    h->scan_pos = 0;
    h->mark_block = -1;
    h->mark_pos = 0;
    if (h->blocks)
        for (int i = 0; i < h->allocated_blocks; ++i) {
            h->blocks[i].used = 0;
            h->blocks[i].lines = 0;
        }
    update_history_scrollbar(h, 0);
}

void history_set_capacity(History* h, int size_code) {
    if (!h)
        return;
    const int wanted = history_blocks_for_size_code(size_code);
    if (wanted == h->allocated_blocks)
        return;
    if (wanted > h->allocated_blocks) {
        if (!h->blocks)
            h->blocks = static_cast<HistoryBlock*>(
                mem_alloc_zeroed(history_max_blocks * static_cast<int>(sizeof(HistoryBlock))));
        while (h->blocks && h->allocated_blocks < wanted) {
            HistoryBlock& b = h->blocks[h->allocated_blocks];
            b.data = static_cast<uint8_t*>(mem_alloc(history_block_bytes));
            if (!b.data)
                break;
            b.used = 0;
            b.lines = 0;
            ++h->allocated_blocks;
        }
    } else {
        while (h->allocated_blocks > wanted)
            mem_free_and_null(&h->blocks[--h->allocated_blocks].data);
        if (h->allocated_blocks == 0)
            mem_free_and_null(&h->blocks);
    }
    history_reset(h);
}

void history_destroy(History* h) {
    if (!h)
        return;
    if (h->blocks)
        for (int i = 0; i < h->allocated_blocks; ++i)
            mem_free_and_null(&h->blocks[i].data);
    mem_free_and_null(&h->blocks);
    h->allocated_blocks = 0;
    history_reset(h);
}

// ---- storing and walking

void history_store_line(History* h, const int32_t* codes, const uint8_t* attrs, int start, int n) {
    if (!has_blocks(h) || !codes)
        return;
    n = std::clamp(n, 0, history_max_cells);
    // Rows stored are mostly blank at their end (an erased screen is stored whole): the blank
    // tail is stepped over eight cells at a time.
    while (n >= 8) {
        const int32_t* tail = codes + start + n - 8;
        bool blank = true;
        for (int k = 0; k < 8; ++k)
            blank &= tail[k] <= blank_code;
        if (!blank)
            break;
        n -= 8;
    }
    while (n > 0 && codes[start + n - 1] <= blank_code)
        --n;
    const int bytes = record_bytes(n);
    if (h->blocks[h->newest_block].used + bytes > history_block_fill_limit) {
        if (h->blocks_in_use < h->allocated_blocks) {
            h->newest_block = h->blocks_in_use++;
        } else {
            h->newest_block = next_block(h, h->newest_block);
            h->line_count -= h->blocks[h->newest_block].lines;
        }
        h->blocks[h->newest_block].used = 0;
        h->blocks[h->newest_block].lines = 0;
        // A reader on the recycled block would read the lines that replace it.
        if (h->mark_block == h->newest_block)
            h->mark_block = -1;
    }
    HistoryBlock& b = h->blocks[h->newest_block];
    uint8_t* r = b.data + b.used;
    r[0] = static_cast<uint8_t>(n);
    if (n > 0)
        std::memcpy(r + 1, codes + start, static_cast<size_t>(n) * sizeof(int32_t));
    for (int i = 0; i < n; ++i)
        r[1 + 4 * n + i] = static_cast<uint8_t>(attrs ? attrs[start + i] & ~attr_selected : 0);
    r[1 + 5 * n] = 0;
    r[2 + 5 * n] = 0;
    r[3 + 5 * n] = static_cast<uint8_t>(n);
    b.used += bytes;
    ++b.lines;
    update_history_scrollbar(h, h->line_count + 1);
    h->scan_block = h->newest_block;
    h->scan_pos = b.used;
    h->lines_back = 0;
}

void history_rewind(History* h) {
    if (!h)
        return;
    h->lines_back = 0;
    h->scan_block = h->newest_block;
    h->scan_pos = has_blocks(h) ? h->blocks[h->newest_block].used : 0;
}

int history_seek(History* h, int count) {
    if (!has_blocks(h) || count == 0)
        return 0;
    int moved = 0;
    if (count > 0) {
        while (moved < count) {
            if (h->scan_pos <= 0) {
                int previous = previous_block(h, h->scan_block);
                if (previous == h->newest_block || h->blocks[previous].used <= 0)
                    break;
                h->scan_block = previous;
                h->scan_pos = h->blocks[previous].used;
            }
            const uint8_t* data = h->blocks[h->scan_block].data;
            int bytes = record_bytes(data[h->scan_pos - 1]);
            if (bytes > h->scan_pos)
                break;
            h->scan_pos -= bytes;
            ++moved;
        }
    } else {
        while (moved > count) {
            const HistoryBlock& b = h->blocks[h->scan_block];
            if (h->scan_pos >= b.used) {
                if (h->scan_block == h->newest_block)
                    break;
                h->scan_block = next_block(h, h->scan_block);
                h->scan_pos = 0;
                continue;
            }
            h->scan_pos += record_bytes(b.data[h->scan_pos]);
            --moved;
        }
        if (h->scan_pos >= h->blocks[h->scan_block].used && h->scan_block != h->newest_block) {
            h->scan_block = next_block(h, h->scan_block);
            h->scan_pos = 0;
        }
    }
    h->lines_back += moved;
    return moved;
}

void history_mark_position(History* h) {
    if (!has_blocks(h)) {
        if (h)
            h->mark_block = -1;
        return;
    }
    h->mark_block = h->scan_block;
    h->mark_pos = h->scan_pos;
}

void history_next_line(History* h) {
    if (!has_blocks(h) || h->mark_block < 0 || h->mark_block >= h->blocks_in_use)
        return;
    const HistoryBlock& b = h->blocks[h->mark_block];
    if (h->mark_pos < b.used)
        h->mark_pos += record_bytes(b.data[h->mark_pos]);
    if (h->mark_pos >= b.used && h->mark_block != h->newest_block) {
        h->mark_block = next_block(h, h->mark_block);
        h->mark_pos = 0;
    }
}

void history_load_line(History* h, int32_t* codes, uint8_t* attrs, int width) {
    if (!codes || !attrs || width <= 0)
        return;
    for (int i = 0; i < width; ++i) {
        codes[i] = blank_code;
        attrs[i] = 0;
    }
    uint8_t* r = mark_record(h);
    if (!r)
        return;
    const int n = record_cells(r);
    const int k = std::min(n, width);
    if (k > 0)
        std::memcpy(codes, r + 1, static_cast<size_t>(k) * sizeof(int32_t));
    std::memcpy(attrs, record_attrs(r), static_cast<size_t>(k));
    const int first = *record_mark_first(r);
    const int count = *record_mark_count(r);
    for (int c = std::max(first, 1); c < first + count && c <= width; ++c)
        attrs[c - 1] |= attr_selected;
    history_next_line(h);
}

void history_mark_add(History* h, int col, int n) { change_mark(h, col, n, true); }

void history_mark_remove(History* h, int col, int n) { change_mark(h, col, n, false); }

void update_history_scrollbar(History* h, int lines) {
    if (h)
        h->line_count = lines;
    window_bridge().set_scroll_bar_maximum(vertical_scroll_bar, lines);
}

bool history_scrollbar_visible() {
    return is_term_mode_on(mode_show_history_scrollbar) && !is_term_mode_on(TM_IBM_SESSION);
}

int history_lines_back(const History* h) { return h ? h->lines_back : 0; }

// ---- feeding screen rows

void scroll_into_history(int end_row, int start_row) {
    const int cls = get_term_mode(TM_EMULATION_CLASS);
    if (cls == class_tandem || (is_ibm_class(cls) && !is_term_mode_on(mode_ibm_history_scroll)))
        return;
    History* h = the_history;
    if (end_row - start_row <= 0 || !has_blocks(h))
        return;
    // The normal scroll of one line takes the region's top row.
    if (end_row - start_row == 1 && start_row == 0)
        start_row = get_scroll_top() - 1;
    int first = std::max(start_row + 1, 1);
    int last = std::min(end_row, get_screen_rows());
    // With the history scroll area on, only rows of the scroll region are kept.
    if (is_term_mode_on(TM_HISTORY_SCROLL_AREA)) {
        first = std::max(first, get_scroll_top());
        last = std::min(last, get_scroll_bottom());
    }
    if (last - first >= 1)
        while (first <= last && row_is_blank(first))
            ++first;
    for (int r = first; r <= last; ++r)
        store_screen_row(h, r);
    if (!is_term_mode_on(TM_UNSCALED_SCREEN))
        hook::sys_update_vscroll_range();
}

void mark_rows_attr(int row, int col, int rows, int cols, int bits) {
    change_rows_attr(row, col, rows, cols, bits, true);
}

void unmark_rows_attr(int row, int col, int rows, int cols, int bits) {
    change_rows_attr(row, col, rows, cols, bits, false);
}
