// IND$FILE transfers of a 3270 display against a scripted TN3270E host on 127.0.0.1: the typed
// host command, DFT receives and sends with their acknowledgements, CUT frames, cancels, a host
// that falls silent, refusals and a dropped connection, each exchanged over the socket.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "display/status_line.h"
#include "engine/code_pages.h"
#include "ibm/indfile_transfer.h"
#include "support/temp_dir.h"
#include "ibm_bytes.h"
#include "tn3270e_host.h"

namespace {

using ibm_bytes::from_ibm037;
using ibm_bytes::word;

// The acknowledgement of the numbered DFT block.
std::string block_ack(size_t n) {
    // The number is written high byte first in four bytes, so block 525 ends in 00 00 02 0D. The
    // 00 0B counts the 11 bytes from itself on; the leading AID 88 is outside it.
    char text[64];
    std::snprintf(text, sizeof text, "88 00 0B D0 47 05 63 06 %02X %02X %02X %02X",
                  static_cast<unsigned>((n >> 24) & 0xFF), static_cast<unsigned>((n >> 16) & 0xFF),
                  static_cast<unsigned>((n >> 8) & 0xFF), static_cast<unsigned>(n & 0xFF));
    return text;
}

// The host side is played step by step in each test: one helper call sends one record, and
// take_records then collects what the terminal answered. A reply left uncollected turns up in the
// next comparison and fails it.
class IndFilePeer : public Tn3270eHostTest {
protected:
    // The transfer's settings are reached through static calls and are not held by the fixture, so
    // they are set anew for each test, before the connection is made.
    void SetUp() override {
        Tn3270eHostTest::SetUp();
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        target = dir + "/local.txt";
        IndFileTransfer::setDefaults();
        // Lower case on purpose of the start test: the typed command is expected to hold the name
        // as TEST DATA A.
        IndFileTransfer::setRemoteFileName("test data a");
        IndFileTransfer::setLocalFileName(target.c_str());
        connect_and_bind();
    }
    // A test that stopped halfway leaves its transfer running, and it would carry over into the
    // next test. The abort alone waits for the host, so the clock is moved past the timeout and
    // the check is run by hand. The folder goes last, after the session that may still use its
    // files.
    void TearDown() override {
        if (IndFileTransfer::isActive()) {
            IndFileTransfer::requestAbort();
            clock.now += INDFILE_ABORT_TIMEOUT_MS + 1;
            IndFileTransfer::checkTimeout();
        }
        Tn3270eHostTest::TearDown();
        remove_tree(dir);
    }

    // Uses the session's conversion object, so it needs a started session; with none, the bytes
    // pass through unchanged.
    static std::string from_pc(const std::string& text) { return ibm_bytes::ebcdic_of(text); }

    // A write-structured-field record holding one structured field.
    void sf(const std::string& field) { ASSERT_TRUE(send_record(ibm_bytes::sf_record(field))); }
    // Both names in use, "FT:DATA" and "FT:MSG ", fill seven characters, hence the blank at the
    // end of the second. The name picks what the inserts mean: file contents or the host's closing
    // message.
    void host_open(const char* name) { sf(ibm_bytes::open_field(name)); }
    // The inner length counts five bytes besides the data: "partial" has 7 bytes and gives 00 0C,
    // and the whole structured field then has the length 00 11.
    void host_insert(const std::string& data) { sf(ibm_bytes::insert_field(data)); }
    void host_close() { sf(ibm_bytes::close_field()); }
    // The host's final message: the open and the insert are answered; the transfer has ended
    // by the close.
    void host_message(const std::string& text) {
        host_open("FT:MSG ");
        EXPECT_EQ(take_records(), std::vector<std::string>{"88 00 05 D0 00 09"});
        host_insert(from_pc(text));
        // Just the count is checked here; the numbering of acknowledgements is the subject of the
        // megabyte test.
        EXPECT_EQ(take_records().size(), 1u);
        host_close();
        // Unlike the close of "FT:DATA", which is answered with D0 41 09, this close must bring no
        // record at all.
        EXPECT_EQ(records_within(5), std::vector<std::string>{});
    }
    // A CUT frame the host writes on row 1.
    void host_frame(const std::string& text) {
        // Erase/write, then a buffer address of 0, so the frame's first character lands in row 1,
        // column 1.
        ASSERT_TRUE(send_record(hex("F5 C3 11 40 40") + from_pc(text)));
    }

    // A formatted empty screen, seen by the terminal before the transfer starts.
    void settle_screen() {
        // An empty screen looks the same before and after a clearing record, so an "A" is written
        // first. Once the "A" has been seen and has gone again, both records are known to be
        // processed.
        ASSERT_TRUE(send_record(hex("F5 C3 11 40 40 C1")));
        ASSERT_TRUE(tick_until([] { return screen_row(1) == "A"; }));
        ASSERT_TRUE(send_record(hex("F5 C3")));
        ASSERT_TRUE(tick_until([] { return screen_row(1).empty(); }));
    }

    // Starts the transfer and runs its CLEAR keys, each answered by the host; answers the typed
    // command (the ENTER record after its AID and cursor address, in ASCII).
    std::string start_transfer(bool receive, int clear_keys) {
        settle_screen();
        // EXPECT and not ASSERT, because googletest's fatal assertions work only in functions that
        // return void.
        EXPECT_EQ(IndFileTransfer::start(receive, false), 1);
        for (int i = 0; i < clear_keys; ++i) {
            EXPECT_EQ(take_records(), std::vector<std::string>{"6D"}) << "CLEAR " << i + 1;
            EXPECT_TRUE(send_record(hex("F5 C3")));
        }
        // Exactly one record, starting with the ENTER AID 7D, counts as the typed command.
        // Anything else gives an empty string, in which a caller's search for the command fails.
        // The three bytes skipped are the AID and the two of the cursor address.
        const std::vector<std::string> sent = take_records();
        if (sent.size() != 1 || sent[0].substr(0, 2) != "7D")
            return "";
        return from_ibm037(hex(sent[0]).substr(3));
    }

    std::string dir;
    std::string target;
};

TEST_F(IndFilePeer, TheStartTypesTheHostCommandAfterItsClearKeys) {
    struct Case {
        const char* name;
        int system;
        bool receive;
        int clear_keys;
        const char* typed;
        const char* absent;
    };
    const Case cases[] = {
        {"CMS send with defaults", 0, false, 2, "IND$FILE PUT TEST DATA A ( CRLF ", nullptr},
        {"TSO receive: no CLEAR, no allocation", 1, true, 0, "IND$FILE GET TEST DATA A CRLF ",
         "SPACE"},
        {"TSO send with space in cylinders", 1, false, 0,
         "IND$FILE PUT TEST DATA A CRLF SPACE(5,2) CYLINDERS ", nullptr},
    };
    // A send needs a local file to read. The receive in the table is refused by the host, so the
    // file is still there for the send after it.
    ASSERT_TRUE(spit(target, "x"));
    for (const Case& c : cases) {
        IndFileSettings& s = indfile_settings();
        s.system_type = c.system;
        // The space values are set for the receive as well, so that the missing SPACE there comes
        // from the direction of the transfer and not from empty settings.
        s.space1 = 5;
        s.space2 = 2;
        s.allocation_units = 1;
        const std::string typed = start_transfer(c.receive, c.clear_keys);
        EXPECT_NE(typed.find(c.typed), std::string::npos) << c.name << ": " << typed;
        if (c.absent) {
            EXPECT_EQ(typed.find(c.absent), std::string::npos) << c.name << ": " << typed;
        }
        EXPECT_TRUE(IndFileTransfer::isActive()) << c.name;
        // The host turns it down; the next start is a new transfer.
        host_message("TRANS13 Error$");
        EXPECT_FALSE(IndFileTransfer::isActive()) << c.name;
    }
}

TEST_F(IndFilePeer, DftReceiveOfAMegabyteIsByteIdenticalAndAcknowledgedInOrder) {
    // Both conversions are off, so the file must hold the very bytes the host sent.
    indfile_settings().local_conversion = 0;
    indfile_settings().ascii_option = 0;
    start_transfer(true, 2);
    host_open("FT:DATA");
    EXPECT_EQ(take_records(), std::vector<std::string>{"88 00 05 D0 00 09"});
    std::string data;
    // The i / 251 term shifts the pattern, which would otherwise repeat every 256 bytes; a block
    // lost, doubled or out of place therefore changes the contents.
    for (int i = 0; i < 1 << 20; ++i)
        data.push_back(static_cast<char>((i * 7 + i / 251) & 0xFF));
    // 1048576 bytes make 524 full blocks and a last one of 576. The 525 acknowledgements take the
    // block number past 255, into its second byte.
    const size_t block = 2000;
    size_t n = 0;
    std::vector<std::string> wrong;
    for (size_t at = 0; at < data.size() && wrong.empty(); at += block) {
        host_insert(data.substr(at, block));
        ++n;
        const std::vector<std::string> got = take_records();
        if (got != std::vector<std::string>{block_ack(n)})
            wrong = got;
    }
    EXPECT_EQ(wrong, std::vector<std::string>{}) << "the acknowledgement of block " << n;
    host_close();
    EXPECT_EQ(take_records(), std::vector<std::string>{"88 00 05 D0 41 09"});
    EXPECT_FALSE(std::ifstream(target).good()) << "the target appears only on completion";
    // The close ends the data but not the transfer: this text decides the outcome. The refusal
    // test sends the same sequence with another text and must find its target unchanged.
    host_message("TRANS03 File transfer complete$");
    EXPECT_TRUE(tick_until([] { return IndFileTransfer::isCompleted(); }));
    EXPECT_FALSE(IndFileTransfer::isActive());
    const std::string got = slurp(target);
    EXPECT_EQ(got.size(), data.size());
    // Compared with == so that a failure does not print a megabyte of bytes.
    EXPECT_TRUE(got == data) << "received bytes differ";
}

TEST_F(IndFilePeer, DftSendArrivesWholeWithBlankLinesAsRecords) {
    // CR LF and a lone LF each end a line, and the final 1A must not become a record. With records
    // of four, the lines "ab", "" and "cd" are padded with blanks to 12 characters.
    ASSERT_TRUE(spit(target, "ab\r\n\ncd\n\x1a"));
    IndFileSettings& s = indfile_settings();
    s.record_format = 1;
    s.lrecl = 4;
    start_transfer(false, 2);
    host_open("FT:DATA");
    EXPECT_EQ(take_records(), std::vector<std::string>{"88 00 05 D0 00 09"});
    // The host gets blocks until the end of the file is reported.
    std::string arrived;
    std::vector<std::string> replies;
    for (int i = 0; i < 10; ++i) {
        sf(hex("D0 46 11"));
        const std::vector<std::string> got = take_records();
        ASSERT_EQ(got.size(), 1u) << "get " << i + 1;
        // Kept before the check below, so the list's size is the number of the current block,
        // counted from 1, and its last entry is the reply that ended the loop.
        replies.push_back(got[0]);
        const std::string reply = hex(got[0]);
        if (reply.substr(3, 3) != hex("D0 46 05"))
            break;
        // Byte 11 is the low byte of the block number, in the same place as in block_ack; the
        // file's data begins at byte 17.
        EXPECT_EQ(static_cast<size_t>(reply[11] & 0xFF), replies.size()) << "block number";
        arrived += reply.substr(17);
    }
    EXPECT_EQ(arrived, from_pc("ab      cd  ")) << "three records of four, one of them blank";
    EXPECT_EQ(replies.back(), "88 00 09 D0 46 08 69 04 22 00") << "a get after the end";
    host_close();
    // The reply to the close has to be collected here, or host_message would find it in front of
    // the answer to its open.
    take_records();
    host_message("TRANS03 File transfer complete$");
    EXPECT_TRUE(tick_until([] { return IndFileTransfer::isCompleted(); }));
    EXPECT_EQ(slurp(target), "ab\r\n\ncd\n\x1a") << "a send leaves its file alone";
}

TEST_F(IndFilePeer, CutFramesAreDecodedAndRepeatsSendNothing) {
    indfile_settings().local_conversion = 0;
    start_transfer(true, 2);
    // The data phase begins; ENTER answers it.
    host_frame("Caaa");
    EXPECT_EQ(take_records().size(), 1u);
    // Frame "A1": 4 coded characters "=Hi" with the check and length: the bytes "Hi".
    const std::string frame = "A1a" + std::string(1, ind_file_cut_alphabet(0)) +
                              std::string(1, ind_file_cut_alphabet(3)) + "=Hi";
    host_frame(frame);
    EXPECT_EQ(take_records().size(), 1u) << "ENTER for a new frame";
    // Same frame, same identifier "1". If it were decoded again, the file would end up as "HiHi".
    host_frame(frame);
    EXPECT_EQ(records_within(30), std::vector<std::string>{}) << "a repeated frame sends nothing";
    // A new identifier, so ENTER answers it, but "*z" adds nothing to the file; the send test
    // expects the same two characters at the end of the file.
    host_frame("A2aac*z");
    EXPECT_EQ(take_records().size(), 1u);
    host_frame("CaaaTRANS03 File transfer complete$");
    EXPECT_TRUE(tick_until([] { return IndFileTransfer::isCompleted(); }));
    EXPECT_EQ(slurp(target), "Hi");
}

TEST_F(IndFilePeer, CutSendCodesTheFileAndEndsWithTheEndFrame) {
    ASSERT_TRUE(spit(target, "Hi"));
    indfile_settings().local_conversion = 0;
    indfile_settings().ascii_option = 0;
    start_transfer(false, 2);
    host_frame("Caaa");
    take_records();
    // A send request: "B", an attribute cell, the identifiers.
    const auto request = [&](const char* id) {
        // "B" is in cell 0 and the attribute in cell 1, so the identifiers start in cell 2. That
        // is the address 40 C2 in the expected prefix, and the reply repeats the identifiers
        // before its data.
        EXPECT_TRUE(send_record(hex("F5 C3 11 40 40 C2 1D 60") + from_pc(id)));
        return take_records();
    };
    const std::string prefix = "7D 40 40 11 40 C2 ";
    const std::vector<std::string> data = {prefix + to_hex(from_pc("12.ad=Hi"))};
    EXPECT_EQ(request("12"), data);
    // A repeat must not read on in the file: the next new request has to find its end, with "Hi"
    // sent under one identifier only.
    EXPECT_EQ(request("12"), data) << "a repeated request gets the same reply";
    EXPECT_EQ(request("34"), std::vector<std::string>{prefix + to_hex(from_pc("34qac*z"))})
        << "the end of the file";
    host_frame("CaaaTRANS03 File transfer complete$");
    EXPECT_TRUE(tick_until([] { return IndFileTransfer::isCompleted(); }));
    EXPECT_FALSE(IndFileTransfer::isActive());
}

TEST_F(IndFilePeer, RefusalAndCancelLeaveAnExistingTargetAndShowWhy) {
    struct Case {
        const char* name;
        bool append;
        bool cancel;
        const char* shown;
    };
    const Case cases[] = {
        {"host refusal", false, false, "TRANS13 File not found"},
        {"host refusal, appending", true, false, "TRANS13 File not found"},
        {"cancel, then a silent host", false, true, INDFILE_CANCELED_TEXT},
        {"cancel, then a silent host, appending", true, true, INDFILE_CANCELED_TEXT},
    };
    for (const Case& c : cases) {
        // Written anew for each case, so that damage done by one case cannot show up in the next.
        // The appending cases prove that partial data is not added to the target while the
        // transfer runs.
        ASSERT_TRUE(spit(target, "old content\n"));
        indfile_settings().append_file = c.append ? 1 : 0;
        start_transfer(true, 2);
        host_open("FT:DATA");
        take_records();
        host_insert(from_pc("partial"));
        take_records();
        if (c.cancel) {
            // The cancel reaches the host as the answer to its next insert: an error reply takes
            // the place of the block's acknowledgement.
            IndFileTransfer::requestAbort();
            host_insert(from_pc("more"));
            EXPECT_EQ(take_records(), std::vector<std::string>{"88 00 09 D0 47 08 69 04 47 00"})
                << c.name;
            // The host says nothing more: the transfer ends 2000 ms after the cancel.
            clock.now += INDFILE_ABORT_TIMEOUT_MS - 1;
            ticks(5);
            EXPECT_TRUE(IndFileTransfer::isActive()) << c.name;
            // One millisecond short of the limit the transfer must still run; these two carry the
            // clock to one past it, 2001 ms after the cancel.
            clock.now += 2;
            EXPECT_TRUE(tick_until([] { return !IndFileTransfer::isActive(); })) << c.name;
        } else {
            host_close();
            take_records();
            host_message("TRANS13 File not found$");
            EXPECT_TRUE(tick_until([] { return !IndFileTransfer::isActive(); })) << c.name;
        }
        // Ended and completed are separate states: a refused or cancelled transfer is no longer
        // active, yet must not count as completed.
        EXPECT_FALSE(IndFileTransfer::isCompleted()) << c.name;
        EXPECT_EQ(slurp(target), "old content\n") << c.name;
        EXPECT_NE(std::string(status_get_message()).find(c.shown), std::string::npos)
            << c.name << ": " << status_get_message();
    }
}

TEST_F(IndFilePeer, ADroppedConnectionLeavesAnExistingTarget) {
    for (bool append : {false, true}) {
        // The first round uses the connection made in SetUp; that one is gone by the second round.
        if (append)
            connect_and_bind();
        ASSERT_TRUE(spit(target, "old content\n"));
        indfile_settings().append_file = append ? 1 : 0;
        start_transfer(true, 2);
        host_open("FT:DATA");
        take_records();
        host_insert(from_pc("partial"));
        take_records();
        // The session's close waits a second on the clock: let it run.
        clock.step_per_reading = 10;
        server.close_peer();
        EXPECT_TRUE(tick_until([] { return !IndFileTransfer::isActive(); })) << append;
        // Stops the clock from moving with each reading, so the next round starts with time under
        // the test's control again.
        clock.step_per_reading = 0;
        EXPECT_EQ(slurp(target), "old content\n") << append;
        EXPECT_NE(std::string(status_get_message()).find("connection closed"), std::string::npos)
            << status_get_message();
        session_disconnect(session);
    }
}

TEST_F(IndFilePeer, AnUnopenableLocalFileSendsNothing) {
    settle_screen();
    // The folders do not exist, so the file can be neither read for a send nor created for a
    // receive.
    IndFileTransfer::setLocalFileName((dir + "/no/such/folder/file").c_str());
    for (bool receive : {true, false}) {
        EXPECT_EQ(IndFileTransfer::start(receive, false), 0);
        // The local file is tried before anything goes to the host: not even a CLEAR key may be
        // sent, in either direction.
        EXPECT_EQ(records_within(30), std::vector<std::string>{}) << receive;
        EXPECT_NE(std::string(status_get_message()).find(INDFILE_UNABLE_TEXT), std::string::npos)
            << status_get_message();
        EXPECT_FALSE(IndFileTransfer::isActive());
    }
}

}  // namespace
