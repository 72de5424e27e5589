/*
 * Runs the saved connection list and single connection files against real files on disk, from
 * parsing and look-up to saves that meet other processes, killed writers and hand-edited text.
 * Tests typically write a file, load it, change a record and save it, then compare the bytes on
 * disk and a fresh load with what is expected. The fixture owns one list, which its parse helper
 * replaces and teardown frees; tests that load a list into it directly must free the old one
 * first. Positions come in two kinds: look-up, add and the entries array count from 1, while copy,
 * name and delete calls take a row counted from 0.
 */
#include "settings/saved_connections.h"

#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "comm/comm_hooks.h"
#include "settings/ini_file.h"
#include "settings/ini_merge.h"
#include "settings/install_dir.h"
#include "settings/settings_hooks.h"
#include "support/melvoro_test.h"
#include "support/temp_dir.h"

namespace {

class SavedConnectionsTest : public MelvoroHomeTest {
protected:
    void TearDown() override {
        // Runs also after a test that ended early on a failed ASSERT, so a replaced write function
        // cannot carry over into the next test in the same process.
        set_file_write_function(nullptr);
        // The list is still null in tests that don't load one, such as the companion file test, so
        // freeing must accept null.
        free_connection_list(list);
        MelvoroHomeTest::TearDown();
    }

    // Replaces the fixture's list, so a pointer or entry taken from an earlier parse is dead after
    // this call.
    ConnectionList* parse(const std::string& text) {
        free_connection_list(list);
        // The parser wants a writable, NUL-terminated buffer, which a const string cannot give.
        // Keeping the copy in a member also lets the buffer outlive the call. Since only a pointer
        // is passed, text after an embedded NUL would not be seen.
        text_ = text;
        list = parse_connection_list(&text_[0]);
        return list;
    }

    // Gives the entry names in list order, duplicates included, so one comparison checks count,
    // order and content together.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (int i = 0; i < connection_list_count(list); ++i) {
            // One byte more than the longest name, for the terminating NUL. Longer names in a file
            // are cut to CONN_ENTRY_NAME_MAX bytes when they are read.
            char name[CONN_ENTRY_NAME_MAX + 1];
            connection_list_get_name(list, i, name);
            out.push_back(name);
        }
        return out;
    }

    // Changes the terminal type of entry (of list) and of from_file (read from "site.mvc") and
    // saves each where it came from: section stays byte for byte in both files, the change
    // beside it.
    void saveWithAnotherFieldChanged(ConnectionParams* entry, ConnectionParams* from_file,
                                     const char* name, const std::string& section) {
        // Value 1 is written as "vt100", which the searches below rely on. The caller's section
        // must not hold a terminal-type line itself, or it could not stay unchanged beside the new
        // one.
        set_session_param(entry, CP_TERMINAL_TYPE, 1);
        bool saved = false;
        // The final 0 is the row being replaced, so the entry under test has to be the first one
        // in the list file.
        connection_list_store(list, entry, name, &saved, 0);
        EXPECT_TRUE(saved);
        const std::string list_file = slurp(SAVED_CONNECTIONS_FILE);
        EXPECT_NE(list_file.find(section), std::string::npos) << list_file;
        EXPECT_NE(list_file.find("terminal-type = vt100\n"), std::string::npos) << list_file;
        set_session_param(from_file, CP_TERMINAL_TYPE, 1);
        EXPECT_TRUE(write_connection_file(from_file, "site.mvc"));
        const std::string connection_file = slurp("site.mvc");
        // Position 0 is stricter than the check on the list file: nothing may be put before the
        // section or inside it, so the added line has to follow the user's own.
        EXPECT_EQ(connection_file.find(section), 0u) << connection_file;
        EXPECT_NE(connection_file.find("terminal-type = vt100\n"), std::string::npos);
    }

    ConnectionList* list = nullptr;

private:
    std::string text_;
};

// Builds a telnet-style default record with just a host. The entry name is left to the caller or
// to the store call, which puts in the name it is given.
ConnectionParams record(const char* host) {
    ConnectionParams r;
    // Zeroing first gives defined bytes to unused tails of the text fields and to padding. Tests
    // compare whole records with memcmp, which would otherwise trip over leftovers from the stack.
    std::memset(&r, 0, sizeof r);
    set_default_session_params(&r);
    set_session_string(&r, CS_HOST_NAME, host);
    return r;
}

// Permission bits of the file, or -1 when stat fails. As -1 equals none of the expected modes, a
// missing file fails the comparison instead of passing by chance.
int file_mode(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Counts overlapping matches too, since each search resumes one byte after the last hit. Tests
// count sections with "\n[", which misses a header at the very start of the file: "[A]\n[B]\n"
// gives 1, not 2.
int count_of(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Walks one list through look-up, replace, add and delete, with two entries of the same name to
// pin down which of them each call touches.
TEST_F(SavedConnectionsTest, ListFindsStoresAndDeletes) {
    // The host-name line ahead of the first header belongs to no entry and must be dropped, not
    // attached to First.
    parse("text before any section\nhost-name = skipped\n"
          "[First]\ncomm-type = telnet\nhost-name = one\n"
          "[Second]\ncomm-type = rlogin\n"
          "[First]\ncomm-type = telnet\nhost-name = two\n");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"First", "Second", "First"}));
    // Look-up is case-sensitive, returns the position counted from 1 of the first match, and gives
    // 0 for no match. "First" stands at 1 and 3, so the answer is 1.
    EXPECT_EQ(connection_list_find(list, "First"), 1);
    EXPECT_EQ(connection_list_find(list, "first"), 0);
    EXPECT_EQ(connection_list_find(list, "Second"), 2);
    EXPECT_EQ(connection_list_find(list, "Third"), 0);

    ConnectionParams chosen;
    // Takes a row counted from 0, so row 0 here is the entry that the look-up above called 1.
    connection_list_copy_to_session(list, &chosen, 0);
    EXPECT_STREQ(chosen.host_name, "one");
    EXPECT_STREQ(chosen.entry_name, "First");

    ConnectionParams r = record("replaced");
    // The result tells whether an entry was added, not whether the save worked: 0 here because
    // First was replaced, 1 for Third below. With no row given, the first of the two twins is the
    // one replaced and the later one keeps its host.
    EXPECT_EQ(connection_list_store(list, &r, "First"), 0);
    EXPECT_EQ(connection_list_count(list), 3);
    EXPECT_STREQ(list->entries[1]->host_name, "replaced");
    EXPECT_STREQ(list->entries[1]->entry_name, "First");
    EXPECT_STREQ(list->entries[3]->host_name, "two");

    r = record("third");
    EXPECT_EQ(connection_list_store(list, &r, "Third"), 1);
    EXPECT_EQ(names(), (std::vector<std::string>{"First", "Second", "First", "Third"}));

    // Row 0 is the replaced First. Delete changes the list and the file, so the file is read back
    // next.
    EXPECT_TRUE(connection_list_delete(list, 0));
    EXPECT_EQ(names(), (std::vector<std::string>{"Second", "First", "Third"}));
    std::string file = slurp(SAVED_CONNECTIONS_FILE);
    // Three matches for three entries show that the file does not open directly with a header, as
    // count_of would miss that one.
    EXPECT_EQ(count_of(file, "\n["), 3) << file;
    EXPECT_EQ(file.find("replaced"), std::string::npos) << file;

    // A second list read from disk proves that the file, and not just the list in memory, has the
    // right order and hosts. It is separate from the fixture's list and so is freed here.
    ConnectionList* reloaded = load_connection_list();
    ASSERT_NE(reloaded, nullptr);
    ASSERT_EQ(connection_list_count(reloaded), 3);
    EXPECT_STREQ(reloaded->entries[2]->host_name, "two");
    EXPECT_STREQ(reloaded->entries[3]->host_name, "third");
    free_connection_list(reloaded);

    // Remove counts from 1 while delete counts from 0. With three entries, 0 and 4 lie just
    // outside 1 to 3, and 3 lies just outside rows 0 to 2. The refused calls must leave the count
    // at three.
    EXPECT_EQ(connection_list_remove(list, 0), 0);
    EXPECT_EQ(connection_list_remove(list, 4), 0);
    EXPECT_FALSE(connection_list_delete(list, 3));
    EXPECT_EQ(connection_list_count(list), 3);
}

// Pins down how header text becomes a name: blanks before the bracket are skipped, a missing
// closing bracket ends the name at the line end, and a header of blanks gives an empty name that
// still counts as an entry.
TEST_F(SavedConnectionsTest, SectionNamesWithoutBracketOrTooLong) {
    const std::string long_name(150, 'n');
    // The 150-byte name must come back as its first 100 bytes, while the two-byte characters in
    // the third header pass through unchanged.
    parse("  [no bracket here\n[" + long_name + "]\n[\xC3\xA9t\xC3\xA9]\n[ ]\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"no bracket here", long_name.substr(0, 100),
                                                 "\xC3\xA9t\xC3\xA9", ""}));
    // A name of 99 bytes and a two-byte character is cut before that character.
    parse("[" + std::string(99, 'a') + "\xC3\xA9]\n");
    EXPECT_EQ(names(), (std::vector<std::string>{std::string(99, 'a')}));
}

// Saves one record through a list made from nothing, loads it again and compares the result byte
// for byte, so a field that gains or loses a value on the way is noticed.
TEST_F(SavedConnectionsTest, ParsedEntriesStartEmptyWithBaud9600) {
    ConnectionParams saved = record("h");
    set_session_string(&saved, CS_ENTRY_NAME, "Saved");
    // Null text is valid input and yields a usable empty list, not a null pointer.
    ConnectionList* empty = parse_connection_list(nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(connection_list_count(empty), 0);
    // Add returns the new entry's position counted from 1, so the first entry of an empty list
    // gives 1.
    EXPECT_EQ(connection_list_add(empty, &saved), 1);
    EXPECT_TRUE(save_connection_list(empty));
    free_connection_list(empty);

    list = load_connection_list();
    ASSERT_EQ(connection_list_count(list), 1);
    ConnectionParams copied;
    // Filled with a non-zero byte so that a field the copy fails to write keeps 0x6B and fails the
    // comparison, instead of passing because the memory happened to be zero.
    std::memset(&copied, 0x6B, sizeof copied);
    connection_list_copy_to_session(list, &copied, 0);

    // Only the saved keys, baud 9600 and what the reader resets are set.
    ConnectionParams expected;
    // Everything not set below must be zero in the loaded record. A new field with another start
    // value, or another default in the reader, has to be added here.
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
    // The memcmp above says merely that something differs; these two checks name fields that
    // should be empty.
    EXPECT_EQ(copied.params[CP_FLOW_CONTROL], 0);
    EXPECT_STREQ(copied.message_queue, "");
}

// Follows the order in which list files are chosen: with none in the working folder the installed
// one is read, and a save then goes to the working folder and leaves the installed file alone.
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
    // The fixture frees just the list it holds at the end, so the old one has to go before the
    // pointer is overwritten. The same holds at the second load below.
    free_connection_list(list);

    list = load_connection_list();
    EXPECT_EQ(names(), (std::vector<std::string>{"Shipped", "Mine"}));
    // The installed file still has Shipped, yet the next load shows Local alone: the two files are
    // not merged, the first one found is the whole list.
    ASSERT_TRUE(spit("mvcomm.ini", "[Local]\n"));
    free_connection_list(list);
    list = load_connection_list();
    EXPECT_EQ(names(), (std::vector<std::string>{"Local"}));
}

// Checks the upper limit of the list in memory: what is dropped on reading, what is refused
// afterwards, and what still works on a full list.
TEST_F(SavedConnectionsTest, FullListTakesNoMoreEntries) {
    std::string text;
    // Writes one section too many. With a limit of 1000 the text runs from E1 to E1001, and E1001
    // must be dropped without disturbing E1000.
    for (int i = 1; i <= CONNECTION_LIST_MAX + 1; ++i)
        text += "[E" + std::to_string(i) + "]\n";
    parse(text);
    ASSERT_EQ(connection_list_count(list), CONNECTION_LIST_MAX);
    EXPECT_STREQ(list->entries[CONNECTION_LIST_MAX]->entry_name, "E1000");

    ConnectionParams r = record("new");
    EXPECT_EQ(connection_list_add(list, &r), 0);
    // A new name on a full list returns 0, the same value as the replacement of E500 below. The
    // return value alone cannot tell refusal from replacement, so the count and the entries are
    // checked as well.
    EXPECT_EQ(connection_list_store(list, &r, "E1001"), 0);
    EXPECT_EQ(connection_list_count(list), CONNECTION_LIST_MAX);
    EXPECT_STREQ(list->entries[CONNECTION_LIST_MAX]->entry_name, "E1000");
    EXPECT_EQ(connection_list_find(list, "E1001"), 0);
    EXPECT_EQ(connection_list_store(list, &r, "E500"), 0);
    EXPECT_STREQ(list->entries[500]->host_name, "new");

    // Room for the last entry is there as soon as the list can take it.
    EXPECT_EQ(connection_list_remove(list, 1), 1);
    // Removing one leaves 999 entries, so the added one lands at position 1000, the last slot.
    EXPECT_EQ(connection_list_add(list, &r), CONNECTION_LIST_MAX);
}

// Has the signature of fwrite and reports zero items written, which callers must take as a failed
// write.
size_t failing_write(const void*, size_t, size_t, FILE*) { return 0; }

// Checks two promises of a save: a file that holds a password can be read by its owner alone, and
// a save that fails leaves both the old content and the old mode in place.
TEST_F(SavedConnectionsTest, PasswordFilesArePrivateAndFailedWritesKeepTheOldFile) {
    // The umask is fixed so that the expected modes don't depend on who runs the tests: 0666 less
    // 022 gives 0644. It is process-wide, so the old one is put back further down.
    mode_t old_umask = umask(022);
    parse("");
    ConnectionParams open = record("public");
    connection_list_store(list, &open, "Open");
    // Starts from a file that others can read, so the 0600 expected below has to come from the
    // save that brings in the password and not from the mode the file had.
    ASSERT_TRUE(chmod(SAVED_CONNECTIONS_FILE, 0644) == 0);

    ConnectionParams secret = record("as400");
    secret.params[CP_COMM_TYPE] = COMM_TN5250;
    set_session_string(&secret, CS_PASSWORD, "hunter2");
    connection_list_store(list, &secret, "Secret");
    EXPECT_EQ(file_mode(SAVED_CONNECTIONS_FILE), 0600);
    std::string saved = slurp(SAVED_CONNECTIONS_FILE);
    // The key must be there but the password must not appear as plain text; both checks are
    // needed, as leaving the password out would satisfy the first alone.
    EXPECT_EQ(saved.find("hunter2"), std::string::npos);
    EXPECT_NE(saved.find("password = "), std::string::npos);

    EXPECT_TRUE(write_connection_file(&secret, "setup.mvc"));
    EXPECT_EQ(file_mode("setup.mvc"), 0600);
    // Without a password the ordinary mode is kept, so privacy follows the content of the record
    // and not the kind of file.
    EXPECT_TRUE(write_connection_file(&open, "open.mvc"));
    EXPECT_EQ(file_mode("open.mvc"), 0644);
    umask(old_umask);

    set_file_write_function(&failing_write);
    ConnectionParams changed = record("changed");
    // The result is still 0 although the write fails, since it speaks of the entry being replaced
    // in memory. Callers that need to know about the disk must ask for the saved flag.
    EXPECT_EQ(connection_list_store(list, &changed, "Open"), 0);
    EXPECT_FALSE(save_connection_list(list));
    // Returns false because the file could not be written, yet Open is gone from memory, as the
    // names at the end show. A false result therefore does not mean that the list is unchanged.
    EXPECT_FALSE(connection_list_delete(list, 0));
    EXPECT_FALSE(write_connection_file(&changed, "setup.mvc"));
    set_file_write_function(nullptr);
    EXPECT_EQ(slurp(SAVED_CONNECTIONS_FILE), saved);
    EXPECT_EQ(file_mode(SAVED_CONNECTIONS_FILE), 0600);
    // The list in memory keeps its changes.
    EXPECT_EQ(names(), (std::vector<std::string>{"Secret"}));
}

// Memory behind the two pretend sessions of the next test. Being globals, they outlive the test
// body, so the pointers handed out through the hook stay valid.
ConnectionParams session_a, session_b;

TEST_F(SavedConnectionsTest, CompanionFilesOfASetupFile) {
    // A Session pointer in this test really points to a ConnectionParams, and the hook casts it
    // back. It must be in place before the first call that takes a or b, and code that touched a
    // real Session member through them would read the wrong memory.
    hook::session_connection_params.override_with(
        [](Session* s) { return reinterpret_cast<ConnectionParams*>(s); });
    Session* a = reinterpret_cast<Session*>(&session_a);
    Session* b = reinterpret_cast<Session*>(&session_b);
    session_a = record("companion");
    set_session_string(a, CS_ENTRY_NAME, "Main");
    set_session_param(a, CP_COMM_TYPE, COMM_RLOGIN);
    ASSERT_EQ(mkdir("setups", 0700), 0);

    // The extension of the setup file is swapped for the given one, so "setups/work.mvs" with
    // "mvc" writes "setups/work.mvc".
    EXPECT_TRUE(write_connection_file_ext(a, "setups/work.mvs", "mvc"));
    EXPECT_NE(slurp("setups/work.mvc").find("[Main]\ncomm-type = rlogin\n"), std::string::npos);
    // The second session starts with another host, so equality after the read shows that the
    // file's values replaced what was there.
    session_b = record("other");
    read_connection_file_ext(b, "setups/work.mvs", "mvc");
    EXPECT_EQ(std::memcmp(&session_a, &session_b, sizeof session_a), 0);

    // A missing file or section leaves the session as it was.
    ConnectionParams before = session_b;
    read_connection_file_ext(b, "setups/missing.mvs", "mvx");
    // The file exists but its one key stands before any header, so there is no section to read and
    // the host must not become x.
    ASSERT_TRUE(spit("setups/empty.mvr", "host-name = x\n"));
    read_connection_file_ext(b, "setups/empty.mvs", "mvr");
    EXPECT_EQ(std::memcmp(&before, &session_b, sizeof before), 0);
}

// ---- Saves that keep what others wrote.

TEST_F(SavedConnectionsTest, TwoInstancesSavingAtOnceKeepEveryEntry) {
    // Twenty saves from each of two processes give them many chances to overlap. A save that wrote
    // its own list without taking in the other's entries would lose names.
    constexpr int kRounds = 20;
    struct Case {
        const char* what;
        // The configuration folder of each instance; the file every save lands in.
        const char* folders[2];
        const char* shared;
    };
    const Case cases[] = {
        {"one configuration folder", {".", "."}, SAVED_CONNECTIONS_FILE},
        {"two folders whose Session Lists link to one file", {"one", "two"}, "shared/list.ini"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shared = c.shared;
        // Keeps the part up to and including the last slash: "shared/list.ini" gives "shared/".
        // Without a slash, rfind returns npos, adding 1 wraps to 0, and the folder is empty, which
        // the test below takes as nothing to create.
        const std::string shared_folder = shared.substr(0, shared.rfind('/') + 1);
        if (!shared_folder.empty() && !path_exists(shared_folder))
            ASSERT_EQ(mkdir(shared_folder.c_str(), 0700), 0);
        // Overwrites what an earlier case left behind, so the count at the end starts from one
        // known section.
        ASSERT_TRUE(spit(c.shared, "[Shared]\nhost-name = s\n"));
        for (const char* folder : c.folders) {
            if (std::strcmp(folder, ".") == 0 || path_exists(folder))
                continue;
            ASSERT_EQ(mkdir(folder, 0700), 0);
            // A relative link target is resolved from the folder that holds the link, hence the
            // "../" in front: from "one" it leads to "../shared/list.ini".
            ASSERT_EQ(symlink((std::string("../") + c.shared).c_str(),
                              (std::string(folder) + "/" + SAVED_CONNECTIONS_FILE).c_str()),
                      0);
        }
        // Both start together: each waits for the pipe to be closed.
        int start[2];
        // Used as a starting gate: nothing is written to it. Reads in the children block until the
        // last write end is closed, and then both are let go at about the same moment.
        ASSERT_EQ(pipe(start), 0);
        std::vector<pid_t> children;
        for (int i = 0; i < 2; ++i) {
            const std::string instance = i == 0 ? "A" : "B";
            pid_t pid = fork();
            if (pid == 0) {
                // Ends a child that hangs, for instance on a lock, after a minute. The parent's
                // waitpid then returns and reports the signal instead of blocking the whole test
                // run.
                alarm(60);
                // Each child must close its own copy of the write end. Otherwise it would hold the
                // gate shut itself and the read below would not see the end of the pipe.
                close(start[1]);
                char byte;
                while (read(start[0], &byte, 1) > 0) {
                }
                // Failures in a child are told through exit codes, 2 for the folder and 1 for a
                // save, because a failed expectation recorded in the child would be lost to the
                // parent.
                if (chdir(c.folders[i]) != 0)
                    _exit(2);
                // As a Connect dialog does: the list is read once, then each Save As stores.
                ConnectionList* mine = load_connection_list();
                bool all_saved = mine != nullptr;
                for (int round = 1; round <= kRounds; ++round) {
                    const std::string name = instance + std::to_string(round);
                    ConnectionParams r = record(name.c_str());
                    bool saved = false;
                    // Takes in what the other process has written since the last round, so the
                    // list in memory follows the file before the next entry is stored.
                    connection_list_reload_if_changed(mine);
                    connection_list_store(mine, &r, name.c_str(), &saved);
                    all_saved = all_saved && saved;
                }
                free_connection_list(mine);
                // Leaves without running exit handlers or flushing stdio buffers copied from the
                // parent, and without returning into the test framework, which would run teardown
                // and the remaining tests a second time.
                _exit(all_saved ? 0 : 1);
            }
            ASSERT_GT(pid, 0);
            children.push_back(pid);
        }
        // Closing the write end in the parent opens the gate. It has to come after both forks, and
        // before waitpid, or the children would wait for a parent that waits for them.
        close(start[0]);
        close(start[1]);
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        // Searched through the real path rather than a link. The closing bracket is part of the
        // search text below, so "[A1]" is not found inside "[A10]".
        const std::string file = slurp(c.shared);
        std::vector<std::string> missing;
        for (const char* instance : {"A", "B"})
            for (int round = 1; round <= kRounds; ++round)
                if (file.find("[" + std::string(instance) + std::to_string(round) + "]\n") ==
                    std::string::npos)
                    missing.push_back(instance + std::to_string(round));
        EXPECT_TRUE(missing.empty()) << testing::PrintToString(missing);
        // Forty matches for 41 sections: [Shared] stands at the very start of the file, where
        // count_of does not see it. A higher number would mean that an entry was written twice.
        EXPECT_EQ(count_of(file, "\n["), 2 * kRounds) << file;
        EXPECT_EQ(file.rfind("[Shared]\nhost-name = s\n", 0), 0u);
        for (const char* folder : c.folders)
            if (std::strcmp(folder, ".") != 0) {
                const std::string link = std::string(folder) + "/" + SAVED_CONNECTIONS_FILE;
                struct stat st;
                // lstat looks at the link itself. A save that renamed its new file over the link
                // would leave a plain file here and cut that folder off from the shared list.
                ASSERT_EQ(lstat(link.c_str(), &st), 0);
                EXPECT_TRUE(S_ISLNK(st.st_mode)) << folder;
            }
    }
}

// A file may hold more entries than the list in memory can take. Saves must then work from the
// file, because writing out the 1000 entries in memory would throw away the rest.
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
    // Starts as true so that the check below proves the store call wrote false, and did not just
    // leave the variable alone.
    bool saved = true;
    // Starts collecting write failures; take_file_write_failures hands over what has been gathered
    // since.
    begin_file_write_report();
    EXPECT_EQ(connection_list_store(list, &r, "New", &saved), 0);
    EXPECT_FALSE(saved);
    EXPECT_EQ(slurp(SAVED_CONNECTIONS_FILE), text);
    const std::vector<FileWriteFailure> failures = take_file_write_failures();
    ASSERT_EQ(failures.size(), 1u);
    // The reason counts the 1005 entries of the file, not the 1000 held in memory.
    EXPECT_NE(failures[0].reason.find("1005 entries"), std::string::npos) << failures[0].reason;

    // An entry past those shown can still be replaced, and deleting one keeps the rest.
    EXPECT_EQ(connection_list_store(list, &r, "E1003", &saved), 0);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(connection_list_delete(list, 0));
    const std::string file = slurp(SAVED_CONNECTIONS_FILE);
    // One of 1005 sections is gone. The comment line at the top means that the first header also
    // follows a line break, so count_of sees all 1004.
    EXPECT_EQ(count_of(file, "\n["), CONNECTION_LIST_MAX + 4);
    EXPECT_EQ(file.find("[E1]\n"), std::string::npos);
    EXPECT_NE(file.find("[E1003]\ncomm-type = telnet\nhost-name = new\n"), std::string::npos);
    EXPECT_NE(file.find("[E1005]\ncomm-type = telnet\nhost-name = h1005\n"), std::string::npos);
    EXPECT_EQ(file.rfind("; kept by hand\n", 0), 0u);
    // Deleting E1 moved the others up, which made room for one more from the file: E2 is now at
    // position 1 and E1001 at 1000.
    EXPECT_EQ(connection_list_find(list, "E1001"), CONNECTION_LIST_MAX);
}

// Edits one entry and deletes another in a file that mixes line ends, a byte order mark, an
// unknown key and a broken section, and checks that the rest comes through unchanged.
TEST_F(SavedConnectionsTest, WhatTheProgramDoesNotKnowSurvivesEveryChange) {
    // Holds a value that is no known type and a key without an equals sign. The section must still
    // show up as an entry and must not be tidied up by a save.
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
    // Rows count from 0, so 2 is B, the last section. Damaged, just above it, has to survive.
    EXPECT_TRUE(connection_list_delete(list, 2));
    // The keys the program owns change in place; what it added follows in the file's line ends.
    const std::string file = slurp(SAVED_CONNECTIONS_FILE);
    // The new host replaces the old one on its own line, the unknown key stays where it was, and
    // the first added key follows it with CRLF. Writing the section anew would lose favourite or
    // move it.
    EXPECT_EQ(file.rfind("\xEF\xBB\xBF; my sessions\r\n[A]\r\ncomm-type = telnet\r\n"
                         "host-name = a2\r\nfavourite = yes\r\nterminal-id = \r\n",
                         0),
              0u)
        << file;
    // The first CRLF ends the last line of A and the second is the blank line that was there
    // before. Since the file must end with this text, it also proves that nothing of B is left.
    const std::string tail = "\r\n\r\n" + damaged;
    // Guards the subtraction below: both sizes are unsigned, so a shorter file would wrap round to
    // a huge offset and make substr throw.
    ASSERT_GT(file.size(), tail.size());
    EXPECT_EQ(file.substr(file.size() - tail.size()), tail) << file;
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "Damaged"}));
}

// A file that names no terminal type must leave the session's type and model as they were, whether
// the entry comes through the list or from a connection file.
TEST_F(SavedConnectionsTest, EntryWithoutTerminalTypeTakesTheSessionsOnEveryRoad) {
    const std::string block = "[NoType]\ncomm-type = telnet\nhost-name = h\n";
    ASSERT_TRUE(spit(SAVED_CONNECTIONS_FILE, block));
    ASSERT_TRUE(spit("site.mvc", block));
    constexpr int kType = 18;  // a 3270 terminal
    ConnectionParams from_list = record("before");
    // Set before loading, so that the values still being there afterwards shows that the load did
    // not put a default in their place.
    from_list.params[CP_TERMINAL_TYPE] = kType;
    from_list.params[CP_TERMINAL_MODEL] = 2;
    ConnectionParams from_file = from_list;

    list = load_connection_list();
    connection_list_copy_to_session(list, &from_list, 0);
    // The reader returns its error text, so an empty result means that the file was read.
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

// ---- A save killed while writing.

int stalled_write_signal = -1;

// Writes, tells the parent the write is under way, and never comes back.
size_t stalling_write(const void* data, size_t size, size_t count, FILE* stream) {
    // Does the real write and flushes it, so that bytes are in the file on disk, and not just in a
    // buffer that dies with the process, when the parent is told.
    const size_t done = std::fwrite(data, size, count, stream);
    std::fflush(stream);
    const char byte = 1;
    // One byte through the pipe tells the parent that the save is halfway. If even that fails, the
    // child leaves with 3 instead of stalling with nobody aware of it.
    if (write(stalled_write_signal, &byte, 1) != 1)
        _exit(3);
    // pause returns after a handled signal, so it is called in a loop. The process stays stuck
    // inside the write until it is killed or its alarm goes off.
    for (;;)
        pause();
    return done;
}

// The names in the folder that start with prefix.
std::vector<std::string> names_starting(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> found;
    // A folder that cannot be opened gives an empty result, which the size checks in the test then
    // report.
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* e = readdir(dir))
            if (std::string(e->d_name).rfind(prefix, 0) == 0)
                found.emplace_back(e->d_name);
        closedir(dir);
    }
    // readdir gives names in no fixed order; sorting lets the callers compare whole vectors.
    std::sort(found.begin(), found.end());
    return found;
}

// For three kinds of file, kills a save in the middle and checks that the target is untouched, and
// that the next save clears away the dead writer's file but neither the user's nor a live
// writer's.
TEST_F(SavedConnectionsTest, NextSaveRemovesWhatAKilledSaveLeftBehind) {
    struct Case {
        const char* what;
        const char* path;
        // Called twice for each case: in the child, where the stalling write stops it halfway, and
        // later in the parent, where it must run through and return true.
        std::function<bool()> save;
    };
    const Case cases[] = {
        {"the Session List", SAVED_CONNECTIONS_FILE,
         [] {
             ConnectionList* l = load_connection_list();
             ConnectionParams r = record("new");
             bool saved = false;
             // The flag, not the return value, is handed back, since the latter speaks of the
             // entry and not of the file.
             connection_list_store(l, &r, "Entry", &saved);
             free_connection_list(l);
             return saved;
         }},
        {"a connection file", "site.mvc",
         [] {
             ConnectionParams r = record("new");
             return write_connection_file(&r, "site.mvc");
         }},
        {"a setup file", "site.mvs",
         [] {
             IniCollector written;
             // Sections and keys are first gathered in memory; save_ini_file then writes them in
             // one go, which makes this road comparable with the other two.
             written.write_section("General");
             written.write_key("Host", "new");
             return save_ini_file("site.mvs", written, nullptr, {}, false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string old_text = "[Old]\nhost-name = old\n";
        ASSERT_TRUE(spit(c.path, old_text));
        // The user's own file of a look-alike name is never touched.
        const std::string users = std::string(".") + c.path + ".backup";
        ASSERT_TRUE(spit(users, "mine"));

        int signal[2];
        ASSERT_EQ(pipe(signal), 0);
        pid_t pid = fork();
        if (pid == 0) {
            alarm(60);
            close(signal[0]);
            stalled_write_signal = signal[1];
            // Set after the fork, so it affects the child alone and the parent's own saves further
            // down write normally.
            set_file_write_function(&stalling_write);
            c.save();
            _exit(0);
        }
        ASSERT_GT(pid, 0);
        // With the parent's write end closed, a child that dies before signalling shows up as a
        // hang-up at once, rather than after the full wait.
        close(signal[1]);
        pollfd ready{signal[0], POLLIN, 0};
        // Waits up to 30 seconds, less than the child's alarm of 60, so a child that is merely
        // stuck is still there to be killed below.
        ASSERT_EQ(poll(&ready, 1, 30000), 1);
        // SIGKILL cannot be caught, so the child gets no chance to tidy up, which is the situation
        // the test needs.
        ASSERT_EQ(kill(pid, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        close(signal[0]);
        ASSERT_TRUE(WIFSIGNALED(status));
        // The save had already written data, so the old text still being here shows that writing
        // goes to another file which takes the target's place at the end.
        EXPECT_EQ(slurp(c.path), old_text);
        // The name pattern of the unfinished files: a dot, the target's name and another dot. For
        // "site.mvc" that is ".site.mvc.", which the user's ".site.mvc.backup" matches as well.
        const std::string prefix = std::string(".") + c.path + ".";
        // Two names: the user's look-alike and the file of the killed save.
        ASSERT_EQ(names_starting(".", prefix).size(), 2u) << "the killed save left its file";

        // A replacement of the same file still being written by someone else is theirs.
        const std::vector<std::string> leftover = names_starting(".", prefix);
        // Opens a replacement in this process and holds it open across the save below, playing a
        // second writer that is still at work.
        MvwOutputHdFile other;
        ASSERT_TRUE(other.open_for_replace(c.path));
        ASSERT_TRUE(other.puts("theirs"));
        std::vector<std::string> theirs;
        // The name of that replacement is chosen by the class, so it is found by comparing the
        // folder with the names noted just before.
        for (const std::string& name : names_starting(".", prefix))
            if (std::find(leftover.begin(), leftover.end(), name) == leftover.end())
                theirs.push_back(name);
        ASSERT_EQ(theirs.size(), 1u);

        EXPECT_TRUE(c.save());
        std::vector<std::string> expected{users, theirs[0]};
        std::sort(expected.begin(), expected.end());
        // Of the three matching names, just the killed save's file has gone. Telling the files
        // apart by name pattern alone would have removed all three.
        EXPECT_EQ(names_starting(".", prefix), expected);
        EXPECT_NE(slurp(c.path).find("new"), std::string::npos);
        EXPECT_EQ(slurp(users), "mine");
        // The held replacement must still be complete and able to take the target's place,
        // although another save has replaced the target in the meantime.
        EXPECT_TRUE(other.commit());
        EXPECT_EQ(slurp(c.path), "theirs");
        EXPECT_EQ(names_starting(".", prefix), std::vector<std::string>{users});
        ASSERT_EQ(unlink(users.c_str()), 0);
    }
}

// ---- Saves that find the entry the user chose, as the reader reads the file.

std::string host_of(const ConnectionList* list, int entry) {
    return list->entries[entry]->host_name;
}

// Each row gives a file that is awkward to edit, one way to change it and the result. The saver
// has to split lines and names just as the reader does, or it would edit the wrong section or miss
// the chosen one.
TEST_F(SavedConnectionsTest, EverySaveKeepsTheUsersLinesAndChangesTheChosenEntry) {
    const std::string long_name = std::string(150, 'L');
    // The length is passed because the plain constructor would stop at the NUL and give "with".
    // Eight bytes are 4 for the word, 1 for the NUL and 3 for the rest.
    const std::string nul_name = std::string("with\0nul", 8);
    const std::string twins = "[Twin]\ncomm-type = telnet\nhost-name = one\n"
                              "[Twin]\ncomm-type = telnet\nhost-name = two\n";
    // Modify and SaveAsReplace both end in the same store call with a row; Delete and
    // ConnectionFile go through functions of their own.
    enum class Road { Modify, SaveAsReplace, Delete, ConnectionFile };
    struct Case {
        const char* what;
        std::string original;
        Road road;
        int row;  // zero-based, as the Connect dialog shows it
        // Byte for byte in the saved file: the user's lines that the change must not touch.
        std::vector<std::string> kept;
        // After reload: the name and host of each entry.
        std::vector<std::pair<std::string, std::string>> entries;
    };
    // Covers a lone CR, which counts as a line end, twin names, which the row alone can tell
    // apart, and names that the list holds in another form than the file: cut to
    // CONN_ENTRY_NAME_MAX bytes, or with a space in place of a NUL. In the latter rows the header
    // itself must stay as the user wrote it.
    const Case cases[] = {
        {"a lone CR between two entries, Modify of the first",
         "[A]\ncomm-type = telnet\nhost-name = a\r[B]\ncomm-type = telnet\nhost-name = b\n",
         Road::Modify, 0, {"[B]\ncomm-type = telnet\nhost-name = b\n"},
         {{"A", "changed"}, {"B", "b"}}},
        {"old Mac line ends throughout, Modify of the second",
         "[A]\rcomm-type = telnet\rhost-name = a\r[B]\rcomm-type = telnet\rhost-name = b\r",
         Road::Modify, 1, {"[A]\rcomm-type = telnet\rhost-name = a\r[B]\rcomm-type = telnet\r"},
         {{"A", "a"}, {"B", "changed"}}},
        {"a lone CR, Delete of the first",
         "[A]\ncomm-type = telnet\nhost-name = a\r[B]\ncomm-type = telnet\nhost-name = b\n",
         Road::Delete, 0, {"[B]\ncomm-type = telnet\nhost-name = b\n"}, {{"B", "b"}}},
        {"a lone CR in the connection file",
         "[Site]\ncomm-type = telnet\nhost-name = a\r[Other]\ncomm-type = telnet\nhost-name = b\n",
         Road::ConnectionFile, 0, {"[Other]\ncomm-type = telnet\nhost-name = b\n"},
         {{"Site", "changed"}, {"Other", "b"}}},
        {"a 150-byte name in the connection file",
         "[" + long_name + "]\ncomm-type = telnet\nhost-name = a\n[Other]\nhost-name = b\n",
         Road::ConnectionFile, 0, {"[" + long_name + "]\n", "[Other]\nhost-name = b\n"},
         {{long_name.substr(0, CONN_ENTRY_NAME_MAX), "changed"}, {"Other", "b"}}},
        {"a name with a NUL in the connection file",
         "[" + nul_name + "]\ncomm-type = telnet\nhost-name = a\n[Other]\nhost-name = b\n",
         Road::ConnectionFile, 0, {"[" + nul_name + "]\n", "[Other]\nhost-name = b\n"},
         {{"with nul", "changed"}, {"Other", "b"}}},
        {"twin names, Modify of the second row",
         twins,
         Road::Modify, 1, {"[Twin]\ncomm-type = telnet\nhost-name = one\n"},
         {{"Twin", "one"}, {"Twin", "changed"}}},
        {"twin names, Save As with Replace from the second row",
         twins,
         Road::SaveAsReplace, 1, {"[Twin]\ncomm-type = telnet\nhost-name = one\n"},
         {{"Twin", "one"}, {"Twin", "changed"}}},
        {"twin names, Delete of the second row",
         twins,
         Road::Delete, 1, {"[Twin]\ncomm-type = telnet\nhost-name = one\n"}, {{"Twin", "one"}}},
        {"a 150-byte name, Modify",
         "[" + long_name + "]\ncomm-type = telnet\nhost-name = long\n[Z]\ncomm-type = telnet\n",
         Road::Modify, 0,
         {"[" + long_name + "]\ncomm-type = telnet\n", "[Z]\ncomm-type = telnet\n"},
         {{long_name.substr(0, CONN_ENTRY_NAME_MAX), "changed"}, {"Z", ""}}},
        {"a 150-byte name, Delete",
         "[" + long_name + "]\ncomm-type = telnet\nhost-name = long\n[Z]\ncomm-type = telnet\n",
         Road::Delete, 0, {"[Z]\ncomm-type = telnet\n"}, {{"Z", ""}}},
        {"a name with a NUL, Modify",
         "[" + nul_name + "]\ncomm-type = telnet\nhost-name = nul\n[Z]\ncomm-type = telnet\n",
         Road::Modify, 0, {"[" + nul_name + "]\ncomm-type = telnet\n", "[Z]\ncomm-type = telnet\n"},
         {{"with nul", "changed"}, {"Z", ""}}},
        {"a name with a NUL, Delete",
         "[" + nul_name + "]\ncomm-type = telnet\nhost-name = nul\n[Z]\ncomm-type = telnet\n",
         Road::Delete, 0, {"[Z]\ncomm-type = telnet\n"}, {{"Z", ""}}},
        {"a NUL before a section's bracket, Modify of that entry",
         "[A]\ncomm-type = telnet\nhost-name = a\n" + std::string(1, '\0') +
             "[B]\ncomm-type = telnet\n",
         Road::Modify, 1, {"[A]\ncomm-type = telnet\nhost-name = a\n"},
         {{"A", "a"}, {"B", "changed"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const char* path = c.road == Road::ConnectionFile ? "site.mvc" : SAVED_CONNECTIONS_FILE;
        ASSERT_TRUE(spit(path, c.original));
        free_connection_list(list);
        // Also run for the connection file cases, where the list file is still the one an earlier
        // case left. Just the name is taken from it then, and that road does not use it.
        list = load_connection_list();
        ASSERT_NE(list, nullptr);
        ConnectionParams changed = record("changed");
        char name[CONN_ENTRY_NAME_MAX + 1] = "";
        // This is the name in the list's form, so for the 150-byte header it holds the first 100
        // bytes. Storing under it must still reach the long header in the file.
        connection_list_get_name(list, c.row, name);
        bool saved = false;
        begin_file_write_report();
        switch (c.road) {
            case Road::Modify:
            case Road::SaveAsReplace:
                // The row decides between twins: for the second Twin it is 1, and a search by name
                // would have changed the first. A result of 0 confirms that the entry was replaced
                // and no copy added.
                EXPECT_EQ(connection_list_store(list, &changed, name, &saved, c.row), 0);
                break;
            case Road::Delete:
                saved = connection_list_delete(list, c.row);
                break;
            case Road::ConnectionFile:
                // As a setup save does: the session holds what the file gave at load.
                EXPECT_EQ(read_connection_file(&changed, path), "");
                set_session_string(&changed, CS_HOST_NAME, "changed");
                saved = write_connection_file(&changed, path);
                break;
        }
        EXPECT_TRUE(saved);
        EXPECT_TRUE(take_file_write_failures().empty());
        const std::string file = slurp(path);
        for (const std::string& lines : c.kept)
            EXPECT_NE(file.find(lines), std::string::npos)
                << testing::PrintToString(lines) << " in\n" << testing::PrintToString(file);
        // After a restart the entries are the ones the user meant.
        std::string text = file;
        // The parser takes a C string and would stop at the first NUL. A space stands in for it,
        // as it does in the expected names: "with\0nul" becomes "with nul".
        std::replace(text.begin(), text.end(), '\0', ' ');
        ConnectionList* reloaded = parse_connection_list(&text[0]);
        std::vector<std::pair<std::string, std::string>> entries;
        for (int entry = 1; entry <= connection_list_count(reloaded); ++entry)
            entries.emplace_back(reloaded->entries[entry]->entry_name, host_of(reloaded, entry));
        free_connection_list(reloaded);
        // Comparing the full list of names and hosts also catches a section that was added, lost
        // or moved, which the search for kept lines would not notice.
        EXPECT_EQ(entries, c.entries) << testing::PrintToString(file);
    }
}

// The list in memory is out of date here: it still shows B while the file no longer has it.
// Deleting B must report failure rather than claim success or take another entry instead.
TEST_F(SavedConnectionsTest, DeleteThatFindsNothingSaysSo) {
    ASSERT_TRUE(spit(SAVED_CONNECTIONS_FILE, "[A]\ncomm-type = telnet\n[B]\ncomm-type = telnet\n"));
    list = load_connection_list();
    // Another instance removed B after this list read the file.
    const std::string now = "[A]\ncomm-type = telnet\n";
    ASSERT_TRUE(spit(SAVED_CONNECTIONS_FILE, now));
    begin_file_write_report();
    EXPECT_FALSE(connection_list_delete(list, 1));
    const std::vector<FileWriteFailure> failures = take_file_write_failures();
    ASSERT_EQ(failures.size(), 1u);
    // The reason has to name the missing entry, so that the user can tell what was not deleted.
    EXPECT_NE(failures[0].reason.find("\"B\""), std::string::npos) << failures[0].reason;
    EXPECT_EQ(slurp(SAVED_CONNECTIONS_FILE), now);
    // The list shows the file as it is.
    EXPECT_EQ(names(), (std::vector<std::string>{"A"}));
}

// The first executable python3 along PATH; empty when there is none.
std::string find_python() {
    // PATH may be unset, and a std::string must not be built from null, so an empty text is used
    // instead.
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    // The last folder has no colon after it and ends at the text's size; start then becomes size +
    // 1 and the loop stops. For "/a:/b" start goes 0, 3, 6, and 6 is past the size of 5.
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

// Uses Python's configparser as an independent reader, so the files are held to a common reading
// of the format and not just to the project's own parser.
TEST_F(SavedConnectionsTest, ConfigparserReadsEverythingWeWrite) {
    std::string python = find_python();
    if (python.empty())
        GTEST_SKIP() << "python3 is not on PATH";

    // One entry for every communication type, with the awkward values a user can give.
    parse("");
    int entries = 0;
    // The table ends at an entry with a null name, so a communication type added to it is covered
    // here without a change.
    for (const ParamTable<char>* e = comm_type_table; e->name; ++e) {
        ConnectionParams r = record("host; # not a comment");
        r.params[CP_COMM_TYPE] = e->code;
        // Spreads other settings over the types: the security type goes round through 0 to 3, and
        // each third record gets terminal type 99.
        r.params[CP_SECURITY_TYPE] = entries % 4;
        r.params[CP_TERMINAL_TYPE] = entries % 3 ? entries : 99;
        // "%(x)s" is configparser's notation for inserting another value, and the user name below
        // holds an equals sign, brackets and a non-ASCII letter. Such text must not upset the
        // reading of the line.
        set_session_string(&r, CS_PASSWORD, ("pw%(x)s " + std::to_string(entries)).c_str());
        set_session_string(&r, CS_USER_NAME, "us\xC3\xA9r = [x]");
        // Puts brackets inside the header itself and raises the counter, which keeps names
        // distinct and later gives the number of sections expected.
        std::string name = std::string(e->name) + " [" + std::to_string(++entries) + "]";
        connection_list_store(list, &r, name.c_str());
    }
    ConnectionParams unknown = record("u");
    unknown.params[CP_COMM_TYPE] = 9;
    connection_list_store(list, &unknown, "unknown type");
    ++entries;
    ASSERT_TRUE(save_connection_list(list));
    ConnectionParams unnamed = record("companion");
    // Control characters would be hard to keep in a text file as they are, so this checks that the
    // password is stored in a form that stays readable as text.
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
    // Python's error output joins the normal one, so a traceback appears in the failure message
    // below.
    std::string command = python + " check.py mvcomm.ini setup.mvc 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    EXPECT_EQ(pclose(pipe), 0) << output;
    // One line per file: as many sections as entries stored in the list, then the single section
    // of the connection file.
    EXPECT_EQ(output, std::to_string(entries) + " True\n1 True\n");
}


// A text longer than its field: the record holds its start, the load names the line, the key
// and the field's size (never the value), and a change of another field leaves the user's line
// as it was, in the Session List and in a connection file alike. A change of that text writes it.
TEST_F(SavedConnectionsTest, TextLongerThanItsFieldIsNamedAndKeptByEverySave) {
    struct LongText {
        const char* key;
        const char* comm_type;
        int code;
        std::size_t given;  // bytes in the file
        const char* before;  // lines the key needs before it
    };
    const char* const ssh = "security-type = ssh\n";
    // The rows pair each key with a communication type and a length above its field's size. Two
    // keys fill the same host field, so they may need different types to be read.
    const LongText cases[] = {
        {"host-name", "telnet", CS_HOST_NAME, 310, ""},
        {"system-name", "appc", CS_HOST_NAME, 301, ""},
        {"terminal-id", "telnet", CS_TERMINAL_ID, 51, ""},
        {"ssh-username", "telnet", CS_SSH_USERNAME, 57, ssh},
        {"ssh-key-file", "telnet", CS_SSH_KEY_FILE, 305, ssh},
        {"login-command-file", "telnet", CS_LOGIN_COMMAND_FILE, 1030, ""},
        {"terminal-setup-file", "telnet", CS_TERMINAL_SETUP_FILE, 1024, ""},
        {"service-name", "nsvt", CS_SERVICE_NAME, 60, ""},
        {"serial-device-name", "com", CS_SERIAL_DEVICE_NAME, 51, ""},
        {"phone-number", "com", CS_PHONE_NUMBER, 51, ""},
        {"password", "lat", CS_PASSWORD, 57, ""},
        {"node-name", "cterm", CS_NODE_NAME, 51, ""},
        {"user-name", "rlogin", CS_USER_NAME, 101, ""},
        {"lu-name", "tn3270", CS_LU_NAME, 120, ""},
        {"server-name", "nwsaa-ipx", CS_SERVER_NAME, 51, ""},
        {"backup-server", "nwsaa-ipx", CS_BACKUP_SERVER, 51, ""},
        {"device-name", "tn5250", CS_DEVICE_NAME, 11, ""},
        {"message-queue", "tn5250", CS_MESSAGE_QUEUE, 20, ""},
        {"message-library", "tn5250", CS_MESSAGE_LIBRARY, 11, ""},
        {"lu-alias", "winappc", CS_LU_ALIAS, 101, ""},
    };
    const std::string other = "[Other]\ncomm-type = telnet\nhost-name = other\n";
    for (const LongText& c : cases) {
        SCOPED_TRACE(c.key);
        // The start text is 57 bytes, and each round doubles it and adds a slash: 57, 115, 231,
        // 463. For 310 bytes it grows to 463 and is then cut to 310, while a length of 11 needs no
        // round at all.
        std::string text = "firstname.middlename.lastname@subsidiary.corp.example.com";
        while (text.size() < c.given)
            text += "/" + text;
        text.resize(c.given);
        std::string value = text;
        // The file holds a password in its stored form, so that form goes into the line, while the
        // length in the message still counts the bytes of the password itself.
        if (c.code == CS_PASSWORD) {
            char stored[4 * CONN_PASSWORD_MAX];
            ASSERT_TRUE(stored_password_value(text.c_str(), stored, sizeof stored));
            value = stored;
        }
        const std::string line = std::string(c.key) + " = " + value + "\n";
        const std::string section = "; mine\n[Long]\ncomm-type = " + std::string(c.comm_type) +
                                    "\n" + c.before + line;
        const std::string told = "line " + std::to_string(4 + (*c.before ? 1 : 0)) + ": " +
                                 c.key + " has " + std::to_string(c.given) +
                                 " bytes, its field holds " +
                                 std::to_string(session_string_capacity(c.code));
        const std::string start = text.substr(0, session_string_capacity(c.code));

        ASSERT_TRUE(spit(SAVED_CONNECTIONS_FILE, section + other));
        ASSERT_TRUE(spit("site.mvc", section));
        std::vector<std::string> unusable;
        std::vector<std::string> cut;
        free_connection_list(list);
        // Two separate reports: lines that could not be used at all, and texts that were cut. A
        // text that is too long belongs in the second, and the first must stay empty.
        list = load_connection_list(&unusable, &cut);
        EXPECT_TRUE(unusable.empty()) << testing::PrintToString(unusable);
        EXPECT_EQ(cut, std::vector<std::string>{told});
        ConnectionParams entry{};
        connection_list_copy_to_session(list, &entry, 0);
        EXPECT_EQ(get_session_string(&entry, c.code), start);
        ConnectionParams from_file{};
        // Emptied so that the message from the list load is not mistaken for one from the
        // connection file.
        cut.clear();
        EXPECT_EQ(read_connection_file(&from_file, "site.mvc", &unusable, &cut), "");
        EXPECT_EQ(cut, std::vector<std::string>{told});
        EXPECT_EQ(get_session_string(&from_file, c.code), start);

        // Another field changed: the user's line stays byte for byte.
        saveWithAnotherFieldChanged(&entry, &from_file, "Long", section);
        bool saved = false;

        // The text itself changed: the new one is written.
        set_session_string(&entry, c.code, "short");
        connection_list_store(list, &entry, "Long", &saved, 0);
        EXPECT_EQ(slurp(SAVED_CONNECTIONS_FILE).find(line), std::string::npos);
        ConnectionParams reloaded{};
        free_connection_list(list);
        list = load_connection_list();
        connection_list_copy_to_session(list, &reloaded, 0);
        EXPECT_STREQ(get_session_string(&reloaded, c.code), "short");
    }
}

// Every key the writer can put out, over each communication type with every option on.
std::vector<std::string> keys_the_writer_writes() {
    // Names may occur many times, which does no harm as the caller just looks them up.
    std::vector<std::string> keys;
    for (const ParamTable<char>* type = comm_type_table; type->name; ++type) {
        for (int security : {SECURITY_NONE, SECURITY_SSL, SECURITY_SSH, SECURITY_KERBEROS}) {
            // Type 1 stands for ordinary terminals; the other two are there because the keys
            // written can depend on the terminal type.
            for (int terminal : {1, TERMINAL_TYPE_TANDEM, TERMINAL_TYPE_3270_PRINTER}) {
                ConnectionParams r{};
                set_default_session_params(&r);
                r.params[CP_COMM_TYPE] = type->code;
                r.params[CP_SECURITY_TYPE] = security;
                r.params[CP_TERMINAL_TYPE] = terminal;
                for (int on : {CP_BINARY_MODE, CP_CHECK_PARITY, CP_AUTO_SIGNON,
                               CP_USE_AVAILABLE_LU, CP_KEEP_ALIVE_TIMEOUT})
                    r.params[on] = 1;
                // 2323 is neither 23 nor 513, the ports an ordinary record holds, so a writer that
                // leaves out default ports would still have to write these keys.
                r.params[CP_TELNET_PORT] = r.params[CP_RLOGIN_PORT] = 2323;
                // Collects the section in memory, so the keys can be listed without writing a file
                // and parsing it again.
                IniCollector written;
                write_connection_section(&written, &r);
                for (const IniSection& section : written.sections)
                    for (const IniKey& k : section.keys)
                        keys.push_back(k.key);
            }
        }
    }
    return keys;
}

// Lines of keys that the reader takes (or knows and ignores) but the writer leaves out of the
// record's section stay as the user wrote them when another field changes, in the Session List
// and in a connection file alike, while the record holds what they say.
TEST_F(SavedConnectionsTest, KeysTheWriterLeavesOutAreKeptWhileTheRecordHoldsThem) {
    char password[4 * CONN_PASSWORD_MAX];
    ASSERT_TRUE(stored_password_value("lat-secret", password, sizeof password));
    struct Kept {
        const char* key;
        const char* comm_type;
        std::string lines;  // the key's line last
    };
    // The comm-type of a row matters: lu-name, for example, is left out for telnet, though other
    // types may use it. Where a key needs a security type, that line is part of the lines to keep.
    const Kept cases[] = {
        {"real-host-name", "telnet", "real-host-name = gateway.example.com\n"},
        {"tn5250-host-name", "tn5250", "tn5250-host-name = as400.example.com\n"},
        {"system-name", "telnet", "system-name = alpha.example.com\n"},
        {"appc-username", "rlogin", "appc-username = operator\n"},
        {"appc-password", "lat", std::string("appc-password = ") + password + "\n"},
        {"port-number", "com", "port-number = 3\n"},
        {"session-number", "com", "session-number = 2\n"},
        {"tn5250-port", "tn5250", "tn5250-port = 2323\n"},
        {"kerb-name", "telnet", "security-type = kerberos\nkerb-name = host/alpha\n"},
        {"kerb-realm", "telnet", "security-type = kerberos\nkerb-realm = EXAMPLE.COM\n"},
        {"kerb-userId", "telnet", "security-type = kerberos\nkerb-userId = jdoe\n"},
        {"kerb-importCred", "telnet", "security-type = kerberos\nkerb-importCred = false\n"},
        {"kerb-forward-ticket", "telnet",
         "security-type = kerberos\nkerb-forward-ticket = false\n"},
        {"enable-ssl", "telnet", "enable-ssl = true\n"},
        {"enable-ssh", "tn3270", "enable-ssh = on\n"},
        {"show-certificate", "telnet", "show-certificate = true\n"},
        {"show-ssh-info", "telnet", "show-ssh-info = true\n"},
        {"show-ssh-login-dialog", "telnet", "show-ssh-login-dialog = true\n"},
        {"binary-mode", "telnet", "binary-mode = false\n"},
        {"lu-name", "telnet", "lu-name = LU01\n"},
    };
    // Every key the writer never writes has its row.
    const std::vector<std::string> written = keys_the_writer_writes();
    // Compares the reader's keyword table with what the writer can produce. A keyword added for
    // the reader alone fails here until it has a row above, so it cannot be lost on saving without
    // notice.
    for (const ParamTable<char>* k = connection_keyword_table; k->name; ++k) {
        if (std::find(written.begin(), written.end(), k->name) != written.end())
            continue;
        EXPECT_TRUE(std::any_of(std::begin(cases), std::end(cases),
                                [k](const Kept& c) { return std::string(c.key) == k->name; }))
            << k->name << " has no row";
    }

    const std::string other = "[Other]\ncomm-type = telnet\nhost-name = other\n";
    for (const Kept& c : cases) {
        SCOPED_TRACE(c.key);
        // Opens with a comment of the user's, which the shared helper expects to find unchanged at
        // the very start of the connection file.
        const std::string section =
            "; mine\n[Keep]\ncomm-type = " + std::string(c.comm_type) + "\n" + c.lines;
        ASSERT_TRUE(spit(SAVED_CONNECTIONS_FILE, section + other));
        ASSERT_TRUE(spit("site.mvc", section));
        free_connection_list(list);
        list = load_connection_list();
        ConnectionParams entry{};
        connection_list_copy_to_session(list, &entry, 0);
        ConnectionParams from_file{};
        EXPECT_EQ(read_connection_file(&from_file, "site.mvc"), "");

        // Another field changed: the user's lines stay byte for byte beside the new one.
        saveWithAnotherFieldChanged(&entry, &from_file, "Keep", section);

        // The record as it was saved is the record read back.
        ConnectionList* reloaded = load_connection_list();
        ConnectionParams again{};
        connection_list_copy_to_session(reloaded, &again, 0);
        free_connection_list(reloaded);
        // The whole record must match, which shows that the lines kept and the lines added do not
        // contradict each other when read.
        EXPECT_EQ(std::memcmp(&again, &entry, sizeof entry), 0);
    }
}

// A key that names what another key of the record also says (an old name, an override) is kept
// only while the record holds it: a change of that setting wins at the next read.
TEST_F(SavedConnectionsTest, ChangedSettingWinsOverTheLinesThatNamedItBefore) {
    char password[4 * CONN_PASSWORD_MAX];
    ASSERT_TRUE(stored_password_value("old-secret", password, sizeof password));
    // Each row changes a setting through one function and checks it through the other after a
    // reload, so the loop below can treat texts, ports and switches alike.
    struct Override {
        const char* name;
        const char* comm_type;
        std::string lines;
        std::function<void(ConnectionParams*)> change;
        std::function<bool(const ConnectionParams&)> changed;
    };
    // In the third row both lines give the host. Changing host-name alone is not enough there,
    // since the old name after it could still bring back the old host at the next read.
    const Override cases[] = {
        {"tn5250-host-name", "tn5250", "tn5250-host-name = old.example.com\n",
         [](ConnectionParams* r) { set_session_string(r, CS_HOST_NAME, "new.example.com"); },
         [](const ConnectionParams& r) { return std::string(r.host_name) == "new.example.com"; }},
        {"system-name", "telnet", "system-name = old.example.com\n",
         [](ConnectionParams* r) { set_session_string(r, CS_HOST_NAME, "new.example.com"); },
         [](const ConnectionParams& r) { return std::string(r.host_name) == "new.example.com"; }},
        {"host-name before an old name", "tn5250",
         "host-name = old.example.com\ntn5250-host-name = old.example.com\n",
         [](ConnectionParams* r) { set_session_string(r, CS_HOST_NAME, "new.example.com"); },
         [](const ConnectionParams& r) { return std::string(r.host_name) == "new.example.com"; }},
        {"appc-username", "rlogin", "appc-username = old\n",
         [](ConnectionParams* r) { set_session_string(r, CS_USER_NAME, "new"); },
         [](const ConnectionParams& r) { return std::string(r.user_name) == "new"; }},
        {"appc-password", "lat", std::string("appc-password = ") + password + "\n",
         [](ConnectionParams* r) { set_session_string(r, CS_PASSWORD, "new-secret"); },
         [](const ConnectionParams& r) { return std::string(r.password) == "new-secret"; }},
        {"tn5250-port", "tn5250", "tn5250-port = 2323\n",
         [](ConnectionParams* r) { set_session_param(r, CP_TELNET_PORT, 2424); },
         [](const ConnectionParams& r) { return r.params[CP_TELNET_PORT] == 2424; }},
        {"enable-ssl turned off", "telnet", "enable-ssl = true\n",
         [](ConnectionParams* r) { set_session_param(r, CP_SECURITY_TYPE, SECURITY_NONE); },
         [](const ConnectionParams& r) { return r.params[CP_SECURITY_TYPE] == SECURITY_NONE; }},
        {"enable-ssh turned to ssl", "telnet", "enable-ssh = true\n",
         [](ConnectionParams* r) { set_session_param(r, CP_SECURITY_TYPE, SECURITY_SSL); },
         [](const ConnectionParams& r) { return r.params[CP_SECURITY_TYPE] == SECURITY_SSL; }},
        {"real-host-name", "telnet", "real-host-name = old.example.com\n",
         [](ConnectionParams* r) { set_session_string(r, CS_REAL_HOST_NAME, ""); },
         [](const ConnectionParams& r) { return r.real_host_name[0] == 0; }},
        {"show-certificate", "telnet", "show-certificate = true\n",
         [](ConnectionParams* r) { set_session_param(r, CP_SHOW_CERTIFICATE, 0); },
         [](const ConnectionParams& r) { return r.params[CP_SHOW_CERTIFICATE] == 0; }},
    };
    for (const Override& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string section =
            "[Keep]\ncomm-type = " + std::string(c.comm_type) + "\n" + c.lines;
        ASSERT_TRUE(spit(SAVED_CONNECTIONS_FILE, section));
        ASSERT_TRUE(spit("site.mvc", section));
        free_connection_list(list);
        list = load_connection_list();
        ConnectionParams entry{};
        connection_list_copy_to_session(list, &entry, 0);
        // The record was read from the old lines, so up to this point it agrees with them; the
        // change is what makes them out of date. The same is done to the connection file's record
        // below.
        c.change(&entry);
        // Null for the flag is allowed when the caller has no use for it; the reload below shows
        // whether the change reached the file.
        connection_list_store(list, &entry, "Keep", nullptr, 0);
        ConnectionParams from_file{};
        read_connection_file(&from_file, "site.mvc");
        c.change(&from_file);
        EXPECT_TRUE(write_connection_file(&from_file, "site.mvc"));

        ConnectionList* reloaded = load_connection_list();
        ConnectionParams again{};
        connection_list_copy_to_session(reloaded, &again, 0);
        free_connection_list(reloaded);
        // Checked on a fresh load, because the record in memory has the new value in either case.
        // Just a new read shows whether an old line left in the file still wins.
        EXPECT_TRUE(c.changed(again)) << slurp(SAVED_CONNECTIONS_FILE);
        ConnectionParams reread{};
        read_connection_file(&reread, "site.mvc");
        EXPECT_TRUE(c.changed(reread)) << slurp("site.mvc");
    }
}

}  // namespace
