/*
 * Exercises saving the key table as a script of "key" commands, running that script again, and
 * loading locale files. The usual path is: change the table, take a snapshot, save, reset the
 * table to its defaults, run the saved file and compare with the snapshot. A save merges with the
 * file already in place, so many tests write a user's file first and then check which of its lines
 * survive. All files live in a temporary folder that also serves as the install folder, and
 * messages to the user are collected by the bridge, with answers queued beforehand.
 */
#include "display/keyboard_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "comm/comm_hooks.h"
#include "display/key_codes.h"
#include "display/keyboard_layouts.h"
#include "engine/emulator.h"
#include "engine/term_modes.h"
#include "settings/hooks.h"
#include "settings/ini_file.h"
#include "settings/install_dir.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"
#include "support/melvoro_test.h"
#include "support/temp_dir.h"
#include "shift_states.h"

namespace {

// Splits at line feeds only, so a carriage return stays at the end of its line and can be
// compared. Text after the last line feed is dropped: "a\nb" gives just "a".
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

// Leaves out the two entries that stand for the folder itself and its parent, so an otherwise
// empty folder gives an empty list. A folder that can't be opened gives an empty list too.
std::vector<std::string> folder_entries(const std::string& dir) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

class KeyboardFileTest : public MelvoroTempDirTest {
protected:
    void SetUp() override {
        MelvoroTempDirTest::SetUp();
        // The order matters: the install folder is redirected before the keyboard exists, so
        // locale files are looked for under the temporary folder. The emulation class is stored
        // before the layout is loaded, because the layout depends on it, and the table reset then
        // copies the defaults into the current table.
        install_core_hooks();
        set_install_dir_override((dir + "/").c_str());
        ASSERT_TRUE(kbd_create_keyboard());
        kbd = get_keyboard();
        store_term_mode_value(TM_EMULATION_CLASS, class_xterm);
        kbd_load_default_layout(kbd);
        kbd_reset_key_table(kbd);
    }
    void TearDown() override {
        // The write function is global. Putting the normal one back here keeps a test that stopped
        // halfway from leaving its failing writer to the tests after it.
        set_file_write_function(nullptr);
        kbd_free_keyboard();
        set_install_dir_override(nullptr);
        MelvoroTempDirTest::TearDown();
    }
    static int index(const char* key, int state) {
        return make_key_index(pc_key_number(key), state);
    }
    std::string save() {
        // The name is fixed, so a file that a test put here beforehand is what the save merges
        // with, and a second save merges with the first.
        const std::string path = dir + "/site.mvk";
        EXPECT_TRUE(kbd_save_keyboard_file(kbd, path.c_str()));
        return slurp(path);
    }
    // Reads the saved file back as the program does when it loads the setup beside it: the
    // script language runs it. A line that fails shows its error, which the bridge reports.
    void read_back() {
        // The setup name is passed with its own extension and the keyboard extension beside it,
        // which leads to site.mvk. The .mvs file itself need not exist.
        ASSERT_TRUE(run_setup_companion_file((dir + "/site.mvs").c_str(),
                                             KEYBOARD_FILE_EXTENSION));
        EXPECT_TRUE(bridge.messages.empty());
    }
    // A copy of the whole current table, not pointers into it, because resetting the table frees
    // the strings it owns.
    struct Snapshot {
        std::vector<uint16_t> codes;
        std::vector<std::string> strings;
    };
    Snapshot snapshot() const {
        Snapshot s{std::vector<uint16_t>(kbd->current_table, kbd->current_table + KEY_TABLE_SIZE),
                   {}};
        // A missing string and an empty one both become "". The codes tell them apart, since an
        // entry with an empty command still carries the script command code.
        for (int row = 0; row < KEY_TABLE_SIZE; ++row)
            s.strings.push_back(kbd->current_strings[row] ? kbd->current_strings[row] : "");
        return s;
    }
    KeyboardMap* kbd = nullptr;
};

TEST_F(KeyboardFileTest, WrittenFileReadsBackToTheSameTable) {
    kbd_set_key_script_file(kbd, index("f1", CA), "a.msl");
    kbd_set_key_code(kbd, index("[", S0), host_key_code("pf1"));
    // The values are chosen so that each needs another way of writing: a named key, a control
    // character, a modifier bit, a character that is special to the script language, a byte above
    // 0x7F, and script text with and without paired braces.
    kbd_set_key_code(kbd, index("[", SH), 1);
    kbd_set_key_script_command(kbd, index("f1", S0), "ring-bell");
    kbd_set_key_script_command(kbd, index("f2", S0), "send {");  // braces that do not pair
    kbd_set_key_script_command(kbd, index("f3", S0), "");
    kbd_set_key_code(kbd, index("a", CT), 0x400 | '[');
    kbd_set_key_code(kbd, index("b", S0), '$');
    kbd_set_key_code(kbd, index("c", S0), 0);
    kbd_set_key_code(kbd, index("d", S0), 440);
    kbd_set_key_code(kbd, index(";", S0), '}');
    kbd_set_key_code(kbd, index("\\", CT), 0x200 | host_key_code("f13"));
    kbd_set_key_code(kbd, index("e", S0), 0xE9);
    kbd_set_key_code(kbd, index("f", S0), '<');
    kbd_set_key_code(kbd, index("g", S0), host_key_code("ibm-normal-screen"));
    // Mapped away and back: equal to the default again, so not written.
    kbd_set_key_code(kbd, index("h", S0), 'x');
    kbd_reset_key(kbd, index("h", S0));

    const std::string text = save();
    const std::vector<std::string> lines = lines_of(text);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "set keyboard-locale \"English (United States)\"");
    // In table order: shift state, then key number.
    const std::vector<std::string> expected = {
        "key e send \"\\xE9\"",
        "key \\[ send pf1",
        "key d send nop",
        "key f send less",
        "key g send ibm-normal-screen",
        "key \\; send \\}",
        "key c send null",
        "key b send \\$",
        "key f1 do {ring-bell}",
        "key f2 do \"send \\{\"",
        "key f3 do {}",
        "key shift+\\[ send \"\\x01\"",
        "key ctrl+\\\\ send shift+f13",
        "key ctrl+a send ctrl+\\[",
        "key ctrl+alt+f1 run {a.msl}",
    };
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected) << text;

    const Snapshot written = snapshot();
    kbd_reset_key_table(kbd);
    // The reset has to change something. Otherwise a file that sets nothing at all would pass the
    // comparison below.
    ASSERT_NE(snapshot().codes, written.codes);
    read_back();
    const Snapshot read = snapshot();
    EXPECT_EQ(read.codes, written.codes);
    EXPECT_EQ(read.strings, written.strings);
}

TEST_F(KeyboardFileTest, UnchangedTableWritesTheLocaleOnlyAndUnnamableCodesAreLeftOut) {
    EXPECT_EQ(save(), "set keyboard-locale \"English (United States)\"\n");
    // Codes that no "send" can name: a local function and an unnamed function code. A line
    // for them would not read back and would stop the rest of the file.
    kbd_set_key_code(kbd, index("f5", S0), 4608);
    kbd_set_key_code(kbd, index("f6", S0), 0x200 | 336);
    kbd_set_key_code(kbd, index("f7", S0), 'q');
    EXPECT_EQ(save(), "set keyboard-locale \"English (United States)\"\nkey f7 send q\n");
    // The locale name is written so that it reads back as it is: the file of that very name
    // is the one read.
    const char* odd = "a\"b$[c]";
    ASSERT_EQ(mkdir((dir + "/keyboards").c_str(), 0700), 0);
    std::string locale(KBD_LOCALE_FILE_SIZE, '\0');
    // A mark in the first table cell: once this file has been read, the cell holds 0x21, which
    // shows that the escaped name led to this very file.
    locale[0] = 0x21;
    ASSERT_TRUE(spit(dir + "/keyboards/" + kbd_locale_file_name(odd), locale));
    // The name is put into the keyboard directly, so the locale table is not loaded yet. Going
    // back to the default locale afterwards means that both the name and the mark can come only
    // from running the saved file.
    std::strcpy(kbd->locale_name, odd);
    EXPECT_EQ(lines_of(save())[0], "set keyboard-locale \"a\\\"b\\$\\[c\\]\"");
    kbd_set_default_locale(kbd);
    ASSERT_NE(kbd->locale_table[0], 0x21);
    read_back();
    EXPECT_STREQ(kbd_locale_name(kbd), odd);
    EXPECT_EQ(kbd->locale_table[0], 0x21);
}

TEST_F(KeyboardFileTest, SaveKeepsTheUsersCommentsAndCommandsInPlace) {
    const std::string path = dir + "/site.mvk";
    // The file is put in place but not run, so the table knows nothing of its f8 and f9
    // definitions. The save goes by the table and not by what the file says.
    ASSERT_TRUE(spit(path, "# my keys\nset keyboard-locale \"English (United States)\"\n"
                           "key f8 send r\nset status-line on\nkey f9 do {\n  beep\n}\n"));
    kbd_set_key_code(kbd, index("f7", S0), 'q');
    // The table holds f8 and f9 at their defaults: their definitions go, so that is what the
    // next start gives too. The new key goes after the locale, the setting before it.
    EXPECT_EQ(save(), "# my keys\nset keyboard-locale \"English (United States)\"\n"
                      "key f7 send q\nset status-line on\n");
}

// A key's definition over several lines is replaced where it stands when the key changes; lines
// inside a block or a command of the user's own stay. What the table held at the save is what
// the next start gives, save after save.
struct UsersBindingCase {
    const char* name;
    const char* file;
    // A plain function pointer, so the lambdas in the table below can't capture anything and get
    // the keyboard as their argument.
    void (*change)(KeyboardMap* kbd);
    std::vector<std::string> users_lines;  // lines the save leaves, in their order
};

// GoogleTest finds this by its name and prints the case name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const UsersBindingCase& c, std::ostream* os) { *os << c.name; }

// The same lookup as the fixture's index() for the unshifted state. It stands alone because that
// one is a protected member, which the lambdas of the table can't reach.
int f_key(const char* key) { return make_key_index(pc_key_number(key), S0); }

// The definitions that the save may replace stand by themselves at the top level of the file.
// Those inside an "if" block or sharing a line with another command must stay as written, even
// when the key they set has changed. The carriage returns in the expected lines are there because
// lines_of() keeps them.
const UsersBindingCase kUsersBindings[] = {
    {"KeyBoundOverSeveralLinesAfterOurs",
     "set keyboard-locale \"English (United States)\"\nkey f7 send q\nkey f6 do {\n  beep\n}\n",
     [](KeyboardMap* kbd) { kbd_set_key_code(kbd, f_key("f6"), 'z'); },
     {"key f7 send q", "key f6 send z"}},
    {"KeyBoundOverSeveralLinesBackToItsDefault",
     "set keyboard-locale \"English (United States)\"\nkey f7 send q\nkey f6 do {\n  beep\n}\n",
     [](KeyboardMap* kbd) { kbd_reset_key(kbd, f_key("f6")); },
     {"key f7 send q"}},
    {"KeyBoundOverSeveralLinesBeforeOurs",
     "key f6 do {\n  beep\n}\nset keyboard-locale \"English (United States)\"\nkey f7 send q\n",
     [](KeyboardMap* kbd) { kbd_set_key_code(kbd, f_key("f6"), 'z'); },
     {"key f6 send z", "set keyboard-locale \"English (United States)\"", "key f7 send q"}},
    {"KeyLineInABlockThatNeverRuns",
     "# mine\nif {0} {\n  key f8 send \"z\"\n}\nkey f7 send q\n",
     [](KeyboardMap* kbd) { kbd_set_key_code(kbd, f_key("f7"), 'r'); },
     {"# mine", "if {0} {", "  key f8 send \"z\"", "}"}},
    {"KeyLineInABlockThatRuns",
     "set keyboard-locale \"English (United States)\"\nkey f7 send q\r\nif {1} {\r\n"
     "  key f8 send \"z\"\r\n}\r\n",
     [](KeyboardMap* kbd) { kbd_set_key_code(kbd, f_key("f8"), 'y'); },
     {"if {1} {\r", "  key f8 send \"z\"\r", "}\r"}},
    {"KeyLineGoingOnAfterABackslash",
     "key f7 send q\nkey f5 send \\\n  b\n",
     [](KeyboardMap* kbd) { kbd_set_key_code(kbd, f_key("f5"), 'c'); },
     {"key f7 send q", "key f5 send c"}},
    {"TwoCommandsOnOneLine",
     "key f7 send q\nkey f9 send a; key f10 send b\n",
     [](KeyboardMap* kbd) {
         // The user's line stays and would still set f9 to "a" and f10 to "b". For the choices "c"
         // and "d" to hold at the next start, their new definitions have to run after it.
         kbd_set_key_code(kbd, f_key("f9"), 'c');
         kbd_set_key_code(kbd, f_key("f10"), 'd');
     },
     {"key f9 send a; key f10 send b"}},
};

class UsersBindingsTest : public KeyboardFileTest,
                          public testing::WithParamInterface<UsersBindingCase> {};

TEST_P(UsersBindingsTest, SaveKeepsTheUsersLinesAndTheChangeIsInForceAtTheNextStart) {
    const UsersBindingCase& c = GetParam();
    const std::string path = dir + "/site.mvk";
    ASSERT_TRUE(spit(path, c.file));
    // Running the file first puts the user's bindings into the table. Without it the save would
    // see the keys at their defaults and remove the definitions.
    read_back();  // the start
    c.change(kbd);
    const Snapshot chosen = snapshot();
    const std::string saved = save();
    // Every line the user wrote is there, in its order.
    const std::vector<std::string> lines = lines_of(saved);
    auto at = lines.begin();
    for (const std::string& line : c.users_lines) {
        // Each search starts from the line found last, so the user's lines must turn up in the
        // listed order. Other lines, such as the new definitions, may stand between them.
        at = std::find(at, lines.end(), line);
        ASSERT_NE(at, lines.end()) << "lost: " << line << "\n" << saved;
    }
    kbd_reset_key_table(kbd);
    read_back();  // the next start
    const Snapshot started = snapshot();
    EXPECT_EQ(started.codes, chosen.codes) << saved;
    EXPECT_EQ(started.strings, chosen.strings) << saved;
    // The table now comes from the saved file, so saving over that file must change nothing. If it
    // did, the file would grow or shift a little with each save.
    EXPECT_EQ(save(), saved) << "the next save writes the same";
}

INSTANTIATE_TEST_SUITE_P(MergeRows, UsersBindingsTest, testing::ValuesIn(kUsersBindings),
                         [](const testing::TestParamInfo<UsersBindingCase>& info) {
                             // The case name becomes part of the test name, so GoogleTest accepts
                             // only letters, digits and underscores in it, and no two cases may
                             // share one.
                             return std::string(info.param.name);
                         });

// The definitions of the keys stay as the user wrote them while the table holds what they set;
// a change replaces the one in force where it stands (a comment after it stays), a key defined
// twice alike keeps the user's own definition, and a new key goes after the key before it.
struct InPlaceCase {
    const char* name;
    const char* file;
    void (*change)(KeyboardMap* kbd);
    // The whole text expected after the save, compared byte for byte, so line ends and a missing
    // final line end count as well.
    const char* saved;
};

void PrintTo(const InPlaceCase& c, std::ostream* os) { *os << c.name; }

// Two definitions are alike when they give the same string, not when they are spelled alike. The
// block with "beep" on its own line holds a line feed, two spaces, "beep" and a line feed, just
// what "\x0A  beep\x0A" gives, so one of the two goes. The copy with the user's block or comment
// is the one that stays, whichever comes first.
const InPlaceCase kInPlace[] = {
    {"UnchangedBlockWithoutAFinalLineEnd", "# mine\r\nkey f5 do {\r\n  beep\r\n}",
     [](KeyboardMap*) {}, "# mine\r\nkey f5 do {\r\n  beep\r\n}"},
    {"UnchangedLinesInTheirOwnSpelling",
     "set keyboard-locale {English (United States)}\nkey F5 send \"a\" ;# mine\n"
     "key \\[ send pf1\nkey f6 do {beep; send \\x01}\nkey f1 default\n",
     [](KeyboardMap*) {},
     "set keyboard-locale {English (United States)}\nkey F5 send \"a\" ;# mine\n"
     "key \\[ send pf1\nkey f6 do {beep; send \\x01}\nkey f1 default\n"},
    {"ChangedBlock", "# mine\nkey f5 do {\n  beep\n}\n# between\nkey f7 send q\n",
     [](KeyboardMap* kbd) { kbd_set_key_code(kbd, f_key("f5"), 'z'); },
     "# mine\nkey f5 send z\n# between\nkey f7 send q\n"},
    {"ChangedKeyWithACommentAfterIt", "key f5 send q ;# my key\r\nkey f7 send r\r\n",
     [](KeyboardMap* kbd) { kbd_set_key_code(kbd, f_key("f5"), 'z'); },
     "key f5 send z ;# my key\r\nkey f7 send r\r\n"},
    {"ChangedKeyDefinedTwice", "key f5 send a\n# mine\nkey f5 send b\n",
     [](KeyboardMap* kbd) { kbd_set_key_code(kbd, f_key("f5"), 'z'); },
     "# mine\nkey f5 send z\n"},
    // An older save wrote the line of the table after the user's own definition.
    {"TwinOfAnOlderSaveFoldsIntoTheUsersBlock",
     "key f5 do {\n  beep\n}\n# mine\nkey f5 do \"\\x0A  beep\\x0A\"\n", [](KeyboardMap*) {},
     "key f5 do {\n  beep\n}\n# mine\n"},
    {"TwinOfAnOlderSaveFoldsIntoTheUsersComment",
     "key f5 send q\n# mine\nkey f5 send q ;# my key\n", [](KeyboardMap*) {},
     "# mine\nkey f5 send q ;# my key\n"},
    {"NewKeyAfterTheKeyBeforeIt", "key f5 send a\n# mine\nkey f9 send b\n",
     [](KeyboardMap* kbd) { kbd_set_key_code(kbd, f_key("f7"), 'c'); },
     "key f5 send a\nkey f7 send c\n# mine\nkey f9 send b\n"},
};

class InPlaceTest : public KeyboardFileTest, public testing::WithParamInterface<InPlaceCase> {};

TEST_P(InPlaceTest, SaveWritesOneDefinitionAKeyInTheUsersPlace) {
    const InPlaceCase& c = GetParam();
    ASSERT_TRUE(spit(dir + "/site.mvk", c.file));
    read_back();
    c.change(kbd);
    // Taken before the save, so it holds what the user chose; the restart below has to arrive at
    // the same codes and strings.
    const Snapshot chosen = snapshot();
    const std::string saved = save();
    EXPECT_EQ(saved, c.saved);
    kbd_reset_key_table(kbd);
    read_back();
    EXPECT_EQ(snapshot().codes, chosen.codes) << saved;
    EXPECT_EQ(snapshot().strings, chosen.strings) << saved;
    EXPECT_EQ(save(), saved) << "the next save writes the same";
}

INSTANTIATE_TEST_SUITE_P(Definitions, InPlaceTest, testing::ValuesIn(kInPlace),
                         [](const testing::TestParamInfo<InPlaceCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(KeyboardFileTest, FormatterWritesRecordedKeysAlone) {
    char buffer[64];
    // The result is the length of the text without its terminating zero: "ctrl+a" gives 6.
    EXPECT_EQ(format_key_command_text(0, 0, 0x400 | 'a', buffer, sizeof buffer), 6);
    EXPECT_STREQ(buffer, "ctrl+a");
    EXPECT_EQ(format_key_command_text(0, 0, 27, buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "esc");
    // A line that does not fit is refused whole.
    std::strcpy(buffer, "a long script command text");
    // The buffer holds 26 characters on entry but is passed as 20 bytes long. The call has to
    // return -1 and empty the buffer, since half a line could be run as a different command.
    EXPECT_EQ(format_key_command_text(7, 54, 4097, buffer, 20), -1);
    EXPECT_STREQ(buffer, "");
}

TEST_F(KeyboardFileTest, FailedSaveKeepsTheOldFileAndTheChangedMark) {
    const std::string setup = dir + "/site.mvs";
    const std::string path = dir + "/site.mvk";
    ASSERT_TRUE(spit(path, "old contents\n"));
    kbd_set_key_code(kbd, index("f7", S0), 'q');
    // Static, because the lambda becomes a plain function pointer and can't capture a local. It is
    // set to 0 separately so that a repeated run of the test starts counting afresh.
    static int writes;
    writes = 0;
    set_file_write_function([](const void* data, size_t size, size_t count, FILE* stream) {
        // The first write succeeds and the second fails as on a full disk, so the failure comes
        // when part of the new file is already written. That is the moment at which writing
        // straight over the old file would lose it.
        if (++writes == 2) {
            errno = ENOSPC;
            return size_t{0};
        }
        return std::fwrite(data, size, count, stream);
    });
    // Cleared first, so that the mark found set below can only come from the failed save.
    set_setup_modified(false);
    bridge.answers = {1};
    EXPECT_FALSE(kbd_save_keyboard_file_in(kbd, setup.c_str(), KEYBOARD_FILE_EXTENSION));
    EXPECT_EQ(slurp(path), "old contents\n");
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_EQ(bridge.messages[0], "Unable to save " + path + ": No space left on device.");
    EXPECT_TRUE(is_setup_modified());
    // The one entry left is the old site.mvk.
    EXPECT_EQ(folder_entries(dir).size(), 1u) << "no temporary file is left behind";

    set_file_write_function(nullptr);
    EXPECT_TRUE(kbd_save_keyboard_file_in(kbd, setup.c_str(), KEYBOARD_FILE_EXTENSION));
    EXPECT_EQ(lines_of(slurp(path)).back(), "key f7 send q");

    // A folder that is not there: nothing is written, and the user is told.
    bridge.answers = {1};
    EXPECT_FALSE(kbd_save_keyboard_file(kbd, (dir + "/none/site.mvk").c_str()));
    EXPECT_EQ(bridge.messages.size(), 2u);
}

// ---- Locale files.

TEST_F(KeyboardFileTest, LocaleNamesMapToFileNamesInsideTheKeyboardsFolder) {
    // Here " (" becomes "_-", ")" becomes "~" and a comma becomes "^", while the space inside
    // "United States" stays.
    EXPECT_EQ(kbd_locale_file_name("English (United States)"), "English_-United_States~.kbl");
    EXPECT_EQ(kbd_locale_file_name("a,b"), "a^b.kbl");
    const struct {
        const char* name;
        const char* kept;
    } cases[] = {
        {"English (United States)", "English (United States)"},
        {"../secret", "secret"},
        {"../../etc/passwd", "etcpasswd"},
        {"a/..b", "ab"},
        {"..../", ""},
        {"x...y", "x.y"},
    };
    // Cleaning drops slashes and each pair of dots. In "x...y" one pair goes and a single dot is
    // left, while "..../" loses everything and gives an empty name.
    for (const auto& c : cases)
        EXPECT_EQ(kbd_clean_locale_name(c.name), c.kept) << c.name;
}

TEST_F(KeyboardFileTest, MissingLocaleFileFallsBackWithANotice) {
    int16_t builtin[KBD_LOCALE_TABLE_SIZE];
    kbd_builtin_locale_table(builtin);
    EXPECT_EQ(std::memcmp(kbd->locale_table, builtin, sizeof builtin), 0);
    EXPECT_TRUE(bridge.messages.empty()) << "the built-in locale falls back silently";

    bridge.answers = {1};
    // A locale that can't be read does not leave the keyboard half changed: name and table both go
    // back to the built-in locale.
    kbd_set_locale(kbd, "Deutsch (Schweiz)");
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_EQ(bridge.messages[0], "Can't read keyboard locale file: Deutsch (Schweiz)");
    EXPECT_STREQ(kbd_locale_name(kbd), "English (United States)");
    EXPECT_EQ(std::memcmp(kbd->locale_table, builtin, sizeof builtin), 0);

    // A file of the wrong size is no locale file either.
    ASSERT_EQ(mkdir((dir + "/keyboards").c_str(), 0700), 0);
    ASSERT_TRUE(spit(dir + "/keyboards/Short.kbl", std::string(100, 'x')));
    bridge.answers = {1};
    kbd_set_locale(kbd, "Short");
    EXPECT_EQ(bridge.messages.back(), "Can't read keyboard locale file: Short");

    // A whole file is read into the table; its extra key list is kept when it has one.
    std::string data(KBD_LOCALE_FILE_SIZE, '\0');
    // Table cells are 16 bits with the low byte first, so 0x34 followed by 0x12 reads as 0x1234.
    data[0] = 0x34;
    data[1] = 0x12;
    // Byte offset of a cell in the extra key list: cell 2048 + 7 * 256 + 1 = 3841, at two bytes
    // each, is byte 7682. It must not be zero, as that would mean that the file has no list.
    const int extra = (2048 + 7 * 256 + 1) * 2;
    data[extra] = 7;
    // The literal is split after \xA7 because the "a" that follows is a hexadecimal digit and
    // would be read as part of the escape.
    ASSERT_TRUE(spit(dir + "/keyboards/Fran\xC3\xA7" "ais_-Suisse~.kbl", data));
    kbd_set_locale(kbd, "Fran\xC3\xA7" "ais (Suisse)");
    EXPECT_EQ(bridge.messages.size(), 2u);
    EXPECT_STREQ(kbd_locale_name(kbd), "Fran\xC3\xA7" "ais (Suisse)");
    EXPECT_EQ(kbd->locale_table[0], 0x1234);
    EXPECT_EQ(kbd->locale_table[2048 + 7 * 256 + 1], 7);
}

TEST_F(KeyboardFileTest, LocaleNameCannotReachOutsideTheKeyboardsFolder) {
    ASSERT_EQ(mkdir((dir + "/keyboards").c_str(), 0700), 0);
    // The file has the right size and would load if the name could climb out of the folder. Its
    // bytes are all "S" (0x53), so a cell of 0x5353 would give that away.
    const std::string secret(KBD_LOCALE_FILE_SIZE, 'S');
    ASSERT_TRUE(spit(dir + "/secret.kbl", secret));
    bridge.answers = {1};
    kbd_set_locale(kbd, "../secret");
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_EQ(bridge.messages[0], "Can't read keyboard locale file: secret");
    EXPECT_NE(kbd->locale_table[0], 0x5353);
    // The file of the cleaned name inside the folder is the one read.
    ASSERT_TRUE(spit(dir + "/keyboards/secret.kbl", std::string(KBD_LOCALE_FILE_SIZE, 'K')));
    kbd_set_locale(kbd, "../secret");
    EXPECT_EQ(bridge.messages.size(), 1u);
    EXPECT_EQ(kbd->locale_table[0], 0x4B4B);
}

TEST_F(KeyboardFileTest, BuiltInLocaleTableHoldsTheUsLayout) {
    const int16_t* t = kbd->locale_table;
    // Each Caps Lock half has 2048 cells, made of eight states with 256 scan codes each. For
    // example, Caps Lock without a modifier at scan code 16 is cell 2048 + 0 + 16 = 2064.
    auto at = [&](int caps, int state, int scan) { return t[caps * 2048 + state * 256 + scan]; };
    EXPECT_EQ(at(0, 0, 16), 'q');
    EXPECT_EQ(at(0, 1, 16), 'Q');
    // Caps Lock swaps the two letter cases, so Shift with Caps Lock gives "q" again, but it leaves
    // the digits alone, as the check of scan code 2 shows.
    EXPECT_EQ(at(1, 0, 16), 'Q');
    EXPECT_EQ(at(1, 1, 16), 'q');
    EXPECT_EQ(at(0, 2, 16), 17);  // Ctrl+Q
    EXPECT_EQ(at(0, 1, 2), '!');
    EXPECT_EQ(at(1, 0, 2), '1');
    EXPECT_EQ(at(0, 0, 57), ' ');
    EXPECT_EQ(at(0, 0, 41), '`');
    EXPECT_NE(at(1, 7, 1), 0);   // the extra key list is there
    EXPECT_EQ(at(1, 7, 255), 0);  // and tells of no AltGr key
}

TEST_F(KeyboardFileTest, ScanCodeFileRunsWhenItExists) {
    // Static for the same reason as a plain callback needs it: the replacement hook has no
    // captures. Both are recorded on each call, and an empty name means that nothing was run.
    static std::string ran;
    static int mode;
    ran.clear();
    hook::script_run_file.override_with([](const char* name, int m, void*, void*) {
        ran = name;
        mode = m;
        return 0;
    });
    const std::string path = dir + "/scan.msl";
    kbd_set_scan_code_file(path.c_str());
    kbd_run_keyboard_file();
    // The file has been named but does not exist yet, so the run is skipped and the hook is not
    // called.
    EXPECT_EQ(ran, "");
    ASSERT_TRUE(spit(path, "keycode 41 esc\n"));
    kbd_run_keyboard_file();
    // The path is handed over inside quotation marks.
    EXPECT_EQ(ran, "\"" + path + "\"");
    EXPECT_EQ(mode, 3);
}

}  // namespace
