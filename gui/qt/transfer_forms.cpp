/*
 * Builds the dialogs that ask for a protocol and file names, and the window that reports on a
 * running transfer. installTransferForms registers a runner for each dialog; the runner points the
 * dialog at the fields of the caller's TransferRequest and blocks in exec. The dialogs keep those
 * pointers, and only slotAccept writes through them, once its checks have passed. A constructor
 * has to call createTabs first, because the file group must lie over the pages and selectPage
 * needs the tabs. In the status window the Cancel button and the closing keys all meet in
 * closeEvent, which asks for the abort and decides whether the window may go.
 */
#include "gui/qt/transfer_forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTabBar>

#include <cstring>

#include "display/status_line.h"
#include "display/transfer_front_end.h"
#include "settings/window_bridge.h"
#include "gui/qt/forms.h"
#include "gui/qt/main_window.h"
#include "gui/qt/widgets.h"

namespace {

// ---- Data.

struct ProtocolPage {
    // Serves both as the tab's text and, translated, as the start of the status line message.
    const char* name;
    int protocol;
};
// The protocol list, in the order of its pages.
constexpr ProtocolPage kPages[] = {
    {"Kermit", TRANSFER_KERMIT}, {"ZModem", TRANSFER_ZMODEM}, {"YModem", TRANSFER_YMODEM},
    {"XModem", TRANSFER_XMODEM}, {"Ascii", TRANSFER_ASCII},   {"Binary", TRANSFER_BINARY},
};
// Page indexes run from 0 to this count less one, and equal the positions in kPages because
// createTabs adds the pages in that order.
constexpr int kPageCount = static_cast<int>(sizeof kPages / sizeof kPages[0]);

constexpr const char* kBrowseCaption = "Browse PC File";
constexpr const char* kAllFilesName = "All Files";
constexpr const char* kAllFilesPattern = "*";
// Both the group's title and the name handed to textFitsField with the text to check.
constexpr const char* kFileNameField = "File Name";
constexpr const char* kHostFileField = "Host File Name";

// The status window's captions: the eight value fields, then the transfer type.
struct StatusRow {
    int field;
    const char* caption;
};
constexpr StatusRow kStatusRows[] = {
    {TRANSFER_FIELD_FILE_NAME, "File Name:"},     {TRANSFER_FIELD_FILE_COUNT, "File Count:"},
    {TRANSFER_FIELD_BLOCK, "Block Number:"},      {TRANSFER_FIELD_BYTES, "Byte Count:"},
    {TRANSFER_FIELD_SIZE, "File Size:"},          {TRANSFER_FIELD_PERCENT, "Percent Copied:"},
    {TRANSFER_FIELD_RATE, "Bytes Per Second:"},   {TRANSFER_FIELD_ERRORS, "Error Count:"},
};
// Nine rows start at y = 12, so the last one, the transfer type, starts at 12 + 8 * 30 = 252 and
// ends at 272, inside the frame's height of 283.
constexpr int kStatusRowStep = 30;

// Six protocol tabs share the width of a small dialog: less room beside each tab's text, so that
// every tab stays in view without scroll buttons.
class NarrowTabStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        // Only the horizontal tab space is halved, say from 24 to 12; every other metric keeps the
        // base style's value.
        return metric == PM_TabBarTabHSpace ? value / 2 : value;
    }
};

// Writes bytes.size() + 1 bytes and knows nothing of the buffer's size, so the length must have
// been checked before the call.
void copyName(char* buffer, const QByteArray& bytes) {
    std::memcpy(buffer, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    buffer[bytes.size()] = 0;
}

}  // namespace

// ---- The transfer dialogs.

TransferFileForm::TransferFileForm(QWidget* parent, QSize size, const char* title, bool receive,
                                   char* localName, int nameSize, int* protocol)
    : ModalDialog(parent, size, title),
      receive_(receive),
      localName_(localName),
      nameSize_(nameSize),
      protocol_(protocol) {}

void TransferFileForm::createTabs(const QRect& rect) {
    tabs_ = new TabWidget(this, rect);
    tabs_->setObjectName("TWProtocol");
    // The proxy style takes ownership of its base style, so it gets a fresh instance of the
    // application's style, not the shared one. setStyle takes no ownership, which is why the tab
    // widget becomes the parent of the proxy.
    auto* style = new NarrowTabStyle(QStyleFactory::create(QApplication::style()->name()));
    style->setParent(tabs_);
    tabs_->tabBar()->setStyle(style);
    for (const ProtocolPage& p : kPages) {
        TabPage* page = addTabPage(tabs_, p.name);
        // Every page but the Kermit page of the receive dialog stays empty. In the send dialog
        // useGet_, hostCaption_ and hostName_ therefore remain null.
        if (!receive_ || p.protocol != TRANSFER_KERMIT)
            continue;
        // Below the file group, which lies over the upper part of every page.
        useGet_ = new CheckBox(page, QRect(12, 78, 100, 20), "Use Get", this, SLOT(slotUseGet()));
        useGet_->setObjectName("CBUseGet");
        hostCaption_ = new Label(page, QRect(130, 62, 200, 18), kHostFileField);
        // The limit counts characters, while the buffer counts UTF-8 bytes: an accented letter is
        // one character but two bytes. So slotAccept still has to check the length.
        hostName_ = new LineEdit(page, QRect(130, 80, 210, 22), nameSize_ - 1, "", nullptr, nullptr);
        hostName_->setObjectName("LEHostFile");
    }
}

void TransferFileForm::createFileGroup(const QRect& rect, const char* browseSlot) {
    auto* group = new GroupBox(this, rect, kFileNameField);
    // Starts as "*" whatever localName holds. With a group 337 wide the field is 267 wide and ends
    // at 277, short of the chooser button at 289.
    fileName_ = new LineEdit(group, QRect(10, 22, rect.width() - 70, 22), nameSize_ - 1, "*",
                             nullptr, nullptr);
    fileName_->setObjectName("LEFileName");
    auto* browse = new PushButton(group, QRect(rect.width() - 48, 22, 30, 18), "...", this,
                                  browseSlot);
    browse->setObjectName("PBBrowse");
    // Push buttons in a dialog are auto-default unless told otherwise, and this one would take
    // Enter over from OK while it has the focus.
    browse->setAutoDefault(false);
    browse_ = browse;
}

int TransferFileForm::protocolOfPage(int index) const {
    // An index outside the list, such as the -1 of a tab widget without a current page, counts as
    // Kermit.
    return index >= 0 && index < kPageCount ? kPages[index].protocol : TRANSFER_KERMIT;
}

int TransferFileForm::currentProtocol() const { return protocolOfPage(tabs_->currentIndex()); }

// A protocol that is not in the list selects page 0, Kermit.
void TransferFileForm::selectPage(int protocol) {
    int index = 0;
    for (int i = 0; i < kPageCount; ++i)
        if (kPages[i].protocol == protocol)
            index = i;
    tabs_->setCurrentIndex(index);
}

void TransferFileForm::browse(bool save) {
    FormRequest request;
    request.caption = kBrowseCaption;
    request.filterName = kAllFilesName;
    request.filterPattern = kAllFilesPattern;
    // A cancelled chooser, or one that returns no text, leaves the name that was already in the
    // field.
    if (runForm(save ? FormId::SaveFile : FormId::OpenFile, request) == 1 &&
        !request.text.isEmpty())
        fileName_->setText(request.text);
}

void TransferFileForm::slotAccept() {
    const int index = tabs_->currentIndex();
    const int protocol = protocolOfPage(index);
    // The test of hostName_ guards the dereferences below, since only the receive dialog's Kermit
    // page creates that field.
    const bool kermitReceive = receive_ && protocol == TRANSFER_KERMIT && hostName_;
    // Both names are checked before either is written: a refused name leaves every variable.
    const QByteArray name = fileName_->text().toUtf8();
    // A refusal returns without accept, so the dialog stays open and the user can correct the
    // name.
    if (!textFitsField(fileName_->text(), nameSize_ - 1, kFileNameField))
        return;
    const QByteArray host = kermitReceive ? hostName_->text().toUtf8() : QByteArray();
    if (kermitReceive && !textFitsField(hostName_->text(), nameSize_ - 1, kHostFileField))
        return;
    *protocol_ = protocol;
    copyName(localName_, name);
    // Gives for example "ZModem: Send File". A negative index falls back to entry 0, in step with
    // the Kermit fallback of protocolOfPage.
    const QString status = ::tr(kPages[index < 0 ? 0 : index].name) + QStringLiteral(": ") +
                           ::tr(receive_ ? "Receive File" : "Send File");
    status_set_message(status.toUtf8().constData());
    // With any other protocol the caller's GET flag and host name keep their old values.
    if (kermitReceive) {
        *useGetFlag_ = useGet_->isChecked();
        copyName(hostBuffer_, host);
    }
    accept();
}

SendFileForm::SendFileForm(QWidget* parent, char* localName, int nameSize, int* protocol)
    : TransferFileForm(parent, QSize(381, 200), "Send File", false, localName, nameSize,
                       protocol) {
    setObjectName("SendFileForm");
    // The tabs and the file group are siblings, and a later sibling is stacked above an earlier
    // one. Made the other way round, the pages would cover the file name.
    createTabs(QRect(10, 10, 361, 150));
    createFileGroup(QRect(22, 42, 337, 56), SLOT(slotOpenFile()));
    auto* ok = new PushButton(this, QRect(100, 172, 80, 18), "OK", this, SLOT(slotAccept()), true);
    ok->setObjectName("PBOk");
    auto* cancel = new PushButton(this, QRect(200, 172, 80, 18), "Cancel", this, SLOT(reject()));
    cancel->setObjectName("PBCancel");
    ok_ = ok;
    cancel_ = cancel;
    // Each call places its second widget right after its first, so the chain must be built from
    // front to back.
    setTabOrder(tabs_, fileName_);
    setTabOrder(fileName_, browse_);
    setTabOrder(browse_, ok_);
    setTabOrder(ok_, cancel_);
    selectPage(*protocol);
}

void SendFileForm::slotOpenFile() { browse(false); }

ReceiveFileForm::ReceiveFileForm(QWidget* parent, char* localName, int nameSize, int* protocol,
                                 bool* useGet, char* hostName)
    : TransferFileForm(parent, QSize(385, 211), "Receive File", true, localName, nameSize,
                       protocol) {
    setObjectName("ReceiveFileForm");
    // The base constructor leaves these two pointers null; they must be set before the user can
    // press OK, since slotAccept writes through both for a Kermit receive.
    useGetFlag_ = useGet;
    hostBuffer_ = hostName;
    createTabs(QRect(10, 10, 365, 160));
    auto* ok = new PushButton(this, QRect(100, 183, 80, 18), "OK", this, SLOT(slotAccept()), true);
    ok->setObjectName("PBOk");
    auto* cancel = new PushButton(this, QRect(205, 183, 80, 18), "Cancel", this, SLOT(reject()));
    cancel->setObjectName("PBCancel");
    ok_ = ok;
    cancel_ = cancel;
    createFileGroup(QRect(22, 42, 341, 56), SLOT(slotSaveFile()));
    // The focus order differs from the send dialog's: the Kermit widgets follow the tabs, and the
    // file name and its chooser come last.
    setTabOrder(tabs_, useGet_);
    setTabOrder(useGet_, hostName_);
    setTabOrder(hostName_, ok_);
    setTabOrder(ok_, cancel_);
    setTabOrder(cancel_, fileName_);
    setTabOrder(fileName_, browse_);
    useGet_->setChecked(*useGet);
    // The check box is connected to clicked, which setChecked does not emit, so the host name's
    // enabled state has to be set by hand here.
    slotUseGet();
    // strnlen stops at the buffer's end, so a name that fills all nameSize bytes without a
    // terminating zero is not read past it.
    hostName_->setText(QString::fromUtf8(hostName, static_cast<int>(strnlen(hostName, nameSize))));
    selectPage(*protocol);
}

void ReceiveFileForm::slotSaveFile() { browse(true); }

void ReceiveFileForm::slotUseGet() {
    // Unchecking only greys the field. Its text stays, and slotAccept still copies it for a Kermit
    // receive.
    const bool on = useGet_->isChecked();
    hostCaption_->setEnabled(on);
    hostName_->setEnabled(on);
}

// ---- The status window.

FileTransferStatus::FileTransferStatus(QWidget* parent, const QString& title, const QString& type)
    : ModelessDialog(parent, QSize(291, 339), "File Transfer Status") {
    setObjectName("FileTransferStatus");
    // Shown over the session while the user goes on typing to the host.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // An empty title keeps the caption given to the base class.
    if (!title.isEmpty())
        setWidgetText(this, title);
    auto* frame = new GroupBox(this, QRect(10, 8, 271, 283), "");
    int y = 12;
    // Adds a caption with its value label and moves y, captured by reference, on to the next row.
    // The frame owns both labels.
    auto addRow = [&](const char* caption, const QString& name) {
        new Label(frame, QRect(10, y, 120, 20), caption);
        auto* value = new QLabel(frame);
        value->setObjectName(name);
        value->setGeometry(135, y, 128, 20);
        y += kStatusRowStep;
        return value;
    };
    for (const StatusRow& row : kStatusRows)
        values_[row.field] = addRow(row.caption, QStringLiteral("field%1").arg(row.field));
    // The type is kept outside values_, so setField cannot change it.
    type_ = addRow("Transfer Type:", QStringLiteral("transferType"));
    type_->setText(type);
    auto* cancel =
        new PushButton(this, QRect(105, 305, 80, 20), "Cancel", this, SLOT(slotCancel()), true);
    cancel->setObjectName("PBCancel");
}

void FileTransferStatus::setField(int field, const QString& text) {
    // Looked up with find, because operator[] would add a null label for an unknown number.
    const auto it = values_.find(field);
    if (it != values_.end())
        it->second->setText(text);
}

QString FileTransferStatus::fieldText(int field) const {
    const auto it = values_.find(field);
    return it != values_.end() ? it->second->text() : QString();
}

QString FileTransferStatus::transferType() const { return type_->text(); }

// Goes through close, so that closeEvent sends the abort here as well.
void FileTransferStatus::slotCancel() { close(); }

void FileTransferStatus::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            close();
            break;
        default:
            break;
    }
    // Other keys are swallowed too: an ignored key event would travel on to the parent widget.
    event->accept();
}

// The abort may end the transfer at once, and the end closes this window: the main window then
// lets go of it and deletes it only later, once this handler has returned. A transfer that still
// runs after the abort (one that reads the sender's last data off the line before it ends) keeps
// the window until its end: a line typed into the session meanwhile would lose its answer.
void FileTransferStatus::closeEvent(QCloseEvent* event) {
    if (!aborted_) {
        // Set before the call, because the abort may close this window from within, and that
        // nested close must not send a second abort.
        aborted_ = true;
        sys_abort_transfer();
    }
    // Asked only after the abort, so that a transfer which ended at once lets the window close on
    // the first try.
    if (sys_transfer_running())
        event->ignore();
    else
        event->accept();
}

// A runner returns 1 when the dialog was accepted, and 0 when it was cancelled or the request
// carries no transfer.
void installTransferForms() {
    setFormRunner(FormId::SendFile, [](FormRequest& r) {
        if (!r.transfer)
            return 0;
        TransferRequest& t = *r.transfer;
        // The dialog works directly on the request's own buffer and protocol, which stay untouched
        // unless OK succeeds.
        SendFileForm form(sys_get_main_window(), t.file, TransferRequest::kNameSize, &t.protocol);
        return form.exec() == QDialog::Accepted ? 1 : 0;
    });
    setFormRunner(FormId::ReceiveFile, [](FormRequest& r) {
        if (!r.transfer)
            return 0;
        TransferRequest& t = *r.transfer;
        // The flag goes back to the caller only when the dialog was accepted.
        bool useGet = t.use_get;
        ReceiveFileForm form(sys_get_main_window(), t.file, TransferRequest::kNameSize,
                             &t.protocol, &useGet, t.host_file);
        if (form.exec() != QDialog::Accepted)
            return 0;
        t.use_get = useGet;
        return 1;
    });
}
