/*
 * Builds the SSDP search request as text and takes the answers apart again; sending and receiving
 * are left to the caller. A reply's USN goes from parseResponse to extractUuid, which passes an
 * absent one through as none.
 */
#include "packages/beamlane/src/protocols/dlna/ssdp_discovery.h"

#include <QStringList>

namespace beamlane::SsdpMessage {

QString mSearch(const QString& searchTarget) {
    // The three-argument arg() fills all places in one pass, so a percent sign inside searchTarget
    // is not taken for another place.
    return QStringLiteral("M-SEARCH * HTTP/1.1\r\n"
                          "HOST: %1:%2\r\n"
                          "MAN: \"ssdp:discover\"\r\n"
                          "ST: %3\r\n"
                          "MX: 3\r\n"
                          "\r\n")
        .arg(QString::fromLatin1(kMulticastAddress), QString::number(kPort), searchTarget);
}

SsdpResponse parseResponse(const QString& datagram) {
    SsdpResponse response;
    const QStringList lines = datagram.split(QLatin1Char('\n'));
    for (qsizetype i = 1; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        // Only the first colon splits, so a LOCATION URL keeps its own colons.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0) continue;
        const QString name = line.left(colon).trimmed().toLower();
        const QString value = line.mid(colon + 1).trimmed();
        if (name == QLatin1String("location")) {
            response.location = value;
        } else if (name == QLatin1String("usn")) {
            response.usn = value;
        }
    }
    return response;
}

std::optional<QString> extractUuid(const std::optional<QString>& usn) {
    if (!usn) return std::nullopt;
    const qsizetype at = usn->indexOf(QLatin1String("::"));
    return at < 0 ? *usn : usn->left(at);
}

}  // namespace beamlane::SsdpMessage
