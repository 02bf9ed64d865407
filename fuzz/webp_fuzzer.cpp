/*
 * Runs the WebP reader on each input through fuzzLibraryReader.
 */
#include "LibraryReaderFuzzing.h"
#include "WebpReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzLibraryReader(readWebpImage, data, size);
}
