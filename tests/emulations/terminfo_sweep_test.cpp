// Every string capability of the vt100, vt220, xterm, linux, hp70092, ibm3151, Data General, Wyse,
// TeleVideo, ADDS, Hazeltine and Tandem 6530 terminfo entries that a host sends (tests/emulations/data/terminfo_sweep.txt, written by
// tools/gen_terminfo_sweep.py), fed to a fresh screen of the matching emulation type and followed
// by a line of text: the text appears and nothing else is left on the screen or sent back, unless
// the capability says otherwise below.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/term_modes.h"
#include "replay_harness.h"
#include "settings/process_state.h"
#include "support/melvoro_test.h"

namespace {

// Thirteen characters that many rows of the expectation table spell out, either as they stand or
// as the glyphs another character set gives their letters. Changing this text means working out
// those rows again.
constexpr const char* text_line = "SWEEP-LINE-42";

// One line of the sweep file: the terminfo entry, the capability's name, and its bytes after
// decode() has resolved the escapes.
struct Capability {
    std::string entry;
    std::string name;
    std::string bytes;
};

// Turns each \xHH of the data file into one byte and copies everything else as it stands, so the
// six characters \x1b[H become the three bytes ESC, [ and H.
std::string decode(const std::string& escaped) {
    std::string out;
    for (size_t i = 0; i < escaped.size(); ++i) {
        // The bound needs both hex digits to be inside the string, so an escape cut short at the
        // end is copied as plain text and nothing is read past the end.
        if (escaped[i] == '\\' && i + 3 < escaped.size() && escaped[i + 1] == 'x') {
            // Only two digits are handed to strtol. Given the rest of the string, it would run on
            // into text that happens to look like hex: \x1bE has to give ESC and then E, not the
            // number 0x1bE.
            out.push_back(static_cast<char>(std::strtol(escaped.substr(i + 2, 2).c_str(),
                                                        nullptr, 16)));
            // Together with the loop's own ++i this steps over the four characters of the escape.
            i += 3;
        } else {
            out.push_back(escaped[i]);
        }
    }
    return out;
}

// A file that cannot be opened gives an empty list and no error here; the test's check on the
// number of capabilities is what reports it.
std::vector<Capability> read_sweep() {
    std::vector<Capability> caps;
    std::ifstream in(std::string(MELVORO_TEST_DATA_DIR) + "/terminfo_sweep.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        // Fields end at white space, so a blank within a capability has to be written as \x20 in
        // the file; a literal one would cut the bytes off there.
        std::istringstream fields(line);
        Capability c;
        fields >> c.entry >> c.name >> c.bytes;
        c.bytes = decode(c.bytes);
        caps.push_back(c);
    }
    return caps;
}

// What a capability legitimately leaves: the screen's text (rows without their leading and
// trailing blanks, empty rows left out, joined by newlines) and the bytes sent to the host.
struct Expectation {
    const char* entry;  // "" for every entry, "*-dg" for every Data General entry
    const char* name;
    // Compared with the result of dump_text(), so a text that wraps is written with a newline
    // where the next row starts, as in "S\nWEEP-LINE-42".
    std::string text;
    // Bytes as the host receives them; empty when the capability asks for no answer.
    std::string sent;
    // Printed with a failed comparison, so it should tell the reader what the terminal does with
    // the capability.
    const char* why;
};

// The vt100 entry's u9 (ESC Z) gets no answer: ESC Z is an identify request only in VT52 mode.
const std::vector<Expectation>& expectations() {
    // Built once and kept, because the test remembers which rows were used by their addresses. The
    // first matching row wins, so a row for one entry must stand above a row for every entry with
    // the same name: tvi920c's u7 expects "  \r" and would otherwise get the general cursor
    // report.
    static const std::vector<Expectation> table = {
        // The Wyse, TeleVideo, ADDS and Hazeltine entries; before the rows for every entry.
        {"wy50", "acsc", "a;j5k3l2m1n8q:t4u9v=w0x6SWEEP-LINE-42", "",
         "a table of character pairs, not a control: its characters are text"},
        {"wy60", "acsc", "+/,.0[a2fxgqh1ihjYk?lZm@nEqDtCu4vAwBx3yszr{c~~SWEEP-LINE-42", "",
         "a table of character pairs, not a control: its characters are text"},
        {"tvi950", "acsc", "jHkGlFmEnIqKtMuLvOwNxJSWEEP-LINE-42", "",
         "a table of character pairs, not a control: its characters are text"},
        {"tvi955", "acsc", "0_`RjHkGlFmEnIoPqKsQtMuLvOwNxJSWEEP-LINE-42", "",
         "a table of character pairs, not a control: its characters are text"},
        {"wy50", "smacs",
         "\u2510\u2588\u2663\u2663\u252c-\u2640\u25cb\u266b\u2663-\u251c\u250c", "",
         "selects the line-graphics set, in which the text's letters are line pieces or control "
         "codes, drawn with code page 437's glyphs"},
        {"wy50", "sgr",
         "\u2510\u2588\u2663\u2663\u252c-\u2640\u25cb\u266b\u2663-\u251c\u250c", "",
         "the alternate-character bit selects the line-graphics set (as smacs)"},
        {"wy60", "smacs",
         "\u2559\u256b\u253c\u253c\u2568\u00a1\u2560\u2554\u256c\u253c\u00a1\u2524\u2593",
         "",
         "reads the text through G1, the UPS set (code page 437, as the Connect dialog sets "
         "up a Wyse): its letters show as that set's upper half"},
        {"wy60", "sgr",
         "\u2559\u256b\u253c\u253c\u2568\u00a1\u2560\u2554\u256c\u253c\u00a1\u2524\u2593",
         "", "the alternate-character bit reads the text through G1 (as smacs)"},
        {"tvi950", "smacs", "\u2590\u2514\u2514\u00af \u2524\u253c\u252c\u2514", "",
         "selects the graphics set, in which the text's letters are line pieces or blanks"},
        {"tvi955", "smacs", "\u2590\u2514\u2514\u00af \u2524\u253c\u252c\u2514", "",
         "selects the graphics set, in which the text's letters are line pieces or blanks"},
        {"tvi950", "rmacs", "%SWEEP-LINE-42", "",
         "the entry doubles the percent sign: ESC % ends the graphics set and the second % is "
         "text"},
        {"wy50", "tsl", "", "", "the text goes to the host message line, not to the page"},
        {"wy60", "tsl", "", "", "the text goes to the host message line, not to the page"},
        {"tvi925", "tsl", "", "", "the text goes to the label line, not to the page"},
        {"tvi950", "tsl", "", "", "the text goes to the label line, not to the page"},
        {"tvi955", "tsl", "", "", "the text goes to the label line, not to the page"},
        {"tandem653", "tsl", "", "",
         "the text goes to the local status line (up to a CR), not to the page"},
        {"wy50", "mc0", "SWEEP-LINE-42", "\x06", "prints the screen and acknowledges with ACK"},
        {"wy60", "mc0", "SWEEP-LINE-42", "\x06", "prints the screen and acknowledges with ACK"},
        {"tvi955", "mc0", "SWEEP-LINE-42", "\x06", "prints the screen and acknowledges with ACK"},
        {"wy60", "smxon", "SWEEP-LINE-42", "\x06",
         "sets the host port's handshake and acknowledges with ACK"},
        {"wy60", "rmxon", "SWEEP-LINE-42", "\x06",
         "sets the host port's handshake and acknowledges with ACK"},
        {"tvi920c", "mc5", "SWEEP-LINE-42", "",
         "starts printing with display: the text goes to the printer and stays on the screen"},
        {"tvi920c", "u7", "SWEEP-LINE-42", "  \r", "asks for the cursor position"},
        {"tvi920c", "u9", "SWEEP-LINE-42", "  \r",
         "the entry's identify request is the cursor position request"},
        {"tvi950", "is2",
         "1604                                                                   S\nWEEP-LINE-42",
         "",
         "ESC 0 clears every tab stop, and the 950's key programming after it is no sequence "
         "here: 16 and 04 are text, the later tab goes to the last column, and the text wraps "
         "from there"},
        {"tvi955", "rs1", "P\u00c7p\u00c7SWEEP-LINE-42", "P \rP\xc7p \r",
         "ESC 0 clears every tab stop, and the 955's key programming after it is no sequence "
         "here: P, p and the bytes 0x80 (C cedilla in code page 437) are text, and ESC 6 and "
         "ESC 4 send the line up to the cursor"},
        {"vt100", "acsc", "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~SWEEP-LINE-42", "",
         "a table of character pairs, not a control: its characters are text"},
        {"vt220", "acsc", "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~SWEEP-LINE-42", "",
         "a table of character pairs, not a control: its characters are text"},
        {"xterm", "acsc", "``aaffggiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~SWEEP-LINE-42", "",
         "a table of character pairs, not a control: its characters are text"},
        {"hp70092", "acsc", "0cjgktlrmfn/q,t5u6v8w7x.SWEEP-LINE-42", "",
         "a table of character pairs, not a control: its characters are text"},
        {"linux", "smacs", "SWEEP\u2191LINE\u219142", "",
         "selects the line-drawing set, in which the console draws \"-\" as an up arrow"},
        {"linux", "sgr", "SWEEP\u2191LINE\u219142", "",
         "ends with SO, which selects the line-drawing set (as smacs)"},
        {"linux", "acsc",
         "++,,--..00``aaffgghhiijjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~SWEEP-LINE-42", "",
         "a table of character pairs, not a control: its characters are text"},
        {"ibm3151", "acsc",
         "j\xc3\xaak\xc3\xabl\xc3\xacm\xc3\xadn\xc3\xaeq\xc3\xb1t\xc3\xb4u\xc3\xb5v\xc3\xb6"
         "w\xc3\xb7x\xc3\xb8SWEEP-LINE-42",
         "", "a table of character pairs, not a control: its characters are text"},
        {"", "mc5", "", "",
         "starts the printer controller: what follows goes to the printer, not to the screen"},
        {"", "rep", "XXXSWEEP-LINE-42", "", "prints X, then repeats it twice"},
        {"", "u7", "SWEEP-LINE-42", "\x1b[1;1R", "asks for the cursor position"},
        {"vt220", "u9", "SWEEP-LINE-42", "\x1b[?62;1;2;6;7;8;9c", "asks what the terminal is"},
        {"xterm", "u9", "SWEEP-LINE-42", "\x1b[?62;1;2;6;7;8;9c", "asks what the terminal is"},
        {"linux", "u9", "SWEEP-LINE-42", "\x1b[?6c", "asks what the terminal is"},
        {"hp70092", "smacs",
         "\u2518\u2510\u258c\u258c\u2518\u2514\u2556\u2555\u253c\u258c\u2514\u2534\u2524", "",
         "shifts the line to the alternate set, in which the letters of the text are line pieces"},
        {"*-dg", "cub1", "S\nWEEP-LINE-42", "",
         "from the home position cursor left goes to the last column of the window's bottom "
         "row, so the text wraps from there and scrolls the window"},
        {"*-dg", "mc0", "SWEEP-LINE-42", "\x06",
         "DC1 is the DG terminal's acknowledge request: it answers ACK and prints nothing"},
        {"*-dg", "acsc", "j$k\"l!m#n)q+t'u&v(w%x*SWEEP-LINE-42", "",
         "a table of character pairs, not a control: its characters are text"},
        {"*-dg", "smacs", "\u2524    \u2524\u2518\u2510", "",
         "selects the line-drawing set, in which the letters of the text are line pieces or "
         "blanks"},
        {"d410-dg", "sgr", "\u2524    \u2524\u2518\u2510", "",
         "the alternate-character bit selects the line-drawing set (as smacs)"},
        {"d412-dg", "sgr", "\u2524    \u2524\u2518\u2510", "",
         "the alternate-character bit selects the line-drawing set (as smacs)"},
        {"vt220", "if", "2", "",
         "the tab-setting file writes 144 columns of blanks; autowrap is off by default, so the "
         "cursor stays in column 80 and the text is written over itself there"},
    };
    return table;
}

// "" names every entry, "*-dg" every Data General entry, anything else one entry.
bool entry_matches(const std::string& pattern, const std::string& entry) {
    if (pattern.empty())
        return true;
    // The star counts only as the first character; what follows it is compared literally as a
    // suffix, so "*-dg" takes "d410-dg" and leaves "xterm".
    if (pattern[0] == '*') {
        const std::string tail = pattern.substr(1);
        // The length is tested first because the subtraction below is unsigned: an entry of two
        // characters against the tail "-dg" would wrap to a huge position, and compare() would
        // throw.
        return entry.size() >= tail.size() &&
               entry.compare(entry.size() - tail.size(), tail.size(), tail) == 0;
    }
    return pattern == entry;
}

// Walks the table from the top and answers a pointer into it, or null when no row applies. Null is
// the common rule: the text line alone on the screen and nothing sent.
const Expectation* expectation_of(const Capability& c) {
    for (const Expectation& e : expectations())
        if (c.name == e.name && entry_matches(e.entry, c.entry))
            return &e;
    return nullptr;
}

// The rows of a dump without the cursor line and the sent line.
std::string dump_text(const std::string& dump) {
    // Position on the screen is deliberately lost here: a row keeps its characters but not its
    // indentation, and blank rows vanish. An S in the last column with the rest of the text on the
    // next row gives "S\nWEEP-LINE-42".
    std::istringstream in(dump);
    std::string line, text;
    std::getline(in, line);  // cursor
    while (std::getline(in, line)) {
        // Searching backwards from position 0 can match only at the start of the line, which makes
        // this a prefix test. The rows of the screen end at this line.
        if (line.rfind("sent ", 0) == 0)
            break;
        // Only leading blanks are cut; blanks between characters stay, and they matter where a
        // graphics set draws letters as blanks.
        const size_t first = line.find_first_not_of(' ');
        if (first == std::string::npos)
            continue;
        if (!text.empty())
            text += "\n";
        text += line.substr(first);
    }
    return text;
}

// The Emulation-Type keyword that plays a terminfo entry: the entry's own name, or "dg" for the
// Data General models.
std::string emulation_type_of(const std::string& entry) {
    // The HP 700/92 entry runs on the HP 700/96 type, which answers as either model.
    if (entry == "hp70092")
        return "hp 700/96";
    // Terminfo names that are not the keyword of their emulation type.
    static const std::map<std::string, std::string> keywords = {
        {"ibm3151", "ibm-3151"}, {"wy50", "wyse50"},        {"wy60", "wyse60"},
        {"tvi920c", "tvi920"},   {"vp60", "adds-vp-a2"},    {"viewpoint", "adds-vp-a2"},
        {"tandem653", "tandem 6530"},
    };
    // Looked up before the suffix rule, and a name found in neither place is already a keyword, as
    // "vt100" and "tvi925" are.
    const auto keyword = keywords.find(entry);
    if (keyword != keywords.end())
        return keyword->second;
    const std::string dg_suffix = "-dg";
    // The entry must be longer than the suffix, which keeps the subtraction below from wrapping
    // and leaves a bare "-dg" to be returned unchanged.
    if (entry.size() > dg_suffix.size() &&
        entry.compare(entry.size() - dg_suffix.size(), dg_suffix.size(), dg_suffix) == 0)
        return "dg";
    return entry;
}

// run() stores 0 here after the engine has started and before the first byte is queued, so that
// the setting is in force when a print capability arrives.
constexpr Term_Mode_Type print_device_mode = 113;

// A single test plays the whole sweep, so the fixture has to give each capability a new start
// itself instead of leaving that to the test framework.
class TerminfoSweepTest : public MelvoroTest {
protected:
    // Feeds the capability and then the line of text to a fresh engine of the type; answers the
    // screen text, and the bytes sent in *sent.
    std::string run(const Capability& c, std::string* sent) {
        // The framework has already called SetUp() before the test body, so the order is tear
        // down, then set up. That leaves the fixture set up exactly once, ready for the next run
        // or for the framework's final TearDown(). Without the pair, modes, tab stops or character
        // sets changed by one capability could show in the next.
        MelvoroTest::TearDown();
        MelvoroTest::SetUp();
        ReplayOptions options;
        // A negative code means that the keyword names no emulation type; it is caught below
        // before an engine is started.
        options.type = replay_type_code(emulation_type_of(c.entry).c_str());
        options.rows = 24;
        // Some expected texts depend on this width: vt220's "if" writes 144 blanks, which run past
        // column 80, and the text is then written over itself in that column until only its last
        // character, 2, is left.
        options.cols = 80;
        ReplayHost host;
        // The failure is recorded but does not stop the test, so the sweep goes on with the next
        // capability. *sent is left alone here and keeps the empty string the caller gave it.
        if (options.type < 0 || !replay_start(options, &host)) {
            ADD_FAILURE() << "no engine for " << c.entry;
            return "";
        }
        // Capabilities that print (mc5) print to no printer.
        store_term_mode_value(print_device_mode, 0);
        // The capability goes in ahead of the text, so whatever state it leaves, such as a
        // character set, a cursor position or a printer mode, shows in how the text comes out.
        host.queue(c.bytes);
        host.queue(text_line);
        replay_drain(&host);
        // The screen and the sent bytes are both collected before replay_stop() ends the session
        // they belong to.
        const std::string text = dump_text(replay_dump(DumpOptions{}, ""));
        *sent = host.sent();
        replay_stop();
        return text;
    }
};

TEST_F(TerminfoSweepTest, EveryCapabilityLeavesOnlyItsOwnMarks) {
    const std::vector<Capability> caps = read_sweep();
    // Stops the test at once. With an empty list the loop below would check nothing, and only the
    // counts after it would complain.
    ASSERT_GT(caps.size(), 200u) << "tests/emulations/data/terminfo_sweep.txt is missing or short";
    std::map<std::string, int> per_entry;
    // Also receives null for capabilities under the common rule. That does no harm, as the last
    // loop asks only for addresses of table rows.
    std::set<const Expectation*> used;
    for (const Capability& c : caps) {
        // Names the entry, the capability and its bytes in each failure reported during this
        // round, since the expectations themselves are the same for all of them.
        SCOPED_TRACE(c.entry + " " + c.name + " " + escape_bytes(c.bytes));
        ++per_entry[c.entry];
        const Expectation* e = expectation_of(c);
        used.insert(e);
        std::string sent;
        const std::string text = run(c, &sent);
        const char* why = e ? e->why : "a control leaves no characters and sends nothing";
        EXPECT_EQ(text, e ? e->text : std::string(text_line)) << why;
        // Both sides are escaped so that a failure shows control bytes in readable form.
        EXPECT_EQ(escape_bytes(sent), escape_bytes(e ? e->sent : std::string())) << why;
    }
    // Indexing the map creates a zero for an entry that is absent from the data, so a lost entry
    // fails here by name. The minimums differ by group, as the lists below show, and catch a sweep
    // file that was only partly written.
    for (const char* entry : {"vt100", "vt220", "xterm", "linux", "hp70092", "ibm3151"})
        EXPECT_GT(per_entry[entry], 30) << entry;
    for (const char* entry : {"d210-dg", "d211-dg", "d410-dg", "d412-dg"})
        EXPECT_GT(per_entry[entry], 20) << entry;
    for (const char* entry : {"tvi910+", "tvi920c", "tvi925", "vp60", "viewpoint", "hz1500"})
        EXPECT_GT(per_entry[entry], 15) << entry;
    for (const char* entry : {"wy50", "wy60", "tvi950", "tvi955"})
        EXPECT_GT(per_entry[entry], 30) << entry;
    // Finds rows that never took effect: a misspelled name, an entry no longer in the data, or a
    // row hidden behind an earlier one that matches the same capabilities.
    for (const Expectation& e : expectations())
        EXPECT_EQ(used.count(&e), 1u) << e.entry << " " << e.name << " matches no capability";
}

}  // namespace
