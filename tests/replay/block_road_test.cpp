// Host data read in whole blocks takes the engine's quick roads (runs of text written in one
// pass, whole control sequences parsed as they are scanned); read one byte at a time it takes
// the general road. Both must leave the same screen, cursor and replies.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "engine/code_pages.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "replay_harness.h"
#include "settings/process_state.h"
#include "settings/term_mode_table.h"
#include "support/melvoro_test.h"

namespace {

// Modes a host sets that decide what a byte with the eighth bit set means.
constexpr Term_Mode_Type mode_keep_8th_bit = 4;
constexpr Term_Mode_Type mode_pc_8bit_controls = 198;
// With tracing on, the engine takes every byte the general way, byte by byte (nothing is written
// to a trace file while none is open).
constexpr Term_Mode_Type mode_trace = 101;

using ModeValues = std::vector<std::pair<Term_Mode_Type, int>>;

struct Snapshot {
    int cursor_row = 0;
    int cursor_col = 0;
    std::vector<int> cells;  // code, attribute, colour and extension bytes of every cell
    std::string sent;
};

class BlockRoadTest : public MelvoroTest {
protected:
    Snapshot run(const ReplayOptions& options, const std::string& bytes, bool byte_by_byte) {
        std::vector<std::string> reads;
        if (byte_by_byte) {
            for (char b : bytes)
                reads.emplace_back(1, b);
        } else {
            reads.push_back(bytes);
        }
        return run_reads(options, reads, {});
    }

    // The reads fed one pass each, after the modes were set.
    Snapshot run_reads(const ReplayOptions& options, const std::vector<std::string>& reads,
                       const ModeValues& modes) {
        // Each road starts from a fresh process state (a character left open by the last run
        // would show as a blank).
        reset_process_state();
        ReplayHost host;
        EXPECT_TRUE(replay_start(options, &host));
        for (const auto& [mode, value] : modes)
            store_term_mode_value(mode, value);
        for (const std::string& read : reads) {
            host.queue(read);
            replay_drain(&host);
        }
        Snapshot s;
        s.cursor_row = get_cursor_row();
        s.cursor_col = get_cursor_col();
        for (int r = 1; r <= options.rows; ++r) {
            for (int c = 1; c <= options.cols; ++c) {
                const int o = cell_offset(r, c);
                for (int v : {get_char(o), get_attr(o), get_color(o), get_ext_a(o), get_ext_b(o),
                              get_ext_c(o)})
                    s.cells.push_back(v);
            }
        }
        s.sent = host.sent();
        replay_stop();
        return s;
    }

    void expect_same_roads(const ReplayOptions& options, const std::string& bytes) {
        expect_same_snapshot(run(options, bytes, false), run(options, bytes, true), options);
    }

    void expect_same_snapshot(const Snapshot& whole, const Snapshot& single,
                              const ReplayOptions& options) {
        EXPECT_EQ(whole.cursor_row, single.cursor_row);
        EXPECT_EQ(whole.cursor_col, single.cursor_col);
        EXPECT_EQ(whole.sent, single.sent);
        ASSERT_EQ(whole.cells.size(), single.cells.size());
        for (size_t k = 0; k < whole.cells.size(); ++k) {
            if (whole.cells[k] != single.cells[k]) {
                const size_t cell = k / 6;
                ADD_FAILURE() << "row " << cell / options.cols + 1 << " column "
                              << cell % options.cols + 1 << " plane " << k % 6 << ": "
                              << whole.cells[k] << " the first way, " << single.cells[k]
                              << " the second";
                return;
            }
        }
    }
};

// Each case names the terminal it is fed to: "xterm" (UTF-8, 4x10), "vt220-8" or "vt100" (3x8).
TEST_F(BlockRoadTest, BlocksLeaveTheScreenOfTheGeneralRoad) {
    const struct {
        const char* type;
        const char* what;
        std::string bytes;
    } cases[] = {
        // UTF-8 text.
        {"xterm", "both halves in one run", "déjà vu, naïve Straße"},
        {"xterm", "Greek, Cyrillic and box drawing", "αβγ мир ─┼─│ €£¥\r\nΩμέγα"},
        {"xterm", "a mixed run wraps and scrolls",
         "aéaéaéaéaéaéaéaéaé\r\nxyz\r\n\r\n\r\nüü"},
        {"xterm", "colours over mixed text", "\x1b[2;3H\x1b[1;31;42mñandú\x1b[0m ok"},
        {"xterm", "line drawing in G0 beside GR text", "\x1b(0lqqk\x1b(B é \x1b(0x\x1b(Bà"},
        {"xterm", "single shifts before either half",
         "\x1b*0\x1b+0\x1bNaé\x1bOéqq\x1bNxyz"},
        {"xterm", "insert mode pushes mixed text", "0123456789\r\x1b[4hçé\x1b[4l"},
        {"xterm", "a sequence cut in the middle of a character", "ab\xc3"},
        // Eight-bit text.
        {"vt220-8", "Latin-1 in GR beside ASCII", "ab\xe9\xe0" "cd\xfc"},
        {"vt220-8", "line drawing shifted into GR",
         "\x1b)0\x1b~ab\xec\xf1\xeb" "cd\x1b}"},
        {"vt220-8", "a single shift after GR", "a\x1b*0\x1bN\xf1qq" "b"},
        {"vt220-8", "cursor moves and renditions",
         "\x1b[2;2H\x1b[7mab\xe9\x1b[m\x1b[1;7Hxyz\xe0"},
        // Seven-bit text: high bytes are taken down to seven bits, and those that fall on a
        // control end the run there.
        {"vt100", "high letters beside ASCII", "ab\xe9\xe0" "cd\xfc"},
        {"vt100", "a high CR and LF end the run", "xy\xc1\x8d\x8a" "z\xe2q"},
        {"vt100", "a high ESC starts a sequence", "ab\x9b[7mcd\x9b[m" "e\x9b[2;3Hf"},
        {"vt100", "a run wraps at the margin", "0123456789\xe1\xe2\xe3" "abcdefgh"},
        // Cursor positions and colours.
        {"xterm", "positions and colours",
         "\x1b[2;3H\x1b[1;31;42mAB\x1b[4;9H\x1b[0;37;40mXYZ\x1b[0m"},
        {"xterm", "defaults, empty and large parameters",
         "\x1b[H\x1b[mA\x1b[;5H\x1b[;;mB\x1b[99999;2HC"},
        {"xterm", "a private prefix and intermediates",
         "\x1b[?7l\x1b[1;10HAB\x1b[?7h\x1b[1 qCD"},
        {"xterm", "sub-parameters and controls inside",
         "\x1b[38:5:1mA\x1b[2\r;4HB\x1b[3\x08;1HC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + ": " + c.what);
        ReplayOptions options;
        options.type = replay_type_code(c.type);
        const bool utf8 = std::string(c.type) == "xterm";
        options.rows = utf8 ? 4 : 3;
        options.cols = utf8 ? 10 : 8;
        options.utf8 = utf8;
        expect_same_roads(options, c.bytes);
    }
}

// The quick road looks at text eight bytes at a time: a byte that ends the text is found
// wherever it falls in a word, and DEL goes on as text.
TEST_F(BlockRoadTest, TextEndsAtTheFirstByteThatIsNotText) {
    ReplayOptions options;
    options.rows = 3;
    options.cols = 40;
    for (const char* type : {"vt220-8", "vt100"}) {
        options.type = replay_type_code(type);
        for (const unsigned char stop : {0x01, 0x0d, 0x7f, 0x80, 0x9f, 0xa0, 0xff}) {
            for (size_t at = 1; at <= 10; ++at) {
                SCOPED_TRACE(std::string(type) + ": byte " + std::to_string(stop) + " after " +
                             std::to_string(at));
                expect_same_roads(options, std::string(at, 'x') + static_cast<char>(stop) +
                                               std::string(9, 'y'));
            }
        }
    }
}

}  // namespace

namespace {

// A class with a parser of its own takes its usual bytes (text, controls, its sequences, bytes
// with the eighth bit set where it reads seven bits or a national set makes them text) on the
// quick road, and text of both halves in one run: fed whole, a byte a read or cut anywhere, the
// bytes leave the screen, cursor and replies of the byte loop.
class OwnParserRoadTest : public BlockRoadTest,
                          public ::testing::WithParamInterface<const char*> {};

TEST_P(OwnParserRoadTest, LeavesTheScreenOfTheByteLoop) {
    const struct {
        const char* what;
        std::string bytes;
    } streams[] = {
        {"high letters beside ASCII", "ab\xe9\xe0" "cd\xfc\x80\x9f\xa0\xff" "ef"},
        {"high CR, LF, tab and backspace", "xy\xc1\x8d\x8a" "z\x89q\x88r\x8b" "s"},
        {"controls between text", "ab\x08\x08" "c\x0b" "d\x09" "e\x0e" "f\x0f" "g\x07" "h\x00" "i"},
        {"a high ESC begins a sequence", "ab\x9b=%(X\x9b" "Gq" "cd"},
        {"high bytes inside sequences", "\x1b=\xa5\xa8" "Z\x1b" "G\xb4" "W\x1b\xc5" "V"},
        {"a CSI and a high lead-in", "a\x9b[2;3Hb~\xd1\xa5\xa8" "c\xfe\x0b" "d\xfe" "e"},
        {"Hazeltine and ADDS commands", "ab~\x11\x25\x28" "c~\x0f" "d\x10\x22\x30" "e~~f"},
        {"text wraps at the margin", std::string(70, 'x') + "\xe1\xe2\xe3" "abc\xe4\x9e\x9f" "def"},
        {"a run ends at the read's end on a high byte", "abc\xe9"},
        {"a high byte begins the stream", "\xe9" "abc\x8d\x8a" "d"},
    };
    // The settings that change what a high byte is: the type's own, 8-bit data with a byte's
    // eighth bit kept or not, a national set under which C1 bytes are controls, text or the CSI
    // is ESC, and seven bits read from every byte.
    const struct {
        const char* what;
        ModeValues modes;
    } settings[] = {
        {"the type's own", {}},
        {"eighth bit kept", {{TM_EIGHT_BIT_DATA, 1}, {mode_keep_8th_bit, 1}}},
        {"8-bit data", {{TM_EIGHT_BIT_DATA, 1}}},
        {"national set, C1 controls", {{TM_UPS_SET, CS_CP437}, {mode_pc_8bit_controls, 1}}},
        {"national set, CSI as ESC", {{TM_UPS_SET, CS_CP437}, {mode_pc_8bit_controls, 2}}},
        {"national set, C1 text", {{TM_UPS_SET, CS_CP437}, {mode_pc_8bit_controls, 0}}},
        {"no national set", {{TM_UPS_SET, CS_ISO_LATIN1}, {TM_EIGHT_BIT_DATA, 0}}},
        {"seven bits",
         {{TM_UPS_SET, CS_ISO_LATIN1}, {TM_EIGHT_BIT_DATA, 0}, {mode_keep_8th_bit, 0}}},
        {"8-bit data, eighth bit not kept",
         {{TM_UPS_SET, CS_ISO_LATIN1}, {TM_EIGHT_BIT_DATA, 1}, {mode_keep_8th_bit, 0}}},
    };
    const char* type = GetParam();
    ReplayOptions options;
    options.type = replay_type_code(type);
    options.rows = 4;
    options.cols = 80;
    for (const auto& setting : settings) {
        for (const auto& stream : streams) {
            SCOPED_TRACE(std::string(type) + ", " + setting.what + ": " + stream.what);
            ModeValues traced = setting.modes;
            traced.emplace_back(mode_trace, 1);
            const Snapshot byte_loop = run_reads(options, {stream.bytes}, traced);
            expect_same_snapshot(byte_loop, run_reads(options, {stream.bytes}, setting.modes),
                                 options);
            std::vector<std::string> bytes;
            for (char b : stream.bytes)
                bytes.emplace_back(1, b);
            expect_same_snapshot(byte_loop, run_reads(options, bytes, setting.modes), options);
            // Cut in two at seeded points.
            uint32_t step = static_cast<uint32_t>(stream.bytes.size());
            for (int k = 0; k < 3; ++k) {
                const size_t cut = 1 + (step = step * 69069u + 1) % stream.bytes.size();
                expect_same_snapshot(byte_loop,
                                     run_reads(options,
                                               {stream.bytes.substr(0, cut),
                                                stream.bytes.substr(cut)},
                                               setting.modes),
                                     options);
            }
        }
    }
}

// The classes with a parser of their own, and two whose text runs share both halves under a
// national set.
INSTANTIATE_TEST_SUITE_P(Types, OwnParserRoadTest,
                         ::testing::Values("tvi920", "wyse50", "wyse60", "adds-vp-a2", "hz1500",
                                           "tandem 6530", "ibm-3151", "dg", "vt220-8"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name;
                             for (const char* p = info.param; *p; ++p)
                                 name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p
                                                                                             : '_');
                             return name;
                         });

}  // namespace
