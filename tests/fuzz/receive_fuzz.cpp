// libFuzzer target: the receive state machines of the file transfers, fed a sender's bytes:
// XMODEM, YMODEM (block 0 with the name and size), ZMODEM (ZRQINIT, ZFILE with its name and
// attributes, ZDATA, ZEOF, ZFIN) and Kermit (Send-Init, file header and attribute packets, data,
// sliding windows). The first byte picks the protocol (bits 0-1: XMODEM, YMODEM, ZMODEM,
// Kermit), a text receive (bit 2, X/Y/ZMODEM) and whether the user named the file (bit 3; else
// the sender's name is taken). The rest is what the sender sends. Files land in a folder of the
// run's temporary folder, emptied after every input. The end of the input reads as a lost link
// and a clock that jumps on every reading makes every other wait end at once.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_engine.h"
#include "fuzz_link.h"
#include "fuzz_support.h"
#include "replay_harness.h"
#include "transfer/kermit.h"
#include "transfer/transfer_link.h"
#include "transfer/zmodem.h"

namespace {

JumpingClock jumping_clock;
InputLink input;

// The folder received files land in, the working folder while a receive runs.
void empty_fuzz_run_folder() {
    DIR* dir = opendir(fuzz_run_folder().c_str());
    if (!dir)
        return;
    while (dirent* entry = readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            unlink((fuzz_run_folder() + "/" + entry->d_name).c_str());
    }
    closedir(dir);
}

void kermit_receive(const uint8_t* data, size_t size, bool named) {
    if (!kermit_receive_file(named ? (fuzz_run_folder() + "/received").c_str() : (fuzz_run_folder() + "/*").c_str()))
        return;
    // The host data road hands the bytes on in pieces of up to 4 KiB.
    size_t at = 0;
    while (at < size && kermit_is_active()) {
        const int piece = static_cast<int>(size - at < 4096 ? size - at : 4096);
        const int taken = kermit_receive_data(data + at, piece);
        at += static_cast<size_t>(taken > 0 ? taken : piece);
        kermit_check_timeout();
    }
    // The host falls silent: the time-outs run out the retries.
    for (int i = 0; i < 40 && kermit_is_active(); ++i)
        kermit_check_timeout();
    if (kermit_is_active())
        kermit_abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static const bool ready = [] {
        ReplayOptions options;
        options.type = replay_type_code("vt420-7");
        static ReplayHost host;
        if (options.type < 0 || !replay_start(options, &host))
            __builtin_trap();
        return true;
    }();
    (void)ready;
    // The host text after a transfer scrolls the screen; it is drawn once, when the input is done.
    const FuzzRepaintOnce repaint;
    const uint8_t pick = data[0];
    const bool named = (pick & 8) != 0;
    char old_folder[4096];
    if (!getcwd(old_folder, sizeof old_folder) || chdir(fuzz_run_folder().c_str()) != 0)
        __builtin_trap();
    set_clock(&jumping_clock);
    set_transfer_link(&input);
    input.data = data + 1;
    input.size = size - 1;
    input.at = 0;
    if ((pick & 3) == 3) {
        kermit_receive(data + 1, size - 1, named);
        kermit_free();
    } else {
        static const int protocols[] = {0, 2, 7};
        ZmodemTransfer& ctx = zm_context();
        zm_init_context(ctx);
        zm_start_receive(ctx, protocols[pick & 3], named ? "received" : "", (pick & 4) != 0);
    }
    set_transfer_link(nullptr);
    set_clock(nullptr);
    if (chdir(old_folder) != 0)
        __builtin_trap();
    empty_fuzz_run_folder();
    return 0;
}
