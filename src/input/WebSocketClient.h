#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "input/TcpStream.h"

#include "input/WebSocketProtocol.h"

class QUrl;

namespace lido {

// A listening WebSocket client for plain ws: addresses, on a TCP socket. It
// answers pings and closes as the protocol asks and sends nothing else.
// Reading is bounded: the socket buffers at most `readChunkBytes`, and a
// frame or message over `largestMessage` ends the connection from its header.
//
// (A small client of our own rather than Qt's: Qt's loads the TLS libraries
// when the socket is created, even for an unencrypted address, which costs a
// few megabytes of memory for as long as the program runs.) The address must
// be numeric: the one it dials is the loopback address.
class WebSocketClient : public QObject {
    Q_OBJECT
public:
    WebSocketClient(qsizetype largestMessage, qint64 readChunkBytes, QObject* parent = nullptr);
    ~WebSocketClient() override;

    // Connects and shakes hands; ends in opened() or closed().
    void open(const QUrl& url);
    // Drops the connection at once, with no signal.
    void abort();

    bool isOpen() const { return state_ == State::open; }
    qint64 bytesToWrite() const { return socket_.bytesToWrite(); }
    TcpStream& socket() { return socket_; }

signals:
    void opened();
    void textReceived(const QByteArray& utf8);
    void binaryReceived(const QByteArray& bytes);
    // After each turn of reading from the socket.
    void dataRead();
    void written();
    // Once per open(), however it ends. `code` is the server's close code, or
    // the client's own when it ended the connection for a breach of the
    // protocol, or kConnectionLost when the connection just went away.
    void closed(quint16 code, const QString& reason);

private:
    enum class State { idle, handshaking, open, closing, closed };

    void onConnected();
    void onReadyRead();
    void onGone();
    bool readHandshake();
    bool readFrames();
    void send(websocket::Opcode opcode, QByteArrayView payload);
    void closeWith(quint16 code, const QString& reason, bool echo);
    void finish(quint16 code, const QString& reason);

    TcpStream socket_;
    websocket::FrameReader reader_;
    State state_ = State::idle;
    QByteArray key_;
    QByteArray request_;
    QByteArray handshake_;
    qsizetype largest_;
};

}  // namespace lido
