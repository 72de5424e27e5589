// libFuzzer target: the bytes a server sends, read by a fresh transport of the SSH client (packet
// layer, KEXINIT and the choice of algorithms, the Diffie-Hellman and group-exchange replies with
// host-key blobs and signatures). An input that starts with a printable character starts with
// the server's lines before its packets (banner lines and the identification line, whose software
// version picks the compatibility flags and with them the ciphers offered); any other input is
// the packets that follow a current OpenSSH server's identification. Every fatal end leaves
// through the client's replaceable exit, which returns here for the next input.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "openssh/compat.h"
#include "openssh/dispatch.h"
#include "openssh/kex.h"
#include "openssh/log.h"
#include "openssh/packet.h"
#include "openssh/sshconnect.h"

namespace {

struct ClientExit {
    int status;
};

[[noreturn]] void leave_input(int status) {
    throw ClientExit{status};
}

int accept_any_host_key(SshKey*) {
    return 0;
}

// Pipes hold 64 KiB; longer inputs are cut there.
constexpr size_t LONGEST_INPUT = 60000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        log_setup("ssh", LOG_LEVEL_QUIET, LOG_FACILITY_USER, 1);
        ssh_set_exit_handler(leave_input);
        return true;
    }();
    (void)ready;
    int server[2];
    if (pipe(server) != 0)
        return 0;
    const size_t n = size < LONGEST_INPUT ? size : LONGEST_INPUT;
    if (n > 0 && write(server[1], data, n) != static_cast<ssize_t>(n))
        __builtin_trap();
    close(server[1]);
    const int sink = open("/dev/null", O_WRONLY);
    peer_compat_flags = 0;
    dispatch_fill(nullptr);
    packet_set_connection(server[0], sink);
    KexState* kex = nullptr;
    char* ciphers = nullptr;
    try {
        char* proposal[PROPOSAL_MAX];
        for (int i = 0; i < PROPOSAL_MAX; i++)
            proposal[i] = const_cast<char*>(KEX_DEFAULT_PROPOSAL[i]);
        if (n > 0 && data[0] >= 0x20 && data[0] < 0x7F) {
            ssh_exchange_identification(0);
            char* filtered = compat_filter_ciphers(proposal[PROPOSAL_ENC_ALGS_CTOS]);
            if (filtered != proposal[PROPOSAL_ENC_ALGS_CTOS])
                ciphers = filtered;
            proposal[PROPOSAL_ENC_ALGS_CTOS] = filtered;
            proposal[PROPOSAL_ENC_ALGS_STOC] = filtered;
        }
        kex = kex_start(proposal);
        kex->kex[KEX_DH_GROUP1_SHA1] = kexdh_client;
        kex->kex[KEX_DH_GROUP14_SHA1] = kexdh_client;
        kex->kex[KEX_DH_GEX_SHA1] = kexgex_client;
        kex->kex[KEX_DH_GEX_SHA256] = kexgex_client;
        kex->client_version_string = xstrcopy("SSH-2.0-OpenSSH_5.1");
        kex->server_version_string = xstrcopy("SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u10");
        kex->verify_host_key = accept_any_host_key;
        dispatch_loop(DISPATCH_BLOCK, &kex->done, kex);
        // Keyed: whatever follows goes through the same dispatch until the input ends.
        dispatch_set_range(50, 254, dispatch_protocol_error);
        dispatch_loop(DISPATCH_BLOCK, nullptr, kex);
    } catch (const ClientExit&) {
    }
    kex_free(kex);
    xfree_if_set(ciphers);
    packet_shutdown();
    return 0;
}
