#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "time/Scheduler.h"

class QWebSocket;

namespace lido {

// The client of the lid sensor bridge: a WebSocket to the bridge on the
// loopback address, reopened 3 s after every close, for as long as the
// window is open. Each text frame `{"angle": A}` becomes an angle and an
// expression; anything else is logged and changes nothing.
class LidBridgeClient : public QObject {
    Q_OBJECT
public:
    static constexpr double kRetryMs = 3000;
    struct Handlers {
        std::function<void()> connected;
        std::function<void()> disconnected;
        std::function<void(double angle, double expression)> angle;
    };

    LidBridgeClient(Scheduler& scheduler, Handlers handlers, QUrl url = defaultUrl());
    ~LidBridgeClient() override;

    static QUrl defaultUrl();
    // The expression a lid angle gives: 1 at 50° and below, 0 at 130° and above.
    static double expressionForAngle(double degrees);

    void start();
    bool connected() const { return connected_; }

private:
    void connectStep();
    void onText(const QString& text);
    void onClosed();

    Scheduler& scheduler_;
    Handlers handlers_;
    QUrl url_;
    std::unique_ptr<QWebSocket> socket_;
    bool connected_ = false;
    Scheduler::TimerId retry_ = 0;
};

}  // namespace lido
