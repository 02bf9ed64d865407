#pragma once

#include <gtest/gtest.h>

class QGLWidget;

// A current GL context for tests: a hidden GL widget whose context is made current before each test.
// Tests skip when no GL is available locally, but fail when the CI variable is set, so that a missing
// X server cannot pass silently.
class GLTest : public ::testing::Test {
protected:
    void SetUp() override;
    static QGLWidget* widget();
};

// Destroys the shared GL test widget; called by the test main while the application object still
// exists (a GL widget destroyed during static destruction, after the application, crashes).
void releaseGLTestContext();

// True when running under CI (the CI environment variable is set).
bool runningInCI();
