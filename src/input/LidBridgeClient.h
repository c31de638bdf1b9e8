#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

#include "time/Scheduler.h"


namespace lido {

class WebSocketClient;

// The client of the lid sensor bridge: a WebSocket to the bridge on the
// loopback address, reopened 3 s after every close, for as long as the
// window is open. Each text frame `{"angle": A}` becomes an angle and an
// expression; anything else is logged and changes nothing.
//
// Whatever the server does, the client stays small and never hangs: a
// handshake that has not finished after 5 s is given up; a frame or message
// larger than a few KiB, more than kMostReadsPerSecond reads of at most
// kReadBufferBytes each (a flood, pings included: each ping is answered), or
// more than kMostUnsentBytes of answers the server does not read end the
// connection. Each of these is a close like any other, followed by the 3 s
// retry. (The bridge sends at most 1000 small frames a second.)
class LidBridgeClient : public QObject {
    Q_OBJECT
public:
    static constexpr double kRetryMs = 3000;
    static constexpr double kHandshakeTimeoutMs = 5000;
    static constexpr quint64 kLargestFrameBytes = 4096;
    static constexpr qint64 kReadBufferBytes = 4096;
    static constexpr int kMostReadsPerSecond = 2000;
    static constexpr qint64 kMostUnsentBytes = 64 * 1024;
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
    void onText(const QByteArray& text);
    void onServerClose(quint16 code, const QString& reason);
    void onClosed();
    void watchTraffic();
    // Ends the connection at the next turn of the event loop (not inside the
    // socket's own signal); the close that follows schedules the retry.
    void dropConnection(const char* why);

    Scheduler& scheduler_;
    Handlers handlers_;
    QUrl url_;
    std::unique_ptr<WebSocketClient> socket_;
    bool connected_ = false;
    Scheduler::TimerId retry_ = 0;
    Scheduler::TimerId handshakeTimeout_ = 0;
    double windowStartMs_ = 0;
    int windowReads_ = 0;
    bool dropping_ = false;
};

}  // namespace lido
