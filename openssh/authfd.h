// The client's side of the authentication agent: the process named by SSH_AUTH_SOCK that holds
// private keys and signs for the client. Messages on its socket are a uint32 length in network
// order and that many bytes, the first of which is the message type.
#pragma once

#include <cstdint>

#include "openssh/buffer.h"
#include "openssh/key.h"

constexpr uint8_t SSH_AGENT_FAILURE = 5;
constexpr uint8_t SSH2_AGENTC_REQUEST_IDENTITIES = 11;
constexpr uint8_t SSH2_AGENT_IDENTITIES_ANSWER = 12;
constexpr uint8_t SSH2_AGENTC_SIGN_REQUEST = 13;
constexpr uint8_t SSH2_AGENT_SIGN_RESPONSE = 14;
constexpr uint8_t SSH_COM_AGENT2_FAILURE = 30;
constexpr uint8_t SSH2_AGENT_FAILURE = 102;

// Sign-request flags: the old signature blob, and the two RSA algorithms with SHA-2.
constexpr uint32_t SSH_AGENT_OLD_SIGNATURE = 1;
constexpr uint32_t SSH_AGENT_RSA_SHA2_256 = 2;
constexpr uint32_t SSH_AGENT_RSA_SHA2_512 = 4;

// The longest reply and the most identities an agent may send.
constexpr uint32_t AGENT_MAX_REPLY = 262144;
constexpr uint32_t AGENT_MAX_IDENTITIES = 1024;

struct AgentConnection {
    int fd;
    SshBuffer identities;
    int identities_left;
    // The key types the agent holds that this client cannot use, named once each: ",a,b,".
    char skipped_types[256];
};

int agent_socket_connect();
void agent_socket_close(int fd);
int agent_present();
AgentConnection* agent_open_connection();
void agent_close_connection(AgentConnection* connection);
int agent_request_reply(AgentConnection* connection, SshBuffer* request, SshBuffer* reply);
SshKey* agent_first_identity(AgentConnection* connection, char** comment_out);
SshKey* agent_next_identity(AgentConnection* connection, char** comment_out);
// Signs `data` with the agent's key; `algorithm` names the RSA signature ("rsa-sha2-256",
// "rsa-sha2-512", or null/"ssh-rsa" for SHA-1). 0 with a new signature, or -1.
int agent_sign(AgentConnection* connection, const SshKey* key, uint8_t** signature_out, uint32_t* length_out,
               const uint8_t* data, uint32_t data_length, const char* algorithm = nullptr);
// Forgets that an agent was reached (a test starts each client afresh).
void agent_forget_presence();
