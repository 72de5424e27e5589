// The host's bytes come in reads of whatever size the connection gives, and a pass of the
// engine ends on a time slice: the screen must not depend on where the stream was cut.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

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
        bin_ = make_temp_dir();
        ASSERT_FALSE(bin_.empty());
        ASSERT_TRUE(spit(bin_ + "/lpr", "#!/bin/sh\ncat >/dev/null\n"));
        ASSERT_EQ(chmod((bin_ + "/lpr").c_str(), 0755), 0);
        const char* path = std::getenv("PATH");
        setenv("PATH", (bin_ + ":" + (path ? path : "/usr/bin:/bin")).c_str(), 1);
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + std::string(" ") + escape_bytes(c.bytes));
        const std::string whole = screen_after(c.type, {c.bytes});
        for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            EXPECT_EQ(screen_after(c.type, {c.bytes.substr(0, cut), c.bytes.substr(cut)}), whole);
        }
    }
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + std::string(" ") + escape_bytes(c.bytes));
        const std::string whole = screen_after(c.type, {c.bytes});
        for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            EXPECT_EQ(screen_after(c.type, {c.bytes.substr(0, cut), c.bytes.substr(cut)}), whole);
        }
    }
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
