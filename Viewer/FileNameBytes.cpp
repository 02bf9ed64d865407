/*
 * Converts file names between raw bytes and QString without loss, and makes a readable form of
 * them. Decoding takes one well-formed UTF-8 sequence at a time and turns a byte that starts none
 * into a lone low surrogate; encoding finds those surrogates again and writes their bytes back.
 * This works because the decoder never yields a surrogate from UTF-8 input and both readers of a
 * QString leave real surrogate pairs alone.
 */
#include "FileNameBytes.h"

namespace {

constexpr char16_t byteMark = 0xDC00;

bool isCarriedByte(char16_t unit) {
    // Bytes below 0x80 decode as ASCII, so just the upper half needs carrying: byte 0xE9 becomes
    // 0xDCE9.
    return unit >= byteMark + 0x80 && unit <= byteMark + 0xFF;
}

// The code point of the well-formed UTF-8 sequence at bytes[at] (shortest form, no surrogates, at most
// U+10FFFF) and its length, or a length of 0 when the byte there does not start one.
std::pair<char32_t, std::size_t> utf8At(const std::string& bytes, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    std::size_t length;
    char32_t point, smallest;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, point = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, point = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, point = lead & 0x07, smallest = 0x10000;
    } else {
        return {0, 0};
    }
    if (bytes.size() - at < length) return {0, 0};
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {0, 0};
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    // Overlong forms such as C0 AF (a slash in two bytes) would come back shorter. Encoded
    // surrogates would be mistaken for carried bytes: ED B3 A9 would decode to 0xDCE9 and be
    // written back as the single byte E9. Refused here, their bytes are carried one by one.
    if (point < smallest || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {0, 0};
    return {point, length};
}

} // namespace

QString fileNameFromBytes(const std::string& bytes) {
    QString name;
    name.reserve(static_cast<int>(bytes.size()));
    for (std::size_t at = 0; at < bytes.size();) {
        const auto [point, length] = utf8At(bytes, at);
        if (length == 0) {
            name += QChar(byteMark + static_cast<unsigned char>(bytes[at]));
            ++at;
            continue;
        }
        if (QChar::requiresSurrogates(point)) {
            name += QChar(QChar::highSurrogate(point));
            name += QChar(QChar::lowSurrogate(point));
        } else {
            name += QChar(static_cast<char16_t>(point));
        }
        at += length;
    }
    return name;
}

std::string fileNameBytes(const QString& name) {
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(name.size()));
    int runStart = 0;
    // Ordinary text is encoded in runs between carried bytes, because toUtf8 would replace a lone
    // surrogate.
    const auto flushRun = [&](int end) {
        bytes += name.mid(runStart, end - runStart).toUtf8().toStdString();
    };
    for (int i = 0; i < name.size(); ++i) {
        const char16_t unit = name.at(i).unicode();
        // The low half of a real pair can lie in the carried range: U+1F4E9 is D83D DCE9, and its
        // second unit must not be taken for byte 0xE9.
        const bool paired = i > 0 && name.at(i - 1).isHighSurrogate();
        if (!isCarriedByte(unit) || paired) continue;
        flushRun(i);
        bytes += static_cast<char>(unit - byteMark);
        runStart = i + 1;
    }
    flushRun(name.size());
    return bytes;
}

QString escapedFileName(const QString& name) {
    QString shown;
    shown.reserve(name.size());
    for (int i = 0; i < name.size(); ++i) {
        const char16_t unit = name.at(i).unicode();
        const bool paired = i > 0 && name.at(i - 1).isHighSurrogate();
        // Byte 0xE9 shows as \xe9. This text is for display: fileNameBytes would give those four
        // characters, not the byte.
        if (isCarriedByte(unit) && !paired)
            shown += QString("\\x%1").arg(unit - byteMark, 2, 16, QChar('0'));
        else
            shown += name.at(i);
    }
    return shown;
}
