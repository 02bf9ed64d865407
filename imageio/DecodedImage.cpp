#include "DecodedImage.h"

#include <cstdlib>
#include <new>

int bytesPerPixel(PixelLayout layout) { return layout == PixelLayout::RGBE ? 4 : 3; }

PixelBuffer::PixelBuffer(std::size_t size) : bytes(size ? static_cast<std::uint8_t*>(std::malloc(size)) : nullptr), byteCount(size) {
    if (size && !bytes) throw std::bad_alloc();
}

void PixelBuffer::release() {
    bytes.reset();
    byteCount = 0;
}

void PixelBuffer::Free::operator()(std::uint8_t* p) const { std::free(p); }
