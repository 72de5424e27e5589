// A reader of keyboard files for the tests, standing in for the script language until it runs
// them: it understands the "key" and "set keyboard-locale" lines only, with the script
// language's words (braces, quotes, backslash escapes), and carries each line out through the
// same requests the "key" command posts.
#pragma once

#include <string>
#include <vector>

// Runs every line of text; answers the lines that could not be read (empty when all were).
std::vector<std::string> run_keyboard_file_lines(const std::string& text);
// Splits one line into its words as the script language reads them.
std::vector<std::string> script_words(const std::string& line);
