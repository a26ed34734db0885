#pragma once

// The address rules of SMB accounts: IP literals, the canonical host form,
// typed addresses, the stored connections of an account, which address goes
// first, and the cap of 6 addresses.
#include "player/core/sources/files/files_account.h"

#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace tavro {

inline constexpr int kSmbDefaultPort = 445;
inline constexpr int kSmbAddressCap = 6;

// A dotted quad ("^\d{1,3}(\.\d{1,3}){3}$", numbers not range-tested) or any
// text with ":" (IPv6).
bool isIpLiteral(const QString& host);
// Trimmed, lower case, every trailing "." removed.
QString normalizeSmbHost(const QString& host);
// Whether `host` may enter "smb://" text: not empty, no white space, and none
// of "/", "@", "?", "#", "%", "\".
bool isUsableSmbHost(const QString& host);

// "<normalised host>|<port>|<share>": two targets are the same address when
// their keys are equal.
QString smbTargetKey(const SmbTarget& target);

struct SmbAddress {
    QString host;
    int port = kSmbDefaultPort;
    friend bool operator==(const SmbAddress&, const SmbAddress&) = default;
};

// A typed address ("box", "box:1445", "[fd00::20]:1445", "fd00::20") and
// the content of the separate port field; none when either is not
// acceptable. A port in the address wins over the field.
std::optional<SmbAddress> parseSmbAddress(const QString& address, const QString& portText);

ServerConnection smbConnectionOf(const SmbTarget& target);
// Each host canonical, empty ones and repeats skipped, capped.
std::vector<ServerConnection> smbConnections(const QStringList& hosts, int port, const QString& share);
// The reached connection first, then the current ones, then the learnt ones
// not yet listed; capped.
std::vector<ServerConnection> promoteSmbConnection(const std::vector<ServerConnection>& current,
                                                   const ServerConnection& reached,
                                                   const std::vector<ServerConnection>& learnt);

// At most 6 items: IP literals go from the back first (never the first
// item), then the list is cut.
template <typename T>
std::vector<T> capSmbAddresses(std::vector<T> items, const std::function<QString(const T&)>& hostOf) {
    for (qsizetype i = qsizetype(items.size()) - 1; i >= 1 && qsizetype(items.size()) > kSmbAddressCap; --i)
        if (isIpLiteral(normalizeSmbHost(hostOf(items[size_t(i)])))) items.erase(items.begin() + i);
    if (items.size() > size_t(kSmbAddressCap)) items.resize(kSmbAddressCap);
    return items;
}

std::vector<ServerConnection> capSmbConnections(std::vector<ServerConnection> connections);

}  // namespace tavro
