// libFuzzer target: received bytes through the ZMODEM header and subpacket readers. The first
// byte picks the subpacket check (bits 0-1: CRC-16, CRC-32, CRC-32 with run-length encoding),
// whether every control character is escaped (bit 2) and whether variable-length headers are in
// use (bit 3); the rest is the peer's byte stream, read as headers each followed by a subpacket
// until it is used up. The end of the input reads as a lost link, and a clock that jumps on every
// reading makes any other wait end at once.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_link.h"
#include "transfer/transfer_link.h"
#include "transfer/zmodem.h"

namespace {

JumpingClock jumping_clock;
InputLink input;
ZmodemTransfer* context = new ZmodemTransfer();

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    set_clock(&jumping_clock);
    set_transfer_link(&input);
    ZmodemTransfer& ctx = *context;
    zm_init_context(ctx);
    ctx.receive_timeout = 100;
    const uint8_t pick = data[0];
    ctx.escape_all = (pick & 4) != 0;
    ctx.var_headers = (pick & 8) != 0;
    input.data = data + 1;
    input.size = size - 1;
    input.at = 0;
    uint8_t buffer[ZM_SUBPACKET_SIZE];
    while (input.at < input.size || ctx.in_pos < ctx.in_count) {
        const int type = zm_read_header(ctx, ctx.rx_header);
        if (type < -4 || type > 255 || ctx.rx_header_length < 0 || ctx.rx_header_length > 16)
            __builtin_trap();
        ctx.rx_data_check = pick & 3 ? (pick & 3) - 1 : 0;
        const int end = zm_read_data(ctx, buffer, 1024);
        if (ctx.rx_data_count < 0 || ctx.rx_data_count > 1025)
            __builtin_trap();
        (void)end;
    }
    set_transfer_link(nullptr);
    set_clock(nullptr);
    return 0;
}
