/*
 * Converts download failures to and from their stored text, and to and from source exceptions.
 * encode and decode must agree on the order of the pieces, since these are told apart by position
 * alone.
 */
#include "player/domain/download_failure.h"

#include <QStringList>

namespace tavro {

namespace {

constexpr QStringView kPrefix = u"dlf:";

}  // namespace

QString DownloadFailure::encode() const {
    return kPrefix.toString() + toName(code) + u'|' + (attempts ? QString::number(*attempts) : QString()) + u'|' +
           (errorKind ? toName(*errorKind) : QString()) + u'|' + (fault ? toName(*fault) : QString()) + u'|' +
           message.value_or(QString());
}

DownloadFailure DownloadFailure::decode(const QString& text) {
    DownloadFailure unknown{DownloadFailureCode::unknown, std::nullopt, text, std::nullopt, std::nullopt};
    if (!text.startsWith(kPrefix)) return unknown;
    const QStringList pieces = text.mid(kPrefix.size()).split(u'|');
    // Even with every optional piece empty, encode writes four separators and so five pieces.
    if (pieces.size() < 5) return unknown;
    const auto code = enumFromName<DownloadFailureCode>(pieces[0]);
    if (!code) return unknown;

    DownloadFailure f;
    f.code = *code;
    bool ok = false;
    const int attempts = pieces[1].toInt(&ok, 10);
    // An empty or non-numeric piece leaves attempts absent instead of 0.
    if (ok) f.attempts = attempts;
    f.errorKind = enumFromName<SourceErrorKind>(pieces[2]);
    f.fault = enumFromName<SourceFault>(pieces[3]);
    // A message "a|b" was split in two, so everything from the fifth piece on is joined again.
    const QString message = pieces.mid(4).join(u'|');
    if (!message.isEmpty()) f.message = message;
    return f;
}

DownloadFailure DownloadFailure::fromSource(const SourceException& e) {
    DownloadFailure f;
    f.code = DownloadFailureCode::source;
    f.errorKind = e.kind();
    f.fault = e.fault();
    // With a fault, the detail is kept, because sourceException passes it back to ofFault
    // alongside that fault.
    f.message = e.fault() ? e.detail() : e.message();
    return f;
}

SourceException DownloadFailure::sourceException() const {
    if (!fault) return SourceException(errorKind.value_or(SourceErrorKind::server), message);
    // For this kind the exception is rebuilt without the stored message.
    if (errorKind == SourceErrorKind::unsupported) {
        return SourceException::ofFault(*fault, std::nullopt, SourceErrorKind::unsupported);
    }
    return SourceException::ofFault(*fault, message, SourceErrorKind::server);
}

}  // namespace tavro
