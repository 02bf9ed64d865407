#pragma once

// The batch mode: the figures of many files for scripts, without a window, a display or OpenGL. Every
// core works on a file of its own, within a memory budget for the decoded images held at once.

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

struct CommandLineRequest;

struct BatchRequest {
    enum class Figures { light, error };
    Figures figures = Figures::light;
    std::string reference;          // the error figures' reference image
    std::vector<std::string> names; // files, and folders standing for the images inside them
    bool json = false;
    std::size_t budgetBytes = 0;
    unsigned threads = 1;
};

// The batch a --stats or --compare command line asks for, with the viewer's memory budget unless it gives
// one, and a thread per core.
BatchRequest batchRequest(const CommandLineRequest& request);

// Writes a line of figures per image to `out`, in the order the names are given (the images of a
// folder as the viewer lists them), and one line per file that cannot be read to `err`, where the
// progress goes too when it is a terminal. Returns the exit status: 0 when every file was read, 1
// otherwise (also when `out` cannot be written).
int runBatch(const BatchRequest& request, std::FILE* out, std::FILE* err);
