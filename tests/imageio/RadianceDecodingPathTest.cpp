// The run-length decoding path is chosen by the environment (the test command runs the decoder tests
// once per path): a path named in KESTROVA_RLE_PATH must be the one in use when the processor has it.
#include "RunLengthOptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

bool processorHas(const std::string& path) {
#if defined(__x86_64__) || defined(__i386__)
    return path != "avx2" || __builtin_cpu_supports("avx2");
#else
    return path == "scalar";
#endif
}

TEST(RadianceDecodingPath, IsTheOneTheEnvironmentNames) {
    const char* const requested = std::getenv("KESTROVA_RLE_PATH");
    const std::string inUse = runLengthPathName(runLengthOptions().path);
    if (!requested || !*requested) {
#if defined(__x86_64__) || defined(__i386__)
        EXPECT_EQ(inUse, __builtin_cpu_supports("avx2") ? "avx2" : "sse2");
#else
        EXPECT_EQ(inUse, "scalar");
#endif
        return;
    }
    if (!processorHas(requested)) GTEST_SKIP() << "this processor has no " << requested << " path";
    EXPECT_EQ(inUse, requested);
}

TEST(RadianceDecodingPath, ThreadingFollowsTheEnvironment) {
    const char* const requested = std::getenv("KESTROVA_RLE_THREADS");
    if (!requested || !*requested) GTEST_SKIP() << "KESTROVA_RLE_THREADS not set";
    EXPECT_EQ(runLengthOptions().threads,
              std::string(requested) == "2" ? RunLengthThreads::Two : RunLengthThreads::One);
}

} // namespace
