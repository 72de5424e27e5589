// A stand-in for the SSH client child and for an external telnet program, for the tests of the
// child pipes. It speaks the marks of the SSH client: text between two "#" before anything was
// typed, then 0x02 when the session starts. The host name chooses what it does:
//   quit-early    prints a line and ends before anything is typed;
//   anything else prints its arguments and TERM (for SSH also COLUMNS and LINES, the screen's
//                 size) as a marker and a prompt, reads one line,
//                 answers it after the session-start mark and ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    const bool ssh = argc > 1 && std::strcmp(argv[1], "-melvoro-ssh-client-child") == 0;
    const char* host = ssh ? argv[argc - 1] : (argc > 2 ? argv[2] : "");
    std::string args;
    for (int i = ssh ? 2 : 1; i < argc; ++i) {
        if (!args.empty())
            args += ' ';
        args += argv[i];
    }
    if (std::strcmp(host, "quit-early") == 0) {
        std::printf("no such host\n");
        return 1;
    }
    const char* term = std::getenv("TERM");
    const char* columns = std::getenv("COLUMNS");
    const char* lines = std::getenv("LINES");
    if (ssh)
        std::printf("#%s TERM=%s COLUMNS=%s LINES=%s#password: ", args.c_str(), term ? term : "",
                    columns ? columns : "", lines ? lines : "");
    else
        std::printf("#%s TERM=%s#password: ", args.c_str(), term ? term : "");
    std::fflush(stdout);
    char line[256];
    if (!std::fgets(line, sizeof line, stdin))
        return 0;
    line[std::strcspn(line, "\r\n")] = 0;
    std::printf("\x02welcome %s\n", line);
    std::fflush(stdout);
    return 0;
}
