// What the character-cell emulations make of the sequences their hosts' terminfo entries send,
// each type set up as the Connect dialog gives it to a user: one table of host bytes and the
// cursor and screen they leave.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "display/display_hooks.h"
#include "display/idle_receive.h"
#include "engine/clock.h"
#include "engine/dec_technical_chart.h"
#include "engine/term_modes.h"
#include "replay_harness.h"
#include "support/fake_clock.h"
#include "support/melvoro_test.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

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
    // Setup values over the Connect dialog's, {setup key, value}.
    std::vector<std::pair<int, int>> setup = {};
};

// The "UPS-Set" setup key and two of its sets that are no PC code page.
constexpr int setup_key_ups_set = 27;
constexpr int set_iso_latin1 = 22;
constexpr int set_iso_latin9 = 30;

// ESC [ 12 m over the C1 bytes that would open a string or a sequence or move the cursor (IND,
// NEL, RI, DCS, SOS, CSI, OSC, PM, APC): each is a character (the PC's lower half), and nothing
// is swallowed.
const std::string toggled_c1_run = "\x1b[12m\x84\x85\x8d\x90\x98\x9b\x9d\x9e\x9f\x1b[10m/";
const std::string toggled_c1_text =
    "\u2666\u2663\u266a\u25ba\u2191\u2190\u2194\u25b2\u25bc/";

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
        // dialog draws (code 0x18 and the like, drawn with the code page's glyphs).
        {"sco-ansi", "\x1b[12m\x98\x99\x84\x87/[\x1b[10m/", 1, 8,
         {"\u2191\u2193\u2666\u2022\u00bb\u2588/"}, {},
         "the high bit is toggled, not set, and ESC [ 10 m ends it"},
        {"sco-ansi", toggled_c1_run, 2, 1, {toggled_c1_text}, {}, "with ISO Latin-1",
         {{setup_key_ups_set, set_iso_latin1}}},
        {"sco-ansi", toggled_c1_run, 2, 1, {toggled_c1_text}, {}, "with ISO Latin-9",
         {{setup_key_ups_set, set_iso_latin9}}},
        {"at386", toggled_c1_run, 2, 1, {toggled_c1_text}, {}, "with ISO Latin-1",
         {{setup_key_ups_set, set_iso_latin1}}},
        {"sco-ansi", toggled_c1_run, 2, 1, {toggled_c1_text}, {}, "with code page 437"},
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

// A stand-in "lpr" on PATH for the print cases: it counts the jobs it is given in "jobs" and
// keeps what they printed, one after the other, in "printed". The clock stands still unless a
// case lets time pass.
class HostProgramCasesTest : public MelvoroTest {
protected:
    void TearDown() override {
        set_clock(nullptr);
        if (!spool_.empty())
            remove_tree(spool_);
        MelvoroTest::TearDown();
    }

    bool start_spooler() {
        spool_ = make_temp_dir();
        const std::string bin = spool_ + "/bin";
        if (spool_.empty() || mkdir(bin.c_str(), 0755) != 0 ||
            !spit(bin + "/lpr", "#!/bin/sh\necho job >> \"$FAKE_SPOOL_DIR/jobs\"\n"
                                "cat >> \"$FAKE_SPOOL_DIR/printed\"\n") ||
            chmod((bin + "/lpr").c_str(), 0755) != 0)
            return false;
        const char* path = std::getenv("PATH");
        setenv("PATH", (bin + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
        setenv("FAKE_SPOOL_DIR", spool_.c_str(), 1);
        set_clock(&clock_);
        return true;
    }
    void clear_spool() const {
        std::remove((spool_ + "/jobs").c_str());
        std::remove((spool_ + "/printed").c_str());
    }
    int jobs() const {
        const std::string text = slurp(spool_ + "/jobs");
        return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    }
    std::string printed() const { return slurp(spool_ + "/printed"); }
    // Printing stays quiet for a while: the slow tick ends a job whose end waits for that.
    void quiet_moment() {
        clock_.now += 5000;
        sys_on_focus_change();
    }

private:
    ScopedEnv path_env_{"PATH"};
    ScopedEnv dir_env_{"FAKE_SPOOL_DIR"};
    FakeClock clock_;
    std::string spool_;
};

// The DEC technical set reached as a VT220 host reaches it: designated into G0, or into G1, G2 or
// G3 and shifted in for one character or for good. Every byte shows its character of the chart.
TEST_F(HostProgramCasesTest, DecTechnicalShowsItsChartOnEveryRoad) {
    std::string all;
    for (int byte = 0x21; byte <= 0x7E; ++byte)
        all.push_back(static_cast<char>(byte));
    const auto each_after = [&all](const std::string& shift) {
        std::string out;
        for (char c : all)
            out += shift + c;
        return out;
    };
    const struct {
        const char* name;
        std::string bytes;
    } roads[] = {
        {"G0", "\x1b(>" + all},
        {"G1, SO", "\x1b)>\x0e" + all},
        {"G2, SS2", "\x1b*>" + each_after("\x1bN")},
        {"G3, SS3", "\x1b+>" + each_after("\x1bO")},
        {"G2, LS2", "\x1b*>\x1bn" + all},
        {"G3, LS3", "\x1b+>\x1bo" + all},
    };
    std::string chart;
    for (char16_t u : std::u16string(dec_technical_chart)) {
        if (u < 0x80) {
            chart.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            chart.push_back(static_cast<char>(0xC0 | (u >> 6)));
            chart.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            chart.push_back(static_cast<char>(0xE0 | (u >> 12)));
            chart.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            chart.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        ReplayOptions options;
        options.type = replay_type_code("vt220-7");
        options.rows = 2;
        options.cols = 100;
        ReplayHost host;
        ASSERT_TRUE(replay_start(options, &host));
        host.queue(road.bytes);
        replay_drain(&host);
        EXPECT_EQ(replay_dump({}, host.sent()), "cursor 1 95\n" + chart + "\n\nsent \"\"\n");
        replay_stop();
    }
}

// ESC [ 12 m toggles the high bit of every byte but ESC before the PC character is looked up, so
// the host reaches all of code page 437 with it: the pictures of the control codes and of DEL,
// and the upper half through the lower. Every cell shows its character of the chart. NUL has
// none, and the cent sign (0x9B) would take the byte ESC: cursor moves step over those two.
TEST_F(HostProgramCasesTest, ToggledHighBitShowsTheWholeCodePage437Chart) {
    const char* const chart[] = {
        " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼",
        " !\"#$%&'()*+,-./0123456789:;<=>?",
        "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_",
        "`abcdefghijklmnopqrstuvwxyz{|}~⌂",
        "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ £¥₧ƒ",
        "áíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐",
        "└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀",
        // The last is the no-break space.
        "αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0",
    };
    std::string bytes = "\x1b[12m";
    std::string expected = "cursor 8 33\n";
    for (int row = 0; row < 8; ++row) {
        bytes += "\x1b[" + std::to_string(row + 1) + ";1H";
        for (int code = row * 32; code < row * 32 + 32; ++code) {
            if (code == 0 || code == 0x9B)
                bytes += "\x1b[C";
            else
                bytes.push_back(static_cast<char>(code ^ 0x80));
        }
        expected += std::string(chart[row]) + "\n";
    }
    bytes += "\x1b[10m";
    for (const char* type : {"sco-ansi", "at386", "linux"}) {
        SCOPED_TRACE(type);
        ReplayOptions options;
        options.type = replay_type_code(type);
        options.rows = 8;
        options.cols = 40;
        ReplayHost host;
        ASSERT_TRUE(replay_start(options, &host));
        host.queue(bytes);
        replay_drain(&host);
        EXPECT_EQ(replay_dump({}, host.sent()), expected + "sent \"\"\n");
        replay_stop();
    }
}

// The "Print Device" mode and its print-spooler setting.
constexpr Term_Mode_Type mode_print_device = static_cast<Term_Mode_Type>(113);
constexpr int print_device_spooler = 1;

TEST_F(HostProgramCasesTest, SequencesOfTheTerminfoEntriesLeaveTheirScreen) {
    for (const Case& c : cases()) {
        ReplayOptions options;
        options.type = replay_type_code(c.type);
        options.rows = case_rows;
        options.cols = case_cols;
        ASSERT_GE(options.type, 0) << c.type;
        options.setup_values = c.setup;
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

// Printer on and off, twenty times in a burst of host data (as binary output or line noise
// holds them), by every printer command of the Wyse, TVI and ADDS types, in one read or spread
// over one read per pair: one print job, with every byte printed. After a quiet moment the next
// burst is a job of its own.
TEST_F(HostProgramCasesTest, PrinterOnOffPairsInOneBurstMakeOneJob) {
    struct Road {
        const char* type;
        const char* on;
        const char* off;
        const char* what;
    };
    const Road roads[] = {
        {"wyse50", "\x12", "\x14", "DC2 auto print, DC4"},
        {"wyse50", "\x1b" "d#", "\x14", "ESC d # printer controller, DC4"},
        {"wyse50", "\x18", "\x14", "CAN printer controller, DC4"},
        {"wyse60", "\x1b" "d#", "\x14", "the Wyse 60"},
        {"tvi950", "\x1b`", "\x1b" "a", "ESC ` printer controller, ESC a"},
        {"tvi950", "\x1b@", "\x1b" "A", "ESC @ auto print, ESC A"},
        {"tvi925", "\x12", "\x14", "DC2, DC4"},
        {"adds-vp-a2", "\x1b" "3", "\x1b" "4", "ESC 3 printer controller, ESC 4"},
    };
    ASSERT_TRUE(start_spooler());
    for (const Road& road : roads) {
        for (const bool one_read : {true, false}) {
            SCOPED_TRACE(std::string(road.type) + ": " + road.what +
                         (one_read ? ", one read" : ", a read per pair"));
            clear_spool();
            ReplayOptions options;
            options.type = replay_type_code(road.type);
            ASSERT_GE(options.type, 0);
            ReplayHost host;
            ASSERT_TRUE(replay_start(options, &host));
            store_term_mode_value(mode_print_device, print_device_spooler);
            for (int i = 0; i < 20; ++i) {
                host.queue(std::string(road.on) + "x" + std::to_string(i) + "y\r\n" + road.off);
                if (!one_read)
                    replay_drain(&host);
            }
            replay_drain(&host);
            quiet_moment();
            EXPECT_EQ(jobs(), 1);
            const std::string text = printed();
            for (int i = 0; i < 20; ++i)
                EXPECT_NE(text.find("x" + std::to_string(i) + "y"), std::string::npos)
                    << i << " in " << escape_bytes(text);
            host.queue(std::string(road.on) + "again\r\n" + road.off);
            replay_drain(&host);
            quiet_moment();
            EXPECT_EQ(jobs(), 2);
            EXPECT_NE(printed().find("again"), std::string::npos);
            replay_stop();
        }
    }
}

// A VT220 host prints its screen or the cursor line, or the user prints from the menu, while
// auto print or the printer controller is on: what the host prints before and after reaches a
// print job, in order, in one read or in a read for each part, and all of it is one job.
TEST_F(HostProgramCasesTest, PrintingTheScreenKeepsTheOpenPrintJob) {
    struct Case {
        const char* name;
        const char* on;
        const char* off;
        const char* request;  // host bytes; null: the menu's Print Screen
    };
    const Case cases[] = {
        {"auto print, CSI i", "\x1b[?5i", "\x1b[?4i", "\x1b[i"},
        {"auto print, CSI ? 1 i", "\x1b[?5i", "\x1b[?4i", "\x1b[?1i"},
        {"auto print, CSI ? 10 i", "\x1b[?5i", "\x1b[?4i", "\x1b[?10i"},
        {"auto print, the menu", "\x1b[?5i", "\x1b[?4i", nullptr},
        {"printer controller, the menu", "\x1b[5i", "\x1b[4i", nullptr},
    };
    ASSERT_TRUE(start_spooler());
    for (const Case& c : cases) {
        for (const bool one_read : {true, false}) {
            if (!c.request && one_read)
                continue;  // the menu comes between two reads
            SCOPED_TRACE(std::string(c.name) + (one_read ? ", one read" : ", a read per part"));
            clear_spool();
            ReplayOptions options;
            options.type = replay_type_code("vt220-7");
            ReplayHost host;
            ASSERT_TRUE(replay_start(options, &host));
            store_term_mode_value(mode_print_device, print_device_spooler);
            const auto part = [&](const std::string& bytes) {
                host.queue(bytes);
                if (!one_read)
                    replay_drain(&host);
            };
            part(c.on);
            part("first\r\nsecond\r\n");
            if (c.request)
                part(c.request);
            else
                hook::print_screen_or_selection();
            part("third\r\nfourth\r\n");
            part(c.off);
            replay_drain(&host);
            quiet_moment();
            replay_stop();
            const std::string text = printed();
            size_t at = 0;
            for (const char* line : {"first", "second", "third", "fourth"}) {
                at = text.find(line, at);
                ASSERT_NE(at, std::string::npos) << line << " in " << escape_bytes(text);
            }
            EXPECT_EQ(jobs(), 1);
        }
    }
}

}  // namespace
