#include "engine/color_table.h"

#include <cstring>

#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/rendition.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"

static_assert(COLOR_BLOCK_SIZE == COLOR_BLOCK_WORDS, "the setup record holds one colour block");

const uint32_t color_default_palette[COLOR_PALETTE_SIZE] = {
    0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080, 0x0000FF, 0x800080, 0xFF00FF,
    0x800000, 0xFF0000, 0x808000, 0xFFFF00, 0x008000, 0x00FF00, 0x008080, 0x00FFFF,
};

// Slots 0-15 are the attribute combinations (bit 0 blink, 1 reverse, 2 underline, 3 bold); 16-31
// the 3270 colours F0-FF; 32-62 the 5250 attribute bytes 0x20-0x3E (0x27, 0x2F and 0x37 do not
// display); then 63 unused, the four 3270 field types and the named slots 68-74.
const uint8_t color_default_fg[COLOR_SLOT_COUNT] = {
    11, 3,  8,  8,  3,  3,  8,  8,  15, 15, 8,  8,  15, 15, 8,  8,   // 0-15
    0,  9,  5,  7,  13, 11, 15, 3,  0,  8,  14, 6,  12, 10, 1,  3,   // 16-31
    13, 13, 3,  3,  13, 13, 3,  0,                                   // 0x20-0x27
    5,  5,  5,  5,  5,  5,  5,  0,                                   // 0x28-0x2F
    11, 11, 15, 15, 11, 11, 15, 0,                                   // 0x30-0x37
    7,  7,  10, 10, 7,  7,  10, 0,                                   // 0x38-0x3F
    13, 5,  11, 3,                                                   // 64-67
    3,  13, 3,  0,  8,  0,  2,                                       // 68-74
};
const uint8_t color_default_bg[COLOR_SLOT_COUNT] = {
    8,  8,  11, 3,  10, 10, 11, 3,  8,  8,  15, 15, 8,  8,  15, 15,  // 0-15
    0,  9,  5,  7,  13, 11, 15, 3,  0,  8,  14, 6,  12, 10, 1,  3,   // 16-31
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 32-47
    0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // 48-63
    0,  0,  0,  0,                                                   // 64-67
    0,  0,  0,  2,  2,  3,  0,                                       // 68-74
};

const uint32_t color_default_64[COLOR_64_COUNT] = {
    0x000000, 0x800000, 0xC80A00, 0xFF0000, 0x008000, 0x9F9F5F, 0xFFAD12, 0xFFE90B,
    0x50ED3F, 0xC8EB43, 0xEAEAAD, 0xFFCC00, 0x00FF00, 0x669933, 0x6E764A, 0xFFFF00,
    0x42165D, 0x800080, 0x993333, 0xFFCA3A, 0x386B49, 0x808080, 0xE6E0B0, 0xFF007F,
    0x5FF06F, 0x767F52, 0x996666, 0xFF6633, 0xAEFEA5, 0xE1FEA9, 0xD9D9C0, 0xFFFFB7,
    0x000080, 0xCC99FF, 0xFE7AC6, 0xFDCAB0, 0x008080, 0xE48FC3, 0xFFA4BB, 0xFDDAA8,
    0x5FDDB9, 0xCCDFBE, 0xC0C0C0, 0xCBDEBD, 0xC7FEE5, 0x98FB98, 0xFDFEE4, 0xFDDAA8,
    0x0000FF, 0xB469FF, 0xFF00FF, 0xFFC1FF, 0x5190FE, 0xDC94FF, 0xFFABFF, 0xFFE2FC,
    0x71EBF9, 0x99CCFF, 0xD3E4FF, 0xFFF8F9, 0x00FFFF, 0x99FFFF, 0xFAFFF5, 0xFFFFFF,
};

#define MV_SIX_COMMON_SLOTS                                                                     \
    {"Frame", SLOT_FRAME}, {"Cursor Ruler", SLOT_CURSOR_RULER}, {"Status", SLOT_STATUS},        \
        {"Dorvane Background", SLOT_DORVANE_BACKGROUND}, {"Dorvane Button", SLOT_DORVANE_BUTTON}, \
        {"Dorvane Edit Box", SLOT_DORVANE_EDIT_BOX}

const ParamTable<char> color_names_cell[] = {
    {"Normal", 0},
    {"Blink", 1},
    {"Reverse", 2},
    {"Reverse Blink", 3},
    {"Underline", 4},
    {"Underline Blink", 5},
    {"Underline Reverse", 6},
    {"Underline Reverse Blink", 7},
    {"Bold", 8},
    {"Bold Blink", 9},
    {"Bold Reverse", 10},
    {"Bold Reverse Blink", 11},
    {"Bold Underline", 12},
    {"Bold Underline Blink", 13},
    {"Bold Underline Reverse", 14},
    {"Bold Underline Reverse Blink", 15},
    {"Default ANSI color", SLOT_DEFAULT_ANSI},
    {"Frame", SLOT_FRAME},
    {"Cursor Ruler", SLOT_CURSOR_RULER},
    {nullptr, 0},
};

const ParamTable<char> color_names_3270[] = {
    {"Unprotected / Normal", 64},
    {"Unprotected / Intensed", 65},
    {"Protected / Normal", 66},
    {"Protected / Intensed", 67},
    {"F0 - Neutral Background", 16},
    {"F1 - Blue", 17},
    {"F2 - Red", 18},
    {"F3 - Pink", 19},
    {"F4 - Green", 20},
    {"F5 - Turquoise", 21},
    {"F6 - Yellow", 22},
    {"F7 - Neutral Foreground", 23},
    {"F8 - Black", 24},
    {"F9 - Deep Blue", 25},
    {"FA - Orange", 26},
    {"FB - Purple", 27},
    {"FC - Pale Green", 28},
    {"FD - Pale Turquoise", 29},
    {"FE - Gray", 30},
    {"FF - White", 31},
    MV_SIX_COMMON_SLOTS,
    {nullptr, 0},
};

const ParamTable<char> color_names_5250[] = {
    {"20 - Green", 0x20},
    {"21 - Green/Reverse", 0x21},
    {"22 - White", 0x22},
    {"23 - White/Reverse", 0x23},
    {"24 - Green/Underscore", 0x24},
    {"25 - Green/Underscore/Reverse", 0x25},
    {"26 - White/Underscore", 0x26},
    {"28 - Red", 0x28},
    {"29 - Red/Reverse", 0x29},
    {"2A - Red/Blink", 0x2A},
    {"2B - Red/Blink/Reverse", 0x2B},
    {"2C - Red/Underscore", 0x2C},
    {"2D - Red/Underscore/Reverse", 0x2D},
    {"2E - Red/Underscore/Blink", 0x2E},
    {"30 - Turquoise/Column Separator", 0x30},
    {"31 - Turquoise/Column Separator/Reverse", 0x31},
    {"32 - Yellow/Column Separator", 0x32},
    {"33 - Yellow/Column Separator/Reverse", 0x33},
    {"34 - Turquoise/Column Separator/Underscore", 0x34},
    {"35 - Turquoise/Column Separator/Underscore/Reverse", 0x35},
    {"36 - Yellow/Column Separator/Underscore", 0x36},
    {"38 - Pink", 0x38},
    {"39 - Pink/Reverse", 0x39},
    {"3A - Blue", 0x3A},
    {"3B - Blue/Reverse", 0x3B},
    {"3C - Pink/Underscore", 0x3C},
    {"3D - Pink/Underscore/Reverse", 0x3D},
    {"3E - Blue/Underscore", 0x3E},
    MV_SIX_COMMON_SLOTS,
    {nullptr, 0},
};

#undef MV_SIX_COMMON_SLOTS

namespace {

// Setup keys and terminal modes the colours depend on.
constexpr int key_enable_blink = 49;
constexpr int key_enable_underline = 50;
constexpr int key_colors = 88;
constexpr int colors_auto = 3;
constexpr int mode_colors = 33;
constexpr int mode_use_frame_color = 311;

// Emulation-Type codes with colours of their own.
constexpr int type_wyse370 = 17;
constexpr int type_3270_display = 18;
constexpr int type_5250_display = 20;
constexpr int type_5250_printer = 21;
constexpr int type_hp_700_96 = 30;

AttrColorTable table;
ColorDialogCompanion companion;
bool table_made = false;

void load_defaults_into(int32_t* block) {
    for (int s = 0; s < COLOR_SLOT_COUNT; ++s) {
        block[COLOR_BLOCK_FG + s] = color_default_fg[s];
        block[COLOR_BLOCK_BG + s] = color_default_bg[s];
    }
    for (int i = 0; i < COLOR_PALETTE_SIZE; ++i)
        block[COLOR_BLOCK_PALETTE + i] = static_cast<int32_t>(color_default_palette[i]);
    for (int i = 0; i < COLOR_64_COUNT; ++i)
        block[COLOR_BLOCK_64 + i] = static_cast<int32_t>(color_default_64[i]);
}

void reset_map_and_selections() {
    for (int i = 0; i < COLOR_64_COUNT; ++i)
        table.attr_map[i] = i;
    for (int32_t& s : table.host_selection)
        s = -1;
}

void reset_color_table_state() {
    load_defaults_into(table.block);
    reset_map_and_selections();
    table.saved_block = table.block;
    companion.table = nullptr;
    table_made = false;
}

const ProcessStateReset reset_colors{&reset_color_table_state};

bool valid_slot(int slot) { return slot >= 0 && slot < COLOR_SLOT_COUNT; }
bool valid_index(int index) { return index >= 0 && index < COLOR_PALETTE_SIZE; }

uint32_t palette_at(int index) {
    return static_cast<uint32_t>(table.block[COLOR_BLOCK_PALETTE + (index & 0xF)]) & 0xFFFFFF;
}

bool is_ibm_type(int type) { return type >= type_3270_display && type <= type_5250_printer; }

int color_class_group(int cls) {
    switch (cls) {
        case class_sco_ansi:
        case class_aixterm:
        case class_at386:
        case class_bbs_ansi:
        case class_linux:
        case class_xterm:
        case class_hp:
            return 2;
        case class_vt52:
        case class_vt100:
        case class_vt220_7bit:
        case class_vt220_8bit:
        case class_wyse370:
        case class_siemens:
            return 1;
        default:
            return 0;
    }
}

// Steps of the screen background shared with the edge colour.
uint32_t background_from_mode() {
    if (color_effective_mode() != 2)
        return is_term_mode_on(TM_REVERSE_SCREEN) ? color_slot_fg_rgb(SLOT_NORMAL)
                                                  : color_slot_bg_rgb(SLOT_NORMAL);
    return palette_at((get_cur_color() >> 4) & 0xF);
}

// Keeps cells and the current rendition in step with the normal colour byte.
void color_apply_normal_change(int old_byte) {
    if (color_normal_attr_byte() == old_byte)
        return;
    if (!(get_cur_attr() & attr_explicit_color))
        reset_cur_colors();
    recolor_default_cells();
}

bool block_differs_from_saved() {
    return table.saved_block != table.block &&
           std::memcmp(table.block, table.saved_block, sizeof table.block) != 0;
}

}  // namespace

// ---- Objects

void color_create_objects() {
    if (table_made)
        return;
    reset_color_table_state();
    color_table_link(&companion, &table);
    table_made = true;
}

void color_free_objects() {
    companion.table = nullptr;
    table_made = false;
}

bool color_table_exists() { return table_made; }

ColorDialogCompanion* color_dialog_companion() { return table_made ? &companion : nullptr; }

void color_table_link(ColorDialogCompanion* dialog, AttrColorTable* t) {
    if (dialog)
        dialog->table = t;
}

// ---- Reading

uint32_t color_palette_rgb(int index) { return valid_index(index) ? palette_at(index) : 0; }

int color_attr_palette_index(int nibble, bool bold) { return (nibble | (bold ? 1 : 0)) & 0xF; }

uint32_t color_attr_rgb(int nibble, bool bold) {
    return palette_at(color_attr_palette_index(nibble, bold));
}

uint32_t color_attr_rgb_high(int byte, bool bold) { return color_attr_rgb(byte >> 4, bold); }

int color_get_fg_index(int slot) {
    return valid_slot(slot) ? table.block[COLOR_BLOCK_FG + slot] & 0xF : 0;
}

int color_get_bg_index(int slot) {
    return valid_slot(slot) ? table.block[COLOR_BLOCK_BG + slot] & 0xF : 0;
}

uint32_t color_slot_fg_rgb(int slot) {
    return valid_slot(slot) ? palette_at(color_get_fg_index(slot)) : 0;
}

uint32_t color_slot_bg_rgb(int slot) {
    return valid_slot(slot) ? palette_at(color_get_bg_index(slot)) : 0;
}

uint32_t color_slot_bg_rgb_default(int slot) {
    return table_made ? color_slot_bg_rgb(slot) : 0xFF0000;
}

uint32_t color_slot_rgb(int i) {
    if (i < 0 || i >= COLOR_64_COUNT)
        return 0;
    return static_cast<uint32_t>(table.block[COLOR_BLOCK_64 + (table.attr_map[i] & 0x3F)]) &
           0xFFFFFF;
}

int color_normal_attr_byte() {
    return color_get_fg_index(SLOT_DEFAULT_ANSI) | color_get_bg_index(SLOT_DEFAULT_ANSI) << 4;
}

const ParamTable<char>* color_attr_names_for_class(int emulation_type) {
    if (emulation_type == type_3270_display || emulation_type == type_3270_display + 1)
        return color_names_3270;
    if (emulation_type == type_5250_display || emulation_type == type_5250_printer)
        return color_names_5250;
    return color_names_cell;
}

int color_effective_mode() {
    int cls = get_term_mode(TM_EMULATION_CLASS);
    switch (cls) {
        case class_dg:
        case class_ibm3270:
        case class_ibm5250:
        case class_tvi:
        case class_tandem:
        case class_ibm3151:
        case class_adds:
        case class_hazeltine:
            return 0;
        default:
            break;
    }
    int mode = get_term_mode(mode_colors);
    return mode == colors_auto ? color_class_group(cls) : mode;
}

bool color_screen_uses_palette() { return color_effective_mode() == 2; }

bool color_table_changed() { return block_differs_from_saved(); }

uint32_t color_screen_background() {
    int type = get_term_mode(TM_EMULATION_TYPE);
    bool dorvane = is_term_mode_on(TM_GRAPHICAL_LOOK);
    if (is_ibm_type(type) || is_term_mode_on(mode_use_frame_color) ||
        (type == type_hp_700_96 && dorvane)) {
        if (is_term_mode_on(TM_IBM_PRINTER_SESSION))
            return palette_at(PAL_LIGHT_GREY);
        return color_slot_bg_rgb(dorvane ? SLOT_DORVANE_BACKGROUND : SLOT_FRAME);
    }
    int screen = table.host_selection[HOST_SCREEN_COLOR];
    if (type == type_wyse370 && screen > 0)
        return color_slot_rgb(screen);
    return background_from_mode();
}

uint32_t color_screen_edge() {
    int type = get_term_mode(TM_EMULATION_TYPE);
    if (is_term_mode_on(TM_IBM_PRINTER_SESSION))
        return palette_at(PAL_LIGHT_GREY);
    if (is_term_mode_on(TM_GRAPHICAL_LOOK) && (is_ibm_type(type) || type == type_hp_700_96))
        return color_slot_bg_rgb(SLOT_DORVANE_BACKGROUND);
    if (type == type_3270_display)
        return color_slot_bg_rgb(66);
    if (type == type_5250_display)
        return color_slot_bg_rgb(SLOT_5250_FIRST);
    int text_bg = table.host_selection[HOST_TEXT_BACKGROUND];
    if (type == type_wyse370 && text_bg > 0)
        return color_slot_rgb(text_bg);
    return background_from_mode();
}

int color_get_host_selection(int which) {
    return which >= 0 && which < HOST_SELECTION_COUNT ? table.host_selection[which] : -1;
}

void get_special_text_colors(uint32_t* fg, uint32_t* bg) {
    int f = table.host_selection[HOST_TEXT_FOREGROUND];
    int b = table.host_selection[HOST_TEXT_BACKGROUND];
    if (fg && f >= 0)
        *fg = color_slot_rgb(f);
    if (bg && b >= 0)
        *bg = color_slot_rgb(b);
}

// ---- Changing

void color_set_fg_index(int slot, int index) {
    if (!valid_slot(slot) || !valid_index(index))
        return;
    int old = color_normal_attr_byte();
    table.block[COLOR_BLOCK_FG + slot] = index;
    color_apply_normal_change(old);
}

void color_set_bg_index(int slot, int index) {
    if (!valid_slot(slot) || !valid_index(index))
        return;
    int old = color_normal_attr_byte();
    table.block[COLOR_BLOCK_BG + slot] = index;
    color_apply_normal_change(old);
}

void color_set_slot(int slot, int fg, int bg) {
    if (!valid_slot(slot) || !valid_index(fg) || !valid_index(bg))
        return;
    int old = color_normal_attr_byte();
    table.block[COLOR_BLOCK_FG + slot] = fg;
    table.block[COLOR_BLOCK_BG + slot] = bg;
    color_apply_normal_change(old);
}

void color_set_attr_map_entry(int i, int value) {
    if (i < 0 || i >= COLOR_64_COUNT)
        return;
    int old = color_normal_attr_byte();
    table.attr_map[i] = value & 0x3F;
    color_apply_normal_change(old);
}

void color_reset_attr_map() {
    int old = color_normal_attr_byte();
    for (int i = 0; i < COLOR_64_COUNT; ++i)
        table.attr_map[i] = i;
    color_apply_normal_change(old);
}

void color_set_host_selection(int which, int value) {
    if (which < 0 || which >= HOST_SELECTION_COUNT || value < -1 || value >= COLOR_64_COUNT)
        return;
    table.host_selection[which] = value;
}

void color_set_saved_copy(int32_t* block) {
    if (!block)
        return;
    int old = color_normal_attr_byte();
    table.saved_block = block;
    if (block != table.block)
        std::memcpy(table.block, block, sizeof table.block);
    color_apply_normal_change(old);
}

void color_save_copy() {
    if (table.saved_block != table.block)
        std::memcpy(table.saved_block, table.block, sizeof table.block);
}

void color_revert_copy() {
    if (table.saved_block == table.block)
        return;
    int old = color_normal_attr_byte();
    std::memcpy(table.block, table.saved_block, sizeof table.block);
    color_apply_normal_change(old);
}

void color_set_slot_request(int slot, int fg, int bg) {
    if (!valid_slot(slot) || !valid_index(fg) || !valid_index(bg))
        return;
    color_set_slot(slot, fg, bg);
    if (!block_differs_from_saved())
        return;
    color_save_copy();
    set_setup_modified(true);
    hook::refresh_screen();
}

void color_dialog_accept() {
    if (!block_differs_from_saved())
        return;
    color_save_copy();
    set_setup_modified(true);
    mark_palette_changed();
}

void color_dialog_cancel() { color_revert_copy(); }

void color_reset_defaults() {
    set_setup_value(key_enable_blink, 1);
    set_setup_value(key_enable_underline, 1);
    set_setup_value(key_colors, colors_auto);
    color_reset_table();
}

void color_load_defaults(int32_t* block) {
    if (block)
        load_defaults_into(block);
}

void color_reset_table() {
    int old = color_normal_attr_byte();
    load_defaults_into(table.block);
    reset_map_and_selections();
    color_apply_normal_change(old);
}
