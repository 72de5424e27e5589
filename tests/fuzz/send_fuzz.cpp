// libFuzzer target: the XMODEM, YMODEM, ZMODEM and Kermit sends, which read the receiver's
// answers: the start bytes (NAK, "C", "G"), ACK, NAK and CAN after each block and the end of the
// file; the ZMODEM headers (ZRINIT with its flags and buffer size, the ZACK of our ZSINIT, ZRPOS
// offsets, ZACK, ZNAK, ZSKIP, ZFERR, ZFIN, ZCAN) before and while the data streams; the host
// Kermit's answers (its Send-Init, ACKs and NAKs) to our Send-Init, file header, data, end of file
// and break; and, in place of an answer in each of those waits, damaged answers, stray bytes and
// the host's own text (a shell's echo or prompt after the receiver has gone). Then what the host
// sends after the transfer's end. The first byte picks the protocol (bits 0-1: XMODEM, YMODEM,
// ZMODEM, Kermit), the file sent (bits 2-3: empty, 100 bytes of text, 1100 bytes, 5000 bytes, all
// with bytes that need escapes), whether the line stays up when the input runs out (bit 4: it
// falls quiet and the time-outs run out the retries; else the link is lost there), the pieces the
// line delivers the answers in (bits 5-6: as the sender asks, or at most 1000, 100 or 10 bytes)
// and the link (bit 7: a network connection that holds data on its way, on which ZMODEM escapes
// every control byte and guards the host's shell; else a serial line). The rest is what the
// receiver sends; whatever the transfer has not read when it ends goes on to the session's
// receive road as the host's next output, through the drop of a failed transfer's peer data and
// its judge of the host's text to the screen. Time moves on at every reading and jumps whenever
// the sender waits, so every wait ends at once.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_engine.h"
#include "fuzz_link.h"
#include "fuzz_support.h"
#include "replay_harness.h"
#include "transfer/kermit.h"
#include "transfer/zmodem.h"

namespace {

JumpingClock line_clock;
InputLink input;

// The files to send, made once in the run's folder.
const std::string& file_to_send(int which) {
    static std::string paths[4];
    if (paths[0].empty()) {
        const struct {
            const char* name;
            size_t length;
        } files[] = {{"empty", 0}, {"note.txt", 100}, {"block.bin", 1100}, {"long.bin", 5000}};
        for (int i = 0; i < 4; ++i) {
            paths[i] = fuzz_run_folder() + "/" + files[i].name;
            std::FILE* f = std::fopen(paths[i].c_str(), "wb");
            if (!f)
                __builtin_trap();
            for (size_t at = 0; at < files[i].length; ++at) {
                // Text lines for the short file; every byte value, the escaped ones among them,
                // for the others.
                const int byte = i == 1 ? (at % 20 == 19 ? '\n' : 'a' + static_cast<int>(at % 26))
                                        : static_cast<int>((at * 131 + at / 256) & 0xFF);
                std::fputc(byte, f);
            }
            std::fclose(f);
        }
    }
    return paths[which & 3];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    ReplayHost& host = fuzz_transfer_host();
    const FuzzRepaintOnce repaint;
    const uint8_t pick = data[0];
    const std::string& path = file_to_send(pick >> 2);
    fuzz_transfer_begin(line_clock, input, data + 1, size - 1, fuzz_link_piece(pick >> 5),
                        (pick & 16) != 0);
    input.in_flight = (pick & 0x80) != 0;
    if ((pick & 3) == 3) {
        if (kermit_send_file(path.c_str()))
            fuzz_kermit_exchange(line_clock, input);
        kermit_free();
    } else {
        static const int protocols[] = {0, 2, 7};
        ZmodemTransfer& ctx = zm_context();
        zm_init_context(ctx);
        zm_start_send(ctx, protocols[pick & 3], path.c_str());
    }
    fuzz_transfer_end(line_clock, input, host);
    return 0;
}
