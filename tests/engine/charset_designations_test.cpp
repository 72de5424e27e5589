/*
 * Feeds escape sequences to the terminal and checks which character set each of the slots G0 to G3
 * then holds, and what a downloaded soft font leaves behind. The tests send text through receive
 * and read back the charset state, the screen cells or the font store. Terminal modes and the
 * emulation class decide whether a designation is accepted, so tests set them before sending the
 * sequence.
 */
#include "engine/charset_designations.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/soft_fonts.h"
#include "engine/charsets.h"
#include "engine/screen_geometry.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "road_fixture.h"
#include "settings/settings_store.h"

namespace {

constexpr int mode_soft_fonts = 175;
constexpr int mode_lock_nrc_set = 320;
// The internal code of the horizontal line of the DEC special graphics ("q").
constexpr int horizontal_line = 556;

class CharsetDesignationsTest : public RoadTest {
protected:
    static int code_at(int col) { return get_char(cell_offset(1, col)); }
};

TEST_F(CharsetDesignationsTest, LineDrawingSetComesAndGoesByFinal) {
    // The final 0 puts the line drawing set into G0 and B takes it out again, so the same byte
    // lands on the screen as two different codes.
    receive("\x1b(0q\x1b(Bq");
    EXPECT_EQ(code_at(1), horizontal_line);
    EXPECT_EQ(code_at(2), 'q');
}

TEST_F(CharsetDesignationsTest, LockedNationalSetKeepsGZeroOnly) {
    store_term_mode_on(mode_lock_nrc_set);
    // Saved beforehand because the lock must leave G0 as it was, whatever that is, while the same
    // final still reaches G1.
    const Charset_Code g0 = charset_state().g[0];
    receive("\x1b(K\x1b)K");
    EXPECT_EQ(charset_state().g[0], g0);
    EXPECT_EQ(charset_state().g[1], CS_GERMAN);
}

TEST_F(CharsetDesignationsTest, NationalSetInGZeroBecomesTheSettingOnASevenBitHostOnly) {
    store_term_mode_off(TM_EIGHT_BIT_DATA);
    receive("\x1b(\">");
    EXPECT_EQ(charset_state().g[0], CS_GREEK);
    EXPECT_EQ(charset_get_national_set(), CS_GREEK);
    EXPECT_EQ(get_setup_value(SK_NRC_SET), CS_GREEK);

    // Both copies are cleared so that the eight-bit half can show that neither follows G0 any
    // more.
    charset_set_national_set(CS_NONE);
    set_setup_value(SK_NRC_SET, CS_NONE);
    store_term_mode_on(TM_EIGHT_BIT_DATA);
    receive("\x1b(K");
    EXPECT_EQ(charset_state().g[0], CS_GERMAN);
    EXPECT_EQ(charset_get_national_set(), CS_NONE);
}

TEST_F(CharsetDesignationsTest, NinetySixSetsInGTwoAndGThreeOnlyInTheVtTwoHundredClasses) {
    use_class(class_vt100);
    // In this class the 96-character designation works for G1, but G2 keeps its supplemental set.
    receive("\x1b-A\x1b.A");
    EXPECT_EQ(charset_state().g[1], CS_ISO_LATIN1);
    EXPECT_EQ(charset_state().g[2], CS_UPSS);
    use_class(class_vt220_7bit);
    receive("\x1b.B");
    EXPECT_EQ(charset_state().g[2], CS_ISO_LATIN2);
}

TEST_F(CharsetDesignationsTest, SetNamesAndSupplementalFinals) {
    EXPECT_STREQ(charset_name_of(CS_ISO_LATIN1), "A");
    EXPECT_STREQ(charset_name_of(CS_DEC_SPECIAL_GRAPHICS), "0");
    EXPECT_STREQ(charset_name_of(CS_NONE), "B");
    EXPECT_STREQ(charset_name_of(CS_CP437), "<");
    EXPECT_STREQ(charset_final_of(CS_DEC_MULTINATIONAL), "%5");
    EXPECT_STREQ(charset_final_of(CS_GERMAN), "<");
}

TEST_F(CharsetDesignationsTest, SoftFontHeaderIsCheckedAndCompleted) {
    // Zeros are filled in: all zeros give a 10 by 16 cell and first character 32. In the first
    // case the 2 selects 5 by 10 despite the height 16, and the 1 gives 32 + 1 = 33.
    struct Case {
        const char* params;
        bool valid;
        int width, height, first;
    } cases[] = {
        {"0;1;0;2;0;0;16;0", true, 5, 10, 33},
        {"0;0;0;0;0;0;0;0", true, 10, 16, 32},
        {"0;0;0;0;2;0;0;0", true, 6, 16, 32},
        {"0;0;0;10;0;0;0;0", false, 0, 0, 0},
        {"0;0;1;10;0;0;0;0", true, 10, 16, 32},
        {"0;96;0", false, 0, 0, 0},
        {"0;0", false, 0, 0, 0},
        {"0;0;0;8;2;1;0;0", false, 0, 0, 0},
        {"0;0;0;1;0", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        receive(std::string("\x1bP") + c.params + "{ @??" "?/??" "?;??" "?\x1b\\x");
        if (c.valid) {
            EXPECT_EQ(soft_font_header().cell_width, c.width);
            EXPECT_EQ(soft_font_header().cell_height, c.height);
            EXPECT_EQ(soft_font_header().first_char, c.first);
            EXPECT_STREQ(soft_font_name(), " @");
        }
        EXPECT_EQ(row(1).back(), 'x') << "the font leaves nothing on the screen";
        receive("\r\x1b[2K");
    }
}

TEST_F(CharsetDesignationsTest, SoftFontGlyphsReachTheStoreAndItsNameDesignatesIt) {
    // Glyph 33: a full column of six pixels; glyph 34: the top pixel of the first column.
    receive("\x1bP0;1;1;4;0;0;6;0{ @~/;@\x1b\\");
    ASSERT_TRUE(sys_softfont_exists());
    EXPECT_EQ(sys_softfont_cell_width(0), 4);
    EXPECT_EQ(sys_softfont_cell_height(0), 6);
    EXPECT_EQ(soft_font_next_char(), 35);

    receive("\x1b( @");
    EXPECT_NE(charset_state().g[0], CS_SOFT_FONT) << "soft fonts are off";
    store_term_mode_on(mode_soft_fonts);
    // The refused designation is not remembered, so it has to be sent again once the mode is on.
    receive("\x1b( @");
    EXPECT_EQ(charset_state().g[0], CS_SOFT_FONT);
}

}  // namespace
