// The fixed-size transfer and small dialogs keep every widget inside their window and inside its
// own parent, on every page, so nothing is cut off. With MELVORO_DIALOG_PICTURES naming a folder,
// each dialog's picture is saved there as it is checked (the README's pictures are made so,
// under Xvfb).
#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "display/transfer_front_end.h"
#include "settings/window_bridge.h"
#include "gui/qt/indfile_form.h"
#include "gui/qt/small_forms.h"
#include "gui/qt/transfer_forms.h"
#include "gui/qt/widgets.h"
#include "main_window_fixture.h"

namespace {

bool ourWidget(const QWidget* w) {
    if (qobject_cast<const QTabBar*>(w->parentWidget()))
        return false;
    return w->inherits("QLabel") || w->inherits("QAbstractButton") || w->inherits("QLineEdit") ||
           w->inherits("QGroupBox") || w->inherits("QTabWidget");
}

// Every shown widget of ours, with the one that sticks out of its parent; every tab in view.
void expectInside(QWidget* dialog, const std::string& what) {
    for (QTabBar* bar : dialog->findChildren<QTabBar*>())
        for (QWidget* button : bar->findChildren<QWidget*>())
            EXPECT_FALSE(button->isVisible()) << what << ": the tabs need a scroll button: "
                                              << bar->sizeHint().width() << " in " << bar->width();
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
        if (!ourWidget(w) || !w->isVisibleTo(dialog))
            continue;
        const QRect parent = w->parentWidget()->rect();
        EXPECT_TRUE(parent.contains(w->geometry()))
            << what << ": " << w->metaObject()->className() << " \""
            << w->objectName().toStdString() << "\" at " << w->x() << "," << w->y() << " "
            << w->width() << "x" << w->height() << " in " << parent.width() << "x"
            << parent.height();
    }
}

class DialogLayoutTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        // The program's own style sheet, which sets the size of every text.
        qApp->setStyleSheet("* { font-size: 11px }");
    }
    void TearDown() override {
        qApp->setStyleSheet(QString());
        MainWindowTest::TearDown();
    }

    // Shows the dialog, checks it and keeps its picture when asked to.
    void check(QWidget* dialog, const std::string& name) {
        dialog->show();
        settle();
        expectInside(dialog, name);
        if (const char* folder = std::getenv("MELVORO_DIALOG_PICTURES")) {
            EXPECT_TRUE(dialog->grab().save(QString::fromUtf8(folder) + "/" +
                                            QString::fromStdString(name) + ".png"));
        }
        dialog->hide();
    }
};

TEST_F(DialogLayoutTest, EveryWidgetLiesInsideItsFixedSizeDialog) {
    ASSERT_TRUE(start());
    char name[TransferRequest::kNameSize] = "";
    char host[TransferRequest::kNameSize] = "PROJECT.DATA";
    int protocol = TRANSFER_ZMODEM;
    bool useGet = true;
    SendFileForm send(window.get(), name, sizeof name, &protocol);
    check(&send, "send_file_dialog");
    protocol = TRANSFER_KERMIT;
    ReceiveFileForm receive(window.get(), name, sizeof name, &protocol, &useGet, host);
    check(&receive, "receive_file_dialog");

    FileTransferStatus status(window.get(), "KERMIT: Receive File", "Kermit");
    const char* values[] = {"report.pdf", "1", "212", "19080", "52144", "36%", "9540", "0"};
    for (int field = TRANSFER_FIELD_FILE_NAME; field <= TRANSFER_FIELD_ERRORS; ++field)
        status.setField(field, values[field - TRANSFER_FIELD_FILE_NAME]);
    check(&status, "transfer_status_window");

    IndfileDialog indfile(window.get(), false);
    for (int page : {0, 2, 1}) {
        indfile.tabs()->setCurrentIndex(page);
        check(&indfile, page == 1 ? "indfile_dialog" : "indfile_dialog_" + std::to_string(page));
    }

    for (bool tapdeck : {false, true}) {
        FunctionButtonDialog button(window.get(), tapdeck);
        button.description->setText("Logon");
        button.script->setText("send \"user\\r\"; wait 1; send <f2>");
        check(&button, tapdeck ? "tapdeck_button_dialog" : "function_button_dialog");
    }
    ScriptCommandForm script(window.get());
    script.command->setText("send-file kermit report.pdf");
    check(&script, "script_command_dialog");
    SaveAreaForm saveArea(window.get());
    check(&saveArea, "save_area_dialog");
    AboutForm about(window.get());
    check(&about, "about_box");
}

}  // namespace
