#include "settings/translation.h"

#include <QCoreApplication>

#include <cstring>

#include "settings/process_state.h"
#include "unicode/unicode.h"

namespace {

char tr_buffer[TR_BUFFER_SIZE];

void reset_tr_buffer() { tr_buffer[0] = 0; }

const ProcessStateReset reset_translation{&reset_tr_buffer};

}  // namespace

char* trToBuffer(const char* text) {
    if (!text || !*text) {
        tr_buffer[0] = 0;
        return tr_buffer;
    }
    return qstringToBuffer(tr_buffer, QCoreApplication::translate("@default", text));
}

char* intToText(int value, char* buffer, std::size_t size, int base) {
    if (base < 2 || base > 36)
        base = 10;
    const qlonglong wide = value;
    const QString text = base == 10 ? QString::number(wide, 10)
                                    : QString::number(static_cast<qulonglong>(wide), base);
    return qstringToBuffer(buffer, size, text);
}

char* qstringToBuffer(char* destination, std::size_t size, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    utf8_copy(destination, size, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return destination;
}

char* qstringAppendToBuffer(char* destination, std::size_t size, const QString& text) {
    if (!destination || size == 0)
        return destination;
    const std::size_t used = strnlen(destination, size);
    if (used == size) {
        // The text already there was not terminated inside the buffer: end it at the last
        // character that fits and append nothing.
        destination[utf8_fit_length(destination, size, size - 1)] = 0;
        return destination;
    }
    const QByteArray bytes = text.toUtf8();
    utf8_copy(destination + used, size - used, bytes.constData(),
              static_cast<std::size_t>(bytes.size()));
    return destination;
}

std::string trFillIn(const char* format, const char* first, const char* second) {
    // A value may be a text in the translation buffer itself (a translated word), which the
    // format's own translation is about to overwrite: the values are taken first.
    const std::string values[] = {first ? first : "", second ? second : ""};
    std::string text = trToBuffer(format);
    std::string::size_type at = 0;
    for (const std::string& value : values) {
        at = text.find("%s", at);
        if (at == std::string::npos)
            break;
        text.replace(at, 2, value);
        at += value.size();
    }
    return text;
}
