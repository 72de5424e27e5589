#include "engine/rendition.h"

#include <algorithm>
#include <climits>
#include <cstddef>

#include "engine/color_table.h"
#include "engine/seq_params.h"
#include "engine/charsets.h"
#include "engine/emulator.h"
#include "engine/engine_hooks.h"
#include "engine/screen_planes.h"
#include "engine/term_modes.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"

const uint8_t ansi_color_to_palette[8] = {0, 4, 12, 14, 8, 6, 10, 2};
const uint8_t pc_color_to_palette[17] = {0, 8, 12, 10, 4, 6, 14, 2, 1, 9, 13, 11, 5, 7, 15, 3, 0};

namespace {

constexpr int mode_blink_enable = 31;
constexpr int mode_colors = 33;
constexpr int mode_7bit_chars = 291;

// The "Colors" mode value of the ANSI colour scheme.
constexpr int colors_ansi = 2;
// Sets named by the font selections.
constexpr int charset_ascii = 2;
constexpr int charset_ascii_fixed = 3;
constexpr int charset_cp437 = 33;
// The value of select_erasable_attrs without parameters, and what it keeps.
constexpr int erasable_default = 254;
constexpr int erasable_keep = attr_protected | attr_selected;
constexpr int erasable_all = attr_blink | attr_reverse | attr_underline | attr_bold |
                             attr_invisible | attr_explicit_color;

// The direct colours of the xterm and linux classes are matched against the default shades of
// the 16 palette positions (color_default_palette, 0xBBGGRR).

uint8_t attr = 0;
uint8_t color = 0;
uint8_t reverse_color = 0;
uint8_t ext_a = 0;
uint8_t ext_b = 0;
uint8_t protect_mask = 0;

void reset_rendition_state() {
    attr = color = reverse_color = ext_a = ext_b = protect_mask = 0;
}

bool is_pc_pair_class(int cls) {
    return cls == class_sco_ansi || cls == class_at386 || cls == class_bbs_ansi;
}

bool has_direct_colors(int cls) { return cls == class_linux || cls == class_xterm; }

int bright_palette(int ansi) { return ansi_color_to_palette[ansi & 7] | 1; }

// A colour pair of SCO ANSI: PC colours for the low and the high nibble of a new byte.
int pc_color_pair(int fg, int bg) {
    int value = 0;
    if (fg >= 0 && fg <= 16)
        value |= pc_color_to_palette[fg];
    if (bg >= 0 && bg <= 16)
        value |= pc_color_to_palette[bg] << 4;
    return value;
}

int nearest_palette(int r, int g, int b) {
    int best = 0;
    long best_distance = LONG_MAX;
    for (int i = 0; i < 16; ++i) {
        int pr = color_default_palette[i] & 0xFF;
        int pg = (color_default_palette[i] >> 8) & 0xFF;
        int pb = (color_default_palette[i] >> 16) & 0xFF;
        long d = long(r - pr) * (r - pr) + long(g - pg) * (g - pg) + long(b - pb) * (b - pb);
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

// Palette index of colour n of the 256-colour set: the 16 basic colours, a 6x6x6 cube and a
// ramp of 24 greys.
int palette_of_indexed(int n) {
    if (n < 8)
        return ansi_color_to_palette[n];
    if (n < 16)
        return bright_palette(n - 8);
    if (n < 232) {
        static const int level[6] = {0, 95, 135, 175, 215, 255};
        int k = n - 16;
        return nearest_palette(level[k / 36], level[(k / 6) % 6], level[k % 6]);
    }
    int grey = 8 + 10 * (n - 232);
    return nearest_palette(grey, grey, grey);
}

// The parameters of the sequence being carried out, empty ones read as 0: at most the list's
// own limit, or the one default value of an empty list. Read where the list holds them: SGR
// comes with nearly every change of colour the host makes.
class ParamList {
public:
    ParamList()
        : values_(seq_param_values()),
          count_(static_cast<std::size_t>(std::clamp(seq_param_count(), 0, seq_max_params))) {}
    ParamList(const ParamList&) = delete;
    ParamList& operator=(const ParamList&) = delete;
    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // The default of an empty list.
    void set_default(int v) {
        default_ = v;
        values_ = &default_;
        count_ = 1;
    }
    int operator[](std::size_t i) const { return std::max(values_[i], 0); }

private:
    const int* values_;
    std::size_t count_;
    int default_ = 0;
};

// Reads the sub-parameters of 38 or 48 from position i (the 5 or 2 selector); answers the
// palette index, or -1 when they are incomplete or out of range. i moves past what was read.
int direct_color(const ParamList& p, std::size_t& i) {
    if (i + 1 >= p.size())
        return -1;
    int kind = p[++i];
    if (kind == 5) {
        if (i + 1 >= p.size())
            return -1;
        int n = p[++i];
        return n <= 255 ? palette_of_indexed(n) : -1;
    }
    if (kind == 2) {
        if (i + 3 >= p.size()) {
            i = p.size() - 1;
            return -1;
        }
        int r = p[++i], g = p[++i], b = p[++i];
        if (r > 255 || g > 255 || b > 255)
            return -1;
        return nearest_palette(r, g, b);
    }
    return -1;
}

// Steps i over the colour of an extended form 38 or 48 (";5;n" or ";2;r;g;b") that stands at
// i, as far as the list holds it; false when the parameter after i starts no such colour.
bool skip_extended_color(const ParamList& p, std::size_t& i) {
    if (i + 1 >= p.size() || (p[i + 1] != 5 && p[i + 1] != 2))
        return false;
    const std::size_t length = p[i + 1] == 5 ? 2 : 4;
    i = std::min(i + length, p.size() - 1);
    return true;
}

void set_fg(uint8_t& value, int index) {
    value = static_cast<uint8_t>((value & 0xF0) | (index & 0x0F));
}

void set_bg(uint8_t& value, int index) {
    value = static_cast<uint8_t>((value & 0x0F) | ((index & 0x0F) << 4));
}

void select_font(int parameter) {
    if (parameter == 10) {
        int g0 = (!is_term_mode_on(TM_EIGHT_BIT_DATA) || is_term_mode_on(mode_7bit_chars))
                     ? get_setup_value(SK_NRC_SET)
                     : charset_ascii;
        const int ups = get_setup_value(SK_UPS_SET);
        set_charset_state(0, 2, g0, -1, ups, ups, 0);
    } else if (parameter == 11) {
        set_charset_state(0, 2, charset_ascii, -1, charset_cp437, -1, 1);
    } else {
        // The high bit of every byte is toggled before the PC character is looked up: the
        // lower half reads the upper half of code page 437 and the upper half reads the lower
        // half, the PC's control-code glyphs included.
        set_charset_state(2, 3, charset_ascii, -1, charset_cp437, charset_ascii_fixed, 2);
    }
}

}  // namespace

static const ProcessStateReset reset_rendition{&reset_rendition_state};

int get_cur_attr() { return attr; }
void cur_attr(int value) { attr = static_cast<uint8_t>(value); }
void clear_cur_attr() { attr = 0; }
void clear_cur_attr_bits(int mask) { attr &= static_cast<uint8_t>(mask); }
void set_cur_attr_bits(int bits) { attr |= static_cast<uint8_t>(bits); }
void attr_blink_on() { attr |= attr_blink; }
void attr_blink_off() { attr &= static_cast<uint8_t>(~attr_blink); }
void attr_reverse_on() { attr |= attr_reverse; }
void attr_reverse_off() { attr &= static_cast<uint8_t>(~attr_reverse); }
void attr_underline_on() { attr |= attr_underline; }
void attr_underline_off() { attr &= static_cast<uint8_t>(~attr_underline); }
void attr_bold_on() { attr |= attr_bold; }
void attr_bold_off() { attr &= static_cast<uint8_t>(~attr_bold); }
void attr_invisible_on() { attr |= attr_invisible; }
void attr_invisible_off() { attr &= static_cast<uint8_t>(~attr_invisible); }
void attr_protect_on() { attr |= attr_protected; }
void attr_protect_off() { attr &= static_cast<uint8_t>(~attr_protected); }

int get_cur_color() { return color; }
void cur_color(int value) { color = static_cast<uint8_t>(value); }
int get_cur_reverse_color() { return reverse_color; }
void cur_reverse_color(int value) { reverse_color = static_cast<uint8_t>(value); }
void set_cur_color_index(int value) { cur_color(value); }
int get_cur_color_index() { return color; }

void reset_cur_colors() {
    color = static_cast<uint8_t>(normal_color_byte());
    reverse_color = static_cast<uint8_t>(swap_nibbles(color));
}

int get_cur_ext_a() { return ext_a; }
void cur_ext_a(int value) { ext_a = static_cast<uint8_t>(value); }
void clear_cur_ext_a() { ext_a = 0; }
int get_cur_ext_b() { return ext_b; }
void cur_ext_b(int value) { ext_b = static_cast<uint8_t>(value); }
void clear_cur_ext_b() { ext_b = 0; }
void set_cur_ext_b_index(int value) { cur_ext_b(value); }
int get_cur_ext_b_index() { return ext_b; }

int get_protect_mask() { return protect_mask; }
void set_protect_mask(int value) { protect_mask = static_cast<uint8_t>(value); }

void blink_enable_on() { set_term_mode(mode_blink_enable); }
void blink_enable_off() { reset_term_mode(mode_blink_enable); }

void select_graphic_rendition() {
    int cls = get_term_mode(TM_EMULATION_CLASS);
    if (seq_prefix_is_equals() && seq_param_at(1) == 90) {
        if (get_term_mode(mode_colors) != colors_ansi) {
            set_term_mode_value(mode_colors, colors_ansi);
            int batch = exchange_batch_flag(0);
            hook::refresh_screen();
            exchange_batch_flag(batch);
        }
        seq_set_prefix(0);
    } else if (!seq_has_no_prefix()) {
        return;
    }

    ParamList p;
    if (p.empty())
        p.set_default(0);

    uint8_t a = attr;
    uint8_t c = color;
    uint8_t rc = reverse_color;
    const bool pair_form = is_pc_pair_class(cls) && p.size() == 3;
    for (std::size_t i = 0; i < p.size(); ++i) {
        int v = p[i];
        bool colour_change = false;
        // The colours come first: they are most of what hosts send, and a jump through the
        // switch's table for each would be mispredicted.
        if (static_cast<unsigned>(v - 30) < 8u) {
            a |= attr_explicit_color;
            set_fg(c, ansi_color_to_palette[v - 30]);
            rc = static_cast<uint8_t>(swap_nibbles(c));
            continue;
        }
        if (static_cast<unsigned>(v - 40) < 8u) {
            a |= attr_explicit_color;
            set_bg(c, ansi_color_to_palette[v - 40]);
            rc = static_cast<uint8_t>(swap_nibbles(c));
            continue;
        }
        switch (v) {
        case 0:
            a &= attr_protected | attr_selected;
            if (cls != class_sco_ansi && cls != class_at386) {
                c = static_cast<uint8_t>(normal_color_byte());
                rc = static_cast<uint8_t>(swap_nibbles(c));
            }
            break;
        case 1:
            a |= attr_bold;
            break;
        case 2:
            if (pair_form && i == 0) {
                a |= attr_explicit_color;
                c = static_cast<uint8_t>(pc_color_pair(p[1], p[2]));
                i = p.size();
            } else if (p.size() == 1) {
                a &= static_cast<uint8_t>(~attr_bold);
            }
            break;
        case 4:
            a |= attr_underline;
            break;
        case 5:
            a |= attr_blink;
            break;
        case 7:
            if (pair_form && i == 0) {
                a |= attr_explicit_color;
                rc = static_cast<uint8_t>(pc_color_pair(p[1], p[2]));
                i = p.size();
            } else {
                a |= attr_reverse;
            }
            break;
        case 8:
            a |= attr_invisible;
            break;
        case 10:
        case 11:
        case 12:
            select_font(v);
            break;
        case 22:
            a &= static_cast<uint8_t>(~attr_bold);
            break;
        case 24:
            a &= static_cast<uint8_t>(~attr_underline);
            break;
        case 25:
            a &= static_cast<uint8_t>(~attr_blink);
            break;
        case 27:
            a &= static_cast<uint8_t>(~attr_reverse);
            break;
        case 28:
            a &= static_cast<uint8_t>(~attr_invisible);
            break;
        case 38:
        case 48:
            if (has_direct_colors(cls)) {
                int index = direct_color(p, i);
                if (index < 0)
                    break;
                a |= attr_explicit_color;
                v == 38 ? set_fg(c, index) : set_bg(c, index);
            } else if (skip_extended_color(p, i)) {
                // Hosts send the extended colours whatever the terminal: this class has no
                // colour to show for them, and their numbers are no renditions of their own.
                break;
            } else {
                a |= attr_explicit_color | attr_underline;
                v == 38 ? set_fg(c, ansi_color_to_palette[7]) : set_bg(c, ansi_color_to_palette[0]);
            }
            colour_change = true;
            break;
        case 39:
            a |= attr_explicit_color;
            a &= static_cast<uint8_t>(~attr_underline);
            set_fg(c, ansi_color_to_palette[7]);
            colour_change = true;
            break;
        case 49:
            a |= attr_explicit_color;
            a &= static_cast<uint8_t>(~attr_underline);
            set_bg(c, ansi_color_to_palette[0]);
            colour_change = true;
            break;
        default:
            if (has_direct_colors(cls) && v >= 90 && v <= 97) {
                a |= attr_explicit_color;
                set_fg(c, bright_palette(v - 90));
                colour_change = true;
            } else if (has_direct_colors(cls) && v >= 100 && v <= 107) {
                a |= attr_explicit_color;
                set_bg(c, bright_palette(v - 100));
                colour_change = true;
            }
            break;
        }
        if (colour_change)
            rc = static_cast<uint8_t>(swap_nibbles(c));
    }
    attr = a;
    color = c;
    reverse_color = rc;
}

void set_colors_private(int kind) {
    if (!seq_prefix_is_equals() || seq_param_count() > 1)
        return;
    int n = seq_param_count() == 0 ? 0 : seq_param_at(1);
    if (n < 0)
        return;
    int index = pc_color_to_palette[n % 16];
    switch (kind) {
    case 0:
        set_fg(color, index);
        break;
    case 1:
        set_bg(color, index);
        break;
    case 2:
        set_fg(reverse_color, index);
        break;
    case 3:
        set_bg(reverse_color, index);
        break;
    default:
        return;
    }
    attr |= attr_explicit_color;
}

void select_char_protection() {
    if (is_term_mode_on(TM_VT100_COMPATIBLE) || !seq_has_no_prefix() || seq_param_count() > 1)
        return;
    int v = seq_param_count() == 0 ? 0 : seq_param_at(1);
    if (v == 0 || v == 2 || v < 0)
        attr_protect_off();
    else if (v == 1)
        attr_protect_on();
}

void select_erasable_attrs() {
    if (is_term_mode_on(TM_VT100_COMPATIBLE) || !seq_has_no_prefix())
        return;
    ParamList p;
    if (p.empty())
        p.set_default(erasable_default);
    int mask = protect_mask;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const int v = p[i];
        switch (v) {
        case 0: mask |= erasable_all; break;
        case 1: mask |= attr_bold; break;
        case 4: mask |= attr_underline; break;
        case 5: mask |= attr_blink; break;
        case 7: mask |= attr_reverse; break;
        case 8: mask |= attr_invisible; break;
        case 22: mask &= ~attr_bold; break;
        case 24: mask &= ~attr_underline; break;
        case 25: mask &= ~attr_blink; break;
        case 27: mask &= ~attr_reverse; break;
        case 28: mask &= ~attr_invisible; break;
        case erasable_default: mask &= erasable_keep; break;
        default: break;
        }
    }
    protect_mask = static_cast<uint8_t>(mask);
}
