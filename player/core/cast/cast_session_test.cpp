/*
 * Checks how a cast session turns into what the player shows: the connection state, the casting
 * providers and the error texts. The first test calls castConnectionFor directly with a table of
 * inputs. The second goes through a ProviderContainer, publishing sessions to castSessionProvider
 * and reading the derived providers after each publish. The third compares castErrorMessage with
 * the expected strings for several failure kinds.
 */
#include "player/core/cast/cast_session.h"

#include "player/foundation/state/provider_container.h"
#include "player/l10n/localizations.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// The device is fixed, so cases differ just in connection state and media. Without media,
// mediaInfo keeps its default, which the tests treat as nothing loaded.
CastSession sessionIn(CastConnectionState state, bool withMedia) {
    CastSession session;
    session.device = CastDevice{QStringLiteral("tv"), QStringLiteral("Living room"), CastProtocolKind::chromecast};
    session.connectionState = state;
    if (withMedia) session.mediaInfo = CastMediaInfo{};
    return session;
}

TEST(CastConnection, FollowsTheSessionElseTheChosenTarget) {
    const CastDevice target{QStringLiteral("tv"), QStringLiteral("Living room"), CastProtocolKind::dlna};
    struct Case {
        std::optional<CastSession> session;
        std::optional<CastDevice> target;
        CastConnection expected;
    };
    // A connecting or connected session decides the result, while a lost one falls back to the
    // target even though it still carries media. Media matters once connected: without it the
    // result is connectedIdle, with it casting.
    const Case cases[] = {
        {std::nullopt, std::nullopt, CastConnection::none},
        {std::nullopt, target, CastConnection::chosenOffline},
        {sessionIn(CastConnectionState::connecting, true), std::nullopt, CastConnection::connecting},
        {sessionIn(CastConnectionState::connected, false), target, CastConnection::connectedIdle},
        {sessionIn(CastConnectionState::connected, true), std::nullopt, CastConnection::casting},
        {sessionIn(CastConnectionState::lost, true), target, CastConnection::chosenOffline},
    };
    for (const Case& c : cases) EXPECT_EQ(castConnectionFor(c.session, c.target), c.expected);
}

TEST(CastProviders, NothingIsCastWithoutABackend) {
    ProviderContainer container;
    EXPECT_FALSE(container.read(castCapabilitiesProvider).allowsCasting());
    EXPECT_FALSE(container.read(isCastingProvider));
    EXPECT_EQ(container.read(castConnectionProvider), CastConnection::none);

    // A published session with media makes it casting; its device is named.
    container.notifier(castSessionProvider)->publish(sessionIn(CastConnectionState::connected, true));
    EXPECT_TRUE(container.read(isCastingProvider));
    // ASSERT ends the test here if there is no device, since the next line dereferences the value.
    ASSERT_TRUE(container.read(castDisplayDeviceProvider));
    EXPECT_EQ(container.read(castDisplayDeviceProvider)->name, QStringLiteral("Living room"));
    // Publishing again replaces the session, so losing the media while still connected ends
    // casting.
    container.notifier(castSessionProvider)->publish(sessionIn(CastConnectionState::connected, false));
    EXPECT_FALSE(container.read(isCastingProvider));
}

TEST(CastErrorMessage, NamesTheFailure) {
    const auto l10n = currentAppLocalizations();
    const CastBackendException unreachable(QStringLiteral("x"), CastFailureKind::unreachable);
    // The flag picks between two wordings, and the exception's own text "x" is used in neither.
    EXPECT_EQ(castErrorMessage(*l10n, unreachable, true), l10n->castErrorUnreachableTavro());
    EXPECT_EQ(castErrorMessage(*l10n, unreachable, false), l10n->castErrorUnreachable());
    // A LAN receiver that could not reach our media: the port it should reach.
    EXPECT_TRUE(castErrorMessage(*l10n, unreachable, false, 41234).endsWith(
        QStringLiteral("Allow incoming connections on port 41234.")));
    // With the flag set, the port changes nothing.
    EXPECT_EQ(castErrorMessage(*l10n, unreachable, true, 41234), l10n->castErrorUnreachableTavro());
    // An unknown kind has no wording of its own, so the exception's text is shown after a general
    // prefix.
    const CastBackendException unknown(QStringLiteral("receiver said no"), CastFailureKind::unknown);
    EXPECT_EQ(castErrorMessage(*l10n, unknown, false), QStringLiteral("Casting failed: receiver said no"));
    // No local-network permission here: nothing sends the user to settings,
    // and a refused discovery names the daemon it needs.
    for (const CastFailureKind kind : {CastFailureKind::discoveryDenied, CastFailureKind::localNetworkDenied,
                                       CastFailureKind::unknown})
        EXPECT_FALSE(castErrorNeedsSettings(CastBackendException(QString(), kind)));
    EXPECT_EQ(castErrorMessage(*l10n, CastBackendException(QString(), CastFailureKind::discoveryDenied), false),
              QStringLiteral("Finding cast devices needs the avahi daemon (avahi-daemon), and it isn't running. Start it "
                             "and try again."));
}

}  // namespace
}  // namespace tavro
