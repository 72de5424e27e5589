// msl-run FILE... | msl-run -e TEXT
// Evaluates the script in a fresh interpreter without a session and prints
//     code <completion code>
//     --- result
//     <result>
//     --- errorInfo          (only after an error)
//     <errorInfo>
// Several files are evaluated one after another, each in a fresh interpreter, and each output
// is followed by the line "=== end of case ===".
// A file that holds a zero byte is refused as the "run" command refuses it: its output is code 1
// with the refusal as the result, and the exit status is 1.
// The exit status is 0 when the scripts were evaluated, whatever their completion codes.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "msl/script_eval.h"
#include "msl/script_interp.h"
#include "msl/script_runner.h"
#include "msl/script_vars.h"
#include "settings/hooks.h"

namespace {

void evaluate(const std::string& script) {
    ScriptInterp* interp = interp_create(nullptr, nullptr);
    int code = Tcl_Eval(interp, script.c_str());
    std::cout << "code " << code << "\n--- result\n" << interp->result << "\n";
    if (code == SCRIPT_ERROR) {
        const char* info = var_get(interp, "errorInfo", VAR_GLOBAL_ONLY);
        std::cout << "--- errorInfo\n" << (info ? info : "") << "\n";
    }
    interp_delete(interp);
}

}  // namespace

int main(int argc, char** argv) {
    install_core_hooks();
    if (argc == 3 && std::strcmp(argv[1], "-e") == 0) {
        evaluate(argv[2]);
        return 0;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: msl-run FILE... | msl-run -e TEXT\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "msl-run: cannot read %s\n", argv[i]);
            return 2;
        }
        std::ostringstream text;
        text << in.rdbuf();
        const std::string script = text.str();
        const std::string refusal = script_zero_byte_refusal(argv[i], script.data(), script.size());
        if (refusal.empty()) {
            evaluate(script);
        } else {
            std::cout << "code " << SCRIPT_ERROR << "\n--- result\n" << refusal << "\n";
            status = 1;
        }
        if (argc > 2)
            std::cout << "=== end of case ===\n";
    }
    return status;
}
