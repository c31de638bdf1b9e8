#include "ui/Fonts.h"

#include <QDebug>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QMutex>
#include <QResource>
#include <QSet>

#include <functional>
#include <vector>

#include "ui/FontTable.h"

#ifdef LIDO_BUNDLED_FONTS
// The resource is compiled into this static library; naming its initialiser
// here also makes the linker keep it. It must be called outside any namespace.
static void initBundledFontResource()
{
    Q_INIT_RESOURCE(lido_fonts);
}
#endif

namespace lido::ui {

namespace {

// Some files name their family with a width suffix ("Martian Mono
// SemiExpanded"); the selector's name is made to find them.
void substituteVariantFamilies(const QStringList& registered)
{
    for (const FontChoice& choice : fontTable) {
        const QString wanted = QString::fromLatin1(choice.label);
        if (registered.contains(wanted))
            continue;
        for (const QString& family : registered) {
            if (family.startsWith(wanted + QLatin1Char(' '))) {
                QFont::insertSubstitution(wanted, family);
                break;
            }
        }
    }
}

// Letters and digits only, in lower case: "JetBrains Mono" and
// "JetBrainsMono-Bold.ttf" both start "jetbrainsmono".
QString squeezed(const QString& text)
{
    QString out;
    for (QChar c : text)
        if (c.isLetterOrNumber())
            out.append(c.toLower());
    return out;
}

#ifdef LIDO_BUNDLED_FONTS
// The style a file carries by its name: "JetBrainsMono-ExtraBold.ttf" is
// "ExtraBold"; a name without one gives an empty string.
QString styleOfFile(const QString& file)
{
    const int dash = file.lastIndexOf(QLatin1Char('-'));
    const int dot = file.lastIndexOf(QLatin1Char('.'));
    if (dash < 0 || dot < dash)
        return {};
    const QString style = file.mid(dash + 1, dot - dash - 1);
    for (QChar c : style)
        if (!c.isLetter())
            return {};
    return style;
}

// What has been registered so far, by file.
struct Registry {
    QMutex mutex;
    QSet<QString> done;       // file names, registered or failed
    QStringList families;     // the family of each file registered, in order
    bool resourceReady = false;
};

Registry& registry()
{
    static Registry r;
    return r;
}

// A font stored uncompressed in the program is handed to the font database
// where it lies: registering it by its path would copy the whole file into
// the heap for the life of the process.
int addBundledFont(const QString& path)
{
    const QResource resource(path);
    if (resource.isValid() && resource.compressionAlgorithm() == QResource::NoCompression && resource.data())
        return QFontDatabase::addApplicationFontFromData(
            QByteArray::fromRawData(reinterpret_cast<const char*>(resource.data()), resource.size()));
    return QFontDatabase::addApplicationFont(path);
}

// Registers the files that `wanted` accepts and that were not registered
// before; the mutex is held.
void registerFiles(Registry& r, const std::function<bool(const QString& file)>& wanted)
{
    if (!r.resourceReady) {
        initBundledFontResource();
        r.resourceReady = true;
    }
    const QDir folder(QStringLiteral(":/fonts"));
    const QStringList patterns = {QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.woff2"),
                                  QStringLiteral("*.woff")};
    bool added = false;
    for (const QString& file : folder.entryList(patterns, QDir::Files, QDir::Name)) {
        if (r.done.contains(file) || !wanted(file))
            continue;
        r.done.insert(file);
        const int id = addBundledFont(folder.filePath(file));
        if (id < 0) {
            qWarning() << "fonts: cannot register" << file;
            continue;
        }
        r.families.append(QFontDatabase::applicationFontFamilies(id).value(0));
        added = true;
    }
    if (added)
        substituteVariantFamilies(r.families);
}
#endif

}  // namespace

QStringList registerBundledFonts()
{
#ifdef LIDO_BUNDLED_FONTS
    Registry& r = registry();
    const QMutexLocker lock(&r.mutex);
    registerFiles(r, [](const QString&) { return true; });
    return r.families;
#else
    static const bool told = [] {
        qInfo() << "fonts: none compiled in; the system's monospace family is used";
        return true;
    }();
    Q_UNUSED(told);
    return {};
#endif
}

void registerBundledFamilies(const QString& fontList)
{
#ifdef LIDO_BUNDLED_FONTS
    struct Wanted {
        QString name;        // squeezed
        QStringList styles;  // what the system has of it
    };
    std::vector<Wanted> wanted;
    for (const QString& family : parseFontFamilyList(fontList))
        wanted.push_back({squeezed(family), QFontDatabase::styles(family)});
    if (wanted.empty())
        return;
    Registry& r = registry();
    const QMutexLocker lock(&r.mutex);
    registerFiles(r, [&wanted](const QString& file) {
        const QString name = squeezed(file);
        for (const Wanted& family : wanted) {
            if (!name.startsWith(family.name))
                continue;
            // Reading a font file into the font database costs more than
            // the screen's first styling; a face the system already has is
            // taken from there.
            const QString style = styleOfFile(file);
            return style.isEmpty() || !family.styles.contains(style, Qt::CaseInsensitive);
        }
        return false;
    });
#else
    Q_UNUSED(fontList);
#endif
}

}  // namespace lido::ui
