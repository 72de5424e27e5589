#include "settings/window_bridge.h"

namespace {

class QuietBridge final : public WindowBridge {
public:
    int message_box(const char*, const char*, unsigned) override { return 0; }
    void set_window_title(const char*) override {}
    void begin_drawing() override {}
    void end_drawing() override {}
    QImage* canvas_image() override { return nullptr; }
    void update_rect(int, int, int, int) override {}
    void invert_rect(int, int, int, int) override {}
    void start_timer(int, int) override {}
    void stop_timer(int) override {}
    void set_scroll_bar(int, int, int, int, int) override {}
    void open_main_window_dialog(unsigned) override {}
    void start_connect_timer() override {}
    void stop_connect_timer() override {}
    bool is_connect_pending() override { return false; }
    bool connect_timed_out() override { return false; }
    void post_connect_event() override {}
    bool take_connect_event() override { return false; }
    void show_connecting_form() override {}
    void close_connecting_form() override {}
    void show_notice(const char*, const char*) override {}
    bool is_window_active() override { return false; }
    void process_events(int) override {}
    void set_scroll_bar_maximum(int, int) override {}
    void draw_cells(int, int, const int32_t*, int, int, int, int, int, int, int, int) override {}
    void fill_rect(int, int, int, int, int) override {}
    void draw_frame(int, int, int, int, int, int, int, int) override {}
    void erase_cells(int, int, int, int, int) override {}
    void move_cells(int, int, int, int, int) override {}
    void close_main_window() override {}
    void show_window_maximized() override {}
    void show_window_full_screen() override {}
    void hide_mouse_pointer() override {}
    void show_window_minimized() override {}
    void hide_window() override {}
    void show_window() override {}
    void activate_window() override {}
    void set_input_enabled(bool) override {}
    void place_window(int, int, int, int) override {}
    WindowState window_state() override { return WindowState{}; }
    void beep() override {}

    void set_status_label(int, const char*, bool) override {}
    void set_status_picture(int, const QImage&) override {}
    void get_canvas_size(int* width, int* height) override {
        *width = 0;
        *height = 0;
    }
    void set_canvas_minimum_size(int, int) override {}
    void place_scroll_bar(int, bool, int, int, int, int) override {}
    bool ask_transfer_file(TransferRequest&) override { return false; }
    void open_transfer_status(const char*, const char*) override {}
    void close_transfer_status() override {}
    void set_transfer_field(int, const char*) override {}
    bool is_transfer_status_shown() override { return false; }
    QPagedPaintDevice* begin_print_job(const char*, bool) override { return nullptr; }
    void end_print_job(QPagedPaintDevice*) override {}

    bool ask_password_line(const char*, const char*, char* result, int) override {
        if (result)
            result[0] = 0;
        return false;
    }

    std::string ask_save_file(const char*, const char*, const char*) override { return {}; }
};

QuietBridge quiet_bridge;
WindowBridge* current_bridge = &quiet_bridge;
int unattended_depth = 0;

}  // namespace

WindowBridge& window_bridge() { return *current_bridge; }

void set_window_bridge(WindowBridge* bridge) { current_bridge = bridge ? bridge : &quiet_bridge; }

UnattendedScope::UnattendedScope() { ++unattended_depth; }
UnattendedScope::~UnattendedScope() { --unattended_depth; }
bool window_unattended() { return unattended_depth > 0; }

int openMainWindowDialog(const void*, unsigned id) {
    if (!window_unattended())
        current_bridge->open_main_window_dialog(id);
    return 1;
}
