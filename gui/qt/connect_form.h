// The Connect dialog: terminal type and ID, session type with the page of its parameters,
// security, the script and setup file run after connecting, and the saved connections of
// "mvcomm.ini" with the small Save Session and Delete Session dialogs.
//
// The dialog edits the current session's connection parameters and, through the emulation
// choice, the terminal type and ID of the settings. Every way out keeps the edits; only Connect
// asks the caller to connect. Connect checks what it stores: an empty host of a network
// session, a port that is no number from 1 to 65535, or a text that does not fit its parameter
// is refused with a message naming the field, and nothing is stored. A stored value that a list
// does not offer is written back as it was unless the user picks another entry.
#pragma once

#include <QString>

#include <functional>

#include "settings/connection_params.h"
#include "gui/qt/dialogs.h"

class CheckBox;
class ComboBox;
class ComboBoxWithTable;
class GroupBox;
class LineEdit;
class ListBox;
class ListBoxWithTable;
class QLabel;
class QListWidgetItem;
class QWidget;
struct ConnectionList;
struct Session;

class ConnectForm : public ModalDialog {
    Q_OBJECT
public:
    explicit ConnectForm(QWidget* parent);
    ~ConnectForm() override;

    ConnectionList* connectionList() const { return connectionList_; }
    QString chosenSessionName() const { return chosenSessionName_; }

public slots:
    void slotShowGroup();
    void slotHideAllGroups();
    void slotChangeTerminalID();
    void slotTerminalTypeChanged();
    void slotSecurityChanged();
    void slot_OpenSSHDialog();
    void slotOpenScrFile();
    void slotOpenSetFile();
    void slotConnect();
    void slotClose();
    void slotHelp();
    void slotChangeSessionID(int row);
    void slotSelectSessionItem(QListWidgetItem* item);
    void slotSelectSessionID(int row);
    void slotSave();
    void slotModify();
    void slotDelete();
    bool slotSaveSession(bool modify);
    bool slotDeleteSession();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend void loadConnectForm(ConnectForm* form, bool fromSettings);
    friend bool storeConnectForm(ConnectForm* form, bool checked);
    friend void updateConnectFormTerminalIds(ConnectForm* form, bool fromSettings);
    friend int updateConnectFormSecurity(ConnectForm* form);
    friend void fillSessionList(ConnectForm* form);

    void buildPages(QWidget* area);
    void fillSerialPortList();
    void slotConfigureConnectForm();
    // Shows the message naming the first field Connect cannot store; true when all can be.
    bool checkFields();
    // Writes the file's list after a change; shows the save error when it could not be written.
    void reportSave(bool saved);
    void showStoredList();
    // Re-reads "mvcomm.ini" when another instance changed it, refilling the rows.
    void refreshSessionList();
    // Leaving the dialog: stores the form (a bad port keeps the stored one) and the emulation.
    void keepEdits();
    // Notes the connection the form shows now (as Connect would store it), under the saved
    // name the session carries; Connect drops the name when the fields have changed since.
    void noteShownConnection();
    bool showsNotedConnection() const;
    // The terminal type and ID shown are the session's own, not ones the connection names (own
    // true) or not (false): while they stay as shown, no store gives the connection a type.
    void noteOwnTerminalType(bool own);
    bool showsOwnTerminalType() const;
    // Modify and Save As: stores the session's connection under name into "mvcomm.ini", over
    // the chosen row when that row bears the name.
    void storeConnection(const char* name, bool* saved, int row);

    Session* session_;
    ConnectionParams shown_{};
    ConnectionList* connectionList_ = nullptr;
    QString chosenSessionName_;
    bool finished_ = false;
    // While the form is filled from the session, no list change counts as the user's choice.
    bool loading_ = false;
    // The codes of the session's own terminal type and ID as shown; -1 when the type shown is
    // one the connection names.
    int ownTypeShown_ = -1;
    int ownIdShown_ = -1;

    ListBoxWithTable* sessionTypes_;
    ComboBoxWithTable* terminalType_;
    ComboBoxWithTable* terminalId_;
    ComboBoxWithTable* security_;
    ComboBoxWithTable* sslType_;
    QWidget* sshDetails_;

    GroupBox* telnetPage_;
    GroupBox* serialPage_;
    GroupBox* tn3270Page_;
    GroupBox* tn5250Page_;

    // Shared by several pages.
    LineEdit* hostName_;
    LineEdit* portNumber_;
    LineEdit* keepAlive_;
    CheckBox* setWindowSize_;
    ComboBox* luName_;

    // Telnet page.
    QLabel* terminalNameLabel_;
    LineEdit* terminalName_;
    QLabel* serviceLabel_;
    LineEdit* service_;
    QLabel* telnetPortLabel_;
    QLabel* telnetKeepAliveLabel_;

    // Serial page.
    ComboBoxWithTable* baudRate_;
    ComboBoxWithTable* parity_;
    ComboBox* stopBits_;
    ComboBoxWithTable* flowControl_;
    ComboBox* serialPort_;
    LineEdit* dialNumber_;

    // TN3270 page.
    CheckBox* useTn3270e_;
    CheckBox* associated_;
    CheckBox* rightToLeft_ = nullptr;
    QLabel* tn3270PortLabel_;
    QLabel* tn3270KeepAliveLabel_;

    // TN5250 page.
    LineEdit* deviceName_;
    CheckBox* autoSignOn_;
    QLabel* messageQueueLabel_;
    LineEdit* messageQueue_;
    QLabel* messageLibraryLabel_;
    LineEdit* messageLibrary_;
    QLabel* tn5250PortLabel_;
    QLabel* tn5250KeepAliveLabel_;

    LineEdit* scriptFile_;
    LineEdit* setupFile_;

    ListBox* sessionList_;
};

// The Save Session dialog: the name under which the form's connection is kept. A name that
// isSaved answers true for is taken only when the user agrees to replace that connection.
class saveSessionForm : public ModalDialog {
    Q_OBJECT
public:
    explicit saveSessionForm(QWidget* parent,
                             std::function<bool(const QString&)> isSaved = nullptr);
    QString sessionName() const;

public slots:
    void slotCurrentSession(const QString& name);
    void slotOk();

private:
    LineEdit* name_;
    std::function<bool(const QString&)> isSaved_;
};

// The Delete Session dialog: asks before a saved connection is removed.
class DeleteSessionForm : public ModalDialog {
    Q_OBJECT
public:
    explicit DeleteSessionForm(QWidget* parent);
    void setSessionName(const QString& name);

private:
    QLabel* name_;
};

// The transfers between the dialog and the session. storeConnectForm with checked refuses, with
// a message and nothing stored, what the session cannot take; without it every field is stored
// and an unusable port leaves the stored one.
void loadConnectForm(ConnectForm* form, bool fromSettings);
bool storeConnectForm(ConnectForm* form, bool checked);
void updateConnectFormTerminalIds(ConnectForm* form, bool fromSettings);
int updateConnectFormSecurity(ConnectForm* form);
void fillSessionList(ConnectForm* form);

// Registers the Connect dialog, the serial dialog, the SSH, SSL and certificate dialogs as the
// forms and dialog requests of the main window.
void installConnectForms();
// The SSL security setup dialog, run modally over parent.
void runSslSetupDialog(QWidget* parent);
