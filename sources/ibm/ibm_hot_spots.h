// Hot-spot regions: host menus show their function keys ("F3=Exit", "PF12 Cancel", "(F3)") and
// numbered options ("1. Display messages") as text. After every record the screen is scanned
// for them; a click on a key region performs the key, a click on an option types its number
// and presses ENTER. The regions are marked in extra plane C for drawing: 0x20 on the cell
// before a region, 0x40 on its cells and 0x80 on the cell after it.
#pragma once

#include <cstdint>

constexpr int IBM_MOUSE_REGIONS_MAX = 100;
constexpr int HOT_SPOT_MARK_BEFORE = 0x20;
constexpr int HOT_SPOT_MARK_INSIDE = 0x40;
constexpr int HOT_SPOT_MARK_AFTER = 0x80;

struct MouseRegion {
    int32_t row;
    int32_t first;       // first column
    int32_t last;        // last column
    int32_t option_col;  // the option's number: first column and length (0 for a key)
    int32_t option_len;
    int32_t key;         // key code; 0 for a menu option
};

bool ibm_create_mouse_regions();
void ibm_delete_mouse_regions();

void ibm_scan_hot_spots();
void ibm_clear_mouse_regions();
int ibm_mouse_region_count();
const MouseRegion* ibm_mouse_region(int index);
// The region of the row holding the column: its first column and its last column + 1.
bool ibm_find_mouse_region(int row, int col, int* first, int* after);
// Performs the region under the cell; answers 1 when there was one to perform.
int ibm_click_mouse_region(int row, int col);

// The length of the leading run of digits.
int ibm_digits_length(const int32_t* text, int count);
// The length of the label that belongs to a key name, forward from text[0] or backward from
// text[count - 1]; commas end a forward label.
int ibm_label_extent(const int32_t* text, int count, bool backwards, bool commas);
