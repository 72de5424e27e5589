// libFuzzer target: the SSH client's readers of local files and key texts. The first byte picks
// the reader, the rest is the file's bytes (written to the run's temporary folder, private to
// the user) or the blob:
//   0 a known_hosts file, looked up for a plain and a bracketed host, 1 a public key file,
//   2 a private key file (no passphrase), 3 a client configuration file read whole, with up to
//   three more files it may include (the parts are split at NUL bytes), 4 a key blob,
//   5 an agent's replies (to the identities request, then to a signing request with the first
//   key it listed).
// Every fatal end leaves through the client's replaceable exit, which returns here.
#include <fcntl.h>
#include <strings.h>
#include <sanitizer/lsan_interface.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "openssh/authfd.h"
#include "openssh/authfile.h"
#include "openssh/buffer.h"
#include "openssh/hostfile.h"
#include "openssh/key.h"
#include "openssh/log.h"
#include "openssh/misc.h"
#include "openssh/readconf.h"

namespace {

struct ClientExit {
    int status;
};

[[noreturn]] void leave_input(int status) {
    throw ClientExit{status};
}

// The record's strings and lists, freed (the client keeps its one record for its whole life).
void release_options(ClientOptions* o) {
    char** texts[] = {&o->xauth_location, &o->kbd_interactive_devices, &o->ciphers, &o->macs,
                      &o->hostkeyalgorithms, &o->hostname, &o->host_key_alias, &o->proxy_command,
                      &o->user, &o->system_hostfile, &o->user_hostfile, &o->system_hostfile2,
                      &o->user_hostfile2, &o->preferred_authentications, &o->bind_address,
                      &o->smartcard_device, &o->control_path, &o->local_command};
    for (char** text : texts)
        std::free(*text);
    for (int i = 0; i < o->num_identity_files; i++)
        std::free(o->identity_files[i]);
    for (int i = 0; i < o->num_send_env; i++)
        std::free(o->send_env[i]);
    for (int i = 0; i < o->num_local_forwards; i++) {
        std::free(o->local_forwards[i].listen_host);
        std::free(o->local_forwards[i].connect_host);
    }
    for (int i = 0; i < o->num_remote_forwards; i++) {
        std::free(o->remote_forwards[i].listen_host);
        std::free(o->remote_forwards[i].connect_host);
    }
    clear_client_options(o);
}

std::string write_file(const char* name, const uint8_t* data, size_t size) {
    const std::string path = fuzz_run_folder() + "/" + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        __builtin_trap();
    fchmod(fd, 0600);
    if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size))
        __builtin_trap();
    close(fd);
    return path;
}

// The configuration files live in a folder of their own, emptied for each input. "Include" names
// are turned into names in that folder (glob characters kept), so no include reads a file of the
// user's or of the system.
const char* const CONFIG_FILES[] = {"config", "a.conf", "b.conf", "c.conf"};

std::string confined_includes(std::string text, const std::string& folder) {
    std::string out;
    size_t from = 0;
    while (from < text.size()) {
        size_t to = text.find('\n', from);
        if (to == std::string::npos)
            to = text.size();
        std::string line = text.substr(from, to - from);
        from = to + 1;
        const size_t start = line.find_first_not_of(" \t");
        const size_t end = start == std::string::npos ? start : line.find_first_of(" \t=", start);
        if (end != std::string::npos && end - start == 7 &&
            strncasecmp(line.c_str() + start, "include", 7) == 0) {
            std::string names = line.substr(0, end);
            std::string name;
            for (size_t i = end; i <= line.size(); i++) {
                const char c = i < line.size() ? line[i] : ' ';
                if (c == ' ' || c == '\t' || c == '=' || c == '"' || c == '\r') {
                    if (!name.empty())
                        names += " " + folder + "/" + name;
                    name.clear();
                } else {
                    name += c == '/' || c == '~' ? '_' : c;
                }
            }
            line = names;
        }
        out += line + "\n";
    }
    return out;
}

// Writes the input's parts as the configuration file and the files it may include; returns the
// first one's path.
std::string write_config_files(const uint8_t* data, size_t size) {
    const std::string folder = fuzz_run_folder() + "/config.d";
    mkdir(folder.c_str(), 0700);
    for (const char* name : CONFIG_FILES)
        unlink((folder + "/" + name).c_str());
    size_t from = 0;
    for (const char* name : CONFIG_FILES) {
        if (from > size)
            break;
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data + from, 0, size - from));
        const size_t to = end != nullptr ? static_cast<size_t>(end - data) : size;
        const std::string text = confined_includes(
            std::string(reinterpret_cast<const char*>(data) + from, to - from), folder);
        write_file((std::string("config.d/") + name).c_str(),
                   reinterpret_cast<const uint8_t*>(text.data()), text.size());
        from = to + 1;
    }
    return folder + "/" + CONFIG_FILES[0];
}

// The agent's end of a socket pair holds the replies before the client asks.
void agent_replies(const uint8_t* data, size_t size) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
        __builtin_trap();
    if (size > 0 && send(sv[1], data, size, 0) != static_cast<ssize_t>(size))
        __builtin_trap();
    shutdown(sv[1], SHUT_WR);
    AgentConnection connection;
    connection.fd = sv[0];
    buffer_setup(&connection.identities);
    connection.identities_left = 0;
    SshKey* first = nullptr;
    // A fatal end unwinds past the request buffers, which the real client never does (it exits
    // there): what that leaves behind is no leak of the client's.
    __lsan_disable();
    try {
        char* comment = nullptr;
        for (SshKey* key = agent_first_identity(&connection, &comment); key != nullptr;
             key = agent_next_identity(&connection, &comment)) {
            xfree_if_set(comment);
            comment = nullptr;
            if (first == nullptr)
                first = key;
            else
                key_free(key);
        }
        xfree_if_set(comment);
        if (first != nullptr) {
            const uint8_t challenge[20] = {1, 2, 3};
            uint8_t* signature = nullptr;
            uint32_t signature_length = 0;
            if (agent_sign(&connection, first, &signature, &signature_length, challenge,
                           sizeof challenge, "rsa-sha2-256") == 0)
                xfree(signature);
        }
    } catch (const ClientExit&) {
    }
    if (first != nullptr)
        key_free(first);
    buffer_release(&connection.identities);
    __lsan_enable();
    close(sv[0]);
    close(sv[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = [] {
        log_setup("ssh", LOG_LEVEL_QUIET, LOG_FACILITY_USER, 1);
        ssh_set_exit_handler(leave_input);
        return true;
    }();
    (void)ready;
    if (size == 0)
        return 0;
    const uint8_t* body = data + 1;
    const size_t length = size - 1;
    SshKey* key = nullptr;
    char* comment = nullptr;
    ClientOptions options;
    clear_client_options(&options);
    try {
        switch (data[0] % 6) {
            case 0: {
                const std::string path = write_file("known_hosts", body, length);
                for (const char* host : {"host.example", "[host.example]:2222", "10.0.0.1"})
                    for (int type : {KEY_RSA1, KEY_RSA, KEY_DSA}) {
                        int line = 0;
                        check_host_in_hostfile(path.c_str(), host, nullptr, type, nullptr, &line);
                    }
                break;
            }
            case 1:
                key = load_public_key_file(write_file("id.pub", body, length).c_str(), &comment);
                break;
            case 2: {
                int permissions_ok = 0;
                key = load_private_key_file(KEY_UNSPEC, write_file("id", body, length).c_str(), "",
                                            &comment, &permissions_ok);
                break;
            }
            case 3:
                read_client_config_file(write_config_files(body, length).c_str(), "host.example",
                                        &options, 1);
                break;
            case 4:
                key = key_from_blob(body, static_cast<uint32_t>(length));
                break;
            default:
                agent_replies(body, length);
                break;
        }
    } catch (const ClientExit&) {
    }
    if (key)
        key_free(key);
    xfree_if_set(comment);
    release_options(&options);
    return 0;
}
