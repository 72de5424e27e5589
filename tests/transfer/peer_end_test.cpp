// What reaches the screen after a transfer that failed or was cancelled: the peer's data still on
// its way is dropped, and of it only the host's own text after the peer's end is shown, whole
// and from the first column, for every framing; a ZMODEM sender that dies inside a subpacket and
// a YMODEM sender cancelled between its blocks, through the engine.
#include "transfer/peer_end.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "display/display_hooks.h"
#include "display/transfer_front_end.h"
#include "engine/host_data.h"
#include "support/session_fixture.h"
#include "support/temp_dir.h"
#include "transfer/transfer_link.h"
#include "transfer/zmodem.h"
#include "transfer/zmodem_fixture.h"

namespace {

// A piece that stands for the host's mark of a flush of its output (a telnet Data Mark).
const std::string kDataMark = "<data mark>";

// The one line to the host that a session has: the transfer engine and the host-data road read
// the same stream, a piece at a time.
class OneLine final : public HostIo, public TransferLink {
public:
    std::deque<std::string> pieces;
    std::string written;
    int binary_begins = 0;
    int binary_ends = 0;

    int read(uint8_t* buffer, int limit, int* record_mark) override {
        *record_mark = RECORD_MARK_NONE;
        return take(buffer, limit);
    }
    int write(const uint8_t* data, int length) override {
        written.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
        return length;
    }
    bool is_connected() const override { return true; }
    bool take_data_mark() override { return std::exchange(data_mark_, false); }
    int read_host(uint8_t* buffer, int limit) override { return take(buffer, limit); }
    bool connected() override { return true; }
    void begin_binary() override { ++binary_begins; }
    void end_binary() override { ++binary_ends; }

private:
    int take(uint8_t* buffer, int limit) {
        while (!pieces.empty() && pieces.front() == kDataMark) {
            data_mark_ = true;
            pieces.pop_front();
        }
        if (pieces.empty())
            return 0;
        std::string& piece = pieces.front();
        const size_t n = std::min(piece.size(), static_cast<size_t>(limit));
        std::memcpy(buffer, piece.data(), n);
        piece.erase(0, n);
        if (piece.empty())
            pieces.pop_front();
        return static_cast<int>(n);
    }
    bool data_mark_ = false;
};

const std::string kCans(10, '\x18');
const std::string kBackspaces(10, '\b');

// An XMODEM/YMODEM block with CRC-16.
std::string block(int number, std::string data) {
    data.resize(128, '\0');
    const uint16_t crc = zm_crc16(reinterpret_cast<const uint8_t*>(data.data()), 128);
    std::string s = {'\x01', static_cast<char>(number), static_cast<char>(255 - number)};
    return s + data + static_cast<char>(crc >> 8) + static_cast<char>(crc & 0xFF);
}

class PeerEndTest : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        set_host_io(&line);
        set_transfer_link(&line);
        host_discard_stop();
    }
    void TearDown() override {
        host_discard_stop();
        set_transfer_link(nullptr);
        set_host_io(nullptr);
        SessionTest::TearDown();
    }

    // Reads what the line holds while the peer's data is being dropped (nothing of it may show
    // yet), then lets the line be quiet and answers the screen's rows that are not blank.
    std::vector<std::string> rows_once_quiet() {
        for (int passes = 0; !line.pieces.empty() && passes < 1000; ++passes)
            pump_host_data();
        EXPECT_TRUE(line.pieces.empty());
        EXPECT_TRUE(host_discarding());
        EXPECT_EQ(screen().find_first_not_of('\n'), std::string::npos) << screen();
        clock.step_per_reading = 0;
        clock.now += 1000;
        for (int passes = 0; passes < 5; ++passes)
            pump_host_data();
        EXPECT_FALSE(host_discarding());
        std::vector<std::string> rows;
        for (int r = 1; r <= get_screen_rows(); ++r)
            if (!row(r).empty())
                rows.push_back(row(r));
        return rows;
    }

    OneLine line;
};

using Rows = std::vector<std::string>;

// The drop itself: the peer's stream as it comes after the stop, in the reads it comes in.
TEST_F(PeerEndTest, OnlyTheHostsTextAfterThePeersEndIsShown) {
    const std::string text_data = "FILE one\nFILE two\nFILE thr";
    const struct {
        const char* what;
        PeerFraming framing;
        PeerPlace place;
        std::vector<std::string> pieces;
        Rows rows;
    } cases[] = {
        {"ZMODEM sender cut inside a subpacket of text, the shell's line in the same read",
         PeerFraming::zmodem, PeerPlace::in_data,
         {text_data + "after-sz-rc=128\r\nhost$ "}, {"host$"}},
        {"the same in separate reads", PeerFraming::zmodem, PeerPlace::in_data,
         {"FILE one\nFILE tw", "o\nFILE three", "after-sz-rc=128\r\n", "host$ "}, {"host$"}},
        {"ZMODEM sender cut inside binary data that ends on a text byte", PeerFraming::zmodem,
         PeerPlace::in_data, {"\x9c\x05\xf1Q" "after-sz-rc=128\r\nhost$ "}, {"host$"}},
        {"a long line of text data is no host text either", PeerFraming::zmodem,
         PeerPlace::in_data, {std::string(3000, 'F') + "\n" + std::string(700, 'F') +
                              "rc=128\r\nhost$ "}, {"host$"}},
        // A live sender looks for the cancel between its subpackets: it stops after a whole one,
        // and the shell speaks next. sz does so with or without its own cancel sequence.
        {"ZMODEM sender stops after a whole subpacket of text, the shell's lines in their reads",
         PeerFraming::zmodem, PeerPlace::in_data,
         {text_data + subpacket32("ee\nFILE four\n", 'i'), "after-sz-rc=128\r\n", "host$ "},
         {"after-sz-rc=128", "host$"}},
        {"the same with the shell's lines in the same read", PeerFraming::zmodem,
         PeerPlace::in_data, {text_data + subpacket32("ee\n", 'j') + "after-sz-rc=128\r\nhost$ "},
         {"after-sz-rc=128", "host$"}},
        {"ZMODEM sender stops after a whole subpacket of binary data", PeerFraming::zmodem,
         PeerPlace::in_data,
         {"\x9c\x05" + subpacket32(std::string("\x01\xfe\x80\x00", 4), 'i'),
          "after-sz-rc=128\r\n", "host$ "},
         {"after-sz-rc=128", "host$"}},
        {"whole subpackets of text after a whole one are no host text either",
         PeerFraming::zmodem, PeerPlace::in_data,
         {subpacket32("FILE one\n", 'i') + subpacket32("FILE two\r\nFILE three\r\n", 'j'),
          subpacket32("FILE four\n", 'i') + "after-sz-rc=128\r\n", "host$ "},
         {"after-sz-rc=128", "host$"}},
        {"a subpacket cut inside its text after a whole one", PeerFraming::zmodem,
         PeerPlace::in_data,
         {subpacket32("FILE one\n", 'i') + "FILE two\nFILE thr" "after-sz-rc=128\r\nhost$ "},
         {"host$"}},
        // A shell whose terminal lost its carriage returns ends its lines in a bare LF; once the
        // host marks the flush of the sender's output, the line is the host's all the same.
        {"a whole subpacket, the host's Data Mark, then a line with a bare line feed",
         PeerFraming::zmodem, PeerPlace::in_data,
         {text_data + subpacket32("ee\n", 'i'), kDataMark, "after-sz-rc=128\n", "host$ "},
         {"after-sz-rc=128", "               host$"}},
        {"the same with the line and the prompt in one read", PeerFraming::zmodem,
         PeerPlace::in_data,
         {text_data + subpacket32("ee\n", 'i'), kDataMark, "after-sz-rc=128\nhost$ "},
         {"after-sz-rc=128", "               host$"}},
        {"a Data Mark inside a subpacket shows nothing of the file", PeerFraming::zmodem,
         PeerPlace::in_data,
         {subpacket32("FILE one\n", 'i') + "FILE tw", kDataMark, "o\nFILE three\n", "host$ "},
         {"host$"}},
        {"ZMODEM sender ends with its cancel sequence", PeerFraming::zmodem, PeerPlace::in_data,
         {text_data + kCans + kBackspaces, "after-sz-rc=1\r\n", "host$ "},
         {"after-sz-rc=1", "host$"}},
        {"ZMODEM frame ended, then headers, then the shell", PeerFraming::zmodem,
         PeerPlace::in_data,
         {text_data + subpacket32("FILE four\n", 'k') + bin32_header(ZEOF, {0x10, 0, 0, 0}) +
              hex_header(ZFIN, {0, 0, 0, 0}) + "after-sz-rc=0\r\n" "host$ "},
         {"after-sz-rc=0", "host$"}},
        {"a ZMODEM receiver's headers, then the shell", PeerFraming::zmodem,
         PeerPlace::between_frames,
         {hex_header(ZRPOS, {0, 4, 0, 0}) + hex_header(ZRINIT, {0, 0, 0, 0x23}),
          "after-rz-rc=1\r\n", "host$ "},
         {"after-rz-rc=1", "host$"}},
        {"a block sender's cancel between blocks, the shell's lines in separate reads",
         PeerFraming::blocks, PeerPlace::between_frames,
         {"\x18\x18\x18\x18\x18\b\b\b\b\b", "after-sb-rc=1\r\n", "host$ "},
         {"after-sb-rc=1", "host$"}},
        {"a block of text still coming between frames", PeerFraming::blocks,
         PeerPlace::between_frames, {block(3, "FILE five\nFILE six\n"), "after-sb-rc=1\r\nhost$ "},
         {"after-sb-rc=1", "host$"}},
        {"the rest of a Kermit packet, a whole one, then the shell", PeerFraming::kermit,
         PeerPlace::in_data, {"FILE seven\r", "\x01" "+\"DFILE eight#\"A\r", "after-k\r\nhost$ "},
         {"after-k", "host$"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        erase_buffer();
        move_cursor(1, 1);
        clock.now = 0;
        drop_peer_data_until_quiet(c.framing, c.place, nullptr, 0, 500, 20000, false);
        line.pieces.assign(c.pieces.begin(), c.pieces.end());
        EXPECT_EQ(rows_once_quiet(), c.rows);
    }
}

// The engine's own ends: a ZMODEM sender of a text file that dies between two bytes of a data
// subpacket with the shell's output in the same read, the user's cancel in the middle of the
// data, and a YMODEM receive cancelled between blocks, whose sender's end and the shell's lines
// come in reads of their own. Each also gives the line back its mode once the peer has gone.
TEST_F(PeerEndTest, TheEnginesEndsShowTheShellAndNothingOfTheFile) {
    const std::string offer = zfile_offer("notes.txt", "300 0 100644");
    const std::string data = bin32_header(ZDATA, {0, 0, 0, 0}) +
                             subpacket32("FILE one\nFILE two\n", 'i');
    const std::string ymodem_start =
        block(0, std::string("notes.txt\0" "300 0 100644", 22)) + block(1, "FILE one\nFILE two\n");
    static int64_t cancel_after = -1;  // bytes received, -1 never
    hook::sys_get_quit_requested.override_with([] {
        return cancel_after >= 0 && zm_context().bytes_received > cancel_after;
    });
    const struct {
        const char* what;
        int protocol;
        int64_t cancel_after;
        std::vector<std::string> pieces;
        Rows rows;
    } cases[] = {
        {"ZMODEM sender dies inside a subpacket", TRANSFER_ZMODEM, -1,
         {offer + data + "FILE three is c" "after-sz-rc=128\r\nhost$ "}, {"host$"}},
        {"ZMODEM receive cancelled in the data", TRANSFER_ZMODEM, 0,
         {offer + data, "FILE three\nFILE f" "after-sz-rc=128\r\nhost$ "}, {"host$"}},
        // sb leaves without a word when cancelled.
        {"YMODEM receive cancelled between blocks", TRANSFER_YMODEM, 0,
         {ymodem_start, block(2, "FILE three\n"), "after-sb-rc=128\r\n", "host$ "},
         {"after-sb-rc=128", "host$"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        erase_buffer();
        move_cursor(1, 1);
        clock.now = 0;
        clock.step_per_reading = 50;  // the engine's waits pass
        line.pieces.assign(c.pieces.begin(), c.pieces.end());
        line.binary_begins = line.binary_ends = 0;
        cancel_after = c.cancel_after;
        const std::string dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        sys_start_file_transfer(nullptr, c.protocol, (dir + "/").c_str(), true);
        EXPECT_EQ(sys_last_transfer_result(), 0);
        EXPECT_EQ(rows_once_quiet(), c.rows);
        EXPECT_EQ(line.binary_begins, 1);
        EXPECT_EQ(line.binary_ends, 1);
        remove_tree(dir);
    }
    cancel_after = -1;
}

}  // namespace
