// A point-to-point tunnel through sshd, in a private mount and network namespace: the client's
// tun interface comes up beside the server's, and a datagram sent into one comes out of the
// other (the server's moved into a namespace of its own, so that it cannot be routed locally).
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include "forward_support.h"

namespace {

// The tun interfaces and whether each is up, from `ip -o link show`.
std::vector<std::pair<std::string, bool>> tun_interfaces() {
    std::vector<std::pair<std::string, bool>> found;
    const std::string listing = run_command("ip -o link show 2>/dev/null");
    size_t at = 0;
    while (at < listing.size()) {
        size_t end = listing.find('\n', at);
        if (end == std::string::npos)
            end = listing.size();
        const std::string line = listing.substr(at, end - at);
        const size_t name_at = line.find(": ");
        if (name_at != std::string::npos && line.compare(name_at + 2, 3, "tun") == 0) {
            const size_t name_end = line.find(':', name_at + 2);
            const std::string flags = line.substr(line.find('<'), line.find('>') - line.find('<') + 1);
            found.emplace_back(line.substr(name_at + 2, name_end - name_at - 2),
                               flags.find(",UP") != std::string::npos || flags.find("<UP") != std::string::npos);
        }
        at = end + 1;
    }
    return found;
}

class TunnelTest : public ClientFixture {
protected:
    // The tunnel scenario, run in the child inside the new namespaces; "" when it passed.
    std::string run_scenario() {
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return "the mount namespace cannot be made private";
        run_command("ip link set lo up");
        SshdPeer sshd;
        std::string why;
        if (!start_sshd(sshd, {"PermitTunnel yes"}, &why))
            return why;
        ClientHarness client;
        if (!client.start(client_argv(sshd, {"-N", "-w", "any:any"})))
            return "the client did not start";
        // Ours takes the highest free unit and is up; sshd makes its own (and leaves it down on
        // Linux: it is brought up below, in a namespace of its own).
        std::vector<std::pair<std::string, bool>> tuns;
        bool ours_up = false;
        for (int i = 0; i < 400 && !(tuns.size() == 2 && ours_up); i++) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            tuns = tun_interfaces();
            ours_up = false;
            for (const auto& tun : tuns)
                ours_up = ours_up || (tun.first == "tun100" && tun.second);
        }
        if (tuns.size() != 2 || !ours_up) {
            client.expect("never", 100);
            return "the two tun interfaces did not appear, ours up: " + run_command("ip -o link show") +
                   client.output() + sshd.log();
        }
        const std::string ours = "tun100";
        const std::string theirs = tuns[0].first == ours ? tuns[1].first : tuns[0].first;
        // The name's file in /run/netns is seen outside the private mounts: a name of this run's
        // own, removed again.
        const std::string far = "melvoro-far-" + std::to_string(getpid());
        int status = 0;
        const std::string setup = run_command(
            "ip netns add " + far + " && ip link set " + theirs + " netns " + far +
                " && ip addr add 10.77.0.1 peer 10.77.0.2 dev " + ours + " && ip netns exec " + far +
                " ip link set lo up && ip netns exec " + far + " ip addr add 10.77.0.2 peer 10.77.0.1 dev " + theirs +
                " && ip netns exec " + far + " ip link set " + theirs + " up 2>&1",
            &status);
        std::string result = "no datagram crossed the tunnel";
        if (status != 0) {
            result = "the far namespace could not be set up: " + setup;
        } else {
            PeerProcess receiver;
            if (!receiver.start({"ip", "netns", "exec", far, "socat", "-u", "UDP-RECV:7777,bind=10.77.0.2", "STDOUT"})) {
                result = missing_program_message("socat");
            } else {
                for (int i = 0; i < 40; i++) {
                    run_command("echo through-the-tunnel | socat -u - UDP-SENDTO:10.77.0.2:7777 2>&1");
                    if (receiver.wait_for_output("through-the-tunnel", 250)) {
                        result = "";
                        break;
                    }
                }
            }
        }
        run_command("ip netns del " + far + " 2>&1");
        return result;
    }
};

TEST_F(TunnelTest, APointToPointTunnelCarriesDatagrams) {
    if (access("/dev/net/tun", R_OK | W_OK) != 0)
        GTEST_SKIP() << "/dev/net/tun is missing: no tunnel can be made here";
    if (geteuid() != 0)
        GTEST_SKIP() << "tunnels need root (private network namespaces)";
    if (find_program("socat").empty())
        FAIL() << missing_program_message("socat");
    const std::string report = dir_ + "/report";
    const pid_t pid = fork();
    if (pid == 0) {
        std::string result = unshare(CLONE_NEWNS | CLONE_NEWNET) == 0 ? run_scenario() : "unshare failed";
        std::ofstream(report) << result;
        _exit(result.empty() ? 0 : 1);
    }
    int status = 0;
    for (int i = 0; i < 1800 && waitpid(pid, &status, WNOHANG) == 0; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (waitpid(pid, &status, WNOHANG) == 0) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status << ": " << slurp(report);
}

}  // namespace
