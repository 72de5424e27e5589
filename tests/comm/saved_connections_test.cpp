#include "settings/saved_connections.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "comm/comm_hooks.h"
#include "settings/ini_file.h"
#include "settings/install_dir.h"
#include "settings/settings_hooks.h"
#include "support/melvoro_test.h"
#include "support/temp_dir.h"

namespace {

class SavedConnectionsTest : public MelvoroHomeTest {
protected:
    void TearDown() override {
        set_file_write_function(nullptr);
        free_connection_list(list);
        MelvoroHomeTest::TearDown();
    }

    ConnectionList* parse(const std::string& text) {
        free_connection_list(list);
        text_ = text;
        list = parse_connection_list(&text_[0]);
        return list;
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (int i = 0; i < connection_list_count(list); ++i) {
            char name[CONN_ENTRY_NAME_MAX + 1];
            connection_list_get_name(list, i, name);
            out.push_back(name);
        }
        return out;
    }

    ConnectionList* list = nullptr;

private:
    std::string text_;
};

ConnectionParams record(const char* host) {
    ConnectionParams r;
    std::memset(&r, 0, sizeof r);
    set_default_session_params(&r);
    set_session_string(&r, CS_HOST_NAME, host);
    return r;
}

int file_mode(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST_F(SavedConnectionsTest, ListFindsStoresAndDeletes) {
    parse("text before any section\nhost-name = skipped\n"
          "[First]\ncomm-type = telnet\nhost-name = one\n"
          "[Second]\ncomm-type = rlogin\n"
          "[First]\ncomm-type = telnet\nhost-name = two\n");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"First", "Second", "First"}));
    EXPECT_EQ(connection_list_find(list, "First"), 1);
    EXPECT_EQ(connection_list_find(list, "first"), 0);
    EXPECT_EQ(connection_list_find(list, "Second"), 2);
    EXPECT_EQ(connection_list_find(list, "Third"), 0);

    ConnectionParams chosen;
    connection_list_copy_to_session(list, &chosen, 0);
    EXPECT_STREQ(chosen.host_name, "one");
    EXPECT_STREQ(chosen.entry_name, "First");

    ConnectionParams r = record("replaced");
    EXPECT_EQ(connection_list_store(list, &r, "First"), 0);
    EXPECT_EQ(connection_list_count(list), 3);
    EXPECT_STREQ(list->entries[1]->host_name, "replaced");
    EXPECT_STREQ(list->entries[1]->entry_name, "First");
    EXPECT_STREQ(list->entries[3]->host_name, "two");

    r = record("third");
    EXPECT_EQ(connection_list_store(list, &r, "Third"), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"First", "Second", "First", "Third"}));

    EXPECT_TRUE(connection_list_delete(list, 0));
    EXPECT_EQ(names(), (std::vector<std::string>{"Second", "First", "Third"}));
    std::string file = slurp(SAVED_CONNECTIONS_FILE);
    EXPECT_EQ(count_of(file, "\n["), 3) << file;
    EXPECT_EQ(file.find("replaced"), std::string::npos) << file;

    ConnectionList* reloaded = load_connection_list();
    ASSERT_NE(reloaded, nullptr);
    ASSERT_EQ(connection_list_count(reloaded), 3);
    EXPECT_STREQ(reloaded->entries[2]->host_name, "two");
    EXPECT_STREQ(reloaded->entries[3]->host_name, "third");
    free_connection_list(reloaded);

    EXPECT_EQ(connection_list_remove(list, 0), 0);
    EXPECT_EQ(connection_list_remove(list, 4), 0);
    EXPECT_FALSE(connection_list_delete(list, 3));
    EXPECT_EQ(connection_list_count(list), 3);
}

TEST_F(SavedConnectionsTest, SectionNamesWithoutBracketOrTooLong) {
    const std::string long_name(150, 'n');
    parse("  [no bracket here\n[" + long_name + "]\n[\xC3\xA9t\xC3\xA9]\n[ ]\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"no bracket here", long_name.substr(0, 100),
                                                 "\xC3\xA9t\xC3\xA9", ""}));
    // A name of 99 bytes and a two-byte character is cut before that character.
    parse("[" + std::string(99, 'a') + "\xC3\xA9]\n");
    EXPECT_EQ(names(), (std::vector<std::string>{std::string(99, 'a')}));
}

TEST_F(SavedConnectionsTest, ParsedEntriesStartEmptyWithBaud9600) {
    ConnectionParams saved = record("h");
    set_session_string(&saved, CS_ENTRY_NAME, "Saved");
    ConnectionList* empty = parse_connection_list(nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(connection_list_count(empty), 0);
    EXPECT_EQ(connection_list_add(empty, &saved), 1);
    EXPECT_TRUE(save_connection_list(empty));
    free_connection_list(empty);

    list = load_connection_list();
    ASSERT_EQ(connection_list_count(list), 1);
    ConnectionParams copied;
    std::memset(&copied, 0x6B, sizeof copied);
    connection_list_copy_to_session(list, &copied, 0);

    // Only the saved keys, baud 9600 and what the reader resets are set.
    ConnectionParams expected;
    std::memset(&expected, 0, sizeof expected);
    std::strcpy(expected.entry_name, "Saved");
    std::strcpy(expected.host_name, "h");
    expected.params[CP_BAUD_RATE] = 9600;
    expected.params[CP_COMM_TYPE] = COMM_TELNET;
    expected.params[CP_TELNET_PORT] = 23;
    expected.params[CP_RLOGIN_PORT] = 513;
    expected.params[CP_SET_WINDOW_SIZE] = 1;
    expected.params[CP_SSH_TYPE] = 1;
    expected.params[CP_SSH_CIPHER] = 1;
    EXPECT_EQ(std::memcmp(&copied, &expected, sizeof copied), 0) << slurp(SAVED_CONNECTIONS_FILE);
    EXPECT_EQ(copied.params[CP_FLOW_CONTROL], 0);
    EXPECT_STREQ(copied.message_queue, "");
}

TEST_F(SavedConnectionsTest, WorkingFolderFileComesFirstAndIsTheOneWritten) {
    std::string install = home + "/install";
    ASSERT_EQ(mkdir(install.c_str(), 0700), 0);
    set_install_dir_override(install.c_str());
    ASSERT_TRUE(spit(install + "/mvcomm.ini", "; shipped\n[Shipped]\nhost-name = s\n"));

    list = load_connection_list();
    EXPECT_EQ(names(), (std::vector<std::string>{"Shipped"}));
    ConnectionParams r = record("mine");
    connection_list_store(list, &r, "Mine");
    EXPECT_EQ(slurp(install + "/mvcomm.ini"), "; shipped\n[Shipped]\nhost-name = s\n");
    // The user's copy starts as the shipped file, comments and all.
    EXPECT_EQ(slurp(SAVED_CONNECTIONS_FILE).rfind("; shipped\n[Shipped]\nhost-name = s\n", 0), 0u);
    free_connection_list(list);

    list = load_connection_list();
    EXPECT_EQ(names(), (std::vector<std::string>{"Shipped", "Mine"}));
    ASSERT_TRUE(spit("mvcomm.ini", "[Local]\n"));
    free_connection_list(list);
    list = load_connection_list();
    EXPECT_EQ(names(), (std::vector<std::string>{"Local"}));
}

TEST_F(SavedConnectionsTest, FullListTakesNoMoreEntries) {
    std::string text;
    for (int i = 1; i <= CONNECTION_LIST_MAX + 1; ++i)
        text += "[E" + std::to_string(i) + "]\n";
    parse(text);
    ASSERT_EQ(connection_list_count(list), CONNECTION_LIST_MAX);
    EXPECT_STREQ(list->entries[CONNECTION_LIST_MAX]->entry_name, "E1000");

    ConnectionParams r = record("new");
    EXPECT_EQ(connection_list_add(list, &r), 0);
    EXPECT_EQ(connection_list_store(list, &r, "E1001"), 0);
    EXPECT_EQ(connection_list_count(list), CONNECTION_LIST_MAX);
    EXPECT_STREQ(list->entries[CONNECTION_LIST_MAX]->entry_name, "E1000");
    EXPECT_EQ(connection_list_find(list, "E1001"), 0);
    EXPECT_EQ(connection_list_store(list, &r, "E500"), 0);
    EXPECT_STREQ(list->entries[500]->host_name, "new");

    // Room for the last entry is there as soon as the list can take it.
    EXPECT_EQ(connection_list_remove(list, 1), 1);
    EXPECT_EQ(connection_list_add(list, &r), CONNECTION_LIST_MAX);
}

size_t failing_write(const void*, size_t, size_t, FILE*) { return 0; }

TEST_F(SavedConnectionsTest, PasswordFilesArePrivateAndFailedWritesKeepTheOldFile) {
    mode_t old_umask = umask(022);
    parse("");
    ConnectionParams open = record("public");
    connection_list_store(list, &open, "Open");
    ASSERT_TRUE(chmod(SAVED_CONNECTIONS_FILE, 0644) == 0);

    ConnectionParams secret = record("as400");
    secret.params[CP_COMM_TYPE] = COMM_TN5250;
    set_session_string(&secret, CS_PASSWORD, "hunter2");
    connection_list_store(list, &secret, "Secret");
    EXPECT_EQ(file_mode(SAVED_CONNECTIONS_FILE), 0600);
    std::string saved = slurp(SAVED_CONNECTIONS_FILE);
    EXPECT_EQ(saved.find("hunter2"), std::string::npos);
    EXPECT_NE(saved.find("password = "), std::string::npos);

    EXPECT_TRUE(write_connection_file(&secret, "setup.mvc"));
    EXPECT_EQ(file_mode("setup.mvc"), 0600);
    EXPECT_TRUE(write_connection_file(&open, "open.mvc"));
    EXPECT_EQ(file_mode("open.mvc"), 0644);
    umask(old_umask);

    set_file_write_function(&failing_write);
    ConnectionParams changed = record("changed");
    EXPECT_EQ(connection_list_store(list, &changed, "Open"), 0);
    EXPECT_FALSE(save_connection_list(list));
    EXPECT_FALSE(connection_list_delete(list, 0));
    EXPECT_FALSE(write_connection_file(&changed, "setup.mvc"));
    set_file_write_function(nullptr);
    EXPECT_EQ(slurp(SAVED_CONNECTIONS_FILE), saved);
    EXPECT_EQ(file_mode(SAVED_CONNECTIONS_FILE), 0600);
    // The list in memory keeps its changes.
    EXPECT_EQ(names(), (std::vector<std::string>{"Secret"}));
}

ConnectionParams session_a, session_b;

TEST_F(SavedConnectionsTest, CompanionFilesOfASetupFile) {
    hook::session_connection_params.override_with(
        [](Session* s) { return reinterpret_cast<ConnectionParams*>(s); });
    Session* a = reinterpret_cast<Session*>(&session_a);
    Session* b = reinterpret_cast<Session*>(&session_b);
    session_a = record("companion");
    set_session_string(a, CS_ENTRY_NAME, "Main");
    set_session_param(a, CP_COMM_TYPE, COMM_RLOGIN);
    ASSERT_EQ(mkdir("setups", 0700), 0);

    EXPECT_TRUE(write_connection_file_ext(a, "setups/work.mvs", "mvc"));
    EXPECT_NE(slurp("setups/work.mvc").find("[Main]\ncomm-type = rlogin\n"), std::string::npos);
    session_b = record("other");
    read_connection_file_ext(b, "setups/work.mvs", "mvc");
    EXPECT_EQ(std::memcmp(&session_a, &session_b, sizeof session_a), 0);

    // A missing file or section leaves the session as it was.
    ConnectionParams before = session_b;
    read_connection_file_ext(b, "setups/missing.mvs", "mvx");
    ASSERT_TRUE(spit("setups/empty.mvr", "host-name = x\n"));
    read_connection_file_ext(b, "setups/empty.mvs", "mvr");
    EXPECT_EQ(std::memcmp(&before, &session_b, sizeof before), 0);
}

// ---- Saves that keep what others wrote.

TEST_F(SavedConnectionsTest, TwoInstancesSavingAtOnceKeepEveryEntry) {
    constexpr int kRounds = 20;
    ASSERT_TRUE(spit(SAVED_CONNECTIONS_FILE, "[Shared]\nhost-name = s\n"));
    // Both start together: each waits for the pipe to be closed.
    int start[2];
    ASSERT_EQ(pipe(start), 0);
    std::vector<pid_t> children;
    for (const char* instance : {"A", "B"}) {
        pid_t pid = fork();
        if (pid == 0) {
            alarm(60);
            close(start[1]);
            char byte;
            while (read(start[0], &byte, 1) > 0) {
            }
            // As a Connect dialog does: the list is read once, then each Save As stores.
            ConnectionList* mine = load_connection_list();
            bool all_saved = mine != nullptr;
            for (int round = 1; round <= kRounds; ++round) {
                const std::string name = instance + std::to_string(round);
                ConnectionParams r = record(name.c_str());
                bool saved = false;
                connection_list_reload_if_changed(mine);
                connection_list_store(mine, &r, name.c_str(), &saved);
                all_saved = all_saved && saved;
            }
            free_connection_list(mine);
            _exit(all_saved ? 0 : 1);
        }
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    close(start[0]);
    close(start[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string file = slurp(SAVED_CONNECTIONS_FILE);
    std::vector<std::string> missing;
    for (const char* instance : {"A", "B"})
        for (int round = 1; round <= kRounds; ++round)
            if (file.find("[" + std::string(instance) + std::to_string(round) + "]\n") ==
                std::string::npos)
                missing.push_back(instance + std::to_string(round));
    EXPECT_TRUE(missing.empty()) << testing::PrintToString(missing);
    EXPECT_EQ(count_of(file, "\n["), 2 * kRounds) << file;
    EXPECT_EQ(file.rfind("[Shared]\nhost-name = s\n", 0), 0u);
}

TEST_F(SavedConnectionsTest, ListOfMoreThanAThousandEntriesKeepsThemAll) {
    std::string text = "; kept by hand\n";
    for (int i = 1; i <= CONNECTION_LIST_MAX + 5; ++i)
        text += "[E" + std::to_string(i) + "]\ncomm-type = telnet\nhost-name = h" +
                std::to_string(i) + "\n";
    ASSERT_TRUE(spit(SAVED_CONNECTIONS_FILE, text));
    list = load_connection_list();
    ASSERT_EQ(connection_list_count(list), CONNECTION_LIST_MAX);

    // No room for a new entry: the file stays as it was, and the reason is told.
    ConnectionParams r = record("new");
    bool saved = true;
    begin_file_write_report();
    EXPECT_EQ(connection_list_store(list, &r, "New", &saved), 0);
    EXPECT_FALSE(saved);
    EXPECT_EQ(slurp(SAVED_CONNECTIONS_FILE), text);
    const std::vector<FileWriteFailure> failures = take_file_write_failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].reason.find("1005 entries"), std::string::npos) << failures[0].reason;

    // An entry past those shown can still be replaced, and deleting one keeps the rest.
    EXPECT_EQ(connection_list_store(list, &r, "E1003", &saved), 0);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(connection_list_delete(list, 0));
    const std::string file = slurp(SAVED_CONNECTIONS_FILE);
    EXPECT_EQ(count_of(file, "\n["), CONNECTION_LIST_MAX + 4);
    EXPECT_EQ(file.find("[E1]\n"), std::string::npos);
    EXPECT_NE(file.find("[E1003]\ncomm-type = telnet\nhost-name = new\n"), std::string::npos);
    EXPECT_NE(file.find("[E1005]\ncomm-type = telnet\nhost-name = h1005\n"), std::string::npos);
    EXPECT_EQ(file.rfind("; kept by hand\n", 0), 0u);
    EXPECT_EQ(connection_list_find(list, "E1001"), CONNECTION_LIST_MAX);
}

TEST_F(SavedConnectionsTest, WhatTheProgramDoesNotKnowSurvivesEveryChange) {
    const std::string damaged = "[Damaged]\ncomm-type = ???\nhost-name\n";
    const std::string text = "\xEF\xBB\xBF; my sessions\r\n[A]\r\ncomm-type = telnet\r\n"
                             "host-name = a\r\nfavourite = yes\r\n\r\n" +
                             damaged + "[B]\ncomm-type = rlogin\nhost-name = b\n";
    ASSERT_TRUE(spit(SAVED_CONNECTIONS_FILE, text));
    list = load_connection_list();
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "Damaged", "B"}));

    ConnectionParams r = record("a2");
    bool saved = false;
    connection_list_store(list, &r, "A", &saved);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(connection_list_delete(list, 2));
    // The keys the program owns change in place; what it added follows in the file's line ends.
    const std::string file = slurp(SAVED_CONNECTIONS_FILE);
    EXPECT_EQ(file.rfind("\xEF\xBB\xBF; my sessions\r\n[A]\r\ncomm-type = telnet\r\n"
                         "host-name = a2\r\nfavourite = yes\r\nterminal-id = \r\n",
                         0),
              0u)
        << file;
    const std::string tail = "\r\n\r\n" + damaged;
    ASSERT_GT(file.size(), tail.size());
    EXPECT_EQ(file.substr(file.size() - tail.size()), tail) << file;
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "Damaged"}));
}

TEST_F(SavedConnectionsTest, EntryWithoutTerminalTypeTakesTheSessionsOnEveryRoad) {
    const std::string block = "[NoType]\ncomm-type = telnet\nhost-name = h\n";
    ASSERT_TRUE(spit(SAVED_CONNECTIONS_FILE, block));
    ASSERT_TRUE(spit("site.mvc", block));
    constexpr int kType = 18;  // a 3270 terminal
    ConnectionParams from_list = record("before");
    from_list.params[CP_TERMINAL_TYPE] = kType;
    from_list.params[CP_TERMINAL_MODEL] = 2;
    ConnectionParams from_file = from_list;

    list = load_connection_list();
    connection_list_copy_to_session(list, &from_list, 0);
    EXPECT_TRUE(read_connection_file(&from_file, "site.mvc").empty());
    EXPECT_STREQ(from_list.host_name, "h");
    EXPECT_EQ(from_list.params[CP_TERMINAL_TYPE], kType);
    EXPECT_EQ(from_list.params[CP_TERMINAL_MODEL], 2);
    EXPECT_EQ(from_file.params[CP_TERMINAL_TYPE], from_list.params[CP_TERMINAL_TYPE]);
    EXPECT_EQ(from_file.params[CP_TERMINAL_MODEL], from_list.params[CP_TERMINAL_MODEL]);

    // Saving the list does not make up a terminal type; a session saved from it has its own.
    ASSERT_TRUE(save_connection_list(list));
    EXPECT_EQ(slurp(SAVED_CONNECTIONS_FILE).find("terminal-type"), std::string::npos);
    connection_list_store(list, &from_list, "Copy");
    const std::string file = slurp(SAVED_CONNECTIONS_FILE);
    EXPECT_NE(file.find(std::string("terminal-type = ") +
                        _get_param_string(kType, terminal_type_table)),
              std::string::npos)
        << file;
    EXPECT_EQ(file.find("vt52"), std::string::npos) << file;
}

// The first executable python3 along PATH; empty when there is none.
std::string find_python() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string candidate = dirs.substr(start, end - start) + "/python3";
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return std::string();
}

TEST_F(SavedConnectionsTest, ConfigparserReadsEverythingWeWrite) {
    std::string python = find_python();
    if (python.empty())
        GTEST_SKIP() << "python3 is not on PATH";

    // One entry for every communication type, with the awkward values a user can give.
    parse("");
    int entries = 0;
    for (const ParamTable<char>* e = comm_type_table; e->name; ++e) {
        ConnectionParams r = record("host; # not a comment");
        r.params[CP_COMM_TYPE] = e->code;
        r.params[CP_SECURITY_TYPE] = entries % 4;
        r.params[CP_TERMINAL_TYPE] = entries % 3 ? entries : 99;
        set_session_string(&r, CS_PASSWORD, ("pw%(x)s " + std::to_string(entries)).c_str());
        set_session_string(&r, CS_USER_NAME, "us\xC3\xA9r = [x]");
        std::string name = std::string(e->name) + " [" + std::to_string(++entries) + "]";
        connection_list_store(list, &r, name.c_str());
    }
    ConnectionParams unknown = record("u");
    unknown.params[CP_COMM_TYPE] = 9;
    connection_list_store(list, &unknown, "unknown type");
    ++entries;
    ASSERT_TRUE(save_connection_list(list));
    ConnectionParams unnamed = record("companion");
    set_session_string(&unnamed, CS_PASSWORD, "\x01\x02\x7f");
    ASSERT_TRUE(write_connection_file(&unnamed, "setup.mvc"));

    const std::string script =
        "import configparser, sys\n"
        "for path in sys.argv[1:]:\n"
        "    cp = configparser.ConfigParser(strict=False, interpolation=None)\n"
        "    with open(path, encoding='utf-8') as f:\n"
        "        cp.read_file(f)\n"
        "    keys = sum(len(cp.items(s)) for s in cp.sections())\n"
        "    assert all(cp.has_option(s, 'comm-type') for s in cp.sections())\n"
        "    print(len(cp.sections()), keys > len(cp.sections()))\n";
    ASSERT_TRUE(spit("check.py", script));
    std::string command = python + " check.py mvcomm.ini setup.mvc 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    EXPECT_EQ(pclose(pipe), 0) << output;
    EXPECT_EQ(output, std::to_string(entries) + " True\n1 True\n");
}

}  // namespace
