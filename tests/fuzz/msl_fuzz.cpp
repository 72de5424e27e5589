// libFuzzer target: the input is a script, evaluated in a fresh interpreter that holds only the
// language's own commands; an input whose first byte is 0x01 is instead an expression (the rest)
// handed to "expr". The commands that reach files, folders, processes, the window or the
// host are taken out. A budget of commands raises the stop flag, so that loops made with goto
// end, and a large allocation raises it too, so that scripts that double their data each time
// round stop before they exhaust memory. The regular expression engine is installed, as the
// program installs it, for regexp, regsub, switch -regexp and lsearch -regexp.
#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "msl/script_eval.h"
#include "msl/script_expr.h"
#include "msl/script_interp.h"
#include "wiring/regexp_wiring.h"

namespace {

const char* const outside_commands[] = {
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
constexpr uint8_t expression_mode = 0x01;
constexpr size_t allocation_limit = 64 * 1024;

ScriptInterp* running = nullptr;

void watch_allocation(const volatile void*, size_t size) {
    if (running && size > allocation_limit)
        running->stop_requested = 1;
}

void ignore_free(const volatile void*) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __sanitizer_install_malloc_and_free_hooks(&watch_allocation, &ignore_free);
    install_regexp_hooks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    bool expression = size > 0 && data[0] == expression_mode;
    if (expression) {
        ++data;
        --size;
    }
    std::string script(reinterpret_cast<const char*>(data), size);
    ScriptInterp* interp = interp_create(nullptr, nullptr);
    for (const char* name : outside_commands)
        command_delete(interp, name);
    interp->command_limit = command_budget;
    running = interp;
    if (expression)
        expr_string(interp, script.c_str());
    else
        Tcl_Eval(interp, script.c_str());
    running = nullptr;
    interp_delete(interp);
    return 0;
}
