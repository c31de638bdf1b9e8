// Peers on loopback that try to make the bridge grow or hang: it stays
// small, closes them, and goes on serving everyone else.
#include "bridge/BridgeProcess.h"
#include "bridge/RawPeer.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

const QString anyPort = QStringLiteral("0");
// The largest rise in the bridge's resident memory over its value before the test, in MiB as
// residentMiB reports it, that a hostile peer may cause.
constexpr double mostGrowthMiB = 20;

// Counts occurrences rather than lines, so the result matches a line count only while each stderr
// message holds the phrase once.
int linesContaining(const QString& text, const QString& what) {
    return static_cast<int>(text.count(what));
}

TEST(BridgeHostilePeers, APingFloodThatIsNeverReadIsClosedAndTheBridgeStaysSmall) {
    BridgeProcess bridge;
    ASSERT_TRUE(bridge.start({"--stdin", "--port", anyPort})) << bridge.err.toStdString();
    bridge.writeInput("100\n");
    runEventsFor(100);
    const double before = residentMiB(bridge.pid());
    ASSERT_GT(before, 0);

    RawPeer flooder;
    // A 4096-byte receive buffer fills almost at once, so the pongs the bridge owes back cannot
    // hide in the flooder's kernel buffer and must be held or dropped by the bridge.
    ASSERT_TRUE(flooder.connectTo(bridge.port, 4096));
    ASSERT_TRUE(flooder.sendAll(RawPeer::handshake()));
    ASSERT_TRUE(flooder.readResponseHead().startsWith("HTTP/1.1 101"));

    QByteArray burst;
    // Each ping is 1 + 1 + 4 mask bytes + 125 payload bytes = 131, so one burst is 64 × 131 = 8384
    // bytes.
    for (int i = 0; i < 64; ++i) burst += RawPeer::pingFrame();
    double peak = before;
    qsizetype written = 0;
    bool refused = false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 8000 && !refused) {
        // trySend reports EAGAIN as still open, so refused turns true only once the bridge has
        // closed the connection.
        for (int i = 0; i < 16 && !refused; ++i) refused = !flooder.trySend(burst, &written);
        peak = std::max(peak, residentMiB(bridge.pid()));
        runEventsFor(5);
    }
    EXPECT_TRUE(refused) << "the flooder was never cut off after " << written << " bytes";
    EXPECT_LT(peak - before, mostGrowthMiB) << "from " << before << " MiB";
    runEventsFor(100);
    // The flood must end in a single close, not one message per unanswered ping.
    EXPECT_EQ(linesContaining(bridge.err, QStringLiteral("closed a client")), 1) << bridge.err.toStdString();

    // Everyone else is still served.
    AngleClient client;
    ASSERT_TRUE(client.open(bridge.port));
    ASSERT_TRUE(client.waitForFrames(1));
    EXPECT_EQ(client.angle(0), 100.0);
}

TEST(BridgeHostilePeers, ClientsThatNeverReadAreClosedOnceTheirBacklogPassesTheCap) {
    BridgeProcess bridge;
    // A rate of 1000 with a 0.3 s sweep keeps new angles coming quickly, so the backlog of peers
    // that never read grows toward the cap in seconds.
    ASSERT_TRUE(bridge.start({"--simulate", "--rate", "1000", "--sweep-seconds", "0.3", "--port", anyPort}))
        << bridge.err.toStdString();
    const double before = residentMiB(bridge.pid());

    // Each pings well within a sane rate, but reads neither pongs nor angles.
    constexpr int peers = 5;
    std::vector<std::unique_ptr<RawPeer>> sleepers;
    for (int i = 0; i < peers; ++i) {
        auto peer = std::make_unique<RawPeer>();
        ASSERT_TRUE(peer->connectTo(bridge.port, 4096));
        ASSERT_TRUE(peer->sendAll(RawPeer::handshake()));
        ASSERT_TRUE(peer->readResponseHead().startsWith("HTTP/1.1 101"));
        sleepers.push_back(std::move(peer));
    }
    double peak = before;
    QElapsedTimer clock;
    clock.start();
    // Stops as soon as every peer has been reported, or after 30 s if one never is.
    while (clock.elapsed() < 30000 &&
           linesContaining(bridge.err, QStringLiteral("does not read")) < peers) {
        // The result is ignored: a peer already closed just stops adding pings.
        for (auto& peer : sleepers) peer->trySend(RawPeer::pingFrame());
        peak = std::max(peak, residentMiB(bridge.pid()));
        runEventsFor(20);
    }
    EXPECT_EQ(linesContaining(bridge.err, QStringLiteral("closed a client that does not read")), peers)
        << bridge.err.toStdString();
    EXPECT_LT(peak - before, mostGrowthMiB) << "from " << before << " MiB";
    // What the bridge had queued still drains to each peer before its close
    // arrives; on a busy machine that takes a while.
    for (auto& peer : sleepers) {
        QElapsedTimer wait;
        wait.start();
        // closedByPeer reads and discards what is queued, which both drains the bridge's backlog
        // and lets the final close be seen.
        bool closed = peer->closedByPeer();
        while (!closed && wait.elapsed() < 10000) {
            runEventsFor(50);
            closed = peer->closedByPeer();
        }
        EXPECT_TRUE(closed);
    }
}

TEST(BridgeHostilePeers, HandshakesWithMoreThanOneOriginAreRefused) {
    BridgeProcess bridge;
    ASSERT_TRUE(bridge.start({"--stdin", "--port", anyPort, "--allow-origin", "http://localhost:5173"}));
    struct Case {
        QByteArray headers;
        bool accepted;
    };
    const Case cases[] = {
        {"", true},
        {"Origin: http://localhost:5173\r\n", true},
        {"Origin: http://localhost:5173\r\nOrigin: https://evil.example\r\n", false},
        {"Origin: https://evil.example\r\norigin: http://localhost:5173\r\n", false},
        {"Origin: http://localhost:5173\r\nORIGIN: http://localhost:5173\r\n", false},
    };
    // Raw sockets, because duplicate Origin headers cannot be sent through a WebSocket client.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers.toStdString());
        RawPeer peer;
        ASSERT_TRUE(peer.connectTo(bridge.port));
        ASSERT_TRUE(peer.sendAll(RawPeer::handshake(c.headers)));
        const QByteArray head = peer.readResponseHead();
        EXPECT_EQ(head.startsWith("HTTP/1.1 101"), c.accepted) << head.toStdString();
    }
    runEventsFor(100);
    // The last three cases are refused; the last two show that header names are matched regardless
    // of case.
    EXPECT_EQ(linesContaining(bridge.err, QStringLiteral("more than one Origin header")), 3) << bridge.err.toStdString();
}

TEST(BridgeHostilePeers, IdleConnectionsBeyondTheLimitAreDroppedAtOnce) {
    BridgeProcess bridge;
    ASSERT_TRUE(bridge.start({"--stdin", "--port", anyPort}));
    std::vector<std::unique_ptr<RawPeer>> idle;
    // Plain TCP connections with no handshake; with 32 slots, 40 − 32 = 8 of them must be closed
    // at once.
    for (int i = 0; i < 40; ++i) {
        auto peer = std::make_unique<RawPeer>();
        ASSERT_TRUE(peer->connectTo(bridge.port));
        idle.push_back(std::move(peer));
    }
    runEventsFor(500);
    int dropped = 0;
    for (auto& peer : idle) dropped += peer->closedByPeer() ? 1 : 0;
    EXPECT_EQ(dropped, 8);
    EXPECT_EQ(linesContaining(bridge.err, QStringLiteral("refused a connection: all 32 connections are in use")), 8)
        << bridge.err.toStdString();
}

// Clients that come and go (an application started and quit, its
// reconnections) give their connection back as they leave, whether they say
// goodbye or just drop the line: the 101st is served like the first.
TEST(BridgeHostilePeers, ClosedConnectionsAreGivenBackAtOnce) {
    BridgeProcess bridge;
    ASSERT_TRUE(bridge.start({"--stdin", "--port", anyPort}));
    bridge.writeInput("100\n");
    // Even-numbered clients drop the line with abort and odd ones send a close; 100 clients exceed
    // the 32 slots, so any slot not given back would lead to a refusal.
    for (int i = 0; i < 100; ++i) {
        AngleClient client;
        ASSERT_TRUE(client.open(bridge.port)) << "client " << i << ": " << bridge.err.toStdString();
        ASSERT_TRUE(client.waitForFrames(1)) << "client " << i;
        if (i % 2) client.close();
        else client.abort();
    }
    AngleClient last;
    ASSERT_TRUE(last.open(bridge.port)) << bridge.err.toStdString();
    ASSERT_TRUE(last.waitForFrames(1));
    EXPECT_EQ(last.angle(0), 100.0);
    // No refusal at all, not even a late one, shows each slot was returned.
    EXPECT_FALSE(bridge.err.contains(QStringLiteral("refused"))) << bridge.err.toStdString();
}

}  // namespace
