// Dialog base classes and the helpers the windows use again and again: tab pages, menu and
// tool-bar actions (honouring the "not created" marker of widgets.h), and the file and folder
// choosers. Copies of toolkit strings into 8-bit buffers are in settings/translation.h.
#pragma once

#include <QDialog>
#include <QKeySequence>
#include <QPoint>
#include <QSize>
#include <QString>

class PopupMenu;
class QAction;
class QMenu;
class QTabWidget;
class TabPage;

// A form its creator runs with exec() and reads afterwards. Every dialog of the program passes
// resizable false and so gets a fixed size.
class ModalDialog : public QDialog {
    Q_OBJECT
public:
    ModalDialog(QWidget* parent, QSize size, const char* title, bool resizable = false);

    void setTitle(const char* title);
    // Connects a signal of sender to a slot of this dialog.
    bool connectSignal(const QObject* sender, const char* signal, const char* slot);
};

// A fixed-size tool window that floats over its parent without blocking it.
class ModelessDialog : public QDialog {
    Q_OBJECT
public:
    ModelessDialog(QWidget* parent, QSize size, const char* title);

    void setTitle(const char* title);
    bool connectSignal(const QObject* sender, const char* signal, const char* slot);
};

// True when the UTF-8 form of text fits maxBytes; otherwise a message naming the field (its
// untranslated label) says so, and the caller stores nothing.
bool textFitsField(const QString& text, int maxBytes, const char* field);

// Sets a window title built at run time, untranslated.
void setWidgetText(QWidget* widget, const QString& text);

// ---- Tab pages. A page's tab is found by the page's index in the tab widget; a page that is
// not in it is left alone.

// Appends a new TabPage named name, labelled with the translated name.
TabPage* addTabPage(QTabWidget* tabs, const char* name);
// Inserts page at index (an index out of range appends), labelled with the translated name.
void insertTabPage(QTabWidget* tabs, int index, QWidget* page, const char* name);
// The same with a label used as given; answers the index of the new tab.
int insertTabPage(QTabWidget* tabs, QWidget* page, const QString& label, int index);
void setCurrentTabPage(QTabWidget* tabs, QWidget* page);
// Takes the tab away; the page is kept and can be inserted again.
void removeTabPage(QTabWidget* tabs, QWidget* page);
bool isTabPageEnabled(const QTabWidget* tabs, QWidget* page);
// Makes widget a child of newParent at position and shows it.
void reparentAndShow(QWidget* widget, QWidget* newParent, QPoint position);

// ---- Menus and actions. Apart from setActionText, null and the "not created" marker are
// ignored wherever an action is passed.

// A new action of the menu with the translated text, whose triggered(bool) runs the slot.
QAction* newAction(QMenu* menu, const char* text, QObject* receiver, const char* slot,
                   const QKeySequence& shortcut = QKeySequence());
// newAction into *action, unless *action holds the "not created" marker.
void newMenuAction(QMenu* menu, const char* text, QObject* receiver, const char* slot,
                   QAction** action, const QKeySequence& shortcut = QKeySequence());
PopupMenu* addSubMenu(QMenu* menu, const char* title);
// Takes a created action out of owner (it stays alive, owned by its menu) and sets *action null.
void removeMenuAction(QWidget* owner, QAction** action);
// removeMenuAction, then *action holds the "not created" marker so the command stays absent.
void removeMenuItem(QWidget* owner, QAction** action);
void setActionEnabled(QWidget* owner, QAction* action, bool enabled);
void setActionVisible(QWidget* owner, QAction* action, bool visible);
// Checking makes the action checkable first; unchecking leaves it as it was.
void setActionChecked(QWidget* owner, QAction* action, bool checked);
// Text and tool tip, translated.
void setActionText(QAction* action, const char* text);
// Text only, translated.
void setActionTextIfValid(QWidget* owner, QAction* action, const char* text);
QString actionText(QWidget* owner, QAction* action);
// Position in owner's actions, -1 when absent; 0 for null and the marker.
int actionIndex(QWidget* owner, QAction* action);

// ---- Files and folders. The choosers are Qt's own dialogs; each answers "" when cancelled.
// Their filter is the named one and, with allFiles, a second line "All Files (*)".

// "name (pattern)".
QString makeFileFilter(const QString& name, const QString& pattern);
QString openFileDialog(QWidget* parent, const char* caption, const QString& start,
                       const QString& filterName, const QString& filterPattern, bool allFiles);
// Asks before replacing an existing file.
QString saveFileDialog(QWidget* parent, const char* caption, const QString& start,
                       const QString& filterName, const QString& filterPattern, bool allFiles);
QString browseForFolder(QWidget* parent, const char* caption, const QString& start);
