#include "gui/qt/qt_window_bridge.h"

#include <QApplication>
#include <QEventLoop>
#include <QPrinter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWidget>

#include "display/cell_render.h"
#include "display/display_bracket.h"
#include "display/window_layout.h"
#include <QDialog>

#include "gui/qt/forms.h"
#include "gui/qt/gui_services.h"
#include "gui/qt/main_window.h"
#include "gui/qt/message_boxes.h"
#include "gui/qt/terminal_window.h"
#include "gui/qt/widgets.h"

QtWindowBridge::QtWindowBridge(QWidget* main_window) : window_(main_window) {}

Melvoro* QtWindowBridge::main() const { return qobject_cast<Melvoro*>(window_.data()); }

int QtWindowBridge::message_box(const char* text, const char* title, unsigned flags) {
    return runMessageBox(window_, text, title, flags);
}

void QtWindowBridge::show_notice(const char* text, const char* title) {
    showNoticeBox(window_, text, title);
}

void QtWindowBridge::set_window_title(const char* title) {
    if (window_)
        window_->setWindowTitle(QString::fromLocal8Bit(title ? title : ""));
}

void QtWindowBridge::begin_drawing() {}

void QtWindowBridge::end_drawing() {}

QImage* QtWindowBridge::canvas_image() {
    Melvoro* window = main();
    if (!window || window->isHidden())
        return nullptr;
    // Asked as the outermost bracket opens, before its painter is on the image.
    TerminalWindow* canvas = window->terminalWidget();
    canvas->growImage();
    return canvas->image();
}

void QtWindowBridge::update_rect(int x, int y, int width, int height) {
    if (Melvoro* window = main())
        window->terminalWidget()->scheduleUpdate(QRect(x, y, width, height));
}

void QtWindowBridge::invert_rect(int x, int y, int width, int height) {
    if (Melvoro* window = main())
        window->terminalWidget()->updateRect(x, y, width, height);
}

void QtWindowBridge::start_timer(int, int) {}

void QtWindowBridge::stop_timer(int) {}

void QtWindowBridge::set_scroll_bar(int orientation, int minimum, int maximum, int page_step,
                                    int value) {
    Melvoro* window = main();
    if (!window)
        return;
    QScrollBar* bar = orientation == SCROLL_VERTICAL ? window->verticalScrollBar()
                                                     : window->horizontalScrollBar();
    // The terminal sets the bar to where the view is: that is no scroll action of the user's.
    const QSignalBlocker blocker(bar);
    bar->setRange(minimum, maximum);
    bar->setPageStep(page_step);
    bar->setValue(value);
}

void QtWindowBridge::open_main_window_dialog(unsigned id) { runMainWindowDialog(id); }

// The bars keep their 0..10000 scale; set_scroll_bar moves them. A history that grew shows a
// smaller share of itself: the thumb shrinks.
void QtWindowBridge::set_scroll_bar_maximum(int, int) { sys_update_scroll_thumbs(); }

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

void QtWindowBridge::move_cells(int row, int col, int rows, int cols, int drow) {
    sys_move_cells(row, col, rows, cols, drow);
}

void QtWindowBridge::start_connect_timer() {
    if (Melvoro* window = main())
        window->startConnectTimer();
}

void QtWindowBridge::stop_connect_timer() {
    if (Melvoro* window = main())
        window->stopConnectTimer();
}

bool QtWindowBridge::is_connect_pending() {
    Melvoro* window = main();
    return window && window->isConnectPending();
}

bool QtWindowBridge::connect_timed_out() {
    Melvoro* window = main();
    return window && window->connectTimedOut();
}

void QtWindowBridge::post_connect_event() {
    if (Melvoro* window = main())
        window->postConnectEvent();
}

bool QtWindowBridge::take_connect_event() {
    Melvoro* window = main();
    return window && window->takeConnectEvent();
}

void QtWindowBridge::show_connecting_form() {
    if (Melvoro* window = main())
        window->showConnectingForm();
}

void QtWindowBridge::close_connecting_form() {
    if (Melvoro* window = main())
        window->closeConnectingForm();
}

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

void QtWindowBridge::show_window_full_screen() {
    if (window_)
        window_->showFullScreen();
}

void QtWindowBridge::hide_mouse_pointer() {
    if (Melvoro* window = main(); window && window->terminalWidget())
        window->terminalWidget()->hidePointer();
}

void QtWindowBridge::show_window_minimized() {
    if (window_)
        window_->showMinimized();
}

void QtWindowBridge::hide_window() {
    if (window_)
        window_->hide();
}

void QtWindowBridge::show_window() {
    if (window_)
        window_->show();
}

void QtWindowBridge::set_input_enabled(bool enabled) {
    if (window_)
        window_->setEnabled(enabled);
}

void QtWindowBridge::activate_window() {
    if (!window_)
        return;
    window_->raise();
    window_->activateWindow();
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

void QtWindowBridge::set_status_label(int field, const char* text, bool enabled) {
    if (Melvoro* window = main())
        window->setStatusLabel(field, QString::fromUtf8(text ? text : ""), enabled);
}

void QtWindowBridge::set_status_picture(int field, const QImage& picture) {
    if (Melvoro* window = main())
        window->setStatusPicture(field, picture);
}

void QtWindowBridge::get_canvas_size(int* width, int* height) {
    Melvoro* window = main();
    *width = window ? window->terminalWidget()->width() : 0;
    *height = window ? window->terminalWidget()->height() : 0;
}

void QtWindowBridge::set_canvas_minimum_size(int width, int height) {
    if (Melvoro* window = main())
        window->terminalWidget()->setMinimumSize(width, height);
}

void QtWindowBridge::place_scroll_bar(int orientation, bool shown, int x, int y, int width,
                                      int height) {
    Melvoro* window = main();
    if (!window)
        return;
    QScrollBar* bar = orientation == SCROLL_VERTICAL ? window->verticalScrollBar()
                                                     : window->horizontalScrollBar();
    if (shown)
        bar->setGeometry(x, y, width, height);
    bar->setVisible(shown);
}

bool QtWindowBridge::ask_transfer_file(TransferRequest& request) {
    Melvoro* window = main();
    if (!window)
        return false;
    return request.receive ? window->askReceiveFile(request) : window->askSendFile(request);
}

void QtWindowBridge::open_transfer_status(const char* title, const char* type) {
    if (Melvoro* window = main())
        window->openTransferStatus(title, type);
}

void QtWindowBridge::close_transfer_status() {
    if (Melvoro* window = main())
        window->closeTransferStatus();
}

void QtWindowBridge::set_transfer_field(int field, const char* text) {
    if (Melvoro* window = main())
        window->setTransferField(field, QString::fromUtf8(text ? text : ""));
}

bool QtWindowBridge::is_transfer_status_shown() {
    Melvoro* window = main();
    return window && window->transferStatus() && window->transferStatus()->isVisible();
}

QPagedPaintDevice* QtWindowBridge::begin_print_job(const char* title, bool may_ask) {
    Melvoro* window = main();
    if (!window || !(may_ask ? window->printerSetup(false) : window->printerWithoutDialog()))
        return nullptr;
    QPrinter* printer = window->printer();
    if (!printer)
        return nullptr;
    printer->setDocName(QString::fromUtf8(title ? title : ""));
    return printer;
}

// The printer stays the window's: the ended painter has already sent the job.
void QtWindowBridge::end_print_job(QPagedPaintDevice*) {}

bool QtWindowBridge::ask_password_line(const char* caption, const char* prompt, char* result,
                                       int max_length) {
    return askPasswordLine(caption, prompt, result, max_length) == 1;
}

std::string QtWindowBridge::ask_save_file(const char* caption, const char* filter,
                                          const char* pattern) {
    FormRequest request;
    request.caption = caption ? caption : "";
    request.filterName = tr(filter ? filter : "");
    request.filterPattern = QString::fromUtf8(pattern ? pattern : "*");
    if (!runForm(FormId::SaveFile, request) || request.text.isEmpty())
        return std::string();
    return request.text.toLocal8Bit().toStdString();
}
