#include "Texture.h"

#include <stdexcept>

Texture::~Texture() {}

void Texture::upload(int, int, GLenum, GLenum, GLenum, const void*) {
    throw std::runtime_error("Texture::upload: not built yet");
}

GLenum Texture::bind(GLenum firstUnit) { return firstUnit; }

GLenum textureTarget() { return GL_TEXTURE_2D; }

int bytesPerComponent(GLenum) { return 1; }

int componentsPerPixel(GLenum) { return 3; }
