// The file classes through which setup, ini and script-line files are written, and the line
// reader ISS through which files loaded into memory are read.
//
// Whole files (setup, connections, keyboard, buttons, Tapdeck, mv.cfg) are written with
// MvwOutputHdFile::open_for_replace and published with commit(): the data go to a temporary
// file beside the target, and only a complete, flushed and synced file is renamed over it. A
// failed write, or a close without commit, leaves the old file as it was. Streams that grow
// while the session runs (trace, capture) are opened with open_private_stream instead.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

class QString;
struct stat;

// The file a whole-file write to path lands in: symbolic links are followed, also to a target
// that does not exist yet. Empty for a loop of links.
std::string resolve_write_target(const char* path);

// Every byte that the writer classes put out goes through this function (fwrite's shape), so
// that a test can make the n-th write fail. Null puts fwrite back; answers the one replaced.
using FileWriteFn = size_t (*)(const void* data, size_t size, size_t count, FILE* stream);
FileWriteFn set_file_write_function(FileWriteFn fn);

// A whole-file write that did not replace its file: the file as the caller named it and
// why, in words ("Permission denied", "No space left on device", "is read-only").
struct FileWriteFailure {
    std::string path;
    std::string reason;
};
// Every failed open_for_replace or commit is kept for the save that caused it, so that one
// message can name each file of a save that was not written (also those written by other
// libraries). A save starts its account with begin_file_write_report and reads it with
// take_file_write_failures, which empties it.
void begin_file_write_report();
std::vector<FileWriteFailure> take_file_write_failures();
// Adds a failure that a save found itself (a file it could not read first).
void note_file_write_failure(const std::string& path, const std::string& reason);
// "Unable to save <path>: <reason>." for each failure, one per line.
std::string file_write_failures_text(const std::vector<FileWriteFailure>& failures);

// A file that is there but could not be loaded whole is not replaced by any whole-file write
// until a load of it runs to its end (note_file_loaded), whatever happens to it on disk
// meanwhile: the user may mend it while the program runs, and the program never ran the mended
// lines. why is the load's problem and how says how to load it again; both are told when a
// save is refused. A refused file that is gone is no longer kept from being written.
void note_file_not_loaded(const char* path, const std::string& why, const std::string& how);
void note_file_loaded(const char* path);

// One stdio stream, or none. Every operation without an open stream fails quietly with the
// neutral result (false, 0 or -1).
class MvwHdFile {
public:
    MvwHdFile() = default;
    MvwHdFile(const MvwHdFile&) = delete;
    MvwHdFile& operator=(const MvwHdFile&) = delete;
    virtual ~MvwHdFile();

    // Closes any open stream, then opens path with a stdio mode; true when opened.
    bool open(const char* path, const char* mode);
    bool open(const QString& path, const char* mode);
    // Closes any open stream, then opens a stream on an existing descriptor.
    bool open_fd(int fd, const char* mode);
    // Closes the stream and forgets it; the close result, 0 when none was open. A replacement
    // that was not committed is dropped and the old file kept.
    int close();
    bool is_open() const { return fp_ != nullptr; }

    // Reads up to n bytes; the count read.
    int read(void* buf, int n);
    // Reads one line with its line end, at most size-1 bytes, terminated; its length, or -1 at
    // the end or on error.
    int gets(char* buf, int size);
    // The next byte, -1 at the end.
    int getc();
    // Writes n bytes; the count written. A short write marks the file as failed.
    int write(const void* data, int n);
    bool puts(const char* text);
    bool putc(int byte);
    bool seek(long offset, int whence);
    bool stat(struct stat* st);
    // The open file's size in bytes; 0 when it cannot be told.
    long size();

protected:
    FILE* fp_ = nullptr;
    // Set by any write that did not go through whole; a commit then fails.
    bool write_failed_ = false;
    // The reason of the first failed write, an errno value.
    int write_errno_ = 0;
    // While a replacement is open: the temporary file and the file it will replace.
    std::string temp_path_;
    std::string target_path_;
    std::string asked_path_;
    // Holds a lock on the temporary file until it is renamed or removed: a save that finds the
    // file unlocked knows its writer is gone (see open_for_replace).
    int temp_lock_fd_ = -1;
};

class MvwInputHdFile : public MvwHdFile {};

class MvwOutputHdFile : public MvwHdFile {
public:
    // Starts a whole-file write of path: a temporary file in the same folder, which commit()
    // renames over path. Temporary files of path that a write killed before its end left
    // behind (unlocked, of this user, named as this class names them) are removed first. An
    // existing file keeps its permission bits; a new one gets the usual 0666 less the umask, or
    // 0600 when private_file is set (files that hold a password).
    // A symbolic link is written through, also while its target does not exist yet, and stays
    // a link. False when the folder is missing or is not a folder, the target is not a plain
    // file, has no write permission (checked here, so that it holds for root as well) or has
    // not been loaded whole since it failed to load (see note_file_not_loaded).
    bool open_for_replace(const char* path, bool private_file = false);
    // Publishes the replacement: true only when every write went through and the file was
    // flushed, synced, closed and renamed. On failure the temporary file is removed and the old
    // file kept byte for byte. The stream is closed either way.
    bool commit();
    // Opens a stream written in place (trace, capture): created 0600, never through a symbolic
    // link, appended to or truncated. False when path is not a plain file.
    bool open_private_stream(const char* path, bool append);
};

// The ini format: sections and "key = value" lines. Every operation answers true on success.
template <typename T>
class MvwOutputIniFile {
public:
    virtual bool write_section(const T* name) = 0;
    virtual bool write_key(const T* key, const T* value) = 0;
    virtual bool write_int(const T* key, long value);
    // The two texts joined as "first, second"; false, with nothing written, when the joined
    // text is longer than 199 characters.
    virtual bool write_pair(const T* key, const T* first, const T* second);
    // The value as exactly six upper-case hexadecimal digits.
    virtual bool write_color(const T* key, unsigned long value);
    virtual ~MvwOutputIniFile() = default;
};

class MvwOutputIniHdFile : public MvwOutputIniFile<char>, public MvwOutputHdFile {
public:
    bool write_section(const char* name) override;
    bool write_key(const char* key, const char* value) override;
};

// A text file of lines (script lines).
template <typename T>
class MvwOutputSetupTextFile {
public:
    // The text and "\n"; a null or empty text writes the line end alone. True when at least
    // one of the two writes went through.
    virtual bool write_line(const T* text) = 0;
    virtual bool write(const T* text) = 0;
    virtual ~MvwOutputSetupTextFile() = default;
};

class MvwOutputSetupTextHdFile : public MvwOutputHdFile, public MvwOutputSetupTextFile<char> {
public:
    using MvwHdFile::write;
    bool write_line(const char* text) override;
    bool write(const char* text) override;
};

// Reads lines out of a text held in memory. Control bytes become blanks (a tab stays a tab),
// trailing blanks are dropped, and CR LF reads like LF. A line longer than the caller's buffer
// comes back in pieces of size-1 characters, nothing lost.
template <typename T>
class ISS {
public:
    // When owns is set, close() and the destructor free the text with mem_free_and_null.
    ISS(T* text, bool owns);
    ISS(const ISS&) = delete;
    ISS& operator=(const ISS&) = delete;
    virtual ~ISS();

    // The next line into buf (size at least 2), terminated; false when the text is used up.
    // With skip_leading, blanks and control bytes before the first visible one are dropped.
    bool get_line(T* buf, int size, bool skip_leading);
    void close();

private:
    T* text_;
    int pos_ = 0;
    bool at_end_;
    bool owns_;
};

extern template class MvwOutputIniFile<char>;
extern template class MvwOutputSetupTextFile<char>;
extern template class ISS<char>;
