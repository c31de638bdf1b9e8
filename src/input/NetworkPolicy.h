#pragma once

#include <QString>

class QUrl;

namespace lido {

// The one network allow-list every outgoing connection of the application
// passes. Fonts and samples are local, so the only connection allowed is the
// lid sensor bridge's WebSocket: ws: or wss: to 127.0.0.1, port 8765, any
// path. The host must be that literal loopback address: a host name such as
// "localhost" is resolved outside the application's control and could lead
// anywhere. Credentials in the address are refused too.
//
// The one other destination is OSC out: UDP datagrams to the address and
// port the user typed in, sent only while the user has OSC turned on. The
// address is the host name resolved once, when it was set.
//
// Code that opens a connection asks first and treats a refusal like any
// failed connection.
class NetworkPolicy {
public:
    static constexpr const char* kBridgeHost = "127.0.0.1";
    static constexpr int kBridgePort = 8765;

    struct Decision {
        bool allowed = false;
        QString reason;  // why a connection was refused; empty when allowed
    };

    static Decision check(const QUrl& url);
    // OSC out's target: a numeric address, as resolved, and a port from 1 to 65535.
    static Decision checkOscTarget(const QString& address, int port);
    static bool allows(const QUrl& url) { return check(url).allowed; }
};

}  // namespace lido
