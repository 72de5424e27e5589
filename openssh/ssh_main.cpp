#include "openssh/ssh_main.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <getopt.h>
#include <netdb.h>
#include <openssl/crypto.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "openssh/authfd.h"
#include "openssh/authfile.h"
#include "openssh/buffer.h"
#include "openssh/channels.h"
#include "openssh/cipher.h"
#include "openssh/clientloop.h"
#include "openssh/compat.h"
#include "openssh/forward.h"
#include "openssh/kex.h"
#include "openssh/key.h"
#include "openssh/log.h"
#include "openssh/mac.h"
#include "openssh/misc.h"
#include "openssh/mux.h"
#include "openssh/packet.h"
#include "openssh/readconf.h"
#include "openssh/readpass.h"
#include "openssh/session_setup.h"
#include "openssh/ssh_messages.h"
#include "openssh/sshconnect.h"
#include "openssh/tty_raw.h"

namespace {

constexpr int SSH_FAILURE_EXIT = 255;
constexpr const char* SSH_RELEASE = "OpenSSH_5.1p1";
// "+": options end at the first word that is not one, so that a remote command keeps its own.
constexpr const char* OPTION_STRING = "+1246ab:c:e:fgi:kl:m:no:p:qstvxACD:F:I:KL:MNO:PR:S:TVw:XY";
constexpr int SENSITIVE_HOST_KEYS = 3;
constexpr int MUX_COMMAND_CHECK = 2;
constexpr int MUX_COMMAND_EXIT = 3;

const char* const USAGE_TEXT =
    "usage: ssh [-1246AaCfgKkMNnqsTtVvXxY] [-b bind_address] [-c cipher_spec]\n"
    "           [-D [bind_address:]port] [-e escape_char] [-F configfile]\n"
    "           [-i identity_file] [-L [bind_address:]port:host:hostport]\n"
    "           [-l login_name] [-m mac_spec] [-O ctl_cmd] [-o option] [-p port]\n"
    "           [-R [bind_address:]port:host:hostport] [-S ctl_path]\n"
    "           [-w local_tun[:remote_tun]] [user@]hostname [command]\n";

// The AES ciphers that "-c aes" puts first: counter mode, then chained.
const char* const AES_CIPHERS = "aes128-ctr,aes192-ctr,aes256-ctr,aes128-cbc,aes192-cbc,aes256-cbc";

struct MainState {
    char* host = nullptr;
    SshBuffer command;
    uid_t original_real_uid = 0;
    uid_t original_effective_uid = 0;
    struct passwd* pw = nullptr;
    int tty_flag = 0;
    int force_tty = 0;
    int subsystem = 0;
    int stdin_null = 0;
    int no_shell = 0;
    int no_tty = 0;
    int fork_after_authentication = 0;
    int debug_flag = 0;
    int mux_command = 0;
    int login_prompt = 1;
    int no_valid_ciphers = 0;
    char* config_file = nullptr;
    SshKey* host_keys[SENSITIVE_HOST_KEYS] = {nullptr, nullptr, nullptr};
    int host_key_count = 0;
    int remote_forward_replies = 0;
};

MainState g_main;

[[noreturn]] void usage() {
    std::fputs(USAGE_TEXT, stderr);
    ssh_child_exit(SSH_FAILURE_EXIT);
}

[[noreturn]] void fail(const char* format, const char* argument) {
    std::fprintf(stderr, format, argument);
    ssh_child_exit(SSH_FAILURE_EXIT);
}

void print_version() {
    std::fprintf(stderr, "%s, %s\n", SSH_RELEASE, OpenSSL_version(OPENSSL_VERSION));
}

void privileges_start() {
    const int saved = errno;
    if (seteuid(g_main.original_effective_uid) < 0)
        ssh_fatal("PRIV_START: seteuid: %s", std::strerror(errno));
    errno = saved;
}

void privileges_end() {
    const int saved = errno;
    if (seteuid(g_main.original_real_uid) < 0)
        ssh_fatal("PRIV_END: seteuid: %s", std::strerror(errno));
    errno = saved;
}

// A cipher list with `first` in front of the default list, each name once.
char* cipher_list_with_first(const char* first) {
    std::string list = first;
    std::string defaults = KEX_DEFAULT_PROPOSAL[PROPOSAL_ENC_ALGS_CTOS];
    const std::string wanted = std::string(",") + first + ",";
    size_t at = 0;
    while (at <= defaults.size()) {
        size_t comma = defaults.find(',', at);
        if (comma == std::string::npos)
            comma = defaults.size();
        const std::string name = defaults.substr(at, comma - at);
        if (!name.empty() && wanted.find("," + name + ",") == std::string::npos)
            list += "," + name;
        at = comma + 1;
    }
    return xstrcopy(list.c_str());
}

void parse_cipher(ClientOptions* options, const char* names) {
    if (cipher_names_valid(names)) {
        xfree_if_set(options->ciphers);
        options->ciphers = xstrcopy(names);
        options->cipher = CIPHER_INVALID;
        return;
    }
    xfree_if_set(options->ciphers);
    options->ciphers = nullptr;
    if (std::strcmp(names, "aes") == 0) {
        options->ciphers = cipher_list_with_first(AES_CIPHERS);
        options->cipher = CIPHER_INVALID;
        return;
    }
    const int number = cipher_number_of(names);
    if (number == -1)
        fail("Unknown cipher type '%s'\n", names);
    options->cipher = number;
    if (number == CIPHER_SSH1_3DES) {
        options->ciphers = cipher_list_with_first("3des-cbc");
    } else if (number == CIPHER_SSH1_BLOWFISH) {
        options->ciphers = cipher_list_with_first("blowfish-cbc");
    } else {
        // No SSH-2 cipher of that name: the key exchange offers its defaults.
        g_main.no_valid_ciphers = 1;
    }
}

int parse_escape(const char* text) {
    if (text[0] == '^' && text[1] != '\0' && text[2] == '\0' && static_cast<unsigned char>(text[1]) >= 64 &&
        static_cast<unsigned char>(text[1]) < 128)
        return static_cast<unsigned char>(text[1]) & 31;
    if (std::strlen(text) == 1)
        return static_cast<unsigned char>(text[0]);
    if (std::strcmp(text, "none") == 0)
        return SSH_ESCAPE_NONE;
    fail("Bad escape character '%s'.\n", text);
}

void parse_dynamic_forward(ClientOptions* options, const char* text) {
    char* copy = xstrcopy(text);
    char* cursor = copy;
    char* first = split_host_port(&cursor);
    if (first == nullptr) {
        xfree_if_set(copy);
        fail("Bad dynamic forwarding specification '%.100s'\n", text);
    }
    ForwardSpec forward {};
    int port;
    if (cursor != nullptr) {
        port = parse_port(cursor);
        forward.listen_host = xstrcopy(strip_host_brackets(first));
    } else {
        port = parse_port(first);
    }
    if (port <= 0) {
        xfree_if_set(forward.listen_host);
        xfree_if_set(copy);
        fail("Bad dynamic port '%s'\n", text);
    }
    forward.listen_port = static_cast<uint16_t>(port);
    forward.connect_host = xstrcopy("socks");
    forward.connect_port = 0;
    add_local_forward_spec(options, &forward);
    xfree_if_set(forward.listen_host);
    xfree_if_set(forward.connect_host);
    xfree_if_set(copy);
}

void take_identity(ClientOptions* options, const char* file) {
    struct stat st {};
    if (stat(file, &st) < 0) {
        std::fprintf(stderr, "Warning: Identity file %s not accessible: %s.\n", file, std::strerror(errno));
        return;
    }
    if (options->num_identity_files >= SSH_MAX_IDENTITY_FILES)
        ssh_fatal("Too many identity files specified (max %d)", SSH_MAX_IDENTITY_FILES);
    options->identity_files[options->num_identity_files++] = xstrcopy(file);
}

// One option of the command line.
void take_option(ClientOptions* options, int opt, const char* arg) {
    switch (opt) {
    case '1':
        options->protocol = PROTOCOL_SSH1;
        break;
    case '2':
        options->protocol = PROTOCOL_SSH2;
        break;
    case '4':
        options->address_family = AF_INET;
        break;
    case '6':
        options->address_family = AF_INET6;
        break;
    case 'n':
        g_main.stdin_null = 1;
        break;
    case 'f':
        g_main.fork_after_authentication = 1;
        g_main.stdin_null = 1;
        break;
    case 'x':
        options->forward_x11 = 0;
        break;
    case 'X':
        options->forward_x11 = 1;
        break;
    case 'Y':
        options->forward_x11 = 1;
        options->forward_x11_trusted = 1;
        break;
    case 'g':
        options->gateway_ports = 1;
        break;
    case 'O':
        if (std::strcmp(arg, "check") == 0)
            g_main.mux_command = MUX_COMMAND_CHECK;
        else if (std::strcmp(arg, "exit") == 0)
            g_main.mux_command = MUX_COMMAND_EXIT;
        else
            ssh_fatal("Invalid multiplex command.");
        break;
    case 'P':
        options->use_privileged_port = 0;
        break;
    case 'a':
        options->forward_agent = 0;
        break;
    case 'A':
        options->forward_agent = 1;
        break;
    case 'k':
        options->gss_deleg_creds = 0;
        break;
    case 'K':
        options->gss_authentication = 1;
        options->gss_deleg_creds = 1;
        break;
    case 'i':
        take_identity(options, arg);
        break;
    case 'I':
        std::fprintf(stderr, "no support for smartcards.\n");
        break;
    case 't':
        if (g_main.tty_flag)
            g_main.force_tty = 1;
        g_main.tty_flag = 1;
        break;
    case 'v':
        if (g_main.debug_flag == 0) {
            g_main.debug_flag = 1;
            options->log_level = LOG_LEVEL_DEBUG1;
            print_version();
        } else if (options->log_level < LOG_LEVEL_DEBUG3) {
            options->log_level++;
        }
        break;
    case 'V':
        print_version();
        ssh_child_exit(0);
    case 'w': {
        if (options->tun_open == -1)
            options->tun_open = 1;
        int remote = 0;
        const int local = parse_tunnel_unit(arg, &remote);
        if (local == TUNNEL_UNIT_INVALID)
            fail("Bad tun device '%s'\n", arg);
        options->tun_local = local;
        options->tun_remote = remote;
        break;
    }
    case 'q':
        options->log_level = LOG_LEVEL_QUIET;
        break;
    case 'e':
        options->escape_char = parse_escape(arg);
        break;
    case 'c':
        parse_cipher(options, arg);
        break;
    case 'm':
        if (!mac_names_valid(arg))
            fail("Unknown mac type '%s'\n", arg);
        xfree_if_set(options->macs);
        options->macs = xstrcopy(arg);
        break;
    case 'M':
        options->control_master = options->control_master == 1 ? 3 : 1;
        break;
    case 'p': {
        const int port = parse_port(arg);
        if (port <= 0)
            fail("Bad port '%s'\n", arg);
        options->port = port;
        break;
    }
    case 'l':
        if (!user_name_acceptable(arg))
            fail("User name not accepted: %s\n", arg);
        xfree_if_set(options->user);
        options->user = xstrcopy(arg);
        g_main.login_prompt = 0;
        break;
    case 'L':
    case 'R': {
        ForwardSpec forward {};
        if (parse_forward_spec(&forward, arg) == 0)
            fail(opt == 'L' ? "Bad local forwarding specification '%s'\n"
                            : "Bad remote forwarding specification '%s'\n",
                 arg);
        if (opt == 'L')
            add_local_forward_spec(options, &forward);
        else
            add_remote_forward_spec(options, &forward);
        xfree_if_set(forward.listen_host);
        xfree_if_set(forward.connect_host);
        break;
    }
    case 'D':
        parse_dynamic_forward(options, arg);
        break;
    case 'C':
        options->compression = 1;
        break;
    case 'N':
        g_main.no_shell = 1;
        g_main.no_tty = 1;
        break;
    case 'T':
        g_main.no_tty = 1;
        break;
    case 'o': {
        char* line = xstrcopy(arg);
        int active = 1;
        const int rc =
            process_config_line(options, g_main.host != nullptr ? g_main.host : "", line, "command-line", 0, &active);
        xfree_if_set(line);
        if (rc != 0)
            ssh_child_exit(SSH_FAILURE_EXIT);
        break;
    }
    case 's':
        g_main.subsystem = 1;
        break;
    case 'S':
        xfree_if_set(options->control_path);
        options->control_path = xstrcopy(arg);
        break;
    case 'b':
        xfree_if_set(options->bind_address);
        options->bind_address = xstrcopy(arg);
        break;
    case 'F':
        g_main.config_file = const_cast<char*>(arg);
        break;
    default:
        usage();
    }
}

// Options, then the host, then options again (they may follow the host), then the command.
void parse_command_line(ClientOptions* options, int argc, char** argv) {
    int ac = argc;
    char** av = argv;
    opterr = 1;
    optind = 0;  // a fresh scan
    for (;;) {
        int opt;
        while ((opt = getopt(ac, av, OPTION_STRING)) != -1)
            take_option(options, opt, optarg);
        ac -= optind;
        av += optind;
        if (ac > 0 && g_main.host == nullptr) {
            if (av[0][0] == '-')
                fail("Host name not accepted: %s\n", av[0]);
            char* word = xstrcopy(av[0]);
            char* at = std::strrchr(word, '@');
            if (at != nullptr) {
                *at = '\0';
                if (word[0] == '\0')
                    usage();
                if (!user_name_acceptable(word))
                    fail("User name not accepted: %s\n", word);
                xfree_if_set(options->user);
                options->user = xstrcopy(word);
                g_main.host = xstrcopy(at + 1);
            } else {
                g_main.host = xstrcopy(word);
            }
            xfree_if_set(word);
            if (!host_name_acceptable(g_main.host))
                fail("Host name not accepted: %s\n", g_main.host);
            if (ac > 1) {
                // av[0] (the host) stands where the program name stood for the next scan.
                optind = 0;
                continue;
            }
            ac--;
            av++;
        }
        break;
    }
    if (g_main.host == nullptr)
        usage();
    buffer_setup(&g_main.command);
    for (int i = 0; i < ac; i++) {
        if (i > 0)
            buffer_put_byte(&g_main.command, ' ');
        buffer_add(&g_main.command, av[i], static_cast<uint32_t>(std::strlen(av[i])));
    }
}

void read_configuration(ClientOptions* options) {
    if (g_main.config_file != nullptr) {
        if (!read_client_config_file(g_main.config_file, g_main.host, options, 1))
            ssh_fatal("Can't open user config file %.100s: %.100s", g_main.config_file, std::strerror(errno));
        return;
    }
    char path[1024];
    std::snprintf(path, sizeof path, "%.100s/%.100s", g_main.pw->pw_dir, ".ssh/config");
    read_client_config_file(path, g_main.host, options, 1);
    read_client_config_file("/etc/ssh/ssh_config", g_main.host, options, 0);
}

void settle_names(ClientOptions* options) {
    // HostName may build the name from the one given: "%h" is that name, "%%" a "%".
    if (options->hostname != nullptr && std::strchr(options->hostname, '%') != nullptr) {
        char* expanded = percent_expand(options->hostname, "h", g_main.host, static_cast<char*>(nullptr));
        log_debug3("expanded HostName: %s", expanded);
        xfree(options->hostname);
        options->hostname = expanded;
    }
    if (options->user == nullptr)
        options->user = xstrcopy(g_main.pw->pw_name);
    if (options->port == 0) {
        const struct servent* service = getservbyname("ssh", "tcp");
        options->port = service != nullptr ? ntohs(static_cast<uint16_t>(service->s_port)) : 22;
    }
    char local_host[256];
    if (gethostname(local_host, sizeof local_host) < 0)
        ssh_fatal("gethostname: %s", std::strerror(errno));
    local_host[sizeof local_host - 1] = '\0';
    char port_text[16];
    std::snprintf(port_text, sizeof port_text, "%d", options->port);
    if (options->local_command != nullptr) {
        log_debug3("expanding LocalCommand: %s", options->local_command);
        char* expanded = percent_expand(options->local_command, "d", g_main.pw->pw_dir, "h",
                                        options->hostname != nullptr ? options->hostname : g_main.host, "l",
                                        local_host, "n", g_main.host, "r", options->user, "p", port_text, "u",
                                        g_main.pw->pw_name, static_cast<char*>(nullptr));
        log_debug3("expanded LocalCommand: %s", expanded);
        xfree_if_set(options->local_command);
        options->local_command = expanded;
    }
    if (options->hostname != nullptr) {
        xfree_if_set(g_main.host);
        g_main.host = xstrcopy(options->hostname);
    }
    if (options->host_key_alias != nullptr)
        for (char* p = options->host_key_alias; *p != '\0'; p++)
            *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (options->proxy_command != nullptr && std::strcmp(options->proxy_command, "none") == 0) {
        xfree_if_set(options->proxy_command);
        options->proxy_command = nullptr;
    }
    if (options->control_path != nullptr && std::strcmp(options->control_path, "none") == 0) {
        xfree_if_set(options->control_path);
        options->control_path = nullptr;
    }
    if (options->control_path != nullptr) {
        char* tilde = tilde_expand_filename(options->control_path, g_main.original_real_uid);
        char* expanded = percent_expand(tilde, "p", port_text, "h", g_main.host, "r", options->user, "l", local_host,
                                        static_cast<char*>(nullptr));
        xfree_if_set(tilde);
        xfree_if_set(options->control_path);
        options->control_path = expanded;
    }
}

void load_host_keys_for_hostbased(const ClientOptions& options) {
    if (!options.rhosts_rsa_authentication && !options.hostbased_authentication)
        return;
    g_main.host_key_count = SENSITIVE_HOST_KEYS;
    privileges_start();
    g_main.host_keys[0] = load_private_key_file(KEY_RSA1, "/etc/ssh/ssh_host_key", "", nullptr, nullptr);
    g_main.host_keys[1] = load_private_key_file(KEY_DSA, "/etc/ssh/ssh_host_dsa_key", "", nullptr, nullptr);
    g_main.host_keys[2] = load_private_key_file(KEY_RSA, "/etc/ssh/ssh_host_rsa_key", "", nullptr, nullptr);
    privileges_end();
    if (options.hostbased_authentication == 1 && g_main.host_keys[0] == nullptr && g_main.host_keys[1] == nullptr &&
        g_main.host_keys[2] == nullptr) {
        g_main.host_keys[1] = load_public_key_file("/etc/ssh/ssh_host_dsa_key.pub", nullptr);
        g_main.host_keys[2] = load_public_key_file("/etc/ssh/ssh_host_rsa_key.pub", nullptr);
    }
}

void make_ssh_folder() {
    char path[512];
    std::snprintf(path, sizeof path, "%.100s%s%.100s", g_main.pw->pw_dir,
                  std::strcmp(g_main.pw->pw_dir, "/") != 0 ? "/" : "", ".ssh");
    struct stat st {};
    if (stat(path, &st) < 0 && mkdir(path, 0700) < 0)
        log_error("Could not create directory '%.200s'.", path);
}

void load_public_identity_files(ClientOptions* options) {
    struct passwd* pw = getpwuid(g_main.original_real_uid);
    if (pw == nullptr)
        ssh_fatal("load_public_identity_files: getpwuid failed");
    char* name = xstrcopy(pw->pw_name);
    char* home = xstrcopy(pw->pw_dir);
    char local_host[256];
    if (gethostname(local_host, sizeof local_host) < 0)
        ssh_fatal("load_public_identity_files: gethostname: %s", std::strerror(errno));
    local_host[sizeof local_host - 1] = '\0';
    for (int i = 0; i < options->num_identity_files; i++) {
        char* tilde = tilde_expand_filename(options->identity_files[i], g_main.original_real_uid);
        char* expanded = percent_expand(tilde, "d", home, "u", name, "l", local_host, "h", g_main.host, "r",
                                        options->user, static_cast<char*>(nullptr));
        xfree_if_set(tilde);
        SshKey* key = load_public_key_file(expanded, nullptr);
        log_debug1("identity file %s type %d", expanded, key != nullptr ? key->type : -1);
        xfree_if_set(options->identity_files[i]);
        options->identity_files[i] = expanded;
        options->identity_keys[i] = key;
    }
    std::memset(name, 0, std::strlen(name));
    std::memset(home, 0, std::strlen(home));
    xfree_if_set(name);
    xfree_if_set(home);
}

void expand_known_hosts_names(ClientOptions* options) {
    for (char** file : {&options->system_hostfile, &options->system_hostfile2, &options->user_hostfile,
                        &options->user_hostfile2}) {
        if (*file == nullptr)
            continue;
        char* expanded = tilde_expand_filename(*file, g_main.original_real_uid);
        xfree_if_set(*file);
        *file = expanded;
    }
}

void ask_login_name(ClientOptions* options) {
    char prompt[512];
    std::snprintf(prompt, sizeof prompt, "login as (%s): ", options->user);
    char* answer = prompt_passphrase(prompt, RP_ECHO);
    if (answer != nullptr && answer[0] != '\0') {
        xfree_if_set(options->user);
        options->user = xstrcopy(answer);
    }
    if (answer != nullptr) {
        std::memset(answer, 0, std::strlen(answer));
        xfree_if_set(answer);
    }
}

void forget_login_material(ClientOptions* options) {
    for (int i = 0; i < SENSITIVE_HOST_KEYS; i++) {
        if (g_main.host_keys[i] != nullptr) {
            log_debug3("clear hostkey %d", i);
            key_free(g_main.host_keys[i]);
            g_main.host_keys[i] = nullptr;
        }
    }
    for (int i = 0; i < options->num_identity_files; i++) {
        xfree_if_set(options->identity_files[i]);
        options->identity_files[i] = nullptr;
        if (options->identity_keys[i] != nullptr) {
            key_free(options->identity_keys[i]);
            options->identity_keys[i] = nullptr;
        }
    }
    options->num_identity_files = 0;
}

void go_to_background() {
    g_main.fork_after_authentication = 0;
    if (daemon(1, 1) < 0)
        ssh_fatal("daemon() failed: %.200s", std::strerror(errno));
}

}  // namespace

bool host_name_acceptable(const char* host) {
    if (host == nullptr || host[0] == '\0' || host[0] == '-')
        return false;
    for (const char* p = host; *p != '\0'; p++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || c == 127 || c == ' ' || c == '\t' || std::strchr(",'\"`$;&|<>()\\*?", c) != nullptr)
            return false;
    }
    return true;
}

bool user_name_acceptable(const char* user) {
    if (user == nullptr || user[0] == '-')
        return false;
    for (const char* p = user; *p != '\0'; p++) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 32 || c == 127 || std::strchr("'\"`$;&|<>()", c) != nullptr)
            return false;
    }
    return true;
}

int ssh_session2_open() {
    const int in = g_main.stdin_null ? open("/dev/null", O_RDONLY) : dup(STDIN_FILENO);
    const int out = dup(STDOUT_FILENO);
    const int err = dup(STDERR_FILENO);
    if (in < 0 || out < 0 || err < 0)
        ssh_fatal("dup() in/out/err failed");
    for (int fd : {in, out, err})
        if (!isatty(fd))
            set_nonblock(fd);
    uint32_t window = CHAN_SES_WINDOW_DEFAULT;
    uint32_t packet_max = CHAN_SES_PACKET_DEFAULT;
    if (g_main.tty_flag) {
        window >>= 1;
        packet_max >>= 1;
    }
    SshChannel* c = channel_new("session", SSH_CHANNEL_OPENING, in, out, err, window, packet_max,
                                CHAN_EXTENDED_WRITE, "client-session", 0);
    log_debug3("ssh_session2_open: channel_new: %d", c->local_id);
    channel_send_open(c->local_id);
    if (!g_main.no_shell)
        channel_register_open_comfirm(c->local_id, session_open_confirmed, nullptr, nullptr);
    return c->local_id;
}

void session_open_confirmed(int id, void*) {
    ClientOptions& options = client_options();
    int interactive = g_main.tty_flag;
    const char* display = std::getenv("DISPLAY");
    int x11_requested = 0;
    if (options.forward_x11 && display != nullptr) {
        if (!display_name_acceptable(display)) {
            log_error("X11 forwarding is not requested: DISPLAY holds characters other than letters, digits "
                      "and \":/._-\".");
        } else {
            char* proto = nullptr;
            char* data = nullptr;
            x11_get_proto(display, options.xauth_location, options.forward_x11_trusted, &proto, &data);
            log_debug1("Requesting X11 forwarding with authentication spoofing.");
            x11_request_forwarding_with_spoofing(id, display, proto, data);
            x11_requested = 1;
            interactive = 1;
            xfree_if_set(proto);
            xfree_if_set(data);
        }
    }
    verify_agent_for_forwarding();
    // The server may open X11 and agent channels back only when they were asked for.
    forward_allow_server_opens(x11_requested, options.forward_agent);
    if (options.forward_agent) {
        log_debug1("Requesting authentication agent forwarding.");
        channel_request_start(id, "auth-agent-req@openssh.com", 0);
        packet_finish();
    }
    client_session2_setup(id, g_main.tty_flag, g_main.subsystem, std::getenv("TERM"), nullptr,
                          g_main.stdin_null ? -1 : STDIN_FILENO, &g_main.command, environ);
    packet_mark_interactive(interactive);
}

void remote_forward_replied(int type, uint32_t, void* context) {
    const ClientOptions& options = client_options();
    const ForwardSpec* forward = static_cast<const ForwardSpec*>(context);
    log_debug1("remote forward %s for: listen %d, connect %s:%d",
               type == SSH2_MSG_REQUEST_SUCCESS ? "success" : "failure", forward->listen_port,
               forward->connect_host, forward->connect_port);
    if (type == SSH2_MSG_REQUEST_FAILURE) {
        if (options.exit_on_forward_failure)
            ssh_fatal("Error: remote port forwarding failed for listen port %d", forward->listen_port);
        log_info("Warning: remote port forwarding failed for listen port %d", forward->listen_port);
    }
    if (++g_main.remote_forward_replies == options.num_remote_forwards) {
        log_debug1("All remote forwarding requests processed");
        if (g_main.fork_after_authentication)
            go_to_background();
    }
}

void start_forwardings() {
    ClientOptions& options = client_options();
    channel_set_address_family(options.address_family);
    int success = 0;
    for (int i = 0; i < options.num_local_forwards; i++) {
        const ForwardSpec& f = options.local_forwards[i];
        log_debug1("Local connections to %.200s:%d forwarded to remote address %.200s:%d",
                   f.listen_host != nullptr ? f.listen_host : (options.gateway_ports ? "*" : "LOCALHOST"),
                   f.listen_port, f.connect_host, f.connect_port);
        success += setup_local_forward(f.listen_host, f.listen_port, f.connect_host, f.connect_port,
                                       options.gateway_ports);
    }
    if (options.num_local_forwards > 0 && success != options.num_local_forwards) {
        if (options.exit_on_forward_failure)
            ssh_fatal("Could not request local forwarding.");
        if (success == 0)
            log_error("Could not request local forwarding.");
    }
    for (int i = 0; i < options.num_remote_forwards; i++) {
        const ForwardSpec& f = options.remote_forwards[i];
        log_debug1("Remote connections from %.200s:%d forwarded to local address %.200s:%d",
                   f.listen_host != nullptr ? f.listen_host : "LOCALHOST", f.listen_port, f.connect_host,
                   f.connect_port);
        if (channel_request_remote_forwarding(f.listen_host, f.listen_port, f.connect_host, f.connect_port) < 0) {
            if (options.exit_on_forward_failure)
                ssh_fatal("Could not request remote forwarding.");
            log_info("Warning: Could not request remote forwarding.");
        }
        client_register_global_confirm(remote_forward_replied, &options.remote_forwards[i]);
    }
    if (options.tun_open != 0 &&
        request_tunnel_forwarding(options.tun_open, options.tun_local, options.tun_remote) < 0) {
        if (options.exit_on_forward_failure)
            ssh_fatal("Could not request tunnel forwarding.");
        log_error("Could not request tunnel forwarding.");
    }
}

void verify_agent_for_forwarding() {
    ClientOptions& options = client_options();
    if (options.forward_agent && !agent_present())
        options.forward_agent = 0;
}

int run_local_command(const char* command) {
    const ClientOptions& options = client_options();
    if (!options.permit_local_command || command == nullptr || command[0] == '\0')
        return 1;
    const char* shell = std::getenv("SHELL");
    if (shell == nullptr || shell[0] == '\0')
        shell = "/bin/sh";
    // Its output is shown as the client's own text.
    const int out = command_output_descriptor();
    const pid_t pid = fork();
    if (pid < 0)
        ssh_fatal("fork failed: %.100s", std::strerror(errno));
    if (pid == 0) {
        command_output_attach(out, true);
        log_debug3("Executing %s -c \"%s\"", shell, command);
        execl(shell, shell, "-c", command, static_cast<char*>(nullptr));
        log_error("Couldn't execute %s -c \"%s\": %s", shell, command, std::strerror(errno));
        _exit(1);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            ssh_fatal("Couldn't wait for child: %s", std::strerror(errno));
    }
    command_output_flush();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

void permanently_set_uid(const struct passwd* pw) {
    if (pw == nullptr)
        ssh_fatal("permanently_set_uid: no user given");
    const uid_t old_uid = getuid();
    const gid_t old_gid = getgid();
    log_debug1("permanently_set_uid: %u/%u", static_cast<unsigned>(pw->pw_uid), static_cast<unsigned>(pw->pw_gid));
    if (setegid(pw->pw_gid) < 0)
        ssh_fatal("setegid %u: %.100s", static_cast<unsigned>(pw->pw_gid), std::strerror(errno));
    if (setgid(pw->pw_gid) < 0)
        ssh_fatal("setgid %u: %.100s", static_cast<unsigned>(pw->pw_gid), std::strerror(errno));
    if (setuid(pw->pw_uid) < 0)
        ssh_fatal("setuid %u: %.100s", static_cast<unsigned>(pw->pw_uid), std::strerror(errno));
    const char* me = "permanently_set_uid";
    if (old_gid != pw->pw_gid && pw->pw_uid != 0 && (setgid(old_gid) != -1 || setegid(old_gid) != -1))
        ssh_fatal("%s: was able to restore old [e]gid", me);
    if (getgid() != pw->pw_gid || getegid() != pw->pw_gid)
        ssh_fatal("%s: egid incorrect gid:%u egid:%u (should be %u)", me, static_cast<unsigned>(getgid()),
                  static_cast<unsigned>(getegid()), static_cast<unsigned>(pw->pw_gid));
    if (old_uid != pw->pw_uid && (setuid(old_uid) != -1 || seteuid(old_uid) != -1))
        ssh_fatal("%s: was able to restore old [e]uid", me);
    if (getuid() != pw->pw_uid || geteuid() != pw->pw_uid)
        ssh_fatal("%s: euid incorrect uid:%u euid:%u (should be %u)", me, static_cast<unsigned>(getuid()),
                  static_cast<unsigned>(geteuid()), static_cast<unsigned>(pw->pw_uid));
}

void permanently_drop_suid(uid_t uid) {
    const uid_t old_uid = getuid();
    log_debug1("permanently_drop_suid: %u", static_cast<unsigned>(uid));
    if (setuid(uid) < 0)
        ssh_fatal("setuid %u: %.100s", static_cast<unsigned>(uid), std::strerror(errno));
    const char* me = "permanently_drop_suid";
    if (old_uid != uid && (setuid(old_uid) != -1 || seteuid(old_uid) != -1))
        ssh_fatal("%s: was able to restore old [e]uid", me);
    if (getuid() != uid || geteuid() != uid)
        ssh_fatal("%s: euid incorrect uid:%u euid:%u (should be %u)", me, static_cast<unsigned>(getuid()),
                  static_cast<unsigned>(geteuid()), static_cast<unsigned>(uid));
}

int ssh_main(int argc, char** argv) {
    ensure_standard_descriptors();
    g_main = MainState{};
    g_main.original_real_uid = getuid();
    g_main.original_effective_uid = geteuid();
    if (g_main.original_real_uid != g_main.original_effective_uid) {
        privileges_end();
        struct rlimit none {};
        if (setrlimit(RLIMIT_CORE, &none) < 0)
            ssh_fatal("setrlimit failed: %.100s", std::strerror(errno));
    }
    struct passwd* pw = getpwuid(g_main.original_real_uid);
    if (pw == nullptr) {
        log_info("You don't exist, go away!");
        ssh_child_exit(SSH_FAILURE_EXIT);
    }
    g_main.pw = copy_passwd_entry(pw);
    umask(022);

    ClientOptions* options = &client_options();
    clear_client_options(options);
    log_setup("ssh", LOG_LEVEL_INFO, LOG_FACILITY_USER, 1);
    parse_command_line(options, argc, argv);

    const bool no_command = buffer_length(&g_main.command) == 0;
    if (no_command) {
        g_main.tty_flag = 1;
        if (g_main.subsystem) {
            std::fprintf(stderr, "You must specify a subsystem to invoke.\n");
            usage();
        }
    }
    if (g_main.fork_after_authentication && no_command && !g_main.no_shell)
        ssh_fatal("Cannot fork into background without a command to execute.");
    if (g_main.no_tty)
        g_main.tty_flag = 0;
    if ((!isatty(STDIN_FILENO) || g_main.stdin_null) && !g_main.force_tty && g_main.tty_flag) {
        log_info("Pseudo-terminal will not be allocated because stdin is not a terminal.");
        g_main.tty_flag = 0;
    }

    log_setup("ssh", options->log_level != -1 ? options->log_level : LOG_LEVEL_INFO, LOG_FACILITY_USER, 1);
    read_configuration(options);
    apply_option_defaults(options);
    log_setup("ssh", options->log_level, LOG_FACILITY_USER, 1);
    if (g_main.no_valid_ciphers)
        log_info("No valid ciphers for protocol version 2 given, using defaults.");
    prng_check_seeded();

    settle_names(options);
    if (g_main.mux_command != 0 && options->control_path == nullptr)
        ssh_fatal("No ControlPath specified for \"-O\" command");
    if (options->control_path != nullptr) {
        MuxClientRequest request{g_main.mux_command, g_main.tty_flag, g_main.subsystem, g_main.stdin_null, g_main.host,
                                 &g_main.command};
        muxclient(options->control_path, request);
    }

    struct sockaddr_storage address {};
    int timeout_ms = options->connection_timeout * 1000;
    if (ssh_connect(g_main.host, &address, static_cast<uint16_t>(options->port), options->address_family,
                    options->connection_attempts, &timeout_ms, options->tcp_keep_alive,
                    g_main.original_effective_uid == 0 && options->use_privileged_port, options->proxy_command) != 0)
        ssh_child_exit(SSH_FAILURE_EXIT);
    if (timeout_ms > 0)
        log_debug3("timeout: %d ms remain after connect", timeout_ms);

    load_host_keys_for_hostbased(*options);
    if (g_main.original_effective_uid == 0) {
        privileges_start();
        permanently_set_uid(g_main.pw);
    }
    make_ssh_folder();
    load_public_identity_files(options);
    expand_known_hosts_names(options);
    signal(SIGPIPE, SIG_IGN);

    if (g_main.login_prompt)
        ask_login_name(options);

    ssh_login_to_server(g_main.host_key_count > 0 ? g_main.host_keys : nullptr, g_main.host,
                        reinterpret_cast<sockaddr*>(&address), g_main.pw, timeout_ms);
    forget_login_material(options);

    start_forwardings();
    int session_id = -1;
    if (!g_main.no_shell || (peer_compat_flags & COMPAT_SESSION_CHANNEL_ALWAYS))
        session_id = ssh_session2_open();
    if (options->control_master == 0) {
        log_debug1("Requesting no-more-sessions@openssh.com");
        packet_begin(SSH2_MSG_GLOBAL_REQUEST);
        packet_add_cstring("no-more-sessions@openssh.com");
        packet_add_byte(0);
        packet_finish();
    }
    if (options->local_command != nullptr && options->permit_local_command)
        run_local_command(options->local_command);
    if (g_main.fork_after_authentication)
        go_to_background();

    client_loop_configure(g_main.host, g_main.no_shell);
    muxserver_listen();
    const int status =
        ssh_session_loop(g_main.tty_flag, g_main.tty_flag ? options->escape_char : SSH_ESCAPE_NONE, session_id);
    packet_shutdown();
    muxserver_cleanup();
    if (proxy_command_pid > 1)
        kill(proxy_command_pid, SIGHUP);
    command_output_flush();
    return status;
}
