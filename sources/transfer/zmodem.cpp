// The X/Y/ZMODEM engine: the context and its entry points, the receiving side (ZMODEM batch with
// a YMODEM fallback, YMODEM batch, XMODEM) and the sending side (ZMODEM streaming with a 32 KB
// ring for retransmissions, YMODEM and XMODEM blocks).
#include "transfer/zmodem.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/clock.h"
#include "settings/message_box.h"
#include "display/status_line.h"
#include "display/transfer_front_end.h"
#include "settings/translation.h"
#include "engine/host_data.h"
#include "engine/send_path.h"
#include "settings/file_utils.h"
#include "settings/portability.h"
#include "settings/host_files.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "settings/settings_store.h"
#include "settings/utf8_cut.h"
#include "transfer/peer_end.h"
#include "transfer/transfer_link.h"

namespace {

// ---- Data.

constexpr uint8_t SOH = 0x01;
constexpr uint8_t STX = 0x02;
constexpr uint8_t EOT = 0x04;
constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;
constexpr uint8_t CAN = 0x18;
constexpr uint8_t XON = 0x11;
constexpr uint8_t XOFF = 0x13;
constexpr uint8_t SYN = 0x16;
constexpr uint8_t CTRL_Z = 0x1A;
constexpr int kBackspace = 0x08;
constexpr int kEndOfTransmission = 0x104;  // block reader: EOT received

constexpr int kRetryBudget = 20;
constexpr int kHandshakeRounds = 15;
constexpr int kUnknownLength = 2000000000;


constexpr const char* kReplaceText = "The file \"%s\" already exists.\nDo you want to replace it?";
constexpr const char* kAppendText =
    "The file \"%s\" already exists.\nDo you want the sender to add to it?";
constexpr const char* kBusyText = "A file transfer is already running";
constexpr const char* kPathTooLongText = "The file name is too long";
constexpr const char* kCancelledText = "Transfer cancelled";
constexpr const char* kLinkLostText = "The connection was lost";
constexpr const char* kHostStoppedTakingText = "The host stopped taking the data of \"%s\"";
constexpr const char* kReceiverCancelledText = "The receiver cancelled the transfer of \"%s\"";
// Said after the reason when a send's receiver quit in the file's data: what was on its way went
// to the host's shell.
constexpr const char* kShellLineText =
    ". The host's command line may hold the rest of the data: clear it instead of pressing Return.";

// After a cancel or a failure the sender may still have a window of data on its way: it is
// dropped until the line has been quiet this long (at most for the longest time), so that none
// of it reaches the screen.
constexpr int kQuietLineMs = 500;
constexpr int kQuietWaitLongestMs = 20000;

// A block or ZMODEM receiver asks for its start again every ten seconds or so (lrzsz's rb every
// eleven), and its first ask may have come while the user was still choosing the file: a send
// waits through several asks. The wait is read in steps short enough for the user's cancel.
constexpr int64_t kReceiverStartLongestMs = 60000;
constexpr int64_t kReceiverStartStepMs = 1000;

ZmodemTransfer* the_context = nullptr;

void forget_context() {
    delete the_context;
    the_context = nullptr;
}
const ProcessStateReset reset_zmodem_context{&forget_context};

// ---- Small helpers.

void set_error(ZmodemTransfer& ctx, const char* format, ...) __attribute__((format(printf, 2, 3)));
void set_error(ZmodemTransfer& ctx, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(ctx.last_error, sizeof ctx.last_error, format, args);
    va_end(args);
}

bool copy_text(char* out, int size, const char* text) {
    const size_t n = std::strlen(text);
    if (n >= static_cast<size_t>(size))
        return false;
    std::memcpy(out, text, n + 1);
    return true;
}

// The transfer must stop: the user asked, the window is closing, the link is gone, or the
// receiver of a send has gone.
bool must_stop(const ZmodemTransfer& ctx) {
    return ctx.abort_request || ctx.link_failed || ctx.receiver_cancelled || ctx.receiver_gone;
}

// The receiver of a send cancelled: nothing more goes out, our own cancel included.
void receiver_cancelled(ZmodemTransfer& ctx) {
    ctx.receiver_cancelled = true;
    ctx.cancel_sent = true;
}

void send_hex(ZmodemTransfer& ctx, int type, int32_t pos) {
    uint8_t h[4];
    zm_pos_to_header(pos, h);
    zm_send_hex_header(ctx, 4, type, h);
}

void send_bin(ZmodemTransfer& ctx, int type, int32_t pos) {
    uint8_t h[4];
    zm_pos_to_header(pos, h);
    zm_send_bin_header(ctx, 4, type, h);
}

void out_flush_byte(ZmodemTransfer& ctx, uint8_t byte) {
    zm_out_byte(ctx, byte);
    zm_flush(ctx);
}

// Reads until the line has been quiet for a time-out (at most a garbage limit of bytes).
void purge(ZmodemTransfer& ctx) {
    for (int i = 0; i < ZM_GARBAGE_LIMIT; ++i)
        if (zm_read_byte(ctx, 1) < 0)
            return;
}

const char* base_of(const char* path) {
    const char* base = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\' || *p == ':')
            base = p + 1;
    return base;
}

// The file being received, as the texts name it.
const char* receiving_name(const ZmodemTransfer& ctx) {
    return ctx.local_path[0] ? base_of(ctx.local_path) : base_of(ctx.file_name);
}

// ---- Receiving: files.

void progress_if_moved(ZmodemTransfer& ctx, int32_t* reported) {
    if (ctx.bytes_received != *reported) {
        *reported = ctx.bytes_received;
        ctx.bytes_transferred = ctx.bytes_received;
        zm_update_progress(ctx);
    }
}

// Writes the buffered received data to the file; false when the file does not take it all (the
// reason set when report).
bool zm_rx_flush(ZmodemTransfer& ctx, bool report = true) {
    const uint8_t* data = ctx.file_buffer;
    int count = ctx.file_buffered;
    ctx.file_buffered = 0;
    while (count > 0) {
        const ssize_t n = ::write(ctx.receive_fd, data, static_cast<size_t>(count));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing without an error has found no room.
            if (report)
                set_error(ctx, "Can not write the file \"%s\": %s", base_of(ctx.local_path),
                          std::strerror(n < 0 ? errno : ENOSPC));
            return false;
        }
        data += n;
        count -= static_cast<int>(n);
    }
    return true;
}

// Closes the received file. complete: the sender ended it, so it takes its final name and, when
// it is new, the permission bits of its header; otherwise the part stays for a later resume,
// with all the data received so far.
int zm_rx_close(ZmodemTransfer& ctx, bool complete) {
    if (ctx.receive_fd < 0)
        return 0;
    // A transfer that failed keeps the reason it failed for.
    int result = zm_rx_flush(ctx, complete) ? 0 : -1;
    ctx.received.written = ctx.bytes_received;
    const int mode = (ctx.file_mode & 0xF000) == 0x8000 ? ctx.file_mode & 0777 : -1;
    const bool finishing = complete && result == 0;
    std::string why;
    if (!receive_close(&ctx.batch, &ctx.received, finishing, mode, &why)) {
        if (finishing)
            set_error(ctx, "Can not finish the file \"%s\": %s", base_of(ctx.local_path),
                      why.c_str());
        result = -1;
    }
    ctx.receive_fd = -1;
    return result;
}

// Takes received data for the file; false (and the reason set) when the file does not take it.
bool zm_rx_write(ZmodemTransfer& ctx, const uint8_t* data, int count) {
    if (count <= 0 || ctx.receive_fd < 0)
        return true;
    uint8_t text[ZM_SUBPACKET_SIZE];
    if (!ctx.binary_receive) {
        int n = 0;
        for (int i = 0; i < count && !ctx.text_ended; ++i) {
            if (data[i] == CTRL_Z)
                ctx.text_ended = true;
            else if (data[i] != 0x0D)
                text[n++] = data[i];
        }
        data = text;
        count = n;
    }
    while (count > 0) {
        if (ctx.file_buffered == ZM_FILE_BUFFER_SIZE && !zm_rx_flush(ctx))
            return false;
        const int room = ZM_FILE_BUFFER_SIZE - ctx.file_buffered;
        const int n = count < room ? count : room;
        std::memcpy(ctx.file_buffer + ctx.file_buffered, data, static_cast<size_t>(n));
        ctx.file_buffered += n;
        data += n;
        count -= n;
    }
    return true;
}

// A sender's name as the receive takes it: a name that came without attributes (an older
// sender's) has its "/" turned into "_" and loses a final ".".
std::string offered_name(const char* sender_name, bool with_attributes) {
    std::string name = sender_name ? sender_name : "";
    if (!with_attributes) {
        for (char& c : name)
            if (c == '/')
                c = '_';
        if (!name.empty() && name.back() == '.')
            name.pop_back();
    }
    return name;
}

// Opens the file of the next receive through the receive rules: true opened, false skipped (the
// reason noted in the batch).
bool zm_rx_open(ZmodemTransfer& ctx, const ReceiveOffer& offer) {
    std::string why;
    if (!receive_open(&ctx.batch, offer, &ctx.received, &why))
        return false;
    ctx.receive_fd = ctx.received.fd;
    copy_text(ctx.local_path, sizeof ctx.local_path, ctx.received.path.c_str());
    if (!copy_text(ctx.file_name, sizeof ctx.file_name, ctx.received.path.c_str()))
        copy_text(ctx.file_name, sizeof ctx.file_name, base_of(ctx.received.path.c_str()));
    ++ctx.file_number;
    return true;
}

// Evaluates a file-information header and opens the file: 0 opened (or nothing to open for an
// empty name), ZSKIP, or ZFERR.
int zm_rx_file_header(ZmodemTransfer& ctx, const uint8_t* info, int info_length) {
    ctx.binary_receive = ctx.text_option ? 0 : 1;
    ctx.text_ended = false;
    bool append = false;
    if (ctx.rx_conversion == 1 && ctx.conversion_option != 3)
        ctx.conversion_option = 1;
    const int conversion = ctx.conversion_option ? ctx.conversion_option : ctx.rx_conversion;
    const int management = ctx.management_option ? ctx.management_option : ctx.rx_management;
    if (conversion == 2)
        ctx.binary_receive = 0;
    else if (conversion == 1)
        ctx.binary_receive = 1;
    // An append goes with any conversion; a resume asks for something else.
    if ((management & 0x1F) == 3 && conversion != 3)
        append = true;
    ctx.bytes_left = kUnknownLength;
    ctx.mod_time = 0;
    ctx.file_mode = 0;
    ctx.bytes_received = 0;
    if (info_length <= 0 || info[0] == 0)
        return 0;

    // The name, then optionally the numbers after its NUL.
    char sender_name[ZM_SUBPACKET_SIZE + 1];
    int name_length = 0;
    while (name_length < info_length && info[name_length])
        ++name_length;
    std::memcpy(sender_name, info, static_cast<size_t>(name_length));
    sender_name[name_length] = 0;
    bool with_attributes = false;
    if (name_length + 1 < info_length && info[name_length + 1]) {
        char numbers[ZM_SUBPACKET_SIZE + 1];
        int n = 0;
        for (int i = name_length + 1; i < info_length && info[i]; ++i)
            numbers[n++] = static_cast<char>(info[i]);
        numbers[n] = 0;
        long length = kUnknownLength;
        unsigned long time = 0;
        unsigned int mode = 0;
        const int got = std::sscanf(numbers, "%ld%lo%o", &length, &time, &mode);
        if (got >= 1 && length >= 0 && length <= kUnknownLength)
            ctx.bytes_left = static_cast<int32_t>(length);
        if (got >= 2)
            ctx.mod_time = static_cast<int32_t>(time);
        if (got >= 3)
            ctx.file_mode = static_cast<int32_t>(mode);
        with_attributes = got >= 1;
        if (ctx.file_mode & 0xF000)
            ctx.binary_receive += 1;
    }

    // Where the file goes, and whether an existing one may be changed, is decided by the
    // receive rules; the first file takes the name the user typed.
    ReceiveOffer offer;
    offer.peer_name = offered_name(sender_name, with_attributes);
    const bool resume = ctx.binary_receive && conversion == 3;
    offer.way = append ? ReceiveWay::append : resume ? ReceiveWay::resume : ReceiveWay::replace;
    offer.only_if_here = (management & 0x80) != 0;
    offer.question = append ? kAppendText : kReplaceText;
    ctx.file_size = ctx.bytes_left < 1000000000 ? ctx.bytes_left : 0;
    if (!zm_rx_open(ctx, offer))
        return ZSKIP;
    // A resume continues a part of ours from a whole number of blocks.
    const off_t offset = ctx.received.resume_at & ~static_cast<off_t>(511);
    if (resume && ctx.received.resume_at > 0) {
        const off_t from = offset <= ctx.bytes_left ? offset : 0;
        if (::ftruncate(ctx.receive_fd, from) != 0 ||
            ::lseek(ctx.receive_fd, from, SEEK_SET) != from) {
            set_error(ctx, "Can not write the file \"%s\": %s",
                      base_of(ctx.received.part.c_str()), std::strerror(errno));
            zm_rx_close(ctx, false);
            return ZFERR;
        }
        ctx.received.resume_at = from;
        ctx.bytes_received = static_cast<int32_t>(from);
    }
    return 0;
}

int zm_rx_finish(ZmodemTransfer& ctx) {
    // Our ZFIN answers the sender's, and its "OO" closes the session. The line ends and flow
    // bytes that may trail the sender's header are passed over. The ZFIN goes again only when
    // the sender repeats its own, not having heard ours: a sender that has already left may have
    // taken its "OO" with it (lrzsz clears its output as it exits), and a ZFIN sent after it
    // would reach whatever the host runs next, which takes it as the end of its own session.
    // Any other byte is the host's next output (the shell's prompt, the echo of a typed key):
    // it is left unread for the screen.
    send_hex(ctx, ZFIN, 0);
    int answers = 1;
    for (int looked = 0; looked < 64; ++looked) {
        const int c = zm_read_byte(ctx, 1);
        if (c < 0)
            break;
        if (c == '\r' || c == '\n' || c == (0x80 | '\r') || c == (0x80 | '\n') || c == XON)
            continue;
        if (c == 'O') {
            const int second = zm_read_byte(ctx, 1);
            if (second >= 0 && second != 'O')
                --ctx.in_pos;
            break;
        }
        --ctx.in_pos;
        // A repeated ZFIN comes whole: its pad is followed by another pad or the ZDLE.
        const bool header = c == ZPAD && ctx.in_pos + 1 < ctx.in_count &&
                            (ctx.in_buffer[ctx.in_pos + 1] == ZPAD ||
                             ctx.in_buffer[ctx.in_pos + 1] == ZDLE);
        if (!header || answers >= 3 || zm_read_header(ctx, ctx.rx_header) != ZFIN)
            break;
        send_hex(ctx, ZFIN, 0);
        ++answers;
    }
    return ZCOMPL;
}

// The ZRINIT loop: ZFILE (its header in the subpacket buffer), ZCOMPL, 0 (no ZMODEM sender)
// or -1.
int zm_rx_handshake(ZmodemTransfer& ctx) {
    if (ctx.no_zmodem)
        return 0;
    for (int round = 0; round < kHandshakeRounds; ++round) {
        uint8_t h[4] = {0, 0, 0x01, static_cast<uint8_t>(ctx.escape_all ? 0x6B : 0x2B)};
        zm_send_hex_header(ctx, 4, ctx.next_rx_header, h);
        if (ctx.next_rx_header == ZSKIP || ctx.next_rx_header == ZFERR)
            ctx.next_rx_header = ZRINIT;
        bool next_round = false;
        while (!next_round) {
            const int type = zm_read_header(ctx, ctx.rx_header);
            // Only what a sender sends: a shell with no sender behind it echoes our own
            // headers back.
            if (type == ZRQINIT || type == ZSINIT || type == ZFILE || type == ZFIN ||
                type == ZCOMMAND || type == ZFREECNT || type == ZDATA || type == ZEOF)
                ctx.heard_sender = true;
            switch (type) {
                case ZRQINIT:
                    if (ctx.rx_header[0] & 0x80)
                        ctx.var_headers = true;
                    next_round = true;
                    break;
                case ZSINIT: {
                    if (ctx.rx_header[3] & 0x40)
                        ctx.escape_all = true;
                    uint8_t attention[64];
                    const int end = zm_read_data(ctx, attention, 32);
                    if (end == ZM_CRCW) {
                        const int n = ctx.rx_data_count < 35 ? ctx.rx_data_count : 35;
                        std::memcpy(ctx.attention, attention, static_cast<size_t>(n));
                        ctx.attention[n] = 0;
                        send_hex(ctx, ZACK, 1);
                    } else {
                        send_hex(ctx, ZNAK, 0);
                    }
                    break;
                }
                case ZFILE: {
                    ctx.rx_conversion = ctx.rx_header[3];
                    ctx.rx_management = ctx.rx_header[2];
                    ctx.rx_transport = ctx.rx_header[1];
                    if (ctx.rx_header[0] & 0x01)
                        ctx.var_headers = true;
                    ctx.next_rx_header = ZRINIT;
                    const int end = zm_read_data(ctx, ctx.subpacket, 1024);
                    if (end == ZM_CRCW) {
                        ctx.subpacket[ctx.rx_data_count] = 0;
                        return ZFILE;
                    }
                    send_hex(ctx, ZNAK, 0);
                    break;
                }
                case ZFIN:
                    return zm_rx_finish(ctx);
                case ZCOMPL:
                    break;
                case ZCAN:
                    set_error(ctx, "The sender cancelled the transfer");
                    return -1;
                case ZFREECNT:
                    send_hex(ctx, ZACK, 2147483647);
                    break;
                case ZCOMMAND: {
                    const int end = zm_read_data(ctx, ctx.subpacket, 1024);
                    if (end != ZM_CRCW) {
                        send_hex(ctx, ZNAK, 0);
                        break;
                    }
                    // A command from the sender is never run; it is answered as done.
                    for (int i = 0; i < 20; ++i) {
                        send_hex(ctx, ZCOMPL, 0);
                        if (zm_read_header(ctx, ctx.rx_header) == ZFIN)
                            break;
                        if (ctx.link_failed)
                            break;
                    }
                    return zm_rx_finish(ctx);
                }
                case ZM_TIMEOUT:
                    if (must_stop(ctx))
                        return -1;
                    next_round = true;
                    break;
                default:
                    next_round = true;
                    break;
            }
        }
    }
    return 0;
}

// Receives one ZMODEM file whose header is in the subpacket buffer: ZEOF, ZSKIP, ZFERR, or -1.
int zm_rx_file_data(ZmodemTransfer& ctx) {
    const int opened = zm_rx_file_header(ctx, ctx.subpacket, ctx.rx_data_count);
    if (opened != 0) {
        ctx.next_rx_header = opened;
        return opened;
    }
    int32_t reported = -1;
    int retries = kRetryBudget;
    const std::string name = receiving_name(ctx);
    const std::string failure =
        "The data of \"" + name + "\" kept arriving damaged or out of order";
    const std::string silence = "The sender stopped answering during \"" + name + "\"";
    // Spends a retry; false when none is left (the reason is set).
    auto spend = [&](const char* reason) {
        if (--retries >= 0)
            return true;
        set_error(ctx, "%s", reason);
        return false;
    };
    bool send_rpos = true;
    for (;;) {
        if (send_rpos)
            send_hex(ctx, ZRPOS, ctx.bytes_received);
        send_rpos = true;
        progress_if_moved(ctx, &reported);
        if (must_stop(ctx))
            return zm_abort_transfer(ctx);
        const int type = zm_read_header(ctx, ctx.rx_header);
        switch (type) {
            case ZFILE:
                zm_read_data(ctx, ctx.subpacket, 1024);
                continue;
            case ZSKIP:
                zm_rx_close(ctx, false);
                set_error(ctx, "Sender SKIPPED file");
                return ZSKIP;
            case ZNAK:
                if (!spend(failure.c_str()))
                    return -1;
                continue;
            case ZDATA: {
                if (ctx.rx_pos != ctx.bytes_received) {
                    if (!spend(failure.c_str()))
                        return -1;
                    zm_send_attention(ctx);
                    continue;
                }
                bool next_header = false;
                while (!next_header) {
                    progress_if_moved(ctx, &reported);
                    if (must_stop(ctx))
                        return zm_abort_transfer(ctx);
                    const int end = zm_read_data(ctx, ctx.subpacket, 1024);
                    if (end >= ZM_CRCE && end <= ZM_CRCW) {
                        if (!zm_rx_write(ctx, ctx.subpacket, ctx.rx_data_count))
                            return -1;
                        ctx.bytes_received += ctx.rx_data_count;
                        retries = kRetryBudget;
                        if (end == ZM_CRCQ)
                            send_hex(ctx, ZACK, ctx.bytes_received);
                        if (end == ZM_CRCW) {
                            out_flush_byte(ctx, 0x11);
                            send_hex(ctx, ZACK, ctx.bytes_received);
                        }
                        if (end == ZM_CRCE || end == ZM_CRCW) {
                            next_header = true;
                            send_rpos = false;
                        }
                        continue;
                    }
                    if (end == ZCAN) {
                        set_error(ctx, "The sender cancelled \"%s\"", name.c_str());
                        return -1;
                    }
                    if (end == ZM_TIMEOUT) {
                        if (!spend(silence.c_str()))
                            return -1;
                    } else {
                        if (!spend(failure.c_str()))
                            return -1;
                        zm_send_attention(ctx);
                    }
                    next_header = true;
                }
                continue;
            }
            case ZEOF:
                if (ctx.rx_pos != ctx.bytes_received) {
                    send_rpos = false;
                    continue;
                }
                progress_if_moved(ctx, &reported);
                // The reason is set by the close.
                if (zm_rx_close(ctx, true) != 0) {
                    ctx.next_rx_header = ZFERR;
                    return -1;
                }
                return ZEOF;
            case ZCAN:
                set_error(ctx, "The sender cancelled \"%s\"", name.c_str());
                return -1;
            case ZM_TIMEOUT:
                if (!spend(silence.c_str()))
                    return -1;
                continue;
            case ZM_ERROR:
            case ZM_GARBAGE:
                if (!spend(failure.c_str()))
                    return -1;
                zm_send_attention(ctx);
                continue;
            default:
                if (!spend(failure.c_str()))
                    return -1;
                continue;
        }
    }
}

int zm_rx_batch(ZmodemTransfer& ctx) {
    for (;;) {
        const int r = zm_rx_file_data(ctx);
        if (r == ZEOF || r == ZSKIP) {
            ctx.file_name[0] = 0;
            ctx.rx_header[0] = 0;
        } else {
            return -1;
        }
        const int next = zm_rx_handshake(ctx);
        if (next == ZCOMPL)
            return 0;
        if (next != ZFILE)
            return -1;
    }
}

// One XMODEM/YMODEM block into the subpacket buffer: its number, kEndOfTransmission, or -1.
int zm_rx_block(ZmodemTransfer& ctx, int timeout) {
    bool had_can = false;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int first = zm_read_byte(ctx, attempt == 0 ? timeout : 40);
        if (first == SOH || first == STX || first == EOT || first == CAN)
            ctx.heard_sender = true;
        if (first == SOH || first == STX) {
            const int length = first == SOH ? 128 : 1024;
            const int number = zm_read_byte(ctx, 1);
            const int complement = zm_read_byte(ctx, 1);
            bool good = number >= 0 && complement >= 0 && number + complement == 255;
            uint16_t crc = 0;
            int sum = 0;
            for (int i = 0; good && i < length; ++i) {
                const int c = zm_read_byte(ctx, 1);
                if (c < 0) {
                    good = false;
                    break;
                }
                ctx.subpacket[i] = static_cast<uint8_t>(c);
                crc = zm_crc16_update(crc, static_cast<uint8_t>(c));
                sum += c;
            }
            if (good && ctx.crc_mode) {
                const int hi = zm_read_byte(ctx, 1);
                const int lo = zm_read_byte(ctx, 1);
                good = hi >= 0 && lo >= 0 && ((hi << 8) | lo) == crc;
            } else if (good) {
                good = zm_read_byte(ctx, 1) == (sum & 0xFF);
            }
            if (good) {
                zm_peer_has_spoken(ctx);
                ctx.first_block = false;
                ctx.xmodem_block_length = length;
                return number;
            }
        } else if (first == EOT) {
            zm_peer_has_spoken(ctx);
            return kEndOfTransmission;
        } else if (first == CAN) {
            if (had_can) {
                if (ctx.receive_fd >= 0)
                    set_error(ctx, "The sender cancelled \"%s\"", receiving_name(ctx));
                else
                    set_error(ctx, "The sender cancelled the transfer");
                return -1;
            }
            had_can = true;
            continue;
        }
        if (ctx.link_failed)
            break;
        purge(ctx);
        out_flush_byte(ctx, ctx.first_block && ctx.crc_mode ? 'C' : NAK);
    }
    zm_cancel(ctx);
    return -1;
}

// YMODEM block 0 into the subpacket buffer; false when it did not come.
bool zm_rx_block_header(ZmodemTransfer& ctx) {
    zm_flush(ctx);
    for (int tries = 0; tries < 10; ++tries) {
        ctx.first_block = true;
        out_flush_byte(ctx, ctx.crc_mode ? 'C' : NAK);
        const int r = zm_rx_block(ctx, 100);
        if (r == kEndOfTransmission) {
            out_flush_byte(ctx, ACK);
            zm_read_byte(ctx, 1);
            continue;
        }
        if (r != 0)
            return false;
        out_flush_byte(ctx, ACK);
        ctx.rx_data_count = ctx.xmodem_block_length;
        return true;
    }
    return false;
}

// The blocks of one XMODEM/YMODEM file; 0 or -1.
int zm_rx_blocks(ZmodemTransfer& ctx) {
    ctx.first_block = true;
    ctx.file_size = ctx.bytes_left < 1000000000 ? ctx.bytes_left : 0;
    ctx.bytes_received = 0;
    uint8_t answer = ctx.crc_mode ? 'C' : NAK;
    int expected = 1;
    for (;;) {
        out_flush_byte(ctx, answer);
        const int r = zm_rx_block(ctx, ctx.first_block ? 130 : 50);
        if (r == expected) {
            const int n = ctx.xmodem_block_length < ctx.bytes_left ? ctx.xmodem_block_length
                                                                    : ctx.bytes_left;
            if (!zm_rx_write(ctx, ctx.subpacket, n))
                return -1;
            ctx.bytes_left -= n;
            if (n > 0) {
                ctx.bytes_received += n;
                ctx.bytes_transferred = ctx.bytes_received;
                zm_update_progress(ctx);
            }
            if (must_stop(ctx)) {
                ctx.stopped_between_blocks = true;
                return zm_abort_transfer(ctx);
            }
            answer = ACK;
            expected = (expected + 1) & 0xFF;
        } else if (r >= 0 && r == ((expected + 255) & 0xFF)) {
            answer = ACK;
        } else if (r == kEndOfTransmission) {
            // The reason is set by the close.
            if (zm_rx_close(ctx, true) != 0)
                return -1;
            out_flush_byte(ctx, ACK);
            return 0;
        } else {
            // Otherwise the end of the receive says whether a sender was ever heard.
            if (!ctx.last_error[0] && must_stop(ctx))
                set_error(ctx, "%s", kCancelledText);
            else if (!ctx.last_error[0] && ctx.heard_sender && ctx.receive_fd >= 0)
                set_error(ctx, "The sender stopped answering during \"%s\"", receiving_name(ctx));
            return -1;
        }
    }
}

// The names of the argument vector are those the receive began with (the batch keeps them).
int zm_receive_files(ZmodemTransfer& ctx, int count, const char* const*) {
    int result = -1;
    const Stopwatch waited;
    ctx.heard_sender = false;
    if (ctx.batch_receive || count == 0) {
        ctx.crc_mode = true;
        const int r = zm_rx_handshake(ctx);
        if (r == 0 && !must_stop(ctx)) {
            for (;;) {
                if (!zm_rx_block_header(ctx))
                    break;
                if (ctx.subpacket[0] == 0) {
                    result = 0;
                    break;
                }
                // YMODEM cannot refuse a file: one that is skipped is taken and dropped, and
                // the batch goes on.
                const int opened = zm_rx_file_header(ctx, ctx.subpacket, ctx.rx_data_count);
                if (opened != 0 && opened != ZSKIP)
                    break;
                if (zm_rx_blocks(ctx) != 0)
                    break;
                ctx.file_name[0] = 0;
            }
        } else if (r == ZCOMPL) {
            result = 0;
        } else if (r == ZFILE) {
            result = zm_rx_batch(ctx);
        }
    } else {
        ctx.bytes_left = kUnknownLength;
        ctx.mod_time = ctx.file_mode = 0;
        ctx.binary_receive = 1;
        // XMODEM carries no name: the file takes the one the user typed.
        ReceiveOffer offer;
        offer.question = kReplaceText;
        // A file that may not come is named with its reason among those that did not arrive.
        if (zm_rx_open(ctx, offer))
            result = zm_rx_blocks(ctx);
        else
            set_error(ctx, "nothing received");
    }
    if (result != 0) {
        // Every failure names its cause; the roads above that stop without one met a sender
        // that never answered or fell silent.
        if (!ctx.last_error[0] && !ctx.link_failed && !must_stop(ctx)) {
            if (ctx.heard_sender)
                set_error(ctx, "The sender stopped answering");
            else
                set_error(ctx, "No sender answered within %d seconds",
                          static_cast<int>((waited.elapsed_ms() + 500) / 1000));
        }
        zm_rx_close(ctx, false);
        zm_cancel(ctx);
    }
    return result;
}

// ---- Sending.

// The file being sent, as the texts name it.
const char* sending_name(const ZmodemTransfer& ctx) { return base_of(ctx.file_name); }

void receiver_cancelled_before_data(ZmodemTransfer& ctx) {
    receiver_cancelled(ctx);
    set_error(ctx, "The receiver cancelled before \"%s\" was sent", sending_name(ctx));
}

void close_send_file(ZmodemTransfer& ctx) {
    if (ctx.send_file) {
        std::fclose(ctx.send_file);
        ctx.send_file = nullptr;
    }
}

// Repositions the file and the ring so that the data from p on can be sent; false on failure.
bool zm_tx_seek(ZmodemTransfer& ctx, int32_t p) {
    const int32_t oldest = ctx.ring_fill_pos - ZM_RING_SIZE > ctx.ring_start_pos
                               ? ctx.ring_fill_pos - ZM_RING_SIZE
                               : ctx.ring_start_pos;
    if (p >= oldest && p <= ctx.ring_fill_pos)
        return true;
    if (ctx.can_seek < 0 || !ctx.send_file)
        return false;
    const int32_t start = p & ~(ZM_RING_SIZE - 1);
    if (std::fseek(ctx.send_file, start, SEEK_SET) != 0)
        return false;
    ctx.ring_fill_pos = ctx.ring_start_pos = start;
    ctx.ring_eof = false;
    while (ctx.ring_fill_pos <= p && !ctx.ring_eof) {
        const int offset = ctx.ring_fill_pos % ZM_RING_SIZE;
        const int want = ZM_RING_SIZE - offset;
        const size_t got = std::fread(ctx.ring + offset, 1, static_cast<size_t>(want),
                                      ctx.send_file);
        ctx.ring_fill_pos += static_cast<int32_t>(got);
        if (static_cast<int>(got) < want)
            ctx.ring_eof = true;
    }
    return true;
}

// The next block at the send position, in the ring; its length.
int zm_tx_fill(ZmodemTransfer& ctx) {
    const int offset = ctx.send_pos % ZM_RING_SIZE;
    ctx.ring_block = offset;
    // A block never runs past the ring's end: after a retransmission request at an odd
    // position it is sent shorter.
    const int room = ZM_RING_SIZE - offset;
    const int length = ctx.block_length < room ? ctx.block_length : room;
    if (ctx.ring_fill_pos > ctx.send_pos) {
        const int waiting = ctx.ring_fill_pos - ctx.send_pos;
        if (waiting > length)
            return length;
        ctx.eof_sent = ctx.ring_eof;
        return waiting;
    }
    const size_t got = std::fread(ctx.ring + offset, 1, static_cast<size_t>(length), ctx.send_file);
    ctx.ring_fill_pos += static_cast<int32_t>(got);
    if (static_cast<int>(got) < length) {
        ctx.eof_sent = true;
        ctx.ring_eof = true;
    }
    return static_cast<int>(got);
}

// A request for the position whose data went again, sent by the receiver before that data
// reached it (zm_tx_sync's result; the answer is still to come).
constexpr int kRequestBeforeResend = -20;
// While data sent again is unanswered, a receiver that says nothing for this long (in the
// engine's units: 2 s) did not get it whole: it goes again. Its requests while the old stream
// still reaches it come far closer together.
constexpr int kResendQuietUnits = 200;
// The least of the old stream a receiver passes over before it asks again.
constexpr int32_t kOldStreamPieceBytes = 1024;
// A receiver that can answer while it takes data is asked for its position this often: a live
// receiver keeps answering while it works through megabytes still on their way, and its answers
// tell it apart from text on the host's terminal.
constexpr int32_t kAnswerSpacing = 32768;

// The receiver asked for the data from p on (p at or before the send position): the file and
// the ring go back there; ZRPOS, or -1 when that fails or the receiver keeps asking for it.
int go_back_to(ZmodemTransfer& ctx, int32_t p) {
    if (ctx.send_file)
        std::clearerr(ctx.send_file);
    if (!zm_tx_seek(ctx, p)) {
        set_error(ctx, "Can not go back in \"%s\" to %u, where the receiver asked",
                  sending_name(ctx), static_cast<unsigned>(p));
        return -1;
    }
    ctx.eof_sent = false;
    ctx.tx_pos = ctx.send_pos = ctx.last_ack_pos = p;
    if (p == ctx.last_sync_pos) {
        if (++ctx.sync_repeats > 12) {
            set_error(ctx, "The receiver took no data of \"%s\" after %u", sending_name(ctx),
                      static_cast<unsigned>(p));
            return -1;
        }
        if (ctx.sync_repeats > 4 && ctx.block_length > 32)
            ctx.block_length /= 2;
    } else {
        ctx.sync_repeats = 0;
    }
    ctx.last_sync_pos = p;
    ctx.resend_unconfirmed = true;
    ctx.requests_before_resend_left = (ctx.highest_read_pos - p) / kOldStreamPieceBytes + 1;
    return ZRPOS;
}

// Reads the receiver's answer during the data. any_ack: a ZACK at any position is an answer.
int zm_tx_sync(ZmodemTransfer& ctx, bool any_ack) {
    for (;;) {
        const int time_out = ctx.receive_timeout;
        if (ctx.resend_unconfirmed)
            ctx.receive_timeout = kResendQuietUnits;
        const int type = zm_read_header(ctx, ctx.rx_header);
        ctx.receive_timeout = time_out;
        switch (type) {
            case ZRINIT:
            case ZSKIP:
                return type;
            case ZACK:
                ctx.last_ack_pos = ctx.rx_pos;
                if (ctx.rx_pos > ctx.last_sync_pos)
                    ctx.resend_unconfirmed = false;
                if (any_ack || ctx.rx_pos == ctx.tx_pos)
                    return ZACK;
                continue;
            case ZCAN:
                receiver_cancelled(ctx);
                return -1;
            case ZABORT:
            case ZFIN:
            case ZM_TIMEOUT:
                if (ctx.receiver_cancelled || ctx.receiver_gone)
                    return -1;
                // Data sent again that the receiver did not answer although it spoke a moment
                // ago was lost or spoiled on its way: it goes again.
                if (type == ZM_TIMEOUT && ctx.resend_unconfirmed && ctx.answered_ms >= 0 &&
                    clock_now_ms() - ctx.answered_ms < zm_timeout_ms(time_out))
                    return go_back_to(ctx, ctx.last_sync_pos);
                if (type == ZM_TIMEOUT)
                    set_error(ctx, "The receiver stopped answering during \"%s\"",
                              sending_name(ctx));
                else
                    set_error(ctx, "The receiver ended the transfer during \"%s\"",
                              sending_name(ctx));
                return -1;
            case ZRPOS: {
                const int32_t p = ctx.rx_pos;
                if (p > ctx.send_pos) {
                    if (p > ctx.highest_read_pos)
                        set_error(ctx, "The receiver asked for \"%s\" from %u, past what was sent",
                                  sending_name(ctx), static_cast<unsigned>(p));
                    return ZRPOS;
                }
                if (p == ctx.last_sync_pos && ctx.resend_unconfirmed &&
                    ctx.requests_before_resend_left-- > 0)
                    return kRequestBeforeResend;
                return go_back_to(ctx, p);
            }
            case ZM_GARBAGE:
                // The host's text in place of an answer: a ZNAK would only add to it.
                if (zm_host_text_seen(ctx))
                    continue;
                send_bin(ctx, ZNAK, 0);
                continue;
            default:
                send_bin(ctx, ZNAK, 0);
                continue;
        }
    }
}

// The receiver's answer, past its requests that came before the data sent again reached it.
int zm_tx_answer(ZmodemTransfer& ctx, bool any_ack) {
    int answer;
    do
        answer = zm_tx_sync(ctx, any_ack);
    while (answer == kRequestBeforeResend);
    return answer;
}

// Drains the reverse channel after an answer; a header there is the new answer.
int drain_reverse(ZmodemTransfer& ctx, int answer) {
    for (;;) {
        const int c = zm_check_input(ctx);
        if (c < 0)
            return answer;
        if (c == XOFF) {
            zm_read_byte(ctx, 1);
        } else if (c == CAN || c == ZPAD) {
            --ctx.in_pos;  // the header reader sees the byte again
            const int next = zm_tx_sync(ctx, true);
            if (next == kRequestBeforeResend)
                continue;
            answer = next;
            if (answer != ZACK && answer != ZRPOS)
                return answer;
        } else if (zm_host_text_in_place_of_answer(ctx, c)) {
            return -1;
        }
    }
}

// Streams the file from the transmit position: 0 done, ZSKIP, or -1.
int zm_tx_stream(ZmodemTransfer& ctx) {
    ctx.sync_repeats = 0;
    int junk = 0;
    for (;;) {
        // Frame start.
        int32_t budget = ctx.receiver_buffer_length;
        ctx.window_count = 0;
        send_bin(ctx, ZDATA, ctx.tx_pos);
        int answer = 0;
        bool interrupted = false;
        do {
            // The receiver's end may have shown in the answers read after the last subpacket.
            if (must_stop(ctx)) {
                zm_abort_transfer(ctx);
                return -1;
            }
            const int n = zm_tx_fill(ctx);
            int end = ZM_CRCG;
            if (ctx.eof_sent) {
                end = ZM_CRCE;
            } else if (junk > 3 || ctx.send_pos == ctx.last_sync_pos) {
                end = ZM_CRCW;
            } else if (ctx.receiver_buffer_length && (budget -= n) <= 0) {
                end = ZM_CRCW;
            } else if ((ctx.window_spacing && (ctx.window_count += n) >= ctx.window_spacing) ||
                       (ctx.send_window && ctx.tx_pos + n - ctx.last_ack_pos >= ctx.send_window)) {
                // An answer is asked for every spacing, and always by the subpacket that fills
                // the window, which the sender then waits on.
                end = ZM_CRCQ;
                ctx.window_count = 0;
            }
            const int32_t buffered = ctx.out_count;
            zm_send_data(ctx, ctx.ring + ctx.ring_block, n, end);
            // The output buffer was written to the line (it is emptied when it fills, and after
            // every subpacket but a ZCRCG).
            const bool went_out = ctx.out_count <= buffered;
            ctx.tx_pos += n;
            ctx.send_pos += n;
            if (ctx.send_pos > ctx.highest_read_pos)
                ctx.highest_read_pos = ctx.send_pos;
            if (n > 0) {
                ctx.bytes_transferred = ctx.tx_pos;
                ++ctx.progress_steps;
                zm_update_progress(ctx);
            }
            if (must_stop(ctx)) {
                zm_abort_transfer(ctx);
                return -1;
            }
            if (end == ZM_CRCW) {
                answer = zm_tx_answer(ctx, false);
                interrupted = true;
                break;
            }
            // The reverse channel: a header from the receiver interrupts the stream. It is looked
            // at once data has gone out: until then the stream has sent nothing more that an
            // answer could stop, and a read for every subpacket would cost more than the data.
            int c;
            while (!interrupted && went_out && (c = zm_check_input(ctx)) >= 0) {
                // The XON that ends each of the receiver's hex headers (a ZACK every window
                // spacing) is no noise on the line.
                if (c == XON || c == (XON | 0x80))
                    continue;
                if (c == XOFF) {
                    zm_read_byte(ctx, 1);
                    ++junk;
                } else if (c == CAN || c == ZPAD) {
                    --ctx.in_pos;  // the header reader sees the byte again
                    answer = zm_tx_sync(ctx, true);
                    if (answer != ZACK && answer != kRequestBeforeResend) {
                        if (!must_stop(ctx))
                            zm_send_data(ctx, nullptr, 0, ZM_CRCE);
                        interrupted = true;
                    }
                } else if (zm_host_text_in_place_of_answer(ctx, c)) {
                    answer = -1;
                    interrupted = true;
                } else if (zm_host_text_seen(ctx) && !ctx.eof_sent) {
                    // Text on the host's terminal: the data waits until the receiver shows it
                    // still takes it, by its answer to this subpacket or to one on its way.
                    zm_send_data(ctx, nullptr, 0, ZM_CRCQ);
                    answer = zm_tx_answer(ctx, true);
                    if (answer != ZACK) {
                        if (!must_stop(ctx))
                            zm_send_data(ctx, nullptr, 0, ZM_CRCE);
                        interrupted = true;
                    }
                } else {
                    ++junk;
                }
            }
            // The window is full: no more data until the receiver has answered for some.
            while (!interrupted && ctx.send_window &&
                   ctx.tx_pos - ctx.last_ack_pos >= ctx.send_window) {
                answer = zm_tx_answer(ctx, true);
                if (answer != ZACK) {
                    if (!must_stop(ctx))
                        zm_send_data(ctx, nullptr, 0, ZM_CRCE);
                    interrupted = true;
                }
            }
        } while (!interrupted && !ctx.eof_sent);

        if (!interrupted) {
            // End of file.
            bool send_eof = true;
            for (;;) {
                if (send_eof)
                    send_bin(ctx, ZEOF, ctx.tx_pos);
                send_eof = true;
                const int r = zm_tx_answer(ctx, false);
                if (r == ZRINIT) {
                    // The file is whole at the receiver: its end from here on is no cancel.
                    ctx.watching_receiver = false;
                    close_send_file(ctx);
                    return 0;
                }
                if (r == ZACK) {
                    send_eof = false;
                    continue;
                }
                if (r == ZNAK)
                    continue;
                if (r == ZRPOS)
                    break;
                close_send_file(ctx);
                if (r == ZSKIP)
                    return ZSKIP;
                if (r != -1)
                    set_error(ctx, "The receiver did not confirm the end of \"%s\"",
                              sending_name(ctx));
                return -1;
            }
            junk = 0;
            continue;
        }

        // After ZCRCW or an interruption.
        junk = 0;
        if (answer == ZACK || answer == ZRPOS)
            answer = drain_reverse(ctx, answer);
        if (answer == ZACK || answer == ZRPOS)
            continue;
        close_send_file(ctx);
        if (answer == ZRINIT || answer == ZSKIP)
            return ZSKIP;
        return -1;
    }
}

// The CRC-32 of the file from offset up to pos, read through the ring.
uint32_t file_crc(ZmodemTransfer& ctx, int32_t offset, int32_t pos) {
    if (ctx.can_seek < 0 || !ctx.send_file)
        return 0xFFFFFFFFu;
    uint32_t crc = 0xFFFFFFFFu;
    const int fd = fileno(ctx.send_file);
    int32_t at = offset;
    int blocks = 0;
    while (at < pos) {
        if (blocks++ % (ZM_RING_SIZE / ctx.block_length + 1) == 0)
            out_flush_byte(ctx, SYN);
        uint8_t buffer[1024];
        const int want = pos - at < 1024 ? pos - at : 1024;
        const ssize_t got = ::pread(fd, buffer, static_cast<size_t>(want), at);
        if (got <= 0)
            break;
        for (ssize_t i = 0; i < got; ++i)
            crc = zm_crc32_update(crc, buffer[i]);
        at += static_cast<int32_t>(got);
    }
    return ~crc;
}

// ZFILE and the receiver's answer; then the data. 0 sent, ZSKIP or ZFERR, or -1.
int zm_tx_zfile(ZmodemTransfer& ctx, const uint8_t* info, int length) {
    for (int attempt = 0; attempt < 10; ++attempt) {
        uint8_t h[4] = {0, ctx.transport_option, ctx.management_option, ctx.conversion_option};
        zm_send_bin_header(ctx, 4, ZFILE, h);
        zm_send_data(ctx, info, length, ZM_CRCW);
        bool next_attempt = false;
        while (!next_attempt) {
            const int type = zm_read_header(ctx, ctx.rx_header);
            switch (type) {
                case ZM_TIMEOUT:
                case ZABORT:
                case ZFIN:
                case ZCAN:
                    if (type == ZCAN)
                        receiver_cancelled_before_data(ctx);
                    else if (type == ZM_TIMEOUT)
                        set_error(ctx, "The receiver stopped answering before \"%s\" was sent",
                                  sending_name(ctx));
                    else
                        set_error(ctx, "The receiver ended the transfer before \"%s\" was sent",
                                  sending_name(ctx));
                    close_send_file(ctx);
                    return -1;
                case ZM_ERROR:
                case ZNAK:
                    next_attempt = true;
                    break;
                case ZRINIT: {
                    int c;
                    do
                        c = zm_read_byte(ctx, 50);
                    while (c >= 0 && c != ZPAD);
                    if (c < 0)
                        next_attempt = true;
                    break;
                }
                case ZSKIP:
                case ZFERR:
                    close_send_file(ctx);
                    return type;
                case ZRPOS:
                    if (!zm_tx_seek(ctx, ctx.rx_pos)) {
                        set_error(ctx, "Can not read the file \"%s\": %s", sending_name(ctx),
                                  std::strerror(errno));
                        close_send_file(ctx);
                        return -1;
                    }
                    ctx.tx_pos = ctx.send_pos = ctx.highest_read_pos = ctx.last_ack_pos =
                        ctx.rx_pos;
                    ctx.last_sync_pos = ctx.rx_pos - 1;
                    ctx.watching_receiver = true;
                    return zm_tx_stream(ctx);
                case ZCRC: {
                    const int32_t offset =
                        ctx.rx_header_length >= 10 ? zm_header_to_pos(ctx.rx_header + 6) : 0;
                    send_bin(ctx, ZCRC, static_cast<int32_t>(file_crc(ctx, offset, ctx.rx_pos)));
                    break;
                }
                default:
                    next_attempt = true;
                    break;
            }
        }
        if (must_stop(ctx)) {
            close_send_file(ctx);
            return zm_abort_transfer(ctx);
        }
    }
    set_error(ctx, "The receiver gave no usable answer to the offer of \"%s\"",
              sending_name(ctx));
    close_send_file(ctx);
    return -1;
}

// Tells the receiver that every control character is escaped from now on (a ZSINIT with no
// attention string), so that it passes over any such byte that comes unescaped; 0 once it
// acknowledged, or -1.
int zm_tx_escape_all(ZmodemTransfer& ctx) {
    constexpr uint8_t kEscapeAllFlag = 0x40;
    constexpr int kAfterRepeatedStart = 50;  // time-out units: 2 seconds
    const uint8_t no_attention = 0;
    const int time_out = ctx.receive_timeout;
    bool send = true;
    for (int n = 0; n < 10 && !must_stop(ctx); ++n) {
        if (send) {
            const uint8_t h[4] = {0, 0, 0, kEscapeAllFlag};
            zm_send_bin_header(ctx, 4, ZSINIT, h);
            zm_send_data(ctx, &no_attention, 1, ZM_CRCW);
        }
        ctx.receive_timeout = send ? time_out : kAfterRepeatedStart;
        const int answer = zm_read_header(ctx, ctx.rx_header);
        ctx.receive_timeout = time_out;
        if (answer == ZACK)
            return 0;
        if (answer == ZCAN) {
            receiver_cancelled_before_data(ctx);
            return -1;
        }
        if (answer == ZM_TIMEOUT && send)
            break;
        // A receiver that got our ZRQINIT after it started sends its ZRINIT again, before it
        // reads ours: its answer follows soon. Anything else (a ZNAK, a damaged header, no
        // answer after such a ZRINIT) has ours sent again.
        send = answer != ZRINIT;
    }
    if (!must_stop(ctx))
        set_error(ctx, "The receiver did not start: \"%s\" was not sent", sending_name(ctx));
    return -1;
}

// Takes the receiver's ZRINIT; 0 or -1.
int zm_tx_receiver_init(ZmodemTransfer& ctx) {
    for (int n = 0; n < 10; ++n) {
        const int type = zm_read_header(ctx, ctx.rx_header);
        switch (type) {
            case ZRINIT: {
                if (ctx.rx_header_length == 4 && (ctx.rx_header[2] & 0x18)) {
                    uint8_t h[4] = {0x80, 0, 0, 0};
                    zm_send_hex_header(ctx, 4, ZRQINIT, h);
                    continue;
                }
                ctx.receiver_caps = ctx.rx_header[3];
                ctx.var_headers = (ctx.rx_header[2] & 0x01) != 0;
                ctx.send_frame_check = ctx.want_crc32 && (ctx.receiver_caps & 0x20) ? 1 : 0;
                if (ctx.receiver_caps & 0x40)
                    ctx.escape_all = true;
                if ((ctx.rx_header[2] & 0x10) && ctx.rx_header_length > 9)
                    for (int i = 0; i < 33; ++i)
                        ctx.escape_mask[i] = (ctx.rx_header[9 + i / 8] >> (i % 8)) & 1;
                ctx.receiver_buffer_length = ctx.rx_header[0] + 256 * ctx.rx_header[1];
                if (!(ctx.receiver_caps & 0x01))
                    ctx.send_window = 0;
                else if (!ctx.window_spacing)
                    ctx.window_spacing = kAnswerSpacing;
                if (ctx.block_length < 1024)
                    ctx.block_length = 1024;
                if (ctx.receiver_buffer_length && ctx.receiver_buffer_length < ctx.block_length)
                    ctx.block_length = ctx.receiver_buffer_length;
                // Over a link that holds data on its way a receiver that quits leaves all of it
                // to the host's shell, which reads it as typed input. With every control byte
                // escaped there is no line end in it, nor a line editor's command: the data
                // streams, and nothing of it runs.
                if (transfer_link().holds_data_in_flight()) {
                    ctx.guarding_shell = true;
                    if (!ctx.escape_all) {
                        ctx.escape_all = true;
                        return zm_tx_escape_all(ctx);
                    }
                }
                return 0;
            }
            case ZCHALLENGE:
                send_hex(ctx, ZACK, ctx.rx_pos);
                continue;
            case ZCOMMAND:
                send_hex(ctx, ZRQINIT, 0);
                continue;
            case ZRQINIT:
                if (ctx.rx_header[3] == ZCOMMAND)
                    continue;
                send_hex(ctx, ZNAK, 0);
                continue;
            case ZCAN:
                receiver_cancelled_before_data(ctx);
                return -1;
            case ZM_TIMEOUT:
                set_error(ctx, "The receiver did not start: \"%s\" was not sent",
                          sending_name(ctx));
                return -1;
            default:
                send_hex(ctx, ZNAK, 0);
                continue;
        }
    }
    set_error(ctx, "The receiver did not start: \"%s\" was not sent", sending_name(ctx));
    return -1;
}

// Some receivers clear their input just after asking for the first block (lrzsz's rb and rx
// flush the terminal's input after each answer); a block sent at once would be lost with it and
// cost the receiver's whole time-out, so the first one waits a moment (keeping the window served).
constexpr int kSettleAfterStartMs = 50;

void let_receiver_settle(ZmodemTransfer& ctx) {
    Stopwatch waited;
    const timespec pause{0, 1000000};
    while (waited.elapsed_ms() < kSettleAfterStartMs) {
        zm_serve_window(ctx);
        nanosleep(&pause, nullptr);
    }
}

// Waits for the receiver's start: NAK, "C", "G" or a ZMODEM header. 0 or -1.
int zm_tx_wait_start(ZmodemTransfer& ctx) {
    const Stopwatch waited;
    int cans = 0;
    for (;;) {
        const int c = cans ? zm_read_byte(ctx, 1) : zm_read_byte_within(ctx, kReceiverStartStepMs);
        if (c == CAN) {
            if (++cans >= 4) {
                receiver_cancelled_before_data(ctx);
                return -1;
            }
            continue;
        }
        if (c == ZM_TIMEOUT && cans) {
            cans = 0;
            continue;
        }
        cans = 0;
        switch (c) {
            case NAK:
                ctx.crc_mode = false;
                zm_peer_has_spoken(ctx);
                let_receiver_settle(ctx);
                return 0;
            case 'C':
                ctx.crc_mode = true;
                zm_peer_has_spoken(ctx);
                let_receiver_settle(ctx);
                return 0;
            case 'G':
                ctx.crc_mode = true;
                ctx.block_length = 1024;
                ctx.streaming_xmodem = true;
                zm_peer_has_spoken(ctx);
                let_receiver_settle(ctx);
                return 0;
            case ZPAD:
                return zm_tx_receiver_init(ctx);
            default:
                // A quiet step, or another byte (the echo of the command that started the
                // receiver): the wait goes on.
                if (ctx.abort_request) {
                    set_error(ctx, "%s", kCancelledText);
                    return -1;
                }
                if (must_stop(ctx) || waited.elapsed_ms() >= kReceiverStartLongestMs) {
                    set_error(ctx, "The receiver did not start: \"%s\" was not sent",
                              sending_name(ctx));
                    return -1;
                }
                break;
        }
    }
}

// A block receiver that lost a block asks for it again within its time-out (lrzsz's within ten
// seconds): after the host's text, an answer is awaited that long and a little more before the
// receiver counts as gone.
constexpr int64_t kBlockAnswerAfterTextMs = 12000;

// Text read in place of a block receiver's answer: runs of printable bytes and line ends (a "C"
// inside such a run is part of it). The text is held for the screen; since_ms is when a run of
// it first came since the receiver's last answer (-1: none).
struct HostTextInPlaceOfAnswer {
    int run = 0;
    char first = 0;
    int64_t since_ms = -1;

    static void hold(ZmodemTransfer& ctx, char c) {
        if (ctx.held_host_text.size() < ZM_HELD_HOST_TEXT_MOST)
            ctx.held_host_text += c;
    }

    // True when c is such text. A lone byte is held back until a run shows it is text.
    bool take(ZmodemTransfer& ctx, int c) {
        const bool text = c >= 0 && (((c >= 0x20 && c < 0x7F) || c == '\r' || c == '\n') &&
                                     ((c != 'C' && c != 'G') || run > 0));
        run = text ? run + 1 : 0;
        if (!text)
            return false;
        if (run == 1) {
            first = static_cast<char>(c);
            return true;
        }
        if (run == 2)
            hold(ctx, first);
        hold(ctx, static_cast<char>(c));
        if (since_ms < 0)
            since_ms = clock_now_ms();
        return true;
    }
    // The receiver answered: the text was the host's beside it.
    void answered(ZmodemTransfer& ctx) {
        run = 0;
        since_ms = -1;
        zm_show_host_text(ctx);
    }
};

// A block's answer comes within a round trip of its last byte, which the sender measures on the
// blocks of one length answered at the first copy (on a slow line the round trip is mostly the
// block's own time on the wire). A block still unanswered after several round trips (and at
// least a floor, for a receiver that was not given the processor at once) is taken as lost, most
// often to a receiver that clears its input just after its ACK (lrzsz's rx and rb do) and so
// drops a block that came before that clearing: one copy goes again then instead of after the
// receiver's whole time-out. Until a round trip is known, and once that copy went unanswered too,
// the receiver's own time-out and NAK lead.
constexpr double kLateAnswerRoundTrips = 8;
constexpr int64_t kLateAnswerFloorMs = 25;
// Answers to other copies of a block are awaited this long when no round trip is known, and at
// least the floor otherwise: a copy crosses an ACK only when that ACK was slow to come back, and
// the next answer may be as slow.
constexpr int64_t kOtherAnswersLongestMs = 300;
constexpr int64_t kOtherAnswersFloorMs = 100;

int64_t late_answer_ms(const ZmodemTransfer& ctx) {
    const auto ms = static_cast<int64_t>(ctx.block_round_trip_ms * kLateAnswerRoundTrips);
    return ms > kLateAnswerFloorMs ? ms : kLateAnswerFloorMs;
}

bool round_trip_known(const ZmodemTransfer& ctx, int length) {
    return ctx.block_round_trip_ms >= 0 && ctx.round_trip_block_length == length;
}

void note_round_trip(ZmodemTransfer& ctx, int length, int64_t ms) {
    if (ctx.round_trip_block_length != length) {
        ctx.round_trip_block_length = length;
        ctx.block_round_trip_ms = -1;
    }
    const auto sample = static_cast<double>(ms);
    double& smoothed = ctx.block_round_trip_ms;
    smoothed = smoothed < 0 ? sample : smoothed + (sample - smoothed) / 8;
}

// A block that went more than once may be answered once for each copy the receiver took: a copy
// sent again crossed the ACK of an earlier one, and the receiver took it as a duplicate and
// acknowledged it as well. Those later answers are read off here; taken as the answer to the
// next block, they would put the sender one block ahead of the receiver, which then loses blocks
// to its clearing of the line and stops on a block out of sequence. The other copies' answers
// follow the first within about a round trip. Anything but an ACK is left for the next block.
// The window is not served meanwhile: its painting would eat the short wait. Answers how many
// were read off.
int drop_answers_to_other_copies(ZmodemTransfer& ctx, int copies, int length) {
    int64_t wait_ms = kOtherAnswersLongestMs;
    if (round_trip_known(ctx, length))
        wait_ms = late_answer_ms(ctx) > kOtherAnswersFloorMs ? late_answer_ms(ctx)
                                                              : kOtherAnswersFloorMs;
    const Stopwatch waited;
    int dropped = 0;
    while (copies > 0 && !ctx.link_failed && waited.elapsed_ms() < wait_ms) {
        if (ctx.in_pos >= ctx.in_count) {
            TransferLink& link = transfer_link();
            const int n = link.read_host(ctx.in_buffer, static_cast<int>(sizeof ctx.in_buffer));
            if (n < 0 || !link.connected()) {
                ctx.link_failed = true;
                return dropped;
            }
            if (n == 0) {
                link.wait_readable(1);
                continue;
            }
            ctx.in_count = static_cast<uint32_t>(n);
            ctx.in_pos = 0;
        }
        if (ctx.in_buffer[ctx.in_pos] != ACK)
            return dropped;
        ++ctx.in_pos;
        --copies;
        ++dropped;
    }
    return dropped;
}

void put_block(ZmodemTransfer& ctx, const uint8_t* data, int number, int length) {
    zm_out_byte(ctx, length == 128 ? SOH : STX);
    zm_out_byte(ctx, static_cast<uint8_t>(number));
    zm_out_byte(ctx, static_cast<uint8_t>(255 - number));
    uint16_t crc = 0;
    int sum = 0;
    for (int i = 0; i < length; ++i) {
        zm_out_byte(ctx, data[i]);
        crc = zm_crc16_update(crc, data[i]);
        sum += data[i];
    }
    if (ctx.crc_mode) {
        zm_out_byte(ctx, static_cast<uint8_t>(crc >> 8));
        zm_out_byte(ctx, static_cast<uint8_t>(crc & 0xFF));
    } else {
        zm_out_byte(ctx, static_cast<uint8_t>(sum & 0xFF));
    }
    zm_flush(ctx);
}

// One XMODEM/YMODEM block; true when the receiver took it. The next block goes as soon as the
// ACK is read: waiting for the receiver to clear its input would cost more than the rare block
// that is lost to it.
bool zm_tx_block(ZmodemTransfer& ctx, const uint8_t* data, int number, int length,
                 int sends = 11) {
    const int64_t time_out_ms = zm_timeout_ms(ctx.receive_timeout);
    int copies = 0;
    int early_copies = 0;
    Stopwatch since_first_written;
    // One copy may go early after each answer of the receiver's (its start, a NAK), unless the
    // block goes only once: the receiver may have left already.
    bool may_go_early = sends > 1;
    HostTextInPlaceOfAnswer text;
    for (int send = 0; send < sends;) {
        put_block(ctx, data, number, length);
        ++copies;
        if (ctx.streaming_xmodem)
            return true;
        const bool early = may_go_early && round_trip_known(ctx, length);
        const int64_t wait_ms = early && late_answer_ms(ctx) < time_out_ms ? late_answer_ms(ctx)
                                                                             : time_out_ms;
        const Stopwatch since_written;
        if (copies == 1)
            since_first_written = since_written;
        bool had_can = false;
        for (;;) {
            int64_t left = wait_ms - since_written.elapsed_ms();
            if (text.since_ms >= 0)
                left = kBlockAnswerAfterTextMs - (clock_now_ms() - text.since_ms);
            const int c = zm_read_byte_within(ctx, left > 0 ? left : 0);
            // Once the receiver has answered, text in place of an answer is the host's own: a
            // job's notice or a message beside a receiver that still works, or the shell's
            // prompt or echo once it has gone. No copy goes then (it would reach a shell), and
            // the receiver is gone when it does not answer within its time-out.
            if (!ctx.first_block && text.take(ctx, c))
                continue;
            if (c == ZM_TIMEOUT && text.since_ms >= 0 && !ctx.link_failed && !must_stop(ctx)) {
                // The echo of a cancel's surroundings: the cancel itself may follow.
                const uint8_t* rest = ctx.in_buffer + ctx.in_pos;
                if (std::memchr(rest, CAN, ctx.in_count - ctx.in_pos)) {
                    receiver_cancelled(ctx);
                } else {
                    ctx.receiver_gone = true;
                    ctx.cancel_sent = true;
                    set_error(ctx, RECEIVER_GONE_TEXT, sending_name(ctx));
                }
                ctx.held_host_text.clear();
                return false;
            }
            if (c == ACK || c == NAK || c == 'C')
                text.answered(ctx);
            if (c == ACK) {
                const int64_t round_trip = since_first_written.elapsed_ms();
                ctx.first_block = false;
                const int others =
                    copies > 1 ? drop_answers_to_other_copies(ctx, copies - 1, length) : 0;
                // The only copy answered; or the receiver took both of two copies, the second
                // sent early for nothing: the first answer was the first copy's, and the next
                // blocks wait longer.
                if (copies == 1 || (copies == 2 && early_copies == 1 && others == 1))
                    note_round_trip(ctx, length, round_trip);
                return true;
            }
            if (c == NAK || c == 'C') {
                if (c == 'C' && ctx.first_block)
                    ctx.crc_mode = true;
                may_go_early = true;
                ++send;
                break;
            }
            if (c == ZM_TIMEOUT) {
                if (wait_ms < time_out_ms) {
                    ++ctx.blocks_sent_again_early;
                    ++early_copies;
                } else if (++send < sends) {
                    ++ctx.blocks_sent_again_after_timeout;
                }
                may_go_early = false;
                break;
            }
            // Two CAN, or one and the backspaces of a cancel sequence cut short.
            if (c == CAN || (c == kBackspace && had_can)) {
                if (had_can) {
                    receiver_cancelled(ctx);
                    return false;
                }
                had_can = true;
            }
            if (ctx.receiver_cancelled)
                return false;
        }
        if (ctx.link_failed || ctx.receiver_cancelled || ctx.receiver_gone)
            return false;
    }
    return false;
}

// The end of an XMODEM/YMODEM file, every block acknowledged already: EOT until the receiver
// acknowledges it. A receiver that has the EOT but lost it asks again (NAK) within its time-out
// of ten seconds. The receiver's ACK may never come although it took the end: lrzsz's rx clears
// its output as it exits, and a telnet server drops what it had not sent yet. Then the host's
// next program speaks (the shell's prompt): any byte that is no answer of a receiver means the
// receiver has left, the file counts as sent and that output is left for the screen. No EOT goes
// out after it, which a shell would take as the end of its input.
bool zm_tx_end_of_file(ZmodemTransfer& ctx) {
    // Every block is answered (streaming blocks are not): a receiver that resets its terminal
    // as it ends now has the whole file, and its end is no cancel.
    if (!ctx.streaming_xmodem)
        ctx.watching_receiver = false;
    constexpr int kReceiverAsksAgainMs = 10000;
    const int64_t wait_ms = zm_timeout_ms(ctx.receive_timeout);
    Stopwatch silent;
    int unanswered = 0;
    bool had_can = false;
    // A batch receiver stays for the next file and answers every EOT: text before its answer is
    // the host's beside it (a job's notice), and no EOT goes after it, which a shell would take
    // as the end of its input, unless the receiver asks.
    const bool batch = !ctx.xmodem_send;
    HostTextInPlaceOfAnswer text;
    for (int i = 0; i < 10; ++i) {
        out_flush_byte(ctx, EOT);
        ++unanswered;
        const Stopwatch waited;
        for (;;) {
            const int c = text.since_ms < 0
                              ? zm_read_byte(ctx, ctx.receive_timeout)
                              : zm_read_byte_within(ctx, kBlockAnswerAfterTextMs -
                                                             (clock_now_ms() - text.since_ms));
            if (batch && text.take(ctx, c))
                continue;
            if (c == ACK || c == NAK)
                text.answered(ctx);
            if (c == ACK)
                return true;
            if (c == NAK) {
                silent.restart();
                unanswered = 0;
                break;
            }
            if (c == CAN || (c == kBackspace && had_can)) {
                if (had_can) {
                    receiver_cancelled(ctx);
                    set_error(ctx, "The receiver cancelled at the end of \"%s\"",
                              sending_name(ctx));
                    return false;
                }
                had_can = true;
                continue;
            }
            if (ctx.receiver_cancelled)
                return false;
            had_can = false;
            if (c >= 0 && c != 'C' && c != XON && c != XOFF && !batch) {
                --ctx.in_pos;
                return true;
            }
            if (text.since_ms >= 0) {
                if (ctx.link_failed || must_stop(ctx))
                    break;
                if (c != ZM_TIMEOUT)
                    continue;
                // No answer after the host's text: the receiver has left with every block.
                zm_show_host_text(ctx);
                return true;
            }
            if (c == ZM_TIMEOUT || waited.elapsed_ms() >= wait_ms)
                break;
        }
        if (ctx.link_failed || must_stop(ctx))
            return false;
        if (unanswered >= 2 && silent.elapsed_ms() >= kReceiverAsksAgainMs)
            return true;
    }
    set_error(ctx, "The receiver did not confirm the end of \"%s\"", sending_name(ctx));
    return false;
}

// The data of one XMODEM/YMODEM file; true when it went and its end was acknowledged.
bool zm_tx_blocks(ZmodemTransfer& ctx, long length) {
    ctx.first_block = true;
    // The receiver starts the file: NAK for checksums, "C" for CRC, "G" for streaming. A quiet
    // line is no start, and other bytes (the echo of the command that started it) are passed
    // over.
    const Stopwatch waited;
    bool had_can = false;
    for (;;) {
        const int c = zm_read_byte(ctx, ctx.receive_timeout);
        if (c == NAK)
            break;
        if (c == 'C' || c == 'G') {
            ctx.crc_mode = true;
            if (c == 'G')
                ctx.streaming_xmodem = true;
            break;
        }
        if (c == CAN) {
            if (had_can) {
                receiver_cancelled_before_data(ctx);
                return false;
            }
            had_can = true;
            continue;
        }
        had_can = false;
        if (ctx.link_failed || must_stop(ctx))
            return false;
        if (waited.elapsed_ms() >= kReceiverStartLongestMs) {
            set_error(ctx, "The receiver did not start: \"%s\" was not sent", sending_name(ctx));
            return false;
        }
    }
    zm_peer_has_spoken(ctx);
    let_receiver_settle(ctx);
    ctx.watching_receiver = true;
    int number = 0;
    long sent = 0;
    bool short_blocks = false;
    uint8_t block[1024];
    for (;;) {
        int size = ctx.block_length;
        if (short_blocks || sent + 896 >= length) {
            size = 128;
            short_blocks = true;
        }
        const size_t got = std::fread(block, 1, static_cast<size_t>(size), ctx.send_file);
        if (got == 0 && std::ferror(ctx.send_file)) {
            // Never an end of file: the receiver would keep a cut file as whole.
            set_error(ctx, "Can not read the file \"%s\": %s", sending_name(ctx),
                      std::strerror(errno));
            return false;
        }
        if (got == 0)
            break;
        std::memset(block + got, CTRL_Z, static_cast<size_t>(size) - got);
        number = (number + 1) & 0xFF;
        if (!zm_tx_block(ctx, block, number, size)) {
            if (!ctx.last_error[0] && !must_stop(ctx))
                set_error(ctx, "The receiver did not take \"%s\"", sending_name(ctx));
            return false;
        }
        sent += static_cast<long>(got);
        ctx.bytes_transferred = static_cast<int32_t>(sent);
        ++ctx.progress_steps;
        zm_update_progress(ctx);
        if (must_stop(ctx)) {
            zm_abort_transfer(ctx);
            return false;
        }
    }
    close_send_file(ctx);
    return zm_tx_end_of_file(ctx);
}

// Builds the file-information header in block (1024 bytes); its length up to the numbers' NUL.
int build_file_info(ZmodemTransfer& ctx, const char* path, const struct stat& st,
                    uint8_t* block) {
    std::memset(block, 0, 1024);
    const char* name = base_of(path);
    const size_t name_length = std::strlen(name) < 500 ? std::strlen(name) : 500;
    std::memcpy(block, name, name_length);
    char* numbers = reinterpret_cast<char*>(block) + name_length + 1;
    const int n = std::snprintf(numbers, 400, "%ld %lo %o 3 %d %d", static_cast<long>(st.st_size),
                                static_cast<unsigned long>(st.st_mtime),
                                static_cast<unsigned>(st.st_mode), 0, 0);
    const int length = static_cast<int>(name_length) + 1 + n + 1;
    if (length <= 125) {
        const long l = static_cast<long>(st.st_size);
        block[126] = static_cast<uint8_t>((l + 127) >> 15);
        block[127] = static_cast<uint8_t>((l + 127) >> 7);
    } else {
        ctx.block_length = 1024;
    }
    return length;
}

// Sends one file: 1 sent, 0 passed over (not openable, a folder, skipped by the receiver), -1
// failure.
int zm_tx_file(ZmodemTransfer& ctx, const char* path) {
    ctx.send_file = std::fopen(path, "rb");
    if (!ctx.send_file) {
        if (ctx.send_problem.empty())
            ctx.send_problem = std::string("Can not open the file \"") + path + "\": " +
                               std::strerror(errno);
        return 0;
    }
    struct stat st {};
    if (fstat(fileno(ctx.send_file), &st) != 0 || S_ISDIR(st.st_mode)) {
        if (ctx.send_problem.empty())
            ctx.send_problem = std::string("Can not send \"") + path + "\": " +
                               std::strerror(S_ISDIR(st.st_mode) ? EISDIR : errno);
        close_send_file(ctx);
        return 0;
    }
    ctx.can_seek = S_ISREG(st.st_mode) ? 1 : -1;
    ctx.file_size = static_cast<int32_t>(get_file_size(path));
    ctx.eof_sent = ctx.ring_eof = false;
    ctx.ring_fill_pos = ctx.ring_start_pos = 0;
    ctx.bytes_transferred = 0;
    ++ctx.files_opened;
    if (static_cast<int>(std::strlen(path)) < ZM_FILE_NAME_SIZE)
        copy_text(ctx.file_name, sizeof ctx.file_name, path);
    zm_update_progress(ctx);
    if (ctx.xmodem_send)
        return zm_tx_blocks(ctx, static_cast<long>(st.st_size)) ? 1 : -1;
    if (!ctx.zmodem_in_use && zm_tx_wait_start(ctx) != 0) {
        close_send_file(ctx);
        return -1;
    }
    uint8_t block[1024];
    const int length = build_file_info(ctx, path, st, block);
    if (ctx.zmodem_in_use) {
        const int r = zm_tx_zfile(ctx, block, length);
        if (r == 0)
            return 1;
        if (r == ZSKIP || r == ZFERR)
            return 0;
        return -1;
    }
    if (!zm_tx_block(ctx, block, 0, 128)) {
        if (!ctx.last_error[0] && !must_stop(ctx))
            set_error(ctx, "The receiver did not take \"%s\"", sending_name(ctx));
        close_send_file(ctx);
        return -1;
    }
    if (!zm_tx_blocks(ctx, static_cast<long>(st.st_size))) {
        close_send_file(ctx);
        return -1;
    }
    return 1;
}

void zm_tx_finish(ZmodemTransfer& ctx) {
    for (int i = 0; i < 10; ++i) {
        send_hex(ctx, ZFIN, 0);
        const int type = zm_read_header(ctx, ctx.rx_header);
        if (type == ZFIN) {
            zm_out_byte(ctx, 'O');
            zm_out_byte(ctx, 'O');
            zm_flush(ctx);
            // A flow byte after the receiver's header is no output of the host's.
            while (ctx.in_pos < ctx.in_count &&
                   (ctx.in_buffer[ctx.in_pos] == XON || ctx.in_buffer[ctx.in_pos] == (XON | 0x80)))
                ++ctx.in_pos;
            return;
        }
        if (type == ZCAN || type == ZM_TIMEOUT)
            return;
    }
}

// The empty header that ends a YMODEM batch. Every file has been acknowledged already, and the
// receiver exits as soon as it has this header; some discard their ACK of it as they exit
// (lrzsz's rb does), and then the shell's prompt is the next thing that comes. So the header
// goes once, only an answer of the receiver's is read, and any other byte is the host's next
// output, left for the screen.
void zm_tx_batch_end(ZmodemTransfer& ctx) {
    const uint8_t block[128] = {};
    put_block(ctx, block, 0, 128);
    const int c = zm_read_byte(ctx, 1);
    if (c >= 0 && c != ACK && c != NAK)
        --ctx.in_pos;
}

// The matches of one argument: the path itself, or the files a wildcard names. A wildcard in a
// folder of the program's own files names none: *refusal says why.
std::vector<std::string> matches_of(const char* argument, std::string* refusal) {
    std::vector<std::string> out;
    if (!is_file_pattern(argument)) {
        out.emplace_back(argument);
        return out;
    }
    *refusal = send_pattern_refusal(argument);
    if (!refusal->empty())
        return out;
    FileFinder finder;
    for (bool more = finder.find_first_in(argument); more; more = finder.find_next()) {
        char path[ZM_LOCAL_PATH_SIZE];
        if (finder.full_path(path))
            out.emplace_back(path);
    }
    return out;
}

// The batch: 0 success, -1 failure.
int zm_tx_batch(ZmodemTransfer& ctx, int count, const char* const* files) {
    ctx.crc_mode = false;
    ctx.first_block = true;
    ctx.send_pos = ctx.highest_read_pos = -1;
    for (int i = 0; i < count; ++i) {
        std::string refusal;
        const std::vector<std::string> matches = matches_of(files[i], &refusal);
        if (matches.empty() && ctx.send_problem.empty())
            ctx.send_problem = !refusal.empty()
                                   ? refusal
                                   : std::string("No file matches \"") + files[i] + "\"";
        for (const std::string& path : matches) {
            const int r = zm_tx_file(ctx, path.c_str());
            if (r < 0)
                return -1;
            // A YMODEM send takes the first match; an XMODEM receiver takes one file.
            if ((ctx.no_zmodem || ctx.xmodem_send) && ctx.files_opened)
                break;
        }
    }
    if (ctx.files_opened == 0) {
        // Told to the user here; the receiver is only cancelled, never asked to run anything.
        set_error(ctx, "%s", ctx.send_problem.empty() ? "No file to send"
                                                      : ctx.send_problem.c_str());
        zm_cancel(ctx);
        return -1;
    }
    if (ctx.zmodem_in_use) {
        zm_tx_finish(ctx);
    } else if (!ctx.xmodem_send) {
        if (zm_tx_wait_start(ctx) != 0) {
            // Every file went already: the receiver's failure to ask for the end is no failure
            // to send one of them.
            if (!must_stop(ctx))
                set_error(ctx, "The receiver did not ask for the end of the batch after \"%s\"",
                          sending_name(ctx));
            return -1;
        }
        zm_tx_batch_end(ctx);
    }
    return 0;
}

// The program name of an argument vector: folder part, leading "-" and a leading "v" dropped.
std::string program_of(const char* arg0) {
    const char* p = arg0;
    if (const char* slash = std::strrchr(p, '/'))
        p = slash + 1;
    while (*p == '-')
        ++p;
    if (*p == 'v')
        ++p;
    return p;
}

// Options: strings of single letters after "-"; only "a" (text receive) is acted on.
int read_options(ZmodemTransfer& ctx, int argc, const char* const* argv) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-' && argv[i][1]; ++i)
        for (const char* o = argv[i] + 1; *o; ++o)
            if (*o == 'a')
                ctx.text_option = true;
    return i;
}

}  // namespace

// ---- Context.

void zm_reset_context(ZmodemTransfer& ctx) {
    const bool active = ctx.active;
    char file_name[ZM_FILE_NAME_SIZE];
    char local_path[ZM_LOCAL_PATH_SIZE];
    char attention[sizeof ctx.attention];
    std::memcpy(file_name, ctx.file_name, sizeof file_name);
    std::memcpy(local_path, ctx.local_path, sizeof local_path);
    std::memcpy(attention, ctx.attention, sizeof attention);
    const int line_rate = ctx.line_rate;
    const int null_count = ctx.null_count;
    std::FILE* send_file = ctx.send_file;
    const int receive_fd = ctx.receive_fd;
    static const ZmodemTransfer fresh;
    ctx = fresh;
    ctx.active = active;
    std::memcpy(ctx.file_name, file_name, sizeof file_name);
    std::memcpy(ctx.local_path, local_path, sizeof local_path);
    std::memcpy(ctx.attention, attention, sizeof attention);
    ctx.line_rate = line_rate;
    ctx.null_count = null_count;
    ctx.send_file = send_file;
    ctx.receive_fd = receive_fd;
}

void zm_init_context(ZmodemTransfer& ctx) {
    ctx.active = false;
    ctx.file_name[0] = 0;
    ctx.line_rate = 9600;
    ctx.send_file = nullptr;
    ctx.receive_fd = -1;
    ctx.null_count = 0;
    zm_reset_context(ctx);
}

ZmodemTransfer& zm_context() {
    if (!the_context) {
        the_context = new ZmodemTransfer();
        zm_init_context(*the_context);
    }
    return *the_context;
}

// ---- Entry points.

namespace {

// Refuses a start while a transfer runs, or a path that does not fit; the context is untouched.
bool may_start(ZmodemTransfer& ctx, const char* path) {
    if (ctx.active) {
        error_box(trToBuffer(kBusyText));
        return false;
    }
    if (std::strlen(path ? path : "") >= sizeof ctx.file_name) {
        error_box(trToBuffer(kPathTooLongText));
        set_error(ctx, "%s", kPathTooLongText);
        return false;
    }
    return true;
}

void note_stop_reason(ZmodemTransfer& ctx) {
    // A cancel heard where it tells more (before the data, at the end) has said so already.
    if (ctx.receiver_cancelled && !ctx.last_error[0])
        set_error(ctx, kReceiverCancelledText, sending_name(ctx));
    else if (ctx.receiver_gone && !ctx.last_error[0])
        set_error(ctx, RECEIVER_GONE_TEXT, sending_name(ctx));
    else if (ctx.link_stalled)
        set_error(ctx, kHostStoppedTakingText, sending_name(ctx));
    else if (ctx.link_failed)
        set_error(ctx, "%s", kLinkLostText);
    else if (ctx.abort_request && !ctx.last_error[0])
        set_error(ctx, "%s", kCancelledText);
}

// The end of a transfer: bytes read past a successful end are the host's next output and go to
// the screen. After a failure or a cancel the peer's data may still be on its way: the session
// goes back to the window at once, and what comes is dropped until the line has been quiet (or
// the user types, whose echo must show); then the host's text that followed the peer's end is
// shown. The last piece the transfer read goes through the same judge: it may hold the start of
// that text, or (when no sender ever answered) the host's text itself. The line leaves binary
// mode once the peer program has gone: when the line has been quiet after the end.
void end_on_the_line(ZmodemTransfer& ctx, bool receive) {
    if (ctx.exit_code != 0) {
        if (!ctx.link_failed) {
            const bool zmodem =
                receive ? ctx.zmodem_in_use : !ctx.no_zmodem && !ctx.xmodem_send;
            // A ZMODEM sender streams its data and the stop may fall anywhere in it, as it may
            // when the sender was never heard. A block sender stopped after a block it got no
            // answer to waits; a receiver sends only answers and headers: past what the engine
            // took, both are between frames.
            const bool in_data = receive && !ctx.stopped_between_blocks;
            const uint32_t from = receive && !in_data ? ctx.in_pos : 0;
            drop_peer_data_until_quiet(zmodem ? PeerFraming::zmodem : PeerFraming::blocks,
                                       in_data ? PeerPlace::in_data : PeerPlace::between_frames,
                                       ctx.in_buffer + from, static_cast<int>(ctx.in_count - from),
                                       kQuietLineMs, kQuietWaitLongestMs, true);
            ctx.in_pos = ctx.in_count = 0;
            return;
        }
        transfer_link().end_binary();
        ctx.in_pos = ctx.in_count = 0;
        return;
    }
    end_binary_once_the_peer_has_gone(kQuietLineMs, kQuietWaitLongestMs);
    if (ctx.in_pos < ctx.in_count) {
        const uint32_t from = ctx.in_pos;
        ctx.in_pos = ctx.in_count;
        hook::sys_display_start_put_text();
        emulate_host_data(ctx.in_buffer + from, static_cast<int>(ctx.in_count - from));
        hook::sys_display_end_put_text();
    }
    ctx.in_pos = ctx.in_count = 0;
}

}  // namespace

int zm_start_send(ZmodemTransfer& ctx, int protocol, const char* path) {
    if (!may_start(ctx, path))
        return 0;
    copy_text(ctx.file_name, sizeof ctx.file_name, path ? path : "");
    const char* program = protocol == 0 ? "sx" : protocol == 2 ? "sb" : "sz";
    const char* argv[] = {program, ctx.file_name, nullptr};
    settle_the_last_transfers_end();
    process_pending_events();
    zm_reset_context(ctx);
    ctx.file_number = 1;
    const std::string file = ctx.file_name;
    argv[1] = file.c_str();
    zm_sz_main(ctx, 2, argv);
    end_on_the_line(ctx, false);
    return ctx.exit_code == 0 ? 1 : 0;
}

int zm_start_receive(ZmodemTransfer& ctx, int protocol, const char* path, bool text) {
    if (!may_start(ctx, path))
        return 0;
    copy_text(ctx.file_name, sizeof ctx.file_name, path ? path : "");
    const std::string file = ctx.file_name;
    const char* argv[3] = {nullptr, nullptr, nullptr};
    int argc = 1;
    if (protocol == 0) {
        argv[0] = "rx";
        if (!file.empty() && file != "*")
            argv[argc++] = file.c_str();
    } else if (protocol == 2) {
        argv[0] = "rb";
    } else {
        argv[0] = "rz";
        if (text)
            argv[argc++] = "-a";
    }
    settle_the_last_transfers_end();
    zm_reset_context(ctx);
    ctx.file_number = 0;
    std::string why;
    if (!receive_begin(&ctx.batch, file, protocol != 0, &why)) {
        set_error(ctx, "%s", why.c_str());
        ctx.exit_code = 1;
        return 0;
    }
    zm_rz_main(ctx, argc, argv);
    end_on_the_line(ctx, true);
    return ctx.exit_code == 0 ? 1 : 0;
}

void zm_show_host_text(ZmodemTransfer& ctx) {
    const std::string text = std::move(ctx.held_host_text);
    ctx.held_host_text.clear();
    if (text.empty())
        return;
    hook::sys_display_start_put_text();
    emulate_host_data(reinterpret_cast<const uint8_t*>(text.data()),
                      static_cast<int>(text.size()));
    hook::sys_display_end_put_text();
}

void zm_peer_has_spoken(ZmodemTransfer& ctx) {
    // Asked before the peer program has saved its terminal's modes (a command typed and the
    // transfer started at once), the host would change them first; the program would put back
    // the changed ones as it leaves, after which giving the mode back no longer mends them.
    if (!ctx.binary_asked) {
        ctx.binary_asked = true;
        transfer_link().begin_binary();
    }
}

void zm_request_abort(ZmodemTransfer& ctx) { ctx.abort_request = true; }

bool zm_is_active(const ZmodemTransfer& ctx) { return ctx.active; }

void zm_update_progress(ZmodemTransfer& ctx) {
    const bool at_end = ctx.file_size > 0 && ctx.bytes_transferred >= ctx.file_size;
    if (!ctx.progress_pacing.due(ctx.file_number, at_end))
        return;
    sys_update_transfer_progress(nullptr, ctx.file_name, ctx.progress_steps, ctx.file_size,
                                 ctx.bytes_transferred, ctx.error_count, ctx.file_number);
}

int zm_abort_transfer(ZmodemTransfer& ctx) {
    note_stop_reason(ctx);
    zm_rx_close(ctx, false);
    close_send_file(ctx);
    // Nothing more is read here: what the peer still sends, and the host's text after its end,
    // go through the drop at the end of the transfer, so that none of that text is lost.
    zm_cancel(ctx);
    ctx.abort_request = false;
    ctx.out_count = 0;
    return -1;
}

ZmodemTransfer& zm_sz_main(ZmodemTransfer& ctx, int argc, const char* const* argv) {
    ctx.active = true;
    const std::string program = program_of(argv[0]);
    if (program == "sb") {
        ctx.no_zmodem = true;
        ctx.block_length = 1024;
    } else if (program == "sx") {
        ctx.xmodem_send = true;
    }
    ctx.program_name = program == "sb" ? "sb" : program == "sx" ? "sx" : "sz";
    ctx.receive_timeout = 600;
    const int first = read_options(ctx, argc, argv);
    if (!ctx.xmodem_send && !ctx.no_zmodem) {
        uint8_t h[4] = {0x80, 0, 0, 0};
        zm_send_hex_header(ctx, 4, ZRQINIT, h);
    }
    if (zm_tx_batch(ctx, argc - first, argv + first) != 0) {
        ctx.exit_code = 1;
        note_stop_reason(ctx);
        if (ctx.watching_receiver && (ctx.receiver_cancelled || ctx.receiver_gone))
            std::strncat(ctx.last_error, kShellLineText,
                         sizeof ctx.last_error - std::strlen(ctx.last_error) - 1);
        zm_cancel(ctx);
    }
    close_send_file(ctx);
    ctx.active = false;
    return ctx;
}

ZmodemTransfer& zm_rz_main(ZmodemTransfer& ctx, int argc, const char* const* argv) {
    ctx.active = true;
    ctx.receive_timeout = 100;
    const std::string program = program_of(argv[0]);
    if (program == "rz") {
        ctx.batch_receive = true;
    } else if (program == "rb") {
        ctx.batch_receive = true;
        ctx.no_zmodem = true;
    } else if (program == "rc") {
        ctx.crc_mode = true;
    }
    const int first = read_options(ctx, argc, argv);
    if (zm_receive_files(ctx, argc - first, argv + first) != 0) {
        ctx.exit_code = 1;
        note_stop_reason(ctx);
        zm_cancel(ctx);
    }
    zm_rx_close(ctx, false);
    ctx.active = false;
    return ctx;
}

bool zm_plain_name(const char* sender_name, bool with_attributes, char* out, int size) {
    const std::string name = host_plain_name(offered_name(sender_name, with_attributes));
    if (host_name_refusal(name) || static_cast<int>(name.size()) >= size)
        return false;
    std::memcpy(out, name.c_str(), name.size() + 1);
    return true;
}

// ---- The process's context, for the window side.

int zm_start_send_file(int protocol, const char* path) {
    return zm_start_send(zm_context(), protocol, path);
}

int zm_start_receive_file(int protocol, const char* path, int text) {
    return zm_start_receive(zm_context(), protocol, path, text != 0);
}

void zm_request_abort_current() { zm_request_abort(zm_context()); }

bool zm_is_active_current() { return the_context && the_context->active; }

const char* zm_skip_note_current() {
    static std::string text;
    text = the_context ? receive_missing_text(the_context->batch) : std::string();
    return text.c_str();
}

const char* zm_place_note_current() {
    static std::string text;
    text = the_context ? receive_place_text(the_context->batch) : std::string();
    return text.c_str();
}

const char* zm_last_error_current() {
    static std::string text;
    if (!the_context)
        return "";
    text = the_context->last_error;
    const std::string kept = receive_kept_part_text(the_context->received);
    if (!kept.empty())
        text += (text.empty() ? "" : "; ") + kept;
    return text.c_str();
}

void zm_term() {}
