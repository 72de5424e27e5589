#include "gui/qt/connect_form.h"

#include <unistd.h>

#include <QCloseEvent>
#include <QDir>
#include <QIntValidator>
#include <QKeyEvent>

#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "comm/comm_hooks.h"
#include "settings/connection_params.h"
#include "settings/saved_connections.h"
#include "comm/serial_port.h"
#include "comm/session.h"
#include "display/display_hooks.h"
#include "settings/message_box.h"
#include "settings/platform_services.h"
#include "engine/emulator.h"
#include "engine/terminal_ids.h"
#include "gui/qt/connect_choices.h"
#include "gui/qt/forms.h"
#include "gui/qt/main_window.h"
#include "gui/qt/serial_form.h"
#include "gui/qt/gui_services.h"
#include "gui/qt/security_forms.h"
#include "gui/qt/table_widgets.h"
#include "gui/qt/widgets.h"
#include "settings/initial_values.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"

namespace {

constexpr int kTerminalNameMax = 24;
constexpr int kPortDigits = 5;
constexpr int kKeepAliveDigits = 4;
constexpr int kLuNameMax = 10;

// Where the shared fields sit on the page that shows them.
const QPoint kHostAt(10, 40);
const QPoint kSetWindowSizeAt(10, 80);
const QPoint kPortAt(10, 130);
const QPoint kKeepAliveAt(274, 130);
const QPoint kLuNameAt(160, 40);

const char kPortField[] = "Port Number";
const char kHostField[] = "Host Name";

bool isNetworkType(int commType) { return commType != COMM_COM; }

// The port field as a port: 0 when it is no number from 1 to 65535.
int portOf(const QString& text) {
    bool ok = false;
    const int port = text.trimmed().toInt(&ok, 10);
    return ok && port >= 1 && port <= TCP_PORT_MAX ? port : 0;
}

// A label's text without its mnemonic mark, as messages name the field.
QString fieldName(const char* label) { return ::tr(label).remove(QLatin1Char('&')); }

void warn(QWidget* owner, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    message_box_titled(owner, bytes.constData(), MB_OK | MB_ICON_WARNING);
}

QString savedConnectionsPath() {
    return QDir::current().absoluteFilePath(QString::fromLatin1(SAVED_CONNECTIONS_FILE));
}

}  // namespace

// ---- Construction.

ConnectForm::ConnectForm(QWidget* parent)
    : ModalDialog(parent, QSize(509, 575), "Connect"), session_(get_current_session()) {
    setObjectName("ConnectForm");
    setUpdatesEnabled(false);

    auto* typeGroup = new GroupBox(this, QRect(10, 5, 150, 205), "Session Type");
    sessionTypes_ = new ListBoxWithTable(typeGroup, QRect(10, 25, 130, 170));
    sessionTypes_->setObjectName("LBSessionType");

    auto* area = new QWidget(this);
    area->setGeometry(165, 5, 334, 205);
    buildPages(area);

    auto* terminal = new GroupBox(this, QRect(10, 215, 240, 100), "Terminal");
    new Label(terminal, QRect(10, 28, 40, 20), "Type");
    terminalType_ = new ComboBoxWithTable(terminal, QRect(55, 25, 170, 24));
    terminalType_->setObjectName("CBTerminalType");
    terminalType_->setMaxVisibleItems(20);
    new Label(terminal, QRect(10, 63, 40, 20), "ID");
    terminalId_ = new ComboBoxWithTable(terminal, QRect(55, 60, 170, 24));
    terminalId_->setObjectName("CBTerminalID");
    terminalId_->setMaxVisibleItems(12);

    auto* securityGroup = new GroupBox(this, QRect(260, 215, 239, 100), "Security");
    security_ = new ComboBoxWithTable(securityGroup, QRect(10, 25, 110, 24));
    security_->setObjectName("CBSecurity");
    sslType_ = new ComboBoxWithTable(securityGroup, QRect(130, 25, 95, 24));
    sslType_->setObjectName("CBSslType");
    sslType_->setToolTip(::tr("Every choice connects with TLS 1.2 or later"));
    sshDetails_ = new PushButton(securityGroup, QRect(134, 28, 87, 20), "Details...", this,
                                 SLOT(slot_OpenSSHDialog()));
    sshDetails_->setObjectName("PBDetails");

    auto* run = new GroupBox(this, QRect(10, 320, 489, 85), "Upon Connection Run");
    scriptFile_ = new LineEdit(run, QRect(100, 22, 330, 22), CONN_PATH_MAX, "", nullptr, nullptr);
    scriptFile_->setObjectName("LEScriptFile");
    new LabelWithBuddy(run, QRect(10, 24, 85, 20), scriptFile_, "S&cript File");
    auto* scriptButton =
        new PushButton(run, QRect(443, 24, 30, 18), "...", this, SLOT(slotOpenScrFile()));
    scriptButton->setObjectName("PBScriptFile");
    setupFile_ = new LineEdit(run, QRect(100, 52, 330, 22), CONN_PATH_MAX, "", nullptr, nullptr);
    setupFile_->setObjectName("LESetupFile");
    new LabelWithBuddy(run, QRect(10, 54, 85, 20), setupFile_, "&Setup File");
    auto* setupButton =
        new PushButton(run, QRect(443, 54, 30, 18), "...", this, SLOT(slotOpenSetFile()));
    setupButton->setObjectName("PBSetupFile");

    auto* list = new GroupBox(this, QRect(10, 410, 489, 158), "Session List");
    sessionList_ = new ListBox(list, QRect(10, 22, 350, 126));
    sessionList_->setObjectName("LBSessionList");
    const char* const buttons[][3] = {
        {"&Connect", "PBConnect", SLOT(slotConnect())},
        {"Save &As...", "PBSaveAs", SLOT(slotSave())},
        {"&Modify", "PBModify", SLOT(slotModify())},
        {"Delete", "PBDelete", SLOT(slotDelete())},
        {"Close", "PBClose", SLOT(slotClose())},
        {"Help", "PBHelp", SLOT(slotHelp())},
    };
    int y = 24;
    for (const auto& b : buttons) {
        auto* button = new PushButton(list, QRect(382, y, 92, 16), b[0], this, b[2],
                                      QLatin1String(b[1]) == QLatin1String("PBConnect"));
        button->setObjectName(QString::fromLatin1(b[1]));
        y += 21;
    }

    fillSerialPortList();
    portNumber_->setValidator(new QIntValidator(0, 99999, portNumber_));
    keepAlive_->setValidator(new QIntValidator(0, 9999, keepAlive_));

    connect(sessionTypes_, &QListWidget::currentRowChanged, this, &ConnectForm::slotShowGroup);
    connect(terminalType_, &QComboBox::activated, this, &ConnectForm::slotChangeTerminalID);
    connect(terminalType_, &QComboBox::activated, this, &ConnectForm::slotTerminalTypeChanged);
    connect(security_, &QComboBox::activated, this, &ConnectForm::slotSecurityChanged);
    connect(sessionList_, &QListWidget::currentRowChanged, this,
            &ConnectForm::slotChangeSessionID);
    connect(sessionList_, &QListWidget::itemActivated, this, &ConnectForm::slotSelectSessionItem);

    // Keyboard order: each page top down (hidden fields are passed over), then the groups
    // below.
    std::vector<QWidget*> order = {sessionTypes_, hostName_,   terminalName_, service_,
                                   luName_,       deviceName_, setWindowSize_, useTn3270e_,
                                   associated_};
    if (rightToLeft_)
        order.push_back(rightToLeft_);
    for (QWidget* w : std::initializer_list<QWidget*>{
             autoSignOn_, portNumber_, keepAlive_, messageQueue_, messageLibrary_, baudRate_,
             parity_, stopBits_, flowControl_, serialPort_, dialNumber_, terminalType_,
             terminalId_, security_, sslType_, sshDetails_, scriptFile_, scriptButton,
             setupFile_, setupButton, sessionList_})
        order.push_back(w);
    for (const auto& b : buttons)
        order.push_back(findChild<QWidget*>(QString::fromLatin1(b[1])));
    for (std::size_t i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);

    slotConfigureConnectForm();
    std::vector<std::string> unusable;
    std::vector<std::string> cut;
    connectionList_ = load_connection_list(&unusable, &cut);
    if (!unusable.empty())
        show_unusable_values(SESSION_LIST_UNUSABLE_VALUES_TEXT,
                             savedConnectionsPath().toStdString(), unusable);
    if (!cut.empty())
        show_unusable_values(SESSION_LIST_CUT_VALUES_TEXT, savedConnectionsPath().toStdString(),
                             cut);
    loadConnectForm(this, true);
    fillSessionList(this);
    updateConnectFormTerminalIds(this, true);
    loadConnectForm(this, true);
    noteShownConnection();
    // With no host yet, the name is what the user types first: it must not land in the list.
    if (hostName_->text().trimmed().isEmpty() && hostName_->isVisibleTo(this))
        hostName_->setFocus(Qt::OtherFocusReason);
    setUpdatesEnabled(true);
}

ConnectForm::~ConnectForm() { free_connection_list(connectionList_); }

void ConnectForm::buildPages(QWidget* area) {
    const QRect pageRect(0, 0, 334, 205);
    telnetPage_ = new GroupBox(area, pageRect, "Parameters");
    telnetPage_->setObjectName("GBTelnet");
    serialPage_ = new GroupBox(area, pageRect, "Parameters");
    serialPage_->setObjectName("GBSerial");
    tn3270Page_ = new GroupBox(area, pageRect, "Parameters");
    tn3270Page_->setObjectName("GBTN3270");
    tn5250Page_ = new GroupBox(area, pageRect, "Parameters");
    tn5250Page_->setObjectName("GBTN5250");

    // The shared fields start on the Telnet page; slotShowGroup moves them.
    hostName_ = new LineEdit(telnetPage_, QRect(kHostAt, QSize(140, 22)), "", nullptr, nullptr);
    hostName_->setObjectName("LEHostName");
    setWindowSize_ = new CheckBox(telnetPage_, QRect(kSetWindowSizeAt, QSize(200, 20)),
                                  "&Set Window Size", nullptr, nullptr);
    setWindowSize_->setObjectName("CKSetWindowSize");
    portNumber_ = new LineEdit(telnetPage_, QRect(kPortAt, QSize(60, 22)), kPortDigits, "",
                               nullptr, nullptr);
    portNumber_->setObjectName("LEPortNumber");
    keepAlive_ = new LineEdit(telnetPage_, QRect(kKeepAliveAt, QSize(50, 22)), kKeepAliveDigits,
                              "0", nullptr, nullptr);
    keepAlive_->setObjectName("LEKeepAlive");
    luName_ = new ComboBox(tn3270Page_, QRect(kLuNameAt, QSize(160, 22)), true, nullptr, nullptr);
    luName_->setObjectName("CBLuName");
    luName_->lineEdit()->setMaxLength(kLuNameMax);

    // Telnet page.
    new LabelWithBuddy(telnetPage_, QRect(10, 20, 140, 18), hostName_, "&Host Name");
    terminalName_ = new LineEdit(telnetPage_, QRect(160, 40, 160, 22), kTerminalNameMax, "",
                                 nullptr, nullptr);
    terminalName_->setObjectName("LETerminalName");
    terminalNameLabel_ =
        new LabelWithBuddy(telnetPage_, QRect(160, 20, 160, 18), terminalName_, "&Terminal Name");
    service_ = new LineEdit(telnetPage_, QRect(160, 40, 160, 22), kTerminalNameMax, "", nullptr,
                            nullptr);
    service_->setObjectName("LEService");
    serviceLabel_ = new LabelWithBuddy(telnetPage_, QRect(160, 20, 160, 18), service_, "S&ervice");
    telnetPortLabel_ =
        new LabelWithBuddy(telnetPage_, QRect(10, 110, 120, 18), portNumber_, "&Port Number");
    telnetKeepAliveLabel_ = new Label(telnetPage_, QRect(150, 133, 120, 18), "Keep Alive Timeout");

    // Serial page.
    baudRate_ = new ComboBoxWithTable(serialPage_, QRect(10, 40, 140, 22));
    baudRate_->setObjectName("CBBaudRate");
    new LabelWithBuddy(serialPage_, QRect(10, 20, 140, 18), baudRate_, "&Baud Rate");
    parity_ = new ComboBoxWithTable(serialPage_, QRect(170, 40, 140, 22));
    parity_->setObjectName("CBParity");
    new LabelWithBuddy(serialPage_, QRect(170, 20, 140, 18), parity_, "&Parity");
    stopBits_ = new ComboBox(serialPage_, QRect(10, 90, 140, 22), false, nullptr, nullptr);
    stopBits_->setObjectName("CBStopBits");
    stopBits_->addItem(QStringLiteral("1"));
    stopBits_->addItem(QStringLiteral("2"));
    new LabelWithBuddy(serialPage_, QRect(10, 70, 140, 18), stopBits_, "Stop B&its");
    flowControl_ = new ComboBoxWithTable(serialPage_, QRect(170, 90, 140, 22));
    flowControl_->setObjectName("CBFlowControl");
    new LabelWithBuddy(serialPage_, QRect(170, 70, 140, 18), flowControl_, "&Flow Control");
    // Editable, so that a device the scan does not find can be typed.
    serialPort_ = new ComboBox(serialPage_, QRect(10, 140, 140, 22), true, nullptr, nullptr);
    serialPort_->setObjectName("CBSerialPort");
    serialPort_->lineEdit()->setMaxLength(CONN_NAME50_MAX);
    new LabelWithBuddy(serialPage_, QRect(10, 120, 140, 18), serialPort_, "Port &Number");
    dialNumber_ = new LineEdit(serialPage_, QRect(170, 140, 140, 22), CONN_NAME50_MAX, "",
                               nullptr, nullptr);
    dialNumber_->setObjectName("LEDialNumber");
    new LabelWithBuddy(serialPage_, QRect(170, 120, 140, 18), dialNumber_, "&Dial Number");

    // TN3270 page.
    new LabelWithBuddy(tn3270Page_, QRect(10, 20, 140, 18), hostName_, "&Host Name");
    new LabelWithBuddy(tn3270Page_, QRect(160, 20, 140, 18), luName_, "&LU Name");
    useTn3270e_ = new CheckBox(tn3270Page_, QRect(10, 80, 180, 20), "&Use TN3270E Protocol",
                               nullptr, nullptr);
    useTn3270e_->setObjectName("CKUseTN3270E");
    associated_ = new CheckBox(tn3270Page_, QRect(200, 80, 120, 20), "Associated", nullptr, nullptr);
    associated_->setObjectName("CKAssociated");
    if (get_edition_code() == 0) {
        rightToLeft_ = new CheckBox(tn3270Page_, QRect(200, 100, 120, 20), "Right To Left",
                                    nullptr, nullptr);
        rightToLeft_->setObjectName("CKRightToLeft");
    }
    tn3270PortLabel_ =
        new LabelWithBuddy(tn3270Page_, QRect(10, 110, 120, 18), portNumber_, "&Port Number");
    tn3270KeepAliveLabel_ = new Label(tn3270Page_, QRect(150, 133, 120, 18), "Keep Alive Timeout");

    // TN5250 page.
    new LabelWithBuddy(tn5250Page_, QRect(10, 20, 140, 18), hostName_, "&Host Name");
    deviceName_ = new LineEdit(tn5250Page_, QRect(160, 40, 160, 22), CONN_DEVICE_MAX, "", nullptr,
                               nullptr);
    deviceName_->setObjectName("LEDeviceName");
    new LabelWithBuddy(tn5250Page_, QRect(160, 20, 160, 18), deviceName_, "&Device Name");
    autoSignOn_ = new CheckBox(tn5250Page_, QRect(10, 80, 140, 20), "Auto Sign&On", nullptr, nullptr);
    autoSignOn_->setObjectName("CKAutoSignOn");
    messageQueue_ = new LineEdit(tn5250Page_, QRect(10, 175, 140, 22), CONN_DEVICE_MAX, "",
                                 nullptr, nullptr);
    messageQueue_->setObjectName("LEMessageQueue");
    messageQueueLabel_ =
        new LabelWithBuddy(tn5250Page_, QRect(10, 157, 140, 18), messageQueue_, "Message &Queue");
    messageLibrary_ = new LineEdit(tn5250Page_, QRect(170, 175, 140, 22), CONN_DEVICE_MAX, "",
                                   nullptr, nullptr);
    messageLibrary_->setObjectName("LEMessageLibrary");
    messageLibraryLabel_ = new LabelWithBuddy(tn5250Page_, QRect(170, 157, 140, 18),
                                              messageLibrary_, "Message Lib&rary");
    tn5250PortLabel_ =
        new LabelWithBuddy(tn5250Page_, QRect(10, 110, 120, 18), portNumber_, "&Port Number");
    tn5250KeepAliveLabel_ = new Label(tn5250Page_, QRect(150, 133, 120, 18), "Keep Alive Timeout");
    // slotShowGroup shows the one page that belongs to the session type.
    slotHideAllGroups();
}

// The machine's serial ports, found without the session: the scan needs a serial object of its
// own only, so the list is complete while the session is connected.
void ConnectForm::fillSerialPortList() {
    SerialPort* port = hook::serial_alloc();
    if (!port)
        return;
    if (hook::serial_enumerate_ports(port) == 0) {
        char name[SERIAL_NAME_SIZE];
        while (hook::serial_next_port(port, name) == 0)
            serialPort_->addItem(QString::fromUtf8(name));
    }
    hook::serial_free(nullptr, port);
}

void ConnectForm::slotConfigureConnectForm() {
    loading_ = true;
    terminalType_->fill(terminalTypeTable, 0);
    sessionTypes_->fill(comm_type_table_of_type(0), COMM_TELNET);
    slotChangeTerminalID();
    slotShowGroup();
    loading_ = false;
}

// ---- Pages.

void ConnectForm::slotHideAllGroups() {
    for (GroupBox* page : {telnetPage_, serialPage_, tn3270Page_, tn5250Page_})
        page->hide();
}

void ConnectForm::slotShowGroup() {
    const bool updates = updatesEnabled();
    setUpdatesEnabled(false);
    const int t = terminalType_->currentCode();
    const int s = sessionTypes_->currentCode();
    auto showOnly = [this](GroupBox* page) {
        if (page->isVisibleTo(this))
            return;
        slotHideAllGroups();
        page->show();
    };
    auto moveTo = [](QWidget* widget, QWidget* page, QPoint at) {
        if (widget->parentWidget() != page)
            reparentAndShow(widget, page, at);
        widget->show();
    };
    if (t == 18 || t == 19) {
        if (s == COMM_TN3270) {
            associated_->setVisible(t == 19);
            if (!tn3270Page_->isVisibleTo(this)) {
                moveTo(hostName_, tn3270Page_, kHostAt);
                moveTo(portNumber_, tn3270Page_, kPortAt);
                moveTo(keepAlive_, tn3270Page_, kKeepAliveAt);
                moveTo(luName_, tn3270Page_, kLuNameAt);
                showOnly(tn3270Page_);
            }
        }
    } else if (t == 20 || t == 21) {
        autoSignOn_->setVisible(t == 20);
        for (QWidget* w : {static_cast<QWidget*>(messageQueue_), static_cast<QWidget*>(messageQueueLabel_),
                           static_cast<QWidget*>(messageLibrary_),
                           static_cast<QWidget*>(messageLibraryLabel_)})
            w->setVisible(t == 21);
        moveTo(hostName_, tn5250Page_, kHostAt);
        moveTo(portNumber_, tn5250Page_, kPortAt);
        moveTo(keepAlive_, tn5250Page_, kKeepAliveAt);
        const bool shown = s == COMM_TN5250;
        for (QWidget* w : {static_cast<QWidget*>(tn5250PortLabel_),
                           static_cast<QWidget*>(tn5250KeepAliveLabel_),
                           static_cast<QWidget*>(portNumber_), static_cast<QWidget*>(keepAlive_)})
            w->setVisible(shown);
        showOnly(tn5250Page_);
    } else if (s == COMM_COM) {
        showOnly(serialPage_);
    } else if (s == COMM_NSVT) {
        moveTo(hostName_, telnetPage_, kHostAt);
        terminalNameLabel_->hide();
        terminalName_->hide();
        serviceLabel_->show();
        service_->show();
        for (QWidget* w : {static_cast<QWidget*>(setWindowSize_), static_cast<QWidget*>(telnetPortLabel_),
                           static_cast<QWidget*>(portNumber_), static_cast<QWidget*>(telnetKeepAliveLabel_),
                           static_cast<QWidget*>(keepAlive_)})
            w->hide();
        showOnly(telnetPage_);
    } else if (s == COMM_TELNET) {
        moveTo(hostName_, telnetPage_, kHostAt);
        reparentAndShow(setWindowSize_, telnetPage_, kSetWindowSizeAt);
        reparentAndShow(portNumber_, telnetPage_, kPortAt);
        reparentAndShow(keepAlive_, telnetPage_, kKeepAliveAt);
        const bool tandem = t == TERMINAL_TYPE_TANDEM;
        terminalNameLabel_->setVisible(!tandem);
        terminalName_->setVisible(!tandem);
        serviceLabel_->setVisible(tandem);
        service_->setVisible(tandem);
        telnetPortLabel_->show();
        telnetKeepAliveLabel_->show();
        showOnly(telnetPage_);
    }
    setUpdatesEnabled(updates);
}

void ConnectForm::slotChangeTerminalID() {
    // The type that is stored: one read from a file that the list does not offer keeps its
    // own ids, not those of the row shown.
    const int t = terminalType_->codeToStore();
    const int session = sessionTypes_->codeToStore();
    sessionTypes_->fill(comm_type_table_of_type(t), session);
    // A terminal type the user chose takes a session type it offers; a stored one that the
    // list does not offer is kept only while the form is loaded.
    if (!loading_ && sessionTypes_->currentCode() != session)
        sessionTypes_->setCurrentCode(sessionTypes_->currentCode());
    terminalId_->fill(terminal_id_table_of_class(t), default_terminal_id_of_type(t));
    slotShowGroup();
}

// The settings are marked as changed once the emulation choice is applied.
void ConnectForm::slotTerminalTypeChanged() {}

void ConnectForm::slotSecurityChanged() {
    const int security = updateConnectFormSecurity(this);
    portNumber_->setText(security == SECURITY_SSL   ? QStringLiteral("992")
                         : security == SECURITY_SSH ? QStringLiteral("22")
                                                    : QStringLiteral("23"));
}

// ---- Buttons.

void ConnectForm::slot_OpenSSHDialog() {
    SSHSecurityDlg dialog(this);
    dialog.exec();
}

void ConnectForm::slotOpenScrFile() {
    const QString file = openFileDialog(this, "Browse Login Script", QString(),
                                        ::tr("Script Files"), QStringLiteral("*.msl"), false);
    if (!file.isEmpty())
        scriptFile_->setText(file);
}

void ConnectForm::slotOpenSetFile() {
    const QString file = openFileDialog(this, "Browse Terminal Setup", QString(),
                                        ::tr("Terminal Setup Files"), QStringLiteral("*.mvs"),
                                        false);
    if (!file.isEmpty())
        setupFile_->setText(file);
}

void ConnectForm::noteShownConnection() {
    ConnectionParams* record = session_connection_params(session_);
    if (!record)
        return;
    const ConnectionParams kept = *record;
    storeConnectForm(this, false);
    shown_ = *record;
    *record = kept;
}

void ConnectForm::noteOwnTerminalType(bool own) {
    ownTypeShown_ = own ? terminalType_->codeToStore() : -1;
    ownIdShown_ = own ? terminalId_->codeToStore() : -1;
}

bool ConnectForm::showsOwnTerminalType() const {
    return ownTypeShown_ >= 0 && terminalType_->codeToStore() == ownTypeShown_ &&
           terminalId_->codeToStore() == ownIdShown_;
}

void ConnectForm::storeConnection(const char* name, bool* saved, int row) {
    const ConnectionParams* record = session_connection_params(session_);
    if (!record) {
        connection_list_store(connectionList_, session_, name, saved, row);
        return;
    }
    // An entry gets a terminal type only when the user chose one (or the connection shown
    // named one): otherwise it goes on following the session's own.
    ConnectionParams entry = *record;
    if (showsOwnTerminalType()) {
        entry.params[CP_TERMINAL_TYPE] = TERMINAL_TYPE_NOT_GIVEN;
        entry.params[CP_TERMINAL_MODEL] = 0;
    }
    connection_list_store(connectionList_, &entry, name, saved, row);
}

bool ConnectForm::showsNotedConnection() const {
    const ConnectionParams* record = session_connection_params(session_);
    if (!record)
        return true;
    if (std::memcmp(record->params, shown_.params, sizeof record->params) != 0)
        return false;
    for (int code = CS_HOST_NAME; code <= CS_KERB_REALM; ++code)
        if (std::strcmp(get_session_string(record, code), get_session_string(&shown_, code)) != 0)
            return false;
    return true;
}

void ConnectForm::slotConnect() {
    if (finished_)
        return;
    if (!storeConnectForm(this, true))
        return;
    // The window's title names a saved connection only while it is the one connected to.
    if (!showsNotedConnection())
        set_session_string(session_, CS_ENTRY_NAME, "");
    apply_emulation_choice();
    finished_ = true;
    accept();
}

void ConnectForm::keepEdits() {
    storeConnectForm(this, false);
    apply_emulation_choice();
}

void ConnectForm::slotClose() {
    if (finished_)
        return;
    keepEdits();
    finished_ = true;
    reject();
}

void ConnectForm::closeEvent(QCloseEvent* event) {
    if (!finished_) {
        keepEdits();
        finished_ = true;
    }
    event->accept();
}

void ConnectForm::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape: slotClose(); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: slotConnect(); break;
    default: break;
    }
    event->accept();
}

void ConnectForm::slotHelp() { sys_open_help_index(); }

// ---- Checks.

bool ConnectForm::checkFields() {
    const int comm = sessionTypes_->codeToStore();
    if (isNetworkType(comm) && hostName_->text().trimmed().isEmpty()) {
        warn(this, ::tr("Please enter the %1.").arg(fieldName(kHostField)));
        hostName_->setFocus();
        return false;
    }
    if (comm == COMM_COM && serialPort_->currentText().trimmed().isEmpty()) {
        warn(this, ::tr("Please enter the %1.").arg(fieldName(kPortField)));
        serialPort_->setFocus();
        return false;
    }
    if (isNetworkType(comm) && comm != COMM_NSVT && !portOf(portNumber_->text())) {
        warn(this, ::tr("The %1 must be a number from 1 to 65535.").arg(fieldName(kPortField)));
        portNumber_->setFocus();
        return false;
    }
    struct TextField {
        QString text;
        int code;
        const char* label;
        QWidget* widget;
    };
    const TextField fields[] = {
        {hostName_->text(), CS_HOST_NAME, kHostField, hostName_},
        {terminalName_->text(), CS_TERMINAL_ID, "&Terminal Name", terminalName_},
        {service_->text(), CS_SERVICE_NAME, "S&ervice", service_},
        {luName_->currentText(), CS_LU_NAME, "&LU Name", luName_},
        {deviceName_->text(), CS_DEVICE_NAME, "&Device Name", deviceName_},
        {messageQueue_->text(), CS_MESSAGE_QUEUE, "Message &Queue", messageQueue_},
        {messageLibrary_->text(), CS_MESSAGE_LIBRARY, "Message Lib&rary", messageLibrary_},
        {serialPort_->currentText(), CS_SERIAL_DEVICE_NAME, "Port &Number", serialPort_},
        {dialNumber_->text(), CS_PHONE_NUMBER, "&Dial Number", dialNumber_},
        {scriptFile_->text(), CS_LOGIN_COMMAND_FILE, "S&cript File", scriptFile_},
        {setupFile_->text(), CS_TERMINAL_SETUP_FILE, "&Setup File", setupFile_},
    };
    for (const TextField& f : fields) {
        if (f.text.toUtf8().size() > session_string_capacity(f.code)) {
            warn(this, ::tr("The %1 is too long: at most %2 bytes fit.")
                           .arg(fieldName(f.label))
                           .arg(session_string_capacity(f.code)));
            f.widget->setFocus();
            return false;
        }
    }
    return true;
}

// ---- Saved connections.

void ConnectForm::reportSave(bool saved) {
    if (saved)
        return;
    // The failure names the file and why; a list that could not take the entry says so.
    std::vector<FileWriteFailure> failures = take_file_write_failures();
    if (failures.empty())
        failures.push_back({savedConnectionsPath().toStdString(), ""});
    show_save_failures(failures);
}

void ConnectForm::refreshSessionList() {
    if (!connection_list_reload_if_changed(connectionList_))
        return;
    const QSignalBlocker block(sessionList_);
    sessionList_->clear();
    fillSessionList(this);
}

void ConnectForm::slotChangeSessionID(int row) {
    if (row < 0 || row >= connection_list_count(connectionList_))
        return;
    setUpdatesEnabled(false);
    connection_list_copy_to_session(connectionList_, session_, row);
    loadConnectForm(this, false);
    updateConnectFormTerminalIds(this, false);
    loadConnectForm(this, false);
    // An entry without a type shows the session's (copying it left the session's as it was).
    if (!connection_list_names_terminal_type(connectionList_, row))
        noteOwnTerminalType(true);
    noteShownConnection();
    setUpdatesEnabled(true);
}

void ConnectForm::slotSelectSessionItem(QListWidgetItem* item) {
    slotSelectSessionID(sessionList_->row(item));
}

void ConnectForm::slotSelectSessionID(int row) {
    if (row < 0)
        return;
    slotChangeSessionID(row);
    slotConnect();
}

bool ConnectForm::slotSaveSession(bool /*modify*/) {
    QString proposal;
    if (sessionTypes_->currentCode() == COMM_COM)
        proposal = QStringLiteral("(") + serialPort_->currentText() + QLatin1Char('-') +
                   baudRate_->currentText() + QLatin1Char('-') + dialNumber_->text() +
                   QLatin1Char(')');
    else
        proposal = QStringLiteral("(") + hostName_->text() + QLatin1Char(')');
    QListWidgetItem* typeRow = sessionTypes_->currentItem();
    QString kind = typeRow ? typeRow->text() : QString();
    // A secured connection is another saved entry than the plain one to the same host: the
    // name tells it, so that accepting the proposal does not replace the plain one.
    const int security = security_->currentCode();
    if (sessionTypes_->currentCode() != COMM_COM && security == SECURITY_SSH)
        kind = security_->currentText();
    else if (sessionTypes_->currentCode() != COMM_COM && security == SECURITY_SSL)
        kind += QLatin1Char(' ') + security_->currentText();
    proposal = kind + QLatin1Char(' ') + proposal;
    // The name is looked up in the file as it is now: another instance may have saved it.
    auto* dialog = new saveSessionForm(this, [this](const QString& name) {
        refreshSessionList();
        return connection_list_find(connectionList_, name.toUtf8().constData()) > 0;
    });
    dialog->slotCurrentSession(proposal);
    const bool ok = dialog->exec() == QDialog::Accepted;
    chosenSessionName_ = dialog->sessionName();
    return ok;
}

void ConnectForm::slotSave() {
    // The session takes what can be stored; a bad field is named by Connect, not here.
    storeConnectForm(this, false);
    if (!slotSaveSession(false))
        return;
    // Replacing an entry of a name that two rows bear replaces the row chosen, when it has it.
    const int row = sessionList_->currentRow();
    refreshSessionList();
    bool saved = false;
    const QByteArray name = chosenSessionName_.toUtf8();
    storeConnection(name.constData(), &saved, row);
    showStoredList();
    reportSave(saved);
}

// The store took in what other instances saved meanwhile: the rows show the list as it is now.
void ConnectForm::showStoredList() {
    const int row = sessionList_->currentRow();
    const QSignalBlocker block(sessionList_);
    sessionList_->clear();
    fillSessionList(this);
    if (row >= 0 && row < sessionList_->count())
        sessionList_->setCurrentRow(row);
}

void ConnectForm::slotModify() {
    const int row = sessionList_->currentRow();
    if (row < 0 || sessionList_->currentText().isEmpty())
        return;
    // The entry's name as the list holds it, not as the row shows it.
    char name[CONN_ENTRY_NAME_MAX + 1];
    connection_list_get_name(connectionList_, row, name);
    storeConnectForm(this, false);
    refreshSessionList();
    bool saved = false;
    // Another instance may have removed it meanwhile; it is then stored anew.
    storeConnection(name, &saved, row);
    showStoredList();
    reportSave(saved);
}

bool ConnectForm::slotDeleteSession() {
    if (sessionList_->count() == 0)
        return false;
    DeleteSessionForm dialog(this);
    dialog.setSessionName(sessionList_->currentText());
    return dialog.exec() == QDialog::Accepted;
}

void ConnectForm::slotDelete() {
    if (sessionList_->count() == 0 || sessionList_->currentRow() < 0)
        return;
    if (!slotDeleteSession())
        return;
    int row = sessionList_->currentRow();
    char name[CONN_ENTRY_NAME_MAX + 1];
    connection_list_get_name(connectionList_, row, name);
    // Which of the rows of that name it is.
    int nth = 0;
    for (int i = 0; i <= row; ++i) {
        char other[CONN_ENTRY_NAME_MAX + 1];
        connection_list_get_name(connectionList_, i, other);
        nth += std::strcmp(name, other) == 0;
    }
    if (connection_list_reload_if_changed(connectionList_)) {
        const QSignalBlocker block(sessionList_);
        sessionList_->clear();
        fillSessionList(this);
        row = -1;
        for (int i = 0, seen = 0; i < connection_list_count(connectionList_) && row < 0; ++i) {
            char other[CONN_ENTRY_NAME_MAX + 1];
            connection_list_get_name(connectionList_, i, other);
            if (std::strcmp(name, other) == 0 && ++seen == nth)
                row = i;
        }
        if (row < 0) {
            // Another instance removed it already.
            show_save_failures({{savedConnectionsPath().toStdString(),
                                 std::string("it holds no entry \"") + name +
                                     "\" any more, so nothing was deleted"}});
            return;
        }
    }
    const bool saved = connection_list_delete(connectionList_, row);
    reportSave(saved);
    if (!saved && connection_list_count(connectionList_) == sessionList_->count())
        return;
    {
        const QSignalBlocker block(sessionList_);
        sessionList_->clear();
        fillSessionList(this);
    }
    const int rows = sessionList_->count();
    if (row < rows)
        sessionList_->selectRow(row, true);
    else if (row >= 1)
        sessionList_->selectRow(row - 1, true);
}

// ---- Save Session and Delete Session.

saveSessionForm::saveSessionForm(QWidget* parent, std::function<bool(const QString&)> isSaved)
    : ModalDialog(parent, QSize(287, 128), "Save Session"), isSaved_(std::move(isSaved)) {
    setObjectName("saveSessionForm");
    auto* group = new GroupBox(this, QRect(10, 5, 267, 75), "");
    new Label(group, QRect(10, 12, 240, 18), "Session Name");
    name_ = new LineEdit(group, QRect(10, 36, 245, 22), "", nullptr, nullptr);
    name_->setObjectName("LESessionName");
    auto* ok = new PushButton(this, QRect(60, 95, 70, 20), "&OK", this, SLOT(slotOk()), true);
    ok->setObjectName("PBOk");
    auto* cancel = new PushButton(this, QRect(155, 95, 70, 20), "&Cancel", this, SLOT(reject()));
    cancel->setObjectName("PBCancel");
}

QString saveSessionForm::sessionName() const { return name_->text(); }

void saveSessionForm::slotCurrentSession(const QString& name) { name_->setText(name); }

// A saved connection needs a name, and one its section can hold.
void saveSessionForm::slotOk() {
    const QString name = name_->text();
    if (name.trimmed().isEmpty()) {
        warn(this, ::tr("Please enter the %1.").arg(::tr("Session Name")));
        return;
    }
    if (name.toUtf8().size() > CONN_ENTRY_NAME_MAX || name.contains(QLatin1Char(']')) ||
        name.contains(QLatin1Char('\n'))) {
        warn(this, ::tr("The %1 must be at most %2 bytes long and hold no \"]\".")
                       .arg(::tr("Session Name"))
                       .arg(CONN_ENTRY_NAME_MAX));
        return;
    }
    if (isSaved_ && isSaved_(name)) {
        const QByteArray question =
            ::tr("A session named \"%1\" is already saved. Replace it?").arg(name).toUtf8();
        if (message_box_titled(this, question.constData(),
                               MB_YES_NO | MB_ICON_WARNING | MB_DEFAULT_SECOND) != IDYES) {
            name_->setFocus();
            name_->selectAll();
            return;
        }
    }
    accept();
}

DeleteSessionForm::DeleteSessionForm(QWidget* parent)
    : ModalDialog(parent, QSize(287, 128), "Delete Session") {
    setObjectName("DeleteSessionForm");
    auto* group = new GroupBox(this, QRect(10, 5, 267, 75), "");
    new Label(group, QRect(10, 12, 240, 18), "Delete Session?");
    name_ = new QLabel(group);
    name_->setGeometry(10, 36, 245, 22);
    name_->setObjectName("LBSessionName");
    new PushButton(this, QRect(60, 95, 70, 20), "&OK", this, SLOT(accept()), true);
    new PushButton(this, QRect(155, 95, 70, 20), "&Cancel", this, SLOT(reject()));
}

void DeleteSessionForm::setSessionName(const QString& name) { name_->setText(name); }

// ---- Transfers between the dialog and the session.

void fillSessionList(ConnectForm* form) {
    const int count = connection_list_count(form->connectionList_);
    for (int i = 0; i < count; ++i) {
        char name[CONN_ENTRY_NAME_MAX + 1];
        connection_list_get_name(form->connectionList_, i, name);
        form->sessionList_->addItem(QString::fromUtf8(name));
    }
}

void updateConnectFormTerminalIds(ConnectForm* form, bool fromSettings) {
    const bool wasLoading = form->loading_;
    form->loading_ = true;
    form->slotChangeTerminalID();
    form->loading_ = wasLoading;
    form->slotTerminalTypeChanged();
    const int t = form->terminalType_->codeToStore();
    const ParamTable<char>* table = nullptr;
    int id = 0;
    get_terminal_id_info(t, &table, &id);
    // A connection that names no terminal type shows the session's own ID with its own type.
    if (!fromSettings && get_session_param(form->session_, CP_TERMINAL_TYPE) >= 0)
        id = get_session_param(form->session_, CP_TERMINAL_MODEL);
    form->terminalId_->fill(table, id);
}

int updateConnectFormSecurity(ConnectForm* form) {
    const int security = form->security_->currentCode();
    form->sslType_->setVisible(security == SECURITY_SSL);
    form->sshDetails_->setVisible(security == SECURITY_SSH);
    return security;
}

void loadConnectForm(ConnectForm* form, bool fromSettings) {
    const bool wasLoading = form->loading_;
    form->loading_ = true;
    Session* s = form->session_;
    // The session's own terminal type: the setup's, when the connection names none.
    const bool namesType = get_session_param(s, CP_TERMINAL_TYPE) >= 0;
    const bool ownType = fromSettings || !namesType;
    const int t = ownType ? get_setup_value(SK_EMULATION_TYPE)
                          : get_session_param(s, CP_TERMINAL_TYPE);
    form->terminalType_->fill(terminalTypeTable, t);
    form->hostName_->setText(QString::fromUtf8(get_session_string(s, CS_HOST_NAME)));
    form->sessionTypes_->fill(comm_type_table_of_type(t), get_session_param(s, CP_COMM_TYPE));
    updateConnectFormTerminalIds(form, ownType);

    form->luName_->setEditText(QString::fromUtf8(get_session_string(s, CS_LU_NAME)));
    form->associated_->setChecked(is_session_param_on(s, CP_LU_ASSOCIATED));
    form->baudRate_->fill(baudRateChoices, get_session_param(s, CP_BAUD_RATE));
    form->parity_->fill(parityChoices, get_session_param(s, CP_PARITY));
    form->flowControl_->fill(flowControlChoices, get_session_param(s, CP_FLOW_CONTROL));
    const int stop = get_session_param(s, CP_STOP_BITS);
    form->stopBits_->setCurrentIndex(stop == 1 ? 1 : 0);
    // A device the scan did not find is shown as stored, so that it is kept.
    form->serialPort_->setEditText(
        QString::fromUtf8(get_session_string(s, CS_SERIAL_DEVICE_NAME)));

    // An unusable port read from a file is shown as it was stored, so that it stays unless
    // the user enters another.
    const ConnectionParams* record = session_connection_params(s);
    const char* badPort = record ? record->bad_telnet_port : nullptr;
    const int port = get_session_param(s, CP_TELNET_PORT);
    if (badPort && *badPort)
        form->portNumber_->setText(QString::fromUtf8(badPort));
    else
        form->portNumber_->setInt(port > 0 ? port : DEFAULT_TELNET_PORT);
    form->terminalName_->setText(QString::fromUtf8(get_session_string(s, CS_TERMINAL_ID)));
    form->useTn3270e_->setChecked(is_session_param_on(s, CP_USE_TN3270E));
    if (form->rightToLeft_)
        form->rightToLeft_->setChecked(is_session_param_on(s, CP_R2L_SCREEN));
    form->keepAlive_->setInt(get_session_param(s, CP_KEEP_ALIVE_TIMEOUT));
    form->setWindowSize_->setChecked(is_session_param_on(s, CP_SET_WINDOW_SIZE));

    form->security_->fill(securityChoices, get_session_param(s, CP_SECURITY_TYPE));
    form->sslType_->fill(sslTypeChoices, get_session_param(s, CP_SSL_TYPE));
    updateConnectFormSecurity(form);

    form->service_->setText(QString::fromUtf8(get_session_string(s, CS_SERVICE_NAME)));
    form->deviceName_->setText(QString::fromUtf8(get_session_string(s, CS_DEVICE_NAME)));
    form->messageQueue_->setText(QString::fromUtf8(get_session_string(s, CS_MESSAGE_QUEUE)));
    form->messageLibrary_->setText(QString::fromUtf8(get_session_string(s, CS_MESSAGE_LIBRARY)));
    form->autoSignOn_->setChecked(is_session_param_on(s, CP_AUTO_SIGNON));
    form->dialNumber_->setText(QString::fromUtf8(get_session_string(s, CS_PHONE_NUMBER)));
    form->scriptFile_->setText(QString::fromUtf8(get_session_string(s, CS_LOGIN_COMMAND_FILE)));
    form->setupFile_->setText(QString::fromUtf8(get_session_string(s, CS_TERMINAL_SETUP_FILE)));
    form->noteOwnTerminalType(!namesType);
    form->loading_ = wasLoading;
}

bool storeConnectForm(ConnectForm* form, bool checked) {
    if (checked && !form->checkFields())
        return false;
    Session* s = form->session_;
    set_session_param(s, CP_BAUD_RATE, form->baudRate_->codeToStore());
    set_session_param(s, CP_PARITY, form->parity_->codeToStore());
    set_session_param(s, CP_STOP_BITS, form->stopBits_->currentIndex() == 1 ? 1 : 0);
    set_session_param(s, CP_FLOW_CONTROL, form->flowControl_->codeToStore());
    set_session_string_qs(s, CS_SERIAL_DEVICE_NAME, form->serialPort_->currentText());
    // The session's own type, shown unchanged, is not the connection's choice.
    if (!form->showsOwnTerminalType()) {
        set_session_param(s, CP_TERMINAL_TYPE, form->terminalType_->codeToStore());
        set_session_param(s, CP_TERMINAL_MODEL, form->terminalId_->codeToStore());
    }
    set_session_param(s, CP_COMM_TYPE, form->sessionTypes_->codeToStore());
    set_session_string_qs(s, CS_HOST_NAME, form->hostName_->text());
    // An unusable port is never stored: the one stored stays until a usable one is entered.
    if (const int port = portOf(form->portNumber_->text()))
        set_session_param(s, CP_TELNET_PORT, port);
    set_session_string_qs(s, CS_TERMINAL_ID, form->terminalName_->text());
    update_session_param_bool(s, CP_USE_TN3270E, form->useTn3270e_->isChecked());
    if (form->rightToLeft_)
        update_session_param_bool(s, CP_R2L_SCREEN, form->rightToLeft_->isChecked());
    bool ok = false;
    const int keepAlive = form->keepAlive_->text().trimmed().toInt(&ok);
    set_session_param(s, CP_KEEP_ALIVE_TIMEOUT, ok && keepAlive >= 0 ? keepAlive : 0);
    update_session_param_bool(s, CP_SET_WINDOW_SIZE, form->setWindowSize_->isChecked());
    set_session_param(s, CP_SECURITY_TYPE, form->security_->codeToStore());
    set_session_param(s, CP_SSL_TYPE, form->sslType_->codeToStore());
    set_session_string_qs(s, CS_LU_NAME, form->luName_->currentText());
    update_session_param_bool(s, CP_LU_ASSOCIATED, form->associated_->isChecked());
    set_session_string_qs(s, CS_SERVICE_NAME, form->service_->text());
    set_session_string_qs(s, CS_DEVICE_NAME, form->deviceName_->text());
    set_session_string_qs(s, CS_MESSAGE_QUEUE, form->messageQueue_->text());
    set_session_string_qs(s, CS_MESSAGE_LIBRARY, form->messageLibrary_->text());
    update_session_param_bool(s, CP_AUTO_SIGNON, form->autoSignOn_->isChecked());
    set_session_string_qs(s, CS_PHONE_NUMBER, form->dialNumber_->text());
    set_session_string_qs(s, CS_LOGIN_COMMAND_FILE, form->scriptFile_->text());
    set_session_string_qs(s, CS_TERMINAL_SETUP_FILE, form->setupFile_->text());
    return true;
}

// ---- Registration.

void installConnectForms() {
    setFormRunner(FormId::Connect, [](FormRequest&) {
        ConnectForm form(sys_get_main_window());
        return form.exec() == QDialog::Accepted ? 1 : 0;
    });
    setFormRunner(FormId::ModifySerial, [](FormRequest& request) {
        ModifySerialForm form(sys_get_main_window(), request.device);
        return form.exec() == QDialog::Accepted ? 1 : 0;
    });
    hook::sys_run_dialog_request.install(&runCertificateRequest);
    // The start asks for the Connect dialog through the main window's Connect command.
    hook::slotCommunicationConnect.install([] {
        if (Melvoro* window = sys_get_main_window())
            window->slotCommunicationConnect();
    });
}

void runSslSetupDialog(QWidget* parent) {
    SSLSetupDialog dialog(parent);
    dialog.exec();
}
