/*
 * Implements the tab-stop ruler and the colour swatches as widgets that handle their own mouse
 * presses. The ruler creates one marker cell for each column and moves the cells by the distance
 * its scroll bar has travelled, which it works out from the last value it saw. A cell keeps its
 * stop in its text alone. A swatch changes no colour itself: it looks up through its parents for
 * the setup form and hands the press over.
 */
#include "gui/qt/terminal_setup_widgets.h"

#include <QMouseEvent>
#include <QScrollBar>

#include "engine/color_table.h"
#include "gui/qt/terminal_setup_form.h"

// ---- Marker cells.

TabLabel::TabLabel(QWidget* parent, const QRect& rect) : Label(parent, rect, nullptr) {
    QFont font(QStringLiteral("Helvetica"), 8);
    setFont(font);
    setAlignment(Qt::AlignCenter);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, Qt::white);
    colors.setColor(QPalette::WindowText, Qt::black);
    setPalette(colors);
    setAutoFillBackground(true);
}

// The text is the only record of the stop, and isStop() compares it with "T", so both must use the
// same letter.
void TabLabel::setStop(bool stop) { setText(stop ? QStringLiteral("T") : QString()); }

void TabLabel::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        setStop(!isStop());
    event->accept();
}

// ---- The ruler.

TarminalTabs::TarminalTabs(QWidget* parent) : QTextEdit(parent) {
    setFrameStyle(QFrame::NoFrame);
    setMouseTracking(true);
    setLineWrapMode(QTextEdit::NoWrap);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont font(QStringLiteral("Courier New"), 8);
    font.setFixedPitch(true);
    font.setStyleHint(QFont::TypeWriter);
    setFont(font);
    // The text starts where the first marker does, so each marker lies under its digits.
    document()->setDocumentMargin(kMarkerLeft);
    document()->setDefaultFont(font);
    // Averaged over ten digits and cut to whole pixels: 70 pixels for the ten give a column width
    // of 7.
    columnWidth_ = QFontMetrics(font).horizontalAdvance(QStringLiteral("1234567890")) / 10;
    // The markers are the ruler's own children, not the text view's: the view moves its children
    // when it scrolls, and the markers follow the scroll bar through the slot instead.
    for (int k = 0; k < kColumns; ++k) {
        // With a width of 7, the marker for k = 10, column 11, starts at 5 + 70 = 75.
        auto* cell = new TabLabel(this, QRect(kMarkerLeft + k * columnWidth_, kMarkerTop,
                                              columnWidth_, kMarkerHeight));
        cell->setObjectName(QStringLiteral("TabMarker%1").arg(k + 1));
        markers_.append(cell);
    }
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            &TarminalTabs::slotHSB_valueChanged);
    // A drag can report the same value through both signals; the second call then finds a shift of
    // 0 and returns.
    connect(horizontalScrollBar(), &QScrollBar::sliderMoved, this,
            &TarminalTabs::slotHSB_valueChanged);
}

QString TarminalTabs::rulerText() {
    QString tens;
    QString units;
    for (int j = 1; j <= kColumns; ++j) {
        // Every tenth column shows the last digit of its tens: 1 for column 10, 0 for column 100,
        // 3 for column 130.
        tens += j % 10 == 0 ? QChar('0' + (j / 10) % 10) : QChar(' ');
        units += QChar('0' + j % 10);
    }
    return tens + QLatin1Char('\n') + units;
}

void TarminalTabs::slotHSB_valueChanged(int value) {
    // Cells move by the difference only: scrolling from 10 to 24 moves each 14 pixels left.
    // lastScroll_ must therefore always match where the cells are.
    const int shift = value - lastScroll_;
    if (shift == 0)
        return;
    for (int k = 0; k < markers_.size(); ++k) {
        TabLabel* cell = markers_.at(k);
        if (cell)
            cell->move(cell->x() - shift, cell->y());
    }
    lastScroll_ = value;
}

// The numbers are only shown: no cursor, no selection.
void TarminalTabs::mousePressEvent(QMouseEvent* event) { event->accept(); }
void TarminalTabs::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void TarminalTabs::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

// ---- Colour swatches.

QColor ColorFrame::rgbColor(uint32_t rgb) {
    return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

QColor ColorFrame::paletteColor(int index) {
    // An index outside the palette gives black instead of reading past the table.
    return rgbColor(index >= 0 && index < COLOR_PALETTE_SIZE ? color_default_palette[index] : 0);
}

ColorFrame::ColorFrame(QWidget* parent, const QRect& rect, int index, bool forText)
    : QLabel(parent), TermColorsIndex(index), forText_(forText) {
    setGeometry(rect);
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setLineWidth(2);
    QPalette colors = palette();
    colors.setColor(QPalette::Window, paletteColor(index));
    colors.setColor(QPalette::WindowText, paletteColor(index));
    setPalette(colors);
    setAutoFillBackground(true);
}

void ColorFrame::mousePressEvent(QMouseEvent* event) {
    event->accept();
    // The swatch sits several levels below the form, so the search climbs until a parent is one.
    // Without a form the press has no effect. The mouse button is not checked, so any button
    // selects.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget()) {
        if (auto* form = qobject_cast<TerminalSetupForm*>(w)) {
            form->swatchPress(this, true);
            return;
        }
    }
}
