/*
 * Drives the screen actions of the ANSI family from end to end: each test starts an engine of one
 * emulation type, feeds it host bytes and compares what comes out. Screen contents are checked as
 * a text dump, sizes and modes through the engine's getters, and replies through the collected
 * sent bytes. No action is called directly, so a failure can also come from the parsing or
 * dispatching in front of it.
 */
#include "emulations/ansi_actions.h"

#include <gtest/gtest.h>

#include <string>

#include "ansi_fixture.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"

namespace {

// Five rows of ten distinct characters; the cursor ends in the last cell.
const char fill[] =
    "\x1b[1;1Habcdefghij\x1b[2;1Hklmnopqrst\x1b[3;1Huvwxyz0123\x1b[4;1H456789ABCD"
    "\x1b[5;1HEFGHIJKLMN";

class AnsiActionsTest : public AnsiTest {};

// Two cases traced. DECCRA 1;1;2;3;1;2;2;1 copies rows 1-2, columns 1-3 to row 2, column 2: row 3
// must receive klm, the old row 2, which survives only if the lower row is copied first. DECFRA
// 42;4;8;9;12 fills with character 42, the asterisk, and is cut to rows 4-5, columns 8-10.
TEST_F(AnsiActionsTest, MotionScrollingMarginsPagesAndRectanglesOnTheScreen) {
    struct Case {
        const char* name;
        std::string bytes;
        // The cursor line counts from 1; the screen rows follow with trailing blanks cut, so an
        // erased row is an empty line. A character written in column 10 leaves the cursor on
        // column 10.
        std::string dump;
    } cases[] = {
        {"CUU stops at the top, CUD and CUF move, CUB stops at the margin",
         "\x1b[3;5H\x1b[9A\x1b[2B\x1b[3C*\x1b[20D+",
         "cursor 3 2\nabcdefghij\nklmnopqrst\n+vwxyz0*23\n456789ABCD\nEFGHIJKLMN\n"},
        {"origin mode keeps CUP and CUD inside the region",
         "\x1b[2;4r\x1b[?6h\x1b[1;1H*\x1b[9B*",
         "cursor 4 3\nabcdefghij\n*lmnopqrst\nuvwxyz0123\n4*6789ABCD\nEFGHIJKLMN\n"},
        {"CNL 0 keeps the row, CHA and VPA clamp", "\x1b[3;5H\x1b[0E*\x1b[99G\x1b[0d!",
         "cursor 1 10\nabcdefghi!\nklmnopqrst\n*vwxyz0123\n456789ABCD\nEFGHIJKLMN\n"},
        {"SU scrolls the region up", "\x1b[2S",
         "cursor 5 10\nuvwxyz0123\n456789ABCD\nEFGHIJKLMN\n\n\n"},
        {"SD scrolls the region down", "\x1b[2T",
         "cursor 5 10\n\n\nabcdefghij\nklmnopqrst\nuvwxyz0123\n"},
        {"SD inside a region", "\x1b[2;4r\x1b[T",
         "cursor 1 1\nabcdefghij\n\nklmnopqrst\nuvwxyz0123\nEFGHIJKLMN\n"},
        {"SL moves the text left, SR right", "\x1b[2 @\x1b[1;1H\x1b[3;4r\x1b[1 A",
         "cursor 1 1\ncdefghij\nmnopqrst\n wxyz0123\n 6789ABCD\nGHIJKLMN\n"},
        {"side margins bound SL", "\x1b[?69h\x1b[3;6s\x1b[1 @",
         "cursor 1 1\nabdef ghij\nklnop qrst\nuvxyz 0123\n45789 ABCD\nEFHIJ KLMN\n"},
        {"DECSTBM with top equal to bottom is refused", "\x1b[3;3r\x1b[9B*",
         "cursor 5 10\nabcdefghij\nklmnopqrst\nuvwxyz0123\n456789ABCD\nEFGHIJKLM*\n"},
        {"NP goes to the next page and homes the cursor", "\x1b[UY",
         "cursor 1 2\nY\n\n\n\n\n"},
        {"a page keeps its text and cursor", "\x1b[3;5H\x1b[2 PX\x1b[1 P*",
         "cursor 3 6\nabcdefghij\nklmnopqrst\nuvwx*z0123\n456789ABCD\nEFGHIJKLMN\n"},
        {"DECERA erases the rectangle", "\x1b[2;3;3;5$z",
         "cursor 5 10\nabcdefghij\nkl   pqrst\nuv   z0123\n456789ABCD\nEFGHIJKLMN\n"},
        {"DECFRA clips the rectangle to the page", "\x1b[42;4;8;9;12$x",
         "cursor 5 10\nabcdefghij\nklmnopqrst\nuvwxyz0123\n456789A***\nEFGHIJK***\n"},
        {"inverted or off-page rectangles change nothing",
         "\x1b[4;2;2;5$z\x1b[9;1;12;10$z\x1b[42;3;9;3;2$x\x1b[2;2;1;1$r",
         "cursor 5 10\nabcdefghij\nklmnopqrst\nuvwxyz0123\n456789ABCD\nEFGHIJKLMN\n"},
        {"DECCRA downwards on one page copies from the bottom row up",
         "\x1b[1;1;2;3;1;2;2;1$v",
         "cursor 5 10\nabcdefghij\nkabcopqrst\nuklmyz0123\n456789ABCD\nEFGHIJKLMN\n"},
        {"DECCRA writes nothing beyond the page", "\x1b[1;1;2;3;1;5;9;1$v",
         "cursor 5 10\nabcdefghij\nklmnopqrst\nuvwxyz0123\n456789ABCD\nEFGHIJKLab\n"},
        {"DECCRA with seven parameters copies within the page", "\x1b[1;1;1;2;1;3;3$v",
         "cursor 5 10\nabcdefghij\nklmnopqrst\nuvabyz0123\n456789ABCD\nEFGHIJKLMN\n"},
        {"rectangle operations are refused at the VT100 level", "\x1b[61\"p\x1b[2;3;3;5$z",
         "cursor 5 10\nabcdefghij\nklmnopqrst\nuvwxyz0123\n456789ABCD\nEFGHIJKLMN\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine per case keeps margins, modes and pages of one case out of the next, so the
        // fill must be fed again after it.
        start("vt420-7");
        feed(fill);
        feed(c.bytes);
        EXPECT_EQ(screen(), c.dump);
    }
}

TEST_F(AnsiActionsTest, AttributeRectanglesSetOrToggleTheRenditionOfTheirCellsOnly) {
    start("vt420-7", 3, 6);
    feed("\x1b[1;1Habcdef\x1b[2;1Hghijkl\x1b[3;1Hmnopqr");
    // The first rectangle sets bold and reverse in rows 1-3, columns 2-4. The second toggles
    // reverse and underline in row 2 from column 3, its right edge 9 cut to 6: cells 3-4 lose
    // reverse and show B, cells 5-6 gain it and show R. The dump has one letter per cell, and R
    // hides bold.
    feed("\x1b[1;2;3;4;1;7$r\x1b[2;3;2;9;7;4$t");
    EXPECT_EQ(replay_dump(DumpOptions{true, false}, ""),
              "cursor 3 6\nabcdef\nghijkl\nmnopqr\nattributes\n.RRR\n.RBBRR\n.RRR\nsent \"\"\n");
}

TEST_F(AnsiActionsTest, PageAndScreenSizesTakeOnlyTheValuesTheTerminalOffers) {
    struct Case {
        const char* bytes;
        int rows, cols;
    } cases[] = {
        {"\x1b[132$|", 24, 132}, {"\x1b[100$|", 24, 80}, {"\x1b[100;1$|", 24, 100},
        {"\x1b[30t", 24, 80},    {"\x1b[144t", 144, 80}, {"\x1b[10*|", 24, 80},
        {"\x1b[100*|", 88, 80},  {"\x1b[36t\x1b[t", 24, 80},
    };
    for (const auto& c : cases) {
        // Skips the ESC so that the trace starts with printable text.
        SCOPED_TRACE(c.bytes + 1);
        start("vt420-7", 24, 80);
        feed(c.bytes);
        EXPECT_EQ(get_screen_rows(), c.rows);
        EXPECT_EQ(get_screen_cols(), c.cols);
    }
}

TEST_F(AnsiActionsTest, ProgrammableReplyBuffersAreReportedBackBySettingRequests) {
    start("vt420-7");
    // The 300 is missing from the first reply, and the second reports ?4 although 3 was sent, so
    // the replies are no plain echo of the input.
    feed("\x1b[?1;2;300's\x1b[3|\x1bP$q's\x1b\\\x1bP$q|\x1b\\");
    EXPECT_EQ(take_sent(), "\x1bP1$r?1;2's\x1b\\\x1bP1$r?4|\x1b\\");
}

TEST_F(AnsiActionsTest, SiemensCursorControlsAndReport) {
    start("siemens", 5, 10);
    feed("\x1b[3;4H\x1b[6p");
    EXPECT_FALSE(is_term_mode_on(TM_CURSOR_VISIBLE));
    feed("\x1b[5p");
    // Row and column are sent as decimal numbers with 32 added: row 3 gives 35, column 4 gives 36.
    // The literal is split because the hex escape would otherwise swallow the digits after it.
    EXPECT_EQ(take_sent(), "\x1c" "35;36");
}

}  // namespace
