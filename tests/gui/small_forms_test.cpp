// The small dialogs: the function-button editor, the script command, the save-area entry and
// the About box.
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_services.h"
#include "gui/qt/forms.h"
#include "gui/qt/function_button_bar.h"
#include "gui/qt/small_forms.h"
#include "gui/qt/widgets.h"
#include "key_events.h"
#include "main_window_fixture.h"
#include "msl/script_runner.h"
#include "modal_guard.h"
#include "settings/settings_hooks.h"

namespace {

std::vector<std::string> labelTexts(QWidget* dialog) {
    std::vector<std::string> texts;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        texts.push_back(label->text().toStdString());
    return texts;
}

std::vector<std::string> commands;

int recordFormCommand(const char* text, void*, void*) {
    commands.emplace_back(text);
    return 1;
}

class SmallFormsTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        installSmallForms();
        commands.clear();
        hook::script_run_command.override_with(&recordFormCommand);
    }

    // Runs the function-button form as the bar or the Tapdeck does; act works on the dialog.
    int runButtonForm(DefinitionKind kind, FormRequest& request,
                      const std::function<void(FunctionButtonDialog*)>& act) {
        answerNextModal([act](QWidget* dialog) {
            auto* d = qobject_cast<FunctionButtonDialog*>(dialog);
            ASSERT_NE(d, nullptr);
            act(d);
            if (d->isVisible())
                d->reject();
        });
        request.kind = static_cast<int>(kind);
        return runForm(FormId::FunctionButton, request);
    }
};

// ---- Function button.

TEST_F(SmallFormsTest, ButtonEditorWordingAndLimitsFollowTheCaller) {
    struct Case {
        DefinitionKind kind;
        const char* title;
        const char* description;
    };
    const Case cases[] = {
        {DefinitionKind::FunctionButton, "Function Button", "Enter Function Description"},
        {DefinitionKind::TapdeckCell, "Tap Deck Button", "Enter Button Description"},
    };
    const QString script900(900, QLatin1Char('s'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FormRequest request;
        request.text = "F1";
        request.script = "send <f1>";
        const int result = runButtonForm(c.kind, request, [&](FunctionButtonDialog* d) {
            EXPECT_EQ(d->windowTitle(), c.title);
            EXPECT_EQ(d->size(), QSize(319, 155));
            EXPECT_EQ(labelTexts(d), (std::vector<std::string>{c.description,
                                                               "Enter Script Commands"}));
            EXPECT_EQ(d->description->text(), "F1");
            EXPECT_EQ(d->script->text(), "send <f1>");
            EXPECT_EQ(d->description->selectedText(), "F1");
            // Typing stops at the 30th character of the description.
            d->description->clear();
            for (int i = 0; i < 31; ++i)
                pressKey(d->description, Qt::Key_A, "a");
            EXPECT_EQ(d->description->text(), QString(30, QLatin1Char('a')));
            d->script->setText(script900);
            d->findChild<QPushButton*>("PBOk")->click();
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(request.text, QString(30, QLatin1Char('a')));
        EXPECT_EQ(request.script, script900) << "a script of 900 characters is kept whole";
    }
}

TEST_F(SmallFormsTest, ButtonEditorKeysAcceptRejectOrDoNothing) {
    struct Case {
        const char* focus;  // object name of the widget the key goes to
        int key;
        const char* text;
        int result;  // -1: still open
    };
    const Case cases[] = {
        {"LEDescription", Qt::Key_Return, "\r", QDialog::Accepted},
        {"LEScript", Qt::Key_Return, "\r", QDialog::Accepted},
        {"LEScript", Qt::Key_Enter, "\r", QDialog::Accepted},
        {"LEDescription", Qt::Key_Escape, "", QDialog::Rejected},
        {"LEScript", Qt::Key_Escape, "", QDialog::Rejected},
        {"PBOk", Qt::Key_O, "o", -1},
        {"PBCancel", Qt::Key_Return, "\r", QDialog::Accepted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.focus) + " " + std::to_string(c.key));
        FunctionButtonDialog dialog(nullptr, false);
        dialog.setResult(-1);
        dialog.description->setText("label");
        pressKey(dialog.findChild<QWidget*>(c.focus), c.key, c.text);
        EXPECT_EQ(dialog.result(), c.result);
        EXPECT_EQ(dialog.description->text(), "label");
    }
}

TEST_F(SmallFormsTest, ButtonEditorRefusesTextsOverTheirBytes) {
    FunctionButtonDialog dialog(nullptr, true);
    dialog.description->setMaxLength(30);
    dialog.setResult(-1);
    // 16 characters, 31 bytes.
    dialog.description->setText(QString(15, QChar(0xE9)) + "x");
    qt->answers = {IDOK, IDOK};
    dialog.accept();
    dialog.description->setText("ok");
    dialog.script->setText(QString(450, QChar(0xE9)) + "x");
    pressKey(dialog.script, Qt::Key_Return, "\r");
    EXPECT_EQ(dialog.result(), -1) << "refused: the dialog stays open";
    EXPECT_EQ(qt->messages,
              (std::vector<std::string>{
                  "The text of \"Enter Button Description\" is too long: at most 30 bytes fit.",
                  "The text of \"Enter Script Commands\" is too long: at most 900 bytes fit."}));
}

// ---- Script command.

TEST_F(SmallFormsTest, ScriptCommandRunsItsLineOnceAndStartsEmptyNextTime) {
    ASSERT_TRUE(start());
    const int before = static_cast<int>(commands.size());
    struct Use {
        const char* typed;
        bool ok;  // else Cancel
    };
    const Use uses[] = {{"send a; send b", true}, {"set x 1", false}, {"", true}};
    for (const Use& u : uses) {
        answerNextModal([&u](QWidget* dialog) {
            auto* form = qobject_cast<ScriptCommandForm*>(dialog);
            ASSERT_NE(form, nullptr);
            EXPECT_EQ(form->windowTitle(), "Script Command");
            EXPECT_EQ(form->size(), QSize(530, 105));
            EXPECT_TRUE(form->command->text().isEmpty());
            form->command->setText(QString::fromUtf8(u.typed));
            if (u.ok)
                pressKey(form->command, Qt::Key_Return, "\r");  // through the default button
            else
                form->findChild<QPushButton*>("PBCancel")->click();
        });
        window->slotScriptScriptCommand();
        EXPECT_EQ(pendingModalAnswers(), 0);
    }
    EXPECT_EQ(std::vector<std::string>(commands.begin() + before, commands.end()),
              (std::vector<std::string>{"send a; send b", ""}));
}

// With the session's interpreter behind it, the line is one evaluation: an error ends it where it
// stands, and the interpreter's message is shown in a box.
TEST_F(SmallFormsTest, ScriptCommandLineIsOneEvaluationWithItsErrorInABox) {
    hook::script_run_command.clear_override();
    ASSERT_TRUE(start());
    const auto typeLine = [this](const char* line) {
        answerNextModal([line](QWidget* dialog) {
            auto* form = qobject_cast<ScriptCommandForm*>(dialog);
            ASSERT_NE(form, nullptr);
            form->command->setText(QString::fromUtf8(line));
            pressKey(form->command, Qt::Key_Return, "\r");
        });
        window->slotScriptScriptCommand();
        EXPECT_EQ(pendingModalAnswers(), 0);
    };
    qt->answers.push_back(IDOK);
    typeLine("before = 1; error \"no such screen\"; after = 1");
    EXPECT_EQ(qt->messages, std::vector<std::string>{"no such screen"});
    char seen[32] = {};
    script_run_command_to_buffer("list [info exists before] [info exists after]", seen,
                                 sizeof seen);
    EXPECT_STREQ(seen, "1 0");
}

// ---- Save area.

TEST_F(SmallFormsTest, SaveAreaFormAsksForAHotspotName) {
    for (bool ok : {true, false}) {
        SaveAreaForm form(nullptr);
        EXPECT_EQ(form.windowTitle(), "Save Area Operation Entry");
        EXPECT_EQ(form.size(), QSize(244, 123));
        EXPECT_EQ(labelTexts(&form), std::vector<std::string>{"HotSpot Name?"});
        EXPECT_TRUE(form.name->text().isEmpty());
        auto* okButton = form.findChild<QPushButton*>("PBOk");
        EXPECT_EQ(okButton->text(), "&Ok");
        EXPECT_TRUE(okButton->isDefault());
        form.name->setText("AREA1");
        form.findChild<QPushButton*>(ok ? "PBOk" : "PBCancel")->click();
        EXPECT_EQ(form.result(), ok ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(form.name->text(), "AREA1");
    }
}

// ---- About.

TEST_F(SmallFormsTest, AboutBoxNamesProductPlatformAndVersion) {
    ASSERT_TRUE(start());
    struct Case {
        bool web;
        const char* title;
    };
    const Case cases[] = {{false, "About Melvoro Sarvella"},
                          {true, "About Melvoro Quenmar Dravik"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        set_quenmar_mode(c.web);
        answerNextModal([&c](QWidget* dialog) {
            auto* about = qobject_cast<AboutForm*>(dialog);
            ASSERT_NE(about, nullptr);
            EXPECT_EQ(about->windowTitle(), c.title);
            EXPECT_EQ(about->size(), QSize(642, 433));
            const std::vector<std::string> lines = labelTexts(about);
            ASSERT_GE(lines.size(), 2u);
            EXPECT_EQ(lines[0], "Melvoro Sarvella for Linux");
            EXPECT_EQ(lines[1], "Version: 9.2.0.0.20110822.1-_rc_-25848");
            auto* ok = about->findChild<QPushButton*>("PBOk");
            EXPECT_EQ(ok != nullptr, !c.web);
            pressKey(about, Qt::Key_Escape);
            EXPECT_FALSE(about->isVisible()) << "Escape closes the box";
        });
        window->slotHelpAbout();
        EXPECT_EQ(pendingModalAnswers(), 0);
    }
    set_quenmar_mode(false);
}

TEST_F(SmallFormsTest, AboutBoxOfTheHebrewEditionSaysSo) {
    ASSERT_TRUE(start({"-hebrew"}));
    AboutForm about(window.get());
    EXPECT_EQ(labelTexts(&about).at(0), "Melvoro Sarvella for Linux (Hebrew Edition)");
}

}  // namespace
