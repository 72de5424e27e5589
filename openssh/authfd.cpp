#include "openssh/authfd.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "openssh/compat.h"
#include "openssh/log.h"
#include "openssh/misc.h"
#include "openssh/packet.h"

namespace {

int g_agent_present = 0;

constexpr uint32_t AGENT_READ_PIECE = 1024;

bool is_failure_type(int type) {
    return type == SSH_AGENT_FAILURE || type == SSH_COM_AGENT2_FAILURE || type == SSH2_AGENT_FAILURE;
}

// Names, once per connection, a type of the agent's keys that this client cannot use.
void note_skipped_type(AgentConnection* connection, const char* blob, uint32_t blob_length) {
    if (blob_length < 4)
        return;
    const uint32_t name_length = (static_cast<uint32_t>(static_cast<uint8_t>(blob[0])) << 24) |
                                 (static_cast<uint32_t>(static_cast<uint8_t>(blob[1])) << 16) |
                                 (static_cast<uint32_t>(static_cast<uint8_t>(blob[2])) << 8) |
                                 static_cast<uint32_t>(static_cast<uint8_t>(blob[3]));
    if (name_length == 0 || name_length > blob_length - 4 || name_length > 64)
        return;
    std::string name(blob + 4, name_length);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '@' && c != '.')
            c = '?';
    const std::string marked = "," + name + ",";
    const char* named = connection->skipped_types;
    if (std::strstr(named, marked.c_str()) != nullptr)
        return;
    const size_t used = std::strlen(named);
    if (used + marked.size() < sizeof connection->skipped_types)
        std::snprintf(connection->skipped_types + used, sizeof connection->skipped_types - used, "%s",
                      used == 0 ? marked.c_str() : marked.c_str() + 1);
    log_info("The agent's %s keys are not supported by this client; they are not offered.", name.c_str());
}

}  // namespace

int agent_socket_connect() {
    const char* path = std::getenv("SSH_AUTH_SOCK");
    if (path == nullptr)
        return -1;
    struct sockaddr_un address {};
    // A path cut to fit the address would name another socket: too long means no agent.
    if (std::strlen(path) >= sizeof address.sun_path) {
        log_error("SSH_AUTH_SOCK is too long for a socket address; no agent is used.");
        return -1;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path, std::strlen(path) + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (fcntl(fd, F_SETFD, FD_CLOEXEC) == -1 ||
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0) {
        close(fd);
        return -1;
    }
    g_agent_present = 1;
    return fd;
}

void agent_socket_close(int fd) {
    if (std::getenv("SSH_AUTH_SOCK") != nullptr && fd >= 0)
        close(fd);
}

int agent_present() {
    if (g_agent_present)
        return 1;
    const int fd = agent_socket_connect();
    if (fd < 0)
        return 0;
    agent_socket_close(fd);
    return 1;
}

void agent_forget_presence() {
    g_agent_present = 0;
}

AgentConnection* agent_open_connection() {
    const int fd = agent_socket_connect();
    if (fd < 0)
        return nullptr;
    AgentConnection* connection = static_cast<AgentConnection*>(xcalloc(1, sizeof(AgentConnection)));
    connection->fd = fd;
    buffer_setup(&connection->identities);
    connection->identities_left = 0;
    return connection;
}

void agent_close_connection(AgentConnection* connection) {
    if (connection == nullptr)
        return;
    buffer_release(&connection->identities);
    close(connection->fd);
    xfree(connection);
}

int agent_request_reply(AgentConnection* connection, SshBuffer* request, SshBuffer* reply) {
    uint8_t header[4];
    write_be32(header, buffer_length(request));
    if (atomic_io(ATOMIC_WRITE, connection->fd, header, sizeof header) != sizeof header ||
        atomic_io(ATOMIC_WRITE, connection->fd, buffer_data(request), buffer_length(request)) !=
            buffer_length(request)) {
        log_error("Error writing to authentication socket.");
        return 0;
    }
    if (atomic_io(ATOMIC_READ, connection->fd, header, sizeof header) != sizeof header) {
        log_error("Error reading response length from authentication socket.");
        return 0;
    }
    const uint32_t length = read_be32(header);
    if (length > AGENT_MAX_REPLY)
        ssh_fatal("Authentication response too long: %u", length);
    buffer_reset(reply);
    for (uint32_t left = length; left > 0;) {
        uint8_t piece[AGENT_READ_PIECE];
        const uint32_t want = left < AGENT_READ_PIECE ? left : AGENT_READ_PIECE;
        if (atomic_io(ATOMIC_READ, connection->fd, piece, want) != want) {
            log_error("Error reading response from authentication socket.");
            return 0;
        }
        buffer_add(reply, piece, want);
        left -= want;
    }
    return 1;
}

SshKey* agent_first_identity(AgentConnection* connection, char** comment_out) {
    SshBuffer request;
    buffer_setup(&request);
    buffer_put_byte(&request, SSH2_AGENTC_REQUEST_IDENTITIES);
    buffer_reset(&connection->identities);
    connection->identities_left = 0;
    const int ok = agent_request_reply(connection, &request, &connection->identities);
    buffer_release(&request);
    if (!ok)
        return nullptr;
    uint8_t type = 0;
    if (buffer_get_char_ret(&connection->identities, &type) != 0)
        return nullptr;
    if (is_failure_type(type))
        return nullptr;
    if (type != SSH2_AGENT_IDENTITIES_ANSWER)
        ssh_fatal("Bad authentication reply message type: %d", type);
    uint32_t count = 0;
    if (buffer_get_u32_ret(&connection->identities, &count) != 0)
        return nullptr;
    if (count > AGENT_MAX_IDENTITIES)
        ssh_fatal("Too many identities in authentication reply: %d", static_cast<int>(count));
    connection->identities_left = static_cast<int>(count);
    return count > 0 ? agent_next_identity(connection, comment_out) : nullptr;
}

SshKey* agent_next_identity(AgentConnection* connection, char** comment_out) {
    while (connection->identities_left > 0) {
        uint32_t blob_length = 0;
        char* blob = buffer_get_string_ret(&connection->identities, &blob_length);
        if (blob == nullptr)
            return nullptr;
        char* comment = buffer_get_string_ret(&connection->identities, nullptr);
        if (comment == nullptr) {
            xfree(blob);
            return nullptr;
        }
        SshKey* key = key_from_blob(reinterpret_cast<const uint8_t*>(blob), blob_length);
        connection->identities_left--;
        if (key != nullptr && key->type == KEY_UNSPEC) {
            // A key of a type this client does not know (ed25519, ecdsa): one line per type.
            note_skipped_type(connection, blob, blob_length);
            key_free(key);
            key = nullptr;
        }
        xfree(blob);
        if (key == nullptr) {
            xfree(comment);
            continue;
        }
        if (comment_out != nullptr)
            *comment_out = comment;
        else
            xfree(comment);
        return key;
    }
    return nullptr;
}

int agent_sign(AgentConnection* connection, const SshKey* key, uint8_t** signature_out, uint32_t* length_out,
               const uint8_t* data, uint32_t data_length, const char* algorithm) {
    uint8_t* blob = nullptr;
    uint32_t blob_length = 0;
    if (key_to_blob(key, &blob, &blob_length) == 0)
        return -1;
    uint32_t flags = (packet_peer_flags() & COMPAT_BARE_DSA_SIGNATURE) ? SSH_AGENT_OLD_SIGNATURE : 0;
    if (key->type == KEY_RSA && algorithm != nullptr) {
        if (std::strcmp(algorithm, "rsa-sha2-256") == 0)
            flags |= SSH_AGENT_RSA_SHA2_256;
        else if (std::strcmp(algorithm, "rsa-sha2-512") == 0)
            flags |= SSH_AGENT_RSA_SHA2_512;
    }
    SshBuffer request;
    buffer_setup(&request);
    buffer_put_byte(&request, SSH2_AGENTC_SIGN_REQUEST);
    buffer_put_data(&request, blob, blob_length);
    buffer_put_data(&request, data, data_length);
    buffer_put_u32(&request, flags);
    xfree(blob);
    SshBuffer reply;
    buffer_setup(&reply);
    int result = -1;
    if (agent_request_reply(connection, &request, &reply)) {
        uint8_t type = 0;
        if (buffer_get_char_ret(&reply, &type) != 0) {
            log_error("Error reading response from authentication socket.");
        } else if (is_failure_type(type)) {
            log_info("Agent admitted failure to sign using the key.");
        } else if (type != SSH2_AGENT_SIGN_RESPONSE) {
            ssh_fatal("Bad authentication response: %d", type);
        } else {
            uint32_t length = 0;
            char* signature = buffer_get_string_ret(&reply, &length);
            if (signature != nullptr) {
                *signature_out = reinterpret_cast<uint8_t*>(signature);
                *length_out = length;
                result = 0;
            }
        }
    }
    buffer_release(&request);
    buffer_release(&reply);
    return result;
}
