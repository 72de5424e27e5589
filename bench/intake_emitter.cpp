// The host side of the intake benchmark: writes one of the fixed bench streams to a terminal,
// then asks for the cursor position (ESC [ 6 n). A terminal answers only once it has taken in
// everything before the question, so the time from the first byte to the report is the time the
// whole program needs to take in the burst.
//
//   melvoro_intake_emitter --stream plain|cursor|utf8 --result FILE --tcp PORT_FILE [--timeout S]
//   melvoro_intake_emitter --stream plain|cursor|utf8 --result FILE --tty [--timeout S]
//
// --tcp: listens on 127.0.0.1 on a free port, writes the port to PORT_FILE and serves one
//   connection; the clock starts when it is accepted. Whatever the client sends (a telnet
//   client's option negotiation too) is read and dropped while the stream goes out, and nothing
//   is answered. After the report it waits for the client to hang up.
// --tty: uses its controlling terminal (standard input and output) in raw mode; the clock starts
//   once the terminal is raw and has a screen size.
// --timeout: the whole run, accept included, gives up after this many seconds (default 120).
// --stream latency: the latency bench's host. It writes one byte and the question at random
//   moments (2 to 40 ms after the last answer), ROUNDS times (--rounds, default 200), and times
//   each question to its answer; the result line is then
//   ok MEDIAN_MS WORST_MS ROUNDS ROW COL TTY_ROWS TTY_COLS
//
// The result file is written whole, through a rename, as one line:
//   ok SECONDS MB_PER_S ROW COL TTY_ROWS TTY_COLS     (the tty size is 0 0 in TCP mode)
// or, when the run fails:
//   error TEXT
// Exit status: 0 with a result, 1 after a failure, 2 for a wrong command line.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "bench_streams.h"

namespace {

constexpr size_t stream_bytes = 8u << 20;
constexpr double mega = 1024.0 * 1024.0;
constexpr char question[] = "\x1b[6n";
constexpr double hangup_wait_seconds = 15.0;

using Clock = std::chrono::steady_clock;

// The latency rounds asked for (0: the intake stream), and their times.
int latency_count = 0;
std::vector<double> latency_times;

struct Failure {
    std::string text;
};

[[noreturn]] void fail(const std::string& text) { throw Failure{text}; }

[[noreturn]] void fail_errno(const std::string& what) {
    fail(what + ": " + std::strerror(errno));
}

// Writes FILE through FILE.tmp and a rename, so a reader never sees half of it.
bool write_whole(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f)
        return false;
    const bool written = std::fputs(text.c_str(), f) >= 0;
    if (std::fclose(f) != 0 || !written)
        return false;
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// Milliseconds left before the deadline, for poll; 0 once it has passed.
int ms_left(Clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Finds ESC [ row ; col R in what the terminal sends; anything else is skipped.
class ReportScanner {
public:
    bool feed(unsigned char c) {
        switch (state_) {
            case 1:
                state_ = c == '[' ? 2 : 0;
                row_ = col_ = digits_ = 0;
                break;
            case 2:
            case 3: {
                int& n = state_ == 2 ? row_ : col_;
                if (c >= '0' && c <= '9' && n < 100000) {
                    n = n * 10 + (c - '0');
                    ++digits_;
                } else if (state_ == 2 && c == ';' && digits_ > 0) {
                    state_ = 3;
                    digits_ = 0;
                } else if (state_ == 3 && c == 'R' && digits_ > 0) {
                    return true;
                } else {
                    state_ = 0;
                }
                break;
            }
            default:
                break;
        }
        if (c == 0x1B)
            state_ = 1;
        return false;
    }
    int row() const { return row_; }
    int col() const { return col_; }

private:
    int state_ = 0;
    int row_ = 0;
    int col_ = 0;
    int digits_ = 0;
};

struct Report {
    int row = 0;
    int col = 0;
};

// Writes the bytes to out_fd while reading in_fd (the same descriptor for a socket), then reads
// on until the cursor report. Both are non-blocking here, so a peer that talks while we write
// can never stall us.
Report exchange(int in_fd, int out_fd, const std::string& bytes, Clock::time_point deadline) {
    size_t written = 0;
    ReportScanner scanner;
    char buffer[65536];
    for (;;) {
        const bool writing = written < bytes.size();
        pollfd fds[2] = {{in_fd, POLLIN, 0}, {out_fd, POLLOUT, 0}};
        nfds_t count = 1;
        if (writing) {
            if (in_fd == out_fd)
                fds[0].events |= POLLOUT;
            else
                count = 2;
        }
        const int ready = poll(fds, count, ms_left(deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            fail_errno("poll");
        }
        if (ready == 0)
            fail("timed out with " + std::to_string(written) + " of " +
                 std::to_string(bytes.size()) + " bytes written and no cursor report");
        const short in_events = fds[0].revents;
        const short out_events = in_fd == out_fd ? fds[0].revents : fds[1].revents;
        if (in_events & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = read(in_fd, buffer, sizeof buffer);
            if (n == 0)
                fail("the terminal hung up before the cursor report (" +
                     std::to_string(written) + " bytes written)");
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                fail_errno("read");
            // Only what comes after the question can be its answer.
            for (ssize_t i = 0; i < n && !writing; ++i)
                if (scanner.feed(static_cast<unsigned char>(buffer[i])))
                    return {scanner.row(), scanner.col()};
        }
        if (writing && (out_events & (POLLOUT | POLLERR))) {
            const ssize_t n = write(out_fd, bytes.data() + written, bytes.size() - written);
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                fail_errno("write");
            if (n > 0)
                written += static_cast<size_t>(n);
        }
    }
}

// The latency rounds: after a random pause (what the terminal sends meanwhile is dropped), one
// byte and the question, timed to the answer. Answers the times in milliseconds, sorted.
std::vector<double> latency_rounds(int in_fd, int out_fd, int rounds, Clock::time_point deadline,
                                   Report* last) {
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause_ms(2, 40);
    std::vector<double> times;
    char buffer[4096];
    const std::string bytes = std::string("x") + question;
    for (int round = 0; round < rounds; ++round) {
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(pause_ms(random));
        while (Clock::now() < until) {
            pollfd pfd = {in_fd, POLLIN, 0};
            if (poll(&pfd, 1, ms_left(until)) > 0 && read(in_fd, buffer, sizeof buffer) == 0)
                fail("the terminal hung up");
        }
        const Clock::time_point asked = Clock::now();
        *last = exchange(in_fd, out_fd, bytes, deadline);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    }
    std::sort(times.begin(), times.end());
    return times;
}

void set_nonblocking(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
        fail_errno("fcntl");
}

// Serves one connection; *conn is left open for wait_for_hangup().
Report run_tcp(const std::string& port_file, const std::string& bytes, Clock::time_point deadline,
               Clock::time_point* start, int* conn) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    if (listener < 0)
        fail_errno("socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0 ||
        listen(listener, 1) < 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) < 0)
        fail_errno("listen on 127.0.0.1");
    if (!write_whole(port_file, std::to_string(ntohs(addr.sin_port)) + "\n"))
        fail_errno("write the port file " + port_file);

    pollfd pfd = {listener, POLLIN, 0};
    int ready;
    while ((ready = poll(&pfd, 1, ms_left(deadline))) < 0 && errno == EINTR) {
    }
    if (ready < 0)
        fail_errno("poll on the listener");
    if (ready == 0)
        fail("timed out waiting for the connection");
    *conn = accept(listener, nullptr, nullptr);
    *start = Clock::now();
    if (*conn < 0)
        fail_errno("accept");
    close(listener);
    const int one = 1;
    setsockopt(*conn, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    set_nonblocking(*conn);
    if (latency_count > 0) {
        Report last;
        latency_times = latency_rounds(*conn, *conn, latency_count, deadline, &last);
        return last;
    }
    return exchange(*conn, *conn, bytes, deadline);
}

// After the result the connection stays open until the client hangs up (within a bound), so the
// host never goes away under a terminal that is still running; what the client sends is dropped.
void wait_for_hangup(int fd) {
    const Clock::time_point until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double>(hangup_wait_seconds));
    char buffer[4096];
    for (;;) {
        pollfd pfd = {fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, ms_left(until));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
            return;
    }
}

struct TtyRun {
    Report report;
    int rows = 0;
    int cols = 0;
};

TtyRun run_tty(const std::string& bytes, Clock::time_point deadline, Clock::time_point* start) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        fail("--tty needs a terminal on standard input and output");
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) < 0)
        fail_errno("tcgetattr");
    const int in_flags = fcntl(STDIN_FILENO, F_GETFL);
    const int out_flags = fcntl(STDOUT_FILENO, F_GETFL);
    termios raw = saved;
    cfmakeraw(&raw);
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) < 0)
        fail_errno("tcsetattr");
    tcflush(STDIN_FILENO, TCIFLUSH);
    TtyRun run;
    std::string error;
    try {
        set_nonblocking(STDIN_FILENO);
        set_nonblocking(STDOUT_FILENO);
        // A terminal may start us before its window is laid out; the clock starts once the
        // terminal has given its screen a size (or after a short wait), as it would for a host.
        const Clock::time_point sized_by = Clock::now() + std::chrono::seconds(5);
        winsize size{};
        while (Clock::now() < sized_by &&
               (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0))
            usleep(10000);
        *start = Clock::now();
        if (latency_count > 0)
            latency_times = latency_rounds(STDIN_FILENO, STDOUT_FILENO, latency_count, deadline,
                                           &run.report);
        else
            run.report = exchange(STDIN_FILENO, STDOUT_FILENO, bytes, deadline);
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) {
            run.rows = size.ws_row;
            run.cols = size.ws_col;
        }
    } catch (const Failure& f) {
        error = f.text;
    }
    fcntl(STDIN_FILENO, F_SETFL, in_flags);
    fcntl(STDOUT_FILENO, F_SETFL, out_flags);
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
    if (!error.empty())
        fail(error);
    return run;
}

[[noreturn]] void usage() {
    std::fprintf(stderr,
                 "usage: melvoro_intake_emitter --stream plain|cursor|utf8|latency --result FILE\n"
                 "                              (--tcp PORT_FILE | --tty) [--timeout SECONDS]\n"
                 "                              [--rounds N]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    std::string stream, result, port_file;
    bool tty = false;
    int timeout = 120;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--tty") {
            tty = true;
        } else if (!has_value) {
            usage();
        } else if (arg == "--stream") {
            stream = argv[++i];
        } else if (arg == "--result") {
            result = argv[++i];
        } else if (arg == "--tcp") {
            port_file = argv[++i];
        } else if (arg == "--rounds") {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != 0 || n < 1 || n > 100000)
                usage();
            latency_count = static_cast<int>(n);
        } else if (arg == "--timeout") {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end != 0 || n < 1 || n > 3600)
                usage();
            timeout = static_cast<int>(n);
        } else {
            usage();
        }
    }
    if (result.empty() || tty == !port_file.empty())
        usage();
    std::string (*make)(size_t) = nullptr;
    if (stream == "plain")
        make = bench_streams::plain_text;
    else if (stream == "cursor")
        make = bench_streams::cursor_and_colours;
    else if (stream == "utf8")
        make = bench_streams::utf8_text;
    else if (stream == "latency")
        latency_count = latency_count > 0 ? latency_count : 200;
    else
        usage();
    if (stream != "latency")
        latency_count = 0;
    std::signal(SIGPIPE, SIG_IGN);

    // The stream is made before the deadline starts; a telnet client would take a 0xFF as IAC.
    std::string bytes = make ? make(stream_bytes) : std::string();
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(timeout);
    Clock::time_point start{};
    std::string line;
    int conn = -1;
    try {
        if (bytes.find('\xff') != std::string::npos)
            fail("the " + stream + " stream holds a byte 0xFF");
        bytes += question;
        TtyRun run;
        if (tty)
            run = run_tty(bytes, deadline, &start);
        else
            run.report = run_tcp(port_file, bytes, deadline, &start, &conn);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        char text[160];
        if (latency_count > 0 && !latency_times.empty())
            std::snprintf(text, sizeof text, "ok %.3f %.3f %d %d %d %d %d\n",
                          latency_times[latency_times.size() / 2], latency_times.back(),
                          static_cast<int>(latency_times.size()), run.report.row,
                          run.report.col, run.rows, run.cols);
        else
            std::snprintf(text, sizeof text, "ok %.6f %.3f %d %d %d %d\n", seconds,
                          static_cast<double>(bytes.size() - std::strlen(question)) / mega /
                              seconds,
                          run.report.row, run.report.col, run.rows, run.cols);
        line = text;
    } catch (const Failure& f) {
        line = "error " + f.text + "\n";
    }
    if (!write_whole(result, line)) {
        std::fprintf(stderr, "melvoro_intake_emitter: cannot write %s: %s\n", result.c_str(),
                     std::strerror(errno));
        return 1;
    }
    if (line.compare(0, 3, "ok ") != 0) {
        std::fprintf(stderr, "melvoro_intake_emitter: %s", line.c_str() + 6);
        return 1;
    }
    if (conn >= 0)
        wait_for_hangup(conn);
    return 0;
}
