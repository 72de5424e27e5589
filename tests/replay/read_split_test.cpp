// The host's bytes come in reads of whatever size the connection gives, and a pass of the
// engine ends on a time slice: the screen must not depend on where the stream was cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "engine/engine_hooks.h"
#include "engine/host_data.h"
#include "engine/rendition.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "replay_harness.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/melvoro_test.h"

namespace {

class ReadSplitTest : public MelvoroTest {
protected:
    // Noise turns printing on now and then: a stand-in "lpr" on PATH takes the jobs.
    void SetUp() override {
        MelvoroTest::SetUp();
        bin_ = stand_in_on_path("lpr", "#!/bin/sh\ncat >/dev/null\n");
        ASSERT_FALSE(bin_.empty());
    }
    void TearDown() override {
        remove_tree(bin_);
        MelvoroTest::TearDown();
    }

    // The screen, with attributes and replies, after the parts were fed one pass each. The HP
    // and Tandem hosts can ask to end the session; it is answered No.
    std::string screen_after(const char* type, const std::vector<std::string>& parts) {
        bridge.answers.assign(1000, 7);
        return replay_dump_after_reads(replay_type_code(type), parts);
    }

    // The bytes fed whole, a byte a read, and cut in two at every byte, give the same screen
    // (with expected, that screen).
    void expect_same_screen_cut_anywhere(const char* type, const std::string& bytes,
                                         const std::string& expected = "") {
        SCOPED_TRACE(type + std::string(" ") + escape_bytes(bytes));
        const std::string whole = screen_after(type, {bytes});
        if (!expected.empty())
            EXPECT_EQ(whole, expected) << "read whole";
        std::vector<std::string> one_by_one;
        for (char b : bytes)
            one_by_one.emplace_back(1, b);
        EXPECT_EQ(screen_after(type, one_by_one), whole) << "a byte a read";
        for (size_t cut = 1; cut < bytes.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            EXPECT_EQ(screen_after(type, {bytes.substr(0, cut), bytes.substr(cut)}), whole);
        }
    }

private:
    ScopedEnv path_env_{"PATH"};
    std::string bin_;
};

// Streams in which the host moves the terminal to another type and goes on in its language.
TEST_F(ReadSplitTest, ATypeChangeTakesEffectAtTheSameByteHoweverTheStreamIsCut) {
    const struct {
        const char* type;
        std::string bytes;
    } cases[] = {
        // Mode 42 makes a VT a Wyse 50, which addresses the cursor with ESC = row col.
        {"vt220-7", "ab\x1b[42h\x1b=%(WY\x1b[3;3HZ"},
        // Into VT52 and back: its ESC Y addresses, ESC < returns to ANSI.
        {"vt220-7", "\x1b[?2l\x1bY%(V\x1b<\x1b[2;2HW\x1b" "7"},
        // A Wyse's personality command makes it a VT220.
        {"wyse50", "\x1b~<\x1b[4;4HX\x1b=&&Y"},
        // Line noise that reached mode 42 between other sequences.
        {"vt220-7", "\x1b[27;42h\x1bV\x1b[223g\x1bOuj\x1b$Y5\x1b[228d"},
    };
    for (const auto& c : cases)
        expect_same_screen_cut_anywhere(c.type, c.bytes);
}

// Streams that once drew another screen when cut, each cut at every byte.
TEST_F(ReadSplitTest, KnownStreamsDrawTheSameScreenCutAnywhere) {
    const struct {
        const char* type;
        std::string bytes;
    } cases[] = {
        // 0xFF is text of the upper half wherever a read begins, not DEL.
        {"wyse370", "ab\xff" "cd"},
        {"dg", "ab\xff" "cd"},
        {"ibm-3151", "ab\xff" "cd"},
        // Insert mode under edit mode, where a protected cell ends the room an insert shifts:
        // each character of a run finds its room after the one before it, as it does when the
        // characters come one at a time. Here "a" lands on the protected "u" and "<" then
        // shifts the "N" after it.
        {"wyse50", "\x1bq\x1bkN\x1e\x1b)u\ba<"},
        {"wyse60", "\x1bq\x1bkN\x1e\x1b)u\ba<"},
        {"tvi950", "\x1bq\x1bkN\x1e\x1b)u\ba<"},
        // A run longer than the room before a protected cell, and one that starts on it.
        {"wyse50", "\x1bq\x1bkab\x1b)P\x1b(cd\x1exyzw"},
        {"wyse50", "\x1bq\x1bkab\x1b)P\x1b(cd\x1e\x1b)\x1b(\t\t\bxyzw"},
        // Under protect mode a run that wraps onto protected cells at the start of the next
        // line: from the second column before the end, from the last one, and onto a line
        // protected whole.
        {"wyse60", "\x1b=! \x1b)PPP\x1b(\x1b&\x1b= nabcd"},
        {"wyse60", "\x1b=! \x1b)PPP\x1b(\x1b&\x1b= oabcd"},
        {"wyse60", "\x1b=! \x1b)" + std::string(80, 'P') + "\x1b(\x1b&\x1b= nabcd"},
        {"wyse60", "\x1b=7 \x1b)PPP\x1b(\x1b&\x1b=7nabcd"},
        {"wyse60", "\x1b= $\x1b)P\x1b(\x1b&\x1b=  abcdefgh"},
        {"wyse60", "\x1bq\x1bkab\x1b)P\x1b(cd\x1exyzw"},
        {"wyse50", "\x1b=! \x1b)PPP\x1b(\x1b&\x1b= nabcd"},
        {"tvi950", "\x1b=! \x1b)PPP\x1b(\x1b&\x1b= nabcd"},
    };
    for (const auto& c : cases)
        expect_same_screen_cut_anywhere(c.type, c.bytes);
}

// Under protect mode a character aimed at a protected cell, by a cursor move or by the text
// before it, goes where addressing that cell puts it: a Wyse 60 passes the protected cells
// forward, the others drop the character there and go on with the next cell. Each stream draws
// the screen of the form with every character addressed to the cell after the one the character
// before it went to, however the stream is cut.
TEST_F(ReadSplitTest, TextAimedAtAProtectedCellGoesWhereAddressingItPutsIt) {
    struct Field {
        int row, first, last;
    };
    struct Cell {
        int row, col;
    };
    const struct {
        const char* what;
        std::vector<Field> fields;
        Cell start;
        // The bytes that take the cursor to the start (VT: up, which an ADDS has as SUB); empty:
        // the start is addressed.
        std::string move;
        std::string text;
        // Sent first: the wrap at the margin waiting for the next character.
        bool deferred_wrap;
    } cases[] = {
        {"up onto the field", {{1, 1, 23}}, {1, 23}, "\x1b=!6\x0b", "Cr\xfd", false},
        {"back onto the field", {{1, 1, 23}}, {1, 23}, "\x1b= 7\x08", "Cr\xfd", false},
        {"a new line onto the field", {{2, 1, 3}}, {2, 1}, "\x1b= $\r\n", "xy", false},
        {"a run into a field mid-row", {{1, 7, 9}}, {1, 4}, "", "ABCDEFG", false},
        {"a run of two into a field", {{1, 7, 9}}, {1, 6}, "", "CD", false},
        {"a run past a field and on past the margin", {{1, 74, 76}}, {1, 72}, "", "ABCDEFGHI",
         false},
        {"a run into a field that ends at the margin", {{1, 78, 80}}, {1, 76}, "", "ABCD", false},
        {"a run that wraps onto a field", {{2, 1, 3}}, {1, 79}, "", "abcd", false},
        {"a run that wraps onto a field later", {{2, 1, 3}}, {1, 79}, "", "abcd", true},
        {"a run across two fields", {{1, 7, 9}, {1, 12, 13}}, {1, 4}, "", "ABCDEFGH", false},
    };
    const int cols = 80;
    auto address = [](Cell c) {
        return std::string("\x1b=") + static_cast<char>(c.row + 31) +
               static_cast<char>(c.col + 31);
    };
    auto next_cell = [&](Cell c) {
        return c.col < cols ? Cell{c.row, c.col + 1} : Cell{c.row + 1, 1};
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string form = c.deferred_wrap ? "\x1b" "d.\x1b[=7h" : "";
        for (const Field& f : c.fields)
            form += address({f.row, f.first}) + "\x1b)" +
                    std::string(f.last - f.first + 1, 'P') + "\x1b(";
        form += "\x1b&";
        auto is_protected = [&](Cell cell) {
            for (const Field& f : c.fields)
                if (cell.row == f.row && cell.col >= f.first && cell.col <= f.last)
                    return true;
            return false;
        };
        for (const char* type : {"wyse60", "wyse50", "wyse50+", "tvi910+", "tvi920", "tvi925",
                                 "tvi950", "tvi955", "adds-vp-a2", "hz1500"}) {
            const bool passes_fields = std::string(type) == "wyse60";
            std::string move = c.move.empty() ? address(c.start) : c.move;
            if (std::string(type) == "adds-vp-a2")
                std::replace(move.begin(), move.end(), '\x0b', '\x1a');
            const std::string road = form + move + c.text;
            std::string addressed = form;
            Cell aim = c.start;
            for (char ch : c.text) {
                addressed += address(aim) + ch;
                Cell went = aim;
                while (passes_fields && is_protected(went))
                    went = next_cell(went);
                aim = next_cell(went);
            }
            expect_same_screen_cut_anywhere(type, road, screen_after(type, {addressed}));
        }
    }
}

// A Wyse's ESC e C puts the screen on hold as the Hold Screen key does: the bytes after it wait
// unread until the hold is released, whether they came in the same read as the sequence or in a
// later one, and then come in order, each once, read as UTF-8 where the host sends it.
TEST_F(ReadSplitTest, BytesAfterAHoldWaitForItsReleaseHoweverTheStreamIsCut) {
    static std::string watched;
    hook::sys_host_data_hook.override_with(
        [](const char* data, int n) { watched.append(data, static_cast<size_t>(n)); });
    const std::string held = "ab\x1b" "eC" "c\xc3\xa9" "d\r\nef\x1b" "eC" "g\xc3\xa9" "h";
    const std::string open = "abc\xc3\xa9" "d\r\nefg\xc3\xa9" "h";
    auto screen = [] { return replay_dump(DumpOptions{true, true}, ""); };
    for (const bool utf8 : {false, true}) {
        ReplayOptions options;
        options.type = replay_type_code("wyse50");
        options.utf8 = utf8;
        ReplayHost plain_host;
        ASSERT_TRUE(replay_start(options, &plain_host));
        plain_host.queue(open);
        replay_drain(&plain_host);
        const std::string released = screen();
        replay_stop();
        // The watchers see the bytes as the interpreter reads them, decoded where UTF-8 is on:
        // each once, as the stream fed whole without a cut gives them.
        std::string watched_whole = utf8 ? "" : held;
        for (size_t cut = 0; cut < held.size(); ++cut) {
            SCOPED_TRACE((utf8 ? "UTF-8, cut at " : "cut at ") + std::to_string(cut));
            watched.clear();
            ReplayHost host;
            ASSERT_TRUE(replay_start(options, &host));
            for (const std::string& part :
                 cut == 0 ? std::vector<std::string>{held}
                          : std::vector<std::string>{held.substr(0, cut), held.substr(cut)}) {
                host.queue(part);
                replay_drain(&host);
            }
            EXPECT_EQ(replay_dump(DumpOptions{}, "").substr(0, 14), "cursor 1 3\nab\n");
            EXPECT_TRUE(is_term_mode_on(TM_SCROLL_LOCK));
            // Released twice, as the second hold needs: then every byte has been read.
            for (int release = 0; release < 2; ++release) {
                reset_term_mode(TM_SCROLL_LOCK);
                for (int pass = 0; pass < 4; ++pass)
                    poll_host();
            }
            EXPECT_EQ(screen(), released);
            if (watched_whole.empty())
                watched_whole = watched;
            EXPECT_EQ(watched, watched_whole);
            replay_stop();
        }
    }
    hook::sys_host_data_hook.clear_override();
}

// Line noise, and noise shaped like a host's sequences: escape sequences with random parameters
// and finals, the one-byte leads and position bytes of the other families, controls, and runs
// of text. The same bytes for every type.
std::string hostile_stream(bool shaped, uint32_t seed, size_t length) {
    auto below = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    std::string s;
    while (s.size() < length) {
        switch (shaped ? below(5) : 5) {
            case 0:
                s += "\x1b[" + std::to_string(below(300)) + ";" + std::to_string(below(30));
                s.push_back(static_cast<char>(0x40 + below(0x3F)));
                break;
            case 1:
                s.push_back('\x1b');
                if (below(3) == 0)
                    s.push_back(static_cast<char>(0x20 + below(16)));
                s.push_back(static_cast<char>(0x20 + below(0x5F)));
                break;
            case 2:
                s.push_back(static_cast<char>(below(32)));
                break;
            case 3:
                s.push_back('\x1b');
                for (int i = 0; i < 3; ++i)
                    s.push_back(static_cast<char>(0x20 + below(0x5F)));
                break;
            case 4:
                for (uint32_t i = 1 + below(12); i > 0; --i)
                    s.push_back(static_cast<char>(' ' + below(95)));
                break;
            default:
                s.push_back(static_cast<char>(below(256)));
                break;
        }
    }
    s.resize(length);
    return s;
}

// Streams for a page of attribute cells: attributes written between text, the cursor moved
// about, lines and characters inserted and deleted, erases, clears, page flips, width changes
// and the TVI switch of attribute cells, among line noise.
std::string attribute_cell_stream(uint32_t seed, size_t length) {
    auto below = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    static const char* const commands[] = {
        "\x1b" "E", "\x1b" "R", "\x1b" "Q", "\x1b" "W", "\x1b" "T", "\x1b" "Y", "\x1b" "t",
        "\x1b" "y", "\x1b" "*", "\x1b" "+", "\x1b" ",", "\x1b" ":", "\x1b" ";", "\x1b" "K",
        "\x1b" "J", "\x1b" "`:", "\x1b" "`;", "\x1b" "F0", "\x1b" "F1", "\x1b" "&", "\x1b" "'",
        "\x1b" ")", "\x1b" "(", "\r\n", "\n", "\x0b", "\b", "\t", "\x1e", "\x1a"};
    static const char attributes[] = "0124568:<>p@DHLPTX`dhlptx";
    std::string s;
    while (s.size() < length) {
        switch (below(8)) {
            case 0:
            case 1:
                s += "\x1bG";
                s.push_back(attributes[below(sizeof attributes - 1)]);
                break;
            case 2:
                s += "\x1b=";
                s.push_back(static_cast<char>(0x20 + below(26)));
                s.push_back(static_cast<char>(0x20 + below(82)));
                break;
            case 3:
            case 4: s += commands[below(sizeof commands / sizeof commands[0])]; break;
            case 5:
                for (uint32_t i = 1 + below(20); i > 0; --i)
                    s.push_back(static_cast<char>(' ' + below(95)));
                break;
            case 6: s.push_back(static_cast<char>(below(256))); break;
            default:
                s.push_back('\x1b');
                s.push_back(static_cast<char>(0x20 + below(0x5F)));
                break;
        }
    }
    s.resize(length);
    return s;
}

// Whether every cell of the page has the look its attribute cells give it: the attribute of the
// last attribute cell before it in reading order (normal before the first), with its own
// protection. "" when so, else the first cell that has not.
std::string page_look_fault() {
    constexpr int mode_attribute_cells = 310;
    constexpr int attribute_cell_code = 1;
    constexpr int attribute_cell_color = 136;
    if (!is_term_mode_on(mode_attribute_cells))
        return "";
    const int rows = get_screen_rows();
    const int cols = get_screen_cols();
    const bool right_to_left = is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN);
    bool any = false;
    for (int r = 1; r <= rows && !any; ++r)
        for (int c = 1; c <= cols && !any; ++c)
            any = get_char(cell_offset(r, c)) == attribute_cell_code &&
                  get_color(cell_offset(r, c)) == attribute_cell_color;
    if (!any)
        return "";
    int carried = 0;
    for (int r = 1; r <= rows; ++r) {
        for (int k = 0; k < cols; ++k) {
            const int c = right_to_left ? cols - k : k + 1;
            const int o = cell_offset(r, c);
            const int attr = get_attr(o);
            if (get_char(o) == attribute_cell_code && get_color(o) == attribute_cell_color) {
                carried = attr;
                continue;
            }
            if ((attr & ~attr_protected) != (carried & ~attr_protected))
                return "row " + std::to_string(r) + " col " + std::to_string(c) + " has " +
                       std::to_string(attr) + ", its attribute cell gives " +
                       std::to_string(carried);
        }
    }
    return "";
}

// The look of the cells is brought up to date after every block from the rows that changed:
// after every read, cut anywhere, the whole page has the look its attribute cells give it, and
// the screen is that of one read.
TEST_F(ReadSplitTest, AttributeCellsGiveThePageItsLookAfterEveryRead) {
    for (const char* type : {"wyse50", "wyse50+", "wyse60", "tvi925", "tvi950", "adds-vp-a2",
                             "hz1500"}) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            for (bool shaped : {true, false}) {
                const std::string stream = shaped ? attribute_cell_stream(seed, 6000)
                                                  : hostile_stream(true, seed + 10, 6000);
                SCOPED_TRACE(std::string(type) + (shaped ? " attribute stream" : " hostile stream") +
                             ", seed " + std::to_string(seed));
                bridge.answers.assign(1000, 7);
                ReplayHost host;
                ReplayOptions options;
                options.type = replay_type_code(type);
                ASSERT_TRUE(replay_start(options, &host));
                uint32_t step = seed;
                std::vector<std::string> reads;
                for (size_t from = 0; from < stream.size();) {
                    const size_t n = 1 + (step = step * 69069u + 1) % 150;
                    reads.push_back(stream.substr(from, n));
                    host.queue(reads.back());
                    replay_drain(&host);
                    from += n;
                    const std::string fault = page_look_fault();
                    if (!fault.empty()) {
                        ADD_FAILURE() << "after byte " << std::min(from, stream.size()) << ": "
                                      << fault;
                        break;
                    }
                }
                const std::string split = replay_dump(DumpOptions{true, true}, host.sent());
                replay_stop();
                EXPECT_EQ(split, screen_after(type, {stream}));
            }
        }
    }
}

// Every character-cell type (the IBM types take records, not a stream).
std::vector<std::string> stream_types() {
    std::vector<std::string> types;
    for (int code = 0; code < 64; ++code) {
        const std::string type = replay_type_name(code);
        if (!type.empty() && type.rfind("3270", 0) != 0 && type.rfind("5250", 0) != 0)
            types.push_back(type);
    }
    return types;
}

class HostileSplitTest : public ReadSplitTest, public ::testing::WithParamInterface<std::string> {};

// Cut anywhere, a hostile stream draws the same screen and gets the same replies as in one read.
TEST_P(HostileSplitTest, DrawsTheSameScreenHoweverTheStreamIsCut) {
    const std::string& type = GetParam();
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        for (bool shaped : {false, true}) {
            const std::string stream = hostile_stream(shaped, seed, 6000);
            SCOPED_TRACE(std::string(shaped ? "sequence-shaped" : "random") + " stream, seed " +
                         std::to_string(seed));
            const std::string whole = screen_after(type.c_str(), {stream});
            // A byte a read, over the stream's first part (the engine's pass per read makes the
            // whole stream slow under the sanitizers).
            {
                const std::string part = stream.substr(0, 1500);
                std::vector<std::string> bytes;
                for (char b : part)
                    bytes.emplace_back(1, b);
                EXPECT_EQ(screen_after(type.c_str(), bytes), screen_after(type.c_str(), {part}))
                    << "the first " << part.size() << " bytes a byte a read";
            }
            // Two ways of cutting it into reads of 1 to 150 bytes.
            for (uint32_t step : {seed, seed + 100}) {
                std::vector<size_t> cuts;
                for (size_t cut = 1; cut < stream.size(); cut += 1 + (step = step * 69069u + 1) % 150)
                    cuts.push_back(cut);
                std::vector<std::string> reads;
                size_t from = 0;
                for (size_t cut : cuts) {
                    reads.push_back(stream.substr(from, cut - from));
                    from = cut;
                }
                reads.push_back(stream.substr(from));
                const std::string split = screen_after(type.c_str(), reads);
                if (split == whole)
                    continue;
                // One cut that shows it by itself, for the report.
                for (size_t cut : cuts) {
                    const std::string one =
                        screen_after(type.c_str(), {stream.substr(0, cut), stream.substr(cut)});
                    if (one != whole) {
                        EXPECT_EQ(one, whole) << "cut at " << cut;
                        break;
                    }
                }
                EXPECT_EQ(split, whole) << "cut into " << reads.size() << " reads";
                break;
            }
        }
    }
}

// Every byte with its eighth bit set, after text and after a control: fed in one read, a byte a
// read, and with a read beginning at each of them, it draws the same screen.
TEST_P(HostileSplitTest, AHighByteMeansTheSameWhereverAReadBegins) {
    const std::string& type = GetParam();
    std::vector<std::string> at_each;
    std::string whole;
    for (int b = 0x80; b <= 0xFF; ++b) {
        for (const char* before : {"a", "\r\n"}) {
            at_each.push_back(before);
            at_each.push_back(std::string(1, static_cast<char>(b)) + "z");
            whole += at_each[at_each.size() - 2] + at_each.back();
        }
    }
    std::vector<std::string> bytes;
    for (char b : whole)
        bytes.emplace_back(1, b);
    const std::string one = screen_after(type.c_str(), {whole});
    EXPECT_EQ(screen_after(type.c_str(), at_each), one) << "a read beginning at each high byte";
    EXPECT_EQ(screen_after(type.c_str(), bytes), one) << "a byte a read";
}

INSTANTIATE_TEST_SUITE_P(Types, HostileSplitTest, ::testing::ValuesIn(stream_types()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name;
                             for (char c : info.param)
                                 name.push_back(std::isalnum(static_cast<unsigned char>(c)) ? c
                                                                                            : '_');
                             return name;
                         });

}  // namespace
