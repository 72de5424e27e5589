/*
 * Feeds host byte streams and key presses to the Wyse, TVI, ADDS and Hazeltine emulations and
 * checks the screen, the cursor, the bytes sent back and the calls that reach the session. Nearly
 * every test starts a terminal by type name, feeds it bytes, then reads the page or takes the sent
 * bytes; tables of cases share one loop, with a trace naming the case that failed. Hook calls are
 * recorded in lists at namespace scope, which the fixture empties before each test. The later part
 * presses keys and compares their bytes with the system's terminfo entries, under a table of
 * accepted differences.
 */
#include "emulations/wyse.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ansi_fixture.h"
#include "display/key_codes.h"
#include "display/key_processing.h"
#include "display/status_line.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "emulations/emulations_hooks.h"
#include "settings/settings_store.h"
#include "support/terminfo.h"
#include "setting_numbers.h"

namespace {

using namespace std::string_literals;

// Modes 13 and 14 are read back as a pair: on the ADDS terminal SO must turn both on and SI must
// turn both off.
constexpr int mode_protect = 13;
constexpr int mode_write_protect = 14;
constexpr int mode_answerback_on = 96;
// While this mode is on, ESC G takes a cell of the page for the attribute; while it is off, ESC G
// only changes how later text is written.
constexpr int mode_attribute_cells = 310;
constexpr int mode_message_col33 = 321;
constexpr int mode_international = 336;

// Keys of the family's keyboard that a PC keyboard maps from others.
constexpr int key_replace = 347;
constexpr int key_send = 348;

// What the session was told about its serial line.
std::vector<std::pair<int, int>> session_params;
// Calls are kept in order with nothing merged, so a test that compares the whole list also fails
// on a repeated, extra or swapped call.
void record_session_param(int index, int value) { session_params.emplace_back(index, value); }

std::vector<std::string> scripts_run;
// Serves both script hooks, the one for commands and the one for files, so a single list shows the
// order in which the two kinds ran.
void record_script(const char* text) { scripts_run.emplace_back(text); }

// Adds to the ANSI fixture the recording of session and script calls, and short ways to press a
// key and to read one row of text.
class WyseTest : public AnsiTest {
protected:
    void SetUp() override {
        AnsiTest::SetUp();
        // The lists are globals and outlive a test, so they are emptied here, before the hooks can
        // add to them.
        session_params.clear();
        scripts_run.clear();
        hook::set_session_param.override_with(&record_session_param);
        hook::host_string_run_script_command.override_with(&record_script);
        hook::host_string_run_script_file.override_with(&record_script);
    }

    // Returns everything waiting to be sent, not just this key's bytes. Take whatever an earlier
    // feed caused to be sent before calling this, or it will be counted as part of the key.
    std::string key(int code) {
        wyse_key(code, 0);
        return take_sent();
    }

    // The host status line's text, trailing blanks dropped.
    static std::string status_text() {
        // The host status line has a buffer row of its own, so its cells are read by offset;
        // screen() is used for the page rows only.
        const int row = hook::host_status_line_buffer_row();
        std::string text;
        for (int c = 1; c <= get_screen_cols(); ++c) {
            // A cell never written holds 0; it is read as a blank so that gaps between labels
            // compare as spaces.
            const int ch = get_char(cell_offset(row, c));
            text += static_cast<char>(ch == 0 ? ' ' : ch);
        }
        // On an all-blank line find_last_not_of gives npos, and npos + 1 wraps to 0, so the result
        // is the empty string.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    // Returns the text of a page row counted from 1. The tests expect "" for an erased row, so
    // they depend on screen() leaving out trailing blanks.
    static std::string row_text(int row) {
        std::string s = screen();
        // The dump opens with a heading line, so row 1 begins after the first line break and row n
        // after n - 1 more.
        size_t start = s.find('\n') + 1;
        for (int r = 1; r < row; ++r)
            start = s.find('\n', start) + 1;
        // If no line break follows, find gives npos and the huge count makes substr take the rest
        // of the text.
        return s.substr(start, s.find('\n', start) - start);
    }

    // Both checks are EXPECT, so a wrong row does not hide a wrong column. The failure is reported
    // at these lines, and the caller's trace tells which case it was.
    void cursor_at(int row, int col) {
        EXPECT_EQ(get_cursor_row(), row);
        EXPECT_EQ(get_cursor_col(), col);
    }
};

// ---- Host data

TEST_F(WyseTest, CursorAddressesOfEachFamily) {
    // ESC = takes row then column, each as a byte 31 above its number: "$%" is 36 and 37, so row
    // 5, column 6. Hazeltine takes the column first, both counted from 0: 9 and 4 give column 10,
    // row 5. The ADDS column byte is read as two decimal digits, so 0x11 is 11 and lands on column
    // 12.
    struct Case {
        const char* name;
        const char* type;
        std::string bytes;
        int row;
        int col;
    } cases[] = {
        {"ESC = ! ! is row 2, column 2", "wyse60", "\x1b=!!", 2, 2},
        {"ESC = with bytes below space leaves the cursor", "wyse60", "\x1b=\x05\x06", 3, 4},
        {"ESC = far off the page stops at the last row and column", "wyse50", "\x1b=\x7e\x7e", 8,
         20},
        {"TVI ESC = as well", "tvi925", "\x1b=$%", 5, 6},
        {"ESC a row R column C", "wyse60", "\x1b" "a5R7C", 5, 7},
        {"ESC a with a row off the page changes nothing", "wyse60", "\x1b" "a9R7C", 3, 4},
        {"ADDS VT 5 then DLE 17 is row 6, column 12", "adds-vp-a2", "\x0b\x05\x10\x11", 6, 12},
        {"ADDS ESC Y addresses as ESC = does", "adds-vp-a2", "\x1bY\"#", 3, 4},
        {"Hazeltine ~ DC1 9 4 is row 5, column 10", "hz1500", "~\x11\x09\x04", 5, 10},
        {"Hazeltine addresses counted from 96", "hz1500", "~\x11id", 5, 10},
        {"Hazeltine column far off stops at the last", "hz1500", "~\x11\x7f\x02", 3, 20},
        {"RS is home", "tvi950", "\x1e", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without autowrap: the letter written on the last cell stays there.
        start(c.type, 8, 20, true);
        // Puts the cursor at row 3, column 4 (34 - 31 and 35 - 31), away from home and the edges,
        // so that a command that must change nothing can be told from one that goes home.
        feed("\x1b=\"#");
        // The Hazeltine address for the same place: column 3 + 1 = 4, then row 2 + 1 = 3.
        if (std::string(c.type) == "hz1500")
            feed("~\x11\x03\x02");
        feed(c.bytes);
        cursor_at(c.row, c.col);
        // No sequence may be left half read, or the letter fed next would be taken as one of its
        // bytes.
        EXPECT_EQ(wyse_pending_lead(), 0);
        feed("z");
        EXPECT_EQ(row_text(c.row).substr(static_cast<size_t>(c.col - 1), 1), "z")
            << "the next byte is text";
    }
}

// Text, CR, LF and the escape sequences of the classes with a parser of their own take a lean
// road when a block comes whole; the screen must not tell.
TEST_F(WyseTest, WholeBlocksLeaveWhatByteByByteLeaves) {
    // Pages are 5 rows of 20 columns, small enough that short texts wrap and scroll. In the ADDS
    // run of 26 characters the first 20 fill a row and KLMNOP goes on to the next.
    struct Case {
        const char* name;
        const char* type;
        std::string bytes;
    } cases[] = {
        {"lines scroll", "wyse50", "one\r\ntwo\r\nthree\r\nfour\r\nfive\r\nsix\r\nseven"},
        {"addresses between text", "tvi925", "ab\x1b=\"#cd\r\nef\x1b=  gh\x1b" "a3R7Cij"},
        {"a run past the margin wraps", "adds-vp-a2", "0123456789abcdefghijKLMNOP\r\nq"},
        {"ADDS addressing", "adds-vp-a2", "\x0b\x02\x10\x11hello\r\nworld"},
        {"protected cells under protect mode", "wyse50",
         "ab\x1b)P\x1b(cd\x1b&\x1b=  wxyz\r\nmore"},
        {"the same on a Wyse 60", "wyse60", "ab\x1b)P\x1b(cd\x1b&\x1b=  wxyz\r\nmore"},
        {"attribute cells", "wyse60", "ab\x1bG4cd\x1bG0ef\r\ngh"},
        {"graphics mode on and off between runs", "wyse50",
         "ab\x1b$jklm\x1b%cd\r\n\x1b$qq\x1b%z"},
        {"Hazeltine lead-ins inside text", "hz1500",
         "ab~xcd\r\n~\x11\x03\x02text~\x0cup\r\nline~\x12" "end"},
        // A command whose byte is printable does nothing; the text around it is one run.
        {"Hazeltine commands that do nothing, in text past the margin", "hz1500",
         "0123456789~a0123456789~~b~}xyz~ q~\x7frx\x7fy\r\n~stu\r\nab~xc\xe9~yd\r\nend~q"},
        {"a row address cut by ESC is given up at the next command", "hz1500",
         "~\x11\x05~\x1b\"ab~xcd~\x11\x03\x02" "E"},
        {"eighth-bit bytes inside text", "tvi950", "ab\xe9\xfc" "cd\r\n\xe9z"},
        // The other classes whose parser is their own take the same road.
        {"IBM 3151 addresses between text", "ibm-3151",
         "ab\x1bY\"#cd\r\nef\x1bX!!gh\r\nthree\r\nfour\r\nfive\r\nsix"},
        {"Tandem text, an address and a status message", "tandem 6530",
         "ab\x1b=\"#cd\r\nef\x1bohello\rgh\r\nthree\r\nfour\r\nfive\r\nsix"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.type, 5, 20);
        // One byte per feed keeps runs from forming, so this pass gives the reference for the
        // whole block fed below.
        for (char b : c.bytes)
            feed(std::string(1, b));
        const std::string byte_by_byte = screen();
        // Taking the bytes here also empties the queue, so that the second pass is compared on its
        // own output.
        const std::string sent = take_sent();
        // A fresh start gives the second pass the same empty page and modes as the first.
        start(c.type, 5, 20);
        feed(c.bytes);
        EXPECT_EQ(screen(), byte_by_byte);
        EXPECT_EQ(take_sent(), sent);
    }
}

// ESC followed by a space asks for the identification, a model name closed by CR. Of the types
// listed only the wyse50 and wyse50+ have an answer of their own; the TVI, ADDS and Hazeltine
// types answer as a wyse60 does.
TEST_F(WyseTest, IdentificationAnswersByType) {
    struct Case {
        const char* type;
        const char* answer;
    } cases[] = {
        {"wyse50", "50\r"},  {"wyse50+", "50+\r"}, {"wyse60", "60\r"},    {"tvi910+", "60\r"},
        {"tvi920", "60\r"},  {"tvi925", "60\r"},   {"tvi950", "60\r"},    {"tvi955", "60\r"},
        {"adds-vp-a2", "60\r"}, {"hz1500", "60\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        start(c.type);
        feed("\x1b ");
        EXPECT_EQ(take_sent(), c.answer);
    }
}

// ESC ~ and one more byte pick the personality. Both numbers are checked because one class covers
// several types. In the last case ~Z on a wyse60 has to end at the same class and type that ~4
// reaches from a tvi925.
TEST_F(WyseTest, PersonalitySwitchesTheEmulation) {
    struct Case {
        const char* from;
        std::string bytes;
        int cls;
        int type;
    } cases[] = {
        {"tvi925", "\x1b~4", class_wyse, 16},
        {"wyse60", "\x1b~$", class_tvi, 24},
        {"wyse60", "\x1b~%", class_adds, 33},
        {"wyse50", "\x1b~;", class_vt100, 1},
        {"wyse60", "\x1b~Z", class_wyse, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from + c.bytes);
        start(c.from);
        feed(c.bytes);
        EXPECT_EQ(get_term_mode(TM_EMULATION_CLASS), c.cls);
        EXPECT_EQ(get_term_mode(TM_EMULATION_TYPE), c.type);
    }
}

TEST_F(WyseTest, AnEscapeInsideASequenceStartsTheNextOne) {
    start("wyse60", 5, 10);
    // ESC = waits for two address bytes; the ESC ends it and ESC = ! ! is the address.
    feed("\x1b=\x1b=!!x");
    // "!!" is row 2, column 2, so the x has one blank before it. Had the first ESC = taken the
    // second ESC and = as its address bytes, "!!x" would show up as text.
    EXPECT_EQ(row_text(2), " x");
    // The string of a programmed key keeps its ESC.
    feed("\x1bz@\x1b" "A\x7f");
    // DEL closes the string of a programmed key, so the ESC inside it is data and must come back
    // when F1 is pressed.
    EXPECT_EQ(key(TK_F1), "\x1b" "A");
}

// Each answer is compared in full after a single feed, so a reply sent twice fails as surely as a
// missing one.
TEST_F(WyseTest, SendFunctionsSendOnce) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string sent;
    } cases[] = {
        {"ESC 5 sends the page up to the cursor", "\x1b" "5", "abcde\x1f" "fgh\r"},
        {"ESC 7 as well", "\x1b" "7", "abcde\x1f" "fgh\r"},
        {"ESC 4 sends the line up to the cursor", "\x1b" "4", "fgh\r"},
        {"ESC M sends the character at the cursor", "\x1bM", "h"},
        {"ESC ? reports the cursor", "\x1b?", "!\"\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("wyse60", 3, 5);
        // Fills two rows of the 3 by 5 page and leaves the cursor on the h: "!" is row 33 - 31 = 2
        // and the quote is column 34 - 31 = 3. The sends therefore stop at "fgh", with US between
        // the rows and CR at the end, and ESC ? reports those same two address bytes.
        feed("abcde\x1b=! fghij\x1b=!\"");
        take_sent();
        feed(c.bytes);
        // Both sides are escaped so that control bytes can be read in a failure message; the
        // comparison itself is no looser for it.
        EXPECT_EQ(escape_bytes(take_sent()), escape_bytes(c.sent));
    }
}

// The two kinds of erase treat a protected cell differently in protect mode. ESC T and ESC t stop
// at it, leaving "cd" behind it, while ESC y, ESC Y, ESC : and ESC ; pass over it and clear what
// follows, leaving just the P.
TEST_F(WyseTest, ClearsAndErasesKeepProtectedCellsUnderProtectMode) {
    struct Case {
        const char* name;
        std::string erase;
        bool protect_mode;
        std::string row;
    } cases[] = {
        {"ESC T erases everything without protect mode", "\x1bT", false, ""},
        {"ESC T in protect mode erases up to the protected cell", "\x1bT", true, "  Pcd"},
        {"ESC t erases with nulls", "\x1bt", false, ""},
        {"ESC t in protect mode erases up to the protected cell", "\x1bt", true, "  Pcd"},
        {"ESC y erases to the page end", "\x1by", false, ""},
        {"ESC y keeps protected cells in protect mode", "\x1by", true, "  P"},
        {"ESC Y keeps protected cells in protect mode", "\x1bY", true, "  P"},
        {"ESC : clears the page but keeps protected cells in protect mode", "\x1b:", true, "  P"},
        {"ESC ; clears the page but keeps protected cells in protect mode", "\x1b;", true, "  P"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("wyse60", 3, 6);
        // ESC ) starts protected writing and ESC ( ends it, so row 1 is "abPcd" with only the P in
        // column 3 protected.
        feed("ab\x1b)P\x1b(cd");
        if (c.protect_mode)
            feed("\x1b&");
        // Two blanks after ESC = address row 1, column 1, so each erase starts ahead of the
        // protected cell.
        feed("\x1b=  " + c.erase);
        EXPECT_EQ(row_text(1), c.row);
    }
    // Modes 13 and 14 as the host sets them.
    start("adds-vp-a2", 3, 6);
    // SO alone must turn on both modes, and SI further down must turn both off again.
    feed("\x0e");
    EXPECT_TRUE(is_term_mode_on(mode_protect));
    EXPECT_TRUE(is_term_mode_on(mode_write_protect));
    feed("\x0f");
    EXPECT_FALSE(is_term_mode_on(mode_protect));
    EXPECT_FALSE(is_term_mode_on(mode_write_protect));
}

// In protect mode the letter that falls on the protected cell is lost, not moved along: writing
// wxyz over abPcd puts w and x over ab, drops y at the P and puts z over c, giving "wxPzd".
TEST_F(WyseTest, TextKeepsProtectedCellsUnderProtectMode) {
    struct Case {
        const char* name;
        const char* type;
        bool protect_mode;
        std::string row;
    } cases[] = {
        {"TVI text overwrites a protected cell without protect mode", "tvi925", false, "wxyzd"},
        {"TVI text passes over a protected cell in protect mode", "tvi925", true, "wxPzd"},
        {"Wyse 50 text overwrites a protected cell without protect mode", "wyse50", false, "wxyzd"},
        {"Wyse 50 text passes over a protected cell in protect mode", "wyse50", true, "wxPzd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.type, 3, 6);
        feed("ab\x1b)P\x1b(cd");
        if (c.protect_mode)
            feed("\x1b&");
        feed("\x1b=  wxyz");
        EXPECT_EQ(row_text(1), c.row);
        // Without protect mode the y replaces the P and, being written unprotected, takes away the
        // cell's protection too.
        EXPECT_EQ(is_cell_protected(cell_offset(1, 3)), c.protect_mode);
    }
}

TEST_F(WyseTest, HostPortSettingsReachTheSession) {
    struct Case {
        const char* name;
        std::string bytes;
        // Pairs of parameter number and value in the order expected. ESC c 0 sets 1 from the speed
        // byte, 3 from the next byte, and 2 from the last two bytes together. A part whose byte
        // has no entry is left out and the others are still set.
        std::vector<std::pair<int, int>> params;
        // ACK when the command was carried out, even in part; empty when it was ignored as a
        // whole.
        std::string sent;
    } cases[] = {
        {"9600, one stop bit, no parity, 8 bits", "\x1b" "c02001",
         {{1, 9600}, {3, 0}, {2, 0}}, "\x06"},
        {"14400 is kept as given", "\x1b" "c0E130", {{1, 14400}, {3, 1}, {2, 6}}, "\x06"},
        {"a parity byte without entry leaves parameter 2", "\x1b" "c0E150", {{1, 14400}, {3, 1}}, "\x06"},
        {"28800 is kept as given", "\x1b" "c0F000", {{1, 28800}, {3, 0}, {2, 5}}, "\x06"},
        {"an unknown host speed still sets the rest", "\x1b" "c0Z0x1", {{3, 0}}, "\x06"},
        {"ESC c 2 sets parameter 4", "\x1b" "c21", {{4, 1}}, "\x06"},
        {"an aux speed without entry ignores the command", "\x1b" "c12001", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("wyse60");
        take_sent();
        // Drops whatever starting the terminal recorded, so that only the calls made by the
        // command are compared.
        session_params.clear();
        feed(c.bytes);
        EXPECT_EQ(session_params, c.params);
        EXPECT_EQ(escape_bytes(take_sent()), escape_bytes(c.sent));
    }
    // Without acknowledgement nothing is answered.
    start("wyse60");
    // ESC e 6 turns the acknowledgement off, so the same speed command that gave ACK in the first
    // case must now send nothing.
    feed("\x1b" "e6\x1b" "c02001");
    EXPECT_EQ(take_sent(), "");
}

TEST_F(WyseTest, AttributeCellsSpreadToTheNextOne) {
    start("wyse60", 2, 12);
    feed("\x1b" "e\x1b`" "A");
    set_term_mode(mode_attribute_cells);
    // With attribute cells on, each ESC G fills a column: ab in 1 and 2, the first attribute cell
    // in 3, cd in 4 and 5, the second in 6, ef in 7 and 8.
    feed("ab\x1bG4cd\x1bG0ef");
    // The attribute cells are blanks of their own; the cells after the first take its reverse.
    const std::string dump = replay_dump(DumpOptions{true, false}, "");
    EXPECT_NE(dump.find("\nab cd ef\n"), std::string::npos) << dump;
    // One mark per column, a dot for normal and r for reverse. The three leading dots are a, b and
    // the attribute cell itself, which does not show the reverse it hands on.
    EXPECT_NE(dump.find("attributes\n...rr\n"), std::string::npos) << dump;
    // Without attribute cells the attribute is the writing rendition alone.
    start("wyse60", 2, 12);
    feed("ab\x1bG4cd\x1bG0ef");
    const std::string plain = replay_dump(DumpOptions{true, false}, "");
    EXPECT_NE(plain.find("abcdef"), std::string::npos) << plain;
    // No column is used up this time, so the reverse begins at column 3, directly under the c.
    EXPECT_NE(plain.find("attributes\n..rr\n"), std::string::npos) << plain;
}

// The screen must come out the same wherever the host's stream was cut into blocks.
TEST_F(WyseTest, TheScreenIsTheSameHoweverTheStreamIsCut) {
    // Each case is a stream where work put off to the end of a block, or a shortcut for a run of
    // text, could give another result if the block ended sooner.
    const struct {
        const char* type;
        std::string bytes;
    } cases[] = {
        // A dim attribute cell at home, the cursor wraps up to the last row and a letter at its
        // end scrolls the attribute cell away.
        {"wyse50+", "\x1b" "0\x1bGp\x0b\x1biw"},
        {"tvi920", "\x1b" "0\x1bGp\x0b\x1bih"},
        // Reverse over text already written, then the attribute cell is written over.
        {"wyse50", "abc\r\x1bG4\rxyz"},
        // The line with the only attribute cell erased by a sequence that ends the stream.
        {"wyse50", "\x1bG4ab\r\x1bT"},
        // A reverse attribute cell, then attribute cells are switched off.
        {"tvi950", "ab\x1b" "F0\r\x1bG4cd\x1b" "F1ef\rgh"},
        // A line-graphics character right after text: the double vertical line.
        {"adds-vp-a2", "*\x1bHN"},
        {"hz1500", "*\x1bHN"},
        // Text inserted under protect mode pushes a protected cell ahead of it along the line,
        // one character as much as a run.
        {"wyse60", "ab\x1b)P\x1b(cd\r\x1bq\x1b&xyzw"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + std::string(" ") + escape_bytes(c.bytes));
        start(c.type, 5, 10);
        feed(c.bytes);
        // The dump holds the page, its attributes and the bytes sent back, so a difference in any
        // of them counts.
        const std::string whole = replay_dump(DumpOptions{true, false}, take_sent());
        // Every cut leaves at least one byte on each side: the four bytes of "*", ESC, "H", "N"
        // are cut after 1, 2 and 3. This puts cuts inside escape sequences as well as between
        // them.
        for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            start(c.type, 5, 10);
            take_sent();
            feed(c.bytes.substr(0, cut));
            feed(c.bytes.substr(cut));
            EXPECT_EQ(replay_dump(DumpOptions{true, false}, take_sent()), whole);
        }
    }
}

// The rows the spread draws again.
std::vector<int> spread_repainted_rows;
// Keeps just the row, one entry per call, so a row drawn twice or in two pieces appears twice and
// fails the comparison.
void record_spread_repaint(int row, int, int, int, bool) { spread_repainted_rows.push_back(row); }

// The spread after a block, on pages of many widths: every cell takes the attribute of the last
// attribute cell before it in reading order (the normal one before the first) with its own
// protection, and exactly the rows whose cells changed are drawn again. Most pages already have
// their look but for one cell anywhere, as after a block of a few bytes.
TEST_F(WyseTest, SpreadGivesEachCellTheLookOfItsAttributeCell) {
    // A cell is an attribute cell only when it has both this code and this colour. One of the two
    // alone leaves it an ordinary cell, which their_colour_alone puts to the test.
    constexpr int attribute_cell_code = 1;
    constexpr int attribute_cell_color = 136;
    constexpr int normal_color = 7;
    enum Page {
        one_cell_off,
        already_spread,
        their_colour_alone,
        normal_attribute_cells,
        attribute_cells,
        cells_one_off
    };
    const struct {
        const char* what;
        Page page;
    } pages[] = {
        {"a page without attribute cells, one cell with an attribute", one_cell_off},
        {"a page that has its look", already_spread},
        {"the attribute cells' colour or code on a cell that is not one", their_colour_alone},
        {"attribute cells of the normal attribute", normal_attribute_cells},
        {"attribute cells here and there over cells of every look", attribute_cells},
        {"attribute cells and their look, one cell off", cells_one_off},
    };
    const struct {
        int rows;
        int cols;
    } sizes[] = {{24, 80}, {5, 20}, {3, 132}, {2, 7}, {4, 17}, {2, 16}};

    // The plain reference for the spread, one cell at a time. It changes the page as it goes and
    // returns the resulting attributes, so a caller that wants the old page must save it first.
    auto look_of_page = [](int rows, int cols, bool right_to_left) {
        std::vector<int> look;
        // Set once, outside the row loop, because an attribute carries on over the end of a row.
        // Zero is the normal attribute that holds until the first attribute cell.
        int carried = 0;
        for (int r = 1; r <= rows; ++r) {
            for (int k = 0; k < cols; ++k) {
                // Follows the reading direction: with 20 columns, k = 0 is column 1 from left to
                // right and column 20 from right to left.
                const int o = cell_offset(r, right_to_left ? cols - k : k + 1);
                const int attr = get_attr(o);
                if (get_char(o) == attribute_cell_code && get_color(o) == attribute_cell_color) {
                    // An attribute cell hands its attribute on but keeps its own unchanged, hence
                    // no write before going on.
                    carried = attr;
                    continue;
                }
                // Everything but the protection comes from the last attribute cell; the protection
                // bit stays the cell's own, so a spread can neither protect a cell nor free one.
                put_attr(o, (carried & ~attr_protected) | (attr & attr_protected));
            }
        }
        // Collected left to right whatever the reading direction, so that the index matches the
        // lists the caller builds.
        for (int r = 1; r <= rows; ++r)
            for (int c = 1; c <= cols; ++c)
                look.push_back(get_attr(cell_offset(r, c)));
        return look;
    };

    // 6 sizes, 6 pages, 2 directions and 6 seeds make 432 runs. The trace carries all four, which
    // is enough to repeat a failing one.
    for (const auto& size : sizes) {
        for (const auto& page : pages) {
            for (bool right_to_left : {false, true}) {
                for (uint32_t seed = 1; seed <= 6; ++seed) {
                    SCOPED_TRACE(std::string(page.what) + ", " + std::to_string(size.rows) + "x" +
                                 std::to_string(size.cols) +
                                 (right_to_left ? ", right to left" : "") + ", seed " +
                                 std::to_string(seed));
                    start("wyse60", size.rows, size.cols);
                    // One attribute cell written, so that the page is one that has had them.
                    set_term_mode(mode_attribute_cells);
                    feed("\x1bG4");
                    // Stored only after the attribute cell has been fed, so that cell is written
                    // left to right in both directions.
                    store_term_mode_flag(TM_RIGHT_TO_LEFT_SCREEN, right_to_left);
                    uint32_t state = seed * 2654435761u;
                    // A small linear congruential generator giving 0 to n - 1. The low 8 bits are
                    // dropped because they repeat after short periods. The page depends on the
                    // seed and on the order of the calls, so an added or removed call changes
                    // every cell after it.
                    auto below = [&state](int n) {
                        state = state * 1664525u + 1013904223u;
                        return static_cast<int>((state >> 8) % static_cast<uint32_t>(n));
                    };
                    // These two pages have random attributes on all cells. The others begin with
                    // nothing but the protection bit, set on about half of their cells.
                    const bool cells = page.page == attribute_cells || page.page == cells_one_off;
                    const bool normal_cells = page.page == normal_attribute_cells;
                    for (int r = 1; r <= size.rows; ++r) {
                        for (int c = 1; c <= size.cols; ++c) {
                            const int o = cell_offset(r, c);
                            // About one cell in eight. On pages without attribute cells the &&
                            // stops before below is called, so no number is drawn.
                            const bool attribute_cell = (cells || normal_cells) && below(8) == 0;
                            put_char(o, attribute_cell ? attribute_cell_code : 'a' + below(26));
                            // A random colour may come out as the attribute cells' own, but the
                            // cell then holds a letter and stays an ordinary cell.
                            put_color(o, attribute_cell ? attribute_cell_color
                                         : cells        ? below(256)
                                                        : normal_color);
                            // On pages of normal attribute cells those cells get 0 or the
                            // protection bit alone, so what they hand on is the normal attribute
                            // and the spread has nothing to change.
                            put_attr(o, cells ? below(256) : below(2) * attr_protected);
                        }
                    }
                    // Gives the page its finished look first, so that the single bit flipped below
                    // is all that is out of place.
                    if (page.page == cells_one_off)
                        look_of_page(size.rows, size.cols, right_to_left);
                    const int off = cell_offset(1 + below(size.rows), 1 + below(size.cols));
                    // Flips one of the eight attribute bits. It may be the protection bit, which
                    // the spread leaves alone, so on these pages an empty list of changed rows is
                    // a valid outcome and is not ruled out below.
                    if (page.page == one_cell_off || page.page == cells_one_off)
                        put_attr(off, get_attr(off) ^ (1 << below(8)));
                    // Puts the colour on one cell and the code on another. Were both to land on
                    // the same cell it would become a real attribute cell, so the second write is
                    // skipped then.
                    if (page.page == their_colour_alone) {
                        put_color(off, attribute_cell_color);
                        const int other = cell_offset(1 + below(size.rows), 1 + below(size.cols));
                        if (other != off)
                            put_char(other, attribute_cell_code);
                    }

                    std::vector<int> before;
                    for (int r = 1; r <= size.rows; ++r)
                        for (int c = 1; c <= size.cols; ++c)
                            before.push_back(get_attr(cell_offset(r, c)));
                    // The expected look is worked out on the page itself, which is then put back.
                    const std::vector<int> look = look_of_page(size.rows, size.cols, right_to_left);
                    std::vector<int> changed_rows;
                    // i runs over the whole page while r and c restart, matching the row by row
                    // order of both lists. The same pass puts the old attributes back, so the
                    // spread begins from the page as it was laid out.
                    for (int r = 1, i = 0; r <= size.rows; ++r) {
                        bool changed = false;
                        for (int c = 1; c <= size.cols; ++c, ++i) {
                            changed = changed || look[static_cast<size_t>(i)] !=
                                                     before[static_cast<size_t>(i)];
                            put_attr(cell_offset(r, c), before[static_cast<size_t>(i)]);
                        }
                        if (changed)
                            changed_rows.push_back(r);
                    }

                    spread_repainted_rows.clear();
                    // The recorder is in place for this one call only; repaints made while the
                    // page was being set up are not counted.
                    hook::repaint_cells.override_with(&record_spread_repaint);
                    wyse_spread_protect_attributes();
                    hook::repaint_cells.clear_override();
                    // ASSERT stops at the first wrong cell, since one wrong carry could otherwise
                    // report up to 1920 cells on the largest page.
                    for (int r = 1, i = 0; r <= size.rows; ++r)
                        for (int c = 1; c <= size.cols; ++c, ++i)
                            ASSERT_EQ(get_attr(cell_offset(r, c)), look[static_cast<size_t>(i)])
                                << "row " << r << " column " << c;
                    // Compares order as well as content: rows from top to bottom, each once, and
                    // none whose cells stayed the same.
                    EXPECT_EQ(spread_repainted_rows, changed_rows);
                    // Guards the test itself: on these pages the reference must find nothing to
                    // change, so the comparison above has shown that no row was drawn.
                    if (page.page == already_spread || page.page == their_colour_alone ||
                        page.page == normal_attribute_cells)
                        EXPECT_TRUE(changed_rows.empty());
                }
            }
        }
    }
}

TEST_F(WyseTest, LabelsAndHostMessageOnTheStatusLine) {
    start("wyse60", 5, 80);
    // ESC z, a byte for the key and text up to CR set one label; 0, 1 and 2 are the first three
    // slots.
    feed("\x1bz0F1\r");
    EXPECT_EQ(status_text(), "F1");
    feed("\x1bz1Second\r");
    // The second label begins at column 11: at 80 columns a slot takes 10 columns. The cut label
    // below keeps nine letters, so the tenth column is a gap.
    EXPECT_EQ(status_text(), "F1        Second");
    // A label longer than its slot is cut to the slot.
    feed("\x1bz2ABCDEFGHIJKL\r");
    EXPECT_EQ(status_text(), "F1        Second    ABCDEFGHI");
    // A whole label line replaces the slots.
    feed("\x1b" "fWhole line\r");
    EXPECT_EQ(status_text(), "Whole line");
    // The host message goes to column 33 when mode 321 is on.
    feed("\x1b" "FHost says hi\r");
    EXPECT_EQ(status_text(), "Host says hi");
    set_term_mode(mode_message_col33);
    feed("\x1b" "FAgain\r");
    // The old message is 12 characters and 20 blanks follow it, so the new one begins at column
    // 33. It also shows that writing there leaves the left part of the line alone.
    EXPECT_EQ(status_text(), "Host says hi" + std::string(20, ' ') + "Again");
    // At 132 columns the slots are 7 wide.
    start("wyse60", 5, 132);
    feed("\x1bz1Second\r");
    // Eight blanks for the empty first slot: 7 columns of label and one of gap.
    EXPECT_EQ(status_text(), std::string(8, ' ') + "Second");
    // Labels never reach the screen rows.
    EXPECT_EQ(row_text(1), "");
}

// The answerback a host sets is held for the session alone. It must be used in place of the user's
// stored text without overwriting it.
TEST_F(WyseTest, HostSetAnswerbackIsSentLiterallyAndNeverStored) {
    start("tvi955");
    set_setup_string(SK_ANSWERBACK, "user text");
    // EM ends the text. The percent signs, quote and semicolon would come back changed, or start a
    // script, if the text were ever expanded as a format or a command.
    feed("\x1b^%n%s\"; exec x\x19");
    set_term_mode(mode_answerback_on);
    take_sent();
    // ENQ asks for the answerback; the reply is the text followed by ACK.
    feed("\x05");
    EXPECT_EQ(escape_bytes(take_sent()), escape_bytes("%n%s\"; exec x\x06"));
    EXPECT_TRUE(scripts_run.empty());
    EXPECT_STREQ(get_setup_string(SK_ANSWERBACK), "user text");
    // The setup command sets it the same way.
    start("wyse60");
    set_setup_string(SK_ANSWERBACK, "user text");
    feed("\x1b" "c;abc\x19");
    set_term_mode(mode_answerback_on);
    take_sent();
    // ESC c < asks for the answerback as ENQ does, here for the text set through ESC c ;.
    feed("\x1b" "c<");
    EXPECT_EQ(take_sent(), "abc\x06");
    EXPECT_STREQ(get_setup_string(SK_ANSWERBACK), "user text");
}

// ESC Z t carries a command and ESC Z s a file name, each up to CR. Both must be taken in whole
// even when scripts are not allowed, or the rest of the text would be printed.
TEST_F(WyseTest, HostScriptsRunOnlyWhenTheUserAllowsThem) {
    struct Case {
        bool allowed;
        std::vector<std::string> run;
    } cases[] = {{false, {}}, {true, {"cmd one", "file.msl"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowed);
        start("wyse60", 3, 20);
        scripts_run.clear();
        set_setup_value(SK_ALLOW_HOST_SCRIPTS, c.allowed ? 1 : 0);
        feed("\x1bZtcmd one\r\x1bZsfile.msl\r");
        EXPECT_EQ(scripts_run, c.run);
        EXPECT_EQ(row_text(1), "") << "the text never reaches the screen";
    }
    // The setting was turned on by the last case; it is put back so that later tests do not run
    // with scripts allowed.
    set_setup_value(SK_ALLOW_HOST_SCRIPTS, 0);
}

// The sizes in the first group reach far past the 8 by 20 page. They have to be cut to it, with
// the page size unchanged and no sequence left waiting for bytes.
TEST_F(WyseTest, BoxesAreDrawnAndClippedToThePage) {
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"ESC c G far beyond the page", "\x1b=&&\x1b" "cG\x7f\x7f"},
        {"ESC c N far beyond the page", "\x1b=&&\x1b" "cN\x7f\x7f"},
        {"ESC c F with a fill from the last cell", "\x1b=''\x1b" "cF\x7f\x7f*"},
        {"ANSI box over the whole page and more", "\x1b[=1;1;30;100;0x"},
        {"ANSI box with colours, then a title over row 1",
         "\x1b[=1;1;30;100;0;31;42;33x\x1b]0 Title text \\"},
        {"ANSI frame at the last cell", "\x1b[=8;20;8;20;0z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("wyse60", 8, 20);
        feed(c.bytes);
        feed("\x1b=!!");
        EXPECT_EQ(get_screen_rows(), 8);
        EXPECT_EQ(wyse_pending_lead(), 0);
    }
    // A box inside the page: corners, edges and the inside.
    start("wyse60", 8, 20);
    // Starts the box at row 2, column 2 and gives a full stop as the fill.
    feed("\x1b=!!\x1b" "cF$&.");
    const std::string rows = screen();
    // Each pattern starts with a line break and one blank, which ties the left edge to column 2.
    // The box is six columns wide, two corners or edges around four cells of line or fill.
    EXPECT_NE(rows.find("\n \u250c\u2500\u2500\u2500\u2500\u2510\n"), std::string::npos) << rows;
    EXPECT_NE(rows.find("\n \u2502....\u2502\n"), std::string::npos) << rows;
    EXPECT_NE(rows.find("\n \u2514\u2500\u2500\u2500\u2500\u2518\n"), std::string::npos) << rows;
    // Drawing a box leaves the cursor on the corner it started from.
    cursor_at(2, 2);
}

TEST_F(WyseTest, HazeltineCommands) {
    // Each case begins at row 3, column 4 of a 5 by 10 page, and addresses stop at its edges. "~"
    // as a column is 126 - 96 = 30, so column 31, held to 10. A "~" in the row's place keeps the
    // column already given, 2 + 1 = 3, and the 5 after the new DC1 is row 6, held to 5.
    struct Case {
        const char* name;
        std::string bytes;
        int row;
        int col;
        std::string sent;
    } cases[] = {
        {"~ FF moves up", "~\x0c", 2, 4, ""},
        {"~ VT moves down", "~\x16", 4, 4, ""},
        {"~ DC2 is home", "~\x12", 1, 1, ""},
        {"~ ENQ reports the cursor", "~\x05", 3, 4, "\"#\r"},
        {"~ DC1 ~ is column 31 in the offset form", "~\x11~\x62", 3, 10, ""},
        {"a row byte ~ makes the next address byte a row", "~\x11\x02~\x11\x05", 5, 3, ""},
        {"a lead-in inside text ends its run and takes the next byte", "ab~xcd", 3, 8, ""},
        {"so it does after a byte of the upper half", "\xe9~x\xe9", 3, 6, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("hz1500", 5, 10);
        feed("~\x11\x03\x02");
        take_sent();
        feed(c.bytes);
        cursor_at(c.row, c.col);
        EXPECT_EQ(escape_bytes(take_sent()), escape_bytes(c.sent));
    }
}

TEST_F(WyseTest, TviReverseScreenPairSendsNothing) {
    // On these TVI types ESC b and ESC d switch the reverse screen on and off, whereas a wyse60
    // takes the same ESC b as a request for a report.
    for (const char* type : {"tvi920", "tvi925", "tvi950", "tvi955"}) {
        SCOPED_TRACE(type);
        start(type);
        feed("\x1b" "b");
        EXPECT_TRUE(is_term_mode_on(TM_REVERSE_SCREEN));
        EXPECT_EQ(take_sent(), "");
        feed("\x1b" "d");
        EXPECT_FALSE(is_term_mode_on(TM_REVERSE_SCREEN));
    }
    // Elsewhere ESC b reports the position as text.
    start("wyse60");
    feed("\x1b=\"#\x1b" "b");
    EXPECT_EQ(take_sent(), "3R4C");
    EXPECT_FALSE(is_term_mode_on(TM_REVERSE_SCREEN));
}

// ESC * keeps cells written protected although protect mode was never turned on in its case; the
// ESC + case with a protected cell turns the mode on first.
TEST_F(WyseTest, TviClearsWithAndWithoutProtectedCells) {
    struct Case {
        const char* name;
        std::string text;
        std::string clear;
        std::string row;
    } cases[] = {
        {"ESC * clears a page without protected cells", "abcd", "\x1b*", ""},
        {"ESC * keeps the cells written protected", "ab\x1b)P\x1b(cd", "\x1b*", "  P"},
        {"ESC + clears a page without protected cells", "abcd", "\x1b+", ""},
        {"ESC + in protect mode keeps protected cells", "ab\x1b)P\x1b(cd\x1b&", "\x1b+", "  P"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("tvi955", 3, 6);
        // Moves the cursor to row 3, column 4 before the clear, so that finding it at row 1,
        // column 1 shows the clear brought it home.
        feed(c.text + "\x1b=\"#" + c.clear);
        EXPECT_EQ(row_text(1), c.row);
        cursor_at(1, 1);
    }
}

TEST_F(WyseTest, TviFlashInOneBurstLeavesTheScreenDrawnOnce) {
    start("tvi955", 3, 6);
    feed("abc");
    // Forgets what start and the first text drew, so that only the burst is counted.
    bridge.clear();
    // The whole pair comes in one feed. Drawing the screen at each switch would count at least 36
    // cells, not the 18 of one refresh.
    feed("\x1b" "b" "de\x1b" "d");
    EXPECT_FALSE(is_term_mode_on(TM_REVERSE_SCREEN));
    EXPECT_EQ(row_text(1), "abcde");
    // The refresh the pair asks for draws every cell of the screen once, at the burst's end.
    EXPECT_EQ(bridge.cells_drawn(), 3 * 6);
    bridge.clear();
    feed("\x1b" "b");
    EXPECT_TRUE(is_term_mode_on(TM_REVERSE_SCREEN));
    EXPECT_EQ(bridge.cells_drawn(), 3 * 6);
}

// ---- Keys

TEST_F(WyseTest, ProgrammedKeysReplaceTheirDefaults) {
    start("wyse60");
    // The built-in string of F1: SOH, the key's character and CR.
    EXPECT_EQ(key(TK_F1), "\x01@\r");
    feed("\x1bz@ABC\x7f");
    EXPECT_EQ(key(TK_F1), "ABC");
    // For F1 an empty string takes the programmed text away and brings the built-in one back.
    feed("\x1bz@\x7f");
    EXPECT_EQ(key(TK_F1), "\x01@\r");
    // Any of the 80 keys through ESC Z; an empty string silences a one-byte default only.
    feed("\x1bZ0+up!\x7f");
    EXPECT_EQ(key(TK_UP), "up!");
    // The s suffix is needed: without it the literal would end at its zero byte, and neither that
    // byte nor the closing DEL would be fed.
    feed("\x1bZ1$\x00\x7f"s);
    EXPECT_EQ(key(TK_CR), "");
    feed("\x1bZ1R\x00\x7f"s);
    // The built-in string of this key is two bytes, ESC R, so the string that silenced CR has no
    // effect on it.
    EXPECT_EQ(key(TK_DELETE_LINE), "\x1bR");
    // ESC c U and the reset forget them all.
    feed("\x1b" "cU");
    EXPECT_EQ(key(TK_UP), "\x0b");
    feed("\x1bz@ABC\x7f");
    wyse_reset();
    EXPECT_EQ(key(TK_F1), "\x01@\r");
}

// An expected empty string means the key must send nothing at all. Codes of function keys follow
// one another, so TK_F1 + 1 is F2.
TEST_F(WyseTest, DefaultKeysByFamily) {
    struct Case {
        const char* type;
        int key;
        std::string sent;
    } cases[] = {
        {"hz1500", TK_UP, "~\x0c"},
        {"hz1500", key_send, "\x1b" "7"},
        {"hz1500", TK_MOD_SHIFT | TK_DEL, "\x1bR"},
        {"adds-vp-a2", TK_MOD_SHIFT | (TK_F1 + 1), "\x02\"\r"},
        {"adds-vp-a2", TK_F1, "\x02" "1\r"},
        {"adds-vp-a2", TK_LEFT, "\x15"},
        {"wyse60", TK_MOD_SHIFT | (TK_F1 + 1), "\x01" "a\r"},
        {"wyse60", TK_MOD_SHIFT | TK_HOME, "\x1b{"},
        {"tvi925", TK_INSERT, "\x1bQ"},
        {"tvi925", TK_DOWN, "\x16"},
        {"tvi950", TK_DOWN, "\n"},
        {"wyse60", TK_MOD_CTRL | '_', "\x1f"},
        {"wyse60", TK_MOD_CTRL | '1', ""},
        {"wyse60", TK_MOD_CTRL | 'c', "\x03"},
        {"wyse60", TK_MOD_CTRL | TK_LEFT, "\x01" "D\r"},
        {"wyse60", TK_MOD_ALT | TK_RIGHT, "\x01G\r"},
        {"wyse60", TK_MOD_ALT | 'x', ""},
        {"wyse60", TK_HELP, "\x01N\r"},
        {"wyse60", TK_NUMPAD0 + 7, "7"},
        {"wyse60", TK_MOD_SHIFT | TK_ENTER, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.key));
        // Started anew for each case, so that no key string or mode carries over from the one
        // before.
        start(c.type);
        EXPECT_EQ(escape_bytes(key(c.key)), escape_bytes(c.sent));
    }
}

TEST_F(WyseTest, EightBitKeypadCodes) {
    constexpr int numpad5 = 110;
    constexpr int f6 = 59;
    constexpr int f1 = 54;
    // A code of 0 means that the key has no eight-bit code, as with Ctrl or with F1 on keyboard
    // type 2. F1 on type 1 is 0x80 and its shifted code is 0x94, 20 higher.
    struct Case {
        int keyboard_type;
        int pc_key;
        int shift;
        int code;
    } cases[] = {
        {1, numpad5, 0, 0xB5}, {2, numpad5, 0, 0xB5}, {1, numpad5, SHIFT_STATE_SHIFT, 0xB5},
        {1, f1, 0, 0x80},      {2, f1, 0, 0},         {2, f6, 0, 0x85},
        {1, f1, SHIFT_STATE_SHIFT, 0x94}, {2, f6, SHIFT_STATE_SHIFT, 0x94},
        {1, numpad5, SHIFT_STATE_CTRL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.keyboard_type) + " " + std::to_string(c.pc_key));
        EXPECT_EQ(wyse_key_code_lookup(c.keyboard_type, c.pc_key, c.shift), c.code);
    }
    // The keyboard sends it as one byte in every family class while the keypad is in
    // application mode and the international mode is off.
    for (const char* type : {"wyse60", "tvi925", "adds-vp-a2", "hz1500"}) {
        SCOPED_TRACE(type);
        start(type);
        set_term_mode(mode_application_keypad);
        reset_term_mode(mode_international);
        // Makes a keyboard only if there is none, and remembers it, so that the end of the loop
        // frees just the one made here.
        const bool made = get_keyboard() == nullptr;
        if (made) {
            ASSERT_TRUE(kbd_create_keyboard());
        }
        take_sent();
        // Goes in through the keyboard itself, not the lookup checked above, so the modes and the
        // terminal class have their say.
        kbd_process_key(get_keyboard(), numpad5, 0, 0, false);
        EXPECT_EQ(escape_bytes(take_sent()), escape_bytes("\xb5"));
        if (made)
            kbd_free_keyboard();
    }
}

// ---- Agreement with the terminfo descriptions of the terminals

// The key of each key capability; function keys are worked out from the entry's numbering.
// Capabilities of keys a PC keyboard lacks map to TK_NONE, which sends nothing.
const std::map<std::string, int>& capability_keys() {
    // Built on the first call and shared from then on. A capability missing here makes key_of
    // return -1 and fails the test. One mapped to TK_NONE compares as an empty string, so it needs
    // a row in the table of differences wherever an entry has it.
    static const std::map<std::string, int> keys = {
        {"kbs", TK_BACKSPACE},
        {"kcbt", TK_MOD_SHIFT | TK_TAB},
        {"kcub1", TK_LEFT},
        {"kcud1", TK_DOWN},
        {"kcuf1", TK_RIGHT},
        {"kcuu1", TK_UP},
        {"khome", TK_HOME},
        {"kHOM", TK_MOD_SHIFT | TK_HOME},
        {"kich1", TK_INSERT_CHAR},
        {"kdch1", TK_DELETE_CHAR},
        {"kil1", TK_INSERT_LINE},
        {"kdl1", TK_DELETE_LINE},
        {"kel", key_clear_line},
        {"ked", TK_CLEAR_SCREEN},
        {"kclr", TK_CLEAR_SCREEN},
        {"kent", TK_ENTER},
        {"knp", TK_PGDN},
        {"kpp", TK_PGUP},
        {"kprt", TK_PRINT},
        {"krpl", key_replace},
        {"krmir", TK_INSERT},
        {"kctab", TK_NONE},
        {"khts", TK_NONE},
        {"ktbc", TK_NONE},
    };
    return keys;
}

// The entries, the emulation type that plays each, and how each numbers its function keys:
// kf<first> is F1, and past the last unshifted key the numbers go on with Shift+F1. kf0 is F10
// where the entry starts at kf1. kF<n> is Shift+F<n> everywhere.
struct KeyEntry {
    const char* entry;
    const char* type;
    // The number the entry gives to F1, 0 or 1.
    int first;
    // How many numbers are plain keys before the shifted ones begin. With 11 for tvi920c, kf12 is
    // Shift+F1.
    int unshifted;
};
const KeyEntry key_entries[] = {
    {"wy50", "wyse50", 1, 20},    {"wy60", "wyse60", 1, 20},   {"tvi910+", "tvi910+", 0, 20},
    {"tvi920c", "tvi920", 1, 11}, {"tvi925", "tvi925", 1, 20}, {"tvi950", "tvi950", 1, 20},
    {"tvi955", "tvi955", 1, 20},  {"vp60", "adds-vp-a2", 1, 20},
    {"viewpoint", "adds-vp-a2", 1, 20}, {"hz1500", "hz1500", 1, 20},
};

// The key of a capability of an entry; -1 when the test does not know it.
int key_of(const KeyEntry& e, const std::string& cap) {
    // Accepts kf or kF followed by digits and nothing else, so stoi below always has a number to
    // read; other names go to the map.
    if (cap.size() > 2 && cap[0] == 'k' && (cap[1] == 'f' || cap[1] == 'F') &&
        cap.find_first_not_of("0123456789", 2) == std::string::npos) {
        int n = std::stoi(cap.substr(2));
        if (cap[1] == 'F')
            return TK_MOD_SHIFT | (TK_F1 + n - 1);
        // Has to come before the renumbering, which would turn 0 into the key code just below F1.
        if (n == 0 && e.first == 1)
            return TK_F10;
        // From here n counts from 1 for each entry: kf0 of tvi910+ becomes 1, which is F1, and
        // kf20 becomes 21, which is Shift+F1.
        n += 1 - e.first;
        if (n > e.unshifted)
            return TK_MOD_SHIFT | (TK_F1 + n - e.unshifted - 1);
        return TK_F1 + n - 1;
    }
    const auto k = capability_keys().find(cap);
    return k == capability_keys().end() ? -1 : k->second;
}

// A row does more than excuse a difference, it requires it: each capability named must really
// differ during the run, or the test fails.
struct KeyDifference {
    const char* entry;
    const char* capabilities;  // blank-separated
    const char* reason;
};

// Where the keyboard and a terminfo entry part ways, and why.
const KeyDifference wyse_key_differences[] = {
    {"wy50", "kent",
     "the entry's Enter is the terminal's Send key (ESC 7), which has a key of its own here; the "
     "keypad Enter is a carriage return"},
    {"wy60", "kent",
     "the entry's Enter is the terminal's Send key (ESC 7), which has a key of its own here; the "
     "keypad Enter is a carriage return"},
    {"tvi920c", "kdch1",
     "the entry calls the DEL key delete-character; the Delete Char key sends ESC W, the Delete "
     "key DEL"},
    {"tvi925", "kclr",
     "the entry's Clear key sends SUB; the family's Clear Screen key sends ESC Y, the clear to "
     "the end of the page that ked names"},
    {"tvi950", "kclr kcud1 ked kel",
     "the 950 and 955 keyboards send ESC *, SYN, ESC y and ESC t for Clear, down, clear to the "
     "end of the page and of the line; the family keyboard sends ESC Y, LF, ESC Y and ESC T for "
     "every TVI model (SYN for down only on the 925)"},
    {"tvi955", "kclr kcud1 ked kel",
     "the 950 and 955 keyboards send ESC *, SYN, ESC y and ESC t for Clear, down, clear to the "
     "end of the page and of the line; the family keyboard sends ESC Y, LF, ESC Y and ESC T for "
     "every TVI model (SYN for down only on the 925)"},
    {"tvi955", "kctab khts ktbc", "a PC keyboard has no tab set and tab clear keys"},
    {"viewpoint", "kf0 kf2 kf3 kf4 kf5",
     "this entry leaves the closing CR off its function keys and counts them from kf0 with gaps "
     "and shifted keys among them; the ADDS keyboard sends STX, the key's character and CR, as "
     "the vp60 entry says"},
    {"hz1500", "kcud1 kcuf1",
     "the Hazeltine keyboard sends down and right with the lead-in, ~ VT and ~ DLE, as it does "
     "up and home; the entry has LF and DLE alone"},
};

// Compares whole names. A plain substring search would find kf2 inside kf20.
bool lists(const char* capabilities, const std::string& cap) {
    std::istringstream names(capabilities);
    std::string name;
    while (names >> name)
        if (name == cap)
            return true;
    return false;
}

const KeyDifference* difference_of(const std::string& entry, const std::string& cap) {
    // An entry may have more than one row, as tvi955 does, so a row with the right entry but
    // without the capability does not end the search.
    for (const KeyDifference& d : wyse_key_differences)
        if (entry == d.entry && lists(d.capabilities, cap))
            return &d;
    return nullptr;
}

// Compares in both directions: a difference without a row fails, and so does a row without a
// difference. The table therefore cannot keep rows that no longer hold.
TEST_F(WyseTest, KeysAgreeWithTheTerminfoEntries) {
    // Entry and capability joined by a blank, for each difference met; the last loop looks the
    // table's names up in it.
    std::set<std::string> seen;
    for (const KeyEntry& e : key_entries) {
        SCOPED_TRACE(e.entry);
        bool ok = false;
        const auto caps = terminfo_strings(e.entry, &ok);
        // Without the entry's strings nothing would be compared and the test would pass empty, so
        // it stops here.
        ASSERT_TRUE(ok && !caps.empty())
            << "infocmp " << e.entry << " failed: install the Debian packages ncurses-bin and "
            << "ncurses-term";
        start(e.type);
        for (const auto& [cap, want] : caps) {
            // Names of key capabilities begin with k; the other strings of the entry describe
            // output and are passed over.
            if (cap[0] != 'k')
                continue;
            const int k = key_of(e, cap);
            ASSERT_GE(k, 0) << cap << " has no key in the test's map";
            const std::string got = k == TK_NONE ? "" : key(k);
            const KeyDifference* d = difference_of(e.entry, cap);
            if (got == want) {
                EXPECT_EQ(d, nullptr) << cap << " agrees now: drop it from its row";
                continue;
            }
            // Recorded before the check for a row, so that the last loop depends only on what was
            // seen to differ.
            seen.insert(std::string(e.entry) + " " + cap);
            EXPECT_NE(d, nullptr) << cap << ": terminfo " << escape_bytes(want) << ", we send "
                                  << escape_bytes(got);
        }
    }
    // Also catches a misspelt capability and one the entry does not have, since neither can have
    // been seen above.
    for (const KeyDifference& d : wyse_key_differences) {
        std::istringstream names(d.capabilities);
        std::string name;
        while (names >> name)
            EXPECT_EQ(seen.count(std::string(d.entry) + " " + name), 1u)
                << d.entry << " " << name << " is listed as a difference but was not seen";
    }
}

}  // namespace

// The status bar's cursor position is the cursor's once a read is taken, wherever the read
// ends: after text runs, controls and sequences, bytes with the eighth bit set among them,
// after a wrap, a scroll and a clear.
TEST_F(WyseTest, StatusPositionFollowsTheCursorAfterEveryRead) {
    const struct {
        const char* type;
        std::string bytes;
    } cases[] = {
        {"wyse50", "ab\xe1\xe2" "c\r\n\x0b" "def\x1b=%(gh\xf0"},
        {"tvi950", "\xc1\xc2 wraps past the end\n\n\n\n\nx\x1b*\xc3"},
        {"adds-vp-a2", "a\xe1\x08\x08z\x1bY##q\xe2"},
        {"wyse60", "\x1b`\x1b&ab\xe1" "cd\x1b=\"%x\xe2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + std::string(" ") + escape_bytes(c.bytes));
        // Runs up to and including the full length: the last round feeds the stream as one read
        // and then an empty one, which must leave the position right as well.
        for (size_t cut = 1; cut <= c.bytes.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            start(c.type, 5, 10);
            feed(c.bytes.substr(0, cut));
            // The field packs row and column into one number, row times 65536 plus column, so row
            // 2, column 3 is 131075. It is checked here even when the cut falls inside a sequence.
            EXPECT_EQ(status_get_field_value(STATUS_BAR_POSITION),
                      get_cursor_row() * 65536 + get_cursor_col());
            feed(c.bytes.substr(cut));
            EXPECT_EQ(status_get_field_value(STATUS_BAR_POSITION),
                      get_cursor_row() * 65536 + get_cursor_col());
        }
    }
}
