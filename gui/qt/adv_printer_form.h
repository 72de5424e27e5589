// The Advanced Printing Setup dialog: the printer model, font, pitch, line spacing, page and
// paper settings that print jobs read, and for a 5250 printer session the host print transform
// with its customizing object, paper drawers, envelope hopper and code page 899. The opener names
// the terminal model its radios select; only "RB5250Printer" offers the host's values and the
// transform. Values move between the widgets and the settings store only through the exchange
// functions at the end of this header: loaded when the dialog is built, stored on OK.
#pragma once

#include <QString>

#include "gui/qt/dialogs.h"

class CheckBox;
class ComboBox;
class ComboBoxWithTable;
class Label;
class LineEdit;
class PushButton;
class QEvent;
class QKeyEvent;

class AdvPrinterDialogForm : public ModalDialog {
    Q_OBJECT
public:
    AdvPrinterDialogForm(QWidget* parent, const QString& modelName);

    const QString& modelName() const { return modelName_; }

public slots:
    void slotAccept();
    void slotHostPrintTransform();
    void slotIgnorePrinterCols();
    void slotIgnorePrinterRows();
    void slotcobPrinterModel();
    void slotcobFont();
    void slotcbFont();
    void slotcbCPI();
    void slotcbLPI();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend void initAdvPrinterDialog(AdvPrinterDialogForm* form);
    friend void updateAdvPrinterDialog(AdvPrinterDialogForm* form);
    friend bool acceptAdvPrinterDialog(AdvPrinterDialogForm* form);

    QString modelName_;
    bool modelPicked_ = false;

    ComboBox* model_ = nullptr;
    ComboBoxWithTable* fontSource_ = nullptr;
    ComboBoxWithTable* font_ = nullptr;
    Label* cpiLabel_ = nullptr;
    ComboBoxWithTable* cpiSource_ = nullptr;
    ComboBoxWithTable* cpi_ = nullptr;
    Label* colsLabel_ = nullptr;
    LineEdit* cols_ = nullptr;
    CheckBox* ignoreCols_ = nullptr;
    Label* lpiLabel_ = nullptr;
    ComboBoxWithTable* lpiSource_ = nullptr;
    ComboBoxWithTable* lpi_ = nullptr;
    Label* rowsLabel_ = nullptr;
    LineEdit* rows_ = nullptr;
    CheckBox* ignoreRows_ = nullptr;
    ComboBoxWithTable* pageSize_ = nullptr;
    Label* formFeedLabel_ = nullptr;
    ComboBoxWithTable* formFeed_ = nullptr;
    Label* orientationLabel_ = nullptr;
    ComboBoxWithTable* orientation_ = nullptr;
    CheckBox* transform_ = nullptr;
    Label* objectLabel_ = nullptr;
    LineEdit* object_ = nullptr;
    Label* libraryLabel_ = nullptr;
    LineEdit* library_ = nullptr;
    Label* drawer1Label_ = nullptr;
    ComboBoxWithTable* drawer1_ = nullptr;
    Label* drawer2Label_ = nullptr;
    ComboBoxWithTable* drawer2_ = nullptr;
    Label* envelopeLabel_ = nullptr;
    ComboBoxWithTable* envelope_ = nullptr;
    CheckBox* codePage899_ = nullptr;
};

// Fills the dialog from the settings store for the model it was opened for.
void initAdvPrinterDialog(AdvPrinterDialogForm* form);
// Enables the widgets the current choices leave in use.
void updateAdvPrinterDialog(AdvPrinterDialogForm* form);
// Checks the texts first: one that does not fit its setting is refused with a message naming the
// field, and nothing is stored (false). Otherwise writes every widget to the settings store.
bool acceptAdvPrinterDialog(AdvPrinterDialogForm* form);

// Fills a HostPrintTransformInfo record (socket_table.h) from the settings store for a 5250
// printer session: the host print transform code of the "Printer-Type" model (the first model's
// for a name no model has), the font, form feed, customizing object and library, drawers,
// envelope hopper and the two flags.
void getAdvPrinterSettings(void* record);
