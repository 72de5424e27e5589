// The sending side of the X/Y/ZMODEM engine against a receiver that ends mid-file, on an
// in-memory link: over a link that holds data on its way, a ZMODEM send never has more than its
// window unacknowledged, and every send stops at once at its receiver's end, whichever way that
// end shows (its cancel, a cancel cut short, the host's flush of its output, the host's own
// text), sending nothing more: no data, no copy of a block, not even its own cancel.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "support/melvoro_test.h"
#include "support/temp_dir.h"
#include "transfer/transfer_link.h"
#include "transfer/zmodem.h"
#include "transfer/zmodem_fixture.h"

namespace zmodem_receiver_end {

constexpr int TRANSFER_ZMODEM_CODE = 7;
constexpr int TRANSFER_YMODEM_CODE = 2;
constexpr uint8_t kCaps = 0x23;  // full duplex, overlapped I/O, CRC-32: lrzsz's rz
const std::string kCancel = std::string(10, '\x18') + std::string(10, '\b');
const std::string kAck(1, '\x06');

// A receiver on a link of its own: its start comes at once; what it sends next (its end) comes
// once the sender has written that many bytes, with or without the host's flush before it. It
// may answer each ZCRCQ with a ZACK, late enough that the sender's window fills.
class ReceiverLink final : public TransferLink {
public:
    std::string start;
    std::string end;
    size_t end_after = 0;  // bytes written
    bool flush_with_end = false;
    bool in_flight = true;
    bool answers_queries = false;

    std::string output;
    size_t end_written_at = std::string::npos;  // the output's size when the end went
    int64_t most_unanswered = 0;                // subpacket data the sender had unanswered

    int write(const uint8_t* data, int length) override {
        output.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        if (answers_queries) {
            read_subpackets();
            most_unanswered = std::max(most_unanswered, data_sent_ - acked_);
        }
        idle_reads_ = 0;
        return length;
    }
    int read_host(uint8_t* buffer, int limit) override {
        std::string ready;
        if (at_ < start.size()) {
            ready = start.substr(at_);
            at_ = start.size();
        } else if (!end.empty() && end_written_at == std::string::npos &&
                   output.size() >= end_after) {
            ready = end;
            end_written_at = output.size();
            host_flushed_ = flush_with_end;
        } else if (answers_queries && answered_ < queries_.size() && ++idle_reads_ >= 4) {
            // The sender waits (it reads again and again with nothing to write): the oldest
            // query is answered.
            acked_ = queries_[answered_++];
            const auto pos = static_cast<uint32_t>(acked_);
            ready = hex_header(ZACK, {static_cast<uint8_t>(pos), static_cast<uint8_t>(pos >> 8),
                                      static_cast<uint8_t>(pos >> 16), 0});
        }
        const size_t n = std::min(ready.size(), static_cast<size_t>(limit));
        std::copy(ready.begin(), ready.begin() + static_cast<long>(n), buffer);
        return static_cast<int>(n);
    }
    bool connected() override { return true; }
    bool holds_data_in_flight() override { return in_flight; }
    void begin_binary() override {}

    // What the sender wrote after the receiver's end.
    std::string after_end() const {
        return end_written_at == std::string::npos ? std::string() : output.substr(end_written_at);
    }

private:
    // The data subpackets after the first ZDATA header: the data sent, and where each ZCRCQ
    // asked for an answer. The test's file needs no escapes, so its bytes go as they are.
    void read_subpackets() {
        if (scanned_ == 0) {
            const size_t header = output.find("*\x18" "C\x0a");
            if (header == std::string::npos)
                return;
            scanned_ = header + 4 + 8;  // the type, four position bytes and the CRC-32
        }
        while (scanned_ < output.size()) {
            if (output[scanned_] != '\x18') {
                ++data_sent_;
                ++scanned_;
                continue;
            }
            if (scanned_ + 1 >= output.size())
                return;
            const char code = output[scanned_ + 1];
            size_t at = scanned_ + 2;
            if (code >= 'h' && code <= 'k') {
                for (int i = 0; i < 4; ++i) {
                    if (at >= output.size())
                        return;
                    at += output[at] == '\x18' ? 2 : 1;
                }
                if (at > output.size())
                    return;
                if (code == 'j')
                    queries_.push_back(data_sent_);
            } else {
                ++data_sent_;
            }
            scanned_ = at;
        }
    }

    size_t at_ = 0;
    size_t scanned_ = 0;
    int64_t data_sent_ = 0;
    int64_t acked_ = 0;
    std::vector<int64_t> queries_;
    size_t answered_ = 0;
    int idle_reads_ = 0;
};

class ZmodemReceiverEndTest : public MelvoroTempDirTest {
protected:
    void SetUp() override {
        MelvoroTempDirTest::SetUp();
        clock.step_per_reading = 50;
        set_clock(&clock);
        zm_init_context(ctx);
        file = dir + "/data.txt";
        std::string text;
        while (text.size() < 200000)
            text += "touch t/" + std::to_string(text.size()) + "\n";
        ASSERT_TRUE(spit(file, text));
    }
    void TearDown() override {
        set_transfer_link(nullptr);
        set_clock(nullptr);
        MelvoroTempDirTest::TearDown();
    }

    int send(ReceiverLink& link, int protocol) {
        set_transfer_link(&link);
        zm_init_context(ctx);
        return zm_start_send(ctx, protocol, file.c_str());
    }

    FakeClock clock;
    ZmodemTransfer ctx;
    std::string file;
};

std::string zmodem_start(int buffer_length) {
    return hex_header(ZRINIT, {static_cast<uint8_t>(buffer_length),
                               static_cast<uint8_t>(buffer_length >> 8), 0, kCaps}) +
           hex_header(ZRPOS, {0, 0, 0, 0});
}

// A receiver that asks for no limit and then says nothing (killed): over a network link the
// sender stops with its window sent; over a link that holds nothing on its way it streams the
// file as before. A receiver that answers every query gets the whole file, the window never
// more than full.
TEST_F(ZmodemReceiverEndTest, AZmodemSendKeepsItsWindowOverALinkThatHoldsDataOnItsWay) {
    ReceiverLink silent;
    silent.start = zmodem_start(0);
    EXPECT_EQ(send(silent, TRANSFER_ZMODEM_CODE), 0);
    EXPECT_LE(silent.output.size(), static_cast<size_t>(ZM_NETWORK_WINDOW + 600));
    EXPECT_GE(silent.output.size(), static_cast<size_t>(ZM_NETWORK_WINDOW));

    ReceiverLink pty;
    pty.start = zmodem_start(0);
    pty.in_flight = false;
    EXPECT_EQ(send(pty, TRANSFER_ZMODEM_CODE), 0);
    EXPECT_GT(pty.output.size(), 200000u);

    ReceiverLink answering;
    answering.start = zmodem_start(0);
    answering.answers_queries = true;
    send(answering, TRANSFER_ZMODEM_CODE);
    EXPECT_NE(answering.output.find("*\x18" "C\x0b"), std::string::npos) << ctx.last_error;
    EXPECT_GT(answering.output.size(), 200000u);
    EXPECT_LE(answering.most_unanswered, ZM_NETWORK_WINDOW);
    EXPECT_GT(answering.most_unanswered, ZM_NETWORK_WINDOW - 1024) << "the window never filled";

    // A receiver with a buffer of its own is answered at its end, as before.
    ReceiverLink buffered;
    buffered.start = zmodem_start(2048);
    EXPECT_EQ(send(buffered, TRANSFER_ZMODEM_CODE), 0);
    EXPECT_LE(buffered.output.size(), 2048u + 600u);
}

// Each way a receiver's end shows, on each road of the sender: while it streams, while it
// waits on a full window, and between the blocks of a YMODEM send. The sender stops at once,
// says why, and sends nothing more.
TEST_F(ZmodemReceiverEndTest, EverySendStopsAtOnceAtItsReceiversEnd) {
    const std::string echo = "touch t/1234\r\ntouch t/1248\r\n";
    const struct {
        const char* how;
        std::string end;
        bool flush;
        const char* error;
    } ends[] = {
        {"its cancel", kCancel, false, "The receiver cancelled the transfer of \"data.txt\""},
        {"its cancel cut short by a flush", "\x18\x18" + std::string(10, '\b'), false,
         "The receiver cancelled the transfer of \"data.txt\""},
        {"one CAN left of it", "\x18" + std::string(10, '\b') + "rz: caught signal 2\r\n", false,
         "The receiver cancelled the transfer of \"data.txt\""},
        {"its cancel in the shell's echo", echo + kCancel + echo, false,
         "The receiver cancelled the transfer of \"data.txt\""},
        {"the host's flush alone", "rz: caught signal 2; exiting\r\n$ " + echo, true,
         "The receiver cancelled the transfer of \"data.txt\""},
    };
    const struct {
        const char* name;
        int protocol;
        bool in_flight;
        size_t end_after;
        std::string start;
        size_t most_after;  // bytes the sender may still write once the end is there
    } roads[] = {
        // Streaming: what was already in its output buffer, and one subpacket.
        {"streaming", TRANSFER_ZMODEM_CODE, false, 30000, zmodem_start(0), 8192 + 1200},
        // Waiting for an answer with the window full.
        {"on a full window", TRANSFER_ZMODEM_CODE, true, ZM_NETWORK_WINDOW, zmodem_start(0), 0},
        // A block send, between two blocks: the receiver took block 0 and the first block.
        {"between blocks", TRANSFER_YMODEM_CODE, true, 1200, "C" + kAck + "C" + kAck, 0},
    };
    for (const auto& road : roads) {
        for (const auto& e : ends) {
            SCOPED_TRACE(std::string(road.name) + ", " + e.how);
            ReceiverLink link;
            link.start = road.start;
            link.in_flight = road.in_flight;
            link.end = e.end;
            link.end_after = road.end_after;
            link.flush_with_end = e.flush;
            EXPECT_EQ(send(link, road.protocol), 0);
            ASSERT_NE(link.end_written_at, std::string::npos) << "the end never came";
            EXPECT_STREQ(ctx.last_error, e.error);
            const std::string after = link.after_end();
            EXPECT_LE(after.size(), road.most_after);
            EXPECT_EQ(after.find(kCancel), std::string::npos) << "our own cancel went out";
        }
    }
}

// A block send whose receiver went without a word (killed, its terminal left raw): the host's
// shell answers the block with its prompt. No copy of the block follows.
TEST_F(ZmodemReceiverEndTest, ABlockSendStopsWhenTheHostsTextComesInPlaceOfAnAnswer) {
    const char* gone = "The receiver of \"data.txt\" has ended: the host answers with its own text";
    for (const std::string text : {"$ ", "$ $ $ ", "Killed\r\n$ "}) {
        SCOPED_TRACE(text);
        ReceiverLink link;
        link.start = "C" + kAck + "C" + kAck;
        link.end = text;
        link.end_after = 1200;
        EXPECT_EQ(send(link, TRANSFER_YMODEM_CODE), 0);
        EXPECT_STREQ(ctx.last_error, gone);
        EXPECT_TRUE(link.after_end().empty()) << "a copy of the block went to the shell";
    }
    // A receiver that asks for the first data block with "C" is no host text.
    ReceiverLink asks;
    asks.start = "C" + kAck + "CCC" + kAck;
    asks.end = kAck;
    asks.end_after = 1200;
    send(asks, TRANSFER_YMODEM_CODE);
    EXPECT_STRNE(ctx.last_error, gone);
}

}  // namespace zmodem_receiver_end
