#include "GLTestContext.h"

#include <GL/glew.h>

#include <QGLWidget>

#include <QCoreApplication>

#include <cstdlib>

bool runningInCI() { return std::getenv("CI") != nullptr; }

namespace {
QGLWidget* sharedWidget = nullptr;

// Runs while the application object is being destroyed, so the widget and its context go before it.
void destroySharedWidget() {
    delete sharedWidget;
    sharedWidget = nullptr;
}
} // namespace

QGLWidget* GLTest::widget() {
    // One hidden widget for the whole test program; GL objects of one test never leak into the next
    // because every test owns and releases what it creates.
    if (!sharedWidget) {
        sharedWidget = new QGLWidget;
        sharedWidget->resize(64, 64);
        qAddPostRoutine(destroySharedWidget);
    }
    return sharedWidget;
}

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
