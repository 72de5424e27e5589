// Saved connections: the named connections of "mvcomm.ini", one section each, loaded into a
// ConnectionList for the Connect dialog; and the connection companion files of a setup file
// (one section each).
//
// Every change of the Session List (store, delete) is made, under a lock that one instance at a
// time holds, to the file's text as it is at that moment, so that what other instances saved
// meanwhile is kept; only the entry's own keys change, and the rest of the file (comments,
// unknown keys, entries past the first 1000, damaged entries) stays as it was. Files are
// replaced whole: a failed write leaves the old file as it was. A file that holds a password is
// written readable by its owner only.
#pragma once

#include <string>
#include <vector>

#include <cstddef>
#include <cstdint>

#include "settings/connection_params.h"

struct Session;

constexpr const char* SAVED_CONNECTIONS_FILE = "mvcomm.ini";
constexpr int CONNECTION_LIST_MAX = 1000;
// Records are allocated ten at a time; the table has room for the last block.
constexpr int CONNECTION_BLOCK = 10;
constexpr int CONNECTION_LIST_SLOTS = CONNECTION_LIST_MAX + CONNECTION_BLOCK;
// An entry whose section names no terminal type holds TERMINAL_TYPE_NOT_GIVEN: copied into a
// session it leaves the session's terminal type and model as they are, as a connection file
// without the key does, and it is not written back.

// Entries are numbered from 1; entries[0] is backed by a record but never used as an entry.
struct ConnectionList {
    int count;
    int entry_size;  // sizeof(ConnectionParams)
    ConnectionParams* entries[CONNECTION_LIST_SLOTS];
    int allocated;  // how many entries are backed by records
    // What "mvcomm.ini" in the current folder looked like when the list last read or wrote it,
    // so that a change by another instance is seen before this list writes the file.
    int64_t file_inode;
    int64_t file_size;
    int64_t file_mtime_ns;
    // Read from the installation folder's file: the first save starts from that file's text.
    bool from_install_folder;
};

// Reads "mvcomm.ini" from the current folder, else from the installation folder. A missing
// file gives an empty list; null only when memory is exhausted.
// unusable, when given, receives "line N: key = value" for each value an entry could not take;
// cut "line N: key has L bytes, its field holds C" for each text an entry holds the start of.
ConnectionList* load_connection_list(std::vector<std::string>* unusable = nullptr,
                                     std::vector<std::string>* cut = nullptr);
// A new list with one entry per section of text (null or empty: none). Text before the first
// section is skipped; sections after the 1000th are ignored. The text is changed in place.
ConnectionList* parse_connection_list(char* text, std::vector<std::string>* unusable = nullptr,
                                      std::vector<std::string>* cut = nullptr);
void free_connection_list(ConnectionList* list);

int connection_list_count(const ConnectionList* list);
// The name of the entry at a zero-based index into buffer; "" for an index outside the list.
void connection_list_get_name(const ConnectionList* list, int index, char* buffer,
                              std::size_t size);
template <std::size_t N>
inline void connection_list_get_name(const ConnectionList* list, int index, char (&buffer)[N]) {
    connection_list_get_name(list, index, buffer, N);
}
// The number (from 1) of the first entry whose name equals name exactly; 0 when none.
int connection_list_find(const ConnectionList* list, const char* name);
// Names entry number entry (from 1), cut to 100 bytes between characters.
void connection_list_set_name(ConnectionList* list, int entry, const char* name);
// Copies the whole record at a zero-based index, entry name included, into the session's (an
// entry without a terminal type keeps the session's type and model).
void connection_list_copy_to_session(const ConnectionList* list, ConnectionParams* record,
                                     int index);
void connection_list_copy_to_session(const ConnectionList* list, Session* session, int index);
// Whether the entry at a zero-based index names a terminal type of its own.
bool connection_list_names_terminal_type(const ConnectionList* list, int index);
// Copies the session's whole record into entry number entry.
void connection_list_set_entry(ConnectionList* list, const ConnectionParams* record, int entry);
void connection_list_set_entry(ConnectionList* list, Session* session, int entry);
// Appends the record as the new last entry: the new count, or 0 when the list is full.
int connection_list_add(ConnectionList* list, const ConnectionParams* record);
int connection_list_add(ConnectionList* list, Session* session);
// Removes entry number entry, moving the later ones down: 1, or 0 for a number outside the list.
int connection_list_remove(ConnectionList* list, int entry);
// Writes every entry, in order, to "mvcomm.ini" in the current folder, each into its own
// section of the file (the n-th of its name); sections among the first 1000 that no entry has
// are removed, later ones kept. False when the file could not be written whole (the old file is
// then kept).
bool save_connection_list(ConnectionList* list);
// Reads "mvcomm.ini" again when another instance changed it since this list read or wrote it,
// replacing the list's entries; true when it did.
bool connection_list_reload_if_changed(ConnectionList* list);
// Removes the entry at a zero-based index (the n-th section of its name) from the file as it is
// now; true when the file was written. When the file no longer holds it (another instance removed
// it) nothing is written, the list shows the file, and the reason is noted for
// take_file_write_failures: false.
bool connection_list_delete(ConnectionList* list, int index);
// Stores the record under name into the file as it is now: over the entry at the zero-based
// index the user chose when that entry bears the name (the n-th section of the name), else over
// the first entry of that name, else as a new entry; the list then shows the file. Answers 1
// when a new entry was added, 0 when one was replaced or the file already holds 1000 entries
// (the reason is then noted for take_file_write_failures); saved, when given, tells whether the
// file was written.
int connection_list_store(ConnectionList* list, const ConnectionParams* record, const char* name,
                          bool* saved = nullptr, int index = -1);
int connection_list_store(ConnectionList* list, Session* session, const char* name,
                          bool* saved = nullptr, int index = -1);

// ---- Connection files of a setup file.

// Reads the first section of the file: its name becomes the entry name and its keys are read
// into the record. Nothing when the file or a section is missing.
// Each answers what kept the file from giving a connection ("does not exist", "is empty",
// "holds no connection section", ...), empty when a section was read.
// unusable, when given, receives "line N: key = value" for each value the record could not take,
// cut the lines of texts the record holds the start of, as load_connection_list tells them.
std::string read_connection_file(ConnectionParams* record, const char* path,
                                 std::vector<std::string>* unusable = nullptr,
                                 std::vector<std::string>* cut = nullptr);
std::string read_connection_file(Session* session, const char* path,
                                 std::vector<std::string>* unusable = nullptr,
                                 std::vector<std::string>* cut = nullptr);
// The same on the setup path with its extension replaced.
// path, when given, receives the name of the file that was read.
std::string read_connection_file_ext(Session* session, const char* setup_path,
                                     const char* extension, std::string* path = nullptr,
                                     std::vector<std::string>* unusable = nullptr,
                                     std::vector<std::string>* cut = nullptr);
// Writes the record as the one section of the file; false when it could not be written whole.
bool write_connection_file(ConnectionParams* record, const char* path);
bool write_connection_file(Session* session, const char* path);
bool write_connection_file_ext(Session* session, const char* setup_path, const char* extension);
