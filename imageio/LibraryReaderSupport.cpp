#include "LibraryReaderSupport.h"

#include "FormatString.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <stdexcept>

std::vector<std::uint8_t> readFileBytes(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary | std::ios::ate);
    if (!file)
        throw std::runtime_error(
            formatString("Failed to open file '%s': %s", fileName, std::strerror(errno)));
    const std::streamoff size = file.tellg();
    std::vector<std::uint8_t> bytes(size > 0 ? std::size_t(size) : 0);
    file.seekg(0);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size())))
        throw std::runtime_error(
            formatString("Failed to read file '%s': %s", fileName, std::strerror(errno)));
    return bytes;
}

void checkImageSize(const char* formatName, const std::string& fileName, std::int64_t width,
                    std::int64_t height) {
    constexpr std::int64_t largestPixelCount = std::numeric_limits<std::int32_t>::max() / 4;
    if (width < 1 || height < 1 || width > largestPixelCount || height > largestPixelCount ||
        width * height > largestPixelCount)
        throw std::runtime_error(
            formatString("Invalid size of %s file '%s': %d x %d", formatName, fileName, width, height));
}
