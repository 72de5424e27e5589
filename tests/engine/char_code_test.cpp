/*
 * Checks the conversions between internal character codes, Unicode values, UTF-8 and the bytes of
 * the host and PC sides. Two tests compare the whole code range with data files, and the rest use
 * hand-picked codes for single rules such as look-alikes, blanks for unknown characters and buffer
 * limits. The fixture creates the conversion object and keeps its pointer in cv. Tests that need
 * host or PC bytes must then load the two sides themselves, because the byte results depend on
 * tables built from the loaded sets.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/char_code.h"
#include "engine/code_page_tables.h"
#include "support/melvoro_test.h"

namespace {

// A non-empty environment variable wins. Otherwise the path is cut at the last slash of __FILE__,
// so the compiler must have been given a path that contains one.
std::string data_file(const char* name) {
    const char* dir = std::getenv("MELVORO_TEST_DATA");
    if (dir && *dir)
        return std::string(dir) + "/" + name;
    // Beside this source file when the test rules did not pass the folder.
    std::string here = __FILE__;
    return here.substr(0, here.rfind('/')) + "/data/" + name;
}

// Reads the table of Unicode values of every internal code from the data file, which states it
// in ranges and rows.
std::vector<long> read_unicode_fixture() {
    // -1 marks a code that no line of the file has filled, which keeps a gap distinct from a code
    // whose value really is 0.
    std::vector<long> table(kInternalCodeCount, -1);
    std::ifstream in(data_file("unicode_table.txt"));
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        std::string first;
        words >> first;
        // The code is decimal and the value hexadecimal: "look-alike 5 41" would set table[5] to
        // 0x41.
        if (first == "look-alike") {
            int code;
            std::string value;
            words >> code >> value;
            table[code] = std::stol(value, nullptr, 16);
        } else if (first.back() == ':') {
            // stoi stops at the colon, so "32: 20 21" sets table[32] to 0x20 and table[33] to
            // 0x21.
            int code = std::stoi(first);
            std::string value;
            while (words >> value)
                table[code++] = std::stol(value, nullptr, 16);
        } else {
            // A range either counts up or repeats one value: "32-34 run 20" gives 0x20, 0x21,
            // 0x22, while another word in place of "run" gives 0x20 three times. Both ends are
            // included.
            size_t dash = first.find('-');
            int lo = std::stoi(first.substr(0, dash)), hi = std::stoi(first.substr(dash + 1));
            std::string how, value;
            words >> how >> value;
            long start = std::stol(value, nullptr, 16);
            for (int c = lo; c <= hi; ++c)
                table[c] = start + (how == "run" ? c - lo : 0);
        }
    }
    return table;
}

class CharCodeTest : public MelvoroTest {
protected:
    // A fatal failure here makes the test framework skip the test body, so no test runs with a
    // null cv.
    void SetUp() override {
        MelvoroTest::SetUp();
        ASSERT_EQ(1, create_convert_object());
        cv = convert_object();
    }
    // A Latin-1 host and a code page 1252 PC side, loaded by hand.
    void load_latin1_and_1252() {
        // The host and received sides share the same sets. They have to be assigned before
        // build_byte_table, which derives the outgoing table from them; false selects the form
        // that is not EBCDIC.
        cv->host_gl = cv->received_gl = ascii_table();
        cv->host_gr = cv->received_gr = code_page_data::gr_latin1;
        build_byte_table(cv->host_gl, cv->host_gr, cv->host_out_table, false);
        cv->pc_gl = ascii_table();
        cv->pc_gr = code_page_data::gr_cp1252;
        build_byte_table(cv->pc_gl, cv->pc_gr, cv->pc_out_table, false);
    }
    Convert* cv = nullptr;
};

TEST_F(CharCodeTest, UnicodeTableMatchesTheTableOfEveryCode) {
    std::vector<long> expected = read_unicode_fixture();
    for (int c = 0; c < kInternalCodeCount; ++c) {
        // A gap in the fixture ends the test at once, whereas a wrong value only adds a failure,
        // so one run lists every mismatch.
        ASSERT_NE(-1, expected[c]) << "fixture lacks code " << c;
        EXPECT_EQ(expected[c], internal_to_unicode(c)) << "code " << c;
    }
}

TEST_F(CharCodeTest, Utf8AgreesWithPythonsEncoderForEveryCode) {
    // The fixture was written once with Python's str.encode("utf-8").
    std::ifstream in(data_file("internal_utf8.txt"));
    std::string line;
    int seen = 0;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        int code;
        std::string hex;
        words >> code >> hex;
        internal_code one = code;
        char out[4];
        int n = internal_to_utf8(&one, 1, out, sizeof out);
        std::string got;
        for (int i = 0; i < n; ++i) {
            char buf[3];
            // The cast matters where char is signed: byte 0xE2 would be widened to ffffffe2, and
            // the three-byte buffer would keep only "ff".
            std::snprintf(buf, sizeof buf, "%02x", static_cast<unsigned char>(out[i]));
            got += buf;
        }
        EXPECT_EQ(hex, got) << "code " << code;
        ++seen;
    }
    // Without this count a data file that failed to open would pass, since the loop would never
    // run.
    EXPECT_EQ(kInternalCodeCount, seen);
}

TEST_F(CharCodeTest, Utf8StopsBeforeACharacterThatDoesNotFit) {
    internal_code codes[] = {'a', 556, 'b'};  // 556 takes three bytes
    char out[8] = {};
    // After 'a' two bytes are left, too few for 556, so the result is 1 and no partial sequence is
    // counted. With five bytes of room 1 + 3 + 1 fits exactly.
    EXPECT_EQ(1, internal_to_utf8(codes, 3, out, 3));
    EXPECT_EQ(5, internal_to_utf8(codes, 3, out, 5));
}

TEST_F(CharCodeTest, UnicodeToInternal) {
    struct Case {
        unicode_value u;
        internal_code code;
    } cases[] = {
        {0, 0},
        {'A', 'A'},
        {0x2500, 556},    // the lowest code with the value
        {0x2584, 625},    // an override beats the lower code 600
        {0x250C, 594},
        {0x05D0, 992},
        {0x00A0, 768},
        {0x20AC, 682},
        // Characters without an internal code become the blank, never 0, so text goes on.
        {0x2014, kBlankCode},
        {0x4E2D, kBlankCode},
        {0xD83D, kBlankCode},     // a surrogate
        {0x20041, kBlankCode},    // beyond the BMP; its low 16 bits would alias "A"
        {0x1F600, kBlankCode},
        {0x110000, kBlankCode},
        {-1, kBlankCode},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.code, unicode_to_internal(c.u)) << std::hex << c.u;
}

TEST_F(CharCodeTest, EveryValueOfTheTableComesBackToACodeWithThatValue) {
    for (int c = 0; c < kInternalCodeCount; ++c) {
        unicode_value u = internal_to_unicode(c);
        // The comparison is by value and not by code, because codes can share a value: 600 and 625
        // both stand for 0x2584, and the way back yields 625.
        EXPECT_EQ(u, internal_to_unicode(unicode_to_internal(u))) << "code " << c;
    }
}

TEST_F(CharCodeTest, PastedUnicodeKeepsEverythingAfterAnUnknownCharacter) {
    unicode_value text[] = {'a', 0x1F600, 'b', 0xD800, 'c', 0x2014, 'd', 0};
    internal_code out[16];
    // A length of -1 means up to the terminating zero. The count of 7 leaves out the terminator,
    // but it is written, so the loop below runs to i == n to check it.
    int n = unicode_to_internal_copy(text, -1, out, 16);
    ASSERT_EQ(7, n);
    internal_code expected[] = {'a', ' ', 'b', ' ', 'c', ' ', 'd', 0};
    for (int i = 0; i <= n; ++i)
        EXPECT_EQ(expected[i], out[i]) << i;

    // This form overwrites the Unicode values with the codes in the same array, and its count also
    // leaves out the zero.
    int32_t in_place[] = {'x', 0x20041, 'y', 0};
    EXPECT_EQ(3, unicode_to_internal_array(in_place, -1));
    EXPECT_EQ(' ', in_place[1]);
    EXPECT_EQ('y', in_place[2]);
}

TEST_F(CharCodeTest, SoftFontAndAlternateBitsConvertLikeThePlainCode) {
    load_latin1_and_1252();
    // The four codes cover an ASCII letter, an accented Latin-1 letter, a line graphic and a
    // look-alike, so the flag bits are tested against each kind of lookup.
    for (internal_code c : {65, 233, 556, 1089}) {
        EXPECT_EQ(internal_to_unicode(c), internal_to_unicode(c | kSoftFontBit));
        EXPECT_EQ(internal_to_unicode(c), internal_to_unicode(c | kEbcdicAltBit));
        EXPECT_EQ(internal_to_pc_byte(cv, c), internal_to_pc_byte(cv, c | kSoftFontBit));
        EXPECT_EQ(internal_to_host_byte(cv, c), internal_to_host_byte(cv, c | kEbcdicAltBit));
    }
}

TEST_F(CharCodeTest, ByteTableBuilderRules) {
    load_latin1_and_1252();
    // A graphic without a byte goes out as its ASCII stand-in.
    EXPECT_EQ('+', internal_to_pc_byte(cv, unicode_to_internal(0x250C)));
    EXPECT_EQ('-', internal_to_pc_byte(cv, 556));
    EXPECT_EQ('|', internal_to_pc_byte(cv, 558));
    EXPECT_EQ('*', internal_to_pc_byte(cv, 579));
    // Another script's letter becomes the blank, never a wrong letter.
    EXPECT_EQ(0x20, internal_to_host_byte(cv, 1089));
    EXPECT_EQ(0x20, internal_to_host_byte(cv, 992));
    // Controls without a byte keep 0; a code with a byte gets the lowest byte mapping to it.
    uint8_t table[kInternalCodeCount];
    // Index i of gr stands for byte 0x80 + i. 'A' is therefore reachable as 0x41 and 0x90, and the
    // lower one must win, while 'B' sits at 0xA0.
    uint16_t gl[128] = {}, gr[128] = {};
    gl[0x41] = 'A';
    gr[0x10] = 'A';
    gr[0x20] = 0x800 | 'B';  // bits above the character are ignored
    build_byte_table(gl, gr, table, false);
    EXPECT_EQ(0x41, table[static_cast<unsigned char>('A')]);
    EXPECT_EQ(0xA0, table[static_cast<unsigned char>('B')]);
    EXPECT_EQ(0, table[5]);
    EXPECT_EQ(0x20, table[static_cast<unsigned char>(' ')]);
    EXPECT_EQ(0x20, table[static_cast<unsigned char>('C')]);
    // The EBCDIC form uses 0x40 as its blank and the second part starts at 0x40.
    internal_code first[64] = {}, second[192] = {};
    // The first part covers bytes 0x00 to 0x3F and the second the 192 bytes from 0x40, so byte
    // 0xC1 lies at index 0x81.
    second[0xC1 - 0x40] = 'A';
    build_byte_table(first, second, table, true);
    EXPECT_EQ(0xC1, table[static_cast<unsigned char>('A')]);
    EXPECT_EQ(0x40, table[static_cast<unsigned char>(' ')]);
    EXPECT_EQ(0x40, table[static_cast<unsigned char>('Z')]);
    EXPECT_EQ('-', table[556]);
}

TEST_F(CharCodeTest, ConvertCodeBetweenKinds) {
    load_latin1_and_1252();
    // Equal kinds hand the code back untouched, even 0x123, which is no byte at all.
    EXPECT_EQ(0x123, convert_code(cv, 0x123, kKindPc, kKindPc));
    EXPECT_EQ(233, convert_code(cv, 0xE9, kKindHost, kKindInternal));
    EXPECT_EQ(0xE9, convert_code(cv, 0xE9, kKindHost, kKindUnicode));
    EXPECT_EQ(0xE9, convert_code(cv, 0xE9, kKindUnicode, kKindPc));
    EXPECT_EQ(0x80, convert_code(cv, 0x20AC, kKindUnicode, kKindPc));  // the euro of 1252
    EXPECT_EQ(0x20, convert_code(cv, 0x20AC, kKindUnicode, kKindHost));  // Latin-1 lacks it
    EXPECT_EQ(0xE9, convert_code(cv, 0xE9, kKindReceived, kKindHost));
    EXPECT_EQ(1089, convert_code(cv, 1089, kKindInternal, kKindInternal));
}

TEST_F(CharCodeTest, UpperCaseCode) {
    load_latin1_and_1252();
    // The result is in the same kind as the input, so a letter changes only if that kind has its
    // capital.
    struct Case {
        int code, kind, expected;
    } cases[] = {
        {'a', kKindPc, 'A'},
        {0xE9, kKindPc, 0xC9},
        {0xB5, kKindPc, 0xB5},    // the micro sign stays
        {0xFF, kKindPc, 0x9F},    // y with diaeresis: 1252 has its capital
        {0xFF, kKindHost, 0xFF},  // Latin-1 does not
        {'1', kKindPc, '1'},
        {0x3B1, kKindUnicode, 0x391},  // Greek alpha to its capital, a look-alike code
        {0x4D9, kKindUnicode, 0x4D9},  // the Kazakh letters keep their case
        {0x131, kKindUnicode, 0x131},  // dotless i stays
        {286, kKindInternal, 1089},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, upper_case_code(cv, c.code, c.kind)) << c.code;
}

TEST_F(CharCodeTest, PoundForDollar) {
    // The switch is set before the tables are loaded, so the outgoing byte tables are built with
    // it already on.
    use_pound_for_dollar();
    load_latin1_and_1252();
    EXPECT_EQ(163, received_byte_to_internal(cv, '$'));
    // A pound sign typed on the PC reaches an ASCII host as 0x24.
    EXPECT_EQ(0x24, pc_byte_to_host_byte(cv, 0xA3));
}

TEST_F(CharCodeTest, StringForms) {
    load_latin1_and_1252();
    internal_code codes[8];
    // The size includes the terminator: room for 1 stores only the zero, and room for 3 stores two
    // codes and the zero.
    EXPECT_EQ(0, pc_string_to_internal(cv, "abc", codes, 1));
    EXPECT_EQ(0, codes[0]);
    EXPECT_EQ(2, pc_string_to_internal(cv, "ab\xE9", codes, 3));
    EXPECT_EQ(0, codes[2]);
    EXPECT_EQ(3, pc_string_to_internal(cv, "ab\xE9", codes, 8));
    EXPECT_EQ(233, codes[2]);

    char out[8];
    internal_code text[] = {'h', 'i', 1089, 0};
    // 1089 has no byte on the PC side and turns into a blank, which still counts towards the
    // length of 3.
    EXPECT_EQ(3, internal_string_to_pc(cv, text, out, sizeof out));
    EXPECT_STREQ("hi ", out);
    internal_code longer[] = {'a', 'b', 'c', 'd', 0};
    EXPECT_EQ(2, internal_string_to_pc(cv, longer, out, 3));
    EXPECT_STREQ("ab", out);
}

TEST_F(CharCodeTest, BackwardFormConvertsInPlace) {
    load_latin1_and_1252();
    // Bytes and codes share this memory, and a code is wider than a byte. Working from the front,
    // the first code written would destroy bytes[1] before it was read, so the conversion has to
    // start at the last byte.
    internal_code buffer[4];
    unsigned char* bytes = reinterpret_cast<unsigned char*>(buffer);
    bytes[0] = 'A';
    bytes[1] = 0xE9;
    bytes[2] = 'z';
    received_bytes_to_internal_backward(cv, bytes, buffer, 3);
    EXPECT_EQ('A', buffer[0]);
    EXPECT_EQ(233, buffer[1]);
    EXPECT_EQ('z', buffer[2]);
}

TEST_F(CharCodeTest, EbcdicAlternateMode) {
    // Every byte from 0x40 up yields 'x' in the ordinary table except 0xC1, so an 'x' or 'A' in a
    // result shows that this table was used.
    for (int b = 0; b < 256; ++b)
        cv->ebcdic_in_table[b] = b < 0x40 ? b : 'x';
    cv->ebcdic_in_table[0xC1] = 'A';
    set_ebcdic_alternate(cv, true);
    // In alternate mode 0xA2 and 0x71 give graphics. 0xC1 falls back to the ordinary table but
    // still gets the flag bit, and the control 0x1C passes through without it.
    EXPECT_EQ(kEbcdicAltBit | 556, ebcdic_to_internal(cv, 0xA2));
    EXPECT_EQ(kEbcdicAltBit | 629, ebcdic_to_internal(cv, 0x71));
    EXPECT_EQ(kEbcdicAltBit | 'A', ebcdic_to_internal(cv, 0xC1));
    EXPECT_EQ(0x1C, ebcdic_to_internal(cv, 0x1C));
    set_ebcdic_alternate(cv, false);
    EXPECT_EQ('x', ebcdic_to_internal(cv, 0xA2));
    // The graphic-escape bytes come back for their codes.
    struct {
        int byte;
        internal_code code;
    } escapes[] = {{0x71, 629}, {0x85, 558}, {0xA2, 556}, {0xC4, 582}, {0xC5, 594},
                   {0xC6, 565}, {0xC7, 568}, {0xD3, 559}, {0xD4, 583}, {0xD5, 596},
                   {0xD6, 566}, {0xD7, 567}};
    for (auto e : escapes) {
        // The mode was switched off above, so this direct lookup does not depend on it.
        EXPECT_EQ(kEbcdicAltBit | e.code, ebcdic_alt_to_internal(cv, e.byte));
        EXPECT_EQ(e.byte, internal_to_special_ebcdic(cv, e.code | kEbcdicAltBit));
    }
}

TEST_F(CharCodeTest, ControlGlyphsAndSoftGlyphCodes) {
    internal_code codes[] = {1, 31, 32, 'A'};
    map_control_glyphs(cv, codes, 4);
    EXPECT_EQ(1, codes[0]);  // no glyph table installed
    internal_code glyphs[32];
    for (int i = 0; i < 32; ++i)
        glyphs[i] = 700 + i;
    cv->control_glyphs = glyphs;
    // The glyph table is indexed by the code itself: 1 becomes 701 and 31 becomes 731, while codes
    // from 32 up stay as they are.
    map_control_glyphs(cv, codes, 4);
    EXPECT_EQ(701, codes[0]);
    EXPECT_EQ(731, codes[1]);
    EXPECT_EQ(32, codes[2]);

    internal_code cells[] = {'A', 1089, 0x800 | 'B'};
    unicode_value out[3];
    soft_glyph_codes(cells, out, 3);
    // The result is 0xE000 plus the low bits of the code: 'A' is 0x41 and gives 0xE041, and the
    // 0x800 bit on 'B' is dropped.
    EXPECT_EQ(0xE041, out[0]);
    EXPECT_EQ(0xE041, out[1]);  // a look-alike draws with its model's glyph
    EXPECT_EQ(0xE042, out[2]);
    EXPECT_EQ('+', line_fallback_char(594));
    EXPECT_EQ(' ', line_fallback_char(512));
}

TEST_F(CharCodeTest, ReverseTableGoesWithTheLastObjectAndComesBack) {
    // cv still holds the old pointer after this call, so the rest of the test must not use it.
    destroy_convert_object();
    EXPECT_EQ(nullptr, convert_object());
    // The lookup has to work with no conversion object alive. After the new one is created, 0x2584
    // must again give its override 625.
    EXPECT_EQ(556, unicode_to_internal(0x2500));
    EXPECT_EQ(1, create_convert_object());
    EXPECT_EQ(625, unicode_to_internal(0x2584));
}

}  // namespace
