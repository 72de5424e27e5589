// The agent client: against OpenSSH's ssh-agent (listing, signing, logging in through it) and
// against a small agent of the test's own for the answers a real agent does not give.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "forward_support.h"
#include "openssh/authfd.h"
#include "openssh/key.h"
#include "openssh/misc.h"

namespace {

std::string make_key(const std::string& path, const std::string& comment) {
    run_command("ssh-keygen -q -t rsa -b 2048 -m PEM -N '' -C " + comment + " -f " + path + " 2>&1");
    return path;
}

// The public key of a ".pub" file as its wire blob.
std::string public_blob(const std::string& pub_file) {
    std::string text = slurp(pub_file);
    SshKey* key = key_new(KEY_UNSPEC);
    char* cursor = &text[0];
    std::string blob;
    if (key_read(key, &cursor) == 1) {
        uint8_t* bytes = nullptr;
        uint32_t length = 0;
        if (key_to_blob(key, &bytes, &length) != 0)
            blob.assign(reinterpret_cast<char*>(bytes), length);
        xfree_if_set(bytes);
    }
    key_free(key);
    return blob;
}

std::string framed(const std::string& body) {
    return u32(static_cast<uint32_t>(body.size())) + body;
}

// An agent of the test's own: each request gets the answer `reply` makes for it.
class FakeAgent {
public:
    using Reply = std::function<std::string(const std::string& request)>;
    ~FakeAgent() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            close(listener_);
        unlink(path_.c_str());
    }
    bool start(const std::string& path, Reply reply) {
        path_ = path;
        reply_ = std::move(reply);
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 8) != 0)
            return false;
        thread_ = std::thread([this] { serve(); });
        return true;
    }
    int sign_requests() const { return sign_requests_; }

private:
    void serve() {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (poll(&p, 1, 100) != 1)
                continue;
            const int fd = accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            for (;;) {
                uint8_t header[4];
                if (atomic_io(ATOMIC_READ, fd, header, 4) != 4)
                    break;
                std::string request(read_be32(header), '\0');
                if (atomic_io(ATOMIC_READ, fd, &request[0], request.size()) != request.size())
                    break;
                if (!request.empty() && request[0] == 13)
                    sign_requests_++;
                const std::string answer = framed(reply_(request));
                if (atomic_io(ATOMIC_WRITE, fd, const_cast<char*>(answer.data()), answer.size()) != answer.size())
                    break;
            }
            close(fd);
        }
    }
    std::string path_;
    Reply reply_;
    int listener_ = -1;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> sign_requests_{0};
};

class AgentTest : public ClientFixture {
protected:
    void TearDown() override {
        unsetenv("SSH_AUTH_SOCK");
        agent_forget_presence();
        ClientFixture::TearDown();
    }

    // sshd, and ssh-agent at the test's socket holding the key sshd takes.
    void start_sshd_and_agent(SshdPeer& sshd, RealAgent& agent) {
        std::string why;
        ASSERT_TRUE(start_sshd(sshd, {}, &why)) << why;
        ASSERT_TRUE(agent.start(dir_ + "/agent.sock")) << missing_program_message("ssh-agent");
        ASSERT_TRUE(agent.add(sshd.user_key()));
    }
    // The configuration's key file goes (the key is the agent's alone), nothing is asked, and
    // the agent at the test's socket is the client's.
    void log_in_through_the_agent_only(SshdPeer& sshd) {
        std::string text = slurp(config_);
        text.replace(text.find(sshd.user_key()), sshd.user_key().size(), dir_ + "/no_such_key");
        spit(config_, text + "BatchMode yes\n");
        setenv("SSH_AUTH_SOCK", (dir_ + "/agent.sock").c_str(), 1);
    }
    ProgramResult agent_login(SshdPeer& sshd) {
        return run_program(client_argv(sshd, {"-T"}, {"echo", "agent-login-ok"}));
    }
};

// The agent's keys come with their comments and sign in each algorithm asked for.
TEST_F(AgentTest, ARealAgentListsItsKeysAndSigns) {
    RealAgent agent;
    ASSERT_TRUE(agent.start(dir_ + "/agent.sock")) << missing_program_message("ssh-agent");
    ASSERT_TRUE(agent.add(make_key(dir_ + "/first", "first-key")));
    ASSERT_TRUE(agent.add(make_key(dir_ + "/second", "second-key")));
    setenv("SSH_AUTH_SOCK", (dir_ + "/agent.sock").c_str(), 1);
    AgentConnection* connection = agent_open_connection();
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(agent_present(), 1);
    std::vector<std::string> listed;
    std::vector<SshKey*> keys;
    char* comment = nullptr;
    for (SshKey* key = agent_first_identity(connection, &comment); key != nullptr;
         key = agent_next_identity(connection, &comment)) {
        char* fingerprint = key_fingerprint_ex(key, FP_MD5, FP_HEX);
        listed.push_back(std::string("MD5:") + fingerprint + " " + comment);
        xfree(fingerprint);
        xfree(comment);
        keys.push_back(key);
    }
    ASSERT_EQ(listed.size(), 2u);
    const std::string oracle = agent.list_md5();
    for (const std::string& line : listed)
        EXPECT_NE(oracle.find(line), std::string::npos) << line << "\n" << oracle;
    const std::string data = "data the server would have us sign";
    struct Case {
        const char* algorithm;
        const char* blob_names;
    };
    const Case cases[] = {{nullptr, "ssh-rsa"}, {"rsa-sha2-256", "rsa-sha2-256"}, {"rsa-sha2-512", "rsa-sha2-512"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.blob_names);
        uint8_t* signature = nullptr;
        uint32_t length = 0;
        ASSERT_EQ(agent_sign(connection, keys[0], &signature, &length, reinterpret_cast<const uint8_t*>(data.data()),
                             static_cast<uint32_t>(data.size()), k.algorithm),
                  0);
        const std::string blob(reinterpret_cast<char*>(signature), length);
        EXPECT_EQ(blob.substr(0, 4 + std::strlen(k.blob_names)), ssh_string(k.blob_names));
        EXPECT_EQ(key_verify(keys[0], signature, length, reinterpret_cast<const uint8_t*>(data.data()),
                             static_cast<uint32_t>(data.size())),
                  1);
        xfree(signature);
    }
    for (SshKey* key : keys)
        key_free(key);
    agent_close_connection(connection);
}

// Without a usable socket there is no agent, and nothing is connected to by mistake.
TEST_F(AgentTest, NoUsableSocketMeansNoAgent) {
    // A socket file nobody listens on any more.
    const std::string dead = dir_ + "/dead.sock";
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", dead.c_str());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(listener);
    // A path too long for a socket address whose first 103 characters name a live agent.
    const std::string live_prefix = dir_ + "/" + std::string(103 - dir_.size() - 1, 'a');
    FakeAgent live;
    ASSERT_TRUE(live.start(live_prefix, [](const std::string&) { return std::string(1, '\x0c') + u32(0); }));
    struct Case {
        const char* name;
        const char* value;  // null: unset
        const char* shown;
    };
    const std::string long_path = live_prefix + "-more";
    const Case cases[] = {
        {"unset", nullptr, ""},
        {"dead socket", dead.c_str(), ""},
        {"missing file", "/nonexistent/agent.sock", ""},
        {"too long", long_path.c_str(), "SSH_AUTH_SOCK is too long for a socket address; no agent is used.\r\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.value == nullptr)
            unsetenv("SSH_AUTH_SOCK");
        else
            setenv("SSH_AUTH_SOCK", k.value, 1);
        agent_forget_presence();
        AgentConnection* connection = reinterpret_cast<AgentConnection*>(1);
        const std::string shown = capture_stderr([&] { connection = agent_open_connection(); });
        EXPECT_EQ(connection, nullptr);
        EXPECT_EQ(shown, k.shown);
        EXPECT_EQ(agent_present(), 0);
    }
}

// Public-key login through the agent alone, with the SHA-512 RSA signature.
TEST_F(AgentTest, TheClientLogsInThroughTheAgent) {
    SshdPeer sshd;
    RealAgent agent;
    ASSERT_NO_FATAL_FAILURE(start_sshd_and_agent(sshd, agent));
    log_in_through_the_agent_only(sshd);
    const ProgramResult result = agent_login(sshd);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("agent-login-ok"), std::string::npos) << result.output;
    EXPECT_TRUE(sshd.log_has("pkalg rsa-sha2-512")) << sshd.log();
}

// An agent holding keys of types this client cannot use (ed25519, ecdsa) beside the RSA key:
// each type is named once in one plain line, and the RSA key logs in.
TEST_F(AgentTest, AgentKeysOfOtherTypesAreNamedOncePerType) {
    SshdPeer sshd;
    RealAgent agent;
    ASSERT_NO_FATAL_FAILURE(start_sshd_and_agent(sshd, agent));
    int made = 0;
    for (const char* type : {"ed25519", "ecdsa", "ed25519"}) {
        const std::string path = dir_ + "/key_" + type + std::to_string(made++);
        run_command(std::string("ssh-keygen -q -t ") + type + " -N '' -f " + path + " 2>&1");
        ASSERT_TRUE(agent.add(path)) << type;
    }
    log_in_through_the_agent_only(sshd);
    const ProgramResult result = agent_login(sshd);
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("agent-login-ok"), std::string::npos) << result.output;
    for (const char* type : {"ssh-ed25519", "ecdsa-sha2-nistp256"})
        EXPECT_EQ(count_of(result.output, std::string("The agent's ") + type +
                                              " keys are not supported by this client; they are not offered.\r\n"),
                  1u)
            << result.output;
    EXPECT_EQ(result.output.find("key_to_blob"), std::string::npos) << result.output;
}

// PubkeyAcceptedAlgorithms restricts the signature the key logs in with; a list that allows
// none of the key's algorithms keeps the key from being offered at all.
TEST_F(AgentTest, AcceptedAlgorithmsChooseTheSignature) {
    SshdPeer sshd;
    RealAgent agent;
    ASSERT_NO_FATAL_FAILURE(start_sshd_and_agent(sshd, agent));
    log_in_through_the_agent_only(sshd);
    const std::string base = slurp(config_);
    struct Case {
        const char* line;
        const char* pkalg;  // null: no login
    };
    const Case cases[] = {
        {"PubkeyAcceptedAlgorithms ssh-ed25519,rsa-sha2-256", "rsa-sha2-256"},
        {"PubkeyAcceptedKeyTypes rsa-sha2-512", "rsa-sha2-512"},
        {"PubkeyAcceptedAlgorithms ssh-dss", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        spit(config_, std::string(c.line) + "\n" + base);
        const size_t log_from = sshd.log().size();
        const ProgramResult result = agent_login(sshd);
        const std::string log = sshd.log().substr(log_from);
        if (c.pkalg != nullptr) {
            EXPECT_EQ(result.status, 0) << result.output;
            EXPECT_NE(log.find(std::string("pkalg ") + c.pkalg), std::string::npos) << log;
        } else {
            EXPECT_EQ(result.status, 255) << result.output;
        }
        for (const char* other : {"rsa-sha2-512", "rsa-sha2-256", "ssh-rsa"})
            if (c.pkalg == nullptr || std::strcmp(other, c.pkalg) != 0)
                EXPECT_EQ(log.find(std::string("pkalg ") + other + " "), std::string::npos) << other << "\n" << log;
    }
}

// What a misbehaving or unusable agent does to a login with the key file beside it.
TEST_F(AgentTest, AgentFailuresAndTheKeyFile) {
    SshdPeer sshd;
    std::string why;
    ASSERT_TRUE(start_sshd(sshd, {}, &why)) << why;
    // The agent's key is one sshd takes too, so that it is asked to sign.
    const std::string other_blob = public_blob(make_key(dir_ + "/other", "other-key") + ".pub");
    sshd.authorize(dir_ + "/other.pub");
    auto identities = [other_blob](uint32_t count) {
        return [other_blob, count](const std::string& request) {
            if (request.empty() || request[0] != 11)
                return std::string(1, '\x05');
            std::string answer = std::string(1, '\x0c') + u32(count);
            for (uint32_t i = 0; i < count && i < 2; i++)
                answer += ssh_string(other_blob) + ssh_string("fake-" + std::to_string(i));
            return answer;
        };
    };
    struct Case {
        const char* name;
        FakeAgent::Reply reply;
        int status;
        const char* shown;
        bool sign_asked;
    };
    const Case cases[] = {
        {"too many identities", identities(1025), 255, "Too many identities in authentication reply: 1025\r\n",
         false},
        {"refuses to sign", identities(1), 0, "Agent admitted failure to sign using the key.\r\n", true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FakeAgent agent;
        const std::string path = dir_ + "/fake-" + std::to_string(&k - cases) + ".sock";
        ASSERT_TRUE(agent.start(path, k.reply));
        setenv("SSH_AUTH_SOCK", path.c_str(), 1);
        const ProgramResult result = run_program(client_argv(sshd, {"-T"}, {"echo", "logged-in"}));
        EXPECT_EQ(result.status, k.status) << result.output;
        EXPECT_NE(result.output.find(k.shown), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("logged-in") != std::string::npos, k.status == 0) << result.output;
        EXPECT_EQ(agent.sign_requests() > 0, k.sign_asked);
    }
}

// "-A" with an agent that cannot be reached is dropped without a word; the key file logs in.
TEST_F(AgentTest, AForwardedAgentThatCannotBeReachedIsDroppedSilently) {
    SshdPeer sshd;
    std::string why;
    ASSERT_TRUE(start_sshd(sshd, {"AllowAgentForwarding yes"}, &why)) << why;
    setenv("SSH_AUTH_SOCK", (dir_ + "/no-agent.sock").c_str(), 1);
    const ProgramResult result = run_program(client_argv(sshd, {"-T", "-A"}, {"echo", "SOCK=${SSH_AUTH_SOCK:-none}"}));
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("SOCK=none\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("gent"), std::string::npos) << result.output;
}

}  // namespace
