// Field measures of a 3270 screen as the scripts' field reads and the cursor drawing use them:
// where the n-th field starts, how long its data runs and how far a cell lies into its field.
#include <gtest/gtest.h>

#include "display/display_hooks.h"
#include "ibm/ibm_fields.h"
#include "ibm_fixture.h"

namespace {

// Row 1: a protected field "ABC" (attribute at column 1), an input field "DE" (attribute at
// column 5) and a protected field of nulls (attribute at column 8) that runs to the screen end.
constexpr const char* kThreeFields = "F5 C3 1D 60 C1 C2 C3 1D 40 C4 C5 1D 60";

using Ibm3270Fields = Ibm3270Test;

TEST_F(Ibm3270Fields, NthFieldStartsAtItsFirstDataCell) {
    record(kThreeFields);
    struct Case {
        int n;
        bool input_only;
        int row;
        int col;
    };
    const Case cases[] = {
        {1, false, 1, 2}, {2, false, 1, 6}, {3, false, 1, 9},
        {1, true, 1, 6},
        // Past the last field, and no field at all: the top left corner.
        {2, true, 1, 1}, {4, false, 1, 1}, {0, false, 1, 1}, {-1, true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.n) + (c.input_only ? " input" : " any"));
        int row = 9;
        int col = 9;
        ibm_nth_field_position(&row, &col, c.n, c.input_only);
        EXPECT_EQ(row, c.row);
        EXPECT_EQ(col, c.col);
    }
}

TEST_F(Ibm3270Fields, DataLengthAndOffsetInField) {
    record(kThreeFields);
    struct Case {
        int col;
        int length;
        int offset;
    };
    const Case cases[] = {
        {2, 3, 0},  // protected data: its length, but no offset
        {4, 1, 0},
        {5, 0, 0},  // an attribute cell
        {6, 2, 1}, {7, 1, 2},
        {9, 0, 0},  // a null ends the data at once
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("column " + std::to_string(c.col));
        EXPECT_EQ(ibm_field_data_length(1, c.col), c.length);
        EXPECT_EQ(ibm_offset_in_field(1, c.col), c.offset);
    }
}

TEST_F(Ibm3270Fields, UnformattedScreenHasNoFields) {
    record("F5 C3 C1 C2 C3");
    int row = 0;
    int col = 0;
    ibm_nth_field_position(&row, &col, 1, false);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, 1);
    EXPECT_EQ(ibm_offset_in_field(1, 2), 0);
}

TEST_F(Ibm3270Fields, ScriptFieldReadFindsTheInputField) {
    // The request that a script's field read makes, through the program's own wiring.
    record(kThreeFields);
    int row = 0;
    int col = 0;
    EXPECT_EQ(hook::locate_field_text(&row, &col, 1, 1), 2);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, 6);
    char text[8] = {};
    hook::read_field_text(row, col, 2, text);
    EXPECT_STREQ(text, "DE");
}

}  // namespace
