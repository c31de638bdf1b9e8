/*
 * Ties a Visualizer to a canvas widget. It watches the canvas's parent and top-level window for
 * resizes so the drawing size can follow them. On each render it draws into the canvas's image,
 * unless the canvas is out of sight, and then asks the widget to repaint.
 */
#include "viz/VisualizerCanvas.h"

#include "ui/CanvasWidget.h"
#include "ui/MainWindow.h"
#include "ui/ScreenVisibility.h"

#include <QEvent>

namespace lido::viz {

VisualizerCanvas::VisualizerCanvas(ui::CanvasWidget* canvas, AudioEngine& engine, ThemeVariables theme)
    : canvas_(canvas), analyser_(engine), visualizer_(analyser_, std::move(theme))
{
    if (!canvas)
        return;
    container_ = canvas->parentWidget();
    window_ = canvas->window();
    if (container_)
        container_->installEventFilter(this);
    // The window is only watched when it is not also the container, so one resize is not handled
    // twice.
    if (window_ && window_ != container_)
        window_->installEventFilter(this);
    resize();
}

void VisualizerCanvas::render()
{
    // Nobody sees the plate while the window is minimised or covered: the
    // particles wait where they are and take up their wandering when it shows.
    if (!canvas_ || ui::outOfSight(canvas_))
        return;
    // The ratio goes stale, for example, when the screen's pixel ratio changes. The drawing is
    // resized first so the frame is drawn at the new density.
    if (canvas_->drawingRatioStale())
        resize();
    visualizer_.render(canvas_->image());
    canvas_->update();
}

void VisualizerCanvas::resize()
{
    if (!canvas_)
        return;
    if (container_)
        canvas_->setDrawingSizeForDisplay(container_->contentsRect().size());
    else if (window_)
        canvas_->setDrawingSizeForDisplay(window_->size());
}

bool VisualizerCanvas::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize && (watched == container_ || watched == window_))
        resize();
    // Events are passed on and never consumed.
    return QObject::eventFilter(watched, event);
}

ThemeVariables themeVariablesOf(ui::MainWindow* window)
{
    QPointer<ui::MainWindow> guarded(window);
    // The QPointer makes the function return an empty string once the window has been deleted.
    return [guarded](const QString& name) { return guarded ? guarded->styleVariable(name) : QString(); };
}

}  // namespace lido::viz
