#include "ui/CanvasWidget.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace lido::ui {

CanvasWidget::CanvasWidget(QWidget* parent) : QFrame(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    setDrawingSize(300, 150);
}

void CanvasWidget::setDrawingSize(const QSize& size)
{
    const QSize bounded(qMax(0, size.width()), qMax(0, size.height()));
    if (m_image.size() != bounded)
        m_image = QImage(bounded, QImage::Format_ARGB32_Premultiplied);
    m_image.setDevicePixelRatio(1.0);
    m_image.fill(Qt::transparent);
    update();
}

void CanvasWidget::setDrawingSizeForDisplay(const QSize& logical)
{
    const qreal ratio = devicePixelRatioF();
    setDrawingSize(QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
    m_image.setDevicePixelRatio(ratio);
}

void CanvasWidget::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        followBackground();
}

void CanvasWidget::followBackground()
{
    // With a background of its own that hides everything behind it, the
    // canvas paints alone: a frame repaints its rectangle and nothing under it.
    const bool opaque = palette().brush(backgroundRole()).isOpaque();
    if (opaque != testAttribute(Qt::WA_OpaquePaintEvent))
        setAttribute(Qt::WA_OpaquePaintEvent, opaque);
}

void CanvasWidget::paintEvent(QPaintEvent* event)
{
    if (testAttribute(Qt::WA_OpaquePaintEvent)) {
        // Qt leaves the styled background to a widget that paints opaquely.
        QStyleOption option;
        option.initFrom(this);
        QPainter background(this);
        style()->drawPrimitive(QStyle::PE_Widget, &option, &background, this);
        background.end();
    }
    QFrame::paintEvent(event);
    if (m_image.isNull())
        return;
    QPainter painter(this);
    // An image at the screen's resolution is copied pixel for pixel; only a
    // drawing of another size is smoothed as it is stretched.
    const QSize shown = (QSizeF(clientSize()) * devicePixelRatioF()).toSize();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_image.size() != shown);
    painter.drawImage(contentsRect(), m_image);
}

}  // namespace lido::ui
