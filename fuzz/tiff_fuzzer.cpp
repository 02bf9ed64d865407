// Feeds arbitrary bytes to the TIFF reader (see FileReaderFuzzing.h), libtiff's error paths included.
#include "FileReaderFuzzing.h"
#include "TiffReader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzFileReader(data, size, readTiffImage);
    return 0;
}
