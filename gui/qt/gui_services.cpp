#include "gui/qt/gui_services.h"

#include <QKeyEvent>
#include <QMainWindow>
#include <QPrinter>
#include <QStatusBar>
#include <QToolBar>

#include <cstring>
#include <iterator>

#include "comm/comm_hooks.h"
#include "display/display_hooks.h"
#include "settings/window_bridge.h"
#include "emulations/emulations_hooks.h"
#include "engine/engine_hooks.h"
#include "gui/qt/gui_hooks.h"
#include "gui/qt/widgets.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"

namespace {

// Terminal modes read or changed here.
constexpr int kModeEmulationClass = 90;
constexpr int kModePageMode = 106;
constexpr int kModeConnectionPhase = 142;
constexpr int kModeEmulationType = 165;
constexpr int kModeIbmPrinterSession = 166;

// A switch mode is on at 1, and at 3 when the setup locks it on.
bool modeOn(int mode) {
    const int value = hook::get_term_mode(mode);
    return value == 1 || value == 3;
}

constexpr int kClass3270 = 10;
constexpr int kClass5250 = 11;

struct DialogEntry {
    unsigned id;
    bool notInWebLaunch;  // runs nothing in web-launch mode
};

const DialogEntry kDialogs[] = {
    {DLG_TERMINAL_SETUP, false}, {DLG_MODIFY_CONNECTION, false}, {DLG_SSL_SETUP, true},
    {DLG_RESERVED_33, true},     {DLG_KEYBOARD_MAP, false},      {DLG_ABOUT, false},
    {DLG_SCRIPT_COMMAND, false}, {DLG_PRINTER_CONNECTION, false}, {DLG_AUX_CONNECTION, false},
};
constexpr std::size_t kDialogCount = std::size(kDialogs);

std::function<void()> dialogRunners[kDialogCount];

void resetDialogRunners() {
    for (auto& run : dialogRunners)
        run = nullptr;
}

const ProcessStateReset resetMainWindowDialogs{&resetDialogRunners};

int dialogIndex(unsigned id) {
    for (std::size_t i = 0; i < kDialogCount; ++i)
        if (kDialogs[i].id == id)
            return static_cast<int>(i);
    return -1;
}

// Runs fn inside one display bracket.
template <typename Fn>
void inDisplayBracket(Fn fn) {
    hook::sys_display_start_put_text();
    fn();
    hook::sys_display_end_put_text();
}

}  // namespace

const char kFunctionButtonBarName[] = "functionButtonBar";

const ParamTable<char> terminalModelTable[] = {
    {"RBVT52", 0},         {"RBVT100", 1},        {"RB220_7", 2},       {"RB220_8", 3},
    {"RB320_7", 4},        {"RB320_8", 5},        {"RB420_7", 6},       {"RB420_8", 7},
    {"RB525_7", 8},        {"RB525_8", 9},        {"RBDg", 10},         {"RBScoAnsi", 11},
    {"RBBbsAnsi", 27},     {"RBSiemens", 28},     {"RBTandem", 29},     {"RBHp", 30},
    {"RBAt386", 12},       {"RBLinux", 31},       {"RBWyse50", 14},     {"RBWyse50p", 15},
    {"RBWyse60", 16},      {"RBWyse370", 17},     {"RBTvi910P", 22},    {"RBTvi920", 23},
    {"RBTvi925", 24},      {"RBTvi950", 25},      {"RBTvi955", 26},     {"RBAdds", 33},
    {"RBHz1500", 34},      {"RB3270Display", 18}, {"RB3270Printer", 19}, {"RB5250Display", 20},
    {"RB5250Printer", 21}, {"RB3151", 32},        {"RBAixTerm", 13},    {"RBXTerm", 35},
    {nullptr, 0},
};

const ParamTable<char> terminalTypeTable[] = {
    {"VT 52", 0},         {"VT 100", 1},         {"VT 220-7", 2},       {"VT 220-8", 3},
    {"VT 320-7", 4},      {"VT 320-8", 5},       {"VT 420-7", 6},       {"VT 420-8", 7},
    {"VT 525-7", 8},      {"VT 525-8", 9},       {"3270 Display", 18},  {"3270 Printer", 19},
    {"5250 Display", 20}, {"5250 Printer", 21},  {"SCO-ANSI", 11},      {"BBS-ANSI", 27},
    {"AIXTERM", 13},      {"AT386", 12},         {"LINUX", 31},         {"XTERM", 35},
    {"WYSE 370", 17},     {"WYSE 50", 14},       {"WYSE 50+", 15},      {"WYSE 60", 16},
    {"TVI 910+", 22},     {"TVI 920", 23},       {"TVI 925", 24},       {"TVI 950", 25},
    {"TVI 955", 26},      {"ADDS VP A2", 33},    {"HZ 1500", 34},       {"TANDEM 6530", 29},
    {"HP 700", 30},       {"DG", 10},            {"SIEMENS 97801", 28}, {"IBM 3151", 32},
    {nullptr, 0},
};

void setMainWindowDialog(unsigned id, std::function<void()> run) {
    const int i = dialogIndex(id);
    if (i >= 0)
        dialogRunners[i] = std::move(run);
}

void runMainWindowDialog(unsigned id) {
    const int i = dialogIndex(id);
    if (i < 0 || !dialogRunners[i])
        return;
    if (kDialogs[i].notInWebLaunch && hook::get_quenmar_mode())
        return;
    // A copy: the dialog may replace the runners while it runs.
    const std::function<void()> run = dialogRunners[i];
    run();
}

QString terminalModelName(int code) {
    return QString::fromLatin1(_get_param_string(code, terminalModelTable));
}

QString currentTerminalModelName() {
    return terminalModelName(hook::get_term_mode(kModeEmulationType));
}

void setButtonBarHidden(QMainWindow* window, bool hidden) {
    if (!window)
        return;
    if (auto* bar = window->findChild<QWidget*>(kFunctionButtonBarName))
        bar->setVisible(!hidden);
}

void setStatusBarHidden(QMainWindow* window, bool hidden) {
    if (window)
        window->statusBar()->setVisible(!hidden);
}

void setToolBarHidden(QMainWindow* window, bool hidden) {
    if (!window)
        return;
    // The function-button bar is a tool bar too, with a switch of its own.
    for (QToolBar* bar : window->findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly))
        if (bar->objectName() != QLatin1String(kFunctionButtonBarName))
            bar->setVisible(!hidden);
}

void disconnectFromHost() {
    Session* session = hook::get_current_session();
    hook::session_disconnect(session);
    if (hook::get_quenmar_mode()) {
        hook::sys_request_quit();
        return;
    }
    // The transport refused to close: the session goes on, and so do its screen and modes.
    if (hook::is_session_connected(session))
        return;
    hook::record_session_close();
    hook::refresh_session_status(session);
    hook::reset_term_mode(kModePageMode);
    const int emulationClass = hook::get_term_mode(kModeEmulationClass);
    if (emulationClass != kClass3270 && emulationClass != kClass5250)
        return;
    inDisplayBracket([] {
        hook::ibm_reset_terminal(0);
        hook::erase_buffer();
        hook::repaint_screen();
        hook::ibm_end_of_record();
    });
    hook::move_cursor(1, 1);
    hook::set_term_mode_value(kModeConnectionPhase, 0);
    if (modeOn(kModeIbmPrinterSession))
        inDisplayBracket([] { hook::refresh_screen(); });
}

void fillNumberCombo(ComboBox* combo, int selected, int first, int last) {
    combo->clear();
    for (long long n = first; n <= last; ++n)
        combo->addItem(QString::number(n));
    const long long index = static_cast<long long>(selected) - first;
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? static_cast<int>(index) : -1);
}

void fillComboFromNameTable(ComboBox* combo, const NameTableEntry* table, const char* selected) {
    combo->clear();
    int current = 0;
    for (int i = 0; table && table[i].name; ++i) {
        combo->addText(table[i].name);
        if (selected && std::strcmp(table[i].name, selected) == 0)
            current = i;
    }
    combo->setCurrentIndex(current);
}

std::unique_ptr<QPrinter> createPrinter() {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer->setCreator("Melvoro");
    return printer;
}

unsigned short keyEventChar(const QKeyEvent* event) {
    const QString text = event ? event->text() : QString();
    return text.isEmpty() ? 0 : text.at(0).unicode();
}
