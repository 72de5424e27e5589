// Helpers of the SSH transport tests: the transport driver run through the client harness, and
// Debian's sshd started on 127.0.0.1 with a private configuration in a temporary folder.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "ssh_test_util.h"
#include "support/client_harness.h"
#include "support/loopback_server.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

struct ProgramResult {
    int status = -1;  // exit status, or -1 when killed at the time limit
    std::string output;  // standard output and standard error together
    double seconds = 0;
};

// Runs argv to its end as the emulator runs the SSH child.
inline ProgramResult run_program(const std::vector<std::string>& argv, int timeout_ms = 60000) {
    ClientHarness client;
    ProgramResult result;
    if (!client.start(argv))
        return result;
    result.status = client.wait_exit(timeout_ms);
    result.output = client.output();
    result.seconds = client.seconds();
    return result;
}

inline std::vector<std::string> driver_command(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{SSH_TRANSPORT_DRIVER};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

// The name of the user running the tests.
inline std::string test_user() {
    const struct passwd* pw = getpwuid(getuid());
    return pw != nullptr ? pw->pw_name : "";
}

inline size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        n++;
    return n;
}

// A copy of the machine's user database in `dir` in which the user who runs the tests keeps his
// name and uid but has the home folder `home` (made here) and the shell `shell`, and the
// environment that makes a program started with it read that copy (nss_wrapper, preloaded).
// False with the reason in `why` when nss_wrapper is not installed.
inline bool test_user_database(const std::string& dir, const std::string& home, const std::string& shell,
                               std::vector<std::string>* environment, std::string* why) {
    std::string wrapper;
    for (const char* candidate :
         {"/usr/lib/x86_64-linux-gnu/libnss_wrapper.so", "/usr/lib/aarch64-linux-gnu/libnss_wrapper.so",
          "/usr/lib64/libnss_wrapper.so", "/usr/lib/libnss_wrapper.so"})
        if (access(candidate, R_OK) == 0) {
            wrapper = candidate;
            break;
        }
    if (wrapper.empty()) {
        *why = "libnss_wrapper.so is missing (package libnss-wrapper; tools/ensure_deps.sh installs it)";
        return false;
    }
    mkdir(home.c_str(), 0700);
    // The machine's accounts (sshd also looks up its own privilege-separation user), with the
    // test user's line replaced.
    const std::string uid = std::to_string(getuid());
    std::string accounts;
    bool found = false;
    const std::string machine = slurp("/etc/passwd");
    for (size_t at = 0; at < machine.size();) {
        size_t end = machine.find('\n', at);
        if (end == std::string::npos)
            end = machine.size();
        std::string line = machine.substr(at, end - at);
        at = end + 1;
        std::vector<std::string> fields;
        for (size_t from = 0;;) {
            const size_t colon = line.find(':', from);
            fields.push_back(line.substr(from, colon == std::string::npos ? colon : colon - from));
            if (colon == std::string::npos)
                break;
            from = colon + 1;
        }
        if (fields.size() == 7 && fields[2] == uid && !found) {
            fields[5] = home;
            fields[6] = shell;
            line = fields[0];
            for (size_t i = 1; i < fields.size(); i++)
                line += ":" + fields[i];
            found = true;
        }
        if (!line.empty())
            accounts += line + "\n";
    }
    if (!found) {
        // An account from elsewhere (a directory service): its line made here.
        const struct passwd* pw = getpwuid(getuid());
        if (pw == nullptr) {
            *why = "the user running the tests (uid " + uid + ") has no account";
            return false;
        }
        accounts += std::string(pw->pw_name) + ":x:" + uid + ":" + std::to_string(pw->pw_gid) + "::" + home + ":" +
                    shell + "\n";
    }
    spit(dir + "/passwd", accounts);
    spit(dir + "/group", slurp("/etc/group"));
    // Without deep binding: the sanitized client allows no library that asks for it.
    *environment = {"LD_PRELOAD=" + wrapper, "NSS_WRAPPER_PASSWD=" + dir + "/passwd",
                    "NSS_WRAPPER_GROUP=" + dir + "/group", "NSS_WRAPPER_DISABLE_DEEPBIND=1"};
    return true;
}

// sshd of the openssh-server package, listening on 127.0.0.1 (and ::1 when asked) on a free port.
class SshdPeer {
public:
    ~SshdPeer() {
        process_.stop();
        if (!dir_.empty())
            remove_tree(dir_);
    }

    // host_key_type "rsa" or "dsa"; extra lines go into sshd_config. A failure sets why().
    bool start(const std::string& host_key_type, const std::vector<std::string>& extra = {}, bool ipv6 = false) {
        const std::string sshd = SSHD_ROOT "/usr/sbin/sshd";
        if (access(sshd.c_str(), X_OK) != 0) {
            why_ = "sshd is not unpacked in " SSHD_ROOT
                   "; ./test.sh unpacks it (melvoro_unpack_sshd in tools/ensure_deps.sh).";
            return false;
        }
        // Run as root, sshd wants its empty privilege-separation folder.
        if (geteuid() == 0)
            mkdir("/run/sshd", 0755);
        if (dir_.empty())
            dir_ = make_temp_dir();
        std::vector<std::string> environment;
        if (!make_test_account(&environment))
            return false;
        // The password given to the user: nss_wrapper answers for the shadow file as well.
        if (!launch_prefix_.empty())
            environment.push_back("NSS_WRAPPER_SHADOW=" + dir_ + "/shadow");
        host_key_ = dir_ + "/host_key";
        user_key_ = dir_ + "/user_key";
        int status = 0;
        const std::string bits = host_key_type == "rsa" ? " -b 2048" : "";
        run_command("ssh-keygen -q -t " + host_key_type + bits + " -m PEM -N '' -f " + host_key_ + " 2>&1", &status);
        if (status != 0) {
            why_ = "ssh-keygen could not make a " + host_key_type + " host key";
            return false;
        }
        // A free port can be taken by another test before sshd binds it: then try another.
        for (int attempt = 0; attempt < 3; attempt++) {
            port_ = LoopbackServer::closed_port();
            std::string config = "ListenAddress 127.0.0.1\n";
            if (ipv6)
                config += "ListenAddress ::1\n";
            config += "Port " + std::to_string(port_) + "\nHostKey " + host_key_ + "\nPidFile " + dir_ +
                      "/sshd.pid\nAuthorizedKeysFile " + dir_ +
                      "/authorized_keys\nStrictModes no\nLogLevel DEBUG3\n"
                      "ModuliFile " SSHD_ROOT "/etc/ssh/moduli\n"
                      "PrintMotd no\nPrintLastLog no\n";
            // sshd takes the first value: a test's own UsePAM line wins over the default.
            bool pam_given = false;
            for (const std::string& line : extra)
                pam_given = pam_given || line.rfind("UsePAM", 0) == 0;
            if (!pam_given)
                config += "UsePAM no\n";
            for (const std::string& line : extra)
                config += line + "\n";
            spit(dir_ + "/sshd_config", config);
            spit(dir_ + "/sshd.log", "");
            // The log goes to a file: a pipe that nobody reads would stall a busy sshd.
            std::vector<std::string> argv = launch_prefix_;
            for (const std::string& word : {sshd, std::string("-D"), std::string("-E"), dir_ + "/sshd.log",
                                            std::string("-f"), dir_ + "/sshd_config"})
                argv.push_back(word);
            if (!process_.start(argv, environment)) {
                why_ = "sshd could not be started";
                return false;
            }
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (std::chrono::steady_clock::now() < end && log().find("Server listening") == std::string::npos &&
                   log().find("Cannot bind") == std::string::npos)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (log().find("Server listening") != std::string::npos)
                return true;
            why_ = "sshd did not start listening: " + log() + process_.output();
            process_.stop();
        }
        return false;
    }

    // Waits until sshd's log holds `text` (a bounded wait).
    bool log_has(const std::string& text, int timeout_ms = 60000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            if (log().find(text) != std::string::npos)
                return true;
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    std::string log() { return slurp(dir_ + "/sshd.log"); }
    // The home folder of the test user as this sshd sees it (empty until started).
    std::string remote_home() const { return dir_.empty() ? std::string() : dir_ + "/home"; }
    // Adds a public key (a ".pub" file) to the keys sshd accepts for the user.
    void authorize(const std::string& public_key_file) {
        user_key();
        spit(dir_ + "/authorized_keys", slurp(dir_ + "/authorized_keys") + slurp(public_key_file));
    }
    int port() const { return port_; }
    std::string host_public_key() const { return host_key_ + ".pub"; }
    // A user key that sshd accepts (sshd reads its authorized keys at login, so it is made when
    // a test first asks for it).
    std::string user_key() {
        if (access(user_key_.c_str(), R_OK) != 0) {
            run_command("ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -f " + user_key_ + " 2>&1");
            spit(dir_ + "/authorized_keys", slurp(user_key_ + ".pub"));
        }
        return user_key_;
    }
    const std::string& why() const { return why_; }

    // Gives the user running the tests `password` for this sshd only: sshd runs in a private
    // mount namespace where its own shadow file and PAM folder (with an "sshd" service of
    // pam_unix) cover the machine's. Root only; false (with why()) otherwise.
    bool give_user_password(const std::string& user, const std::string& password) {
        if (geteuid() != 0) {
            why_ = "a password for the test user needs root (a private mount namespace over /etc/shadow)";
            return false;
        }
        if (dir_.empty())
            dir_ = make_temp_dir();
        int status = 0;
        std::string hash = run_command("openssl passwd -6 -salt melvorot '" + password + "'", &status);
        while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r'))
            hash.pop_back();
        if (status != 0 || hash.empty()) {
            why_ = "openssl could not hash the test password";
            return false;
        }
        // The machine's shadow file with the test user's entry replaced (or added).
        std::string shadow;
        bool replaced = false;
        const std::string machine = slurp("/etc/shadow");
        for (size_t at = 0; at < machine.size();) {
            size_t end = machine.find('\n', at);
            if (end == std::string::npos)
                end = machine.size();
            const std::string line = machine.substr(at, end - at);
            if (line.rfind(user + ":", 0) == 0) {
                shadow += user + ":" + hash + ":19000:0:99999:7:::\n";
                replaced = true;
            } else if (!line.empty()) {
                shadow += line + "\n";
            }
            at = end + 1;
        }
        if (!replaced)
            shadow += user + ":" + hash + ":19000:0:99999:7:::\n";
        spit(dir_ + "/shadow", shadow);
        chmod((dir_ + "/shadow").c_str(), 0640);
        mkdir((dir_ + "/pam.d").c_str(), 0755);
        run_command("cp -a /etc/pam.d/. " + dir_ + "/pam.d/ 2>/dev/null");
        spit(dir_ + "/pam.d/sshd",
             "auth required pam_unix.so\naccount required pam_unix.so\n"
             "password required pam_deny.so\nsession required pam_permit.so\n");
        launch_prefix_ = {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                          "mount --bind \"$1\" /etc/shadow && mount --bind \"$2\" /etc/pam.d && shift 2 && exec \"$@\"",
                          "sh", dir_ + "/shadow", dir_ + "/pam.d"};
        return true;
    }

private:
    // The user who runs the tests, as sshd sees him: the same name and uid, but with a home
    // folder of this server's own and a shell that reads no startup files, so that no login
    // waits on the user's ~/.bashrc, ~/.profile or anything else of the real home (preloaded
    // into sshd only: the sessions it starts get an environment of its making).
    bool make_test_account(std::vector<std::string>* environment) {
        const std::string shell = dir_ + "/login_shell";
        spit(shell, "#!/bin/sh\nexec /bin/bash --noprofile --norc \"$@\"\n");
        chmod(shell.c_str(), 0755);
        return test_user_database(dir_, dir_ + "/home", shell, environment, &why_);
    }

    std::vector<std::string> launch_prefix_;
    PeerProcess process_;
    std::string dir_;
    std::string host_key_;
    std::string user_key_;
    std::string why_;
    int port_ = 0;
};

// Tells the client a new screen size as the window does (a "<columns> <rows>\n" record on the
// descriptor MELVORO_SIZE_FD names, then SIGWINCH), and waits until sshd has seen `changes`
// window changes in all, reading the client's output meanwhile (a bounded wait).
inline bool tell_size(ClientHarness& client, SshdPeer& sshd, int size_fd, const std::string& record,
                      size_t changes) {
    if (write(size_fd, record.data(), record.size()) != static_cast<ssize_t>(record.size()))
        return false;
    kill(client.pid(), SIGWINCH);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (count_of(sshd.log(), "request window-change") < changes && std::chrono::steady_clock::now() < end)
        client.expect(std::string("\x01no such text\x01"), 50);
    return count_of(sshd.log(), "request window-change") == changes;
}

// ssh-agent on a socket in the test's folder, with keys added by ssh-add.
class RealAgent {
public:
    bool start(const std::string& socket_path) {
        path_ = socket_path;
        if (!process_.start({"ssh-agent", "-D", "-a", path_}))
            return false;
        for (int i = 0; i < 2400 && access(path_.c_str(), F_OK) != 0; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        return access(path_.c_str(), F_OK) == 0;
    }
    bool add(const std::string& key) {
        int status = 0;
        run_command("SSH_AUTH_SOCK=" + path_ + " ssh-add " + key + " 2>&1", &status);
        return status == 0;
    }
    std::string list_md5() { return run_command("SSH_AUTH_SOCK=" + path_ + " ssh-add -l -E md5 2>&1"); }

private:
    PeerProcess process_;
    std::string path_;
};
