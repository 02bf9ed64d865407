/*
 * Checks a scanline's header and follows its packets, either writing the values into interleaved
 * pixels or only finding where the scanline ends. Both loops count down the values still due in
 * each channel, so no packet may run across a channel boundary. The decoder gives nullptr for
 * every failure, while the walk tells faulty data from data that stops early.
 */
#include "RunLengthScanline.h"

#include "FormatString.h"

#include <cstring>
#include <stdexcept>

void checkScanlineHeader(const std::uint8_t* header, std::int32_t width, std::int32_t y,
                         const std::string& fileName) {
    // Two bytes hold at most 65535, so a wider image never matches. Width 1024 needs 2, 2, 4, 0.
    if (header[0] != 2 || header[1] != 2 || header[2] * 256 + header[3] != width)
        throw std::runtime_error(
            formatString("Failed to parse rle line header %d of RADIANCE file '%s': %d %d %d %d", y, fileName,
                         int(header[0]), int(header[1]), int(header[2]), int(header[3])));
}

const std::uint8_t* decodeScanlineScalar(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* row,
                                         std::uint32_t width) {
    for (int channel = 0; channel < 4; ++channel) {
        std::uint8_t* out = row + channel;
        std::uint32_t left = width;
        while (left > 0) {
            if (in == end) return nullptr;
            const std::uint32_t k = *in++;
            if (k > 128) {
                // k = 131 gives 3 copies. The count is at least 1 here, so only the literal branch
                // has to refuse zero.
                const std::uint32_t count = k - 128;
                if (count > left || in == end) return nullptr;
                const std::uint8_t value = *in++;
                for (std::uint32_t i = 0; i < count; ++i)
                    out[4 * i] = value;
                out += 4 * count;
                left -= count;
            } else {
                if (k == 0 || k > left || std::size_t(end - in) < k) return nullptr;
                for (std::uint32_t i = 0; i < k; ++i)
                    out[4 * i] = in[i];
                in += k;
                out += 4 * k;
                left -= k;
            }
        }
    }
    return in;
}

ScanlineWalk walkScanline(const std::uint8_t* in, const std::uint8_t* end, std::uint32_t width) {
    for (int channel = 0; channel < 4; ++channel) {
        std::uint32_t left = width;
        while (left > 0) {
            if (in == end) return {ScanlineWalk::Incomplete, nullptr};
            const std::uint32_t k = *in++;
            const std::uint32_t count = k > 128 ? k - 128 : k;
            // Tested before the input's length, so an impossible count is Bad even where its
            // values are cut off.
            if (count == 0 || count > left) return {ScanlineWalk::Bad, nullptr};
            // Input taken, not pixels covered: k = 131 covers 3 pixels with 1 byte, k = 5 covers 5
            // with 5.
            const std::size_t bytes = k > 128 ? 1 : k;
            if (std::size_t(end - in) < bytes) return {ScanlineWalk::Incomplete, nullptr};
            in += bytes;
            left -= count;
        }
    }
    return {ScanlineWalk::Complete, in};
}
