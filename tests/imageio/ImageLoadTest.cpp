// What loadImageFile says about files that cannot be shown: the file's name and a reason in plain words,
// with raw bytes from damaged files escaped.
#include "ImageLoad.h"

#include "RadianceFixtures.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

using namespace fixtures;

// Expected for three RADIANCE cases: a header with no pixels, flat pixels one byte short, and a
// header that never reaches its empty line.
const char* const truncated = "The file ends before the image is complete: it is truncated or damaged.";

struct ErrorCase {
    // The file is made by a function because the temporary directory exists only once the test
    // runs. The path it returns is also what the error has to name.
    const char* what;
    // Makes the file in the directory and returns its path.
    std::function<std::string(const TemporaryDirectory&)> make;
    std::string reason; // PATH stands for the file's path
};

std::string withPath(std::string text, const std::string& path) {
    // The search goes on behind the inserted path. Starting again from the front would never end
    // if the path itself contained "PATH".
    for (auto at = text.find("PATH"); at != std::string::npos; at = text.find("PATH", at + path.size()))
        text.replace(at, 4, path);
    return text;
}

std::string writing(const TemporaryDirectory& directory, const char* name, const std::string& bytes) {
    return directory.write(name, bytes);
}

std::string folder(const TemporaryDirectory& directory, const char* name) {
    std::filesystem::create_directory(directory.path / name);
    return (directory.path / name).string();
}

TEST(ImageLoad, FilesThatCannotBeShownAreNamedWithTheReason) {
    // Flat pixels take four bytes each, so 4 x 3 pixels need 48 bytes. The case that is cut short
    // supplies 47, which makes it fail by a single byte.
    const std::string flatHeader = radianceHeader(resolution(4, 3), false);
    const std::string runLength =
        radianceHeader(resolution(64, 8)) + encodeRunLength(makePanorama(64, 8), 64, 8);
    // Eight scanlines of one run per channel: the fewest bytes eight rows of width 8 can take.
    const std::string smallest =
        radianceHeader(resolution(8, 8)) + encodeRunLength(std::vector<std::uint8_t>(8 * 8 * 4, 7), 8, 8);
    // In "short.hdr" a scanline is a 4-byte start and four runs of 2 bytes, 12 in all, so eight
    // take 96. Without the last 6 bytes 90 remain, which is seven whole lines and half of the
    // next. The two text files differ only in their ending: "notes.hdr" is given to the RADIANCE
    // reader and gets that reader's message, while "notes.txt" matches no format and gets the list
    // of formats.
    const ErrorCase cases[] = {
        {"missing", [](auto& d) { return (d.path / "gone.hdr").string(); }, "The file does not exist."},
        {"a folder named .hdr", [](auto& d) { return folder(d, "x.hdr"); },
         "This is a folder, not an image file."},
        {"a folder named .exr", [](auto& d) { return folder(d, "x.exr"); },
         "This is a folder, not an image file."},
        {"a pipe named .hdr",
         [](auto& d) {
             // An ordinary open of a pipe for reading waits until someone opens it for writing,
             // and nobody does here. The loader has to look at the kind of file first, or the test
             // would hang.
             const std::string path = (d.path / "pipe.hdr").string();
             // FAIL() cannot be used here: it expands to a return without a value, and this lambda
             // returns a string.
             if (mkfifo(path.c_str(), 0600) != 0) ADD_FAILURE() << "mkfifo failed";
             return path;
         },
         "This is not a regular file."},
        {"empty .hdr", [](auto& d) { return writing(d, "empty.hdr", ""); }, "The file is empty."},
        {"empty .jpg", [](auto& d) { return writing(d, "empty.jpg", ""); }, "The file is empty."},
        {"RADIANCE header only", [&](auto& d) { return writing(d, "header.hdr", flatHeader); }, truncated},
        {"flat RADIANCE pixels cut short",
         [&](auto& d) { return writing(d, "flat.hdr", flatHeader + std::string(47, '\x80')); }, truncated},
        {"RADIANCE header without its empty line",
         [](auto& d) { return writing(d, "open.hdr", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n"); }, truncated},
        // Run-length data cut short is told from damaged data only where the file is too short for
        // the image at any compression.
        {"run-length RADIANCE cut in its last scanline",
         [&](auto& d) { return writing(d, "cut.hdr", runLength.substr(0, runLength.size() - 10)); },
         "Bad scanline data in line 7 in RADIANCE file 'PATH'"},
        {"run-length RADIANCE too short for its size",
         [&](auto& d) { return writing(d, "short.hdr", smallest.substr(0, smallest.size() - 6)); },
         "Truncated RADIANCE file 'PATH': pixel data ends in line 7 of 8"},
        {"text named .txt", [](auto& d) { return writing(d, "notes.txt", "shopping list\n"); },
         "This is not an image file the viewer can read (it reads RADIANCE, OpenEXR, PFM, JPEG, "
         "Canon raw (preview), PNG, TIFF, BMP, PNM, JPEG XL, AVIF, HEIC, WebP)."},
        {"text named .hdr", [](auto& d) { return writing(d, "notes.hdr", "shopping list\n"); },
         "Not a RADIANCE file: 'PATH' (shopping list)"},
    };
    TemporaryDirectory directory;
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.make(directory);
        try {
            loadImageFile(path);
            // Unlike FAIL(), this records the failure without leaving the test, so the remaining
            // cases still run.
            ADD_FAILURE() << "loaded";
        } catch (const ImageFileError& e) {
            EXPECT_EQ(e.fileName(), path);
            EXPECT_EQ(e.reason(), withPath(c.reason, path));
            // The whole message is the path, a colon and the reason. Comparing with the plain path
            // works because these file names hold only printable characters;
            // DamagedHeaderBytesAreEscaped covers a name that does not.
            EXPECT_EQ(std::string(e.what()), path + ": " + e.reason());
        }
    }
}

TEST(ImageLoad, UnreadableFileSaysSo) {
    if (geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
    TemporaryDirectory directory;
    // The file is a complete 1 x 1 picture, with "abcd" as the four bytes of its one pixel, so the
    // missing permission is the only thing wrong with it.
    const std::string path = directory.write("locked.hdr", radianceHeader(resolution(1, 1), false) + "abcd");
    // Without this step the picture would load, so a failed chmod ends the test here and does not
    // show up as a misleading "loaded".
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    try {
        loadImageFile(path);
        FAIL() << "loaded";
    } catch (const ImageFileError& e) {
        EXPECT_EQ(e.reason(), "The file cannot be read: Permission denied.");
    }
}

// A RADIANCE header whose FORMAT line holds a control byte and a broken UTF-8 sequence, in a file whose
// name holds another: the message shows each as \xNN and carries no raw byte.
TEST(ImageLoad, DamagedHeaderBytesAreEscaped) {
    TemporaryDirectory directory;
    // A hex escape takes in every hex digit that follows it, so the characters after \xFF, \x01
    // and \xC3 matter: ".", "_" and "(" each end the escape. 0xC3 opens a two-byte sequence, and
    // "(" cannot continue it.
    const std::string path =
        directory.write("sky\xFF.hdr", "#?RADIANCE\nFORMAT=32-bit\x01_rle\xC3(rgbe\n\n-Y 1 +X 1\nabcd");
    try {
        loadImageFile(path);
        FAIL() << "loaded";
    } catch (const ImageFileError& e) {
        EXPECT_EQ(e.fileName(), path) << "the name as given, to find the file by";
        // The doubled backslash puts the four visible characters \xFF into the expected text in
        // place of the raw byte. The path stands in the message twice, in front and inside the
        // reason, and is escaped in both places.
        const std::string shownPath = (directory.path / "sky\\xFF.hdr").string();
        EXPECT_EQ(std::string(e.what()), shownPath + ": Invalid format of RADIANCE file '" + shownPath +
                                             "': 'FORMAT=32-bit\\x01_rle\\xC3(rgbe'");
        // The range test works whether char is signed or not: a byte from 0x80 up is either
        // negative or above 0x7F, and fails both ways. Line feeds and tabs would fail too.
        for (const char c : std::string(e.what()))
            EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "raw byte " << int(static_cast<unsigned char>(c));
    }
}

TEST(ImageLoad, PrintableTextEscapesWhatIsNotPrintableUtf8) {
    // Tab and line feed stay, while a carriage return and other controls are escaped. C2 85 is
    // well-formed UTF-8 but encodes the control U+0085, so both its bytes are escaped. C0 AF would
    // spell "/" in two bytes where one is enough, ED A0 80 is the surrogate U+D800, and F4 90 80
    // 80 is U+110000, one past the last code point. After the broken C3 only that byte is escaped
    // and "(" is kept.
    const std::pair<std::string, std::string> cases[] = {
        {"plain ASCII: ~!", "plain ASCII: ~!"},
        {"tab\tand\nline feed", "tab\tand\nline feed"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"last code point \xF4\x8F\xBF\xBF", "last code point \xF4\x8F\xBF\xBF"},
        {std::string("nul\0here", 8), "nul\\x00here"},
        {"bell\x07, escape\x1B, return\r, delete\x7F", "bell\\x07, escape\\x1B, return\\x0D, delete\\x7F"},
        {"C1 control \xC2\x85", "C1 control \\xC2\\x85"},
        {"lone continuation \x80", "lone continuation \\x80"},
        {"cut at the end \xE2\x82", "cut at the end \\xE2\\x82"},
        {"bad continuation \xC3(", "bad continuation \\xC3("},
        {"overlong slash \xC0\xAF", "overlong slash \\xC0\\xAF"},
        {"overlong three bytes \xE0\x80\xAF", "overlong three bytes \\xE0\\x80\\xAF"},
        {"overlong four bytes \xF0\x80\x80\xAF", "overlong four bytes \\xF0\\x80\\x80\\xAF"},
        {"surrogate \xED\xA0\x80", "surrogate \\xED\\xA0\\x80"},
        {"beyond U+10FFFF \xF4\x90\x80\x80", "beyond U+10FFFF \\xF4\\x90\\x80\\x80"},
        {"not a lead byte \xF8\x88\x80\x80\x80", "not a lead byte \\xF8\\x88\\x80\\x80\\x80"},
        {"", ""},
    };
    for (const auto& [text, printable] : cases) {
        SCOPED_TRACE(printable);
        EXPECT_EQ(printableText(text), printable);
    }
}

} // namespace
