// tun/tap tunnels through the connection. Linux gives the packets without the 4-byte address
// family word the tunnel channel carries in point-to-point mode, so the filters add and remove it.
#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "openssh/channels.h"
#include "openssh/forward.h"
#include "openssh/log.h"
#include "openssh/misc.h"
#include "openssh/packet.h"
#include "openssh/ssh_messages.h"

namespace {

constexpr int TUN_HIGHEST_ANY_UNIT = 100;
constexpr int TUN_BLOCK_MAX = 16380;
// The family words on the wire.
constexpr uint32_t TUN_FAMILY_INET = 2;
constexpr uint32_t TUN_FAMILY_INET6 = 24;

int open_unit(int unit, int mode, char* name_out) {
    const char* kind = mode == SSH_TUNMODE_ETHERNET ? "tap" : "tun";
    const int fd = open("/dev/net/tun", O_RDWR);
    if (fd < 0) {
        log_debug1("%s: %s open failed: %s", "sys_tun_open", "/dev/net/tun", std::strerror(errno));
        return -1;
    }
    struct ifreq request {};
    request.ifr_flags = static_cast<short>((mode == SSH_TUNMODE_ETHERNET ? IFF_TAP : IFF_TUN) | IFF_NO_PI);
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s%d", kind, unit);
    if (ioctl(fd, TUNSETIFF, &request) < 0) {
        log_debug1("%s: %s%d open failed: %s", "sys_tun_open", kind, unit, std::strerror(errno));
        close(fd);
        return -1;
    }
    std::snprintf(name_out, IFNAMSIZ, "%s", request.ifr_name);
    return fd;
}

}  // namespace

int sys_tun_open(int unit, int mode, char* name_out) {
    int fd = -1;
    if (unit <= SSH_TUNID_MAX) {
        fd = open_unit(unit, mode, name_out);
    } else if (unit == SSH_TUNID_ANY) {
        for (int u = TUN_HIGHEST_ANY_UNIT; u >= 0 && fd < 0; u--)
            fd = open_unit(u, mode, name_out);
    } else {
        log_debug1("%s: invalid tunnel %u\n", "sys_tun_open", static_cast<unsigned>(unit));
        return -1;
    }
    if (fd < 0)
        return -1;
    log_debug1("%s: %s mode %d fd %d", "sys_tun_open", name_out, mode, fd);
    const int control = socket(AF_INET, SOCK_DGRAM, 0);
    struct ifreq request {};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", name_out);
    bool up = control >= 0 && ioctl(control, SIOCGIFFLAGS, &request) == 0;
    if (up) {
        request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
        up = ioctl(control, SIOCSIFFLAGS, &request) == 0;
    }
    if (!up) {
        log_debug1("%s: failed to set %s mode %d: %s", "sys_tun_open", name_out, mode, std::strerror(errno));
        if (control >= 0)
            close(control);
        close(fd);
        return -1;
    }
    close(control);
    return fd;
}

int tunnel_input_filter(SshChannel* c, char* data, int length) {
    if (length <= 0 || length > TUN_BLOCK_MAX)
        return -1;
    const uint8_t version = static_cast<uint8_t>(data[0]) >> 4;
    uint8_t word[4];
    write_be32(word, version == 6 ? TUN_FAMILY_INET6 : TUN_FAMILY_INET);
    buffer_put_u32(&c->input, static_cast<uint32_t>(length) + 4);
    buffer_add(&c->input, word, sizeof word);
    buffer_add(&c->input, data, static_cast<uint32_t>(length));
    return 0;
}

uint8_t* tunnel_output_filter(SshChannel* c, uint8_t** to_free, uint32_t* length) {
    *to_free = nullptr;
    if (buffer_length(&c->output) < 4)
        return nullptr;
    uint32_t block_length = 0;
    char* block = buffer_get_string_ret(&c->output, &block_length);
    if (block == nullptr)
        return nullptr;
    if (block_length < 4) {
        xfree(block);
        return nullptr;
    }
    *to_free = reinterpret_cast<uint8_t*>(block);
    *length = block_length - 4;
    return reinterpret_cast<uint8_t*>(block) + 4;
}

int request_tunnel_forwarding(int mode, int local_unit, int remote_unit) {
    if (mode == SSH_TUNMODE_NO)
        return 0;
    log_debug1("Requesting tun unit %d in mode %d", local_unit, mode);
    char name[IFNAMSIZ] = {0};
    const int fd = sys_tun_open(local_unit, mode, name);
    if (fd < 0) {
        log_error("Tunnel device open failed.");
        return -1;
    }
    SshChannel* c = channel_new("tun", SSH_CHANNEL_OPENING, fd, fd, -1, CHAN_TCP_WINDOW_DEFAULT,
                                CHAN_TCP_PACKET_DEFAULT, 0, "tun", 1);
    c->datagram_mode = 1;
    if (mode == SSH_TUNMODE_POINTOPOINT)
        channel_register_filter(c->local_id, tunnel_input_filter, tunnel_output_filter, nullptr, nullptr);
    packet_begin(SSH2_MSG_CHANNEL_OPEN);
    packet_add_cstring("tun@openssh.com");
    packet_add_u32(static_cast<uint32_t>(c->local_id));
    packet_add_u32(c->our_window_max);
    packet_add_u32(c->our_max_packet);
    packet_add_u32(static_cast<uint32_t>(mode));
    packet_add_u32(static_cast<uint32_t>(remote_unit));
    packet_finish();
    return 0;
}
