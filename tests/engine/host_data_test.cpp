#include "engine/host_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "display/display_hooks.h"
#include "engine/screen_update.h"
#include "engine/char_code.h"
#include "engine/charsets.h"
#include "engine/code_pages.h"
#include "engine/engine_hooks.h"
#include "engine/host_buffers.h"
#include "engine/rendition.h"
#include "engine/term_modes.h"
#include "road_fixture.h"
#include "support/fake_clock.h"
#include "settings/hooks.h"

namespace {

constexpr int mode_keep_8th_bit = 4;
constexpr int mode_scroll_speed = 95;
constexpr int mode_cr_as_crlf = 329;

class ReceiveTest : public RoadTest {};

TEST_F(ReceiveTest, ScrollSpeedSetsTheReadSizeAndPacedPassesReadOnce) {
    FakeClock clock;  // standing still: the time slice never ends
    set_clock(&clock);
    struct Case {
        const char* what;
        int cls;
        bool smooth;
        int speed;  // mode 95
        int left, right;
        int limit;
        bool paced;  // one read per pass; otherwise the pass drains what waits
    };
    const Case cases[] = {
        {"smooth scroll: one margin width", class_vt220_7bit, true, 0, 1, 80, 80, true},
        {"smooth scroll between side margins", class_vt220_7bit, true, 0, 11, 50, 40, true},
        {"Page: the view's rows", class_vt220_7bit, false, 1, 1, 80, 24 * 80, true},
        {"\"4\": four lines", class_vt220_7bit, false, 4, 1, 80, 4 * 80, true},
        {"\"128\": 128 lines", class_vt220_7bit, false, 9, 1, 80, 128 * 80, true},
        {"Unlimited: capped at 30000", class_vt220_7bit, false, 0, 1, 80, 30000, false},
        {"an unknown speed counts as 4 lines", class_vt220_7bit, false, 42, 1, 80, 320, true},
        {"HP: always 30000", class_hp, true, 0, 1, 80, 30000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use_class(c.cls);
        store_term_mode_flag(TM_SMOOTH_SCROLL, c.smooth);
        store_term_mode_value(mode_scroll_speed, c.speed);
        set_margins(c.left, c.right);
        EXPECT_EQ(host_read_paced(), c.paced);
        host.limits.clear();
        host.queue(std::string(40000, 'x'));
        EXPECT_EQ(pump_host_data(), 1);
        ASSERT_FALSE(host.limits.empty());
        EXPECT_EQ(host.limits[0], c.limit);
        if (c.paced) {
            EXPECT_EQ(host.limits.size(), 1u);
            EXPECT_EQ(host.replies.front().data.size(), 40000u - c.limit);
        } else {
            // The rest, then the read that finds nothing more.
            EXPECT_EQ(host.limits.size(), 3u);
            EXPECT_TRUE(host.replies.empty());
        }
        EXPECT_FALSE(host_drain_cut_short());
        host.replies.clear();
    }
    set_clock(nullptr);
}

TEST_F(ReceiveTest, UnpacedPassDrainsWaitingBlocksUntilItsTimeSliceEnds) {
    FakeClock clock;
    set_clock(&clock);
    char line[16];
    for (int i = 0; i < 40; ++i) {
        std::snprintf(line, sizeof line, "line %02d\r\n", i);
        host.queue(line);
    }
    // Every read takes 7 ms: the 20 ms slice ends after the third block.
    host.read_clock = &clock;
    host.read_ms = 7;
    store_term_mode_value(mode_scroll_speed, 0);  // Unlimited, the setup's default
    hooks_reset_log();
    EXPECT_EQ(pump_host_data(), 1);
    EXPECT_EQ(host.replies.size(), 37u);
    EXPECT_TRUE(host_drain_cut_short()) << "more was coming when the slice ended";
    // The whole pass is painted once: one display bracket around all its blocks.
    EXPECT_EQ(hook_call_count("sys_display_end_put_text"), 1);

    // The next pass goes on where it stopped, until a read finds nothing.
    host.read_ms = 0;
    EXPECT_EQ(pump_host_data(), 1);
    EXPECT_TRUE(host.replies.empty());
    EXPECT_FALSE(host_drain_cut_short());
    EXPECT_EQ(pump_host_data(), 0);
    // Nothing was lost or taken twice.
    EXPECT_EQ(row(1), "line 17");
    EXPECT_EQ(row(23), "line 39");
    set_clock(nullptr);
}

// Hold Screen turned on while a pass drains stops it after that block, as the next poll would
// not read: what the pass takes in does not depend on how much of its slice was left. Released,
// the reading goes on where it stopped, nothing lost or taken twice.
TEST_F(ReceiveTest, HoldScreenFromTheHostEndsThePassAfterItsBlock) {
    FakeClock clock;  // standing still: only the hold can end the pass early
    set_clock(&clock);
    char line[16];
    for (int i = 0; i < 10; ++i) {
        std::snprintf(line, sizeof line, "line %02d\r\n", i);
        host.queue(line);
    }
    store_term_mode_value(mode_scroll_speed, 0);
    // The host's sequence for it stands in the fourth block.
    static int blocks;
    blocks = 0;
    hook::printer_hold_output.override_with([](bool hold) {
        if (hold && ++blocks == 4)
            store_term_mode_on(TM_SCROLL_LOCK);
    });
    EXPECT_EQ(pump_host_data(), 1);
    EXPECT_EQ(host.replies.size(), 6u);
    EXPECT_EQ(row(4), "line 03");
    EXPECT_EQ(row(5), "");
    host.limits.clear();
    poll_host();
    EXPECT_TRUE(host.limits.empty()) << "nothing is read while the screen is held";
    reset_term_mode(TM_SCROLL_LOCK);
    poll_host();
    EXPECT_TRUE(host.replies.empty());
    EXPECT_EQ(row(5), "line 04");
    EXPECT_EQ(row(10), "line 09");
    set_clock(nullptr);
}

// Bytes of a read after the control that put the screen on hold wait for the release, and belong
// to the link they came from: if it is lost while the screen is held, or another link takes its
// place, they are dropped, and a new connection's bytes come first on its own.
TEST_F(ReceiveTest, BytesKeptByAHoldAreDroppedWithTheirLink) {
    // The bell stands in for a host's Hold Screen sequence.
    store_term_mode_on(TM_WARNING_BELL);
    hook::sys_beep.override_with([] { store_term_mode_on(TM_SCROLL_LOCK); });
    struct Road {
        const char* what;
        void (*between)(FakeHostIo* host, FakeHostIo* other);
        const char* shown;
    } roads[] = {
        {"released", [](FakeHostIo*, FakeHostIo*) {}, "abcdnew"},
        {"link lost and made again while held",
         [](FakeHostIo* host, FakeHostIo*) {
             host->connected = false;
             poll_host();
             host->connected = true;
         },
         "abnew"},
        {"link lost, seen only at the release",
         [](FakeHostIo* host, FakeHostIo*) {
             host->connected = false;
             reset_term_mode(TM_SCROLL_LOCK);
             poll_host();
             host->connected = true;
         },
         "abnew"},
        {"another link in its place",
         [](FakeHostIo* host, FakeHostIo* other) {
             set_host_io(other);
             other->queue("new");
             (void)host;
         },
         "abnew"},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.what);
        erase_buffer();
        move_cursor(1, 1);
        FakeHostIo other;
        receive("ab\acd");
        EXPECT_EQ(row(1), "ab");
        ASSERT_TRUE(is_term_mode_on(TM_SCROLL_LOCK));
        road.between(&host, &other);
        if (host_io() == &host)
            host.queue("new");
        reset_term_mode(TM_SCROLL_LOCK);
        for (int pass = 0; pass < 4; ++pass)
            poll_host();
        EXPECT_EQ(row(1), road.shown);
        set_host_io(&host);
    }
}

TEST_F(ReceiveTest, TextCrAndLfReachTheScreen) {
    receive("hello\r\nworld");
    EXPECT_EQ(row(1), "hello");
    EXPECT_EQ(row(2), "world");
    EXPECT_EQ(get_cursor_row(), 2);
    EXPECT_EQ(get_cursor_col(), 6);
}

TEST_F(ReceiveTest, CrShownAsCrLfMakesOneLineFeedNotTwo) {
    store_term_mode_on(mode_cr_as_crlf);
    receive("a\r\nb\rc");
    EXPECT_EQ(row(1), "a");
    EXPECT_EQ(row(2), "b");
    EXPECT_EQ(row(3), "c");
}

TEST_F(ReceiveTest, LongRunWrapsAndScrollsAtTheBottom) {
    move_cursor(24, 1);
    receive(std::string(80, 'a') + "b");
    EXPECT_EQ(row(23), std::string(80, 'a'));
    EXPECT_EQ(row(24), "b");
    EXPECT_EQ(get_cursor_col(), 2);
}

TEST_F(ReceiveTest, RunEndingAtTheMarginWaitsToWrap) {
    receive(std::string(80, 'a'));
    EXPECT_EQ(get_cursor_col(), 80);
    EXPECT_TRUE(get_pending_wrap());
    receive("b");
    EXPECT_EQ(row(2), "b");
    // Without autowrap the last character keeps taking the last cell.
    store_term_mode_off(TM_AUTOWRAP);
    move_cursor(5, 78);
    receive("xyz!");
    EXPECT_EQ(row(5), std::string(77, ' ') + "xy!");
}

// The host's bytes in one block take the lean road for text, CR, LF and the cursor-position and
// rendition sequences; one byte a block sends every sequence through the parser byte by byte.
// Both must leave the same screen, cursor, rendition and escape buffer.
// After a transfer that failed or was cancelled, the peer's data still in flight is read and
// dropped; the screen gets the line back once it has been quiet for the time asked.
TEST_F(ReceiveTest, BytesAreDroppedUntilTheLineIsQuiet) {
    FakeClock clock;
    set_clock(&clock);
    host_discard_until_quiet(500, 20000);
    for (const char* block : {"\x1b[2J junk", "more junk", "\x1b[i print"}) {
        host.queue(block);
        EXPECT_EQ(pump_host_data(), 1);
        clock.now += 400;
    }
    EXPECT_EQ(row(1), "");
    EXPECT_TRUE(host_discarding());
    clock.now += 200;
    host.queue("prompt$ ");
    EXPECT_EQ(pump_host_data(), 1);
    EXPECT_EQ(row(1), "prompt$");
    EXPECT_FALSE(host_discarding());
    set_clock(nullptr);
}

// The text a transfer names at the end of what was dropped (here all of it) reaches the screen
// whole once the line is quiet, however small the reads, and before what the host sends next.
TEST_F(ReceiveTest, TextKeptFromTheDroppedDataComesWholeAndFirst) {
    FakeClock clock;
    set_clock(&clock);
    store_term_mode_on(TM_SMOOTH_SCROLL);  // reads of one line
    host_discard_until_quiet(500, 20000, [](const uint8_t*, int) { return 0; });
    const std::string kept = std::string(70, 'a') + "\r\n" + std::string(70, 'b') + "\r\n";
    host.queue(kept);
    EXPECT_EQ(pump_host_data(), 1);
    EXPECT_EQ(row(1), "");
    clock.now += 600;
    host.queue("prompt$ ");
    for (int passes = 0; passes < 10; ++passes)
        pump_host_data();
    EXPECT_EQ(row(1), std::string(70, 'a'));
    EXPECT_EQ(row(2), std::string(70, 'b'));
    EXPECT_EQ(row(3), "prompt$");
    set_clock(nullptr);
}

// A key typed while the line is not yet quiet ends the dropping: the host's text kept so far
// (the shell's last output line and prompt after the peer's end) still comes, before the echo.
TEST_F(ReceiveTest, TextKeptFromTheDroppedDataOutlivesAKeyTyped) {
    FakeClock clock;
    set_clock(&clock);
    host_discard_until_quiet(500, 20000, [](const uint8_t*, int) { return 0; });
    host.queue("after-sb-rc=128\r\n");
    EXPECT_EQ(pump_host_data(), 1);
    clock.now += 100;
    host.queue("host$ ");
    EXPECT_EQ(pump_host_data(), 1);
    EXPECT_EQ(row(1), "");
    clock.now += 100;
    host_discard_stop();  // what a typed key does first
    EXPECT_FALSE(host_discarding());
    host.queue("ls");  // the host's echo of the typed keys
    for (int passes = 0; passes < 5; ++passes)
        pump_host_data();
    EXPECT_EQ(row(1), "after-sb-rc=128");
    EXPECT_EQ(row(2), "host$ ls");
    set_clock(nullptr);
}

// A call waiting for the line to fall quiet runs once the host has sent nothing for its time
// (the bytes meanwhile are shown), or at once when the user types.
TEST_F(ReceiveTest, ACallWaitsForTheLineToFallQuietOrAKeyTyped) {
    FakeClock clock;
    set_clock(&clock);
    static int calls;
    calls = 0;
    host_call_when_quiet(500, 20000, [] { ++calls; });
    for (const char* block : {"still ", "talking"}) {
        host.queue(block);
        EXPECT_EQ(pump_host_data(), 1);
        clock.now += 400;
    }
    EXPECT_EQ(row(1), "still talking");
    EXPECT_EQ(calls, 0);
    clock.now += 100;
    pump_host_data();
    EXPECT_EQ(calls, 1);
    host_call_when_quiet(500, 20000, [] { ++calls; });
    host_discard_stop();  // what a typed key does first
    EXPECT_EQ(calls, 2);
    clock.now += 1000;
    pump_host_data();
    EXPECT_EQ(calls, 2);
    set_clock(nullptr);
}

class PlainStreamTest : public ReceiveTest {
protected:
    void start_over(const charset_state_record& sets) {
        erase_buffer();
        move_cursor(1, 1);
        clear_pending_wrap();
        clear_cur_attr();
        reset_cur_colors();
        charset_state() = sets;
        escape_reset();
    }
    // Rows 1 to 4 and 23, 24 as cell codes with their attribute and colour, then the cursor,
    // the pending wrap, the rendition and the escape buffer.
    static std::vector<std::string> snapshot() {
        std::vector<std::string> rows;
        for (int r : {1, 2, 3, 4, 23, 24}) {
            std::string line;
            for (int c = 1; c <= get_screen_cols(); ++c) {
                const int o = cell_offset(r, c);
                char cell[24];
                std::snprintf(cell, sizeof cell, "%x/%x/%x ", get_char(o), get_attr(o),
                              get_color(o));
                line += cell;
            }
            rows.push_back(line);
        }
        char state[96];
        std::snprintf(state, sizeof state, "cursor %d:%d wrap %d attr %x colour %x", get_cursor_row(),
                      get_cursor_col(), get_pending_wrap() ? 1 : 0, get_cur_attr(), get_cur_color());
        rows.push_back(state);
        rows.push_back(std::string(escape_buffer(), static_cast<size_t>(escape_length())));
        return rows;
    }
};

TEST_F(PlainStreamTest, WholeBlocksLeaveWhatByteByByteLeaves) {
    store_term_mode_value(mode_scroll_speed, 0);  // a whole block in one read
    store_term_mode_value(TM_PRINT_STATE, 0);     // no printing, or every byte goes the long way
    struct Case {
        const char* what;
        int cls;
        std::string bytes;
    };
    const Case cases[] = {
        {"positions, colours and text", class_vt220_7bit,
         "\x1b[3;5HAB\x1b[1;31;42mCD\x1b[0mE\x1b[4fF\x1b[;7HG\x1b[mH"},
        {"the same where ESC [ goes to the parser", class_xterm,
         "\x1b[3;5HAB\x1b[1;31;42mCD\x1b[0mE\x1b[4fF\x1b[;7HG\x1b[mH"},
        {"positions past the screen are kept on it", class_xterm, "\x1b[99;999Hz\x1b[0;0Hy"},
        {"a run to the margin waits, the next wraps", class_vt220_7bit,
         "\x1b[1;77Habcd\x1b[7mef\x1b[2;79Hgh"},
        {"line feeds at the bottom scroll", class_xterm,
         "\x1b[23;1Hone\r\ntwo\r\nthree\n\rfour"},
        {"other sequences and controls between", class_xterm,
         "ab\x1b[2Jcd\x1b[?7l\x1b[1;79Hxyz\x1b[?7h\tq\x08r\x1b[5;5r\x1b[2;2Hs"},
        {"a double-width line", class_xterm, "\x1b[2;1H\x1b#6abc\x1b[2;38Hxyz\r\nq"},
        {"sequences back to back up to one the lean road leaves", class_xterm,
         "\x1b[5;5H\x1b[1;31m\x1b[2;3HX\x1b[1;34m\x1b[2JY\x1b[m\x1b[?25lZ\x1b[4;4H\x1b[?25h"},
        {"character sets designated and shifted between runs", class_vt220_7bit,
         "ab\x1b(0qx\x1b[2;2Hqx\x1b(Bcd\x1b*0\x1bnqq\x1b}ee\x1bNqff\x0eqq\x0fgg"},
        {"eighth-bit bytes and DEL inside runs", class_xterm, "ab\xe9\xfc" "cd\x7f e"},
        // Last: SGR 12 leaves control characters shown, which keeps every later byte off the
        // lean road.
        {"character sets chosen by SGR", class_linux, "a\x1b[11mb\x1b[10mc\x1b[12md"},
    };
    const charset_state_record sets = charset_state();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use_class(c.cls);
        start_over(sets);
        for (char b : c.bytes)
            receive(std::string(1, b));
        const std::vector<std::string> byte_by_byte = snapshot();
        // Whole blocks with every sequence left to the usual road of the class.
        start_over(sets);
        hook::ansi_take_plain_csi.override_with([](const uint8_t*, int, bool*) { return 0; });
        receive(c.bytes);
        hook::ansi_take_plain_csi.clear_override();
        EXPECT_EQ(snapshot(), byte_by_byte) << "sequences taken whole by the class's road";
        start_over(sets);
        hook::ansi_take_plain_csi.reset_calls();
        receive(c.bytes);
        EXPECT_EQ(snapshot(), byte_by_byte) << "the lean road";
        if (c.bytes.find("\x1b[") != std::string::npos) {
            EXPECT_GT(hook::ansi_take_plain_csi.calls(), 0u) << "the lean road was not taken";
        }
    }
}

TEST_F(PlainStreamTest, SettingsThatLookAtEveryByteKeepTheirEffect) {
    store_term_mode_value(mode_scroll_speed, 0);
    use_class(class_xterm);
    const charset_state_record sets = charset_state();
    // CR as CR LF: one line feed for CR LF.
    store_term_mode_on(mode_cr_as_crlf);
    receive("\x1b[1;1Ha\r\nb\rc");
    EXPECT_EQ(row(1), "a");
    EXPECT_EQ(row(2), "b");
    EXPECT_EQ(row(3), "c");
    store_term_mode_off(mode_cr_as_crlf);
    // Controls shown as characters.
    start_over(sets);
    store_term_mode_on(TM_SHOW_CONTROLS);
    receive("a\x1b[2;2Hb");
    EXPECT_EQ(get_cursor_row(), 1) << "the sequence is shown, not run";
    store_term_mode_off(TM_SHOW_CONTROLS);
    // The data hook gets the text of each line.
    static std::vector<std::string> lines;
    lines.clear();
    set_data_hook(
        [](const int32_t* line, int n, void*) {
            lines.emplace_back(line, line + n);
            return true;
        },
        nullptr);
    start_over(sets);
    receive("\x1b[31mred\x1b[0m text\r\nnext\r\n");
    set_data_hook(nullptr, nullptr);
    EXPECT_EQ(lines, (std::vector<std::string>{"red text", "next"}));
}

class Utf8ReceiveTest : public ReceiveTest {
protected:
    void SetUp() override {
        ReceiveTest::SetUp();
        store_term_mode_on(mode_keep_8th_bit);
        store_term_mode_on(TM_EIGHT_BIT_DATA);
        setup_code_tables();
        convert_object()->utf8_data = true;
    }
    // The internal codes of row 1, first n cells.
    static std::vector<int> codes(int n) {
        std::vector<int> v;
        for (int c = 1; c <= n; ++c)
            v.push_back(get_char(cell_offset(1, c)));
        return v;
    }
};

TEST_F(Utf8ReceiveTest, SequenceSplitAcrossReadsGivesOneCharacter) {
    receive("a\xC3");
    receive("\251b");
    EXPECT_EQ(codes(3), (std::vector<int>{'a', unicode_to_internal(0xE9), 'b'}));
    EXPECT_EQ(get_cursor_col(), 4);
    receive("\xE2\x82");
    receive("\xAC");
    EXPECT_EQ(get_cursor_col(), 5);
    EXPECT_NE(get_char(cell_offset(1, 4)), 0);
}

TEST_F(Utf8ReceiveTest, MalformedBytesBecomeBlanksAndNeverStopTheText) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string shown;
    };
    const Case cases[] = {
        {"a byte never used in UTF-8", "A\377B", "A B"},
        {"a continuation without a lead", "A\200B", "A B"},
        {"a sequence cut by plain text", "A\342\202B", "A B"},
        {"an overlong NUL", "A\300\200B", "A B"},
        {"a surrogate", "A\355\240\200B", "A B"},
        {"a character above U+FFFF", "A\360\237\230\200B", "A B"},
        {"a five-byte form", "A\370\210\200\200\200B", "A B"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        erase_buffer();
        move_cursor(1, 1);
        receive(c.bytes);
        EXPECT_EQ(row(1), c.shown);
        for (int col = 1; col <= 4; ++col)
            EXPECT_NE(get_char(cell_offset(1, col)), 0);
    }
}

TEST_F(ReceiveTest, EscapeBufferRefusesBytesPast999) {
    escape_reset();
    for (int i = 0; i < ESCAPE_MAX; ++i)
        ASSERT_TRUE(escape_append('0' + i % 10));
    EXPECT_FALSE(escape_append('x'));
    EXPECT_EQ(escape_length(), ESCAPE_MAX);
    EXPECT_EQ(escape_buffer()[ESCAPE_MAX], 0);
    EXPECT_EQ(escape_last(), '0' + (ESCAPE_MAX - 1) % 10);
    EXPECT_TRUE(escape_unappend());
    EXPECT_EQ(escape_length(), ESCAPE_MAX - 1);
    escape_reset();
    EXPECT_FALSE(escape_unappend());
    EXPECT_EQ(escape_last(), 0);
}

// Records the sequences that the ESC [ fast path hands to the parser whole; everything else goes
// through the parser byte by byte. The plain road, which would take short sequences before the
// fast path sees them, takes none.
struct FastPathRecorder {
    static inline std::vector<std::string> executed;

    static void install() {
        executed.clear();
        hook::csi_execute_text.override_with(
            [](const char* text, int n) { executed.emplace_back(text, static_cast<size_t>(n)); });
        hook::ansi_take_plain_csi.override_with([](const uint8_t*, int, bool*) { return 0; });
    }
};

TEST_F(ReceiveTest, FastCsiPathTakesOnlySequencesThatFit) {
    store_term_mode_value(mode_scroll_speed, 0);  // the whole sequence in one read
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> executed;
        int escape_length;  // what the parser holds afterwards
        std::string shown;
    };
    const std::string params_999 = std::string(998, '1') + "m";
    const std::string params_5000 = std::string(4999, '2') + "m";
    const Case cases[] = {
        {"a short sequence", "\x1b[1;2Hab", {"1;2H"}, 0, "ab"},
        {"999 bytes: the longest that fits", "\x1b[" + params_999 + "ab", {params_999}, 0, "ab"},
        {"5000 bytes go byte by byte", "\x1b[" + params_5000 + "hello", {}, ESCAPE_MAX, "hello"},
        // The parser holds the CSI and the parameters so far.
        {"a sequence cut by the block's end", "\x1b[12", {}, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FastPathRecorder::install();
        escape_reset();
        erase_buffer();
        move_cursor(1, 1);
        receive(c.bytes);
        EXPECT_EQ(FastPathRecorder::executed, c.executed);
        EXPECT_EQ(escape_length(), c.escape_length);
        EXPECT_EQ(row(1), c.shown);
    }
    // The cut sequence goes on in the next block: CUP to row 12.
    EXPECT_TRUE(hook::in_escape_or_program());
    receive(";5Hx");
    EXPECT_TRUE(FastPathRecorder::executed.empty());
    EXPECT_FALSE(hook::in_escape_or_program());
    EXPECT_EQ(row_text(12, 5, 1), "x");
    EXPECT_EQ(get_cursor_row(), 12);
    EXPECT_EQ(get_cursor_col(), 6);
}

TEST_F(ReceiveTest, EscFinalsStandForC1ControlsInTheClassesThatTakeThem) {
    std::vector<int> dispatched;
    static std::vector<int>* seen;
    seen = &dispatched;
    hook::handle_control_char.override_with([](int code) { seen->push_back(code); });
    hook::ansi_host_char.override_with([](int b) { seen->push_back(-b); });
    receive("\x1b" "D\x1b" "c");
    EXPECT_EQ(dispatched, (std::vector<int>{0x84, -27}));  // IND; ESC c goes to the parser
    dispatched.clear();
    use_class(class_vt100);
    receive("\x1b" "D");
    EXPECT_EQ(dispatched, (std::vector<int>{-27}));
}

TEST_F(ReceiveTest, SubCancelsTheSequenceAndIsShownAsOneCharacter) {
    // A finished sequence leaves its bytes in the escape buffer, the parser idle.
    receive("\x1b[1m");
    ASSERT_FALSE(hook::in_escape_or_program());
    ASSERT_GT(escape_length(), 0);
    receive("a\x1a" "b");
    EXPECT_EQ(escape_length(), 0);
    EXPECT_EQ(get_cursor_col(), 4);
    EXPECT_EQ(row_text(1, 1, 1), "a");
    EXPECT_EQ(row_text(1, 3, 1), "b");
}

TEST_F(ReceiveTest, LostLinkIsReportedOnceWithTheErrorNumber) {
    static std::vector<intptr_t> params;
    params.clear();
    hook::sys_on_session_closed.override_with([](const void*, intptr_t reason, intptr_t close) {
        EXPECT_EQ(close, 1);
        params.push_back(reason);
    });
    host.queue_result(-1 - 104);  // ECONNRESET
    host.queue_result(-1 - 104);
    EXPECT_EQ(pump_host_data(), 0);
    EXPECT_EQ(pump_host_data(), 0);
    EXPECT_EQ(params, (std::vector<intptr_t>{104}));
    // The host's normal close answers -1: reason 0.
    host.queue("x");
    EXPECT_EQ(pump_host_data(), 1);
    host.queue_result(-1);
    EXPECT_EQ(pump_host_data(), 0);
    EXPECT_EQ(params, (std::vector<intptr_t>{104, 0}));
    // Nothing is read while the link is down.
    host.connected = false;
    host.limits.clear();
    EXPECT_EQ(pump_host_data(), 0);
    EXPECT_TRUE(host.limits.empty());
}

TEST_F(ReceiveTest, PassOpensAndClosesEveryBracket) {
    receive("abc");
    EXPECT_EQ(hook_call_count("sys_display_start_put_text"),
              hook_call_count("sys_display_end_put_text"));
    EXPECT_EQ(hook_call_count("status_disable_host_fields"),
              hook_call_count("status_enable_host_fields"));
    EXPECT_EQ(screen_update_depth(), 0);
    EXPECT_EQ(exchange_batch_flag(0), 0);
}

TEST_F(ReceiveTest, IbmRecordsAreAssembledAcrossReadsUpTo30000Bytes) {
    static std::vector<size_t> blocks;
    blocks.clear();
    hook::ibm_data_stream_input.override_with(
        [](const uint8_t*, int n) { blocks.push_back(static_cast<size_t>(n)); });
    use_class(class_ibm3270);
    host.queue(std::string(20000, 'a'));
    EXPECT_EQ(pump_host_data(), 1);
    EXPECT_TRUE(blocks.empty());
    EXPECT_TRUE(is_term_mode_on(TM_IBM_RECORD_ASSEMBLING));
    // More than 30000 bytes without an end of record are processed as one record.
    host.queue(std::string(20000, 'b'));
    EXPECT_EQ(pump_host_data(), 1);
    EXPECT_EQ(blocks, (std::vector<size_t>{40000}));
    EXPECT_FALSE(is_term_mode_on(TM_IBM_RECORD_ASSEMBLING));
    // An end-of-record mark ends a record at once.
    host.queue("abc", RECORD_MARK_END);
    EXPECT_EQ(pump_host_data(), 1);
    EXPECT_EQ(blocks, (std::vector<size_t>{40000, 3}));
    EXPECT_EQ(hook_call_count("ibm_end_of_record"), 2);
}

TEST_F(ReceiveTest, PollIsSkippedWhileHeldOrBusy) {
    constexpr int mode_type_back = 168;
    struct Case {
        const char* what;
        bool busy;
        bool scroll_lock;
        bool ibm;
        bool type_back;
        int comm_type;
        bool polled;
    };
    const Case cases[] = {
        {"a plain poll", false, false, false, false, 1, true},
        {"busy", true, false, false, false, 1, false},
        {"scroll lock", false, true, false, false, 1, false},
        {"scroll lock in an IBM session", false, true, true, false, 1, true},
        {"scroll lock and type-back in an IBM session", false, true, true, true, 1, false},
        {"a connection type that is never polled", false, false, false, false, 13, false},
    };
    static int comm_type;
    hook::get_session_param.override_with([](int) { return comm_type; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_host_poll_busy(c.busy);
        store_term_mode_flag(TM_SCROLL_LOCK, c.scroll_lock);
        store_term_mode_flag(TM_IBM_SESSION, c.ibm);
        store_term_mode_flag(mode_type_back, c.type_back);
        comm_type = c.comm_type;
        host.limits.clear();
        poll_host();
        EXPECT_EQ(!host.limits.empty(), c.polled);
    }
    set_host_poll_busy(false);
}

}  // namespace
