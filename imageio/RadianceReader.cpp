#include "RadianceReader.h"

#include <stdexcept>

DecodedImage readRadianceImage(const std::string& fileName) {
    throw std::runtime_error("readRadianceImage: not built yet: " + fileName);
}
