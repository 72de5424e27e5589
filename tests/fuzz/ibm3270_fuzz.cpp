// libFuzzer target: 3270 host records through the receive road. The first byte picks the
// session: bit 0 TN3270E with a locked reset (SSCP-LU mode), bit 1 a host-given size from the
// next two bytes (rows, columns), bit 2 an alternate size from the setup (the same two bytes),
// bits 3-6 the terminal model, bit 7 a printer session (bit 2 clear) or a display with an IND$FILE
// receive under way (bit 2 set). The rest is records, separated by the pair FF EF; a segment that
// starts with FE holds key codes instead, two bytes each, typed between the records. After them
// the terminal answers a read modified and a read buffer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/engine_hooks.h"
#include "display/display_hooks.h"
#include "engine/term_modes.h"
#include "fuzz_engine.h"
#include "fuzz_support.h"
#include "ibm/ibm_inbound.h"
#include "ibm/indfile_transfer.h"
#include "replay_harness.h"
#include "settings/settings_store.h"

namespace {

// A segment that starts with this byte holds key codes instead of a record.
constexpr uint8_t key_segment = 0xFE;

constexpr int mode_terminal_id = 93;
constexpr int mode_alternate_enabled = 174;
constexpr int mode_tn3270e = 264;
constexpr int setup_alternate_rows = 94;
constexpr int setup_alternate_cols = 95;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    static ReplayHost host;
    const FuzzRepaintOnce repaint;
    const uint8_t pick = data[0];
    const bool printer = (pick & 0x80) && !(pick & 0x04);
    const bool transfer = (pick & 0x80) && (pick & 0x04);
    // The engine is kept while the session stays a display or a printer.
    const int type = replay_type_code(printer ? "3270-Printer" : "3270-Display");
    static FuzzStartValues started({mode_terminal_id, mode_alternate_enabled, mode_tn3270e},
                                   {setup_alternate_rows, setup_alternate_cols});
    started.put_back();
    if (fuzz_engine_of_type(type, &host))
        started.take();
    store_term_mode_value(mode_terminal_id, (pick >> 3) & 0x0F);
    if (pick & 0x04) {
        store_term_mode_on(mode_alternate_enabled);
        set_setup_value(setup_alternate_rows, data[1]);
        set_setup_value(setup_alternate_cols, data[2]);
    }
    if (pick & 0x01) {
        store_term_mode_on(mode_tn3270e);
        hook::ibm_reset_terminal(1);
    }
    if (pick & 0x02)
        hook::ibm_erase_to_size(data[1], data[2]);
    if (transfer) {
        IndFileTransfer::setDefaults();
        // One folder per fuzzing process; a completed receive leaves its file there.
        static const std::string folder = fuzz_temp_folder();
        IndFileTransfer::setLocalFileName((folder + "/received").c_str());
        IndFileTransfer::start(true, false);
    }
    const FuzzHotSpotsOnce hot_spots;
    const std::string rest(reinterpret_cast<const char*>(data + 3), size - 3);
    size_t from = 0;
    while (from <= rest.size()) {
        const size_t mark = rest.find("\xFF\xEF", from);
        const size_t end = mark == std::string::npos ? rest.size() : mark;
        if (end > from && static_cast<uint8_t>(rest[from]) == key_segment) {
            // Keys between the records: two bytes each, high byte first.
            for (size_t k = from + 1; k + 1 < end; k += 2)
                hook::ibm_key((static_cast<uint8_t>(rest[k]) << 8) | static_cast<uint8_t>(rest[k + 1]),
                              2, 0);
        } else if (end > from) {
            host.queue_record(rest.substr(from, end - from));
            replay_drain(&host);
        }
        if (mark == std::string::npos)
            break;
        from = mark + 2;
    }
    replay_drain(&host);
    ibm_read_modified(AID_ENTER);
    ibm_read_buffer(AID_NO_AID);
    // A transfer the records left running ends here, its partial file removed.
    IndFileTransfer::requestAbort();
    ind_file_delete();
    // What the input queued and sent goes with it: memory left from one input to the next makes
    // the fuzzer run the input again to look for a leak.
    host.clear();
    return 0;
}
