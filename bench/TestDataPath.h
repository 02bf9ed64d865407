#pragma once

// Where the benchmarks find the shared test data: KESTROVA_TESTDATA when set (a worktree's build does not
// sit beside it), else the folder beside the source tree.

#include <cstdlib>
#include <string>

inline std::string sharedTestData() {
    const char* fromEnvironment = std::getenv("KESTROVA_TESTDATA");
    return fromEnvironment && *fromEnvironment ? std::string(fromEnvironment)
                                               : std::string(KESTROVA_SHARED_TESTDATA);
}
