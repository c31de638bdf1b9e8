#include "host/StartupReport.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <cstdio>

#include "host/ProcessStats.h"

namespace lido {

namespace {

// Watches every event until the first paint in the window, then goes.
class FirstPaintWatch : public QObject {
public:
    explicit FirstPaintWatch(QWidget* window) : QObject(window), window_(window) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint || !watched->isWidgetType()) return false;
        if (static_cast<QWidget*>(watched)->window() != window_) return false;
        const double ms = msSinceProcessStart();
        // QByteArray::number writes a dot whatever the user's locale.
        if (ms >= 0)
            std::printf("first_frame_ms: %s\n", QByteArray::number(ms, 'f', 1).constData());
        else
            std::printf("first_frame_ms: unknown\n");
        std::fflush(stdout);
        QCoreApplication::instance()->removeEventFilter(this);
        deleteLater();
        return false;
    }

private:
    QWidget* window_;
};

}  // namespace

void reportFirstFrame(QWidget* window) {
    QCoreApplication::instance()->installEventFilter(new FirstPaintWatch(window));
}

}  // namespace lido
