// Draws the loading indicator's frames (LoadingFrame.h) and writes their pixels
// as C++ arrays, so that showing the indicator on the first window draws nothing.
//   render-frames OUT.cpp COUNT
#include "LoadingFrame.h"
#include "PixelArray.h"

#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: render-frames OUT.cpp COUNT\n");
        return 2;
    }
    // The platform has to be chosen before the application object is made, because the application
    // reads it when it starts; drawing into a QImage then needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // A count that is not a number reads as 0, so the check below refuses it along with anything
    // over 256.
    const int count = QByteArray(argv[2]).toInt();
    if (count < 1 || count > 256) {
        std::fprintf(stderr, "render-frames: bad frame count %s\n", argv[2]);
        return 1;
    }
    const int side = pictures::LoadingFrameSide;
    QByteArray out = "// Drawn by render-frames at build time (LoadingFrame.h); not to be edited.\n"
                     "#include \"PictureData.h\"\n\nnamespace pictures::data {\n\n"
                     "static const quint32 Pixels[] = {";
    // n runs across every frame, so all frames fill one Pixels array, twelve items to a line.
    int n = 0;
    for (int f = 0; f < count; ++f) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        pictures::DrawLoadingFrame(painter, f, count);
        painter.end();
        pictures::AppendPixels(out, image, n);
    }
    out += "\n};\n\nextern const Raster LoadingFrames[] = {\n";
    // Each frame starts side * side items after the one before it: with a side of 48, frame 2
    // starts at Pixels + 4608.
    for (int f = 0; f < count; ++f)
        out += "    {Pixels + " + QByteArray::number(f * side * side) + ", " + QByteArray::number(side) + ", " +
               QByteArray::number(side) + ", false},\n";
    out += "};\nextern const int LoadingFrameCount = " + QByteArray::number(count) + ";\n\n} // namespace pictures::data\n";
    QSaveFile file(QString::fromLocal8Bit(argv[1]));
    // QSaveFile writes to a temporary file and replaces OUT.cpp only on commit, so a failed write
    // leaves the old file in place.
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        std::fprintf(stderr, "render-frames: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
