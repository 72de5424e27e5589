// The security dialogs of a connection: the SSH options of the current session, the TLS
// certificate policy with the certificate folder, and the certificate shown when a TLS host
// presents one the folder does not hold (or when the user views a file of the folder).
#pragma once

#include <QString>

#include "gui/qt/dialogs.h"

class CheckBox;
class ComboBoxWithTable;
class GroupBox;
class LineEdit;
class ListBox;
class PushButton;
class QLabel;
class QRadioButton;
struct CertificateRequest;

class SSHSecurityDlg : public ModalDialog {
    Q_OBJECT
public:
    explicit SSHSecurityDlg(QWidget* parent);

public slots:
    void OnOKSlot();
    void OnCancelSlot();
    void OnBrowseSlot();

private:
    void loadForm();

    ComboBoxWithTable* version_;
    LineEdit* userName_;
    ComboBoxWithTable* cipher_;
    CheckBox* compression_;
    CheckBox* x11_;
    CheckBox* tis_;
    CheckBox* agent_;
};

class SSLSetupDialog : public ModalDialog {
    Q_OBJECT
public:
    explicit SSLSetupDialog(QWidget* parent);

    // Shows one certificate file through the certificate dialog, for looking only. False, after
    // a message naming the file, when it cannot be read or holds no certificate.
    static bool showCertificateFile(const QString& path);

public slots:
    void OnAccepetKnownOnlySlot();
    void OnAccepetAllSlot();
    void OnDisplayCertificateSlot();
    void OnBrowseSlot();
    void OnAddSlot();
    void OnViewSlot();
    void OnRemoveSlot();
    void OnSelectCertificate();
    void update_ssl_certificate_list();
    void OnOk();

private:
    QString currentPath() const;

    QRadioButton* knownOnly_;
    QRadioButton* acceptAny_;
    CheckBox* display_;
    CheckBox* save_;
    LineEdit* folder_;
    ListBox* certificates_;
    PushButton* view_;
    PushButton* remove_;
};

class CertificateInfoDialog : public ModalDialog {
    Q_OBJECT
public:
    explicit CertificateInfoDialog(QWidget* parent);

    bool acceptAndSave() const { return acceptAndSave_; }

public slots:
    void AcceptAndSaveSlot();

private:
    friend void formatCertificateInfo(CertificateInfoDialog* dialog, const CertificateRequest* request);

    bool acceptAndSave_ = false;
    QLabel* subject_[5];
    QLabel* issuer_[3];
    QLabel* serial_;
    QLabel* validity_;
    QLabel* from_;
    QLabel* to_;
    QLabel* fingerprint_;
    QLabel* changedHeading_;
    QLabel* savedFingerprint_;
    QLabel* problemsHeading_;
    QLabel* problems_;
    PushButton* acceptSaveButton_;
    PushButton* acceptButton_;
    PushButton* rejectButton_;
    GroupBox* group_;
};

void formatCertificateInfo(CertificateInfoDialog* dialog, const CertificateRequest* request);
// The certificate request of the window bridge: 1 when the user accepted the certificate (with
// the request's save word set when it is to be saved), 0 when rejected.
int runCertificateRequest(void* request);
