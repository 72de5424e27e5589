#include "msl/script_eval.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "msl/legacy_statements.h"
#include "msl/msl_hooks.h"
#include "msl/script_commands.h"
#include "msl/script_interp.h"
#include "msl/script_parse.h"
#include "msl/script_result.h"
#include "msl/script_vars.h"
#include "msl/terminal_params.h"

namespace {

constexpr int ERROR_TEXT_LIMIT = 150;
constexpr int LEGACY_LINE_LIMIT = 80;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Skips to the end of the line: a newline that does not follow a backslash, or the end.
const char* skip_line(const char* p) {
    for (; *p; ++p) {
        if (*p == '\\' && p[1] == '\n')
            ++p;
        else if (*p == '\n')
            return p + 1;
    }
    return p;
}

enum class LineKind { ORDINARY, LABEL, KEYWORD };

// What each character can be in the first words of one of the older line forms.
enum LineChar : unsigned char { LC_STOP, LC_BLANK, LC_DOLLAR, LC_COLON, LC_LETTER, LC_PRINTABLE };

struct LineChars {
    LineChar of[256] = {};  // LC_STOP: line ends, control characters, bytes above 126
    constexpr LineChars() {
        for (int c = 33; c <= 126; ++c)
            of[c] = LC_PRINTABLE;
        for (int c = 'A'; c <= 'Z'; ++c)
            of[c] = of[c - 'A' + 'a'] = LC_LETTER;
        of[static_cast<unsigned char>('/')] = LC_LETTER;
        of[static_cast<unsigned char>(' ')] = of[static_cast<unsigned char>('\t')] = LC_BLANK;
        of[static_cast<unsigned char>('$')] = LC_DOLLAR;
        of[static_cast<unsigned char>(':')] = LC_COLON;
    }
};
constexpr LineChars line_chars;

// The older line forms: one to three blank-separated words of letters and "/" followed at once
// by ":" make a keyword line; "$", a name and ":" a label line. Neither is longer than
// LEGACY_LINE_LIMIT characters before its ":".
LineKind classify_line(const char* start) {
    bool last_was_blank = true;
    bool letter_seen = false;
    bool dollar_seen = false;
    int blanks = 0;
    for (const char* p = start;; ++p) {
        switch (line_chars.of[static_cast<unsigned char>(*p)]) {
        case LC_STOP:
            return LineKind::ORDINARY;
        case LC_BLANK:
            if (++blanks >= 3 || dollar_seen)
                return LineKind::ORDINARY;
            last_was_blank = true;
            break;
        case LC_DOLLAR:
            if (letter_seen)
                return LineKind::ORDINARY;
            dollar_seen = true;
            break;
        case LC_COLON:
            if (last_was_blank)
                return LineKind::ORDINARY;
            return dollar_seen ? LineKind::LABEL : LineKind::KEYWORD;
        case LC_LETTER:
            // A word is read at once: most commands start with one.
            while (line_chars.of[static_cast<unsigned char>(p[1])] == LC_LETTER &&
                   p - start < LEGACY_LINE_LIMIT)
                ++p;
            last_was_blank = false;
            letter_seen = true;
            break;
        case LC_PRINTABLE:
            if (!dollar_seen)
                return LineKind::ORDINARY;
            break;
        }
        if (p - start >= LEGACY_LINE_LIMIT)
            return LineKind::ORDINARY;
    }
}

// Finds the line "$label:" (after blanks) in the script; null when there is none.
const char* find_label(const char* script, const char* label) {
    size_t length = std::strlen(label);
    const char* line = script;
    while (*line) {
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            ++p;
        if (*p == '$' && std::strncmp(p + 1, label, length) == 0 && p[1 + length] == ':')
            return p;
        const char* newline = std::strchr(p, '\n');
        if (!newline)
            break;
        line = newline + 1;
    }
    return nullptr;
}

void goto_failed(ScriptInterp* interp, const char* label) {
    result_reset(interp);
    result_append(interp, "invalid goto label: \"", label, "\"", nullptr);
}

// The line of the label a goto command names; null, with the message, when there is none. The
// label is looked for in the whole script, so braced words taken where they lie are put back.
const char* goto_target(ScriptInterp* interp, const char* script, ParseBuffer* pb,
                        const char* label_word) {
    const std::string label = label_word;
    parse_buffer_open_views(pb);
    const char* target = find_label(script, label.c_str());
    if (!target)
        goto_failed(interp, label.c_str());
    return target;
}

struct LegacyLine {
    std::string keyword;
    std::string first_word;
    const char* value = nullptr;  // raw value: after the colon up to its last non-blank
    int value_length = 0;
    bool empty = true;
    bool single_word = false;
    bool too_long = false;
    const char* end = nullptr;   // the end of the line
    const char* next = nullptr;  // the start of the next command
};

LegacyLine read_legacy_line(const char* start) {
    LegacyLine line;
    const char* p = start;
    bool in_blank = false;
    for (; *p != ':'; ++p) {
        if (*p == ' ' || *p == '\t') {
            in_blank = true;
        } else {
            if (in_blank && !line.keyword.empty())
                line.keyword += '-';
            in_blank = false;
            line.keyword += lower(*p);
        }
    }
    ++p;
    const char* value = p;
    const char* end = p;
    while (*end && *end != '\r' && *end != '\n')
        ++end;
    const char* last = end;
    while (last > value && is_blank(last[-1]))
        --last;
    line.value = value;
    line.value_length = static_cast<int>(last - value);
    while (p < end && is_blank(*p))
        ++p;
    while (p < end && !is_blank(*p))
        line.first_word += lower(*p++);
    line.empty = line.first_word.empty();
    const char* rest = p;
    while (rest < end && is_blank(*rest))
        ++rest;
    line.single_word = !line.empty && rest == end;
    line.too_long = last > start + LEGACY_LINE_LIMIT;
    line.end = end;
    while (*end == '\r' || *end == '\n')
        ++end;
    line.next = end;
    return line;
}

void log_command_error(ScriptInterp* interp, const char* script, const char* start,
                       const char* end, bool parse_error) {
    int line = 1;
    for (const char* p = script; p < start; ++p)
        if (*p == '\n')
            ++line;
    interp->error_line = line;
    int length = end > start ? static_cast<int>(end - start) : 0;
    const char* ellipsis = parse_error ? "..." : "";
    if (length > ERROR_TEXT_LIMIT) {
        length = ERROR_TEXT_LIMIT;
        ellipsis = " ...";
    }
    std::string text = (interp->flags & ERR_IN_PROGRESS) ? "\n    invoked from within\n\""
                                                         : "\n    while executing\n\"";
    text.append(start, static_cast<size_t>(length));
    text += ellipsis;
    text += "\"";
    error_info_add(interp, text.c_str());
}

void release_direct_word(ParseBuffer* pb) {
    if (!pb->direct_word)
        return;
    pb->direct_word = nullptr;
    var_unpin_value();
}

// Only the list readers themselves take a variable's value uncopied; a command of that name that
// a script made, or a command of one word, gets the value copied into the words as usual.
void copy_direct_word_unless_read(ScriptInterp* interp, ParseBuffer* pb, int argc, int* offsets) {
    const Command* reader =
        argc > 1 ? command_find(interp, parse_buffer_word(pb, offsets[0])) : nullptr;
    if (reader && (reader->proc == &Msl_LindexCmd || reader->proc == &Msl_LlengthCmd))
        return;
    if (argc > 1)
        offsets[1] = parse_buffer_append_word(pb, pb->direct_word);
    release_direct_word(pb);
}

// The lent text a script lies in, if any. Bounds recorded for the history must point into text
// that outlives the command, so such a script copies its words.
LentText lent_text_holding(const LentWords* lent, const char* script, int flags) {
    if (!lent || (flags & EVAL_RECORD_BOUNDS))
        return {};
    for (const LentText* text : {&lent->words, &lent->script})
        if (text->begin && script >= text->begin && script < text->end)
            return *text;
    return {};
}

// Jumps count as commands, so that a budget of commands also bounds a loop made of labels.
void count_command(ScriptInterp* interp) {
    interp->cmd_count++;
    if (interp->command_limit > 0 && interp->cmd_count >= interp->command_limit)
        interp->stop_requested = 1;
}

// Runs the legacy statement line at *src and moves *src past it. Answers true when the script
// ends there, with its code in *code and *quiet_end set when the end leaves no error trail. Kept
// out of Tcl_Eval, whose frame is the cost of each nesting level.
bool run_legacy_line(ScriptInterp* interp, const char* script, const char** src, int* code,
                     bool* quiet_end) {
    LegacyLine line = read_legacy_line(*src);
    *src = line.next;
    if (line.too_long)
        return false;  // not a statement; evaluation goes on after it
    if (line.keyword == "goto") {
        implicit_commands_init(interp);
        const char* target =
            line.single_word ? find_label(script, line.first_word.c_str()) : nullptr;
        if (!target) {
            goto_failed(interp, line.first_word.c_str());
            *src = line.end;
            *code = SCRIPT_ERROR;
            return true;
        }
        *src = target;
        // A jump may close a loop: it is a round like a loop's, and a stop seen there ends the
        // script below as after any legacy line.
        count_command(interp);
        if (script_loop_round(interp, false))
            interp->stop_requested = 1;
    } else if (line.keyword == "case") {
        implicit_commands_init(interp);
        if (line.single_word) {
            std::string reference = "$" + line.first_word.substr(1);
            const char* end = nullptr;
            parse_variable(interp, reference.c_str(), &end);
        }
    } else if (line.keyword == "chain") {
        implicit_commands_init(interp);
        if (line.single_word) {
            // The file name as written: file names differ by case.
            std::string name(line.value, static_cast<size_t>(line.value_length));
            name.erase(0, name.find_first_not_of(" \t"));
            char run[] = "run";
            char* words[] = {run, name.data(), nullptr};
            *code = hook::script_eval_file(interp, 2, words);
            interp->stop_requested = 1;
            *quiet_end = true;
            return true;
        }
    } else {
        eval_implicit_command(interp, *src, line.keyword.c_str(), line.value, line.value_length,
                              line.first_word.c_str(), static_cast<int>(line.first_word.size()),
                              line.empty, line.single_word);
    }
    if (interp->stop_requested) {
        *code = SCRIPT_OK;
        *quiet_end = true;
        return true;
    }
    return false;
}

}  // namespace

void error_info_add(ScriptInterp* interp, const char* text) {
    if (!(interp->flags & ERR_IN_PROGRESS)) {
        // The result may live in the append buffer, which setting a variable does not touch.
        std::string message = interp->result;
        var_set2(interp, "errorInfo", nullptr, message.c_str(), VAR_GLOBAL_ONLY);
        interp->flags |= ERR_IN_PROGRESS;
        if (!(interp->flags & ERROR_CODE_SET))
            var_set2(interp, "errorCode", nullptr, "NONE", VAR_GLOBAL_ONLY);
    }
    var_set2(interp, "errorInfo", nullptr, text, VAR_GLOBAL_ONLY | VAR_APPEND_VALUE);
}

void error_code_set(ScriptInterp* interp, ...) {
    va_list args;
    va_start(args, interp);
    int flags = VAR_GLOBAL_ONLY | VAR_LIST_ELEMENT;
    while (const char* word = va_arg(args, const char*)) {
        var_set2(interp, "errorCode", nullptr, word, flags);
        flags |= VAR_APPEND_VALUE;
    }
    va_end(args);
    interp->flags |= ERROR_CODE_SET;
}

int Tcl_Eval(ScriptInterp* interp, const char* script) {
    result_free(interp);
    int flags = interp->eval_flags;
    interp->eval_flags = 0;
    const char term_char = (flags & EVAL_BRACKET_TERM) ? ']' : '\0';

    if (!nesting_enter(interp)) {
        if (interp->stop_requested)
            return SCRIPT_STOPPED;
        result_set(interp, NESTING_MESSAGE, RESULT_STATIC);
        interp->term_ptr = script;
        return SCRIPT_ERROR;
    }

    char word_space[PARSE_BUFFER_STATIC];
    ParseBuffer pb;
    parse_buffer_init(&pb, word_space, sizeof word_space);
    // A script that lies in text lent by the evaluation that runs its command (a body among that
    // command's words) takes its own braced words where they lie too: a body nested in a body is
    // then neither copied nor scanned again at each level. The words this evaluation copies are
    // lent in turn, with the brace pairs found in them.
    LentWords lending;
    lending.script = lent_text_holding(interp->lent_words, script, flags);
    if (lending.script.begin)
        pb.lent = &lending.script;
    int offset_space[PARSE_WORDS_STATIC];
    int* offsets = offset_space;
    int offsets_size = PARSE_WORDS_STATIC;
    char* argv_space[PARSE_WORDS_STATIC + 1];
    char** argv = argv_space;
    char** argv_heap = nullptr;
    int argv_heap_size = 0;

    const char* src = script;
    const char* cmd_start = script;
    int code = SCRIPT_OK;
    bool parse_error = false;
    bool quiet_end = false;

    for (;;) {
        if (*src == term_char)
            break;
        script_command_round();
        if (interp->stop_requested) {
            code = SCRIPT_STOPPED;
            break;
        }
        interp->flags &= ~(ERR_IN_PROGRESS | ERROR_CODE_SET);
        while (is_blank(*src) || *src == ';' || *src == '\n')
            ++src;
        if (*src == '#') {
            src = skip_line(src);
            continue;
        }
        cmd_start = src;

        LineKind kind = classify_line(src);
        if (kind == LineKind::LABEL) {
            src = skip_line(src);
            continue;
        }
        if (kind == LineKind::KEYWORD) {
            if (run_legacy_line(interp, script, &src, &code, &quiet_end))
                break;
            continue;
        }

        // An ordinary command: its words, with the vector grown as needed.
        release_direct_word(&pb);
        parse_buffer_reset(&pb);
        lending.words_memo.clear();
        int argc = 0;
        for (;;) {
            int room = offsets_size - argc;
            int count = 0;
            const char* term = src;
            if (parse_words(interp, src, flags, argc, room, &term, &count, offsets + argc,
                            &pb) != SCRIPT_OK) {
                src = term;
                code = SCRIPT_ERROR;
                parse_error = true;
                break;
            }
            src = term;
            argc += count;
            if (count < room)
                break;
            int grown_size = offsets_size * 2;
            int* grown = static_cast<int*>(std::malloc(sizeof(int) * static_cast<size_t>(grown_size)));
            std::memcpy(grown, offsets, sizeof(int) * static_cast<size_t>(argc));
            if (offsets != offset_space)
                std::free(offsets);
            offsets = grown;
            offsets_size = grown_size;
        }
        if (code != SCRIPT_OK)
            break;
        if (argc == 0 || interp->no_eval)
            continue;
        parse_buffer_close_views(&pb);
        if (pb.direct_word)
            copy_direct_word_unless_read(interp, &pb, argc, offsets);
        if (argc + 1 > PARSE_WORDS_STATIC + 1) {
            if (argc + 1 > argv_heap_size) {
                std::free(argv_heap);
                argv_heap_size = offsets_size + 1;
                argv_heap = static_cast<char**>(
                    std::malloc(sizeof(char*) * static_cast<size_t>(argv_heap_size)));
            }
            argv = argv_heap;
        } else {
            argv = argv_space;
        }
        for (int i = 0; i < argc; ++i)
            argv[i] = parse_buffer_word(&pb, offsets[i]);
        argv[argc] = nullptr;
        if (pb.direct_word)
            argv[1] = const_cast<char*>(pb.direct_word);

        if (argc == 2 && std::strcmp(argv[0], "goto") == 0) {
            const char* target = goto_target(interp, script, &pb, argv[1]);
            if (!target) {
                code = SCRIPT_ERROR;
                break;
            }
            src = target;
            count_command(interp);
            if (script_loop_round(interp, false)) {
                code = SCRIPT_STOPPED;
                break;
            }
            continue;
        }
        if (flags & EVAL_RECORD_BOUNDS) {
            interp->eval_first = cmd_start;
            interp->eval_last = src > cmd_start ? src - 1 : src;
        }
        count_command(interp);
        result_free(interp);
        lending.words.begin = pb.buffer;
        lending.words.end = pb.next;
        lending.words.memo = &lending.words_memo;
        const LentWords* outer_lending = interp->lent_words;
        interp->lent_words = &lending;
        if (argc == 3 && std::strcmp(argv[1], "=") == 0) {
            code = Msl_AssignCmd(nullptr, interp, argc, argv);
        } else {
            Command* command = command_find(interp, argv[0]);
            if (command) {
                code = command->proc(command->client_data, interp, argc, argv);
            } else if ((command = command_find(interp, "unknown")) != nullptr) {
                char unknown[] = "unknown";
                char** shifted =
                    static_cast<char**>(std::malloc(sizeof(char*) * (static_cast<size_t>(argc) + 2)));
                shifted[0] = unknown;
                for (int i = 0; i <= argc; ++i)
                    shifted[i + 1] = argv[i];
                code = command->proc(command->client_data, interp, argc + 1, shifted);
                std::free(shifted);
            } else {
                result_append(interp, "invalid command name: \"", argv[0], "\"", nullptr);
                code = SCRIPT_ERROR;
            }
        }
        interp->lent_words = outer_lending;
        parse_buffer_open_views(&pb);
        if (interp->flags & RESULT_TOO_LONG) {
            interp->flags &= ~RESULT_TOO_LONG;
            code = result_too_long(interp);
        }
        if (script_work_interrupted()) {
            interp->stop_requested = 1;
            code = SCRIPT_STOPPED;
        }
        release_direct_word(&pb);
        if (code != SCRIPT_OK)
            break;
    }
    // A stop requested by a script that a command or a substitution ran for itself (a variable
    // trace, a sort comparison) may come back as its failure; the stop is what ends the script.
    if (code == SCRIPT_ERROR && interp->stop_requested) {
        result_reset(interp);
        code = SCRIPT_STOPPED;
    }

    if (code == SCRIPT_ERROR && !quiet_end && !(interp->flags & ERR_ALREADY_LOGGED))
        log_command_error(interp, script, cmd_start, src, parse_error);
    interp->flags &= ~ERR_ALREADY_LOGGED;
    interp->term_ptr = src;
    release_direct_word(&pb);

    std::free(argv_heap);
    if (offsets != offset_space)
        std::free(offsets);
    parse_buffer_free(&pb);

    if (--interp->nesting_level > 0)
        return code;
    switch (code) {
    case SCRIPT_OK:
    case SCRIPT_ERROR:
        break;
    case SCRIPT_RETURN:
        code = SCRIPT_OK;
        break;
    case SCRIPT_BREAK:
        result_reset(interp);
        result_set(interp, "invoked \"break\" outside of a loop", RESULT_STATIC);
        code = SCRIPT_ERROR;
        break;
    case SCRIPT_CONTINUE:
        result_reset(interp);
        result_set(interp, "invoked \"continue\" outside of a loop", RESULT_STATIC);
        code = SCRIPT_ERROR;
        break;
    case SCRIPT_STOPPED:
        result_reset(interp);
        break;
    default: {
        char message[60];
        std::snprintf(message, sizeof message, "command returned bad code: %d", code);
        result_set(interp, message, RESULT_VOLATILE);
        code = SCRIPT_ERROR;
        break;
    }
    }
    if (interp->flags & INTERP_DELETED)
        interp_delete(interp);
    return code;
}
