// The SSH client as the connection core starts it, without the window program around it: the
// arguments (the client's vector, from "ssh" on) go to the client's entry and its answer is the
// exit status.
#include <unistd.h>

#include <cstdio>

#include "openssh/ssh_main.h"

int main(int argc, char** argv) {
    const int status = argc > 1 ? ssh_main(argc - 1, argv + 1) : 255;
    std::fflush(nullptr);
    _exit(status);
}
