#include "gui/qt/terminal_window.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QPolygonF>

#include <algorithm>
#include <set>

#include "engine/color_table.h"
#include "display/display_bracket.h"
#include "display/display_hooks.h"
#include "display/key_codes.h"
#include "display/window_layout.h"
#include "engine/engine_hooks.h"
#include "engine/repaint.h"
#include "engine/term_modes.h"
#include "gui/qt/gui_hooks.h"
#include "gui/qt/main_window.h"

namespace {

// The keys whose press reached the main window and whose release has not come yet.
std::set<int> keys_down;

// While this mode is on, the mouse does nothing on the terminal.
constexpr int kModeMouseOff = 302;

int roundedUp(int n) {
    constexpr int step = TerminalWindow::kImageStep;
    return (n + step - 1) & ~(step - 1);
}

QColor rgbOf(uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

struct Bracket {
    Bracket() { sys_display_start_put_text(); }
    ~Bracket() { sys_display_end_put_text(); }
    Bracket(const Bracket&) = delete;
    Bracket& operator=(const Bracket&) = delete;
};

}  // namespace

TerminalWindow::TerminalWindow(Melvoro* owner)
    : QWidget(owner),
      owner_(owner),
      image_(kInitialImageSize, kInitialImageSize, QImage::Format_RGB32),
      paint_(Melvoro::kIdleIntervalMs, [this] { flushUpdate(); }) {
    image_.fill(rgbOf(color_screen_background()));
    setObjectName("terminalCanvas");
    // Every pixel comes from the image: nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    owner->setCentralWidget(this);
    owner->installEventFilter(this);
}

void TerminalWindow::scheduleUpdate(const QRect& rect) {
    if (rect.isEmpty())
        return;
    pendingUpdate_ += rect;
    paint_.request();
}

void TerminalWindow::flushUpdate() {
    update(pendingUpdate_);
    pendingUpdate_ = QRegion();
}

void TerminalWindow::growImage() {
    const int w = width();
    const int h = height();
    if (w <= image_.width() && h <= image_.height())
        return;
    QImage grown(std::max(image_.width(), roundedUp(w)), std::max(image_.height(), roundedUp(h)),
                 QImage::Format_RGB32);
    grown.fill(rgbOf(color_screen_background()));
    image_ = grown;
}

void TerminalWindow::updateRect(int x, int y, int width, int height) {
    const QRect rect = QRect(x, y, width, height) & image_.rect();
    if (rect.isEmpty())
        return;
    QImage inverted = image_.copy(rect);
    inverted.invertPixels(QImage::InvertRgb);
    QPainter* painter = sys_get_painter();
    if (painter && painter->isActive() && painter->device() == &image_) {
        painter->drawImage(rect.topLeft(), inverted);
    } else if (display_bracket_level() == 0) {
        QPainter own(&image_);
        own.drawImage(rect.topLeft(), inverted);
    }
    scheduleUpdate(rect);
}

QCursor TerminalWindow::lightPenCursor() {
    QPixmap pen(kPenSize, kPenSize);
    pen.fill(Qt::transparent);
    QPainter painter(&pen);
    painter.setRenderHint(QPainter::Antialiasing, false);
    // A pen about eight pixels wide: its flat end at the centre, its point down to the right.
    const QPolygonF band({QPointF(13, 19), QPointF(19, 13), QPointF(25, 22), QPointF(27, 31),
                          QPointF(19, 26)});
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    painter.drawPolygon(band);
    painter.drawLine(QPointF(15, 20), QPointF(20, 16));
    painter.drawLine(QPointF(18, 24), QPointF(23, 20));
    painter.end();
    return QCursor(pen, kPenHotSpot, kPenHotSpot);
}

bool TerminalWindow::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (watched == owner_ && type == QEvent::FocusOut) {
        // A menu, a dialog or another window takes the keyboard: the keys held now come up
        // there, and a modifier pressed alone before no longer acts alone when it comes up.
        keys_down.clear();
        if (KeyboardMap* kbd = get_keyboard())
            kbd->shift_alone = kbd->ctrl_alone = kbd->alt_alone = false;
    }
    if (watched == owner_ && (type == QEvent::KeyPress || type == QEvent::KeyRelease)) {
        auto* key = static_cast<QKeyEvent*>(event);
        const bool press = type == QEvent::KeyPress;
        if (!owner_->keyboardIsTheTerminals())
            return true;
        // A release whose press went elsewhere (Escape that closed a menu, a key let go after a
        // dialog took the keyboard) is not the terminal's.
        if (press) {
            keys_down.insert(key->key());
        } else if (keys_down.count(key->key()) == 0) {
            return true;
        } else if (!key->isAutoRepeat()) {
            keys_down.erase(key->key());
        }
        if (key->key() == Qt::Key_Escape) {
            // Handled here, once; the window drops the same event when the toolkit delivers it.
            owner_->escapeDelivered_ = 0;
            if (press)
                owner_->keyPressEvent(key);
            else
                owner_->keyReleaseEvent(key);
            owner_->escapeDelivered_ = 1;
            return false;
        }
        if (key->key() == Qt::Key_NumLock)
            kb_set_numlock_held(get_keyboard(), press);
    }
    return QWidget::eventFilter(watched, event);
}

void TerminalWindow::mouseAction(QMouseEvent* event, MouseStep step) {
    hook::restart_inactivity_timer();
    owner_->setModifiers(event->modifiers());
    if (is_term_mode_on(kModeMouseOff))
        return;
    const QPoint at = event->position().toPoint();
    const bool left = event->button() == Qt::LeftButton;
    if (!left && event->button() != Qt::RightButton)
        return;
    Bracket bracket;
    switch (step) {
        case MouseStep::Press:
            (left ? hook::mouse_left_press : hook::mouse_right_press)(at.x(), at.y());
            break;
        case MouseStep::Release:
            (left ? hook::mouse_left_release : hook::mouse_right_release)(at.x(), at.y());
            break;
        case MouseStep::DoubleClick:
            (left ? hook::mouse_left_double_click : hook::mouse_right_double_click)(at.x(), at.y());
            break;
    }
}

void TerminalWindow::mousePressEvent(QMouseEvent* event) {
    owner_->setFocus(Qt::OtherFocusReason);
    mouseAction(event, MouseStep::Press);
}

void TerminalWindow::mouseReleaseEvent(QMouseEvent* event) {
    mouseAction(event, MouseStep::Release);
}

void TerminalWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    mouseAction(event, MouseStep::DoubleClick);
}

void TerminalWindow::hidePointer() {
    penShown_ = false;
    setCursor(Qt::BlankCursor);
}

void TerminalWindow::mouseMoveEvent(QMouseEvent* event) {
    hook::restart_inactivity_timer();
    owner_->setModifiers(event->modifiers());
    if (is_term_mode_on(kModeMouseOff)) {
        // The option came before the window did: the first move over it blanks the pointer.
        if (cursor().shape() != Qt::BlankCursor)
            hidePointer();
        return;
    }
    const QPoint at = event->position().toPoint();
    Bracket bracket;
    hook::mouse_move_event(at.x(), at.y());
    const bool pen = hook::ibm_is_detectable_field_at(at.x(), at.y());
    if (pen == penShown_)
        return;
    penShown_ = pen;
    if (pen)
        setCursor(lightPenCursor());
    else
        setCursor(Qt::ArrowCursor);
}

void TerminalWindow::paintEvent(QPaintEvent* event) {
    if (startupFlag() != 0)
        return;
    QPainter painter(this);
    painter.drawImage(event->rect(), image_, event->rect());
}

void TerminalWindow::resizeEvent(QResizeEvent* event) {
    if (owner_->isClosing())
        return;
    // Inside a bracket the painter is on the image: the next bracket grows it.
    if (display_bracket_level() == 0)
        growImage();
    QWidget::resizeEvent(event);
    if (startupFlag() != 0)
        return;
    Bracket bracket;
    sys_recompute_layout(nullptr);
    sys_layout_scroll_bars(nullptr);
    refresh_screen();
}
