// The script interpreter of the script fuzz targets: only the language's own commands and the
// ones a target keeps, a budget of commands that raises the stop flag (so that loops made with
// goto end), and a large allocation that raises it too (so that scripts that double their data
// each time round stop before they exhaust memory).
#pragma once

#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "msl/script_interp.h"
#include "msl/script_runner.h"

namespace fuzz_script_detail {

// The commands that reach the terminal, the session, the user interface, transfers, files,
// folders and processes.
inline const char* const outside_commands[] = {
    // terminal, session, user-interface and transfer commands
    "get", "set", "toggle", "key", "keycode", "cursor", "wait", "getenv", "send", "send-as-is",
    "send-raw-data", "screen", "unprotected-field", "screen-rect", "paste", "display",
    "clear-screen", "send-break", "send-abort-output", "ascii-code", "exit-emulator",
    "emulator", "exit-script", "print-screen", "ring-bell", "start-auto-print",
    "stop-auto-print", "toggle-auto-print", "copy-to-clipboard", "copy-from-clipboard",
    "paste-from-clipboard", "message", "open-setup-file", "open-keyboard-file",
    "open-tap-deck-file", "remove-submenu", "remove-parent-menu", "remove-menu-item",
    "activate-menu-item", "func", "pad", "input-line", "input-password", "status-message",
    "menu", "window", "exec", "session", "color", "button", "capture", "send-file", "recv-file",
    "send-ascii-file", "recv-ascii-file", "recv-ascii-stop", "send-binary-file",
    "recv-binary-file", "recv-binary-stop", "print-file", "lock-columns", "unlock-columns",
    "open-printer-file", "get-printer-name", "indfile", "delete-file", "rename-file",
    "move-file", "copy-file", "auto-update-printer", "use-default-printer", "wait-on-paste",
    "url-list", "run", "send-indfile", "recv-indfile",
    // files and folders
    "cd", "md", "close", "eof", "file", "flush", "gets", "glob", "open", "puts", "pwd", "read",
    "write", "seek", "tell",
};

constexpr int command_budget = 1000;
constexpr size_t allocation_limit = 64 * 1024;

inline ScriptInterp* running = nullptr;

inline void watch_allocation(const volatile void*, size_t size) {
    if (running && size > allocation_limit)
        running->stop_requested = 1;
}

inline void ignore_free(const volatile void*) {}

}  // namespace fuzz_script_detail

// Once, before the first interpreter.
inline void fuzz_script_watch_allocations() {
    __sanitizer_install_malloc_and_free_hooks(&fuzz_script_detail::watch_allocation,
                                              &fuzz_script_detail::ignore_free);
}

// Takes the outside commands out of the interpreter, except those named in kept, and gives it
// the command budget and the allocation watch.
inline ScriptInterp* fuzz_script_restrict(ScriptInterp* interp,
                                          std::initializer_list<const char*> kept = {}) {
    for (const char* name : fuzz_script_detail::outside_commands) {
        bool keep = false;
        for (const char* k : kept)
            keep = keep || std::strcmp(k, name) == 0;
        if (!keep)
            command_delete(interp, name);
    }
    interp->command_limit = fuzz_script_detail::command_budget;
    fuzz_script_detail::running = interp;
    return interp;
}

// A new interpreter without the outside commands, except those named in kept.
inline ScriptInterp* fuzz_script_interp(std::initializer_list<const char*> kept = {}) {
    return fuzz_script_restrict(interp_create(nullptr, nullptr), kept);
}

inline void fuzz_script_done(ScriptInterp* interp) {
    fuzz_script_detail::running = nullptr;
    interp_delete(interp);
}

// The program's own interpreter, which the script runner makes on first use, goes; the next
// input's run makes a new one.
inline void fuzz_script_done_with_process_interp() {
    fuzz_script_detail::running = nullptr;
    script_delete_interp();
}
