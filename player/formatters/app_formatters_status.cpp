/*
 * Turns failure, progress and status values into text for the screen, with the wording taken from
 * m_l10n. The methods are const and change no state, so they can be called in any order. Variant
 * inputs are tested one alternative at a time and enum inputs go through switches without a
 * default label, which lets a compiler that warns about unhandled enumerators point at a missing
 * case. Text carried inside a failure is either returned as it is or passed to a localized string
 * as an argument. Where an event may have nothing to report, the return type is std::optional and
 * std::nullopt means that no message is due.
 */
#include "player/formatters/app_formatters.h"

namespace tavro {

// Asks the variant for each alternative in turn. A message from the server is returned word for
// word, in whatever language the server used, and a source error is handed to sourceError so that
// it reads the same as elsewhere.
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
        // Reached when kind holds a value outside the listed enumerators; such a value reads the
        // same as loginFailed.
        return m_l10n.loginErrorFailed();
    }
    // std::get throws std::bad_variant_access when another alternative is held, so this line
    // depends on the three branches above having returned for the others. A new alternative in
    // LoginFailure needs its own branch before this point.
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
    // Leaves the switch instead of returning, so that this kind and any unlisted value share the
    // handling of detail below.
    case PairingFailureKind::other: break;
    }
    // The detail is read here and nowhere above, so timedOut with detail "x" shows just the
    // timeout text. For other, "bad seal" is passed into the message, while std::nullopt picks the
    // generic one. A detail that is present but empty still takes the first form.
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
    // An unlisted step gives a null QString, which callers see as empty text.
    return {};
}

QString AppFormatters::logUploadFailure(LogUploadFailure failure, std::optional<int> status) const
{
    switch (failure) {
    case LogUploadFailure::relayBusy: return m_l10n.settingsDiagnosticsRelayBusy();
    case LogUploadFailure::relayRejected: return m_l10n.settingsDiagnosticsRelayRejected();
    case LogUploadFailure::relayNoCode: return m_l10n.settingsDiagnosticsRelayNoCode();
    case LogUploadFailure::relayUnreachable: return m_l10n.settingsDiagnosticsRelayUnreachable();
    // The one case that reads status. A missing status becomes 0, so the English text then ends in
    // "HTTP 0".
    case LogUploadFailure::relayHttp: return m_l10n.settingsDiagnosticsRelayHttp(status.value_or(0));
    case LogUploadFailure::noLogs: return m_l10n.settingsDiagnosticsNoLogs();
    case LogUploadFailure::unavailable: return m_l10n.settingsDiagnosticsLogsUnavailable();
    }
    return {};
}

std::optional<QString> AppFormatters::updateErrorMessage(
    const std::optional<TrackNotPublished>& trackNotPublished,
    const std::optional<UpdateProblem>& error) const
{
    // An unpublished track outranks an error: when both are set, the error is not shown.
    if (trackNotPublished)
        return m_l10n.updateTrackNotPublishedMacos(updateTrackName(trackNotPublished->track));
    if (error)
        return updateProblemText(*error);
    return std::nullopt;
}

QString AppFormatters::updateProblemText(const UpdateProblem& problem) const
{
    // Without an issue there is nothing to translate, so the message is shown as it stands. Once
    // an issue is set, message is ignored and detail is the text that counts.
    if (!problem.issue)
        return problem.message ? *problem.message : m_l10n.updateFailedGeneric();
    // A missing detail becomes an empty string, so installFailed without one yields "Install
    // failed: " in English.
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
        // A dependency outside these three leaves the switch and ends at the final return of the
        // method.
        switch (s->dependency) {
        case RegistrationDependency::remoteControlSetting: return m_l10n.registrationWaitingForSetting();
        case RegistrationDependency::deviceOnline: return m_l10n.registrationWaitingForOnline();
        case RegistrationDependency::serverConnection: return m_l10n.registrationWaitingForServer();
        }
    }
    // RegistrationIdle arrives here, as does any alternative that has no test above.
    return m_l10n.registrationNotAdvertising();
}

std::optional<QString> AppFormatters::pushOutcomeMessage(PushOutcome outcome) const
{
    switch (outcome) {
    case PushOutcome::blockedByPlayer: return m_l10n.pushBlockedByPlayer();
    case PushOutcome::blockedByForm: return m_l10n.pushBlockedByForm();
    // Both successful outcomes give std::nullopt, so a caller shows a message just for a blocked
    // push.
    case PushOutcome::pushed:
    case PushOutcome::pushedAfterClosingPages: break;
    }
    return std::nullopt;
}

}  // namespace tavro
