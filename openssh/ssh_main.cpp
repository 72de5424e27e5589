#include "openssh/ssh_main.h"

#include <cstdio>

namespace {

constexpr int SSH_FAILURE_EXIT = 255;

}  // namespace

// The SSH client is not part of this build yet: the child says so and ends, which fails the
// connection before anything is sent in clear text.
int ssh_main(int, char**) {
    std::fprintf(stderr, "The SSH client is not available in this version of Melvoro.\n");
    return SSH_FAILURE_EXIT;
}
