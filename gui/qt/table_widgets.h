// Drop-down lists and row lists filled from {name, code} tables. Item i of the widget is entry i
// of its table, so a dialog reads back the code of the chosen entry, never its text or position.
// Both widgets also know whether the user has picked an entry since the last fill: a stored code
// that the table does not offer is written back as it was unless the user chose something else
// (codeToStore).
#pragma once

#include <vector>

#include "engine/terminal_ids.h"
#include "gui/qt/widgets.h"
#include "settings/param_table.h"

// The codes of the entries a widget was filled from, and what its dialog should store.
class TableCodes {
public:
    // 0 before any fill; -1 without a current item; else the code of the entry at row.
    int codeAt(int row) const;
    // The code the last fill asked for when no entry carries it and the user has picked nothing
    // since; otherwise codeAt(row).
    int codeToStore(int row) const;
    // The position of the last entry carrying code; -1 when none does.
    int rowOf(int code) const;

    void begin(int requestedCode);
    void add(int code) { codes_.push_back(code); }
    bool filled() const { return filled_; }
    void markPicked() { picked_ = true; }
    bool picked() const { return picked_; }

private:
    std::vector<int> codes_;
    int requested_ = 0;
    bool filled_ = false;
    bool picked_ = false;
};

class ComboBoxWithTable : public ComboBox {
    Q_OBJECT
public:
    // A non-editable box; with a receiver and slot its activated(int) runs the slot.
    ComboBoxWithTable(QWidget* parent, const QRect& rect, QObject* receiver = nullptr,
                      const char* slot = nullptr);

    // Fills the box from a keyword table (names translated) or from a choice list (texts used as
    // they are); "%d %s" with numbered. The entry carrying code becomes current (the last one
    // when several do), else the first item. A null table changes nothing.
    void fill(const ParamTable<char>* table, int code, bool numbered = false);
    void fill(const OptionEntry* list, int code, bool numbered = false);

    int currentCode() const { return codes_.codeAt(currentIndex()); }
    int codeToStore() const { return codes_.codeToStore(currentIndex()); }
    // Makes the entry carrying code current, as a pick would; false when none does.
    bool setCurrentCode(int code);
    // Shows the entry carrying code without counting as a pick, so that a code the last fill
    // asked for and the table lacks is still the one to store; false when no entry carries it.
    bool showCode(int code);

private:
    void begin(int code);
    void finish(int code);

    TableCodes codes_;
    bool filling_ = false;
};

class ListBoxWithTable : public ListBox {
    Q_OBJECT
public:
    ListBoxWithTable(QWidget* parent, const QRect& rect);

    void fill(const ParamTable<char>* table, int code);
    void fill(const OptionEntry* list, int code);

    int currentCode() const { return codes_.codeAt(currentRow()); }
    int codeToStore() const { return codes_.codeToStore(currentRow()); }
    bool setCurrentCode(int code);

private:
    void begin(int code);
    void finish(int code);

    TableCodes codes_;
    bool filling_ = false;
};
