// The EHLLAPI server: requests served on a character-cell screen and on a 3270 screen fed
// through the receive road, the session parameters, the keystroke strings, host notification,
// the close and keystroke intercepts, and requests whose lengths and positions are hostile.
#include <gtest/gtest.h>
#include <sys/shm.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm_hooks.h"
#include "comm/session.h"
#include "comm/session_table.h"
#include "display/display_hooks.h"
#include "display/idle_receive.h"
#include "display/key_codes.h"
#include "display/key_processing.h"
#include "display/window_services.h"
#include "emulations/hllapi_screen.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/screen_text.h"
#include "engine/term_modes.h"
#include "ibm/ibm_fields.h"
#include "ibm/ibm_keyboard.h"
#include "ibm/ibm_screen.h"
#include "ibm/ibm_state.h"
#include "msl/ehllapi.h"
#include "msl/msl_hooks.h"
#include "settings/message_box.h"
#include "settings/settings_store.h"
#include "replay_harness.h"
#include "support/ipc_objects.h"
#include "support/loopback_server.h"
#include "support/melvoro_test.h"
#include "support/peer_process.h"
#include "support/temp_dir.h"

namespace {

constexpr int KEY_ENTER = 308;

std::string hex_bytes(const std::string& digits) {
    std::string bytes;
    for (size_t i = 0; i + 1 < digits.size();) {
        if (digits[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<char>(std::stoi(digits.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

class EhllapiTest : public MelvoroTest {
protected:
    // The length field of a call: the data's own length.
    static constexpr int kDataLength = -0x7FFFFFFF;

    void SetUp() override {
        MelvoroTest::SetUp();
        ehllapi_init_color_maps();
    }
    void TearDown() override {
        if (session_) {
            set_current_session(nullptr);
            session_destroy(session_);
        }
        if (started_)
            replay_stop();
        MelvoroTest::TearDown();
    }

    // A session with a host: a wait for the keyboard has one to wait for.
    void connect_session() {
        session_ = session_create(nullptr, 1, "", 0);
        ASSERT_NE(session_, nullptr);
        session_set_connected(session_, true);
        set_current_session(session_);
    }
    Session* session_ = nullptr;

    void start(const char* type, int rows = 24, int cols = 80) {
        ReplayOptions options;
        options.type = replay_type_code(type);
        options.rows = rows;
        options.cols = cols;
        ASSERT_GE(options.type, 0) << type;
        ASSERT_TRUE(replay_start(options, &host_));
        started_ = true;
        ehllapi_reset_system();
    }
    void host(const std::string& bytes) {
        host_.queue(bytes);
        replay_drain(&host_);
    }
    void host_record(const std::string& digits) {
        host_.queue_record(hex_bytes(digits));
        replay_drain(&host_);
    }

    // Runs one request; answers the return code.
    int call(int function, const std::string& data = "", int length = kDataLength,
             int position = 0) {
        request = EhllapiRequest{};
        request.function = function;
        std::memcpy(request.data, data.data(), data.size());
        request.length = length == kDataLength ? static_cast<int>(data.size()) : length;
        request.position = position;
        ehllapi_run(&request);
        return request.position;
    }
    std::string data(int n) const { return std::string(request.data, static_cast<size_t>(n)); }
    void parameters(const std::string& keywords) { call(9, keywords); }

    // A session table of the test's own (key_base and the process id make its key) with this
    // process in a slot: the slot, or -1.
    int attach_own_table(int key_base) {
        table_key_ = key_base | (getpid() & 0xFFFF);
        remove_ipc(table_key_);
        shm_set_session_table_key(table_key_);
        if (attach_session_table() != 1)
            return -1;
        const int slot = shm_claim_slot(getpid(), -1, 0);
        if (slot >= 0)
            sys_set_session_index(slot);
        return slot;
    }
    void detach_own_table(int slot) {
        if (slot >= 0)
            shm_clear_slot(slot);
        detach_session_table();
        remove_ipc(table_key_);
    }
    int table_key_ = 0;

    // An ehllapi-call process on the test's table, calling this process.
    bool start_client(PeerProcess& client, const std::vector<std::string>& arguments,
                      int timeout_seconds = 10) {
        std::vector<std::string> argv = {EHLLAPI_CALL_PATH, "--key", std::to_string(table_key_),
                                         "--pid", std::to_string(getpid()), "--timeout",
                                         std::to_string(timeout_seconds)};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return client.start(argv);
    }
    // The arguments of a request that sends keys: a keystroke string (function 3) or the text of
    // the screen-text service's "send" (function 1001, sub-request 11).
    static std::vector<std::string> key_request(int function, const std::string& keys) {
        if (function == 3)
            return {"--data", keys, "3"};
        return {"--int32", "0=11", "--at", std::to_string(SCREEN_TEXT_OFFSET), "--data", keys,
                "1001"};
    }
    // The server's idle pass until the condition holds; false when the seconds ran out first.
    template <typename Condition>
    static bool serve_until(Condition done, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            ehllapi_serve_next();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    // Waits, serving nothing, until the condition holds; false when the seconds ran out first.
    template <typename Condition>
    static bool without_serving(Condition done, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // How many request blocks are addressed to this instance: requests not answered yet.
    static int requests_waiting() {
        int n = 0;
        for (int block = 0; block < SESSION_SLOT_COUNT; ++block)
            n += shm_get_request_target(block) == getpid();
        return n;
    }
    // Runs a request beside another client's screen read, both waiting in their blocks, and
    // answers them in the next two idle passes: neither waits on the other or on a person.
    // Answers the request's output once both clients have ended.
    std::string answered_beside_a_screen_read(const std::vector<std::string>& request) {
        PeerProcess sender;
        PeerProcess size;
        if (!start_client(sender, request, 20) || !start_client(size, {"10"}, 20)) {
            ADD_FAILURE() << "a client did not start";
            return "";
        }
        EXPECT_TRUE(without_serving([] { return requests_waiting() == 2; }, 20))
            << "the requests never both waited";
        ehllapi_serve_next();
        ehllapi_serve_next();
        EXPECT_EQ(requests_waiting(), 0) << "a request was left waiting";
        EXPECT_TRUE(without_serving([&] { return !sender.running() && !size.running(); }, 20));
        EXPECT_NE(size.output().find("length 1920\nreturn 0\n"), std::string::npos)
            << size.output();
        return sender.output();
    }
    EhllapiRequest request{};
    ReplayHost host_;
    bool started_ = false;
};

// ---- A character-cell screen.

class EhllapiScreenTest : public EhllapiTest {
protected:
    void SetUp() override {
        EhllapiTest::SetUp();
        start("vt220");
        host("first row text\r\nsecond row, second word\r\nthird");
    }
    static std::string screen_text() {
        std::string text;
        for (int r = 1; r <= get_screen_rows(); ++r)
            for (int c = 1; c <= get_screen_cols(); ++c) {
                const int code = get_char(cell_offset(r, c));
                text.push_back(code >= 0x20 && code < 0x7F ? static_cast<char>(code) : ' ');
            }
        return text;
    }
};

TEST_F(EhllapiScreenTest, SizeAndWholeScreenCopy) {
    EXPECT_EQ(call(10), 0);
    EXPECT_EQ(request.length, 24 * 80);
    EXPECT_EQ(call(5), 0);
    EXPECT_EQ(request.length, 24 * 80);
    EXPECT_EQ(data(24 * 80), screen_text());
    EXPECT_EQ(data(14), "first row text");
}

TEST_F(EhllapiScreenTest, CopyUnderEabGivesAnAttributeByteAfterEachCell) {
    parameters("EAB");
    EXPECT_EQ(call(8, "", 160, 81), 0);
    const std::string copied = data(160);
    std::string characters;
    for (size_t i = 0; i < copied.size(); i += 2)
        characters.push_back(copied[i]);
    EXPECT_EQ(characters, screen_text().substr(80, 80));
    // Nothing beyond the 80 cells and their bytes.
    EXPECT_EQ(request.data[160], 0);
}

TEST_F(EhllapiScreenTest, SearchForwardBackwardAndMissing) {
    EXPECT_EQ(call(6, "second"), 0);
    EXPECT_EQ(request.length, 81);
    parameters("SRCHBKWD,SRCHFROM");
    // Backward from the second "second" finds the first.
    EXPECT_EQ(call(6, "second", kDataLength, 93), 0);
    EXPECT_EQ(request.length, 81);
    EXPECT_EQ(call(6, "second", kDataLength, 200), 0);
    EXPECT_EQ(request.length, 93);
    parameters("SRCHFRWD,SRCHALL");
    EXPECT_EQ(call(6, "absent"), EHLLAPI_NOT_FOUND);
    EXPECT_EQ(request.length, 0);
    parameters("STREOT,EOT=;");
    EXPECT_EQ(call(6, "row;", 0), 0);
    EXPECT_EQ(request.length, 7);
    EXPECT_EQ(call(6, ";row", 0), EHLLAPI_BAD_PARAMETER);
}

TEST_F(EhllapiScreenTest, ConvertPosition) {
    struct Case {
        char option;
        int length;
        int position;
        int rc;
        int length_after;
    } cases[] = {
        {'R', 2, 1, 81, 0},  {'R', 24, 80, 1920, 0}, {'R', 25, 1, 0, 0}, {'R', 1, 81, 0, 0},
        {'P', 0, 81, 1, 2},  {'P', 0, 1920, 80, 24}, {'P', 0, 1921, 0, 0},
        {'X', 2, 1, EHLLAPI_BAD_OPTION, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.option) + " " + std::to_string(c.position));
        std::string d(5, ' ');
        d[4] = c.option;
        EXPECT_EQ(call(99, d, c.length, c.position), c.rc);
        EXPECT_EQ(request.length, c.length_after);
    }
}

TEST_F(EhllapiScreenTest, ScreenTextRectangleLinearAndClipped) {
    auto screen_request = [&](int sub, int row, int col, int last_row, int last_col, int length) {
        ScreenTextRecord rec{};
        rec.sub_request = sub;
        rec.row = row;
        rec.col = col;
        rec.last_row = last_row;
        rec.last_col = last_col;
        rec.length = length;
        EXPECT_EQ(call(1001, std::string(reinterpret_cast<char*>(&rec), sizeof rec)), 0);
        std::memcpy(&rec, request.data, sizeof rec);
        return std::make_pair(rec.result_length,
                              std::string(request.data + SCREEN_TEXT_OFFSET,
                                          static_cast<size_t>(std::max(rec.result_length, 0))));
    };
    EXPECT_EQ(screen_request(3, 2, 5, 3, 10, 0), std::make_pair(12, std::string("nd rowd     ")));
    EXPECT_EQ(screen_request(2, 1, 75, 0, 0, 10), std::make_pair(10, std::string("      seco")));
    // A rectangle beyond the screen is cut at its edges.
    EXPECT_EQ(screen_request(3, 23, 78, 40, 300, 0).first, 2 * 3);
    EXPECT_EQ(screen_request(3, 30, 1, 40, 10, 0).first, 0);
    EXPECT_EQ(screen_request(1, 0, 0, 0, 0, 0).first, 24 * 80);
}

// ---- Parameters and keys.

TEST_F(EhllapiScreenTest, SessionParametersCountEveryKeyword) {
    EXPECT_EQ(call(9, "STREOT,EOT=;"), 0);
    EXPECT_EQ(request.length, 2);
    EXPECT_TRUE(ehllapi_parameters().end_of_text);
    EXPECT_EQ(ehllapi_parameters().eot, ';');
    call(9, "ESC=#  NOSUCH, EOT=long, KEY$abcdefgh TIMEOUT=K");
    EXPECT_EQ(request.length, 5);
    EXPECT_EQ(ehllapi_parameters().escape, '#');
    EXPECT_EQ(ehllapi_parameters().eot, ';') << "a longer value is ignored";
    EXPECT_STREQ(ehllapi_parameters().client_key, "abcdefgh");
    EXPECT_EQ(ehllapi_parameters().timeout, 330);
    EXPECT_EQ(call(9, "x", 20000), EHLLAPI_BAD_PARAMETER);
    call(21);
    EXPECT_EQ(ehllapi_parameters().escape, '@');
    EXPECT_FALSE(ehllapi_parameters().end_of_text);
}

TEST_F(EhllapiScreenTest, KeystrokeStringsAndTheirMnemonics) {
    std::vector<int> codes;
    hook::run_local_function.override_with([](int) {});
    static std::vector<int>* sink;
    sink = &codes;
    hook::run_local_function.override_with([](int code) { sink->push_back(code); });
    struct Case {
        const char* escape;  // session parameter, or null
        std::string keys;
        std::vector<int> codes;
    } cases[] = {
        {nullptr, "hi@E", {'h', 'i', KEY_ENTER}},
        {nullptr, "@@@O@T@B@0", {'@', ' ', 310, 375, 331}},
        {nullptr, "@1@9@a@o", {292, 270, 271, 285}},  // VT class: "pf1"
        {nullptr, "@A@E@A@F@S@x@A@Q", {392, 354, 359, 364}},
        {nullptr, "@A@H42", {363}},
        {nullptr, "@!x@", {'x'}},  // an unknown mnemonic is skipped, a last escape dropped
        {nullptr, std::string("a\0b", 3), {'a', 'b'}},
        {"ESC=#", "#E##@", {KEY_ENTER, '#', '@'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        call(21);
        if (c.escape)
            parameters(c.escape);
        codes.clear();
        EXPECT_EQ(call(3, c.keys), 0);
        EXPECT_EQ(codes, c.codes);
    }
}

TEST_F(EhllapiScreenTest, HostileLengthsAreRefused) {
    EXPECT_EQ(call(3, "abc", 20000), EHLLAPI_BAD_PARAMETER);
    EXPECT_EQ(call(3, "abc", -6), EHLLAPI_BAD_PARAMETER);
    EXPECT_EQ(host_.sent(), "");
    EXPECT_EQ(call(15, "abc", 20000, 1), EHLLAPI_BAD_PARAMETER);
    EXPECT_EQ(call(15, "abc", 3, 1921), EHLLAPI_BAD_POSITION);
    EXPECT_EQ(call(15, "abc", 3, 0), EHLLAPI_BAD_POSITION);
    EXPECT_EQ(call(40, "", 0, 5000), EHLLAPI_BAD_POSITION);
    EXPECT_EQ(call(6, "x", 5000), EHLLAPI_BAD_PARAMETER);
    EXPECT_EQ(call(8, "", 20000, 1), EHLLAPI_BAD_PARAMETER);
    EXPECT_EQ(call(777), 0) << "an unknown function does nothing";
    // A negative pause ends at once instead of never.
    EXPECT_EQ(call(18, "", -7), 0);
}

// Positions off the screen answer 7 and copies that run past its end say so, as the other
// functions do; what fits is still copied or written.
TEST_F(EhllapiScreenTest, PositionsAndCopiesPastTheEndAnswerTheirCodes) {
    struct Case {
        int function;
        std::string data;
        int length;
        int position;
        int code;
    } cases[] = {
        {8, "", 10, -5, EHLLAPI_BAD_POSITION},
        {8, "", 10, 0, EHLLAPI_BAD_POSITION},
        {8, "", 10, 1921, EHLLAPI_BAD_POSITION},
        {8, "", 10, 1911, EHLLAPI_OK},
        {8, "", 10, 1912, EHLLAPI_BAD_PARAMETER},
        {15, "abcdef", 6, 1915, EHLLAPI_OK},
        {15, "uvwxyz", 6, 1916, EHLLAPI_FELL_ON_PROTECTED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.function) + " at " + std::to_string(c.position));
        EXPECT_EQ(call(c.function, c.data, c.length, c.position), c.code);
    }
    EXPECT_EQ(screen_text().substr(1914), "auvwxy");
    EXPECT_EQ(call(8, "", 10, 1912), EHLLAPI_BAD_PARAMETER);
    EXPECT_EQ(data(9), "   auvwxy");
}

// A pause ends as soon as its caller withdraws the request, and requests of other clients are
// answered while it lasts; the withdrawn pause gets no reply.
TEST_F(EhllapiTest, PauseServesOthersAndEndsWhenItsCallerIsGone) {
    start("vt220");
    const int slot = attach_own_table(0x4D560000);
    ASSERT_GE(slot, 0);
    // Block 1 pauses for an hour; block 2 asks for the screen size meanwhile.
    EhllapiRequest pause{};
    pause.function = 18;
    pause.length = 7200;
    std::memcpy(shm_get_request_block(1), &pause, sizeof pause);
    shm_set_request_target(1, getpid());
    ehllapi_serve_next();
    EXPECT_EQ(ehllapi_waiting_requests(), 1);
    EhllapiRequest size{};
    size.function = 10;
    std::memcpy(shm_get_request_block(2), &size, sizeof size);
    shm_set_request_target(2, getpid());
    ehllapi_serve_next();
    EXPECT_EQ(shm_get_request_target(2), 0);
    std::memcpy(&size, shm_get_request_block(2), sizeof size);
    EXPECT_EQ(size.length, 24 * 80);
    // The first caller gives up.
    shm_set_request_target(1, 0);
    ehllapi_serve_next();
    EXPECT_EQ(ehllapi_waiting_requests(), 0);
    std::memcpy(&pause, shm_get_request_block(1), sizeof pause);
    EXPECT_EQ(pause.function, 18) << "no reply is written for a caller that is gone";
    EXPECT_EQ(pause.length, 7200);
    detach_own_table(slot);
}

// Real clients (ehllapi-call processes) against the server's idle pass, the keyboard held by
// the host: each reply reaches the request it answers, at its own time, whatever the other
// client's request does meanwhile.
TEST_F(EhllapiTest, ClientsNeverWaitOnEachOther) {
    start("vt220");
    connect_session();
    const int slot = attach_own_table(0x4D570000);
    ASSERT_GE(slot, 0);
    struct Client {
        std::vector<std::string> arguments;  // timeout in seconds, then the function and more
        double start_after;  // seconds from the first client's start; < 0: once the first ended
        const char* reply;   // the lines it must print; "" when it gives up unanswered
        double not_before;   // seconds from its own start
        double within;
    };
    struct Case {
        const char* what;
        const char* parameters;
        Client first;
        Client second;
        bool unlock_after_second;  // the host unlocks the keyboard once the second is answered
    } cases[] = {
        {"a block given up after a time-out is reused", "TWAIT",
         {{"1", "4"}, 0, "", 0.9, 10},
         {{"10", "10"}, -1, "length 1920\nreturn 0\n", 0, 3}, false},
        {"wait under TWAIT, another client meanwhile", "TWAIT",
         {{"20", "4"}, 0, "return 0\n", 0.5, 8},
         {{"10", "10"}, 0.5, "length 1920\nreturn 0\n", 0, 3}, true},
        {"wait under LWAIT ends when its caller gives up", "LWAIT",
         {{"2", "4"}, 0, "", 1.9, 10},
         {{"10", "10"}, 0.5, "length 1920\nreturn 0\n", 0, 3}, false},
        {"a short pause under a long one", "TWAIT",
         {{"8", "18", "--length", "60"}, 0, "", 7.9, 15},
         {{"20", "18", "--length", "6"}, 0.5, "return 0\n", 2.9, 6}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ehllapi_reset_system();
        parameters(c.parameters);
        store_term_mode_on(TM_IBM_SYSTEM_WAIT);
        struct Running {
            const Client* client;
            PeerProcess process;
            bool started = false;
            bool ended = false;
            std::chrono::steady_clock::time_point began;
            double took = 0;
        } runs[2];
        runs[0].client = &c.first;
        runs[1].client = &c.second;
        auto begin = [&](Running& r) {
            std::vector<std::string> argv = {EHLLAPI_CALL_PATH, "--key",
                                             std::to_string(table_key_), "--pid",
                                             std::to_string(getpid()), "--timeout"};
            argv.insert(argv.end(), r.client->arguments.begin(), r.client->arguments.end());
            r.began = std::chrono::steady_clock::now();
            r.started = r.process.start(argv);
        };
        auto seconds_since = [](std::chrono::steady_clock::time_point t) {
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        };
        begin(runs[0]);
        ASSERT_TRUE(runs[0].started);
        const auto first_began = runs[0].began;
        // The server's idle pass, until both clients have ended (bounded).
        while (!(runs[0].ended && runs[1].ended) && seconds_since(first_began) < 30) {
            ehllapi_serve_next();
            for (Running& r : runs) {
                if (r.started && !r.ended && !r.process.running()) {
                    r.ended = true;
                    r.took = seconds_since(r.began);
                    if (&r == &runs[1] && c.unlock_after_second)
                        store_term_mode_off(TM_IBM_SYSTEM_WAIT);
                }
            }
            const double at = c.second.start_after;
            if (!runs[1].started &&
                (at < 0 ? runs[0].ended : seconds_since(first_began) >= at)) {
                begin(runs[1]);
                ASSERT_TRUE(runs[1].started);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        for (Running& r : runs) {
            SCOPED_TRACE(&r == &runs[0] ? "first client" : "second client");
            ASSERT_TRUE(r.ended);
            const std::string out = r.process.output();
            if (*r.client->reply)
                EXPECT_NE(out.find(r.client->reply), std::string::npos) << out;
            else
                EXPECT_NE(out.find("no answer within the time"), std::string::npos) << out;
            EXPECT_GE(r.took, r.client->not_before) << out;
            EXPECT_LE(r.took, r.client->within) << out;
            r.process.stop();
        }
        // Nothing is left waiting for a client that is gone.
        ehllapi_serve_next();
        EXPECT_EQ(ehllapi_waiting_requests(), 0);
        store_term_mode_off(TM_IBM_SYSTEM_WAIT);
    }
    detach_own_table(slot);
}

// The print keys a program sends print without the print dialog: a dialog would wait for a
// person, and every other client with it. Both clients are answered in the next two idle passes.
TEST_F(EhllapiTest, PrintKeysOpenNoDialogAndHoldNoOtherClient) {
    start("vt220");
    const int slot = attach_own_table(0x4D520000);
    ASSERT_GE(slot, 0);
    // The screen is printed as a picture, on the window's printer and through its dialog.
    store_term_mode_value(116, 3);
    // A dialog that nobody closes for a while.
    bridge.on_print_dialog = [] { std::this_thread::sleep_for(std::chrono::seconds(4)); };
    struct Case {
        const char* keys;
        int function;
    } cases[] = {{"@P", 3}, {"@A@T", 3}, {"@S@E", 3}, {"<print>", 1001}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        bridge.calls.clear();
        const std::string out = answered_beside_a_screen_read(key_request(c.function, c.keys));
        EXPECT_NE(out.find("return 0\n"), std::string::npos) << out;
        EXPECT_EQ(bridge.count("begin_print_job Melvoro: Print Screen (no dialog)"), 1);
        EXPECT_EQ(bridge.count("begin_print_job"), 1);
    }
    detach_own_table(slot);
}

// Keys that open a window of the program when a person types them open none when a program
// sends them as the screen-text service's text: the window would wait for a person, and every
// other client with it. The request and another client's are answered in the next two idle
// passes, and the program stays.
TEST_F(EhllapiTest, WindowKeysSentAsTextOpenNoWindowAndHoldNoOtherClient) {
    start("vt220");
    connect_session();
    const int slot = attach_own_table(0x4D4A0000);
    ASSERT_GE(slot, 0);
    // The exit check asks, as the main window's does while the session is connected.
    static int closes;
    closes = 0;
    hook::confirm_exit.override_with([] {
        return ask_yes_no_stop("Session A still active. Continue closing?") == IDYES ? 1 : 0;
    });
    hook::sys_close_main_window.override_with([](const void*) { ++closes; });
    for (const char* keys : {"<setup>", "<dial>", "<exit-emulator>", "<setup><exit-emulator>"}) {
        SCOPED_TRACE(keys);
        bridge.calls.clear();
        const std::string out = answered_beside_a_screen_read(key_request(1001, keys));
        EXPECT_NE(out.find("return 0\n"), std::string::npos) << out;
        EXPECT_EQ(bridge.count("open_dialog"), 0);
        EXPECT_EQ(bridge.count("message_box"), 0);
        EXPECT_EQ(closes, 0) << "the exit check's question was answered for nobody";
    }
    detach_own_table(slot);
}

int blocks_in_use() {
    int n = 0;
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i)
        n += shm_get_request_target(i) != 0;
    return n;
}

// Two clients driven step by step through the client's side of the request protocol against the
// server's idle pass: a client only ever reads the reply to its own request, whatever the other
// client, the ended-client scan or a withdrawal does between the answer and the read.
TEST_F(EhllapiTest, AClientReadsOnlyTheReplyToItsOwnRequest) {
    start("vt220");
    const int slot = attach_own_table(0x4D4D0000);
    ASSERT_GE(slot, 0);
    // The client's own view of the table, as an ehllapi-call process attaches it.
    void* mapped = shmat(shmget(table_key_, 0, 0), nullptr, 0);
    ASSERT_NE(mapped, reinterpret_cast<void*>(-1));
    auto* table = static_cast<SessionTable*>(mapped);
    const int32_t own = getpid();
    enum Op { CLAIM, SEND, SERVE, SCAN, READ, WITHDRAW, END };
    struct Step {
        Op op;
        int client;  // 0: the size client; 1: the other client (a pause of half a second)
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    } cases[] = {
        {"the other client claims and writes between the answer and the read",
         {{CLAIM, 0}, {SEND, 0}, {SERVE, 0}, {CLAIM, 1}, {SEND, 1}, {READ, 0}, {SERVE, 1},
          {READ, 1}}},
        {"the other client was answered first and the size client claims before it reads",
         {{CLAIM, 1}, {SEND, 1}, {SERVE, 1}, {CLAIM, 0}, {SEND, 0}, {SERVE, 0}, {READ, 0},
          {READ, 1}}},
        {"the ended-client scan between the answer and the read",
         {{CLAIM, 0}, {SEND, 0}, {SERVE, 0}, {SCAN, 0}, {CLAIM, 1}, {SEND, 1}, {READ, 0},
          {SERVE, 1}, {READ, 1}}},
        {"a withdrawn request whose block the other client takes over",
         {{CLAIM, 1}, {SEND, 1}, {WITHDRAW, 1}, {CLAIM, 0}, {SEND, 0}, {SERVE, 0}, {READ, 0}}},
        {"the other client ends after its answer, before it reads",
         {{CLAIM, 1}, {SEND, 1}, {SERVE, 1}, {END, 1}, {SCAN, 0}, {CLAIM, 0}, {SEND, 0},
          {SERVE, 0}, {READ, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each client is a live process of its own, so that the scan takes neither for ended.
        PeerProcess processes[2];
        int32_t pids[2];
        int blocks[2] = {-1, -1};
        EhllapiRequestBlock requests[2];
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(processes[i].start({"/bin/sleep", "60"}));
            pids[i] = processes[i].pid();
            EhllapiRequest request{};
            request.function = i == 0 ? 10 : 18;
            request.length = i == 0 ? 0 : 1;
            // A mark far into the data string tells whose request a block holds.
            request.data[9000] = static_cast<char>('A' + i);
            std::memcpy(&requests[i], &request, sizeof request);
        }
        for (const Step& step : c.steps) {
            const int i = step.client;
            switch (step.op) {
            case CLAIM:
                blocks[i] = ehllapi_claim_block(table, pids[i]);
                ASSERT_GE(blocks[i], 0);
                ASSERT_NE(blocks[i], blocks[1 - i]) << "a block the other client holds";
                break;
            case SEND:
                ehllapi_send_request(table, blocks[i], requests[i], own);
                break;
            case SERVE:
                ASSERT_TRUE(serve_until(
                    [&] {
                        return ehllapi_reply_state(table, blocks[i], pids[i]) !=
                               EhllapiReplyState::Waiting;
                    },
                    10));
                break;
            case SCAN:
                shm_free_blocks_of_ended_clients();
                break;
            case READ: {
                ASSERT_EQ(ehllapi_reply_state(table, blocks[i], pids[i]),
                          EhllapiReplyState::Answered);
                EhllapiRequest reply;
                std::memcpy(&reply, &table->request_blocks[blocks[i]], sizeof reply);
                ehllapi_release_block(table, blocks[i], pids[i]);
                EXPECT_EQ(reply.data[9000], 'A' + i) << "another client's request or reply";
                EXPECT_EQ(reply.function, i == 0 ? 10 : 18);
                EXPECT_EQ(reply.position, EHLLAPI_OK);
                if (i == 0)
                    EXPECT_EQ(reply.length, 24 * 80);
                blocks[i] = -1;
                break;
            }
            case WITHDRAW:
                ASSERT_TRUE(ehllapi_withdraw_request(table, blocks[i], pids[i], own));
                blocks[i] = -1;
                break;
            case END:
                processes[i].stop();
                blocks[i] = -1;
                break;
            }
        }
        ehllapi_serve_next();
        EXPECT_EQ(blocks_in_use(), 0);
        EXPECT_EQ(ehllapi_waiting_requests(), 0);
    }
    shmdt(mapped);
    detach_own_table(slot);
}

// Window status (104) asked for a size the desktop cannot hold, or none at all, answers 2 and
// leaves the window alone; the next client is served as usual.
TEST_F(EhllapiTest, WindowSizeOutsideTheDesktopAnswersTwoAndChangesNothing) {
    start("vt220");
    const int slot = attach_own_table(0x4D510000);
    ASSERT_GE(slot, 0);
    struct Case {
        int width;
        int height;
        int rc;
    } cases[] = {
        {0x7FFFFFFF, 0x7FFFFFFF, EHLLAPI_BAD_PARAMETER}, {20000, 20000, EHLLAPI_BAD_PARAMETER},
        {640, 20000, EHLLAPI_BAD_PARAMETER},             {0, 0, EHLLAPI_BAD_PARAMETER},
        {-640, 480, EHLLAPI_BAD_PARAMETER},              {640, -1, EHLLAPI_BAD_PARAMETER},
        {800, 600, EHLLAPI_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        bridge.calls.clear();
        PeerProcess resize;
        // Option 1 (set) in byte 4, the size flag in the word at byte 6.
        ASSERT_TRUE(start_client(resize, {"--hex", "00 00 00 00 01 00 01 00", "--int32",
                                          "16=" + std::to_string(c.width), "--int32",
                                          "20=" + std::to_string(c.height), "104"}));
        ASSERT_TRUE(serve_until([&] { return !resize.running(); }, 10));
        EXPECT_NE(resize.output().find("return " + std::to_string(c.rc) + "\n"),
                  std::string::npos)
            << resize.output();
        if (c.rc == EHLLAPI_OK)
            EXPECT_EQ(bridge.count("place_window 0 0 800 600"), 1);
        else
            EXPECT_EQ(bridge.count("place_window"), 0);
        PeerProcess size;
        ASSERT_TRUE(start_client(size, {"10"}));
        ASSERT_TRUE(serve_until([&] { return !size.running(); }, 10));
        EXPECT_NE(size.output().find("length 1920\nreturn 0\n"), std::string::npos)
            << size.output();
    }
    detach_own_table(slot);
}

// Keys a program sends to a session whose host has gone start no connection: its failure (or a
// certificate or login question) would open a box that waits for a person while every client
// waits with it. ENTER answers "not connected" at once, the next client is served, no box or
// connecting window opens, and the user's own ENTER still reconnects later.
TEST_F(EhllapiTest, EnterToASessionWhoseHostHasGoneStartsNoReconnect) {
    start("3270-Display");
    store_term_mode_off(TM_IBM_SYSTEM_WAIT);
    const int slot = attach_own_table(0x4D4B0000);
    ASSERT_GE(slot, 0);
    session_ = session_create(nullptr, 1, "", 0);
    ASSERT_NE(session_, nullptr);
    set_session_param(session_, CP_COMM_TYPE, COMM_TN3270);
    set_session_string(session_, CS_HOST_NAME, "127.0.0.1");
    set_session_param(session_, CP_TELNET_PORT, LoopbackServer::closed_port());
    set_current_session(session_);
    // The host closed the connection: the next ENTER would connect again.
    session_->reconnect_pending = 1;
    struct Case {
        const char* keys;
        int function;  // 3 the keystroke string, 1001 the screen-text service's "send"
        const char* reply;
    } cases[] = {
        {"@E", 3, "return 1\n"},
        {"abc@E", 3, "return 1\n"},
        {"@A@Q", 3, "return 1\n"},
        // The screen-text service answers 0 whatever its send did.
        {"<enter>", 1001, "return 0\n"},
        {"abc<enter>", 1001, "return 0\n"},
        {"<system-attn>", 1001, "return 0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        bridge.calls.clear();
        PeerProcess enter;
        PeerProcess size;
        ASSERT_TRUE(start_client(enter, key_request(c.function, c.keys)));
        ASSERT_TRUE(serve_until([&] { return !enter.running(); }, 10));
        ASSERT_TRUE(start_client(size, {"10"}));
        // One idle pass serves it: nothing is left waiting for a person.
        ASSERT_TRUE(serve_until([&] { return !size.running(); }, 5));
        EXPECT_NE(enter.output().find(c.reply), std::string::npos) << enter.output();
        EXPECT_NE(size.output().find("\nreturn 0\n"), std::string::npos) << size.output();
        EXPECT_EQ(bridge.count("show_connecting_form"), 0);
        EXPECT_EQ(bridge.count("start_connect_timer"), 0);
        EXPECT_EQ(bridge.count("message_box"), 0);
        EXPECT_FALSE(is_session_connected(session_));
    }
    EXPECT_EQ(session_->reconnect_pending, 1) << "kept for the user's own ENTER";
    detach_own_table(slot);
}

// Window status (104) asked to move the window where no screen is, or so far that position plus
// size leaves the integers, answers 2 and changes nothing: the next client is served and window
// coordinates (103) read back the placement from before. A move onto the desktop still moves.
TEST_F(EhllapiTest, WindowMoveOffTheDesktopAnswersTwoAndKeepsThePlacement) {
    start("vt220");
    const int slot = attach_own_table(0x4D4C0000);
    ASSERT_GE(slot, 0);
    hook::sys_get_desktop_extent.override_with([](int* l, int* t, int* r, int* b) {
        *l = 0;
        *t = 0;
        *r = 1920;
        *b = 1080;
    });
    hook::sys_get_desktop_available_size.override_with([](int* w, int* h) {
        *w = 1920;
        *h = 1080;
    });
    // The fake window takes the placement it is given, as the real one does.
    auto apply_placement = [this] {
        for (const std::string& call : bridge.calls) {
            int x, y, w, h;
            if (std::sscanf(call.c_str(), "place_window %d %d %d %d", &x, &y, &w, &h) == 4)
                bridge.state = WindowState{true, true, false, false, x, y, w, h};
        }
    };
    struct Case {
        const char* what;
        int flags;  // 0x02 move, 0x01 size
        long long x, y, width, height;
        int rc;
    } cases[] = {
        {"move to the largest position", 0x02, 0x7FFFFFFF, 0x7FFFFFFF, 0, 0, 2},
        {"move to the smallest position", 0x02, -0x80000000LL, -0x80000000LL, 0, 0, 2},
        {"move and size whose sum overflows", 0x03, 0x7FFFFF00, 10, 800, 600, 2},
        {"move whose height sum overflows", 0x03, 10, 0x7FFFFF00, 800, 600, 2},
        {"move below every screen", 0x02, 10, 5000, 0, 0, 2},
        {"move left of every screen", 0x02, -5000, 10, 0, 0, 2},
        {"move on the desktop", 0x02, 100, 50, 0, 0, 0},
        {"move and size on the desktop", 0x03, 200, 60, 800, 600, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bridge.state = WindowState{true, true, false, false, 30, 40, 640, 480};
        bridge.calls.clear();
        char flags[32];
        std::snprintf(flags, sizeof flags, "00 00 00 00 01 00 %02x 00", c.flags);
        PeerProcess move;
        ASSERT_TRUE(start_client(move, {"--hex", flags, "--int32", "8=" + std::to_string(c.x),
                                        "--int32", "12=" + std::to_string(c.y), "--int32",
                                        "16=" + std::to_string(c.width), "--int32",
                                        "20=" + std::to_string(c.height), "104"}));
        ASSERT_TRUE(serve_until([&] { return !move.running(); }, 10));
        EXPECT_NE(move.output().find("return " + std::to_string(c.rc) + "\n"), std::string::npos)
            << move.output();
        if (c.rc != 0)
            EXPECT_EQ(bridge.count("place_window"), 0);
        apply_placement();
        // Left, bottom, right, top.
        PeerProcess coordinates;
        ASSERT_TRUE(start_client(coordinates, {"--show", "20", "103"}));
        ASSERT_TRUE(serve_until([&] { return !coordinates.running(); }, 10));
        const WindowState w = bridge.state;
        if (c.rc != 0)
            EXPECT_EQ(w.x, 30);
        else
            EXPECT_EQ(w.x, static_cast<int>(c.x));
        auto word = [](int v) {
            char hex[16];
            std::snprintf(hex, sizeof hex, " %02x %02x %02x %02x", v & 0xFF, (v >> 8) & 0xFF,
                          (v >> 16) & 0xFF, (v >> 24) & 0xFF);
            return std::string(hex);
        };
        const std::string expected = "return 0\nhex 00 00 00 00" + word(w.x) +
                                     word(w.y + w.height) + word(w.x + w.width) + word(w.y);
        EXPECT_NE(coordinates.output().find(expected), std::string::npos)
            << coordinates.output() << "\nwanted " << expected;
    }
    detach_own_table(slot);
}

// Clients killed while they wait for the keyboard give their blocks back: the next client is
// served, not told that every block is in use.
TEST_F(EhllapiTest, WaitingClientsThatAreKilledFreeTheirBlocks) {
    start("vt220");
    connect_session();
    const int slot = attach_own_table(0x4D500000);
    ASSERT_GE(slot, 0);
    parameters("LWAIT");
    store_term_mode_on(TM_IBM_SYSTEM_WAIT);
    std::vector<std::unique_ptr<PeerProcess>> waiting;
    for (int i = 0; i < SESSION_SLOT_COUNT; ++i) {
        waiting.push_back(std::make_unique<PeerProcess>());
        ASSERT_TRUE(start_client(*waiting.back(), {"4"}, 60));
    }
    ASSERT_TRUE(serve_until([] { return ehllapi_waiting_requests() == SESSION_SLOT_COUNT; }, 30))
        << ehllapi_waiting_requests();
    for (auto& client : waiting)
        ASSERT_EQ(kill(client->pid(), SIGKILL), 0);
    ASSERT_TRUE(serve_until(
        [&] {
            return std::none_of(waiting.begin(), waiting.end(),
                                [](const std::unique_ptr<PeerProcess>& c) { return c->running(); });
        },
        10));
    PeerProcess next;
    ASSERT_TRUE(start_client(next, {"10"}, 5));
    ASSERT_TRUE(serve_until([&] { return !next.running(); }, 10));
    EXPECT_NE(next.output().find("length 1920\nreturn 0\n"), std::string::npos) << next.output();
    EXPECT_EQ(ehllapi_waiting_requests(), 0);
    store_term_mode_off(TM_IBM_SYSTEM_WAIT);
    detach_own_table(slot);
}

// The state letter of a process (R, S, T stopped, Z zombie ...); 0 once it is gone.
char process_state(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    FILE* file = std::fopen(path, "r");
    if (!file)
        return 0;
    char text[512] = {};
    const size_t n = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    const char* close = std::strrchr(text, ')');
    return n > 0 && close && close[1] == ' ' ? close[2] : 0;
}

// A block whose client ends half-way through its request is freed whatever state the block is
// in, and a zombie that its parent has not reaped yet counts as ended: after every block was
// taken so, the next client is served within two idle passes.
TEST_F(EhllapiTest, ClientsThatEndHalfWayFreeTheirBlocksWithinTwoPasses) {
    start("vt220");
    connect_session();
    const int slot = attach_own_table(0x4D4E0000);
    ASSERT_GE(slot, 0);
    parameters("LWAIT");
    store_term_mode_on(TM_IBM_SYSTEM_WAIT);
    enum Stage { CLAIMED, ADDRESSED, WAITING };
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        Stage stage;  // where each client is when it is killed
        bool reaped;
    } cases[] = {
        {"ended between claim and request", {"--stop-after-claim", "10"}, CLAIMED, true},
        {"ended between claim and request, not reaped", {"--stop-after-claim", "10"}, CLAIMED,
         false},
        {"killed before the instance answered, not reaped", {"10"}, ADDRESSED, false},
        {"killed while it waits, not reaped", {"4"}, WAITING, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<PeerProcess>> clients;
        for (int i = 0; i < SESSION_SLOT_COUNT; ++i) {
            clients.push_back(std::make_unique<PeerProcess>());
            ASSERT_TRUE(start_client(*clients.back(), c.arguments, 60));
        }
        auto all = [&](char state) {
            return std::all_of(clients.begin(), clients.end(),
                               [state](const std::unique_ptr<PeerProcess>& p) {
                                   return process_state(p->pid()) == state;
                               });
        };
        const auto until = [](auto done) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (!done() && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return done();
        };
        switch (c.stage) {
        case CLAIMED:
            ASSERT_TRUE(until([&] { return all('T'); }));
            break;
        case ADDRESSED:
            ASSERT_TRUE(until([&] {
                for (int i = 0; i < SESSION_SLOT_COUNT; ++i)
                    if (shm_get_request_target(i) != getpid())
                        return false;
                return true;
            }));
            break;
        case WAITING:
            ASSERT_TRUE(serve_until(
                [] { return ehllapi_waiting_requests() == SESSION_SLOT_COUNT; }, 30));
            break;
        }
        ASSERT_EQ(blocks_in_use(), SESSION_SLOT_COUNT);
        for (auto& client : clients)
            ASSERT_EQ(kill(client->pid(), SIGKILL), 0);
        if (c.reaped)
            ASSERT_TRUE(until([&] {
                return std::none_of(clients.begin(), clients.end(),
                                    [](const std::unique_ptr<PeerProcess>& p) {
                                        return p->running();
                                    });
            }));
        else
            ASSERT_TRUE(until([&] { return all('Z'); }));
        ehllapi_serve_next();
        ehllapi_serve_next();
        EXPECT_EQ(blocks_in_use(), 0);
        EXPECT_EQ(ehllapi_waiting_requests(), 0);
        PeerProcess next;
        ASSERT_TRUE(start_client(next, {"10"}, 5));
        ASSERT_TRUE(serve_until([&] { return !next.running(); }, 10));
        EXPECT_NE(next.output().find("length 1920\nreturn 0\n"), std::string::npos)
            << next.output();
    }
    store_term_mode_off(TM_IBM_SYSTEM_WAIT);
    detach_own_table(slot);
}

// A wait for the keyboard of a session without a host answers "not connected" at once in every
// wait mode, and a wait under way ends so when the host goes.
TEST_F(EhllapiTest, WaitWithoutAHostAnswersNotConnected) {
    start("vt220");
    const int slot = attach_own_table(0x4D4F0000);
    ASSERT_GE(slot, 0);
    store_term_mode_on(TM_IBM_SYSTEM_WAIT);
    auto ask_wait = [] {
        EhllapiRequest wait{};
        wait.function = 4;
        std::memcpy(shm_get_request_block(1), &wait, sizeof wait);
        shm_set_request_target(1, getpid());
        ehllapi_serve_next();
    };
    auto answer = [] {
        EhllapiRequest reply{};
        std::memcpy(&reply, shm_get_request_block(1), sizeof reply);
        return reply.position;
    };
    for (const char* mode : {"NWAIT", "TWAIT", "LWAIT"}) {
        SCOPED_TRACE(mode);
        parameters(mode);
        ask_wait();
        EXPECT_EQ(shm_get_request_target(1), 0) << "answered at once";
        EXPECT_EQ(answer(), EHLLAPI_NOT_CONNECTED);
        shm_set_request_target(1, 0);
        ehllapi_serve_next();
    }
    connect_session();
    ask_wait();
    EXPECT_EQ(ehllapi_waiting_requests(), 1);
    session_set_connected(session_, false);
    ehllapi_serve_next();
    EXPECT_EQ(ehllapi_waiting_requests(), 0);
    EXPECT_EQ(shm_get_request_target(1), 0);
    EXPECT_EQ(answer(), EHLLAPI_NOT_CONNECTED);
    store_term_mode_off(TM_IBM_SYSTEM_WAIT);
    detach_own_table(slot);
}

TEST_F(EhllapiTest, ScreenLargerThanTheDataAreaAnswersTwoAndStaysInItsBlock) {
    start("vt220", REPLAY_MAX_ROWS, REPLAY_MAX_COLS);
    const int key = 0x4D550000 | (getpid() & 0xFFFF);
    remove_ipc(key);
    shm_set_session_table_key(key);
    ASSERT_EQ(attach_session_table(), 1);
    EhllapiRequestBlock* first = shm_get_request_block(3);
    EhllapiRequestBlock* next = shm_get_request_block(4);
    ASSERT_TRUE(first && next);
    std::memset(next, 0x5A, sizeof *next);
    EhllapiRequest r{};
    r.function = 9;
    std::memcpy(r.data, "EAB", 3);
    r.length = 3;
    std::memcpy(first, &r, sizeof r);
    EXPECT_EQ(ehllapi_serve_request(3), 1);
    r = EhllapiRequest{};
    r.function = 5;
    std::memcpy(first, &r, sizeof r);
    EXPECT_EQ(ehllapi_serve_request(3), 1);
    std::memcpy(&r, first, sizeof r);
    EXPECT_EQ(r.position, EHLLAPI_BAD_PARAMETER);
    EXPECT_EQ(r.length, REPLAY_MAX_ROWS * REPLAY_MAX_COLS * 2);
    const std::string untouched(sizeof *next, '\x5A');
    EXPECT_EQ(std::string(reinterpret_cast<char*>(next), sizeof *next), untouched);
    EXPECT_EQ(ehllapi_serve_request(26), 0);
    EXPECT_EQ(ehllapi_serve_request(-1), 0);
    detach_session_table();
    remove_ipc(key);
}

TEST_F(EhllapiTest, OnlyBlocksAddressedToThisInstanceAreServed) {
    const int slot = attach_own_table(0x4D540000);
    ASSERT_GE(slot, 0);
    shm_set_request_target(2, getpid() + 1);
    EXPECT_EQ(shm_find_hllapi_request(), -1);
    shm_set_request_target(5, getpid());
    EXPECT_EQ(shm_find_hllapi_request(), 5);
    // A reset served from a block leaves the server able to serve the next one.
    EhllapiRequest reset{};
    reset.function = 21;
    std::memcpy(shm_get_request_block(5), &reset, sizeof reset);
    EXPECT_EQ(ehllapi_serve_request(5), 1);
    EXPECT_EQ(ehllapi_serve_request(5), 1);
    detach_own_table(slot);
}

// The client refuses a table that is not the caller's alone and writes nothing into it.
TEST(EhllapiClientTest, RefusesATableOthersMayOpen) {
    const int key = 0x4D530000 | (getpid() & 0xFFFF);
    remove_ipc(key);
    const int id = shmget(key, SESSION_TABLE_SIZE, IPC_CREAT | IPC_EXCL | 0666);
    ASSERT_GE(id, 0);
    auto* table = static_cast<unsigned char*>(shmat(id, nullptr, 0));
    ASSERT_NE(table, reinterpret_cast<unsigned char*>(-1));
    std::memset(table, 0, SESSION_TABLE_SIZE);
    const std::string command = std::string(EHLLAPI_CALL_PATH) + " --key " + std::to_string(key) +
                                " --pid 1 --data hello 3 2>&1";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char line[512] = {};
    const bool said = std::fgets(line, sizeof line, out) != nullptr;
    const int status = pclose(out);
    EXPECT_TRUE(said);
    EXPECT_NE(std::string(line).find("refused"), std::string::npos) << line;
    EXPECT_NE(status, 0);
    EXPECT_TRUE(std::all_of(table, table + SESSION_TABLE_SIZE, [](unsigned char b) { return b == 0; }))
        << "the client wrote into a refused table";
    shmdt(table);
    remove_ipc(key);
}

TEST_F(EhllapiScreenTest, ClientTextIsNeverEvaluatedAsScript) {
    const std::string dir = make_temp_dir();
    ASSERT_FALSE(dir.empty());
    const std::string mark = dir + "/MARK";
    ASSERT_EQ(chdir(dir.c_str()), 0);
    for (int function : {90, 91}) {
        SCOPED_TRACE(function);
        EXPECT_EQ(call(function, "a.txt [exec touch " + mark + "] $x"), EHLLAPI_BAD_PARAMETER);
    }
    ScreenTextRecord rec{};
    rec.sub_request = 11;
    const std::string text = "\"]; exec touch " + mark + "; [\"";
    call(1001, std::string(reinterpret_cast<char*>(&rec), sizeof rec) + text);
    struct stat st;
    EXPECT_NE(stat(mark.c_str(), &st), 0) << "a client's text ran as a command";
    EXPECT_EQ(host_.sent(), text);
    remove_tree(dir);
}

// ---- Notification, intercepts and closing.

TEST_F(EhllapiScreenTest, HostNotification) {
    EXPECT_EQ(call(24), EHLLAPI_NOT_STARTED);
    EXPECT_EQ(call(23, "    P"), 0);
    EXPECT_EQ(call(24), 0);
    call(3, "x");
    EXPECT_EQ(call(24), EHLLAPI_PS_UPDATED);
    EXPECT_EQ(call(24), 0);
    EXPECT_EQ(call(23, "    B"), 0);
    ehllapi_note_ps_update();
    ehllapi_note_oia_update();
    EXPECT_EQ(call(24), EHLLAPI_BOTH_UPDATED);
    ehllapi_note_oia_update();
    EXPECT_EQ(call(24), EHLLAPI_OIA_UPDATED);
    EXPECT_EQ(call(25), 0);
    EXPECT_EQ(call(24), EHLLAPI_NOT_STARTED);
}

TEST_F(EhllapiScreenTest, CloseIntercept) {
    static int asked;
    asked = 0;
    hook::confirm_exit.override_with([] {
        ++asked;
        return 1;
    });
    EXPECT_EQ(call(42), EHLLAPI_NOT_STARTED);
    EXPECT_EQ(call(41), 0);
    EXPECT_EQ(sys_get_ehllapi_attached(), 1);
    EXPECT_EQ(call(42), 0);
    ehllapi_note_close_request(1);
    EXPECT_EQ(call(42), EHLLAPI_HOST_EVENT);
    EXPECT_EQ(call(42), 0) << "a close request is reported once";
    // Released with a close pending: the window closes as by its close button, after the
    // request; the exit check and its questions are never run inside the request.
    ehllapi_note_close_request(1);
    bridge.calls.clear();
    EXPECT_EQ(call(43), 0);
    EXPECT_EQ(sys_get_ehllapi_attached(), 0);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(bridge.count("close_main_window"), 1);
    EXPECT_FALSE(sys_get_quit_requested());
    // Without a pending close, nothing closes.
    EXPECT_EQ(call(41), 0);
    EXPECT_EQ(call(43), 0);
    EXPECT_EQ(bridge.count("close_main_window"), 1);
}

TEST_F(EhllapiScreenTest, ResetEndsTheAttachment) {
    call(41);
    parameters("ESC=#,NWAIT");
    call(21);
    EXPECT_EQ(sys_get_ehllapi_attached(), 0);
    EXPECT_EQ(ehllapi_parameters().escape, '@');
    EXPECT_EQ(ehllapi_parameters().wait_mode, WAIT_TIMED);
}

TEST_F(EhllapiScreenTest, GetKeyNeedsAnInterceptAndAnswersNoKey) {
    EXPECT_EQ(call(51), EHLLAPI_NOT_STARTED);
    EXPECT_EQ(call(50, "    X"), EHLLAPI_BAD_PARAMETER);
    EXPECT_EQ(call(50, "    L"), 0);
    parameters("NWAIT");
    EXPECT_EQ(call(51), EHLLAPI_NO_KEY);
    EXPECT_EQ(call(52, " R"), 0);
    EXPECT_EQ(call(52, " Q"), EHLLAPI_BAD_PARAMETER);
    EXPECT_EQ(call(53), 0);
    EXPECT_EQ(call(53), EHLLAPI_NOT_STARTED);
}

TEST_F(EhllapiScreenTest, CursorPositionAndSetCursor) {
    EXPECT_EQ(call(40, "", 0, 85), 0);
    EXPECT_EQ(get_cursor_row(), 2);
    EXPECT_EQ(get_cursor_col(), 5);
    call(7);
    EXPECT_EQ(request.length, 85);
}

// ---- Serving in turn.

// The idle tick serves waiting clients in turn: a client that polls the screen, asking again
// from the lowest block as soon as it has its reply, is not served ahead of a client that asked
// before it. The passes run at the main window's idle tick.
class EhllapiTurnTest : public EhllapiTest {
protected:
    static constexpr auto kTick = std::chrono::milliseconds(50);
    // One idle tick.
    static void tick() {
        ehllapi_serve_next();
        std::this_thread::sleep_for(kTick);
    }
};

TEST_F(EhllapiTurnTest, ASingleRequestIsServedWithinTwoTicksWhileAnotherClientPolls) {
    start("vt220");
    const int slot = attach_own_table(0x4D490000);
    ASSERT_GE(slot, 0);
    const int own = getpid();
    PeerProcess poller;
    ASSERT_TRUE(start_client(poller, {"--repeat", "5", "--show", "0", "5"}, 5));
    // The poller has been served a few times and waits in the lowest block again.
    for (int i = 0; i < 5; ++i)
        tick();
    ASSERT_TRUE(without_serving([&] { return shm_get_request_target(0) == own; }, 10));
    // The single request comes while block 0 is taken, so it lands in a later block.
    PeerProcess single;
    ASSERT_TRUE(start_client(single, {"10"}));
    int block = -1;
    ASSERT_TRUE(without_serving(
        [&] {
            for (int b = 1; b < SESSION_SLOT_COUNT; ++b)
                if (shm_get_request_target(b) == own)
                    block = b;
            return block > 0;
        },
        10));
    int ticks = 0;
    while (shm_get_request_target(block) == own && ticks < 200) {
        tick();
        ++ticks;
    }
    EXPECT_LE(ticks, 2) << "the single request waited " << ticks << " ticks";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((single.running() || poller.running()) && std::chrono::steady_clock::now() < end)
        tick();
    EXPECT_NE(single.output().find("length 1920\nreturn 0\n"), std::string::npos)
        << single.output();
    EXPECT_NE(poller.output().find("return 0\n"), std::string::npos) << poller.output();
    EXPECT_NE(poller.output().find("calls "), std::string::npos) << poller.output();
    detach_own_table(slot);
}

// Fifteen clients poll the screen for longer than a request's time-out: served in turn, none
// times out, and none takes the others' turns.
TEST_F(EhllapiTurnTest, FifteenPollingClientsAreAllAnswered) {
    start("vt220");
    const int slot = attach_own_table(0x4D480000);
    ASSERT_GE(slot, 0);
    constexpr int kClients = 15;
    std::vector<std::unique_ptr<PeerProcess>> clients;
    for (int i = 0; i < kClients; ++i) {
        clients.push_back(std::make_unique<PeerProcess>());
        ASSERT_TRUE(start_client(*clients.back(), {"--repeat", "10", "--show", "0", "5"}, 8));
    }
    auto running = [&] {
        return std::any_of(clients.begin(), clients.end(),
                           [](const std::unique_ptr<PeerProcess>& c) { return c->running(); });
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (running() && std::chrono::steady_clock::now() < end)
        tick();
    std::vector<long> calls;
    for (int i = 0; i < kClients; ++i) {
        SCOPED_TRACE(i);
        const std::string out = clients[static_cast<size_t>(i)]->output();
        // Every request answered: no time-out, and the last reply with the count of calls.
        const size_t at = out.find("calls ");
        EXPECT_TRUE(out.find("no answer within the time") == std::string::npos &&
                    out.find("length 1920\nreturn 0\n") != std::string::npos &&
                    at != std::string::npos)
            << out;
        calls.push_back(at == std::string::npos ? 0 : std::stol(out.substr(at + 6)));
    }
    // However fast the ticks come, no client takes the turns of the others: a fair share is a
    // fifteenth, and one client alone at the end of its polling takes a little more.
    long total = 0;
    for (long n : calls)
        total += n;
    const long most = *std::max_element(calls.begin(), calls.end());
    EXPECT_LT(most * 3, total) << "calls of each client: " << ::testing::PrintToString(calls);
    detach_own_table(slot);
}

// ---- A character-cell screen typed right to left.

// Three rows of ten letters and digits.
class EhllapiRightToLeftTest : public EhllapiTest {
protected:
    void SetUp() override {
        EhllapiTest::SetUp();
        start("vt220", 3, 10);
        host("abcdefghij\r\nklmnopqrst\r\nuvwxyz0123");
    }
    static std::string row_text(int row) {
        std::string text;
        for (int c = 1; c <= get_screen_cols(); ++c)
            text.push_back(static_cast<char>(ehllapi_cell_output_byte(cell_offset(row, c))));
        return text;
    }
};

TEST_F(EhllapiRightToLeftTest, CopyReadsEachRowFromItsRightEnd) {
    struct Case {
        bool right_to_left;
        int start;
        int length;
        std::string copied;
        int code;
    } cases[] = {
        {false, 1, 12, "abcdefghijkl", EHLLAPI_OK},
        {true, 1, 10, "jihgfedcba", EHLLAPI_OK},
        {true, 1, 20, "jihgfedcbatsrqponmlk", EHLLAPI_OK},
        // A stretch inside a row: the cells from the start rightwards, the start last.
        {true, 3, 4, "fedc", EHLLAPI_OK},
        // Further rows are read from their last column.
        {true, 8, 6, "jihtsr", EHLLAPI_OK},
        // The copy ends with the screen, and says so.
        {true, 18, 14, std::string("tsr3210zyxwvu") + '\0', EHLLAPI_BAD_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.start) + (c.right_to_left ? " right to left" : ""));
        store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, c.right_to_left ? 1 : 0);
        EXPECT_EQ(call(8, "", c.length, c.start), c.code);
        EXPECT_EQ(data(static_cast<int>(c.copied.size())), c.copied);
    }
    EXPECT_EQ(call(5), 0);
    EXPECT_EQ(data(30), "jihgfedcbatsrqponmlk3210zyxwvu");
    parameters("EAB");
    EXPECT_EQ(call(8, "", 4, 1), 0);
    EXPECT_EQ(std::string({request.data[0], request.data[2]}), "ba")
        << "each cell keeps its attribute byte behind it";
}

TEST_F(EhllapiRightToLeftTest, SearchFollowsTheTypingOrder) {
    struct Case {
        bool right_to_left;
        bool backward;
        int from;  // 0: the whole screen
        const char* text;
        int rc;
        int found;
    } cases[] = {
        {false, false, 0, "jk", 0, 10},
        // Typing right to left, row 1 goes on at the last column of row 2.
        {true, false, 0, "jk", EHLLAPI_NOT_FOUND, 0},
        {true, false, 0, "ta", 0, 20},
        // The text is read as the screen shows it; the answer is its first character.
        {true, false, 0, "abc", 0, 1},
        {true, false, 4, "bcd", 0, 2},
        // A forward search right to left steps leftwards: a text right of the start is behind it.
        {true, false, 2, "bcd", EHLLAPI_NOT_FOUND, 0},
        {false, false, 2, "bcd", 0, 2},
        {true, true, 2, "bcd", 0, 2},
        // Backward from the last cell in typing order, row 3's first column, rightwards.
        {true, true, 0, "3k", 0, 30},
        {false, true, 0, "abc", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " from " + std::to_string(c.from) +
                     (c.right_to_left ? " right to left" : "") + (c.backward ? " backward" : ""));
        store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, c.right_to_left ? 1 : 0);
        parameters(std::string(c.from ? "SRCHFROM," : "SRCHALL,") +
                   (c.backward ? "SRCHBKWD" : "SRCHFRWD"));
        EXPECT_EQ(call(6, c.text, kDataLength, c.from), c.rc);
        EXPECT_EQ(request.length, c.found);
    }
}

TEST_F(EhllapiRightToLeftTest, StringToPsFollowsTheTypingDirection) {
    struct Case {
        const char* what;
        bool typing_right_to_left;
        bool reversed;
        bool field_right_to_left;
        int position;
        std::vector<std::string> rows;
    } cases[] = {
        {"left to right", false, false, false, 12, {"abcdefghij", "kXYZopqrst", "uvwxyz0123"}},
        {"right to left, on at the next row's end", true, false, false, 12,
         {"abcdefghij", "YXmnopqrst", "uvwxyz012Z"}},
        {"reversed screen, text typed right to left", true, true, true, 5,
         {"abZYXfghij", "klmnopqrst", "uvwxyz0123"}},
        {"reversed screen, text typed left to right ends at the start", true, true, false, 5,
         {"abXYZfghij", "klmnopqrst", "uvwxyz0123"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        host("\x1b[2J\x1b[Habcdefghij\r\nklmnopqrst\r\nuvwxyz0123");
        store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, c.typing_right_to_left ? 1 : 0);
        store_term_mode_value(TM_SCREEN_DIRECTION, c.reversed ? 1 : 0);
        store_term_mode_value(TM_RIGHT_TO_LEFT_TYPING, c.field_right_to_left ? 1 : 0);
        EXPECT_EQ(call(15, "XYZ", kDataLength, c.position), 0);
        store_term_mode_off(TM_RIGHT_TO_LEFT_SCREEN);
        store_term_mode_off(TM_SCREEN_DIRECTION);
        store_term_mode_off(TM_RIGHT_TO_LEFT_TYPING);
        for (int r = 1; r <= 3; ++r)
            EXPECT_EQ(row_text(r), c.rows[static_cast<size_t>(r - 1)]) << "row " << r;
    }
}

TEST_F(EhllapiRightToLeftTest, OiaHasNoShiftIndicatorWithoutTheIbmStatusLine) {
    KeyboardMap* kbd = get_keyboard();
    kb_set_modifier_state(kbd, KB_MOD_SHIFT);
    kb_key_press(kbd, PC_KEY_LSHIFT, 0, 0, false);
    EXPECT_EQ(call(13), 0);
    EXPECT_EQ(data(103).substr(28, 5), std::string(5, '\x10'));
    kb_set_modifier_state(kbd, 0);
    kb_key_release(kbd, PC_KEY_LSHIFT, 0, 0, false);
}

// ---- A 3270 screen.

// Row 5: an unprotected field of 10 cells (attribute at 5,10) and a protected one after it
// (attribute at 5,21), the cursor at 5,11.
constexpr const char* SCREEN_ONE_FIELD = "F5 C3 11 C5 C9 1D 40 11 C5 D4 1D 60 11 C5 4A 13";

class Ehllapi3270Test : public EhllapiTest {
protected:
    void SetUp() override {
        EhllapiTest::SetUp();
        start("3270-Display");
        host_record(SCREEN_ONE_FIELD);
        store_term_mode_off(TM_IBM_SYSTEM_WAIT);
    }
    static int position(int row, int col) { return (row - 1) * get_screen_cols() + col; }
};

TEST_F(Ehllapi3270Test, FieldsFoundByPositionAndKind) {
    std::string option = "NU";
    EXPECT_EQ(call(31, option, 0, 1), 0);
    EXPECT_EQ(request.length, position(5, 11));
    EXPECT_EQ(call(32, "T ", 0, position(5, 15)), 0);
    EXPECT_EQ(request.length, 10);
    EXPECT_EQ(call(31, "NP", 0, position(5, 11)), 0);
    EXPECT_EQ(request.length, position(5, 22));
    EXPECT_EQ(call(31, "XX", 0, 1), EHLLAPI_BAD_PARAMETER);
    EXPECT_EQ(call(31, "NU", 0, 0), EHLLAPI_BAD_POSITION);
    EXPECT_EQ(call(14, "", 0, position(5, 12)), 0);
    EXPECT_EQ(request.length, 0xC0 & 0x3F) << "an unprotected field's attribute byte";
    EXPECT_EQ(call(14, "", 0, position(5, 21)), 0);
    EXPECT_EQ(request.length, 0xE0) << "the attribute cell itself keeps its high bits";
}

TEST_F(Ehllapi3270Test, StringToPsSkipsProtectedCells) {
    const std::string text(15, 'Z');
    EXPECT_EQ(call(15, text, kDataLength, position(5, 11)), EHLLAPI_FELL_ON_PROTECTED);
    for (int c = 11; c <= 20; ++c)
        EXPECT_EQ(ehllapi_cell_output_byte(cell_offset(5, c)), 'Z') << c;
    for (int c = 21; c <= 25; ++c)
        EXPECT_NE(ehllapi_cell_output_byte(cell_offset(5, c)), 'Z') << c;
}

// A write refused at a protected position changes neither the screen nor a modified flag.
TEST_F(Ehllapi3270Test, RefusedWriteMarksNoFieldModified) {
    for (int col : {21, 22}) {
        SCOPED_TRACE(col);
        EXPECT_EQ(call(15, "Q", kDataLength, position(5, col)), EHLLAPI_FELL_ON_PROTECTED);
        EXPECT_EQ(get_attr(cell_offset(5, 21)) & FA_MDT, 0);
        EXPECT_NE(ehllapi_cell_output_byte(cell_offset(5, 22)), 'Q');
    }
    EXPECT_EQ(call(15, "Q", kDataLength, position(5, 11)), EHLLAPI_OK);
    EXPECT_NE(get_attr(cell_offset(5, 10)) & FA_MDT, 0) << "a written field is modified";
}

TEST_F(Ehllapi3270Test, StringToFieldLongerThanTheFieldAnswersSix) {
    EXPECT_EQ(call(33, std::string(10, 'A'), kDataLength, position(5, 13)), 0);
    EXPECT_EQ(call(33, std::string(11, 'B'), kDataLength, position(5, 13)), EHLLAPI_FELL_ON_PROTECTED);
    EXPECT_EQ(call(33, "x", kDataLength, position(5, 22)), EHLLAPI_INHIBITED);
    EXPECT_EQ(call(34, "", 10, position(5, 15)), 0);
    EXPECT_EQ(data(10), std::string(10, 'B'));
}

// A screen of 81 by 200 (16 200 cells, more than the data area holds): a copy the data area holds
// whole answers 0, one it cannot hold answers 2 with what fits copied, and the length word stays
// as the client wrote it (a copy of the whole screen tells the screen's size there); nothing is
// written past the data area. A field copy that runs past the screen's end says so too.
TEST_F(Ehllapi3270Test, CopyTheDataAreaCannotHoldWholeAnswersTwo) {
    store_term_mode_on(IBM_MODE_ALTERNATE_ENABLED);
    set_setup_value(IBM_SETUP_ALTERNATE_ROWS, 81);
    set_setup_value(IBM_SETUP_ALTERNATE_COLS, 200);
    // Erase/write alternate; a field from the second cell, and one from the cell after 16 100
    // (a 14-bit address).
    host_record("7E C3 1D 40 C1 C2 C3 11 3E E4 1D 40 C4 C5");
    store_term_mode_off(TM_IBM_SYSTEM_WAIT);
    ASSERT_EQ(get_screen_rows(), 81);
    ASSERT_EQ(get_screen_cols(), 200);
    constexpr int kCells = 81 * 200;
    constexpr int kLastField = 16102;
    struct Case {
        int function;
        int position;
        int length;
        bool in_cells;  // the length counts cells: twice as many bytes under "EAB"
        int code;
        const char* first;  // the first bytes copied, without "EAB"
    } cases[] = {
        {5, 0, 9600, false, EHLLAPI_BAD_PARAMETER, " ABC"},
        {5, 0, 9601, false, EHLLAPI_BAD_PARAMETER, " ABC"},
        {5, 0, 32767, false, EHLLAPI_BAD_PARAMETER, " ABC"},
        {8, 1, 9600, false, EHLLAPI_OK, " ABC"},
        {8, 1, 9601, false, EHLLAPI_BAD_PARAMETER, " ABC"},
        {8, 1, 32767, false, EHLLAPI_BAD_PARAMETER, " ABC"},
        {34, 3, 9600, false, EHLLAPI_OK, "ABC"},
        {34, 3, 9601, false, EHLLAPI_BAD_PARAMETER, "ABC"},
        {34, 3, 32767, false, EHLLAPI_BAD_PARAMETER, "ABC"},
        {34, kLastField + 5, kCells - kLastField + 1, true, EHLLAPI_OK, "DE"},
        {34, kLastField + 5, kCells - kLastField + 2, true, EHLLAPI_BAD_PARAMETER, "DE"},
    };
    constexpr unsigned char kGuard = 0x5A;
    struct Guarded {
        EhllapiRequest request;
        unsigned char guard[256];
    };
    for (const bool eab : {false, true}) {
        parameters(eab ? "EAB" : "NOEAB");
        for (const Case& c : cases) {
            const int length = eab && c.in_cells ? 2 * c.length : c.length;
            SCOPED_TRACE(std::to_string(c.function) + (eab ? " EAB" : "") + " length " +
                         std::to_string(length));
            auto block = std::make_unique<Guarded>();
            std::memset(block->guard, kGuard, sizeof block->guard);
            block->request.function = c.function;
            block->request.length = length;
            block->request.position = c.position;
            ehllapi_run(&block->request);
            EXPECT_EQ(block->request.position, c.code);
            EXPECT_EQ(block->request.length,
                      c.function == 5 ? kCells * (eab ? 2 : 1) : length);
            std::string first;
            for (int i = 0; c.first[i]; ++i)
                first.push_back(block->request.data[eab ? 2 * i : i]);
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(std::count(std::begin(block->guard), std::end(block->guard), kGuard),
                      static_cast<long>(sizeof block->guard))
                << "written past the data area";
        }
    }
}

TEST_F(Ehllapi3270Test, UnformattedScreenAnswersNotFound) {
    host_record("F5 C3 11 40 40 13");
    for (int function : {14, 31, 32, 33, 34}) {
        SCOPED_TRACE(function);
        EXPECT_EQ(call(function, "T ", 1, 1), EHLLAPI_NOT_FOUND);
    }
}

TEST_F(Ehllapi3270Test, OiaShowsTheLockWhileTheHostHoldsTheKeyboard) {
    store_term_mode_on(TM_IBM_SYSTEM_WAIT);
    EXPECT_EQ(call(13), 0);
    const std::string oia = data(103);
    EXPECT_EQ(static_cast<unsigned char>(oia[0]), 0x31);
    EXPECT_EQ(oia.substr(9, 4), hex_bytes("C6 B2 B8 B2"));
    EXPECT_EQ(static_cast<unsigned char>(oia[91]), 0x20);
    // The cursor at 5,11.
    EXPECT_EQ(oia.substr(74, 5), hex_bytes("20 25 14 21 21"));
}

TEST_F(Ehllapi3270Test, AidOnlyInterceptQueuesEnterAndLetsLettersType) {
    EXPECT_EQ(call(50, "    D"), 0);
    hook::ibm_key('Q', 2, 0);
    hook::ibm_key(KEY_ENTER, 2, 0);
    EXPECT_EQ(ehllapi_cell_output_byte(cell_offset(5, 11)), 'Q');
    EXPECT_TRUE(host_.sent_records().empty()) << "ENTER waits for the client";
    parameters("NWAIT");
    EXPECT_EQ(call(51), 0);
    EXPECT_EQ(data(7).substr(4), "M@E");
    EXPECT_EQ(call(51), EHLLAPI_NO_KEY);
    EXPECT_TRUE(ehllapi_is_aid_key(364));
    EXPECT_FALSE(ehllapi_is_aid_key(390));
    EXPECT_FALSE(ehllapi_is_aid_key(KEY_ENTER | 0x200));
}

TEST_F(Ehllapi3270Test, SessionStatus) {
    EXPECT_EQ(call(22, "", 17), EHLLAPI_BAD_PARAMETER);
    EXPECT_EQ(call(22, "", 20), 0);
    EXPECT_EQ(request.data[12], 'D');
    int16_t rows;
    int16_t cols;
    std::memcpy(&rows, request.data + 14, 2);
    std::memcpy(&cols, request.data + 16, 2);
    EXPECT_EQ(rows, 24);
    EXPECT_EQ(cols, 80);
}

TEST_F(Ehllapi3270Test, OiaShowsTheShiftIndicatorOfTheStatusLine) {
    KeyboardMap* kbd = get_keyboard();
    struct Case {
        const char* what;
        int held;     // modifiers while the key goes down
        bool release;
        std::string bytes;
    } cases[] = {
        {"Shift held", KB_MOD_SHIFT, false, hex_bytes("B2 A7 A8 A5 B3")},
        {"Shift let go", KB_MOD_SHIFT, true, std::string(5, '\x10')},
        {"Ctrl held", KB_MOD_CTRL, false, std::string(5, '\x10')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kb_set_modifier_state(kbd, c.held);
        kb_key_press(kbd, c.held == KB_MOD_SHIFT ? PC_KEY_LSHIFT : PC_KEY_LCTRL, 0, 0, false);
        if (c.release) {
            kb_set_modifier_state(kbd, 0);
            kb_key_release(kbd, PC_KEY_LSHIFT, 0, 0, false);
        }
        EXPECT_EQ(call(13), 0);
        EXPECT_EQ(data(103).substr(28, 5), c.bytes);
        kb_set_modifier_state(kbd, 0);
        kb_key_release(kbd, PC_KEY_LSHIFT, 0, 0, false);
    }
}

// Row 1: an unprotected field "ABC" (attribute at column 1), an unprotected numeric field
// "123" (attribute at 5) and a protected field from column 9; row 2: an auto-skip field "45"
// (protected and numeric, attribute at 1) and a protected field from column 4.
constexpr const char* SCREEN_NUMBERS =
    "F5 C3 11 40 40 1D 40 C1 C2 C3 1D 50 F1 F2 F3 1D 60 11 C1 50 1D F0 F4 F5 1D 60";
// The same screen as the host writes it for a reversed screen: addresses run from the right
// end of each row, and a number is sent so that it shows left to right.
constexpr const char* SCREEN_NUMBERS_REVERSED =
    "F5 C3 11 40 40 1D 40 C1 C2 C3 1D 50 F3 F2 F1 1D 60 11 C1 50 1D F0 F4 F5 1D 60";

TEST_F(Ehllapi3270Test, RightToLeftCopyKeepsNumbersInOrder) {
    host_record(SCREEN_NUMBERS);
    store_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN);
    EXPECT_EQ(call(8, "", 80, 1), 0);
    EXPECT_EQ(data(80), std::string(72, ' ') + "123 CBA ");
    EXPECT_EQ(call(8, "", 80, 81), 0);
    EXPECT_EQ(data(80), std::string(76, ' ') + " 54 ") << "an auto-skip field is no number";
    store_term_mode_off(TM_RIGHT_TO_LEFT_SCREEN);
    EXPECT_EQ(call(8, "", 9, 1), 0);
    EXPECT_EQ(data(9), " ABC 123 ");
}

// A 5250 screen: input fields of every kind of shift code the field byte reports.
TEST_F(EhllapiTest, FieldAttributeOf5250FieldsCarriesTheShiftCode) {
    start("5250-Display");
    hook::sys_reset_screen_for_connect();
    // Clear unit, write to display; fields at rows 5, 7 and 9 (attribute cells in column 2):
    // alphanumeric, numeric only, and a bypass field.
    const std::string body =
        "04 40 04 11 00 18 11 05 02 1D 40 00 20 00 0A 11 07 02 1D 43 00 20 00 0A "
        "11 09 02 1D 60 00 20 00 0A";
    const size_t length = hex_bytes(body).size() + 10;
    char header[64];
    std::snprintf(header, sizeof header, "%02zX %02zX 12 A0 00 00 04 00 00 03 ", length >> 8,
                  length & 0xFF);
    host_record(header + body);
    struct Case {
        int row;
        int byte;
    } cases[] = {{5, 0x40}, {7, 0x40 | 3 << 1}, {9, 0x60}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        EXPECT_EQ(call(14, "", 0, (c.row - 1) * 80 + 5), 0);
        EXPECT_EQ(request.length, c.byte);
    }
}

class Ehllapi3270ReversedTest : public Ehllapi3270Test {
protected:
    void SetUp() override {
        Ehllapi3270Test::SetUp();
        store_term_mode_on(TM_SCREEN_DIRECTION);
        host_record(SCREEN_NUMBERS_REVERSED);
        store_term_mode_off(TM_IBM_SYSTEM_WAIT);
    }
    void TearDown() override {
        store_term_mode_off(TM_SCREEN_DIRECTION);
        Ehllapi3270Test::TearDown();
    }
    // The cursor in a field, typed right to left or not.
    void typing(int col, bool right_to_left) {
        ibm_set_cursor(1, col);
        store_term_mode_value(TM_RIGHT_TO_LEFT_TYPING, right_to_left ? 1 : 0);
    }
    static std::string cells(int row, int from, int to) {
        std::string text;
        for (int c = from; c <= to; ++c)
            text.push_back(static_cast<char>(ehllapi_cell_output_byte(cell_offset(row, c))));
        return text;
    }
};

TEST_F(Ehllapi3270ReversedTest, TheScreenIsStoredFromTheRight) {
    EXPECT_TRUE(is_term_mode_on(TM_RIGHT_TO_LEFT_SCREEN));
    EXPECT_EQ(cells(1, 72, 80), " 123 CBA ");
    EXPECT_EQ(cells(2, 77, 80), " 54 ");
}

TEST_F(Ehllapi3270ReversedTest, OnlyFieldsTypedRightToLeftReadMirrored) {
    struct Case {
        const char* what;
        int cursor_col;
        bool right_to_left;
        std::string row;
    } cases[] = {
        {"text field typed right to left", 78, true, " ABC 123 "},
        {"text field typed left to right", 78, false, " CBA 123 "},
        {"number field typed right to left", 74, true, " ABC 321 "},
        {"number field typed left to right", 74, false, " ABC 123 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        typing(c.cursor_col, c.right_to_left);
        EXPECT_EQ(call(8, "", 80, 1), 0);
        EXPECT_EQ(data(9), c.row);
        EXPECT_EQ(data(80).substr(9), std::string(71, ' '));
    }
}

TEST_F(Ehllapi3270ReversedTest, FieldCopiesFollowTheField) {
    typing(78, true);
    struct Case {
        int position;
        int length;
        std::string copied;
    } cases[] = {
        {78, 3, "ABC"},
        {73, 3, "123"},
        {79, 4, "ABC "},  // on past the field's end, into the next attribute cell
        {160, 2, "45"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(call(34, "", c.length, c.position), 0);
        EXPECT_EQ(data(c.length), c.copied);
    }
}

TEST_F(Ehllapi3270ReversedTest, StringToPsStoresByTheFieldDirection) {
    typing(78, true);
    // Into the text field from its first cell: right to left.
    EXPECT_EQ(call(15, "XY", kDataLength, 79), 0);
    EXPECT_EQ(cells(1, 76, 80), " CYX ");
    // Into the number field: left to right, ending on the start position.
    EXPECT_EQ(call(15, "98", kDataLength, 75), 0);
    EXPECT_EQ(cells(1, 72, 76), " 198 ");
    EXPECT_EQ(call(8, "", 80, 1), 0);
    EXPECT_EQ(data(9), " XYC 198 ");
}

// On a screen turned right to left by the client (@S@r), every function that takes a position
// answers a position outside the presentation space with its code before any arithmetic on it:
// the cursor stays, and nothing is written. Real clients, on a formatted 3270 and 5250 screen.
TEST_F(EhllapiTest, PositionsOutsideAReversedScreenAnswerTheirCodeAndLeaveTheCursor) {
    const std::string screen_5250 =
        "00 2B 12 A0 00 00 04 00 00 03 04 40 04 11 00 18 11 05 02 1D 40 00 20 00 0A 11 07 02 "
        "1D 43 00 20 00 0A 11 09 02 1D 60 00 20 00 0A";
    struct Row {
        const char* what;
        std::vector<std::string> arguments;  // before the position and the function number
        int function;
        const char* reply;
    } rows[] = {
        {"copy to string", {"--length", "10"}, 8, "return 7\n"},
        {"search from", {"--data", "A"}, 6, "return 2\n"},
        {"search field", {"--data", "A"}, 30, "return 2\n"},
        {"field attribute", {}, 14, "length 0\nreturn 7\n"},
        {"string to PS", {"--data", "ZZ"}, 15, "return 7\n"},
        {"field position", {"--data", "T "}, 31, "return 7\n"},
        {"field length", {"--data", "NU"}, 32, "return 7\n"},
        {"string to field", {"--data", "ZZ"}, 33, "return 7\n"},
        {"field to string", {"--length", "10"}, 34, "return 7\n"},
        {"set cursor", {}, 40, "return 7\n"},
        {"position to row and column", {"--at", "4", "--data", "P"}, 99, "length 0\nreturn 0\n"},
        {"row 1 and column to position", {"--at", "4", "--data", "R", "--length", "1"}, 99,
         "length 0\nreturn 0\n"},
    };
    const long long positions[] = {0, -1, -79, -80, 1921, INT32_MAX, INT32_MIN};
    // The window turns the screen as its Reverse Screen command does: the rows are mirrored, and
    // the screen's direction and its typing are reversed.
    hook::reverse_screen_direction.override_with([] {
        reverse_screen();
        const bool reversed = !is_term_mode_on(TM_SCREEN_DIRECTION);
        store_term_mode_value(TM_SCREEN_DIRECTION, reversed ? 1 : 0);
        store_term_mode_value(TM_RIGHT_TO_LEFT_SCREEN, reversed ? 1 : 0);
    });
    for (const char* type : {"3270-Display", "5250-Display"}) {
        SCOPED_TRACE(type);
        if (started_) {
            replay_stop();
            started_ = false;
        }
        start(type);
        host_record(std::string(type) == "3270-Display" ? std::string(SCREEN_ONE_FIELD)
                                                         : screen_5250);
        store_term_mode_off(TM_IBM_SYSTEM_WAIT);
        const int slot = attach_own_table(0x4D470000);
        ASSERT_GE(slot, 0);
        // The client turns the screen.
        EXPECT_EQ(call(3, "@S@r"), EHLLAPI_OK);
        EXPECT_TRUE(is_term_mode_on(TM_SCREEN_DIRECTION));
        parameters("SRCHFROM");
        EXPECT_EQ(call(40, "", 0, 85), EHLLAPI_OK);
        const int row = get_cursor_row();
        const int col = get_cursor_col();
        EXPECT_EQ(call(5), EHLLAPI_OK);
        const std::string before = data(24 * 80);
        // One client for each row and position, three rows at a time.
        constexpr size_t kRowsAtOnce = 3;
        constexpr size_t kCount = std::size(positions);
        for (size_t first = 0; first < std::size(rows); first += kRowsAtOnce) {
            const size_t last = std::min(first + kRowsAtOnce, std::size(rows));
            PeerProcess clients[kRowsAtOnce * kCount];
            for (size_t k = first; k < last; ++k)
                for (size_t i = 0; i < kCount; ++i) {
                    std::vector<std::string> arguments = rows[k].arguments;
                    arguments.insert(arguments.end(),
                                     {"--position", std::to_string(positions[i]),
                                      std::to_string(rows[k].function)});
                    ASSERT_TRUE(start_client(clients[(k - first) * kCount + i], arguments, 30));
                }
            ASSERT_TRUE(serve_until(
                [&] {
                    return std::none_of(std::begin(clients), std::end(clients),
                                        [](PeerProcess& c) { return c.running(); });
                },
                40));
            for (size_t k = first; k < last; ++k) {
                SCOPED_TRACE(rows[k].what);
                const char* reply = rows[k].reply;
                for (size_t i = 0; i < kCount; ++i) {
                    const std::string out = clients[(k - first) * kCount + i].output();
                    EXPECT_NE(out.find(reply), std::string::npos)
                        << "at " << positions[i] << ": " << out;
                }
            }
            EXPECT_EQ(get_cursor_row(), row);
            EXPECT_EQ(get_cursor_col(), col);
        }
        EXPECT_EQ(call(5), EHLLAPI_OK);
        EXPECT_EQ(data(24 * 80), before) << "a refused write changed the screen";
        detach_own_table(slot);
    }
}

}  // namespace
