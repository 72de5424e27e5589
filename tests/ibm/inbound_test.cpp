// Records the terminal sends: read modified and its retransmission, read buffer in the three
// reply modes, short reads, ATTN and SYS REQ, and the query reply byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "settings/message_box.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"
#include "ibm/ibm_hooks.h"
#include "ibm/ibm_inbound.h"
#include "ibm/ibm_screen.h"
#include "ibm_fixture.h"
#include "settings/settings_store.h"
#include "setting_numbers.h"

namespace {

using Records = std::vector<std::string>;

class Ibm3270Inbound : public Ibm3270Test {
protected:
    // Field "AB" at 81 (attribute at 80, MDT set), cursor at 83.
    void modified_field_ab() { record("F5 C3 11 C1 50 1D C1 C1 C2 11 C1 D3 13"); }
};

TEST_F(Ibm3270Inbound, ReadModifiedSendsModifiedFieldsOnce) {
    modified_field_ab();
    ASSERT_EQ(cursor(), "2,4");
    take_sent();
    ibm_read_modified(AID_ENTER);
    EXPECT_EQ(take_sent(), Records{"7D C1 D3 11 C1 D1 C1 C2"});
    EXPECT_TRUE(keyboard_locked());
    // The host's read modified without a keyboard restore in between gets the same bytes.
    record("F6");
    record("F6");
    EXPECT_EQ(take_sent(), (Records{"7D C1 D3 11 C1 D1 C1 C2", "7D C1 D3 11 C1 D1 C1 C2"}));
    // After a restore the reply is built anew, with no AID.
    record("F1 C2");
    record("F6");
    EXPECT_EQ(take_sent(), Records{"60 C1 D3 11 C1 D1 C1 C2"});
}

TEST_F(Ibm3270Inbound, ReadModifiedFieldContents) {
    struct Case {
        const char* screen;
        bool process_nulls;
        int aid;
        const char* reply;
    } cases[] = {
        // An empty modified field still sends its address.
        {"F5 C3 1D C1 11 40 C5 1D 60", false, AID_ENTER, "7D 40 40 11 40 C1"},
        // Nulls inside a field are dropped, or sent as blanks when data follows them.
        {"F5 C3 1D C1 C1 11 40 C4 C2 11 40 C8 1D 60", false, AID_ENTER,
         "7D 40 40 11 40 C1 C1 C2"},
        {"F5 C3 1D C1 C1 11 40 C4 C2 11 40 C8 1D 60", true, AID_ENTER,
         "7D 40 40 11 40 C1 C1 40 40 C2"},
        // The selector pen's AID reads field addresses only.
        {"F5 C3 1D C1 C1 C2 1D 60", false, AID_SELECTOR_PEN, "7E 40 40 11 40 C1"},
        // Unmodified fields send nothing.
        {"F5 C3 1D 40 C1 C2 1D 60", false, AID_ENTER, "7D 40 40"},
        // An unformatted screen is one modified field without an address.
        {"F5 C3 C1 C2", false, AID_ENTER, "7D 40 40 C1 C2"},
        // A field that starts in the screen's last cell goes on in the first row.
        {"F5 C3 11 5D 7F 1D C1 C1 C2 11 40 C3 1D 60", false, AID_ENTER,
         "7D 40 40 11 40 40 C1 C2"},
        // The field that holds the last rows and the first is read where the walk meets it.
        {"F5 C3 11 40 C4 1D C1 C1 C2 11 40 C8 1D 60 11 5C F0 1D C1 C3 11 5D 7F C4", false,
         AID_ENTER, "7D 40 40 11 40 C5 C1 C2 11 5C F1 C3 C4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        set_setup_value(194, c.process_nulls ? 1 : 0);
        record(c.screen);
        record("F1 C2 11 40 40 13");
        take_sent();
        ibm_read_modified(c.aid);
        EXPECT_EQ(take_sent(), Records{c.reply});
    }
}

TEST_F(Ibm3270Inbound, ReadBufferInEachReplyMode) {
    // A protected field at 0 with a red foreground, "A" reverse after an SA, a null.
    const char* screen = "F5 C3 29 02 C0 60 42 F2 28 41 F2 C1 28 41 00 C2 11 40 C5 13";
    struct Case {
        const char* mode;
        const char* start;
    } cases[] = {
        // Field mode: the last AID (none) and the cursor, SF and the coded attribute, the
        // characters, nulls as 00.
        {"", "60 40 C5 1D 60 C1 C2 00 00"},
        // Extended field mode: SFE with the attribute and the colour pair.
        {"00 05 09 00 01", "60 40 C5 29 02 C0 60 42 F2 C1 C2 00 00"},
        // Character mode: SA orders before characters whose attributes change.
        {"00 05 09 00 02",
         "60 40 C5 29 02 C0 60 42 F2 28 41 F2 28 42 F2 C1 28 41 00 C2 00 00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        start();
        record(screen);
        if (*c.mode)
            record(std::string("F3 ") + c.mode);
        take_sent();
        record("F2");
        const Records sent = take_sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].substr(0, std::string(c.start).size()), c.start);
        // 1920 cells: the reply ends in nulls up to the last one.
        EXPECT_EQ(sent[0].substr(sent[0].size() - 5), "00 00");
    }
}

TEST_F(Ibm3270Inbound, ShortReadsAndSignals) {
    std::vector<int> sent_signals;
    static std::vector<int>* seen = nullptr;
    seen = &sent_signals;
    hook::ibm_send_signal.override_with([](int s) {
        seen->push_back(s);
        return 1;
    });
    record("F5 C3");
    take_sent();
    for (int key : {IBM_KEY_CLEAR, IBM_KEY_PA1, IBM_KEY_PA2, IBM_KEY_PA3})
        ibm_short_read_key(key);
    EXPECT_EQ(take_sent(), (Records{"6D", "6C", "6E", "6B"}));
    EXPECT_TRUE(keyboard_locked());

    // Plain telnet: ATTN is a break; TN3270E: ATTN interrupts the process, SYS REQ aborts
    // output and gives the screen to the SSCP-LU session.
    ibm_short_read_key(IBM_KEY_ATTN);
    store_term_mode_on(mode_tn3270e);
    ibm_short_read_key(IBM_KEY_ATTN);
    ibm_short_read_key(IBM_KEY_SYS_REQ);
    EXPECT_EQ(sent_signals, (std::vector<int>{IBM_SIGNAL_BREAK, IBM_SIGNAL_INTERRUPT,
                                         IBM_SIGNAL_ABORT_OUTPUT}));
    EXPECT_TRUE(ibm_is_sscp_lu_mode());
    // In SSCP-LU mode the PA keys and CLEAR send nothing.
    ibm_short_read_key(IBM_KEY_PA1);
    ibm_short_read_key(IBM_KEY_CLEAR);
    EXPECT_TRUE(take_sent().empty());
}

// The query reply of a 3278-2-E display with code page 037, written from the reply tables.
const char* const query_reply_3278_2 =
    "88"
    " 00 17 81 81 01 00 00 50 00 18 01 01 40 04 00 00 F0 03 00 09 10 07 80"
    " 00 11 81 A6 00 00 0B 01 00 00 50 00 18 00 50 00 18"
    " 00 16 81 86 00 08 00 F4 F1 F1 F2 F2 F3 F3 F4 F4 F5 F5 F6 F6 F7 F7"
    " 00 0D 81 87 04 00 F0 F1 F1 F2 F2 F4 F4"
    " 00 07 81 88 00 01 02"
    " 00 06 81 99 00 00"
    " 00 14 81 85 02 00 09 10 00 00 00 00 07 00 00 00 02 B9 00 25"
    " 00 0C 81 95 00 00 08 11 08 11 01 01"
    " 00 12 81 97 00 00 08 00 08 00 01 01 00 0B 04 01 C0 C1"
    " 00 09 81 A8 02 00 F0 FF FF"
    " 00 0F 81 80 80 81 85 86 87 88 95 97 99 A6 A8";

TEST_F(Ibm3270Inbound, QueryReplyByteForByte) {
    record("F5 C3");
    take_sent();
    record("F3 00 05 01 FF 02");
    EXPECT_EQ(take_sent(), Records{query_reply_3278_2});
}

// Each read answers for itself: a Read Modified after a query reply sends the modified fields,
// not the query reply again.
TEST_F(Ibm3270Inbound, ReadModifiedAfterAQueryAnswersWithTheFields) {
    modified_field_ab();
    take_sent();
    record("F3 00 05 01 FF 02");
    EXPECT_EQ(take_sent(), Records{query_reply_3278_2});
    record("F6");
    EXPECT_EQ(take_sent(), Records{"60 C1 D3 11 C1 D1 C1 C2"});
}

TEST_F(Ibm3270Inbound, QueryReplyFollowsTheModelAndSettings) {
    struct Case {
        int terminal_id;
        bool graphics;
        const char* usable_area;  // width, height ... buffer size
        const char* char_sets;
    } cases[] = {
        {7, false, "00 17 81 81 01 00 00 84 00 1B 01 01 40 04 00 00 F0 03 00 09 10 0D EC",
         "00 14 81 85 02 00"},
        {0, false, "00 17 81 81 01 00 00 50 00 18 01 01 40 04 00 00 F0 03 00 09 10 07 80",
         "00 14 81 85 02 00"},
        {4, true, "00 17 81 81 01 00 00 50 00 18 01 01 40 04 00 00 F0 03 00 09 10 07 80",
         "00 1B 81 85 82 00 09 10 00 00 00 00 07 00 00 00 02 B9 00 25 01 00 F1 03 C3 01 36"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terminal_id);
        store_term_mode_value(mode_terminal_id, c.terminal_id);
        store_term_mode_flag(mode_graphics, c.graphics);
        record("F3 00 05 01 FF 02");
        const Records sent = take_sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].substr(3, std::string(c.usable_area).size()), c.usable_area);
        EXPECT_NE(sent[0].find(c.char_sets), std::string::npos) << sent[0];
    }
}

// With CCSIDs every character-set descriptor has nine bytes, the graphics set's as well.
TEST_F(Ibm3270Inbound, CharacterSetsReplyWithGraphicsAndCcsidsIsWellFormed) {
    store_term_mode_flag(mode_graphics, true);
    store_term_mode_on(mode_reply_ccsid);
    record("F3 00 05 01 FF 02");
    const Records sent = take_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("00 1F 81 85 82 10 09 10 00 00 00 00 09 00 00 00 02 B9 00 25 00 25 "
                           "01 00 F1 03 C3 01 36 01 36"),
              std::string::npos)
        << sent[0];
}

TEST_F(Ibm3270Inbound, WithdrawnAlternateSizeLeavesTheDefaultPartition) {
    store_term_mode_value(mode_terminal_id, 7);
    store_term_mode_on(mode_alternate_enabled);
    set_setup_value(94, 27);
    set_setup_value(95, 132);
    // The default size is 24 by 80 whatever the alternate size is.
    const std::string offered = "00 11 81 A6 00 00 0B 01 00 00 50 00 18 00 84 00 1B";
    const std::string withdrawn = "00 11 81 A6 00 00 0B 01 00 00 50 00 18 00 50 00 18";
    record("F3 00 05 01 FF 02");
    EXPECT_NE(take_sent().at(0).find(offered), std::string::npos);
    bridge.answers.push_back(1);
    ibm_disable_alternate_size();
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_EQ(bridge.messages[0], "NOT using Alternate Size in Query Implicit Partition!");
    record("F3 00 05 01 FF 02");
    EXPECT_NE(take_sent().at(0).find(withdrawn), std::string::npos);
}

}  // namespace
