#include "ViewerWidget.h"

void ViewerWidget::setZoom(float) {}
void ViewerWidget::updateZoom() { setZoom(zoom); }
void ViewerWidget::setFullscreen(bool) {}
void ViewerWidget::setAutoRotate(bool) {}
void ViewerWidget::setTonemap(bool) { updateGL(); }
void ViewerWidget::tick() {}
void ViewerWidget::mousePressEvent(QMouseEvent*) {}
void ViewerWidget::mouseReleaseEvent(QMouseEvent*) {}
void ViewerWidget::mouseMoveEvent(QMouseEvent*) {}
void ViewerWidget::wheelEvent(QWheelEvent*) {}
void ViewerWidget::keyPressEvent(QKeyEvent*) {}
