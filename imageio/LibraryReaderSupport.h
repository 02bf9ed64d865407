#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The whole content of a file. Throws std::runtime_error naming the file and the system's reason.
std::vector<std::uint8_t> readFileBytes(const std::string& fileName);

// Refuses a side below 1, or an image whose pixels in the larger layout (4 bytes) would pass
// 2^31 - 1 bytes: "Invalid size of <format> file '<name>': <width> x <height>".
void checkImageSize(const char* formatName, const std::string& fileName, std::int64_t width,
                    std::int64_t height);
