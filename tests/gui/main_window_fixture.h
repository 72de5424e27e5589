// The main window started in this process (offscreen), as the GUI tests use it: a fresh HOME,
// a session table of its own, the real window bridge with its message boxes recorded and
// answered from a list, and the window's events run by the test itself.
#pragma once

#include <sys/ipc.h>
#include <sys/sem.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "comm/session.h"
#include "comm/session_table.h"
#include "settings/message_box.h"
#include "display/window_services.h"
#include "gui/qt/command_dispatcher.h"
#include "gui/qt/main_window.h"
#include "gui/qt/qt_window_bridge.h"
#include "gui/qt/session_instance.h"
#include "settings/install_dir.h"
#include "settings/process_state.h"
#include "settings/settings_hooks.h"
#include "support/ipc_objects.h"
#include "support/melvoro_test.h"

// The real window bridge, with its message boxes recorded and answered from a list.
class TestBridge final : public QtWindowBridge {
public:
    using QtWindowBridge::QtWindowBridge;

    int message_box(const char* text, const char*, unsigned) override {
        messages.emplace_back(text ? text : "");
        if (on_message)
            on_message();
        if (answers.empty()) {
            ADD_FAILURE() << "unexpected message box: " << messages.back();
            return MB_RESULT_NONE;
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    // The save-file questions are answered from a list too; with none left they are cancelled.
    std::string ask_save_file(const char*, const char*, const char*) override {
        if (save_answers.empty())
            return std::string();
        std::string answer = save_answers.front();
        save_answers.pop_front();
        return answer;
    }

    std::vector<std::string> messages;
    std::deque<int> answers;
    std::deque<std::string> save_answers;
    // Runs while a box is open, before it is answered.
    std::function<void()> on_message;
};

class MainWindowTest : public MelvoroHomeTest {
protected:
    void SetUp() override {
        MelvoroHomeTest::SetUp();
        key = 0x4D580000 | (getpid() & 0xFFFF);
        remove_ipc(key);
        shm_set_session_table_key(key);
        set_install_dir_override(home.c_str());
        installCommandDispatcher();
        // The tests run the window's events themselves, outside any event loop.
        NestedEventProcessing::setMainLoopLevel(0);
        hook::sys_get_desktop_available_size.override_with([](int* width, int* height) {
            *width = 1280;
            *height = 1024;
        });
        window = std::make_unique<Melvoro>();
        qt = std::make_unique<TestBridge>(window.get());
        set_window_bridge(qt.get());
    }

    void TearDown() override {
        if (window && window->isVisible() && !window->isClosing()) {
            sys_request_quit();
            window->close();
        }
        window.reset();
        set_window_bridge(&bridge);
        detach_session_table();
        remove_ipc(key);
        session_set_offline_mode(false);
        MelvoroHomeTest::TearDown();
    }

    bool start(std::vector<std::string> args = {}) {
        args.insert(args.begin(), "melvoro");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        setProgramArguments(static_cast<int>(argv.size()), argv.data());
        const bool started = window->init(nullptr);
        settle();
        return started;
    }

    // Closes the window and makes a new one as a new process on the same folder would, with
    // the process's state reset; start() starts it.
    void closeAndMakeNewWindow() {
        window->close();
        settle();
        reset_process_state();
        NestedEventProcessing::setMainLoopLevel(0);
        shm_set_session_table_key(key);
        set_install_dir_override(home.c_str());
        window = std::make_unique<Melvoro>();
        qt = std::make_unique<TestBridge>(window.get());
        set_window_bridge(qt.get());
    }

    // Lets the window system's answers (geometry, states) arrive.
    static void settle() {
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }

    std::string configFile(const char* name) const {
        return home + "/MelvoroConfigFolder/" + name;
    }

    void writeConfigFile(const char* name, const std::string& text) const {
        mkdir((home + "/MelvoroConfigFolder").c_str(), 0700);
        std::ofstream(configFile(name)) << text;
    }

    int key = 0;
    std::unique_ptr<Melvoro> window;
    std::unique_ptr<TestBridge> qt;
};
