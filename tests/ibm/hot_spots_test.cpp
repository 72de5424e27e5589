// Hot-spot regions: key names with their labels and numbered menu options become regions that
// a click performs, marked in extra plane C.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/char_code.h"
#include "engine/engine_hooks.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "display/display_hooks.h"
#include "ibm/ibm_data_stream.h"
#include "ibm/ibm_hot_spots.h"
#include "ibm_fixture.h"
#include "screen_text.h"

namespace {

using Records = std::vector<std::string>;

std::string ebcdic(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02X ", pc_byte_to_ebcdic(convert_object(), c));
        out += byte;
    }
    return out;
}

// One region as "row:first-last key option".
std::string region(int i) {
    const MouseRegion* m = ibm_mouse_region(i);
    if (!m)
        return "none";
    return std::to_string(m->row) + ":" + std::to_string(m->first) + "-" +
           std::to_string(m->last) + " " + std::to_string(m->key) +
           (m->option_len ? " option" : "");
}

std::vector<std::string> regions() {
    std::vector<std::string> all;
    for (int i = 0; i < ibm_mouse_region_count(); ++i)
        all.push_back(region(i));
    return all;
}

class IbmHotSpots : public Ibm3270Test {
protected:
    void SetUp() override {
        Ibm3270Test::SetUp();
        // Keys performed by a click go to the host only while the session is connected.
        hook::is_session_connected.override_with([](Session*) { return true; });
    }
    // A protected screen with texts at their rows and columns, and an input field at row 20,
    // columns 11-20, holding the cursor.
    void screen(const std::vector<std::pair<std::pair<int, int>, std::string>>& texts) {
        std::string r = "F5 C3 " + sba(1, 1) + "1D 60 ";
        for (const auto& t : texts)
            r += sba(t.first.first, t.first.second) + ebcdic(t.second);
        r += sba(20, 10) + "1D 40 " + sba(20, 21) + "1D 60 " + sba(20, 11) + "13";
        record(r);
        take_sent();
    }
};

TEST_F(IbmHotSpots, KeyBandLabelsBecomeRegions) {
    screen({{{23, 2}, "F3=Exit  PF12 Cancel  F5=Refresh"}, {{10, 2}, "PF12 Cancel"}});
    EXPECT_EQ(regions(), (std::vector<std::string>{"23:2-8 264", "23:11-21 273", "23:24-33 266"}));
}

TEST_F(IbmHotSpots, ClickOnAKeyRegionSendsTheKey) {
    screen({{{23, 2}, "F3=Exit"}});
    EXPECT_EQ(ibm_click_mouse_region(23, 5), 1);
    const Records sent = take_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].substr(0, 2), "F3");
    EXPECT_EQ(ibm_click_mouse_region(22, 5), 0);
}

TEST_F(IbmHotSpots, RegionsAreMarkedInExtraPlaneC) {
    screen({{{23, 2}, "F3=Exit"}});
    const int before = get_ext_c(cell_offset(23, 1));
    EXPECT_TRUE(before & HOT_SPOT_MARK_BEFORE);
    for (int c = 2; c <= 8; ++c)
        EXPECT_TRUE(get_ext_c(cell_offset(23, c)) & HOT_SPOT_MARK_INSIDE) << c;
    EXPECT_TRUE(get_ext_c(cell_offset(23, 9)) & HOT_SPOT_MARK_AFTER);
    EXPECT_FALSE(get_ext_c(cell_offset(23, 10)) & HOT_SPOT_MARK_INSIDE);
}

TEST_F(IbmHotSpots, MenuOptionsTypeTheirNumberAndEnter) {
    store_term_mode_on(TM_MENU_HOTSPOTS);
    screen({{{6, 5}, "1. Short"}, {{7, 5}, "2. A longer option"}, {{8, 5}, "3. Mid"}});
    // Aligned options are widened to one column range, one more cell on each side.
    EXPECT_EQ(regions(), (std::vector<std::string>{"6:4-23 0 option", "7:4-23 0 option",
                                                    "8:4-23 0 option"}));
    EXPECT_EQ(ibm_click_mouse_region(7, 20), 1);
    EXPECT_EQ(take_sent(), Records{"7D " + sba(20, 12).substr(3, 5) + " " + sba(20, 11) + "F2"});
    // Without the setting, numbers are plain text.
    store_term_mode_off(TM_MENU_HOTSPOTS);
    screen({{{6, 5}, "1. Short"}});
    EXPECT_TRUE(regions().empty());
}

TEST_F(IbmHotSpots, InputFieldsFormNone) {
    screen({});
    for (char c : std::string("F3=Exit"))
        hook::ibm_key(static_cast<unsigned char>(c), 2, 0);
    record("F1 C2");
    EXPECT_TRUE(regions().empty());
}

class IbmHotSpotsVt : public Ibm3270Test {
protected:
    void SetUp() override {
        Ibm3270Test::SetUp();
        start("vt220");
    }
};

TEST_F(IbmHotSpotsVt, ACharacterCellScreenGetsItsRegions) {
    host_.queue("\x1b[23;2HF3=Exit  F10=Quit");
    replay_drain(&host_);
    EXPECT_EQ(regions(), (std::vector<std::string>{"23:2-8 264", "23:11-18 271"}));
    EXPECT_TRUE(get_ext_c(cell_offset(23, 5)) & HOT_SPOT_MARK_INSIDE);
}

}  // namespace
