/*
 * Draws flat shapes over the picture with fixed-function OpenGL. drawLegendStrip sets the matrices
 * itself, while shadeRects and drawColourBar use those in force, so useWidgetPixels has to come
 * first. It replaces the matrices without saving them.
 */
#include "ScreenDrawing.h"

#include <algorithm>

#include <GL/glu.h>

void useWidgetPixels(int width, int height) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, width, height, 0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void shadeRects(const std::vector<QRect>& rects, float grey, float opacity) {
    // Restores whether blending was enabled, but not the current colour. The blend function is the
    // one already set.
    glPushAttrib(GL_ENABLE_BIT);
    glEnable(GL_BLEND);
    glColor4f(grey, grey, grey, opacity);
    // right() and bottom() of a QRect name its last pixel, hence the + 1: pixels 0 to 9 are drawn
    // from 0 to 10.
    for (const QRect& rect : rects)
        glRecti(rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1);
    glPopAttrib();
}

void drawColourBar(const std::array<Colour, falseColourPointCount>& colours, float left, float right,
                   float top, float bottom) {
    const float span = right - left;
    glBegin(GL_QUAD_STRIP);
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const float x = left + span * static_cast<float>(i) / static_cast<float>(colours.size() - 1);
        glColor3f(colours[i][0], colours[i][1], colours[i][2]);
        glVertex2f(x, top);
        glVertex2f(x, bottom);
    }
    glEnd();
}

LegendStrip drawLegendStrip(int width, int height, const std::array<Colour, falseColourPointCount>& colours) {
    constexpr int margin = 10;
    // Keeps the bar at least one pixel wide, and span positive, in views narrower than 21 pixels.
    const int left = margin, right = std::max(width - margin, left + 1);
    const LegendStrip strip{left, right, height - 34, height - 22, static_cast<float>(right - left)};
    useWidgetPixels(width, height);
    shadeRects({QRect(QPoint(0, height - LegendStrip::height), QPoint(width - 1, height - 1))}, 0, 0.6f);
    drawColourBar(colours, static_cast<float>(strip.left), static_cast<float>(strip.right),
                  static_cast<float>(strip.barTop), static_cast<float>(strip.barBottom));
    return strip;
}
