/*
 * Reads and replaces whole files, builds file names, writes and reads keyword values of ini files,
 * opens URLs in a browser and walks the files of a folder. The reading functions build on one
 * another: read_text_file calls read_text_file_checked, which calls read_whole_file_checked, which
 * finds out why a path is unusable before read_whole_file loads it. Loaded text sits in a
 * mem_alloc buffer that passes to the caller. The name functions work on a std::string and hand
 * the result over through copy_out, which gives the whole text or an empty one. The reconnect
 * message is the one piece of state shared between calls; a FileFinder keeps its own list and
 * position.
 */
#include "settings/file_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "settings/portability.h"
#include "settings/process_state.h"

namespace {

char* reconnect_message = nullptr;

void reset_reconnect_message() { mem_free_and_null(&reconnect_message); }

const ProcessStateReset reset_reconnect_message_state{&reset_reconnect_message};

// Schemes that a URL from the screen may open; anything else could make the browser read local
// files or run script.
const char* const kUrlSchemes[] = {"http:", "https:", "ftp:", "mailto:"};

// The programs tried, after BROWSER, until one starts.
const char* const kBrowsers[] = {"xdg-open", "sensible-browser", "firefox", "mozilla",
                                 "netscape", "konqueror"};

// Copies all of text or nothing: size counts the terminator, so "abcd" needs 5 bytes, and with 4
// the result is "" and false. A cut path could name another file, hence no partial copy.
bool copy_out(const std::string& text, char* dst, std::size_t size) {
    if (!dst || size == 0)
        return false;
    if (text.size() >= size) {
        dst[0] = 0;
        return false;
    }
    std::memcpy(dst, text.c_str(), text.size() + 1);
    return true;
}

// Position of the "." that starts the extension of the file part of name; npos when none.
std::string::size_type extension_dot(const std::string& name) {
    // A dot before the last slash belongs to a folder: "a.b/c" has no extension, while "a/b.c" has
    // its dot at 3.
    std::string::size_type slash = name.rfind('/');
    std::string::size_type dot = name.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return std::string::npos;
    return dot;
}

bool is_allowed_url(const char* url) {
    if (!url || !*url || *url == '-')
        return false;
    for (const char* scheme : kUrlSchemes)
        if (strncasecmp(url, scheme, std::strlen(scheme)) == 0)
            return true;
    return false;
}

// Runs in the forked child: only async-signal-safe calls from here on.
[[noreturn]] void exec_browser(const char* const* programs, int count, const char* url) {
    int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) {
        dup2(null_fd, STDERR_FILENO);
        // When descriptor 2 was closed before, open may return 2 itself, and closing it would take
        // away the stderr just set up.
        if (null_fd != STDERR_FILENO)
            ::close(null_fd);
    }
    // The session's sockets and pipes are no business of the browser.
    close_range(3, ~0u, 0);
    for (int i = 0; i < count; ++i) {
        char* const argv[] = {const_cast<char*>(programs[i]), const_cast<char*>(url), nullptr};
        // execvp returns only when the program could not be started, so coming back here means the
        // next name is tried.
        execvp(programs[i], argv);
    }
    // _exit leaves out the exit handlers and stdio flushing of the parent's copied state, which
    // exit would run a second time.
    _exit(127);
}

}  // namespace

// ---- Whole files.

int read_file(const char* path, char* buf, int len, bool terminate) {
    // With terminate set, buf must hold len + 1 bytes, because a full read puts the zero at
    // buf[len]. The early zero makes a file that cannot be opened read as "".
    if (!buf || len < 0)
        return 0;
    if (terminate)
        buf[0] = 0;
    MvwInputHdFile file;
    if (!path || !file.open(path, "rb"))
        return 0;
    int count = file.read(buf, len);
    if (terminate)
        buf[count] = 0;
    return count;
}

long get_file_size(const char* path) {
    struct stat st;
    if (!path || ::stat(path, &st) != 0)
        return -1;
    return static_cast<long>(st.st_size);
}

// Answers a zero-terminated buffer that the caller must free, or null; size_out is set only on
// success. The size is one read by stat, and a read that brings fewer bytes drops the buffer, so
// half a file is never returned.
char* read_whole_file(const char* path, int* size_out) {
    MvwInputHdFile file;
    if (!path || !file.open(path, "rb"))
        return nullptr;
    struct stat st;
    // Sizes from INT_MAX up are refused so that size + 1 below still fits an int.
    if (!file.stat(&st) || !S_ISREG(st.st_mode) || st.st_size >= INT_MAX)
        return nullptr;
    int size = static_cast<int>(st.st_size);
    auto* buf = static_cast<char*>(mem_alloc(size + 1));
    if (!buf)
        return nullptr;
    if (file.read(buf, size) != size) {
        mem_free_and_null(&buf);
        return nullptr;
    }
    buf[size] = 0;
    if (size_out)
        *size_out = size;
    return buf;
}

char* read_whole_file_checked(const char* path, FileReadProblem* problem, int* error,
                              int* size) {
    *problem = FileReadProblem::None;
    *error = 0;
    // stat follows links, so a link whose target is gone counts as Missing. A null path is
    // reported the same way, with ENOENT.
    struct stat st;
    if (!path || ::stat(path, &st) != 0) {
        *error = path ? errno : ENOENT;
        *problem = *error == ENOENT ? FileReadProblem::Missing : FileReadProblem::Unreadable;
        return nullptr;
    }
    if (S_ISDIR(st.st_mode)) {
        *problem = FileReadProblem::Folder;
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        *problem = FileReadProblem::NotAFile;
        return nullptr;
    }
    // Cleared so that a failure that sets no errno, such as a file too large for read_whole_file,
    // is reported as EIO and not as some older error.
    errno = 0;
    char* text = read_whole_file(path, size);
    if (!text) {
        *problem = FileReadProblem::Unreadable;
        *error = errno ? errno : EIO;
    }
    return text;
}

// Picks a quote character the name does not contain. A name with both kinds gives an empty string,
// which callers can tell from an empty name, since that gives two double quotes.
std::string run_line_word(const char* name) {
    const std::string text = name ? name : "";
    if (text.find('"') == std::string::npos)
        return "\"" + text + "\"";
    if (text.find('\'') == std::string::npos)
        return "'" + text + "'";
    return std::string();
}

int drop_byte_order_mark(char* text, int size) {
    if (!text || size < 3 || std::memcmp(text, UTF8_BYTE_ORDER_MARK, 3) != 0)
        return size;
    // The + 1 moves the terminator too, so text must be terminated at text[size]. With size 10, 8
    // bytes move and 7 is answered.
    std::memmove(text, text + 3, static_cast<std::size_t>(size - 3) + 1);
    return size - 3;
}

// Turns a CR without a following LF into LF, in place and without changing the length: "a\rb\r\n"
// becomes "a\nb\r\n". A CR in the last byte counts as lone, and nothing past size is looked at.
void end_lines_at_lone_cr(char* text, std::size_t size) {
    for (std::size_t i = 0; text && i < size; ++i)
        if (text[i] == '\r' && (i + 1 == size || text[i + 1] != '\n'))
            text[i] = '\n';
}

char* read_text_file_checked(const char* path, FileReadProblem* problem, int* error) {
    int size = 0;
    char* text = read_whole_file_checked(path, problem, error, &size);
    if (!text)
        return text;
    size = drop_byte_order_mark(text, size);
    // A zero byte inside the file would end the string early for callers that get no size; as a
    // space it keeps the rest readable.
    std::replace(text, text + size, '\0', ' ');
    return text;
}

char* read_text_file(const char* path) {
    FileReadProblem problem = FileReadProblem::None;
    int error = 0;
    return read_text_file_checked(path, &problem, &error);
}

std::string file_read_problem_text(FileReadProblem problem, int error) {
    switch (problem) {
        case FileReadProblem::None:
            return "";
        case FileReadProblem::Missing:
            return "does not exist";
        case FileReadProblem::Folder:
            return "is a folder";
        case FileReadProblem::NotAFile:
            return "is not a regular file";
        case FileReadProblem::Unreadable:
            break;
    }
    // Only Unreadable gets here, so error matters for that problem alone.
    return std::string("cannot be read (") + std::strerror(error) + ")";
}

// Each failure returns before commit, so only complete data is committed. A length of 0 is valid,
// even with null data, and commits without writing.
bool write_file(const char* path, const void* data, int len) {
    if (len < 0 || (len > 0 && !data))
        return false;
    MvwOutputHdFile file;
    if (!file.open_for_replace(path))
        return false;
    if (len > 0 && file.write(data, len) != len)
        return false;
    return file.commit();
}

bool write_text_file(const char* path, const char* text) {
    MvwOutputHdFile file;
    if (!file.open_for_replace(path))
        return false;
    if (text && *text && !file.puts(text))
        return false;
    return file.commit();
}

// ---- Names.

bool file_exists(const char* path) { return _file_exist(path); }

bool regular_file_exists(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool directory_exists(const char* path) {
    struct stat st;
    return path && ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool get_home_folder(char* buf, std::size_t size) {
    const char* home = std::getenv("HOME");
    if (!home) {
        copy_out("", buf, size);
        return false;
    }
    return copy_out(home, buf, size);
}

// Adds ext only when the file part has none: "report" and "report." both become "report.txt",
// "report.doc" stays. ext may come with or without its dot. The name is copied first, so src and
// dst may be the same buffer.
bool add_default_extension(const char* src, char* dst, std::size_t size, const char* ext) {
    std::string name = src ? src : "";
    std::string::size_type dot = extension_dot(name);
    bool has_extension = dot != std::string::npos && dot + 1 < name.size();
    if (ext && !has_extension) {
        if (*ext == '.')
            ++ext;
        if (name.empty() || name.back() != '.')
            name += '.';
        name += ext;
    }
    return copy_out(name, dst, size);
}

bool replace_extension(const char* src, char* dst, std::size_t size, const char* ext) {
    std::string name = src ? src : "";
    // An empty name stays empty, since an extension alone would name a file. Otherwise "a.b/c.doc"
    // with "txt" gives "a.b/c.txt".
    if (ext && !name.empty()) {
        std::string::size_type dot = extension_dot(name);
        if (dot != std::string::npos)
            name.erase(dot);
        if (*ext == '.')
            ++ext;
        name += '.';
        name += ext;
    }
    return copy_out(name, dst, size);
}

bool make_application_file_name(char* dst, std::size_t size, const char* subdir,
                                const char* name, const char* ext) {
    return _do_make_file_name_in_application_path(dst, size, subdir, name, ext);
}

void set_reconnect_message_file(const char* path) {
    // The old message goes first, so a null path or a file that cannot be read leaves no message.
    mem_free_and_null(&reconnect_message);
    if (path)
        reconnect_message = read_whole_file(path);
}

// The pointer stays owned here and is valid only until the next set_reconnect_message_file or the
// state reset; null when no message is loaded.
const char* get_reconnect_message() { return reconnect_message; }

// Three results: 1 for written, 0 for a failed write, -1 for a code the table has no name for. As
// -1 also counts as true, compare with a number instead of testing for truth.
int write_key_by_code(MvwOutputIniFile<char>* ini, const ParamTable<char>* table, int code,
                      const char* value) {
    const char* key = _get_param_string(code, table);
    if (!key)
        return -1;
    return ini->write_key(key, value) ? 1 : 0;
}

int write_on_off_key_by_code(MvwOutputIniFile<char>* ini, const ParamTable<char>* table,
                             int code, bool flag) {
    return write_key_by_code(ini, table, code, flag ? "On" : "Off");
}

// A code without a name is written as its negated number, 42 as "-42", which read_param_keyword
// turns back into 42, so values the table does not know survive a save.
bool write_param_keyword(MvwOutputIniFile<char>* ini, const char* key, int code,
                         const ParamTable<char>* table) {
    if (!ini)
        return false;
    const char* name = table ? _get_param_string(code, table) : nullptr;
    if (name)
        return ini->write_key(key, name);
    char text[24];
    // Widened before negating, because the negation of INT_MIN does not fit an int.
    std::snprintf(text, sizeof text, "%lld", -static_cast<long long>(code));
    return ini->write_key(key, text);
}

int read_param_keyword(const char* value, const ParamTable<char>* table) {
    if (!value)
        return -1;
    // The table goes first, so a keyword that itself starts with "-" wins over the number form.
    int code = table ? _get_param_code(value, table) : -1;
    if (code != -1 || value[0] != '-' || value[1] < '0' || value[1] > '9')
        return code;
    long long n = 0;
    for (const char* p = value + 1; *p; ++p) {
        if (*p < '0' || *p > '9')
            return -1;
        n = n * 10 + (*p - '0');
        // Checked after each digit, so n cannot overflow however long the value is. "-2147483647"
        // is the largest number taken; "-2147483648" and "-12x" give -1.
        if (n > INT_MAX)
            return -1;
    }
    return static_cast<int>(n);
}

// ---- The browser.

bool open_url_in_browser(const char* url) {
    if (!is_allowed_url(url))
        return false;

    // Everything the child needs is prepared here: after fork only async-signal-safe calls.
    const char* programs[1 + sizeof kBrowsers / sizeof kBrowsers[0]];
    int count = 0;
    const char* browser = std::getenv("BROWSER");
    // BROWSER is taken as one program name and not split into arguments. The copy must live until
    // the fork, as programs holds a pointer into it.
    std::string browser_copy = browser ? browser : "";
    if (!browser_copy.empty())
        programs[count++] = browser_copy.c_str();
    for (const char* b : kBrowsers)
        programs[count++] = b;

    // A double fork: the middle child exits at once and is reaped here, so the caller never
    // waits for the browser and no zombie is left; the browser itself is adopted by init.
    pid_t middle = fork();
    if (middle < 0)
        return false;
    if (middle == 0) {
        pid_t browser_pid = fork();
        if (browser_pid == 0)
            exec_browser(programs, count, url);
        _exit(browser_pid < 0 ? 1 : 0);
    }
    int status = 0;
    // A signal may interrupt the wait; giving up then would leave the middle child unreaped.
    while (waitpid(middle, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    // True means that the browser process was forked, not that a program started: its exit code
    // 127 does not reach this process.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void after_open_url() {}

// ---- FileFinder.

FileFinder::FileFinder() = default;

// folder and subfolder are joined as they are, so one of them must bring the slash. patterns is a
// list such as "*.txt;*.ini".
bool FileFinder::find_first(const QString& folder, const QString& subfolder,
                            const char* patterns) {
    patterns_ = QString::fromLocal8Bit(patterns ? patterns : "");
    return list(folder + subfolder, patterns_.split(QLatin1Char(';')));
}

bool FileFinder::find_first_in(const char* text) {
    patterns_ = QString::fromLocal8Bit(text ? text : "");
    QFileInfo info(patterns_);
    return list(info.path(), QStringList{info.fileName()});
}

// Takes the names once, sorted without regard to case, and starts at the first; files created
// later do not show up until the next find.
bool FileFinder::list(const QString& folder, const QStringList& patterns) {
    dir_.setPath(folder);
    names_.clear();
    QStringList usable;
    for (const QString& p : patterns)
        if (!p.isEmpty())
            usable << p;
    // An empty filter list would mean "everything"; here no pattern means no names.
    if (!usable.isEmpty())
        names_ = dir_.entryList(usable, QDir::Files, QDir::Name | QDir::IgnoreCase);
    pos_ = 0;
    return !names_.isEmpty();
}

bool FileFinder::find_next() {
    // The position stops at the end of the list, so further calls keep answering false and
    // file_name stays empty.
    if (pos_ < names_.size())
        ++pos_;
    return pos_ < names_.size();
}

QString FileFinder::file_name() const {
    return pos_ < names_.size() ? names_.at(pos_) : QString();
}

bool FileFinder::full_path(char* buf, std::size_t size) const {
    if (pos_ >= names_.size()) {
        copy_out("", buf, size);
        return false;
    }
    QByteArray path = (dir_.path() + QLatin1Char('/') + names_.at(pos_)).toLocal8Bit();
    return copy_out(std::string(path.constData(), static_cast<size_t>(path.size())), buf, size);
}
