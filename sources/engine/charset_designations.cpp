#include "engine/charset_designations.h"

#include <cstring>

#include "engine/soft_fonts.h"
#include "engine/engine_hooks.h"
#include "engine/seq_params.h"
#include "engine/charsets.h"
#include "engine/emulator.h"
#include "engine/term_modes.h"
#include "settings/initial_values.h"
#include "settings/process_state.h"
#include "settings/settings_store.h"
#include "settings/setup_keys.h"

namespace {

// Terminal modes read here beside those of term_modes.h.
constexpr int mode_soft_fonts = 175;
constexpr int mode_lock_nrc_set = 320;

struct FinalEntry {
    const char* final_string;
    Charset_Code code;
};

// The final strings of the designations (after the intermediate that names the G set).
const FinalEntry finals_94[] = {
    {"B", CS_ASCII},           {"&4", CS_DEC_CYRILLIC},      {"A", CS_BRITISH},
    {"4", CS_DUTCH},           {"5", CS_FINNISH},            {"C", CS_FINNISH},
    {"R", CS_FRENCH},          {"9", CS_CANADIAN_FRENCH},    {"Q", CS_CANADIAN_FRENCH},
    {"K", CS_GERMAN},          {"\"?", CS_DEC_GREEK},        {"\">", CS_GREEK},
    {"\"4", CS_DEC_MULTINATIONAL},                           {"%=", 79},
    {"Y", CS_ITALIAN},         {"`", CS_NORWEGIAN},          {"6", CS_NORWEGIAN},
    {"E", CS_NORWEGIAN},       {"%6", CS_PORTUGUESE},        {"&5", CS_RUSSIAN},
    {"%3", CS_NATIONAL},       {"Z", CS_SPANISH},            {"7", CS_SWEDISH},
    {"H", CS_SWEDISH},         {"=", CS_SWISS},              {"%0", CS_ISO_LATIN5},
    {"%2", CS_TURKISH},        {"0", CS_DEC_SPECIAL_GRAPHICS}, {"%5", CS_DEC_MULTINATIONAL},
    {">", CS_DEC_TECHNICAL},   {"<", CS_UPSS},               {"w", CS_GRAPHICS_W},
    {"c", CS_GRAPHICS_C},      {"v", CS_PC_SYMBOLS_V},       {"u", CS_ACCENTED_U},
    {nullptr, 0},
};

const FinalEntry finals_96[] = {
    {"A", CS_ISO_LATIN1},  {"B", CS_ISO_LATIN2},   {"F", CS_ISO_GREEK},
    {"M", CS_ISO_LATIN5},  {"L", CS_ISO_CYRILLIC}, {"<", CS_UPSS},
    {"w", CS_GRAPHICS_W},  {"c", CS_GRAPHICS_C},   {"v", CS_PC_SYMBOLS_V},
    {"u", CS_ACCENTED_U},  {nullptr, 0},
};

// The user-preferred supplemental sets, for the assignment and the report.
const FinalEntry finals_upss[] = {
    {"%5", CS_DEC_MULTINATIONAL}, {"\"?", CS_DEC_GREEK},  {"&4", CS_DEC_CYRILLIC},
    {"A", CS_ISO_LATIN1},         {"B", CS_ISO_LATIN2},   {"F", CS_ISO_GREEK},
    {"M", CS_ISO_LATIN5},         {"L", CS_ISO_CYRILLIC}, {nullptr, 0},
};

constexpr char unknown_final[] = "<";

SoftFontHeader header{};
char font_name[soft_font_name_max + 1] = {};

void reset_designation_state() {
    header = SoftFontHeader{};
    font_name[0] = 0;
}

const ProcessStateReset reset_designations{&reset_designation_state};

Charset_Code lookup_final(const FinalEntry* table, const char* final_string) {
    for (const FinalEntry* e = table; e->final_string; ++e)
        if (std::strcmp(e->final_string, final_string) == 0)
            return e->code;
    return -1;
}

const char* final_of_code(const FinalEntry* table, Charset_Code code) {
    for (const FinalEntry* e = table; e->final_string; ++e)
        if (e->code == code)
            return e->final_string;
    return nullptr;
}

bool offered_as_national_set(Charset_Code code) {
    return _get_param_string(code, national_set_table) != nullptr;
}

// The Hebrew edition reads single-character finals of 94-sets as direction switches. True when
// the designation was one of them.
bool hebrew_designation(int g, const char* final_string) {
    if (get_edition_code() != 0 || std::strlen(final_string) != 1)
        return false;
    const char f = final_string[0];
    if (g == 1) {
        if (f == '1') {
            set_term_mode(TM_RIGHT_TO_LEFT_SCREEN);
            set_term_mode(TM_HEBREW);
            return true;
        }
        if (f == '2') {
            reset_term_mode(TM_RIGHT_TO_LEFT_SCREEN);
            return true;
        }
        if (f == 'B') {
            designate_charset(1, CS_ASCII);
            reset_term_mode(TM_RIGHT_TO_LEFT_SCREEN);
            return true;
        }
    } else if (g == 0 && f == '1') {
        designate_charset(0, CS_ASCII);
        return true;
    }
    return false;
}

// A parameter of the soft-font header: missing and empty count as 0.
int header_param(int n) { return seq_param_at(n) < 0 ? 0 : seq_param_at(n); }

bool check_soft_font_header(SoftFontHeader* h) {
    const int count = seq_param_count();
    if (count < 3 || count > 8 || !seq_has_no_prefix())
        return false;
    h->font_number = header_param(1);
    h->first_char = header_param(2);
    h->erase_control = header_param(3);
    h->cell_width = header_param(4);
    h->font_width = header_param(5);
    h->text_or_full = header_param(6);
    h->cell_height = header_param(7);
    h->set_size = header_param(8);
    if (h->font_number > 1 || h->first_char > 95 || h->erase_control > 2)
        return false;
    h->first_char += 32;
    switch (h->font_width) {
        case 0:
        case 1:
        case 11:
        case 21: h->font_width = 1; break;
        case 2:
        case 12:
        case 22: h->font_width = 2; break;
        default: return false;
    }
    if (h->text_or_full == 0)
        h->text_or_full = 1;
    else if (h->text_or_full > 2)
        return false;
    if (h->cell_height == 0)
        h->cell_height = 16;
    else if (h->cell_height > 16)
        return false;
    switch (h->cell_width) {
        case 0: h->cell_width = h->font_width == 2 ? 6 : 10; break;
        case 2:
        case 3:
            h->cell_width += 3;
            h->cell_height = 10;
            break;
        case 10:
            if (h->erase_control == 0)
                return false;
            break;
        default:
            if (h->cell_width < 4 || h->cell_width > 9)
                return false;
            break;
    }
    if (h->set_size > 1)
        return false;
    if (h->font_width == 2 && (h->cell_width > 7 || (h->text_or_full == 1 && h->cell_width <= 5)))
        return false;
    return true;
}

}  // namespace

void designate94_g0() { designate_from_final(0, 94); }
void designate94_g1() { designate_from_final(1, 94); }
void designate94_g2() { designate_from_final(2, 94); }
void designate94_g3() { designate_from_final(3, 94); }
void designate96_g1() { designate_from_final(1, 96); }

void designate96_g2() {
    if (is_vt2xx_class(get_term_mode(TM_EMULATION_CLASS)))
        designate_from_final(2, 96);
}

void designate96_g3() {
    if (is_vt2xx_class(get_term_mode(TM_EMULATION_CLASS)))
        designate_from_final(3, 96);
}

void designate_from_final(int g, int size) {
    const char* text = hook::seq_text_start();
    if (!text || !*text)
        return;
    const char* final_string = text + 1;
    if (size == 94 && hebrew_designation(g, final_string))
        return;
    if (g == 0 && is_term_mode_on(mode_lock_nrc_set))
        return;
    if (is_term_mode_on(mode_soft_fonts) && font_name[0] &&
        std::strcmp(final_string, font_name) == 0) {
        designate_charset(g, CS_SOFT_FONT);
        return;
    }
    const Charset_Code code = charset_of_final(final_string, size);
    if (code < 0)
        return;
    designate_charset(g, code);
    if (g != 0)
        return;
    // In G0 the set becomes the national replacement set when it is ASCII, or a national set
    // on a 7-bit host. ASCII is stored as "None", the setting's own name for it.
    const bool ascii = charset_table(code) == charset_table(CS_ASCII);
    if (ascii || (is_7bit_host() && offered_as_national_set(code))) {
        const Charset_Code national = ascii ? CS_NONE : code;
        set_setup_value(SETUP_KEY_NRC_SET, national);
        charset_set_national_set(national);
        setup_code_tables();
    }
}

const char* charset_name_of(Charset_Code code) {
    // "None" is plain ASCII.
    if (code == CS_NONE)
        code = CS_ASCII;
    if (const char* f = final_of_code(finals_96, code))
        return f;
    if (const char* f = final_of_code(finals_94, code))
        return f;
    return unknown_final;
}

const char* charset_final_of(Charset_Code code) {
    const char* f = final_of_code(finals_upss, code);
    return f ? f : unknown_final;
}

Charset_Code charset_of_final(const char* final_string, int size) {
    if (!final_string)
        return -1;
    return lookup_final(size == 96 ? finals_96 : finals_94, final_string);
}

void csi_report_upss() {
    if (seq_one_param() && (seq_param_at(1) == 0 || seq_param_at(1) == 1))
        hook::seq_begin_string(STRING_UPSS, false);
    else
        hook::seq_skip_string();
}

void dcs_assign_upss(const char* text, int length) {
    if (!hook::seq_string_complete()) {
        hook::seq_skip_string();
        return;
    }
    if (!text || length <= 0)
        return;
    // An unknown set leaves the supplemental set as it was.
    const Charset_Code code = lookup_final(finals_upss, text);
    if (code >= 0)
        set_upss_code(code);
}

void dcs_soft_font_header() {
    SoftFontHeader h{};
    if (!check_soft_font_header(&h)) {
        hook::seq_skip_string();
        return;
    }
    header = h;
    hook::seq_begin_string(STRING_SOFT_FONT, false);
}

void soft_font_parse(const char* text, int length) {
    int i = 0;
    while (i < length && static_cast<unsigned char>(text[i]) >= 0x20 &&
           static_cast<unsigned char>(text[i]) <= 0x2F)
        ++i;
    const bool complete = hook::seq_string_complete();
    if (i >= length || i >= soft_font_name_max) {
        if (!complete)
            hook::seq_skip_string();
        return;
    }
    std::memcpy(font_name, text, static_cast<size_t>(i + 1));
    font_name[i + 1] = 0;
    const char* rest = text + i + 1;
    const int rest_length = length - i - 1;
    if (rest_length <= 0 && !complete) {
        hook::seq_skip_string();
        return;
    }
    const int buffer = soft_font_dual_buffer(header.font_width == 2) ? 1 : 0;
    if (!sys_softfont_exists())
        sys_softfont_init();
    sys_softfont_set_cell_size(buffer, header.cell_height, header.cell_width);
    soft_font_set_download(buffer, header.first_char, header.cell_height, header.cell_width);
    if (!complete)
        hook::seq_begin_string(STRING_SOFT_FONT_DATA, false);
    if (rest_length > 0)
        dcs_soft_font_data(rest, rest_length);
}

void dcs_soft_font_data_piece(const char* text, int length) {
    // The glyph store refuses data that begin with ESC (the end of the font); the parser
    // never hands such a piece over, as ESC ends the string before it.
    if (!dcs_soft_font_data(text, length))
        return;
    if (!hook::seq_string_complete())
        hook::seq_begin_string(STRING_SOFT_FONT_DATA, false);
}

const SoftFontHeader& soft_font_header() { return header; }

const char* soft_font_name() { return font_name; }
