/*
 * Defines script procedures, runs them, and lets a script be evaluated in the variables of an
 * outer call. Msl_ProcCmd parses the argument specifiers into a linked list, copies the body, and
 * registers proc_invoke as the command with the Procedure as its client data. A call pushes a
 * ProcFrame that lives on the C stack, binds the arguments as variables in it, evaluates the body,
 * and pops the frame again. The interpreter's frame and var_frame pointers are the shared state:
 * get_frame walks the var_frame chain to find a level, and Msl_UplevelCmd swaps var_frame for the
 * length of one evaluation.
 */
#include "msl/script_proc.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "msl/script_convert.h"
#include "msl/script_eval.h"
#include "msl/script_interp.h"
#include "msl/script_lists.h"
#include "msl/script_result.h"
#include "msl/script_vars.h"

namespace {

void free_arguments(ProcArgument* arg) {
    while (arg) {
        // The link must be read before the node that holds it is freed.
        ProcArgument* next = arg->next;
        std::free(arg);
        arg = next;
    }
}

// The command holds one reference and a call holds another while its body runs, so deleting the
// command in mid-call drops the count from 2 to 1 and the body text stays valid until the
// evaluation returns.
void release_procedure(Procedure* proc) {
    if (--proc->ref_count > 0)
        return;
    std::free(proc->body);
    free_arguments(proc->args);
    std::free(proc);
}

void proc_delete(void* client_data) { release_procedure(static_cast<Procedure*>(client_data)); }

}  // namespace

// Nothing is registered until every specifier has parsed, so a failed definition leaves the
// command table untouched. Each failure inside the loop frees the list built so far as well as the
// split arrays.
int Msl_ProcCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 4)
        return usage_error(interp, argv[0], "name args body");
    int count = 0;
    char** specs = nullptr;
    if (Tcl_SplitList(interp, argv[2], &count, &specs) != 0)
        return SCRIPT_ERROR;
    ProcArgument* first = nullptr;
    // Points at the link to fill next, so arguments are kept in call order without a special case
    // for the first.
    ProcArgument** tail = &first;
    for (int i = 0; i < count; ++i) {
        int fields = 0;
        char** field = nullptr;
        if (Tcl_SplitList(interp, specs[i], &fields, &field) != 0) {
            free_arguments(first);
            std::free(specs);
            return SCRIPT_ERROR;
        }
        const char* problem = nullptr;
        // The count is tested before field[0] is read, since an empty specifier splits into no
        // fields.
        if (fields > 2)
            problem = "fields";
        else if (fields == 0 || field[0][0] == '\0')
            problem = "name";
        if (problem) {
            result_reset(interp);
            if (*problem == 'f')
                result_append(interp, "too many fields in argument specifier \"", specs[i], "\"",
                              nullptr);
            else
                result_append(interp, "procedure \"", argv[1], "\" has argument with no name",
                              nullptr);
            std::free(field);
            free_arguments(first);
            std::free(specs);
            return SCRIPT_ERROR;
        }
        size_t name_length = std::strlen(field[0]);
        // Zero means no default; an empty default still counts 1 for its NUL, which keeps it
        // distinct from a missing one.
        size_t default_length = fields == 2 ? std::strlen(field[1]) + 1 : 0;
        // Node, name and default share one block, so a single free releases them. For "x 10" the
        // name length is 1 and the default takes 3 bytes, starting at name + 2. The name's own NUL
        // is not counted here and relies on the room for name within the struct.
        ProcArgument* arg = static_cast<ProcArgument*>(
            std::malloc(sizeof(ProcArgument) + name_length + default_length));
        std::memcpy(arg->name, field[0], name_length + 1);
        arg->default_value = nullptr;
        if (fields == 2) {
            arg->default_value = arg->name + name_length + 1;
            std::memcpy(arg->default_value, field[1], default_length);
        }
        arg->next = nullptr;
        *tail = arg;
        tail = &arg->next;
        std::free(field);
    }
    std::free(specs);
    Procedure* proc = static_cast<Procedure*>(std::malloc(sizeof(Procedure)));
    proc->interp = interp;
    proc->ref_count = 1;
    size_t body_length = std::strlen(argv[3]);
    proc->body = static_cast<char*>(std::malloc(body_length + 1));
    std::memcpy(proc->body, argv[3], body_length + 1);
    proc->args = first;
    command_create(interp, argv[1], &proc_invoke, proc, &proc_delete);
    return SCRIPT_OK;
}

int proc_invoke(void* client_data, ScriptInterp* interp, int argc, char** argv) {
    Procedure* proc = static_cast<Procedure*>(client_data);
    ProcFrame frame;
    hash_table_init(&frame.var_table, HASH_TEXT_KEYS);
    // Level 0 is the global level and has no frame, so a call made from there gets level 1.
    frame.level = interp->var_frame ? interp->var_frame->level + 1 : 1;
    frame.argc = argc;
    frame.argv = argv;
    frame.caller = interp->frame;
    frame.caller_var = interp->var_frame;
    interp->frame = &frame;
    interp->var_frame = &frame;
    interp->return_code = SCRIPT_OK;

    int code = SCRIPT_OK;
    int next = 1;
    for (ProcArgument* arg = proc->args; arg; arg = arg->next) {
        // "args" is special only as the last parameter. With parameters "a args" and the call "f 1
        // 2 3", a is 1 and args becomes the list "2 3"; with nothing left over it is an empty
        // list. Setting next to argc keeps the surplus check below from firing.
        if (!arg->next && std::strcmp(arg->name, "args") == 0) {
            char* list = list_merge(argc - next, argv + next, interp->value_limit);
            if (!list) {
                code = result_too_long(interp);
                break;
            }
            var_set(interp, arg->name, list, 0);
            std::free(list);
            next = argc;
            break;
        }
        const char* value = nullptr;
        if (next < argc)
            value = argv[next++];
        else if (arg->default_value)
            value = arg->default_value;
        if (!value) {
            result_append(interp, "no value given for parameter \"", arg->name, "\" to \"",
                          argv[0], "\"", nullptr);
            code = SCRIPT_ERROR;
            break;
        }
        var_set(interp, arg->name, value, 0);
    }
    if (code == SCRIPT_OK && next < argc) {
        result_append(interp, "called \"", argv[0], "\" with too many arguments", nullptr);
        code = SCRIPT_ERROR;
    }
    if (code == SCRIPT_OK) {
        // The body may delete or redefine its own procedure, so this reference keeps the text
        // alive while it is evaluated. After the release proc may be gone and must not be used.
        proc->ref_count++;
        code = Tcl_Eval(interp, proc->body);
        release_procedure(proc);
        switch (code) {
        case SCRIPT_RETURN:
            // A return ends the procedure with the code stored beside it, which is then reset so
            // that it can't leak into a later return. As the switch has already chosen its case, a
            // stored break or continue goes to the caller as it is, unlike one raised directly in
            // the body.
            code = interp->return_code;
            interp->return_code = SCRIPT_OK;
            if (code == SCRIPT_ERROR) {
                var_set2(interp, "errorCode", nullptr,
                         interp->return_error_code ? interp->return_error_code : "NONE",
                         VAR_GLOBAL_ONLY);
                interp->flags |= ERROR_CODE_SET;
                if (interp->return_error_info) {
                    var_set2(interp, "errorInfo", nullptr, interp->return_error_info,
                             VAR_GLOBAL_ONLY);
                    interp->flags |= ERR_IN_PROGRESS;
                }
            }
            break;
        case SCRIPT_ERROR: {
            char line[120];
            // The name is cut at 50 bytes so that the whole message fits the buffer.
            std::snprintf(line, sizeof line, "\n    (procedure \"%.50s\" line %d)", argv[0],
                          interp->error_line);
            error_info_add(interp, line);
            break;
        }
        case SCRIPT_BREAK:
            result_set(interp, "invoked \"break\" outside of a loop", RESULT_STATIC);
            code = SCRIPT_ERROR;
            break;
        case SCRIPT_CONTINUE:
            result_set(interp, "invoked \"continue\" outside of a loop", RESULT_STATIC);
            code = SCRIPT_ERROR;
            break;
        default:
            break;
        }
    }
    // Binding errors come through here too: the frame is on this function's stack, so no path may
    // return while the interpreter still points at it.
    interp->frame = frame.caller;
    interp->var_frame = frame.caller_var;
    delete_var_table(interp, &frame.var_table, 0);
    return code;
}

Procedure* proc_of_command(const Command* command) {
    // The function pointer serves as the type tag: client_data is a Procedure only for commands
    // registered with proc_invoke.
    if (!command || command->proc != &proc_invoke)
        return nullptr;
    return static_cast<Procedure*>(command->client_data);
}

Procedure* proc_find(ScriptInterp* interp, const char* name) {
    return proc_of_command(command_find(interp, name));
}

// Answers 1 when text was a level, 0 when it was not and the caller's level is used, and -1 with a
// message on error. "#2" is absolute, while "2" counts outward, so from level 3 it means level 1.
// Any text starting with a digit must parse as a number.
int get_frame(ScriptInterp* interp, const char* text, ProcFrame** frame_out) {
    int current = interp->var_frame ? interp->var_frame->level : 0;
    int level = 0;
    int taken = 1;
    if (text[0] == '#') {
        int32_t n = 0;
        if (parse_int(interp, text + 1, &n) != 0)
            return -1;
        if (n < 0) {
            result_reset(interp);
            result_append(interp, "bad level \"", text, "\"", nullptr);
            return -1;
        }
        level = n;
    } else if (std::isdigit(static_cast<unsigned char>(text[0]))) {
        int32_t n = 0;
        if (parse_int(interp, text, &n) != 0)
            return -1;
        level = current - n;
    } else {
        level = current - 1;
        taken = 0;
    }
    ProcFrame* frame = nullptr;
    // Level 0 leaves the frame null, which stands for the global variables. A level below 0, such
    // as one step out from the global level, matches no frame and is an error.
    if (level != 0) {
        for (frame = interp->var_frame; frame; frame = frame->caller_var)
            if (frame->level == level)
                break;
        if (!frame) {
            result_reset(interp);
            result_append(interp, "bad level \"", text, "\"", nullptr);
            return -1;
        }
    }
    *frame_out = frame;
    return taken;
}

int Msl_UplevelCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 2)
        return usage_error(interp, argv[0], "?level? command ?arg ...?");
    ProcFrame* frame = nullptr;
    int taken = get_frame(interp, argv[1], &frame);
    if (taken < 0)
        return SCRIPT_ERROR;
    // Skips the level word if there was one: in "uplevel 1 set x 5" the script starts at argv[2].
    int first = 1 + taken;
    if (first >= argc)
        return usage_error(interp, argv[0], "?level? command ?arg ...?");
    char* joined = nullptr;
    // A single word is evaluated as it stands; only several words need joining, and that copy must
    // live until the evaluation ends.
    if (argc - first > 1) {
        joined = concat_words(argc - first, argv + first, interp->value_limit);
        if (!joined)
            return result_too_long(interp);
    }
    ProcFrame* saved = interp->var_frame;
    // Only var_frame moves, so variables resolve in the chosen frame while interp->frame still
    // names the running call. It must be put back on errors too, hence no return before the
    // restore.
    interp->var_frame = frame;
    const int code = Tcl_Eval(interp, joined ? joined : argv[first]);
    std::free(joined);
    if (code == SCRIPT_ERROR) {
        char line[60];
        std::snprintf(line, sizeof line, "\n    (\"uplevel\" body line %d)", interp->error_line);
        error_info_add(interp, line);
    }
    interp->var_frame = saved;
    return code;
}
