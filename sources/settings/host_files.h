// Files whose names come from outside: a printer name the host sends, a file name a transfer
// peer offers. Such a name never reaches a file the program keeps for itself (its setups,
// keyboards, scripts, connection lists and the rest, which live in the configuration folder and
// some of which run as scripts at the next start): it is cut down to a plain file name and
// refused when it could still be one of them. Host-named print files get a folder of their own
// and are never opened through a symbolic link.
#pragma once

#include <string>

// The name cut down to a plain file name: printable ASCII only, no folder part. Empty when
// nothing usable is left ("", "." and "..").
std::string host_plain_name(const std::string& name);

// Why a plain name may not be used, as a short text; null when it may. Refused: a hidden name
// (a leading "."), a name ending in an extension of the program's own files (compared without
// regard to case), and the fixed names the program writes beside them.
const char* host_name_refusal(const std::string& plain);

// The folder, with its final "/", where print files named by the host go: that of the configured
// print file, or, when it names none or names a folder the program reads its own files from
// (the configuration folder or the current folder), "host-print" in the configuration folder,
// made private on first use. Empty when that folder cannot be used (it cannot be made, or it is
// a link or somebody else's).
std::string host_print_folder(const std::string& configured_print_file);

// The print file for a printer name from the host, in host_print_folder of the configured print
// file and within limit bytes. A name that is refused, or that names something other than a
// plain file there (a link, a folder, a device), gives default_name instead; the first refusal
// of each name puts a text for the status line into *refusal (otherwise it is left empty).
// Empty when no print folder can be used or nothing fits.
std::string host_print_path(const std::string& host_name, const std::string& configured_print_file,
                            const char* default_name, size_t limit, std::string* refusal);

// The print file whose name the host chose last: such a file is opened without following a
// link, and only when it is a plain file or new.
void set_host_named_print_file(const std::string& path);
bool is_host_named_print_file(const char* path);

// Opens a host-named file for writing (appending or truncating): never through a symbolic link,
// never anything but a plain file, never blocking on a pipe. -1 with errno set on failure.
int open_host_named_file(const char* path, bool append);
