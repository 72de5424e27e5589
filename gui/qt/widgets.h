// The widget classes every window and dialog is built from. A dialog creates each widget with
// its own widget as parent, an absolute rectangle (inclusive edges, parent coordinates), an
// 8-bit text that is translated here, and, for widgets that report user actions, a receiver and
// a slot in SLOT() notation. After construction all work goes through the Qt base classes.
//
// Inside a QObject subclass, call the free tr() below as ::tr(): the class's own tr() would
// translate in the context of the class name instead of "@default".
#pragma once

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRect>
#include <QTabWidget>
#include <QWidget>

#include <cstdint>
#include <type_traits>
#include <vector>

class QMenuBar;
class QStatusBar;

// The text translated in the context "@default"; an empty string for null. 8-bit texts are UTF-8.
QString tr(const char* text);

// QObject::connect of two SIGNAL()/SLOT() signatures; false when they do not match (Qt warns).
bool connectSignal(const QObject* sender, const char* signal, const QObject* receiver,
                   const char* slot);

// Windows keep the pointers of their menu and tool-bar actions in members. The value 1 there
// marks a command that is not created and must not be created later.
template <typename T>
inline T* notCreated() {
    return reinterpret_cast<T*>(std::uintptr_t{1});
}

// False for null and for the "not created" marker.
inline bool isCreated(const void* pointer) {
    return pointer != nullptr && reinterpret_cast<std::uintptr_t>(pointer) != 1;
}

// The checked button of a button group; null when none is checked or there is no group.
QAbstractButton* getCheckedButton(const QButtonGroup* group);

class Label : public QLabel {
    Q_OBJECT
public:
    Label(QWidget* parent, const QRect& rect, const char* text);
};

class LabelWithBuddy : public QLabel {
    Q_OBJECT
public:
    LabelWithBuddy(QWidget* parent, const QRect& rect, QWidget* buddy, const char* text);
};

// Drawn 4 pixels wider on each side and 3 taller at top and bottom than its rectangle. Without
// a receiver and slot the button is disabled.
class PushButton : public QPushButton {
    Q_OBJECT
public:
    PushButton(QWidget* parent, const QRect& rect, const char* text, QObject* receiver,
               const char* slot, bool isDefault = false);
};

class ButtonGroup : public QButtonGroup {
    Q_OBJECT
public:
    explicit ButtonGroup(QObject* parent);
};

// A group box whose radio buttons are exclusive through the button group it holds.
class GroupBox : public QGroupBox {
    Q_OBJECT
public:
    GroupBox(QWidget* parent, const QRect& rect, const char* title);

    QButtonGroup* buttonGroup() { return &group_; }
    QAbstractButton* getCheckedButton() const { return group_.checkedButton(); }

private:
    QButtonGroup group_;
};

// A radio button placed at rect, which is then moved by step so that the next button of a row
// or column can be created with the same rectangle.
class RadioButton : public QRadioButton {
    Q_OBJECT
public:
    RadioButton(GroupBox* box, QRect& rect, QPoint step, const char* text, QObject* receiver,
                const char* slot);
    RadioButton(ButtonGroup* group, QWidget* parent, QRect& rect, QPoint step, const char* text,
                QObject* receiver, const char* slot);
};

// A radio button whose object name (untranslated) tells code which choice it stands for.
class NamedRadioButton : public RadioButton {
    Q_OBJECT
public:
    NamedRadioButton(GroupBox* box, QRect& rect, QPoint step, const char* name, const char* text,
                     QObject* receiver, const char* slot);
    NamedRadioButton(ButtonGroup* group, QWidget* parent, QRect& rect, QPoint step,
                     const char* name, const char* text, QObject* receiver, const char* slot);
};

class CheckBox : public QCheckBox {
    Q_OBJECT
public:
    CheckBox(QWidget* parent, const QRect& rect, const char* text, QObject* receiver,
             const char* slot);
};

class LineEdit : public QLineEdit {
    Q_OBJECT
public:
    LineEdit(QWidget* parent, const QRect& rect, const char* text, QObject* receiver,
             const char* slot);
    // A maximum length of 0 or less keeps the toolkit's default limit.
    LineEdit(QWidget* parent, const QRect& rect, int maxLength, const char* text,
             QObject* receiver, const char* slot);

    void setInt(int value);
};

// Drawn 3 pixels taller at top and bottom than its rectangle.
class ComboBox : public QComboBox {
    Q_OBJECT
public:
    ComboBox(QWidget* parent, const QRect& rect, bool editable, QObject* receiver,
             const char* slot);

    void addItem(const QString& text);
    void addText(const char* text);
    // Shows value in the edit field; a combo box that is not editable shows nothing.
    void setInt(int value);

    // Appends the text translated for the core (trToBuffer).
    void addTranslated(const char* text);
    // Appends every text of a null-ended list, then makes item `selected` current.
    void addTranslatedList(const char* const* texts, int selected);
    void fillTranslated(const char* const* texts, int selected);
};

class ListBox : public QListWidget {
    Q_OBJECT
public:
    ListBox(QWidget* parent, const QRect& rect);

    using QListWidget::addItem;
    void addItem(const QString& text);
    void addText(const char* text);
    // "" when there is no current row.
    QString currentText() const;
    // Without a current row these change nothing.
    void replaceCurrentItem(const QString& text);
    void replaceCurrentText(const char* text);
    // Selects (single selection: only) or deselects the row; a row outside the list, or a list
    // without selection, is left alone.
    void selectRow(int row, bool select);
};

class TabWidget : public QTabWidget {
    Q_OBJECT
public:
    TabWidget(QWidget* parent, const QRect& rect);
};

// A page without a parent until a tab widget takes it; its object name is the untranslated name.
class TabPage : public QWidget {
    Q_OBJECT
public:
    explicit TabPage(const char* name);
};

// A centred label added to the status bar after its normal items; width 0 keeps it variable.
class StatusBarLabel : public QLabel {
    Q_OBJECT
public:
    StatusBarLabel(QStatusBar* bar, int width);
};

// A tool-bar action owned by parent, whose slot its triggered() signal runs. Its text and tool
// tip are set afterwards (setActionText).
class ToolAction : public QAction {
    Q_OBJECT
public:
    ToolAction(const QIcon& icon, QObject* parent, const char* slot, bool checkable);
};

// Gives the menu bar a style under which Alt (or Meta) pressed and released alone does not enter
// the menu bar: a lone Alt tap is a common slip, and the keys typed next would open menus and run
// their items. Alt with a menu's letter and a click still open the menus.
void keepLoneAltFromMenuBar(QMenuBar* bar);

class PopupMenu : public QMenu {
    Q_OBJECT
public:
    // A context menu without title.
    explicit PopupMenu(QWidget* parent);
    // A menu of the menu bar, added after its menus, in the menu bar's font.
    PopupMenu(QMenuBar* bar, const char* title);
    // A titled menu (a submenu).
    PopupMenu(QWidget* parent, const char* title);
};

// An owning list of objects: destroying the list deletes every object in it, front to back.
// QObjects are tracked through QPointer, so one that its parent deleted first is not deleted again.
template <typename T>
class PtrList {
    static constexpr bool kTracked = std::is_base_of_v<QObject, T>;
    using Slot = std::conditional_t<kTracked, QPointer<T>, T*>;

public:
    PtrList() = default;
    PtrList(const PtrList&) = delete;
    PtrList& operator=(const PtrList&) = delete;
    ~PtrList() { clear(); }

    void append(T* item) { items_.push_back(item); }
    int size() const { return static_cast<int>(items_.size()); }
    bool isEmpty() const { return items_.empty(); }
    // Null for a position outside the list (or a QObject deleted by someone else).
    T* at(int i) const {
        return i >= 0 && i < size() ? static_cast<T*>(items_[static_cast<std::size_t>(i)])
                                    : nullptr;
    }
    T* operator[](int i) const { return at(i); }
    // Deletes every object, front to back, and empties the list.
    void clear() {
        for (Slot& item : items_) {
            T* p = item;
            item = nullptr;
            delete p;
        }
        items_.clear();
    }

private:
    std::vector<Slot> items_;
};
