/*
 * Turns two environment variables into the settings that pick the scanline decoder and the number
 * of threads. The first call to runLengthOptions parses both and keeps the result for later calls;
 * an unset or empty variable leaves the choice to the machine.
 */
#include "RunLengthOptions.h"

#include "FormatString.h"
#include "RunLengthX86.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

RunLengthPath fastestAvailablePath() {
#ifdef KESTROVA_RLE_X86
    return processorHasAvx2() ? RunLengthPath::Avx2 : RunLengthPath::Sse2;
#else
    return RunLengthPath::Scalar;
#endif
}

RunLengthPath requestedPath() {
    const char* const value = std::getenv("KESTROVA_RLE_PATH");
    if (!value || !*value) return fastestAvailablePath();
    // std::min relies on the enum running from slowest to fastest: avx2 requested where only SSE2
    // is available gives Sse2, and a build without the x86 code always gives Scalar.
    for (const RunLengthPath path : {RunLengthPath::Scalar, RunLengthPath::Sse2, RunLengthPath::Avx2})
        if (std::strcmp(value, runLengthPathName(path)) == 0) return std::min(path, fastestAvailablePath());
    throw std::runtime_error(
        formatString("Unknown decoding path in KESTROVA_RLE_PATH: '%s' (scalar, sse2 or avx2)", value));
}

RunLengthThreads requestedThreads() {
    const char* const value = std::getenv("KESTROVA_RLE_THREADS");
    // hardware_concurrency may return 0 when the count is unknown, which selects One.
    if (!value || !*value)
        return std::thread::hardware_concurrency() >= 2 ? RunLengthThreads::TwoForLargeImages
                                                        : RunLengthThreads::One;
    if (std::strcmp(value, "1") == 0) return RunLengthThreads::One;
    if (std::strcmp(value, "2") == 0) return RunLengthThreads::Two;
    throw std::runtime_error(
        formatString("Unknown thread count in KESTROVA_RLE_THREADS: '%s' (1 or 2)", value));
}

} // namespace

const RunLengthOptions& runLengthOptions() {
    // Braces evaluate left to right, so a bad path is reported before a bad thread count.
    static const RunLengthOptions options{requestedPath(), requestedThreads()};
    return options;
}

const char* runLengthPathName(RunLengthPath path) {
    switch (path) {
    case RunLengthPath::Scalar:
        return "scalar";
    case RunLengthPath::Sse2:
        return "sse2";
    case RunLengthPath::Avx2:
        return "avx2";
    }
    return "unknown";
}
