#include <iconv.h>

#include <string>
#include <vector>

#include "engine/char_code.h"
#include "engine/charsets.h"
#include "engine/code_page_tables.h"
#include "engine/code_pages.h"
#include "engine/term_modes.h"
#include "settings/initial_values.h"
#include "settings/settings_store.h"
#include "support/melvoro_test.h"

namespace {

// The Unicode value the C library's iconv gives for each byte of a single-byte charset; -1 for a
// byte it leaves undefined.
std::vector<long> iconv_bytes(const char* charset) {
    std::vector<long> out(256, -1);
    iconv_t cd = iconv_open("UTF-32LE", charset);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    for (int b = 0; b < 256; ++b) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char in[1] = {static_cast<char>(b)};
        unsigned char result[16];
        char* src = in;
        char* dst = reinterpret_cast<char*>(result);
        size_t src_left = 1, dst_left = sizeof result;
        if (iconv(cd, &src, &src_left, &dst, &dst_left) == static_cast<size_t>(-1) ||
            sizeof result - dst_left != 4)
            continue;
        out[b] = result[0] | result[1] << 8 | result[2] << 16 | static_cast<long>(result[3]) << 24;
    }
    iconv_close(cd);
    return out;
}

// Characters of published code pages that the tables deliberately give another code: the
// repertoire has them only as graphics drawn otherwise, or not at all, and a look-alike stands in.
struct StandIn {
    long u;
    internal_code code;
};
const StandIn kStandIns[] = {
    {0x2013, 173},   // en dash: the soft hyphen (the repertoire has none)
    {0x2014, 1197},  // em dash: the horizontal bar
    {0x2017, 635},   // double low line: scan line 9, a line at the foot of the cell
    {0x2022, 542},   // bullet: the bullet operator
    {0x2039, '<'},   // single angle quotation marks
    {0x203A, '>'},
    {0x02C6, '^'},   // modifier letter circumflex
    {0x02CB, '`'},   // modifier letter grave
    {0x05BE, '-'},   // Hebrew maqaf
    {0x20A4, 163},   // lira sign: the pound sign
};

// The code a table must hold for a character iconv gives: undefined bytes and characters outside
// the repertoire are blanks, control codes keep their value, stand-ins as listed, and every
// other character the code the reverse table gives (the Greek tonos, for one, the acute accent).
internal_code expected_code(long u) {
    if (u < 0)
        return kBlankCode;
    if (u < 0x20 || (u >= 0x7F && u <= 0x9F))
        return static_cast<internal_code>(u);
    for (const StandIn& s : kStandIns)
        if (s.u == u)
            return s.code;
    return unicode_to_internal(static_cast<unicode_value>(u));
}

// A byte where a table knowingly differs from the iconv charset it is checked against, with the
// Unicode value the table gives there (-1: the blank).
struct Exception {
    int byte;
    long u;
};

struct TableOracle {
    const char* what;
    Charset_Code code;     // charset_table(code) is checked
    const char* charset;   // against this iconv charset
    int first_byte;        // 0 for a GL table, 0x80 for GR
    std::vector<Exception> exceptions;
};

const std::vector<TableOracle>& table_oracles() {
    static const std::vector<TableOracle> oracles = {
        {"DEC Multinational", CS_DEC_MULTINATIONAL, "DEC-MCS", 0x80, {}},
        {"ISO Latin-1", CS_ISO_LATIN1, "ISO-8859-1", 0x80, {}},
        {"ISO Latin-2", CS_ISO_LATIN2, "ISO-8859-2", 0x80, {}},
        {"ISO Latin-4", CS_ISO_LATIN4, "ISO-8859-4", 0x80, {}},
        {"ISO Cyrillic", CS_ISO_CYRILLIC, "ISO-8859-5", 0x80, {}},
        {"ISO Greek", CS_ISO_GREEK, "ISO-8859-7", 0x80, {}},
        {"ISO Latin-5", CS_ISO_LATIN5, "ISO-8859-9", 0x80, {}},
        {"ISO Latin-6", CS_ISO_LATIN6, "ISO-8859-10", 0x80, {}},
        {"ISO Latin-7", CS_ISO_LATIN7, "ISO-8859-13", 0x80, {}},
        {"ISO Latin-9", CS_ISO_LATIN9, "ISO-8859-15", 0x80, {}},
        {"HP Roman-8", CS_HP_ROMAN8, "HP-ROMAN8", 0x80, {}},
        {"437", CS_CP437, "CP437", 0x80, {}},
        {"737", CS_CP737, "CP737", 0x80, {}},
        {"775", CS_CP775, "CP775", 0x80, {}},
        {"848", CS_CP848, "IBM848", 0x80, {}},
        {"850", CS_CP850, "CP850", 0x80, {}},
        {"851", CS_CP851, "CP851", 0x80, {}},
        {"852", CS_CP852, "CP852", 0x80, {}},
        {"855", CS_CP855, "CP855", 0x80, {}},
        {"857", CS_CP857, "CP857", 0x80, {}},
        {"858", CS_CP858, "CP858", 0x80, {}},
        {"860", CS_CP860, "CP860", 0x80, {}},
        {"862", CS_CP862, "CP862", 0x80, {}},
        {"863", CS_CP863, "CP863", 0x80, {}},
        {"865", CS_CP865, "CP865", 0x80, {}},
        {"866", CS_CP866, "CP866", 0x80, {}},
        {"1250", CS_CP1250, "CP1250", 0x80, {}},
        {"1251", CS_CP1251, "CP1251", 0x80, {}},
        // Windows Cyrillic with the Kazakh letters is the Kazakh standard KZ-1048.
        {"1251 Kazakh", CS_CP1251_KAZAKH, "RK1048", 0x80, {}},
        {"1252", CS_CP1252, "CP1252", 0x80, {}},
        {"1253", CS_CP1253, "CP1253", 0x80, {}},
        {"1254", CS_CP1254, "CP1254", 0x80, {}},
        {"1255", CS_CP1255, "CP1255", 0x80, {}},
        {"1257", CS_CP1257, "CP1257", 0x80, {}},
        // Code pages iconv lacks, checked against the page they are built on.
        {"620 (Mazovia) over 437", CS_CP620, "CP437", 0x80,
         {{0x86, 0x105}, {0x8D, 0x107}, {0x8F, 0x104}, {0x90, 0x118}, {0x91, 0x119},
          {0x92, 0x142}, {0x95, 0x106}, {0x98, 0x15A}, {0x9C, 0x141}, {0x9E, 0x15B},
          {0xA0, 0x179}, {0xA1, 0x17B}, {0xA3, 0xD3}, {0xA4, 0x144}, {0xA5, 0x143},
          {0xA6, 0x17A}, {0xA7, 0x17C}}},
        {"808 over 866", CS_CP808, "CP866", 0x80, {{0xFD, 0x20AC}}},
        {"872 over 855", CS_CP872, "CP855", 0x80, {{0xCF, 0x20AC}}},
        // DEC Cyrillic has the KOI-8 letters; its 0xA0-0xBF are empty.
        {"DEC Cyrillic over KOI-8", CS_DEC_CYRILLIC, "KOI-8", 0x80,
         {{0xA0, -1}, {0xA1, -1}, {0xA2, -1}, {0xA3, -1}, {0xA4, -1}, {0xA5, -1}, {0xA6, -1},
          {0xA7, -1}, {0xA8, -1}, {0xA9, -1}, {0xAA, -1}, {0xAB, -1}, {0xAC, -1}, {0xAD, -1},
          {0xAE, -1}, {0xAF, -1}, {0xB0, -1}, {0xB1, -1}, {0xB2, -1}, {0xB3, -1}, {0xB4, -1},
          {0xB5, -1}, {0xB6, -1}, {0xB7, -1}, {0xB8, -1}, {0xB9, -1}, {0xBA, -1}, {0xBB, -1},
          {0xBC, -1}, {0xBD, -1}, {0xBE, -1}, {0xBF, -1}}},
        // DEC's national replacement sets against the ISO 646 variants of the same countries.
        {"British NRC", CS_BRITISH, "BS_4730", 0, {{0x7E, '~'}}},  // ISO has the overline
        {"French NRC", CS_FRENCH, "NF_Z_62-010_1973", 0, {}},
        {"Canadian French NRC", CS_CANADIAN_FRENCH, "CSA_Z243.4-1985-1", 0, {}},
        {"German NRC", CS_GERMAN, "DIN_66003", 0, {}},
        {"German@ NRC", CS_GERMAN_AT, "DIN_66003", 0, {{0x40, '@'}}},
        {"Italian NRC", CS_ITALIAN, "IT", 0, {}},
        {"Spanish NRC", CS_SPANISH, "ES", 0, {}},
        {"Swedish NRC", CS_SWEDISH, "SEN_850200_C", 0, {{0x24, '$'}}},  // ISO: currency sign
        {"Finnish NRC", CS_FINNISH, "SEN_850200_C", 0, {{0x24, '$'}, {0x40, '@'}}},
        {"Norwegian NRC", CS_NORWEGIAN, "NS_4551-1", 0,
         {{0x40, 0xC4}, {0x5E, 0xDC}, {0x60, 0xE4}, {0x7E, 0xFC}}},  // DEC adds the umlauts
        {"Portuguese NRC", CS_PORTUGUESE, "PT", 0, {{0x40, '@'}, {0x7E, '~'}}},
        {"Slovenian NRC", CS_SLOVENIAN, "JUS_I.B1.002", 0, {}},
        {"Russian 7-bit", CS_RUSSIAN, "KOI-7", 0, {}},
    };
    return oracles;
}

class CodePageTest : public MelvoroTest {
protected:
    void SetUp() override {
        MelvoroTest::SetUp();
        ASSERT_EQ(1, create_convert_object());
        cv = convert_object();
    }
    // Puts the session into an emulation class and character settings, then selects the tables.
    void session(int cls, bool eight_bit, int upss) {
        store_term_mode_value(TM_EMULATION_CLASS, cls);
        store_term_mode_value(TM_EIGHT_BIT_DATA, eight_bit ? 1 : 0);
        store_term_mode_value(TM_UPS_SET, upss);
        charset_state().upss = upss;
        setup_code_tables();
    }
    void ibm_session(int cls, int ccsid) {
        store_term_mode_value(TM_EMULATION_CLASS, cls);
        store_term_mode_value(cls == CLASS_IBM_5250 ? TM_5250_CODE_PAGE : TM_3270_CHARACTER_SET,
                              ccsid);
        setup_code_tables();
    }
    Convert* cv = nullptr;
};

TEST_F(CodePageTest, TablesAgreeWithIconv) {
    for (const TableOracle& o : table_oracles()) {
        std::vector<long> u = iconv_bytes(o.charset);
        ASSERT_EQ(256u, u.size()) << "iconv lacks " << o.charset;
        for (const Exception& e : o.exceptions)
            u[e.byte] = e.u;
        ByteTable table = charset_table(o.code);
        for (int b = o.first_byte; b < o.first_byte + 128; ++b)
            EXPECT_EQ(expected_code(u[b]), table[b & 0x7F])
                << o.what << " byte 0x" << std::hex << b << " iconv U+" << u[b];
    }
}

TEST_F(CodePageTest, SetsIconvDoesNotKnow) {
    struct Case {
        Charset_Code code;
        int byte;
        internal_code expected;
    } cases[] = {
        {CS_DUTCH, 0x40, 190},            // three quarters
        {CS_DUTCH, 0x7C, 678},            // florin
        {CS_SWISS, 0x23, 249},            // u grave
        {CS_TURKISH, 0x26, 352},          // g breve
        {CS_TURKISH, 0x40, 389},          // capital I with dot
        {CS_GREEK, 0x61, 1089},           // capital alpha in place of "a"
        {CS_GREEK, 0x78, 294},            // capital omega in place of "x"
        {CS_GREEK, 0x41, 'A'},
        {CS_DEC_GREEK, 0xC1, 1089},
        {CS_DEC_GREEK, 0xFA, 269},        // final sigma
        {CS_DEC_GREEK, 0xA4, kBlankCode},
        {CS_DEC_SPECIAL_GRAPHICS, 0x6C, 594},
        {CS_DEC_TECHNICAL, 0x21, 673},
        {CS_SOFT_FONT, 'A', kSoftFontBit | 'A'},
        {CS_SOFT_FONT_11, 0x0D, 0x0D},
        {CS_WYSE_LINE_GRAPHICS, 0x42, 2},
        {CS_ASCII, '$', '$'},
        {CS_RUSSIAN, 0x41, 480},          // KOI-7: Cyrillic small a
        {CS_BULGARIAN, 0x7B, '{'},        // no table of its own: ASCII
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, charset_table(c.code)[c.byte & 0x7F])
            << c.code << " byte 0x" << std::hex << c.byte;
}

TEST_F(CodePageTest, PrinterPageOfGreekAgreesWithIconv) {
    std::vector<long> u = iconv_bytes("CP869");
    ASSERT_EQ(256u, u.size());
    ByteTable table = printer_gr_table(CS_CP1253);
    for (int b = 0x80; b < 0x100; ++b)
        EXPECT_EQ(expected_code(u[b]), table[b & 0x7F]) << std::hex << b;
}

// EBCDIC CCSIDs and the bytes where our table knowingly differs from iconv's charset of the
// same number: CCSIDs built by rule from another CCSID's table (the euro, section-sign and
// Ukrainian rules) keep that table's characters where IBM's own later table changed them.
struct EbcdicOracle {
    int ccsid;
    std::vector<Exception> exceptions;
};

const std::vector<EbcdicOracle>& ebcdic_oracles() {
    // iconv's CCSID 880 leaves these 1025-series bytes undefined, and has a broken bar at 0x6A.
    static const std::vector<Exception> k880Gaps = {
        {0x41, -1}, {0x45, -1}, {0x55, -1}, {0x64, -1}, {0x6A, 0xA6}, {0x73, -1},
        {0x74, -1}, {0x79, -1}, {0xA1, -1}, {0xC0, -1}, {0xD0, -1}};
    auto with = [](std::vector<Exception> base, std::vector<Exception> more) {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };
    static const std::vector<EbcdicOracle> oracles = {
        {37, {}}, {273, {}}, {274, {}}, {277, {}}, {278, {}}, {280, {}}, {284, {}}, {285, {}},
        {297, {}}, {423, {}}, {500, {}}, {870, {}}, {871, {}}, {875, {}}, {880, {}},
        {1026, {}}, {1047, {}}, {1112, {}}, {1122, {}}, {1140, {}}, {1141, {}}, {1142, {}},
        {1143, {{0x71, 0xC9}, {0xE0, '\\'}}},  // 278 has É and the backslash swapped
        {1144, {}}, {1145, {}},
        {1146, {{0xA1, 0x203E}}},  // 285's overline where 1146 has the macron
        {1147, {}}, {1148, {}},
        {1149, {{0x4A, 0xFE}, {0xC0, 0xDE}}},  // 871's thorns
        {1153, {{0xB0, 0xB7}}},                // 870's middle dot
        {1155, {{0x9D, 0x2DB}, {0xBC, 0x2014}}},
        {1156, {}}, {1157, {}},
        {1025, k880Gaps},
        {1123, with(k880Gaps, {{0xE1, 0xA4}})},  // 880's currency sign; 1123 has the section sign
        {1154, k880Gaps},
        {1158, k880Gaps},
    };
    return oracles;
}

TEST_F(CodePageTest, EbcdicTablesAgreeWithIconv) {
    for (const EbcdicOracle& o : ebcdic_oracles()) {
        std::string name = "IBM" + std::string(o.ccsid < 100 ? "0" : "") + std::to_string(o.ccsid);
        std::vector<long> u = iconv_bytes(name.c_str());
        ASSERT_EQ(256u, u.size()) << "iconv lacks " << name;
        for (const Exception& e : o.exceptions)
            u[e.byte] = e.u;
        // The 5250 form: the 3270 form of 297 moves two characters (checked below).
        load_ebcdic_tables(o.ccsid, true);
        for (int b = 0x40; b < 0x100; ++b)
            EXPECT_EQ(expected_code(u[b]), cv->ebcdic_in_table[b])
                << name << " byte 0x" << std::hex << b << " iconv U+" << u[b];
    }
}

TEST_F(CodePageTest, EbcdicControlPart) {
    load_ebcdic_tables(37, false);
    EXPECT_EQ(0x0D, cv->ebcdic_in_table[0x0D]);
    EXPECT_EQ(522, cv->ebcdic_in_table[0x1C]);  // DUP
    EXPECT_EQ(521, cv->ebcdic_in_table[0x1E]);  // field mark
    EXPECT_EQ(kBlankCode, cv->ebcdic_in_table[0x39]);
    load_ebcdic_tables(37, true);
    EXPECT_EQ(0, cv->ebcdic_in_table[0x39]);
    EXPECT_EQ(kBlankCode, cv->ebcdic_in_table[0x3F]);
    // Out: the blank is 0x40, letters come back, a graphic goes out as its ASCII stand-in.
    EXPECT_EQ(0x40, internal_to_ebcdic_byte(cv, ' '));
    EXPECT_EQ(0xC1, internal_to_ebcdic_byte(cv, 'A'));
    EXPECT_EQ(0x40, internal_to_ebcdic_byte(cv, 992));
}

TEST_F(CodePageTest, ThreeByteCcsidsLimitedAndRebuilt) {
    // 836 keeps only letters, digits and punctuation of its single-byte part.
    load_ebcdic_tables(836, false);
    EXPECT_EQ('A', cv->ebcdic_in_table[0xC1]);
    EXPECT_EQ('0', cv->ebcdic_in_table[0xF0]);
    EXPECT_EQ('.', cv->ebcdic_in_table[0x4B]);
    // 924 is 1047 with the Latin-9 characters.
    load_ebcdic_tables(924, false);
    EXPECT_EQ(682, cv->ebcdic_in_table[0x9F]);
    load_ebcdic_tables(1047, false);
    EXPECT_EQ(164, cv->ebcdic_in_table[0x9F]);
    // 259: 037 with box drawing.
    load_ebcdic_tables(259, false);
    EXPECT_EQ(594, cv->ebcdic_in_table[0x8A]);
    EXPECT_EQ(556, cv->ebcdic_in_table[0xAD]);
}

TEST_F(CodePageTest, SelectionCases) {
    // VT220 with 8-bit data and ISO Latin-2: 0xA3 is L with stroke both ways; the PC side
    // uses 1250 and the printer 852.
    session(3, true, CS_ISO_LATIN2);
    EXPECT_EQ(0x141, internal_to_unicode(received_byte_to_internal(cv, 0xA3)));
    EXPECT_EQ(0xA3, pc_byte_to_host_byte(cv, 0xA3));
    EXPECT_EQ(CS_CP1250, get_convert_mode(cv));
    EXPECT_EQ(printer_gr_table(CS_CP1250), cv->printer_gr);
    EXPECT_EQ(code_page_data::gr_cp852, cv->printer_gr);

    // The same session in 7-bit with the German national set: 0x7B is a-umlaut, PC page 1252.
    charset_state().national_set = CS_GERMAN;
    store_term_mode_value(TM_EIGHT_BIT_DATA, 0);
    setup_code_tables();
    EXPECT_EQ(0xE4, internal_to_unicode(received_byte_to_internal(cv, 0x7B)));
    EXPECT_EQ(CS_CP1252, get_convert_mode(cv));

    // A DOS code page as supplemental set installs the DOS control glyphs.
    session(3, true, CS_CP437);
    ASSERT_NE(nullptr, cv->control_glyphs);
    internal_code c = received_byte_to_internal(cv, 0x01);
    map_control_glyphs(cv, &c, 1);
    EXPECT_EQ(0x263A, internal_to_unicode(c));
    EXPECT_EQ(ascii_table(), cv->received_gl);

    // Siemens shows NUL as the middle dot.
    session(CLASS_SIEMENS, true, CS_ISO_LATIN1);
    ASSERT_EQ(siemens_control_glyphs(), cv->control_glyphs);
    EXPECT_EQ(183, cv->control_glyphs[0]);
}

TEST_F(CodePageTest, IbmSelectionCases) {
    ibm_session(CLASS_IBM_3270, 1141);
    EXPECT_EQ(0x20AC, internal_to_unicode(ebcdic_to_internal(cv, 0x9F)));
    ibm_session(CLASS_IBM_3270, 273);
    EXPECT_EQ(0xA4, internal_to_unicode(ebcdic_to_internal(cv, 0x9F)));

    ibm_session(CLASS_IBM_3270, 297);
    EXPECT_EQ('`', ebcdic_to_internal(cv, 0x79));
    EXPECT_EQ(181, ebcdic_to_internal(cv, 0xA0));
    ibm_session(CLASS_IBM_5250, 297);  // same CCSID, other session kind: reloaded
    EXPECT_EQ(181, ebcdic_to_internal(cv, 0x79));

    ibm_session(CLASS_IBM_5250, 1025);
    EXPECT_EQ(167, ebcdic_to_internal(cv, 0xE1));
    EXPECT_EQ(CS_CP1251, get_convert_mode(cv));
    ibm_session(CLASS_IBM_5250, 1154);
    EXPECT_EQ(682, ebcdic_to_internal(cv, 0xE1));
    ibm_session(CLASS_IBM_5250, 1123);
    EXPECT_EQ(0x491, internal_to_unicode(ebcdic_to_internal(cv, 0x43)));
    EXPECT_EQ(0x490, internal_to_unicode(ebcdic_to_internal(cv, 0x62)));

    // A CCSID the tables do not know falls back to 037 and announces 697.
    ibm_session(CLASS_IBM_3270, 4711);
    EXPECT_EQ(ebcdic_table_for_ccsid(false, 37), ebcdic_table_for_ccsid(false, 4711));
    EXPECT_EQ('A', ebcdic_to_internal(cv, 0xC1));
    EXPECT_EQ(697, map_ccsid_code(4711));
    EXPECT_EQ(695, map_ccsid_code(1143));
    EXPECT_EQ(1441, map_ccsid_code(1166));

    // UTF-8 never applies to the IBM classes.
    set_setup_value(SETUP_KEY_UTF8, 1);
    EXPECT_FALSE(setup_code_tables());
    session(3, true, CS_ISO_LATIN1);
    EXPECT_TRUE(utf8_data_on());
}

TEST_F(CodePageTest, PcCodePageFollowsTheSets) {
    struct Case {
        bool eight_bit;
        Charset_Code set;  // the supplemental set (8-bit) or the national set (7-bit)
        Charset_Code pc;
    } cases[] = {
        {true, CS_DEC_GREEK, CS_CP1253},     {true, CS_CP866, CS_CP1251},
        {true, CS_CP852, CS_CP1250},         {true, CS_ISO_LATIN7, CS_CP1257},
        {true, CS_ISO_LATIN5, CS_CP1254},    {true, CS_CP862, CS_CP1255},
        {true, CS_CP1257, CS_CP1257},        {true, CS_DEC_MULTINATIONAL, CS_CP1252},
        {true, CS_DGI, CS_CP1252},           {false, CS_FINNISH, CS_CP1257},
        {false, CS_TURKISH, CS_CP1254},      {false, CS_GREEK, CS_CP1253},
        {false, CS_RUSSIAN, CS_CP1251},      {false, CS_SLOVENIAN, CS_CP1250},
        {false, CS_BRITISH, CS_CP1252},      {false, CS_BULGARIAN, CS_CP1252},
    };
    for (const Case& c : cases) {
        charset_state().national_set = c.eight_bit ? CS_NONE : c.set;
        session(3, c.eight_bit, c.eight_bit ? c.set : CS_ISO_LATIN1);
        EXPECT_EQ(c.pc, get_convert_mode(cv)) << c.set;
    }
    // A code outside the sets sends GR back to Latin-1.
    session(3, true, 7);
    EXPECT_EQ(code_page_data::gr_latin1, cv->received_gr);
}

TEST_F(CodePageTest, HebrewEdition) {
    set_hebrew_edition();
    destroy_convert_object();
    ASSERT_EQ(1, create_convert_object());
    cv = convert_object();
    EXPECT_EQ(code_page_data::gr_dec_mcs_hebrew, charset_table(CS_DEC_MULTINATIONAL));
    EXPECT_EQ(code_page_data::gr_cp862, printer_gr_table(CS_CP1250));
    EXPECT_EQ(CS_CP1255, upss_group(57));
    EXPECT_EQ(CS_CP862, upss_group(CS_CP437));
    EXPECT_EQ(CS_HP_ROMAN8, upss_group(CS_HP_ROMAN8));
    EXPECT_EQ(CS_DEC_MULTINATIONAL, upss_group(CS_ISO_LATIN1));

    // The Hebrew 7-bit set replaces ASCII on a 7-bit host while Hebrew is on.
    store_term_mode_value(TM_HEBREW, 1);
    store_term_mode_value(TM_EIGHT_BIT_DATA, 0);
    EXPECT_EQ(code_page_data::gl_hebrew_7bit, charset_table(CS_ASCII));
    EXPECT_EQ(ascii_table(), charset_table(CS_ASCII_FIXED));
    store_term_mode_value(TM_EIGHT_BIT_DATA, 1);
    EXPECT_EQ(ascii_table(), charset_table(CS_ASCII));

    // 3270 codes: the 424 layout or the old code, with the dollar where the setting says.
    store_term_mode_value(TM_EMULATION_CLASS, CLASS_IBM_3270);
    store_term_mode_value(TM_3270_NEW_CODE, 1);
    store_term_mode_value(TM_HEBREW_3270_DOLLAR, 1);
    setup_code_tables();
    EXPECT_EQ(992, ebcdic_to_internal(cv, 0x41));
    EXPECT_EQ('$', ebcdic_to_internal(cv, 0x5B));
    EXPECT_EQ(162, ebcdic_to_internal(cv, 0x4A));
    EXPECT_EQ(CS_CP1255, get_convert_mode(cv));
    store_term_mode_value(TM_HEBREW_3270_DOLLAR, 0);
    setup_code_tables();
    EXPECT_EQ('$', ebcdic_to_internal(cv, 0x4A));
    store_term_mode_value(TM_3270_NEW_CODE, 0);
    setup_code_tables();
    EXPECT_EQ(992, ebcdic_to_internal(cv, 0x50));
    EXPECT_EQ(993, ebcdic_to_internal(cv, 0x81));
    store_term_mode_value(TM_3270_NEW_CODE, 2);  // the bulletin code: dollar at 0x5B always
    setup_code_tables();
    EXPECT_EQ('$', ebcdic_to_internal(cv, 0x5B));
    EXPECT_EQ('a', ebcdic_to_internal(cv, 0x81));
}

}  // namespace
