// 3270 and 5250 printer sessions: host records through the receive road, the printed bytes
// compared with bytes written by hand; the page format the SCS sequences leave; the
// acknowledgement of a plain TN3270 printer; portrait or landscape.
#include <gtest/gtest.h>

#include <string>

#include "engine/screen_geometry.h"
#include "settings/initial_values.h"
#include "ibm_print_fixture.h"
#include "transfer/print_jobs.h"

namespace {

// Feeds hand-written hexadecimal host records to an emulated 3270 or 5250 printer and compares the
// bytes that come out, the page format left behind and the replies sent to the host. Each test
// starts a printer session through the fixture, stores the settings it depends on, sends records
// and then reads the results. Most tests are tables of cases run in a loop, with a fresh start for
// each case. Page format and print position build up from record to record within a session, so
// the order of the records matters.
constexpr int TN3270 = 12;

// Joins n copies of s; a count of zero or less gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

class PrinterSession : public IbmPrintTest {};

TEST_F(PrinterSession, Printer3270RecordsPrintAsWrittenByHand) {
    struct Case {
        const char* name;
        bool host_cols;
        int end_of_medium;
        std::string record;
        std::string expected;
    };
    const Case cases[] = {
        {"WCC 20 with host columns: 64-character lines, NL a space", true, 0,
         "F1 20 " + repeat("C1 ", 70) + "15 C2", repeat("A", 64) + "\r\n" + "AAAAAA B"},
        {"without host columns NL ends the line", false, 0, "F1 00 C1 15 C2", "A\r\nB"},
        {"EM with End-Of-Medium FF ejects", false, 3, "F1 00 C1 19 C2", "A\fB"},
        {"EM with End-Of-Medium CRLF at column 1 does nothing", false, 1, "F1 00 19 C2", "B"},
        {"FF ejects and CR returns", false, 0, "F1 00 C1 0C C2 0D C3", "A\fB\rC"},
        {"SCS tab stops reached by PT", false, 0, "F1 00 2B C1 04 50 0A 14 C1 05 C2 05 C3",
         "A" + std::string(8, ' ') + "B" + std::string(9, ' ') + "C"},
        {"PT without a further stop prints a space", false, 0, "F1 00 C1 05 C2", "A B"},
        {"transparent order passes bytes unchanged", false, 0, "F1 00 35 02 1B 45 C1",
         "\x1b" "EA"},
        {"field orders print a space", false, 0, "F1 00 C1 1D 60 C2 28 41 F1 C3", "A B C"},
        {"SBA to 0 ends the line", false, 0, "F1 00 C1 11 40 40 C2", "A\r\nB"},
        {"presentation position to a column", false, 0, "F1 00 C1 34 C0 05 C2", "A   B"},
        {"SCS LF goes down a line in the same column", false, 0, "F1 00 C1 25 C2", "A\nB"},
        {"SCS VT without stops goes down a line", false, 0, "F1 00 C1 0B C2", "A\nB"},
        {"SCS VT goes down to the stop SVF set", false, 0,
         "F1 00 2B C2 05 00 01 00 04 C1 0B C2", "A\n\n\nB"},
        {"SCS BS goes back one position", false, 0, "F1 00 C1 C2 16 C3", "AB\r C"},
    };
    for (const Case& c : cases) {
        start_printer("3270-Printer");
        // Both settings are stored for every case, zeros included, so no case leans on what the
        // one before it chose.
        store_term_mode_value(print_modes::HOST_COLS, c.host_cols ? 1 : 0);
        store_term_mode_value(print_modes::END_OF_MEDIUM, c.end_of_medium);
        record(c.record);
        EXPECT_EQ(to_hex(printed()), to_hex(c.expected)) << c.name;
    }
}

TEST_F(PrinterSession, HostConversionPassesWholeRecordsUnchanged) {
    start_printer("3270-Printer");
    store_term_mode_value(print_modes::CONVERSION, 4);
    // Even the command byte F1 and the WCC reach the printer here, and 15 is not turned into a
    // line end.
    record("F1 00 C1 15 1B 45");
    EXPECT_EQ(to_hex(printed()), "F1 00 C1 15 1B 45");
}

TEST_F(PrinterSession, ScsSequencesSetThePageFormat) {
    start_printer("3270-Printer");
    record("F1 00 2B D2 04 15 00 30");
    EXPECT_EQ(ibm_printer_page_format().line_height, 48);
    EXPECT_EQ(ibm_printer_page_format().lpi, 30000) << "1440 / 48 = 30 lines per inch";
    // The pitch is held in thousandths: 72 / 9 = 8 lines per inch gives 8000, replacing the 30000
    // of the record before.
    record("F1 00 2B C6 02 09");
    EXPECT_EQ(ibm_printer_page_format().lpi, 8000);
    // The width is 0090 hex, 144, and 1440 / 144 = 10 characters per inch.
    record("F1 00 2B D1 07 05 00 00 00 90 00");
    EXPECT_EQ(ibm_printer_page_format().cpi, 10000);
    // 11 hex is 17, but the pitch kept is 17143 (120 / 7), not the round 17000 that the density
    // byte DC sets further down.
    record("F1 00 2B D2 04 29 11");
    EXPECT_EQ(ibm_printer_page_format().cpi, 17143);
    // 2FA8 hex is 12200 and 3DE0 hex is 15840, width before depth.
    record("F1 00 2B D2 06 40 2F A8 3D E0");
    EXPECT_EQ(ibm_printer_page_format().page_width, 12200);
    EXPECT_EQ(ibm_printer_page_format().page_depth, 15840);
}

TEST_F(PrinterSession, HostFormatValuesOutsideTheirRangeAreBounded) {
    start_printer("3270-Printer");
    // Zero widths and heights, in the order that would divide by them.
    store_term_mode_value(print_modes::HOST_ROWS, 1);
    // The page size comes first, so a real depth and width are in place when the zero line height
    // and character width arrive.
    record("F1 00 2B D2 06 40 2F A8 3D E0 2B D2 04 15 00 00 2B D1 07 05 00 00 00 00 00");
    EXPECT_EQ(ibm_printer_page_format().lpi, 0);
    EXPECT_EQ(ibm_printer_page_format().cpi, 0);
    // 253 tab stops: 127 are kept, the list still ends with 0.
    std::string shf = "F1 00 2B C1 FF 00";
    // The length byte FF counts itself and the 00 after it, which leaves 253 stops. They are all
    // the same column, so the count below also shows that duplicates are kept.
    for (int i = 0; i < 253; ++i)
        shf += " 05";
    record(shf);
    int n = 0;
    // Relies on the closing 0; without it the loop would read past the list.
    while (ibm_printer_tab_stops()[n] != 0)
        ++n;
    EXPECT_EQ(n, IBM_PRINTER_TAB_STOPS_MAX);
    // A host line length the screen cannot hold leaves the screen as it was.
    const int cols = get_screen_cols();
    record("F1 00 2B C1 02 FF");
    EXPECT_EQ(get_screen_cols(), cols);
    EXPECT_LE(get_screen_cols(), PRINTER_MAX_LINE);
}

TEST_F(PrinterSession, HebrewEditionDensityBytesSetThePitchAndWithHostColumnsTheLine) {
    // In the standard edition the byte is a character like any other.
    start_printer("3270-Printer");
    record("F1 00 C1 DA C1");
    EXPECT_EQ(ibm_printer_page_format().cpi, 0);
    EXPECT_EQ(printed().size(), 3u);

    struct Case {
        const char* name;
        bool host_cols;
        const char* density;
        int cpi;
        size_t line;  // characters printed before the first line end
    };
    // The two letters before the density byte count towards the first line, so its length is the
    // full new width. The last case keeps the 140 columns stored in the loop, although its pitch
    // still changes.
    const Case cases[] = {
        {"DA: 10 per inch, 80 columns", true, "DA", 10000, 80},
        {"DB: 12 per inch, 96 columns", true, "DB", 12000, 96},
        {"DC: 17 per inch, 132 columns", true, "DC", 17000, 132},
        {"without host columns the line keeps its width", false, "DA", 10000, 140},
    };
    // Comes after the standard-edition check above, which needs the density byte to print as a
    // character.
    set_hebrew_edition();
    for (const Case& c : cases) {
        start_printer("3270-Printer");
        store_term_mode_value(print_modes::PRINTER_COLS, 140);
        store_term_mode_value(print_modes::HOST_COLS, c.host_cols ? 1 : 0);
        // The density byte between two runs of text prints nothing itself.
        record("F1 00 " + repeat("C1 ", 2) + c.density + " " + repeat("C1 ", 148));
        EXPECT_EQ(ibm_printer_page_format().cpi, c.cpi) << c.name;
        const std::string out = printed();
        // 2 + 148 letters and one CR LF make 152 bytes. One line end is enough in each case: at 80
        // columns the remaining 70 letters still fit on the second line.
        EXPECT_EQ(out.size(), 152u) << c.name;
        EXPECT_EQ(out.find("\r\n"), c.line) << c.name;
        EXPECT_EQ(out.find_first_not_of("A\r\n"), std::string::npos) << c.name;
    }
}

TEST_F(PrinterSession, PlainTn3270PrinterAcknowledgesEveryRecordAndEndsTheJobOnce) {
    hook::ibm_connection_type.override_with([] { return TN3270; });
    start_printer("3270-Printer");
    store_term_mode_value(print_modes::USE_FORM_FEED, 1);
    record("F1 00 C1 C2");
    // Taking the replies also empties the list, so the same check below sees the second
    // acknowledgement alone.
    EXPECT_EQ(take_sent(), std::vector<std::string>{"01 6C D9 02 00"});
    EXPECT_TRUE(ibm_printer_is_active());
    // WCC 08 + 02: the end of this record ends the job.
    record("F1 0A C3");
    EXPECT_EQ(take_sent(), std::vector<std::string>{"01 6C D9 02 00"});
    EXPECT_FALSE(ibm_printer_is_active());
    // The connection's end-of-job event after it ends nothing more.
    ibm_printer_flush();
    printer_close_job();
    // A single form feed, although the job was ended by the record and then flushed and closed
    // again. The text of both records runs on in one line.
    EXPECT_EQ(to_hex(slurp(print_file)), to_hex("ABC\f"));
}

TEST_F(PrinterSession, Printer5250InviteStartsTheJobAndControlsPrint) {
    struct Case {
        const char* name;
        bool form_feed;
        std::string body;
        std::string expected;
    };
    const Case cases[] = {
        {"CR LF, CR, LF and backspace", false, "C1 06 C2 0D C3 25 C4 C5 C6 16 C7",
         "A\r\nB\rC\nDEF\r   G"},
        {"form feed with Use-Form-Feed, and one at the job's end", true, "C1 0C C2", "A\fB\f"},
        {"form feed without it: line feeds to the page end", false,
         "2B C2 02 04 C1 0C C2", "A\r\n\n\n\nB"},
    };
    for (const Case& c : cases) {
        start_printer("5250-Printer");
        store_term_mode_value(print_modes::USE_FORM_FEED, c.form_feed ? 1 : 0);
        store_term_mode_value(print_modes::PRINTER_ROWS, 4);
        // The invite, flags 10 in the header.
        std::string invite = host_record("", 1);
        // The flags are patched into the finished header, so the record goes out as raw bytes
        // rather than through host().
        invite[7] = 0x10;
        record_bytes(invite);
        // The reply opens with its own length, 000A for ten bytes, and must be there before any
        // text is sent.
        EXPECT_EQ(take_sent(), std::vector<std::string>{"00 0A 12 A0 01 02 04 00 00 01"})
            << c.name;
        EXPECT_TRUE(ibm_printer_is_active()) << c.name;
        host(c.body, 2);
        EXPECT_EQ(to_hex(printed()), to_hex(c.expected)) << c.name;
    }
}

TEST_F(PrinterSession, PageOrientationFollowsTheSettingAndTheHost) {
    // Setting 3 "Host", 4 "Auto", 0 portrait; the host's orientation value; width, depth.
    struct Case {
        int setting;
        const char* orientation;
        const char* size;
        bool landscape_3270;
        bool landscape_5250;
    };
    // Width then depth: 15840 by 12200 is wide, and the same numbers swapped are tall.
    const char* wide = "2B D2 06 40 3D E0 2F A8";
    const char* tall = "2B D2 06 40 2F A8 3D E0";
    // Auto compares width with depth. Under Host, 00 00 is portrait even on a wide page, FF FE is
    // landscape even on a tall one, and FF FF leaves it to the page size. 2D 00 and 87 00 turn
    // only the 3270 printer. Setting 0 overrides whatever the host sends.
    const Case cases[] = {
        {4, "00 00", wide, true, true},      {4, "00 00", tall, false, false},
        {3, "00 00", wide, false, false},    {3, "2D 00", tall, true, false},
        {3, "FF FE", tall, true, true},      {3, "FF FF", wide, true, true},
        {3, "FF FF", tall, false, false},    {0, "FF FE", wide, false, false},
        {3, "5A 00", tall, false, false},    {3, "87 00", tall, true, false},
    };
    for (const Case& c : cases) {
        for (const char* type : {"3270-Printer", "5250-Printer"}) {
            start_printer(type);
            store_term_mode_value(print_modes::ORIENTATION, c.setting);
            // The length 06 counts itself, F6, two zero bytes and the two orientation bytes.
            const std::string scs = std::string(c.size) + " 2B D3 06 F6 00 00 " + c.orientation;
            if (std::string(type) == "3270-Printer") {
                record("F1 00 " + scs);
                EXPECT_EQ(ibm_printer_use_landscape(), c.landscape_3270)
                    << c.setting << " " << c.orientation << " " << c.size;
            } else {
                host(scs, 2);
                EXPECT_EQ(ibm_5250_printer_use_landscape(), c.landscape_5250)
                    << c.setting << " " << c.orientation << " " << c.size;
            }
        }
    }
    // Without any page size "Auto" stays portrait.
    start_printer("3270-Printer");
    store_term_mode_value(print_modes::ORIENTATION, 4);
    EXPECT_FALSE(ibm_printer_use_landscape());
}

}  // namespace
