// Rendering into the recording bridge's image: a toolkit application on the offscreen platform
// (for fonts), a grid of 8 x 16 pixel cells from (0, 0), DejaVu Sans Mono as the display font, the
// colour table and the frame pens made, and the VT screen of the engine tests behind it.
#pragma once

#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QImage>

#include <cstdint>
#include <string>
#include <vector>

#include "display/cell_render.h"
#include "engine/color_table.h"
#include "display/display_bracket.h"
#include "display/display_hooks.h"
#include "engine/cell_metrics.h"
#include "engine/repaint.h"
#include "engine/screen_fixture.h"

constexpr int kCellWidth = 8;
constexpr int kCellHeight = 16;

// 0xBBGGRR as the image stores it.
inline QRgb rgb_of(uint32_t bgr) {
    return qRgb(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                static_cast<int>((bgr >> 16) & 0xFF)) &
           0xFFFFFF;
}

// Codes of a text, one cell per byte.
inline std::vector<int32_t> codes_of(const std::string& text) {
    return std::vector<int32_t>(text.begin(), text.end());
}

class RenderTest : public ScreenTest {
protected:
    static void SetUpTestSuite() {
        if (!QGuiApplication::instance()) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "display_tests";
            static char* argv[] = {name, nullptr};
            // Kept for the life of the process: fonts stay usable in every case.
            application = new QGuiApplication(argc, argv);
        }
    }

    void SetUp() override {
        ScreenTest::SetUp();
        bridge.image = QImage(82 * kCellWidth, 26 * kCellHeight, QImage::Format_RGB32);
        bridge.image.fill(Qt::magenta);
        int32_t metrics[cell_metrics_count] = {};
        metrics[metric_window_width] = bridge.image.width();
        metrics[metric_window_height] = bridge.image.height();
        metrics[metric_grid_width] = 80 * kCellWidth;
        metrics[metric_grid_height] = 25 * kCellHeight;
        metrics[metric_cell_width] = kCellWidth;
        metrics[metric_cell_height] = kCellHeight;
        set_cell_metrics(metrics);
        font = QFont("DejaVu Sans Mono");
        font.setPixelSize(13);
        fonts = FontTable{};
        fonts.fonts[0][0] = &font;
        current_fonts = &fonts;
        hook::sys_get_display_font.override_with([] { return current_fonts; });
        sys_create_color_objects();
        display_create_pens();
        use_class(class_vt220_7bit);
        store_term_mode_value(33, 3);  // "Colors": Auto
        store_term_mode_value(31, 1);  // blink enabled
        store_term_mode_value(32, 1);  // underline enabled
    }

    void TearDown() override {
        while (display_bracket_level() > 0)
            sys_display_end_put_text();
        current_fonts = nullptr;
        ScreenTest::TearDown();
    }

    // One run inside its own bracket.
    void draw(int row, int col, const std::vector<int32_t>& codes, int attr, int line = 0,
              int color = 0x02, int selector = 0) {
        sys_display_start_put_text();
        display_draw_cells(nullptr, row, col, codes.data(), static_cast<int>(codes.size()), attr,
                           line, 0, 0, color, 0, selector);
        sys_display_end_put_text();
    }

    QRgb pixel(int x, int y) const { return bridge.image.pixel(x, y) & 0xFFFFFF; }
    // A pixel of cell (row, col), dx and dy inside the cell.
    QRgb cell_pixel(int row, int col, int dx, int dy) const {
        return pixel((col - 1) * kCellWidth + dx, (row - 1) * kCellHeight + dy);
    }

    static inline QGuiApplication* application = nullptr;
    static inline FontTable* current_fonts = nullptr;
    QFont font;
    FontTable fonts{};
};
