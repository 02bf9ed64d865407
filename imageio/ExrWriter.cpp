/*
 * Describes the caller's interleaved floats to the library as four channel slices and writes them
 * in one call, without an intermediate copy.
 */
#include "ExrWriter.h"

#include "FormatString.h"

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>

#include <stdexcept>

void writeExrFile(const std::string& path, int width, int height, const std::vector<float>& rgba) {
    // The signs are checked first, and the product is formed in std::size_t, so large dimensions
    // do not overflow int.
    if (width <= 0 || height <= 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4)
        throw std::runtime_error(formatString("Error writing '%s': %d x %d pixels do not match the values", path,
                                              width, height));
    try {
        Imf::Header header(width, height);
        Imf::FrameBuffer frame;
        const char* const names[4] = {"R", "G", "B", "A"};
        for (std::size_t c = 0; c < 4; ++c) {
            header.channels().insert(names[c], Imf::Channel(Imf::FLOAT));
            // The values are only read.
            char* base = const_cast<char*>(reinterpret_cast<const char*>(rgba.data() + c));
            // Neighbouring samples of a channel are one pixel, 16 bytes, apart; at width 100 a row
            // takes 1600. The data window starts at (0, 0), so the base needs no offset.
            frame.insert(names[c], Imf::Slice(Imf::FLOAT, base, 4 * sizeof(float), 4 * sizeof(float) * width));
        }
        Imf::OutputFile file(path.c_str(), header);
        file.setFrameBuffer(frame);
        file.writePixels(height);
    } catch (const std::exception& error) {
        throw std::runtime_error(formatString("Error writing '%s': %s", path, error.what()));
    }
}
