#include "transfer/peer_end.h"

#include "engine/host_data.h"
#include "transfer/transfer_link.h"
#include "transfer/zmodem.h"

namespace {

// ---- Data.

constexpr uint8_t SOH = 0x01;
constexpr uint8_t STX = 0x02;
constexpr uint8_t CAN = 0x18;
constexpr uint8_t XON = 0x11;
constexpr uint8_t CR = 0x0D;
constexpr uint8_t LF = 0x0A;
constexpr uint8_t BS = 0x08;
// CAN bytes in a row that are a peer's cancel: five in its data (as in a ZMODEM escape), two
// from an XMODEM/YMODEM peer between its blocks.
constexpr int kCancelRun = 5;
constexpr int kCancelRunBetweenBlocks = 2;
// Bytes of a block after its SOH or STX: number, its complement, data, CRC-16.
constexpr int kShortBlockRest = 2 + 128 + 2;
constexpr int kLongBlockRest = 2 + 1024 + 2;
// Hex digits of a hex header: type, four bytes, CRC-16.
constexpr int kHexHeaderDigits = 14;

PeerEndScanner the_scanner;

int scanner_text_from(const uint8_t* data, int n) { return the_scanner.text_from(data, n); }

void scanner_peer_mark() { the_scanner.peer_marked_its_end(); }

void end_binary_on_the_link() { transfer_link().end_binary(); }

// ---- Small helpers.

// Bytes of the host's text: what a shell's prompt and output hold.
bool is_text(uint8_t b) {
    return (b >= 0x20 && b < 0x7F) || b == CR || b == LF || b == '\t' || b == BS || b == 0x07 ||
           b == 0x1B;
}

bool is_line_end(uint8_t b) { return b == CR || b == LF; }

// The byte a ZDLE escape stands for.
uint8_t unescaped(uint8_t b) {
    if (b == 'l')
        return 0x7F;
    if (b == 'm')
        return 0xFF;
    return (b & 0x60) == 0x40 ? static_cast<uint8_t>(b ^ 0x40) : b;
}

int hex_value(uint8_t b) {
    if (b >= '0' && b <= '9')
        return b - '0';
    if (b >= 'a' && b <= 'f')
        return b - 'a' + 10;
    if (b >= 'A' && b <= 'F')
        return b - 'A' + 10;
    return -1;
}

// Frame types whose header a data subpacket follows.
bool has_subpacket(int type) {
    return type == ZSINIT || type == ZFILE || type == ZDATA || type == ZCOMMAND ||
           type == ZSTDERR;
}

}  // namespace

// ---- The scanner.

void PeerEndScanner::reset(PeerFraming framing, PeerPlace place) {
    *this = PeerEndScanner{};
    framing_ = framing;
    if (place == PeerPlace::between_frames)
        state_ = State::outside;
    else
        state_ = framing == PeerFraming::kermit ? State::packet : State::data;
}

int PeerEndScanner::text_from(const uint8_t* data, int n) {
    int from = 0;
    for (int i = 0; i < n; ++i)
        if (!take(data[i]))
            from = i + 1;
    return from;
}

void PeerEndScanner::to_outside() {
    state_ = State::outside;
    left_ = 0;
    header_type_ = -1;
    length_next_ = false;
}

bool PeerEndScanner::take(uint8_t b) {
    if (framing_ == PeerFraming::blocks && state_ == State::block) {
        if (--left_ <= 0)
            to_outside();
        return false;
    }
    if (framing_ == PeerFraming::kermit && state_ == State::packet) {
        if (b == CR)
            to_outside();
        return false;
    }
    // A run of CAN is the peer's cancel; the backspaces after it are the rest of its sequence.
    // In ZMODEM one CAN is the escape (ZDLE) of the byte after it.
    if (b == CAN) {
        ++can_run_;
        const int cancel = framing_ == PeerFraming::blocks && state_ == State::outside
                               ? kCancelRunBetweenBlocks
                               : kCancelRun;
        if (framing_ != PeerFraming::kermit && can_run_ == cancel) {
            to_outside();
            after_cancel_ = true;
        }
        return false;
    }
    const int run = can_run_;
    can_run_ = 0;
    if (after_cancel_) {
        if (b == BS)
            return false;
        after_cancel_ = false;
    }
    if (framing_ == PeerFraming::zmodem)
        return take_zmodem(b, run > 0 && run < kCancelRun);
    if (framing_ == PeerFraming::blocks && state_ == State::outside && (b == SOH || b == STX)) {
        state_ = State::block;
        left_ = b == SOH ? kShortBlockRest : kLongBlockRest;
        return false;
    }
    if (framing_ == PeerFraming::kermit && b == SOH) {
        state_ = State::packet;
        return false;
    }
    return state_ == State::outside ? is_text(b) : is_text(b) && !is_line_end(b);
}

void PeerEndScanner::allow_stops_at_subpacket_edges() {
    edges_are_stops_ = true;
    if (at_edge_ && state_ == State::data)
        state_ = State::after_subpacket;
}

void PeerEndScanner::peer_marked_its_end() {
    // Only right at a subpacket's end: a sender cut inside one leaves the rest of its data to
    // come before the mark.
    if (framing_ == PeerFraming::zmodem && at_edge_)
        to_outside();
}

bool PeerEndScanner::take_zmodem(uint8_t b, bool escaped) {
    at_edge_ = false;
    const bool after_zpad = last_was_zpad_;
    last_was_zpad_ = !escaped && b == ZPAD;
    const bool after_cr = last_was_cr_;
    last_was_cr_ = !escaped && b == CR;
    // A live sender looks for a cancel between its subpackets, so it stops after a whole one and
    // the host's text follows. The next subpacket shows itself by an escape (each ends with
    // one), a byte that is no text, or a line end without its CR: a shell's lines after the
    // sender has put its terminal back have both. The text seen until then goes with it.
    if (state_ == State::after_subpacket &&
        (escaped || !is_text(b) || (b == LF && !after_cr)))
        state_ = State::data;
    switch (state_) {
        case State::hex_header: {
            const int digit = escaped ? -1 : hex_value(b);
            if (digit >= 0) {
                if (hex_digits_seen_ < 2)
                    header_type_ = (header_type_ < 0 ? 0 : header_type_ * 16) + digit;
                ++hex_digits_seen_;
                if (--left_ == 0) {
                    state_ = State::hex_end;
                    left_ = 3;
                }
                return false;
            }
            // Not a header after all.
            to_outside();
            break;
        }
        case State::hex_end: {
            const uint8_t low = static_cast<uint8_t>(b & 0x7F);
            if (!escaped && (low == CR || low == LF || low == XON) && left_ > 0) {
                --left_;
                return false;
            }
            end_header();
            break;
        }
        case State::bin_header:
            if (length_next_) {
                length_next_ = false;
                left_ = 1 + unescaped(b) + header_check_;
            } else {
                if (header_type_ < 0)
                    header_type_ = escaped ? unescaped(b) : b;
                if (--left_ <= 0)
                    end_header();
            }
            return false;
        case State::subpacket_check:
            if (--left_ <= 0) {
                if (frame_ends_)
                    to_outside();
                else if (edges_are_stops_)
                    state_ = State::after_subpacket;
                else
                    state_ = State::data;
                at_edge_ = !frame_ends_;
            }
            return false;
        default:
            break;
    }
    if (escaped) {
        if (state_ == State::data && b >= 'h' && b <= 'k') {
            // ZCRCE and ZCRCW end the frame; ZCRCG and ZCRCQ have another subpacket follow.
            frame_ends_ = b == 'h' || b == 'k';
            state_ = State::subpacket_check;
            left_ = header_check_;
            return false;
        }
        if (after_zpad && (b == 'A' || b == 'C' || b == 'D' || b == 'a' || b == 'c')) {
            state_ = State::bin_header;
            header_check_ = b == 'A' || b == 'a' ? 2 : 4;
            header_type_ = -1;
            length_next_ = b == 'a' || b == 'c';
            left_ = 1 + 4 + header_check_;
            return false;
        }
        if (after_zpad && b == 'B') {
            state_ = State::hex_header;
            header_check_ = 2;
            header_type_ = -1;
            hex_digits_seen_ = 0;
            left_ = kHexHeaderDigits;
            return false;
        }
        return false;  // an escaped data byte
    }
    if (state_ == State::outside || state_ == State::after_subpacket)
        return is_text(b);
    return is_text(b) && !is_line_end(b);
}

void PeerEndScanner::end_header() {
    if (has_subpacket(header_type_)) {
        state_ = State::data;
        header_type_ = -1;
    } else {
        to_outside();
    }
}

// ---- Entry point.

void drop_peer_data_until_quiet(PeerFraming framing, PeerPlace place, const uint8_t* seen, int n,
                                int quiet_ms, int longest_ms, bool end_binary) {
    the_scanner.reset(framing, place);
    host_discard_until_quiet(quiet_ms, longest_ms, &scanner_text_from,
                             end_binary ? &end_binary_on_the_link : nullptr, &scanner_peer_mark);
    host_discard_bytes(seen, n);
    the_scanner.allow_stops_at_subpacket_edges();
}

void end_binary_once_the_peer_has_gone(int quiet_ms, int longest_ms) {
    host_call_when_quiet(quiet_ms, longest_ms, &end_binary_on_the_link);
}

void settle_the_last_transfers_end() { host_discard_stop(); }
