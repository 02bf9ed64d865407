#pragma once

#include "FileStamp.h"
#include "ImageLayers.h"

#include <memory>
#include <string>
#include <vector>

// One stored sample: the channel's name in the file ("R", "diffuse.G", "Y") and its value, as text that
// reads back to the stored value and as a number.
struct StoredChannel {
    std::string name;
    std::string text;
    double value = 0;
};

// What a file holds at one pixel of the shown image.
struct StoredPixel {
    enum class State {
        Values,    // channels and luminance hold the file's values
        NoData,    // the pixel lies outside the file's data window (shown black)
        Unreadable, // the file changed or vanished since it was loaded, or cannot be read: see reason
        AsDecoded   // the picture holds the file's values as they are (8-bit samples): read them there
    };
    State state = State::Values;
    // The channels the picture shows, as stored.
    std::vector<StoredChannel> channels;
    // Rec.709 luminance of the colour the picture shows for these values (after a conversion of the
    // file's primaries; the luminance itself for luminance channels).
    double luminance = 0;
    // The colour and luminance the picture shows are its own, not computed from these values (a transfer
    // curve or a profile lies between): luminance is not set.
    bool luminanceFromPicture = false;
    // The picture shows the luminance as grey (a layer's luminance view), not the channels' colour.
    bool shownAsGrey = false;
    std::string reason;
};

// A file's values pixel by pixel, as one reader opened on it answers them.
class StoredValueSource {
public:
    virtual ~StoredValueSource() = default;
    // The values at (x, y) of the image as shown: top-left origin, inside the shown width and height.
    virtual StoredPixel pixel(int x, int y) = 0;
};

// OpenEXR: the part, layer and channels the OpenEXR reader shows for that choice of layer, at the positions of the decoded image
// (the display window, or a data window decoded alone), read one
// scan-line chunk or one tile at a time; the last one read is kept, so that neighbouring pixels cost no
// read. Throws std::runtime_error naming the file.
std::unique_ptr<StoredValueSource> openExrValues(const std::string& fileName, const LayerChoice& layer = {});
// PFM: one seek and read per pixel. Throws std::runtime_error naming the file.
std::unique_ptr<StoredValueSource> openPfmValues(const std::string& fileName);
// TIFF: the first page's samples of grey, RGB and LogLuv images of whole-byte samples, at the pixels of the
// image as shown (after the orientation tag), one strip or tile at a time; AsDecoded for other kinds.
// Throws std::runtime_error naming the file.
std::unique_ptr<StoredValueSource> openTiffValues(const std::string& fileName);
// PNG: grey or RGB samples as stored (palette images as their entries' colour), from a band of rows kept
// (interlaced files whole). Throws std::runtime_error naming the file.
std::unique_ptr<StoredValueSource> openPngValues(const std::string& fileName);

// The values a file holds at the pixels of a loaded image, read from the file when asked for, for the
// formats whose pixels the RGBE texture only approximates (OpenEXR and PFM). The file is opened at the
// first read; each read first checks that the file is still the one that was loaded (its stamp), and
// says so instead of giving values when it is not.
class StoredPixelReader {
public:
    // layer: the layer and view shown, for files with layers.
    StoredPixelReader(std::string fileName, std::string formatName, FileStamp loaded, LayerChoice layer = {});
    StoredPixelReader(const StoredPixelReader&) = delete;
    StoredPixelReader& operator=(const StoredPixelReader&) = delete;

    // Whether files of this format (a format table name) hold values the texture does not: always for
    // OpenEXR and PFM, and for TIFF and PNG when the picture is held as light (RGBE) rather than as its bytes.
    static bool readsFormat(const std::string& formatName, bool heldAsRgbe);
    StoredPixel read(int x, int y);
    const std::string& fileName() const { return name; }

private:
    std::string name;
    std::string format;
    FileStamp stamp;
    LayerChoice layer;
    std::unique_ptr<StoredValueSource> source;
};
