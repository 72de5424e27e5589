// The small dialogs: the editor of one function button or Tapdeck button, the one-line script
// command, the hotspot name of a save-area operation, and the About box.
#pragma once

#include "gui/qt/dialogs.h"

class LineEdit;
class QKeyEvent;
class QPushButton;

// A button's description and script. Neither button is the default: Return or Enter in either
// field accepts, Escape rejects, and other keys that reach the dialog do nothing. Accepting
// refuses, with a message, a text whose UTF-8 form exceeds its field's maximum length.
class FunctionButtonDialog : public ModalDialog {
    Q_OBJECT
public:
    static constexpr int kFieldMax = 900;

    // tapdeck: the Tapdeck's wording, else the function-key bar's.
    FunctionButtonDialog(QWidget* parent, bool tapdeck);

    LineEdit* description;
    LineEdit* script;

public slots:
    void accept() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool tapdeck_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

// One line of script commands; the caller runs it after OK.
class ScriptCommandForm : public ModalDialog {
    Q_OBJECT
public:
    explicit ScriptCommandForm(QWidget* parent);

    LineEdit* command;
};

// Asks for a hotspot name; the caller reads it after "&Ok".
class SaveAreaForm : public ModalDialog {
    Q_OBJECT
public:
    explicit SaveAreaForm(QWidget* parent);

    LineEdit* name;
};

// The product, its platform and edition, its version and the maker's notice. In web-launch
// mode it has its own title and no OK button.
class AboutForm : public ModalDialog {
    Q_OBJECT
public:
    explicit AboutForm(QWidget* parent);

    // The product line as shown.
    static QString productLine();
};

// Registers the function-button editor, the script command and the About box as the runners
// of their forms.
void installSmallForms();
