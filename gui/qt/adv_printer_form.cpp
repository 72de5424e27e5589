/*
 * Lays out the dialog at fixed positions and routes its events to three functions defined
 * elsewhere. The constructor makes the widgets, keeps pointers to those needed later, and then has
 * initAdvPrinterDialog fill them. A choice that affects other widgets comes back through a slot to
 * updateAdvPrinterDialog. OK, Return and Enter meet in slotAccept, which closes the dialog only
 * when acceptAdvPrinterDialog agrees. Those three functions are friends and work directly on the
 * member pointers, so the pointers are the state everything here shares.
 */
#include "gui/qt/adv_printer_form.h"

#include <QEvent>
#include <QKeyEvent>

#include "gui/qt/table_widgets.h"
#include "gui/qt/widgets.h"

namespace {

// Hands back the same pointer with its own type, so a widget can be created, named and stored in a
// typed member in one expression.
template <typename W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// What the customizing object and library fields take.
constexpr int kObjectNameLength = 10;

}  // namespace

// Widgets are made in the order Tab visits them: row by row, left to right.
AdvPrinterDialogForm::AdvPrinterDialogForm(QWidget* parent, const QString& modelName)
    : ModalDialog(parent, QSize(500, 525), "Advanced Printing Setup"), modelName_(modelName) {
    setObjectName(QStringLiteral("AdvPrinterDialogForm"));
    // Positions inside a group count from the group's corner: the label at (10, 20) below appears
    // at (20, 25) in the dialog.
    auto* upper = named(new GroupBox(this, QRect(10, 5, 480, 272), nullptr), "GBPrinterUpper");
    new Label(upper, QRect(10, 20, 130, 20), "Printer Type/Model :");
    // SLOT() turns the slot's name into text, so renaming a slot without changing it here still
    // compiles.
    model_ = named(new ComboBox(upper, QRect(145, 20, 320, 20), false, this,
                                SLOT(slotcobPrinterModel())),
                   "CBPrinterModel");
    model_->setMaxVisibleItems(20);

    new Label(upper, QRect(10, 58, 55, 20), "Font :");
    fontSource_ = named(new ComboBoxWithTable(upper, QRect(70, 58, 150, 20), this,
                                              SLOT(slotcbFont())),
                        "CBFontSource");
    font_ = named(new ComboBoxWithTable(upper, QRect(230, 58, 235, 20), this, SLOT(slotcobFont())),
                  "CBFont");

    cpiLabel_ = named(new Label(upper, QRect(10, 96, 55, 20), "CPI :"), "LBLCpi");
    cpiSource_ = named(new ComboBoxWithTable(upper, QRect(70, 96, 150, 20), this,
                                             SLOT(slotcbCPI())),
                       "CBCpiSource");
    // No slot is passed: picking a value here does not run updateAdvPrinterDialog, unlike a change
    // of the source box beside it.
    cpi_ = named(new ComboBoxWithTable(upper, QRect(230, 96, 60, 20)), "CBCpi");
    colsLabel_ = named(new Label(upper, QRect(305, 96, 100, 20), "Printer columns:"), "LBLCols");
    cols_ = named(new LineEdit(upper, QRect(410, 96, 55, 20), 5, nullptr, nullptr, nullptr),
                  "LEPrinterCols");
    ignoreCols_ = named(new CheckBox(upper, QRect(305, 121, 160, 22), "Ignore", this,
                                     SLOT(slotIgnorePrinterCols())),
                        "CHKIgnoreCols");

    // The rows above are 38 apart, but 96 + 38 = 134 would run into the Ignore box, which covers
    // 121 to 143, so this row starts at 156.
    lpiLabel_ = named(new Label(upper, QRect(10, 156, 55, 20), "LPI :"), "LBLLpi");
    lpiSource_ = named(new ComboBoxWithTable(upper, QRect(70, 156, 150, 20), this,
                                             SLOT(slotcbLPI())),
                       "CBLpiSource");
    lpi_ = named(new ComboBoxWithTable(upper, QRect(230, 156, 60, 20)), "CBLpi");
    rowsLabel_ = named(new Label(upper, QRect(305, 156, 100, 20), "Printer rows :"), "LBLRows");
    rows_ = named(new LineEdit(upper, QRect(410, 156, 55, 20), 5, nullptr, nullptr, nullptr),
                  "LEPrinterRows");
    ignoreRows_ = named(new CheckBox(upper, QRect(305, 181, 160, 22), "Ignore", this,
                                     SLOT(slotIgnorePrinterRows())),
                        "CHKIgnoreRows");

    new Label(upper, QRect(10, 215, 200, 20), "Page Size for Text Printing :");
    formFeedLabel_ = named(new Label(upper, QRect(220, 215, 100, 20), "Form Feed :"),
                           "LBLFormFeed");
    orientationLabel_ = named(new Label(upper, QRect(330, 215, 135, 20), "Orientation :"),
                              "LBLOrientation");
    pageSize_ = named(new ComboBoxWithTable(upper, QRect(10, 238, 200, 20)), "CBPageSize");
    formFeed_ = named(new ComboBoxWithTable(upper, QRect(220, 238, 100, 20)), "CBFormFeed");
    orientation_ = named(new ComboBoxWithTable(upper, QRect(330, 238, 135, 20)), "CBOrientation");

    // A child of the dialog, not of a group, so its position counts from the dialog: 284 to 306
    // fits between the upper group's end at 277 and the lower one's start at 312.
    transform_ = named(new CheckBox(this, QRect(20, 284, 300, 22),
                                    "Enable AS/400 Host Print Transform", this,
                                    SLOT(slotHostPrintTransform())),
                       "CHKHostPrintTransform");

    auto* lower = named(new GroupBox(this, QRect(10, 312, 480, 168), nullptr), "GBPrinterLower");
    objectLabel_ = named(new Label(lower, QRect(10, 20, 130, 20), "Customizing Object :"),
                         "LBLCustomObject");
    // The starting text is exactly ten characters long, the whole of kObjectNameLength.
    object_ = named(new LineEdit(lower, QRect(145, 20, 100, 20), kObjectNameLength, "QWPDEFAULT",
                                 nullptr, nullptr),
                    "LECustomObject");
    libraryLabel_ = named(new Label(lower, QRect(260, 20, 70, 20), "Library :"), "LBLLibrary");
    library_ = named(new LineEdit(lower, QRect(335, 20, 100, 20), kObjectNameLength, "*LIBL",
                                  nullptr, nullptr),
                     "LECustomLibrary");
    drawer1Label_ = named(new Label(lower, QRect(10, 52, 130, 20), "Drawer 1 :"), "LBLDrawer1");
    drawer1_ = named(new ComboBoxWithTable(lower, QRect(145, 52, 290, 20)), "CBDrawer1");
    drawer2Label_ = named(new Label(lower, QRect(10, 82, 130, 20), "Drawer 2 :"), "LBLDrawer2");
    drawer2_ = named(new ComboBoxWithTable(lower, QRect(145, 82, 290, 20)), "CBDrawer2");
    envelopeLabel_ = named(new Label(lower, QRect(10, 112, 130, 20), "Envelope Hopper :"),
                           "LBLEnvelope");
    envelope_ = named(new ComboBoxWithTable(lower, QRect(145, 112, 290, 20)), "CBEnvelope");
    codePage899_ = named(new CheckBox(lower, QRect(10, 140, 300, 22),
                                      "Supports ASCII Code-Page 899", nullptr, nullptr),
                         "CHKCodePage899");

    // OK goes to slotAccept, not straight to accept(), so the texts are checked first. Cancel goes
    // to reject() and stores nothing.
    named(new PushButton(this, QRect(110, 492, 80, 22), "OK", this, SLOT(slotAccept()), true),
          "PBOk");
    named(new PushButton(this, QRect(210, 492, 80, 22), "Cancel", this, SLOT(reject())),
          "PBCancel");
    // Help is shown like its neighbours but does nothing.
    named(new PushButton(this, QRect(310, 492, 80, 22), "Help", nullptr, nullptr), "PBHelp")
        ->setEnabled(true);

    // Must stay last: the member pointers are null until the lines above have set them.
    initAdvPrinterDialog(this);
}

// On a refusal the dialog stays open with the entries as typed, ready to be corrected.
void AdvPrinterDialogForm::slotAccept() {
    if (acceptAdvPrinterDialog(this))
        accept();
}

// None of these slots says which widget changed, so the update has to work from the form's present
// state.
void AdvPrinterDialogForm::slotHostPrintTransform() { updateAdvPrinterDialog(this); }
void AdvPrinterDialogForm::slotIgnorePrinterCols() { updateAdvPrinterDialog(this); }
void AdvPrinterDialogForm::slotIgnorePrinterRows() { updateAdvPrinterDialog(this); }
void AdvPrinterDialogForm::slotcobFont() { updateAdvPrinterDialog(this); }
void AdvPrinterDialogForm::slotcbFont() { updateAdvPrinterDialog(this); }
void AdvPrinterDialogForm::slotcbCPI() { updateAdvPrinterDialog(this); }
void AdvPrinterDialogForm::slotcbLPI() { updateAdvPrinterDialog(this); }

void AdvPrinterDialogForm::slotcobPrinterModel() {
    // Set before the update, so that the update already sees that a model was picked.
    modelPicked_ = true;
    updateAdvPrinterDialog(this);
}

void AdvPrinterDialogForm::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter: slotAccept(); break;
        case Qt::Key_Escape: reject(); break;
        // Returns early, so the base class's own decision to accept or ignore the event stands.
        default: ModalDialog::keyPressEvent(event); return;
    }
    event->accept();
}

void AdvPrinterDialogForm::changeEvent(QEvent* event) {
    ModalDialog::changeEvent(event);
    // The pointer is still null if the event arrives before the constructor has made the check
    // box. The base class handles the change first, then this box gets its own 14 point font
    // again.
    if (event->type() == QEvent::ApplicationFontChange && transform_)
        transform_->setFont(QFont(QStringLiteral("adobe-helvetica"), 14));
}
