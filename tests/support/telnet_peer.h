// inetutils telnetd, started through socat on a free port of 127.0.0.1 with the login program
// given: for one connection, or a fresh log-in for every connection.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "support/peer_process.h"

// The environment the server and its login start with: a home folder of their own beside the
// login program (so that nothing there, such as a transfer program's start-up file, comes from
// the user's real home) and no start-up file for an interactive sh.
inline std::vector<std::string> telnet_peer_environment(const std::string& login) {
    const size_t slash = login.rfind('/');
    const std::string home = (slash == std::string::npos ? std::string(".") : login.substr(0, slash)) + "/peer-home";
    mkdir(home.c_str(), 0700);
    return {"HOME=" + home, "ENV="};
}

// Starts the server; answers its port, or 0 (with a test failure) when it did not start.
inline int start_telnetd(PeerProcess& server, const std::string& login,
                         bool every_connection = false) {
    for (const char* program : {"socat", "telnetd"})
        if (find_program(program).empty()) {
            ADD_FAILURE() << missing_program_message(program);
            return 0;
        }
    const std::string listen =
        std::string("TCP-LISTEN:0,bind=127.0.0.1,reuseaddr") + (every_connection ? ",fork" : "");
    if (!server.start({"socat", "-d", "-d", listen,
                       "EXEC:" + find_program("telnetd") + " -h -E " + login + ",nofork"},
                      telnet_peer_environment(login)) ||
        !server.wait_for_output("listening on", 60000)) {
        ADD_FAILURE() << server.output();
        return 0;
    }
    // The log line ends "listening on AF=2 127.0.0.1:PORT".
    const auto line_of_port = [&]() -> std::string {
        const std::string& log = server.output();
        const size_t at = log.find("listening on");
        const size_t end = log.find('\n', at);
        return end == std::string::npos ? std::string() : log.substr(at, end - at);
    };
    for (int i = 0; i < 3000 && line_of_port().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::string line = line_of_port();
    const size_t colon = line.rfind(':');
    return colon == std::string::npos ? 0 : std::atoi(line.c_str() + colon + 1);
}
