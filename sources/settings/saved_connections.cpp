#include "settings/saved_connections.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "settings/file_utils.h"
#include "settings/ini_file.h"
#include "settings/ini_merge.h"
#include "settings/install_dir.h"
#include "settings/portability.h"
#include "settings/setup_file.h"
#include "unicode/unicode.h"

namespace {

constexpr int PARSED_ENTRY_BAUD_RATE = 9600;

// Adds one block of zero-filled records; false when memory is short or the table is full.
bool grow(ConnectionList* list) {
    if (list->allocated + CONNECTION_BLOCK > CONNECTION_LIST_SLOTS)
        return false;
    auto* block = static_cast<ConnectionParams*>(
        mem_alloc_zeroed(static_cast<int>(CONNECTION_BLOCK * sizeof(ConnectionParams))));
    if (!block)
        return false;
    for (int i = 0; i < CONNECTION_BLOCK; ++i)
        list->entries[list->allocated + i] = block + i;
    list->allocated += CONNECTION_BLOCK;
    return true;
}

// Keeps a record for entry count + 1 (and one spare) before an entry is added.
bool make_room(ConnectionList* list) {
    return list->count < list->allocated - 2 || grow(list);
}

ConnectionList* new_list() {
    auto* list = static_cast<ConnectionList*>(mem_alloc_zeroed(sizeof(ConnectionList)));
    if (!list)
        return nullptr;
    list->entry_size = static_cast<int>(sizeof(ConnectionParams));
    if (!grow(list)) {
        mem_free_and_null(&list);
        return nullptr;
    }
    return list;
}

ConnectionParams* entry_record(const ConnectionList* list, int entry) {
    if (!list || entry < 1 || entry > list->count)
        return nullptr;
    return list->entries[entry];
}

bool has_password(const ConnectionParams* record) { return record->password[0] != 0; }

bool connection_key_owned(const std::string& /*section*/, const std::string& key) {
    return _get_param_code(key.c_str(), connection_keyword_table) != -1;
}

// The keys a record of a known type does not write are not its keys any more (a setting turned
// off, a type changed) unless their lines still say what the record holds; a record of a type
// this program does not know (a damaged or newer entry) writes only its type, and every other
// key of its section stays.
IniOwnedKey owned_keys_of(const ConnectionParams* record) {
    return _get_param_string(record->params[CP_COMM_TYPE], comm_type_table)
               ? &connection_key_owned
               : nullptr;
}

IniSection section_of(ConnectionParams* record) {
    IniCollector written;
    write_connection_section(&written, record);
    return written.sections.empty() ? IniSection{} : written.sections.front();
}

// Merges the record into the section: its keys change where they stand, and a line that reads
// as what the record holds stays as the user wrote it (a text longer than the record's field
// holds while the record keeps its start, a key the writer leaves out while the record holds
// its value).
void merge_record(IniDocument& document, int section, ConnectionParams* record) {
    document.merge_section(section, section_of(record), owned_keys_of(record),
                           [record](const std::string&, const std::string& key,
                                    const std::string& value, const std::string* written) {
                               return connection_line_reads_as(record, key, value, written);
                           });
}

// The sections of the records, as a file that held nothing else would have them.
std::string text_of(ConnectionParams* const* records, int count) {
    IniDocument document("", IniSyntax::Connection);
    for (int i = 0; i < count; ++i)
        document.append_section(section_of(records[i]));
    return document.text();
}

// Holds the Session List of the current folder for one instance at a time, from the reading
// of the file to its replacement, so that no instance writes over what another just saved. The
// folder the file is really replaced in is locked (after its links, so that configuration
// folders whose lists link to one file share the lock): the file is replaced, never changed in
// place, and no lock file is left behind.
class ListLock {
public:
    ListLock() : fd_(open_folder_of(resolve_write_target(SAVED_CONNECTIONS_FILE))) {
        if (fd_ >= 0)
            while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~ListLock() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ListLock(const ListLock&) = delete;
    ListLock& operator=(const ListLock&) = delete;

private:
    static int open_folder_of(const std::string& target) {
        const std::size_t slash = target.rfind('/');
        const std::string folder =
            slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        // A folder that is not there cannot be written in either; the write tells why.
        return fd >= 0 ? fd : ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }

    int fd_;
};

// The Session List as it is to be changed: the file of the current folder as it is now, or,
// while there is none, the entries this list shows (from the installation folder or from
// memory). False when the file is there but cannot be read; it is then not written.
bool list_text(const ConnectionList* list, std::string* text) {
    std::string problem;
    if (!read_file_as_is(SAVED_CONNECTIONS_FILE, text, &problem)) {
        note_file_write_failure(SAVED_CONNECTIONS_FILE, "it " + problem);
        return false;
    }
    if (file_exists(SAVED_CONNECTIONS_FILE))
        return true;
    // The user's first save copies the shipped file as it is, with the change.
    const std::string shipped = std::string(getInstallDir()) + SAVED_CONNECTIONS_FILE;
    if (list->from_install_folder && read_file_as_is(shipped.c_str(), text, &problem) &&
        !text->empty())
        return true;
    *text = text_of(list->entries + 1, list->count);
    return true;
}

// A list of the entries of the text, read as the loader reads a file.
ConnectionList* list_of_text(std::string text) {
    if (text.compare(0, 3, UTF8_BYTE_ORDER_MARK) == 0)
        text.erase(0, 3);
    std::replace(text.begin(), text.end(), '\0', ' ');
    return parse_connection_list(&text[0]);
}

void take_entries(ConnectionList* list, ConnectionList* fresh) {
    for (int i = 0; i < list->allocated; i += CONNECTION_BLOCK)
        mem_free_and_null(&list->entries[i]);
    const int64_t inode = list->file_inode;
    const int64_t size = list->file_size;
    const int64_t mtime = list->file_mtime_ns;
    const bool from_install_folder = list->from_install_folder;
    *list = *fresh;
    mem_free_and_null(&fresh);
    list->file_inode = inode;
    list->file_size = size;
    list->file_mtime_ns = mtime;
    list->from_install_folder = from_install_folder;
}

struct FileStamp {
    int64_t inode = -1;
    int64_t size = -1;
    int64_t mtime_ns = -1;
};

// A missing file has the stamp -1, -1, -1.
FileStamp stamp_of_saved_file() {
    FileStamp stamp;
    struct stat st {};
    if (stat(SAVED_CONNECTIONS_FILE, &st) == 0) {
        stamp.inode = static_cast<int64_t>(st.st_ino);
        stamp.size = static_cast<int64_t>(st.st_size);
        stamp.mtime_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    }
    return stamp;
}

void remember_stamp(ConnectionList* list) {
    const FileStamp stamp = stamp_of_saved_file();
    list->file_inode = stamp.inode;
    list->file_size = stamp.size;
    list->file_mtime_ns = stamp.mtime_ns;
}

bool stamp_differs(const ConnectionList* list) {
    const FileStamp stamp = stamp_of_saved_file();
    return stamp.inode != list->file_inode || stamp.size != list->file_size ||
           stamp.mtime_ns != list->file_mtime_ns;
}

}  // namespace

ConnectionList* load_connection_list(std::vector<std::string>* unusable,
                                     std::vector<std::string>* cut) {
    std::string path = SAVED_CONNECTIONS_FILE;
    if (!file_exists(path.c_str()))
        path = std::string(getInstallDir()) + SAVED_CONNECTIONS_FILE;
    char* text = read_text_file(path.c_str());
    ConnectionList* list = parse_connection_list(text, unusable, cut);
    mem_free_and_null(&text);
    if (list) {
        remember_stamp(list);
        list->from_install_folder = path != SAVED_CONNECTIONS_FILE;
    }
    return list;
}

bool connection_list_reload_if_changed(ConnectionList* list) {
    if (!list || !stamp_differs(list))
        return false;
    // Only the file of the current folder is shared; a list read from the installation folder
    // is not replaced by an absent one.
    if (!file_exists(SAVED_CONNECTIONS_FILE))
        return false;
    char* text = read_text_file(SAVED_CONNECTIONS_FILE);
    if (!text)
        return false;
    ConnectionList* fresh = parse_connection_list(text);
    mem_free_and_null(&text);
    if (!fresh)
        return false;
    take_entries(list, fresh);
    remember_stamp(list);
    return true;
}

ConnectionList* parse_connection_list(char* text, std::vector<std::string>* unusable,
                                      std::vector<std::string>* cut) {
    ConnectionList* list = new_list();
    if (!list)
        return nullptr;
    UnusableValues values(text);
    char* p = text;
    while (p && *p && list->count < CONNECTION_LIST_MAX) {
        if (!make_room(list))
            break;
        ConnectionParams* record = list->entries[list->count + 1];
        std::memset(record, 0, sizeof *record);
        record->params[CP_BAUD_RATE] = PARSED_ENTRY_BAUD_RATE;
        record->params[CP_TERMINAL_TYPE] = TERMINAL_TYPE_NOT_GIVEN;
        p = ini_find_next_section(p, record->entry_name, sizeof record->entry_name);
        if (!p)
            break;
        ++list->count;
        p = read_connection_section(p, record, &values);
    }
    if (unusable)
        *unusable = values.lines;
    if (cut)
        *cut = values.cut;
    return list;
}

void free_connection_list(ConnectionList* list) {
    if (!list)
        return;
    for (int i = 0; i < list->allocated; i += CONNECTION_BLOCK)
        mem_free_and_null(&list->entries[i]);
    mem_free_and_null(&list);
}

int connection_list_count(const ConnectionList* list) { return list ? list->count : 0; }

void connection_list_get_name(const ConnectionList* list, int index, char* buffer,
                              std::size_t size) {
    const ConnectionParams* record = entry_record(list, index + 1);
    const char* name = record ? record->entry_name : "";
    utf8_copy(buffer, size, name, std::strlen(name));
}

int connection_list_find(const ConnectionList* list, const char* name) {
    if (!list || !name)
        return 0;
    for (int entry = 1; entry <= list->count; ++entry)
        if (std::strcmp(list->entries[entry]->entry_name, name) == 0)
            return entry;
    return 0;
}

void connection_list_set_name(ConnectionList* list, int entry, const char* name) {
    set_session_string(entry_record(list, entry), CS_ENTRY_NAME, name);
}

void connection_list_copy_to_session(const ConnectionList* list, ConnectionParams* record,
                                     int index) {
    const ConnectionParams* from = entry_record(list, index + 1);
    if (!from || !record)
        return;
    const int32_t type = record->params[CP_TERMINAL_TYPE];
    const int32_t model = record->params[CP_TERMINAL_MODEL];
    *record = *from;
    if (from->params[CP_TERMINAL_TYPE] == TERMINAL_TYPE_NOT_GIVEN) {
        record->params[CP_TERMINAL_TYPE] = type;
        record->params[CP_TERMINAL_MODEL] = model;
    }
}

void connection_list_copy_to_session(const ConnectionList* list, Session* session, int index) {
    connection_list_copy_to_session(list, session_connection_params(session), index);
}

bool connection_list_names_terminal_type(const ConnectionList* list, int index) {
    const ConnectionParams* entry = entry_record(list, index + 1);
    return entry && entry->params[CP_TERMINAL_TYPE] != TERMINAL_TYPE_NOT_GIVEN;
}

void connection_list_set_entry(ConnectionList* list, const ConnectionParams* record, int entry) {
    ConnectionParams* to = entry_record(list, entry);
    if (to && record)
        *to = *record;
}

void connection_list_set_entry(ConnectionList* list, Session* session, int entry) {
    connection_list_set_entry(list, session_connection_params(session), entry);
}

int connection_list_add(ConnectionList* list, const ConnectionParams* record) {
    if (!list || !record || list->count >= CONNECTION_LIST_MAX || !make_room(list))
        return 0;
    *list->entries[list->count + 1] = *record;
    return ++list->count;
}

int connection_list_add(ConnectionList* list, Session* session) {
    return connection_list_add(list, session_connection_params(session));
}

int connection_list_remove(ConnectionList* list, int entry) {
    if (!entry_record(list, entry))
        return 0;
    for (int i = entry; i < list->count; ++i)
        *list->entries[i] = *list->entries[i + 1];
    --list->count;
    return 1;
}

namespace {

// Writes the changed text of the Session List and shows it in the list; a list whose file could
// not be written keeps the change in memory, as the user made it.
bool publish_list_text(ConnectionList* list, const std::string& text) {
    ConnectionList* fresh = list_of_text(text);
    if (!fresh)
        return false;
    bool secret = false;
    for (int entry = 1; entry <= fresh->count; ++entry)
        secret = secret || has_password(fresh->entries[entry]);
    const bool written = replace_file_text(SAVED_CONNECTIONS_FILE, text, secret);
    take_entries(list, fresh);
    if (written)
        remember_stamp(list);
    return written;
}

// The section of the entry-th entry of that name (counted from 1) in the text; -1 when none.
int nth_section(const IniDocument& document, const std::string& name, int nth) {
    int section = -1;
    for (int seen = 0; seen < nth; ++seen) {
        section = document.find_section(name, false, section + 1);
        if (section < 0)
            return -1;
    }
    return section;
}

}  // namespace

bool save_connection_list(ConnectionList* list) {
    if (!list)
        return false;
    begin_file_write_report();
    ListLock lock;
    std::string text;
    if (!list_text(list, &text))
        return false;
    // Each entry goes into its own section (the n-th of its name); a section of the first
    // entries that no entry has any more was deleted. Sections past what a list can hold stay.
    IniDocument document(text, IniSyntax::Connection);
    std::vector<bool> kept(static_cast<std::size_t>(document.section_count()), false);
    for (int entry = 1; entry <= list->count; ++entry) {
        ConnectionParams* record = list->entries[entry];
        int nth = 0;
        for (int before = 1; before <= entry; ++before)
            nth += std::strcmp(list->entries[before]->entry_name, record->entry_name) == 0;
        int section = nth_section(document, record->entry_name, nth);
        if (section >= 0 && kept[static_cast<std::size_t>(section)])
            section = -1;
        if (section >= 0) {
            merge_record(document, section, record);
            kept[static_cast<std::size_t>(section)] = true;
        } else {
            document.append_section(section_of(record));
            kept.push_back(true);
        }
    }
    for (int section = std::min(document.section_count(), CONNECTION_LIST_MAX) - 1; section >= 0;
         --section)
        if (!kept[static_cast<std::size_t>(section)])
            document.remove_section(section);
    return publish_list_text(list, document.text());
}

bool connection_list_delete(ConnectionList* list, int index) {
    const ConnectionParams* record = entry_record(list, index + 1);
    if (!record)
        return false;
    const std::string name = record->entry_name;
    int nth = 0;
    for (int entry = 1; entry <= index + 1; ++entry)
        nth += name == list->entries[entry]->entry_name;
    begin_file_write_report();
    ListLock lock;
    std::string text;
    if (!list_text(list, &text))
        return false;
    IniDocument document(text, IniSyntax::Connection);
    const int section = nth_section(document, name, nth);
    if (section < 0) {
        // Another instance deleted it already: nothing is written, and the rows show the file.
        note_file_write_failure(SAVED_CONNECTIONS_FILE, "it holds no entry \"" + name +
                                                            "\" any more, so nothing was deleted");
        if (ConnectionList* fresh = list_of_text(text)) {
            take_entries(list, fresh);
            remember_stamp(list);
        }
        return false;
    }
    document.remove_section(section);
    return publish_list_text(list, document.text());
}

int connection_list_store(ConnectionList* list, const ConnectionParams* record, const char* name,
                          bool* saved, int index) {
    if (saved)
        *saved = false;
    if (!list || !record || !name)
        return 0;
    begin_file_write_report();
    ListLock lock;
    std::string text;
    if (!list_text(list, &text))
        return 0;
    ConnectionParams named = *record;
    set_session_string(&named, CS_ENTRY_NAME, name);
    // The name as it is stored, cut like every entry name.
    const std::string stored = named.entry_name;
    IniDocument document(text, IniSyntax::Connection);
    // The row the user chose, when it bears the name, is the n-th section of that name.
    int nth = 1;
    if (const ConnectionParams* chosen = entry_record(list, index + 1)) {
        if (stored == chosen->entry_name) {
            nth = 0;
            for (int entry = 1; entry <= index + 1; ++entry)
                nth += stored == list->entries[entry]->entry_name;
        }
    }
    int section = nth_section(document, stored, nth);
    if (section < 0)
        section = document.find_section(stored, false);
    int added = 0;
    if (section >= 0) {
        merge_record(document, section, &named);
    } else if (document.section_count() >= CONNECTION_LIST_MAX) {
        note_file_write_failure(SAVED_CONNECTIONS_FILE,
                                "the Session List holds " +
                                    std::to_string(document.section_count()) +
                                    " entries, the most it can show, so \"" + stored +
                                    "\" was not added; delete an entry to make room");
        return 0;
    } else {
        document.append_section(section_of(&named));
        added = 1;
    }
    const bool ok = publish_list_text(list, document.text());
    if (saved)
        *saved = ok;
    return added;
}

int connection_list_store(ConnectionList* list, Session* session, const char* name, bool* saved,
                          int index) {
    return connection_list_store(list, session_connection_params(session), name, saved, index);
}

// ---- Connection files of a setup file.

std::string read_connection_file(ConnectionParams* record, const char* path,
                                 std::vector<std::string>* unusable,
                                 std::vector<std::string>* cut) {
    if (!record || !path)
        return file_read_problem_text(FileReadProblem::Missing, 0);
    FileReadProblem problem = FileReadProblem::None;
    int error = 0;
    char* text = read_text_file_checked(path, &problem, &error);
    if (!text) {
        if (problem != FileReadProblem::Missing)
            note_file_not_loaded(path, file_read_problem_text(problem, error),
                                 RELOAD_CONNECTION_FILE);
        return file_read_problem_text(problem, error);
    }
    std::string result;
    char name[CONN_ENTRY_NAME_MAX + 1];
    char* body = ini_find_next_section(text, name, sizeof name);
    if (body) {
        set_session_string(record, CS_ENTRY_NAME, name);
        UnusableValues values(text);
        read_connection_section(body, record, &values);
        if (unusable)
            *unusable = values.lines;
        if (cut)
            *cut = values.cut;
    } else {
        result = text[std::strspn(text, " \t\r\n")] ? "holds no connection section" : "is empty";
    }
    // An empty file, or one of comments alone, holds nothing a save would lose (a save keeps
    // its lines); keys the reader could not take are kept from being saved over.
    if (body || !std::strchr(text, '='))
        note_file_loaded(path);
    else
        note_file_not_loaded(path, result, RELOAD_CONNECTION_FILE);
    mem_free_and_null(&text);
    return result;
}

std::string read_connection_file(Session* session, const char* path,
                                 std::vector<std::string>* unusable,
                                 std::vector<std::string>* cut) {
    return read_connection_file(session_connection_params(session), path, unusable, cut);
}

std::string read_connection_file_ext(Session* session, const char* setup_path,
                                     const char* extension, std::string* path,
                                     std::vector<std::string>* unusable,
                                     std::vector<std::string>* cut) {
    const std::string name = setup_companion_path(setup_path, extension, CompanionUse::Read);
    if (name.empty())
        return file_read_problem_text(FileReadProblem::Missing, 0);
    if (path)
        *path = name;
    return read_connection_file(session, name.c_str(), unusable, cut);
}

bool write_connection_file(ConnectionParams* record, const char* path) {
    if (!record || !path)
        return false;
    std::string text;
    std::string problem;
    if (!read_file_as_is(path, &text, &problem)) {
        note_file_write_failure(path, "it " + problem);
        return false;
    }
    // The connection is the file's first section, whatever its name was; the rest is the user's.
    IniDocument document(text, IniSyntax::Connection);
    if (document.section_count() > 0)
        merge_record(document, 0, record);
    else
        document.append_section(section_of(record));
    return replace_file_text(path, document.text(), has_password(record));
}

bool write_connection_file(Session* session, const char* path) {
    return write_connection_file(session_connection_params(session), path);
}

bool write_connection_file_ext(Session* session, const char* setup_path, const char* extension) {
    const std::string path = setup_companion_path(setup_path, extension, CompanionUse::Write);
    return !path.empty() && write_connection_file(session, path.c_str());
}
