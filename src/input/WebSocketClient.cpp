/*
 * Speaks the client side of WebSocket over a TcpStream, moving through handshaking, open, closing
 * and closed. open() sends the handshake once TCP connects, collects the reply in handshake_ until
 * readHandshakeReply accepts it, then feeds every later byte to the FrameReader and turns its
 * messages into signals, answering pings and closes itself. finish() is the one place closed() is
 * emitted; onGone() and the checks on state_ keep it to once per open(). QPointer checks follow
 * the emits because a slot may delete the client.
 */
#include "input/WebSocketClient.h"

#include <QPointer>
#include <QRandomGenerator>
#include <QUrl>

namespace lido {

using namespace websocket;

WebSocketClient::WebSocketClient(qsizetype largestMessage, qint64 readChunkBytes, QObject* parent)
    : QObject(parent), reader_(largestMessage), largest_(largestMessage) {
    // The socket holds at most readChunkBytes unread, which bounds each read in onReadyRead().
    socket_.setReadBufferSize(readChunkBytes);
    connect(&socket_, &TcpStream::connected, this, &WebSocketClient::onConnected);
    connect(&socket_, &TcpStream::readyRead, this, &WebSocketClient::onReadyRead);
    connect(&socket_, &TcpStream::bytesWritten, this, &WebSocketClient::written);
    // Both ways the socket can end reach onGone(), which reports only an end not already reported.
    connect(&socket_, &TcpStream::disconnected, this, &WebSocketClient::onGone);
    connect(&socket_, &TcpStream::errorOccurred, this, &WebSocketClient::onGone);
}

WebSocketClient::~WebSocketClient() {
    // Cut from the socket first so nothing it emits while being torn down reaches this
    // half-destroyed client.
    socket_.disconnect(this);
    socket_.abort();
}

void WebSocketClient::open(const QUrl& url) {
    // A fresh reader forgets any failure or partial message left from an earlier connection.
    reader_ = FrameReader(largest_);
    handshake_.clear();
    state_ = State::handshaking;
    if (url.scheme() != QLatin1String("ws")) {
        // Reported like any connection that fails, once open() has returned.
        QMetaObject::invokeMethod(this, [this] {
            // Skipped when abort() or another end has already moved the state on.
            if (state_ == State::handshaking) finish(kConnectionLost, QStringLiteral("only ws: addresses are spoken"));
        }, Qt::QueuedConnection);
        return;
    }
    key_ = newHandshakeKey();
    request_ = handshakeRequest(url, key_);
    // A URL without a port dials 80.
    socket_.connectToHost(url.host(), static_cast<quint16>(url.port(80)));
}

void WebSocketClient::abort() {
    state_ = State::closed;
    socket_.abort();
}

void WebSocketClient::onConnected() {
    if (state_ == State::handshaking) socket_.write(request_);
}

void WebSocketClient::onReadyRead() {
    QPointer<WebSocketClient> self(this);
    // With no read limit set, up to 65536 bytes are taken per turn; bytes arriving while closing
    // or closed are discarded.
    const QByteArray bytes = socket_.read(socket_.readBufferSize() > 0 ? socket_.readBufferSize() : 65536);
    if (state_ == State::handshaking) {
        handshake_ += bytes;
        if (!readHandshake() || !self) return;
    } else if (state_ == State::open) {
        reader_.append(bytes);
        if (!readFrames() || !self) return;
    }
    emit dataRead();
}

bool WebSocketClient::readHandshake() {
    const HandshakeReply reply = readHandshakeReply(handshake_, key_);
    switch (reply.state) {
    case HandshakeReply::State::incomplete:
        return true;
    case HandshakeReply::State::refused:
        // Closing first: the abort's own disconnect must not report the end too.
        state_ = State::closing;
        socket_.abort();
        finish(kConnectionLost, reply.refusal);
        return false;
    case HandshakeReply::State::accepted:
        break;
    }
    // Bytes after the header's blank line already belong to frames, e.g. headerBytes 129 of 200
    // received leaves 71 for the reader.
    reader_.append(QByteArrayView(handshake_).sliced(reply.headerBytes));
    handshake_.clear();
    state_ = State::open;
    QPointer<WebSocketClient> self(this);
    emit opened();
    // A slot for opened() may abort or delete the client; frames are read only while it is still
    // open.
    if (!self || state_ != State::open) return false;
    return readFrames();
}

bool WebSocketClient::readFrames() {
    QPointer<WebSocketClient> self(this);
    while (std::optional<FrameReader::Message> message = reader_.next()) {
        switch (message->kind) {
        case FrameReader::Kind::text: emit textReceived(message->payload); break;
        case FrameReader::Kind::binary: emit binaryReceived(message->payload); break;
        // A ping is answered with a pong carrying the same payload.
        case FrameReader::Kind::ping: send(Opcode::pong, message->payload); break;
        case FrameReader::Kind::pong: break;
        case FrameReader::Kind::close: {
            const CloseReason close = readClosePayload(message->payload);
            closeWith(close.code, close.reason, true);
            return false;
        }
        }
        // Any slot may have closed or deleted the client, and reading stops then.
        if (!self || state_ != State::open) return false;
    }
    if (reader_.failed()) {
        // A breach found by the reader closes with the reader's code and reason.
        closeWith(reader_.failureCode(), QString::fromLatin1(reader_.failure()), false);
        return false;
    }
    return true;
}

void WebSocketClient::send(Opcode opcode, QByteArrayView payload) {
    // Each frame gets a fresh random mask.
    socket_.write(clientFrame(opcode, payload, QRandomGenerator::global()->generate()));
}

void WebSocketClient::closeWith(quint16 code, const QString& reason, bool echo) {
    // An answer to the server's close repeats its code; a close of our own
    // says why.
    if (echo) send(Opcode::close, code == kNoStatus ? QByteArray() : closePayload(code, {}));
    else send(Opcode::close, closePayload(code, reason.toUtf8()));
    // Set before the socket closes, so its disconnected() does not count as a lost connection;
    // finish() then marks the client closed.
    state_ = State::closing;
    socket_.disconnectFromHost();
    finish(code, reason);
}

void WebSocketClient::onGone() {
    // Only an end not yet reported counts as a lost connection.
    if (state_ == State::handshaking || state_ == State::open) finish(kConnectionLost, socket_.errorString());
}

void WebSocketClient::finish(quint16 code, const QString& reason) {
    state_ = State::closed;
    emit closed(code, reason);
}

}  // namespace lido
