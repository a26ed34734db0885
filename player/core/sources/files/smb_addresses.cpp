/*
 * Turns typed SMB addresses into a host and port, and hosts, ports and shares into connection
 * lists. Parsing keeps the host as typed apart from outer spaces; the lower-cased form without
 * trailing dots is made when a key or connection is built. Both list builders keep the order of
 * preference and pass their result through the same cap last.
 */
#include "player/core/sources/files/smb_addresses.h"

#include "player/core/sources/connection/racing_connection.h"

#include <QRegularExpression>

namespace tavro {

namespace {

// Empty text, anything that is not a whole number, 0 and 65536 all give no port.
std::optional<int> portOf(const QString& text) {
    bool ok = false;
    const int port = text.toInt(&ok);
    if (!ok || port < 1 || port > 65535) return std::nullopt;
    return port;
}

}  // namespace

// Looks at the shape only: any colon counts as IPv6, and the four numbers are not checked against
// 255.
bool isIpLiteral(const QString& host) {
    static const QRegularExpression quad(QStringLiteral(R"(^\d{1,3}(\.\d{1,3}){3}$)"));
    return host.contains(u':') || quad.match(host).hasMatch();
}

QString normalizeSmbHost(const QString& host) {
    QString out = host.trimmed().toLower();
    while (out.endsWith(u'.')) out.chop(1);
    return out;
}

bool isUsableSmbHost(const QString& host) {
    static const QRegularExpression refused(QStringLiteral(R"([\s/@?#%\\])"));
    return !host.isEmpty() && !refused.match(host).hasMatch();
}

// " NAS.local. " with port 445 and share "Films" gives "nas.local|445|Films"; the share keeps its
// case.
QString smbTargetKey(const SmbTarget& target) {
    return normalizeSmbHost(target.host) + u'|' + QString::number(target.port) + u'|' + target.share;
}

// "nas:1445" and "[fe80::1]:1445" carry a port, which wins over portText. Bare "fe80::1" has
// several colons, so all of it is the host.
std::optional<SmbAddress> parseSmbAddress(const QString& address, const QString& portText) {
    const QString text = address.trimmed();
    QString host;
    std::optional<int> port;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        if (close < 0) return std::nullopt;
        host = text.mid(1, close - 1);
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':')) return std::nullopt;
            port = portOf(rest.mid(1));
            if (!port) return std::nullopt;
        }
    } else if (text.count(u':') == 1) {
        const qsizetype colon = text.indexOf(u':');
        port = portOf(text.mid(colon + 1));
        if (!port) return std::nullopt;
        host = text.left(colon);
    } else {
        host = text;
    }
    if (!isUsableSmbHost(host)) return std::nullopt;
    if (!port) {
        const QString field = portText.trimmed();
        if (field.isEmpty()) port = kSmbDefaultPort;
        else port = portOf(field);
        if (!port) return std::nullopt;
    }
    return SmbAddress{host, *port};
}

// The default port is left out, so a target has one spelling and URIs can be compared for
// equality. The share is percent-encoded: "My Films" becomes "My%20Films".
ServerConnection smbConnectionOf(const SmbTarget& target) {
    const QString host = normalizeSmbHost(target.host);
    QString text = QStringLiteral("smb://") + (host.contains(u':') ? u'[' + host + u']' : host);
    if (target.port != kSmbDefaultPort) text += u':' + QString::number(target.port);
    text += u'/' + QString::fromLatin1(QUrl::toPercentEncoding(target.share, "!~*'()"));
    const QUrl uri(normalizeSmbUrl(QUrl(text, QUrl::StrictMode)), QUrl::StrictMode);
    return ServerConnection{uri, isPrivateHost(host), false};
}

// "NAS" and "nas." normalize to one host, and the first keeps its place.
std::vector<ServerConnection> smbConnections(const QStringList& hosts, int port, const QString& share) {
    std::vector<ServerConnection> out;
    QStringList seen;
    for (const QString& raw : hosts) {
        const QString host = normalizeSmbHost(raw);
        if (host.isEmpty() || seen.contains(host)) continue;
        seen << host;
        out.push_back(smbConnectionOf(SmbTarget{host, port, share}));
    }
    return capSmbConnections(std::move(out));
}

// The reached connection goes first, then the current ones, then learnt ones not yet listed. With
// B reached, current A, B and learnt A, C give B, A, C before the cap.
std::vector<ServerConnection> promoteSmbConnection(const std::vector<ServerConnection>& current,
                                                   const ServerConnection& reached,
                                                   const std::vector<ServerConnection>& learnt) {
    std::vector<ServerConnection> out{reached};
    auto listed = [&out](const ServerConnection& c) {
        return std::any_of(out.begin(), out.end(), [&c](const ServerConnection& o) { return o.uri == c.uri; });
    };
    for (const ServerConnection& c : current)
        if (c.uri != reached.uri) out.push_back(c);
    for (const ServerConnection& c : learnt)
        if (!listed(c)) out.push_back(c);
    return capSmbConnections(std::move(out));
}

std::vector<ServerConnection> capSmbConnections(std::vector<ServerConnection> connections) {
    return capSmbAddresses<ServerConnection>(std::move(connections),
                                             [](const ServerConnection& c) { return c.uri.host(); });
}

}  // namespace tavro
