// The WebSocket client's protocol: the handshake's answer, the server's
// frames however they are cut into reads, and the frames the client writes.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QUrl>

#include <vector>

#include "input/WebSocketProtocol.h"

namespace {

using namespace lido::websocket;

// The sample key that the good Sec-WebSocket-Accept below answers; all handshake cases check
// against it.
const QByteArray kKey = "dGhlIHNhbXBsZSBub25jZQ==";

// Builds the status line, the header lines, and the empty line that ends the reply.
QByteArray reply(const QByteArray& status, const QByteArray& headers) {
    return status + "\r\n" + headers + "\r\n";
}

TEST(WebSocketHandshake, TheAnswerIsCheckedAgainstTheKey) {
    // The example exchange from the protocol's definition.
    const QByteArray good = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n";
    const QByteArray upgrade = "Upgrade: websocket\r\nConnection: Upgrade\r\n";
    // Header names match in any case, and Connection may list several tokens. A reply without its
    // blank ending line is incomplete, while a wrong status, a wrong or missing accept, a missing
    // Upgrade or an unrequested extension is refused. A header longer than kLargestReplyHeader is
    // refused instead of waiting for more.
    struct Case {
        const char* what;
        QByteArray received;
        HandshakeReply::State state;
    } cases[] = {
        {"accepted", reply("HTTP/1.1 101 Switching Protocols", upgrade + good), HandshakeReply::State::accepted},
        {"headers in any case, Connection a list",
         reply("HTTP/1.1 101 OK", "UPGRADE: WebSocket\r\nconnection: keep-alive, upgrade\r\n" + good),
         HandshakeReply::State::accepted},
        {"not yet ended", "HTTP/1.1 101 Switching Protocols\r\n" + upgrade, HandshakeReply::State::incomplete},
        {"a plain web page", reply("HTTP/1.1 200 OK", "Content-Length: 0\r\n"), HandshakeReply::State::refused},
        {"the wrong accept", reply("HTTP/1.1 101 Switching", upgrade + "Sec-WebSocket-Accept: xxxx\r\n"),
         HandshakeReply::State::refused},
        {"no accept", reply("HTTP/1.1 101 Switching", upgrade), HandshakeReply::State::refused},
        {"no upgrade", reply("HTTP/1.1 101 Switching", "Connection: Upgrade\r\n" + good), HandshakeReply::State::refused},
        {"an extension nobody asked for",
         reply("HTTP/1.1 101 Switching", upgrade + good + "Sec-WebSocket-Extensions: permessage-deflate\r\n"),
         HandshakeReply::State::refused},
        {"a header that never ends", "HTTP/1.1 101 Switching\r\nX: " + QByteArray(kLargestReplyHeader, 'a'),
         HandshakeReply::State::refused},
    };
    for (const Case& c : cases) {
        const HandshakeReply r = readHandshakeReply(c.received, kKey);
        EXPECT_EQ(r.state, c.state) << c.what << ": " << r.refusal.toStdString();
        // Every refusal must carry a reason.
        if (c.state == HandshakeReply::State::refused) {
            EXPECT_FALSE(r.refusal.isEmpty()) << c.what;
        }
    }
    // The frames that came with the answer are where headerBytes says.
    const QByteArray withFrame = reply("HTTP/1.1 101 Switching Protocols", upgrade + good) + "\x81\x02hi";
    // headerBytes is the length up to and including the blank line, so mid() from it leaves the
    // frame that arrived in the same read.
    EXPECT_EQ(withFrame.mid(readHandshakeReply(withFrame, kKey).headerBytes), "\x81\x02hi");
}

TEST(WebSocketHandshake, TheRequestAsksForVersion13AtThePath) {
    // A URL with no path becomes GET /, and the Host header carries the port.
    const QByteArray request = handshakeRequest(QUrl("ws://127.0.0.1:8765"), kKey);
    EXPECT_TRUE(request.startsWith("GET / HTTP/1.1\r\nHost: 127.0.0.1:8765\r\n"));
    EXPECT_TRUE(request.contains("\r\nSec-WebSocket-Key: " + kKey + "\r\n"));
    EXPECT_TRUE(request.contains("\r\nSec-WebSocket-Version: 13\r\n"));
    EXPECT_TRUE(request.endsWith("\r\n\r\n"));
    EXPECT_FALSE(request.contains("Origin"));
    // A line break in the path cannot add a header.
    const QByteArray odd = handshakeRequest(QUrl("ws://127.0.0.1:8765/a%0D%0AX: y"), kKey);
    // The percent-encoded CR LF stays encoded and the space becomes %20, so the request line
    // remains one line.
    EXPECT_TRUE(odd.startsWith("GET /a%0D%0AX:%20y HTTP/1.1\r\n")) << odd.toStdString();
    // Each key is fresh and decodes to 16 bytes.
    EXPECT_NE(newHandshakeKey(), newHandshakeKey());
    EXPECT_EQ(QByteArray::fromBase64(newHandshakeKey()).size(), 16);
}

// Holds the messages in arrival order and the reader's failure code, which is 0 when reading did
// not fail.
struct Read {
    std::vector<FrameReader::Message> messages;
    quint16 failure = 0;
};

Read readAll(const QByteArray& stream, qsizetype piece) {
    // 64 is the size the over-limit cases exceed; a payload of exactly 64 bytes is still accepted.
    FrameReader reader(64);
    Read got;
    // Feeds the stream in slices of piece bytes, the last one shorter, and drains every complete
    // message after each slice, so a message split across slices must still come out whole.
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        reader.append(QByteArrayView(stream).sliced(at, std::min(piece, stream.size() - at)));
        while (auto m = reader.next()) got.messages.push_back(*m);
    }
    got.failure = reader.failureCode();
    return got;
}

// Control frames between fragments come out at once, so the ping comes before the text it
// interrupts. Fragments totalling over 64 (40 + 40 = 80) fail with kTooBig even though each is
// under the limit. UTF-8 is checked on the whole message, so a character split between fragments
// is accepted.
TEST(WebSocketFrames, MessagesComeWholeHoweverTheStreamIsCut) {
    using K = FrameReader::Kind;
    struct Case {
        const char* what;
        QByteArray stream;
        std::vector<std::pair<K, QByteArray>> messages;
        quint16 failure;
    } cases[] = {
        {"a text frame", QByteArray("\x81\x05hello", 7), {{K::text, "hello"}}, 0},
        {"an empty text frame", QByteArray("\x81\x00", 2), {{K::text, ""}}, 0},
        {"a 16-bit length", QByteArray("\x82\x7e\x00\x40", 4) + QByteArray(64, 'b'), {{K::binary, QByteArray(64, 'b')}}, 0},
        {"fragments with a ping between", QByteArray("\x01\x02he\x89\x01p\x80\x03llo", 12),
         {{K::ping, "p"}, {K::text, "hello"}}, 0},
        {"a close with code and reason", QByteArray("\x88\x05\x03\xe8" "bye", 7), {{K::close, QByteArray("\x03\xe8" "bye", 5)}}, 0},
        {"a masked frame", QByteArray("\x81\x81" "abcd" "\x00", 7), {}, kProtocolError},
        {"reserved bits", QByteArray("\xc1\x01" "a", 3), {}, kProtocolError},
        {"an unknown opcode", QByteArray("\x83\x00", 2), {}, kProtocolError},
        {"a continuation of nothing", QByteArray("\x80\x01" "a", 3), {}, kProtocolError},
        {"a message inside a message", QByteArray("\x01\x01" "a\x81\x01" "b", 6), {}, kProtocolError},
        {"a split ping", QByteArray("\x09\x00", 2), {}, kProtocolError},
        {"a long ping", QByteArray("\x89\x7e\x00\x80", 4), {}, kProtocolError},
        {"a close of one byte", QByteArray("\x88\x01\x03", 3), {}, kProtocolError},
        {"a frame over the limit, refused from its header", QByteArray("\x82\x7f\x00\x00\x00\x00\x1d\xcd\x65\x00", 10),
         {}, kTooBig},
        {"a 64-bit length out of range", QByteArray("\x82\x7f\x80\x00\x00\x00\x00\x00\x00\x01", 10), {}, kProtocolError},
        {"fragments adding up over the limit", QByteArray("\x01\x28", 2) + QByteArray(40, 'a') + "\x80\x28" + QByteArray(40, 'a'),
         {}, kTooBig},
        {"text not in UTF-8", QByteArray("\x81\x02\xff\xfe", 4), {}, kNotUtf8},
        {"UTF-8 cut between fragments", QByteArray("\x01\x01\xc3\x80\x01\xa9", 6), {{K::text, "\xc3\xa9"}}, 0},
    };
    for (const Case& c : cases) {
        // Each stream is cut into single bytes, threes and one whole piece, and the results must
        // not depend on the cut.
        for (qsizetype piece : {qsizetype(1), qsizetype(3), c.stream.size()}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            const Read got = readAll(c.stream, piece);
            EXPECT_EQ(got.failure, c.failure);
            // ASSERT stops comparing when the counts differ, so the indexing below stays in range.
            ASSERT_EQ(got.messages.size(), c.messages.size());
            for (size_t i = 0; i < c.messages.size(); ++i) {
                EXPECT_EQ(got.messages[i].kind, c.messages[i].first);
                EXPECT_EQ(got.messages[i].payload, c.messages[i].second);
            }
        }
    }
}

TEST(WebSocketFrames, TheClientsFramesAreMaskedAndSized) {
    // The sizes sit on both sides of the length-field boundaries: up to 125 needs no extra length
    // bytes, 126 to 65535 need two, and 65536 needs eight.
    for (qsizetype size : {0, 5, 125, 126, 65535, 65536}) {
        const QByteArray payload(size, 'z');
        const QByteArray frame = clientFrame(Opcode::pong, payload, 0x01020304);
        // 0x8A is a final pong frame.
        EXPECT_EQ(quint8(frame[0]), 0x8A) << size;
        // The top bit of the second byte marks the frame as masked.
        EXPECT_TRUE(quint8(frame[1]) & 0x80) << size;
        const int lengthBytes = size < 126 ? 0 : size <= 0xFFFF ? 2 : 8;
        // For example, size 126 gives 2 header + 2 length + 4 mask + 126 = 134 bytes.
        ASSERT_EQ(frame.size(), 2 + lengthBytes + 4 + size) << size;
        const QByteArray mask = frame.mid(2 + lengthBytes, 4);
        // The mask 0x01020304 is written most significant byte first.
        EXPECT_EQ(mask, QByteArray("\x01\x02\x03\x04", 4));
        QByteArray unmasked = frame.mid(2 + lengthBytes + 4);
        // XOR with the mask byte at i mod 4 restores the payload.
        for (qsizetype i = 0; i < unmasked.size(); ++i) unmasked[i] = char(unmasked[i] ^ mask[i & 3]);
        EXPECT_EQ(unmasked, payload) << size;
    }
    // A close payload round-trips its code and reason, and an empty one reads as kNoStatus.
    const CloseReason close = readClosePayload(closePayload(kTooBig, "too big"));
    EXPECT_EQ(close.code, kTooBig);
    EXPECT_EQ(close.reason, "too big");
    EXPECT_EQ(readClosePayload({}).code, kNoStatus);
}

}  // namespace
