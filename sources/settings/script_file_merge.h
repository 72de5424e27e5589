// Files of script commands that the program writes only in part: the keyboard file and the
// button and Tapdeck file. The definitions there (a key, a button, a setting) are the program's
// to write, one each, from what is in force; one that still sets what is in force stays as the
// user wrote it, and every other line (comments, the user's own commands, blocks) stays as it
// was, in its place.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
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

// The words of one command as the script reader splits them, where none needs a substitution
// (no variable, no bracketed command): braces, quotes and backslashes taken as the reader
// takes them. plain is false for a comment, a command with a substitution, several commands
// joined by ";", and one still open at the end; a ";" and a comment after the words are no
// other command. end is where the last word ends in the command's text: what follows it (the
// blanks, the comment, the line end) is no part of what the command sets.
struct ScriptCommandWords {
    std::vector<std::string> words;
    std::size_t end = 0;
    bool plain = false;
};
ScriptCommandWords script_command_words(const ScriptFileCommand& command);

// The character a backslash sequence at src stands for, and in *count how many characters it
// takes (the script reader's own rule).
char script_backslash_char(const char* src, int* count);

// What a save puts in the file, command by command: each is kept, dropped, or replaced by a line
// (which takes the place of its words; a comment after them and its line end stay). Added lines
// go in gaps: gap i lies before command i, gap commands.size() at the end. Lines come without
// line ends; an empty line is a blank line. The file's own line end is used.
struct ScriptFileRewrite {
    enum Fate { KEEP, DROP, REPLACE };
    std::vector<Fate> fates;                   // one a command; those missing are kept
    std::vector<std::string> replacements;     // the line of a command replaced
    std::map<std::size_t, std::vector<std::string>> added;
};
std::string rewrite_script_file(const std::string& original,
                                const std::vector<ScriptFileCommand>& commands,
                                const ScriptFileRewrite& rewrite);

// The definitions a file of this kind holds, one a slot (a key, a button, a setting), merged
// with what the program holds. The file's definition of a slot that sets what the program holds
// stays as the user wrote it; a changed one is replaced where the one in force stands (the last),
// and any other of that slot goes; a slot the program no longer writes loses its definitions; a
// slot the file lacks goes after the definition of the slot before it in the program's order
// (before the first one of the file when none is before it). A slot defined twice alike keeps
// one, in the user's own spelling where there is one. A slot that a command of the user's
// own also sets (one that is no definition: a block, several commands on a line) gets its line
// right after the last such command, unless a definition of it already stands after that.
struct DefinitionInFile {
    std::string slot;      // empty: the command is no definition
    bool current = false;  // it sets what the program holds
};
struct ProgramDefinition {
    std::string slot;
    std::string line;
};
struct DefinitionMerge {
    std::vector<DefinitionInFile> file;       // one a command of the file
    std::vector<ProgramDefinition> program;   // in the program's order
    std::map<std::string, int> set_by_users;  // slot -> last command of the user's that sets it
    // The lines for a file that holds no definition at all (the program's whole text).
    std::vector<std::string> whole;
};
ScriptFileRewrite merge_definitions(const DefinitionMerge& merge,
                                    const std::vector<ScriptFileCommand>& commands);

// Reads the file at path as it is (a missing one is empty), asks plan what to put in, and
// replaces the file with the result. False, with the file kept and the failure noted for the
// save's message, when it is there but cannot be read or cannot be written whole (also when it
// failed to load: see note_file_not_loaded).
using ScriptFilePlan = std::function<ScriptFileRewrite(const std::vector<ScriptFileCommand>&)>;
bool save_script_file(const char* path, const ScriptFilePlan& plan);
