// The file-transfer windows: the Send File and Receive File dialogs, in which the user picks the
// protocol and the local file (and for a Kermit receive, whether to GET a host file by name),
// and the File Transfer Status window, which shows a running transfer and cancels it.
#pragma once

#include <QString>

#include <map>

#include "gui/qt/dialogs.h"

class CheckBox;
class Label;
class LineEdit;
class QCloseEvent;
class QKeyEvent;
class QLabel;
class TabWidget;

// What the two transfer dialogs share: one page per protocol, the file name with its "..."
// chooser, and OK, which writes the choice into the caller's variables. The names are checked
// against their buffers (nameSize bytes with the terminating zero) before anything is written.
class TransferFileForm : public ModalDialog {
    Q_OBJECT
public:
    int protocolOfPage(int index) const;
    int currentProtocol() const;
    LineEdit* fileName() const { return fileName_; }
    TabWidget* tabs() const { return tabs_; }

public slots:
    void slotAccept();

protected:
    TransferFileForm(QWidget* parent, QSize size, const char* title, bool receive, char* localName,
                     int nameSize, int* protocol);
    // The pages in the protocol list's order; the receive dialog adds its Kermit widgets.
    void createTabs(const QRect& rect);
    void createFileGroup(const QRect& rect, const char* browseSlot);
    void selectPage(int protocol);
    void browse(bool save);

    bool receive_;
    char* localName_;
    int nameSize_;
    int* protocol_;
    TabWidget* tabs_ = nullptr;
    LineEdit* fileName_ = nullptr;
    QWidget* browse_ = nullptr;
    QWidget* ok_ = nullptr;
    QWidget* cancel_ = nullptr;
    // The receive dialog's Kermit page; null in the send dialog.
    CheckBox* useGet_ = nullptr;
    Label* hostCaption_ = nullptr;
    LineEdit* hostName_ = nullptr;
    bool* useGetFlag_ = nullptr;
    char* hostBuffer_ = nullptr;
};

class SendFileForm : public TransferFileForm {
    Q_OBJECT
public:
    // localName holds nameSize bytes.
    SendFileForm(QWidget* parent, char* localName, int nameSize, int* protocol);

public slots:
    void slotOpenFile();
};

class ReceiveFileForm : public TransferFileForm {
    Q_OBJECT
public:
    // localName and hostName hold nameSize bytes each.
    ReceiveFileForm(QWidget* parent, char* localName, int nameSize, int* protocol, bool* useGet,
                    char* hostName);

    CheckBox* useGet() const { return useGet_; }
    LineEdit* hostName() const { return hostName_; }

public slots:
    void slotSaveFile();
    void slotUseGet();
};

// The progress of one transfer. It opens without taking the keyboard focus, so keys meant for
// the host still reach the terminal; once the user has focused it, Escape, Return and Enter close
// it like Cancel and the title bar. Every close asks the running transfer to stop, once.
class FileTransferStatus : public ModelessDialog {
    Q_OBJECT
public:
    FileTransferStatus(QWidget* parent, const QString& title, const QString& type);

    // The value fields 15 to 22 of the transfer front end; other numbers change nothing.
    void setField(int field, const QString& text);
    QString fieldText(int field) const;
    QString transferType() const;

public slots:
    void slotCancel();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::map<int, QLabel*> values_;
    QLabel* type_ = nullptr;
    bool aborted_ = false;
};

// Registers the Send File and Receive File dialogs as the runners of their forms.
void installTransferForms();
