#include "openssh/readconf.h"

#include <glob.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "openssh/cipher.h"
#include "openssh/compat.h"
#include "openssh/kex.h"
#include "openssh/key.h"
#include "openssh/log.h"
#include "openssh/mac.h"
#include "openssh/match.h"
#include "openssh/misc.h"

namespace {

ClientOptions g_options;

constexpr int UNSET = -1;

template <typename T>
void set_default(T& field, T value) {
    if (field == UNSET)
        field = value;
}

void set_default_text(char*& field, const char* value) {
    if (field == nullptr)
        field = xstrcopy(value);
}

void add_identity(ClientOptions* options, const char* name) {
    char* path = nullptr;
    xasprintf(&path, "~/%.100s", name);
    options->identity_files[options->num_identity_files++] = path;
}

enum OptionCode {
    O_BAD_OPTION,
    O_FORWARD_AGENT, O_FORWARD_X11, O_FORWARD_X11_TRUSTED, O_EXIT_ON_FORWARD_FAILURE, O_XAUTH_LOCATION,
    O_GATEWAY_PORTS, O_USE_PRIVILEGED_PORT, O_RHOSTS_RSA_AUTHENTICATION, O_RSA_AUTHENTICATION,
    O_PUBKEY_AUTHENTICATION, O_HOSTBASED_AUTHENTICATION, O_CHALLENGE_RESPONSE_AUTHENTICATION,
    O_PASSWORD_AUTHENTICATION, O_KBD_INTERACTIVE_AUTHENTICATION, O_KBD_INTERACTIVE_DEVICES, O_BATCH_MODE,
    O_CHECK_HOST_IP, O_STRICT_HOST_KEY_CHECKING, O_COMPRESSION, O_COMPRESSION_LEVEL, O_TCP_KEEP_ALIVE,
    O_LOG_LEVEL, O_PORT, O_ADDRESS_FAMILY, O_CONNECTION_ATTEMPTS, O_CONNECT_TIMEOUT,
    O_NUMBER_OF_PASSWORD_PROMPTS, O_CIPHER, O_CIPHERS, O_MACS, O_HOST_KEY_ALGORITHMS, O_PROTOCOL,
    O_KEX_ALGORITHMS, O_PUBKEY_ACCEPTED_ALGORITHMS,
    O_HOST_NAME, O_HOST_KEY_ALIAS, O_PROXY_COMMAND, O_USER, O_ESCAPE_CHAR, O_GLOBAL_KNOWN_HOSTS_FILE,
    O_USER_KNOWN_HOSTS_FILE, O_GLOBAL_KNOWN_HOSTS_FILE2, O_USER_KNOWN_HOSTS_FILE2,
    O_PREFERRED_AUTHENTICATIONS, O_BIND_ADDRESS, O_VERIFY_HOST_KEY_DNS, O_IDENTITY_FILE, O_LOCAL_FORWARD,
    O_DYNAMIC_FORWARD, O_REMOTE_FORWARD, O_CLEAR_ALL_FORWARDINGS, O_ENABLE_SSH_KEYSIGN, O_REKEY_LIMIT,
    O_NO_HOST_AUTHENTICATION_FOR_LOCALHOST, O_IDENTITIES_ONLY, O_SERVER_ALIVE_INTERVAL,
    O_SERVER_ALIVE_COUNT_MAX, O_SEND_ENV, O_CONTROL_PATH, O_CONTROL_MASTER, O_HASH_KNOWN_HOSTS, O_TUNNEL,
    O_TUNNEL_DEVICE, O_LOCAL_COMMAND, O_PERMIT_LOCAL_COMMAND, O_VISUAL_HOST_KEY, O_HOST, O_DEPRECATED,
    O_UNSUPPORTED, O_INCLUDE, O_NEWER, O_MATCH, O_ROUTE,
};

struct Keyword {
    const char* name;
    OptionCode code;
};

const Keyword KEYWORDS[] = {
    {"forwardagent", O_FORWARD_AGENT},
    {"forwardx11", O_FORWARD_X11},
    {"forwardx11trusted", O_FORWARD_X11_TRUSTED},
    {"exitonforwardfailure", O_EXIT_ON_FORWARD_FAILURE},
    {"xauthlocation", O_XAUTH_LOCATION},
    {"gatewayports", O_GATEWAY_PORTS},
    {"useprivilegedport", O_USE_PRIVILEGED_PORT},
    {"rhostsauthentication", O_DEPRECATED},
    {"passwordauthentication", O_PASSWORD_AUTHENTICATION},
    {"kbdinteractiveauthentication", O_KBD_INTERACTIVE_AUTHENTICATION},
    {"kbdinteractivedevices", O_KBD_INTERACTIVE_DEVICES},
    {"rsaauthentication", O_RSA_AUTHENTICATION},
    {"pubkeyauthentication", O_PUBKEY_AUTHENTICATION},
    {"dsaauthentication", O_PUBKEY_AUTHENTICATION},
    {"rhostsrsaauthentication", O_RHOSTS_RSA_AUTHENTICATION},
    {"hostbasedauthentication", O_HOSTBASED_AUTHENTICATION},
    {"challengeresponseauthentication", O_CHALLENGE_RESPONSE_AUTHENTICATION},
    {"skeyauthentication", O_CHALLENGE_RESPONSE_AUTHENTICATION},
    {"tisauthentication", O_CHALLENGE_RESPONSE_AUTHENTICATION},
    {"kerberosauthentication", O_UNSUPPORTED},
    {"kerberostgtpassing", O_UNSUPPORTED},
    {"afstokenpassing", O_UNSUPPORTED},
    {"gssapiauthentication", O_UNSUPPORTED},
    {"gssapidelegatecredentials", O_UNSUPPORTED},
    {"gssapikeyexchange", O_UNSUPPORTED},
    {"gssapitrustdns", O_UNSUPPORTED},
    {"gssapiclientidentity", O_UNSUPPORTED},
    {"gssapiserveridentity", O_UNSUPPORTED},
    {"gssapirenewalforcesrekey", O_UNSUPPORTED},
    {"fallbacktorsh", O_DEPRECATED},
    {"usersh", O_DEPRECATED},
    {"identityfile", O_IDENTITY_FILE},
    {"identityfile2", O_IDENTITY_FILE},
    {"hostname", O_HOST_NAME},
    {"hostkeyalias", O_HOST_KEY_ALIAS},
    {"proxycommand", O_PROXY_COMMAND},
    {"port", O_PORT},
    {"cipher", O_CIPHER},
    {"ciphers", O_CIPHERS},
    {"macs", O_MACS},
    {"protocol", O_PROTOCOL},
    {"remoteforward", O_REMOTE_FORWARD},
    {"localforward", O_LOCAL_FORWARD},
    {"user", O_USER},
    {"host", O_HOST},
    {"escapechar", O_ESCAPE_CHAR},
    {"globalknownhostsfile", O_GLOBAL_KNOWN_HOSTS_FILE},
    {"userknownhostsfile", O_USER_KNOWN_HOSTS_FILE},
    {"globalknownhostsfile2", O_GLOBAL_KNOWN_HOSTS_FILE2},
    {"userknownhostsfile2", O_USER_KNOWN_HOSTS_FILE2},
    {"connectionattempts", O_CONNECTION_ATTEMPTS},
    {"batchmode", O_BATCH_MODE},
    {"checkhostip", O_CHECK_HOST_IP},
    {"stricthostkeychecking", O_STRICT_HOST_KEY_CHECKING},
    {"compression", O_COMPRESSION},
    {"compressionlevel", O_COMPRESSION_LEVEL},
    {"tcpkeepalive", O_TCP_KEEP_ALIVE},
    {"keepalive", O_TCP_KEEP_ALIVE},
    {"numberofpasswordprompts", O_NUMBER_OF_PASSWORD_PROMPTS},
    {"loglevel", O_LOG_LEVEL},
    {"dynamicforward", O_DYNAMIC_FORWARD},
    {"preferredauthentications", O_PREFERRED_AUTHENTICATIONS},
    {"hostkeyalgorithms", O_HOST_KEY_ALGORITHMS},
    {"kexalgorithms", O_KEX_ALGORITHMS},
    {"pubkeyacceptedalgorithms", O_PUBKEY_ACCEPTED_ALGORITHMS},
    {"pubkeyacceptedkeytypes", O_PUBKEY_ACCEPTED_ALGORITHMS},
    {"bindaddress", O_BIND_ADDRESS},
    {"smartcarddevice", O_UNSUPPORTED},
    {"clearallforwardings", O_CLEAR_ALL_FORWARDINGS},
    {"enablesshkeysign", O_ENABLE_SSH_KEYSIGN},
    {"verifyhostkeydns", O_VERIFY_HOST_KEY_DNS},
    {"nohostauthenticationforlocalhost", O_NO_HOST_AUTHENTICATION_FOR_LOCALHOST},
    {"rekeylimit", O_REKEY_LIMIT},
    {"connecttimeout", O_CONNECT_TIMEOUT},
    {"addressfamily", O_ADDRESS_FAMILY},
    {"serveraliveinterval", O_SERVER_ALIVE_INTERVAL},
    {"serveralivecountmax", O_SERVER_ALIVE_COUNT_MAX},
    {"sendenv", O_SEND_ENV},
    {"controlpath", O_CONTROL_PATH},
    {"controlmaster", O_CONTROL_MASTER},
    {"hashknownhosts", O_HASH_KNOWN_HOSTS},
    {"tunnel", O_TUNNEL},
    {"tunneldevice", O_TUNNEL_DEVICE},
    {"localcommand", O_LOCAL_COMMAND},
    {"permitlocalcommand", O_PERMIT_LOCAL_COMMAND},
    {"visualhostkey", O_VISUAL_HOST_KEY},
    {"identitiesonly", O_IDENTITIES_ONLY},
    // Files may pull in others; a section opened by "Match" never applies here.
    {"include", O_INCLUDE},
    {"match", O_MATCH},
    // Keywords of newer clients that distributions and users put into their files. Those marked
    // O_ROUTE decide where or through what the client connects: connecting without them would
    // reach another host, or the host another way, so they stop the connection.
    {"addkeystoagent", O_NEWER}, {"canonicaldomains", O_NEWER}, {"canonicalizefallbacklocal", O_NEWER},
    {"canonicalizehostname", O_ROUTE}, {"canonicalizemaxdots", O_NEWER},
    {"canonicalizepermittedcnames", O_NEWER}, {"casignaturealgorithms", O_NEWER},
    {"certificatefile", O_NEWER}, {"channeltimeout", O_NEWER}, {"controlpersist", O_NEWER},
    {"enableescapecommandline", O_NEWER}, {"fingerprinthash", O_NEWER},
    {"forkafterauthentication", O_NEWER}, {"forwardx11timeout", O_NEWER},
    {"hostbasedacceptedalgorithms", O_NEWER},
    {"hostbasedkeytypes", O_NEWER}, {"identityagent", O_NEWER}, {"ignoreunknown", O_NEWER},
    {"ipqos", O_NEWER}, {"knownhostscommand", O_NEWER}, {"logverbose", O_NEWER},
    {"nohostauthenticationforlocalhost2", O_NEWER}, {"obscurekeystroketiming", O_NEWER},
    {"permitremoteopen", O_NEWER}, {"pkcs11provider", O_NEWER}, {"proxyjump", O_ROUTE},
    {"proxyusefdpass", O_ROUTE}, 
    {"remotecommand", O_NEWER}, {"requesttty", O_NEWER}, {"requiredrsasize", O_NEWER},
    {"revokedhostkeys", O_NEWER}, {"securitykeyprovider", O_NEWER}, {"sessiontype", O_NEWER},
    {"setenv", O_NEWER}, {"stdinnull", O_NEWER}, {"streamlocalbindmask", O_NEWER},
    {"streamlocalbindunlink", O_NEWER}, {"syslogfacility", O_NEWER}, {"tag", O_NEWER},
    {"updatehostkeys", O_NEWER}, {"useroaming", O_NEWER}, {"verifyhostkeydns2", O_NEWER},
    {"xauthlocation2", O_NEWER},
};

constexpr int MAX_INCLUDE_DEPTH = 16;
constexpr int IPPORT_RESERVED_LIMIT = 1024;
constexpr uint64_t REKEY_LIMIT_MAX = 4294967295ULL;

OptionCode lookup_keyword(const char* name) {
    for (const Keyword& keyword : KEYWORDS)
        if (strcasecmp(name, keyword.name) == 0)
            return keyword.code;
    return O_BAD_OPTION;
}

// Whether a "Host" line's patterns take in `host`: one of them matches and none of its negated
// ("!") patterns does.
bool host_line_applies(const char* host, char* cursor) {
    bool matched = false;
    for (char* arg = next_config_token(&cursor); arg != nullptr && *arg != '\0'; arg = next_config_token(&cursor)) {
        const bool negated = *arg == '!';
        if (wildcard_match(host, negated ? arg + 1 : arg) != 1)
            continue;
        if (negated) {
            log_debug1("%.100s is excluded by %.100s", host, arg);
            return false;
        }
        if (!matched)
            log_debug1("Applying options for %.100s", arg);
        matched = true;
    }
    return matched;
}

int parse_flag(char* arg, const char* file_name, int line_number) {
    if (arg == nullptr || *arg == '\0')
        ssh_fatal("%.200s line %d: Missing yes/no argument.", file_name, line_number);
    if (std::strcmp(arg, "yes") == 0 || std::strcmp(arg, "true") == 0)
        return 1;
    if (std::strcmp(arg, "no") == 0 || std::strcmp(arg, "false") == 0)
        return 0;
    ssh_fatal("%.200s line %d: Bad yes/no argument.", file_name, line_number);
}

int parse_yes_no_ask(char* arg, const char* file_name, int line_number) {
    if (arg == nullptr || *arg == '\0')
        ssh_fatal("%.200s line %d: Missing yes/no/ask argument.", file_name, line_number);
    if (std::strcmp(arg, "yes") == 0 || std::strcmp(arg, "true") == 0)
        return 1;
    if (std::strcmp(arg, "no") == 0 || std::strcmp(arg, "false") == 0)
        return 0;
    if (std::strcmp(arg, "ask") == 0)
        return 2;
    ssh_fatal("%.200s line %d: Bad yes/no/ask argument.", file_name, line_number);
}

// A value that newer clients take for an option this one has, but this one cannot honour.
[[noreturn]] void unsupported_value(const char* file_name, int line_number, const char* keyword, const char* value) {
    ssh_fatal("%.200s line %d: %s \"%.200s\" is not supported by this client.", file_name, line_number, keyword,
              value);
}

// Newer clients read a list starting with "+", "-" or "^" as a change to their default list.
bool is_list_change(const char* arg) {
    return arg != nullptr && (*arg == '+' || *arg == '-' || *arg == '^');
}

bool cipher_known(const char* name) { return cipher_names_valid(name) != 0; }
bool mac_known(const char* name) { return mac_names_valid(name) != 0; }
bool key_algorithm_known(const char* name) { return key_names_valid(name) != 0; }
bool kex_known(const char* name) { return kex_method_known(name) != 0; }

// An algorithm list as written: the names this client has, in the order given, go into *field
// (the first value wins). A list of none of them stops the client, naming what it lacks: going
// on with the defaults would use what the user ruled out.
void parse_algorithm_list(char* arg, char** field, int active, bool (*known)(const char*), const char* keyword,
                          const char* file_name, int line_number) {
    if (arg == nullptr || *arg == '\0')
        ssh_fatal("%.200s line %d: Missing argument.", file_name, line_number);
    if (is_list_change(arg))
        unsupported_value(file_name, line_number, keyword, arg);
    const std::string written = arg;
    std::string kept;
    char* cursor = arg;
    for (char* name = strsep(&cursor, ","); name != nullptr; name = strsep(&cursor, ",")) {
        if (*name == '\0')
            continue;
        if (!known(name)) {
            log_debug1("%.200s line %d: %s: this client lacks %s", file_name, line_number, keyword, name);
            continue;
        }
        if (!kept.empty())
            kept += ',';
        kept += name;
    }
    if (kept.empty())
        unsupported_value(file_name, line_number, keyword, written.c_str());
    if (active && *field == nullptr)
        *field = xstrcopy(kept.c_str());
}

int parse_integer(char* arg, const char* file_name, int line_number) {
    if (arg == nullptr || *arg == '\0')
        ssh_fatal("%.200s line %d: Missing argument.", file_name, line_number);
    if (!std::isdigit(static_cast<unsigned char>(*arg)))
        ssh_fatal("%.200s line %d: Bad number.", file_name, line_number);
    // The leading number counts; whatever follows it in the token is ignored.
    errno = 0;
    const long value = std::strtol(arg, nullptr, 0);
    if (errno != 0 || value > 0x7fffffffL)
        ssh_fatal("%.200s line %d: Bad number.", file_name, line_number);
    return static_cast<int>(value);
}

int parse_time(char* arg, const char* file_name, int line_number) {
    if (arg == nullptr || *arg == '\0')
        ssh_fatal("%s line %d: missing time value.", file_name, line_number);
    const long value = parse_time_interval(arg);
    if (value == -1 || value > 0x7fffffffL)
        ssh_fatal("%s line %d: invalid time value.", file_name, line_number);
    return static_cast<int>(value);
}

int64_t parse_rekey_limit(char* arg, const char* file_name, int line_number) {
    if (arg == nullptr || *arg == '\0')
        ssh_fatal("%.200s line %d: Missing argument.", file_name, line_number);
    if (!std::isdigit(static_cast<unsigned char>(*arg)))
        ssh_fatal("%.200s line %d: Bad number.", file_name, line_number);
    char* end = nullptr;
    errno = 0;
    const unsigned long long number = std::strtoull(arg, &end, 10);
    const bool overflow = errno == ERANGE;
    unsigned long long scale = 1;
    switch (*end) {
    case '\0':
        break;
    case 'K': case 'k':
        scale = 1024ULL;
        break;
    case 'M': case 'm':
        scale = 1024ULL * 1024;
        break;
    case 'G': case 'g':
        scale = 1024ULL * 1024 * 1024;
        break;
    default:
        ssh_fatal("%.200s line %d: Invalid RekeyLimit suffix", file_name, line_number);
    }
    if (overflow || number > REKEY_LIMIT_MAX / scale || number * scale > REKEY_LIMIT_MAX)
        ssh_fatal("%.200s line %d: RekeyLimit too large", file_name, line_number);
    const unsigned long long value = number * scale;
    if (value < 16)
        ssh_fatal("%.200s line %d: RekeyLimit too small", file_name, line_number);
    return static_cast<int64_t>(value);
}

void parse_string(char* arg, char** field, int active, const char* file_name, int line_number) {
    if (arg == nullptr || *arg == '\0')
        ssh_fatal("%.200s line %d: Missing argument.", file_name, line_number);
    if (active && *field == nullptr)
        *field = xstrcopy(arg);
}

void set_int(int active, int* field, int value) {
    if (active && *field == UNSET)
        *field = value;
}

// "Include" names: globs, relative ones under ~/.ssh for the user's file or /etc/ssh else.
void read_included_files(char* cursor, const char* host, ClientOptions* options, int user_file, int* active,
                         int depth, const char* file_name, int line_number);

int read_config_file_depth(const char* path, const char* host, ClientOptions* options, int check_permissions,
                           int* active, int depth);
int process_config_line_depth(ClientOptions* options, const char* host, char* line, const char* file_name,
                              int line_number, int* active, int user_file, int depth);

void parse_forward_option(ClientOptions* options, OptionCode code, char** cursor, int active,
                          const char* file_name, int line_number) {
    char* listen = next_config_token(cursor);
    if (listen == nullptr || *listen == '\0')
        ssh_fatal("%.200s line %d: Missing port argument.", file_name, line_number);
    char* target = next_config_token(cursor);
    if (target == nullptr || *target == '\0')
        ssh_fatal("%.200s line %d: Missing target argument.", file_name, line_number);
    char* joined = nullptr;
    xasprintf(&joined, "%s:%s", listen, target);
    ForwardSpec forward;
    if (parse_forward_spec(&forward, joined) == 0) {
        xfree(joined);
        ssh_fatal("%.200s line %d: Bad forwarding specification.", file_name, line_number);
    }
    xfree(joined);
    if (active) {
        if (code == O_LOCAL_FORWARD)
            add_local_forward_spec(options, &forward);
        else
            add_remote_forward_spec(options, &forward);
    }
    if (forward.listen_host != nullptr)
        xfree(forward.listen_host);
    xfree(forward.connect_host);
}

void parse_dynamic_forward(ClientOptions* options, char** cursor, int active, const char* file_name,
                           int line_number) {
    char* arg = next_config_token(cursor);
    if (arg == nullptr || *arg == '\0')
        ssh_fatal("%.200s line %d: Missing port argument.", file_name, line_number);
    char* copy = xstrcopy(arg);
    char* rest = copy;
    char* first = split_host_port(&rest);
    if (first == nullptr || std::strlen(first) >= 1025) {
        xfree(copy);
        ssh_fatal("%.200s line %d: Bad forwarding specification.", file_name, line_number);
    }
    char* listen_host = nullptr;
    const char* port_text = first;
    if (rest != nullptr) {
        listen_host = strip_host_brackets(first);
        port_text = rest;
    }
    const int port = parse_port(port_text);
    if (port == 0) {
        xfree(copy);
        ssh_fatal("%.200s line %d: Badly formatted port number.", file_name, line_number);
    }
    if (active) {
        ForwardSpec forward{listen_host, static_cast<uint16_t>(port), const_cast<char*>("socks"), 0};
        add_local_forward_spec(options, &forward);
    }
    xfree(copy);
}

}  // namespace

ClientOptions& client_options() {
    return g_options;
}

void clear_client_options(ClientOptions* options) {
    std::memset(options, 0, sizeof *options);
    int* flags[] = {
        &options->forward_agent, &options->forward_x11, &options->forward_x11_trusted,
        &options->exit_on_forward_failure, &options->gateway_ports, &options->use_privileged_port,
        &options->rhosts_rsa_authentication, &options->rsa_authentication, &options->pubkey_authentication,
        &options->hostbased_authentication, &options->challenge_response_authentication,
        &options->gss_authentication, &options->gss_deleg_creds, &options->password_authentication,
        &options->kbd_interactive_authentication, &options->batch_mode, &options->check_host_ip,
        &options->strict_host_key_checking, &options->compression, &options->compression_level,
        &options->tcp_keep_alive, &options->log_level, &options->port, &options->address_family,
        &options->connection_attempts, &options->connection_timeout, &options->number_of_password_prompts,
        &options->cipher, &options->escape_char, &options->verify_host_key_dns, &options->clear_forwardings,
        &options->enable_ssh_keysign, &options->no_host_authentication_for_localhost,
        &options->identities_only, &options->server_alive_interval, &options->server_alive_count_max,
        &options->control_master, &options->hash_known_hosts, &options->tun_open, &options->tun_local,
        &options->tun_remote, &options->permit_local_command, &options->visual_host_key,
    };
    for (int* flag : flags)
        *flag = UNSET;
    options->rekey_limit = UNSET;
    // The protocol preference is a set of bits; nothing chosen yet is 0.
    options->protocol = 0;
}

void apply_option_defaults(ClientOptions* options) {
    set_default(options->forward_agent, 0);
    set_default(options->forward_x11, 0);
    set_default(options->forward_x11_trusted, 0);
    set_default(options->exit_on_forward_failure, 0);
    set_default_text(options->xauth_location, "/usr/bin/xauth");
    set_default(options->gateway_ports, 0);
    set_default(options->use_privileged_port, 0);
    set_default(options->rhosts_rsa_authentication, 0);
    set_default(options->rsa_authentication, 1);
    set_default(options->pubkey_authentication, 1);
    set_default(options->hostbased_authentication, 0);
    set_default(options->challenge_response_authentication, 1);
    set_default(options->gss_authentication, 0);
    set_default(options->gss_deleg_creds, 0);
    set_default(options->password_authentication, 1);
    set_default(options->kbd_interactive_authentication, 1);
    set_default(options->batch_mode, 0);
    set_default(options->check_host_ip, 1);
    set_default(options->strict_host_key_checking, 2);
    set_default(options->compression, 0);
    set_default(options->compression_level, 6);
    set_default(options->tcp_keep_alive, 1);
    set_default(options->log_level, static_cast<int>(LOG_LEVEL_INFO));
    set_default(options->port, 0);
    set_default(options->address_family, 0);
    set_default(options->connection_attempts, 1);
    set_default(options->number_of_password_prompts, 3);
    if (options->protocol == 0)
        options->protocol = PROTOCOL_SSH1 | PROTOCOL_SSH2;
    if (options->num_identity_files == 0) {
        if (options->protocol & PROTOCOL_SSH1)
            add_identity(options, ".ssh/identity");
        if (options->protocol & PROTOCOL_SSH2) {
            add_identity(options, ".ssh/id_rsa");
            add_identity(options, ".ssh/id_dsa");
        }
    }
    set_default(options->escape_char, static_cast<int>('~'));
    set_default_text(options->system_hostfile, "/etc/ssh/ssh_known_hosts");
    set_default_text(options->user_hostfile, "~/.ssh/known_hosts");
    set_default_text(options->system_hostfile2, "/etc/ssh/ssh_known_hosts2");
    set_default_text(options->user_hostfile2, "~/.ssh/known_hosts2");
    set_default(options->verify_host_key_dns, 0);
    set_default(options->clear_forwardings, 0);
    if (options->clear_forwardings == 1) {
        for (int i = 0; i < options->num_local_forwards; i++) {
            std::free(options->local_forwards[i].listen_host);
            std::free(options->local_forwards[i].connect_host);
        }
        for (int i = 0; i < options->num_remote_forwards; i++) {
            std::free(options->remote_forwards[i].listen_host);
            std::free(options->remote_forwards[i].connect_host);
        }
        options->num_local_forwards = 0;
        options->num_remote_forwards = 0;
        options->tun_open = 0;
    }
    set_default(options->enable_ssh_keysign, 0);
    set_default(options->rekey_limit, static_cast<int64_t>(0));
    set_default(options->no_host_authentication_for_localhost, 0);
    set_default(options->identities_only, 0);
    set_default(options->server_alive_interval, 0);
    set_default(options->server_alive_count_max, 3);
    set_default(options->control_master, 0);
    set_default(options->hash_known_hosts, 0);
    set_default(options->tun_open, 0);
    set_default(options->tun_local, SSH_TUNNEL_ANY);
    set_default(options->tun_remote, SSH_TUNNEL_ANY);
    set_default(options->permit_local_command, 0);
    set_default(options->visual_host_key, 0);
    // The connect time-out and the SSH-1 cipher stay unset: no time-out, no SSH-1 choice.
}

int process_config_line(ClientOptions* options, const char* host, char* line, const char* file_name,
                        int line_number, int* active) {
    return process_config_line_depth(options, host, line, file_name, line_number, active, 0, 0);
}

int read_client_config_file(const char* path, const char* host, ClientOptions* options, int check_permissions) {
    int active = 1;
    return read_config_file_depth(path, host, options, check_permissions, &active, 0);
}

int parse_forward_spec(ForwardSpec* forward, const char* text) {
    std::memset(forward, 0, sizeof *forward);
    while (*text == ' ' || *text == '\t')
        text++;
    char* copy = xstrcopy(text);
    char* cursor = copy;
    char* fields[4];
    int count = 0;
    while (cursor != nullptr && count < 4) {
        char* field = split_host_port(&cursor);
        if (field == nullptr)
            break;
        fields[count++] = field;
    }
    // The whole text must be used up by three or four fields.
    if (cursor != nullptr || (count != 3 && count != 4)) {
        xfree(copy);
        return 0;
    }
    const int shift = count - 3;
    const int listen_port = parse_port(fields[shift]);
    const int connect_port = parse_port(fields[shift + 2]);
    const char* connect_host = strip_host_brackets(fields[shift + 1]);
    if (listen_port == 0 || connect_port == 0 || std::strlen(connect_host) > 1024) {
        xfree(copy);
        return 0;
    }
    forward->listen_host = shift == 1 ? xstrcopy(strip_host_brackets(fields[0])) : nullptr;
    forward->listen_port = static_cast<uint16_t>(listen_port);
    forward->connect_host = xstrcopy(connect_host);
    forward->connect_port = static_cast<uint16_t>(connect_port);
    xfree(copy);
    return count;
}

void add_local_forward_spec(ClientOptions* options, const ForwardSpec* forward) {
    if (forward->listen_port < IPPORT_RESERVED_LIMIT && getuid() != 0)
        ssh_fatal("Privileged ports can only be forwarded by root.");
    if (options->num_local_forwards >= SSH_MAX_FORWARDS)
        ssh_fatal("Too many local forwards (max %d).", SSH_MAX_FORWARDS);
    ForwardSpec& entry = options->local_forwards[options->num_local_forwards++];
    entry.listen_host = forward->listen_host != nullptr ? xstrcopy(forward->listen_host) : nullptr;
    entry.listen_port = forward->listen_port;
    entry.connect_host = xstrcopy(forward->connect_host);
    entry.connect_port = forward->connect_port;
}

void add_remote_forward_spec(ClientOptions* options, const ForwardSpec* forward) {
    if (options->num_remote_forwards >= SSH_MAX_FORWARDS)
        ssh_fatal("Too many remote forwards (max %d).", SSH_MAX_FORWARDS);
    ForwardSpec& entry = options->remote_forwards[options->num_remote_forwards++];
    entry.listen_host = forward->listen_host != nullptr ? xstrcopy(forward->listen_host) : nullptr;
    entry.listen_port = forward->listen_port;
    entry.connect_host = xstrcopy(forward->connect_host);
    entry.connect_port = forward->connect_port;
}

namespace {

int read_config_file_depth(const char* path, const char* host, ClientOptions* options, int check_permissions,
                           int* active, int depth) {
    // The file and the line are let go on every way out, a fatal error's unwinding included (an
    // embedding exit handler may return to its caller).
    const std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path, "r"), std::fclose);
    if (file == nullptr)
        return 0;
    if (check_permissions) {
        struct stat st;
        if (fstat(fileno(file.get()), &st) == -1)
            ssh_fatal("fstat %s: %s", path, std::strerror(errno));
        if ((st.st_uid != 0 && st.st_uid != getuid()) || (st.st_mode & 022) != 0)
            ssh_fatal("Bad owner or permissions on %s", path);
    }
    log_debug1("Reading configuration data %.200s", path);
    // Lines are read whole, however long: a tail must never become a line of its own.
    char* text = nullptr;
    const std::unique_ptr<char*, void (*)(char**)> line(&text, [](char** held) { std::free(*held); });
    size_t capacity = 0;
    int line_number = 0;
    int bad_options = 0;
    while (getline(&text, &capacity, file.get()) != -1) {
        line_number++;
        if (process_config_line_depth(options, host, text, path, line_number, active, check_permissions, depth) != 0)
            bad_options++;
    }
    if (bad_options > 0)
        ssh_fatal("%s: terminating, %d bad configuration options", path, bad_options);
    return 1;
}

void read_included_files(char* cursor, const char* host, ClientOptions* options, int user_file, int* active,
                         int depth, const char* file_name, int line_number) {
    if (depth >= MAX_INCLUDE_DEPTH)
        ssh_fatal("%.200s line %d: Too many recursive configuration includes", file_name, line_number);
    int found_any = 0;
    for (char* arg = next_config_token(&cursor); arg != nullptr && *arg != '\0'; arg = next_config_token(&cursor)) {
        found_any = 1;
        char* pattern = nullptr;
        if (*arg == '~') {
            pattern = tilde_expand_filename(arg, getuid());
        } else if (*arg == '/') {
            pattern = xstrcopy(arg);
        } else if (user_file) {
            char* relative = nullptr;
            xasprintf(&relative, "~/.ssh/%s", arg);
            pattern = tilde_expand_filename(relative, getuid());
            xfree(relative);
        } else {
            xasprintf(&pattern, "/etc/ssh/%s", arg);
        }
        // The pattern and its matches are let go on every way out, as the file's reader does.
        const std::unique_ptr<char, void (*)(void*)> held_pattern(pattern, std::free);
        glob_t matches;
        std::memset(&matches, 0, sizeof matches);
        const std::unique_ptr<glob_t, void (*)(glob_t*)> held_matches(&matches, globfree);
        const int result = glob(pattern, 0, nullptr, &matches);
        if (result == GLOB_NOMATCH) {
            log_debug1("%.200s line %d: include %s matched no files", file_name, line_number, pattern);
        } else if (result != 0) {
            ssh_fatal("%.200s line %d: include \"%s\" glob failed", file_name, line_number, pattern);
        } else {
            for (size_t i = 0; i < matches.gl_pathc; i++) {
                log_debug1("%.200s line %d: Including file %s", file_name, line_number, matches.gl_pathv[i]);
                // A section opened inside the included file ends with it.
                int included_active = *active;
                read_config_file_depth(matches.gl_pathv[i], host, options, user_file, &included_active, depth + 1);
            }
        }
    }
    if (!found_any)
        ssh_fatal("%.200s line %d: Missing argument.", file_name, line_number);
}

int process_config_line_depth(ClientOptions* options, const char* host, char* line, const char* file_name,
                              int line_number, int* active, int user_file, int depth) {
    // Trailing white space goes; the line's first character always stays.
    for (size_t length = std::strlen(line); length > 1 && std::strchr(" \t\r\n", line[length - 1]) != nullptr;
         length--)
        line[length - 1] = '\0';
    char* cursor = line;
    char* keyword = next_config_token(&cursor);
    if (keyword != nullptr && *keyword == '\0')
        keyword = next_config_token(&cursor);
    if (keyword == nullptr || *keyword == '\0' || *keyword == '#' || *keyword == '\n')
        return 0;
    const OptionCode code = lookup_keyword(keyword);
    const int on = *active;
    // A line of a section that does not apply to this host is not read: only what applies can
    // stop the connection.
    if (!on && code != O_HOST && code != O_MATCH && code != O_INCLUDE) {
        log_debug2("%.200s line %d: %s is for other hosts; not read.", file_name, line_number, keyword);
        return 0;
    }
    char* arg = nullptr;
    int* int_field = nullptr;
    char** text_field = nullptr;
    switch (code) {
    case O_BAD_OPTION:
        log_error("%s: line %d: Bad configuration option: %s", file_name, line_number, keyword);
        return -1;
    case O_FORWARD_AGENT: int_field = &options->forward_agent; goto flag;
    case O_FORWARD_X11: int_field = &options->forward_x11; goto flag;
    case O_FORWARD_X11_TRUSTED: int_field = &options->forward_x11_trusted; goto flag;
    case O_EXIT_ON_FORWARD_FAILURE: int_field = &options->exit_on_forward_failure; goto flag;
    case O_GATEWAY_PORTS: int_field = &options->gateway_ports; goto flag;
    case O_USE_PRIVILEGED_PORT: int_field = &options->use_privileged_port; goto flag;
    case O_RHOSTS_RSA_AUTHENTICATION: int_field = &options->rhosts_rsa_authentication; goto flag;
    case O_RSA_AUTHENTICATION: int_field = &options->rsa_authentication; goto flag;
    case O_PUBKEY_AUTHENTICATION: int_field = &options->pubkey_authentication; goto flag;
    case O_HOSTBASED_AUTHENTICATION: int_field = &options->hostbased_authentication; goto flag;
    case O_CHALLENGE_RESPONSE_AUTHENTICATION: int_field = &options->challenge_response_authentication; goto flag;
    case O_PASSWORD_AUTHENTICATION: int_field = &options->password_authentication; goto flag;
    case O_KBD_INTERACTIVE_AUTHENTICATION: int_field = &options->kbd_interactive_authentication; goto flag;
    case O_BATCH_MODE: int_field = &options->batch_mode; goto flag;
    case O_CHECK_HOST_IP: int_field = &options->check_host_ip; goto flag;
    case O_COMPRESSION: int_field = &options->compression; goto flag;
    case O_TCP_KEEP_ALIVE: int_field = &options->tcp_keep_alive; goto flag;
    case O_CLEAR_ALL_FORWARDINGS: int_field = &options->clear_forwardings; goto flag;
    case O_ENABLE_SSH_KEYSIGN: int_field = &options->enable_ssh_keysign; goto flag;
    case O_NO_HOST_AUTHENTICATION_FOR_LOCALHOST: int_field = &options->no_host_authentication_for_localhost; goto flag;
    case O_IDENTITIES_ONLY: int_field = &options->identities_only; goto flag;
    case O_HASH_KNOWN_HOSTS: int_field = &options->hash_known_hosts; goto flag;
    case O_PERMIT_LOCAL_COMMAND: int_field = &options->permit_local_command; goto flag;
    case O_VISUAL_HOST_KEY: int_field = &options->visual_host_key; goto flag;
    flag:
        set_int(on, int_field, parse_flag(next_config_token(&cursor), file_name, line_number));
        break;
    case O_STRICT_HOST_KEY_CHECKING:
        arg = next_config_token(&cursor);
        if (arg != nullptr && (std::strcmp(arg, "accept-new") == 0 || std::strcmp(arg, "off") == 0))
            unsupported_value(file_name, line_number, keyword, arg);
        set_int(on, &options->strict_host_key_checking, parse_yes_no_ask(arg, file_name, line_number));
        break;
    case O_VERIFY_HOST_KEY_DNS: int_field = &options->verify_host_key_dns; goto yes_no_ask;
    yes_no_ask:
        set_int(on, int_field, parse_yes_no_ask(next_config_token(&cursor), file_name, line_number));
        break;
    case O_PORT: int_field = &options->port; goto integer;
    case O_CONNECTION_ATTEMPTS: int_field = &options->connection_attempts; goto integer;
    case O_COMPRESSION_LEVEL: int_field = &options->compression_level; goto integer;
    case O_NUMBER_OF_PASSWORD_PROMPTS: int_field = &options->number_of_password_prompts; goto integer;
    case O_SERVER_ALIVE_COUNT_MAX: int_field = &options->server_alive_count_max; goto integer;
    integer:
        set_int(on, int_field, parse_integer(next_config_token(&cursor), file_name, line_number));
        break;
    case O_CONNECT_TIMEOUT: int_field = &options->connection_timeout; goto time;
    case O_SERVER_ALIVE_INTERVAL: int_field = &options->server_alive_interval; goto time;
    time:
        set_int(on, int_field, parse_time(next_config_token(&cursor), file_name, line_number));
        break;
    case O_HOST_NAME: text_field = &options->hostname; goto text;
    case O_USER: text_field = &options->user; goto text;
    case O_HOST_KEY_ALIAS: text_field = &options->host_key_alias; goto text;
    case O_XAUTH_LOCATION: text_field = &options->xauth_location; goto text;
    case O_GLOBAL_KNOWN_HOSTS_FILE: text_field = &options->system_hostfile; goto text;
    case O_USER_KNOWN_HOSTS_FILE: text_field = &options->user_hostfile; goto text;
    case O_GLOBAL_KNOWN_HOSTS_FILE2: text_field = &options->system_hostfile2; goto text;
    case O_USER_KNOWN_HOSTS_FILE2: text_field = &options->user_hostfile2; goto text;
    case O_KBD_INTERACTIVE_DEVICES: text_field = &options->kbd_interactive_devices; goto text;
    case O_PREFERRED_AUTHENTICATIONS: text_field = &options->preferred_authentications; goto text;
    case O_BIND_ADDRESS: text_field = &options->bind_address; goto text;
    case O_CONTROL_PATH: text_field = &options->control_path; goto text;
    text:
        parse_string(next_config_token(&cursor), text_field, on, file_name, line_number);
        break;
    case O_PROXY_COMMAND: text_field = &options->proxy_command; goto rest_of_line;
    case O_LOCAL_COMMAND: text_field = &options->local_command; goto rest_of_line;
    rest_of_line:
        if (cursor == nullptr)
            ssh_fatal("%.200s line %d: Missing argument.", file_name, line_number);
        cursor += std::strspn(cursor, " \t\r\n=");
        if (*cursor == '\0')
            ssh_fatal("%.200s line %d: Missing argument.", file_name, line_number);
        if (on && *text_field == nullptr)
            *text_field = xstrcopy(cursor);
        return 0;
    case O_IDENTITY_FILE:
        arg = next_config_token(&cursor);
        if (arg == nullptr || *arg == '\0')
            ssh_fatal("%.200s line %d: Missing argument.", file_name, line_number);
        if (on) {
            if (options->num_identity_files >= SSH_MAX_IDENTITY_FILES)
                ssh_fatal("%.200s line %d: Too many identity files specified (max %d).", file_name, line_number,
                          SSH_MAX_IDENTITY_FILES);
            options->identity_files[options->num_identity_files++] = xstrcopy(arg);
        }
        break;
    case O_CIPHER:
        arg = next_config_token(&cursor);
        if (arg == nullptr || *arg == '\0' || cipher_number_of(arg) == -1)
            ssh_fatal("%.200s line %d: Bad cipher '%s'.", file_name, line_number,
                      arg != nullptr && *arg != '\0' ? arg : "<NONE>");
        set_int(on, &options->cipher, cipher_number_of(arg));
        break;
    case O_CIPHERS:
        parse_algorithm_list(next_config_token(&cursor), &options->ciphers, on, cipher_known, keyword, file_name,
                             line_number);
        break;
    case O_MACS:
        parse_algorithm_list(next_config_token(&cursor), &options->macs, on, mac_known, keyword, file_name,
                             line_number);
        break;
    case O_HOST_KEY_ALGORITHMS:
        parse_algorithm_list(next_config_token(&cursor), &options->hostkeyalgorithms, on, key_algorithm_known,
                             keyword, file_name, line_number);
        break;
    case O_KEX_ALGORITHMS:
        parse_algorithm_list(next_config_token(&cursor), &options->kex_algorithms, on, kex_known, keyword, file_name,
                             line_number);
        break;
    case O_PUBKEY_ACCEPTED_ALGORITHMS:
        arg = next_config_token(&cursor);
        // "+" only adds to the default, which already holds every algorithm this client has.
        if (arg != nullptr && *arg == '+') {
            if (on)
                log_info("%.200s line %d: %s is not supported by this client; skipped.", file_name, line_number,
                         keyword);
            return 0;
        }
        parse_algorithm_list(arg, &options->pubkey_accepted_algorithms, on,
                             key_algorithm_known, keyword, file_name, line_number);
        break;
    case O_PROTOCOL: {
        arg = next_config_token(&cursor);
        if (arg == nullptr || *arg == '\0')
            ssh_fatal("%.200s line %d: Missing argument.", file_name, line_number);
        const int value = parse_protocol_spec(arg);
        if (value == 0)
            ssh_fatal("%.200s line %d: Bad protocol spec '%s'.", file_name, line_number, arg);
        if (on && options->protocol == 0)
            options->protocol = value;
        break;
    }
    case O_LOG_LEVEL: {
        arg = next_config_token(&cursor);
        const int value = arg != nullptr ? log_level_by_name(arg) : -1;
        if (value == -1)
            ssh_fatal("%.200s line %d: unsupported log level '%s'", file_name, line_number,
                      arg != nullptr ? arg : "<NONE>");
        set_int(on, &options->log_level, value);
        break;
    }
    case O_ESCAPE_CHAR: {
        arg = next_config_token(&cursor);
        if (arg == nullptr || *arg == '\0')
            ssh_fatal("%.200s line %d: Missing argument.", file_name, line_number);
        int value = 0;
        const unsigned char second = static_cast<unsigned char>(arg[1]);
        if (arg[0] == '^' && arg[2] == '\0' && second >= 64 && second < 128)
            value = second & 31;
        else if (std::strlen(arg) == 1)
            value = static_cast<unsigned char>(arg[0]);
        else if (std::strcmp(arg, "none") == 0)
            value = SSH_ESCAPE_NONE;
        else
            ssh_fatal("%.200s line %d: Bad escape character.", file_name, line_number);
        set_int(on, &options->escape_char, value);
        break;
    }
    case O_ADDRESS_FAMILY: {
        arg = next_config_token(&cursor);
        if (arg == nullptr || *arg == '\0')
            ssh_fatal("%s line %d: missing address family.", file_name, line_number);
        int value = 0;
        if (strcasecmp(arg, "inet") == 0)
            value = 2;
        else if (strcasecmp(arg, "inet6") == 0)
            value = 30;
        else if (strcasecmp(arg, "any") == 0)
            value = 0;
        else
            ssh_fatal("Unsupported AddressFamily \"%s\"", arg);
        set_int(on, &options->address_family, value);
        break;
    }
    case O_REKEY_LIMIT: {
        const int64_t value = parse_rekey_limit(next_config_token(&cursor), file_name, line_number);
        if (on && options->rekey_limit == UNSET)
            options->rekey_limit = value;
        break;
    }
    case O_SEND_ENV:
        for (arg = next_config_token(&cursor); arg != nullptr && *arg != '\0'; arg = next_config_token(&cursor)) {
            if (std::strchr(arg, '=') != nullptr)
                ssh_fatal("%s line %d: Invalid environment name.", file_name, line_number);
            if (!on)
                continue;
            if (options->num_send_env >= SSH_MAX_SEND_ENV)
                ssh_fatal("%s line %d: too many send env.", file_name, line_number);
            options->send_env[options->num_send_env++] = xstrcopy(arg);
        }
        break;
    case O_CONTROL_MASTER: {
        arg = next_config_token(&cursor);
        if (arg == nullptr || *arg == '\0')
            ssh_fatal("%.200s line %d: Missing ControlMaster argument.", file_name, line_number);
        int value = 0;
        if (std::strcmp(arg, "yes") == 0 || std::strcmp(arg, "true") == 0)
            value = 1;
        else if (std::strcmp(arg, "no") == 0 || std::strcmp(arg, "false") == 0)
            value = 0;
        else if (std::strcmp(arg, "auto") == 0)
            value = 2;
        else if (std::strcmp(arg, "ask") == 0)
            value = 3;
        else if (std::strcmp(arg, "autoask") == 0)
            value = 4;
        else
            ssh_fatal("%.200s line %d: Bad ControlMaster argument.", file_name, line_number);
        set_int(on, &options->control_master, value);
        break;
    }
    case O_TUNNEL: {
        arg = next_config_token(&cursor);
        if (arg == nullptr || *arg == '\0')
            ssh_fatal("%s line %d: Missing yes/point-to-point/ethernet/no argument.", file_name, line_number);
        int value = 0;
        if (strcasecmp(arg, "ethernet") == 0)
            value = 2;
        else if (strcasecmp(arg, "point-to-point") == 0 || strcasecmp(arg, "yes") == 0)
            value = 1;
        else if (strcasecmp(arg, "no") == 0)
            value = 0;
        else
            ssh_fatal("%s line %d: Bad yes/point-to-point/ethernet/no argument: %s", file_name, line_number, arg);
        if (on)
            options->tun_open = value;
        break;
    }
    case O_TUNNEL_DEVICE: {
        arg = next_config_token(&cursor);
        if (arg == nullptr || *arg == '\0')
            ssh_fatal("%.200s line %d: Missing argument.", file_name, line_number);
        int remote = 0;
        const int local = parse_tunnel_unit(arg, &remote);
        if (local == TUNNEL_UNIT_INVALID)
            ssh_fatal("%.200s line %d: Bad tun device.", file_name, line_number);
        if (on) {
            options->tun_local = local;
            options->tun_remote = remote;
        }
        break;
    }
    case O_LOCAL_FORWARD:
    case O_REMOTE_FORWARD:
        parse_forward_option(options, code, &cursor, on, file_name, line_number);
        break;
    case O_DYNAMIC_FORWARD:
        parse_dynamic_forward(options, &cursor, on, file_name, line_number);
        break;
    case O_HOST:
        *active = host_line_applies(host, cursor) ? 1 : 0;
        return 0;
    case O_MATCH:
        // A Match section may change the host or the way to it; whether it applies is unknown here.
        ssh_fatal("%.200s line %d: Match is not supported by this client; not connecting without it.", file_name,
                  line_number);
    case O_ROUTE:
        arg = next_config_token(&cursor);
        if (on && arg != nullptr && std::strcmp(arg, "none") != 0 && std::strcmp(arg, "no") != 0)
            ssh_fatal("%.200s line %d: %s is not supported by this client; not connecting without it.", file_name,
                      line_number, keyword);
        return 0;
    case O_INCLUDE:
        read_included_files(cursor, host, options, user_file, active, depth, file_name, line_number);
        return 0;
    case O_DEPRECATED:
        log_debug1("%s line %d: Deprecated option \"%s\"", file_name, line_number, keyword);
        return 0;
    case O_UNSUPPORTED:
        log_debug1("%s line %d: Unsupported option \"%s\"", file_name, line_number, keyword);
        return 0;
    case O_NEWER:
        if (on)
            log_info("%.200s line %d: %s is not supported by this client; skipped.", file_name, line_number, keyword);
        return 0;
    }
    // Whatever follows the value is an error.
    if (cursor != nullptr) {
        cursor += std::strspn(cursor, " \t\r\n");
        if (*cursor != '\0')
            ssh_fatal("%.200s line %d: garbage at end of line; \"%.200s\".", file_name, line_number, cursor);
    }
    return 0;
}

}  // namespace
