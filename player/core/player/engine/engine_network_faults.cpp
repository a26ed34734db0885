/*
 * Sorts the engine's log lines and the HTTP client's failures into three kinds of refusal:
 * certificate, TLS and redirect. take() and takeFailure() keep the first text of each kind until
 * reset() starts the next media. text() then reports a single cause in a fixed order, certificate
 * before TLS before redirect, whichever arrived first.
 */
#include "player/core/player/engine/engine_network_faults.h"

namespace tavro {

namespace {

// Common gate of the two TLS predicates: a warning never counts, and the text is trimmed first so
// that leading whitespace does not hide "tls:".
bool isTlsFailure(const EngineLogMessage& log) {
    if (log.level != QLatin1String("error") && log.level != QLatin1String("fatal")) return false;
    return log.prefix == QLatin1String("ffmpeg") && log.text.trimmed().startsWith(QLatin1String("tls:"));
}

}  // namespace

bool isCertificateRefusal(const EngineLogMessage& log) {
    return isTlsFailure(log) && log.text.contains(QLatin1String("certificate"), Qt::CaseInsensitive);
}

bool isTlsRefusal(const EngineLogMessage& log) {
    // Certificate lines are left out here, so one line never satisfies both predicates.
    if (!isTlsFailure(log) || isCertificateRefusal(log)) return false;
    // The connection's own end, cut short or reset: the stream's failure.
    static const QLatin1StringView transport[] = {QLatin1StringView("pull function"), QLatin1StringView("push function"),
                                                 QLatin1StringView("non-properly terminated"),
                                                 QLatin1StringView("Resource temporarily unavailable")};
    for (const QLatin1StringView& words : transport)
        if (log.text.contains(words, Qt::CaseInsensitive)) return false;
    return true;
}

bool isDowngradeRefusal(const EngineLogMessage& log) {
    // Unlike the TLS checks, this one matches at any log level.
    return log.prefix == QLatin1String("ffmpeg") && log.text.contains(QLatin1String("Protocol 'http' on blacklist"));
}

void EngineNetworkFaults::reset(QString host) {
    host_ = std::move(host);
    certificate_.reset();
    tls_.reset();
    redirect_.reset();
}

bool EngineNetworkFaults::take(const EngineLogMessage& log) {
    if (isCertificateRefusal(log)) {
        // A later line of the same kind leaves the first text in place but still returns true.
        if (!certificate_) certificate_ = log.text.trimmed();
        return true;
    }
    if (isTlsRefusal(log)) {
        if (!tls_) tls_ = log.text.trimmed();
        return true;
    }
    if (isDowngradeRefusal(log)) {
        if (!redirect_) redirect_ = QStringLiteral("refused a fetch from https down to plain http");
        return true;
    }
    return false;
}

void EngineNetworkFaults::takeFailure(const HttpFailure& failure) {
    switch (failure.kind()) {
    case HttpFailureKind::untrustedCertificate:
        if (!certificate_) certificate_ = failure.message();
        break;
    case HttpFailureKind::tls:
        if (!tls_) tls_ = failure.message();
        break;
    case HttpFailureKind::unreachable:
        // This kind also covers ordinary connection failures, so only the message's wording marks
        // a refusal. The relay's "refused a fetch from https down to plain http" matches the
        // second phrase; rewording it there would lose the cause here.
        if (!redirect_ && (failure.message().contains(QLatin1String("refused a redirect")) ||
                           failure.message().contains(QLatin1String("refused a fetch"))))
            redirect_ = failure.message();
        break;
    default: break;
    }
}

std::optional<QString> EngineNetworkFaults::text() const {
    if (certificate_) return QStringLiteral("%1: %2").arg(kUntrustedCertificateError, *certificate_);
    // insecureConnectionHost() parses this text back, so " to " and ": " must stay as they are.
    if (tls_) return QStringLiteral("%1 to %2: %3").arg(kInsecureConnectionError, host_, *tls_);
    if (redirect_) return QStringLiteral("%1: %2").arg(kRefusedRedirectError, *redirect_);
    return std::nullopt;
}

QString insecureConnectionHost(const QString& errorText) {
    const QString text = errorText.trimmed();
    const QString lead = QString(kInsecureConnectionError) + QStringLiteral(" to ");
    if (!text.startsWith(lead)) return {};
    const qsizetype end = text.indexOf(QStringLiteral(": "), lead.size());
    // The separator includes a space, so "example.org:8443: tls: ..." gives "example.org:8443".
    // Without a separator the length -1 takes all the rest.
    return text.mid(lead.size(), end < 0 ? -1 : end - lead.size());
}

}  // namespace tavro
