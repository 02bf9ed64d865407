/*
 * Lays out paragraphs as a centred block: it wraps them at spaces, cuts words that are still too
 * wide, then places each line around the middle of the widget.
 */
#include "CentredText.h"

#include "ReadoutText.h"

#include <algorithm>

std::vector<OverlayLine> centredBlock(const QStringList& paragraphs, int widgetWidth, int widgetHeight,
                                      const QFontMetrics& metrics) {
    constexpr int margin = 10;
    const auto textWidth = [&metrics](const QString& text) { return metrics.horizontalAdvance(text); };
    const int maxWidth = std::max(widgetWidth - 2 * margin, 1);
    QStringList lines;
    for (const QString& paragraph : paragraphs)
        for (QString line : wrapText(paragraph, maxWidth, textWidth)) {
            // A word wider than the window (a long path) is broken where it reaches the edge.
            while (line.size() > 1 && textWidth(line) > maxWidth) {
                // Starting at one character guarantees progress even where a single character is
                // wider than the limit.
                int fits = 1;
                while (fits < line.size() && textWidth(line.left(fits + 1)) <= maxWidth)
                    ++fits;
                lines << line.left(fits);
                line = line.mid(fits);
            }
            lines << line;
        }
    std::vector<OverlayLine> placed;
    const int lineSpacing = metrics.lineSpacing();
    for (int i = 0; i < lines.size(); ++i) {
        const QSize size = metrics.size(0, lines[i]);
        const int offset = (2 * i - (static_cast<int>(lines.size()) - 1)) * lineSpacing / 2;
        placed.push_back(centredMessage(lines[i], size.width(), size.height(), widgetWidth, widgetHeight + 2 * offset));
    }
    return placed;
}
