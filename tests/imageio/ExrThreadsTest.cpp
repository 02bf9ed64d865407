// The OpenEXR decoding pool's size comes from KESTROVA_EXR_THREADS; the test command also runs the
// OpenEXR tests with the pool off.
#include "ExrThreads.h"
#include "ExrFixtures.h"
#include "ExrReader.h"
#include "TemporaryDirectory.h"

#include <ImfThreading.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace exrfixtures;

TEST(ExrThreads, CountFromTheEnvironmentValue) {
    const int perCore = int(std::max(1u, std::thread::hardware_concurrency()));
    EXPECT_EQ(exrThreadCount(nullptr), perCore);
    EXPECT_EQ(exrThreadCount(""), perCore);
    EXPECT_EQ(exrThreadCount("0"), 0);
    EXPECT_EQ(exrThreadCount("1"), 1);
    EXPECT_EQ(exrThreadCount("07"), 7);
    EXPECT_EQ(exrThreadCount("64"), 64);
    for (const char* bad : {"65", "99", "100", "-1", "+2", " 2", "2 ", "two", "1.5", "0x2"}) {
        try {
            exrThreadCount(bad);
            ADD_FAILURE() << "accepted '" << bad << "'";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(error.what(),
                      "Unknown thread count in KESTROVA_EXR_THREADS: '" + std::string(bad) + "' (0 to 64)");
        }
    }
}

// After a read, the library's pool has the size the environment of this run asks for.
TEST(ExrThreads, ReaderSizesThePoolFromTheEnvironment) {
    TemporaryDirectory directory;
    const std::string path = (directory.path / "small.exr").string();
    writeExr(path, Layout{}, spreadValues(64 * 48 * 3, 1, false));
    const DecodedImage image = readExrImage(path);
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 48);
    EXPECT_EQ(Imf::globalThreadCount(), exrThreadCount(std::getenv("KESTROVA_EXR_THREADS")));
}

} // namespace
