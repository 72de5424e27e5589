// The values of the Advanced Printing Setup dialog to and from the settings store, and the
// record of those settings that a 5250 printer session announces to its host.
#include <QString>

#include <cstring>

#include "comm/socket_table.h"
#include "settings/message_box.h"
#include "engine/terminal_ids.h"
#include "gui/qt/adv_printer_form.h"
#include "gui/qt/table_widgets.h"
#include "gui/qt/widgets.h"
#include "settings/printer_files.h"
#include "settings/settings_store.h"
#include "settings/utf8_cut.h"
#include "transfer/printer_tables.h"

namespace {

// Setup keys of the dialog's settings.
enum : int {
    // These numbers go straight to get_setup_value, set_setup_value and apply_setup_value, so they
    // have to agree with the store's own keys. A key added here for a value that OK saves must
    // also join kStoredValues, or it is written to the store but not applied to the running
    // terminal.
    kPrinterFont = 152,
    kUseHostFont = 154,
    kDrawer1 = 155,
    kDrawer2 = 156,
    kEnvelopeHopper = 157,
    kSupportsCp899 = 158,
    kFormFeed = 159,
    kHostPrintTransform = 160,
    kPrinterCpi = 163,
    kUseHostCpi = 164,
    kPrinterLpi = 165,
    kUseHostLpi = 166,
    kPrinterCols = 167,
    kUseHostCols = 168,
    kPrinterRows = 169,
    kUseHostRows = 170,
    kPageOrientation = 173,
    kPaperSize = 211,
};

// The values OK stores.
constexpr int kStoredValues[] = {
    kPrinterFont, kUseHostFont, kDrawer1,    kDrawer2,     kEnvelopeHopper, kSupportsCp899,
    kFormFeed,    kHostPrintTransform, kPrinterCpi, kUseHostCpi, kPrinterLpi, kUseHostLpi,
    kPrinterCols, kUseHostCols, kPrinterRows, kUseHostRows, kPageOrientation, kPaperSize,
};

// Codes of the source and orientation lists.
constexpr int kUserDefined = 1;
constexpr int kUseHostValue = 2;
constexpr int kIgnore = 0;
// Both orientation codes count as host-only: initAdvPrinterDialog shows them as Ignore when the
// printer is not a 5250 one.
constexpr int kOrientationHost = 3;
constexpr int kOrientationAuto = 4;

// Matched against the form's modelName_ exactly, letter case included; this one test decides which
// option lists are offered and whether the transform can be used at all.
constexpr const char* k5250Printer = "RB5250Printer";
// The printer definition of the model whose transform takes a customizing object.
constexpr const char* kOtherPrinterDefinition = "other";

// The text shown is the pitch itself and the stored value is a thousand times that, so picking
// "12" stores 12000. The null row ends the list.
const ParamTable<char> kPitches[] = {{"5", 5000},   {"10", 10000}, {"12", 12000}, {"15", 15000},
                                     {"17", 17000}, {"20", 20000}, {nullptr, 0}};
// Same scale as the pitches: "6" is stored as 6000.
const ParamTable<char> kSpacings[] = {{"2", 2000}, {"3", 3000},   {"4", 4000}, {"6", 6000},
                                      {"8", 8000}, {"10", 10000}, {nullptr, 0}};
const ParamTable<char> kFormFeeds[] = {
    {"Autocut", 65}, {"Continuous", 67}, {"Cut", 85}, {nullptr, 0}};

// A text field's content as the settings store keeps it: its digits, or 0 for no number.
int numberOf(const QString& text) {
    // toInt refuses empty text, trailing letters and numbers beyond an int, so " 80 " gives 80
    // while "12a" gives 0, not 12.
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

// The limit counts UTF-8 bytes, not characters: with a limit of 10, ten "é" make 20 bytes and are
// refused. The user is told and the text is left in the field to be shortened.
bool fits(const QString& text, int key, const char* field) {
    if (text.toUtf8().size() <= setup_string_limit(key))
        return true;
    const QString message = ::tr("The text of \"%1\" is too long: at most %2 bytes fit.")
                                .arg(::tr(field))
                                .arg(setup_string_limit(key));
    // The temporary byte array lives until the end of this statement, so the pointer is good for
    // this call but must not be kept.
    notice_box(message.toUtf8().constData());
    return false;
}

// A value the lists of this model lack is shown as "Ignore" but kept unless the user picks.
void showIgnoreFor(ComboBoxWithTable* box, int stored, std::initializer_list<int> hostOnly) {
    for (int code : hostOnly)
        if (stored == code)
            box->showCode(kIgnore);
}

}  // namespace

// Loads the store into the widgets and writes no setting. The call to updateAdvPrinterDialog has
// to come last, because it works from what the widgets hold by then.
void initAdvPrinterDialog(AdvPrinterDialogForm* f) {
    const bool is5250 = f->modelName_ == QLatin1String(k5250Printer);
    // The setting may be on while another kind of printer is shown; the box is then unchecked, and
    // acceptAdvPrinterDialog leaves the stored value alone.
    const bool transform = is5250 && is_setup_value_on(kHostPrintTransform);

    f->model_->clear();
    // Rows are added in table order because the list's index is later used as a row of
    // PrinterTypeTable, both for the model's name and for its definition. Sorting or filtering the
    // list would store the wrong model.
    for (int row = 0; PrinterTypeTable[row].description; ++row)
        f->model_->addText(PrinterTypeTable[row].description);
    // Letter case does not tell models apart, as printing looks them up the same way.
    f->model_->setCurrentIndex(printer_type_index(get_setup_string(SK_PRINTER_TYPE),
                                                  PrinterTypeTable));
    // Cleared only after the list is filled and positioned, so that nothing done while loading
    // counts as the user's pick. While it is false, OK keeps the stored name.
    f->modelPicked_ = false;

    f->fontSource_->fill(build_host_font_options(is5250), get_setup_value(kUseHostFont));
    f->font_->fill(printer_font_table, get_setup_value(kPrinterFont), true);
    f->cpi_->fill(kPitches, get_setup_value(kPrinterCpi));
    f->lpi_->fill(kSpacings, get_setup_value(kPrinterLpi));
    const int cpiSource = get_setup_value(kUseHostCpi);
    const int lpiSource = get_setup_value(kUseHostLpi);
    const int orientation = get_setup_value(kPageOrientation);
    f->cpiSource_->fill(build_host_size_options(is5250), cpiSource);
    f->lpiSource_->fill(build_host_size_options(is5250), lpiSource);
    f->orientation_->fill(build_orientation_options(is5250), orientation);
    // A 5250 setup can leave 2 in a pitch source, or 3 or 4 in the orientation, codes that mean
    // nothing to other printers.
    if (!is5250) {
        showIgnoreFor(f->cpiSource_, cpiSource, {kUseHostValue});
        showIgnoreFor(f->lpiSource_, lpiSource, {kUseHostValue});
        showIgnoreFor(f->orientation_, orientation, {kOrientationHost, kOrientationAuto});
    }

    f->pageSize_->fill(setup_option_list(options_paper_size_plain), get_setup_value(kPaperSize));
    f->cols_->setInt(get_setup_value(kPrinterCols));
    f->rows_->setInt(get_setup_value(kPrinterRows));
    f->object_->setText(QString::fromUtf8(get_setup_string(SK_5250_PRINTER_OBJ)));
    f->library_->setText(QString::fromUtf8(get_setup_string(SK_5250_PRINTER_OBJ_LIB)));
    f->transform_->setChecked(transform);
    f->codePage899_->setChecked(is_setup_value_on(kSupportsCp899));
    f->ignoreRows_->setChecked(is_setup_value_on(kUseHostRows));
    f->ignoreCols_->setChecked(is_setup_value_on(kUseHostCols));
    f->formFeed_->fill(kFormFeeds, get_setup_value(kFormFeed));
    f->drawer1_->fill(setup_option_list(options_paper_size), get_setup_value(kDrawer1));
    f->drawer2_->fill(setup_option_list(options_paper_size), get_setup_value(kDrawer2));
    f->envelope_->fill(setup_option_list(options_envelope), get_setup_value(kEnvelopeHopper));

    const QString ignoreText = ::tr(is5250 ? "Use Host Value" : "Ignore");
    f->ignoreRows_->setText(ignoreText);
    f->ignoreCols_->setText(ignoreText);
    updateAdvPrinterDialog(f);
}

// Sets only which widgets are enabled, reading the widgets rather than the store, so it can run
// again after any change. A greyed field keeps its content, and OK still saves it.
void updateAdvPrinterDialog(AdvPrinterDialogForm* f) {
    const bool is5250 = f->modelName_ == QLatin1String(k5250Printer);
    const bool transform = is5250 && f->transform_->isChecked();
    const int row = f->model_->currentIndex();
    // The index is -1 when no model is selected, so it is tested before the definition is looked
    // up.
    const bool other =
        transform && row >= 0 &&
        std::strcmp(printer_model_escape_name(row), kOtherPrinterDefinition) == 0;

    f->transform_->setEnabled(is5250);
    f->formFeedLabel_->setEnabled(is5250 && !transform);
    f->formFeed_->setEnabled(is5250 && !transform);
    // The font goes the other way from the pitches below: the transform opens it whatever its
    // source says, while it closes the pitch fields.
    f->font_->setEnabled(f->fontSource_->currentCode() == kUserDefined || transform);
    // The casts give the list one element type; pointers to different widget classes would not
    // deduce to one.
    for (QWidget* w : {static_cast<QWidget*>(f->fontSource_), static_cast<QWidget*>(f->cpiLabel_),
                       static_cast<QWidget*>(f->lpiLabel_), static_cast<QWidget*>(f->cpiSource_),
                       static_cast<QWidget*>(f->lpiSource_),
                       static_cast<QWidget*>(f->orientationLabel_),
                       static_cast<QWidget*>(f->orientation_)})
        w->setEnabled(!transform);
    f->cpi_->setEnabled(f->cpiSource_->currentCode() == kUserDefined && !transform);
    f->lpi_->setEnabled(f->lpiSource_->currentCode() == kUserDefined && !transform);
    f->colsLabel_->setEnabled(!f->ignoreCols_->isChecked());
    f->cols_->setEnabled(!f->ignoreCols_->isChecked());
    f->rowsLabel_->setEnabled(!f->ignoreRows_->isChecked());
    f->rows_->setEnabled(!f->ignoreRows_->isChecked());
    for (QWidget* w : {static_cast<QWidget*>(f->objectLabel_), static_cast<QWidget*>(f->object_),
                       static_cast<QWidget*>(f->libraryLabel_),
                       static_cast<QWidget*>(f->library_)})
        w->setEnabled(other);
    for (QWidget* w : {static_cast<QWidget*>(f->drawer1Label_), static_cast<QWidget*>(f->drawer1_),
                       static_cast<QWidget*>(f->drawer2Label_), static_cast<QWidget*>(f->drawer2_),
                       static_cast<QWidget*>(f->envelopeLabel_),
                       static_cast<QWidget*>(f->envelope_), static_cast<QWidget*>(f->codePage899_)})
        w->setEnabled(transform);
}

// Both texts are checked before anything is written, so a refusal leaves every setting as it was.
// Only the first text that is too long is reported.
bool acceptAdvPrinterDialog(AdvPrinterDialogForm* f) {
    if (!fits(f->object_->text(), SK_5250_PRINTER_OBJ, "Customizing Object :") ||
        !fits(f->library_->text(), SK_5250_PRINTER_OBJ_LIB, "Library :"))
        return false;
    // The model is stored by its own name, whatever the language shows; a stored name that no
    // row has, or has in other letters, stays until the user picks a model.
    const int row = f->model_->currentIndex();
    if (f->modelPicked_ && row >= 0 && row < PRINTER_TYPE_COUNT)
        set_setup_string(SK_PRINTER_TYPE, PrinterTypeTable[row].description);
    set_setup_string_qs(SK_5250_PRINTER_OBJ, f->object_->text());
    set_setup_string_qs(SK_5250_PRINTER_OBJ_LIB, f->library_->text());
    // Only a 5250 printer dialog shows the transform; another leaves the setting as it is.
    if (f->modelName_ == QLatin1String(k5250Printer))
        update_setup_value_bool(kHostPrintTransform, f->transform_->isChecked());
    // Stored for every printer, unlike the transform: where the box is greyed it still holds the
    // value loaded from the store, so writing it back changes nothing.
    update_setup_value_bool(kSupportsCp899, f->codePage899_->isChecked());
    // The lists are read with codeToStore, not currentCode, so that a host-only code shown as
    // Ignore is not replaced by 0 unless the user chose that.
    set_setup_value(kUseHostCpi, f->cpiSource_->codeToStore());
    set_setup_value(kUseHostLpi, f->lpiSource_->codeToStore());
    set_setup_value(kPrinterCpi, f->cpi_->codeToStore());
    set_setup_value(kPrinterLpi, f->lpi_->codeToStore());
    set_setup_value(kUseHostFont, f->fontSource_->codeToStore());
    set_setup_value(kPageOrientation, f->orientation_->codeToStore());
    set_setup_value(kPaperSize, f->pageSize_->codeToStore());
    set_setup_value(kFormFeed, f->formFeed_->codeToStore());
    set_setup_value(kDrawer1, f->drawer1_->codeToStore());
    set_setup_value(kDrawer2, f->drawer2_->codeToStore());
    set_setup_value(kEnvelopeHopper, f->envelope_->codeToStore());
    set_setup_value(kPrinterFont, f->font_->codeToStore());
    set_setup_value(kPrinterCols, numberOf(f->cols_->text()));
    set_setup_value(kPrinterRows, numberOf(f->rows_->text()));
    update_setup_value_bool(kUseHostRows, f->ignoreRows_->isChecked());
    update_setup_value_bool(kUseHostCols, f->ignoreCols_->isChecked());
    // Print jobs read these through the terminal's modes, which are also what a later reading of
    // the settings (another dialog, saving the setup) starts from; the values take effect now,
    // whatever becomes of the dialog that opened this one.
    for (int key : kStoredValues)
        apply_setup_value(key);
    return true;
}

// The record must point to a HostPrintTransformInfo; null is ignored. Values come from the store,
// not from an open dialog, so edits not yet confirmed with OK are not announced.
void getAdvPrinterSettings(void* record) {
    auto* info = static_cast<HostPrintTransformInfo*>(record);
    if (!info)
        return;
    const int row = printer_type_index(get_setup_string(SK_PRINTER_TYPE), PrinterTypeTable);
    // The size passed is one less than the array, which leaves room for the closing zero; a longer
    // text is cut, here and for the two names below.
    utf8_copy_cut(info->model, printer_model_transform_code(row),
                  static_cast<int>(sizeof info->model) - 1);
    info->font = get_setup_value(kPrinterFont);
    info->form_feed = get_setup_value(kFormFeed);
    utf8_copy_cut(info->customizing_object, get_setup_string(SK_5250_PRINTER_OBJ),
                  static_cast<int>(sizeof info->customizing_object) - 1);
    utf8_copy_cut(info->library, get_setup_string(SK_5250_PRINTER_OBJ_LIB),
                  static_cast<int>(sizeof info->library) - 1);
    info->drawer1 = get_setup_value(kDrawer1);
    info->drawer2 = get_setup_value(kDrawer2);
    info->envelope_hopper = get_setup_value(kEnvelopeHopper);
    // Only this flag says whether the transform is wanted; the other fields are filled in either
    // way.
    info->host_print_transform = is_setup_value_on(kHostPrintTransform) ? 1 : 0;
    info->code_page_899 = is_setup_value_on(kSupportsCp899) ? 1 : 0;
}
