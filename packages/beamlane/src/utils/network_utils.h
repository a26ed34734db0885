#pragma once

// Choosing the local address a receiver can reach, and the small text helpers
// the DLNA side shares.
#include <QHostAddress>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace beamlane::NetworkUtils {

// The text of this computer's address that faces `targetDeviceIp`: one on the
// target's /24 first, then a private IPv4 address, then the first address.
// Loopback and link-local addresses never count. None when nothing is left.
std::optional<QString> getLocalIpAddress(const std::optional<QString>& targetDeviceIp = std::nullopt);

// The choice of getLocalIpAddress among `addresses` (in interface order).
std::optional<QString> pickLocalAddress(const QList<QHostAddress>& addresses,
                                        const std::optional<QString>& targetDeviceIp);

// Dotted IPv4 text in 10.0.0.0/8, 172.16.0.0/12 or 192.168.0.0/16.
bool isPrivateAddress(const QString& ip);

// "192.168.7" for "192.168.7.21"; none unless the text has exactly four
// dotted parts.
std::optional<QString> subnetPrefix(const QString& ip);

// "HH:MM:SS" with hours not wrapped at 24 (100 hours give "100:00:00").
QString formatDuration(std::chrono::milliseconds duration);

}  // namespace beamlane::NetworkUtils
