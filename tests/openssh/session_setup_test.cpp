// The requests that start a session, byte for byte as the server receives them: the
// pseudo-terminal request with its type, size and modes (from a pipe, from saved modes and from a
// real terminal in raw mode), the environment variables the configuration lets through, and the
// shell or command that follows.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "openssh/channels.h"
#include "openssh/clientloop.h"
#include "openssh/dispatch.h"
#include "openssh/packet.h"
#include "openssh/readconf.h"
#include "openssh/session_setup.h"
#include "openssh/ssh_messages.h"
#include "openssh/tty_raw.h"
#include "ssh_test_util.h"

namespace {

// Each test drives one session channel over a socket pair. SetUp opens the channel and feeds in a
// hand-made confirmation, the test calls client_session2_setup, and sent cuts the bytes that reach
// the other end back into payloads. These are compared with strings built by request and
// pty_request. The confirmation must be handled before any test body runs, because it alone tells
// the client the peer's channel number, which every expected request carries. No key exchange
// takes place, so the packets can be read in plain form.
constexpr uint32_t SETUP_PEER_ID = 7;

// The speeds every terminal is reported with: output speed, input speed, end.
const std::string RAW_MODES = "\x81" + u32(38400) + "\x80" + u32(38400) + std::string(1, '\0');
// An empty mode list is still one byte long: the end marker alone.
const std::string NO_MODES(1, '\0');

// The order is type, peer's channel number, name, reply flag, then fields that the caller has
// already encoded. With four-byte numbers and length prefixes, request("shell", true) is 1 + 4 +
// (4 + 5) + 1 = 15 bytes.
std::string request(const std::string& name, bool want_reply, const std::string& fields = "") {
    return std::string(1, static_cast<char>(SSH2_MSG_CHANNEL_REQUEST)) + u32(SETUP_PEER_ID) + ssh_string(name) +
           std::string(1, want_reply ? '\1' : '\0') + fields;
}

// Columns go before rows, the reverse of the order in struct winsize. The two zeros are the size
// in pixels.
std::string pty_request(const std::string& term, uint32_t columns, uint32_t rows, const std::string& modes) {
    return request("pty-req", true, ssh_string(term) + u32(columns) + u32(rows) + u32(0) + u32(0) + ssh_string(modes));
}

class SessionSetupTest : public SshTest {
protected:
    void SetUp() override {
        SshTest::SetUp();
        // The requested size can come from these variables, so values inherited from the shell
        // that runs the tests would upset the expected 80 by 24.
        unsetenv("COLUMNS");
        unsetenv("LINES");
        clear_client_options(&client_options());
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, wire_), 0);
        // The test's end must not block: the read loop in sent stops when read fails on an empty
        // socket.
        fcntl(wire_[0], F_SETFL, O_NONBLOCK);
        packet_set_connection(wire_[1], wire_[1]);
        client_install_session_handlers();
        // The channel has no descriptors, since only its requests matter, and starts as opening so
        // that the confirmation below is what opens it.
        SshChannel* c = channel_new("session", SSH_CHANNEL_OPENING, -1, -1, -1, CHAN_SES_WINDOW_DEFAULT / 2,
                                    CHAN_SES_PACKET_DEFAULT / 2, CHAN_EXTENDED_IGNORE, "client-session", 1);
        id_ = c->local_id;
        // The client's own channel number comes first, as the recipient, then the peer's number 7,
        // the window and the largest packet.
        const std::string confirmation = std::string(1, static_cast<char>(SSH2_MSG_CHANNEL_OPEN_CONFIRMATION)) +
                                         u32(static_cast<uint32_t>(id_)) + u32(SETUP_PEER_ID) + u32(65536) + u32(32768);
        const std::string packet = plain_packet(confirmation);
        packet_feed_input(packet.data(), static_cast<uint32_t>(packet.size()));
        // Takes the packet just fed in and returns instead of waiting for another. The handlers
        // have to be installed by then.
        dispatch_loop(DISPATCH_NONBLOCK, nullptr, nullptr);
    }
    void TearDown() override {
        channel_release_all();
        for (int fd : wire_)
            close(fd);
    }

    // Goes through the configuration parser, so the patterns are split just as in a configuration
    // file. The line buffer holds 255 characters; a longer line would be cut.
    void send_env(const char* patterns) {
        char line[256];
        std::snprintf(line, sizeof line, "SendEnv %s", patterns);
        int active = 1;
        ASSERT_EQ(process_config_line(&client_options(), "", line, "test", 1, &active), 0);
    }

    // The messages the client sent, each a payload whose first byte is its type.
    std::vector<std::string> sent() {
        // Without the flush, requests still queued in the packet layer would be missing from the
        // socket.
        packet_flush_wait();
        std::string wire;
        char chunk[65536];
        ssize_t n;
        while ((n = read(wire_[0], chunk, sizeof chunk)) > 0)
            wire.append(chunk, static_cast<size_t>(n));
        std::vector<std::string> messages;
        while (wire.size() >= 5) {
            // The length is big-endian and does not count its own four bytes. Going through
            // uint8_t keeps a byte of 0x80 or more from being sign-extended where char is signed.
            const uint32_t length = (static_cast<uint32_t>(static_cast<uint8_t>(wire[0])) << 24) |
                                    (static_cast<uint32_t>(static_cast<uint8_t>(wire[1])) << 16) |
                                    (static_cast<uint32_t>(static_cast<uint8_t>(wire[2])) << 8) |
                                    static_cast<uint8_t>(wire[3]);
            if (wire.size() < 4 + length)
                break;
            const uint8_t padding = static_cast<uint8_t>(wire[4]);
            // The length covers the padding count, the payload and the padding. With length 20 and
            // padding 4, the payload is 20 - 1 - 4 = 15 bytes from offset 5, and 24 bytes are then
            // removed.
            messages.push_back(wire.substr(5, length - 1 - padding));
            wire.erase(0, 4 + length);
        }
        return messages;
    }

    int wire_[2] = {-1, -1};
    int id_ = -1;
};

TEST_F(SessionSetupTest, ThePseudoTerminalRequestCarriesTypeSizeAndModes) {
    struct termios saved {};
    cfsetospeed(&saved, B9600);
    cfsetispeed(&saved, B9600);
    // The read end serves as an input that is not a terminal, so neither size nor modes can be
    // taken from it.
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    struct Case {
        const char* name;
        const char* term;
        const char* lines;
        const char* columns;
        const struct termios* saved_modes;
        std::string expected;
    };
    // The cases name lines before columns while pty_request takes columns first: "30" and "132"
    // become 132, 30.
    const Case cases[] = {
        {"behind the emulator's pipe", "vt100", nullptr, nullptr, nullptr, pty_request("vt100", 80, 24, NO_MODES)},
        {"the size the parent gave", "vt220", "30", "132", nullptr, pty_request("vt220", 132, 30, NO_MODES)},
        {"a size that is no number", "vt100", "x", "-4", nullptr, pty_request("vt100", 80, 24, NO_MODES)},
        {"no terminal type", nullptr, nullptr, nullptr, nullptr, pty_request("", 80, 24, NO_MODES)},
        // Whatever the terminal's real speed, 38400 is reported.
        {"saved modes", "xterm", nullptr, nullptr, &saved, pty_request("xterm", 80, 24, RAW_MODES)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.lines != nullptr) {
            setenv("LINES", c.lines, 1);
            setenv("COLUMNS", c.columns, 1);
        } else {
            unsetenv("LINES");
            unsetenv("COLUMNS");
        }
        // The 1 asks for a pseudo-terminal and the 0 for no subsystem; without a command the
        // second request is "shell". All cases share one channel, and sent empties the socket
        // between them.
        client_session2_setup(id_, 1, 0, c.term, c.saved_modes, pipe_ends[0], nullptr, nullptr);
        const std::vector<std::string> messages = sent();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(to_hex(std::vector<uint8_t>(messages[0].begin(), messages[0].end())),
                  to_hex(std::vector<uint8_t>(c.expected.begin(), c.expected.end())));
        EXPECT_EQ(messages[1], request("shell", true));
    }
    close(pipe_ends[0]);
    close(pipe_ends[1]);
}

// With a real terminal on standard input in raw mode, its size and the raw-mode speeds are sent.
TEST_F(SessionSetupTest, ARawTerminalOnStandardInputReportsItsSizeAndSpeeds) {
    int master = -1;
    int slave = -1;
    struct winsize size {};
    // A size unlike the default 24 by 80, so that falling back to the default cannot pass.
    size.ws_row = 33;
    size.ws_col = 101;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    struct termios slow {};
    ASSERT_EQ(tcgetattr(slave, &slow), 0);
    cfsetospeed(&slow, B2400);
    cfsetispeed(&slow, B2400);
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &slow), 0);
    const int saved_stdin = dup(STDIN_FILENO);
    ASSERT_GE(dup2(slave, STDIN_FILENO), 0);
    tty_raw_enter();
    // Only noted here and asserted after the clean-up: a failing ASSERT returns at once and would
    // leave standard input on the pseudo-terminal.
    const bool raw = tty_saved_modes() != nullptr;
    client_session2_setup(id_, 1, 0, "vt100", nullptr, STDIN_FILENO, nullptr, nullptr);
    // Must come before standard input is put back, while descriptor 0 is still the terminal that
    // was made raw.
    tty_raw_leave();
    dup2(saved_stdin, STDIN_FILENO);
    close(saved_stdin);
    close(slave);
    close(master);
    ASSERT_TRUE(raw);
    const std::vector<std::string> messages = sent();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], pty_request("vt100", 101, 33, RAW_MODES));
}

// PATH matches no pattern, LC_BROKEN matches LC_* but has no "=", and LC_ALL is split at its first
// "=", so the second one stays in the value.
TEST_F(SessionSetupTest, EnvironmentVariablesGoOutAsTheConfigurationLetsThem) {
    send_env("LANG LC_*");
    char lang[] = "LANG=C";
    char no_value[] = "LC_BROKEN";
    char path[] = "PATH=/bin";
    char all[] = "LC_ALL=fr_FR.UTF-8=x";
    char* environment[] = {path, lang, no_value, all, nullptr};
    SshBuffer command;
    buffer_setup(&command);
    buffer_add(&command, "ls -l", 5);
    client_session2_setup(id_, 0, 0, "vt100", nullptr, -1, &command, environment);
    buffer_release(&command);
    // The comparison also fixes the order: variables go out in the order of the environment,
    // asking for no reply, and before the command.
    const std::vector<std::string> expected = {
        request("env", false, ssh_string("LANG") + ssh_string("C")),
        request("env", false, ssh_string("LC_ALL") + ssh_string("fr_FR.UTF-8=x")),
        request("exec", true, ssh_string("ls -l")),
    };
    EXPECT_EQ(sent(), expected);
}

TEST_F(SessionSetupTest, NoPatternsSendNoEnvironmentAndASubsystemIsNamed) {
    char lang[] = "LANG=C";
    char* environment[] = {lang, nullptr};
    SshBuffer command;
    buffer_setup(&command);
    buffer_add(&command, "sftp", 4);
    // With the third argument 1, the buffer's text names a subsystem instead of a command.
    client_session2_setup(id_, 0, 1, "vt100", nullptr, -1, &command, environment);
    buffer_release(&command);
    const std::vector<std::string> expected = {request("subsystem", true, ssh_string("sftp"))};
    EXPECT_EQ(sent(), expected);
}

}  // namespace
