// Stored values of a Portable Float Map: one seek per pixel into the rows stored bottom row first.
#include "FormatString.h"
#include "PfmReader.h"
#include "ShortestText.h"
#include "StoredPixelReader.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace {

// Holds the file open with its header parsed once. Lookups move the one shared stream position, so
// they must not run concurrently.
class PfmValues : public StoredValueSource {
public:
    explicit PfmValues(const std::string& fileName) : name(fileName), file(fileName, std::ios::binary) {
        if (!file)
            throw std::runtime_error(
                formatString("Failed to open file '%s': %s", fileName, std::strerror(errno)));
        header = readPfmHeader(file, fileName);
    }

    StoredPixel pixel(int x, int y) override {
        // y counts from the top, stored rows from the bottom: with height 4, y = 0 is stored row
        // 3.
        const std::int64_t row = header.height - 1 - y;
        // A failed read leaves error flags set, which would make every later seek and read fail
        // too.
        file.clear();
        // With width 10 and three components, x = 2 in stored row 3 starts (30 + 2) * 3 * 4 = 384
        // bytes after pixelStart. The 64-bit row keeps the product from overflowing int.
        file.seekg(header.pixelStart + (row * header.width + x) * header.components * 4);
        std::uint32_t bits[3] = {};
        if (!file.read(reinterpret_cast<char*>(bits), header.components * 4))
            throw std::runtime_error(
                formatString("Failed to read pixel %d, %d of PFM file '%s'", x, y, name));
        const bool swap = header.littleEndian != (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__);
        StoredPixel result;
        double rgb[3] = {};
        for (int c = 0; c < header.components; ++c) {
            float value = 0;
            // Swapped as an integer, and copied into a float only once the bytes are in this
            // machine's order.
            const std::uint32_t ordered = swap ? __builtin_bswap32(bits[c]) : bits[c];
            std::memcpy(&value, &ordered, 4);
            const char* names[] = {"R", "G", "B"};
            result.channels.push_back(
                {header.components == 3 ? names[c] : "Y", shortestFloatText(value), value});
            rgb[c] = value;
        }
        // Rec. 709 weights for colour; a grey file's single sample is its own luminance.
        result.luminance =
            header.components == 3 ? 0.2126 * rgb[0] + 0.7152 * rgb[1] + 0.0722 * rgb[2] : rgb[0];
        return result;
    }

private:
    std::string name;
    std::ifstream file;
    PfmHeader header;
};

} // namespace

std::unique_ptr<StoredValueSource> openPfmValues(const std::string& fileName) {
    return std::make_unique<PfmValues>(fileName);
}
