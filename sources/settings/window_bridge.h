// The window bridge: the one interface through which the core reaches window services. The
// windowing side installs its implementation at start; tests install a recording fake. Until
// one is installed, a quiet bridge answers every request with 0 and shows nothing.
//
// Services are added here as the core needs them; keep them few and coarse.
#pragma once

#include <cstdint>
#include <string>

class QImage;
class QPagedPaintDevice;

// What the Send File and Receive File dialogs are asked for and answer: the protocol (a
// TransferProtocol code) and the local file, and for a Kermit receive whether to ask the host's
// server for a named host file ("Use Get").
struct TransferRequest {
    static constexpr int kNameSize = 1024;
    bool receive = false;
    int protocol = 5;
    char file[kNameSize] = {};
    bool use_get = false;
    char host_file[kNameSize] = {};
};

// The main window's placement as the window system has it.
struct WindowState {
    bool exists;     // false: there is no main window; the rest is zero
    bool visible;    // shown and not hidden
    bool minimized;
    bool maximized;
    int x;           // position of the frame on the desktop
    int y;
    int width;       // size of the client area
    int height;
};

class WindowBridge {
public:
    virtual ~WindowBridge() = default;

    // A modal message box; flags hold the button set and icon. Answers the button pressed.
    virtual int message_box(const char* text, const char* title, unsigned flags) = 0;
    // A message shown beside the main window that waits for nobody: the call returns at once,
    // and the program goes on (other programs' requests included) while it stands.
    virtual void show_notice(const char* text, const char* title) = 0;
    // The main window's title.
    virtual void set_window_title(const char* title) = 0;
    // Told when the outermost display bracket opens and closes the painter on the image.
    virtual void begin_drawing() = 0;
    virtual void end_drawing() = 0;
    // The off-screen image that the terminal picture is drawn into; null while the window shows
    // none. It must not be replaced while a display bracket is open.
    virtual QImage* canvas_image() = 0;
    // Asks the window to copy that pixel rectangle of the image to the screen.
    virtual void update_rect(int x, int y, int width, int height) = 0;
    // Inverts the colours of that pixel rectangle of the image (on the bracket's painter) and
    // asks the window to show it: the text cursor is drawn and taken away so.
    virtual void invert_rect(int x, int y, int width, int height) = 0;
    // Starts (or restarts) and stops a repeating timer of the main window, by number.
    virtual void start_timer(int timer_id, int interval_ms) = 0;
    virtual void stop_timer(int timer_id) = 0;
    // Range, page size and position of the vertical (0) or horizontal (1) scroll bar.
    virtual void set_scroll_bar(int orientation, int minimum, int maximum, int page_step,
                                int value) = 0;
    // Runs a dialog of the main window, by number (MainWindowDialogId), modally; a number that
    // names no dialog opens nothing.
    virtual void open_main_window_dialog(unsigned id) = 0;

    // The main window's connect timer, running while a non-blocking connect is pending (see
    // ConnectTimer in engine/clock.h, which implementations use).
    virtual void start_connect_timer() = 0;
    virtual void stop_connect_timer() = 0;
    virtual bool is_connect_pending() = 0;
    virtual bool connect_timed_out() = 0;
    // Asks the next idle tick to report a failed connect; take_connect_event answers whether one
    // was asked for and clears the request.
    virtual void post_connect_event() = 0;
    virtual bool take_connect_event() = 0;
    // The small modeless window that shows a connect in progress (one at most).
    virtual void show_connecting_form() = 0;
    virtual void close_connecting_form() = 0;
    // Whether the main window is the active window.
    virtual bool is_window_active() = 0;
    // Lets pending window events run, for at most max_ms milliseconds.
    virtual void process_events(int max_ms) = 0;
    // Sets only the maximum of the vertical (0) or horizontal (1) scroll bar.
    virtual void set_scroll_bar_maximum(int orientation, int maximum) = 0;

    // Cell output, drawn on the painter of the display bracket.
    // One run of n cells at window row and column (1-based), all drawn with the looks given:
    // attribute, line byte, extension bytes a and b, colour byte, extension byte c and font
    // selector.
    virtual void draw_cells(int row, int col, const int32_t* codes, int n, int attr,
                            int line_attr, int ext_a, int ext_b, int color, int ext_c,
                            int font_selector) = 0;
    // Fills the pixel rectangle with a colour (0xBBGGRR).
    virtual void fill_rect(int x, int y, int width, int height, int color) = 0;
    // A 3-D frame: for each line from inset to inset + thickness - 1 inwards, the top and left
    // edges in the first colour and the bottom and right edges in the second.
    virtual void draw_frame(int x, int y, int width, int height, int inset, int thickness,
                            int first_color, int second_color) = 0;
    // Fills the window cells' rectangle with the colour of the screen's edge; bit 0 of flags
    // counts the columns double wide.
    virtual void erase_cells(int row, int col, int rows, int cols, int flags) = 0;
    // Moves the pixels of the window cells' rectangle (single-width cells) by drow rows, as the
    // screen's rows moved under them; the cells it leaves keep their pixels.
    virtual void move_cells(int row, int col, int rows, int cols, int drow) = 0;

    // The main window itself.
    // Closes the window as its close button does: its close handler decides what happens.
    virtual void close_main_window() = 0;
    virtual void show_window_maximized() = 0;
    // Shows the main window over the whole screen, without its frame.
    virtual void show_window_full_screen() = 0;
    // The mouse pointer over the terminal canvas becomes blank for the rest of the process.
    virtual void hide_mouse_pointer() = 0;
    // Shows the main window minimized; makes it invisible; shows it as it was; raises and
    // activates it.
    virtual void show_window_minimized() = 0;
    virtual void hide_window() = 0;
    virtual void show_window() = 0;
    virtual void activate_window() = 0;
    // Lets the user type and click into the main window, or not (an EHLLAPI client asks).
    virtual void set_input_enabled(bool enabled) = 0;
    // Resizes the client area to width by height, moves the frame to x, y and shows the window.
    virtual void place_window(int x, int y, int width, int height) = 0;
    virtual WindowState window_state() = 0;
    // The system bell.
    virtual void beep() = 0;

    // The status bar: the label of a status field shows the text, greyed when not enabled
    // (fields 28 to 36); the label of field 27 shows a picture (the activity boxes).
    virtual void set_status_label(int field, const char* text, bool enabled) = 0;
    virtual void set_status_picture(int field, const QImage& picture) = 0;
    // The terminal canvas: its client size in pixels (0 x 0 while there is none), its minimum
    // size, and its vertical (0) or horizontal (1) scroll bar, shown at a rectangle of the
    // canvas or hidden.
    virtual void get_canvas_size(int* width, int* height) = 0;
    virtual void set_canvas_minimum_size(int width, int height) = 0;
    virtual void place_scroll_bar(int orientation, bool shown, int x, int y, int width,
                                  int height) = 0;

    // File transfer. The send or receive dialog, opened on request.protocol; it answers false
    // when cancelled and otherwise fills in the choice.
    virtual bool ask_transfer_file(TransferRequest& request) = 0;
    // The File Transfer Status window (one at most): opened with its title and the transfer type
    // text, closed, its value fields 15 to 22 set, and whether it is shown.
    virtual void open_transfer_status(const char* title, const char* type) = 0;
    virtual void close_transfer_status() = 0;
    virtual void set_transfer_field(int field, const char* text) = 0;
    virtual bool is_transfer_status_shown() = 0;

    // Printing on the main window's printer. The page device for a job of that title (the
    // document name); with may_ask, the print dialog comes first when the user has not accepted
    // it yet in this process; without, the dialog never opens and the printer chosen before (the
    // setup's printer, else the system's default) takes the job. Null when the user cancels the
    // dialog or the printer is busy or unusable. end_print_job is told once the job's painter
    // has ended: the job then goes to the printer.
    virtual QPagedPaintDevice* begin_print_job(const char* title, bool may_ask) = 0;
    virtual void end_print_job(QPagedPaintDevice* device) = 0;

    // Questions a script asks the user.
    // A modal one-line input whose typed characters are not shown (a password), with the
    // caption and the prompt: true with the line (at most max_length bytes and a terminator) in
    // result, false with result emptied when cancelled. The answer is never recorded.
    virtual bool ask_password_line(const char* caption, const char* prompt, char* result,
                                   int max_length) = 0;

    // Script recording. The Save Recorded Script question: the file to save in, asked with the
    // caption and the file type's name and pattern; empty when cancelled.
    virtual std::string ask_save_file(const char* caption, const char* filter,
                                      const char* pattern) = 0;
};

// The installed bridge; never null.
WindowBridge& window_bridge();
// Installs a bridge (null puts the quiet bridge back). The caller keeps ownership.
void set_window_bridge(WindowBridge* bridge);

// A program that drives the session with no person at the screen (keys sent through EHLLAPI)
// runs its work inside an UnattendedScope. While one lasts no modal window opens: a message box
// answers as if it had been closed with Escape, a one-line question (the input line and the
// password line) as if cancelled, a main-window dialog is not opened, a print job goes to the
// printer without the print dialog, and a key does not open the Connect dialog.
// Such a window would hold every other client of the server until someone closed it.
class UnattendedScope {
public:
    UnattendedScope();
    ~UnattendedScope();
    UnattendedScope(const UnattendedScope&) = delete;
    UnattendedScope& operator=(const UnattendedScope&) = delete;
};
bool window_unattended();

// The main-window dialogs the core can ask for. Callers also pass numbers outside this list
// (26, 40, 46, 47); they open nothing.
enum MainWindowDialogId : unsigned {
    DLG_TERMINAL_SETUP = 18,
    DLG_MODIFY_CONNECTION = 24,
    DLG_SSL_SETUP = 31,
    DLG_RESERVED_33 = 33,
    DLG_KEYBOARD_MAP = 38,
    DLG_ABOUT = 39,
    DLG_SCRIPT_COMMAND = 44,
    DLG_PRINTER_CONNECTION = 72,
    DLG_AUX_CONNECTION = 73,
};

// Runs the main-window dialog of that number and returns when it is closed. The window argument
// is not used. Answers 1 in every case, cancelled or unknown dialogs included.
int openMainWindowDialog(const void* window, unsigned id);
