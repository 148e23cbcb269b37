#pragma once
// How the loading indicator's frames are drawn: a ring of twelve amber dots
// whose brightness turns with the frame. render-frames draws them with this at
// build time, so showing the indicator draws nothing.
#include <QColor>
#include <QPainter>

namespace pictures {

constexpr int LoadingFrameSide = 48; // pixels, at 1x

// Draws frame 'frame' of 'count' on a transparent painter of LoadingFrameSide square.
inline void DrawLoadingFrame(QPainter& p, int frame, int count)
{
    const int side = LoadingFrameSide;
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(side / 2.0, side / 2.0);
    p.rotate(360.0 * frame / count);
    for (int i = 0; i < 12; ++i) {
        QColor c(0xF2, 0xA9, 0x00);
        c.setAlphaF(0.15 + 0.85 * i / 11.0);
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(0, -side * 0.36), side * 0.07, side * 0.07);
        p.rotate(30);
    }
}

} // namespace pictures
