// Small helpers that the Tandem parser and keyboard share: the mode tests, the screen's size and
// the brackets around a change of cells.
#pragma once

#include <algorithm>

#include "engine/screen_update.h"
#include "emulations/tandem.h"
#include "engine/engine_hooks.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"
#include "settings/settings_hooks.h"

namespace tandem_screen {

inline bool on(int mode) { return is_term_mode_on(static_cast<Term_Mode_Type>(mode)); }
inline bool block() { return on(TM_TANDEM_BLOCK); }
inline bool protected_mode() { return block() && on(TANDEM_MODE_PROTECTED); }
inline int rows() { return std::max(1, get_screen_rows()); }
inline int cols() { return std::max(1, get_screen_cols()); }

// The display bracket and the screen-update bracket around a change of cells.
struct ScreenChange {
    ScreenChange() {
        hook::sys_display_start_put_text();
        begin_screen_update();
    }
    ~ScreenChange() {
        end_screen_update();
        hook::sys_display_end_put_text();
    }
    ScreenChange(const ScreenChange&) = delete;
    ScreenChange& operator=(const ScreenChange&) = delete;
};

}  // namespace tandem_screen
