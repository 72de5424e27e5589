/*
 * Sends status, attribute, mode and setting requests as host bytes and compares the exact reply.
 * Expected replies are written once in 7-bit form; for the 8-bit type eight_bit() rewrites them,
 * so both forms are tested from one table. Most tests start a new engine per case, set the modes
 * the reply depends on, feed the request and then take what was sent. The last test leaves the
 * requests out and calls the report builder directly.
 */
#include "emulations/ansi_reports.h"

#include <gtest/gtest.h>

#include <string>

#include "ansi_fixture.h"
#include "engine/term_modes.h"
#include "setting_numbers.h"

namespace {

constexpr int mode_soft_fonts = 175;

// A 7-bit reply in the form the 8-bit class sends it.
std::string eight_bit(std::string s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only the three pairs these replies use are folded: ESC [ becomes 0x5B + 0x40 = 0x9B, ESC
        // P becomes 0x90 and ESC backslash 0x9C. Other pairs stay as they are, and the length
        // check keeps a trailing ESC from reading past the end.
        if (s[i] == '\x1b' && i + 1 < s.size() && (s[i + 1] == '[' || s[i + 1] == 'P' ||
                                                   s[i + 1] == '\\')) {
            out += static_cast<char>(s[i + 1] + 0x40);
            // The second byte of the pair is already part of the control just written.
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

class AnsiReportsTest : public AnsiTest {};

TEST_F(AnsiReportsTest, DeviceAttributesByTerminalIdInSevenAndEightBitForm) {
    struct Case {
        int id;
        // Matters for ids 3 and 4, where it adds the 7 to the list; ids 5 to 9 list 7 with the
        // flag off.
        bool soft_fonts;
        const char* primary;
        const char* secondary;
    } cases[] = {
        {0, false, "1;2", "41;20;1"},
        {1, false, "1;0", "41;20;1"},
        {2, false, "6", "41;20;1"},
        {3, false, "62;1;2;6;8;9", "41;20;1"},
        {3, true, "62;1;2;6;7;8;9", "41;20;1"},
        {4, false, "63;1;2;6;8;9", "41;20;1"},
        {4, true, "63;1;2;6;7;8;9", "41;20;1"},
        {5, false, "64;1;2;6;7;8;9;15;18;19;21", "41;20;1"},
        {6, false, "65;1;2;6;7;8;9;15;18;19;21;42;44;46", "64;20;1"},
        {7, false, "65;1;2;6;7;8;9;15;18;19;21;42;44;46", "64;20;1"},
        {8, false, "65;1;2;6;7;8;9;15;18;19;21;22;23;42;44;46", "64;20;1"},
        {9, false, "63;1;2;3;4;6;7;8;9;13;15;16;18;19", "19;20;1"},
    };
    for (const char* type : {"vt420-7", "vt420-8"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(type) + " id " + std::to_string(c.id));
            start(type);
            // Must follow start(), which builds the engine anew.
            store_term_mode_value(mode_terminal_id, c.id);
            store_term_mode_flag(mode_soft_fonts, c.soft_fonts);
            // Four requests but three replies: the one with parameter 1 is not answered.
            feed("\x1b[c\x1b[0c\x1b[1c\x1b[>c");
            const std::string expected = std::string("\x1b[?") + c.primary + "c\x1b[?" + c.primary +
                                         "c\x1b[>" + c.secondary + "c";
            // Index 6 is the digit after the dash in the type name, which selects the expected
            // form.
            EXPECT_EQ(take_sent(), type[6] == '8' ? eight_bit(expected) : expected);
        }
    }
}

// Origin mode traced: with rows 2-4 and columns 3-8 as limits, 2;3H goes to row 3, column 5 of the
// screen, and the report counts back from the limits to 2;3. For the tab stops, all are cleared
// first so that only the two set at columns 3 and 7 are listed.
TEST_F(AnsiReportsTest, StatusCursorModeAndSettingReportsInSevenAndEightBitForm) {
    struct Case {
        const char* name;
        std::string bytes;
        // Empty when the request must be left unanswered.
        std::string reply;  // 7-bit form
    } cases[] = {
        {"operating status", "\x1b[5n", "\x1b[0n"},
        {"cursor position", "\x1b[2;3H\x1b[6n", "\x1b[2;3R"},
        {"extended cursor position on page 2", "\x1b[2 P\x1b[3;7H\x1b[?6n", "\x1b[?3;7;2R"},
        {"cursor position under origin mode counts from the region and the margin",
         "\x1b[2;4r\x1b[?69h\x1b[3;8s\x1b[?6h\x1b[2;3H\x1b[6n\x1b[?6n",
         "\x1b[2;3R\x1b[?2;3;1R"},
        {"printer", "\x1b[?15n", "\x1b[?10n"},
        {"keyboard", "\x1b[?26n", "\x1b[?27;1;0n"},
        {"memory checksum echoes the request id", "\x1b[?63;7n", "\x1bP7!~0000\x1b\\"},
        {"unknown status request", "\x1b[?99n", ""},
        {"set DEC mode", "\x1b[?6h\x1b[?6$p", "\x1b[?6;1$y"},
        {"reset ANSI mode", "\x1b[4l\x1b[4$p", "\x1b[4;2$y"},
        {"unknown mode", "\x1b[?9999$p", "\x1b[?9999;0$y"},
        {"terminal state", "\x1b[1$u", "\x1bP1$s\x1b\\"},
        {"tab stops", "\x1b[3g\x1b[1;3H\x1bH\x1b[1;7H\x1bH\x1b[2$w", "\x1bP2$u3/7\x1b\\"},
        {"no tab stops", "\x1b[3g\x1b[2$w", "\x1bP2$u\x1b\\"},
        {"displayed extent", "\x1b[\"v", "\x1b[5;10;1;1;1\"w"},
        {"assigned supplemental set", "\x1bP1!uA\x1b\\\x1b[&u", "\x1bP1!UA\x1b\\"},
        {"setting request: scroll region", "\x1b[2;4r\x1bP$qr\x1b\\", "\x1bP1$r2;4r\x1b\\"},
        {"setting request: rendition", "\x1b[1;5m\x1bP$qm\x1b\\", "\x1bP1$r0;1;5m\x1b\\"},
        {"setting request echoes only the known name", "\x1bP$qm\rrm -rf ~\r\x1b\\",
         "\x1bP1$r0m\x1b\\"},
        {"invalid setting request", "\x1bP$qxyz\x1b\\", "\x1bP0$r\x1b\\"},
    };
    for (const char* type : {"vt420-7", "vt420-8"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(type) + ": " + c.name);
            start(type);
            feed(c.bytes);
            EXPECT_EQ(take_sent(), type[6] == '8' ? eight_bit(c.reply) : c.reply);
        }
    }
}

// The checksum of a rectangle is the negated 16-bit sum over its cells of the character (a blank
// counts 0x20) plus 0x10 for underline, 0x20 reverse, 0x40 blink and 0x80 bold.
TEST_F(AnsiReportsTest, RectangleChecksumEchoesTheRequestIdAndSumsTheCells) {
    // The request parameters are id, page, top, left, bottom, right. The clipped case gives 0x78 +
    // 9 * 0x20 = 0x198, negated in 16 bits 0xFE68; the reverse A gives 0x41 + 0x20 = 0x61, so
    // 0xFF9F. An inverted rectangle has a sum of 0, which stays 0000 when negated.
    struct Case {
        const char* name;
        std::string bytes;
        const char* reply;
    } cases[] = {
        // 0x61 + 0x62 + (0x63 + 0x80 + 0x10) = 0x1B6.
        {"characters and rendition", "\x1b[1;1Hab\x1b[1;4mc\x1b[m\x1b[5;1;1;1;1;3*y",
         "\x1bP5!~FE4A\x1b\\"},
        // 50 blanks: 0x640.
        {"the whole page by default", "\x1b[2J\x1b[9;1*y", "\x1bP9!~F9C0\x1b\\"},
        // Only the row on the page counts: "x" and nine blanks.
        {"a rectangle beyond the page is clipped", "\x1b[2J\x1b[5;1Hx\x1b[0;1;5;1;9;99*y",
         "\x1bP0!~FE68\x1b\\"},
        {"an inverted rectangle sums nothing", "\x1b[2;1;4;4;2;2*y", "\x1bP2!~0000\x1b\\"},
        {"a single reverse cell", "\x1b[2J\x1b[3;3H\x1b[7mA\x1b[1;1;3;3;3;3*y",
         "\x1bP1!~FF9F\x1b\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start("vt420-7");
        feed(c.bytes);
        EXPECT_EQ(take_sent(), c.reply);
    }
}

// The linux and xterm classes answer the plain status and cursor requests and the primary
// device attributes (xterm by its terminal id); the other PC classes answer nothing.
TEST_F(AnsiReportsTest, LinuxAndXtermAnswerStatusCursorAndPrimaryAttributes) {
    struct Case {
        const char* type;
        const char* reply;
    } cases[] = {
        {"linux", "\x1b[0n\x1b[2;3R\x1b[?6c"},
        {"xterm", "\x1b[0n\x1b[2;3R\x1b[?63;1;2;6;8;9c"},
        {"sco-ansi", ""},
        {"at386", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        start(c.type);
        // Fixes the id and the soft font flag because the xterm reply depends on them; the linux
        // reply is ?6c despite the id.
        store_term_mode_value(mode_terminal_id, 4);
        store_term_mode_off(mode_soft_fonts);
        // The first three requests are the plain ones that linux and xterm answer; the last three,
        // with a ? or > marker, must stay silent on every type here.
        feed("\x1b[5n\x1b[2;3H\x1b[6n\x1b[c\x1b[?6n\x1b[>c\x1b[?15n");
        EXPECT_EQ(take_sent(), c.reply);
    }
}

TEST_F(AnsiReportsTest, NothingIsSentOffline) {
    start("vt420-7");
    // Turned off after the start, so the requests are still parsed but none of the three kinds of
    // reply goes out.
    store_term_mode_off(TM_TERMINAL_ONLINE);
    feed("\x1b[c\x1b[6n\x1bP$qm\x1b\\");
    EXPECT_EQ(take_sent(), "");
}

TEST_F(AnsiReportsTest, VtFiftyTwoIdentifiesItself) {
    start("vt52");
    feed("\x1bZ");
    EXPECT_EQ(take_sent(), "\x1b/Z");
}

TEST_F(AnsiReportsTest, TheBuilderPlacesTheFinalTextAndSeparators) {
    start("vt420-8");
    // In a DCS report the final text goes in front of the numbers, as in 2$u9/17; in a CSI report
    // it ends the sequence.
    report_begin(report_dcs, 0, "2$u");
    // Replaces the semicolon between the numbers and belongs after report_begin() and before the
    // report is sent.
    report_set_separator('/');
    report_add_number(9);
    report_add_number(17);
    report_send();
    report_begin(report_csi, '?', "c");
    // One number more than a report can hold: the whole report is dropped rather than cut short,
    // so only the DCS reply is expected below.
    for (int i = 0; i < report_max_items + 1; ++i)
        report_add_number(1);
    report_send();
    EXPECT_EQ(take_sent(), "\x90" "2$u9/17\x9c");
}

}  // namespace
