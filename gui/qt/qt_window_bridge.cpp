#include "gui/qt/qt_window_bridge.h"

#include <QApplication>
#include <QEventLoop>
#include <QWidget>

#include <algorithm>

#include "display/cell_render.h"
#include "display/color_table.h"
#include "display/display_bracket.h"
#include "gui/qt/gui_services.h"
#include "gui/qt/main_window.h"
#include "gui/qt/message_boxes.h"

QtWindowBridge::QtWindowBridge(QWidget* main_window) : window_(main_window) {}

int QtWindowBridge::message_box(const char* text, const char* title, unsigned flags) {
    return runMessageBox(window_, text, title, flags);
}

void QtWindowBridge::set_window_title(const char* title) {
    if (window_)
        window_->setWindowTitle(QString::fromLocal8Bit(title ? title : ""));
}

void QtWindowBridge::begin_drawing() { drawing_ = true; }

void QtWindowBridge::end_drawing() { drawing_ = false; }

QImage* QtWindowBridge::canvas_image() {
    if (!window_ || window_->isHidden())
        return nullptr;
    auto rounded = [](int n) { return (n + 127) & ~127; };
    int w = window_->width();
    int h = window_->height();
    if (!drawing_ && (image_.isNull() || w > image_.width() || h > image_.height())) {
        QImage grown(std::max(image_.width(), rounded(w)), std::max(image_.height(), rounded(h)),
                     QImage::Format_RGB32);
        uint32_t bg = color_screen_background();
        grown.fill(QColor(bg & 0xFF, (bg >> 8) & 0xFF, (bg >> 16) & 0xFF));
        image_ = grown;
    }
    return image_.isNull() ? nullptr : &image_;
}

void QtWindowBridge::update_rect(int x, int y, int width, int height) {
    if (window_)
        window_->update(x, y, width, height);
}

void QtWindowBridge::start_timer(int, int) {}

void QtWindowBridge::stop_timer(int) {}

void QtWindowBridge::set_scroll_bar(int, int, int, int, int) {}

void QtWindowBridge::open_main_window_dialog(unsigned id) { runMainWindowDialog(id); }

// The history bar's range is not shown until the terminal canvas has its scroll bars.
void QtWindowBridge::set_scroll_bar_maximum(int, int) {}

// Cell output is painted by the core's cell painter on the painter of the display bracket.
void QtWindowBridge::draw_cells(int row, int col, const int32_t* codes, int n, int attr,
                                int line_attr, int ext_a, int ext_b, int color, int ext_c,
                                int font_selector) {
    display_draw_cells(window_.data(), row, col, codes, n, attr, line_attr, ext_a, ext_b, color,
                       ext_c, font_selector);
}

void QtWindowBridge::fill_rect(int x, int y, int width, int height, int color) {
    sys_fill_rect(sys_get_painter(), x, y, width, height, static_cast<uint32_t>(color));
}

void QtWindowBridge::draw_frame(int x, int y, int width, int height, int inset, int thickness,
                                int first_color, int second_color) {
    sys_draw_frame(sys_get_painter(), x, y, width, height, inset, thickness,
                   static_cast<uint32_t>(first_color), static_cast<uint32_t>(second_color));
}

void QtWindowBridge::erase_cells(int row, int col, int rows, int cols, int flags) {
    sys_erase_cells(row, col, rows, cols, flags);
}

void QtWindowBridge::start_connect_timer() { connect_timer_.start(); }

void QtWindowBridge::stop_connect_timer() { connect_timer_.stop(); }

bool QtWindowBridge::is_connect_pending() { return connect_timer_.is_pending(); }

bool QtWindowBridge::connect_timed_out() { return connect_timer_.timed_out(); }

void QtWindowBridge::post_connect_event() { connect_timer_.post_event(); }

bool QtWindowBridge::take_connect_event() { return connect_timer_.take_event(); }

void QtWindowBridge::show_connecting_form() {}

void QtWindowBridge::close_connecting_form() {}

bool QtWindowBridge::is_window_active() { return window_ && window_->isActiveWindow(); }

void QtWindowBridge::process_events(int max_ms) {
    if (!QCoreApplication::instance())
        return;
    // Window events that run here run inside the caller: a close that arrives now waits until
    // the caller is done.
    NestedEventProcessing nested;
    QCoreApplication::processEvents(QEventLoop::AllEvents, max_ms);
}

void QtWindowBridge::close_main_window() {
    if (window_)
        window_->close();
}

void QtWindowBridge::show_window_maximized() {
    if (window_)
        window_->showMaximized();
}

void QtWindowBridge::place_window(int x, int y, int width, int height) {
    if (!window_)
        return;
    if (window_->isMaximized() || window_->isMinimized())
        window_->showNormal();
    window_->resize(width, height);
    window_->move(x, y);
    window_->show();
}

WindowState QtWindowBridge::window_state() {
    WindowState state{};
    if (!window_)
        return state;
    state.exists = true;
    state.visible = window_->isVisible();
    state.minimized = window_->isMinimized();
    state.maximized = window_->isMaximized();
    state.x = window_->x();
    state.y = window_->y();
    state.width = window_->width();
    state.height = window_->height();
    return state;
}

void QtWindowBridge::beep() { QApplication::beep(); }

void QtWindowBridge::set_status_label(int, const char*, bool) {}

void QtWindowBridge::set_status_picture(int, const QImage&) {}

void QtWindowBridge::get_canvas_size(int* width, int* height) {
    *width = window_ ? window_->width() : 0;
    *height = window_ ? window_->height() : 0;
}

void QtWindowBridge::set_canvas_minimum_size(int, int) {}

void QtWindowBridge::place_scroll_bar(int, bool, int, int, int, int) {}
