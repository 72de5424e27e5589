#include "gui/qt/serial_form.h"

#include <QCloseEvent>
#include <QKeyEvent>

#include "comm/comm_hooks.h"
#include "settings/connection_params.h"
#include "comm/serial_port.h"
#include "comm/session.h"
#include "gui/qt/connect_choices.h"
#include "gui/qt/forms.h"
#include "gui/qt/table_widgets.h"
#include "gui/qt/widgets.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"

namespace {

Session* sessionOfKind(int portKind) {
    switch (portKind) {
    case 1: return hook::get_aux2_session();
    case 2: return hook::get_aux1_session();
    default: return get_current_session();
    }
}

const char* titlePrefix(int portKind) {
    switch (portKind) {
    case 1: return "Serial Printer Port: ";
    case 2: return "AUX: ";
    default: return "";
    }
}

}  // namespace

ModifySerialForm::ModifySerialForm(QWidget* parent, int portKind)
    : ModalDialog(parent, QSize(509, 218), ""), session_(sessionOfKind(portKind)) {
    setObjectName("ModifySerialForm");
    auto* typeGroup = new GroupBox(this, QRect(10, 5, 140, 160), "Session Type");
    auto* types = new ListBox(typeGroup, QRect(10, 25, 120, 125));
    types->setObjectName("LBSessionType");
    auto* group = new GroupBox(this, QRect(160, 5, 339, 160), "Parameters");
    baudRate_ = new ComboBoxWithTable(group, QRect(10, 40, 150, 22));
    baudRate_->setObjectName("CBBaudRate");
    parity_ = new ComboBoxWithTable(group, QRect(175, 40, 150, 22));
    parity_->setObjectName("CBParity");
    stopBits_ = new ComboBox(group, QRect(10, 85, 150, 22), false, nullptr, nullptr);
    stopBits_->setObjectName("CBStopBits");
    stopBits_->addItem(QStringLiteral("1"));
    stopBits_->addItem(QStringLiteral("2"));
    flowControl_ = new ComboBoxWithTable(group, QRect(175, 85, 150, 22));
    flowControl_->setObjectName("CBFlowControl");
    // Editable, so that a device the scan does not find can be typed.
    port_ = new ComboBox(group, QRect(10, 130, 150, 22), true, nullptr, nullptr);
    port_->setObjectName("CBSerialPort");
    port_->lineEdit()->setMaxLength(CONN_NAME50_MAX);
    fillPortList();
    if (is_session_connected(session_))
        port_->setEnabled(false);
    new LabelWithBuddy(group, QRect(10, 20, 150, 18), baudRate_, "&Baud Rate");
    new LabelWithBuddy(group, QRect(175, 20, 150, 18), parity_, "&Parity");
    new LabelWithBuddy(group, QRect(10, 65, 150, 18), stopBits_, "Stop B&its");
    new LabelWithBuddy(group, QRect(175, 65, 150, 18), flowControl_, "&Flow Control");
    new LabelWithBuddy(group, QRect(10, 110, 150, 18), port_, "Port &Number");
    auto* ok = new PushButton(this, QRect(160, 185, 80, 20), "OK", this, SLOT(slotModify()), true);
    ok->setObjectName("PBOk");
    auto* cancel = new PushButton(this, QRect(270, 185, 80, 20), "Cancel", this, SLOT(slotCancel()));
    cancel->setObjectName("PBCancel");
    types->addText("COM");
    loadSerialForm(this);
    setWidgetText(this, ::tr(titlePrefix(portKind)) + ::tr("Modify Connection - COM") +
                            QStringLiteral(" (") + port_->currentText() + QLatin1Char('-') +
                            baudRate_->currentText() + QLatin1Char(')'));
}

// The machine's serial ports, found with a serial object of the dialog's own: the list does not
// depend on whether any session is connected.
void ModifySerialForm::fillPortList() {
    SerialPort* port = hook::serial_alloc();
    if (!port)
        return;
    if (hook::serial_enumerate_ports(port) == 0) {
        char name[SERIAL_NAME_SIZE];
        while (hook::serial_next_port(port, name) == 0)
            port_->addItem(QString::fromUtf8(name));
    }
    hook::serial_free(nullptr, port);
}

void ModifySerialForm::slotModify() {
    storeSerialForm(this);
    session_reconfigure_serial(session_);
    accept();
}

void ModifySerialForm::slotCancel() { reject(); }

void ModifySerialForm::slotReject() { reject(); }

void ModifySerialForm::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Escape: slotCancel(); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: slotModify(); break;
    default: break;
    }
    event->accept();
}

void ModifySerialForm::closeEvent(QCloseEvent* event) { event->accept(); }

void loadSerialForm(ModifySerialForm* form) {
    Session* s = form->session_;
    form->baudRate_->fill(baudRateChoices, get_session_param(s, CP_BAUD_RATE));
    form->parity_->fill(parityChoices, get_session_param(s, CP_PARITY));
    form->stopBits_->setCurrentIndex(get_session_param(s, CP_STOP_BITS) == 1 ? 1 : 0);
    form->flowControl_->fill(flowControlChoices, get_session_param(s, CP_FLOW_CONTROL));
    // A device the scan did not find is shown as stored, so that OK keeps it; without one the
    // first port found is offered.
    const QString device = QString::fromUtf8(get_session_string(s, CS_SERIAL_DEVICE_NAME));
    const int row = form->port_->findText(device, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (row >= 0 || (device.isEmpty() && form->port_->count() > 0))
        form->port_->setCurrentIndex(row >= 0 ? row : 0);
    else
        form->port_->setEditText(device);
}

void storeSerialForm(ModifySerialForm* form) {
    Session* s = form->session_;
    if (!s)
        return;
    set_session_param(s, CP_BAUD_RATE, form->baudRate_->codeToStore());
    set_session_param(s, CP_PARITY, form->parity_->codeToStore());
    set_session_param(s, CP_STOP_BITS, form->stopBits_->currentIndex() == 1 ? 1 : 0);
    set_session_param(s, CP_FLOW_CONTROL, form->flowControl_->codeToStore());
    if (!form->port_->currentText().isEmpty())
        set_session_string_qs(s, CS_SERIAL_DEVICE_NAME, form->port_->currentText());
}

void runSerialForm(int portKind) {
    FormRequest request;
    request.device = portKind;
    runForm(FormId::ModifySerial, request);
}
