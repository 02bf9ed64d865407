#include "ViewerWidget.h"

#include "Shader.h"
#include "Texture.h"

#include <GL/glu.h>

#include <QAction>
#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <cmath>

bool ViewerWidget::hasReference() const {
    return images.pinned() >= 0;
}

QString ViewerWidget::referenceName() const {
    return hasReference() ? QFileInfo(fileNames.value(images.pinned())).fileName() : QString();
}

void ViewerWidget::toggleReference() {
    // The shown image becomes the reference; pressed on the reference itself, there is none.
    images.setPinned(images.pinned() == currentIndex ? -1 : currentIndex);
    referenceAction->setChecked(hasReference());
    loadTimer->start();
    if (hasImage()) updateTitle();
    update();
}

void ViewerWidget::setSplitView(bool on) {
    splitAction->setChecked(on);
    update();
}

bool ViewerWidget::splitShown() const {
    return splitAction && splitAction->isChecked() && images.pinnedTexture() && hasImage();
}

int ViewerWidget::dividerDeviceX() const {
    const double deviceWidth = static_cast<double>(viewportWidth) * devicePixelRatioF();
    return static_cast<int>(std::lround(static_cast<double>(splitPosition) * deviceWidth));
}

void ViewerWidget::moveDivider(double widgetX) {
    if (viewportWidth <= 0) return;
    splitPosition = static_cast<float>(std::clamp(widgetX / viewportWidth, 0.0, 1.0));
    update();
}

void ViewerWidget::drawSplitPanorama() {
    // Both images through the same view: the reference left of the divider, the shown image right.
    const int deviceWidth = static_cast<int>(std::lround(viewportWidth * devicePixelRatioF()));
    const int deviceHeight = static_cast<int>(std::lround(viewportHeight * devicePixelRatioF()));
    const int divider = dividerDeviceX();
    glPushAttrib(GL_SCISSOR_BIT | GL_ENABLE_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, divider, deviceHeight);
    preparePanoramaPass(*images.pinnedTexture(), false);
    drawPanoramaQuad();
    glScissor(divider, 0, std::max(deviceWidth - divider, 0), deviceHeight);
    preparePanoramaPass(currentTexture(), false);
    drawPanoramaQuad();
    glPopAttrib();
}

void ViewerWidget::drawDivider() {
    Shader::unbind();
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, viewportWidth, viewportHeight, 0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // A dark line with a light core shows on both bright and dark pictures.
    const float x = static_cast<float>(dividerDeviceX() / devicePixelRatioF());
    const float h = static_cast<float>(viewportHeight);
    glColor3f(0, 0, 0);
    glRectf(x - 2, 0, x + 2, h);
    glColor3f(1, 1, 1);
    glRectf(x - 1, 0, x + 1, h);
}
