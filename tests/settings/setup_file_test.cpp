/*
 * Tests how a setup file is read, written, loaded and saved together with the companion files that
 * share its base name. SetupFileTest works on the setup record and one file in a temporary folder;
 * SetupLoadTest adds static connection records and hooks that log what a load or save calls, so
 * tests can compare the order of its parts. Settings sit in process-wide state behind
 * get_setup_record and indfile_settings, so a test resets that state before it loads, or defaults
 * and loaded values could not be told apart. Messages to the user collect in bridge, whose answers
 * are queued before a step that shows one.
 */
#include "settings/setup_file.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "comm/comm_hooks.h"
#include "settings/connection_params.h"
#include "engine/color_table.h"
#include "settings/message_box.h"
#include "settings/tab_stops.h"
#include "engine/term_modes.h"
#include "settings/indfile_settings.h"
#include "settings/file_utils.h"
#include "settings/hooks.h"
#include "settings/ini_file.h"
#include "settings/initial_values.h"
#include "settings/install_dir.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "settings/setup_keys.h"
#include "support/call_log.h"
#include "support/melvoro_test.h"
#include "support/temp_dir.h"

namespace {


// Comes to 358 characters: 13 for the root, 20 times 17 for the repeated folder and 5 for the last
// name. The Python check in the golden test compares this length, so a writer that cuts or wraps
// long values fails there.
const std::string kLongPath = [] {
    std::string path = "/srv/melvoro/";
    for (int i = 0; i < 20; ++i)
        path += "long-folder-name/";
    return path + "certs";
}();

// Columns count from 1 and bits from 0, hence the minus one. Column 9 is index 8, so byte 1, bit
// 0; column 200 is index 199, so byte 24, bit 7. Other stops in the same byte stay set.
void set_stop(SetupRecord& r, int column) {
    r.tab_bits[(column - 1) / 8] =
        static_cast<uint8_t>(r.tab_bits[(column - 1) / 8] | 1u << ((column - 1) % 8));
}

// The reverse of set_stop: gives the set columns in ascending order, so tests can compare a plain
// list instead of bit patterns.
std::vector<int> stops_of(const SetupRecord& r) {
    std::vector<int> stops;
    for (int column = 1; column <= TAB_COLUMNS; ++column)
        if (r.tab_bits[(column - 1) / 8] & (1u << ((column - 1) % 8)))
            stops.push_back(column);
    return stops;
}

// The setup that the golden file holds: the defaults with a change in every section.
void arrange_golden_setup() {
    reset_setup_to_defaults();
    SetupRecord& r = get_setup_record();
    // Clears the stops that the defaults may bring, so that exactly 9, 17 and 200 are left for the
    // file's Tab-Stops line.
    std::memset(r.tab_bits, 0, sizeof r.tab_bits);
    set_stop(r, 9);
    set_stop(r, 17);
    set_stop(r, 200);
    set_setup_value(107, 1);  // the window keys are written
    // The window position is asked from the window system, not taken from the record, so fixed
    // numbers are supplied here. The round-trip test expects the same five back as "place 12 34
    // 800 600 0".
    hook::sys_get_window_geometry.override_with([](int* x, int* y, int* w, int* h, int* m) {
        *x = 12;
        *y = 34;
        *w = 800;
        *h = 600;
        *m = 0;
    });
    r.colors[COLOR_BLOCK_FG + SLOT_NORMAL] = PAL_YELLOW;
    r.colors[COLOR_BLOCK_BG + SLOT_NORMAL] = PAL_DARK_BLUE;
    r.colors[COLOR_BLOCK_PALETTE + 7] = 0x123456;
    r.colors[COLOR_BLOCK_64 + 56] = 0xABCDEF;
    // Kept equal to the font height below, because reading a Height line sets both the point size
    // and the height in the record.
    set_unscaled_point_size(14);
    r.user_font.height = 14;
    r.user_font.weight = 700;
    r.user_font.pitch_and_family = 49;
    std::strcpy(r.user_font.face_name, "DejaVu Sans Mono");
    indfile_set_local_file_name("/tmp/in.txt");
    indfile_set_remote_file_name("IN TEXT A");
    indfile_set_tso_command("IND$FILE");
    IndFileSettings& ind = indfile_settings();
    ind.system_type = 1;
    ind.append_file = 1;
    ind.record_format = 2;
    ind.allocation_units = 7;  // no name: written as its negated code
    ind.lrecl = 80;
    // 77 goes into the file as -77, and the reader turns the minus sign back into code 77. A code
    // without a keyword survives a round trip this way.
    set_setup_value(SK_EMULATION_TYPE, 77);  // no name either
    // The bytes are UTF-8 for an accented e and an en dash. The Python check opens the file as
    // UTF-8 and expects those two characters, so the text must be written in that encoding.
    set_setup_string(SK_PRINT_HEADER_TEXT, "Relev\xC3\xA9 \xE2\x80\x93 page");
    set_setup_string(SK_SSL_CERTIFICATE_PATH, kLongPath.c_str());
    // Set so that its absence can be proved: the writer leaves the connection name out, and it
    // reads back empty.
    set_setup_string(SK_CONNECTION_NAME, "Secret");
}

// Gives a test an empty call log and a setup path in its temporary folder. The base SetUp has to
// run first because the path is built from dir.
class SetupFileTest : public MelvoroTempDirTest {
protected:
    void SetUp() override {
        MelvoroTempDirTest::SetUp();
        calls.clear();
        path = dir + "/setup.mvs";
    }

    // Reads the text on top of whatever the record holds; nothing is reset here, so a caller that
    // needs defaults must restore them first. A failed ASSERT leaves only this method, and the
    // calling test goes on.
    void read_text(const std::string& text) {
        ASSERT_TRUE(spit(path, text));
        ASSERT_TRUE(read_setup_file(path.c_str(), get_setup_record()));
    }

    std::string path;
};

TEST_F(SetupFileTest, WrittenFileEqualsTheGoldenFileAndReadsAsIni) {
    arrange_golden_setup();
    ASSERT_TRUE(write_setup_file(path.c_str(), get_setup_record()));
    // The folder with the golden file comes from the environment, and the test fails when the
    // variable is not set. The comparison below is byte for byte, so a change in key order,
    // spacing or line ends shows as well.
    const char* data = std::getenv("MELVORO_TEST_DATA");
    ASSERT_NE(data, nullptr);
    const std::string golden = std::string(data) + "/golden.mvs";
    EXPECT_EQ(slurp(path), slurp(golden));

    // A skip leaves the test at this point, but the comparison with the golden file has already
    // been made and its failure would still count.
    if (std::system("command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not on PATH";
    // A second, independent parser reads the file, which shows that it is ordinary INI text.
    // Interpolation is off because configparser would otherwise treat percent signs in values as
    // references. The doubled backslashes leave the escapes for Python to decode.
    const std::string script = dir + "/check.py";
    ASSERT_TRUE(
        spit(script,
             "import configparser, sys\n"
             "c = configparser.ConfigParser(interpolation=None)\n"
             "c.read(sys.argv[1], encoding='utf-8')\n"
             "assert c.sections() == ['General Settings', 'Colors', 'Color Palette',\n"
             "    'User Defined Font', '3270 IND$FILE', 'Terminal Settings'], c.sections()\n"
             "assert c['General Settings']['Tab-Stops'] == '9,17,200,'\n"
             "assert c['Colors']['Normal'] == 'Yellow, Dark-Blue'\n"
             "assert c['Color Palette']['Pink'] == '123456'\n"
             "assert c['Terminal Settings']['Emulation-Type'] == '-77'\n"
             "assert c['Terminal Settings']['Print-Header-Text'] == 'Relev\\u00e9 \\u2013 page'\n"
             "assert len(c['Terminal Settings']['Ssl-Certificate-Path']) == " +
                 std::to_string(kLongPath.size()) +
                 "\n"
                 "assert 'Connection-Name' not in c['Terminal Settings']\n"));
    // A failed Python assert ends the script with a non-zero status, so zero means that the whole
    // script held.
    EXPECT_EQ(std::system(("python3 " + script + " " + path).c_str()), 0);
}

TEST_F(SetupFileTest, WrittenSetupReadsBackIdenticalExceptTheConnectionName) {
    arrange_golden_setup();
    // These have to be copies: the accessors give references to the live state, which the reset
    // below overwrites before the comparison.
    const SetupRecord before = get_setup_record();
    const IndFileSettings ind_before = indfile_settings();
    std::vector<std::string> texts;
    for (int key = 0; key < SETUP_KEY_COUNT; ++key)
        texts.push_back(get_setup_string(key));
    ASSERT_TRUE(write_setup_file(path.c_str(), get_setup_record()));

    // Moves the state away from what was written, with point size 9 against the 14 in the file, so
    // that a value the reader misses cannot pass by still being there.
    reset_setup_to_defaults();
    indfile_settings() = IndFileSettings{};
    set_unscaled_point_size(9);
    hook::window_set_geometry.override_with([](const void*, int x, int y, int w, int h, int m) {
        note("place " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) +
             " " + std::to_string(h) + " " + std::to_string(m));
    });
    ASSERT_TRUE(read_setup_file(path.c_str(), get_setup_record()));

    const SetupRecord& after = get_setup_record();
    for (int key = 0; key < SETUP_KEY_COUNT; ++key) {
        SCOPED_TRACE(key);
        EXPECT_EQ(after.values[key], before.values[key]);
        // The one text that must differ: it was "Secret" before the save, is not in the file, and
        // so stays empty after the reset.
        if (key == SK_CONNECTION_NAME)
            EXPECT_STREQ(get_setup_string(key), "");
        else
            EXPECT_EQ(get_setup_string(key), texts[key]);
    }
    EXPECT_EQ(std::memcmp(after.colors, before.colors, sizeof before.colors), 0);
    EXPECT_EQ(stops_of(after), (std::vector<int>{9, 17, 200}));
    EXPECT_EQ(std::memcmp(&after.user_font, &before.user_font, sizeof before.user_font), 0);
    EXPECT_EQ(get_unscaled_point_size(), 14);
    EXPECT_STREQ(after.version, before.version);
    const IndFileSettings& ind = indfile_settings();
    // memcmp covers padding and the bytes behind the end of texts too, so stale bytes there would
    // fail the test although the visible settings agree.
    EXPECT_EQ(std::memcmp(&ind, &ind_before, sizeof ind), 0);
    EXPECT_EQ(calls, std::vector<std::string>{"place 12 34 800 600 0"});
}

TEST_F(SetupFileTest, ReadingRules) {
    // The longest value tried here: 1023 characters that must come back uncut.
    const std::string long_path(1023, 'p');
    // A line of 2415 value characters with something that looks like a key after the first 400. A
    // reader that takes long lines in pieces could start a piece there and switch Local-Echo on.
    const std::string long_line =
        std::string(400, 'a') + " Local-Echo=On " + std::string(2000, 'b');
    // One rule of the reader: a label for the failure trace, the text of the file, and the check
    // made on the record after the text was read over the defaults.
    struct Case {
        const char* what;
        std::string text;
        std::function<void(SetupRecord&)> check;
    };
    const Case cases[] = {
        {"list without final comma", "[General Settings]\nTab-Stops = 9,17,25\n",
         [](SetupRecord& r) {
             // The last number counts even though no comma follows it. The writer does end its
             // list with a comma, as in "9,17,200,".
             EXPECT_EQ(stops_of(r), (std::vector<int>{9, 17, 25}));
         }},
        {"list ends at another character", "[General Settings]\nTab-Stops = 9,17,x,33,\n",
         [](SetupRecord& r) {
             // The x ends the list, so 33 is not set although it is a valid column; the stops
             // before the x are kept.
             EXPECT_EQ(stops_of(r), (std::vector<int>{9, 17}));
         }},
        {"columns outside 1..200", "[general settings]\ntab-stops = 0,201,200,99999999999,\n",
         [](SetupRecord& r) { EXPECT_EQ(stops_of(r), (std::vector<int>{200})); }},
        {"empty list", "[General Settings]\nTab-Stops = \n",
         [](SetupRecord& r) { EXPECT_TRUE(stops_of(r).empty()); }},
        {"window numbers",
         "[General Settings]\nWindow-X = -50\nWindow-Y = 12a\nWindow-Width = \nWindow-Height = "
         "-7\n",
         [](SetupRecord& r) {
             // Four outcomes: -50 is raised to -10, 12a is no number and leaves the 5 that the
             // loop below put there, an empty value gives 0, and -7 is taken as it is.
             EXPECT_EQ(r.window_x, -10);
             EXPECT_EQ(r.window_y, 5);
             EXPECT_EQ(r.window_width, 0);
             EXPECT_EQ(r.window_height, -7);
         }},
        {"version", "[General Settings]\nVersion = VER 230 with a much longer tail\n",
         [](SetupRecord& r) { EXPECT_STREQ(r.version, "VER 230 with a much"); }},
        {"colour pairs", "[Colors]\nNormal = Red, Bogus\nBlink = red , dark-blue\nReverse = Red\n",
         [](SetupRecord& r) {
             EXPECT_EQ(r.colors[COLOR_BLOCK_FG + 0], 11);
             EXPECT_EQ(r.colors[COLOR_BLOCK_BG + 0], 8);
             // Names match in either case and may have blanks round the comma, so "red ,
             // dark-blue" is a full pair. Reverse above has one name only, and the test on
             // unusable values shows that such a line is reported and left out.
             EXPECT_EQ(r.colors[COLOR_BLOCK_FG + 1], PAL_RED);
             EXPECT_EQ(r.colors[COLOR_BLOCK_BG + 1], PAL_DARK_BLUE);
             EXPECT_EQ(r.colors[COLOR_BLOCK_FG + 2], 8);
         }},
        {"blanks", "[Terminal Settings]\nAnswerback-Message =   a  \t  b  \n",
         [](SetupRecord&) { EXPECT_STREQ(get_setup_string(SK_ANSWERBACK), "a b"); }},
        {"keywords and negated codes",
         "[Terminal Settings]\nEmulation-Type = -77\nTerminal-ID = bogus\nScroll-Speed = page\n",
         [](SetupRecord& r) {
             // A keyword setting takes either a name or a negated code: -77 gives 77 and "page"
             // gives 1. An unknown word such as "bogus" is no error for the read as a whole, which
             // goes on to the next line.
             EXPECT_EQ(r.values[0], 77);
             EXPECT_EQ(r.values[2], 3);
             EXPECT_EQ(r.values[30], 1);
         }},
        {"on and off",
         "[Terminal Settings]\nLocal-Echo = ON\nKey-Click = maybe\nSmooth-Scroll = -3\n",
         [](SetupRecord& r) {
             // On is accepted in capitals, "maybe" does not switch the setting on, and a negated
             // code works for on/off keys too, so -3 gives 3.
             EXPECT_EQ(r.values[41], 1);
             EXPECT_EQ(r.values[39], 0);
             EXPECT_EQ(r.values[15], 3);
         }},
        {"numbers",
         "[Terminal Settings]\nColumns-Per-Screen = 12x\nRows-Per-Screen = 99999999999\n"
         "Click-Frequency = -300\n",
         [](SetupRecord& r) {
             // A number must be whole and fit: 12x does not become 12, and 99999999999, which is
             // more than a 32-bit int can hold, is not cut down to one; 80 and 24 stand instead.
             // For a numeric key the minus sign is part of the value, so -300 is not turned into
             // 300 as a code would be.
             EXPECT_EQ(r.values[101], 80);
             EXPECT_EQ(r.values[102], 24);
             EXPECT_EQ(r.values[36], -300);
         }},
        {"aliases with their own tables",
         "[Terminal Settings]\nCR->CRLF = On\nPrint-Skipped-Lines = form-feed\n",
         [](SetupRecord& r) {
             EXPECT_EQ(r.values[57], 1);
             EXPECT_EQ(r.values[174], 3);
         }},
        {"lines that count for nothing",
         "Local-Echo = On\n[Bogus]\nLocal-Echo = On\n[Terminal Settings]\nLocal-Echo On\n"
         "Unknown-Key = 5\n",
         [](SetupRecord& r) { EXPECT_EQ(r.values[41], 0); }},
        {"CR LF lines", "\r\n[Terminal Settings]\r\nLocal-Echo = On\r\n",
         [](SetupRecord& r) { EXPECT_EQ(r.values[41], 1); }},
        {"a long value reads whole",
         "[Terminal Settings]\nSsl-Certificate-Path = " + long_path + "\n",
         [long_path](SetupRecord&) {
             // The comparison is with the full 1023 characters, so neither the line reader nor the
             // setting may cut the path.
             EXPECT_EQ(get_setup_string(SK_SSL_CERTIFICATE_PATH), long_path);
         }},
        {"a longer line is one line",
         "[Terminal Settings]\nPrint-Header-Text = " + long_line + "\n",
         [](SetupRecord& r) {
             EXPECT_EQ(r.values[41], 0) << "no key inside the value";
             // The setting keeps the first 50 bytes of the long value and drops the rest, which is
             // how a text longer than its field is treated.
             EXPECT_EQ(std::string(get_setup_string(SK_PRINT_HEADER_TEXT)), std::string(50, 'a'));
         }},
        {"palette names",
         "[Color Palette]\nBlack = 123456\nAmber = zz\nPink = 1ABCDEF0\ndark-blue = 0000A0\n",
         [](SetupRecord& r) {
             // One name can feed two blocks, and the index need not be the same in both: Black is
             // entry 0 in each, while dark-blue is entry 8 of the palette block and entry 1 of the
             // other.
             EXPECT_EQ(r.colors[COLOR_BLOCK_PALETTE + 0], 0x123456);
             EXPECT_EQ(r.colors[COLOR_BLOCK_64 + 0], 0x123456);
             EXPECT_EQ(r.colors[COLOR_BLOCK_64 + 56], 0x71EBF9);
             // Only the low 24 bits count as a colour, so 1ABCDEF0 becomes BCDEF0.
             EXPECT_EQ(r.colors[COLOR_BLOCK_PALETTE + 7], 0xBCDEF0);
             EXPECT_EQ(r.colors[COLOR_BLOCK_PALETTE + 8], 0xA0);
             EXPECT_EQ(r.colors[COLOR_BLOCK_64 + 1], 0xA0);
         }},
        {"font",
         "[User Defined Font]\nHeight = 14\nItalic = 257\nWeight = heavy\nFaceName = " +
             std::string(40, 'f') + "\n",
         [](SetupRecord& r) {
             // Height feeds two places, the point size and the font record, and they must agree.
             // Of the other values, 257 comes out as 1, a word for the weight gives 0, and a face
             // name of 40 characters is cut to 31.
             EXPECT_EQ(get_unscaled_point_size(), 14);
             EXPECT_EQ(r.user_font.height, 14);
             EXPECT_EQ(r.user_font.italic, 1);
             EXPECT_EQ(r.user_font.weight, 0);
             EXPECT_EQ(std::string(r.user_font.face_name), std::string(31, 'f'));
         }},
        {"IND$FILE",
         "[3270 IND$FILE]\nIND$FILE-System-Type = system-tso\nIND$FILE-Record-Format = -9\n"
         "IND$FILE-Allocation-Units = Bogus\nind$file-append-file = On\nIND$FILE-LRECL = 80\n"
         "IND$FILE-Remote-File-Name = " +
             std::string(150, 'r') + "\n",
         [](SetupRecord&) {
             const IndFileSettings& s = indfile_settings();
             // The rules for keywords and negated codes hold in this section as well: the name
             // gives 1, -9 gives 9, and the unknown "Bogus" leaves 0. The key for append is found
             // in lower case, and 150 characters of file name are cut to 100.
             EXPECT_EQ(s.system_type, 1);
             EXPECT_EQ(s.record_format, 9);
             EXPECT_EQ(s.allocation_units, 0);
             EXPECT_EQ(s.append_file, 1);
             EXPECT_EQ(s.lrecl, 80);
             EXPECT_EQ(std::string(s.remote_file_name), std::string(100, 'r'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one process-wide state, so it is restored before each of them; otherwise
        // a value from an earlier case could satisfy a later check.
        reset_setup_to_defaults();
        indfile_settings() = IndFileSettings{};
        // A mark that the "window numbers" case looks for: the 5 must still be there after an
        // unusable Window-Y.
        get_setup_record().window_y = 5;
        read_text(c.text);
        c.check(get_setup_record());
    }
}

TEST_F(SetupFileTest, WindowIsPlacedOnlyWhenAllFiveKeysAreThere) {
    // Notes only the x position and the maximized flag, which is enough to tell whether and with
    // which values the window was placed.
    hook::window_set_geometry.override_with([](const void*, int x, int, int, int, int m) {
        note("place " + std::to_string(x) + " " + std::to_string(m));
    });
    const std::string four = "[General Settings]\nWindow-X = 5\nWindow-Y = 6\nWindow-Width = 700\n"
                             "Window-Height = 500\n";
    // Without Window-Maximized the set is incomplete, and the window must stay where it is rather
    // than be placed with a guessed flag.
    read_text(four);
    EXPECT_TRUE(calls.empty());
    read_text(four + "Window-Maximized = On\n");
    EXPECT_EQ(calls, std::vector<std::string>{"place 5 1"});
    calls.clear();
    // Entering the section again forgets the keys seen before.
    read_text(four + "Window-Maximized = On\n[Colors]\n[General Settings]\nWindow-X = 1\n");
    // The first five keys were complete, yet nothing was placed. So the window is not moved when
    // the fifth key arrives but later in the read, and by then only Window-X counts as seen.
    EXPECT_TRUE(calls.empty());
}

// ---- Loading.

ConnectionParams main_record;
// The connection records are static and outlive a test, which is why SetUp clears them.
ConnectionParams aux1_record;
ConnectionParams aux2_record;

// Passes a connection record off as a session. The pointer is only a token: it is compared or cast
// back to ConnectionParams by the hooks below, and must not be used as a real Session.
Session* as_session(ConnectionParams* record) { return reinterpret_cast<Session*>(record); }

// Anything that is neither the main nor the first auxiliary record is reported as "aux2", so only
// the three records above may be passed in.
const char* record_name(Session* session) {
    auto* record = reinterpret_cast<ConnectionParams*>(session);
    return record == &main_record ? "main" : record == &aux1_record ? "aux1" : "aux2";
}

// Adds what a full load needs: a current session, two auxiliary ones and hooks that note the steps
// of the load. The order of entries in calls is therefore the order in which the load did its
// work.
class SetupLoadTest : public SetupFileTest {
protected:
    void SetUp() override {
        SetupFileTest::SetUp();
        main_record = aux1_record = aux2_record = ConnectionParams{};
        set_current_session(as_session(&main_record));
        // Notes whose parameters are asked for, so a load of a connection file appears in the log
        // as "connection main", "connection aux1" or "connection aux2".
        hook::session_connection_params.override_with([](Session* s) {
            note(std::string("connection ") + record_name(s));
            return reinterpret_cast<ConnectionParams*>(s);
        });
        hook::get_aux1_session.override_with([] { return as_session(&aux1_record); });
        hook::get_aux2_session.override_with([] { return as_session(&aux2_record); });
        hook::script_run_command.override_with([](const char* text, void*, void*) {
            note(std::string("script ") + text);
            return 1;
        });
        // Companion files are run as files, named by one quoted word: noted by their text.
        hook::script_run_file.override_with([](const char* word, int, void*, void*) {
            const std::string name(word);
            EXPECT_TRUE(name.size() > 2 && name.front() == '"' && name.back() == '"') << name;
            // Takes off the two quotes to get the path, then logs the content of the file and not
            // its name. A .mvk file holding "keys" thus shows up as "script keys".
            note("script " + slurp(name.substr(1, name.size() - 2)));
            return 1;
        });
        hook::func_global_file_off.override_with([] { note("global buttons off"); });
        hook::showTapdeck.override_with([] { note("show tapdeck"); });
        hook::hideTapdeck.override_with([] { note("hide tapdeck"); });
    }

    // Writes a setup and its six companions; base is the path without extension. The texts of
    // .mvk, .cpi and .mvp reappear in the call log when they are run, while .mvc, .mvx and .mvr
    // describe the main, first auxiliary and second auxiliary connection.
    void write_site(const std::string& base, const std::string& setup) {
        ASSERT_TRUE(spit(base + ".mvs", setup));
        ASSERT_TRUE(spit(base + ".mvk", "keys"));
        ASSERT_TRUE(spit(base + ".cpi", "cpi"));
        ASSERT_TRUE(spit(base + ".mvc", "[Host A]\nhost-name = alpha\n"));
        ASSERT_TRUE(spit(base + ".mvx", "[Printer]\n"));
        ASSERT_TRUE(spit(base + ".mvr", "[Reader]\n"));
        ASSERT_TRUE(spit(base + ".mvp", "pad"));
    }
};

TEST_F(SetupLoadTest, NameLoadsItsSetupFileThenItsCompanionsInOrder) {
    write_site(dir + "/site", "[Terminal Settings]\nLocal-Echo = On\n");
    reset_setup_to_defaults();
    clear_first_setup();
    // The call counts are cleared after the preparation, so the count of key table resets checked
    // below belongs to the load alone.
    hooks_reset_log();
    EXPECT_EQ(load_setup_file((dir + "/site").c_str(), 0), 1);
    // The order is part of the contract: keyboard, then cpi, then the three connections, then the
    // tapdeck and its pad, and the global buttons last.
    EXPECT_EQ(calls, (std::vector<std::string>{"script keys", "script cpi", "connection main",
                                               "connection aux1", "connection aux2",
                                               "hide tapdeck", "script pad",
                                               "global buttons off"}));
    // The name was given without extension, and the load remembers it with .mvs added.
    EXPECT_EQ(get_setup_file_name(), dir + "/site.mvs");
    EXPECT_EQ(get_setup_value(41), 1);
    EXPECT_TRUE(is_term_mode_on(65)) << "the values are applied";
    EXPECT_FALSE(is_setup_modified());
    // The section header of a connection file becomes the entry name of its session, so "[Host A]"
    // is found here and not among the keys.
    EXPECT_STREQ(main_record.entry_name, "Host A");
    EXPECT_STREQ(main_record.host_name, "alpha");
    EXPECT_STREQ(aux1_record.entry_name, "Printer");
    EXPECT_STREQ(aux2_record.entry_name, "Reader");
    EXPECT_EQ(hook_call_count("kbd_reset_key_table"), 1);

    calls.clear();
    // With this flag the three connection steps drop out and the remaining ones keep their order.
    EXPECT_EQ(load_setup_file((dir + "/site").c_str(), LOAD_SETUP_NO_CONNECTIONS), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"script keys", "script cpi", "hide tapdeck",
                                               "script pad", "global buttons off"}));
}

// A zero byte is read as a blank: what follows it in a setup or connection file still counts,
// so a later save does not write defaults over it.
TEST_F(SetupLoadTest, ZeroByteInASetupOrConnectionFileIsABlank) {
    using namespace std::string_literals;
    // The s suffix is needed: it makes a std::string that knows its length. A plain literal would
    // be cut at its first zero byte, and the file would lack the very lines under test.
    write_site(dir + "/site",
               "[Terminal Settings]\nAnswerback-Message = a\0b\n\0\nLocal-Echo = On\n"s);
    ASSERT_TRUE(spit(dir + "/site.mvc", "[Host A]\n\0\nhost-name = alpha\n"s));
    reset_setup_to_defaults();
    EXPECT_EQ(load_setup_file((dir + "/site").c_str(), 0), 1);
    // Local-Echo stands behind both zero bytes, so it is on only if the reader went past them. The
    // line made of a single zero byte counts as an empty line.
    EXPECT_EQ(get_setup_value(41), 1);
    EXPECT_STREQ(get_setup_string(SK_ANSWERBACK), "a b");
    EXPECT_STREQ(main_record.entry_name, "Host A");
    EXPECT_STREQ(main_record.host_name, "alpha");
    EXPECT_TRUE(bridge.messages.empty());
}

TEST_F(SetupLoadTest, NameNotFoundIsLookedForInTheInstallationFolder) {
    write_site(dir + "/shipped", "[Terminal Settings]\nLocal-Echo = On\n");
    // The folder override ends in a slash, and the setup is asked for by its bare name, which is
    // not found as given and so has to come from this folder.
    set_install_dir_override((dir + "/").c_str());
    reset_setup_to_defaults();
    EXPECT_EQ(load_setup_file("shipped.mvs", 0), 1);
    // The remembered name stays as it was asked for, without the installation folder, although the
    // setup and its companions were read from there.
    EXPECT_STREQ(get_setup_file_name(), "shipped.mvs");
    EXPECT_EQ(get_setup_value(41), 1);
    EXPECT_EQ(calls.front(), "script keys");
}

TEST_F(SetupLoadTest, MissingFileAnswersFailureAndTheDefaultsStillApply) {
    reset_setup_to_defaults();
    // Set beforehand so that the check below means something: a load clears the modified mark even
    // when it finds no file.
    set_setup_modified(true);
    hooks_reset_log();
    EXPECT_EQ(load_setup_file((dir + "/absent").c_str(), 0), 0);
    EXPECT_EQ(get_setup_value(41), 0);
    EXPECT_EQ(get_setup_value(SK_COLUMNS), 80);
    EXPECT_FALSE(is_setup_modified());
    // The key table and the menu texts are renewed exactly once although the load failed, so the
    // program ends up consistent with the defaults it now uses.
    EXPECT_EQ(hook_call_count("kbd_reset_key_table"), 1);
    EXPECT_EQ(hook_call_count("update_view_menu_texts"), 1);
}

TEST_F(SetupLoadTest, RightToLeftCopyingIsKeptOnlyByTheHebrewEdition) {
    const std::string setup = "[Terminal Settings]\nSmart-Copy = On\nCopy-Right-To-Left = On\n";
    ASSERT_TRUE(spit(path, setup));
    reset_setup_to_defaults();
    load_setup_file(path.c_str(), 0);
    // The file asks for both settings, but outside the Hebrew edition both are forced to 0, and
    // the terminal mode is not switched on either.
    EXPECT_EQ(get_setup_value(63), 0);
    EXPECT_EQ(get_setup_value(62), 0);
    EXPECT_FALSE(is_term_mode_on(80));

    // The same file is loaded again with nothing but the edition changed, so the different result
    // can come only from that.
    set_hebrew_edition();
    reset_setup_to_defaults();
    load_setup_file(path.c_str(), 0);
    EXPECT_EQ(get_setup_value(63), 1);
    EXPECT_EQ(get_setup_value(62), 1);
}

TEST_F(SetupLoadTest, SaveWritesTheSetupAndItsCompanions) {
    hook::kbd_save_keyboard_file_in.override_with([](const char* p, const char* e) {
        note(std::string("keyboard ") + p + " " + e);
        return true;
    });
    hook::func_save_beside_setup.override_with([](const char* p, const char* e, int f) {
        note(std::string("buttons ") + p + " " + e + " " + std::to_string(f));
        return true;
    });
    // The auxiliary connection files are expected below, so both auxiliary devices have to report
    // a session.
    hook::aux_has_session.override_with([](AuxDevice*) { return true; });
    reset_setup_to_defaults();
    set_default_session_params(&main_record);
    // The entry name becomes the section header of the .mvc file, which is how the save is
    // recognized below.
    set_session_string(&main_record, CS_ENTRY_NAME, "Saved");
    set_setup_modified(true);
    calls.clear();
    const std::string base = dir + "/saved";
    EXPECT_TRUE(save_setup_file(base.c_str()));
    EXPECT_FALSE(is_setup_modified());
    EXPECT_TRUE(regular_file_exists((base + ".mvs").c_str()));
    EXPECT_NE(slurp(base + ".mvc").find("[Saved]"), std::string::npos);
    EXPECT_TRUE(regular_file_exists((base + ".mvx").c_str()));
    EXPECT_TRUE(regular_file_exists((base + ".mvr").c_str()));
    // The keyboard and button savers get the full name of the setup file and the extension to use
    // instead, and work out their own file name from these.
    EXPECT_NE(std::find(calls.begin(), calls.end(), "keyboard " + base + ".mvs mvk"), calls.end());
    EXPECT_EQ(calls.back(), "buttons " + base + ".mvs mvp 1");

    calls.clear();
    // With this emulation class the second save goes another way: softkeys and buttons are stored
    // by their own functions. The counts cover both saves, so func_save_beside_setup staying at 1
    // shows that only the first save called it.
    store_term_mode_value(TM_EMULATION_CLASS, 16);
    save_setup_file(base.c_str());
    EXPECT_EQ(hook_call_count("hp_save_softkeys"), 1);
    EXPECT_EQ(hook_call_count("func_save_for_setup"), 1);
    EXPECT_EQ(hook_call_count("func_save_beside_setup"), 1);
}

// ---- A save that cannot be written.

// The message's first line names the setup file and the reason; the companions may follow.
int save_failure_outcome(RecordingBridge& bridge, const std::string& base, const std::string& old,
                         const std::string& reason) {
    // Answers by a code, since two callers run this in a forked child where a failed EXPECT would
    // not reach the parent. 0 means that the failure was handled as expected, 10 that the save
    // claimed success, 11 a wrong message, 12 a changed old file and 13 a lost modified mark.
    set_setup_modified(true);
    bridge.answers = {1};
    bridge.messages.clear();
    bool saved = save_setup_file(base.c_str());
    if (saved)
        return 10;
    // When the message has only one line, find gives npos and substr takes the whole text, so both
    // forms are compared correctly.
    if (bridge.messages.size() != 1 ||
        bridge.messages[0].substr(0, bridge.messages[0].find('\n')) !=
            "Unable to save setup file " + base + ".mvs: " + reason + ".")
        return 11;
    if (slurp(base + ".mvs") != old)
        return 12;
    if (!is_setup_modified())
        return 13;
    return 0;
}

// Runs body in a child process with a tmpfs of its own at folder; 77 when no tmpfs can be
// mounted here.
int in_private_tmpfs(const std::string& folder, const char* options,
                     const std::function<int()>& body) {
    pid_t pid = fork();
    if (pid == 0) {
        // The child gets its own mount namespace, and its mounts are made private before the tmpfs
        // is added; with shared mounts the tmpfs could spread to the rest of the system. The tmpfs
        // disappears with the namespace when the child ends, so nothing has to be unmounted.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", folder.c_str(), "tmpfs", 0, options) != 0)
            _exit(77);
        // _exit and not exit: the child is a copy of the test program and must not run its exit
        // handlers or write out buffered output a second time. The result of body has to fit an
        // exit status, 0 to 255, and should not be 77.
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal has no exit status and is reported as -1, which matches neither
    // success nor "not mountable".
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(SetupFileTest, SaveOntoAReadOnlyOrFullFileSystemKeepsTheOldFile) {
    const std::string mount_point = dir + "/mnt";
    ASSERT_EQ(mkdir(mount_point.c_str(), 0700), 0);
    const std::string base = mount_point + "/site";
    const std::string old = "\n[Terminal Settings]\nLocal-Echo = On\n";
    hook::sys_get_font_spec_copy.override_with([](UserFont*) {});

    int read_only = in_private_tmpfs(mount_point, "size=64k", [&] {
        // The old file must be written before the remount, since afterwards nothing can be. 20
        // stands for a failed preparation and keeps it apart from the codes of
        // save_failure_outcome.
        if (!spit(base + ".mvs", old) ||
            mount("tmpfs", mount_point.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k") != 0)
            return 20;
        return save_failure_outcome(bridge, base, old, "Read-only file system");
    });
    int full = in_private_tmpfs(mount_point, "size=16k", [&] {
        if (!spit(base + ".mvs", old))
            return 20;
        // Fill what is left.
        std::ofstream filler(mount_point + "/filler", std::ios::binary);
        std::string block(4096, 'x');
        // Writes 4096-byte blocks until the stream fails. The limit of 64 blocks is 256 KiB, well
        // over the 16 KiB of the mount, so it only guards against an endless loop. The flush after
        // each block makes the lack of space show in the loop.
        for (int i = 0;
             i < 64 && filler.write(block.data(), static_cast<std::streamsize>(block.size())); ++i)
            filler.flush();
        return save_failure_outcome(bridge, base, old, "No space left on device");
    });
    // The results are judged only when both mounts worked; otherwise a note is printed and the
    // forms below, which need no special rights, still run.
    if (read_only == 77 || full == 77) {
        std::cout << "[ NOTE ] no tmpfs could be mounted here; only the write-failure and "
                     "folder-is-a-file forms ran\n";
    } else {
        std::cout << "[ NOTE ] read-only and full tmpfs mounts ran\n";
        EXPECT_EQ(read_only, 0) << "read-only mount";
        EXPECT_EQ(full, 0) << "full file system";
    }

    // The same failure without a mount: a write that fails half-way, and a folder that is a
    // plain file.
    const std::string here = dir + "/site";
    ASSERT_TRUE(spit(here + ".mvs", old));
    // Static because the replacement must be a plain function pointer, so the lambda cannot
    // capture a counter. It is set to 0 separately for the case that the test runs more than once
    // in a process.
    static int writes;
    writes = 0;
    set_file_write_function(
        [](const void* data, size_t size, size_t count, FILE* stream) -> size_t {
            // Only the third write fails, after two have gone through. By then new content has
            // been partly written, and the old file must nevertheless be whole. errno supplies the
            // reason that the message quotes.
            if (++writes == 3) {
                errno = ENOSPC;
                return 0;
            }
            return std::fwrite(data, size, count, stream);
        });
    EXPECT_EQ(save_failure_outcome(bridge, here, old, "No space left on device"), 0)
        << "a write failing half-way";
    // The replacement applies to the whole process, so it is taken out here, before later saves
    // would go through it.
    set_file_write_function(nullptr);

    ASSERT_TRUE(spit(dir + "/plain", "not a folder"));
    // A path that goes through a plain file as if it were a folder fails even for root, so this
    // form works whoever runs the tests.
    const std::string inside = dir + "/plain/site";
    set_setup_modified(true);
    bridge.answers = {1};
    bridge.messages.clear();
    EXPECT_FALSE(save_setup_file(inside.c_str()));
    ASSERT_EQ(bridge.messages.size(), 1u);
    // rfind with position 0 looks only at the beginning, which makes this a "starts with" test.
    // What follows is left open because companion files may be named there.
    EXPECT_EQ(bridge.messages[0].rfind("Unable to save setup file " + inside +
                                           ".mvs: Not a directory.",
                                       0),
              0u)
        << bridge.messages[0];
    EXPECT_TRUE(is_setup_modified());
}

// ---- The first setup.

TEST_F(SetupLoadTest, FirstSetupCreatesTheSessionAndLoadsTheNamedFile) {
    // Without a current session, init_session_setup has to create one; the hook below hands out
    // the main record for it.
    set_current_session(nullptr);
    hook::session_create.override_with([](const void*, int edition, const char* name, int flags) {
        note("create " + std::to_string(edition) + " " + name + " " + std::to_string(flags));
        return as_session(&main_record);
    });
    hook::func_load_defaults.override_with([] { note("button defaults"); });
    hook::kbd_run_keyboard_file.override_with([] { note("keyboard file"); });
    hook::func_load_global_file.override_with([] { note("global buttons"); });
    ASSERT_TRUE(spit(path, "[Terminal Settings]\nLocal-Echo = On\n"));
    set_setup_file_name(path.c_str());
    init_session_setup("first", 4);
    EXPECT_EQ(get_current_session(), as_session(&main_record));
    // The session comes first, then button defaults and the keyboard file, then the setup load,
    // and the global buttons at the very end. The two arguments of init_session_setup show up here
    // as "first" and 4.
    EXPECT_EQ(calls.front(), "create 1 first 4");
    EXPECT_EQ(calls[1], "button defaults");
    EXPECT_EQ(calls[2], "keyboard file");
    EXPECT_EQ(calls.back(), "global buttons");
    EXPECT_EQ(get_setup_file_name(), path);
    EXPECT_EQ(get_setup_value(41), 1);
    EXPECT_FALSE(is_first_setup());

    calls.clear();
    // A session exists by now and the first setup is over, so neither a second session nor a
    // second load of the button defaults may happen.
    init_session_setup("again", 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "button defaults"), 0);
    EXPECT_EQ(hook_call_count("session_create"), 1);
}

TEST_F(SetupLoadTest, SessionThatCannotBeMadeIsReported) {
    set_current_session(nullptr);
    hook::session_create.override_with(
        [](const void*, int, const char*, int) -> Session* { return nullptr; });
    bridge.answers = {1};
    init_session_setup("first", 0);
    // Exactly one message, and init_session_setup returns to its caller: ending the program is
    // left to the user.
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_EQ(bridge.messages[0],
              "An error has occurred during Melvoro initialization.\nPlease exit and restart.");
}

TEST_F(SetupLoadTest, CompanionFilesRunWhenTheyHoldText) {
    ASSERT_TRUE(spit(dir + "/c.mvk", ""));
    ASSERT_TRUE(spit(dir + "/c.cpi", "run x"));
    // Three results for one setup name, whose extension is exchanged for the given one: the
    // missing mvp gives false, the empty mvk gives true but runs nothing, and the cpi with text
    // gives true and is run.
    EXPECT_FALSE(run_setup_companion_file((dir + "/c.mvs").c_str(), "mvp"));
    EXPECT_TRUE(run_setup_companion_file((dir + "/c.mvs").c_str(), "mvk"));
    EXPECT_TRUE(run_setup_companion_file((dir + "/c.mvs").c_str(), "cpi"));
    EXPECT_EQ(calls, std::vector<std::string>{"script run x"});
}

// ---- Setup files that are there but give no setup.

TEST_F(SetupLoadTest, UnusableSetupFileIsNamedAndKeptUntilTheUserSaves) {
    enum Kind { Text, Folder, LinkLoop, NoPermission };
    struct Case {
        const char* name;
        Kind kind;
        const char* text;
        const char* problem;
    };
    const Case cases[] = {
        {"garbage", Text, "\x01\x02 not a setup\nLocal-Echo = On\n", "holds no setup"},
        {"empty", Text, "", "holds no setup"},
        {"folder", Folder, nullptr, "is a folder"},
        {"unreadable (link loop)", LinkLoop, nullptr,
         "cannot be read (Too many levels of symbolic links)"},
        {"unreadable (no permission)", NoPermission, "[Terminal Settings]\nLocal-Echo = On\n",
         "cannot be read (Permission denied)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Root reads a file without read permission; the link loop stands for it then.
        if (c.kind == NoPermission && geteuid() == 0)
            continue;
        const std::string path = dir + "/bad.mvs";
        // The case before may have left a file, a folder or a link under this name, and the next
        // one needs the name free.
        remove_tree(path);
        switch (c.kind) {
            case Text:
            case NoPermission:
                ASSERT_TRUE(spit(path, c.text));
                if (c.kind == NoPermission) {
                    ASSERT_EQ(chmod(path.c_str(), 0), 0);
                }
                break;
            case Folder:
                ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
                break;
            case LinkLoop:
                // A link that points to itself: following it never reaches a file, so opening it
                // fails with the "too many levels" error for root as well.
                ASSERT_EQ(symlink(path.c_str(), path.c_str()), 0);
                break;
        }
        bridge.messages.clear();
        bridge.answers = {IDOK};
        reset_setup_to_defaults();
        EXPECT_EQ(load_setup_file(path.c_str(), 0), 0);
        ASSERT_EQ(bridge.messages.size(), 1u);
        // The whole text is compared: it names the file and the problem and tells the user that
        // the file is kept until they save.
        EXPECT_EQ(bridge.messages[0], "The setup file \"" + path + "\" " + c.problem +
                                          ", so its settings were not loaded. It is not saved "
                                          "over unless you save the setup yourself.");
        EXPECT_EQ(get_setup_value(41), 0) << "the defaults apply";
        // This is what protects the user's file: after a load that found something unusable, a
        // save that nobody asked for is not allowed.
        EXPECT_FALSE(may_save_setup_unasked());
        // Only these cases leave a readable file to compare; a folder, a link loop and a file
        // without permissions cannot be read back.
        if (c.kind == Text) {
            EXPECT_EQ(slurp(path), c.text);
        }
    }

    // The user's own save writes the file, and later saves need not ask.
    const std::string path = dir + "/bad.mvs";
    remove_tree(path);
    ASSERT_TRUE(spit(path, "garbage"));
    bridge.answers = {IDOK};
    load_setup_file(path.c_str(), 0);
    ASSERT_FALSE(may_save_setup_unasked());
    // A save requested by the user overrides the protection. It replaces the garbage with a real
    // setup and, once done, lifts the ban on unasked saves.
    EXPECT_TRUE(save_setup_file(path.c_str()));
    EXPECT_NE(slurp(path).find("[Terminal Settings]"), std::string::npos);
    EXPECT_TRUE(may_save_setup_unasked());

    // A missing file is the first start: nothing to say, and the setup may be saved.
    bridge.messages.clear();
    EXPECT_EQ(load_setup_file((dir + "/new").c_str(), 0), 0);
    EXPECT_TRUE(bridge.messages.empty());
    EXPECT_TRUE(may_save_setup_unasked());
}

}  // namespace

namespace {

// ---- Files the user wrote by hand survive a load and a save.

TEST_F(SetupLoadTest, SavesKeepWhatTheUserWroteOrSayWhyNot) {
    // The UTF-8 byte order mark. A reader that took it for part of the first line would miss that
    // line's section, so one case puts it in front of both files.
    const std::string bom = "\xEF\xBB\xBF";
    const std::string setup = "; my settings\n[Terminal Settings]\nLocal-Echo = On\n"
                              "Future-Key = 1\n\n[Mine]\nanything = goes\n";
    const std::string connection = "[Host A]\n# the lab\nhost-name = alpha\nfuture = 2\n";
    enum Arrange { Plain, SetupReadOnly, ConnectionReadOnly, ConnectionFolder, DanglingLink };
    // A pair of files and what a load followed by a save must do with them: the save's result, the
    // part of the message that names the obstacle, and the pieces of text that have to be found in
    // the files afterwards.
    struct Case {
        const char* name;
        std::string setup;       // site.mvs
        std::string connection;  // site.mvc
        Arrange arrange;
        bool saved;
        const char* message;    // the part of the one message; null: none
        std::vector<std::string> kept_in_setup;
        std::vector<std::string> kept_in_connection;
    };
    // setup.substr(0, 49) covers the comment line (14 bytes), the section header (20) and
    // "Local-Echo = On" without its line end (15). These must stay together, in this order and at
    // the top of their section.
    const Case cases[] = {
        {"unknown keys, sections and comments", setup, connection, Plain, true, nullptr,
         {setup.substr(0, 49), "[Mine]\nanything = goes\n"},
         {"[Host A]\n# the lab\nhost-name = alpha\nfuture = 2\n"}},
        {"byte order marks", bom + setup, bom + connection, Plain, true, nullptr,
         {bom + "; my settings\n[Terminal Settings]\nLocal-Echo = On\n"},
         {bom + "[Host A]\n# the lab\nhost-name = alpha\n"}},
        {"keys before any section of the connection file", setup, "host-name = alpha\n", Plain,
         false, ".mvc: it could not be loaded (it holds no connection section)", {},
         {"host-name = alpha\n"}},
        {"a connection file of comments alone", setup, "; to do\n", Plain, true, nullptr, {},
         {"; to do\n"}},
        {"a connection file that cannot be read", setup, "", ConnectionFolder, false,
         ".mvc: it is a folder", {}, {}},
        {"a read-only setup file", setup, connection, SetupReadOnly, false,
         ".mvs: the file is read-only", {setup}, {}},
        {"a read-only companion", setup, connection, ConnectionReadOnly, false,
         ".mvc: the file is read-only", {}, {connection}},
        {"a link to a file not made yet", "", connection, DanglingLink, true, nullptr,
         {"[Terminal Settings]\n"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = dir + "/site";
        for (const char* ext : {".mvs", ".mvc", ".mvk", ".mvp", ".cpi"})
            remove_tree(base + ext);
        remove_tree(dir + "/dotfiles");
        ASSERT_EQ(mkdir((dir + "/dotfiles").c_str(), 0700), 0);
        // The link target is relative and so is looked up beside the link. The dotfiles folder
        // exists but the file in it does not, and the save has to create it there.
        if (c.arrange == DanglingLink)
            ASSERT_EQ(symlink("dotfiles/site.mvs", (base + ".mvs").c_str()), 0);
        else
            ASSERT_TRUE(spit(base + ".mvs", c.setup));
        if (c.arrange == ConnectionFolder)
            ASSERT_EQ(mkdir((base + ".mvc").c_str(), 0700), 0);
        else
            ASSERT_TRUE(spit(base + ".mvc", c.connection));
        // The rights are taken away only after both files are written, because the preparation
        // itself has to write them.
        if (c.arrange == SetupReadOnly)
            ASSERT_EQ(chmod((base + ".mvs").c_str(), 0444), 0);
        if (c.arrange == ConnectionReadOnly)
            ASSERT_EQ(chmod((base + ".mvc").c_str(), 0444), 0);

        reset_setup_to_defaults();
        main_record = ConnectionParams{};
        // Two answers are queued because the load and the save can each show a message, as with
        // the connection file that has no section.
        bridge.answers = {IDOK, IDOK};
        load_setup_file(base.c_str(), 0);
        if (c.setup.find("Local-Echo") != std::string::npos) {
            EXPECT_EQ(get_setup_value(41), 1) << "the first section is read";
        }
        if (c.connection.find("[Host A]") != std::string::npos) {
            EXPECT_STREQ(main_record.host_name, "alpha");
        }
        // Drops what the load had to say, so that the messages counted below come from the save.
        bridge.messages.clear();
        set_setup_modified(true);
        EXPECT_EQ(save_setup_file(base.c_str()), c.saved);
        if (c.message) {
            ASSERT_EQ(bridge.messages.size(), 1u);
            EXPECT_NE(bridge.messages[0].find(base + c.message), std::string::npos)
                << bridge.messages[0];
            // A save that could not write one of its files must not count as done, or the user's
            // changes could be lost without a further question.
            EXPECT_TRUE(is_setup_modified());
        } else {
            EXPECT_TRUE(bridge.messages.empty()) << testing::PrintToString(bridge.messages);
        }
        const std::string saved_setup = slurp(base + ".mvs");
        for (const std::string& kept : c.kept_in_setup)
            EXPECT_NE(saved_setup.find(kept), std::string::npos) << saved_setup;
        if (c.arrange != ConnectionFolder) {
            const std::string saved_connection = slurp(base + ".mvc");
            for (const std::string& kept : c.kept_in_connection)
                EXPECT_NE(saved_connection.find(kept), std::string::npos) << saved_connection;
        }
        if (c.arrange == DanglingLink) {
            struct stat st;
            // lstat looks at the link itself, where stat would follow it and report the new file.
            // A save that replaced the link with a plain file would be caught here.
            ASSERT_EQ(lstat((base + ".mvs").c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays a link";
            EXPECT_NE(slurp(dir + "/dotfiles/site.mvs").find("[Terminal Settings]"),
                      std::string::npos);
        }
        if (c.arrange == SetupReadOnly || c.arrange == ConnectionReadOnly) {
            chmod((base + ".mvs").c_str(), 0644);
            chmod((base + ".mvc").c_str(), 0644);
        }
    }
}

}  // namespace

namespace {

TEST_F(SetupLoadTest, UnusableValuesAreNamedOnceWithTheirLines) {
    // Local-Echo and Columns-Per-Screen have unusable values, and Normal has one colour name where
    // two are needed. Future-Key is merely unknown and must not be reported.
    ASSERT_TRUE(spit(path, "[Terminal Settings]\nLocal-Echo = Maybe\nColumns-Per-Screen = eighty\n"
                           "Future-Key = whatever\n[Colors]\nNormal = Yellow\n"));
    const std::string connection = dir + "/setup.mvc";
    ASSERT_TRUE(spit(connection, "; mine\n[H]\nhost-name = x\nsecurity-type = sssh\n"));
    reset_setup_to_defaults();
    bridge.answers = {IDOK, IDOK};
    // Unusable values do not make the load fail: the good part is in force and the answer is still
    // 1.
    EXPECT_EQ(load_setup_file(path.c_str(), 0), 1);
    ASSERT_EQ(bridge.messages.size(), 2u);
    EXPECT_EQ(bridge.messages[1],
              "The connection file \"" + connection +
                  "\" holds values that cannot be used. They were left out, and the next save "
                  "writes the current connection in their place:\nline 4: security-type = sssh");
    EXPECT_EQ(bridge.messages[0],
              "The setup file \"" + path +
                  "\" holds values that cannot be used. They were left out, and the next save "
                  "writes the current settings in their place:\nline 2: Local-Echo = Maybe\n"
                  "line 3: Columns-Per-Screen = eighty\nline 6: Normal = Yellow");
    EXPECT_EQ(get_setup_value(SK_COLUMNS), 80);
}

// Texts of the connection files longer than their fields: the load names each (file, line, key,
// the field's size), the session holds their start, and a setup save, also after a change of
// another field, leaves the user's lines as they were.
TEST_F(SetupLoadTest, LongConnectionTextsAreNamedAndKeptBySetupSaves) {
    // Both auxiliary devices claim a session, so a save handles .mvx too and could damage the long
    // device name in it.
    hook::aux_has_session.override_with([](AuxDevice*) { return true; });
    const std::string user = "firstname.middlename.lastname@subsidiary.corp.example.com";
    const std::string host = std::string(306, 'h') + ".com";
    const std::string key_file = "/home/" + std::string(288, 'k') + "/id_ed25519";
    const std::string device = "/dev/serial/by-id/" + std::string(40, 'd');
    const std::string main_lines = "; mine\n[Work]\ncomm-type = telnet\nhost-name = " + host +
                                   "\nsecurity-type = ssh\nssh-key-file = " + key_file +
                                   "\nssh-username = " + user + "\n";
    const std::string aux_lines =
        "[Printer]\ncomm-type = com\nserial-device-name = " + device + "\n";
    // The messages below quote these sizes as plain numbers, so a change of the sample texts is
    // caught here first. The host is 306 letters and ".com", 310 in all; the key file is 6 + 288 +
    // 11 = 305.
    ASSERT_EQ(host.size(), 310u);
    ASSERT_EQ(key_file.size(), 305u);
    ASSERT_EQ(user.size(), 57u);
    const std::string base = dir + "/setup";
    ASSERT_TRUE(spit(base + ".mvc", main_lines));
    ASSERT_TRUE(spit(base + ".mvx", aux_lines));
    reset_setup_to_defaults();
    bridge.answers = {IDOK, IDOK};
    // No setup file was written at this path. The load still reads the connection files beside it,
    // and the missing setup adds no message of its own.
    load_setup_file(path.c_str(), 0);
    const std::string told = "\" holds values longer than the program can use. Only the start "
                             "of each is in use (a connection uses that), and the file keeps the "
                             "whole value unless you change it:";
    EXPECT_EQ(bridge.messages,
              (std::vector<std::string>{
                  "The connection file \"" + base + ".mvc" + told +
                      "\nline 4: host-name has 310 bytes, its field holds 300"
                      "\nline 6: ssh-key-file has 305 bytes, its field holds 260"
                      "\nline 7: ssh-username has 57 bytes, its field holds 50",
                  "The connection file \"" + base + ".mvx" + told +
                      "\nline 3: serial-device-name has 58 bytes, its field holds 50"}));
    // The session works with the cut text, 300 of the 310 bytes, while the file keeps the whole.
    // The save therefore must not simply write back what the session holds.
    EXPECT_EQ(std::string(main_record.host_name), host.substr(0, CONN_HOST_MAX));
    EXPECT_EQ(std::string(main_record.ssh_username), user.substr(0, CONN_NAME50_MAX));

    set_setup_modified(true);
    EXPECT_TRUE(save_setup_file(path.c_str()));
    // Finding the text at position 0 means that the user's lines open the file unchanged; the save
    // may add lines behind them.
    EXPECT_EQ(slurp(base + ".mvc").find(main_lines), 0u) << slurp(base + ".mvc");
    EXPECT_EQ(slurp(base + ".mvx").find(aux_lines), 0u) << slurp(base + ".mvx");
    // Now a neighbouring field really changes. The port has to reach the file without the long
    // lines around it being written anew from their cut values.
    set_session_param(&main_record, CP_TELNET_PORT, 2323);
    EXPECT_TRUE(save_setup_file(path.c_str()));
    const std::string saved = slurp(base + ".mvc");
    EXPECT_EQ(saved.find(main_lines), 0u) << saved;
    EXPECT_NE(saved.find("\ntelnet-port = 2323\n"), std::string::npos) << saved;
}

}  // namespace

namespace {

// Every text setting of fixed size that the setup file holds, longer than its field: the load
// names each (file, line, key, the field's size, never the value), the setting holds the start,
// and a setup save with nothing changed, and after a change of another setting, leaves the
// user's line as it was; a change of that setting writes the new text.
TEST_F(SetupLoadTest, LongSetupTextsAreNamedAndKeptBySetupSaves) {
    // One text setting: where it stands in the file, how many bytes its field holds, and how to
    // set and read it. This lets one loop test settings that are kept in quite different places.
    struct LongText {
        std::string section;
        std::string key;
        int size;
        bool written;  // false: an old name or a key the writer leaves out
        std::function<void(const char*)> set;
        std::function<std::string()> get;
    };
    std::vector<LongText> rows;
    // The table ends at an entry with a negative key. A setting can have several entries; only its
    // first name is used by the writer, so the others are tested for reading alone.
    for (const SetupKeyEntry* e = setup_key_table; e->key >= 0; ++e) {
        if (e->type != SETUP_TEXT)
            continue;
        const int key = e->key;
        rows.push_back({"Terminal Settings", e->name, setup_string_limit(key),
                        setup_key_first_entry(key) == e && key != SK_CONNECTION_NAME,
                        [key](const char* text) { set_setup_string(key, text); },
                        [key] { return std::string(get_setup_string(key)); }});
    }
    // Every text setting of the store is in the file under a name.
    for (int key = 0; key < SETUP_KEY_COUNT; ++key)
        if (setup_string_limit(key) >= 0)
            EXPECT_NE(setup_key_first_entry(key), nullptr) << key;
    rows.push_back({"User Defined Font", "FaceName", FONT_FACE_MAX, true,
                    [](const char* text) {
                        // As the font dialog does: the window's font, which a save collects.
                        UserFont font{};
                        // Starts from the present font, so that only the face name changes and the
                        // other font values do not make further lines differ.
                        hook::sys_get_font_spec_copy(&font);
                        std::snprintf(font.face_name, sizeof font.face_name, "%s", text);
                        hook::sys_set_font_spec(&font);
                    },
                    [] { return std::string(get_setup_record().user_font.face_name); }});
    const IndFileSettings& ind = indfile_settings();
    const std::pair<const char*, std::pair<int, void (*)(const char*)>> indfile_texts[] = {
        {"IND$FILE-Local-File-Name", {INDFILE_LOCAL_FILE_MAX, &indfile_set_local_file_name}},
        {"IND$FILE-Remote-File-Name", {INDFILE_REMOTE_FILE_MAX, &indfile_set_remote_file_name}},
        {"IND$FILE-Get-Additional-Options",
         {INDFILE_GET_OPTIONS_MAX, &indfile_set_get_additional_options}},
        {"IND$FILE-CMS-Command", {INDFILE_COMMAND_MAX, &indfile_set_cms_command}},
        {"IND$FILE-TSO-Command", {INDFILE_COMMAND_MAX, &indfile_set_tso_command}},
        {"IND$FILE-CICS-Command", {INDFILE_COMMAND_MAX, &indfile_set_cics_command}},
    };
    // In the same order as indfile_texts, since the loop pairs the two arrays by index. The
    // pointers lead into the live settings, so a getter sees the value after each load.
    const char* const indfile_fields[] = {ind.local_file_name, ind.remote_file_name,
                                          ind.get_additional_options, ind.cms_command,
                                          ind.tso_command, ind.cics_command};
    for (std::size_t i = 0; i < 6; ++i) {
        const char* field = indfile_fields[i];
        rows.push_back({"3270 IND$FILE", indfile_texts[i].first, indfile_texts[i].second.first,
                        true, indfile_texts[i].second.second,
                        [field] { return std::string(field); }});
    }

    for (const LongText& row : rows) {
        SCOPED_TRACE(row.key);
        std::string value;
        // Builds a value 9 bytes longer than its field, for example 59 bytes for a field of 50.
        // The running size between the words keeps the text from repeating evenly, so a piece cut
        // at the wrong place is noticed.
        while (value.size() < static_cast<std::size_t>(row.size) + 9)
            value += "Secret" + std::to_string(value.size()) + "/";
        value.resize(static_cast<std::size_t>(row.size) + 9);
        const std::string line = row.key + " = " + value + "\n";
        const std::string start = "; mine\n[" + row.section + "]\n" + line;
        const bool terminal = row.section == "Terminal Settings";
        // Companions saved for the previous row would be loaded with this one and could add
        // messages to the single one expected.
        for (const char* companion : {".mvc", ".mvx", ".mvr", ".mvk", ".mvp"})
            remove_tree(dir + "/setup" + companion);
        ASSERT_TRUE(spit(path, start + (terminal ? "" : "[Terminal Settings]\n") +
                                   "Local-Echo = Off\n"));
        reset_setup_to_defaults();
        bridge.messages.clear();
        bridge.answers = {IDOK};
        load_setup_file(path.c_str(), 0);
        EXPECT_EQ(bridge.messages.size(), 1u) << testing::PrintToString(bridge.messages);
        // The count above is an EXPECT and does not stop the test, so an empty list must not be
        // indexed here.
        const std::string told = bridge.messages.empty() ? "" : bridge.messages[0];
        EXPECT_NE(told.find("\"" + path + "\""), std::string::npos) << told;
        EXPECT_NE(told.find("\nline 3: " + row.key + " has " + std::to_string(value.size()) +
                            " bytes, its field holds " + std::to_string(row.size)),
                  std::string::npos)
            << told;
        // The first six bytes are "Secret". The message may give the key and the sizes, but such a
        // text can be private and must not appear on the screen.
        EXPECT_EQ(told.find(value.substr(0, 6)), std::string::npos) << "never the value";
        EXPECT_EQ(row.get(), value.substr(0, static_cast<std::size_t>(row.size)));
        // The reader knows these names but the writer leaves them out, so the save checks below do
        // not apply.
        if (!row.written)
            continue;

        // First save, with nothing changed: comment, header and long line must still open the file
        // exactly as the user wrote them.
        EXPECT_TRUE(save_setup_file(path.c_str()));
        EXPECT_EQ(slurp(path).find(start), 0u) << slurp(path);
        // Changes a different setting in the record and in the running terminal, so that the
        // second save has something to write while the long value stays untouched.
        set_setup_value(41, 1);
        apply_setup_value(41);
        EXPECT_TRUE(save_setup_file(path.c_str()));
        std::string saved = slurp(path);
        EXPECT_EQ(saved.find(start), 0u) << saved;
        EXPECT_NE(saved.find("\nLocal-Echo = On\n"), std::string::npos) << saved;

        // Once the setting itself changes, the kept line has served its purpose: the old text must
        // be gone and the new one must stand in its place, directly below the section header.
        row.set("new");
        EXPECT_TRUE(save_setup_file(path.c_str()));
        saved = slurp(path);
        EXPECT_EQ(saved.find(line), std::string::npos) << saved;
        EXPECT_NE(saved.find("[" + row.section + "]\n" + row.key + " = new\n"),
                  std::string::npos)
            << saved;
    }
}

}  // namespace
