// The 5250 data stream through the receive road: write to display and its control characters,
// start of field with the format table, start of header, clear unit, the skipped 0E block,
// roll, write error code and save/restore; and host records that are short, cut or out of
// range.
#include <gtest/gtest.h>

#include <string>

#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "ibm/ibm_5250.h"
#include "ibm5250_fixture.h"
#include "settings/settings_store.h"
#include "setting_numbers.h"

namespace {

class Ibm5250DataStream : public Ibm5250Test {};

TEST_F(Ibm5250DataStream, StartOfFieldMakesAnInputFieldAndItsFormatTableEntry) {
    host(fixture5250::INPUT_FIELD);
    // Attribute cell at column 2, data cells 3 to 12, the end-of-field cell at 13.
    EXPECT_EQ(field_row(5).substr(0, 15), ".aiiiiiiiiiia..");
    EXPECT_EQ(field_row(4).find_first_not_of('.'), std::string::npos);
    ASSERT_EQ(format_table_count(), 1);
    EXPECT_EQ(format_table_entry(1)->start, cell_offset(5, 3));
    EXPECT_EQ(format_table_entry(1)->length, 10);
    EXPECT_EQ(format_table_entry(1)->progression, 0);
    // CC2 0x18: unlocked and home, which is the first input field.
    EXPECT_FALSE(keyboard_locked());
    EXPECT_EQ(cursor(), "5,3");

    host(fixture5250::PROGRESSION);
    ASSERT_EQ(format_table_count(), 2);
    EXPECT_EQ(format_table_entry(1)->progression, 2);
    EXPECT_EQ(format_table_progression_target(cell_offset(5, 7)), cell_offset(7, 3));
    EXPECT_EQ(format_table_progression_source(cell_offset(7, 4)), cell_offset(5, 3));
    EXPECT_EQ(format_table_progression_target(cell_offset(7, 4)), 0);
}

TEST_F(Ibm5250DataStream, ControlCharactersLockUnlockAndHome) {
    struct Case {
        const char* cc;
        bool locked;
        const char* cursor;
    } cases[] = {
        {"00 18", false, "5,3"},  // unlock and home
        {"20 18", false, "5,3"},  // locked by CC1, unlocked at the end
        {"00 00", true, "5,3"},   // clear unit locked it; the field still homes
        {"00 48", false, "5,3"},  // unlock without home, but start of field homes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cc);
        host(std::string("04 40 04 11 ") + c.cc + " 11 05 02 1D 40 00 20 00 0A");
        EXPECT_EQ(keyboard_locked(), c.locked);
        EXPECT_EQ(cursor(), c.cursor);
    }
    // Without a field, unlock-without-home leaves the cursor; an insert cursor sets home.
    host("04 11 00 48 11 02 02 C1");
    EXPECT_EQ(cursor(), "5,3");
    host("04 11 00 18 13 04 07");
    EXPECT_EQ(cursor(), "4,7");

    // CC1 resets and nulls: MDT fields keep or lose their text.
    struct Reset {
        const char* cc1;
        const char* text;
        bool mdt;
    } resets[] = {
        {"00", "AB", true},
        {"40", "AB", false},  // reset non-bypass MDTs
        {"80", "", true},     // null non-bypass fields with MDT (the MDT stays)
        {"A0", "", false},    // reset MDTs and null every non-bypass field
    };
    for (const Reset& r : resets) {
        SCOPED_TRACE(r.cc1);
        // A field created modified, holding AB.
        host("04 40 04 11 00 18 11 05 02 1D 48 00 20 00 04 C1 C2");
        host(std::string("04 11 ") + r.cc1 + " 18");
        EXPECT_EQ(row(5), r.text[0] ? "  AB" : "");
        EXPECT_EQ((ibm_attr_at(5, 2) & A5_MDT) != 0, r.mdt);
    }
}

TEST_F(Ibm5250DataStream, StartOfHeaderMarksCommandKeysWithoutData) {
    host(fixture5250::SOH_CF1);
    EXPECT_TRUE(ibm_5250_command_key_flag(0x31));
    EXPECT_FALSE(ibm_5250_command_key_flag(0x32));
    EXPECT_EQ(ibm_5250_saved_header().size(), 7u);
    host(fixture5250::SOH_NONE);
    EXPECT_FALSE(ibm_5250_command_key_flag(0x31));
    // Byte 4 names CF17-CF24, byte 5 CF9-CF16.
    host("04 11 00 18 01 07 00 00 00 00 80 01 00");
    EXPECT_TRUE(ibm_5250_command_key_flag(0xBC));
    EXPECT_TRUE(ibm_5250_command_key_flag(0x39));
    EXPECT_FALSE(ibm_5250_command_key_flag(0x31));
}

// A start of header begins a new format table: every field of the screen goes, on every row,
// and every cell is left bypass and unmodified.
TEST_F(Ibm5250DataStream, StartOfHeaderTakesEveryFieldOffTheScreen) {
    host("04 40");
    // Modified input fields on the first row, inside the screen and ending on the last cell.
    host("04 11 00 18 11 01 02 1D 48 00 20 00 04 C1 11 05 02 1D 48 00 20 00 04 C1 C2 "
         "11 18 4C 1D 48 00 20 00 04 C3");
    ASSERT_TRUE(get_ext_a(cell_offset(24, 76)) & EXT_A_ATTRIBUTE_CELL);
    host(fixture5250::SOH_NONE);
    std::string kept;
    for (int r = 1; r <= get_screen_rows(); ++r)
        for (int c = 1; c <= get_screen_cols(); ++c) {
            const int o = cell_offset(r, c);
            if ((get_ext_a(o) & EXT_A_ATTRIBUTE_CELL) || !(get_attr(o) & A5_BYPASS) ||
                (get_attr(o) & A5_MDT))
                kept += " " + std::to_string(r) + "," + std::to_string(c);
        }
    EXPECT_EQ(kept, "");
}

// While a read of the input fields waits, the nulls of an input field show as blanks; those
// outside every field stay nulls.
TEST_F(Ibm5250DataStream, ReadInputShowsTheNullsOfInputFieldsAsBlanks) {
    host("04 40");
    host("04 11 00 18 11 05 02 1D 40 00 20 00 04 C1");
    const int in_field = cell_offset(5, 5);
    const int outside = cell_offset(5, 8);
    ASSERT_EQ(get_char(in_field), 0);
    host("04 42 00 00");
    EXPECT_EQ(get_char(in_field), 0x20);
    EXPECT_EQ(get_char(outside), 0);
}

TEST_F(Ibm5250DataStream, ClearUnitAlternateTakesTheSetupSizeOnlyWhenItFits) {
    struct Case {
        bool enabled;
        int rows;
        int cols;
        const char* size;
    } cases[] = {
        {false, 30, 100, "27x132"},
        {true, 30, 100, "30x100"},
        {true, 120, 140, "27x132"},  // beyond a 14-bit address
        {true, 0, 80, "27x132"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
        start_5250();
        store_term_mode_value(mode_alternate_enabled, c.enabled ? 1 : 0);
        set_setup_value(setup_alternate_rows, c.rows);
        set_setup_value(setup_alternate_cols, c.cols);
        host(fixture5250::CLEAR_ALTERNATE);
        EXPECT_EQ(size(), c.size);
        host("04 40");
        EXPECT_EQ(size(), "24x80");
    }
}

TEST_F(Ibm5250DataStream, ZeroEBeforeTheFirstCommandSkipsFourteenBytes) {
    struct Case {
        const char* body;
        const char* row1;
    } cases[] = {
        {"0E C1 C1 C1 C1 C1 C1 C1 C1 C1 C1 C1 C1 C1 04 11 00 18 11 01 01 C2", "B"},
        {"04 11 00 18 11 01 01 0E C1", "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        host("04 40");
        host(c.body);
        EXPECT_EQ(row(1), c.row1);
    }
}

TEST_F(Ibm5250DataStream, RollMovesRowsDownAndUp) {
    host(fixture5250::ROWS_TEXT);
    host(fixture5250::ROLL_DOWN);
    EXPECT_EQ(row(2), "");
    EXPECT_EQ(row(3), "AA");
    EXPECT_EQ(row(4), "BB");
    EXPECT_EQ(row(5), "");
    host(fixture5250::ROLL_UP);
    EXPECT_EQ(row(2), "BB");
    EXPECT_EQ(row(3), "");
    EXPECT_EQ(row(4), "");
    // Rows outside the screen, or a count larger than the range, change nothing.
    host("04 23 81 02 19 04 23 83 02 03");
    EXPECT_EQ(row(2), "BB");
}

// A roll takes the fields of its rows with their attribute cells; a field rolled out of the range
// keeps its table entry's number, without cells, so progressions still name the same entries.
// A save and its restore give back the same table and lengths.
TEST_F(Ibm5250DataStream, RolledFieldsKeepTheirExtentAndTheirTableEntries) {
    // Fields of five cells at rows 2, 5 and 10, the first one's progression naming the third;
    // then rows 2 to 6 roll up one row.
    host("04 40 04 11 00 18 11 02 09 1D 88 03 40 00 20 00 05 11 05 09 1D 40 00 20 00 05 "
         "11 0A 09 1D 40 00 20 00 05 04 23 01 02 06");
    auto check = [] {
        ASSERT_EQ(format_table_count(), 3);
        EXPECT_EQ(format_table_entry(1)->start, 0);
        EXPECT_EQ(format_table_entry(1)->length, 0);
        EXPECT_EQ(format_table_entry(2)->start, cell_offset(4, 10));
        EXPECT_EQ(format_table_entry(2)->length, 5);
        EXPECT_EQ(format_table_entry(3)->start, cell_offset(10, 10));
        EXPECT_EQ(ibm_5250_field_cells(cell_offset(4, 9)), 5);
        EXPECT_EQ(ibm_5250_field_cells(cell_offset(5, 9)), -1);
        EXPECT_EQ(ibm_5250_field_cells(cell_offset(10, 9)), 5);
        EXPECT_EQ(field_row(4).substr(8, 7), "aiiiiia");
        EXPECT_EQ(field_row(5).substr(8, 7), ".......");
    };
    check();
    const std::vector<int> before = planes();
    host("04 02");
    std::string saved;
    for (const std::string& piece : take_sent())
        saved += hex(piece);
    host("04 40 04 11 00 18 11 05 09 1D 40 00 20 00 03 C1 C2");
    saved[9] = 5;
    record_bytes(saved);
    check();
    EXPECT_TRUE(planes() == before);
}

TEST_F(Ibm5250DataStream, WriteErrorCodeWritesTheMessageLine) {
    host(fixture5250::INPUT_FIELD);
    host(fixture5250::WRITE_ERROR);
    EXPECT_EQ(ibm_5250_error_line(), 25);
    EXPECT_EQ(row(25), "ERROR");
    EXPECT_EQ(row(1), "");
    ibm_5250_reset_error_line();
    EXPECT_EQ(ibm_5250_error_line(), -1);
    EXPECT_EQ(row(25), "");
}

TEST_F(Ibm5250DataStream, SaveScreenSentBackAsRestoreGivesTheSamePlanes) {
    struct Case {
        const char* size_command;
    } cases[] = {{"04 40"}, {"04 20 00"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size_command);
        host(std::string(c.size_command) + " 04 11 00 18");
        host(std::string(fixture5250::MIXED_SCREEN).substr(6));
        const std::vector<int> before = planes();
        const std::string before_cursor = cursor();
        const std::string before_size = size();
        host("04 02");
        const std::vector<std::string> sent = take_sent();
        std::string saved;
        for (const std::string& piece : sent)
            saved += hex(piece);
        ASSERT_GT(saved.size(), 10u);
        EXPECT_EQ(static_cast<size_t>((static_cast<unsigned char>(saved[0]) << 8) |
                                      static_cast<unsigned char>(saved[1])),
                  saved.size());
        EXPECT_EQ(saved[9], 4);
        host("04 40 04 11 00 18 C1 C2");
        saved[9] = 5;
        record_bytes(saved);
        take_sent();
        EXPECT_EQ(size(), before_size);
        EXPECT_EQ(cursor(), before_cursor);
        EXPECT_TRUE(planes() == before);
        EXPECT_EQ(row(1), "  TITLE");
    }
}

TEST_F(Ibm5250DataStream, BadRecordsChangeNothingOutsideTheScreen) {
    host(fixture5250::INPUT_FIELD);
    const std::vector<int> before = planes();
    // Shorter than a header: nothing.
    record("00 09 12 A0 00 00 04 00 00");
    record("04 40");
    EXPECT_TRUE(planes() == before);
    // Positions outside the screen are ignored.
    host("04 11 00 18 11 19 01 11 05 51 14 00 05 13 19 01 02 00 05 C1");
    EXPECT_TRUE(planes() == before);
    // An order cut off at the record's end is dropped, not joined to the next record.
    host("04 11 00 18 11 02");
    host("04 11 00 18 C2");
    EXPECT_EQ(row(2), "");

    // A record longer than the receive buffer goes on in the next block; an order cut at the
    // block's end is read whole there.
    std::string long_record = "04 40 04 11 00 18";
    for (int i = 0; i < 9000; ++i)
        long_record += " 11 05 05 C3";
    host(long_record);
    EXPECT_EQ(row(5), "    C");
    for (int r : {1, 2, 3, 4, 6, 24})
        EXPECT_EQ(row(r), "") << r;

    // A field whose end cell would lie past the last cell: the end cell is left out.
    host("04 40 04 11 00 18 11 18 4E 1D 40 00 20 00 0A C1");
    EXPECT_EQ(field_row(24).substr(76), ".aii");
    EXPECT_EQ(field_row(1).find_first_not_of('.'), std::string::npos);
    host("04 40 04 11 00 18 11 18 50 1D 40 00 20 FF FF");
    EXPECT_EQ(field_row(24).substr(79), "a");

    // The 256th field is made but the table keeps 255 entries.
    std::string fields = "04 40 04 11 00 18";
    for (int i = 0; i < 256; ++i) {
        char sf[64];
        std::snprintf(sf, sizeof sf, " 11 %02X %02X 1D 40 00 20 00 03", 1 + i / 16, 1 + (i % 16) * 5);
        fields += sf;
    }
    host(fields);
    EXPECT_EQ(format_table_count(), 255);
    EXPECT_EQ(field_row(16).substr(75, 4), "aiii");
}

}  // namespace
