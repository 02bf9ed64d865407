/*
 * Draws the false-colour legend in widget pixels: a colour strip, labelled EV ticks and two named
 * swatches for colours off the scale. The strip comes first because its returned edges and span
 * place the ticks and swatches. The exposure and the current texture's HDR flag feed both the
 * ticks and the "below" label, so the numbers follow the exposure. Whether false colour is on is
 * read from the action's check mark.
 */
#include "ViewerWidget.h"

#include "FalseColour.h"
#include "ScreenDrawing.h"
#include "Texture.h"

#include <GL/glu.h>

#include <QAction>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace {

void setColour(const Colour& colour) {
    glColor3f(colour[0], colour[1], colour[2]);
}

} // namespace

bool ViewerWidget::falseColourShown() const {
    return falseColourAction && falseColourAction->isChecked();
}

int ViewerWidget::drawFalseColourLegend() {
    const Texture& texture = currentTexture();
    const int w = width(), h = height();
    // The scale as the shader interpolates it: linearly between control points, evenly spaced.
    const auto [left, right, barTop, barBottom, span] = drawLegendStrip(w, h, falseColourTable());

    const QFont font;
    const QFontMetrics metrics(font);
    const double middle = middleGreyEV(exposure, texture.isHDR);
    // Whole EVs, as many as fit with room between their labels.
    const int labelWidth = metrics.horizontalAdvance("+10") + 12;
    const double stops = falseColourHighestStop - falseColourLowestStop;
    // Takes the first step whose spacing holds a label: with 16 stops over 480 pixels and 40-pixel
    // labels, 1 gives 30 and fails, 2 gives 60 and is taken. If none fits, 12 remains.
    int step = 1;
    for (int candidate : {1, 2, 3, 4, 6, 12}) {
        step = candidate;
        if (span / (stops / candidate) >= labelWidth) break;
    }
    shownLegend.clear();
    glColor3f(1, 1, 1);
    for (const LegendTick& tick : legendTicks(exposure, texture.isHDR, step)) {
        const int x =
            left + static_cast<int>(std::lround((tick.stop - falseColourLowestStop) / stops * span));
        shownLegend.emplace_back(tick, x);
        glRecti(x, barBottom, x + 1, barBottom + 4);
        const int textWidth = metrics.horizontalAdvance(tick.label);
        // Centred on its tick but kept inside the widget; the inner max keeps the clamp's upper
        // bound from falling below 0 when the label is wider than the widget.
        renderText(std::clamp(x - textWidth / 2, 0, std::max(w - textWidth, 0)), h - 6, tick.label, font);
    }

    // The colours off the scale, named.
    const int swatchTop = h - 52;
    const QString under = tr("below %1 EV").arg(QString::number(middle + falseColourLowestStop, 'f', 1));
    const QString clipped = tr("clipped (the image's largest value)");
    setColour(falseColourUnder);
    glRecti(left, swatchTop, left + 10, swatchTop + 10);
    glColor3f(0.6f, 0.6f, 0.6f);
    // The black swatch's outline, so that it shows on the dark box.
    glBegin(GL_LINE_LOOP);
    // Half-pixel coordinates run through pixel centres, keeping the outline within the 10-pixel
    // swatch.
    glVertex2f(left + 0.5f, swatchTop + 0.5f);
    glVertex2f(left + 9.5f, swatchTop + 0.5f);
    glVertex2f(left + 9.5f, swatchTop + 9.5f);
    glVertex2f(left + 0.5f, swatchTop + 9.5f);
    glEnd();
    const int clippedLeft = left + 24 + metrics.horizontalAdvance(under);
    setColour(falseColourClipped);
    glRecti(clippedLeft, swatchTop, clippedLeft + 10, swatchTop + 10);
    glColor3f(1, 1, 1);
    renderText(left + 14, swatchTop + 10, under, font);
    renderText(clippedLeft + 14, swatchTop + 10, clipped, font);
    return LegendStrip::height;
}
