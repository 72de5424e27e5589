// A Tandem host's bytes come in reads of whatever size the connection gives: the screen, its
// view into display memory and the replies must not depend on where the stream was cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "replay_harness.h"
#include "support/melvoro_test.h"

namespace {

class TandemReadSplitTest : public MelvoroTest {
protected:
    // The screen with attributes, line sizes and replies after the parts were fed a pass each.
    // The host may ask to end the session: it is answered No.
    std::string screen_after(const std::vector<std::string>& parts) {
        bridge.answers.assign(100, 7);
        return replay_dump_after_reads(replay_type_code("tandem 6530"), parts);
    }
};

TEST_F(TandemReadSplitTest, ScreenIsTheSameWhereverTheStreamIsCut) {
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        // Block mode and back makes display memory taller than the window; the next read must
        // not carry the view off to its empty bottom.
        {"back from block mode, text", "\x1b%\x1b%~"},
        // Rows the cursor passed through count as written, whether or not a read ended there:
        // home-down goes to the last written row.
        {"line feeds, cursor address, home down", "\n\n\n\x13!!\x1b" "F"},
        // Text written over a video attribute start ends that field: the cells after it take
        // the field before it, whether the read ended just before the start or earlier.
        {"text over a video attribute start", "x\x1b" "6L\b\bAB"},
        {"text over two video attribute starts", "\x1b" "6L\x1b" "6Ppq\b\b\b\bABCD"},
        // In block mode the same at the write position, over a field start.
        {"block mode, text over a field start", "\x1b%\x1c !(\x11  ABC"},
        // The hostile stream these came from, cut before its last byte.
        {"hostile stream",
         "\x1b%s\x01\x1b" "FBD\x1b[278;19o\x1br(V\x1b" "dPJ\x1b" "1@e7lp/hf_\\hI\x1bt\x1b\x1b~\x0f"
         "f%:`y)U&\x1b[291;14m\x1b`\x07\x1b\".\x1b[97;20|\x1b" "dx*TWLM!{\x1b"
         "6\x1b[152;28@l1 *\\o3Wu83;1lIxFFTA`ejK `lrC5;1827;3[17;[232;28o100;27n\x1b\x1b[177;12h"
         "{06;2s\x1b" "6L\x1c\x1bzABC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ": " + escape_bytes(c.bytes));
        const std::string whole = screen_after({c.bytes});
        for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
            SCOPED_TRACE("cut at " + std::to_string(cut));
            EXPECT_EQ(screen_after({c.bytes.substr(0, cut), c.bytes.substr(cut)}), whole);
        }
    }
}

}  // namespace
