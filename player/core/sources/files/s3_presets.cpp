/*
 * Turns what a user enters for an S3 provider into an endpoint URL, or into nothing when it does
 * not fit. Presets build the host from a region or account id and the provider's domain, while a
 * hand-typed endpoint is parsed and rebuilt from its scheme, host and port alone.
 */
#include "player/core/sources/files/s3_presets.h"

#include <QRegularExpression>

namespace tavro {

namespace {

// Dots are refused as well as blanks and slashes, so typed text can fill one label of the host but
// not add others. Empty text fails too.
bool isHostLabel(const QString& text) {
    static const QRegularExpression label(QStringLiteral("^[A-Za-z0-9-]+$"));
    return label.match(text).hasMatch();
}

QUrl httpsHost(const QString& host) {
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(host);
    return url;
}

}  // namespace

QString s3PresetDomain(S3Preset preset) {
    switch (preset) {
    case S3Preset::aws:
        return QStringLiteral(TAVRO_S3_DOMAIN_AWS);
    case S3Preset::backblazeB2:
        return QStringLiteral(TAVRO_S3_DOMAIN_BACKBLAZE);
    case S3Preset::cloudflareR2:
        return QStringLiteral(TAVRO_S3_DOMAIN_R2);
    case S3Preset::wasabi:
        return QStringLiteral(TAVRO_S3_DOMAIN_WASABI);
    case S3Preset::other:
        break;
    }
    return QString();
}

std::optional<QString> s3PresetDefaultRegion(S3Preset preset) {
    switch (preset) {
    case S3Preset::aws:
    case S3Preset::wasabi:
    case S3Preset::other:
        return QStringLiteral("us-east-1");
    case S3Preset::cloudflareR2:
        return QStringLiteral("auto");
    case S3Preset::backblazeB2:
        break;
    }
    return std::nullopt;
}

std::optional<QUrl> s3PresetEndpointFor(S3Preset preset, const QString& accountId, const QString& region) {
    const QString typed = region.trimmed();
    // A blank region takes the preset's default. Backblaze has none, so the text stays empty and
    // isHostLabel refuses it below.
    const QString effective = !typed.isEmpty() ? typed : s3PresetDefaultRegion(preset).value_or(QString());
    switch (preset) {
    case S3Preset::aws:
    case S3Preset::backblazeB2:
    case S3Preset::wasabi:
        if (!isHostLabel(effective)) return std::nullopt;
        return httpsHost(QStringLiteral("s3.") + effective + u'.' + s3PresetDomain(preset));
    case S3Preset::cloudflareR2: {
        const QString account = accountId.trimmed();
        if (!isHostLabel(account)) return std::nullopt;
        return httpsHost(account + u'.' + s3PresetDomain(preset));
    }
    case S3Preset::other:
        break;
    }
    return std::nullopt;
}

std::optional<QUrl> parseS3Endpoint(const QString& input) {
    QString text = input.trimmed();
    if (text.isEmpty()) return std::nullopt;
    // Must come before parsing: in "nas.lan:9000" the part before the colon would otherwise be
    // read as the scheme.
    if (!text.contains(QStringLiteral("://"))) text.prepend(QStringLiteral("https://"));
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) return std::nullopt;
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https") return std::nullopt;
    const QString path = url.path();
    if (!path.isEmpty() && path != u"/") return std::nullopt;
    if (url.hasQuery() || url.hasFragment() || !url.userInfo().isEmpty()) return std::nullopt;
    QUrl endpoint;
    endpoint.setScheme(scheme);
    endpoint.setHost(url.host());
    // port() is -1 when none was typed; the endpoint then carries no port.
    if (url.port() >= 0) endpoint.setPort(url.port());
    return endpoint;
}

}  // namespace tavro
