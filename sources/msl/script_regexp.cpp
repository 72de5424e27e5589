// The "regexp" and "regsub" commands. Patterns are compiled through the interpreter's cache;
// the search calls the engine directly so that a resumed search keeps "^" at the start of the
// whole text.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "msl/regexp_engine.h"
#include "msl/script_commands.h"
#include "msl/script_interp.h"
#include "msl/script_lists.h"
#include "msl/script_result.h"
#include "msl/script_vars.h"

namespace {

std::string lower_copy(const char* text) {
    std::string copy(text);
    for (char& c : copy)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return copy;
}

int matching_error(ScriptInterp* interp) {
    result_reset(interp);
    result_append(interp, "error while matching pattern: ", regexp_last_error(), nullptr);
    return SCRIPT_ERROR;
}

int set_failed(ScriptInterp* interp, const char* name) {
    result_reset(interp);
    result_append(interp, "couldn't set variable \"", name, "\"", nullptr);
    return SCRIPT_ERROR;
}

}  // namespace

int Msl_RegexpCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    static const char usage[] = "?switches? exp string ?matchVar? ?subMatchVar subMatchVar ...?";
    if (argc < 3)
        return usage_error(interp, argv[0], usage);
    bool indices = false;
    bool nocase = false;
    int i = 1;
    while (i < argc && argv[i][0] == '-') {
        if (std::strcmp(argv[i], "-indices") == 0) {
            indices = true;
        } else if (std::strcmp(argv[i], "-nocase") == 0) {
            nocase = true;
        } else if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else {
            result_reset(interp);
            result_append(interp, "bad switch \"", argv[i],
                          "\": must be -indices, -nocase, or --", nullptr);
            return SCRIPT_ERROR;
        }
        ++i;
    }
    if (argc - i < 2)
        return usage_error(interp, argv[0], usage);
    CompiledRegexp* compiled = static_cast<CompiledRegexp*>(regexp_compile(interp, argv[i]));
    if (!compiled)
        return SCRIPT_ERROR;
    const char* string = argv[i + 1];
    std::string lowered;
    const char* subject = string;
    if (nocase) {
        lowered = lower_copy(string);
        subject = lowered.c_str();
    }
    regexp_clear_error();
    int found = regexp_engine_exec(compiled, subject, subject);
    if (regexp_last_error())
        return matching_error(interp);
    if (!found) {
        result_set(interp, "0", RESULT_STATIC);
        return SCRIPT_OK;
    }
    int names = argc - i - 2;
    if (names > REGEXP_GROUPS) {
        result_set(interp, "too many substring variables", RESULT_STATIC);
        return SCRIPT_ERROR;
    }
    // Positions are taken over to the caller's string, so that -nocase keeps its capitals.
    for (int g = 0; g < names; ++g) {
        const char* name = argv[i + 2 + g];
        const char* start = compiled->start[g];
        const char* end = compiled->end[g];
        std::string value;
        if (indices) {
            char buffer[48];
            if (start)
                std::snprintf(buffer, sizeof buffer, "%d %d", static_cast<int>(start - subject),
                              static_cast<int>(end - subject) - 1);
            else
                std::snprintf(buffer, sizeof buffer, "-1 -1");
            value = buffer;
        } else if (start) {
            value.assign(string + (start - subject), static_cast<size_t>(end - start));
        }
        if (!var_set(interp, name, value.c_str(), 0))
            return set_failed(interp, name);
    }
    result_set(interp, "1", RESULT_STATIC);
    return SCRIPT_OK;
}

int Msl_RegsubCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    static const char usage[] = "?switches? exp string subSpec varName";
    if (argc < 5)
        return usage_error(interp, argv[0], usage);
    bool all = false;
    bool nocase = false;
    int i = 1;
    while (i < argc && argv[i][0] == '-') {
        if (std::strcmp(argv[i], "-nocase") == 0) {
            nocase = true;
        } else if (std::strcmp(argv[i], "-all") == 0) {
            all = true;
        } else if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else {
            result_reset(interp);
            result_append(interp, "bad switch \"", argv[i], "\": must be -all, -nocase, or --",
                          nullptr);
            return SCRIPT_ERROR;
        }
        ++i;
    }
    if (argc - i != 4)
        return usage_error(interp, argv[0], usage);
    CompiledRegexp* compiled = static_cast<CompiledRegexp*>(regexp_compile(interp, argv[i]));
    if (!compiled)
        return SCRIPT_ERROR;
    const char* string = argv[i + 1];
    const char* replacement = argv[i + 2];
    const char* var_name = argv[i + 3];
    std::string lowered;
    const char* subject = string;
    if (nocase) {
        lowered = lower_copy(string);
        subject = lowered.c_str();
    }
    // The original text at the same offset as a position in the searched text.
    auto original = [&](const char* at) { return string + (at - subject); };

    bool matched = false;
    int write_flags = 0;
    auto write = [&](const std::string& piece) {
        if (!var_set(interp, var_name, piece.c_str(), write_flags))
            return false;
        write_flags = VAR_APPEND_VALUE;
        return true;
    };
    const char* p = subject;
    const char* subject_end = subject + std::strlen(subject);
    while (*p != '\0') {
        regexp_clear_error();
        int found = regexp_engine_exec(compiled, p, subject, subject_end);
        if (regexp_last_error())
            return matching_error(interp);
        if (!found)
            break;
        matched = true;
        const char* start = compiled->start[0];
        const char* end = compiled->end[0];
        std::string piece(original(p), static_cast<size_t>(start - p));
        for (const char* s = replacement; *s; ++s) {
            int group = -1;
            if (*s == '&') {
                group = 0;
            } else if (*s == '\\' && s[1] >= '0' && s[1] <= '9') {
                group = s[1] - '0';
                ++s;
            } else if (*s == '\\' && (s[1] == '&' || s[1] == '\\')) {
                piece += s[1];
                ++s;
                continue;
            }
            if (group < 0) {
                piece += *s;
                continue;
            }
            if (compiled->start[group])
                piece.append(original(compiled->start[group]),
                             static_cast<size_t>(compiled->end[group] - compiled->start[group]));
        }
        if (end == p) {
            // An empty match where the search stands takes that character along, so the
            // search moves on.
            piece += *original(p);
            ++p;
        } else {
            p = end;
        }
        if (!write(piece))
            return set_failed(interp, var_name);
        if (!all)
            break;
    }
    if (*p != '\0' && !write(original(p)))
        return set_failed(interp, var_name);
    result_set(interp, matched ? "1" : "0", RESULT_STATIC);
    return SCRIPT_OK;
}
