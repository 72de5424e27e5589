#include "display/copy_paste.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "display/display_hooks.h"
#include "display/mouse_fixture.h"
#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "support/temp_dir.h"

namespace {

std::vector<size_t> sent_at_polls;
const std::string* sent_so_far = nullptr;
std::vector<std::string> typed;

class CopyPasteTest : public MouseTest {
protected:
    void SetUp() override {
        MouseTest::SetUp();
        sent_at_polls.clear();
        typed.clear();
        sent_so_far = &host.sent;
        hook::sys_poll_host.override_with([] { sent_at_polls.push_back(sent_so_far->size()); });
    }
    static void use_ibm() {
        use_class(class_ibm3270);
        store_term_mode_on(TM_IBM_SESSION);
    }
};

TEST_F(CopyPasteTest, PastedLineEndsBecomeTheHostsOwn) {
    struct Case {
        int cls;
        bool new_line_mode;
        const char* text;
        const char* sent;
    };
    const Case cases[] = {
        {class_vt220_7bit, true, "a\nb", "a\r\nb"},
        // A lone LF is this system's line end: the host gets the Return key, as for CR LF.
        {class_vt220_7bit, false, "a\nb\n", "a\rb\r"},
        {class_vt220_7bit, false, "a\r\nb\r\n", "a\rb\r"},
        {class_vt220_7bit, false, "a\rb", "a\rb"},
        {class_dg, false, "a\r\nb", "a\nb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        use_class(c.cls);
        store_term_mode_value(static_cast<Term_Mode_Type>(41), c.new_line_mode ? 1 : 0);
        host.sent.clear();
        set_clipboard(c.text);
        paste_text(0, 1);
        EXPECT_EQ(host.sent, c.sent);
    }
}

TEST_F(CopyPasteTest, PasteGoesInChunksEndingAfterACarriageReturnWithTheHostPolledBetween) {
    set_clipboard(std::string(200, 'x'));
    paste_text(0, 1);
    EXPECT_EQ(host.sent, std::string(200, 'x'));
    EXPECT_EQ(sent_at_polls, (std::vector<size_t>{0, 56, 112, 168, 200}));

    host.sent.clear();
    sent_at_polls.clear();
    set_clipboard("abc\r\ndefg");
    paste_text(0, 1);
    EXPECT_EQ(host.sent, "abc\rdefg");
    EXPECT_EQ(sent_at_polls, (std::vector<size_t>{0, 4, 8}));
}

TEST_F(CopyPasteTest, IbmPasteWritesAtTheCursorAndWithShiftTypesKeys) {
    use_ibm();
    hook::ibm_type_string.override_with([](int row, int col, const char* text, int n) {
        typed.push_back(std::to_string(row) + "," + std::to_string(col) + " " +
                        std::string(text, static_cast<size_t>(n)));
    });
    hook::ibm_key.override_with([](int code, int, int) { typed.push_back(std::to_string(code)); });
    move_cursor(3, 7);
    set_clipboard("ab\r\ncd\re");
    paste_text(0, 1);
    EXPECT_EQ(typed, (std::vector<std::string>{"3,7 ab", "4,7 cd", "5,7 e"}));
    EXPECT_EQ(hook_call_count("record_paste"), 3);

    typed.clear();
    set_clipboard("ab\rc\r");
    modifiers(KB_MOD_SHIFT);
    paste_text(0, 1);
    modifiers(0);
    EXPECT_EQ(typed, (std::vector<std::string>{"97", "98", "384", "99"}));
    EXPECT_EQ(host.sent, "");
    // The switch is flipped for that one paste only, and the Shift of the Ctrl+Shift+V
    // shortcut does not flip it.
    for (int held : {0, KB_MOD_CTRL | KB_MOD_SHIFT}) {
        typed.clear();
        modifiers(held);
        paste_text(0, 1);
        modifiers(0);
        EXPECT_EQ(typed, (std::vector<std::string>{"3,7 ab", "4,7 c"}));
    }
}

TEST_F(CopyPasteTest, PastedTextReachesTheScriptRecordingOnce) {
    // Sent as host data, the text is recorded as sent text; typed as keys, each key is
    // recorded by the key dispatcher and the text not again.
    struct Case {
        const char* what;
        int cls;
        int modifier;
        uint64_t sent_text_calls;
        uint64_t key_calls;
    };
    const Case cases[] = {
        {"VT", class_vt220_7bit, 0, 1, 0},
        {"HP", class_hp, 0, 0, 2},
        {"3270 with Shift", class_ibm3270, KB_MOD_SHIFT, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        use_class(c.cls);
        store_term_mode_flag(TM_IBM_SESSION, c.cls == class_ibm3270);
        hook::ibm_key.override_with([](int, int, int) {});
        set_clipboard("ab");
        hooks_reset_log();
        modifiers(c.modifier);
        paste_text(0, 1);
        modifiers(0);
        EXPECT_EQ(hook_call_count("record_send_text"), c.sent_text_calls);
        EXPECT_EQ(hook_call_count("record_key"), c.key_calls);
    }
}

TEST_F(CopyPasteTest, CutBlanksOnlyUnprotectedSelectedCellsOfBlockModeScreens) {
    struct Case {
        bool ibm;
        const char* copied;
        const char* row_after;
        int modified;
    };
    // A plain drag is a stream in VT and a rectangle (both ends included) on IBM screens.
    const Case cases[] = {{false, "bcd", "abcdef", 0}, {true, "bcde", "a c  f", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ibm ? "3270" : "VT");
        if (c.ibm)
            use_ibm();
        hooks_reset_log();
        put_text(2, 1, "abcdef");
        for (int col = 1; col <= 6; ++col)
            put_attr(cell_offset(2, col), col == 3 ? attr_protected : 0);
        drag(2, 2, 2, 5);
        sel_copy_and_clear(1);
        EXPECT_EQ(clipboard(), c.copied);
        EXPECT_EQ(row_text(2, 1, 6), c.row_after);
        EXPECT_EQ(hook_call_count("ibm_set_modified"), c.modified);
        sel_remove();
    }
}

TEST_F(CopyPasteTest, TablesSplitIntoTabSeparatedCells) {
    struct Case {
        const char* name;
        std::vector<std::string> rows;
        const char* text;
    };
    const Case cases[] = {
        {"columns", {"  Total   12.50   3  "}, "Total\t12.50\t3"},
        {"frame lines dropped", {"+-----+---+", "a  b", "|-----|---|"}, "a\tb"},
        {"time and its suffix", {"Start 10:30 AM  Room"}, "Start 10:30 AM\tRoom"},
        {"unbalanced brace kept", {"Total { 12"}, "Total { 12"},
        {"unbalanced quote kept", {"say \"hi  3"}, "say \"hi\t3"},
        {"bars between cells", {"| a | b |"}, "a\tb"},
        {"rows", {"x  1", "", "y  2"}, "x\t1\r\ny\t2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(table_text(c.rows), c.text);
    }
}

TEST_F(CopyPasteTest, CopyAsTableTakesTheRectangleOfAStreamSelection) {
    put_text(2, 1, "Item    Price  Qty");
    put_text(3, 1, "+------+------+---+");
    put_text(4, 1, "Total   12.50   3");
    drag(2, 1, 4, 19);
    sel_copy_as_table(1);
    EXPECT_EQ(clipboard(), "Item\tPrice\tQty\nTotal\t12.50\t3");
    EXPECT_TRUE(selection_state().rectangular);
}

TEST_F(CopyPasteTest, CopyToFileWritesTheSelectionOrTheScreen) {
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    put_text(1, 1, "first");
    put_text(2, 1, "second");
    ASSERT_EQ(sel_copy_to_file((dir + "/screen.txt").c_str()), 1);
    std::string screen = "first\r\nsecond\r\n";
    for (int r = 3; r <= 24; ++r)
        screen += "\r\n";
    EXPECT_EQ(slurp(dir + "/screen.txt"), screen);
    drag(2, 2, 2, 5);
    ASSERT_EQ(sel_copy_to_file((dir + "/part.txt").c_str()), 1);
    EXPECT_EQ(slurp(dir + "/part.txt"), "eco");
    EXPECT_EQ(sel_copy_to_file((dir + "/missing/x.txt").c_str()), 0);
    remove_tree(dir);
}

TEST_F(CopyPasteTest, PrintTextIsTheScreenUnlessASelectionIsToBePrinted) {
    put_text(1, 1, "one");
    put_text(2, 1, "two");
    drag(1, 2, 1, 3);
    std::vector<int32_t> text = sel_get_text(true);
    ASSERT_GE(text.size(), 11u);
    EXPECT_EQ(std::string(text.begin(), text.begin() + 10), "one\r\ntwo\r\n");
    EXPECT_EQ(text.back(), 12);
    selection_state().print_selection = true;
    text = sel_get_text(false);
    EXPECT_EQ(std::string(text.begin(), text.end()), "n");
}

}  // namespace
