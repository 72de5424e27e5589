#include "gui/qt/message_boxes.h"

#include <QMessageBox>

namespace {

struct ButtonSet {
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;  // NoButton: none is set
    QMessageBox::StandardButton escapeButton;   // NoButton: the toolkit decides
};

// By flags & MB_BUTTON_MASK. The last two name no button: the toolkit then shows its OK button.
const ButtonSet kButtonSets[MB_BUTTON_MASK + 1] = {
    {QMessageBox::Ok, QMessageBox::Ok, QMessageBox::NoButton},
    {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Ok, QMessageBox::Cancel},
    {QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::NoButton,
     QMessageBox::Ignore},
    {QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Yes,
     QMessageBox::Cancel},
    {QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::No},
    {QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::NoButton, QMessageBox::Cancel},
    {QMessageBox::NoButton, QMessageBox::NoButton, QMessageBox::NoButton},
    {QMessageBox::NoButton, QMessageBox::NoButton, QMessageBox::NoButton},
};

const struct {
    QMessageBox::StandardButton button;
    int result;
} kResults[] = {
    {QMessageBox::Ok, IDOK},         {QMessageBox::Cancel, IDCANCEL}, {QMessageBox::Abort, IDABORT},
    {QMessageBox::Retry, IDRETRY},   {QMessageBox::Ignore, IDIGNORE}, {QMessageBox::Yes, IDYES},
    {QMessageBox::No, IDNO},
};

// The first icon bit in this order wins, and none set also means information.
QMessageBox::Icon iconOf(MessageBoxFlags flags) {
    if (flags & MB_ICON_INFORMATION)
        return QMessageBox::Information;
    if (flags & MB_ICON_WARNING)
        return QMessageBox::Warning;
    if (flags & MB_ICON_CRITICAL)
        return QMessageBox::Critical;
    return QMessageBox::Information;
}

int resultOf(QMessageBox::StandardButton pressed) {
    for (const auto& r : kResults)
        if (r.button == pressed)
            return r.result;
    return MB_RESULT_NONE;
}

}  // namespace

int runMessageBox(QWidget* parent, const char* text, const char* caption, MessageBoxFlags flags) {
    const ButtonSet& set = kButtonSets[flags & MB_BUTTON_MASK];
    QMessageBox box(iconOf(flags), QString::fromUtf8(caption ? caption : ""),
                    QString::fromUtf8(text ? text : ""), set.buttons, parent);
    QMessageBox::StandardButton defaultButton = set.defaultButton;
    if (flags & MB_DEFAULT_SECOND)
        defaultButton = set.buttons & QMessageBox::No       ? QMessageBox::No
                        : set.buttons & QMessageBox::Cancel ? QMessageBox::Cancel
                                                            : defaultButton;
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    if (set.escapeButton != QMessageBox::NoButton)
        box.setEscapeButton(set.escapeButton);
    box.exec();
    return resultOf(box.standardButton(box.clickedButton()));
}

QWidget* showNoticeBox(QWidget* parent, const char* text, const char* caption) {
    auto* box = new QMessageBox(QMessageBox::Warning, QString::fromUtf8(caption ? caption : ""),
                                QString::fromUtf8(text ? text : ""), QMessageBox::Ok, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    return box;
}
