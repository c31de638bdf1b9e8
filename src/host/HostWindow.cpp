#include "host/HostWindow.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

#include "host/AppIdentity.h"

#include <algorithm>

namespace lido {

HostWindow::HostWindow(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QString::fromLatin1(AppIdentity::kProductName));
    // Compiled into the executable from the rendered icons, one image per
    // size; absent in binaries without them (tests), where the platform's
    // default stands.
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        // Read as the PNG it is: a reader left to guess a file's format asks
        // every image plugin installed (GIF, ICO, JPEG, SVG), loading each
        // into the process before the window can show.
        QImageReader reader(QStringLiteral(":/icons/%1x%1.png").arg(size), "png");
        reader.setAutoDetectImageFormat(false);
        const QImage image = reader.read();
        if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
    }
    if (!icon.isNull()) setWindowIcon(icon);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    resize(kWidth, kHeight);
}

void HostWindow::fitToScreen() {
    // The offscreen platform's screen is a fixed 800 × 600 that stands for
    // no real display: the window keeps its size there.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) return;
    const QScreen* shown = screen();
    if (!shown) return;
    const QRect room = shown->availableGeometry();
    const QRect frame = frameGeometry();
    const QSize decorations = frame.size() - geometry().size();
    const QSize inner(std::min(kWidth, room.width() - decorations.width()),
                      std::min(kHeight, room.height() - decorations.height()));
    if (inner != size()) resize(inner.expandedTo(QSize(320, 240)));
    // Framed windows are kept wholly on the screen.
    if (!room.contains(frameGeometry()))
        move(std::clamp(frame.x(), room.left(), std::max(room.left(), room.right() + 1 - frameGeometry().width())),
             std::clamp(frame.y(), room.top(), std::max(room.top(), room.bottom() + 1 - frameGeometry().height())));
}

void HostWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shownBefore_ && !event->spontaneous()) {
        shownBefore_ = true;
        fitToScreen();
    }
}

void HostWindow::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The window manager places and frames a new window after it is shown;
    // the first move tells its frame.
    if (fitAfterFraming_ && isVisible() && frameGeometry() != geometry()) {
        fitAfterFraming_ = false;
        fitToScreen();
    }
}

void HostWindow::setContent(QWidget* content) {
    if (content_ == content) return;
    delete content_;
    content_ = content;
    if (content_) layout()->addWidget(content_);
}

}  // namespace lido
