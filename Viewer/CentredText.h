#pragma once

#include "Overlay.h"

#include <QFontMetrics>
#include <QStringList>

#include <vector>

// Paragraphs broken at spaces into lines no wider than the widget less a margin on each side, each line
// centred, the whole block centred in the widget's height: baselines in widget pixels.
std::vector<OverlayLine> centredBlock(const QStringList& paragraphs, int widgetWidth, int widgetHeight,
                                      const QFontMetrics& metrics);
