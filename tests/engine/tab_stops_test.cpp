#include "settings/tab_stops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "support/melvoro_test.h"

namespace {

using TabStopsTest = MelvoroTest;

TEST_F(TabStopsTest, NextAndPreviousStopsAroundTheDefaults) {
    set_default_tabs();
    struct Case {
        int column;
        int next;
        int previous;
    } cases[] = {
        {1, 9, -1},     {8, 9, -1},     {9, 17, -1},        {10, 17, 9},
        {193, -1, 185}, {194, -1, 193}, {200, -1, 193},     {201, -1, 193},
        {0, 9, -1},     {-5, 9, -1},    {INT_MAX, -1, 193}, {INT_MIN, 9, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(next_tab_stop(c.column), c.next);
        EXPECT_EQ(previous_tab_stop(c.column), c.previous);
    }
}

TEST_F(TabStopsTest, StopsEveryNColumns) {
    set_tabs_every(50);
    std::vector<int> stops;
    for (int c = next_tab_stop(0); c != -1; c = next_tab_stop(c))
        stops.push_back(c);
    EXPECT_EQ(stops, (std::vector<int>{51, 101, 151}));
    set_tabs_every(0);  // counts as 1
    EXPECT_EQ(next_tab_stop(1), 2);
    EXPECT_EQ(is_tab_stop(1), 0);
    EXPECT_EQ(is_tab_stop(200), 1);
    clear_all_tabs();
    EXPECT_EQ(next_tab_stop(0), -1);
    EXPECT_EQ(previous_tab_stop(200), -1);
}

TEST_F(TabStopsTest, ColumnsOutsideTheTableHaveNoStop) {
    clear_all_tabs();
    for (int column : {0, -1, 201, 1000, INT_MIN, INT_MAX}) {
        set_tab_stop(column, 1);
        EXPECT_EQ(is_tab_stop(column), 0) << column;
    }
    EXPECT_EQ(next_tab_stop(0), -1);
    set_tab_stop(200, 1);
    set_tab_stop(1, 5);
    EXPECT_EQ(is_tab_stop(200), 1);
    EXPECT_EQ(is_tab_stop(1), 1);
    set_tab_stop(200, 0);
    EXPECT_EQ(is_tab_stop(200), 0);
}

TEST_F(TabStopsTest, PackedDefaultStops) {
    set_default_tabs();
    uint8_t packed[TAB_PACKED_BYTES + 1];
    packed[TAB_PACKED_BYTES] = 0xEE;
    tabs_to_bits(packed);
    EXPECT_EQ(packed[0], 0x00);
    for (int i = 1; i <= 24; ++i)
        EXPECT_EQ(packed[i], 0x01) << i;
    EXPECT_EQ(packed[25], 0x00);
    EXPECT_EQ(packed[TAB_PACKED_BYTES], 0xEE);
}

TEST_F(TabStopsTest, PackAndUnpackRestoreTheTable) {
    std::vector<std::vector<int>> tables = {
        {}, {1}, {200}, {1, 2, 3, 8, 9, 16, 17, 199, 200}, {5, 64, 65, 128, 129, 192, 193}};
    for (const std::vector<int>& stops : tables) {
        SCOPED_TRACE(stops.size());
        clear_all_tabs();
        for (int c : stops)
            set_tab_stop(c, 1);
        uint8_t packed[TAB_PACKED_BYTES];
        tabs_to_bits(packed);
        EXPECT_EQ(packed[25], 0);
        set_tabs_every(3);  // something else in between
        tabs_from_bits(packed);
        for (int c = 1; c <= TAB_COLUMNS; ++c) {
            bool expected = std::find(stops.begin(), stops.end(), c) != stops.end();
            EXPECT_EQ(is_tab_stop(c), expected ? 1 : 0) << c;
        }
    }
}

TEST_F(TabStopsTest, UnpackIgnoresTheLastByte) {
    uint8_t packed[TAB_PACKED_BYTES] = {};
    packed[25] = 0xFF;
    set_default_tabs();
    tabs_from_bits(packed);
    EXPECT_EQ(next_tab_stop(0), -1);
}

}  // namespace
