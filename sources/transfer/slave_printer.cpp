#include "transfer/slave_printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "settings/translation.h"
#include "engine/host_data.h"
#include "engine/term_modes.h"
#include "settings/host_files.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "transfer/print_jobs.h"
#include "transfer/transfer_hooks.h"

namespace {

constexpr Term_Mode_Type TM_PRINT_FILE_APPEND = 114;
constexpr uint8_t FORM_FEED = 12;
constexpr int OPEN_FAILED_TEXT_SIZE = 200;
// The 3270 and 5250 classes, whose host code page is EBCDIC.
constexpr int CLASS_3270 = 10;
constexpr int CLASS_5250 = 11;

// The most bytes a text printer's output holds before they are written.
constexpr size_t HELD_LIMIT = 64 * 1024;

struct GateState {
    SlavePrinter* current = nullptr;
    bool data_after_ff = false;
    // Bytes for the current text printer not written yet. A printing host's data reach the gate
    // in runs of a few bytes between its controls, and a system call for each would cost many
    // times what displaying them does. While a block of host data is interpreted they are
    // gathered, and written when this is full, before characters, at the block's end and when
    // the job ends.
    bool holding = false;
    std::vector<uint8_t> held;
};

GateState gate;

void reset_gate() {
    delete gate.current;
    gate = GateState();
}

// Writes the held bytes to the printer; false when its output failed.
bool write_held(SlavePrinter* printer) {
    if (gate.held.empty())
        return true;
    bool written = true;
    if (printer && printer->is_open()) {
        PollHold hold;
        written = printer->write_bytes(gate.held.data(), static_cast<int>(gate.held.size()));
    }
    gate.held.clear();
    return written;
}

template <typename T>
void write_gate(const T* data, int count) {
    SlavePrinter* printer = gate.current;
    if (!printer || count < 1 || !data)
        return;
    if (printer->bytes_written == 0 && count == 1 && data[0] == FORM_FEED)
        return;
    gate.data_after_ff = data[count - 1] != FORM_FEED;
    if (!printer->is_open())
        return;
    printer->bytes_written += count;
    if constexpr (sizeof(T) == 1) {
        if (gate.holding && printer->holds_output()) {
            gate.held.insert(gate.held.end(), data, data + count);
            if (gate.held.size() >= HELD_LIMIT && !write_held(printer))
                printer_output_failed();
            return;
        }
    }
    // What is held goes first, so that the printer gets everything in order.
    bool written = write_held(printer);
    if (written) {
        PollHold hold;
        if constexpr (sizeof(T) == 1)
            written = printer->write_bytes(data, count);
        else
            written = printer->write_chars(data, count);
    }
    if (!written)
        printer_output_failed();
}

bool host_code_page_is_ebcdic() {
    const int cls = get_term_mode(TM_EMULATION_CLASS);
    return cls == CLASS_3270 || cls == CLASS_5250;
}

std::string error_text(int error) { return std::strerror(error); }

}  // namespace

PollHold::PollHold() : before_(host_poll_busy()) { set_host_poll_busy(true); }

PollHold::~PollHold() { set_host_poll_busy(before_); }

static const ProcessStateReset reset_write_gate{&reset_gate};

// ---- The write gate.

SlavePrinter* current_slave_printer() { return gate.current; }

void set_current_slave_printer(SlavePrinter* printer) {
    // The bytes held for the printer that stops being current are its own: it gets them before
    // it is closed, and a failure stays with it for its closer to report.
    if (printer != gate.current)
        write_held(gate.current);
    gate.current = printer;
}

void printer_hold_output(bool hold) {
    gate.holding = hold;
    if (!hold && !write_held(gate.current))
        printer_output_failed();
}

bool print_data_after_ff() { return gate.data_after_ff; }

void set_print_data_after_ff(bool value) { gate.data_after_ff = value; }

void sys_printer_write_data(const uint8_t* data, int count) { write_gate(data, count); }

void sys_printer_write_data(const internal_code* codes, int count) { write_gate(codes, count); }

bool printer_is_open() { return gate.current && gate.current->is_open(); }

// ---- Text printers.

bool TextSlavePrinter::write_chars(const internal_code* codes, int count) {
    if (!is_open() || count < 1)
        return true;
    const bool utf8 = conversion == PRINT_CONVERSION_UTF8;
    const long need = utf8 ? static_cast<long>(count) * 3 : count;
    uint8_t stack_buffer[PRINT_STACK_BUFFER];
    uint8_t* out = stack_buffer;
    if (need > PRINT_STACK_BUFFER) {
        out = static_cast<uint8_t*>(need <= INT32_MAX ? std::malloc(static_cast<size_t>(need))
                                                      : nullptr);
        if (!out) {
            set_failure(trToBuffer("Printing stopped: not enough memory"));
            close();
            return false;
        }
    }
    int length = count;
    if (utf8) {
        length = internal_to_utf8(codes, count, reinterpret_cast<char*>(out),
                                  static_cast<int>(need));
    } else if (conversion == PRINT_CONVERSION_HOST && convert) {
        if (host_code_page_is_ebcdic()) {
            for (int i = 0; i < count; ++i)
                out[i] = static_cast<uint8_t>(internal_to_ebcdic_byte(convert, codes[i]));
        } else {
            internal_to_table_bytes(convert, codes, out, count);
        }
    } else if (convert) {
        internal_to_printer_bytes(convert, codes, out, count);
    } else {
        for (int i = 0; i < count; ++i)
            out[i] = codes[i] >= 0 && codes[i] < 256 ? static_cast<uint8_t>(codes[i]) : ' ';
    }
    const bool ok = write_bytes(out, length);
    if (out != stack_buffer)
        std::free(out);
    return ok;
}

void TextSlavePrinter::start_page(bool reset) {
    if (reset)
        reset_position();
    bytes_written = PAGE_SETUP_BYTES;
    printer_send_page_strings();
    bytes_written = 0;
}

// ---- File or device.

TextFileSlavePrinter::~TextFileSlavePrinter() { close(); }

void TextFileSlavePrinter::open() {
    if (fd_ >= 0)
        return;
    name_ = get_setup_string(SK_PRINT_FILE_NAME);
    const bool append = is_term_mode_on(TM_PRINT_FILE_APPEND);
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    if (name_.empty())
        fd_ = -1;
    else if (is_host_named_print_file(name_.c_str()))
        fd_ = open_host_named_file(name_.c_str(), append);
    else
        fd_ = ::open(name_.c_str(), flags, 0666);
    if (fd_ < 0) {
        char text[OPEN_FAILED_TEXT_SIZE];
        std::snprintf(text, sizeof text, trToBuffer("Unable to open file (%s)"), name_.c_str());
        set_failure(text);
    }
}

bool TextFileSlavePrinter::write_bytes(const uint8_t* data, int length) {
    if (fd_ < 0)
        return true;
    while (length > 0) {
        const ssize_t n = ::write(fd_, data, static_cast<size_t>(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            const int error = n < 0 ? errno : EIO;
            char text[OPEN_FAILED_TEXT_SIZE + 64];
            std::snprintf(text, sizeof text, trToBuffer("Printing stopped: cannot write to %s (%s)"),
                          name_.c_str(), error_text(error).c_str());
            set_failure(text);
            close();
            return false;
        }
        data += n;
        length -= static_cast<int>(n);
    }
    return true;
}

void TextFileSlavePrinter::close() {
    if (fd_ < 0)
        return;
    if (::close(fd_) != 0 && errno != EINTR) {
        char text[OPEN_FAILED_TEXT_SIZE + 64];
        std::snprintf(text, sizeof text, trToBuffer("Printing stopped: cannot write to %s (%s)"),
                      name_.c_str(), error_text(errno).c_str());
        set_failure(text);
    }
    fd_ = -1;
}

// ---- Auxiliary serial device.

TextAuxPortSlavePrinter::~TextAuxPortSlavePrinter() { close(); }

AuxDevice* TextAuxPortSlavePrinter::device() const {
    return which_ == 2 ? hook::get_aux_device2() : hook::get_aux_device1();
}

void TextAuxPortSlavePrinter::open() {
    AuxDevice* aux = device();
    enabled_ = aux && hook::aux_enable_write(aux);
    if (!is_open())
        set_failure(trToBuffer("Printing stopped: the serial printer port cannot be opened"));
}

bool TextAuxPortSlavePrinter::is_open() const {
    AuxDevice* aux = device();
    return enabled_ && aux && hook::aux_write_enabled(aux);
}

bool TextAuxPortSlavePrinter::write_bytes(const uint8_t* data, int length) {
    if (!is_open())
        return true;
    if (hook::aux_write(device(), data, length) == length)
        return true;
    set_failure(trToBuffer("Printing stopped: writing to the serial printer port failed"));
    close();
    return false;
}

void TextAuxPortSlavePrinter::close() {
    if (!enabled_)
        return;
    enabled_ = false;
    if (AuxDevice* aux = device())
        hook::aux_disable_write(aux);
}
