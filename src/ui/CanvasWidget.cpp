#include "ui/CanvasWidget.h"

#include <QPainter>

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
    m_image.fill(Qt::transparent);
    update();
}

void CanvasWidget::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, m_image.size() != clientSize());
    painter.drawImage(contentsRect(), m_image);
}

}  // namespace lido::ui
