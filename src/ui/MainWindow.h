#pragma once

#include "ui/Breakpoint.h"
#include "ui/Document.h"
#include "ui/KeyboardWidget.h"
#include "ui/StyleVariables.h"

#include <QWidget>

class QBoxLayout;
class QFrame;
class QGridLayout;
class QPushButton;
class QScrollArea;

namespace lido::ui {

class CanvasWidget;
class KeyboardWidget;
class TutorialOverlay;

// The one window: the `app` column (header, presets, expression meter, the
// three panels, chord readout, octave bar, keyboard area, transport, status
// bar) with the tutorial overlay, the start button and the phone notice laid
// over it, in that order from the bottom. Built once, in its load-time
// state, styled from the rust theme and the JetBrains Mono font list.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // `keys` are the keyboard's first keys and `vars` the first style: built
    // and set with the rest of the screen, they are styled in the same pass.
    explicit MainWindow(QWidget* parent = nullptr, const std::vector<KeySpec>& keys = {},
                        const StyleVariables& vars = StyleVariables::defaults());

    Document document() const { return Document(const_cast<MainWindow*>(this)); }
    KeyboardWidget* keyboard() const { return m_keyboard; }
    CanvasWidget* vizCanvas() const { return m_vizCanvas; }
    CanvasWidget* highwayCanvas() const { return m_highway; }

    // The style variables of the document root and the style sheet written
    // from them: applying a theme or a font is one call.
    const StyleVariables& styleVariables() const { return m_vars; }
    QString styleVariable(const QString& name) const { return m_vars.get(name); }
    void setStyleVariables(const StyleVariables& vars);

    Breakpoint breakpoint() const { return m_breakpoint; }

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildApp();
    void buildOverlays();
    void applyBreakpoint(Breakpoint breakpoint);
    void arrangeMainArea();
    void fitStackedPanels();
    void applyKeyMetrics();
    void applyStyleSheet();
    void finishDeferredPart(QWidget* part);

    StyleVariables m_vars;
    Breakpoint m_breakpoint = Breakpoint::Wide;
    bool m_fullScreen = false;

    QFrame* m_app = nullptr;
    QFrame* m_header = nullptr;
    QWidget* m_instrumentSelector = nullptr;
    QFrame* m_presets = nullptr;
    QScrollArea* m_mainArea = nullptr;
    QWidget* m_mainSheet = nullptr;
    QGridLayout* m_mainGrid = nullptr;
    QScrollArea* m_leftPanel = nullptr;
    QFrame* m_visualizerPanel = nullptr;
    QScrollArea* m_rightPanel = nullptr;
    QFrame* m_vizContainer = nullptr;
    CanvasWidget* m_vizCanvas = nullptr;
    CanvasWidget* m_highway = nullptr;
    KeyboardWidget* m_keyboard = nullptr;
    TutorialOverlay* m_tutorial = nullptr;
    QPushButton* m_startButton = nullptr;
    QFrame* m_mobileNotice = nullptr;
};

}  // namespace lido::ui
