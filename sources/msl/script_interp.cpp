/*
 * Sets up a script interpreter, answers lookups in its tables and frees it again. interp_create
 * fills the hash tables for commands, keywords, terminal modes and key names, and the lookup
 * functions read them later. Commands can be added, replaced or removed at run time, and each
 * one's delete procedure runs before its data is let go. nesting_enter limits how deep evaluation
 * goes, by a count and by the stack left in the thread. interp_delete goes by the same count, and
 * frees the interpreter only when no level is running.
 */
#include "msl/script_interp.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "display/key_codes.h"
#include "engine/term_modes.h"
#include "msl/script_commands.h"
#include "msl/script_runner.h"
#include "msl/terminal_commands.h"
#include "msl/terminal_params.h"
#include "msl/script_expr.h"
#include "msl/script_lists.h"
#include "msl/script_proc.h"
#include "msl/script_result.h"
#include "msl/script_vars.h"

namespace {

// Stack that evaluation leaves free at the far end of a thread's stack, for what the deepest
// level runs without entering a level of its own: a command's frames, the error trail, a dialog
// a command opens. A thread with a small stack leaves a quarter of it.
constexpr size_t STACK_RESERVE = 256 * 1024;

// The lowest address of this thread's stack at which a new level may still start (stacks grow
// down wherever the program runs): 0 until it is asked, 1 when the thread's stack is not known.
thread_local uintptr_t stack_floor = 0;

// Works out the floor from the thread's real stack. With 8 MB the reserve is the full 256 KB, with
// 512 KB it is a quarter, 128 KB. A failure gives 1 and not 0, so that nesting_enter does not ask
// again and its address test lets each level pass.
uintptr_t find_stack_floor() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0)
        return 1;
    void* lowest = nullptr;
    size_t size = 0;
    const int failed = pthread_attr_getstack(&attributes, &lowest, &size);
    // pthread_getattr_np has filled in the attributes, so they are destroyed before the failure
    // test can return.
    pthread_attr_destroy(&attributes);
    if (failed || !lowest || size == 0)
        return 1;
    return reinterpret_cast<uintptr_t>(lowest) + std::min(STACK_RESERVE, size / 4);
}

// A command whose procedure joins the program later: it says so instead of doing nothing.
int not_available_cmd(void*, ScriptInterp* interp, int, char** argv) {
    result_reset(interp);
    result_append(interp, "command \"", argv[0], "\" is not available yet", nullptr);
    return SCRIPT_ERROR;
}

// Ties a command name to the procedure that runs it.
struct BuiltinProc {
    const char* name;
    ScriptCmdProc proc;
};

// Read only through builtin_proc while an interpreter is created. An entry takes effect when
// builtin_command_names holds the name too, since interp_create walks that list and not this one.
// Two names may share a procedure, as "remove-submenu" and "remove-parent-menu" do.
const BuiltinProc builtin_procs[] = {
    {"append", &Msl_AppendCmd},     {"array", &Msl_ArrayCmd},       {"break", &Msl_BreakCmd},
    {"case", &Msl_CaseCmd},         {"catch", &Msl_CatchCmd},       {"concat", &Msl_ConcatCmd},
    {"continue", &Msl_ContinueCmd}, {"error", &Msl_ErrorCmd},       {"eval", &Msl_EvalCmd},
    {"expr", &Msl_ExprCmd},         {"for", &Msl_ForCmd},           {"foreach", &Msl_ForeachCmd},
    {"format", &Msl_FormatCmd},     {"global", &Msl_GlobalCmd},     {"if", &Msl_IfCmd},
    {"incr", &Msl_IncrCmd},         {"info", &Msl_InfoCmd},         {"iscommand", &Msl_IscommandCmd},
    {"join", &Msl_JoinCmd},         {"lappend", &Msl_LappendCmd},   {"lindex", &Msl_LindexCmd},
    {"linsert", &Msl_LinsertCmd},   {"list", &Msl_ListCmd},         {"llength", &Msl_LlengthCmd},
    {"lrange", &Msl_LrangeCmd},     {"lreplace", &Msl_LreplaceCmd}, {"lsearch", &Msl_LsearchCmd},
    {"lsort", &Msl_LsortCmd},       {"proc", &Msl_ProcCmd},         {"rename", &Msl_RenameCmd},
    {"return", &Msl_ReturnCmd},     {"scan", &Msl_ScanCmd},         {"split", &Msl_SplitCmd},
    {"string", &Msl_StringCmd},     {"switch", &Msl_SwitchCmd},     {"trace", &Msl_TraceCmd},
    {"unset", &Msl_UnsetCmd},       {"uplevel", &Msl_UplevelCmd},   {"upvar", &Msl_UpvarCmd},
    {"while", &Msl_WhileCmd},       {"regexp", &Msl_RegexpCmd},     {"regsub", &Msl_RegsubCmd},
    {"open", &Msl_OpenCmd},         {"close", &Msl_CloseCmd},       {"gets", &Msl_GetsCmd},
    {"puts", &Msl_PutsCmd},         {"read", &Msl_ReadCmd},         {"write", &Msl_WriteCmd},
    {"seek", &Msl_SeekCmd},         {"tell", &Msl_TellCmd},         {"eof", &Msl_EofCmd},
    {"flush", &Msl_FlushCmd},       {"pwd", &Msl_PwdCmd},           {"cd", &Msl_CdCmd},
    {"md", &Msl_MdCmd},             {"date", &Msl_DateCmd},         {"time", &Msl_TimeCmd},
    {"file", &Msl_FileCmd},         {"glob", &Msl_GlobCmd},         {"history", &Msl_HistoryCmd},
    // The terminal, session and window commands.
    {"set", &Msl_SetCmd},
    {"get", &Msl_GetCmd},
    {"toggle", &Msl_ToggleCmd},
    {"run", &Msl_RunCmd},
    {"key", &Msl_KeyCmd},
    {"keycode", &Msl_KeycodeCmd},
    {"button", &Msl_ButtonCmd},
    {"func", &Msl_FuncCmd},
    {"pad", &Msl_PadCmd},
    {"paste", &Msl_PasteCmd},
    {"wait-on-paste", &Msl_WaitOnPasteCmd},
    {"send", &Msl_SendCmd},
    {"send-as-is", &Msl_SendAsIsCmd},
    {"send-raw-data", &Msl_SendRawDataCmd},
    {"wait", &Msl_WaitCmd},
    {"cursor", &Msl_CursorCmd},
    {"screen", &Msl_ScreenCmd},
    {"screen-rect", &Msl_ScreenRectCmd},
    {"unprotected-field", &Msl_UnprotectedFieldCmd},
    {"display", &Msl_DisplayCmd},
    {"clear-screen", &Msl_ClearScreenCmd},
    {"send-break", &Msl_SendBreakCmd},
    {"send-abort-output", &Msl_SendAbortOutputCmd},
    {"ascii-code", &Msl_AsciiCodeCmd},
    {"color", &Msl_ColorCmd},
    {"lock-columns", &Msl_LockColumnsCmd},
    {"unlock-columns", &Msl_UnlockColumnsCmd},
    {"exit-emulator", &Msl_ExitEmulatorCmd},
    {"exit-script", &Msl_ExitScriptCmd},
    {"send-file", &Msl_SendFileCmd},
    {"recv-file", &Msl_RecvFileCmd},
    {"send-ascii-file", &Msl_SendAsciiFileCmd},
    {"send-binary-file", &Msl_SendBinaryFileCmd},
    {"recv-ascii-file", &Msl_RecvAsciiFileCmd},
    {"recv-binary-file", &Msl_RecvBinaryFileCmd},
    {"recv-ascii-stop", &Msl_RecvAsciiStopCmd},
    {"recv-binary-stop", &Msl_RecvBinaryStopCmd},
    {"send-indfile", &Msl_SendIndfileCmd},
    {"recv-indfile", &Msl_RecvIndfileCmd},
    {"print-screen", &Msl_PrintScreenCmd},
    {"print-file", &Msl_PrintFileCmd},
    {"start-auto-print", &Msl_StartAutoPrintCmd},
    {"stop-auto-print", &Msl_StopAutoPrintCmd},
    {"toggle-auto-print", &Msl_ToggleAutoPrintCmd},
    {"open-printer-file", &Msl_OpenPrinterFileCmd},
    {"get-printer-name", &Msl_GetPrinterNameCmd},
    {"auto-update-printer", &Msl_AutoUpdatePrinterCmd},
    {"use-default-printer", &Msl_UseDefaultPrinterCmd},
    {"ring-bell", &Msl_RingBellCmd},
    {"session", &Msl_SessionCmd},
    {"capture", &Msl_CaptureCmd},
    {"emulator", &Msl_EmulatorCmd},
    {"indfile", &Msl_IndfileCmd},
    {"window", &Msl_WindowCmd},
    {"message", &Msl_MessageCmd},
    {"input-line", &Msl_InputLineCmd},
    {"input-password", &Msl_InputPasswordCmd},
    {"status-message", &Msl_StatusMessageCmd},
    {"menu", &Msl_MenuCmd},
    {"open-setup-file", &Msl_OpenSetupFileCmd},
    {"open-keyboard-file", &Msl_OpenKeyboardFileCmd},
    {"open-tap-deck-file", &Msl_OpenTapDeckFileCmd},
    {"activate-menu-item", &Msl_ActivateMenuItemCmd},
    {"remove-menu-item", &Msl_RemoveMenuItemCmd},
    {"remove-submenu", &Msl_RemoveSubmenuCmd},
    {"remove-parent-menu", &Msl_RemoveSubmenuCmd},
    {"copy-to-clipboard", &Msl_CopyToClipboardCmd},
    {"copy-from-clipboard", &Msl_CopyFromClipboardCmd},
    {"paste-from-clipboard", &Msl_PasteFromClipboardCmd},
    {"getenv", &Msl_GetenvCmd},
    {"exec", &Msl_ExecCmd},
    {"url-list", &Msl_UrlListCmd},
    {"delete-file", &Msl_DeleteFileCmd},
    {"rename-file", &Msl_RenameFileCmd},
    {"move-file", &Msl_MoveFileCmd},
    {"copy-file", &Msl_CopyFileCmd},
};

// Does not return null: a name without an entry gets not_available_cmd, so a listed command can be
// called either way. The plain search from the start is done once per name when an interpreter is
// created.
ScriptCmdProc builtin_proc(const char* name) {
    for (const BuiltinProc& b : builtin_procs)
        if (std::strcmp(b.name, name) == 0)
            return b.proc;
    return &not_available_cmd;
}

// Stores the code as the entry's value. If a name comes twice, the first code stays.
void load_keyword(HashTable* table, const char* name, int code) {
    int is_new = 0;
    Tcl_HashEntry* entry = Tcl_CreateHashEntry(table, name, &is_new);
    if (is_new)
        Tcl_SetHashVal(entry, code);
}

// The cast to unsigned char matters, because tolower is undefined for the negative values a plain
// char can hold.
std::string lower_case_keyword(const char* keyword) {
    std::string lower = keyword;
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The caller picks the answer for an unknown keyword, so that it can be told from the codes of its
// table.
int lookup_code(HashTable* table, const char* keyword, int missing) {
    Tcl_HashEntry* entry = Tcl_FindHashEntry(table, keyword);
    return entry ? Tcl_GetHashVal<int>(entry) : missing;
}

// Frees what the interpreter owns and then the interpreter itself. The session and the window are
// only pointed to and are left alone.
void free_interp(ScriptInterp* interp) {
    // Global variables go first: their unset traces may still look up commands.
    delete_var_table(interp, &interp->global_table,
                     VAR_GLOBAL_ONLY | VAR_INTERP_DESTROYED);
    HashSearch search;
    for (Tcl_HashEntry* e = hash_first_entry(&interp->command_table, &search); e;
         e = hash_next_entry(&search)) {
        // The delete procedure runs before the Command is freed, since both its address and its
        // data are read from there.
        Command* command = Tcl_GetHashPtr<Command>(e);
        if (command->delete_proc)
            command->delete_proc(command->delete_data);
        std::free(command);
    }
    hash_table_delete(&interp->command_table);
    // The keyword tables hold plain numbers, so their entries have nothing of their own to free.
    hash_table_delete(&interp->value_table);
    hash_table_delete(&interp->mode_table);
    hash_table_delete(&interp->pc_key_table);
    hash_table_delete(&interp->host_key_table);
    // The values here are allocated blocks, so they are freed one by one before the table that
    // leads to them goes.
    for (Tcl_HashEntry* e = hash_first_entry(&interp->math_function_table, &search); e;
         e = hash_next_entry(&search))
        std::free(Tcl_GetHashPtr<void>(e));
    hash_table_delete(&interp->math_function_table);
    result_free(interp);
    std::free(interp->return_error_info);
    std::free(interp->return_error_code);
    // If history was never used, num_events is 0 and events is null, so the loop does not run and
    // the free does nothing.
    for (int i = 0; i < interp->num_events; ++i)
        std::free(interp->events[i].command);
    std::free(interp->events);
    std::free(interp->append_result);
    regexp_cache_free(interp);
    std::free(interp->current_dir);
    std::free(interp);
}

}  // namespace

// Builds an interpreter that is ready to evaluate. The caller owns it and gives it back through
// interp_delete; session and window are stored as they are.
ScriptInterp* interp_create(Session* session, void* window) {
    // The zeroed block gives each field not set below its starting value: no events, no nesting,
    // no flags and null pointers.
    ScriptInterp* interp = static_cast<ScriptInterp*>(std::calloc(1, sizeof(ScriptInterp)));
    interp->session = session;
    interp->window = window;
    // The result starts in a buffer inside the structure, so a plain copy of an interpreter would
    // still point into the first one.
    interp->result = interp->result_space;
    interp->nesting_limit = NESTING_LIMIT;
    interp->value_limit = VALUE_LIMIT;
    // Zero is the length of an empty pattern, so an unused cache slot is marked with -1.
    for (int i = 0; i < REGEXP_CACHE_SLOTS; ++i)
        interp->pattern_lengths[i] = -1;
    // Revisions stay off until record_and_eval evaluates an event and sets this to 0.
    interp->revision_disables = 1;
    // The doubled percent sign comes out as one, so the stored format is "%.12g". precision holds
    // the same 12 and has to agree with it.
    std::snprintf(interp->number_format, sizeof interp->number_format, "%%.%dg", 12);
    interp->precision = 12;

    HashTable* tables[] = {&interp->command_table, &interp->value_table, &interp->mode_table,
                           &interp->pc_key_table,  &interp->host_key_table,
                           &interp->math_function_table, &interp->global_table};
    // The tables must be set up before the loops below add the first entry.
    for (HashTable* t : tables)
        hash_table_init(t, HASH_TEXT_KEYS);

    // A name listed twice is skipped the second time; a new Command there would replace the first
    // one, which nothing would then free. The built-in commands have no client data or delete
    // procedure, as calloc leaves both null.
    for (const char* name : builtin_command_names) {
        int is_new = 0;
        Tcl_HashEntry* entry = Tcl_CreateHashEntry(&interp->command_table, name, &is_new);
        if (!is_new)
            continue;
        Command* command = static_cast<Command*>(std::calloc(1, sizeof(Command)));
        command->proc = builtin_proc(name);
        Tcl_SetHashPtr(entry, command);
    }
    // Each of these arrays ends with an entry whose name is null, and an array without it would be
    // read past its end.
    for (const ScriptKeyword* k = value_keywords; k->name; ++k)
        load_keyword(&interp->value_table, k->name, k->code);
    for (const ParamTable<char>* m = script_mode_names; m->name; ++m)
        load_keyword(&interp->mode_table, m->name, m->code);
    for (const KeyName* k = pc_key_names; k->name; ++k)
        load_keyword(&interp->pc_key_table, k->name, k->code);
    for (const KeyName* k = host_key_names; k->name; ++k)
        load_keyword(&interp->host_key_table, k->name, k->code);

    precision_trace_install(interp);
    return interp;
}

// Marks the interpreter as deleted, and frees it at once if no evaluation is under way. A script
// can ask for this while it runs, and the levels above it still use the structure, so in that case
// only the flag is set.
void interp_delete(ScriptInterp* interp) {
    interp->flags |= INTERP_DELETED;
    if (interp->nesting_level > 0)
        return;
    free_interp(interp);
}

// Asks for one more level of evaluation. True means nesting_level has gone up by one, which the
// caller has to take back when the level ends; false leaves it as it was.
bool nesting_enter(ScriptInterp* interp) {
    if (interp->nesting_level >= interp->nesting_limit)
        return false;
    // The levels' frames differ in size from one road to another and from build to build; the
    // room left is what decides whether one more fits.
    if (stack_floor == 0)
        stack_floor = find_stack_floor();
    // The address of this function's own frame shows how far down the stack has come. Below the
    // floor the level is refused even if the count would allow it, which leaves the reserve for
    // the work of the deepest level.
    if (reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stack_floor)
        return false;
    ++interp->nesting_level;
    return true;
}

// Adds a command or replaces the one of that name. A replaced command keeps its Command structure,
// so a pointer from command_find stays valid but then leads to the new procedure.
void command_create(ScriptInterp* interp, const char* name, ScriptCmdProc proc,
                    void* client_data, ScriptDeleteProc delete_proc) {
    int is_new = 0;
    Tcl_HashEntry* entry = Tcl_CreateHashEntry(&interp->command_table, name, &is_new);
    Command* command = nullptr;
    if (is_new) {
        command = static_cast<Command*>(std::calloc(1, sizeof(Command)));
        Tcl_SetHashPtr(entry, command);
    } else {
        command = Tcl_GetHashPtr<Command>(entry);
        // The old data is released before the fields are overwritten, because its delete procedure
        // and pointer are known only from them.
        if (command->delete_proc)
            command->delete_proc(command->delete_data);
    }
    command->proc = proc;
    command->client_data = client_data;
    command->delete_proc = delete_proc;
    // The delete procedure is given the same pointer as the command itself.
    command->delete_data = client_data;
}

// Removes a command and returns 0, or -1 if there is none of that name. The delete procedure runs
// while the name is still in the table, and pointers taken earlier from command_find are dead
// afterwards.
int command_delete(ScriptInterp* interp, const char* name) {
    Tcl_HashEntry* entry = Tcl_FindHashEntry(&interp->command_table, name);
    if (!entry)
        return -1;
    Command* command = Tcl_GetHashPtr<Command>(entry);
    if (command->delete_proc)
        command->delete_proc(command->delete_data);
    std::free(command);
    Tcl_DeleteHashEntry(entry);
    return 0;
}

// The returned Command still belongs to the table and must not be freed by the caller; null means
// the name is unknown.
Command* command_find(ScriptInterp* interp, const char* name) {
    Tcl_HashEntry* entry = Tcl_FindHashEntry(&interp->command_table, name);
    return entry ? Tcl_GetHashPtr<Command>(entry) : nullptr;
}

// Gives 0 for an unknown keyword, unlike the other lookups here, which give -1.
int lookup_script_value(ScriptInterp* interp, const char* keyword) {
    return lookup_code(&interp->value_table, keyword, 0);
}

int lookup_script_value_of_kind(ScriptInterp* interp, const char* keyword, int kind) {
    Tcl_HashEntry* entry = Tcl_FindHashEntry(&interp->value_table, keyword);
    if (!entry)
        return -1;
    int code = Tcl_GetHashVal<int>(entry);
    // Code 103 is accepted for each kind and gives 0. Without this test it would pass only where
    // kind is 103 itself.
    if (code == 103)
        return 0;
    // The low eight bits of a code are its kind and the bits above them the value. Code 773, which
    // is 3 * 256 + 5, gives 3 for kind 5 and -1 for other kinds.
    if ((code & 0xFF) != kind)
        return -1;
    return code >> 8;
}

int lookup_term_mode_name(ScriptInterp* interp, const char* keyword) {
    return lookup_code(&interp->mode_table, keyword, -1);
}

// Key names are written in any case ("F5", "Enter"); the tables hold them in lower case. A
// host key of one character is that character itself, so its case stays.
int lookup_pc_key_name(ScriptInterp* interp, const char* keyword) {
    return lookup_code(&interp->pc_key_table, lower_case_keyword(keyword).c_str(), -1);
}

// Tries the keyword as written and then in lower case. "Enter" can thus be found as "enter", while
// a single "A" that is not in the table stays unknown and is not taken for "a".
int lookup_host_key_name(ScriptInterp* interp, const char* keyword) {
    const int code = lookup_code(&interp->host_key_table, keyword, -1);
    if (code >= 0 || std::strlen(keyword) < 2)
        return code;
    return lookup_code(&interp->host_key_table, lower_case_keyword(keyword).c_str(), -1);
}

// Puts the usage message in place of the result, for example wrong # args: should be "history keep
// number". It returns SCRIPT_ERROR so that a command can return the call directly.
int usage_error(ScriptInterp* interp, const char* argv0, const char* usage) {
    result_reset(interp);
    result_append(interp, "wrong # args: should be \"", argv0, " ", usage, "\"", nullptr);
    return SCRIPT_ERROR;
}

// Looks only at the command table, so a built-in name that still runs not_available_cmd also gives
// 1.
int Msl_IscommandCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return usage_error(interp, argv[0], "command-name");
    // The two answers are string literals that last as long as the program, which is why they can
    // be passed as static.
    result_set(interp, command_find(interp, argv[1]) ? "1" : "0", RESULT_STATIC);
    return SCRIPT_OK;
}
