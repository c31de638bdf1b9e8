#include "ui/Fonts.h"

#include <QDebug>
#include <QDir>
#include <QFontDatabase>
#include <QMutex>

#ifdef LIDO_BUNDLED_FONTS
// The resource is compiled into this static library; naming its initialiser
// here also makes the linker keep it. It must be called outside any namespace.
static void initBundledFontResource()
{
    Q_INIT_RESOURCE(lido_fonts);
}
#endif

namespace lido::ui {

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
    for (const QString& file : folder.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
        const int id = QFontDatabase::addApplicationFont(folder.filePath(file));
        if (id < 0) {
            qWarning() << "fonts: cannot register" << file;
            continue;
        }
        families.append(QFontDatabase::applicationFontFamilies(id).value(0));
    }
    registered = families;
#else
    qInfo() << "fonts: none compiled in; the system's monospace family is used";
#endif
    return families;
}

}  // namespace lido::ui
