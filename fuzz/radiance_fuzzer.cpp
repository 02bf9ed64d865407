// Feeds arbitrary bytes to the RADIANCE reader through an in-memory stream, and some also by file name:
// any input must end in an image or a standard exception, never in a crash, a hang, a leak or undefined
// behaviour, and both ways must agree. Read by name, run-length pictures of two rows or more are decoded
// by two threads (KESTROVA_RLE_THREADS=2 unless set otherwise).
#include "MemoryFile.h"
#include "RadianceReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

enum class Source { Stream, FileName };

// The result of one read, from a stream of `data` or by the file's name (which messages name in both
// cases): the pixels, or the exception's message.
std::string outcome(Source source, const std::uint8_t* data, std::size_t size, const std::string& fileName) {
    try {
        DecodedImage image;
        if (source == Source::Stream) {
            std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
            image = readRadianceImage(in, fileName);
        } else {
            image = readRadianceImage(fileName);
        }
        if (image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * 4) __builtin_trap();
        return std::string(reinterpret_cast<const char*>(image.pixels.data()), image.pixels.size());
    } catch (const std::exception& e) {
        return std::string("error: ") + e.what();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("KESTROVA_RLE_THREADS", "2", 0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static MemoryFile file;
    const std::string name = file.hold(data, size);
    const std::string fromStream = outcome(Source::Stream, data, size, name);
    // One input in sixteen (chosen by its size, so that an input is always treated alike) is also read
    // by name: a second thread for every input would cut the rate several times.
    if (size % 16 == 0 && outcome(Source::FileName, data, size, name) != fromStream) __builtin_trap();
    return 0;
}
