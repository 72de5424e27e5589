// The client's login against Debian's sshd as a user meets it: the host-key question asked once
// and remembered, a changed host key refused, key files with and without passphrases, passwords
// and keyboard-interactive answers typed at prompts on the screen, and batch mode.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "transport_support.h"

namespace {

// Serves both as the account's password and as the passphrase of the locked keys. Tests search the
// client's output for it to show that what is typed at a prompt is not echoed. It is put between
// single quotes in shell commands, so it must not contain a single quote itself.
const char* const LOGIN_PASSWORD = "Melvoro-Sesame-42";

// Waits until the output holds `text` `n` times (a bounded wait).
bool expect_count(ClientHarness& client, const std::string& text, size_t n, int timeout_ms = 15000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    // The count is taken before the clock is checked, so text that arrived by the deadline still
    // counts. With `n` 0 the function returns true at once.
    while (count_of(client.output(), text) < n) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        // This text is not expected to turn up, so the call is simply a wait of up to 100 ms for
        // more output before counting again. The total wait can therefore run past `timeout_ms` by
        // about one such slice.
        client.expect(std::string("\x01no such text\x01"), 100);
    }
    return true;
}

// The client started against one sshd, with its own known-hosts file and configuration.
class LoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir();
        // Only the path is set here. No file is created, so a test begins with no known host
        // unless it writes one with trust() or spit().
        known_hosts_ = dir_ + "/known_hosts";
        config_ = dir_ + "/config";
        spit(config_, "");
        chmod(config_.c_str(), 0600);
    }
    void TearDown() override { remove_tree(dir_); }

    // The usual way to address an sshd started by the test; command_to_port() serves tests that
    // have only a port and no sshd.
    std::vector<std::string> command(SshdPeer& sshd, const std::vector<std::string>& options,
                                     const std::string& identity = "") {
        return command_to_port(sshd.port(), options, identity);
    }
    std::vector<std::string> command_to_port(int port, const std::vector<std::string>& options,
                                             const std::string& identity = "") {
        // The client is pointed away from the account's and the machine's own configuration and
        // known hosts, so the result does not depend on where the test runs. With no identity
        // given, a key path that does not exist is named, which keeps real key files of the
        // account out of the login.
        std::vector<std::string> argv{SSH_LOGIN_DRIVER, "-F", config_, "-o", "UserKnownHostsFile " + known_hosts_,
                                      "-o", "GlobalKnownHostsFile /dev/null", "-o",
                                      "UserKnownHostsFile2 /dev/null/none", "-o", "GlobalKnownHostsFile2 /dev/null/none",
                                      "-o", "IdentityFile " + (identity.empty() ? dir_ + "/no_such_key" : identity)};
        // Each option is one "Keyword value" string and needs its own -o. Further IdentityFile
        // options add to the one above instead of replacing it, which the test with many key files
        // relies on.
        for (const std::string& option : options) {
            argv.push_back("-o");
            argv.push_back(option);
        }
        argv.push_back("127.0.0.1");
        argv.push_back(std::to_string(port));
        return argv;
    }
    void trust(SshdPeer& sshd) {
        spit(known_hosts_, "[127.0.0.1]:" + std::to_string(sshd.port()) + " " + slurp(sshd.host_public_key()));
    }
    // Makes a key pair and returns the private key's path; the public half is beside it with
    // ".pub" added. PEM is asked for because the client skips files in the OpenSSH private key
    // format. Only RSA is given a size, the other types keep ssh-keygen's default. The passphrase
    // goes between single quotes in the shell command and must not contain one.
    std::string make_key(const std::string& name, const std::string& type, const std::string& passphrase = "") {
        const std::string path = dir_ + "/" + name;
        run_command("ssh-keygen -q -m PEM -t " + type + (type == "rsa" ? " -b 2048" : "") + " -N '" + passphrase +
                    "' -f " + path + " 2>&1");
        return path;
    }
    // What `ssh-keygen -l` says a key's SHA256 fingerprint is ("SHA256:" and base64).
    static std::string sha256_fingerprint(const std::string& public_key_file) {
        // ssh-keygen prints a line such as "2048 SHA256:abc comment (RSA)". The cut runs from
        // "SHA256:" to the next space, here "SHA256:abc". An empty string means no fingerprint was
        // printed.
        const std::string text = run_command("ssh-keygen -l -E sha256 -f " + public_key_file + " 2>&1");
        const size_t at = text.find("SHA256:");
        return at == std::string::npos ? "" : text.substr(at, text.find(' ', at) - at);
    }
    // The host key's fingerprint as the client shows it: the SHA256 form, and beside it what
    // `ssh-keygen -l -E md5` says (hex with colons).
    static std::string shown_fingerprint(const std::string& public_key_file) {
        const std::string text = run_command("ssh-keygen -l -E md5 -f " + public_key_file + " 2>&1");
        const size_t at = text.find("MD5:");
        // An MD5 fingerprint is 16 bytes, printed as 32 hex digits with 15 colons between them,
        // which makes 47 characters. The 4 steps over "MD5:" itself.
        return at == std::string::npos ? "" : sha256_fingerprint(public_key_file) + " (MD5 " + text.substr(at + 4, 47) + ")";
    }

    std::string dir_;
    std::string known_hosts_;
    std::string config_;
};

// Goes through four first connections, plain and hashed entries each with a lower-case and an
// upper-case yes. After each pair a connection without any harness to answer prompts must go
// through on the entry just stored.
TEST_F(LoginTest, TheFirstConnectionAsksAboutTheHostKeyAndRemembersAYes) {
    SshdPeer sshd;
    ASSERT_TRUE(sshd.start("rsa")) << sshd.why();
    const std::string key = sshd.user_key();
    const std::string host = "[127.0.0.1]:" + std::to_string(sshd.port());
    const std::string fingerprint = shown_fingerprint(sshd.host_public_key());
    // Stops here if ssh-keygen gave no fingerprint, since the question built from it below could
    // then not match and the failure would point at the client.
    ASSERT_EQ(fingerprint.rfind("SHA256:", 0), 0u) << fingerprint;
    const std::string question = "The authenticity of host '" + host + " (" + host +
                                 ")' can't be established.\nRSA key fingerprint is " + fingerprint +
                                 ".\nAre you sure you want to continue connecting (yes/no)? ";
    for (const char* hashed : {"no", "yes"}) {
        for (const char* answer : {"yes", "YES"}) {
            SCOPED_TRACE(std::string(answer) + " hashed " + hashed);
            // The entry stored by the previous round has to go, or the client would know the host
            // and not ask.
            unlink(known_hosts_.c_str());
            ClientHarness client;
            ASSERT_TRUE(client.start(command(sshd, {std::string("HashKnownHosts ") + hashed}, key)));
            ASSERT_TRUE(client.expect(question)) << client.output();
            client.answer(std::string(answer) + "\r");
            EXPECT_EQ(client.wait_exit(), 0) << client.output();
            EXPECT_NE(client.output().find("Warning: Permanently added '" + host + "' (RSA) to the list of known hosts."),
                      std::string::npos)
                << client.output();
            EXPECT_NE(client.output().find("logged in"), std::string::npos) << client.output();
            const std::string entries = slurp(known_hosts_);
            EXPECT_EQ(count_of(entries, "\n"), 1u) << entries;
            // rfind with position 0 only matches at the very start of the file. A hashed entry
            // begins with "|1|" and hides the host's name; a plain one begins with the host and
            // the key type.
            EXPECT_EQ(entries.rfind(std::string(hashed) == "yes" ? "|1|" : host + " ssh-rsa ", 0), 0u) << entries;
            int status = 0;
            // A hashed name is salted, so its text cannot be compared with an expected value.
            // ssh-keygen looks the host up instead, and its exit status tells whether the entry
            // really belongs to this host and port.
            const std::string found = run_command("ssh-keygen -F '" + host + "' -f " + known_hosts_ + " 2>&1", &status);
            EXPECT_EQ(status, 0) << found;
        }
        // Known now: no question.
        const ProgramResult again = run_program(command(sshd, {}, key));
        EXPECT_EQ(again.status, 0) << again.output;
        EXPECT_EQ(again.output.find("authenticity"), std::string::npos) << again.output;
    }
    // A file that ssh-keygen hashed is read.
    trust(sshd);
    run_command("ssh-keygen -q -H -f " + known_hosts_ + " 2>&1");
    // Makes sure the file was really hashed; otherwise the run below would only repeat the check
    // of a plain entry.
    ASSERT_EQ(slurp(known_hosts_).rfind("|1|", 0), 0u);
    const ProgramResult hashed = run_program(command(sshd, {}, key));
    EXPECT_EQ(hashed.status, 0) << hashed.output;
    EXPECT_EQ(hashed.output.find("authenticity"), std::string::npos) << hashed.output;
}

TEST_F(LoginTest, AnythingButAWholeYesLeavesTheHostUntrusted) {
    SshdPeer sshd;
    ASSERT_TRUE(sshd.start("rsa")) << sshd.why();
    struct Case {
        std::vector<std::string> answers;
    };
    // "yesterday" begins with "yes" and must still not count as one. It and "maybe" bring the
    // question back, while an empty line and "no" end the matter at the first answer.
    const Case cases[] = {{{"yesterday", "maybe", "no"}}, {{""}}, {{"no"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.front());
        ClientHarness client;
        ASSERT_TRUE(client.start(command(sshd, {}, sshd.user_key())));
        ASSERT_TRUE(client.expect("(yes/no)? ")) << client.output();
        for (size_t i = 0; i < c.answers.size(); i++) {
            // Waits for the repeated question before each further answer, so that answers are not
            // typed ahead. For the first answer `i` is 0 and this passes at once, the original
            // question having been seen above.
            ASSERT_TRUE(expect_count(client, "Please type 'yes' or 'no': ", i)) << client.output();
            client.answer(c.answers[i] + "\r");
        }
        EXPECT_EQ(client.wait_exit(), 255) << client.output();
        // Every answer but the last is met with one repeated question: two for the three answers
        // of the first case, none for the other two cases.
        EXPECT_EQ(count_of(client.output(), "Please type 'yes' or 'no': "), c.answers.size() - 1) << client.output();
        EXPECT_NE(client.output().find("Host key verification failed.\r\n"), std::string::npos) << client.output();
        // A refusal must leave no entry behind, or the next case would meet a known host.
        EXPECT_EQ(slurp(known_hosts_), "");
    }
    // The session's input closed at the question: no answer is a no, at once.
    ClientHarness client;
    ASSERT_TRUE(client.start(command(sshd, {}, sshd.user_key())));
    ASSERT_TRUE(client.expect("(yes/no)? ")) << client.output();
    // Closing the input takes the place of an answer. The client must treat the end of input as a
    // refusal and not wait for more.
    client.close_input();
    EXPECT_EQ(client.wait_exit(), 255) << client.output();
    EXPECT_NE(client.output().find("Host key verification failed."), std::string::npos) << client.output();
}

TEST_F(LoginTest, TheQuestionMentionsKeysOfOtherTypesKnownForTheHost) {
    SshdPeer sshd;
    ASSERT_TRUE(sshd.start("rsa")) << sshd.why();
    const std::string host = "[127.0.0.1]:" + std::to_string(sshd.port());
    const std::string dsa = make_key("dsa_host_key", "dsa");
    // The entry has the right host but a key of another type. An RSA key here would make the host
    // count as changed instead of unknown, and no question would be asked.
    spit(known_hosts_, host + " " + slurp(dsa + ".pub"));
    ClientHarness client;
    ASSERT_TRUE(client.start(command(sshd, {}, sshd.user_key())));
    ASSERT_TRUE(client.expect("(yes/no)? ")) << client.output();
    client.answer("no\r");
    EXPECT_EQ(client.wait_exit(), 255) << client.output();
    // The ":1" is the line in the known-hosts file where the DSA key stands.
    EXPECT_NE(client.output().find("WARNING: DSA key found for host " + host + "\nin " + known_hosts_ + ":1\n"),
              std::string::npos)
        << client.output();
    EXPECT_NE(client.output().find("can't be established\nbut keys of different type are already known for this "
                                   "host.\nRSA key fingerprint is "),
              std::string::npos)
        << client.output();
}

// A host that known_hosts knows only by ed25519 or ecdsa keys (what today's ssh writes) is not
// met as a new one: before the question, or the refusal under strict checking, the client names
// each such line with its key's SHA256 fingerprint and gives the fingerprint of the key the host
// presents. An RSA line for the host logs in as before, without a word.
TEST_F(LoginTest, KeysOfTypesThisClientCannotCheckAreNamedBeforeTheQuestion) {
    SshdPeer sshd;
    ASSERT_TRUE(sshd.start("rsa")) << sshd.why();
    const std::string host = "[127.0.0.1]:" + std::to_string(sshd.port());
    const std::string key = sshd.user_key();
    struct Kind {
        std::string type;
        std::string line;
        std::string fingerprint;
    };
    // Position 0 holds the ed25519 key and position 1 the ecdsa key. The `lines` of the cases
    // below are indexes into this vector, so the order of the loop matters.
    std::vector<Kind> kinds;
    for (const char* type : {"ed25519", "ecdsa"}) {
        const std::string path = dir_ + "/other_host_key_" + type;
        run_command(std::string("ssh-keygen -q -t ") + type + " -N '' -f " + path + " 2>&1");
        const std::string public_line = slurp(path + ".pub");
        // The type is the first word of the public key line, such as "ssh-ed25519". It is taken
        // from there because the client is expected to print that name, not the short one given to
        // ssh-keygen.
        kinds.push_back({public_line.substr(0, public_line.find(' ')), host + " " + public_line,
                         sha256_fingerprint(path + ".pub")});
        ASSERT_FALSE(kinds.back().fingerprint.empty());
    }
    const std::string presented = shown_fingerprint(sshd.host_public_key());
    const std::string rsa_line = host + " " + slurp(sshd.host_public_key());
    struct Case {
        const char* name;
        std::vector<int> lines;  // kinds written, in order; -1 the host's own RSA line
        bool hashed;
        const char* strict;
    };
    const Case cases[] = {
        {"only an ed25519 line", {0}, false, "ask"},
        {"ed25519 and ecdsa lines", {0, 1}, false, "ask"},
        {"hashed lines", {1, 0}, true, "ask"},
        {"strict checking refuses", {0, 1}, false, "yes"},
        {"an RSA line beside them logs in", {0, -1, 1}, false, "ask"},
    };
    // Each case writes its own known-hosts file, runs the client once, and then either expects a
    // plain login or checks the warning text piece by piece.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string entries;
        for (int kind : c.lines)
            entries += kind < 0 ? rsa_line : kinds[static_cast<size_t>(kind)].line;
        spit(known_hosts_, entries);
        // Hashing rewrites the file in place and keeps one line per key in the same order, so the
        // line numbers expected below hold for this case too.
        if (c.hashed)
            run_command("ssh-keygen -q -H -f " + known_hosts_ + " 2>&1");
        ClientHarness client;
        ASSERT_TRUE(client.start(command(sshd, {std::string("StrictHostKeyChecking ") + c.strict}, key)));
        // A -1 among the lines means the host's real RSA key is in the file. The client can then
        // check the host, and must log in without mentioning the other lines.
        const bool known = std::find(c.lines.begin(), c.lines.end(), -1) != c.lines.end();
        if (known) {
            EXPECT_EQ(client.wait_exit(), 0) << client.output();
            EXPECT_EQ(client.output().find("cannot check"), std::string::npos) << client.output();
            continue;
        }
        // Under strict checking there is no question to answer; the client refuses by itself, and
        // waiting for a prompt would only fail.
        if (std::string(c.strict) == "ask") {
            ASSERT_TRUE(client.expect("(yes/no)? ")) << client.output();
            client.answer("no\r");
        }
        EXPECT_EQ(client.wait_exit(), 255) << client.output();
        const std::string& out = client.output();
        std::vector<std::string> said = {"WARNING: " + host + " is already known by keys this client cannot check:\r\n"};
        for (size_t i = 0; i < c.lines.size(); i++) {
            const Kind& kind = kinds[static_cast<size_t>(c.lines[i])];
            said.push_back("  " + known_hosts_ + ":" + std::to_string(i + 1) + ": " + kind.type + " key " +
                           kind.fingerprint + "\r\n");
        }
        said.push_back("The RSA key the host presents now has the fingerprint " + presented + ".\r\n");
        said.push_back(std::string(c.strict) == "ask"
                           ? "but keys of different type are already known for this host.\nRSA key fingerprint is " +
                                 presented + "."
                           : "No RSA host key is known for " + host + " and you have requested strict checking.");
        // Each search starts where the last match ended, so the texts must appear in this order
        // and not just somewhere. A missing text leaves the position alone, which lets the
        // remaining ones still be checked.
        size_t at = 0;
        for (const std::string& text : said) {
            const size_t found = out.find(text, at);
            EXPECT_NE(found, std::string::npos) << text << "\n" << out;
            if (found != std::string::npos)
                at = found + text.size();
        }
        EXPECT_EQ(out.find("logged in"), std::string::npos) << out;
    }
}

TEST_F(LoginTest, AChangedHostKeyIsRefusedAndNeverReopensPasswords) {
    SshdPeer sshd;
    ASSERT_TRUE(sshd.start("rsa")) << sshd.why();
    const std::string key = sshd.user_key();
    // The host's entry holds another key, as after sshd came back with a new host key.
    const std::string old_key = make_key("old_host_key", "rsa");
    const std::string entries =
        "# hosts\n[127.0.0.1]:" + std::to_string(sshd.port()) + " " + slurp(old_key + ".pub");
    spit(known_hosts_, entries);
    const std::string fingerprint = shown_fingerprint(sshd.host_public_key());

    // No StrictHostKeyChecking is given here, so the client's default setting alone must already
    // refuse a changed key.
    const ProgramResult strict = run_program(command(sshd, {}, key));
    EXPECT_EQ(strict.status, 255) << strict.output;
    for (const std::string& line :
         {std::string("@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\r\n"),
          "The fingerprint for the RSA key sent by the remote host is\n" + fingerprint + ".\r\n",
          "Add correct host key in " + known_hosts_ + " to get rid of this message.\r\n",
          "Offending key in " + known_hosts_ + ":2\r\n",
          std::string("RSA host key for 127.0.0.1 has changed and you have requested strict checking.\r\n"),
          std::string("Host key verification failed.\r\n")})
        EXPECT_NE(strict.output.find(line), std::string::npos) << line << "\n" << strict.output;
    // The refusal has to come before any authentication, so not even the name of the password
    // method may appear.
    EXPECT_EQ(strict.output.find("password"), std::string::npos) << strict.output;
    EXPECT_EQ(slurp(known_hosts_), entries);

    // Not strict: the risky methods go off and stay off; only the key logs in.
    const std::string disabled[] = {
        "Password authentication is disabled to avoid man-in-the-middle attacks.\r\n",
        "Keyboard-interactive authentication is disabled to avoid man-in-the-middle attacks.\r\n",
    };
    // With checking relaxed the connection goes on in spite of the wrong key, but a password typed
    // now could reach an impostor. A public key login does not hand over a reusable secret, so it
    // is still allowed.
    const ProgramResult with_key = run_program(command(sshd, {"StrictHostKeyChecking no"}, key));
    EXPECT_EQ(with_key.status, 0) << with_key.output;
    for (const std::string& line : disabled)
        EXPECT_NE(with_key.output.find(line), std::string::npos) << with_key.output;
    EXPECT_TRUE(sshd.log_has("Accepted publickey")) << sshd.log();
    const ProgramResult without_key = run_program(command(sshd, {"StrictHostKeyChecking no"}), 30000);
    EXPECT_EQ(without_key.status, 255) << without_key.output;
    // The colon matters in this search and the next. The list in "Permission denied (...)" may
    // name the password method, and only a prompt would have the word followed by a colon. The
    // capitalised form is the prompt that PAM shows.
    EXPECT_EQ(without_key.output.find("password:"), std::string::npos) << without_key.output;
    EXPECT_EQ(without_key.output.find("Password:"), std::string::npos) << without_key.output;
    EXPECT_NE(without_key.output.find("Permission denied ("), std::string::npos) << without_key.output;
    // The old entry must survive even the relaxed runs; the new key is not written over it or
    // added beside it.
    EXPECT_EQ(slurp(known_hosts_), entries);
}

TEST_F(LoginTest, ARevokedHostKeyIsRefusedWithItsOwnWarning) {
    SshdPeer sshd;
    ASSERT_TRUE(sshd.start("rsa")) << sshd.why();
    const std::string key = sshd.user_key();
    const std::string fingerprint = shown_fingerprint(sshd.host_public_key());
    // The host's own entry is right; a later line marks that very key revoked for every host.
    trust(sshd);
    const std::string entries = slurp(known_hosts_) + "@revoked * " + slurp(sshd.host_public_key());
    spit(known_hosts_, entries);
    // A revoked key is refused even with checking set to "no", the setting under which a merely
    // changed key is let through.
    for (const char* strict : {"ask", "no"}) {
        SCOPED_TRACE(strict);
        const ProgramResult result = run_program(command(sshd, {std::string("StrictHostKeyChecking ") + strict}, key));
        EXPECT_EQ(result.status, 255) << result.output;
        for (const std::string& line :
             {std::string("@         WARNING: THE HOST KEY HAS BEEN REVOKED!         @\r\n"),
              "The fingerprint of the revoked RSA key is\n" + fingerprint + ".\r\n",
              "Revoked key in " + known_hosts_ + ":2\r\n", std::string("Host key verification failed.\r\n")})
            EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;
        EXPECT_EQ(result.output.find("logged in"), std::string::npos) << result.output;
        EXPECT_FALSE(sshd.log_has("Accepted publickey", 0)) << sshd.log();
    }
    EXPECT_EQ(slurp(known_hosts_), entries);
}

// Configuration lines written for today's ssh that this client cannot honour: each is named with
// its file and line, and the client ends before it connects anywhere.
TEST_F(LoginTest, ConfigurationLinesThisClientCannotHonourStopItBeforeConnecting) {
    struct Case {
        const char* lines;
        std::string says;
    };
    const Case cases[] = {
        {"StrictHostKeyChecking accept-new", "line 2: StrictHostKeyChecking \"accept-new\" is not supported"},
        {"Ciphers +aes128-cbc", "line 2: Ciphers \"+aes128-cbc\" is not supported"},
        {"HostKeyAlgorithms +ssh-rsa", "line 2: HostKeyAlgorithms \"+ssh-rsa\" is not supported"},
        {"Host 127.0.0.1\n    ProxyJump jump@127.0.0.2:2222", "line 3: ProxyJump is not supported"},
        {"Match host 127.0.0.1\n    HostName 127.0.0.2", "line 2: Match is not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // A fresh listener for each case, so a connection made in one case cannot be mistaken for
        // one made in another.
        LoopbackServer target;
        spit(config_, std::string("# written for today's ssh\n") + c.lines + "\n");
        const ProgramResult result = run_program(command_to_port(target.port(), {}), 30000);
        EXPECT_EQ(result.status, 255) << result.output;
        EXPECT_NE(result.output.find(config_ + " " + c.says + " by this client"), std::string::npos) << result.output;
        // The client has ended: a connection it made would be waiting to be accepted.
        EXPECT_FALSE(target.accept_peer(100)) << result.output;
    }
}

// The configuration as people write it, through the whole client on pipes with the window's
// vector (no port at the SSH port): each case reaches the session at sshd, or stops before
// connecting; a listener on the port the client must not use sees no connection.
TEST_F(LoginTest, TheConfigurationIsHonouredAsWritten) {
    SshdPeer sshd;
    ASSERT_TRUE(sshd.start("rsa")) << sshd.why();
    // The entry is stored under 127.0.0.1. The names "box" and "127" lead there through HostName,
    // so no host-key question gets in the way of the sessions.
    trust(sshd);
    const std::string key = sshd.user_key();
    struct Case {
        const char* name;
        const char* config;  // {sshd} and {wrong} stand for the ports
        const char* host;
        const char* stops;  // null: the session starts; {config} stands for the file's path
    };
    // In the first case "box" matches both "*" and "!box"; the negated pattern wins, the section
    // is passed over, and its port and user are not taken. "%h.0.0.1" with the name 127 gives
    // 127.0.0.1. "%h%%x" gives "127%x", which cannot be resolved, so that client stops without
    // connecting.
    const Case cases[] = {
        {"a negated pattern keeps the catch-all section away",
         "Host * !box\n  Port {wrong}\n  User nobody\nHost box\n  HostName 127.0.0.1\n  Port {sshd}\n", "box",
         nullptr},
        {"a negated pattern for the host given", "Host * !127.0.0.1\n  Port {wrong}\nHost *\n  Port {sshd}\n",
         "127.0.0.1", nullptr},
        {"HostName built from the name given", "Host 127\n  HostName %h.0.0.1\n  Port {sshd}\n", "127", nullptr},
        {"lines this client cannot honour in sections for other hosts",
         "Host github.com\n  StrictHostKeyChecking accept-new\nHost oldrouter\n  Ciphers +aes128-cbc\n"
         "  KexAlgorithms +diffie-hellman-group1-sha1\n  Port {wrong}\nHost *\n  Port {sshd}\n",
         "127.0.0.1", nullptr},
        {"the port of the configuration at the window's SSH port", "Host 127.0.0.1\n  Port {sshd}\n", "127.0.0.1",
         nullptr},
        {"a key exchange list it has one of",
         "KexAlgorithms curve25519-sha256,diffie-hellman-group-exchange-sha256\nPort {sshd}\n", "127.0.0.1",
         nullptr},
        {"a key exchange list it cannot meet", "KexAlgorithms curve25519-sha256\nPort {wrong}\n", "127.0.0.1",
         "{config} line 1: KexAlgorithms \"curve25519-sha256\" is not supported by this client."},
        {"%% in HostName is one %", "Host 127\n  HostName %h%%x\n  Port {wrong}\n", "127",
         "Could not resolve hostname 127%x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackServer wrong;
        std::string config = c.config;
        // Puts the real port numbers in place of the markers. Each search starts again from the
        // front, and the loop ends because a number in digits cannot contain a marker.
        for (const auto& [from, to] : {std::pair<std::string, int>{"{sshd}", sshd.port()},
                                       std::pair<std::string, int>{"{wrong}", wrong.port()}})
            for (size_t at = config.find(from); at != std::string::npos; at = config.find(from))
                config.replace(at, from.size(), std::to_string(to));
        // These lines land in whatever Host section comes last in the case's text. That section
        // must match the case's host, or the known-hosts file and the key would not apply. A new
        // case has to keep to this.
        spit(config_, config + "UserKnownHostsFile " + known_hosts_ + "\nGlobalKnownHostsFile /dev/null\nIdentityFile " +
                          key + "\n");
        ClientHarness client;
        // Here the file paths come from the configuration file and not from -o options. The
        // doubled -t asks for a terminal even though the client's own input is not one.
        ASSERT_TRUE(client.start({SSH_CLIENT_DRIVER, "ssh", "-F", config_, "-2", "-l", test_user(), "-t", "-t",
                                  c.host}));
        if (c.stops == nullptr) {
            EXPECT_TRUE(client.expect("\x02", 30000)) << client.output();
            client.answer("exit\r");
            EXPECT_EQ(client.wait_exit(30000), 0) << client.output();
        } else {
            EXPECT_EQ(client.wait_exit(30000), 255) << client.output();
            std::string says = c.stops;
            // "{config}" is 8 characters long and is expected only at the start of the text, where
            // the real path replaces it.
            if (says.rfind("{config}", 0) == 0)
                says.replace(0, 8, config_);
            EXPECT_NE(client.output().find(says), std::string::npos) << client.output();
        }
        // Holds for both outcomes: a session must have gone to sshd's port, and a client that
        // stopped must not have connected at all.
        EXPECT_FALSE(wrong.accept_peer(100)) << client.output();
    }
}

// Key files of kinds this client cannot read (the format ssh-keygen writes by default, ed25519
// and ecdsa keys, an RSA key under 1024 bits) are each skipped with one message and no
// passphrase question; the usable key beside them logs in.
TEST_F(LoginTest, KeysThisClientCannotReadAreSkippedWithoutAPassphraseQuestion) {
    SshdPeer sshd;
    // With both password methods off, only a key can log in, so a successful exit proves that the
    // usable key was reached after all the others.
    ASSERT_TRUE(sshd.start("rsa", {"PasswordAuthentication no", "KbdInteractiveAuthentication no",
                                   "PubkeyAcceptedAlgorithms +ssh-rsa"}))
        << sshd.why();
    trust(sshd);
    struct Kind {
        const char* name;
        const char* keygen;  // ssh-keygen's options, or null for openssl's 768-bit RSA key
        const char* passphrase;
        const char* says;
    };
    // The locked variants matter most: the client has to recognise the kind of key without the
    // passphrase and skip the file before it would ask for one.
    const Kind kinds[] = {
        {"id_rsa_new", "-t rsa -b 2048", "", "the OpenSSH private key format"},
        {"id_rsa_new_locked", "-t rsa -b 2048", LOGIN_PASSWORD, "the OpenSSH private key format"},
        {"id_ed25519", "-t ed25519", "", "ed25519 keys are"},
        {"id_ed25519_locked", "-t ed25519", LOGIN_PASSWORD, "ed25519 keys are"},
        {"id_ecdsa", "-t ecdsa", "", "ecdsa keys are"},
        {"id_ecdsa_pem_locked", "-t ecdsa -m PEM", LOGIN_PASSWORD, "ecdsa keys are"},
        {"id_rsa_768", nullptr, "", "is too small: RSA 768 bits (at least 1024 are required); skipped."},
    };
    std::vector<std::string> options;
    for (const Kind& k : kinds) {
        const std::string path = dir_ + "/" + k.name;
        if (k.keygen != nullptr) {
            run_command(std::string("ssh-keygen -q ") + k.keygen + " -N '" + k.passphrase + "' -f " + path + " 2>&1");
            // The server would accept these keys, so if one is not used, that is the client's
            // decision and not a refusal by sshd.
            sshd.authorize(path + ".pub");
        } else {
            // ssh-keygen does not make RSA keys this small, so openssl does. The traditional form
            // is one the client can read, which leaves the size as the only reason to skip the
            // key.
            run_command("openssl genrsa -traditional -out " + path + " 768 2>&1");
            // A key file that others can read is skipped with a different warning, which would
            // hide the message about its size.
            chmod(path.c_str(), 0600);
        }
        ASSERT_EQ(access(path.c_str(), R_OK), 0) << k.name;
        options.push_back("IdentityFile " + path);
    }
    const std::string usable = make_key("id_rsa_pem", "rsa");
    sshd.authorize(usable + ".pub");
    // The usable key is named last, so the client has to get past each unreadable one before it.
    options.push_back("IdentityFile " + usable);
    ClientHarness client;
    ASSERT_TRUE(client.start(command(sshd, options)));
    const int status = client.wait_exit(30000);
    const std::string& out = client.output();
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("logged in"), std::string::npos) << out;
    EXPECT_EQ(out.find("passphrase"), std::string::npos) << out;
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.name);
        // The 768-bit key's text already starts with "is too small", so it follows the path
        // directly, while the others have " skipped: " in between. Because something follows the
        // name, "id_rsa_new" does not also match the message for "id_rsa_new_locked".
        const std::string message = "Key " + dir_ + "/" + k.name + (k.keygen != nullptr ? " skipped: " : " ") + k.says;
        EXPECT_EQ(count_of(out, message), 1u) << out;
    }
    EXPECT_TRUE(sshd.log_has("Accepted publickey")) << sshd.log();
}

TEST_F(LoginTest, AServerWithOnlyHostKeysThisClientLacksIsNamedWithWhatItOffers) {
    SshdPeer sshd;
    ASSERT_TRUE(sshd.start("ed25519")) << sshd.why();
    // The host is not put in the known-hosts file, and no question is expected: the two sides fail
    // to agree on an algorithm before a host key is shown.
    const ProgramResult result = run_program(command(sshd, {}, sshd.user_key()), 30000);
    EXPECT_EQ(result.status, 255) << result.output;
    EXPECT_NE(result.output.find("Unable to negotiate a host key algorithm: the server offers ssh-ed25519; this "
                                 "client supports rsa-sha2-512,rsa-sha2-256,ssh-rsa,ssh-dss"),
              std::string::npos)
        << result.output;
}

TEST_F(LoginTest, PublicKeysLogInWithTheirBestSignature) {
    struct Case {
        const char* type;
        std::vector<std::string> sshd_lines;
        const char* sshd_says;
    };
    // An RSA key can sign in several ways, and sshd's log must show the strongest, rsa-sha2-512,
    // and not the old ssh-rsa. Today's sshd turns down DSA keys by default, so the second case has
    // to allow them explicitly.
    const Case cases[] = {
        {"rsa", {}, "pkalg rsa-sha2-512"},
        {"dsa", {"PubkeyAcceptedAlgorithms +ssh-dss"}, "pkalg ssh-dss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        SshdPeer sshd;
        ASSERT_TRUE(sshd.start("rsa", c.sshd_lines)) << sshd.why();
        trust(sshd);
        const std::string key = make_key(std::string("id_") + c.type, c.type);
        sshd.authorize(key + ".pub");
        const ProgramResult result = run_program(command(sshd, {}, key));
        EXPECT_EQ(result.status, 0) << result.output;
        EXPECT_TRUE(sshd.log_has("Accepted publickey")) << sshd.log();
        EXPECT_TRUE(sshd.log_has(c.sshd_says)) << sshd.log();
    }
}

TEST_F(LoginTest, PassphrasesAreAskedForAndAKeyOthersCanReadIsSkipped) {
    SshdPeer sshd;
    ASSERT_TRUE(sshd.start("rsa", {"PasswordAuthentication no", "KbdInteractiveAuthentication no"})) << sshd.why();
    trust(sshd);
    const std::string key = make_key("id_locked", "rsa", LOGIN_PASSWORD);
    sshd.authorize(key + ".pub");
    const std::string question = "Enter passphrase for key '" + key + "': ";
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        int status;
    };
    // The limit is 2 prompts in all three cases. The empty answer gives up the key after one
    // question although a second was allowed; two wrong answers use up the limit.
    const Case cases[] = {
        {"a wrong passphrase, then the right one", {"wrong", LOGIN_PASSWORD}, 0},
        {"an empty answer skips the key", {""}, 255},
        {"no more tries than NumberOfPasswordPrompts", {"wrong", "again"}, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientHarness client;
        ASSERT_TRUE(client.start(command(sshd, {"NumberOfPasswordPrompts 2"}, key)));
        for (size_t i = 0; i < c.answers.size(); i++) {
            // The question must have appeared `i + 1` times before the next answer is typed, so a
            // passphrase is not sent before the client is ready to read it.
            ASSERT_TRUE(expect_count(client, question, i + 1)) << client.output();
            client.answer(c.answers[i] + "\r");
        }
        EXPECT_EQ(client.wait_exit(), c.status) << client.output();
        // An exact count, so that a third question after two wrong passphrases, or a second one
        // after an empty answer, is caught.
        EXPECT_EQ(count_of(client.output(), question), c.answers.size()) << client.output();
        if (c.status == 255) {
            EXPECT_NE(client.output().find("Permission denied (publickey)."), std::string::npos) << client.output();
        }
        EXPECT_EQ(client.output().find(LOGIN_PASSWORD), std::string::npos) << client.output();
    }
    const std::string open_key = make_key("id_open", "rsa");
    sshd.authorize(open_key + ".pub");
    // The key has no passphrase and sshd accepts it, so the file's mode is the only thing that can
    // stop the login.
    chmod(open_key.c_str(), 0644);
    const ProgramResult result = run_program(command(sshd, {}, open_key));
    EXPECT_EQ(result.status, 255) << result.output;
    EXPECT_NE(result.output.find("@         WARNING: UNPROTECTED PRIVATE KEY FILE!          @\r\n"
                                 "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\r\n"
                                 "Permissions 0644 for '" + open_key + "' are too open.\r\n"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("Permission denied (publickey)."), std::string::npos) << result.output;
}

TEST_F(LoginTest, BatchModeAsksNothing) {
    SshdPeer sshd;
    ASSERT_TRUE(sshd.start("rsa", {"KbdInteractiveAuthentication no"})) << sshd.why();
    trust(sshd);
    // No usable key is given, so the password method is the only one left, and that would need a
    // question. The client must fail by itself, and the final message lists the methods the server
    // offers.
    const ProgramResult result = run_program(command(sshd, {"BatchMode yes"}), 30000);
    EXPECT_EQ(result.status, 255) << result.output;
    EXPECT_NE(result.output.find("Permission denied (publickey,password).\r\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("password:"), std::string::npos) << result.output;
    // Nor about an unknown host key: that is refused.
    unlink(known_hosts_.c_str());
    const ProgramResult unknown = run_program(command(sshd, {"BatchMode yes"}, sshd.user_key()), 30000);
    EXPECT_EQ(unknown.status, 255) << unknown.output;
    EXPECT_EQ(unknown.output.find("(yes/no)"), std::string::npos) << unknown.output;
    EXPECT_NE(unknown.output.find("Host key verification failed."), std::string::npos) << unknown.output;
}

TEST_F(LoginTest, PasswordsTypedAtThePromptLogIn) {
    SshdPeer sshd;
    const std::string user = test_user();
    // Setting an account's password may not be possible where the tests run; the test is then
    // skipped and not failed.
    if (!sshd.give_user_password(user, LOGIN_PASSWORD))
        GTEST_SKIP() << sshd.why();
    // Root login is allowed so that the test also works when the account running it is root.
    ASSERT_TRUE(sshd.start("rsa", {"PermitRootLogin yes", "PasswordAuthentication yes", "KbdInteractiveAuthentication no"}))
        << sshd.why();
    trust(sshd);
    const std::string prompt = user + "@127.0.0.1's password: ";
    {
        ClientHarness client;
        ASSERT_TRUE(client.start(command(sshd, {})));
        ASSERT_TRUE(client.expect(prompt)) << client.output();
        client.answer(std::string(LOGIN_PASSWORD) + "\r");
        EXPECT_EQ(client.wait_exit(), 0) << client.output();
        EXPECT_TRUE(sshd.log_has("Accepted password for " + user)) << sshd.log();
        EXPECT_EQ(client.output().find(LOGIN_PASSWORD), std::string::npos) << client.output();
    }
    ClientHarness client;
    ASSERT_TRUE(client.start(command(sshd, {})));
    // Three prompts are expected here because no NumberOfPasswordPrompts is given. Each one is
    // waited for before the next wrong password is typed.
    for (size_t i = 0; i < 3; i++) {
        ASSERT_TRUE(expect_count(client, prompt, i + 1)) << client.output();
        client.answer("wrong-" + std::string(LOGIN_PASSWORD) + "\r");
    }
    EXPECT_EQ(client.wait_exit(), 255) << client.output();
    // "Please try again" follows the first and the second wrong password only. The third ends the
    // login with the final message checked next.
    EXPECT_EQ(count_of(client.output(), "Permission denied, please try again.\r\n"), 2u) << client.output();
    EXPECT_NE(client.output().find("Permission denied (publickey,password).\r\n"), std::string::npos) << client.output();
    // The wrong passwords contain the right one, so this single search also shows that none of
    // them was echoed.
    EXPECT_EQ(client.output().find(LOGIN_PASSWORD), std::string::npos) << client.output();
}

TEST_F(LoginTest, KeyboardInteractiveThroughPamAnswersItsPrompt) {
    SshdPeer sshd;
    const std::string user = test_user();
    if (!sshd.give_user_password(user, LOGIN_PASSWORD))
        GTEST_SKIP() << sshd.why();
    // With plain password login off, a password can only be asked for through
    // keyboard-interactive, where PAM supplies the prompt. Its wording is "Password: " and not the
    // "user@host's password: " that the client itself makes.
    ASSERT_TRUE(sshd.start("rsa", {"UsePAM yes", "PermitRootLogin yes", "KbdInteractiveAuthentication yes",
                                   "PasswordAuthentication no"}))
        << sshd.why();
    trust(sshd);
    ClientHarness client;
    ASSERT_TRUE(client.start(command(sshd, {})));
    ASSERT_TRUE(client.expect("Password: ")) << client.output() << sshd.log();
    client.answer(std::string(LOGIN_PASSWORD) + "\r");
    EXPECT_EQ(client.wait_exit(), 0) << client.output() << sshd.log();
    EXPECT_TRUE(sshd.log_has("Accepted keyboard-interactive/pam for " + user)) << sshd.log();
    EXPECT_EQ(client.output().find(LOGIN_PASSWORD), std::string::npos) << client.output();
}

}  // namespace
