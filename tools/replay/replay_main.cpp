// melvoro-replay: feeds host data into the terminal engine without a window and prints the
// screen. Batch mode reads a byte file (or standard input); pseudo-terminal mode runs a program
// whose output is the host data, writes the engine's replies and the key script's bytes to it,
// and prints the screen where the script asks.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/answerback.h"
#include "engine/host_data.h"
#include "replay_harness.h"

namespace {

constexpr const char* program_name = "melvoro-replay";
// Status 1 is for a run that failed, 2 for a bad command line, key script or hex input. The exit
// status of a program under --run is not passed on.
constexpr int exit_failure = 1;
constexpr int exit_usage = 2;
constexpr int default_timeout_ms = 10000;
// Used when "wait-quiet" or "sleep" names no time, for the program's first output, and before the
// screen printed for a script without dumps.
constexpr int default_quiet_ms = 300;

// The limits and defaults are written out here and again in the messages of parse_options, so they
// have to be changed together with REPLAY_MAX_ROWS, REPLAY_MAX_COLS and default_timeout_ms.
const char usage_text[] =
    "usage: melvoro-replay [options] [FILE]\n"
    "       melvoro-replay [options] --run \"PROGRAM ARGS\" [--script FILE]\n"
    "Feeds host data into the terminal engine and prints the screen.\n"
    "  FILE              bytes from the host (standard input when absent or \"-\"); for the\n"
    "                    3270 types one record a line in hex, and the dump shows the field\n"
    "                    map and each record sent back in hex\n"
    "  --type NAME       emulation type, a keyword of the setup files (vt52, vt100, vt220,\n"
    "                    vt220-8, vt420-7, xterm, linux, wyse60, ...); default vt420-7\n"
    "  --rows N          screen rows (1 to 72, default 24)\n"
    "  --cols N          screen columns (2 to 200, default 80)\n"
    "  --utf8            the host sends UTF-8\n"
    "  --set NAME=VALUE  a [Terminal Settings] value of a setup file (on/off, number or keyword)\n"
    "  --attributes      a row of attribute letters per screen row\n"
    "  --line-sizes      the line size of every row\n"
    "  --run \"PROGRAM ARGS\"  runs the program on a pseudo-terminal (words split at blanks)\n"
    "  --term NAME       TERM for the program (default: the type without \"-7\" or \"-8\")\n"
    "  --script FILE     key script: send TEXT, key NAME, wait-quiet MS, sleep MS, dump [NAME]\n"
    "  --dump-dir DIR    writes each dump to DIR/NAME.txt instead of standard output\n"
    "  --timeout MS      ends the program after MS milliseconds (default 10000)\n";

// An empty string means the option was not given: run chooses between batch and pseudo-terminal
// mode, term falls back to default_term, and dump_dir to standard output.
struct Options {
    ReplayOptions replay;
    DumpOptions dump;
    std::string file;
    std::string run;
    std::string term;
    std::string script;
    std::string dump_dir;
    int timeout_ms = default_timeout_ms;
};

// Hands the status back so that a caller can print and return in one statement.
int fail(int status, const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", program_name, message.c_str());
    return status;
}

// The whole text has to be a number in the range, ends included; "", "12x" and overflow are
// refused. *out is written only on success, so a default in it survives.
bool parse_number(const char* text, int low, int high, int* out) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would look
    // like a new one.
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno || end == text || *end || v < low || v > high)
        return false;
    *out = static_cast<int>(v);
    return true;
}

// Answers 0 when the options are good, else the exit status after the message was printed.
int parse_options(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the next argument and moves i past it, so the loop does not see it again as an
        // option. A value that begins with '-' is taken as well; false means the command line has
        // ended.
        auto value = [&](const char** out) {
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (a == "--help" || a == "-h") {
            // Acts as soon as it is met: what follows is not checked, while a mistake before it
            // has already been reported.
            std::fputs(usage_text, stdout);
            std::exit(0);
        } else if (a == "--type") {
            if (!value(&v))
                return fail(exit_usage, "--type needs a name");
            o->replay.type = replay_type_code(v);
            if (o->replay.type < 0)
                return fail(exit_usage, std::string("unknown emulation type \"") + v + "\"");
        } else if (a == "--rows") {
            if (!value(&v) || !parse_number(v, 1, REPLAY_MAX_ROWS, &o->replay.rows))
                return fail(exit_usage, "--rows needs a number from 1 to 72");
        } else if (a == "--cols") {
            if (!value(&v) || !parse_number(v, 2, REPLAY_MAX_COLS, &o->replay.cols))
                return fail(exit_usage, "--cols needs a number from 2 to 200");
        } else if (a == "--timeout") {
            if (!value(&v) || !parse_number(v, 1, 3600000, &o->timeout_ms))
                return fail(exit_usage, "--timeout needs a number of milliseconds");
        } else if (a == "--utf8") {
            o->replay.utf8 = true;
        } else if (a == "--set") {
            std::pair<int, int> setting;
            if (!value(&v) || !replay_setup_value(v, &setting))
                return fail(exit_usage, "--set needs NAME=VALUE with a known name and value");
            // Kept in the order given, so the later of two settings for one key is stored last and
            // holds.
            o->replay.setup_values.push_back(setting);
        } else if (a == "--attributes") {
            o->dump.attributes = true;
        } else if (a == "--line-sizes") {
            o->dump.line_sizes = true;
        } else if (a == "--run" || a == "--term" || a == "--script" || a == "--dump-dir") {
            if (!value(&v))
                return fail(exit_usage, a + " needs a value");
            // The outer condition lets just four names in, so the last branch can only be
            // "--dump-dir".
            std::string& target = a == "--run"      ? o->run
                                  : a == "--term"   ? o->term
                                  : a == "--script" ? o->script
                                                    : o->dump_dir;
            target = v;
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            // A lone "-" does not come here; it is taken as the input file and means standard
            // input.
            return fail(exit_usage, "unknown option \"" + a + "\" (--help lists them)");
        } else if (o->file.empty()) {
            o->file = a;
        } else {
            return fail(exit_usage, "only one input file may be given");
        }
    }
    // Checked after the loop, so the order of the arguments makes no difference.
    if (!o->run.empty() && !o->file.empty())
        return fail(exit_usage, "give either an input file or --run, not both");
    if (o->run.empty() && !o->script.empty())
        return fail(exit_usage, "--script needs --run");
    return 0;
}

// Also reads the key script, so "--script -" takes the script from standard input. *out is left
// alone on failure.
bool read_all(const std::string& path, std::string* out, std::string* error) {
    if (path.empty() || path == "-") {
        std::ostringstream s;
        s << std::cin.rdbuf();
        *out = s.str();
        return true;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    std::ostringstream s;
    // An empty file sets failbit on s, which does no harm: s.str() is still "".
    s << in.rdbuf();
    if (in.bad()) {
        *error = "cannot read \"" + path + "\": " + std::strerror(errno);
        return false;
    }
    *out = s.str();
    return true;
}

// ---- Pseudo-terminal mode

struct Child {
    // The parent's side of the pseudo-terminal, both read and written; run_program closes it.
    int fd = -1;
    pid_t pid = -1;
    // Set when a read reports the end of the terminal. The process may still be running then, so
    // it has to be waited for all the same.
    bool ended = false;
    // Something was typed, or the program has just started, and it has not written since: a
    // loaded machine may take longer than any quiet period to let a new program speak first.
    bool answer_due = true;
};

// Quotes have no meaning here: sh -c "a b" gives four words, with the quote marks left in the last
// two.
std::vector<std::string> split_words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

// "vt420-7" gives "vt420", while "xterm" stays whole. The length test keeps a name that is nothing
// but a suffix from becoming empty.
std::string default_term(int type) {
    std::string name = replay_type_name(type);
    for (const char* suffix : {"-7", "-8"}) {
        const size_t n = std::strlen(suffix);
        if (name.size() > n && name.compare(name.size() - n, n, suffix) == 0)
            name.resize(name.size() - n);
    }
    return name;
}

// True means that the process was started, not that the program runs: a failed execvp shows later
// as exit status 127. The caller then has to close fd and wait for pid.
bool start_child(const Options& o, Child* child, std::string* error) {
    const std::vector<std::string> words = split_words(o.run);
    if (words.empty()) {
        *error = "--run needs a program";
        return false;
    }
    std::vector<char*> argv;
    // The pointers lead into words, which must stay unchanged until execvp. The cast is there for
    // its signature; execvp does not write to the arguments.
    for (const std::string& w : words)
        argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    const std::string term = o.term.empty() ? default_term(o.replay.type) : o.term;
    const std::string lines = std::to_string(o.replay.rows);
    const std::string columns = std::to_string(o.replay.cols);

    winsize size{};
    // The terminal's own size and LINES and COLUMNS have to agree with the engine's screen, or the
    // program would lay out its output for another one.
    size.ws_row = static_cast<unsigned short>(o.replay.rows);
    size.ws_col = static_cast<unsigned short>(o.replay.cols);
    int fd = -1;
    const pid_t pid = forkpty(&fd, nullptr, nullptr, &size);
    if (pid < 0) {
        *error = std::string("cannot start a pseudo-terminal: ") + std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        setenv("TERM", term.c_str(), 1);
        setenv("LINES", lines.c_str(), 1);
        setenv("COLUMNS", columns.c_str(), 1);
        // LC_ALL outranks LANG and the other LC_ variables, so the user's locale does not change
        // the output.
        setenv("LC_ALL", "C", 1);
        // Tells ncurses to leave out the padding it would send to give a slow terminal time.
        setenv("NCURSES_NO_PADDING", "1", 1);
        execvp(argv[0], argv.data());
        // Standard error is the pseudo-terminal here, so this message reaches the engine and shows
        // on the replayed screen.
        std::fprintf(stderr, "%s: cannot run \"%s\": %s\n", program_name, argv[0],
                     std::strerror(errno));
        // Unlike exit, this does not flush the output buffers copied from the parent, whose text
        // would appear twice. run_program looks for the 127.
        _exit(127);
    }
    child->fd = fd;
    child->pid = pid;
    return true;
}

// A steady clock, so setting the system time can neither stretch nor cut a wait. Deadlines are
// compared on this scale.
long now_ms() {
    using namespace std::chrono;
    return static_cast<long>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Reads what the program wrote during at most wait_ms and hands it to the engine, writing the
// engine's kept answers as the program's terminal takes them. Answers whether anything came.
bool pump_child(Child* child, ReplayHost* host, int wait_ms) {
    if (child->ended)
        return false;
    // Fixed once, so that rounds which only write do not start the wait anew.
    const long until = now_ms() + wait_ms;
    if (host_reading_held()) {
        // The held screen reads nothing, as the window's does: what the program writes waits
        // in its terminal, which stops it once full, instead of piling up here.
        for (long left; (left = until - now_ms()) > 0;) {
            pollfd p{child->fd, static_cast<short>(host->has_output() ? POLLOUT : 0), 0};
            if (!host->has_output() || poll(&p, 1, static_cast<int>(left)) <= 0 ||
                !(p.revents & POLLOUT)) {
                // Nothing to write, or only a hang-up to hear: the wait is slept out.
                poll(nullptr, 0, static_cast<int>(std::max(0L, until - now_ms())));
                break;
            }
            // The loop then goes on with the time left, as more bytes may still be kept.
            host->flush_output();
        }
        return false;
    }
    // A round that only wrote goes round again with what is left of the wait. Something to read, a
    // hang-up or an error leads on to the read, and a wait that runs out returns.
    for (;;) {
        // POLLOUT is asked for only while bytes are kept. A terminal can nearly always be written
        // to, so poll would otherwise return at once and the loop would spin.
        pollfd p{child->fd, static_cast<short>(POLLIN | (host->has_output() ? POLLOUT : 0)), 0};
        // With no time left poll still looks once, so a wait of 0 picks up what is already there.
        const int left = static_cast<int>(std::max(0L, until - now_ms()));
        if (poll(&p, 1, left) <= 0)
            return false;
        if (p.revents & POLLOUT)
            host->flush_output();
        if (p.revents & (POLLIN | POLLHUP | POLLERR))
            break;
    }
    char buf[4096];
    const ssize_t n = ::read(child->fd, buf, sizeof buf);
    // The descriptor is non-blocking, so an empty terminal is no end: the caller simply tries
    // again.
    if (n < 0 && (errno == EAGAIN || errno == EINTR))
        return false;
    if (n <= 0) {
        // The program closed its terminal (EIO once it has ended).
        child->ended = true;
        return false;
    }
    // Any output counts as the answer, even the terminal's echo of what was typed.
    child->answer_due = false;
    host->queue(std::string(buf, static_cast<size_t>(n)));
    // May leave bytes queued when the engine stops taking them; they go first when a later read is
    // drained.
    replay_drain(host);
    return true;
}

// Waits until the program has been quiet for quiet_ms. After typing, the quiet starts only once
// the program has begun to answer: a loaded machine may take longer than the quiet period to give
// the program the processor.
void wait_quiet(Child* child, ReplayHost* host, int quiet_ms, long deadline) {
    // Short steps of 20 ms let the deadline be checked often. It is a time of now_ms, not a
    // duration.
    while (child->answer_due && !child->ended && now_ms() < deadline)
        pump_child(child, host, 20);
    long last = now_ms();
    // Each output starts the period again: with 300 ms of quiet and output at 0 and 250 ms, the
    // wait ends at about 550 ms.
    while (!child->ended && now_ms() < deadline && now_ms() - last < quiet_ms) {
        if (pump_child(child, host, 20))
            last = now_ms();
    }
}

bool write_dump(const Options& o, const std::string& name, ReplayHost* host) {
    // host->sent() holds everything since the start, so a later dump repeats the replies listed in
    // an earlier one.
    const std::string text = replay_dump(o.dump, host->sent());
    if (o.dump_dir.empty()) {
        std::cout << "dump " << name << "\n" << text;
        std::cout.flush();
        return true;
    }
    // The directory must exist already, and a name used twice overwrites the first dump.
    const std::string path = o.dump_dir + "/" + name + ".txt";
    std::ofstream out(path, std::ios::binary);
    out << text;
    // Closed before the test, so that an error in writing out the last buffered bytes is seen too,
    // like a failed open.
    out.close();
    if (!out) {
        std::fprintf(stderr, "%s: cannot write \"%s\"\n", program_name, path.c_str());
        return false;
    }
    return true;
}

// The bytes of a key name of the script: cr, lf, tab, esc, bs, del, space, or the text itself.
std::string key_bytes(const std::string& name) {
    static const struct {
        const char* name;
        const char* bytes;
    } keys[] = {{"cr", "\r"}, {"lf", "\n"},    {"tab", "\t"}, {"esc", "\x1b"},
                {"bs", "\b"}, {"del", "\x7f"}, {"space", " "}};
    for (const auto& k : keys)
        if (name == k.name)
            return k.bytes;
    // The text is sent as it stands, without escapes: "key q" types q, while "key \r" types a
    // backslash and an r.
    return name;
}

std::string unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (text[i] != '\\') {
            out.push_back(text[i++]);
            continue;
        }
        int length = 1;
        // length comes back as the number of characters the escape took, the backslash included,
        // and has to be at least 1 or the loop would not move on.
        out.push_back(static_cast<char>(decode_backslash_escape(text.c_str() + i, &length)));
        i += static_cast<size_t>(length);
    }
    return out;
}

// Runs the script line by line and answers the exit status. A line is checked only when it is
// reached, so the commands before a bad one have already been carried out.
int run_script(const Options& o, Child* child, ReplayHost* host) {
    std::vector<std::string> lines;
    if (!o.script.empty()) {
        std::string text, error;
        if (!read_all(o.script, &text, &error))
            return fail(exit_failure, error);
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
    }
    // The script gets the full timeout from here on; the wait in run_program before it had a
    // deadline of its own.
    const long deadline = now_ms() + o.timeout_ms;
    int dumps = 0;
    int line_number = 0;
    for (const std::string& raw : lines) {
        // Counted before blank and comment lines are skipped, so messages name the line as it
        // stands in the script file.
        ++line_number;
        std::istringstream in(raw);
        std::string command;
        in >> command;
        std::string rest;
        // Blanks before the text are lost but blanks after it are kept, so "key cr" followed by a
        // blank is not the name "cr" any more and is typed as text.
        std::getline(in >> std::ws, rest);
        if (command.empty() || command[0] == '#')
            continue;
        int ms = 0;
        if (command == "send") {
            host->send_to_program(unescape(rest));
            // Makes the next "wait-quiet" wait for the program to write something before it starts
            // to count the quiet.
            child->answer_due = true;
        } else if (command == "key") {
            host->send_to_program(key_bytes(rest));
            child->answer_due = true;
        } else if (command == "wait-quiet" || command == "sleep") {
            // 0 is allowed: "wait-quiet 0" still waits for an answer that is due.
            if (!rest.empty() && !parse_number(rest.c_str(), 0, 600000, &ms))
                return fail(exit_usage, o.script + ":" + std::to_string(line_number) +
                                            ": a number of milliseconds is needed");
            if (rest.empty())
                ms = default_quiet_ms;
            if (command == "wait-quiet") {
                wait_quiet(child, host, ms, deadline);
            } else {
                // A sleep keeps reading, so the program is not held up and its output reaches the
                // engine meanwhile. It is cut short at the deadline, and also when the program has
                // ended, since pump_child then returns without waiting and the loop would spin.
                const long until = std::min(deadline, now_ms() + ms);
                while (now_ms() < until)
                    if (!pump_child(child, host, static_cast<int>(until - now_ms())))
                        if (child->ended)
                            break;
            }
        } else if (command == "dump") {
            // Named dumps count too: after "dump a", a bare "dump" is called screen2.
            const std::string name = rest.empty() ? "screen" + std::to_string(dumps + 1) : rest;
            if (!write_dump(o, name, host))
                return exit_failure;
            ++dumps;
        } else {
            return fail(exit_usage, o.script + ":" + std::to_string(line_number) +
                                        ": unknown command \"" + command + "\"");
        }
    }
    // Holds for a run without a script as well, so at least one screen is printed unless an error
    // ended the script.
    if (dumps == 0) {
        // Without dumps the screen is printed once the program has ended or gone quiet.
        while (!child->ended && now_ms() < deadline)
            wait_quiet(child, host, default_quiet_ms, deadline);
        if (!write_dump(o, "screen", host))
            return exit_failure;
    }
    return 0;
}

// One record a line, in hex digits (blanks ignored); "#" starts a comment line.
bool queue_hex_records(const std::string& text, ReplayHost* host, std::string* error) {
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::string digits;
        for (char ch : line)
            if (!std::isspace(static_cast<unsigned char>(ch)))
                digits.push_back(ch);
        // Blanks are already gone here, so a "#" may also be indented.
        if (digits.empty() || digits[0] == '#')
            continue;
        // Digits are paired across blanks: "F5 C 3" gives the bytes F5 and C3, while "F5 C" has
        // three digits and is refused.
        if (digits.size() % 2 != 0 ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            *error = "line " + std::to_string(number) + ": an even count of hex digits is needed";
            return false;
        }
        std::string record;
        // The digits were checked above, so stoi cannot throw; "F5" gives 245. As blank lines were
        // skipped, a record has at least one byte.
        for (size_t i = 0; i < digits.size(); i += 2)
            record.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
        host->queue_record(record);
    }
    return true;
}

int run_program(const Options& o, ReplayHost* host) {
    Child child;
    std::string error;
    if (!start_child(o, &child, &error))
        return fail(exit_failure, error);
    // Set before the first wait, so that the engine's answers to questions the program asks at its
    // start reach it.
    host->set_output_fd(child.fd);
    // Lets the program draw its first screen before the script types anything.
    wait_quiet(&child, host, default_quiet_ms, now_ms() + o.timeout_ms);
    const int status = run_script(o, &child, host);
    // Detached before the descriptor is closed, so the host cannot write to a closed or reused
    // one. Bytes still kept are dropped.
    host->set_output_fd(-1);
    if (!child.ended)
        kill(child.pid, SIGTERM);
    // Closing this side hangs up the terminal, which the program also notices as a SIGHUP. Only
    // then is it waited for.
    close(child.fd);
    int child_status = 0;
    waitpid(child.pid, &child_status, 0);
    // An error of the script goes first and is not covered up. A program that itself exits with
    // 127 is reported in the same way.
    if (status == 0 && WIFEXITED(child_status) && WEXITSTATUS(child_status) == 127)
        return fail(exit_failure, "the program could not be run");
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (const int status = parse_options(argc, argv, &o))
        return status;
    std::string input;
    std::string error;
    // The input is read to its end before the engine is made, so an unreadable file leaves nothing
    // to take down.
    if (o.run.empty() && !read_all(o.file, &input, &error))
        return fail(exit_failure, error);

    // Declared before the engine starts and still alive when replay_stop unlinks it, as the engine
    // holds a pointer to it.
    ReplayHost host;
    if (!replay_start(o.replay, &host))
        return fail(exit_failure, "the terminal engine could not be made");
    int status = 0;
    // Hex records are for batch input only; with --run a 3270 type goes to run_program like the
    // others.
    if (o.run.empty() && replay_type_is_3270(o.replay.type)) {
        if (!queue_hex_records(input, &host, &error)) {
            // The engine is already running here, so leaving early has to stop it as well.
            replay_stop();
            return fail(exit_usage, error);
        }
        replay_drain(&host);
        std::cout << replay_dump_3270(host);
    } else if (o.run.empty()) {
        host.queue(input);
        replay_drain(&host);
        std::cout << replay_dump(o.dump, host.sent());
    } else {
        status = run_program(o, &host);
    }
    replay_stop();
    return status;
}
