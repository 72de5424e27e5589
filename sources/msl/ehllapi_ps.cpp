// The EHLLAPI functions that read and write the presentation space: copies, searches, fields,
// strings into the screen, the cursor, the operator information area and the screen-text
// service. Positions from a client are checked against the screen before any cell is touched,
// and copies stop at the data area.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "comm/session.h"
#include "engine/color_table.h"
#include "display/display_bracket.h"
#include "display/display_hooks.h"
#include "display/status_line.h"
#include "emulations/hllapi_screen.h"
#include "engine/screen_update.h"
#include "engine/char_code.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "engine/typing_order.h"
#include "settings/settings_store.h"
#include "ibm/ibm_5250.h"
#include "ibm/ibm_fields.h"
#include "ibm/ibm_screen.h"
#include "msl/ehllapi.h"
#include "msl/terminal_commands.h"

namespace {

// The status line's Shift indicator, which the operator information area shows too.
constexpr int STATUS_SHIFT_INDICATOR = 18;
// 5250 shift/edit codes of the fields that hold numbers.
constexpr int SHIFT_NUMERIC_ONLY = 3;
constexpr int SHIFT_DIGITS_ONLY = 5;

uint8_t foreground_map[16];
uint8_t background_map[16];
uint8_t color_bits_map[16];

int cls() { return get_term_mode(TM_EMULATION_CLASS); }
bool ibm() { return cls() == class_ibm3270 || cls() == class_ibm5250; }
int rows() { return get_screen_rows(); }
int cols() { return get_screen_cols(); }
int cell_total() { return rows() * cols(); }
bool on_screen(int position) { return position >= 1 && position <= cell_total(); }

// The cell of a PS position (already checked to lie on the screen).
int cell_of(int position) {
    return cell_offset((position - 1) / cols() + 1, (position - 1) % cols() + 1);
}
void row_col_of(int position, int* row, int* col) {
    *row = (position - 1) / cols() + 1;
    *col = (position - 1) % cols() + 1;
}

struct CellPos {
    int row;
    int col;
};

// Typing order set to one direction while it lives.
class TypingDirection {
public:
    explicit TypingDirection(bool right_to_left) : saved_(get_term_mode(TM_RIGHT_TO_LEFT_SCREEN)) {
        store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, right_to_left ? 1 : 0);
    }
    ~TypingDirection() { store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, saved_); }
    TypingDirection(const TypingDirection&) = delete;
    TypingDirection& operator=(const TypingDirection&) = delete;

private:
    int saved_;
};

// Typing order that follows the screen's own order: a field's attribute cell comes before its
// cells in that order, whichever way the field itself is typed.
struct ScreenOrder : TypingDirection {
    ScreenOrder() : TypingDirection(is_term_mode_on(TM_SCREEN_DIRECTION)) {}
};

bool is_attribute_cell(int offset) {
    return (get_ext_a(offset) & EXT_A_ATTRIBUTE_CELL) || get_char(offset) == IBM_ATTRIBUTE_CHAR;
}

int to_pc(int code) {
    if (const Convert* cv = convert_object())
        return internal_to_pc_byte(cv, code) & 0xFF;
    return code & 0xFF;
}
int from_pc(int byte) {
    if (const Convert* cv = convert_object())
        return pc_byte_to_internal(cv, byte & 0xFF);
    return byte & 0xFF;
}

// The attribute cell of the field holding the position's cell; -1 without one.
int field_attribute_offset(int position) {
    int row;
    int col;
    row_col_of(position, &row, &col);
    ScreenOrder order;
    return ibm_field_attribute_cell(row, col);
}

// The shift/edit code of a 5250 field: the low bits of the format byte that the 5250 data
// stream keeps in the colour plane.
int field_format(int attribute_offset) { return get_color(attribute_offset) & FMT_SHIFT_CODE; }

// Whether the field of an attribute cell holds numbers, which read left to right on any screen.
// A protected 3270 field with the numeric bit is an auto-skip field, not a number.
bool numeric_field(int attribute_offset) {
    if (cls() == class_ibm5250) {
        const int shift = field_format(attribute_offset);
        return shift == SHIFT_NUMERIC_ONLY || shift == SHIFT_DIGITS_ONLY ||
               shift == SHIFT_SIGNED_NUMERIC;
    }
    return (get_attr(attribute_offset) & (FA_PROTECTED | FA_NUMERIC)) == FA_NUMERIC;
}

// The attribute cell of the field holding the write position, in the screen's order.
int write_field_attribute() {
    ScreenOrder order;
    return ibm_field_attribute_cell(get_write_row(), get_write_col());
}

// Whether the field of an attribute cell is typed left to right on a reversed screen: the field
// being typed goes the way the user set it, the others their own way (numbers left to right).
bool typed_left_to_right(int attribute_offset, int write_attribute) {
    if (attribute_offset < 0 || attribute_offset == write_attribute)
        return !is_term_mode_on(TM_RIGHT_TO_LEFT_TYPING);
    return numeric_field(attribute_offset);
}

// Which cells a right-to-left reading keeps in their left-to-right order: those of numeric
// fields and, on a reversed screen, those of every field typed left to right.
class KeptCells {
public:
    explicit KeptCells(bool wanted) {
        if (!wanted || !ibm() || ibm_is_unformatted())
            return;
        const bool reversed = is_term_mode_on(TM_SCREEN_DIRECTION);
        const int write_attribute = write_field_attribute();
        ScreenOrder order;
        int row = 0;
        int col = 0;
        for (int r = 1; r <= rows() && row == 0; ++r)
            for (int c = 1; c <= cols() && row == 0; ++c)
                if (is_attribute_cell(cell_offset(r, c))) {
                    row = r;
                    col = c;
                }
        if (row == 0)
            return;
        kept_.assign(static_cast<size_t>(cell_total()), 0);
        int attribute = cell_offset(row, col);
        for (int n = 0; n < cell_total(); ++n) {
            const int offset = ibm_next_position(row, col);
            row = typing_position().row;
            col = typing_position().col;
            if (is_attribute_cell(offset)) {
                attribute = offset;
                continue;
            }
            const bool keep = reversed ? typed_left_to_right(attribute, write_attribute)
                                       : numeric_field(attribute);
            kept_[static_cast<size_t>(index(row, col))] = keep ? 1 : 0;
        }
    }
    bool operator()(const CellPos& p) const {
        return !kept_.empty() && kept_[static_cast<size_t>(index(p.row, p.col))] != 0;
    }

private:
    static int index(int row, int col) { return (row - 1) * cols() + col - 1; }
    std::vector<char> kept_;
};

// Puts the cells of each row (consecutive entries of one row) in reading order: left to right,
// or with typing right to left from the row's right end, where a run of cells that keeps its
// order still reads left to right.
void arrange_rows(std::vector<CellPos>& cells, bool right_to_left) {
    const KeptCells kept(right_to_left);
    for (size_t begin = 0; begin < cells.size();) {
        size_t end = begin;
        while (end < cells.size() && cells[end].row == cells[begin].row)
            ++end;
        const auto first = cells.begin() + static_cast<std::ptrdiff_t>(begin);
        const auto last = cells.begin() + static_cast<std::ptrdiff_t>(end);
        std::sort(first, last, [right_to_left](const CellPos& a, const CellPos& b) {
            return right_to_left ? a.col > b.col : a.col < b.col;
        });
        for (auto run = first; right_to_left && run != last;) {
            if (!kept(*run)) {
                ++run;
                continue;
            }
            auto run_end = run;
            while (run_end != last && kept(*run_end))
                ++run_end;
            std::reverse(run, run_end);
            run = run_end;
        }
        begin = end;
    }
}

// The cells a copy of count cells from a PS position reads, in the order it gives them. With
// typing right to left the first row is the stretch from the start rightwards and each
// further row is read from its last column.
std::vector<CellPos> ps_cells(int position, int count) {
    std::vector<CellPos> cells;
    const bool right_to_left = is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN);
    int row;
    int col;
    row_col_of(position, &row, &col);
    int left = std::max(count, 0);
    for (int r = row; r <= rows() && left > 0; ++r) {
        int from = 1;
        int to = std::min(cols(), left);
        if (r == row) {
            from = col;
            to = std::min(cols(), col + left - 1);
        } else if (right_to_left) {
            from = std::max(1, cols() - left + 1);
            to = cols();
        }
        for (int c = from; c <= to; ++c)
            cells.push_back({r, c});
        left -= to - from + 1;
    }
    arrange_rows(cells, right_to_left);
    return cells;
}

// Walks from an attribute cell over its field: the position of its first cell and its length.
void field_extent(int attribute_offset, int* first, int* length) {
    ScreenOrder order;
    int row;
    int col;
    cell_to_row_col(attribute_offset, &row, &col);
    *length = 0;
    *first = 0;
    for (int n = 0; n < cell_total(); ++n) {
        const int next = ibm_next_position(row, col);
        row = typing_position().row;
        col = typing_position().col;
        if (is_attribute_cell(next))
            break;
        if (*length == 0)
            *first = (row - 1) * cols() + col;
        ++*length;
    }
    // A 5250 field is as long as its start of field said, whatever text follows it.
    if (cls() == class_ibm5250) {
        const int cells = ibm_5250_field_cells(attribute_offset);
        if (cells >= 0)
            *length = std::min(*length, cells);
    }
}

// The field holding a position of a formatted IBM screen: its attribute cell, first cell and
// length. Answers 0, or the return code that says why there is none.
int field_holding(int position, int off_screen_code, int* attribute, int* first, int* length) {
    if (!ibm() || ibm_is_unformatted())
        return EHLLAPI_NOT_FOUND;
    if (!on_screen(position))
        return off_screen_code;
    *attribute = field_attribute_offset(position);
    if (*attribute < 0)
        return EHLLAPI_NOT_FOUND;
    field_extent(*attribute, first, length);
    return EHLLAPI_OK;
}

// Copies the cells into out (each followed by its extended attribute byte under EAB); answers
// the bytes written.
int copy_cells(const std::vector<CellPos>& cells, char* out, int room) {
    const EhllapiParameters& p = ehllapi_parameters();
    int written = 0;
    for (const CellPos& cell : cells) {
        const int offset = cell_offset(cell.row, cell.col);
        if (written >= room)
            break;
        out[written++] = static_cast<char>(ehllapi_cell_output_byte(offset));
        if (p.extended_attributes) {
            if (written >= room)
                break;
            out[written++] = static_cast<char>(p.translate ? ehllapi_color_attribute_byte(offset)
                                                           : ehllapi_attribute_flags_byte(offset));
        }
    }
    return written;
}

// The bytes a copy into the data string asks for, as many of them as the data area holds; false
// when it cannot hold them all. Such a copy gives what fits and answers 2: a client that read the
// bytes it asked for would read past the data area, into the next client's block.
bool copy_fits_data_area(const EhllapiRequest* r, int* bytes) {
    *bytes = std::clamp(r->length, 0, EHLLAPI_DATA_SIZE);
    return r->length <= EHLLAPI_DATA_SIZE;
}

// The search text as the parameters define its length; -1 when it is not acceptable.
int search_length(const EhllapiRequest* r) {
    const EhllapiParameters& p = ehllapi_parameters();
    int length = r->length;
    if (p.end_of_text) {
        const char* end = static_cast<const char*>(std::memchr(r->data, p.eot, EHLLAPI_DATA_SIZE));
        length = end ? static_cast<int>(end - r->data) : -1;
    }
    if (length <= 0 || length > cell_total() || length > EHLLAPI_DATA_SIZE)
        return -1;
    return length;
}

// Stores length characters of the data string from a PS position, one per cell in typing
// order. On a reversed screen a field typed left to right takes the text so that its last
// character lands on the start position.
int copy_string_at(EhllapiRequest* r, int position, int length) {
    int rc = EHLLAPI_OK;
    int row;
    int col;
    row_col_of(position, &row, &col);
    const bool reversed = is_term_mode_on(TM_SCREEN_DIRECTION);
    bool text_backwards = false;
    if (reversed) {
        int attribute = -1;
        if (ibm() && !ibm_is_unformatted())
            attribute = field_attribute_offset(position);
        text_backwards = typed_left_to_right(attribute, ibm() ? write_field_attribute() : -1);
    }
    DisplayBracketScope bracket;
    begin_screen_update();
    // A reversed screen runs right to left whichever way the field is typed.
    const bool leftwards = reversed || is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN);
    // A cell's field lies in the screen's order, whichever way the text goes.
    auto set_modified = [](int row_, int col_) {
        ScreenOrder order;
        ibm_set_modified(row_, col_);
    };
    // Only a cell that was written marks its field modified: a refused write changes nothing.
    for (int i = 0; i < length; ++i) {
        const int offset = cell_offset(row, col);
        const bool skip = ibm() && (is_attribute_cell(offset) ||
                                    (get_attr(offset) & FA_PROTECTED));
        if (skip) {
            rc = EHLLAPI_FELL_ON_PROTECTED;
        } else {
            const char byte = r->data[text_backwards ? length - 1 - i : i];
            put_char(offset, from_pc(static_cast<unsigned char>(byte)));
            if (ibm())
                set_modified(row, col);
        }
        hook::repaint_cells(row, col, 1, 1, false);
        // The text stops at the end of the screen rather than going on at its top.
        {
            TypingDirection direction(leftwards);
            ibm_next_position(row, col);
        }
        if (typing_position().row < row) {
            // The text is cut off at the end of the screen.
            if (i + 1 < length)
                rc = EHLLAPI_FELL_ON_PROTECTED;
            break;
        }
        row = typing_position().row;
        col = typing_position().col;
    }
    end_screen_update();
    ehllapi_set_ps_updated();
    r->length = 0;
    return rc;
}

}  // namespace

// ---- Positions.

int ehllapi_ps_to_buffer_pos(int position) {
    const int c = cols();
    return get_line_stride() * ((position - 1) / c) + (position - 1) % c + 1;
}

int ehllapi_buffer_to_ps_pos(int position) {
    const int stride = get_line_stride();
    return position % stride + cols() * (position / stride);
}

int ehllapi_rtl_position(int position) {
    // Only a cell of the screen has a mirror image; any other position stays off the screen.
    if (!on_screen(position))
        return position;
    const int c = cols();
    if (position >= 1 && position <= c)
        return c - position + 1;
    const int row = (position - 1) / c + 1;
    return position % c == 0 ? position - c + 1 : row * c - position % c + 1;
}

// ---- Cell bytes.

void ehllapi_init_color_maps() {
    static const uint8_t fg[16] = {0, 8, 7, 15, 4, 12, 5, 13, 1, 9, 3, 11, 2, 10, 6, 14};
    static const uint8_t bg[16] = {0, 0, 7, 7, 4, 4, 5, 5, 1, 1, 3, 3, 2, 2, 6, 6};
    static const uint8_t bits[16] = {0x00, 0x00, 0x38, 0x38, 0x10, 0x10, 0x18, 0x18,
                                     0x08, 0x08, 0x28, 0x28, 0x20, 0x20, 0x30, 0x30};
    std::memcpy(foreground_map, fg, 16);
    std::memcpy(background_map, bg, 16);
    std::memcpy(color_bits_map, bits, 16);
}

int ehllapi_field_attribute_byte(int attribute, int format) {
    if (cls() == class_ibm5250) {
        int byte = (attribute & 0x01) | ((format & 0x07) << 1);
        if ((attribute & 0x1C) == 0x1C)
            byte |= (attribute & 0x20) ? 0xA0 : 0x80;
        else
            byte |= 0xC0 | (attribute & 0x10) | (attribute & 0x20);
        return byte;
    }
    return (attribute & ~0x42 & 0xFF) | 0xC0;
}

int ehllapi_cell_output_byte(int offset) {
    const EhllapiParameters& p = ehllapi_parameters();
    if (ibm() && is_attribute_cell(offset)) {
        switch (p.attributes) {
        case ATTRIBUTES_AS_BLANKS: return ' ';
        case ATTRIBUTES_AS_NULLS: return 0;
        case ATTRIBUTES_AS_BYTES: return ehllapi_field_attribute_byte(get_attr(offset), field_format(offset));
        }
    }
    const int byte = to_pc(get_char(offset));
    if (byte < 0x20 || (p.attributes == ATTRIBUTES_AS_BYTES && byte >= 0x80))
        return ' ';
    return byte;
}

int ehllapi_color_attribute_byte(int offset) {
    int fg_slot;
    int bg_slot;
    if (cls() == class_ibm3270) {
        fg_slot = ibm_foreground_color(get_attr(offset), get_ext_b(offset), get_color(offset));
        bg_slot = ibm_background_color(get_attr(offset), get_ext_b(offset), get_color(offset));
    } else if (cls() == class_ibm5250) {
        fg_slot = bg_slot = get_attr(offset);
    } else {
        return 0;
    }
    const int fg = color_get_fg_index(fg_slot) & 0x0F;
    const int bg = color_get_bg_index(bg_slot) & 0x0F;
    return foreground_map[fg] | (background_map[bg] << 4);
}

int ehllapi_attribute_flags_byte(int offset) {
    const int attr = get_attr(offset);
    const int ext_a = get_ext_a(offset);
    if (cls() == class_ibm3270) {
        static const int highlight[4] = {0, 0x40, 0x80, 0xC0};
        int byte = highlight[ext_a & EXT_A_HIGHLIGHT];
        if (get_ext_b(offset) & EXT_B_FOREGROUND) {
            const int slot = ibm_foreground_color(attr, get_ext_b(offset), get_color(offset));
            byte |= color_bits_map[color_get_fg_index(slot) & 0x0F];
        }
        return byte;
    }
    if ((attr & 0x1C) == 0x1C && cls() == class_ibm5250)
        return 0;
    int byte = 0;
    if (attr & 0x04)
        byte |= 0x80;
    if (attr & 0x08)
        byte |= 0x40;
    if (ext_a & 0x02)
        byte |= 0x20;
    if ((ext_a & 0x01) && !(attr & 0x0A))
        byte |= 0x10;
    return byte;
}

// ---- Copies.

int ehllapi_copy_ps_to_string(EhllapiRequest* r) {
    const int start = r->position;
    if (!on_screen(start))
        return EHLLAPI_BAD_POSITION;
    const bool eab = ehllapi_parameters().extended_attributes;
    int wanted;
    const bool fits = copy_fits_data_area(r, &wanted);
    const int cells = eab ? wanted / 2 : wanted;
    copy_cells(ps_cells(start, cells), r->data, EHLLAPI_DATA_SIZE);
    // A copy that runs past the screen's end copies what there is and says so, as a copy of the
    // whole screen does when it does not fit.
    return fits && start - 1 + cells <= cell_total() ? EHLLAPI_OK : EHLLAPI_BAD_PARAMETER;
}

int ehllapi_copy_ps(EhllapiRequest* r) {
    const bool eab = ehllapi_parameters().extended_attributes;
    const int bytes = cell_total() * (eab ? 2 : 1);
    r->length = bytes;
    if (bytes > EHLLAPI_DATA_SIZE) {
        // The screen does not fit the data area: copy what fits and say so.
        copy_cells(ps_cells(1, EHLLAPI_DATA_SIZE / (eab ? 2 : 1)), r->data, EHLLAPI_DATA_SIZE);
        return EHLLAPI_BAD_PARAMETER;
    }
    copy_cells(ps_cells(1, cell_total()), r->data, EHLLAPI_DATA_SIZE);
    return EHLLAPI_OK;
}

int ehllapi_copy_field_to_string(EhllapiRequest* r) {
    int attribute;
    int first;
    int length;
    const int rc = field_holding(r->position, EHLLAPI_BAD_POSITION, &attribute, &first, &length);
    if (rc != EHLLAPI_OK)
        return rc;
    if (length == 0)
        return EHLLAPI_FIELD_EMPTY;
    const bool eab = ehllapi_parameters().extended_attributes;
    int wanted;
    const bool fits = copy_fits_data_area(r, &wanted);
    const std::size_t asked = static_cast<std::size_t>(eab ? wanted / 2 : wanted);
    // From the field's first cell on in the screen's order, on past the field's end when more
    // is asked for, up to the end of the screen; each row then reads in the typing direction.
    std::vector<CellPos> cells;
    {
        ScreenOrder order;
        int row;
        int col;
        row_col_of(first, &row, &col);
        while (cells.size() < asked) {
            cells.push_back({row, col});
            ibm_next_position(row, col);
            if (typing_position().row < row)
                break;
            row = typing_position().row;
            col = typing_position().col;
        }
    }
    const bool whole = cells.size() == asked;
    arrange_rows(cells, is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN));
    copy_cells(cells, r->data, EHLLAPI_DATA_SIZE);
    // Past the screen's end or beyond the data area: what there is, and a code that says so.
    return fits && whole ? EHLLAPI_OK : EHLLAPI_BAD_PARAMETER;
}

// ---- Search.

namespace {

// The PS position one step along the typing order from position (right to left: leftwards
// within a row, each row entered at its last column), forward or backward; 0 past the screen's
// first or last cell in that order.
int typing_step(int position, bool forward, bool right_to_left) {
    int row;
    int col;
    row_col_of(position, &row, &col);
    col += forward != right_to_left ? 1 : -1;
    if (col < 1 || col > cols()) {
        col = col > cols() ? 1 : cols();
        row += forward ? 1 : -1;
        if (row < 1 || row > rows())
            return 0;
    }
    return (row - 1) * cols() + col;
}

// Whether the text lies along the typing order from position in the search's direction, its
// last character first when reversed; a field search takes no attribute cell. Answers the PS
// position of the text's first character, 0 when it does not match.
int match_at(int position, const char* text, int length, bool forward, bool right_to_left,
             bool reversed, bool field) {
    int at = position;
    int first = 0;
    for (int k = 0; k < length; ++k) {
        if (at == 0)
            return 0;
        const int offset = cell_of(at);
        if (field && is_attribute_cell(offset))
            return 0;
        const int index = reversed ? length - 1 - k : k;
        if (to_pc(get_char(offset)) != static_cast<unsigned char>(text[index]))
            return 0;
        if (index == 0)
            first = at;
        at = typing_step(at, forward, right_to_left);
    }
    return first;
}

}  // namespace

int ehllapi_search_ps(EhllapiRequest* r, bool field) {
    const EhllapiParameters& p = ehllapi_parameters();
    if (p.end_of_text && r->data[0] == p.eot)
        return EHLLAPI_BAD_PARAMETER;
    const int length = search_length(r);
    if (length < 0)
        return EHLLAPI_BAD_PARAMETER;
    const bool right_to_left = is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN);
    const bool forward = !p.search_backward;
    // The first and the last cell of the screen in typing order.
    const int first_cell = right_to_left ? cols() : 1;
    const int last_cell = right_to_left ? cell_total() - cols() + 1 : cell_total();
    int start;
    if (field) {
        int attribute;
        int first;
        int field_length;
        const int rc =
            field_holding(r->position, EHLLAPI_BAD_PARAMETER, &attribute, &first, &field_length);
        if (rc != EHLLAPI_OK)
            return rc;
        if (field_length == 0) {
            r->length = 0;
            return EHLLAPI_NOT_FOUND;
        }
        start = p.search_from == SEARCH_FROM ? r->position : first;
    } else if (p.search_from == SEARCH_FROM) {
        if (!on_screen(r->position))
            return EHLLAPI_BAD_PARAMETER;
        start = r->position;
    } else {
        start = forward ? first_cell : last_cell;
    }
    // Backward the text is compared from its end; typing right to left turns that round.
    const bool reversed = forward == right_to_left;
    for (int at = start; at != 0; at = typing_step(at, forward, right_to_left)) {
        // A field search ends at the first attribute cell it comes to.
        if (field && is_attribute_cell(cell_of(at)))
            break;
        if (const int found =
                match_at(at, r->data, length, forward, right_to_left, reversed, field)) {
            r->length = found;
            return EHLLAPI_OK;
        }
    }
    r->length = 0;
    return EHLLAPI_NOT_FOUND;
}

// ---- Fields.

int ehllapi_find_field(EhllapiRequest* r, bool length_only) {
    if (!ibm() || ibm_is_unformatted())
        return EHLLAPI_NOT_FOUND;
    if (!on_screen(r->position))
        return EHLLAPI_BAD_POSITION;
    const char o1 = r->data[0];
    const char o2 = r->data[1];
    int attribute = -1;
    if ((o1 == 'T' && o2 == ' ') || (o1 == ' ' && o2 == ' ')) {
        attribute = field_attribute_offset(r->position);
    } else if ((o1 == 'N' || o1 == 'P') && (o2 == 'P' || o2 == 'U' || o2 == ' ')) {
        int row;
        int col;
        row_col_of(r->position, &row, &col);
        for (int n = 0; n < cell_total(); ++n) {
            const int offset = o1 == 'N' ? ibm_next_position(row, col) : ibm_prev_position(row, col);
            row = typing_position().row;
            col = typing_position().col;
            if (!is_attribute_cell(offset))
                continue;
            const bool protected_field = (get_attr(offset) & FA_PROTECTED) != 0;
            if (o2 == ' ' || (o2 == 'P') == protected_field) {
                attribute = offset;
                break;
            }
        }
    } else {
        return EHLLAPI_BAD_PARAMETER;
    }
    if (attribute < 0)
        return EHLLAPI_NOT_FOUND;
    int first;
    int length;
    field_extent(attribute, &first, &length);
    if (length == 0)
        return EHLLAPI_FIELD_EMPTY;
    r->length = length_only ? length : first;
    return EHLLAPI_OK;
}

int ehllapi_query_field_attribute(EhllapiRequest* r) {
    if (!on_screen(r->position)) {
        r->length = 0;
        return EHLLAPI_BAD_POSITION;
    }
    if (!ibm() || ibm_is_unformatted())
        return EHLLAPI_NOT_FOUND;
    const int attribute = field_attribute_offset(r->position);
    if (attribute < 0)
        return EHLLAPI_NOT_FOUND;
    int byte = ehllapi_field_attribute_byte(get_attr(attribute), field_format(attribute));
    if (attribute != cell_of(r->position))
        byte &= cls() == class_ibm5250 ? 0x7F : 0x3F;
    r->length = byte;
    return EHLLAPI_OK;
}

int ehllapi_copy_string_to_ps(EhllapiRequest* r) {
    if (r->length <= 0 || r->length > EHLLAPI_DATA_SIZE)
        return EHLLAPI_BAD_PARAMETER;
    if (!on_screen(r->position))
        return EHLLAPI_BAD_POSITION;
    return copy_string_at(r, r->position, r->length);
}

int ehllapi_copy_string_to_field(EhllapiRequest* r) {
    int attribute;
    int first;
    int length;
    const int rc = field_holding(r->position, EHLLAPI_BAD_POSITION, &attribute, &first, &length);
    if (rc != EHLLAPI_OK)
        return rc;
    if (r->length <= 0 || r->length > EHLLAPI_DATA_SIZE)
        return EHLLAPI_BAD_PARAMETER;
    if (get_attr(attribute) & FA_PROTECTED)
        return EHLLAPI_INHIBITED;
    if (length == 0)
        return EHLLAPI_FIELD_EMPTY;
    const int count = std::min(r->length, length + 1);
    return copy_string_at(r, first, std::min(count, cell_total() - first + 1));
}

// ---- Cursor and positions.

int ehllapi_set_cursor(EhllapiRequest* r) {
    // The client's position is checked as given: mirrored first, a position off the screen could
    // land on it (or overflow on the way).
    int position = r->position;
    if (!on_screen(position))
        return EHLLAPI_BAD_POSITION;
    if (is_term_mode_on(TM_SCREEN_DIRECTION))
        position = ehllapi_rtl_position(position);
    int row;
    int col;
    row_col_of(position, &row, &col);
    DisplayBracketScope bracket;
    if (ibm())
        ibm_set_cursor(row, col);
    else
        hook::move_cursor(row, col);
    return EHLLAPI_OK;
}

int ehllapi_convert_position(EhllapiRequest* r) {
    const char option = r->data[4];
    if (option == 'R') {
        const int row = r->length;
        const int col = r->position;
        r->length = 0;
        if (row >= 1 && row <= rows() && col >= 1 && col <= cols())
            return (row - 1) * cols() + col;
        return 0;
    }
    if (option == 'P') {
        const int position = r->position;
        if (!on_screen(position)) {
            r->length = 0;
            return 0;
        }
        r->length = (position - 1) / cols() + 1;
        return (position - 1) % cols() + 1;
    }
    r->length = 0;
    return EHLLAPI_BAD_OPTION;
}

// ---- The operator information area.

int ehllapi_copy_oia(EhllapiRequest* r) {
    uint8_t* oia = reinterpret_cast<uint8_t*>(r->data);
    std::memset(oia, 0, 103);
    oia[0] = 0x31;
    std::memset(oia + 1, 0x10, 80);
    if (!is_session_connected(get_current_session())) {
        oia[3] = 0xF1;
    } else if (cls() == class_ibm3270 && ibm_is_sscp_lu_mode()) {
        oia[3] = 0xF0;
        oia[81] = 0x20;
    } else {
        oia[3] = 0xCF;
        oia[81] = 0x10;
    }
    const bool system_wait = is_term_mode_on(TM_IBM_SYSTEM_WAIT);
    const bool assembling = is_term_mode_on(TM_IBM_RECORD_ASSEMBLING);
    if (system_wait) {
        const uint8_t lock[4] = {0xC6, 0xB2, 0xB8, 0xB2};
        std::memcpy(oia + 9, lock, 4);
        oia[91] = 0x20;
    } else if (assembling) {
        oia[9] = 0xC6;
        oia[89] = 0x40;
    } else if (is_term_mode_on(TM_IBM_INPUT_INHIBITED)) {
        oia[9] = 0xC6;
        oia[11] = 0xC8;
        oia[12] = 0xE4;
        oia[13] = 0xE2;
        oia[90] = 0x08;
    }
    if (cls() == class_ibm3270 && ibm_cursor_in_numeric_field()) {
        oia[24] = 0xAD;
        oia[25] = 0xB4;
        oia[26] = 0xAC;
    }
    if (is_term_mode_on(TM_IBM_INSERT))
        oia[34] = 0xD0;
    if (status_get_field_value(STATUS_SHIFT_INDICATOR) == 1) {
        const uint8_t shift[5] = {0xB2, 0xA7, 0xA8, 0xA5, 0xB3};
        std::memcpy(oia + 28, shift, 5);
    }
    if (is_term_mode_on(TM_CAPS_LOCK)) {
        oia[36] = 0xA2;
        oia[37] = 0xA0;
        oia[38] = 0xAF;
    }
    const int row = get_cursor_row();
    int col = get_cursor_col();
    if (is_term_mode_on(TM_SCREEN_DIRECTION))
        col = cols() - col + 1;
    oia[74] = static_cast<uint8_t>(row / 10 + 0x20);
    oia[75] = static_cast<uint8_t>(row % 10 + 0x20);
    oia[76] = 0x14;
    oia[77] = static_cast<uint8_t>(col / 10 + 0x20);
    oia[78] = static_cast<uint8_t>(col % 10 + 0x20);
    return EHLLAPI_OK;
}

// ---- The screen-text service (function 1001).

namespace {

// Copies cells of one plane into the text area for the record's geometry; answers the length.
int copy_region(ScreenTextRecord* rec, char* text, int room, int kind, int shape) {
    auto byte_of = [kind](int offset) {
        if (kind == 0)
            return to_pc(get_char(offset));
        if (kind == 1)
            return get_attr(offset);
        return get_color(offset);
    };
    int written = 0;
    auto put = [&](int row, int col) {
        if (written < room)
            text[written++] = static_cast<char>(byte_of(cell_offset(row, col)));
    };
    if (shape == 0) {  // the whole screen
        for (int row = 1; row <= rows(); ++row)
            for (int col = 1; col <= cols(); ++col)
                put(row, col);
        rec->whole_screen = 1;
    } else if (shape == 1) {  // linear
        int row = std::max(rec->row, 1);
        int col = std::max(rec->col, 1);
        rec->linear = 1;
        if (row > rows() || col > cols())
            return 0;
        for (int n = 0; n < rec->length && row <= rows(); ++n) {
            put(row, col);
            if (++col > cols()) {
                col = 1;
                ++row;
            }
        }
    } else {  // a rectangle, clipped to the screen
        const int top = std::max(rec->row, 1);
        const int bottom = std::min(rec->last_row, rows());
        const int left = std::max(rec->col, 1);
        const int right = std::min(rec->last_col, cols());
        if (top > bottom || left > right)
            return 0;
        for (int row = top; row <= bottom; ++row)
            for (int col = left; col <= right; ++col)
                put(row, col);
    }
    return written;
}

}  // namespace

int ehllapi_screen_request(EhllapiRequest* r) {
    ScreenTextRecord rec;
    std::memcpy(&rec, r->data, sizeof rec);
    char* text = r->data + SCREEN_TEXT_OFFSET;
    const int room = EHLLAPI_SCREEN_TEXT_MAX;
    rec.whole_screen = 0;
    rec.linear = 0;
    const int sub = rec.sub_request;
    if (sub >= 1 && sub <= 9) {
        rec.result_length = copy_region(&rec, text, room, (sub - 1) / 3, (sub - 1) % 3);
    } else {
        switch (sub) {
        case 10: {
            // The text must end inside the data area.
            text[room - 1] = 0;
            hllapi_write_text(&rec, text, room);
            break;
        }
        case 11: {
            const std::string words(text, strnlen(text, room));
            ehllapi_call_command(&Msl_SendCmd, {"send", words});
            break;
        }
        case 12: hllapi_query_cursor(&rec, text, room); break;
        case 13: hllapi_query_columns(&rec, text, room); break;
        case 14: hllapi_query_rows(&rec, text, room); break;
        case 15: hllapi_clear_result(&rec, text, room); break;
        case 16: hllapi_clear_result_2(&rec, text, room); break;
        default: break;
        }
    }
    std::memcpy(r->data, &rec, sizeof rec);
    return EHLLAPI_OK;
}
