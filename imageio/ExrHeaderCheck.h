#pragma once

#include <ImfIO.h>

#include <cstdint>
#include <string>

// Walks the headers of an OpenEXR file before the library reads them and refuses, with a message naming
// the file, what the file cannot hold: an attribute larger than the bytes left, chunk offset tables
// larger than the file, or a chunk whose decoded pixels would take more than a quarter of a gigabyte.
// The library would otherwise allocate such sizes before finding the file too short. Files that are not
// OpenEXR or whose headers cannot be walked are left to the library to report. Leaves the stream at 0.
void checkExrHeaderSizes(Imf::IStream& stream, std::uint64_t fileSize, const std::string& fileName);
