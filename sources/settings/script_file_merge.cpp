#include "settings/script_file_merge.h"

#include <cstring>

#include "settings/file_utils.h"
#include "settings/ini_merge.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

bool has_byte_order_mark(const std::string& text) {
    return text.compare(0, 3, UTF8_BYTE_ORDER_MARK) == 0;
}

// The text as the script reader takes it. Byte for byte as long as the text, so that a place in
// one is the same place in the other.
std::string as_read(std::string text) {
    end_lines_at_lone_cr(text.data(), text.size());
    return text;
}

// Where the command that starts at the line beginning at "at" ends: after the line end that no
// open brace, quote or bracket holds and no backslash escapes.
std::size_t command_end(const std::string& text, std::size_t at, ScriptFileCommand* command) {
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
    std::string open;  // '{', '"' and '[' still open, innermost last
    bool word_start = true;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        const char inner = open.empty() ? 0 : open.back();
        if (c == '\n' && open.empty())
            return i + 1;
        if (c == '\n')
            command->several_lines = true;
        if (c == '\\') {
            if (i + 1 < text.size() && text[i + 1] == '\n')
                command->several_lines = true;
            ++i;
            word_start = false;
            continue;
        }
        if (inner == '{') {
            if (c == '{') {
                open += c;
            } else if (c == '}') {
                open.pop_back();
                word_start = false;
            }
            continue;
        }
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
            word_start = false;
        } else if (word_start && (c == '{' || c == '"')) {
            open += c;
            word_start = false;
        } else if (c == ';' || c == '\n') {
            if (c == ';' && open.empty())
                command->several_commands = true;
            word_start = true;
        } else {
            word_start = blank(c);
        }
    }
    command->complete = open.empty();
    return i;
}

// The line end the file uses, for the lines a save adds: that of its first line.
std::string line_end_of(const std::string& text) {
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string::npos || text[end] == '\n')
        return "\n";
    return end + 1 < text.size() && text[end + 1] == '\n' ? "\r\n" : "\r";
}

void append_lines(std::string& out, const std::vector<std::string>& lines, const std::string& eol) {
    if (lines.empty())
        return;
    if (!out.empty() && out.back() != '\n' && out.back() != '\r')
        out += eol;
    for (const std::string& line : lines)
        out += line + eol;
}

}  // namespace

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

std::string rewrite_script_file(const std::string& original,
                                const std::vector<ScriptFileCommand>& commands,
                                const ScriptFileRewrite& rewrite) {
    const std::string eol = line_end_of(original);
    std::string text;
    bool placed = false;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        if (i < rewrite.programs.size() && rewrite.programs[i]) {
            if (!placed)
                append_lines(text, rewrite.lines, eol);
            placed = true;
            continue;
        }
        text += commands[i].text;
        if (static_cast<int>(i) == rewrite.late_after)
            append_lines(text, rewrite.late_lines, eol);
    }
    if (!placed)
        append_lines(text, rewrite.lines, eol);
    return has_byte_order_mark(original) ? UTF8_BYTE_ORDER_MARK + text : text;
}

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
