// The SSH client's settings: one record that the command line, the configuration files and the
// built-in defaults fill in that order, the first value obtained winning.
#pragma once

#include <cstdint>

#include "openssh/key.h"

constexpr int SSH_MAX_IDENTITY_FILES = 100;
constexpr int SSH_MAX_FORWARDS = 100;
constexpr int SSH_MAX_SEND_ENV = 256;
constexpr int SSH_ESCAPE_NONE = -2;
constexpr int SSH_TUNNEL_ANY = 0x7fffffff;
constexpr int SSH_CIPHER_UNSET = -1;

struct ForwardSpec {
    char* listen_host;
    uint16_t listen_port;
    char* connect_host;
    uint16_t connect_port;
};

struct ClientOptions {
    int forward_agent;
    int forward_x11;
    int forward_x11_trusted;
    int exit_on_forward_failure;
    char* xauth_location;
    int gateway_ports;
    int use_privileged_port;
    int rhosts_rsa_authentication;
    int rsa_authentication;
    int pubkey_authentication;
    int hostbased_authentication;
    int challenge_response_authentication;
    int gss_authentication;
    int gss_deleg_creds;
    int password_authentication;
    int kbd_interactive_authentication;
    char* kbd_interactive_devices;
    int batch_mode;
    int check_host_ip;
    int strict_host_key_checking;
    int compression;
    int compression_level;
    int tcp_keep_alive;
    int log_level;
    int port;
    int address_family;
    int connection_attempts;
    int connection_timeout;
    int number_of_password_prompts;
    int cipher;
    char* ciphers;
    char* macs;
    char* hostkeyalgorithms;
    // The key exchange methods and the public-key signature algorithms the user allows.
    char* kex_algorithms;
    char* pubkey_accepted_algorithms;
    int protocol;
    char* hostname;
    char* host_key_alias;
    char* proxy_command;
    char* user;
    int escape_char;
    char* system_hostfile;
    char* user_hostfile;
    char* system_hostfile2;
    char* user_hostfile2;
    char* preferred_authentications;
    char* bind_address;
    char* smartcard_device;
    int verify_host_key_dns;
    int num_identity_files;
    char* identity_files[SSH_MAX_IDENTITY_FILES];
    SshKey* identity_keys[SSH_MAX_IDENTITY_FILES];
    int num_local_forwards;
    ForwardSpec local_forwards[SSH_MAX_FORWARDS];
    int num_remote_forwards;
    ForwardSpec remote_forwards[SSH_MAX_FORWARDS];
    int clear_forwardings;
    int enable_ssh_keysign;
    int64_t rekey_limit;
    int no_host_authentication_for_localhost;
    int identities_only;
    int server_alive_interval;
    int server_alive_count_max;
    int num_send_env;
    char* send_env[SSH_MAX_SEND_ENV];
    char* control_path;
    int control_master;
    int hash_known_hosts;
    int tun_open;
    int tun_local;
    int tun_remote;
    char* local_command;
    int permit_local_command;
    int visual_host_key;
};

// The client's one settings record.
ClientOptions& client_options();

void clear_client_options(ClientOptions* options);
void apply_option_defaults(ClientOptions* options);

// One configuration line: 0 when taken (also comments, blank and section lines), -1 for an
// unknown keyword; every other error ends the client. `active` says whether the current
// section applies to `host`; a "Host" line changes it.
int process_config_line(ClientOptions* options, const char* host, char* line, const char* file_name,
                        int line_number, int* active);
// 0 when the file cannot be opened, else 1 (errors end the client). `check_permissions` marks
// the user's own file: it must not be writable by others, and its "Include" names are relative
// to ~/.ssh (the system file's to /etc/ssh).
int read_client_config_file(const char* path, const char* host, ClientOptions* options, int check_permissions);

// "[listen_host:]listen_port:connect_host:connect_port": 3 or 4 fields found, 0 when invalid.
int parse_forward_spec(ForwardSpec* forward, const char* text);
void add_local_forward_spec(ClientOptions* options, const ForwardSpec* forward);
void add_remote_forward_spec(ClientOptions* options, const ForwardSpec* forward);
