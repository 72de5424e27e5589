// The forms the main window's commands run, by name. Each form is given by a runner function:
// the dialog modules register theirs, the program registers the toolkit's own choosers, and
// tests register scripted ones. A form without a runner answers 0 (cancelled).
#pragma once

#include <QFont>
#include <QString>

#include <functional>

class QPrinter;
struct TransferRequest;

enum class FormId {
    TerminalSetup,  // accepted: 1
    Connect,        // accepted: 1
    ReceiveFile,    // transfer: the choice; accepted: 1
    SendFile,       // transfer: the choice; accepted: 1
    IndFile,        // receive: direction; accepted: 1
    ScriptCommand,  // accepted: 1 with the command in text
    KeyboardMap,
    TapdeckSetup,
    About,
    ModifySerial,   // device: the serial device's number
    PrintDialog,    // printer: the printer to set up; accepted: 1
    FontDialog,     // font: in and out; accepted: 1
    OpenFile,       // caption, filter; accepted: 1 with the path in text
    SaveFile,       // caption, filter; accepted: 1 with the path in text
    FunctionButton, // kind; label in text and script in script, in and out; accepted: 1
};

struct FormRequest {
    const char* caption = "";
    QString filterName;
    QString filterPattern;
    int receive = 0;
    int device = 0;
    TransferRequest* transfer = nullptr;
    QPrinter* printer = nullptr;
    QFont font;
    QString text;
    QString script;
    int kind = 0;
};

using FormRunner = std::function<int(FormRequest&)>;

// An empty runner takes the form's runner away.
void setFormRunner(FormId id, FormRunner run);
bool hasFormRunner(FormId id);
// Runs the form; 0 when it has no runner, and 0 without running it while the program runs
// unattended (see UnattendedScope).
int runForm(FormId id, FormRequest& request);
// The toolkit's file choosers, print dialog and font dialog as the runners of their forms.
void installStandardForms();
