#include "input/NetworkPolicy.h"

#include "input/HostLookup.h"

#include <QUrl>

#include <gtest/gtest.h>

namespace lido {
namespace {

// One table row: the URL text, whether the policy must allow it, and a phrase printed when the
// result disagrees.
struct PolicyCase {
    const char* url;
    bool allowed;
    const char* why;
};

// Only the lid sensor bridge, by its literal loopback address, passes.
const PolicyCase kCases[] = {
    {"ws://127.0.0.1:8765", true, "the bridge"},
    {"wss://127.0.0.1:8765/", true, "the bridge over TLS"},
    {"ws://127.0.0.1:8765/angle?x=1", true, "any path on the bridge"},
    {"WS://127.0.0.1:8765", true, "schemes are case-insensitive"},
    {"ws://localhost:8765", false, "a host name may resolve anywhere"},
    {"ws://[::1]:8765", false, "the IPv6 loopback is another address"},
    {"ws://127.0.0.2:8765", false, "another loopback address"},
    {"ws://127.0.0.1:8766", false, "another port"},
    {"ws://127.0.0.1", false, "the default port"},
    {"ws://10.0.0.1:8765", false, "another host on the bridge's port"},
    {"wss://example.com:8765", false, "a public host on the bridge's port"},
    {"http://127.0.0.1:8765", false, "plain HTTP to the bridge"},
    {"https://127.0.0.1:8765", false, "HTTPS to the bridge"},
    {"https://fonts.googleapis.com/css2?family=JetBrains+Mono", false, "a font stylesheet host"},
    {"https://fonts.gstatic.com/s/jetbrainsmono/v18/a.woff2", false, "a font file host"},
    {"https://gleitz.github.io/midi-js-soundfonts/FluidR3_GM/acoustic_grand_piano-mp3.js", false,
     "a sample host"},
    {"https://tonejs.github.io/audio/salamander/A4.mp3", false, "another sample host"},
    {"ws://127.0.0.1:8765@evil.example", false, "the bridge's address as user info"},
    {"ws://127.0.0.1:8765@evil.example:8765", false, "user info, evil host on the right port"},
    {"ws://user:pass@127.0.0.1:8765", false, "credentials for the bridge"},
    {"ws://evil.example#@127.0.0.1:8765", false, "the address hidden in a fragment"},
    {"ws://evil.example/127.0.0.1:8765", false, "the address hidden in a path"},
    {"ws://127.0.0.1.evil.example:8765", false, "the address as a subdomain"},
    {"ws://127.0.0.1:8765.evil.example", false, "a port that is not a number"},
    {"file:///usr/share/fonts/a.ttf", false, "a local file"},
    {"data:text/plain,hi", false, "a data address"},
    {"//127.0.0.1:8765", false, "no scheme"},
    {"", false, "nothing"},
};

TEST(NetworkPolicy, AllowsOnlyTheBridgeWebSocket) {
    for (const PolicyCase& c : kCases) {
        // QUrl parses the host, port and user info, so the rows with '@', '#' or '/' test what
        // QUrl takes as the host, not a match on the raw text.
        const QUrl url(QString::fromUtf8(c.url));
        const NetworkPolicy::Decision decision = NetworkPolicy::check(url);
        EXPECT_EQ(decision.allowed, c.allowed) << c.url << " (" << c.why << ")";
        // allows must give the same answer as check for every row.
        EXPECT_EQ(NetworkPolicy::allows(url), c.allowed) << c.url;
        // A refusal says why; an allowed connection has nothing to say.
        EXPECT_EQ(decision.reason.isEmpty(), c.allowed) << c.url << ": " << decision.reason.toStdString();
    }
}

TEST(NetworkPolicy, RefusalNamesTheAddressButNotItsPassword) {
    // The user info carries a password, so the reason must show the host while leaving the
    // password out.
    const auto decision = NetworkPolicy::check(QUrl(QStringLiteral("ws://me:secret@10.0.0.1:8765")));
    EXPECT_TRUE(decision.reason.contains(QStringLiteral("10.0.0.1"))) << decision.reason.toStdString();
    EXPECT_FALSE(decision.reason.contains(QStringLiteral("secret"))) << decision.reason.toStdString();
}

// OSC out sends to what the user typed when it is a numeric address, as its
// usual text, and looks anything else up first.
TEST(NetworkPolicy, OscTargetIsANumericAddressAndAPort) {
    // Each host paired with the text numericAddress must return, or null when it must return
    // nothing and the OSC target must be refused.
    const struct {
        const char* host;
        const char* address;  // null: not numeric
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"}, {"127.1", "127.0.0.1"},   {"192.168.1.20", "192.168.1.20"},
        {"::1", "::1"},             {"0:0:0:0:0:0:0:1", "::1"}, {"localhost", nullptr},
        {"synth.local", nullptr},   {"1.2.3.4.5", nullptr},    {"", nullptr},
        {"[::1]", nullptr},         {"127.0.0.1 ", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<QString> numeric = HostLookup::numericAddress(QString::fromUtf8(c.host));
        EXPECT_EQ(numeric.has_value(), c.address != nullptr) << '"' << c.host << '"';
        // Compared only when both sides have a value, so a has_value mismatch is reported once
        // above and an empty optional is never dereferenced.
        if (numeric && c.address) EXPECT_EQ(numeric->toStdString(), c.address) << c.host;
        // Port 9000 is in range, so here the outcome depends only on whether the host is numeric.
        EXPECT_EQ(NetworkPolicy::checkOscTarget(QString::fromUtf8(c.host), 9000).allowed, c.address != nullptr) << c.host;
    }
    // 0 and -1 fall below the range and 65536 just above it; each must get this exact refusal text
    // naming the port.
    for (int port : {0, -1, 65536})
        EXPECT_EQ(NetworkPolicy::checkOscTarget(QStringLiteral("127.0.0.1"), port).reason.toStdString(),
                  "OSC out refused: port " + std::to_string(port) + " is not from 1 to 65535");
    // 65535, the top of the range, is still allowed.
    EXPECT_TRUE(NetworkPolicy::checkOscTarget(QStringLiteral("127.0.0.1"), 65535).allowed);
}

}  // namespace
}  // namespace lido
