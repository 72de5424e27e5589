#include "transfer/ascii_transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "settings/connection_params.h"
#include "settings/host_files.h"
#include "display/display_hooks.h"
#include "display/idle_receive.h"
#include "display/status_line.h"
#include "display/transfer_front_end.h"
#include "settings/translation.h"
#include "settings/window_bridge.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"
#include "transfer/transfer_link.h"

namespace {

// ---- Data.

constexpr Term_Mode_Type MODE_ASCII_RECEIVE = 102;
constexpr Term_Mode_Type MODE_ASCII_SEND = 103;
constexpr int RECEIVE_TEXT = 1;
constexpr int RECEIVE_BINARY = 2;
constexpr int DEFAULT_BAUD = 9600;
constexpr uint8_t CTRL_Z = 0x1A;
constexpr int STATUS_TEXT_MAX = 200;
// The most blocks one pass writes: the window stays responsive on a fast link, and time the
// link could not use (a full link, a busy window) is not made up later in one burst.
constexpr int PASS_BLOCKS_MAX = 64;

constexpr const char* kSendText = "Send: %s: %d Bytes (%d%%)";
constexpr const char* kReceiveText = "Recv: %s: %d Bytes";
constexpr const char* kReadErrorText = "Can not read the file \"%s\"";
constexpr const char* kWriteErrorText = "Can not write the file \"%s\"";
constexpr const char* kSendFileText = "Send File";

struct SendState {
    FILE* file = nullptr;
    std::string path;
    bool binary = false;
    int64_t size = 0;
    int64_t read = 0;
    std::vector<uint8_t> block;  // the block being written
    int offset = 0;              // of the next byte of the block to write
    bool last_was_cr = false;    // the byte before the block was a CR
    int64_t paced_at = 0;
    int64_t blocks = 0;          // blocks read so far
    bool status_window = false;  // the File Transfer Status window was opened for the send
};

struct ReceiveState {
    int fd = -1;
    std::string path;
    bool binary = false;
    bool display = false;
    int64_t received = 0;
    std::vector<uint8_t> converted;
};

SendState sending;
ReceiveState receiving;

void reset_ascii() {
    if (sending.file)
        std::fclose(sending.file);
    if (receiving.fd >= 0)
        ::close(receiving.fd);
    sending = SendState{};
    receiving = ReceiveState{};
}
const ProcessStateReset reset_ascii_state{&reset_ascii};

std::string format_status(const char* format, const std::string& path, long long bytes,
                          long long percent = 0) {
    char text[STATUS_TEXT_MAX];
    std::snprintf(text, sizeof text, "%s", trToBuffer(format));
    std::string out;
    // The texts carry "%s", "%d" and "%d%%" in this order; the numbers are 64-bit here.
    int numbers = 0;
    for (const char* p = text; *p; ++p) {
        if (p[0] == '%' && p[1] == 's') {
            out += path;
            ++p;
        } else if (p[0] == '%' && p[1] == 'd') {
            out += std::to_string(numbers++ == 0 ? bytes : percent);
            ++p;
        } else if (p[0] == '%' && p[1] == '%') {
            out += '%';
            ++p;
        } else {
            out += *p;
        }
    }
    if (out.size() >= STATUS_TEXT_MAX)
        out.resize(STATUS_TEXT_MAX - 1);
    return out;
}

void show_send_progress() {
    const long long percent = sending.size > 0 ? sending.read * 100 / sending.size : 0;
    status_set_message(format_status(kSendText, sending.path, sending.read, percent).c_str());
    if (sending.status_window)
        sys_update_transfer_progress(nullptr, sending.path.c_str(), sending.blocks, sending.size,
                                     sending.read, 0, 1);
}

// The failure with the system's reason after the file's name.
void show_error(const char* format, const std::string& path, const std::string& reason) {
    status_set_message((format_status(format, path, 0) + ": " + reason).c_str());
}

bool is_serial() {
    Session* session = get_current_session();
    return session && get_session_param(session, CP_COMM_TYPE) == COMM_COM;
}

// Reads the next block; false at the end of the file or on a read error (said and stopped).
bool read_block() {
    const int64_t left = sending.size - sending.read;
    uint8_t raw[ASCII_BLOCK_SIZE];
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, ASCII_BLOCK_SIZE));
    const size_t got = want > 0 ? std::fread(raw, 1, want, sending.file) : 0;
    if (got == 0) {
        const std::string path = sending.path;
        const bool error = left > 0;
        // Nothing read before the size known at the start: a read error, or a file cut short.
        const std::string reason = std::ferror(sending.file)
                                       ? std::string(std::strerror(errno))
                                       : std::string("it became shorter while it was sent");
        ascii_send_stop();
        if (error)
            show_error(kReadErrorText, path, reason);
        return false;
    }
    sending.read += static_cast<int64_t>(got);
    ++sending.blocks;
    hook::sys_translate_to_host(reinterpret_cast<char*>(raw), static_cast<int>(got));
    sending.block.clear();
    for (size_t i = 0; i < got; ++i) {
        const uint8_t b = raw[i];
        if (!sending.binary && b == '\n') {
            // A line of a Linux text file ends with LF alone: it goes as the CR a user types;
            // the LF of a CR LF pair is dropped.
            if (!sending.last_was_cr)
                sending.block.push_back('\r');
        } else {
            sending.block.push_back(b);
        }
        sending.last_was_cr = b == '\r';
    }
    sending.offset = 0;
    return true;
}

bool write_all(int fd, const uint8_t* bytes, int count) {
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(fd, bytes + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing without an error has found no room.
            if (n == 0)
                errno = ENOSPC;
            return false;
        }
        done += static_cast<int>(n);
    }
    return true;
}

// A receive that ends by itself: the menus learn it through the main window's stop.
void stop_receive() {
    hook::stop_ascii_receive();
    if (receiving.fd >= 0)
        ascii_recv_stop();
}

// Converts and writes the bytes; false (the receive stopped and said so) on a write error.
bool store(const uint8_t* bytes, int count) {
    receiving.converted.assign(bytes, bytes + count);
    hook::sys_translate_from_host(reinterpret_cast<char*>(receiving.converted.data()), count);
    if (!write_all(receiving.fd, receiving.converted.data(), count)) {
        const std::string path = receiving.path;
        const std::string reason = std::strerror(errno);
        stop_receive();
        show_error(kWriteErrorText, path, reason);
        return false;
    }
    receiving.received += count;
    status_set_message(format_status(kReceiveText, receiving.path, receiving.received).c_str());
    return true;
}


}  // namespace

// ---- Send.

int ascii_send_interval_ms(bool serial, int baud, int stop_bits_code) {
    if (!serial)
        return 1;
    const int rate = baud > 0 ? baud : DEFAULT_BAUD;
    const int bits = (stop_bits_code == 1 ? 1 : 0) + 10;
    return static_cast<int>(static_cast<int64_t>(bits) * 200000 / rate);
}

int ascii_send_start(const char* path, int binary) {
    if (sending.file || !path)
        return 0;
    FILE* file = std::fopen(path, "rb");
    if (!file)
        return 0;
    struct stat st;
    const int64_t size = ::fstat(fileno(file), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    if (size <= 0) {
        std::fclose(file);
        return 0;
    }
    sending = SendState{};
    sending.file = file;
    sending.path = path;
    sending.binary = binary != 0;
    sending.size = size;
    sending.paced_at = clock_now_ms();
    const std::string title = std::string(binary ? "BINARY" : "ASCII") + ": " +
                              trToBuffer(kSendFileText);
    window_bridge().open_transfer_status(title.c_str(), binary ? "Binary" : "Ascii");
    sys_reset_transfer_progress();
    sending.status_window = true;
    show_send_progress();
    set_term_mode(MODE_ASCII_SEND);
    return 1;
}

void ascii_send_pump() {
    if (!sending.file)
        return;
    Session* session = get_current_session();
    const int interval =
        ascii_send_interval_ms(is_serial(), get_session_param(session, CP_BAUD_RATE),
                               get_session_param(session, CP_STOP_BITS));
    // As many blocks as the intervals since the last pass allow.
    const int64_t now = clock_now_ms();
    int64_t due = (now - sending.paced_at) / interval;
    if (due < 1)
        return;
    if (due >= PASS_BLOCKS_MAX) {
        due = PASS_BLOCKS_MAX;
        sending.paced_at = now;
    } else {
        sending.paced_at += due * interval;
    }
    for (int64_t i = 0; i < due; ++i) {
        if (sending.offset >= static_cast<int>(sending.block.size()) && !read_block())
            return;
        const int pending = static_cast<int>(sending.block.size()) - sending.offset;
        int n = 0;
        if (pending > 0) {
            n = transfer_link().write_typed(sending.block.data() + sending.offset, pending);
            if (n > 0)
                sending.offset += std::min(n, pending);
        }
        if (sending.read >= sending.size &&
            sending.offset >= static_cast<int>(sending.block.size())) {
            show_send_progress();
            ascii_send_stop();
            return;
        }
        // The link took less than the block: the rest waits for the next pass.
        if (n < pending)
            break;
    }
    show_send_progress();
}

void ascii_send_stop() {
    if (sending.file) {
        std::fclose(sending.file);
        status_set_message("");
    }
    if (sending.status_window)
        window_bridge().close_transfer_status();
    sending = SendState{};
    reset_term_mode(MODE_ASCII_SEND);
}

// ---- Receive.

int ascii_recv_start(const char* path, int display, int append, int binary) {
    if (receiving.fd >= 0 || !path)
        return 0;
    // The file the user named: never "*" or a folder, never through a link.
    std::string why;
    const int fd = open_capture_file(path, append != 0, &why);
    if (fd < 0) {
        status_set_message(why.c_str());
        return 0;
    }
    receiving = ReceiveState{};
    receiving.fd = fd;
    receiving.path = path;
    receiving.binary = binary != 0;
    receiving.display = display != 0;
    status_set_message(format_status(kReceiveText, receiving.path, 0).c_str());
    set_term_mode_value(MODE_ASCII_RECEIVE, receiving.binary ? RECEIVE_BINARY : RECEIVE_TEXT);
    return 1;
}

int ascii_recv_data(const uint8_t* bytes, int count) {
    if (receiving.fd < 0 || !bytes || count <= 0)
        return count;
    if (!receiving.binary && !receiving.display) {
        const void* z = std::memchr(bytes, CTRL_Z, static_cast<size_t>(count));
        if (z) {
            const int at = static_cast<int>(static_cast<const uint8_t*>(z) - bytes);
            if (at > 0 && !store(bytes, at))
                return at + 1;
            stop_receive();
            return at + 1;
        }
    }
    store(bytes, count);
    return count;
}

void ascii_recv_displayed_copy(const uint8_t* bytes, int count) {
    if (receiving.fd >= 0 && receiving.display && bytes && count > 0)
        store(bytes, count);
}

int ascii_recv_is_displayed() { return receiving.display ? 1 : 0; }

bool ascii_recv_takes_data() { return receiving.fd >= 0 && !receiving.display; }

void ascii_recv_stop() {
    if (receiving.fd >= 0)
        ::close(receiving.fd);
    receiving = ReceiveState{};
    set_term_mode_value(MODE_ASCII_RECEIVE, 0);
    status_set_message("");
}

void ascii_set_name_buffer(const char* text) { set_startup_argument(text); }

const char* ascii_get_name_buffer() { return get_startup_argument(); }
