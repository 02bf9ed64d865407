/*
 * Loads image files through the Texture constructor and checks the route taken, the stderr output,
 * the luminance fields and the pixels read back from GL. The fixture supplies a temporary folder,
 * and small scoped classes redirect stderr, the environment and the current directory and put them
 * back on exit. These three belong to the whole process, so the scoped objects have to be
 * destroyed before the next case relies on the normal state. Camera raw files go through a
 * scripted dcraw found by way of PATH. The RADIANCE, OpenEXR and PFM tests work out their expected
 * statistics from the exponent bytes of hand-written RGBE pixels.
 */
#include "Texture.h"

#include "CImgReader.h"
#include "FileFixtures.h"
#include "GLTestContext.h"
#include "RawPreviewPipe.h"

#include <Imath/half.h>
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <tiffio.h>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Everything written to file descriptor 2 while it lives: std::cerr, stdio and child processes.
class StderrCapture {
public:
    // The flushes come before dup2, so text buffered earlier still goes to the old stderr. The
    // temporary file has no lasting name and vanishes when it is closed.
    StderrCapture() : file(std::tmpfile()), saved(dup(2)) {
        std::cerr.flush();
        std::fflush(stderr);
        dup2(fileno(file), 2);
    }
    ~StderrCapture() {
        restore();
        std::fclose(file);
    }
    // Ends the capture and returns what was collected. Later output goes to the real stderr, so
    // call this after the code under test. A second call rewinds and returns the same text, which
    // the failure messages make use of.
    std::string text() {
        restore();
        std::string result;
        std::rewind(file);
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            result.append(buffer, n);
        return result;
    }

private:
    // Runs from both text() and the destructor, and does its work only once. The flushes must come
    // before dup2, or text still in a buffer would land on the real stderr instead of in the file.
    void restore() {
        if (saved < 0) return;
        std::cerr.flush();
        std::fflush(stderr);
        dup2(saved, 2);
        close(saved);
        saved = -1;
    }
    std::FILE* file;
    // Duplicate of the original descriptor 2, or -1 once it has been put back.
    int saved;
};

// Sets an environment variable for the lifetime of the object. Child processes started meanwhile
// inherit the value.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : variable(name) {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv(name)) previous = old, hadValue = true;
        setenv(name, value.c_str(), 1);
    }
    // A variable that was not set is removed again, not left behind as an empty one.
    ~ScopedEnvironment() { hadValue ? setenv(variable, previous.c_str(), 1) : unsetenv(variable); }

private:
    // Only the pointer is kept, so the name must outlive the object. The callers pass string
    // literals.
    const char* variable;
    std::string previous;
    bool hadValue = false;
};

// Changes the working directory of the whole process, so that tests can pass bare relative names,
// and changes it back on exit.
class ScopedCurrentDirectory {
public:
    explicit ScopedCurrentDirectory(const QString& path) : previous(QDir::currentPath()) {
        QDir::setCurrent(path);
    }
    ~ScopedCurrentDirectory() { QDir::setCurrent(previous); }

private:
    QString previous;
};

// Processes whose parent is this one, zombies included.
std::vector<int> childProcesses() {
    std::vector<int> children;
    DIR* proc = opendir("/proc");
    while (dirent* entry = readdir(proc)) {
        // Entries such as "self" or "." give 0 and are skipped; only the numeric names are
        // processes.
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) continue;
        std::ifstream stat("/proc/" + std::string(entry->d_name) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The command name stands in parentheses and may itself hold spaces or parentheses, so
        // parsing starts after the last one. From "42 (a b) S 17" the rest is "S 17", which gives
        // state S and parent 17. If the process has ended in the meantime, the line is empty and
        // the entry is skipped.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        char state;
        int parent = 0;
        fields >> state >> parent;
        if (parent == getpid()) children.push_back(pid);
    }
    closedir(proc);
    return children;
}

// The owner's execute permission is what lets the script be started as a command found through
// PATH.
void writeScript(const QString& path, const std::string& body) {
    fixtures::writeBytes(path, "#!/bin/sh\n" + body);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// Reads level 0 of the first texture name as tightly packed RGB, whatever the internal format is.
std::vector<unsigned char> readBackRgb(const Texture& texture) {
    std::vector<unsigned char> pixels(static_cast<std::size_t>(texture.width) * texture.height * 3);
    glBindTexture(textureTarget(), texture.names[0]);
    // With the default alignment of 4, the 9-byte rows of a texture 3 pixels wide would be padded
    // to 12 bytes and run past the end of the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(textureTarget(), 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// The final newline does not produce an extra entry: "a\nb\n" gives two lines, and an empty text
// gives none.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

// Right-aligns the stage in 20 columns, so "read" gets 16 spaces before it. The stage must not be
// longer than 20 characters, as the subtraction is unsigned.
std::string timingPrefix(const std::string& stage) {
    return "[T] " + std::string(20 - stage.size(), ' ') + stage + ": ";
}

// "<prefix><digits>.<three digits>s"
bool isTimingLine(const std::string& line, const std::string& stage) {
    const std::string prefix = timingPrefix(stage);
    if (line.compare(0, prefix.size(), prefix) != 0 || line.back() != 's') return false;
    // Cuts off the prefix and the final "s". "0.012s" leaves "0.012", with the dot at index 1 and
    // 5 - 1 - 1 = 3 digits after it. The time itself varies, so only its form is tested.
    const std::string number = line.substr(prefix.size(), line.size() - prefix.size() - 1);
    const std::size_t dot = number.find('.');
    return dot != std::string::npos && dot > 0 && number.size() - dot - 1 == 3 &&
           number.find_first_not_of("0123456789.") == std::string::npos;
}

class TextureFromFile : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        ASSERT_TRUE(folder.isValid());
    }
    QString path(const QString& name) const { return folder.filePath(name); }
    std::string file(const QString& name) const { return path(name).toStdString(); }

    // Deletes the folder and its content when the fixture is destroyed.
    QTemporaryDir folder;
};

// Exponents 2, -8 and -3 over the counted pixels; the black pixels are not counted.
const std::vector<std::uint8_t> hdrPixels = {
    200, 100, 50, 130, 10, 20, 30, 120, 128, 128, 128, 125, 0, 0, 0, 0,
    0,   0,   0,  0,   0,  0,  0,  0,   0,   0,   0,   0,   0, 0, 0, 0,
};

TEST_F(TextureFromFile, RadianceRouteReportsTimingStatisticsAndSizeInOrder) {
    fixtures::writeBytes(path("pano.HDR"), fixtures::radianceFile(4, 2, hdrPixels));
    StderrCapture capture;
    Texture texture(file("pano.HDR"));
    const std::vector<std::string> output = lines(capture.text());

    // This has to be an ASSERT, since the lines below index into the vector.
    ASSERT_EQ(output.size(), 5u) << capture.text();
    EXPECT_TRUE(isTimingLine(output[0], "read")) << output[0];
    // The exponent bytes 130, 120 and 125 less 128 give 2, -8 and -3. The range is 2 - (-8) = 10
    // stops and the mean is -9 / 3 = -3. Counting the five black pixels would change both.
    EXPECT_EQ(output[1], "M: 2, m: -8 -> 10 f-stops, mean: -3");
    EXPECT_TRUE(isTimingLine(output[2], "stats")) << output[2];
    EXPECT_TRUE(isTimingLine(output[3], "cpu -> gpu")) << output[3];
    EXPECT_EQ(output[4], "4 2");

    EXPECT_TRUE(texture.isHDR);
    EXPECT_TRUE(texture.isRGBE);
    EXPECT_EQ(texture.width, 4);
    EXPECT_EQ(texture.height, 2);
    // The fields hold powers of two and not exponents: 2^-3 = 0.125 for the mean and 2^2 = 4 for
    // the maximum.
    EXPECT_DOUBLE_EQ(texture.luminanceMean, 0.125);
    EXPECT_DOUBLE_EQ(texture.luminanceMin, std::pow(2.0, -8));
    EXPECT_DOUBLE_EQ(texture.luminanceMax, 4.0);

    std::vector<unsigned char> stored(hdrPixels.size());
    glBindTexture(textureTarget(), texture.names[0]);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(textureTarget(), 0, GL_RGBA, GL_UNSIGNED_BYTE, stored.data());
    // The texture keeps the RGBE bytes exactly as they were in the file, without conversion to
    // another format.
    EXPECT_EQ(stored, hdrPixels);
}

TEST_F(TextureFromFile, RouteIsChosenByTheLastEndingInAnyCase) {
    const QImage jpeg = fixtures::uniformImage(16, 8, QColor(200, 40, 40));
    struct Case {
        QString name;
        bool radianceContent;
        bool expectRgbe;
    };
    const Case cases[] = {
        {"upper.HDR", true, true},     {"mixed.JpG", false, false}, {"twice.hdr.jpg", false, false},
        {"twice.jpg.hdr", true, true}, {"-dash.jpg", false, false}, {"-dash.hdr", true, true},
    };
    // With the folder as current directory, "-dash.jpg" reaches the constructor with the dash as
    // its very first character, which a full path would hide.
    ScopedCurrentDirectory inFolder(folder.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        if (c.radianceContent)
            fixtures::writeBytes(path(c.name), fixtures::radianceFile(4, 2, hdrPixels));
        else
            fixtures::writeImage(path(c.name), jpeg, "JPG");
        StderrCapture capture;
        Texture texture(c.name.toStdString());
        const std::string output = capture.text();
        EXPECT_EQ(texture.isRGBE, c.expectRgbe);
        EXPECT_EQ(texture.isHDR, c.expectRgbe);
        if (c.expectRgbe) {
            // The five lines are those of the RADIANCE route, so their number confirms the route
            // as well as the flags do.
            EXPECT_EQ(lines(output).size(), 5u);
        } else {
            EXPECT_EQ(output, "") << "the JPEG route prints nothing";
            EXPECT_EQ(texture.width, 16);
            EXPECT_EQ(texture.luminanceMean, 0);
            EXPECT_EQ(texture.luminanceMin, 0);
            EXPECT_EQ(texture.luminanceMax, 0);
        }
    }
}

TEST_F(TextureFromFile, GenericReaderConvertsEveryChannelCountToRgb) {
    QImage rgba(2, 1, QImage::Format_RGBA8888);
    rgba.setPixelColor(0, 0, QColor(10, 20, 30, 128));
    // A fully transparent pixel still has to come out as 40, 50, 60: alpha is dropped and not
    // multiplied into the colour.
    rgba.setPixelColor(1, 0, QColor(40, 50, 60, 0));
    fixtures::writeImage(path("rgba.png"), rgba, "PNG");
    QImage grey(2, 1, QImage::Format_Grayscale8);
    grey.setPixel(0, 0, 0xff0a0a0a);
    grey.setPixel(1, 0, 0xffc8c8c8);
    fixtures::writeImage(path("grey.png"), grey, "PNG");
    fixtures::writeBytes(path("grey.pgm"), fixtures::pnmFile(2, 1, 1, {10, 200}));
    fixtures::writeBytes(path("colour.ppm"), fixtures::pnmFile(2, 1, 3, {1, 2, 3, 4, 5, 6}));
    QImage bmp(2, 1, QImage::Format_RGB888);
    bmp.setPixelColor(0, 0, QColor(1, 2, 3));
    bmp.setPixelColor(1, 0, QColor(4, 5, 6));
    fixtures::writeImage(path("colour.bmp"), bmp, "BMP");
    // A PNM under a name whose extension says nothing, and a PNG named as a JPEG: decoded by content.
    fixtures::writeBytes(path("colour.data"), fixtures::pnmFile(2, 1, 3, {1, 2, 3, 4, 5, 6}));
    fixtures::writeImage(path("png-named.jpeg"), bmp, "PNG");

    const struct {
        const char* name;
        std::vector<unsigned char> rgb;
    } cases[] = {
        {"rgba.png", {10, 20, 30, 40, 50, 60}},    {"grey.png", {10, 10, 10, 200, 200, 200}},
        {"grey.pgm", {10, 10, 10, 200, 200, 200}}, {"colour.ppm", {1, 2, 3, 4, 5, 6}},
        {"colour.bmp", {1, 2, 3, 4, 5, 6}},        {"colour.data", {1, 2, 3, 4, 5, 6}},
        {"png-named.jpeg", {1, 2, 3, 4, 5, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StderrCapture capture;
        Texture texture(file(c.name));
        // This route prints nothing, neither timings nor complaints from a decoder about the
        // misleading names.
        EXPECT_EQ(capture.text(), "");
        EXPECT_FALSE(texture.isHDR);
        EXPECT_FALSE(texture.isRGBE);
        ASSERT_EQ(texture.width, 2);
        ASSERT_EQ(texture.height, 1);
        EXPECT_EQ(readBackRgb(texture), c.rgb);
    }
}

TEST(InterleaveAsRgb, RepeatsGreyAndDropsAlpha) {
    // The channels lie one after the other, two pixels each: 1, 2 is the first and 11, 12 the
    // second. With three channels, pixel 0 takes indices 0, 2 and 4, which gives 1, 11, 21. With
    // two, the second counts as alpha and the first is repeated.
    const unsigned char planes[] = {1, 2, 11, 12, 21, 22, 31, 32};
    const struct {
        int channels;
        std::vector<unsigned char> rgb;
    } cases[] = {
        {1, {1, 1, 1, 2, 2, 2}},
        {2, {1, 1, 1, 2, 2, 2}},
        {3, {1, 11, 21, 2, 12, 22}},
        {4, {1, 11, 21, 2, 12, 22}},
    };
    for (const auto& c : cases) {
        const DecodedImage image = interleaveAsRgb(planes, 2, 1, c.channels);
        EXPECT_EQ(image.layout, PixelLayout::RGB);
        EXPECT_EQ(std::vector<unsigned char>(image.pixels.data(), image.pixels.data() + image.pixels.size()),
                  c.rgb)
            << c.channels << " channels";
    }
}

// Writes an uncompressed 8-bit RGB TIFF with one page per colour, each page uniform.
void writeMultiPageTiff(const std::string& fileName, int width, int height,
                        const std::vector<std::vector<unsigned char>>& pageColours) {
    TIFF* tiff = TIFFOpen(fileName.c_str(), "w");
    // A failed ASSERT returns from this helper only; the calling test carries on.
    ASSERT_NE(tiff, nullptr);
    for (const std::vector<unsigned char>& colour : pageColours) {
        // The tags belong to a single page, so they are set again for each one.
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, height);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, height);
        std::vector<unsigned char> row;
        for (int x = 0; x < width; ++x)
            row.insert(row.end(), colour.begin(), colour.end());
        for (int y = 0; y < height; ++y)
            TIFFWriteScanline(tiff, row.data(), static_cast<std::uint32_t>(y), 0);
        // Closes the current page. What is written after it goes to a new one.
        TIFFWriteDirectory(tiff);
    }
    TIFFClose(tiff);
}

// CImg stacks the pages of a TIFF in depth; the first page is shown in its own colours.
TEST_F(TextureFromFile, MultiPageTiffShowsTheFirstPage) {
    // The pages differ in every channel, so a value taken from the second page would show up in
    // the comparison. The single-page file has to give the same result.
    writeMultiPageTiff(file("pages.tif"), 3, 2, {{200, 10, 50}, {0, 120, 255}});
    writeMultiPageTiff(file("single.tif"), 3, 2, {{200, 10, 50}});
    for (const char* name : {"pages.tif", "single.tif"}) {
        SCOPED_TRACE(name);
        Texture texture(file(name));
        ASSERT_EQ(texture.width, 3);
        ASSERT_EQ(texture.height, 2);
        std::vector<unsigned char> expected;
        for (int i = 0; i < 6; ++i)
            expected.insert(expected.end(), {200, 10, 50});
        EXPECT_EQ(readBackRgb(texture), expected);
    }
}

TEST(InterleaveAsRgb, TakesTheFirstSliceOfEachChannel) {
    // Two pixels, two slices, three channels: channel c slice z holds 100 c + 10 z + x.
    const unsigned char planes[] = {0, 1, 10, 11, 100, 101, 110, 111, 200, 201, 210, 211};
    // Each channel takes up 2 pixels x 2 slices = 4 bytes. The first slice of pixel 0 is therefore
    // at indices 0, 4 and 8, giving 0, 100, 200, and pixel 1 is one further along.
    const DecodedImage image = interleaveAsRgb(planes, 2, 1, 3, 2);
    EXPECT_EQ(std::vector<unsigned char>(image.pixels.data(), image.pixels.data() + image.pixels.size()),
              (std::vector<unsigned char>{0, 100, 200, 1, 101, 201}));
}

TEST_F(TextureFromFile, UnknownFormatsFailWithoutRunningAnyConverter) {
    // Every external program CImg knows of, replaced by one that leaves a mark.
    QDir(folder.path()).mkdir("bin");
    const std::string marker = file("converter-ran");
    for (const char* program : {"convert", "magick", "gm", "dcraw", "gs", "ffmpeg", "medcon", "gunzip",
                                "gzip", "curl", "wget", "sh", "bash"})
        writeScript(path(QString("bin/") + program), "touch '" + marker + "'\n");
    ScopedEnvironment pathVariable("PATH", file("bin"));

    // The cases mix formats that CImg recognises by extension, a name without an extension,
    // content that does not fit its name and a name with shell syntax in it. All of them have to
    // end in an exception.
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"x.gif", "GIF89a\x01\x00\x01\x00"},
        {"x.pdf", "%PDF-1.4\n"},
        {"x.nef", "raw"},
        {"x.gz", "\x1f\x8b"},
        {"x.avi", "RIFF"},
        {"x.heic", "heic"},
        {"x.dcm", "DICM"},
        {"noextension", "text"},
        {"x.png", "not a png"},
        {"$(touch pwned).gif", "GIF89a"},
        {"x.tif", "II*\0"},
        {"http_like.xyz", "data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::writeBytes(path(c.name), c.content);
        EXPECT_THROW(Texture texture(file(c.name)), std::exception);
    }
    EXPECT_THROW(Texture texture(file("does-not-exist.png")), std::exception);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(marker)));
    EXPECT_FALSE(QFile::exists(path("pwned")));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("pwned")));
}

TEST_F(TextureFromFile, StandardInputIsReadAsPnm) {
    fixtures::writeBytes(path("in.ppm"), fixtures::pnmFile(2, 1, 3, {9, 8, 7, 6, 5, 4}));
    // Keeps the real standard input, so that it can be put back after the file has taken its place
    // as descriptor 0.
    const int saved = dup(0);
    const int input = open(file("in.ppm").c_str(), O_RDONLY);
    dup2(input, 0);
    close(input);
    // The stream remembers an earlier end of file even though the descriptor beneath it has
    // changed, so the flag is cleared here and again after the switch back.
    std::clearerr(stdin);
    std::unique_ptr<Texture> texture;
    // An exception is caught here, so that standard input is restored in any case. The ASSERT that
    // may leave the test comes only after that.
    EXPECT_NO_THROW(texture = std::make_unique<Texture>("-"));
    dup2(saved, 0);
    close(saved);
    std::clearerr(stdin);
    ASSERT_TRUE(texture);
    ASSERT_EQ(texture->width, 2);
    EXPECT_EQ(readBackRgb(*texture), (std::vector<unsigned char>{9, 8, 7, 6, 5, 4}));
}

// The camera raw route with a stand-in dcraw that records its arguments and prints a JPEG preview;
// djpeg is the real one.
class RawPreview : public TextureFromFile {
protected:
    // Skipping in SetUp also skips the body of the test, so the tests can count on djpeg being
    // there.
    void SetUp() override {
        TextureFromFile::SetUp();
        if (!QFile::exists("/usr/bin/djpeg")) GTEST_SKIP() << "djpeg is not installed";
        QDir(folder.path()).mkdir("bin");
        QDir(folder.path()).mkdir("work");
        fixtures::writeImage(path("preview.jpg"), fixtures::uniformImage(64, 32, QColor(30, 160, 90)), "JPG");
        // The tests reduce PATH to this bin folder, so djpeg has to be reachable from there.
        QFile::link("/usr/bin/djpeg", path("bin/djpeg"));
    }
    void installDcraw(const std::string& body) { writeScript(path("bin/dcraw"), body); }
    void installRecordingDcraw() {
        // Writes each argument on a line of its own, so a name split at a space would show as two
        // lines. Then cat takes the shell's place and sends the preview to standard output. It is
        // called by its full path, because PATH holds only the bin folder.
        installDcraw("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + file("arguments") +
                     "'\nexec /bin/cat '" + file("preview.jpg") + "'\n");
    }
    std::vector<std::string> recordedArguments() {
        std::ifstream in(file("arguments"));
        std::vector<std::string> result;
        for (std::string line; std::getline(in, line);)
            result.push_back(line);
        return result;
    }
};

TEST_F(RawPreview, NameReachesDcrawAsOneUnalteredArgument) {
    installRecordingDcraw();
    ScopedEnvironment pathVariable("PATH", file("bin"));
    ScopedCurrentDirectory inWork(path("work"));
    // The argument differs from the name only where a relative name starts with a dash. There "./"
    // keeps dcraw from reading it as an option, and the file meant is still the same.
    const struct {
        std::string name;
        std::string argument;
    } cases[] = {
        {"with space.cr2", "with space.cr2"},
        {"quote's \"double\".cr2", "quote's \"double\".cr2"},
        {"$(touch pwned).cr2", "$(touch pwned).cr2"},
        {"semi;touch pwned;.CR2", "semi;touch pwned;.CR2"},
        {"back`touch pwned`tick.cr2", "back`touch pwned`tick.cr2"},
        {"-leading.cr2", "./-leading.cr2"},
        {"-e.cr2", "./-e.cr2"},
        {file("work/abs path.cr2"), file("work/abs path.cr2")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, a case in which dcraw did not run could pass on the record of the case
        // before.
        QFile::remove(path("arguments"));
        std::ofstream(c.name) << "raw";
        Texture texture(c.name);
        EXPECT_EQ(recordedArguments(), (std::vector<std::string>{"-e", "-c", c.argument}));
        // The preview is 64 x 32, so an eighth of it is 8 x 4.
        EXPECT_EQ(texture.width, 8) << "decoded at one eighth";
        EXPECT_EQ(texture.height, 4);
        EXPECT_FALSE(texture.isHDR);
        const std::vector<unsigned char> rgb = readBackRgb(texture);
        // JPEG is lossy, so the colour is only compared to within 8 levels.
        EXPECT_NEAR(rgb[0], 30, 8);
        EXPECT_NEAR(rgb[1], 160, 8);
        EXPECT_NEAR(rgb[2], 90, 8);
        // Zombies count as children too, so an empty list means that every process started was
        // also waited for.
        EXPECT_TRUE(childProcesses().empty());
    }
    EXPECT_FALSE(QFile::exists(path("work/pwned")));
    EXPECT_FALSE(QFile::exists(path("pwned")));
}

TEST_F(RawPreview, MissingCommandsOrPreviewGiveTheReadersErrorAndLeaveNoProcess) {
    const struct {
        const char* situation;
        const char* dcraw; // script body, or null for no dcraw
        bool djpeg;
        const char* message;
    } cases[] = {
        {"dcraw missing", nullptr, true,
         "needs the programs dcraw and djpeg (Debian packages dcraw and "
         "libjpeg-turbo-progs), and dcraw is not installed"},
        {"djpeg missing", "exec /bin/cat preview.jpg\n", false, "and djpeg is not installed"},
        {"both missing", nullptr, false, "and dcraw is not installed"},
        {"no preview in the file", "echo 'no embedded preview' >&2; exit 1\n", true, "PNM header not found"},
        {"preview is not a JPEG", "/usr/bin/head -c 20000000 /dev/zero\n", true, "PNM header not found"},
    };
    // The content does not matter, because the scripts ignore the file they are given.
    std::ofstream(file("camera.cr2")) << "raw";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.situation);
        // Both commands are removed first, so that each case has exactly those it asks for.
        QFile::remove(path("bin/dcraw"));
        QFile::remove(path("bin/djpeg"));
        // The script changes to the test folder first, so that its body can name preview.jpg
        // without a path.
        if (c.dcraw) installDcraw(std::string("cd '") + file("") + "'\n" + c.dcraw);
        if (c.djpeg) QFile::link("/usr/bin/djpeg", path("bin/djpeg"));
        ScopedEnvironment pathVariable("PATH", file("bin"));
        // Keeps messages such as the script's "no embedded preview" out of the test output.
        StderrCapture quiet;
        try {
            Texture texture(file("camera.cr2"));
            ADD_FAILURE() << "no error";
        } catch (const std::exception& error) {
            // The text has to state the cause and, in the next check, the file. With both programs
            // missing, dcraw is the one reported.
            EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find("camera.cr2"), std::string::npos) << error.what();
        }
        // This matters most for the last case: 20000000 bytes are far more than a pipe holds, so
        // the writer may still be busy when djpeg rejects the data. It must be ended and waited
        // for all the same.
        EXPECT_TRUE(childProcesses().empty());
    }
}

// Only a dash at the very start matters. One after a directory or later in the name cannot be
// taken for an option.
TEST(RawFileArgument, OnlyRelativeNamesStartingWithDashAreChanged) {
    EXPECT_EQ(rawFileArgument("-x.cr2"), "./-x.cr2");
    EXPECT_EQ(rawFileArgument("x-.cr2"), "x-.cr2");
    EXPECT_EQ(rawFileArgument("/tmp/-x.cr2"), "/tmp/-x.cr2");
    EXPECT_EQ(rawFileArgument("./-x.cr2"), "./-x.cr2");
}

} // namespace

namespace {

// Normalised RGBE pixels (the largest mantissa of each is at least 128, as the float conversion makes
// them): exponents 2, -11 and -3, the rest black.
const std::vector<std::uint8_t> normalisedPixels = {
    200, 100, 50, 130, 80, 160, 240, 117, 128, 128, 128, 125, 0, 0, 0, 0,
    0,   0,   0,  0,   0,  0,   0,   0,   0,   0,   0,   0,   0, 0, 0, 0,
};

// The pixels as the floats they stand for, row by row.
std::vector<float> normalisedPixelsAsFloats() {
    std::vector<float> rgb;
    for (std::size_t i = 0; i < normalisedPixels.size(); i += 4) {
        // 128 is the bias of the exponent and 8 more turn the mantissa byte into a fraction of
        // 256. The first red value is thus 200 x 2^(130 - 136) = 3.125. An exponent byte of 0
        // means black, whatever the mantissas are.
        const int exponent = int(normalisedPixels[i + 3]) - 136;
        for (int c = 0; c < 3; ++c)
            rgb.push_back(
                normalisedPixels[i + 3] == 0 ? 0.0f : std::ldexp(float(normalisedPixels[i + c]), exponent));
    }
    return rgb;
}

void writeExr(const std::string& name, Imf::PixelType type, const std::vector<float>& rgb) {
    Imf::Header header(4, 2);
    // The conversion loses nothing here: each value has at most 8 significant bits and lies within
    // the normal range of a half.
    std::vector<half> halves(rgb.begin(), rgb.end());
    Imf::FrameBuffer frameBuffer;
    const char* channels[] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c) {
        header.channels().insert(channels[c], Imf::Channel(type));
        // All three channels share one interleaved buffer, and channel c starts c elements in. The
        // cast removes const only because Slice takes a plain char pointer; writing a file just
        // reads from it.
        char* base = type == Imf::HALF ? reinterpret_cast<char*>(halves.data() + c)
                                       : reinterpret_cast<char*>(const_cast<float*>(rgb.data() + c));
        const std::size_t size = type == Imf::HALF ? sizeof(half) : sizeof(float);
        // The strides are 3 elements from pixel to pixel and 4 x 3 = 12 from row to row. Green of
        // pixel 2 in row 1 is at 1 + 6 + 12 = 19.
        frameBuffer.insert(channels[c], Imf::Slice(type, base, 3 * size, 12 * size));
    }
    Imf::OutputFile file(name.c_str(), header);
    file.setFrameBuffer(frameBuffer);
    file.writePixels(2);
}

// Little-endian colour PFM, rows stored bottom to top.
std::string pfmFile(const std::vector<float>& rgb) {
    // "PF" means three channels, and the negative scale marks the data as little-endian. The
    // floats are copied as they lie in memory, so the host has to be little-endian too.
    std::string bytes = "PF\n4 2\n-1.0\n";
    for (int row = 1; row >= 0; --row)
        bytes.append(reinterpret_cast<const char*>(rgb.data() + row * 12), 12 * sizeof(float));
    return bytes;
}

} // namespace

// The OpenEXR and PFM routes end in the RADIANCE route's tail: the same stderr lines, luminance fields
// and RGBE texture for the same pixels.
TEST_F(TextureFromFile, ExrAndPfmRoutesGiveTheRadianceRoutesLinesAndTexture) {
    // The pixels must be normalised for the bytes to survive the way through floats. The 10, 20,
    // 30 with exponent 120 in hdrPixels would come back as 80, 160, 240 with 117: the same colour,
    // but different bytes.
    const std::vector<float> rgb = normalisedPixelsAsFloats();
    writeExr(file("float.EXR"), Imf::FLOAT, rgb);
    writeExr(file("half.exr"), Imf::HALF, rgb);
    fixtures::writeBytes(path("pano.Pfm"), pfmFile(rgb));
    fixtures::writeBytes(path("pano.hdr"), fixtures::radianceFile(4, 2, normalisedPixels));
    for (const char* name : {"pano.hdr", "float.EXR", "half.exr", "pano.Pfm"}) {
        SCOPED_TRACE(name);
        StderrCapture capture;
        Texture texture(file(name));
        const std::vector<std::string> output = lines(capture.text());
        ASSERT_EQ(output.size(), 5u) << capture.text();
        EXPECT_TRUE(isTimingLine(output[0], "read")) << output[0];
        // The exponents 2, -11 and -3 give a range of 13 stops and a mean of -12 / 3 = -4, which
        // is 2^-4 = 0.0625 in the field checked below.
        EXPECT_EQ(output[1], "M: 2, m: -11 -> 13 f-stops, mean: -4");
        EXPECT_TRUE(isTimingLine(output[2], "stats")) << output[2];
        EXPECT_TRUE(isTimingLine(output[3], "cpu -> gpu")) << output[3];
        EXPECT_EQ(output[4], "4 2");
        EXPECT_TRUE(texture.isHDR);
        EXPECT_TRUE(texture.isRGBE);
        EXPECT_DOUBLE_EQ(texture.luminanceMean, 0.0625);
        EXPECT_DOUBLE_EQ(texture.luminanceMin, std::pow(2.0, -11));
        EXPECT_DOUBLE_EQ(texture.luminanceMax, 4.0);
        std::vector<unsigned char> stored(normalisedPixels.size());
        glBindTexture(textureTarget(), texture.names[0]);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(textureTarget(), 0, GL_RGBA, GL_UNSIGNED_BYTE, stored.data());
        EXPECT_EQ(stored, normalisedPixels);
    }
}

TEST_F(TextureFromFile, DamagedExrAndPfmFailBeforeAnyLine) {
    fixtures::writeBytes(path("bad.exr"), "not an OpenEXR file");
    // The header is valid and promises 4 x 2 pixels, but none follow.
    fixtures::writeBytes(path("bad.pfm"), "PF\n4 2\n-1.0\n");
    for (const char* name : {"bad.exr", "bad.pfm"}) {
        SCOPED_TRACE(name);
        StderrCapture capture;
        try {
            Texture texture(file(name));
            ADD_FAILURE() << "loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(file(name)), std::string::npos) << e.what();
        }
        // Even the "read" timing must not appear, so the failure has to come before the first line
        // is printed.
        EXPECT_EQ(capture.text(), "");
    }
}
