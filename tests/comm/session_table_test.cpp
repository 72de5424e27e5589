/*
 * Checks the shared memory table in which running instances hold one slot each, and the window
 * titles and menu states worked out from a session and its slot. The table tests use a key made
 * from the process id, clear whatever lies under it before and after, and compare what the
 * functions report with the raw bytes of the segment. Further instances are child processes
 * stepped through pipes, so that a test decides when each starts and ends. The title tests build
 * on the same fixture but answer questions about the session from globals, which must be set
 * before a title is asked for.
 */
#include "comm/session_table.h"

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "comm/comm_hooks.h"
#include "settings/connection_params.h"
#include "engine/engine_hooks.h"
#include "engine/engine_services.h"
#include "settings/hooks.h"
#include "settings/initial_values.h"
#include "settings/settings_hooks.h"
#include "support/ipc_objects.h"
#include "support/melvoro_test.h"

namespace {

// A key of this test process: never the program's own.
int test_key() { return 0x4D560000 | (getpid() & 0xFFFF); }

// Another instance in a child process: it waits for a go byte, runs its start, reports the
// result, and waits for a stop byte before it detaches and ends.
struct Instance {
    // Stays -1 until start has forked, and is -1 again once finish has waited for the child.
    pid_t pid = -1;
    int go = -1;
    int result = -1;

    // The fork copies the table key and the hooks already set, so the child works on the same
    // table as the test. body runs in the child after the first release, and its result comes back
    // through answer.
    static Instance start(std::function<int()> body) {
        int to_child[2];
        int from_child[2];
        if (pipe(to_child) != 0 || pipe(from_child) != 0)
            return {};
        pid_t pid = fork();
        if (pid == 0) {
            // The child drops the ends it does not use. Holding its own write end open would keep
            // its reads from ever seeing the end of the pipe.
            close(to_child[1]);
            close(from_child[0]);
            char byte;
            // The codes 2, 3 and 4 tell finish which step failed. _exit leaves out the exit
            // handlers and buffered output that the child copied from the test process.
            if (read(to_child[0], &byte, 1) != 1)
                _exit(2);
            int answer = body();
            if (write(from_child[1], &answer, sizeof answer) != sizeof answer)
                _exit(3);
            // The child stays attached and keeps its slot while it waits here, which lets the test
            // look at the table with a live instance in it.
            if (read(to_child[0], &byte, 1) != 1)
                _exit(4);
            detach_session_table();
            _exit(0);
        }
        // Without this the test's own copy of the write end would keep answer waiting for ever if
        // the child died before reporting.
        close(to_child[0]);
        close(from_child[1]);
        Instance instance;
        instance.pid = pid;
        instance.go = to_child[1];
        instance.result = from_child[0];
        return instance;
    }

    // The first byte lets the child run its body and the second lets it detach and end; the child
    // tells them apart by their order alone.
    void release() const {
        char byte = 1;
        EXPECT_EQ(write(go, &byte, 1), 1);
    }

    int answer() const {
        // Differs from -1, which a refused claim returns, so a failed read is not mistaken for
        // one.
        int value = -100;
        EXPECT_EQ(read(result, &value, sizeof value), static_cast<ssize_t>(sizeof value));
        return value;
    }

    // Sends the stop byte before waiting, since the child ends only after reading it. Returns the
    // exit code, or -1 if a signal ended the child.
    int finish() {
        release();
        int status = 0;
        waitpid(pid, &status, 0);
        close(go);
        close(result);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

class SessionTableTest : public MelvoroTest {
protected:
    void SetUp() override {
        MelvoroTest::SetUp();
        // The low 16 bits are those of the process id: process 4660, or 0x1234, gets the key
        // 0x4D561234. Process ids come round again, so objects left under the key are removed
        // before the table code is pointed at it.
        key = test_key();
        remove_ipc(key);
        shm_set_session_table_key(key);
    }

    void TearDown() override {
        // Detaches first, so that the table code has let go of the segment before it is removed.
        detach_session_table();
        remove_ipc(key);
        MelvoroTest::TearDown();
    }

    // The segment as another program maps it.
    char* map_segment() {
        // With size 0 and no flags shmget finds an existing segment and never makes one. shmat
        // reports failure as -1 and not as null, hence the conversion. The caller must release the
        // mapping with shmdt.
        int id = shmget(key, 0, 0);
        void* at = id >= 0 ? shmat(id, nullptr, 0) : reinterpret_cast<void*>(-1);
        return at == reinterpret_cast<void*>(-1) ? nullptr : static_cast<char*>(at);
    }

    int key = 0;
};

TEST_F(SessionTableTest, SegmentBelongsToTheUserAlone) {
    ASSERT_EQ(attach_session_table(), 1);
    ASSERT_TRUE(shm_table_is_shared());
    struct shmid_ds ds;
    ASSERT_EQ(shmctl(shmget(key, 0, 0), IPC_STAT, &ds), 0);
    // The mask keeps the permission bits only, as the mode field can carry state flags as well.
    EXPECT_EQ(ds.shm_perm.mode & 0777, 0600u);
    EXPECT_EQ(ds.shm_segsz, static_cast<size_t>(SESSION_TABLE_SIZE));
    EXPECT_EQ(ds.shm_perm.uid, geteuid());

    char line[512];
    char key_text[16];
    // ipcs prints a key as 0x and eight hex digits, so this text can be compared with the start of
    // a line.
    std::snprintf(key_text, sizeof key_text, "0x%08x", key);
    bool listed = false;
    if (FILE* ipcs = popen("ipcs -m 2>/dev/null", "r")) {
        while (fgets(line, sizeof line, ipcs)) {
            if (std::strncmp(line, key_text, std::strlen(key_text)) != 0)
                continue;
            listed = true;
            char k[32], owner[64], perms[16];
            int id = 0;
            unsigned long bytes = 0;
            // The columns are key, id, owner, permissions and bytes. Each width is one less than
            // its buffer, to leave room for the terminator.
            ASSERT_EQ(std::sscanf(line, "%31s %d %63s %15s %lu", k, &id, owner, perms, &bytes), 5);
            EXPECT_STREQ(perms, "600");
            // The three closing words take 12 bytes from 253056 on, which makes 253068.
            EXPECT_EQ(bytes, 253068u);
        }
        pclose(ipcs);
    }
    EXPECT_TRUE(listed) << "ipcs -m lists " << key_text;

    // A new table ends with the words -1, -1, 0.
    char* bytes = map_segment();
    ASSERT_NE(bytes, nullptr);
    int32_t trailer[3];
    std::memcpy(trailer, bytes + 253056, sizeof trailer);
    EXPECT_EQ(trailer[0], -1);
    EXPECT_EQ(trailer[1], -1);
    EXPECT_EQ(trailer[2], 0);
    shmdt(bytes);
}

TEST_F(SessionTableTest, SegmentThatOthersMayOpenIsNotUsed) {
    // The umask does not apply to shared memory, so the segment really is open to everybody.
    int id = shmget(key, SESSION_TABLE_SIZE, IPC_CREAT | 0666);
    ASSERT_GE(id, 0);
    char* bytes = map_segment();
    ASSERT_NE(bytes, nullptr);
    // Slot 0 starts at 250144 with its process id. Had the table been used, the id read for slot 0
    // below would not be 0.
    bytes[250144] = 42;  // a planted process id in slot 0

    attach_session_table();
    EXPECT_FALSE(shm_table_is_shared());
    EXPECT_EQ(shm_get_slot_pid(0), 0) << "private memory, not the planted table";
    EXPECT_EQ(shm_claim_slot(getpid(), -1, 0), 0);
    EXPECT_STREQ(shm_table_refusal(),
                 "EHLLAPI unavailable: the session table's key is open to other users");
    detach_session_table();
    EXPECT_EQ(bytes[250144], 42) << "the foreign table is left alone";
    EXPECT_EQ(semget(key, 0, 0), -1) << "no lock is left behind";
    shmdt(bytes);
}

// This user's own segment under the key, too small to be the table, is left alone, and the
// instance says once why EHLLAPI clients will not reach it, as for the other refusals.
TEST_F(SessionTableTest, SegmentTooSmallForTheTableIsNotUsedAndSaysWhy) {
    const int id = shmget(key, 1024, IPC_CREAT | IPC_EXCL | 0600);
    ASSERT_GE(id, 0);
    // Static, so that the hook's lambda can reach it without a capture. It therefore keeps its
    // content if the test is run again in the same process, and is cleared first.
    static std::vector<std::string> shown;
    shown.clear();
    hook::status_set_message.override_with([](const char* text) { shown.emplace_back(text); });
    attach_session_table();
    EXPECT_FALSE(shm_table_is_shared());
    EXPECT_EQ(shm_claim_slot(getpid(), -1, 0), 0) << "the instance works on private memory";
    report_session_table_refusal();
    report_session_table_refusal();
    // Two calls, one message: the refusal is remembered as already told.
    EXPECT_EQ(shown, std::vector<std::string>{"EHLLAPI unavailable: the session table's key "
                                              "holds a segment too small for the table"});
    struct shmid_ds ds;
    ASSERT_EQ(shmctl(id, IPC_STAT, &ds), 0);
    // The table code neither enlarged the segment nor replaced it.
    EXPECT_EQ(ds.shm_segsz, 1024u) << "the segment is left as it was";
}

TEST_F(SessionTableTest, SegmentOfAnotherUserIsNotUsed) {
    if (geteuid() != 0)
        GTEST_SKIP() << "making a segment of another user needs root";
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first, because after setuid the process no longer has the right to change
        // it.
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(1);
        // The segment outlives the child that made it, so the test finds it there under another
        // user's id.
        _exit(shmget(key, SESSION_TABLE_SIZE, IPC_CREAT | 0600) >= 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    static std::vector<std::string> shown;
    shown.clear();
    hook::status_set_message.override_with([](const char* text) { shown.emplace_back(text); });
    attach_session_table();
    EXPECT_FALSE(shm_table_is_shared());
    // Root would be allowed to remove the segment, so its survival shows that the table code left
    // it alone.
    EXPECT_TRUE(segment_exists(key));
    // The instance says once why EHLLAPI clients will not reach it.
    report_session_table_refusal();
    report_session_table_refusal();
    EXPECT_EQ(shown, std::vector<std::string>{
                         "EHLLAPI unavailable: the session table's key is held by another user"});
}

TEST_F(SessionTableTest, InstancesTakeTheirOwnSlotsAndADeadOnesSlotIsReused) {
    attach_session_table();
    // A slot of -1 asks for the first free one. The test takes 0, so the child must get 1.
    ASSERT_EQ(shm_claim_slot(getpid(), -1, 0), 0);
    Instance other = Instance::start([] {
        attach_session_table();
        return shm_claim_slot(getpid(), -1, 1);
    });
    other.release();
    EXPECT_EQ(other.answer(), 1);
    EXPECT_EQ(shm_get_slot_pid(1), other.pid);
    // The third argument of the claim is the slot's status, and the child passed 1.
    EXPECT_EQ(shm_get_slot_status(1), 1);
    EXPECT_EQ(shm_find_slot_by_pid(other.pid), 1);
    // The result is the number of slots whose process is alive: the test's and the child's.
    EXPECT_EQ(signal_all_sessions(), 2);
    EXPECT_EQ(shm_claim_slot(getpid(), 1, 0), -1) << "the slot of a live instance";
    EXPECT_EQ(shm_claim_slot(getpid(), 0, 0), 0) << "the caller's own slot";

    // SIGKILL gives the child no chance to detach, so slot 1 keeps the id of a dead process.
    kill(other.pid, SIGKILL);
    // A killed child still counts as an existing process until it has been waited for, and its
    // slot would look taken.
    waitpid(other.pid, nullptr, 0);
    EXPECT_EQ(signal_all_sessions(), 1);
    EXPECT_TRUE(has_free_session_slot());
    EXPECT_EQ(shm_claim_slot(getpid(), 1, 0), 1) << "the dead instance's slot";
    // The pipes are closed by hand because finish would write to a child that is gone, and a write
    // to a pipe without a reader raises SIGPIPE.
    close(other.go);
    close(other.result);
}

TEST_F(SessionTableTest, SimultaneousStartsNeverShareASlotAndTheLastOneOutRemovesTheTable) {
    constexpr int kInstances = 12;
    std::vector<Instance> instances;
    // All the children are forked and waiting before the first go byte is sent, so that their
    // attaches and claims overlap.
    for (int i = 0; i < kInstances; ++i)
        instances.push_back(Instance::start([] {
            attach_session_table();
            return shm_claim_slot(getpid(), -1, 0);
        }));
    for (const Instance& instance : instances)
        instance.release();
    std::set<int> taken;
    for (const Instance& instance : instances) {
        int slot = instance.answer();
        EXPECT_GE(slot, 0);
        taken.insert(slot);
    }
    // A set drops duplicates, so two instances in one slot would leave fewer than 12 entries.
    EXPECT_EQ(taken.size(), static_cast<size_t>(kInstances));
    EXPECT_TRUE(segment_exists(key));
    // The test itself never attaches here, so the twelfth child to finish is the last one out and
    // has to remove both the segment and the semaphore.
    for (Instance& instance : instances)
        EXPECT_EQ(instance.finish(), 0);
    EXPECT_FALSE(segment_exists(key));
    EXPECT_EQ(semget(key, 0, 0), -1);
}

TEST_F(SessionTableTest, DetachLeavesTheTableToAnInstanceStillAttached) {
    Instance other = Instance::start([] {
        attach_session_table();
        return shm_claim_slot(getpid(), -1, 0);
    });
    other.release();
    EXPECT_EQ(other.answer(), 0);
    attach_session_table();
    // Reading the child's id in slot 0 proves that both processes look at the same memory.
    EXPECT_EQ(shm_get_slot_pid(0), other.pid);
    // The test has attached but claimed no slot. Its detach must still notice the child and leave
    // the table in place.
    detach_session_table();
    EXPECT_TRUE(segment_exists(key));
    EXPECT_EQ(other.finish(), 0);
    EXPECT_FALSE(segment_exists(key));
}

TEST_F(SessionTableTest, ProbingAnUnrelatedProcessSendsItNoSignal) {
    // A process that a SIGUSR1 would end, holding the id a dead instance left in a slot.
    pid_t stranger = fork();
    if (stranger == 0) {
        // Restores the default action, which ends the process, in case a handler was inherited
        // through the fork.
        signal(SIGUSR1, SIG_DFL);
        for (;;)
            pause();
    }
    attach_session_table();
    // The slot is claimed in the stranger's name. The test takes none for itself, so the count of
    // 1 below is the stranger.
    ASSERT_EQ(shm_claim_slot(stranger, 4, 0), 4);
    EXPECT_EQ(signal_all_sessions(), 1);
    EXPECT_TRUE(has_free_session_slot());
    // The table goes by whether the process exists, so the stranger keeps slot 4 although it is no
    // instance.
    EXPECT_EQ(shm_claim_slot(getpid(), 4, 0), -1);
    // Gives a signal sent by mistake 50 milliseconds to take effect. With WNOHANG, 0 then means
    // that the child has not ended.
    usleep(50 * 1000);
    EXPECT_EQ(waitpid(stranger, nullptr, WNOHANG), 0) << "still running";
    kill(stranger, SIGTERM);
    waitpid(stranger, nullptr, 0);
}

TEST_F(SessionTableTest, NamesAndTitlesStayWithinTheirFields) {
    attach_session_table();
    ASSERT_EQ(shm_claim_slot(getpid(), 2, 0), 2);
    // The name has 8 bytes and then 20 letters of two bytes, 48 in all. The limit of 30 keeps the
    // 8 and 11 whole letters.
    std::string long_name = "Payroll ";
    for (int i = 0; i < 20; ++i)
        long_name += "\xC3\xA9";  // two bytes each
    shm_set_slot_name(2, long_name.c_str());
    char name[64];
    char title[64];
    shm_get_slot_name(2, name);
    shm_get_slot_title(2, title);
    EXPECT_EQ(std::string(name), long_name.substr(0, 30));
    // Setting a name sets the title too, cut to the same 30 bytes.
    EXPECT_EQ(std::string(title), long_name.substr(0, 30));

    std::string long_title(100, 't');
    shm_set_slot_title(2, long_title.c_str());
    shm_get_slot_title(2, title);
    // A title takes 63 bytes and a terminator.
    EXPECT_EQ(std::string(title), long_title.substr(0, 63));

    // Another process wrote a name without a terminator.
    char* bytes = map_segment();
    ASSERT_NE(bytes, nullptr);
    // Slots are 104 bytes apart and start with two words, so this begins at 250464, the name of
    // slot 3. The 96 bytes fill its name and title up to slot 4 and leave no zero byte to stop a
    // reader.
    std::memset(bytes + 250144 + 104 * 3 + 8, 'x', 96);
    shmdt(bytes);
    shm_get_slot_name(3, name);
    EXPECT_EQ(std::string(name), std::string(30, 'x'));
    char small[8];
    // A buffer of 8 gets 7 letters and the terminator.
    shm_get_slot_name(3, small);
    EXPECT_EQ(std::string(small), "xxxxxxx");
    shm_get_slot_title(3, title);
    EXPECT_EQ(std::string(title), std::string(63, 'x'));

    // Slots run from 0 to 25. An index outside them gives an empty name or a process id of 0.
    shm_get_slot_name(26, name);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(shm_get_slot_pid(-1), 0);
    EXPECT_EQ(get_session_slot_count(), 26);
}

TEST_F(SessionTableTest, PlacementRequestsAndEhllapiTargets) {
    // The values are not zero, so that arguments left alone can be told from arguments cleared.
    PlacementRect rect{1, 2, 3, 4};
    bool maximized = true;
    shm_get_window_placement(&rect, &maximized);
    EXPECT_EQ(rect.right, 3) << "nothing without a table";

    attach_session_table();
    shm_get_window_placement(&rect, &maximized);
    EXPECT_EQ(rect.left + rect.top + rect.right + rect.bottom, 0);
    EXPECT_FALSE(maximized);
    char* bytes = map_segment();
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[0], 1) << "the placement is valid from now on";
    PlacementRect stored{10, 20, 810, 620};
    shm_set_window_placement(&stored, false);
    int32_t words[5];
    // From byte 4 on there are five words: left, top, right, bottom and the maximized flag.
    std::memcpy(words, bytes + 4, sizeof words);
    EXPECT_EQ(words[0], 10);
    EXPECT_EQ(words[3], 620);
    EXPECT_EQ(words[4], 0);
    shm_set_window_placement(&stored, true);
    std::memcpy(words, bytes + 4, sizeof words);
    EXPECT_EQ(words[4], 1) << "the maximized flag";
    shm_get_window_placement(&rect, &maximized);
    EXPECT_TRUE(maximized);

    shm_set_request_flag(5, REQUEST_BRING_FORWARD);
    int32_t flag = 0;
    // The flags follow the 26 slots: 250144 + 26 * 104 = 252848. There is one word for each slot,
    // so flag 5 is at 252868.
    std::memcpy(&flag, bytes + 252848 + 4 * 5, sizeof flag);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(shm_get_request_flag(5), 1);
    shm_clear_request_flag(5);
    EXPECT_EQ(shm_get_request_flag(5), 0);

    hook::sys_get_session_index.override_with([] { return 6; });
    // The search compares request targets with the process id in the instance's own slot, here 6.
    // While that slot is empty there is nothing to look for.
    EXPECT_EQ(shm_find_hllapi_request(), -1) << "own slot empty";
    ASSERT_EQ(shm_claim_slot(getpid(), 6, 0), 6);
    EXPECT_EQ(shm_find_hllapi_request(), -1);
    shm_set_request_target(9, getpid());
    // The result is the slot whose target is this process, 9, and not the instance's own slot.
    EXPECT_EQ(shm_find_hllapi_request(), 9);
    // The block is a pointer into the segment, so the write shows at 232 + 9 * 9612 = 86740. All
    // 26 blocks end at 250144, where the slots begin.
    shm_get_request_block(9)->words[0] = 77;
    int32_t word = 0;
    std::memcpy(&word, bytes + 232 + 9612 * 9, sizeof word);
    EXPECT_EQ(word, 77);
    shm_clear_request_target(9);
    EXPECT_EQ(shm_find_hllapi_request(), -1);
    EXPECT_EQ(shm_get_request_block(26), nullptr);
    shmdt(bytes);
}

// ---- Titles.

ConnectionParams title_record;
// Like title_record, these are globals because the hooks' lambdas capture nothing. Changing one
// changes the next answer about the session.
int slot_index;
bool connected;

class SessionTitleTest : public SessionTableTest {
protected:
    // The base fixture comes first because it sets the key that the attach at the end uses. The
    // record is made new each time, as tests write to it.
    void SetUp() override {
        SessionTableTest::SetUp();
        title_record = ConnectionParams{};
        set_default_session_params(&title_record);
        slot_index = 0;
        connected = false;
        hook::session_connection_params.override_with([](Session*) { return &title_record; });
        hook::session_get_slot_index.override_with([](Session*) { return slot_index; });
        hook::is_session_connected.override_with([](Session*) { return connected; });
        hook::session_get_current_host.override_with([](Session*) { return "alpha.example"; });
        hook::session_get_device_name.override_with([](Session*) { return "LU01"; });
        attach_session_table();
    }

    // The hooks ignore their argument and answer from the globals, so the record's address can
    // stand for a session. It must not be read as a real one.
    Session* session() { return reinterpret_cast<Session*>(&title_record); }

    // Forgets earlier calls first, so the text returned was set by this update. It is empty if no
    // call was made.
    std::string window_title() {
        bridge.calls.clear();
        update_session_title(session());
        return bridge.calls.empty() ? "" : bridge.calls.back();
    }
};

TEST_F(SessionTitleTest, WindowTitleCarriesSlotLetterSessionAndProduct) {
    set_session_param(&title_record, CP_COMM_TYPE, COMM_TELNET);
    set_session_string(&title_record, CS_HOST_NAME, "alpha");
    struct Case {
        std::function<void()> arrange;
        const char* title;
    };
    // Slots 0 to 25 show as A to Z, while slot 26 shows as its number plus one with no blank after
    // it. The device appears only while connected. An unknown kind of connection leaves both its
    // name and the brackets' content empty.
    const Case cases[] = {
        {[] {}, "title (A) telnet (alpha) : Melvoro Sarvella"},
        {[] { connected = true; }, "title (A) telnet (alpha.example) [LU01] - Melvoro Sarvella"},
        {[] {
             // With no device name the square brackets go too, instead of staying empty.
             connected = true;
             hook::session_get_device_name.override_with([](Session*) { return ""; });
         },
         "title (A) telnet (alpha.example) - Melvoro Sarvella"},
        {[] {
             // In this mode a connected session still has the colon before the product, and no
             // device name is shown.
             connected = true;
             set_quenmar_mode(true);
         },
         "title (A) telnet (alpha.example) : Melvoro Quenmar Dravik"},
        {[] { slot_index = 25; }, "title (Z) telnet (alpha) : Melvoro Sarvella"},
        {[] { slot_index = 26; }, "title (27)telnet (alpha) : Melvoro Sarvella"},
        {[] { set_session_string(&title_record, CS_ENTRY_NAME, "Branch office"); },
         "title (A) Branch office : Melvoro Sarvella"},
        {[] {
             // Both names are set, and the one in the slot wins over the entry's. Either one
             // replaces the kind of connection and the host.
             set_session_string(&title_record, CS_ENTRY_NAME, "Branch office");
             shm_set_slot_name(0, "Payroll");
         },
         "title (A) Payroll : Melvoro Sarvella"},
        {[] {
             set_session_param(&title_record, CP_COMM_TYPE, COMM_COM);
             set_session_string(&title_record, CS_SERIAL_DEVICE_NAME, "ttyS0");
             set_session_param(&title_record, CP_BAUD_RATE, 9600);
             set_session_string(&title_record, CS_PHONE_NUMBER, "5551234");
         },
         "title (A) com (ttyS0 - 9600 - 5551234) : Melvoro Sarvella"},
        {[] {
             // Without a phone number its separator is dropped as well.
             set_session_param(&title_record, CP_COMM_TYPE, COMM_COM);
             set_session_string(&title_record, CS_SERIAL_DEVICE_NAME, "ttyS0");
             set_session_param(&title_record, CP_BAUD_RATE, 9600);
         },
         "title (A) com (ttyS0 - 9600) : Melvoro Sarvella"},
        {[] {
             set_session_param(&title_record, CP_COMM_TYPE, COMM_CTERM);
             set_session_string(&title_record, CS_NODE_NAME, "node7");
         },
         "title (A) cterm (node7) : Melvoro Sarvella"},
        {[] { set_session_param(&title_record, CP_COMM_TYPE, 9); },
         "title (A)  () : Melvoro Sarvella"},
        {[] { set_hebrew_edition(); }, "title (A) telnet (alpha) : Melvoro Sarvella (Hebrew)"},
    };
    // Cases write to the record, so each starts from this copy of the defaults.
    const ConnectionParams base = title_record;
    // Everything a case may change is put back before arrange runs. The Hebrew edition is not put
    // back by this loop, so its case has to stay last.
    for (const Case& c : cases) {
        title_record = base;
        slot_index = 0;
        connected = false;
        set_quenmar_mode(false);
        shm_set_slot_name(0, "");
        hook::session_get_device_name.override_with([](Session*) { return "LU01"; });
        c.arrange();
        EXPECT_EQ(window_title(), c.title);
    }
}

TEST_F(SessionTitleTest, EmptyOrLongSessionTitles) {
    shm_set_slot_title(0, "kept");
    bridge.calls.clear();
    set_session_window_title(session(), "");
    // An empty title leaves just the slot letter and the product, with no colon, and does not
    // overwrite the title kept in the table.
    EXPECT_EQ(bridge.calls, std::vector<std::string>{"title (A) Melvoro Sarvella"});
    char title[64];
    shm_get_slot_title(0, title);
    EXPECT_STREQ(title, "kept");

    const std::string long_title(300, 'n');
    bridge.calls.clear();
    set_session_window_title(session(), long_title.c_str());
    // The window and the table cut at different lengths, 156 and 63 characters. The table holds
    // the bare title, without slot letter or product.
    EXPECT_EQ(bridge.calls.back(), "title (A) " + std::string(156, 'n') + " : Melvoro Sarvella");
    shm_get_slot_title(0, title);
    EXPECT_EQ(std::string(title), std::string(63, 'n'));

    // The product is appended to the text already in the buffer, so the buffer must hold a
    // terminated string.
    char product[64] = "About ";
    build_product_title(product, sizeof product, 1);
    EXPECT_STREQ(product, "About Melvoro\xC2\xAE Sarvella");
    // Nine bytes hold 8 and a terminator. "Melvoro" takes 7 and the sign needs 2 more, so the sign
    // is left out whole.
    char tiny[9] = "";
    build_product_title(tiny, sizeof tiny, 1);
    EXPECT_STREQ(tiny, "Melvoro") << "the registered sign is not cut in half";
}

TEST_F(SessionTitleTest, ConnectionCommandsFollowTheConnectionState) {
    static std::vector<std::string> menu;
    menu.clear();
    // Records each change as the command number with + for enabled or - for disabled, in the order
    // the calls were made.
    hook::sys_enable_menu_item.override_with(
        [](int command, bool on) { menu.push_back(std::to_string(command) + (on ? "+" : "-")); });
    set_session_param(&title_record, CP_COMM_TYPE, COMM_TELNET);
    update_connection_menu_state(session());
    // Commands 151 and 152 are offered while there is no connection, and 155 while there is one.
    // 153 and 163 stay off here and come on for a connected COM session.
    EXPECT_EQ(menu, (std::vector<std::string>{"151+", "152+", "155-", "153-", "163-"}));
    EXPECT_EQ(hook_call_count("update_connect_menu"), 1) << "the state-changed message";

    menu.clear();
    connected = true;
    update_connection_menu_state(session());
    EXPECT_EQ(menu, (std::vector<std::string>{"151-", "152-", "155+", "153-", "163-"}));
    menu.clear();
    set_session_param(&title_record, CP_COMM_TYPE, COMM_COM);
    // Unlike update_connection_menu_state, this one is also expected to set the window title,
    // which is checked last.
    refresh_session_status(session());
    EXPECT_EQ(menu, (std::vector<std::string>{"151-", "152-", "155+", "153+", "163+"}));
    EXPECT_EQ(bridge.count("title (A) com"), 1);
}

}  // namespace
