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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.why) + " " + escape_bytes(c.bytes));
        const std::string whole = screen_after({c.bytes});
        for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            EXPECT_EQ(screen_after({c.bytes.substr(0, cut), c.bytes.substr(cut)}), whole);
        }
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
