#include "settings/saved_connections.h"

#include <sys/stat.h>

#include <cstring>
#include <string>

#include "settings/file_utils.h"
#include "settings/ini_file.h"
#include "settings/install_dir.h"
#include "settings/portability.h"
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

// Writes whole sections to path through a replacement file; a file that holds a password is
// readable by its owner only.
bool write_sections(const char* path, ConnectionParams* const* records, int count) {
    bool secret = false;
    for (int i = 0; i < count; ++i)
        secret = secret || has_password(records[i]);
    MvwOutputIniHdFile file;
    if (!file.open_for_replace(path, secret))
        return false;
    bool ok = true;
    for (int i = 0; i < count; ++i)
        ok = write_connection_section(&file, records[i]) && ok;
    if (!ok) {
        file.close();
        return false;
    }
    return file.commit();
}

bool companion_path(const char* setup_path, const char* extension, std::string* out) {
    if (!setup_path)
        return false;
    std::string buffer(std::strlen(setup_path) + (extension ? std::strlen(extension) : 0) + 2,
                       '\0');
    if (!replace_extension(setup_path, &buffer[0], buffer.size(), extension))
        return false;
    out->assign(buffer.c_str());
    return true;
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

ConnectionList* load_connection_list() {
    std::string path = SAVED_CONNECTIONS_FILE;
    if (!file_exists(path.c_str()))
        path = std::string(getInstallDir()) + SAVED_CONNECTIONS_FILE;
    char* text = read_text_file(path.c_str());
    ConnectionList* list = parse_connection_list(text);
    mem_free_and_null(&text);
    if (list)
        remember_stamp(list);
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
    ConnectionList* fresh = parse_connection_list(text);
    mem_free_and_null(&text);
    if (!fresh)
        return false;
    for (int i = 0; i < list->allocated; i += CONNECTION_BLOCK)
        mem_free_and_null(&list->entries[i]);
    *list = *fresh;
    mem_free_and_null(&fresh);
    remember_stamp(list);
    return true;
}

ConnectionList* parse_connection_list(char* text) {
    ConnectionList* list = new_list();
    if (!list)
        return nullptr;
    char* p = text;
    while (p && *p && list->count < CONNECTION_LIST_MAX) {
        if (!make_room(list))
            break;
        ConnectionParams* record = list->entries[list->count + 1];
        std::memset(record, 0, sizeof *record);
        record->params[CP_BAUD_RATE] = PARSED_ENTRY_BAUD_RATE;
        p = ini_find_next_section(p, record->entry_name, sizeof record->entry_name);
        if (!p)
            break;
        ++list->count;
        p = read_connection_section(p, record);
    }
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
    if (from && record)
        *record = *from;
}

void connection_list_copy_to_session(const ConnectionList* list, Session* session, int index) {
    connection_list_copy_to_session(list, session_connection_params(session), index);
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

bool save_connection_list(ConnectionList* list) {
    if (!list)
        return false;
    if (!write_sections(SAVED_CONNECTIONS_FILE, list->entries + 1, list->count))
        return false;
    // The list now matches the file it wrote.
    remember_stamp(list);
    return true;
}

bool connection_list_delete(ConnectionList* list, int index) {
    if (!connection_list_remove(list, index + 1))
        return false;
    return save_connection_list(list);
}

int connection_list_store(ConnectionList* list, const ConnectionParams* record, const char* name,
                          bool* saved) {
    if (saved)
        *saved = false;
    if (!list || !record)
        return 0;
    int entry = connection_list_find(list, name);
    int added = 0;
    if (entry) {
        connection_list_set_entry(list, record, entry);
    } else {
        entry = connection_list_add(list, record);
        added = entry ? 1 : 0;
    }
    // A full list took nothing: no entry gets the name.
    if (entry)
        connection_list_set_name(list, entry, name);
    const bool ok = save_connection_list(list);
    if (saved)
        *saved = ok;
    return added;
}

int connection_list_store(ConnectionList* list, Session* session, const char* name, bool* saved) {
    return connection_list_store(list, session_connection_params(session), name, saved);
}

// ---- Connection files of a setup file.

std::string read_connection_file(ConnectionParams* record, const char* path) {
    if (!record || !path)
        return file_read_problem_text(FileReadProblem::Missing, 0);
    FileReadProblem problem = FileReadProblem::None;
    int error = 0;
    char* text = read_text_file_checked(path, &problem, &error);
    if (!text)
        return file_read_problem_text(problem, error);
    std::string result;
    char name[CONN_ENTRY_NAME_MAX + 1];
    char* body = ini_find_next_section(text, name, sizeof name);
    if (body) {
        set_session_string(record, CS_ENTRY_NAME, name);
        read_connection_section(body, record);
    } else {
        result = text[std::strspn(text, " \t\r\n")] ? "holds no connection section" : "is empty";
    }
    mem_free_and_null(&text);
    return result;
}

std::string read_connection_file(Session* session, const char* path) {
    return read_connection_file(session_connection_params(session), path);
}

std::string read_connection_file_ext(Session* session, const char* setup_path,
                                     const char* extension, std::string* path) {
    std::string name;
    if (!companion_path(setup_path, extension, &name))
        return file_read_problem_text(FileReadProblem::Missing, 0);
    if (path)
        *path = name;
    return read_connection_file(session, name.c_str());
}

bool write_connection_file(ConnectionParams* record, const char* path) {
    if (!record || !path)
        return false;
    return write_sections(path, &record, 1);
}

bool write_connection_file(Session* session, const char* path) {
    return write_connection_file(session_connection_params(session), path);
}

bool write_connection_file_ext(Session* session, const char* setup_path, const char* extension) {
    std::string path;
    return companion_path(setup_path, extension, &path) &&
           write_connection_file(session, path.c_str());
}
