/*
 * Applies the allow-list as a chain of checks and returns at the first refusal, with a reason that
 * names the address. When every check passes, the Decision is allowed and its reason is empty.
 */
#include "input/NetworkPolicy.h"

#include <QUrl>

#include "input/HostLookup.h"

namespace lido {

namespace {

NetworkPolicy::Decision refuse(const QUrl& url, const QString& why) {
    return {false, QStringLiteral("%1 refused: %2").arg(url.toDisplayString(), why)};
}

}  // namespace

NetworkPolicy::Decision NetworkPolicy::check(const QUrl& url) {
    if (!url.isValid() || url.isRelative())
        return refuse(url, QStringLiteral("not a complete network address"));
    const QString scheme = url.scheme();
    if (scheme != QLatin1String("ws") && scheme != QLatin1String("wss"))
        return refuse(url, QStringLiteral("only ws: and wss: connections are allowed, not %1:").arg(scheme));
    if (!url.userInfo().isEmpty())
        return refuse(url, QStringLiteral("addresses with credentials are not allowed"));
    // This is an exact string match: "localhost", or any other way of writing the loopback host,
    // is refused.
    if (url.host() != QLatin1String(kBridgeHost))
        return refuse(url, QStringLiteral("only the loopback address %1 is allowed, not \"%2\"")
                               .arg(QLatin1String(kBridgeHost), url.host()));
    if (url.port() != kBridgePort)
        return refuse(url, QStringLiteral("only port %1 is allowed").arg(kBridgePort));
    return {true, {}};
}

NetworkPolicy::Decision NetworkPolicy::checkOscTarget(const QString& address, int port) {
    if (!HostLookup::numericAddress(address))
        return {false, QStringLiteral("OSC out refused: no address to send to")};
    // Port 0 and port 65536 both fail this range check.
    if (port < 1 || port > 65535)
        return {false, QStringLiteral("OSC out refused: port %1 is not from 1 to 65535").arg(port)};
    return {true, {}};
}

}  // namespace lido
