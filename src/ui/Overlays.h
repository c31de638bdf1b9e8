#pragma once

#include <QWidget>

class QFrame;
class QPushButton;

namespace lido::ui {

// The layers laid over the whole window, outside the `app` column.

// `mobile-notice`, hidden at load.
QFrame* buildMobileNotice(QWidget* parent);
// `start-btn`, "TAP TO START AUDIO".
QPushButton* buildStartButton(QWidget* parent);

// `tutorial-overlay`, hidden at load: the backdrop `tutorial-backdrop` and,
// centred over it, the card `tutorial-card` (90 % of the width, at most 420
// pixels) with the step counter, title, body and the SKIP / NEXT row.
class TutorialOverlay : public QWidget {
    Q_OBJECT
public:
    explicit TutorialOverlay(QWidget* parent = nullptr);
    // Every id the overlay holds.
    static QStringList ids();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeCard();

    QWidget* m_backdrop;
    QFrame* m_card;
};

}  // namespace lido::ui
