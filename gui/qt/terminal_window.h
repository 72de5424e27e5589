// The terminal canvas, the central widget of the main window. The terminal picture is never
// drawn onto the screen directly: the display bracket opens its painter on the canvas's
// off-screen image, the cell painter draws into it, and the canvas copies the changed parts of
// the image to the screen when the toolkit asks it to paint. The canvas also carries the two
// scroll bars, turns mouse events into the mouse actions of the terminal, and watches the main
// window's key events for Escape and Num Lock.
#pragma once

#include <QCursor>
#include <QImage>
#include <QRegion>
#include <QWidget>

#include "gui/qt/paced_call.h"

class Melvoro;
class QScrollBar;

class TerminalWindow : public QWidget {
    Q_OBJECT
public:
    // The image grows in steps of this many pixels, and never shrinks.
    static constexpr int kImageStep = 128;
    static constexpr int kInitialImageSize = 8;
    // The light-pen pointer's size and hot spot.
    static constexpr int kPenSize = 32;
    static constexpr int kPenHotSpot = 16;

    // Makes itself the owner's central widget and filters the owner's events.
    explicit TerminalWindow(Melvoro* owner);

    // The off-screen image, 32-bit RGB at a device pixel ratio of 1.
    QImage* image() { return &image_; }
    // Grows the image to cover the canvas, rounding each side up to a multiple of kImageStep and
    // never making it smaller; a new image is filled with the screen background and the old
    // contents are dropped. Not while a display bracket is open: its painter is on the image.
    void growImage();
    // Inverts the colours of the image's rectangle (on the bracket's painter when it is open on
    // the image) and asks for its repaint. Twice gives the old pixels back.
    void updateRect(int x, int y, int width, int height);
    // Asks for the repaint of a rectangle of the canvas. The screen is painted at most once per
    // idle interval, however often the host's bytes wake the window: a change that comes sooner
    // after the last paint waits for the rest of the interval, together with the others.
    void scheduleUpdate(const QRect& rect);

    // The pointer over a field that the light pen can select.
    static QCursor lightPenCursor();
    bool isLightPenShown() const { return penShown_; }
    // The blank pointer of the invisible-pointer mode.
    void hidePointer();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    enum class MouseStep { Press, Release, DoubleClick };
    void mouseAction(QMouseEvent* event, MouseStep step);

    void flushUpdate();

    Melvoro* owner_;
    QImage image_;
    QRegion pendingUpdate_;
    PacedCall paint_;
    bool penShown_ = false;
};
