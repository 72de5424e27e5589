#include "transfer/graphic_printer.h"

#include <QFont>
#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QString>

#include <algorithm>
#include <cstdio>

#include "settings/connection_params.h"
#include "comm/session.h"
#include "display/cell_render.h"
#include "display/display_bracket.h"
#include "display/display_hooks.h"
#include "settings/window_bridge.h"
#include "display/window_layout.h"
#include "engine/cell_metrics.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"
#include "transfer/print_jobs.h"
#include "transfer/transfer_hooks.h"

namespace {

constexpr Term_Mode_Type TM_PRINTER_CPI_SOURCE = 268;
constexpr Term_Mode_Type TM_PRINTER_LPI_SOURCE = 270;
// Raw-stored around a print screen: the window's own look off, the user font on.
constexpr Term_Mode_Type TM_DISPLAY_GUI = 153;
constexpr Term_Mode_Type TM_USER_FONT = 194;

constexpr int EMULATION_3270_PRINTER = 19;
constexpr int EMULATION_5250_PRINTER = 21;

constexpr int SK_PRINT_FONT_WEIGHT = 153;
constexpr int SK_MARGIN_LEFT = 207;
constexpr int SK_MARGIN_RIGHT = 208;
constexpr int SK_MARGIN_TOP = 209;
constexpr int SK_MARGIN_BOTTOM = 210;

// Sources of the pitch and spacing.
enum PageSource : int {
    SOURCE_IGNORE = 0,
    SOURCE_USER = 1,
    SOURCE_HOST = 2,
    SOURCE_FIT_PAPER = 4,
};

constexpr int DEFAULT_CPI = 10000;
constexpr int DEFAULT_LPI = 6000;
constexpr int FONT_FIT_TRIES = 11;
constexpr int HEADER_BUFFER = 230;
constexpr int HEADER_MAX = 100;

constexpr const char* NO_ROOM_MESSAGE =
    "The page has no room to print on: check the print margins, the line width and the page "
    "length.";

struct GraphicState {
    FontTable* screen_fonts = nullptr;
    bool ask_for_header = true;
};

GraphicState gs;

void free_font(void* font) { delete static_cast<QFont*>(font); }

void free_screen_fonts() {
    if (gs.screen_fonts) {
        font_table_free(gs.screen_fonts);
        delete gs.screen_fonts;
    }
    gs.screen_fonts = nullptr;
}

void reset_graphic_state() {
    free_screen_fonts();
    gs = GraphicState();
}

const ProcessStateReset reset_graphic{&reset_graphic_state};

int mode(Term_Mode_Type m) { return get_term_mode(m); }

int margin_pixels(int key, int dpi) { return get_setup_value(key) * dpi / 254; }

// A graphic page as the settings lay it out on the device, in device pixels.
struct PageLayout {
    int dpi_x, dpi_y;
    int left, right, top, bottom;  // margins
    int cols, rows;                // characters per line; lines per page with the header lines
    int width, height;             // the usable area inside the margins
    bool reduced;
    // Nothing divides by zero below: there is a line to print and room to print it in.
    bool has_room() const {
        return dpi_x > 0 && dpi_y > 0 && cols > 0 && rows > 0 && width > 0 && height > 0;
    }
};

PageLayout page_layout(const QPagedPaintDevice& device) {
    PageLayout p{};
    p.dpi_x = device.logicalDpiX();
    p.dpi_y = device.logicalDpiY();
    p.left = margin_pixels(SK_MARGIN_LEFT, p.dpi_x);
    p.right = margin_pixels(SK_MARGIN_RIGHT, p.dpi_x);
    p.top = margin_pixels(SK_MARGIN_TOP, p.dpi_y);
    p.bottom = margin_pixels(SK_MARGIN_BOTTOM, p.dpi_y);
    p.reduced = hook::ibm_5250_printer_reduced();
    if (p.reduced) {
        p.left += p.dpi_x / 4;
        p.right += p.dpi_x / 4;
        p.top += p.dpi_y / 4;
        p.bottom += p.dpi_y / 4;
    }
    p.cols = printer_line_width();
    p.rows = printer_page_length() + printer_header_lines();
    p.width = device.width() - p.left - p.right;
    p.height = device.height() - p.top - p.bottom;
    return p;
}

// A source of "Host" counts as "Ignore" outside a 5250 printer session, else as "User".
int page_source(Term_Mode_Type m) {
    const int source = mode(m);
    if (source == SOURCE_HOST)
        return mode(TM_EMULATION_TYPE) == EMULATION_5250_PRINTER ? SOURCE_USER : SOURCE_IGNORE;
    return source;
}

}  // namespace

// ---- The job on the window's printer

QPagedPaintDevice* printer_begin_qt_job(const char* title) {
    // The print dialog runs the window's events: the host's data wait until it is closed.
    PollHold hold;
    return window_bridge().begin_print_job(title, !window_unattended());
}

QPainter* printer_begin_painter(QPagedPaintDevice* device) {
    if (!device)
        return nullptr;
    auto* painter = new QPainter;
    if (painter->begin(device) || painter->begin(device))
        return painter;
    delete painter;
    return nullptr;
}

void printer_end_qt_job(QPainter* painter, QPagedPaintDevice* device) {
    if (painter && painter->isActive())
        painter->end();
    delete painter;
    if (device)
        window_bridge().end_print_job(device);
}

// ---- Fonts

int printer_make_fonts(QPainter* painter, int w, int h, FontTable* fonts) {
    if (!painter || !fonts)
        return 0;
    const int weight = get_setup_value(SK_PRINT_FONT_WEIGHT);
    if (!fonts->free_font)
        font_table_init(fonts, &free_font);
    fonts->cell_height = h;
    fonts->cell_width = w;
    // Width and height of each slot: the font takes its size from the height alone.
    const int small = h - 3 <= 5 ? 6 : h - 3;
    const int heights[font_table_sizes] = {h, h, 2 * h, 2 * h, small};
    for (int slot = 0; slot < font_table_sizes; ++slot) {
        if (fonts->fonts[0][slot])
            fonts->free_font(fonts->fonts[0][slot]);
        fonts->fonts[0][slot] = sys_create_printer_font(heights[slot], weight, false);
    }
    painter->setFont(*static_cast<QFont*>(fonts->fonts[0][0]));
    // The blank's advance on the printer, rounded: a bounding box would round a fractional
    // advance up and make a font one pixel too wide for the pitch it matches.
    return QFontMetrics(painter->font(), painter->device()).horizontalAdvance(QLatin1Char(' '));
}

int printer_fit_fonts(QPainter* painter, int target_width, int* line_height, FontTable* fonts) {
    int width = target_width;
    for (int attempt = 1; attempt <= FONT_FIT_TRIES; ++attempt) {
        width = printer_make_fonts(painter, width, *line_height, fonts);
        // The last fonts stay, even when still too wide.
        if (target_width >= width || attempt == FONT_FIT_TRIES)
            break;
        font_table_free(fonts);
        const int h = *line_height;
        *line_height = std::max(1, h - h / 10 - 1);
    }
    return width;
}

int printer_reduce_cpi(int cpi) {
    if (cpi <= 9999)
        return 10000;
    if (cpi <= 11999)
        return 13000;
    if (cpi <= 14999)
        return 15000;
    if (cpi <= 16665)
        return 16666;
    if (cpi <= 19999)
        return 20000;
    return 27000;
}

int printer_reduce_lpi(int lpi) { return lpi == 6000 ? 9548 : lpi * 10 / 7; }

FontTable* printer_get_font_table() { return gs.screen_fonts; }

// ---- The graphic printer

GraphicSlavePrinter::GraphicSlavePrinter() { font_table_init(&fonts, &free_font); }

GraphicSlavePrinter::~GraphicSlavePrinter() {
    end_job();
    font_table_free(&fonts);
}

void GraphicSlavePrinter::end_job() {
    printer_end_qt_job(painter, device);
    painter = nullptr;
    device = nullptr;
}

void GraphicSlavePrinter::open() {
    if (!painter) {
        // A cancelled print dialog is the user's answer: the job goes without a word.
        device = printer_begin_qt_job("Melvoro: Slave Printer");
        if (!device)
            return;
        // A page without room is refused before anything is painted: no empty sheet comes out.
        if (!page_layout(*device).has_room()) {
            set_failure(NO_ROOM_MESSAGE);
            end_job();
            return;
        }
        painter = printer_begin_painter(device);
        if (!painter) {
            set_failure("The printer could not be started.");
            end_job();
            return;
        }
    }
    PollHold hold;
    start_page(true);
}

void GraphicSlavePrinter::close() {
    if (painter)
        printer_graphic_end_page(*this, false);
    end_job();
    font_table_free(&fonts);
    clear_state();
}

void GraphicSlavePrinter::clear_state() {
    painter = nullptr;
    device = nullptr;
    page_fresh = false;
    page_used = false;
    new_page_pending = false;
}

void GraphicSlavePrinter::reset_position() {
    line = 1;
    column = 1;
    page_fresh = true;
    page_used = false;
}

void GraphicSlavePrinter::start_page(bool reset) {
    bytes_written = PAGE_SETUP_BYTES;
    if (!painter || !device)
        return;
    if (reset)
        reset_position();
    int cpi = printer_effective_cpi();
    int lpi = printer_effective_lpi();
    int cpi_mode = page_source(TM_PRINTER_CPI_SOURCE);
    int lpi_mode = page_source(TM_PRINTER_LPI_SOURCE);
    if (cpi_mode == SOURCE_USER)
        cpi = hook::map_printer_cpi.is_set() ? hook::map_printer_cpi(cpi) : cpi;

    const PageLayout page = page_layout(*device);
    // New host page settings may leave nothing to divide.
    if (!page.has_room()) {
        set_failure(NO_ROOM_MESSAGE);
        end_job();
        return;
    }
    const int dpi_x = page.dpi_x;
    const int dpi_y = page.dpi_y;
    const int cols = page.cols;
    const int rows = page.rows;
    const int usable_width = page.width;
    const int usable_height = page.height;
    const bool reduced = page.reduced;
    left = page.left;
    top = page.top;

    if (cpi_mode == SOURCE_FIT_PAPER) {
        cpi = round_print_cpi(static_cast<int>(int64_t{dpi_x} * cols * 1000 / usable_width));
        cpi_mode = SOURCE_USER;
    }
    if (lpi_mode == SOURCE_FIT_PAPER) {
        lpi = round_print_lpi(static_cast<int>(int64_t{dpi_y} * rows * 1000 / usable_height));
        lpi_mode = SOURCE_USER;
    }

    if (cpi_mode == SOURCE_USER) {
        if (cpi <= 0)
            cpi = DEFAULT_CPI;
        if (reduced)
            cpi = printer_reduce_cpi(cpi);
        cell_width = static_cast<int>(int64_t{dpi_x} * 1000 / cpi);
        if (mode(TM_EMULATION_TYPE) == EMULATION_3270_PRINTER &&
            is_session_param_on(get_current_session(), CP_R2L_SCREEN))
            left = usable_width - page.left - cols * cell_width;
    } else {
        cell_width = usable_width / cols;
    }
    if (lpi_mode == SOURCE_USER) {
        if (lpi <= 0)
            lpi = DEFAULT_LPI;
        if (reduced)
            lpi = printer_reduce_lpi(lpi);
        line_height = static_cast<int>(int64_t{dpi_y} * 1000 / lpi);
    } else {
        line_height = usable_height / rows;
    }
    line_height = std::max(line_height, 1);
    top += line_height * printer_header_lines();
    cell_width = printer_fit_fonts(painter, std::max(cell_width, 1), &line_height, &fonts);
    bytes_written = 0;
}

void printer_graphic_end_page(GraphicSlavePrinter& printer, bool eject) {
    if (printer.page_used) {
        if (eject)
            printer.new_page_pending = true;
        printer.page_used = false;
    }
    printer.page_fresh = eject;
}

void printer_mark_page_used(GraphicSlavePrinter& printer) {
    if (printer.page_fresh) {
        printer.page_fresh = false;
        printer.page_used = true;
        if (printer.new_page_pending && printer.device)
            printer.device->newPage();
        printer.new_page_pending = false;
    }
}

void GraphicSlavePrinter::flush_run(const internal_code* codes, int n) {
    if (n <= 0)
        return;
    printer_mark_page_used(*this);
    int32_t values[DRAW_RUN_MAX];
    for (int done = 0; done < n; done += DRAW_RUN_MAX) {
        const int m = std::min(n - done, DRAW_RUN_MAX);
        for (int i = 0; i < m; ++i)
            values[i] = internal_to_unicode(codes[done + i]);
        display_draw_text_glyphs(painter, left + (column - 1 + done) * cell_width,
                                 top + (line - 1) * line_height, values, m, cell_width,
                                 line_height);
    }
    column += n;
}

bool GraphicSlavePrinter::write_chars(const internal_code* codes, int count) {
    if (!painter || !codes)
        return true;
    PollHold hold;
    const int page_length = printer_page_length();
    int run_start = 0;
    for (int i = 0; i < count; ++i) {
        const internal_code c = codes[i];
        if (c == 14 || c == 15 || c > 31)
            continue;
        flush_run(codes + run_start, i - run_start);
        run_start = i + 1;
        switch (c) {
            case '\r': column = 1; break;
            case '\n':
                if (++line > page_length) {
                    printer_graphic_end_page(*this, true);
                    line = 1;
                }
                break;
            case '\f':
                column = 1;
                printer_graphic_end_page(*this, true);
                line = 1;
                break;
            default: break;
        }
    }
    flush_run(codes + run_start, count - run_start);
    return true;
}

// ---- Print screen

void print_screen() {
    QPagedPaintDevice* device = printer_begin_qt_job("Melvoro: Print Screen");
    if (!device)
        return;
    const int dpi_y = device->logicalDpiY();
    const int page_width = device->width();
    const int page_height = device->height();
    const int cols = printer_line_width();
    const int rows = get_screen_rows();
    QPainter* painter = cols > 0 && rows > 0 && dpi_y > 0 && page_width > 0 && page_height > 0
                            ? printer_begin_painter(device)
                            : nullptr;
    if (!painter) {
        printer_end_qt_job(nullptr, device);
        return;
    }
    int32_t saved_metrics[cell_metrics_count];
    get_cell_metrics(saved_metrics);
    // Rows of six to the inch at most, and all of them below the header's tenth of the page.
    const int grid_top = page_height / 10;
    int cell_height = std::max(1, std::min(dpi_y / 6, (page_height - grid_top) / rows));
    free_screen_fonts();
    gs.screen_fonts = new FontTable{};
    font_table_init(gs.screen_fonts, &free_font);
    const int cell_width =
        printer_fit_fonts(painter, std::max(1, page_width / cols), &cell_height, gs.screen_fonts);

    display_invalidate_paint_cache();
    display_set_printing(true);
    int32_t metrics[cell_metrics_count] = {};
    metrics[metric_window_width] = page_width;
    metrics[metric_window_height] = page_height;
    metrics[metric_grid_width] = cols * cell_width;
    metrics[metric_grid_height] = rows * cell_height;
    metrics[metric_cell_width] = cell_width;
    metrics[metric_cell_height] = cell_height;
    metrics[metric_grid_left] = 0;
    metrics[metric_right_band] = page_width - cols * cell_width;
    metrics[metric_grid_right] = cols * cell_width;
    metrics[metric_grid_top] = grid_top;
    metrics[metric_grid_bottom] = grid_top + rows * cell_height;
    metrics[metric_bottom_band] = page_height - metrics[metric_grid_bottom];
    set_cell_metrics(metrics);
    sys_set_print_painter(painter);

    const int saved_gui = get_term_mode(TM_DISPLAY_GUI);
    const int saved_user_font = get_term_mode(TM_USER_FONT);
    store_term_mode_value(TM_DISPLAY_GUI, 0);
    store_term_mode_value(TM_USER_FONT, 1);

    char header[HEADER_BUFFER] = {};
    const char* stored = get_setup_string(SK_PRINT_HEADER_TEXT);
    std::snprintf(header, sizeof header, "%s", stored ? stored : "");
    if (header[0] && gs.ask_for_header) {
        gs.ask_for_header = false;
        char answer[HEADER_BUFFER] = {};
        std::snprintf(answer, sizeof answer, "%s", header);
        if (hook::askInputLine(nullptr, "Print Header Text", "Please enter the header text",
                               answer, HEADER_MAX))
            std::snprintf(header, sizeof header, "%s", answer);
        set_setup_string(SK_PRINT_HEADER_TEXT, header);
    }
    if (header[0]) {
        const QFontMetrics metrics_of_font(painter->font());
        painter->drawText(0, metrics_of_font.height() - metrics_of_font.descent(),
                          QString::fromUtf8(header));
    }

    repaint_screen();

    store_term_mode_value(TM_DISPLAY_GUI, saved_gui);
    store_term_mode_value(TM_USER_FONT, saved_user_font);
    printer_end_qt_job(painter, device);
    sys_set_print_painter(nullptr);
    set_cell_metrics(saved_metrics);
    free_screen_fonts();
    display_set_printing(false);
    // The window's own painting starts from its own pens and fonts again.
    display_invalidate_paint_cache();
}
