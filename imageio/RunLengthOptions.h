#pragma once

// How run-length scanlines are decoded. Fixed once per process from the environment, so that tests
// can run every path on one machine:
//   KESTROVA_RLE_PATH     scalar, sse2 or avx2; default: the fastest the processor has. A path the
//                         processor or build lacks falls back to the next slower one.
//   KESTROVA_RLE_THREADS  1: decode on the calling thread alone; 2: a second thread decodes the lower
//                         rows of every image of two rows or more, reading the file again (a stream,
//                         which cannot be read twice, only has its output pages faulted in by it, for
//                         images of 4 MiB or more). Default where the machine has two or more cores:
//                         the same for images of 4 MiB or more only.
enum class RunLengthPath { Scalar, Sse2, Avx2 };

enum class RunLengthThreads { One, TwoForLargeImages, Two };

struct RunLengthOptions {
    RunLengthPath path = RunLengthPath::Scalar;
    RunLengthThreads threads = RunLengthThreads::One;
};

// Throws std::runtime_error for a value it does not know (and reads the environment again next time).
const RunLengthOptions& runLengthOptions();

const char* runLengthPathName(RunLengthPath path);
