/*
 * Picks one IPv4 address of this machine for other devices to use. resolveLanAddress() collects
 * names and addresses from the system and lanAddressOf() applies the rule to them, so the rule can
 * run on any list without a network.
 */
#include "player/core/p2p/lan_address.h"

#include <QDebug>
#include <QNetworkInterface>

namespace tavro {

namespace {

// Matches prefixes after lower-casing, so "utun3" and "Docker0" are both left out. The hyphen in
// "br-" matters: "br-1234" is excluded, "bridge0" is not.
bool excluded(const QString& interfaceName) {
    static const char* const prefixes[] = {"utun", "ipsec", "ppp",  "tun",  "tap",     "wg",   "awdl",
                                           "llw",  "docker", "br-", "veth", "vboxnet", "vmnet"};
    const QString lower = interfaceName.toLower();
    for (const char* prefix : prefixes)
        if (lower.startsWith(QLatin1String(prefix))) return true;
    return false;
}

bool isLoopback(const QString& address) {
    return address.startsWith(QStringLiteral("127."));
}

}  // namespace

bool isPrivateIPv4(const QString& address) {
    const QStringList parts = address.split(u'.');
    if (parts.size() != 4) return false;
    bool firstOk = false, secondOk = false;
    const int first = parts[0].toInt(&firstOk);
    const int second = parts[1].toInt(&secondOk);
    if (!firstOk || !secondOk) return false;
    return first == 10 || (first == 192 && second == 168) || (first == 172 && second >= 16 && second <= 31);
}

std::optional<QString> lanAddressOf(const std::vector<InterfaceAddresses>& interfaces) {
    // The first address that is neither loopback nor private. It is used only after every
    // interface has been searched, so a private address found later still wins.
    std::optional<QString> fallback;
    for (const InterfaceAddresses& entry : interfaces) {
        if (excluded(entry.name)) continue;
        for (const QString& address : entry.ipv4) {
            if (isLoopback(address)) continue;
            if (isPrivateIPv4(address)) return address;
            if (!fallback) fallback = address;
        }
    }
    return fallback;
}

std::optional<QString> resolveLanAddress() {
    try {
        std::vector<InterfaceAddresses> interfaces;
        for (const QNetworkInterface& interface : QNetworkInterface::allInterfaces()) {
            InterfaceAddresses entry{interface.name(), {}};
            for (const QNetworkAddressEntry& address : interface.addressEntries())
                if (address.ip().protocol() == QAbstractSocket::IPv4Protocol) entry.ipv4 << address.ip().toString();
            interfaces.push_back(std::move(entry));
        }
        return lanAddressOf(interfaces);
    } catch (const std::exception& error) {
        qWarning().noquote() << QStringLiteral("[LocalProxy] Failed to resolve LAN address: ") +
                                    QString::fromUtf8(error.what());
        return std::nullopt;
    }
}

}  // namespace tavro
