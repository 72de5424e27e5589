// The SSH client as the connection core starts it, without the window program around it: the
// arguments go to the client's entry unchanged and its answer is the exit status.
#include <unistd.h>

#include <cstdio>

#include "openssh/ssh_main.h"

int main(int argc, char** argv) {
    const int status = ssh_main(argc, argv);
    std::fflush(nullptr);
    _exit(status);
}
