// Graphic printing and print screen, on a PDF that the recording bridge hands out as the
// printer: the pages and the text on them are read back with poppler's tools, the geometry from
// the words' boxes.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "display/cell_render.h"
#include "engine/color_table.h"
#include "display/display_bracket.h"
#include "display/display_hooks.h"
#include "engine/cell_metrics.h"
#include "engine/repaint.h"
#include "print_test_fixture.h"
#include "support/pdf_reader.h"
#include "support/peer_process.h"
#include "transfer/graphic_printer.h"

namespace {

constexpr Term_Mode_Type MODE_DISPLAY_GUI = 153;
constexpr Term_Mode_Type MODE_USER_FONT = 194;
constexpr int SK_MARGIN_LEFT = 207;
constexpr int SK_MARGIN_RIGHT = 208;
constexpr int SK_MARGIN_TOP = 209;
constexpr int SK_MARGIN_BOTTOM = 210;

std::vector<internal_code> codes_of_text(const std::string& text) {
    return std::vector<internal_code>(text.begin(), text.end());
}

class GraphicPrintTest : public PrintTest {
protected:
    static void SetUpTestSuite() {
        if (QGuiApplication::instance())
            return;
        // Fonts are pinned so that the measured cells, and with them every position, are
        // the same on every machine: the printer face resolves to DejaVu Sans Mono.
        const char* data = std::getenv("MELVORO_TEST_DATA");
        const std::string conf = std::string(data ? data : ".") + "/pinned_fonts.conf";
        setenv("FONTCONFIG_FILE", conf.c_str(), 1);
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "transfer_tests";
        static char* argv[] = {name, nullptr};
        // Kept for the life of the process: fonts stay usable in every case.
        new QGuiApplication(argc, argv);
    }

    void SetUp() override {
        PrintTest::SetUp();
        for (const char* tool : {"pdftotext", "pdfinfo", "pdftoppm"})
            ASSERT_FALSE(find_program(tool).empty()) << missing_program_message(tool);
        pdf = dir + "/job.pdf";
        bridge.print_file = pdf;
        store_term_mode_value(MODE_CONVERSION, PRINT_CONVERSION_GRAPHICS);
        store_term_mode_value(MODE_CPI_SOURCE, 1);
        store_term_mode_value(MODE_CPI, 10000);
        store_term_mode_value(MODE_LPI_SOURCE, 1);
        store_term_mode_value(MODE_LPI, 6000);
        store_term_mode_value(MODE_COLS, 80);
        store_term_mode_value(MODE_ROWS, 66);
        for (int key : {SK_MARGIN_LEFT, SK_MARGIN_RIGHT, SK_MARGIN_TOP, SK_MARGIN_BOTTOM})
            set_setup_value(key, 0);
    }

    // One whole graphic job of the text.
    static void print_job(const std::string& text) {
        printer_request_job();
        const auto codes = codes_of_text(text);
        printer_write_wchars(codes.data(), static_cast<int>(codes.size()));
        printer_end_job();
    }

    static GraphicSlavePrinter* current_graphic() {
        return dynamic_cast<GraphicSlavePrinter*>(current_slave_printer());
    }

    std::string pdf;
};

TEST_F(GraphicPrintTest, JobsLayTheirLinesOutOnPages) {
    std::string seventy;
    for (int i = 1; i <= 70; ++i)
        seventy += "Line " + std::to_string(i) + "\r\n";
    const struct {
        const char* name;
        std::string text;
        int pages;
        std::vector<std::string> first_page;
        std::vector<std::string> last_page;
    } cases[] = {
        {"two lines", "Hello, printer\r\nsecond line\r\n", 1, {"Hello, printer", "second line"}, {}},
        // Line 67 of a 66-line page starts the next page.
        {"past the page end", seventy, 2, {}, {"Line 67", "Line 68", "Line 69", "Line 70"}},
        // A second form feed finds nothing drawn and adds no page.
        {"two form feeds", "one\f\ftwo", 2, {"one"}, {"two"}},
        // Neither a form feed at the end nor the job's end leaves an empty page.
        {"form feed at the end", "only\r\n\f", 1, {"only"}, {}},
        // CR returns to column 1; LF alone keeps the column.
        {"carriage return and line feed", "ab\ncd\r\nef", 1, {"ab", "  cd", "ef"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(pdf.c_str());
        print_job(c.text);
        ASSERT_EQ(pdf_page_count(pdf), c.pages);
        const auto first = pdf_page_lines(pdf, 1);
        for (size_t i = 0; i < c.first_page.size(); ++i) {
            ASSERT_LT(i, first.size());
            EXPECT_EQ(first[i], c.first_page[i]);
        }
        if (!c.last_page.empty()) {
            EXPECT_EQ(pdf_page_lines(pdf, c.pages), c.last_page);
        }
        EXPECT_TRUE(bridge.messages.empty());
    }
    EXPECT_EQ(bridge.count("begin_print_job Melvoro: Slave Printer"), 5);
    EXPECT_EQ(bridge.count("end_print_job"), 5);
}

TEST_F(GraphicPrintTest, RawBytesPrintNothingOnTheGraphicPrinter) {
    printer_request_job();
    print_text("raw bytes\r\n");
    const auto codes = codes_of_text("drawn");
    printer_write_wchars(codes.data(), static_cast<int>(codes.size()));
    printer_end_job();
    EXPECT_EQ(pdf_page_lines(pdf, 1), std::vector<std::string>{"drawn"});
}

TEST_F(GraphicPrintTest, MarginsPitchAndSpacingPlaceTheGlyphs) {
    const double point_per_pixel = 72.0 / 300;
    const struct {
        const char* name;
        bool reduced;
        double left_pt, top_pt, line_pt;
        int cell_target_px;  // the pitch's cell before the font is fitted to it
    } cases[] = {
        // 254 tenths of a millimetre is an inch; 10 CPI is 30 pixels at 300 dpi, 6 LPI 50.
        {"10 CPI and 6 LPI", false, 72, 72, 12, 30},
        // A reduced 5250 page: 13 CPI and 9.548 LPI, each margin a quarter inch wider.
        {"reduced 5250 page", true, 90, 90, 300000 / 9548 * point_per_pixel, 23},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(pdf.c_str());
        set_setup_value(SK_MARGIN_LEFT, 254);
        set_setup_value(SK_MARGIN_TOP, 254);
        if (c.reduced) {
            store_term_mode_value(TM_EMULATION_TYPE, 21);
            hook::ibm_5250_printer_reduced.override_with([] { return true; });
        }
        printer_request_job();
        const auto codes = codes_of_text("MMMM\r\nW W W\r\n");
        printer_write_wchars(codes.data(), static_cast<int>(codes.size()));
        GraphicSlavePrinter* printer = current_graphic();
        ASSERT_NE(printer, nullptr);
        EXPECT_LE(printer->cell_width, c.cell_target_px);
        const double cell_pt = printer->cell_width * point_per_pixel;
        printer_end_job();

        const auto words = pdf_words(pdf);
        const PdfWord* first = find_pdf_word(words, "MMMM");
        ASSERT_NE(first, nullptr);
        // Letters start a pixel into their cell; the glyph's own bearing is below a point.
        EXPECT_NEAR(first->x_min, c.left_pt, 1.2);
        EXPECT_NEAR(first->x_max - first->x_min, 4 * cell_pt, 1.2);
        std::vector<const PdfWord*> second_line;
        for (const PdfWord& w : words)
            if (w.text == "W")
                second_line.push_back(&w);
        ASSERT_EQ(second_line.size(), 3u);
        // Each W stands two cells after the last.
        EXPECT_NEAR(second_line[1]->x_min - second_line[0]->x_min, 2 * cell_pt, 0.1);
        EXPECT_NEAR(second_line[0]->y_min - first->y_min, c.line_pt, 0.3);
        // The font's box is a little taller than the line: it overhangs by about a point.
        EXPECT_GT(first->y_min, c.top_pt - 1.5);
        EXPECT_LT(first->y_max, c.top_pt + c.line_pt + 1.5);
    }
    EXPECT_EQ(printer_reduce_cpi(10000), 13000);
    EXPECT_EQ(printer_reduce_lpi(6000), 9548);
}

TEST_F(GraphicPrintTest, TheFontIsFittedToTheTargetCell) {
    // An 8000-pixel usable width for 80 columns with the pitch ignored: a 100-pixel target,
    // which the font's own width replaces.
    bridge.print_page_points[0] = 8000 * 72.0 / 300;
    store_term_mode_value(MODE_CPI_SOURCE, 0);
    printer_request_job();
    const auto codes = codes_of_text("x");
    printer_write_wchars(codes.data(), 1);
    GraphicSlavePrinter* printer = current_graphic();
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(printer->line_height, 50);
    EXPECT_GT(printer->cell_width, 0);
    EXPECT_LE(printer->cell_width, 100);
    const int font_width = printer->cell_width;
    printer_end_job();

    // A target narrower than the font at the line's height shrinks the height until it fits.
    std::remove(pdf.c_str());
    bridge.print_page_points[0] = 80 * 20 * 72.0 / 300;
    printer_request_job();
    printer_write_wchars(codes.data(), 1);
    printer = current_graphic();
    ASSERT_NE(printer, nullptr);
    EXPECT_LE(printer->cell_width, 20);
    EXPECT_LT(printer->line_height, 50);
    EXPECT_LT(printer->cell_width, font_width);
    printer_end_job();
}

TEST_F(GraphicPrintTest, FailuresPrintNothingAndLoseNothing) {
    // A cancelled print dialog: no job, no file.
    bridge.print_refused = true;
    print_job("lost\r\n");
    EXPECT_EQ(pdf_page_count(pdf), -1);
    EXPECT_EQ(bridge.count("end_print_job"), 0);
    bridge.print_refused = false;

    // Margins wider than the page: one message, and not even an empty sheet.
    set_setup_value(SK_MARGIN_LEFT, 2000);
    set_setup_value(SK_MARGIN_RIGHT, 2000);
    bridge.answers.push_back(1);
    print_job("no room\r\nat all\r\n");
    EXPECT_EQ(bridge.messages.size(), 1u);
    EXPECT_EQ(pdf_page_count(pdf), -1);
    EXPECT_EQ(bridge.count("end_print_job"), 1);
}

TEST_F(GraphicPrintTest, HostDataSentWhileThePrintDialogIsOpenAreKept) {
    // The host's print data reach the printer as characters.
    hook::convert_input_bytes.override_with([](const uint8_t* bytes, uint8_t*, int n) {
        std::vector<internal_code> codes(bytes, bytes + n);
        printer_write_wchars(codes.data(), n);
        return n;
    });
    static FakeHostIo* the_host = nullptr;
    static int read_while_open = -1;
    the_host = &host;
    // While the "dialog" is open the window's events run the host poll, with more data waiting.
    bridge.on_print_dialog = [] {
        the_host->queue("second line\r\nthird line\r\n");
        const size_t waiting = the_host->replies.size();
        poll_host();
        read_while_open = static_cast<int>(waiting - the_host->replies.size());
    };
    store_term_mode_value(TM_PRINT_STATE, 2);
    printer_request_job();
    receive("first line\r\n");
    EXPECT_EQ(read_while_open, 0);
    receive("");
    printer_end_job();
    EXPECT_EQ(pdf_page_lines(pdf, 1),
              (std::vector<std::string>{"first line", "second line", "third line"}));
}

// ---- Print screen

class PrintScreenTest : public GraphicPrintTest {
protected:
    void SetUp() override {
        GraphicPrintTest::SetUp();
        // 24 rows on an 1100-pixel page at 300 dpi.
        bridge.print_page_points[0] = 612;
        bridge.print_page_points[1] = 1100 * 72.0 / 300;
        // The window: its canvas painted with the display's font.
        bridge.image = QImage(80 * 8, 24 * 16, QImage::Format_RGB32);
        int32_t metrics[cell_metrics_count] = {};
        metrics[metric_window_width] = bridge.image.width();
        metrics[metric_window_height] = bridge.image.height();
        metrics[metric_grid_width] = 80 * 8;
        metrics[metric_grid_height] = 24 * 16;
        metrics[metric_cell_width] = 8;
        metrics[metric_cell_height] = 16;
        set_cell_metrics(metrics);
        display_font = QFont("DejaVu Sans Mono");
        display_font.setPixelSize(13);
        display_fonts = FontTable{};
        display_fonts.fonts[0][0] = &display_font;
        hook::sys_get_display_font.override_with([] { return &display_fonts; });
        sys_create_color_objects();
        display_create_pens();
        store_term_mode_value(MODE_COLS, 80);
        set_setup_string(SK_PRINT_HEADER_TEXT, "");
        asked.clear();
        hook::askInputLine.override_with(
            [](const void*, const char* caption, const char* prompt, char* result, int limit) {
                asked.push_back(std::string(caption) + "|" + prompt + "|" +
                                std::to_string(limit));
                if (header_answer.empty())
                    return 0;
                std::snprintf(result, static_cast<size_t>(limit) + 1, "%s",
                              header_answer.c_str());
                return 1;
            });
        header_answer.clear();
    }

    void TearDown() override {
        display_fonts = FontTable{};
        GraphicPrintTest::TearDown();
    }

    // A vt220 screen of plain, bold, reverse and line-drawing cells.
    void feed_known_screen() {
        use_class(class_vt220_7bit);
        receive("\x1b[H\x1b[2J"
                "Plain text on the first row\r\n"
                "\x1b[1mBold words\x1b[0m then plain\r\n"
                "\x1b[7mReverse video\x1b[0m row three\r\n"
                "\x1b(0lqqqqk\x1b(B box corner\r\n"
                "\x1b[24;1Hlast row");
    }

    QImage window_picture() {
        repaint_screen();
        return bridge.image.copy();
    }

    static inline QFont display_font;
    static inline FontTable display_fonts{};
    static inline std::vector<std::string> asked;
    static inline std::string header_answer;
};

TEST_F(PrintScreenTest, TheScreenIsPaintedCellForCellOnAPage) {
    feed_known_screen();
    store_term_mode_value(MODE_DISPLAY_GUI, 1);
    store_term_mode_value(MODE_USER_FONT, 0);
    int32_t metrics_before[cell_metrics_count];
    get_cell_metrics(metrics_before);
    const QImage before = window_picture();

    print_screen();

    EXPECT_EQ(bridge.count("begin_print_job Melvoro: Print Screen"), 1);
    EXPECT_EQ(pdf_page_count(pdf), 1);
    const auto lines = pdf_page_lines(pdf, 1);
    ASSERT_GE(lines.size(), 5u);
    EXPECT_EQ(lines[0], row(1));
    EXPECT_EQ(lines[1], row(2));
    EXPECT_EQ(lines[2], row(3));
    EXPECT_NE(lines[3].find("box corner"), std::string::npos);
    EXPECT_EQ(lines.back(), "last row");

    // The rows start a tenth of the page down and all fit below: 41-pixel rows, not the 45
    // (a sixth of the page's 24ths) that would push the last two rows off the page.
    const auto words = pdf_words(pdf);
    const PdfWord* first = find_pdf_word(words, "Plain");
    const PdfWord* last = find_pdf_word(words, "last");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    const double row_pt = 41 * 72.0 / 300;
    EXPECT_NEAR(last->y_min - first->y_min, 23 * row_pt, 0.5);
    EXPECT_GT(first->y_min, 110 * 72.0 / 300 - 1.5);

    // Everything is as it was, and the window paints as before.
    int32_t metrics_after[cell_metrics_count];
    get_cell_metrics(metrics_after);
    EXPECT_TRUE(std::equal(metrics_before, metrics_before + cell_metrics_count, metrics_after));
    EXPECT_EQ(get_term_mode(MODE_DISPLAY_GUI), 1);
    EXPECT_EQ(get_term_mode(MODE_USER_FONT), 0);
    EXPECT_FALSE(display_is_printing());
    EXPECT_EQ(printer_get_font_table(), nullptr);
    EXPECT_EQ(window_picture(), before);

    // The page as pixels, against the reviewed picture.
    const std::string png_base = dir + "/page";
    ASSERT_FALSE(command_output("pdftoppm -png -r 100 -singlefile '" + pdf + "' '" + png_base +
                             "' && echo done")
                     .empty());
    QImage page(QString::fromStdString(png_base + ".png"));
    ASSERT_FALSE(page.isNull());
#ifdef MELVORO_ARTIFACT_DIR
    QDir().mkpath(QStringLiteral(MELVORO_ARTIFACT_DIR));
    page.save(QStringLiteral(MELVORO_ARTIFACT_DIR "/print_screen.png"));
#endif
    const QImage reviewed(QString::fromStdString(std::string(std::getenv("MELVORO_TEST_DATA")) +
                                                 "/print_screen.png"));
    ASSERT_EQ(page.size(), reviewed.size());
    // Pixels whose grey level differs by more than a quarter: anti-aliased edges may move a
    // little between versions of the rasteriser, the cells and glyphs may not.
    int differing = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (std::abs(qGray(page.pixel(x, y)) - qGray(reviewed.pixel(x, y))) > 64)
                ++differing;
    EXPECT_LE(differing, page.width() * page.height() / 500)
        << "the printed page differs from tests/transfer/data/print_screen.png";
}

TEST_F(PrintScreenTest, TheHeaderIsAskedOncePerProcessAndStandsAboveTheGrid) {
    feed_known_screen();
    const struct {
        const char* name;
        std::string stored;
        std::string answer;  // empty: the question is cancelled
        size_t asked_after;
        std::string printed;  // the header on the page, empty for none
    } cases[] = {
        {"an empty header is never asked for", "", "Asked", 0, ""},
        {"a cancelled question keeps the text", "Old header", "", 1, "Old header"},
        {"asked only once", "Old header", "New header", 1, "Old header"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(pdf.c_str());
        set_setup_string(SK_PRINT_HEADER_TEXT, c.stored.c_str());
        header_answer = c.answer;
        print_screen();
        EXPECT_EQ(asked.size(), c.asked_after);
        const auto words = pdf_words(pdf);
        const PdfWord* plain = find_pdf_word(words, "Plain");
        ASSERT_NE(plain, nullptr);
        if (c.printed.empty()) {
            EXPECT_EQ(pdf_page_lines(pdf, 1).front(), row(1));
            continue;
        }
        EXPECT_EQ(get_setup_string(SK_PRINT_HEADER_TEXT), c.printed);
        EXPECT_EQ(pdf_page_lines(pdf, 1).front(), c.printed);
        const PdfWord* header = find_pdf_word(words, c.printed.substr(0, c.printed.find(' ')));
        ASSERT_NE(header, nullptr);
        EXPECT_LT(header->x_min, 1.0);
        EXPECT_LT(header->y_max, plain->y_min);
    }
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), "Print Header Text|Please enter the header text|100");
}

TEST_F(PrintScreenTest, AnAnsweredHeaderIsStoredAndPrinted) {
    feed_known_screen();
    set_setup_string(SK_PRINT_HEADER_TEXT, "Old header");
    header_answer = "Quarterly report";
    print_screen();
    EXPECT_STREQ(get_setup_string(SK_PRINT_HEADER_TEXT), "Quarterly report");
    EXPECT_EQ(pdf_page_lines(pdf, 1).front(), "Quarterly report");
}

TEST_F(PrintScreenTest, ACancelledPrintDialogPrintsNothing) {
    feed_known_screen();
    bridge.print_refused = true;
    print_screen();
    EXPECT_EQ(pdf_page_count(pdf), -1);
    EXPECT_FALSE(display_is_printing());
}

}  // namespace
