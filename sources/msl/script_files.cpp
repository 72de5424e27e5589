// The file and folder commands of the script language: open, close, gets, puts, read, write,
// seek, tell, eof, flush, pwd, cd, md, date and time.
#include "msl/script_files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "msl/script_commands.h"
#include "msl/script_convert.h"
#include "msl/script_eval.h"
#include "msl/script_interp.h"
#include "msl/script_lists.h"
#include "msl/script_result.h"
#include "msl/script_vars.h"

namespace {

struct NumberName {
    int number;
    const char* name;
};

// Looked up front to back, so a number that Linux gives two names is found under the first.
const NumberName errno_names[] = {
    {EPERM, "EPERM"}, {ENOENT, "ENOENT"}, {ESRCH, "ESRCH"}, {EINTR, "EINTR"}, {EIO, "EIO"},
    {ENXIO, "ENXIO"}, {E2BIG, "E2BIG"}, {ENOEXEC, "ENOEXEC"}, {EBADF, "EBADF"},
    {ECHILD, "ECHILD"}, {EDEADLK, "EDEADLK"}, {ENOMEM, "ENOMEM"}, {EACCES, "EACCES"},
    {EFAULT, "EFAULT"}, {ENOTBLK, "ENOTBLK"}, {EBUSY, "EBUSY"}, {EEXIST, "EEXIST"},
    {EXDEV, "EXDEV"}, {ENODEV, "ENODEV"}, {ENOTDIR, "ENOTDIR"}, {EISDIR, "EISDIR"},
    {EINVAL, "EINVAL"}, {ENFILE, "ENFILE"}, {EMFILE, "EMFILE"}, {ENOTTY, "ENOTTY"},
    {ETXTBSY, "ETXTBSY"}, {EFBIG, "EFBIG"}, {ENOSPC, "ENOSPC"}, {ESPIPE, "ESPIPE"},
    {EROFS, "EROFS"}, {EMLINK, "EMLINK"}, {EPIPE, "EPIPE"}, {EDOM, "EDOM"}, {ERANGE, "ERANGE"},
    {EAGAIN, "EAGAIN"}, {EINPROGRESS, "EINPROGRESS"}, {EALREADY, "EALREADY"},
    {ENOTSOCK, "ENOTSOCK"}, {EDESTADDRREQ, "EDESTADDRREQ"}, {EMSGSIZE, "EMSGSIZE"},
    {EPROTOTYPE, "EPROTOTYPE"}, {ENOPROTOOPT, "ENOPROTOOPT"},
    {EPROTONOSUPPORT, "EPROTONOSUPPORT"}, {ESOCKTNOSUPPORT, "ESOCKTNOSUPPORT"},
    {EOPNOTSUPP, "EOPNOTSUPP"}, {EPFNOSUPPORT, "EPFNOSUPPORT"}, {EAFNOSUPPORT, "EAFNOSUPPORT"},
    {EADDRINUSE, "EADDRINUSE"}, {EADDRNOTAVAIL, "EADDRNOTAVAIL"}, {ENETDOWN, "ENETDOWN"},
    {ENETUNREACH, "ENETUNREACH"}, {ENETRESET, "ENETRESET"}, {ECONNABORTED, "ECONNABORTED"},
    {ECONNRESET, "ECONNRESET"}, {ENOBUFS, "ENOBUFS"}, {EISCONN, "EISCONN"},
    {ENOTCONN, "ENOTCONN"}, {ESHUTDOWN, "ESHUTDOWN"}, {ETOOMANYREFS, "ETOOMANYREFS"},
    {ETIMEDOUT, "ETIMEDOUT"}, {ECONNREFUSED, "ECONNREFUSED"}, {ELOOP, "ELOOP"},
    {ENAMETOOLONG, "ENAMETOOLONG"}, {EHOSTDOWN, "EHOSTDOWN"}, {EHOSTUNREACH, "EHOSTUNREACH"},
    {ENOTEMPTY, "ENOTEMPTY"},
#ifdef EPROCLIM
    {EPROCLIM, "EPROCLIM"},
#endif
    {EUSERS, "EUSERS"}, {EDQUOT, "EDQUOT"}, {ESTALE, "ESTALE"}, {EREMOTE, "EREMOTE"},
#ifdef EBADRPC
    {EBADRPC, "EBADRPC"},
#endif
#ifdef ERPCMISMATCH
    {ERPCMISMATCH, "ERPCMISMATCH"},
#endif
#ifdef EPROGUNAVAIL
    {EPROGUNAVAIL, "EPROGUNAVAIL"},
#endif
#ifdef EPROGMISMATCH
    {EPROGMISMATCH, "EPROGMISMATCH"},
#endif
#ifdef EPROCUNAVAIL
    {EPROCUNAVAIL, "EPROCUNAVAIL"},
#endif
    {ENOLCK, "ENOLCK"}, {ENOSYS, "ENOSYS"}, {EIDRM, "EIDRM"}, {ENOMSG, "ENOMSG"},
    {EBADMSG, "EBADMSG"}, {EMULTIHOP, "EMULTIHOP"}, {ENODATA, "ENODATA"}, {ENOLINK, "ENOLINK"},
    {ENOSR, "ENOSR"}, {ENOSTR, "ENOSTR"}, {EPROTO, "EPROTO"}, {ETIME, "ETIME"},
};

struct SignalName {
    int number;
    const char* name;
    const char* description;
};

const SignalName signal_names[] = {
    {SIGHUP, "SIGHUP", "hangup"},
    {SIGINT, "SIGINT", "interrupt"},
    {SIGQUIT, "SIGQUIT", "quit signal"},
    {SIGILL, "SIGILL", "illegal instruction"},
    {SIGTRAP, "SIGTRAP", "trace trap"},
    {SIGABRT, "SIGABRT", "SIGABRT"},
#ifdef SIGEMT
    {SIGEMT, "SIGEMT", "EMT instruction"},
#endif
    {SIGFPE, "SIGFPE", "floating-point exception"},
    {SIGKILL, "SIGKILL", "kill signal"},
    {SIGBUS, "SIGBUS", "bus error"},
    {SIGSEGV, "SIGSEGV", "segmentation violation"},
    {SIGSYS, "SIGSYS", "bad argument to system call"},
    {SIGPIPE, "SIGPIPE", "write on pipe with no readers"},
    {SIGALRM, "SIGALRM", "alarm clock"},
    {SIGTERM, "SIGTERM", "software termination signal"},
    {SIGURG, "SIGURG", "urgent I/O condition"},
    {SIGSTOP, "SIGSTOP", "stop"},
    {SIGTSTP, "SIGTSTP", "stop signal from tty"},
    {SIGCONT, "SIGCONT", "continue after stop"},
    {SIGCHLD, "SIGCHLD", "child status changed"},
    {SIGTTIN, "SIGTTIN", "background tty read"},
    {SIGTTOU, "SIGTTOU", "background tty write"},
    {SIGIO, "SIGIO", "input/output possible on file"},
    {SIGXCPU, "SIGXCPU", "exceeded CPU time limit"},
    {SIGXFSZ, "SIGXFSZ", "exceeded file size limit"},
    {SIGVTALRM, "SIGVTALRM", "virtual time alarm"},
    {SIGPROF, "SIGPROF", "profiling alarm"},
    {SIGWINCH, "SIGWINCH", "window changed"},
    {SIGUSR1, "SIGUSR1", "user-defined signal 1"},
    {SIGUSR2, "SIGUSR2", "user-defined signal 2"},
};

// Indexed by descriptor; empty until first used, then at least the three standard streams. An
// entry without a stream is empty.
std::vector<OpenFileEntry> file_table;

void file_table_create(size_t size) {
    file_table.assign(size < 3 ? 3 : size, OpenFileEntry{nullptr, 0});
    file_table[0] = OpenFileEntry{stdin, FILE_READABLE};
    file_table[1] = OpenFileEntry{stdout, FILE_WRITABLE};
    file_table[2] = OpenFileEntry{stderr, FILE_WRITABLE};
}

int fail(ScriptInterp* interp, const char* a, const char* b = nullptr, const char* c = nullptr,
         const char* d = nullptr, const char* e = nullptr) {
    // The error flags stay: errorCode may already have been set for this error.
    result_free(interp);
    result_append(interp, a, b, c, d, e, nullptr);
    return SCRIPT_ERROR;
}

// A prefix (the empty text included) of "nonewline".
bool is_nonewline(const char* word) {
    size_t n = std::strlen(word);
    return n <= 9 && std::strncmp(word, "nonewline", n) == 0;
}

// A 64-bit integer in the forms parse_int reads (decimal, 0x hexadecimal, 0 octal).
bool parse_wide(ScriptInterp* interp, const char* text, long long* value) {
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 0);
    while (end && std::isspace(static_cast<unsigned char>(*end)))
        ++end;
    if (end == text || *end != '\0' || errno == ERANGE) {
        fail(interp, "expected integer but got \"", text, "\"");
        return false;
    }
    *value = v;
    return true;
}

// Drops NUL bytes: a script text ends at the first one, and what follows must not be lost.
void append_without_nul(std::string* out, const char* data, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (data[i] != '\0')
            out->push_back(data[i]);
}

}  // namespace

const char* errno_name_of(int number) {
    for (const NumberName& e : errno_names)
        if (e.number == number)
            return e.name;
    return "unknown error";
}

const char* errno_name() {
    return errno_name_of(errno);
}

const char* signal_name(int number) {
    for (const SignalName& s : signal_names)
        if (s.number == number)
            return s.name;
    return "unknown signal";
}

const char* signal_description(int number) {
    for (const SignalName& s : signal_names)
        if (s.number == number)
            return s.description;
    return "unknown signal";
}

const char* posix_error(ScriptInterp* interp) {
    int number = errno;
    const char* message = std::strerror(number);
    error_code_set(interp, "POSIX", errno_name_of(number), message, nullptr);
    return message;
}

bool tilde_expand(ScriptInterp* interp, const char* name, std::string* expanded) {
    if (name[0] != '~') {
        *expanded = name;
        return true;
    }
    if (name[1] != '\0' && name[1] != '/') {
        fail(interp, "invalid directory name \"", name, "\"");
        return false;
    }
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = getpwuid(getuid());
        home = pw && pw->pw_dir ? pw->pw_dir : "/";
    }
    *expanded = home;
    *expanded += name + 1;
    return true;
}

void file_table_enter(ScriptInterp* interp, FILE* stream, int access) {
    int fd = fileno(stream);
    size_t index = static_cast<size_t>(fd);
    if (file_table.empty())
        file_table_create(index + 1);
    if (index >= file_table.size())
        file_table.resize(index + 1, OpenFileEntry{nullptr, 0});
    file_table[index] = OpenFileEntry{stream, access};
    char id[32];
    if (fd <= 2)
        std::snprintf(id, sizeof id, "%s", fd == 0 ? "stdin" : fd == 1 ? "stdout" : "stderr");
    else
        std::snprintf(id, sizeof id, "file%d", fd);
    result_set(interp, id, RESULT_VOLATILE);
}

FILE* file_table_lookup(ScriptInterp* interp, const char* identifier, int need_access) {
    unsigned long fd = 0;
    if (std::strcmp(identifier, "stdin") == 0) {
        fd = 0;
    } else if (std::strcmp(identifier, "stdout") == 0) {
        fd = 1;
    } else if (std::strcmp(identifier, "stderr") == 0) {
        fd = 2;
    } else {
        const char* digits = identifier + 4;
        char* end = nullptr;
        bool good = std::strncmp(identifier, "file", 4) == 0;
        if (good) {
            const char* p = digits;
            while (std::isspace(static_cast<unsigned char>(*p)))
                ++p;
            good = *p != '-';
            errno = 0;
            fd = std::strtoul(digits, &end, 10);
            good = good && end != digits && *end == '\0' && errno != ERANGE;
        }
        if (!good) {
            fail(interp, "bad file identifier \"", identifier, "\"");
            return nullptr;
        }
    }
    if (file_table.empty() && fd <= 2)
        file_table_create(3);
    if (fd >= file_table.size() || !file_table[fd].stream) {
        fail(interp, "file \"", identifier, "\" isn't open");
        return nullptr;
    }
    const OpenFileEntry* entry = &file_table[fd];
    if (need_access && !(entry->access & need_access)) {
        fail(interp, "\"", identifier,
             need_access == FILE_WRITABLE ? "\" wasn't opened for writing"
                                          : "\" wasn't opened for reading");
        return nullptr;
    }
    return entry->stream;
}

int file_table_permissions(FILE* stream) {
    for (const OpenFileEntry& entry : file_table)
        if (entry.stream && entry.stream == stream)
            return entry.access;
    return -1;
}

int Msl_OpenCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc < 2 || argc > 4)
        return usage_error(interp, argv[0], "filename ?access? ?permissions?");
    const char* access = argc > 2 ? argv[2] : "r";
    int flags = 0;
    int bits = 0;
    std::string mode;
    if (std::islower(static_cast<unsigned char>(access[0]))) {
        struct ModeWord {
            const char* word;
            int flags;
            int bits;
        };
        static const ModeWord words[] = {
            {"r", O_RDONLY, FILE_READABLE},
            {"r+", O_RDWR, FILE_READABLE | FILE_WRITABLE},
            {"w", O_WRONLY | O_CREAT | O_TRUNC, FILE_WRITABLE},
            {"w+", O_RDWR | O_CREAT | O_TRUNC, FILE_READABLE | FILE_WRITABLE},
            {"a", O_WRONLY | O_CREAT | O_APPEND, FILE_WRITABLE},
            {"a+", O_RDWR | O_CREAT | O_APPEND, FILE_READABLE | FILE_WRITABLE},
        };
        const ModeWord* found = nullptr;
        for (const ModeWord& w : words)
            if (std::strcmp(w.word, access) == 0)
                found = &w;
        if (!found)
            return fail(interp, "illegal access mode \"", access, "\"");
        flags = found->flags;
        bits = found->bits;
        mode = access;
    } else {
        int count = 0;
        char** list = nullptr;
        if (Tcl_SplitList(interp, access, &count, &list) != SCRIPT_OK) {
            std::string info = std::string("\n    while processing open access modes \"") +
                               access + "\"";
            error_info_add(interp, info.c_str());
            return SCRIPT_ERROR;
        }
        int rw = -1;
        for (int i = 0; i < count; ++i) {
            const char* w = list[i];
            if (std::strcmp(w, "RDONLY") == 0) {
                rw = O_RDONLY;
            } else if (std::strcmp(w, "WRONLY") == 0) {
                rw = O_WRONLY;
            } else if (std::strcmp(w, "RDWR") == 0) {
                rw = O_RDWR;
            } else if (std::strcmp(w, "APPEND") == 0) {
                flags |= O_APPEND;
            } else if (std::strcmp(w, "CREAT") == 0) {
                flags |= O_CREAT;
            } else if (std::strcmp(w, "EXCL") == 0) {
                flags |= O_EXCL;
            } else if (std::strcmp(w, "TRUNC") == 0) {
                flags |= O_TRUNC;
            } else if (std::strcmp(w, "NOCTTY") == 0) {
                // accepted; adds nothing
            } else {
                std::string word = w;
                std::free(list);
                return fail(interp, "invalid access mode \"", word.c_str(),
                            "\": must be RDONLY, WRONLY, RDWR, APPEND, CREAT EXCL, NOCTTY, "
                            "NONBLOCK, or TRUNC");
            }
        }
        std::free(list);
        if (rw < 0)
            return fail(interp, "access mode must include either RDONLY, WRONLY, or RDWR");
        flags |= rw;
        bool append = flags & O_APPEND;
        if (rw == O_RDONLY) {
            mode = "r";
            bits = FILE_READABLE;
        } else if (rw == O_WRONLY) {
            mode = append ? "a" : "w";
            bits = FILE_WRITABLE;
        } else {
            mode = append ? "a+" : "r+";
            bits = FILE_READABLE | FILE_WRITABLE;
        }
    }
    int32_t permissions = 0666;
    if (argc > 3 && parse_int(interp, argv[3], &permissions) != SCRIPT_OK)
        return SCRIPT_ERROR;
    std::string name;
    if (!tilde_expand(interp, argv[1], &name))
        return SCRIPT_ERROR;
    int fd = ::open(name.c_str(), flags, static_cast<mode_t>(permissions));
    if (fd < 0) {
        const char* message = posix_error(interp);
        return fail(interp, "couldn't open \"", argv[1], "\": ", message);
    }
    FILE* stream = fdopen(fd, mode.c_str());
    if (!stream) {
        ::close(fd);
        result_reset(interp);
        return SCRIPT_ERROR;
    }
    file_table_enter(interp, stream, bits);
    return SCRIPT_OK;
}

int Msl_CloseCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return usage_error(interp, argv[0], "fileId");
    FILE* stream = file_table_lookup(interp, argv[1], 0);
    if (!stream)
        return SCRIPT_ERROR;
    int fd = fileno(stream);
    file_table[static_cast<size_t>(fd)] = OpenFileEntry{nullptr, 0};
    if (fd <= 2) {
        // The program's own standard stream stays a stream: /dev/null takes its descriptor, so
        // a later open never gets 0, 1 or 2 and the program's output never lands in a file.
        std::fflush(stream);
        int null_fd = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null_fd < 0 || dup2(null_fd, fd) < 0) {
            const char* message = posix_error(interp);
            if (null_fd >= 0)
                ::close(null_fd);
            fail(interp, "error closing \"", argv[1], "\": ", message, "\n");
            return SCRIPT_ERROR;
        }
        ::close(null_fd);
        std::clearerr(stream);
        result_reset(interp);
        return SCRIPT_OK;
    }
    if (std::fclose(stream) != 0) {
        const char* message = posix_error(interp);
        return fail(interp, "error closing \"", argv[1], "\": ", message, "\n");
    }
    result_reset(interp);
    return SCRIPT_OK;
}

int Msl_GetsCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2 && argc != 3)
        return usage_error(interp, argv[0], "fileId ?varName?");
    FILE* stream = file_table_lookup(interp, argv[1], FILE_READABLE);
    if (!stream)
        return SCRIPT_ERROR;
    std::string line;
    bool any = false;
    int c = 0;
    while ((c = std::getc(stream)) != EOF) {
        any = true;
        if (c == '\n')
            break;
        if (c != '\0')
            line.push_back(static_cast<char>(c));
    }
    if (c == EOF && std::ferror(stream)) {
        if (errno == EAGAIN && any) {
            std::clearerr(stream);
        } else {
            const char* message = posix_error(interp);
            std::clearerr(stream);
            return fail(interp, "error reading \"", argv[1], "\": ", message);
        }
    }
    if (argc == 2) {
        result_set(interp, line.c_str(), RESULT_VOLATILE);
        return SCRIPT_OK;
    }
    result_reset(interp);
    if (!var_set(interp, argv[2], line.c_str(), VAR_LEAVE_ERR_MSG))
        return SCRIPT_ERROR;
    char count[32];
    std::snprintf(count, sizeof count, "%d", any ? static_cast<int>(line.size()) : -1);
    result_set(interp, count, RESULT_VOLATILE);
    return SCRIPT_OK;
}

int Msl_PutsCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    int i = 1;
    bool newline = true;
    if (i < argc && std::strcmp(argv[i], "-nonewline") == 0) {
        newline = false;
        ++i;
    }
    const char* id = "stdout";
    const char* text = nullptr;
    switch (argc - i) {
    case 1:
        text = argv[i];
        break;
    case 2:
        id = argv[i];
        text = argv[i + 1];
        break;
    case 3:
        id = argv[i];
        text = argv[i + 1];
        if (!is_nonewline(argv[i + 2]))
            return fail(interp, "bad argument \"", argv[i + 2], "\": should be \"nonewline\"");
        newline = false;
        break;
    default:
        return fail(interp, "wrong # args: should be \"", argv[0],
                    "\" ?-nonewline? ?fileId? string");
    }
    FILE* stream = file_table_lookup(interp, id, FILE_WRITABLE);
    if (!stream)
        return SCRIPT_ERROR;
    std::fputs(text, stream);
    if (newline)
        std::fputc('\n', stream);
    if (std::ferror(stream)) {
        const char* message = posix_error(interp);
        std::clearerr(stream);
        return fail(interp, "error writing \"", id, "\": ", message);
    }
    result_reset(interp);
    return SCRIPT_OK;
}

int Msl_ReadCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::string usage = std::string("fileId ?numBytes?\" or \"") + argv[0] +
                            " ?-nonewline? fileId";
        return usage_error(interp, argv[0], usage.c_str());
    }
    const char* id = argv[1];
    bool drop_newline = false;
    long long wanted = 1073741824;
    if (argc == 3 && std::strcmp(argv[1], "-nonewline") == 0) {
        id = argv[2];
        drop_newline = true;
    } else if (argc == 3) {
        if (std::isdigit(static_cast<unsigned char>(argv[2][0]))) {
            int32_t count = 0;
            if (parse_int(interp, argv[2], &count) != SCRIPT_OK)
                return SCRIPT_ERROR;
            wanted = count;
        } else if (is_nonewline(argv[2])) {
            drop_newline = true;
        } else {
            return fail(interp, "bad argument \"", argv[2], "\": should be \"nonewline\"");
        }
    }
    FILE* stream = file_table_lookup(interp, id, FILE_READABLE);
    if (!stream)
        return SCRIPT_ERROR;
    std::string text;
    char piece[4096];
    long long taken = 0;
    while (taken < wanted) {
        size_t ask = static_cast<size_t>(wanted - taken < 4096 ? wanted - taken : 4096);
        size_t got = std::fread(piece, 1, ask, stream);
        taken += static_cast<long long>(got);
        append_without_nul(&text, piece, got);
        if (got < ask) {
            if (std::ferror(stream)) {
                if (errno == EAGAIN && taken > 0) {
                    std::clearerr(stream);
                    break;
                }
                const char* message = posix_error(interp);
                std::clearerr(stream);
                return fail(interp, "error reading \"", id, "\": ", message);
            }
            break;
        }
    }
    if (drop_newline && !text.empty() && text.back() == '\n')
        text.pop_back();
    result_set(interp, text.c_str(), RESULT_VOLATILE);
    return SCRIPT_OK;
}

int Msl_WriteCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 3)
        return fail(interp, "wrong # args: should be \"", argv[0], "\" fileId string");
    FILE* stream = file_table_lookup(interp, argv[1], FILE_WRITABLE);
    if (!stream)
        return SCRIPT_ERROR;
    std::fwrite(argv[2], 1, std::strlen(argv[2]), stream);
    if (std::ferror(stream)) {
        const char* message = posix_error(interp);
        std::clearerr(stream);
        return fail(interp, "error writing \"", argv[1], "\": ", message);
    }
    result_reset(interp);
    return SCRIPT_OK;
}

int Msl_SeekCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 3 && argc != 4)
        return usage_error(interp, argv[0], "fileId offset ?origin?");
    FILE* stream = file_table_lookup(interp, argv[1], 0);
    if (!stream)
        return SCRIPT_ERROR;
    long long offset = 0;
    if (!parse_wide(interp, argv[2], &offset))
        return SCRIPT_ERROR;
    int whence = SEEK_SET;
    if (argc == 4) {
        const char* origin = argv[3];
        size_t n = std::strlen(origin);
        if (n > 0 && std::strncmp(origin, "start", n) == 0)
            whence = SEEK_SET;
        else if (n > 0 && std::strncmp(origin, "current", n) == 0)
            whence = SEEK_CUR;
        else if (n > 0 && std::strncmp(origin, "end", n) == 0)
            whence = SEEK_END;
        else
            return fail(interp, "bad origin \"", origin,
                        "\": should be start, current, or end");
    }
    if (fseeko(stream, static_cast<off_t>(offset), whence) != 0) {
        const char* message = posix_error(interp);
        std::clearerr(stream);
        return fail(interp, "error during seek: ", message);
    }
    result_reset(interp);
    return SCRIPT_OK;
}

int Msl_TellCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return usage_error(interp, argv[0], "fileId");
    FILE* stream = file_table_lookup(interp, argv[1], 0);
    if (!stream)
        return SCRIPT_ERROR;
    char text[32];
    std::snprintf(text, sizeof text, "%lld", static_cast<long long>(ftello(stream)));
    result_set(interp, text, RESULT_VOLATILE);
    return SCRIPT_OK;
}

int Msl_EofCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return usage_error(interp, argv[0], "fileId");
    FILE* stream = file_table_lookup(interp, argv[1], 0);
    if (!stream)
        return SCRIPT_ERROR;
    result_set(interp, std::feof(stream) ? "1" : "0", RESULT_STATIC);
    return SCRIPT_OK;
}

int Msl_FlushCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return usage_error(interp, argv[0], "fileId");
    FILE* stream = file_table_lookup(interp, argv[1], FILE_WRITABLE);
    if (!stream)
        return SCRIPT_ERROR;
    if (std::fflush(stream) != 0) {
        const char* message = posix_error(interp);
        std::clearerr(stream);
        return fail(interp, "error flushing \"", argv[1], "\": ", message);
    }
    result_reset(interp);
    return SCRIPT_OK;
}

int Msl_PwdCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 1)
        return fail(interp, "wrong # args: should be \"", argv[0], "\"");
    if (!interp->current_dir) {
        char buffer[1025];
        if (!getcwd(buffer, sizeof buffer)) {
            if (errno == ERANGE)
                return fail(interp, "working directory name is too long");
            const char* message = posix_error(interp);
            return fail(interp, "error getting working directory name: ", message);
        }
        interp->current_dir = strdup(buffer);
    }
    result_set(interp, interp->current_dir, RESULT_VOLATILE);
    return SCRIPT_OK;
}

int Msl_CdCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc > 2)
        return usage_error(interp, argv[0], "dirName");
    std::string name;
    if (!tilde_expand(interp, argc == 2 ? argv[1] : "~", &name))
        return SCRIPT_ERROR;
    std::free(interp->current_dir);
    interp->current_dir = nullptr;
    if (chdir(name.c_str()) != 0) {
        const char* message = posix_error(interp);
        return fail(interp, "couldn't change working directory to \"", name.c_str(), "\": ",
                    message);
    }
    result_reset(interp);
    return SCRIPT_OK;
}

int Msl_MdCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 2)
        return usage_error(interp, argv[0], "dirName");
    std::string name;
    if (!tilde_expand(interp, argv[1], &name))
        return SCRIPT_ERROR;
    if (mkdir(name.c_str(), 0755) != 0) {
        const char* message = posix_error(interp);
        return fail(interp, "couldn't make directory \"", name.c_str(), "\": ", message);
    }
    result_reset(interp);
    return SCRIPT_OK;
}

int Msl_DateCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc != 1)
        return fail(interp, "wrong # args: should be \"", argv[0], "\"");
    time_t now = std::time(nullptr);
    char text[64] = "";
    if (!ctime_r(&now, text))
        text[0] = '\0';
    size_t n = std::strlen(text);
    if (n > 0 && text[n - 1] == '\n')
        text[n - 1] = '\0';
    result_set(interp, text, RESULT_VOLATILE);
    return SCRIPT_OK;
}

int Msl_TimeCmd(void*, ScriptInterp* interp, int argc, char** argv) {
    if (argc > 3)
        return usage_error(interp, argv[0], "command ?count?");
    char text[64];
    if (argc == 1) {
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(std::time(nullptr)));
        result_set(interp, text, RESULT_VOLATILE);
        return SCRIPT_OK;
    }
    int32_t count = 1;
    if (argc == 3 && parse_int(interp, argv[2], &count) != SCRIPT_OK)
        return SCRIPT_ERROR;
    auto started = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < count; ++i) {
        if (script_loop_round(interp)) {
            result_reset(interp);
            return SCRIPT_STOPPED;
        }
        int code = Tcl_Eval(interp, argv[1]);
        if (code == SCRIPT_ERROR) {
            char line[64];
            std::snprintf(line, sizeof line, "\n    (\"time\" body line %d)", interp->error_line);
            error_info_add(interp, line);
            return code;
        }
        if (code != SCRIPT_OK)
            return code;
    }
    double per_iteration = 0;
    if (count > 0) {
        std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() -
                                                          started;
        per_iteration = spent.count() / count;
    }
    result_reset(interp);
    std::snprintf(text, sizeof text, "%.0f microseconds per iteration", per_iteration);
    result_set(interp, text, RESULT_VOLATILE);
    return SCRIPT_OK;
}
