// The session setup file (".mvs"): an ini-style file of six sections that holds a session's
// whole configuration, with companion files of the same base name: "mvk" (keyboard), "cpi" and
// "mvp" (Tapdeck), which hold script lines and are run, and "mvc", "mvx" and "mvr", which hold
// the connection sections of the session and of the two auxiliary devices.
//
// Reading is forgiving: unknown sections, keys and values are skipped one by one. Lines of any
// length read whole, and a keyword value written as a negated code (a code its table does not
// name) reads back as that code. Writing replaces the file whole: a failed save keeps the old
// file.
#pragma once

#include <string>
#include <vector>

#include "settings/ini_file.h"
#include "settings/param_table.h"

struct SetupRecord;

constexpr const char* SETUP_FILE_EXTENSION = "mvs";
// Bit of load_setup_file's flags: the connection companions are not read.
constexpr int LOAD_SETUP_NO_CONNECTIONS = 1;
// The longest path of a setup file, terminator not counted.
constexpr int SETUP_PATH_MAX = 4095;

constexpr const char* SAVE_SETUP_ERROR_TEXT = "Unable to save setup file %s";
// The same for any other file a save writes (connection, keyboard, Session List, options).
constexpr const char* SAVE_FILE_ERROR_TEXT = "Unable to save %s";
// A setup file that is there but gives no setup: its name, then what is wrong with it.
constexpr const char* SETUP_LOAD_ERROR_TEXT =
    "The setup file \"%s\" %s, so its settings were not loaded. It is not saved over unless "
    "you save the setup yourself.";
constexpr const char* SETUP_NO_SETUP_PROBLEM = "holds no setup";
// Known keys of a setup file with values that cannot be used: the file, then one line each.
constexpr const char* SETUP_UNUSABLE_VALUES_TEXT =
    "The setup file \"%s\" holds values that cannot be used. They were left out, and the next "
    "save writes the current settings in their place:%s";
// Texts of a setup file longer than their settings: the file, then one line each.
constexpr const char* SETUP_CUT_VALUES_TEXT =
    "The setup file \"%s\" holds values longer than the program can use. Only the start of "
    "each is in use, and the file keeps the whole value unless you change it:%s";
constexpr const char* SESSION_LIST_UNUSABLE_VALUES_TEXT =
    "The Session List \"%s\" holds values that cannot be used. The entries that hold them were "
    "loaded without them:%s";
constexpr const char* CONNECTION_UNUSABLE_VALUES_TEXT =
    "The connection file \"%s\" holds values that cannot be used. They were left out, and the "
    "next save writes the current connection in their place:%s";
// Texts of a connection file or of the Session List longer than their fields: the file, then one
// line each.
constexpr const char* CONNECTION_CUT_VALUES_TEXT =
    "The connection file \"%s\" holds values longer than the program can use. Only the start "
    "of each is in use (a connection uses that), and the file keeps the whole value unless you "
    "change it:%s";
constexpr const char* SESSION_LIST_CUT_VALUES_TEXT =
    "The Session List \"%s\" holds values longer than the program can use. Only the start of "
    "each is in use (a connection uses that), and the file keeps the whole value unless you "
    "change it:%s";
// The connection file of the setup gave no connection: its name, then what is wrong with it.
constexpr const char* CONNECTION_FILE_PROBLEM_TEXT =
    "No connection was made: the connection file \"%s\" %s.";
// A connection file that is there but gives no connection, told at start without Auto-Connect.
constexpr const char* CONNECTION_FILE_UNUSABLE_TEXT = "The connection file \"%s\" %s.";
constexpr const char* SETUP_INIT_ERROR_TEXT =
    "An error has occurred during Melvoro initialization.\nPlease exit and restart.";

// Section codes.
enum SetupSection : int {
    SECTION_GENERAL = 0,
    SECTION_TERMINAL = 1,
    SECTION_COLORS = 2,
    SECTION_PALETTE = 3,
    SECTION_FONT = 4,
    SECTION_INDFILE = 5,
};

extern const ParamTable<char> setup_section_table[];
// [Colors]: the 71 named colour slots in file order (slots 39, 47, 55 and 63 have no name).
extern const ParamTable<char> color_slot_name_table[];
// The 16 palette colours by name.
extern const ParamTable<char> color16_name_table[];
// The 64 colours, entry 0 to 63.
extern const char* const color64_names[64];
extern const ParamTable<char> font_key_table[];

// Loads name (its extension becomes "mvs") and its companions; 1 when the setup file was read,
// 0 when it could not be (the defaults or previous values are applied all the same).
int load_setup_file(const char* name, int flags);
// Saves the setup to name (extension "mvs") and its companions; true when every file was
// written. A file that failed keeps its old contents; one message names each such file with its
// reason, and the setup stays changed.
bool save_setup_file(const char* name);
// False while the current setup file is one that is there but could not be loaded: saves that
// the user did not ask for (at exit, at the inactivity time-out) leave it alone. A load that
// reads the file, or a save the user asks for, makes it true again.
bool may_save_setup_unasked();
// Why the connection file of the last setup loaded with its connections gave the session no
// connection, as the message that says so; null when it gave one.
const char* setup_connection_file_problem();
// The same for a connection file that is there but unusable (not for one that is missing).
const char* setup_connection_file_unusable();
// The first setup of the process: creates the session, then loads the setup file named by the
// command line.
void init_session_setup(const char* session_name, int flags);

// Parses the file into the record (texts go to the settings store); false when it cannot be
// read. Places the main window when the file holds all five window keys.
// problem, when given, receives what kept the file from giving a setup ("does not exist",
// "holds no setup", ...), empty when it was read; a file without any known section is no setup.
// unusable, when given, receives "line N: key = value" for each known key whose value could not
// be taken (the setting keeps the value it had); cut "line N: key has L bytes, its field holds
// C" for each text longer than its setting holds (the setting holds its start).
bool read_setup_file(const char* path, SetupRecord& record, std::string* problem = nullptr,
                     std::vector<std::string>* unusable = nullptr,
                     std::vector<std::string>* cut = nullptr);
// Writes the six sections; true only when the whole file is in place.
bool write_setup_file(const char* path, const SetupRecord& record);
// Shows "Unable to save setup file %s" (for another kind of file "Unable to save %s") with the
// path and the reason its write noted, translated. Nothing while a setup save runs: that save
// names all its files at its end.
void show_setup_save_error(const char* path);
// One message for the failed files of a save. While the program runs unattended (see
// UnattendedScope) it is shown without waiting and also written to the error output.
void show_save_failures(const std::vector<FileWriteFailure>& failures);
// Names the values of a file that could not be used, one line each: text has a "%s" for the
// path and one for the lines.
void show_unusable_values(const char* text, const std::string& path,
                          const std::vector<std::string>& unusable);
// A key or value of an ini line as it counts: control characters are dropped, leading blanks
// too, every run of blanks becomes one blank and a trailing blank goes; at most max bytes
// remain, cut between characters.
std::string clean_text(const char* text, int max);

// Runs the companion of that extension (read where setup_companion_path says) as script lines;
// true when it existed.
bool run_setup_companion_file(const char* setup_path, const char* extension);

// Whether a companion file of a setup file is wanted for a load or for a save.
enum class CompanionUse { Read, Write };
// The companion of the setup file name with the extension: every reader and writer of the
// keyboard, Tapdeck and connection companions asks here. A save writes beside the name. A load
// reads the file beside the name when one is there; while none is, and the setup itself is read
// from the installation folder (a relative name the current folder has no setup file of), it
// reads the installation's copy. So a save writes the file the load read, or a new one, and a
// companion of the user's is always the one in force. Empty when the name gives no path.
std::string setup_companion_path(const char* setup_name, const char* extension, CompanionUse use);
// How a file that a save refuses is loaded again, told with the refusal.
constexpr const char* RELOAD_KEYBOARD_FILE = "with Open Keyboard File, or at the next start";
constexpr const char* RELOAD_TAPDECK_FILE = "with Open Tap Deck File, or at the next start";
constexpr const char* RELOAD_CONNECTION_FILE =
    "with Open Terminal Setup of its setup file, or at the next start";

// Runs a file that saves write again (a keyboard or Tapdeck file) as a script file: the one
// reader of such files, whichever road (start, menu, script command) loads one. When the run
// does not reach the file's end, the file is not saved over until a later run of it does (see
// note_file_not_loaded; how says how to load it again); false then.
bool run_saved_script_file(const char* path, const char* how);
