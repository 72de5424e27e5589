/*
 * Builds and runs three modal dialogs: the SSH options of the current session, the SSL certificate
 * policy with its certificate folder, and the details of one certificate. The first two load
 * stored settings into widgets when constructed and write them back only when OK is pressed, apart
 * from certificate files, which are added and removed on disk at once. The certificate dialog is
 * filled by formatCertificateInfo from a CertificateRequest, and runCertificateRequest shows it
 * and returns the answer through its result and the request's save flag. Viewing a file from the
 * setup dialog builds such a request itself and sends it as a window message.
 */
#include "gui/qt/security_forms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "settings/connection_params.h"
#include "comm/tls.h"
#include "display/dispatcher.h"
#include "settings/message_box.h"
#include "settings/platform_services.h"
#include "engine/engine_services.h"
#include "gui/qt/connect_choices.h"
#include "gui/qt/main_window.h"
#include "gui/qt/table_widgets.h"
#include "gui/qt/widgets.h"
#include "settings/settings_store.h"
#include "settings/utf8_cut.h"

namespace {

// Counts bytes without the terminator, which is why the buffers below are declared one larger.
constexpr int kCertificateLine = 249;

// These texts stay untranslated here and go through ::tr where they are chosen at run time, so
// their wording is also the translation key.
constexpr const char* kCertificateValid = "This Certificate is Valid:";
constexpr const char* kCertificateNotValidNow = "This Certificate is Not Valid Now:";
constexpr const char* kSavedCertificateChanged =
    "The Saved Certificate Differs! Its SHA-256 Fingerprint:";
constexpr const char* kCertificateInfoTitle = "Certificate Info";
constexpr const char* kCertificateChangedTitle = "WARNING: Certificate Changed";
// The mnemonics S and P differ from the A of Accept and the R of Reject, so each button of the
// dialog keeps a key of its own whichever of these two texts is shown.
constexpr const char* kAcceptAndSave = "Accept and &Save";
constexpr const char* kAcceptAndReplace = "Accept and Re&place";
// The Certificate Info dialog's height, and how much the saved fingerprint of a changed
// certificate adds above the reasons.
constexpr int kCertificateDialogHeight = 596;
// Covers the span from the top of the changed heading at 405 to the bottom of the saved
// fingerprint, 425 + 36 = 461. The distance is 56, so moving one of those labels means changing
// this value too.
constexpr int kSavedFingerprintRows = 56;

// The owner may be null, as it is when showCertificateFile reports a failure. The UTF-8 copy is a
// named local so that its pointer stays valid while the message box is open.
void warn(QWidget* owner, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    message_box_titled(owner, bytes.constData(), MB_OK | MB_ICON_WARNING);
}

// The folder the field names, as the connection uses it: a relative one lies in the
// configuration folder.
QString certificateFolderText(const LineEdit* folder) {
    const QByteArray setting = folder->text().toLocal8Bit();
    return QString::fromLocal8Bit(certificate_folder_path(setting.constData()).c_str());
}

// A value line of the certificate dialog: at most 249 bytes, cut between characters.
QString valueLine(const QByteArray& text) {
    char cut[kCertificateLine + 1];
    utf8_copy_cut(cut, text.constData(), kCertificateLine);
    return QString::fromUtf8(cut);
}

// Pulls one component out of a slash-separated name, for instance the text after "/CN=". A null
// name is read as empty. The extractor is given no buffer size, so the array must stay large
// enough for the longest value it writes; the result is copied out before the array goes away.
QByteArray subjectField(const char* name, const char* tag) {
    char value[kCertificateLine + 1];
    extract_subject_field(name ? name : "", tag, value);
    return QByteArray(value);
}

}  // namespace

// ---- SSH.

SSHSecurityDlg::SSHSecurityDlg(QWidget* parent)
    : ModalDialog(parent, QSize(293, 421), "SSH Security") {
    setObjectName("SSHSecurityDlg");
    new Label(this, QRect(20, 20, 100, 20), "SSH version");
    version_ = new ComboBoxWithTable(this, QRect(130, 18, 130, 22));
    version_->setObjectName("CBSshVersion");
    auto* group = new GroupBox(this, QRect(4, 55, 285, 315), "SSH properties");
    new Label(group, QRect(10, 25, 100, 20), "User Name:");
    userName_ = new LineEdit(group, QRect(10, 48, 250, 22), CONN_NAME50_MAX, "", nullptr, nullptr);
    userName_->setObjectName("LEUserName");
    new Label(group, QRect(10, 82, 100, 20), "Cipher:");
    cipher_ = new ComboBoxWithTable(group, QRect(10, 105, 150, 22));
    cipher_->setObjectName("CBCipher");
    compression_ = new CheckBox(group, QRect(6, 145, 275, 20), "Enable Compression", nullptr, nullptr);
    compression_->setObjectName("CKCompression");
    x11_ = new CheckBox(group, QRect(6, 175, 275, 20), "Enable X11 Forwarding", nullptr, nullptr);
    x11_->setObjectName("CKX11");
    tis_ = new CheckBox(group, QRect(6, 205, 275, 20), "Attempt TIS or CryptoCard Authentication",
                        nullptr, nullptr);
    tis_->setObjectName("CKTis");
    agent_ = new CheckBox(group, QRect(6, 235, 275, 20), "Allow Agent Forwarding", nullptr, nullptr);
    agent_->setObjectName("CKAgent");
    auto* browse = new PushButton(group, QRect(10, 270, 30, 18), "...", this, SLOT(OnBrowseSlot()));
    browse->hide();
    // OK is the default: left to the toolkit, the hidden browse button would be, and Return
    // would do nothing.
    auto* ok = new PushButton(this, QRect(50, 385, 80, 20), "OK", this, SLOT(OnOKSlot()), true);
    ok->setObjectName("PBOk");
    auto* cancel = new PushButton(this, QRect(160, 385, 80, 20), "Cancel", this, SLOT(OnCancelSlot()));
    cancel->setObjectName("PBCancel");
    // Focus follows this array. Qt builds the chain from neighbouring pairs, so they must be
    // linked from first to last; a new control has to be inserted here at its place, not just
    // created above.
    QWidget* order[] = {userName_, cipher_, compression_, x11_, tis_, agent_, browse, ok, cancel};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
    // Comes last because it writes to the widgets, which must all exist by then.
    loadForm();
}

// Copies the current session's values into the form. Each combo box gets its list of choices
// together with the stored code, and OnOKSlot asks it for the code to store through codeToStore().
void SSHSecurityDlg::loadForm() {
    Session* s = get_current_session();
    compression_->setChecked(is_session_param_on(s, CP_SSH_ENABLE_COMPRESSION));
    x11_->setChecked(is_session_param_on(s, CP_SSH_ENABLE_X11));
    tis_->setChecked(is_session_param_on(s, CP_SSH_ATTEMPT_TIS));
    agent_->setChecked(is_session_param_on(s, CP_SSH_ALLOW_AGENT));
    userName_->setText(QString::fromUtf8(get_session_string(s, CS_SSH_USERNAME)));
    version_->fill(sshVersionChoices, get_session_param(s, CP_SSH_TYPE));
    cipher_->fill(sshCipherChoices, get_session_param(s, CP_SSH_CIPHER));
}

void SSHSecurityDlg::OnOKSlot() {
    // The limit applies to UTF-8 bytes, not characters: 30 letters "é" count as 60. The check
    // stands before the first write, so a name that is too long leaves the session untouched and
    // the dialog open for correction.
    if (userName_->text().toUtf8().size() > CONN_NAME50_MAX) {
        // The form's own label is reused without its colon, so the message names the field just as
        // the user sees it, in the same translation.
        warn(this, ::tr("The %1 is too long: at most %2 bytes fit.")
                       .arg(::tr("User Name:").remove(QLatin1Char(':')))
                       .arg(CONN_NAME50_MAX));
        return;
    }
    // The session is looked up afresh here rather than remembered from loadForm, so the values go
    // to whichever session is current when OK is pressed.
    Session* s = get_current_session();
    update_session_param_bool(s, CP_SSH_ENABLE_COMPRESSION, compression_->isChecked());
    update_session_param_bool(s, CP_SSH_ENABLE_X11, x11_->isChecked());
    update_session_param_bool(s, CP_SSH_ATTEMPT_TIS, tis_->isChecked());
    update_session_param_bool(s, CP_SSH_ALLOW_AGENT, agent_->isChecked());
    set_session_param(s, CP_SSH_TYPE, version_->codeToStore());
    set_session_param(s, CP_SSH_CIPHER, cipher_->codeToStore());
    set_session_string_qs(s, CS_SSH_USERNAME, userName_->text());
    accept();
}

void SSHSecurityDlg::OnCancelSlot() { reject(); }

void SSHSecurityDlg::OnBrowseSlot() {
    const QString file = openFileDialog(this, "Please select your SSH private key", QString(),
                                        ::tr("Brennick Private Key file"), QStringLiteral("*.bpk"),
                                        true);
    if (!file.isEmpty())
        set_session_string_qs(get_current_session(), CS_SSH_KEY_FILE,
                              QDir::toNativeSeparators(file));
}

// ---- SSL setup.

SSLSetupDialog::SSLSetupDialog(QWidget* parent)
    : ModalDialog(parent, QSize(440, 390), "SSL Security Setup") {
    setObjectName("SSLSetupDialog");
    auto* group = new ButtonGroup(this);
    QRect rect(15, 15, 410, 20);
    knownOnly_ = new RadioButton(group, this, rect, QPoint(0, 25),
                                 "Accepts Only Certificates that Exist in the Certificate Path",
                                 this, SLOT(OnAccepetKnownOnlySlot()));
    knownOnly_->setObjectName("RBKnownOnly");
    acceptAny_ = new RadioButton(group, this, rect, QPoint(0, 25),
                                 "Accepts any Incoming Certificates", this, SLOT(OnAccepetAllSlot()));
    acceptAny_->setObjectName("RBAcceptAny");
    display_ = new CheckBox(this, QRect(40, 65, 380, 20),
                            "Displays Unknown Certificates at Connection Time", this,
                            SLOT(OnDisplayCertificateSlot()));
    display_->setObjectName("CKDisplay");
    save_ = new CheckBox(this, QRect(40, 90, 380, 20), "Allow to Save Incoming Certificate",
                         nullptr, nullptr);
    save_->setObjectName("CKSave");

    auto* path = new GroupBox(this, QRect(10, 120, 420, 220), "Certificate Path");
    folder_ = new LineEdit(path, QRect(10, 25, 360, 22), CONN_PATH_MAX, "", nullptr, nullptr);
    folder_->setObjectName("LEFolder");
    auto* browse = new PushButton(path, QRect(382, 27, 26, 18), "...", this, SLOT(OnBrowseSlot()));
    new Label(path, QRect(10, 55, 200, 18), "Available Certificates:");
    certificates_ = new ListBox(path, QRect(10, 75, 300, 135));
    certificates_->setObjectName("LBCertificates");
    auto* add = new PushButton(path, QRect(325, 80, 80, 20), "Add", this, SLOT(OnAddSlot()));
    add->setObjectName("PBAdd");
    view_ = new PushButton(path, QRect(325, 112, 80, 20), "View...", this, SLOT(OnViewSlot()));
    view_->setObjectName("PBView");
    remove_ = new PushButton(path, QRect(325, 144, 80, 20), "Remove", this, SLOT(OnRemoveSlot()));
    remove_->setObjectName("PBRemove");
    // OK is the default, not the folder's browse button that comes first.
    auto* ok = new PushButton(this, QRect(120, 355, 80, 20), "OK", this, SLOT(OnOk()), true);
    ok->setObjectName("PBOk");
    auto* cancel = new PushButton(this, QRect(240, 355, 80, 20), "Cancel", this, SLOT(reject()));
    cancel->setObjectName("PBCancel");
    // Connected before the list is first filled, so its signals can already arrive during a
    // rebuild; update_ssl_certificate_list allows for that by disabling the two buttons at its
    // end.
    connect(certificates_, &QListWidget::currentRowChanged, this,
            &SSLSetupDialog::OnSelectCertificate);
    connect(certificates_, &QListWidget::itemActivated, this, &SSLSetupDialog::OnViewSlot);
    QWidget* order[] = {knownOnly_, acceptAny_, display_, save_, folder_, browse,
                        certificates_, add, view_, remove_, ok, cancel};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    // The single stored policy is spread over two radio buttons and two boxes that build on each
    // other: saving requires displaying, and displaying requires accepting any certificate. OnOk
    // folds the four controls back into one value.
    const int policy = get_setup_value(SK_SSL_CERTIFICATE_SETTINGS);
    switch (policy) {
    case CERT_POLICY_CHECK_PATH:
        // Neither box has a meaning when unknown certificates are refused, so both are greyed out,
        // as OnAccepetKnownOnlySlot does later.
        knownOnly_->setChecked(true);
        display_->setEnabled(false);
        save_->setEnabled(false);
        break;
    case CERT_POLICY_ACCEPT_ALL:
        acceptAny_->setChecked(true);
        // Saving is offered only while unknown certificates are displayed, and under this policy
        // the display box is not ticked.
        save_->setEnabled(false);
        break;
    case CERT_POLICY_DISPLAY_UNKNOWN:
        acceptAny_->setChecked(true);
        // The save box stays enabled here, though unticked, because its precondition, the display
        // box, is met.
        display_->setChecked(true);
        break;
    case CERT_POLICY_ALLOW_SAVE:
        acceptAny_->setChecked(true);
        display_->setChecked(true);
        save_->setChecked(true);
        break;
    default:
        // Neither radio button: the group must allow none until the user picks one.
        group->setExclusive(false);
        knownOnly_->setChecked(false);
        acceptAny_->setChecked(false);
        group->setExclusive(true);
        break;
    }
    folder_->setText(QString::fromUtf8(get_setup_string(SK_SSL_CERTIFICATE_PATH)));
    // These are connected after the text is set, so loading the setting does not build the list;
    // the direct call below does it once. While the user types, textChanged makes the list follow
    // every edit. The other two signals rescan even when the text is the same, which picks up
    // files that changed in the folder meanwhile.
    connect(folder_, &QLineEdit::editingFinished, this, &SSLSetupDialog::update_ssl_certificate_list);
    connect(folder_, &QLineEdit::textChanged, this, &SSLSetupDialog::update_ssl_certificate_list);
    connect(folder_, &QLineEdit::returnPressed, this, &SSLSetupDialog::update_ssl_certificate_list);
    update_ssl_certificate_list();
}

// Rebuilds the list from the folder as now typed in the field, not from the saved setting, so the
// user sees the effect of a new path before pressing OK. The selection is lost each time, and a
// folder that does not exist simply gives an empty list.
void SSLSetupDialog::update_ssl_certificate_list() {
    certificates_->clear();
    const QDir dir(certificateFolderText(folder_));
    QStringList names = dir.entryList(
        QStringList{QStringLiteral("*.crt"), QStringLiteral("*.cer"), QStringLiteral("*.pem")},
        QDir::Files | QDir::Readable, QDir::NoSort);
    // The pattern match above ignores case only on some systems.
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString& n) {
                                   // The suffix is compared in lower case, so "Host.CRT" stays. A
                                   // name starting with a dot is dropped even if its ending fits,
                                   // as with a file called just ".pem".
                                   const QString lower = n.toLower();
                                   return n.startsWith(QLatin1Char('.')) ||
                                          !(lower.endsWith(QLatin1String(".crt")) ||
                                            lower.endsWith(QLatin1String(".cer")) ||
                                            lower.endsWith(QLatin1String(".pem")));
                               }),
                names.end());
    // Ignoring case puts "alpha.crt" before "Beta.crt"; a plain comparison would list all capitals
    // first. Names that differ only in case count as equal, so their order among themselves is not
    // fixed.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        return QString::compare(a, b, Qt::CaseInsensitive) < 0;
    });
    for (const QString& name : names)
        certificates_->addItem(name);
    // Must follow the rebuild: clearing a list that had a current row can emit currentRowChanged,
    // and OnSelectCertificate would then enable both buttons although nothing is selected.
    view_->setEnabled(false);
    remove_->setEnabled(false);
}

// Does not look at the row, so it also runs when the current row becomes none. View and Remove
// therefore check currentRow() themselves before they act.
void SSLSetupDialog::OnSelectCertificate() {
    view_->setEnabled(true);
    remove_->setEnabled(true);
}

void SSLSetupDialog::OnAccepetKnownOnlySlot() {
    // A button that is not checked has nothing to apply; without this test, a call made while the
    // other choice holds would grey out boxes that choice needs.
    if (!knownOnly_->isChecked())
        return;
    // Only the enabled state changes. The ticks remain, so returning to the other choice brings
    // the earlier settings back, and OnOk disregards a ticked box that is disabled.
    display_->setEnabled(false);
    save_->setEnabled(false);
}

void SSLSetupDialog::OnAccepetAllSlot() {
    if (!acceptAny_->isChecked())
        return;
    display_->setEnabled(true);
    // Saving depends on displaying, so the save box follows the display box's tick instead of
    // being enabled outright.
    save_->setEnabled(display_->isChecked());
}

void SSLSetupDialog::OnDisplayCertificateSlot() { save_->setEnabled(display_->isChecked()); }

void SSLSetupDialog::OnBrowseSlot() {
    const QString folder =
        browseForFolder(this, "Please select your certificate folder", folder_->text());
    if (folder.isEmpty())
        return;
    folder_->setText(QDir::toNativeSeparators(folder));
    // Needed when the chosen folder is the one already in the field: setText then emits no
    // textChanged, and the list would not be rescanned.
    update_ssl_certificate_list();
}

// Joins the folder and the selected file name, adding a slash only if the folder lacks one:
// "/certs" and "a.pem" give "/certs/a.pem", while the root "/" gives "/a.pem". A row must be
// current, which both callers check first.
QString SSLSetupDialog::currentPath() const {
    QString folder = certificateFolderText(folder_);
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return QDir::toNativeSeparators(folder + certificates_->currentText());
}

// Copies a chosen file into the folder named in the field under its own name. The whole file is
// read before anything is written, so a source that cannot be read creates nothing in the folder.
void SSLSetupDialog::OnAddSlot() {
    const QString file = openFileDialog(this, "Browse PC File", QString(), ::tr("SSL Certificate"),
                                        QStringLiteral("*.crt *.cer *.pem"), true);
    if (file.isEmpty())
        return;
    const QString name = QFileInfo(file).fileName();
    QString target = certificateFolderText(folder_);
    if (!target.endsWith(QLatin1Char('/')))
        target += QLatin1Char('/');
    target += name;
    QFile source(file);
    QByteArray bytes;
    if (source.open(QIODevice::ReadOnly))
        bytes = source.readAll();
    // Three cases share this message: the file did not open, reading broke off and left only part
    // of the bytes, or the size would not fit the int that the write call takes.
    if (!source.isOpen() || source.error() != QFileDevice::NoError || bytes.size() > INT_MAX) {
        warn(this, ::tr("The certificate %1 could not be read.").arg(file));
        update_ssl_certificate_list();
        return;
    }
    const QByteArray path = target.toLocal8Bit();
    std::string failed;
    int error = 0;
    // Never over a file of that name, even one that appeared meanwhile.
    if (!write_certificate_file(path.constData(), reinterpret_cast<const uint8_t*>(bytes.constData()),
                                static_cast<int>(bytes.size()), false, &failed, &error)) {
        // The error code alone is not enough, since the failure may concern a path other than the
        // target. Only when the reported path is the target itself does EEXIST mean that the name
        // is taken; otherwise the path and the system's reason are shown.
        if (error == EEXIST && failed == path.constData())
            warn(this, ::tr("A certificate named %1 is already in the folder; it was left as it is.")
                           .arg(name));
        else
            warn(this, ::tr("The certificate %1 could not be copied to %2: %3.")
                           .arg(file, QString::fromLocal8Bit(failed.c_str()),
                                QString::fromLocal8Bit(std::strerror(error))));
    }
    update_ssl_certificate_list();
}

void SSLSetupDialog::OnViewSlot() {
    if (certificates_->currentRow() < 0)
        return;
    showCertificateFile(currentPath());
}

// Reads a certificate file, converts and parses it, and has it shown for viewing only. The result
// is false, after a warning, if the file cannot be opened or holds no certificate; true says that
// the request was sent, not which button closed the dialog.
bool SSLSetupDialog::showCertificateFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        warn(nullptr, ::tr("The certificate %1 could not be read.").arg(path));
        return false;
    }
    CertificateBuffer buffer{};
    const qint64 n = file.read(reinterpret_cast<char*>(buffer.data), CERTIFICATE_BUFFER_SIZE);
    // A read error returns -1 and becomes length 0, so a failed read and an empty file both end in
    // the message below.
    buffer.length = n > 0 ? static_cast<int32_t>(n) : 0;
    CertificateInfo info{};
    // The order matters: an empty buffer is never handed on, and parsing works on the buffer that
    // the conversion has already turned into DER.
    if (buffer.length == 0 || !ssl_call_pem_to_der(&buffer) ||
        !ssl_call_parse_certificate(&buffer, &info)) {
        warn(nullptr, ::tr("The file %1 holds no certificate.").arg(path));
        return false;
    }
    // Zeroing leaves the saved fingerprint and the problems null, so the dialog shows neither of
    // those sections for a file that is merely viewed.
    CertificateRequest request{};
    request.protocol = "";
    request.subject = info.subject;
    request.issuer = info.issuer;
    request.serial = info.serial;
    request.not_before = info.not_before;
    request.not_after = info.not_after;
    request.version = info.version;
    request.fingerprint = info.fingerprint;
    request.view_only = 1;
    // The request and the strings it points to in info are locals of this function. The handler
    // must have finished with them when the call returns, so this has to remain a send and not
    // become a posted message.
    sys_send_message(sys_get_window_handle(), SM_RUN_SECURITY_DIALOG, 0,
                     reinterpret_cast<intptr_t>(&request));
    return true;
}

void SSLSetupDialog::OnRemoveSlot() {
    if (certificates_->currentRow() < 0)
        return;
    const QString path = currentPath();
    const QString text = QStringLiteral("You are about to remove the %1 Certificate\n").arg(path) +
                         ::tr("Do you want to delete the Certificte?");
    const QByteArray bytes = text.toUtf8();
    const QByteArray caption = ::tr("SSL Certificate").toUtf8();
    // Any answer but OK, closing the box included, keeps the file.
    if (message_box(this, bytes.constData(), caption.constData(),
                    MB_OK_CANCEL | MB_ICON_INFORMATION) != IDOK)
        return;
    if (!QFile::remove(path))
        warn(this, ::tr("The certificate %1 could not be removed.").arg(path));
    // Runs after a failed removal as well, so the list shows what is really on disk.
    update_ssl_certificate_list();
}

void SSLSetupDialog::OnOk() {
    // Starting from the stored value keeps a policy this dialog does not know, as long as the user
    // sets none of the controls.
    int policy = get_setup_value(SK_SSL_CERTIFICATE_SETTINGS);
    // Tested from the most permissive policy down, because a ticked save box implies the two
    // settings below it. Disabled boxes do not count: tick display and save, then choose known
    // certificates only, and both ticks remain but the last branch decides.
    if (save_->isChecked() && save_->isEnabled())
        policy = CERT_POLICY_ALLOW_SAVE;
    else if (display_->isChecked() && display_->isEnabled())
        policy = CERT_POLICY_DISPLAY_UNKNOWN;
    else if (acceptAny_->isChecked() && acceptAny_->isEnabled())
        policy = CERT_POLICY_ACCEPT_ALL;
    else if (knownOnly_->isChecked())
        policy = CERT_POLICY_CHECK_PATH;
    const QByteArray folder = folder_->text().toLocal8Bit();
    // Both live in the setup file: a change is kept by saving the setup, which exit offers.
    if (policy != get_setup_value(SK_SSL_CERTIFICATE_SETTINGS) ||
        folder != QByteArray(get_setup_string(SK_SSL_CERTIFICATE_PATH)))
        set_setup_modified(true);
    set_setup_value(SK_SSL_CERTIFICATE_SETTINGS, policy);
    set_setup_string(SK_SSL_CERTIFICATE_PATH, folder.constData());
    accept();
}

// ---- Certificate Info.

CertificateInfoDialog::CertificateInfoDialog(QWidget* parent)
    : ModalDialog(parent, QSize(482, kCertificateDialogHeight), kCertificateInfoTitle) {
    setObjectName("CertificateInfoDialog");
    auto* group = new GroupBox(this, QRect(10, 5, 462, 545), "");
    group_ = group;
    auto* heading = new QLabel(QStringLiteral("<u><b>") + ::tr("Certificate Info:") +
                                   QStringLiteral("</b></u>"),
                               group);
    heading->setGeometry(10, 10, 300, 20);
    QFont bold = font();
    bold.setBold(true);
    QFont boldUnderlined = bold;
    boldUnderlined.setUnderline(true);
    QFont fixed(QStringLiteral("Courier New"));
    fixed.setStyleHint(QFont::TypeWriter);
    fixed.setBold(true);
    // Makes one value label at the common indent. Plain text is forced because the content comes
    // from a certificate: a name such as "<b>x</b>" must appear literally, whereas QLabel would
    // otherwise detect it as markup. The object name identifies the label.
    auto value = [group](int y, const QFont& f, const char* name) {
        auto* label = new QLabel(group);
        label->setGeometry(30, y, 420, 18);
        label->setFont(f);
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QString::fromLatin1(name));
        return label;
    };
    new Label(group, QRect(10, 40, 300, 18), "This Certificate Belongs To:");
    const char* subjectNames[] = {"LBSubjectCN", "LBSubjectOU", "LBSubjectO", "LBSubjectLocality",
                                  "LBSubjectC"};
    // The five rows start at 60 and lie 18 apart, so the last is at 132 and ends at 150, clear of
    // the issuer caption at 160. Row 2, the organisation, is underlined. formatCertificateInfo
    // fills the rows by index, so the order here must match it.
    for (int i = 0; i < 5; ++i)
        subject_[i] = value(60 + 18 * i, i == 2 ? boldUnderlined : bold, subjectNames[i]);
    new Label(group, QRect(10, 160, 300, 18), "This Certificate Was Issued By:");
    const char* issuerNames[] = {"LBIssuerOU", "LBIssuerO", "LBIssuerC"};
    for (int i = 0; i < 3; ++i)
        issuer_[i] = value(180 + 18 * i, i == 1 ? boldUnderlined : bold, issuerNames[i]);
    new Label(group, QRect(10, 245, 110, 18), "Serial Number:");
    serial_ = value(245, bold, "LBSerial");
    // Overrides the common indent so that the number stands on the same row as its caption, which
    // ends at 10 + 110 = 120.
    serial_->setGeometry(125, 245, 320, 18);
    validity_ = new Label(group, QRect(10, 275, 300, 18), kCertificateValid);
    validity_->setObjectName(QStringLiteral("LBValidity"));
    from_ = value(295, fixed, "LBFrom");
    to_ = value(315, fixed, "LBTo");
    new Label(group, QRect(10, 345, 300, 18), "SHA-256 Fingerprint:");
    // 32 pairs do not fit one line: 16 a line.
    QFont fixedPlain = fixed;
    fixedPlain.setBold(false);
    fingerprint_ = value(365, fixedPlain, "LBFingerprint");
    // Two lines of 18 each, for the break that formatCertificateInfo inserts.
    fingerprint_->setGeometry(30, 365, 420, 36);
    changedHeading_ = new Label(group, QRect(10, 405, 440, 18), kSavedCertificateChanged);
    changedHeading_->setObjectName(QStringLiteral("LBChangedHeading"));
    changedHeading_->setFont(bold);
    savedFingerprint_ = value(425, fixedPlain, "LBSavedFingerprint");
    savedFingerprint_->setGeometry(30, 425, 420, 36);
    // Created at 415, inside the space of the changed-certificate labels above. The two sections
    // do not collide because formatCertificateInfo either hides those labels or moves this heading
    // down to 471.
    problemsHeading_ =
        new Label(group, QRect(10, 415, 300, 18), "This Certificate is Not Trusted:");
    problemsHeading_->setObjectName(QStringLiteral("LBProblemsHeading"));
    problems_ = value(435, bold, "LBProblems");
    problems_->setGeometry(30, 435, 420, 104);
    problems_->setWordWrap(true);
    problems_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    acceptSaveButton_ = new PushButton(this, QRect(30, 564, 120, 20), kAcceptAndSave, this,
                                       SLOT(AcceptAndSaveSlot()));
    acceptSaveButton_->setObjectName("PBAcceptAndSave");
    acceptButton_ = new PushButton(this, QRect(190, 564, 100, 20), "&Accept", this, SLOT(accept()));
    acceptButton_->setObjectName("PBAccept");
    rejectButton_ = new PushButton(this, QRect(330, 564, 100, 20), "&Reject", this, SLOT(reject()));
    rejectButton_->setObjectName("PBReject");
    setTabOrder(acceptSaveButton_, acceptButton_);
    setTabOrder(acceptButton_, rejectButton_);
}

void CertificateInfoDialog::AcceptAndSaveSlot() {
    // Set before accept(), which ends the dialog's exec(); runCertificateRequest reads the flag
    // right after that.
    acceptAndSave_ = true;
    accept();
}

// Fills every part of the dialog from the request. Positions are set from fixed base values and
// not from the current ones, so a second call does not shift the layout further. Missing strings
// in the request are treated as empty.
void formatCertificateInfo(CertificateInfoDialog* dialog, const CertificateRequest* request) {
    dialog->acceptAndSave_ = false;
    const char* subject = request->subject;
    dialog->subject_[0]->setText(valueLine(subjectField(subject, "/CN=")));
    dialog->subject_[1]->setText(valueLine(subjectField(subject, "/OU=")));
    dialog->subject_[2]->setText(valueLine(subjectField(subject, "/O=")));
    const QByteArray locality = subjectField(subject, "/L=");
    const QByteArray state = subjectField(subject, "/ST=");
    // Locality and state share one row, with a comma only when both exist: "Lyon" and "Rhone" give
    // "Lyon, Rhone", and either alone appears without one.
    dialog->subject_[3]->setText(
        valueLine(locality + (!locality.isEmpty() && !state.isEmpty() ? ", " : "") + state));
    dialog->subject_[4]->setText(valueLine(subjectField(subject, "/C=")));
    dialog->issuer_[0]->setText(valueLine(subjectField(request->issuer, "/OU=")));
    dialog->issuer_[1]->setText(valueLine(subjectField(request->issuer, "/O=")));
    dialog->issuer_[2]->setText(valueLine(subjectField(request->issuer, "/C=")));
    dialog->serial_->setText(valueLine(QByteArray(request->serial ? request->serial : "")));
    dialog->from_->setText(
        valueLine(QByteArray("From:") + (request->not_before ? request->not_before : "")));
    // The two spaces bring this prefix to the five characters of "From:", so the dates line up in
    // the fixed-width font.
    dialog->to_->setText(
        valueLine(QByteArray("To:  ") + (request->not_after ? request->not_after : "")));
    const auto fingerprintLines = [](const char* text) {
        QString fingerprint = QString::fromLatin1(text ? text : "");
        constexpr int kFingerprintLine = 16 * 3;  // 16 pairs and their colons
        // A SHA-256 fingerprint of 32 colon-separated pairs has 32 * 2 + 31 = 95 characters. The
        // break goes in at index 48, after the sixteenth colon, leaving 47 for the second line.
        // Text of 48 characters or fewer stays on one line.
        if (fingerprint.size() > kFingerprintLine)
            fingerprint.insert(kFingerprintLine, QLatin1Char('\n'));
        return fingerprint;
    };
    dialog->fingerprint_->setText(fingerprintLines(request->fingerprint));
    // A host that no longer presents the certificate saved for it: the saved fingerprint goes
    // under the new one, the reasons move down to make room, and saving replaces the saved file.
    const bool changed = request->saved_fingerprint && request->saved_fingerprint[0];
    // With the extra 56, the problems heading moves from 415 to 471, the group grows from 545 to
    // 601, the buttons go from 564 to 620 and the dialog from 596 to 652. All of them must use the
    // same offset or the parts overlap.
    const int extra = changed ? kSavedFingerprintRows : 0;
    dialog->changedHeading_->setVisible(changed);
    dialog->savedFingerprint_->setVisible(changed);
    dialog->savedFingerprint_->setText(fingerprintLines(changed ? request->saved_fingerprint : ""));
    dialog->problemsHeading_->move(10, 415 + extra);
    dialog->problems_->move(30, 435 + extra);
    dialog->group_->resize(462, 545 + extra);
    for (PushButton* b : {dialog->acceptSaveButton_, dialog->acceptButton_, dialog->rejectButton_})
        b->move(b->x(), 564 + extra);
    dialog->setFixedSize(482, kCertificateDialogHeight + extra);
    dialog->setTitle(changed ? kCertificateChangedTitle : kCertificateInfoTitle);
    dialog->acceptSaveButton_->setText(::tr(changed ? kAcceptAndReplace : kAcceptAndSave));
    const QString problems = QString::fromUtf8(request->problems ? request->problems : "");
    dialog->problems_->setText(problems);
    dialog->problemsHeading_->setVisible(!problems.isEmpty());
    dialog->problems_->setVisible(!problems.isEmpty());
    dialog->validity_->setText(::tr(request->date_invalid ? kCertificateNotValidNow
                                                          : kCertificateValid));
    // Saving is possible only under the policy that allows it; under the others the button stays
    // visible but disabled.
    dialog->acceptSaveButton_->setEnabled(get_setup_value(SK_SSL_CERTIFICATE_SETTINGS) ==
                                          CERT_POLICY_ALLOW_SAVE);
    PushButton* byDefault = dialog->rejectButton_;
    // When only viewing there is nothing to decide: Accept is left as the button that closes the
    // dialog, and it becomes the default in place of Reject.
    if (request->view_only) {
        dialog->acceptSaveButton_->setEnabled(false);
        dialog->rejectButton_->setEnabled(false);
        dialog->acceptButton_->setEnabled(true);
        byDefault = dialog->acceptButton_;
    } else {
        dialog->acceptButton_->setEnabled(true);
        dialog->rejectButton_->setEnabled(true);
    }
    // Return gives the default button even when another has the focus: a certificate the
    // checks refused is accepted only by a click, the space bar on a chosen button, or a
    // mnemonic.
    for (PushButton* b : {dialog->acceptSaveButton_, dialog->acceptButton_, dialog->rejectButton_}) {
        // In a dialog, an auto-default button becomes the default as soon as it gets the focus,
        // which would undo the choice made on the next line.
        b->setAutoDefault(false);
        b->setDefault(b == byDefault);
    }
    // Comes after the buttons are enabled or disabled, because a disabled widget cannot take the
    // focus.
    byDefault->setFocus();
}

// Shows the dialog for a request passed as an untyped pointer and waits for the answer: 1 for
// accepted, 0 for rejected, closed or a null request. A view-only request also gives 1 when closed
// with Accept.
int runCertificateRequest(void* pointer) {
    auto* request = static_cast<CertificateRequest*>(pointer);
    if (!request)
        return 0;
    CertificateInfoDialog dialog(sys_get_main_window());
    formatCertificateInfo(&dialog, request);
    const bool accepted = dialog.exec() == QDialog::Accepted;
    // The flag is only ever set here, never cleared, so the caller must start with it at 0, as a
    // zeroed request does.
    if (accepted && dialog.acceptAndSave())
        request->save = 1;
    return accepted ? 1 : 0;
}
