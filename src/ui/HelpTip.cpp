#include "ui/HelpTip.h"

#include "ui/ClassList.h"

#include <QGraphicsDropShadowEffect>

namespace lido::ui {

namespace {

constexpr int kTipSize = 14;
constexpr int kTextWidth = 240;
constexpr int kClearance = 8;

}  // namespace

HelpTip::HelpTip(const QString& helpText, QWidget* parent) : QLabel(QStringLiteral("?"), parent), m_helpText(helpText)
{
    setProperty("class", QStringList{QStringLiteral("help-tip")});
    setFixedSize(kTipSize, kTipSize);
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    setCursor(Qt::WhatsThisCursor);
}

void HelpTip::enterEvent(QEnterEvent* event)
{
    showHelpText();
    QLabel::enterEvent(event);
}

void HelpTip::leaveEvent(QEvent* event)
{
    if (m_popup)
        m_popup->hide();
    QLabel::leaveEvent(event);
}

void HelpTip::hideEvent(QHideEvent* event)
{
    if (m_popup)
        m_popup->hide();
    QLabel::hideEvent(event);
}

void HelpTip::showHelpText()
{
    QWidget* page = window();
    if (!m_popup) {
        m_popup = new QLabel(m_helpText, page);
        m_popup->setProperty("class", QStringList{QStringLiteral("help-text")});
        m_popup->setTextFormat(Qt::PlainText);
        m_popup->setWordWrap(true);
        m_popup->setFixedWidth(kTextWidth);
        m_popup->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* shadow = new QGraphicsDropShadowEffect(m_popup);
        shadow->setBlurRadius(8);
        shadow->setOffset(0, 2);
        shadow->setColor(QColor(0, 0, 0, 38));
        m_popup->setGraphicsEffect(shadow);
    }
    m_popup->ensurePolished();
    m_popup->adjustSize();
    const QPoint tipTop = mapTo(page, QPoint(width() / 2, 0));
    int x = tipTop.x() - kTextWidth / 2;
    // Kept inside the window, where a page would cut it off at its edge.
    x = qBound(0, x, qMax(0, page->width() - kTextWidth));
    const int y = qMax(0, tipTop.y() - kClearance - m_popup->height());
    m_popup->move(x, y);
    m_popup->show();
    m_popup->raise();
}

}  // namespace lido::ui
