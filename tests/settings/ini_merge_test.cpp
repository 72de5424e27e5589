#include "settings/ini_merge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/melvoro_test.h"

namespace {

// The reader of these cases understands "Known" and "Other" in [Main] and nothing else.
bool owned(const std::string& section, const std::string& key) {
    return section == "Main" && (key == "Known" || key == "Other");
}

IniCollector main_section(std::initializer_list<IniKey> keys) {
    IniCollector written;
    written.write_section("Main");
    for (const IniKey& k : keys)
        written.write_key(k.key.c_str(), k.value.c_str());
    return written;
}

TEST(IniMergeTest, KeepsWhatTheProgramDoesNotOwn) {
    struct Case {
        const char* name;
        std::string original;
        IniCollector written;
        std::string merged;
    };
    const Case cases[] = {
        {"missing file gets the sections alone", "", main_section({{"Known", "1"}}),
         "\n[Main]\nKnown = 1\n"},
        {"comments, unknown keys and sections stay",
         "; mine\n[Main]\n# note\nKnown = 0\nNewer = x\n\n[Mine]\nKnown = 7\n",
         main_section({{"Known", "1"}}),
         "; mine\n[Main]\n# note\nKnown = 1\nNewer = x\n\n[Mine]\nKnown = 7\n"},
        {"an unchanged value keeps the user's spelling", "[Main]\n  known=1   ; same\n",
         main_section({{"Known", "1   ; same"}}), "[Main]\n  known=1   ; same\n"},
        {"a new key follows the last key, before the blank line",
         "[Main]\nKnown = 1\n\n[Next]\n", main_section({{"Known", "1"}, {"Other", "2"}}),
         "[Main]\nKnown = 1\nOther = 2\n\n[Next]\n"},
        {"an owned key not written and a duplicate go",
         "[Main]\nOther = 5\nKnown = 1\nKnown = 9\n",
         main_section({{"Known", "2"}}), "[Main]\nKnown = 2\n"},
        {"owned keys of a later section of the name go",
         "[Main]\nKnown = 1\n[Main]\nKnown = 9\nNewer = y\n", main_section({{"Known", "1"}}),
         "[Main]\nKnown = 1\n[Main]\nNewer = y\n"},
        {"CR LF, a byte order mark and text before any section stay",
         "\xEF\xBB\xBFloose = 1\r\n[Main]\r\nKnown = 0\r\n",
         main_section({{"Known", "1"}, {"Other", "2"}}),
         "\xEF\xBB\xBFloose = 1\r\n[Main]\r\nKnown = 1\r\nOther = 2\r\n"},
        {"a last line without a line end", "[Main]\nKnown = 0",
         main_section({{"Known", "1"}, {"Other", "2"}}),
         "[Main]\nKnown = 1\nOther = 2\n"},
        {"a byte order mark before the first section", "\xEF\xBB\xBF[Main]\nKnown = 0\n",
         main_section({{"Known", "1"}}), "\xEF\xBB\xBF[Main]\nKnown = 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(merge_ini_sections(c.original, c.written, &owned), c.merged);
    }
}

TEST(IniMergeTest, SectionsAreRenamedRemovedAndFound) {
    IniDocument document("[A]\nx = 1\n; about B\n[ B ]\ny = 2\n[]\n[A]\n");
    ASSERT_EQ(document.section_count(), 4);
    EXPECT_EQ(document.section_name(1), " B ");
    EXPECT_EQ(document.section_name(2), "");
    EXPECT_EQ(document.find_section("A", false, 1), 3);
    EXPECT_EQ(document.find_section("a", false), -1);
    EXPECT_EQ(document.find_section("a", true), 0);

    IniSection renamed{"C", {{"x", "1"}}};
    document.merge_section(0, renamed, nullptr);
    document.remove_section(1);
    EXPECT_EQ(document.text(), "[C]\nx = 1\n; about B\n[]\n[A]\n");
}

TEST(IniMergeTest, SectionsAreTheOnesTheFilesReaderSees) {
    const std::string text = std::string("[A]\rx = 1\r[B]\r\ny = 2\n") + '\0' + "[C]\n\x0c[D]\n[" +
                             std::string(150, 'L') + "]\n[n" + '\0' + "l]\n";
    struct Case {
        const char* what;
        IniSyntax syntax;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        // Lines end at CR, LF or CR LF; a zero byte is a blank; a name is cut as an entry's.
        {"connection reader", IniSyntax::Connection,
         {"A", "B", "C", std::string(100, 'L'), "n l"}},
        // Lines end at LF; blanks and control bytes before a bracket are skipped.
        {"setup reader", IniSyntax::Setup,
         {"A", "C", "D", std::string(150, 'L'), "n l"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IniDocument document(text, c.syntax);
        std::vector<std::string> names;
        for (int s = 0; s < document.section_count(); ++s)
            names.push_back(document.section_name(s));
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(document.text(), text);
    }
    // A save finds the section the setup reader reads, and writes no second one of its name.
    EXPECT_EQ(merge_ini_sections("\x0c[Main]\nKnown = 0\n", main_section({{"Known", "1"}}), &owned),
              "\x0c[Main]\nKnown = 1\n");
}

TEST(IniMergeTest, LinesAddedOrRewrittenKeepTheFilesLineEnds) {
    IniDocument document("[A]\rx = 1\ry = 2\r", IniSyntax::Connection);
    EXPECT_EQ(document.eol(), "\r");
    document.merge_section(0, IniSection{"A", {{"x", "9"}, {"z", "3"}}}, nullptr);
    document.append_section(IniSection{"B", {{"x", "1"}}});
    EXPECT_EQ(document.text(), "[A]\rx = 9\ry = 2\rz = 3\r\r[B]\rx = 1\r");
}

}  // namespace
