// A recording printer for the print actions: every block printed is kept as text, with whether
// a print job of ours was in progress while it printed; graphic print screens are counted. What
// is printed comes from the program's own screen and selection.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "display/display_hooks.h"
#include "emulations/emulations_hooks.h"
#include "emulations/print_actions.h"

struct RecordingPrinter {
    struct Block {
        std::string text;
        bool in_job;
    };
    static std::vector<Block>& blocks() {
        static std::vector<Block> b;
        return b;
    }
    static int& screens() {
        static int n = 0;
        return n;
    }
    static bool& screen_in_job() {
        static bool in = false;
        return in;
    }

    static void install() {
        blocks().clear();
        screens() = 0;
        screen_in_job() = false;
        hook::printer_print_block.override_with([](const int32_t* codes, int n) {
            std::string text;
            for (int i = 0; i < n; ++i)
                text.push_back(codes[i] < 128 ? static_cast<char>(codes[i]) : '?');
            blocks().push_back({text, print_job_in_progress()});
        });
        hook::print_screen.override_with([] {
            ++screens();
            screen_in_job() = print_job_in_progress();
        });
    }

    static std::vector<std::string> texts() {
        std::vector<std::string> out;
        for (const Block& b : blocks())
            out.push_back(b.text);
        return out;
    }
};
