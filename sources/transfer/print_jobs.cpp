#include "transfer/print_jobs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "settings/connection_params.h"
#include "comm/session.h"
#include "settings/message_box.h"
#include "engine/engine_hooks.h"
#include "engine/screen_geometry.h"
#include "engine/term_modes.h"
#include "settings/initial_values.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"
#include "transfer/graphic_printer.h"
#include "transfer/printer_tables.h"
#include "transfer/slave_printer.h"
#include "transfer/transfer_hooks.h"

namespace {

// Terminal modes of the printer settings.
constexpr Term_Mode_Type TM_USE_FORM_FEED = 61;
constexpr Term_Mode_Type TM_PRINT_DEVICE = 113;
constexpr Term_Mode_Type TM_SLAVE_CONVERSION = 115;
constexpr Term_Mode_Type TM_SCREEN_CONVERSION = 116;
constexpr Term_Mode_Type TM_PRINTER_FONT = 266;
constexpr Term_Mode_Type TM_PRINTER_FONT_SOURCE = 267;
constexpr Term_Mode_Type TM_PRINTER_CPI_SOURCE = 268;
constexpr Term_Mode_Type TM_PRINTER_CPI = 269;
constexpr Term_Mode_Type TM_PRINTER_LPI_SOURCE = 270;
constexpr Term_Mode_Type TM_PRINTER_LPI = 271;
constexpr Term_Mode_Type TM_PRINTER_COLS = 272;
constexpr Term_Mode_Type TM_PRINTER_HOST_COLS = 273;
constexpr Term_Mode_Type TM_PRINTER_ROWS = 274;
constexpr Term_Mode_Type TM_PRINTER_HOST_ROWS = 275;
constexpr Term_Mode_Type TM_PRINTER_TRAY = 276;
constexpr Term_Mode_Type TM_PAGE_ORIENTATION = 278;
constexpr Term_Mode_Type TM_AUX_PRINT = 327;
// Setup values read without a terminal mode.
constexpr int SK_HOST_PRINT_TRANSFORM = 160;
constexpr int SK_PAPER_SIZE = 211;

constexpr int EMULATION_5250_PRINTER = 21;
constexpr int CLASS_3270 = 10;
constexpr int CLASS_5250 = 11;
constexpr int PRINT_MODE_AUTO = 1;

// Sources of the font, pitch and spacing ("Printer-Use-Host-...").
enum PageSource : int {
    SOURCE_IGNORE = 0,
    SOURCE_USER = 1,
    SOURCE_HOST = 2,
    SOURCE_FIT_ANY = 3,
    SOURCE_FIT_PAPER = 4,
};
enum Orientation : int {
    ORIENTATION_IGNORE = 0,
    ORIENTATION_LANDSCAPE = 2,
    ORIENTATION_HOST = 3,
    ORIENTATION_AUTO = 4,
};

constexpr int DEFAULT_CPI = 10000;
constexpr int DEFAULT_LPI = 6000;
constexpr int PORTRAIT_PAGE_LINES = 62;
constexpr int LANDSCAPE_PAGE_LINES = 40;
constexpr int CPI_TABLE[] = {5000, 10000, 12000, 15000, 17000, 20000};
constexpr int LPI_TABLE[] = {2000, 3000, 4000, 6000, 8000, 10000};
// Control strings of a printer definition are at most 31 bytes.
constexpr int ESCAPE_BUFFER = 64;
// The string helpers hand over at most this many elements at once.
constexpr int STRING_PIECE = PRINTER_MAX_LINE - 1;

constexpr internal_code CR = '\r';
constexpr internal_code LF = '\n';
constexpr internal_code FF = '\f';
constexpr internal_code BLANK = ' ';

struct JobState {
    int state = PRINT_JOB_IDLE;
    int header_lines = 0;
    bool failure_reported = false;
    // A failure was told and no job has printed since: a host that starts a job for every
    // piece it prints would otherwise get the same message for each piece.
    bool failing = false;
    internal_code rtl_line[PRINTER_MAX_LINE] = {};
    bool rtl_pending = false;
    int rtl_free = 0;
    int rtl_width = 0;
};

JobState job;

void reset_jobs() { job = JobState(); }

int mode(Term_Mode_Type m) { return get_term_mode(m); }

bool in_5250_printer_session() { return mode(TM_EMULATION_TYPE) == EMULATION_5250_PRINTER; }

void report(const std::string& text) {
    if (job.failure_reported || text.empty())
        return;
    job.failure_reported = true;
    if (job.failing)
        return;
    job.failing = true;
    error_box(text.c_str());
}

template <typename T, typename F>
void in_pieces(const T* data, int count, F&& write) {
    if (!data)
        return;
    while (count > 0) {
        const int piece = std::min(count, STRING_PIECE);
        write(data, piece);
        data += piece;
        count -= piece;
    }
}

template <size_t N>
int round_to_table(const int (&table)[N], int value) {
    for (int entry : table)
        if (entry >= value)
            return entry;
    return table[N - 1];
}

// A control string of the printer definition, written as it is (its bytes may hold a 0).
template <typename Lookup>
void send_escape(Lookup&& lookup) {
    uint8_t bytes[ESCAPE_BUFFER];
    const int n = std::clamp(lookup(bytes, static_cast<int>(sizeof bytes)), 0,
                             static_cast<int>(sizeof bytes));
    printer_write_string(bytes, n);
}

void send_named_escape(int index) {
    send_escape([index](uint8_t* out, int size) { return hook::get_printer_escape(index, out, size); });
}

void printer_send_init_and_tray() {
    if (!printer_sends_control_strings())
        return;
    send_named_escape(PRINTER_ESCAPE_INIT);
    const int tray = mode(TM_PRINTER_TRAY);
    if (tray >= 1 && tray <= 4)
        send_named_escape(PRINTER_ESCAPE_TRAY1 + tray - 1);
}

void printer_send_setup_strings() {
    if (mode(TM_PAGE_ORIENTATION) == ORIENTATION_IGNORE || !printer_is_text_mode())
        return;
    send_named_escape(printer_is_landscape() ? PRINTER_ESCAPE_LANDSCAPE : PRINTER_ESCAPE_PORTRAIT);
}

void printer_send_font_string() {
    if (!printer_sends_control_strings())
        return;
    const int font = printer_effective_font();
    send_escape([font](uint8_t* out, int size) { return hook::get_printer_font_escape(font, out, size); });
}

void printer_start_job_strings() {
    if (!printer_is_open())
        return;
    printer_send_init_and_tray();
    printer_send_setup_strings();
    printer_send_font_string();
    if (SlavePrinter* printer = current_slave_printer(); printer && printer->is_open())
        printer->start_page(true);
}

// The source of the pitch or spacing as the page set-up uses it: a host value only counts in a
// 5250 printer session, and fitting to any paper fits to the chosen one.
int effective_source(int source) {
    if (source == SOURCE_HOST)
        return in_5250_printer_session() ? SOURCE_USER : SOURCE_IGNORE;
    if (source == SOURCE_FIT_ANY)
        return SOURCE_FIT_PAPER;
    return source;
}

bool rtl_line_active() {
    return get_edition_code() == 0 &&
           is_session_param_on(get_current_session(), CP_R2L_SCREEN) &&
           mode(TM_EMULATION_CLASS) == CLASS_3270 && is_term_mode_on(TM_IBM_PRINTER_SESSION);
}

void flush_rtl_line() {
    if (!job.rtl_pending)
        return;
    job.rtl_pending = false;
    const int width = std::clamp(job.rtl_width, 0, PRINTER_MAX_LINE);
    for (int i = 0; i < std::clamp(job.rtl_free, 0, width); ++i)
        job.rtl_line[i] = BLANK;
    printer_write_wchars(job.rtl_line, width);
}

SlavePrinter* make_text_printer() {
    if (printer_aux_mode_on())
        return new TextAuxPortSlavePrinter(1);
    switch (mode(TM_PRINT_DEVICE)) {
        case PRINT_DEVICE_SPOOLER: return new TextPrintManagerSlavePrinter();
        case PRINT_DEVICE_DEVICE:
        case PRINT_DEVICE_FILE: return new TextFileSlavePrinter();
        case PRINT_DEVICE_SERIAL: return new TextAuxPortSlavePrinter(2);
        case PRINT_DEVICE_AUX: return new TextAuxPortSlavePrinter(1);
        default: return nullptr;
    }
}

}  // namespace

static const ProcessStateReset reset_print_jobs{&reset_jobs};

// ---- Job control.

int print_job_state() { return job.state; }

int printer_request_job() {
    if (job.state == PRINT_JOB_IDLE) {
        job.state = PRINT_JOB_REQUESTED;
        job.failure_reported = false;
    }
    return job.state;
}

void printer_open_on_first_data() {
    if (job.state != PRINT_JOB_REQUESTED)
        return;
    job.state = PRINT_JOB_OPEN;
    if (printer_is_text_mode()) {
        SlavePrinter* printer = make_text_printer();
        if (!printer)
            return;
        printer->open();
        if (!printer->is_open()) {
            report(printer->failure());
            delete printer;
            return;
        }
        auto* text = static_cast<TextSlavePrinter*>(printer);
        text->conversion = printer_data_conversion();
        text->convert = convert_object();
        set_current_slave_printer(printer);
        printer_start_job_strings();
    } else {
        // Graphic printing draws on the window's printer.
        auto* printer = new GraphicSlavePrinter;
        printer->open();
        if (!printer->is_open()) {
            report(printer->failure());
            delete printer;
            return;
        }
        set_current_slave_printer(printer);
    }
    set_print_data_after_ff(false);
    job.rtl_pending = false;
    const int cls = mode(TM_EMULATION_CLASS);
    if (mode(TM_PRINT_STATE) == PRINT_MODE_AUTO && cls != CLASS_3270 && cls != CLASS_5250 &&
        !hook::print_job_in_progress()) {
        // Auto-printed text starts in the cursor's column.
        const int blanks = std::clamp(get_cursor_col() - 1, 0, PRINTER_MAX_LINE);
        internal_code line[PRINTER_MAX_LINE];
        std::fill(line, line + blanks, BLANK);
        printer_print_wstring(line, blanks);
    }
}

void printer_end_job() {
    if (printer_is_text_mode() && print_data_after_ff() && is_term_mode_on(TM_USE_FORM_FEED))
        printer_write_ff();
    printer_close_job();
}

void printer_close_job() {
    if (SlavePrinter* printer = current_slave_printer()) {
        set_current_slave_printer(nullptr);
        printer->close();
        if (printer->failure().empty())
            job.failing = false;
        else
            report(printer->failure());
        delete printer;
    }
    reset_term_mode(TM_JOB_DELIMITER_ARMED);
    reset_term_mode(TM_JOB_DELIMITER_SEEN);
    job.state = PRINT_JOB_IDLE;
    job.rtl_pending = false;
    set_print_data_after_ff(false);
}

void printer_output_failed() {
    if (SlavePrinter* printer = current_slave_printer())
        report(printer->failure());
}

void printer_print_block(const internal_code* codes, int count) {
    // A job that auto print or the printer controller has asked for stays theirs: the block goes
    // into it, and what they print after the block reaches the same job.
    const bool joins = job.state != PRINT_JOB_IDLE;
    printer_request_job();
    printer_print_line(codes, count);
    if (!joins)
        printer_close_job();
}

int printer_print_file(const char* path) {
    if (mode(TM_PRINT_STATE) > 0)
        return PRINT_FILE_BUSY;
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return PRINT_FILE_CANNOT_OPEN;
    auto* buffer = static_cast<uint8_t*>(std::malloc(PRINT_FILE_BLOCK + 10));
    if (!buffer) {
        std::fclose(file);
        return PRINT_FILE_CANNOT_OPEN;
    }
    printer_request_job();
    size_t got;
    while ((got = std::fread(buffer, 1, PRINT_FILE_BLOCK, file)) > 0) {
        buffer[got] = 0;
        printer_write_bytes(buffer, static_cast<int>(got));
    }
    printer_end_job();
    std::free(buffer);
    std::fclose(file);
    return PRINT_FILE_OK;
}

void printer_set_header_lines(int n) { job.header_lines = std::clamp(n, 0, PRINTER_MAX_HEADER_LINES); }

int printer_header_lines() { return job.header_lines; }

// ---- Write helpers.

void printer_write_bytes(const uint8_t* data, int length) {
    printer_open_on_first_data();
    sys_printer_write_data(data, length);
}

void printer_write_string(const uint8_t* data, int length) {
    in_pieces(data, length, [](const uint8_t* p, int n) { printer_write_bytes(p, n); });
}

void printer_write_wchars(const internal_code* codes, int count) {
    printer_open_on_first_data();
    sys_printer_write_data(codes, count);
}

void printer_write_wstring(const internal_code* codes, int count) {
    in_pieces(codes, count, [](const internal_code* p, int n) { printer_write_wchars(p, n); });
}

void printer_write_text(const internal_code* codes, int count) {
    flush_rtl_line();
    printer_write_wstring(codes, count);
    job.rtl_pending = false;
}

void printer_write_crlf() {
    static const internal_code text[] = {CR, LF};
    printer_write_text(text, 2);
}

void printer_write_lf() { printer_write_text(&LF, 1); }

void printer_write_cr() { printer_write_text(&CR, 1); }

void printer_write_ff() { printer_write_text(&FF, 1); }

void printer_print_line(const internal_code* codes, int count) {
    printer_open_on_first_data();
    if (!codes || count < 1)
        return;
    if (rtl_line_active()) {
        if (!job.rtl_pending) {
            int row = 1;
            int column = 1;
            hook::ibm_get_print_position(&row, &column);
            job.rtl_width = printer_line_width();
            job.rtl_free = std::clamp(job.rtl_width - column + 1, 0, job.rtl_width);
            // The columns right of the print column print blank, not what the last line left.
            std::fill(job.rtl_line, job.rtl_line + PRINTER_MAX_LINE, BLANK);
        }
        for (int i = 0; i < count; ++i) {
            if (job.rtl_free <= 0) {
                printer_write_crlf();
                job.rtl_free = job.rtl_width;
                std::fill(job.rtl_line, job.rtl_line + PRINTER_MAX_LINE, BLANK);
                int row = 1;
                int column = 1;
                hook::ibm_get_print_position(&row, &column);
                hook::ibm_set_print_position(row + 1, 1);
            }
            job.rtl_line[--job.rtl_free] = codes[i];
            job.rtl_pending = true;
        }
    }
    if (!job.rtl_pending)
        sys_printer_write_data(codes, count);
}

void printer_print_wstring(const internal_code* codes, int count) {
    in_pieces(codes, count, [](const internal_code* p, int n) { printer_print_line(p, n); });
}

// ---- Page and settings queries.

int printer_data_conversion() {
    return mode(hook::print_job_in_progress() ? TM_SCREEN_CONVERSION : TM_SLAVE_CONVERSION);
}

bool printer_aux_mode_on() { return is_term_mode_on(TM_AUX_SEND) || is_term_mode_on(TM_AUX_PRINT); }

bool printer_is_text_mode() {
    return printer_aux_mode_on() || printer_data_conversion() != PRINT_CONVERSION_GRAPHICS;
}

bool printer_sends_control_strings() {
    return printer_is_text_mode() &&
           !(in_5250_printer_session() && get_setup_value(SK_HOST_PRINT_TRANSFORM) != 0);
}

int printer_effective_font() {
    switch (mode(TM_PRINTER_FONT_SOURCE)) {
        case SOURCE_USER: return mode(TM_PRINTER_FONT);
        case SOURCE_HOST: return hook::ibm_host_printer_font();
        default: return 0;
    }
}

int printer_effective_cpi() {
    switch (mode(TM_PRINTER_CPI_SOURCE)) {
        case SOURCE_IGNORE: return 0;
        case SOURCE_USER: return mode(TM_PRINTER_CPI);
        case SOURCE_HOST: return hook::ibm_host_printer_cpi();
        default: return DEFAULT_CPI;
    }
}

int printer_effective_lpi() {
    switch (mode(TM_PRINTER_LPI_SOURCE)) {
        case SOURCE_IGNORE: return 0;
        case SOURCE_USER: return mode(TM_PRINTER_LPI);
        case SOURCE_HOST: return hook::ibm_host_printer_lpi();
        default: return DEFAULT_LPI;
    }
}

bool printer_is_landscape() {
    switch (mode(TM_PAGE_ORIENTATION)) {
        case ORIENTATION_LANDSCAPE: return true;
        case ORIENTATION_HOST:
        case ORIENTATION_AUTO: return in_5250_printer_session() && hook::ibm_printer_host_landscape();
        default: return false;
    }
}

int printer_line_width() {
    const int cols = mode(TM_PRINTER_COLS);
    const int width = cols > 0 && !is_term_mode_on(TM_PRINTER_HOST_COLS) ? cols : get_screen_cols();
    return std::clamp(width, 0, PRINTER_MAX_LINE);
}

int printer_page_length() {
    const int rows = mode(TM_PRINTER_ROWS);
    if (rows > 0 && !is_term_mode_on(TM_PRINTER_HOST_ROWS))
        return rows;
    if (is_term_mode_on(TM_IBM_PRINTER_SESSION))
        return get_screen_rows();
    return printer_is_landscape() ? LANDSCAPE_PAGE_LINES : PORTRAIT_PAGE_LINES;
}

void printer_restart_page() {
    if (printer_is_open())
        current_slave_printer()->start_page(false);
}

int round_print_cpi(int cpi) { return round_to_table(CPI_TABLE, cpi); }

int round_print_lpi(int lpi) { return round_to_table(LPI_TABLE, lpi); }

void printer_send_page_strings() {
    int cpi = printer_effective_cpi();
    int lpi = printer_effective_lpi();
    const int cpi_source = effective_source(mode(TM_PRINTER_CPI_SOURCE));
    const int lpi_source = effective_source(mode(TM_PRINTER_LPI_SOURCE));
    const long cols = printer_line_width();
    const long rows = static_cast<long>(printer_page_length()) + job.header_lines;
    const PaperEntry& paper = paper_entry(get_setup_value(SK_PAPER_SIZE));
    long width = paper.width;
    long height = paper.height;
    if (printer_is_landscape())
        std::swap(width, height);
    if (cpi_source == SOURCE_FIT_PAPER && width > 0)
        cpi = round_print_cpi(static_cast<int>(std::min(cols * 1000000 / width, 1000000L)));
    if (lpi_source == SOURCE_FIT_PAPER && height > 0)
        lpi = round_print_lpi(static_cast<int>(std::min(rows * 1000000 / height, 1000000L)));
    if (cpi > 0 && cpi_source != SOURCE_IGNORE && printer_sends_control_strings())
        send_escape([cpi](uint8_t* out, int size) { return hook::get_cpi_escape(cpi, out, size); });
    if (lpi > 0 && lpi_source != SOURCE_IGNORE && printer_sends_control_strings())
        send_escape([lpi](uint8_t* out, int size) { return hook::get_lpi_escape(lpi, out, size); });
}
