#pragma once

class QFrame;
class QLabel;
class QWidget;

namespace lido::ui {

class CanvasWidget;
class ExpressionBar;
class KeyboardWidget;

// The rows of the `app` column, each built with its ids, texts and classes
// at load.
QFrame* buildHeader(QWidget* parent);
QFrame* buildPresetBar(QWidget* parent);
QFrame* buildVisualizerPanel(QWidget* parent);
QLabel* buildChordDisplay(QWidget* parent);
QFrame* buildOctaveBar(QWidget* parent);
QFrame* buildKeyboardArea(QWidget* parent);
QFrame* buildTransport(QWidget* parent);
QFrame* buildStatusBar(QWidget* parent);

}  // namespace lido::ui
