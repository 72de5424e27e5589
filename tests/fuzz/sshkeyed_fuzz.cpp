// libFuzzer target: what an SSH server sends once the keys are in use, read by the client's own
// dispatch: the service accept, user authentication (failure lists, banners, keyboard-interactive
// prompts, password change requests, success) and then the connection protocol (global
// requests, channel open, confirmation, data, extended data, window adjust, requests, EOF,
// close) for the session channel the client has opened, inside the client's session loop: the
// session's set-up requests (terminal, shell) and their replies, the channel's output and the
// window adjusts the client sends back, and the user's typed bytes through the escape filter.
// The transport starts keyed with the "none" cipher and no MAC, so the harness frames the
// messages itself: the input is a sequence of messages, each a two-byte big-endian length and
// that many payload bytes (the message number first); a message numbered 0 is no message but
// bytes of a local stream, picked by its next byte modulo 5: 0, what the user types (the session
// channel's input, read once the channel is open), 1, what a program sends to the dynamic
// (SOCKS4/SOCKS5) forward, which has a connection of its own then, 2, the cipher, MAC and
// compression the whole transport runs under (three bytes indexing the lists below), 3, what a
// later client (a slave) writes to the master's control socket before passing its standard
// input, output and error and its size pipe, 4, the size records that slave writes on that pipe.
// With a slave, this client listens as the master (ControlMaster) on a socket in the run's
// folder; the session loop accepts the slave, and the server's messages can confirm the channel
// it asked for. The session asks for X11
// forwarding to a display that is a listener of the harness on the loopback, with one fake
// cookie for the whole run, so an "x11" channel the server opens reaches the check of the X11
// client's first packet (the server's data on that channel). Password
// and prompt answers read an empty standard input; no agent is asked. Every fatal end leaves
// through the client's replaceable exit, which returns here for the next input; the server
// closing the connection (the input's end) ends the session loop as it ends the real one. An
// input the client ends that way is checked for leaks: the harness frees what the client holds
// then, so a block a message left behind is reported; after an exit only the blocks still held
// from that input are set aside.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sanitizer/allocator_interface.h>
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "openssh/channels.h"
#include "openssh/clientloop.h"
#include "openssh/compat.h"
#include "openssh/dispatch.h"
#include "openssh/forward.h"
#include "openssh/kex.h"
#include "openssh/log.h"
#include "openssh/mux.h"
#include "openssh/packet.h"
#include "openssh/readconf.h"
#include "openssh/session_setup.h"
#include "openssh/ssh_messages.h"
#include "fuzz_support.h"
#include "openssh/sshconnect.h"

namespace {

struct ClientExit {
    int status;
};

// Set when the client took its exit during the input.
bool g_client_left = false;

[[noreturn]] void leave_input(int status) {
    g_client_left = true;
    throw ClientExit{status};
}

// The blocks allocated while the client runs an input. The real client ends the process on its
// exit, and what the frames it leaves held then is no leak of its own; such an input has the
// blocks it made and still holds set aside from the leak check, while an input the client ends
// between messages is judged on all it allocated.
constexpr size_t MOST_BLOCKS_NOTED = size_t{1} << 22;
const volatile void* g_blocks_made[MOST_BLOCKS_NOTED];
size_t g_blocks_made_count = 0;
bool g_noting_blocks = false;

void note_block(const volatile void* block, size_t) {
    if (g_noting_blocks && g_blocks_made_count < MOST_BLOCKS_NOTED)
        g_blocks_made[g_blocks_made_count++] = block;
}

void note_release(const volatile void*) {}

void start_noting_blocks() {
    g_client_left = false;
    g_blocks_made_count = 0;
    g_noting_blocks = true;
}

// Ends the noting; after an exit, the blocks still held are not judged (those freed since are
// passed over by the sanitizer).
void stop_noting_blocks() {
    g_noting_blocks = false;
    if (!g_client_left)
        return;
    for (size_t i = 0; i < g_blocks_made_count; i++)
        __lsan_ignore_object(const_cast<const void*>(g_blocks_made[i]));
}

// Pipes hold 64 KiB; longer streams are cut there.
constexpr size_t LONGEST_STREAM = 60000;
constexpr size_t BLOCK = 8;

// The algorithms a run under real keys uses, picked by a local stream of kind 2 (its first
// three bytes index these lists); none picked, the transport stays "none".
const char* const CIPHERS[] = {"aes128-ctr", "aes192-ctr", "aes256-ctr", "aes128-cbc", "aes256-cbc",
                               "rijndael-cbc@lysator.liu.se", "3des-cbc", "blowfish-cbc",
                               "cast128-cbc", "arcfour", "arcfour128", "arcfour256"};
const char* const MACS[] = {"hmac-sha1", "hmac-sha1-96", "hmac-md5", "hmac-md5-96", "hmac-ripemd160",
                            "hmac-ripemd160@openssh.com", "umac-64@openssh.com"};
const char* const COMPRESSIONS[] = {"none", "zlib", "zlib@openssh.com"};

struct Algorithms {
    const char* cipher = nullptr;
    const char* mac = nullptr;
    const char* compression = nullptr;
};

// The messages and local streams of one input.
struct Input {
    std::vector<std::string> messages;
    std::string typed;
    std::string socks;
    std::string slave;
    std::string slave_sizes;
    Algorithms keyed;
};

// Under real keys a message is at most this long, so that one sealed packet fits the pipe the
// harness reads it back from.
constexpr size_t LONGEST_SEALED_MESSAGE = 32000;

Input split_input(const uint8_t* data, size_t size) {
    Input input;
    size_t at = 0;
    while (at + 2 <= size) {
        size_t length = static_cast<size_t>(data[at]) << 8 | data[at + 1];
        at += 2;
        if (length > size - at)
            length = size - at;
        if (length == 0)
            continue;
        const char* bytes = reinterpret_cast<const char*>(data + at);
        at += length;
        if (bytes[0] != 0) {
            input.messages.emplace_back(bytes, length);
            continue;
        }
        if (length < 2)
            continue;
        const uint8_t kind = static_cast<uint8_t>(bytes[1]) % 5;
        if (kind == 2) {
            if (length >= 5 && input.keyed.cipher == nullptr) {
                input.keyed.cipher = CIPHERS[static_cast<uint8_t>(bytes[2]) % std::size(CIPHERS)];
                input.keyed.mac = MACS[static_cast<uint8_t>(bytes[3]) % std::size(MACS)];
                input.keyed.compression =
                    COMPRESSIONS[static_cast<uint8_t>(bytes[4]) % std::size(COMPRESSIONS)];
            }
            continue;
        }
        std::string* const locals[] = {&input.typed, &input.socks, nullptr, &input.slave, &input.slave_sizes};
        std::string* local = locals[kind];
        if (local->size() + length - 2 <= LONGEST_STREAM)
            local->append(bytes + 2, length - 2);
    }
    return input;
}

// Keys from fixed material; `generation` 1 are those a NEWKEYS in the stream switches to.
KexNewKeys* make_keys(const Algorithms& algorithms, int generation) {
    uint8_t material[97];
    for (size_t i = 0; i < sizeof material; i++)
        material[i] = static_cast<uint8_t>(i * 37 + 11 + generation * 101);
    KexNewKeys* keys = kex_newkeys_new(algorithms.cipher, algorithms.mac, algorithms.compression);
    if (keys == nullptr)
        __builtin_trap();
    kex_newkeys_fill(keys, material, sizeof material);
    return keys;
}

void install_keys(const Algorithms& algorithms) {
    for (int mode : {MODE_OUT, MODE_IN}) {
        kex_put_newkeys(mode, make_keys(algorithms, 0));
        set_newkeys(mode);
    }
}

// The messages as a server under these keys sends them, made by the client's own packet layer
// (both ends use the same keys): compression from the start or after the authentication's
// success, and fresh keys from a NEWKEYS message on.
std::string sealed_stream(const Input& input) {
    int wire[2];
    if (pipe2(wire, O_CLOEXEC) != 0)
        __builtin_trap();
    fcntl(wire[0], F_SETFL, O_NONBLOCK);
    std::string out;
    auto drain = [&] {
        char chunk[65536];
        for (ssize_t n; (n = read(wire[0], chunk, sizeof chunk)) > 0;)
            out.append(chunk, static_cast<size_t>(n));
    };
    packet_set_connection(open("/dev/null", O_RDONLY | O_CLOEXEC), wire[1]);
    try {
        install_keys(input.keyed);
        for (const std::string& message : input.messages) {
            const uint8_t type = static_cast<uint8_t>(message[0]);
            if (type == SSH2_MSG_NEWKEYS)
                kex_put_newkeys(MODE_OUT, make_keys(input.keyed, 1));
            packet_begin(type);
            packet_add_raw(message.data() + 1,
                           static_cast<uint32_t>(std::min(message.size(), LONGEST_SEALED_MESSAGE) - 1));
            packet_finish();
            packet_flush_wait();
            if (type == SSH2_MSG_USERAUTH_SUCCESS)
                packet_enable_delayed_compression();
            drain();
            if (out.size() > LONGEST_STREAM)
                break;
        }
    } catch (const ClientExit&) {
    }
    packet_shutdown();
    drain();
    close(wire[0]);
    if (out.size() > LONGEST_STREAM)
        out.resize(LONGEST_STREAM);
    return out;
}

// The messages as binary packets of the keyed "none" transport: length, padding length,
// payload, at least four bytes of padding up to a whole block.
std::string frame(const std::vector<std::string>& messages) {
    std::string out;
    for (const std::string& message : messages) {
        const size_t length = message.size();
        size_t padding = BLOCK - (5 + length) % BLOCK;
        if (padding < 4)
            padding += BLOCK;
        const uint32_t packet_length = static_cast<uint32_t>(1 + length + padding);
        if (out.size() + 4 + packet_length > LONGEST_STREAM)
            break;
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(static_cast<char>(packet_length >> shift));
        out.push_back(static_cast<char>(padding));
        out.append(message);
        out.append(padding, '\0');
    }
    return out;
}

// A pipe holding `bytes`, its writing end closed: the reader gets them, then the end.
int filled_pipe(const std::string& bytes) {
    int ends[2];
    if (pipe(ends) != 0)
        __builtin_trap();
    if (!bytes.empty() &&
        write(ends[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        __builtin_trap();
    close(ends[1]);
    return ends[0];
}

// A slave of the master: listens on the control socket, connects to it and writes the slave's
// bytes, then passes its standard input (at its end), output, error and its size pipe, and ends
// its writing (a master that waits for more reads the end at once); the master takes the slave
// in, as its session loop does with one that waits (here before the server's messages, which
// the loop reads on its first turn). Returns the slave's end of the connection, or -1 without a
// slave.
int connect_slave(const Input& input) {
    if (input.slave.empty())
        return -1;
    ClientOptions& options = client_options();
    xfree_if_set(options.control_path);
    static const std::string path = fuzz_run_folder() + "/m";
    options.control_path = xstrcopy(path.c_str());
    options.control_master = 1;
    muxserver_listen();
    const int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (mux_control_socket() == -1 || connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        send(sock, input.slave.data(), input.slave.size(), 0) != static_cast<ssize_t>(input.slave.size()))
        __builtin_trap();
    const int passed[] = {filled_pipe(""), open("/dev/null", O_WRONLY | O_CLOEXEC),
                          open("/dev/null", O_WRONLY | O_CLOEXEC), filled_pipe(input.slave_sizes)};
    for (int fd : passed) {
        if (mm_send_fd(sock, fd) != 0)
            __builtin_trap();
        close(fd);
    }
    shutdown(sock, SHUT_WR);
    muxserver_accept_control();
    return sock;
}

// The X11 display: a listener on the loopback at a display number whose port is free.
int g_display_listener = -1;
std::string g_display;

void listen_as_display() {
    for (int number = 40; number < 64 && g_display_listener < 0; number++) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(6000 + number));
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(fd, 64) == 0) {
            g_display_listener = fd;
            g_display = "127.0.0.1:" + std::to_string(number);
        } else {
            close(fd);
        }
    }
    if (g_display_listener < 0)
        __builtin_trap();
    setenv("DISPLAY", g_display.c_str(), 1);
}

// The connections the client made to the display during one input.
void close_display_connections() {
    for (int fd; (fd = accept(g_display_listener, nullptr, nullptr)) >= 0;)
        close(fd);
}

// The session's requests once the server confirms its channel: X11 forwarding, a terminal and
// a shell, the last two with a reply asked for.
void session_open_confirmed(int id, void*) {
    x11_request_forwarding_with_spoofing(id, g_display.c_str(), "MIT-MAGIC-COOKIE-1",
                                         "00112233445566778899aabbccddeeff");
    forward_allow_server_opens(1, 0);
    static char language[] = "LANG=C";
    char* environment[] = {language, nullptr};
    SshBuffer command;
    buffer_setup(&command);
    client_session2_setup(id, 1, 0, "xterm", nullptr, -1, &command, environment);
    buffer_release(&command);
}

// The session loop writes what it leaves for the screen to standard error, and takes the
// signals that end a process; both are the harness's again after it. Sanitizer reports go to
// the first standard error throughout.
int g_report_fd = -1;
int g_quiet_fd = -1;
constexpr int LOOP_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGWINCH};

int session_loop_quietly(int channel_id) {
    struct sigaction saved[std::size(LOOP_SIGNALS)];
    for (size_t i = 0; i < std::size(LOOP_SIGNALS); i++)
        sigaction(LOOP_SIGNALS[i], nullptr, &saved[i]);
    dup2(g_quiet_fd, STDERR_FILENO);
    int status = -1;
    try {
        status = ssh_session_loop(0, '~', channel_id);
    } catch (const ClientExit&) {
    }
    dup2(g_report_fd, STDERR_FILENO);
    for (size_t i = 0; i < std::size(LOOP_SIGNALS); i++)
        sigaction(LOOP_SIGNALS[i], &saved[i], nullptr);
    return status;
}

// A few turns of the channel layer before the session loop, so the dynamic forward reads and
// answers the program's request while the server's messages still wait (the loop ends at the
// connection's end, which it sees on its first turn).
void serve_channels(int turns) {
    fd_set* readset = nullptr;
    fd_set* writeset = nullptr;
    unsigned allocated = 0;
    for (int turn = 0; turn < turns; turn++) {
        int max_fd = 0;
        channel_prepare_select(&readset, &writeset, &max_fd, &allocated, 0);
        timeval now{};
        if (select(max_fd + 1, readset, writeset, nullptr, &now) < 0)
            break;
        channel_service_ready(readset, writeset);
    }
    xfree_if_set(readset);
    xfree_if_set(writeset);
}

void prepare_options() {
    ClientOptions& options = client_options();
    options.kbd_interactive_authentication = 1;
    options.password_authentication = 1;
    options.pubkey_authentication = 1;
    options.number_of_password_prompts = 3;
    options.batch_mode = 0;
    options.num_identity_files = 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    log_setup("ssh", LOG_LEVEL_QUIET, LOG_FACILITY_USER, 1);
    ssh_set_exit_handler(leave_input);
    __sanitizer_install_malloc_and_free_hooks(note_block, note_release);
    // Prompts go to standard output and read their answers from standard input.
    const int null_in = open("/dev/null", O_RDONLY);
    const int null_out = open("/dev/null", O_WRONLY);
    dup2(null_in, 0);
    dup2(null_out, 1);
    close(null_in);
    close(null_out);
    listen_as_display();
    g_report_fd = dup(STDERR_FILENO);
    g_quiet_fd = open("/dev/null", O_WRONLY);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<intptr_t>(g_report_fd)));
    unsetenv("SSH_AUTH_SOCK");
    clear_client_options(&client_options());
    // The environment a slave passes is sent where these names allow it.
    ClientOptions& options = client_options();
    options.send_env[options.num_send_env++] = xstrcopy("LANG");
    options.send_env[options.num_send_env++] = xstrcopy("LC_*");
    client_loop_configure("host.example", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Input input = split_input(data, size);
    // Sealing runs the packet layer, whose fatal ends stay quiet as the client's do.
    __lsan_disable();
    const std::string stream =
        input.keyed.cipher != nullptr ? sealed_stream(input) : frame(input.messages);
    __lsan_enable();
    const std::string& typed = input.typed;
    const std::string& socks = input.socks;
    // The program's end of the dynamic forward's connection holds its bytes and stays open (a
    // program waits for the SOCKS reply), until the input is done.
    int program[2] = {-1, -1};
    if (!socks.empty()) {
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, program) != 0)
            __builtin_trap();
        if (send(program[1], socks.data(), socks.size(), 0) != static_cast<ssize_t>(socks.size()))
            __builtin_trap();
    }
    const int server = filled_pipe(stream);
    const int sink = open("/dev/null", O_WRONLY);
    const int channel_in = filled_pipe(typed);
    const int channel_out = open("/dev/null", O_WRONLY);
    const int channel_err = open("/dev/null", O_WRONLY);
    start_noting_blocks();
    peer_compat_flags = 0;
    dispatch_fill(dispatch_protocol_error);
    packet_set_connection(server, sink);
    if (input.keyed.cipher != nullptr) {
        install_keys(input.keyed);
        kex_put_newkeys(MODE_IN, make_keys(input.keyed, 1));
    }
    prepare_options();
    char* proposal[PROPOSAL_MAX];
    for (int i = 0; i < PROPOSAL_MAX; i++)
        proposal[i] = const_cast<char*>(KEX_DEFAULT_PROPOSAL[i]);
    KexState* kex = nullptr;
    bool channel_made = false;
    int slave = -1;
    try {
        kex = kex_start(proposal);
        kex->done = 1;
        kex->session_id_len = 20;
        kex->session_id = static_cast<uint8_t*>(xmalloc(kex->session_id_len));
        for (uint32_t i = 0; i < kex->session_id_len; i++)
            kex->session_id[i] = static_cast<uint8_t>(i * 13);
        set_ssh_kex(kex);
        ssh_userauth2("user", "user", "host.example", nullptr);
        SshChannel* channel = channel_new("session", SSH_CHANNEL_OPENING, channel_in, channel_out,
                                          channel_err, 64 * 32768, 32768, CHAN_EXTENDED_WRITE,
                                          "client-session", 1);
        channel_made = true;
        channel_send_open(channel->local_id);
        channel_register_open_comfirm(channel->local_id, session_open_confirmed, nullptr, nullptr);
        if (program[0] != -1) {
            SshChannel* dynamic = channel_new("dynamic-tcpip", SSH_CHANNEL_DYNAMIC, program[0],
                                              program[0], -1, 64 * 32768, 32768, 0, "direct-tcpip", 1);
            dynamic->listen_port = 1080;
            program[0] = -1;
            serve_channels(4);
        }
        slave = connect_slave(input);
        session_loop_quietly(channel->local_id);
    } catch (const ClientExit&) {
    }
    channel_release_all();
    set_ssh_kex(nullptr);
    kex_free(kex);
    packet_shutdown();
    ClientOptions& options = client_options();
    std::free(options.preferred_authentications);
    options.preferred_authentications = nullptr;
    forward_allow_server_opens(0, 0);
    x11_forget_spoofing();
    muxserver_cleanup();
    xfree_if_set(options.control_path);
    options.control_path = nullptr;
    options.control_master = 0;
    stop_noting_blocks();
    close_display_connections();
    for (int fd : {program[0], program[1], slave})
        if (fd != -1)
            close(fd);
    // The packet layer closed its two descriptors, and the channels their own.
    if (!channel_made) {
        close(channel_in);
        close(channel_out);
        close(channel_err);
    }
    return 0;
}
