// User authentication against a scripted server in the packet layer's plain mode: what the
// server says reaches the screen encoded, a keyboard-interactive request without prompts gets
// an empty answer, and a password change that the user abandons ends the client at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "openssh/dispatch.h"
#include "openssh/misc.h"
#include "openssh/packet.h"
#include "openssh/readconf.h"
#include "openssh/ssh_messages.h"
#include "openssh/sshconnect.h"
#include "ssh_test_util.h"

namespace {

// Runs the client's authentication code in a forked child while the test, in the parent, plays the
// server packet by packet. A test moves in the order the client expects: send() and receive() on
// the socket, type() on the key pipe, shows() on the screen pipe. What the client prints gathers
// in screen_text_, so a check looks back over everything since the start or the last clear.
// exit_status() closes the exchange: it reaps the child and collects its last output. Packets
// carry no encryption or MAC, so whole messages are compared as plain strings.
constexpr int INFO_REQUEST = 60;
constexpr int INFO_RESPONSE = 61;
// The same number as INFO_REQUEST, because user authentication reuses the numbers from 60 up for
// each method's own messages. The method in progress decides the meaning: after a password request
// 60 asks for a change, after keyboard-interactive it carries prompts.
constexpr int PASSWD_CHANGEREQ = 60;

// The client in a child process: its connection is one end of a socket pair, its standard input
// and output are pipes the test types into and reads, as the emulator does.
class ScriptedLogin : public ::testing::Test {
protected:
    void SetUp() override {
        int sockets[2];
        int keys[2];
        int screen[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sockets), 0);
        ASSERT_EQ(pipe(keys), 0);
        ASSERT_EQ(pipe(screen), 0);
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            // Each side drops the ends it does not use, or end of file would never arrive: with
            // keys[1] left open here, the client would keep its own input alive after a test
            // closes keys_.
            close(sockets[0]);
            close(keys[1]);
            close(screen[0]);
            dup2(keys[0], 0);
            dup2(screen[1], 1);
            dup2(screen[1], 2);
            log_setup("ssh", LOG_LEVEL_INFO, LOG_FACILITY_USER, 1);
            ClientOptions* options = &client_options();
            clear_client_options(options);
            options->protocol = 4;
            // The one identity listed is a path that is not expected to exist, as the scripts
            // leave no place for a public key request.
            options->identity_files[options->num_identity_files++] = xstrcopy("/nonexistent/key");
            apply_option_defaults(options);
            packet_set_connection(sockets[1], sockets[1]);
            for (int i = 0; i < logins(); i++) {
                ssh_userauth2("me", "me", "host", nullptr);
                // Flushed by hand because standard output is a pipe here, so stdio buffers it, and
                // _exit() drops what is still buffered.
                std::printf("authenticated\n");
                std::fflush(stdout);
            }
            // Leaves without returning into the test runner, which would otherwise run the test
            // body in the child as well.
            _exit(0);
        }
        close(sockets[1]);
        close(keys[0]);
        close(screen[1]);
        wire_ = sockets[0];
        keys_ = keys[1];
        screen_ = screen[0];
        // shows() reads until nothing is left, which would block forever on a quiet client if the
        // descriptor were blocking.
        fcntl(screen_, F_SETFL, O_NONBLOCK);
    }
    // How many authentications the client runs, one after the other.
    virtual int logins() const { return 1; }
    void TearDown() override {
        // The check matters for more than tidiness: pid_ is -1 after a failed fork or once
        // exit_status() has reaped the child, and kill(-1) would signal every process it may.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        // A descriptor that a test closed itself must be set to -1, as is done with keys_, so that
        // it is not closed twice.
        for (int fd : {wire_, keys_, screen_})
            if (fd >= 0)
                close(fd);
    }

    void send(const std::string& payload) {
        const uint32_t length = 5 + static_cast<uint32_t>(payload.size());
        // The four length bytes, the padding count, payload and padding must together fill a
        // multiple of 8, with at least 4 bytes of padding. A one-byte payload gives length 6 and
        // padding 2, raised to 10: 16 bytes in all, with 12 in the length field.
        uint32_t padding = 8 - length % 8;
        if (padding < 4)
            padding += 8;
        std::string packet = u32(static_cast<uint32_t>(1 + payload.size() + padding));
        packet += static_cast<char>(padding);
        packet += payload + std::string(padding, '\0');
        ASSERT_EQ(write(wire_, packet.data(), packet.size()), static_cast<ssize_t>(packet.size()));
    }
    // The client's next message (its payload), or "" when the connection ended or went quiet.
    std::string receive(int timeout_ms = 10000) {
        std::string header;
        if (!read_exact(4, &header, timeout_ms))
            return "";
        std::string body;
        if (!read_exact(read_be32(header.data()), &body, timeout_ms))
            return "";
        // The first body byte counts the padding at the end. With a length field of 12 and padding
        // 10, one byte of payload remains.
        const uint8_t padding = static_cast<uint8_t>(body[0]);
        return body.substr(1, body.size() - 1 - padding);
    }
    bool read_exact(uint32_t n, std::string* out, int timeout_ms) {
        out->clear();
        while (out->size() < n) {
            // The timeout applies to each wait, not to the whole read, so a message that trickles
            // in may take longer than timeout_ms.
            pollfd p{wire_, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) != 1)
                return false;
            char chunk[4096];
            // Never asks for more than is still missing, so the start of a following packet stays
            // in the socket for the next receive().
            const ssize_t got = read(wire_, chunk, std::min<size_t>(sizeof chunk, n - out->size()));
            if (got <= 0)
                return false;
            out->append(chunk, static_cast<size_t>(got));
        }
        return true;
    }
    // Waits until the screen holds `text`.
    bool shows(const std::string& text, int timeout_ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            char chunk[4096];
            ssize_t n;
            while ((n = read(screen_, chunk, sizeof chunk)) > 0)
                screen_text_.append(chunk, static_cast<size_t>(n));
            // Searches all the text gathered so far, so a prompt that was shown earlier matches at
            // once. To wait for a repeated prompt, include the text before it or clear
            // screen_text_ first.
            if (screen_text_.find(text) != std::string::npos)
                return true;
            // Checked after the read and the search, so a timeout of 0 still makes one full pass
            // over the pipe.
            if (std::chrono::steady_clock::now() >= end)
                return false;
            pollfd p{screen_, POLLIN, 0};
            poll(&p, 1, 50);
        }
    }
    void type(const std::string& text) { ASSERT_EQ(write(keys_, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    int exit_status(int timeout_ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        int status = 0;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= end)
                return -1;
            // Waits for a text that is not expected to come, which paces the loop and keeps the
            // pipe drained, so the client cannot block on a full one and fail to exit.
            shows("\x01", 20);
        }
        // The child is reaped, so TearDown() must not signal this pid again. On a timeout pid_ is
        // kept, and TearDown() kills the client.
        pid_ = -1;
        // Picks up what the client wrote just before it exited; tests can then search screen_text_
        // without waiting.
        shows("\x01", 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The service request and the "none" request, answered with the methods given.
    void begin(const std::string& methods) {
        ASSERT_EQ(receive(), std::string(1, SSH2_MSG_SERVICE_REQUEST) + ssh_string("ssh-userauth"));
        send(std::string(1, SSH2_MSG_SERVICE_ACCEPT) + ssh_string("ssh-userauth"));
        ASSERT_EQ(receive(), std::string(1, SSH2_MSG_USERAUTH_REQUEST) + ssh_string("me") +
                                 ssh_string("ssh-connection") + ssh_string("none"));
        send(std::string(1, SSH2_MSG_USERAUTH_FAILURE) + ssh_string(methods) + std::string(1, '\0'));
    }

    pid_t pid_ = -1;
    int wire_ = -1;
    int keys_ = -1;
    int screen_ = -1;
    std::string screen_text_;
};

TEST_F(ScriptedLogin, ServerTextsShowEncodedAndNoPromptsGetAnEmptyAnswer) {
    ASSERT_EQ(receive(), std::string(1, SSH2_MSG_SERVICE_REQUEST) + ssh_string("ssh-userauth"));
    send(std::string(1, SSH2_MSG_SERVICE_ACCEPT) + ssh_string("ssh-userauth"));
    receive();
    // The banner comes before the first question, as written (no line end added), encoded.
    send(std::string(1, 53) + ssh_string("Welcome\x1b[5m\r\n") + ssh_string(""));
    send(std::string(1, SSH2_MSG_USERAUTH_FAILURE) + ssh_string("keyboard-interactive") + std::string(1, '\0'));
    const std::string request = receive();
    ASSERT_EQ(request, std::string(1, SSH2_MSG_USERAUTH_REQUEST) + ssh_string("me") + ssh_string("ssh-connection") +
                           ssh_string("keyboard-interactive") + ssh_string("") + ssh_string(""));
    // A server that tries to retitle the window, clear the screen and make the terminal answer
    // a cursor report into the client's input while the answer is typed.
    send(std::string(1, INFO_REQUEST) + ssh_string("\x1b]0;owned\x07Name") + ssh_string("Say\x1b[2J it") +
         ssh_string("") + u32(1) + ssh_string("\x1b[6nCode: ") + std::string(1, '\1'));
    ASSERT_TRUE(shows("\\033[6nCode: ")) << screen_text_;
    type("42\r");
    EXPECT_EQ(receive(), std::string(1, INFO_RESPONSE) + u32(1) + ssh_string("42"));
    // Only the escape is spelled out as \033. The \a here is the bell byte itself, which passes
    // unchanged, and the client adds the line end.
    EXPECT_NE(screen_text_.find("\\033]0;owned\aName\r\n"), std::string::npos) << screen_text_;
    EXPECT_NE(screen_text_.find("Say\\033[2J it\r\n"), std::string::npos) << screen_text_;
    EXPECT_EQ(screen_text_.find("Welcome\\033[5m\r\n"), 0u) << screen_text_;
    EXPECT_EQ(screen_text_.find('\x1b'), std::string::npos) << screen_text_;
    send(std::string(1, INFO_REQUEST) + ssh_string("") + ssh_string("") + ssh_string("") + u32(0));
    EXPECT_EQ(receive(), std::string(1, INFO_RESPONSE) + u32(0));
    send(std::string(1, SSH2_MSG_USERAUTH_SUCCESS));
    EXPECT_EQ(exit_status(), 0);
    EXPECT_NE(screen_text_.find("authenticated"), std::string::npos) << screen_text_;
}

TEST_F(ScriptedLogin, AnAbandonedPasswordChangeEndsTheClient) {
    begin("password");
    ASSERT_TRUE(shows("me@host's password: ")) << screen_text_;
    type("old-secret\r");
    EXPECT_EQ(receive(), std::string(1, SSH2_MSG_USERAUTH_REQUEST) + ssh_string("me") + ssh_string("ssh-connection") +
                             ssh_string("password") + std::string(1, '\0') + ssh_string("old-secret"));
    send(std::string(1, PASSWD_CHANGEREQ) + ssh_string("Expired\x1b[2J") + ssh_string(""));
    ASSERT_TRUE(shows("Enter me@host's old password: ")) << screen_text_;
    EXPECT_NE(screen_text_.find("Expired\\033[2J\r\n"), std::string::npos) << screen_text_;
    type("old-secret\r");
    ASSERT_TRUE(shows("Enter me@host's new password: ")) << screen_text_;
    type("new-one\r");
    ASSERT_TRUE(shows("Retype me@host's new password: ")) << screen_text_;
    type("new-two\r");
    ASSERT_TRUE(shows("Mismatch; try again, EOF to quit.\r\n")) << screen_text_;
    // The first new-password prompt is still in screen_text_, so the mismatch line is part of the
    // search to prove that a second prompt followed it.
    ASSERT_TRUE(shows("Mismatch; try again, EOF to quit.\r\nEnter me@host's new password: ")) << screen_text_;
    close(keys_);
    keys_ = -1;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(exit_status(), 255);
    // Needs its own limit because exit_status() would accept an exit after up to 10 seconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_NE(screen_text_.find("Permission denied (password).\r\n"), std::string::npos) << screen_text_;
    // Nothing of the abandoned change was sent, and no secret was shown.
    EXPECT_EQ(receive(1000), "");
    for (const char* secret : {"old-secret", "new-one", "new-two"})
        EXPECT_EQ(screen_text_.find(secret), std::string::npos) << screen_text_;
}

TEST_F(ScriptedLogin, AConfirmedPasswordChangeIsSent) {
    begin("password");
    ASSERT_TRUE(shows("me@host's password: ")) << screen_text_;
    type("old\r");
    receive();
    send(std::string(1, PASSWD_CHANGEREQ) + ssh_string("") + ssh_string(""));
    // Typed ahead without waiting for the prompts: the pipe holds the old password, the new one
    // and its repeat until the client asks for each.
    for (const char* answer : {"old\r", "fresh\r", "fresh\r"})
        type(answer);
    EXPECT_EQ(receive(), std::string(1, SSH2_MSG_USERAUTH_REQUEST) + ssh_string("me") + ssh_string("ssh-connection") +
                             ssh_string("password") + std::string(1, '\1') + ssh_string("old") + ssh_string("fresh"));
    send(std::string(1, SSH2_MSG_USERAUTH_SUCCESS));
    EXPECT_EQ(exit_status(), 0) << screen_text_;
}

// The client runs one authentication after another in one process: each counts its own
// attempts, so the later ones still answer keyboard-interactive questions and ask for a password.
class RepeatedLogin : public ScriptedLogin {
protected:
    // Must match the number of rounds in the test's loop, since the child exits with 0 only after
    // this many successes.
    int logins() const override { return 4; }
};

TEST_F(RepeatedLogin, EachAuthenticationCountsItsOwnAttempts) {
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        begin(i % 2 ? "password" : "keyboard-interactive");
        if (i % 2) {
            ASSERT_TRUE(shows("me@host's password: ")) << screen_text_;
            // Forgets this prompt, or round 3 would find the one from round 1 and type before the
            // client had asked.
            screen_text_.clear();
            type("secret\r");
            ASSERT_EQ(receive(), std::string(1, SSH2_MSG_USERAUTH_REQUEST) + ssh_string("me") +
                                     ssh_string("ssh-connection") + ssh_string("password") +
                                     std::string(1, '\0') + ssh_string("secret"));
        } else {
            ASSERT_EQ(receive(), std::string(1, SSH2_MSG_USERAUTH_REQUEST) + ssh_string("me") +
                                     ssh_string("ssh-connection") + ssh_string("keyboard-interactive") +
                                     ssh_string("") + ssh_string(""));
            send(std::string(1, INFO_REQUEST) + ssh_string("") + ssh_string("") + ssh_string("") + u32(0));
            ASSERT_EQ(receive(), std::string(1, INFO_RESPONSE) + u32(0));
        }
        send(std::string(1, SSH2_MSG_USERAUTH_SUCCESS));
    }
    EXPECT_EQ(exit_status(), 0) << screen_text_;
}

}  // namespace
