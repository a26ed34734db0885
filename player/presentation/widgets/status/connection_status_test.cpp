// The connection status dot over the peer host's state, and the offline
// banner's text and retry over a source whose check the test holds.
#include "player/presentation/widgets/status/connection_status.h"
#include "player/domain/enum_names.h"
#include "player/presentation/widgets/sign_in_again/settings_nav.h"

#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/files/files_account.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"
#include "player/core/sources/reconnect/source_reconnector.h"
#include "player/core/sources/source_selection.h"
#include "player/core/sources/tavro/source_via_p2p.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/widgets/nav/source_nav_entries.h"
#include "tests/support/run_task.h"
#include "tests/support/shell_fixture.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>

namespace tavro {
namespace {

// Runs connectionDotFor() over a table of peer states, without a container.
TEST(ConnectionDot, ByPeerLinkAndPeerHost) {
    using K = ConnectionKind;
    using T = ConnectionTone;
    // One case: the three inputs and the whole dot expected, pulsing included.
    struct Row {
        bool viaP2p;
        bool initialised;
        P2pConnectionType type;
        ConnectionDot dot;
    };
    const Row rows[] = {
        // Reached directly: connected whatever the peer host does.
        {false, false, P2pConnectionType::none, {{K::server, T::good}, false}},
        {false, true, P2pConnectionType::relay, {{K::server, T::good}, false}},
        {true, true, P2pConnectionType::direct, {{K::direct, T::good}, false}},
        {true, true, P2pConnectionType::relay, {{K::relay, T::caution}, false}},
        {true, false, P2pConnectionType::mixed, {{K::mixed, T::caution}, false}},
        // No connection: still starting, or reconnecting (the dot breathes).
        {true, false, P2pConnectionType::none, {{K::connecting, T::pending}, false}},
        {true, true, P2pConnectionType::none, {{K::reconnecting, T::pending}, true}},
    };
    for (const Row& row : rows) {
        P2pStatus status;
        status.initialized = row.initialised;
        status.peerConnectionType = row.type;
        // The inputs are streamed so that a failure names its row; the loop goes on to the others.
        EXPECT_EQ(connectionDotFor(row.viaP2p, status), row.dot) << int(row.type) << row.viaP2p << row.initialised;
    }
}

// Only paths under "/s/" name the linked source, and only that source goes through the peer link,
// so one container shows both kinds of location.
TEST(ConnectionDot, FollowsTheSourceOfTheLocation) {
    const SourceId linked = SourceId::of(QStringLiteral("a"), QStringLiteral("p"), QStringLiteral("s"));
    ProviderContainer container{{
        currentSourceIdProvider.overrideWith([linked](Ref, const QString& location) -> std::optional<SourceId> {
            if (location.startsWith(QLatin1String("/s/"))) return linked;
            return std::nullopt;
        }),
        sourceViaP2pProvider.overrideWith([linked](Ref, const SourceId& id) { return id == linked; }),
    }};
    // Nothing has been published yet, so the peer link counts as still starting.
    EXPECT_EQ(container.read(connectionDotProvider(QStringLiteral("/s/x/home"))).summary.kind, ConnectionKind::connecting);
    P2pStatus up;
    up.initialized = true;
    up.peerConnectionType = P2pConnectionType::relay;
    // The dot provider watches this state, so the next read of the same location gives the relay.
    container.notifier(p2pStatusNotifierProvider)->publish(up);
    EXPECT_EQ(container.read(connectionDotProvider(QStringLiteral("/s/x/home"))).summary.kind, ConnectionKind::relay);
    // Without a source the peer host does not matter.
    EXPECT_EQ(container.read(connectionDotProvider(QStringLiteral("/"))).summary.kind, ConnectionKind::server);
}

// The account id alone marks the local folder; the peer link is not overridden here, since that
// case is decided before it is asked.
TEST(ConnectionDot, TheFolderOnThisDeviceIsNoServer) {
    const SourceId folder = SourceId::of(kLocalFilesAccountId, QStringLiteral("owner"), QStringLiteral("local"));
    ProviderContainer container{{
        currentSourceIdProvider.overrideWith([folder](Ref, const QString&) -> std::optional<SourceId> { return folder; }),
    }};
    const ConnectionDot dot = container.read(connectionDotProvider(QStringLiteral("/s/x/home")));
    EXPECT_EQ(dot.summary.kind, ConnectionKind::localFiles);
    EXPECT_EQ(dot.summary.tone, ConnectionTone::good);
    const auto english = lookupAppLocalizations(Locale(QStringLiteral("en")));
    // The summary's kind has to reach the label too, so the English text is checked and not just
    // the enum.
    EXPECT_EQ(AppFormatters(*english).connectionLabel(dot.summary), QStringLiteral("Files on this device"));
}

// An unreachable source whose connection checks end when the test says so.
class HeldSource final : public test::ScriptedFileSource {
public:
    // Reports itself unreachable from the start, the state in which the banner is shown.
    explicit HeldSource(Source source) : ScriptedFileSource(std::move(source), SourceConnectionStatus::unreachable) {}
    // Holds every check until a test completes it; a test that needs to hold another check
    // afterwards puts in a new one.
    Completer released;
    int checks = 0;
    QCoro::Task<ConnectionCheckResult> checkConnection(bool) override {
        // Counted before the wait, so a check that has begun but not ended is already seen.
        ++checks;
        co_await released.future();
        co_return ConnectionCheckResult::completed;
    }
};

// All kinds share the same ids, so tests differ only in the kind and the refused flag.
Source sourceOf(SourceKind kind, bool refused = false) {
    Source source;
    source.account.id = QStringLiteral("acc");
    source.account.kind = kind;
    source.account.needsReauth = refused;
    source.profile.id = QStringLiteral("owner");
    source.server.id = QStringLiteral("root");
    return source;
}

// Builds a banner through QML over one active, held source, and records the sign-ins asked for.
// Members are initialised in declaration order: the source and the reconnector come before the
// container whose overrides use them, and the model comes last of the QML parts, so it is
// destroyed before the engine and the container.
struct BannerFixture {
    // `refused`: the account waits for a new sign-in.
    explicit BannerFixture(SourceKind kind, bool refused = false)
        : source(std::make_shared<HeldSource>(sourceOf(kind, refused))),
          reconnector(std::make_shared<SourceReconnector>(
              [](std::vector<InvalidationTarget>) -> QCoro::Task<void> { co_return; })),
          container{{
              activeSourceIdProvider.overrideWithValue(std::optional<SourceId>(source->id())),
              mediaSourceProvider.overrideWith(
                  [s = source](Ref, const SourceId& id) -> std::shared_ptr<MediaSource> {
                      // Any other id gives null, as for a source that does not exist.
                      return id == s->id() ? s : nullptr;
                  }),
              sourceReconnectorProvider.overrideWithValue(reconnector),
              sourcesProvider.overrideWith([s = source](Ref) { return SourceList{s->source()}; }),
              settingsNavProvider.overrideWith([this](Ref) {
                  SettingsNav nav;
                  nav.reauth = [this](SourceKind kind, const QString& account) {
                      // Kept as "kind account", for example "files acc".
                      reauths << toName(kind) + u' ' + account;
                  };
                  return nav;
              }),
          }} {
        // Types and container must both be in place before the component is created: the import
        // needs the first, and classBegin() asks for the second.
        registerStatusQmlTypes();
        ProviderScope::attach(engine, container);
        // The reconnector has to know the source, or a retry would not reach its
        // checkConnection().
        reconnector->attach(source->id(), source);
        QQmlComponent component(&engine);
        component.setData("import Tavro.Status\nOfflineBannerModel { location: \"/\" }", QUrl());
        // Stays null if the QML fails to load or makes another type, which is why tests assert the
        // model first.
        model.reset(qobject_cast<OfflineBannerModel*>(component.create()));
    }
    std::shared_ptr<HeldSource> source;
    std::shared_ptr<SourceReconnector> reconnector;
    ProviderContainer container;
    QQmlEngine engine;
    std::unique_ptr<OfflineBannerModel> model;
    QStringList reauths;
};

// The same unreachable state gives two texts: file sources speak of a saved index, servers of
// cached content.
TEST(OfflineBanner, SaysWhatIsShownInstead) {
    BannerFixture files(SourceKind::files);
    ASSERT_TRUE(files.model);
    EXPECT_EQ(files.model->message(), QStringLiteral("Can't reach this library. Showing saved index."));
    BannerFixture server(SourceKind::jellyfin);
    EXPECT_EQ(server.model->message(), QStringLiteral("Can't reach the server. Showing cached content where available."));
}

// A file source whose server refused the sign-in (the scan's 401 flagged
// its account) says so, and its button signs in again instead of retrying.
TEST(OfflineBanner, ARefusedSignInSaysSoAndOffersToSignInAgain) {
    BannerFixture refused(SourceKind::files, true);
    ASSERT_TRUE(refused.model);
    EXPECT_TRUE(refused.model->signInNeeded());
    EXPECT_EQ(refused.model->message(), QStringLiteral("The server refused the sign-in. Showing saved index."));
    // The kind and the account id are looked up from the source list by the banner's source id.
    refused.model->signInAgain();
    EXPECT_EQ(refused.reauths, QStringList{QStringLiteral("files acc")});
    // Signing in again must not start a connection check, which is what retry() would do.
    EXPECT_EQ(refused.source->checks, 0);

    // The same kind without the refused flag, to show that being a file source is not enough.
    BannerFixture reachable(SourceKind::files);
    EXPECT_FALSE(reachable.model->signInNeeded());
    EXPECT_EQ(reachable.model->message(), QStringLiteral("Can't reach this library. Showing saved index."));
}

TEST(OfflineBanner, RetryIsBusyUntilTheLastCheckEnds) {
    BannerFixture f(SourceKind::jellyfin);
    ASSERT_TRUE(f.model);
    EXPECT_FALSE(f.model->busy());
    f.model->retry();
    EXPECT_TRUE(f.model->busy());
    // The check has begun by the time retry() returns, with no turn of the event loop; the exact
    // number is left open.
    EXPECT_GE(f.source->checks, 1);
    // A second tap while the first check runs: still busy.
    f.model->retry();
    // The second tap raises the generation, so from here only its own end can clear the mark.
    EXPECT_TRUE(f.model->busy());
    f.source->released.complete();
    // The checks resume after the completer is completed, so the end of the busy state is waited
    // for.
    ASSERT_TRUE(test::spinUntil([&] { return !f.model->busy(); }));
    // A banner removed during a retry is left alone when the check ends.
    Completer later;
    // The first completer is already complete and would let the next check through at once, so a
    // new one holds it.
    f.source->released = later;
    f.model->retry();
    // Destroys the model while its retry waits; the destructor turns the shared alive flag off.
    f.model.reset();
    later.complete();
    // Gives the released retry a chance to run to its end. There is nothing to compare: the point
    // is that it finds the flag off and does not touch the destroyed model.
    QCoreApplication::processEvents();
}

}  // namespace
}  // namespace tavro
