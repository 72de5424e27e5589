#include "engine/screen_ops.h"

#include <algorithm>
#include <cstdlib>

#include "engine/screen_update.h"
#include "engine/seq_params.h"
#include "engine/char_code.h"
#include "engine/charsets.h"
#include "engine/code_pages.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/rendition.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "engine/typing_order.h"
#include "settings/initial_values.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"

namespace {

constexpr int mode_erasure = 13;
constexpr int mode_hp_format = 209;
constexpr int mode_received_ebcdic = 187;
constexpr int mode_slave_printer_conversion = 115;
constexpr int mode_high_escapes_as_low = 356;
constexpr int mode_exact_history = 350;

// Terminal model (mode 165) of the Wyse 50, which has no second extension byte.
constexpr int emulation_type_wyse50 = 14;
// Slave-printer data conversion "Digital".
constexpr int printer_conversion_digital = 2;
// The Hebrew letters of the internal code and their 7-bit positions.
constexpr int hebrew_first_code = 992;
constexpr int hebrew_last_code = 1018;
constexpr int hebrew_code_shift = 896;
// Character set that high escapes are read through (mode 356).
constexpr Charset_Code high_escape_set = 2;
// The character DECALN fills the screen with.
constexpr int alignment_code = 'E';
// Siemens takes erase parameters up to this value modulo 3.
constexpr int siemens_erase_param_limit = 17;
// Room of the IBM printer's output collector.
constexpr int print_collect_cells = 512;
constexpr int print_filter_outputs = 256;

int repeat_byte = 0;

// The tables of a run in a character-cell class: the first byte picks GL or GR (a single shift
// is used up), each byte's low seven bits index its half's table. A run holds bytes of both
// halves only while neither half has a single shift pending: the bytes of the other half read
// their set's table as it stands.
struct RunTables {
    const uint16_t* low;
    const uint16_t* high;
};

// The tables of seven-bit runs, read once while the receive road holds them (see
// hold_text_tables). Kept only when no single shift was pending, which a run would use up.
struct HeldTables {
    bool held = false;
    bool known = false;
    RunTables tables{nullptr, nullptr};
} held_tables;

void reset_screen_ops_state() {
    repeat_byte = 0;
    held_tables = HeldTables{};
}

int emulation_class() { return get_term_mode(TM_EMULATION_CLASS); }

bool erasure_on() { return is_term_mode_on(mode_erasure); }

bool rtl_screen() { return is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN); }

// Whether edits stop at the first protected cell.
bool edits_stop_at_protected() {
    return (is_term_mode_on(TM_EDIT) && !erasure_on()) || is_term_mode_on(mode_hp_format);
}

// A row whose cells lie in the planes: a row of the buffer or one of the two status rows.
bool is_plane_row(int row) { return is_status_row(row) || (row >= 1 && row <= last_buffer_row()); }

bool protected_at(int row, int col) { return is_cell_protected(cell_offset(row, col)); }

// Cells from col to last that an edit may move, stopping at a protected cell when asked.
int room_to(int row, int col, int last) {
    if (last < col || !is_plane_row(row) || col < 1)
        return 0;
    if (!edits_stop_at_protected())
        return last - col + 1;
    const int first = cell_offset(row, col);
    const int n = last - col + 1;
    if (!cells_in_planes(first, n)) {
        int c = col;
        while (c <= last && !protected_at(row, c))
            ++c;
        return c - col;
    }
    // Edits run this on every write under insert mode: read the row's attributes in place.
    const uint8_t* attrs = get_attr_plane() + first;
    const int mask = attr_protected | get_protect_mask();
    return first_byte_with(attrs, 0, n, mask);
}

void repaint(int row, int col, int rows, int cols, bool split) {
    hook::repaint_cells(row, col, rows, cols, split);
}

// The count of ICH, DCH, IL, DL, DECIC, DECDC and ECH: none, empty or 0 counts as 1; 0 when
// the sequence does not have exactly one parameter without a prefix.
int count_param() {
    if (seq_no_params())
        return 1;
    if (!seq_one_param())
        return 0;
    int n = seq_param_at(1);
    return n <= 0 ? 1 : n;
}

// The selector of EL and ED (and DECSEL, DECSED): 0 when absent; -1 when the sequence is not
// one they take.
int erase_selector(bool* selective) {
    int prefix = seq_prefix();
    if (prefix != 0 && prefix != '?')
        return -1;
    *selective = prefix == '?';
    int count = seq_param_count();
    int v = 0;
    if (count == 1)
        v = std::max(0, seq_param_at(1));
    else if (count > 1)
        return -1;
    if (emulation_class() == class_siemens && v <= siemens_erase_param_limit)
        v %= 3;
    return v > 2 ? -1 : v;
}

// One run of erase_area. The run is drawn as one: erased cells look alike, and a repaint that
// may cut it into runs of equal looks may also wait for the end of the host's pass. A fill keeps
// its code's cells apart, and in HP format mode only the characters are blanked.
void erase_run(int kind_word, bool repaint_it, int row, int col, int n, int code) {
    int kind = kind_word & erase_kind_mask;
    if (kind == erase_kind_fill)
        fill_rect_current(row, col, 1, n, code);
    else if ((kind_word & erase_flag_rowwise) || kind == erase_kind_selective ||
             kind == erase_kind_first_run)
        erase_rect_rows(row, col, 1, n);
    else
        erase_rect(row, col, 1, n);
    if (repaint_it)
        repaint(row, col, 1, n, kind != erase_kind_fill && !is_term_mode_on(mode_hp_format));
}

// Rows row .. row + rows - 1 kept on the planes; false when none remains.
bool clip_rows(int& row, int& rows) {
    if (rows <= 0)
        return false;
    if (is_status_row(row)) {
        rows = 1;
        return true;
    }
    long long first = std::max(row, 1);
    long long last =
        std::min(static_cast<long long>(row) + rows - 1, static_cast<long long>(last_buffer_row()));
    if (first > last)
        return false;
    row = static_cast<int>(first);
    rows = static_cast<int>(last - first + 1);
    return true;
}

// Row and column of a cell offset on the active page (or of a status line).
void offset_to_row_col(int offset, int* row, int* col) {
    int line = cell_line(offset);
    *col = offset - line_first_cell(line) + 1;
    if (line >= get_total_lines() - 1)
        *row = line;
    else
        *row = line_to_row(line);
}

void print_ibm_transparent(const uint8_t* bytes, int count) {
    const Convert* cv = convert_object();
    int32_t collected[print_collect_cells];
    int collected_n = 0;
    int collected_kind = ibm_print_output_bytes;
    auto flush = [&]() {
        if (collected_n == 0)
            return;
        if (collected_kind == ibm_print_output_bytes) {
            uint8_t out[print_collect_cells];
            for (int i = 0; i < collected_n; ++i)
                out[i] = static_cast<uint8_t>(collected[i]);
            hook::printer_write_bytes(out, collected_n);
        } else {
            if (get_edition_code() == 0 &&
                get_term_mode(mode_slave_printer_conversion) == printer_conversion_digital)
                for (int i = 0; i < collected_n; ++i)
                    if (collected[i] >= hebrew_first_code && collected[i] <= hebrew_last_code)
                        collected[i] -= hebrew_code_shift;
            hook::printer_print_line(collected, collected_n);
        }
        collected_n = 0;
    };
    for (int i = 0; i < count; ++i) {
        int code = cv ? ebcdic_to_internal(cv, bytes[i]) : kBlankCode;
        int32_t outputs[print_filter_outputs];
        int kind = ibm_print_output_bytes;
        int produced = hook::ibm_transparent_print_char(code, outputs, &kind);
        produced = std::clamp(produced, 0, print_filter_outputs);
        for (int k = 0; k < produced; ++k) {
            if (kind != collected_kind || collected_n == print_collect_cells) {
                flush();
                collected_kind = kind;
            }
            collected[collected_n++] = outputs[k];
        }
    }
    flush();
    hook::ibm_advance_print_column(count);
}

// A set without a table reads its codes from the low seven bits.
constexpr auto identity_table = [] {
    struct {
        uint16_t codes[128];
    } t{};
    for (int i = 0; i < 128; ++i)
        t.codes[i] = static_cast<uint16_t>(i);
    return t;
}();

const uint16_t* table_or_identity(ByteTable table) { return table ? table : identity_table.codes; }

RunTables read_run_tables(const uint8_t* bytes) {
    // High escapes and the NRC tables read every byte of the run through the one table.
    if (is_term_mode_on(mode_high_escapes_as_low) && bytes[0] >= 0x80 && bytes[0] <= 0x9F) {
        const uint16_t* t = table_or_identity(charset_table(high_escape_set));
        return {t, t};
    }
    if (is_term_mode_on(TM_NRC_TABLES)) {
        const uint16_t* t = table_or_identity(charset_table(take_effective_set(GR_POSITION)));
        return {t, t};
    }
    if (bytes[0] & 0x80)
        return {table_or_identity(charset_table(effective_set(GL_POSITION))),
                table_or_identity(charset_table(take_effective_set(GR_POSITION)))};
    return {table_or_identity(charset_table(take_effective_set(GL_POSITION))),
            table_or_identity(charset_table(effective_set(GR_POSITION)))};
}

RunTables run_tables(const uint8_t* bytes) {
    if (!held_tables.held || (bytes[0] & 0x80))
        return read_run_tables(bytes);
    if (!held_tables.known) {
        bool gl_shifted = false;
        bool gr_shifted = false;
        effective_set(GL_POSITION, &gl_shifted);
        effective_set(GR_POSITION, &gr_shifted);
        const RunTables t = read_run_tables(bytes);
        if (gl_shifted || gr_shifted)
            return t;
        held_tables.tables = t;
        held_tables.known = true;
    }
    return held_tables.tables;
}

void convert_run(const RunTables& t, const uint8_t* bytes, int count, int32_t* codes) {
    const uint16_t* const low = t.low;
    const uint16_t* const high = t.high;
    for (int i = 0; i < count; ++i) {
        const uint8_t b = bytes[i];
        codes[i] = ((b & 0x80) ? high : low)[b & 0x7F];
    }
}

}  // namespace

static const ProcessStateReset reset_screen_ops{&reset_screen_ops_state};

void hold_text_tables() { held_tables = HeldTables{true, false, {nullptr, nullptr}}; }

void forget_text_tables() { held_tables.known = false; }

void release_text_tables() { held_tables = HeldTables{}; }

// ---- writing

namespace {

// The rendition a run of cells takes.
struct CellLook {
    int attr;
    int ext_a;
    int ext_b;
    int color;
    bool stamp_ext_b;  // a Wyse 50 leaves the second extra byte as it is
};

// Writes the codes of count bytes and the rendition into cells that lie in the planes, in one
// pass.
void stamp_cells(int start, int count, const uint8_t* bytes, const RunTables& table,
                 const CellLook& look) {
    int32_t* chars = get_cell_plane() + start;
    uint8_t* attrs = get_attr_plane() + start;
    uint8_t* ext_as = get_ext_plane_a() + start;
    uint8_t* ext_bs = get_ext_plane_b() + start;
    uint8_t* colors = get_color_plane() + start;
    for (int i = 0; i < count; ++i) {
        attrs[i] = static_cast<uint8_t>(look.attr);
        ext_as[i] = static_cast<uint8_t>(look.ext_a);
        if (look.stamp_ext_b)
            ext_bs[i] = static_cast<uint8_t>(look.ext_b);
        colors[i] = static_cast<uint8_t>(look.color);
        const uint8_t b = bytes[i];
        chars[i] = ((b & 0x80) ? table.high : table.low)[b & 0x7F];
    }
}

// The rendition but the attribute byte, for cells that may lie outside the planes.
void fill_look_but_attr(int start, int count, const CellLook& look) {
    fill_ext_a(start, count, look.ext_a);
    if (look.stamp_ext_b)
        fill_ext_b(start, count, look.ext_b);
    fill_color(start, count, look.color);
}

// write_cells for cells that take nothing but the character and the rendition (no IBM, HP or
// Tandem cells, no Wyse status row or protected cells), left to right and not inserting: the
// codes and the rendition go into the planes in one pass.
int write_rendition_cells(int row, int col, const uint8_t* bytes, int count, bool stamp_ext_b) {
    if (!is_plane_row(row) || col < 1 || col > get_line_stride())
        return 0;
    count = std::min(count, get_line_stride() - col + 1);
    begin_screen_update();
    const RunTables table = run_tables(bytes);
    const int start = cell_offset(row, col);
    const int attr = get_cur_attr();
    const int color = (attr & attr_reverse) && !is_term_mode_on(TM_IBM_SESSION)
                          ? get_cur_reverse_color()
                          : get_cur_color();
    const int ext_a = get_cur_ext_a();
    const int ext_b = get_cur_ext_b();
    if (cells_in_planes(start, count)) {
        stamp_cells(start, count, bytes, table, CellLook{attr, ext_a, ext_b, color, stamp_ext_b});
    } else {
        int32_t codes[write_cells_max];
        convert_run(table, bytes, count, codes);
        fill_attr(start, count, attr);
        fill_look_but_attr(start, count, CellLook{attr, ext_a, ext_b, color, stamp_ext_b});
        copy_chars_in(start, codes, count);
    }
    end_screen_update();
    return count;
}

// What an HP run does before its text goes in at start, the cell at (row, col): display memory
// reaches down to the row, and the unoccupied cells before the run take the enhancement in
// force. Where the cell before it already holds text (as it does after every run but the first
// on a line) there are none, and the walk is not worth its call. The start is the cell at
// (row, col), save on a row whose line is the status row's: only there is the offset worked back
// (by a division) to a row and column.
void begin_hp_run(int row, int col, int start, bool rtl) {
    if (get_memory_last_row() < row)
        set_memory_last_row(row);
    int edge_row = row;
    int edge_col = col;
    if (row != get_total_lines() && row_to_line(row) == get_total_lines())
        cell_to_row_col(start, &edge_row, &edge_col);
    const int before = rtl ? edge_col + 1 : edge_col - 1;
    const bool edge_bare = edge_row >= 1 && before >= 1 && before <= get_screen_cols() &&
                           !(get_ext_a(cell_offset(edge_row, before)) & 0x20);
    if (edge_bare)
        hook::hp_field_left_edge(start);
}

// HP cells that lie in the planes, left to right, take their codes in one pass that keeps each
// cell's field attributes and soft-font bit; the enhancement comes from the cell's own second
// extra byte.
void stamp_hp_cells(int start, int count, const uint8_t* bytes, const RunTables& table) {
    uint8_t* ext_as = get_ext_plane_a() + start;
    int32_t* chars = get_cell_plane() + start;
    uint8_t* attrs = get_attr_plane() + start;
    const uint8_t* ext_bs = get_ext_plane_b() + start;
    const uint16_t* const low = table.low;
    const uint16_t* const high = table.high;
    for (int i = 0; i < count; ++i) {
        attrs[i] = static_cast<uint8_t>((attrs[i] & 0x60) | (ext_bs[i] & ~0x60));
        ext_as[i] = static_cast<uint8_t>(ext_as[i] | 0x20);
        const uint8_t b = bytes[i];
        const int32_t code = ((b & 0x80) ? high : low)[b & 0x7F];
        chars[i] = (code & ~kSoftFontBit) | (chars[i] & kSoftFontBit);
    }
}

// write_cells for an HP run left to right whose cells lie in the planes, which takes nothing
// of the current rendition; -1, having done nothing, for a run with cells outside them.
int write_hp_cells(int row, int col, const uint8_t* bytes, int count) {
    if (!is_plane_row(row) || col < 1 || col > get_line_stride())
        return 0;
    count = std::min(count, get_line_stride() - col + 1);
    const int start = cell_offset(row, col);
    if (!cells_in_planes(start, count))
        return -1;
    begin_screen_update();
    const RunTables table = run_tables(bytes);
    begin_hp_run(row, col, start, false);
    int result = count;
    if (is_term_mode_on(TM_INSERT)) {
        const int room = insert_room(row, col);
        if (room >= 1) {
            move_rect(row, col, 1, room, 0, count);
            result = std::max(room, count);
        }
    }
    stamp_hp_cells(start, count, bytes, table);
    end_screen_update();
    return result;
}

// write_cells for a run that goes in one piece.
int write_run(int row, int col, const uint8_t* bytes, int count) {
    repeat_byte = bytes[count - 1];
    const int cls = emulation_class();
    if (cls == class_hp && !rtl_screen()) {
        const int written = write_hp_cells(row, col, bytes, count);
        if (written >= 0)
            return written;
    }
    const bool ibm = is_ibm_class(cls);
    if (!ibm && cls != class_hp && cls != class_tandem && !rtl_screen() &&
        !is_term_mode_on(TM_INSERT)) {
        if (!is_wyse_family_class(cls))
            return write_rendition_cells(row, col, bytes, count, true);
        // A Wyse status row keeps its attributes, protected text takes the Wyse attribute and
        // unprotected text under protect mode goes round protected cells: those stay below.
        if (row != get_total_lines() && !(get_cur_attr() & attr_protected) && !erasure_on())
            return write_rendition_cells(
                row, col, bytes, count,
                get_term_mode(TM_EMULATION_TYPE) != emulation_type_wyse50);
    }

    if (ibm && is_term_mode_on(TM_IBM_PRINTER_SESSION)) {
        begin_screen_update();
        print_ibm_transparent(bytes, count);
        end_screen_update();
        return count;
    }
    if (!is_plane_row(row) || col < 1 || col > get_line_stride())
        return 0;
    const bool rtl = rtl_screen();
    // The run stays on its line.
    count = std::min(count, rtl ? col : get_line_stride() - col + 1);

    begin_screen_update();
    int32_t codes[write_cells_max];
    const Convert* cv = convert_object();
    // Outside the IBM classes the codes come from the run's table; the usual run below takes
    // them straight into the planes.
    RunTables table{nullptr, nullptr};
    bool converted = true;
    if (ibm) {
        if (!cv)
            std::fill(codes, codes + count, kBlankCode);
        else if (is_term_mode_on(mode_received_ebcdic))
            received_bytes_to_internal(cv, bytes, codes, count);
        else
            ebcdic_bytes_to_internal(cv, bytes, codes, count);
    } else {
        table = run_tables(bytes);
        converted = false;
    }
    const int start = cell_offset(row, col);
    const bool hp = cls == class_hp;
    const bool tandem = cls == class_tandem;
    const bool wyse = is_wyse_family_class(cls);
    if (hp)
        begin_hp_run(row, col, start, rtl);
    // The first field start, in display memory order, that the run writes over: the text
    // ends that field, and from there on the cells belong to the field before it.
    int field_start = 0;
    if (tandem && hook::tandem_field_flag()) {
        const int first = rtl ? start - count + 1 : start;
        for (int o = first; o < first + count && !field_start; ++o)
            if (hook::tandem_is_field_start(o))
                field_start = o;
    }

    // The rendition stamped into the cells.
    int attr = get_cur_attr();
    if (wyse && row == get_total_lines())
        attr = get_attr(start);
    else if (wyse && (attr & attr_protected))
        attr = hook::wyse_current_attribute();
    // Unprotected Wyse text under protect mode leaves the protected cells it meets as they are.
    const bool wyse_keeps_protected = wyse && !(attr & attr_protected) && erasure_on();
    // The usual run (no IBM, HP or Tandem cells, none kept, left to right) takes its codes into
    // the planes as they are made; every other run has them made here.
    const bool plain = !ibm && !hp && !tandem && !wyse_keeps_protected && !rtl;
    // HP and Tandem runs that lie in the planes, left to right, likewise take their codes into
    // the planes in the one pass that keeps each cell's own bits.
    const bool direct = (hp || tandem) && !rtl && cells_in_planes(start, count);
    if (!plain && !direct && !converted) {
        convert_run(table, bytes, count, codes);
        converted = true;
    }
    const int color = (attr & attr_reverse) && !is_term_mode_on(TM_IBM_SESSION)
                          ? get_cur_reverse_color()
                          : get_cur_color();
    const int ext_a = get_cur_ext_a();
    const int ext_b = get_cur_ext_b();
    const bool stamp_ext_b = get_term_mode(TM_EMULATION_TYPE) != emulation_type_wyse50;

    int result = count;
    if (is_term_mode_on(TM_INSERT)) {
        if (rtl) {
            int room = insert_room_rtl(row, col);
            if (room >= 1)
                move_rect(row, col - room + 1, 1, room, 0, -count);
            result = std::max(room, count);
        } else {
            int room = insert_room(row, col);
            if (room >= 1) {
                move_rect(row, col, 1, room, 0, count);
                result = std::max(room, count);
            }
        }
    }

    // HP cells keep their field attributes and soft-font bit; Tandem cells keep their attribute.
    if (direct) {
        uint8_t* ext_as = get_ext_plane_a() + start;
        int32_t* chars = get_cell_plane() + start;
        const uint16_t* const low = table.low;
        const uint16_t* const high = table.high;
        if (hp) {
            stamp_hp_cells(start, count, bytes, table);
        } else {
            for (int i = 0; i < count; ++i) {
                ext_as[i] = static_cast<uint8_t>(ext_a);
                const uint8_t b = bytes[i];
                chars[i] = ((b & 0x80) ? high : low)[b & 0x7F];
            }
        }
    } else if (hp) {
        for (int i = 0; i < count; ++i) {
            int o = rtl ? start - i : start + i;
            put_attr(o, (get_attr(o) & 0x60) | (get_ext_b(o) & ~0x60));
            put_ext_a(o, get_ext_a(o) | 0x20);
            codes[i] = (codes[i] & ~kSoftFontBit) | (get_char(o) & kSoftFontBit);
        }
    }

    if (rtl) {
        put_chars_reversed(start, codes, count);
        if (!hp) {
            for (int i = 0; i < count; ++i) {
                int o = start - i;
                put_attr(o, attr);
                put_ext_a(o, ext_a);
                if (stamp_ext_b)
                    put_ext_b(o, ext_b);
                put_color(o, color);
            }
        }
    } else if (plain && cells_in_planes(start, count)) {
        // The usual run: its cells lie in the planes and take the rendition whole, in one pass.
        stamp_cells(start, count, bytes, table, CellLook{attr, ext_a, ext_b, color, stamp_ext_b});
    } else if (!direct) {
        if (!converted)
            convert_run(table, bytes, count, codes);
        if (tandem) {
            fill_ext_a(start, count, ext_a);
        } else if (!hp && cls != class_ibm5250) {
            if (wyse_keeps_protected) {
                // Protected cells keep their character and stay protected.
                for (int i = 0; i < count; ++i) {
                    if (is_cell_protected(start + i)) {
                        codes[i] = get_char(start + i);
                        put_attr(start + i, attr | attr_protected);
                    } else {
                        put_attr(start + i, attr & ~attr_protected);
                    }
                }
            } else {
                fill_attr(start, count, attr);
            }
            fill_look_but_attr(start, count, CellLook{attr, ext_a, ext_b, color, stamp_ext_b});
        }
        copy_chars_in(start, codes, count);
    }
    // Spread from the cell before the start the text ended, not from the run's first cell: a
    // read that ends inside the run must leave the same attributes as one that does not.
    if (field_start)
        hook::tandem_field_bounds(field_start, 1);
    end_screen_update();
    return result;
}

// Whether an inserted run goes in pieces: a run is a row of single inserts, and where the room
// an insert shifts ends before the run does (a protected cell ends it under edit mode), the
// characters after it find their room after the ones before, as they do coming one at a time.
// HP text and IBM fields keep their own rules for runs.
bool inserts_in_pieces(int row, int col, int count) {
    if (count < 2 || !is_term_mode_on(TM_INSERT) || rtl_screen())
        return false;
    const int cls = emulation_class();
    if (cls == class_hp || is_ibm_class(cls) || !is_plane_row(row) || col < 1 ||
        col > get_line_stride())
        return false;
    return insert_room(row, col) < count;
}

}  // namespace

int write_cells(int row, int col, const uint8_t* bytes, int count) {
    if (!bytes || count <= 0)
        return 0;
    count = std::min(count, write_cells_max);
    if (!inserts_in_pieces(row, col, count))
        return write_run(row, col, bytes, count);
    // Each piece is as long as the room ahead of it takes whole, one character where there is
    // none; the cells touched reach as far as the widest piece's.
    count = std::min(count, get_line_stride() - col + 1);
    int widest = 0;
    for (int done = 0; done < count;) {
        const int c = col + done;
        const int n = std::clamp(insert_room(row, c), 1, count - done);
        const int written = write_run(row, c, bytes + done, n);
        widest = std::max(widest, done + std::max(written, n));
        done += n;
    }
    return widest;
}

int get_repeat_byte() { return repeat_byte; }

// ---- rooms

int char_edit_room(int row, int col) {
    if (row < get_scroll_top() || row > get_scroll_bottom())
        return 0;
    if (col < get_left_margin() || col > get_right_margin())
        return 0;
    return room_to(row, col, get_right_margin());
}

int insert_room(int row, int col) {
    bool outside = row < get_scroll_top() || row > get_scroll_bottom() || col > get_right_margin();
    if (!outside && col < get_left_margin())
        return 0;
    return room_to(row, col, outside ? get_screen_cols() : get_right_margin());
}

int insert_room_rtl(int row, int col) {
    if (!is_plane_row(row) || col < 1)
        return 0;
    col = std::min(col, get_line_stride());
    if (!edits_stop_at_protected())
        return col;
    int c = col;
    while (c >= 1 && !protected_at(row, c))
        --c;
    return col - c;
}

int line_edit_room(int row) {
    // Rows outside the scroll region are not moved by line edits.
    if (row > get_scroll_bottom() || row < get_scroll_top() || row < 1)
        return 0;
    if (is_term_mode_on(TM_EDIT) && !erasure_on()) {
        // Every inserted or deleted line reads the region below it: a row's attributes are read
        // in place, a word at a time.
        const int mask = attr_protected | get_protect_mask();
        for (int r = row; r <= get_scroll_bottom(); ++r) {
            const int limit = r == get_scroll_bottom() ? 1 : get_line_stride();
            const int first = cell_offset(r, 1);
            if (cells_in_planes(first, limit)) {
                if (first_byte_with(get_attr_plane() + first, 0, limit, mask) < limit)
                    return r - row;
                continue;
            }
            for (int c = 1; c <= limit; ++c)
                if (protected_at(r, c))
                    return r - row;
        }
    }
    return get_scroll_bottom() - row + 1;
}

// ---- moves with repaint

void move_rect_repaint(int row, int col, int rows, int cols, int drow, int dcol) {
    if (rows <= 0 || cols <= 0 || (drow == 0 && dcol == 0))
        return;
    // The window follows the rows' moves in their order: a scroll still to be shown comes first.
    if (pending_scroll_operations() > 0)
        flush_pending_scroll();
    begin_screen_update();
    if (std::llabs(static_cast<long long>(drow)) >= rows ||
        std::llabs(static_cast<long long>(dcol)) >= cols) {
        erase_rect_repaint(row, col, rows, cols);
    } else {
        move_rect(row, col, rows, cols, drow, dcol);
        hook::scroll_display_rect(row, col, rows, cols, drow, dcol, true);
    }
    end_screen_update();
}

void erase_rect_repaint(int row, int col, int rows, int cols) {
    if (rows <= 0 || cols <= 0)
        return;
    begin_screen_update();
    erase_rect(row, col, rows, cols);
    repaint(row, col, rows, cols, false);
    end_screen_update();
}

void fill_rect(int row, int col, int rows, int cols, int code) {
    if (rows <= 0 || cols <= 0)
        return;
    begin_screen_update();
    fill_rect_current(row, col, rows, cols, code);
    repaint(row, col, rows, cols, false);
    end_screen_update();
}

void shift_lines_down(int row, int rows, int n) {
    move_rect_repaint(row, get_left_margin(), rows, get_margin_width(), n, 0);
}

void shift_lines_up(int row, int rows, int n) {
    move_rect_repaint(row, get_left_margin(), rows, get_margin_width(), -n, 0);
}

void scroll_region_down(int n) { shift_lines_down(get_scroll_top(), get_scroll_height(), n); }

void scroll_region_up(int n) { shift_lines_up(get_scroll_top(), get_scroll_height(), n); }

void insert_lines_to_bottom(int n) {
    shift_lines_down(get_cursor_row(), get_scroll_bottom() - get_cursor_row() + 1, n);
}

void delete_lines_to_bottom(int n) {
    shift_lines_up(get_cursor_row(), get_scroll_bottom() - get_cursor_row() + 1, n);
}

void insert_lines_at(int row, int n) { shift_lines_down(row, line_edit_room(row), n); }

void delete_lines_at(int row, int n) { shift_lines_up(row, line_edit_room(row), n); }

void insert_lines(int n) { insert_lines_at(get_cursor_row(), n); }

void delete_lines(int n) { delete_lines_at(get_cursor_row(), n); }

void insert_lines_full_width(int n) {
    move_rect_repaint(get_cursor_row(), 1, get_scroll_bottom() - get_cursor_row() + 1,
                      get_line_stride(), n, 0);
}

void delete_lines_full_width(int n) {
    move_rect_repaint(get_cursor_row(), 1, get_scroll_bottom() - get_cursor_row() + 1,
                      get_line_stride(), -n, 0);
}

void shift_rect_right(int row, int col, int rows, int cols, int n) {
    move_rect_repaint(row, col, rows, cols, 0, n);
}

void shift_rect_left(int row, int col, int rows, int cols, int n) {
    move_rect_repaint(row, col, rows, cols, 0, -n);
}

void scroll_region_right(int n) {
    shift_rect_right(get_scroll_top(), get_left_margin(), get_scroll_height(), get_margin_width(),
                     n);
}

void scroll_region_left(int n) {
    shift_rect_left(get_scroll_top(), get_left_margin(), get_scroll_height(), get_margin_width(),
                    n);
}

// Columns left of the left margin are outside the region and are not moved.
void insert_columns(int col, int n) {
    if (col < get_left_margin())
        return;
    shift_rect_right(get_scroll_top(), col, get_scroll_height(), get_right_margin() - col + 1, n);
}

void delete_columns(int col, int n) {
    if (col < get_left_margin())
        return;
    shift_rect_left(get_scroll_top(), col, get_scroll_height(), get_right_margin() - col + 1, n);
}

void insert_chars(int n) {
    int row = get_cursor_row();
    int col = get_cursor_col();
    shift_rect_right(row, col, 1, char_edit_room(row, col), n);
}

void delete_chars(int n) {
    int row = get_cursor_row();
    int col = get_cursor_col();
    shift_rect_left(row, col, 1, char_edit_room(row, col), n);
}

void set_line_size_at(int line, int size) {
    if ((get_line_size(line) & line_size_mask) == (size & line_size_mask))
        return;
    begin_screen_update();
    set_line_size(line, size);
    repaint(line_to_row(line), 1, 1, get_screen_cols(), true);
    end_screen_update();
}

// ---- plane-only and display-only forms

void shift_rows_down(int row, int rows, int n) {
    if (n != 0)
        move_rect(row, get_left_margin(), rows, get_margin_width(), n, 0);
}

void shift_rows_up(int row, int rows, int n) {
    if (n != 0)
        move_rect(row, get_left_margin(), rows, get_margin_width(), -n, 0);
}

void scroll_region_up_plain(int n) { shift_rows_up(get_scroll_top(), get_scroll_height(), n); }

void scroll_region_by(int n, bool expose) {
    hook::scroll_display_rect(get_scroll_top(), get_left_margin(), get_scroll_height(),
                              get_margin_width(), -n, 0, expose);
}

void scroll_rows_display_up(int row, int rows, int n, bool expose) {
    hook::scroll_display_rect(row, get_left_margin(), rows, get_margin_width(), -n, 0, expose);
}

void scroll_rows_display_down(int row, int rows, int n, bool expose) {
    hook::scroll_display_rect(row, get_left_margin(), rows, get_margin_width(), n, 0, expose);
}

// ---- erasing

void erase_area(int kind_word, bool all, bool repaint_it, int row, int col, int n, int code) {
    if (!is_plane_row(row) || n <= 0)
        return;
    long long first = std::max(col, 1);
    long long last =
        std::min(static_cast<long long>(col) + n - 1, static_cast<long long>(get_line_stride()));
    if (first > last)
        return;
    const int lo = static_cast<int>(first);
    const int hi = static_cast<int>(last);
    const int kind = kind_word & erase_kind_mask;
    all = all || kind == erase_kind_all || (kind == erase_kind_erasable && erasure_on());
    if (repaint_it)
        begin_screen_update();
    if (all) {
        erase_run(kind_word, repaint_it, row, lo, hi - lo + 1, code);
    } else if (!(kind_word & erase_flag_backward)) {
        // The row's attribute bytes read in place when they lie in the plane; the plane is
        // looked up again after each run, as erasing goes through other code.
        const int base = cell_offset(row, lo);
        const int span = hi - lo + 1;
        const int mask = attr_protected | get_protect_mask();
        // The plane as looked up for the run being walked.
        const uint8_t* run_attrs = nullptr;
        auto look_up_plane = [&] {
            run_attrs = get_attr_plane();
            if (run_attrs && !offsets_in_planes(base, span))
                run_attrs = nullptr;
        };
        auto is_protected = [&](int c) {
            if (run_attrs)
                return (run_attrs[base + c - lo] & mask) != 0;
            return protected_at(row, c);
        };
        // A row without protected cells is one run (the usual case): the walk is a single test
        // of its attribute bytes.
        if (const uint8_t* attrs = get_attr_plane(); attrs && offsets_in_planes(base, span)) {
            uint8_t seen = 0;
            for (int k = 0; k < span; ++k)
                seen |= attrs[base + k];
            if ((seen & mask) == 0) {
                erase_run(kind_word, repaint_it, row, lo, span, code);
                if (repaint_it)
                    end_screen_update();
                return;
            }
        }
        for (int c = lo; c <= hi;) {
            look_up_plane();
            while (c <= hi && is_protected(c))
                ++c;
            int start = c;
            while (c <= hi && !is_protected(c))
                ++c;
            if (c > start) {
                erase_run(kind_word, repaint_it, row, start, c - start, code);
                if (kind == erase_kind_first_run)
                    break;
            }
        }
    } else {
        for (int c = hi; c >= lo;) {
            while (c >= lo && protected_at(row, c))
                --c;
            int end = c;
            while (c >= lo && !protected_at(row, c))
                --c;
            if (end > c) {
                erase_run(kind_word, repaint_it, row, c + 1, end - c, code);
                if (kind == erase_kind_first_run)
                    break;
            }
        }
    }
    if (repaint_it)
        end_screen_update();
}

namespace {

// Whole rows row .. row + rows - 1 erased as erase_area erases each of them when no cell of
// theirs is protected (or protection does not count), with the same repaints, without working
// out the erased cell's looks and clipping again for every row. False, with nothing done, where
// a cell is protected or erase_whole_rows does not take the rows.
bool erase_rows_at_once(int kind_word, bool all, bool repaint_it, int row, int rows) {
    const int kind = kind_word & erase_kind_mask;
    const int cols = get_screen_cols();
    if (!all) {
        const uint8_t* attrs = get_attr_plane();
        const int mask = attr_protected | get_protect_mask();
        uint8_t seen = 0;
        for (int r = row; r < row + rows; ++r) {
            const int base = cell_offset(r, 1);
            if (!attrs || r < 1 || !offsets_in_planes(base, cols))
                return false;
            for (int k = 0; k < cols; ++k)
                seen |= attrs[base + k];
        }
        if ((seen & mask) != 0)
            return false;
    }
    const bool reset_line_size = !(kind_word & erase_flag_rowwise) &&
                                 kind != erase_kind_selective && kind != erase_kind_first_run;
    if (!erase_whole_rows(row, rows, reset_line_size))
        return false;
    if (repaint_it)
        repaint(row, 1, rows, cols, true);
    return true;
}

}  // namespace

void erase_in_page(int kind_word, int first, int last, int code) {
    if (last < first || first < 1)
        return;
    const int kind = kind_word & erase_kind_mask;
    bool all = kind == erase_kind_all || (kind == erase_kind_erasable && erasure_on());
    if (kind == erase_kind_selective && is_term_mode_on(TM_EDIT)) {
        first = std::max(first, scroll_top_first_cell());
        last = std::min(last, scroll_bottom_last_cell());
        if (last < first)
            return;
    }
    const int saved_page = get_active_page();
    int first_page = saved_page;
    int last_page = saved_page;
    const bool on_pages = cell_line(first) < get_total_lines() - 1;
    if (on_pages) {
        first_page = std::clamp(cell_page(first), 1, std::max(1, get_page_count()));
        last_page = std::clamp(cell_page(last), first_page, std::max(1, get_page_count()));
    }
    const bool backward = kind_word & erase_flag_backward;
    const int cols = get_screen_cols();
    // A page clear erases every row: whole rows are erased together rather than as one run of
    // erase_area each (a fill keeps its code's cells apart, so it stays on the row road).
    const bool block_road = kind != erase_kind_fill && (all || !backward);
    begin_screen_update();
    for (int p = first_page; p <= last_page; ++p) {
        if (p != get_active_page())
            set_active_page(p);
        int lo = on_pages && p != first_page ? page_first_cell(p) : first;
        int hi = on_pages && p != last_page ? page_last_cell(p) : last;
        int r1 = 0, c1 = 0, r2 = 0, c2 = 0;
        offset_to_row_col(lo, &r1, &c1);
        offset_to_row_col(hi, &r2, &c2);
        const bool repaint_it = p == saved_page;
        auto columns_of = [&](int r, int* from, int* to) {
            *from = 1;
            *to = cols;
            if (r1 == r2) {
                *from = c1;
                *to = c2;
            } else if (r == r1) {
                *from = backward ? 1 : c1;
                *to = backward ? c1 : cols;
            } else if (r == r2) {
                *from = backward ? c2 : 1;
                *to = backward ? cols : c2;
            }
        };
        auto is_whole = [&](int r) {
            int from = 0, to = 0;
            columns_of(r, &from, &to);
            return from == 1 && to == cols;
        };
        for (int r = r1; r <= r2; ++r) {
            if (block_road && is_whole(r)) {
                int end = r;
                while (end < r2 && is_whole(end + 1))
                    ++end;
                if (erase_rows_at_once(kind_word, all, repaint_it, r, end - r + 1)) {
                    r = end;
                    continue;
                }
                // A protected cell in the block: each of its rows is erased on its own, without
                // looking for the cell again from every row to the block's end.
                for (; r < end; ++r)
                    erase_area(kind_word, all, repaint_it, r, 1, cols, code);
            }
            int from = 0, to = 0;
            columns_of(r, &from, &to);
            if (to >= from)
                erase_area(kind_word, all, repaint_it, r, from, to - from + 1, code);
        }
    }
    if (get_active_page() != saved_page)
        set_active_page(saved_page);
    end_screen_update();
}

void erase_kind(int kind, int first, int last) { erase_in_page(kind, first, last, 0); }

void erase_rect_kind5(int row, int col, int rows, int cols) {
    if (!clip_rows(row, rows))
        return;
    for (int r = row; r < row + rows; ++r)
        erase_area(erase_kind_selective, false, false, r, col, cols, 0);
}

void erase_rect_kind5_repaint(int row, int col, int rows, int cols) {
    if (!clip_rows(row, rows))
        return;
    begin_screen_update();
    for (int r = row; r < row + rows; ++r)
        erase_area(erase_kind_selective, false, true, r, col, cols, 0);
    end_screen_update();
}

void erase_rect_kind7(int row, int col, int rows, int cols, int code) {
    if (!clip_rows(row, rows))
        return;
    begin_screen_update();
    for (int r = row; r < row + rows; ++r)
        erase_area(erase_kind_fill, false, true, r, col, cols, code);
    end_screen_update();
}

// ---- control sequences

void csi_insert_chars() {
    if (int n = count_param())
        insert_chars(n);
}

void csi_delete_chars() {
    if (int n = count_param())
        delete_chars(n);
}

void csi_insert_columns() {
    if (int n = count_param())
        insert_columns(get_cursor_col(), n);
}

void csi_delete_columns() {
    if (int n = count_param())
        delete_columns(get_cursor_col(), n);
}

void csi_insert_lines() {
    int n = count_param();
    if (!n)
        return;
    insert_lines(n);
    if (get_edition_code() != 0)
        move_cursor_col(1);
}

void csi_delete_lines() {
    if (int n = count_param())
        delete_lines(n);
}

void csi_erase_chars() {
    int n = count_param();
    if (!n || emulation_class() == class_vt100)
        return;
    int col = get_cursor_col();
    n = std::min(n, get_screen_cols() - col + 1);
    if (n <= 0)
        return;
    erase_area(erase_kind_erasable | erase_flag_rowwise, false, true, get_cursor_row(), col, n, 0);
}

void csi_erase_in_line() {
    bool selective = false;
    int v = erase_selector(&selective);
    if (v < 0 || (selective && is_term_mode_on(TM_VT100_COMPATIBLE)))
        return;
    const bool rtl = is_term_mode_on(TM_SCREEN_DIRECTION);
    int kind = (selective ? erase_kind_selective : erase_kind_erasable) | erase_flag_rowwise;
    if (rtl)
        kind |= erase_flag_backward;
    const int row_first = cursor_row_first_cell();
    const int row_last = cursor_row_last_cell();
    const int cursor = cursor_cell_offset();
    int first = row_first;
    int last = row_last;
    if (v == 0) {
        if (rtl)
            last = cursor;
        else
            first = cursor;
    } else if (v == 1) {
        if (rtl)
            first = cursor;
        else
            last = cursor;
    }
    erase_in_page(kind, first, last, 0);
}

void csi_erase_in_display() {
    bool selective = false;
    int v = erase_selector(&selective);
    if (v < 0 || (selective && is_term_mode_on(TM_VT100_COMPATIBLE)))
        return;
    const bool rtl = is_term_mode_on(TM_SCREEN_DIRECTION);
    int kind = selective ? erase_kind_selective : erase_kind_erasable;
    if (rtl && v != 2)
        kind |= erase_flag_backward;
    const int row = get_cursor_row();
    const bool on_status_row = row == get_total_lines();
    // The range: the active page, or the cursor line on the local status row.
    const int first_row = on_status_row ? row : 1;
    const int last_row = on_status_row ? row : get_screen_rows();
    int first = on_status_row ? cursor_row_first_cell() : page_first_cell(get_active_page());
    int last = on_status_row ? cursor_row_last_cell() : page_last_cell(get_active_page());
    const int cursor = cursor_cell_offset();
    // Rows of the screen go to the history before they are erased (not from the status line,
    // whose erasing leaves the screen as it is).
    const bool feed = !on_status_row && !is_term_mode_on(TM_CURSOR_ON_STATUS_LINE);

    begin_screen_update();
    if (v == 0) {
        if (feed)
            hook::scroll_into_history(get_screen_rows(),
                                      is_term_mode_on(mode_exact_history) ? row - 1 : 0);
        if (cursor != first) {
            if (!rtl) {
                first = cursor;
            } else if (row == last_row) {
                first = cursor_row_first_cell();
                last = cursor;
            } else {
                first = cursor;
                last = row_first_cell(last_row);
            }
        }
    } else if (v == 1) {
        if (cursor != last) {
            if (!rtl) {
                last = cursor;
            } else if (row == first_row) {
                first = cursor;
                last = cursor_row_last_cell();
            } else {
                first = row_last_cell(first_row);
                last = cursor;
            }
        }
    } else if (feed) {
        hook::scroll_into_history(get_screen_rows(), 0);
    }
    erase_in_page(kind, first, last, 0);
    hook::layout_screen();
    hook::status_refresh();
    const int cls = emulation_class();
    if (v == 2 && (cls == class_sco_ansi || cls == class_bbs_ansi))
        cursor_home();
    end_screen_update();
}

void screen_alignment_test() {
    fill_rect(1, 1, get_screen_rows(), get_screen_cols(), alignment_code);
}
