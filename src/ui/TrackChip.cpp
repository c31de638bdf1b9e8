/*
 * Builds one looper track's chip from a spec and keeps the track list's row a chip tall.
 * makeTrackChip makes a frame with state classes and a data-track attribute, then lays out two
 * labels, a mute button and a delete button in one row. reserveTrackChipRow makes the list keep
 * its space while hidden and attaches a ChipRowReserve. That object filters the list's style and
 * font changes, queues one measurement on the event loop, and sets the list's minimum height from
 * a probe chip added and removed again.
 */
#include "ui/TrackChip.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include "ui/Accessibility.h"
#include "ui/ClassList.h"
#include "ui/Element.h"
#include "ui/WidgetFactory.h"

namespace lido::ui {

namespace {

constexpr int kChipGap = 6;  // 0.35rem

// Measures a chip in the list whenever the list's style or font changes
// (a new theme or font rebuilds the style sheet).
class ChipRowReserve : public QObject {
public:
    explicit ChipRowReserve(QFrame* list) : QObject(list), m_list(list)
    {
        list->installEventFilter(this);
        // The first measurement is queued as well, so it runs after the caller's current work.
        remeasureSoon();
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // While measure() runs, changes it causes are ignored, so one measurement does not
        // schedule another.
        if (watched == m_list && !m_measuring
            && (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange))
            remeasureSoon();
        // Returns false so the list still handles every event itself.
        return false;
    }

private:
    void remeasureSoon()
    {
        // Several changes before the timer fires collapse into a single measurement.
        if (m_pending)
            return;
        m_pending = true;
        // With this object as the context, the queued call is dropped if the reserve is destroyed
        // before it fires.
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            measure();
        });
    }

    // The row's height with one chip in it, from a probe chip laid in and
    // taken out again at once; the emptiness of the list does not see it.
    void measure()
    {
        QLayout* layout = m_list->layout();
        if (!layout)
            return;

        m_measuring = true;
        TrackChip probe = makeTrackChip({0, QStringLiteral("HARM"), 0, false, false});
        probe.chip->setProperty(kLayoutProbeProperty, true);
        probe.chip->setParent(m_list);
        layout->addWidget(probe.chip);
        // Polishing applies the current style sheet to the probe now, so its size hint reflects
        // the current theme and font.
        probe.chip->ensurePolished();
        layout->invalidate();
        const int height = layout->totalSizeHint().height();
        layout->removeWidget(probe.chip);
        delete probe.chip;
        layout->invalidate();
        m_measuring = false;
        // A zero height leaves the old minimum; an unchanged height skips the setter.
        if (height > 0 && height != m_list->minimumHeight())
            m_list->setMinimumHeight(height);
    }

    QPointer<QFrame> m_list;
    bool m_pending = false;
    bool m_measuring = false;
};

}  // namespace

TrackChip makeTrackChip(const TrackChipSpec& track)
{
    QStringList classes{QStringLiteral("track-chip")};
    if (track.recording)
        classes << QStringLiteral("recording");
    if (track.muted)
        classes << QStringLiteral("muted");
    TrackChip made;
    made.chip = makeFrame(nullptr, {}, classes);
    Element(made.chip).setAttribute(QStringLiteral("data-track"), QString::number(track.index));
    QBoxLayout* row = makeRow(made.chip, kChipGap);
    // The shown number is one-based: index 0 with kind HARM reads "1: HARM".
    row->addWidget(makeLabel(made.chip, QStringLiteral("%1: %2").arg(track.index + 1).arg(track.kind)));
    row->addWidget(makeLabel(made.chip, QStringLiteral("%1n").arg(track.noteOns)));
    made.mute = makeButton(made.chip, track.muted ? QStringLiteral("UN") : QStringLiteral("M"), {},
                           {QStringLiteral("track-mute")});
    made.mute->setToolTip(QStringLiteral("Mute/Unmute"));
    made.remove = makeButton(made.chip, QStringLiteral("X"), {}, {QStringLiteral("track-delete")});
    made.remove->setToolTip(QStringLiteral("Delete"));
    const int number = track.index + 1;
    setSpokenName(made.mute, (track.muted ? QStringLiteral("Unmute track %1") : QStringLiteral("Mute track %1")).arg(number));
    setSpokenName(made.remove, QStringLiteral("Delete track %1").arg(number));
    row->addWidget(made.mute);
    row->addWidget(made.remove);
    return made;
}

void reserveTrackChipRow(QFrame* trackList)
{
    if (!trackList)
        return;
    QSizePolicy policy = trackList->sizePolicy();
    // Hidden, the list still holds its space, so hiding it moves nothing either.
    policy.setRetainSizeWhenHidden(true);
    trackList->setSizePolicy(policy);
    // Parented to the list, so it is deleted with it; m_list is a QPointer.
    new ChipRowReserve(trackList);
}

}  // namespace lido::ui
