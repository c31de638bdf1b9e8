#pragma once

#include "viz/AnalyserSource.h"
#include "viz/Visualizer.h"

#include <QObject>
#include <QPointer>

namespace lido {
class AudioEngine;
}

namespace lido::ui {
class CanvasWidget;
class MainWindow;
}  // namespace lido::ui

namespace lido::viz {

// The visualizer on the screen's canvas (`viz-canvas`): draws into the
// canvas's image at each `render`, and sizes the canvas's drawing to its
// container's inside whenever the container or the window is resized
// (which clears the picture). Quietly does nothing once the canvas is gone.
class VisualizerCanvas : public QObject {
    Q_OBJECT
public:
    VisualizerCanvas(ui::CanvasWidget* canvas, AudioEngine& engine, ThemeVariables theme);

    Visualizer& visualizer() { return visualizer_; }
    const Visualizer& visualizer() const { return visualizer_; }

    // Draws a frame, unless the window is out of sight.
    void render();
    // Drawing size = the container's client size in logical pixels (the
    // window's size for a canvas without a container) at the screen's
    // device pixel ratio.
    void resize();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<ui::CanvasWidget> canvas_;
    QPointer<QWidget> container_;
    QPointer<QWidget> window_;
    EngineAnalyser analyser_;
    Visualizer visualizer_;
};

// The theme variables of the main window's document root, as they stand
// when read; empty once the window is gone.
ThemeVariables themeVariablesOf(ui::MainWindow* window);

}  // namespace lido::viz
