// The SSH client's entry: the program started again with the hidden first argument of the
// connection core runs this, before anything of the toolkit exists. Its standard input and
// output are the pipes to the session; it answers the process's exit status.
#pragma once

#include <pwd.h>
#include <sys/types.h>

#include <cstdint>

// argv[0] is "ssh", followed by the client's options and the host.
int ssh_main(int argc, char** argv);

int ssh_session2_open();
void session_open_confirmed(int id, void* context);
void start_forwardings();
// The server's answer to one remote forward (`context` is its ForwardSpec).
void remote_forward_replied(int type, uint32_t sequence_number, void* context);
void verify_agent_for_forwarding();
// Runs `command` with the user's shell and waits for it; its exit status, 1 when not run.
int run_local_command(const char* command);
void permanently_set_uid(const struct passwd* pw);
void permanently_drop_suid(uid_t uid);

// Whether `host` and `user` from the command line may be used: a name that could be read as an
// option or that holds characters a shell would act on is refused.
bool host_name_acceptable(const char* host);
bool user_name_acceptable(const char* user);
