#include "JpegDecoder.h"

#include <stdexcept>

std::optional<DecodedImage> decodeJpegImage(const std::string& fileName) {
    throw std::runtime_error("decodeJpegImage: not built yet: " + fileName);
}
