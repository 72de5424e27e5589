// The Keyboard Mapping dialog offscreen: the two pictures and their captions, the drag, bin and
// clipboard decisions, the locales of the installation, the "PC Button" dialog, and what OK and
// Cancel leave in the keyboard and the setup.
#include <sys/stat.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "display/key_codes.h"
#include "display/keyboard_files.h"
#include "display/keyboard_layouts.h"
#include "display/keymap_editor.h"
#include "settings/message_box.h"
#include "settings/window_bridge.h"
#include "engine/term_modes.h"
#include "gui/qt/gui_services.h"
#include "gui/qt/keyboard_map_form.h"
#include "main_window_fixture.h"
#include "modal_guard.h"
#include "settings/install_dir.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"
#include "support/keyboard_fixture.h"
#include "support/temp_dir.h"

namespace {

constexpr int KEY_7 = 8;
constexpr int KEY_EQUALS = 13;
constexpr int KEY_A = 27;
constexpr int KEY_B = 44;
constexpr int KEY_F1 = 54;
constexpr int KEY_F2 = 55;
constexpr int SCAN_EQUALS = 13;
constexpr int CLASS_VT = 2;
constexpr int CLASS_3270 = 10;
constexpr int CLASS_LINUX = 17;  // the PC-style terminal picture, which has F1

// Everything Cancel must give back.
struct KeyboardSnapshot {
    std::vector<uint16_t> codes;
    std::vector<std::string> texts;  // "-" for none
    std::string locale;
    bool operator==(const KeyboardSnapshot& o) const {
        return codes == o.codes && texts == o.texts && locale == o.locale;
    }
};

KeyboardSnapshot snapshot(const KeyboardMap* kbd) {
    KeyboardSnapshot s;
    s.codes.assign(kbd->current_table, kbd->current_table + KEY_TABLE_SIZE);
    for (int row = 0; row < KEY_TABLE_SIZE; ++row)
        s.texts.push_back(kbd->current_strings[row] ? kbd->current_strings[row] : "-");
    s.locale = kbd->locale_name;
    return s;
}

// A locale file: the built-in table, changed by edit, as 8192 bytes.
std::string localeFile(const std::function<void(int16_t*)>& edit = nullptr) {
    int16_t table[KBD_LOCALE_TABLE_SIZE];
    kbd_builtin_locale_table(table);
    if (edit)
        edit(table);
    return std::string(reinterpret_cast<const char*>(table), sizeof table);
}

class KeyboardMapFormTest : public KeyboardTest {
protected:
    void SetUp() override {
        KeyboardTest::SetUp();
        install = make_temp_dir();
        ASSERT_FALSE(install.empty());
        set_install_dir_override(install.c_str());
        store_term_mode_value(TM_EMULATION_CLASS, CLASS_LINUX);
        kbd_load_default_layout(kbd);
        kbd_reset_key_table(kbd);
        set_setup_modified(false);
    }
    void TearDown() override {
        form.reset();
        set_install_dir_override(nullptr);
        remove_tree(install);
        KeyboardTest::TearDown();
    }

    void open() { form = std::make_unique<KeyBoardMapDialogForm>(nullptr); }

    void addLocale(const char* fileName, const std::string& bytes) {
        mkdir((install + "/keyboards").c_str(), 0700);
        ASSERT_TRUE(spit(install + "/keyboards/" + fileName, bytes));
    }

    // The German locale of these tests: "=" is a dead key, and the right Alt is AltGr.
    void addGermanLocale() {
        addLocale("German_-Germany~.kbl", localeFile([](int16_t* t) {
                      t[SCAN_EQUALS] = static_cast<int16_t>(-0xB4);
                      t[KBD_LOCALE_TABLE_SIZE - 1] = 1;
                  }));
    }

    void chooseLocale(const char* name) {
        QComboBox* box = form->localeBox();
        ASSERT_NE(box, nullptr);
        const int at = box->findText(QString::fromUtf8(name));
        ASSERT_GE(at, 0) << name;
        box->setCurrentIndex(at);
        emit box->activated(at);
    }

    PcPB* pcKey(int keyNumber) const {
        for (int i = 0; i < form->pcKeys().size(); ++i)
            if (form->pcKeys()[i]->keyNumber() == keyNumber)
                return form->pcKeys()[i];
        ADD_FAILURE() << "no PC key " << keyNumber;
        return nullptr;
    }
    TerminalPB* terminalKey(int code) const {
        for (int i = 0; i < form->terminalKeys().size(); ++i)
            if (kbmap_term_key_code_at(kbmap_term_picture(), form->terminalKeys()[i]->index()) ==
                code)
                return form->terminalKeys()[i];
        ADD_FAILURE() << "no terminal key " << code;
        return nullptr;
    }
    int pc(int keyNumber) const {
        PcPB* key = pcKey(keyNumber);
        return key ? key->index() : -1;
    }
    int codeAt(int key, int state) const { return kbd->current_table[key_table_row(key, state)]; }
    void setCode(int key, int state, int code) {
        kbd->current_table[key_table_row(key, state)] = static_cast<uint16_t>(code);
    }

    static void hover(QWidget* widget) {
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), widget->mapToGlobal(QPointF(2, 2)),
                         Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &move);
    }

    std::string install;
    std::unique_ptr<KeyBoardMapDialogForm> form;
};

// ---- The pictures.

TEST_F(KeyboardMapFormTest, EveryPictureKeyIsAButtonAtItsMovedRectangle) {
    for (int cls : {CLASS_VT, CLASS_3270}) {
        SCOPED_TRACE(cls);
        store_term_mode_value(TM_EMULATION_CLASS, cls);
        open();
        const TermKeyboardPicture* t = kbmap_term_picture();
        const PcKeyboardPicture* m = kbmap_pc_picture();
        int terminalCount = 0;
        while (t->keys[terminalCount + 1].width > 0)
            ++terminalCount;
        ASSERT_GT(terminalCount, 20);
        ASSERT_EQ(form->terminalKeys().size(), terminalCount);
        for (int i = 0; i < terminalCount; ++i) {
            const TermPictureKey& k = t->keys[i + 1];
            EXPECT_EQ(form->terminalKeys()[i]->index(), i + 1);
            EXPECT_EQ(form->terminalKeys()[i]->geometry(),
                      QRect(k.x + 12, k.y + 46, k.width, k.height))
                << i + 1;
        }
        int pcCount = 0;
        while (m->keys[pcCount + 1].width > 0)
            ++pcCount;
        ASSERT_EQ(form->pcKeys().size(), pcCount);
        for (int i = 0; i < pcCount; ++i) {
            const PcPictureKey& k = m->keys[i + 1];
            EXPECT_EQ(form->pcKeys()[i]->geometry(), QRect(k.x + 10, k.y + 40, k.width, k.height))
                << i + 1;
        }
        EXPECT_EQ(form->titleLabel()->text(),
                  cls == CLASS_VT ? QString("VT Keyboard") : QString("IBM 3270 Keyboard"));
        EXPECT_EQ(form->pcTitleLabel()->text(), QString("PC Keyboard"));
        EXPECT_EQ(form->size(), QSize(670, 460));
        EXPECT_EQ(form->windowTitle(), QString("Keyboard Mapping"));
        // The PC modifier keys are found by their key numbers.
        EXPECT_EQ(form->pcModifier(KBMAP_LEFT_SHIFT)->keyNumber(), PC_KEY_LSHIFT);
        EXPECT_EQ(form->pcRightAlt()->keyNumber(), PC_KEY_RALT);
        EXPECT_TRUE(form->pcRightAlt()->isModifier());
        EXPECT_FALSE(pcKey(KEY_A)->isModifier());
        form.reset();
    }
}

TEST_F(KeyboardMapFormTest, FirstShiftKeyIsLeftAndLastIsRight) {
    store_term_mode_value(TM_EMULATION_CLASS, CLASS_VT);
    open();
    // Give the picture a third Shift key between its two and lay the keys out again.
    TermKeyboardPicture* t = kbmap_term_picture();
    std::vector<int> shifts;
    for (int i = 1; t->keys[i].width > 0; ++i)
        if (t->keys[i].code == 322)
            shifts.push_back(i);
    ASSERT_EQ(shifts.size(), 2u);
    const int middle = (shifts[0] + shifts[1]) / 2;
    ASSERT_NE(middle, shifts[0]);
    t->keys[middle].code = 322;
    form->slotConfigureKeyboards();
    EXPECT_EQ(form->terminalModifier(322, false)->index(), shifts[0]);
    EXPECT_EQ(form->terminalModifier(322, true)->index(), shifts[1]);
    EXPECT_TRUE(form->terminalKeys()[middle - 1]->isModifier());
    // The VT picture has one Ctrl key and no Alt key.
    ASSERT_NE(form->terminalModifier(323, false), nullptr);
    EXPECT_EQ(form->terminalModifier(323, true), nullptr);
    EXPECT_EQ(form->terminalModifier(324, false), nullptr);

    // A click on one Shift key takes its partner along and shows the Shift forms.
    TerminalPB* left = form->terminalModifier(322, false);
    TerminalPB* right = form->terminalModifier(322, true);
    left->click();
    EXPECT_TRUE(right->isChecked());
    EXPECT_EQ(kbmap_term_picture()->shown_state, 1);
    right->click();
    EXPECT_FALSE(left->isChecked());
    EXPECT_EQ(kbmap_term_picture()->shown_state, 0);
}

TEST_F(KeyboardMapFormTest, CaptionsShowAmpersandsArrowsAndLocaleCharacters) {
    addGermanLocale();
    store_term_mode_value(TM_EMULATION_CLASS, CLASS_VT);
    open();
    // Shift+7 is an ampersand on both keyboards; the button doubles it so it is no mnemonic.
    form->terminalModifier(322, false)->click();
    form->pcModifier(KBMAP_LEFT_SHIFT)->click();
    EXPECT_EQ(terminalKey('&')->text(), QString("&&"));
    EXPECT_EQ(pcKey(KEY_7)->text(), QString("&&"));
    form->terminalModifier(322, false)->click();
    form->pcModifier(KBMAP_LEFT_SHIFT)->click();

    // Arrow keys show a picture and no text; the information field names them.
    const struct {
        int code;
        const char* name;
    } arrows[] = {{TK_UP, "Up"}, {TK_DOWN, "Down"}, {TK_LEFT, "Left"}, {TK_RIGHT, "Right"}};
    for (const auto& a : arrows) {
        SCOPED_TRACE(a.name);
        TerminalPB* key = terminalKey(a.code);
        ASSERT_NE(key, nullptr);
        EXPECT_TRUE(key->text().isEmpty());
        EXPECT_FALSE(key->icon().isNull());
        hover(key);
        EXPECT_EQ(form->terminalInfo()->text(), QString(a.name));
    }
    // An unmapped function: the PC field stays empty.
    TerminalPB* hold = terminalKey(TK_HOLD);
    ASSERT_NE(hold, nullptr);
    for (int state = 0; state < SHIFT_STATE_COUNT; ++state)
        for (int key = 0; key < KEY_TABLE_ROWS; ++key)
            if (codeAt(key, state) == TK_HOLD)
                setCode(key, state, 0);
    hover(hold);
    EXPECT_EQ(form->terminalInfo()->text(), QString("Hold"));
    EXPECT_EQ(form->pcInfo()->text(), QString());
    // Over the bare frame both fields empty.
    hover(hold->parentWidget());
    EXPECT_EQ(form->terminalInfo()->text(), QString());

    // Locale characters are white, a dead key yellow; grey for everything else.
    chooseLocale("German (Germany)");
    PcPB* equals = pcKey(KEY_EQUALS);
    PcPB* a = pcKey(KEY_A);
    ASSERT_EQ(kbmap_pc_key_mapping(kbmap_pc_picture(), equals->index()), TK_UNTRANSLATED);
    EXPECT_EQ(equals->keyColour(), QColor(255, 255, 0));
    EXPECT_TRUE(equals->isDeadKey());
    EXPECT_EQ(equals->palette().color(QPalette::Button), QColor(255, 255, 0));
    EXPECT_EQ(a->keyColour(), QColor(255, 255, 255));
    EXPECT_EQ(a->text(), QString("a"));
    EXPECT_EQ(pcKey(KEY_F1)->keyColour(), QColor(192, 192, 192));
    EXPECT_EQ(pcKey(KEY_F1)->text(), QString("F1"));
    hover(equals);
    EXPECT_EQ(form->terminalInfo()->text(), QString::fromUtf8("OS-dead: \xC2\xB4"));
    EXPECT_EQ(form->pcInfo()->text(), QString("="));
    // A dead key takes no drops; the AltGr key says so.
    EXPECT_FALSE(pcKeyTakesDrop(equals->index(), TK_F1));
    EXPECT_EQ(form->pcRightAlt()->text(), QString("AltGr"));
    EXPECT_EQ(QFont(form->pcRightAlt()->font()).pointSize(), 9);
    EXPECT_EQ(QFont(a->font()).pointSize(), 12);
}

// ---- Drags, the bin and the clipboard.

TEST_F(KeyboardMapFormTest, DropsMapTheShownStateAndMovesResetTheSource) {
    open();
    const int a = pc(KEY_A), b = pc(KEY_B), f1 = pc(KEY_F1), f2 = pc(KEY_F2);
    const int plainA = codeAt(KEY_A, 0), plainF1 = codeAt(KEY_F1, 0), plainF2 = codeAt(KEY_F2, 0);
    ASSERT_NE(plainF1, 0);

    // The terminal's F1 onto A with PC Shift down maps Shift+A only.
    form->pcModifier(KBMAP_LEFT_SHIFT)->click();
    ASSERT_TRUE(form->pcModifier(KBMAP_RIGHT_SHIFT)->isChecked());
    ASSERT_EQ(kbmap_pc_picture()->shown_state, 1);
    EXPECT_TRUE(dragKeyOnto(KeySide::Terminal, terminalKey(TK_F1)->index(), a, Qt::CopyAction));
    EXPECT_EQ(codeAt(KEY_A, 1), TK_F1);
    EXPECT_EQ(codeAt(KEY_A, 0), plainA);
    form->pcModifier(KBMAP_RIGHT_SHIFT)->click();
    ASSERT_FALSE(form->pcModifier(KBMAP_LEFT_SHIFT)->isChecked());

    const struct {
        const char* name;
        Qt::DropAction action;
        int sourceAfter;
    } cases[] = {{"copy keeps the source", Qt::CopyAction, TK_BREAK},
                 {"move resets the source", Qt::MoveAction, plainF1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        setCode(KEY_F1, 0, TK_BREAK);
        setCode(KEY_F2, 0, plainF2);
        EXPECT_TRUE(dragKeyOnto(KeySide::Pc, f1, f2, c.action));
        EXPECT_EQ(codeAt(KEY_F2, 0), TK_BREAK);
        EXPECT_EQ(codeAt(KEY_F1, 0), c.sourceAfter);
    }
    // A key does not take itself.
    EXPECT_FALSE(dragKeyOnto(KeySide::Pc, f2, f2, Qt::MoveAction));
    EXPECT_EQ(codeAt(KEY_F2, 0), TK_BREAK);

    // A script command goes over as its own text.
    ASSERT_EQ(kbd_set_key_script_command(kbd, make_key_index(KEY_A, 0), "send ok"),
              TK_SCRIPT_COMMAND);
    EXPECT_TRUE(dragKeyOnto(KeySide::Pc, a, b, Qt::CopyAction));
    EXPECT_EQ(codeAt(KEY_B, 0), TK_SCRIPT_COMMAND);
    kbd_set_key_script_command(kbd, make_key_index(KEY_A, 0), "send changed");
    EXPECT_STREQ(kbd_key_string(kbd, 0, KEY_B), "send ok");
    form->refreshPcKeys();
    EXPECT_EQ(pcKey(KEY_B)->text(), QString("Cmd"));

    // The bin: a remapped key gets its default back, a key with its default becomes unmapped.
    setCode(KEY_F1, 0, TK_BREAK);
    EXPECT_TRUE(dragKeyOnto(KeySide::Pc, f1, kTrashBinTarget, Qt::MoveAction));
    EXPECT_EQ(codeAt(KEY_F1, 0), plainF1);
    EXPECT_TRUE(dragKeyOnto(KeySide::Pc, f1, kTrashBinTarget, Qt::MoveAction));
    EXPECT_EQ(codeAt(KEY_F1, 0), 0);
    pcKey(KEY_F1)->refreshCaption();
    EXPECT_EQ(pcKey(KEY_F1)->text(), QString(" "));
    // Terminal keys never reach the bin.
    EXPECT_FALSE(dragKeyOnto(KeySide::Terminal, terminalKey(TK_F1)->index(), kTrashBinTarget,
                             Qt::MoveAction));
}

TEST_F(KeyboardMapFormTest, ModifierAndLocaleCodesFollowTheirOwnRules) {
    open();
    const int f1 = pc(KEY_F1), f2 = pc(KEY_F2);
    const int plainF2 = codeAt(KEY_F2, 0);
    // Lock and modifier functions: no bin, no taker, no clipboard.
    for (int code : {321, 322, 323, 324, 336}) {
        SCOPED_TRACE(code);
        setCode(KEY_F1, 0, code);
        EXPECT_FALSE(trashBinOpensFor(code));
        EXPECT_FALSE(pcKeyTakesDrop(f2, code));
        EXPECT_FALSE(dragKeyOnto(KeySide::Pc, f1, f2, Qt::MoveAction));
        EXPECT_FALSE(dragKeyOnto(KeySide::Pc, f1, kTrashBinTarget, Qt::MoveAction));
        EXPECT_EQ(codeAt(KEY_F1, 0), code);
        EXPECT_EQ(codeAt(KEY_F2, 0), plainF2);
        const PcKeyMenuState menu = pcKeyMenuState(f1);
        EXPECT_FALSE(menu.cut);
        EXPECT_FALSE(menu.copy);
    }
    // An unmapped modifier key shows its modifier and is handled the same way.
    EXPECT_EQ(keyDragCode(KeySide::Pc, form->pcModifier(KBMAP_LEFT_CTRL)->index()), 323);
    EXPECT_FALSE(terminalKeyCopyEnabled(terminalKey(322)->index()));
    EXPECT_TRUE(terminalKeyCopyEnabled(terminalKey(TK_F1)->index()));

    // The locale's character: the bin opens and Cut works, but it cannot be copied or dropped,
    // and a Cut of it leaves nothing to paste.
    const int a = pc(KEY_A);
    ASSERT_EQ(codeAt(KEY_A, 0), TK_UNTRANSLATED);
    EXPECT_TRUE(trashBinOpensFor(TK_UNTRANSLATED));
    EXPECT_FALSE(pcKeyTakesDrop(f2, TK_UNTRANSLATED));
    EXPECT_FALSE(dropOnPcKey(KeySide::Pc, a, f2));
    EXPECT_EQ(codeAt(KEY_F2, 0), plainF2);
    PcPB* key = pcKey(KEY_A);
    key->updateMenu();
    EXPECT_TRUE(key->scriptAction()->isEnabled());
    EXPECT_TRUE(key->cutAction()->isEnabled());
    EXPECT_FALSE(key->copyAction()->isEnabled());
    EXPECT_FALSE(key->pasteAction()->isEnabled());
    key->cutAction()->trigger();
    EXPECT_EQ(codeAt(KEY_A, 0), 0) << "the locale character was its default";
    pcKey(KEY_F2)->updateMenu();
    EXPECT_FALSE(pcKey(KEY_F2)->pasteAction()->isEnabled());

    // A copied key arms Paste, into the state shown at the time of the paste.
    setCode(KEY_F1, 0, TK_BREAK);
    key = pcKey(KEY_F1);
    key->copyAction()->trigger();
    pcKey(KEY_F2)->updateMenu();
    EXPECT_TRUE(pcKey(KEY_F2)->pasteAction()->isEnabled());
    form->pcModifier(KBMAP_LEFT_CTRL)->click();
    pcKey(KEY_F2)->pasteAction()->trigger();
    EXPECT_EQ(codeAt(KEY_F2, 2), TK_BREAK);
    EXPECT_EQ(codeAt(KEY_F2, 0), plainF2);
    // A terminal key's Copy takes its code in the terminal's shown state.
    terminalKey(TK_F1)->copyAction()->trigger();
    pcKey(KEY_F2)->pasteAction()->trigger();
    EXPECT_EQ(codeAt(KEY_F2, 2), TK_F1);
}

TEST_F(KeyboardMapFormTest, AltKeysMoveTogetherExceptRightAltAsAltGr) {
    addGermanLocale();
    open();
    PcPB* left = form->pcModifier(KBMAP_LEFT_ALT);
    PcPB* right = form->pcRightAlt();
    left->click();
    EXPECT_TRUE(right->isChecked());
    EXPECT_EQ(kbmap_pc_picture()->shown_state, 4);
    right->click();
    EXPECT_FALSE(left->isChecked());

    chooseLocale("German (Germany)");
    right->click();
    EXPECT_FALSE(left->isChecked());
    EXPECT_EQ(kbmap_pc_picture()->shown_state, 6);
    left->click();
    EXPECT_TRUE(right->isChecked());
    EXPECT_EQ(kbmap_pc_picture()->shown_state, 6);
    right->click();
    EXPECT_TRUE(left->isChecked());
    EXPECT_EQ(kbmap_pc_picture()->shown_state, 4);
}

// ---- Locales.

TEST_F(KeyboardMapFormTest, LocaleFilesAreListedByTheirNames) {
    addLocale("German_-Switzerland~.kbl", localeFile());
    addLocale("English_-United_States~.kbl", localeFile());
    addLocale("Spanish_-Spain^_Modern~.kbl", localeFile());
    addLocale("French_-France~.kbl", std::string(100, 'x'));
    addLocale("notes.txt", "not a locale");
    open();
    QComboBox* box = form->localeBox();
    ASSERT_NE(box, nullptr);
    QStringList names;
    for (int i = 0; i < box->count(); ++i)
        names << box->itemText(i);
    names.sort();
    EXPECT_EQ(names, QStringList({"English (United States)", "French (France)",
                                  "German (Switzerland)", "Spanish (Spain, Modern)"}));
    EXPECT_EQ(box->itemText(0), QString("English (United States)"));
    EXPECT_EQ(box->currentText(), QString("English (United States)"));

    chooseLocale("German (Switzerland)");
    EXPECT_STREQ(kbd_locale_name(kbd), "German (Switzerland)");
    EXPECT_EQ(box->currentText(), QString("German (Switzerland)"));

    // A file too short to read: the notice, and back to the built-in locale.
    bridge.answers.push_back(IDOK);
    chooseLocale("French (France)");
    ASSERT_EQ(bridge.messages.size(), 1u);
    EXPECT_EQ(bridge.messages[0], "Can't read keyboard locale file: French (France)");
    EXPECT_STREQ(kbd_locale_name(kbd), "English (United States)");
    EXPECT_EQ(box->currentText(), QString("English (United States)"));

    // A later dialog opens on the locale held.
    chooseLocale("German (Switzerland)");
    form->slotAccept();
    form.reset();
    open();
    EXPECT_EQ(form->localeBox()->currentText(), QString("German (Switzerland)"));
}

TEST_F(KeyboardMapFormTest, WithoutLocaleFilesThereIsNoLocaleBoxAndTheRestWorks) {
    open();
    EXPECT_EQ(form->localeBox(), nullptr);
    EXPECT_TRUE(dragKeyOnto(KeySide::Terminal, terminalKey(TK_F1)->index(), pc(KEY_A),
                            Qt::CopyAction));
    form->slotAccept();
    EXPECT_EQ(codeAt(KEY_A, 0), TK_F1);
    EXPECT_TRUE(is_setup_modified());
}

// ---- The "PC Button" dialog.

TEST_F(KeyboardMapFormTest, PcButtonEditsTheScriptOfTheShownStateOnly) {
    open();
    PcPB* a = pcKey(KEY_A);
    ASSERT_EQ(kbd_set_key_script_command(kbd, make_key_index(KEY_A, 1), "send old"),
              TK_SCRIPT_COMMAND);
    const int plainA = codeAt(KEY_A, 0);
    form->pcModifier(KBMAP_LEFT_SHIFT)->click();

    struct Case {
        const char* name;
        std::function<void(ScriptButtonDialog*)> answer;
        const char* stored;  // the Shift+A text afterwards
    };
    const Case cases[] = {
        {"the dialog shows the command; Escape changes nothing",
         [](ScriptButtonDialog* d) {
             EXPECT_EQ(d->line()->text(), QString("send old"));
             EXPECT_EQ(d->windowTitle(), QString("PC Button"));
             EXPECT_EQ(d->size(), QSize(219, 115));
             d->line()->setText("send other");
             QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
             QApplication::sendEvent(d, &escape);
         },
         "send old"},
        {"Return in the line accepts",
         [](ScriptButtonDialog* d) {
             d->line()->setText("send new");
             QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
             QApplication::sendEvent(d->line(), &ret);
         },
         "send new"},
        {"an empty line is a script command too",
         [](ScriptButtonDialog* d) {
             d->line()->clear();
             d->findChild<QPushButton*>("OK")->click();
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answerNextModal([&c](QWidget* w) {
            auto* d = qobject_cast<ScriptButtonDialog*>(w);
            ASSERT_NE(d, nullptr);
            c.answer(d);
        });
        a->scriptAction()->trigger();
        EXPECT_EQ(pendingModalAnswers(), 0);
        EXPECT_EQ(codeAt(KEY_A, 1), TK_SCRIPT_COMMAND);
        ASSERT_NE(kbd_key_string(kbd, 1, KEY_A), nullptr);
        EXPECT_STREQ(kbd_key_string(kbd, 1, KEY_A), c.stored);
        EXPECT_EQ(codeAt(KEY_A, 0), plainA);
    }
    EXPECT_EQ(a->text(), QString("Cmd"));

    // A key of another kind opens empty; a command too long for a key is refused at OK.
    PcPB* b = pcKey(KEY_B);
    const int shiftB = codeAt(KEY_B, 1);
    answerNextModal([this](QWidget* w) {
        auto* d = qobject_cast<ScriptButtonDialog*>(w);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->line()->text().isEmpty());
        // 451 two-byte characters fit the line but not the key.
        d->line()->setText(QString(451, QChar(0xE9)));
        bridge.answers.push_back(IDOK);
        d->accept();
        EXPECT_TRUE(d->isVisible());
        ASSERT_EQ(bridge.messages.size(), 1u);
        EXPECT_NE(bridge.messages[0].find("900"), std::string::npos);
        d->reject();
    });
    b->scriptAction()->trigger();
    EXPECT_EQ(codeAt(KEY_B, 1), shiftB);
}

// ---- Ending the dialog.

TEST_F(KeyboardMapFormTest, CancelGivesBackCodesTextsAndLocale) {
    addLocale("German_-Switzerland~.kbl", localeFile());
    ASSERT_EQ(kbd_set_key_script_command(kbd, make_key_index(KEY_F2, 4), "send kept"),
              TK_SCRIPT_COMMAND);
    const KeyboardSnapshot before = snapshot(kbd);

    const std::function<void()> ways[] = {
        [this] { form->slotReject(); },
        [this] {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(form.get(), &escape);
        },
        [this] { form->close(); },
        [this] { form.reset(); },
    };
    for (std::size_t way = 0; way < std::size(ways); ++way) {
        SCOPED_TRACE(way);
        open();
        form->show();
        dragKeyOnto(KeySide::Terminal, terminalKey(TK_F1)->index(), pc(KEY_A), Qt::CopyAction);
        dragKeyOnto(KeySide::Pc, pc(KEY_A), pc(KEY_B), Qt::MoveAction);
        pcKey(KEY_B)->cutAction()->trigger();
        pcKey(KEY_F1)->pasteAction()->trigger();
        answerNextModal([](QWidget* w) {
            auto* d = qobject_cast<ScriptButtonDialog*>(w);
            ASSERT_NE(d, nullptr);
            d->line()->setText("send typed");
            d->accept();
        });
        pcKey(KEY_A)->scriptAction()->trigger();
        form->pcModifier(KBMAP_LEFT_ALT)->click();
        answerNextModal([](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->text(), QString("Reset Keyboard map to defaults?"));
            EXPECT_FALSE(box->iconPixmap().isNull());
            box->button(QMessageBox::Ok)->click();
        });
        form->findChild<QPushButton*>("Defaults")->click();
        EXPECT_EQ(kbd_key_string(kbd, 4, KEY_F2), nullptr) << "Defaults drops the texts";
        chooseLocale("German (Switzerland)");
        ASSERT_FALSE(snapshot(kbd) == before);

        ways[way]();
        EXPECT_EQ(pendingModalAnswers(), 0);
        const KeyboardSnapshot after = snapshot(kbd);
        EXPECT_EQ(after.codes, before.codes);
        EXPECT_EQ(after.texts, before.texts);
        EXPECT_EQ(after.locale, before.locale);
        EXPECT_FALSE(is_setup_modified());
        EXPECT_EQ(kbmap_pc_picture(), nullptr);
        form.reset();
    }
}

TEST_F(KeyboardMapFormTest, OkMarksTheSetupOnlyAfterAChange) {
    addLocale("German_-Switzerland~.kbl", localeFile());
    const struct {
        const char* name;
        std::function<void()> change;
        bool marked;
    } cases[] = {
        {"nothing", [] {}, false},
        {"a drag and its undoing",
         [this] {
             const int f2 = codeAt(KEY_F2, 0);
             dragKeyOnto(KeySide::Terminal, terminalKey(TK_F1)->index(), pc(KEY_F2),
                         Qt::CopyAction);
             setCode(KEY_F2, 0, f2);
         },
         false},
        {"a drag",
         [this] {
             dragKeyOnto(KeySide::Terminal, terminalKey(TK_F1)->index(), pc(KEY_F2),
                         Qt::CopyAction);
         },
         true},
        {"a locale alone",
         [this] { chooseLocale("German (Switzerland)"); }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kbd_reset_key_table(kbd);
        kbd_set_locale(kbd, KBD_DEFAULT_LOCALE);
        set_setup_modified(false);
        open();
        c.change();
        // Return does not press OK; the dialog stays open.
        form->show();
        QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(form->findChild<QPushButton*>("OK"), &ret);
        QApplication::sendEvent(form.get(), &ret);
        EXPECT_TRUE(form->isVisible());
        form->findChild<QPushButton*>("OK")->click();
        EXPECT_EQ(form->result(), QDialog::Accepted);
        EXPECT_EQ(is_setup_modified(), c.marked);
        form.reset();
    }
}

// ---- Run from the main window.

class KeyboardMapWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        installKeyboardMapForm();
    }
};

TEST_F(KeyboardMapWindowTest, AcceptedMapIsSavedWithTheSetupWhenAsked) {
    ASSERT_TRUE(start());
    set_term_mode(static_cast<Term_Mode_Type>(301));  // save after dialogs
    set_setup_modified(false);
    std::string file = get_setup_file_name();
    file = file.substr(0, file.rfind('.')) + ".mvk";
    std::remove(file.c_str());

    int function = 0;
    answerNextModal([&function](QWidget* dialog) {
        auto* form = qobject_cast<KeyBoardMapDialogForm*>(dialog);
        ASSERT_NE(form, nullptr);
        int a = 0;
        for (int i = 0; i < form->pcKeys().size(); ++i)
            if (form->pcKeys()[i]->keyNumber() == KEY_A)
                a = form->pcKeys()[i]->index();
        form->pcModifier(KBMAP_LEFT_SHIFT)->click();
        // A function key of whichever terminal picture the session shows.
        for (int i = 0; i < form->terminalKeys().size() && !function; ++i) {
            const int code =
                kbmap_term_key_code_at(kbmap_term_picture(), form->terminalKeys()[i]->index());
            if (code >= TK_F1 && code <= TK_F12) {
                function = code;
                ASSERT_TRUE(dragKeyOnto(KeySide::Terminal, form->terminalKeys()[i]->index(), a,
                                        Qt::CopyAction));
            }
        }
        ASSERT_NE(function, 0);
        form->slotAccept();
    });
    runMainWindowDialog(DLG_KEYBOARD_MAP);
    EXPECT_EQ(pendingModalAnswers(), 0);
    EXPECT_FALSE(is_setup_modified()) << "saved";

    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty()) << file;
    KeyboardMap* kbd = get_keyboard();
    kbd_reset_key_table(kbd);
    ASSERT_NE(kbd->current_table[key_table_row(KEY_A, 1)], function);
    // Read back as the next load of the setup reads it (a failing line opens an error box).
    EXPECT_TRUE(run_setup_companion_file(get_setup_file_name(), KEYBOARD_FILE_EXTENSION));
    EXPECT_EQ(kbd->current_table[key_table_row(KEY_A, 1)], function) << text;

    // Cancelled, nothing is saved.
    std::remove(file.c_str());
    answerNextModal([](QWidget* dialog) {
        auto* form = qobject_cast<KeyBoardMapDialogForm*>(dialog);
        ASSERT_NE(form, nullptr);
        form->slotReject();
    });
    runMainWindowDialog(DLG_KEYBOARD_MAP);
    EXPECT_FALSE(std::ifstream(file).good());
}

}  // namespace
