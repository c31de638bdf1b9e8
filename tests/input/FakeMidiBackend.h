#pragma once

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "input/MidiBackend.h"

namespace lido::test {

// The MIDI service as a test arranges it: ports come and go when the test
// says, and each message is delivered as raw bytes on a thread of its own,
// as a port's thread would. The state lives in a shared part the test keeps
// after handing the backend to the controller.
class FakeMidiBackend final : public MidiBackend {
public:
    struct State {
        AccessResult access{Access::Granted, {}};
        std::vector<std::string> present;
        std::vector<std::string> unopenable;
        std::mutex mutex;
        std::map<std::string, MessageCallback> open;
        std::vector<std::string> closed;  // in closing order

        // Delivers one message from the port's own thread; false when the
        // port is not open.
        bool send(const std::string& port, std::vector<uint8_t> bytes) {
            MessageCallback callback;
            {
                std::lock_guard lock(mutex);
                const auto it = open.find(port);
                if (it == open.end()) return false;
                callback = it->second;
            }
            std::thread portThread([&] { callback(bytes.data(), bytes.size(), 0.001); });
            portThread.join();
            return true;
        }
        bool isOpen(const std::string& port) {
            std::lock_guard lock(mutex);
            return open.contains(port);
        }
        void unplug(const std::string& port) { std::erase(present, port); }
    };

    explicit FakeMidiBackend(std::shared_ptr<State> state) : state_(std::move(state)) {}

    AccessResult requestAccess() override { return state_->access; }
    std::vector<std::string> inputPorts() override { return state_->present; }
    bool openInput(const std::string& port, MessageCallback callback, std::string& error) override {
        if (std::find(state_->unopenable.begin(), state_->unopenable.end(), port) != state_->unopenable.end()) {
            error = "busy";
            return false;
        }
        std::lock_guard lock(state_->mutex);
        state_->open[port] = std::move(callback);
        return true;
    }
    void closeInput(const std::string& port) override {
        std::lock_guard lock(state_->mutex);
        if (state_->open.erase(port)) state_->closed.push_back(port);
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace lido::test
