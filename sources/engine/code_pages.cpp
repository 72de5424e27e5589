#include "engine/code_pages.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "engine/charsets.h"
#include "engine/code_page_tables.h"
#include "engine/term_modes.h"
#include "settings/settings_store.h"

using namespace code_page_data;

namespace {

// EBCDIC 0x00-0x3F: the controls keep their codes except DUP and the field mark, which show as
// their symbols; 0x20-0x3F are blanks. The 5250 form leaves 0x39 as 0.
constexpr int kDupCode = 522;
constexpr int kFieldMarkCode = 521;

struct ControlTables {
    internal_code display[64];
    internal_code display_5250[64];
    ControlTables() {
        for (int b = 0; b < 64; ++b)
            display[b] = b < 0x20 ? b : kBlankCode;
        display[0x1C] = kDupCode;
        display[0x1E] = kFieldMarkCode;
        std::memcpy(display_5250, display, sizeof display);
        display_5250[0x39] = 0;
    }
};
const ControlTables kControlTables;

// The PC symbols that stand for the control codes 0-31 on the screen.
struct GlyphTables {
    internal_code dos[32];
    internal_code siemens[32];
    GlyphTables() {
        static const internal_code kHigh[] = {182, 167, 662, 663, 764, 766,
                                              765, 763, 668, 669, 670, 671};
        dos[0] = 0;
        for (int c = 1; c <= 19; ++c)
            dos[c] = 640 + c;
        for (int c = 20; c <= 31; ++c)
            dos[c] = kHigh[c - 20];
        std::memcpy(siemens, dos, sizeof dos);
        siemens[0] = 183;
    }
};
const GlyphTables kGlyphTables;
// The PC symbol the code pages draw for DEL (U+2302 HOUSE).
constexpr internal_code kPcHouseCode = 666;

// CCSIDs that reuse the table of another CCSID (and then get the euro, section or Ukrainian
// rule of load_ebcdic_tables).
struct CcsidBase {
    int ccsid;
    int base;
};
const CcsidBase kCcsidBases[] = {
    {1140, 37},   {1141, 273},  {1142, 277},  {1143, 278},  {1144, 280},  {1145, 284},
    {1146, 285},  {1147, 297},  {1148, 500},  {1149, 871},  {1153, 870},  {1155, 1026},
    {1156, 1112}, {1157, 1122}, {1025, 880},  {1123, 880},  {1154, 880},  {1158, 880},
    {259, 37},
};

// CCSID 259: CCSID 037 with box drawing in place of eleven characters.
struct ByteCode {
    int byte;
    internal_code code;
};
const ByteCode kCcsid259Boxes[] = {
    {0x8A, 594}, {0x8B, 565}, {0x8C, 582}, {0x8D, 558}, {0x9A, 567}, {0x9B, 559},
    {0x9C, 568}, {0xAA, 596}, {0xAB, 566}, {0xAC, 583}, {0xAD, 556},
};

struct CcsidNumber {
    int ccsid;
    int number;
};
const CcsidNumber kCcsidNumbers[] = {
    {423, 218},   {424, 941},   {803, 1147},  {836, 1174},  {838, 1395},  {1160, 1395},
    {870, 959},   {875, 925},   {880, 960},   {924, 1353},  {1025, 1150}, {1026, 1152},
    {1047, 103},  {1112, 1035}, {1122, 1037}, {1123, 1023}, {1153, 1375}, {1154, 1381},
    {1155, 1378}, {1156, 1393}, {1157, 1391}, {1158, 1388}, {1166, 1441},
};
constexpr int kDefaultCcsidNumber = 697;

constexpr int kCurrencySignCode = 164;
constexpr int kEuroCode = 682;
constexpr int kSectionSignCode = 167;

// ebcdic_loaded values of the Hebrew edition's tables, apart from every CCSID.
constexpr int kHebrewTableBase = 100000;

bool hebrew_edition(const Convert* cv) { return cv && cv->hebrew_edition; }

int emulation_class() { return get_term_mode(TM_EMULATION_CLASS); }

bool is_ibm_host_class(int cls) { return cls == CLASS_IBM_3270 || cls == CLASS_IBM_5250; }

const uint16_t* ebcdic_source(int ccsid) {
    for (int i = 0; i < ebcdic_source_count; ++i)
        if (ebcdic_sources[i].ccsid == ccsid)
            return ebcdic_sources[i].table;
    return nullptr;
}

int ebcdic_base_ccsid(int ccsid) {
    if (ebcdic_source(ccsid))
        return ccsid;
    for (const CcsidBase& b : kCcsidBases)
        if (b.ccsid == ccsid)
            return b.base;
    return 37;
}

// The Hebrew edition's EBCDIC tables: 5250 always uses the CCSID 424 layout; 3270 follows
// "Use-3270-New-Code" (0 the old code, 1 the 424 layout, 2 the bulletin code, which has the
// 424 layout with the dollar at 0x5B) and "Hebrew-3270-dollar-5B".
struct HebrewChoice {
    bool new_layout;
    bool dollar_5b;
    int id() const { return kHebrewTableBase + (new_layout ? 2 : 0) + (dollar_5b ? 1 : 0); }
};

HebrewChoice hebrew_choice(bool is_5250) {
    if (is_5250)
        return {true, true};
    int code = get_term_mode(TM_3270_NEW_CODE);
    if (code == 2)
        return {true, true};
    return {code == 1, is_term_mode_on(TM_HEBREW_3270_DOLLAR)};
}

void swap_codes(internal_code* table, internal_code a, internal_code b) {
    for (int i = 0x40; i < 256; ++i) {
        if (table[i] == a)
            table[i] = b;
        else if (table[i] == b)
            table[i] = a;
    }
}

// The PC code page that follows the supplemental set; may send the GR code back to Latin-1.
Charset_Code pc_page_for_supplemental(Charset_Code upss, Charset_Code* gr_code) {
    switch (upss) {
    case 20: case 26: case 35: case 40: return CS_CP1253;
    case 21: case 25: case 37: case 38: case 43: case 50: case 51: return CS_CP1251;
    case 23: case 34: case 41: return CS_CP1250;
    case 24: case 28: case 29: case 36: return CS_CP1257;
    case 27: case 44: return CS_CP1254;
    case 47: return CS_CP1255;
    case 54: case 55: case 57: case 58: case 59: case 60: case 61: return upss;
    default: break;
    }
    if (upss == 42 || upss == 52 || upss == 53 || upss == 56 || upss < 19 || upss > 61)
        *gr_code = CS_ISO_LATIN1;
    return CS_CP1252;
}

// The PC code page that follows the national set; may send the GL code back to ASCII.
Charset_Code pc_page_for_national(Charset_Code national, Charset_Code* gl_code) {
    switch (national) {
    case CS_FINNISH: case CS_SWEDISH: return CS_CP1257;
    case CS_TURKISH: return CS_CP1254;
    case CS_GREEK: return CS_CP1253;
    case CS_RUSSIAN: return CS_CP1251;
    case CS_SLOVENIAN: return CS_CP1250;
    default: break;
    }
    if (national == CS_BULGARIAN || national == 79 || national == 80 || national < CS_NONE ||
        national > CS_SLOVENIAN)
        *gl_code = CS_ASCII;
    return CS_CP1252;
}

Charset_Code pc_page_for_ccsid(int ccsid) {
    switch (ccsid) {
    case 1112: case 1156: return CS_CP1257;
    case 423: case 875: return CS_CP1253;
    case 424: return CS_CP1255;
    case 870: case 1153: return CS_CP1250;
    case 880: case 1025: case 1123: case 1154: case 1158: return CS_CP1251;
    case 1026: case 1155: return CS_CP1254;
    case 1166: return CS_CP1251_KAZAKH;
    default: return CS_CP1252;
    }
}

// The linux console's line-drawing set: DEC special graphics with the console's arrows and
// solid block at "+", ",", "-", "." and "0", which the linux terminfo entry draws with.
ByteTable linux_line_drawing() {
    static const auto table = [] {
        std::array<uint16_t, 128> t{};
        std::copy(gl_dec_special_graphics, gl_dec_special_graphics + 128, t.begin());
        t['+'] = static_cast<uint16_t>(unicode_to_internal(0x2192));
        t[','] = static_cast<uint16_t>(unicode_to_internal(0x2190));
        t['-'] = static_cast<uint16_t>(unicode_to_internal(0x2191));
        t['.'] = static_cast<uint16_t>(unicode_to_internal(0x2193));
        t['0'] = static_cast<uint16_t>(unicode_to_internal(0x2588));
        return t;
    }();
    return table.data();
}

bool is_wyse_like_class(int cls) { return cls == 9 || cls == 12 || cls == 19 || cls == 20; }

bool uses_default_charset_state(int cls) { return cls == 6 || cls == 7 || cls == 8 || cls == 13; }

}  // namespace

ByteTable charset_table(Charset_Code code) {
    const Convert* cv = convert_object();
    switch (code) {
    case CS_ASCII: case CS_NONE: case CS_BULGARIAN: case 79: case 80: case 83:
        if (hebrew_edition(cv) && is_term_mode_on(TM_HEBREW) &&
            (is_7bit_host() || emulation_class() == CLASS_DATA_GENERAL))
            return gl_hebrew_7bit;
        return ascii_table();
    case CS_ASCII_FIXED: return ascii_table();
    case CS_DEC_SPECIAL_GRAPHICS:
        return emulation_class() == CLASS_LINUX ? linux_line_drawing() : gl_dec_special_graphics;
    case CS_DEC_TECHNICAL: return gl_dec_technical;
    case CS_WYSE_LINE_GRAPHICS: return gl_wyse_line_graphics;
    case CS_WYSE_GRAPHICS_8: return gl_wyse_graphics_8;
    case CS_GRAPHICS_9: return gl_graphics_9;
    case CS_WYSE_GRAPHICS_MODE: return gl_wyse_graphics_mode;
    case CS_SOFT_FONT_11: case CS_SOFT_FONT: return gl_soft_font;
    case CS_DG_LINE_DRAWING: return gl_dg_line_drawing;
    case CS_IBM3151_GRAPHICS: return gl_ibm3151_graphics;
    case CS_GRAPHICS_W: case CS_GRAPHICS_C: return gl_graphics_w_c;
    case CS_ACCENTED_U: return gl_accented_u;
    case CS_PC_SYMBOLS_V: return gl_pc_symbols_v;
    case CS_DEC_MULTINATIONAL: return hebrew_edition(cv) ? gr_dec_mcs_hebrew : gr_dec_mcs;
    case CS_DEC_GREEK: return gr_dec_greek;
    case CS_DEC_CYRILLIC: return gr_dec_cyrillic;
    case CS_ISO_LATIN1: return gr_latin1;
    case CS_ISO_LATIN2: return gr_latin2;
    case CS_ISO_LATIN4: return gr_latin4;
    case CS_ISO_CYRILLIC: return gr_iso_cyrillic;
    case CS_ISO_GREEK: return gr_iso_greek;
    case CS_ISO_LATIN5: return gr_latin5;
    case CS_ISO_LATIN6: return gr_latin6;
    case CS_ISO_LATIN7: return gr_latin7;
    case CS_ISO_LATIN9: return gr_latin9;
    case CS_HP_ROMAN8: return hebrew_edition(cv) ? gr_hp_roman8_hebrew : gr_hp_roman8;
    // No chart of Data General's international set was at hand: Latin-1 stands in for it.
    case CS_DGI: return gr_latin1;
    case CS_CP437: return gr_cp437;
    case CS_CP620: return gr_cp620;
    case CS_CP737: return gr_cp737;
    case CS_CP775: return gr_cp775;
    case CS_CP808: return gr_cp808;
    case CS_CP848: return gr_cp848;
    case CS_CP850: return gr_cp850;
    case CS_CP851: return gr_cp851;
    case CS_CP852: return gr_cp852;
    case CS_CP855: return gr_cp855;
    case CS_CP857: return gr_cp857;
    case CS_CP858: return gr_cp858;
    case CS_CP860: return gr_cp860;
    case CS_CP862: return gr_cp862;
    case CS_CP863: return gr_cp863;
    case CS_CP865: return gr_cp865;
    case CS_CP866: return gr_cp866;
    case CS_CP872: return gr_cp872;
    case CS_CP1250: return gr_cp1250;
    case CS_CP1251: return gr_cp1251;
    case CS_CP1251_KAZAKH: return gr_cp1251_kazakh;
    case CS_CP1252: return gr_cp1252;
    case CS_CP1253: return gr_cp1253;
    case CS_CP1254: return gr_cp1254;
    case CS_CP1255: return gr_cp1255;
    case CS_CP1257: return gr_cp1257;
    case CS_BRITISH: return gl_nrc_british;
    case CS_DUTCH: return gl_nrc_dutch;
    case CS_FINNISH: return gl_nrc_finnish;
    case CS_FRENCH: return gl_nrc_french;
    case CS_CANADIAN_FRENCH: return gl_nrc_canadian_french;
    case CS_GERMAN: return gl_nrc_german;
    case CS_GERMAN_AT: return gl_nrc_german_at;
    case CS_ITALIAN: return gl_nrc_italian;
    case CS_NORWEGIAN: return gl_nrc_norwegian;
    case CS_PORTUGUESE: return gl_nrc_portuguese;
    case CS_SPANISH: return gl_nrc_spanish;
    case CS_SWEDISH: return gl_nrc_swedish;
    case CS_SWISS: return gl_nrc_swiss;
    case CS_TURKISH: return gl_nrc_turkish;
    case CS_GREEK: return gl_nrc_greek;
    case CS_SLOVENIAN: return gl_nrc_slovenian;
    // The Russian set of the final "&5" is the 7-bit KOI-7, not a table of Latin letters.
    case CS_RUSSIAN: return gl_nrc_russian;
    default: return gr_latin1;  // codes without a set of their own
    }
}

ByteTable pc_gr_table(Charset_Code code) {
    switch (code) {
    case CS_CP1250: return gr_cp1250;
    case CS_CP1251: return gr_cp1251;
    case CS_CP1251_KAZAKH: return gr_cp1251_kazakh;
    case CS_CP1253: return gr_cp1253;
    case CS_CP1254: return gr_cp1254;
    case CS_CP1255: return gr_cp1255;
    case CS_CP1257: return gr_cp1257;
    default: return gr_cp1252;
    }
}

ByteTable printer_gr_table(Charset_Code code) {
    if (hebrew_edition(convert_object()))
        return gr_cp862;
    switch (code) {
    case CS_CP1250: return gr_cp852;
    case CS_CP1251: case CS_CP1251_KAZAKH: return gr_cp808;
    case CS_CP1253: return gr_cp869;
    case CS_CP1254: return gr_cp857;
    case CS_CP1257: return gr_cp775;
    default: return gr_cp858;
    }
}

void select_pc_tables(Charset_Code code) {
    Convert* cv = convert_object();
    if (!cv || code == cv->pc_code)
        return;
    cv->pc_gl = ascii_table();
    cv->pc_gr = pc_gr_table(code);
    build_byte_table(cv->pc_gl, cv->pc_gr, cv->pc_out_table, false);
    cv->printer_gl = ascii_table();
    cv->printer_gr = printer_gr_table(code);
    build_byte_table(cv->printer_gl, cv->printer_gr, cv->printer_out_table, false);
    cv->pc_code = code;
}

void select_host_tables(Charset_Code gl_code, Charset_Code gr_code) {
    Convert* cv = convert_object();
    if (!cv)
        return;
    ByteTable gl = charset_table(gl_code);
    ByteTable gr = charset_table(gr_code);
    if (gl == cv->host_built_gl && gr == cv->host_built_gr)
        return;
    build_byte_table(gl, gr, cv->host_out_table, false);
    cv->host_gl = cv->host_built_gl = gl;
    cv->host_gr = cv->host_built_gr = gr;
}

void select_nrc_tables() {
    Convert* cv = convert_object();
    if (!cv)
        return;
    Charset_Code gl = take_effective_set(is_term_mode_on(TM_NRC_TABLES) ? 1 : 0);
    Charset_Code gr = take_effective_set(1);
    cv->received_gl = charset_table(gl);
    cv->received_gr = charset_table(gr);
}

const internal_code* ebcdic_control_table(bool is_5250) {
    return is_5250 ? kControlTables.display_5250 : kControlTables.display;
}

const uint16_t* ebcdic_table_for_ccsid(bool is_5250, int ccsid) {
    if (hebrew_edition(convert_object()))
        return hebrew_choice(is_5250).new_layout ? ebcdic_hebrew_new : ebcdic_hebrew_old;
    return ebcdic_source(ebcdic_base_ccsid(ccsid));
}

void load_ebcdic_tables(int ccsid, bool is_5250) {
    Convert* cv = convert_object();
    if (!cv)
        return;
    const bool hebrew = hebrew_edition(cv);
    const int loaded = hebrew ? hebrew_choice(is_5250).id() : ccsid;
    // The control part and the CCSID 297 rule differ between 3270 and 5250, so the kind of
    // session belongs to what was loaded.
    if (loaded == cv->ebcdic_loaded && is_5250 == cv->ebcdic_loaded_5250)
        return;
    const internal_code* control = ebcdic_control_table(is_5250);
    const uint16_t* part = ebcdic_table_for_ccsid(is_5250, ccsid);
    for (int b = 0; b < 0x40; ++b)
        cv->ebcdic_in_table[b] = control[b];
    for (int b = 0x40; b < 0x100; ++b)
        cv->ebcdic_in_table[b] = part[b - 0x40];
    internal_code* t = cv->ebcdic_in_table;
    if (hebrew) {
        // The layouts differ in where the dollar and cent signs sit: 424 has the dollar at 0x5B,
        // the old code at 0x4A.
        HebrewChoice choice = hebrew_choice(is_5250);
        bool dollar_at_5b = t[0x5B] == '$';
        if (dollar_at_5b != choice.dollar_5b)
            swap_codes(t, '$', 162);
    } else {
        if (ccsid == 259)
            for (const ByteCode& box : kCcsid259Boxes)
                t[box.byte] = box.code;
        if (ccsid >= 1140 || ccsid == 1025) {
            internal_code sign = ccsid == 1025 ? kSectionSignCode : kEuroCode;
            for (int b = 0x40; b < 0x100; ++b)
                if (t[b] == kCurrencySignCode)
                    t[b] = sign;
        }
        if (ccsid == 1123 || ccsid == 1158) {
            t[0x43] = unicode_to_internal(0x0491);
            t[0x62] = unicode_to_internal(0x0490);
        }
        if (ccsid == 297 && !is_5250) {
            t[0x79] = '`';
            t[0xA0] = 181;
        }
    }
    build_byte_table(t, t + 0x40, cv->ebcdic_out_table, true);
    cv->ebcdic_loaded = loaded;
    cv->ebcdic_loaded_5250 = is_5250;
}

void select_ebcdic_code_page(bool alternate) {
    const bool is_5250 = emulation_class() == CLASS_IBM_5250;
    int ccsid = get_term_mode(is_5250 ? TM_5250_CODE_PAGE : TM_3270_CHARACTER_SET);
    load_ebcdic_tables(alternate ? 259 : ccsid, is_5250);
}

int map_ccsid_code(int ccsid) {
    if (ccsid >= 1140 && ccsid <= 1149)
        return 695;
    for (const CcsidNumber& n : kCcsidNumbers)
        if (n.ccsid == ccsid)
            return n.number;
    return kDefaultCcsidNumber;
}

const internal_code* dos_control_glyphs() { return kGlyphTables.dos; }

const internal_code* siemens_control_glyphs() { return kGlyphTables.siemens; }

internal_code pc_delete_glyph() { return kPcHouseCode; }

int upss_group(Charset_Code code) {
    if (code > 53)
        return CS_CP1255;
    if (code >= 33)
        return CS_CP862;
    if (code == CS_HP_ROMAN8)
        return CS_HP_ROMAN8;
    return CS_DEC_MULTINATIONAL;
}

bool is_7bit_host() {
    return !is_term_mode_on(TM_EIGHT_BIT_DATA) || is_term_mode_on(TM_SEVEN_BIT_CHARACTERS);
}

bool setup_code_tables() {
    Convert* cv = convert_object();
    if (!cv)
        return false;
    const bool hebrew = hebrew_edition(cv);
    const int cls = emulation_class();
    const bool ibm = is_ibm_host_class(cls);
    Charset_Code gl_code;
    Charset_Code gr_code;
    Charset_Code pc_code;
    int ccsid = 0;

    // 1-2: the host's sets.
    if (ibm) {
        const bool is_5250 = cls == CLASS_IBM_5250;
        ccsid = get_term_mode(is_5250 ? TM_5250_CODE_PAGE : TM_3270_CHARACTER_SET);
        if (hebrew && is_5250)
            ccsid = 424;
        load_ebcdic_tables(ccsid, is_5250);
        gl_code = CS_ASCII;
        gr_code = get_term_mode(TM_PC_CODE_PAGE);
        if (hebrew)
            gr_code = upss_group(gr_code);
    } else {
        gr_code = get_term_mode(TM_UPS_SET);
        if (hebrew)
            gr_code = upss_group(gr_code);
        gl_code = is_7bit_host() ? charset_state().national_set : CS_NONE;
    }
    const Charset_Code national = gl_code;

    // 3: the glyphs that stand for control codes.
    cv->control_glyphs = nullptr;
    if (gl_code == CS_NONE || ibm) {
        if (cls == CLASS_SIEMENS) {
            cv->control_glyphs = siemens_control_glyphs();
        } else if (gr_code >= CS_CP437 && gr_code <= CS_CP872) {
            cv->control_glyphs = dos_control_glyphs();
            gl_code = CS_ASCII_FIXED;
        }
    }
    // The SCO consoles show the PC's glyphs for control codes (ESC [ 11 m and 12 m put them in
    // cells) whatever the supplemental set.
    if (!cv->control_glyphs && (cls == CLASS_SCO_ANSI || cls == CLASS_AT386))
        cv->control_glyphs = dos_control_glyphs();
    cv->delete_glyph = cv->control_glyphs ? pc_delete_glyph() : 0;

    // 4: the PC code page.
    if (ibm)
        pc_code = pc_page_for_ccsid(ccsid);
    else if (is_7bit_host())
        pc_code = pc_page_for_national(national, &gl_code);
    else
        pc_code = pc_page_for_supplemental(gr_code, &gr_code);

    // 5: the character-set state.
    if (is_wyse_like_class(cls))
        set_charset_state(-1, -1, gl_code, gr_code, gr_code, gl_code,
                          get_term_mode(TM_CHARSET_SHOWS_CONTROLS));
    else if (uses_default_charset_state(cls))
        charset_reset_default();
    else
        designate_charset(0, gl_code);

    // 6-7: load the tables.
    if (hebrew)
        pc_code = CS_CP1255;
    select_pc_tables(pc_code);
    select_host_tables(gl_code, gr_code);
    select_nrc_tables();

    // 8: UTF-8 host data.
    cv->utf8_data = is_setup_value_on(SETUP_KEY_UTF8) && !ibm;
    return cv->utf8_data;
}
