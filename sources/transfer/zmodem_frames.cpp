// ZMODEM on the wire: the byte I/O of the engine on the transfer link, CRCs, ZDLE escaping, hex
// and binary headers (fixed and variable length), data subpackets with their end codes, run-length
// decoding, and the cancel sequence.
#include <ctime>
#include <cstring>

#include "engine/clock.h"
#include "display/display_hooks.h"
#include "settings/portability.h"
#include "transfer/transfer_link.h"
#include "transfer/zmodem.h"

namespace {

// ---- Data.

constexpr uint8_t CAN = 0x18;
constexpr uint8_t XON = 0x11;
constexpr uint8_t XOFF = 0x13;
constexpr uint8_t ZRESC = 0x7E;
constexpr int kBackspace = 0x08;
constexpr const char* kHexDigits = "0123456789abcdef";

// crc32[k][b]: the CRC-32 register change of byte b followed by k zero bytes, so that eight
// bytes of a buffer go through the register in one step.
struct CrcTables {
    uint16_t crc16[256];
    uint32_t crc32[8][256];
    CrcTables() {
        for (int i = 0; i < 256; ++i) {
            uint16_t c = static_cast<uint16_t>(i << 8);
            for (int b = 0; b < 8; ++b)
                c = static_cast<uint16_t>(c & 0x8000 ? (c << 1) ^ 0x1021 : c << 1);
            crc16[i] = c;
            uint32_t d = static_cast<uint32_t>(i);
            for (int b = 0; b < 8; ++b)
                d = d & 1 ? (d >> 1) ^ 0xEDB88320u : d >> 1;
            crc32[0][i] = d;
        }
        for (int k = 1; k < 8; ++k)
            for (int i = 0; i < 256; ++i)
                crc32[k][i] = (crc32[k - 1][i] >> 8) ^ crc32[0][crc32[k - 1][i] & 0xFF];
    }
};
const CrcTables tables;

uint32_t load_le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The CRC-32 register after the bytes (no inversion).
uint32_t crc32_run(uint32_t crc, const uint8_t* data, int length) {
    const auto& t = tables.crc32;
    for (; length >= 8; data += 8, length -= 8) {
        const uint32_t lo = crc ^ load_le32(data);
        const uint32_t hi = load_le32(data + 4);
        crc = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^
              t[4][lo >> 24] ^ t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^
              t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    }
    for (; length > 0; ++data, --length)
        crc = t[0][(crc ^ *data) & 0xFF] ^ (crc >> 8);
    return crc;
}

const char* const kFrameNames[] = {
    "No Response to Error Correction Request", "No Carrier Detect", "TIMEOUT", "ERROR",
    "ZRQINIT", "ZRINIT", "ZSINIT", "ZACK", "ZFILE", "ZSKIP", "ZNAK", "ZABORT", "ZFIN", "ZRPOS",
    "ZDATA", "ZEOF", "ZFERR", "ZCRC", "ZCHALLENGE", "ZCOMPL", "ZCAN", "ZFREECNT", "ZCOMMAND",
    "ZSTDERR", "xxxxx"};

bool is_flow_byte(int c) { return c == XON || c == XOFF || c == (XON | 0x80) || c == (XOFF | 0x80); }
bool is_control(int c) { return (c & 0x60) == 0; }

// The bytes a data subpacket carries as they are on the line, without escaping, in each escape
// setting ([1]: every control character escaped; [0]: only ZDLE and the flow-control bytes, as
// long as the escape mask is clear).
struct PlainBytes {
    bool plain[2][256];
    PlainBytes() {
        for (int c = 0; c < 256; ++c) {
            plain[1][c] = !is_control(c);
            plain[0][c] = !is_control(c) || (c != ZDLE && !is_flow_byte(c));
        }
    }
};
const PlainBytes plain_bytes;

// How a data byte goes on the line when it is sent, as long as the escape mask is clear: whether
// it goes after ZDLE, in each escape setting (as above; with every control character escaped,
// 0xFF too), and the byte that then stands for it.
struct SentBytes {
    bool escaped[2][256];
    uint8_t code[256];
    SentBytes() {
        for (int c = 0; c < 256; ++c) {
            escaped[0][c] = !plain_bytes.plain[0][c];
            escaped[1][c] = !plain_bytes.plain[1][c] || c == 0xFF;
            code[c] = static_cast<uint8_t>(c == 0xFF ? 'm' : c ^ 0x40);
        }
    }
};
const SentBytes sent_bytes;

// The window is going away or the user asked to stop: the transfer must not go on waiting.
bool stop_asked(ZmodemTransfer& ctx) {
    if (hook::sys_get_quit_requested())
        ctx.abort_request = true;
    return ctx.abort_request;
}

// After a read: the host flushed its output while a send was in its data. A receiver resets its
// terminal as it ends (lrzsz's programs do, after their cancel, which the flush can take with
// it): the receiver has gone.
bool receiver_has_gone(ZmodemTransfer& ctx, TransferLink& link) {
    if (link.take_host_flush() && ctx.watching_receiver) {
        ctx.receiver_cancelled = true;
        ctx.cancel_sent = true;
    }
    return ctx.receiver_cancelled;
}

// Once the receiver of a send has gone, nothing more is waited for or read as its answer.
bool receiver_has_ended(const ZmodemTransfer& ctx) {
    return ctx.receiver_cancelled || ctx.receiver_gone;
}

// The sender's time-out for an answer, in the engine's units.
constexpr int kSendAnswerUnits = 600;

// The longest a read waits on the link before the window's events run again.
constexpr int64_t kWaitStepMs = 5;

void pause_briefly() {
    const timespec pause{0, 10000};
    nanosleep(&pause, nullptr);
}

void out_hex(ZmodemTransfer& ctx, int byte) {
    zm_out_byte(ctx, static_cast<uint8_t>(kHexDigits[(byte >> 4) & 0x0F]));
    zm_out_byte(ctx, static_cast<uint8_t>(kHexDigits[byte & 0x0F]));
}

// Reads the check of a binary header or subpacket; 0 when it matches, else the reader's result.
int read_check(ZmodemTransfer& ctx, int check, uint16_t crc16, uint32_t crc32) {
    const int count = check ? 4 : 2;
    for (int i = 0; i < count; ++i) {
        const int c = zm_read_escaped(ctx);
        if (c < 0 || c > 255)
            return c > 255 ? ZM_ERROR : c;
        if (check)
            crc32 = zm_crc32_update(crc32, static_cast<uint8_t>(c));
        else
            crc16 = zm_crc16_update(crc16, static_cast<uint8_t>(c));
    }
    if (check ? crc32 != 0xDEBB20E3u : crc16 != 0)
        return ZM_ERROR;
    return 0;
}

// What follows "ZPAD ZDLE": the header itself. Answers the frame type, a reader result, or
// kGarbage when the bytes were no header after all.
constexpr int kGarbage = -100;
constexpr int kCancelStart = -101;

int read_header_body(ZmodemTransfer& ctx, uint8_t* header) {
    int c = zm_read_7bit(ctx);
    if (c == ZM_TIMEOUT)
        return ZM_TIMEOUT;
    if (c == CAN)
        return kCancelStart;
    int length = 4;
    bool variable = false;
    int check = 0;
    bool hex = false;
    switch (c) {
        case 'A': case 'B': case 'C': case 'D':
            if (ctx.var_headers)
                return kGarbage;
            hex = c == 'B';
            check = c == 'C' ? 1 : c == 'D' ? 2 : 0;
            break;
        case 'a': case 'c': case 'd':
            variable = true;
            check = c == 'c' ? 1 : c == 'd' ? 2 : 0;
            length = zm_read_escaped(ctx);
            break;
        case 'b':
            variable = true;
            hex = true;
            length = zm_read_hex(ctx);
            break;
        default:
            return c < 0 ? c : kGarbage;
    }
    if (length == ZM_TIMEOUT)
        return ZM_TIMEOUT;
    if (length < 0 || length > 16)
        return kGarbage;
    int type = 0;
    if (hex) {
        uint16_t crc = 0;
        for (int i = -1; i < length; ++i) {
            const int b = zm_read_hex(ctx);
            if (b < 0)
                return b;
            if (i < 0)
                type = b;
            else
                header[i] = static_cast<uint8_t>(b);
            crc = zm_crc16_update(crc, static_cast<uint8_t>(b));
        }
        for (int i = 0; i < 2; ++i) {
            const int b = zm_read_hex(ctx);
            if (b < 0)
                return b;
            crc = zm_crc16_update(crc, static_cast<uint8_t>(b));
        }
        if (crc != 0)
            return ZM_ERROR;
        // The CR and LF after the header.
        for (int i = 0; i < 2; ++i) {
            const int b = zm_read_byte(ctx, ctx.receive_timeout);
            if (b == ZM_TIMEOUT)
                return ZM_TIMEOUT;
        }
    } else {
        uint16_t crc16 = 0;
        uint32_t crc32 = 0xFFFFFFFFu;
        for (int i = -1; i < length; ++i) {
            const int b = zm_read_escaped(ctx);
            if (b < 0)
                return b;
            if (b > 255)
                return ZM_ERROR;  // a subpacket end inside a header
            if (i < 0)
                type = b;
            else
                header[i] = static_cast<uint8_t>(b);
            crc16 = zm_crc16_update(crc16, static_cast<uint8_t>(b));
            crc32 = zm_crc32_update(crc32, static_cast<uint8_t>(b));
        }
        const int r = read_check(ctx, check ? 1 : 0, crc16, crc32);
        if (r != 0)
            return r;
    }
    ctx.zmodem_in_use = true;
    ctx.rx_data_check = check;
    ctx.rx_frame_encoding = hex ? 'B' : check == 1 ? 'C' : check == 2 ? 'D' : 'A';
    ctx.rx_header_length = length;
    for (int i = length; i < 16; ++i)
        header[i] = 0;
    ctx.rx_pos = zm_header_to_pos(header);
    if (variable && ((type >= 0 && type <= 22) || type == ZCAN))
        ctx.var_headers = true;
    ctx.rx_frame_type = type;
    return type;
}

}  // namespace

// ---- Time-outs and byte I/O.

int zm_timeout_ms(int units) { return units < 200 ? 2000 : units * 10; }

void zm_out_byte(ZmodemTransfer& ctx, uint8_t byte) {
    if (ctx.out_count >= static_cast<int>(sizeof ctx.out_buffer))
        zm_flush(ctx);
    ctx.out_buffer[ctx.out_count++] = byte;
}

void zm_flush(ZmodemTransfer& ctx) {
    const int n = ctx.out_count;
    ctx.out_count = 0;
    if (n > 0)
        zm_write_raw(ctx, ctx.out_buffer, n);
}

void zm_serve_window(ZmodemTransfer& ctx) {
    // A block-by-block transfer reads and writes the line for every block; handling the
    // window's events each time would paint it for every block, which costs more than the
    // block. A few milliseconds apart keeps painting and the Cancel button live.
    constexpr int64_t kServeIntervalMs = 10;
    const int64_t now = clock_now_ms();
    if (ctx.window_served_ms >= 0 && now >= ctx.window_served_ms &&
        now - ctx.window_served_ms < kServeIntervalMs)
        return;
    ctx.window_served_ms = now;
    process_pending_events();
}

void zm_write_raw(ZmodemTransfer& ctx, const uint8_t* bytes, int count) {
    Stopwatch since_progress;
    while (count > 0 && !ctx.link_failed) {
        zm_serve_window(ctx);
        TransferLink& link = transfer_link();
        const int n = link.write(bytes, count);
        if (n > 0) {
            bytes += n;
            count -= n;
            since_progress.restart();
            continue;
        }
        // Nothing taken: a link that is gone, a user who wants out, or a peer that has not
        // read for a whole time-out ends the transfer instead of retrying for ever.
        if (n < 0 || !link.connected() || stop_asked(ctx) ||
            since_progress.elapsed_ms() >= zm_timeout_ms(ctx.receive_timeout)) {
            ctx.link_failed = true;
            ctx.link_stalled = !stop_asked(ctx) && link.connected();
            break;
        }
        pause_briefly();
    }
}

int zm_read_byte(ZmodemTransfer& ctx, int timeout) {
    return zm_read_byte_within(ctx, zm_timeout_ms(timeout));
}

int zm_read_byte_within(ZmodemTransfer& ctx, int64_t limit) {
    // Once the receiver has gone, what the host sends is its own text (left unread for the
    // screen), and no answer is waited for.
    if (receiver_has_ended(ctx))
        return ZM_TIMEOUT;
    if (ctx.in_pos < ctx.in_count)
        return ctx.in_buffer[ctx.in_pos++];
    if (ctx.link_failed)
        return ZM_TIMEOUT;
    Stopwatch waited;
    for (;;) {
        zm_serve_window(ctx);
        // Asked at every refill, so a quit is seen while the bytes keep coming too.
        stop_asked(ctx);
        TransferLink& link = transfer_link();
        const int n = link.read_host(ctx.in_buffer, static_cast<int>(sizeof ctx.in_buffer));
        if (n > 0) {
            ctx.in_count = static_cast<uint32_t>(n);
            ctx.in_pos = 0;
            if (receiver_has_gone(ctx, link))
                return ZM_TIMEOUT;
            ctx.in_pos = 1;
            return ctx.in_buffer[0];
        }
        if (receiver_has_gone(ctx, link))
            return ZM_TIMEOUT;
        if (n < 0 || !link.connected()) {
            ctx.link_failed = true;
            return ZM_TIMEOUT;
        }
        const int64_t left = limit - waited.elapsed_ms();
        if (left <= 0)
            return ZM_TIMEOUT;
        // Sleeps until the host's bytes come, but wakes often enough to keep the window served.
        link.wait_readable(static_cast<int>(left < kWaitStepMs ? left : kWaitStepMs));
    }
}

int zm_check_input(ZmodemTransfer& ctx) {
    if (receiver_has_ended(ctx))
        return -1;
    if (ctx.in_pos >= ctx.in_count) {
        if (ctx.link_failed)
            return -1;
        zm_serve_window(ctx);
        stop_asked(ctx);
        const int limit = ctx.abort_request ? 5 : static_cast<int>(sizeof ctx.in_buffer);
        TransferLink& link = transfer_link();
        const int n = link.read_host(ctx.in_buffer, limit);
        if (n < 0)
            ctx.link_failed = true;
        if (n > 0) {
            ctx.in_count = static_cast<uint32_t>(n);
            ctx.in_pos = 0;
        }
        if (receiver_has_gone(ctx, link) || n <= 0)
            return -1;
    }
    ctx.last_reverse_byte = ctx.in_buffer[ctx.in_pos++];
    return ctx.last_reverse_byte;
}

bool zm_host_text_in_place_of_answer(ZmodemTransfer& ctx, int byte) {
    if (!ctx.guarding_shell || !ctx.watching_receiver || receiver_has_ended(ctx))
        return false;
    if (byte >= 0) {
        const bool text = (byte >= 0x20 && byte < 0x7F) || byte == '\r' || byte == '\n';
        ctx.host_text_bytes = text ? ctx.host_text_bytes + 1 : 0;
        if (text && ctx.held_host_text.size() < ZM_HELD_HOST_TEXT_MOST)
            ctx.held_host_text += static_cast<char>(byte);
        if (ctx.host_text_bytes >= ZM_HOST_TEXT_BYTES && ctx.host_text_since_ms < 0)
            ctx.host_text_since_ms = clock_now_ms();
    }
    // A receiver that still works answers within its time-out, text or none beside it.
    if (ctx.host_text_since_ms < 0 ||
        clock_now_ms() - ctx.host_text_since_ms < zm_timeout_ms(kSendAnswerUnits))
        return false;
    // The shell's echo around the receiver's cancel: the cancel itself follows.
    if (std::memchr(ctx.in_buffer + ctx.in_pos, CAN, ctx.in_count - ctx.in_pos))
        ctx.receiver_cancelled = true;
    else
        ctx.receiver_gone = true;
    ctx.cancel_sent = true;
    // What came was the shell's: its echo of the data, not a message for the user.
    ctx.held_host_text.clear();
    return true;
}

void zm_receiver_answered(ZmodemTransfer& ctx) {
    ctx.answered_ms = clock_now_ms();
    ctx.host_text_bytes = 0;
    ctx.host_text_since_ms = -1;
    if (!ctx.held_host_text.empty())
        zm_show_host_text(ctx);
}

bool zm_host_text_seen(const ZmodemTransfer& ctx) { return ctx.host_text_since_ms >= 0; }

void zm_cancel(ZmodemTransfer& ctx) {
    if (ctx.cancel_sent)
        return;
    ctx.cancel_sent = true;
    zm_flush(ctx);
    uint8_t sequence[ZM_CANCEL_LENGTH];
    std::memset(sequence, CAN, 10);
    std::memset(sequence + 10, 0x08, 10);
    sequence[20] = 0x0D;
    sequence[21] = 0x0A;
    // Once a send that guards the host's shell is in its data, the shell may be reading: its
    // command line can hold data of the file, which the CR and LF would run.
    const int length =
        ctx.guarding_shell && ctx.watching_receiver ? ZM_CANCEL_LENGTH - 2 : ZM_CANCEL_LENGTH;
    zm_write_raw(ctx, sequence, length);
}

// ---- CRCs.

uint16_t zm_crc16_update(uint16_t crc, uint8_t byte) {
    return static_cast<uint16_t>(tables.crc16[((crc >> 8) ^ byte) & 0xFF] ^ (crc << 8));
}

uint32_t zm_crc32_update(uint32_t crc, uint8_t byte) {
    return tables.crc32[0][(crc ^ byte) & 0xFF] ^ (crc >> 8);
}

uint16_t zm_crc16(const uint8_t* data, int length) {
    uint16_t crc = 0;
    for (int i = 0; i < length; ++i)
        crc = zm_crc16_update(crc, data[i]);
    return crc;
}

uint32_t zm_crc32(const uint8_t* data, int length) {
    return ~crc32_run(0xFFFFFFFFu, data, length);
}

const char* zm_frame_name(int type) {
    if (type < -4 || type > 20)
        type = 20;
    return kFrameNames[type + 4];
}

void zm_pos_to_header(int32_t pos, uint8_t* header) {
    const auto u = static_cast<uint32_t>(pos);
    for (int i = 0; i < 4; ++i)
        header[i] = static_cast<uint8_t>(u >> (8 * i));
}

int32_t zm_header_to_pos(const uint8_t* header) {
    uint32_t u = 0;
    for (int i = 3; i >= 0; --i)
        u = (u << 8) | header[i];
    return static_cast<int32_t>(u);
}

// ---- Sending.

void zm_send_escaped(ZmodemTransfer& ctx, uint8_t byte) {
    bool escape = false;
    if (byte == ZDLE || is_flow_byte(byte))
        escape = true;
    else if (byte == 0xFF)
        escape = ctx.escape_all || ctx.escape_mask[32];
    else if (is_control(byte))
        escape = ctx.escape_all || ctx.escape_mask[byte & 0x1F];
    if (!escape) {
        zm_out_byte(ctx, byte);
        return;
    }
    zm_out_byte(ctx, ZDLE);
    zm_out_byte(ctx, byte == 0xFF ? static_cast<uint8_t>('m') : static_cast<uint8_t>(byte ^ 0x40));
}

void zm_send_hex_header(ZmodemTransfer& ctx, int length, int type, const uint8_t* header) {
    zm_out_byte(ctx, ZPAD);
    zm_out_byte(ctx, ZPAD);
    zm_out_byte(ctx, ZDLE);
    if (ctx.var_headers) {
        zm_out_byte(ctx, 'b');
        out_hex(ctx, length);
    } else {
        zm_out_byte(ctx, 'B');
        length = 4;
    }
    uint16_t crc = zm_crc16_update(0, static_cast<uint8_t>(type));
    out_hex(ctx, type);
    for (int i = 0; i < length; ++i) {
        out_hex(ctx, header[i]);
        crc = zm_crc16_update(crc, header[i]);
    }
    out_hex(ctx, crc >> 8);
    out_hex(ctx, crc & 0xFF);
    zm_out_byte(ctx, 0x0D);
    zm_out_byte(ctx, 0x8A);
    if (type != ZFIN && type != ZACK)
        zm_out_byte(ctx, XON);
    zm_flush(ctx);
}

void zm_send_bin_header(ZmodemTransfer& ctx, int length, int type, const uint8_t* header) {
    if (type == ZDATA)
        for (int i = 0; i < ctx.null_count; ++i)
            zm_out_byte(ctx, 0);
    zm_out_byte(ctx, ZPAD);
    zm_out_byte(ctx, ZDLE);
    ctx.tx_data_check = ctx.send_frame_check;
    if (!ctx.var_headers)
        length = 4;
    static const char kFixed[] = "ACD";
    static const char kVariable[] = "acd";
    const int check = ctx.send_frame_check;
    zm_out_byte(ctx, static_cast<uint8_t>(ctx.var_headers ? kVariable[check] : kFixed[check]));
    if (ctx.var_headers)
        zm_send_escaped(ctx, static_cast<uint8_t>(length));
    zm_send_escaped(ctx, static_cast<uint8_t>(type));
    if (check) {
        uint32_t crc = zm_crc32_update(0xFFFFFFFFu, static_cast<uint8_t>(type));
        for (int i = 0; i < length; ++i) {
            zm_send_escaped(ctx, header[i]);
            crc = zm_crc32_update(crc, header[i]);
        }
        crc = ~crc;
        for (int i = 0; i < 4; ++i)
            zm_send_escaped(ctx, static_cast<uint8_t>(crc >> (8 * i)));
    } else {
        uint16_t crc = zm_crc16_update(0, static_cast<uint8_t>(type));
        for (int i = 0; i < length; ++i) {
            zm_send_escaped(ctx, header[i]);
            crc = zm_crc16_update(crc, header[i]);
        }
        zm_send_escaped(ctx, static_cast<uint8_t>(crc >> 8));
        zm_send_escaped(ctx, static_cast<uint8_t>(crc & 0xFF));
    }
    if (type != ZDATA)
        zm_flush(ctx);
}

namespace {

// Puts data bytes out escaped. Most receivers ask for no escape mask; then the bytes go
// straight into the output buffer as the table of sent bytes says, without a branch on the data
// (a file's bytes would make one a guess).
void send_escaped_run(ZmodemTransfer& ctx, const uint8_t* bytes, int count) {
    bool mask_clear = true;
    for (int i = 0; mask_clear && i < 33; ++i)
        mask_clear = !ctx.escape_mask[i];
    if (!mask_clear) {
        for (int i = 0; i < count; ++i)
            zm_send_escaped(ctx, bytes[i]);
        return;
    }
    const bool* escaped = sent_bytes.escaped[ctx.escape_all ? 1 : 0];
    const int out_size = static_cast<int>(sizeof ctx.out_buffer);
    int i = 0;
    while (i < count) {
        // Room for the worst case, every byte escaped.
        const int room = (out_size - ctx.out_count) / 2;
        if (room == 0) {
            zm_flush(ctx);
            continue;
        }
        const int end = i + (count - i < room ? count - i : room);
        uint8_t* out = ctx.out_buffer + ctx.out_count;
        // Both bytes of an escape are always written (there is room for them): the second is
        // kept only when the first is ZDLE.
        for (; i < end; ++i) {
            const uint8_t b = bytes[i];
            const bool escape = escaped[b];
            out[0] = escape ? ZDLE : b;
            out[1] = sent_bytes.code[b];
            out += escape ? 2 : 1;
        }
        ctx.out_count = static_cast<int32_t>(out - ctx.out_buffer);
    }
}

}  // namespace

void zm_send_data(ZmodemTransfer& ctx, const uint8_t* bytes, int count, int end_code) {
    const auto letter = static_cast<uint8_t>(end_code - 256);
    if (ctx.tx_data_check) {
        // Our sender never run-length encodes, so both CRC-32 forms send the bytes as they are.
        uint32_t crc = crc32_run(0xFFFFFFFFu, bytes, count);
        send_escaped_run(ctx, bytes, count);
        zm_out_byte(ctx, ZDLE);
        zm_out_byte(ctx, letter);
        crc = ~zm_crc32_update(crc, letter);
        for (int i = 0; i < 4; ++i)
            zm_send_escaped(ctx, static_cast<uint8_t>(crc >> (8 * i)));
    } else {
        uint16_t crc = 0;
        for (int i = 0; i < count; ++i)
            crc = zm_crc16_update(crc, bytes[i]);
        send_escaped_run(ctx, bytes, count);
        zm_out_byte(ctx, ZDLE);
        zm_out_byte(ctx, letter);
        crc = zm_crc16_update(crc, letter);
        zm_send_escaped(ctx, static_cast<uint8_t>(crc >> 8));
        zm_send_escaped(ctx, static_cast<uint8_t>(crc & 0xFF));
    }
    if (end_code == ZM_CRCW) {
        zm_out_byte(ctx, XON);
        zm_flush(ctx);
    } else if (end_code != ZM_CRCG) {
        zm_flush(ctx);
    }
}

void zm_send_attention(ZmodemTransfer& ctx) {
    for (int i = 0; i < static_cast<int>(sizeof ctx.attention) && ctx.attention[i]; ++i) {
        const auto b = static_cast<uint8_t>(ctx.attention[i]);
        // 0xDD and 0xDE stand for a pause and a break, which a byte stream cannot give.
        if (b != 0xDD && b != 0xDE)
            zm_out_byte(ctx, b);
    }
    zm_flush(ctx);
}

// ---- Receiving.

int zm_read_7bit(ZmodemTransfer& ctx) {
    for (;;) {
        const int c = zm_read_byte(ctx, ctx.receive_timeout);
        if (c < 0)
            return c;
        if (is_flow_byte(c))
            continue;
        const int low = c & 0x7F;
        if (ctx.escape_all && is_control(c) && low != 0x0D && low != 0x0A && c != ZDLE)
            continue;
        return low;
    }
}

int zm_read_hex(ZmodemTransfer& ctx) {
    int value = 0;
    for (int i = 0; i < 2; ++i) {
        const int c = zm_read_7bit(ctx);
        if (c < 0)
            return c;
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            return ZM_ERROR;
        value = value * 16 + digit;
    }
    return value;
}

int zm_read_escaped(ZmodemTransfer& ctx) {
    int c;
    for (;;) {
        c = zm_read_byte(ctx, ctx.receive_timeout);
        if (c < 0 || (c & 0x60))
            return c;
        if (c == ZDLE)
            break;
        if (is_flow_byte(c) || ctx.escape_all)
            continue;
        return c;
    }
    // After ZDLE: up to three further CAN are read through; a fifth CAN is a cancel.
    c = zm_read_byte(ctx, ctx.receive_timeout);
    for (int i = 0; i < 3 && c == CAN; ++i)
        c = zm_read_byte(ctx, ctx.receive_timeout);
    for (;;) {
        if (c < 0)
            return c;
        if (c == CAN)
            return ZM_GOT_CAN;
        if (is_flow_byte(c) || (ctx.escape_all && is_control(c))) {
            c = zm_read_byte(ctx, ctx.receive_timeout);
            continue;
        }
        switch (c) {
            case 'h': return ZM_CRCE;
            case 'i': return ZM_CRCG;
            case 'j': return ZM_CRCQ;
            case 'k': return ZM_CRCW;
            case 'l': return 0x7F;
            case 'm': return 0xFF;
            default: break;
        }
        if ((c & 0x60) == 0x40)
            return c ^ 0x40;
        return ZM_ERROR;
    }
}

int zm_read_header(ZmodemTransfer& ctx, uint8_t* header) {
    int garbage = ctx.receive_window + ctx.line_rate;
    int cancount = 5;
    for (;;) {
        int c = zm_read_byte(ctx, ctx.receive_timeout);
        if (c == ZM_TIMEOUT)
            zm_host_text_in_place_of_answer(ctx, c);
        if (c < 0)
            return c;
        if (c == XON || c == (XON | 0x80))
            continue;
        // The backspaces that end a cancel sequence: its run of CAN may have come short (a host
        // that flushed its output took part of it), but a header's ZDLE is never followed by one.
        if (c == kBackspace && cancount < 5)
            return ZCAN;
        if (c == CAN) {
            if (--cancount <= 0)
                return ZCAN;
            const int next = zm_read_byte(ctx, 1);
            if (next == ZM_TIMEOUT)
                continue;  // a single CAN then silence: keep listening
            if (next == CAN) {
                if (--cancount <= 0)
                    return ZCAN;
                continue;
            }
            if (next < 0)
                return next;
            if (next == kBackspace)
                return ZCAN;
            // The byte after a CAN is looked at as any other.
            c = next;
        }
        if (c == ZPAD || c == (ZPAD | 0x80)) {
            int d;
            do
                d = zm_read_7bit(ctx);
            while (d == ZPAD);
            if (d == ZM_TIMEOUT)
                return ZM_TIMEOUT;
            if (d == ZDLE) {
                const int r = read_header_body(ctx, header);
                if (r == kCancelStart) {
                    if (--cancount <= 0)
                        return ZCAN;
                    continue;
                }
                if (r != kGarbage) {
                    if (r >= 0) {
                        zm_peer_has_spoken(ctx);
                        zm_receiver_answered(ctx);
                    }
                    return r;
                }
            }
        }
        cancount = 5;
        if (zm_host_text_in_place_of_answer(ctx, c))
            return ZM_TIMEOUT;
        if (--garbage <= 0)
            return ZM_GARBAGE;
    }
}

int zm_read_data(ZmodemTransfer& ctx, uint8_t* buffer, int limit) {
    ctx.rx_data_count = 0;
    const int check = ctx.rx_data_check;
    uint16_t crc16 = 0;
    uint32_t crc32 = 0xFFFFFFFFu;
    int count = 0;
    // Run-length decoding: 0 plain, 1 after ZRESC, 2 waiting for the repeated byte.
    int rle_state = 0;
    int repeat = 0;
    const bool* plain = plain_bytes.plain[ctx.escape_all ? 1 : 0];
    for (;;) {
        if (check != 2) {
            // The plain bytes already read from the line go over in one run; an escape, a
            // byte to skip or the end of what was read leaves the rest to the byte reader.
            const uint8_t* from = ctx.in_buffer + ctx.in_pos;
            const int ready = static_cast<int>(ctx.in_count - ctx.in_pos);
            const int room = limit + 1 - count;
            const int most = ready < room ? ready : room;
            int n = 0;
            while (n < most && plain[from[n]])
                ++n;
            if (n > 0) {
                std::memcpy(buffer + count, from, static_cast<size_t>(n));
                if (check)
                    crc32 = crc32_run(crc32, from, n);
                else
                    for (int i = 0; i < n; ++i)
                        crc16 = zm_crc16_update(crc16, from[i]);
                count += n;
                ctx.in_pos += static_cast<uint32_t>(n);
            }
        }
        const int c = zm_read_escaped(ctx);
        if (c >= ZM_CRCE && c <= ZM_CRCW) {
            if (rle_state != 0)
                return ZM_ERROR;
            const auto letter = static_cast<uint8_t>(c - 256);
            if (check)
                crc32 = zm_crc32_update(crc32, letter);
            else
                crc16 = zm_crc16_update(crc16, letter);
            const int r = read_check(ctx, check ? 1 : 0, crc16, crc32);
            if (r == ZM_GOT_CAN)
                return ZCAN;
            if (r != 0)
                return r;
            ctx.rx_data_count = count;
            return c;
        }
        if (c == ZM_GOT_CAN)
            return ZCAN;
        if (c < 0 || c > 255)
            return c;
        if (check)
            crc32 = zm_crc32_update(crc32, static_cast<uint8_t>(c));
        else
            crc16 = zm_crc16_update(crc16, static_cast<uint8_t>(c));
        int put_byte = c;
        int times = 1;
        if (check == 2) {
            if (rle_state == 0) {
                if (c == ZRESC) {
                    rle_state = 1;
                    continue;
                }
            } else if (rle_state == 1) {
                rle_state = 0;
                if (c < 0x20)
                    return ZM_ERROR;
                if (c < 0x40) {
                    put_byte = ' ';
                    times = c - 29;
                } else if (c == 0x40) {
                    put_byte = ZRESC;
                } else {
                    repeat = c - 64;
                    rle_state = 2;
                    continue;
                }
            } else {
                rle_state = 0;
                times = repeat;
            }
        }
        if (count + times > limit + 1)
            return ZM_ERROR;
        if (times == 1)
            buffer[count] = static_cast<uint8_t>(put_byte);
        else
            std::memset(buffer + count, put_byte, static_cast<size_t>(times));
        count += times;
    }
}
