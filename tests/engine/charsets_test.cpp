/*
 * Checks how character sets are put into the slots G0 to G3, brought into the left and right
 * halves of the byte range, and applied to received bytes. The fixture sets the modes first and
 * then builds the code tables; after that the designating and invoking calls act on one shared
 * state record. Most results are read by converting a byte, which shows that the tables were
 * rebuilt and not just the record changed.
 */
#include "engine/char_code.h"
#include "engine/dec_special_chart.h"
#include "engine/dec_technical_chart.h"
#include "engine/charsets.h"
#include "engine/code_pages.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/term_modes.h"
#include "support/melvoro_test.h"

namespace {

class CharsetTest : public MelvoroTest {
protected:
    void SetUp() override {
        MelvoroTest::SetUp();
        ASSERT_EQ(1, create_convert_object());
        cv = convert_object();
        // The class, the eight-bit mode and the supplemental set have to be in place before
        // setup_code_tables uses them. The supplemental set is held both as a mode and in the
        // state record, so both are set alike.
        store_term_mode_value(TM_EMULATION_CLASS, class_vt220_8bit);
        store_term_mode_value(TM_EIGHT_BIT_DATA, 1);
        store_term_mode_value(TM_UPS_SET, CS_ISO_LATIN1);
        charset_state().upss = CS_ISO_LATIN1;
        setup_code_tables();
    }
    unicode_value shown(int byte) { return internal_to_unicode(received_byte_to_internal(cv, byte)); }
    Convert* cv = nullptr;
};

TEST_F(CharsetTest, SpecialGraphicsDesignatedAndTakenBack) {
    designate_charset(0, CS_DEC_SPECIAL_GRAPHICS);
    EXPECT_EQ(556, received_byte_to_internal(cv, 'q'));
    EXPECT_EQ(0x2500, shown('q'));
    designate_charset(0, CS_ASCII);
    EXPECT_EQ('q', received_byte_to_internal(cv, 'q'));
}

// Screen text and copied text carry the character of the DEC chart for each byte of the set.
TEST_F(CharsetTest, SpecialGraphicsFollowTheDecChart) {
    designate_charset(0, CS_DEC_SPECIAL_GRAPHICS);
    for (const DecGraphic& g : dec_special_chart) {
        SCOPED_TRACE(static_cast<char>(g.byte));
        EXPECT_EQ(g.u, static_cast<uint32_t>(shown(g.byte)));
    }
}

// The same for the DEC technical set, in GL and in GR.
TEST_F(CharsetTest, TechnicalFollowsTheDecChart) {
    designate_charset(0, CS_DEC_TECHNICAL);
    designate_charset(3, CS_DEC_TECHNICAL);
    // G0 serves the left half and this shift brings G3 into the right half, so 0x21 and 0xA1 must
    // both match chart entry 0.
    ctl_ls3r();
    for (int byte = 0x21; byte <= 0x7E; ++byte) {
        SCOPED_TRACE(static_cast<char>(byte));
        const auto chart = static_cast<uint32_t>(dec_technical_chart[byte - 0x21]);
        EXPECT_EQ(chart, static_cast<uint32_t>(shown(byte)));
        EXPECT_EQ(chart, static_cast<uint32_t>(shown(byte | 0x80)));
    }
}

TEST_F(CharsetTest, MinusOneChangesNothing) {
    designate_charset(1, CS_DEC_TECHNICAL);
    // This has to be a copy, since charset_state() returns the live record and a reference would
    // compare it with itself.
    charset_state_record before = charset_state();
    designate_charset(1, -1);
    invoke_charset(GL_POSITION, -1);
    invoke_charset(GR_POSITION, -1);
    set_charset_state(-1, -1, -1, -1, -1, -1, 0);
    EXPECT_EQ(before.gl, charset_state().gl);
    EXPECT_EQ(before.gr, charset_state().gr);
    for (int g = 0; g < 4; ++g)
        EXPECT_EQ(before.g[g], charset_state().g[g]) << g;
}

TEST_F(CharsetTest, Invocations) {
    designate_charset(1, CS_DEC_SPECIAL_GRAPHICS);
    designate_charset(2, CS_ISO_LATIN2);
    designate_charset(3, CS_DEC_TECHNICAL);
    invoke_charset(GL_POSITION, 1);  // SO
    EXPECT_EQ(556, received_byte_to_internal(cv, 'q'));
    invoke_charset(GL_POSITION, 0);  // SI
    EXPECT_EQ('q', received_byte_to_internal(cv, 'q'));

    ctl_ls3r();
    EXPECT_EQ(3, charset_state().gr);
    // The right half drops the top bit: 0xAB looks up position 0x2B of the set.
    EXPECT_EQ(0x239B, shown(0xAB));  // DEC technical 0x2B in GR
    ctl_ls1r();
    EXPECT_EQ(556, received_byte_to_internal(cv, 0xF1));
    ctl_ls2r();
    EXPECT_EQ(0x141, shown(0xA3));
    // The request is ignored, so GR keeps the 2 from the shift just before.
    invoke_charset(GR_POSITION, 0);  // G0 never goes into GR
    EXPECT_EQ(2, charset_state().gr);

    // Locking shifts into GL work only in the VT220 classes.
    store_term_mode_value(TM_EMULATION_CLASS, class_vt100);
    ctl_ls2();
    EXPECT_EQ(0, charset_state().gl);
    ctl_ls3();
    EXPECT_EQ(0, charset_state().gl);
    store_term_mode_value(TM_EMULATION_CLASS, class_vt220_8bit);
    ctl_ls2();
    EXPECT_EQ(2, charset_state().gl);
    EXPECT_EQ(0x141, shown(0x23));
    ctl_ls3();
    EXPECT_EQ(3, charset_state().gl);
}

TEST_F(CharsetTest, SingleShifts) {
    designate_charset(2, CS_DEC_SPECIAL_GRAPHICS);
    // The shift is set up by hand: ss_gl names the slot to use, and ss_pending[0] says that a
    // shift waits for the left half.
    charset_state().ss_gl = 2;
    charset_state().ss_pending[0] = 1;
    bool shifted = false;
    EXPECT_EQ(CS_DEC_SPECIAL_GRAPHICS, effective_set(GL_POSITION, &shifted));
    EXPECT_TRUE(shifted);
    EXPECT_EQ(1, charset_state().ss_pending[0]);  // looking does not consume it
    EXPECT_EQ(CS_DEC_SPECIAL_GRAPHICS, take_effective_set(GL_POSITION, &shifted));
    EXPECT_TRUE(shifted);
    EXPECT_EQ(0, charset_state().ss_pending[0]);
    EXPECT_EQ(CS_NONE, effective_set(GL_POSITION, &shifted));
    EXPECT_FALSE(shifted);

    // The received tables take the shift for one selection only.
    charset_state().ss_pending[0] = 1;
    // The first call builds the table from G2 and uses up the shift, and the second goes back to
    // G0.
    select_nrc_tables();
    EXPECT_EQ(556, received_byte_to_internal(cv, 'q'));
    select_nrc_tables();
    EXPECT_EQ('q', received_byte_to_internal(cv, 'q'));

    // An invocation cancels the pending shift of its position.
    charset_state().ss_pending[0] = 1;
    invoke_charset(GL_POSITION, 0);
    EXPECT_EQ(0, charset_state().ss_pending[0]);
}

TEST_F(CharsetTest, NationalAndSupplementalSlots) {
    charset_state().national_set = CS_GERMAN;
    designate_charset(0, CS_NATIONAL);
    // The slot holds a placeholder that is resolved on use. Changing national_set therefore needs
    // no new designation, only the rebuild by select_nrc_tables below.
    EXPECT_EQ(CS_GERMAN, charset_of_g(0));
    EXPECT_EQ(0xE4, shown('{'));
    charset_state().national_set = CS_SWISS;
    select_nrc_tables();
    EXPECT_EQ(0xE8, shown('_'));

    designate_charset(2, CS_UPSS);
    // The result tells whether the set changed, so the repeated call returns false. The mode and
    // the received table follow without a separate rebuild: 0xB6 already shows Cyrillic.
    EXPECT_TRUE(set_upss_code(CS_ISO_CYRILLIC));
    EXPECT_EQ(CS_ISO_CYRILLIC, get_term_mode(TM_UPS_SET));
    EXPECT_EQ(CS_ISO_CYRILLIC, charset_of_g(2));
    EXPECT_EQ(0x416, shown(0xB6));  // Cyrillic Zhe
    EXPECT_FALSE(set_upss_code(CS_ISO_CYRILLIC));

    EXPECT_EQ(96, charset_size(CS_ISO_LATIN1));
    // Latin-2 counts as a 94-character set here, unlike Latin-1.
    EXPECT_EQ(94, charset_size(CS_ISO_LATIN2));
    EXPECT_EQ(94, charset_size_of_g(0));
}

TEST_F(CharsetTest, Resets) {
    struct Case {
        const char* what;
        void (*reset)();
        int cls;
        int gl, gr, g0, g1, g2, g3;
    } cases[] = {
        {"ibm", &charset_reset_ibm, 10, 0, 2, CS_ASCII, CS_ASCII, CS_ISO_LATIN1, CS_ISO_LATIN1},
        {"default", &charset_reset_default, 3, 0, 2, CS_NATIONAL, CS_DEC_SPECIAL_GRAPHICS,
         CS_UPSS, CS_UPSS},
        {"default 3151", &charset_reset_default, CLASS_IBM_3151, 0, 1, CS_NATIONAL, CS_UPSS,
         CS_IBM3151_GRAPHICS, CS_IBM3151_GRAPHICS},
        {"latin1", &select_latin1_charsets, 3, 0, 2, CS_ASCII, CS_ISO_LATIN1, CS_ISO_LATIN1,
         CS_DEC_TECHNICAL},
        {"ascii", &select_ascii_charsets, 3, 0, 3, CS_ASCII, CS_DEC_TECHNICAL,
         CS_DEC_TECHNICAL, CS_DEC_TECHNICAL},
    };
    for (const Case& c : cases) {
        store_term_mode_value(TM_EMULATION_CLASS, c.cls);
        // GL on G1, DEC technical in G0 and the control display switched on are values that no
        // case expects, so a reset that did nothing would fail in every case.
        set_charset_state(1, 3, CS_DEC_TECHNICAL, CS_DEC_TECHNICAL, CS_DEC_TECHNICAL,
                          CS_DEC_TECHNICAL, 1);
        EXPECT_EQ(1, get_term_mode(TM_CHARSET_SHOWS_CONTROLS));
        c.reset();
        const charset_state_record& s = charset_state();
        EXPECT_EQ(c.gl, s.gl) << c.what;
        EXPECT_EQ(c.gr, s.gr) << c.what;
        EXPECT_EQ(c.g0, s.g[0]) << c.what;
        EXPECT_EQ(c.g1, s.g[1]) << c.what;
        EXPECT_EQ(c.g2, s.g[2]) << c.what;
        EXPECT_EQ(c.g3, s.g[3]) << c.what;
        EXPECT_EQ(0, get_term_mode(TM_CHARSET_SHOWS_CONTROLS)) << c.what;
    }
}

TEST_F(CharsetTest, WyseClassesDesignateAllFourSlots) {
    store_term_mode_value(TM_EMULATION_CLASS, 9);
    // SetUp left Latin-1 in the state record, so Latin-2 in G1 and G2 shows that the mode decides.
    store_term_mode_value(TM_UPS_SET, CS_ISO_LATIN2);
    // A value other than the usual 0 makes it visible that the setup leaves the invocation alone.
    charset_state().gl = 1;
    setup_code_tables();
    const charset_state_record& s = charset_state();
    EXPECT_EQ(1, s.gl);  // invocations unchanged
    EXPECT_EQ(CS_NONE, s.g[0]);
    EXPECT_EQ(CS_ISO_LATIN2, s.g[1]);
    EXPECT_EQ(CS_ISO_LATIN2, s.g[2]);
    EXPECT_EQ(CS_NONE, s.g[3]);
}

}  // namespace
