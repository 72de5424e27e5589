#include "engine/engine_services.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QString>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/color_table.h"
#include "settings/platform_services.h"
#include "settings/window_bridge.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "settings/ini_file.h"
#include "settings/install_dir.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"
#include "settings/utf8_cut.h"

namespace {

// ---- Data.

constexpr Term_Mode_Type MODE_PRINT_DEVICE = 113;

// Print-device codes of mode 113 that the panel names.
constexpr int PRINT_TO_MANAGER = 1;
constexpr int PRINT_TO_DEVICE = 2;
constexpr int PRINT_TO_FILE = 3;

constexpr int PROTOCOL_KERMIT = 5;

// The panel's text lines: left edge and base lines.
constexpr int PANEL_X = 30;
constexpr int PANEL_LINE_Y[4] = {30, 70, 110, 150};

const QColor PANEL_NAVY(0, 0, 128);
const QColor PANEL_GREEN(0, 128, 0);
const QColor PANEL_RED(255, 0, 0);

// Fields whose absence shows as an empty text; any other missing field reads "Unknown".
const char* const FIELDS_EMPTY_WHEN_MISSING[] = {"/ST=", "/L=", "/OU="};

struct ServiceState {
    bool session_manager;
    bool quenmar;
};

ServiceState state{};

void reset_service_state() { state = ServiceState{}; }

const ProcessStateReset reset_services{&reset_service_state};

// The emulator's platform step: nothing to make, nothing to free.
const EmulatorStepRegistration platform_hook_step{
    step_platform_start_hook, [] { return emulator_start_hook(); },
    [] { emulator_stop_hook(); }};

void draw_panel_line(QPainter* painter, int line, const QString& text, const QColor& color);

}  // namespace

// ---- Flags.

bool get_session_manager_mode() { return state.session_manager; }

void set_session_manager_mode(bool on) { state.session_manager = on; }

bool get_quenmar_mode() { return state.quenmar; }

void set_quenmar_mode(bool on) { state.quenmar = on; }

// ---- Words and fields.

char* skip_argument_word(char* text) {
    if (!text)
        return nullptr;
    char* p = text;
    if (*p == '"') {
        char* close = std::strchr(p + 1, '"');
        if (!close)
            return nullptr;
        p = close + 1;
    }
    while (*p && *p != ' ')
        ++p;
    if (!*p)
        return nullptr;
    *p++ = 0;
    while (*p == ' ')
        ++p;
    return *p ? p : nullptr;
}

void extract_subject_field(const char* subject, const char* field, char* out, std::size_t size) {
    if (!out || size == 0)
        return;
    out[0] = 0;
    if (!field || !*field)
        return;
    const char* at = subject ? std::strstr(subject, field) : nullptr;
    if (!at) {
        const char* missing = "Unknown";
        for (const char* name : FIELDS_EMPTY_WHEN_MISSING)
            if (std::strcmp(name, field) == 0)
                missing = "";
        utf8_copy_cut(out, missing, static_cast<int>(size - 1));
        return;
    }
    const char* value = at + std::strlen(field);
    const char* end = std::strchr(value, '/');
    std::string text(value, end ? static_cast<std::size_t>(end - value) : std::strlen(value));
    utf8_copy_cut(out, text.c_str(), static_cast<int>(size - 1));
}

// ---- The printer-session panel.

void draw_printer_session_panel(int x, int y, int width, int height) {
    if (width > 0 && height > 0)
        window_bridge().fill_rect(x, y, width, height,
                                  static_cast<int>(color_screen_background()));
    if (!is_term_mode_on(TM_IBM_PRINTER_SESSION))
        return;
    QPainter* painter = hook::sys_get_painter();
    if (!painter || !painter->isActive())
        return;

    QString target;
    switch (get_term_mode(MODE_PRINT_DEVICE)) {
        case PRINT_TO_DEVICE:
            target = "Device - " + QString::fromUtf8(get_setup_string(SK_PRINT_FILE_NAME));
            break;
        case PRINT_TO_FILE:
            target = "File - " + QString::fromUtf8(get_setup_string(SK_PRINT_FILE_NAME));
            break;
        case PRINT_TO_MANAGER:
            target = "Print Manager";
            break;
        default:
            target = "None";
            break;
    }
    draw_panel_line(painter, 0, "Print to : " + target, PANEL_NAVY);

    Session* session = get_current_session();
    if (!hook::is_session_connected(session)) {
        draw_panel_line(painter, 1, "Disconnected", PANEL_RED);
        hook::ibm_printer_reset_bytes_received();
        return;
    }
    QString connected = "Connected";
    const char* device = hook::session_get_device_name(session);
    if (device && *device)
        connected += " as: " + QString::fromUtf8(device);
    draw_panel_line(painter, 1, connected, PANEL_GREEN);

    if (hook::ibm_printer_is_active())
        draw_panel_line(painter, 2, "Job Status : Active", PANEL_GREEN);
    else
        draw_panel_line(painter, 2, "Job Status : Idle", PANEL_NAVY);

    char bytes[64];
    std::snprintf(bytes, sizeof bytes, "Bytes Received : %d", hook::ibm_printer_bytes_received());
    draw_panel_line(painter, 3, bytes, PANEL_NAVY);
}

// ---- Transfers and the notepad.

int start_file_transfer(int protocol, const char* file, int direction) {
    int started = hook::sys_start_file_transfer(protocol, file, direction);
    switch (protocol) {
        case 0:
        case 2:
        case 7:
            return started;
        case PROTOCOL_KERMIT:
            // Kermit moves its packets from the host poll, so keep polling until it is done.
            while (hook::kermit_active())
                hook::sys_poll_host();
            return 0;
        default:
            return 0;
    }
}

void open_notepad(const char* file) {
    std::string command = "notepad ";
    command += file ? file : "";
    sys_noop_command_hook(command.c_str());
}

// ---- Empty hooks.

void hook_host_noop_1() {}
bool emulator_start_hook() { return true; }
void emulator_stop_hook() {}
void hook_csi_noop() {}
bool receive_intercept_active() { return false; }
int receive_intercept_take(const unsigned char*, int) { return 0; }
void receive_run_hook() {}
void page_hook() {}
void erase_hook() {}
bool erase_hook_test() { return false; }
void refresh_hook() {}
bool refresh_hook_test() { return true; }
int hook_return_zero() { return 0; }

namespace {

// The panel's font, made once for the process; it lives as long as the process does.
const QFont& panel_font() {
    static const QFont* font = new QFont("Helvetica", 12, QFont::Bold);
    return *font;
}

void draw_panel_line(QPainter* painter, int line, const QString& text, const QColor& color) {
    painter->setFont(panel_font());
    painter->setPen(color);
    painter->drawText(PANEL_X, PANEL_LINE_Y[line], text);
}

}  // namespace

bool load_table_file(unsigned char* buffer, const char* name) {
    constexpr int TABLE_SIZE = 256;
    if (!buffer || !name || !name[0])
        return false;
    const std::string path = std::string(getInstallDir()) + name;
    MvwInputHdFile file;
    if (!file.open(path.c_str(), "rb"))
        return false;
    // One byte more than a table: a file that long is not a table.
    unsigned char data[TABLE_SIZE + 1];
    const int n = file.read(data, TABLE_SIZE + 1);
    file.close();
    if (n != TABLE_SIZE)
        return false;
    std::memcpy(buffer, data, TABLE_SIZE);
    return true;
}
