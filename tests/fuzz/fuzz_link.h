// What the transfer fuzz targets run on: a clock that jumps at every reading, so that every
// time-out comes at once, and a link that hands out the fuzzer's input.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/clock.h"
#include "engine/host_data.h"
#include "fuzz_engine.h"
#include "replay_harness.h"
#include "transfer/kermit.h"
#include "transfer/peer_end.h"
#include "transfer/transfer_link.h"

class JumpingClock final : public Clock {
public:
    int64_t now_ms() override { return now += step; }
    int64_t now = 0;
    // Milliseconds each reading adds.
    int64_t step = 1000;
};

class InputLink final : public TransferLink {
public:
    const uint8_t* data = nullptr;
    size_t size = 0;
    size_t at = 0;
    // The most one read hands out (0: as much as the reader asks for), as a line delivers the
    // peer's bytes in pieces; what the transfer has not read when it ends is left in the input.
    size_t piece = 0;
    // The end of the input reads as a line that has fallen quiet instead of a lost one, so the
    // transfer's time-outs run out its retries and it ends with the link up.
    bool quiet_at_end = false;
    // Moved on a second whenever the reader finds nothing and waits (a clock that moves only a
    // little at each reading elsewhere).
    JumpingClock* waits_move = nullptr;
    // A network connection, whose buffers hold the sender's data on its way, rather than a
    // serial line.
    bool in_flight = false;

    int write(const uint8_t*, int length) override { return length; }
    // Without quiet_at_end, the end of the input is a lost link, so that a reader stops at once
    // instead of waiting.
    int read_host(uint8_t* buffer, int limit) override {
        if (at >= size) {
            if (!quiet_at_end)
                return -1;
            wait_readable(0);
            return 0;
        }
        size_t n = size - at < static_cast<size_t>(limit) ? size - at : static_cast<size_t>(limit);
        if (piece > 0 && n > piece)
            n = piece;
        std::memcpy(buffer, data + at, n);
        at += n;
        return static_cast<int>(n);
    }
    bool connected() override { return true; }
    bool holds_data_in_flight() override { return in_flight; }
    void wait_readable(int) override {
        if (waits_move)
            waits_move->now += 1000;
    }
    void begin_binary() override {}
    size_t left() const { return at < size ? size - at : 0; }
};

// The pieces a line delivers, picked by two bits of a target's first byte: as the reader asks,
// or at most 1000, 100 or 10 bytes.
// The VT engine the transfer targets run on, started once for the whole run: what a transfer lets
// through to the host-data road is drawn on its screen.
inline ReplayHost& fuzz_transfer_host() {
    static ReplayHost host;
    static const bool ready = [] {
        ReplayOptions options;
        options.type = replay_type_code("vt420-7");
        if (options.type < 0 || !replay_start(options, &host))
            __builtin_trap();
        return true;
    }();
    (void)ready;
    return host;
}

inline size_t fuzz_link_piece(int two_bits) {
    static const size_t pieces[] = {0, 1000, 100, 10};
    return pieces[two_bits & 3];
}

// A transfer target's clock and link for one input: the clock moves a tenth of a second at every
// reading (so that the drop of the peer's data that a failed transfer starts lasts past the
// transfer's own end), and a whole second whenever the transfer waits on the line.
inline void fuzz_transfer_begin(JumpingClock& line_clock, InputLink& link, const uint8_t* data,
                                size_t size, size_t piece, bool quiet_at_end) {
    line_clock.step = 100;
    link.data = data;
    link.size = size;
    link.at = 0;
    link.piece = piece;
    link.quiet_at_end = quiet_at_end;
    link.in_flight = false;
    link.waits_move = &line_clock;
    set_clock(&line_clock);
    set_transfer_link(&link);
}

// A Kermit transfer started on the link: the host-data road hands it the input in pieces of up to
// 4 KiB (or the line's pieces), looking at its time-out after each; after its last packet the rest
// of a piece is the emulation's, the host's next output. When the input runs out the host falls
// silent and the time-outs run out the retries.
inline void fuzz_kermit_exchange(JumpingClock& line_clock, InputLink& link) {
    const size_t most = link.piece > 0 ? link.piece : 4096;
    while (link.left() > 0 && kermit_is_active()) {
        const int piece = static_cast<int>(link.left() < most ? link.left() : most);
        const int taken = kermit_receive_data(link.data + link.at, piece);
        if (taken > 0)
            link.at += static_cast<size_t>(taken < piece ? taken : piece);
        else if (kermit_is_active())
            link.at += static_cast<size_t>(piece);
        kermit_check_timeout();
    }
    for (int i = 0; i < 40 && kermit_is_active(); ++i) {
        line_clock.now += 100000;
        kermit_check_timeout();
    }
    if (kermit_is_active())
        kermit_abort();
}

// After the transfer, the rest of the input is what the host sends next, read by the session's
// receive road as any host data: while the drop of a failed transfer's peer data is on, its
// judge of the host's text after the peer's end (the clock stands still meanwhile, as the bytes
// come without a pause); then the line falls quiet, the drop ends and the text it kept reaches
// the screen. The transfer's link stays installed until the end, for the calls that give the
// line back its mode once it is quiet. The hot spots of the screen are found once, at the end.
inline void fuzz_transfer_end(JumpingClock& line_clock, InputLink& link, ReplayHost& host) {
    line_clock.step = 0;
    host.clear();
    {
        const FuzzHotSpotsOnce hot_spots;
        if (link.left() > 0) {
            const char* rest = reinterpret_cast<const char*>(link.data + link.at);
            host.queue(std::string(rest, link.left()));
            link.at = link.size;
            replay_drain(&host);
        }
        line_clock.now += 1000;
        for (int pass = 0; pass < 16 && poll_host(); ++pass) {
        }
    }
    // Nothing of this input's end waits into the next one.
    settle_the_last_transfers_end();
    host.clear();
    set_transfer_link(nullptr);
    set_clock(nullptr);
}
