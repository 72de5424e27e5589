/*
 * Keeps the glyphs of downloaded soft fonts in one bitmap and paints runs of them, and paints
 * enlarged text through a bitmap of one character. A download goes from soft_font_set_download,
 * which records the target, to dcs_soft_font_data, which decodes one glyph per call and makes the
 * store if there is none. Painting has two steps in both engines: a draw_run function works out
 * the geometry, leaves it in the engine's object and fills the background, then a second function
 * loops over the characters. That second function relies on the geometry of the draw_run before
 * it.
 */
#include "engine/soft_fonts.h"

#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QRect>

#include <algorithm>

#include "engine/engine_hooks.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"

namespace {

// Setup key "Dual-Soft-Fonts-Buffer".
constexpr int key_dual_soft_fonts = 97;
// The glyph painter's cell size before a font gives it one.
constexpr int glyph_initial_width = 4;
constexpr int glyph_initial_height = 6;
// One sixel character describes a column of six pixels, so a '/' in the data moves down by this
// many rows.
constexpr int sixel_rows = 6;

// Red is in the lowest byte: 0x0000FF gives pure red and 0xFF0000 pure blue.
QColor to_qcolor(uint32_t bgr) { return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF); }

struct SoftFontStore {
    int cell_height[SOFT_FONT_BUFFERS];
    int cell_width[SOFT_FONT_BUFFERS];
    // The current run: source rows and glyph size (halved on a double-height line), where it is
    // drawn and the cell size.
    int source_y;
    int glyph_width;
    int glyph_height;
    int dest_x;
    int dest_y;
    int dest_cell_width;
    int dest_cell_height;
    int buffer;
    QColor foreground;
    QImage store;
    // Remade for each run, because a double-height line needs a bitmap of half the glyph's height.
    QImage scratch[SOFT_FONT_BUFFERS];
};

// cell_* is the size of the bitmap a character is drawn into, scaled_* that of the whole enlarged
// character, and dest_* the part of it that reaches the screen. The run fields are set by
// sys_glyph_draw_run and read by sys_glyph_draw_scaled.
struct GlyphPainter {
    int cell_width = 0;
    int cell_height = 0;
    int scaled_width = 0;
    int scaled_height = 0;
    int dest_cell_width = 0;
    int source_y = 0;
    int dest_x = 0;
    int dest_y = 0;
    int dest_width = 0;
    int dest_height = 0;
    QFont font;
    int baseline = 0;
    QImage cell;
};

// What the soft-font header announced for the glyphs that follow.
struct Download {
    // -1 means no usable buffer: dcs_soft_font_data then drops glyph data until a header names
    // buffer 0 or 1.
    int buffer = -1;
    int first_char = 0;
    int cell_height = SOFT_FONT_MAX_HEIGHT;
    int cell_width = SOFT_FONT_MAX_WIDTH;
};

SoftFontStore* store = nullptr;
GlyphPainter* glyphs = nullptr;
Download download;

void reset_soft_font_state() {
    delete store;
    store = nullptr;
    delete glyphs;
    glyphs = nullptr;
    download = Download{};
}

const ProcessStateReset reset_soft_fonts{&reset_soft_font_state};

// Also checks that the store exists, so callers may use the store pointer once this has returned
// true.
bool valid_glyph(int buffer, int glyph) {
    return store && buffer >= 0 && buffer < SOFT_FONT_BUFFERS && glyph >= 0 &&
           glyph < SOFT_FONT_GLYPHS;
}

int clamp_height(int h) { return std::clamp(h, 1, SOFT_FONT_MAX_HEIGHT); }
int clamp_width(int w) { return std::clamp(w, 1, SOFT_FONT_MAX_WIDTH); }

// Index 0 is transparent, so unset pixels let the background through; index 1 is white until a run
// gives it the text colour. The fill is needed because a new QImage holds undefined pixels.
QImage one_bit_image(int width, int height) {
    QImage image(width, height, QImage::Format_Mono);
    image.setColorCount(2);
    image.setColor(0, qRgba(0, 0, 0, 0));
    image.setColor(1, qRgba(255, 255, 255, 255));
    image.fill(0);
    return image;
}

void clear_store_rect(int x, int y, int width, int height) {
    for (int r = y; r < y + height; ++r)
        for (int k = x; k < x + width; ++k)
            store->store.setPixel(k, r, 0);
}

}  // namespace

// ---- Soft-font glyph store

void sys_softfont_init() {
    // A second call keeps the object but replaces the bitmap, so the glyphs stored so far are
    // lost. The bitmap must exist before the loop, since setting a cell size clears a band of it.
    if (!store)
        store = new SoftFontStore{};
    store->store = one_bit_image(SOFT_FONT_STORE_WIDTH, SOFT_FONT_STORE_HEIGHT);
    for (int b = 0; b < SOFT_FONT_BUFFERS; ++b) {
        // A size both buffers cannot have, so that the first setting takes effect.
        store->cell_height[b] = 0;
        store->cell_width[b] = 0;
        sys_softfont_set_cell_size(b, SOFT_FONT_MAX_HEIGHT, SOFT_FONT_MAX_WIDTH);
    }
}

bool sys_softfont_exists() { return store != nullptr; }

void sys_softfont_free() {
    delete store;
    store = nullptr;
}

// The pointer leads into the store object and is dead once sys_softfont_free or a state reset has
// run.
const QImage* sys_softfont_store() { return store ? &store->store : nullptr; }

void sys_softfont_set_cell_size(int buffer, int height, int width) {
    if (!store || buffer < 0 || buffer >= SOFT_FONT_BUFFERS)
        return;
    // Clamped before the comparison, so that asking for 20 x 12 when the buffer already has 16 x
    // 10 counts as no change and keeps the glyphs.
    height = clamp_height(height);
    width = clamp_width(width);
    if (store->cell_height[buffer] == height && store->cell_width[buffer] == width)
        return;
    store->scratch[buffer] = one_bit_image(width, height);
    clear_store_rect(0, buffer * SOFT_FONT_MAX_HEIGHT, SOFT_FONT_STORE_WIDTH, SOFT_FONT_MAX_HEIGHT);
    store->cell_height[buffer] = height;
    store->cell_width[buffer] = width;
}

int sys_softfont_cell_height(int buffer) {
    return store && buffer >= 0 && buffer < SOFT_FONT_BUFFERS ? store->cell_height[buffer] : 0;
}

int sys_softfont_cell_width(int buffer) {
    return store && buffer >= 0 && buffer < SOFT_FONT_BUFFERS ? store->cell_width[buffer] : 0;
}

void sys_softfont_clear_glyph(int buffer, int glyph) {
    if (!valid_glyph(buffer, glyph))
        return;
    clear_store_rect(glyph * SOFT_FONT_MAX_WIDTH, buffer * SOFT_FONT_MAX_HEIGHT, SOFT_FONT_MAX_WIDTH,
                     SOFT_FONT_MAX_HEIGHT);
}

// Rows and columns are checked against the largest matrix, not the buffer's current cell size.
// Buffer 1, glyph 65, row 2, column 3 is store pixel (653, 18).
void sys_softfont_set_pixel(int buffer, int glyph, int row, int column) {
    if (!valid_glyph(buffer, glyph) || row < 0 || row >= SOFT_FONT_MAX_HEIGHT || column < 0 ||
        column >= SOFT_FONT_MAX_WIDTH)
        return;
    store->store.setPixel(glyph * SOFT_FONT_MAX_WIDTH + column,
                          buffer * SOFT_FONT_MAX_HEIGHT + row, 1);
}

void sys_softfont_draw_run(QPainter* painter, int x, int y, int cell_width, int cell_height,
                           const int32_t* codes, int n, int line, uint32_t foreground,
                           uint32_t background, int buffer) {
    if (!store || !painter || !painter->isActive() || n <= 0 || buffer < 0 ||
        buffer >= SOFT_FONT_BUFFERS)
        return;
    n = std::min(n, DRAW_RUN_MAX);
    int height = store->cell_height[buffer];
    store->buffer = buffer;
    store->source_y = buffer * SOFT_FONT_MAX_HEIGHT;
    store->glyph_width = store->cell_width[buffer];
    store->glyph_height = height;
    // Bit 0x02 marks a double-height line and 0x04 its lower half. A 15-row glyph gives rows 0 to
    // 6 to the upper half and rows 7 to 14 to the lower. A glyph one row high has an empty upper
    // half, so just the background is painted.
    if (line & 0x02) {
        if (line & 0x04) {
            store->source_y += height / 2;
            store->glyph_height = height - height / 2;
        } else {
            store->glyph_height = height / 2;
        }
    }
    store->dest_x = x;
    store->dest_y = y;
    store->dest_cell_width = cell_width;
    store->dest_cell_height = cell_height;
    store->foreground = to_qcolor(foreground);
    // Painted for the whole run first, because unset glyph pixels are transparent and skipped
    // codes draw nothing.
    painter->fillRect(x, y, n * cell_width, cell_height, to_qcolor(background));
    sys_softfont_draw_glyph(painter, codes, n);
}

void sys_softfont_draw_glyph(QPainter* painter, const int32_t* codes, int n) {
    if (!store || store->glyph_height <= 0 || store->glyph_width <= 0)
        return;
    QImage& scratch = store->scratch[store->buffer];
    scratch = one_bit_image(store->glyph_width, store->glyph_height);
    scratch.setColor(1, store->foreground.rgba());
    // Smoothing is off while glyphs are scaled, so that their pixels keep hard edges. The caller's
    // setting is put back at the end.
    bool smooth = painter->testRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int i = 0; i < n; ++i) {
        // Higher bits of the code are dropped: 0x141 draws glyph 0x41.
        int glyph = codes[i] & 0xFF;
        if (glyph >= SOFT_FONT_GLYPHS)
            continue;  // beyond the store: the cell stays blank
        // Zeros are copied as well as ones, so nothing of the previous character stays in the
        // shared scratch bitmap.
        for (int r = 0; r < store->glyph_height; ++r)
            for (int k = 0; k < store->glyph_width; ++k)
                scratch.setPixel(k, r,
                                 store->store.pixelIndex(glyph * SOFT_FONT_MAX_WIDTH + k,
                                                         store->source_y + r));
        QRect target(store->dest_x + i * store->dest_cell_width, store->dest_y,
                     store->dest_cell_width, store->dest_cell_height);
        painter->drawImage(target, scratch);
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

// ---- Soft-font reception

bool soft_font_dual_buffer(bool flag) { return flag && is_setup_value_on(key_dual_soft_fonts); }

// first_char is stored unchecked; dcs_soft_font_data tests it against the store when the data
// arrive.
void soft_font_set_download(int buffer, int first_char, int cell_height, int cell_width) {
    download.buffer = buffer >= 0 && buffer < SOFT_FONT_BUFFERS ? buffer : -1;
    download.first_char = first_char;
    download.cell_height = clamp_height(cell_height);
    download.cell_width = clamp_width(cell_width);
}

int soft_font_next_char() { return download.first_char; }

bool dcs_soft_font_data(const char* text, int n) {
    // Tested before the target is checked, so the escape is handed back even when the font itself
    // is being ignored.
    if (text && n > 0 && text[0] == 0x1B)
        return false;
    int glyph = download.first_char;
    // Ignored data do not advance the glyph number. An empty text (n = 0) is not ignored: it
    // stores a blank glyph and moves on.
    if (download.buffer < 0 || glyph < 0 || glyph >= SOFT_FONT_GLYPHS || !text || n < 0)
        return true;
    if (!store)
        sys_softfont_init();
    int buffer = download.buffer;
    int height = std::min(download.cell_height, SOFT_FONT_MAX_HEIGHT);
    int width = std::min(download.cell_width, SOFT_FONT_MAX_WIDTH);
    sys_softfont_clear_glyph(buffer, glyph);
    int row = 0;
    int column = 0;
    for (int i = 0; i < n; ++i) {
        int c = static_cast<unsigned char>(text[i]);
        if (c == '/') {
            // Once row has passed the glyph it stops growing, so a long series of '/' cannot
            // overflow it: at height 16 it goes 0, 6, 12, 18 and stays there.
            if (row < height)
                row += sixel_rows;
            column = 0;
            continue;
        }
        // '?' to '~' are the 64 sixel values 0 to 63. Other characters are skipped without using
        // up a column, and columns beyond the glyph's width are dropped.
        if (c < '?' || c > '~' || column >= width || row >= height)
            continue;
        // Bit 0 is the top row of the band: 'A' is 65 - 63 = 2, which sets just the second row.
        int bits = c - '?';
        // The last band of six rows may reach past the glyph; those rows are left out.
        for (int k = 0; k < sixel_rows && row + k < height; ++k)
            if (bits & (1 << k))
                sys_softfont_set_pixel(buffer, glyph, row + k, column);
        ++column;
    }
    download.first_char = glyph + 1;
    return true;
}

// ---- Glyph painter

void sys_glyph_painter_init() {
    if (!glyphs)
        glyphs = new GlyphPainter;
    // Zero sizes keep sys_glyph_painter_set_size from returning early, so an existing painter gets
    // a fresh bitmap too.
    glyphs->cell_width = 0;
    glyphs->cell_height = 0;
    glyphs->cell = QImage();
    sys_glyph_painter_set_size(glyph_initial_width, glyph_initial_height);
}

bool sys_glyph_painter_exists() { return glyphs != nullptr; }

void sys_glyph_painter_set_size(int width, int height) {
    if (!glyphs || width <= 0 || height <= 0)
        return;
    if (glyphs->cell_width == width && glyphs->cell_height == height)
        return;
    glyphs->cell = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
    glyphs->cell_width = width;
    glyphs->cell_height = height;
}

int sys_glyph_painter_width() { return glyphs ? glyphs->cell_width : 0; }

int sys_glyph_painter_height() { return glyphs ? glyphs->cell_height : 0; }

void sys_glyph_draw_run(QPainter* painter, int x, int y, int cell_width, int cell_height,
                        const int32_t* values, int n, int line, uint32_t background,
                        const QFont* font, bool by_unicode) {
    if (!glyphs || !painter || !painter->isActive() || n <= 0 || glyphs->cell.isNull())
        return;
    n = std::min(n, DRAW_RUN_MAX);
    GlyphPainter& g = *glyphs;
    g.scaled_width = g.cell_width * ((line & 0x01) ? 2 : 1);
    g.scaled_height = g.cell_height * ((line & 0x02) ? 2 : 1);
    // The lower half starts one screen cell down in the doubled character. With a 15-row font cell
    // and a 16-row screen cell, the 30 scaled rows split into 0 to 15 above and 16 to 29 below. If
    // nothing is left for the lower half, sys_glyph_draw_scaled returns and the background alone
    // shows.
    if (line & 0x04) {
        g.source_y = cell_height;
        g.dest_height = 2 * g.cell_height - cell_height;
    } else if (line & 0x02) {
        g.source_y = 0;
        g.dest_height = cell_height;
    } else {
        g.source_y = 0;
        g.dest_height = g.scaled_height;
    }
    g.dest_cell_width = cell_width;
    g.dest_x = x;
    g.dest_y = y;
    g.dest_width = g.scaled_width;
    // A null font keeps the one from the previous run. It must be set before the baseline is
    // computed, which reads its descent: a 16-row cell with descent 4 has its baseline at 12.
    if (font)
        g.font = *font;
    g.baseline = g.cell_height - sys_glyph_font_metric(true);
    painter->fillRect(x, y, n * cell_width, cell_height, to_qcolor(background));
    sys_glyph_draw_scaled(painter, values, n, by_unicode);
}

void sys_glyph_draw_scaled(QPainter* painter, const int32_t* values, int n, bool by_unicode) {
    if (!glyphs || glyphs->dest_height <= 0)
        return;
    GlyphPainter& g = *glyphs;
    // The text colour comes from the caller's pen, which is handed to the painter of the cell
    // bitmap.
    QPen pen = painter->pen();
    bool smooth = painter->testRenderHint(QPainter::SmoothPixmapTransform);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    for (int i = 0; i < n; ++i) {
        g.cell.fill(Qt::transparent);
        {
            // The inner block ends this painter before the bitmap is read; an image should not be
            // scaled while a painter is still active on it.
            QPainter cell(&g.cell);
            cell.setPen(pen);
            cell.setFont(g.font);
            hook::display_draw_glyph(&cell, 0, 0, g.cell_width, g.cell_height, values[i], by_unicode,
                               g.baseline);
        }
        QImage scaled = g.cell.scaled(g.scaled_width, g.scaled_height);
        // Source and target have the same size, so this step cuts out the wanted half without
        // scaling again. Characters advance by the screen's cell width, not by the bitmap's.
        QRect source(0, g.source_y, g.scaled_width, g.dest_height);
        QRect target(g.dest_x + i * g.dest_cell_width, g.dest_y, g.dest_width, g.dest_height);
        painter->drawImage(target, scaled, source);
    }
    painter->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
}

int sys_glyph_font_metric(bool flag) {
    if (!flag || !glyphs)
        return 0;
    return QFontMetrics(glyphs->font).descent();
}

void sys_glyph_painter_free() {
    delete glyphs;
    glyphs = nullptr;
}
