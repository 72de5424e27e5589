// Texts for the core: translation into one static 8-bit buffer, number formatting, and copies of
// toolkit strings into 8-bit buffers. The 8-bit encoding is UTF-8; every copy is bounded by the
// destination and cut between characters.
#pragma once

#include <QString>

#include <cstddef>
#include <string>

// Size of the translation buffer, terminator included.
constexpr std::size_t TR_BUFFER_SIZE = 1024;

// The text translated in the context "@default" (unchanged when no catalogue has it), as 8-bit
// text in one static buffer that the next call overwrites. A null text gives "".
char* trToBuffer(const char* text);
// The translation of format with its first two "%s" filled with first and second, in order;
// nothing else in it counts as a format, so the values may hold any text.
std::string trFillIn(const char* format, const char* first, const char* second);

// Writes value in base (2 to 36; 10 for anything else) as QString::number writes a 64-bit value:
// lower-case digits, a "-" only in base 10; other bases write the sign-extended value as
// unsigned, so -1 in base 16 is sixteen "f". Answers buffer.
char* intToText(int value, char* buffer, std::size_t size, int base);
template <std::size_t N>
char* intToText(int value, char (&buffer)[N], int base) {
    return intToText(value, buffer, N, base);
}

// Copies text as 8-bit text into destination (size bytes), terminated. Answers destination.
char* qstringToBuffer(char* destination, std::size_t size, const QString& text);
template <std::size_t N>
char* qstringToBuffer(char (&destination)[N], const QString& text) {
    return qstringToBuffer(destination, N, text);
}

// The same, appended after the terminated text already in destination.
char* qstringAppendToBuffer(char* destination, std::size_t size, const QString& text);
template <std::size_t N>
char* qstringAppendToBuffer(char (&destination)[N], const QString& text) {
    return qstringAppendToBuffer(destination, N, text);
}
