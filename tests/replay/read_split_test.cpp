// The host's bytes come in reads of whatever size the connection gives, and a pass of the
// engine ends on a time slice: the screen must not depend on where the stream was cut.
#include <gtest/gtest.h>

#include <string>

#include "replay_harness.h"
#include "support/melvoro_test.h"

namespace {

class ReadSplitTest : public MelvoroTest {
protected:
    // The screen, with attributes and replies, after the parts were fed one pass each.
    static std::string screen_after(const char* type, std::initializer_list<std::string> parts) {
        ReplayHost host;
        ReplayOptions options;
        options.type = replay_type_code(type);
        EXPECT_TRUE(replay_start(options, &host));
        for (const std::string& part : parts) {
            host.queue(part);
            replay_drain(&host);
        }
        std::string dump = replay_dump(DumpOptions{true, true}, host.sent());
        replay_stop();
        return dump;
    }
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

}  // namespace
