#pragma once
// For the build-time picture tools: an image's pixels as the items of a C++
// quint32 array, twelve to a line; n counts the items written so far, so that
// several images can fill one array.
#include <QByteArray>
#include <QImage>

namespace pictures {

inline void AppendPixels(QByteArray& out, const QImage& image, int& n)
{
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x, ++n) {
            if (n % 12 == 0) out += "\n   ";
            out += " 0x" + QByteArray::number(row[x], 16).rightJustified(8, '0') + "u,";
        }
    }
}

} // namespace pictures
