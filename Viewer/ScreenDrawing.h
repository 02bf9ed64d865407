#pragma once

// GL is included first, as everywhere in the viewer.
#include <GL/glew.h>

#include "FalseColour.h"

#include <QRect>

#include <array>
#include <vector>

// Drawing over the picture in widget pixels: the overlay's boxes, legends and bars.

// Sets the matrices so that coordinates are widget pixels, y running down from the top-left corner.
void useWidgetPixels(int width, int height);

// Half-transparent rectangles of one grey level, each covering its QRect's pixels inclusively.
void shadeRects(const std::vector<QRect>& rects, float grey, float opacity);

// A horizontal colour bar from left to right: the colours evenly spaced, interpolated between them, as
// the shader interpolates its scales.
void drawColourBar(const std::array<Colour, falseColourPointCount>& colours, float left, float right,
                   float top, float bottom);

// Where a colour legend's bar lies in the strip along the bottom of the view, in widget pixels.
struct LegendStrip {
    static constexpr int height = 58; // the strip's, from the bottom edge
    int left, right, barTop, barBottom;
    float span; // right - left
};

// Sets widget pixels, shades the legend strip along the bottom of a width x height view and draws the
// colour bar in it.
LegendStrip drawLegendStrip(int width, int height, const std::array<Colour, falseColourPointCount>& colours);
