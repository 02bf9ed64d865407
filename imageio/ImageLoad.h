#pragma once

#include "DecodeControl.h"
#include "DecodedImage.h"
#include "ExponentStatistics.h"
#include "FileStamp.h"

#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

// A file that cannot be shown, and why in plain words: the file's fault (empty, truncated, damaged, not
// an image), not the program's. The reason is printable text: raw bytes from a damaged header appear
// as \xNN escapes.
class ImageFileError : public std::runtime_error {
public:
    ImageFileError(const std::string& fileName, const std::string& reason);
    const std::string& fileName() const { return name; }
    const std::string& reason() const { return why; }

private:
    std::string name;
    std::string why;
};

// A decoded image with what the viewer needs to know of it before it goes to the card.
struct LoadedImage {
    DecodedImage image;
    // Of the RGBE pixels (HDR formats); empty otherwise.
    ExponentStatistics statistics;
    std::string formatName;
    bool isHDR = false;
    // Seconds spent reading and decoding, and finishing the statistics. The sphere statistics are not
    // part of the load: SphereStatisticsWorker computes them from the pixels while they go to the card.
    double readSeconds = 0;
    double statisticsSeconds = 0;
    // The file as it was when read (empty for standard input): the readout checks that it still is.
    std::optional<FileStamp> fileStamp;
    // The largest channel value of the RGBE pixels (see largestRgbeValue); 0 for other images.
    double largestValue = 0;
};

// The diagnostic lines of an HDR load: "[T] read" with its time, the statistics line, "[T] stats".
void reportLoad(const LoadedImage& loaded, std::ostream& out);
// The lines that follow them once the image is on the card: "[T] cpu -> gpu" with the upload's time,
// then the width and the height.
void reportUpload(double seconds, int width, int height, std::ostream& out);

// The whole route from a file name to pixels, callable on any thread: checks that the file is a
// readable, non-empty regular file, picks the reader from the format table (content first, then the
// name's ending), decodes and gathers the statistics. The name "-" reads a PNM image from standard
// input. Throws ImageFileError for anything the file is to blame for, what `control.checkSize` throws
// as it threw it, DecodeCancelled when `control` cancels, and std::bad_alloc when memory runs out.
LoadedImage loadImageFile(const std::string& fileName, const DecodeControl& control = {});

// The text with bytes that are not printable UTF-8 (control characters, broken, overlong or surrogate
// sequences) written as \xNN escapes.
std::string printableText(const std::string& text);
