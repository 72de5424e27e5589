// A host for the window tests: listens on 127.0.0.1, takes one connection, and once the test
// says so sends a long stream of plain text lines as fast as the client takes them, while it
// records what the client types. Telnet commands the client sends (IAC ...) are skipped; the
// host answers none of them.
//
//   stream_host FOLDER BYTES
//
// Files in FOLDER: "port" (written once listening), "go" (made by the test: start streaming),
// "log" (one line per event: "connected", "streaming", "typed <bytes> at <sent>",
// "closed at <sent>", "finished <sent>"). Ends when the client closes, when the stream is sent
// and the client has closed, or after two minutes.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr int life_seconds = 120;
constexpr unsigned char IAC = 255, SB = 250, SE = 240, WILL = 251, DONT = 254;

std::string folder;

void log_line(const std::string& line) {
    FILE* f = std::fopen((folder + "/log").c_str(), "a");
    if (!f)
        std::exit(2);
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
}

bool exists(const std::string& name) { return access((folder + "/" + name).c_str(), F_OK) == 0; }

// Strips telnet commands from the client's bytes, across reads.
struct TelnetSkipper {
    enum { DATA, COMMAND, OPTION, SUB, SUB_IAC } state = DATA;
    std::string take(const unsigned char* p, ssize_t n) {
        std::string data;
        for (ssize_t i = 0; i < n; ++i) {
            const unsigned char c = p[i];
            switch (state) {
                case DATA:
                    if (c == IAC)
                        state = COMMAND;
                    else
                        data.push_back(static_cast<char>(c));
                    break;
                case COMMAND:
                    if (c == IAC) {
                        data.push_back(static_cast<char>(c));
                        state = DATA;
                    } else if (c == SB) {
                        state = SUB;
                    } else {
                        state = c >= WILL && c <= DONT ? OPTION : DATA;
                    }
                    break;
                case OPTION: state = DATA; break;
                case SUB: state = c == IAC ? SUB_IAC : SUB; break;
                case SUB_IAC: state = c == SE ? DATA : SUB; break;
            }
        }
        return data;
    }
};

std::string printable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        char hex[8];
        if (c > ' ' && c < 127) {
            out.push_back(static_cast<char>(c));
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: stream_host FOLDER BYTES\n");
        return 2;
    }
    folder = argv[1];
    const long long total = std::atoll(argv[2]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(life_seconds);

    const int server = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(server, 1) != 0 || getsockname(server, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::perror("stream_host: listen");
        return 2;
    }
    {
        const std::string tmp = folder + "/port.tmp";
        FILE* f = std::fopen(tmp.c_str(), "w");
        if (!f)
            return 2;
        std::fprintf(f, "%d\n", ntohs(addr.sin_port));
        std::fclose(f);
        std::rename(tmp.c_str(), (folder + "/port").c_str());
    }
    pollfd accept_poll{server, POLLIN, 0};
    if (poll(&accept_poll, 1, life_seconds * 1000) != 1)
        return 3;
    const int client = accept(server, nullptr, nullptr);
    if (client < 0)
        return 3;
    close(server);
    fcntl(client, F_SETFL, fcntl(client, F_GETFL) | O_NONBLOCK);
    log_line("connected");

    // Lines of printable text, 79 characters and CR LF, each one different.
    std::string block;
    for (int line = 0; block.size() < 65536; ++line) {
        for (int col = 0; col < 79; ++col)
            block.push_back(static_cast<char>(' ' + 1 + (line * 7 + col) % 94));
        block += "\r\n";
    }

    TelnetSkipper skipper;
    long long sent = 0;
    bool streaming = false, finished = false;
    size_t offset = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!streaming && exists("go")) {
            streaming = true;
            log_line("streaming");
        }
        pollfd p{client, static_cast<short>(POLLIN | (streaming && !finished ? POLLOUT : 0)), 0};
        if (poll(&p, 1, 50) < 0)
            break;
        if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
            unsigned char buffer[4096];
            const ssize_t n = read(client, buffer, sizeof buffer);
            if (n <= 0) {
                log_line("closed at " + std::to_string(sent));
                return 0;
            }
            const std::string typed = skipper.take(buffer, n);
            if (!typed.empty())
                log_line("typed " + printable(typed) + " at " + std::to_string(sent));
        }
        if (streaming && !finished && (p.revents & POLLOUT)) {
            const size_t want = static_cast<size_t>(std::min<long long>(
                static_cast<long long>(block.size() - offset), total - sent));
            const ssize_t n = write(client, block.data() + offset, want);
            if (n > 0) {
                sent += n;
                offset = (offset + static_cast<size_t>(n)) % block.size();
                if (sent >= total) {
                    finished = true;
                    log_line("finished " + std::to_string(sent));
                }
            }
        }
    }
    log_line("gave up at " + std::to_string(sent));
    return 4;
}
