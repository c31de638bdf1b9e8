#include "ui/HelpTip.h"

#include "ui/ClassList.h"

#include <QGraphicsDropShadowEffect>

namespace lido::ui {

namespace {

constexpr int kTipSize = 14;
constexpr int kTextWidth = 240;
constexpr int kClearance = 8;
constexpr int kWindowMargin = 4;

// The screen's root (the widget styled as the document body), whose style
// sheet and font the text needs; the window when there is none.
QWidget* documentRoot(QWidget* w)
{
    for (QWidget* p = w; p; p = p->parentWidget())
        if (hasClass(p, QStringLiteral("document-body")))
            return p;
    return w->window();
}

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
    QWidget* page = documentRoot(this);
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
    // Centred above the tip, kept inside the window where a page would cut
    // it off at its edge; below the tip when there is no room above.
    const QRect tip(mapTo(page, QPoint(0, 0)), size());
    const int x = qBound(kWindowMargin, tip.center().x() + 1 - kTextWidth / 2,
                         qMax(kWindowMargin, page->width() - kTextWidth - kWindowMargin));
    int y = tip.top() - kClearance - m_popup->height();
    if (y < kWindowMargin)
        y = qMin(tip.bottom() + 1 + kClearance, qMax(kWindowMargin, page->height() - m_popup->height() - kWindowMargin));
    m_popup->move(x, y);
    m_popup->show();
    m_popup->raise();
}

}  // namespace lido::ui
