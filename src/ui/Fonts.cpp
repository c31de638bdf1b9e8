#include "ui/Fonts.h"

#include <QDebug>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QMutex>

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

}  // namespace

QStringList registerBundledFonts()
{
    QStringList families;
#ifdef LIDO_BUNDLED_FONTS
    static QMutex once;
    static QStringList registered;
    const QMutexLocker lock(&once);
    if (!registered.isEmpty())
        return registered;
    initBundledFontResource();
    const QDir folder(QStringLiteral(":/fonts"));
    const QStringList patterns = {QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.woff2"),
                                  QStringLiteral("*.woff")};
    for (const QString& file : folder.entryList(patterns, QDir::Files, QDir::Name)) {
        const int id = QFontDatabase::addApplicationFont(folder.filePath(file));
        if (id < 0) {
            qWarning() << "fonts: cannot register" << file;
            continue;
        }
        families.append(QFontDatabase::applicationFontFamilies(id).value(0));
    }
    substituteVariantFamilies(families);
    registered = families;
#else
    qInfo() << "fonts: none compiled in; the system's monospace family is used";
#endif
    return families;
}

}  // namespace lido::ui
