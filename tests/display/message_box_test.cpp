#include <gtest/gtest-spi.h>

#include <cstring>
#include <functional>
#include <string>

#include "display/display_hooks.h"
#include "settings/message_box.h"
#include "settings/settings_hooks.h"
#include "support/melvoro_test.h"

namespace {

void appendTitle(char* buffer, int) { std::strcat(buffer, "Melvoro Sarvella"); }

class MessageBoxTest : public MelvoroTest {
protected:
    void SetUp() override {
        MelvoroTest::SetUp();
        hook::build_product_title.override_with(&appendTitle);
    }
};

TEST_F(MessageBoxTest, WrappersFixCaptionAndFlags) {
    int owner = 0;
    const struct {
        std::function<int()> call;
        const char* shown;  // the recorded box: text|caption|flags
    } cases[] = {
        {[] { return message_box(nullptr, "T", "Cap", 0x21); }, "T|Cap|0x21"},
        {[&] { return message_box_by_owner_ref(&owner, "T", "Cap", 4); }, "T|Cap|0x4"},
        {[&] { return session_error_box(&owner, "T"); }, "T|Melvoro Sarvella|0x10"},
        {[] { return main_message_box("T", "Cap", 0x41); }, "T|Cap|0x41"},
        {[&] { return message_box_titled(&owner, "T", 3); }, "T|Melvoro Sarvella|0x3"},
        {[] { return app_message_box("T", 0x15); }, "T|Melvoro Sarvella|0x15"},
        {[] { return error_box("T"); }, "T|Melvoro Sarvella|0x10"},
        {[] { return notice_box("T"); }, "T|Melvoro Sarvella|0x40"},
        {[] { return notice_box_2("T"); }, "T|Melvoro Sarvella|0x40"},
        {[&] { return comm_notice_box(&owner, "T"); }, "T|Melvoro Sarvella|0x40"},
        {[] { return ask_yes_no("T", true); }, "T|Melvoro Sarvella|0x23"},
        {[] { return ask_yes_no("T", false); }, "T|Melvoro Sarvella|0x24"},
        {[] { return ask_yes_no_stop("T"); }, "T|Melvoro Sarvella|0x14"},
    };
    int answer = 1;
    for (const auto& c : cases) {
        bridge.calls.clear();
        bridge.answers.push_back(answer);
        EXPECT_EQ(c.call(), answer) << c.shown;
        ASSERT_EQ(bridge.calls.size(), 1u) << c.shown;
        EXPECT_EQ(bridge.calls[0], std::string("message_box ") + c.shown);
        answer = answer % 7 + 1;
    }
}

TEST_F(MessageBoxTest, JoinedNoticeKeepsToItsBufferAndWholeCharacters) {
    bridge.answers = {1, 1, 1};
    notice_box_joined("Transfer failed", "");
    notice_box_joined("Transfer failed", "disk full");
    std::string second;
    for (int i = 0; i < 200; ++i)
        second += "\xC3\xA9";
    notice_box_joined("ab", second.c_str());  // "ab " then 148 of the 200 characters fit
    ASSERT_EQ(bridge.messages.size(), 3u);
    EXPECT_EQ(bridge.messages[0], "Transfer failed");
    EXPECT_EQ(bridge.messages[1], "Transfer failed disk full");
    EXPECT_EQ(bridge.messages[2], "ab " + second.substr(0, 296));
    EXPECT_EQ(bridge.calls[1], "message_box Transfer failed disk full|Melvoro Sarvella|0x40");
}

TEST_F(MessageBoxTest, UnexpectedBoxFailsWithItsText) {
    EXPECT_NONFATAL_FAILURE(error_box("Disk full"), "unexpected message box: Disk full");
}

}  // namespace
