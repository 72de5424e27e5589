#include "settings/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <QString>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "settings/file_utils.h"
#include "settings/portability.h"
#include "support/melvoro_test.h"
#include "support/temp_dir.h"

namespace {

using IniFileTest = MelvoroTempDirTest;

// Every line that an ISS gives for text, read into a buffer of size characters.
std::vector<std::string> lines_of(const char* text, int size, bool skip_leading) {
    std::vector<char> copy(text, text + std::strlen(text) + 1);
    ISS<char> reader(copy.data(), false);
    std::vector<std::string> lines;
    std::vector<char> buf(static_cast<size_t>(size));
    while (reader.get_line(buf.data(), size, skip_leading)) {
        lines.emplace_back(buf.data());
        if (lines.size() > 100)
            break;
    }
    return lines;
}

TEST_F(IniFileTest, IniWriterMatchesTheFixture) {
    std::string path = dir + "/demo.mvs";
    MvwOutputIniHdFile ini;
    ASSERT_TRUE(ini.open_for_replace(path.c_str()));
    EXPECT_TRUE(ini.write_section("General Settings"));
    EXPECT_TRUE(ini.write_key("Setup-Name", "demo"));
    EXPECT_TRUE(ini.write_int("Rows", 24));
    EXPECT_TRUE(ini.write_int("Offset", -3));
    EXPECT_TRUE(ini.write_pair("Font", "Courier New", "12"));
    EXPECT_TRUE(ini.write_color("Cursor-Color", 65280));
    EXPECT_TRUE(ini.write_color("Text-Color", 291));
    EXPECT_TRUE(ini.write_section("Colors"));
    EXPECT_TRUE(ini.write_color("Background", 0));
    // A pair that does not fit its 199 characters is refused whole, not cut.
    EXPECT_FALSE(ini.write_pair("Too-Long", std::string(150, 'a').c_str(),
                                std::string(48, 'b').c_str()));
    ASSERT_TRUE(ini.commit());

    const char* data = std::getenv("MELVORO_TEST_DATA");
    ASSERT_NE(data, nullptr);
    std::string expected = slurp(std::string(data) + "/writer_expected.ini");
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(slurp(path), expected);
}

TEST_F(IniFileTest, TextWriterAndStreamOperations) {
    std::string path = dir + "/mv.cfg";
    MvwOutputSetupTextHdFile text;
    EXPECT_FALSE(text.write_line("not open"));  // no stream: quiet failure
    EXPECT_EQ(text.close(), 0);
    ASSERT_TRUE(text.open_for_replace(path.c_str()));
    EXPECT_TRUE(text.write_line("window geometry 0 0 640 480"));
    EXPECT_TRUE(text.write_line(""));
    EXPECT_TRUE(text.write_line(nullptr));
    EXPECT_TRUE(text.write("window maximize"));
    ASSERT_TRUE(text.commit());
    EXPECT_EQ(slurp(path), "window geometry 0 0 640 480\n\n\nwindow maximize");

    MvwInputHdFile in;
    EXPECT_EQ(in.size(), 0);
    EXPECT_EQ(in.getc(), -1);
    ASSERT_TRUE(in.open(QString::fromLocal8Bit(path.c_str()), "r"));
    EXPECT_EQ(in.size(), 45);
    char line[8];
    EXPECT_EQ(in.gets(line, sizeof line), 7);  // at most size-1 bytes
    EXPECT_STREQ(line, "window ");
    EXPECT_TRUE(in.seek(-3, SEEK_END));
    EXPECT_EQ(in.getc(), 'i');
    char rest[8];
    EXPECT_EQ(in.read(rest, 8), 2);
    EXPECT_EQ(in.gets(line, sizeof line), -1);
    EXPECT_EQ(in.close(), 0);
}

TEST_F(IniFileTest, LineReaderFoldsLineEndsAndBlanks) {
    struct Case {
        const char* text;
        int size;
        bool skip_leading;
        std::vector<std::string> lines;
    } cases[] = {
        // CR LF and LF read the same.
        {"a=1\r\n  b = 2 \r\n\r\nlast", 80, true, {"a=1", "b = 2", "", "last"}},
        {"a=1\n  b = 2 \n\nlast", 80, true, {"a=1", "b = 2", "", "last"}},
        {"  ab\tc\r\n", 80, true, {"ab\tc", ""}},
        {"  ab\tc\r\n", 80, false, {"  ab\tc", ""}},
        {"x\x01y\x7fz\xe9", 80, false, {"x y\x7fz\xe9"}},
        {" \t \r\n", 80, false, {"", ""}},
        {"", 80, true, {}},
        // A long line comes in pieces of size-1 characters, none lost.
        {"abcdefgh", 5, true, {"abcd", "efgh"}},
        {"abcdefgh\nij", 5, true, {"abcd", "efgh", "ij"}},
        {"abcd\nef", 5, true, {"abcd", "ef"}},
        {"abcd \r\nef", 5, true, {"abcd", "ef"}},
        {"abcd \t", 5, true, {"abcd"}},
        {"abcd ef", 5, false, {"abcd", " ef"}},
        {"ab  cdef", 5, false, {"ab", "cdef"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lines_of(c.text, c.size, c.skip_leading), c.lines) << '"' << c.text << '"';

    // A 3000-character line reads back whole with a buffer that holds it, and in pieces that
    // join up to the same text with a smaller one.
    std::string long_line;
    for (int i = 0; i < 3000; ++i)
        long_line += static_cast<char>('a' + i % 26);
    std::string file = long_line + "\r\nnext\r\n";
    EXPECT_EQ(lines_of(file.c_str(), 3001, true),
              (std::vector<std::string>{long_line, "next", ""}));
    std::vector<std::string> pieces = lines_of(file.c_str(), 1000, false);
    ASSERT_EQ(pieces.size(), 6u);
    EXPECT_EQ(pieces[0].size(), 999u);
    EXPECT_EQ(pieces[0] + pieces[1] + pieces[2] + pieces[3], long_line);
}

TEST_F(IniFileTest, LineReaderOwningItsText) {
    auto* text = static_cast<char*>(mem_alloc(8));
    ASSERT_NE(text, nullptr);
    std::strcpy(text, "one\ntwo");
    ISS<char> reader(text, true);
    char buf[8];
    ASSERT_TRUE(reader.get_line(buf, sizeof buf, true));
    EXPECT_STREQ(buf, "one");
    reader.close();  // frees the text; the sanitizer would see a leak or a second free
    EXPECT_FALSE(reader.get_line(buf, sizeof buf, true));

    ISS<char> none(nullptr, false);
    EXPECT_FALSE(none.get_line(buf, sizeof buf, true));
}

// A file that could not be loaded whole is refused by every whole-file write until a load of it
// runs to its end, whatever the user does to it on disk meanwhile and by whichever name it is
// written. Once it is gone nothing of the user's is there: a write makes it anew, and from then
// on it is the program's own.
using RefusedFileTest = MelvoroHomeTest;

TEST_F(RefusedFileTest, StaysRefusedUntilLoadedAgainWhateverHappensOnDisk) {
    const std::string broken = "# mine\nkye f8 send r\n";
    const std::string mended = "# mine\nkey f8 send r\nkey f9 send s\n";
    enum Road { Unchanged, RewrittenInPlace, ReplacedByNewFile, SameSizeLaterTime, Loaded, Gone };
    struct Case {
        const char* name;
        Road road;
        const char* noted_as;   // the name the load read it by (in the current folder)
        const char* written_as;
        bool written;
    };
    const Case cases[] = {
        {"unchanged", Unchanged, "keys/site.mvk", "keys/site.mvk", false},
        {"mended in place", RewrittenInPlace, "keys/site.mvk", "keys/site.mvk", false},
        {"mended by an editor that writes a new file", ReplacedByNewFile, "keys/site.mvk",
         "keys/site.mvk", false},
        {"same size, later time", SameSizeLaterTime, "keys/site.mvk", "keys/site.mvk", false},
        {"read by a relative name, written by the full one", RewrittenInPlace, "keys/site.mvk",
         "", false},
        {"read through a link to its folder", ReplacedByNewFile, "alias/site.mvk",
         "keys/site.mvk", false},
        {"read through a link to the file", ReplacedByNewFile, "link.mvk", "keys/site.mvk",
         false},
        {"loaded again to its end", Loaded, "keys/site.mvk", "alias/site.mvk", true},
        {"gone", Gone, "keys/site.mvk", "keys/site.mvk", true},
    };
    ASSERT_EQ(mkdir("keys", 0700), 0);
    ASSERT_EQ(symlink("keys", "alias"), 0);
    ASSERT_EQ(symlink("keys/site.mvk", "link.mvk"), 0);
    const std::string full = home + "/keys/site.mvk";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(spit(full, broken));
        note_file_not_loaded(c.noted_as, "stopped at line 2", "with Open Keyboard File");
        switch (c.road) {
            case Unchanged: break;
            case RewrittenInPlace: ASSERT_TRUE(spit(full, mended)); break;
            case ReplacedByNewFile:
                ASSERT_TRUE(spit(full + ".new", mended));
                ASSERT_EQ(std::rename((full + ".new").c_str(), full.c_str()), 0);
                break;
            case SameSizeLaterTime: {
                std::string same = broken;
                same.replace(same.find("kye"), 3, "key");
                ASSERT_TRUE(spit(full, same));
                const struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
                ASSERT_EQ(utimensat(AT_FDCWD, full.c_str(), later, 0), 0);
                break;
            }
            case Loaded: note_file_loaded(c.noted_as); break;
            case Gone: ASSERT_EQ(std::remove(full.c_str()), 0); break;
        }
        const std::string before = slurp(full);
        const std::string target = *c.written_as ? c.written_as : full;
        begin_file_write_report();
        EXPECT_EQ(write_text_file(target.c_str(), "program's\n"), c.written);
        const std::vector<FileWriteFailure> failures = take_file_write_failures();
        if (c.written) {
            EXPECT_EQ(slurp(full), "program's\n");
            EXPECT_TRUE(failures.empty());
            // Now it holds what the program wrote: later writes go through as well.
            EXPECT_TRUE(write_text_file(full.c_str(), "again\n"));
            continue;
        }
        EXPECT_EQ(slurp(full), before) << "the user's text stays";
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].path, target);
        EXPECT_EQ(failures[0].reason,
                  "it could not be loaded (it stopped at line 2), so it is not saved over until "
                  "it is loaded again (with Open Keyboard File)");
        note_file_loaded(full.c_str());
    }
}

}  // namespace
