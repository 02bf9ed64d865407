#include "ViewerWidget.h"

#include "GLTestContext.h"

#include <QAction>

#include <gtest/gtest.h>

namespace {

TEST(ViewerWidgetShell, ActionsInOrder) {
    ViewerWidget widget;
    QStringList texts;
    for (QAction* action : widget.actions()) texts << (action->isSeparator() ? QString("-") : action->text());
    EXPECT_EQ(texts, (QStringList{"&Open image...", "&Fullscreen", "&Auto rotate", "&Tonemap", "-", "&Help",
                                  "About", "-", "&Quit"}));
}

} // namespace
