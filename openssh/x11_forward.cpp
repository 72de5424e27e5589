// X11 forwarding: the cookie the server gets is a fake one of our own; the first packet of each
// X client the server forwards must carry it, and it is swapped for the real cookie before any
// byte reaches the local X server.
#include <fcntl.h>
#include <netdb.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "openssh/channels.h"
#include "openssh/forward.h"
#include "openssh/log.h"
#include "openssh/misc.h"
#include "openssh/packet.h"

namespace {

constexpr int X11_BASE_PORT = 6000;
constexpr int X11_SCREEN_MAX = 400;
constexpr size_t XAUTH_LINE_MAX = 512;

struct SpoofingState {
    char* display;
    char* proto;
    uint8_t* real_data;
    uint8_t* fake_data;
    uint32_t data_length;
};

SpoofingState g_spoof{};

uint32_t padded4(uint32_t n) {
    return (n + 3) & ~3u;
}

// Runs the xauth program with `args` (no shell): standard error to /dev/null, standard output
// into `output` when given. The exit status, or -1 when it could not run.
int run_xauth(const char* xauth_path, const std::vector<std::string>& args, std::string* output) {
    int out[2] = {-1, -1};
    if (output != nullptr && pipe(out) < 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0) {
        for (int fd : out)
            if (fd != -1)
                close(fd);
        return -1;
    }
    if (pid == 0) {
        const int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, STDIN_FILENO);
            dup2(null_fd, STDERR_FILENO);
            if (output == nullptr)
                dup2(null_fd, STDOUT_FILENO);
        }
        if (output != nullptr)
            dup2(out[1], STDOUT_FILENO);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(xauth_path));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(xauth_path, argv.data());
        _exit(127);
    }
    if (output != nullptr) {
        close(out[1]);
        char chunk[1024];
        ssize_t n;
        while ((n = read(out[0], chunk, sizeof chunk)) != 0) {
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (output->size() < XAUTH_LINE_MAX * 4)
                output->append(chunk, static_cast<size_t>(n));
        }
        close(out[0]);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// 1 accepted (the cookie replaced), 0 more data needed, -1 rejected.
int check_first_packet(SshBuffer* b) {
    uint8_t* p = static_cast<uint8_t*>(buffer_data(b));
    const uint32_t have = buffer_length(b);
    if (have < 12)
        return 0;
    uint32_t name_length;
    uint32_t data_length;
    if (p[0] == 'B') {
        name_length = 256u * p[6] + p[7];
        data_length = 256u * p[8] + p[9];
    } else if (p[0] == 'l') {
        name_length = p[6] + 256u * p[7];
        data_length = p[8] + 256u * p[9];
    } else {
        log_debug2("Initial X11 packet contains bad byte order byte: 0x%x", p[0]);
        return -1;
    }
    if (have < 12 + padded4(name_length) + padded4(data_length))
        return 0;
    if (g_spoof.proto == nullptr || name_length != std::strlen(g_spoof.proto) ||
        std::memcmp(p + 12, g_spoof.proto, name_length) != 0) {
        log_debug2("X11 connection uses different authentication protocol.");
        return -1;
    }
    if (g_spoof.data_length != data_length ||
        std::memcmp(p + 12 + padded4(name_length), g_spoof.fake_data, data_length) != 0) {
        log_debug2("X11 auth data does not match fake data.");
        return -1;
    }
    std::memcpy(p + 12 + padded4(name_length), g_spoof.real_data, data_length);
    return 1;
}

}  // namespace

void x11_pre_open(SshChannel* c, fd_set* readset, fd_set* writeset);
extern ChannelHandler g_x11_next_pre_handler;

bool display_name_acceptable(const char* display) {
    if (display == nullptr || display[0] == '\0')
        return false;
    for (const char* p = display; *p != '\0'; p++) {
        const unsigned char ch = static_cast<unsigned char>(*p);
        if (!std::isalnum(ch) && std::strchr(":/._-", ch) == nullptr)
            return false;
    }
    return true;
}

void x11_get_proto(const char* display, const char* xauth_path, int trusted, char** proto_out, char** data_out) {
    *proto_out = nullptr;
    *data_out = nullptr;
    struct stat st {};
    if (xauth_path != nullptr && stat(xauth_path, &st) == 0) {
        if (display == nullptr) {
            log_debug1("x11_get_proto: DISPLAY not set");
            return;
        }
        std::string lookup = display;
        if (lookup.rfind("localhost:", 0) == 0)
            lookup = "unix:" + lookup.substr(std::strlen("localhost:"));
        std::string folder;
        std::string file;
        bool generated = true;
        if (!trusted) {
            char templ[] = "/tmp/ssh-XXXXXXXXXX";
            if (mkdtemp(templ) == nullptr) {
                generated = false;
            } else {
                folder = templ;
                file = folder + "/xauthfile";
                generated = run_xauth(xauth_path,
                                      {"-f", file, "generate", lookup, "MIT-MAGIC-COOKIE-1", "untrusted", "timeout",
                                       "1200"},
                                      nullptr) == 0;
            }
            if (!generated)
                log_error("Warning: untrusted X11 forwarding setup failed: xauth key data not generated");
        }
        if (generated) {
            std::vector<std::string> args;
            if (!trusted)
                args = {"-f", file};
            args.push_back("list");
            args.push_back(lookup);
            std::string listing;
            if (run_xauth(xauth_path, args, &listing) >= 0) {
                const std::string line = listing.substr(0, std::min(listing.find('\n'), XAUTH_LINE_MAX));
                char proto[512];
                char data[512];
                if (std::sscanf(line.c_str(), "%*s %511s %511s", proto, data) == 2) {
                    *proto_out = xstrcopy(proto);
                    *data_out = xstrcopy(data);
                }
            }
        }
        if (!file.empty())
            unlink(file.c_str());
        if (!folder.empty())
            rmdir(folder.c_str());
        if (*proto_out != nullptr)
            return;
    } else {
        log_debug1("No xauth program.");
    }
    log_info("Warning: No xauth data; using fake authentication data for X11 forwarding.");
    uint8_t random_bytes[16];
    if (RAND_bytes(random_bytes, sizeof random_bytes) != 1)
        ssh_fatal("x11_get_proto: RAND_bytes failed");
    *proto_out = xstrcopy("MIT-MAGIC-COOKIE-1");
    *data_out = tohex(random_bytes, sizeof random_bytes);
}

void x11_request_forwarding_with_spoofing(int channel_id, const char* display, const char* proto, const char* data) {
    if (g_spoof.display != nullptr && std::strcmp(g_spoof.display, display) != 0) {
        log_error("x11_request_forwarding_with_spoofing: different $DISPLAY already forwarded");
        return;
    }
    int screen = 0;
    const char* colon = std::strrchr(display, ':');
    const char* dot = colon != nullptr ? std::strchr(colon, '.') : nullptr;
    if (dot != nullptr) {
        char* end = nullptr;
        const long value = std::strtol(dot + 1, &end, 10);
        if (end != dot + 1 && *end == '\0' && value >= 0 && value <= X11_SCREEN_MAX)
            screen = static_cast<int>(value);
    }
    if (g_spoof.display == nullptr) {
        const size_t digits = std::strlen(data);
        const uint32_t length = static_cast<uint32_t>(digits / 2);
        uint8_t* real = static_cast<uint8_t*>(xmalloc(length + 1));
        for (uint32_t i = 0; i < length; i++) {
            unsigned value = 0;
            if (!std::isxdigit(static_cast<unsigned char>(data[2 * i])) ||
                !std::isxdigit(static_cast<unsigned char>(data[2 * i + 1])) ||
                std::sscanf(data + 2 * i, "%2x", &value) != 1)
                ssh_fatal("x11_request_forwarding: bad authentication data: %.100s", data);
            real[i] = static_cast<uint8_t>(value);
        }
        uint8_t* fake = static_cast<uint8_t*>(xmalloc(length + 1));
        if (length > 0 && RAND_bytes(fake, static_cast<int>(length)) != 1)
            ssh_fatal("x11_request_forwarding: RAND_bytes failed");
        g_spoof.display = xstrcopy(display);
        g_spoof.proto = xstrcopy(proto);
        g_spoof.real_data = real;
        g_spoof.fake_data = fake;
        g_spoof.data_length = length;
    }
    char* fake_hex = tohex(g_spoof.fake_data, g_spoof.data_length);
    channel_request_start(channel_id, "x11-req", 0);
    packet_add_byte(0);
    packet_add_cstring(g_spoof.proto);
    packet_add_cstring(fake_hex);
    packet_add_u32(static_cast<uint32_t>(screen));
    packet_finish();
    packet_flush_wait();
    xfree(fake_hex);
}

void x11_forget_spoofing() {
    xfree_if_set(g_spoof.display);
    xfree_if_set(g_spoof.proto);
    if (g_spoof.real_data != nullptr)
        std::memset(g_spoof.real_data, 0, g_spoof.data_length);
    xfree_if_set(g_spoof.real_data);
    xfree_if_set(g_spoof.fake_data);
    g_spoof = SpoofingState{};
}

int connect_local_display() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr) {
        log_error("DISPLAY not set.");
        return -1;
    }
    if (std::strncmp(display, "unix:", 5) == 0 || display[0] == ':') {
        const char* colon = std::strrchr(display, ':');
        unsigned number = 0;
        if (std::sscanf(colon + 1, "%u", &number) != 1) {
            log_error("Could not parse display number from DISPLAY: %.100s", display);
            return -1;
        }
        struct sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "/tmp/.X11-unix/X%u", number);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
            log_error("connect %.100s: %.100s", address.sun_path, std::strerror(errno));
            if (fd >= 0)
                close(fd);
            return -1;
        }
        return fd;
    }
    const char* colon = std::strchr(display, ':');
    if (colon == nullptr) {
        log_error("Could not find ':' in DISPLAY: %.100s", display);
        return -1;
    }
    const std::string host(display, static_cast<size_t>(colon - display));
    unsigned number = 0;
    if (std::sscanf(colon + 1, "%u", &number) != 1) {
        log_error("Could not parse display number from DISPLAY: %.100s", display);
        return -1;
    }
    const unsigned port = X11_BASE_PORT + number;
    struct addrinfo hints {};
    hints.ai_socktype = SOCK_STREAM;
    char port_text[16];
    std::snprintf(port_text, sizeof port_text, "%u", port);
    struct addrinfo* addresses = nullptr;
    const int rc = getaddrinfo(host.c_str(), port_text, &hints, &addresses);
    if (rc != 0) {
        log_error("%.100s: unknown host. (%s)", host.c_str(), address_error_text(rc));
        return -1;
    }
    int fd = -1;
    int last_error = 0;
    for (struct addrinfo* ai = addresses; ai != nullptr && fd < 0; ai = ai->ai_next) {
        fd = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
        if (fd < 0) {
            log_debug2("socket: %.100s", std::strerror(errno));
            continue;
        }
        if (connect(fd, ai->ai_addr, ai->ai_addrlen) < 0) {
            last_error = errno;
            log_debug2("connect %.100s port %u: %.100s", host.c_str(), port, std::strerror(errno));
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(addresses);
    if (fd < 0) {
        log_error("connect %.100s port %u: %.100s", host.c_str(), port, std::strerror(last_error));
        return -1;
    }
    set_tcp_nodelay(fd);
    return fd;
}

void x11_pre_open(SshChannel* c, fd_set* readset, fd_set* writeset) {
    const int verdict = check_first_packet(&c->output);
    if (verdict == 1) {
        c->type = SSH_CHANNEL_OPEN;
        if (g_x11_next_pre_handler != nullptr)
            g_x11_next_pre_handler(c, readset, writeset);
    } else if (verdict == -1) {
        log_info("X11 connection rejected because of wrong authentication.");
        log_debug2("X11 rejected %d i%d/o%d", c->local_id, c->istate, c->ostate);
        chan_read_failed(c);
        buffer_reset(&c->input);
        chan_ibuf_empty(c);
        buffer_reset(&c->output);
        chan_write_failed(c);
        log_debug2("X11 closed %d i%d/o%d", c->local_id, c->istate, c->ostate);
    }
}
