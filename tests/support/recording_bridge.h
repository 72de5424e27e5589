// A window bridge for tests: records every request as a line of text and answers message boxes
// with scripted buttons.
#pragma once

#include <QImage>
#include <QPagedPaintDevice>

#include <deque>
#include <functional>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "settings/window_bridge.h"

class RecordingBridge final : public WindowBridge {
public:
    int message_box(const char* text, const char* title, unsigned flags) override;
    // Recorded as "show_notice Text|Title"; the text also goes to notices.
    void show_notice(const char* text, const char* title) override;
    void set_window_title(const char* title) override;
    void begin_drawing() override;
    void end_drawing() override;
    QImage* canvas_image() override;
    void update_rect(int x, int y, int width, int height) override;
    // Recorded as "invert_rect X Y W H"; inverts the image's pixels when there is an image.
    void invert_rect(int x, int y, int width, int height) override;
    void start_timer(int timer_id, int interval_ms) override;
    void stop_timer(int timer_id) override;
    void set_scroll_bar(int orientation, int minimum, int maximum, int page_step,
                        int value) override;
    void open_main_window_dialog(unsigned id) override;
    // The connect timer works as the main window's does, on the process clock; each call is
    // recorded ("start_connect_timer", "post_connect_event", ...), the queries are not.
    void start_connect_timer() override;
    void stop_connect_timer() override;
    bool is_connect_pending() override;
    bool connect_timed_out() override;
    void post_connect_event() override;
    bool take_connect_event() override;
    void show_connecting_form() override;
    void close_connecting_form() override;
    bool is_window_active() override { return window_active; }
    // Counted in events_processed, not recorded as calls; runs on_process_events when set.
    void process_events(int max_ms) override;
    void set_scroll_bar_maximum(int orientation, int maximum) override;
    void draw_cells(int row, int col, const int32_t* codes, int n, int attr, int line_attr,
                    int ext_a, int ext_b, int color, int ext_c, int font_selector) override;
    void fill_rect(int x, int y, int width, int height, int color) override;
    void draw_frame(int x, int y, int width, int height, int inset, int thickness,
                    int first_color, int second_color) override;
    void erase_cells(int row, int col, int rows, int cols, int flags) override;
    // Recorded as "move_cells <row> <col> <rows> <cols> <drow>"; moves the canvas's pixels when
    // there is a canvas.
    void move_cells(int row, int col, int rows, int cols, int drow) override;
    // Recorded as "close_main_window", "show_maximized", "place_window X Y W H" and "beep".
    void close_main_window() override;
    void show_window_maximized() override;
    void show_window_full_screen() override;
    void hide_mouse_pointer() override;
    // Recorded as "show_minimized", "hide_window", "show_window" and "activate_window".
    void show_window_minimized() override;
    void hide_window() override;
    void show_window() override;
    void activate_window() override;
    // Recorded as "input_enabled 1" or "input_enabled 0".
    void set_input_enabled(bool enabled) override;
    void place_window(int x, int y, int width, int height) override;
    // Answers `state`.
    WindowState window_state() override { return state; }
    void beep() override;
    void set_status_label(int field, const char* text, bool enabled) override;
    void set_status_picture(int field, const QImage& picture) override;
    // Answers canvas_width x canvas_height; not recorded.
    void get_canvas_size(int* width, int* height) override;
    void set_canvas_minimum_size(int width, int height) override;
    void place_scroll_bar(int orientation, bool shown, int x, int y, int width,
                          int height) override;
    // Recorded as "ask_transfer_file receive 7" (the direction and the protocol the dialog opens
    // on) and answered from transfer_answers; with none left it is cancelled.
    bool ask_transfer_file(TransferRequest& request) override;
    // Recorded as "open_transfer_status Title|Type" and "close_transfer_status"; the fields are
    // kept in transfer_fields and recorded as "transfer_field 15 x".
    void open_transfer_status(const char* title, const char* type) override;
    void close_transfer_status() override;
    void set_transfer_field(int field, const char* text) override;
    bool is_transfer_status_shown() override { return transfer_status_open; }
    // Recorded as "begin_print_job Title" and "end_print_job". With print_file set, the job is a
    // PDF of that name written at print_dpi on a page of print_page_points (no margins);
    // otherwise, or with print_refused, it is refused as a cancelled print dialog. While the
    // "dialog" is open, on_print_dialog runs (the window's events go on under a real one); a
    // job that may not ask is recorded as "begin_print_job Title (no dialog)" and opens none.
    QPagedPaintDevice* begin_print_job(const char* title, bool may_ask) override;
    void end_print_job(QPagedPaintDevice* device) override;
    // Recorded as "ask_save_file Caption|Filter|Pattern" and answered from save_file_answers;
    // with none left it is cancelled.
    std::string ask_save_file(const char* caption, const char* filter,
                              const char* pattern) override;

    // Recorded as "ask_password_line Caption|Prompt" (the answer never is) and answered from
    // password_answers; with none left it is cancelled.
    bool ask_password_line(const char* caption, const char* prompt, char* result,
                           int max_length) override;
    std::deque<std::string> password_answers;

    // The choices of the next transfer dialogs, in order.
    struct TransferAnswer {
        int protocol;
        std::string file;
        bool use_get = false;
        std::string host_file;
    };
    std::deque<TransferAnswer> transfer_answers;
    bool transfer_status_open = false;
    std::map<int, std::string> transfer_fields;

    std::string print_file;
    bool print_refused = false;
    int print_dpi = 300;
    double print_page_points[2] = {612, 792};  // US Letter
    std::function<void()> on_print_dialog;
    // What the window does while a loop or a wait lets its events run.
    std::function<void()> on_process_events;
    std::unique_ptr<QPagedPaintDevice> print_device;

    // The files that the next save-file questions answer, in order.
    std::deque<std::string> save_file_answers;

    // The answers of the next message boxes, in order. A box shown when none is left is one that
    // no test expects: it fails the test with its text and answers 0.
    std::deque<int> answers;
    // One line per request, such as "message_box Text|Title|0x21", "title Melvoro",
    // "open_dialog 18" or "update_rect 0 16 80 16".
    std::vector<std::string> calls;
    // The canvas: none until a test makes one. Then canvas_image answers it, and the cell output
    // requests are also painted into it by the real cell painter.
    QImage image;
    // The texts of the message boxes shown, and of the notices shown without waiting.
    std::vector<std::string> messages;
    std::vector<std::string> notices;

    // The status bar as the labels show it (also recorded in calls as
    // "status_label <field> <text>|<enabled>" and "status_picture <field>").
    struct StatusLabel {
        std::string text;
        bool enabled = true;
    };
    std::map<int, StatusLabel> status_labels;
    std::map<int, QImage> status_pictures;
    // The canvas size get_canvas_size answers.
    int canvas_width = 0;
    int canvas_height = 0;

    bool window_active = true;
    WindowState state{};
    int events_processed = 0;
    ConnectTimer connect_timer;
    // Whether the connecting form is open: show_connecting_form opens it, close_connecting_form
    // closes it (both are recorded too).
    bool connecting_form_open = false;

    int count(const std::string& prefix) const;

    // The runs drawn by draw_cells, in order (also recorded in calls as
    // "draw_cells <row> <col> <n> <text>").
    struct DrawnRun {
        int row, col, n, attr, line_attr, color, font_selector;
        std::string text;  // codes below 32 or above 126 as '?'
    };
    std::vector<DrawnRun> runs;
    // The cells drawn by all runs together.
    int cells_drawn() const;
    void clear() {
        calls.clear();
        runs.clear();
    }
};
