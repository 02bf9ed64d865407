#include "ImageLoad.h"

#include "CImgReader.h"
#include "FormatString.h"
#include "ImageFormats.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ios>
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
    try {
        loaded.image = decode(fileName, control, format);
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
    if (format) loaded.formatName = format->name;
    loaded.isHDR = loaded.image.layout == PixelLayout::RGBE;
    loaded.readSeconds = seconds(start);
    const Clock::time_point statisticsStart = Clock::now();
    // Pixels outside the image's data rectangle are known to be black and are not read again.
    if (loaded.isHDR) loaded.statistics = computeExponentStatistics(loaded.image);
    loaded.statisticsSeconds = seconds(statisticsStart);
    return loaded;
}

void reportLoad(const LoadedImage& loaded, std::ostream& out) {
    out << formatString("%s %20s: %3.3fs\n", "[T]", "read", loaded.readSeconds);
    reportExponentStatistics(loaded.statistics, out);
    out << formatString("%s %20s: %3.3fs\n", "[T]", "stats", loaded.statisticsSeconds);
    out.flush();
}

std::string printableText(const std::string& text) {
    std::string out;
    const auto escape = [&](unsigned char c) { out += formatString("\\x%02X", static_cast<unsigned>(c)); };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\t' || (c >= 0x20 && c < 0x7F)) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A well-formed UTF-8 sequence of two to four bytes stays as it is.
        const int length = c >= 0xC2 && c <= 0xDF   ? 2
                           : c >= 0xE0 && c <= 0xEF ? 3
                           : c >= 0xF0 && c <= 0xF4 ? 4
                                                    : 0;
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
        for (int k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]) & 0xC0) == 0x80;
        if (valid) {
            out.append(text, i, static_cast<std::size_t>(length));
            i += static_cast<std::size_t>(length);
        } else {
            escape(c);
            ++i;
        }
    }
    return out;
}
