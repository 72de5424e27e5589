// The screen-update bracket around every change of screen cells: the outermost begin takes the
// text cursor off the screen, the outermost end updates the cursor ruler and draws the cursor
// again. Brackets nest; inner ones only count. Nothing happens while the screen is frozen.
#pragma once

#include "engine/emulator.h"

namespace screen_update_detail {
extern int depth;
extern bool cursor_drawn;
void begin_any();
void end_any();
}  // namespace screen_update_detail

// Inner brackets, which every change of cells on the receive road opens inside the pass's own,
// are counted here without a call.
inline void begin_screen_update() {
    if (screen_update_detail::depth > 0 && !is_screen_frozen()) {
        ++screen_update_detail::depth;
        screen_update_detail::cursor_drawn = false;
        return;
    }
    screen_update_detail::begin_any();
}
inline void end_screen_update() {
    if (screen_update_detail::depth >= 2 && !is_screen_frozen()) {
        --screen_update_detail::depth;
        return;
    }
    screen_update_detail::end_any();
}
// How many brackets are open.
int screen_update_depth();
// Whether the text cursor is painted on the screen image.
void set_cursor_drawn(bool drawn);
bool is_cursor_drawn();
// After a cursor-shape mode changed: erases the cursor in the old shape and draws the new one.
void redraw_cursor_for_mode(int mode);
