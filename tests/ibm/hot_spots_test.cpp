// Hot-spot regions: key names with their labels and numbered menu options become regions that
// a click performs, marked in extra plane C.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>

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
#include "support/scoped_env.h"
#include "support/temp_dir.h"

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

// The marks of plane C over the screen, a digit per cell.
std::string marks_picture() {
    std::string out;
    for (int r = 1; r <= get_screen_rows(); ++r) {
        for (int c = 1; c <= get_screen_cols(); ++c)
            out.push_back(static_cast<char>('0' + ((get_ext_c(cell_offset(r, c)) >> 5) & 7)));
        out.push_back('\n');
    }
    return out;
}

std::string hot_spot_picture() {
    std::string out;
    for (const std::string& r : regions())
        out += r + "\n";
    return out + marks_picture();
}

// What a scan that keeps nothing from the last one finds on the screen as it is.
std::string full_scan_picture() {
    ibm_clear_mouse_regions();
    ibm_scan_hot_spots();
    return hot_spot_picture();
}

// Menu text among line noise: key names with their labels, numbered options, line feeds that
// scroll the rows across the menu and key bands, and bytes that move, erase, insert and delete.
std::string menu_noise(uint32_t seed, size_t length) {
    auto below = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    static const char* const texts[] = {"F3=Exit  F12=Cancel", "PF5 Refresh", "(F4) Prompt",
                                        "1. Display messages", "22. Work with jobs",
                                        "Enter=Go", "F10-More keys", "  3. Sign off"};
    std::string s;
    while (s.size() < length) {
        switch (below(6)) {
            case 0:
            case 1: s += texts[below(sizeof texts / sizeof texts[0])]; break;
            case 2: s += below(2) ? "\r\n" : "\n"; break;
            case 3:
                s.push_back('\x1b');
                for (uint32_t i = below(3); i > 0; --i)
                    s.push_back(static_cast<char>(0x20 + below(0x5F)));
                s.push_back(static_cast<char>(0x20 + below(0x5F)));
                break;
            case 4: s.push_back(static_cast<char>(below(32))); break;
            default: s.push_back(static_cast<char>(below(256))); break;
        }
    }
    s.resize(length);
    return s;
}

class HotSpotRescan : public Ibm3270Test {
protected:
    // One change, picked by step, to what the next read's scan starts from.
    void disturb(uint32_t step) {
        const int row = 1 + static_cast<int>((step >> 8) % static_cast<uint32_t>(get_screen_rows()));
        const int cols = get_screen_cols();
        switch ((step >> 4) % 8) {
            case 0: flip(TM_MENU_HOTSPOTS); break;
            case 1: flip(TM_SCREEN_DIRECTION); break;
            case 2:
                for (int c = 1; c <= cols; ++c)
                    put_ext_c(cell_offset(row, c), 0);
                break;
            case 3: {
                const int o = cell_offset(row, 1 + static_cast<int>((step >> 12) % 80) % cols);
                put_ext_c(o, get_ext_c(o) | HOT_SPOT_MARK_INSIDE);
                break;
            }
            case 4:
                host_.queue(step & 0x1000 ? "\x1b[?3h" : "\x1b[?3l");
                replay_drain(&host_);
                break;
            default: break;
        }
    }
    static void flip(int mode) {
        if (is_term_mode_on(mode))
            store_term_mode_off(mode);
        else
            store_term_mode_on(mode);
    }

    // Noise turns printing on now and then: a stand-in "lpr" on PATH takes the jobs.
    void SetUp() override {
        Ibm3270Test::SetUp();
        bin_ = stand_in_on_path("lpr", "#!/bin/sh\ncat >/dev/null\n");
        ASSERT_FALSE(bin_.empty());
    }
    void TearDown() override {
        Ibm3270Test::TearDown();
        remove_tree(bin_);
    }

private:
    ScopedEnv path_env_{"PATH"};
    std::string bin_;
};

// A rescan keeps the regions of rows whose text stayed (or only moved): after every read, cut
// anywhere, the regions and marks are those of a scan from nothing.
TEST_F(HotSpotRescan, RegionsEqualThoseOfAFullScanAfterEveryRead) {
    // Paced passes (smooth scroll) take a line's worth of bytes each and scan after each: a pass
    // may scroll by several lines, or by none.
    // Disturbed runs also change between reads what a scan reads besides the text: the modes,
    // the marks of a row (as a writer that clears plane C would), and the screen's width.
    for (const char* type : {"vt220-7", "wyse50", "wyse60", "hz1500", "adds-vp-a2", "linux"}) {
        for (int variant = 0; variant < 6; ++variant) {
            const bool menus = variant % 2 != 0;
            const bool paced = variant >= 2;
            const bool disturbed = variant >= 4;
            for (uint32_t seed = 1; seed <= 3; ++seed) {
                SCOPED_TRACE(std::string(type) + (menus ? " with menu options" : "") +
                             (paced ? ", paced" : "") + (disturbed ? ", disturbed" : "") +
                             ", seed " + std::to_string(seed));
                const std::string stream = menu_noise(seed, 5000);
                start(type);
                if (menus)
                    store_term_mode_on(TM_MENU_HOTSPOTS);
                if (paced)
                    store_term_mode_on(TM_SMOOTH_SCROLL);
                // Checked after every read: the first read that leaves stale regions shows.
                uint32_t step = seed;
                for (size_t from = 0; from < stream.size();) {
                    const size_t n = 1 + (step = step * 69069u + 1) % 150;
                    host_.queue(stream.substr(from, n));
                    replay_drain(&host_);
                    from += n;
                    const std::string kept = hot_spot_picture();
                    ASSERT_EQ(kept, full_scan_picture()) << "after byte " << from;
                    if (disturbed)
                        disturb(step);
                }
                // Left to itself over the whole stream, without a full scan between the reads.
                start(type);
                if (menus)
                    store_term_mode_on(TM_MENU_HOTSPOTS);
                if (paced)
                    store_term_mode_on(TM_SMOOTH_SCROLL);
                for (size_t from = 0; from < stream.size(); from += 40) {
                    host_.queue(stream.substr(from, 40));
                    replay_drain(&host_);
                }
                const std::string kept = hot_spot_picture();
                EXPECT_EQ(kept, full_scan_picture()) << "at the stream's end";
            }
        }
    }
}

// A menu screen of 24 rows for the road table: key names with labels in the key band and above
// it, numbered options in and out of the menu band, rows that hold the same text in different
// bands, and blank rows between. cup(row, col) is the type's cursor address.
std::string menu_screen(std::string (*cup)(int, int)) {
    static const std::pair<int, const char*> rows[] = {
        {1, "F1=Help  Main menu"},        {3, "1. Not in the band"},
        {4, "1. Display messages"},       {5, "F3=Exit  F12=Cancel"},
        {6, "2. Work with jobs"},         {7, "2. Work with jobs"},
        {8, "  3. Sign off"},             {10, "(F4) Prompt  PF5 Refresh"},
        {12, "10. Printers"},             {13, "F3=Exit  F12=Cancel"},
        {18, "PF5 Refresh"},              {19, "19. Last of the band"},
        {20, "PF5 Refresh"},              {21, "F10-More keys"},
        {22, "F3=Exit  F12=Cancel"},      {23, "Enter=Go  HELP  More..."},
        {24, "PF5 Refresh"},
    };
    std::string out;
    for (const auto& r : rows)
        out += cup(r.first, 2) + r.second;
    return out;
}

std::string vt_cup(int row, int col) {
    return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H";
}

std::string wyse_cup(int row, int col) {
    return std::string("\x1b=") + static_cast<char>(0x1F + row) + static_cast<char>(0x1F + col);
}

// Roads that move, change or keep rows between scans, each cut at every byte (and changes of
// what else the scan reads, made at the cut before the bytes that follow it): after every read
// the regions and marks are those of a scan from nothing.
TEST_F(HotSpotRescan, RegionsFollowEveryRoadThatMovesRows) {
    struct Road {
        const char* name;
        std::string bytes;
        void (*at_cut)();  // null for none
    };
    constexpr void (*none)() = nullptr;
    auto menus = []() { flip(TM_MENU_HOTSPOTS); };
    auto direction = []() { flip(TM_SCREEN_DIRECTION); };
    auto clear_marks = []() {
        for (int c = 1; c <= get_screen_cols(); ++c)
            put_ext_c(cell_offset(22, c), 0);
    };
    auto stray_mark = []() {
        put_ext_c(cell_offset(9, 30), get_ext_c(cell_offset(9, 30)) | HOT_SPOT_MARK_INSIDE);
    };
    const struct {
        const char* type;
        std::string (*cup)(int, int);
        std::string clear;
        std::vector<Road> roads;
    } types[] = {
        {"vt220-7",
         &vt_cup,
         "\x1b[r\x1b[?3l\x1b[24t\x1b[2J",
         {
             {"nothing", "", none},
             {"a line feed at the bottom", "\x1b[24;1H\n", none},
             {"three line feeds at the bottom", "\x1b[24;1H\n\n\n", none},
             {"reverse index at the top", "\x1b[1;1H\x1bM\x1bM", none},
             {"a scroll within a region", "\x1b[5;21r\x1b[21;1H\n\n\x1b[r", none},
             {"inserted lines", "\x1b[6;1H\x1b[2L", none},
             {"deleted lines", "\x1b[3;1H\x1b[3M\x1b[19;1H\x1bM", none},
             {"inserted and deleted characters", "\x1b[22;1H\x1b[2@\x1b[6;1H\x1b[P", none},
             {"a key name written over", "\x1b[22;2HX\x1b[21;2HF4\x1b[12;3H5", none},
             {"text written as it was", "\x1b[5;2HF3=Exit\x1b[22;2HF3", none},
             {"an erased line", "\x1b[22;1H\x1b[2K", none},
             {"an erase below", "\x1b[12;1H\x1b[J", none},
             {"a cleared screen", "\x1b[2J", none},
             {"a wide screen", "\x1b[?3h\x1b[22;2HF3=Exit  F12=Cancel", none},
             {"more rows", "\x1b[36t\x1b[34;2HPF5 Refresh", none},
             {"menu options turned on or off", "\x1b[8;3H\x1b[L", menus},
             {"the screen's direction", "\x1b[24;1H\n", direction},
             {"marks cleared by a writer", "\x1b[1;1H\x1bM", clear_marks},
             {"a stray mark", "\x1b[H", stray_mark},
         }},
        {"adds-vp-a2",
         &wyse_cup,
         "\x1b*",
         {
             {"a line feed at the bottom", wyse_cup(24, 1) + "\n\n", none},
             {"inserted lines", wyse_cup(6, 1) + "\x1bM\x1bM", none},
             {"deleted lines", wyse_cup(3, 1) + "\x1bR\x1bR\x1bR", none},
             {"inserted and deleted characters",
              wyse_cup(22, 1) + "\x1bQ" + wyse_cup(6, 1) + "\x1bW", none},
             {"an erased line", wyse_cup(22, 1) + "\x1bT", none},
             {"a cleared screen", "\x1b*", none},
             {"menu options turned on or off", wyse_cup(13, 2) + "7", menus},
             {"marks cleared by a writer", wyse_cup(1, 1), clear_marks},
         }},
    };
    for (const auto& t : types) {
        for (int variant = 0; variant < 2; ++variant) {
            start(t.type);
            if (variant == 1)
                store_term_mode_on(TM_SMOOTH_SCROLL);
            for (const Road& road : t.roads) {
                // A change made at the cut is seen by the scan of the bytes after it.
                const size_t last_cut = road.bytes.size() - (road.at_cut ? 1 : 0);
                for (size_t cut = 0; cut <= last_cut; ++cut) {
                    SCOPED_TRACE(std::string(t.type) + (variant ? ", paced" : "") + ": " +
                                 road.name + ", cut after " + std::to_string(cut));
                    host_.queue(t.clear + menu_screen(t.cup));
                    replay_drain(&host_);
                    // Right to left the text reads backwards and holds no key names.
                    if (!is_term_mode_on(TM_SCREEN_DIRECTION))
                        ASSERT_GE(ibm_mouse_region_count(), 10) << "the screen drawn";
                    ASSERT_EQ(hot_spot_picture(), full_scan_picture()) << "the screen drawn";
                    host_.queue(road.bytes.substr(0, cut));
                    replay_drain(&host_);
                    ASSERT_EQ(hot_spot_picture(), full_scan_picture()) << "before the cut";
                    if (road.at_cut)
                        road.at_cut();
                    host_.queue(road.bytes.substr(cut));
                    replay_drain(&host_);
                    ASSERT_EQ(hot_spot_picture(), full_scan_picture()) << "after the cut";
                }
            }
        }
    }
}

}  // namespace
