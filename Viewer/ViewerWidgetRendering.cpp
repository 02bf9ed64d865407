#include "ViewerWidget.h"

#include "Shader.h"
#include "Texture.h"

void ViewerWidget::initializeGL() {}
void ViewerWidget::resizeGL(int width, int height) {
    viewportWidth = width;
    viewportHeight = height;
}
void ViewerWidget::paintGL() {}
