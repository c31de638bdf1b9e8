/*
 * Implements the client's half of WebSocket as plain functions over byte arrays, with no socket of
 * its own. The handshake side builds the upgrade request around a random key and checks the
 * server's reply line by line against that key; the frame side builds masked client frames and
 * close payloads. FrameReader parses server frames incrementally: bytes accumulate in buffer_,
 * consumed_ marks where the next frame starts, fragments collect in message_ until a final frame,
 * and a breach clears everything and leaves the reader failed for good.
 */
#include "input/WebSocketProtocol.h"

#include <QCryptographicHash>
#include <QList>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QUrl>

#include <array>

namespace lido::websocket {

namespace {

constexpr QByteArrayView kAcceptSuffix = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The server proves it read the key by answering with the base64 of the SHA-1 of the key joined to
// this fixed suffix.
QByteArray expectedAccept(const QByteArray& key) {
    return QCryptographicHash::hash(key + kAcceptSuffix.toByteArray(), QCryptographicHash::Sha1).toBase64();
}

// Whether a comma-separated header value holds `token`, in any case.
bool hasToken(QByteArrayView value, QByteArrayView token) {
    // For example "keep-alive, Upgrade" holds "upgrade".
    for (const QByteArray& part : value.toByteArray().split(','))
        if (part.trimmed().compare(token, Qt::CaseInsensitive) == 0) return true;
    return false;
}

HandshakeReply refused(QString why) {
    HandshakeReply reply;
    reply.state = HandshakeReply::State::refused;
    reply.refusal = std::move(why);
    return reply;
}

quint64 bigEndian(const char* bytes, int count) {
    quint64 value = 0;
    // Most significant byte first: bytes 0x01 0x2C give 300.
    for (int i = 0; i < count; ++i) value = (value << 8) | static_cast<quint8>(bytes[i]);
    return value;
}

}  // namespace

QByteArray newHandshakeKey() {
    // Four 32-bit words make the 16 bytes, which base64 turns into 24 characters.
    std::array<quint32, 4> words;
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.data()), sizeof(words)).toBase64();
}

QByteArray handshakeRequest(const QUrl& url, const QByteArray& key) {
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    // An empty path becomes "/", and any query is kept after a '?'.
    if (target.isEmpty()) target = "/";
    if (url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    // The Host header always carries the port, 80 when the URL names none.
    const QByteArray host = url.host(QUrl::FullyEncoded).toLatin1() + ':' + QByteArray::number(url.port(80));
    return "GET " + target + " HTTP/1.1\r\nHost: " + host +
           "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
           "\r\nSec-WebSocket-Version: 13\r\n\r\n";
}

HandshakeReply readHandshakeReply(QByteArrayView received, const QByteArray& key) {
    const qsizetype end = received.indexOf(QByteArrayView("\r\n\r\n"));
    // Without the blank line the reply is incomplete, until 8192 bytes are in; a blank line ending
    // past that limit is refused too.
    if (end < 0 || end + 4 > kLargestReplyHeader) {
        if (received.size() >= kLargestReplyHeader) return refused(QStringLiteral("the handshake's answer is too long"));
        return {};
    }
    // Lines split on LF; trimming removes the CR of each CRLF.
    const QList<QByteArray> lines = received.first(end).toByteArray().split('\n');
    const QList<QByteArray> status = lines.front().trimmed().split(' ');
    // The status line must start with HTTP/1.1 and carry code 101.
    if (status.size() < 2 || !status[0].startsWith("HTTP/1.1") || status[1] != "101")
        return refused(QStringLiteral("the server did not switch to WebSocket"));
    bool upgrade = false, connection = false, accept = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype colon = line.indexOf(':');
        // Lines with no colon, or nothing before it, are skipped.
        if (colon <= 0) continue;
        const QByteArray name = line.first(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Header names compare in lower case; when a header repeats, its last value decides.
        if (name == "upgrade") upgrade = value.compare("websocket", Qt::CaseInsensitive) == 0;
        else if (name == "connection") connection = hasToken(value, "upgrade");
        else if (name == "sec-websocket-accept") accept = value == expectedAccept(key);
        else if (name == "sec-websocket-extensions" || name == "sec-websocket-protocol")
            return refused(QStringLiteral("the server chose an extension or subprotocol nobody asked for"));
    }
    if (!upgrade || !connection) return refused(QStringLiteral("the server did not upgrade the connection"));
    if (!accept) return refused(QStringLiteral("the server's Sec-WebSocket-Accept does not match"));
    HandshakeReply reply;
    reply.state = HandshakeReply::State::accepted;
    // Frames begin right after the blank line: a blank line found at 120 puts them at 124.
    reply.headerBytes = end + 4;
    return reply;
}

QByteArray clientFrame(Opcode opcode, QByteArrayView payload, quint32 mask) {
    QByteArray frame;
    // 14 is the largest header: 2 bytes, 8 of length and 4 of mask.
    frame.reserve(payload.size() + 14);
    frame += char(0x80 | quint8(opcode));
    const quint64 size = static_cast<quint64>(payload.size());
    // The length takes 7 bits below 126, else 126 plus 2 bytes up to 65535, else 127 plus 8 bytes;
    // 300 bytes gives 0xFE, 0x01, 0x2C, the 0x80 bit marking the frame as masked.
    if (size < 126) {
        frame += char(0x80 | size);
    } else if (size <= 0xFFFF) {
        frame += char(0x80 | 126);
        for (int shift = 8; shift >= 0; shift -= 8) frame += char((size >> shift) & 0xFF);
    } else {
        frame += char(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) frame += char((size >> shift) & 0xFF);
    }
    // The mask goes out most significant byte first, and payload byte i is XORed with key byte i
    // mod 4.
    const char key[4] = {char(mask >> 24), char(mask >> 16), char(mask >> 8), char(mask)};
    frame.append(key, 4);
    for (qsizetype i = 0; i < payload.size(); ++i) frame += char(payload[i] ^ key[i & 3]);
    return frame;
}

QByteArray closePayload(quint16 code, QByteArrayView reason) {
    QByteArray payload;
    payload += char(code >> 8);
    payload += char(code & 0xFF);
    // The reason is cut to 123 bytes so that with its two code bytes the payload fits the 125-byte
    // limit of a control frame.
    payload += reason.first(std::min<qsizetype>(reason.size(), 123));
    return payload;
}

CloseReason readClosePayload(QByteArrayView payload) {
    CloseReason close;
    // Under two bytes there is no code: kNoStatus and an empty reason.
    if (payload.size() < 2) return close;
    close.code = static_cast<quint16>(bigEndian(payload.data(), 2));
    close.reason = QString::fromUtf8(payload.sliced(2));
    return close;
}

bool isUtf8(QByteArrayView bytes) {
    // Stateless, so nothing carries over between calls, and hasError() reports any invalid
    // sequence.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

void FrameReader::append(QByteArrayView bytes) {
    // After a failure the reader takes nothing more.
    if (failed()) return;
    // Dropping what was consumed before appending keeps buffer_ to unread bytes.
    compact();
    buffer_.append(bytes);
}

void FrameReader::compact() {
    if (consumed_ == 0) return;
    buffer_.remove(0, consumed_);
    consumed_ = 0;
}

std::optional<FrameReader::Message> FrameReader::fail(quint16 code, const char* why) {
    failureCode_ = code;
    failure_ = why;
    // A nonzero failureCode_ makes failed() true; the buffers are emptied since nothing more will
    // be read.
    buffer_.clear();
    message_.clear();
    consumed_ = 0;
    return std::nullopt;
}

std::optional<FrameReader::Message> FrameReader::next() {
    while (!failed()) {
        const char* at = buffer_.constData() + consumed_;
        const qsizetype available = buffer_.size() - consumed_;
        // Each pass reads one frame; too few bytes returns nothing and leaves consumed_ in place
        // for the next call.
        if (available < 2) return std::nullopt;
        const quint8 first = static_cast<quint8>(at[0]);
        const quint8 second = static_cast<quint8>(at[1]);
        const bool fin = first & 0x80;
        const auto opcode = static_cast<Opcode>(first & 0x0F);
        const bool control = quint8(opcode) >= 0x8;
        const quint8 shortLength = second & 0x7F;
        if (first & 0x70) return fail(kProtocolError, "a frame with reserved bits set");
        // Frames from the server must be unmasked.
        if (second & 0x80) return fail(kProtocolError, "a masked frame from the server");
        switch (opcode) {
        case Opcode::continuation: case Opcode::text: case Opcode::binary:
        case Opcode::close: case Opcode::ping: case Opcode::pong: break;
        default: return fail(kProtocolError, "a frame of an unknown kind");
        }
        // Control frames must be unsplit and at most 125 bytes.
        if (control && (!fin || shortLength > 125)) return fail(kProtocolError, "a split or long control frame");

        // The header is 2, 4 or 10 bytes depending on the 7-bit length.
        const int header = 2 + (shortLength == 126 ? 2 : shortLength == 127 ? 8 : 0);
        if (available < header) return std::nullopt;
        const quint64 length = shortLength == 126 ? bigEndian(at + 2, 2)
                             : shortLength == 127 ? bigEndian(at + 2, 8) : shortLength;
        if (length >> 63) return fail(kProtocolError, "a frame length out of range");
        // Checked from the header alone: with a 1 MiB limit, a frame declaring 2 MiB fails as soon
        // as its 10 header bytes are in.
        if (length > static_cast<quint64>(largest_)) return fail(kTooBig, "a frame too large");
        if (available - header < static_cast<qsizetype>(length)) return std::nullopt;
        // The view points into buffer_ and is copied out before returning; consumed_ moves past
        // the whole frame.
        const QByteArrayView payload(at + header, static_cast<qsizetype>(length));
        consumed_ += header + static_cast<qsizetype>(length);

        // Control frames may arrive between fragments; they leave message_ and messageKind_
        // untouched.
        if (control) {
            if (opcode == Opcode::close) {
                if (payload.size() == 1) return fail(kProtocolError, "a close frame of one byte");
                if (payload.size() > 2 && !isUtf8(payload.sliced(2))) return fail(kNotUtf8, "a close reason not in UTF-8");
                return Message{Kind::close, payload.toByteArray()};
            }
            return Message{opcode == Opcode::ping ? Kind::ping : Kind::pong, payload.toByteArray()};
        }
        if (opcode == Opcode::continuation) {
            if (!messageKind_) return fail(kProtocolError, "a continuation with no message to continue");
        } else {
            if (messageKind_) return fail(kProtocolError, "a new message inside an unfinished one");
            messageKind_ = opcode == Opcode::text ? Kind::text : Kind::binary;
            message_.clear();
        }
        // The limit counts the whole message across all its fragments.
        if (message_.size() + payload.size() > largest_) return fail(kTooBig, "a message too large");
        message_.append(payload);
        // Not the last fragment: the loop reads the next frame.
        if (!fin) continue;
        const Kind kind = *messageKind_;
        messageKind_.reset();
        // Text is checked only when whole, since a fragment may end inside a character.
        if (kind == Kind::text && !isUtf8(message_)) return fail(kNotUtf8, "a text message not in UTF-8");
        return Message{kind, std::exchange(message_, {})};
    }
    return std::nullopt;
}

}  // namespace lido::websocket
