#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// `cmake --install` of the application into a fresh prefix lays out the
// executable, the desktop entry and the themed icons.
TEST(Install, PlacesTheExecutableDesktopEntryAndIcons) {
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    QProcess cmake;
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(QStringLiteral(LIDO_CMAKE_COMMAND),
                {QStringLiteral("--install"), QStringLiteral(LIDO_BUILD_DIR), QStringLiteral("--prefix"),
                 prefix.path(), QStringLiteral("--component"), QStringLiteral("lidophone")});
    ASSERT_TRUE(cmake.waitForFinished(120000));
    ASSERT_EQ(cmake.exitCode(), 0) << cmake.readAll().toStdString();

    const QFileInfo executable(prefix.filePath(QStringLiteral("bin/lidophone")));
    EXPECT_TRUE(executable.isFile() && executable.isExecutable());

    QFile entry(prefix.filePath(QStringLiteral("share/applications/lidophone.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    const QStringList lines = QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "[Desktop Entry]");
    for (const char* line : {"Type=Application", "Name=Lidophone", "Comment=Lidophone desktop application",
                             "Exec=lidophone", "Icon=lidophone", "Categories=AudioVideo;Audio;Music;"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(line))) << line;

    for (int size : {32, 128, 256}) {
        const QString path = prefix.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/lidophone.png").arg(size));
        const QImage icon(path);
        EXPECT_EQ(icon.size(), QSize(size, size)) << path.toStdString();
    }
    EXPECT_TRUE(QFile::exists(prefix.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/lidophone.svg"))));
}

}  // namespace
