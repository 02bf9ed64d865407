#include "ImageLoad.h"

#include "CImgReader.h"
#include "ExposureStatistics.h"
#include "FormatString.h"
#include "ImageFormats.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <ios>
#include <memory>
#include <mutex>
#include <new>

namespace {

std::string describeFormats() {
    std::string names;
    for (const ImageFormat& format : imageFormats())
        names += (names.empty() ? "" : ", ") + format.name;
    return names;
}

// Refuses what is not a readable, non-empty regular file before any reader sees it.
void checkFile(const std::string& fileName) {
    struct stat status {};
    if (::stat(fileName.c_str(), &status) != 0) {
        if (errno == ENOENT) throw ImageFileError(fileName, "The file does not exist.");
        throw ImageFileError(fileName, formatString("The file cannot be read: %s.", std::strerror(errno)));
    }
    if (S_ISDIR(status.st_mode)) throw ImageFileError(fileName, "This is a folder, not an image file.");
    if (!S_ISREG(status.st_mode)) throw ImageFileError(fileName, "This is not a regular file.");
    if (status.st_size == 0) throw ImageFileError(fileName, "The file is empty.");
    if (std::FILE* file = std::fopen(fileName.c_str(), "rb"))
        std::fclose(file);
    else
        throw ImageFileError(fileName, formatString("The file cannot be read: %s.", std::strerror(errno)));
}

DecodedImage decode(const std::string& fileName, const DecodeControl& control, const ImageFormat*& format) {
    if (fileName == "-") return readPnmStream(stdin, "standard input", control);
    checkFile(fileName);
    format = formatOfFile(fileName);
    if (!format)
        throw ImageFileError(fileName, "This is not an image file the viewer can read (it reads " +
                                           describeFormats() + ").");
    return format->read(fileName, control);
}

// Called in a handler: rethrows the reader's failure as the file's, or as it is when the file is not to
// blame (a cancellation, memory running out).
[[noreturn]] void rethrowBlamingTheFile(const std::string& fileName) {
    try {
        throw;
    } catch (const ImageFileError&) {
        throw;
    } catch (const DecodeCancelled&) {
        throw;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::ios_base::failure&) {
        // The stream-based readers meet the end of the data where the header promised more.
        throw ImageFileError(fileName,
                             "The file ends before the image is complete: it is truncated or damaged.");
    } catch (const std::exception& error) {
        // The readers' own messages name the file and the fault.
        throw ImageFileError(fileName, error.what());
    }
}

// The length of the well-formed UTF-8 sequence of two to four bytes at text[i] (no overlong forms, no
// surrogates, nothing beyond U+10FFFF) that is not a control character (U+0080 to U+009F); else 0.
std::size_t printableSequenceLength(const std::string& text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = byte(0);
    // The range of the second byte narrows for the leads where the first range would be overlong,
    // a surrogate or too large.
    unsigned char low = 0x80, high = 0xBF;
    std::size_t length = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        if (lead == 0xC2) low = 0xA0;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    if (length == 0 || i + length > text.size() || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 2; k < length; ++k)
        if ((byte(k) & 0xC0) != 0x80) return 0;
    return length;
}

} // namespace

ImageFileError::ImageFileError(const std::string& fileName, const std::string& reason)
    : std::runtime_error(formatString("%s: %s", printableText(fileName), printableText(reason))),
      name(fileName), why(printableText(reason)) {}

LoadedImage loadImageFile(const std::string& fileName, const DecodeControl& control) {
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point from) {
        return std::chrono::duration<double>(Clock::now() - from).count();
    };
    const Clock::time_point start = Clock::now();
    LoadedImage loaded;
    const ImageFormat* format = nullptr;
    // The caller's refusal of the size leaves as the caller threw it: the file is not to blame.
    std::exception_ptr refusal;
    DecodeControl forwarded = control;
    int width = 0, height = 0;
    forwarded.checkSize = [&](int w, int h) {
        width = w;
        height = h;
        if (!control.checkSize) return;
        try {
            control.checkSize(w, h);
        } catch (...) {
            refusal = std::current_exception();
            throw;
        }
    };
    // The exposure statistics of RGBE rows are gathered while the reader writes them, on its threads, so
    // that each row is read again while it is still in the cache. Made by the first rows, on whichever
    // thread.
    std::unique_ptr<ExposureStatisticsGatherer> gatherer;
    std::once_flag gathererMade;
    forwarded.rgbeRowsDecoded = [&](const std::uint8_t* pixels, int firstRow, int rowCount) {
        std::call_once(gathererMade,
                       [&] { gatherer = std::make_unique<ExposureStatisticsGatherer>(width, height); });
        gatherer->addRows(pixels, firstRow, rowCount);
    };
    // Taken before reading: a file changed while it is read no longer matches it.
    if (fileName != "-") loaded.fileStamp = fileStampOf(fileName);
    try {
        loaded.image = decode(fileName, forwarded, format);
    } catch (...) {
        if (refusal) std::rethrow_exception(refusal);
        rethrowBlamingTheFile(fileName);
    }
    if (format) loaded.formatName = format->name;
    loaded.isHDR = loaded.image.layout == PixelLayout::RGBE;
    loaded.readSeconds = seconds(start);
    const Clock::time_point statisticsStart = Clock::now();
    if (loaded.isHDR) {
        const ExposureStatistics statistics = gatherer && gatherer->complete(loaded.image)
                                                  ? gatherer->finish()
                                                  : computeExposureStatistics(loaded.image);
        loaded.statistics = statistics.exponents;
        loaded.largestValue = statistics.largestValue;
    }
    loaded.statisticsSeconds = seconds(statisticsStart);
    return loaded;
}

void reportLoad(const LoadedImage& loaded, std::ostream& out) {
    out << formatString("%s %20s: %3.3fs\n", "[T]", "read", loaded.readSeconds);
    reportExponentStatistics(loaded.statistics, out);
    out << formatString("%s %20s: %3.3fs\n", "[T]", "stats", loaded.statisticsSeconds);
    out.flush();
}

void reportUpload(double seconds, int width, int height, std::ostream& out) {
    out << formatString("%s %20s: %3.3fs\n", "[T]", "cpu -> gpu", seconds);
    out << width << ' ' << height << '\n';
    out.flush();
}

std::string printableText(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F)) {
            out += static_cast<char>(c);
            ++i;
        } else if (const std::size_t length = printableSequenceLength(text, i)) {
            out.append(text, i, length);
            i += length;
        } else {
            out += formatString("\\x%02X", static_cast<unsigned>(c));
            ++i;
        }
    }
    return out;
}
