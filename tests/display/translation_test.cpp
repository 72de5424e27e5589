/*
 * Checks the helpers that put translated texts, numbers and Qt strings into plain char buffers.
 * The translation tests need an application object with a catalogue installed; the number and copy
 * tests run without either. Limits count bytes including the terminator, while text is cut between
 * UTF-8 characters, so a result may end a byte early. trToBuffer hands out the same buffer on each
 * call, so its text lasts until the next one.
 */
#include <QCoreApplication>
#include <QTranslator>

#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "settings/translation.h"
#include "support/melvoro_test.h"

namespace {

// True when the bytes are whole UTF-8 characters (a cut inside one would not survive decoding).
bool isWholeUtf8(const char* text) {
    // Decoding turns a broken sequence into the replacement character, which encodes to other
    // bytes than the ones read, so the comparison fails.
    return QString::fromUtf8(text).toUtf8() == QByteArray(text);
}

std::string repeat(const std::string& piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

// The test catalogue (German) installed in a fresh application object.
class TranslationTest : public MelvoroTest {
protected:
    void SetUp() override {
        MelvoroTest::SetUp();
        // The application object has to exist before a translator can be installed in it.
        app_ = std::make_unique<QCoreApplication>(argc_, argv_);
        ASSERT_TRUE(translator_.load(MELVORO_TEST_CATALOGUE));
        ASSERT_TRUE(QCoreApplication::installTranslator(&translator_));
    }
    void TearDown() override {
        QCoreApplication::removeTranslator(&translator_);
        app_.reset();
        MelvoroTest::TearDown();
    }

private:
    // QCoreApplication keeps references to argc and argv, so they are static and outlive it.
    static inline char name_[] = "display_tests";
    static inline char* argv_[] = {name_, nullptr};
    static inline int argc_ = 1;
    QTranslator translator_;
    std::unique_ptr<QCoreApplication> app_;
};

TEST_F(TranslationTest, TranslatesIntoOneSharedBuffer) {
    char* first = trToBuffer("Session Closed");
    EXPECT_STREQ(first, "Sitzung beendet");
    char* second = trToBuffer("Hit ENTER To Restart Session");
    EXPECT_EQ(second, first);
    // The first pointer now shows the second text, which comes back untranslated.
    EXPECT_STREQ(first, "Hit ENTER To Restart Session");
    EXPECT_STREQ(trToBuffer(""), "");
    EXPECT_STREQ(trToBuffer(nullptr), "");
}

TEST_F(TranslationTest, LongTextsEndInsideTheBufferBetweenCharacters) {
    const std::string ascii = repeat("a", 2000);
    const std::string accents = repeat("\xC3\xA9", 600);  // "é" is two bytes
    // The one-byte "x" shifts the pairs: 1 + 511 * 2 = 1023 bytes fill the buffer up to its
    // terminator.
    const std::string shifted = "x" + accents;
    const struct {
        const char* source;
        std::size_t length;
    } cases[] = {
        {ascii.c_str(), TR_BUFFER_SIZE - 1},
        {accents.c_str(), 1022},  // 511 characters; the 512th would need byte 1023
        {shifted.c_str(), 1023},
        {"Many accents", 1022},   // translated into 700 of them by the catalogue
    };
    for (const auto& c : cases) {
        const char* text = trToBuffer(c.source);
        EXPECT_EQ(std::strlen(text), c.length) << c.source;
        EXPECT_TRUE(isWholeUtf8(text)) << c.source;
    }
}

TEST(IntToTextTest, WritesAsA64BitNumber) {
    const struct {
        int value;
        int base;
        const char* text;
    } cases[] = {
        {255, 16, "ff"},
        {-255, 10, "-255"},
        {0, 10, "0"},
        {-1, 16, "ffffffffffffffff"},
        {INT_MIN, 10, "-2147483648"},
        {INT_MAX, 36, "zik0zj"},
        {42, 1, "42"},  // no such base: decimal
    };
    for (const auto& c : cases) {
        // Sixteen hexadecimal digits of a 64-bit -1 and the terminator need 17 bytes.
        char buffer[17];
        EXPECT_STREQ(intToText(c.value, buffer, c.base), c.text) << c.value << " base " << c.base;
    }
}

TEST(IntToTextTest, NeverWritesPastTheBuffer) {
    char binary[65];
    EXPECT_EQ(std::string(intToText(-1, binary, 2)), std::string(64, '1'));
    // Four digits and the terminator fit. As all digits are equal, the check does not tell which
    // end is kept.
    char small[5];
    EXPECT_STREQ(intToText(-1, small, 16), "ffff");
}

TEST(QStringToBufferTest, CopiesAreBoundedAndCutBetweenCharacters) {
    char buffer[6];
    // The filler shows that an empty string writes its terminator and leaves the bytes behind it
    // alone.
    std::memset(buffer, 'x', sizeof buffer);
    qstringToBuffer(buffer, QString());
    EXPECT_EQ(buffer[0], '\0');
    EXPECT_EQ(buffer[1], 'x');

    // Two characters take four bytes; a third would fill all six and leave no room for the
    // terminator.
    EXPECT_STREQ(qstringToBuffer(buffer, QString::fromUtf8("\xC3\xA9\xC3\xA9\xC3\xA9")),
                 "\xC3\xA9\xC3\xA9");
    EXPECT_STREQ(qstringToBuffer(buffer, "abcdefgh"), "abcde");

    qstringToBuffer(buffer, "ab");
    EXPECT_STREQ(qstringAppendToBuffer(buffer, QString::fromUtf8("\xC3\xA9\xC3\xA9")),
                 "ab\xC3\xA9");

    // A destination whose text has no terminator inside it is ended, and nothing is appended.
    std::memcpy(buffer, "abcd\xC3\xA9", 6);
    // A terminator in the last byte would split the two-byte character, so it goes in front of it.
    EXPECT_STREQ(qstringAppendToBuffer(buffer, "z"), "abcd");
}

}  // namespace
