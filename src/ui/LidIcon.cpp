/*
 * Draws a small laptop icon. LidIcon paints the filled base and creates a LidRect child that
 * paints the lid outline; both map a 32 x 22 view box onto their own size. The lid turns by the
 * rotation parsed from its dynamic property "attr:transform", and changing that property repaints
 * it. LidRect lets mouse events pass through to the widget beneath it.
 */
#include "ui/LidIcon.h"

#include <QDynamicPropertyChangeEvent>
#include <QPainter>
#include <QRegularExpression>

namespace lido::ui {

namespace {

// Both widgets are fixed to this size in their constructors, so with those sizes mapViewBox scales
// by 1 on each axis.
constexpr QSize kViewBox(32, 22);
constexpr QRectF kBase(4, 17, 24, 3);
constexpr QRectF kLid(4, 2, 24, 15);
constexpr double kCornerRadius = 0.5;

void mapViewBox(QPainter& painter, const QWidget* w)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // Scales view-box units to pixels per axis; a widget 64 x 44 would draw everything at twice
    // the size.
    painter.scale(double(w->width()) / kViewBox.width(), double(w->height()) / kViewBox.height());
}

}  // namespace

std::optional<Rotation> parseRotation(const QString& transform)
{
    // Built once. It accepts an angle alone, or an angle with cx and cy separated by commas or
    // whitespace. Numbers may be signed, decimal or exponent, and the whole text must match. For
    // example, "rotate(-30, 4, 17)" gives degrees -30, cx 4 and cy 17.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*rotate\(\s*([-+]?[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?)(?:\s*[,\s]\s*([-+]?[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?)\s*[,\s]\s*([-+]?[0-9]*\.?[0-9]+(?:[eE][-+]?[0-9]+)?))?\s*\)\s*$)"));
    const QRegularExpressionMatch match = pattern.match(transform);
    if (!match.hasMatch())
        return std::nullopt;
    Rotation rotation{match.captured(1).toDouble(), 0.0, 0.0};
    // Groups 2 and 3 sit in one optional group, so either both are captured or neither is. With
    // neither, the rotation stays about the view-box origin.
    if (match.hasCaptured(2)) {
        rotation.cx = match.captured(2).toDouble();
        rotation.cy = match.captured(3).toDouble();
    }
    return rotation;
}

LidIcon::LidIcon(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("lid-icon"));
    setProperty("class", QStringList{QStringLiteral("lid-svg")});
    setFixedSize(kViewBox);
    new LidRect(this);
}

void LidIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    mapViewBox(painter, this);
    QColor fill = palette().color(QPalette::WindowText);
    // Scales the existing alpha, so a text colour that is already translucent becomes
    // proportionally fainter.
    fill.setAlphaF(0.6f * fill.alphaF());
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(kBase, kCornerRadius, kCornerRadius);
}

LidRect::LidRect(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("lid-rect"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(kViewBox);
}

bool LidRect::event(QEvent* event)
{
    // Only this property schedules a repaint; every event still goes on to QWidget.
    if (event->type() == QEvent::DynamicPropertyChange
        && static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName() == "attr:transform")
        update();
    return QWidget::event(event);
}

void LidRect::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    mapViewBox(painter, this);
    // Text that does not parse leaves the lid unrotated.
    if (const auto rotation = parseRotation(property("attr:transform").toString())) {
        // Translating, rotating and translating back turns the lid about (cx, cy). With cx 4 and
        // cy 17, the lid pivots on its bottom-left corner, since 2 + 15 = 17.
        painter.translate(rotation->cx, rotation->cy);
        painter.rotate(rotation->degrees);
        painter.translate(-rotation->cx, -rotation->cy);
    }
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(kLid, kCornerRadius, kCornerRadius);
}

}  // namespace lido::ui
