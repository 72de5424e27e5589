/*
 * Cuts a script file into whole commands and puts the program's definitions back among them,
 * leaving the rest of the bytes as they were. A save hands the file's text to
 * script_file_commands, asks the caller's plan what becomes of the commands, and lets
 * rewrite_script_file join the pieces again. merge_definitions can work out such a plan by
 * comparing the slots of the file with those of the program. Fates, replacements and gaps refer to
 * commands by index, so they must come from the same split of the same text. No state is kept
 * between calls.
 */
#include "settings/script_file_merge.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "settings/file_utils.h"
#include "settings/ini_merge.h"

namespace {

// A newline is not blank, because it ends a command. A carriage return is, so the CR of a CRLF
// pair counts as space before the line end.
bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// compare clamps the length, so a text shorter than three bytes simply differs from the mark.
bool has_byte_order_mark(const std::string& text) {
    return text.compare(0, 3, UTF8_BYTE_ORDER_MARK) == 0;
}

// The text as the script reader takes it. Byte for byte as long as the text, so that a place in
// one is the same place in the other.
std::string as_read(std::string text) {
    // The call gets a pointer and a size, so it can change bytes but not the length; the offsets
    // shared by text and read depend on that.
    end_lines_at_lone_cr(text.data(), text.size());
    return text;
}

// Where the command that starts at the line beginning at "at" ends: after the line end that no
// open brace, quote or bracket holds and no backslash escapes.
std::size_t command_end(const std::string& text, std::size_t at, ScriptFileCommand* command) {
    // Scans with a stack of open delimiters and answers the offset just past the command. Since at
    // lies inside the text, the answer is always greater than at, which keeps the caller's loop
    // moving.
    std::size_t i = at;
    while (i < text.size() && blank(text[i]))
        ++i;
    if (i < text.size() && text[i] == '#') {
        // A comment runs to its line end, or further over escaped line ends.
        for (; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
                command->several_lines = true;
            } else if (text[i] == '\n') {
                return i + 1;
            }
        }
        return i;
    }
    // The innermost opener decides what the next character means. In "a [b {c" the stack grows to
    // quote, bracket, brace, and a quote met there is plain text until the brace closes.
    std::string open;  // '{', '"' and '[' still open, innermost last
    bool word_start = true;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        const char inner = open.empty() ? 0 : open.back();
        if (c == '\n' && open.empty())
            return i + 1;
        if (c == '\n')
            command->several_lines = true;
        // The escaped character is skipped in every state, so \} closes nothing and an escaped
        // newline does not end the command. A backslash as the very last byte leaves i one past
        // the size; the caller's substr clamps that and its loop stops.
        if (c == '\\') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                command->several_lines = true;
            ++i;
            word_start = false;
            continue;
        }
        // Within braces nothing but braces and backslashes counts: quotes, brackets and semicolons
        // are text. Nested braces are pushed one by one, so each needs its own closing one.
        if (inner == '{') {
            if (c == '{') {
                open += c;
            } else if (c == '}') {
                open.pop_back();
                word_start = false;
            }
            continue;
        }
        // Quotes still allow a bracketed command, whose own words may hold quotes again; braces
        // and semicolons are ordinary here.
        if (inner == '"') {
            if (c == '"') {
                open.pop_back();
                word_start = false;
            } else if (c == '[') {
                open += c;
                word_start = true;
            }
            continue;
        }
        // Between the words of a command: at the top or within brackets.
        if (c == '[') {
            open += c;
            word_start = true;
        } else if (c == ']' && inner == '[') {
            open.pop_back();
            // A brace or quote opens a group just at the start of a word. In a{b the brace is an
            // ordinary character, and the command still ends at its line end.
            word_start = false;
        } else if (word_start && (c == '{' || c == '"')) {
            open += c;
            word_start = false;
        } else if (c == ';' || c == '\n') {
            // The flag is set even when nothing but a comment follows; script_command_words judges
            // that case by itself. A semicolon within brackets starts a new word there but leaves
            // the flag alone.
            if (c == ';' && open.empty()) {
                command->several_commands = true;
                // A comment after ";" runs to the line end, whatever it holds.
                std::size_t next = i + 1;
                while (next < text.size() && blank(text[next]))
                    ++next;
                if (next < text.size() && text[next] == '#') {
                    const std::size_t end = text.find('\n', next);
                    return end == std::string::npos ? text.size() : end + 1;
                }
            }
            word_start = true;
        } else {
            word_start = blank(c);
        }
    }
    // Reached when the text runs out before a line end closes the command. A last line without a
    // line end is still complete if nothing is left open.
    command->complete = open.empty();
    return i;
}

// The line end the file uses, for the lines a save adds: that of its first line.
std::string line_end_of(const std::string& text) {
    // "a\r\nb" gives CRLF, "a\rb" gives a lone CR, and a text without any line end gives "\n".
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string::npos || text[end] == '\n')
        return "\n";
    return end + 1 < text.size() && text[end + 1] == '\n' ? "\r\n" : "\r";
}

void append_lines(std::string& out, const std::vector<std::string>& lines, const std::string& eol) {
    if (lines.empty())
        return;
    // A last line without a line end is closed first, or the first added line would run on from
    // it.
    if (!out.empty() && out.back() != '\n' && out.back() != '\r')
        out += eol;
    for (const std::string& line : lines)
        out += line + eol;
}

}  // namespace

// The ends are found in the converted text, and the same offsets cut both forms. Joined in order,
// the text fields give back everything after the byte order mark. Blank lines and comments become
// commands too, so they hold an index; an empty file gives none.
std::vector<ScriptFileCommand> script_file_commands(const std::string& text) {
    const std::size_t start = has_byte_order_mark(text) ? 3 : 0;
    const std::string read = as_read(text.substr(start));
    std::vector<ScriptFileCommand> commands;
    for (std::size_t at = 0; at < read.size();) {
        ScriptFileCommand command;
        const std::size_t end = command_end(read, at, &command);
        command.text = text.substr(start + at, end - at);
        command.read = read.substr(at, end - at);
        commands.push_back(std::move(command));
        at = end;
    }
    return commands;
}

// Compares word by word, so the width of the blanks does not matter: "set pad-rows" matches "  set
// pad-rows 3" but not "set pad-rowsize 3", where the character after the word is neither blank nor
// a line end.
bool script_command_begins(const ScriptFileCommand& command, const char* head) {
    const std::string& line = command.read;
    std::size_t at = 0;
    for (const char* h = head; *h;) {
        while (at < line.size() && blank(line[at]))
            ++at;
        const std::size_t length = std::strcspn(h, " ");
        if (line.compare(at, length, h, length) != 0)
            return false;
        at += length;
        h += length;
        while (*h == ' ')
            ++h;
        if (at < line.size() && !blank(line[at]) && line[at] != '\n')
            return false;
    }
    return true;
}

// src must point at the backslash of a null-terminated text, since the scan looks ahead until a
// character does not fit. The count includes the backslash, so a caller can step over the sequence
// by adding it.
char script_backslash_char(const char* src, int* count) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(src) + 1;
    int used = 2;
    unsigned char c = 0;
    switch (*p) {
    case 'a': c = 7; break;
    case 'b': c = 8; break;
    case 'f': c = 12; break;
    case 'n': c = 10; break;
    case 'r': c = 13; break;
    case 't': c = 9; break;
    case 'v': c = 11; break;
    case 'x':
        if (std::isxdigit(p[1])) {
            // Every hex digit is taken; only the low 8 bits are kept.
            unsigned value = 0;
            const unsigned char* q = p + 1;
            // \x41 gives 65 with a count of 4. \x141 gives 65 as well, with a count of 5, because
            // the higher bits are masked off at each digit.
            while (std::isxdigit(*q)) {
                unsigned digit = std::isdigit(*q) ? *q - '0' : (std::tolower(*q) - 'a' + 10);
                value = ((value << 4) | digit) & 0xFF;
                ++q;
            }
            c = static_cast<unsigned char>(value);
            used = static_cast<int>(q - reinterpret_cast<const unsigned char*>(src));
        } else {
            c = 'x';
        }
        break;
    // An escaped line end becomes one space, and the white space that starts the next line is
    // swallowed with it.
    case '\n': {
        c = ' ';
        const unsigned char* q = p + 1;
        while (std::isspace(*q))
            ++q;
        used = static_cast<int>(q - reinterpret_cast<const unsigned char*>(src));
        break;
    }
    // A backslash at the end of the text stands for itself. The count of 1 keeps the caller from
    // stepping over the terminator.
    case '\0':
        c = '\\';
        used = 1;
        break;
    default:
        if (std::isdigit(*p)) {
            // Up to three digits read in base 8, the digits 8 and 9 included.
            unsigned value = 0;
            int n = 0;
            // \101 gives 1*64 + 0*8 + 1 = 65 with a count of 4; \18 gives 1*8 + 8 = 16 with a
            // count of 3.
            while (n < 3 && std::isdigit(p[n])) {
                value = (value * 8 + (p[n] - '0')) & 0xFF;
                ++n;
            }
            c = static_cast<unsigned char>(value);
            used = 1 + n;
        } else {
            c = *p;
        }
        break;
    }
    if (count)
        *count = used;
    return static_cast<char>(c);
}

// Walks the command once, word by word, and gives up with an empty result (no words, end 0, plain
// false) as soon as a word would need a substitution or is malformed. Its rules for braces, quotes
// and backslashes must stay in step with command_end, which decided where the command stops.
ScriptCommandWords script_command_words(const ScriptFileCommand& command) {
    ScriptCommandWords result;
    if (!command.complete)
        return result;
    const std::string& s = command.read;
    const char* const text = s.c_str();
    const std::size_t n = s.size();
    std::size_t i = 0;
    const auto backslash_newline = [&](std::size_t at) {
        return at + 1 < n && s[at] == '\\' && s[at + 1] == '\n';
    };
    // A backslash sequence at i, added to word.
    const auto take_backslash = [&](std::string& word) {
        int used = 0;
        word += script_backslash_char(text + i, &used);
        i += static_cast<std::size_t>(used);
    };
    const auto command_end = [&](std::size_t at) {
        return at >= n || s[at] == '\n' || s[at] == ';';
    };
    for (;;) {
        // An escaped line end separates words just as blanks do. The space it stands for lands in
        // joined, which is thrown away.
        for (std::string joined; i < n && (blank(s[i]) || backslash_newline(i));) {
            if (blank(s[i]))
                ++i;
            else
                take_backslash(joined);
        }
        if (command_end(i))
            break;
        // "#" starts a comment only where the first word would be; later on it is an ordinary
        // character of a word.
        if (result.words.empty() && s[i] == '#')
            return ScriptCommandWords{};  // a comment
        std::string word;
        if (s[i] == '{') {
            int depth = 1;
            for (++i; depth > 0; ++i) {
                if (i >= n)
                    return ScriptCommandWords{};
                const char c = s[i];
                // The one substitution made within braces. The index goes forward by one less than
                // the sequence takes, because the loop adds one itself.
                if (c == '\\' && backslash_newline(i)) {
                    word += ' ';
                    int used = 0;
                    script_backslash_char(text + i, &used);
                    i += static_cast<std::size_t>(used) - 1;
                    continue;
                }
                // Both characters are kept, and the second is not looked at as a brace: {a\}b}
                // gives the word a\}b, backslash included.
                if (c == '\\' && i + 1 < n) {
                    word += c;
                    word += s[++i];
                    continue;
                }
                // At the closing brace that brings depth to 0, continue still runs the loop's ++i,
                // so i ends up just past the brace and the brace stays out of the word.
                if (c == '{')
                    ++depth;
                else if (c == '}' && --depth == 0)
                    continue;
                word += c;
            }
        } else if (s[i] == '"') {
            // Unlike in braces, backslash sequences are replaced here. Any unescaped "$" or "["
            // ends the attempt, even a "$" that would stand for itself.
            for (++i;;) {
                if (i >= n || s[i] == '$' || s[i] == '[')
                    return ScriptCommandWords{};
                if (s[i] == '"') {
                    ++i;
                    break;
                }
                if (s[i] == '\\')
                    take_backslash(word);
                else
                    word += s[i++];
            }
        } else {
            while (i < n && !blank(s[i]) && !command_end(i) && !backslash_newline(i)) {
                const unsigned char c = static_cast<unsigned char>(s[i]);
                const unsigned char next = i + 1 < n ? static_cast<unsigned char>(s[i + 1]) : 0;
                // A "$" before a name (or a byte a locale may count as a letter) reads a
                // variable; alone it is itself.
                if (c == '[' || (c == '$' && (std::isalnum(next) || next == '_' || next == '{' ||
                                              next >= 0x80)))
                    return ScriptCommandWords{};
                if (c == '\\')
                    take_backslash(word);
                else
                    word += s[i++];
            }
        }
        // A word in braces or quotes ends where they close.
        if (!(i >= n || blank(s[i]) || command_end(i) || backslash_newline(i)))
            return ScriptCommandWords{};
        result.words.push_back(std::move(word));
        // Set after each word, so it ends up behind the last one, before trailing blanks or a
        // comment. It is an offset into read, and holds for text too because both have the same
        // length.
        result.end = i;
    }
    // `key a b ; # note` stays plain, while `key a b ; key c d` does not.
    if (i < n && s[i] == ';') {
        // Only a comment may follow.
        for (++i; i < n && blank(s[i]);)
            ++i;
        if (i < n && s[i] != '#' && s[i] != '\n')
            return ScriptCommandWords{};
    }
    // A blank line gets this far without any word and so is not plain.
    result.plain = !result.words.empty();
    return result;
}

// Builds the new text in one pass: the lines of gap i, then what is left of command i, and the
// last gap after the loop. A dropped command adds nothing, but the lines of its gap are still
// written.
std::string rewrite_script_file(const std::string& original,
                                const std::vector<ScriptFileCommand>& commands,
                                const ScriptFileRewrite& rewrite) {
    const std::string eol = line_end_of(original);
    std::string text;
    const auto add_lines = [&](std::size_t gap) {
        const auto lines = rewrite.added.find(gap);
        if (lines != rewrite.added.end())
            append_lines(text, lines->second, eol);
    };
    for (std::size_t i = 0; i < commands.size(); ++i) {
        add_lines(i);
        const ScriptFileRewrite::Fate fate =
            i < rewrite.fates.size() ? rewrite.fates[i] : ScriptFileRewrite::KEEP;
        const ScriptFileCommand& command = commands[i];
        if (fate == ScriptFileRewrite::KEEP) {
            text += command.text;
        } else if (fate == ScriptFileRewrite::REPLACE) {
            // With the line `key F1 new`, the command `key F1 old ; # note` becomes `key F1 new ;
            // # note`. The command replaced has to be a plain one: for others end is 0, and the
            // whole old text would follow the new line.
            const std::size_t end = script_command_words(command).end;
            text += i < rewrite.replacements.size() ? rewrite.replacements[i] : "";
            text += command.text.substr(std::min(end, command.text.size()));
        }
    }
    add_lines(commands.size());
    // The mark belongs to no command, so it is put back here, ahead of lines added in gap 0.
    return has_byte_order_mark(original) ? UTF8_BYTE_ORDER_MARK + text : text;
}

// Decides in three steps: drop slots the program does not write, settle each program definition
// against the file's last one of its slot, then place the lines the file lacks. merge.file must
// hold one entry for each command, in order, because its indexes are used as command indexes and
// gaps.
ScriptFileRewrite merge_definitions(const DefinitionMerge& merge,
                                    const std::vector<ScriptFileCommand>& commands) {
    const std::size_t count = merge.file.size();
    ScriptFileRewrite rewrite;
    rewrite.fates.assign(count, ScriptFileRewrite::KEEP);
    rewrite.replacements.resize(count);
    std::map<std::string, std::size_t> last;  // slot -> the file's last definition of it
    for (std::size_t i = 0; i < count; ++i)
        if (!merge.file[i].slot.empty())
            last[merge.file[i].slot] = i;
    // With no definition and no user command to fit in with, the whole text goes to the end of the
    // file, and merge.program is not consulted.
    if (last.empty() && merge.set_by_users.empty()) {
        if (!merge.whole.empty())
            rewrite.added[count] = merge.whole;
        return rewrite;
    }
    // except is the one index to spare. Passing count spares none, as no command has that index.
    const auto drop_all = [&](const std::string& slot, std::size_t except) {
        for (std::size_t i = 0; i < count; ++i)
            if (i != except && merge.file[i].slot == slot)
                rewrite.fates[i] = ScriptFileRewrite::DROP;
    };
    for (const auto& entry : last) {
        const std::string& slot = entry.first;
        const bool written =
            std::any_of(merge.program.begin(), merge.program.end(),
                        [&](const ProgramDefinition& d) { return d.slot == slot; });
        if (!written)
            drop_all(slot, count);
    }
    // A slot whose definitions all set what the program holds (the same one twice, as an older
    // save could leave it: the user's block and the line it wrote after it) keeps one: the one
    // in the user's own spelling, else the first.
    const auto keep_one_of_equals = [&](const ProgramDefinition& d) {
        std::vector<std::size_t> all;
        for (std::size_t i = 0; i < count && i < commands.size(); ++i) {
            if (merge.file[i].slot != d.slot)
                continue;
            // One definition that sets something else leaves them all in place; the last one,
            // which is current, still has the final word.
            if (!merge.file[i].current)
                return;
            all.push_back(i);
        }
        if (all.size() < 2)
            return;
        std::size_t kept = all.front();
        for (std::size_t i : all) {
            const std::string& text = commands[i].text;
            // Leading blanks and the line end are left out of the comparison, so an indented copy
            // of the program's line does not count as the user's spelling. For a text of nothing
            // but line ends, npos + 1 makes to 0.
            const std::size_t from = std::min(text.find_first_not_of(" \t"), text.size());
            const std::size_t to = text.find_last_not_of("\r\n") + 1;
            if (to <= from || text.compare(from, to - from, d.line) != 0) {
                kept = i;
                break;
            }
        }
        drop_all(d.slot, kept);
    };
    // Where each line the file lacks goes: after the definition of the slot before it.
    constexpr std::size_t kPlaced = static_cast<std::size_t>(-1);
    // Two marks at the top of the range, which no real gap reaches: kPlaced for a line that needs
    // no place of its own, kNoneBefore for one with no earlier slot in the file.
    constexpr std::size_t kNoneBefore = kPlaced - 1;
    std::vector<std::size_t> gaps(merge.program.size(), kPlaced);
    std::size_t after = kNoneBefore;
    for (std::size_t p = 0; p < merge.program.size(); ++p) {
        const ProgramDefinition& d = merge.program[p];
        const auto users = merge.set_by_users.find(d.slot);
        const auto at = last.find(d.slot);
        // With the last definition at command 2 and the user's command at 5, the definition is
        // dropped and the line goes into gap 6, right behind command 5. With the definition at 7
        // it already has the last word and is handled like any other.
        if (users != merge.set_by_users.end() &&
            (at == last.end() || at->second < static_cast<std::size_t>(users->second))) {
            // In force only after the user's own command that also sets it.
            drop_all(d.slot, count);
            rewrite.added[static_cast<std::size_t>(users->second) + 1].push_back(d.line);
        } else if (at != last.end()) {
            if (merge.file[at->second].current) {
                keep_one_of_equals(d);
            } else {
                rewrite.fates[at->second] = ScriptFileRewrite::REPLACE;
                rewrite.replacements[at->second] = d.line;
                drop_all(d.slot, at->second);
            }
            after = at->second + 1;
        } else {
            // If the program holds A, B, C and the file has A at 0 and C at 1, B gets gap 1,
            // between them. Several missing in a row share a gap and keep the program's order.
            gaps[p] = after;
        }
    }
    // Lines with no slot before them go before the file's first definition that stays.
    std::size_t first = count;
    // This has to wait until the loop above has settled all fates, since a later slot can still
    // drop a definition. If none stays, first remains count and the lines go to the end.
    for (std::size_t i = 0; i < count && first == count; ++i)
        if (!merge.file[i].slot.empty() && rewrite.fates[i] != ScriptFileRewrite::DROP)
            first = i;
    for (std::size_t p = 0; p < merge.program.size(); ++p)
        if (gaps[p] != kPlaced)
            rewrite.added[gaps[p] == kNoneBefore ? first : gaps[p]].push_back(
                merge.program[p].line);
    return rewrite;
}

// A null or empty path fails before anything is read. The plan is asked from within the rewrite,
// so it sees the commands of the text being replaced and not of an earlier load.
bool save_script_file(const char* path, const ScriptFilePlan& plan) {
    if (!path || !*path)
        return false;
    return rewrite_file_text(
        path,
        [&plan](const std::string& original) {
            const std::vector<ScriptFileCommand> commands = script_file_commands(original);
            return rewrite_script_file(original, commands, plan(commands));
        },
        false);
}
