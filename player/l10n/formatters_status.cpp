/*
 * Puts source errors, download failures and subtitle issues into words. sourceError is the centre:
 * failureDetail passes source exceptions to it, and downloadFailureText rebuilds an exception from
 * a stored failure so that it can do the same. sourceError hands a fault to sourceFaultText before
 * it considers the error's kind. The switches have no default label, so a value outside the
 * enumerators falls through to the return that follows each of them.
 */
#include "player/l10n/domain_formatters.h"

namespace tavro {

namespace {

// A server that does not know the operation it was sent answers with that
// word, which means nothing to a person: the server's error text stands in.
bool isUnknownOperation(const QString& message)
{
    // The whole trimmed message has to match, in either case: " Unknown Operation " counts, while
    // "unknown operation: scan" is kept as a real message.
    return message.trimmed().compare(QLatin1String("unknown operation"), Qt::CaseInsensitive) == 0;
}

}  // namespace

// Goes from the specific to the general: the fault, then the kind, then the generic sentence. The
// server's own message is used for the kinds unsupported and server; for the other kinds it is
// ignored even when present.
QString DomainFormatters::sourceError(const std::exception& error) const
{
    // The pointer form of dynamic_cast yields null for another exception type instead of throwing,
    // so any std::exception may be passed in.
    const auto* source = dynamic_cast<const SourceException*>(&error);
    if (!source)
        return m_l10n.sourcesErrorGeneric();
    // A fault outranks the kind stored beside it: jellyfinRateLimited with the kind unreachable
    // reads as the rate limit, not as an unreachable server.
    if (source->fault())
        return sourceFaultText(*source->fault(), source->detail());
    switch (source->kind()) {
    case SourceErrorKind::unreachable: return m_l10n.sourceErrorUnreachable();
    case SourceErrorKind::unauthorized: return m_l10n.sourceErrorUnauthorized();
    case SourceErrorKind::notFound: return m_l10n.sourceErrorNotFound();
    case SourceErrorKind::unsupported:
        return source->message() ? *source->message() : m_l10n.sourceErrorUnsupported();
    case SourceErrorKind::server:
        // The presence test has to come first, since the message is dereferenced right after it. A
        // missing message and "unknown operation" both lead to the catalogue sentence.
        return source->message() && !isUnknownOperation(*source->message()) ? *source->message()
                                                                             : m_l10n.sourceErrorServer();
    case SourceErrorKind::wrongPin: return m_l10n.sourceErrorWrongPin();
    }
    return m_l10n.sourcesErrorGeneric();
}

QString DomainFormatters::sourceFaultText(SourceFault fault, const std::optional<QString>& detail) const
{
    // A missing detail becomes an empty string, so a sentence with a slot is still built, with a
    // gap in it: serverHttp with "502" ends in "HTTP 502.", without a detail in "HTTP .". Faults
    // whose sentence has no slot ignore the detail.
    const QString d = detail.value_or(QString());
    switch (fault) {
    case SourceFault::serverGone: return m_l10n.sourceFaultServerGone();
    case SourceFault::serverRefused: return m_l10n.sourceFaultServerRefused();
    case SourceFault::serverHttp: return m_l10n.sourceFaultServerHttp(d);
    // Two faults share this sentence, so the text alone does not tell them apart.
    case SourceFault::serverUnreadable:
    case SourceFault::stashUnreadable: return m_l10n.sourceFaultServerUnreadable();
    case SourceFault::serverNoData: return m_l10n.sourceFaultServerNoData();
    case SourceFault::noFileToDownload: return m_l10n.sourceFaultNoFileToDownload();
    case SourceFault::tavroBadServerId: return m_l10n.sourceFaultTavroBadServerId();
    case SourceFault::tavroWrongServerCode: return m_l10n.sourceFaultTavroWrongServerCode();
    case SourceFault::tavroNoServerId: return m_l10n.sourceFaultTavroNoServerId();
    case SourceFault::jellyfinNoSession: return m_l10n.sourceFaultJellyfinNoSession();
    case SourceFault::jellyfinNoQuickConnectCode: return m_l10n.sourceFaultJellyfinNoQuickConnectCode();
    case SourceFault::jellyfinUnexpectedSignIn: return m_l10n.sourceFaultJellyfinUnexpectedSignIn();
    case SourceFault::jellyfinNotJellyfin: return m_l10n.sourcesJellyfinNotJellyfin();
    case SourceFault::jellyfinUnreadable: return m_l10n.sourceFaultJellyfinUnreadable();
    case SourceFault::jellyfinNotAllowed: return m_l10n.sourceFaultJellyfinNotAllowed();
    case SourceFault::jellyfinNoCompatibleStream: return m_l10n.sourceFaultJellyfinNoCompatibleStream();
    case SourceFault::jellyfinRateLimited: return m_l10n.sourceFaultJellyfinRateLimited();
    case SourceFault::jellyfinRefused: return m_l10n.sourceFaultJellyfinRefused(d);
    case SourceFault::plexUnreadable: return m_l10n.sourceFaultPlexUnreadable();
    case SourceFault::plexTvUnexpected: return m_l10n.sourceFaultPlexTvUnexpected();
    case SourceFault::plexNoDirectFile: return m_l10n.sourceFaultPlexNoDirectFile();
    case SourceFault::plexNoServersForUser: return m_l10n.sourceFaultPlexNoServersForUser();
    case SourceFault::plexRefusedConvert: return m_l10n.sourceFaultPlexRefusedConvert();
    case SourceFault::stashHttp: return m_l10n.sourceFaultStashHttp(d);
    case SourceFault::stashUnexpectedReply: return m_l10n.sourceFaultStashUnexpectedReply();
    case SourceFault::stashReportedError: return m_l10n.sourceFaultStashReportedError();
    case SourceFault::stashStatus: return m_l10n.sourceFaultStashStatus(d);
    case SourceFault::stashNotConfirmed: return m_l10n.sourceFaultStashNotConfirmed();
    case SourceFault::stashCannotResetPlays: return m_l10n.sourceFaultStashCannotResetPlays();
    case SourceFault::peerFilesHostUnreachable: return m_l10n.peerFilesHostUnreachable(d);
    case SourceFault::peerFilesFileGone: return m_l10n.peerFilesFileGone(d);
    case SourceFault::peerFilesShareDown: return m_l10n.peerFilesShareDown(d);
    case SourceFault::serverUntrustedCertificate: return m_l10n.serverCertificateUntrusted();
    case SourceFault::filesMatchNeedsRelay: return m_l10n.sourceFaultFilesMatchNeedsRelay();
    }
    return m_l10n.sourcesErrorGeneric();
}

// Differs from sourceError only for exceptions that are not a SourceException: those show their
// what() text, read as UTF-8, where sourceError would give the generic sentence. A runtime_error
// "socket closed" therefore reads "socket closed" here.
QString DomainFormatters::failureDetail(const std::exception& error) const
{
    if (dynamic_cast<const SourceException*>(&error))
        return sourceError(error);
    return QString::fromUtf8(error.what());
}

QString DomainFormatters::downloadFailureText(const DownloadFailure& failure) const
{
    // These defaults feed the sentences with slots: no message leaves the slot empty, and no
    // attempt count reads as 0. The fallback at the end tests failure.message itself, because this
    // copy cannot tell a missing message from an empty one.
    const QString message = failure.message.value_or(QString());
    const qint64 n = failure.attempts.value_or(0);
    switch (failure.code) {
    case DownloadFailureCode::cancelled: return m_l10n.downloadsFailureCancelled();
    case DownloadFailureCode::stalled: return m_l10n.downloadsFailureStalled(n);
    case DownloadFailureCode::startingUp: return m_l10n.downloadsFailureStartingUp();
    // The stored failure goes back through sourceError, so it reads the same as the error would
    // have when it was first raised.
    case DownloadFailureCode::source: return sourceError(failure.sourceException());
    case DownloadFailureCode::transcodeFailed: return m_l10n.downloadsFailureTranscode(message);
    case DownloadFailureCode::networkRetries: return m_l10n.downloadsFailureNetworkRetries(n, message);
    case DownloadFailureCode::network: return m_l10n.downloadsFailureNetwork(message);
    case DownloadFailureCode::networkKind: return m_l10n.downloadsFailureNetworkKind(message);
    case DownloadFailureCode::jobGone: return m_l10n.downloadsFailureJobGone();
    case DownloadFailureCode::diskFull: return m_l10n.downloadsFailureDiskFull();
    // This case and itemGone borrow the sentences sourceError uses for unauthorized and notFound,
    // so a change to those strings shows up in downloads too.
    case DownloadFailureCode::signInExpired: return m_l10n.sourceErrorUnauthorized();
    case DownloadFailureCode::itemGone: return m_l10n.sourceErrorNotFound();
    // Leaves the switch for the fallback below, where a stored message is shown as it is: "disk
    // full" stays "disk full", and no message gives the catalogue's fallback.
    case DownloadFailureCode::unknown: break;
    }
    return failure.message ? *failure.message : m_l10n.downloadsFailedFallback();
}

QString DomainFormatters::downloadTaskSize(const std::optional<QString>& fileSizeDisplay) const
{
    return fileSizeDisplay ? *fileSizeDisplay : m_l10n.downloadsSizeUnknown();
}

QString DomainFormatters::subtitleIssueText(SubtitleIssue issue) const
{
    switch (issue) {
    case SubtitleIssue::searchTavroOnly: return m_l10n.subtitleIssueSearchTavroOnly();
    case SubtitleIssue::downloadTavroOnly: return m_l10n.subtitleIssueDownloadTavroOnly();
    case SubtitleIssue::searchOffline: return m_l10n.subtitleIssueSearchOffline();
    case SubtitleIssue::downloadOffline: return m_l10n.subtitleIssueDownloadOffline();
    case SubtitleIssue::searchUnreachable: return m_l10n.subtitleIssueSearchUnreachable();
    case SubtitleIssue::searchFailed: return m_l10n.subtitleSearchFailed();
    case SubtitleIssue::downloadFailed: return m_l10n.subtitleDownloadFailed();
    }
    // An issue outside the enumerators gives an empty string, not a generic sentence as in the
    // methods above.
    return {};
}

}  // namespace tavro
