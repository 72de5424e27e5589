// A 3270 printer session over TN3270E against a scripted host on 127.0.0.1: the session asks for
// an IBM-3287-1, takes SCS and 3270 data records, and the host's PRINT-EOJ ends the job; the
// printed file is compared with bytes written by hand. The host's page size and orientation
// decide portrait or landscape as the setting allows.
#include <gtest/gtest.h>

#include <string>

#include "settings/connection_params.h"
#include "comm/session.h"
#include "engine/emulator.h"
#include "engine/term_modes.h"
#include "ibm/ibm_printer.h"
#include "ibm/ibm_screen.h"
#include "settings/settings_store.h"
#include "support/loopback_server.h"
#include "support/session_fixture.h"
#include "support/temp_dir.h"
#include "tn3270e_host.h"
#include "tn3270e_records.h"
#include "transfer/print_jobs.h"

namespace {

class Tn3270ePrinterPeer : public SessionTest {
protected:
    void SetUp() override {
        SessionTest::SetUp();
        set_term_mode_value(TM_EMULATION_CLASS, class_ibm3270);
        set_term_mode_value(TM_EMULATION_TYPE, 19);
        set_term_mode(TM_IBM_PRINTER_SESSION);
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        print_file = dir + "/out.prn";
        set_setup_string(SK_PRINT_FILE_NAME, print_file.c_str());
        store_term_mode_value(113, 3);  // print to a file
        store_term_mode_value(115, 0);  // no conversion
        store_term_mode_value(TM_PRINTER_CLOSE_DELAY, 0);
        store_term_mode_value(61, 0);   // no form feed at the end of a job
        store_term_mode_value(273, 0);  // no host columns
    }
    void TearDown() override {
        printer_close_job();
        remove_tree(dir);
        SessionTest::TearDown();
    }

    std::string read_until(const std::string& end) {
        std::string got;
        for (int i = 0; i < 200 && got.find(end) == std::string::npos; ++i) {
            ticks(1);
            got += server.receive(1, 20);
        }
        return got;
    }

    LoopbackServer server;
    std::string dir;
    std::string print_file;
};

TEST_F(Tn3270ePrinterPeer, ScsAnd3270DataPrintAndPrintEojEndsTheJob) {
    use_telnet(server.port());
    set_session_param(session, CP_COMM_TYPE, COMM_TN3270);
    set_session_param(session, CP_USE_TN3270E, 1);
    ASSERT_EQ(session_connect(session, 0), 1);
    ASSERT_TRUE(server.accept_peer());
    ASSERT_TRUE(server.send_text(bytes({0xFF, 0xFD, 0x28})));
    ASSERT_NE(read_until(bytes({0xFF, 0xFB, 0x28})).find(bytes({0xFF, 0xFB, 0x28})),
              std::string::npos);
    ASSERT_TRUE(server.send_text(bytes({0xFF, 0xFA, 0x28, 0x08, 0x02}) + IAC_SE));
    const std::string request = read_until(IAC_SE);
    EXPECT_NE(request.find("IBM-3287-1"), std::string::npos) << "the printer's device type";
    ASSERT_TRUE(server.send_text(bytes({0xFF, 0xFA, 0x28, 0x02, 0x04}) + "IBM-3287-1" +
                                 bytes({0x01}) + "LU1" + IAC_SE));
    const std::string functions = read_until(IAC_SE);
    const size_t at = functions.find(bytes({0xFF, 0xFA, 0x28, 0x03, 0x07}));
    ASSERT_NE(at, std::string::npos);
    const std::string list = functions.substr(at + 5, functions.find(IAC_SE, at) - at - 5);
    ASSERT_TRUE(server.send_text(bytes({0xFF, 0xFA, 0x28, 0x03, 0x04}) + list + IAC_SE));
    ASSERT_TRUE(tick_until([] { return is_term_mode_on(264); }));
    std::string bind(24, '\0');
    bind[0] = '\x31';
    bind[20] = 24;
    bind[21] = 80;
    ASSERT_TRUE(server.send_text(tn_record(3, bind)));
    ASSERT_TRUE(tick_until([] { return !ibm_is_sscp_lu_mode(); }));

    // SCS data: text, NL; then 3270 data: a write with text, EM as CR LF.
    store_term_mode_value(280, 1);
    ASSERT_TRUE(server.send_text(tn_record(1, bytes({0xC1, 0xC2, 0x15, 0xC3}))));
    ASSERT_TRUE(tick_until([] { return ibm_printer_is_active(); }));
    ASSERT_TRUE(server.send_text(tn_record(0, bytes({0xF1, 0x00, 0xC4, 0x19, 0xC5}))));
    ticks(20);
    ASSERT_TRUE(server.send_text(tn_record(8, "")));
    ASSERT_TRUE(tick_until([] { return !ibm_printer_is_active(); }));
    printer_close_job();
    EXPECT_EQ(slurp(print_file), "AB\r\nCD\r\nE");
    session_disconnect(session);
}

class Tn3270ePrinterPage : public Tn3270eHostTest {
protected:
    void SetUp() override {
        Tn3270eHostTest::SetUp();
        set_term_mode_value(TM_EMULATION_TYPE, 19);
        set_term_mode(TM_IBM_PRINTER_SESSION);
        dir = make_temp_dir();
        ASSERT_FALSE(dir.empty());
        set_setup_string(SK_PRINT_FILE_NAME, (dir + "/out.prn").c_str());
        store_term_mode_value(113, 3);  // print to a file
        store_term_mode_value(115, 0);  // no conversion
        store_term_mode_value(TM_PRINTER_CLOSE_DELAY, 0);
        connect_and_bind("IBM-3287-1");
    }
    void TearDown() override {
        printer_close_job();
        Tn3270eHostTest::TearDown();
        remove_tree(dir);
    }
    // A 3270 data record, read once the printer counted its bytes.
    bool print(const std::string& digits) {
        const int before = ibm_printer_bytes_received();
        return send_record(hex(digits)) &&
               tick_until([&] { return ibm_printer_bytes_received() > before; });
    }

    std::string dir;
};

TEST_F(Tn3270ePrinterPage, PageOrientationFollowsTheSettingAndTheHost) {
    // Setting 3 "Host", 4 "Auto", 0 portrait; the host's orientation value; width, depth.
    struct Case {
        int setting;
        const char* orientation;
        const char* size;
        bool landscape;
    };
    const char* wide = "2B D2 06 40 3D E0 2F A8";
    const char* tall = "2B D2 06 40 2F A8 3D E0";
    const Case cases[] = {
        {4, "00 00", wide, true},  {4, "00 00", tall, false}, {3, "00 00", wide, false},
        {3, "2D 00", tall, true},  {3, "FF FE", tall, true},  {3, "FF FF", wide, true},
        {3, "FF FF", tall, false}, {0, "FF FE", wide, false}, {3, "5A 00", tall, false},
        {3, "87 00", tall, true},
    };
    for (const Case& c : cases) {
        store_term_mode_value(278, c.setting);
        ASSERT_TRUE(print("F1 00 " + std::string(c.size) + " 2B D3 06 F6 00 00 " +
                          c.orientation));
        EXPECT_EQ(ibm_printer_use_landscape(), c.landscape)
            << c.setting << " " << c.orientation << " " << c.size;
    }
}

}  // namespace
