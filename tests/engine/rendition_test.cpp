/*
 * Checks how parameter strings change the current attributes, colours and protection mask. Each
 * case sets a known starting state, clears and parses the parameters, calls one handler and reads
 * the state back. Since that state is global and a handler may leave it alone, the starting values
 * matter as much as the expected ones: many rows assert that nothing changed.
 */
#include "engine/rendition.h"

#include <gtest/gtest.h>

#include "engine/seq_params.h"
#include "screen_fixture.h"
#include "settings/hooks.h"

namespace {

using RenditionTest = ScreenTest;

// The class is chosen first because the same parameters mean different things in different
// classes. Clearing before parsing keeps parameters of an earlier case out of this one.
void run_sgr(int cls, const char* params) {
    use_class(cls);
    seq_clear_params();
    seq_parse_params(params);
    select_graphic_rendition();
}

constexpr int kExplicit = attr_explicit_color;

// A colour byte holds the background in its high half and the foreground in its low half. "31;44"
// gives 0x84: red is 4 and blue is 8. The reverse colour has the halves swapped, 0x48. In the PC
// ANSI classes "2;4;1" is a single request for foreground 4 on background 1, and so also gives
// 0x84. Skipping an unsupported "38;5;196" whole matters because its 5 would otherwise switch on
// blinking.
TEST_F(RenditionTest, SelectGraphicRenditionByClass) {
    struct Case {
        int cls;
        const char* params;
        int attr_before;
        int color_before;
        int attr;
        int color;
        int reverse;  // -1: not checked
    };
    const Case cases[] = {
        // SGR 0 keeps protection and selection; it restores colours except in SCO ANSI/AT386.
        {1, "", 0x7F, 0x84, 0x60, 0x02, 0x20},
        {1, "0", 0x7F, 0x84, 0x60, 0x02, 0x20},
        {6, "0", 0x7F, 0x84, 0x60, 0x84, -1},
        {8, "0", 0x01, 0x84, 0x00, 0x84, -1},
        // Colour pairs of the PC ANSI classes.
        {6, "2;4;1", 0, 0x02, kExplicit, 0x84, -1},
        {13, "2;4;1", 0, 0x02, kExplicit, 0x84, -1},
        {1, "2;4;1", 0, 0x02, attr_underline | attr_bold, 0x02, -1},
        {6, "7;2;1", 0, 0x02, kExplicit, 0x02, 0x8C},
        {1, "7", 0, 0x02, attr_reverse, 0x02, -1},
        {1, "2", attr_bold, 0x02, 0, 0x02, -1},
        {1, "1;4;5;8", 0, 0x02,
         attr_bold | attr_underline | attr_blink | attr_invisible, 0x02, -1},
        {1, "22;24;25;27;28", 0x1F, 0x02, 0, 0x02, -1},
        // ANSI colours.
        {1, "31;44", 0, 0x02, kExplicit, 0x84, 0x48},
        {6, "31;44", 0, 0x02, kExplicit, 0x84, 0x48},
        {1, "38", 0, 0x84, kExplicit | attr_underline, 0x82, 0x28},
        {1, "48", 0, 0x84, kExplicit | attr_underline, 0x04, 0x40},
        {1, "39", attr_underline, 0x84, kExplicit, 0x82, -1},
        {1, "49", attr_underline, 0x84, kExplicit, 0x04, -1},
        // A lone SGR 38 keeps its own meaning outside the linux and xterm classes; an
        // extended colour there is skipped whole.
        {1, "38;5;196", 0, 0x00, 0, 0x00, -1},
        {6, "38;5;196", 0, 0x00, 0, 0x00, -1},
        {1, "91", 0, 0x02, 0, 0x02, -1},
        // Extended and bright colours of the linux and xterm classes.
        {21, "38;5;196", 0, 0x00, kExplicit, 0x05, 0x50},
        {17, "38;5;196", 0, 0x00, kExplicit, 0x05, 0x50},
        {21, "48;5;21", 0, 0x00, kExplicit, 0x90, 0x09},
        {17, "48;5;21", 0, 0x00, kExplicit, 0x90, 0x09},
        {21, "38;2;0;128;0", 0, 0x00, kExplicit, 0x0C, -1},
        {17, "38;2;0;128;0", 0, 0x00, kExplicit, 0x0C, -1},
        {21, "91", 0, 0x00, kExplicit, 0x05, -1},
        {17, "104", 0, 0x00, kExplicit, 0x90, -1},
        {21, "38;5;1;4", 0, 0x00, kExplicit | attr_underline, 0x04, -1},
        {21, "38;5", 0, 0x00, 0, 0x00, -1},
        {21, "38;2;1;2", 0, 0x00, 0, 0x00, -1},
        {21, "38;5;300;1", 0, 0x00, attr_bold, 0x00, -1},
        {21, "48;5;244", 0, 0x00, kExplicit, 0x10, -1},
    };
    for (const Case& c : cases) {
        cur_attr(c.attr_before);
        cur_color(c.color_before);
        // Zeroed so that an expected reverse colour can only come from this row's sequence and not
        // from an earlier one.
        cur_reverse_color(0);
        run_sgr(c.cls, c.params);
        std::string what = std::string("class ") + std::to_string(c.cls) + " SGR " + c.params;
        EXPECT_EQ(get_cur_attr(), c.attr) << what;
        EXPECT_EQ(get_cur_color(), c.color) << what;
        if (c.reverse >= 0) {
            EXPECT_EQ(get_cur_reverse_color(), c.reverse) << what;
        }
    }
}

TEST_F(RenditionTest, PrefixesOfSelectGraphicRendition) {
    cur_attr(attr_bold);
    // Bold is the witness: a plain SGR 0 would clear it, so its survival shows that the prefixed
    // form was ignored.
    run_sgr(1, "?0");
    EXPECT_EQ(get_cur_attr(), attr_bold) << "a ? prefix changes nothing";
    run_sgr(1, "=1");
    EXPECT_EQ(get_cur_attr(), attr_bold) << "= without 90 changes nothing";

    // Mode 33 already has the value that 90 selects, so no refresh is due. The parameter after 90
    // is still handled as ordinary SGR: 4 adds underline to the bold already set, and the prefix
    // is back to 0.
    store_term_mode_value(33, 2);
    hooks_reset_log();
    run_sgr(1, "=90;4");
    EXPECT_EQ(seq_prefix(), 0);
    EXPECT_EQ(get_cur_attr(), attr_bold | attr_underline);
    EXPECT_EQ(hook_call_count("refresh_screen"), 0);

    // Now the mode really changes, so exactly one refresh is expected, counted from the log reset
    // above. The batch flag is raised beforehand to show that it comes through the refresh
    // unchanged; the final exchange reads it and lowers it again.
    store_term_mode_value(33, 0);
    exchange_batch_flag(1);
    run_sgr(1, "=90");
    EXPECT_EQ(get_term_mode(33), 2);
    EXPECT_EQ(hook_call_count("refresh_screen"), 1);
    EXPECT_EQ(exchange_batch_flag(0), 1) << "host-batch flag restored";
}

// The kind selects which half changes: 0 and 1 are the normal foreground and background, 2 and 3
// those of the reverse colour. PC colour numbers are translated on the way, so "=1" stores 8. An
// empty value counts as 0, but two parameters or a missing = leave both colours as they were.
TEST_F(RenditionTest, PrivateColours) {
    struct Case {
        const char* params;
        int kind;
        int color;
        int reverse;
    };
    const Case cases[] = {
        {"=20", 1, 0x42, 0x00},  // PC colour 4 (red) as background
        {"=1", 0, 0x08, 0x00},
        {"=2", 2, 0x02, 0x0C},
        {"=15", 3, 0x02, 0x30},
        {"=", 0, 0x00, 0x00},
        {"=1;2", 0, 0x02, 0x00},
        {"1", 0, 0x02, 0x00},
        {"=;", 0, 0x02, 0x00},
    };
    for (const Case& c : cases) {
        cur_attr(0);
        cur_color(0x02);
        cur_reverse_color(0);
        seq_clear_params();
        seq_parse_params(c.params);
        set_colors_private(c.kind);
        EXPECT_EQ(get_cur_color(), c.color) << c.params;
        EXPECT_EQ(get_cur_reverse_color(), c.reverse) << c.params;
    }
}

TEST_F(RenditionTest, CharacterProtectionAndErasableAttributes) {
    struct Case {
        const char* params;
        int attr_before;
        int attr;
    };
    // Only a lone 1 sets protection, and an empty value, 0 or 2 clears it. A prefix, an extra
    // parameter or an unknown value does not set it.
    const Case protection[] = {
        {"1", 0, attr_protected}, {"", attr_protected, 0}, {"2", attr_protected, 0},
        {"0", attr_protected, 0}, {"3", 0, 0},              {"?1", 0, 0},
        {"1;1", 0, 0},
    };
    for (const Case& c : protection) {
        cur_attr(c.attr_before);
        seq_clear_params();
        seq_parse_params(c.params);
        select_char_protection();
        EXPECT_EQ(get_cur_attr(), c.attr) << "DECSCA " << c.params;
    }
    store_term_mode_on(TM_VT100_COMPATIBLE);
    cur_attr(0);
    seq_clear_params();
    seq_parse_params("1");
    select_char_protection();
    EXPECT_EQ(get_cur_attr(), 0) << "ignored in VT100 mode";
    // Switched off again so that the erasable attribute cases below don't run in VT100 mode.
    store_term_mode_off(TM_VT100_COMPATIBLE);

    struct MaskCase {
        const char* params;
        int before;
        int mask;
    };
    // Parameters are applied from left to right. A 0 sets all of 0x9F, while an empty list clears
    // those bits and leaves 0x60 of 0xFF. In the longest row 0 gives 0x9F, then 24 removes 0x04
    // and 25, 27 and 28 remove 0x13 between them, which leaves 0x88.
    const MaskCase masks[] = {
        {"", 0xFF, 0x60},    {"1;4", 0, 0x0C},  {"0", 0, 0x9F},
        {"5;7;8", 0, 0x13},  {"22", 0x0F, 0x07}, {"0;24;25;27;28", 0, 0x88},
        {"?1", 0, 0},
    };
    for (const MaskCase& c : masks) {
        set_protect_mask(c.before);
        seq_clear_params();
        seq_parse_params(c.params);
        select_erasable_attrs();
        EXPECT_EQ(get_protect_mask(), c.mask) << "erasable " << c.params;
    }
}

}  // namespace
