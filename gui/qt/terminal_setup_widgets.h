// The small widget classes of the Terminal Setup dialog's Tab and Colors pages: the tab-stop ruler
// with its marker cells, and the colour swatches of the palette.
#pragma once

#include <QLabel>
#include <QTextEdit>

#include <cstdint>

#include "gui/qt/widgets.h"

class QMouseEvent;

// One marker cell under a column of the ruler: "T" when the column has a tab stop. A left click
// toggles it; other buttons do nothing.
class TabLabel : public Label {
    Q_OBJECT
public:
    TabLabel(QWidget* parent, const QRect& rect);

    bool isStop() const { return text() == QLatin1String("T"); }
    void setStop(bool stop);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The ruler: two lines of column numbers for the columns 1 to 132 and, under them, one marker
// cell per column. The markers scroll sideways with the numbers; clicks and drags on the
// numbers themselves do nothing.
class TarminalTabs : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int kColumns = 132;
    // Where the marker row lies inside the ruler.
    static constexpr int kMarkerLeft = 5;
    static constexpr int kMarkerTop = 32;
    static constexpr int kMarkerHeight = 16;

    explicit TarminalTabs(QWidget* parent);

    // The marker of column 1 + position; null outside the ruler.
    TabLabel* marker(int position) const { return markers_.at(position); }
    // The width of one column in the ruler's font.
    int columnWidth() const { return columnWidth_; }
    // The two lines of column numbers.
    static QString rulerText();

public slots:
    void slotHSB_valueChanged(int value);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    PtrList<TabLabel> markers_;
    int columnWidth_ = 0;
    int lastScroll_ = 0;
};

// A swatch of the 16-colour palette, for a slot's text colour (ColorFrameText) or its background
// (ColorFrameBg). A press goes to the Terminal Setup dialog that holds the swatch, which changes
// the colour and then emits pressed().
class ColorFrame : public QLabel {
    Q_OBJECT
public:
    // The palette index the swatch stands for.
    int TermColorsIndex;

    bool forText() const { return forText_; }
    // The palette colour of an index 0 to 15.
    static QColor paletteColor(int index);
    // A colour of the colour table (0xBBGGRR, red in the low byte).
    static QColor rgbColor(uint32_t rgb);

signals:
    void pressed();

protected:
    ColorFrame(QWidget* parent, const QRect& rect, int index, bool forText);
    void mousePressEvent(QMouseEvent* event) override;

private:
    bool forText_;
};

class ColorFrameText : public ColorFrame {
    Q_OBJECT
public:
    ColorFrameText(QWidget* parent, const QRect& rect, int index)
        : ColorFrame(parent, rect, index, true) {}
};

class ColorFrameBg : public ColorFrame {
    Q_OBJECT
public:
    ColorFrameBg(QWidget* parent, const QRect& rect, int index)
        : ColorFrame(parent, rect, index, false) {}
};
