#pragma once

// What the PNG reader and the stored-value reader share of libpng: the owners of the file and of libpng's
// structures, and the error callbacks that leave libpng's message behind before its long jump. The
// functions that call setjmp create no object with a destructor, so the jump skips nothing to clean up.

#include <png.h>

#include <cstdio>
#include <memory>
#include <new>

struct ClosePngFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using PngFile = std::unique_ptr<std::FILE, ClosePngFile>;

// Where libpng's error callback leaves the message before its long jump.
struct PngFailure {
    char message[256] = {};
};

[[noreturn]] inline void onPngError(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

inline void onPngWarning(png_structp, png_const_charp) {}

// Owns libpng's read and information structures.
class PngReadStruct {
public:
    explicit PngReadStruct(PngFailure& failure)
        : png(png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, onPngError, onPngWarning)) {
        if (png) info = png_create_info_struct(png);
        if (!png || !info) {
            png_destroy_read_struct(&png, nullptr, nullptr);
            throw std::bad_alloc();
        }
    }
    ~PngReadStruct() { png_destroy_read_struct(&png, &info, nullptr); }
    PngReadStruct(const PngReadStruct&) = delete;
    PngReadStruct& operator=(const PngReadStruct&) = delete;

    png_structp png = nullptr;
    png_infop info = nullptr;
};

// Reads the next row; false when libpng reported an error (the message is in the failure).
inline bool readPngRow(png_structp png, png_bytep row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_row(png, row, nullptr);
    return true;
}
