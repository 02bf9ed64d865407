#include "GLTestContext.h"

#include <GL/glew.h>

#include <QGLWidget>

#include <cstdlib>
#include <memory>

bool runningInCI() { return std::getenv("CI") != nullptr; }

namespace {

std::unique_ptr<QGLWidget>& sharedWidget() {
    static std::unique_ptr<QGLWidget> instance;
    return instance;
}

} // namespace

QGLWidget* GLTest::widget() {
    // One hidden widget for the whole test program; GL objects of one test never leak into the next
    // because every test owns and releases what it creates.
    std::unique_ptr<QGLWidget>& instance = sharedWidget();
    if (!instance) {
        instance = std::make_unique<QGLWidget>();
        instance->resize(64, 64);
    }
    return instance.get();
}

void releaseGLTestContext() { sharedWidget().reset(); }

void GLTest::SetUp() {
    QGLWidget* w = widget();
    if (!w->isValid()) {
        if (runningInCI()) FAIL() << "No GL context available under CI";
        GTEST_SKIP() << "No GL context available";
    }
    w->makeCurrent();
    static const GLenum glewStatus = [] {
        glewExperimental = GL_TRUE;
        return glewInit();
    }();
    ASSERT_EQ(glewStatus, static_cast<GLenum>(GLEW_OK));
    while (glGetError() != GL_NO_ERROR) {
    }
}
