// The bridge client's TCP stream against Qt's own server on loopback.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include "QtTestApp.h"
#include "input/TcpStream.h"

namespace {

using lido::TcpStream;
using lido::test::waitFor;

// Counts each signal and sums bytesWritten. It is built right after the stream, so signals caused
// by the first call are seen.
struct Signals {
    int connected = 0, errors = 0, disconnected = 0;
    qint64 written = 0;
    explicit Signals(TcpStream& stream) {
        QObject::connect(&stream, &TcpStream::connected, [this] { ++connected; });
        QObject::connect(&stream, &TcpStream::errorOccurred, [this] { ++errors; });
        QObject::connect(&stream, &TcpStream::disconnected, [this] { ++disconnected; });
        QObject::connect(&stream, &TcpStream::bytesWritten, [this](qint64 n) { written += n; });
    }
};

// Deterministic test bytes. The i / 251 term shifts the sequence, so unlike i * 7 alone it does
// not repeat every 256 bytes, and a lost or reordered chunk breaks equality.
QByteArray pattern(int size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}

TEST(TcpStream, FailsToConnectFromTheEventLoopWithTheReason) {
    lido::test::ensureInputApp();
    // Listening on port 0 picks a free port; leaving the scope closes the server, so that port
    // refuses connections.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        closedPort = probe.serverPort();
    }
    const struct {
        const char* address;
        quint16 port;
        const char* error;
    } cases[] = {
        {"127.0.0.1", closedPort, "Connection refused"},
        {"localhost", closedPort, "Host not found"},  // names are never looked up
        {"", closedPort, "Host not found"},
    };
    for (const auto& c : cases) {
        TcpStream stream;
        Signals seen(stream);
        stream.connectToHost(QString::fromLatin1(c.address), c.port);
        // connectToHost must not report failure synchronously; the error arrives only from the
        // event loop.
        EXPECT_EQ(seen.errors, 0) << c.address << ": reported before the call returned";
        ASSERT_TRUE(waitFor([&] { return seen.errors > 0; })) << c.address;
        EXPECT_EQ(stream.errorString().toStdString(), c.error) << c.address;
        EXPECT_EQ(seen.connected, 0);
        EXPECT_FALSE(stream.isConnected());
        // A stream that never connected refuses writes with -1.
        EXPECT_EQ(stream.write("x"), -1);
    }
}

TEST(TcpStream, CarriesBytesBothWaysInBoundedReadsUntilThePeerCloses) {
    lido::test::ensureInputApp();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    TcpStream stream;
    // A read buffer of 4096 bounds what one readyRead can offer, which largestRead checks below,
    // even though read asks for up to 1 MiB.
    stream.setReadBufferSize(4096);
    Signals seen(stream);
    QByteArray received;
    qint64 largestRead = 0;
    QObject::connect(&stream, &TcpStream::readyRead, [&] {
        largestRead = std::max(largestRead, stream.bytesAvailable());
        received += stream.read(1 << 20);
    });
    stream.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort());
    const QByteArray up = pattern(300 * 1024);
    // Written before the connection is up, all 300 KiB are queued and the full size is returned.
    EXPECT_EQ(stream.write(up), up.size());  // queued while connecting
    ASSERT_TRUE(waitFor([&] { return seen.connected == 1 && server.hasPendingConnections(); }));
    QPointer<QTcpSocket> peer = server.nextPendingConnection();

    QByteArray arrived;
    ASSERT_TRUE(waitFor([&] {
        arrived += peer->readAll();
        return arrived.size() >= up.size();
    }, 10000));
    EXPECT_EQ(arrived, up);
    // The bytesWritten totals must add up to the whole upload, leaving nothing queued.
    ASSERT_TRUE(waitFor([&] { return seen.written == up.size(); }));
    EXPECT_EQ(stream.bytesToWrite(), 0);

    const QByteArray down = pattern(20000);
    peer->write(down);
    peer->flush();
    ASSERT_TRUE(waitFor([&] { return received.size() >= down.size(); }));
    EXPECT_EQ(received, down);
    EXPECT_LE(largestRead, 4096);
    EXPECT_GT(largestRead, 0);

    peer->close();
    ASSERT_TRUE(waitFor([&] { return seen.disconnected > 0; }));
    // Extra event processing after the first disconnected lets any duplicate signal arrive before
    // counting.
    QCoreApplication::processEvents();
    EXPECT_EQ(seen.disconnected, 1);
    EXPECT_EQ(seen.errors, 0);
    EXPECT_FALSE(stream.isConnected());
}

TEST(TcpStream, ClosingFlushesWhatWaitsAndAbortDropsItSilently) {
    lido::test::ensureInputApp();
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    // The same 2 MiB write is ended both ways. disconnectFromHost must deliver every byte and
    // signal disconnected once; abort must discard the rest without that signal. The abort case
    // relies on 2 MiB not all leaving before the call.
    for (const bool abort : {false, true}) {
        TcpStream stream;
        Signals seen(stream);
        stream.connectToHost(QStringLiteral("127.0.0.1"), server.serverPort());
        ASSERT_TRUE(waitFor([&] { return seen.connected == 1 && server.hasPendingConnections(); }));
        QPointer<QTcpSocket> peer = server.nextPendingConnection();
        const QByteArray last = pattern(2 * 1024 * 1024);
        stream.write(last);
        if (abort) stream.abort();
        else stream.disconnectFromHost();
        QByteArray arrived;
        const bool ended = waitFor([&] {
            arrived += peer->readAll();
            return peer->state() != QAbstractSocket::ConnectedState;
        }, 10000);
        // A final read collects bytes that arrived together with the close.
        arrived += peer->readAll();
        EXPECT_TRUE(ended) << "abort " << abort;
        if (abort) {
            EXPECT_LT(arrived.size(), last.size());
            EXPECT_EQ(seen.disconnected, 0);
        } else {
            EXPECT_EQ(arrived, last);
            EXPECT_EQ(seen.disconnected, 1);
        }
        // Neither way of ending counts as an error.
        EXPECT_EQ(seen.errors, 0);
    }
}

}  // namespace
