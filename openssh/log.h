// The SSH client's log, its fatal exit and the allocation wrappers that never return failure.
// In the emulator's child the log goes to standard error, which is the pipe to the terminal
// screen, so every line is one write ending in CR LF.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <cstdint>

#define SSH_PRINTF(fmt, args) __attribute__((format(printf, fmt, args)))

enum LogLevel {
    LOG_LEVEL_QUIET = 0,
    LOG_LEVEL_FATAL = 1,
    LOG_LEVEL_ERROR = 2,
    LOG_LEVEL_INFO = 3,
    LOG_LEVEL_VERBOSE = 4,
    LOG_LEVEL_DEBUG1 = 5,
    LOG_LEVEL_DEBUG2 = 6,
    LOG_LEVEL_DEBUG3 = 7,
};

// Facility numbers of the configuration: DAEMON 0, USER 1, AUTH 2, AUTHPRIV 3, LOCAL0..7 4..11.
enum LogFacility { LOG_FACILITY_DAEMON = 0, LOG_FACILITY_USER = 1, LOG_FACILITY_AUTH = 2 };

void log_setup(const char* program_name, int level, int facility, int on_stderr);
int log_level_by_name(const char* name);
int log_facility_by_name(const char* name);
const char* log_level_name(int level);
const char* log_facility_name(int facility);
int log_current_level();

void log_message(int level, const char* format, ...) SSH_PRINTF(2, 3);
void log_error(const char* format, ...) SSH_PRINTF(1, 2);
void log_info(const char* format, ...) SSH_PRINTF(1, 2);
void log_verbose(const char* format, ...) SSH_PRINTF(1, 2);
void log_debug1(const char* format, ...) SSH_PRINTF(1, 2);
void log_debug2(const char* format, ...) SSH_PRINTF(1, 2);
void log_debug3(const char* format, ...) SSH_PRINTF(1, 2);

// The byte written to standard output just before the first data of the session, for the
// emulator that reads it: everything before it belongs to connection and login.
constexpr uint8_t SESSION_FIRST_DATA_MARK = 0x02;
// Text shown before the session that holds the mark's byte (a command's output) carries it as
// "#" and this byte (write_screen_text), so that nothing printed is read as the session's start.
constexpr uint8_t SESSION_MARK_IN_TEXT = 0x01;

// Before the session starts, the emulator reads "#...#" in our output as a marker of ours, and
// "##" as one "#" of the text: every "#" of the text shown then goes out doubled, and markers
// go out through log_marker. Once the session's first byte is written, text goes out as it is.
// write_screen_text answers `length` when everything was written.
size_t write_screen_text(int fd, const char* text, size_t length);
void log_marker(const char* text);
void log_session_output_started();
bool log_session_output_is_started();
// Writes the bytes that carry the session-start mark; text shown from then on goes out as it is.
// No other text reaches the screen between the decision and the write.
ssize_t write_session_start(int fd, const void* data, size_t length);

// The commands the client runs (the proxy command, the local command) write their standard error
// (the local command its output too) to this descriptor, and a thread of the client shows it as
// the client's own text, doubled like the rest before the session. -1 when there is no relay (the
// command then writes where the client does).
int command_output_descriptor();
// In the child of fork, before the command starts: its standard error (and output, when asked)
// become `fd` from command_output_descriptor, and the child's own messages go there as they are.
void command_output_attach(int fd, bool output_too);
// Shows at once what the commands have written so far (before the session starts, and at the end).
void command_output_flush();
// Shows what the commands have written so far, then copies the last line with text of it (the
// line being written when it has text); false when they wrote no text.
bool command_output_last_words(char* out, size_t size);

// Logs at the fatal level and ends the client with status 255.
[[noreturn]] void ssh_fatal(const char* format, ...) SSH_PRINTF(1, 2);

// Ends the client process with `status`. A replacement installed with ssh_set_exit_handler
// runs first; it may leave through a jump or an exception (a fuzz target leaves the current
// input that way). When it returns, the process ends with _exit all the same.
[[noreturn]] void ssh_child_exit(int status);
using SshExitHandler = void (*)(int status);
SshExitHandler ssh_set_exit_handler(SshExitHandler handler);

void* xmalloc(size_t size);
void* xcalloc(size_t count, size_t size);
void* xrealloc(void* block, size_t count, size_t size);
void xfree(void* block);
// xfree for a block that may be absent.
void xfree_if_set(void* block);
char* xstrcopy(const char* text);
int xasprintf(char** out, const char* format, ...) SSH_PRINTF(2, 3);

using SshSignalHandler = void (*)(int);
// The previous handler, or SIG_ERR. Installed without SA_RESTART so that a signal interrupts
// a waiting system call.
SshSignalHandler set_signal_handler(int signal_number, SshSignalHandler handler);

char* ssh_progname_copy();
void prng_check_seeded();
