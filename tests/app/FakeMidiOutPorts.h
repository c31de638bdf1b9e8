#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "output/MidiOutPorts.h"

namespace lido::test {

// The system's MIDI outputs as a test arranges them: destinations come and
// go when the test says, and every message sent lands, as hex text, in the
// list of the port it went to ("virtual" or a destination's value). The
// state lives in a part the test keeps after the controller took the ports.
class FakeMidiOutPorts final : public MidiOutPorts {
public:
    struct State {
        std::vector<Destination> present{{"jack:synth:in", "synth:in (JACK)"}, {"jack:drums:in", "drums:in (JACK)"}};
        bool virtualAvailable = true;
        std::string open;  // the port open now; empty when none
        std::string chosen;
        std::map<std::string, std::vector<std::string>> received;
        bool wasLost = false;

        bool has(const std::string& value) const {
            for (const auto& d : present)
                if (d.value == value) return true;
            return false;
        }
        void unplug(const std::string& value) { std::erase_if(present, [&](const auto& d) { return d.value == value; }); }
        std::vector<std::string> take(const std::string& port) { return std::exchange(received[port], {}); }
    };

    explicit FakeMidiOutPorts(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::vector<Destination> destinations() override { return state_->present; }
    bool open(const std::string& value, std::string& error) override {
        close();
        state_->chosen = value;
        if (!available(value)) {
            error = "not there";
            return false;
        }
        state_->open = value;
        return true;
    }
    void close() override {
        state_->open.clear();
        state_->chosen.clear();
    }
    bool isOpen() const override { return !state_->open.empty(); }
    Change check() override {
        if (state_->chosen.empty()) return Change::None;
        if (!state_->open.empty() && !available(state_->open)) {
            state_->open.clear();
            return Change::Lost;
        }
        if (state_->open.empty() && available(state_->chosen)) {
            state_->open = state_->chosen;
            return Change::Returned;
        }
        return Change::None;
    }
    void send(const uint8_t* bytes, size_t size) override {
        if (state_->open.empty()) return;
        std::string text;
        char two[4];
        for (size_t i = 0; i < size; ++i) {
            std::snprintf(two, sizeof two, "%02X", bytes[i]);
            text += (i ? " " : "") + std::string(two);
        }
        state_->received[state_->open].push_back(text);
    }

private:
    bool available(const std::string& value) const {
        return value == kVirtual ? state_->virtualAvailable : state_->has(value);
    }

    std::shared_ptr<State> state_;
};

}  // namespace lido::test
