// The host's bytes come in reads of whatever size the connection gives: the ANSI family's screen,
// attributes and replies must not depend on where the stream is cut.
#include <gtest/gtest.h>

#include <string>

#include "ansi_fixture.h"
#include "support/melvoro_test.h"

namespace {

class AnsiReadSplitTest : public AnsiTest {
protected:
    // The dump after the parts were fed one read each, on the 24 x 80 screen of a session.
    std::string dump_after(const char* type, const std::string& first, const std::string& rest) {
        start(type, 24, 80);
        feed(first);
        if (!rest.empty())
            feed(rest);
        return replay_dump(DumpOptions{true, true}, take_sent());
    }
};

// Byte strings cut down from line noise that once drew differently when cut somewhere.
TEST_F(AnsiReadSplitTest, ShortStreamsDrawTheSameScreenWhereverTheyAreCut) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"text running past the middle of a double-width line",
         "\x1b#6" + std::string(39, '.') + "ab"},
    };
    for (const char* type : {"sco-ansi", "at386", "bbs-ansi"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(type) + ": " + c.what + " " + escape_bytes(c.bytes));
            const std::string whole = dump_after(type, c.bytes, "");
            for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
                SCOPED_TRACE("cut at " + std::to_string(cut));
                EXPECT_EQ(dump_after(type, c.bytes.substr(0, cut), c.bytes.substr(cut)), whole);
            }
        }
    }
}

// A double-width line holds half as many characters as the screen has columns: text that
// reaches its middle wraps to the next line there, or with autowrap off keeps overwriting the
// last character.
TEST_F(AnsiReadSplitTest, DoubleWidthLineEndsAtTheMiddleOfTheScreen) {
    const std::string dots(38, '.');
    const std::string text = "\x1b#6" + dots + "abcd";
    const struct {
        const char* autowrap;
        std::string expected;
    } cases[] = {
        {"\x1b[?7h", "cursor 2 3\n" + dots + "ab\ncd\n"},
        {"\x1b[?7l", "cursor 1 40\n" + dots + "ad\n\n"},
    };
    for (const char* type : {"sco-ansi", "vt220-7"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(type) + " " + escape_bytes(c.autowrap));
            start(type, 24, 80);
            feed(c.autowrap + text);
            const std::string dump = screen();
            EXPECT_EQ(dump.substr(0, c.expected.size()), c.expected);
        }
    }
}

}  // namespace
