/*
 * Wraps the toolkit's widgets so that a dialog can create one in a single call from a parent, a
 * rectangle, an untranslated text and an optional receiver and slot. The constructors translate
 * the text through ::tr, place the widget and connect its main signal; without a receiver or slot
 * nothing is connected. Radio buttons share one rectangle that moves on with each button, so their
 * order of creation is their order on the screen. The menu helpers at the end keep the keyboard
 * from getting stuck in the menu bar.
 */
#include "gui/qt/widgets.h"

#include <QApplication>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QMenuBar>
#include <QProxyStyle>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>

#include "settings/translation.h"
#include "gui/qt/initial_fonts.h"

namespace {

// Push buttons are drawn larger than the rectangle the dialogs give them, combo boxes taller.
constexpr int kPushButtonGrowX = 4;
constexpr int kPushButtonGrowY = 3;
// Added above and below, so a box given 20 pixels of height gets 26.
constexpr int kComboBoxGrowY = 3;

void connectIfGiven(const QObject* sender, const char* signal, const QObject* receiver,
                    const char* slot) {
    if (receiver && slot)
        connectSignal(sender, signal, receiver, slot);
}

// Places a radio button at rect, moves rect on by step for the next one and connects it.
void placeRadio(RadioButton* button, QRect& rect, QPoint step, QObject* receiver,
                const char* slot) {
    button->setGeometry(rect);
    // The caller's own rectangle moves: with a step of (0, 22), a button at y = 20 leaves it at y
    // = 42 for the next one.
    rect.translate(step);
    connectIfGiven(button, SIGNAL(clicked()), receiver, slot);
}

}  // namespace

// Called as ::tr inside widget classes, where a plain tr would find the class's own member and its
// translation context. Text without a translation comes back unchanged, and null gives a null
// string.
QString tr(const char* text) {
    if (!text)
        return QString();
    return QCoreApplication::translate("@default", text);
}

// The signal and slot are the strings made by the SIGNAL and SLOT macros, matched only at run
// time: a misspelt name still compiles, and shows up as a false result.
bool connectSignal(const QObject* sender, const char* signal, const QObject* receiver,
                   const char* slot) {
    return static_cast<bool>(QObject::connect(sender, signal, receiver, slot));
}

// Null for a missing group as well as for a group with no button checked.
QAbstractButton* getCheckedButton(const QButtonGroup* group) {
    return group ? group->checkedButton() : nullptr;
}

Label::Label(QWidget* parent, const QRect& rect, const char* text) : QLabel(::tr(text), parent) {
    setGeometry(rect);
}

LabelWithBuddy::LabelWithBuddy(QWidget* parent, const QRect& rect, QWidget* buddy,
                               const char* text)
    : QLabel(::tr(text), parent) {
    setGeometry(rect);
    setBuddy(buddy);
}

PushButton::PushButton(QWidget* parent, const QRect& rect, const char* text, QObject* receiver,
                       const char* slot, bool isDefault)
    : QPushButton(::tr(text), parent) {
    // Grows on all four sides: (100, 172, 80, 18) becomes (96, 169, 88, 24). Neighbouring buttons
    // need a gap that allows for this.
    setGeometry(rect.adjusted(-kPushButtonGrowX, -kPushButtonGrowY, kPushButtonGrowX,
                              kPushButtonGrowY));
    // A button with nothing to call is greyed out instead of being left clickable without effect.
    if (receiver && slot)
        ::connectSignal(this, SIGNAL(clicked()), receiver, slot);
    else
        setEnabled(false);
    if (isDefault)
        setDefault(true);
}

ButtonGroup::ButtonGroup(QObject* parent) : QButtonGroup(parent) {}

GroupBox::GroupBox(QWidget* parent, const QRect& rect, const char* title)
    : QGroupBox(::tr(title), parent) {
    setGeometry(rect);
    // Group boxes alone are drawn in the Windows look; the style is shared and never deleted.
    if (QStyle* style = InitialFonts::windowsStyle())
        setStyle(style);
}

RadioButton::RadioButton(GroupBox* box, QRect& rect, QPoint step, const char* text,
                         QObject* receiver, const char* slot)
    : QRadioButton(::tr(text), box) {
    placeRadio(this, rect, step, receiver, slot);
    // The box's button group makes its radio buttons exclude each other; the box itself, as their
    // parent, owns them.
    if (box)
        box->buttonGroup()->addButton(this);
}

// For buttons that belong together without a box of their own: the parent decides where they are
// drawn, the group which of them exclude each other.
RadioButton::RadioButton(ButtonGroup* group, QWidget* parent, QRect& rect, QPoint step,
                         const char* text, QObject* receiver, const char* slot)
    : QRadioButton(::tr(text), parent) {
    placeRadio(this, rect, step, receiver, slot);
    if (group)
        group->addButton(this);
}

NamedRadioButton::NamedRadioButton(GroupBox* box, QRect& rect, QPoint step, const char* name,
                                   const char* text, QObject* receiver, const char* slot)
    : RadioButton(box, rect, step, text, receiver, slot) {
    setObjectName(QString::fromLatin1(name));
}

NamedRadioButton::NamedRadioButton(ButtonGroup* group, QWidget* parent, QRect& rect, QPoint step,
                                   const char* name, const char* text, QObject* receiver,
                                   const char* slot)
    : RadioButton(group, parent, rect, step, text, receiver, slot) {
    setObjectName(QString::fromLatin1(name));
}

CheckBox::CheckBox(QWidget* parent, const QRect& rect, const char* text, QObject* receiver,
                   const char* slot)
    : QCheckBox(::tr(text), parent) {
    setGeometry(rect);
    // The clicked signal comes from the user's clicks and not from setChecked, so code that sets
    // the box must bring dependent widgets up to date itself.
    connectIfGiven(this, SIGNAL(clicked()), receiver, slot);
}

LineEdit::LineEdit(QWidget* parent, const QRect& rect, const char* text, QObject* receiver,
                   const char* slot)
    : QLineEdit(::tr(text), parent) {
    setGeometry(rect);
    // Connected after the initial text is set, so the slot does not run for it. Unlike clicked,
    // textChanged is also emitted when later code changes the text.
    connectIfGiven(this, SIGNAL(textChanged(const QString&)), receiver, slot);
}

LineEdit::LineEdit(QWidget* parent, const QRect& rect, int maxLength, const char* text,
                   QObject* receiver, const char* slot)
    : LineEdit(parent, rect, text, receiver, slot) {
    // Applied after the text, so an initial text that is too long is cut to the limit. Zero or a
    // negative value keeps the toolkit's own limit.
    if (maxLength > 0)
        setMaxLength(maxLength);
}

void LineEdit::setInt(int value) { setText(QString::number(value)); }

ComboBox::ComboBox(QWidget* parent, const QRect& rect, bool editable, QObject* receiver,
                   const char* slot)
    : QComboBox(parent) {
    setGeometry(rect.adjusted(0, -kComboBoxGrowY, 0, kComboBoxGrowY));
    setEditable(editable);
    // Emitted when the user picks an item, even the one already current, but not by
    // setCurrentIndex.
    connectIfGiven(this, SIGNAL(activated(int)), receiver, slot);
}

void ComboBox::addItem(const QString& text) { QComboBox::addItem(text); }

void ComboBox::addText(const char* text) { addItem(::tr(text)); }

// Has an effect only on an editable box, since it writes into the box's edit field.
void ComboBox::setInt(int value) { setEditText(QString::number(value)); }

void ComboBox::addTranslated(const char* text) { addText(trToBuffer(text)); }

void ComboBox::addTranslatedList(const char* const* texts, int selected) {
    // The list ends at a null pointer, and a null list adds nothing.
    for (const char* const* t = texts; t && *t; ++t)
        addTranslated(*t);
    // The index counts from the top of the box, including items that were there before this call;
    // -1 selects none.
    setCurrentIndex(selected);
}

void ComboBox::fillTranslated(const char* const* texts, int selected) {
    // Emptied first, so that selected is a position within texts.
    clear();
    addTranslatedList(texts, selected);
}

ListBox::ListBox(QWidget* parent, const QRect& rect) : QListWidget(parent) { setGeometry(rect); }

void ListBox::addItem(const QString& text) { QListWidget::addItem(text); }

void ListBox::addText(const char* text) { addItem(::tr(text)); }

QString ListBox::currentText() const {
    // There may be no current row, as in an empty list; the result is then an empty string.
    const QListWidgetItem* row = currentItem();
    return row ? row->text() : QString();
}

void ListBox::replaceCurrentItem(const QString& text) {
    if (QListWidgetItem* row = currentItem())
        row->setText(text);
}

void ListBox::replaceCurrentText(const char* text) { replaceCurrentItem(::tr(text)); }

void ListBox::selectRow(int row, bool select) {
    // A row out of range, or a list that allows no selection, is left alone.
    if (row < 0 || row >= count() || selectionMode() == QAbstractItemView::NoSelection)
        return;
    QItemSelectionModel::SelectionFlags how = QItemSelectionModel::Deselect;
    // The selection model does not enforce the view's mode: with a plain Select, a
    // single-selection list would end up with two rows marked. The current row, which currentText
    // reads, does not move.
    if (select)
        how = selectionMode() == QAbstractItemView::SingleSelection
                  ? QItemSelectionModel::ClearAndSelect
                  : QItemSelectionModel::Select;
    selectionModel()->select(model()->index(row, 0), how);
}

TabWidget::TabWidget(QWidget* parent, const QRect& rect) : QTabWidget(parent) {
    setGeometry(rect);
}

// Made without a parent; the tab widget it is added to becomes its owner.
TabPage::TabPage(const char* name) : QWidget(nullptr) { setObjectName(QString::fromLatin1(name)); }

StatusBarLabel::StatusBarLabel(QStatusBar* bar, int width) : QLabel() {
    // Zero or a negative width lets the label follow its text.
    if (width > 0)
        setFixedWidth(width);
    setAlignment(Qt::AlignCenter);
    // Adding it makes the bar its parent; the stretch of 0 claims no spare room.
    if (bar)
        bar->addWidget(this, 0);
}

ToolAction::ToolAction(const QIcon& icon, QObject* parent, const char* slot, bool checkable)
    : QAction(parent) {
    setCheckable(checkable);
    setIcon(icon);
    // The parent is both the owner of the action and the receiver of its slot.
    connectIfGiven(this, SIGNAL(triggered()), parent, slot);
}

namespace {

class NoAltTapStyle : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        // Answering 0 here stops a lone press of Alt from moving the focus into the menu bar; all
        // other hints pass through.
        if (hint == SH_MenuBar_AltKeyNavigation)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }
};

}  // namespace

void keepLoneAltFromMenuBar(QMenuBar* bar) {
    auto* style = new NoAltTapStyle;
    // setStyle takes no ownership, so the bar is made the parent and deletes the style with
    // itself.
    style->setParent(bar);
    bar->setStyle(style);
}

PopupMenu::PopupMenu(QWidget* parent) : QMenu(parent) {}

PopupMenu::PopupMenu(QMenuBar* bar, const char* title) : QMenu(::tr(title), bar) {
    // Without a bar this is an ordinary titled menu with no parent.
    if (!bar)
        return;
    setFont(bar->font());
    bar->addMenu(this);
    // Escape in a menu closes it but leaves the menu bar with the keyboard, where typed letters
    // would open menus and pick items. Once no menu is open any more (a move to the next menu
    // opens one at once), the keyboard goes back to the window the bar belongs to.
    connect(this, &QMenu::aboutToHide, bar, [bar] {
        // aboutToHide comes just before the menu disappears, so the check waits for the next turn
        // of the event loop. With bar as the context, the timer is dropped if the bar is deleted
        // first.
        QTimer::singleShot(0, bar, [bar] {
            // If the focus has already gone elsewhere, for example to a dialog the chosen item
            // opened, it is not taken back.
            if (QApplication::activePopupWidget() || QApplication::focusWidget() != bar)
                return;
            if (QWidget* window = bar->window())
                window->setFocus(Qt::MenuBarFocusReason);
        });
    });
}

PopupMenu::PopupMenu(QWidget* parent, const char* title) : QMenu(::tr(title), parent) {}
