#include "transfer/kermit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/clock.h"
#include "display/display_hooks.h"
#include "settings/message_box.h"
#include "display/status_line.h"
#include "display/transfer_front_end.h"
#include "settings/translation.h"
#include "engine/host_data.h"
#include "engine/term_modes.h"
#include "settings/host_files.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"
#include "settings/utf8_cut.h"
#include "transfer/kermit_packets.h"
#include "transfer/peer_end.h"
#include "transfer/progress_pacing.h"
#include "transfer/transfer_link.h"

namespace {

// ---- Data.

enum KermitState : int {
    STATE_IDLE = 0,
    STATE_RECV_WAIT = 1,  // "S", "F" or "B" expected (also after a GET request)
    STATE_RECV_FILE = 2,  // "A", "D" or "Z" expected
    STATE_SEND_INIT = 3,
    STATE_GET_INIT = 4,
    STATE_SEND_NAME = 5,
    STATE_SEND_DATA = 6,
    STATE_SEND_EOF = 7,
    STATE_SEND_BREAK = 8,
};

constexpr int FILE_BUFFER_SIZE = 10240;
// After a failure or a cancel, the host's bytes are dropped until the line has been quiet this
// long (at most for the longest time).
constexpr int KERMIT_QUIET_LINE_MS = 500;
constexpr int KERMIT_QUIET_WAIT_LONGEST_MS = 20000;
constexpr int HOST_ERROR_TEXT_MAX = 300;
// Printable bytes of the host's own text, where an answer to our packet should come, that may
// show the host's Kermit has gone: it has when no answer follows them within the answer's time.
constexpr int HOST_TEXT_BYTES = 2;
// Our Send-Init: MAXL 94, TIME 10, no padding, PADC NUL, EOL CR, QCTL "#", then QBIN, CHKT "1"
// and REPT "~".
constexpr char OWN_INIT_HEAD[] = "~* @-#";
constexpr Term_Mode_Type MODE_SEVEN_BIT_CLASS = 291;

constexpr const char* kStopSendText = "Stop Kermit Send File";
constexpr const char* kStopReceiveText = "Stop Kermit receive File";
constexpr const char* kCanNotOpenText = "Can not open the file \"%s\": %s";
constexpr const char* kFinishSendText = "Finish Kermit File Send";
constexpr const char* kFinishReceiveText = "Finish Kermit File Recv";
constexpr const char* kHostErrorText =
    "Kermit file transfer failed with the following host error message:";
constexpr const char* kReplaceText = "The file \"%s\" exists. Replace it?";
constexpr const char* kTimedOutText = "Timed out: the host does not answer";
constexpr const char* kSendTimedOutText = "Timed out sending \"%s\": the host does not answer";
constexpr const char* kRetriesText = "Too many retries";
constexpr const char* kSendRetriesText = "Too many retries sending \"%s\"";

// The host's text between answers is let through to the screen: the rest of its line, and then
// the line ends after it.
enum class Passing { none, text, line_end };

struct Slot {
    bool filled = false;
    int seq = 0;
    int length = 0;
    uint8_t data[KERMIT_BUFFER_SIZE];
};

struct KermitTransfer {
    bool active = false;
    int result = 0;
    int state = STATE_IDLE;
    // Agreed in the Send-Init exchange.
    int peer_max = 94;
    int peer_time = 5;
    uint8_t eol = 13;
    KermitPrefixes prefixes;
    uint8_t own_qbin = '&';
    int check_type = 1;
    bool long_packets = false;
    bool windows = false;
    int window = 0;
    bool parity = false;  // the host's bytes carry a parity bit
    // Sequence numbers: of our last numbered packet, of our next one, and as the receiver the
    // one expected next (the low edge of the window).
    int last_seq = 0;
    int next_seq = 0;
    int low = 0;
    // Progress and retries.
    int64_t bytes = 0;
    int64_t packets = 0;
    int64_t size = 0;
    int64_t errors = 0;
    ProgressPacing progress_pacing;
    int retries = 0;
    int64_t waiting_since = 0;
    // The bytes outside a packet since the last packet either way, while ours waits for its
    // answer and they are not yet known to be the host's own text: on a noisy line they may be
    // an answer whose MARK was spoiled.
    std::string stray;
    // The printable bytes of the host's own text since our packet went or was last answered,
    // and when the first of them (or of the stray bytes) came.
    int host_text = 0;
    int64_t text_since = 0;
    Passing passing = Passing::none;
    bool get_pending = false;  // the "R" of a GET is not answered yet
    int gap_nak = -1;          // the missing packet already asked for again
    bool binary_asked = false;
    std::string requested;  // the receive name given at the start
    std::string local;      // the file on this side
    std::string host;       // the host file a GET asks for
    // Where the receive's files go and which did not arrive; the file being received, and
    // whether the one the host offers now is being passed over.
    ReceiveBatch batch;
    ReceiveFile received;
    bool skipping = false;
    int write_error = 0;  // errno of the last write to the received file that failed
    FILE* send_file = nullptr;
    int read_count = 0;
    int read_pos = 0;
    bool file_ended = false;
    KermitScanner scanner;
    uint8_t file_buffer[FILE_BUFFER_SIZE];
    uint8_t tx[KERMIT_BUFFER_SIZE];
    int tx_length = 0;
    uint8_t reply[KERMIT_BUFFER_SIZE];
    uint8_t field[KERMIT_BUFFER_SIZE];
    uint8_t decoded[KERMIT_DECODE_BUFFER];
    Slot window_slots[KERMIT_WINDOW_MAX];
};

std::unique_ptr<KermitTransfer> record;
// Host text from an earlier read is being shown: the emulation's bytes are not ours.
bool showing_held_text = false;

void reset_kermit() {
    if (record) {
        if (record->send_file)
            std::fclose(record->send_file);
        if (record->received.fd >= 0)
            ::close(record->received.fd);
    }
    record.reset();
}
const ProcessStateReset reset_kermit_state{&reset_kermit};

KermitTransfer& rec() {
    if (!record)
        record = std::make_unique<KermitTransfer>();
    return *record;
}

bool is_sender(const KermitTransfer& k) {
    return k.state >= STATE_SEND_INIT || k.get_pending;
}

const uint8_t* bytes_of(const std::string& text) {
    return reinterpret_cast<const uint8_t*>(text.data());
}

// ---- Sending packets.

void send_raw(const uint8_t* bytes, int length) {
    int done = 0;
    for (int tries = 0; done < length && tries < 100; ++tries) {
        const int n = transfer_link().write(bytes + done, length - done);
        if (n < 0)
            return;
        done += n;
    }
}

void restart_wait(KermitTransfer& k) {
    k.waiting_since = clock_now_ms();
    k.stray.clear();
    k.host_text = 0;
    k.text_since = 0;
}

void send_numbered(KermitTransfer& k, char type, const uint8_t* data, int length) {
    k.tx_length = kermit_build_packet(k.tx, k.next_seq, type, data, length, k.check_type, k.eol);
    k.last_seq = k.next_seq;
    k.next_seq = (k.next_seq + 1) % 64;
    send_raw(k.tx, k.tx_length);
    restart_wait(k);
}

void send_reply(KermitTransfer& k, char type, int seq, const uint8_t* data, int length) {
    const int n = kermit_build_packet(k.reply, seq, type, data, length, k.check_type, k.eol);
    send_raw(k.reply, n);
}

void ack(KermitTransfer& k, int seq) { send_reply(k, 'Y', seq, nullptr, 0); }
void nak(KermitTransfer& k, int seq) { send_reply(k, 'N', seq, nullptr, 0); }

void resend(KermitTransfer& k) {
    ++k.errors;
    ++k.retries;
    send_raw(k.tx, k.tx_length);
    restart_wait(k);
}

// A new file, its end and an error are shown at once (at_once); the packets between them paced.
void report_progress(KermitTransfer& k, bool at_once) {
    if (!k.progress_pacing.due(0, at_once))
        return;
    sys_update_transfer_progress(nullptr, k.local.c_str(), k.packets, k.size, k.bytes, k.errors,
                                 1);
}

// The part of a path after its last "/", "\" or ":".
std::string base_name(const std::string& path) {
    const std::string::size_type at = path.find_last_of("/\\:");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// ---- Ending.

void close_files(KermitTransfer& k) {
    if (k.send_file) {
        std::fclose(k.send_file);
        k.send_file = nullptr;
    }
    // A file left unfinished keeps its part, known as ours for a later receive.
    if (k.received.fd >= 0) {
        k.received.written = k.bytes;
        receive_close(&k.batch, &k.received, false);
    }
}

// The line goes back to what it was before the transfer asked for binary mode.
void end_binary(KermitTransfer& k) {
    if (k.binary_asked) {
        k.binary_asked = false;
        transfer_link().end_binary();
    }
}

// After a failure the host's packets still on their way are dropped; the host's text that
// follows them is the screen's. That text may have begun already: seen, between packets.
void finish(KermitTransfer& k, bool ok, const std::string& reason = std::string(),
            const uint8_t* seen = nullptr, int seen_length = 0) {
    close_files(k);
    k.state = STATE_IDLE;
    k.active = false;
    k.get_pending = false;
    k.result = ok ? 1 : 0;
    // The peer's packets still on their way are no output for the screen; the host's text after
    // its last packet is. The line leaves binary mode once the peer has gone.
    if (ok && k.binary_asked) {
        end_binary_once_the_peer_has_gone(KERMIT_QUIET_LINE_MS, KERMIT_QUIET_WAIT_LONGEST_MS);
        k.binary_asked = false;
    } else if (!ok) {
        drop_peer_data_until_quiet(PeerFraming::kermit,
                                   seen ? PeerPlace::between_frames : PeerPlace::in_data, seen,
                                   seen_length, KERMIT_QUIET_LINE_MS,
                                   KERMIT_QUIET_WAIT_LONGEST_MS, k.binary_asked);
        k.binary_asked = false;
    }
    std::string text = reason;
    const std::string kept = ok ? std::string() : receive_kept_part_text(k.received);
    if (!kept.empty())
        text += (text.empty() ? "" : "; ") + kept;
    const std::string missing = receive_missing_text(k.batch);
    const std::string place = receive_place_text(k.batch);
    sys_end_transfer_notice(ok, text.empty() ? nullptr : text.c_str(), missing.c_str(),
                            place.c_str());
}

// Gives up: "E" with the reason to the host, then the end.
void fail(KermitTransfer& k, const std::string& reason) {
    send_numbered(k, 'E', reinterpret_cast<const uint8_t*>(reason.data()),
                  static_cast<int>(std::min<size_t>(reason.size(), KERMIT_SHORT_DATA_MAX - 2)));
    finish(k, false, reason);
}

// A reason for giving up, naming the file when it is ours that goes.
std::string give_up_text(const KermitTransfer& k, const char* text, const char* sending_text) {
    if (is_sender(k) && !k.get_pending)
        return trFillIn(sending_text, base_name(k.local).c_str(), nullptr);
    return trToBuffer(text);
}

// One more retry; false when the limit is passed and the transfer has ended.
bool count_retry(KermitTransfer& k) {
    if (k.retries <= KERMIT_RETRY_LIMIT)
        return true;
    fail(k, give_up_text(k, kRetriesText, kSendRetriesText));
    return false;
}

// Our packet waits for the host Kermit's answer, and a live one sends nothing else meanwhile.
// While our first Send-Init waits, the host may still show the greeting of the Kermit just
// started, or the echo of the command that started it.
bool awaits_only_answers(const KermitTransfer& k) {
    switch (k.state) {
        case STATE_SEND_INIT: return k.retries > 0;
        case STATE_SEND_NAME:
        case STATE_SEND_DATA:
        case STATE_SEND_EOF:
        case STATE_SEND_BREAK: return true;
        default: return false;
    }
}

bool is_printable(uint8_t b) { return b >= 0x20 && b < 0x7F; }

// What the stray bytes are.
enum class Stray {
    none,    // nothing of them yet
    maybe,   // so far the start of an answer whose MARK was spoiled
    answer,  // such an answer, whole and checked: the line spoils, the host's Kermit is there
    text,    // the host's own text (a shell's prompt or echo, a job notice, a wall line)
};

// The stray bytes read as an answer from `at` on. Every field of a packet is printable, and an
// answer to our short packets is a short one.
Stray judge_from(const KermitTransfer& k, size_t at) {
    const std::string& b = k.stray;
    if (b.size() <= at)
        return Stray::maybe;
    const int length = kermit_unchar(static_cast<uint8_t>(b[at]));
    const size_t whole = at + 1 + static_cast<size_t>(std::max(length, 0));
    if (length < 3 || length > KERMIT_SHORT_MAX || b.size() > whole)
        return Stray::text;
    for (size_t i = at; i < b.size(); ++i)
        if (!is_printable(static_cast<uint8_t>(b[i])))
            return Stray::text;
    if (b.size() < whole)
        return Stray::maybe;
    KermitPacket p;
    const bool ok = kermit_check_packet(bytes_of(b) + at, static_cast<int>(whole - at),
                                        k.check_type, &p);
    return ok && (p.type == 'Y' || p.type == 'N') ? Stray::answer : Stray::text;
}

// Line noise drops an answer's MARK or turns it into another byte; the rest of the answer is
// whole.
Stray judge_stray(const KermitTransfer& k) {
    if (k.stray.empty())
        return Stray::none;
    const Stray dropped = judge_from(k, 0);
    const Stray changed = judge_from(k, 1);
    if (dropped == Stray::answer || changed == Stray::answer)
        return Stray::answer;
    if (dropped == Stray::maybe || changed == Stray::maybe)
        return Stray::maybe;
    return Stray::text;
}

int printable_count(const std::string& bytes) {
    int n = 0;
    for (const char c : bytes)
        n += is_printable(static_cast<uint8_t>(c)) ? 1 : 0;
    return n;
}

// Enough of the host's own text has come in place of an answer: no packet of ours goes until
// the answer comes or the send ends.
bool has_host_text(const KermitTransfer& k) {
    return k.host_text + printable_count(k.stray) >= HOST_TEXT_BYTES;
}

// The stray bytes are the host's text, the last of them at `last` in the piece being read: the
// piece is given back to the screen from their first byte on, and the rest of their line follows
// them there. Answers the bytes of the piece taken before them. Those that came in an earlier
// piece are shown now.
int let_text_through(KermitTransfer& k, int last) {
    const int first = last + 1 - static_cast<int>(k.stray.size());
    k.host_text += printable_count(k.stray);
    if (first < 0) {
        std::string held = k.stray.substr(0, static_cast<size_t>(-first));
        showing_held_text = true;
        process_seen_host_data(reinterpret_cast<uint8_t*>(held.data()),
                               static_cast<int>(held.size()), get_term_mode(TM_EMULATION_CLASS));
        showing_held_text = false;
    }
    k.stray.clear();
    k.passing = Passing::text;
    return std::max(first, 0);
}

// The host's Kermit has gone (killed, or never there): its text came and no answer within the
// answer's time. Whatever we send now reaches the shell as a command line, so nothing more goes,
// and what of the text was still held is the screen's.
void end_at_host_text(KermitTransfer& k) {
    const std::string held = k.stray;
    finish(k, false, trFillIn(RECEIVER_GONE_TEXT, base_name(k.local).c_str(), nullptr),
           bytes_of(held), static_cast<int>(held.size()));
}

// Starts an exchange: everything but the host's settings goes back to its initial value.
void start(KermitTransfer& k) {
    settle_the_last_transfers_end();
    close_files(k);
    k.active = true;
    k.result = 0;
    k.state = STATE_IDLE;
    k.check_type = 1;
    k.prefixes = KermitPrefixes{};
    k.prefixes.qbin = '&';
    k.prefixes.rept = '~';
    k.eol = 13;
    k.parity = false;
    k.passing = Passing::none;
    k.long_packets = k.windows = false;
    k.window = 0;
    k.last_seq = 63;
    k.next_seq = 0;
    k.low = 0;
    k.bytes = k.packets = k.size = k.errors = 0;
    k.progress_pacing = ProgressPacing{};
    k.retries = 0;
    k.get_pending = false;
    k.gap_nak = -1;
    k.binary_asked = false;
    k.batch = ReceiveBatch();
    k.received = ReceiveFile();
    k.skipping = false;
    k.read_count = k.read_pos = 0;
    k.file_ended = false;
    kermit_scan_reset(k.scanner);
    for (Slot& s : k.window_slots)
        s.filled = false;
    restart_wait(k);
}

// A start while a transfer runs stops that one and starts nothing.
int stop_running(KermitTransfer& k, const char* text) {
    status_set_message(trToBuffer(text));
    k.active = false;
    k.state = STATE_IDLE;
    close_files(k);
    end_binary(k);
    sys_end_transfer_notice(false, trToBuffer(text));
    return 0;
}

void ask_for_binary(KermitTransfer& k) {
    if (!k.binary_asked) {
        k.binary_asked = true;
        transfer_link().begin_binary();
    }
}

// ---- Send-Init.

uint8_t own_qbin() {
    return is_term_mode_off(TM_EIGHT_BIT_DATA) || is_term_mode_on(MODE_SEVEN_BIT_CLASS) ? '&'
                                                                                        : 'N';
}

void send_init(KermitTransfer& k, char type) {
    k.own_qbin = own_qbin();
    uint8_t data[9];
    std::memcpy(data, OWN_INIT_HEAD, 6);
    data[6] = k.own_qbin;
    data[7] = '1';
    data[8] = '~';
    send_numbered(k, type, data, 9);
}

// The host's values of fields 1 to 6; absent fields take their defaults.
void take_peer_values(KermitTransfer& k, const uint8_t* d, int n) {
    const int maxl = n > 0 ? kermit_unchar(d[0]) : 0;
    k.peer_max = maxl > 9 && maxl <= KERMIT_SHORT_MAX ? maxl : 80;
    const int time = n > 1 ? kermit_unchar(d[1]) : -1;
    k.peer_time = time >= 0 ? time : 5;
    const int eol = n > 4 ? kermit_unchar(d[4]) : 13;
    k.eol = eol > 0 && eol < 32 ? static_cast<uint8_t>(eol) : 13;
    k.prefixes.qctl = n > 5 && kermit_is_printable(d[5]) ? d[5] : '#';
}

// Reads CAPAS and the fields after it from index 9; answers the index after the CAPAS bytes.
int take_capabilities(KermitTransfer& k, const uint8_t* d, int n) {
    int i = 9;
    k.long_packets = k.windows = false;
    k.window = 0;
    if (i < n) {
        const int capas = kermit_unchar(d[i]);
        k.long_packets = capas & 2;
        k.windows = capas & 4;
        while (i < n && (kermit_unchar(d[i]) & 1))
            ++i;
        ++i;
    }
    const int after = i;
    if (i < n) {
        if (k.windows)
            k.window = std::min(std::max(kermit_unchar(d[i]), 0), KERMIT_WINDOW_MAX);
        ++i;
    }
    // A window below 1 is no window.
    if (k.window < 1) {
        k.windows = false;
        k.window = 0;
    }
    if (i + 1 < n && k.long_packets) {
        const int x = 95 * kermit_unchar(d[i]) + kermit_unchar(d[i + 1]);
        if (x > 0)
            k.peer_max = std::min(x, KERMIT_LONG_MAX);
    }
    return after;
}

void on_send_init(KermitTransfer& k, const KermitPacket& p) {
    if (k.state != STATE_IDLE && k.state != STATE_RECV_WAIT) {
        nak(k, k.low);
        return;
    }
    k.get_pending = false;
    const uint8_t* d = p.data;
    const int n = p.length;
    take_peer_values(k, d, n);
    uint8_t answer[16];
    std::memcpy(answer, OWN_INIT_HEAD, 6);
    int a = 6;
    k.prefixes.qbin = 0;
    if (n > 6) {
        const uint8_t q = d[6];
        if (q == 'Y') {
            const uint8_t own = own_qbin();
            k.prefixes.qbin = own == '&' ? own : 0;
            answer[a++] = own;
        } else if (q != 'N' && kermit_is_printable(q)) {
            k.prefixes.qbin = q;
            answer[a++] = 'Y';
        } else {
            answer[a++] = 'N';
        }
    }
    int agreed_check = 1;
    if (n > 7) {
        agreed_check = d[7] >= '1' && d[7] <= '3' ? d[7] - '0' : 1;
        answer[a++] = static_cast<uint8_t>('0' + agreed_check);
    }
    k.prefixes.rept = 0;
    if (n > 8) {
        if (kermit_is_printable(d[8]) && d[8] != k.prefixes.qctl && d[8] != k.prefixes.qbin)
            k.prefixes.rept = d[8];
        answer[a++] = k.prefixes.rept ? k.prefixes.rept : '~';
    }
    if (n > 9) {
        const int after = take_capabilities(k, d, n);
        answer[a++] = static_cast<uint8_t>(
            kermit_tochar(8 + (k.long_packets ? 2 : 0) + (k.windows ? 4 : 0)));
        if (after < n)
            answer[a++] = static_cast<uint8_t>(kermit_tochar(k.window));
        if (after + 2 < n) {
            answer[a++] = '~';
            answer[a++] = '~';
        }
    }
    k.check_type = 1;
    k.last_seq = p.seq;
    k.low = (p.seq + 1) % 64;
    k.state = STATE_RECV_WAIT;
    ask_for_binary(k);
    send_reply(k, 'Y', p.seq, answer, a);
    k.check_type = agreed_check;
}

// The host's answer to our "S" or "I".
void on_init_ack(KermitTransfer& k, const KermitPacket& p) {
    const uint8_t* d = p.data;
    const int n = p.length;
    take_peer_values(k, d, n);
    k.prefixes.qbin = 0;
    if (n > 6) {
        const uint8_t q = d[6];
        if (q == 'Y')
            k.prefixes.qbin = k.own_qbin == '&' ? '&' : 0;
        else if (q != 'N' && kermit_is_printable(q) && k.own_qbin == '&')
            k.prefixes.qbin = q;
    }
    int agreed_check = 1;
    if (n > 7 && d[7] >= '1' && d[7] <= '3')
        agreed_check = d[7] - '0';
    k.prefixes.rept = n > 8 && d[8] == '~' ? '~' : 0;
    // We offered neither long packets nor windows: nothing of CAPAS counts for our sending.
    k.long_packets = k.windows = false;
    k.window = 0;
    k.check_type = agreed_check;
    ask_for_binary(k);
}

// ---- Sending a file.

// The data a short packet to the host may carry.
int short_capacity(const KermitTransfer& k) {
    const int c = kermit_check_length(k.check_type);
    return std::max(0, std::min(k.peer_max, KERMIT_SHORT_MAX) - c - 2);
}

void send_next(KermitTransfer& k) {
    const int capacity = short_capacity(k);
    int used = 0;
    for (;;) {
        if (k.read_pos == k.read_count && !k.file_ended) {
            const size_t got = std::fread(k.file_buffer, 1, sizeof k.file_buffer, k.send_file);
            if (got == 0 && std::ferror(k.send_file)) {
                fail(k, "Can not read the file \"" + k.local + "\": " + std::strerror(errno));
                return;
            }
            hook::sys_translate_to_host(reinterpret_cast<char*>(k.file_buffer),
                                        static_cast<int>(got));
            k.read_count = static_cast<int>(got);
            k.read_pos = 0;
            k.file_ended = got == 0;
        }
        if (k.read_pos == k.read_count)
            break;
        int taken = 0;
        used += kermit_encode_data(k.prefixes, k.file_buffer + k.read_pos,
                                   k.read_count - k.read_pos, k.field + used, capacity - used,
                                   &taken);
        k.read_pos += taken;
        k.bytes += taken;
        if (k.read_pos < k.read_count || capacity - used <= 0)
            break;
    }
    ++k.packets;
    report_progress(k, used == 0);
    if (used == 0) {
        close_files(k);
        k.state = STATE_SEND_EOF;
        send_numbered(k, 'Z', nullptr, 0);
        status_set_message(trToBuffer(kFinishSendText));
        return;
    }
    k.state = STATE_SEND_DATA;
    send_numbered(k, 'D', k.field, used);
}

void on_ack(KermitTransfer& k, const KermitPacket& p) {
    if (!is_sender(k) || k.get_pending) {
        // A GET waits for the host's "S"; other answers are not ours.
        return;
    }
    // An answer to an older packet: the host has it twice, ours goes again at the time-out.
    if (p.seq != k.last_seq)
        return;
    k.retries = 0;
    switch (k.state) {
        case STATE_SEND_INIT: {
            on_init_ack(k, p);
            const std::string name = base_name(k.local);
            int taken = 0;
            const int n = kermit_encode_data(k.prefixes, bytes_of(name),
                                             static_cast<int>(name.size()), k.field,
                                             short_capacity(k), &taken);
            k.state = STATE_SEND_NAME;
            send_numbered(k, 'F', k.field, n);
            break;
        }
        case STATE_GET_INIT: {
            on_init_ack(k, p);
            k.next_seq = 0;
            k.state = STATE_RECV_WAIT;
            k.get_pending = true;
            int taken = 0;
            const int n = kermit_encode_data(k.prefixes, bytes_of(k.host),
                                             static_cast<int>(k.host.size()), k.field,
                                             short_capacity(k), &taken);
            send_numbered(k, 'R', k.field, n);
            break;
        }
        case STATE_SEND_NAME:
        case STATE_SEND_DATA:
            if (p.length > 0 && (p.data[0] == 'X' || p.data[0] == 'Z')) {
                fail(k, "The host stopped the file");
                return;
            }
            send_next(k);
            break;
        case STATE_SEND_EOF:
            k.state = STATE_SEND_BREAK;
            send_numbered(k, 'B', nullptr, 0);
            break;
        case STATE_SEND_BREAK: finish(k, true); break;
        default: break;
    }
}

void on_nak(KermitTransfer& k, const KermitPacket& p) {
    if (!is_sender(k))
        return;
    // A NAK of the packet after ours says ours arrived.
    if (p.seq == (k.last_seq + 1) % 64 && !k.get_pending && k.state != STATE_SEND_INIT &&
        k.state != STATE_GET_INIT) {
        KermitPacket as_ack = p;
        as_ack.seq = k.last_seq;
        as_ack.length = 0;
        on_ack(k, as_ack);
        return;
    }
    resend(k);
    count_retry(k);
}

// ---- Receiving a file.

bool write_decoded(void* context, uint8_t* bytes, int count) {
    KermitTransfer& k = *static_cast<KermitTransfer*>(context);
    hook::sys_translate_from_host(reinterpret_cast<char*>(bytes), count);
    int done = 0;
    while (done < count) {
        const ssize_t n = ::write(k.received.fd, bytes + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing without an error has found no room.
            k.write_error = n < 0 ? errno : ENOSPC;
            return false;
        }
        done += static_cast<int>(n);
    }
    return true;
}

// Decodes and writes a data field; false (and the transfer ended) when the write failed.
bool store_data(KermitTransfer& k, const uint8_t* data, int length) {
    k.write_error = 0;
    const int n = kermit_decode_data(k.prefixes, data, length, k.decoded, &write_decoded, &k);
    if (n < 0) {
        fail(k, "Can not write the file \"" + k.received.path + "\": " +
                    std::strerror(k.write_error ? k.write_error : EIO));
        return false;
    }
    k.bytes += n;
    ++k.packets;
    return true;
}

// How far seq lies after the expected one, and before it (both modulo 64).
int ahead_of_low(const KermitTransfer& k, int seq) { return (seq - k.low + 64) % 64; }
int behind_low(const KermitTransfer& k, int seq) { return (k.low - seq + 64) % 64; }
int window_of(const KermitTransfer& k) { return k.windows ? k.window : 1; }

// A packet we answered already whose answer the host did not get.
bool is_repeat(const KermitTransfer& k, int seq) {
    const int back = behind_low(k, seq);
    return back >= 1 && back <= window_of(k);
}

// Acknowledges with data: "N" to an attribute packet refuses the file, "X" to a data packet
// asks the host to stop sending it; either way it ends the file with a discarding "Z".
void ack_with(KermitTransfer& k, int seq, char answer) {
    const uint8_t data = static_cast<uint8_t>(answer);
    send_reply(k, 'Y', seq, &data, 1);
}

void on_file_header(KermitTransfer& k, const KermitPacket& p) {
    if (k.state == STATE_RECV_FILE && is_repeat(k, p.seq)) {
        ack(k, p.seq);
        return;
    }
    if (k.state != STATE_RECV_WAIT || p.seq != k.low) {
        nak(k, k.low);
        return;
    }
    const int n = kermit_decode_data(k.prefixes, p.data, p.length, k.decoded, nullptr, nullptr);
    std::string host_name(reinterpret_cast<const char*>(k.decoded), static_cast<size_t>(n));
    while (!host_name.empty() && host_name.back() == ' ')
        host_name.pop_back();
    close_files(k);
    // Where the file goes, and whether an existing one may be replaced, is decided by the
    // receive rules. A file that may not come is passed over; the batch goes on.
    ReceiveOffer offer;
    offer.peer_name = host_name;
    offer.question = kReplaceText;
    std::string why;
    k.skipping = !receive_open(&k.batch, offer, &k.received, &why);
    if (!k.skipping)
        k.local = k.received.path;
    k.state = STATE_RECV_FILE;
    k.last_seq = p.seq;
    k.low = (p.seq + 1) % 64;
    for (Slot& s : k.window_slots)
        s.filled = false;
    k.bytes = k.packets = k.size = 0;
    ack(k, p.seq);
    report_progress(k, true);
}

void on_attributes(KermitTransfer& k, const KermitPacket& p) {
    if (k.state == STATE_RECV_FILE && is_repeat(k, p.seq)) {
        ack(k, p.seq);
        return;
    }
    if (k.state != STATE_RECV_FILE || p.seq != k.low) {
        nak(k, k.low);
        return;
    }
    k.low = (p.seq + 1) % 64;
    if (k.skipping) {
        ack_with(k, p.seq, 'N');
        return;
    }
    for (int i = 0; i + 1 < p.length;) {
        const uint8_t tag = p.data[i];
        const int length = kermit_unchar(p.data[i + 1]);
        if (length < 0 || i + 2 + length > p.length)
            break;
        if (tag == '1') {
            const std::string value(reinterpret_cast<const char*>(p.data + i + 2),
                                    static_cast<size_t>(length));
            k.size = std::strtoll(value.c_str(), nullptr, 10);
        }
        i += 2 + length;
    }
    ack(k, p.seq);
    report_progress(k, true);
}

Slot* slot_of(KermitTransfer& k, int seq) {
    for (Slot& s : k.window_slots)
        if (s.filled && s.seq == seq)
            return &s;
    return nullptr;
}

void on_data(KermitTransfer& k, const KermitPacket& p) {
    if (k.state != STATE_RECV_FILE) {
        nak(k, k.low);
        return;
    }
    const int ahead = ahead_of_low(k, p.seq);
    if (ahead >= window_of(k)) {
        if (is_repeat(k, p.seq))
            ack(k, p.seq);
        else if (!k.windows)
            nak(k, k.low);
        return;
    }
    Slot* slot = slot_of(k, p.seq);
    for (Slot& s : k.window_slots)
        if (!slot && !s.filled)
            slot = &s;
    slot->filled = true;
    slot->seq = p.seq;
    slot->length = p.length;
    std::memcpy(slot->data, p.data, static_cast<size_t>(p.length));
    if (k.skipping) {
        // Nothing of a file passed over is kept.
        slot->filled = false;
        ack_with(k, p.seq, 'X');
        if (ahead == 0) {
            k.last_seq = k.low;
            k.low = (k.low + 1) % 64;
        }
        return;
    }
    ack(k, p.seq);
    // A gap: the missing packet is asked for once; the host's time-out covers a lost NAK.
    if (ahead > 0 && !slot_of(k, k.low) && k.gap_nak != k.low) {
        nak(k, k.low);
        k.gap_nak = k.low;
    }
    bool wrote = false;
    while (Slot* next = slot_of(k, k.low)) {
        next->filled = false;
        if (!store_data(k, next->data, next->length))
            return;
        k.last_seq = k.low;
        k.low = (k.low + 1) % 64;
        wrote = true;
    }
    if (wrote)
        report_progress(k, false);
}

void on_eof(KermitTransfer& k, const KermitPacket& p) {
    if (k.state == STATE_RECV_WAIT && is_repeat(k, p.seq)) {
        ack(k, p.seq);
        return;
    }
    if (k.state != STATE_RECV_FILE || p.seq != k.low) {
        // Also a "Z" after a gap: the missing packet is asked for again.
        nak(k, k.low);
        return;
    }
    for (Slot& s : k.window_slots)
        s.filled = false;
    const bool discard = p.length > 0 && p.data[0] == 'D';
    if (k.skipping) {
        k.skipping = false;
    } else {
        k.received.written = k.bytes;
        std::string why;
        if (!receive_close(&k.batch, &k.received, !discard, -1, &why)) {
            fail(k, "Can not finish the file \"" + k.received.path + "\": " + why);
            return;
        }
        if (discard) {
            fail(k, "The host discarded the file");
            return;
        }
    }
    k.last_seq = p.seq;
    k.low = (p.seq + 1) % 64;
    k.state = STATE_RECV_WAIT;
    ack(k, p.seq);
    report_progress(k, true);
}

void on_eot(KermitTransfer& k, const KermitPacket& p) {
    if (k.state != STATE_RECV_WAIT || p.seq != k.low) {
        nak(k, k.low);
        return;
    }
    status_set_message(trToBuffer(kFinishReceiveText));
    ack(k, p.seq);
    finish(k, true);
}

void on_error(KermitTransfer& k, const KermitPacket& p) {
    const std::string host_text(reinterpret_cast<const char*>(p.data),
                                static_cast<size_t>(p.length));
    std::string text = std::string(trToBuffer(kHostErrorText)) + "\n\n\"";
    const int room = HOST_ERROR_TEXT_MAX - static_cast<int>(text.size());
    text += host_text.substr(0, static_cast<size_t>(utf8_cut(host_text.c_str(), room)));
    text += "\"";
    finish(k, false, "the host says \"" + host_text + "\"");
    error_box(text.c_str());
}

// ---- The received packet.

void on_bad_packet(KermitTransfer& k) {
    ++k.errors;
    ++k.retries;
    if (is_sender(k)) {
        send_raw(k.tx, k.tx_length);
        restart_wait(k);
    } else {
        nak(k, k.low);
        k.gap_nak = k.low;
    }
    count_retry(k);
}

void on_packet(KermitTransfer& k, uint8_t* bytes, int count, bool high_bit) {
    KermitPacket p;
    bool ok = false;
    if (!k.parity)
        ok = kermit_check_packet(bytes, count, k.check_type, &p);
    if (!ok && (high_bit || k.parity)) {
        for (int i = 0; i < count; ++i)
            bytes[i] &= 0x7F;
        ok = kermit_check_packet(bytes, count, k.check_type, &p);
        if (ok)
            k.parity = true;
    }
    if (!ok) {
        on_bad_packet(k);
        return;
    }
    restart_wait(k);
    if (p.type != 'Y' && p.type != 'N')
        k.retries = 0;
    switch (p.type) {
        case 'S': on_send_init(k, p); break;
        case 'F': on_file_header(k, p); break;
        case 'A': on_attributes(k, p); break;
        case 'D': on_data(k, p); break;
        case 'Z': on_eof(k, p); break;
        case 'B': on_eot(k, p); break;
        case 'E': on_error(k, p); break;
        case 'Y': on_ack(k, p); break;
        case 'N': on_nak(k, p); break;
        default: nak(k, k.low); break;
    }
}

}  // namespace

// ---- Starts.

int kermit_send_file(const char* path) {
    KermitTransfer& k = rec();
    if (k.active)
        return stop_running(k, kStopSendText);
    k.result = 0;
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    struct stat st;
    if (file && ::fstat(fileno(file), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fclose(file);
        file = nullptr;
        errno = EISDIR;
    }
    if (!file) {
        const std::string text =
            trFillIn(kCanNotOpenText, path ? path : "", std::strerror(path ? errno : ENOENT));
        error_box(text.c_str());
        sys_end_transfer_notice(false, text.c_str());
        return 0;
    }
    start(k);
    k.local = path;
    k.requested.clear();
    k.send_file = file;
    k.size = ::fstat(fileno(file), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    k.state = STATE_SEND_INIT;
    send_init(k, 'S');
    return 1;
}

int kermit_receive_file(const char* name) {
    KermitTransfer& k = rec();
    if (k.active)
        return stop_running(k, kStopReceiveText);
    start(k);
    k.requested = name ? name : "";
    k.local = k.requested;
    std::string why;
    receive_begin(&k.batch, k.requested, true, &why);
    return 1;
}

int kermit_get_file(const char* name, const char* host_name) {
    KermitTransfer& k = rec();
    if (k.active)
        return stop_running(k, kStopSendText);
    start(k);
    k.requested = name ? name : "";
    k.local = k.requested;
    k.host = host_name ? host_name : "";
    std::string why;
    receive_begin(&k.batch, k.requested, true, &why);
    k.state = STATE_GET_INIT;
    send_init(k, 'I');
    return 1;
}

bool kermit_is_active() { return record && record->active; }

int kermit_last_result() { return record ? record->result : 0; }

int kermit_receive_data(const uint8_t* bytes, int count) {
    if (!kermit_is_active() || !bytes || count <= 0 || showing_held_text)
        return 0;
    KermitTransfer& k = *record;
    for (int i = 0; i < count; ++i) {
        const uint8_t b = k.parity ? static_cast<uint8_t>(bytes[i] & 0x7F) : bytes[i];
        const bool mark = (bytes[i] & 0x7F) == KERMIT_MARK;
        const bool line_end = b == '\r' || b == '\n';
        // The rest of a line of the host's text, and its line ends, are the screen's: the
        // emulation takes them from here and hands us the bytes after them.
        if (k.passing != Passing::none && !mark && (k.passing == Passing::text || line_end)) {
            k.passing = line_end ? Passing::line_end : Passing::text;
            return i;
        }
        k.passing = Passing::none;
        const bool waiting = awaits_only_answers(k) && !k.scanner.in_packet;
        // Line ends and padding between packets are passed over.
        if (waiting && !mark && (!k.stray.empty() || is_printable(b))) {
            if (k.text_since == 0)
                k.text_since = clock_now_ms();
            k.stray.push_back(static_cast<char>(b));
            const Stray stray = judge_stray(k);
            if (stray == Stray::answer) {
                // The receiver is there; the answer is lost to the noise: ours goes again.
                on_bad_packet(k);
                if (!k.active)
                    return i + 1;
            } else if (stray == Stray::text) {
                return let_text_through(k, i);
            }
            continue;
        }
        // Bytes that a packet cuts short can be no answer.
        if (waiting && mark && !k.stray.empty())
            return let_text_through(k, i - 1);
        const KermitScan found = kermit_scan_byte(k.scanner, bytes[i]);
        if (found == KermitScan::more)
            continue;
        if (found == KermitScan::bad) {
            // A packet cut short by the next MARK, or an impossible length.
            on_bad_packet(k);
        } else {
            on_packet(k, k.scanner.buffer, k.scanner.fill, k.scanner.high_bit);
            kermit_scan_reset(k.scanner);
        }
        if (!k.active) {
            int used = i + 1;
            if (used < count && (bytes[used] & 0x7F) == k.eol)
                ++used;
            return used;
        }
    }
    return count;
}

void kermit_abort() {
    if (!kermit_is_active())
        return;
    KermitTransfer& k = *record;
    send_numbered(k, 'E', reinterpret_cast<const uint8_t*>("Cancelled"), 9);
    finish(k, false, "cancelled");
}

void kermit_check_timeout() {
    if (!kermit_is_active())
        return;
    KermitTransfer& k = *record;
    if (!transfer_link().connected()) {
        finish(k, false, "the connection is closed");
        return;
    }
    const int64_t limit =
        static_cast<int64_t>(std::max(k.peer_time, KERMIT_LOCAL_TIMEOUT_S)) * 1000;
    const int64_t now = clock_now_ms();
    // The host's text came in place of an answer: a live receiver still answers within the
    // answer's time of it (the text was a job notice or a wall line); a gone one never does, and
    // a packet sent meanwhile would reach its shell.
    if (awaits_only_answers(k) && has_host_text(k)) {
        if (now - k.text_since >= limit + KERMIT_TEXT_GRACE_S * 1000)
            end_at_host_text(k);
        return;
    }
    if (now - k.waiting_since < limit)
        return;
    ++k.retries;
    if (k.retries > KERMIT_RETRY_LIMIT) {
        fail(k, give_up_text(k, kTimedOutText, kSendTimedOutText));
        return;
    }
    ++k.errors;
    if (is_sender(k))
        send_raw(k.tx, k.tx_length);
    else
        nak(k, k.low);
    restart_wait(k);
    report_progress(k, true);
}

void kermit_free() { reset_kermit(); }

bool kermit_plain_name(const char* host_name, char* out, int size) {
    const std::string name = host_plain_name(host_name ? host_name : "");
    if (host_name_refusal(name) || static_cast<int>(name.size()) >= size)
        return false;
    std::memcpy(out, name.c_str(), name.size() + 1);
    return true;
}
