// OSC out to a listener on the loopback address: the messages a patch
// receives, decoded by liblo, and their rate per address.
#include <gtest/gtest.h>

#include <lo/lo.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "output/OscOut.h"
#include "time/VirtualScheduler.h"

namespace lido::test {
namespace {

// A patch listening on a free UDP port of the loopback address.
class OscListener {
public:
    // One message as the handler decoded it; `text` joins the arguments with single spaces, and
    // floats are cut to six characters.
    struct Message {
        std::string path;
        std::string types;
        std::string text;  // the arguments, as "C4 60 0.8"
        // Set from the `nowMs` of the receive call that drained the message, so every message
        // drained by one call carries the same value.
        double sentAtMs = 0;  // the virtual time the test sent it at
    };

    OscListener() {
        // A null port lets liblo pick a free UDP port. If creation fails, server_ stays null and
        // port() reports 0.
        server_ = lo_server_new_with_proto(nullptr, LO_UDP, nullptr);
        // A null path and a null typespec match every incoming message; `this` travels as user
        // data so the static handler can reach this listener.
        if (server_) lo_server_add_method(server_, nullptr, nullptr, &OscListener::handle, this);
    }
    ~OscListener() {
        if (server_) lo_server_free(server_);
    }
    int port() const { return server_ ? lo_server_get_port(server_) : 0; }

    // Everything that has arrived, each stamped with `nowMs`.
    std::vector<Message> receive(double nowMs) {
        // Set before draining, because handle() copies stamp_ into each message as it arrives.
        stamp_ = nowMs;
        // Polls for at most 30 ms of real time. Each poll waits up to 5 ms, and the loop stops at
        // the first poll that returns zero or less, meaning nothing arrived.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
        while (std::chrono::steady_clock::now() < until)
            if (lo_server_recv_noblock(server_, 5) <= 0) break;
        // Returns the batch and leaves received_ empty, so a message is never returned twice.
        return std::exchange(received_, {});
    }

private:
    // Signature of a liblo method handler; returning 0 tells liblo the message was handled. Worked
    // example: "sif" with "C4", 60, 0.8 gives "C4 60 0.8000", since std::to_string(0.8) is
    // "0.800000" and its first six characters are kept.
    static int handle(const char* path, const char* types, lo_arg** argv, int argc, lo_message, void* self) {
        auto* listener = static_cast<OscListener*>(self);
        Message m{path, types, {}, listener->stamp_};
        for (int i = 0; i < argc; ++i) {
            if (i) m.text += ' ';
            switch (types[i]) {
            case 'f': m.text += std::to_string(argv[i]->f).substr(0, 6); break;
            case 'i': m.text += std::to_string(argv[i]->i); break;
            case 's': m.text += &argv[i]->s; break;
            // Any other type tag becomes "?", so an unexpected argument still shows up in `text`.
            default: m.text += '?';
            }
        }
        listener->received_.push_back(m);
        return 0;
    }

    lo_server server_ = nullptr;
    std::vector<Message> received_;
    double stamp_ = 0;
};

// Members are built in declaration order: the clock and the listener exist before OscOut takes the
// clock, and the listener's port is known when the constructor sets the target.
struct OscRig {
    VirtualScheduler clock;
    OscListener listener;
    OscOut osc{clock};

    OscRig() {
        std::string error;
        EXPECT_TRUE(osc.setTarget("127.0.0.1", listener.port(), error)) << error;
    }
    // Advances virtual time first, then drains, so messages are stamped with the clock after the
    // advance.
    std::vector<OscListener::Message> step(double ms) {
        clock.advance(ms);
        return listener.receive(clock.monotonicMs());
    }
};

TEST(OscOut, APatchReceivesExpressionLidAndNotes) {
    OscRig rig;
    rig.osc.sendExpression(0.25);
    rig.osc.sendLidAngle(110);
    rig.osc.sendNote("C4", 60, 0.8);
    // The 3 ms advance puts the note-off past the 2 ms per-address spacing that the next test
    // checks, so step(0) receives it together with the rest.
    rig.clock.advance(3);
    rig.osc.sendNote("C4", 60, 0);
    const auto got = rig.step(0);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].path, "/lidophone/expression");
    EXPECT_EQ(got[0].types, "f");
    EXPECT_EQ(got[0].text, "0.2500");
    EXPECT_EQ(got[1].path, "/lidophone/lid");
    EXPECT_EQ(got[1].text, "110.00");
    EXPECT_EQ(got[2].path, "/lidophone/note");
    EXPECT_EQ(got[2].types, "sif");
    EXPECT_EQ(got[2].text, "C4 60 0.8000");
    EXPECT_EQ(got[3].text, "C4 60 0.0000");
}

TEST(OscOut, EachAddressCarriesAtMostOneMessageEvery2MsEndingOnTheLast) {
    OscRig rig;
    std::vector<OscListener::Message> got;
    // 100 rounds of 0.1 ms make 10 ms of virtual time. The last round sends 0.99 and 50 + 99 =
    // 149, the values expected to arrive last.
    for (int i = 0; i < 100; ++i) {
        rig.osc.sendExpression(i / 100.0);
        rig.osc.sendLidAngle(50 + i);
        for (auto& m : rig.step(0.1)) got.push_back(m);
    }
    // The extra 5 ms lets any value still held back by the spacing go out.
    for (auto& m : rig.step(5)) got.push_back(m);
    std::vector<OscListener::Message> expression, lid;
    // Anything that is not the lid address counts as expression.
    for (auto& m : got) (m.path == "/lidophone/lid" ? lid : expression).push_back(m);
    for (const auto* list : {&expression, &lid}) {
        EXPECT_LE(list->size(), 6u);  // 10 ms: at 0, 2, 4, 6, 8 and the last
        EXPECT_GE(list->size(), 4u);
    }
    EXPECT_EQ(expression.back().text, "0.9900");
    EXPECT_EQ(lid.back().text, "149.00");
    // Unchanged values are not sent again.
    rig.osc.sendExpression(0.99);
    EXPECT_TRUE(rig.step(5).empty());
}

TEST(OscOut, NotesAreNeverMergedButWaitTheirTurn) {
    OscRig rig;
    // A chord, struck at once.
    for (const char* name : {"C4", "E4", "G4"}) rig.osc.sendNote(name, 60, 0.8);
    // Drains before any advance, stamping the chord's first arrivals at 0.
    std::vector<OscListener::Message> got = rig.listener.receive(0);
    for (int i = 0; i < 10; ++i)
        for (auto& m : rig.step(1)) got.push_back(m);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].text.substr(0, 2), "C4");
    EXPECT_EQ(got[1].text.substr(0, 2), "E4");
    EXPECT_EQ(got[2].text.substr(0, 2), "G4");
    // Three notes on one address, 2 ms apart, put at least 4 ms between the first and the third.
    EXPECT_GE(got[2].sentAtMs - got[0].sentAtMs, 4.0);
}

TEST(OscOut, OnlyNumericAddressesAndRealPortsAreTargets) {
    VirtualScheduler clock;
    OscOut osc(clock);
    std::string error;
    EXPECT_TRUE(osc.setTarget("::1", 9000, error)) << error;
    // In order: a host name, trailing text after an address, an empty host, port 0, and a port
    // above 65535.
    for (const auto& [host, port] : std::vector<std::pair<std::string, int>>{
             {"localhost", 9000}, {"127.0.0.1; rm", 9000}, {"", 9000}, {"127.0.0.1", 0}, {"127.0.0.1", 70000}}) {
        error.clear();
        EXPECT_FALSE(osc.setTarget(host, port, error)) << host << ":" << port;
        EXPECT_FALSE(error.empty());
        // The ::1 target set above succeeded, so this checks that a failed setTarget leaves no
        // target, including the earlier one.
        EXPECT_FALSE(osc.hasTarget());
    }
}

TEST(OscOut, NoListenerIsSaidOnceAndNothingStops) {
    VirtualScheduler clock;
    OscOut osc(clock);
    int port = 0;
    {
        // The listener's server is freed at the end of this block, so its port number is reused
        // below with no listener on it.
        OscListener gone;
        port = gone.port();
    }
    std::string error;
    ASSERT_TRUE(osc.setTarget("127.0.0.1", port, error));
    testing::internal::CaptureStderr();
    for (int i = 0; i < 20; ++i) {
        osc.sendExpression(i / 20.0);
        clock.advance(3);
    }
    const std::string console = testing::internal::GetCapturedStderr();
    // UDP to a closed port may fail or vanish; either way at most one line.
    EXPECT_LE(std::count(console.begin(), console.end(), '\n'), 1);
}

}  // namespace
}  // namespace lido::test
