#pragma once

#include <string>

// A new empty folder under TMPDIR (or /tmp); empty text on failure.
std::string make_temp_dir();
// Removes a folder and everything below it; links are removed, not followed.
void remove_tree(const std::string& path);
// The whole content of a file; empty when it cannot be read.
std::string slurp(const std::string& path);
// Writes a whole file; true on success.
bool spit(const std::string& path, const std::string& data);

// True when something (a file, a folder or a link, dangling or not) is at the path.
bool path_exists(const std::string& path);

// A new folder holding an executable script of the given name, put first on PATH, so a program
// the code under test starts (a print command, say) is the test's stand-in; empty on failure.
std::string stand_in_on_path(const std::string& name, const std::string& script);
