#include "gui/qt/dialogs.h"

#include <QAction>
#include <QFileDialog>
#include <QMenu>
#include <QTabWidget>

#include "settings/message_box.h"
#include "gui/qt/widgets.h"

namespace {

// Shown in every language: the file choosers of other programs do not translate it either.
const char kAllFilesName[] = "All Files";
const char kAllFilesPattern[] = "*";

QString fileDialogFilter(const QString& name, const QString& pattern, bool allFiles) {
    QString filter = makeFileFilter(name, pattern);
    if (allFiles)
        filter += "\n" + makeFileFilter(kAllFilesName, kAllFilesPattern);
    return filter;
}

}  // namespace

ModalDialog::ModalDialog(QWidget* parent, QSize size, const char* title, bool resizable)
    : QDialog(parent) {
    if (resizable)
        resize(size);
    else
        setFixedSize(size);
    if (title)
        setTitle(title);
}

void ModalDialog::setTitle(const char* title) { setWindowTitle(::tr(title)); }

bool ModalDialog::connectSignal(const QObject* sender, const char* signal, const char* slot) {
    return ::connectSignal(sender, signal, this, slot);
}

ModelessDialog::ModelessDialog(QWidget* parent, QSize size, const char* title) : QDialog(parent) {
    setWindowFlags(Qt::Tool);
    setFixedSize(size);
    if (title)
        setTitle(title);
}

void ModelessDialog::setTitle(const char* title) { setWindowTitle(::tr(title)); }

bool ModelessDialog::connectSignal(const QObject* sender, const char* signal, const char* slot) {
    return ::connectSignal(sender, signal, this, slot);
}

bool textFitsField(const QString& text, int maxBytes, const char* field) {
    if (text.toUtf8().size() <= maxBytes)
        return true;
    QString name = tr(field);
    name.remove(QLatin1Char('&'));
    const QString message = tr("The text of \"%1\" is too long: at most %2 bytes fit.")
                                .arg(name)
                                .arg(maxBytes);
    notice_box(message.toUtf8().constData());
    return false;
}

void setWidgetText(QWidget* widget, const QString& text) {
    if (widget)
        widget->setWindowTitle(text);
}

TabPage* addTabPage(QTabWidget* tabs, const char* name) {
    auto* page = new TabPage(name);
    tabs->addTab(page, tr(name));
    return page;
}

void insertTabPage(QTabWidget* tabs, int index, QWidget* page, const char* name) {
    tabs->insertTab(index, page, tr(name));
}

int insertTabPage(QTabWidget* tabs, QWidget* page, const QString& label, int index) {
    return tabs->insertTab(index, page, label);
}

void setCurrentTabPage(QTabWidget* tabs, QWidget* page) {
    const int index = tabs->indexOf(page);
    if (index >= 0)
        tabs->setCurrentIndex(index);
}

void removeTabPage(QTabWidget* tabs, QWidget* page) {
    const int index = tabs->indexOf(page);
    if (index >= 0)
        tabs->removeTab(index);
}

bool isTabPageEnabled(const QTabWidget* tabs, QWidget* page) {
    const int index = tabs->indexOf(page);
    return index >= 0 && tabs->isTabEnabled(index);
}

void reparentAndShow(QWidget* widget, QWidget* newParent, QPoint position) {
    widget->setParent(newParent);
    widget->move(position);
    widget->show();
}

QAction* newAction(QMenu* menu, const char* text, QObject* receiver, const char* slot,
                   const QKeySequence& shortcut) {
    auto* action = new QAction(tr(text), menu);
    action->setShortcut(shortcut);
    if (receiver && slot)
        connectSignal(action, SIGNAL(triggered(bool)), receiver, slot);
    menu->addAction(action);
    return action;
}

void newMenuAction(QMenu* menu, const char* text, QObject* receiver, const char* slot,
                   QAction** action, const QKeySequence& shortcut) {
    if (*action == notCreated<QAction>())
        return;
    *action = newAction(menu, text, receiver, slot, shortcut);
}

PopupMenu* addSubMenu(QMenu* menu, const char* title) {
    auto* sub = new PopupMenu(menu, title);
    menu->addMenu(sub);
    return sub;
}

void removeMenuAction(QWidget* owner, QAction** action) {
    if (!isCreated(*action))
        return;
    if (owner)
        owner->removeAction(*action);
    *action = nullptr;
}

void removeMenuItem(QWidget* owner, QAction** action) {
    removeMenuAction(owner, action);
    *action = notCreated<QAction>();
}

void setActionEnabled(QWidget*, QAction* action, bool enabled) {
    if (isCreated(action))
        action->setEnabled(enabled);
}

void setActionVisible(QWidget*, QAction* action, bool visible) {
    if (isCreated(action))
        action->setVisible(visible);
}

void setActionChecked(QWidget*, QAction* action, bool checked) {
    if (!isCreated(action))
        return;
    if (checked)
        action->setCheckable(true);
    action->setChecked(checked);
}

void setActionText(QAction* action, const char* text) {
    // Callers pass only created actions; the check keeps a slip from crashing the window.
    if (!isCreated(action))
        return;
    const QString translated = tr(text);
    action->setText(translated);
    action->setToolTip(translated);
}

void setActionTextIfValid(QWidget*, QAction* action, const char* text) {
    if (isCreated(action))
        action->setText(tr(text));
}

QString actionText(QWidget*, QAction* action) {
    return isCreated(action) ? action->text() : QString();
}

int actionIndex(QWidget* owner, QAction* action) {
    if (!isCreated(action))
        return 0;
    return owner ? static_cast<int>(owner->actions().indexOf(action)) : -1;
}

QString makeFileFilter(const QString& name, const QString& pattern) {
    return name + " (" + pattern + ")";
}

QString openFileDialog(QWidget* parent, const char* caption, const QString& start,
                       const QString& filterName, const QString& filterPattern, bool allFiles) {
    return QFileDialog::getOpenFileName(parent, tr(caption), start,
                                        fileDialogFilter(filterName, filterPattern, allFiles),
                                        nullptr, QFileDialog::DontUseNativeDialog);
}

QString saveFileDialog(QWidget* parent, const char* caption, const QString& start,
                       const QString& filterName, const QString& filterPattern, bool allFiles) {
    return QFileDialog::getSaveFileName(parent, tr(caption), start,
                                        fileDialogFilter(filterName, filterPattern, allFiles),
                                        nullptr, QFileDialog::DontUseNativeDialog);
}

QString browseForFolder(QWidget* parent, const char* caption, const QString& start) {
    return QFileDialog::getExistingDirectory(
        parent, tr(caption), start,
        QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
}
