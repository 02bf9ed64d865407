#include "GLCheck.h"

#include "GLTestContext.h"

#include <GL/glew.h>

#include <QGLWidget>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

using GLCheckTest = GLTest;

TEST_F(GLCheckTest, NoQueuedErrorGivesAnEmptyText) {
    EXPECT_EQ(checkGLError("file.cpp", 1), "");
    EXPECT_NO_THROW(throwOnGLError("file.cpp", 1));
}

TEST_F(GLCheckTest, AQueuedErrorGivesOneLineAndEmptiesTheQueue) {
    // Mesa keeps a single error flag, so only the first of these two errors is queued.
    glEnable(0xFFFF);   // GL_INVALID_ENUM
    glLineWidth(-1.0f); // GL_INVALID_VALUE
    const std::string text = checkGLError("some/file.cpp", 42);
    EXPECT_EQ(text, "glError in file some/file.cpp @ line 42: invalid enumerant (0x0500)\n");
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(checkGLError("some/file.cpp", 43), "");
}

TEST_F(GLCheckTest, ThrowsTheTextOfTheQueuedError) {
    glUseProgram(123456); // no such program: GL_INVALID_VALUE
    try {
        throwOnGLError("site.cpp", 7);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "glError in file site.cpp @ line 7: invalid value (0x0501)\n");
    }
}

TEST_F(GLCheckTest, VersionNumberMatchesTheContext) {
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const int expected = (version[0] - '0') * 10 + (version[2] - '0');
    EXPECT_EQ(glVersionNumber(), expected);
    // Under MESA_GL_VERSION_OVERRIDE the context reports the overridden version.
    if (const char* override = std::getenv("MESA_GL_VERSION_OVERRIDE")) {
        const std::string wanted(override);
        EXPECT_EQ(glVersionNumber(), (wanted[0] - '0') * 10 + (wanted[2] - '0'));
    }
}

// The version is kept per process, so the case runs in a fresh child process: a first call without a
// current context (glGetString gives null) fails and fixes nothing; the next call, with the context
// current, reads the real version.
TEST_F(GLCheckTest, VersionIsReadAgainAfterACallWithoutContext) {
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const int expected = (version[0] - '0') * 10 + (version[2] - '0');
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            widget()->doneCurrent();
            bool failedWithoutContext = false;
            try {
                glVersionNumber();
            } catch (const std::invalid_argument&) {
                failedWithoutContext = true;
            }
            widget()->makeCurrent();
            const int number = glVersionNumber();
            std::fprintf(stderr, "without context: %s, then %d\n",
                         failedWithoutContext ? "failed" : "succeeded", number);
            std::_Exit(failedWithoutContext && number == expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GLVersionNumberFromString, ConvertsTheMajorAndFirstMinorDigit) {
    struct Case {
        const char* version;
        int number;
    } cases[] = {{"2.1 Mesa 22.3.6", 21}, {"3.0 Mesa", 30}, {"4.5 (Compatibility Profile) Mesa", 45},
                 {"10.0", 1}, {"4.60", 46}};
    for (const Case& c : cases) EXPECT_EQ(glVersionNumberFromString(c.version), c.number) << c.version;
    EXPECT_THROW(glVersionNumberFromString(""), std::invalid_argument);
    EXPECT_THROW(glVersionNumberFromString("x.y"), std::invalid_argument);
}

} // namespace
