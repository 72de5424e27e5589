// The script interpreter: one ScriptInterp per process runs every script of the program (files,
// typed commands, key and button scripts, the sign-on script, mv.cfg). It holds the command
// table, the keyword tables of the terminal commands, the global variables, the result and the
// error trail, and the stop flag.
#pragma once

#include <cstddef>

#include "msl/hash_table.h"

struct Session;
struct ScriptInterp;
struct ProcFrame;
struct ActiveVarTrace;
struct LentWords;

// Completion codes of Tcl_Eval and of every command procedure.
constexpr int SCRIPT_OK = 0;
constexpr int SCRIPT_ERROR = 1;
constexpr int SCRIPT_RETURN = 2;
constexpr int SCRIPT_BREAK = 3;
constexpr int SCRIPT_CONTINUE = 4;
constexpr int SCRIPT_STOPPED = 5;

using ScriptCmdProc = int (*)(void* client_data, ScriptInterp* interp, int argc, char** argv);
using ScriptDeleteProc = void (*)(void* client_data);
// How a result text is released when it is replaced.
using ScriptFreeProc = void (*)(char* text);

struct Command {
    ScriptCmdProc proc;
    void* client_data;
    ScriptDeleteProc delete_proc;
    void* delete_data;
};

// Interpreter flags.
constexpr int INTERP_DELETED = 1;
constexpr int ERR_IN_PROGRESS = 2;     // errorInfo is being extended
constexpr int ERR_ALREADY_LOGGED = 4;  // this level's command is already in errorInfo
constexpr int ERROR_CODE_SET = 8;
constexpr int MATH_FUNCS_LOADED = 16;
constexpr int RESULT_TOO_LONG = 32;  // a result would have passed value_limit; the command fails

// Evaluation flags for the next Tcl_Eval.
constexpr int EVAL_BRACKET_TERM = 1;     // the script ends at "]"
constexpr int EVAL_RECORD_BOUNDS = 256;  // record each command's first and last character

constexpr int RESULT_SPACE = 200;
constexpr int NESTING_LIMIT = 1000;
// The message of an evaluation that would nest deeper than the interpreter allows.
constexpr const char* NESTING_MESSAGE = "too many nested calls to Tcl_Eval (infinite loop?)";
// Sizes of a variable's value are ints: its text and terminating zero must fit one.
constexpr long long VALUE_LIMIT = 2147483646;
constexpr int REGEXP_CACHE_SLOTS = 5;

struct HistoryEvent {
    char* command;
    int bytes_available;
};

struct ScriptInterp {
    char* result;
    ScriptFreeProc free_proc;
    int error_line;
    Session* session;
    void* window;
    // Legacy terminal statements.
    int legacy_initialised;
    int legacy_debug;
    int legacy_echo;
    int stop_requested;
    int legacy_keyboard_locked;
    int legacy_wait_timeout;

    HashTable command_table;
    HashTable value_table;
    HashTable mode_table;
    HashTable pc_key_table;
    HashTable host_key_table;
    HashTable math_function_table;
    HashTable global_table;

    int nesting_level;
    int nesting_limit;
    // The longest value a variable may hold, in bytes (VALUE_LIMIT unless a test lowers it).
    long long value_limit;
    ProcFrame* frame;      // the running procedure's frame; null at global level
    ProcFrame* var_frame;  // where variables are looked up; null at global level
    ActiveVarTrace* active_traces;

    // What the "return" command asks a procedure to report.
    int return_code;
    char* return_error_info;
    char* return_error_code;

    // Command history.
    int num_events;
    HistoryEvent* events;
    int cur_event;
    int cur_event_num;
    void* revisions;
    char* history_first;
    int revision_disables;
    const char* eval_first;
    const char* eval_last;

    // The buffer that result_append works in.
    char* append_result;
    int append_avail;
    int append_used;

    // Compiled regular expressions, most recently used first.
    char* patterns[REGEXP_CACHE_SLOTS];
    int pattern_lengths[REGEXP_CACHE_SLOTS];
    void* regexps[REGEXP_CACHE_SLOTS];

    char number_format[10];
    int precision;

    int cmd_count;
    // When above 0, the stop flag is raised once cmd_count reaches it: a bounded run of a
    // script that must not run for ever (the fuzz target).
    int command_limit;
    int no_eval;
    int eval_flags;
    const char* term_ptr;  // where the last Tcl_Eval stopped reading
    // What the evaluation whose command runs lends to the scripts that command evaluates; null
    // when no command runs.
    const LentWords* lent_words;
    const char* script_file;
    int flags;
    char result_space[RESULT_SPACE + 1];
    char* current_dir;
};

// Never fails. window is only passed along with the requests of the terminal commands.
ScriptInterp* interp_create(Session* session, void* window);
// Frees at once, or when the outermost active Tcl_Eval returns.
void interp_delete(ScriptInterp* interp);
// Adds or replaces a command; a replaced command's delete procedure runs first.
void command_create(ScriptInterp* interp, const char* name, ScriptCmdProc proc,
                    void* client_data, ScriptDeleteProc delete_proc);
// -1 when there is no such command, 0 when it was deleted.
int command_delete(ScriptInterp* interp, const char* name);
Command* command_find(ScriptInterp* interp, const char* name);

// Keyword look-ups of the terminal commands: exact, case-sensitive.
int lookup_script_value(ScriptInterp* interp, const char* keyword);  // 0 when unknown
// The value of a keyword of the given kind; "none" is 0 of every kind; -1 otherwise.
int lookup_script_value_of_kind(ScriptInterp* interp, const char* keyword, int kind);
int lookup_term_mode_name(ScriptInterp* interp, const char* keyword);  // -1 when unknown
int lookup_pc_key_name(ScriptInterp* interp, const char* keyword);     // -1 when unknown
int lookup_host_key_name(ScriptInterp* interp, const char* keyword);   // -1 when unknown

// Enters one more level of nested evaluation: a script, an operand of an expression, the index
// of an array element being read. Answers false, entering nothing, when the level would pass the
// interpreter's nesting limit or when this thread's stack has too little room left for another
// level (a thread with a small stack, or a build whose frames are large); the caller then fails
// with NESTING_MESSAGE.
bool nesting_enter(ScriptInterp* interp);
inline void nesting_leave(ScriptInterp* interp) { --interp->nesting_level; }

// Leaves "wrong # args: should be \"<argv0> <usage>\"" in the result and answers SCRIPT_ERROR.
int usage_error(ScriptInterp* interp, const char* argv0, const char* usage);

// The built-in command table: the names in their load order.
constexpr int BUILTIN_COMMAND_COUNT = 136;
extern const char* const builtin_command_names[BUILTIN_COMMAND_COUNT];
// The keyword tables as loaded into the interpreter.
constexpr int VALUE_TABLE_COUNT = 206;
struct ScriptKeyword {
    const char* name;
    int code;
};
extern const ScriptKeyword value_keywords[VALUE_TABLE_COUNT + 1];

int Msl_IscommandCmd(void* client_data, ScriptInterp* interp, int argc, char** argv);
