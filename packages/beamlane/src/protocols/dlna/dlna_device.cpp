/*
 * Reads a renderer's XML description with regular expressions into a plain struct and turns that
 * struct into a CastDevice. The steps build on each other: parse fills the fields, dropUrlsOffHost
 * clears URLs that point elsewhere, and toCastDevice copies what is left into string metadata, so
 * the dropping has to come before the conversion. A missing element leaves an empty optional or a
 * default instead of an error.
 */
#include "packages/beamlane/src/protocols/dlna/dlna_device.h"

#include "packages/beamlane/src/core/beamlane_log.h"

#include <QHostAddress>
#include <QRegularExpression>
#include <QUrl>

#include <stdexcept>

namespace beamlane {

std::optional<QString> xmlElementText(const QString& xml, const QString& name) {
    // The text may not contain "<", so an element with child elements does not match. An empty
    // element matches and gives an empty string, which callers can tell from a missing one.
    const QRegularExpression pattern(QStringLiteral("<%1>([^<]*)</%1>").arg(QRegularExpression::escape(name)));
    const QRegularExpressionMatch match = pattern.match(xml);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).trimmed();
}

std::optional<QString> DlnaDeviceDescription::extractElement(const QString& xml, const QString& name) {
    // Unescaping after the match keeps escaped markup from ending the text early: "a&lt;b" is
    // matched whole and then becomes "a<b".
    const std::optional<QString> text = xmlElementText(xml, name);
    return text ? std::optional<QString>(unescapeXml(*text)) : std::nullopt;
}

QString DlnaDeviceDescription::unescapeXml(const QString& value) {
    if (!value.contains(QLatin1Char('&'))) return value;
    static const QRegularExpression reference(QStringLiteral("&(#[0-9]+|#x[0-9a-fA-F]+|[a-zA-Z]+);"));
    QString out;
    // End of the last reference handled; the plain text from here to the next one is copied
    // unchanged. Replacements are not scanned again, so "&amp;lt;" becomes "&lt;" and not "<".
    qsizetype last = 0;
    auto it = reference.globalMatch(value);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += QStringView(value).mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        const QString body = m.captured(1);
        std::optional<QString> replacement;
        if (body == QLatin1String("amp")) replacement = QStringLiteral("&");
        else if (body == QLatin1String("lt")) replacement = QStringLiteral("<");
        else if (body == QLatin1String("gt")) replacement = QStringLiteral(">");
        else if (body == QLatin1String("quot")) replacement = QStringLiteral("\"");
        else if (body == QLatin1String("apos")) replacement = QStringLiteral("'");
        else if (body.startsWith(QLatin1Char('#'))) {
            // ok stays false when the digits overflow 64 bits. Such a number, zero, or one above
            // the last Unicode code point leaves the reference as written. "&#x41;" is read in
            // base 16 as 65 and becomes "A".
            bool ok = false;
            const bool hex = body.startsWith(QLatin1String("#x"));
            const qulonglong code = hex ? body.mid(2).toULongLong(&ok, 16) : body.mid(1).toULongLong(&ok, 10);
            if (ok && code >= 1 && code <= 0x10FFFF) {
                const char32_t c = char32_t(code);
                replacement = QString::fromUcs4(&c, 1);
            }
        }
        out += replacement ? *replacement : m.captured(0);
    }
    out += QStringView(value).mid(last);
    return out;
}

namespace {

// An absolute URL is returned untouched. With a base path of /dev/desc.xml, "ctl" becomes /dev/ctl
// and "/ctl" becomes /ctl.
QString resolve(const QString& url, const QUrl& base) {
    static const QRegularExpression absolute(QStringLiteral("^https?://"), QRegularExpression::CaseInsensitiveOption);
    if (absolute.match(url).hasMatch()) return url;
    return base.resolved(QUrl(url)).toString();
}

}  // namespace

DlnaDeviceDescription DlnaDeviceDescription::parse(const QString& xml, const QString& location) {
    DlnaDeviceDescription d;
    d.location = location;
    d.friendlyName = extractElement(xml, QStringLiteral("friendlyName")).value_or(QStringLiteral("Unknown"));
    d.manufacturer = extractElement(xml, QStringLiteral("manufacturer"));
    d.modelName = extractElement(xml, QStringLiteral("modelName"));
    d.udn = extractElement(xml, QStringLiteral("UDN")).value_or(QString());
    const std::optional<QString> urlBase = extractElement(xml, QStringLiteral("URLBase"));
    // An empty URLBase counts as absent, since nothing could be resolved against it.
    const QUrl base(urlBase && !urlBase->isEmpty() ? *urlBase : location);

    // The lazy match ends at the nearest closing tag, so each block holds one service and its URLs
    // cannot mix with those of the next.
    static const QRegularExpression service(QStringLiteral("<service>(.*?)</service>"),
                                            QRegularExpression::CaseInsensitiveOption |
                                                QRegularExpression::DotMatchesEverythingOption);
    auto it = service.globalMatch(xml);
    while (it.hasNext()) {
        const QString block = it.next().captured(1);
        const auto type = extractElement(block, QStringLiteral("serviceType"));
        const auto control = extractElement(block, QStringLiteral("controlURL"));
        if (!type || !control) continue;
        const QString url = resolve(*control, base);
        // A substring test accepts the service type whatever version it ends in. If two services
        // of a kind are listed, the later one wins.
        if (type->contains(QLatin1String("AVTransport"))) {
            d.avTransportControlUrl = url;
        } else if (type->contains(QLatin1String("RenderingControl"))) {
            d.renderingControlUrl = url;
            if (auto scpd = extractElement(block, QStringLiteral("SCPDURL")); scpd && !scpd->isEmpty())
                d.renderingControlScpdUrl = resolve(*scpd, base);
        } else if (type->contains(QLatin1String("ConnectionManager"))) {
            d.connectionManagerControlUrl = url;
        }
    }
    return d;
}

void DlnaDeviceDescription::dropUrlsOffHost() {
    const QUrl home(location);
    // Pointers to the members, so that reset() clears the field itself and not a copy.
    for (std::optional<QString>* url :
         {&avTransportControlUrl, &renderingControlUrl, &connectionManagerControlUrl, &renderingControlScpdUrl}) {
        if (!*url) continue;
        const QUrl target(**url);
        // Only the host text is compared: another port on the same host is kept, while a host name
        // is dropped even if it would resolve to the location's address.
        if (target.host().compare(home.host(), Qt::CaseInsensitive) != 0) {
            BEAMLANE_DEBUG() << "DLNA: dropping" << **url << "(not on the renderer's host" << home.host() + ")";
            url->reset();
        }
    }
}

CastDevice DlnaDeviceDescription::toCastDevice() const {
    const QUrl url(location);
    QHostAddress address;
    // setAddress only parses a literal and looks up no names.
    if (!address.setAddress(url.host()))
        throw std::invalid_argument("the description's host is not an IP address: " + url.host().toStdString());
    CastDevice device;
    device.id = udn;
    device.name = friendlyName;
    device.protocol = CastProtocol::dlna;
    device.address = address;
    device.port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    // DlnaSession::fromDevice reads these same keys back, so both sides must change together. An
    // absent value gets no key, which fromDevice turns into an empty optional again.
    const std::pair<const char*, const std::optional<QString>*> entries[] = {
        {"avTransportControlUrl", &avTransportControlUrl},
        {"renderingControlUrl", &renderingControlUrl},
        {"connectionManagerControlUrl", &connectionManagerControlUrl},
        {"renderingControlScpdUrl", &renderingControlScpdUrl},
        {"manufacturer", &manufacturer},
        {"modelName", &modelName},
    };
    for (const auto& [key, value] : entries) {
        if (*value) device.metadata.insert(QString::fromLatin1(key), **value);
    }
    return device;
}

}  // namespace beamlane
