// The IND$FILE dialog: what it shows of the session's IND$FILE settings, what OK stores (and the
// setup file then keeps), what Cancel and refused texts leave, and the commands that open it.
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "display/display_hooks.h"
#include "display/transfer_front_end.h"
#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "gui/qt/forms.h"
#include "gui/qt/gui_hooks.h"
#include "gui/qt/indfile_form.h"
#include "gui/qt/widgets.h"
#include "settings/indfile_settings.h"
#include "main_window_fixture.h"
#include "modal_guard.h"
#include "setup_form_helpers.h"
#include "settings/menu_commands.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"
#include "support/temp_dir.h"

namespace {

// Drives the IND$FILE dialog through its child widgets, found by object name, and checks the
// outcome in the session's indfile_settings(), in a written setup file and in the calls that reach
// a replaced indfile_start hook. OK and Cancel are pressed inside an answer queued before the
// dialog opens, because opening it blocks until it closes. Tests that only look at what is
// displayed build the dialog without showing it. The replaced functions that record calls capture
// nothing, so they write to static vectors, which must be cleared before each use.
constexpr int kModel3270Display = 18;
constexpr int kModel5250Display = 20;
constexpr int kModelVt220 = 2;

QString text(QWidget* dialog, const char* name) { return child<QLineEdit>(dialog, name)->text(); }

// setText() is not held back by a validator, so a test can put in text that a user may be unable
// to type, such as "abc" in a number field. It also works on a field whose page is not showing.
void type(QWidget* dialog, const char* name, const QString& value) {
    child<QLineEdit>(dialog, name)->setText(value);
}

bool checked(QWidget* dialog, const char* name) {
    return child<QAbstractButton>(dialog, name)->isChecked();
}

// A click toggles a check box, so the result depends on its state before; a disabled button
// ignores the click.
void click(QWidget* dialog, const char* name) { child<QAbstractButton>(dialog, name)->click(); }

// The "[3270 IND$FILE]" section of a setup file, up to the next section.
std::string indfileSection(const std::string& file) {
    const std::string::size_type from = file.find("[3270 IND$FILE]");
    if (from == std::string::npos)
        return std::string();
    // The search starts past the section's own "[" and looks for a bracket at the start of a line,
    // so a "[" inside a value does not end the section. The + 1 below keeps the newline before the
    // next header: with "\n[" at offset 22 from the section's start, 23 characters are returned,
    // the blank separator line included. The last section runs to the end of the file.
    const std::string::size_type to = file.find("\n[", from + 1);
    return file.substr(from, to == std::string::npos ? std::string::npos : to - from + 1);
}

class IndfileFormTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        installIndfileForm();
        // The vector is static and outlives each test, so calls recorded by an earlier test have
        // to go first.
        starts.clear();
        // Takes the place of the real transfer start, so that OK in the dialog can be observed
        // without a host. Both arguments are packed into one number: receive 1 with option 1 gives
        // 11, send with option 1 gives 1.
        hook::indfile_start.override_with([](int receive, int option) {
            starts.push_back(receive * 10 + option);
            return 1;
        });
    }

    // Runs the dialog as the menu command does; act works on the open dialog.
    int run(bool receive, const std::function<void(IndfileDialog*)>& act) {
        // Queued before runForm(), which returns only after the dialog has closed. A failed ASSERT
        // in here leaves just this lambda, not the test.
        answerNextModal([act](QWidget* dialog) {
            auto* form = qobject_cast<IndfileDialog*>(dialog);
            ASSERT_NE(form, nullptr);
            act(form);
            // An act that presses neither OK nor Cancel, or whose OK was refused, leaves the
            // dialog open; rejecting it here lets runForm() return.
            if (form->isVisible())
                form->reject();
        });
        FormRequest request;
        request.receive = receive ? 1 : 0;
        const int result = runForm(FormId::IndFile, request);
        // An answer still pending means that no dialog opened and act never ran, so its
        // expectations would have been skipped silently.
        EXPECT_EQ(pendingModalAnswers(), 0);
        return result;
    }

    // Static so that the hook's lambda, which captures nothing, can reach it. Each entry is
    // receive * 10 + option.
    static std::vector<int> starts;
};

std::vector<int> IndfileFormTest::starts;

TEST_F(IndfileFormTest, WithoutSetupFileShowsTheSessionDefaults) {
    ASSERT_TRUE(start());
    for (bool receive : {true, false}) {
        IndfileDialog dialog(window.get(), receive);
        EXPECT_EQ(dialog.windowTitle(), receive ? "IND$FILE: Receive File" : "IND$FILE: Send File");
        EXPECT_EQ(dialog.size(), QSize(515, 425));
        ASSERT_EQ(dialog.tabs()->count(), 3);
        EXPECT_EQ(dialog.tabs()->tabText(0), "CMS");
        EXPECT_EQ(dialog.tabs()->tabText(1), "TSO");
        EXPECT_EQ(dialog.tabs()->tabText(2), "CICS");
        EXPECT_EQ(dialog.tabs()->currentIndex(), 0);
        // These names and the next two lists are the baseline for the other tests: the three check
        // boxes start on, so one click on each turns it off.
        for (const char* on : {"CBAscii", "CBCrlf", "CBLocalConversion", "RBOverwrite",
                               "RBDefault", "RBTracks"})
            EXPECT_TRUE(checked(&dialog, on)) << on;
        for (const char* off : {"RBAppend", "RBFixed", "RBVariable", "RBUndefined",
                                "RBCylinders", "RBAvBlocks"})
            EXPECT_FALSE(checked(&dialog, off)) << off;
        for (const char* empty : {"LEPcFileName", "LEHostFileName", "LELrecl", "LEBlockSize",
                                  "LESpace1", "LESpace2", "LEAdditionalOptions"})
            EXPECT_TRUE(text(&dialog, empty).isEmpty()) << empty;
        EXPECT_EQ(text(&dialog, "LECmsCommand"), "IND$FILE");
        EXPECT_EQ(text(&dialog, "LETsoCommand"), "IND$FILE");
        EXPECT_EQ(text(&dialog, "LECicsCommand"), "IND$");
        // The dialog is never shown here, so isVisible() would be false for every child.
        // isVisibleTo() tells whether the field would appear if the dialog were shown.
        EXPECT_TRUE(dialog.hostProgram(0)->isVisibleTo(&dialog));
        EXPECT_FALSE(dialog.hostProgram(1)->isVisibleTo(&dialog));
    }
}

TEST_F(IndfileFormTest, PageChangesMoveTheGroupsAndSwitchTheHostProgramKeepingText) {
    ASSERT_TRUE(start());
    // Set before the dialog is built, since the constructor picks its first page from it.
    indfile_settings().system_type = 1;
    IndfileDialog dialog(window.get(), false);
    EXPECT_EQ(dialog.tabs()->currentIndex(), 1);
    struct Step {
        int page;
        int shown;
    };
    // The first step selects the page that is already current, so no page change is signalled and
    // the checks cover what the constructor set up. The later steps visit the other two pages and
    // return to TSO, where the typed text must have survived.
    const Step steps[] = {{1, 1}, {2, 2}, {0, 0}, {1, 1}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.page);
        dialog.tabs()->setCurrentIndex(s.page);
        for (int g = 0; g < IndfileDialog::kGroupCount; ++g) {
            // The pages share one set of groups, which moves to the current page. Qt hides a
            // widget when its parent changes, so the visibility check below catches a group that
            // was moved but not shown again.
            EXPECT_EQ(dialog.group(g)->parentWidget(), dialog.tabs()->widget(s.page));
            EXPECT_TRUE(dialog.group(g)->isVisibleTo(&dialog));
        }
        for (int system = 0; system < 3; ++system)
            EXPECT_EQ(dialog.hostProgram(system)->isVisibleTo(&dialog), system == s.shown);
        // Text typed on one page is still there when the page comes back.
        if (s.page == 1 && dialog.hostProgram(1)->text() == "IND$FILE")
            dialog.hostProgram(1)->setText("MYTSO");
    }
    EXPECT_EQ(dialog.hostProgram(1)->text(), "MYTSO");
    // A move must also put the group back at its place within the page, not just change its
    // parent.
    EXPECT_EQ(dialog.group(0)->pos(), QPoint(5, 4));
}

TEST_F(IndfileFormTest, EveryFieldChangedOnTsoIsKeptInTheSetupFile) {
    ASSERT_TRUE(start());
    // The page that is current at OK becomes the stored system type, so the TSO page is selected
    // last. The CMS and CICS commands typed before it must be stored all the same.
    ASSERT_EQ(run(false, [](IndfileDialog* d) {
                  d->tabs()->setCurrentIndex(0);
                  type(d, "LECmsCommand", "CMSXFER");
                  d->tabs()->setCurrentIndex(2);
                  type(d, "LECicsCommand", "CICX");
                  d->tabs()->setCurrentIndex(1);
                  type(d, "LETsoCommand", "TSOXFER");
                  type(d, "LEPcFileName", "/home/u/r\xC3\xA9sum\xC3\xA9.txt");
                  type(d, "LEHostFileName", "'USER.REPORT'");
                  type(d, "LEAdditionalOptions", "UNIT(SYSDA)");
                  click(d, "CBAscii");
                  click(d, "CBCrlf");
                  click(d, "CBLocalConversion");
                  click(d, "RBAppend");
                  click(d, "RBFixed");
                  click(d, "RBCylinders");
                  type(d, "LELrecl", "80");
                  type(d, "LEBlockSize", "3120");
                  type(d, "LESpace1", "10");
                  type(d, "LESpace2", "5");
                  click(d, "PBOk");
              }),
              1);
    const std::string path = home + "/tso.mvs";
    ASSERT_TRUE(write_setup_file(path.c_str(), get_setup_record()));
    // The whole section is compared, so a missing, additional or reordered key fails as well as a
    // wrong value. The accented letters must come out as the same two UTF-8 bytes each that were
    // typed.
    EXPECT_EQ(indfileSection(slurp(path)),
              "[3270 IND$FILE]\n"
              "IND$FILE-Local-File-Name = /home/u/r\xC3\xA9sum\xC3\xA9.txt\n"
              "IND$FILE-Remote-File-Name = 'USER.REPORT'\n"
              "IND$FILE-Get-Additional-Options = UNIT(SYSDA)\n"
              "IND$FILE-CMS-Command = CMSXFER\n"
              "IND$FILE-TSO-Command = TSOXFER\n"
              "IND$FILE-CICS-Command = CICX\n"
              "IND$FILE-System-Type = System-TSO\n"
              "IND$FILE-Append-File = On\n"
              "IND$FILE-ASCII-Option = Off\n"
              "IND$FILE-CRLF-Option = Off\n"
              "IND$FILE-Local-Conversion = Off\n"
              "IND$FILE-Record-Format = Fixed-Format\n"
              "IND$FILE-Allocation-Units = Cylinders\n"
              "IND$FILE-LRECL = 80\n"
              "IND$FILE-Block-Size = 3120\n"
              "IND$FILE-Space1 = 10\n"
              "IND$FILE-Space2 = 5\n"
              "\n");
    // The next dialog shows what was stored.
    IndfileDialog again(window.get(), true);
    EXPECT_EQ(again.tabs()->currentIndex(), 1);
    EXPECT_EQ(text(&again, "LESpace2"), "5");
    EXPECT_TRUE(checked(&again, "RBCylinders"));
}

TEST_F(IndfileFormTest, OutOfRangeValuesOpenOnDefaultsAndStoreTheirCodes) {
    ASSERT_TRUE(start());
    // A reference, not a copy: the checks after run() read what OK stored through it.
    IndFileSettings& s = indfile_settings();
    // There are three pages, 0 to 2, so 5 selects none of them and the dialog falls back to the
    // first. The format and allocation codes fall back to their default buttons in the same way,
    // and a length of zero or less shows as an empty field.
    s.system_type = 5;
    s.record_format = 7;
    s.allocation_units = -1;
    s.lrecl = -3;
    s.block_size = 0;
    ASSERT_EQ(run(true, [](IndfileDialog* d) {
                  EXPECT_EQ(d->tabs()->currentIndex(), 0);
                  EXPECT_TRUE(checked(d, "RBDefault"));
                  EXPECT_TRUE(checked(d, "RBTracks"));
                  EXPECT_TRUE(text(d, "LELrecl").isEmpty());
                  EXPECT_TRUE(text(d, "LEBlockSize").isEmpty());
                  // Text that is not a number stores 0, while blanks around a number are ignored:
                  // " 640 " stores 640.
                  type(d, "LELrecl", "abc");
                  type(d, "LEBlockSize", " 640 ");
                  click(d, "PBOk");
              }),
              1);
    // The fallback choices are written back on OK although nobody touched them, so the bad codes
    // 5, 7 and -1 become 0.
    EXPECT_EQ(s.system_type, 0);
    EXPECT_EQ(s.record_format, 0);
    EXPECT_EQ(s.allocation_units, 0);
    EXPECT_EQ(s.lrecl, 0);
    EXPECT_EQ(s.block_size, 640);
}

TEST_F(IndfileFormTest, CancelAfterChangingEveryFieldChangesNothing) {
    ASSERT_TRUE(start());
    // Replaces the file chooser behind Browse: returning 1 accepts r.text as the chosen path.
    setFormRunner(FormId::SaveFile, [](FormRequest& r) {
        r.text = "/chosen/by/browse.txt";
        return 1;
    });
    const IndFileSettings before = indfile_settings();
    EXPECT_EQ(run(true, [](IndfileDialog* d) {
                  // Browse fills in the field at once, but the path must stay in the dialog until
                  // OK; Cancel drops it with the typed texts.
                  click(d, "PBBrowse");
                  EXPECT_EQ(text(d, "LEPcFileName"), "/chosen/by/browse.txt");
                  d->tabs()->setCurrentIndex(2);
                  for (const char* name : {"LEHostFileName", "LEAdditionalOptions",
                                           "LECmsCommand", "LETsoCommand", "LECicsCommand"})
                      type(d, name, "X");
                  for (const char* name : {"LELrecl", "LEBlockSize", "LESpace1", "LESpace2"})
                      type(d, name, "9");
                  for (const char* name : {"CBAscii", "CBCrlf", "CBLocalConversion", "RBAppend",
                                           "RBUndefined", "RBAvBlocks"})
                      click(d, name);
                  click(d, "PBCancel");
              }),
              0);
    // Comparing the struct as a whole spares naming each field, so a field added later is covered
    // too.
    EXPECT_EQ(std::memcmp(&before, &indfile_settings(), sizeof before), 0);
}

TEST_F(IndfileFormTest, BrowseOffersSaveForReceiveAndOpenForSend) {
    ASSERT_TRUE(start());
    static std::vector<std::string> asked;
    asked.clear();
    setFormRunner(FormId::SaveFile, [](FormRequest& r) {
        asked.push_back(std::string("save ") + r.caption);
        r.text = "/new/file.txt";
        return 1;
    });
    setFormRunner(FormId::OpenFile, [](FormRequest& r) {
        asked.push_back(std::string("open ") + r.caption + " " + r.filterName.toStdString() +
                        " " + r.filterPattern.toStdString());
        // The typed name in the send case below must outlast this answer.
        return 0;  // cancelled: the field keeps its text
    });
    run(true, [](IndfileDialog* d) {
        click(d, "PBBrowse");
        EXPECT_EQ(text(d, "LEPcFileName"), "/new/file.txt");
    });
    run(false, [](IndfileDialog* d) {
        type(d, "LEPcFileName", "typed.txt");
        click(d, "PBBrowse");
        EXPECT_EQ(text(d, "LEPcFileName"), "typed.txt");
    });
    EXPECT_EQ(asked, (std::vector<std::string>{"save Browse PC File",
                                               "open Browse PC File All Files *"}));
}

TEST_F(IndfileFormTest, TextThatDoesNotFitIsRefusedNamingTheField) {
    ASSERT_TRUE(start());
    struct Case {
        const char* field;
        // The limit counts UTF-8 bytes, not characters. For 300 the test enters 150 two-byte
        // letters and an "x": 151 characters but 301 bytes.
        int capacity;
        const char* label;
    };
    const Case cases[] = {
        {"LEPcFileName", 300, "PC File Name"},
        {"LEHostFileName", 100, "Host File Name"},
        {"LEAdditionalOptions", 200, "Additional Options"},
        {"LETsoCommand", 100, "Host Program"},
    };
    // One snapshot serves all the cases, because no refused OK may change anything.
    const IndFileSettings before = indfile_settings();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        qt->messages.clear();
        qt->answers = {IDOK};
        run(false, [&c](IndfileDialog* d) {
            // "Host Program" stands for the command field of the current page, so the TSO page has
            // to be showing for the LETsoCommand case.
            d->tabs()->setCurrentIndex(1);
            // A second, valid change: if OK stored the other fields before it refused the long
            // text, the comparison with the snapshot would show it.
            click(d, "RBAppend");
            // Within the character limit, one byte over in UTF-8.
            type(d, c.field, QString(c.capacity / 2, QChar(0xE9)) + "x");
            click(d, "PBOk");
            // A refused OK leaves the dialog open for correction; run() then rejects it.
            EXPECT_TRUE(d->isVisible());
        });
        EXPECT_EQ(qt->messages,
                  std::vector<std::string>{"The text of \"" + std::string(c.label) +
                                           "\" is too long: at most " +
                                           std::to_string(c.capacity) + " bytes fit."});
        EXPECT_EQ(std::memcmp(&before, &indfile_settings(), sizeof before), 0);
    }
}

TEST_F(IndfileFormTest, TransferCommandsFollowTheTerminalModel) {
    ASSERT_TRUE(start());
    static std::vector<int> posted;
    posted.clear();
    // Records the commands passed on to the main window, so that the test can tell them from
    // transfers that the dialog starts itself.
    hook::main_window_command.override_with([](const void*, int command) {
        posted.push_back(command);
        return 1;
    });
    store_term_mode_value(TM_EMULATION_TYPE, kModel3270Display);
    struct Case {
        bool receive;
        bool ok;
        std::vector<int> expected;  // receive * 10 + option
    };
    // OK starts one transfer in the direction of the command, and Cancel starts none.
    const Case cases[] = {
        {true, true, {11}},
        {false, true, {1}},
        {true, false, {}},
    };
    for (const Case& c : cases) {
        starts.clear();
        answerNextModal([&c](QWidget* dialog) {
            auto* d = qobject_cast<IndfileDialog*>(dialog);
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->windowTitle(),
                      c.receive ? "IND$FILE: Receive File" : "IND$FILE: Send File");
            click(d, c.ok ? "PBOk" : "PBCancel");
        });
        if (c.receive)
            window->slotCommunicationReceieveFile();
        else
            window->slotCommunicationSendFile();
        EXPECT_EQ(starts, c.expected);
        // A transfer still marked as running is ended here, so that it cannot affect the next
        // case's command.
        if (sys_transfer_running())
            sys_end_transfer_notice();
    }
    EXPECT_TRUE(posted.empty());

    store_term_mode_value(TM_EMULATION_TYPE, kModel5250Display);
    std::string refusal;
    // Under 5250 emulation the modal window that opens is a message box instead of the dialog. It
    // must be answered here too, or the slot below would not return.
    answerNextModal([&refusal](QWidget* dialog) {
        auto* box = qobject_cast<QMessageBox*>(dialog);
        ASSERT_NE(box, nullptr);
        refusal = box->text().toStdString();
        box->accept();
    });
    window->slotCommunicationReceieveFile();
    EXPECT_EQ(refusal,
              "No file transfer capability is available when using Melvoro 5250 emulation");
    EXPECT_TRUE(posted.empty());

    // With the VT220 model no answer is queued, since neither command may open a dialog: each is
    // posted to the main window instead.
    store_term_mode_value(TM_EMULATION_TYPE, kModelVt220);
    window->slotCommunicationReceieveFile();
    window->slotCommunicationSendFile();
    EXPECT_EQ(posted, (std::vector<int>{CMD_RECEIVE_FILE, CMD_SEND_FILE}));
    // The last 3270 case cleared the vector and was cancelled, so an entry here could only come
    // from the 5250 or VT220 commands.
    EXPECT_EQ(starts, std::vector<int>{});
}

}  // namespace
