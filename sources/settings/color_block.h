// The shape of a colour block, the record in which setup files store the colour table
// (engine/color_table.h): 75 slots of foreground and background palette indexes, the 16-colour
// palette and the 64 colours of the 64-colour terminal.
#pragma once

constexpr int COLOR_SLOT_COUNT = 75;
constexpr int COLOR_PALETTE_SIZE = 16;
constexpr int COLOR_64_COUNT = 64;
// Words of a colour block: foreground indexes, background indexes, palette, 64 colours.
constexpr int COLOR_BLOCK_SIZE = 2 * COLOR_SLOT_COUNT + COLOR_PALETTE_SIZE + COLOR_64_COUNT;
constexpr int COLOR_BLOCK_FG = 0;
constexpr int COLOR_BLOCK_BG = COLOR_SLOT_COUNT;
constexpr int COLOR_BLOCK_PALETTE = 2 * COLOR_SLOT_COUNT;
constexpr int COLOR_BLOCK_64 = COLOR_BLOCK_PALETTE + COLOR_PALETTE_SIZE;
