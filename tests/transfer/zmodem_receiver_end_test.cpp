// The sending side of the X/Y/ZMODEM engine against a receiver that ends mid-file, on an
// in-memory link: over a link that holds data on its way, a ZMODEM send streams its data with
// every control byte escaped, so that what a receiver that quits leaves to the host's shell ends
// no line there; and every send stops at its receiver's end, whichever way that end shows (its
// cancel, a cancel cut short, the host's flush of its output at once; the host's own text once
// no answer has followed it within the answer's time-out), sending nothing more: no data, no copy
// of a block, not even its own cancel. Text beside a receiver that still answers ends nothing.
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
const std::string kShellLine =
    ". The host's command line may hold the rest of the data: clear it instead of pressing Return.";

// A receiver on a link of its own: its start comes at once; what it sends next (its end) comes
// once the sender has written that many bytes, with or without the host's flush before it.
class ReceiverLink final : public TransferLink {
public:
    std::string start;
    std::string end;
    size_t end_after = 0;  // bytes written
    bool flush_with_end = false;
    bool in_flight = true;

    std::string output;
    size_t end_written_at = std::string::npos;  // the output's size when the end went

    int write(const uint8_t* data, int length) override {
        output.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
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
    size_t at_ = 0;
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

// A receiver's start: its ZRINIT with its buffer length and capabilities; the ZACK of the
// sender's options when it gets them (over a link that holds data on its way); ZRPOS 0.
std::string zmodem_start(int buffer_length, bool takes_options = true, uint8_t caps = kCaps) {
    return hex_header(ZRINIT, {static_cast<uint8_t>(buffer_length),
                               static_cast<uint8_t>(buffer_length >> 8), 0, caps}) +
           (takes_options ? hex_header(ZACK, {1, 0, 0, 0}) : "") + hex_header(ZRPOS, {0, 0, 0, 0});
}

// What a ZMODEM sender wrote, read back: each binary header (CRC-32) with its four bytes, and
// for the frames that carry data, the data of their subpackets and the letter ending each. The
// raw bytes inside headers and subpackets that a shell's line reading could act on (control
// bytes other than the escape, and 0xFF) are kept apart.
struct WireFrame {
    int type = -1;
    uint8_t bytes[4] = {};
    std::string data;
    std::string ends;
};
struct Wire {
    std::vector<WireFrame> frames;
    std::string raw_controls;
};

Wire read_wire(const std::string& out) {
    Wire wire;
    size_t i = 0;
    // The next byte decoded: 0-255, 256 plus the letter of a subpacket's end, -1 at the end.
    const auto next = [&]() -> int {
        if (i >= out.size())
            return -1;
        const auto b = static_cast<uint8_t>(out[i++]);
        if (b != ZDLE) {
            if ((b & 0x60) == 0 || b == 0xFF)
                wire.raw_controls += static_cast<char>(b);
            return b;
        }
        if (i >= out.size())
            return -1;
        const auto e = static_cast<uint8_t>(out[i++]);
        if (e >= 'h' && e <= 'k')
            return 256 + e;
        return e == 'l' ? 0x7F : e == 'm' ? 0xFF : e ^ 0x40;
    };
    for (;;) {
        i = out.find("*\x18" "C", i);
        if (i == std::string::npos)
            return wire;
        i += 3;
        WireFrame frame;
        frame.type = next();
        for (uint8_t& b : frame.bytes)
            b = static_cast<uint8_t>(next());
        for (int k = 0; k < 4; ++k)
            next();
        const bool carries_data = frame.type == ZSINIT || frame.type == ZFILE || frame.type == ZDATA;
        for (bool more = carries_data; more;) {
            int c;
            while ((c = next()) >= 0 && c < 256)
                frame.data += static_cast<char>(c);
            if (c < 0)
                break;
            frame.ends += static_cast<char>(c - 256);
            for (int k = 0; k < 4; ++k)
                next();
            more = c == 256 + 'i' || c == 256 + 'j';
        }
        wire.frames.push_back(frame);
    }
}

// A receiver that asks for no limit: over a network link the sender tells it that every control
// byte comes escaped and streams the file so, never waiting for an answer in the data; over a
// link that holds nothing on its way (a serial line) it sends the data as before. A receiver
// that asks for the escapes itself gets them without being told; one with a buffer of its own
// is answered at its end; one that sends its start again (it got the sender's first header
// after it started) is told once, and offered the file once.
TEST_F(ZmodemReceiverEndTest, AZmodemSendOverANetworkLinkStreamsEveryControlByteEscaped) {
    // Every byte value, in an order that puts each beside every other.
    std::string content;
    for (int i = 0; i < 120000; ++i)
        content += static_cast<char>((i * 167 + i / 256) & 0xFF);
    const std::string path = dir + "/every_byte.bin";
    ASSERT_TRUE(spit(path, content));
    const struct {
        const char* name;
        bool in_flight;
        std::string start;
        bool told;      // a ZSINIT asking for every control byte escaped comes first
        bool escaped;   // no control byte of the data goes raw
        int buffer;     // the most data before the sender waits (0: it never waits)
    } cases[] = {
        {"network link", true, zmodem_start(0), true, true, 0},
        {"serial line", false, zmodem_start(0, false), false, false, 0},
        {"receiver asks for the escapes", true, zmodem_start(0, false, kCaps | 0x40), false, true,
         0},
        {"receiver with a buffer", true, zmodem_start(2048), true, true, 2048},
        {"receiver that starts twice", true,
         hex_header(ZRINIT, {0, 0, 0, kCaps}) + zmodem_start(0), true, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The receiver says nothing after its start (killed): the sender sends what it may, and
        // fails once no answer comes.
        ReceiverLink link;
        link.start = c.start;
        link.in_flight = c.in_flight;
        set_transfer_link(&link);
        zm_init_context(ctx);
        EXPECT_EQ(zm_start_send(ctx, TRANSFER_ZMODEM_CODE, path.c_str()), 0);
        const Wire wire = read_wire(link.output);
        ASSERT_GE(wire.frames.size(), 2u);
        const WireFrame& first = wire.frames[0];
        EXPECT_EQ(first.type == ZSINIT, c.told);
        if (c.told) {
            EXPECT_EQ(first.bytes[3], 0x40);
            EXPECT_EQ(first.data, std::string(1, '\0')) << "no attention string";
        }
        for (const int type : {ZSINIT, ZFILE}) {
            const auto sent = std::count_if(wire.frames.begin(), wire.frames.end(),
                                            [&](const WireFrame& f) { return f.type == type; });
            EXPECT_EQ(sent, type == ZFILE || c.told ? 1 : 0) << zm_frame_name(type);
        }
        const auto data = std::find_if(wire.frames.begin(), wire.frames.end(),
                                       [](const WireFrame& f) { return f.type == ZDATA; });
        ASSERT_NE(data, wire.frames.end());
        EXPECT_EQ(wire.raw_controls.empty(), c.escaped);
        if (c.buffer == 0) {
            // One frame, the whole file, no subpacket that waits for an answer; the receiver,
            // which can answer while it takes data, is asked for its position every 32 KB.
            EXPECT_TRUE(data->data == content);
            EXPECT_EQ(data->ends.find('k'), std::string::npos) << data->ends;
            EXPECT_EQ(std::count(data->ends.begin(), data->ends.end(), 'j'),
                      static_cast<long>(content.size() / 32768))
                << data->ends;
        } else {
            EXPECT_LE(data->data.size(), static_cast<size_t>(c.buffer));
            EXPECT_EQ(data->ends.back(), 'k');
            EXPECT_TRUE(content.compare(0, data->data.size(), data->data) == 0);
        }
        // The cancel after the silence: over a network link the host's shell may be reading
        // the data already, and no line end follows it.
        const std::string line_end = "\b\r\n";
        const bool ends_line = link.output.size() >= line_end.size() &&
                               link.output.compare(link.output.size() - line_end.size(),
                                                   line_end.size(), line_end) == 0;
        EXPECT_EQ(ends_line, !c.in_flight);
        EXPECT_NE(link.output.rfind(kCancel), std::string::npos);
    }
}

// Each way a receiver's end shows, on each road of the sender: while it streams over a serial
// line or over a network link, and between the blocks of a YMODEM send. The sender stops at
// once, says why (and that the host's shell may have the rest of the data), and sends nothing
// more. The host's text alone shows the end where the sender guards the shell, or waits on a
// block's answer, once no answer has followed it within the answer's time-out.
TEST_F(ZmodemReceiverEndTest, EverySendStopsAtOnceAtItsReceiversEnd) {
    const std::string echo = "touch t/1234\r\ntouch t/1248\r\n";
    const std::string cancelled = "The receiver cancelled the transfer of \"data.txt\"" + kShellLine;
    const std::string gone =
        "The receiver of \"data.txt\" has ended: the host answers with its own text" + kShellLine;
    const struct {
        const char* how;
        std::string end;
        bool flush;
        const std::string& error;
        bool host_text_alone = false;
    } ends[] = {
        {"its cancel", kCancel, false, cancelled},
        {"its cancel cut short by a flush", "\x18\x18" + std::string(10, '\b'), false, cancelled},
        {"one CAN left of it", "\x18" + std::string(10, '\b') + "rz: caught signal 2\r\n", false,
         cancelled},
        {"its cancel in the shell's echo", echo + kCancel + echo, false, cancelled},
        {"the host's flush alone", "rz: caught signal 2; exiting\r\n$ " + echo, true, cancelled},
        {"the host's text alone", "Killed\r\n$ ", false, gone, true},
    };
    const struct {
        const char* name;
        int protocol;
        bool in_flight;
        size_t end_after;
        std::string start;
        size_t most_after;  // bytes the sender may still write once the end is there
        bool hears_host_text;
    } roads[] = {
        // Streaming: what was already in its output buffer, and one subpacket.
        {"streaming over a serial line", TRANSFER_ZMODEM_CODE, false, 30000,
         zmodem_start(0, false), 8192 + 1200, false},
        {"streaming over a network link", TRANSFER_ZMODEM_CODE, true, 30000, zmodem_start(0),
         8192 + 2400, true},
        // A block send, between two blocks: the receiver took block 0 and the first block.
        {"between blocks", TRANSFER_YMODEM_CODE, true, 1200, "C" + kAck + "C" + kAck, 0, true},
    };
    for (const auto& road : roads) {
        for (const auto& e : ends) {
            if (e.host_text_alone && !road.hears_host_text)
                continue;
            SCOPED_TRACE(std::string(road.name) + ", " + e.how);
            ReceiverLink link;
            link.start = road.start;
            link.in_flight = road.in_flight;
            link.end = e.end;
            link.end_after = road.end_after;
            link.flush_with_end = e.flush;
            EXPECT_EQ(send(link, road.protocol), 0);
            ASSERT_NE(link.end_written_at, std::string::npos) << "the end never came";
            EXPECT_EQ(ctx.last_error, e.error);
            const std::string after = link.after_end();
            EXPECT_LE(after.size(), road.most_after);
            EXPECT_EQ(after.find(kCancel), std::string::npos) << "our own cancel went out";
        }
    }
}

// A block send whose receiver went without a word (killed, its terminal left raw): the host's
// shell answers the block with its prompt. No copy of the block follows.
TEST_F(ZmodemReceiverEndTest, ABlockSendStopsWhenTheHostsTextComesInPlaceOfAnAnswer) {
    const std::string gone =
        "The receiver of \"data.txt\" has ended: the host answers with its own text";
    for (const std::string text : {"$ ", "$ $ $ ", "Killed\r\n$ "}) {
        SCOPED_TRACE(text);
        ReceiverLink link;
        link.start = "C" + kAck + "C" + kAck;
        link.end = text;
        link.end_after = 1200;
        EXPECT_EQ(send(link, TRANSFER_YMODEM_CODE), 0);
        EXPECT_EQ(ctx.last_error, gone + kShellLine);
        EXPECT_TRUE(link.after_end().empty()) << "a copy of the block went to the shell";
    }
    // A receiver that asks for the first data block with "C" is no host text.
    ReceiverLink asks;
    asks.start = "C" + kAck + "CCC" + kAck;
    asks.end = kAck;
    asks.end_after = 1200;
    send(asks, TRANSFER_YMODEM_CODE);
    EXPECT_EQ(std::string(ctx.last_error).find("has ended"), std::string::npos) << ctx.last_error;
}

// The host's text (a job's notice) in place of the answer of a receiver that still works and
// answers a while later: the send waits for that answer, sends no copy meanwhile, and ends whole.
TEST_F(ZmodemReceiverEndTest, TheHostsTextBesideAReceiverThatStillAnswersEndsNothing) {
    const std::string notice = "[1]+  Done                    sleep 1\r\n";
    constexpr int kSlow = 20;  // reads that find nothing before the receiver answers
    const std::string zeof = "*\x18" "C\x18K";
    const std::string zfin = "**\x18" "B08";
    const std::string block0 = "\x01\x00\xff";
    const std::string block1 = "\x02\x01\xfe";
    using Reply = ReplyLink::Reply;
    const struct {
        const char* name;
        int protocol;
        std::vector<Reply> replies;
        std::string once;  // what the sender writes once only
        size_t size;
    } rows[] = {
        {"zmodem, in the data",
         TRANSFER_ZMODEM_CODE,
         {{"", 0, zmodem_start(0)},
          {"\x18j", 1, notice},
          {"\x18j", 1, hex_header(ZACK, {0, 0x80, 0, 0}), kSlow},
          {zeof, 1, hex_header(ZRINIT, {0, 0, 0, kCaps})},
          {zfin, 1, hex_header(ZFIN, {0, 0, 0, 0})}},
         zeof, 100000},
        {"ymodem, before a block's answer",
         TRANSFER_YMODEM_CODE,
         {{"", 0, "C"},
          {block0, 1, kAck + "C"},
          {block1, 1, notice},
          {"", 0, kAck, kSlow},
          {"\x04", 1, "\x15"},
          {"\x04", 1, kAck + "C"},
          {block0, 1, kAck}},
         block1, 1024},
        {"ymodem, before the end's answer",
         TRANSFER_YMODEM_CODE,
         {{"", 0, "C"},
          {block0, 1, kAck + "C"},
          {block1, 1, kAck},
          {"\x04", 1, notice},
          {"", 0, "\x15", kSlow},
          {"\x04", 1, kAck + "C"},
          {block0, 1, kAck}},
         block1, 1024},
    };
    const std::string path = dir + "/small.bin";
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(spit(path, std::string(row.size, 'y')));
        ReplyLink link;
        link.in_flight = true;
        link.replies = row.replies;
        set_transfer_link(&link);
        zm_init_context(ctx);
        EXPECT_EQ(zm_start_send(ctx, row.protocol, path.c_str()), 1) << ctx.last_error;
        EXPECT_EQ(link.count(row.once), 1u);
    }
}

}  // namespace zmodem_receiver_end
