// Transparent printing: in printer-controller mode the host's data reach a recording printer
// until the end sequence of the emulation class, printer control strings are replaced by the
// loaded table, and the slave-printer conversions of the Hebrew edition and internal codes.
#include "emulations/transparent_print.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ansi_fixture.h"
#include "emulations/ansi_parser.h"
#include "emulations/emulations_hooks.h"
#include "engine/char_code.h"
#include "engine/controls.h"
#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "settings/initial_values.h"
#include "settings/install_dir.h"
#include "settings/settings_store.h"
#include "support/temp_dir.h"
#include "transfer/printer_control_strings.h"
#include "setting_numbers.h"

namespace {

constexpr Term_Mode_Type mode_keep_8th_bit = 4;
// The byte value stored in this mode is left out of what a Wyse prints; all other data pass.
constexpr Term_Mode_Type mode_wyse_dropped_byte = 117;
constexpr Term_Mode_Type mode_code_page_type = 341;
// When on, a control sequence that the loaded table does not list is dropped; when off, it goes to
// the printer unchanged.
constexpr Term_Mode_Type mode_drop_unmapped = 352;

// What the recording printer received. The members are static because the hook functions capture
// nothing and need a fixed place to write to; they therefore outlive a test and have to be emptied
// before each recording.
struct Printed {
    static inline std::string bytes;
    // Filled instead of bytes when the conversion hands the printer internal character codes.
    static inline std::vector<int32_t> codes;
    // Counts openings only; closing a job leaves it unchanged.
    static inline int jobs_opened = 0;
};

class TransparentPrintTest : public AnsiTest {
protected:
    void SetUp() override {
        AnsiTest::SetUp();
        Printed::bytes.clear();
        Printed::codes.clear();
        Printed::jobs_opened = 0;
    }
    // The recording printer takes the place of the real one; the engine is started first, as
    // starting it installs the real functions again.
    void start_recording(const char* type) {
        start(type, 5, 20);
        // Emptied again although SetUp() did so, because tests call this once per case and each
        // case must see its own output alone.
        Printed::bytes.clear();
        Printed::codes.clear();
        Printed::jobs_opened = 0;
        // Appends by the given length and not up to a terminator, so a zero byte in the data would
        // be kept.
        hook::printer_write_bytes.override_with([](const uint8_t* data, int n) {
            Printed::bytes.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
        });
        hook::printer_print_line.override_with([](const int32_t* codes, int n) {
            Printed::codes.insert(Printed::codes.end(), codes, codes + n);
        });
        hook::open_or_close_print_job.override_with([](bool open) {
            if (open)
                ++Printed::jobs_opened;
        });
    }
    // Printer-controller mode as the media-copy action enters it.
    static void enter_controller() {
        // State 2 is printing under the host's control and 0 is the state after the end sequence;
        // the tests read the same mode to see whether printing has ended. The pending escape is
        // cleared so that the first byte fed is not taken as the rest of an earlier sequence.
        set_term_mode_value(TM_PRINT_STATE, 2);
        ctl_shift_in();
        clear_escape_pending();
    }
};

// Makes control and 8-bit bytes readable in failure messages: ESC [ 1 m becomes <1b>[1m. The loop
// variable is unsigned so that 0xe0 counts as 224 and prints as <e0>, not as a negative number.
std::string visible(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c < 32 || c >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%02x>", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Each case gives a terminal type, the data, what the printer must get and the print state
// afterwards: 0 when the end sequence was recognised, 2 when printing goes on. The cases with 2
// matter as much as the others, since they show that sequences resembling the end are still
// printed or swallowed as they should be.
TEST_F(TransparentPrintTest, EachClassEndsAtItsOwnSequence) {
    struct Case {
        const char* name;
        const char* type;
        bool enter_by_host;  // the data enter printer-controller mode themselves
        // Some literals are split, as in "\x1e" "Facd", because a hex escape takes every hex digit
        // that follows; unsplit, F, a and c would become part of the number.
        std::string data;
        // The end sequence itself is not part of it. In the HP cases, the end byte Z is missing
        // after "ab~", and a count of 3 lets "abc" through and has ended printing by the end of
        // the data.
        std::string printed;
        int mode_after;
    } cases[] = {
        {"CSI 4 i ends and is not printed", "vt420-7", true, "\x1b[5iab\x1b[4icd", "ab", 0},
        {"CSI 5 i is swallowed", "vt420-7", true, "\x1b[5ia\x1b[5ib", "ab", 2},
        {"a CSI that is no media copy prints as data", "vt420-7", true, "\x1b[5ia\x1b[9ib",
         "a\x1b[9ib", 2},
        {"a parameter out of range prints as data", "vt420-7", true, "\x1b[5i\x1b[0i", "\x1b[0i", 2},
        {"ESC X ends in VT52", "vt52", false, "ab\x1bXcd", "ab", 0},
        {"ESC X prints elsewhere", "vt420-7", false, "a\x1bXb", "a\x1bXb", 2},
        {"controls print", "vt420-7", false, "a\r\n\tb", "a\r\n\tb", 2},
        {"DG RS F a ends", "dg", false, "ab\x1e" "Facd", "ab", 0},
        {"DG RS F ? 2 ends", "dg", false, "ab\x1e" "F?2cd", "ab", 0},
        {"DG RS F b prints its three bytes", "dg", false, "\x1e" "Fbc", "\x1e" "Fbc", 2},
        {"DG RS alone prints", "dg", false, "a\x1ez", "a\x1ez", 2},
        {"HP end byte ends", "hp 700/96", true, "\x1b&p4d90p20Cab~Zcd", "ab~", 0},
        {"HP count of 3 ends at the fourth byte", "hp 700/96", true, "\x1b&p4d3Wabcdef", "abc", 0},
        {"Wyse DC4 ends", "wyse50", false, "ab\x14" "cd", "ab", 0},
        {"Wyse ESC sequence goes to the printer", "wyse60", false, "a\x1bGb", "a\x1bGb", 2},
        {"Wyse new ESC inside a sequence", "wyse50", false, "\x1b\x1bG", "\x1b\x1bG", 2},
        {"TeleVideo ESC a ends", "tvi950", false, "ab\x1b" "acd", "ab", 0},
        {"TeleVideo other ESC prints", "tvi950", false, "\x1b" "b", "\x1b" "b", 2},
        {"ADDS ESC 4 ends", "adds-vp-a2", false, "ab\x1b" "4cd", "ab", 0},
        {"Tandem EM ends", "tandem 6530", false, "ab\x19" "cd", "ab", 0},
        {"IBM 3151 DLE DC4 ends", "ibm-3151", false, "ab\x10\x14" "cd", "ab", 0},
        {"IBM 3151 DLE x prints", "ibm-3151", false, "\x10x", "\x10x", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts an engine of the case's own type, so a case that finishes while still printing
        // does not affect the next.
        start_recording(c.type);
        store_term_mode_on(mode_keep_8th_bit);
        // Cases that enter by host begin with the sequence that switches printing on, which tests
        // that route too; the others are put into the mode directly.
        if (!c.enter_by_host)
            enter_controller();
        feed(c.data);
        EXPECT_EQ(visible(Printed::bytes), visible(c.printed));
        EXPECT_EQ(get_term_mode(TM_PRINT_STATE), c.mode_after);
        // What follows the end sequence is the screen's again.
        if (c.mode_after == 0 && c.data.size() > 2 && c.data.substr(c.data.size() - 2) == "cd") {
            // Finding the two letters on the screen shows that they were neither printed nor lost
            // with the end sequence.
            EXPECT_NE(screen().find("cd"), std::string::npos) << screen();
        }
    }
}

// Follows one job from start to end through the host's own sequences: CSI 5 i opens it, "printed"
// goes to the printer and not to the screen, CSI 4 i closes it, and "shown" is displayed.
TEST_F(TransparentPrintTest, DataAfterTheEndReachTheScreen) {
    start_recording("vt420-7");
    feed("\x1b[5iprinted\x1b[4ishown");
    EXPECT_EQ(Printed::bytes, "printed");
    EXPECT_NE(screen().find("shown"), std::string::npos) << screen();
    EXPECT_EQ(screen().find("printed"), std::string::npos) << screen();
    // One job for the whole run of data, not one for each piece written.
    EXPECT_EQ(Printed::jobs_opened, 1);
}

TEST_F(TransparentPrintTest, WyseDropsTheHeldByte) {
    start_recording("wyse50");
    store_term_mode_value(mode_wyse_dropped_byte, 0x12);
    enter_controller();
    // Holds two control bytes so that the filter is seen to be exact: the stored 0x12 disappears,
    // while 0x11 is printed.
    feed("a\x12" "b\x11" "c");
    EXPECT_EQ(visible(Printed::bytes), visible("ab\x11" "c"));
}

TEST_F(TransparentPrintTest, TandemGivesBackThePrintDestination) {
    start_recording("tandem 6530");
    // The current destination is made different from the saved one in both the file name and the
    // device, so the checks below cannot pass merely because nothing changed.
    set_setup_string(SK_PRINT_FILE_NAME, "/tmp/redirected.prn");
    store_term_mode_value(mode_print_device, 2);
    // Saves device 7 and its file as the destination to return to; the EM that ends printing must
    // bring both back.
    tandem_save_print_destination(7, "/tmp/before.prn");
    enter_controller();
    feed("x\x19");
    EXPECT_EQ(get_term_mode(TM_PRINT_STATE), 0);
    EXPECT_EQ(get_term_mode(mode_print_device), 7);
    EXPECT_STREQ(get_setup_string(SK_PRINT_FILE_NAME), "/tmp/before.prn");
}

class ControlStringTableTest : public TransparentPrintTest {
protected:
    void SetUp() override {
        TransparentPrintTest::SetUp();
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        // Set before any table is loaded, because the tables are asked for by bare file name.
        set_install_dir_override(dir.c_str());
        // "noresult" has no partner in laser.prt, which provides the case of a listed sequence
        // without a replacement.
        ASSERT_TRUE(spit(dir + "/source.prt",
                         "bold=<27>[1m\n"
                         "reset=<27>E\n"
                         "noresult=<27>[3m\n"));
        ASSERT_TRUE(spit(dir + "/laser.prt",
                         "bold=<27>(s3B\n"
                         "reset=<27>E<27>(s0p12H\n"));
    }
    // Undoes the set-up from the inside out: tables and directory override go first, then the
    // files they came from, and the base fixture last.
    void TearDown() override {
        prt_free_strings();
        set_install_dir_override(nullptr);
        remove_tree(dir);
        TransparentPrintTest::TearDown();
    }
    // The second argument tells the host's table (1) from the printer's (0). A failed assertion
    // here leaves only this function; the calling test carries on with its tables missing.
    void load_tables() {
        ASSERT_EQ(prt_load_file("source.prt", 1), 1);
        ASSERT_EQ(prt_load_file("laser.prt", 0), 1);
    }
    std::string dir;
};

TEST_F(ControlStringTableTest, SequencesAreReplacedPassedOrEndThePrint) {
    // Two bytes of introducer, 296 digits and the final m make the 299 bytes checked below. The
    // sequence is not in the table, so it has to come out complete.
    const std::string long_csi = "\x1b[" + std::string(296, '1') + "m";
    ASSERT_EQ(long_csi.size(), 299u);
    struct Case {
        const char* name;
        std::string data;
        std::string printed;
        int mode_after;
        bool drop_unmapped;
    } cases[] = {
        {"a listed sequence is replaced", "a\x1b[1mb", "a\x1b(s3Bb", 2, false},
        {"a listed ESC sequence is replaced", "\x1b" "Ex", "\x1b" "E\x1b(s0p12Hx", 2, false},
        {"a listed sequence without a target passes", "\x1b[3m", "\x1b[3m", 2, false},
        {"an unlisted sequence passes", "\x1b[2;3Hx", "\x1b[2;3Hx", 2, false},
        {"an unlisted sequence is dropped when asked", "\x1b[2;3Hx", "x", 2, true},
        {"a long CSI sequence reaches the printer whole", long_csi + "z", long_csi + "z", 2, false},
        {"ESC [ 0 * w ends", "ab\x1b[0*wcd", "ab", 0, false},
        {"CSI 4 i ends", "ab\x1b[4icd", "ab", 0, false},
        {"CSI 5 i is swallowed", "a\x1b[5ib", "ab", 2, false},
        {"ESC ( B passes in the standard edition", "\x1b(Bx", "\x1b(Bx", 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The new start also has to bring the drop mode back to off: one case turns it on, nothing
        // here turns it off, and the cases after it expect unlisted sequences to pass.
        start_recording("vt420-8");
        store_term_mode_on(mode_keep_8th_bit);
        load_tables();
        if (c.drop_unmapped)
            store_term_mode_on(mode_drop_unmapped);
        // Entered only after the tables are loaded, so they are in place for the first byte of the
        // case.
        enter_controller();
        feed(c.data);
        EXPECT_EQ(visible(Printed::bytes), visible(c.printed));
        EXPECT_EQ(get_term_mode(TM_PRINT_STATE), c.mode_after);
    }
}

// With 1500 digits the sequence is 1503 bytes long. It must reach the printer without loss, and
// the k after it shows that printing then continues normally.
TEST_F(ControlStringTableTest, SequenceLongerThanTheEscapeBufferIsPrintedAsData) {
    start_recording("vt420-7");
    load_tables();
    enter_controller();
    const std::string huge = "\x1b[" + std::string(1500, '2') + "m";
    feed(huge + "k");
    EXPECT_EQ(Printed::bytes, huge + "k");
    EXPECT_EQ(get_term_mode(TM_PRINT_STATE), 2);
}

// iconv as the oracle of the code pages.
std::string iconv_to_utf8(const std::string& from, const std::string& bytes, const std::string& dir) {
    const std::string in = dir + "/in.bin";
    // The returned text serves as a marker that differs from the conversions the tests expect, so
    // a failed write shows up as a failed comparison.
    if (!spit(in, bytes))
        return "(no file)";
    std::string out;
    const std::string command = "iconv -f " + from + " -t UTF-8 " + in;
    // If the command cannot be started the result is empty, which the caller's size check reports.
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[512];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, p)) > 0)
            out.append(buffer, n);
        pclose(p);
    }
    return out;
}

TEST_F(ControlStringTableTest, HebrewEditionPrintsHostLettersInThePrinterCodePage) {
    // Chosen before the engine starts; the test for the standard edition uses the same conversion
    // value without this call and gets its bytes back unchanged.
    set_hebrew_edition();
    start_recording("vt420-8");
    store_term_mode_on(mode_keep_8th_bit);
    store_term_mode_value(mode_conversion, 1);
    enter_controller();
    std::string letters;
    // The 27 codes from 0xE0 to 0xFA are the Hebrew letters of ISO 8859-8, final forms included.
    for (int b = 224; b <= 250; ++b)
        letters.push_back(static_cast<char>(b));
    feed(letters + "\x1b[1mZ");
    // The sequence passes unchanged; the letters become the printer's code page.
    ASSERT_EQ(Printed::bytes.size(), letters.size() + 5);
    // The last five bytes are ESC, [, 1, m and Z, so the conversion has touched neither the
    // sequence nor the ASCII letter.
    EXPECT_EQ(Printed::bytes.substr(letters.size()), "\x1b[1mZ");
    const std::string expected = iconv_to_utf8("ISO-8859-8", letters, dir);
    // A Hebrew letter takes two bytes in UTF-8, so 27 letters give 54. Any other size means that
    // iconv is missing or failed, and the comparison below would prove nothing.
    ASSERT_EQ(expected.size(), 2 * letters.size()) << "iconv did not read the Hebrew letters";
    // Compares meaning and not byte values: the host's bytes read as ISO 8859-8 and the printer's
    // read as CP862 must be the same letters. Alef, for instance, is 0xE0 in the first and 0x80 in
    // the second.
    EXPECT_EQ(iconv_to_utf8("CP862", Printed::bytes.substr(0, letters.size()), dir), expected);

    // With a control-string table the host switches the conversion by ESC ( % = and ESC ( B.
    Printed::bytes.clear();
    load_tables();
    // Starts with the conversion off, so that only the host's sequence can switch it on.
    store_term_mode_value(mode_conversion, 0);
    // The same byte is sent twice: after ESC ( % = it prints as 0x80, and after ESC ( B it prints
    // unchanged. Neither switching sequence reaches the printer.
    feed("\x1b(%=\xe0\x1b(B\xe0");
    EXPECT_EQ(visible(Printed::bytes), visible("\x80\xe0"));
    EXPECT_EQ(get_term_mode(mode_conversion), 0);
}

// Conversion 1 is set here as well, so the unchanged bytes show that the setting has no effect
// outside the Hebrew edition.
TEST_F(TransparentPrintTest, StandardEditionLeavesHebrewBytesAlone) {
    start_recording("vt420-8");
    store_term_mode_on(mode_keep_8th_bit);
    store_term_mode_value(mode_conversion, 1);
    enter_controller();
    feed("\xe0\xfa");
    EXPECT_EQ(visible(Printed::bytes), visible("\xe0\xfa"));
}

// With conversion 3 the data leave by the other route: the byte recording stays empty and the
// printer receives one internal code for each character.
TEST_F(TransparentPrintTest, InternalCodeConversionTakesPcBytes) {
    start_recording("vt420-8");
    store_term_mode_on(mode_keep_8th_bit);
    store_term_mode_value(mode_conversion, 3);
    store_term_mode_value(mode_code_page_type, 2);
    enter_controller();
    feed("A\x82");
    EXPECT_TRUE(Printed::bytes.empty()) << visible(Printed::bytes);
    const std::vector<int32_t> expected = {static_cast<int32_t>(unicode_to_internal('A')),
                                           static_cast<int32_t>(pc_byte_to_internal(convert_object(), 0x82))};
    EXPECT_EQ(Printed::codes, expected);
    // The PC code page (Windows-1252) has a low quotation mark at 0x82; the host's has a control.
    EXPECT_EQ(internal_to_unicode(Printed::codes[1]), 0x201A);
    // Shows that 0x82 was not read through the host's code page, which would also have given a
    // code, but a different one.
    EXPECT_NE(Printed::codes[1], static_cast<int32_t>(host_byte_to_internal(convert_object(), 0x82)));
}

}  // namespace

// The printer gets the same bytes, in the same order around the job's end, wherever the host's
// reads are cut: whole, a byte at a time, and in two reads at every cut. Runs and controls
// alternate byte by byte, and one job holds more than the printer is handed in one write.
TEST_F(TransparentPrintTest, ControllerJobPrintsTheSameWhereverTheReadIsCut) {
    // The 300 rounds come to 500 bytes: a hundred each of a carriage return, the run "xy", and a
    // control followed by z.
    std::string long_job;
    for (int k = 0; k < 300; ++k)
        long_job += (k % 3 == 0) ? "\r" : (k % 3 == 1) ? "xy" : "\x01z";
    struct Case {
        const char* type;
        std::string data;
        std::string printed;
    } cases[] = {
        {"wyse50", "a\x01" "b\x02\x03" "cd\x1bGe\x14" "shown", "a\x01" "b\x02\x03" "cd\x1bGe"},
        {"tvi950", "a\rb\n\x1b" "bc\x1b" "ashown", "a\rb\n\x1b" "bc"},
        {"adds-vp-a2", "\x05" "a\x06\x1b" "4shown", "\x05" "a\x06"},
        {"vt420-7", "\x1b[5ia\x01" "b\x1b[9ic\x1b[4ishown", "a\x01" "b\x1b[9ic"},
        {"wyse60", long_job + "\x14" "shown", long_job},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // Data that begin with ESC [ switch printing on themselves, as in the vt420-7 case; for
        // the others run() enters the mode directly.
        const bool by_host = c.data.compare(0, 2, "\x1b[") == 0;
        // Plays the case once with its data cut at the given positions, which must be in rising
        // order, and answers the recording. An empty list feeds everything in one piece.
        auto run = [&](const std::vector<size_t>& cuts) {
            start_recording(c.type);
            // Replaces the counting hook that start_recording() has just installed, so it has to
            // come after that call. Writing the markers into the byte stream makes the order of
            // data and job boundaries part of the comparison.
            hook::open_or_close_print_job.override_with([](bool open) {
                Printed::bytes += open ? "[open]" : "[close]";
            });
            if (!by_host)
                enter_controller();
            size_t from = 0;
            for (size_t cut : cuts) {
                feed(c.data.substr(from, cut - from));
                from = cut;
            }
            feed(c.data.substr(from));
            EXPECT_EQ(get_term_mode(TM_PRINT_STATE), 0);
            EXPECT_NE(screen().find("shown"), std::string::npos) << screen();
            return Printed::bytes;
        };
        const std::string whole = run({});
        // The table lists printed data only, so the job markers are removed from a copy; the
        // recording with its markers stays as the model for the cut runs.
        std::string expected_bytes = whole;
        for (const char* marker : {"[open]", "[close]"})
            for (size_t at; (at = expected_bytes.find(marker)) != std::string::npos;)
                expected_bytes.erase(at, std::strlen(marker));
        EXPECT_EQ(visible(expected_bytes), visible(c.printed));
        std::vector<size_t> every;
        // Cuts at 1, 2, 3 and so on up to the last byte, so that each feed carries a single byte.
        for (size_t k = 1; k < c.data.size(); ++k)
            every.push_back(k);
        EXPECT_EQ(visible(run(every)), visible(whole)) << "a byte at a time";
        // Short data are cut at each possible place. The long job, 506 bytes with its end byte and
        // "shown", is cut at every 37th position from 1, which makes 14 runs instead of 505.
        for (size_t k = 1; k < c.data.size(); k += c.data.size() > 100 ? 37 : 1)
            EXPECT_EQ(visible(run({k})), visible(whole)) << "cut at " << k;
    }
}
