// ZMODEM over one socat pseudo-terminal pair, against lrzsz: our receive from sz, our send to rz,
// and sz to rz over the same pair. Prints MB/s and the ratio of each of our runs to lrzsz's own
// (above 1: ours is faster). Not a timed test: run it on a quiet machine, with socat and lrzsz
// installed.
//     melvoro_zmodem_bench [MiB] [rounds]
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "pty_pair_bench.h"
#include "replay_harness.h"
#include "transfer/zmodem.h"

namespace {

using namespace pty_bench;

// Our runs are timed from the start of the sender to the end of our call or of sz, whichever
// comes first. When sz sends, its end can come while our receive is still inside its one call
// (waiting for sz's closing "OO"), so it is taken in the SIGCHLD handler; the child is left for
// wait_exit.
volatile pid_t watched_sender = 0;
volatile sig_atomic_t sender_ended = 0;
timespec sender_end{};

void on_child(int) {
    const pid_t pid = watched_sender;
    siginfo_t info{};
    if (pid > 0 && !sender_ended &&
        waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
        info.si_pid == pid) {
        clock_gettime(CLOCK_MONOTONIC, &sender_end);
        sender_ended = 1;
    }
}

double seconds_since(const timespec& start, const timespec& end) {
    return static_cast<double>(end.tv_sec - start.tv_sec) +
           static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
}

double run_ours(bool receive, Line& line, const std::string& peer_line, const std::string& dir) {
    // What an earlier run's peer left on the line would be taken for this run's start.
    line.drain();
    pid_t pid;
    timespec start{};
    int ok_ours;
    if (receive) {
        sender_ended = 0;
        clock_gettime(CLOCK_MONOTONIC, &start);
        pid = spawn({"sz", "data.bin"}, dir + "/src", peer_line);
        watched_sender = pid;
        ok_ours = zm_start_receive_file(7, (dir + "/ours_in/").c_str(), 0);
    } else {
        pid = spawn({"rz"}, dir + "/lr_in", peer_line);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        clock_gettime(CLOCK_MONOTONIC, &start);
        ok_ours = zm_start_send_file(7, (dir + "/src/data.bin").c_str());
    }
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    const bool ok = wait_exit(pid, 30) && ok_ours == 1;
    if (receive && sender_ended)
        end = sender_end;
    watched_sender = 0;
    if (!ok)
        std::fprintf(stderr, "%s failed: %s\n", receive ? "receive" : "send",
                     zm_last_error_current());
    return ok ? seconds_since(start, end) : -1;
}

// lrzsz's own run is timed from the start of sz to the receiver's completion: rz has ended, or
// the whole file is in its folder. sz lingers after the data (up to half a minute, most runs,
// with both ends on one pty pair) for the closing exchange, which moves nothing.
double run_theirs(const Bench& bench) {
    const std::string received_file = bench.dir + "/lr2_in/data.bin";
    const pid_t receiver = spawn({"rz"}, bench.dir + "/lr2_in", bench.a);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto t0 = pty_bench::Clock::now();
    const pid_t sender = spawn({"sz", "data.bin"}, bench.dir + "/src", bench.b);
    const auto give_up = t0 + std::chrono::seconds(600);
    bool receiver_ended = false;
    struct stat st {};
    while (pty_bench::Clock::now() < give_up) {
        int status = 0;
        if (waitpid(receiver, &status, WNOHANG) == receiver) {
            receiver_ended = true;
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                std::fprintf(stderr, "lrzsz: rz ended with status %d\n", status);
            break;
        }
        if (::stat(received_file.c_str(), &st) == 0 &&
            static_cast<size_t>(st.st_size) == bench.data.size())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double seconds = std::chrono::duration<double>(pty_bench::Clock::now() - t0).count();
    // The closing exchange is left to end by itself, untimed.
    const bool sent = wait_exit(sender, 60);
    if (!receiver_ended)
        wait_exit(receiver, 15);
    const bool received = bench.arrived("lr2_in");
    if (!received)
        std::fprintf(stderr, "lrzsz: sz %s, the file did not arrive whole\n",
                     sent ? "ended well" : "failed");
    return received ? seconds : -1;
}

// The middle value of the ratios (0 when a run failed).
double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int mib = argc > 1 ? std::max(1, std::atoi(argv[1])) : 16;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    Bench bench("zmodem", mib, 39, {"ours_in", "lr_in", "lr2_in"});
    const std::string& dir = bench.dir;
    const std::string& b = bench.b;

    struct sigaction child {};
    child.sa_handler = on_child;
    child.sa_flags = SA_RESTART | SA_NOCLDSTOP;
    sigaction(SIGCHLD, &child, nullptr);

    ReplayHost replay_host;
    ReplayOptions options;
    if (!replay_start(options, &replay_host))
        return 1;
    Line line(bench.a);
    set_host_io(&line);
    set_transfer_link(&line);

    // Each round runs lrzsz's own transfer first and then ours both ways, so that a change in
    // the machine's load between rounds touches both sides of a ratio alike.
    std::printf("ZMODEM over a socat pty pair, %d MiB of random bytes, %d rounds\n", mib, rounds);
    std::vector<double> receive_ratios, send_ratios;
    bool all_same = true;
    for (int round = 0; round < rounds; ++round) {
        for (const char* sub : {"ours_in", "lr_in", "lr2_in"})
            ::unlink((dir + "/" + sub + "/data.bin").c_str());
        const double theirs = run_theirs(bench);
        const double recv_ours = run_ours(true, line, b, dir);
        const bool recv_same = bench.arrived("ours_in");
        const double send_ours = run_ours(false, line, b, dir);
        const bool send_same = bench.arrived("lr_in");
        all_same = all_same && recv_same && send_same;
        std::printf("round %d\n", round + 1);
        report("  sz sends, we receive", "lrzsz", mib, recv_same ? recv_ours : -1, theirs);
        report("  we send, rz receives", "lrzsz", mib, send_same ? send_ours : -1, theirs);
        receive_ratios.push_back(recv_same && recv_ours > 0 && theirs > 0 ? theirs / recv_ours : 0);
        send_ratios.push_back(send_same && send_ours > 0 && theirs > 0 ? theirs / send_ours : 0);
    }
    std::printf("median ratio: receive %.2f, send %.2f\n", median(receive_ratios),
                median(send_ratios));

    set_transfer_link(nullptr);
    set_host_io(nullptr);
    replay_stop();
    return all_same ? 0 : 1;
}
