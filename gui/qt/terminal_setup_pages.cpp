// The Printer, Tab and Colors pages of the Terminal Setup dialog: their widgets and the rules
// between them. Their values move to and from the settings store with the other pages'
// (terminal_setup_exchange.cpp); the colours and the six colour options are the exception, as
// they change the running terminal at once so that the session window shows what they do.
#include <QIntValidator>
#include <QScrollBar>

#include <vector>

#include "engine/color_table.h"
#include "display/display_bracket.h"
#include "engine/repaint.h"
#include "engine/term_modes.h"
#include "engine/terminal_ids.h"
#include "gui/qt/adv_printer_form.h"
#include "gui/qt/gui_services.h"
#include "gui/qt/main_window.h"
#include "gui/qt/serial_form.h"
#include "gui/qt/terminal_setup_form.h"
#include "gui/qt/terminal_setup_widgets.h"
#include "settings/settings_store.h"

namespace {

// Print device codes.
constexpr int kDeviceNone = 0;
// slotCbPrintDeviceChanged treats every code other than the five named here as printing to a file,
// so a new kind of device needs its own case there.
constexpr int kDevicePrintManager = 1;
constexpr int kDeviceName = 2;
constexpr int kDeviceSerial = 4;
constexpr int kDeviceAux = 8;
// The serial dialog's kinds of port.
constexpr int kSerialPrinterPort = 1;
// slotSerialPortDetails passes this kind for any device code other than kDeviceSerial.
constexpr int kAuxPort = 2;

// The terminal modes the colour options change at once.
constexpr Term_Mode_Type kModeEnableBlink = 31;
constexpr Term_Mode_Type kModeEnableUnderline = 32;
// Unlike the other five, this mode holds one of the codes in kColorModes rather than on or off, so
// it is written with set_term_mode_value.
constexpr Term_Mode_Type kModeColors = 33;
constexpr Term_Mode_Type kModeColumnSeparator = 281;
constexpr Term_Mode_Type kModeColorFrame = 311;
constexpr Term_Mode_Type kModeAnsi8Colors = 312;

// This is a code from kColorModes, not a row number: the entry stands first in the list but has
// the value 3.
constexpr int kDefaultColors = 3;

// The rows are in the order the user sees, and their codes run 3, 0, 2, 1. Go from a choice to a
// mode through the code, never through the row. The row with the null name ends the table.
const ParamTable<char> kColorModes[] = {{"Default Colors", kDefaultColors},
                                        {"Attribute Colors", 0},
                                        {"ANSI Colors ", 2},
                                        {"Attribute & ANSI Colors", 1},
                                        {nullptr, 0}};

// Returns the widget it was given with its own type kept, so that a widget can be created, named
// and stored in a typed member in one expression. The name is read as Latin-1.
template <typename W>
W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The graphical look's slots are named after the program in the dialog.
const char* shownSlotName(int slot, const char* name) {
    // Only the shown text differs; the slot code stays the same. The result is either a literal or
    // the pointer passed in, so there is nothing to free.
    switch (slot) {
        case SLOT_DORVANE_BACKGROUND: return "Melvoro GUI Background";
        case SLOT_DORVANE_BUTTON: return "Melvoro GUI Button";
        case SLOT_DORVANE_EDIT_BOX: return "Melvoro GUI Edit Box";
        default: return name;
    }
}

// The attribute list of a model: the colour table's slot names, as the dialog shows them.
const ParamTable<char>* attributeList(int model) {
    // One list for each colour name table, built at the first request and kept for the rest of the
    // run. A list is not changed once filled, so the pointers handed out stay valid.
    static std::vector<ParamTable<char>> lists[3];
    const ParamTable<char>* names = color_attr_names_for_class(model);
    // Index 1 is for the 3270 names, 2 for the 5250 names and 0 for whatever other table the model
    // gets. A further name table would need its own index, or it would share list 0 with the first
    // one that filled it.
    const int which = names == color_names_3270 ? 1 : names == color_names_5250 ? 2 : 0;
    std::vector<ParamTable<char>>& list = lists[which];
    if (list.empty()) {
        for (const ParamTable<char>* e = names; e->name; ++e)
            list.push_back({shownSlotName(e->code, e->name), e->code});
        // The source loop stops before the row with the null name, so the end mark has to be added
        // again for readers of the copy.
        list.push_back({nullptr, 0});
    }
    return list.data();
}

}  // namespace

const ParamTable<char>* colorModeList() { return kColorModes; }

// ---- Printer page.

void TerminalSetupForm::buildPrinterPage(TabPage* page) {
    auto* device = named(new GroupBox(page, QRect(5, 5, 280, 85), "Print Device"),
                         "GBPrintDevice");
    // The slot uses details_ and the widgets of the Device group, which are created further down.
    // The choice in this combo box must therefore not change before this method has finished.
    printDevice_ = named(new ComboBoxWithTable(device, QRect(10, 22, 170, 20), this,
                                               SLOT(slotCbPrintDeviceChanged())),
                         "CBPrintDevice");
    details_ = named(new PushButton(device, QRect(10, 54, 80, 20), "&Details", this,
                                    SLOT(slotSerialPortDetails())),
                     "PBDetails");

    auto* options = named(new GroupBox(page, QRect(290, 5, 285, 150), nullptr),
                          "GBPrinterOptions");
    useFormFeed_ = named(new CheckBox(options, QRect(10, 15, 265, 22), "Use Form Feed", nullptr,
                                      nullptr),
                         "CHKUseFormFeed");
    lfCrlf_ = named(new CheckBox(options, QRect(10, 40, 265, 22), "LF->CRLF", nullptr, nullptr),
                    "CHKLfCrlf");
    graphicsAsText_ = named(new CheckBox(options, QRect(10, 65, 265, 22),
                                         "Print Line Graphics as Text", nullptr, nullptr),
                            "CHKGraphicsAsText");
    printProgram_ = named(new ComboBoxWithTable(options, QRect(10, 93, 80, 20)),
                          "CBPrintProgram");
    bypassFilter_ = named(new CheckBox(options, QRect(10, 120, 265, 22), "Bypass OS Print Filter",
                                       nullptr, nullptr),
                          "CHKBypassFilter");

    auto* target = named(new GroupBox(page, QRect(5, 95, 280, 120), "Device"), "GBPrintTarget");
    // The text is only a starting value: slotCbPrintDeviceChanged switches it between "File Name"
    // and "Device Name", as one field serves for both.
    deviceNameLabel_ = named(new Label(target, QRect(10, 20, 260, 20), "File Name"),
                             "LBLDeviceName");
    // The length limit comes from the setting the field is stored under, so the two cannot drift
    // apart.
    printFileName_ = named(new LineEdit(target, QRect(10, 42, 260, 20),
                                        setup_string_limit(SK_PRINT_FILE_NAME), "lpt1", nullptr,
                                        nullptr),
                           "LEPrintFileName");
    fileCreationLabel_ = named(new Label(target, QRect(10, 70, 260, 20), "File Creation"),
                               "LBLFileCreation");
    QRect rect(10, 92, 100, 22);
    append_ = named(new RadioButton(target, rect, QPoint(110, 0), "Append", nullptr, nullptr),
                    "RBAppend");
    overwrite_ = named(new RadioButton(target, rect, QPoint(110, 0), "Overwrite", nullptr,
                                       nullptr),
                       "RBOverwrite");

    auto* conversion = named(new GroupBox(page, QRect(290, 160, 285, 125), nullptr),
                             "GBPrintConversion");
    // This label and the two below are kept in members because adaptPrinterAndColorsToModel greys
    // them out together with their combo boxes.
    screenConversionLabel_ = new Label(conversion, QRect(10, 15, 185, 20),
                                       "Print Screen Data Conversion");
    screenConversion_ = named(new ComboBoxWithTable(conversion, QRect(195, 15, 80, 20)),
                              "CBScreenConversion");
    slaveConversionLabel_ = new Label(conversion, QRect(10, 43, 185, 20),
                                      "Slave Printer Data Conversion");
    slaveConversion_ = named(new ComboBoxWithTable(conversion, QRect(195, 43, 80, 20)),
                             "CBSlaveConversion");
    delimiterLabel_ = new Label(conversion, QRect(10, 71, 185, 20), "Slave Printer Job Delimiter");
    jobDelimiter_ = named(new ComboBoxWithTable(conversion, QRect(195, 71, 80, 20)),
                          "CBJobDelimiter");
    // No model switches the closing delay off, so its label needs no member; the group box owns
    // it.
    new Label(conversion, QRect(10, 99, 185, 20), "Delay for Print Closing (Seconds)");
    closeDelay_ = named(new ComboBoxWithTable(conversion, QRect(195, 99, 80, 20)),
                        "CBCloseDelay");

    // A frameless holder, so that Tab reaches the button after the groups.
    auto* advanced = named(new QWidget(page), "GBAdvancedPrinting");
    advanced->setGeometry(5, 295, 160, 30);
    named(new PushButton(advanced, QRect(4, 4, 140, 22), "Advanced Printing", this,
                         SLOT(slotAdPrintShow())),
          "PBAdvancedPrinting");
}

// Starts from everything disabled and then enables what the chosen device uses, so nothing is left
// over from the previous choice. A new widget that depends on the device belongs in this first
// list as well as in its case.
void TerminalSetupForm::slotCbPrintDeviceChanged() {
    for (QWidget* w : {static_cast<QWidget*>(details_), static_cast<QWidget*>(deviceNameLabel_),
                       static_cast<QWidget*>(printFileName_),
                       static_cast<QWidget*>(fileCreationLabel_), static_cast<QWidget*>(append_),
                       static_cast<QWidget*>(overwrite_)})
        w->setEnabled(false);
    switch (printDevice_->currentCode()) {
        case kDeviceNone:
        case kDevicePrintManager: break;
        // A named device takes a name but has no file to append to or overwrite, so the file
        // creation choice stays disabled.
        case kDeviceName:
            deviceNameLabel_->setText(::tr("Device Name"));
            deviceNameLabel_->setEnabled(true);
            printFileName_->setEnabled(true);
            break;
        case kDeviceSerial:
        case kDeviceAux: details_->setEnabled(true); break;
        // Any other code means a file, which needs both the name and the choice between appending
        // and overwriting.
        default:
            deviceNameLabel_->setText(::tr("File Name"));
            for (QWidget* w : {static_cast<QWidget*>(deviceNameLabel_),
                               static_cast<QWidget*>(printFileName_),
                               static_cast<QWidget*>(fileCreationLabel_),
                               static_cast<QWidget*>(append_), static_cast<QWidget*>(overwrite_)})
                w->setEnabled(true);
            break;
    }
}

void TerminalSetupForm::slotSerialPortDetails() {
    // The Details button is enabled only for the serial and auxiliary devices, so a code that is
    // not serial is the auxiliary one here.
    runSerialForm(printDevice_->currentCode() == kDeviceSerial ? kSerialPrinterPort : kAuxPort);
}

void TerminalSetupForm::slotAdPrintShow() {
    // The form lives on the stack and exec() blocks until it is closed, so it is gone when this
    // slot returns. The model is the one checked in the dialog at this moment.
    AdvPrinterDialogForm form(this, terminalModelName(checkedModel()));
    form.exec();
}

// ---- Tab page.

void TerminalSetupForm::buildTabPage(TabPage* page) {
    auto* stops = named(new GroupBox(page, QRect(5, 5, 575, 150), "Tab Stops"), "GBTabStops");
    named(new PushButton(stops, QRect(10, 24, 80, 22), "Set Every", this, SLOT(slotSetEvery())),
          "PBSetEvery");
    tabInterval_ = named(new LineEdit(stops, QRect(100, 25, 50, 20), 4, nullptr, nullptr, nullptr),
                         "LETabInterval");
    // The line edit owns the validator. It sets no range, so zero, a minus sign or an empty field
    // can still be there when the button is pressed; slotSetEvery checks for these itself.
    tabInterval_->setValidator(new QIntValidator(tabInterval_));
    named(new PushButton(stops, QRect(170, 24, 80, 22), "&Clear All", this, SLOT(slotClearAll())),
          "PBClearAll");
    // The label only draws the sunken frame around the ruler. It is created before the ruler so
    // that the ruler lies on top of it, and its height of 80 is provisional until the ruler's
    // height is known.
    auto* border = new Label(stops, QRect(10, 58, 555, 80), nullptr);
    border->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    ruler_ = named(new TarminalTabs(stops), "TETabRuler");
    // The ruler must hold the digits, the marker row and the scroll bar, whose height depends on
    // the style. With a scroll bar of 16 pixels this gives 32 + 16 + 16 = 64.
    const int height = TarminalTabs::kMarkerTop + TarminalTabs::kMarkerHeight +
                       ruler_->horizontalScrollBar()->sizeHint().height();
    // The frame is one pixel larger than the ruler on each side. For a height of 64 it is 66 high
    // and ends at 124, and the group box, 58 + 64 + 12 = 134 high, leaves 10 pixels below it.
    border->setGeometry(10, 58, 555, height + 2);
    ruler_->setGeometry(11, 59, 553, height);
    ruler_->setPlainText(TarminalTabs::rulerText());
    ruler_->setReadOnly(true);
    // The ruler is worked with the mouse only, so the Tab key passes it by.
    ruler_->setFocusPolicy(Qt::NoFocus);
    stops->setFixedHeight(58 + height + 12);
}

void TerminalSetupForm::slotClearAll() {
    // Positions count from 0, so 0 to 131 cover the columns 1 to 132.
    for (int k = 0; k < TarminalTabs::kColumns; ++k)
        ruler_->marker(k)->setStop(false);
}

void TerminalSetupForm::slotSetEvery() {
    // The old stops go before the interval is checked, so an interval that is refused leaves the
    // ruler without any stops.
    slotClearAll();
    bool ok = false;
    const int n = tabInterval_->text().trimmed().toInt(&ok);
    if (!ok || n <= 0 || n >= TarminalTabs::kColumns)
        return;
    // A position is one less than its column: an interval of 8 marks the positions 8, 16 and so on
    // to 128, which are the columns 9, 17 and so on to 129. Column 1 gets no stop.
    for (int position = n; position < TarminalTabs::kColumns; position += n)
        ruler_->marker(position)->setStop(true);
}

// ---- Colors page.

void TerminalSetupForm::buildColorsPage(TabPage* page) {
    auto* sampleGroup = named(new GroupBox(page, QRect(5, 5, 275, 75), nullptr), "GBSample");
    sample_ = named(new QLabel(::tr("Sample"), sampleGroup), "LBLSample");
    sample_->setGeometry(10, 12, 255, 55);
    sample_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    sample_->setLineWidth(2);
    // Without this the label would not paint its Window colour, and slotColorPreview could not
    // show the slot's background.
    sample_->setAutoFillBackground(true);
    sample_->setFont(QFont(QStringLiteral("Helvetica"), 24));
    sample_->setAlignment(Qt::AlignCenter);

    auto* options = named(new GroupBox(page, QRect(290, 5, 285, 110), nullptr), "GBColorOptions");
    // All six options share one slot, which writes all of their modes each time, so it need not
    // know which option was changed.
    const char* update = SLOT(slot_update_screen_from_color_setup_dialog());
    enableUnderline_ = named(new CheckBox(options, QRect(10, 15, 130, 22), "Enable Underline",
                                          this, update),
                             "CHKEnableUnderline");
    enableBlink_ = named(new CheckBox(options, QRect(10, 40, 130, 22), "Enable Blink", this,
                                      update),
                         "CHKEnableBlink");
    colorFrame_ = named(new CheckBox(options, QRect(10, 65, 130, 22), "Color Frame", this, update),
                        "CHKColorFrame");
    ansi8Colors_ = named(new CheckBox(options, QRect(145, 15, 135, 22), "ANSI 8 Color Mode", this,
                                      update),
                         "CHKAnsi8Colors");
    colorMode_ = named(new ComboBoxWithTable(options, QRect(145, 42, 130, 20), this, update),
                       "CBColorMode");
    // This box lies in the same place as the colour mode list, so only one of the two may be
    // visible at a time; adaptPrinterAndColorsToModel sees to that.
    columnSeparator_ = named(new CheckBox(options, QRect(145, 40, 135, 22),
                                          "Show Column Separator", this, update),
                             "CHKColumnSeparator");

    auto* select = named(new GroupBox(page, QRect(5, 85, 275, 250), "Select Attribute"),
                         "GBSelectAttribute");
    attributes_ = named(new ListBoxWithTable(select, QRect(10, 20, 255, 220)), "LBAttributes");
    // Moving to another attribute by mouse, keyboard or code all ends in slotShowPreview, which
    // brings the swatches and the sample into line.
    connect(attributes_, &QListWidget::currentRowChanged, this,
            &TerminalSetupForm::slotShowPreview);

    textColors_ = named(new GroupBox(page, QRect(290, 120, 140, 215), "Text"), "GBTextColors");
    backgroundColors_ = named(new GroupBox(page, QRect(435, 120, 140, 215), "Background"),
                              "GBBackgroundColors");
    // One selection frame for each group, moved from swatch to swatch. Both stay hidden until
    // swatchPress places them for the first time.
    textSelection_ = new QFrame(textColors_);
    backgroundSelection_ = new QFrame(backgroundColors_);
    for (QFrame* frame : {textSelection_, backgroundSelection_}) {
        frame->setFrameStyle(QFrame::Box | QFrame::Plain);
        frame->setLineWidth(1);
        // The frame covers the whole area of its swatch, so it must let mouse presses through.
        frame->setAttribute(Qt::WA_TransparentForMouseEvents);
        frame->hide();
    }
    for (int i = 0; i < 16; ++i) {
        // Four swatches to a row, 30 pixels apart across and 50 down. Index 5 is column 1 of row
        // 1, at x = 40 and y = 70.
        const QRect place(10 + 30 * (i % 4), 20 + 50 * (i / 4), 21, 30);
        textSwatches_[i] = new ColorFrameText(textColors_, place, i);
        textSwatches_[i]->setObjectName(QStringLiteral("TextColor%1").arg(i));
        backgroundSwatches_[i] = new ColorFrameBg(backgroundColors_, place, i);
        backgroundSwatches_[i]->setObjectName(QStringLiteral("BackgroundColor%1").arg(i));
        for (ColorFrame* swatch : {textSwatches_[i], backgroundSwatches_[i]})
            connect(swatch, &ColorFrame::pressed, this, &TerminalSetupForm::slotColorPreview);
    }
    // The frames go beneath the swatches, so that only the one-pixel edge that stands out around
    // the selected swatch can be seen.
    textSelection_->lower();
    backgroundSelection_->lower();
}

// Redraws the whole screen inside a display bracket; the start and end calls must stay paired.
void TerminalSetupForm::refreshTerminal() {
    sys_display_start_put_text();
    refresh_screen();
    sys_display_end_put_text();
}

void TerminalSetupForm::slotSetColorAttrib() {
    // Each class of model has its own attribute names, so the list is filled again from the
    // checked model.
    attributes_->fill(attributeList(checkedModel()), SLOT_NORMAL);
    if (attributes_->currentRow() < 0 && attributes_->count() > 0)
        attributes_->setCurrentRow(0);
    // Called directly, so that the preview is right whether or not filling the list emitted
    // currentRowChanged. The same row can stand for another slot in the new list.
    slotShowPreview();
}

void TerminalSetupForm::slotSetIBM3270ColorAttrib() { slotSetColorAttrib(); }

void TerminalSetupForm::slotSetIBM5250ColorAttrib() { slotSetColorAttrib(); }

// Marks a swatch as the selected one of its group. With withEvent true, as for a mouse press, it
// first stores the colour in the current attribute; slotShowPreview passes false, to show the
// present colours without changing them.
void TerminalSetupForm::swatchPress(ColorFrame* swatch, bool withEvent) {
    if (!swatch)
        return;
    const bool text = swatch->forText();
    if (withEvent && attributes_->currentRow() >= 0) {
        const int slot = attributes_->currentCode();
        if (text)
            color_set_fg_index(slot, swatch->TermColorsIndex);
        else
            color_set_bg_index(slot, swatch->TermColorsIndex);
        refreshTerminal();
    }
    // A reference to the member itself, so that the assignment below updates the selection of the
    // right group.
    ColorFrame*& selected = text ? selectedText_ : selectedBackground_;
    if (selected != swatch) {
        selected = swatch;
        QFrame* frame = text ? textSelection_ : backgroundSelection_;
        // One pixel is added on each side: the swatch at (40, 70), 21 by 30, gets a frame at (39,
        // 69), 23 by 32.
        frame->setGeometry(swatch->geometry().adjusted(-1, -1, 1, 1));
        frame->show();
        // The first selections, made while the dialog is being built, must not count as a change.
        if (!constructing_)
            setRelayoutFlag();
    }
    // This comes last because slotColorPreview reads the colour table, which must already hold the
    // new colour.
    if (withEvent)
        emit swatch->pressed();
}

void TerminalSetupForm::slotColorPreview() {
    if (attributes_->currentRow() < 0)
        return;
    const int slot = attributes_->currentCode();
    QPalette colors = sample_->palette();
    // The colours come from the slot in the colour table and not from the selected swatches, so
    // the sample shows what the terminal draws with.
    colors.setColor(QPalette::WindowText, ColorFrame::rgbColor(color_slot_fg_rgb(slot)));
    colors.setColor(QPalette::Window, ColorFrame::rgbColor(color_slot_bg_rgb(slot)));
    // The sunken edge is drawn with these shades. Fixed values keep it the same whatever colours
    // the slot has.
    colors.setColor(QPalette::Light, QColor(255, 255, 255));
    colors.setColor(QPalette::Midlight, QColor(192, 192, 192));
    colors.setColor(QPalette::Dark, QColor(128, 128, 128));
    colors.setColor(QPalette::Mid, QColor(0, 0, 0));
    sample_->setPalette(colors);
}

void TerminalSetupForm::slotShowPreview() {
    if (!attributes_ || attributes_->currentRow() < 0)
        return;
    const int slot = attributes_->currentCode();
    // The frame and GUI background slots offer no text colour, and the cursor ruler offers no
    // background. A disabled group passes no presses to its swatches.
    textColors_->setEnabled(slot != SLOT_FRAME && slot != SLOT_DORVANE_BACKGROUND);
    backgroundColors_->setEnabled(slot != SLOT_CURSOR_RULER);
    const int fg = color_get_fg_index(slot);
    const int bg = color_get_bg_index(slot);
    // The check keeps the index inside the array of 16 swatches; for any other value no swatch is
    // marked.
    if (fg >= 0 && fg < 16)
        swatchPress(textSwatches_[fg], false);
    if (bg >= 0 && bg < 16)
        swatchPress(backgroundSwatches_[bg], false);
    slotColorPreview();
}

void TerminalSetupForm::slot_update_screen_from_color_setup_dialog() {
    // Hidden options are written too, with whatever state their widgets hold. The screen is
    // redrawn once, after all six modes are set.
    change_term_mode(kModeEnableBlink, enableBlink_->isChecked());
    change_term_mode(kModeEnableUnderline, enableUnderline_->isChecked());
    set_term_mode_value(kModeColors, colorMode_->codeToStore());
    change_term_mode(kModeAnsi8Colors, ansi8Colors_->isChecked());
    change_term_mode(kModeColorFrame, colorFrame_->isChecked());
    change_term_mode(kModeColumnSeparator, columnSeparator_->isChecked());
    refreshTerminal();
}

void TerminalSetupForm::slotSetDefaults() {
    // The defaults are for the Colors page only; on another page the call does nothing.
    if (tabs_->currentWidget() != colors_)
        return;
    // The reset also redraws the cells drawn in the normal colours when those change.
    color_reset_table();
    // The table has changed under the selected attribute, so its swatches and the sample are read
    // again.
    slotShowPreview();
    enableUnderline_->setChecked(true);
    enableBlink_->setChecked(true);
    colorMode_->fill(colorModeList(), kDefaultColors);
    colorFrame_->setChecked(false);
    ansi8Colors_->setChecked(false);
    columnSeparator_->setChecked(true);
    // The explicit call passes the defaults on to the terminal once all the widgets hold them,
    // including options that already had their default value.
    slot_update_screen_from_color_setup_dialog();
}

// ---- What the model's class offers on these pages.

void TerminalSetupForm::adaptPrinterAndColorsToModel() {
    // An earlier model may have disabled some of these, so all are enabled before the new model's
    // limits are applied.
    for (QWidget* w : {static_cast<QWidget*>(screenConversionLabel_),
                       static_cast<QWidget*>(screenConversion_),
                       static_cast<QWidget*>(slaveConversionLabel_),
                       static_cast<QWidget*>(slaveConversion_),
                       static_cast<QWidget*>(delimiterLabel_), static_cast<QWidget*>(jobDelimiter_)})
        w->setEnabled(true);
    const int model = checkedModel();
    // Models 19 and 21 lose the print screen conversion, 18 and 20 the slave printer conversion,
    // and all four the job delimiter. Any other model keeps all three.
    const bool printer = model == 19 || model == 21;
    const bool display = model == 18 || model == 20;
    if (printer) {
        screenConversionLabel_->setEnabled(false);
        screenConversion_->setEnabled(false);
    }
    if (display) {
        slaveConversionLabel_->setEnabled(false);
        slaveConversion_->setEnabled(false);
    }
    if (printer || display) {
        delimiterLabel_->setEnabled(false);
        jobDelimiter_->setEnabled(false);
    }
    ansi8Colors_->hide();
    colorMode_->show();
    columnSeparator_->hide();
    // The attribute names depend on the model as well, so the list, the swatches and the sample
    // follow the change.
    slotSetColorAttrib();
}
