// libFuzzer target: the input is a script, evaluated in a fresh interpreter that holds only the
// language's own commands; an input whose first byte is 0x01 is instead an expression (the rest)
// handed to "expr". The commands that reach files, folders, processes, the window or the
// host are taken out. A budget of commands raises the stop flag, so that loops made with goto
// end, and a large allocation raises it too, so that scripts that double their data each time
// round stop before they exhaust memory. The regular expression engine is installed, as the
// program installs it, for regexp, regsub, switch -regexp and lsearch -regexp.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_script.h"
#include "msl/script_eval.h"
#include "msl/script_expr.h"
#include "msl/script_interp.h"
#include "wiring/regexp_wiring.h"

namespace {

constexpr uint8_t expression_mode = 0x01;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_script_watch_allocations();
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
    ScriptInterp* interp = fuzz_script_interp();
    if (expression)
        expr_string(interp, script.c_str());
    else
        Tcl_Eval(interp, script.c_str());
    fuzz_script_done(interp);
    return 0;
}
