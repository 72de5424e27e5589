// The slave printers: the destinations of a print job. One instance is current while a job has
// a printer (print_jobs.h creates it at the job's first data and destroys it at the job's end);
// every byte and character reaches it through the one write gate sys_printer_write_data.
//
// The raw-text printers turn internal character codes into bytes (printer code page, host code
// page or UTF-8) and write them to a file or device, into the print spooler or to an auxiliary
// serial device. A printer whose output fails stops writing and keeps the reason in failure();
// the job tells the user once.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "engine/char_code.h"

struct AuxDevice;

// Data conversion of the text printers: the keywords of "Slave-Printer-Data-Conversion" and
// "Print-Screen-Data-Conversion".
enum PrintDataConversion : int {
    PRINT_CONVERSION_NONE = 0,
    PRINT_CONVERSION_IBM = 1,
    PRINT_CONVERSION_DIGITAL = 2,
    PRINT_CONVERSION_GRAPHICS = 3,
    PRINT_CONVERSION_HOST = 4,
    PRINT_CONVERSION_UTF8 = 5,
};

// The bytes_written value while start_page sends the page set-up strings.
constexpr int32_t PAGE_SETUP_BYTES = INT32_MIN;
// Conversions of up to this many bytes use a buffer on the stack.
constexpr int PRINT_STACK_BUFFER = 260;

class SlavePrinter {
public:
    SlavePrinter() = default;
    virtual ~SlavePrinter() = default;
    SlavePrinter(const SlavePrinter&) = delete;
    SlavePrinter& operator=(const SlavePrinter&) = delete;

    virtual void open() = 0;
    virtual bool is_open() const = 0;
    // False when the output failed; the printer has then closed its output.
    virtual bool write_bytes(const uint8_t* data, int length) = 0;
    virtual bool write_chars(const internal_code* codes, int count) = 0;
    virtual void close() = 0;
    virtual void start_page(bool reset) = 0;
    virtual void clear_state() {}
    virtual void reset_position() {}
    // Whether the write gate may gather bytes for this printer and write them in large pieces.
    virtual bool holds_output() const { return false; }

    // Why the output failed or could not start; empty while all is well.
    const std::string& failure() const { return failure_; }

    // Bytes or characters handed over through the write gate in this job.
    int32_t bytes_written = 0;

protected:
    void set_failure(const std::string& text) {
        if (failure_.empty())
            failure_ = text;
    }

private:
    std::string failure_;
};

class TextSlavePrinter : public SlavePrinter {
public:
    bool write_chars(const internal_code* codes, int count) override;
    void start_page(bool reset) override;
    bool holds_output() const override { return true; }

    const Convert* convert = nullptr;
    int32_t conversion = PRINT_CONVERSION_NONE;
};

// A file or a device path, appended to or overwritten.
class TextFileSlavePrinter : public TextSlavePrinter {
public:
    ~TextFileSlavePrinter() override;
    void open() override;
    bool is_open() const override { return fd_ >= 0; }
    bool write_bytes(const uint8_t* data, int length) override;
    void close() override;

private:
    int fd_ = -1;
    std::string name_;
};

// The system print spooler ("lp" or "lpr"), fed through a pipe into its standard input.
class TextPrintManagerSlavePrinter : public TextSlavePrinter {
public:
    ~TextPrintManagerSlavePrinter() override;
    void open() override;
    bool is_open() const override { return running; }
    bool write_bytes(const uint8_t* data, int length) override;
    void close() override;
    void clear_state() override;

    bool running = false;
    pid_t pid = 0;
    char printer_name[100] = {};
    int pipe_fds[2] = {-1, -1};

private:
    std::string program_;
};

// One of the two auxiliary serial devices: the first for "AUX" and the AUX print modes, the
// second for "Serial".
class TextAuxPortSlavePrinter : public TextSlavePrinter {
public:
    explicit TextAuxPortSlavePrinter(int which) : which_(which) {}
    ~TextAuxPortSlavePrinter() override;
    void open() override;
    bool is_open() const override;
    bool write_bytes(const uint8_t* data, int length) override;
    void close() override;

private:
    AuxDevice* device() const;
    int which_;
    bool enabled_ = false;
};

// Holds the host poll while a printer write may block (a full spooler pipe, a serial port, a
// print dialog), so that events handled meanwhile do not re-enter the host-data interpreter; the
// host's data wait until it ends.
class PollHold {
public:
    PollHold();
    ~PollHold();
    PollHold(const PollHold&) = delete;
    PollHold& operator=(const PollHold&) = delete;

private:
    bool before_;
};

// The current printer (owned by the print job) and whether the last block written ended in
// something other than a form feed.
SlavePrinter* current_slave_printer();
void set_current_slave_printer(SlavePrinter* printer);
bool print_data_after_ff();
void set_print_data_after_ff(bool value);

// The write gate: a lone form feed as the first output of a job is dropped; a printer that is
// not open takes nothing. A failed write ends the job's output and tells the user once.
void sys_printer_write_data(const uint8_t* data, int count);
void sys_printer_write_data(const internal_code* codes, int count);
// While a block of host data is interpreted, the gate gathers what it prints for a text printer
// and writes it in large pieces: on with true, and off with false, which writes what it holds.
void printer_hold_output(bool hold);
// A printer exists and is open.
bool printer_is_open();
