#include "RunLengthPixels.h"

#include "FormatString.h"
#include "RunLengthOptions.h"
#include "RunLengthScanline.h"
#include "RunLengthX86.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

constexpr std::size_t windowSize = std::size_t(1) << 20;

// The file's pixel data seen through a fixed window: refilled in large reads whenever fewer than
// `wanted` bytes lie after the cursor and the file has more, so no read call is made per scanline.
class InputWindow {
public:
    InputWindow(std::istream& input, std::int64_t fileBytes, std::size_t wantedBytes)
        : in(input), fileLeft(fileBytes), wanted(wantedBytes),
          // A file smaller than the window needs no more than its own size.
          capacity(static_cast<std::size_t>(std::min<std::int64_t>(windowSize, fileBytes))),
          bytes(new std::uint8_t[capacity]), cursor(capacity), filled(capacity) {}

    void refill() {
        if (filled - cursor >= wanted || fileLeft == 0) return;
        const std::size_t kept = filled - cursor;
        std::memmove(bytes.get(), bytes.get() + cursor, kept);
        const auto count = static_cast<std::size_t>(std::min<std::int64_t>(capacity - kept, fileLeft));
        in.read(reinterpret_cast<char*>(bytes.get() + kept), static_cast<std::streamsize>(count));
        fileLeft -= static_cast<std::int64_t>(count);
        cursor = 0;
        filled = kept + count;
    }

    const std::uint8_t* begin() const { return bytes.get() + cursor; }
    const std::uint8_t* end() const { return bytes.get() + filled; }
    void moveTo(const std::uint8_t* position) { cursor = std::size_t(position - bytes.get()); }

private:
    std::istream& in;
    std::int64_t fileLeft;
    const std::size_t wanted;
    const std::size_t capacity;
    const std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t cursor;
    std::size_t filled;
};

std::runtime_error badScanline(std::int32_t y, const std::string& fileName) {
    return std::runtime_error(
        formatString("Bad scanline data in line %d in RADIANCE file '%s'", y, fileName));
}

// Faults the output buffer's pages in on a second thread, from the end upwards, while the decoder writes
// from the start: the kernel's zeroing of fresh pages costs about as much as decoding, and so runs on
// the other core. MADV_POPULATE_WRITE maps pages writable without touching their bytes, so it cannot
// race with the decoder's writes. The thread stops a step short of the decoder, or when the kernel
// refuses the request.
class PageFaultAhead {
public:
    static constexpr std::size_t step = std::size_t(2) << 20; // a huge page
    static constexpr std::size_t smallestBuffer = 2 * step;

    PageFaultAhead(std::uint8_t* bytes, std::size_t size)
        : thread([this, bytes, size] { faultPagesIn(bytes, size); }) {}

    ~PageFaultAhead() {
        stopped.store(true, std::memory_order_relaxed);
        thread.join();
    }

    void decodedUpTo(std::size_t offset) { decoded.store(offset, std::memory_order_relaxed); }

private:
    void faultPagesIn([[maybe_unused]] std::uint8_t* bytes, [[maybe_unused]] std::size_t size) {
#ifdef MADV_POPULATE_WRITE
        const auto start = reinterpret_cast<std::uintptr_t>(bytes);
        for (std::uintptr_t end = (start + size) & ~std::uintptr_t(step - 1);
             !stopped.load(std::memory_order_relaxed) && end >= start + step; end -= step) {
            const std::uintptr_t from = end - step;
            if (from < start + decoded.load(std::memory_order_relaxed) + step) return;
            if (madvise(reinterpret_cast<void*>(from), step, MADV_POPULATE_WRITE) != 0) return;
        }
#endif
    }

    std::atomic<std::size_t> decoded{0};
    std::atomic<bool> stopped{false};
    std::thread thread; // last: starts once the counters exist
};

// Decodes one scanline's packets with the chosen path; the SIMD paths need their input margin in the
// window, so the last scanlines of a file are decoded by the scalar code, which checks every packet.
const std::uint8_t* decodeScanline(RunLengthPath path, const std::uint8_t* in, const std::uint8_t* end,
                                   std::uint8_t* row, std::uint32_t width,
                                   [[maybe_unused]] std::uint8_t* planes) {
#ifdef KESTROVA_RLE_X86
    if (path != RunLengthPath::Scalar && std::size_t(end - in) >= uncheckedInputBytes(width))
        return path == RunLengthPath::Avx2 ? decodeScanlineAvx2(in, row, width, planes)
                                           : decodeScanlineSse2(in, row, width);
#else
    (void)path;
#endif
    return decodeScanlineScalar(in, end, row, width);
}

} // namespace

void readRunLengthPixels(std::istream& in, std::int64_t fileBytes, std::int32_t width, std::int32_t height,
                         std::uint8_t* pixels, const std::string& fileName) {
    const RunLengthOptions& options = runLengthOptions();
    // The window always holds a whole worst-case scanline while the file has more to give, so only the
    // last scanlines of a short file need bounds checks per packet.
    InputWindow window(in, fileBytes,
                       std::max<std::size_t>(4 * std::size_t(width) + 1040, uncheckedInputBytes(width)));
    const std::size_t rowBytes = 4 * std::size_t(width);
#ifdef KESTROVA_RLE_X86
    const std::unique_ptr<std::uint8_t[]> planes(options.path == RunLengthPath::Avx2
                                                     ? new std::uint8_t[4 * planeStride(std::uint32_t(width))]
                                                     : nullptr);
#else
    const std::unique_ptr<std::uint8_t[]> planes;
#endif
    std::optional<PageFaultAhead> pageFaultAhead;
    if (options.threaded && rowBytes * std::size_t(height) >= PageFaultAhead::smallestBuffer)
        pageFaultAhead.emplace(pixels, rowBytes * std::size_t(height));
    for (std::int32_t y = 0; y < height; ++y) {
        window.refill();
        const std::uint8_t* const scanline = window.begin();
        if (window.end() - scanline < 4) throw badScanline(y, fileName);
        checkScanlineHeader(scanline, width, y, fileName);
        const std::uint8_t* const next =
            decodeScanline(options.path, scanline + 4, window.end(), pixels + std::size_t(y) * rowBytes,
                           std::uint32_t(width), planes.get());
        if (!next) throw badScanline(y, fileName);
        window.moveTo(next);
        if (pageFaultAhead) pageFaultAhead->decodedUpTo(std::size_t(y + 1) * rowBytes);
    }
}

void refuseShortRunLengthData(std::istream& in, std::int64_t fileBytes, std::int32_t width,
                              std::int32_t height, const std::string& fileName) {
    InputWindow window(in, fileBytes, largestScanlineBytes(std::uint32_t(width)));
    std::int32_t y = 0;
    for (; y < height; ++y) {
        window.refill();
        const std::uint8_t* const scanline = window.begin();
        if (window.end() - scanline < 4) break;
        checkScanlineHeader(scanline, width, y, fileName);
        const ScanlineWalk walk = walkScanline(scanline + 4, window.end(), std::uint32_t(width));
        if (walk.outcome == ScanlineWalk::Bad) throw badScanline(y, fileName);
        if (walk.outcome == ScanlineWalk::Incomplete) break;
        window.moveTo(walk.next);
    }
    throw std::runtime_error(
        formatString("Truncated RADIANCE file '%s': pixel data ends in line %d of %d", fileName, y, height));
}
