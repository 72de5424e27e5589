#include "msl/script_runner.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "settings/portability.h"
#include "comm/comm_hooks.h"
#include "settings/message_box.h"
#include "settings/translation.h"
#include "display/wait_loops.h"
#include "display/window_services.h"
#include "msl/script_eval.h"
#include "msl/script_files.h"
#include "msl/script_interp.h"
#include "msl/script_result.h"
#include "msl/script_vars.h"
#include "settings/file_utils.h"
#include "settings/install_dir.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"

namespace {

constexpr int HOST_SCRIPT_FILE_MODE = 3;

ScriptInterp* process_interp = nullptr;
// A stop request reaches the interpreter only while this is set; it is set whenever the
// interpreter is made.
int stoppable = 0;
// Runs of the runner on the stack. While one runs, a deletion of the interpreter (a shutdown
// from inside a wait) only takes it out of use; the outermost run frees it on its way out.
int run_depth = 0;
ScriptInterp* interp_to_free = nullptr;
// Why the last script file run did not reach its end; empty after one that did.
std::string last_file_failure;

void reset_runner_state() {
    if (process_interp && run_depth == 0)
        interp_delete(process_interp);
    process_interp = nullptr;
    interp_to_free = nullptr;
    stoppable = 0;
    run_depth = 0;
    last_file_failure.clear();
}
const ProcessStateReset reset_runner{&reset_runner_state};

// Keeps the interpreter alive while a run is on the stack.
struct RunGuard {
    RunGuard() { ++run_depth; }
    ~RunGuard() {
        if (--run_depth == 0 && interp_to_free) {
            interp_delete(interp_to_free);
            interp_to_free = nullptr;
        }
    }
    RunGuard(const RunGuard&) = delete;
    RunGuard& operator=(const RunGuard&) = delete;
};

// A run's outcome is unusable once the program is quitting or the interpreter was taken away.
bool run_abandoned(ScriptInterp* interp) {
    return sys_get_quit_requested() || interp != process_interp;
}

std::string with_text(const char* format, const char* text) {
    std::string out = format;
    const std::string::size_type at = out.find("%s");
    if (at != std::string::npos)
        out.replace(at, 2, text ? text : "");
    return out;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

bool is_switch_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-';
}

// The value of a "/name=value" switch starting at p: a double-quoted value may hold blanks; two
// single quotes stand for a double quote. Answers where the next word may start.
char* read_switch_value(char* p, std::string* value) {
    const bool quoted = *p == '"';
    if (quoted)
        ++p;
    while (*p) {
        if (quoted ? *p == '"' : is_blank(*p))
            break;
        if (p[0] == '\'' && p[1] == '\'') {
            *value += '"';
            p += 2;
            continue;
        }
        *value += *p++;
    }
    if (*p)
        ++p;
    return p;
}

// The innermost "(file "name" line N)" that script_eval_file added to errorInfo, on a line of its
// own; not such text in the failed command, which the message and errorInfo quote.
const char* file_place(ScriptInterp* interp) {
    const char* info = var_get(interp, "errorInfo", VAR_GLOBAL_ONLY);
    const char* place = info ? std::strstr(info, "\n    (file \"") : nullptr;
    return place ? place + 5 : nullptr;
}

// A failed run's message with the place of the error, on a line of its own; the message alone
// when the error was not in a file.
std::string failure_text(ScriptInterp* interp, const char* message) {
    std::string text = message;
    const char* place = file_place(interp);
    if (!place)
        return text;
    const char* end = std::strchr(place, '\n');
    if (!text.empty())
        text += '\n';
    text.append(place, end ? static_cast<size_t>(end - place) : std::strlen(place));
    return text;
}

int eval_command(ScriptInterp* interp, const char* text, ScriptResultCallback callback,
                 void* user_data) {
    if (!text)
        return 0;
    const size_t length = std::strlen(text);
    // The interpreter may write into the text it evaluates.
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy) {
        error_box(trToBuffer(SCRIPT_NO_MEMORY));
        return 0;
    }
    std::memcpy(copy, text, length + 1);
    interp->stop_requested = 0;
    const int code = Tcl_Eval(interp, copy);
    int ok = 0;
    if (run_abandoned(interp)) {
        ok = 0;
    } else if (code == SCRIPT_STOPPED) {
        notice_box(with_text(SCRIPT_COMMAND_STOPPED, text).c_str());
    } else if (code != SCRIPT_OK) {
        const std::string message =
            failure_text(interp, *interp->result ? interp->result : SCRIPT_SYNTAX_ERROR);
        error_box(message.c_str());
    } else {
        ok = 1;
        if (callback)
            callback(interp->result, user_data);
    }
    std::free(copy);
    return ok;
}

// Where a failed file run stopped and why, as a clause of a sentence about the file: "stopped at
// line 2: invalid command name ..." (with the file's name when the error was in another file
// that this one ran).
std::string failure_clause(ScriptInterp* interp, const std::string& file, const char* message) {
    std::string what = message && *message ? message : SCRIPT_SYNTAX_ERROR;
    std::replace(what.begin(), what.end(), '\n', ' ');
    const char* place = file_place(interp);
    const char* name_end = place ? std::strstr(place + 7, "\" line ") : nullptr;
    if (!name_end)
        return "stopped at an error: " + what;
    const std::string name(place + 7, name_end);
    std::string clause = "stopped at line " + std::to_string(std::atoi(name_end + 7));
    if (name != file)
        clause += " of \"" + name + "\"";
    return clause + ": " + what;
}

int eval_run_line(ScriptInterp* interp, const char* text, ScriptResultCallback callback,
                  void* user_data) {
    if (!text)
        return 0;
    std::string line = "run ";
    line += text;
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back(0);
    char* words[RUN_LINE_WORDS + 1] = {};
    const int count = script_split_run_args(interp, buffer.data(), words);
    if (count <= 0)
        return 0;
    if (count < 2) {
        if (!run_abandoned(interp))
            error_box(RUN_USAGE);
        return 0;
    }
    interp->stop_requested = 0;
    const std::string file = words[1];
    const int code = script_eval_file(interp, words[1], count, words);
    if (run_abandoned(interp)) {
        last_file_failure = "was not run to its end";
        return 0;
    }
    if (code == SCRIPT_OK) {
        last_file_failure.clear();
        if (callback)
            callback(interp->result, user_data);
        return 1;
    }
    if (code == SCRIPT_STOPPED) {
        last_file_failure = "was stopped before its end";
        notice_box(with_text(SCRIPT_FILE_STOPPED, text).c_str());
    } else {
        last_file_failure = failure_clause(interp, file, interp->result);
        const std::string message = failure_text(interp, interp->result);
        error_box(message.c_str());
    }
    return 0;
}

void copy_result(const char* result, void* user_data) {
    auto* target = static_cast<std::pair<char*, int>*>(user_data);
    if (!target->first || target->second <= 0)
        return;
    std::snprintf(target->first, static_cast<size_t>(target->second), "%s", result ? result : "");
}

// The caller's argument variables, kept across a nested file run.
struct SavedArguments {
    bool had_count = false;
    std::string count;
    bool kept_values = false;
    std::vector<std::string> values;
};

SavedArguments save_arguments(ScriptInterp* interp) {
    SavedArguments saved;
    const char* pc = var_get(interp, "pc", 0);
    if (!pc)
        return saved;
    saved.had_count = true;
    saved.count = pc;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(pc, &end, 10);
    if (end == pc || *end || errno || n < 0 || n > RUN_LINE_WORDS)
        return saved;
    saved.kept_values = true;
    for (long i = 0; i <= n; ++i) {
        const std::string name = "p" + std::to_string(i);
        const char* value = var_get(interp, name.c_str(), 0);
        saved.values.emplace_back(value ? value : "");
    }
    return saved;
}

void set_argument(ScriptInterp* interp, int i, const char* value) {
    const std::string index = std::to_string(i);
    var_set(interp, ("p" + index).c_str(), value, 0);
    var_set2(interp, "argv", index.c_str(), value, 0);
}

void restore_arguments(ScriptInterp* interp, const SavedArguments& saved) {
    if (saved.had_count) {
        var_set(interp, "pc", saved.count.c_str(), 0);
        var_set(interp, "argc", saved.count.c_str(), 0);
    }
    if (saved.kept_values)
        for (size_t i = 0; i < saved.values.size(); ++i)
            set_argument(interp, static_cast<int>(i), saved.values[i].c_str());
}

// Reads the script file, or the file of that name in the installation folder. Null with the
// message in the result when neither can be read.
char* read_script_file(ScriptInterp* interp, const std::string& name) {
    FileReadProblem problem = FileReadProblem::None;
    int error = 0;
    int size = 0;
    char* text = read_whole_file_checked(name.c_str(), &problem, &error, &size);
    if (!text) {
        const std::string installed = std::string(getInstallDir()) + name;
        text = read_whole_file(installed.c_str(), &size);
    }
    if (text) {
        const std::string message =
            script_zero_byte_refusal(name, text, static_cast<size_t>(size));
        if (message.empty()) {
            // Read as the connection files are: no byte order mark, and a lone CR ends its
            // line, for the line count of a message as well.
            size = drop_byte_order_mark(text, size);
            end_lines_at_lone_cr(text, static_cast<size_t>(size));
            return text;
        }
        mem_free_and_null(&text);
        result_reset(interp);
        result_set(interp, message.c_str(), RESULT_VOLATILE);
        return nullptr;
    }
    switch (problem) {
        case FileReadProblem::Missing: errno = ENOENT; break;
        case FileReadProblem::Folder: errno = EISDIR; break;
        case FileReadProblem::Unreadable: errno = error ? error : EACCES; break;
        default: errno = EINVAL; break;
    }
    result_reset(interp);
    // errorCode as the file commands set it; the message names the file.
    const char* message = posix_error(interp);
    const std::string full = "couldn't open file \"" + name + "\": " + message;
    result_set(interp, full.c_str(), RESULT_VOLATILE);
    return nullptr;
}

}  // namespace

ScriptInterp* script_get_interp() {
    if (!process_interp)
        process_interp = script_create_interp();
    return process_interp;
}

ScriptInterp* script_create_interp() {
    stoppable = 1;
    return interp_create(get_current_session(), nullptr);
}

void script_delete_interp() {
    if (!process_interp)
        return;
    if (run_depth > 0)
        interp_to_free = process_interp;
    else
        interp_delete(process_interp);
    process_interp = nullptr;
}

// A stop asked of an earlier run that ended before any wait saw it is not this run's stop.
void clear_stale_abort() {
    if (run_depth == 1)
        sys_set_script_abort(sys_get_quit_requested() ? 1 : 0);
}

int script_run_command(const char* text, ScriptResultCallback callback, void* user_data) {
    RunGuard guard;
    clear_stale_abort();
    ScriptInterp* interp = script_get_interp();
    return interp ? eval_command(interp, text, callback, user_data) : 0;
}

int script_run_file(const char* text, int, ScriptResultCallback callback, void* user_data) {
    RunGuard guard;
    clear_stale_abort();
    ScriptInterp* interp = script_get_interp();
    last_file_failure = "was not run";
    return interp ? eval_run_line(interp, text, callback, user_data) : 0;
}

int script_run_command_to_buffer(const char* text, char* buffer, int size) {
    std::pair<char*, int> target{buffer, size};
    return script_run_command(text, &copy_result, &target);
}

bool script_is_running() { return run_depth > 0; }

std::string script_last_file_failure() { return last_file_failure; }

void script_request_stop() {
    if (!process_interp)
        return;
    if (stoppable)
        process_interp->stop_requested = 1;
    sys_set_script_abort(1);
}

// Through the runner's slots, so that whatever runs scripts in this process runs these too.
void host_string_run_script_command(const char* text) {
    if (text && is_setup_value_on(SK_ALLOW_HOST_SCRIPTS))
        hook::script_run_command(text, nullptr, nullptr);
}

void host_string_run_script_file(const char* text) {
    if (text && is_setup_value_on(SK_ALLOW_HOST_SCRIPTS))
        hook::script_run_file(text, HOST_SCRIPT_FILE_MODE, nullptr, nullptr);
}

std::string script_zero_byte_refusal(const std::string& name, const char* text, size_t size) {
    const void* zero = std::memchr(text, 0, size);
    if (!zero)
        return std::string();
    return "couldn't run file \"" + name + "\": it holds a zero byte at offset " +
           std::to_string(static_cast<const char*>(zero) - text);
}

int script_eval_file(ScriptInterp* interp, const char* name, int argc, char** argv) {
    if (!name || !*name) {
        result_set(interp, RUN_USAGE, RESULT_STATIC);
        return SCRIPT_ERROR;
    }
    const char* outer_file = interp->script_file;
    interp->script_file = name;
    std::string expanded;
    if (!tilde_expand(interp, name, &expanded)) {
        interp->script_file = outer_file;
        return SCRIPT_ERROR;
    }
    char* text = read_script_file(interp, expanded);
    if (!text) {
        interp->script_file = outer_file;
        return SCRIPT_ERROR;
    }
    const SavedArguments saved = save_arguments(interp);
    for (int i = 0; i + 1 < argc; ++i)
        set_argument(interp, i, argv[i + 1]);
    const std::string count = std::to_string(argc > 2 ? argc - 2 : 0);
    var_set(interp, "pc", count.c_str(), 0);
    var_set(interp, "argc", count.c_str(), 0);

    int code = Tcl_Eval(interp, text);
    mem_free_and_null(&text);

    restore_arguments(interp, saved);
    interp->script_file = outer_file;
    if (code == SCRIPT_RETURN)
        code = SCRIPT_OK;
    if (code == SCRIPT_ERROR) {
        char where[200];
        std::snprintf(where, sizeof where, "\n    (file \"%.150s\" line %d)", expanded.c_str(),
                      interp->error_line);
        error_info_add(interp, where);
    }
    return code;
}

int script_split_run_args(ScriptInterp* interp, char* line, char** words) {
    int count = 0;
    char* p = line;
    for (;;) {
        while (is_blank(*p))
            ++p;
        if (!*p)
            break;
        char* word = p;
        if (*p == '"' || *p == '\'') {
            const char quote = *p++;
            word = p;
            char* close = std::strchr(p, quote);
            if (close) {
                *close = 0;
                p = close + 1;
            } else {
                p += std::strlen(p);
            }
        } else {
            bool is_switch = false;
            if (*p == '/') {
                char* eq = p + 1;
                while (*eq && *eq != '=' && !is_blank(*eq))
                    ++eq;
                if (*eq == '=') {
                    std::string name(p + 1, eq);
                    if (name.empty()) {
                        // "/=value": the switch goes, its value is read as ordinary words.
                        p = eq + 1;
                        continue;
                    }
                    bool valid = true;
                    for (char& c : name) {
                        valid = valid && is_switch_name_char(c);
                        if (c >= 'A' && c <= 'Z')
                            c = static_cast<char>(c - 'A' + 'a');
                    }
                    if (valid) {
                        // The value is stored as given: nothing in it is evaluated.
                        std::string value;
                        p = read_switch_value(eq + 1, &value);
                        if (!var_set(interp, name.c_str(), value.c_str(), VAR_LEAVE_ERR_MSG)) {
                            const std::string message = interp->result;
                            error_box(message.c_str());
                            return -1;
                        }
                        is_switch = true;
                    }
                }
            }
            if (is_switch)
                continue;
            while (*p && !is_blank(*p))
                ++p;
            if (*p)
                *p++ = 0;
        }
        if (count >= RUN_LINE_WORDS) {
            error_box(trToBuffer(RUN_LINE_TOO_MANY_ARGUMENTS));
            return -1;
        }
        words[count++] = word;
    }
    return count;
}

int Msl_RunCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 2)
        return usage_error(interp, argv[0], "fileName");
    return script_eval_file(interp, argv[1], argc, argv);
}
