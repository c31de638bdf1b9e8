// The bridge client against servers on 127.0.0.1:8765 that try to make the
// application grow or hang: it stays small, lets go, and tries again on the
// usual 3 s cycle.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <functional>
#include <vector>

#include "QtTestApp.h"
#include "input/LidBridgeClient.h"
#include "time/VirtualScheduler.h"

namespace {

using lido::LidBridgeClient;

void ensureApp() { lido::test::ensureInputApp(); }

bool waitFor(const std::function<bool()>& done, int ms) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

double residentMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    return -1;
}

// A server on the bridge's address that answers the WebSocket handshake (or
// not) and then does what the test tells it to with each connection.
class HostileServer {
public:
    enum class Handshake { answer, never };

    explicit HostileServer(Handshake handshake) : handshake_(handshake) {
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                peers.push_back(socket);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onRead(socket); });
            }
        });
    }

    bool listen() {
        // Another test may hold the bridge port for a moment.
        return waitFor([this] { return server_.isListening() || server_.listen(QHostAddress::LocalHost, 8765); }, 10000);
    }

    std::function<void(QTcpSocket*)> afterHandshake;
    std::vector<QTcpSocket*> peers;

private:
    void onRead(QTcpSocket* socket) {
        if (handshake_ == Handshake::never || socket->property("upgraded").toBool()) {
            // Whatever the client says is dropped, or not even read.
            if (!socket->property("deaf").toBool()) socket->readAll();
            return;
        }
        request_ += socket->readAll();
        const qsizetype end = request_.indexOf("\r\n\r\n");
        if (end < 0) return;
        QByteArray key;
        for (const QByteArray& line : request_.left(end).split('\n'))
            if (line.toLower().startsWith("sec-websocket-key:")) key = line.mid(18).trimmed();
        request_.clear();
        const QByteArray accept =
            QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
        socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                      "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
        socket->setProperty("upgraded", true);
        if (afterHandshake) afterHandshake(socket);
    }

    Handshake handshake_;
    QTcpServer server_;
    QByteArray request_;
};

struct Events {
    int connects = 0, disconnects = 0, angles = 0;
    LidBridgeClient::Handlers handlers() {
        return {[this] { ++connects; }, [this] { ++disconnects; }, [this](double, double) { ++angles; }};
    }
};

// Keeps writing `unit` to the socket, a little at a time so the server's own
// buffer stays small, until `total` bytes are out or the client has gone.
void stream(QTcpSocket* socket, QByteArray unit, qint64 total) {
    auto sent = std::make_shared<qint64>(0);
    auto more = [socket, unit, total, sent] {
        while (*sent < total && socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 256 * 1024) {
            socket->write(unit);
            *sent += unit.size();
        }
    };
    QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

TEST(LidBridgeClientHostile, AHandshakeNeverAnsweredIsGivenUpAfterFiveSecondsAndRetried) {
    ensureApp();
    HostileServer server(HostileServer::Handshake::never);
    if (!server.listen()) GTEST_SKIP() << "port 8765 is taken here";
    lido::VirtualScheduler scheduler;
    Events got;
    LidBridgeClient client(scheduler, got.handlers());
    client.start();
    // (Other programs on this machine may connect to the bridge port too.)
    ASSERT_TRUE(waitFor([&] { return server.peers.size() >= 1; }, 5000));

    scheduler.advance(4990);
    waitFor([] { return false; }, 200);
    EXPECT_EQ(got.disconnects, 0);  // still waiting for the answer
    scheduler.advance(20);
    ASSERT_TRUE(waitFor([&] { return got.disconnects == 1; }, 3000));
    EXPECT_FALSE(client.connected());
    EXPECT_EQ(got.connects, 0);

    // The usual cycle goes on: another attempt 3 s later, given up in turn.
    const size_t peersBefore = server.peers.size();
    scheduler.advance(3000);
    ASSERT_TRUE(waitFor([&] { return server.peers.size() > peersBefore; }, 5000));
    scheduler.advance(4990);
    waitFor([] { return false; }, 200);
    EXPECT_EQ(got.disconnects, 1);
    scheduler.advance(20);
    ASSERT_TRUE(waitFor([&] { return got.disconnects == 2; }, 3000));
}

TEST(LidBridgeClientHostile, FloodsAndHugeFramesAreCutOffWithoutGrowing) {
    ensureApp();
    struct Case {
        const char* what;
        QByteArray header;  // sent once after the handshake
        QByteArray unit;    // then repeated
        qint64 total;
        bool deaf;          // the server reads nothing the client sends (its pongs)
    };
    QByteArray ping("\x89\x7d", 2);
    ping += QByteArray(125, 'p');
    QByteArray pings;
    for (int i = 0; i < 512; ++i) pings += ping;
    // A text frame announcing 500 MB (a 64-bit length), then its body.
    const QByteArray hugeFrame("\x81\x7f\x00\x00\x00\x00\x1d\xcd\x65\x00", 10);
    QByteArray bigMessage("\x01\x7e\x10\x00", 4);  // fragments of 4096 bytes that never end
    bigMessage += QByteArray(4096, 'a');
    QByteArray continuation("\x00\x7e\x10\x00", 4);
    continuation += QByteArray(4096, 'a');
    const Case cases[] = {
        {"a ping flood, the pongs read", {}, pings, qint64(400) << 20, false},
        {"a ping flood, the pongs never read", {}, pings, qint64(400) << 20, true},
        {"one 500 MB frame", hugeFrame, QByteArray(64 * 1024, 'x'), qint64(500) << 20, false},
        {"a message that never ends", bigMessage, continuation, qint64(400) << 20, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostileServer server(HostileServer::Handshake::answer);
        if (!server.listen()) GTEST_SKIP() << "port 8765 is taken here";
        server.afterHandshake = [&c](QTcpSocket* socket) {
            if (c.deaf) {
                socket->setProperty("deaf", true);
                socket->setReadBufferSize(4096);
            }
            socket->write(c.header);
            stream(socket, c.unit, c.total);
        };
        lido::VirtualScheduler scheduler;
        Events got;
        LidBridgeClient client(scheduler, got.handlers());
        const double before = residentMiB();
        double peak = before;
        QElapsedTimer clock;
        clock.start();
        client.start();
        // The client must let go within moments, not after reading it all.
        const bool lettingGo = waitFor([&] {
            peak = std::max(peak, residentMiB());
            return got.disconnects == 1;
        }, 5000);
        ASSERT_TRUE(lettingGo);
        EXPECT_LT(clock.elapsed(), 3000);
        EXPECT_LT(peak - before, 30.0) << "from " << before << " MiB";
        EXPECT_EQ(got.angles, 0);
        // And tries again on the usual cycle.
        const size_t peersBefore = server.peers.size();
        scheduler.advance(3000);
        ASSERT_TRUE(waitFor([&] { return server.peers.size() > peersBefore; }, 5000));
    }
}

}  // namespace
