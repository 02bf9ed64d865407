#include "Texture.h"

#include "ExponentStatistics.h"

#include <stdexcept>

Texture::Texture(const std::string& fileName) {
    throw std::runtime_error("Texture(fileName): not built yet: " + fileName);
}

void applyLuminance(Texture&, const ExponentStatistics&) {}
