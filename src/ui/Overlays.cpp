/*
 * Builds the layers that cover the whole window: the mobile notice, a column of centred
 * paragraphs; the start button; and the tutorial overlay. The overlay has no layout of its own.
 * resizeEvent stretches the backdrop over it, and placeCard sizes and centres the card by hand. A
 * card whose text changes asks for a new layout, so a filter on the card runs placeCard again on
 * each such request. Paragraph gives the notice a label as wide as its text up to a limit,
 * wrapping past it.
 */
#include "ui/Overlays.h"

#include "ui/WidgetFactory.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace lido::ui {

namespace {

constexpr int kNoticeGap = 16;             // 1rem
constexpr int kNoticeParagraphWidth = 320;
constexpr int kCardMaximumWidth = 420;
constexpr double kCardWidthShare = 0.9;
constexpr int kCounterBelow = 12;          // 0.75rem
constexpr int kTitleBelow = 12;            // 0.75rem
constexpr int kBodyBelow = 24;             // 1.5rem
constexpr int kTutorialButtonGap = 16;     // 1rem

// A centred paragraph as wide as its text up to a limit, wrapping beyond it.
class Paragraph : public QLabel {
public:
    Paragraph(const QString& text, int maximumWidth, QWidget* parent) : QLabel(text, parent), m_limit(maximumWidth)
    {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    QSize sizeHint() const override
    {
        // The text is measured as one line. 200 px of text gives a width of 201, and 600 px gives
        // the 320 limit; heightForWidth(320) then gives the height of the wrapped lines.
        const int contentWidth = fontMetrics().horizontalAdvance(text()) + 1;
        const int width = qMin(m_limit, contentWidth);
        return QSize(width, heightForWidth(width));
    }
    // Equal to the hint, so a layout never squeezes the paragraph narrower or shorter than its
    // wrapped text.
    QSize minimumSizeHint() const override { return sizeHint(); }
    // Its height follows its own width, not the column's.
    bool hasHeightForWidth() const override { return false; }

private:
    int m_limit;
};

QLabel* noticeParagraph(QWidget* parent, const QString& text, const char* className)
{
    auto* label = new Paragraph(text, kNoticeParagraphWidth, parent);
    // A one-entry class list, matched by the style sheet's [class~=...] rules such as notice-text
    // and notice-small.
    label->setProperty("class", QStringList{QString::fromLatin1(className)});
    return label;
}

}  // namespace

QFrame* buildMobileNotice(QWidget* parent)
{
    // The `hidden` class and hide() are both set, so the class list and the real visibility agree
    // at load.
    QFrame* notice = makeFrame(parent, QStringLiteral("mobile-notice"), {QStringLiteral("hidden")});
    notice->hide();
    QBoxLayout* column = makeColumn(notice, kNoticeGap);
    column->addStretch(1);
    QLabel* heading = makeLabel(notice, QStringLiteral("LIDOPHONE"), {}, {QStringLiteral("notice-heading")});
    column->addWidget(heading, 0, Qt::AlignHCenter);
    column->addWidget(noticeParagraph(notice,
                                      QStringLiteral("This instrument uses your MacBook's lid sensor as an "
                                                     "expression controller."),
                                      "notice-text"),
                      0, Qt::AlignHCenter);
    column->addWidget(noticeParagraph(notice, QStringLiteral("Please open on a Mac laptop for the full experience."),
                                      "notice-text"),
                      0, Qt::AlignHCenter);
    // An extra gap sets the small requirement line apart from the two paragraphs.
    column->addSpacing(kNoticeGap);
    column->addWidget(noticeParagraph(notice, QStringLiteral("KEYBOARD + LID SENSOR REQUIRED"), "notice-small"), 0,
                      Qt::AlignHCenter);
    column->addStretch(1);
    return notice;
}

QPushButton* buildStartButton(QWidget* parent)
{
    return makeButton(parent, QStringLiteral("TAP TO START AUDIO"), QStringLiteral("start-btn"));
}

TutorialOverlay::TutorialOverlay(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tutorial-overlay"));
    setProperty("class", QStringList{QStringLiteral("hidden")});
    // Without this attribute a plain QWidget does not paint the style sheet's background; the
    // backdrop below sets it too.
    setAttribute(Qt::WA_StyledBackground);
    hide();

    // A child of the overlay but outside any layout: its geometry is set only in resizeEvent.
    m_backdrop = new QWidget(this);
    m_backdrop->setObjectName(QStringLiteral("tutorial-backdrop"));
    m_backdrop->setAttribute(Qt::WA_StyledBackground);

    m_card = makeFrame(this, QStringLiteral("tutorial-card"));
    QBoxLayout* column = makeColumn(m_card, 0);
    column->addWidget(makeLabel(m_card, QStringLiteral("1/6"), QStringLiteral("tutorial-step-counter")));
    column->addSpacing(kCounterBelow);
    // Title and body start empty. Their word wrap makes the card's layout height-for-width, which
    // placeCard relies on to get the card's height at a given width.
    QLabel* title = makeLabel(m_card, {}, QStringLiteral("tutorial-title"));
    title->setWordWrap(true);
    column->addWidget(title);
    column->addSpacing(kTitleBelow);
    QLabel* body = makeLabel(m_card, {}, QStringLiteral("tutorial-body"));
    body->setWordWrap(true);
    column->addWidget(body);
    column->addSpacing(kBodyBelow);

    auto* buttons = new QWidget(m_card);
    buttons->setObjectName(QStringLiteral("tutorial-buttons"));
    QBoxLayout* row = makeRow(buttons, kTutorialButtonGap);
    const QStringList transport{QStringLiteral("transport-btn")};
    row->addWidget(makeButton(buttons, QStringLiteral("SKIP"), QStringLiteral("tutorial-skip"), transport));
    row->addStretch(1);
    row->addWidget(makeButton(buttons, QStringLiteral("NEXT"), QStringLiteral("tutorial-next"), transport));
    column->addWidget(buttons);

    // Sends the card's events through eventFilter below before the card handles them.
    m_card->installEventFilter(this);
}

QStringList TutorialOverlay::ids()
{
    // Kept by hand in step with the object names set in the constructor, so a renamed widget must
    // be changed in both places.
    return {QStringLiteral("tutorial-overlay"),      QStringLiteral("tutorial-backdrop"),
            QStringLiteral("tutorial-card"),         QStringLiteral("tutorial-step-counter"),
            QStringLiteral("tutorial-title"),        QStringLiteral("tutorial-body"),
            QStringLiteral("tutorial-buttons"),      QStringLiteral("tutorial-skip"),
            QStringLiteral("tutorial-next")};
}

bool TutorialOverlay::eventFilter(QObject* watched, QEvent* event)
{
    // New text changes the card's height: centre it again.
    if (watched == m_card && event->type() == QEvent::LayoutRequest)
        placeCard();
    // The event is never consumed, so the card still does its own layout.
    return QWidget::eventFilter(watched, event);
}

void TutorialOverlay::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_backdrop->setGeometry(rect());
    placeCard();
}

void TutorialOverlay::placeCard()
{
    // An overlay 400 px wide gives a 360 px card. At 1000 px, 900 is over the limit, so the card
    // is 420. The int cast truncates, so 333 px gives 299.
    const int cardWidth = qMin(kCardMaximumWidth, int(width() * kCardWidthShare));
    // Applies the style sheet first, so the card's padding and border are in the layout's margins
    // before it is measured.
    m_card->ensurePolished();
    // Both include the card's border and padding.
    QLayout* layout = m_card->layout();
    const int cardHeight = layout->hasHeightForWidth() ? layout->totalHeightForWidth(cardWidth)
                                                       : layout->totalSizeHint().height();
    // Centred: an 800 x 600 overlay with a 420 x 300 card puts the card at (190, 150).
    m_card->setGeometry((width() - cardWidth) / 2, (height() - cardHeight) / 2, cardWidth, cardHeight);
}

}  // namespace lido::ui
