// A stand-in for the SSH client child and for an external telnet program, for the tests of the
// child pipes. It speaks the marks of the SSH client: text between two "#" before anything was
// typed, then 0x02 when the session starts. The host name chooses what it does:
//   quit-early    prints a line and ends before anything is typed;
//   warn-and-quit prints a warning of several lines, as the SSH client does before it refuses a
//                 host, and ends with status 255 before anything is typed;
//   ask-then-warn asks a question, reads the answer, then warns and ends the same way;
//   size-reader   shows the size records its parent writes on the descriptor MELVORO_SIZE_FD
//                 names: one line typed, one record shown as "size=<record>";
//   replay        writes the text of MELVORO_STAND_IN_OUTPUT, each part between two 0x1f
//                 bytes in a write of its own, a moment apart, and waits for its input to end;
//   anything else prints its arguments and TERM (for SSH also COLUMNS and LINES, the screen's
//                 size) as a marker and a prompt, reads one line,
//                 answers it after the session-start mark and ends.
#include <fcntl.h>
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
    static const char WARNING[] =
        "@@@@@@@@@@@@@@@@@@@@\r\n@ WARNING: CHANGED @\r\n@@@@@@@@@@@@@@@@@@@@\r\n"
        "The fingerprint is\nab:cd:ef.\r\nOffending key in /k/known_hosts:2\r\nHost key verification failed.\r\n";
    if (std::strcmp(host, "warn-and-quit") == 0 || std::strcmp(host, "ask-then-warn") == 0) {
        if (host[0] == 'a') {
            std::printf("login as: ");
            std::fflush(stdout);
            char answer[256];
            if (!std::fgets(answer, sizeof answer, stdin))
                return 255;
        }
        std::fputs(WARNING, stderr);
        return 255;
    }
    if (std::strcmp(host, "replay") == 0) {
        const char* text = std::getenv("MELVORO_STAND_IN_OUTPUT");
        for (const char* part = text ? text : ""; *part;) {
            const size_t length = std::strcspn(part, "\x1f");
            if (length > 0 && write(1, part, length) != static_cast<ssize_t>(length))
                return 1;
            part += length;
            if (*part) {
                ++part;
                // Apart in time, the parts reach the parent in reads of their own.
                usleep(50000);
            }
        }
        char line[256];
        while (std::fgets(line, sizeof line, stdin)) {
        }
        return 0;
    }
    if (std::strcmp(host, "size-reader") == 0) {
        const char* fd_text = std::getenv("MELVORO_SIZE_FD");
        std::printf("#size-fd %s#\x02ready\r\n", fd_text ? fd_text : "none");
        std::fflush(stdout);
        // Reads what is there: a change not told shows as an empty record.
        if (fd_text)
            fcntl(std::atoi(fd_text), F_SETFL, O_NONBLOCK);
        char line[256];
        while (fd_text && std::fgets(line, sizeof line, stdin)) {
            char record[64] = "";
            const ssize_t n = read(std::atoi(fd_text), record, sizeof record - 1);
            record[n > 0 ? n : 0] = 0;
            record[std::strcspn(record, "\n")] = 0;
            std::printf("size=%s\r\n", record);
            std::fflush(stdout);
        }
        return 0;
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
