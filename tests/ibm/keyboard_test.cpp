// The IBM keyboard: which record each attention and short-read key sends in both classes, keys
// that do nothing, the lock and its type-ahead queue, RESET, hexadecimal entry and character
// mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display_hooks.h"
#include "engine/host_io.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "ibm/ibm_5250.h"
#include "ibm/ibm_hooks.h"
#include "ibm/ibm_keyboard.h"
#include "ibm/ibm_screen.h"
#include "ibm5250_fixture.h"
#include "ibm_fixture.h"
#include "key_presses.h"
#include "settings/settings_store.h"
#include "setting_numbers.h"

namespace {

using Records = std::vector<std::string>;

constexpr int key_home = 331;
constexpr int key_hex = 395;
constexpr int mode_typeahead = 167;
constexpr int mode_character_data = 187;
constexpr int mode_character_answer = 190;

// An unprotected field of 10 cells at row 5, columns 11-20 (attribute at 5,10), a protected
// field after it, the cursor in the field.
constexpr const char* SCREEN_ONE_FIELD = "F5 C3 11 C5 C9 1D 40 11 C5 D4 1D 60 11 C5 4A 13";

// The hook's function captures nothing, so it stores the signals here, outside the fixture;
// `SetUp` empties the list for each test.
std::vector<int> line_signals;

// Each test starts with the cursor in an empty field, the keyboard unlocked and no record waiting
// to be read.
class IbmKeyboard3270 : public Ibm3270Test {
protected:
    void SetUp() override {
        Ibm3270Test::SetUp();
        // Cells count from 0, six bits to an address byte: C5 4A is 5 * 64 + 10 = 330, or 4 * 80 +
        // 10, which is row 5, column 11.
        record(SCREEN_ONE_FIELD);
        take_sent();
        line_signals.clear();
        hook::ibm_send_signal.override_with([](int s) {
            line_signals.push_back(s);
            return 1;
        });
    }
    // The first byte of each record sent since the last call.
    std::vector<std::string> aids() {
        std::vector<std::string> out;
        for (const std::string& r : take_sent())
            out.push_back(r.substr(0, 2));
        return out;
    }
    // Lifts the lock without a host record, so nothing is written to the screen.
    void unlock() { store_term_mode_off(TM_IBM_SYSTEM_WAIT); }
};

TEST_F(IbmKeyboard3270, AttentionKeysSendTheirAid) {
    struct Case {
        int code;
        const char* aid;
    } cases[] = {
        {262, "F1"}, {270, "F9"}, {271, "7A"}, {273, "7C"}, {274, "C1"}, {282, "C9"},
        {283, "4A"}, {285, "4C"}, {key_enter, "7D"}, {286, "F3"}, {332, "F4"}, {334, "F5"},
        {358, "6A"}, {360, "88"}, {361, "61"}, {362, "7F"}, {366, "E6"}, {367, "E7"},
        {396, "F8"}, {350, "6D"}, {372, "6C"}, {373, "6E"}, {374, "6B"},
    };
    // Each key must find an unlocked keyboard, or it would be queued and send nothing. The screen
    // is drawn again as well, because CLEAR (350) is in the list and erases it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        press(c.code);
        EXPECT_EQ(aids(), Records{c.aid});
        EXPECT_TRUE(keyboard_locked());
        unlock();
        record(SCREEN_ONE_FIELD);
        take_sent();
    }
}

// In this mode both keys send a signal on the line, one for each press, so the hook is checked and
// not the sent records.
TEST_F(IbmKeyboard3270, TestActsAsSystemRequest) {
    store_term_mode_on(mode_tn3270e);
    press(390);
    press(363);
    EXPECT_EQ(line_signals, (std::vector<int>{IBM_SIGNAL_ABORT_OUTPUT, IBM_SIGNAL_ABORT_OUTPUT}));
}

TEST_F(IbmKeyboard3270, KeysWithModifierBitsDoNothing) {
    const std::vector<int> before = [] {
        std::vector<int> v;
        for (int c = 1; c <= 80; ++c)
            v.push_back(get_char(cell_offset(5, c)));
        return v;
    }();
    // Each code would act without its extra bit: ENTER and 262 send an AID, 'A' types and 310
    // moves the cursor. The row, the cursor and the sent records are therefore all checked.
    for (int code : {key_enter | 0x200, 'A' | 0x400, 262 | 0x800, 310 | 0x4000}) {
        SCOPED_TRACE(code);
        press(code);
        EXPECT_TRUE(take_sent().empty());
        EXPECT_EQ(cursor(), "5,11");
    }
    for (int c = 1; c <= 80; ++c)
        EXPECT_EQ(get_char(cell_offset(5, c)), before[static_cast<size_t>(c - 1)]);
}

TEST_F(IbmKeyboard3270, AidsWhileNotConnectedOnlyEndInsertAndOperatorError) {
    type("AB");
    store_term_mode_on(TM_IBM_INSERT);
    store_term_mode_on(TM_IBM_INPUT_INHIBITED);
    // With no host there is nobody to unlock the keyboard again, so an AID must not lock it.
    set_host_io(nullptr);
    for (int code : {key_enter, 262, 372, 350}) {
        SCOPED_TRACE(code);
        // The AID of the pass before has ended insert mode, so it is switched on again for each
        // key.
        store_term_mode_on(TM_IBM_INSERT);
        // The operator error is ended by RESET first; insert mode is ended by the AID.
        press(key_reset);
        press(code);
        EXPECT_FALSE(is_term_mode_on(TM_IBM_INSERT));
        EXPECT_FALSE(is_term_mode_on(TM_IBM_INPUT_INHIBITED));
        EXPECT_FALSE(keyboard_locked());
    }
    set_host_io(&host_);
    EXPECT_TRUE(take_sent().empty());
}

TEST_F(IbmKeyboard3270, CharacterModeSendsBytesAndTypesNothing) {
    store_term_mode_on(mode_character_data);
    store_term_mode_on(mode_character_answer);
    // ENTER goes out as carriage return and line feed, 'a' as ASCII 61 and not as an EBCDIC byte,
    // and key 310 as a tab, each in a record of its own.
    press(key_enter);
    type("a");
    press(310);
    EXPECT_EQ(take_sent(), (Records{"0D 0A", "61", "09"}));
    EXPECT_EQ(row(5), "");
    EXPECT_EQ(cursor(), "5,11");
}

TEST_F(IbmKeyboard3270, TypeAheadWaitsForTheNextUnlockingRecord) {
    press(key_enter);
    take_sent();
    ASSERT_TRUE(keyboard_locked());
    type("AB");
    EXPECT_EQ(ibm_typeahead_count(), 2);
    EXPECT_EQ(row(5), "");
    // A write without keyboard restore leaves the keys waiting.
    record("F1 C0");
    EXPECT_EQ(ibm_typeahead_count(), 2);
    // C2 differs from C0 by the keyboard restore bit, 02. That bit unlocks the keyboard and lets
    // the waiting keys run.
    record("F1 C2");
    EXPECT_EQ(ibm_typeahead_count(), 0);
    // The ten blanks are columns 1 to 10, before the field begins.
    EXPECT_EQ(row(5), "          AB");
}

TEST_F(IbmKeyboard3270, AnAidInTheReplayStopsItAndTheRestWait) {
    press(key_enter);
    take_sent();
    type("A");
    press(key_enter);
    type("B");
    ASSERT_EQ(ibm_typeahead_count(), 3);
    // The replay types the A, then ENTER sends its record and locks the keyboard again, so the B
    // has to wait for another restore.
    record("F1 C2");
    EXPECT_EQ(row(5), "          A");
    // The cursor address C5 4B is column 12, one past the typed A; the field's data follows from
    // column 11.
    EXPECT_EQ(take_sent(), Records{"7D C5 4B 11 C5 4A C1"});
    EXPECT_EQ(ibm_typeahead_count(), 1);
    record("F1 C2");
    EXPECT_EQ(row(5), "          AB");
    EXPECT_EQ(ibm_typeahead_count(), 0);
}

// Without type-ahead the lock holds nothing back: the letter reaches the field and a second ENTER
// is sent.
TEST_F(IbmKeyboard3270, WithTypeAheadOffAKeyIsHandledWhileLocked) {
    store_term_mode_off(mode_typeahead);
    press(key_enter);
    take_sent();
    ASSERT_TRUE(keyboard_locked());
    type("A");
    EXPECT_EQ(row(5), "          A");
    press(key_enter);
    EXPECT_EQ(aids(), Records{"7D"});
}

TEST_F(IbmKeyboard3270, TheQueueHoldsFiveThousandKeysInOrder) {
    // This ENTER is sent and sets the lock; it takes no place in the queue.
    press(key_enter);
    // One key more than fits is pressed. The order check below shows that the last key is dropped
    // and the oldest stay.
    for (int i = 0; i < IBM_TYPEAHEAD_MAX + 1; ++i)
        press('A' + i % 26);
    EXPECT_EQ(ibm_typeahead_count(), IBM_TYPEAHEAD_MAX);
    bool in_order = true;
    for (int i = 0; i < IBM_TYPEAHEAD_MAX; ++i)
        in_order = in_order && ibm_pop_typeahead() == 'A' + i % 26;
    EXPECT_TRUE(in_order);
    // An empty queue answers -1, which no key code uses.
    EXPECT_EQ(ibm_pop_typeahead(), -1);
}

TEST_F(IbmKeyboard3270, ResetDuringASystemLock) {
    struct Case {
        bool non_sna_wait;
        bool unlocked;
    } cases[] = {{false, false}, {true, true}};
    // RESET empties the queue in both cases, but lifts the lock and the unfinished-record state
    // only when the non-SNA mode is on. Both states are cleared by hand at the end so the next
    // case starts the same.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.non_sna_wait);
        store_term_mode_flag(mode_non_sna_wait, c.non_sna_wait);
        store_term_mode_on(TM_IBM_SYSTEM_WAIT);
        store_term_mode_on(TM_IBM_RECORD_ASSEMBLING);
        type("XY");
        ASSERT_EQ(ibm_typeahead_count(), 2);
        press(key_reset);
        EXPECT_EQ(ibm_typeahead_count(), 0);
        EXPECT_EQ(keyboard_locked(), !c.unlocked);
        EXPECT_EQ(is_term_mode_on(TM_IBM_RECORD_ASSEMBLING), !c.unlocked);
        store_term_mode_off(TM_IBM_RECORD_ASSEMBLING);
        store_term_mode_off(TM_IBM_SYSTEM_WAIT);
    }
}

TEST_F(IbmKeyboard3270, HexadecimalEntryTypesEbcdicBytes) {
    press(key_hex);
    // Two digits make one cell, so the cursor moves by one, and the byte 41 is sent exactly as
    // entered.
    type("41");
    EXPECT_EQ(cursor(), "5,12");
    press(key_enter);
    EXPECT_EQ(take_sent(), Records{"7D C5 4B 11 C5 4A 41"});
    unlock();
    struct Case {
        const char* digits;
        const char* cursor;
    } refused[] = {{"3", "5,11"}, {"FF", "5,11"}};
    // A refused entry sets the operator error, types nothing and leaves the cursor in place. RESET
    // then ends the error so the next case can type.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.digits);
        record(SCREEN_ONE_FIELD);
        press(key_hex);
        type(c.digits);
        EXPECT_TRUE(is_term_mode_on(TM_IBM_INPUT_INHIBITED));
        EXPECT_EQ(row(5), "");
        EXPECT_EQ(cursor(), c.cursor);
        press(key_reset);
        store_term_mode_value(303, 0);
    }
}

class IbmKeyboard5250 : public Ibm5250Test {
protected:
    void SetUp() override {
        Ibm5250Test::SetUp();
        host(fixture5250::INPUT_FIELD);
        take_sent();
    }
    // The AID byte of each record sent since the last call.
    std::vector<std::string> aids() {
        std::vector<std::string> out;
        // Records are hexadecimal text with three characters to a byte, so position 36 is byte 12:
        // the AID after a 10-byte header and the cursor's row and column. A shorter record is kept
        // whole, so a failure shows it.
        for (const std::string& r : take_sent())
            out.push_back(r.size() >= 38 ? r.substr(36, 2) : r);
        return out;
    }
    void unlock() { store_term_mode_off(TM_IBM_SYSTEM_WAIT); }
};

TEST_F(IbmKeyboard5250, AttentionKeysSendTheirAid) {
    struct Case {
        int code;
        const char* aid;
    } cases[] = {
        {262, "31"}, {273, "3C"}, {274, "B1"}, {285, "BC"}, {key_enter, "F1"}, {286, "F3"},
        {332, "F4"}, {334, "F5"}, {396, "F8"}, {358, "6A"}, {360, "88"}, {366, "E6"},
        {350, "BD"}, {258, "F6"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        press(c.code);
        EXPECT_EQ(aids(), Records{c.aid});
        EXPECT_TRUE(keyboard_locked());
        unlock();
    }
}

TEST_F(IbmKeyboard5250, HomeTwiceSendsRecordBackspace) {
    // The cursor starts on the home position, where one HOME would already send. Once moved away,
    // the first HOME only returns to 5,3 and the second sends.
    press(290);  // left, off the home position
    press(key_home);
    EXPECT_TRUE(take_sent().empty());
    EXPECT_EQ(cursor(), "5,3");
    press(key_home);
    EXPECT_EQ(aids(), Records{"F8"});
}

TEST_F(IbmKeyboard5250, SpecialKeysSendTheirHeaderFlags) {
    struct Case {
        int code;
        const char* flags;  // the header's flag byte
    } cases[] = {{364, "40"}, {390, "02"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        press(c.code);
        const Records sent = take_sent();
        // The test stops here if no record came, since the next line reads the first one.
        ASSERT_EQ(sent.size(), 1u);
        // Position 21 is byte 7 of the header. These keys are told apart by that flag byte, so
        // `aids` would not show them.
        EXPECT_EQ(sent[0].substr(21, 2), c.flags);
        unlock();
    }
}

TEST_F(IbmKeyboard5250, HexadecimalFirstDigitThreeIsRefused) {
    press(key_hex);
    // One digit is enough: the refusal comes at once, as error 0023 on the message row, without
    // waiting for a second digit.
    type("3");
    EXPECT_EQ(row(ibm_5250_message_row()).substr(0, 6), " 0023 ");
    EXPECT_EQ(row(5), "");
}

}  // namespace
