// The windowing side's implementation of the window bridge.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>

#include "settings/window_bridge.h"

// Gives code written against WindowBridge a Qt implementation of its window operations: message
// boxes, drawing on a canvas image, timers, scroll bars, status fields, file and password prompts,
// and printing. Calls arrive through the base class's virtual functions, so callers need not know
// the main window's type. The state held here is one guarded pointer to the window, which main()
// offers as a Melvoro to the operations that need one. Several operations come in pairs, such as
// begin_drawing and end_drawing or start_timer and stop_timer.
class Melvoro;
class QWidget;

// The canvas, its scroll bars, the status bar, the connect timer and the connecting window are
// the main window's (a Melvoro); with any other window they are absent. Tests derive from it to
// watch its message boxes.
class QtWindowBridge : public WindowBridge {
public:
    // Takes a general QWidget rather than a Melvoro, so a plain window can stand behind the bridge
    // too; explicit keeps a widget pointer from turning into a bridge by an unnoticed conversion.
    explicit QtWindowBridge(QWidget* main_window);

    int message_box(const char* text, const char* title, unsigned flags) override;
    void show_notice(const char* text, const char* title) override;
    void set_window_title(const char* title) override;
    void begin_drawing() override;
    void end_drawing() override;
    QImage* canvas_image() override;
    void update_rect(int x, int y, int width, int height) override;
    void invert_rect(int x, int y, int width, int height) override;
    void start_timer(int timer_id, int interval_ms) override;
    void stop_timer(int timer_id) override;
    void set_scroll_bar(int orientation, int minimum, int maximum, int page_step,
                        int value) override;
    void open_main_window_dialog(unsigned id) override;
    void start_connect_timer() override;
    void stop_connect_timer() override;
    bool is_connect_pending() override;
    bool connect_timed_out() override;
    void post_connect_event() override;
    bool take_connect_event() override;
    void show_connecting_form() override;
    void close_connecting_form() override;
    bool is_window_active() override;
    void process_events(int max_ms) override;
    void set_scroll_bar_maximum(int orientation, int maximum) override;
    void draw_cells(int row, int col, const int32_t* codes, int n, int attr, int line_attr,
                    int ext_a, int ext_b, int color, int ext_c, int font_selector) override;
    void fill_rect(int x, int y, int width, int height, int color) override;
    void draw_frame(int x, int y, int width, int height, int inset, int thickness,
                    int first_color, int second_color) override;
    void erase_cells(int row, int col, int rows, int cols, int flags) override;
    void move_cells(int row, int col, int rows, int cols, int drow) override;
    void close_main_window() override;
    void show_window_maximized() override;
    void show_window_full_screen() override;
    void hide_mouse_pointer() override;
    void show_window_minimized() override;
    void hide_window() override;
    void show_window() override;
    void set_input_enabled(bool enabled) override;
    void activate_window() override;
    void place_window(int x, int y, int width, int height) override;
    WindowState window_state() override;
    void beep() override;
    void set_status_label(int field, const char* text, bool enabled) override;
    void set_status_picture(int field, const QImage& picture) override;
    void get_canvas_size(int* width, int* height) override;
    void set_canvas_minimum_size(int width, int height) override;
    void place_scroll_bar(int orientation, bool shown, int x, int y, int width,
                          int height) override;
    bool ask_transfer_file(TransferRequest& request) override;
    void open_transfer_status(const char* title, const char* type) override;
    void close_transfer_status() override;
    void set_transfer_field(int field, const char* text) override;
    bool is_transfer_status_shown() override;
    QPagedPaintDevice* begin_print_job(const char* title, bool may_ask) override;
    void end_print_job(QPagedPaintDevice* device) override;
    std::string ask_save_file(const char* caption, const char* filter,
                              const char* pattern) override;

    bool ask_password_line(const char* caption, const char* prompt, char* result,
                           int max_length) override;

private:
    // Typed access for the operations that need a Melvoro. Code using it has to allow for null,
    // since the window may be of another type or already destroyed.
    Melvoro* main() const;

    // Refers to the window without owning it. QPointer becomes null when the widget is destroyed,
    // so a late call through the bridge can notice that; a raw pointer would be left dangling.
    QPointer<QWidget> window_;
};
