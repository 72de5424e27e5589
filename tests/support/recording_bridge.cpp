#include "support/recording_bridge.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>

#include <cstdio>

#include <gtest/gtest.h>

#include "display/cell_render.h"
#include "display/display_bracket.h"

namespace {
std::string text_or_null(const char* s) { return s ? s : "(null)"; }
}  // namespace

int RecordingBridge::message_box(const char* text, const char* title, unsigned flags) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", flags);
    calls.push_back("message_box " + text_or_null(text) + "|" + text_or_null(title) + "|" + hex);
    messages.push_back(text_or_null(text));
    if (answers.empty()) {
        ADD_FAILURE() << "unexpected message box: " << text_or_null(text);
        return 0;
    }
    int answer = answers.front();
    answers.pop_front();
    return answer;
}

void RecordingBridge::show_notice(const char* text, const char* title) {
    calls.push_back("show_notice " + text_or_null(text) + "|" + text_or_null(title));
    notices.push_back(text_or_null(text));
}

void RecordingBridge::set_window_title(const char* title) {
    calls.push_back("title " + text_or_null(title));
}

void RecordingBridge::begin_drawing() { calls.push_back("begin_drawing"); }

void RecordingBridge::end_drawing() { calls.push_back("end_drawing"); }

QImage* RecordingBridge::canvas_image() { return image.isNull() ? nullptr : &image; }

void RecordingBridge::update_rect(int x, int y, int width, int height) {
    calls.push_back("update_rect " + std::to_string(x) + " " + std::to_string(y) + " " +
                    std::to_string(width) + " " + std::to_string(height));
}

void RecordingBridge::invert_rect(int x, int y, int width, int height) {
    calls.push_back("invert_rect " + std::to_string(x) + " " + std::to_string(y) + " " +
                    std::to_string(width) + " " + std::to_string(height));
    const QRect rect = QRect(x, y, width, height) & image.rect();
    for (int py = rect.top(); py <= rect.bottom(); ++py)
        for (int px = rect.left(); px <= rect.right(); ++px)
            image.setPixel(px, py, image.pixel(px, py) ^ 0x00FFFFFF);
}

void RecordingBridge::start_timer(int timer_id, int interval_ms) {
    calls.push_back("start_timer " + std::to_string(timer_id) + " " + std::to_string(interval_ms));
}

void RecordingBridge::stop_timer(int timer_id) {
    calls.push_back("stop_timer " + std::to_string(timer_id));
}

void RecordingBridge::set_scroll_bar(int orientation, int minimum, int maximum, int page_step,
                                     int value) {
    calls.push_back("scroll_bar " + std::to_string(orientation) + " " + std::to_string(minimum) +
                    " " + std::to_string(maximum) + " " + std::to_string(page_step) + " " +
                    std::to_string(value));
}

void RecordingBridge::open_main_window_dialog(unsigned id) {
    calls.push_back("open_dialog " + std::to_string(id));
}

void RecordingBridge::set_scroll_bar_maximum(int orientation, int maximum) {
    calls.push_back("scroll_bar_maximum " + std::to_string(orientation) + " " +
                    std::to_string(maximum));
}

void RecordingBridge::draw_cells(int row, int col, const int32_t* codes, int n, int attr,
                                 int line_attr, int ext_a, int ext_b, int color, int ext_c,
                                 int font_selector) {
    std::string text;
    for (int i = 0; codes && i < n; ++i)
        text += codes[i] >= 32 && codes[i] <= 126 ? static_cast<char>(codes[i]) : '?';
    runs.push_back({row, col, n, attr, line_attr, color, font_selector, text});
    calls.push_back("draw_cells " + std::to_string(row) + " " + std::to_string(col) + " " +
                    std::to_string(n) + " " + text);
    // A print screen paints on the printer's painter even without a canvas.
    if (!image.isNull() || display_is_printing())
        display_draw_cells(nullptr, row, col, codes, n, attr, line_attr, ext_a, ext_b, color,
                           ext_c, font_selector);
}

void RecordingBridge::fill_rect(int x, int y, int width, int height, int color) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%06X", static_cast<unsigned>(color));
    calls.push_back("fill_rect " + std::to_string(x) + " " + std::to_string(y) + " " +
                    std::to_string(width) + " " + std::to_string(height) + " " + hex);
    if (!image.isNull())
        sys_fill_rect(sys_get_painter(), x, y, width, height, static_cast<uint32_t>(color));
}

void RecordingBridge::draw_frame(int x, int y, int width, int height, int inset, int thickness,
                                 int first_color, int second_color) {
    char colors[32];
    std::snprintf(colors, sizeof colors, "0x%06X 0x%06X", static_cast<unsigned>(first_color),
                  static_cast<unsigned>(second_color));
    calls.push_back("draw_frame " + std::to_string(x) + " " + std::to_string(y) + " " +
                    std::to_string(width) + " " + std::to_string(height) + " " +
                    std::to_string(inset) + " " + std::to_string(thickness) + " " + colors);
    if (!image.isNull())
        sys_draw_frame(sys_get_painter(), x, y, width, height, inset, thickness,
                       static_cast<uint32_t>(first_color), static_cast<uint32_t>(second_color));
}

void RecordingBridge::erase_cells(int row, int col, int rows, int cols, int flags) {
    calls.push_back("erase_cells " + std::to_string(row) + " " + std::to_string(col) + " " +
                    std::to_string(rows) + " " + std::to_string(cols) + " " +
                    std::to_string(flags));
    if (!image.isNull())
        sys_erase_cells(row, col, rows, cols, flags);
}

void RecordingBridge::move_cells(int row, int col, int rows, int cols, int drow) {
    calls.push_back("move_cells " + std::to_string(row) + " " + std::to_string(col) + " " +
                    std::to_string(rows) + " " + std::to_string(cols) + " " +
                    std::to_string(drow));
    if (!image.isNull())
        sys_move_cells(row, col, rows, cols, drow);
}

void RecordingBridge::set_status_label(int field, const char* text, bool enabled) {
    calls.push_back("status_label " + std::to_string(field) + " " + text_or_null(text) + "|" +
                    (enabled ? "1" : "0"));
    status_labels[field] = StatusLabel{text_or_null(text), enabled};
}

void RecordingBridge::set_status_picture(int field, const QImage& picture) {
    calls.push_back("status_picture " + std::to_string(field));
    status_pictures[field] = picture;
}

void RecordingBridge::get_canvas_size(int* width, int* height) {
    *width = canvas_width;
    *height = canvas_height;
}

void RecordingBridge::set_canvas_minimum_size(int width, int height) {
    calls.push_back("minimum_size " + std::to_string(width) + " " + std::to_string(height));
}

void RecordingBridge::place_scroll_bar(int orientation, bool shown, int x, int y, int width,
                                       int height) {
    calls.push_back("place_scroll_bar " + std::to_string(orientation) + " " +
                    (shown ? "shown " + std::to_string(x) + " " + std::to_string(y) + " " +
                                 std::to_string(width) + " " + std::to_string(height)
                           : std::string("hidden")));
}

bool RecordingBridge::ask_transfer_file(TransferRequest& request) {
    calls.push_back(std::string("ask_transfer_file ") + (request.receive ? "receive " : "send ") +
                    std::to_string(request.protocol));
    if (transfer_answers.empty())
        return false;
    const TransferAnswer answer = transfer_answers.front();
    transfer_answers.pop_front();
    request.protocol = answer.protocol;
    std::snprintf(request.file, sizeof request.file, "%s", answer.file.c_str());
    request.use_get = answer.use_get;
    std::snprintf(request.host_file, sizeof request.host_file, "%s", answer.host_file.c_str());
    return true;
}

void RecordingBridge::open_transfer_status(const char* title, const char* type) {
    calls.push_back(std::string("open_transfer_status ") + (title ? title : "") + "|" +
                    (type ? type : ""));
    transfer_status_open = true;
    transfer_fields.clear();
}

void RecordingBridge::close_transfer_status() {
    calls.push_back("close_transfer_status");
    transfer_status_open = false;
}

void RecordingBridge::set_transfer_field(int field, const char* text) {
    calls.push_back("transfer_field " + std::to_string(field) + " " + (text ? text : ""));
    transfer_fields[field] = text ? text : "";
}

QPagedPaintDevice* RecordingBridge::begin_print_job(const char* title, bool may_ask) {
    calls.push_back(std::string("begin_print_job ") + (title ? title : "") +
                    (may_ask ? "" : " (no dialog)"));
    if (may_ask && on_print_dialog)
        on_print_dialog();
    if (print_refused || print_file.empty())
        return nullptr;
    auto writer = std::make_unique<QPdfWriter>(QString::fromStdString(print_file));
    writer->setResolution(print_dpi);
    writer->setTitle(QString::fromUtf8(title ? title : ""));
    writer->setPageLayout(QPageLayout(
        QPageSize(QSizeF(print_page_points[0], print_page_points[1]), QPageSize::Point,
                  QString(), QPageSize::ExactMatch),
        QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
    print_device = std::move(writer);
    return print_device.get();
}

void RecordingBridge::end_print_job(QPagedPaintDevice* device) {
    calls.push_back("end_print_job");
    if (device == print_device.get())
        print_device.reset();
}

int RecordingBridge::cells_drawn() const {
    int n = 0;
    for (const DrawnRun& r : runs)
        n += r.n;
    return n;
}

void RecordingBridge::start_connect_timer() {
    calls.push_back("start_connect_timer");
    connect_timer.start();
}

void RecordingBridge::stop_connect_timer() {
    calls.push_back("stop_connect_timer");
    connect_timer.stop();
}

bool RecordingBridge::is_connect_pending() { return connect_timer.is_pending(); }

bool RecordingBridge::connect_timed_out() { return connect_timer.timed_out(); }

void RecordingBridge::post_connect_event() {
    calls.push_back("post_connect_event");
    connect_timer.post_event();
}

bool RecordingBridge::take_connect_event() { return connect_timer.take_event(); }

void RecordingBridge::show_connecting_form() {
    calls.push_back("show_connecting_form");
    connecting_form_open = true;
}

void RecordingBridge::close_connecting_form() {
    calls.push_back("close_connecting_form");
    connecting_form_open = false;
}

void RecordingBridge::process_events(int) {
    ++events_processed;
    if (on_process_events)
        on_process_events();
}

int RecordingBridge::count(const std::string& prefix) const {
    int n = 0;
    for (const std::string& c : calls)
        if (c.compare(0, prefix.size(), prefix) == 0)
            ++n;
    return n;
}

void RecordingBridge::close_main_window() { calls.push_back("close_main_window"); }

void RecordingBridge::show_window_maximized() { calls.push_back("show_maximized"); }
void RecordingBridge::show_window_full_screen() { calls.push_back("show_full_screen"); }
void RecordingBridge::hide_mouse_pointer() { calls.push_back("hide_mouse_pointer"); }

void RecordingBridge::show_window_minimized() { calls.push_back("show_minimized"); }

void RecordingBridge::hide_window() { calls.push_back("hide_window"); }

void RecordingBridge::show_window() { calls.push_back("show_window"); }

void RecordingBridge::set_input_enabled(bool enabled) {
    calls.push_back(enabled ? "input_enabled 1" : "input_enabled 0");
}

void RecordingBridge::activate_window() { calls.push_back("activate_window"); }

void RecordingBridge::place_window(int x, int y, int width, int height) {
    calls.push_back("place_window " + std::to_string(x) + " " + std::to_string(y) + " " +
                    std::to_string(width) + " " + std::to_string(height));
}

void RecordingBridge::beep() { calls.push_back("beep"); }

bool RecordingBridge::ask_password_line(const char* caption, const char* prompt, char* result,
                                        int max_length) {
    calls.push_back("ask_password_line " + text_or_null(caption) + "|" + text_or_null(prompt));
    if (result)
        result[0] = 0;
    if (password_answers.empty() || !result || max_length < 0)
        return false;
    std::snprintf(result, static_cast<size_t>(max_length) + 1, "%s",
                  password_answers.front().c_str());
    password_answers.pop_front();
    return true;
}

std::string RecordingBridge::ask_save_file(const char* caption, const char* filter,
                                           const char* pattern) {
    calls.push_back(std::string("ask_save_file ") + (caption ? caption : "") + "|" +
                    (filter ? filter : "") + "|" + (pattern ? pattern : ""));
    if (save_file_answers.empty())
        return std::string();
    std::string answer = save_file_answers.front();
    save_file_answers.pop_front();
    return answer;
}
