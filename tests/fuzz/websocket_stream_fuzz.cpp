// What a server on the bridge's address sends a WebSocket client: the
// handshake's answer (first byte even) or frames (first byte odd), the frames
// arriving in pieces whose size the second byte gives.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "input/WebSocketProtocol.h"

using namespace lido::websocket;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first two input bytes pick the mode and the piece size, so the stream under test starts
    // at byte 2 and inputs shorter than two bytes are skipped.
    const QByteArrayView stream(reinterpret_cast<const char*>(data) + 2, static_cast<qsizetype>(size - 2));
    if (data[0] % 2 == 0) {
        // An accepted reply must report a header length of at least 4 bytes that fits both within
        // the stream and under kLargestReplyHeader, and a refused reply must carry a reason.
        const HandshakeReply reply = readHandshakeReply(stream, "dGhlIHNhbXBsZSBub25jZQ==");
        if (reply.state == HandshakeReply::State::accepted &&
            (reply.headerBytes < 4 || reply.headerBytes > stream.size() || reply.headerBytes > kLargestReplyHeader))
            std::abort();
        if (reply.state == HandshakeReply::State::refused && reply.refusal.isEmpty()) std::abort();
        return 0;
    }
    constexpr qsizetype kLargest = 256;
    FrameReader reader(kLargest);
    // Pieces are 1 to 64 bytes long (data[1] = 70 gives 1 + 6 = 7), so frames are cut at arbitrary
    // points and the reader must hold partial frames across appends.
    const qsizetype piece = 1 + data[1] % 64;
    for (qsizetype at = 0; at < stream.size(); at += piece) {
        reader.append(stream.sliced(at, std::min(piece, stream.size() - at)));
        // Messages are drained after each piece: none may exceed the reader's 256-byte limit, text
        // must be valid UTF-8, and any other kind must stay within 125 bytes.
        while (const auto message = reader.next()) {
            if (message->payload.size() > kLargest) std::abort();
            if (message->kind == FrameReader::Kind::text && !isUtf8(message->payload)) std::abort();
            if (message->kind != FrameReader::Kind::text && message->kind != FrameReader::Kind::binary &&
                message->payload.size() > 125)
                std::abort();
        }
        // Once the reader has failed, its code must be one of the three closing reasons and next()
        // must yield nothing more.
        if (reader.failed()) {
            const quint16 code = reader.failureCode();
            if (code != kProtocolError && code != kTooBig && code != kNotUtf8) std::abort();
            if (reader.next()) std::abort();
            return 0;
        }
    }
    return 0;
}
