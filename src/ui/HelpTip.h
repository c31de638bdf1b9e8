#pragma once

#include <QLabel>
#include <QPointer>

namespace lido::ui {

// The "?" box after a control's label. Its help text shows above it, on top
// of the page, only while the pointer is over the tip.
class HelpTip : public QLabel {
    Q_OBJECT
public:
    HelpTip(const QString& helpText, QWidget* parent = nullptr);

    QString helpText() const { return m_helpText; }
    // The shown text box (class `help-text`), created on first hover.
    QLabel* helpTextLabel() const { return m_popup.data(); }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void showHelpText();

    QString m_helpText;
    QPointer<QLabel> m_popup;
};

}  // namespace lido::ui
