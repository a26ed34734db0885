#include "player/l10n/app_formatters.h"

namespace tavro {

namespace {

// A server that does not know the operation it was sent answers with that
// word, which means nothing to a person: the server's error text stands in.
bool isUnknownOperation(const QString& message)
{
    return message.trimmed().compare(QLatin1String("unknown operation"), Qt::CaseInsensitive) == 0;
}

}  // namespace

QString AppFormatters::sourceError(const std::exception& error) const
{
    const auto* source = dynamic_cast<const SourceException*>(&error);
    if (!source)
        return m_l10n.sourcesErrorGeneric();
    if (source->fault())
        return sourceFaultText(*source->fault(), source->detail());
    switch (source->kind()) {
    case SourceErrorKind::unreachable: return m_l10n.sourceErrorUnreachable();
    case SourceErrorKind::unauthorized: return m_l10n.sourceErrorUnauthorized();
    case SourceErrorKind::notFound: return m_l10n.sourceErrorNotFound();
    case SourceErrorKind::unsupported:
        return source->message() ? *source->message() : m_l10n.sourceErrorUnsupported();
    case SourceErrorKind::server:
        return source->message() && !isUnknownOperation(*source->message()) ? *source->message()
                                                                             : m_l10n.sourceErrorServer();
    case SourceErrorKind::wrongPin: return m_l10n.sourceErrorWrongPin();
    }
    return m_l10n.sourcesErrorGeneric();
}

QString AppFormatters::sourceFaultText(SourceFault fault, const std::optional<QString>& detail) const
{
    const QString d = detail.value_or(QString());
    switch (fault) {
    case SourceFault::serverGone: return m_l10n.sourceFaultServerGone();
    case SourceFault::serverRefused: return m_l10n.sourceFaultServerRefused();
    case SourceFault::serverHttp: return m_l10n.sourceFaultServerHttp(d);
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
    case SourceFault::peerFilesHostUnreachable: return m_l10n.peerFilesHostUnreachable(d);
    case SourceFault::peerFilesFileGone: return m_l10n.peerFilesFileGone(d);
    case SourceFault::peerFilesShareDown: return m_l10n.peerFilesShareDown(d);
    }
    return m_l10n.sourcesErrorGeneric();
}

QString AppFormatters::failureDetail(const std::exception& error) const
{
    if (dynamic_cast<const SourceException*>(&error))
        return sourceError(error);
    return QString::fromUtf8(error.what());
}

QString AppFormatters::loginFailure(const LoginFailure& failure) const
{
    if (const auto* f = std::get_if<LoginFailureFromServer>(&failure))
        return f->message;
    if (const auto* f = std::get_if<LoginFailureOfSource>(&failure))
        return sourceError(f->error);
    if (const auto* f = std::get_if<LoginFailureOfKind>(&failure)) {
        switch (f->kind) {
        case LoginFailureKind::cannotConnect: return m_l10n.loginErrorCannotConnect();
        case LoginFailureKind::serverNotFound: return m_l10n.loginErrorServerNotFound();
        case LoginFailureKind::invalidCredentials: return m_l10n.loginErrorInvalidCredentials();
        case LoginFailureKind::loginFailed: return m_l10n.loginErrorFailed();
        case LoginFailureKind::invalidCode: return m_l10n.loginErrorInvalidCode();
        case LoginFailureKind::signInExpired: return m_l10n.loginErrorSignInExpired();
        case LoginFailureKind::tooManyAttempts: return m_l10n.loginErrorTooManyAttempts();
        }
        return m_l10n.loginErrorFailed();
    }
    const PairingFailure& p = std::get<LoginFailureOfPairing>(failure).failure;
    switch (p.kind) {
    case PairingFailureKind::serviceUnavailable: return m_l10n.loginPairErrorUnavailable();
    case PairingFailureKind::noRelayService: return m_l10n.loginNoPairingService();
    case PairingFailureKind::cannotConnect: return m_l10n.loginPairErrorCannotConnect();
    case PairingFailureKind::invalidServerAddress: return m_l10n.loginPairErrorInvalidAddress();
    case PairingFailureKind::invalidQrServerAddress: return m_l10n.loginPairErrorInvalidQrAddress();
    case PairingFailureKind::missingTokens: return m_l10n.loginPairErrorMissingTokens();
    case PairingFailureKind::invalidCode: return m_l10n.loginPairErrorInvalidCode();
    case PairingFailureKind::tooManyAttempts: return m_l10n.loginPairErrorTooManyAttempts();
    case PairingFailureKind::serverOffline: return m_l10n.loginPairErrorServerOffline();
    case PairingFailureKind::timedOut: return m_l10n.loginPairErrorTimedOut();
    case PairingFailureKind::other: break;
    }
    return p.detail ? m_l10n.loginPairErrorFailed(*p.detail) : m_l10n.loginPairErrorFailedGeneric();
}

QString AppFormatters::pairingStepText(PairingStep step) const
{
    switch (step) {
    case PairingStep::lookingUpCode: return m_l10n.loginPairStepLookingUp();
    case PairingStep::validatingQr: return m_l10n.loginPairStepValidatingQr();
    case PairingStep::resolvingCode: return m_l10n.loginPairStepResolving();
    case PairingStep::initializing: return m_l10n.loginPairStepInitializing();
    case PairingStep::connecting: return m_l10n.loginPairStepConnecting();
    case PairingStep::submitting: return m_l10n.loginPairStepSubmitting();
    case PairingStep::succeeded: return m_l10n.loginPairStepSucceeded();
    case PairingStep::paired: return m_l10n.loginPairStepPaired();
    }
    return {};
}

QString AppFormatters::downloadFailureText(const DownloadFailure& failure) const
{
    const QString message = failure.message.value_or(QString());
    const qint64 n = failure.attempts.value_or(0);
    switch (failure.code) {
    case DownloadFailureCode::cancelled: return m_l10n.downloadsFailureCancelled();
    case DownloadFailureCode::stalled: return m_l10n.downloadsFailureStalled(n);
    case DownloadFailureCode::startingUp: return m_l10n.downloadsFailureStartingUp();
    case DownloadFailureCode::source: return sourceError(failure.sourceException());
    case DownloadFailureCode::transcodeFailed: return m_l10n.downloadsFailureTranscode(message);
    case DownloadFailureCode::networkRetries: return m_l10n.downloadsFailureNetworkRetries(n, message);
    case DownloadFailureCode::network: return m_l10n.downloadsFailureNetwork(message);
    case DownloadFailureCode::networkKind: return m_l10n.downloadsFailureNetworkKind(message);
    case DownloadFailureCode::jobGone: return m_l10n.downloadsFailureJobGone();
    case DownloadFailureCode::signInExpired: return m_l10n.sourceErrorUnauthorized();
    case DownloadFailureCode::itemGone: return m_l10n.sourceErrorNotFound();
    case DownloadFailureCode::unknown: break;
    }
    return failure.message ? *failure.message : m_l10n.downloadsFailedFallback();
}

QString AppFormatters::downloadTaskSize(const std::optional<QString>& fileSizeDisplay) const
{
    return fileSizeDisplay ? *fileSizeDisplay : m_l10n.downloadsSizeUnknown();
}

QString AppFormatters::logUploadFailure(LogUploadFailure failure, std::optional<int> status) const
{
    switch (failure) {
    case LogUploadFailure::relayBusy: return m_l10n.settingsDiagnosticsRelayBusy();
    case LogUploadFailure::relayRejected: return m_l10n.settingsDiagnosticsRelayRejected();
    case LogUploadFailure::relayNoCode: return m_l10n.settingsDiagnosticsRelayNoCode();
    case LogUploadFailure::relayUnreachable: return m_l10n.settingsDiagnosticsRelayUnreachable();
    case LogUploadFailure::relayHttp: return m_l10n.settingsDiagnosticsRelayHttp(status.value_or(0));
    case LogUploadFailure::noLogs: return m_l10n.settingsDiagnosticsNoLogs();
    case LogUploadFailure::unavailable: return m_l10n.settingsDiagnosticsLogsUnavailable();
    }
    return {};
}

QString AppFormatters::subtitleIssueText(SubtitleIssue issue) const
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
    return {};
}

std::optional<QString> AppFormatters::updateErrorMessage(
    const std::optional<TrackNotPublished>& trackNotPublished,
    const std::optional<UpdateProblem>& error) const
{
    if (trackNotPublished)
        return m_l10n.updateTrackNotPublishedMacos(updateTrackName(trackNotPublished->track));
    if (error)
        return updateProblemText(*error);
    return std::nullopt;
}

QString AppFormatters::updateProblemText(const UpdateProblem& problem) const
{
    if (!problem.issue)
        return problem.message ? *problem.message : m_l10n.updateFailedGeneric();
    const QString detail = problem.detail.value_or(QString());
    switch (*problem.issue) {
    case UpdateIssue::installPermissionDenied: return m_l10n.updateInstallPermissionDenied();
    case UpdateIssue::installPermissionStillDenied: return m_l10n.updateInstallPermissionStillDenied();
    case UpdateIssue::installerUnavailable: return m_l10n.updateInstallerUnavailable();
    case UpdateIssue::needsNewPermissions: return m_l10n.updateNeedsNewPermissions();
    case UpdateIssue::portalUnreachable: return m_l10n.updatePortalUnreachable();
    case UpdateIssue::noResult: return m_l10n.updateNoResult();
    case UpdateIssue::failed: return m_l10n.updateFailedGeneric();
    case UpdateIssue::installFailed: return m_l10n.updateInstallFailed(detail);
    case UpdateIssue::checkFailed: return m_l10n.updateCheckFailed(detail);
    case UpdateIssue::saveChoiceFailed: return m_l10n.updateSaveChoiceFailed(detail);
    case UpdateIssue::saveChoiceFailedMacos: return m_l10n.updateSaveChoiceFailedMacos();
    case UpdateIssue::checksumMismatch: return m_l10n.updateChecksumMismatch();
    case UpdateIssue::extractFailed: return m_l10n.updateExtractFailed(detail);
    case UpdateIssue::copyFailed: return m_l10n.updateCopyFailed(detail);
    case UpdateIssue::chmodFailed: return m_l10n.updateChmodFailed(detail);
    case UpdateIssue::notAnAppImage: return m_l10n.updateNotAnAppImage();
    }
    return m_l10n.updateFailedGeneric();
}

QString AppFormatters::updateNoticeText(UpdateNotice notice) const
{
    switch (notice) {
    case UpdateNotice::upToDate: return m_l10n.settingsUpdateCheckUpToDate();
    case UpdateNotice::handedOff: return m_l10n.settingsUpdateNoticeHandedOff();
    case UpdateNotice::reopenToFinish: return m_l10n.settingsUpdateNoticeReopen();
    }
    return {};
}

QString AppFormatters::registrationStatusText(const RegistrationStatus& status) const
{
    if (const auto* s = std::get_if<RegistrationFailed>(&status))
        return m_l10n.registrationNotDiscoverable(s->reason);
    if (std::holds_alternative<RegistrationSucceeded>(status))
        return m_l10n.registrationDiscoverable();
    if (const auto* s = std::get_if<RegistrationInFlight>(&status))
        return m_l10n.registrationRegistering(s->attempt);
    if (const auto* s = std::get_if<RegistrationWaiting>(&status)) {
        switch (s->dependency) {
        case RegistrationDependency::remoteControlSetting: return m_l10n.registrationWaitingForSetting();
        case RegistrationDependency::deviceOnline: return m_l10n.registrationWaitingForOnline();
        case RegistrationDependency::serverConnection: return m_l10n.registrationWaitingForServer();
        }
    }
    return m_l10n.registrationNotAdvertising();
}

std::optional<QString> AppFormatters::pushOutcomeMessage(PushOutcome outcome) const
{
    switch (outcome) {
    case PushOutcome::blockedByPlayer: return m_l10n.pushBlockedByPlayer();
    case PushOutcome::blockedByForm: return m_l10n.pushBlockedByForm();
    case PushOutcome::pushed:
    case PushOutcome::pushedAfterClosingPages: break;
    }
    return std::nullopt;
}

}  // namespace tavro
