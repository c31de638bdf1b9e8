#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

class QUrl;

namespace lido {

// The client's side of the WebSocket protocol (version 13) over a plain TCP
// stream, without the socket: the opening handshake, the frames a server
// sends, and the few frames a client answers with. No extensions and no
// subprotocols are asked for, so none may be used.

namespace websocket {

enum class Opcode : quint8 { continuation = 0x0, text = 0x1, binary = 0x2, close = 0x8, ping = 0x9, pong = 0xA };

// Close codes the client itself sends or reports.
constexpr quint16 kNormalClosure = 1000;
constexpr quint16 kGoingAway = 1001;
constexpr quint16 kProtocolError = 1002;
constexpr quint16 kNoStatus = 1005;
constexpr quint16 kConnectionLost = 1006;
constexpr quint16 kNotUtf8 = 1007;
constexpr quint16 kTooBig = 1009;

// A fresh Sec-WebSocket-Key: 16 random bytes in base64.
QByteArray newHandshakeKey();
// The GET request that asks `url`'s server to switch to WebSocket. No Origin
// is sent: the client is not a web page.
QByteArray handshakeRequest(const QUrl& url, const QByteArray& key);

struct HandshakeReply {
    enum class State { incomplete, accepted, refused } state = State::incomplete;
    qsizetype headerBytes = 0;  // where the frames begin, once accepted
    QString refusal;
};
// Reads the server's answer from the first bytes it sent. A header longer
// than kLargestReplyHeader is refused without waiting for its end.
constexpr qsizetype kLargestReplyHeader = 8192;
HandshakeReply readHandshakeReply(QByteArrayView received, const QByteArray& key);

// One masked frame from the client, FIN set.
QByteArray clientFrame(Opcode opcode, QByteArrayView payload, quint32 mask);
// A close frame's payload: the code, then the reason.
QByteArray closePayload(quint16 code, QByteArrayView reason);

// The server's frames, read as they arrive, put back together into messages.
// A frame or a message larger than `largestMessage` is refused from its
// header, before its body arrives, so the reader never holds more than one
// such frame plus what was appended last.
class FrameReader {
public:
    enum class Kind { text, binary, close, ping, pong };
    struct Message {
        Kind kind;
        QByteArray payload;
    };

    explicit FrameReader(qsizetype largestMessage) : largest_(largestMessage) {}

    void append(QByteArrayView bytes);
    // The next whole message or control frame, once it has arrived. Nothing
    // after a breach of the protocol: failed() then says why.
    std::optional<Message> next();

    bool failed() const { return failureCode_ != 0; }
    quint16 failureCode() const { return failureCode_; }
    const char* failure() const { return failure_; }

private:
    std::optional<Message> fail(quint16 code, const char* why);
    void compact();

    qsizetype largest_;
    QByteArray buffer_;
    qsizetype consumed_ = 0;
    QByteArray message_;
    std::optional<Kind> messageKind_;
    quint16 failureCode_ = 0;
    const char* failure_ = "";
};

// A close frame's code and reason; the code is kNoStatus when it has none.
struct CloseReason {
    quint16 code = kNoStatus;
    QString reason;
};
CloseReason readClosePayload(QByteArrayView payload);

bool isUtf8(QByteArrayView bytes);

}  // namespace websocket
}  // namespace lido
