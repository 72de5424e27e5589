/*
 * Tests the scroll-back history: a ring of blocks holding packed records of lines that left the
 * screen. Lines enter through scroll_into_history, ctl_index or history_store_line. To read them,
 * history_seek moves the view, history_mark_position sets the mark cursor to it, and each
 * history_load_line returns one line and steps forward. The block counters are checked directly,
 * because they show trimming and recycling that the text alone would not.
 */
#include "engine/history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/controls.h"
#include "screen_fixture.h"

namespace {

// While this mode is off, an IBM class stores no lines in the history.
constexpr int mode_ibm_history_scroll = 330;

class HistoryTest : public ScreenTest {
protected:
    void SetUp() override {
        ScreenTest::SetUp();
        ASSERT_TRUE(create_history_object());
        h = history_object();
        // Two blocks are enough to make the ring wrap after few lines, and several tests below
        // count on exactly this number.
        history_set_capacity(h, 1);  // two blocks
        ASSERT_EQ(h->allocated_blocks, 2);
    }

    // The history goes before the screen fixture it was created on.
    void TearDown() override {
        destroy_history_object();
        ScreenTest::TearDown();
    }

    // Stores the text as one record with plain attributes, bypassing the screen, so a test
    // controls the exact width of the record.
    void store(const std::string& text) {
        std::vector<int32_t> codes(text.begin(), text.end());
        std::vector<uint8_t> attrs(text.size(), 0);
        history_store_line(h, codes.data(), attrs.data(), 0, static_cast<int>(text.size()));
    }

    // The line at the mark cursor as text without trailing blanks; the cursor advances.
    std::string load(int width = 80) {
        std::vector<int32_t> codes(width);
        std::vector<uint8_t> attrs(width);
        history_load_line(h, codes.data(), attrs.data(), width);
        std::string s(codes.begin(), codes.end());
        // For a line of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so the
        // whole string is erased and the result is empty.
        return s.erase(s.find_last_not_of(' ') + 1);
    }

    // Lines from lines_back back, oldest first.
    std::vector<std::string> read_back(int count) {
        // The order matters: rewinding makes the seek count from the newest line, and the mark
        // cursor must be set after the seek because loading starts from it. The view is left count
        // lines back, which some tests rely on.
        history_rewind(h);
        history_seek(h, count);
        history_mark_position(h);
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i)
            lines.push_back(load());
        return lines;
    }

    History* h = nullptr;
};

TEST_F(HistoryTest, LinesThatLeaveTheScreenAreReadBackInOrder) {
    put_text(1, 1, "first");
    put_text(2, 1, "second");
    put_text(3, 1, "third");
    // With the cursor on the bottom row, each index scrolls the screen by one line and pushes the
    // top row into the history.
    move_cursor(24, 1);
    for (int i = 0; i < 3; ++i)
        ctl_index();
    EXPECT_EQ(h->line_count, 3);
    EXPECT_EQ(read_back(3), (std::vector<std::string>{"first", "second", "third"}));
    EXPECT_EQ(h->lines_back, 3);
    EXPECT_EQ(bridge.count("scroll_bar_maximum 0 3"), 1) << "the bar follows the line count";

    // History rows read like screen rows through their cell offsets.
    EXPECT_EQ(row_text(-2, 1, 5), "first");
    // Row 0 is the newest history line and lower numbers are older, so with three lines -1 is
    // "second" and -2 is "first".
    EXPECT_EQ(row_text(0, 1, 5), "third");

    // A new line returns the view to the newest line.
    ctl_index();
    EXPECT_EQ(h->lines_back, 0);
}

TEST_F(HistoryTest, RecordsAreTrimmedAndPacked) {
    store(std::string(80, ' '));
    EXPECT_EQ(h->blocks[0].used, 4) << "a blank line keeps no cell";
    store("ab   ");
    // A record costs 4 bytes plus 5 for each cell kept. "ab" with its trailing blanks cut takes 4
    // + 2 * 5 = 14, on top of the 4 of the blank line before it.
    EXPECT_EQ(h->blocks[0].used, 4 + 14);
    EXPECT_EQ(read_back(2), (std::vector<std::string>{"", "ab"}));
}

TEST_F(HistoryTest, TheBlankTailIsTrimmedWhateverItsLength) {
    // Codes up to the blank count as blank; the last other code keeps the cells up to it.
    const int32_t tail_codes[] = {' ', 0, '\t', 32};
    // The widths lie on and on either side of multiples of 8, and last runs from 0 (all blank) to
    // the full width (no tail).
    for (int width : {1, 7, 8, 9, 16, 17, 80, 81}) {
        for (int last = 0; last <= width; ++last) {
            std::vector<int32_t> codes(static_cast<size_t>(width));
            for (int i = 0; i < width; ++i)
                codes[static_cast<size_t>(i)] = i < last ? 'a' + i % 26 : tail_codes[i % 4];
            if (last > 0)
                codes[static_cast<size_t>(last - 1)] = '!';  // the lowest code above the blank
            std::vector<uint8_t> attrs(static_cast<size_t>(width), 0);
            // The reset makes the block's used count that of a single record. With last at 3, for
            // example, it must be 5 * 3 + 4 = 19 whatever the width.
            history_reset(h);
            history_store_line(h, codes.data(), attrs.data(), 0, width);
            EXPECT_EQ(h->blocks[0].used, 5 * last + 4) << width << " cells, last kept " << last;
        }
    }
}

TEST_F(HistoryTest, TheOldestBlockRecyclesAtTheSizeLimit) {
    // Records of 255 cells take 1279 bytes: 19 fit a block.
    const int per_block = history_block_fill_limit / (5 * 255 + 4);
    // Each line begins with its own number, so a wrong one is noticed, and ends in a letter, so
    // trimming keeps all 255 cells.
    auto line = [](int i) {
        std::string n = std::to_string(i);
        return n + std::string(255 - n.size(), 'x');
    };
    for (int i = 0; i < 2 * per_block; ++i)
        store(line(i));
    EXPECT_EQ(h->line_count, 2 * per_block);
    EXPECT_EQ(h->blocks_in_use, 2);
    // The 38 lines before filled both blocks, so the 39th takes over block 0. Its 19 lines are
    // lost together, which leaves 19 + 1 = 20.
    store(line(2 * per_block));
    EXPECT_EQ(h->line_count, per_block + 1) << "the first block's lines are gone";
    EXPECT_EQ(h->newest_block, 0);

    EXPECT_EQ(history_seek(h, 1000), per_block + 1);
    history_mark_position(h);
    for (int i = per_block; i <= 2 * per_block; ++i)
        EXPECT_EQ(load(255), line(i)) << i;
    EXPECT_EQ(load(255), "") << "nothing after the newest line";
}

// history_seek returns the distance really moved, with its sign. Ten lines back, -4 moves to 6
// back, and -1000 then moves only the remaining -6.
TEST_F(HistoryTest, SeekIsBounded) {
    for (int i = 0; i < 10; ++i)
        store("line " + std::to_string(i));
    EXPECT_EQ(history_seek(h, 1000), 10);
    EXPECT_EQ(h->lines_back, 10);
    EXPECT_EQ(history_seek(h, 1), 0) << "at the oldest line";
    EXPECT_EQ(history_seek(h, -4), -4);
    EXPECT_EQ(h->lines_back, 6);
    EXPECT_EQ(history_seek(h, -1000), -6);
    EXPECT_EQ(h->lines_back, 0);

    history_set_capacity(h, 0);
    EXPECT_EQ(history_seek(h, 5), 0) << "no history";
    EXPECT_EQ(load(), "");
}

TEST_F(HistoryTest, ShrinkingOrRecyclingWhileScrolledBackLeavesNoStaleReads) {
    history_set_capacity(h, 3);  // eight blocks
    for (int i = 0; i < 200; ++i)
        store(std::to_string(i) + std::string(250, 'y'));
    ASSERT_GT(h->blocks_in_use, 2);
    // The view and the mark cursor are both placed inside the history, so the shrink below pulls
    // the blocks away under them.
    history_seek(h, 150);
    history_mark_position(h);
    history_set_capacity(h, 1);
    // A change of capacity drops the stored lines, so the view returns to the newest position and
    // the old mark cursor must read as empty.
    EXPECT_EQ(h->lines_back, 0);
    EXPECT_EQ(h->line_count, 0);
    EXPECT_EQ(load(), "");
    EXPECT_EQ(row_text(0, 1, 3), "   ");
    EXPECT_EQ(history_seek(h, 10), 0);

    // A reader left in the block that the ring takes next reads nothing rather than new lines.
    for (int i = 0; i < 38; ++i)
        store(std::to_string(i) + std::string(250, 'z'));
    // The 38 lines have filled both blocks, so the oldest line, where this seek stops, lies in
    // block 0, which the next store takes over.
    history_seek(h, 1000);
    history_mark_position(h);
    ASSERT_EQ(h->mark_block, 0);
    store(std::string(255, 'r'));  // does not fit the newest block
    EXPECT_EQ(load(), "");
}

TEST_F(HistoryTest, FeedingSkipsLeadingBlankRows) {
    for (int r = 4; r <= 24; ++r)
        put_text(r, 1, "row " + std::to_string(r));
    // Rows 1 to 3 are blank and skipped, so rows 4 to 24 give 21 lines.
    scroll_into_history(24, 0);
    EXPECT_EQ(h->line_count, 21);
    EXPECT_EQ(read_back(1), std::vector<std::string>{"row 24"});
    // read_back left the view one line back, so it is rewound for the next seek to count from the
    // newest line.
    history_rewind(h);
    history_seek(h, 21);
    history_mark_position(h);
    EXPECT_EQ(load(), "row 4");

    history_reset(h);
    erase_buffer();
    scroll_into_history(24, 0);
    EXPECT_EQ(h->line_count, 0) << "an empty screen stores nothing";
    scroll_into_history(1, 0);
    EXPECT_EQ(h->line_count, 1) << "one line is stored even when blank";
    scroll_into_history(999999, -5);
    EXPECT_EQ(h->line_count, 1) << "rows beyond the screen are not read";
}

TEST_F(HistoryTest, ClassesThatKeepNoHistory) {
    put_text(1, 1, "text");
    // The same row is offered each time, so only the class and the mode decide whether it is
    // stored.
    use_class(class_tandem);
    scroll_into_history(1, 0);
    use_class(class_ibm3270);
    scroll_into_history(1, 0);
    EXPECT_EQ(h->line_count, 0);
    store_term_mode_on(mode_ibm_history_scroll);
    scroll_into_history(1, 0);
    EXPECT_EQ(h->line_count, 1);
}

TEST_F(HistoryTest, MarkedRangesKeepOneRun) {
    store("0123456789abcdefghijklmnopqrstuvwxyz");
    history_seek(h, 1);
    history_mark_position(h);
    // The first range covers columns 5 to 9. The second, starting at 20, does not touch it and is
    // not taken in, so the line keeps a single run.
    history_mark_add(h, 5, 5);
    history_mark_add(h, 20, 6);
    history_mark_position(h);
    std::vector<int32_t> codes(40);
    std::vector<uint8_t> attrs(40);
    history_load_line(h, codes.data(), attrs.data(), 40);
    for (int c = 1; c <= 40; ++c)
        EXPECT_EQ((attrs[c - 1] & attr_selected) != 0, c >= 5 && c <= 9) << "column " << c;

    // Loading moved the mark cursor past the line, so it is set back before the marks are changed.
    history_mark_position(h);
    // Removing two columns from 5 leaves 7 to 9: attrs[4] is column 5 and now clear, attrs[6] is
    // column 7 and still marked.
    history_mark_remove(h, 5, 2);
    history_mark_add(h, 190, 500);  // clipped to the 200-column mask
    history_mark_position(h);
    history_load_line(h, codes.data(), attrs.data(), 40);
    EXPECT_EQ(attrs[4] & attr_selected, 0);
    EXPECT_NE(attrs[6] & attr_selected, 0);
}

TEST_F(HistoryTest, MarkRowsReachIntoTheHistory) {
    for (int i = 0; i < 5; ++i)
        store("history " + std::to_string(i));
    put_text(1, 1, "screen");
    mark_rows_attr(-1, 1, 3, 4, attr_selected);  // rows -1 and 0 in the history, row 1
    EXPECT_EQ(h->lines_back, 0) << "the view stays where it was";
    EXPECT_NE(get_attr(cell_offset(1, 4)) & attr_selected, 0);
    EXPECT_EQ(get_attr(cell_offset(1, 5)) & attr_selected, 0);
    EXPECT_EQ(get_attr(cell_offset(2, 1)) & attr_selected, 0);

    history_seek(h, 5);
    history_mark_position(h);
    std::vector<int32_t> codes(20);
    std::vector<uint8_t> attrs(20);
    // The lines come oldest first, so rows -1 and 0 are the last two of the five, indexes 3 and 4.
    for (int i = 0; i < 5; ++i) {
        history_load_line(h, codes.data(), attrs.data(), 20);
        EXPECT_EQ((attrs[0] & attr_selected) != 0, i >= 3) << "history line " << i;
    }

    history_rewind(h);
    unmark_rows_attr(-1, 1, 3, 4, attr_selected);
    EXPECT_EQ(get_attr(cell_offset(1, 4)) & attr_selected, 0);
    // Two lines back is row -1, the older of the two history rows that were marked.
    history_seek(h, 2);
    history_mark_position(h);
    history_load_line(h, codes.data(), attrs.data(), 20);
    EXPECT_EQ(attrs[0] & attr_selected, 0);
}

}  // namespace
