/*
 * Steps an overlay through tutorialSteps one card at a time and marks the tutorial done in the
 * stored settings when it ends. show resets to the first card, rebinds NEXT and SKIP, renders the
 * card and unhides the overlay. next advances the card, or finishes on the last one. finish hides
 * the overlay and stores the done mark. Whether the tutorial is open depends only on the overlay's
 * hidden class.
 */
#include "app/Tutorial.h"

#include "app/StoredSettings.h"
#include "app/TutorialCards.h"

namespace lido {

namespace {

const QString kHidden = QStringLiteral("hidden");

int lastCard()
{
    // Index of the last card: five cards give 4.
    return int(tutorialSteps.size()) - 1;
}

}  // namespace

Tutorial::Tutorial(ui::Document document, StoredSettings& stored)
    : m_document(document), m_stored(stored)
{
}

void Tutorial::show()
{
    const ui::Element overlay = m_document.byId(QStringLiteral("tutorial-overlay"));
    // Without the overlay nothing is bound and the index is not reset.
    if (!overlay.exists())
        return;
    m_index = 0;
    // Handlers from an earlier showing are dropped so each press acts once.
    ui::Element nextButton = m_document.byId(QStringLiteral("tutorial-next"));
    ui::Element skipButton = m_document.byId(QStringLiteral("tutorial-skip"));
    nextButton.removeEventHandlers();
    skipButton.removeEventHandlers();
    nextButton.onClick([this] { next(); });
    skipButton.onClick([this] { finish(); });
    render();
    ui::Element(overlay).removeClass(kHidden);
}

void Tutorial::showIfNotSeen()
{
    if (!m_stored.tutorialDone())
        show();
}

void Tutorial::attachTrigger()
{
    // The done mark is cleared first, so the tutorial counts as unseen until it is finished again.
    m_document.byId(QStringLiteral("tutorial-trigger")).onClick([this] {
        m_stored.clearTutorialDone();
        show();
    });
}

bool Tutorial::isOpen() const
{
    const ui::Element overlay = m_document.byId(QStringLiteral("tutorial-overlay"));
    return overlay.exists() && !overlay.hasClass(kHidden);
}

void Tutorial::next()
{
    if (m_index < lastCard()) {
        ++m_index;
        render();
    } else {
        finish();
    }
}

void Tutorial::render()
{
    const TutorialCard& card = tutorialSteps[std::size_t(m_index)];
    // Shows a one-based counter: index 1 of five cards reads "2/5".
    m_document.byId(QStringLiteral("tutorial-step-counter"))
        .setText(QStringLiteral("%1/%2").arg(m_index + 1).arg(tutorialSteps.size()));
    m_document.byId(QStringLiteral("tutorial-title")).setText(QString::fromUtf8(card.title));
    m_document.byId(QStringLiteral("tutorial-body")).setText(QString::fromUtf8(card.body));
    // On the last card the button reads DONE, and a press on it goes to next, which finishes.
    m_document.byId(QStringLiteral("tutorial-next"))
        .setText(m_index == lastCard() ? QStringLiteral("DONE") : QStringLiteral("NEXT"));
}

void Tutorial::finish()
{
    m_document.byId(QStringLiteral("tutorial-overlay")).addClass(kHidden);
    m_stored.setTutorialDone();
}

}  // namespace lido
