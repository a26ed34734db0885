/*
 * Picks the one local address to hand to a receiver, and holds the IPv4 text helpers that choice
 * rests on. getLocalIpAddress collects the addresses of the running interfaces and
 * pickLocalAddress ranks them without touching the system, so the ranking can be run on any list.
 * Within each rank the earliest address wins, which makes the input order matter.
 */
#include "packages/beamlane/src/utils/network_utils.h"

#include "packages/beamlane/src/core/beamlane_log.h"

#include <QNetworkInterface>

namespace beamlane::NetworkUtils {

std::optional<QString> pickLocalAddress(const QList<QHostAddress>& addresses,
                                        const std::optional<QString>& targetDeviceIp) {
    QStringList usable;
    for (const QHostAddress& address : addresses) {
        if (address.isLoopback() || address.isLinkLocal()) continue;
        QHostAddress plain = address;
        // Without this an IPv6 address that has a scope would carry a "%scope" suffix in its text.
        plain.setScopeId({});
        usable.append(plain.toString());
    }
    if (usable.isEmpty()) return std::nullopt;

    if (targetDeviceIp) {
        // A target that is not four dotted parts, such as an IPv6 address, has no prefix and goes
        // straight to the private address search.
        if (const auto prefix = subnetPrefix(*targetDeviceIp)) {
            for (const QString& address : usable) {
                // IPv6 entries give no prefix here, and an empty optional never equals the
                // target's filled one, so they cannot match.
                if (subnetPrefix(address) == prefix) {
                    BEAMLANE_DEBUG() << "NetworkUtils: picked" << address << "(same subnet as" << *targetDeviceIp
                                     << ")";
                    return address;
                }
            }
            BEAMLANE_DEBUG() << "NetworkUtils: no interface on same subnet as" << *targetDeviceIp
                             << ", falling back to private IP heuristic";
        }
    }
    for (const QString& address : usable) {
        if (isPrivateAddress(address)) {
            BEAMLANE_DEBUG() << "NetworkUtils: picked" << address << "(private address)";
            return address;
        }
    }
    BEAMLANE_DEBUG() << "NetworkUtils: picked" << usable.first() << "(first available)";
    return usable.first();
}

std::optional<QString> getLocalIpAddress(const std::optional<QString>& targetDeviceIp) {
    QList<QHostAddress> addresses;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        if (!(interface.flags() & QNetworkInterface::IsUp)) continue;
        for (const QNetworkAddressEntry& entry : interface.addressEntries()) addresses.append(entry.ip());
    }
    return pickLocalAddress(addresses, targetDeviceIp);
}

namespace {

std::optional<int> parseInt(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok) return std::nullopt;
    return value;
}

}  // namespace

bool isPrivateAddress(const QString& ip) {
    const QStringList parts = ip.split(u'.');
    // Turns IPv6 text away and guarantees that parts[1] exists.
    if (parts.size() != 4) return false;
    const auto first = parseInt(parts[0]);
    const auto second = parseInt(parts[1]);
    if (!first || !second) return false;
    if (*first == 10) return true;
    if (*first == 172 && *second >= 16 && *second <= 31) return true;
    return *first == 192 && *second == 168;
}

std::optional<QString> subnetPrefix(const QString& ip) {
    const QStringList parts = ip.split(u'.');
    if (parts.size() != 4) return std::nullopt;
    return parts.mid(0, 3).join(u'.');
}

QString formatDuration(std::chrono::milliseconds duration) {
    // Fractions of a second are dropped: 3725900 ms becomes 3725 s, then 1 h, 62 % 60 = 2 min and
    // 5 s, giving "01:02:05".
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    // Two is a minimum width; longer hour counts are not cut.
    const auto two = [](qint64 value) { return QString::number(value).rightJustified(2, u'0'); };
    return two(seconds / 3600) + u':' + two((seconds / 60) % 60) + u':' + two(seconds % 60);
}

}  // namespace beamlane::NetworkUtils
