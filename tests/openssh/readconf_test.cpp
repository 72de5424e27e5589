// The client's configuration: first value wins across the command line, the user's file and the
// system file; "Host" sections; every value kind with its exact error; forwarding
// specifications; included files; a long line read whole; the machine's own system file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "openssh/readconf.h"
#include "ssh_test_util.h"
#include "support/temp_dir.h"

namespace {

// The record's strings and lists, freed (the client keeps its one record for its whole life).
void release_options(ClientOptions* o) {
    // Each entry is the address of a string the record owns, so one loop can free them together.
    // Fields that no line set are null after clear_client_options, and free accepts null, so the
    // record must have been cleared once before it comes here.
    char** texts[] = {&o->xauth_location, &o->kbd_interactive_devices, &o->ciphers, &o->macs,
                      &o->hostkeyalgorithms, &o->hostname, &o->host_key_alias, &o->proxy_command, &o->user,
                      &o->system_hostfile, &o->user_hostfile, &o->system_hostfile2, &o->user_hostfile2,
                      &o->preferred_authentications, &o->bind_address, &o->smartcard_device, &o->control_path,
                      &o->local_command, &o->kex_algorithms, &o->pubkey_accepted_algorithms};
    for (char** text : texts)
        std::free(*text);
    // Only the first num_identity_files entries hold strings; the slots after them are not
    // touched. The other lists below go by their own counts in the same way.
    for (int i = 0; i < o->num_identity_files; i++)
        std::free(o->identity_files[i]);
    for (int i = 0; i < o->num_send_env; i++)
        std::free(o->send_env[i]);
    // A forwarding owns two strings. The listen host is null when the line gave only a port, as
    // "LocalForward 8080 localhost:80" does, and free lets that pass.
    for (int i = 0; i < o->num_local_forwards; i++) {
        std::free(o->local_forwards[i].listen_host);
        std::free(o->local_forwards[i].connect_host);
    }
    for (int i = 0; i < o->num_remote_forwards; i++) {
        std::free(o->remote_forwards[i].listen_host);
        std::free(o->remote_forwards[i].connect_host);
    }
    // Clearing after the frees drops the dangling pointers and counts, so the record can be filled
    // again and a second release frees nothing twice. The tests that loop over cases rely on this,
    // since TearDown releases once more after them.
    clear_client_options(o);
}

// Gives each test its own directory and a cleared record. SetUp runs once per test, not once per
// table row, so a loop that reads several files into options_ has to call release_options itself
// between rows.
class ClientConfigTest : public SshTest {
protected:
    void SetUp() override {
        SshTest::SetUp();
        dir_ = make_temp_dir();
        // This must come before anything can fail or read, because TearDown frees whatever
        // pointers the record holds.
        clear_client_options(&options_);
    }
    void TearDown() override {
        release_options(&options_);
        remove_tree(dir_);
    }

    // Puts a file in the test's directory and answers its full path, which the expected messages
    // need. Writing the same name again replaces the earlier row's file.
    std::string write(const std::string& name, const std::string& text, mode_t mode = 0600) {
        const std::string path = dir_ + "/" + name;
        spit(path, text);
        // The mode is set explicitly after the file exists, so the umask cannot take away the
        // group or other write bit that the permission test depends on.
        chmod(path.c_str(), mode);
        return path;
    }

    // Reads the user's file, then the system file, then fills the defaults.
    void read(const std::string& user, const std::string& system, const char* host) {
        // An empty text means the file is not read at all. The user's file goes first because the
        // first value found is kept, and the last argument, 1, asks for the check of its
        // permissions that 0 leaves out for the system file.
        if (!user.empty())
            read_client_config_file(write("user_config", user).c_str(), host, &options_, 1);
        if (!system.empty())
            read_client_config_file(write("system_config", system).c_str(), host, &options_, 0);
        // Defaults go in last since they fill only what is still unset; done earlier, they would
        // win over both files. The port stays 0 when no line gave one, and several checks use that
        // to see that a Port line was not applied.
        apply_option_defaults(&options_);
    }

    std::string dir_;
    // Owns the strings that reading puts into it; release_options frees them.
    ClientOptions options_;
};

// One row of the table: the preset runs on a cleared record, then the two files are read and the
// defaults filled, and only then does the check look at the result.
struct ConfigCase {
    const char* name;
    std::string user;
    std::string system;
    // The name that the "Host" patterns of both files are matched against.
    const char* host;
    // Plays the command line's part by setting values before any file is read. It may be null when
    // the row needs none.
    std::function<void(ClientOptions&)> preset;
    std::function<void(const ClientOptions&)> check;
};

TEST_F(ClientConfigTest, ValuesAreTakenFirstWinsPerSection) {
    // The line is 13 + 1100 + 8 = 1121 bytes long before its newline. A reader that cut it at 1023
    // would take the last 98 bytes for a line of their own, and the command would come out short.
    const std::string long_command = "ProxyCommand " + std::string(1100, 'x') + " Port 99\n";
    // Some values are worked out from the text: 1G is 1024 * 1024 * 1024 = 1073741824, and "22abc"
    // stops at the first letter and gives 22. The order of protocols counts too: "1,2" gives 7 and
    // "2,1" gives 5, so naming 1 first adds 2.
    const ConfigCase cases[] = {
        {"the command line's port beats the file's", "Port 2200\n", "Port 2300\n", "h",
         [](ClientOptions& o) { o.port = 2222; }, [](const ClientOptions& o) { EXPECT_EQ(o.port, 2222); }},
        {"the user's file beats the system file", "Port 2200\n", "Port 2300\n", "h", nullptr,
         [](const ClientOptions& o) { EXPECT_EQ(o.port, 2200); }},
        {"identity files from both files, the user's first, no defaults", "IdentityFile ~/a\n",
         "IdentityFile ~/b\n", "h", nullptr,
         [](const ClientOptions& o) {
             // Identity files add up across the files instead of the first one winning. A count of
             // exactly 2 also shows that no default files were added, and the "~" is kept as
             // written.
             ASSERT_EQ(o.num_identity_files, 2);
             EXPECT_STREQ(o.identity_files[0], "~/a");
             EXPECT_STREQ(o.identity_files[1], "~/b");
         }},
        {"host patterns are case-sensitive", "Compression yes\nHost *.example\nUser alice\nPort 1\n", "", "Example",
         nullptr,
         [](const ClientOptions& o) {
             // The Compression line stands before any "Host" line and so applies to every host.
             // User and Port belong to a section that does not match, which leaves them null and
             // 0.
             EXPECT_EQ(o.compression, 1);
             EXPECT_EQ(o.user, nullptr);
             EXPECT_EQ(o.port, 0);
         }},
        {"a matching section applies", "Host other *.example\nUser alice\nHost *\nUser bob\n", "", "www.example",
         nullptr, [](const ClientOptions& o) { EXPECT_STREQ(o.user, "alice"); }},
        {"INET is an address family", "AddressFamily INET\n", "", "h", nullptr,
         [](const ClientOptions& o) { EXPECT_EQ(o.address_family, 2); }},
        {"protocol 1,2", "Protocol 1,2\n", "", "h", nullptr, [](const ClientOptions& o) { EXPECT_EQ(o.protocol, 7); }},
        {"protocol 2,1", "Protocol 2,1\n", "", "h", nullptr, [](const ClientOptions& o) { EXPECT_EQ(o.protocol, 5); }},
        {"rekey limit 1G", "RekeyLimit 1G\n", "", "h", nullptr,
         [](const ClientOptions& o) { EXPECT_EQ(o.rekey_limit, 1073741824); }},
        {"port 22abc is 22", "Port 22abc\n", "", "h", nullptr, [](const ClientOptions& o) { EXPECT_EQ(o.port, 22); }},
        {"keyword=value", "User=name\n", "", "h", nullptr, [](const ClientOptions& o) { EXPECT_STREQ(o.user, "name"); }},
        {"keyword = value", "  User = name  \n", "", "h", nullptr,
         [](const ClientOptions& o) { EXPECT_STREQ(o.user, "name"); }},
        {"time values add up", "ConnectTimeout 1m30s\nServerAliveInterval 2\n", "", "h", nullptr,
         [](const ClientOptions& o) {
             // One minute and thirty seconds add up to 60 + 30 = 90, and a number without a unit,
             // like the 2 below, counts as seconds.
             EXPECT_EQ(o.connection_timeout, 90);
             EXPECT_EQ(o.server_alive_interval, 2);
         }},
        {"escape character forms", "EscapeChar ^A\n", "", "h", nullptr,
         [](const ClientOptions& o) { EXPECT_EQ(o.escape_char, 1); }},
        {"a line over 1023 bytes is one line", long_command, "", "h", nullptr,
         [&](const ClientOptions& o) {
             // The "Port 99" at the end of the long line is part of the command, so no port may
             // have been set from it.
             EXPECT_EQ(o.port, 0);
             ASSERT_NE(o.proxy_command, nullptr);
             EXPECT_EQ(std::string(o.proxy_command), std::string(1100, 'x') + " Port 99");
         }},
        {"the GSSAPI options distributions set are skipped quietly",
         "GSSAPIAuthentication yes\nGSSAPIDelegateCredentials no\nGSSAPIKeyExchange yes\nGSSAPITrustDNS no\nUser u\n",
         "", "h", nullptr, [](const ClientOptions& o) { EXPECT_STREQ(o.user, "u"); }},
        {"options deciding the way to a host that does not apply, or turned off",
         "Host other\nProxyJump jump\nHost *\nProxyJump none\nCanonicalizeHostname no\nUser u\n", "", "h",
         nullptr, [](const ClientOptions& o) { EXPECT_STREQ(o.user, "u"); }},
        {"forwardings from the file", "LocalForward 8080 localhost:80\nDynamicForward 1080\nRemoteForward 9000 db:5432\n",
         "", "h", nullptr,
         [](const ClientOptions& o) {
             // A DynamicForward goes into the same list as the local forwardings, behind the one
             // written before it, which makes two entries here.
             ASSERT_EQ(o.num_local_forwards, 2);
             EXPECT_EQ(o.local_forwards[0].listen_host, nullptr);
             EXPECT_EQ(o.local_forwards[0].listen_port, 8080);
             EXPECT_STREQ(o.local_forwards[0].connect_host, "localhost");
             EXPECT_EQ(o.local_forwards[0].connect_port, 80);
             // A dynamic forwarding has no fixed target; the host "socks" with port 0 marks it in
             // the list.
             EXPECT_STREQ(o.local_forwards[1].connect_host, "socks");
             EXPECT_EQ(o.local_forwards[1].connect_port, 0);
             ASSERT_EQ(o.num_remote_forwards, 1);
             EXPECT_EQ(o.remote_forwards[0].listen_port, 9000);
         }},
        {"clearallforwardings also drops the command line's",
         "ClearAllForwardings yes\n", "", "h",
         [](ClientOptions& o) {
             // The same specification goes into both lists before the file is read, as forwardings
             // from the command line would. Port 8080 is not privileged, so adding it works
             // without root.
             ForwardSpec spec{nullptr, 8080, const_cast<char*>("x"), 80};
             add_local_forward_spec(&o, &spec);
             add_remote_forward_spec(&o, &spec);
         },
         [](const ClientOptions& o) {
             EXPECT_EQ(o.num_local_forwards, 0);
             EXPECT_EQ(o.num_remote_forwards, 0);
         }},
        {"defaults fill the rest", "", "", "h", nullptr,
         [](const ClientOptions& o) {
             // Neither file is read for this row, so these values come from apply_option_defaults
             // alone.
             EXPECT_EQ(o.strict_host_key_checking, 2);
             EXPECT_EQ(o.number_of_password_prompts, 3);
             EXPECT_STREQ(o.user_hostfile, "~/.ssh/known_hosts");
             EXPECT_STREQ(o.xauth_location, "/usr/bin/xauth");
             EXPECT_EQ(o.rekey_limit, 0);
         }},
    };
    for (const ConfigCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a value from the row before would already be set and would win over the
        // file of this one.
        release_options(&options_);
        if (c.preset)
            c.preset(options_);
        // The capture covers both reads and the filling of defaults. Expecting it to be empty is
        // what proves the "skipped quietly" rows; their checks on the user only show that reading
        // went on.
        std::string captured = capture_stderr([&] { read(c.user, c.system, c.host); });
        EXPECT_EQ(captured, "");
        c.check(options_);
    }
}

TEST_F(ClientConfigTest, BadValuesEndTheClientWithFileAndLine) {
    struct FatalCase {
        const char* line;
        std::string expected;  // "@" stands for the file's path
    };
    const FatalCase cases[] = {
        {"StrictHostKeyChecking Yes", "@ line 2: Bad yes/no/ask argument."},
        {"Compression True", "@ line 2: Bad yes/no argument."},
        {"BatchMode", "@ line 2: Missing yes/no argument."},
        {"Protocol 3", "ignoring bad proto spec: '3'.\r\n@ line 2: Bad protocol spec '3'."},
        {"RekeyLimit 15", "@ line 2: RekeyLimit too small"},
        {"RekeyLimit 4G", "@ line 2: RekeyLimit too large"},
        {"RekeyLimit 1T", "@ line 2: Invalid RekeyLimit suffix"},
        {"Port abc", "@ line 2: Bad number."},
        {"Port", "@ line 2: Missing argument."},
        {"User name extra", "@ line 2: garbage at end of line; \"extra\"."},
        {"ConnectTimeout 5x", "@ line 2: invalid time value."},
        {"AddressFamily ipx", "Unsupported AddressFamily \"ipx\""},
        {"Ciphers rot13", "@ line 2: Ciphers \"rot13\" is not supported by this client."},
        {"LogLevel LOUD", "@ line 2: unsupported log level 'LOUD'"},
        {"LocalForward 8080", "@ line 2: Missing target argument."},
        {"LocalForward 8080 localhost", "@ line 2: Bad forwarding specification."},
        {"DynamicForward 99999", "@ line 2: Badly formatted port number."},
        {"SendEnv LANG \"A=1\"", "@ line 2: Invalid environment name."},
    };
    for (const FatalCase& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string path = write("bad_config", std::string("# comment\n") + c.line + "\n");
        std::string expected = c.expected;
        // The search goes on behind the inserted path, so an "@" inside the path itself is not
        // replaced again and the loop is sure to end.
        for (size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@', at + path.size()))
            expected.replace(at, 1, path);
        // The statement runs in a child process, so the exit with 255 ends only the child. Nothing
        // it read reaches this process's options_, and no release is needed between rows.
        EXPECT_EXIT(read_client_config_file(path.c_str(), "h", &options_, 1), ::testing::ExitedWithCode(255),
                    exact_text(expected + "\r\n"));
    }
}

// Lines written for newer clients: each one this client cannot honour is named with its file and
// line. One that decides where or through what the connection goes, or a value this client does
// not know for an option it has, ends the client before it connects; others are skipped.
TEST_F(ClientConfigTest, LinesThisClientCannotHonourAreNamed) {
    // The status picks one of two ways to run the row: in a child that must exit, or in this
    // process, where reading has to carry on.
    struct Case {
        const char* line;
        int status;  // -1: read on
        std::string expected;  // "@" stands for the file's path
    };
    const Case cases[] = {
        {"StrictHostKeyChecking accept-new", 255,
         "@ line 2: StrictHostKeyChecking \"accept-new\" is not supported by this client."},
        {"Ciphers +aes128-cbc", 255, "@ line 2: Ciphers \"+aes128-cbc\" is not supported by this client."},
        {"HostKeyAlgorithms +ssh-rsa", 255,
         "@ line 2: HostKeyAlgorithms \"+ssh-rsa\" is not supported by this client."},
        {"MACs -hmac-md5", 255, "@ line 2: MACs \"-hmac-md5\" is not supported by this client."},
        {"ProxyJump jump.example:2222", 255,
         "@ line 2: ProxyJump is not supported by this client; not connecting without it."},
        {"Match host h\nUser m", 255, "@ line 2: Match is not supported by this client; not connecting without it."},
        {"Host h\nCanonicalizeHostname yes", 255,
         "@ line 3: CanonicalizeHostname is not supported by this client; not connecting without it."},
        {"AddKeysToAgent yes", -1, "@ line 2: AddKeysToAgent is not supported by this client; skipped.\r\n"},
        {"Host h\n  PubkeyAcceptedAlgorithms +ssh-rsa", -1,
         "@ line 3: PubkeyAcceptedAlgorithms is not supported by this client; skipped.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The User line at the end comes after the line under test, so it takes effect only if
        // reading got past that line.
        const std::string path = write("config", std::string("# for today's ssh\n") + c.line + "\nUser u\n");
        std::string expected = c.expected;
        for (size_t at = expected.find('@'); at != std::string::npos; at = expected.find('@', at + path.size()))
            expected.replace(at, 1, path);
        if (c.status == -1) {
            // This branch reads in the test's own process, so a user left from the skipped row
            // before would hide whether this file's last line was reached.
            release_options(&options_);
            EXPECT_EQ(capture_stderr([&] { read_client_config_file(path.c_str(), "h", &options_, 1); }), expected);
            EXPECT_STREQ(options_.user, "u");
        } else {
            EXPECT_EXIT(read_client_config_file(path.c_str(), "h", &options_, 1), ::testing::ExitedWithCode(c.status),
                        exact_text(expected + "\r\n"));
        }
    }
}

// A "Host" line applies when one of its patterns matches and none of its "!" patterns does,
// wherever the negated pattern stands on the line.
TEST_F(ClientConfigTest, ANegatedHostPatternKeepsTheSectionAway) {
    // The patterns are everything after "Host " on the line, and applies tells whether the section
    // under it should take effect for the host.
    struct Case {
        const char* patterns;
        const char* host;
        bool applies;
    };
    // A negated pattern can only keep a section away, not bring it in: "!box" alone does not apply
    // to "other". With "a b !c* d", the host "d" is matched by the last pattern, although a
    // negated one stands before it.
    const Case cases[] = {
        {"* !box", "box", false},
        {"* !box", "other", true},
        {"!box *", "box", false},
        {"box !box", "box", false},
        {"!box", "other", false},
        {"*.example !web?.example", "web1.example", false},
        {"*.example !web?.example", "db.example", true},
        {"a b !c* d", "d", true},
        {"a b !c* d", "cd", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.patterns) + " for " + c.host);
        release_options(&options_);
        const std::string captured = capture_stderr([&] {
            // The "Host *" section behind it catches both outcomes. If the first section applies,
            // its port 2200 is found first and wins; if not, the port is 22, the user stays null
            // and agent forwarding gets its default of 0.
            read(std::string("Host ") + c.patterns + "\nPort 2200\nUser catchall\nForwardAgent yes\nHost *\nPort 22\n",
                 "", c.host);
        });
        EXPECT_EQ(captured, "");
        EXPECT_EQ(options_.port, c.applies ? 2200 : 22);
        // EXPECT_STREQ takes two null pointers as equal, so the null side checks that no user was
        // set.
        EXPECT_STREQ(options_.user, c.applies ? "catchall" : nullptr);
        EXPECT_EQ(options_.forward_agent, c.applies ? 1 : 0);
    }
}

// What a section for other hosts holds is never read: neither a line this client cannot honour
// nor one it does not know or cannot parse stops a connection to this host, and none is named.
TEST_F(ClientConfigTest, LinesOfSectionsForOtherHostsNeverStopTheClient) {
    // Several of these end the client when they do apply, as the tests above show: "Port abc" with
    // "Bad number." and "Ciphers +aes128-cbc" as not supported. Here the same lines must pass
    // without a word.
    const char* const lines[] = {
        "StrictHostKeyChecking accept-new",
        "Ciphers +aes128-cbc",
        "MACs -hmac-md5",
        "HostKeyAlgorithms ^ssh-ed25519",
        "Ciphers chacha20-poly1305@openssh.com",
        "KexAlgorithms curve25519-sha256",
        "ProxyJump jump.example",
        "CanonicalizeHostname yes",
        "AddKeysToAgent yes",
        "ForwardAgent /run/agent.sock",
        "BrandNewKeyword 1",
        "Port abc",
    };
    // The line under test goes between before and after. An empty before marks the layout whose
    // line goes into an included file instead.
    struct Layout {
        const char* name;
        std::string before;
        std::string after;
    };
    const Layout layouts[] = {
        {"in a section for another host", "Host github.com\n", "Host *\nUser u\n"},
        {"in a section that excludes this host", "Host * !h\n", "Host h\nUser u\n"},
        {"in an included file's section for another host", "", "User u\n"},
    };
    for (const Layout& layout : layouts) {
        for (const char* line : lines) {
            SCOPED_TRACE(std::string(layout.name) + ": " + line);
            release_options(&options_);
            std::string user_file = layout.before + "  " + line + "\n" + layout.after;
            // The section for "oldrouter" is opened inside the included file and ends with it, so
            // the User line that follows the Include applies to this host again.
            if (layout.before.empty()) {
                write("other.conf", std::string("Host oldrouter\n  ") + line + "\n");
                user_file = "Include " + dir_ + "/other.conf\n" + layout.after;
            }
            const std::string captured = capture_stderr([&] { read(user_file, "", "h"); });
            EXPECT_EQ(captured, "");
            // The user is set below the line under test in every layout, so finding it shows that
            // the rest of the file was read.
            EXPECT_STREQ(options_.user, "u");
        }
    }
}

// An algorithm list keeps the names this client has, in the order written; a list of none of
// them stops the client with its file, line and the names, rather than going on with defaults
// the user ruled out.
TEST_F(ClientConfigTest, AlgorithmListsRestrictToTheNamesThisClientHas) {
    struct Case {
        const char* line;
        const char* kept;  // null: the client stops
    };
    // Names the client lacks are dropped and the rest keep their order, so "aes256-ctr,aes128-ctr"
    // stays as it is. A row with null has no name left over, and the client must stop.
    const Case cases[] = {
        {"KexAlgorithms curve25519-sha256,diffie-hellman-group14-sha1", "diffie-hellman-group14-sha1"},
        {"KexAlgorithms curve25519-sha256", nullptr},
        {"KexAlgorithms ext-info-c", nullptr},
        {"Ciphers chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes128-ctr", "aes128-ctr"},
        {"Ciphers aes256-ctr,aes128-ctr", "aes256-ctr,aes128-ctr"},
        {"Ciphers chacha20-poly1305@openssh.com", nullptr},
        {"MACs hmac-sha2-256-etm@openssh.com,hmac-sha1", "hmac-sha1"},
        {"MACs umac-128-etm@openssh.com", nullptr},
        {"HostKeyAlgorithms ssh-ed25519,rsa-sha2-512", "rsa-sha2-512"},
        {"HostKeyAlgorithms ecdsa-sha2-nistp256", nullptr},
        {"PubkeyAcceptedAlgorithms ssh-ed25519,rsa-sha2-256", "rsa-sha2-256"},
        {"PubkeyAcceptedKeyTypes ssh-ed25519", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string line = c.line;
        const std::string keyword = line.substr(0, line.find(' '));
        const std::string path = write("config", "# for today's ssh\n" + line + "\n");
        if (c.kept == nullptr) {
            EXPECT_EXIT(read_client_config_file(path.c_str(), "h", &options_, 1), ::testing::ExitedWithCode(255),
                        exact_text(path + " line 2: " + keyword + " \"" + line.substr(keyword.size() + 1) +
                                   "\" is not supported by this client.\r\n"));
            continue;
        }
        release_options(&options_);
        EXPECT_EQ(capture_stderr([&] { read_client_config_file(path.c_str(), "h", &options_, 1); }), "");
        // The two arrays run in parallel and must keep the same order. PubkeyAcceptedKeyTypes has
        // no entry because its only row stops the client before this point.
        const char* const fields[] = {options_.kex_algorithms, options_.ciphers, options_.macs,
                                      options_.hostkeyalgorithms, options_.pubkey_accepted_algorithms};
        const char* const keywords[] = {"KexAlgorithms", "Ciphers", "MACs", "HostKeyAlgorithms",
                                        "PubkeyAcceptedAlgorithms"};
        // The four lists that the line did not name must still be null. That holds because the
        // file is read directly here, without the step that fills in defaults.
        for (size_t i = 0; i < 5; i++)
            EXPECT_STREQ(fields[i], keyword == keywords[i] ? c.kept : nullptr) << keywords[i];
    }
}

// An unknown keyword does not end the client at once, as a bad value does. Both are reported with
// their lines, 1 and 3, and only then does the client exit with the count of 2.
TEST_F(ClientConfigTest, UnknownKeywordsAreCountedOverTheWholeFile) {
    const std::string path = write("config", "Bogus 1\nPort 22\nNonsense\n");
    EXPECT_EXIT(read_client_config_file(path.c_str(), "h", &options_, 1), ::testing::ExitedWithCode(255),
                exact_text(path + ": line 1: Bad configuration option: Bogus\r\n" + path +
                           ": line 3: Bad configuration option: Nonsense\r\n" + path +
                           ": terminating, 2 bad configuration options\r\n"));
}

TEST_F(ClientConfigTest, AUserFileOthersCanWriteIsRefused) {
    // 0620 lets the group write and 0602 lets others write; either one alone is enough for the
    // refusal.
    for (mode_t mode : {0620, 0602}) {
        const std::string path = write("config", "Port 22\n", mode);
        EXPECT_EXIT(read_client_config_file(path.c_str(), "h", &options_, 1), ::testing::ExitedWithCode(255),
                    exact_text("Bad owner or permissions on " + path + "\r\n"));
    }
    // The system file is not the user's to guard, and a missing file is no error.
    const std::string path = write("config", "Port 22\n", 0664);
    // The last argument, 0, reads the file without the permission check, so the group-writable
    // 0664 passes. The result is 1 for a file that was read and 0 for one that is not there.
    EXPECT_EQ(read_client_config_file(path.c_str(), "h", &options_, 0), 1);
    EXPECT_EQ(read_client_config_file((dir_ + "/absent").c_str(), "h", &options_, 1), 0);
}

TEST_F(ClientConfigTest, IncludedFilesAreReadInOrderAndTheirSectionsEndWithThem) {
    // The directory has to exist before write can put files into it.
    mkdir((dir_ + "/conf.d").c_str(), 0700);
    write("conf.d/10-first.conf", "Host *\nUser first\n");
    write("conf.d/20-second.conf", "Host nomatch\nPort 1\n");
    write("conf.d/ignored.txt", "User never\n");
    // The first pattern's files are read in the order of their names, and the second matches
    // nothing, which is no error. The Port line comes after both, while the last section opened is
    // still "Host nomatch".
    read("Include " + dir_ + "/conf.d/*.conf " + dir_ + "/conf.d/absent-*.conf\nPort 2\n", "", "h");
    EXPECT_STREQ(options_.user, "first");
    // The section opened in the included file does not swallow the lines after the Include.
    EXPECT_EQ(options_.port, 2);
}

TEST(ClientConfigDebian, TheMachinesSystemFileReadsWithoutAWord) {
    if (access("/etc/ssh/ssh_config", R_OK) != 0)
        GTEST_SKIP() << "/etc/ssh/ssh_config is not on this machine (openssh-client is not installed)";
    // A plain TEST has no fixture behind it, so logging and the record are set up here, before the
    // read whose messages are captured.
    log_setup("ssh", LOG_LEVEL_INFO, LOG_FACILITY_USER, 1);
    ClientOptions options;
    clear_client_options(&options);
    // Starts at 0, the result for a missing file, so the 1 expected below can only come from the
    // read.
    int result = 0;
    const std::string said =
        capture_stderr([&] { result = read_client_config_file("/etc/ssh/ssh_config", "example.org", &options, 0); });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(said, "");
    release_options(&options);
}

TEST(ForwardSpec, FieldsPortsAndBrackets) {
    // The field count is 3 without a listen host, 4 with one, and 0 when the text is refused.
    struct Case {
        const char* text;
        int fields;
        const char* listen_host;
        int listen_port;
        const char* connect_host;
        int connect_port;
    };
    // Brackets keep an address's own colons from splitting it and are removed from the result:
    // "[::1]:8080:[fe80::1]:22" has four fields. Refused are port 0, port 65536 (one over the
    // highest), a fifth field and a bracket that is not closed.
    const Case cases[] = {
        {"8080:localhost:80", 3, nullptr, 8080, "localhost", 80},
        {"  127.0.0.1:8080:db:5432", 4, "127.0.0.1", 8080, "db", 5432},
        {"[::1]:8080:[fe80::1]:22", 4, "::1", 8080, "fe80::1", 22},
        {"8080/host/80", 3, nullptr, 8080, "host", 80},
        {"8080:localhost", 0, nullptr, 0, nullptr, 0},
        {"0:localhost:80", 0, nullptr, 0, nullptr, 0},
        {"8080:localhost:65536", 0, nullptr, 0, nullptr, 0},
        {"a:1:b:2:3", 0, nullptr, 0, nullptr, 0},
        {"[::1:8080:h:80", 0, nullptr, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ForwardSpec spec;
        ASSERT_EQ(parse_forward_spec(&spec, c.text), c.fields);
        // After a refusal the specification's fields are neither checked nor freed.
        if (c.fields == 0)
            continue;
        if (c.listen_host == nullptr)
            EXPECT_EQ(spec.listen_host, nullptr);
        else
            EXPECT_STREQ(spec.listen_host, c.listen_host);
        EXPECT_EQ(spec.listen_port, c.listen_port);
        EXPECT_STREQ(spec.connect_host, c.connect_host);
        EXPECT_EQ(spec.connect_port, c.connect_port);
        // A successful parse leaves both host strings to the caller, who has to free them.
        std::free(spec.listen_host);
        std::free(spec.connect_host);
    }
    // With ports 1 and 2 and three fields, the text is well formed apart from its host of 1025
    // characters, so the length is what gets it refused.
    std::string long_host(1025, 'h');
    ForwardSpec spec;
    EXPECT_EQ(parse_forward_spec(&spec, ("1:" + long_host + ":2").c_str()), 0);
}

TEST(ForwardSpec, PrivilegedListenPortsNeedRoot) {
    // Root may listen on port 80, so the exit expected below would not happen.
    if (getuid() == 0)
        GTEST_SKIP() << "running as root, where privileged ports may be forwarded";
    ClientOptions options;
    clear_client_options(&options);
    // The first 80 is the listen port, the one that needs root; the second is only the port to
    // connect to. The exit happens in a child, so this record stays empty and needs no release.
    ForwardSpec spec{nullptr, 80, const_cast<char*>("localhost"), 80};
    EXPECT_EXIT(add_local_forward_spec(&options, &spec), ::testing::ExitedWithCode(255),
                exact_text("Privileged ports can only be forwarded by root.\r\n"));
}

}  // namespace
