// What a 5250 display sends: field data for attention keys and the host's reads, read screen,
// the special keys with the system request, operator errors on the message line, the start-up
// response and the query reply.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "display/display_hooks.h"
#include "display/status_line.h"
#include "engine/cell_metrics.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "engine/typing_order.h"
#include "ibm/ibm_5250.h"
#include "ibm/ibm_field_edit.h"
#include "ibm/ibm_keyboard.h"
#include "ibm/ibm_record.h"
#include "ibm5250_fixture.h"
#include "settings/initial_values.h"
#include "settings/settings_store.h"
#include "setting_numbers.h"

namespace {

// An input field of five cells whose data start at row 3, column 10.
constexpr const char* ONE_FIELD = "04 40 04 11 00 18 11 03 09 1D 40 00 20 00 05";

class Ibm5250Inbound : public Ibm5250Test {
protected:
    void type(int r, int c, const char* text) {
        ibm_type_string(r, c, text, static_cast<int>(std::strlen(text)));
    }
};

TEST_F(Ibm5250Inbound, EnterSendsModifiedFieldsByteForByte) {
    host(ONE_FIELD);
    type(3, 10, "12");
    ibm_5250_read_fields(0xF1);
    EXPECT_EQ(sent_joined(), "00 12 12 A0 00 00 04 00 00 03 03 0C F1 11 03 0A F1 F2");
    EXPECT_TRUE(keyboard_locked());

    // Signed numeric: the sign cell is not sent; '-' gives the digit before it the D zone.
    struct Case {
        const char* text;
        const char* data;
    } cases[] = {
        {"123-", "F1 F2 D3"},
        {"123+", "F1 F2 F3"},
        {"12 -", "F1 F2 D0"},
        {"12", "F1 F2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        host("04 40 04 11 00 18 11 03 09 1D 47 00 20 00 04");
        type(3, 10, c.text);
        take_sent();
        ibm_5250_read_fields(0xF1);
        const std::string sent = sent_joined();
        EXPECT_EQ(sent.substr(sent.find("11 03 0A") + 9), c.data);
    }
}

// An input field is as long as its start-of-field order says, whatever the host writes right
// after it: a display attribute and a label, or an output field.
TEST_F(Ibm5250Inbound, FieldFollowedAtOnceByAnAttributeKeepsItsLength) {
    const char* after[] = {
        "11 03 0F 22 D3 C1 C2 C5 D3",           // a display attribute, then "LABEL"
        "11 03 0F 1D 20 00 05 D3 C1 C2 C5 D3",  // an output field holding "LABEL"
    };
    for (const char* bytes : after) {
        SCOPED_TRACE(bytes);
        host(std::string(ONE_FIELD) + " " + bytes);
        type(3, 10, "12");
        take_sent();
        ibm_5250_read_fields(0xF1);
        EXPECT_EQ(sent_joined(), "00 12 12 A0 00 00 04 00 00 03 03 0C F1 11 03 0A F1 F2");
        // A read of every input field sends this one at its own length.
        ibm_5250_read_fields(0);
        const std::string immediate = sent_joined();
        EXPECT_EQ(immediate.substr(immediate.find("11 03 0A")), "11 03 0A F1 F2 40 40 40");
        EXPECT_EQ(row(3).substr(15, 5), "LABEL");
    }
}

// Whatever the host writes right after an input field (an attribute, plain text, a null), every
// road that measures the field keeps to its five cells: typing past its end, Field+ with and
// without zero fill, the host's CC1 that nulls the input fields, Read Immediate and the
// read of the modified fields; the text after the field stays.
TEST_F(Ibm5250Inbound, FieldKeepsItsLengthOnEveryRoad) {
    constexpr int field_plus = 393;
    struct Case {
        const char* after;  // at row 3 column 15, right after the field's last cell
        const char* format;
        const char* keys;   // '+' for Field+
        const char* shown;  // columns 10 to 19 of row 3
        const char* sent;   // the field in the read of the modified fields
        const char* whole;  // the field in Read Immediate
    } cases[] = {
        {"D3 C1 C2 C5 D3", "40 00", "1234567", "67345LABEL", "F6 F7 F3 F4 F5", "F6 F7 F3 F4 F5"},
        {"22 D3 C1 C2 C5 D3", "40 00", "1234567", "67345 LABE", "F6 F7 F3 F4 F5", "F6 F7 F3 F4 F5"},
        {"00 D3 C1 C2 C5 D3", "40 00", "1234567", "67345 LABE", "F6 F7 F3 F4 F5", "F6 F7 F3 F4 F5"},
        {"D3 C1 C2 C5 D3", "40 00", "12+", "12   LABEL", "F1 F2", "F1 F2 40 40 40"},
        {"D3 C1 C2 C5 D3", "40 05", "12+", "00012LABEL", "F0 F0 F0 F1 F2", "F0 F0 F0 F1 F2"},
        {"00 D3 C1 C2 C5 D3", "40 05", "12+", "00012 LABE", "F0 F0 F0 F1 F2", "F0 F0 F0 F1 F2"},
        {"00 D3 C1 C2 C5 D3", "40 06", "12+", "   12 LABE", "40 40 40 F1 F2", "40 40 40 F1 F2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.after) + " / " + c.format + " / " + c.keys);
        host(std::string("04 40 04 11 00 18 11 03 09 1D ") + c.format + " 20 00 05 11 03 0F " +
             c.after);
        take_sent();
        for (const char* k = c.keys; *k; ++k)
            ibm_key(*k == '+' ? field_plus : *k, 2);
        EXPECT_EQ(row(3).substr(9, 10), c.shown);
        ibm_5250_read_fields(0);
        const std::string immediate = sent_joined();
        EXPECT_EQ(immediate.substr(immediate.find("11 03 0A")), std::string("11 03 0A ") + c.whole);
        ibm_5250_read_fields(0xF1);
        const std::string modified = sent_joined();
        EXPECT_EQ(modified.substr(modified.find("11 03 0A")), std::string("11 03 0A ") + c.sent);
        // The host's CC1 that nulls every input field nulls this one alone.
        host("04 11 A0 08");
        EXPECT_EQ(row(3).substr(9, 10).substr(5), std::string(c.shown).substr(5));
        EXPECT_EQ(row(3).substr(9, 5), "     ");
    }
}

// The walks over many cells (erase input, the next input field, backspace, a field's data
// length) find each cell's field through one lookup that remembers what it searched. In any
// order of cells, on a plain and on a mirrored screen, it must answer as a search of its own for
// each cell: text before the first field, a field with a label right after its end, a field that
// goes on into the next row, and a short one with text after it.
TEST_F(Ibm5250Inbound, FieldLookupOfAWalkAnswersAsASearchPerCell) {
    const std::string fields =
        "11 02 05 C1 C2 11 03 09 1D 40 00 20 00 05 11 03 0F D3 C1 C2 C5 D3 "
        "11 0A 46 1D 40 00 20 00 1E 11 14 02 1D 40 00 20 00 03 C1 C2 C3 C4 C5";
    for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "mirrored" : "plain");
        if (mirrored)
            set_hebrew_edition();
        host(std::string("04 40 04 11 00 18 01 07 ") + (mirrored ? "20" : "00") +
             " 00 00 00 00 00 00 " + fields);
        std::vector<int> offsets;
        for (int r = 1; r <= get_screen_rows(); ++r)
            for (int c = 1; c <= get_screen_cols(); ++c)
                offsets.push_back(cell_offset(r, c));
        const int n = static_cast<int>(offsets.size());
        std::vector<int> backward(offsets.rbegin(), offsets.rend());
        std::vector<int> strided;
        for (int i = 0; i < n; ++i)
            strided.push_back(offsets[static_cast<size_t>((i * 37) % n)]);
        std::vector<int> typing;
        int r = 10, c = 75;
        const TypingWalk walk;
        for (int i = 0; i < n; ++i) {
            typing.push_back(cell_offset(r, c));
            walk.next(&r, &c);
        }
        int outside = 0;
        for (const int o : offsets)
            outside += ibm_5250_outside_field(o) ? 1 : 0;
        EXPECT_GT(outside, 0);
        const struct {
            const char* name;
            const std::vector<int>& cells;
        } orders[] = {{"forward", offsets}, {"backward", backward}, {"strided", strided},
                      {"typing order", typing}};
        for (const auto& order : orders) {
            SCOPED_TRACE(order.name);
            Ibm5250FieldLookup lookup;
            std::string first_wrong;
            for (const int o : order.cells) {
                if (lookup.attribute(o) == ibm_5250_field_attribute(o) &&
                    lookup.outside(o) == ibm_5250_outside_field(o))
                    continue;
                first_wrong = "offset " + std::to_string(o);
                break;
            }
            EXPECT_EQ(first_wrong, "");
        }
        // Erase input empties the input cells and keeps the text after the fields.
        if (!mirrored)
            type(3, 10, "12345");
        std::vector<std::pair<int, int>> kept;
        for (const int o : offsets)
            if (ibm_5250_outside_field(o))
                kept.push_back({o, get_char(o)});
        ibm_erase_input();
        std::string changed;
        for (const auto& [o, ch] : kept)
            if (get_char(o) != ch)
                changed += std::to_string(o) + " ";
        EXPECT_EQ(changed, "");
        EXPECT_EQ(row(3).find("12345"), std::string::npos);
    }
}

TEST_F(Ibm5250Inbound, CommandKeyFlaggedByTheHostSendsNoFieldData) {
    host("04 40 " + std::string(fixture5250::SOH_CF1) + " 11 03 09 1D 40 00 20 00 05");
    type(3, 10, "9");
    ibm_5250_read_fields(0x31);
    EXPECT_EQ(sent_joined(), "00 0D 12 A0 00 00 04 00 00 03 03 0B 31");
    ibm_5250_read_fields(0x32);
    EXPECT_EQ(sent_joined(), "00 11 12 A0 00 00 04 00 00 03 03 0B 32 11 03 0A F9");
}

TEST_F(Ibm5250Inbound, UnfilledMandatoryEnterFieldStopsTheRead) {
    host("04 40 04 11 00 18 11 03 09 1D 40 08 20 00 05 11 05 09 1D 40 00 20 00 05");
    type(5, 10, "7");
    // The host's Read Immediate is answered whatever the fields hold.
    take_sent();
    ibm_5250_read_fields(0);
    const std::string immediate = sent_joined();
    EXPECT_NE(immediate.find("11 05 0A F7"), std::string::npos) << immediate;
    take_sent();
    ibm_5250_read_fields(0xF1);
    EXPECT_EQ(sent_joined(), "");
    EXPECT_EQ(cursor(), "3,10");
    EXPECT_EQ(row(25), " 0007 = Mandatory enter input field");
    EXPECT_TRUE(is_term_mode_on(TM_IBM_INPUT_INHIBITED));
    ibm_5250_reset_error_line();
    type(3, 10, "1");
    ibm_5250_read_fields(0xF1);
    EXPECT_EQ(sent_joined(),
              "00 15 12 A0 00 00 04 00 00 03 03 0B F1 11 03 0A F1 11 05 0A F7");
}

TEST_F(Ibm5250Inbound, HostReadsSendTheirRecords) {
    host(ONE_FIELD);
    type(3, 10, "12");
    take_sent();
    // Read immediate: every input field whole, nulls as blanks, no AID.
    host("04 72");
    EXPECT_EQ(sent_joined(), "00 15 12 A0 00 00 04 00 00 06 03 0C 00 11 03 0A F1 F2 40 40 40");
    // Read MDT immediate alternate: the modified fields with AID F1.
    host("04 83");
    EXPECT_EQ(sent_joined(), "00 12 12 A0 00 00 04 00 00 03 03 0C F1 11 03 0A F1 F2");
    // Read MDT fields waits for an attention key; read input fields sends every input field.
    host("04 52 00 00");
    EXPECT_EQ(sent_joined(), "");
    host("04 42 00 00");
    EXPECT_EQ(sent_joined(), "");
    ibm_5250_read_fields(0xF1);
    EXPECT_EQ(sent_joined(), "00 15 12 A0 00 00 04 00 00 03 03 0C F1 11 03 0A F1 F2 40 40 40");
    // Read screen: every cell, the attribute cell as its attribute byte.
    host("04 62");
    const std::string screen = hex(sent_joined());
    ASSERT_EQ(screen.size(), 10u + 1920u);
    EXPECT_EQ(to_hex(screen.substr(0, 10)), "07 8A 12 A0 00 00 04 00 00 08");
    EXPECT_EQ(to_hex(screen.substr(10 + 2 * 80 + 8, 4)), "20 F1 F2 40");
}

// The reads that wait for an attention key send the modified field with its leading and
// embedded nulls: Read MDT Fields as blanks, Read MDT Alternate as nulls; trailing nulls are left
// out by both. Their control characters act (0x40 resets the MDTs) and never reach the screen.
TEST_F(Ibm5250Inbound, ReadMdtAlternateKeepsTheNullsOfAModifiedField) {
    struct Case {
        const char* read;
        const char* reply;
    } cases[] = {
        {"04 52 00 00", "00 14 12 A0 00 00 04 00 00 03 03 0E F1 11 03 0A 40 C1 40 C2"},
        {"04 82 00 00", "00 14 12 A0 00 00 04 00 00 03 03 0E F1 11 03 0A 00 C1 00 C2"},
        {"04 82 40 00", "00 0D 12 A0 00 00 04 00 00 03 03 0E F1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.read);
        host("04 40 04 11 00 18 11 03 09 1D 40 00 20 00 08 11 03 14 20 C5 D5 C4");
        type(3, 11, "A");
        type(3, 13, "B");
        take_sent();
        host(c.read);
        EXPECT_EQ(sent_joined(), "");
        ibm_5250_read_fields(0xF1);
        EXPECT_EQ(sent_joined(), c.reply);
        EXPECT_EQ(row(3), "          A B       END");
    }
}

TEST_F(Ibm5250Inbound, SpecialKeysSendTheirRecords) {
    host(ONE_FIELD);
    take_sent();
    struct Case {
        int key;
        const char* sent;
        bool locks;
    } cases[] = {
        {KEY5250_PRINT, "00 0D 12 A0 00 00 04 00 80 03 03 0A F6", true},
        {KEY5250_CLEAR, "00 0D 12 A0 00 00 04 00 00 03 03 0A BD", true},
        {KEY5250_ATTN, "00 0A 12 A0 00 00 04 40 00 00", false},
        {KEY5250_TEST, "00 0A 12 A0 00 00 04 02 00 00", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        reset_term_mode(TM_IBM_SYSTEM_WAIT);
        ibm_5250_special_key(c.key);
        EXPECT_EQ(sent_joined(), c.sent);
        EXPECT_EQ(keyboard_locked(), c.locks);
    }
}

std::string asked;

TEST_F(Ibm5250Inbound, SystemRequestTakesAPresetTextOrAsks) {
    asked.clear();
    hook::askInputLine.override_with(
        [](const void*, const char* title, const char* prompt, char* result, int max) {
            asked += std::string(title) + "|" + prompt + "|" + std::to_string(max) + ";";
            std::strcpy(result, "3");
            return 1;
        });
    // A key that carries its text sends it once, without the dialog.
    hook::ibm_set_sysreq_text("1");
    EXPECT_TRUE(ibm_has_sysreq_text());
    ibm_5250_special_key(KEY5250_SYS_REQ);
    EXPECT_EQ(sent_joined(), "00 0B 12 A0 00 00 04 04 00 00 F1");
    EXPECT_EQ(asked, "");
    EXPECT_FALSE(ibm_has_sysreq_text());
    ibm_5250_special_key(KEY5250_SYS_REQ);
    EXPECT_EQ(sent_joined(), "00 0B 12 A0 00 00 04 04 00 00 F3");
    EXPECT_EQ(asked, "System Request|System Request Parameters|30;");
    // Cancel sends nothing.
    hook::askInputLine.override_with(
        [](const void*, const char*, const char*, char*, int) { return 0; });
    ibm_5250_special_key(KEY5250_SYS_REQ);
    EXPECT_EQ(sent_joined(), "");
    hook::askInputLine.clear_override();
}

TEST_F(Ibm5250Inbound, OperatorErrorShowsOnTheMessageLineUntilReset) {
    host(ONE_FIELD);
    bridge.clear();
    ibm_5250_operator_error(12);
    EXPECT_EQ(ibm_5250_error_line(), 25);
    EXPECT_TRUE(is_term_mode_on(TM_IBM_INPUT_INHIBITED));
    EXPECT_EQ(row(25), " 0012 = Input field full");
    // Between two display attributes 0x28.
    for (int col : {1, 25}) {
        EXPECT_EQ(ibm_char_at(25, col), IBM_ATTRIBUTE_CHAR) << col;
        EXPECT_EQ(ibm_5250_attribute_byte(ibm_attr_at(25, col), ibm_ext_a_at(25, col)), 0x28)
            << col;
    }
    // The renderer draws the message line below the screen's rows.
    bool drawn = false;
    for (const auto& run : bridge.runs)
        drawn = drawn || (run.row == get_screen_rows() + 1 &&
                          run.text.find("0012 = Input field full") != std::string::npos);
    EXPECT_TRUE(drawn);
    EXPECT_EQ(row(3), "");

    ibm_5250_reset_error_line();
    EXPECT_EQ(ibm_5250_error_line(), -1);
    EXPECT_EQ(row(25), "");

    // An unknown code inhibits input and shows nothing.
    reset_term_mode(TM_IBM_INPUT_INHIBITED);
    ibm_5250_operator_error(99);
    EXPECT_TRUE(is_term_mode_on(TM_IBM_INPUT_INHIBITED));
    EXPECT_EQ(ibm_5250_error_line(), -1);
    EXPECT_EQ(row(25), "");
}

// A start-up response record with its code and device name (EBCDIC hex).
std::string startup(const char* code, const char* device) {
    std::string r = "00 49 12 A0 90 00 05 60 06 00 20 C0 00 3D 00 00 " + std::string(code) +
                    " E2 E8 E2 E3 C5 D4 40 40 " + device;
    for (int i = 0; i < 35; ++i)
        r += " 00";
    return r;
}

TEST_F(Ibm5250Inbound, StartUpResponseFailureNamesTheCode) {
    host(ONE_FIELD);
    const std::vector<int> before = planes();
    record(startup("F8 F9 F0 F2", "40 D8 D7 C1 C4 C5 E5 40 40 40"));
    EXPECT_EQ(std::string(status_get_message()),
              "TN5250E start-up response 8902: Device not available");
    EXPECT_TRUE(planes() == before);
    EXPECT_EQ(take_sent().size(), 0u);
    // Shorter than its length says: not read as a start-up response.
    const std::string full = hex(startup("F8 F9 F0 F3", "40 D8 D7 C1 C4 C5 E5 40 40 40"));
    record_bytes(full.substr(0, 40));
    EXPECT_EQ(std::string(status_get_message()),
              "TN5250E start-up response 8902: Device not available");
}

TEST_F(Ibm5250Inbound, QueryReplyNamesTheDeviceType) {
    struct Case {
        const char* type;
        int id;
        bool alternate;
        const char* device;
        int wide;
    } cases[] = {
        {"5250-Display", 0, false, "F3 F4 F7 F7 40 C6 C3", 0x31},
        {"5250-Display", 1, false, "F3 F1 F7 F9 F0 F0 F2", 0x11},
        {"5250-Display", 2, false, "F3 F1 F8 F0 F0 F0 F2", 0x31},
        {"5250-Display", 3, false, "F3 F1 F9 F6 40 C1 F1", 0x11},
        {"5250-Display", 3, true, "F3 F1 F9 F6 40 C1 F1", 0x31},
        {"5250-Display", 8, false, "F5 F2 F5 F1 F0 F1 F1", 0x11},
        {"5250-Display", 10, false, "F5 F2 F9 F2 F0 F0 F2", 0x11},
        {"5250-Printer", 1, false, "F3 F8 F1 F2 40 40 F1", 0x11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.id));
        start_5250(c.type);
        set_setup_value(setup_terminal_id, c.id);
        store_term_mode_value(mode_alternate_enabled, c.alternate ? 1 : 0);
        set_setup_value(setup_alternate_rows, 27);
        set_setup_value(setup_alternate_cols, 132);
        host("04 F3 00 05 D9 70 00");
        const std::string reply = hex(sent_joined());
        ASSERT_EQ(reply.size(), 71u);
        EXPECT_EQ(to_hex(reply.substr(0, 18)),
                  "00 47 12 A0 00 00 04 00 00 03 00 00 88 00 3A D9 70 80");
        EXPECT_EQ(to_hex(reply.substr(40, 7)), c.device);
        EXPECT_EQ(static_cast<unsigned char>(reply[60]), c.wide);
        EXPECT_EQ(reply[63], 0);
    }
    // Enhanced field control words are announced at offset 63.
    store_term_mode_on(353);
    host("04 F3 00 05 D9 70 00");
    EXPECT_EQ(hex(sent_joined())[63], 0x02);
}

TEST_F(Ibm5250Inbound, ScreensOfEverySizeAreSentInPieces) {
    struct Case {
        int rows;
        int cols;
        int fields;  // attribute cells side by side, six bytes each in a save
    } cases[] = {{27, 132, 1}, {124, 132, 1}, {16383 / 200, 200, 4900}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
        store_term_mode_on(mode_alternate_enabled);
        set_setup_value(setup_alternate_rows, c.rows);
        set_setup_value(setup_alternate_cols, c.cols);
        std::string body = "04 20 04 11 00 18 11 02 02";
        for (int i = 0; i < c.fields; ++i)
            body += " 1D 40 00 20 00 00";
        host(body);
        ASSERT_EQ(size(), std::to_string(c.rows) + "x" + std::to_string(c.cols));
        take_sent();
        host("04 02");
        std::string saved;
        for (const std::string& piece : take_sent()) {
            EXPECT_LE(hex(piece).size(), 30000u);
            saved += hex(piece);
        }
        // Each cell takes one byte, six for an attribute cell; each input field's extent nine
        // (its address and start of field), and the address of the first cell three.
        EXPECT_EQ(saved.size(), 10u + 2u + 2u + 3u + 3u + static_cast<size_t>(c.rows * c.cols) +
                                    5u * static_cast<size_t>(c.fields + 1) +
                                    9u * static_cast<size_t>(c.fields));
        EXPECT_EQ(saved[9], 4);
        EXPECT_EQ(to_hex(saved.substr(10, 2)), "04 14");
        host("04 62");
        std::string screen;
        for (const std::string& piece : take_sent())
            screen += hex(piece);
        EXPECT_EQ(screen.size(), 10u + static_cast<size_t>(c.rows * c.cols));
    }
}

// The selector pen (a right click on a field it may pick) takes 5250 fields whose shift code is
// the selector's, and no other field or text.
TEST_F(Ibm5250Inbound, SelectorPenPicksOnlySelectorFields) {
    // A selector field of five cells from row 3, column 10; an alphanumeric one from row 5,
    // column 10; text on row 7.
    host("04 40 04 11 00 18 11 03 09 1D 46 00 20 00 05 11 05 09 1D 40 00 20 00 05 "
         "11 07 02 C1 C2 C3");
    int32_t metrics[cell_metrics_count] = {};
    metrics[metric_cell_width] = 8;
    metrics[metric_cell_height] = 16;
    set_cell_metrics(metrics);
    struct Case {
        int row;
        int col;
        bool picked;
    } cases[] = {{3, 10, true}, {3, 14, true}, {3, 15, false}, {5, 10, false},
                 {5, 12, false}, {7, 3, false}, {1, 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << ", column " << c.col);
        int x = 0, y = 0;
        cell_to_pixel(c.row, c.col, &x, &y, 0);
        EXPECT_EQ(hook::ibm_is_detectable_field_at(x + 3, y + 5), c.picked);
    }
    int32_t zero[cell_metrics_count] = {};
    set_cell_metrics(zero);
}

}  // namespace
