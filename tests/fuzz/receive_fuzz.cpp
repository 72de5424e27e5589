// libFuzzer target: the receive state machines of the file transfers, fed a sender's bytes:
// XMODEM, YMODEM (block 0 with the name and size), ZMODEM (ZRQINIT, ZFILE with its name and
// attributes, ZDATA, ZEOF, ZFIN) and Kermit (Send-Init, file header and attribute packets, data,
// sliding windows), and what the host sends after the transfer's end. The first byte picks the
// protocol (bits 0-1: XMODEM, YMODEM, ZMODEM, Kermit), a text receive (bit 2, X/Y/ZMODEM),
// whether the user named the file (bit 3; else the sender's name is taken), whether the line
// stays up when the input runs out (bit 4: it falls quiet and the time-outs run out the retries;
// else the link is lost there) and the pieces the line delivers the bytes in (bits 5-6: as the
// receiver asks, or at most 1000, 100 or 10 bytes). The rest is what the sender sends; whatever
// the transfer has not read when it ends (a sender that cancelled, a file that ended well) goes on
// to the session's receive road as the host's next output, through the drop of a failed
// transfer's peer data and its judge of the host's text to the screen. Files land in a folder of
// the run's temporary folder, emptied after every input, subfolders and kept parts included.
// Time moves on at every reading and jumps whenever the receiver waits, so every wait ends at
// once.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "fuzz_engine.h"
#include "fuzz_link.h"
#include "fuzz_support.h"
#include "replay_harness.h"
#include "transfer/kermit.h"
#include "transfer/zmodem.h"

namespace {

JumpingClock line_clock;
InputLink input;

// Everything an input left in the run's folder (the working folder while a receive runs): the
// receive folder with its files and kept parts, and whatever else a sender's name made, so that
// no input depends on an earlier one.
void empty_fuzz_run_folder() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fuzz_run_folder(), error))
        std::filesystem::remove_all(entry.path(), error);
}

void kermit_receive(bool named) {
    const std::string into = fuzz_run_folder() + (named ? "/received" : "/*");
    if (kermit_receive_file(into.c_str()))
        fuzz_kermit_exchange(line_clock, input);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    ReplayHost& host = fuzz_transfer_host();
    // The host text after a transfer scrolls the screen; it is drawn once, when the input is done.
    const FuzzRepaintOnce repaint;
    const uint8_t pick = data[0];
    const bool named = (pick & 8) != 0;
    char old_folder[4096];
    if (!getcwd(old_folder, sizeof old_folder) || chdir(fuzz_run_folder().c_str()) != 0)
        __builtin_trap();
    fuzz_transfer_begin(line_clock, input, data + 1, size - 1, fuzz_link_piece(pick >> 5),
                        (pick & 16) != 0);
    if ((pick & 3) == 3) {
        kermit_receive(named);
        kermit_free();
    } else {
        static const int protocols[] = {0, 2, 7};
        ZmodemTransfer& ctx = zm_context();
        zm_init_context(ctx);
        zm_start_receive(ctx, protocols[pick & 3], named ? "received" : "", (pick & 4) != 0);
    }
    fuzz_transfer_end(line_clock, input, host);
    if (chdir(old_folder) != 0)
        __builtin_trap();
    empty_fuzz_run_folder();
    return 0;
}
