// The Keyboard Mapping dialog: the keyboard of the terminal above, the PC keyboard below, each
// drawn as one button per key. Dragging a terminal key onto a PC key maps that PC key, in the
// shift state the PC picture's modifier keys select, to the terminal key's function; a PC key
// dragged onto another copies or moves its mapping, and dropped on the trash bin goes back to its
// default (or, when it has its default already, becomes unmapped). A context click gives a menu
// working on a clipboard of one mapping, and the "PC Button" dialog types a script command for
// a key.
//
// All mapping data live in the keyboard-map editor model (display/keymap_editor.h), which the
// dialog opens when it is built and closes when it ends; edits go straight into the live key
// table. The editing decisions are the plain functions below, which the buttons call with what
// the mouse did; tests call them the same way.
#pragma once

#include <QColor>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <string>

#include "gui/qt/dialogs.h"
#include "gui/qt/widgets.h"

class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QKeyEvent;
class QMouseEvent;
class QStyle;
class KeyBoardMapDialogForm;

// ---- Editing decisions on the open model. Indices are the keys' 1-based picture indices.

enum class KeySide { Terminal, Pc };
// The target index that stands for the trash bin.
constexpr int kTrashBinTarget = 0;
// The longest script command a PC key takes, in bytes of its UTF-8 form.
constexpr int kPcKeyScriptCapacity = 900;

// What a drag of the key carries: its code in its picture's shown state.
int keyDragCode(KeySide side, int index);
// The PC key shows the locale's character, and that is a dead key in the shown state.
bool pcKeyIsDeadKey(int index);
// The PC key takes a drop of that code.
bool pcKeyTakesDrop(int index, int code);
// A drag of a PC key with that code opens the trash bin.
bool trashBinOpensFor(int code);
// A drop on the PC key target: it takes the source's code in the shown PC state (a script
// command with its own copy of the source's text). False, with nothing changed, when refused.
bool dropOnPcKey(KeySide side, int source, int target);
// The end of a PC key's drag: one that a target took with the move action resets the source.
void finishPcKeyDrag(int source, bool taken, Qt::DropAction action);
// A whole drag: source dropped on target (kTrashBinTarget for the bin) with the action the
// toolkit chose. True when the target took it.
bool dragKeyOnto(KeySide side, int source, int target, Qt::DropAction action);

struct PcKeyMenuState {
    bool cut;
    bool copy;
    bool paste;
};
PcKeyMenuState pcKeyMenuState(int index);
bool terminalKeyCopyEnabled(int index);
void copyTerminalKey(int index);
void copyPcKey(int index);
void cutPcKey(int index);
bool pastePcKey(int index);

// ---- Captions.

enum class KeyArrow { None, Up, Down, Left, Right };

struct KeyCaption {
    QString text;  // as the button shows it ("&&" for an ampersand); empty with an arrow
    KeyArrow arrow = KeyArrow::None;
    QColor colour;  // PC keys: grey, or white / yellow (dead key) for the locale's character
    bool dead = false;
};
KeyCaption terminalKeyCaption(int index);
KeyCaption pcKeyCaption(int index);
// Helvetica of 12, 10 or 9 points as the caption has 1, 2 or 3, or more characters.
int keyCaptionPointSize(const QString& text);

// A press or release of the right button, or of the left button with Control held.
bool isContextClick(const QMouseEvent* event);

// ---- The widgets.

class TerminalPB : public QPushButton {
    Q_OBJECT
public:
    TerminalPB(QWidget* frame, const QRect& rect);

    void setIndex(int index) { index_ = index; }
    int index() const { return index_; }
    void setModifier(bool modifier) { modifier_ = modifier; }
    bool isModifier() const { return modifier_; }
    void refreshCaption();
    // Enables the menu's items for the key as it is now.
    void updateMenu();
    QAction* copyAction() const { return copy_; }

public slots:
    void slotCopy();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    int index_ = 0;
    bool modifier_ = false;
    PopupMenu* menu_;
    QAction* copy_;
};

class PcPB : public QPushButton {
    Q_OBJECT
public:
    PcPB(QWidget* frame, const QRect& rect);

    void setIndex(int index) { index_ = index; }
    int index() const { return index_; }
    void setKeyNumber(int key) { key_ = key; }
    int keyNumber() const { return key_; }
    void setScanCode(int scan) { scan_ = scan; }
    int scanCode() const { return scan_; }
    void setModifier(bool modifier) { modifier_ = modifier; }
    bool isModifier() const { return modifier_; }
    bool isDeadKey() const { return dead_; }
    QColor keyColour() const { return colour_; }
    void refreshCaption();
    void updateMenu();
    QAction* scriptAction() const { return script_; }
    QAction* cutAction() const { return cut_; }
    QAction* copyAction() const { return copy_; }
    QAction* pasteAction() const { return paste_; }

public slots:
    void slotShowScriptCommand();
    void slotCopy();
    void slotPaste();
    void slotCut();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    int key_ = 0;
    PopupMenu* menu_;
    int index_ = 0;
    bool modifier_ = false;
    int scan_ = 0;
    bool dead_ = false;
    QColor colour_;
    QAction* script_;
    QAction* cut_;
    QAction* copy_;
    QAction* paste_;
};

class TrashBin : public QLabel {
    Q_OBJECT
public:
    TrashBin(QWidget* dialog, QPoint point);

    void showClosed();
    void showOpen();
    bool isOpen() const { return open_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool open_ = false;
};

class QnsFrame : public QFrame {
    Q_OBJECT
public:
    QnsFrame(QWidget* dialog, const QRect& rect);

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
};

class KeyBoardMapDialogForm : public ModalDialog {
    Q_OBJECT
public:
    explicit KeyBoardMapDialogForm(QWidget* parent);
    ~KeyBoardMapDialogForm() override;

    // The open dialog; null when none is open.
    static KeyBoardMapDialogForm* current();

    const PtrList<TerminalPB>& terminalKeys() const { return terminalKeys_; }
    const PtrList<PcPB>& pcKeys() const { return pcKeys_; }
    TrashBin* trashBin() const { return trashBin_; }
    QComboBox* localeBox() const { return localeBox_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* pcTitleLabel() const { return pcTitle_; }
    QLabel* terminalInfo() const { return terminalInfo_; }
    QLabel* pcInfo() const { return pcInfo_; }
    PcPB* pcRightAlt() const { return pcRightAlt_; }
    const QPalette& keyPalette() const { return keyPalette_; }
    QStyle* keyStyle() const { return keyStyle_; }

    // The PC modifier keys by the model's special-key order; the terminal's by left/right.
    PcPB* pcModifier(int which) const;
    TerminalPB* terminalModifier(int code, bool right) const;

    void refreshTerminalKeys();
    void refreshPcKeys();
    void showKeyInfo(int keyIndex, int code, int scan);
    void showTerminalKeyInfo(const TerminalPB* key);
    void setDropTargets(int code);
    void endDrag();

    TerminalPB* terminalDragSource = nullptr;
    PcPB* pcDragSource = nullptr;

public slots:
    void slotConfigureKeyboards();
    void slotTerminalLeftShiftPressed();
    void slotTerminalRightShiftPressed();
    void slotTerminalLeftCtrlPressed();
    void slotTerminalRightCtrlPressed();
    void slotTerminalLeftAltPressed();
    void slotTerminalRightAltPressed();
    void slotPcCapsPressed();
    void slotPcLeftShiftPressed();
    void slotPcRightShiftPressed();
    void slotPcLeftCtrlPressed();
    void slotPcRightCtrlPressed();
    void slotPcLeftAltPressed();
    void slotPcRightAltPressed();
    void slotcobLang(int index);
    void slotSetDefaults();
    void slotHelp();
    void slotAccept();
    void slotReject();
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildLocaleBox(QWidget* frame);
    // The modifier keys of both pictures, as they are now, to their slots.
    void connectModifierKeys();
    void terminalModifierPressed(TerminalPB* key, TerminalPB* partner);
    void pcModifierPressed(PcPB* key, PcPB* partner);
    // Closes the model once: keeping the edits, or putting back the table, the script texts and
    // the locale of the opening.
    void finish(bool keep);

    TrashBin* trashBin_ = nullptr;
    PtrList<TerminalPB> terminalKeys_;
    PtrList<PcPB> pcKeys_;
    QnsFrame* terminalFrame_ = nullptr;
    QnsFrame* pcFrame_ = nullptr;
    Label* title_ = nullptr;
    Label* pcTitle_ = nullptr;
    ComboBox* localeBox_ = nullptr;
    Label* terminalKeyLabel_ = nullptr;
    Label* pcKeyLabel_ = nullptr;
    QLabel* terminalInfo_ = nullptr;
    QLabel* pcInfo_ = nullptr;
    PushButton* ok_ = nullptr;
    PushButton* cancel_ = nullptr;
    PushButton* defaults_ = nullptr;
    PushButton* help_ = nullptr;
    PcPB* pcCaps_ = nullptr;
    PcPB* pcLeftShift_ = nullptr;
    PcPB* pcRightShift_ = nullptr;
    PcPB* pcLeftAlt_ = nullptr;
    PcPB* pcRightAlt_ = nullptr;
    PcPB* pcLeftCtrl_ = nullptr;
    PcPB* pcRightCtrl_ = nullptr;
    TerminalPB* terminalLeftShift_ = nullptr;
    TerminalPB* terminalRightShift_ = nullptr;
    TerminalPB* terminalLeftAlt_ = nullptr;
    TerminalPB* terminalRightAlt_ = nullptr;
    TerminalPB* terminalLeftCtrl_ = nullptr;
    TerminalPB* terminalRightCtrl_ = nullptr;
    QPalette keyPalette_;
    QStyle* keyStyle_ = nullptr;
    std::string openingLocale_;
    bool finished_ = false;
};

// The "PC Button" dialog: one line of script command for a PC key.
class ScriptButtonDialog : public ModalDialog {
    Q_OBJECT
public:
    explicit ScriptButtonDialog(QWidget* parent);

    LineEdit* line() const { return line_; }
    // Refuses, with a message, a text whose UTF-8 form is longer than a key takes.
    void accept() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    GroupBox* group_;
    LineEdit* line_;
    PushButton* ok_;
    PushButton* cancel_;
};

// The runner of the keyboard map's form: the dialog over the main window; accepted: 1.
void installKeyboardMapForm();
