// Key files: public halves from the one-line text form (the name or the name with ".pub") or
// from an SSH-1 private-key file's clear header; private keys from PEM files or SSH-1 files.
#pragma once

#include "openssh/key.h"

// The public key under that name, or null; the comment (the file name) when asked.
SshKey* load_public_key_file(const char* file_name, char** comment_out);
// The private key, or null. `permissions_ok` becomes 0 when the file was refused for its
// permissions and 1 when it passed (unchanged when the file cannot be opened).
SshKey* load_private_key_file(int type, const char* file_name, const char* passphrase, char** comment_out,
                              int* permissions_ok);
// 1 when the open file may be used as a private key.
int check_key_file_permissions(int fd, const char* file_name);
// Why this client cannot use the private key file (a format or key type it does not read, told
// by the file's first line or its ".pub" companion), or null when it may try.
const char* unsupported_key_file(const char* file_name);
