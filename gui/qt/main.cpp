#include <unistd.h>

#include <QApplication>

#include <cstdio>
#include <cstring>

#include "comm/connection_core.h"
#include "gui/qt/application.h"
#include "openssh/ssh_main.h"
#include "settings/hooks.h"

int main(int argc, char** argv) {
    // The SSH child: the connection core started this program again to run the client on its
    // pipes. Nothing of the toolkit may exist in it.
    if (argc > 1 && std::strcmp(argv[1], SSH_CHILD_ARGUMENT) == 0) {
        // The client's own vector starts after the hidden argument, with "ssh".
        const int status = argc > 2 ? ssh_main(argc - 2, argv + 2) : 255;
        std::fflush(nullptr);
        _exit(status);
    }
    if (runVersionQuery(argc, argv))
        return 0;
    installMessageHandler();
    if (!displayAvailable(argc, argv))
        return START_FAILED_EXIT;
    QApplication app(argc, argv);
    toolkitStarted();
    app.setStyleSheet("* { font-size: 11px }");
    install_core_hooks();
    return applicationStart(argc, argv);
}
