#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lido {

// The system's MIDI service, seen as a list of input ports that can be
// opened by name. Every call is made from the UI thread; message callbacks
// arrive on the backend's own thread.
class MidiBackend {
public:
    // One raw message as the port delivered it, and the seconds since the
    // previous message on that port. Called on the backend's thread.
    using MessageCallback = std::function<void(const uint8_t* bytes, size_t size, double deltaSeconds)>;

    enum class Access {
        Granted,
        Unavailable,  // the system has no MIDI service
        Denied,       // the service exists but refused us
    };
    struct AccessResult {
        Access access = Access::Unavailable;
        std::string error;  // why, when denied
    };

    virtual ~MidiBackend() = default;

    // Connects to the MIDI service; the other calls do nothing until this
    // has granted access.
    virtual AccessResult requestAccess() = 0;
    // Names of the input ports present now, each unique.
    virtual std::vector<std::string> inputPorts() = 0;
    // Starts delivering the port's messages to callback. False, with the
    // reason in error, when the port cannot be opened.
    virtual bool openInput(const std::string& port, MessageCallback callback, std::string& error) = 0;
    // Stops delivering; when it returns, the port's callback is not running
    // and will not run again. Unknown ports are ignored.
    virtual void closeInput(const std::string& port) = 0;
};

}  // namespace lido
