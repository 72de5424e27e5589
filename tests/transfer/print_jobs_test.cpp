// Print jobs to a file, a device and the auxiliary devices: the printer's set-up strings, the
// write gate, the conversions, the page rules, printed files and the failures a user must hear
// of once.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "settings/connection_params.h"
#include "comm/session.h"
#include "display/dispatcher.h"
#include "settings/message_box.h"
#include "settings/file_utils.h"
#include "settings/initial_values.h"
#include "support/scoped_env.h"
#include "print_test_fixture.h"

namespace {

class PrintJobTest : public PrintTest {};

TEST_F(PrintJobTest, AFileJobCarriesTheSetUpStringsTheDataAndOneFormFeed) {
    FixtureDefinition::install();
    struct Case {
        const char* name;
        int orientation;
        bool form_feed;
        std::string setup;
    };
    const std::string init = "\x1b" "E\x1b&l2H";
    const std::string pitch = FixtureDefinition::font(5) + FixtureDefinition::cpi(12000) +
                              FixtureDefinition::lpi(8000);
    const Case cases[] = {
        {"portrait", 1, true, init + "\x1b&l0O" + pitch},
        {"landscape", 2, true, init + "\x1b&l1O" + pitch},
        {"orientation ignored, no form feed", 0, false, init + pitch},
    };
    for (const Case& c : cases) {
        store_term_mode_value(MODE_TRAY, 2);
        store_term_mode_value(MODE_ORIENTATION, c.orientation);
        store_term_mode_value(MODE_FONT_SOURCE, 1);
        store_term_mode_value(MODE_FONT, 5);
        store_term_mode_value(MODE_CPI_SOURCE, 1);
        store_term_mode_value(MODE_CPI, 12000);
        store_term_mode_value(MODE_LPI_SOURCE, 1);
        store_term_mode_value(MODE_LPI, 8000);
        store_term_mode_value(MODE_USE_FORM_FEED, c.form_feed ? 1 : 0);
        printer_request_job();
        print_text("Hello\r\n");
        printer_end_job();
        const std::string expected = c.setup + "Hello\r\n" + (c.form_feed ? "\f" : "");
        EXPECT_EQ(hex(printed()), hex(expected)) << c.name;
        EXPECT_EQ(print_job_state(), PRINT_JOB_IDLE);
    }
}

TEST_F(PrintJobTest, AppendKeepsTheOldContentAndOverwriteDoesNot) {
    ASSERT_TRUE(spit(print_file, "old\n"));
    store_term_mode_value(MODE_APPEND, 1);
    printer_request_job();
    print_text("new\n");
    printer_end_job();
    EXPECT_EQ(printed(), "old\nnew\n");

    store_term_mode_value(MODE_APPEND, 0);
    printer_request_job();
    print_text("again\n");
    printer_end_job();
    EXPECT_EQ(printed(), "again\n");
}

TEST_F(PrintJobTest, TheWriteGateDropsOnlyALoneFirstFormFeed) {
    struct Case {
        const char* name;
        std::vector<std::string> blocks;
        std::string expected;
        bool data_after_ff;
    };
    const Case cases[] = {
        {"lone first form feed", {"\f"}, "", false},
        {"form feed after data", {"A", "\f"}, "A\f", false},
        {"two form feeds at once", {"\f\f"}, "\f\f", false},
        {"first dropped, later printed", {"\f", "x", "\f"}, "x\f", false},
        {"block ending in a form feed, then a letter", {"ab\f", "x"}, "ab\fx", true},
    };
    for (const Case& c : cases) {
        printer_request_job();
        for (const std::string& b : c.blocks)
            print_text(b);
        EXPECT_EQ(print_data_after_ff(), c.data_after_ff) << c.name;
        printer_close_job();
        EXPECT_EQ(hex(printed()), hex(c.expected)) << c.name;
    }
}

TEST_F(PrintJobTest, HostConversionGivesTheHostCodePageBytes) {
    // A 3270 session's host code page is EBCDIC (CCSID 37); iconv is the independent oracle.
    use_class(class_ibm3270);
    store_term_mode_value(TM_3270_CHARACTER_SET, 37);
    setup_code_tables();
    store_term_mode_value(MODE_CONVERSION, PRINT_CONVERSION_HOST);
    const std::u16string text = u"Gr\u00fc\u00dfe, \u00e7a va? [x]{y} $100 #7 \u00a3\u00e9\u00f1!";
    const std::vector<internal_code> codes = codes_of(text);
    printer_request_job();
    printer_print_line(codes.data(), static_cast<int>(codes.size()));
    printer_close_job();

    const std::string source = dir + "/text.utf8";
    const std::string oracle = dir + "/text.037";
    ASSERT_TRUE(spit(source, "Gr\xc3\xbc\xc3\x9f" "e, \xc3\xa7" "a va? [x]{y} $100 #7 \xc2\xa3\xc3\xa9\xc3\xb1!"));
    const std::string command = "iconv -f UTF-8 -t IBM037 '" + source + "' > '" + oracle + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(hex(printed()), hex(slurp(oracle)));
}

TEST_F(PrintJobTest, Utf8ConversionWritesEachBlockInOneWrite) {
    store_term_mode_value(MODE_PRINT_DEVICE, PRINT_DEVICE_AUX);
    store_term_mode_value(MODE_CONVERSION, PRINT_CONVERSION_UTF8);
    for (int count : {100, 60, 20}) {
        RecordingAux::install();
        // U+20AC takes three bytes.
        const std::vector<internal_code> codes = codes_of(std::u16string(count, u'\u20ac'));
        printer_request_job();
        printer_print_line(codes.data(), count);
        printer_close_job();
        const auto& writes = RecordingAux::devices[0].writes;
        ASSERT_EQ(writes.size(), 1u) << count;
        EXPECT_EQ(writes[0].size(), static_cast<size_t>(count) * 3) << count;
        EXPECT_EQ(writes[0].substr(0, 3), "\xe2\x82\xac");
    }
}

TEST_F(PrintJobTest, AuxAndSerialDevicesGetTheConvertedBytesUnchanged) {
    struct Case {
        const char* name;
        int device;
        bool aux_mode;
        int expected_device;
    };
    const Case cases[] = {
        {"AUX", PRINT_DEVICE_AUX, false, 0},
        {"Serial", PRINT_DEVICE_SERIAL, false, 1},
        {"AUX print mode over a file device", PRINT_DEVICE_FILE, true, 0},
    };
    const std::string bytes("\x1b[1m\x00\xff\r\n", 8);
    for (const Case& c : cases) {
        RecordingAux::install();
        store_term_mode_value(MODE_PRINT_DEVICE, c.device);
        store_term_mode_value(TM_AUX_SEND, c.aux_mode ? 1 : 0);
        printer_request_job();
        print_text(bytes);
        EXPECT_TRUE(printer_is_open()) << c.name;
        printer_close_job();
        const RecordingAux::Device& d = RecordingAux::devices[c.expected_device];
        EXPECT_EQ(hex(d.all()), hex(bytes)) << c.name;
        EXPECT_FALSE(d.enabled) << c.name;
        EXPECT_TRUE(RecordingAux::devices[1 - c.expected_device].writes.empty()) << c.name;
    }
    EXPECT_EQ(printed(), "");
}

TEST_F(PrintJobTest, PageRulesFollowTheSettings) {
    struct Case {
        const char* name;
        int rows;
        bool host_rows;
        int orientation;
        bool printer_session;
        int expected;
    };
    const Case cases[] = {
        {"rows 0 in portrait", 0, false, 1, false, 62},
        {"rows 0 in landscape", 0, false, 2, false, 40},
        {"rows 0 in a printer session", 0, false, 1, true, 24},
        {"rows set", 50, false, 2, false, 50},
        {"rows set but the host's used", 50, true, 1, false, 62},
    };
    for (const Case& c : cases) {
        store_term_mode_value(MODE_ROWS, c.rows);
        store_term_mode_value(MODE_HOST_ROWS, c.host_rows ? 1 : 0);
        store_term_mode_value(MODE_ORIENTATION, c.orientation);
        store_term_mode_value(TM_IBM_PRINTER_SESSION, c.printer_session ? 1 : 0);
        EXPECT_EQ(printer_page_length(), c.expected) << c.name;
    }
    struct Width {
        int cols;
        bool host_cols;
        int expected;
    };
    for (const Width& w : {Width{300, false, 260}, Width{0, false, 80}, Width{100, true, 80},
                           Width{132, false, 132}}) {
        store_term_mode_value(MODE_COLS, w.cols);
        store_term_mode_value(MODE_HOST_COLS, w.host_cols ? 1 : 0);
        EXPECT_EQ(printer_line_width(), w.expected) << w.cols;
    }
    for (auto [given, kept] : {std::pair{-3, 0}, {45, 30}, {7, 7}}) {
        sys_send_message(nullptr, SM_SET_PRINTER_HEADER_LINES, given, 0);
        EXPECT_EQ(printer_header_lines(), kept) << given;
    }
}

TEST_F(PrintJobTest, FittingToThePaperChoosesPitchAndSpacingFromItsSize) {
    FixtureDefinition::install();
    store_term_mode_value(MODE_COLS, 132);
    store_term_mode_value(MODE_ROWS, 0);
    store_term_mode_value(MODE_CPI_SOURCE, 4);
    store_term_mode_value(MODE_LPI_SOURCE, 3);
    struct Case {
        int orientation;
        int cpi;
        int lpi;
    };
    // Default paper: 7.8 by 11 inches. 132 columns on 7.8 inches need 16.9 CPI; on 11 inches
    // (landscape) 12 CPI. 62 lines on 11 inches need 5.6 LPI; 40 lines on 7.8 inches 5.1.
    for (const Case& c : {Case{1, 17000, 6000}, Case{2, 12000, 6000}}) {
        FixtureDefinition::cpi_asked.clear();
        FixtureDefinition::lpi_asked.clear();
        store_term_mode_value(MODE_ORIENTATION, c.orientation);
        printer_request_job();
        print_text("x");
        printer_close_job();
        EXPECT_EQ(FixtureDefinition::cpi_asked, std::vector<int>{c.cpi}) << c.orientation;
        EXPECT_EQ(FixtureDefinition::lpi_asked, std::vector<int>{c.lpi}) << c.orientation;
    }
    EXPECT_EQ(round_print_cpi(0), 5000);
    EXPECT_EQ(round_print_cpi(11000), 12000);
    EXPECT_EQ(round_print_cpi(25000), 20000);
    EXPECT_EQ(round_print_lpi(7000), 8000);
}

TEST_F(PrintJobTest, APrintedFileIsOneJobOfWholeBlocks) {
    store_term_mode_value(MODE_PRINT_DEVICE, PRINT_DEVICE_AUX);
    const std::string path = dir + "/big.txt";
    std::string content;
    for (int i = 0; i < 20000; ++i)
        content += static_cast<char>('a' + i % 26);
    ASSERT_TRUE(spit(path, content));

    EXPECT_EQ(sys_send_message(nullptr, SM_PRINT_FILE, 0, reinterpret_cast<intptr_t>(path.c_str())),
              PRINT_FILE_OK);
    const RecordingAux::Device& d = RecordingAux::devices[0];
    ASSERT_EQ(d.writes.size(), 3u);
    EXPECT_EQ(d.writes[0].size(), 8192u);
    EXPECT_EQ(d.writes[1].size(), 8192u);
    EXPECT_EQ(d.writes[2].size(), 3616u);
    EXPECT_EQ(d.all(), content);
    EXPECT_EQ(d.enables, 1);
    EXPECT_EQ(print_job_state(), PRINT_JOB_IDLE);

    RecordingAux::install();
    EXPECT_EQ(printer_print_file((dir + "/missing.txt").c_str()), PRINT_FILE_CANNOT_OPEN);
    store_term_mode_value(TM_PRINT_STATE, 1);
    EXPECT_EQ(printer_print_file(path.c_str()), PRINT_FILE_BUSY);
    EXPECT_TRUE(RecordingAux::devices[0].writes.empty());
    EXPECT_EQ(RecordingAux::devices[0].enables, 0);
}

// Printer-controller data are written in large pieces, but each block's bytes are in the file
// when the block has been taken in, the job still open; a block larger than what is gathered at
// once loses nothing either.
TEST_F(PrintJobTest, ControllerDataReachThePrinterByTheEndOfEachBlock) {
    receive("\x1b[5i");
    std::string expected;
    for (const std::string& block : {std::string("first line\r\n"), std::string("a\rb\nc\f"),
                                     std::string(200000, 'x') + "\r\n"}) {
        receive(block);
        expected += block;
        EXPECT_EQ(print_job_state(), PRINT_JOB_OPEN);
        EXPECT_EQ(printed().size(), expected.size());
        EXPECT_TRUE(printed() == expected);
    }
    receive("end\x1b[4i");
    printer_close_job();
    EXPECT_TRUE(printed() == expected + "end");
}

// A print device that fails takes the job's output down with one message, whether its write
// failed in the middle of a block or at the block's end.
TEST_F(PrintJobTest, AFailedDeviceWriteInHostDataEndsTheJobWithOneMessage) {
    store_term_mode_value(MODE_PRINT_DEVICE, PRINT_DEVICE_DEVICE);
    set_setup_string(SK_PRINT_FILE_NAME, "/dev/full");
    for (const std::string& data : {std::string("short"), std::string(200000, 'y')}) {
        SCOPED_TRACE(data.size());
        bridge.messages.clear();
        bridge.answers = {IDOK};
        receive("\x1b[5i" + data);
        EXPECT_FALSE(printer_is_open());
        receive("more\x1b[4i");
        printer_close_job();
        ASSERT_EQ(bridge.messages.size(), 1u);
        EXPECT_NE(bridge.messages[0].find("/dev/full"), std::string::npos) << bridge.messages[0];
        EXPECT_EQ(print_job_state(), PRINT_JOB_IDLE);
        // A job that printed lets the next failure be told again.
        set_setup_string(SK_PRINT_FILE_NAME, print_file.c_str());
        printer_request_job();
        print_text("fine");
        printer_close_job();
        store_term_mode_value(MODE_PRINT_DEVICE, PRINT_DEVICE_DEVICE);
        set_setup_string(SK_PRINT_FILE_NAME, "/dev/full");
    }
}

TEST_F(PrintJobTest, AutoPrintedHostLinesStartInTheCursorColumn) {
    // With no conversion, the receive road's printer-data conversion hands the raw bytes on.
    move_cursor(1, 7);
    set_term_mode_value(TM_PRINT_STATE, 1);
    EXPECT_EQ(print_job_state(), PRINT_JOB_REQUESTED);
    receive("hello\r\n");
    set_term_mode_value(TM_PRINT_STATE, 0);
    EXPECT_EQ(print_job_state(), PRINT_JOB_IDLE);
    EXPECT_EQ(printed().substr(0, 11), "      hello") << hex(printed());
    EXPECT_EQ(row(1), "      hello");
}

TEST_F(PrintJobTest, HostPrintRequestsPrintTheScreenTextAsOneJob) {
    // The emulation's print actions reach the print job through the program's own wiring.
    struct Case {
        const char* request;
        std::string expected;
    };
    const Case cases[] = {
        {"\x1b[i", "hello\r\n  world\r\n\r\n"},  // the whole screen
        {"\x1b[?1i", "  world\r\n"},                // the cursor line
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.request));
        std::remove(print_file.c_str());
        receive("\x1b[H\x1b[2Jhello\r\n  world");
        receive(c.request);
        printer_close_job();
        EXPECT_EQ(printed().substr(0, c.expected.size()), c.expected) << hex(printed());
        EXPECT_EQ(print_job_state(), PRINT_JOB_IDLE);
    }
}

TEST_F(PrintJobTest, NoDeviceOrGraphicsOpensTheJobWithoutWritingAnything) {
    store_term_mode_value(MODE_USE_FORM_FEED, 1);
    // "None" as the device; graphic printing, which has no text printer, to a file.
    for (auto [device, conversion] : {std::pair{PRINT_DEVICE_NONE, PRINT_CONVERSION_NONE},
                                      {PRINT_DEVICE_FILE, PRINT_CONVERSION_GRAPHICS}}) {
        store_term_mode_value(MODE_PRINT_DEVICE, device);
        store_term_mode_value(MODE_CONVERSION, conversion);
        printer_request_job();
        print_text("lost");
        EXPECT_EQ(print_job_state(), PRINT_JOB_OPEN);
        EXPECT_FALSE(printer_is_open());
        printer_end_job();
        EXPECT_EQ(print_job_state(), PRINT_JOB_IDLE);
    }
    EXPECT_TRUE(bridge.messages.empty());
    EXPECT_FALSE(file_exists(print_file.c_str()));
}

TEST_F(PrintJobTest, LongTextsAreWrittenInPieces) {
    store_term_mode_value(MODE_PRINT_DEVICE, PRINT_DEVICE_AUX);
    std::vector<internal_code> line(600, 'z');
    printer_request_job();
    printer_write_wstring(line.data(), static_cast<int>(line.size()));
    printer_close_job();
    const RecordingAux::Device& d = RecordingAux::devices[0];
    EXPECT_EQ(d.all(), std::string(600, 'z'));
    EXPECT_EQ(d.writes.size(), 3u);
}

TEST_F(PrintJobTest, AFileThatCannotBeOpenedIsSaidOnce) {
    const std::string name = dir + "/no/such/folder/out.prn";
    set_setup_string(SK_PRINT_FILE_NAME, name.c_str());
    bridge.answers = {IDOK};
    printer_request_job();
    print_text("first");
    print_text("second");
    printer_end_job();
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_EQ(bridge.messages[0], "Unable to open file (" + name + ")");
    EXPECT_EQ(print_job_state(), PRINT_JOB_IDLE);
}

TEST_F(PrintJobTest, AFailedDeviceWriteEndsTheJobWithOneMessage) {
    store_term_mode_value(MODE_PRINT_DEVICE, PRINT_DEVICE_DEVICE);
    store_term_mode_value(MODE_USE_FORM_FEED, 1);
    set_setup_string(SK_PRINT_FILE_NAME, "/dev/full");
    bridge.answers = {IDOK};
    printer_request_job();
    print_text("first");
    EXPECT_FALSE(printer_is_open());
    print_text("second");
    printer_end_job();
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_NE(bridge.messages[0].find("/dev/full"), std::string::npos) << bridge.messages[0];
    EXPECT_EQ(print_job_state(), PRINT_JOB_IDLE);

    // The next job fails the same way: it was said already.
    printer_request_job();
    print_text("third");
    printer_close_job();
    EXPECT_EQ(bridge.messages.size(), 1u);

    // Once a job has printed, a failure is said again.
    set_setup_string(SK_PRINT_FILE_NAME, print_file.c_str());
    printer_request_job();
    print_text("fourth");
    printer_close_job();
    EXPECT_EQ(printed(), "fourth");
    set_setup_string(SK_PRINT_FILE_NAME, "/dev/full");
    bridge.answers = {IDOK};
    printer_request_job();
    print_text("fifth");
    printer_close_job();
    EXPECT_EQ(bridge.messages.size(), 2u);
}

TEST_F(PrintJobTest, AHebrewPrinterSessionPrintsItsLinesRightToLeft) {
    set_hebrew_edition();
    Session* session = session_create(nullptr, 1, "", 0);
    ASSERT_NE(session, nullptr);
    set_current_session(session);
    set_session_param(session, CP_R2L_SCREEN, 1);
    use_class(class_ibm3270);
    store_term_mode_on(TM_IBM_PRINTER_SESSION);
    store_term_mode_value(MODE_COLS, 10);
    store_term_mode_value(MODE_PRINT_DEVICE, PRINT_DEVICE_AUX);
    static int print_row = 1;
    static int print_col = 1;
    hook::ibm_get_print_position.override_with([](int* row, int* col) {
        *row = print_row;
        *col = print_col;
    });
    hook::ibm_set_print_position.override_with([](int row, int col) {
        print_row = row;
        print_col = col;
    });

    const internal_code xyz[] = {'x', 'y', 'z'};
    printer_request_job();
    printer_print_line(xyz, 3);
    EXPECT_TRUE(RecordingAux::devices[0].writes.empty());
    printer_write_crlf();
    // Twelve codes from column 9: two fit the first line, whose columns 1 to 8 print blank (not
    // what the line before left there); ten fill the next one.
    const std::vector<internal_code> twelve = codes_of(u"abcdefghijkl");
    print_col = 9;
    printer_print_line(twelve.data(), 12);
    printer_write_crlf();
    printer_close_job();
    EXPECT_EQ(RecordingAux::devices[0].all(),
              "       zyx\r\n"
              "ba        \r\n"
              "lkjihgfedc\r\n");
    EXPECT_EQ(print_row, 2);
    EXPECT_EQ(print_col, 1);
    release_current_session();
}

}  // namespace
