// The records of a 3270 session as a standard decoder sees them: the host's records and what
// the terminal sends back go into a capture (telnet negotiation of a 3278 first) that tshark
// decodes; it must name the same commands, orders, AIDs, addresses and query replies and find
// nothing malformed or in error.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "engine/term_modes.h"
#include "ibm/ibm_inbound.h"
#include "ibm_fixture.h"
#include "settings/settings_store.h"
#include "tshark_capture.h"
#include "setting_numbers.h"

namespace {

using namespace tshark_capture;


class Ibm3270Decoder : public Ibm3270Test {
protected:
    // The telnet negotiation of a 3278-2-E.
    static std::vector<std::pair<char, std::string>> negotiation() {
        return {
            {'I', hex("FF FD 18")},
            {'O', hex("FF FB 18")},
            {'I', hex("FF FA 18 01 FF F0")},
            {'O', hex("FF FA 18 00") + "IBM-3278-2-E" + hex("FF F0")},
            {'I', hex("FF FD 19 FF FB 19 FF FD 00 FF FB 00")},
            {'O', hex("FF FB 19 FF FD 19 FF FB 00 FF FD 00")},
        };
    }
    // A host record and what the terminal answered, as frames.
    void exchange(std::vector<std::pair<char, std::string>>* frames, const char* r) {
        const std::string eor = hex("FF EF");
        frames->push_back({'I', hex(r) + eor});
        record(r);
        for (const std::string& sent : take_sent())
            frames->push_back({'O', hex(sent) + eor});
    }
};

TEST_F(Ibm3270Decoder, TsharkNamesWhatWasSentAndReceived) {
    ASSERT_TRUE(have("tshark") && have("text2pcap"))
        << "tshark and text2pcap are needed (tools/ensure_deps.sh installs them)";
    const std::string eor = hex("FF EF");
    std::vector<std::pair<char, std::string>> frames = negotiation();
    // Host records and, after each, what the terminal answered; then the keys' records.
    // tshark 4.0 takes the query's partition FF as malformed, so the query asks partition 00.
    const char* host_records[] = {
        "F5 C3 11 C1 50 1D C1 C1 C2 11 C1 D3 13 1D 60 11 5D 7F 3C 40 40 40",
        "F1 C2 29 02 C0 40 42 F2 28 41 F4 C3 12 C2 60",
        "F6",
        "F2",
        "F3 00 05 01 00 02",
    };
    for (const char* r : host_records)
        exchange(&frames, r);
    ibm_read_modified(AID_ENTER);
    ibm_short_read_key(IBM_KEY_PA2);
    for (const std::string& sent : take_sent())
        frames.push_back({'O', hex(sent) + eor});

    const Decoded d = decode(frames);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.errors, "");

    const char* names[] = {
        "Command Code: Erase/Write (0xf5)",
        "WCC Keyboard Restore: True",
        "Buffer Address: 12-bit address, 80 = row 2, column 1",
        "Order Code: Start Field (SF) (0x1d)",
        "Order Code: Insert Cursor (IC) (0x13)",
        "Order Code: Repeat to Address (RA) (0x3c)",
        "Buffer Address: 12-bit address, 1919 = row 24, column 80",
        "Command Code: Write (0xf1)",
        "Order Code: Start Field Extended (SFE) (0x29)",
        "Order Code: Set Attribute (SA) (0x28)",
        "Order Code: Erase Unprotected to Address (EUA) (0x12)",
        "Command Code: Read Modified (0xf6)",
        "Command Code: Read Buffer (0xf2)",
        "Command Code: Write Structured Field (0xf3)",
        "Attention Identification: Enter key (0x7d)",
        "Cursor Address: 12-bit address, 83 = row 2, column 4",
        "Buffer Address: 12-bit address, 81 = row 2, column 2",
        "Attention Identification: No AID generated (0x60)",
        "Attention Identification: PA2 key (Cncl) (0x6e)",
        "Query Reply (Usable Area)",
        "Query Reply (Implicit Partition)",
        "Query Reply (Color)",
        "Query Reply (Highlighting)",
        "Query Reply (Reply Modes)",
        "Query Reply (Auxiliary Device)",
        "Query Reply (Character Sets)",
        "Query Reply (Distributed Data Management)",
        "Query Reply (Transparency)",
        "Query Reply (Summary)",
    };
    for (const char* name : names)
        EXPECT_NE(d.text.find(name), std::string::npos) << name;
}

// The query reply of a model 5 whose alternate size is set, with 3270 graphics and CCSIDs: the
// implicit partition keeps 24 by 80 as its default size beside the alternate 27 by 132, and both
// character sets have nine-byte descriptors that end in their CCSIDs.
TEST_F(Ibm3270Decoder, QueryReplyWithAlternateSizeGraphicsAndCcsids) {
    ASSERT_TRUE(have("tshark") && have("text2pcap"))
        << "tshark and text2pcap are needed (tools/ensure_deps.sh installs them)";
    store_term_mode_value(mode_terminal_id, 7);
    store_term_mode_on(mode_alternate_enabled);
    set_setup_value(setup_alternate_rows, 27);
    set_setup_value(setup_alternate_cols, 132);
    store_term_mode_flag(mode_graphics, true);
    store_term_mode_on(mode_reply_ccsid);
    std::vector<std::pair<char, std::string>> frames = negotiation();
    exchange(&frames, "F3 00 05 01 00 02");
    ASSERT_EQ(frames.size(), negotiation().size() + 2);

    const Decoded d = decode(frames);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.errors, "");
    // The lines of one query reply's part of the decode.
    const auto part = [&](const std::string& name) {
        const size_t from = d.text.find("Structured Field: Query Reply (" + name + ") (0x");
        if (from == std::string::npos)
            return std::string();
        return d.text.substr(from, d.text.find("Structured Field: Query Reply (", from + 1) - from);
    };
    const std::string partition = part("Implicit Partition");
    const char* partition_lines[] = {
        "Width of the Implicit Partition default screen size (in character cells): 80\n",
        "Height of the Implicit Partition default screen size: 24\n",
        "Width of the Implicit Partition alternate screen size: 132\n",
        "Height of the Implicit Partition alternate screen size: 27\n",
    };
    for (const char* line : partition_lines)
        EXPECT_NE(partition.find(line), std::string::npos) << line << partition;
    const std::string sets = part("Character Sets");
    const char* set_lines[] = {
        "CCSID present: True\n",
        "Length of each descriptor: 9\n",
        "Device Specific Character Set ID (PS store No.): 0\n",
        "Coded Graphic Character Set Identifier.: 0x0000000002b90025\n",
        "Coded Character Set Identifier.: 0x0000000000000025\n",
        "Device Specific Character Set ID (PS store No.): 1\n",
        "Local character set ID (alias): 0xf1\n",
        "Coded Graphic Character Set Identifier.: 0x0000000003c30136\n",
        "Coded Character Set Identifier.: 0x0000000000000136\n",
    };
    for (const char* line : set_lines)
        EXPECT_NE(sets.find(line), std::string::npos) << line << sets;
}

}  // namespace
