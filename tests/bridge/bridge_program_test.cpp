#include "bridge/BridgeProcess.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const QString anyPort = QStringLiteral("0");

TEST(BridgeProgram, StdinAnglesReachClientsAsAngleFrames) {
    BridgeProcess bridge;
    ASSERT_TRUE(bridge.start({"--stdin", "--port", anyPort})) << bridge.err.toStdString();
    AngleClient client;
    ASSERT_TRUE(client.open(bridge.port));

    bridge.writeInput("110.5\n");
    ASSERT_TRUE(client.waitForFrames(1));
    EXPECT_EQ(client.frames.at(0), QStringLiteral("{\"angle\": 110.5}"));

    // A line that is no angle is told on stderr and sends nothing; the next good one goes out.
    bridge.writeInput("tilted\n90\n");
    ASSERT_TRUE(client.waitForFrames(2));
    EXPECT_EQ(client.angle(1), 90.0);
    EXPECT_TRUE(bridge.err.contains(QStringLiteral("\"tilted\""))) << bridge.err.toStdString();

    // Numbers that cannot be a hinge's angle are skipped like words; what is
    // echoed of a skipped line carries no terminal control characters.
    bridge.writeInput("400\n-360.5\n1e10\n\x1b[2J\x1b]0;pwned\x07wiped\n-360\n");
    ASSERT_TRUE(client.waitForFrames(3));
    EXPECT_EQ(client.angle(2), -360.0);
    EXPECT_TRUE(bridge.err.contains(QStringLiteral("\"400\"")));
    EXPECT_TRUE(bridge.err.contains(QStringLiteral("\"1e10\"")));
    EXPECT_TRUE(bridge.err.contains(QStringLiteral("\"[2J]0;pwnedwiped\"")));
    EXPECT_FALSE(bridge.err.contains(QChar(0x1b)));
    EXPECT_FALSE(bridge.err.contains(QChar(0x07)));
    bridge.writeInput("90\n");
    ASSERT_TRUE(client.waitForFrames(4));

    // The end of the input keeps the last angle served, to clients old and new.
    bridge.closeInput();
    ASSERT_TRUE(waitUntil([&] { return bridge.out.contains(QStringLiteral("end of input")); }, 5000));
    AngleClient late;
    ASSERT_TRUE(late.open(bridge.port));
    ASSERT_TRUE(late.waitForFrames(1));
    EXPECT_EQ(late.angle(0), 90.0);
    EXPECT_EQ(client.frames.size(), 4);
}

TEST(BridgeProgram, ABurstIsPacedAndEndsOnTheLatestAngle) {
    BridgeProcess bridge;
    ASSERT_TRUE(bridge.start({"--stdin", "--port", anyPort, "--rate", "4"}));
    AngleClient client;
    ASSERT_TRUE(client.open(bridge.port));

    QByteArray burst;
    for (int angle = 1; angle <= 50; ++angle) burst += QByteArray::number(angle) + '\n';
    bridge.writeInput(burst);
    ASSERT_TRUE(client.waitForFrames(1));
    ASSERT_TRUE(waitUntil([&] { return client.angle(client.frames.size() - 1) == 50.0; }, 3000))
        << client.frames.join(QLatin1Char(' ')).toStdString();
    runEventsFor(600);
    // At four frames a second the 50 angles arrive within half a second as a handful of frames.
    EXPECT_LE(client.frames.size(), 4) << client.frames.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(client.angle(client.frames.size() - 1), 50.0);
}

TEST(BridgeProgram, HandshakesFromForeignWebPagesAreRefused) {
    BridgeProcess bridge;
    ASSERT_TRUE(bridge.start({"--stdin", "--port", anyPort, "--allow-origin", "http://localhost:5173"}));
    bridge.writeInput("75\n");

    struct Case {
        QString origin;
        bool accepted;
    };
    const Case cases[] = {
        {QString(), true},                                   // the application: a native client sends no Origin
        {QStringLiteral("http://localhost:5173"), true},     // the origin the bridge was started to allow
        {QStringLiteral("https://evil.example"), false},
        {QStringLiteral("http://localhost:8080"), false},
        {QStringLiteral("null"), false},                     // a page opened from a file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin.toStdString());
        AngleClient client(c.origin);
        EXPECT_EQ(client.open(bridge.port), c.accepted);
        if (c.accepted) {
            ASSERT_TRUE(client.waitForFrames(1));
            EXPECT_EQ(client.angle(0), 75.0);
        } else {
            runEventsFor(200);
            EXPECT_TRUE(client.frames.isEmpty());
        }
    }
    EXPECT_TRUE(bridge.err.contains(QStringLiteral("refused a connection from https://evil.example")))
        << bridge.err.toStdString();
}

TEST(BridgeProgram, APortInUseEndsWithOneLine) {
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::LocalHost, 0));
    const QString port = QString::number(holder.serverPort());

    BridgeProcess bridge;
    EXPECT_GT(bridge.runToExit({"--simulate", "--port", port}), 0);
    ASSERT_EQ(bridge.errLines().size(), 1) << bridge.err.toStdString();
    EXPECT_TRUE(bridge.err.startsWith(QStringLiteral("lidophone-bridge: cannot listen on 127.0.0.1:") + port))
        << bridge.err.toStdString();
    EXPECT_TRUE(bridge.out.isEmpty());
}

TEST(BridgeProgram, BadArgumentsEndWithOneLine) {
    const QStringList cases[] = {
        {"--port", "abc"},
        {"--port", "70000"},
        {"--port"},
        {"--rate", "0"},
        {"--rate", "1e-10"},  // once let through, turning the pacing off
        {"--rate", "0.5"},
        {"--rate", "1001"},
        {"--rate=fast"},
        {"--sweep-seconds", "-1"},
        {"--allow-origin", ""},
        {"--simulate", "--stdin"},
        {"--stdin=yes"},
        {"--lid"},
        {"simulate"},
        {"--midi-cc", "120"},  // a channel mode message, not a controller
        {"--midi-cc", "1.5"},
        {"--midi-cc"},
        {"--midi-cc", "1", "--midi-channel", "0"},
        {"--midi-cc", "1", "--midi-channel", "17"},
        {"--midi-channel", "2"},  // without --midi-cc
    };
    for (const QStringList& args : cases) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        BridgeProcess bridge;
        EXPECT_GT(bridge.runToExit(args), 0);
        ASSERT_EQ(bridge.errLines().size(), 1) << bridge.err.toStdString();
        EXPECT_TRUE(bridge.err.startsWith(QStringLiteral("lidophone-bridge: ")));
        EXPECT_TRUE(bridge.out.isEmpty());
    }

    BridgeProcess help;
    EXPECT_EQ(help.runToExit({"--help"}), 0);
    EXPECT_TRUE(help.out.contains(QStringLiteral("--allow-origin")));
    EXPECT_TRUE(help.out.contains(QStringLiteral("--midi-cc N")));
    EXPECT_TRUE(help.out.contains(QStringLiteral("\"Lidophone Lid\"")));
}

TEST(BridgeProgram, TheSimulatedLidSweepsBetween30And150) {
    BridgeProcess bridge;
    ASSERT_TRUE(bridge.start({"--simulate", "--port", anyPort, "--sweep-seconds", "1.5"}));
    AngleClient client;
    ASSERT_TRUE(client.open(bridge.port));
    runEventsFor(1800);

    // One swing and a bit at up to 60 frames a second.
    ASSERT_GE(client.frames.size(), 30);
    EXPECT_LE(client.frames.size(), 60 * 1.8 + 5);
    double lowest = 360, highest = -360;
    for (qsizetype i = 0; i < client.frames.size(); ++i) {
        const auto angle = client.angle(i);
        ASSERT_TRUE(angle) << client.frames.at(i).toStdString();
        EXPECT_GE(*angle, 30.0);
        EXPECT_LE(*angle, 150.0);
        lowest = std::min(lowest, *angle);
        highest = std::max(highest, *angle);
    }
    EXPECT_LT(lowest, 40.0);
    EXPECT_GT(highest, 140.0);
}

}  // namespace
