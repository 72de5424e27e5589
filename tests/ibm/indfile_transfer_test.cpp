// IND$FILE transfers in a 3270 display: the host command the transfer types, DFT exchanges with
// a scripted host (structured fields through the receive road, replies as the host sees them),
// CUT coding, cancels, time-outs and refusals that must leave an existing target untouched.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "display/status_line.h"
#include "engine/host_io.h"
#include "ibm/indfile_transfer.h"
#include "ibm_bytes.h"
#include "ibm_print_fixture.h"
#include "settings/install_dir.h"
#include "support/fake_clock.h"

namespace {

using ibm_bytes::from_ibm037;
using ibm_bytes::word;

// Every test gets a live display session, default transfer settings and a clock that stands still.
// The helpers play the host's side, and `take_sent` empties the list of replies, so a test calls
// it before the step whose answer it wants to see alone.
class IndFile : public IbmPrintTest {
protected:
    void SetUp() override {
        IbmPrintTest::SetUp();
        start_printer("3270-Display");
        IndFileTransfer::setDefaults();
        IndFileTransfer::setRemoteFileName("test data a");
        target = dir + "/local.txt";
        IndFileTransfer::setLocalFileName(target.c_str());
        // Time-outs are measured on this clock, so they pass only when a test adds to `clock.now`.
        set_clock(&clock);
    }
    void TearDown() override {
        // The clock is a member of the fixture, so it is taken out of use before the fixture is
        // destroyed.
        set_clock(nullptr);
        IbmPrintTest::TearDown();
    }

    // A write-structured-field record holding one structured field.
    void sf(const std::string& field) { record_bytes(ibm_bytes::sf_record(field)); }
    static std::string open_field(const char* name) { return ibm_bytes::open_field(name); }
    void host_open(const char* name) { sf(open_field(name)); }
    void host_insert(const std::string& data) { sf(ibm_bytes::insert_field(data)); }
    void host_close() { sf(ibm_bytes::close_field()); }
    // A message travels as a small transfer of its own: open, insert, close. The name is padded to
    // seven characters, the same length as "FT:DATA", which opens the data itself.
    void host_message(const std::string& text) {
        host_open("FT:MSG ");
        host_insert(from_pc(text));
        host_close();
    }
    static std::string from_pc(const std::string& text) { return ibm_bytes::ebcdic_of(text); }
    // Runs the start: the CLEAR keys and the typed command, each after a host record. Answers
    // what was typed (the ENTER record's data, in ASCII).
    std::string start_transfer(bool receive, int clear_keys) {
        // An erase/write whose control character restores the keyboard gives the start an
        // unlocked, empty screen. What was sent before it is dropped so that only the start's own
        // records are counted.
        record("F5 C3");
        take_sent();
        EXPECT_EQ(IndFileTransfer::start(receive, false), 1);
        // CLEAR sends its AID alone and locks the keyboard, so the start can go on only after
        // another host record. A wrong `clear_keys` shows up here as a missing or unexpected "6D".
        for (int i = 0; i < clear_keys; ++i) {
            EXPECT_EQ(take_sent(), std::vector<std::string>{"6D"}) << "CLEAR " << i + 1;
            record("F5 C3");
        }
        // Then the command and ENTER, one record.
        const std::vector<std::string> sent = take_sent();
        // This check does not stop the helper, so the size and the AID are tested again below
        // before the record is cut; an empty answer then fails the caller's search.
        EXPECT_EQ(sent.size(), 1u);
        const auto& all = host_.sent_records();
        if (sent.size() != 1 || all.empty() || static_cast<unsigned char>(all.back()[0]) != 0x7D)
            return "";
        // The first three bytes are the ENTER AID and the two-byte cursor address. Callers search
        // the rest with `find` instead of comparing it whole.
        return from_ibm037(all.back().substr(3));
    }

    FakeClock clock;
    std::string target;
};

// The file name is set in lower case by the fixture and must come out in upper case.
// `buildCommand` only reads the settings, so no transfer has to run.
TEST_F(IndFile, TheHostCommandFollowsTheSettings) {
    struct Case {
        const char* name;
        int system;
        bool receive;
        int space1, space2, units, recfm, lrecl;
        const char* expected;
    };
    // The second and third rows share the space values 5, 2 and unit 1, but only the send may
    // carry SPACE(5,2) CYLINDERS. In the fourth row the second value is 0, so SPACE(7) has one
    // number, and unit 2 takes the 80 in AVBLOCK(80) from the record length.
    const Case cases[] = {
        {"CMS send defaults", 0, false, 0, 0, 0, 0, 0, "IND$FILE PUT TEST DATA A ( CRLF "},
        {"TSO receive: no allocation", 1, true, 5, 2, 1, 1, 80, "IND$FILE GET TEST DATA A CRLF "},
        {"TSO send with space in cylinders", 1, false, 5, 2, 1, 0, 0,
         "IND$FILE PUT TEST DATA A CRLF SPACE(5,2) CYLINDERS "},
        {"TSO send, one space value, average blocks", 1, false, 7, 0, 2, 1, 80,
         "IND$FILE PUT TEST DATA A CRLF RECFM(F) LRECL(80) SPACE(7) AVBLOCK(80) "},
        {"CMS send fixed records", 0, false, 0, 0, 0, 1, 80,
         "IND$FILE PUT TEST DATA A ( CRLF RECFM F LRECL 80 "},
        {"CICS receive", 2, true, 0, 0, 0, 0, 0, "IND$ GET TEST DATA A ( CRLF "},
    };
    for (const Case& c : cases) {
        // Each case sets all the fields listed in its row, so nothing is carried over from the
        // case before.
        IndFileSettings& s = indfile_settings();
        s.system_type = c.system;
        s.space1 = c.space1;
        s.space2 = c.space2;
        s.allocation_units = c.units;
        s.record_format = c.recfm;
        s.lrecl = c.lrecl;
        EXPECT_EQ(IndFileTransfer::buildCommand(c.receive), c.expected) << c.name;
    }
}

TEST_F(IndFile, AStartTypesTheCommandAfterClearKeys) {
    // A send opens its local file at the start, so the file has to exist first.
    ASSERT_TRUE(spit(target, "x"));
    const std::string typed = start_transfer(false, 2);
    EXPECT_NE(typed.find("IND$FILE PUT TEST DATA A ( CRLF "), std::string::npos) << typed;
    EXPECT_TRUE(IndFileTransfer::isActive());

    // A TSO receive presses no CLEAR key.
    IndFileTransfer::requestAbort();
    // A cancelled transfer waits for the host until the abort time-out has passed. Going one
    // millisecond beyond it and polling ends the first transfer, which frees the session for the
    // second start.
    clock.now += INDFILE_ABORT_TIMEOUT_MS + 1;
    IndFileTransfer::checkTimeout();
    indfile_settings().system_type = 1;
    const std::string tso = start_transfer(true, 0);
    EXPECT_NE(tso.find("IND$FILE GET TEST DATA A CRLF"), std::string::npos) << tso;
}

TEST_F(IndFile, DftReceiveOfAMegabyteIsByteIdenticalAndAcknowledgedInOrder) {
    // With conversion and the ASCII option both off, the bytes must reach the file unchanged, so
    // the comparison at the end can be exact.
    indfile_settings().local_conversion = 0;
    indfile_settings().ascii_option = 0;
    start_transfer(true, 2);
    host_open("FT:DATA");
    // The reply to the open is the structured-field AID 88 and a field of five bytes, the length
    // 00 05 counting itself.
    EXPECT_EQ(take_sent(), std::vector<std::string>{"88 00 05 D0 00 09"});
    std::string data;
    // The `i / 251` term shifts the pattern from block to block, so a lost or swapped neighbour
    // would show: byte 0 is 0, while byte 2000 is (14000 + 7) & 0xFF = 183.
    for (int i = 0; i < 1 << 20; ++i)
        data.push_back(static_cast<char>((i * 7 + i / 251) & 0xFF));
    // A megabyte in blocks of 2000 makes 525 inserts, the last with 576 bytes. The count passes
    // 255, so the block number must carry into its next byte: the last one is 00 00 02 0D.
    const size_t block = 2000;
    size_t n = 0;
    bool in_order = true;
    for (size_t at = 0; at < data.size(); at += block, ++n) {
        host_insert(data.substr(at, block));
        const std::vector<std::string> sent = take_sent();
        char expected[64];
        // The field is 11 bytes long, 00 0B, and ends with the block number in four bytes, highest
        // first, counted from 1.
        std::snprintf(expected, sizeof expected, "88 00 0B D0 47 05 63 06 %02X %02X %02X %02X",
                      static_cast<unsigned>(((n + 1) >> 24) & 0xFF),
                      static_cast<unsigned>(((n + 1) >> 16) & 0xFF),
                      static_cast<unsigned>(((n + 1) >> 8) & 0xFF),
                      static_cast<unsigned>((n + 1) & 0xFF));
        // The results are gathered in one flag, so a numbering fault gives one failure instead of
        // hundreds.
        in_order = in_order && sent == std::vector<std::string>{expected};
    }
    EXPECT_TRUE(in_order) << "acknowledgements number the blocks 1.." << n;
    host_close();
    EXPECT_EQ(take_sent(), std::vector<std::string>{"88 00 05 D0 41 09"});
    // The test never creates the target, so a readable file at this point could only come from the
    // transfer. Closing the data is not enough; the host's closing message completes the receive.
    EXPECT_FALSE(std::ifstream(target).good()) << "the target appears only on completion";
    host_message("TRANS03 File transfer complete$");
    EXPECT_FALSE(IndFileTransfer::isActive());
    EXPECT_TRUE(IndFileTransfer::isCompleted());
    // The contents are compared as a plain truth value, which keeps a failure from printing two
    // megabyte strings.
    const std::string got = slurp(target);
    EXPECT_EQ(got.size(), data.size());
    EXPECT_TRUE(got == data) << "received bytes differ";
}

// The local file of a receive is written only as a plain file: a link in its place is never
// followed, and a file that is replaced keeps its modes.
TEST_F(IndFile, AReceiveNeverWritesThroughALinkAndKeepsTheModesOfTheFileItReplaces) {
    indfile_settings().local_conversion = 0;
    indfile_settings().ascii_option = 0;
    const std::string elsewhere = dir + "/elsewhere.txt";
    ASSERT_TRUE(spit(elsewhere, "not to be changed"));
    // The link points to an existing, writable file, so opening it the ordinary way would succeed;
    // the start has to refuse because of the link itself.
    ASSERT_EQ(symlink(elsewhere.c_str(), target.c_str()), 0);
    record("F5 C3");
    take_sent();
    // `start` is called directly because `start_transfer` expects it to answer 1.
    EXPECT_EQ(IndFileTransfer::start(true, false), 0);
    EXPECT_EQ(slurp(elsewhere), "not to be changed");
    ASSERT_EQ(unlink(target.c_str()), 0);

    ASSERT_TRUE(spit(target, "old"));
    // 0640 is set explicitly so that a file created anew with ordinary default modes would be
    // noticed after the replacement.
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    start_transfer(true, 2);
    host_open("FT:DATA");
    take_sent();
    host_insert("new");
    take_sent();
    host_close();
    take_sent();
    host_message("TRANS03 File transfer complete$");
    EXPECT_TRUE(IndFileTransfer::isCompleted());
    EXPECT_EQ(slurp(target), "new");
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask leaves the permission bits and drops the file type that `st_mode` also holds.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(IndFile, DftSendDeliversTheFileWithBlankLinesAsRecords) {
    // The file mixes both line endings, has an empty line and ends with the byte 1A. As records of
    // four they become "ab" and two blanks, four blanks, and "cd" with two blanks; the 1A makes no
    // record.
    ASSERT_TRUE(spit(target, "ab\r\n\ncd\n\x1a"));
    IndFileSettings& s = indfile_settings();
    s.record_format = 1;
    s.lrecl = 4;
    start_transfer(false, 2);
    host_open("FT:DATA");
    take_sent();
    // The host fetches data with this get request, and each one is answered by one reply.
    sf(hex("D0 46 11"));
    const std::vector<std::string> first = take_sent();
    ASSERT_EQ(first.size(), 1u);
    const std::string records = "ab      cd  ";
    // The 12 record bytes give both lengths: the data length is 12 + 5 = 17, 00 11, and the whole
    // field is 16 + 12 = 28, 00 1C.
    EXPECT_EQ(first[0], "88 00 1C D0 46 05 63 06 00 00 00 01 C0 80 61 00 11 " +
                            to_hex(from_pc(records)));
    sf(hex("D0 46 11"));
    // With the file used up, the next get still receives a numbered block, but an empty one: data
    // length 0 + 5. Only the get after that is refused.
    EXPECT_EQ(take_sent(), std::vector<std::string>{
                               "88 00 10 D0 46 05 63 06 00 00 00 02 C0 80 61 00 05"});
    sf(hex("D0 46 11"));
    EXPECT_EQ(take_sent(), std::vector<std::string>{"88 00 09 D0 46 08 69 04 22 00"})
        << "a get after the end";
    host_close();
    take_sent();
    host_message("TRANS03 File transfer complete$");
    EXPECT_TRUE(IndFileTransfer::isCompleted());
    EXPECT_EQ(slurp(target), "ab\r\n\ncd\n\x1a") << "a send leaves its file alone";
}

TEST_F(IndFile, FailuresLeaveAnExistingTargetAndShowWhy) {
    struct Case {
        const char* name;
        bool append;
        int how;  // 0 host refusal, 1 cancel and silence, 2 dropped connection
        const char* shown;
    };
    // Each way of failing runs once replacing and once appending, because an append must not leave
    // the partial data behind the old content either.
    const Case cases[] = {
        {"host refusal", false, 0, "TRANS13 File not found"},
        {"host refusal, appending", true, 0, "TRANS13 File not found"},
        {"cancel then silence", false, 1, INDFILE_CANCELED_TEXT},
        {"cancel then silence, appending", true, 1, INDFILE_CANCELED_TEXT},
        {"dropped connection", false, 2, "connection closed"},
        {"dropped connection, appending", true, 2, "connection closed"},
    };
    for (const Case& c : cases) {
        // The target is written afresh for each case, so damage done by one cannot hide or cause a
        // failure in the next.
        ASSERT_TRUE(spit(target, "old content\n"));
        indfile_settings().append_file = c.append ? 1 : 0;
        start_transfer(true, 2);
        host_open("FT:DATA");
        // Some data has already arrived when the transfer fails; without it an untouched target
        // would prove little.
        host_insert(from_pc("partial"));
        take_sent();
        if (c.how == 0) {
            host_close();
            host_message("TRANS13 File not found$");
        } else if (c.how == 1) {
            // Cancelling does not end the transfer at once. The host's next insert gets the error
            // reply in place of an acknowledgement, and the transfer stays active while it waits
            // for the host to finish.
            IndFileTransfer::requestAbort();
            host_insert(from_pc("more"));
            EXPECT_EQ(take_sent(), std::vector<std::string>{"88 00 09 D0 47 08 69 04 47 00"})
                << c.name;
            // One millisecond before the limit the transfer must still be waiting; the 2 added
            // below puts the clock one past it.
            clock.now += INDFILE_ABORT_TIMEOUT_MS - 1;
            IndFileTransfer::checkTimeout();
            EXPECT_TRUE(IndFileTransfer::isActive()) << c.name;
            clock.now += 2;
            IndFileTransfer::checkTimeout();
        } else {
            HostIo* io = host_io();
            // No event reports the lost connection here: the next poll finds no host and ends the
            // transfer. The saved pointer is put back so the following case can send.
            set_host_io(nullptr);
            IndFileTransfer::checkTimeout();
            set_host_io(io);
        }
        EXPECT_FALSE(IndFileTransfer::isActive()) << c.name;
        EXPECT_FALSE(IndFileTransfer::isCompleted()) << c.name;
        EXPECT_EQ(slurp(target), "old content\n") << c.name;
        EXPECT_NE(std::string(status_get_message()).find(c.shown), std::string::npos)
            << c.name << ": " << status_get_message();
    }
}

TEST_F(IndFile, ASilentHostEndsTheTransfer) {
    start_transfer(true, 2);
    // The host says nothing after the typed command. The clock is set one millisecond short of the
    // limit, then one beyond it, to pin the limit from both sides.
    clock.now += INDFILE_HOST_SILENCE_TIMEOUT_MS - 1;
    IndFileTransfer::checkTimeout();
    EXPECT_TRUE(IndFileTransfer::isActive());
    clock.now += 2;
    IndFileTransfer::checkTimeout();
    EXPECT_FALSE(IndFileTransfer::isActive());
}

TEST_F(IndFile, AnUnopenableLocalFileSendsNothing) {
    // The folder does not exist, so the file can neither be created for a receive nor read for a
    // send.
    IndFileTransfer::setLocalFileName((dir + "/no/such/folder/file").c_str());
    for (bool receive : {true, false}) {
        take_sent();
        EXPECT_EQ(IndFileTransfer::start(receive, false), 0);
        // Not even a CLEAR key goes out, so the file is checked before the first key is pressed.
        EXPECT_EQ(take_sent(), std::vector<std::string>{});
        EXPECT_NE(std::string(status_get_message()).find("Unable to start IND$FILE File transfer"),
                  std::string::npos)
            << status_get_message();
        EXPECT_FALSE(IndFileTransfer::isActive());
    }
}

TEST_F(IndFile, AByteTableIsUsedOnlyWhenItHoldsExactly256Bytes) {
    // The table is looked for in the install directory, which is pointed at the test's own folder.
    // The override would outlast the fixture, so it is undone at the end.
    set_install_dir_override(dir.c_str());
    for (size_t size : {255u, 257u, 256u}) {
        std::string table(size, '\0');
        // Entry i holds 255 - i, so no byte maps to itself. Entry 0x10 is 255 - 16 = 239, the 0xEF
        // expected below.
        for (size_t i = 0; i < size; ++i)
            table[i] = static_cast<char>(255 - (i & 0xFF));
        ASSERT_TRUE(spit(dir + "/" + INDFILE_TABLE_FILE, table));
        IndFileTransfer::setLocalFileName(target.c_str());
        ASSERT_TRUE(spit(target, "x"));
        // The transfer object is made anew for each size, so each start has to load the table that
        // was just written.
        ind_file_delete();
        ASSERT_TRUE(ind_file_create());
        // A table of the wrong size is passed over; it does not stop the transfer from starting.
        EXPECT_EQ(IndFileTransfer::start(false, false), 1);
        EXPECT_EQ(IndFileTransfer::tableLoaded(), size == 256) << size;
        if (size == 256) {
            EXPECT_EQ(IndFileTransfer::hostToPc(0x10), 0xEF);
        }
        // The transfer is cancelled and timed out so that the next size starts from an idle state.
        IndFileTransfer::requestAbort();
        clock.now += INDFILE_ABORT_TIMEOUT_MS + 1;
        IndFileTransfer::checkTimeout();
    }
    set_install_dir_override(nullptr);
}

TEST(CutCoding, EveryByteCodesAndDecodesBack) {
    // This test has no fixture and starts no transfer, so it fills the coding tables itself.
    ind_file_init_cut_tables();
    for (int b = 0; b < 256; ++b) {
        char prefix = 0;
        char code = 0;
        ASSERT_TRUE(ind_file_cut_encode(static_cast<uint8_t>(b), &prefix, &code)) << b;
        EXPECT_EQ(ind_file_cut_decode(prefix, code), b) << b;
    }
    struct Case {
        char prefix;
        char code;
        int byte;
    };
    // A prefix selects which group of byte values a character stands for. The pair "*z" must
    // decode to no byte, because the CUT tests below use it to mark the end of the file; an
    // unknown prefix gives -1 too.
    const Case cases[] = {
        {'*', 'A', 0x00}, {';', ' ', 0x40}, {'=', 'a', 0x61}, {';', '.', 0x4B},
        {';', '?', 0x6F}, {'*', 'z', -1},   {'#', 'A', -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ind_file_cut_decode(c.prefix, c.code), c.byte) << c.prefix << c.code;
    // The alphabet has 64 characters and its index wraps, so 64 gives 'a' again. A character
    // outside it, such as '!', answers 0, which is also the place of 'a'.
    EXPECT_EQ(ind_file_cut_alphabet(0), 'a');
    EXPECT_EQ(ind_file_cut_alphabet(26), '&');
    EXPECT_EQ(ind_file_cut_alphabet(63), '5');
    EXPECT_EQ(ind_file_cut_alphabet(64), 'a');
    EXPECT_EQ(ind_file_cut_value('Z'), 57);
    EXPECT_EQ(ind_file_cut_value('!'), 0);
}

TEST_F(IndFile, CutReceiveWritesNewFramesOnlyAndEndsOnTheHostMessage) {
    indfile_settings().local_conversion = 0;
    start_transfer(true, 2);
    // The data phase begins; ENTER answers it.
    record("F5 C3 11 40 40 " + ebcdic_text("Caaa"));
    EXPECT_EQ(take_sent().size(), 1u);
    // Frame "A1": 4 coded characters "=Hi" plus "=" prefix carried: bytes 48 69 ("Hi").
    const std::string frame = "A1a" + std::string(1, ind_file_cut_alphabet(0)) +
                              std::string(1, ind_file_cut_alphabet(3)) + "=Hi";
    // The two characters before the data are its length in base 64: "ad" is 0 * 64 + 3. Those
    // three coded characters make two bytes, since the '=' also holds for the 'i'.
    record("F5 C3 11 40 40 " + ebcdic_text(frame));
    EXPECT_EQ(take_sent().size(), 1u) << "ENTER for a new frame";
    // The frame has the same identifier '1'; writing it again would leave "HiHi" in the file.
    record("F5 C3 11 40 40 " + ebcdic_text(frame));
    EXPECT_EQ(take_sent(), std::vector<std::string>{}) << "a repeated frame sends nothing";
    // The new identifier '2' makes this a fresh frame, and "ac" gives the length 2 for the end
    // mark "*z".
    const std::string end = "A2aac*z";
    record("F5 C3 11 40 40 " + ebcdic_text(end));
    take_sent();
    record("F5 C3 11 40 40 " + ebcdic_text("CaaaTRANS03 File transfer complete$"));
    EXPECT_TRUE(IndFileTransfer::isCompleted());
    EXPECT_EQ(slurp(target), "Hi");
}

TEST_F(IndFile, CutSendCodesTheFileAndResendsARepeatedRequest) {
    ASSERT_TRUE(spit(target, "Hi"));
    indfile_settings().local_conversion = 0;
    indfile_settings().ascii_option = 0;
    start_transfer(false, 2);
    record("F5 C3 11 40 40 " + ebcdic_text("Caaa"));
    take_sent();
    // A send request: "B", an attribute cell, the identifiers "12".
    const auto request = [&](const char* id) {
        // The "B" fills cell 0 and the attribute cell 1, so the field with the identifiers begins
        // at cell 2.
        record("F5 C3 11 40 40 C2 1D 60 " + ebcdic_text(id));
        return take_sent();
    };
    // ENTER, the cursor at cell 0, then the address 40 C2, which is cell 2, where the field
    // begins.
    const std::string prefix = "7D 40 40 11 40 C2 ";
    // "=Hi": the check is the exclusive-or of the coded characters, 28 "."; the length 0, 3.
    const std::vector<std::string> data = {prefix + to_hex(from_pc("12.ad=Hi"))};
    // In ASCII the check is 0x3D ^ 0x48 ^ 0x69 = 0x1C, or 28.
    EXPECT_EQ(request("12"), data);
    // The same identifiers must not move the file on; if they did, the end mark would come back
    // here.
    EXPECT_EQ(request("12"), data) << "a repeated request gets the same reply";
    // For "*z" the check is 0x2A ^ 0x7A = 0x50; its low six bits are 16, the letter 'q'.
    EXPECT_EQ(request("34"), std::vector<std::string>{prefix + to_hex(from_pc("34qac*z"))})
        << "the end of the file";
    record("F5 C3 11 40 40 " + ebcdic_text("CaaaTRANS03 File transfer complete$"));
    EXPECT_TRUE(IndFileTransfer::isCompleted());
    EXPECT_FALSE(IndFileTransfer::isActive());
}

}  // namespace
