// Helpers the fuzz targets share.
#pragma once

#include <cstdlib>
#include <string>

// A new folder under $TMPDIR (the run's own folder when run_fuzz.cmake starts the target, which
// removes it afterwards), or under /tmp; empty when none could be made.
inline std::string fuzz_temp_folder() {
    const char* base = std::getenv("TMPDIR");
    std::string name = std::string(base && *base ? base : "/tmp") + "/melvoro-fuzz-XXXXXX";
    return mkdtemp(name.data()) ? name : std::string();
}

// One such folder for the whole run, made on first use; a run that cannot make it stops.
inline const std::string& fuzz_run_folder() {
    static const std::string made = [] {
        const std::string f = fuzz_temp_folder();
        if (f.empty())
            __builtin_trap();
        return f;
    }();
    return made;
}
