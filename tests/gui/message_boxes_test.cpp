#include <QApplication>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

#include <cstring>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "display/display_hooks.h"
#include "settings/settings_hooks.h"
#include "settings/window_bridge.h"
#include "gui/qt/message_boxes.h"
#include "gui/qt/qt_window_bridge.h"
#include "modal_guard.h"
#include "settings/hooks.h"

namespace {

using SB = QMessageBox::StandardButton;

void pressEscape(QWidget* w) {
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(w, &escape);
}

TEST(MessageBoxesTest, FlagsChooseButtonsDefaultEscapeAndIcon) {
    const struct {
        MessageBoxFlags buttonSet;
        QMessageBox::StandardButtons buttons;
        SB defaultButton;  // NoButton: the box marks none
        int escapeResult;
    } sets[] = {
        {0, SB::Ok, SB::Ok, IDOK},
        {1, SB::Ok | SB::Cancel, SB::Ok, IDCANCEL},
        {2, SB::Abort | SB::Retry | SB::Ignore, SB::NoButton, IDIGNORE},
        {3, SB::Yes | SB::No | SB::Cancel, SB::Yes, IDCANCEL},
        {4, SB::Yes | SB::No, SB::Yes, IDNO},
        {5, SB::Retry | SB::Cancel, SB::NoButton, IDCANCEL},
        {6, SB::Ok, SB::NoButton, IDOK},  // no button named: the toolkit's own OK
        {7, SB::Ok, SB::NoButton, IDOK},
    };
    // Information wins over warning, warning over critical; nothing set is information.
    const struct {
        MessageBoxFlags bits;
        QMessageBox::Icon icon;
    } icons[] = {
        {0x00, QMessageBox::Information}, {0x10, QMessageBox::Critical},
        {0x20, QMessageBox::Information}, {0x30, QMessageBox::Information},
        {0x40, QMessageBox::Warning},     {0x50, QMessageBox::Warning},
        {0x60, QMessageBox::Information}, {0x70, QMessageBox::Information},
    };
    for (const auto& s : sets) {
        for (const auto& i : icons) {
            const MessageBoxFlags flags = s.buttonSet | i.bits;
            SCOPED_TRACE(testing::Message() << "flags 0x" << std::hex << flags);
            answerNextModal([&](QWidget* w) {
                auto* box = qobject_cast<QMessageBox*>(w);
                ASSERT_NE(box, nullptr);
                EXPECT_EQ(box->standardButtons(), s.buttons);
                EXPECT_EQ(box->icon(), i.icon);
                EXPECT_EQ(box->text(), QString("Retry the transfer?"));
                EXPECT_EQ(box->windowTitle(), QString("Melvoro"));
                if (s.defaultButton == SB::NoButton) {
                    EXPECT_EQ(box->defaultButton(), nullptr);
                } else {
                    ASSERT_NE(box->defaultButton(), nullptr);
                    EXPECT_EQ(box->standardButton(box->defaultButton()), s.defaultButton);
                    EXPECT_TRUE(box->defaultButton()->isDefault());
                }
                pressEscape(box);
            });
            EXPECT_EQ(runMessageBox(nullptr, "Retry the transfer?", "Melvoro", flags),
                      s.escapeResult);
        }
    }
}

// A question whose first answer would destroy something makes the safe answer the default.
TEST(MessageBoxesTest, DefaultSecondMakesTheSafeAnswerTheDefault) {
    const struct {
        MessageBoxFlags buttonSet;
        SB defaultButton;
    } sets[] = {{MB_OK_CANCEL, SB::Cancel}, {MB_YES_NO_CANCEL, SB::No}, {MB_YES_NO, SB::No}};
    for (const auto& s : sets) {
        SCOPED_TRACE(testing::Message() << "buttons " << s.buttonSet);
        answerNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            ASSERT_NE(box->defaultButton(), nullptr);
            EXPECT_EQ(box->standardButton(box->defaultButton()), s.defaultButton);
            box->defaultButton()->click();
        });
        runMessageBox(nullptr, "Replace it?", "Melvoro", s.buttonSet | MB_DEFAULT_SECOND);
    }
}

TEST(MessageBoxesTest, EachButtonAnswersItsCode) {
    const struct {
        MessageBoxFlags flags;
        SB pressed;
        int result;
    } cases[] = {
        {1, SB::Ok, IDOK},       {1, SB::Cancel, IDCANCEL}, {2, SB::Abort, IDABORT},
        {2, SB::Retry, IDRETRY}, {2, SB::Ignore, IDIGNORE}, {3, SB::Yes, IDYES},
        {3, SB::No, IDNO},       {5, SB::Retry, IDRETRY},
    };
    for (const auto& c : cases) {
        answerNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            box->button(c.pressed)->click();
        });
        EXPECT_EQ(runMessageBox(nullptr, "Text", "Title", c.flags), c.result);
    }
    // Closed without any of its buttons.
    answerNextModal([](QWidget* w) { static_cast<QDialog*>(w)->done(0); });
    EXPECT_EQ(runMessageBox(nullptr, "Text", "Title", 4), MB_RESULT_NONE);
}

void appendTitle(char* buffer, int) { std::strcat(buffer, "Melvoro Quenmar Dravik"); }

// The core's questions reach a real box over the main window through the window bridge.
class BridgedMessageBoxTest : public testing::Test {
protected:
    void SetUp() override {
        set_window_bridge(&bridge_);
        hook::build_product_title.override_with(&appendTitle);
    }
    void TearDown() override {
        hooks_reset();
        set_window_bridge(nullptr);
    }

    QMainWindow window_;
    QtWindowBridge bridge_{&window_};
};

TEST_F(BridgedMessageBoxTest, EscapeAnswersTheSafeChoice) {
    const struct {
        int (*ask)(const char*);
        int result;
    } cases[] = {
        {[](const char* t) { return ask_yes_no(t, true); }, IDCANCEL},
        {[](const char* t) { return ask_yes_no(t, false); }, IDNO},
        {[](const char* t) { return ask_yes_no_stop(t); }, IDNO},
    };
    for (const auto& c : cases) {
        answerNextModal([this](QWidget* w) {
            EXPECT_EQ(w->parentWidget(), &window_);
            EXPECT_EQ(w->windowTitle(), QString("Melvoro Quenmar Dravik"));
            pressEscape(w);
        });
        EXPECT_EQ(c.ask("Save settings before closing?"), c.result);
    }
}

TEST_F(BridgedMessageBoxTest, UnexpectedBoxFailsAtOnceWithItsText) {
    EXPECT_NONFATAL_FAILURE(error_box("Cannot open COM port"),
                            "unexpected modal dialog: Cannot open COM port");
}

}  // namespace
