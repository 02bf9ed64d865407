#include "RunLengthPixels.h"

#include "FileStream.h"
#include "FormatString.h"
#include "RunLengthOptions.h"
#include "RunLengthScanline.h"
#include "RunLengthX86.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <fstream>
#include <limits>
#include <memory>
#include <mutex>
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

// Bytes the window keeps after its cursor while the file has more: a whole worst-case scanline with the
// SIMD decoders' margin, so that only the last scanlines of a file need bounds checks per packet.
std::size_t wantedWindowBytes(std::int32_t width) {
    return std::max<std::size_t>(4 * std::size_t(width) + 1040, uncheckedInputBytes(std::uint32_t(width)));
}

// Scratch planes for the AVX2 path, none for the others.
std::unique_ptr<std::uint8_t[]> decodingPlanes([[maybe_unused]] RunLengthPath path,
                                               [[maybe_unused]] std::int32_t width) {
#ifdef KESTROVA_RLE_X86
    if (path == RunLengthPath::Avx2)
        return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[4 * planeStride(width)]);
#endif
    return nullptr;
}

// Decodes scanline y at the window's cursor into its row and moves the cursor past it.
void decodeRow(InputWindow& window, RunLengthPath path, std::int32_t y, std::int32_t width,
               std::uint8_t* pixels, std::uint8_t* planes, const std::string& fileName) {
    window.refill();
    const std::uint8_t* const scanline = window.begin();
    if (window.end() - scanline < 4) throw badScanline(y, fileName);
    checkScanlineHeader(scanline, width, y, fileName);
    const std::uint8_t* const next =
        decodeScanline(path, scanline + 4, window.end(), pixels + std::size_t(y) * 4 * std::size_t(width),
                       std::uint32_t(width), planes);
    if (!next) throw badScanline(y, fileName);
    window.moveTo(next);
}

// Decodes the lower rows of the image on a second thread while the calling thread decodes the upper
// ones. A scanline's start is only known once the scanlines above it have been followed, so the second
// thread reads the file again from the top and walks its scanlines without decoding them, which is
// several times faster than decoding (no output, no fresh pages), until it is as far below the first
// thread's row as the rows left below it: there it claims the rest and decodes it. Both threads then
// end together, each having written, and so faulted in, half of the rows still left.
// Faults: the upper rows are decoded and checked as on one thread. A second thread that meets a fault
// while walking stops, and the first thread reaches the same fault itself; a fault among the lower rows
// is raised once the upper rows are done, so the first faulty scanline is the one reported.
class LowerRowsDecoder {
public:
    // What to decode: the image and where its pixel data lies.
    struct Image {
        const PixelDataFile& file;
        std::int64_t fileBytes;
        std::int32_t width;
        std::int32_t height;
        std::uint8_t* pixels;
        RunLengthPath path;
        const std::string& fileName;
        const DecodeControl& control;
    };

    explicit LowerRowsDecoder(const Image& image) : job(image), thread([this] { run(); }) {}

    ~LowerRowsDecoder() {
        stopped.store(true, std::memory_order_relaxed);
        if (thread.joinable()) thread.join();
    }

    // Called by the first thread before each row: whether row y is still its own.
    bool claimUpperRow(std::int32_t y) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (y >= lowerStart) return false;
        upperRows.store(y + 1, std::memory_order_relaxed);
        return true;
    }

    // After the upper rows: waits for the lower ones and raises their fault, if any.
    void finish() {
        thread.join();
        if (fault) std::rethrow_exception(fault);
    }

    // Rows the second thread has decoded.
    std::int32_t lowerRowsDone() const { return lowerDone.load(std::memory_order_relaxed); }

private:
    bool claimLowerRowsFrom(std::int32_t y) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (upperRows.load(std::memory_order_relaxed) > y) return false;
        lowerStart = y;
        return true;
    }

    void run() {
        PositionalReadBuffer buffer(job.file.fd, static_cast<off_t>(job.file.offset));
        std::istream in(&buffer);
        std::optional<InputWindow> window;
        std::int32_t y = 0;
        try {
            in.exceptions(std::ios::eofbit | std::ios::failbit | std::ios::badbit);
            window.emplace(in, job.fileBytes, wantedWindowBytes(job.width));
            for (;; ++y) {
                if (y == job.height || stopped.load(std::memory_order_relaxed)) return;
                if (2 * std::int64_t(y) >=
                        std::int64_t(job.height) + upperRows.load(std::memory_order_relaxed) &&
                    claimLowerRowsFrom(y))
                    break;
                window->refill();
                const std::uint8_t* const scanline = window->begin();
                if (window->end() - scanline < 4) return;
                if (scanline[0] != 2 || scanline[1] != 2 || scanline[2] * 256 + scanline[3] != job.width)
                    return;
                const ScanlineWalk walk = walkScanline(scanline + 4, window->end(), std::uint32_t(job.width));
                if (walk.outcome != ScanlineWalk::Complete) return;
                window->moveTo(walk.next);
            }
        } catch (...) {
            return; // the first thread decodes every row and meets any fault itself
        }
        try {
            const std::unique_ptr<std::uint8_t[]> planes = decodingPlanes(job.path, job.width);
            for (; y < job.height && !stopped.load(std::memory_order_relaxed); ++y) {
                decodeRow(*window, job.path, y, job.width, job.pixels, planes.get(), job.fileName);
                job.control.rgbeRowsReady(job.pixels + std::size_t(y) * 4 * std::size_t(job.width), y, 1);
                lowerDone.fetch_add(1, std::memory_order_relaxed);
            }
        } catch (...) {
            fault = std::current_exception();
        }
    }

    const Image job;
    std::mutex mutex;
    std::int32_t lowerStart = std::numeric_limits<std::int32_t>::max(); // guarded by mutex
    std::atomic<std::int32_t> upperRows{0};                             // written under mutex
    std::atomic<bool> stopped{false};
    std::atomic<std::int32_t> lowerDone{0};
    std::exception_ptr fault;
    std::thread thread; // last: starts once everything above exists
};

} // namespace

void readRunLengthPixels(std::istream& in, std::int64_t fileBytes, std::int32_t width, std::int32_t height,
                         std::uint8_t* pixels, const std::string& fileName, const PixelDataFile* file,
                         const DecodeControl& control) {
    const RunLengthOptions& options = runLengthOptions();
    InputWindow window(in, fileBytes, wantedWindowBytes(width));
    const std::unique_ptr<std::uint8_t[]> planes = decodingPlanes(options.path, width);
    const std::size_t imageBytes = 4 * std::size_t(width) * std::size_t(height);
    const bool twoThreads =
        options.threads == RunLengthThreads::Two || (options.threads == RunLengthThreads::TwoForLargeImages &&
                                                     imageBytes >= PageFaultAhead::smallestBuffer);
    std::optional<LowerRowsDecoder> lowerRows;
    std::optional<PageFaultAhead> pageFaultAhead;
    if (twoThreads && file && height >= 2)
        lowerRows.emplace(LowerRowsDecoder::Image{*file, fileBytes, width, height, pixels, options.path,
                                                  fileName, control});
    else if (twoThreads && imageBytes >= PageFaultAhead::smallestBuffer)
        pageFaultAhead.emplace(pixels, imageBytes); // a stream cannot be read twice: only fault pages in
    for (std::int32_t y = 0; y < height; ++y) {
        // Every 64 rows: an 8k panorama's rows take a few milliseconds each at most.
        if (y % 64 == 0) control.rowsDone(y + (lowerRows ? lowerRows->lowerRowsDone() : 0), height);
        if (lowerRows && !lowerRows->claimUpperRow(y)) break;
        decodeRow(window, options.path, y, width, pixels, planes.get(), fileName);
        control.rgbeRowsReady(pixels + std::size_t(y) * 4 * std::size_t(width), y, 1);
        if (pageFaultAhead) pageFaultAhead->decodedUpTo(std::size_t(y + 1) * 4 * std::size_t(width));
    }
    if (lowerRows) lowerRows->finish();
    control.rowsDone(height, height);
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
