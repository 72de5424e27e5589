// Files of script commands that the program writes only in part: the keyboard file and the
// button and Tapdeck file. The commands the program writes there are its own and are written
// anew at each save from what is in force; every other line (comments, the user's own
// commands, blocks) is the user's and stays as it was, in its place.
#pragma once

#include <functional>
#include <string>
#include <vector>

// One command of such a file as the script language reads it: whole lines with their line
// ends, all the lines of a command that goes on over several (an open brace, quote or bracket,
// or a backslash before the line end), several commands when ";" joins them on one line.
struct ScriptFileCommand {
    std::string text;  // the bytes of the file, line ends as they are
    std::string read;  // the same as the script reader takes them: a lone CR is a line end
    bool several_lines = false;
    bool several_commands = false;
    bool complete = true;  // false for a command still open at the end of the file
};

// The commands of a file's text; a leading byte order mark is no part of any.
std::vector<ScriptFileCommand> script_file_commands(const std::string& text);

// True when the command begins with the words of head ("key", "set pad-rows"), separated by
// blanks, and a blank or the line end follows them.
bool script_command_begins(const ScriptFileCommand& command, const char* head);

// What a save puts in the file: the commands marked as the program's go, its lines stand where
// the first of them stood (at the end when there is none), and late lines go right after the
// command late_after (none when it is -1). Lines come without line ends; an empty line is a
// blank line. The file's own line end is used.
struct ScriptFileRewrite {
    std::vector<bool> programs;
    std::vector<std::string> lines;
    std::vector<std::string> late_lines;
    int late_after = -1;
};
std::string rewrite_script_file(const std::string& original,
                                const std::vector<ScriptFileCommand>& commands,
                                const ScriptFileRewrite& rewrite);

// Reads the file at path as it is (a missing one is empty), asks plan what to put in, and
// replaces the file with the result. False, with the file kept and the failure noted for the
// save's message, when it is there but cannot be read or cannot be written whole (also when it
// failed to load: see note_file_not_loaded).
using ScriptFilePlan = std::function<ScriptFileRewrite(const std::vector<ScriptFileCommand>&)>;
bool save_script_file(const char* path, const ScriptFilePlan& plan);
