// The HP 700/96 draws the same screen and sends the same replies wherever the host's bytes are
// cut into reads.
#include <gtest/gtest.h>

#include <vector>
#include <string>

#include "replay_harness.h"
#include "support/melvoro_test.h"

namespace {

class HpReadSplitTest : public MelvoroTest {
protected:
    // The screen, with attributes and replies, after the parts were fed one read each. ESC f
    // asks whether to end the session; it is answered No.
    std::string screen_after(const std::vector<std::string>& parts) {
        bridge.answers.assign(100, 7);
        return replay_dump_after_reads(replay_type_code("hp 700/96"), parts);
    }
};

TEST_F(HpReadSplitTest, BytesCutAnywhereDrawTheScreenOfOneRead) {
    const struct {
        const char* why;
        std::string bytes;
    } cases[] = {
        // With eight-bit data a C1 byte is text, also when a read begins with it.
        {"C1 byte after text", "\xe8\x90"},
        {"C1 byte after a graphic character", "\xdc\x92z"},
        // In format mode text that fills a field goes on in the next one, past the protected
        // cell between them (the first label field of the user-key screen holds eight).
        {"text past the end of a field", "\x1bj\x1bW9Ka2+}8Tw"},
        // A DC1 releases the reply that waits for it, also when more bytes follow in its read.
        {"status reply released by a DC1", "\x1b~\x11" "3"},
        // Once display functions are on, an ESC is shown, until the Z after one ends them.
        {"ESC right after display functions on", "\x1bY\x1b"},
        {"display functions on and off", "\x1bY\x1b\rZ\x1b" "Z\x1b&dB"},
        // Text on a form that has no unprotected field.
        {"a form without a field", "\x1b%\x1bW" "abcd"},
        // Insert mode with the cursor left of the left margin.
        {"insert left of the left margin",
         "0123456789abcdefghij\x1b&a0r10C\x1b" "4\x1b&a0r5C\x1bQ" "abcdefg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.why) + " " + escape_bytes(c.bytes));
        const std::string whole = screen_after({c.bytes});
        std::vector<std::string> one_by_one;
        for (char b : c.bytes)
            one_by_one.emplace_back(1, b);
        EXPECT_EQ(screen_after(one_by_one), whole) << "a byte a read";
        for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            EXPECT_EQ(screen_after({c.bytes.substr(0, cut), c.bytes.substr(cut)}), whole);
        }
    }
}

// Text of both halves is one run to an HP: each byte reads its own half's set, the cursor moves,
// the text wraps, scrolls, shifts under insert and finds its field on a form just as it does when
// a read ends wherever the eighth bit changes.
TEST_F(HpReadSplitTest, TextOfBothHalvesDrawsTheScreenOfRunsCutWhereTheHalvesMeet) {
    // Thirty lines of text that mixes the halves, to roll the screen and fill memory.
    std::string lines;
    for (int n = 0; n < 30; ++n)
        lines += "a\xe9" + std::to_string(n) + "\xf1\xb0z\xc4\xc5q\r\n";
    const struct {
        const char* why;
        std::string setup;
        std::string text;
    } cases[] = {
        {"text", "", "a\xe9" "bc\xc4\xd5" "d\xa0 \xff" "e\x80\x9f" "f"},
        {"a wrap at the right margin", "\x1b&a0r74C", "ab\xe9\xea" "cd\xf1\xf2gh\xf3i"},
        {"a wrap at the last row", "\x1b&a23r76C", "ab\xe9\xea" "cd\xf1\xf2gh"},
        {"a margin set in the line", "\x1b&a0r20C\x1b" "5\x1b&a0r16C", "ab\xe9\xea" "cd\xf1"},
        {"roll through memory", "", lines},
        {"memory lock", "\x1b&a3r0C\x1bl", lines},
        {"insert", "abcdefghij\r\x1bQ", "\xe1x\xe2y\xe3\xe4zz\xe5"},
        {"insert left of the left margin",
         "0123456789abcdefghij\x1b&a0r10C\x1b" "4\x1b&a0r5C\x1bQ", "ab\xe1\xe2" "cd\xe3"},
        {"insert past the right margin",
         "0123456789abcdefghij\x1b&a0r12C\x1b" "5\x1b&a0r8C\x1bQ", "ab\xe1\xe2" "cd\xe3"},
        {"insert at the margin", "\x1b&a0r70C0123456789\x1b&a0r72C\x1bQ", "\xe1x\xe2y\xe3z"},
        {"a form's fields", "\x1bj\x1bW", "9Ka\xe2" "2+}\xe8" "8Tw\xc1\xc2" "abc"},
        {"insert on a form", "\x1bj\x1bW\x1bQ", "9Ka\xe2" "2+}\xe8" "8Tw\xc1\xc2" "abc"},
        {"a form without fields", "\x1bW", "ab\xe9\xea" "cd\xf1\xf2gh"},
        // Text that finds no field to go into goes where it stands.
        {"a form that is all protected", "\x1b%\x1bW", "\xaf%ab\xe9\xea" "c"},
        // Inserted text pushes the field's cells at a right margin: a random stream, reduced.
        {"insert at a right margin on a form",
         "\x1bj\x1bW\xfe\xc5S\x91\xe7*\xb2\x7f\x95\xf0" "2\xd2\xf7Q\xee\xe7" "0\xf8\x8d\x1bQ"
         "\xc2`\xf2|I\x83\xe0\xb7MZ]\xbf\xec\xc2h\x1b" "4\x8fmL\xb9\x88qC\xa0}\xca\x1b" "5"
         "\xbbt[Q\xb4\xf5\xab" "E\"\xb1&\xd7\xc9=z\x0e",
         "C\xc0\xccHV\x97Qf\x8d" "C^pf\xc6" "f"},
        {"display functions", "\x1bY", "a\xe9\x1b" "b\xeaZ\xe1" "cZ\x1b" "Z\xe2" "d"},
        {"alternate set", "\x1b)B\x0e", "a\xe9" "bc\xc4\x0f" "d\xd5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.why) + " " + escape_bytes(c.text));
        std::vector<std::string> halves{c.setup};
        for (size_t i = 0; i < c.text.size(); ++i) {
            const bool high = (c.text[i] & 0x80) != 0;
            if (i == 0 || high != ((c.text[i - 1] & 0x80) != 0))
                halves.emplace_back();
            halves.back() += c.text[i];
        }
        EXPECT_EQ(screen_after({c.setup, c.text}), screen_after(halves));
    }
}

// The user keys belong to one terminal: what one session's host defined, or read back from the
// definition screen, is not in the next session's keys.
TEST_F(HpReadSplitTest, ANewSessionStartsWithTheDefaultUserKeys) {
    const std::string fresh = screen_after({"\x1bj"});
    for (const std::string earlier : {"\x1b&f1k5d0LHELLO", "\x1bj\x1bg\x1bj\x1bk"}) {
        SCOPED_TRACE(escape_bytes(earlier));
        screen_after({earlier});
        EXPECT_EQ(screen_after({"\x1bj"}), fresh);
    }
}

// A reply that waits for the host's DC1 belongs to its session: the next session's DC1 does not
// send it.
TEST_F(HpReadSplitTest, AReplyWaitingForADc1EndsWithItsSession) {
    const std::string fresh = screen_after({"\x11"});
    for (const std::string earlier : {"\x1b~", "\x1b^", "\x1b" "d"}) {
        SCOPED_TRACE(escape_bytes(earlier));
        screen_after({earlier});
        EXPECT_EQ(screen_after({"\x11"}), fresh);
    }
}

}  // namespace
