/*
 * Feeds raw bytes through the whole engine and checks how the parser cuts them into sequences,
 * strings and text. An observer set by the fixture turns each dispatcher lookup into a line of
 * text in a shared list, which tests compare with the expected codes and parameters. Where no
 * lookup is involved, the evidence is the screen, the sent bytes or whether the parser is idle
 * again. Tests empty the list after starting an engine, so that it holds only the sequences fed
 * afterwards.
 */
#include "emulations/ansi_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ansi_fixture.h"
#include "emulations/ansi_dispatch.h"
#include "emulations/emulations_hooks.h"
#include "engine/seq_params.h"
#include "engine/engine_hooks.h"
#include "engine/screen_geometry.h"
#include "support/scoped_env.h"

namespace {

std::vector<std::string> records;

// Records each sequence as "kind code prefix [params]" when the dispatcher looks it up.
void record(int kind, int code) {
    // A code of -1 is a lookup that found nothing, so unknown sequences are recorded too.
    // Parameters are numbered from 1 and an empty one reads as -1: ESC [ ; 5 H gives "1 43
    // [-1,5]".
    std::string text = std::to_string(kind) + " " + std::to_string(code);
    if (seq_prefix())
        text += std::string(" ") + static_cast<char>(seq_prefix());
    text += " [";
    for (int i = 1; i <= seq_param_count(); ++i)
        text += (i > 1 ? "," : "") + std::to_string(seq_param_at(i));
    records.push_back(text + "]");
}

class AnsiParserTest : public AnsiTest {
protected:
    void SetUp() override {
        AnsiTest::SetUp();
        records.clear();
        // Set once, before any start(): the observer stays in force across the restarts inside a
        // test.
        set_seq_dispatch_observer(&record);
    }
};

// Kinds in the records: 0 ESC, 1 CSI, 2 DCS.
TEST_F(AnsiParserTest, EdgeCasesReachTheDispatcherAsOneCodeWithTheirParameters) {
    // Control bytes inside a sequence do not close it. After ESC [ 1 ; LF the line feed acts at
    // once and the 1 is lost, so 2H arrives with the single parameter 2. CAN likewise drops the
    // collected 1 but leaves the sequence open, so the A after it is still CUU and moves row 3 to
    // row 2 instead of being printed.
    struct Case {
        const char* name;
        const char* type;
        std::string bytes;
        // An empty list means that the bytes were handled without a lookup, as for ESC D outside
        // VT52, where only the cursor shows the effect.
        std::vector<std::string> expected;
        int cursor_row, cursor_col;
    } cases[] = {
        {"ESC ESC [ A is one CUU", "vt420-7", "\x1b[3;3H\x1b\x1b[A", {"1 43 [3,3]", "1 46 []"}, 2,
         3},
        {"a LF inside CSI runs, then CUP gets one parameter", "vt420-7", "\x1b[1;\n2H",
         {"1 43 [2]"}, 2, 1},
        {"colon sub-parameters void the parameter", "vt420-7", "\x1b[38:5:1m", {"1 42 []"}, 1, 1},
        {"an empty parameter is -1", "vt420-7", "\x1b[;5H", {"1 43 [-1,5]"}, 1, 5},
        {"huge parameters are capped", "vt420-7", "\x1b[99999B", {"1 47 [9999]"}, 5, 1},
        {"CAN inside a sequence drops what was collected", "vt420-7", "\x1b[3;3H\x1b[1\x18" "A",
         {"1 43 [3,3]", "1 46 []"}, 2, 3},
        {"ESC [ inside a sequence begins a new one", "vt420-7", "\x1b[1;2\x1b[3H", {"1 43 [3]"}, 3,
         1},
        {"ESC [ inside a sequence begins a new one where C1 bytes are characters", "xterm",
         "\x1b[1;2\x1b[3H", {"1 43 [3]"}, 3, 1},
        {"private marker ?", "vt420-7", "\x1b[?25l", {"1 49 ? [25]"}, 1, 1},
        {"private marker >", "vt420-7", "\x1b[>0c", {"1 88 > [0]"}, 1, 1},
        {"= prefix looks in its own table first", "vt420-7", "\x1b[=2F", {"1 176 = [2]"}, 1, 1},
        {"= prefix falls back to the CSI table", "vt420-7", "\x1b[=2h", {"1 48 = [2]"}, 1, 1},
        {"CSI a is the bidirectional control, never CUF", "vt420-7", "\x1b[5a", {"1 107 [5]"}, 1,
         1},
        {"an unknown intermediate finds no code", "vt420-7", "\x1b&x", {"0 -1 []"}, 1, 1},
        {"8-bit CSI", "vt420-8", "\x9b" "2;4H", {"1 43 [2,4]"}, 2, 4},
        {"ESC D is IND outside VT52", "vt420-7", "\x1b" "D", {}, 2, 1},
        {"ESC D is cursor left in VT52", "vt52", "\x1b" "C\x1b" "D", {"0 152 []", "0 153 []"}, 1,
         1},
        {"VT52 cursor address", "vt52", "\x1bY\"%", {"0 160 []"}, 3, 6},
        {"C1 byte ends a sequence under the C1-as-characters mode", "linux", "\x1b[2\x9b" "A",
         {}, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.type);
        // Without this the sequences of the previous case would still be in the list.
        records.clear();
        feed(c.bytes);
        EXPECT_EQ(records, c.expected);
        EXPECT_EQ(get_cursor_row(), c.cursor_row);
        EXPECT_EQ(get_cursor_col(), c.cursor_col);
    }
}

TEST_F(AnsiParserTest, DeviceControlStringEndsWhenTheBackslashOfItsTerminatorArrives) {
    start("vt420-7");
    // The read ends between the two bytes of the terminator. The ESC alone must neither answer nor
    // close the string, since the backslash may come in a later read.
    feed("\x1bP$qr\x1b");
    EXPECT_EQ(take_sent(), "");
    EXPECT_TRUE(seq_in_string());
    feed("\\");
    // 1;5 is the whole screen of five rows, as no region was set.
    EXPECT_EQ(take_sent(), "\x1bP1$r1;5r\x1b\\");
    EXPECT_FALSE(in_escape_or_program());
}

TEST_F(AnsiParserTest, ScoKeyProgrammingStoresTheTextOfKeysZeroToNine) {
    // Static so that the lambda can reach it without a capture; it therefore has to be cleared by
    // hand.
    static std::vector<std::string> stored;
    stored.clear();
    hook::kbd_set_answerback_string.override_with(
        [](int key, const char* text) {
            stored.push_back(std::string(1, static_cast<char>(key)) + "=" + text);
        });
    start("sco-ansi");
    // The character after the key is the delimiter, here a quote and then a slash. Key A is no
    // digit: its text is consumed up to the closing slash but not stored, and next is shown from
    // column 1.
    feed("\x1bQ1'abc'\x1bQA/x/next");
    EXPECT_EQ(stored, std::vector<std::string>{"1=abc"});
    EXPECT_EQ(screen(), "cursor 1 5\nnext\n\n\n\n\n");
}

TEST_F(AnsiParserTest, TtynameQueryIsAnsweredOnlyOnATelnetSession) {
    static bool connected;
    connected = true;
    // The hook reads the flag at each call, so changing connected later acts on the running engine
    // without a restart.
    hook::is_session_connected.override_with([](Session*) { return connected; });
    hook::get_session_param.override_with([](int) { return 1; });
    hook::get_child_marker_text.override_with([] { return "pts7"; });
    ScopedEnv display("DISPLAY");
    ScopedEnv user("USER");
    setenv("DISPLAY", ":0", 1);
    setenv("USER", "ann", 1);
    start("vt420-7");
    // The reply joins the marker text, DISPLAY and USER with dashes behind /dev/.
    feed("\x1bttyname\x1b");
    EXPECT_EQ(take_sent(), "/dev/pts7-:0-ann\n");
    // Elsewhere the "t" is dropped and the ESC combines with the byte after it.
    connected = false;
    feed("\x1bt[2J");
    EXPECT_EQ(take_sent(), "");
    EXPECT_FALSE(in_escape_or_program());
}

TEST_F(AnsiParserTest, SiemensFileSeparatorAddressesTheCursor) {
    start("siemens", 5, 10);
    // Both address bytes are offset by 32: the exclamation mark (33) is row 1 and the percent sign
    // (37) is column 5. The x is then written there, leaving the cursor on column 6.
    feed("\x1c!%x");
    EXPECT_EQ(get_cursor_row(), 1);
    EXPECT_EQ(get_cursor_col(), 6);
    EXPECT_EQ(screen(), "cursor 1 6\n    x\n\n\n\n\n");
}

TEST_F(AnsiParserTest, BytesPastTheEscapeBufferAreDropped) {
    start("vt420-7");
    // The sequence stays open until its final B however many digits are dropped; if it ended
    // early, the remaining digits would be printed.
    feed("\x1b[" + std::string(3000, '1') + ";" + std::string(300, '2') + "B");
    EXPECT_FALSE(in_escape_or_program());
    feed("ok");
    // Skips the cursor line and looks at row 1: ok standing alone there shows that no digit leaked
    // and that the B moved nothing.
    EXPECT_EQ(screen().substr(screen().find('\n') + 1, 3), "ok\n");
}

// Control strings leave nothing on the screen; the text after them lands at the cursor.
TEST_F(AnsiParserTest, ControlStringsAreConsumedAndTheTextAfterThemIsShown) {
    struct Case {
        const char* name;
        const char* type;
        std::string bytes;
    } cases[] = {
        {"OSC ended by BEL", "xterm", "\x1b]0;a title; more\x07X"},
        {"OSC ended by ST", "xterm", "\x1b]2;title\x1b\\X"},
        {"8-bit OSC", "vt420-8", "\x9d" "0;t\x9cX"},
        {"APC", "vt420-7", "\x1b_apc text\x1b\\X"},
        {"PM", "vt420-7", "\x1b^pm text\x1b\\X"},
        {"SOS", "vt420-7", "\x1bXsos text\x1b\\X"},
        {"unknown DCS", "vt420-7", "\x1bPzz;zz\x1b\\X"},
        {"DCS with no effect", "vt420-7", "\x1bP1;2pdata\x1b\\X"},
        {"user-defined keys", "vt420-7", "\x1bP1;1|17/414243;18/44\x1b\\X"},
        {"script string with parameters", "vt420-7", "\x1bP1$tsystem rm\x1b\\X"},
        {"linux palette: seven hex digits", "linux", "\x1b]P0a1b2c3X"},
        {"linux palette reset", "linux", "\x1b]RX"},
        {"linux title still ends at BEL", "linux", "\x1b]0;title\x07X"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(c.type);
        feed(c.bytes);
        // One result fits all cases: an X in column 1 means that no byte of the string was shown
        // and that the string did not swallow the text after it. The seven-digit palette string
        // has no terminator, so there the digit count alone decides.
        EXPECT_EQ(screen(), "cursor 1 2\nX\n\n\n\n\n");
        EXPECT_FALSE(in_escape_or_program());
    }
}

// Bytes that arrive together are taken in runs (a sequence's parameters, the whole of ESC [ ...
// final, printable text); one read per byte must give the same screen, replies and sequences.
TEST_F(AnsiParserTest, BytesActAlikeInOneReadAndOneReadEach) {
    struct Case {
        const char* type;
        std::string bytes;
    } cases[] = {
        {"xterm", "ab\x1b[3;5Hc\x1b[1;31;42mAB\x1b[0mC\x1b[38;5;196mr\x1b[m"},
        {"xterm", "\x1b[2J\x1b[H\x1b[?7l0123456789abc\x1b[?7h\x1b[5;9Hxyz"},
        {"xterm", "x\x1b[1;\n2Hy\x1b[3;3H\x1b[1\x18" "Az\x1b[2\b4Hq"},
        {"xterm", "a\x1b[1;2\x1b[3Hb\x1b[2;\x1b[4;4Hc"},
        {"xterm", "\x1b(0lqk\x1b(B\x1b#8\x1b" "7\x1b[2;2HX\x1b" "8Y\x1b\x1b[Bw"},
        {"xterm", "\x1b]0;title\x07a\x1bP$q\"p\x1b\\b\x1b[6n\x1b[c"},
        {"xterm", "\x1b[" + std::string(1200, '1') + "mok\x1b[4;1Hd\xc3\xa9j\xc3\xa0"},
        {"linux", "\x1b[1;5r\x1b[5;1H1\n2\n3\n4\n5\n6\x1b[r\x1b]P0a1b2c3X\x1b]RY"},
        {"vt220-7", "\x1b[2;3Ha\x1b[7mb\x1b[m\x1b" "Dc\x1b[0c\x1bMd"},
        {"vt420-8", "\x9b" "2;2He\x1b[4hf\x1b[4l\x1b[1@g"},
        {"sco-ansi", "\x1bQ1'abc'\x1b[2;2Hx\x1b[=1Fy"},
        {"vt52", "\x1bY$%x\x1b" "Ay\x1b<\x1b[3;3Hz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + escape_bytes(c.bytes));
        start(c.type);
        records.clear();
        feed(c.bytes);
        // take_sent() also moves past the replies of this run, so the second dump holds only its
        // own.
        const std::string whole = replay_dump(DumpOptions{true, true}, take_sent());
        // A copy, because the list is emptied for the second run.
        const std::vector<std::string> whole_records = records;
        start(c.type);
        records.clear();
        // feed() drains the host before it returns, so each byte is a read of its own.
        for (char b : c.bytes)
            feed(std::string(1, b));
        EXPECT_EQ(replay_dump(DumpOptions{true, true}, take_sent()), whole);
        EXPECT_EQ(records, whole_records);
    }
}

TEST_F(AnsiParserTest, HexNumbers) {
    EXPECT_EQ(parse_hex_number("1aF", 3), 0x1AF);
    // One bad digit fails the whole number; the valid 1 before it is not returned.
    EXPECT_EQ(parse_hex_number("1g", 2), -1);
    // Length 0 gives 0 and not -1, so a caller that must tell an empty field from a zero has to
    // check the length itself.
    EXPECT_EQ(parse_hex_number("12", 0), 0);
}

}  // namespace
