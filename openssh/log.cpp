#include "openssh/log.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <poll.h>
#include <pthread.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>

#include "openssh/misc.h"
#include "openssh/mux.h"
#include "openssh/tty_raw.h"

namespace {

struct NamedValue {
    const char* name;
    int value;
};

const NamedValue LOG_LEVELS[] = {
    {"QUIET", LOG_LEVEL_QUIET},   {"FATAL", LOG_LEVEL_FATAL},     {"ERROR", LOG_LEVEL_ERROR},
    {"INFO", LOG_LEVEL_INFO},     {"VERBOSE", LOG_LEVEL_VERBOSE}, {"DEBUG", LOG_LEVEL_DEBUG1},
    {"DEBUG1", LOG_LEVEL_DEBUG1}, {"DEBUG2", LOG_LEVEL_DEBUG2},   {"DEBUG3", LOG_LEVEL_DEBUG3},
};

const NamedValue LOG_FACILITIES[] = {
    {"DAEMON", 0}, {"USER", 1},   {"AUTH", 2},   {"AUTHPRIV", 3}, {"LOCAL0", 4}, {"LOCAL1", 5},
    {"LOCAL2", 6}, {"LOCAL3", 7}, {"LOCAL4", 8}, {"LOCAL5", 9},   {"LOCAL6", 10}, {"LOCAL7", 11},
};

const int SYSLOG_FACILITIES[] = {LOG_DAEMON, LOG_USER,   LOG_AUTH,   LOG_AUTHPRIV,
                                 LOG_LOCAL0, LOG_LOCAL1, LOG_LOCAL2, LOG_LOCAL3,
                                 LOG_LOCAL4, LOG_LOCAL5, LOG_LOCAL6, LOG_LOCAL7};

constexpr size_t LOG_LINE_SIZE = 1024;
constexpr int FATAL_EXIT_STATUS = 255;
// Visual-encoding flags: safe and octal on the screen, C-style with newline and tab for syslog.
constexpr int VIS_FLAGS_STDERR = VIS_SAFE | VIS_OCTAL;
constexpr int VIS_FLAGS_SYSLOG = VIS_CSTYLE | VIS_NL | VIS_TAB | VIS_OCTAL;

const char* g_program_name = nullptr;
int g_level = LOG_LEVEL_INFO;
int g_on_stderr = 1;
int g_syslog_facility = LOG_AUTH;
// Whether the session's first byte (the session-start mark) has been written.
std::atomic<bool> g_session_output_started{false};
// In the child that runs a command: what it writes goes through the parent's relay, which
// doubles it, so it goes out as it is.
bool g_text_relayed = false;
// One writer at a time on the screen's pipe; the relay decides on the doubling and writes under
// it, and the session-start mark is written under it.
std::mutex g_screen_mutex;
// The pipe on which the commands the client runs write their output; its read end belongs to
// the relay thread.
int g_command_output[2] = {-1, -1};
constexpr size_t RELAY_CHUNK = 4096;
// The last line with text that the commands wrote, and the line being written (under the screen's
// lock): a command that ends the connection says why there.
constexpr size_t COMMAND_LINE_SIZE = 256;
char g_command_last_line[COMMAND_LINE_SIZE] = "";
char g_command_line[COMMAND_LINE_SIZE] = "";
size_t g_command_line_used = 0;
SshExitHandler g_exit_handler = nullptr;

int lookup_name(const NamedValue* table, size_t count, const char* name) {
    if (name == nullptr)
        return -1;
    for (size_t i = 0; i < count; i++)
        if (strcasecmp(table[i].name, name) == 0)
            return table[i].value;
    return -1;
}

const char* lookup_value(const NamedValue* table, size_t count, int value) {
    for (size_t i = 0; i < count; i++)
        if (table[i].value == value)
            return table[i].name;
    return nullptr;
}

void write_setup_error_and_exit(const char* format, int value) {
    char text[128];
    const int n = std::snprintf(text, sizeof text, format, value);
    if (n > 0 && write(STDERR_FILENO, text, static_cast<size_t>(n)) < 0) {
        // Nothing more can be reported.
    }
    _exit(1);
}

void log_vmessage(int level, const char* format, va_list args) {
    if (level > g_level)
        return;
    const int saved_errno = errno;
    const char* prefix = nullptr;
    int priority = LOG_INFO;
    switch (level) {
    case LOG_LEVEL_FATAL:
        prefix = g_on_stderr ? nullptr : "fatal";
        priority = LOG_CRIT;
        break;
    case LOG_LEVEL_ERROR:
        prefix = g_on_stderr ? nullptr : "error";
        priority = LOG_ERR;
        break;
    case LOG_LEVEL_INFO:
    case LOG_LEVEL_VERBOSE:
        priority = LOG_INFO;
        break;
    case LOG_LEVEL_DEBUG1:
        prefix = "debug1";
        priority = LOG_DEBUG;
        break;
    case LOG_LEVEL_DEBUG2:
        prefix = "debug2";
        priority = LOG_DEBUG;
        break;
    case LOG_LEVEL_DEBUG3:
        prefix = "debug3";
        priority = LOG_DEBUG;
        break;
    default:
        prefix = "internal error";
        priority = LOG_ERR;
        break;
    }
    char line[LOG_LINE_SIZE];
    size_t used = 0;
    if (prefix != nullptr)
        used = static_cast<size_t>(std::snprintf(line, sizeof line, "%s: ", prefix));
    std::vsnprintf(line + used, sizeof line - used, format, args);
    const char* raw = line;
    char shown[LOG_LINE_SIZE];
    visual_encode(shown, sizeof shown, raw, g_on_stderr ? VIS_FLAGS_STDERR : VIS_FLAGS_SYSLOG);
    if (g_on_stderr) {
        char out[LOG_LINE_SIZE + 2];
        const size_t length = std::strlen(shown);
        std::memcpy(out, shown, length);
        std::memcpy(out + length, "\r\n", 2);
        // During a session standard error shares the session's non-blocking pipe: a full pipe
        // is waited for rather than the line lost.
        if (write_screen_text(STDERR_FILENO, out, length + 2) != length + 2) {
            // Standard error is the only place to report to.
        }
    } else {
        openlog(g_program_name, LOG_PID, g_syslog_facility);
        syslog(priority, "%.500s", shown);
        closelog();
    }
    errno = saved_errno;
}

// Every "#" of text shown before the session goes out doubled, and the session-start mark's byte
// as "#" and SESSION_MARK_IN_TEXT, so that nothing the commands or the host print is read as a
// marker or as the session's start (in pieces, without allocating: the relay thread writes
// through here). Answers `length` when everything was written.
size_t write_screen_text_held(int fd, const char* text, size_t length) {
    const auto plain = [&] {
        return std::memchr(text, '#', length) == nullptr &&
               std::memchr(text, SESSION_FIRST_DATA_MARK, length) == nullptr;
    };
    if (g_session_output_started || g_text_relayed || plain())
        return atomic_io(ATOMIC_WRITE, fd, const_cast<char*>(text), length);
    char doubled[2 * RELAY_CHUNK];
    for (size_t done = 0; done < length;) {
        const size_t piece = std::min(length - done, RELAY_CHUNK);
        size_t used = 0;
        for (size_t i = 0; i < piece; i++) {
            const char c = text[done + i];
            if (c == static_cast<char>(SESSION_FIRST_DATA_MARK)) {
                doubled[used++] = '#';
                doubled[used++] = static_cast<char>(SESSION_MARK_IN_TEXT);
                continue;
            }
            if (c == '#')
                doubled[used++] = '#';
            doubled[used++] = c;
        }
        if (atomic_io(ATOMIC_WRITE, fd, doubled, used) != used)
            return 0;
        done += piece;
    }
    return length;
}

bool has_text(const char* line) {
    for (; *line; ++line)
        if (*line != ' ' && *line != '\t')
            return true;
    return false;
}

// Follows the lines of the commands' output (printable bytes only, cut to the line's size).
void note_command_lines(const char* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r') {
            g_command_line[g_command_line_used] = '\0';
            if (has_text(g_command_line))
                std::memcpy(g_command_last_line, g_command_line, g_command_line_used + 1);
            g_command_line_used = 0;
        } else if (c >= 0x20 && c != 0x7f && g_command_line_used < COMMAND_LINE_SIZE - 1) {
            g_command_line[g_command_line_used++] = static_cast<char>(c);
        }
    }
    g_command_line[g_command_line_used] = '\0';
}

// Shows what the commands have written so far, as the client's own text; under the screen's lock.
void pass_on_command_output() {
    if (g_command_output[0] < 0)
        return;
    char chunk[RELAY_CHUNK];
    for (;;) {
        const ssize_t n = read(g_command_output[0], chunk, sizeof chunk);
        if (n > 0) {
            note_command_lines(chunk, static_cast<size_t>(n));
            write_screen_text_held(STDERR_FILENO, chunk, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        return;
    }
}

// The relay thread: passes on the commands' output as it comes. The client keeps the pipe's
// write end for the next command, so the pipe never ends.
void* relay_command_output(void*) {
    const int fd = g_command_output[0];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        if (poll(&ready, 1, -1) < 0 && errno != EINTR)
            return nullptr;
        std::lock_guard<std::mutex> hold(g_screen_mutex);
        pass_on_command_output();
    }
}

void close_command_output() {
    for (int& fd : g_command_output) {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }
}

void lock_screen_for_fork() { g_screen_mutex.lock(); }
void unlock_screen_after_fork() { g_screen_mutex.unlock(); }
// The child has no relay thread: the pipe stays the parent's (a command started by the fork still
// takes its write end), and a command the child itself runs later gets a relay of its own.
void start_child_without_relay() {
    g_command_output[0] = g_command_output[1] = -1;
    g_screen_mutex.unlock();
}

}  // namespace

void log_setup(const char* program_name, int level, int facility, int on_stderr) {
    if (level < LOG_LEVEL_QUIET || level > LOG_LEVEL_DEBUG3)
        write_setup_error_and_exit("Unrecognized internal syslog level code %d\n", level);
    g_program_name = program_name;
    g_level = level;
    g_on_stderr = on_stderr;
    if (on_stderr)
        return;
    if (facility < 0 || facility >= static_cast<int>(sizeof SYSLOG_FACILITIES / sizeof(int)))
        write_setup_error_and_exit("Unrecognized internal syslog facility code %d\n", facility);
    g_syslog_facility = SYSLOG_FACILITIES[facility];
    openlog(g_program_name, LOG_PID, g_syslog_facility);
    closelog();
}

int log_level_by_name(const char* name) {
    return lookup_name(LOG_LEVELS, sizeof LOG_LEVELS / sizeof LOG_LEVELS[0], name);
}

int log_facility_by_name(const char* name) {
    return lookup_name(LOG_FACILITIES, sizeof LOG_FACILITIES / sizeof LOG_FACILITIES[0], name);
}

const char* log_level_name(int level) {
    return lookup_value(LOG_LEVELS, sizeof LOG_LEVELS / sizeof LOG_LEVELS[0], level);
}

const char* log_facility_name(int facility) {
    return lookup_value(LOG_FACILITIES, sizeof LOG_FACILITIES / sizeof LOG_FACILITIES[0], facility);
}

int log_current_level() {
    return g_level;
}

void log_session_output_started() { g_session_output_started = true; }

bool log_session_output_is_started() { return g_session_output_started; }

size_t write_screen_text(int fd, const char* text, size_t length) {
    std::lock_guard<std::mutex> hold(g_screen_mutex);
    return write_screen_text_held(fd, text, length);
}

void log_marker(const char* text) {
    if (g_level < LOG_LEVEL_ERROR)
        return;
    if (!g_on_stderr) {
        log_error("#%s#", text);
        return;
    }
    const std::string line = std::string("#") + text + "#\r\n";
    std::lock_guard<std::mutex> hold(g_screen_mutex);
    if (atomic_io(ATOMIC_WRITE, STDERR_FILENO, const_cast<char*>(line.data()), line.size()) != line.size()) {
        // Standard error is the only place to report to.
    }
}

ssize_t write_session_start(int fd, const void* data, size_t length) {
    std::lock_guard<std::mutex> hold(g_screen_mutex);
    const ssize_t n = write(fd, data, length);
    if (n > 0)
        g_session_output_started = true;
    return n;
}

int command_output_descriptor() {
    std::lock_guard<std::mutex> hold(g_screen_mutex);
    if (g_command_output[1] >= 0)
        return g_command_output[1];
    static bool fork_handlers = false;
    if (!fork_handlers) {
        // A child of fork may log (the command's exec failing, a client gone to the background):
        // the screen's lock must not be held there by a thread the child does not have.
        if (pthread_atfork(lock_screen_for_fork, unlock_screen_after_fork, start_child_without_relay) != 0)
            return -1;
        fork_handlers = true;
    }
    if (pipe2(g_command_output, O_CLOEXEC) != 0) {
        g_command_output[0] = g_command_output[1] = -1;
        return -1;
    }
    fcntl(g_command_output[0], F_SETFL, fcntl(g_command_output[0], F_GETFL) | O_NONBLOCK);
    pthread_t relay;
    if (pthread_create(&relay, nullptr, relay_command_output, nullptr) != 0) {
        close_command_output();
        return -1;
    }
    pthread_detach(relay);
    return g_command_output[1];
}

void command_output_attach(int fd, bool output_too) {
    if (fd < 0)
        return;
    if (output_too && fd != STDOUT_FILENO)
        dup2(fd, STDOUT_FILENO);
    if (fd != STDERR_FILENO)
        dup2(fd, STDERR_FILENO);
    g_text_relayed = true;
}

void command_output_flush() {
    std::lock_guard<std::mutex> hold(g_screen_mutex);
    pass_on_command_output();
}

bool command_output_last_words(char* out, size_t size) {
    if (out == nullptr || size == 0)
        return false;
    std::lock_guard<std::mutex> hold(g_screen_mutex);
    pass_on_command_output();
    const char* line = has_text(g_command_line) ? g_command_line : g_command_last_line;
    const char* start = line;
    while (*start == ' ' || *start == '\t')
        ++start;
    std::snprintf(out, size, "%s", start);
    return has_text(out);
}

void log_message(int level, const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_vmessage(level, format, args);
    va_end(args);
}

#define SSH_LOG_AT(function, level)             \
    void function(const char* format, ...) {    \
        va_list args;                           \
        va_start(args, format);                 \
        log_vmessage(level, format, args);      \
        va_end(args);                           \
    }
SSH_LOG_AT(log_error, LOG_LEVEL_ERROR)
SSH_LOG_AT(log_info, LOG_LEVEL_INFO)
SSH_LOG_AT(log_verbose, LOG_LEVEL_VERBOSE)
SSH_LOG_AT(log_debug1, LOG_LEVEL_DEBUG1)
SSH_LOG_AT(log_debug2, LOG_LEVEL_DEBUG2)
SSH_LOG_AT(log_debug3, LOG_LEVEL_DEBUG3)
#undef SSH_LOG_AT

void ssh_fatal(const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_vmessage(LOG_LEVEL_FATAL, format, args);
    va_end(args);
    ssh_child_exit(FATAL_EXIT_STATUS);
}

void ssh_child_exit(int status) {
    // What the commands wrote before the end is still shown.
    command_output_flush();
    if (g_exit_handler != nullptr)
        g_exit_handler(status);
    tty_raw_leave();
    muxserver_cleanup();
    _exit(status);
}

SshExitHandler ssh_set_exit_handler(SshExitHandler handler) {
    const SshExitHandler previous = g_exit_handler;
    g_exit_handler = handler;
    return previous;
}

void xfree_if_set(void* block) {
    if (block != nullptr)
        xfree(block);
}

void* xmalloc(size_t size) {
    if (size == 0)
        ssh_fatal("xmalloc: zero size");
    void* block = std::malloc(size);
    if (block == nullptr)
        ssh_fatal("xmalloc: out of memory (allocating %lu bytes)", static_cast<unsigned long>(size));
    return block;
}

void* xcalloc(size_t count, size_t size) {
    if (count == 0 || size == 0)
        ssh_fatal("xcalloc: zero size");
    if (SIZE_MAX / count < size)
        ssh_fatal("xcalloc: nmemb * size > SIZE_T_MAX");
    void* block = std::calloc(count, size);
    if (block == nullptr)
        ssh_fatal("xcalloc: out of memory (allocating %lu bytes)",
                  static_cast<unsigned long>(count * size));
    return block;
}

void* xrealloc(void* block, size_t count, size_t size) {
    if (count == 0 || size == 0)
        ssh_fatal("xrealloc: zero size");
    if (SIZE_MAX / count < size)
        ssh_fatal("xrealloc: nmemb * size > SIZE_T_MAX");
    const size_t new_size = count * size;
    void* grown = block == nullptr ? std::malloc(new_size) : std::realloc(block, new_size);
    if (grown == nullptr)
        ssh_fatal("xrealloc: out of memory (new_size %lu bytes)", static_cast<unsigned long>(new_size));
    return grown;
}

void xfree(void* block) {
    if (block == nullptr)
        ssh_fatal("xfree: NULL pointer given as argument");
    std::free(block);
}

char* xstrcopy(const char* text) {
    const size_t length = std::strlen(text) + 1;
    char* copy = static_cast<char*>(xmalloc(length));
    std::memcpy(copy, text, length);
    return copy;
}

int xasprintf(char** out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vasprintf(out, format, args);
    va_end(args);
    if (n < 0 || *out == nullptr)
        ssh_fatal("xasprintf: could not allocate memory");
    return n;
}

SshSignalHandler set_signal_handler(int signal_number, SshSignalHandler handler) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) == -1)
        return SIG_ERR;
    if (current.sa_handler == handler)
        return current.sa_handler;
    struct sigaction wanted {};
    wanted.sa_handler = handler;
    sigemptyset(&wanted.sa_mask);
    wanted.sa_flags = 0;
    if (sigaction(signal_number, &wanted, &current) == -1)
        return SIG_ERR;
    return current.sa_handler;
}

char* ssh_progname_copy() {
    return xstrcopy(program_invocation_short_name);
}

void prng_check_seeded() {
    if (RAND_status() != 1)
        ssh_fatal("PRNG is not seeded");
}
