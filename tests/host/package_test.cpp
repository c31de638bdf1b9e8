/*
 * Builds the Debian package from the build tree with cpack and inspects it with dpkg-deb. The file
 * list must equal the expected programs, audio module, systemd user unit, desktop entry, docs, man
 * pages, metainfo and icons. The programs must be executable and the module not, and there must be
 * no postinst or postrm script. The version must match the project's, and Depends must name each
 * listed library and run-time package. The test is skipped where dpkg-deb or dpkg-shlibdeps is not
 * found.
 */
#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs a tool with stdout and stderr merged, waiting up to five minutes and then killing it.
// status gets the exit code, or -1 when the process did not exit normally. The return value is all
// of its output, for use in failure messages.
QString runTool(const QString& program, const QStringList& args, int* status) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(300000)) p.kill();
    *status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

// The .deb made from the build tree holds what a musician installs, at the
// places Debian expects, and depends on the libraries the programs link.
TEST(Package, DebianPackageHoldsTheProgramsUnitEntryAndIcons) {
    if (QStandardPaths::findExecutable("dpkg-deb").isEmpty() || QStandardPaths::findExecutable("dpkg-shlibdeps").isEmpty())
        GTEST_SKIP() << "dpkg-dev is not installed";
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    int status = 0;
    const QString log = runTool(QStringLiteral(LIDO_CPACK_COMMAND),
                                {"-G", "DEB", "--config", QStringLiteral(LIDO_BUILD_DIR "/CPackConfig.cmake"), "-B", out.path()},
                                &status);
    ASSERT_EQ(status, 0) << log.toStdString();
    // Exactly one lidophone_*.deb must come out; the cpack log is printed when none or several
    // appear.
    const QStringList debs = QDir(out.path()).entryList({"lidophone_*.deb"}, QDir::Files);
    ASSERT_EQ(debs.size(), 1) << log.toStdString();
    const QString deb = QDir(out.path()).filePath(debs.first());

    const QString listing = runTool("dpkg-deb", {"-c", deb}, &status);
    ASSERT_EQ(status, 0) << listing.toStdString();
    QStringList files;
    for (const QString& line : listing.split('\n', Qt::SkipEmptyParts)) {
        // dpkg-deb -c prints one ls -l style line per entry with the path last, so the last
        // space-separated field is the path. Entries ending in '/' are directories and are left
        // out, so only files are compared.
        const QString path = line.section(' ', -1);
        if (!path.endsWith('/')) files << path;
    }
    // Both lists are sorted, so the comparison ignores the order in which dpkg-deb lists entries.
    files.sort();
    QStringList expected = {
        "./usr/bin/lidophone",
        "./usr/bin/lidophone-bridge",
        "./usr/" LIDO_AUDIO_MODULE_DIR "/liblidophone-audio.so",
        "./usr/lib/systemd/user/lidophone-bridge.service",
        "./usr/share/applications/" LIDO_APP_ID ".desktop",
        "./usr/share/doc/lidophone/changelog.gz",
        "./usr/share/doc/lidophone/copyright",
        "./usr/share/icons/hicolor/scalable/apps/lidophone.svg",
        "./usr/share/man/man1/lidophone-bridge.1.gz",
        "./usr/share/man/man1/lidophone.1.gz",
        "./usr/share/metainfo/" LIDO_APP_ID ".metainfo.xml",
    };
    // One PNG per icon size, e.g. 48 gives ./usr/share/icons/hicolor/48x48/apps/lidophone.png.
    for (int size : {16, 24, 32, 48, 64, 128, 256, 512})
        expected << QStringLiteral("./usr/share/icons/hicolor/%1x%1/apps/lidophone.png").arg(size);
    expected.sort();
    EXPECT_EQ(files, expected) << listing.toStdString();
    for (const char* executable : {"./usr/bin/lidophone", "./usr/bin/lidophone-bridge"}) {
        // Matches a line ending in a space and the escaped path, so ./usr/bin/lidophone does not
        // also match lidophone-bridge. value(0) is empty when nothing matches, which then fails
        // the permission check.
        const QString line = listing.split('\n').filter(QRegularExpression(" " + QRegularExpression::escape(QString::fromLatin1(executable)) + "$")).value(0);
        EXPECT_TRUE(line.startsWith("-rwxr-xr-x root/root")) << line.toStdString();
    }
    // The audio module is loaded, not run.
    const QString module = listing.split('\n').filter(QStringLiteral("/liblidophone-audio.so")).value(0);
    EXPECT_TRUE(module.startsWith("-rw-r--r-- root/root")) << module.toStdString();

    // A private module is no system library: nothing runs ldconfig on
    // installing or removing the package.
    const QString control = runTool("dpkg-deb", {"-I", deb}, &status);
    // dpkg-deb -I lists the control files the package holds, so any maintainer script would appear
    // by name.
    EXPECT_FALSE(control.contains(QStringLiteral("postinst")) || control.contains(QStringLiteral("postrm")))
        << control.toStdString();

    // -f prints one control field; trimmed drops its line break before the comparison with the
    // project version.
    EXPECT_EQ(runTool("dpkg-deb", {"-f", deb, "Version"}, &status).trimmed(), QStringLiteral(LIDO_PROJECT_VERSION));
    EXPECT_TRUE(debs.first().contains(QStringLiteral("_" LIDO_PROJECT_VERSION "_"))) << debs.first().toStdString();

    // Checked by substring only, so version constraints written after a package name do not affect
    // the result.
    const QString depends = runTool("dpkg-deb", {"-f", deb, "Depends"}, &status);
    ASSERT_EQ(status, 0);
    // The libraries the programs link, and what they load at run time: the
    // window-system and SVG plugins and a General MIDI SoundFont.
    for (const char* library : {"libqt6widgets6", "librtaudio", "libc6", "qt6-qpa-plugins", "libqt6svg6", "fluid-soundfont-gm"})
        EXPECT_TRUE(depends.contains(QLatin1String(library))) << depends.toStdString();
}

}  // namespace
