#include "ViewerWidget.h"

void ViewerWidget::showHelp() {}
void ViewerWidget::showAbout() {}
