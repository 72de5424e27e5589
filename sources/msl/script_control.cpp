// Commands that steer evaluation: conditions, loops, catching and raising errors, evaluation of
// built texts, and "format".
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/clock.h"
#include "display/wait_loops.h"
#include "msl/script_commands.h"
#include "msl/script_convert.h"
#include "msl/script_eval.h"
#include "msl/script_expr.h"
#include "msl/script_interp.h"
#include "msl/script_lists.h"
#include "msl/script_result.h"
#include "msl/script_vars.h"

namespace {

// The format must hold exactly one int conversion, which receives the line. The text is built in a
// fixed buffer, so an overlong one is cut, not overrun.
void add_line_info(ScriptInterp* interp, const char* format, int line) {
    char text[80];
    std::snprintf(text, sizeof text, format, line);
    error_info_add(interp, text);
}

// At most 50 characters of the pattern are quoted, which leaves ample room in the 120-byte buffer
// for the fixed words and for the digits of any int.
void add_arm_info(ScriptInterp* interp, const char* pattern, int line) {
    char text[120];
    std::snprintf(text, sizeof text, "\n    (\"%.50s\" arm line %d)", pattern, line);
    error_info_add(interp, text);
}

// Clears the result before setting the message, so nothing a command or a nested evaluation left
// there is mixed into it. Returning the code lets callers write "return fail(...)".
int fail(ScriptInterp* interp, const char* message) {
    result_reset(interp);
    result_set(interp, message, RESULT_VOLATILE);
    return SCRIPT_ERROR;
}

// The pattern and body words of "case" and "switch": the words themselves, or the elements
// of the one word that is left.
struct ArmWords {
    // Points either into the caller's argv or into split, and is never freed itself. Bodies and
    // patterns taken from it are valid only while both argv and this object live.
    char** words = nullptr;
    int count = 0;
    // Owned here and released by the destructor with a single free, so the early returns of "case"
    // and "switch" need no cleanup. An implicit copy would free the block twice, so keep the
    // object local.
    char** split = nullptr;
    ~ArmWords() { std::free(split); }
    int take(ScriptInterp* interp, int argc, char** argv, int first) {
        words = argv + first;
        count = argc - first;
        // One remaining word is read as a list holding all the patterns and bodies: in "switch x
        // {a {cmd1} b {cmd2}}" the count goes from 1 to 4. An empty list gives a count of 0, which
        // callers check before their loop.
        if (count == 1) {
            if (Tcl_SplitList(interp, words[0], &count, &split) != 0)
                return SCRIPT_ERROR;
            words = split;
        }
        return SCRIPT_OK;
    }
};

}  // namespace

namespace {

// The window gets a turn now and then: it repaints, and a Stop Script or a close request reaches
// the script. A pause longer than TURN_IDLE_MS between two calls means a new stretch of work,
// which gets its first turn only after TURN_MS.
bool work_interrupted = false;

// Polls the host at most once in TURN_MS, and only when somebody calls. For example, with a last
// call at 3000 and the next at 5000, the gap of 2000 restarts the measure, so the poll comes with
// the first call at 5050 or later.
void give_turn_when_due() {
    constexpr int64_t TURN_MS = 50;
    constexpr int64_t TURN_IDLE_MS = 1000;
    static int64_t last_look = 0;
    static int64_t last_turn = 0;
    const int64_t now = clock_now_ms();
    if (now - last_look > TURN_IDLE_MS)
        last_turn = now;
    // Recorded on every call, also when no turn is due, because the idle test measures the gap
    // between calls and not between turns.
    last_look = now;
    if (now - last_turn < TURN_MS)
        return;
    sys_poll_host();
    // The clock is read again because the poll may take long. With the older time, that delay
    // would count towards the next 50 ms, or even pass for an idle gap.
    last_turn = last_look = clock_now_ms();
}

// The clock is read once in CLOCK_ROUNDS loop rounds, or once in CLOCK_ROUNDS commands run since
// the last loop round.
constexpr unsigned CLOCK_ROUNDS = 64;
// Shared by all loops, so nested loops and many short ones add up to the same 64 rounds. Wrapping
// round is harmless, since 64 divides the range of an unsigned evenly.
unsigned loop_rounds = 0;
// Set back to zero at each loop round that is not stopped, and counted up by script_command_round.
unsigned commands_since_round = 0;

}  // namespace

// Under a command budget every round counts as a command, so that a loop whose body runs nothing
// still comes to an end.
bool script_loop_round(ScriptInterp* interp, bool count_round) {
    // A command_limit of zero or less means no budget, and then rounds are not counted here. With
    // a limit of 100 and a cmd_count of 99, this round raises the count to 100 and stops the loop.
    // The request is not cleared here, so enclosing loops see it too at their next round.
    if (count_round && interp->command_limit > 0 && ++interp->cmd_count >= interp->command_limit)
        interp->stop_requested = 1;
    // Tested before the counters move, so a script already told to stop gets no further turn. True
    // tells the loop commands to end with SCRIPT_STOPPED.
    if (interp->stop_requested || sys_get_script_abort())
        return true;
    // Keeps script_command_round quiet inside ordinary loops: it reads the clock only when a
    // single round runs 64 commands or more.
    commands_since_round = 0;
    if (++loop_rounds % CLOCK_ROUNDS == 0)
        give_turn_when_due();
    // The turn just given may have led to a stop request, so the flag is read again rather than
    // letting one more round run. The abort flag is next looked at when the following round
    // begins.
    return interp->stop_requested != 0;
}

// A loop gives the turn at its rounds, where a stop is seen as the loop's own (a jump through a
// legacy line ends quietly); the commands give it only in a stretch without loop rounds.
void script_command_round() {
    // Nothing is returned, so a stop that arrives during this turn has to be noticed elsewhere,
    // for instance by the next loop round.
    if (++commands_since_round % CLOCK_ROUNDS == 0)
        give_turn_when_due();
}

// The clock is read once in WORK_CLOCK_STEPS steps, a small fraction of a millisecond of work.
bool script_work_stopped() {
    // Meant to be called once per small step of long work inside a command. Once it has answered
    // true it keeps doing so without counting or polling, so nested levels of the work can all
    // unwind, until script_work_interrupted takes the flag back.
    constexpr unsigned WORK_CLOCK_STEPS = 65536;
    // Kept across calls and shared by all users, so several short pieces of work together still
    // reach the clock.
    static unsigned steps = 0;
    if (work_interrupted)
        return true;
    if (++steps % WORK_CLOCK_STEPS != 0)
        return false;
    give_turn_when_due();
    // The abort state is read even when no turn was due yet. The flag is only ever raised here,
    // never lowered.
    work_interrupted = work_interrupted || sys_get_script_abort() != 0;
    return work_interrupted;
}

// Reads and clears the flag in one go. Ask once when the work has ended and keep the answer, as a
// second call gives false; without this call, the next long work would be taken as stopped at its
// first step.
bool script_work_interrupted() {
    const bool interrupted = work_interrupted;
    work_interrupted = false;
    return interrupted;
}

// Does no jumping itself: the completion code travels up through Tcl_Eval until a loop command
// turns it into a normal end.
int Msl_BreakCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 1) {
        result_reset(interp);
        result_append(interp, "wrong # args: should be \"", argv[0], "\"", nullptr);
        return SCRIPT_ERROR;
    }
    return SCRIPT_BREAK;
}

// Ends the body early by its completion code alone. The loop commands treat it like SCRIPT_OK from
// the body, so "for" still runs its loop-end command.
int Msl_ContinueCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 1) {
        result_reset(interp);
        result_append(interp, "wrong # args: should be \"", argv[0], "\"", nullptr);
        return SCRIPT_ERROR;
    }
    return SCRIPT_CONTINUE;
}

int Msl_CaseCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 3)
        return usage_error(interp, argv[0], "string ?in? patList body ... ?default body?");
    const char* string = argv[1];
    // The word "in" is optional and is skipped when present. With nothing after it no words are
    // left, and the command ends quietly with SCRIPT_OK.
    int first = std::strcmp(argv[2], "in") == 0 ? 3 : 2;
    ArmWords arms;
    if (arms.take(interp, argc, argv, first) != SCRIPT_OK)
        return SCRIPT_ERROR;
    if (arms.count == 0)
        return SCRIPT_OK;
    const char* body = nullptr;
    const char* arm = nullptr;
    const char* default_body = nullptr;
    // Walks pattern and body pairs and ends at the first match. A trailing pattern without a body
    // is therefore reported only when no earlier arm matched.
    for (int i = 0; i < arms.count && !body; i += 2) {
        if (i + 1 >= arms.count)
            return fail(interp, "extra case pattern with no body");
        const char* pattern = arms.words[i];
        // A pattern with white space or a backslash is taken as a list of alternatives, so "{a*
        // b*}" matches a string that fits either element. A plain pattern skips the splitting.
        bool several = false;
        for (const char* p = pattern; *p; ++p)
            if (std::isspace(static_cast<unsigned char>(*p)) || *p == '\\')
                several = true;
        if (several) {
            int count = 0;
            char** elements = nullptr;
            if (Tcl_SplitList(interp, pattern, &count, &elements) != 0)
                return SCRIPT_ERROR;
            // No early exit is needed, since each matching element selects the same body.
            for (int j = 0; j < count; ++j)
                if (string_match(string, elements[j]))
                    body = arms.words[i + 1];
            std::free(elements);
        } else if (string_match(string, pattern)) {
            body = arms.words[i + 1];
        } else if (std::strcmp(pattern, "default") == 0) {
            // Only remembered, so later arms are still tried and "default" may stand anywhere; if
            // there are several, the last one counts. The pattern match comes first, so a string
            // that is itself "default" selects this arm directly.
            default_body = arms.words[i + 1];
        }
        if (body)
            arm = pattern;
    }
    if (!body) {
        body = default_body;
        arm = "default";
    }
    if (!body)
        return SCRIPT_OK;
    // Both body and arm may point into the split list, which arms releases only on return, after
    // the evaluation and the error note are done with them.
    int code = Tcl_Eval(interp, body);
    if (code == SCRIPT_ERROR)
        add_arm_info(interp, arm, interp->error_line);
    return code;
}

// Turns whatever completion code the script ended with into a number in the result and itself
// succeeds. This includes SCRIPT_STOPPED, but stop_requested is not cleared here, so a loop around
// the catch still stops at its next round.
int Msl_CatchCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2 && argc != 3)
        return usage_error(interp, argv[0], "command ?varName?");
    int code = Tcl_Eval(interp, argv[1]);
    if (argc == 3) {
        // A copy is taken so that the stored value does not depend on interp->result while var_set
        // is at work.
        std::string value = interp->result;
        // If the variable cannot be set, the command fails and the completion code of the script
        // is lost.
        if (!var_set(interp, argv[2], value.c_str(), 0))
            return fail(interp, "couldn't save command result in variable");
    }
    result_reset(interp);
    char text[16];
    std::snprintf(text, sizeof text, "%d", code);
    result_set(interp, text, RESULT_VOLATILE);
    return SCRIPT_OK;
}

int Msl_ConcatCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 2)
        return usage_error(interp, argv[0], "arg ?arg ...?");
    // The joined text is a block this function owns. A null return is reported as a result over
    // value_limit, not as an empty one.
    char* text = concat_words(argc - 1, argv + 1, interp->value_limit);
    if (!text)
        return result_too_long(interp);
    // Marked volatile because the block is freed right after.
    result_set(interp, text, RESULT_VOLATILE);
    std::free(text);
    return SCRIPT_OK;
}

int Msl_ErrorCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 2 || argc > 4)
        return usage_error(interp, argv[0], "message ?errorInfo? ?errorCode?");
    // Starts from an empty result, so the trace below is added before the message is in place; the
    // message itself is set last.
    result_reset(interp);
    if (argc == 4) {
        var_set2(interp, "errorCode", nullptr, argv[3], VAR_GLOBAL_ONLY);
        // Records that errorCode was set for this error by the script itself.
        interp->flags |= ERROR_CODE_SET;
    }
    // An empty errorInfo counts as not given, which lets a script pass only a code: error msg ""
    // CODE.
    if (argc >= 3 && argv[2][0] != '\0') {
        error_info_add(interp, argv[2]);
        interp->flags |= ERR_ALREADY_LOGGED;
    }
    result_set(interp, argv[1], RESULT_VOLATILE);
    return SCRIPT_ERROR;
}

int Msl_EvalCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 2)
        return usage_error(interp, argv[0], "arg ?arg ...?");
    int code = SCRIPT_OK;
    // A single argument is evaluated as it stands, without joining or copying. Several are first
    // joined into one script, subject to value_limit.
    if (argc == 2) {
        code = Tcl_Eval(interp, argv[1]);
    } else {
        char* text = concat_words(argc - 1, argv + 1, interp->value_limit);
        if (!text)
            return result_too_long(interp);
        code = Tcl_Eval(interp, text);
        // Freed only once the evaluation is over, since the script text must stay in place while
        // it runs.
        std::free(text);
    }
    if (code == SCRIPT_ERROR)
        add_line_info(interp, "\n    (\"eval\" body line %d)", interp->error_line);
    return code;
}

int Msl_ForCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 5)
        return usage_error(interp, argv[0], "start test next command");
    // The start command runs once, outside the loop, so "break" or "continue" in it is not taken
    // as this loop's own but passed on to the caller.
    int code = Tcl_Eval(interp, argv[1]);
    if (code != SCRIPT_OK) {
        if (code == SCRIPT_ERROR)
            error_info_add(interp, "\n    (\"for\" initial command)");
        return code;
    }
    for (;;) {
        // Checked before the test, so a stop is noticed even when the test stays true and the body
        // is empty. The result is cleared so that a stopped loop hands back no leftover value.
        if (script_loop_round(interp)) {
            result_reset(interp);
            return SCRIPT_STOPPED;
        }
        int go_on = 0;
        code = expr_boolean(interp, argv[2], &go_on);
        if (code != SCRIPT_OK)
            return code;
        if (!go_on)
            break;
        // Break, stop and error are handled one by one, and other codes, such as that of "return",
        // go to the caller with their result untouched. Only SCRIPT_OK and SCRIPT_CONTINUE reach
        // the loop-end command.
        code = Tcl_Eval(interp, argv[4]);
        if (code == SCRIPT_BREAK)
            break;
        if (code == SCRIPT_STOPPED) {
            result_reset(interp);
            return code;
        }
        if (code == SCRIPT_ERROR) {
            add_line_info(interp, "\n    (\"for\" body line %d)", interp->error_line);
            return code;
        }
        if (code != SCRIPT_OK && code != SCRIPT_CONTINUE)
            return code;
        // Here, unlike in the body, SCRIPT_CONTINUE has no special meaning and leaves the loop as
        // a code for the caller.
        code = Tcl_Eval(interp, argv[3]);
        if (code == SCRIPT_BREAK)
            break;
        if (code == SCRIPT_STOPPED) {
            result_reset(interp);
            return code;
        }
        if (code == SCRIPT_ERROR) {
            error_info_add(interp, "\n    (\"for\" loop-end command)");
            return code;
        }
        if (code != SCRIPT_OK)
            return code;
    }
    // Reached when the test is false or after a break. The result then holds what the test or a
    // body left, and a finished loop returns an empty one.
    result_reset(interp);
    return SCRIPT_OK;
}

int Msl_ForeachCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 4)
        return usage_error(interp, argv[0], "varName list command");
    int count = 0;
    char** elements = nullptr;
    // The list is split once before the first round, so a body that changes the variable the list
    // came from does not alter the rounds. An empty list runs nothing and leaves the loop variable
    // alone.
    if (Tcl_SplitList(interp, argv[2], &count, &elements) != 0)
        return SCRIPT_ERROR;
    int code = SCRIPT_OK;
    // Every way out of the loop is a break and not a return, so that the elements are freed at the
    // single point below.
    for (int i = 0; i < count; ++i) {
        if (script_loop_round(interp)) {
            result_reset(interp);
            code = SCRIPT_STOPPED;
            break;
        }
        if (!var_set(interp, argv[1], elements[i], 0)) {
            code = fail(interp, "couldn't set loop variable");
            break;
        }
        code = Tcl_Eval(interp, argv[3]);
        if (code == SCRIPT_OK || code == SCRIPT_CONTINUE) {
            // Set back to SCRIPT_OK so that a "continue" in the last round does not leak out as
            // the result of the whole loop.
            code = SCRIPT_OK;
            continue;
        }
        if (code == SCRIPT_BREAK) {
            code = SCRIPT_OK;
            break;
        }
        if (code == SCRIPT_ERROR)
            add_line_info(interp, "\n    (\"foreach\" body line %d)", interp->error_line);
        break;
    }
    std::free(elements);
    // Only a normal end clears the result. An error message or the value of a "return" must reach
    // the caller.
    if (code == SCRIPT_OK)
        result_reset(interp);
    return code;
}

// Walks the words with one index. For "if 0 {a} elseif 1 then {b} else {c}" the test at 1 fails,
// the body at 2 is skipped, "elseif" is at 3, the test at 4 holds, "then" at 5 is passed over and
// the body at 6 runs. Words after the chosen body are not looked at, so mistakes there go
// unreported.
int Msl_IfCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    int i = 1;
    for (;;) {
        if (i >= argc) {
            result_reset(interp);
            // The word before the gap is named. With no arguments at all that is argv[0], the
            // command name, since the index starts at 1.
            result_append(interp, "wrong # args: no expression after \"", argv[i - 1],
                          "\" argument", nullptr);
            return SCRIPT_ERROR;
        }
        int condition = 0;
        int code = expr_boolean(interp, argv[i], &condition);
        if (code != SCRIPT_OK)
            return code;
        ++i;
        if (i < argc && std::strcmp(argv[i], "then") == 0)
            ++i;
        if (i >= argc) {
            result_reset(interp);
            result_append(interp, "wrong # args: no script following \"", argv[i - 1],
                          "\" argument", nullptr);
            return SCRIPT_ERROR;
        }
        if (condition)
            return Tcl_Eval(interp, argv[i]);
        // Steps over the body of the failed test without evaluating it. With no words left, the
        // command ends with SCRIPT_OK.
        ++i;
        if (i >= argc)
            return SCRIPT_OK;
        if (std::strcmp(argv[i], "elseif") == 0) {
            ++i;
            continue;
        }
        break;
    }
    // The word "else" is optional: any other word in this place is itself run as the final body.
    if (std::strcmp(argv[i], "else") == 0) {
        ++i;
        if (i >= argc) {
            return fail(interp, "wrong # args: no script following \"else\" argument");
        }
    }
    return Tcl_Eval(interp, argv[i]);
}

int Msl_IncrCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2 && argc != 3)
        return usage_error(interp, argv[0], "varName ?increment?");
    const char* old = var_get(interp, argv[1], VAR_LEAVE_ERR_MSG);
    if (!old)
        return SCRIPT_ERROR;
    int32_t value = 0;
    // The old text goes through parse_int, so its number forms apply: a variable holding "010" is
    // read as octal 8 and becomes "9".
    if (parse_int(interp, old, &value) != 0) {
        error_info_add(interp, "\n    (reading value of variable to increment)");
        return SCRIPT_ERROR;
    }
    int32_t increment = 1;
    if (argc == 3 && parse_int(interp, argv[2], &increment) != 0) {
        error_info_add(interp, "\n    (reading increment)");
        return SCRIPT_ERROR;
    }
    char text[INT_TEXT_SPACE];
    // Added as unsigned because overflow of a signed int is undefined in C++. The sum wraps round:
    // 2147483647 plus 1 is stored as -2147483648.
    format_int(static_cast<int32_t>(static_cast<uint32_t>(value) + static_cast<uint32_t>(increment)),
               text);
    const char* stored = var_set(interp, argv[1], text, VAR_LEAVE_ERR_MSG);
    if (!stored)
        return SCRIPT_ERROR;
    // The result is the text var_set handed back, not the one computed here, so it shows what the
    // variable really holds.
    result_set(interp, stored, RESULT_VOLATILE);
    return SCRIPT_OK;
}

int Msl_WhileCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 3)
        return usage_error(interp, argv[0], "test command");
    for (;;) {
        // Comes before the test in every round, including the first, so a script already asked to
        // stop does not evaluate the test again.
        if (script_loop_round(interp)) {
            result_reset(interp);
            return SCRIPT_STOPPED;
        }
        int go_on = 0;
        int code = expr_boolean(interp, argv[1], &go_on);
        if (code != SCRIPT_OK)
            return code;
        if (!go_on)
            break;
        code = Tcl_Eval(interp, argv[2]);
        // The test follows directly after either code; there is no loop-end step as in "for".
        if (code == SCRIPT_OK || code == SCRIPT_CONTINUE)
            continue;
        if (code == SCRIPT_ERROR) {
            add_line_info(interp, "\n    (\"while\" body line %d)", interp->error_line);
            return code;
        }
        if (code == SCRIPT_BREAK)
            break;
        if (code == SCRIPT_STOPPED) {
            result_reset(interp);
            return code;
        }
        return code;
    }
    result_reset(interp);
    return SCRIPT_OK;
}

// Only records what is to be returned and ends with SCRIPT_RETURN. The code given by "-code" waits
// in interp->return_code and is not returned directly.
int Msl_ReturnCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    std::free(interp->return_error_info);
    std::free(interp->return_error_code);
    // Cleared at once after freeing, as the options below may free these fields again and an error
    // return would otherwise leave them dangling.
    interp->return_error_info = nullptr;
    interp->return_error_code = nullptr;
    int code = SCRIPT_OK;
    int i = 1;
    // Options are read in pairs while at least two words are left, and a single last word is the
    // value. So "return -code error msg" takes one pair and then "msg", while "return -code" alone
    // returns the text "-code".
    for (; argc - i >= 2; i += 2) {
        const char* option = argv[i];
        const char* value = argv[i + 1];
        if (std::strcmp(option, "-code") == 0) {
            // The position in this table is the completion code itself, so "error" gives 1 and
            // "break" gives 3. The order must not change.
            static const char* const names[] = {"ok", "error", "return", "break", "continue"};
            bool named = false;
            for (int n = 0; n < 5; ++n) {
                if (std::strcmp(value, names[n]) == 0) {
                    code = n;
                    named = true;
                }
            }
            int32_t number = 0;
            if (!named) {
                if (parse_int(interp, value, &number) != 0) {
                    // Drops the message parse_int has already put into the result, in favour of
                    // one that lists the allowed names.
                    result_reset(interp);
                    result_append(interp, "bad completion code \"", value,
                                  "\": must be ok, error, return, break, continue, or an "
                                  "integer",
                                  nullptr);
                    return SCRIPT_ERROR;
                }
                code = number;
            }
        } else if (std::strcmp(option, "-errorinfo") == 0) {
            // Frees the copy from an earlier pair when the same option is given twice; the last
            // one counts. The copy then belongs to the interpreter and is freed by the next
            // "return".
            std::free(interp->return_error_info);
            interp->return_error_info = strdup(value);
        } else if (std::strcmp(option, "-errorcode") == 0) {
            std::free(interp->return_error_code);
            interp->return_error_code = strdup(value);
        } else {
            result_reset(interp);
            result_append(interp, "bad option \"", option,
                          ": must be -code, -errorcode, or -errorinfo", nullptr);
            return SCRIPT_ERROR;
        }
    }
    if (argc - i == 1)
        result_set(interp, argv[i], RESULT_VOLATILE);
    interp->return_code = code;
    return SCRIPT_RETURN;
}

int Msl_SwitchCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    enum { EXACT, GLOB, REGEXP } mode = EXACT;
    int i = 1;
    // Every leading word that starts with "-" is taken as a switch, so a string that may begin so
    // has to follow "--". If several modes are given, the last one holds.
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (std::strcmp(argv[i], "-exact") == 0) {
            mode = EXACT;
        } else if (std::strcmp(argv[i], "-glob") == 0) {
            mode = GLOB;
        } else if (std::strcmp(argv[i], "-regexp") == 0) {
            mode = REGEXP;
        } else if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        } else {
            result_reset(interp);
            result_append(interp, "bad option \"", argv[i],
                          "\": should be -exact, -glob, -regexp, or --", nullptr);
            return SCRIPT_ERROR;
        }
    }
    if (argc - i < 2)
        return usage_error(interp, argv[0],
                           "?switches? string pattern body ... ?default body?");
    const char* string = argv[i];
    ArmWords arms;
    if (arms.take(interp, argc, argv, i + 1) != SCRIPT_OK)
        return SCRIPT_ERROR;
    if (arms.count == 0)
        return SCRIPT_OK;
    // Arms are tried in order and the first match decides. An odd word at the end is reported only
    // when the loop gets that far.
    for (int j = 0; j < arms.count; j += 2) {
        if (j + 1 >= arms.count)
            return fail(interp, "extra switch pattern with no body");
        const char* pattern = arms.words[j];
        int matched = 0;
        // "default" is special only as the last pair. Anywhere else it is an ordinary pattern,
        // compared by the chosen mode.
        if (j == arms.count - 2 && std::strcmp(pattern, "default") == 0) {
            matched = 1;
        } else if (mode == EXACT) {
            matched = std::strcmp(string, pattern) == 0;
        } else if (mode == GLOB) {
            matched = string_match(string, pattern);
        } else {
            // Cleared first so that a message from a bad expression stands alone. A negative
            // answer means such an error, not a failed match.
            result_reset(interp);
            matched = regexp_match(interp, string, pattern);
            if (matched < 0)
                return SCRIPT_ERROR;
        }
        if (!matched)
            continue;
        int body = j + 1;
        // A body of "-" borrows the next arm's body. With the words a, -, b, {cmd}, a match on "a"
        // starts at index 1, finds "-", moves to 3 and runs {cmd}. If the last body is "-" as
        // well, the index passes the end and the error below is raised.
        while (body < arms.count && std::strcmp(arms.words[body], "-") == 0)
            body += 2;
        if (body >= arms.count) {
            result_reset(interp);
            result_append(interp, "no body specified for pattern \"", pattern, "\"", nullptr);
            return SCRIPT_ERROR;
        }
        int code = Tcl_Eval(interp, arms.words[body]);
        if (code == SCRIPT_ERROR)
            add_arm_info(interp, pattern, interp->error_line);
        return code;
    }
    return SCRIPT_OK;
}

// "format": every piece is measured by the library's formatter first and then written into
// exactly that much room, so no width or precision can overrun it.
namespace {

// 64 MiB, the bound for a width, a precision, one formatted piece and the text built so far. It
// fits an int, which the casts of counts rely on.
constexpr long FORMAT_PIECE_LIMIT = 64L * 1024 * 1024;

// Walks over the arguments of one "format" call. The mode is fixed by the first conversion, and
// mixing both styles is refused.
struct FormatArgs {
    int argc;
    char** argv;
    int next = 0;       // the next argument in order, counted from the first after the format
    int mode = 0;       // 0 not yet known, 1 in order, 2 by "%n$" indexes
};

int format_error(ScriptInterp* interp, const char* message) { return fail(interp, message); }

// Takes the argument for a value: the next in order, or the next after an indexed one.
int take_argument(ScriptInterp* interp, FormatArgs* args, const char** text) {
    // Also guards widths and precisions given as "*", which take their argument before the value.
    // For "%2$*d" the width is argument 2 and the value argument 3.
    if (args->next >= args->argc) {
        if (args->mode == 2)
            return format_error(interp, "\"%n$\" argument index out of range");
        return format_error(interp, "not enough arguments for all format specifiers");
    }
    *text = args->argv[args->next++];
    return SCRIPT_OK;
}

// One conversion ready for snprintf. The star fields hold values that must be passed as extra
// arguments; a width or precision written in digits stays in the text itself.
struct FormatPiece {
    std::string text;  // the piece as a C format, from "%" to its conversion letter
    bool star_width = false;
    bool star_precision = false;
    int width = 0;
    int precision = 0;
};

// Each "*" in the text makes snprintf read one more int before the value, so the call must match
// the flags exactly. T must also suit the conversion letter: int for d and c, unsigned for o, u, x
// and X, double for the floating ones and a string pointer for s.
template <typename T>
int measure_or_write(const FormatPiece& fmt, char* dst, size_t room, T value) {
    const char* f = fmt.text.c_str();
    if (fmt.star_width && fmt.star_precision)
        return std::snprintf(dst, room, f, fmt.width, fmt.precision, value);
    if (fmt.star_width)
        return std::snprintf(dst, room, f, fmt.width, value);
    if (fmt.star_precision)
        return std::snprintf(dst, room, f, fmt.precision, value);
    return std::snprintf(dst, room, f, value);
}

template <typename T>
int format_piece(ScriptInterp* interp, std::string* out, const FormatPiece& fmt, T value) {
    // With no buffer and no room, snprintf only returns the length it would need. A negative
    // answer, as for a length beyond int, is refused like one over the limit.
    int needed = measure_or_write(fmt, nullptr, 0, value);
    if (needed < 0 || needed > FORMAT_PIECE_LIMIT)
        return format_error(interp, "formatted field is too large");
    size_t at = out->size();
    // One byte more than measured, because snprintf also writes a closing NUL, which the second
    // resize cuts off. "%5d" with 42 measures 5, grows the text by 6 and leaves 5.
    out->resize(at + static_cast<size_t>(needed) + 1);
    measure_or_write(fmt, &(*out)[at], static_cast<size_t>(needed) + 1, value);
    out->resize(at + static_cast<size_t>(needed));
    return SCRIPT_OK;
}

// Reads a run of digits as a width or precision; false when it does not fit an int.
bool read_count(const char** p, int* value) {
    long n = 0;
    while (**p >= '0' && **p <= '9') {
        n = n * 10 + (**p - '0');
        // Pinned just above the limit so that further digits cannot overflow n, while the result
        // still counts as too large. The digits are read to the end in any case. No digits at all
        // give 0 and true, which a lone "." relies on.
        if (n > FORMAT_PIECE_LIMIT)
            n = FORMAT_PIECE_LIMIT + 1;
        ++*p;
    }
    *value = static_cast<int>(n);
    return n <= FORMAT_PIECE_LIMIT;
}

}  // namespace

int Msl_FormatCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 2)
        return usage_error(interp, argv[0], "formatString ?arg arg ...?");
    // Skips the command name and the format string, so index 1 in "%1$s" means argv[2].
    FormatArgs args{argc - 2, argv + 2};
    std::string out;
    const char* p = argv[1];
    while (*p) {
        if (*p != '%') {
            const char* start = p;
            while (*p && *p != '%')
                ++p;
            out.append(start, static_cast<size_t>(p - start));
            continue;
        }
        ++p;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        // "%n$": an argument index.
        const char* q = p;
        // Looks ahead with a second pointer, because digits here may as well be a width. In "%5d"
        // no "$" follows, so p stays before the 5 and the digits are read again below.
        while (*q >= '0' && *q <= '9')
            ++q;
        if (q != p && *q == '$') {
            if (args.mode == 1)
                return format_error(interp,
                                    "cannot mix \"%\" and \"%n$\" conversion specifiers");
            args.mode = 2;
            long index = 0;
            // Stops growing at nine digits, so a long run cannot overflow; what is kept is still
            // checked against the argument count.
            for (const char* d = p; d < q; ++d)
                index = index < 100000000 ? index * 10 + (*d - '0') : index;
            if (index < 1 || index > args.argc)
                return format_error(interp, "\"%n$\" argument index out of range");
            args.next = static_cast<int>(index - 1);
            p = q + 1;
        } else {
            if (args.mode == 2)
                return format_error(interp,
                                    "cannot mix \"%\" and \"%n$\" conversion specifiers");
            args.mode = 1;
        }
        FormatPiece piece;
        std::string& fmt = piece.text;
        fmt = "%";
        // A leading zero is taken as a flag here, so a width in digits begins with 1 to 9.
        while (*p == ' ' || *p == '#' || *p == '+' || *p == '-' || *p == '0')
            fmt += *p++;
        int& width = piece.width;
        int& precision = piece.precision;
        if (*p == '*') {
            const char* text = nullptr;
            if (take_argument(interp, &args, &text) != SCRIPT_OK)
                return SCRIPT_ERROR;
            int32_t w = 0;
            if (parse_int(interp, text, &w) != 0)
                return SCRIPT_ERROR;
            // A negative width is allowed: snprintf takes it as the "-" flag with the width made
            // positive. Hence both ends are bounded.
            if (w > FORMAT_PIECE_LIMIT || w < -FORMAT_PIECE_LIMIT)
                return format_error(interp, "formatted field is too large");
            width = w;
            piece.star_width = true;
            fmt += '*';
            ++p;
        } else if (*p >= '0' && *p <= '9') {
            const char* start = p;
            if (!read_count(&p, &width))
                return format_error(interp, "formatted field is too large");
            fmt.append(start, static_cast<size_t>(p - start));
        }
        if (*p == '.') {
            fmt += *p++;
            if (*p == '*') {
                const char* text = nullptr;
                if (take_argument(interp, &args, &text) != SCRIPT_OK)
                    return SCRIPT_ERROR;
                int32_t prec = 0;
                if (parse_int(interp, text, &prec) != 0)
                    return SCRIPT_ERROR;
                // Only the upper end needs a bound, since snprintf treats a negative precision as
                // if none were given.
                if (prec > FORMAT_PIECE_LIMIT)
                    return format_error(interp, "formatted field is too large");
                precision = prec;
                piece.star_precision = true;
                fmt += '*';
                ++p;
            } else {
                const char* start = p;
                if (!read_count(&p, &precision))
                    return format_error(interp, "formatted field is too large");
                fmt.append(start, static_cast<size_t>(p - start));
            }
        }
        bool is_short = false;
        // Neither letter is copied into the piece, because the value is always passed as a plain
        // int, unsigned or double. The "l" has no further effect, and "h" is carried out by a cast
        // before formatting.
        if (*p == 'l') {
            ++p;
        } else if (*p == 'h') {
            is_short = true;
            ++p;
        }
        char conversion = *p;
        // Tested before p moves on, as stepping over the closing NUL would let the outer loop read
        // past the string.
        if (conversion == '\0')
            return format_error(interp, "format string ended in middle of field specifier");
        ++p;
        const char* text = nullptr;
        int code = SCRIPT_OK;
        switch (conversion) {
        case 'd':
        case 'i':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
        case 'c': {
            if (take_argument(interp, &args, &text) != SCRIPT_OK)
                return SCRIPT_ERROR;
            int32_t value = 0;
            if (parse_int(interp, text, &value) != 0)
                return SCRIPT_ERROR;
            if (conversion == 'i')
                conversion = 'd';
            fmt += conversion;
            if (conversion == 'd') {
                // The cast does the work of "h": 70000 with "%hd" gives 4464, which is 70000 minus
                // 65536.
                int v = is_short ? static_cast<short>(value) : value;
                code = format_piece(interp, &out, piece, v);
            } else if (conversion == 'c') {
                code = format_piece(interp, &out, piece, static_cast<int>(value));
            } else {
                // Narrowed without a sign for these letters, so -1 prints as 65535 with "%hu" and
                // as 4294967295 with "%u".
                unsigned v = is_short ? static_cast<unsigned short>(value)
                                      : static_cast<unsigned>(value);
                code = format_piece(interp, &out, piece, v);
            }
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G': {
            if (take_argument(interp, &args, &text) != SCRIPT_OK)
                return SCRIPT_ERROR;
            double value = 0.0;
            if (parse_double(interp, text, &value) != 0)
                return SCRIPT_ERROR;
            fmt += conversion;
            code = format_piece(interp, &out, piece, value);
            break;
        }
        case 's':
            if (take_argument(interp, &args, &text) != SCRIPT_OK)
                return SCRIPT_ERROR;
            fmt += 's';
            // The argument is handed over as it is, and a precision in the piece limits how many
            // bytes of it are used.
            code = format_piece(interp, &out, piece, text);
            break;
        default: {
            char message[40];
            std::snprintf(message, sizeof message, "bad field specifier \"%c\"", conversion);
            return format_error(interp, message);
        }
        }
        if (code != SCRIPT_OK)
            return code;
        // Many pieces that are each within the limit could still add up, so the whole text is
        // checked after every conversion.
        if (out.size() > static_cast<size_t>(FORMAT_PIECE_LIMIT))
            return format_error(interp, "formatted field is too large");
    }
    result_set(interp, out.c_str(), RESULT_VOLATILE);
    return SCRIPT_OK;
}
