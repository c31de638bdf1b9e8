#pragma once

#include <QFrame>
#include <QImage>

namespace lido::ui {

// A drawing surface that behaves like a web canvas: it owns an image that
// keeps its pixels between frames, has a drawing size of its own (300 x 150
// at first) that is independent of its displayed (client) size, and shows
// the image stretched over its area. Setting the drawing size, even to the
// same value, clears the image to transparent. Where the style sheet gives it
// an opaque background, that background shows through the image's
// transparent pixels and nothing behind the canvas is repainted with it.
class CanvasWidget : public QFrame {
    Q_OBJECT
public:
    explicit CanvasWidget(QWidget* parent = nullptr);

    QImage& image() { return m_image; }
    const QImage& image() const { return m_image; }

    QSize drawingSize() const { return m_image.size(); }
    void setDrawingSize(const QSize& size);
    void setDrawingSize(int width, int height) { setDrawingSize(QSize(width, height)); }
    // The drawing at the screen's resolution: `logical` pixels of the
    // displayed size times the device pixel ratio, with the image marked at
    // that ratio, so each image pixel lands on one device pixel and a
    // QPainter on the image still draws in logical units. Clears the image,
    // as setDrawingSize does.
    void setDrawingSizeForDisplay(const QSize& logical);
    // Whether the image no longer matches the screen's pixel ratio (the
    // window moved to another screen or the scale changed).
    bool drawingRatioStale() const { return m_image.devicePixelRatio() != devicePixelRatioF(); }
    // The displayed size inside the border, in logical pixels.
    QSize clientSize() const { return contentsRect().size(); }

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void followBackground();

    QImage m_image;
};

}  // namespace lido::ui
