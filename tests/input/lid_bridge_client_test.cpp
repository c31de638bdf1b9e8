// The bridge client against the real lidophone-bridge on loopback, and
// against a server that sends junk; the mouse and motion sources.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QWebSocket>
#include <QWebSocketServer>

#include <memory>
#include <vector>

#include "CommaLocale.h"
#include "QtTestApp.h"
#include "input/BridgeFrame.h"
#include "input/LidBridgeClient.h"
#include "input/MotionSource.h"
#include "time/VirtualScheduler.h"

namespace {

using lido::LidBridgeClient;
using lido::test::waitFor;

// The socket and process tests call this before they make any Qt networking objects; the parsing
// and mapping tests do not need it.
void ensureApp() { lido::test::ensureInputApp(); }

// Records the client's three callbacks in the order they arrive. Each angle is stored with the
// expression the client computed for it.
struct Readings {
    std::vector<std::pair<double, double>> angles;
    int connects = 0, disconnects = 0;
    // The lambdas capture this, so the Readings must outlive any client holding them. In
    // QtServerAndClient, got is declared before client, so it is built first and destroyed last.
    LidBridgeClient::Handlers handlers() {
        return {[this] { ++connects; }, [this] { ++disconnects; },
                [this](double a, double x) { angles.push_back({a, x}); }};
    }
};

// The real bridge reading angles from its standard input, on the port the
// application's network policy allows.
class Bridge {
public:
    // Succeeds only once the bridge prints "serving". The output is gathered across polls because
    // the word may arrive in pieces, and a bridge that exits first ends the wait with false.
    bool start() {
        process_.setProgram(LIDO_BRIDGE_EXECUTABLE);
        process_.setArguments({"--stdin"});
        process_.start();
        if (!process_.waitForStarted(5000)) return false;
        QByteArray out;
        waitFor([&] {
            out += process_.readAllStandardOutput();
            return out.contains("serving") || process_.state() == QProcess::NotRunning;
        });
        return out.contains("serving");
    }
    // Writes one angle per line to the bridge's standard input, then waits up to a second for it
    // to be written.
    void send(double angle) {
        process_.write(QByteArray::number(angle) + "\n");
        process_.waitForBytesWritten(1000);
    }
    void stop() {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // Destroying a Bridge kills its process, so bridge.reset() in the test takes the server away.
    ~Bridge() { stop(); }

private:
    QProcess process_;
};

// Under a locale whose decimal sign is a comma, the parser must still read '.' as the decimal
// point and accept an exponent. "110,5" is not a JSON number, so the angle tests false.
TEST(LidBridgeClient, FramesReadTheSameUnderACommaLocale) {
    lido::test::CommaLocale comma;
    ASSERT_TRUE(comma.active) << "the de_DE.UTF-8 locale is missing; scripts/install-deps.sh generates it";
    EXPECT_EQ(lido::parseBridgeFrame(R"({"angle": 110.5})").angle, 110.5);
    EXPECT_EQ(lido::parseBridgeFrame(R"({"angle": 1.25e2})").angle, 125);
    EXPECT_FALSE(lido::parseBridgeFrame(R"({"angle": 110,5})").angle);
}

// The cases imply a linear map from 50 degrees (1) to 130 degrees (0), held at the ends outside
// that range. For example, 110 gives (130 - 110) / 80 = 0.25.
TEST(LidBridgeClient, AngleToExpression) {
    struct Case {
        double angle, expression;
    } cases[] = {{50, 1}, {90, 0.5}, {130, 0}, {30, 1}, {150, 0}, {110, 0.25}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(LidBridgeClient::expressionForAngle(c.angle), c.expression) << c.angle;
}

TEST(LidBridgeClient, PlaysTheRealBridgeAndReconnectsEveryThreeSeconds) {
    ensureApp();
    lido::VirtualScheduler scheduler;
    Readings got;
    LidBridgeClient client(scheduler, got.handlers());

    auto bridge = std::make_unique<Bridge>();
    bool serving = bridge->start();
    // The port may be held briefly by a previous test or bridge, so up to ten more fresh processes
    // are tried before skipping.
    for (int attempt = 0; !serving && attempt < 10; ++attempt) {
        bridge = std::make_unique<Bridge>();
        serving = bridge->start();
    }
    if (!serving) GTEST_SKIP() << "the bridge could not serve on 127.0.0.1:8765 here";
    client.start();
    ASSERT_TRUE(waitFor([&] { return client.connected(); }));
    const double angles[] = {30, 50, 90, 130, 150};
    for (double a : angles) {
        const size_t before = got.angles.size();
        bridge->send(a);
        ASSERT_TRUE(waitFor([&] { return got.angles.size() > before; })) << a;
        // The first value is the raw angle and the second is its expression.
        EXPECT_DOUBLE_EQ(got.angles.back().first, a);
        EXPECT_DOUBLE_EQ(got.angles.back().second, LidBridgeClient::expressionForAngle(a));
    }

    // The bridge goes away: the client notices, and tries again 3 s later.
    bridge.reset();
    ASSERT_TRUE(waitFor([&] { return got.disconnects == 1; }));
    EXPECT_FALSE(client.connected());
    bridge = std::make_unique<Bridge>();
    ASSERT_TRUE(bridge->start());
    // Virtual time is 10 ms short of the retry, and 300 ms of real waiting must not bring a
    // connection. This shows the retry follows the scheduler, not wall time.
    scheduler.advance(2990);
    EXPECT_FALSE(waitFor([&] { return client.connected(); }, 300));
    scheduler.advance(20);
    ASSERT_TRUE(waitFor([&] { return client.connected(); }));
    // Counts the first connection and the one retry.
    EXPECT_EQ(got.connects, 2);
    bridge->send(110);
    ASSERT_TRUE(waitFor([&] { return !got.angles.empty() && got.angles.back().first == 110; }));
    EXPECT_DOUBLE_EQ(got.angles.back().second, 0.25);
}

// A server on the bridge's address written with Qt's WebSocket, and the
// client connected to it.
struct QtServerAndClient {
    // Member order matters here: got must exist before client takes its handlers.
    QWebSocketServer server{"test", QWebSocketServer::NonSecureMode};
    std::vector<QWebSocket*> peers;
    lido::VirtualScheduler scheduler;
    Readings got;
    LidBridgeClient client{scheduler, got.handlers()};

    // False when the port could not be had.
    bool listen() {
        // Another test may hold the bridge port for a moment.
        bool listening = false;
        // Once listen succeeds, the flag short-circuits so listen is not called again while
        // waitFor finishes.
        waitFor([&] { return listening = listening || server.listen(QHostAddress::LocalHost, 8765); }, 10000);
        // Connected after listening but before the client starts, so the first peer is still
        // recorded.
        QObject::connect(&server, &QWebSocketServer::newConnection, [this] { peers.push_back(server.nextPendingConnection()); });
        return listening;
    }
};

TEST(LidBridgeClient, JunkFramesChangeNothing) {
    ensureApp();
    QtServerAndClient s;
    if (!s.listen()) GTEST_SKIP() << "port 8765 is taken here";
    auto& [server, peers, scheduler, got, client] = s;
    client.start();
    ASSERT_TRUE(waitFor([&] { return client.connected() && !peers.empty(); }));
    // Covers empty text, malformed JSON, wrong types, magnitudes beyond a double, NaN, truncation
    // and invalid UTF-8. The test expects none of them to give a reading, not even 1e300, which
    // fits in a double.
    const char* junk[] = {"", "not json", "{", "[]", "42", "\"angle\"", "{\"angle\": \"90\"}", "{\"angle\": null}",
                          "{\"angle\": true}", "{\"angle\": [90]}", "{\"angle\": {\"deg\": 90}}", "{\"tilt\": 90}",
                          "{\"angle\": 1e400}", "{\"angle\": -1e400}", "{\"angle\": 1e300}", "{\"angle\": NaN}",
                          "{\"angle\": 90", "\xff\xfe{}"};
    for (int round = 0; round < 20; ++round) {
        for (const char* j : junk) peers.front()->sendTextMessage(QString::fromUtf8(j));
        // A binary message is sent with valid angle JSON, and it must also give no reading.
        peers.front()->sendBinaryMessage(QByteArray("{\"angle\": 90}"));
    }
    peers.front()->sendTextMessage("{\"angle\": 70, \"other\": 1}");  // a good frame after all that
    ASSERT_TRUE(waitFor([&] { return !got.angles.empty(); }));
    // Exactly one reading, so none of the twenty rounds of junk produced any.
    ASSERT_EQ(got.angles.size(), 1u);
    EXPECT_DOUBLE_EQ(got.angles[0].first, 70);
    // 70 degrees gives (130 - 70) / 80 = 0.75.
    EXPECT_DOUBLE_EQ(got.angles[0].second, 0.75);
    EXPECT_TRUE(client.connected());
}

TEST(LidBridgeClient, AnswersPingsAndLetsGoWhenTheServerCloses) {
    ensureApp();
    QtServerAndClient s;
    if (!s.listen()) GTEST_SKIP() << "port 8765 is taken here";
    auto& [server, peers, scheduler, got, client] = s;
    client.start();
    ASSERT_TRUE(waitFor([&] { return client.connected() && !peers.empty(); }));
    QByteArray pong;
    // Keeps the last pong payload so the test can check that the client echoed the ping's payload.
    QObject::connect(peers.front(), &QWebSocket::pong, [&](quint64, const QByteArray& payload) { pong = payload; });
    peers.front()->ping("are you there");
    ASSERT_TRUE(waitFor([&] { return !pong.isEmpty(); }));
    EXPECT_EQ(pong, "are you there");

    // A fragmented angle arrives whole.
    peers.front()->setOutgoingFrameSize(4);
    // With outgoing frames of 4 bytes, this message is sent in several fragments.
    peers.front()->sendTextMessage("{\"angle\": 90}");
    ASSERT_TRUE(waitFor([&] { return !got.angles.empty(); }));
    EXPECT_DOUBLE_EQ(got.angles[0].second, 0.5);

    peers.front()->close(QWebSocketProtocol::CloseCodePolicyViolated, "go away");
    ASSERT_TRUE(waitFor([&] { return got.disconnects == 1; }));
    EXPECT_FALSE(client.connected());
    // Exactly 3000 virtual ms reaches the retry, which a 2990 ms advance earlier did not.
    scheduler.advance(3000);
    // The second peer is the client's new connection.
    ASSERT_TRUE(waitFor([&] { return client.connected() && peers.size() == 2; }));
    EXPECT_EQ(got.connects, 2);
}

TEST(MotionSource, YAccelerationGivesTheExpression) {
    std::vector<double> written;
    lido::MotionSource motion([&](double x) { written.push_back(x); });
    // A reading without acceleration data leaves hasMotion false and writes nothing.
    motion.onReading(false, 0);  // no acceleration data: nothing, and the mouse stays
    EXPECT_FALSE(motion.hasMotion());
    EXPECT_TRUE(written.empty());
    struct Case {
        double y, expression;
    } cases[] = {{-4.9, 0.5}, {19.6, 1}, {0, 0}, {9.8, 1}, {2.45, 0.25}};
    for (const Case& c : cases) {
        motion.onReading(true, c.y);
        ASSERT_FALSE(written.empty());
        EXPECT_DOUBLE_EQ(written.back(), c.expression) << c.y;
    }
    EXPECT_TRUE(motion.hasMotion());
}

}  // namespace
