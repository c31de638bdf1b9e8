/*
 * Installs the lidophone component with cmake --install into a fresh temporary prefix and checks
 * the result. The first test covers the executable, the desktop entry's keys, the hicolor icons at
 * each size, the metainfo file, the man pages, and the verdicts of the external validators. The
 * second runs the installed program to list audio devices, then deletes the installed audio module
 * and expects a failure whose message names it. Each test installs into its own QTemporaryDir,
 * which is removed when it goes out of scope.
 */
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// `cmake --install` of the application's component into a fresh prefix.
void installInto(const QTemporaryDir& prefix) {
    // ASSERT only returns from this void function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop the test as well.
    ASSERT_TRUE(prefix.isValid());
    QProcess cmake;
    // Merged channels put cmake's errors into the same output that is shown when the exit code is
    // not 0.
    cmake.setProcessChannelMode(QProcess::MergedChannels);
    cmake.start(QStringLiteral(LIDO_CMAKE_COMMAND),
                {QStringLiteral("--install"), QStringLiteral(LIDO_BUILD_DIR), QStringLiteral("--prefix"),
                 prefix.path(), QStringLiteral("--component"), QStringLiteral("lidophone")});
    // Waits up to two minutes, and a timeout fails the test.
    ASSERT_TRUE(cmake.waitForFinished(120000));
    ASSERT_EQ(cmake.exitCode(), 0) << cmake.readAll().toStdString();
}

// `cmake --install` of the application into a fresh prefix lays out the
// executable, the desktop entry and the themed icons.
TEST(Install, PlacesTheExecutableDesktopEntryAndIcons) {
    QTemporaryDir prefix;
    ASSERT_NO_FATAL_FAILURE(installInto(prefix));

    const QFileInfo executable(prefix.filePath(QStringLiteral("bin/lidophone")));
    EXPECT_TRUE(executable.isFile() && executable.isExecutable());

    // LIDO_APP_ID must be a string literal, because it is joined into the path by adjacent-literal
    // concatenation.
    const QString entryPath = prefix.filePath(QStringLiteral("share/applications/" LIDO_APP_ID ".desktop"));
    QFile entry(entryPath);
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    // Empty lines are dropped, so the first remaining line must be the group header, while the
    // other keys may appear in any order.
    const QStringList lines = QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first(), "[Desktop Entry]");
    for (const char* line : {"Type=Application", "Name=Lidophone", "Comment=Lidophone desktop application",
                             "Exec=lidophone %f", "Icon=lidophone", "Categories=AudioVideo;Audio;Music;"})
        EXPECT_TRUE(lines.contains(QString::fromLatin1(line))) << line;

    // A missing or unreadable icon gives a null QImage, whose 0x0 size fails the comparison.
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512}) {
        const QString path = prefix.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/lidophone.png").arg(size));
        const QImage icon(path);
        EXPECT_EQ(icon.size(), QSize(size, size)) << path.toStdString();
    }
    EXPECT_TRUE(QFile::exists(prefix.filePath(QStringLiteral("share/icons/hicolor/scalable/apps/lidophone.svg"))));

    // What software centres and the desktop read must pass their own validators.
    const QString metainfo = prefix.filePath(QStringLiteral("share/metainfo/" LIDO_APP_ID ".metainfo.xml"));
    EXPECT_TRUE(QFile::exists(metainfo));
    const struct {
        const char* tool;
        QStringList args;
    } validators[] = {
        {"desktop-file-validate", {entryPath}},
        {"appstreamcli", {QStringLiteral("validate"), QStringLiteral("--no-net"), metainfo}},
    };
    for (const auto& v : validators) {
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(QString::fromLatin1(v.tool), v.args);
        // A validator that cannot start is reported as a failure, and the loop moves on to the
        // next one instead of stopping the test.
        if (!check.waitForStarted(10000)) {
            ADD_FAILURE() << v.tool << " is not installed";
            continue;
        }
        ASSERT_TRUE(check.waitForFinished(60000));
        EXPECT_EQ(check.exitCode(), 0) << v.tool << ": " << check.readAll().toStdString();
    }
    // Each compressed man page must be larger than 500 bytes, and a missing page has size 0 and
    // fails.
    for (const char* page : {"share/man/man1/lidophone.1.gz", "share/man/man1/lidophone-bridge.1.gz"})
        EXPECT_GT(QFileInfo(prefix.filePath(QString::fromLatin1(page))).size(), 500) << page;
}

// The installed program opens the sound-card outputs from the module
// installed with it; without the module it says what is missing rather
// than listing nothing.
TEST(Install, TheProgramFindsItsAudioModuleAndSaysWhenItIsMissing) {
    QTemporaryDir prefix;
    ASSERT_NO_FATAL_FAILURE(installInto(prefix));

    QString module;
    QDirIterator files(prefix.path(), {QStringLiteral("liblidophone-audio.so")}, QDir::Files,
                       QDirIterator::Subdirectories);
    // Only the first match under the prefix is used, and its path must contain "/lib".
    if (files.hasNext()) module = files.next();
    ASSERT_FALSE(module.isEmpty()) << "the audio module is installed";
    EXPECT_TRUE(module.contains(QStringLiteral("/lib")));

    // Runs the installed binary with merged output, stores what it printed and returns its exit
    // code.
    auto listDevices = [&](QString* output) {
        QProcess program;
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(prefix.filePath(QStringLiteral("bin/lidophone")), {QStringLiteral("--list-audio-devices")});
        EXPECT_TRUE(program.waitForFinished(30000));
        *output = QString::fromUtf8(program.readAll());
        return program.exitCode();
    };
    QString said;
    EXPECT_EQ(listDevices(&said), 0) << said.toStdString();
    EXPECT_FALSE(said.contains(QStringLiteral("module"))) << said.toStdString();

    // With the module deleted, the same command must fail, say that the module cannot be loaded
    // and name the library file.
    ASSERT_TRUE(QFile::remove(module));
    EXPECT_NE(listDevices(&said), 0);
    EXPECT_TRUE(said.contains(QStringLiteral("the audio output module cannot be loaded"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("liblidophone-audio.so"))) << said.toStdString();
}

}  // namespace
