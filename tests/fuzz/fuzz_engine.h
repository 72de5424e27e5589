// The engine of the emulation fuzz targets, kept from one input to the next.
//
// Starting the engine (a clean process state, every setup value applied, the screen laid out)
// costs many times more than a short input's parsing, so a target keeps the engine of its last
// input while the session settings (the key: the input's first byte, as a rule) stay the same, and
// only resets the terminal in between: its parser, modes and screen, as a hard reset does. State
// that reset does not reach can carry over to the next input; a full start every few hundred
// inputs keeps that short. A crash that needs such leftovers may not come back from its artifact
// alone: FUZZ_FRESH=1 in the environment makes every input start afresh, as they did before.
#pragma once

#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

#include "engine/engine_hooks.h"
#include "engine/repaint.h"
#include "engine/term_modes.h"
#include "replay_harness.h"
#include "settings/hooks.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"

namespace fuzz_engine_detail {
inline int last_key = -1;
inline int runs_since_start = 0;
constexpr int runs_per_start = 500;
// A FuzzRepaintOnce is under way: a new engine's clean state drops its deferral, which is begun
// again for the start and the rest of the input.
inline bool repaint_deferred = false;
}  // namespace fuzz_engine_detail

// True when the kept engine was reset for this input (host emptied and linked). False when the
// caller has to start one: the old engine is gone and the process state is clean; the caller
// then calls replay_start and fuzz_engine_started(key).
inline bool fuzz_engine_reuse(int key, ReplayHost* host) {
    using namespace fuzz_engine_detail;
    host->clear();
    static const bool fresh = std::getenv("FUZZ_FRESH") != nullptr;
    if (!fresh && key == last_key && ++runs_since_start < runs_per_start) {
        replay_reset_terminal(host);
        return true;
    }
    if (last_key >= 0)
        replay_stop();
    last_key = -1;
    install_core_hooks();
    hooks_reset();
    reset_process_state();
    if (repaint_deferred)
        repaint_defer_begin();
    return false;
}

inline void fuzz_engine_started(int key) {
    fuzz_engine_detail::last_key = key;
    fuzz_engine_detail::runs_since_start = 0;
}

// The kept engine when it is one of this Emulation-Type code (reset for this input), else a new
// one of the type at the harness's default size; true when a new one was started.
inline bool fuzz_engine_of_type(int type, ReplayHost* host) {
    if (fuzz_engine_reuse(type, host))
        return false;
    ReplayOptions options;
    options.type = type;
    if (type < 0 || !replay_start(options, host))
        __builtin_trap();
    fuzz_engine_started(type);
    return true;
}

// The terminal modes and setup values a target sets per input (from its first byte, as a rule),
// as the kept engine started. A target puts them back before fuzz_engine_reuse, so that the reset
// finds the session the engine started with, and takes them after each new start.
class FuzzStartValues {
public:
    FuzzStartValues(std::initializer_list<int> modes, std::initializer_list<int> setup_keys) {
        for (int mode : modes)
            modes_.push_back({mode, 0});
        for (int key : setup_keys)
            setup_.push_back({key, 0});
    }
    void take() {
        taken_ = true;
        for (auto& [mode, value] : modes_)
            value = get_term_mode(mode);
        for (auto& [key, value] : setup_)
            value = get_setup_value(key);
    }
    void put_back() const {
        if (!taken_)
            return;
        for (const auto& [mode, value] : modes_)
            store_term_mode_value(mode, value);
        for (const auto& [key, value] : setup_)
            set_setup_value(key, value);
    }

private:
    bool taken_ = false;
    std::vector<std::pair<int, int>> modes_;
    std::vector<std::pair<int, int>> setup_;
};

// The window is drawn once, when the input is done: every repaint the records and keys ask for
// in between (a typed key repaints the whole screen) is gathered into one rectangle, as while a
// burst of host data is taken in. The parsers see the same input; only the drawing is spared.
// Starting a new engine for the input is drawn once too.
class FuzzRepaintOnce {
public:
    FuzzRepaintOnce() {
        repaint_defer_begin();
        fuzz_engine_detail::repaint_deferred = true;
    }
    ~FuzzRepaintOnce() {
        fuzz_engine_detail::repaint_deferred = false;
        repaint_defer_end();
    }
    FuzzRepaintOnce(const FuzzRepaintOnce&) = delete;
    FuzzRepaintOnce& operator=(const FuzzRepaintOnce&) = delete;
};

// The hot-spot scan a block-mode record asks for (the whole screen's text, after each record)
// runs once, when the input is done, on the screen as it is then, as the drawing does; nothing
// the records and keys do in between reads the hot spots. Made after the engine is ready: a new
// engine takes the overrides of the last one away.
class FuzzHotSpotsOnce {
public:
    FuzzHotSpotsOnce() {
        asked_ = false;
        hook::ibm_hot_spot_scan.override_with(&ask);
    }
    ~FuzzHotSpotsOnce() {
        hook::ibm_hot_spot_scan.clear_override();
        if (asked_)
            hook::ibm_hot_spot_scan();
    }
    FuzzHotSpotsOnce(const FuzzHotSpotsOnce&) = delete;
    FuzzHotSpotsOnce& operator=(const FuzzHotSpotsOnce&) = delete;

private:
    static void ask() { asked_ = true; }
    static inline bool asked_ = false;
};
