/*
 * Makes the selectors' arrow image. selectorArrowSvg writes the colour into an SVG string as
 * #rrggbb, and selectorArrowFile saves that string once per colour and keeps the path for later
 * calls.
 */
#include "ui/SelectorArrow.h"

#include <QDebug>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

namespace lido::ui {

QByteArray selectorArrowSvg(const QColor& colour)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"6\" viewBox=\"0 0 10 6\">"
           "<path d=\"M0 0l5 6 5-6z\" fill=\""
        + colour.name(QColor::HexRgb).toLatin1() + "\"/></svg>";
}

QString selectorArrowFile(const QColor& colour)
{
    static QTemporaryDir folder;
    // Keyed by rgb(), which ignores alpha, as the file's #rrggbb name does. A failed write is not
    // stored, so the next call tries again.
    static QHash<QRgb, QString> written;
    const auto known = written.constFind(colour.rgb());
    if (known != written.constEnd())
        return *known;
    if (!folder.isValid()) {
        qWarning() << "selector arrow: no temporary folder:" << folder.errorString();
        return {};
    }
    const QString path = folder.filePath(QStringLiteral("arrow-%1.svg").arg(colour.name(QColor::HexRgb).mid(1)));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(selectorArrowSvg(colour)) < 0) {
        qWarning() << "selector arrow: cannot write" << path;
        return {};
    }
    written.insert(colour.rgb(), path);
    return path;
}

}  // namespace lido::ui
