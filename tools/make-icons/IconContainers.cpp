/*
 * Packs PNG images that are already encoded into the two icon container formats. An .ico gets a
 * little-endian header and one directory entry per image, then every PNG payload in the same
 * order. An .icns gets big-endian, length-prefixed elements, each tagged with a four-character
 * type chosen from the image size. The small append helpers write fixed-width integers in the byte
 * order that each format needs.
 */
#include "IconContainers.h"

#include <QtEndian>

namespace {

void appendLe16(QByteArray& out, quint16 v) {
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void appendLe32(QByteArray& out, quint32 v) {
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

void appendBe32(QByteArray& out, quint32 v) {
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

// ICNS element types that carry PNG data, by pixel size.
const char* icnsTypeFor(int size) {
    switch (size) {
    case 16: return "icp4";
    case 32: return "icp5";
    case 64: return "icp6";
    case 128: return "ic07";
    case 256: return "ic08";
    case 512: return "ic09";
    case 1024: return "ic10";
    default: return nullptr;
    }
}

}  // namespace

QByteArray makeIco(const QList<PngImage>& images) {
    constexpr int kDirSize = 6;
    constexpr int kEntrySize = 16;
    QByteArray out;
    appendLe16(out, 0);  // reserved
    appendLe16(out, 1);  // type: icon
    appendLe16(out, static_cast<quint16>(images.size()));
    // The first payload starts right after the header and the directory. For example, four images
    // give 6 + 16 * 4 = 70. Each entry's offset then grows by the previous PNG's length, which
    // matches the append order of the final loop.
    quint32 offset = kDirSize + kEntrySize * images.size();
    for (const PngImage& image : images) {
        // A size byte of 0 stands for 256.
        const char side = static_cast<char>(image.size >= 256 ? 0 : image.size);
        out.append(side);
        out.append(side);
        out.append('\0');    // palette colours
        out.append('\0');    // reserved
        appendLe16(out, 1);  // colour planes
        appendLe16(out, 32); // bits per pixel
        appendLe32(out, static_cast<quint32>(image.png.size()));
        appendLe32(out, offset);
        offset += image.png.size();
    }
    for (const PngImage& image : images) out.append(image.png);
    return out;
}

QByteArray makeIcns(const QList<PngImage>& images) {
    QByteArray body;
    for (const PngImage& image : images) {
        const char* type = icnsTypeFor(image.size);
        // Images whose size has no type, such as 48, are left out of the file.
        if (!type) continue;
        body.append(type, 4);
        // Each element's length counts its own 4-byte type and 4-byte length, so a 1000-byte PNG
        // is recorded as 1008.
        appendBe32(body, static_cast<quint32>(8 + image.png.size()));
        body.append(image.png);
    }
    QByteArray out("icns");
    // The file length likewise includes the 8-byte "icns" header.
    appendBe32(out, static_cast<quint32>(8 + body.size()));
    out.append(body);
    return out;
}
