/*
 * Checks the icon files in LIDO_ICONS_DIR by reading their bytes. The PNGs must decode to their
 * nominal sizes and show the tile's colours at fixed fractions of that size, and the 32-pixel
 * PNG's header must say 8-bit RGBA. The ICO and ICNS containers are walked entry by entry, each
 * entry decoded as a PNG and its size collected. readIconFile records a failure when a file will
 * not open but still returns its empty contents, so later asserts fail on it too.
 */
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

const QString kIconsDir = QStringLiteral(LIDO_ICONS_DIR);

QByteArray readIconFile(const char* name) {
    QFile file(kIconsDir + QLatin1Char('/') + QLatin1String(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
    return file.readAll();
}

// True only for a fully opaque pixel that is within 23 of the named colour on each channel.
bool near(QRgb pixel, const char* colour) {
    const QColor expected(QString::fromLatin1(colour));
    return qAlpha(pixel) == 255 && std::abs(qRed(pixel) - expected.red()) < 24 &&
           std::abs(qGreen(pixel) - expected.green()) < 24 && std::abs(qBlue(pixel) - expected.blue()) < 24;
}

TEST(IconFiles, PngsHaveTheirSizesAndShowTheTileAndPlate) {
    const struct {
        const char* name;
        int size;
    } pngs[] = {{"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}};
    for (const auto& p : pngs) {
        const QImage image = QImage::fromData(readIconFile(p.name), "PNG");
        ASSERT_FALSE(image.isNull()) << p.name;
        EXPECT_EQ(image.size(), QSize(p.size, p.size)) << p.name;
        ASSERT_TRUE(image.hasAlphaChannel()) << p.name;
        // Rounded tile: transparent corners, cream along the top edge, the
        // plate's brown frame below it.
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << p.name;
        EXPECT_EQ(qAlpha(image.pixel(p.size - 1, p.size - 1)), 0) << p.name;
        // The sample points scale with the size: for 128 the cream sample is at (64, 12) and the
        // brown one at (64, 26), since 128 * 104 / 512 = 26.
        EXPECT_TRUE(near(image.pixel(p.size / 2, p.size / 10), "#f0e6d3")) << p.name;
        EXPECT_TRUE(near(image.pixel(p.size / 2, p.size * 104 / 512), "#8b3a2a")) << p.name;
    }
}

TEST(IconFiles, WindowIconIsAn8BitRgbaPng) {
    const QByteArray png = readIconFile("32x32.png");
    // Thirty-three bytes cover the 8-byte PNG signature, the IHDR chunk's 4-byte length and 4-byte
    // type, its 13 data bytes and its 4-byte CRC. Width and height sit big-endian at offsets 16
    // and 20.
    ASSERT_GE(png.size(), 33);
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    ASSERT_EQ(png.mid(12, 4), "IHDR");
    EXPECT_EQ(qFromBigEndian<quint32>(png.constData() + 16), 32u);
    EXPECT_EQ(qFromBigEndian<quint32>(png.constData() + 20), 32u);
    EXPECT_EQ(png.at(24), 8);  // bits per channel
    EXPECT_EQ(png.at(25), 6);  // colour type: RGBA
}

TEST(IconFiles, IcoHoldsPngEntriesOfEachSize) {
    const QByteArray ico = readIconFile("icon.ico");
    // A 6-byte directory header comes first, followed by one 16-byte entry per image.
    ASSERT_GE(ico.size(), 6);
    const char* d = ico.constData();
    EXPECT_EQ(qFromLittleEndian<quint16>(d), 0);      // reserved
    EXPECT_EQ(qFromLittleEndian<quint16>(d + 2), 1);  // icon
    const int count = qFromLittleEndian<quint16>(d + 4);
    ASSERT_EQ(count, 4);
    ASSERT_GE(ico.size(), 6 + 16 * count);
    QList<int> sizes;
    for (int i = 0; i < count; ++i) {
        const char* entry = d + 6 + 16 * i;
        // In the ICO format, a width or height byte of 0 stands for 256, a size that does not fit
        // in a byte.
        const int width = static_cast<quint8>(entry[0]) == 0 ? 256 : static_cast<quint8>(entry[0]);
        const int height = static_cast<quint8>(entry[1]) == 0 ? 256 : static_cast<quint8>(entry[1]);
        // Bytes 8 and 12 of each entry hold the image's length and its offset from the start of
        // the file, both little-endian.
        const quint32 length = qFromLittleEndian<quint32>(entry + 8);
        const quint32 offset = qFromLittleEndian<quint32>(entry + 12);
        // Widening to qint64 keeps offset plus length from wrapping in 32 bits before the
        // comparison.
        ASSERT_LE(qint64(offset) + length, ico.size()) << "entry " << i;
        const QImage image = QImage::fromData(ico.mid(offset, length), "PNG");
        EXPECT_EQ(image.size(), QSize(width, height)) << "entry " << i;
        EXPECT_EQ(width, height);
        sizes.append(width);
    }
    EXPECT_EQ(sizes, (QList<int>{16, 32, 48, 256}));
}

TEST(IconFiles, IcnsHoldsPngElementsOfEachSize) {
    const QByteArray icns = readIconFile("icon.icns");
    ASSERT_GE(icns.size(), 8);
    ASSERT_EQ(icns.left(4), "icns");
    // The ICNS header is "icns" followed by the whole file's length, big-endian. Each element
    // after it has a 4-byte type and a length that counts its own 8-byte header, so the walk must
    // end exactly at the end of the file.
    ASSERT_EQ(qFromBigEndian<quint32>(icns.constData() + 4), quint32(icns.size()));
    const QMap<QByteArray, int> expected{{"icp5", 32}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512}};
    QMap<QByteArray, int> found;
    qsizetype at = 8;
    while (at + 8 <= icns.size()) {
        const QByteArray type = icns.mid(at, 4);
        const quint32 length = qFromBigEndian<quint32>(icns.constData() + at + 4);
        // A length under 8 would not move at past the element's header, and the loop could then
        // spin forever.
        ASSERT_GE(length, 8u) << type.constData();
        ASSERT_LE(at + qsizetype(length), icns.size()) << type.constData();
        const QImage image = QImage::fromData(icns.mid(at + 8, length - 8), "PNG");
        EXPECT_EQ(image.width(), image.height()) << type.constData();
        found[type] = image.width();
        at += length;
    }
    EXPECT_EQ(at, icns.size());
    EXPECT_EQ(found, expected);
}

}  // namespace
