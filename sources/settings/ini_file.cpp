#include "settings/ini_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "settings/portability.h"
#include "settings/process_state.h"

namespace {

size_t plain_write(const void* data, size_t size, size_t count, FILE* stream) {
    return std::fwrite(data, size, count, stream);
}

FileWriteFn file_write = &plain_write;

// Failed whole-file writes since the last begin_file_write_report; a few are enough to tell.
constexpr std::size_t FAILURES_KEPT = 32;
std::vector<FileWriteFailure> write_failures;

// Files that are there but could not be loaded, by the file a write to their name lands in.
// Not by what is in them: a file the user mends while the program runs (in place, or by an
// editor that puts a new file in its place) still holds lines the program never ran.
struct UnloadedFile {
    std::string target;
    std::string why;
    std::string how;
};
std::vector<UnloadedFile> unloaded_files;

void reset_file_write() {
    file_write = &plain_write;
    write_failures.clear();
    unloaded_files.clear();
}

void note_failure(const std::string& path, const std::string& reason) {
    if (write_failures.size() < FAILURES_KEPT)
        write_failures.push_back({path, reason});
}

void note_failure(const std::string& path, int error) {
    note_failure(path, std::strerror(error ? error : EIO));
}

const ProcessStateReset reset_file_write_state{&reset_file_write};

// The process's umask, read without changing it where the system tells it.
mode_t current_umask() {
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[128];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(f);
        if (found)
            return static_cast<mode_t>(mask);
    }
    mode_t mask = umask(022);
    umask(mask);
    return mask;
}

std::string folder_of(const std::string& path);

// The file a write to path really lands in: symbolic links are followed, also to a target that
// does not exist yet, so that replacing the file keeps the user's link. Empty for a loop.
std::string resolve_target(const char* path) {
    std::string target = path;
    // As many links as the system itself follows.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return target;
        std::vector<char> link(static_cast<std::size_t>(PATH_MAX) + 1);
        ssize_t n = readlink(target.c_str(), link.data(), link.size() - 1);
        if (n <= 0)
            return target;
        std::string next(link.data(), static_cast<std::size_t>(n));
        if (next[0] != '/' && target.find('/') != std::string::npos)
            next = folder_of(target) + "/" + next;
        target = next;
    }
    return std::string();
}

void sync_folder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        ::close(fd);
    }
}

std::string folder_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a whole-file write to path lands in, named so that every name of it gives the same
// text: links followed, its folder absolute and without links. Empty for a loop of links.
std::string unloaded_key(const char* path) {
    const std::string target = resolve_target(path);
    if (target.empty())
        return target;
    const size_t slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    char* folder = realpath(folder_of(target).c_str(), nullptr);
    if (!folder)
        return target;
    std::string key = folder;
    std::free(folder);
    return (key == "/" ? key : key + "/") + base;
}

std::vector<UnloadedFile>::iterator find_unloaded(const std::string& key) {
    return std::find_if(unloaded_files.begin(), unloaded_files.end(),
                        [&key](const UnloadedFile& f) { return f.target == key; });
}

// A replacement file is named "." base "." six random letters or digits and this ending; no
// other file is ever taken for one.
constexpr const char* TEMP_SUFFIX = ".mvsave";

bool temp_name_of(const std::string& name, const std::string& base) {
    const std::string prefix = "." + base + ".";
    const std::size_t suffix = std::strlen(TEMP_SUFFIX);
    if (name.size() != prefix.size() + 6 + suffix || name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - suffix, suffix, TEMP_SUFFIX) != 0)
        return false;
    for (std::size_t i = prefix.size(); i < prefix.size() + 6; ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

bool lock_exclusive(int fd) {
    while (flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

// Removes the replacement files of base that a write killed before its end left in the folder.
// A writer holds its file locked from its making to its renaming or removal, so a file that can
// be locked has no writer any more.
void remove_leftover_temps(const std::string& folder, const std::string& base) {
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = readdir(dir)) {
        if (!temp_name_of(entry->d_name, base))
            continue;
        const std::string path = folder + "/" + entry->d_name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held;
        struct stat named;
        if (fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && held.st_uid == geteuid() &&
            flock(fd, LOCK_EX | LOCK_NB) == 0 && lstat(path.c_str(), &named) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            unlink(path.c_str());
        ::close(fd);
    }
    closedir(dir);
}

}  // namespace

std::string resolve_write_target(const char* path) { return resolve_target(path ? path : ""); }

void begin_file_write_report() { write_failures.clear(); }

std::vector<FileWriteFailure> take_file_write_failures() {
    std::vector<FileWriteFailure> taken;
    taken.swap(write_failures);
    return taken;
}

std::string file_write_failures_text(const std::vector<FileWriteFailure>& failures) {
    std::string text;
    for (const FileWriteFailure& f : failures) {
        if (!text.empty())
            text += '\n';
        text += "Unable to save " + f.path + ": " + f.reason + ".";
    }
    return text;
}

void note_file_write_failure(const std::string& path, const std::string& reason) {
    note_failure(path, reason);
}

void note_file_not_loaded(const char* path, const std::string& why, const std::string& how) {
    struct stat st;
    if (!path || ::stat(path, &st) != 0)
        return;
    const std::string key = unloaded_key(path);
    if (key.empty())
        return;
    note_file_loaded(path);
    unloaded_files.push_back({key, why, how});
}

void note_file_loaded(const char* path) {
    if (!path)
        return;
    const auto it = find_unloaded(unloaded_key(path));
    if (it != unloaded_files.end())
        unloaded_files.erase(it);
}

FileWriteFn set_file_write_function(FileWriteFn fn) {
    FileWriteFn old = file_write;
    file_write = fn ? fn : &plain_write;
    return old;
}

// ---- MvwHdFile.

MvwHdFile::~MvwHdFile() { close(); }

bool MvwHdFile::open(const char* path, const char* mode) {
    close();
    if (!path || !mode)
        return false;
    fp_ = std::fopen(path, mode);
    return fp_ != nullptr;
}

bool MvwHdFile::open(const QString& path, const char* mode) {
    return open(path.toLocal8Bit().constData(), mode);
}

bool MvwHdFile::open_fd(int fd, const char* mode) {
    close();
    if (fd < 0 || !mode)
        return false;
    fp_ = fdopen(fd, mode);
    return fp_ != nullptr;
}

int MvwHdFile::close() {
    int result = 0;
    if (fp_) {
        result = std::fclose(fp_);
        fp_ = nullptr;
    }
    if (!temp_path_.empty()) {
        unlink(temp_path_.c_str());
        temp_path_.clear();
        target_path_.clear();
    }
    if (temp_lock_fd_ >= 0) {
        ::close(temp_lock_fd_);
        temp_lock_fd_ = -1;
    }
    write_failed_ = false;
    write_errno_ = 0;
    return result;
}

int MvwHdFile::read(void* buf, int n) {
    if (!fp_ || !buf || n <= 0)
        return 0;
    return static_cast<int>(std::fread(buf, 1, static_cast<size_t>(n), fp_));
}

int MvwHdFile::gets(char* buf, int size) {
    if (!fp_ || !buf || size <= 0)
        return -1;
    if (!std::fgets(buf, size, fp_))
        return -1;
    return static_cast<int>(std::strlen(buf));
}

int MvwHdFile::getc() {
    if (!fp_)
        return -1;
    int c = std::fgetc(fp_);
    return c == EOF ? -1 : c;
}

int MvwHdFile::write(const void* data, int n) {
    if (!fp_ || n < 0 || (n > 0 && !data))
        return 0;
    if (n == 0)
        return 0;
    errno = 0;
    size_t done = file_write(data, 1, static_cast<size_t>(n), fp_);
    if (done != static_cast<size_t>(n)) {
        if (!write_failed_)
            write_errno_ = errno ? errno : EIO;
        write_failed_ = true;
    }
    return static_cast<int>(done);
}

bool MvwHdFile::puts(const char* text) {
    if (!fp_ || !text)
        return false;
    size_t len = std::strlen(text);
    if (len > static_cast<size_t>(INT_MAX))
        return false;
    return write(text, static_cast<int>(len)) == static_cast<int>(len);
}

bool MvwHdFile::putc(int byte) {
    char c = static_cast<char>(byte);
    return write(&c, 1) == 1;
}

bool MvwHdFile::seek(long offset, int whence) {
    return fp_ && std::fseek(fp_, offset, whence) == 0;
}

bool MvwHdFile::stat(struct stat* st) {
    return fp_ && st && fstat(fileno(fp_), st) == 0;
}

long MvwHdFile::size() {
    struct stat st;
    if (!stat(&st))
        return 0;
    return static_cast<long>(st.st_size);
}

// ---- MvwOutputHdFile.

bool MvwOutputHdFile::open_for_replace(const char* path, bool private_file) {
    close();
    if (!path || !*path)
        return false;
    std::string target = resolve_target(path);
    if (target.empty()) {
        note_failure(path, ELOOP);
        return false;
    }
    size_t slash = target.rfind('/');
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    if (base.empty()) {
        note_failure(path, EISDIR);
        return false;
    }

    struct stat st;
    bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && !S_ISREG(st.st_mode)) {
        note_failure(path, S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file");
        return false;
    }
    if (exists) {
        const auto unloaded = find_unloaded(unloaded_key(path));
        if (unloaded != unloaded_files.end()) {
            std::string reason = "it could not be loaded (it " + unloaded->why +
                                 "), so it is not saved over until it is loaded again";
            if (!unloaded->how.empty())
                reason += " (" + unloaded->how + ")";
            note_failure(path, reason);
            return false;
        }
        // Root may write anything; a file without any write permission was made read-only on
        // purpose all the same.
        if ((st.st_mode & 0222) == 0) {
            note_failure(path, "the file is read-only");
            return false;
        }
        if (geteuid() != 0 && access(target.c_str(), W_OK) != 0) {
            note_failure(path, errno);
            return false;
        }
    }
    mode_t mode = private_file ? 0600 : exists ? (st.st_mode & 07777) : (0666 & ~current_umask());

    const std::string folder = folder_of(target);
    remove_leftover_temps(folder, base);
    std::string temp;
    int fd = -1;
    int lock_fd = -1;
    // A file removed as a leftover between its making and its locking is made again.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = folder + "/." + base + ".XXXXXX" + TEMP_SUFFIX;
        fd = mkostemps(&temp[0], static_cast<int>(std::strlen(TEMP_SUFFIX)), O_CLOEXEC);
        if (fd < 0) {
            note_failure(path, errno);
            return false;
        }
        struct stat made;
        lock_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (lock_fd < 0 || !lock_exclusive(lock_fd) || fstat(fd, &made) != 0) {
            note_failure(path, errno);
            if (lock_fd >= 0)
                ::close(lock_fd);
            ::close(fd);
            unlink(temp.c_str());
            return false;
        }
        if (made.st_nlink == 0) {
            ::close(lock_fd);
            ::close(fd);
            lock_fd = fd = -1;
        }
    }
    if (fd < 0) {
        note_failure(path, EEXIST);
        return false;
    }
    if (fchmod(fd, mode) != 0 || !(fp_ = fdopen(fd, "w"))) {
        note_failure(path, errno);
        ::close(fd);
        unlink(temp.c_str());
        ::close(lock_fd);
        return false;
    }
    temp_lock_fd_ = lock_fd;
    temp_path_ = temp;
    target_path_ = target;
    asked_path_ = path;
    return true;
}

bool MvwOutputHdFile::commit() {
    if (!fp_ || temp_path_.empty())
        return false;
    int error = write_failed_ ? write_errno_ : 0;
    auto step = [&error](bool done) {
        if (!done && !error)
            error = errno ? errno : EIO;
    };
    step(std::fflush(fp_) == 0);
    step(!std::ferror(fp_));
    step(fsync(fileno(fp_)) == 0);
    int closed = std::fclose(fp_);
    fp_ = nullptr;
    step(closed == 0);
    if (!error)
        step(std::rename(temp_path_.c_str(), target_path_.c_str()) == 0);
    const bool ok = !error;
    if (ok) {
        sync_folder(folder_of(target_path_));
        // A refused file is only written where it had gone: what stands there now is ours.
        const auto unloaded = find_unloaded(unloaded_key(target_path_.c_str()));
        if (unloaded != unloaded_files.end())
            unloaded_files.erase(unloaded);
    } else {
        unlink(temp_path_.c_str());
        note_failure(asked_path_, error);
    }
    if (temp_lock_fd_ >= 0) {
        ::close(temp_lock_fd_);
        temp_lock_fd_ = -1;
    }
    temp_path_.clear();
    target_path_.clear();
    asked_path_.clear();
    write_failed_ = false;
    write_errno_ = 0;
    return ok;
}

bool MvwOutputHdFile::open_private_stream(const char* path, bool append) {
    close();
    if (!path || !*path)
        return false;
    // Non-blocking only for the open itself, so that a FIFO planted at the name cannot hang us.
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK |
                (append ? O_APPEND : O_TRUNC);
    int fd = ::open(path, flags, 0600);
    if (fd < 0)
        return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // An older file of ours that others could read is narrowed like a new one.
    if (st.st_mode & 077)
        fchmod(fd, 0600);
    if (!open_fd(fd, append ? "a" : "w")) {
        ::close(fd);
        return false;
    }
    return true;
}

// ---- The ini format.

// Only the byte-text form is made; these bodies format with the byte-text functions.
template <typename T>
bool MvwOutputIniFile<T>::write_int(const T* key, long value) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld", value);
    return write_key(key, text);
}

template <typename T>
bool MvwOutputIniFile<T>::write_pair(const T* key, const T* first, const T* second) {
    char text[200];
    int n = std::snprintf(text, sizeof text, "%s, %s", first ? first : "", second ? second : "");
    if (n < 0 || n >= static_cast<int>(sizeof text))
        return false;
    return write_key(key, text);
}

template <typename T>
bool MvwOutputIniFile<T>::write_color(const T* key, unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, "%06lX", value & 0xFFFFFFul);
    return write_key(key, text);
}

template class MvwOutputIniFile<char>;

bool MvwOutputIniHdFile::write_section(const char* name) {
    std::string line = "\n[";
    line += name ? name : "";
    line += "]\n";
    return puts(line.c_str());
}

bool MvwOutputIniHdFile::write_key(const char* key, const char* value) {
    std::string line = key ? key : "";
    line += " = ";
    line += value ? value : "";
    line += '\n';
    return puts(line.c_str());
}

// ---- The line format.

template class MvwOutputSetupTextFile<char>;

bool MvwOutputSetupTextHdFile::write_line(const char* text) {
    bool wrote_text = text && *text && puts(text);
    bool wrote_end = putc('\n');
    return wrote_text || wrote_end;
}

bool MvwOutputSetupTextHdFile::write(const char* text) { return puts(text); }

// ---- ISS.

template <typename T>
ISS<T>::ISS(T* text, bool owns) : text_(text), at_end_(!text || !*text), owns_(owns) {}

template <typename T>
ISS<T>::~ISS() {
    close();
}

template <typename T>
void ISS<T>::close() {
    if (owns_)
        mem_free_and_null(&text_);
    owns_ = false;
    text_ = nullptr;
    at_end_ = true;
}

template <typename T>
bool ISS<T>::get_line(T* buf, int size, bool skip_leading) {
    if (at_end_ || !buf || size < 2) {
        if (buf && size > 0)
            buf[0] = 0;
        return false;
    }
    int stored = 0;
    int visible_len = 0;  // length up to the last visible character stored
    for (;;) {
        unsigned c = static_cast<unsigned char>(text_[pos_]);
        if (c == 0) {
            at_end_ = true;
            break;
        }
        if (c == '\n') {
            ++pos_;
            break;
        }
        bool visible = c > ' ';
        if (!visible && skip_leading && visible_len == 0) {
            ++pos_;
            continue;
        }
        if (stored == size - 1) {
            // The buffer is full. When only blanks and control bytes are left of the line they
            // would be trimmed anyway: take them with the line end, so that a line of exactly
            // size-1 characters (CR LF ended or with trailing blanks) yields no extra empty line.
            // Otherwise this piece ends here and the next call starts with this byte.
            int next = pos_;
            while (text_[next] && text_[next] != '\n' &&
                   static_cast<unsigned char>(text_[next]) <= ' ')
                ++next;
            if (text_[next] == '\n') {
                pos_ = next + 1;
            } else if (!text_[next]) {
                pos_ = next;
                at_end_ = true;
            }
            break;
        }
        buf[stored++] = visible ? static_cast<T>(c) : c == '\t' ? T('\t') : T(' ');
        if (visible)
            visible_len = stored;
        ++pos_;
    }
    buf[visible_len] = 0;
    return true;
}

template class ISS<char>;
