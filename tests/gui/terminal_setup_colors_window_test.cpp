// The Colors page of the Terminal Setup dialog over a running VT session: the session window is
// the preview, so a swatch click recolours the screen at once, Cancel brings the old colours
// back, OK keeps them for the saved setup, and "Defaults" resets colours and options.
#include <QAbstractButton>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

#include "engine/color_table.h"
#include "display/display_bracket.h"
#include "engine/cell_metrics.h"
#include "engine/send_path.h"
#include "engine/term_modes.h"
#include "gui/qt/terminal_setup_form.h"
#include "gui/qt/terminal_window.h"
#include "main_window_fixture.h"
#include "settings/settings_store.h"
#include "settings/setup_file.h"
#include "setup_form_helpers.h"

namespace {

constexpr int kBoldSlot = 8;
constexpr int kRed = 5;
constexpr Term_Mode_Type kModeEnableUnderline = 32;
constexpr Term_Mode_Type kModeColorFrame = 311;

class ColorsWindowTest : public MainWindowTest {
protected:
    // A session with bold text in row 1, columns 1 to 6.
    void startWithBoldText() {
        ASSERT_TRUE(start());
        const std::string text = "\x1b[1mHHHHHH\x1b[0m\r\n";
        sys_display_start_put_text();
        emulate_host_data(reinterpret_cast<const uint8_t*>(text.data()),
                          static_cast<int>(text.size()));
        sys_display_end_put_text();
        settle();
    }

    // The pixels of the canvas as the window shows them, in row 1, columns 1 to 6.
    QImage boldCells() const {
        int x = 0;
        int y = 0;
        cell_to_pixel(1, 1, &x, &y, 0);
        const QImage shown = window->terminalWidget()->grab().toImage();
        return shown.copy(x, y, 6 * get_cell_width(), get_cell_height());
    }

    static int pixelsOf(const QImage& image, QRgb rgb) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                n += (image.pixel(x, y) & 0xFFFFFF) == (rgb & 0xFFFFFF);
        return n;
    }

    std::string colorsSection(const char* name) const {
        const std::string base = home + "/" + name;
        EXPECT_TRUE(save_setup_file(base.c_str()));
        const std::string text = slurp(base + ".mvs");
        const std::size_t at = text.find("[Colors]");
        if (at == std::string::npos)
            return "";
        return text.substr(at, text.find("\n[", at + 1) - at);
    }

    static void openOnColors(TerminalSetupForm& form) {
        form.show();
        setCurrentTabPage(form.tabs(), form.page("Colors"));
        QApplication::processEvents();
    }

    static void pressSwatch(TerminalSetupForm& form, const char* name) {
        auto* swatch = child<QWidget>(&form, name);
        const QPointF at(5, 5);
        QMouseEvent press(QEvent::MouseButtonPress, at, swatch->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(swatch, &press);
    }
};

TEST_F(ColorsWindowTest, SwatchRecoloursTheSessionAtOnceAndCancelRestores) {
    startWithBoldText();
    const QImage before = boldCells();
    const QRgb red = qRgb(255, 0, 0);
    ASSERT_EQ(pixelsOf(before, red), 0);
    {
        TerminalSetupForm form(window.get());
        openOnColors(form);
        ASSERT_TRUE(child<ListBoxWithTable>(&form, "LBAttributes")->setCurrentCode(kBoldSlot));
        pressSwatch(form, QString("TextColor%1").arg(kRed).toLatin1().constData());
        EXPECT_EQ(color_get_fg_index(kBoldSlot), kRed);
        EXPECT_GT(pixelsOf(boldCells(), red), 0) << "the bold text is red in the window";
        const QPalette sample = child<QLabel>(&form, "LBLSample")->palette();
        EXPECT_EQ(sample.color(QPalette::WindowText), QColor(255, 0, 0));
        const uint32_t bg = color_slot_bg_rgb(kBoldSlot);
        EXPECT_EQ(sample.color(QPalette::Window),
                  QColor(bg & 0xFF, (bg >> 8) & 0xFF, (bg >> 16) & 0xFF));
        child<QPushButton>(&form, "PBCancel")->click();
    }
    EXPECT_NE(color_get_fg_index(kBoldSlot), kRed);
    EXPECT_EQ(boldCells(), before) << "Cancel brings the old pixels back";
}

TEST_F(ColorsWindowTest, OkKeepsTheColoursForTheSavedSetup) {
    startWithBoldText();
    const std::string before = colorsSection("before");
    ASSERT_FALSE(before.empty());
    set_setup_modified(false);
    {
        TerminalSetupForm form(window.get());
        openOnColors(form);
        ASSERT_TRUE(child<ListBoxWithTable>(&form, "LBAttributes")->setCurrentCode(kBoldSlot));
        pressSwatch(form, "BackgroundColor13");
        form.slotAccept();
    }
    EXPECT_TRUE(is_setup_modified());
    EXPECT_EQ(color_get_bg_index(kBoldSlot), 13);
    const std::string after = colorsSection("after");
    EXPECT_NE(after, before);
    EXPECT_EQ(colorsSection("again"), after);
}

// Cancel restores the colours but, as the options are terminal modes applied at once, leaves
// them in effect; "Defaults" resets both, and only on the Colors page.
TEST_F(ColorsWindowTest, OptionsStayAfterCancelAndDefaultsResetThem) {
    startWithBoldText();
    {
        TerminalSetupForm form(window.get());
        openOnColors(form);
        child<QAbstractButton>(&form, "CHKEnableUnderline")->setChecked(true);
        child<QAbstractButton>(&form, "CHKEnableUnderline")->click();
        child<QAbstractButton>(&form, "CHKColorFrame")->setChecked(false);
        child<QAbstractButton>(&form, "CHKColorFrame")->click();
        form.slotReject();
    }
    EXPECT_FALSE(is_term_mode_on(kModeEnableUnderline));
    EXPECT_TRUE(is_term_mode_on(kModeColorFrame));

    TerminalSetupForm form(window.get());
    openOnColors(form);
    EXPECT_FALSE(child<QAbstractButton>(&form, "CHKEnableUnderline")->isChecked())
        << "the next opening shows the options in effect";
    ASSERT_TRUE(child<ListBoxWithTable>(&form, "LBAttributes")->setCurrentCode(kBoldSlot));
    pressSwatch(form, "TextColor5");
    setCurrentTabPage(form.tabs(), form.page("General"));
    form.slotSetDefaults();
    EXPECT_EQ(color_get_fg_index(kBoldSlot), kRed) << "Defaults acts only on the Colors page";
    setCurrentTabPage(form.tabs(), form.page("Colors"));
    child<QPushButton>(&form, "PBDefaults")->click();
    EXPECT_EQ(color_get_fg_index(kBoldSlot), color_default_fg[kBoldSlot]);
    for (const char* name : {"CHKEnableUnderline", "CHKEnableBlink", "CHKColumnSeparator"})
        EXPECT_TRUE(child<QAbstractButton>(&form, name)->isChecked()) << name;
    for (const char* name : {"CHKColorFrame", "CHKAnsi8Colors"})
        EXPECT_FALSE(child<QAbstractButton>(&form, name)->isChecked()) << name;
    EXPECT_EQ(child<ComboBoxWithTable>(&form, "CBColorMode")->currentText(),
              QString("Default Colors"));
    EXPECT_TRUE(is_term_mode_on(kModeEnableUnderline));
    EXPECT_FALSE(is_term_mode_on(kModeColorFrame));
    form.slotAccept();
    EXPECT_EQ(get_setup_value(88), 3);
    EXPECT_TRUE(is_setup_value_on(50));
}

}  // namespace
