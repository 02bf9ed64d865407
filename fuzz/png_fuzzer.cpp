// Feeds arbitrary bytes to the PNG reader (see FileReaderFuzzing.h), libpng's long jumps included.
#include "FileReaderFuzzing.h"
#include "PngReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzFileReader(data, size, readPngImage);
    return 0;
}
