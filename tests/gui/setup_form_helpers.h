// Small helpers of the setup dialog tests: setup-file lines replaced, widgets found by name, and
// the user's ways of changing them.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "engine/terminal_ids.h"
#include "gui/qt/table_widgets.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"
#include "support/melvoro_test.h"
#include "support/temp_dir.h"

// The text with the line "name = ..." replaced by the given line; "" when it has no such line.
inline std::string withLine(const std::string& text, const std::string& line) {
    const std::string name = line.substr(0, line.find(" = ") + 3);
    const std::size_t at = text.find("\n" + name);
    if (at == std::string::npos)
        return "";
    const std::size_t end = text.find('\n', at + 1);
    return text.substr(0, at + 1) + line + text.substr(end);
}

template <typename T = QWidget>
T* child(QWidget* form, const char* name) {
    T* widget = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
}

// The user's ways of changing a widget; a widget the layout disables is set directly.
inline void toggle(QAbstractButton* button) {
    if (button->isEnabled())
        button->click();
    else
        button->setChecked(!button->isChecked());
}

inline void choose(QAbstractButton* button) {
    if (button->isEnabled())
        button->click();
    else
        button->setChecked(true);
}

inline void pick(ComboBoxWithTable* box, int code) {
    ASSERT_TRUE(box->setCurrentCode(code)) << code;
    emit box->activated(box->currentIndex());
}

// A key pressed and released on the widget that has the focus.
inline void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr);
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(target, &event);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(target, &release);
}

// A fresh setup at its defaults, applied to the terminal, with the dialogs' option lists built.
class SetupDialogTest : public MelvoroHomeTest {
protected:
    void SetUp() override {
        MelvoroHomeTest::SetUp();
        reset_setup_to_defaults();
        apply_all_setup_values();
        build_setup_option_lists();
        collect_setup_values();
    }

    // A setup changed from the defaults and applied, as a loaded setup file would be.
    static void arrange(std::initializer_list<std::pair<int, int>> values) {
        for (const auto& [key, value] : values)
            set_setup_value(key, value);
        apply_all_setup_values();
        collect_setup_values();
    }

    // The setup file saved under the name in the home folder, read whole.
    std::string saved(const char* name) {
        const std::string base = home + "/" + name;
        EXPECT_TRUE(save_setup_file(base.c_str()));
        return slurp(base + ".mvs");
    }

    static bool storeUnchangedFrom(const SetupRecord& before) {
        return std::memcmp(&before, &get_setup_record(), sizeof before) == 0;
    }
};
