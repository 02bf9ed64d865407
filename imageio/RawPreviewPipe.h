#pragma once

#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>

// `dcraw -e -c NAME | djpeg -fast -ppm -scale 1/8`, started without a shell: the embedded preview of
// a camera raw file, decoded at one eighth of its size, as a PNM byte stream.
//
// The file name reaches dcraw as one argument exactly as given (a relative name that begins with '-'
// is passed as "./-name" so that dcraw cannot take it for an option). A command that cannot be
// started leaves the stream empty, so the reader reports a missing PNM image instead of hanging.
// The destructor closes the stream and reaps both children, on every path.
class RawPreviewPipe {
public:
    explicit RawPreviewPipe(const std::string& fileName);
    ~RawPreviewPipe();

    RawPreviewPipe(const RawPreviewPipe&) = delete;
    RawPreviewPipe& operator=(const RawPreviewPipe&) = delete;

    // djpeg's standard output.
    std::FILE* stream() const { return output.get(); }

private:
    // A started command, waited for when the owner goes.
    class ChildProcess {
    public:
        ChildProcess() = default;
        explicit ChildProcess(pid_t started) : pid(started) {}
        ~ChildProcess();
        ChildProcess(ChildProcess&& other) noexcept : pid(other.pid) { other.pid = -1; }
        ChildProcess& operator=(ChildProcess&& other) noexcept;

    private:
        pid_t pid = -1;
    };
    struct CloseFile {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };

    // Destroyed in reverse order: the stream is closed before the children are waited for.
    ChildProcess dcraw;
    ChildProcess djpeg;
    std::unique_ptr<std::FILE, CloseFile> output;
};

// The first of the two commands (dcraw, djpeg) that is not an executable file on PATH, or empty when
// both are there.
std::string missingRawPreviewCommand();

// The argument that names the file to dcraw: "./" is put before a relative name beginning with '-'.
std::string rawFileArgument(const std::string& fileName);
