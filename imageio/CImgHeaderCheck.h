#pragma once

#include <cstdio>
#include <string>

// The PNM and BMP headers as CImg's decoders read them, checked before CImg sees the file: every
// dimension the header gives, and the pixel data it implies against the bytes the file holds, so that a
// few bytes cannot make CImg allocate gigabytes (it skips its own file-size checks for an open file) and
// no field reaches CImg's arithmetic out of range. The file is left at its start.
struct CheckedHeaderSize {
    long long width = 0, height = 0;
    // Why the file is too short for the pixels its header implies, naming the file; empty when it is not.
    // Kept apart, so that the size reaches the caller's check first.
    std::string truncation;
};

// Throw std::runtime_error, naming the file, for a header out of range.
CheckedHeaderSize checkPnmHeader(std::FILE* file, const std::string& fileName);
CheckedHeaderSize checkBmpHeader(std::FILE* file, const std::string& fileName);
