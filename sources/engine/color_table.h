// The attribute colour table: the session's colour scheme. 75 colour slots, each a foreground and
// a background index into a 16-colour palette; the palette itself; a 64-colour table with a
// 64-entry map into it (the 64-colour terminal); and the colour selections made by the host.
//
// Colours are 0xBBGGRR integers (red in the low byte). A colour byte holds a foreground palette
// index in its low nibble and a background index in its high nibble; bit 0 of an index is the
// intensity, so the palette pairs a normal and a bright shade.
//
// Slots, palette indexes and 64-colour entries that come from outside (scripts, host sequences,
// files) are checked: a slot outside 0..74, an index outside 0..15 or an entry outside 0..63
// changes nothing and reads as 0.
#pragma once

#include <cstdint>

#include "settings/color_block.h"
#include "settings/param_table.h"

// Slots with a meaning of their own.
enum ColorSlot : int {
    SLOT_NORMAL = 0,            // slots 0-15: attribute combinations of the character cells
    SLOT_3270_FIRST = 16,       // 16-31: the 3270 extended colours F0-FF
    SLOT_5250_FIRST = 32,       // 32-62: the 5250 display attributes 0x20-0x3E
    SLOT_3270_FIELD_FIRST = 64,  // 64-67: 3270 field types
    SLOT_FRAME = 68,
    SLOT_STATUS = 69,
    SLOT_CURSOR_RULER = 70,
    SLOT_DORVANE_BACKGROUND = 71,
    SLOT_DORVANE_BUTTON = 72,
    SLOT_DORVANE_EDIT_BOX = 73,
    SLOT_DEFAULT_ANSI = 74,
};

// Palette positions named by the renderer and the screen colours.
enum PaletteIndex : int {
    PAL_BLACK = 0,
    PAL_DARK_GREY = 1,
    PAL_LIGHT_GREY = 2,
    PAL_WHITE = 3,
    PAL_DARK_RED = 4,
    PAL_RED = 5,
    PAL_DARK_MAGENTA = 6,
    PAL_MAGENTA = 7,
    PAL_DARK_BLUE = 8,
    PAL_BLUE = 9,
    PAL_DARK_CYAN = 10,
    PAL_CYAN = 11,
    PAL_DARK_GREEN = 12,
    PAL_GREEN = 13,
    PAL_DARK_YELLOW = 14,
    PAL_YELLOW = 15,
};

// The default palette, the default slot indexes and the default 64 colours.
extern const uint32_t color_default_palette[COLOR_PALETTE_SIZE];
extern const uint8_t color_default_fg[COLOR_SLOT_COUNT];
extern const uint8_t color_default_bg[COLOR_SLOT_COUNT];
extern const uint32_t color_default_64[COLOR_64_COUNT];

// The slot-name lists of the colour dialog (name and slot number).
extern const ParamTable<char> color_names_cell[];
extern const ParamTable<char> color_names_3270[];
extern const ParamTable<char> color_names_5250[];

// The host's colour selections, each an entry of the 64-entry map or -1 when unset.
enum HostColorSelection : int {
    HOST_SCREEN_COLOR = 0,
    HOST_TEXT_FOREGROUND = 1,
    HOST_TEXT_BACKGROUND = 2,
    HOST_SELECTION_COUNT = 3,
};

// The table. One per process; reach it through the functions below.
struct AttrColorTable {
    int32_t host_selection[HOST_SELECTION_COUNT];
    int32_t attr_map[COLOR_64_COUNT];
    // The saved copy of the block: the table's own block until the setup loader hands its own.
    int32_t* saved_block;
    int32_t block[COLOR_BLOCK_SIZE];
};

// The colour dialog's companion object; it only knows the table.
struct ColorDialogCompanion {
    AttrColorTable* table;
};

// ---- Objects: the table exists from sys_create_color_objects (display_bracket.h) on; before
// that every reader answers from the defaults.
void color_create_objects();
void color_free_objects();
bool color_table_exists();
// The companion made with the table; null while the table does not exist.
ColorDialogCompanion* color_dialog_companion();
void color_table_link(ColorDialogCompanion* dialog, AttrColorTable* table);

// ---- Reading.
uint32_t color_palette_rgb(int index);
int color_attr_palette_index(int nibble, bool bold);
uint32_t color_attr_rgb(int nibble, bool bold);
uint32_t color_attr_rgb_high(int byte, bool bold);
int color_get_fg_index(int slot);
int color_get_bg_index(int slot);
uint32_t color_slot_fg_rgb(int slot);
uint32_t color_slot_bg_rgb(int slot);
uint32_t color_slot_bg_rgb_default(int slot);
uint32_t color_slot_rgb(int i);
int color_normal_attr_byte();
const ParamTable<char>* color_attr_names_for_class(int emulation_type);
int color_effective_mode();
// Colour mode 2: the screen's colours come from the host's colour bytes.
bool color_screen_uses_palette();
bool color_table_changed();
uint32_t color_screen_background();
uint32_t color_screen_edge();
int color_get_host_selection(int which);
// The host's special text colours replace fg and bg where they are set; others stay.
void get_special_text_colors(uint32_t* fg, uint32_t* bg);

// ---- Changing.
void color_set_fg_index(int slot, int index);
void color_set_bg_index(int slot, int index);
void color_set_slot(int slot, int fg, int bg);
void color_set_attr_map_entry(int i, int value);
void color_reset_attr_map();
// value is -1 or an entry 0..63; anything else is ignored.
void color_set_host_selection(int which, int value);
void color_set_saved_copy(int32_t* block);
void color_save_copy();
void color_revert_copy();
void color_set_slot_request(int slot, int fg, int bg);
void color_dialog_accept();
void color_dialog_cancel();
void color_reset_defaults();
void color_load_defaults(int32_t* block);
void color_reset_table();
