#pragma once

#include <ImfIO.h>

#include <cstdint>
#include <string>

// Scan lines per chunk of a scan-line part in the given compression (the library's Compression value).
int linesPerExrChunk(int compression);

// Walks the headers of an OpenEXR file before the library reads them and refuses, with a message naming
// the file, what the file cannot hold: an attribute larger than the bytes left, chunk offset tables
// larger than the file, or a chunk (a tile, or the lines of a scan-line chunk) whose decoded pixels would
// take more than a quarter of a gigabyte, in the file's channels or as the reader's four values per pixel.
// The library would otherwise allocate such sizes before finding the file too short. Files that are not
// OpenEXR or whose headers cannot be walked are left to the library to report. Leaves the stream at 0.
void checkExrHeaderSizes(Imf::IStream& stream, std::uint64_t fileSize, const std::string& fileName);
