/*
 * Tests three text buffers between the host, the clipboard and the user: the data hook, which
 * gathers received text into lines for a callback; clipboard writing and reading; and the
 * line-edit buffer, which holds typed text until it is sent. The fixtures build on RoadTest, where
 * receive feeds in host text and host.sent gathers what goes out. Hook and clipboard state belongs
 * to the engine and not to the fixture, so it is released before the base is torn down.
 */
#include "engine/host_buffers.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "settings/message_box.h"
#include "engine/seq_params.h"
#include "engine/char_code.h"
#include "engine/code_pages.h"
#include "engine/line_edit.h"
#include "engine/screen_text.h"
#include "engine/send_path.h"
#include "road_fixture.h"
#include "settings/hooks.h"

namespace {

// ---- Data hook

struct Delivered {
    std::vector<std::string> lines;
    // What the callback answers; false asks the engine to remove the hook.
    bool stay = true;
};

// The user pointer is the Delivered given to set_data_hook, so two hooks can share this callback
// and still be told apart. A delivered line must also carry a 0 just past its length.
bool collect(const int32_t* line, int length, void* user) {
    auto* d = static_cast<Delivered*>(user);
    std::string text;
    for (int i = 0; i < length; ++i)
        text.push_back(static_cast<char>(line[i]));
    EXPECT_EQ(line[length], 0);
    d->lines.push_back(text);
    return d->stay;
}

class DataHookTest : public RoadTest {
protected:
    void TearDown() override {
        // The engine still holds a pointer to a member of this fixture, so the hook is removed
        // before the members go away.
        set_data_hook(nullptr, nullptr);
        RoadTest::TearDown();
    }
    Delivered first;
    Delivered second;
};

TEST_F(DataHookTest, ReceivedTextIsDeliveredLineByLine) {
    set_data_hook(&collect, &first);
    // The CR delivers the line and the LF after it finds an empty one, so CR LF makes one line and
    // not two.
    receive("ab\r\n");
    EXPECT_EQ(first.lines, (std::vector<std::string>{"ab"}));
    receive("\n");  // an LF on an empty line delivers nothing
    EXPECT_EQ(first.lines.size(), 1u);
    // The "a" fills one column and the tab adds seven blanks, which puts the "b" in the ninth.
    receive("a\tb\r");  // a tab fills to the next multiple of 8
    EXPECT_EQ(first.lines.back(), "a       b");
}

TEST_F(DataHookTest, NewHookDeliversTheOldHooksLineToTheOldCallback) {
    set_data_hook(&collect, &first);
    receive("xyz");
    // "xyz" has no line end yet. Replacing the hook delivers it to the old user data first, so the
    // new hook starts with an empty line.
    EXPECT_EQ(set_data_hook(&collect, &second), &collect);
    EXPECT_EQ(first.lines, (std::vector<std::string>{"xyz"}));
    EXPECT_EQ(data_hook_user_data(), &second);
    receive("q\r");
    EXPECT_EQ(second.lines, (std::vector<std::string>{"q"}));
}

TEST_F(DataHookTest, CallbackAnsweringFalseIsRemoved) {
    first.stay = false;
    set_data_hook(&collect, &first);
    // Both lines arrive in one call, so the removal has to take effect in the middle of the
    // received text: "two" is never delivered.
    receive("one\r\ntwo\r\n");
    EXPECT_EQ(first.lines, (std::vector<std::string>{"one"}));
    EXPECT_EQ(data_hook_callback(), nullptr);
    EXPECT_EQ(data_hook_user_data(), nullptr);
}

TEST_F(DataHookTest, FullLineIsDeliveredAndCollectionGoesOn) {
    set_data_hook(&collect, &first);
    const uint8_t text[] = "0123456789";
    for (int i = 0; i < 25; ++i)  // 250 values; the line holds 3 x 80
        data_hook_append(text, 10);
    // The first 240 values went out when the line was full, and the CR delivers the 10 that
    // remain.
    data_hook_deliver('\r');
    ASSERT_EQ(first.lines.size(), 2u);
    EXPECT_EQ(first.lines[0].size(), 240u);
    EXPECT_EQ(first.lines[1], "0123456789");
}

// ---- Clipboard

class ClipboardTest : public RoadTest {
protected:
    void SetUp() override {
        // The offscreen platform has a clipboard but no selection.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QGuiApplication keeps referring to argc and argv, so they are static. The application
        // itself is made anew for each test, before the base fixture, and goes last in TearDown.
        static int argc = 1;
        static char name[] = "engine_tests";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
        RoadTest::SetUp();
        // The mode is set before the call so that the code tables are built with eight-bit data
        // on.
        store_term_mode_on(TM_EIGHT_BIT_DATA);
        setup_code_tables();
    }
    void TearDown() override {
        clipboard_free_read();
        RoadTest::TearDown();
        app.reset();
    }
    static QClipboard* clipboard() { return QGuiApplication::clipboard(); }

    std::unique_ptr<QGuiApplication> app;
};

TEST_F(ClipboardTest, CodesBecomeTextWithControlsAsBlanks) {
    // The five codes include the closing 0, so four characters arrive. The tab survives, while the
    // control code 7 becomes a blank.
    int32_t* codes = clipboard_begin_write(5);
    ASSERT_NE(codes, nullptr);
    const int32_t written[] = {'a', '\t', 7, 'b', 0};
    std::memcpy(codes, written, sizeof written);
    clipboard_end_write(CLIPBOARD_MAIN | CLIPBOARD_SELECTION);
    EXPECT_EQ(clipboard()->text(), QString("a\t b"));
    EXPECT_TRUE(bridge.messages.empty());
}

TEST_F(ClipboardTest, BufferThatCannotBeHadKeepsTheOldText) {
    clipboard()->setText("old");
    // The failed request raises a message box, and this is the answer it will get.
    bridge.answers.push_back(IDOK);
    EXPECT_EQ(clipboard_begin_write(0), nullptr);
    // Ending a write that never got a buffer must leave the clipboard as it was.
    clipboard_end_write(CLIPBOARD_MAIN);
    EXPECT_EQ(clipboard()->text(), QString("old"));
    EXPECT_EQ(bridge.messages, (std::vector<std::string>{"Unable to write to clipboard"}));
}

TEST_F(ClipboardTest, ReadingTurnsControlsIntoBlanksAndFallsBackToTheClipboard) {
    clipboard()->setText(QString("a\fb\tc\r\nd"));
    // The offscreen platform has no selection, so the text comes from the clipboard. The form feed
    // becomes a blank; tab, CR and LF stay.
    const char* text = clipboard_read_text(CLIPBOARD_SELECTION);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "a b\tc\r\nd");
    clipboard()->clear();
    // An empty clipboard gives a null pointer and not an empty string, so callers have to check
    // for it.
    EXPECT_EQ(clipboard_read_text(CLIPBOARD_MAIN), nullptr);
}

TEST_F(ClipboardTest, PastedTextKeepsEverythingAfterCharactersWithoutAByte) {
    // An em dash, a CJK character and an emoji (outside the basic plane).
    clipboard()->setText(QString::fromUtf8("a\u2014b\u4E2Dc\U0001F600d"));
    // The caller owns the returned text and releases it with free, which the deleter does here.
    std::unique_ptr<char, decltype(&std::free)> text(clipboard_get_text(CLIPBOARD_MAIN),
                                                     &std::free);
    ASSERT_NE(text, nullptr);
    const std::string pasted = text.get();
    // The emoji takes two UTF-16 units in the QString but must still give a single byte, so seven
    // characters make seven bytes. A 0 among them would cut off the rest of the paste.
    ASSERT_EQ(pasted.size(), 7u);  // one byte per character, none of them a 0
    EXPECT_EQ(pasted[0], 'a');
    EXPECT_EQ(pasted[2], 'b');
    EXPECT_EQ(pasted[4], 'c');
    EXPECT_EQ(pasted[6], 'd');
    send_text_as_keys(pasted.data(), static_cast<int>(pasted.size()));
    ASSERT_EQ(host.sent.size(), 7u);
    EXPECT_EQ(host.sent.find('\0'), std::string::npos);
    EXPECT_EQ(host.sent.back(), 'd');
}

// Text put on the clipboard ends its lines as the system does (LF), whatever it came with.
TEST_F(ClipboardTest, TextTakesTheSystemsLineEnds) {
    clipboard_put_text("line one\r\nline two", CLIPBOARD_MAIN);
    EXPECT_STREQ(clipboard_read_text(CLIPBOARD_MAIN), "line one\nline two");
}

// ---- Line-edit buffer

class LineEditTest : public RoadTest {
protected:
    // Returns how many bytes the line took, which is less than given when it is full.
    static int insert(const std::string& s) {
        return line_edit_insert(s.data(), static_cast<int>(s.size()));
    }
    static std::string line() { return std::string(line_edit_text(), line_edit_length()); }
};

TEST_F(LineEditTest, TypingOverwritesOrInserts) {
    struct Case {
        const char* what;
        std::string start;
        int position;
        bool insert_mode;
        std::string line;
        int final_position;
    };
    // In the second case the "a" replaces the "z" at position 2 and the "b" is appended, giving
    // "xyab" with the position at 4.
    const Case cases[] = {
        {"overwrite at the start", "xyz", 0, false, "abz", 2},
        {"overwrite past the end", "xyz", 2, false, "xyab", 4},
        {"insert shifts the rest", "xyz", 1, true, "xabyz", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        line_edit_clear();
        // The starting text is typed with insert off, whatever the case before left set; the mode
        // under test is set only afterwards.
        store_term_mode_off(TM_INSERT);
        insert(c.start);
        line_edit_set_position(c.position);
        store_term_mode_flag(TM_INSERT, c.insert_mode);
        EXPECT_EQ(insert("ab"), 2);
        EXPECT_EQ(line(), c.line);
        EXPECT_EQ(line_edit_position(), c.final_position);
    }
}

TEST_F(LineEditTest, DeletingClosesTheGap) {
    insert("abcd");
    line_edit_set_position(2);
    EXPECT_TRUE(line_edit_backspace(5));  // only the two bytes before the position
    EXPECT_EQ(line(), "cd");
    EXPECT_EQ(line_edit_position(), 0);
    EXPECT_FALSE(line_edit_backspace(1));
    // Typed over the "c" at position 0, this makes "xd". Positions count from 0, so deleting at 1
    // removes the "d".
    insert("x");
    line_edit_delete_at(1);
    EXPECT_EQ(line(), "x");
}

TEST_F(LineEditTest, LineIsSentAtTheSendLength) {
    // The fifth byte reaches the limit and sends the line without a CR, leaving the buffer empty.
    line_edit_set_limit(5);
    insert("abcd");
    EXPECT_EQ(host.sent, "");
    insert("e");
    EXPECT_EQ(host.sent, "abcde");
    EXPECT_EQ(line_edit_length(), 0);
    EXPECT_EQ(line_edit_position(), 0);
}

TEST_F(LineEditTest, FullLineRefusesMoreWithTheBell) {
    EXPECT_EQ(insert(std::string(LINE_EDIT_SIZE - 1, 'a')), LINE_EDIT_SIZE - 1);
    EXPECT_EQ(hook_call_count("sys_beep"), 0);
    // One byte is free, so "b" is taken, "c" is refused and the bell sounds once for the call.
    EXPECT_EQ(insert("bc"), 1);
    EXPECT_EQ(hook_call_count("sys_beep"), 1);
    EXPECT_EQ(line_edit_length(), LINE_EDIT_SIZE);
    store_term_mode_on(TM_INSERT);
    line_edit_set_position(0);
    // Inserting into a full line would push its last byte out, so it is refused and the "b" at the
    // end stays.
    EXPECT_EQ(insert("z"), 0);
    EXPECT_EQ(hook_call_count("sys_beep"), 2);
    EXPECT_EQ(line().back(), 'b');
}

TEST_F(LineEditTest, EchoStringShowsTheLineAndSendsItWhole) {
    line_edit_echo_string("ls\r");
    EXPECT_EQ(row(1), "ls");
    // The CR is sent with the line but does not appear on the screen, where it becomes a new line
    // through the hook.
    EXPECT_EQ(host.sent, "ls\r");
    EXPECT_EQ(hook_call_count("tandem_new_line"), 1);
    line_edit_echo_string("x");  // shorter than two bytes: nothing
    EXPECT_EQ(host.sent, "ls\r");
}

}  // namespace
