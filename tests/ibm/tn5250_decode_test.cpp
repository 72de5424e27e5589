// The records of a 5250 session as a standard decoder sees them: the host fixtures of the
// data-stream tests and what the terminal answers go into a capture (telnet negotiation of a
// 3179-2 first) that tshark decodes as TN5250; it must find nothing malformed or in error.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ibm/ibm_5250.h"
#include "ibm5250_fixture.h"
#include "settings/settings_store.h"
#include "tshark_capture.h"
#include "setting_numbers.h"

namespace {

using namespace tshark_capture;


class Ibm5250Decoder : public Ibm5250Test {
protected:
    // The telnet negotiation that opens a 5250 session as the given terminal type.
    static std::vector<std::pair<char, std::string>> negotiation(const std::string& type) {
        return {
            {'I', hex("FF FD 18")},
            {'O', hex("FF FB 18")},
            {'I', hex("FF FA 18 01 FF F0")},
            {'O', hex("FF FA 18 00") + type + hex("FF F0")},
            {'I', hex("FF FD 19 FF FB 19 FF FD 00 FF FB 00")},
            {'O', hex("FF FB 19 FF FD 19 FF FB 00 FF FD 00")},
        };
    }
};

TEST_F(Ibm5250Decoder, TsharkReadsTheHostFixturesAndTheAnswers) {
    ASSERT_TRUE(have("tshark") && have("text2pcap"))
        << "tshark and text2pcap are needed (tools/ensure_deps.sh installs them)";
    const std::string eor = hex("FF EF");
    std::vector<std::pair<char, std::string>> frames = negotiation("IBM-3179-2");
    const char* fixtures[] = {
        fixture5250::INPUT_FIELD, fixture5250::PROGRESSION, fixture5250::SOH_CF1,
        fixture5250::SOH_NONE, fixture5250::CLEAR_ALTERNATE, fixture5250::ROWS_TEXT,
        fixture5250::ROLL_DOWN, fixture5250::ROLL_UP, fixture5250::WRITE_ERROR,
        fixture5250::MIXED_SCREEN, fixture5250::REVERSED_SCREEN, "04 02", "04 62", "04 72",
        "04 F3 00 05 D9 70 00",
    };
    std::string saved;
    for (const char* f : fixtures) {
        const std::string record = host_record(f);
        frames.push_back({'I', record + eor});
        record_bytes(record);
        for (const std::string& sent : take_sent()) {
            frames.push_back({'O', hex(sent) + eor});
            if (std::string(f) == "04 02")
                saved += hex(sent);
        }
    }
    // The saved screen sent back as the host's restore.
    ASSERT_GT(saved.size(), 10u);
    saved[9] = 5;
    frames.push_back({'I', saved + eor});
    record_bytes(saved);
    ibm_5250_special_key(KEY5250_ATTN);
    ibm_5250_special_key(KEY5250_PRINT);
    for (const std::string& sent : take_sent())
        frames.push_back({'O', hex(sent) + eor});

    const Decoded d = decode(frames);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.errors, "");
    const char* names[] = {
        "TN5250 Protocol",
        "Write To Display",
        "Start Field (SF)",
        "Start of Header (SOH)",
        "Clear Unit Alternate",
        "Clear Unit",
        "Roll",
        "Save Screen",
        "Read Screen",
        "Write Structured Field",
    };
    for (const char* name : names)
        EXPECT_NE(d.text.find(name), std::string::npos) << name;
}

// A restore the terminal refuses is answered with a negative response that tshark reads as the
// error of the order that could not be placed: the error flag and the sense code, and nothing
// else.
TEST_F(Ibm5250Decoder, ARefusedRestoreGetsANegativeResponseTsharkNames) {
    ASSERT_TRUE(have("tshark") && have("text2pcap"))
        << "tshark and text2pcap are needed (tools/ensure_deps.sh installs them)";
    const std::string eor = hex("FF EF");
    const struct {
        const char* record;
        const char* meaning;
    } cases[] = {
        {"04 12 01 00 11 63 01 1D 40 00 20 00 05",
         "Write to display order row/col address is not valid"},
        {"04 12 01 00 11 03 01 0F C1", "Data in restore not valid"},
        {"04 12 01 00 11 03 01 03 C1", "Premature data stream termination"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        std::vector<std::pair<char, std::string>> frames = negotiation("IBM-3179-2");
        const std::string record = host_record(c.record);
        frames.push_back({'I', record + eor});
        record_bytes(record);
        const std::vector<std::string> sent = take_sent();
        ASSERT_EQ(sent.size(), 1u);
        frames.push_back({'O', hex(sent[0]) + eor});
        const Decoded d = decode(frames);
        ASSERT_TRUE(d.ok);
        // The host's record is the faulty one; the terminal's answer is well formed.
        EXPECT_EQ(d.errors.find("10.2.2.2 \xE2\x86\x92 10.1.1.1"), std::string::npos) << d.errors;
        EXPECT_NE(d.text.find("Data Stream Output Error: True"), std::string::npos) << d.text;
        EXPECT_NE(d.text.find(c.meaning), std::string::npos) << d.text;
    }
}

// The query reply of a 3180-2: well formed, and its capability byte announces the reads this
// terminal handles (read MDT alternate, read MDT immediate alternate).
TEST_F(Ibm5250Decoder, QueryReplyAnnouncesWhatTheTerminalHandles) {
    ASSERT_TRUE(have("tshark") && have("text2pcap"))
        << "tshark and text2pcap are needed (tools/ensure_deps.sh installs them)";
    set_setup_value(setup_terminal_id, 2);
    const std::string eor = hex("FF EF");
    std::vector<std::pair<char, std::string>> frames = negotiation("IBM-3180-2");
    const std::string query = host_record("04 F3 00 05 D9 70 00");
    frames.push_back({'I', query + eor});
    record_bytes(query);
    const std::vector<std::string> sent = take_sent();
    ASSERT_EQ(sent.size(), 1u);
    frames.push_back({'O', hex(sent[0]) + eor});

    const Decoded d = decode(frames);
    ASSERT_TRUE(d.ok);
    EXPECT_EQ(d.errors, "");
    const char* lines[] = {
        "Structured Field Length: 58\n",
        "Device Type: 3180\n",
        "Device Model: 002\n",
        "Maximum number of input fields: 256\n",
        "= Bit 1: Row 1/Col 1 support\n",
        "= Bit 2: Read MDT Alternate Command support\n",
        "= Bit 7: Read MDT Immediate Alt Command support\n",
    };
    for (const char* line : lines)
        EXPECT_NE(d.text.find(line), std::string::npos) << line << d.text;
}

}  // namespace
