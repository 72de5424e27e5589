// The 3270 session on the receive road: sizes from the connection's events and the setup,
// the session modes after resets, the screen around connects, and host input that is cut off,
// invalid or out of range.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "comm/comm_hooks.h"
#include "display/display_hooks.h"
#include "engine/engine_hooks.h"
#include "engine/history.h"
#include "engine/host_data.h"
#include "engine/host_io.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "ibm/ibm_inbound.h"
#include "ibm/ibm_screen.h"
#include "ibm_fixture.h"
#include "settings/settings_store.h"
#include "support/fake_host_io.h"
#include "setting_numbers.h"

namespace {

using Records = std::vector<std::string>;

class Ibm3270Road : public Ibm3270Test {};

TEST_F(Ibm3270Road, ConnectionEventsSetTheSize) {
    store_term_mode_on(mode_tn3270e);
    // BIND 27 x 132: the screen is erased at the default size; EWA then takes the BIND's size.
    hook::ibm_erase_to_size(27, 132);
    EXPECT_FALSE(ibm_is_sscp_lu_mode());
    EXPECT_EQ(size(), "24x80");
    record("7E C3 C1");
    EXPECT_EQ(size(), "27x132");
    // UNBIND gives the screen to the SSCP-LU session at 24 x 80 and forgets the BIND's size.
    hook::ibm_erase_to_alternate_size();
    EXPECT_TRUE(ibm_is_sscp_lu_mode());
    EXPECT_EQ(size(), "24x80");
    hook::ibm_erase_to_default_size();
    record("7E C3");
    EXPECT_EQ(size(), "24x80");
}

TEST_F(Ibm3270Road, AlternateSizesThatDoNotFitAreRefused) {
    struct Case {
        bool setup;
        int rows;
        int cols;
        const char* size;
        bool refused;
    } cases[] = {
        {true, 30, 100, "30x100", false},
        {true, 24, 0, "27x132", true},     // no columns
        {true, 128, 130, "27x132", true},  // 16640 cells: beyond a 14-bit address
        {true, 0, 80, "27x132", true},
        {false, 62, 132, "62x132", false},  // from the host's BIND
        {false, 255, 255, "27x132", true},
        {false, 40, 0, "27x132", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.cols));
        start();
        store_term_mode_value(mode_terminal_id, 7);  // 3278-5-E: 27 x 132
        store_term_mode_on(mode_tn3270e);
        bridge.calls.clear();
        if (c.setup) {
            store_term_mode_on(mode_alternate_enabled);
            set_setup_value(94, c.rows);
            set_setup_value(95, c.cols);
        } else {
            hook::ibm_erase_to_size(c.rows, c.cols);
        }
        record("7E C3 C1");
        EXPECT_EQ(size(), c.size);
        EXPECT_EQ(row(1), "A");
        const std::string message =
            std::to_string(c.rows) + " x " + std::to_string(c.cols) + " does not fit";
        bool said = false;
        for (const std::string& call : bridge.calls)
            said = said || call.find(message) != std::string::npos;
        EXPECT_EQ(said, c.refused);
    }
}

TEST_F(Ibm3270Road, LockedResetGivesTheScreenToTheSscpSession) {
    store_term_mode_on(mode_tn3270e);
    hook::ibm_reset_terminal(1);
    EXPECT_TRUE(ibm_is_sscp_lu_mode());
    EXPECT_TRUE(keyboard_locked());
    // SSCP-LU records have no command byte, and every block unlocks the keyboard.
    record("C8 C9");
    EXPECT_EQ(row(1), "HI");
    EXPECT_FALSE(keyboard_locked());
    EXPECT_EQ(cursor(), "1,3") << "the cursor follows the write position";
    // A read sends no AID and no cursor address: only typed (modified) cells.
    take_sent();
    ibm_read_modified(AID_ENTER);
    EXPECT_TRUE(take_sent().empty());
    hook::ibm_type_string(2, 1, "go", 2);
    ibm_read_modified(AID_ENTER);
    EXPECT_EQ(take_sent(), Records{"87 96"});
    // An unlocked reset on a plain TN3270 link gives the screen to the LU-LU session.
    store_term_mode_off(mode_tn3270e);
    hook::ibm_reset_terminal(0);
    EXPECT_FALSE(ibm_is_sscp_lu_mode());
    EXPECT_FALSE(keyboard_locked());
}

TEST_F(Ibm3270Road, ConnectResetBlanksEveryClassAndKeepsTheOldScreen) {
    for (const char* type : {"3270-Display", "vt420-7"}) {
        SCOPED_TRACE(type);
        start(type);
        if (std::string(type) == "3270-Display")
            record("F5 C3 11 C6 50 C8 C9 13");
        else
            host_.queue("\x1b[6;1HHI"), replay_drain(&host_);
        ASSERT_EQ(row(6), "HI");
        // IBM screens go to the history while the history scroll is on.
        store_term_mode_on(330);
        ASSERT_NE(history_object(), nullptr);
        const int before = history_object()->line_count;
        hook::sys_reset_screen_for_connect();
        for (int r = 1; r <= get_screen_rows(); ++r)
            ASSERT_EQ(row(r), "") << r;
        EXPECT_EQ(cursor(), "1,1");
        EXPECT_EQ(get_write_row(), 1);
        EXPECT_GE(history_object()->line_count, before + 1) << "the old screen went to the history";
    }
}

TEST_F(Ibm3270Road, BadInputStaysInsideTheScreen) {
    const char* records[] = {
        "00", "FF C1", "F1", "F5", "F1 C3 11", "F1 C3 11 80 40 C1",      // invalid SBA
        "F1 C3 11 3F FF C1 C2 C3",                                          // SBA past the end
        "F1 C3 3C 3F FF C1", "F1 C3 12 3F FF", "F1 C3 3C 80 40 C1",        // RA, EUA
        "F1 C3 3C 3F FF 08", "F1 C3 29 FF 41", "F1 C3 2C 02 41 F1",        // cut pairs
        "F1 C3 28 41", "F1 C3 1D", "F1 C3 08", "F1 C3 35 09 01",            // cut operands
        "F3 00", "F3 00 00 01 FF", "F3 00 01 00 02", "F3 FF FF 40 00 F1 C3 C1",
        "F3 00 03 D0", "F3 00 07 D0 D0 FF FF", "F3 00 06 09 00 02 99",
    };
    for (const char* r : records) {
        SCOPED_TRACE(r);
        record(r);
        EXPECT_EQ(size(), "24x80");
        EXPECT_GE(get_write_row(), 1);
        EXPECT_LE(get_write_row(), 24);
        EXPECT_LE(get_cursor_row(), 24);
    }
    // An RA to an address beyond the screen ends the write there: it fills nothing.
    record("F5 C3 11 5D 7E 3C 3F FF C1");
    EXPECT_EQ(row(24), "");
    // The file transfer's test of 65535 bytes is larger than the output buffer: no reply.
    take_sent();
    record("F3 00 06 D0 D0 FF FF");
    EXPECT_TRUE(take_sent().empty());
    record("F3 00 06 D0 D0 00 08");
    EXPECT_EQ(take_sent(), Records{"88 00 08 D0 D0 00 00 00"});
}

TEST_F(Ibm3270Road, StructuredFieldLengths) {
    // Length 0 reaches to the record's end; lengths 1 and 2 leave no room for the identifier,
    // and the record is rejected there, as it is at a length beyond the record's end or a last
    // byte that cannot hold a length. Each query worked answers once.
    struct Case {
        const char* record;
        size_t replies;
    } cases[] = {
        {"F3 00 00 01 FF 02", 1},
        {"F3 00 01 00 05 01 FF 02", 0},
        {"F3 00 02 00 05 01 FF 02", 0},
        {"F3 00 40 01 FF 02", 0},
        {"F3 00 05 01 FF 02 00", 1},
        {"F3 00 05 01 FF 02 00 05 01 FF 03", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        take_sent();
        record(c.record);
        EXPECT_EQ(take_sent().size(), c.replies);
    }
}

TEST_F(Ibm3270Road, CutOrdersAndRecordsThatOutgrowTheBuffer) {
    FakeHostIo io;
    set_host_io(&io);
    auto drain = [&] {
        while (!io.replies.empty())
            if (!poll_host())
                break;
    };
    // A complete record that ends inside an SBA drops it; the next record starts afresh.
    io.queue(hex("F5 C3 C1 11 C1"), RECORD_MARK_END);
    io.queue(hex("F1 C3 C2"), RECORD_MARK_END);
    drain();
    EXPECT_EQ(row(1), "B");
    EXPECT_EQ(row(2), "");

    // A 30010-byte record whose first 30002 bytes fill the buffer ends that block inside an
    // SBA; the SBA completes with the next block and the text lands at its address.
    std::string big = hex("F5 C3") + std::string(29997, '\x40') + hex("11");
    ASSERT_EQ(big.size(), 30000u);
    io.queue(big.substr(0, 20000));
    io.queue(big.substr(20000) + hex("C2"));
    io.queue(hex("60 C8 C9 13 40 40 40 40 40"), RECORD_MARK_END);
    drain();
    EXPECT_EQ(row(3), "HI") << "the SBA to offset 160 (row 3) was read whole";
    EXPECT_EQ(cursor(), "3,3");
    set_host_io(nullptr);
}

}  // namespace
