// ehllapi-call: sends one EHLLAPI request to a running instance through the shared session table
// and prints the reply: the length field, the return code and the data (hex and text).
//
//   ehllapi-call [--key KEY] (--pid PID | --session LETTER) [--length N] [--position P]
//                [--data TEXT] [--hex HEX] [--at BYTE] [--int32 BYTE=VALUE]... [--show N]
//                [--timeout SECONDS] [--repeat SECONDS] [--stop-after-claim] FUNCTION
//
// --data and --hex write the data string from byte 0 (or from --at); --int32 writes one 32-bit
// integer into the data string. Without --length the length field holds the length of the
// data given with --data and --hex. --show says how many data bytes to print (default: the
// returned length, at most the data area).
//
// The table must belong to the caller and be closed to group and others; any other segment is
// refused before anything is written.
//
// --repeat sends the same request again as soon as each reply is read (a new claim each time,
// as a client that polls the screen does) until the seconds have passed; every request must be
// answered within --timeout. The last reply is printed, then "calls N".
//
// --stop-after-claim stops this process (SIGSTOP) once it has claimed a block and named itself,
// before the block is addressed: a client that ends there shows how the instance frees a block
// whose client is gone.

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "comm/session_table.h"

namespace {

constexpr int DATA_SIZE = 9600;

struct Request {
    int32_t function;
    int32_t length;
    int32_t position;
    char data[DATA_SIZE];
};
static_assert(sizeof(Request) == sizeof(EhllapiRequestBlock), "the block layout is shared");

[[noreturn]] void fail(const char* format, const char* detail = "") {
    std::fprintf(stderr, "ehllapi-call: ");
    std::fprintf(stderr, format, detail);
    std::fprintf(stderr, "\n");
    std::exit(2);
}

bool parse_int(const char* text, long* value) {
    char* end = nullptr;
    errno = 0;
    *value = std::strtol(text, &end, 0);
    return errno == 0 && end != text && *end == 0;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string from_hex(const char* text) {
    std::string bytes;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        const int high = hex_value(p[0]);
        const int low = p[1] ? hex_value(p[1]) : -1;
        if (high < 0 || low < 0)
            fail("not a hexadecimal byte string: %s", text);
        bytes += static_cast<char>(high * 16 + low);
        p += 2;
    }
    return bytes;
}

int32_t atomic_load(const int32_t* word) { return __atomic_load_n(word, __ATOMIC_ACQUIRE); }

}  // namespace

int main(int argc, char** argv) {
    long key = SESSION_TABLE_KEY;
    long pid = 0;
    int session = -1;
    long length = 0;
    bool length_given = false;
    long data_end = 0;
    long position = 0;
    long show = -1;
    long timeout = 10;
    long function = -1;
    Request request{};
    long at = 0;
    bool stop_after_claim = false;
    long repeat_seconds = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        auto value = [&](const char* name) {
            if (i + 1 >= argc)
                fail("%s needs a value", name);
            return argv[++i];
        };
        auto number = [&](const char* name) {
            long n;
            const char* text = value(name);
            if (!parse_int(text, &n))
                fail("not a number: %s", text);
            return n;
        };
        if (option == "--key") {
            key = number("--key");
        } else if (option == "--pid") {
            pid = number("--pid");
        } else if (option == "--session") {
            const char* letter = value("--session");
            if (std::strlen(letter) != 1 || letter[0] < 'A' || letter[0] > 'Z')
                fail("a session is one letter from A to Z: %s", letter);
            session = letter[0] - 'A';
        } else if (option == "--length") {
            length = number("--length");
            length_given = true;
        } else if (option == "--position") {
            position = number("--position");
        } else if (option == "--at") {
            at = number("--at");
            if (at < 0 || at >= DATA_SIZE)
                fail("--at lies outside the data string");
        } else if (option == "--data" || option == "--hex") {
            const std::string bytes = option == "--data" ? std::string(value("--data"))
                                                         : from_hex(value("--hex"));
            if (at + static_cast<long>(bytes.size()) > DATA_SIZE)
                fail("the data does not fit the data string");
            std::memcpy(request.data + at, bytes.data(), bytes.size());
            at += static_cast<long>(bytes.size());
            data_end = std::max(data_end, at);
        } else if (option == "--int32") {
            const char* text = value("--int32");
            const char* equals = std::strchr(text, '=');
            long byte;
            long n;
            if (!equals || !parse_int(std::string(text, equals).c_str(), &byte) ||
                !parse_int(equals + 1, &n) || byte < 0 || byte + 4 > DATA_SIZE)
                fail("--int32 takes BYTE=VALUE inside the data string: %s", text);
            const int32_t v = static_cast<int32_t>(n);
            std::memcpy(request.data + byte, &v, 4);
        } else if (option == "--show") {
            show = number("--show");
        } else if (option == "--timeout") {
            timeout = number("--timeout");
        } else if (option == "--repeat") {
            repeat_seconds = number("--repeat");
        } else if (option == "--stop-after-claim") {
            stop_after_claim = true;
        } else if (!option.empty() && option[0] != '-' && function < 0) {
            long n;
            if (!parse_int(option.c_str(), &n))
                fail("not a function number: %s", option.c_str());
            function = n;
        } else {
            fail("unknown argument: %s", option.c_str());
        }
    }
    if (function < 0)
        fail("no function number given");
    if (!length_given)
        length = data_end;

    const int id = shmget(static_cast<key_t>(key), 0, 0);
    if (id < 0)
        fail("no session table under that key: %s", std::strerror(errno));
    shmid_ds info{};
    if (shmctl(id, IPC_STAT, &info) != 0)
        fail("cannot read the session table's owner: %s", std::strerror(errno));
    if (info.shm_perm.uid != geteuid() || (info.shm_perm.mode & 077) != 0)
        fail("the session table is not this user's own, or others may open it; refused");
    if (info.shm_segsz < static_cast<size_t>(SESSION_TABLE_SIZE))
        fail("the segment is too small to be a session table");
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1))
        fail("cannot attach the session table: %s", std::strerror(errno));
    auto* table = static_cast<SessionTable*>(address);

    if (pid == 0) {
        if (session < 0)
            session = 0;
        pid = atomic_load(&table->sessions[session].pid);
        if (pid == 0)
            fail("no instance holds that session");
    }

    const auto repeat_end =
        std::chrono::steady_clock::now() + std::chrono::seconds(repeat_seconds);
    long calls = 0;
    Request reply;
    do {
        // Claims a free block: its target word goes from 0 to minus this process's id, which no
        // instance serves and which names the claimant; the client word names it as well, so
        // that an instance frees the block should this process end at any point before it frees
        // the block itself.
        const int32_t self = static_cast<int32_t>(getpid());
        const int block = ehllapi_claim_block(table, self);
        if (block < 0)
            fail("every request block is in use");
        if (stop_after_claim)
            raise(SIGSTOP);
        request.function = static_cast<int32_t>(function);
        request.length = static_cast<int32_t>(length);
        request.position = static_cast<int32_t>(position);
        EhllapiRequestBlock sent;
        std::memcpy(&sent, &request, sizeof sent);
        ehllapi_send_request(table, block, sent, static_cast<int32_t>(pid));

        // The block stays this process's own after the answer until it has read the reply: no
        // other client can write into it meanwhile.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
        for (;;) {
            const EhllapiReplyState state = ehllapi_reply_state(table, block, self);
            if (state == EhllapiReplyState::Answered)
                break;
            if (state == EhllapiReplyState::Lost) {
                shmdt(address);
                fail("the request block was taken from this client");
            }
            if (std::chrono::steady_clock::now() >= deadline &&
                ehllapi_withdraw_request(table, block, self, static_cast<int32_t>(pid))) {
                shmdt(address);
                fail("no answer within the time");
            }
            // Past the time the instance has taken the request up already: its reply follows
            // at once, unless the instance ended while it wrote the reply.
            if (std::chrono::steady_clock::now() >= deadline + std::chrono::seconds(5)) {
                shmdt(address);
                fail("the instance stopped while it answered");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::memcpy(&reply, &table->request_blocks[block], sizeof reply);
        ehllapi_release_block(table, block, self);
        ++calls;
    } while (std::chrono::steady_clock::now() < repeat_end);
    shmdt(address);

    long count = show >= 0 ? show : reply.length;
    if (count < 0)
        count = 0;
    if (count > DATA_SIZE)
        count = DATA_SIZE;
    std::printf("length %d\nreturn %d\nhex", reply.length, reply.position);
    for (long i = 0; i < count; ++i)
        std::printf(" %02x", static_cast<unsigned char>(reply.data[i]));
    std::printf("\ntext ");
    for (long i = 0; i < count; ++i) {
        const unsigned char c = static_cast<unsigned char>(reply.data[i]);
        std::putchar(c >= 0x20 && c < 0x7F ? c : '.');
    }
    std::printf("\n");
    if (repeat_seconds > 0)
        std::printf("calls %ld\n", calls);
    return 0;
}
