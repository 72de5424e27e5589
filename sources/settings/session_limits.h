// Limits and records that the command line shares with the session table and the screen
// geometry above it: the number of session slots, the most Tandem lines the buffer may hold and
// a window's place on the desktop.
#pragma once

constexpr int SESSION_SLOT_COUNT = 26;

// The most Tandem lines the buffer may be asked to hold.
constexpr int TANDEM_LINES_MAX = 9999;

// A window's place on the desktop in pixels; right is left + width, bottom is top + height.
struct PlacementRect {
    int left;
    int top;
    int right;
    int bottom;
};
