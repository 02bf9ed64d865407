#pragma once

#include <string>
#include <vector>

// Writes width x height pixels of four floats (R, G, B, A; rows from the top) as an OpenEXR file of 32-bit
// float channels, with the latitude-longitude environment attribute left out (the picture is a view, not
// a panorama). Throws std::runtime_error naming the file when it cannot be written.
void writeExrFile(const std::string& path, int width, int height, const std::vector<float>& rgba);
