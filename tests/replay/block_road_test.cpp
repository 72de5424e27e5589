// Host data read in whole blocks takes the engine's quick roads (runs of text written in one
// pass, whole control sequences parsed as they are scanned); read one byte at a time it takes
// the general road. Both must leave the same screen, cursor and replies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "replay_harness.h"
#include "settings/process_state.h"
#include "support/melvoro_test.h"

namespace {

struct Snapshot {
    int cursor_row = 0;
    int cursor_col = 0;
    std::vector<int> cells;  // code, attribute, colour and extension bytes of every cell
    std::string sent;
};

class BlockRoadTest : public MelvoroTest {
protected:
    Snapshot run(const ReplayOptions& options, const std::string& bytes, bool byte_by_byte) {
        // Each road starts from a fresh process state (a character left open by the last run
        // would show as a blank).
        reset_process_state();
        ReplayHost host;
        EXPECT_TRUE(replay_start(options, &host));
        if (byte_by_byte) {
            for (char b : bytes) {
                host.queue(std::string(1, b));
                replay_drain(&host);
            }
        } else {
            host.queue(bytes);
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
        const Snapshot whole = run(options, bytes, false);
        const Snapshot single = run(options, bytes, true);
        EXPECT_EQ(whole.cursor_row, single.cursor_row);
        EXPECT_EQ(whole.cursor_col, single.cursor_col);
        EXPECT_EQ(whole.sent, single.sent);
        ASSERT_EQ(whole.cells.size(), single.cells.size());
        for (size_t k = 0; k < whole.cells.size(); ++k) {
            if (whole.cells[k] != single.cells[k]) {
                const size_t cell = k / 6;
                ADD_FAILURE() << "row " << cell / options.cols + 1 << " column "
                              << cell % options.cols + 1 << " plane " << k % 6 << ": "
                              << whole.cells[k] << " in blocks, " << single.cells[k]
                              << " byte by byte";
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
