#pragma once

// Small image files written by tests into a temporary folder: RADIANCE pictures with flat (not
// run-length encoded) scanlines, binary PNM and, through Qt, JPEG and PNG. Header-only.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QString>

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace fixtures {

inline void writeBytes(const QString& path, const std::string& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + path.toStdString());
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// width x height RGBE pixels, rows top to bottom.
inline std::string radianceFile(int width, int height, const std::vector<std::uint8_t>& rgbe) {
    std::string file = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(height) + " +X " +
                       std::to_string(width) + "\n";
    file.append(reinterpret_cast<const char*>(rgbe.data()), rgbe.size());
    return file;
}

// Every pixel the same RGBE value.
inline std::string uniformRadianceFile(int width, int height, std::array<std::uint8_t, 4> rgbe) {
    std::vector<std::uint8_t> pixels;
    pixels.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int i = 0; i < width * height; ++i)
        pixels.insert(pixels.end(), rgbe.begin(), rgbe.end());
    return radianceFile(width, height, pixels);
}

// Binary PNM: P5 (grey, 1 component) or P6 (RGB, 3 components).
inline std::string pnmFile(int width, int height, int components, const std::vector<std::uint8_t>& samples) {
    std::string file = std::string(components == 1 ? "P5" : "P6") + "\n" + std::to_string(width) + " " +
                       std::to_string(height) + "\n255\n";
    file.append(reinterpret_cast<const char*>(samples.data()), samples.size());
    return file;
}

inline QImage uniformImage(int width, int height, QColor colour,
                           QImage::Format format = QImage::Format_RGB888) {
    QImage image(width, height, format);
    image.fill(colour);
    return image;
}

inline void writeImage(const QString& path, const QImage& image, const char* format, int quality = 100) {
    if (!image.save(path, format, quality)) throw std::runtime_error("cannot write " + path.toStdString());
}

inline void writeUniformJpeg(const QString& path, int width, int height, QColor colour) {
    writeImage(path, uniformImage(width, height, colour), "JPEG");
}

} // namespace fixtures
