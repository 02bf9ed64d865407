// RADIANCE picture files (Greg Ward's RGBE format, see "Real Pixels" in Graphics Gems II and the
// Radiance file format notes): a text header closed by an empty line, a resolution line, then pixels
// of four bytes R, G, B and a shared exponent E, either flat or as new-style run-length scanlines.
#include "RadianceReader.h"

#include "FormatString.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <memory>
#include <stdexcept>

#include <immintrin.h>

namespace {

constexpr std::size_t windowSize = std::size_t(1) << 20;

std::string trimmed(const std::string& text) {
    const char* const whiteSpace = " \t\r\n\v\f";
    const auto first = text.find_first_not_of(whiteSpace);
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(whiteSpace) - first + 1);
}

bool startsWithIgnoringAsciiCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (lower(text[i]) != lower(prefix[i])) return false;
    return true;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Whole-line match of "^-Y (\d+) \+X (\d+).*" in the ECMAScript grammar, where '.' matches anything but
// CR and LF. Matched by hand: std::regex recurses per character, so a long line could exhaust the stack.
bool matchResolution(const std::string& line, std::string& height, std::string& width) {
    std::size_t i = 0;
    const auto literal = [&](const char* text) {
        const std::size_t length = std::strlen(text);
        if (line.compare(i, length, text) != 0) return false;
        i += length;
        return true;
    };
    const auto digits = [&](std::string& number) {
        const std::size_t first = i;
        while (i < line.size() && isDigit(line[i])) ++i;
        number = line.substr(first, i - first);
        return !number.empty();
    };
    return literal("-Y ") && digits(height) && literal(" +X ") && digits(width) &&
           line.find_first_of("\r\n", i) == std::string::npos;
}

// Reads the header up to its closing empty line; returns whether it had a FORMAT line.
bool readHeader(std::istream& in, const std::string& fileName) {
    std::string line;
    std::getline(in, line);
    const std::string magic = trimmed(line);
    if (magic != "#?RADIANCE" && magic != "#?RGBE")
        throw std::runtime_error(formatString("Not a RADIANCE file: '%s' (%s)", fileName, line));

    bool formatSeen = false;
    for (;;) {
        std::getline(in, line);
        if (line.empty()) return formatSeen;
        if (line[0] == '#') continue;
        if (startsWithIgnoringAsciiCase(line, "FORMAT")) {
            formatSeen = true;
            if (line != "FORMAT=32-bit_rle_rgbe")
                throw std::runtime_error(
                    formatString("Invalid format of RADIANCE file '%s': '%s'", fileName, line));
        }
    }
}

void checkScanlineHeader(const std::uint8_t* header, std::int32_t width, std::int32_t y, const std::string& fileName) {
    if (header[0] != 2 || header[1] != 2 || header[2] * 256 + header[3] != width)
        throw std::runtime_error(formatString("Failed to parse rle line header %d of RADIANCE file '%s': %d %d %d %d",
                                              y, fileName, int(header[0]), int(header[1]), int(header[2]),
                                              int(header[3])));
}

// Fewest bytes a run-length scanline of the given width can take: its header and, per channel, runs of
// 127 values at two bytes each. A file shorter than H such scanlines cannot hold the image.
std::int64_t smallestScanlineBytes(std::int64_t width) { return 4 + 4 * 2 * ((width + 126) / 127); }

// Writing one channel of four pixels at a time: the 16 pixel bytes are loaded, the channel's byte in
// each 32-bit pixel replaced, and stored back. `out` points at the channel's byte of the first pixel.
struct ChannelWriter {
    explicit ChannelWriter(int index)
        : shift(_mm_cvtsi32_si128(8 * index)), keep(_mm_set1_epi32(~(0xFF << (8 * index)))), channel(index) {}

    void fill(std::uint8_t* out, std::uint32_t count, std::uint8_t value) const {
        const __m128i values = _mm_sll_epi32(_mm_set1_epi32(value), shift);
        std::uint8_t* pixels = out - channel;
        for (; count >= 4; count -= 4, pixels += 16) store(pixels, values);
        for (std::uint32_t i = 0; i < count; ++i) pixels[4 * i + channel] = value;
    }

    void copy(std::uint8_t* out, const std::uint8_t* in, std::uint32_t count) const {
        const __m128i zero = _mm_setzero_si128();
        std::uint8_t* pixels = out - channel;
        for (; count >= 4; count -= 4, pixels += 16, in += 4) {
            std::int32_t four;
            std::memcpy(&four, in, 4);
            const __m128i widened = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), zero);
            store(pixels, _mm_sll_epi32(widened, shift));
        }
        for (std::uint32_t i = 0; i < count; ++i) pixels[4 * i + channel] = in[i];
    }

private:
    void store(std::uint8_t* pixels, __m128i values) const {
        const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels), _mm_or_si128(_mm_and_si128(old, keep), values));
    }

    __m128i shift;
    __m128i keep;
    int channel;
};

// Decodes the red, green, blue and exponent packets of one scanline into `row` (width pixels of four
// bytes), writing each value straight to its place in the interleaved row. Returns the input position
// after the scanline, or nullptr when a packet is empty, overruns the row or would read at or past `end`.
// Used where the window may end inside the scanline, so every packet is checked against `end`.
const std::uint8_t* decodeScanlineChecked(const std::uint8_t* in, const std::uint8_t* end, std::uint8_t* row,
                                          std::uint32_t width) {
    for (int channel = 0; channel < 4; ++channel) {
        const ChannelWriter writer(channel);
        std::uint8_t* out = row + channel;
        std::uint32_t left = width;
        while (left > 0) {
            if (in == end) return nullptr;
            const std::uint32_t k = *in++;
            if (k > 128) {
                const std::uint32_t count = k - 128;
                if (count > left || in == end) return nullptr;
                writer.fill(out, count, *in++);
                out += 4 * count;
                left -= count;
            } else {
                if (k == 0 || k > left || std::size_t(end - in) < k) return nullptr;
                writer.copy(out, in, k);
                in += k;
                out += 4 * k;
                left -= k;
            }
        }
    }
    return in;
}

// Bytes the unchecked decoder may need after the scanline header: a value never takes more than two
// bytes, and a literal stretch is loaded 16 bytes at a time, up to 15 past its end.
std::size_t uncheckedInputBytes(std::uint32_t width) { return 8 * std::size_t(width) + 16; }

// Stores four pixels of which only the channel's byte is set. Red comes first into the row and simply
// overwrites, leaving the other bytes zero; so later channels only merge their byte in.
template <int channel>
void storeChannel(std::uint8_t* pixels, __m128i values) {
    auto* const target = reinterpret_cast<__m128i*>(pixels);
    _mm_storeu_si128(target, channel == 0 ? values : _mm_or_si128(_mm_loadu_si128(target), values));
}

// firstBytes(n) keeps the first n (1 to 16) bytes of a vector. firstLanes(n), for n from -3 to 8, keeps its
// first n 32-bit lanes: all four from n = 4, none below n = 1 (the second vector of a block of eight).
alignas(16) const std::uint8_t byteMasks[32] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
alignas(16) const std::int32_t laneMasks[16] = {-1, -1, -1, -1, -1, -1, -1, -1};

__m128i firstBytes(std::uint32_t n) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(byteMasks + 16 - n)); }
__m128i firstLanes(std::int32_t n) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(laneMasks + 8 - n)); }

// Writes 16 values of one channel into the channel's byte of 16 pixels. Interleaving with zero in the
// right order places each byte without shifts; the four vectors are named, not an array, so that they
// stay in registers.
template <int channel>
void storeSixteen(std::uint8_t* pixels, __m128i values) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low = channel & 1 ? _mm_unpacklo_epi8(zero, values) : _mm_unpacklo_epi8(values, zero);
    const __m128i high = channel & 1 ? _mm_unpackhi_epi8(zero, values) : _mm_unpackhi_epi8(values, zero);
    if (channel & 2) {
        storeChannel<channel>(pixels, _mm_unpacklo_epi16(zero, low));
        storeChannel<channel>(pixels + 16, _mm_unpackhi_epi16(zero, low));
        storeChannel<channel>(pixels + 32, _mm_unpacklo_epi16(zero, high));
        storeChannel<channel>(pixels + 48, _mm_unpackhi_epi16(zero, high));
    } else {
        storeChannel<channel>(pixels, _mm_unpacklo_epi16(low, zero));
        storeChannel<channel>(pixels + 16, _mm_unpackhi_epi16(low, zero));
        storeChannel<channel>(pixels + 32, _mm_unpacklo_epi16(high, zero));
        storeChannel<channel>(pixels + 48, _mm_unpackhi_epi16(high, zero));
    }
}

// The last `left` pixels of one channel from `out` (the first byte of a pixel), written exactly.
template <int channel>
const std::uint8_t* finishChannel(const std::uint8_t* in, std::uint8_t* out, std::uint32_t left) {
    // Red's exact writes below keep the other bytes, which must be zero for the merging channels.
    if (channel == 0) std::memset(out, 0, 4 * std::size_t(left));
    const ChannelWriter writer(channel);
    out += channel;
    while (left > 0) {
        const std::uint32_t k = *in++;
        if (k > 128) {
            const std::uint32_t count = k - 128;
            if (count > left) return nullptr;
            writer.fill(out, count, *in++);
            out += 4 * count;
            left -= count;
        } else {
            if (k == 0 || k > left) return nullptr;
            writer.copy(out, in, k);
            in += k;
            out += 4 * k;
            left -= k;
        }
    }
    return in;
}

// One channel of a scanline whose input is known to lie in the window (uncheckedInputBytes). While at
// least 128 pixels are left no packet can overrun the row, so packets are written in whole blocks (runs
// of 8 pixels, literal stretches of 16) without row checks. A block may reach past its packet: red then
// writes values that later red packets overwrite, other channels write zero there, since they merge.
// The last pixels are written exactly. Returns nullptr on a bad packet.
template <int channel>
const std::uint8_t* decodeChannel(const std::uint8_t* __restrict in, std::uint8_t* __restrict row,
                                  std::uint32_t width) {
    std::uint8_t* out = row; // first byte of the next pixel
    std::uint32_t left = width;
    while (left >= 128) {
        const std::uint32_t k = *in++;
        if (k > 128) {
            const std::uint32_t count = k - 128;
            const __m128i value = _mm_set1_epi32(std::int32_t(std::uint32_t(*in++) << (8 * channel)));
            std::uint32_t i = 0;
            for (; i + 8 < count; i += 8) {
                storeChannel<channel>(out + 4 * i, value);
                storeChannel<channel>(out + 4 * i + 16, value);
            }
            const auto last = std::int32_t(count - i);
            storeChannel<channel>(out + 4 * i, channel ? _mm_and_si128(value, firstLanes(last)) : value);
            storeChannel<channel>(out + 4 * i + 16, channel ? _mm_and_si128(value, firstLanes(last - 4)) : value);
            out += 4 * count;
            left -= count;
        } else {
            if (k == 0) return nullptr;
            std::uint32_t i = 0;
            for (; i + 16 < k; i += 16)
                storeSixteen<channel>(out + 4 * i, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)));
            const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            storeSixteen<channel>(out + 4 * i, channel ? _mm_and_si128(values, firstBytes(k - i)) : values);
            in += k;
            out += 4 * k;
            left -= k;
        }
    }
    return finishChannel<channel>(in, out, left);
}

// The same with 32-byte AVX2 vectors, where the processor has them: runs in blocks of 16 pixels, literal
// stretches of 16 values spread to 16 pixels by two byte shuffles.
struct Avx2Masks {
    std::uint8_t spread[4][2][32]; // per channel: values 0-7, values 8-15 to their pixels' channel byte
    std::int32_t lanes[32];        // the first n of 16 lanes: loaded from lanes + 16 - n
};

constexpr Avx2Masks makeAvx2Masks() {
    Avx2Masks masks{};
    for (int channel = 0; channel < 4; ++channel)
        for (int half = 0; half < 2; ++half)
            for (int byte = 0; byte < 32; ++byte) {
                const int pixel = 8 * half + 4 * (byte / 16) + (byte % 16) / 4; // byte / 16 is the 128-bit lane
                masks.spread[channel][half][byte] = std::uint8_t(byte % 4 == channel ? pixel : 0x80);
            }
    for (int lane = 0; lane < 16; ++lane) masks.lanes[lane] = -1;
    return masks;
}

alignas(32) constexpr Avx2Masks avx2Masks = makeAvx2Masks();

template <int channel>
__attribute__((target("avx2"))) void storeChannel8(std::uint8_t* pixels, __m256i values) {
    auto* const target = reinterpret_cast<__m256i*>(pixels);
    _mm256_storeu_si256(target, channel == 0 ? values : _mm256_or_si256(_mm256_loadu_si256(target), values));
}

template <int channel>
__attribute__((target("avx2"))) const std::uint8_t* decodeChannelAvx2(const std::uint8_t* __restrict in,
                                                                      std::uint8_t* __restrict row,
                                                                      std::uint32_t width) {
    const auto* const spread = reinterpret_cast<const __m256i*>(avx2Masks.spread[channel]);
    const __m256i spreadLow = _mm256_load_si256(spread);
    const __m256i spreadHigh = _mm256_load_si256(spread + 1);
    std::uint8_t* out = row;
    std::uint32_t left = width;
    while (left >= 128) {
        const std::uint32_t k = *in++;
        if (k > 128) {
            const std::uint32_t count = k - 128;
            const __m256i value = _mm256_set1_epi32(std::int32_t(std::uint32_t(*in++) << (8 * channel)));
            std::uint32_t i = 0;
            for (; i + 16 < count; i += 16) {
                storeChannel8<channel>(out + 4 * i, value);
                storeChannel8<channel>(out + 4 * i + 32, value);
            }
            const auto last = std::int32_t(count - i);
            const std::int32_t* const lanes = avx2Masks.lanes + 16 - last;
            const __m256i keepLow = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
            const __m256i keepHigh = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes + 8));
            storeChannel8<channel>(out + 4 * i, channel ? _mm256_and_si256(value, keepLow) : value);
            storeChannel8<channel>(out + 4 * i + 32, channel ? _mm256_and_si256(value, keepHigh) : value);
            out += 4 * count;
            left -= count;
        } else {
            if (k == 0) return nullptr;
            for (std::uint32_t i = 0; i < k; i += 16) {
                __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
                if (channel && k - i < 16) values = _mm_and_si128(values, firstBytes(k - i));
                const __m256i both = _mm256_broadcastsi128_si256(values);
                storeChannel8<channel>(out + 4 * i, _mm256_shuffle_epi8(both, spreadLow));
                storeChannel8<channel>(out + 4 * i + 32, _mm256_shuffle_epi8(both, spreadHigh));
            }
            in += k;
            out += 4 * k;
            left -= k;
        }
    }
    return finishChannel<channel>(in, out, left);
}

// As decodeScanlineChecked, for a scanline with uncheckedInputBytes(width) in the window.
const std::uint8_t* decodeScanlineUnchecked(const std::uint8_t* in, std::uint8_t* row, std::uint32_t width) {
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        if (!(in = decodeChannelAvx2<0>(in, row, width))) return nullptr;
        if (!(in = decodeChannelAvx2<1>(in, row, width))) return nullptr;
        if (!(in = decodeChannelAvx2<2>(in, row, width))) return nullptr;
        return decodeChannelAvx2<3>(in, row, width);
    }
    if (!(in = decodeChannel<0>(in, row, width))) return nullptr;
    if (!(in = decodeChannel<1>(in, row, width))) return nullptr;
    if (!(in = decodeChannel<2>(in, row, width))) return nullptr;
    return decodeChannel<3>(in, row, width);
}

void readRunLengthPixels(std::istream& in, std::int64_t fileBytes, std::int32_t width, std::int32_t height,
                         std::uint8_t* pixels, const std::string& fileName) {
    // The window always holds a whole worst-case scanline while the file has more to give, so only the
    // last scanlines of a short file need bounds checks per packet.
    const std::size_t wanted = std::max<std::size_t>(4 * std::size_t(width) + 1040, 8 * std::size_t(width) + 4);
    // A file smaller than the window needs no more than its own size.
    const auto capacity = static_cast<std::size_t>(std::min<std::int64_t>(windowSize, fileBytes));
    const std::unique_ptr<std::uint8_t[]> window(new std::uint8_t[capacity]);
    std::size_t cursor = capacity;
    std::size_t filled = capacity;
    const std::size_t rowBytes = 4 * std::size_t(width);
    for (std::int32_t y = 0; y < height; ++y) {
        if (filled - cursor < wanted && fileBytes > 0) {
            const std::size_t kept = filled - cursor;
            std::memmove(window.get(), window.get() + cursor, kept);
            const auto count = static_cast<std::size_t>(std::min<std::int64_t>(capacity - kept, fileBytes));
            in.read(reinterpret_cast<char*>(window.get() + kept), static_cast<std::streamsize>(count));
            fileBytes -= static_cast<std::int64_t>(count);
            cursor = 0;
            filled = kept + count;
        }
        const std::uint8_t* scanline = window.get() + cursor;
        const std::uint8_t* const end = window.get() + filled;
        if (end - scanline < 4)
            throw std::runtime_error(formatString("Bad scanline data in line %d in RADIANCE file '%s'", y, fileName));
        checkScanlineHeader(scanline, width, y, fileName);
        scanline += 4;
        std::uint8_t* const row = pixels + std::size_t(y) * rowBytes;
        const std::uint8_t* next = std::size_t(end - scanline) >= uncheckedInputBytes(std::uint32_t(width))
                                       ? decodeScanlineUnchecked(scanline, row, std::uint32_t(width))
                                       : decodeScanlineChecked(scanline, end, row, std::uint32_t(width));
        if (!next)
            throw std::runtime_error(formatString("Bad scanline data in line %d in RADIANCE file '%s'", y, fileName));
        cursor = std::size_t(next - window.get());
    }
}

} // namespace

DecodedImage readRadianceImage(std::istream& in, const std::string& fileName) {
    in.exceptions(std::ios::eofbit | std::ios::failbit | std::ios::badbit);
    const bool formatSeen = readHeader(in, fileName);

    std::string line;
    std::getline(in, line);
    std::string heightDigits;
    std::string widthDigits;
    if (!matchResolution(line, heightDigits, widthDigits))
        throw std::runtime_error(formatString("Invalid size of RADIANCE file '%s': '%s'", fileName, line));
    const std::int32_t height = std::stoi(heightDigits);
    const std::int32_t width = std::stoi(widthDigits);
    // An empty image would give an empty texture, and W x H x 4 must fit the 32-bit sizes downstream.
    const std::int64_t pixelCount = std::int64_t(width) * height; // below 2^62: cannot overflow
    if (width == 0 || height == 0 || pixelCount > std::numeric_limits<std::int32_t>::max() / 4)
        throw std::runtime_error(formatString("Invalid size of RADIANCE file '%s': '%s'", fileName, line));
    const std::int64_t byteCount = pixelCount * 4;

    const std::streamoff pixelStart = in.tellg();
    in.seekg(0, std::ios::end);
    const std::int64_t fileBytes = std::int64_t(in.tellg()) - pixelStart;
    in.seekg(pixelStart);

    const bool runLength = width >= 8 && width <= 65535 && formatSeen && fileBytes != byteCount;
    // Refuse before allocating what the file cannot fill, so a tiny file cannot claim gigabytes.
    if (!runLength && fileBytes < byteCount) in.setstate(std::ios::eofbit | std::ios::failbit);
    if (runLength && fileBytes < height * smallestScanlineBytes(width)) {
        // Old-style run-length and other foreign pixel data is smaller still: name its first header.
        std::uint8_t header[4];
        if (fileBytes >= 4) {
            in.read(reinterpret_cast<char*>(header), sizeof header);
            checkScanlineHeader(header, width, 0, fileName);
        }
        throw std::runtime_error(formatString("Invalid size of RADIANCE file '%s': '%s'", fileName, line));
    }

    DecodedImage image;
    image.width = width;
    image.height = height;
    image.layout = PixelLayout::RGBE;
    image.pixels = PixelBuffer(static_cast<std::size_t>(byteCount));
    if (runLength)
        readRunLengthPixels(in, fileBytes, width, height, image.pixels.data(), fileName);
    else
        in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(byteCount));
    return image;
}

DecodedImage readRadianceImage(const std::string& fileName) {
    std::ifstream file(fileName, std::ios::binary);
    if (!file) throw std::runtime_error(formatString("Failed to open file '%s': %s", fileName, std::strerror(errno)));
    return readRadianceImage(file, fileName);
}
