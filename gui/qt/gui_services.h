// Windowing-side services around the core: main-window dialogs by number, the terminal-model
// names, the bars of the main window, the Disconnect command's session reset, the combo-box
// fillers of the setup dialogs, the printer and the character of a key event. The core's
// translated texts and dialog requests come in through settings/translation.h and the window
// bridge.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

#include "settings/param_table.h"

class ComboBox;
class QKeyEvent;
class QMainWindow;
class QPrinter;

// ---- Main-window dialogs (MainWindowDialogId in settings/window_bridge.h).

// The main window gives the function that runs each of its dialogs; an empty function, or a
// number outside MainWindowDialogId, is ignored.
void setMainWindowDialog(unsigned id, std::function<void()> run);
// Runs the dialog of that number, if one is given; in web-launch mode the SSL setup and the
// reserved entry run nothing.
void runMainWindowDialog(unsigned id);

// ---- Terminal models: Emulation-Type code (terminal mode 165) to the object name of its radio
// button in the terminal setup dialog ("RBVT52" .. "RBXTerm"), in the dialog's testing order.
extern const ParamTable<char> terminalModelTable[];
// The display names of the terminal types ("VT 220-7"), by Emulation-Type code, in the order the
// connect dialog lists them.
extern const ParamTable<char> terminalTypeTable[];
// "" for a code without a model.
QString terminalModelName(int code);
QString currentTerminalModelName();

// ---- Bars of the main window; each is visible exactly when hidden is false.

// Object name under which the main window keeps its function-button bar.
extern const char kFunctionButtonBarName[];
void setButtonBarHidden(QMainWindow* window, bool hidden);
void setStatusBarHidden(QMainWindow* window, bool hidden);
// Every tool bar of the window but the function-button bar.
void setToolBarHidden(QMainWindow* window, bool hidden);

// The Disconnect command: disconnects the session and, once it is really down, resets the
// session state (and an IBM screen). In web-launch mode it asks the program to quit instead.
void disconnectFromHost();

// ---- Combo-box fillers.

// The decimal numbers first .. last (none when last < first), number `selected` current.
void fillNumberCombo(ComboBox* combo, int selected, int first, int last);

struct NameTableEntry {
    const char* name;  // null ends a table
    int32_t value1;
    int32_t value2;
};
// The translated names of the table; current is the last entry named exactly `selected`, else
// the first.
void fillComboFromNameTable(ComboBox* combo, const NameTableEntry* table, const char* selected);

// A new printer for the main window (which replaces its old one with it): high resolution,
// creator "Melvoro".
std::unique_ptr<QPrinter> createPrinter();

// The first UTF-16 unit of the event's text; 0 when it has none.
unsigned short keyEventChar(const QKeyEvent* event);
