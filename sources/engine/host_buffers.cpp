#include "engine/host_buffers.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "settings/message_box.h"
#include "settings/translation.h"
#include "engine/char_code.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/screen_geometry.h"
#include "settings/portability.h"
#include "settings/process_state.h"

namespace {

constexpr const char* clipboard_error_text = "Unable to write to clipboard";
constexpr int tab_width = 8;
constexpr int line_capacity_factor = 3;
// Other programs end the lines of clipboard text with CR LF on Windows and with LF elsewhere.
#ifdef _WIN32
constexpr bool system_line_end_is_cr_lf = true;
#else
constexpr bool system_line_end_is_cr_lf = false;
#endif

uint8_t* receive_buf = nullptr;
uint8_t* ibm_output_buf = nullptr;
uint8_t* record_buf = nullptr;
uint8_t* utf8_buf = nullptr;
int record_fill = 0;

struct DataHook {
    DataHookFn fn = nullptr;
    void* user_data = nullptr;
    int32_t* line = nullptr;
    int length = 0;
    int capacity = 0;  // values, the terminator not counted
};
DataHook data_hook;

struct ClipboardWrite {
    int32_t* codes = nullptr;
    int count = 0;
    bool failed = false;
};
ClipboardWrite clip_write;
char* clip_read = nullptr;

void free_hook_line() {
    mem_free_and_null(&data_hook.line);
    data_hook.length = 0;
    data_hook.capacity = 0;
}

void free_buffers() {
    mem_free_and_null(&receive_buf);
    mem_free_and_null(&ibm_output_buf);
    mem_free_and_null(&record_buf);
    mem_free_and_null(&utf8_buf);
    free_hook_line();
    record_fill = 0;
}

void reset_host_buffer_state() {
    free_buffers();
    data_hook = DataHook{};
    std::free(clip_write.codes);
    clip_write = ClipboardWrite{};
    std::free(clip_read);
    clip_read = nullptr;
}

// Calls the hook with its line and empties the line; a hook that answers false is removed.
void deliver_line() {
    DataHook& h = data_hook;
    if (!h.fn || !h.line)
        return;
    int n = h.length;
    h.line[n] = 0;
    h.length = 0;
    if (!h.fn(h.line, n, h.user_data)) {
        h.fn = nullptr;
        h.user_data = nullptr;
        free_hook_line();
    }
}

// Makes or widens the line so that it holds at least a screen width; false when the memory
// cannot be had (the text is then dropped).
bool ensure_hook_line() {
    DataHook& h = data_hook;
    const int cols = std::max(1, get_screen_cols());
    if (!h.line) {
        const int capacity = line_capacity_factor * cols;
        h.line = static_cast<int32_t*>(mem_alloc((capacity + 1) * int(sizeof(int32_t))));
        if (!h.line)
            return false;
        h.capacity = capacity;
        h.length = 0;
    } else if (cols > h.capacity) {
        void* grown = std::realloc(h.line, size_t(cols + 1) * sizeof(int32_t));
        if (!grown)
            return false;
        h.line = static_cast<int32_t*>(grown);
        h.capacity = cols;
    }
    return true;
}

void append_value(int32_t value) {
    DataHook& h = data_hook;
    h.line[h.length++] = value;
    if (h.length >= h.capacity)
        deliver_line();
}

// Internal codes to clipboard text: controls other than CR, LF and HT become blanks, and the
// line ends (CR LF) become the system's, which other programs read the clipboard with.
QString codes_to_text(const int32_t* codes, int n) {
    QString text;
    text.reserve(n);
    for (int i = 0; i < n && codes[i] != 0; ++i) {
        unicode_value u = internal_to_unicode(codes[i]);
        if (!system_line_end_is_cr_lf && u == '\r' && i + 1 < n &&
            internal_to_unicode(codes[i + 1]) == '\n')
            continue;
        if (u < 32 && u != '\r' && u != '\n' && u != '\t')
            u = ' ';
        text.append(QString::fromUcs4(reinterpret_cast<const char32_t*>(&u), 1));
    }
    return text;
}

// One character of clipboard text as a PC byte. Controls other than HT, LF and CR become
// blanks, and so does anything without a PC byte: a 0 would end the text it came in.
char unicode_to_pc_byte(char32_t u) {
    if (u == '\t' || u == '\n' || u == '\r')
        return static_cast<char>(u);
    if (u < 32)
        return ' ';
    const Convert* cv = convert_object();
    int b = cv ? convert_code(cv, static_cast<int>(u), kKindUnicode, kKindPc)
               : (u < 256 ? static_cast<int>(u) : ' ');
    return static_cast<char>(b == 0 ? ' ' : b);
}

QClipboard* system_clipboard() {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return nullptr;
    return QGuiApplication::clipboard();
}

}  // namespace

static const ProcessStateReset reset_host_buffers{&reset_host_buffer_state};

static bool make_host_buffers() { return alloc_host_buffers(); }
static const EmulatorStepRegistration host_buffers_step{step_host_buffers, &make_host_buffers,
                                                        &free_host_buffers};

// ---- Buffers

bool alloc_host_buffers() {
    if (receive_buf)
        return true;
    receive_buf = static_cast<uint8_t*>(mem_alloc_zeroed(RECEIVE_BUFFER_SIZE));
    ibm_output_buf =
        receive_buf ? static_cast<uint8_t*>(mem_alloc_zeroed(IBM_OUTPUT_BUFFER_SIZE)) : nullptr;
    record_buf =
        ibm_output_buf ? static_cast<uint8_t*>(mem_alloc_zeroed(RECORD_BUFFER_SIZE)) : nullptr;
    utf8_buf = record_buf ? static_cast<uint8_t*>(mem_alloc_zeroed(UTF8_BUFFER_SIZE)) : nullptr;
    if (!utf8_buf) {
        free_buffers();
        return false;
    }
    record_fill = 0;
    return true;
}

void free_host_buffers() { free_buffers(); }

uint8_t* receive_buffer() { return receive_buf; }
uint8_t* record_buffer() { return record_buf; }
uint8_t* utf8_buffer() { return utf8_buf; }

uint8_t* get_host_buffer_text() {
    return ibm_output_buf ? ibm_output_buf + IBM_OUTPUT_TEXT_OFFSET : nullptr;
}

int host_buffer_size() { return HOST_DATA_MAX; }

int record_fill_length() { return record_fill; }

void set_record_fill_length(int n) { record_fill = std::clamp(n, 0, 2 * HOST_DATA_MAX); }

// ---- Data hook

DataHookFn set_data_hook(DataHookFn fn, void* user_data) {
    DataHook& h = data_hook;
    DataHookFn previous = h.fn;
    if (h.fn && h.length > 0)
        deliver_line();
    h.fn = fn;
    h.user_data = fn ? user_data : nullptr;
    if (!fn)
        free_hook_line();
    return previous;
}

DataHookFn data_hook_callback() { return data_hook.fn; }

void* data_hook_user_data() { return data_hook.fn ? data_hook.user_data : nullptr; }

void data_hook_deliver(int byte) {
    if (!data_hook.fn || !data_hook.line)
        return;
    if (data_hook.length == 0 && byte == '\n')
        return;
    deliver_line();
}

void data_hook_append(const uint8_t* bytes, int count) {
    if (!data_hook.fn || !bytes || count < 1 || !ensure_hook_line())
        return;
    const Convert* cv = convert_object();
    for (int i = 0; i < count && data_hook.fn; ++i) {
        int code = cv ? host_byte_to_internal(cv, bytes[i]) : bytes[i];
        append_value(internal_to_unicode(code));
    }
}

void data_hook_tab() {
    if (!data_hook.fn || !ensure_hook_line())
        return;
    append_value(' ');
    while (data_hook.fn && data_hook.length % tab_width != 0)
        append_value(' ');
}

// ---- Clipboard

int32_t* clipboard_begin_write(int count) {
    std::free(clip_write.codes);
    clip_write.codes = nullptr;
    clip_write.count = 0;
    clip_write.failed = true;
    if (count > 0)
        clip_write.codes = static_cast<int32_t*>(std::calloc(size_t(count), sizeof(int32_t)));
    if (!clip_write.codes) {
        error_box(trToBuffer(clipboard_error_text));
        return nullptr;
    }
    clip_write.count = count;
    clip_write.failed = false;
    return clip_write.codes;
}

void clipboard_end_write(int flags) {
    // A failure of clipboard_begin_write was shown there already.
    const bool reported = clip_write.failed;
    bool failed = reported;
    if (clip_write.codes && !failed) {
        QClipboard* cb = system_clipboard();
        if (!cb) {
            failed = true;
        } else {
            // The last code is the terminator the caller wrote.
            const QString text = codes_to_text(clip_write.codes, clip_write.count - 1);
            if ((flags & CLIPBOARD_SELECTION) && cb->supportsSelection())
                cb->setText(text, QClipboard::Selection);
            if (flags & CLIPBOARD_MAIN)
                cb->setText(text, QClipboard::Clipboard);
        }
    }
    std::free(clip_write.codes);
    clip_write.codes = nullptr;
    clip_write.count = 0;
    clip_write.failed = false;
    if (failed && !reported)
        error_box(trToBuffer(clipboard_error_text));
}

void clipboard_put_text(const char* text, int flags) {
    if (!text)
        return;
    const int n = static_cast<int>(std::strlen(text));
    int32_t* codes = clipboard_begin_write(n + 1);
    if (!codes)
        return;
    const Convert* cv = convert_object();
    for (int i = 0; i < n; ++i) {
        const int b = static_cast<uint8_t>(text[i]);
        codes[i] = cv ? pc_byte_to_internal(cv, b) : b;
    }
    codes[n] = 0;
    clipboard_end_write(flags);
}

const char* clipboard_read_text(int mode) {
    clipboard_free_read();
    QClipboard* cb = system_clipboard();
    if (!cb)
        return nullptr;
    const QClipboard::Mode which = (mode == CLIPBOARD_SELECTION && cb->supportsSelection())
                                       ? QClipboard::Selection
                                       : QClipboard::Clipboard;
    const QString text = cb->text(which);
    if (text.isNull())
        return nullptr;
    // One byte per character: a character outside the basic plane counts once, not per half.
    const QList<uint> chars = text.toUcs4();
    clip_read = static_cast<char*>(std::malloc(size_t(chars.size()) + 1));
    if (!clip_read)
        return nullptr;
    size_t n = 0;
    for (uint u : chars)
        clip_read[n++] = unicode_to_pc_byte(u);
    clip_read[n] = 0;
    return clip_read;
}

void clipboard_free_read() {
    std::free(clip_read);
    clip_read = nullptr;
}

char* clipboard_get_text(int mode) {
    const char* text = clipboard_read_text(mode);
    if (!text)
        return nullptr;
    char* copy = strdup(text);
    clipboard_free_read();
    return copy;
}

void run_local_function(int code) { hook::local_function(code); }
