// Operations on whole files, file names and folders, the folder lister FileFinder, and the
// browser launcher. Names are 8-bit text in the local encoding; relative names resolve against
// the current folder, which is the configuration folder. Failures show no message: they come
// back as 0, -1, false, null or an empty text.
#pragma once

#include <string>

#include <QDir>
#include <QString>
#include <QStringList>

#include <cstddef>

#include "settings/ini_file.h"
#include "settings/param_table.h"

// Reads at most len bytes of the file into buf; with terminate, a zero byte follows them (buf
// must then hold len + 1 bytes). The count read; 0 when the file cannot be opened.
int read_file(const char* path, char* buf, int len, bool terminate);
// The size in bytes; -1 when no file or folder of that name exists.
long get_file_size(const char* path);
// The whole file and a terminating zero in a new buffer from mem_alloc; null when the file is
// missing, memory is short or the file could not be read whole. Free with mem_free_and_null.
char* read_whole_file(const char* path, int* size = nullptr);
// Why a file could not be read whole, for a message that names it.
enum class FileReadProblem { None, Missing, Folder, NotAFile, Unreadable };
// read_whole_file that also tells what went wrong: *problem (and for Unreadable *error, an errno
// value) say why the answer is null. Something that is not a regular file is never opened.
// With size, the number of bytes read (a zero byte of the file is not an end there).
char* read_whole_file_checked(const char* path, FileReadProblem* problem, int* error,
                              int* size = nullptr);
// A file name as one word of a script run line, never split or evaluated: in double quotes, or
// in single quotes when it holds a double quote. Empty when it holds both.
std::string run_line_word(const char* name);
constexpr const char* UTF8_BYTE_ORDER_MARK = "\xEF\xBB\xBF";
// Editors that write a byte order mark put it before the first line; it is no text. Removes it
// from the start of text (size bytes and a terminating zero) and answers the new size.
int drop_byte_order_mark(char* text, int size);
// A CR that no LF follows ends a line, as it does in the connection files and the Session
// List: each becomes an LF, in place.
void end_lines_at_lone_cr(char* text, std::size_t size);
// The whole of a text file of lines (a setup or connection file): a zero byte in it is taken as a
// blank, so that nothing after one is lost, and a leading byte order mark is dropped. Null as
// read_whole_file_checked answers it.
char* read_text_file_checked(const char* path, FileReadProblem* problem, int* error);
char* read_text_file(const char* path);
// "does not exist", "is a folder", "is not a regular file", "cannot be read (<reason>)".
std::string file_read_problem_text(FileReadProblem problem, int error);
// Replace the file with len bytes of data, or with a text. The old file stays unchanged unless
// everything was written; true when the new file is in place (len 0 gives an empty file).
bool write_file(const char* path, const void* data, int len);
bool write_text_file(const char* path, const char* text);

bool file_exists(const char* path);
bool regular_file_exists(const char* path);
bool directory_exists(const char* path);

// The HOME variable into buf; empty (and false) when unset or when it does not fit.
bool get_home_folder(char* buf, std::size_t size);
template <std::size_t N>
inline bool get_home_folder(char (&buf)[N]) {
    return get_home_folder(buf, N);
}

// dst becomes src and, when src has no extension (nothing after a last "." of its file part),
// "." and ext; a leading "." of ext is not doubled. A null ext only copies. dst may be src.
// False, with dst empty, when the result does not fit.
bool add_default_extension(const char* src, char* dst, std::size_t size, const char* ext);
template <std::size_t N>
inline bool add_default_extension(const char* src, char (&dst)[N], const char* ext) {
    return add_default_extension(src, dst, N, ext);
}

// dst becomes src without its extension, one "." and ext. An empty name stays empty; a null
// ext only copies. dst may be src. False, with dst empty, when the result does not fit.
bool replace_extension(const char* src, char* dst, std::size_t size, const char* ext);
template <std::size_t N>
inline bool replace_extension(const char* src, char (&dst)[N], const char* ext) {
    return replace_extension(src, dst, N, ext);
}

// The installation folder, optional subfolder and "/", name, optional "." and extension.
bool make_application_file_name(char* dst, std::size_t size, const char* subdir,
                                const char* name, const char* ext);
template <std::size_t N>
inline bool make_application_file_name(char (&dst)[N], const char* subdir, const char* name,
                                       const char* ext) {
    return make_application_file_name(dst, N, subdir, name, ext);
}

// The text that the session-closed notice shows in place of its own: the whole content of the
// file named here (null when it cannot be read). A null path only drops the stored text.
void set_reconnect_message_file(const char* path);
// The stored text, or null.
const char* get_reconnect_message();

// A key line whose key is the first name of code in table: 1 written, 0 the write failed, -1
// the code has no name (nothing written).
int write_key_by_code(MvwOutputIniFile<char>* ini, const ParamTable<char>* table, int code,
                      const char* value);
// The same with the value "On" or "Off".
int write_on_off_key_by_code(MvwOutputIniFile<char>* ini, const ParamTable<char>* table,
                             int code, bool flag);

// A key line whose value is the first name of code in table, or, when the table has no name
// for it, the code negated in decimal ("-42" for 42). True when the line was written.
bool write_param_keyword(MvwOutputIniFile<char>* ini, const char* key, int code,
                         const ParamTable<char>* table);
// The code of a keyword value: the first entry of that name (ignoring case), else the code of
// the negated form write_param_keyword writes ("-42" reads 42). -1 when it is neither.
int read_param_keyword(const char* value, const ParamTable<char>* table);

// Starts a browser for url in a child process and returns at once; true when the child was
// started. Only http, https, ftp and mailto URLs are opened, and always as one argument of the
// program, never through a shell.
bool open_url_in_browser(const char* url);
// Called by the hotspot code for a mail address in place of the browser; does nothing.
void after_open_url();

// Lists the plain files of a folder that match name patterns, by name ignoring case.
class FileFinder {
public:
    FileFinder();

    // The folder is folder followed by subfolder; patterns are split at every ";" (an empty
    // part matches nothing). Positions on the first name; true when there is one.
    bool find_first(const QString& folder, const QString& subfolder, const char* patterns);
    // text names a folder and one pattern together ("dir/*.txt"; a bare pattern lists the
    // current folder).
    bool find_first_in(const char* text);
    // Advances; true while positioned on a name.
    bool find_next();
    // The current name; empty at the end.
    QString file_name() const;
    // The folder, "/" and the current name; empty at the end or when it does not fit.
    bool full_path(char* buf, std::size_t size) const;
    template <std::size_t N>
    bool full_path(char (&buf)[N]) const {
        return full_path(buf, N);
    }

private:
    bool list(const QString& folder, const QStringList& patterns);

    QDir dir_;
    QStringList names_;
    QString patterns_;
    int pos_ = 0;
};
