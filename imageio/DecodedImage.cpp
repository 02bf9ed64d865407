#include "DecodedImage.h"

#include <sys/mman.h>

#include <cstdlib>
#include <new>

namespace {

// Large buffers are aligned to 2 MiB and marked for transparent huge pages: the decoders write every
// byte once, and first touching a panorama-sized buffer in 4 KiB page faults costs more than decoding.
constexpr std::size_t hugePageSize = std::size_t(2) << 20;
constexpr std::size_t hugePageThreshold = 2 * hugePageSize;

std::uint8_t* allocate(std::size_t size) {
    if (size == 0) return nullptr;
    void* memory = nullptr;
    if (size >= hugePageThreshold) {
        if (posix_memalign(&memory, hugePageSize, size) != 0) throw std::bad_alloc();
        // Only a hint: where huge pages are unavailable the buffer works the same with small pages.
        madvise(memory, size, MADV_HUGEPAGE);
    } else {
        memory = std::malloc(size);
        if (!memory) throw std::bad_alloc();
    }
    return static_cast<std::uint8_t*>(memory);
}

} // namespace

int bytesPerPixel(PixelLayout layout) { return layout == PixelLayout::RGBE ? 4 : 3; }

PixelBuffer::PixelBuffer(std::size_t size) : bytes(allocate(size)), byteCount(size) {}

PixelBuffer PixelBuffer::zeroed(std::size_t size) {
    PixelBuffer buffer;
    if (size == 0) return buffer;
    void* memory = std::calloc(size, 1);
    if (!memory) throw std::bad_alloc();
    buffer.bytes.reset(static_cast<std::uint8_t*>(memory));
    buffer.byteCount = size;
    return buffer;
}

void PixelBuffer::release() {
    bytes.reset();
    byteCount = 0;
}

void PixelBuffer::Free::operator()(std::uint8_t* p) const { std::free(p); }
