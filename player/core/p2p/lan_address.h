#pragma once

// The address under which devices on the local network reach this one: the
// first private IPv4 address of an interface that is not a tunnel, VPN,
// peer-to-peer link, container bridge or virtual-machine network.
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tavro {

// "10.x", "192.168.x" and "172.16-31.x" (the first two parts are read).
bool isPrivateIPv4(const QString& address);

struct InterfaceAddresses {
    QString name;
    QStringList ipv4;  // in the order the system gives them; loopback included
};

// The rule over a given list of interfaces.
std::optional<QString> lanAddressOf(const std::vector<InterfaceAddresses>& interfaces);

// The rule over this machine's interfaces; a failure is logged and gives none.
std::optional<QString> resolveLanAddress();

}  // namespace tavro
