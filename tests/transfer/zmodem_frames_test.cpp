// ZMODEM framing on an in-memory link: CRCs against outside oracles, the escape rules over every
// byte, the header and subpacket readers on hand-made fixtures, the wait lengths on a fake clock,
// and the engine's behaviour on links that stall, drop, or hold a receiver that keeps asking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/clock.h"
#include "support/fake_clock.h"
#include "support/melvoro_test.h"
#include "support/temp_dir.h"
#include "transfer/transfer_link.h"
#include "transfer/zmodem.h"
#include "transfer/zmodem_fixture.h"

namespace {

class ZmodemFramesTest : public MelvoroTempDirTest {
protected:
    void SetUp() override {
        MelvoroTempDirTest::SetUp();
        // Every reading of the clock moves it on, so a wait that finds nothing ends at once.
        clock.step_per_reading = 50;
        set_clock(&clock);
        set_transfer_link(&link);
        zm_init_context(ctx);
        ctx.receive_timeout = 100;
    }
    void TearDown() override {
        set_transfer_link(nullptr);
        set_clock(nullptr);
        MelvoroTempDirTest::TearDown();
    }

    int read_header(const std::string& input) {
        link.input = input;
        link.at = 0;
        ctx.in_count = ctx.in_pos = 0;
        return zm_read_header(ctx, ctx.rx_header);
    }

    FakeClock clock;
    ScriptLink link;
    ZmodemTransfer ctx;
};

TEST(ZmodemCrc, MatchesThePublicCheckValues) {
    const auto* check = reinterpret_cast<const uint8_t*>("123456789");
    EXPECT_EQ(zm_crc16(check, 9), 0x31C3);
    EXPECT_EQ(zm_crc32(check, 9), 0xCBF43926u);
    // The receiver's view: the CRC over the data and its own four bytes leaves the residue.
    uint32_t reg = 0xFFFFFFFFu;
    for (int i = 0; i < 9; ++i)
        reg = zm_crc32_update(reg, check[i]);
    const uint32_t crc = 0xCBF43926u;
    for (int i = 0; i < 4; ++i)
        reg = zm_crc32_update(reg, static_cast<uint8_t>(crc >> (8 * i)));
    EXPECT_EQ(reg, 0xDEBB20E3u);
}

TEST(ZmodemCrc, AgreesWithPythonOverRandomBuffers) {
    FILE* p = popen(
        "python3 -c \"import binascii,zlib,random\n"
        "r=random.Random(39)\n"
        "for n in (1,2,3,17,255,1024,4099):\n"
        "  b=bytes(r.getrandbits(8) for _ in range(n))\n"
        "  print(b.hex(), binascii.crc_hqx(b,0), zlib.crc32(b))\"",
        "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
        out.append(buffer, n);
    ASSERT_EQ(pclose(p), 0) << "python3 is needed for the CRC oracle";
    std::istringstream lines(out);
    std::string hex;
    unsigned long crc16 = 0, crc32 = 0;
    int cases = 0;
    while (lines >> hex >> crc16 >> crc32) {
        std::vector<uint8_t> bytes;
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        EXPECT_EQ(zm_crc16(bytes.data(), static_cast<int>(bytes.size())), crc16) << hex.size();
        EXPECT_EQ(zm_crc32(bytes.data(), static_cast<int>(bytes.size())), crc32) << hex.size();
        ++cases;
    }
    EXPECT_EQ(cases, 7);
}

// Every byte under each escape setting: what goes on the wire.
TEST_F(ZmodemFramesTest, EscapesEachByteByTheRules) {
    struct Setting {
        bool all;
        int mask_flag;  // a mask flag set, or -1
    };
    for (const Setting s : {Setting{false, -1}, Setting{true, -1}, Setting{false, 0x0D},
                            Setting{false, 32}}) {
        for (int b = 0; b < 256; ++b) {
            zm_init_context(ctx);
            ctx.escape_all = s.all;
            if (s.mask_flag >= 0)
                ctx.escape_mask[s.mask_flag] = true;
            link.output.clear();
            zm_send_escaped(ctx, static_cast<uint8_t>(b));
            zm_flush(ctx);
            const bool always = b == 0x18 || b == 0x11 || b == 0x13 || b == 0x91 || b == 0x93;
            bool expect = always;
            if (b == 0xFF)
                expect = s.all || s.mask_flag == 32;
            else if ((b & 0x60) == 0 && !always)
                expect = s.all || s.mask_flag == (b & 0x1F);
            std::string want(1, static_cast<char>(b));
            if (expect)
                want = b == 0xFF ? std::string("\x18m") : std::string("\x18") + static_cast<char>(b ^ 0x40);
            EXPECT_EQ(link.output, want) << "byte " << b << " all " << s.all << " mask "
                                         << s.mask_flag;
        }
    }
}

// What the header reader makes of the bytes on the line.
TEST_F(ZmodemFramesTest, ReadsHeadersAndRejectsWhatIsNotOne) {
    const std::vector<uint8_t> flags{0, 0, 0x01, 0x23};
    std::vector<uint8_t> sixteen(16, 0x41);
    std::vector<uint8_t> seventeen(17, 0x41);
    std::string corrupt = bin32_header(ZDATA, {1, 2, 3, 4});
    corrupt[5] = static_cast<char>(corrupt[5] ^ 0x01);
    struct Case {
        const char* what;
        std::string input;
        int result;
    } cases[] = {
        {"hex header", hex_header(ZRINIT, flags), ZRINIT},
        {"upper-case hex digits", hex_header(ZRINIT, {0, 0, 0, 0xAB}, false, true), ZM_ERROR},
        {"binary CRC-32 header", bin32_header(ZRPOS, {0x10, 0x20, 0, 0}), ZRPOS},
        {"damaged binary header", corrupt, ZM_ERROR},
        {"subpacket end in place of the frame type", "*\x18" "C\x18kXXXXXXXX", ZM_ERROR},
        {"variable header of 16 bytes", hex_header(ZFILE, sixteen, true), ZFILE},
        {"variable header of 17 bytes, then a good one",
         hex_header(ZFILE, seventeen, true) + hex_header(ZACK, {1, 0, 0, 0}), ZACK},
        {"variable binary header", bin32_header(ZEOF, {5, 0, 0, 0, 9, 9}, true), ZEOF},
        {"five CAN", std::string(5, '\x18'), ZCAN},
        {"CAN CAN x CAN CAN CAN", "\x18\x18x\x18\x18\x18", ZM_TIMEOUT},
        {"hex header without its CR LF", hex_header(ZACK, {0, 0, 0, 0}).substr(0, 18),
         ZM_TIMEOUT},
        {"garbage, then a header", std::string(10000, 'g') + hex_header(ZFIN, {0, 0, 0, 0}),
         ZFIN},
        {"11000 garbage bytes", std::string(11000, 'g') + hex_header(ZFIN, {0, 0, 0, 0}),
         ZM_GARBAGE},
    };
    for (const Case& c : cases) {
        zm_init_context(ctx);
        ctx.receive_timeout = 100;
        EXPECT_EQ(read_header(c.input), c.result) << c.what;
    }
    // The position and the length of what was read.
    zm_init_context(ctx);
    ASSERT_EQ(read_header(bin32_header(ZRPOS, {0x10, 0x20, 0x30, 0x01})), ZRPOS);
    EXPECT_EQ(ctx.rx_pos, 0x01302010);
    EXPECT_EQ(ctx.rx_data_check, 1);
    ASSERT_EQ(read_header(hex_header(ZFILE, sixteen, true)), ZFILE);
    EXPECT_EQ(ctx.rx_header_length, 16);
    EXPECT_TRUE(ctx.var_headers);
    // Once variable headers are in use, a fixed-form header is garbage.
    EXPECT_EQ(read_header(hex_header(ZACK, {0, 0, 0, 0})), ZM_TIMEOUT);
}

// Run-length encoded subpackets, as a receiver decodes them.
TEST_F(ZmodemFramesTest, DecodesRunLengthEncodedSubpackets) {
    struct Case {
        std::string encoded;
        int result;
        std::string decoded;
    } cases[] = {
        {"ab~\x41" "c", ZM_CRCE, "abc"},
        {"~\x20", ZM_CRCE, "   "},
        {"~\x3F", ZM_CRCE, std::string(34, ' ')},
        {"x~@y", ZM_CRCE, "x~y"},
        {"~\x45Z!", ZM_CRCE, "ZZZZZ!"},
        {"~\x10", ZM_ERROR, ""},
        {"~\x7F" "A~\x7F" "B~\x7F" "C~\x7F" "D~\x7F" "E~\x7F" "F~\x7F" "G~\x7F" "H~\x7F" "I",
         ZM_ERROR, ""},  // 9 runs of 63 overflow the 1024-byte limit
    };
    for (const Case& c : cases) {
        zm_init_context(ctx);
        ctx.rx_data_check = 2;
        link.input = subpacket32(c.encoded, 'h');
        link.at = 0;
        uint8_t buffer[ZM_SUBPACKET_SIZE];
        EXPECT_EQ(zm_read_data(ctx, buffer, 512), c.result) << c.encoded;
        if (c.result == ZM_CRCE) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer),
                                  static_cast<size_t>(ctx.rx_data_count)),
                      c.decoded);
        }
    }
}

// A subpacket round trip through our own sender and reader, in each check and with every byte.
TEST_F(ZmodemFramesTest, SubpacketsComeBackAsSent) {
    std::vector<uint8_t> data(1024);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    for (int check : {0, 1}) {
        for (int end : {ZM_CRCE, ZM_CRCG, ZM_CRCQ, ZM_CRCW}) {
            zm_init_context(ctx);
            link.output.clear();
            ctx.tx_data_check = check;
            zm_send_data(ctx, data.data(), static_cast<int>(data.size()), end);
            zm_flush(ctx);
            link.input = link.output;
            link.at = 0;
            ctx.rx_data_check = check;
            uint8_t buffer[ZM_SUBPACKET_SIZE];
            ASSERT_EQ(zm_read_data(ctx, buffer, 1024), end) << check;
            EXPECT_EQ(ctx.rx_data_count, 1024);
            EXPECT_EQ(std::memcmp(buffer, data.data(), data.size()), 0);
            // One byte spoilt: the CRC catches it.
            link.input[100] = static_cast<char>(link.input[100] ^ 0x04);
            link.at = 0;
            EXPECT_EQ(zm_read_data(ctx, buffer, 1024), ZM_ERROR);
        }
    }
}

// What the subpacket reader keeps of the bytes on the line: flow-control bytes and, when every
// control character is escaped, raw control characters are dropped; one byte above the limit is
// still taken, two are not. The line hands its bytes out whole, one by one and in sevens.
TEST_F(ZmodemFramesTest, ReadsSubpacketDataWhateverPiecesTheLineGivesIt) {
    // The wire form of the data up to its end code, then the end and the CRC-32 of what it
    // stands for.
    auto on_wire = [](const std::string& wire, const std::string& data) {
        std::vector<uint8_t> covered(data.begin(), data.end());
        covered.push_back('h');
        const uint32_t crc = zm_crc32(covered.data(), static_cast<int>(covered.size()));
        std::vector<uint8_t> tail;
        for (int i = 0; i < 4; ++i)
            tail.push_back(static_cast<uint8_t>(crc >> (8 * i)));
        return wire + "\x18h" + escaped(tail);
    };
    std::string random_data(3000, '\0');
    std::mt19937 gen(7);
    for (char& c : random_data)
        c = static_cast<char>(gen() & 0xFF);
    const std::vector<uint8_t> random_bytes(random_data.begin(), random_data.end());
    const std::string full(1025, 'f');
    const struct {
        const char* what;
        std::string wire;
        std::string data;
        bool escape_all;
        int limit;
        int result;
    } cases[] = {
        {"flow control dropped", "ab\x11" "cd\x93" "e", "abcde", false, 1024, ZM_CRCE},
        {"raw control kept", "ab\x01" "c\x8d", "ab\x01" "c\x8d", false, 1024, ZM_CRCE},
        {"raw control dropped when all are escaped", "ab\x01" "c\x8d" "d", "abcd", true, 1024,
         ZM_CRCE},
        {"escapes", "\x18X\x18l\x18m\x18Q", "\x18\x7f\xff\x11", true, 1024, ZM_CRCE},
        {"random bytes", escaped(random_bytes), random_data, false, 3000, ZM_CRCE},
        {"limit and one", full, full, false, 1024, ZM_CRCE},
        {"limit and two", full + "g", full + "g", false, 1024, ZM_ERROR},
        {"limit and two, escaped", full + "\x18Q", full + "\x11", false, 1024, ZM_ERROR},
    };
    for (const auto& c : cases) {
        for (size_t piece : {size_t{0}, size_t{1}, size_t{7}}) {
            zm_init_context(ctx);
            ctx.escape_all = c.escape_all;
            ctx.rx_data_check = 1;
            link.input = on_wire(c.wire, c.data);
            link.at = 0;
            link.piece = piece;
            std::vector<uint8_t> buffer(4096);
            ASSERT_EQ(zm_read_data(ctx, buffer.data(), c.limit), c.result)
                << c.what << ", pieces of " << piece;
            if (c.result == ZM_CRCE) {
                EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()),
                                      static_cast<size_t>(ctx.rx_data_count)),
                          c.data)
                    << c.what << ", pieces of " << piece;
            }
        }
    }
    link.piece = 0;
}

// A long subpacket under each escape setting: every data byte on the wire as the rules say,
// and the reader gives the bytes back. Longer than the output buffer, so that the output is
// written out in the middle of it.
TEST_F(ZmodemFramesTest, SubpacketDataIsEscapedByTheRulesOfTheSetting) {
    struct Setting {
        bool all;
        int mask_flag;  // a mask flag set, or -1
    };
    std::vector<uint8_t> data(20000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7 + i / 256);
    for (const Setting s : {Setting{false, -1}, Setting{true, -1}, Setting{false, 0x0D},
                            Setting{false, 32}}) {
        zm_init_context(ctx);
        ctx.escape_all = s.all;
        if (s.mask_flag >= 0)
            ctx.escape_mask[s.mask_flag] = true;
        ctx.tx_data_check = 1;
        link.output.clear();
        zm_send_data(ctx, data.data(), static_cast<int>(data.size()), ZM_CRCE);
        zm_flush(ctx);
        std::string want;
        for (const uint8_t b : data) {
            const bool always = b == 0x18 || b == 0x11 || b == 0x13 || b == 0x91 || b == 0x93;
            bool escape = always;
            if (b == 0xFF)
                escape = s.all || s.mask_flag == 32;
            else if ((b & 0x60) == 0 && !always)
                escape = s.all || s.mask_flag == (b & 0x1F);
            if (!escape)
                want += static_cast<char>(b);
            else if (b == 0xFF)
                want += "\x18m";
            else
                want += std::string("\x18") + static_cast<char>(b ^ 0x40);
        }
        ASSERT_GE(link.output.size(), want.size());
        EXPECT_TRUE(link.output.compare(0, want.size(), want) == 0)
            << "all " << s.all << " mask " << s.mask_flag;
        link.input = link.output;
        link.at = 0;
        ctx.rx_data_check = 1;
        std::vector<uint8_t> buffer(data.size() + 1);
        ASSERT_EQ(zm_read_data(ctx, buffer.data(), static_cast<int>(data.size())), ZM_CRCE);
        ASSERT_EQ(ctx.rx_data_count, static_cast<int>(data.size()));
        EXPECT_TRUE(std::equal(data.begin(), data.end(), buffer.begin()))
            << "all " << s.all << " mask " << s.mask_flag;
    }
}

TEST_F(ZmodemFramesTest, WaitsLastTwoSecondsBelow200UnitsElseTheUnitsInHundredths) {
    clock.step_per_reading = 1;
    const struct {
        int units;
        int ms;
    } waits[] = {{1, 2000},   {20, 2000},  {40, 2000},  {50, 2000},
                 {100, 2000}, {130, 2000}, {600, 6000}, {800, 8000}};
    for (const auto& w : waits) {
        link.input.clear();
        link.at = 0;
        const int64_t start = clock.now;
        EXPECT_EQ(zm_read_byte(ctx, w.units), ZM_TIMEOUT);
        const int64_t waited = clock.now - start;
        EXPECT_GE(waited, w.ms) << w.units;
        EXPECT_LE(waited, w.ms + 5) << w.units;
    }
}

// A link whose bytes come at given moments of the fake clock; its wait sleeps on that clock
// until the next byte is due or the wait is over. A reader that looks again without waiting
// is caught (and the clock moved on, so that it still ends).
class TimedLink final : public TransferLink {
public:
    explicit TimedLink(FakeClock& clock) : clock_(clock) {}

    int read_host(uint8_t* buffer, int limit) override {
        int n = 0;
        while (n < limit && next < arrivals.size() && arrivals[next].first <= clock_.now)
            buffer[n++] = arrivals[next++].second;
        if (n == 0) {
            if (!waited_) {
                ++busy_reads;
                ++clock_.now;
            }
            waited_ = false;
        }
        return n;
    }
    void wait_readable(int timeout_ms) override {
        waited_ = true;
        longest_wait = std::max(longest_wait, timeout_ms);
        int64_t until = clock_.now + timeout_ms;
        if (next < arrivals.size() && arrivals[next].first < until)
            until = std::max(clock_.now, arrivals[next].first);
        clock_.now = until;
    }
    int write(const uint8_t*, int length) override { return length; }
    bool connected() override { return true; }
    void begin_binary() override {}

    std::vector<std::pair<int64_t, uint8_t>> arrivals;  // moment and byte, in order
    size_t next = 0;
    int busy_reads = 0;
    int longest_wait = 0;

private:
    FakeClock& clock_;
    bool waited_ = true;
};

TEST_F(ZmodemFramesTest, AReadSleepsOnTheLinkUntilTheByteComesOrTheTimeIsOver) {
    clock.step_per_reading = 0;
    const struct {
        const char* what;
        int units;
        std::vector<std::pair<int64_t, uint8_t>> arrivals;
        int result;
        int64_t ends_at;
    } cases[] = {
        {"a byte after a while", 600, {{1234, 'x'}}, 'x', 1234},
        {"a byte that comes too late", 100, {{2500, 'x'}}, ZM_TIMEOUT, 2000},
        {"a quiet line, long time-out", 800, {}, ZM_TIMEOUT, 8000},
    };
    for (const auto& c : cases) {
        TimedLink timed(clock);
        timed.arrivals = c.arrivals;
        set_transfer_link(&timed);
        zm_init_context(ctx);
        clock.now = 0;
        EXPECT_EQ(zm_read_byte(ctx, c.units), c.result) << c.what;
        EXPECT_EQ(clock.now, c.ends_at) << c.what;
        EXPECT_EQ(timed.busy_reads, 0) << c.what << ": looked again without waiting";
        // The window's events run between the waits.
        EXPECT_LE(timed.longest_wait, 20) << c.what;
        set_transfer_link(&link);
    }
}

TEST_F(ZmodemFramesTest, ACancelIsTwentyTwoBytesAndGoesOutOnce) {
    zm_cancel(ctx);
    zm_cancel(ctx);
    EXPECT_EQ(link.output, std::string(10, '\x18') + std::string(10, '\b') + "\r\n");
}

// A link that stops taking bytes, or drops, ends the transfer in bounded time. A host that only
// stops reading leaves the session up: the notice says so, not that the connection was lost.
TEST_F(ZmodemFramesTest, ALinkThatStallsOrDropsEndsTheTransfer) {
    const std::string file = dir + "/data.bin";
    ASSERT_TRUE(spit(file, std::string(100000, 'x')));
    for (int dropped : {0, 1}) {
        ScriptLink stalled;
        if (dropped)
            stalled.connected_writes = 3;
        else
            stalled.writes_taken = 3;
        // A receiver that is ready: the sender gets past the start and into the data.
        stalled.input = hex_header(ZRINIT, {0, 0, 0, 0x23}) + hex_header(ZRPOS, {0, 0, 0, 0});
        set_transfer_link(&stalled);
        const int64_t start = clock.now;
        zm_init_context(ctx);
        EXPECT_EQ(zm_start_send(ctx, 7, file.c_str()), 0);
        EXPECT_STREQ(ctx.last_error, dropped ? "The connection was lost"
                                             : "The host stopped taking the data of \"data.bin\"");
        EXPECT_FALSE(zm_is_active(ctx));
        EXPECT_LT(clock.now - start, 60 * 1000) << "ended within a minute of its clock";
    }
}

TEST_F(ZmodemFramesTest, AStartWhileATransferRunsChangesNothing) {
    ctx.active = true;
    std::snprintf(ctx.file_name, sizeof ctx.file_name, "running.bin");
    ctx.bytes_transferred = 4242;
    bridge.answers.push_back(1);
    bridge.answers.push_back(1);
    EXPECT_EQ(zm_start_send(ctx, 7, "/tmp/other"), 0);
    EXPECT_EQ(zm_start_receive(ctx, 7, "", false), 0);
    EXPECT_STREQ(ctx.file_name, "running.bin");
    EXPECT_EQ(ctx.bytes_transferred, 4242);
    EXPECT_TRUE(ctx.active);
    EXPECT_TRUE(link.output.empty());
    EXPECT_EQ(bridge.count("message_box A file transfer is already running"), 2);
}

TEST_F(ZmodemFramesTest, APathLongerThanTheNameFieldIsRefused) {
    bridge.answers.push_back(1);
    EXPECT_EQ(zm_start_send(ctx, 7, std::string(400, 'a').c_str()), 0);
    EXPECT_TRUE(link.output.empty());
    EXPECT_EQ(bridge.count("message_box The file name is too long"), 1);
}

// Whoever starts it, the engine takes no file of the program's own folders by a pattern (the
// current folder is one of them).
TEST_F(ZmodemFramesTest, APatternOfTheCurrentFolderOpensNoFile) {
    link.input = hex_header(ZRINIT, {0, 0, 0, 0x23});
    EXPECT_EQ(zm_start_send(ctx, 7, "./*"), 0);
    EXPECT_EQ(ctx.files_opened, 0);
    EXPECT_NE(std::string(ctx.last_error).find("A pattern never sends the files"),
              std::string::npos)
        << ctx.last_error;
}

TEST_F(ZmodemFramesTest, AMissingFileIsReportedAndNoCommandGoesToTheReceiver) {
    link.input = hex_header(ZRINIT, {0, 0, 0, 0x23});
    EXPECT_EQ(zm_start_send(ctx, 7, "/nonexistent/file.bin"), 0);
    EXPECT_STREQ(ctx.last_error,
                 "Can not open the file \"/nonexistent/file.bin\": No such file or directory");
    EXPECT_EQ(link.output.find("echo"), std::string::npos);
    for (size_t at = link.output.find("*\x18"); at != std::string::npos;
         at = link.output.find("*\x18", at + 1)) {
        const std::string kind = link.output.substr(at + 2, 3);
        EXPECT_NE(kind, "B12") << "a hex ZCOMMAND";
        EXPECT_FALSE(kind.size() == 3 && std::strchr("ACacd", kind[0]) && kind[1] == '\x12')
            << "a binary ZCOMMAND";
    }
    EXPECT_NE(link.output.find(std::string(10, '\x18') + std::string(10, '\b')),
              std::string::npos);
}

// The receiver's requests for the same position. One that comes after the data sent again has
// reached the receiver is a repeat: the subpacket halves from the sixth request on, and the
// fourteenth in a row ends the send. Those that come while the old stream still reaches the
// receiver are no repeats and bring no more copies; data sent again that the receiver does not
// answer goes again.
TEST_F(ZmodemFramesTest, RepeatedRetransmissionRequestsShrinkTheSubpacketThenFail) {
    const std::string file = dir + "/data.bin";
    ASSERT_TRUE(spit(file, std::string(50000, 'r')));
    const std::string zeof = std::string("*\x18" "C\x0b");
    const std::string zfin = "**\x18" "B08";
    const std::string waits = "\x18k";  // the end of a subpacket that waits for its answer
    const std::string resend = std::string("*\x18" "C\x0a") + std::string("\0\x04\0\0", 4);
    const std::string ask = hex_header(ZRPOS, {0, 4, 0, 0});  // 1024
    const struct {
        const char* name;
        int asks_after_resend;  // each once the data sent again has gone
        int asks_at_once;       // sent before the data sent again could reach the receiver
        bool one_lost;          // the data sent again is lost once
        int block_length;
        size_t resends;
        const char* error;  // "" for a whole send
    } cases[] = {
        {"five asks", 5, 1, false, 1024, 5, ""},
        {"six asks", 6, 1, false, 512, 6, ""},
        {"eight asks", 8, 1, false, 128, 8, ""},
        {"thirteen asks", 13, 1, false, 32, 13, ""},
        {"fourteen asks", 14, 1, false, 32, 13,
         "The receiver took no data of \"data.bin\" after 1024"},
        {"asks while the old stream drains", 1, 20, false, 1024, 1, ""},
        {"the data sent again is lost", 1, 3, true, 1024, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ReplyLink receiver;
        set_transfer_link(&receiver);
        receiver.replies.push_back(
            {"", 0, hex_header(ZRINIT, {0, 0, 0, 0x23}) + hex_header(ZRPOS, {0, 0, 0, 0})});
        // The data has gone to its end; the receiver found a spoiled subpacket at 1024.
        std::string first;
        for (int i = 0; i < c.asks_at_once; ++i)
            first += ask;
        receiver.replies.push_back({zeof, 1, first});
        for (int i = 1; i < c.asks_after_resend; ++i)
            receiver.replies.push_back({waits, 1, ask});
        const int32_t answered = 1024 + c.block_length;
        receiver.replies.push_back({waits, c.one_lost ? 2 : 1,
                                    hex_header(ZACK, {static_cast<uint8_t>(answered),
                                                      static_cast<uint8_t>(answered >> 8), 0,
                                                      0})});
        receiver.replies.push_back({zeof, 1, hex_header(ZRINIT, {0, 0, 0, 0x23})});
        receiver.replies.push_back({zfin, 1, hex_header(ZFIN, {0, 0, 0, 0})});
        zm_init_context(ctx);
        EXPECT_EQ(zm_start_send(ctx, 7, file.c_str()), c.error[0] ? 0 : 1) << ctx.last_error;
        EXPECT_EQ(ctx.block_length, c.block_length);
        EXPECT_STREQ(ctx.last_error, c.error);
        EXPECT_EQ(receiver.count(resend), c.resends);
    }
    set_transfer_link(&link);
}

// The end of an XMODEM send, every block acknowledged: the EOT goes again on a NAK; a receiver
// that stays silent past its own time-out has left with the file, its ACK lost; one that keeps
// refusing the end, or cancels, fails the send.
TEST_F(ZmodemFramesTest, AnXmodemSendEndsWhenTheEotIsTakenOrTheReceiverHasLeft) {
    const std::string file = dir + "/data.bin";
    ASSERT_TRUE(spit(file, std::string(100, 'x')));
    const std::string nak(1, '\x15');
    const std::string ack(1, '\x06');
    const struct {
        const char* what;
        std::string after_block;  // the receiver's answers after it took the one block
        int result;
        int eots;  // at least
        const char* error;
        // Our cancel follows a failure, unless the receiver cancelled: it has gone, and ours
        // would reach the host's shell.
        bool our_cancel = true;
    } cases[] = {
        {"acknowledged", ack, 1, 1, ""},
        {"asked again, then acknowledged", nak + ack, 1, 2, ""},
        {"silent: left with its ACK lost", "", 1, 2, ""},
        // Output that no receiver sends: the receiver has left and the shell speaks. No EOT may
        // follow, the shell would take it as the end of its input.
        {"a prompt", "$ ", 1, 1, ""},
        {"refused every time", std::string(10, '\x15'), 0, 10,
         "The receiver did not confirm the end of \"data.bin\""},
        {"cancelled", "\x18\x18", 0, 1, "The receiver cancelled at the end of \"data.bin\"", false},
    };
    constexpr size_t kBlock = 3 + 128 + 2;  // SOH, number, its complement, data, CRC-16
    for (const auto& c : cases) {
        link.input = "C" + ack + c.after_block;
        link.at = 0;
        link.output.clear();
        zm_init_context(ctx);
        const int64_t start = clock.now;
        EXPECT_EQ(zm_start_send(ctx, 0, file.c_str()), c.result) << c.what;
        ASSERT_GE(link.output.size(), kBlock) << c.what;
        // The EOTs, and after a failure the cancel.
        std::string after = link.output.substr(kBlock);
        const std::string cancel = std::string(10, '\x18') + std::string(10, '\b') + "\r\n";
        if (c.result == 0 && c.our_cancel) {
            ASSERT_GE(after.size(), cancel.size()) << c.what;
            EXPECT_EQ(after.substr(after.size() - cancel.size()), cancel) << c.what;
            after.resize(after.size() - cancel.size());
        }
        EXPECT_GE(static_cast<int>(after.size()), c.eots) << c.what;
        EXPECT_EQ(after.find_first_not_of('\x04'), std::string::npos) << c.what;
        EXPECT_LE(after.size(), 10u) << c.what;
        EXPECT_STREQ(ctx.last_error, c.error) << c.what;
        if (c.after_block.empty()) {
            EXPECT_GE(clock.now - start, 10000) << "a receiver still waiting asks again first";
        }
        if (c.after_block == "$ ") {
            EXPECT_EQ(after.size(), 1u) << "one EOT only";
        }
    }
}

// A receiver whose time-out crossed a late block takes both copies and acknowledges each: the
// second ACK answers the old block, not the next one. The next block goes again when the
// receiver asks for it again, and the end goes only after it was taken.
TEST_F(ZmodemFramesTest, AnXmodemSendTakesNoAnswerToAnOldCopyForTheNextBlock) {
    const std::string file = dir + "/two.bin";
    ASSERT_TRUE(spit(file, std::string(128, 'a') + std::string(72, 'b')));
    const std::string nak(1, '\x15');
    const std::string ack(1, '\x06');
    // Block 1: NAK (the crossing), then an ACK for each copy; block 2: NAK, then ACK; the EOT's.
    link.input = "C" + nak + ack + ack + nak + ack + ack;
    link.at = 0;
    link.output.clear();
    EXPECT_EQ(zm_start_send(ctx, 0, file.c_str()), 1) << ctx.last_error;
    constexpr size_t kBlock = 3 + 128 + 2;
    const std::string& out = link.output;
    ASSERT_GT(out.size(), 4 * kBlock) << "two copies of each block, then the end";
    const int numbers[] = {1, 1, 2, 2};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(out[i * kBlock], '\x01') << i;
        EXPECT_EQ(static_cast<uint8_t>(out[i * kBlock + 1]), numbers[i]) << i;
    }
    EXPECT_EQ(out.find_first_not_of('\x04', 4 * kBlock), std::string::npos);
}

// An XMODEM receiver in memory that clears its input right after each ACK, as lrzsz's rx does: a
// write that comes while an ACK of its is still unread came before that clearing and is lost, and
// so is the write after its ACK of a block in clears_after. The ACK of a block in answers_late
// waits until another copy comes, as from a receiver that was slow, and then both copies are
// answered.
class ClearingReceiver final : public TransferLink {
public:
    std::set<int> clears_after;
    std::set<int> answers_late;
    std::string received;
    int lost_writes = 0;

    int write(const uint8_t* data, int length) override {
        if (clearing_ || answers_.find('\x06') != std::string::npos) {
            clearing_ = false;
            ++lost_writes;
            return length;
        }
        if (holding_) {
            holding_ = false;
            answers_ += '\x06';
        }
        line_.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        take_blocks();
        return length;
    }
    int read_host(uint8_t* buffer, int limit) override {
        const size_t n = std::min(static_cast<size_t>(limit), answers_.size());
        std::memcpy(buffer, answers_.data(), n);
        answers_.erase(0, n);
        return static_cast<int>(n);
    }
    bool connected() override { return true; }
    void begin_binary() override {}

private:
    void take_blocks() {
        while (!line_.empty()) {
            const auto first = static_cast<uint8_t>(line_[0]);
            if (first == 0x04) {
                answers_ += '\x06';
                line_.erase(0, 1);
                continue;
            }
            if (first != 0x01 && first != 0x02) {
                line_.erase(0, 1);
                continue;
            }
            const size_t length = first == 0x01 ? 128 : 1024;
            if (line_.size() < 3 + length + 2)
                return;
            const auto number = static_cast<uint8_t>(line_[1]);
            const std::string data = line_.substr(3, length);
            uint16_t crc = 0;
            for (char c : data)
                crc = zm_crc16_update(crc, static_cast<uint8_t>(c));
            const bool good = static_cast<uint8_t>(line_[2]) == 255 - number &&
                              static_cast<uint8_t>(line_[3 + length]) == crc >> 8 &&
                              static_cast<uint8_t>(line_[4 + length]) == (crc & 0xFF);
            line_.erase(0, 3 + length + 2);
            if (!good) {
                answers_ += '\x15';
            } else if (number == ((last_ + 1) & 0xFF)) {
                received += data;
                last_ = number;
                if (answers_late.erase(number)) {
                    holding_ = true;
                    continue;
                }
                answers_ += '\x06';
                clearing_ = clears_after.count(number) > 0;
            } else if (number == last_) {
                answers_ += '\x06';
            } else {
                answers_ += '\x18';  // out of step: a real receiver gives up here
            }
        }
    }

    std::string line_;
    std::string answers_ = "C";
    int last_ = 0;
    bool clearing_ = false;
    bool holding_ = false;
};

// A block lost to the receiver's clearing of its input goes again soon after the usual round
// trip, not after a whole time-out; the receiver that answers two copies late gets the next block
// only once both answers are read. Every block arrives once, in order.
TEST_F(ZmodemFramesTest, AnXmodemBlockLostToTheReceiversClearingGoesAgainWithoutATimeOut) {
    const std::string file = dir + "/forty.bin";
    std::mt19937 random(75);
    std::string content(40 * 128 - 50, '\0');
    for (char& c : content)
        c = static_cast<char>(random());
    ASSERT_TRUE(spit(file, content));
    ClearingReceiver receiver;
    receiver.clears_after = {3, 17, 18};
    receiver.answers_late = {25};
    set_transfer_link(&receiver);
    ctx.receive_timeout = 600;
    EXPECT_EQ(zm_start_send(ctx, 0, file.c_str()), 1) << ctx.last_error;
    EXPECT_EQ(receiver.lost_writes, 3);
    EXPECT_TRUE(receiver.received == content + std::string(50, '\x1a'));
    EXPECT_EQ(ctx.blocks_sent_again_after_timeout, 0);
    EXPECT_EQ(ctx.blocks_sent_again_early, 4);
}

// The empty header that ends a YMODEM batch goes once: the receiver may have left with its
// answer, and a copy would reach the host's shell.
TEST_F(ZmodemFramesTest, TheEndOfAYmodemBatchGoesOnceEvenWhenUnanswered) {
    const std::string file = dir + "/small.bin";
    ASSERT_TRUE(spit(file, std::string(100, 'y')));
    const std::string ack(1, '\x06');
    // The start, the header's ACK, the file's start, the block's and the EOT's ACKs, the start
    // of the next file; then nothing.
    link.input = "C" + ack + "C" + ack + ack + "C";
    link.at = 0;
    link.output.clear();
    EXPECT_EQ(zm_start_send(ctx, 2, file.c_str()), 1) << ctx.last_error;
    constexpr size_t kBlock = 3 + 128 + 2;
    ASSERT_EQ(link.output.size(), 3 * kBlock + 1) << "header, data, EOT, the batch's end";
    const std::string end = link.output.substr(2 * kBlock + 1);
    EXPECT_EQ(end.substr(0, 3), std::string("\x01\x00\xff", 3));
    EXPECT_EQ(end.find_first_not_of('\0', 3), std::string::npos) << "an empty header, CRC 0";
}

TEST(ZmodemNames, ReducesSenderNamesToPlainNames) {
    const struct {
        const char* sent;
        bool attributes;
        const char* stored;  // nullptr: refused
    } cases[] = {
        {"plain.txt", true, "plain.txt"},
        {"../x", true, "x"},
        {"/etc/x", true, "x"},
        {"a/../../b", true, "b"},
        {"-", true, "-"},
        {"dir\\win.txt", true, "win.txt"},
        {"..", true, nullptr},
        {"dir/", true, nullptr},
        {"", true, nullptr},
        {"dir/file", false, "dir_file"},
        {"../x", false, nullptr},
        {"mvdef.mvs", true, nullptr},
        {"a/mvdef.mvk", false, nullptr},
        {"name.", false, "name"},
        {"..", false, nullptr},
    };
    for (const auto& c : cases) {
        char out[64];
        const bool ok = zm_plain_name(c.sent, c.attributes, out, sizeof out);
        EXPECT_EQ(ok, c.stored != nullptr) << c.sent;
        if (ok && c.stored) {
            EXPECT_STREQ(out, c.stored) << c.sent;
        }
    }
    char small[4];
    EXPECT_FALSE(zm_plain_name("long-name", true, small, sizeof small));
}

}  // namespace
