/*
 * Carries a terminal session over length-prefixed binary messages on a TCP connection: host
 * messages become screen bytes, and typed bytes become data messages. Received bytes go from
 * nsvt_read to nsvt_process_input, which cuts them into messages; host_message then answers a
 * query, appends write text to the caller's buffer or takes a read request. Typed bytes go from
 * nsvt_session_write into an output buffer in the SocketTable. A host write turns batching on, so
 * finished input waits there until the next read request flushes it under that request's id. The
 * SocketTable keeps this state between calls, and nsvt_connect resets the buffers and flags before
 * a session starts.
 */
#include "comm/nsvt.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "comm/comm_hooks.h"
#include "comm/connection_core.h"
#include "settings/connection_params.h"
#include "comm/session.h"
#include "comm/socket_table.h"
#include "engine/sys_messages.h"
#include "settings/message_box.h"
#include "settings/settings_hooks.h"
#include "settings/translation.h"
#include "engine/term_modes.h"
#include "settings/settings_store.h"
#include "unicode/unicode.h"

namespace {

// Terminal modes of an NS/VT connection.
constexpr Term_Mode_Type TM_LOCAL_ECHO_LINE = 199;
constexpr Term_Mode_Type TM_FORMAT_MODE = 209;
constexpr Term_Mode_Type TM_NSVT_A = 257;
constexpr Term_Mode_Type TM_NSVT_B = 258;
constexpr Term_Mode_Type TM_LINE_EDIT_ECHO = 263;

// Message types.
constexpr uint8_t TYPE_STATUS = 0;
constexpr uint8_t TYPE_STATUS_ANSWER = 1;
constexpr uint8_t TYPE_HOST_IO = 2;
constexpr uint8_t TYPE_DATA = 3;
constexpr uint8_t TYPE_MODE = 4;
constexpr uint8_t TYPE_MODE_ANSWER = 5;
constexpr uint8_t TYPE_CONTROL = 6;
constexpr uint8_t TYPE_DEVICE = 8;
constexpr uint8_t TYPE_DEVICE_ANSWER = 9;
constexpr uint8_t TYPE_TERMINAL = 10;
constexpr uint8_t TYPE_TERMINAL_ANSWER = 11;
constexpr uint8_t SUBTYPE_READ = 0;
constexpr uint8_t SUBTYPE_WRITE = 1;
constexpr uint8_t HEADER_MARK = 2;
// The data message: header, four fixed bytes and the 16-bit text length, then the text.
constexpr int DATA_HEADER_SIZE = 14;
// The length field is 16 bits wide and counts the header too, so one message can carry at most
// 65535 - 14 = 65521 text bytes.
constexpr int DATA_TEXT_MAX = 0xFFFF - DATA_HEADER_SIZE;
// The host's write message: count at 16-17, carriage control at 18, text from 19.
constexpr int WRITE_COUNT_OFFSET = 16;
constexpr int WRITE_CONTROL_OFFSET = 18;
constexpr int WRITE_TEXT_OFFSET = 19;
// '+' ends the written text with a CR alone, 0xD0 with nothing, and other values with CR LF.
constexpr uint8_t CARRIAGE_CR_ONLY = '+';
constexpr uint8_t CARRIAGE_NONE = 0xD0;
constexpr uint8_t RECORD_SEPARATOR = 0x1E;

constexpr uint8_t ACCEPT2[] = {0x80, 0x00};
constexpr uint8_t ACCEPT4[] = {0x80, 0x00, 0x80, 0x00};
// Laid out like the rest of a data header: four fixed bytes, different from the usual ACCEPT4,
// then a text length of zero.
constexpr uint8_t BREAK_BODY[] = {0x40, 0x00, 0x08, 0x00, 0x00, 0x00};
constexpr uint8_t STATUS_FIRST_BODY[] = {0x80, 0x00, 0x80, 0x00, 0xC0, 0x00, 0x00, 0x16, 0x2E,
                                         0xF4, 0x06, 0x1E, 0x00, 0x00, 0x00, 0x03, 0x00, 0x03};
constexpr uint8_t STATUS_SECOND_PREFIX[] = {0x01, 0x00, 0x00, 0x04, ' ', ' ', ' ', ' ', ' ', ' '};

// High byte first: 0x01 0x2C gives 300. The caller must have checked that two bytes are there.
int be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

void put16(uint8_t* p, int value) {
    p[0] = static_cast<uint8_t>((value >> 8) & 0xFF);
    p[1] = static_cast<uint8_t>(value & 0xFF);
}

// The length counts the whole message, header included. Bytes 6 and 7 hold the request id, which
// flush_batched rewrites in a message already built.
void header(uint8_t* m, int length, uint8_t type, uint8_t subtype, int id) {
    put16(m, length);
    m[2] = HEADER_MARK;
    m[3] = type;
    m[4] = 0;
    m[5] = subtype;
    put16(m + 6, id);
}

std::vector<uint8_t> message(SocketTable* table, uint8_t type, uint8_t subtype, const uint8_t* body,
                             int n) {
    // The body may be null when n is 0, so it is copied only for a positive n.
    std::vector<uint8_t> m(static_cast<size_t>(NSVT_HEADER_SIZE + n));
    header(m.data(), static_cast<int>(m.size()), type, subtype, table->nsvt_session_id);
    if (n > 0)
        std::memcpy(m.data() + NSVT_HEADER_SIZE, body, static_cast<size_t>(n));
    return m;
}

void send(Session* session, SocketTable* table, const std::vector<uint8_t>& m) {
    send_to_host(session, table, m.data(), static_cast<int>(m.size()));
}

void set_break_timer(Session* session, int seconds) {
    // Posted to the session as a request rather than carried out here.
    session_post_request(session, SM_SET_BREAK_TIMER, seconds, 0);
}

// ---- Terminal output. Text being collected lies in the output buffer behind the batched
// messages, after room for its data message header. While the host writes, every data message
// stays in the buffer until its next read request: what would take the fill past the buffer is
// refused, its header included, and the user is told once.

int text_capacity(SocketTable* table) {
    // Counts from the end of the batch and leaves room for the header of the text being collected.
    // It does not subtract the text collected so far, and it turns negative when fewer than 14
    // bytes are left.
    return NSVT_OUTPUT_SIZE - table->nsvt_output_fill - DATA_HEADER_SIZE;
}

uint8_t* text_start(SocketTable* table) {
    return table->nsvt_output + table->nsvt_output_fill + DATA_HEADER_SIZE;
}

void tell_input_full(SocketTable* table) {
    // The flag stays set until flush_batched or a new connection clears it, so a full batch gives
    // one notice and not one for each key.
    if (table->nsvt_full_told)
        return;
    table->nsvt_full_told = true;
    notice_without_wait(trToBuffer(NSVT_INPUT_FULL));
}

void write_data_header(SocketTable* table, uint8_t* m, int text_length) {
    // For 5 text bytes the message length is 19 and the text length at bytes 12 and 13 is 5.
    header(m, text_length + DATA_HEADER_SIZE, TYPE_DATA, 0, table->nsvt_session_id);
    std::memcpy(m + NSVT_HEADER_SIZE, ACCEPT4, sizeof ACCEPT4);
    put16(m + NSVT_HEADER_SIZE + sizeof ACCEPT4, text_length);
}

// The collected text becomes a data message: held while the host writes, else sent.
void send_collected(Session* session, SocketTable* table) {
    // The length is cleared before the room is checked, so refused text is dropped and the next
    // byte starts a new text. A zero length is valid and makes a message with a header alone.
    const int n = table->nsvt_text_length;
    table->nsvt_text_length = 0;
    if (n < 0 || n > text_capacity(table)) {
        // Collecting stops at the room left, so only a message whose header has no room left
        // comes here: the batch is full.
        tell_input_full(table);
        return;
    }
    // The header goes into the gap that text_start left in front of the text, so the text itself
    // need not move.
    uint8_t* m = table->nsvt_output + table->nsvt_output_fill;
    write_data_header(table, m, n);
    // Moving the fill past the message keeps it in the batch, and the next text is collected
    // behind it: 5 text bytes raise the fill by 19. Without batching the fill stays, and the same
    // space is used again after the send.
    if (table->nsvt_batching)
        table->nsvt_output_fill += n + DATA_HEADER_SIZE;
    else
        send_to_host(session, table, m, n + DATA_HEADER_SIZE);
}

// A block of text as data messages: while batching only what the output buffer holds (the
// rest is refused); otherwise sent at once, split at the 16-bit length.
void send_block(Session* session, SocketTable* table, const uint8_t* text, int n) {
    if (table->nsvt_batching) {
        // Any text still being collected gives way to the block.
        table->nsvt_text_length = 0;
        const int room = text_capacity(table);
        // With negative room not even the header fits, so nothing is added. Room of exactly 0
        // still passes and gives a message without text.
        if (room < 0) {
            tell_input_full(table);
            return;
        }
        if (n > room) {
            tell_input_full(table);
            n = room;
        }
        if (n > 0)
            std::memcpy(text_start(table), text, static_cast<size_t>(n));
        table->nsvt_text_length = n;
        send_collected(session, table);
        return;
    }
    // The body runs at least once, so an empty block still sends one data message with no text. A
    // block of 70000 bytes goes out as 65521 and then 4479.
    do {
        const int part = std::min(n, DATA_TEXT_MAX);
        std::vector<uint8_t> m(static_cast<size_t>(part + DATA_HEADER_SIZE));
        write_data_header(table, m.data(), part);
        if (part > 0)
            std::memcpy(m.data() + DATA_HEADER_SIZE, text, static_cast<size_t>(part));
        send(session, table, m);
        text += part;
        n -= part;
    } while (n > 0);
}

void collect(Session* session, SocketTable* table, uint8_t b) {
    if (table->nsvt_text_length >= text_capacity(table)) {
        // A full buffer is sent when the host reads; while it writes, more input is refused.
        if (table->nsvt_batching) {
            tell_input_full(table);
            return;
        }
        // This empties the text and leaves the fill as it is, so the capacity is the same as
        // before; the check after it stops a write when there is no room at all.
        send_collected(session, table);
        if (text_capacity(table) <= 0)
            return;
    }
    text_start(table)[table->nsvt_text_length++] = b;
}

void nsvt_write(Session* session, SocketTable* table, const uint8_t* bytes, int length) {
    if (is_term_mode_on(TM_HP_BLOCK)) {
        // A record separator at the very end is taken off and not sent; one inside the block
        // stays.
        if (length > 0 && bytes[length - 1] == RECORD_SEPARATOR)
            --length;
        send_block(session, table, bytes, length);
        return;
    }
    // Reaching the limit only sets a flag, and the text is sent after the loop. With a limit of 4,
    // six plain characters in one call go out as a single message of six.
    bool limit_reached = false;
    for (int i = 0; i < length; ++i) {
        const uint8_t b = bytes[i];
        // A backspace takes back the last collected byte and is not sent itself. Bytes already
        // turned into a data message can no longer be taken back.
        if (b == '\b') {
            if (table->nsvt_text_length > 0)
                --table->nsvt_text_length;
        } else if (b == 0 || b == 27 || b >= 32) {
            collect(session, table, b);
            if (table->nsvt_line_limit > 0 && table->nsvt_text_length >= table->nsvt_line_limit)
                limit_reached = true;
        } else if (b == '\t') {
            // The tab stays in the text. In format mode it also completes the message; otherwise
            // the text goes on collecting in the next call.
            collect(session, table, b);
            if (is_term_mode_on(TM_FORMAT_MODE))
                send_collected(session, table);
            return;
        } else {
            // Other control bytes, such as CR, end the text and are not part of it. With nothing
            // collected, a CR gives a data message without text, so the host still gets its
            // answer.
            send_collected(session, table);
            return;
        }
    }
    if (limit_reached)
        send_collected(session, table);
}

// The batched messages go out as one write, the first one carrying the new request id.
void flush_batched(Session* session, SocketTable* table) {
    const int fill = table->nsvt_output_fill;
    if (fill >= NSVT_HEADER_SIZE) {
        // Only the first message is changed; those behind it keep the id they were built with. The
        // caller must have stored the new request's id before this.
        put16(table->nsvt_output + 6, table->nsvt_session_id);
        send_to_host(session, table, table->nsvt_output, fill);
    }
    table->nsvt_output_fill = 0;
    table->nsvt_full_told = false;
    // Text still being collected lies behind the old fill and must follow it to the start of the
    // buffer, where text_start now looks. With a fill of 40 it moves from offset 54 to 14. The
    // ranges can overlap, hence memmove. With a fill of 0 it is already in place.
    if (table->nsvt_text_length > 0 && fill > 0)
        std::memmove(table->nsvt_output + DATA_HEADER_SIZE,
                     table->nsvt_output + fill + DATA_HEADER_SIZE,
                     static_cast<size_t>(table->nsvt_text_length));
}

// ---- Host input.

class Output {
public:
    Output(uint8_t* buffer, int size) : buffer_(buffer), size_(size) {}
    int room() const { return size_ - count_; }
    void put(const uint8_t* bytes, int n) {
        n = std::min(n, room());
        if (n > 0)
            std::memcpy(buffer_ + count_, bytes, static_cast<size_t>(n));
        count_ += std::max(n, 0);
    }
    int count() const { return count_; }

private:
    uint8_t* buffer_;
    int size_;
    int count_ = 0;
};

// The text of a write message: its n - 1 text bytes (no more than the message holds) and the
// line end its carriage-control byte asks for. The bytes it gives the terminal, or -1 when it
// gives none.
int write_text_length(const uint8_t* m, int length, int* text) {
    *text = 0;
    if (length <= WRITE_CONTROL_OFFSET)
        return -1;
    // The count includes the carriage-control byte, so the text is one shorter. A count of 6 with
    // '+' in a message of 24 bytes gives 5 text bytes and a CR, 6 in all. A count larger than the
    // message is cut to the bytes that really came.
    const int n = be16(m + WRITE_COUNT_OFFSET);
    if (n < 1)
        return -1;
    *text = std::min(n - 1, std::max(length - WRITE_TEXT_OFFSET, 0));
    const uint8_t control = m[WRITE_CONTROL_OFFSET];
    const int line_end = control == CARRIAGE_CR_ONLY ? 1 : control == CARRIAGE_NONE ? 0 : 2;
    return *text + line_end;
}

void host_write(const uint8_t* m, int length, Output& out) {
    int text = 0;
    if (write_text_length(m, length, &text) < 0)
        return;
    // The line end is put after the text, so when room runs out the line end is lost first.
    out.put(m + WRITE_TEXT_OFFSET, text);
    const uint8_t control = m[WRITE_CONTROL_OFFSET];
    static const uint8_t crlf[] = {'\r', '\n'};
    if (control == CARRIAGE_CR_ONLY)
        out.put(crlf, 1);
    else if (control != CARRIAGE_NONE)
        out.put(crlf, 2);
}

// Needs a full header in m, which nsvt_process_input checks. Types and subtypes without a case get
// no reply.
void answer(Session* session, SocketTable* table, const uint8_t* m, int length) {
    const uint8_t type = m[3];
    const uint8_t subtype = m[5];
    switch (type) {
        case TYPE_STATUS:
            if (subtype == 1) {
                // This query gets two messages: the fixed answer, and then a status message of
                // fixed size that carries the answerback string.
                send(session, table,
                     message(table, TYPE_STATUS_ANSWER, 1, STATUS_FIRST_BODY,
                             sizeof STATUS_FIRST_BODY));
                std::vector<uint8_t> second(NSVT_STATUS_ANSWER_SIZE, 0);
                header(second.data(), NSVT_STATUS_ANSWER_SIZE, TYPE_STATUS, 0,
                       table->nsvt_session_id);
                std::memcpy(second.data() + NSVT_HEADER_SIZE, STATUS_SECOND_PREFIX,
                            sizeof STATUS_SECOND_PREFIX);
                const char* answerback = get_setup_string(SK_HP_ANSWERBACK);
                // The string is cut at NSVT_ANSWERBACK_MAX. Its length goes into byte 19 and its
                // text starts at byte 20; the bytes after it stay zero.
                const int n = static_cast<int>(strnlen(answerback, NSVT_ANSWERBACK_MAX));
                second[19] = static_cast<uint8_t>(n);
                std::memcpy(second.data() + 20, answerback, static_cast<size_t>(n));
                send(session, table, second);
            } else if (subtype == 2) {
                send(session, table,
                     message(table, TYPE_STATUS_ANSWER, 2, ACCEPT2, sizeof ACCEPT2));
            } else if (subtype == 3) {
                send(session, table, message(table, TYPE_STATUS_ANSWER, 3, nullptr, 0));
            }
            return;
        case TYPE_MODE:
            if (subtype == 0) {
                send(session, table, message(table, TYPE_MODE_ANSWER, 0, ACCEPT2, sizeof ACCEPT2));
            } else if (subtype == 1) {
                send(session, table, message(table, TYPE_MODE_ANSWER, 1, ACCEPT4, sizeof ACCEPT4));
                // The length check makes byte 10 readable. Only with the top bit of byte 8 set
                // does the host change local echo: 1 in byte 10 turns the mode off, other values
                // turn it on.
                if (length > 10 && (m[8] & 0x80)) {
                    if (m[10] == 1)
                        reset_term_mode(TM_LOCAL_ECHO_LINE);
                    else
                        set_term_mode(TM_LOCAL_ECHO_LINE);
                }
            }
            return;
        case TYPE_DEVICE:
            send(session, table,
                 message(table, TYPE_DEVICE_ANSWER, subtype, ACCEPT4, sizeof ACCEPT4));
            return;
        case TYPE_TERMINAL: {
            // The request's own first bytes, as many as came, the rest zero.
            std::vector<uint8_t> a(NSVT_TYPE10_ANSWER_SIZE, 0);
            // Copying the request keeps its id in the reply. The length and type are then
            // overwritten, since the copied ones describe the request.
            std::memcpy(a.data(), m,
                        static_cast<size_t>(std::min(length, NSVT_TYPE10_ANSWER_SIZE)));
            put16(a.data(), NSVT_TYPE10_ANSWER_SIZE);
            a[3] = TYPE_TERMINAL_ANSWER;
            a[14] = 0;
            a[15] = 68;
            send(session, table, a);
            return;
        }
        default:
            return;
    }
}

// One message of the host; false when its text does not fit the room left (it is then kept
// for the next call).
bool host_message(Session* session, SocketTable* table, const uint8_t* m, int length, Output& out) {
    const uint8_t type = m[3];
    const uint8_t subtype = m[5];
    if (type != TYPE_HOST_IO) {
        // A message that is not host I/O ends the state in which nsvt_send_control may send, and
        // also ends the dropping of write text that a control message started.
        table->nsvt_ready = false;
        table->nsvt_break_sent = false;
        answer(session, table, m, length);
        return true;
    }
    // This test comes before any state changes, so a message held back can be worked again from
    // the start. With 500 of 512 bytes used, a write that needs 20 waits. If the output is still
    // empty the write is taken and cut, because waiting could never give it more room in a buffer
    // of that size.
    if (subtype == SUBTYPE_WRITE && !table->nsvt_break_sent) {
        int text = 0;
        const int needed = write_text_length(m, length, &text);
        if (needed > out.room() && out.count() > 0)
            return false;
    }
    table->nsvt_ready = true;
    // The limit is read from reads and writes alike; 0 turns it off in nsvt_write. A shorter
    // message leaves the old limit in force.
    if (length >= 12)
        table->nsvt_line_limit = be16(m + 10);
    if (subtype == SUBTYPE_READ) {
        // The order matters: the new id must be stored before the flush, which writes it into the
        // first batched message. With batching off, text completed later is sent at once.
        table->nsvt_session_id = be16(m + 6);
        table->nsvt_batching = false;
        flush_batched(session, table);
        set_break_timer(session, length >= 14 ? be16(m + 12) : 0);
    } else if (subtype == SUBTYPE_WRITE) {
        // Batching starts even while the text is being dropped after a control message, so input
        // typed meanwhile still waits for the read request.
        table->nsvt_batching = true;
        if (!table->nsvt_break_sent)
            host_write(m, length, out);
    }
    return true;
}

}  // namespace

// ---- Connecting.

int nsvt_connect(Session* session, SocketTable* table, const void* owner, int flags) {
    if (!session || !table)
        return 0;
    session->connect_flags = flags;
    set_break_timer(session, 0);
    // Fill and text length must be reset together, as text_start works out its place from the fill
    // and the text length counts from there.
    table->nsvt_output_fill = 0;
    table->nsvt_text_length = 0;
    table->nsvt_full_told = false;
    char host[CONN_HOST_MAX + 1];
    if (!session_next_host(session, host, sizeof host))
        return 0;
    session_set_current_host(session, host);
    table->nsvt = true;
    table->nsvt_batching = false;
    table->nsvt_control_count = 1;
    table->nsvt_break_sent = false;
    table->nsvt_ready = false;
    table->nsvt_input_length = 0;
    const int r = open_connection(session, table, owner, host, NSVT_PORT, SM_SESSION_CLOSED);
    // The error is shown only when no further host is left to try; until then a failure is just
    // returned.
    if (!r && session_hosts_exhausted(session)) {
        session_post_request(session, SM_SET_CONNECTION_PHASE, 0, 0);
        if (!(flags & CONNECT_QUIET)) {
            const char* shown = host;
            // In this mode a connection to localhost shows the session's real host name instead,
            // so the message names the host the user asked for.
            if (hook::get_quenmar_mode() && std::strcmp(host, "localhost") == 0)
                shown = get_session_string(session, CS_REAL_HOST_NAME);
            char text[1024];
            const int n = std::snprintf(text, sizeof text, trToBuffer(UNABLE_TO_CONNECT), shown);
            put_null_terminator(text, sizeof text, n);
            session_error_box(session, text);
        }
    }
    for (Term_Mode_Type mode : {TM_LOCAL_ECHO_LINE, TM_NSVT_A, TM_NSVT_B})
        set_term_mode(mode);
    return r;
}

void nsvt_disconnect(Session* session, SocketTable* table) {
    set_break_timer(session, 0);
    for (Term_Mode_Type mode : {TM_LOCAL_ECHO_LINE, TM_NSVT_A, TM_NSVT_B})
        reset_term_mode(mode);
    session_post_request(session, SM_RESET_TERMINAL, 0, 0);
    for (Term_Mode_Type mode : {Term_Mode_Type{TM_LINE_EDIT}, Term_Mode_Type{TM_KEYBOARD_LOCKED},
                                Term_Mode_Type{TM_LINE_EDIT_LINE}, TM_LINE_EDIT_ECHO})
        reset_term_mode(mode);
    // The connection is closed last, after the mode resets and the posted requests.
    close_connection(session, table);
}

// ---- Data.

int nsvt_read(Session* session, SocketTable* table, uint8_t* buffer, int size, int* record) {
    if (!session || !table || !buffer || size <= 0)
        return 0;
    // What is kept and what is read together always fit the table's input buffer.
    const int kept = std::min(std::max(table->nsvt_input_length, 0), NSVT_INPUT_SIZE);
    // With 100 bytes kept, at most NSVT_INPUT_SIZE - 100 are read, so whatever nsvt_process_input
    // has to keep fits the input buffer again.
    const int n =
        receive_from_host(session, table, buffer, std::min(size, NSVT_INPUT_SIZE - kept), record);
    if (n < 0)
        return n;
    // A message held back for want of room is worked even when nothing new came.
    if (n == 0 && table->nsvt_input_length < NSVT_HEADER_SIZE)
        return 0;
    return nsvt_process_input(session, table, buffer, n, size);
}

int nsvt_process_input(Session* session, SocketTable* table, uint8_t* buffer, int count, int size) {
    if (!session || !table || !buffer || size <= 0)
        return 0;
    count = std::max(count, 0);
    const int kept = std::min(std::max(table->nsvt_input_length, 0), NSVT_INPUT_SIZE);
    // The same buffer brings the raw input and takes the screen bytes, so the input is copied out
    // first; otherwise the output would overwrite messages not yet worked.
    std::vector<uint8_t> work(static_cast<size_t>(kept + count));
    if (kept > 0)
        std::memcpy(work.data(), table->nsvt_input, static_cast<size_t>(kept));
    if (count > 0)
        std::memcpy(work.data() + kept, buffer, static_cast<size_t>(count));
    table->nsvt_input_length = 0;

    Output out(buffer, size);
    const int total = static_cast<int>(work.size());
    int at = 0;
    while (total - at >= 2) {
        // The length counts its own two bytes, so 2 is the smallest value that still moves
        // forward; 0 would loop forever on the same spot.
        const int length = be16(work.data() + at);
        if (length < 2) {
            // No length to step over: the stream cannot be followed, what came is dropped.
            at = total;
            break;
        }
        if (total - at < length)
            break;
        const uint8_t* m = work.data() + at;
        // A message shorter than a header or without the mark is stepped over by its length, and
        // the stream stays in step.
        if (length >= NSVT_HEADER_SIZE && m[2] == HEADER_MARK) {
            if (!host_message(session, table, m, length, out))
                break;
            // Working a message can send, and a send that waits lets window events run, so the
            // session may have closed or changed its table meanwhile. Then nothing more is written
            // to this table and the output is given up.
            if (!is_session_connected(session) || session->socket_table != table)
                return 0;
        }
        at += length;
    }
    // The start of a message not complete yet, or messages held back for want of room.
    const int rest = std::min(total - at, NSVT_INPUT_SIZE);
    if (rest > 0)
        std::memcpy(table->nsvt_input, work.data() + at, static_cast<size_t>(rest));
    table->nsvt_input_length = rest;
    return out.count();
}

int nsvt_session_write(Session* session, SocketTable* table, const uint8_t* bytes, int length) {
    if (!session || !table || !bytes || length <= 0)
        return length;
    // Returns the full length even when some bytes were refused for a full buffer; the user learns
    // of that from the notice, not the caller.
    nsvt_write(session, table, bytes, length);
    set_break_timer(session, 0);
    return length;
}

int nsvt_send_control(Session* session, SocketTable* table, int value) {
    if (!session || !table || !table->nsvt_ready)
        return 0;
    // The count starts at 1 on connecting, so the first control message carries 2. Only its low
    // byte is sent, and after 255 comes 0.
    ++table->nsvt_control_count;
    uint8_t m[10];
    header(m, sizeof m, TYPE_CONTROL, 0, 0);
    // Control messages carry the count in bytes 6 and 7, where other messages have the request id.
    m[6] = 0;
    m[7] = static_cast<uint8_t>(table->nsvt_control_count & 0xFF);
    m[8] = 0;
    m[9] = static_cast<uint8_t>(value);
    // From here host_message drops the text of host writes until a message that is not host I/O
    // arrives. A value of 0 leaves the output running.
    if (value != 0)
        table->nsvt_break_sent = true;
    send_to_host(session, table, m, sizeof m);
    return 1;
}

int nsvt_send_break(Session* session, SocketTable* table) {
    if (!session || !table)
        return 0;
    // Goes out at once, past the batch, so it reaches the host even while typed input is being
    // held.
    send(session, table, message(table, TYPE_DATA, 0, BREAK_BODY, sizeof BREAK_BODY));
    return 1;
}
