// The IND$FILE dialog: the host system (one page each for CMS, TSO and CICS), the PC and host
// file names, conversion, file creation, the data-set attributes, extra options and the host
// program of an IND$FILE transfer with a mainframe. It edits the session's IND$FILE settings
// and starts nothing; OK stores every field at once after checking that each text fits.
#pragma once

#include "gui/qt/dialogs.h"

class CheckBox;
class GroupBox;
class LineEdit;
class QAbstractButton;
class TabWidget;

class IndfileDialog : public ModalDialog {
    Q_OBJECT
public:
    static constexpr int kGroupCount = 7;

    // receive: the title and the file chooser of a receive (host to PC), else of a send.
    IndfileDialog(QWidget* parent, bool receive);

    TabWidget* tabs() const { return tabs_; }
    GroupBox* group(int index) const { return groups_[index]; }
    // The host-program field of system 0 (CMS), 1 (TSO) or 2 (CICS).
    LineEdit* hostProgram(int system) const { return programs_[system]; }

public slots:
    void slotAccept();
    void slotBrowseFile();
    void slotTabChanged(int index);
    void slotTabChanged(QWidget* page);

private:
    void createGroups(QWidget* page);

    bool receive_;
    TabWidget* tabs_ = nullptr;
    GroupBox* groups_[kGroupCount] = {};
    LineEdit* localFile_ = nullptr;
    LineEdit* remoteFile_ = nullptr;
    CheckBox* ascii_ = nullptr;
    CheckBox* crlf_ = nullptr;
    CheckBox* localConversion_ = nullptr;
    QAbstractButton* append_ = nullptr;
    QAbstractButton* overwrite_ = nullptr;
    QAbstractButton* formats_[4] = {};
    QAbstractButton* units_[3] = {};
    LineEdit* lrecl_ = nullptr;
    LineEdit* blockSize_ = nullptr;
    LineEdit* space1_ = nullptr;
    LineEdit* space2_ = nullptr;
    LineEdit* options_ = nullptr;
    LineEdit* programs_[3] = {};
};

// Registers the dialog as the runner of its form.
void installIndfileForm();
