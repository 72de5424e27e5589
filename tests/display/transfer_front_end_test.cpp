// The transfer front end with recording engines and a recording window bridge.
#include "display/transfer_front_end.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display_hooks.h"
#include "settings/message_box.h"
#include "display/status_line.h"
#include "engine/term_modes.h"
#include "support/fake_clock.h"
#include "support/melvoro_test.h"

namespace {

// Read inside an engine stub, this mode tells whether the screen was held at the moment of the
// call; read after the start has returned, it tells whether the hold was released again.
constexpr Term_Mode_Type kModeHold = TM_SCROLL_LOCK;

// What the engines were asked, one line per call, and whether the screen was held then.
std::vector<std::string> engineCalls;
// The value the Kermit, XMODEM and ZMODEM stubs return from a start: 1 leads to the normal end
// notice, 0 to the "failed" text.
int engineResult = 1;

// The hold is sampled when the engine is called, not when the test compares, so a hold that is set
// and released within one start still leaves its " held" mark.
void note(const std::string& call) {
    engineCalls.push_back(call + (is_term_mode_on(kModeHold) ? " held" : ""));
}

class TransferFrontEndTest : public MelvoroTest {
protected:
    void SetUp() override {
        MelvoroTest::SetUp();
        // These globals outlive the fixture object, so without the reset a test would see the
        // calls and the result left by the one before it.
        engineCalls.clear();
        engineResult = 1;
        hook::kermit_send_file.override_with([](const char* f) {
            note(std::string("kermit_send ") + f);
            return engineResult;
        });
        hook::kermit_receive_file.override_with([](const char* f) {
            note(std::string("kermit_receive ") + f);
            return engineResult;
        });
        hook::kermit_get_file.override_with([](const char* f, const char* host) {
            note(std::string("kermit_get ") + f + " " + host);
            return engineResult;
        });
        // For these protocols the transfer is over when the stub returns: the front end then
        // releases the hold and writes the end notice without a further call. A Kermit start
        // leaves the transfer running until sys_end_transfer_notice.
        hook::zm_start_send.override_with([](int p, const char* f) {
            note("zm_send " + std::to_string(p) + " " + f);
            return engineResult;
        });
        // The third argument is not recorded, so the expected lines say nothing about it.
        hook::zm_start_receive.override_with([](int p, const char* f, int) {
            note("zm_receive " + std::to_string(p) + " " + f);
            return engineResult;
        });
    }

    // Ends a Kermit transfer as the engine does.
    void endKermit() {
        // The check lets a test call this after a start that left nothing running, such as a
        // ZMODEM one or a code without an engine.
        if (sys_transfer_running())
            sys_end_transfer_notice();
    }
};

// One row of the protocol table. The expected strings are whole lines as note() writes them, with
// the " held" suffix where the engine must run on a held screen.
struct CodeCase {
    int protocol;
    const char* send;     // the engine call with a name, or "" for none
    const char* receive;
    bool answersName;     // the text protocols answer the name
};

TEST_F(TransferFrontEndTest, EveryCodeReachesItsEngineInBothDirections) {
    const CodeCase cases[] = {
        {0, "zm_send 0 f held", "zm_receive 0 f held", false},
        {1, "", "", false},
        {2, "zm_send 2 f held", "zm_receive 2 f held", false},
        {3, "", "", false},
        {4, "", "", false},
        {5, "kermit_send f", "kermit_receive f", false},
        {6, "", "", true},
        {7, "zm_send 7 f held", "zm_receive 7 f held", false},
        {8, "", "", false},
        {9, "", "", true},
        {111, "", "", false},
    };
    for (const CodeCase& c : cases) {
        for (bool receive : {false, true}) {
            // Eleven codes, two directions and two ways to name the file give 44 starts. The
            // dialog answers with the same code and the same "f", so both ways share one expected
            // line.
            for (bool named : {true, false}) {
                SCOPED_TRACE(testing::Message() << "code " << c.protocol << (receive ? " receive" : " send")
                                                << (named ? " named" : " from the dialog"));
                engineCalls.clear();
                if (!named)
                    bridge.transfer_answers.push_back({c.protocol, "f", false, ""});
                // A null name makes the front end ask the dialog, which takes the answer queued
                // above. A named start must queue none, or the answer would be left for a later
                // pass.
                const char* answer =
                    sys_start_file_transfer(nullptr, c.protocol, named ? "f" : nullptr, receive);
                const std::string want = receive ? c.receive : c.send;
                if (want.empty())
                    EXPECT_TRUE(engineCalls.empty());
                else
                    EXPECT_EQ(engineCalls, std::vector<std::string>{want});
                // Codes 6 and 9 start no engine; the caller gets the file name back instead. For
                // the other codes the result is null whether or not an engine ran.
                if (c.answersName) {
                    ASSERT_NE(answer, nullptr);
                    EXPECT_STREQ(answer, "f");
                } else {
                    EXPECT_EQ(answer, nullptr);
                }
                EXPECT_FALSE(is_term_mode_on(kModeHold)) << "the hold ends with the transfer";
                // The code is remembered even when no engine belongs to it, as with 111.
                EXPECT_EQ(sys_get_transfer_protocol(), c.protocol);
                // Code 5 is still running here, and the next start would be refused if it were not
                // ended first.
                endKermit();
            }
        }
    }
}

TEST_F(TransferFrontEndTest, CancelledDialogStartsNothingAndKeepsTheProtocol) {
    // The command asks for 5 but the dialog answers 7, and the answer wins. That was the one
    // queued answer, so the second start finds none and counts as cancelled.
    bridge.transfer_answers.push_back({7, "z", false, ""});
    sys_start_file_transfer(nullptr, 5, nullptr, false);
    // The check of bridge.calls below compares the whole list, so the calls of the first start
    // must go.
    bridge.clear();
    engineCalls.clear();
    EXPECT_EQ(sys_start_file_transfer(nullptr, 5, nullptr, false), nullptr);
    EXPECT_TRUE(engineCalls.empty());
    EXPECT_EQ(sys_get_transfer_protocol(), 7);
    // The next dialog opens on the ZMODEM choice, whatever the command asked for.
    EXPECT_EQ(bridge.calls, std::vector<std::string>{"ask_transfer_file send 7"});
    EXPECT_EQ(bridge.count("open_transfer_status"), 0);
}

TEST_F(TransferFrontEndTest, EndNoticesNameTheProtocolAndTheFailure) {
    sys_start_file_transfer(nullptr, TRANSFER_ZMODEM, "f", false);
    EXPECT_STREQ(status_get_message(), "End of ZMODEM file transfer");
    // A start that returns 0 changes the notice to the "failed" wording, and the same 0 is kept as
    // the last result.
    engineResult = 0;
    sys_start_file_transfer(nullptr, TRANSFER_XMODEM, "f", true);
    EXPECT_STREQ(status_get_message(), "XMODEM file transfer failed");
    EXPECT_EQ(sys_last_transfer_result(), 0);
    engineResult = 1;
    // A Kermit receive from a script: its own title, the screen not held, then the end notice.
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, "k", true);
    EXPECT_STREQ(status_get_message(), "KERMIT: Receive File");
    EXPECT_EQ(bridge.calls.back(), "open_transfer_status KERMIT: Receive File|Kermit");
    EXPECT_EQ(engineCalls.back(), "kermit_receive k");
    EXPECT_TRUE(bridge.transfer_status_open);
    sys_end_transfer_notice();
    EXPECT_STREQ(status_get_message(), "End of KERMIT file transfer");
    EXPECT_FALSE(bridge.transfer_status_open);
    // A file the engine skipped: the notice says which and why, not the words of a success.
    hook::zm_skip_note.override_with([] { return "\"f\" was skipped: the file exists"; });
    // The engine still returns 1 here, so it is the skip note and not the result that replaces the
    // "End of" wording.
    sys_start_file_transfer(nullptr, TRANSFER_ZMODEM, "f", true);
    EXPECT_STREQ(status_get_message(), "ZMODEM file transfer: \"f\" was skipped: the file exists");
}

TEST_F(TransferFrontEndTest, KermitGetAsksTheHostForTheNamedFile) {
    // The third member set to true turns a receive into a get: kermit_get is called in place of
    // kermit_receive, with the local name first and the host's name second.
    bridge.transfer_answers.push_back({5, "local", true, "HOST.DAT"});
    sys_start_file_transfer(nullptr, 5, nullptr, true);
    EXPECT_EQ(engineCalls, std::vector<std::string>{"kermit_get local HOST.DAT"});
}

TEST_F(TransferFrontEndTest, StartWhileATransferRunsIsRefused) {
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, "a", false);
    engineCalls.clear();
    // The refusal shows a message box, and this is the button it gets as its answer.
    bridge.answers = {IDOK};
    sys_start_file_transfer(nullptr, TRANSFER_ZMODEM, "b", false);
    EXPECT_TRUE(engineCalls.empty());
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_EQ(bridge.messages[0], "A file transfer is already running");
    EXPECT_EQ(sys_get_transfer_protocol(), TRANSFER_KERMIT) << "the abort still reaches Kermit";
    // The abort goes to the engine of the remembered protocol. Had the refused start stored
    // ZMODEM, the running Kermit transfer would not be reached.
    sys_abort_transfer();
    EXPECT_EQ(hook_call_count("kermit_abort"), 1);
}

TEST_F(TransferFrontEndTest, IndFileStartsWithItsOwnTitle) {
    hook::indfile_start.override_with([](int, int) { return 1; });
    EXPECT_EQ(sys_start_indfile_transfer(nullptr, 1, 1), 1);
    EXPECT_EQ(bridge.calls.back(), "open_transfer_status IND$FILE: Receive File|IND$FILE");
    sys_abort_transfer();
    // The abort finishes the engine's side; the end notice is a separate step, made by the call
    // that follows.
    EXPECT_EQ(hook_call_count("indfile_finish"), 1);
    sys_end_transfer_notice();
    EXPECT_STREQ(status_get_message(), "End of IND$FILE file transfer");
}

TEST_F(TransferFrontEndTest, ProgressShowsWhatChanged) {
    // Nothing while the window is not shown.
    sys_update_transfer_progress(nullptr, "a", 1, 10, 5, 0, 1);
    EXPECT_TRUE(bridge.transfer_fields.empty());
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, "k", false);
    // A size of 0 stands for unknown, so size and percentage both show "?" instead of a division
    // by zero. The name is cut after its last separator, a backslash here and a slash in the next
    // update.
    sys_update_transfer_progress(nullptr, "C:\\data\\x", 3, 0, 10, 0, 1);
    EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_FILE_NAME], "x");
    EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_SIZE], "?");
    EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_PERCENT], "?");
    EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_BLOCK], "3");
    // Above 2 GB: 3 GB of 4 GB is 75 per cent.
    const int64_t gb = 1024LL * 1024 * 1024;
    // In 32 bits 4 GB would wrap to 0 and look like an unknown size, so sizes and counts have to
    // stay 64 bits wide up to the percentage.
    sys_update_transfer_progress(nullptr, "dir/big", 4, 4 * gb, 3 * gb, 0, 1);
    EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_FILE_NAME], "big");
    EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_SIZE], std::to_string(4 * gb));
    EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_PERCENT], "75%");
    // Unchanged values are not sent again.
    bridge.clear();
    sys_update_transfer_progress(nullptr, "dir/big", 4, 4 * gb, 3 * gb, 0, 1);
    EXPECT_EQ(bridge.count("transfer_field"), 0);
    endKermit();
    // A second transfer's window shows every value from its first update on.
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, "k", false);
    bridge.clear();
    // The values equal the last ones of the first transfer. All eight fields are sent all the
    // same, so starting a transfer must forget what was shown before.
    sys_update_transfer_progress(nullptr, "dir/big", 4, 4 * gb, 3 * gb, 0, 1);
    EXPECT_EQ(bridge.count("transfer_field"), 8);
    endKermit();
}

// The rate counts from the file's first update, in milliseconds: within the first second it is
// already the real rate.
TEST_F(TransferFrontEndTest, RateCountsMilliseconds) {
    FakeClock clock;
    set_clock(&clock);
    sys_start_file_transfer(nullptr, TRANSFER_KERMIT, "k", false);
    // The first update starts the timing, and with no time passed the rate is 0.
    sys_update_transfer_progress(nullptr, "f", 0, 100000, 0, 0, 1);
    EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_RATE], "0");
    clock.now += 250;
    // 1024 bytes in 250 ms are 1024 * 1000 / 250 = 4096 bytes a second; counted in whole seconds,
    // the elapsed time would still be 0.
    sys_update_transfer_progress(nullptr, "f", 1, 100000, 1024, 0, 1);
    EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_RATE], "4096");
    clock.now += 1750;
    // The rate is the average since the first update: 10000 bytes in 250 + 1750 = 2000 ms give
    // 5000. Measured from the previous update it would be about 5129.
    sys_update_transfer_progress(nullptr, "f", 2, 100000, 10000, 0, 1);
    EXPECT_EQ(bridge.transfer_fields[TRANSFER_FIELD_RATE], "5000");
    endKermit();
    // The clock is a local object, so the global pointer to it has to be cleared before the test
    // returns.
    set_clock(nullptr);
}

}  // namespace
