/*
 * Fuzzes the AVIF reader through the shared check for in-memory readers.
 */
#include "AvifReader.h"
#include "LibraryReaderFuzzing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return fuzzLibraryReader(readAvifImage, data, size);
}
