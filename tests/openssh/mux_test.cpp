// Shared connections: our client as master and our clients as slaves through sshd, and the
// master's side of the control socket against slaves played by a child of the test.
#include <fcntl.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "forward_support.h"
#include "support/scoped_env.h"
#include "openssh/channels.h"
#include "openssh/clientloop.h"
#include "openssh/dispatch.h"
#include "openssh/log.h"
#include "openssh/misc.h"
#include "openssh/mux.h"
#include "openssh/packet.h"
#include "openssh/readconf.h"

namespace {

// The length counts the version byte but not itself. A body of 8 bytes gives the length 9 and a
// message of 13 bytes.
std::string control_message(const std::string& body, uint8_t version = SSHMUX_VER) {
    return u32(static_cast<uint32_t>(body.size() + 1)) + std::string(1, static_cast<char>(version)) + body;
}

bool ends_with(const std::string& text, const std::string& end) {
    // The sizes are compared first, because the subtraction would wrap for a text shorter than the
    // end.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Binding creates the socket file, but nothing listens on it yet. The caller owns the descriptor,
// and closing it leaves the file in place.
bool bind_unix(const std::string& path, int* fd_out) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return false;
    }
    *fd_out = fd;
    return true;
}

// The common ground of the tests with real programs. Master and slaves meet at one control path in
// the test's own folder, so start_master has to succeed before a slave can share its connection.
class MuxTest : public ClientFixture {
protected:
    std::string control_path() const { return dir_ + "/ctl"; }
    // A master with a shell-less connection, serving slaves until the test ends.
    bool start_master(ClientHarness& master, SshdPeer& sshd, const std::vector<std::string>& extra = {}) {
        std::vector<std::string> options = {"-o", "ControlMaster=yes", "-o", "ControlPath=" + control_path(), "-N"};
        options.insert(options.end(), extra.begin(), extra.end());
        if (!master.start(client_argv(sshd, options)))
            return false;
        // Waits up to 600 * 50 ms = 30 s for the socket file. Its appearance is the sign that the
        // master has logged in and begun to take slaves.
        for (int i = 0; i < 600; i++) {
            struct stat st {};
            if (stat(control_path().c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::vector<std::string> slave(SshdPeer& sshd, const std::vector<std::string>& options,
                                   const std::vector<std::string>& command = {}) {
        // The control path comes first, then the test's own options, and the remote command is
        // handed on separately.
        std::vector<std::string> all = {"-S", control_path()};
        all.insert(all.end(), options.begin(), options.end());
        return client_argv(sshd, all, command);
    }
};

// The master's socket is the user's alone; "-O check" finds it, or says why not.
TEST_F(MuxTest, TheMasterAnswersChecksOnItsPrivateSocket) {
    SshdPeer sshd;
    std::string why;
    ASSERT_TRUE(start_sshd(sshd, {}, &why)) << why;
    ClientHarness master;
    ASSERT_TRUE(start_master(master, sshd)) << master.output();
    struct stat st {};
    ASSERT_EQ(stat(control_path().c_str(), &st), 0);
    // The mask keeps only the permission bits: reading and writing for the owner, nothing for
    // group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const ProgramResult check = run_program(slave(sshd, {"-O", "check"}));
    EXPECT_EQ(check.status, 0);
    // Only the end is compared, since other messages may come before. The line feed in front makes
    // sure that the message starts a line of its own.
    EXPECT_TRUE(ends_with(check.output, "\nMaster running (pid=" + std::to_string(master.pid()) + ")\r\n"))
        << check.output;

    // Nothing creates this path, so the connect fails with "No such file or directory" and the
    // check ends with status 255.
    const std::string missing = dir_ + "/no-master";
    const ProgramResult none = run_program(client_argv(sshd, {"-S", missing, "-O", "check"}));
    EXPECT_EQ(none.status, 255);
    EXPECT_TRUE(ends_with(none.output, "\nControl socket connect(" + missing + "): No such file or directory\r\n"))
        << none.output;
}

// A slave's session runs in the master's connection and ends with the remote command's status.
TEST_F(MuxTest, ASlaveEndsWithItsRemoteCommandsStatus) {
    SshdPeer sshd;
    std::string why;
    ASSERT_TRUE(start_sshd(sshd, {}, &why)) << why;
    ClientHarness master;
    ASSERT_TRUE(start_master(master, sshd)) << master.output();
    // The remote shell has to work out the sum, so "slave-2" can come only from the command having
    // run and not from an echo of its text. The two -t options ask for a terminal even though the
    // client's input is not one, hence the line ends with \r\n below.
    const ProgramResult result = run_program(slave(sshd, {"-t", "-t"}, {"echo slave-$((1+1)); exit 3"}), 60000);
    EXPECT_EQ(result.status, 3) << result.output;
    EXPECT_NE(result.output.find("slave-2"), std::string::npos) << result.output;
    EXPECT_TRUE(ends_with(result.output, "slave-2\r\nShared connection to 127.0.0.1 closed.\r\n")) << result.output;
    // The slave made no connection of its own.
    EXPECT_EQ(count_of(sshd.log(), "Accepted publickey"), 1u) << sshd.log();
}

// A slave's session has its own screen: its pseudo-terminal starts at the slave's size, and
// the slave's size changes (a record on its size descriptor, then SIGWINCH, as the window tells
// them) reach that session's window change, not the master's size.
TEST_F(MuxTest, ASlavesSessionFollowsTheSlavesScreen) {
    SshdPeer sshd;
    std::string why;
    ASSERT_TRUE(start_sshd(sshd, {}, &why)) << why;
    ScopedEnv keep_columns("COLUMNS");
    ScopedEnv keep_lines("LINES");
    ScopedEnv keep_fd("MELVORO_SIZE_FD");
    // The master gets 90 by 20 and the slave 100 by 30 further down, so a session that took the
    // master's size would show "20 90".
    setenv("COLUMNS", "90", 1);
    setenv("LINES", "20", 1);
    ClientHarness master;
    ASSERT_TRUE(start_master(master, sshd)) << master.output();
    int size_pipe[2];
    ASSERT_EQ(pipe(size_pipe), 0);
    // The writing end must not pass to the started client, or the pipe would stay open there after
    // the test closes its own end.
    fcntl(size_pipe[1], F_SETFD, FD_CLOEXEC);
    // The client learns the descriptor from the environment and inherits the reading end under the
    // same number.
    setenv("MELVORO_SIZE_FD", std::to_string(size_pipe[0]).c_str(), 1);
    setenv("COLUMNS", "100", 1);
    setenv("LINES", "30", 1);
    ClientHarness client;
    const bool started = client.start(slave(sshd, {"-t", "-t"}));
    // The client has its own copy by now. Closing comes before the check of the result, so it also
    // happens when the start failed.
    close(size_pipe[0]);
    ASSERT_TRUE(started);
    client.answer("stty size\r");
    // stty prints rows before columns, so COLUMNS=100 and LINES=30 show as "30 100".
    ASSERT_TRUE(client.expect("30 100\r\n")) << client.output();
    struct Case {
        const char* record;
        const char* shown;
    };
    // A record has columns before rows, the reverse of what stty prints. The second record changes
    // only the rows, which must be enough to count as a new size.
    const Case cases[] = {{"132 24\n", "24 132\r\n"}, {"132 36\n", "36 132\r\n"}};
    size_t changes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        // The count passed along goes up with each record: 1 for the first and 2 for the second.
        ASSERT_TRUE(tell_size(client, sshd, size_pipe[1], c.record, ++changes)) << sshd.log();
        // The position is taken before the command is sent, so output from an earlier step cannot
        // pass for this answer.
        const size_t from = client.output().size();
        client.answer("stty size\r");
        EXPECT_TRUE(client.expect_after(c.shown, from)) << client.output();
    }
    close(size_pipe[1]);
    client.answer("exit\r");
    EXPECT_EQ(client.wait_exit(30000), 0) << client.output();
}

// A socket file left behind (or another program's) is neither used nor replaced: the master
// warns and runs its own session, and a slave connects by itself.
TEST_F(MuxTest, AStaleSocketFileDisablesSharingWithoutBeingTouched) {
    SshdPeer sshd;
    std::string why;
    ASSERT_TRUE(start_sshd(sshd, {}, &why)) << why;
    int stale = -1;
    // Bound and closed without ever listening, the socket leaves a file to which no connection can
    // be made.
    ASSERT_TRUE(bind_unix(control_path(), &stale));
    close(stale);
    struct stat before {};
    ASSERT_EQ(stat(control_path().c_str(), &before), 0);

    // The session has to do its work although sharing is disabled, so both the warning and the
    // command's output are looked for.
    const ProgramResult master = run_program(
        client_argv(sshd, {"-T", "-o", "ControlMaster=yes", "-o", "ControlPath=" + control_path()}, {"echo", "served"}));
    EXPECT_EQ(master.status, 0) << master.output;
    EXPECT_NE(master.output.find("ControlSocket " + control_path() + " already exists, disabling multiplexing\r\n"),
              std::string::npos)
        << master.output;
    EXPECT_NE(master.output.find("served"), std::string::npos) << master.output;

    // The connect to the dead socket fails, and the command must still run with status 0.
    const ProgramResult slave_result = run_program(slave(sshd, {"-T"}, {"echo", "by-itself"}));
    EXPECT_EQ(slave_result.status, 0) << slave_result.output;
    EXPECT_NE(slave_result.output.find("by-itself"), std::string::npos) << slave_result.output;

    struct stat after {};
    ASSERT_EQ(stat(control_path().c_str(), &after), 0);
    // The same inode number shows that the file was not removed and made anew.
    EXPECT_EQ(after.st_ino, before.st_ino);
}

// A socket that answers the hello in another protocol (a newer client's master) is no master:
// the slave falls back to a connection of its own.
TEST_F(MuxTest, AMasterSpeakingAnotherProtocolIsPassedBy) {
    SshdPeer sshd;
    std::string why;
    ASSERT_TRUE(start_sshd(sshd, {}, &why)) << why;
    int listener = -1;
    ASSERT_TRUE(bind_unix(control_path(), &listener));
    // The socket listens before the slave starts, so an early connect waits in the queue and is
    // not refused.
    ASSERT_EQ(listen(listener, 2), 0);
    std::thread other([listener] {
        pollfd p{listener, POLLIN, 0};
        // The wait ends after 30 s, so the join below returns even when the slave never connects.
        if (poll(&p, 1, 30000) != 1)
            return;
        const int fd = accept(listener, nullptr, nullptr);
        // Its own hello first: a length, message type 1 and protocol version 4.
        const std::string hello = u32(8) + u32(1) + u32(4);
        (void)!write(fd, hello.data(), hello.size());
        char chunk[256];
        // Reading until the slave closes keeps the connection open, so the slave is stopped by the
        // answer and not by a broken connection.
        while (read(fd, chunk, sizeof chunk) > 0) {
        }
        close(fd);
    });
    const ProgramResult result = run_program(slave(sshd, {"-T"}, {"echo", "by-itself"}));
    // The thread uses the listener, so it has to end before the descriptor is closed.
    other.join();
    close(listener);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("muxclient: Master replied with wrong version\r\n"
                                 "Falling back to non-multiplexed connection\r\n"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("by-itself"), std::string::npos) << result.output;
    // The slave must leave the other program's socket file in place.
    struct stat st {};
    EXPECT_EQ(stat(control_path().c_str(), &st), 0);
}

// The master's side against slaves of the test's own making.
class MuxMasterTest : public SshTest {
protected:
    // Puts a working master into the test's own process. The packet layer and the options must be
    // ready before muxserver_listen, which makes its socket at the path set here.
    void SetUp() override {
        SshTest::SetUp();
        // As in the client, a peer that went away is an error, not the end of the process.
        signal(SIGPIPE, SIG_IGN);
        dir_ = make_temp_dir();
        // The pair plays the connection to the server: the packet layer reads and writes on
        // wire_[1], and wire_[0] is the far end.
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, wire_), 0);
        fcntl(wire_[0], F_SETFL, O_NONBLOCK);
        packet_set_connection(wire_[1], wire_[1]);
        client_install_session_handlers();
        ClientOptions& options = client_options();
        // The options are shared by the whole process, so they are cleared before the two that
        // matter here are set.
        clear_client_options(&options);
        options.control_path = xstrcopy((dir_ + "/ctl").c_str());
        options.control_master = 1;
        muxserver_listen();
        ASSERT_NE(mux_control_socket(), -1);
        // The slave in a child may be of another user.
        chmod((dir_ + "/ctl").c_str(), 0666);
        // Another user needs search permission on the folder as well as write permission on the
        // socket to connect.
        chmod(dir_.c_str(), 0755);
    }
    // Channels go first and the listening socket next, and only then the path. The options outlive
    // the test, so the pointer is set to null after the text is freed.
    void TearDown() override {
        channel_release_all();
        muxserver_cleanup();
        xfree_if_set(client_options().control_path);
        client_options().control_path = nullptr;
        close(wire_[0]);
        close(wire_[1]);
        remove_tree(dir_);
    }
    // Runs `slave` in a child (as `uid`), and the master's accept step in this process; what
    // the master logged.
    std::string serve_one(uid_t uid, const std::vector<std::string>& messages, bool send_fds) {
        // The child plays the slave and leaves with _exit, so it does not run the test program's
        // own exit steps. Each number from 2 to 7 names the step that failed, and 0 also covers a
        // refusal by the master.
        const pid_t pid = fork();
        if (pid == 0) {
            // The user id 0 means to stay as is. For another user all three ids are changed, so
            // the master sees a different effective user on the socket.
            if (uid != 0 && setresuid(uid, uid, uid) != 0)
                _exit(2);
            int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir_ + "/ctl").c_str());
            if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                _exit(3);
            // The first message is the hello and waits for its reply, 4 + 1 + 4 + 4 = 13 bytes.
            // The later ones are just written.
            for (const std::string& m : messages) {
                // A master that refuses may close before the slave has written its hello.
                if (atomic_io(ATOMIC_WRITE, fd, const_cast<char*>(m.data()), m.size()) != m.size())
                    _exit(&m == &messages.front() ? 0 : 4);
                // The reply: length, version, allowed and the master's process id.
                char reply[13];
                if (&m == &messages.front() && atomic_io(ATOMIC_READ, fd, reply, sizeof reply) != sizeof reply)
                    _exit(0);
            }
            if (send_fds) {
                int p[2];
                if (pipe(p) != 0)
                    _exit(5);
                // Three descriptors are sent for the session: the reading end once and the writing
                // end twice.
                for (int descriptor : {p[0], p[1], p[1]})
                    if (mm_send_fd(fd, descriptor) != 0)
                        _exit(6);
                // The answer is a length and a version byte without a body. Waiting for it keeps
                // the slave alive until the master has taken the descriptors.
                char ack[5];
                if (atomic_io(ATOMIC_READ, fd, ack, sizeof ack) != sizeof ack)
                    _exit(7);
            }
            _exit(0);
        }
        // Accepting starts only when a slave is waiting, so a child that fails early cannot block
        // the test forever.
        pollfd p{mux_control_socket(), POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 10000), 1);
        // The message about the environment entries shows only at a debug level. The usual level
        // is set again right after the call.
        log_setup("ssh", LOG_LEVEL_DEBUG3, LOG_FACILITY_USER, 1);
        // Serving returns 0 for refused slaves too, so the callers tell the cases apart by the log
        // and by the channel table.
        const std::string shown = capture_stderr([] { EXPECT_EQ(muxserver_accept_control(), 0); });
        log_setup("ssh", LOG_LEVEL_INFO, LOG_FACILITY_USER, 1);
        int status = 0;
        // Collects the child and its status, so that a step that failed there also fails the test
        // here.
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        return shown;
    }

    std::string dir_;
    int wire_[2] = {-1, -1};
};

TEST_F(MuxMasterTest, SlavesAreCheckedBeforeTheirSessionOpens) {
    // A hello holds a command and a word of flags, here 0.
    const std::string hello = control_message(u32(SSHMUX_COMMAND_OPEN) + u32(0));
    std::string many;
    // With their length fields the 5000 entries come to 53890 bytes, well below the limit of a
    // control message, so the count alone is what is tested.
    for (int i = 0; i < 5000; i++)
        many += ssh_string("V" + std::to_string(i) + "=x");
    // The request holds the terminal name, a number, the command, the count of entries and the
    // entries. The zero byte is added by hand because the text made from "true" does not contain
    // its terminator.
    const std::string request = control_message(ssh_string("vt100") + u32(0xffffffffu) +
                                                ssh_string(std::string("true") + '\0') + u32(5000) + many);
    struct Case {
        const char* name;
        uid_t uid;
        std::vector<std::string> messages;
        bool send_fds;
        const char* shown;
        bool opens;
    };
    // Too many entries are cut to 4096 but the session still opens. A wrong user or version is
    // refused and leaves no channel.
    const Case cases[] = {
        {"5000 environment entries", 0, {hello, request}, true, "muxserver_accept_control: receiving 4096 env vars",
         true},
        {"another user", 65534, {hello}, false, "control mode uid mismatch: peer euid 65534 != uid 0", false},
        {"another version", 0, {control_message(u32(SSHMUX_COMMAND_OPEN) + u32(0), 4)}, false,
         "muxserver_accept_control: wrong client version 4", false},
    };
    // Only root may become another user, and the expected message names uid 0 as the master's own.
    if (getuid() != 0)
        GTEST_SKIP() << "a slave of another user needs root";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string shown = serve_one(k.uid, k.messages, k.send_fds);
        EXPECT_NE(shown.find(k.shown), std::string::npos) << shown;
        SshChannel* opened = nullptr;
        // Takes the first channel in use. The table is emptied after each case, so that one
        // belongs to the slave just served.
        for (int i = 0; i < channel_table_size() && opened == nullptr; i++)
            opened = channel_by_id_quiet(i);
        EXPECT_EQ(opened != nullptr, k.opens) << shown;
        if (opened != nullptr) {
            // The server confirms: the slave's session starts with its command.
            const std::string confirm = plain_packet(std::string(1, '\x5b') + u32(static_cast<uint32_t>(opened->local_id)) +
                                                     u32(7) + u32(65536) + u32(32768));
            // The packet is the channel open confirmation, message number 91 (0x5b). It names our
            // channel, the server's channel 7, a window of 65536 bytes and packets of up to 32768.
            packet_feed_input(confirm.data(), static_cast<uint32_t>(confirm.size()));
            // Handles the packet just fed in and returns without waiting for more, since no server
            // will send any.
            dispatch_loop(DISPATCH_NONBLOCK, nullptr, nullptr);
            EXPECT_EQ(opened->type, SSH_CHANNEL_OPEN);
        }
        // A channel left over from the first case would make the refused slaves look as if they
        // had opened one.
        channel_release_all();
    }
}

// Control messages carry at most 256 KiB.
TEST_F(MuxMasterTest, OversizedControlMessagesAreRejected) {
    struct Case {
        uint32_t length;
        int result;
        const char* shown;
    };
    // 262144 is 256 * 1024 and just fits. One byte more is refused on the length alone, before any
    // of the body is read.
    const Case cases[] = {
        {262144, 0, ""},
        {262145, -1, "ssh_msg_recv: read: bad msg_len 262145\r\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.length);
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        // The body can be larger than the socket's buffer, so it is written by a thread while this
        // one reads.
        std::thread writer([&] {
            const std::string header = u32(k.length);
            (void)!write(pair[0], header.data(), header.size());
            const std::string body(k.length, 'b');
            size_t done = 0;
            // For the refused length no body is sent. Nobody would read it, so the write could
            // block and the join below would hang.
            while (k.result == 0 && done < body.size()) {
                const ssize_t n = write(pair[0], body.data() + done, body.size() - done);
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
        });
        SshBuffer m;
        buffer_setup(&m);
        // The value 1 is neither of the expected results, so it shows if the call never set it.
        int result = 1;
        const std::string shown = capture_stderr([&] { result = ssh_msg_recv(pair[1], &m); });
        writer.join();
        EXPECT_EQ(result, k.result);
        EXPECT_EQ(shown, k.shown);
        if (k.result == 0) {
            // The buffer gets the whole body, including its first byte, but not the four bytes of
            // the length.
            EXPECT_EQ(buffer_length(&m), k.length);
        }
        buffer_release(&m);
        close(pair[0]);
        close(pair[1]);
    }
}

}  // namespace
