// The AUX port beside the host connection: the host's AUX sequences open and close it, bytes
// from its far end reach the host, print jobs to the AUX device come out at its far end, and the
// print-device sequence. The port is one end of a socat pair named in the setup's "mvx"
// companion.
#include "comm/aux_devices.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "ansi_fixture.h"
#include "settings/connection_params.h"
#include "settings/saved_connections.h"
#include "comm/serial_port.h"
#include "comm/session.h"
#include "display/display_hooks.h"
#include "engine/host_data.h"
#include "engine/term_modes.h"
#include "settings/settings_store.h"
#include "support/serial_pair.h"
#include "support/temp_dir.h"
#include "transfer/slave_printer.h"
#include "transfer/transfer_hooks.h"
#include "setting_numbers.h"

namespace {

constexpr Term_Mode_Type mode_close_rule = 328;
constexpr int device_aux = 8;

// How many descriptors of this process are open on the terminal behind path.
int open_descriptors_on(const std::string& path) {
    char real[PATH_MAX];
    if (!realpath(path.c_str(), real))
        return -1;
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    while (const dirent* e = readdir(dir)) {
        char target[PATH_MAX] = {};
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target) == real)
            ++n;
    }
    closedir(dir);
    return n;
}

class AuxPortTest : public AnsiTest {
protected:
    void SetUp() override {
        AnsiTest::SetUp();
        start("vt420-7", 5, 20);
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override {
        delete_aux_device1();
        delete_aux_device2();
        remove_tree(dir);
        AnsiTest::TearDown();
    }

    // The setup's AUX companion names the device; it is read as the setup loader reads it.
    void name_aux_device(const std::string& device) {
        ASSERT_TRUE(spit(dir + "/site.mvx", "[AUX printer]\nserial-device-name = " + device +
                                                "\nbaud-rate = 9600\n"));
        ASSERT_EQ(read_connection_file_ext(get_aux1_session(), (dir + "/site.mvs").c_str(), "mvx"),
                  "");
        ASSERT_STREQ(get_session_string(get_aux1_session(), CS_SERIAL_DEVICE_NAME), device.c_str());
    }

    // Starts the pair as the AUX device; false to skip.
    bool use_pair() {
        if (!pair.start())
            return false;
        name_aux_device(pair.near_name());
        return true;
    }

    // Runs receive steps until the host was sent text, or the time is up.
    bool host_receives(const std::string& text) {
        std::string sent;
        for (int i = 0; i < 500; ++i) {
            poll_host();
            sent += take_sent();
            if (sent.find(text) != std::string::npos)
                return true;
            usleep(2000);
        }
        ADD_FAILURE() << "the host was sent \"" << sent << "\"";
        return false;
    }

    std::string dir;
    SerialPair pair;
};

TEST_F(AuxPortTest, HostOpensThePortOnceAndItsBytesReachTheHost) {
    SKIP_WITHOUT_PAIR();
    store_term_mode_value(mode_close_rule, 2);
    AuxDevice* aux = get_aux_device1();
    feed("\x1b[1{");
    ASSERT_TRUE(aux_is_connected(aux));
    EXPECT_TRUE(is_term_mode_on(TM_AUX_SEND));
    EXPECT_EQ(get_term_mode(TM_PRINT_STATE), 2);
    EXPECT_EQ(open_descriptors_on(pair.near_path()), 1);

    ASSERT_TRUE(pair.far_write("from the aux port"));
    EXPECT_TRUE(host_receives("from the aux port"));

    // The write direction uses the port that is open already.
    EXPECT_TRUE(aux_enable_write(aux));
    EXPECT_EQ(open_descriptors_on(pair.near_path()), 1);
    const std::string out = "to the device";
    EXPECT_EQ(aux_write(aux, reinterpret_cast<const uint8_t*>(out.data()),
                        static_cast<int>(out.size())),
              static_cast<int>(out.size()));
    EXPECT_EQ(pair.far_read(out.size()), out);

    // Pass-through off: the port stays open for the write direction, then closes with it.
    feed("\x1b[2{");
    EXPECT_FALSE(is_term_mode_on(TM_AUX_SEND));
    EXPECT_EQ(get_term_mode(TM_PRINT_STATE), 0);
    EXPECT_TRUE(aux_is_connected(aux));
    aux_disable_write(aux);
    EXPECT_FALSE(aux_is_connected(aux));
    EXPECT_EQ(open_descriptors_on(pair.near_path()), 0);
}

TEST_F(AuxPortTest, LastDirectionClosesThePortByTheCloseRule) {
    SKIP_WITHOUT_PAIR();
    struct Case {
        int rule;
        bool open_after;
    } cases[] = {{0, true}, {1, false}, {2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("close rule " + std::to_string(c.rule));
        store_term_mode_value(mode_close_rule, c.rule);
        AuxDevice* aux = get_aux_device1();
        feed("\x1b[1{");
        ASSERT_TRUE(aux_is_connected(aux));
        const std::string tail = "last bytes";
        aux_enable_write(aux);
        EXPECT_EQ(aux_write(aux, reinterpret_cast<const uint8_t*>(tail.data()),
                            static_cast<int>(tail.size())),
                  static_cast<int>(tail.size()));
        aux_disable_write(aux);
        feed("\x1b[2{");
        EXPECT_EQ(aux_is_connected(aux), c.open_after);
        EXPECT_EQ(open_descriptors_on(pair.near_path()), c.open_after ? 1 : 0);
        EXPECT_EQ(pair.far_read(tail.size()), tail);
        if (c.open_after) {
            // The next enable takes the port that was kept.
            feed("\x1b[1{");
            EXPECT_EQ(open_descriptors_on(pair.near_path()), 1);
            feed("\x1b[2{");
        }
        // Shutdown drains and closes whatever was kept open.
        delete_aux_device1();
        EXPECT_EQ(open_descriptors_on(pair.near_path()), 0);
        name_aux_device(pair.near_name());
    }
}

TEST_F(AuxPortTest, PrintJobToAuxArrivesAtTheFarEnd) {
    SKIP_WITHOUT_PAIR();
    store_term_mode_value(mode_print_device, device_aux);
    store_term_mode_value(mode_conversion, PRINT_CONVERSION_NONE);
    store_term_mode_value(TM_PRINTER_CLOSE_DELAY, 0);
    feed("\x1b[5iline one\r\nline two\r\n\x1b[4i");
    const std::string expected = "line one\r\nline two\r\n";
    const std::string got = pair.far_read(expected.size(), 10000);
    EXPECT_EQ(got.substr(0, expected.size()), expected);
}

TEST_F(AuxPortTest, MissingDeviceShowsTheSerialErrorAndLeavesPassThroughClosed) {
    name_aux_device("ttyMVnone");
    bridge.answers.push_back(1);
    feed("\x1b[1{");
    AuxDevice* aux = get_aux_device1();
    EXPECT_FALSE(aux_is_connected(aux));
    EXPECT_FALSE(aux_read_enabled(aux));
    EXPECT_EQ(bridge.count("message_box Can not Open COM Port 1 (Device \"ttyMVnone\" -> "
                           "/dev/ttyMVnone): no such device|"),
              1);
}

TEST_F(AuxPortTest, WritingWithTheWriteDirectionOffAnswersNothingWritten) {
    AuxDevice* aux = get_aux_device1();
    const uint8_t byte = 'x';
    EXPECT_FALSE(aux_write_enabled(aux));
    EXPECT_EQ(aux_write(aux, &byte, 1), 0);
    EXPECT_EQ(aux_read(aux, const_cast<uint8_t*>(&byte), 1), 0);
}

TEST_F(AuxPortTest, PrintDeviceSequenceSetsTheAuxPortNumber) {
    struct Case {
        const char* sequence;
        int device;  // mode 113 afterwards (5 before each case)
        int port;    // the AUX port-number parameter afterwards (1 before each case)
    } cases[] = {
        {"5*u", device_aux, 4},  {"2*u", device_aux, 1}, {"129*u", device_aux, 128},
        {"130*u", 3, 1},         {"0*u", 0, 1},          {"1*u", 5, 1},
        {"5;1*u", 3, 1},         {"?5*u", 3, 1},         {"*u", 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sequence);
        store_term_mode_value(mode_print_device, 3);
        set_session_param(get_aux1_session(), CP_PORT_NUMBER, 1);
        feed(std::string("\x1b[") + c.sequence);
        EXPECT_EQ(get_term_mode(mode_print_device), c.device);
        EXPECT_EQ(get_session_param(get_aux1_session(), CP_PORT_NUMBER), c.port);
    }
}

TEST_F(AuxPortTest, PassThroughSequenceNeedsOneParameter) {
    name_aux_device("ttyMVnone");
    for (const char* ignored : {"1;1{", "?1{", "3{", "{"}) {
        feed(std::string("\x1b[") + ignored);
        EXPECT_FALSE(is_term_mode_on(TM_AUX_SEND)) << ignored;
        EXPECT_EQ(get_term_mode(TM_PRINT_STATE), 0) << ignored;
    }
    EXPECT_EQ(bridge.count("message_box Can not Open COM Port"), 0);
}

}  // namespace
