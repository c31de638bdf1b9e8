// Renders the application's SVG icon into the packaged icon files:
//   make-icons <icon.svg> <output folder>
// writes 32x32.png, 128x128.png, 128x128@2x.png (256 px), icon.ico
// (16, 32, 48, 256), icon.icns (32, 128, 256, 512) and, for the desktop's
// hicolor theme, hicolor/NxN.png at every size the package installs.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QCoreApplication>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

#include "IconContainers.h"

namespace {

QByteArray renderPng(QSvgRenderer& svg, int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    svg.render(&painter, QRectF(0, 0, size, size));
    painter.end();

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Straight (not premultiplied) alpha, so the PNG is plain 8-bit RGBA.
    image.convertToFormat(QImage::Format_RGBA8888).save(&buffer, "PNG");
    return png;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "make-icons: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Raster rendering of shapes needs no display, nor a GUI application.
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: make-icons <icon.svg> <output folder>\n");
        return 2;
    }
    QSvgRenderer svg(QString::fromLocal8Bit(argv[1]));
    if (!svg.isValid()) {
        std::fprintf(stderr, "make-icons: cannot read %s\n", argv[1]);
        return 1;
    }
    const QDir out(QString::fromLocal8Bit(argv[2]));
    if (!out.mkpath(".")) {
        std::fprintf(stderr, "make-icons: cannot create %s\n", argv[2]);
        return 1;
    }

    QMap<int, QByteArray> png;
    constexpr int kHicolorSizes[] = {16, 24, 32, 48, 64, 128, 256, 512};
    for (int size : kHicolorSizes) png[size] = renderPng(svg, size);

    bool ok = out.mkpath("hicolor");
    for (int size : kHicolorSizes)
        ok = ok && writeFile(out.filePath(QStringLiteral("hicolor/%1x%1.png").arg(size)), png[size]);
    ok = ok &&
        writeFile(out.filePath("32x32.png"), png[32]) &&
        writeFile(out.filePath("128x128.png"), png[128]) &&
        writeFile(out.filePath("128x128@2x.png"), png[256]) &&
        writeFile(out.filePath("icon.ico"),
                  makeIco({{16, png[16]}, {32, png[32]}, {48, png[48]}, {256, png[256]}})) &&
        writeFile(out.filePath("icon.icns"),
                  makeIcns({{32, png[32]}, {128, png[128]}, {256, png[256]}, {512, png[512]}}));
    return ok ? 0 : 1;
}
