#pragma once

#include "FigureRecord.h"

#include <string>

struct ImageDifference;
struct LoadedImage;
struct SphereStatistics;

// The light figures of a loaded file as --stats writes them: its size, format and layout, the overlay's
// light figures (null for an image without them) and its exposure statistics. Fields that do not apply
// (directions of an image not on the sphere, anything of an 8-bit image's light) have no value; the
// names are the same for every file.
FigureRecord lightFigureRecord(const std::string& file, const LoadedImage& loaded,
                               const SphereStatistics* sphere);

// The error figures of a file against the reference as --compare writes them.
FigureRecord errorFigureRecord(const std::string& file, const std::string& reference,
                               const ImageDifference& figures);
