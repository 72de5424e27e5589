// libFuzzer target: EHLLAPI requests, as any local program may write them into the shared
// session table, run by the server against a session with text on its screen. The first byte
// picks the session: bit 0 a 3270 display with fields, else a VT220 with three lines of text;
// bit 1 the table itself, else the requests run directly.
// Run directly, the rest is requests, each a two-byte function number, a two-byte length and a
// two-byte position (both little-endian and signed, as a client may write anything there), a
// count n and n bytes of the data string.
// Through the table, the rest is the steps of clients and of the server's idle pass over this
// process's own table, each an operation byte (its low three bits) and its operands:
//   0 claim: client c claims a free block
//   1 send: block b, instance i, a request as above: written into the block and addressed to
//     this instance (i even) or to another one (a live process that serves nothing here)
//   2 serve: one pass of the idle tick (waits ended, blocks of ended clients freed, a request
//     served)
//   3 read: block b, client c: the client reads its reply if it has one, and frees the block
//   4 withdraw: block b, client c: the client takes back its request
//   5 write: block b, then the target word and the client word, four bytes each, as any
//     program on the machine may write them
//   6 serve block: the server serves block b - 3 directly (outside the blocks too)
//   7 scribble: block b, a byte offset, a value: the client changes its block under a request
//   8 (the low four bits; 9 to 15 are 1 to 7) end: block b: the block's client has ended
// A client is c modulo 4: this process, its parent (both live), or one of two that have ended.
// Waits end at once (the program is quitting) and keys that would run a menu command run nothing.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <unistd.h>
#include <sys/sem.h>
#include <sys/shm.h>

#include "comm/session_table.h"
#include "display/display_hooks.h"
#include "display/window_services.h"
#include "engine/term_modes.h"
#include "fuzz_engine.h"
#include "msl/ehllapi.h"
#include "replay_harness.h"

namespace {

// Erase/write: a protected field, an unprotected one with text, another protected one.
const char screen_3270[] =
    "\xf5\xc3\x11\xc1\x50\x1d\x60\xc8\xc5\xd3\xd3\xd6\x11\xc1\x5f\x1d\x40\xe3\xc5\xe7\xe3"
    "\x11\xc2\x60\x1d\xe0\xd5\xd6\xe3\xc5";

EhllapiRequest request;

int16_t signed16(const uint8_t* p) {
    return static_cast<int16_t>(p[0] | p[1] << 8);
}

int32_t word32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 |
                                static_cast<uint32_t>(p[3]) << 24);
}

// Reads one request at data[at] (function, length, position, count, data) into request; the
// position after it.
size_t read_request(const uint8_t* data, size_t size, size_t at) {
    request = EhllapiRequest{};
    request.function = static_cast<uint16_t>(data[at] | data[at + 1] << 8);
    request.length = signed16(data + at + 2);
    request.position = signed16(data + at + 4);
    const size_t n = data[at + 6] < size - at - 7 ? data[at + 6] : size - at - 7;
    std::memcpy(request.data, data + at + 7, n);
    return at + 7 + n;
}

// Ids above the largest the kernel gives: processes that have ended, whatever runs meanwhile.
constexpr int32_t ended_client_a = 0x3FFFFF01;
constexpr int32_t ended_client_b = 0x3FFFFF02;

// The table of this process alone, with this process in a slot as the instance. The segment and
// its lock are removed as soon as they are attached, so that nothing is left behind however the
// run ends; the attachment keeps the segment until the process detaches or ends.
SessionTable* own_table() {
    if (!shm_get_request_block(0)) {
        const int key = 0x46550000 | (getpid() & 0xFFFF);
        shm_set_session_table_key(key);
        if (attach_session_table() != 1 || !shm_get_request_block(0))
            __builtin_trap();
        const int segment = shmget(key, 0, 0);
        if (segment >= 0)
            shmctl(segment, IPC_RMID, nullptr);
        const int lock = semget(key, 0, 0);
        if (lock >= 0)
            semctl(lock, 0, IPC_RMID);
        const int slot = shm_claim_slot(getpid(), -1, 0);
        if (slot < 0)
            __builtin_trap();
        sys_set_session_index(slot);
    }
    return reinterpret_cast<SessionTable*>(reinterpret_cast<char*>(shm_get_request_block(0)) -
                                           offsetof(SessionTable, request_blocks));
}

// The steps of clients and of the server on the table (see the top of the file).
void run_table(ReplayHost& host, const uint8_t* data, size_t size) {
    SessionTable* table = own_table();
    const int32_t own = getpid();
    const int32_t clients[] = {own, static_cast<int32_t>(getppid()), ended_client_a,
                               ended_client_b};
    const int32_t other_instance = getppid();
    auto block_of = [](uint8_t b) { return b % SESSION_SLOT_COUNT; };
    size_t at = 1;
    while (at < size) {
        const uint8_t op = (data[at] & 15) == 8 ? 8 : data[at] & 7;
        ++at;
        const size_t left = size - at;
        switch (op) {
        case 0:
            if (left < 1)
                return;
            ehllapi_claim_block(table, clients[data[at] % 4]);
            at += 1;
            break;
        case 1: {
            if (left < 2 + 7)
                return;
            const int block = block_of(data[at]);
            const int32_t instance = (data[at + 1] & 1) ? other_instance : own;
            at = read_request(data, size, at + 2);
            EhllapiRequestBlock written{};
            std::memcpy(&written, &request, sizeof request);
            ehllapi_send_request(table, block, written, instance);
            break;
        }
        case 2:
            ehllapi_serve_next();
            break;
        case 3: {
            if (left < 2)
                return;
            const int block = block_of(data[at]);
            const int32_t client = clients[data[at + 1] % 4];
            at += 2;
            if (ehllapi_reply_state(table, block, client) == EhllapiReplyState::Answered) {
                std::memcpy(&request, &table->request_blocks[block], sizeof request);
                ehllapi_release_block(table, block, client);
            }
            break;
        }
        case 4:
            if (left < 2)
                return;
            ehllapi_withdraw_request(table, block_of(data[at]), clients[data[at + 1] % 4], own);
            at += 2;
            break;
        case 5: {
            if (left < 9)
                return;
            const int block = block_of(data[at]);
            __atomic_store_n(&table->request_targets[block], word32(data + at + 1),
                             __ATOMIC_SEQ_CST);
            __atomic_store_n(&table->request_clients[block], word32(data + at + 5),
                             __ATOMIC_SEQ_CST);
            at += 9;
            break;
        }
        case 6:
            if (left < 1)
                return;
            ehllapi_serve_request(data[at] % (SESSION_SLOT_COUNT + 6) - 3);
            at += 1;
            break;
        case 8:
            if (left < 1)
                return;
            __atomic_store_n(&table->request_clients[block_of(data[at])], ended_client_a,
                             __ATOMIC_SEQ_CST);
            at += 1;
            break;
        default: {
            if (left < 3)
                return;
            auto* bytes = reinterpret_cast<uint8_t*>(&table->request_blocks[block_of(data[at])]);
            bytes[data[at + 1] % sizeof(EhllapiRequest)] = data[at + 2];
            at += 3;
            break;
        }
        }
        // Whatever the host was sent goes nowhere.
        host.clear();
    }
}

// Ends what an input left waiting and frees every block, so that the next input finds the table
// as a new one.
void clear_table() {
    ehllapi_end_waits();
    SessionTable* table = own_table();
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i) {
        __atomic_store_n(&table->request_targets[i], 0, __ATOMIC_SEQ_CST);
        __atomic_store_n(&table->request_clients[i], 0, __ATOMIC_SEQ_CST);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    static ReplayHost host;
    const bool ibm = (data[0] & 1) != 0;
    if (!fuzz_engine_reuse(ibm ? 1 : 0, &host)) {
        ReplayOptions options;
        options.type = replay_type_code(ibm ? "3270-Display" : "vt220");
        if (options.type < 0 || !replay_start(options, &host))
            __builtin_trap();
        hook::sys_get_quit_requested.override_with([] { return true; });
        hook::sys_wait_for_string.override_with([](int, const char*, int, int, int) { return 0; });
        hook::run_local_function.override_with([](int) {});
        hook::confirm_exit.override_with([] { return 0; });
        ehllapi_init_color_maps();
        // The 3270 screen comes from a record, which only a new engine takes as it should.
        if (!ibm)
            fuzz_engine_started(0);
    }
    if (ibm) {
        host.queue_record(std::string(screen_3270, sizeof screen_3270 - 1));
        replay_drain(&host);
        store_term_mode_off(TM_IBM_SYSTEM_WAIT);
    } else {
        host.queue("first row text\r\nsecond row, second word\r\nthird");
        replay_drain(&host);
    }
    ehllapi_reset_system();
    if (data[0] & 2) {
        run_table(host, data, size);
        clear_table();
        host.clear();
        return 0;
    }
    size_t at = 1;
    while (at + 7 <= size) {
        at = read_request(data, size, at);
        ehllapi_run(&request);
        // Whatever the host was sent goes nowhere.
        host.clear();
    }
    return 0;
}
