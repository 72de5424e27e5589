#include "gui/qt/table_widgets.h"

int TableCodes::codeAt(int row) const {
    if (!filled_)
        return 0;
    if (row < 0 || row >= static_cast<int>(codes_.size()))
        return -1;
    return codes_[static_cast<std::size_t>(row)];
}

int TableCodes::codeToStore(int row) const {
    if (filled_ && !picked_ && rowOf(requested_) < 0)
        return requested_;
    return codeAt(row);
}

int TableCodes::rowOf(int code) const {
    for (int row = static_cast<int>(codes_.size()) - 1; row >= 0; --row)
        if (codes_[static_cast<std::size_t>(row)] == code)
            return row;
    return -1;
}

void TableCodes::begin(int requestedCode) {
    codes_.clear();
    requested_ = requestedCode;
    filled_ = true;
    picked_ = false;
}

ComboBoxWithTable::ComboBoxWithTable(QWidget* parent, const QRect& rect, QObject* receiver,
                                     const char* slot)
    : ComboBox(parent, rect, false, receiver, slot) {
    // Any change of the current item that no fill makes is the user's (or a caller's) choice.
    connect(this, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_)
            codes_.markPicked();
    });
    connect(this, &QComboBox::activated, this, [this] { codes_.markPicked(); });
}

void ComboBoxWithTable::begin(int code) {
    filling_ = true;
    codes_.begin(code);
    clear();
}

void ComboBoxWithTable::finish(int code) {
    const int row = codes_.rowOf(code);
    setCurrentIndex(count() == 0 ? -1 : (row < 0 ? 0 : row));
    filling_ = false;
}

void ComboBoxWithTable::fill(const ParamTable<char>* table, int code, bool numbered) {
    if (!table)
        return;
    begin(code);
    for (const ParamTable<char>* e = table; e->name; ++e) {
        const QString name = ::tr(e->name);
        addItem(numbered ? QString::asprintf("%d %s", e->code, name.toUtf8().constData()) : name);
        codes_.add(e->code);
    }
    finish(code);
}

void ComboBoxWithTable::fill(const OptionEntry* list, int code, bool numbered) {
    if (!list)
        return;
    begin(code);
    for (const OptionEntry* e = list; e->text[0]; ++e) {
        const QString text = QString::fromUtf8(e->text);
        addItem(numbered ? QString::number(e->code) + QLatin1Char(' ') + text : text);
        codes_.add(e->code);
    }
    finish(code);
}

bool ComboBoxWithTable::setCurrentCode(int code) {
    const int row = codes_.rowOf(code);
    if (row < 0)
        return false;
    codes_.markPicked();
    setCurrentIndex(row);
    return true;
}

bool ComboBoxWithTable::showCode(int code) {
    const int row = codes_.rowOf(code);
    if (row < 0)
        return false;
    filling_ = true;
    setCurrentIndex(row);
    filling_ = false;
    return true;
}

ListBoxWithTable::ListBoxWithTable(QWidget* parent, const QRect& rect) : ListBox(parent, rect) {
    connect(this, &QListWidget::currentRowChanged, this, [this] {
        if (!filling_)
            codes_.markPicked();
    });
}

void ListBoxWithTable::begin(int code) {
    filling_ = true;
    codes_.begin(code);
    clear();
}

void ListBoxWithTable::finish(int code) {
    const int row = codes_.rowOf(code);
    setCurrentRow(count() == 0 ? -1 : (row < 0 ? 0 : row));
    filling_ = false;
}

void ListBoxWithTable::fill(const ParamTable<char>* table, int code) {
    if (!table)
        return;
    begin(code);
    for (const ParamTable<char>* e = table; e->name; ++e) {
        addText(e->name);
        codes_.add(e->code);
    }
    finish(code);
}

void ListBoxWithTable::fill(const OptionEntry* list, int code) {
    if (!list)
        return;
    begin(code);
    for (const OptionEntry* e = list; e->text[0]; ++e) {
        addItem(QString::fromUtf8(e->text));
        codes_.add(e->code);
    }
    finish(code);
}

bool ListBoxWithTable::setCurrentCode(int code) {
    const int row = codes_.rowOf(code);
    if (row < 0)
        return false;
    codes_.markPicked();
    setCurrentRow(row);
    return true;
}
