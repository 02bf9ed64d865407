/*
 * Answers what a file stores at single pixels of a loaded image. read() checks the file's stamp
 * first, opens the source that suits the format on the first read that passes, and keeps it in
 * `source` for later ones. A changed or vanished file, or an exception, drops the source and comes
 * back as an Unreadable pixel with a reason.
 */
#include "StoredPixelReader.h"

#include <exception>
#include <utility>

StoredPixelReader::StoredPixelReader(std::string fileName, std::string formatName, FileStamp loaded,
                                     LayerChoice shownLayer)
    : name(std::move(fileName)), format(std::move(formatName)), stamp(loaded), layer(std::move(shownLayer)) {}

bool StoredPixelReader::readsFormat(const std::string& formatName, bool heldAsRgbe) {
    return formatName == "OpenEXR" || formatName == "PFM" || ((formatName == "TIFF" || formatName == "PNG") && heldAsRgbe);
}

StoredPixel StoredPixelReader::read(int x, int y) {
    StoredPixel unreadable;
    unreadable.state = StoredPixel::State::Unreadable;
    const std::optional<FileStamp> now = fileStampOf(name);
    if (!now || *now != stamp) {
        // What was read from another version of the file is of no use any more.
        source.reset();
        unreadable.reason = now ? "the file has changed since it was loaded" : "the file is gone";
        return unreadable;
    }
    try {
        if (!source)
            source = format == "OpenEXR" ? openExrValues(name, layer)
                     : format == "TIFF"  ? openTiffValues(name)
                     : format == "PNG"   ? openPngValues(name)
                                         : openPfmValues(name);
        return source->pixel(x, y);
    } catch (const std::exception& e) {
        // Dropping the source makes the next read open the file afresh instead of going on with
        // one that failed midway.
        source.reset();
        unreadable.reason = e.what();
        return unreadable;
    }
}
