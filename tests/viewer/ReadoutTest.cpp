// The readout of the texel under the pointer (key v) and its copy (Ctrl+C), on the real widget with
// real GL. Every test here that copies has "Clipboard" in its name: ctest runs those (and the input
// storm, which presses Ctrl+C too) one at a time, since all processes on one X server share the
// clipboard.
#include "ViewerInputFixture.h"

#include "ExrFileWriter.h"
#include "FileFixtures.h"
#include "FrameUniforms.h"
#include "JpegDecoder.h"
#include "LibraryImageWriters.h"
#include "LoadingWait.h"
#include "ReadoutText.h"
#include "Shader.h"
#include "ViewReference.h"

#include <QClipboard>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <Imath/half.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <random>

namespace {

// Each texel's bytes name its coordinates (up to 4095 x 4095); the exponent varies so that the
// decoded values do too, and is never 0.
std::array<unsigned char, 4> coordinateCode(int x, int y) {
    return {static_cast<unsigned char>(x & 255), static_cast<unsigned char>(y & 255),
            static_cast<unsigned char>((x >> 8) | ((y >> 8) << 4)),
            static_cast<unsigned char>(120 + (x + 2 * y) % 16)};
}

// The decoding the readout promises, written out here on its own: (m + 0.5) * 2^(E - 136), and 0 for
// m = 0.
std::array<double, 3> decodedCode(int x, int y) {
    const auto bytes = coordinateCode(x, y);
    const auto channel = [&](unsigned char m) { return m != 0 ? std::ldexp(m + 0.5, bytes[3] - 136) : 0.0; };
    return {channel(bytes[0]), channel(bytes[1]), channel(bytes[2])};
}

// One line of the copy contract, taken apart.
struct ValuesLine {
    bool valid = false;
    int x = -1, y = -1;
    double r = 0, g = 0, b = 0;
    bool hdr = false;
    double luminance = 0;
    QString ev;
};

ValuesLine parseValuesLine(const QString& line) {
    static const QRegularExpression form("^x=(\\d+)\\sy=(\\d+)(?:\\slon=\\S+\\slat=\\S+)?\\sR=(\\S+)\\sG=("
                                         "\\S+)\\sB=(\\S+)(?:\\sL=(\\S+)\\sEV=(\\S+)(?: \\(black\\))?)?$");
    const QRegularExpressionMatch match = form.match(line);
    ValuesLine values;
    if (!match.hasMatch()) return values;
    values.valid = true;
    values.x = match.captured(1).toInt();
    values.y = match.captured(2).toInt();
    values.r = match.captured(3).toDouble();
    values.g = match.captured(4).toDouble();
    values.b = match.captured(5).toDouble();
    values.hdr = match.capturedLength(6) > 0;
    values.luminance = match.captured(6).toDouble();
    values.ev = match.captured(7);
    return values;
}

// Six significant digits: within half a unit of the sixth digit.
void expectSixDigits(double shown, double exact, const char* what) {
    EXPECT_NEAR(shown, exact, std::abs(exact) * 5.01e-6) << what;
}

// The line's values are those of the coordinate-coded texel it names.
void expectValuesOfNamedTexel(const ValuesLine& line, double luminanceMean) {
    ASSERT_TRUE(line.valid);
    ASSERT_TRUE(line.hdr);
    const auto rgb = decodedCode(line.x, line.y);
    expectSixDigits(line.r, rgb[0], "R");
    expectSixDigits(line.g, rgb[1], "G");
    expectSixDigits(line.b, rgb[2], "B");
    const double luminance = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
    expectSixDigits(line.luminance, luminance, "L");
    EXPECT_EQ(line.ev, QString::number(std::log2(luminance / luminanceMean), 'f', 1));
}

// The named texel is the one nearest to the reference position; where the position lies within a
// hair of a pixel edge (float against double), either neighbour counts.
void expectNearestTexel(const ValuesLine& line, const ImagePosition& position, int width, int height) {
    ASSERT_TRUE(line.valid);
    const auto near = [](double coordinate) {
        const double fraction = coordinate - std::floor(coordinate);
        return fraction < 0.02 || fraction > 0.98;
    };
    int expectedX = static_cast<int>(std::floor(position.x)) % width;
    if (expectedX < 0) expectedX += width;
    const int expectedY = std::clamp(static_cast<int>(std::floor(position.y)), 0, height - 1);
    int dx = line.x - expectedX;
    if (dx > width / 2) dx -= width;
    if (dx < -width / 2) dx += width;
    const int dy = line.y - expectedY;
    EXPECT_TRUE(dx == 0 || (std::abs(dx) == 1 && near(position.x)))
        << "x " << line.x << ", expected " << expectedX << " (position " << position.x << ")";
    EXPECT_TRUE(dy == 0 || (std::abs(dy) == 1 && near(position.y)))
        << "y " << line.y << ", expected " << expectedY << " (position " << position.y << ")";
}

// The centre of the device pixel under a pointer position, in widget pixels: what the frame shows
// there.
QPointF devicePixelCentre(const QWidget& widget, QPointF pointer) {
    const qreal ratio = widget.devicePixelRatioF();
    return {(std::floor(pointer.x() * ratio) + 0.5) / ratio, (std::floor(pointer.y() * ratio) + 0.5) / ratio};
}

const QString sentinel = "left by the test";

// The copied line's tab-separated "name=value" fields.
std::map<QString, QString> copiedFields(const QString& line) {
    std::map<QString, QString> fields;
    for (const QString& field : line.split('\t')) {
        const int equals = field.indexOf('=');
        fields[equals < 0 ? field : field.left(equals)] = equals < 0 ? QString() : field.mid(equals + 1);
    }
    return fields;
}

// Values RGBE cannot hold side by side at pixel (x, y): a bright channel beside tiny ones (denormal
// for halves, far below the half range for floats), integers beyond a float's 24 bits.
std::array<float, 3> hardPixel(Imf::PixelType type, int x, int y) {
    if (type == Imf::UINT) return {4000000000.0f - 256.0f * float(x), 16777217.0f + float(y), 3};
    const float scale = 1.0f + float(x) / 64 + float(y) / 4096;
    if (type == Imf::HALF) return {1000 * scale, 0.001f * scale, 6.0e-8f * float(1 + x % 8)};
    return {1.0e30f * scale, 1.0e-3f * scale, 1.0e-30f * scale};
}

// The value a written float takes in the channel's type.
double storedValue(Imf::PixelType type, float written) {
    if (type == Imf::HALF) return double(float(half(written)));
    if (type == Imf::UINT) return double(static_cast<unsigned>(written));
    return double(written);
}

void writePfm(const QString& file, int width, int height, bool littleEndian, const std::vector<float>& rgb) {
    std::ofstream out(file.toStdString(), std::ios::binary);
    out << "PF\n" << width << " " << height << "\n" << (littleEndian ? "-1" : "1") << "\n";
    for (float sample : rgb) {
        std::uint32_t bits;
        std::memcpy(&bits, &sample, 4);
        if (littleEndian != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)) bits = __builtin_bswap32(bits);
        out.write(reinterpret_cast<const char*>(&bits), 4);
    }
}

class ReadoutTest : public ViewerInputTest {
protected:
    void SetUp() override {
        ViewerInputTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(widget.isValid()) << "no GL context";
    }

    // Uploads a coordinate-coded RGBE image as the only image, as a load leaves it.
    void showCodedImage(int width, int height, int maxTextureSize, double luminanceMean = 0.125) {
        std::vector<unsigned char> bytes;
        bytes.reserve(static_cast<std::size_t>(width) * height * 4);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const auto code = coordinateCode(x, y);
                bytes.insert(bytes.end(), code.begin(), code.end());
            }
        widget.makeCurrent();
        auto texture = std::make_unique<Texture>();
        texture->upload(width, height, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data(), maxTextureSize);
        texture->luminanceMean = luminanceMean;
        texture->luminanceMin = luminanceMean / 64;
        texture->luminanceMax = luminanceMean * 64;
        widget.textures.clear();
        widget.fileNames.clear();
        widget.textures.push_back(std::move(texture));
        widget.fileNames << "/pano/coded.hdr";
        showFirstImage();
    }

    void pressCopy() {
        QKeyEvent event(QEvent::KeyPress, Qt::Key_C, Qt::ControlModifier, QString(QChar(3)));
        QApplication::sendEvent(&widget, &event);
    }

    // Moves the pointer there without a button and presses Ctrl+C; the clipboard's new text, or an
    // empty text when nothing was copied.
    QString copyAt(QPointF pos) {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setText(sentinel);
        move(pos, Qt::NoButton);
        pressCopy();
        const QString text = clipboard->text();
        return text == sentinel ? QString() : text;
    }

    double luminanceMean() { return widget.currentTexture().luminanceMean; }

    // Loads one file through the real loading path and shows it at zoom 1 in the flat view.
    void showFile(const QString& file) {
        widget.onlyNamedFiles = true;
        widget.loadFiles({file});
        ASSERT_TRUE(waitForShown(widget, 0));
        ASSERT_TRUE(widget.hasImage());
        widget.projection = 0;
        pressKey("1");
    }

    // Where pixel (x, y) of the shown image lies at zoom 1 in the flat view.
    QPointF pointerAt(int x, int y) {
        const Texture& texture = widget.currentTexture();
        return {x + std::floor(widget.viewportWidth / 2.0) - std::floor(texture.width / 2.0) + 0.5,
                y + std::floor(widget.viewportHeight / 2.0) - std::floor(texture.height / 2.0) + 0.5};
    }
};

using ReadoutClipboardTest = ReadoutTest;

TEST_F(ReadoutClipboardTest, FlatViewAtZoomOneNamesThePixelUnderThePointer) {
    // 300 x 200 at zoom 1 in 400 x 300: image pixel (i, j) is drawn at screen pixel (i + 50, j + 50).
    showCodedImage(300, 200, 16384);
    ASSERT_EQ(widget.projection, 0);
    pressKey("1");
    ASSERT_EQ(widget.zoom, 1.0f);
    const struct {
        QPoint pointer;
        int x, y;
    } cases[] = {{{60, 70}, 10, 20}, {{200, 150}, 150, 100}, {{349, 249}, 299, 199}, {{50, 50}, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pointer " << c.pointer.x() << "," << c.pointer.y());
        const ValuesLine line = parseValuesLine(copyAt(c.pointer));
        ASSERT_TRUE(line.valid);
        EXPECT_LE(std::abs(line.x - c.x), 1);
        EXPECT_LE(std::abs(line.y - c.y), 1);
        expectValuesOfNamedTexel(line, luminanceMean());
        expectNearestTexel(line, referencePosition(widget, devicePixelCentre(widget, c.pointer)), 300, 200);
    }
    // The readout is not needed for copying, and copying draws nothing.
    EXPECT_FALSE(widget.showReadout);
    const int paints = widget.paints;
    copyAt({100, 100});
    EXPECT_EQ(widget.paints, paints);
}

// Run with QT_SCALE_FACTOR=2 (its own ctest entry); skipped at a device pixel ratio of 1. A real
// pointer rests on whole device pixels, so at ratio 2 every other position lies half a widget pixel
// between two whole ones, a fraction the toolkit's rounded local position loses.
TEST_F(ReadoutClipboardTest, HiDpiNamesThePixelUnderThePointer) {
    const qreal ratio = widget.devicePixelRatioF();
    if (ratio == 1.0) GTEST_SKIP() << "device pixel ratio 1";
    showCodedImage(300, 200, 16384);
    // At zoom 1.5 the edges between image pixels fall inside widget pixels: the device pixel under the
    // pointer decides. Image x = (device pixel centre / ratio - 200) / 1.5 + 150, never within a
    // sixth of a pixel of an edge.
    widget.zoom = 1.5f;
    int wrong = 0, compared = 0;
    for (int deviceY : {296, 301})
        for (int deviceX = 380; deviceX < 420; ++deviceX) {
            const QPointF pointer(deviceX / ratio, deviceY / ratio);
            SCOPED_TRACE(testing::Message() << "device pixel " << deviceX << "," << deviceY);
            const ImagePosition position = referencePosition(widget, devicePixelCentre(widget, pointer));
            move(pointer, Qt::NoButton);
            const std::optional<TexelSample> sample = widget.sampleUnderPointer();
            ASSERT_TRUE(sample && sample->inside);
            ++compared;
            if (sample->x != static_cast<int>(std::floor(position.x)) ||
                sample->y != static_cast<int>(std::floor(position.y)))
                ++wrong;
        }
    EXPECT_EQ(wrong, 0) << "of " << compared << " pointer positions";
    // What is copied is the texel the readout names.
    for (QPointF pointer : {QPointF(199.5, 148), QPointF(204.5, 151.5)}) {
        SCOPED_TRACE(testing::Message() << "pointer " << pointer.x() << "," << pointer.y());
        const ValuesLine line = parseValuesLine(copyAt(pointer));
        expectNearestTexel(line, referencePosition(widget, devicePixelCentre(widget, pointer)), 300, 200);
        expectValuesOfNamedTexel(line, luminanceMean());
    }
}

TEST_F(ReadoutClipboardTest, MarginsCopyNothingAndReadOutside) {
    showCodedImage(300, 200, 16384);
    pressKey("1");
    pressKey("v");
    for (QPoint margin : {QPoint(30, 150), QPoint(200, 20), QPoint(399, 299)}) {
        SCOPED_TRACE(testing::Message() << "pointer " << margin.x() << "," << margin.y());
        EXPECT_EQ(copyAt(margin), QString());
        EXPECT_EQ(widget.shownReadout, "outside the image");
    }
    // Back on the image the readout shows the values line the copy gives.
    const QString copied = copyAt({120, 80});
    ASSERT_FALSE(copied.isEmpty());
    EXPECT_EQ(widget.shownReadout, QString(copied).replace('\t', ' '));
    // The pointer leaving the window takes the line away, and nothing is copied then.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&widget, &leave);
    EXPECT_EQ(widget.shownReadout, QString());
    QGuiApplication::clipboard()->setText(sentinel);
    pressCopy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), sentinel);
}

TEST_F(ReadoutClipboardTest, ReadoutFollowsTheImageWhileDragging) {
    // Panning the flat view with the left button: the frames drawn during the drag show the pixel that
    // is under the pointer in the moved image.
    showCodedImage(300, 200, 16384);
    pressKey("1");
    pressKey("v");
    press({200, 150}, Qt::LeftButton, Qt::NoButton);
    move({207, 145}, Qt::LeftButton);
    ASSERT_EQ(widget.yaw, 7.0f);
    ASSERT_EQ(widget.pitch, -5.0f);
    // Pixel under (207, 145): 207 - 50 - 7 = 150, 145 - 50 + 5 = 100; the image moved with the pointer.
    EXPECT_TRUE(widget.shownReadout.startsWith("x=150 y=100 ")) << widget.shownReadout.toStdString();
    move({180, 160}, Qt::LeftButton);
    EXPECT_TRUE(widget.shownReadout.startsWith("x=150 y=100 ")) << widget.shownReadout.toStdString();
    release({180, 160}, Qt::LeftButton, Qt::LeftButton);
    // A move without a button now reads the pixel under the new position: 190 - 50 + 20 = 160.
    move({190, 160}, Qt::NoButton);
    EXPECT_TRUE(widget.shownReadout.startsWith("x=160 y=100 ")) << widget.shownReadout.toStdString();
    expectValuesOfNamedTexel(parseValuesLine(widget.shownReadout), luminanceMean());
}

TEST_F(ReadoutClipboardTest, SphereViewsNameTheTexelTheFrameShows) {
    // Two tiles of 128 columns: the tile boundary is the image's centre column, longitude 0, which the
    // screen centre shows at yaw 0; the 360 degree seam is at yaw 180.
    showCodedImage(256, 128, 128);
    // Two textures, or two layers of one array texture.
    ASSERT_EQ(widget.currentTexture().tileWidth, 128);
    const struct {
        int projection;
        float yaw, pitch, zoom; // zoom 0: the minimum
    } views[] = {
        {1, 0, 0, 0},       {1, 180, 0, 0}, {1, -180, 10, 8},      {1, 0.3f, -5, 16},
        {1, 179.8f, 0, 16}, {1, 90, 84, 0}, {1, -45, -80, 6},      {2, 0, 0, 0},
        {2, 180, 0, 3},     {2, 90, 60, 0}, {2, -179.5f, -30, 10},
    };
    const QPointF pointers[] = {{200, 150}, {203, 150}, {196, 147},    {200, 140},
                                {20, 30},   {380, 290}, {207.7, 152.3}};
    int compared = 0;
    for (const auto& view : views) {
        widget.projection = view.projection;
        widget.yaw = view.yaw;
        widget.pitch = view.pitch;
        widget.setZoom(view.zoom);
        for (QPointF pointer : pointers) {
            SCOPED_TRACE(testing::Message()
                         << "projection " << view.projection << " yaw " << view.yaw << " pitch " << view.pitch
                         << " zoom " << widget.zoom << " pointer " << pointer.x() << "," << pointer.y());
            const QString copied = copyAt(pointer);
            const ImagePosition position = referencePosition(widget, devicePixelCentre(widget, pointer));
            if (!position.inside) {
                EXPECT_EQ(copied, QString());
                continue;
            }
            const ValuesLine line = parseValuesLine(copied);
            expectNearestTexel(line, position, 256, 128);
            expectValuesOfNamedTexel(line, luminanceMean());
            ++compared;
        }
    }
    EXPECT_GT(compared, 60);
}

TEST_F(ReadoutClipboardTest, TurningAcrossTheSeamAndTheTileBoundary) {
    showCodedImage(256, 128, 128);
    // Without the timer a left drag turns the view directly.
    widget.setAutoRotate(false);
    ASSERT_FALSE(widget.timer->isActive());
    const QPointF centre(200, 150);
    const struct {
        float startYaw;
        int dragPixels;
        int columnBefore, columnAfter; // the side of the seam or boundary the centre shows
    } turns[] = {{170, 67, 0, 255}, {-10, 67, 255, 0}};
    for (const auto& turn : turns) {
        SCOPED_TRACE(testing::Message() << "from yaw " << turn.startYaw);
        widget.yaw = turn.startYaw;
        widget.pitch = 0;
        const ValuesLine before = parseValuesLine(copyAt(centre));
        expectNearestTexel(before, referencePosition(widget, devicePixelCentre(widget, centre)), 256, 128);
        drag({200, 150}, {200 + turn.dragPixels, 150}, Qt::LeftButton);
        EXPECT_GT(widget.yaw, turn.startYaw + 19);
        const ValuesLine after = parseValuesLine(copyAt(centre));
        expectNearestTexel(after, referencePosition(widget, devicePixelCentre(widget, centre)), 256, 128);
        expectValuesOfNamedTexel(after, luminanceMean());
        // Yaw grows, the view turns left: from just right of the seam (column 0) to just left of it
        // (column 255), or from the left tile to the right one at the boundary.
        if (turn.startYaw > 0) {
            EXPECT_LT(before.x, 16);
            EXPECT_GT(after.x, 240);
        } else {
            EXPECT_GE(before.x, 128);
            EXPECT_LT(after.x, 128);
        }
    }
}

TEST_F(ReadoutClipboardTest, JpegValuesAreTheDecodedBytes) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QImage picture(320, 240, QImage::Format_RGB888);
    std::mt19937 random(3);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb(x * 255 / 319, y, static_cast<int>(random() & 255)));
    const QString file = folder.filePath("noise.jpg");
    fixtures::writeImage(file, picture, "JPG", 90);
    widget.loadFiles({file});
    ASSERT_TRUE(waitForShown(widget, 0));
    ASSERT_EQ(widget.textures.size(), 1u);
    ASSERT_TRUE(widget.hasImage());
    ASSERT_EQ(widget.projection, 0);
    pressKey("1");
    const DecodedImage decoded = decodeJpegImage(file.toStdString());
    // 320 x 240 at zoom 1 in 400 x 300: pixel (i, j) is at screen pixel (i + 40, j + 30).
    for (QPoint pointer : {QPoint(40, 30), QPoint(199, 149), QPoint(358, 268), QPoint(100, 250)}) {
        SCOPED_TRACE(testing::Message() << "pointer " << pointer.x() << "," << pointer.y());
        const QString copied = copyAt(pointer);
        const ValuesLine line = parseValuesLine(copied);
        ASSERT_TRUE(line.valid) << copied.toStdString();
        EXPECT_FALSE(line.hdr);
        EXPECT_EQ(line.x, pointer.x() - 40);
        EXPECT_EQ(line.y, pointer.y() - 30);
        const std::uint8_t* stored =
            decoded.pixels.data() + (static_cast<std::size_t>(line.y) * decoded.width + line.x) * 3;
        EXPECT_EQ(copied, QString("x=%1\ty=%2\tR=%3\tG=%4\tB=%5")
                              .arg(line.x)
                              .arg(line.y)
                              .arg(stored[0])
                              .arg(stored[1])
                              .arg(stored[2]));
    }
}

TEST_F(ReadoutClipboardTest, OpenExrValuesAreTheFilesOwnForEveryPixelTypeAndBlockKind) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const int w = 60, h = 40;
    struct Kind {
        Imf::Compression compression;
        bool tiled;
    } kinds[] = {{Imf::NO_COMPRESSION, false},
                 {Imf::ZIP_COMPRESSION, false},
                 {Imf::PIZ_COMPRESSION, false},
                 {Imf::ZIP_COMPRESSION, true}};
    const QPoint pixels[] = {{0, 0}, {59, 39}, {31, 17}, {5, 33}, {44, 2}, {16, 8}};
    int file = 0;
    for (Imf::PixelType type : {Imf::HALF, Imf::FLOAT, Imf::UINT})
        for (const Kind& kind : kinds) {
            SCOPED_TRACE(testing::Message() << "type " << int(type) << " compression "
                                            << int(kind.compression) << (kind.tiled ? " tiled" : ""));
            exrfixtures::Layout layout;
            layout.type = type;
            layout.compression = kind.compression;
            layout.tiled = kind.tiled;
            layout.dataWindow = layout.displayWindow = Imath::Box2i({0, 0}, {w - 1, h - 1});
            std::vector<float> values;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (float value : hardPixel(type, x, y))
                        values.push_back(value);
            const QString name = folder.filePath(QString("values%1.exr").arg(file++));
            exrfixtures::writeExr(name.toStdString(), layout, values);
            showFile(name);
            for (QPoint pixel : pixels) {
                SCOPED_TRACE(testing::Message() << "pixel " << pixel.x() << "," << pixel.y());
                const QString copied = copyAt(pointerAt(pixel.x(), pixel.y()));
                std::map<QString, QString> fields = copiedFields(copied);
                ASSERT_EQ(fields["x"].toInt(), pixel.x()) << copied.toStdString();
                ASSERT_EQ(fields["y"].toInt(), pixel.y());
                const std::array<float, 3> written = hardPixel(type, pixel.x(), pixel.y());
                double rgb[3];
                for (int c = 0; c < 3; ++c) {
                    rgb[c] = storedValue(type, written[std::size_t(c)]);
                    const QString text = fields[QString(QChar("RGB"[c]))];
                    // The text reads back to the stored value itself, not to a rounding of it.
                    const double parsed = type == Imf::UINT
                                              ? text.toDouble()
                                              : double(std::strtof(text.toUtf8().constData(), nullptr));
                    const double readBack = type == Imf::HALF ? double(float(half(float(parsed)))) : parsed;
                    EXPECT_EQ(readBack, rgb[c]) << "RGB"[c] << "=" << text.toStdString();
                }
                const double luminance = 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2];
                EXPECT_NEAR(fields["L"].toDouble(), luminance, luminance * 5.01e-6);
                EXPECT_EQ(fields["EV"], QString::number(std::log2(luminance / luminanceMean()), 'f', 1));
                // What RGBE keeps of the tiny channel is far from the file's value.
                const std::optional<TexelSample> texel = widget.sampleUnderPointer();
                ASSERT_TRUE(texel && texel->inside);
                const double rgbeBlue = decodeRGBE(texel->bytes)[2];
                EXPECT_GT(std::abs(rgbeBlue - rgb[2]), 0.5 * rgb[2]) << "RGBE " << rgbeBlue;
            }
        }
}

TEST_F(ReadoutClipboardTest, PfmOfBothByteOrdersAndALayerNamedByItsChannels) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const int w = 8, h = 6;
    for (bool littleEndian : {true, false}) {
        SCOPED_TRACE(littleEndian ? "little-endian" : "big-endian");
        std::vector<float> rgb;
        for (int i = 0; i < w * h; ++i)
            rgb.insert(rgb.end(), {1.0f + float(i), 0.001f, 0.0001f});
        const QString name = folder.filePath(littleEndian ? "little.pfm" : "big.pfm");
        writePfm(name, w, h, littleEndian, rgb);
        showFile(name);
        // Rows are stored bottom row first: image row 1 is the file's row h - 2.
        const std::map<QString, QString> fields = copiedFields(copyAt(pointerAt(3, 1)));
        EXPECT_EQ(fields.at("R"), QString::number((h - 2) * w + 3 + 1));
        EXPECT_EQ(fields.at("G"), "0.001");
        EXPECT_EQ(fields.at("B"), "0.0001");
    }
    exrfixtures::Layout layout;
    layout.channels = {"diffuse.R", "diffuse.G", "diffuse.B"};
    layout.dataWindow = layout.displayWindow = Imath::Box2i({0, 0}, {w - 1, h - 1});
    const QString name = folder.filePath("layer.exr");
    exrfixtures::writeExr(name.toStdString(), layout, std::vector<float>(w * h * 3, 0.5f));
    showFile(name);
    const QString copied = copyAt(pointerAt(2, 2));
    EXPECT_TRUE(copied.contains("\tdiffuse.R=0.5\tdiffuse.G=0.5\tdiffuse.B=0.5\t")) << copied.toStdString();
}

// Values a 32-bit float TIFF, a 16-bit PNG and a channel of an OpenEXR layer shown alone hold, read
// back exactly from the copied line: not the RGBE-rounded values the texture has.
TEST_F(ReadoutClipboardTest, FloatTiffSixteenBitPngAndALayersChannelGiveTheirStoredValues) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const int w = 8, h = 6;
    std::vector<float> floats;
    std::vector<std::uint16_t> shorts;
    for (int i = 0; i < w * h * 3; ++i) {
        floats.push_back(0.0620001f + 0.0001234f * float(i));
        shorts.push_back(std::uint16_t(40000 + 7 * i));
    }
    fixtures::TiffParameters tiff;
    tiff.width = w;
    tiff.height = h;
    tiff.bits = 32;
    tiff.sampleFormat = SAMPLEFORMAT_IEEEFP;
    const QString tiffName = folder.filePath("float.tif");
    fixtures::writeTiff(tiffName.toStdString(), {{tiff, fixtures::bytesOf(floats)}});
    fixtures::PngParameters png;
    png.width = w;
    png.height = h;
    png.bitDepth = 16;
    const QString pngName = folder.filePath("deep.png");
    fixtures::writePng(pngName.toStdString(), png, fixtures::bytesOf(shorts));
    exrfixtures::Layout layout;
    layout.type = Imf::FLOAT;
    layout.channels = {"beauty.R", "beauty.G", "beauty.B", "depth.Z"};
    layout.dataWindow = layout.displayWindow = Imath::Box2i({0, 0}, {w - 1, h - 1});
    std::vector<float> exr;
    for (int i = 0; i < w * h; ++i)
        exr.insert(exr.end(), {0.5f, 0.25f, 0.125f, 1000.0f + 0.001f * float(i)});
    const QString exrName = folder.filePath("layers.exr");
    exrfixtures::writeExr(exrName.toStdString(), layout, exr);

    const int x = 5, y = 3, at = y * w + x;
    const struct {
        QString file;
        LayerChoice layer;
        std::map<QString, double> values; // read back as floats, or as integers
    } cases[] = {
        {tiffName, {}, {{"R", floats[3 * at]}, {"G", floats[3 * at + 1]}, {"B", floats[3 * at + 2]}}},
        {pngName, {}, {{"R", shorts[3 * at]}, {"G", shorts[3 * at + 1]}, {"B", shorts[3 * at + 2]}}},
        {exrName, {"depth", {}}, {{"depth.Z", exr[4 * at + 3]}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        widget.images.startLayer = c.layer;
        showFile(c.file);
        const QString copied = copyAt(pointerAt(x, y));
        const std::map<QString, QString> fields = copiedFields(copied);
        for (const auto& [name, value] : c.values) {
            ASSERT_EQ(fields.count(name), 1u) << copied.toStdString();
            EXPECT_EQ(double(std::strtof(fields.at(name).toUtf8().constData(), nullptr)), value)
                << name.toStdString() << "=" << fields.at(name).toStdString();
        }
        EXPECT_EQ(fields.count("L"), 1u) << copied.toStdString();
    }
}

TEST_F(ReadoutClipboardTest, AFileChangedOrRemovedAfterLoadingIsSaidInsteadOfValues) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    exrfixtures::Layout layout;
    layout.type = Imf::FLOAT;
    layout.dataWindow = layout.displayWindow = Imath::Box2i({0, 0}, {15, 9});
    const QString name = folder.filePath("changing.exr");
    exrfixtures::writeExr(name.toStdString(), layout, std::vector<float>(16 * 10 * 3, 0.25f));
    showFile(name);
    pressKey("v");
    move(pointerAt(4, 4), Qt::NoButton);
    EXPECT_TRUE(widget.shownReadout.contains(" R=0.25 G=0.25 B=0.25 ")) << widget.shownReadout.toStdString();
    const QString replacement = folder.filePath("replacement.exr");
    exrfixtures::writeExr(replacement.toStdString(), layout, std::vector<float>(16 * 10 * 3, 4.0f));
    ASSERT_TRUE(
        std::rename(QFile::encodeName(replacement).constData(), QFile::encodeName(name).constData()) == 0);
    const QString changed = copyAt(pointerAt(5, 4));
    EXPECT_EQ(changed, "x=5\ty=4\t(the file has changed since it was loaded)");
    EXPECT_EQ(widget.shownReadout, "x=5 y=4 (the file has changed since it was loaded)");
    ASSERT_TRUE(QFile::remove(name));
    EXPECT_EQ(copyAt(pointerAt(6, 4)), "x=6\ty=4\t(the file is gone)");
}

TEST_F(ReadoutTest, ANarrowWindowWrapsTheReadoutInsteadOfCuttingIt) {
    showCodedImage(256, 128, 16384);
    pressKey("v");
    widget.resize(900, 300);
    ASSERT_TRUE(waitUntil([&] { return widget.width() == 900; }, "the window is wide"));
    move({450, 150}, Qt::NoButton);
    ASSERT_EQ(widget.shownReadoutLines.size(), 1) << widget.shownReadout.toStdString();
    widget.resize(180, 300);
    ASSERT_TRUE(waitUntil([&] { return widget.width() == 180; }, "the window is narrow"));
    move({90, 150}, Qt::NoButton);
    widget.updateGL();
    const QFontMetrics metrics{QFont()};
    EXPECT_GT(widget.shownReadoutLines.size(), 1);
    EXPECT_EQ(widget.shownReadoutLines.join(' '), widget.shownReadout);
    for (const QString& line : widget.shownReadoutLines)
        EXPECT_LE(metrics.horizontalAdvance(line), 180 - 20) << line.toStdString();
}

TEST_F(ReadoutClipboardTest, WithoutAnImageNothingHappens) {
    ASSERT_TRUE(widget.textures.empty());
    const int paints = widget.paints;
    EXPECT_TRUE(pressKey("v"));
    EXPECT_TRUE(widget.showReadout);
    EXPECT_EQ(widget.paints, paints + 1);
    EXPECT_EQ(copyAt({200, 150}), QString());
    EXPECT_EQ(widget.paints, paints + 1) << "pointer moves draw nothing without an image";
    EXPECT_EQ(widget.shownReadout, QString());
    EXPECT_TRUE(pressKey("v"));
    EXPECT_FALSE(widget.showReadout);
}

TEST_F(ReadoutTest, LineIsDrawnAtTheBottomRightOnlyWhileOn) {
    widget.makeCurrent();
    auto texture = std::make_unique<Texture>();
    const std::vector<unsigned char> grey(300 * 200 * 3, 40);
    texture->upload(300, 200, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE, grey.data());
    widget.textures.push_back(std::move(texture));
    widget.fileNames << "/pano/grey.jpg";
    showFirstImage();
    // Device pixels of the bottom-right corner (grabFrameBuffer gives device pixels).
    const qreal ratio = widget.devicePixelRatioF();
    const QRect corner(int(200 * ratio), int(260 * ratio), int(200 * ratio), int(40 * ratio));
    const auto litPixels = [&] {
        widget.updateGL();
        const QImage frame = widget.grabFrameBuffer();
        int lit = 0;
        for (int y = corner.top(); y <= corner.bottom(); ++y)
            for (int x = corner.left(); x <= corner.right(); ++x)
                lit += qGray(frame.pixel(x, y)) > 150;
        return lit;
    };
    move({150, 100}, Qt::NoButton);
    EXPECT_EQ(litPixels(), 0);
    pressKey("v");
    EXPECT_TRUE(widget.shownReadout.startsWith("x=")) << widget.shownReadout.toStdString();
    EXPECT_TRUE(widget.shownReadout.endsWith(" R=40 G=40 B=40")) << widget.shownReadout.toStdString();
    EXPECT_GT(litPixels(), 30);
    // The pixels the readout was drawn into show the picture again, even with the red channel left
    // out (zoom 2: the image covers the window).
    widget.zoom = 2;
    widget.showRed = false;
    widget.updateGL();
    const QImage frame = widget.grabFrameBuffer();
    for (int x = 0; x < 3; ++x)
        EXPECT_EQ(frame.pixel(x, frame.height() - 1), qRgb(0, 40, 40)) << x;
    widget.showRed = true;
    pressKey("v");
    EXPECT_EQ(litPixels(), 0);
}

TEST_F(ReadoutTest, PointerMovesLeaveTheViewStateAlone) {
    showCodedImage(256, 128, 16384);
    pressKey("v");
    // A right press: its release opens the menu unless dragged.
    press({100, 100}, Qt::RightButton, Qt::NoButton);
    const ViewState state = ViewState::of(widget);
    const QPoint mousePos = widget.mousePos;
    move({300, 250}, Qt::NoButton);
    move({10, 10}, Qt::NoButton);
    EXPECT_EQ(ViewState::of(widget), state);
    EXPECT_EQ(widget.mousePos, mousePos);
    EXPECT_FALSE(widget.dragged);
    release({100, 100}, Qt::RightButton, Qt::RightButton);
    std::vector<ShownDialog> shown = ModalBoxWatcher::instance().take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].className, "QMenu");

    // Steering speeds set by a left drag stay as they are.
    ASSERT_TRUE(widget.timer->isActive());
    press({200, 150}, Qt::LeftButton, Qt::NoButton);
    move({230, 140}, Qt::LeftButton);
    const float yawSpeed = widget.yawSpeed, pitchSpeed = widget.pitchSpeed;
    ASSERT_NE(yawSpeed, 0.0f);
    move({50, 60}, Qt::NoButton);
    EXPECT_EQ(widget.yawSpeed, yawSpeed);
    EXPECT_EQ(widget.pitchSpeed, pitchSpeed);
    release({230, 140}, Qt::LeftButton, Qt::LeftButton);
}

TEST_F(ReadoutTest, EveryColumnOfAnOddWidthSplitInTwoTilesNamesItsOwnTexel) {
    // 257 columns on a card of 129: two tiles of 129, the middle column 128 in both, the right tile
    // ending with column 256.
    showCodedImage(257, 64, 129);
    ASSERT_EQ(widget.currentTexture().tileWidth, 129);
    pressKey("1");
    ASSERT_EQ(widget.projection, 0);
    // At zoom 1 image pixel (i, j) is drawn at screen pixel (i + 200 - 128, j + 150 - 32).
    const int row = 22;
    std::vector<int> wrong;
    for (int column = 0; column < 257; ++column) {
        move(QPointF(column + 72, row + 118), Qt::NoButton);
        const std::optional<TexelSample> sample = widget.sampleUnderPointer();
        ASSERT_TRUE(sample && sample->inside) << "column " << column;
        if (sample->x != column || sample->y != row || sample->bytes != coordinateCode(column, row))
            wrong.push_back(column);
    }
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " columns name another texel, the first " << wrong.front();
}

TEST_F(ReadoutTest, ABrokenRebuildWithTheReadoutOnIsReportedOnce) {
    showCodedImage(300, 200, 16384);
    // The viewer program built from copies of its files, so that the test can break and mend them.
    QTemporaryDir directory;
    ASSERT_TRUE(directory.isValid());
    const QString installed = QCoreApplication::applicationDirPath();
    for (const char* name : {"viewer.vert", "viewer.frag", "stdlib.frag", "projection.glsl"})
        ASSERT_TRUE(QFile::copy(installed + "/" + name, directory.filePath(name))) << name;
    widget.makeCurrent();
    widget.shader = std::make_unique<Shader>(directory.path().toStdString(), "viewer", "");
    pressKey("v");
    move({150, 100}, Qt::NoButton);
    ASSERT_TRUE(widget.shownReadout.startsWith("x=")) << widget.shownReadout.toStdString();

    const QString fragment = directory.filePath("viewer.frag");
    QFile::rename(fragment, fragment + ".good");
    fixtures::writeBytes(fragment, "void main() { gl_FragColor = undefined_name; }\n");
    pressKey("u");
    ASSERT_FALSE(widget.shader->isLinked());
    // Pointer moves, keys and repaints ask for the texel again: none of them may report anything more.
    move({160, 110}, Qt::NoButton);
    pressKey("+");
    widget.repaint();
    move({170, 120}, Qt::NoButton);
    const std::vector<ShownDialog> reports = ModalBoxWatcher::instance().take();
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_TRUE(widget.shownReadout.isEmpty()) << widget.shownReadout.toStdString();

    // Mended, the next rebuild brings the readout back.
    QFile::remove(fragment);
    QFile::rename(fragment + ".good", fragment);
    pressKey("u");
    EXPECT_TRUE(ModalBoxWatcher::instance().take().empty());
    move({180, 130}, Qt::NoButton);
    EXPECT_TRUE(widget.shownReadout.startsWith("x=")) << widget.shownReadout.toStdString();
}

TEST_F(ReadoutTest, PendingGlErrorFromBeforeIsDiscardedAsByTheFrame) {
    showCodedImage(300, 200, 16384);
    pressKey("v");
    move({150, 100}, Qt::NoButton);
    ASSERT_TRUE(widget.shownSample);
    const auto queueError = [this] {
        widget.makeCurrent();
        glEnable(0x7fff); // an invalid capability: GL_INVALID_ENUM waits in the queue
    };
    queueError();
    EXPECT_NO_THROW(widget.updateGL());
    queueError();
    EXPECT_TRUE(widget.sampleUnderPointer());
    widget.makeCurrent();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ReadoutTest, PointerMovesRepaintOnlyWhenTheTexelChanges) {
    // Zoom 16 in projection 0: every texel covers 16 x 16 screen pixels.
    showCodedImage(300, 200, 16384);
    widget.zoom = 16;
    const int before = widget.paints;
    move({200, 150}, Qt::NoButton);
    move({230, 170}, Qt::NoButton);
    EXPECT_EQ(widget.paints, before) << "nothing is drawn for the pointer while the readout is off";

    pressKey("v");
    const int on = widget.paints;
    const QString first = widget.shownReadout;
    ASSERT_TRUE(first.startsWith("x=")) << first.toStdString();
    // The screen centre (200, 150) is the top-left corner of pixel (150, 100) at any zoom.
    move({200 + 5, 150 + 7}, Qt::NoButton);
    move({200 + 15, 150 + 15}, Qt::NoButton);
    EXPECT_EQ(widget.paints, on + 1) << "one frame for the new pixel, none within it";
    EXPECT_TRUE(widget.shownReadout.startsWith("x=150 y=100 ")) << widget.shownReadout.toStdString();
    move({200 + 16, 150 + 15}, Qt::NoButton);
    EXPECT_EQ(widget.paints, on + 2);
    EXPECT_TRUE(widget.shownReadout.startsWith("x=151 y=100 ")) << widget.shownReadout.toStdString();
}

} // namespace
