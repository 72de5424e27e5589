// The client's command line: options with their texts and statuses, and host and user names
// that could turn into options or shell syntax refused before anything runs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "openssh/ssh_main.h"
#include "transport_support.h"

namespace {

// Runs the client as a separate program with one command line after another and judges it by exit
// status and output; the last test calls the name checks directly. The fixture supplies a
// temporary directory, a private configuration that run passes with -F, and a port where nothing
// listens. No server is needed: a command line that is accepted ends in "Connection refused". That
// ending has status 255, just like a rejected option, so the text has to tell the two apart.
class ArgumentsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = make_temp_dir();
        config_ = dir_ + "/config";
        // Keeps the known hosts files of the user and the machine out of the results.
        spit(config_, "UserKnownHostsFile /dev/null\nGlobalKnownHostsFile /dev/null\n");
        chmod(config_.c_str(), 0600);
        closed_port_ = std::to_string(LoopbackServer::closed_port());
    }
    void TearDown() override { remove_tree(dir_); }

    ProgramResult run(const std::vector<std::string>& arguments) {
        std::vector<std::string> argv{SSH_CLIENT_DRIVER, "ssh", "-F", config_};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return run_program(argv, 30000);
    }

    std::string dir_;
    std::string config_;
    std::string closed_port_;
};

TEST_F(ArgumentsTest, OptionsAnswerWithTheirTextAndStatus) {
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string says;
    };
    const std::string refused = "Connection refused";
    // Each text is searched for anywhere in the output, so a beginning is enough: "OpenSSL 3" fits
    // any 3.x release. The word PORT stands for the closed port, which is known only at run time.
    const Case cases[] = {
        {{"-V"}, 0, "OpenSSH_5.1p1, OpenSSL 3"},
        {{"-Z", "127.0.0.1"}, 255, "usage: ssh [-1246AaCfgKkMNnqsTtVvXxY] [-b bind_address] [-c cipher_spec]\n"},
        {{"-p", "0", "127.0.0.1"}, 255, "Bad port '0'\n"},
        {{"-p", "65536", "127.0.0.1"}, 255, "Bad port '65536'\n"},
        {{"-e", "xx", "127.0.0.1"}, 255, "Bad escape character 'xx'.\n"},
        {{"-c", "rot13", "127.0.0.1"}, 255, "Unknown cipher type 'rot13'\n"},
        {{"-m", "hmac-nothing", "127.0.0.1"}, 255, "Unknown mac type 'hmac-nothing'\n"},
        {{"-L", "nonsense", "127.0.0.1"}, 255, "Bad local forwarding specification 'nonsense'\n"},
        {{"-D", "0", "127.0.0.1"}, 255, "Bad dynamic port '0'\n"},
        // A missing key file is only a warning: the client goes on to connect.
        {{"-i", "/nonexistent/key", "-p", "PORT", "127.0.0.1"}, 255,
         "Warning: Identity file /nonexistent/key not accessible: No such file or directory.\n"},
        // One -t on a pipe: no pseudo-terminal, said before connecting.
        {{"-t", "-p", "PORT", "127.0.0.1"}, 255, "Pseudo-terminal will not be allocated because stdin is not a terminal."},
        {{}, 255, "usage: ssh"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        for (std::string& word : arguments)
            if (word == "PORT")
                word = closed_port_;
        // The last case has no arguments, and front() on an empty vector is undefined.
        SCOPED_TRACE(arguments.empty() ? std::string("(none)") : arguments.front() + " " + arguments.back());
        const ProgramResult result = run(arguments);
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
        if (arguments.size() > 1 && arguments[arguments.size() - 2] == closed_port_) {
            EXPECT_NE(result.output.find(refused), std::string::npos) << result.output;
        }
    }
    // Twice -t on a pipe: a pseudo-terminal is forced, silently.
    const ProgramResult forced = run({"-t", "-t", "-p", closed_port_, "127.0.0.1"});
    EXPECT_EQ(forced.output.find("Pseudo-terminal"), std::string::npos) << forced.output;
}

// Each -v shows one more level of the log; the first also shows the version and goes on.
TEST_F(ArgumentsTest, VerboseShowsTheVersionAndGoesOn) {
    // Zero is the control without any log lines, and four shows that one -v beyond the third level
    // does no harm.
    for (int times = 0; times <= 4; times++) {
        SCOPED_TRACE(times);
        std::vector<std::string> arguments(static_cast<size_t>(times), "-v");
        // A local command (never run here) gives a line at the third level.
        for (const std::string& word : {std::string("-o"), std::string("LocalCommand true"), std::string("-p"),
                                        closed_port_, std::string("127.0.0.1")})
            arguments.push_back(word);
        const ProgramResult result = run(arguments);
        EXPECT_EQ(result.status, 255) << result.output;
        EXPECT_NE(result.output.find("Connection refused"), std::string::npos) << result.output;
        // Searching backwards from position 0 can match only at the very start, so the version
        // must be the first thing printed, and must not be there without -v.
        EXPECT_EQ(result.output.rfind("OpenSSH_5.1p1, OpenSSL 3", 0) == 0, times > 0) << result.output;
        // Each level is checked for presence and absence alike: with two -v, debug1 and debug2
        // lines must appear and debug3 lines must not.
        EXPECT_EQ(result.output.find("debug1: ") != std::string::npos, times >= 1) << result.output;
        EXPECT_EQ(result.output.find("debug2: ") != std::string::npos, times >= 2) << result.output;
        EXPECT_EQ(result.output.find("debug3: ") != std::string::npos, times >= 3) << result.output;
    }
}

TEST_F(ArgumentsTest, AtMostAHundredIdentityFiles) {
    const std::string key = dir_ + "/key";
    // The file has to exist but may be empty. The same path is given every time, so the limit
    // counts options, not different files.
    spit(key, "");
    // The last number allowed and the first one refused.
    for (int n : {100, 101}) {
        SCOPED_TRACE(n);
        std::vector<std::string> arguments;
        for (int i = 0; i < n; i++) {
            arguments.push_back("-i");
            arguments.push_back(key);
        }
        arguments.push_back("-p");
        arguments.push_back(closed_port_);
        arguments.push_back("127.0.0.1");
        const ProgramResult result = run(arguments);
        EXPECT_EQ(result.status, 255) << result.output;
        const bool too_many = result.output.find("Too many identity files specified (max 100)") != std::string::npos;
        EXPECT_EQ(too_many, n > 100) << result.output;
        // The two outcomes exclude each other: 100 files go on to the connection, while 101 stop
        // before it.
        EXPECT_EQ(result.output.find("Connection refused") != std::string::npos, n <= 100) << result.output;
    }
}

TEST_F(ArgumentsTest, HostAndUserNamesThatCouldRunSomethingAreRefused) {
    // Every command in the cases would create this file if it ran, so its absence shows that
    // nothing was started, whatever the client printed.
    const std::string mark = dir_ + "/ran";
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    };
    // After "--" the same word is no longer an option but the host, so the name check has to stop
    // it. The other cases set a ProxyCommand in which %h or %r would put the name into a command
    // line. A user name is tried both with -l and in front of the "@".
    const Case cases[] = {
        // Last in the vector, a host that is an option is read as one and leaves no host.
        {{"-t", "-t", "-oProxyCommand=touch " + mark}, "usage: ssh"},
        {{"-t", "--", "-oProxyCommand=touch " + mark}, "Host name not accepted: -oProxyCommand=touch " + mark},
        {{"-o", "ProxyCommand touch " + mark + " %h", "x;touch" + mark}, "Host name not accepted: x;touch"},
        {{"-o", "ProxyCommand touch " + mark + " %h", "a b"}, "Host name not accepted: a b"},
        {{"-o", "ProxyCommand touch " + mark + " %h", "$(id)"}, "Host name not accepted: $(id)"},
        {{"-o", "ProxyCommand touch " + mark + " %r", "-l", "a;b", "127.0.0.1"}, "User name not accepted: a;b"},
        {{"-o", "ProxyCommand touch " + mark + " %r", "a;b@127.0.0.1"}, "User name not accepted: a;b"},
        {{"-o", "ProxyCommand touch " + mark + " %r", "-l", "-oops", "127.0.0.1"}, "User name not accepted: -oops"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const ProgramResult result = run(c.arguments);
        EXPECT_EQ(result.status, 255) << result.output;
        EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
        // access returns 0 only if the file exists, so any other result is the wanted one.
        EXPECT_NE(access(mark.c_str(), F_OK), 0) << result.output;
    }
}

// The user check is the looser one: a space, a comma, a backslash, "*" and "?" pass in a user name
// but not in a host name. Quotes, tabs, line ends, a leading "-" and shell characters such as ";"
// and "$" are refused in both.
TEST(NameChecks, HostAndUserCharacters) {
    struct Case {
        const char* name;
        bool host_ok;
        bool user_ok;
    };
    // Most rows put a single character between two letters, so a failure points at that character.
    // Brackets, colons and "%" have to pass because IPv6 addresses with a zone are written with
    // them, as in fe80::1%eth0.
    const Case cases[] = {
        {"example.org", true, true},   {"host-1.example", true, true}, {"[::1]", true, true},
        {"fe80::1%eth0", true, true},  {"-oProxyCommand=x", false, false}, {"a b", false, true},
        {"a\tb", false, false},        {"a\nb", false, false},          {"a,b", false, true},
        {"a'b", false, false},         {"a\"b", false, false},          {"a`b", false, false},
        {"a$b", false, false},         {"a;b", false, false},           {"a&b", false, false},
        {"a|b", false, false},         {"a<b", false, false},           {"a>b", false, false},
        {"a(b", false, false},         {"a)b", false, false},           {"a\\b", false, true},
        {"a*b", false, true},          {"a?b", false, true},            {"first.last", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host_name_acceptable(c.name), c.host_ok);
        EXPECT_EQ(user_name_acceptable(c.name), c.user_ok);
    }
}

}  // namespace
