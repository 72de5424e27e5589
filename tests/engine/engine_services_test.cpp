#include "engine/engine_services.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QGuiApplication>
#include <QImage>

#include <cstring>
#include <string>
#include <vector>

#include "engine/color_table.h"
#include "display/display_bracket.h"
#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "settings/hooks.h"
#include "settings/settings_store.h"
#include "support/melvoro_test.h"

namespace {

using EngineServicesTest = MelvoroTest;

// The function works in place: it ends the first word with a terminator and returns the start of
// the next word, or null if only blanks or nothing follow. Blanks inside quotes do not end a word,
// the quotes stay part of it, and an unclosed quote runs to the end of the text.
TEST_F(EngineServicesTest, SkipArgumentWordEndsTheWordAndFindsTheNext) {
    const struct {
        const char* text;
        const char* first;  // the word as terminated
        const char* next;   // null: no next word
    } cases[] = {
        {"alpha  beta gamma", "alpha", "beta gamma"},
        {"alpha", "alpha", nullptr},
        {"alpha   ", "alpha", nullptr},
        {"\"a b\" c", "\"a b\"", "c"},
        {"\"a b\"x  c", "\"a b\"x", "c"},
        {"\"a b c", "\"a b c", nullptr},
        {"", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The word is terminated inside the text itself, so each case needs a writable copy. Read
        // through c_str, that copy then ends where the first word does.
        std::string text = c.text;
        char* next = skip_argument_word(&text[0]);
        EXPECT_STREQ(text.c_str(), c.first);
        if (c.next)
            EXPECT_STREQ(next, c.next);
        else
            EXPECT_EQ(next, nullptr);
    }
}

// A field that is missing from the subject gives an empty value, except "/E=", which gives
// "Unknown".
TEST_F(EngineServicesTest, SubjectFieldsAreCutToTheirBuffer) {
    const char* subject = "/C=US/O=Acme Widgets/CN=host.example.com";
    const struct {
        const char* field;
        const char* value;
    } cases[] = {
        {"/O=", "Acme Widgets"}, {"/CN=", "host.example.com"}, {"/C=", "US"},
        {"/OU=", ""},            {"/ST=", ""},                 {"/L=", ""},
        {"/E=", "Unknown"},
    };
    for (const auto& c : cases) {
        char out[64];
        // No size is passed, so the limit comes from the array itself; a plain pointer would not
        // carry it.
        extract_subject_field(subject, c.field, out);
        EXPECT_STREQ(out, c.value) << c.field;
    }
    // Six bytes hold five characters and the terminator, hence "host.".
    char small[6];
    extract_subject_field(subject, "/CN=", small);
    EXPECT_STREQ(small, "host.");
    // Four bytes leave three for text. Each character here takes two bytes, so the second would
    // need a fourth byte and is dropped whole.
    char tiny[4];
    extract_subject_field("/O=\xC3\xA9\xC3\xA9", "/O=", tiny);
    EXPECT_STREQ(tiny, "\xC3\xA9") << "a character is not cut in half";
}

int polls_left;

TEST_F(EngineServicesTest, FileTransferResultsByProtocol) {
    // The hook reports success each time, so a 0 from start_file_transfer is decided by the
    // protocol and not by the hook.
    hook::sys_start_file_transfer.override_with([](int, const char*, int) { return 1; });
    for (int protocol : {0, 2, 7})
        EXPECT_EQ(start_file_transfer(protocol, "f", 0), 1) << protocol;
    EXPECT_EQ(start_file_transfer(3, "f", 0), 0);

    // Kermit counts as active while polls_left is above 0 and each poll lowers it by one: 3, 2, 1,
    // 0 gives three polls before the call returns.
    polls_left = 3;
    hook::kermit_active.override_with([] { return polls_left > 0; });
    hook::sys_poll_host.override_with([] { --polls_left; });
    EXPECT_EQ(start_file_transfer(5, "f", 1), 0);
    EXPECT_EQ(hook_call_count("sys_poll_host"), 3) << "polled until Kermit was done";
    // Five starts in all: three from the loop, one for protocol 3 and one for protocol 5.
    // Protocols that answer 0 reach the hook too.
    EXPECT_EQ(hook_call_count("sys_start_file_transfer"), 5);
}

// ---- The printer-session panel, drawn into the recording bridge's image.

bool connected;
bool printer_active;

class PrinterPanelTest : public MelvoroTest {
protected:
    // Qt allows one application object per process, so an existing one is reused. The platform is
    // chosen before construction, and argc and argv are static because QGuiApplication keeps
    // referring to them for as long as it lives.
    static void SetUpTestSuite() {
        if (!QGuiApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "engine_tests";
            static char* argv[] = {name, nullptr};
            new QGuiApplication(argc, argv);
        }
    }

    void SetUp() override {
        MelvoroTest::SetUp();
        bridge.image = QImage(400, 200, QImage::Format_RGB32);
        // Magenta is none of the colours looked for, so pixels the panel did not touch are never
        // counted as text.
        bridge.image.fill(Qt::magenta);
        connected = false;
        printer_active = false;
        hook::is_session_connected.override_with([](Session*) { return connected; });
        hook::session_get_device_name.override_with([](Session*) { return "PRT01"; });
        hook::ibm_printer_is_active.override_with([] { return printer_active; });
        hook::ibm_printer_bytes_received.override_with([] { return 1234; });
    }

    void draw() {
        sys_display_start_put_text();
        draw_printer_session_panel(0, 0, 400, 200);
        sys_display_end_put_text();
    }

    // How many pixels of the band around a text line's base line have the colour.
    int pixels(int base_line, QColor color) const {
        // The band covers 19 rows, from 14 above the base line to 4 below. Base lines are 40
        // apart, so bands do not overlap. Only exact matches count, which leaves out blended glyph
        // edges, so the tests ask for more than 0 and not for a fixed number.
        int n = 0;
        for (int y = base_line - 14; y <= base_line + 4; ++y)
            for (int x = 0; x < bridge.image.width(); ++x)
                if (bridge.image.pixelColor(x, y) == color)
                    ++n;
        return n;
    }

    int drawn(int base_line) const {
        // The bottom right corner serves as the background sample: the lowest band checked ends at
        // row 154, well above it.
        QColor background = bridge.image.pixelColor(399, 199);
        int n = 0;
        for (int y = base_line - 14; y <= base_line + 4; ++y)
            for (int x = 0; x < bridge.image.width(); ++x)
                if (bridge.image.pixelColor(x, y) != background)
                    ++n;
        return n;
    }
};

const QColor kNavy(0, 0, 128);
const QColor kGreen(0, 128, 0);
const QColor kRed(255, 0, 0);

TEST_F(PrinterPanelTest, DisconnectedPrinterShowsTwoLinesTheSecondInRed) {
    store_term_mode_on(TM_IBM_PRINTER_SESSION);
    draw();
    EXPECT_GT(pixels(30, kNavy), 0);
    EXPECT_GT(pixels(70, kRed), 0);
    EXPECT_EQ(drawn(110), 0);
    EXPECT_EQ(drawn(150), 0);
    // The byte count is reset when the panel is drawn without a connection; the connected case
    // below expects no reset.
    EXPECT_EQ(hook_call_count("ibm_printer_reset_bytes_received"), 1);
    EXPECT_EQ(bridge.count("fill_rect 0 0 400 200 "), 1);
}

TEST_F(PrinterPanelTest, ConnectedPrinterShowsFourLines) {
    store_term_mode_on(TM_IBM_PRINTER_SESSION);
    connected = true;
    printer_active = true;
    draw();
    EXPECT_GT(pixels(70, kGreen), 0);
    EXPECT_EQ(pixels(70, kRed), 0);
    EXPECT_GT(pixels(110, kGreen), 0) << "job active";
    EXPECT_GT(pixels(150, kNavy), 0);
    EXPECT_EQ(hook_call_count("ibm_printer_reset_bytes_received"), 0);

    printer_active = false;
    // The image is painted over so that green left by the first drawing cannot satisfy or spoil
    // the checks on the second.
    bridge.image.fill(Qt::magenta);
    draw();
    EXPECT_EQ(pixels(110, kGreen), 0);
    EXPECT_GT(pixels(110, kNavy), 0) << "job idle";
}

TEST_F(PrinterPanelTest, DisplaySessionGetsOnlyTheBackground) {
    draw();
    EXPECT_EQ(drawn(30) + drawn(70) + drawn(110) + drawn(150), 0);
    QColor background = bridge.image.pixelColor(10, 10);
    // The colour value holds red in its lowest byte, then green, then blue, so it is taken apart
    // in that order for QColor.
    uint32_t bgr = color_screen_background();
    EXPECT_EQ(background, QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF));
}

}  // namespace
