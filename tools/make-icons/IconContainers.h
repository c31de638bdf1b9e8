#pragma once

#include <QByteArray>
#include <QList>

// Icon container files holding PNG-encoded images.
struct PngImage {
    int size = 0;  // width and height in pixels
    QByteArray png;
};

// Windows .ico: a directory of PNG entries, each marked with its size.
QByteArray makeIco(const QList<PngImage>& images);

// Apple .icns: one element per image, typed by the size it holds. Sizes
// without a PNG element type are left out.
QByteArray makeIcns(const QList<PngImage>& images);
