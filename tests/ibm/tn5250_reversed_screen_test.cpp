// A 5250 screen that the host asks to be right to left (Hebrew edition): shown mirrored between
// records, put back into the host's layout while a record writes and reads it, with the
// host's cursor orders, the reads and the field typing direction in the host's terms.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display_hooks.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"
#include "ibm/ibm_5250.h"
#include "ibm/ibm_record.h"
#include "ibm5250_fixture.h"
#include "settings/initial_values.h"

namespace {

// Clear unit, a start of header with the given first byte, then a write of the given field
// format word: an input field of 10 cells whose attribute cell is at row 5, column 2.
std::string screen_with(const std::string& soh_byte0, const std::string& ffw1) {
    return "04 40 04 11 00 18 01 07 " + soh_byte0 + " 00 00 00 00 00 00 11 05 02 1D " + ffw1 +
           " 00 20 00 0A";
}

class Ibm5250Reversed : public Ibm5250Test {
protected:
    static bool reversed() {
        return is_term_mode_on(TM_SCREEN_DIRECTION) && is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN);
    }
    static bool field_rtl() { return is_term_mode_on(TM_RIGHT_TO_LEFT_TYPING); }
    // Blanks up to the column, then the text.
    static std::string at(int col, const std::string& text) {
        return std::string(static_cast<size_t>(col - 1), ' ') + text;
    }
};

TEST_F(Ibm5250Reversed, StartOfHeaderReversesTheScreenInTheHebrewEditionOnly) {
    // The field marks of row 5 shown mirrored: end-of-field cell at 68, data 69-78, attribute
    // cell at 79.
    const std::string mirrored_field = std::string(67, '.') + "a" + std::string(10, 'i') + "a.";
    const std::string plain_field = ".a" + std::string(10, 'i') + "a" + std::string(67, '.');
    struct Case {
        bool hebrew;
        const char* byte0;
        bool reversed;
        bool rtl_request;
    } cases[] = {
        {false, "A0", false, false},  // the standard edition first: the edition stays Hebrew
        {true, "20", true, false},
        {true, "A0", true, true},
        {true, "80", false, true},
        {true, "00", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hebrew ? "Hebrew " : "standard ") + c.byte0);
        if (c.hebrew)
            set_hebrew_edition();
        host(screen_with(c.byte0, "40") + " 11 02 01 C1 C2 C3");
        EXPECT_EQ(reversed(), c.reversed);
        EXPECT_EQ(ibm_5250_rtl_request(), c.rtl_request);
        EXPECT_EQ(row(2), c.reversed ? at(78, "CBA") : "ABC");
        EXPECT_EQ(field_row(5), c.reversed ? mirrored_field : plain_field);
        // Home is the field's first cell in the host's layout.
        EXPECT_EQ(cursor(), c.reversed ? "5,78" : "5,3");
        EXPECT_EQ(field_rtl(), c.reversed);
    }
    // A terminal reset forgets the right-to-left typing request.
    ibm_reset_terminal(0);
    EXPECT_FALSE(ibm_5250_rtl_request());
}

TEST_F(Ibm5250Reversed, EveryRecordWritesTheHostLayoutAndIsShownMirroredAgain) {
    set_hebrew_edition();
    host(fixture5250::REVERSED_SCREEN);
    // No start of header now: X at column 5 and a repeat of Z up to column 7; CC2 asks for no
    // home, so the cursor stays on its cell.
    host("04 11 00 48 11 02 05 E7 02 02 07 E9");
    EXPECT_TRUE(reversed());
    EXPECT_EQ(row(2), at(74, "ZZX CBA"));
    EXPECT_EQ(cursor(), "5,78");
    // The message line is mirrored with the screen.
    host(fixture5250::WRITE_ERROR);
    EXPECT_EQ(row(25), at(76, "RORRE"));
    EXPECT_EQ(row(2), at(74, "ZZX CBA"));

    // A record too short to read, and a reset that ends like a record, change nothing.
    record("00 05 12 A0 00");
    ibm_end_of_record();
    EXPECT_TRUE(reversed());
    EXPECT_EQ(row(2), at(74, "ZZX CBA"));
    EXPECT_EQ(cursor(), "5,78");

    // Clear unit ends the reversal.
    host("04 40 04 11 00 18 11 02 01 C1");
    EXPECT_FALSE(reversed());
    EXPECT_EQ(row(2), "A");
}

TEST_F(Ibm5250Reversed, HostCursorOrdersLandOnTheMirroredCell) {
    set_hebrew_edition();
    // A second field at row 7, attribute cell at column 2, numeric only (typed left to right).
    const std::string base = screen_with("20", "40") + " 11 07 02 1D 43 00 20 00 05";
    struct Case {
        const char* orders;
        const char* cursor;
        bool field_rtl;
    } cases[] = {
        {"14 07 05", "7,76", false},  // in the numeric field
        {"14 07 02", "7,78", false},  // on an attribute cell: one cell on
        {"14 05 06", "5,78", true},   // a right-to-left field starts its row's part
        {"13 07 06", "7,75", false},  // the host's home position
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orders);
        host(base + " " + c.orders);
        EXPECT_EQ(cursor(), c.cursor);
        EXPECT_EQ(field_rtl(), c.field_rtl);
    }
}

TEST_F(Ibm5250Reversed, ReadsSendTheHostLayout) {
    set_hebrew_edition();
    // The field is created modified and holds AB.
    host(screen_with("20", "48") + " C1 C2");
    ASSERT_EQ(row(5), at(77, "BA"));
    ASSERT_EQ(cursor(), "5,78");
    take_sent();

    // ENTER on the mirrored screen.
    ibm_5250_read_fields(0xF1);
    EXPECT_EQ(sent_joined(), "00 12 12 A0 00 00 04 00 00 03 05 03 F1 11 05 03 C1 C2");
    // The host's reads while its record runs.
    host("04 72");
    EXPECT_EQ(sent_joined(), "00 1A 12 A0 00 00 04 00 00 06 05 03 00 11 05 03 C1 C2 40 40 40 40 "
                             "40 40 40 40");
    host("04 62");
    const std::string screen = hex(sent_joined());
    ASSERT_EQ(screen.size(), 10u + 1920u);
    EXPECT_EQ(to_hex(screen.substr(10 + 4 * 80, 5)), "00 20 C1 C2 00");
    EXPECT_EQ(row(5), at(77, "BA"));
}

TEST_F(Ibm5250Reversed, SavedScreenRestoresMirroredWithItsCursor) {
    set_hebrew_edition();
    host(fixture5250::REVERSED_SCREEN);
    host("04 11 00 48 14 02 0A");
    const std::vector<int> before = planes();
    const std::string before_cursor = cursor();
    ASSERT_EQ(before_cursor, "2,71");
    take_sent();
    host("04 02");
    std::string saved;
    for (const std::string& piece : take_sent())
        saved += hex(piece);
    ASSERT_GT(saved.size(), 10u);
    host("04 40 04 11 00 18 C1 C2");
    ASSERT_FALSE(reversed());
    saved[9] = 5;
    record_bytes(saved);
    EXPECT_TRUE(reversed());
    EXPECT_EQ(cursor(), before_cursor);
    EXPECT_TRUE(planes() == before);
    EXPECT_EQ(row(2), at(78, "CBA"));
}

TEST_F(Ibm5250Reversed, TypedTextGoesRightToLeftAndReachesTheHostInItsOrder) {
    set_hebrew_edition();
    host(screen_with("20", "40"));
    take_sent();
    for (int key : {int{'X'}, int{'Y'}, 308})  // ENTER
        hook::ibm_key(key, 2, 0);
    EXPECT_EQ(row(5), at(77, "YX"));
    EXPECT_EQ(sent_joined(), "00 12 12 A0 00 00 04 00 00 03 05 05 F1 11 05 03 E7 E8");
}

TEST_F(Ibm5250Reversed, FieldTypingDirectionFollowsTheShiftCodeAndTheScreen) {
    struct Case {
        bool hebrew;
        const char* byte0;
        const char* ffw1;
        const char* cursor;
        bool field_rtl;
    } cases[] = {
        {false, "00", "44", "5,3", false},  // the standard edition first
        {true, "00", "40", "5,3", false},
        {true, "00", "44", "5,12", true},  // right-to-left field: typing starts at its right end
        {true, "20", "40", "5,78", true},
        {true, "20", "43", "5,78", false},  // numeric only: left to right even when reversed
        {true, "20", "45", "5,78", false},  // digits only
        {true, "20", "47", "5,78", false},  // signed numeric
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.byte0) + " " + c.ffw1);
        if (c.hebrew)
            set_hebrew_edition();
        host(screen_with(c.byte0, c.ffw1));
        EXPECT_EQ(cursor(), c.cursor);
        EXPECT_EQ(field_rtl(), c.field_rtl);
        EXPECT_EQ(is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN), c.field_rtl);
    }
}

}  // namespace
