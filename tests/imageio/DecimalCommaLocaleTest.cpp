// Numbers in files read the same under a locale whose decimal separator is a comma: a desktop session in
// German gives the viewer such a locale (Qt sets the C locale from the environment).
#include "GPanoXmp.h"
#include "PfmReader.h"
#include "RadianceView.h"

#include "XmpFixtures.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sstream>

namespace {

#ifdef KESTROVA_TEST_LOCALES
// The C locale set to de_DE.UTF-8, which the build compiles into its own tree (LOCPATH points the C
// library there), for the object's lifetime, as Qt sets it from the environment; "C" afterwards.
class DecimalCommaLocale {
public:
    DecimalCommaLocale() {
        if (const char* path = std::getenv("LOCPATH")) previousPath = path;
        setenv("LOCPATH", KESTROVA_TEST_LOCALES, 1);
        if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) throw std::runtime_error("de_DE.UTF-8 cannot be set");
    }
    ~DecimalCommaLocale() {
        std::setlocale(LC_ALL, "C");
        if (previousPath.empty())
            unsetenv("LOCPATH");
        else
            setenv("LOCPATH", previousPath.c_str(), 1);
    }
    DecimalCommaLocale(const DecimalCommaLocale&) = delete;
    DecimalCommaLocale& operator=(const DecimalCommaLocale&) = delete;

private:
    std::string previousPath;
};
#endif

TEST(DecimalCommaLocale, NumbersInFilesAreReadWithAPoint) {
#ifndef KESTROVA_TEST_LOCALES
    GTEST_SKIP()
        << "no de_DE.UTF-8 locale was built for the tests (localedef or the locales package missing)";
#else
    const DecimalCommaLocale locale;
    ASSERT_STREQ(std::localeconv()->decimal_point, ",");

    // A grey PFM of one pixel, little-endian: the scale's sign gives the byte order.
    const float sample = 0.5f;
    std::istringstream pfm("Pf\n1 1\n-1.0\n" + std::string(reinterpret_cast<const char*>(&sample), 4));
    EXPECT_NO_THROW(EXPECT_EQ(readPfmImage(pfm, "grey.pfm").width, 1));

    const GPanoReading gpano = readGPano({fixtures::xmpPacket(" GPano:PoseHeadingDegrees=\"12.5\"")}, 64, 32);
    EXPECT_TRUE(gpano.problems.empty()) << gpano.problems.front();
    EXPECT_EQ(gpano.placement.value_or(SpherePlacement{}).pose.heading, 12.5);

    RadianceView view;
    view.add("-vta -vh 360.0 -vv 3.6e2");
    EXPECT_TRUE(view.wholeAngularMap());
#endif
}

} // namespace
