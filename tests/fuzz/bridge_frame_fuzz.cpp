// A text frame from whatever answers on the bridge's address.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "input/BridgeFrame.h"

// Any bytes form one frame. The fuzzer aborts if the parsed angle is non-finite or beyond ±1e6, or
// if a frame has neither an angle nor an error message.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const lido::BridgeFrame frame = lido::parseBridgeFrame(text);
    if (frame.angle && (!std::isfinite(*frame.angle) || std::fabs(*frame.angle) > 1e6)) std::abort();
    if (!frame.angle && frame.error.isEmpty()) std::abort();
    return 0;
}
