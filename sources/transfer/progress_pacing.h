// How often a transfer tells the File Transfer Status window of its progress. Painting the window
// waits for the display server, which costs more than a block of a fast line: a new file and the
// moments that matter (its end, an error) are shown at once, the bytes between them at most every
// PROGRESS_INTERVAL_MS.
#pragma once

#include <cstdint>

#include "engine/clock.h"

constexpr int64_t PROGRESS_INTERVAL_MS = 100;

class ProgressPacing {
public:
    // True when the progress of file number `file` is to be shown now; it then counts as shown.
    bool due(int64_t file, bool at_once) {
        const int64_t now = clock_now_ms();
        if (!at_once && file == shown_file_ && shown_ms_ >= 0 &&
            now - shown_ms_ < PROGRESS_INTERVAL_MS)
            return false;
        shown_ms_ = now;
        shown_file_ = file;
        return true;
    }

private:
    int64_t shown_ms_ = -1;
    int64_t shown_file_ = -1;
};
