#include "player/core/cast/cast_session.h"

#include "player/l10n/localizations.h"

namespace tavro {

CastConnection castConnectionFor(const std::optional<CastSession>& session, const std::optional<CastDevice>& target) {
    if (!session) return target ? CastConnection::chosenOffline : CastConnection::none;
    switch (session->connectionState) {
    case CastConnectionState::connecting:
        return CastConnection::connecting;
    case CastConnectionState::connected:
        return session->mediaInfo ? CastConnection::casting : CastConnection::connectedIdle;
    case CastConnectionState::lost:
        break;
    }
    return CastConnection::chosenOffline;
}

QString castErrorMessage(const AppLocalizations& l10n, const CastBackendException& error, bool peerTarget) {
    switch (error.kind()) {
    case CastFailureKind::unreachable:
        return peerTarget ? l10n.castErrorUnreachableTavro() : l10n.castErrorUnreachable();
    case CastFailureKind::mediaLoadFailed:
        return l10n.castErrorMediaLoadFailed();
    case CastFailureKind::connectionLost:
        return l10n.castErrorConnectionLost();
    case CastFailureKind::discoveryDenied:
        return l10n.castErrorDiscoveryDenied();
    case CastFailureKind::localNetworkDenied:
        return l10n.castErrorLocalNetworkDenied();
    case CastFailureKind::notAuthorized:
        return l10n.castErrorNotAuthorized();
    case CastFailureKind::notPlaying:
        return l10n.castErrorNotPlaying();
    case CastFailureKind::airplayUnsupported:
        return l10n.castErrorAirplayUnsupported();
    case CastFailureKind::targetRefused:
        return l10n.castErrorTargetRefused();
    case CastFailureKind::tavroItemsOnly:
        return l10n.castErrorTavroItemsOnly();
    case CastFailureKind::noSessionToReconnect:
        return l10n.castErrorNoSessionToReconnect();
    case CastFailureKind::unknown:
        break;
    }
    return l10n.castErrorUnknown(error.message());
}

bool castErrorNeedsSettings(const CastBackendException& error) {
    return error.kind() == CastFailureKind::localNetworkDenied || error.kind() == CastFailureKind::discoveryDenied;
}

}  // namespace tavro
