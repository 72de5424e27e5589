#include "gui/qt/indfile_form.h"

#include "gui/qt/forms.h"
#include "gui/qt/main_window.h"
#include "gui/qt/widgets.h"
#include "settings/indfile_settings.h"

namespace {

// ---- Data.

constexpr const char* kSystemPages[] = {"CMS", "TSO", "CICS"};
constexpr int kSystemCount = 3;

constexpr const char* kBrowseCaption = "Browse PC File";
constexpr const char* kAllFilesName = "All Files";
constexpr const char* kAllFilesPattern = "*";

constexpr const char* kPcFileLabel = "PC File Name";
constexpr const char* kHostFileLabel = "Host File Name";
constexpr const char* kOptionsLabel = "Additional Options";
constexpr const char* kProgramLabel = "Host Program";

constexpr const char* kFormatTexts[] = {"Default", "Fixed", "Variable", "Undefined"};
constexpr const char* kFormatNames[] = {"RBDefault", "RBFixed", "RBVariable", "RBUndefined"};
constexpr const char* kUnitTexts[] = {"Tracks", "Cylinders", "AvBlocks"};
constexpr const char* kUnitNames[] = {"RBTracks", "RBCylinders", "RBAvBlocks"};
constexpr const char* kProgramNames[] = {"LECmsCommand", "LETsoCommand", "LECicsCommand"};

// Where each group lies on every page: the file names, then one row per group.
constexpr QRect kGroupRects[IndfileDialog::kGroupCount] = {
    QRect(5, 4, 477, 70),   QRect(5, 78, 477, 34),  QRect(5, 116, 477, 34),
    QRect(5, 154, 477, 34), QRect(5, 192, 477, 34), QRect(5, 230, 477, 34),
    QRect(5, 268, 477, 56),
};

constexpr int kCaptionWidth = 110;
constexpr int kChoiceLeft = 125;

LineEdit* numberField(QWidget* parent, const QRect& rect, const char* name, int value) {
    auto* field = new LineEdit(parent, rect, 10, "", nullptr, nullptr);
    field->setObjectName(name);
    if (value > 0)
        field->setInt(value);
    return field;
}

// A decimal number; 0 for an empty field or one that is not a number.
int32_t numberOf(const LineEdit* field) {
    bool ok = false;
    const int value = field->text().trimmed().toInt(&ok, 10);
    return ok ? value : 0;
}

int checkedIndex(QAbstractButton* const* buttons, int count) {
    for (int i = 0; i < count; ++i)
        if (buttons[i]->isChecked())
            return i;
    return 0;
}

QByteArray bytes(const LineEdit* field) { return field->text().toUtf8(); }

}  // namespace

IndfileDialog::IndfileDialog(QWidget* parent, bool receive)
    : ModalDialog(parent, QSize(515, 425),
                  receive ? "IND$FILE: Receive File" : "IND$FILE: Send File"),
      receive_(receive) {
    setObjectName("IndfileDialog");
    tabs_ = new TabWidget(this, QRect(10, 10, 495, 372));
    tabs_->setObjectName("TWSystem");
    QWidget* first = nullptr;
    for (const char* name : kSystemPages) {
        TabPage* page = addTabPage(tabs_, name);
        if (!first)
            first = page;
    }
    createGroups(first);
    auto* ok = new PushButton(this, QRect(170, 395, 80, 18), "OK", this, SLOT(slotAccept()), true);
    ok->setObjectName("PBOk");
    auto* cancel = new PushButton(this, QRect(265, 395, 80, 18), "Cancel", this, SLOT(reject()));
    cancel->setObjectName("PBCancel");
    const int system = indfile_settings().system_type;
    tabs_->setCurrentIndex(system >= 0 && system < kSystemCount ? system : 0);
    slotTabChanged(tabs_->currentWidget());
    connectSignal(tabs_, SIGNAL(currentChanged(int)), SLOT(slotTabChanged(int)));
}

void IndfileDialog::createGroups(QWidget* page) {
    const IndFileSettings& s = indfile_settings();
    for (int i = 0; i < kGroupCount; ++i) {
        groups_[i] = new GroupBox(page, kGroupRects[i], "");
        groups_[i]->setObjectName(QStringLiteral("GBGroup%1").arg(i + 1));
    }

    GroupBox* files = groups_[0];
    localFile_ = new LineEdit(files, QRect(kChoiceLeft, 9, 300, 22), INDFILE_LOCAL_FILE_MAX,
                              "", nullptr, nullptr);
    localFile_->setObjectName("LEPcFileName");
    localFile_->setText(QString::fromUtf8(s.local_file_name));
    new LabelWithBuddy(files, QRect(10, 11, kCaptionWidth, 18), localFile_, kPcFileLabel);
    auto* browse = new PushButton(files, QRect(437, 11, 28, 18), "...", this,
                                  SLOT(slotBrowseFile()));
    browse->setObjectName("PBBrowse");
    browse->setAutoDefault(false);
    remoteFile_ = new LineEdit(files, QRect(kChoiceLeft, 39, 340, 22), INDFILE_REMOTE_FILE_MAX,
                               "", nullptr, nullptr);
    remoteFile_->setObjectName("LEHostFileName");
    remoteFile_->setText(QString::fromUtf8(s.remote_file_name));
    new LabelWithBuddy(files, QRect(10, 41, kCaptionWidth, 18), remoteFile_, kHostFileLabel);

    GroupBox* conversion = groups_[1];
    new Label(conversion, QRect(10, 9, kCaptionWidth, 18), "File Conversion");
    ascii_ = new CheckBox(conversion, QRect(kChoiceLeft, 9, 80, 18), "ASCII", nullptr, nullptr);
    ascii_->setObjectName("CBAscii");
    crlf_ = new CheckBox(conversion, QRect(215, 9, 80, 18), "CR/LF", nullptr, nullptr);
    crlf_->setObjectName("CBCrlf");
    localConversion_ =
        new CheckBox(conversion, QRect(305, 9, 160, 18), "Local Conversion", nullptr, nullptr);
    localConversion_->setObjectName("CBLocalConversion");
    ascii_->setChecked(s.ascii_option != 0);
    crlf_->setChecked(s.crlf_option != 0);
    localConversion_->setChecked(s.local_conversion != 0);

    GroupBox* creation = groups_[2];
    new Label(creation, QRect(10, 9, kCaptionWidth, 18), "File Creation");
    QRect rect(kChoiceLeft, 9, 85, 18);
    append_ = new RadioButton(creation, rect, QPoint(90, 0), "Append", nullptr, nullptr);
    append_->setObjectName("RBAppend");
    overwrite_ = new RadioButton(creation, rect, QPoint(90, 0), "Overwrite", nullptr, nullptr);
    overwrite_->setObjectName("RBOverwrite");
    (s.append_file ? append_ : overwrite_)->setChecked(true);

    GroupBox* format = groups_[3];
    new Label(format, QRect(10, 9, kCaptionWidth, 18), "Record Format");
    rect = QRect(kChoiceLeft, 9, 80, 18);
    for (int i = 0; i < 4; ++i) {
        formats_[i] = new RadioButton(format, rect, QPoint(85, 0), kFormatTexts[i], nullptr, nullptr);
        formats_[i]->setObjectName(kFormatNames[i]);
    }
    const int recordFormat = s.record_format;
    formats_[recordFormat >= 1 && recordFormat <= 3 ? recordFormat : 0]->setChecked(true);

    GroupBox* units = groups_[4];
    new Label(units, QRect(10, 9, kCaptionWidth, 18), "Allocation Units");
    rect = QRect(kChoiceLeft, 9, 85, 18);
    for (int i = 0; i < 3; ++i) {
        units_[i] = new RadioButton(units, rect, QPoint(90, 0), kUnitTexts[i], nullptr, nullptr);
        units_[i]->setObjectName(kUnitNames[i]);
    }
    const int allocation = s.allocation_units;
    units_[allocation == 1 || allocation == 2 ? allocation : 0]->setChecked(true);

    GroupBox* sizes = groups_[5];
    lrecl_ = numberField(sizes, QRect(60, 8, 60, 22), "LELrecl", s.lrecl);
    new LabelWithBuddy(sizes, QRect(10, 10, 48, 18), lrecl_, "LRECL");
    blockSize_ = numberField(sizes, QRect(210, 8, 60, 22), "LEBlockSize", s.block_size);
    new LabelWithBuddy(sizes, QRect(135, 10, 72, 18), blockSize_, "Block Size");
    space1_ = numberField(sizes, QRect(335, 8, 60, 22), "LESpace1", s.space1);
    space2_ = numberField(sizes, QRect(402, 8, 60, 22), "LESpace2", s.space2);
    new LabelWithBuddy(sizes, QRect(285, 10, 48, 18), space1_, "Space");

    GroupBox* host = groups_[6];
    options_ = new LineEdit(host, QRect(10, 26, 250, 22), INDFILE_GET_OPTIONS_MAX, "", nullptr,
                            nullptr);
    options_->setObjectName("LEAdditionalOptions");
    options_->setText(QString::fromUtf8(s.get_additional_options));
    new LabelWithBuddy(host, QRect(10, 6, 250, 18), options_, kOptionsLabel);
    new Label(host, QRect(275, 6, 190, 18), kProgramLabel);
    const char* const programs[kSystemCount] = {s.cms_command, s.tso_command, s.cics_command};
    for (int i = 0; i < kSystemCount; ++i) {
        programs_[i] =
            new LineEdit(host, QRect(275, 26, 190, 22), INDFILE_COMMAND_MAX, "", nullptr, nullptr);
        programs_[i]->setObjectName(kProgramNames[i]);
        programs_[i]->setText(QString::fromUtf8(programs[i]));
        programs_[i]->hide();
    }
}

void IndfileDialog::slotTabChanged(int index) {
    if (QWidget* page = tabs_->widget(index))
        slotTabChanged(page);
}

void IndfileDialog::slotTabChanged(QWidget* page) {
    for (int i = 0; i < kGroupCount; ++i)
        reparentAndShow(groups_[i], page, kGroupRects[i].topLeft());
    const QString name = page->objectName();
    const int shown = name == QLatin1String("CICS") ? 2 : name == QLatin1String("TSO") ? 1 : 0;
    for (int i = 0; i < kSystemCount; ++i)
        programs_[i]->setVisible(i == shown);
}

void IndfileDialog::slotBrowseFile() {
    FormRequest request;
    request.caption = kBrowseCaption;
    request.filterName = kAllFilesName;
    request.filterPattern = kAllFilesPattern;
    if (runForm(receive_ ? FormId::SaveFile : FormId::OpenFile, request) == 1 &&
        !request.text.isEmpty())
        localFile_->setText(request.text);
}

void IndfileDialog::slotAccept() {
    // Every text is checked before anything is stored: a refusal keeps the dialog open and the
    // settings as they were.
    struct TextField {
        const LineEdit* field;
        int capacity;
        const char* label;
        void (*store)(const char*);
    };
    const TextField texts[] = {
        {localFile_, INDFILE_LOCAL_FILE_MAX, kPcFileLabel, &indfile_set_local_file_name},
        {remoteFile_, INDFILE_REMOTE_FILE_MAX, kHostFileLabel, &indfile_set_remote_file_name},
        {options_, INDFILE_GET_OPTIONS_MAX, kOptionsLabel, &indfile_set_get_additional_options},
        {programs_[0], INDFILE_COMMAND_MAX, kProgramLabel, &indfile_set_cms_command},
        {programs_[1], INDFILE_COMMAND_MAX, kProgramLabel, &indfile_set_tso_command},
        {programs_[2], INDFILE_COMMAND_MAX, kProgramLabel, &indfile_set_cics_command},
    };
    for (const TextField& t : texts)
        if (!textFitsField(t.field->text(), t.capacity, t.label))
            return;
    IndFileSettings& s = indfile_settings();
    s.system_type = tabs_->currentIndex();
    for (const TextField& t : texts)
        t.store(bytes(t.field).constData());
    s.lrecl = numberOf(lrecl_);
    s.block_size = numberOf(blockSize_);
    s.space1 = numberOf(space1_);
    s.space2 = numberOf(space2_);
    s.append_file = append_->isChecked() ? 1 : 0;
    s.ascii_option = ascii_->isChecked() ? 1 : 0;
    s.crlf_option = crlf_->isChecked() ? 1 : 0;
    s.local_conversion = localConversion_->isChecked() ? 1 : 0;
    s.record_format = checkedIndex(formats_, 4);
    s.allocation_units = checkedIndex(units_, 3);
    accept();
}

void installIndfileForm() {
    setFormRunner(FormId::IndFile, [](FormRequest& r) {
        IndfileDialog dialog(sys_get_main_window(), r.receive != 0);
        return dialog.exec() == QDialog::Accepted ? 1 : 0;
    });
}
