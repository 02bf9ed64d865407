// File names carried as their bytes: every byte string converts to a name and back unchanged, and is
// shown with the bytes that are not UTF-8 escaped.
#include "FileNameBytes.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
    const char* description;
    std::string bytes;
    const char* shown; // UTF-8
};

TEST(FileNameBytes, EveryByteStringComesBackUnchangedAndIsShownWithItsStrayBytesEscaped) {
    const NameCase cases[] = {
        {"plain ASCII", "room.hdr", "room.hdr"},
        {"UTF-8 letters", "caf\xc3\xa9 \xe6\x97\xa5.hdr", "caf\xc3\xa9 \xe6\x97\xa5.hdr"},
        {"a Latin-1 byte", "caf\xe9.hdr", "caf\\xe9.hdr"},
        {"a letter outside the basic plane, then a stray byte", "\xf0\x9f\x98\x80\xe9", "\xf0\x9f\x98\x80\\xe9"},
        {"an overlong slash", "a\xc0\xaf" "b", "a\\xc0\\xafb"},
        {"a surrogate written in UTF-8", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
        {"a sequence cut short at the end", "x\xe2\x82", "x\\xe2\\x82"},
        {"a sequence cut short by ASCII", "\xe2\x82" "z", "\\xe2\\x82z"},
        {"bytes no UTF-8 uses", "\xff\xfe\x80", "\\xff\\xfe\\x80"},
        {"a backslash of its own", "a\\b", "a\\b"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.description);
        const QString name = fileNameFromBytes(c.bytes);
        EXPECT_EQ(fileNameBytes(name), c.bytes);
        EXPECT_EQ(escapedFileName(name).toStdString(), c.shown);
    }
}

TEST(FileNameBytes, NamesThatDifferOnlyInStrayBytesStayApart) {
    // Qt's own decoding turns both into "caf\ufffd.hdr".
    EXPECT_NE(fileNameFromBytes("caf\xe9.hdr"), fileNameFromBytes("caf\xe8.hdr"));
    EXPECT_NE(fileNameFromBytes("caf\xe9.hdr"), fileNameFromBytes("caf\xef\xbf\xbd.hdr"));
}

} // namespace
