#include "gui/qt/small_forms.h"

#include <QKeyEvent>

#include "engine/engine_services.h"
#include "gui/qt/forms.h"
#include "gui/qt/function_button_bar.h"
#include "gui/qt/function_buttons.h"
#include "gui/qt/main_window.h"
#include "gui/qt/widgets.h"
#include "settings/initial_values.h"

namespace {

// ---- Data.

constexpr const char* kDescriptionLabels[] = {"Enter Function Description",
                                              "Enter Button Description"};
constexpr const char* kButtonTitles[] = {"Function Button", "Tap Deck Button"};
constexpr const char* kScriptLabel = "Enter Script Commands";

// The product line keeps its translation key; what is shown names this platform.
constexpr const char* kProductKey = "Melvoro Sarvella for Mac OS X";
constexpr const char* kKeyPlatform = "Mac OS X";
constexpr const char* kPlatform = "Linux";
constexpr const char* kHebrewEdition = " (Hebrew Edition)";
constexpr const char* kVersionLine = "Version: 9.2.0.0.20110822.1-_rc_-25848";
constexpr const char* kMakerNotice =
    "Copyright (C) the Melvoro developers. Distributed with its source and its tests.";
// Three columns of the support text: a heading and its lines each.
constexpr const char* kSupportColumns[] = {
    "Help\nHelp > Contents in the menu\nThe README of the installation",
    "Problem reports\nThe steps that show the problem\nThe trace files of the session",
    "Sessions\nOne window per session\nFile > New Terminal Window",
};

}  // namespace

// ---- Function button.

FunctionButtonDialog::FunctionButtonDialog(QWidget* parent, bool tapdeck)
    : ModalDialog(parent, QSize(319, 155), kButtonTitles[tapdeck ? 1 : 0]), tapdeck_(tapdeck) {
    setObjectName("FunctionButtonDialog");
    description = new LineEdit(this, QRect(10, 28, 299, 22), kFieldMax, "", nullptr, nullptr);
    description->setObjectName("LEDescription");
    script = new LineEdit(this, QRect(10, 80, 299, 22), kFieldMax, "", nullptr, nullptr);
    script->setObjectName("LEScript");
    new LabelWithBuddy(this, QRect(10, 8, 299, 18), description,
                       kDescriptionLabels[tapdeck ? 1 : 0]);
    new LabelWithBuddy(this, QRect(10, 60, 299, 18), script, kScriptLabel);
    ok_ = new PushButton(this, QRect(75, 123, 70, 18), "&OK", this, SLOT(accept()));
    ok_->setObjectName("PBOk");
    cancel_ = new PushButton(this, QRect(175, 123, 70, 18), "&Cancel", this, SLOT(reject()));
    cancel_->setObjectName("PBCancel");
    for (QPushButton* button : {ok_, cancel_}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

void FunctionButtonDialog::accept() {
    if (!textFitsField(description->text(), description->maxLength(),
                       kDescriptionLabels[tapdeck_ ? 1 : 0]) ||
        !textFitsField(script->text(), script->maxLength(), kScriptLabel))
        return;
    ModalDialog::accept();
}

void FunctionButtonDialog::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
            reject();
            break;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            accept();
            break;
        default:
            break;
    }
    event->accept();
}

// ---- Script command.

ScriptCommandForm::ScriptCommandForm(QWidget* parent)
    : ModalDialog(parent, QSize(530, 105), "Script Command") {
    setObjectName("ScriptCommandForm");
    auto* group = new GroupBox(this, QRect(10, 5, 510, 55), "Script Command");
    command = new LineEdit(group, QRect(10, 22, 490, 22), "", nullptr, nullptr);
    command->setObjectName("LECommand");
    auto* cancel = new PushButton(this, QRect(280, 75, 80, 18), "Cancel", this, SLOT(reject()));
    cancel->setObjectName("PBCancel");
    auto* ok = new PushButton(this, QRect(170, 75, 80, 18), "OK", this, SLOT(accept()), true);
    ok->setObjectName("PBOk");
    setTabOrder(command, ok);
    setTabOrder(ok, cancel);
}

// ---- Save area.

SaveAreaForm::SaveAreaForm(QWidget* parent)
    : ModalDialog(parent, QSize(244, 123), "Save Area Operation Entry") {
    setObjectName("SaveAreaForm");
    auto* ok = new PushButton(this, QRect(40, 95, 70, 18), "&Ok", this, SLOT(accept()), true);
    ok->setObjectName("PBOk");
    auto* cancel = new PushButton(this, QRect(134, 95, 70, 18), "&Cancel", this, SLOT(reject()));
    cancel->setObjectName("PBCancel");
    auto* group = new GroupBox(this, QRect(10, 5, 224, 78), "");
    new Label(group, QRect(10, 12, 204, 18), "HotSpot Name?");
    name = new LineEdit(group, QRect(10, 38, 204, 22), "", nullptr, nullptr);
    name->setObjectName("LEHotSpotName");
    setTabOrder(name, ok);
    setTabOrder(ok, cancel);
}

// ---- About.

QString AboutForm::productLine() {
    QString line = ::tr(kProductKey);
    line.replace(QLatin1String(kKeyPlatform), QLatin1String(kPlatform));
    if (get_edition_code() == 0)
        line += ::tr(kHebrewEdition);
    return line;
}

AboutForm::AboutForm(QWidget* parent)
    : ModalDialog(parent, QSize(642, 433),
                  get_quenmar_mode() ? "About Melvoro Quenmar Dravik" : "About Melvoro Sarvella") {
    setObjectName("AboutForm");
    const bool web = get_quenmar_mode();
    auto* group = new GroupBox(this, QRect(10, 10, 622, web ? 413 : 375), "");
    auto* product = new QLabel(productLine(), group);
    product->setObjectName("LProduct");
    product->setGeometry(20, 30, 582, 34);
    // A style sheet of its own: the program's sets every text's size.
    product->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: bold"));
    auto* version = new Label(group, QRect(20, 80, 582, 20), kVersionLine);
    version->setObjectName("LVersion");
    auto* notice = new Label(group, QRect(20, 110, 582, 40), kMakerNotice);
    notice->setObjectName("LNotice");
    notice->setWordWrap(true);
    int x = 20;
    for (const char* column : kSupportColumns) {
        auto* support = new Label(group, QRect(x, 180, 185, 120), column);
        support->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        support->setWordWrap(true);
        x += 195;
    }
    if (!web) {
        auto* ok = new PushButton(this, QRect(281, 402, 80, 18), "OK", this, SLOT(accept()), true);
        ok->setObjectName("PBOk");
    }
}

void installSmallForms() {
    setFormRunner(FormId::FunctionButton, [](FormRequest& r) {
        const bool tapdeck = r.kind == static_cast<int>(DefinitionKind::TapdeckCell);
        FunctionButtonDialog dialog(sys_get_main_window(), tapdeck);
        dialog.description->setMaxLength(FUNC_LABEL_MAX);
        dialog.script->setMaxLength(FUNC_SCRIPT_MAX);
        dialog.description->setText(r.text);
        dialog.script->setText(r.script);
        dialog.description->selectAll();
        dialog.description->setFocus();
        if (dialog.exec() != QDialog::Accepted)
            return 0;
        r.text = dialog.description->text();
        r.script = dialog.script->text();
        return 1;
    });
    setFormRunner(FormId::ScriptCommand, [](FormRequest& r) {
        ScriptCommandForm form(sys_get_main_window());
        if (form.exec() != QDialog::Accepted)
            return 0;
        r.text = form.command->text();
        return 1;
    });
    setFormRunner(FormId::About, [](FormRequest&) {
        AboutForm about(sys_get_main_window());
        about.exec();
        return 1;
    });
}
