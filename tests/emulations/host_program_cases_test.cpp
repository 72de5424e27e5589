// What the character-cell emulations make of the sequences their hosts' terminfo entries send,
// each type set up as the Connect dialog gives it to a user: one table of host bytes and the
// cursor and screen they leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replay_harness.h"
#include "support/melvoro_test.h"

namespace {

constexpr int case_rows = 3;
constexpr int case_cols = 10;

struct Case {
    const char* type;
    std::string input;
    int row;
    int col;
    std::vector<std::string> text;  // the screen rows, trailing blanks dropped
    // The attribute letters of the rows (replay_dump's), when the case is about renditions.
    std::vector<std::string> attributes;
    const char* why;
};

std::string expected_dump(const Case& c) {
    std::string out = "cursor " + std::to_string(c.row) + " " + std::to_string(c.col) + "\n";
    for (int r = 0; r < case_rows; ++r)
        out += (r < static_cast<int>(c.text.size()) ? c.text[r] : "") + "\n";
    if (!c.attributes.empty()) {
        out += "attributes\n";
        for (int r = 0; r < case_rows; ++r)
            out += (r < static_cast<int>(c.attributes.size()) ? c.attributes[r] : "") + "\n";
    }
    return out + "sent \"\"\n";
}

// Extended colours as programs send them whatever TERM says: a 256-colour foreground, a
// 256-colour background and a direct colour, each before one letter, then a reset.
const std::string extended_colours =
    "\x1b[38;5;8mA\x1b[48;5;12mB\x1b[38;2;1;5;8mC\x1b[0mD\x1b[1mE";

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        // Wyse and TeleVideo: ESC [ = 7 l / h is the entries' rmam / smam, and curses turns
        // autowrap off to paint the lower-right cell without scrolling.
        {"tvi955", "top\x1b[=7l\x1b=\")XY", 3, 10, {"top", "", "         Y"}, {},
         "autowrap off: the last cell is overwritten, the screen does not scroll"},
        {"tvi955", "top\x1b[=7l\x1b[=7h\x1b=\")XY", 3, 2, {"", "         X", "Y"}, {},
         "autowrap on again: the next character wraps and scrolls"},
        {"wyse60", "top\x1b[=7l\x1b=\")XY", 3, 10, {"top", "", "         Y"}, {},
         "the Wyse 60 takes the same sequence"},
        {"tvi950", "AB\x1b[=p\x1b*\x1b[=q", 1, 1, {"AB"}, {},
         "the page is copied to the next one and back"},
        {"tvi955", "AB\x1b[=p\x1b*\x1b[=v", 1, 1, {"AB"}, {},
         "the page comes back from the next one with the whole screen as region"},
        // aixterm: the terminfo entry promises bw.
        {"aixterm", "ab\r\n\b", 1, 10, {"ab"}, {},
         "a backspace in column 1 goes to the end of the line above"},
        // Hazeltine 1500: home is "~" DC2, standout "~" US and its end "~" EM.
        {"hz1500", "\r\n\r\nAB~\x12X", 1, 2, {"X", "", "AB"}, {},
         "\"~\" DC2 homes the cursor"},
        {"hz1500", "~\x1fR~\x19N", 1, 3, {"RN"}, {"r"},
         "\"~\" US starts reverse video and \"~\" EM ends it"},
        // SCO ANSI: ESC [ 12 m toggles the high bit before the PC character is looked up.
        // The upper half then reads the PC's lower half: the arrows, diamond and bullet that
        // dialog draws (code 0x18 and the like, which the window draws with the code page's
        // glyphs and this dump as control pictures).
        {"sco-ansi", "\x1b[12m\x98\x99\x84\x87/[\x1b[10m/", 1, 8,
         {"\u2418\u2419\u2404\u2407\u00bb\u2588/"}, {},
         "the high bit is toggled, not set, and ESC [ 10 m ends it"},
        // linux: the line-drawing set has the console's arrows and block.
        {"linux", "\x0e+,-.0q\x0f+", 1, 8, {"\u2192\u2190\u2191\u2193\u2588\u2500+"}, {},
         "the linux entry's acsc arrows and block"},
        // Extended colours: taken whole, so their numbers are no renditions of their own.
        {"vt220-7", extended_colours, 1, 6, {"ABCDE"}, {"....b"},
         "the colours are skipped: no blink, invisible, underline or font change"},
        {"vt420-7", extended_colours, 1, 6, {"ABCDE"}, {"....b"}, "as in the VT220"},
        {"sco-ansi", extended_colours, 1, 6, {"ABCDE"}, {"....b"}, "as in the VT220"},
        {"at386", extended_colours, 1, 6, {"ABCDE"}, {"....b"}, "as in the VT220"},
        {"aixterm", extended_colours, 1, 6, {"ABCDE"}, {"....b"}, "as in the VT220"},
        {"wyse370", extended_colours, 1, 6, {"ABCDE"}, {"....b"}, "as in the VT220"},
        {"bbs-ansi", extended_colours, 1, 6, {"ABCDE"}, {"....b"}, "as in the VT220"},
        {"siemens", extended_colours, 1, 6, {"ABCDE"}, {"....b"}, "as in the VT220"},
        {"xterm", extended_colours, 1, 6, {"ABCDE"}, {"....b"},
         "the xterm class shows the colours and nothing else"},
        {"linux", extended_colours, 1, 6, {"ABCDE"}, {"....b"},
         "the linux class shows the colours and nothing else"},
    };
    return table;
}

class HostProgramCasesTest : public MelvoroTest {};

TEST_F(HostProgramCasesTest, SequencesOfTheTerminfoEntriesLeaveTheirScreen) {
    for (const Case& c : cases()) {
        ReplayOptions options;
        options.type = replay_type_code(c.type);
        options.rows = case_rows;
        options.cols = case_cols;
        ASSERT_GE(options.type, 0) << c.type;
        ReplayHost host;
        ASSERT_TRUE(replay_start(options, &host)) << c.type;
        host.queue(c.input);
        replay_drain(&host);
        DumpOptions dump;
        dump.attributes = !c.attributes.empty();
        EXPECT_EQ(replay_dump(dump, host.sent()), expected_dump(c))
            << c.type << " " << escape_bytes(c.input) << ": " << c.why;
        replay_stop();
    }
}

}  // namespace
