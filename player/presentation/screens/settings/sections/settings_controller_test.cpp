// The settings controller over a real settings service (an in-memory secret
// store behind it) and real own-server sources whose client answers in
// process: what the record holds for each kind of active source, how stored
// texts read, and that a setter changes the record only after its write.
#include "player/presentation/screens/settings/sections/settings_controller.h"

#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/source_selection.h"
#include "player/core/sources/tavro/tavro_server_source.h"
#include "player/foundation/state/provider_container.h"
#include "tests/fakes/fake_media_source.h"
#include "tests/fakes/scripted_tavro_client.h"
#include "tests/support/gated_secure_storage.h"
#include "tests/support/task_probe.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <map>

namespace tavro {
namespace {

QString q(const char* text) { return QString::fromUtf8(text); }

// Writes go through at once unless a test gates them.
std::shared_ptr<test::GatedSecureStorage> ungatedStorage() {
    auto storage = std::make_shared<test::GatedSecureStorage>();
    storage->gated = false;
    return storage;
}

// A client whose credentials fail with something other than a source error.
class BrokenClient : public test::ScriptedTavroClient {
public:
    // Throws a std::runtime_error rather than a SourceException, which is the error the controller
    // turns into a fallback identity.
    QCoro::Task<TavroCredentials> credentials() override {
        throw std::runtime_error("keyring exploded");
        // This line is never reached, but it makes the body a coroutine. The exception is then
        // held in the returned task and appears where the task is awaited; with no co_return the
        // throw would leave the call itself.
        co_return TavroCredentials{};
    }
};

// Stands in for the app's choice of active source. start() makes activeSourceIdProvider watch it,
// so select() reaches the controller the way a real switch would, without a new container.
class ActiveSource : public Notifier<std::optional<SourceId>> {
public:
    std::optional<SourceId> build() override { return std::nullopt; }
    void select(std::optional<SourceId> id) { setState(std::move(id)); }
};
const NotifierProvider<ActiveSource> testActiveSourceProvider{"testActiveSourceProvider"};

// The display name goes to both the account and the server, so the name a test expects back is the
// same whichever of the two is read.
Source ownServer(const char* account, const char* displayName) {
    Source source;
    source.account = ProviderAccount{q(account), SourceKind::tavro, q(displayName), q(account), q("owner"), false};
    source.profile = SourceProfile{q("owner"), q(account), q("Owner"), true, false};
    source.server = SourceServer{q("s1"), q(account), q("owner"), q(displayName)};
    return source;
}

class SettingsControllerTest : public ::testing::Test {
protected:
    // An own-server source whose client is `client`.
    SourceId addOwnServer(const char* account, const char* displayName, std::shared_ptr<TavroClient> client) {
        const Source source = ownServer(account, displayName);
        // Keyed by the source's own id, the same id that start() and select() take; adding an
        // account again replaces its earlier source.
        sources[source.id()] = std::make_shared<TavroServerSource>(client, [] { return nullptr; }, source);
        return source.id();
    }
    SourceId addOtherSource(const char* account) {
        auto fake = std::make_shared<test::FakeMediaSource>(q(account), TimerFactory::system());
        sources[fake->source().id()] = fake;
        return fake->source().id();
    }
    void start(std::optional<SourceId> active = std::nullopt) {
        // The old subscription is closed before the container it listens to is destroyed.
        keep.close();
        container.reset();
        // The service is built over whatever `storage` points to now, so a test that swaps the
        // storage has to do it before start().
        auto service = std::make_shared<SettingsService>(NativeAuthStorage(storage));
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            coreSettingsServiceProvider.overrideWithValue(service),
            activeSourceIdProvider.overrideWith([](Ref ref) { return ref.watch(testActiveSourceProvider); }),
            mediaSourceProvider.overrideWith([this](Ref, const SourceId& id) -> std::shared_ptr<MediaSource> {
                // The map is searched when the provider is built, not copied here, and an id that
                // was never added gives a null source. Add a source before selecting it.
                const auto it = sources.find(id);
                return it == sources.end() ? nullptr : it->second;
            }),
        });
        // Selected before the controller is first listened to, so its first load already sees this
        // source instead of loading once without one and then again.
        container->notifier(testActiveSourceProvider)->select(active);
        // The callback does nothing; the subscription is held so that the controller stays in use
        // between the reads of a test.
        keep = container->listen(settingsControllerProvider, [](const auto&, const auto&) {});
    }
    AsyncValue<UserSettings> state() const {
        // Pending events run first, so that work queued on the event loop, for example by
        // select(), is reflected in the value read.
        QCoreApplication::processEvents();
        return container->read(settingsControllerProvider);
    }
    UserSettings record() const {
        const AsyncValue<UserSettings> value = state();
        // An ASSERT cannot be used in a function that returns a value, so a failed load is
        // reported here and the test goes on with a default record.
        EXPECT_TRUE(value.isData());
        return value.hasValue() ? value.value() : UserSettings{};
    }
    // The task is dropped unchecked, which relies on the storage being ungated at this moment.
    // Call it before start() so that the load finds the value.
    void put(const char* key, const char* value) { test::startTask(storage->write(q(key), q(value))); }
    // Looks in the storage itself, past the service and the controller, so it proves that a write
    // arrived; empty when the key is absent.
    std::optional<QString> stored(const char* key) const {
        const auto it = storage->values().find(q(key));
        return it == storage->values().end() ? std::nullopt : std::optional<QString>(it->second);
    }

    std::shared_ptr<test::GatedSecureStorage> storage = ungatedStorage();
    std::map<SourceId, std::shared_ptr<MediaSource>> sources;
    std::unique_ptr<ProviderContainer> container;
    // Declared last and so destroyed first: the subscription goes before the container, and the
    // container before `sources`, which its mediaSourceProvider override reads through `this`.
    ProviderSubscription<AsyncValue<UserSettings>> keep;
};

TEST_F(SettingsControllerTest, NothingStoredAndNoSource) {
    start();
    const UserSettings settings = record();
    // With nothing stored the quality is "auto", skipping segments is off and skipping commercials
    // is on.
    EXPECT_EQ(settings, (UserSettings{QString(), QString(), q("auto"), false, true}));
}

TEST_F(SettingsControllerTest, TheIdentityOfEachKindOfActiveSource) {
    auto signedIn = std::make_shared<test::ScriptedTavroClient>();
    signedIn->creds.serverUrl = q("https://media.example");
    signedIn->creds.username = q("ana");
    auto noAddress = std::make_shared<test::ScriptedTavroClient>();
    noAddress->creds.username = q("bo");
    auto signedOut = std::make_shared<test::ScriptedTavroClient>();
    // A source error does not fail the load: the record falls back to the display name and leaves
    // the user name empty.
    signedOut->credentialsFailure = SourceException(SourceErrorKind::unauthorized);
    struct Case {
        const char* what;
        SourceId id;
        QString serverUrl;
        QString username;
    };
    // The add calls run while this list is built, so all four sources are in the map before the
    // first start().
    const std::vector<Case> cases{
        {"credentials", addOwnServer("a1", "Living room", signedIn), q("https://media.example"), q("ana")},
        {"no server address", addOwnServer("a2", "Attic", noAddress), q("Attic"), q("bo")},
        {"credentials fail", addOwnServer("a3", "Cellar", signedOut), q("Cellar"), QString()},
        {"another kind", addOtherSource("jf"), QString(), QString()},
    };
    for (const Case& c : cases) {
        start(c.id);
        const UserSettings settings = record();
        EXPECT_EQ(settings.serverUrl, c.serverUrl) << c.what;
        EXPECT_EQ(settings.username, c.username) << c.what;
    }
}

// Any error that is not a source error has no fallback. As this is the first load, there is no
// earlier record to show either.
TEST_F(SettingsControllerTest, AnUnexpectedCredentialsFailureFailsTheLoad) {
    start(addOwnServer("a1", "Living room", std::make_shared<BrokenClient>()));
    const AsyncValue<UserSettings> value = state();
    EXPECT_TRUE(value.hasError());
    EXPECT_FALSE(value.hasValue());
}

TEST_F(SettingsControllerTest, StoredTextsReadExactly) {
    struct Case {
        const char* segments;
        const char* commercials;
        bool segmentsOn;
        bool commercialsOn;
    };
    // Segments turn on for exactly "true" and commercials turn off for exactly "false". The other
    // texts tried read as the defaults: "TRUE" leaves segments off, and "FALSE", "0" and an empty
    // text leave commercials on.
    for (const Case& c : {Case{"true", "false", true, false}, Case{"TRUE", "FALSE", false, true},
                          Case{"1", "0", false, true}, Case{"yes", "", false, true}}) {
        storage = ungatedStorage();
        put("auto_skip_segments", c.segments);
        put("auto_skip_commercials", c.commercials);
        put("default_quality", "720p");
        start();
        const UserSettings settings = record();
        EXPECT_EQ(settings.autoSkipSegments, c.segmentsOn) << c.segments;
        EXPECT_EQ(settings.autoSkipCommercials, c.commercialsOn) << c.commercials;
        EXPECT_EQ(settings.defaultQuality, q("720p"));
    }
}

TEST_F(SettingsControllerTest, ASetterChangesTheRecordOnlyOnceItsWriteIsDone) {
    start();
    // Gated only after start(), so the load is complete and just the two writes below are held
    // back.
    storage->gated = true;
    auto controller = container->notifier(settingsControllerProvider);
    auto commercials = test::startTask(controller->setAutoSkipCommercials(false));
    auto quality = test::startTask(controller->setDefaultQuality(q("original")));
    EXPECT_FALSE(commercials->done);
    EXPECT_TRUE(record().autoSkipCommercials) << "the switch keeps its old position while the value is stored";
    EXPECT_EQ(record().defaultQuality, q("auto"));
    storage->releaseAll();
    // No events run between the release and this check, so both setters have to finish within
    // releaseAll().
    ASSERT_TRUE(commercials->done && quality->done);
    EXPECT_FALSE(commercials->failed());
    // Both changes are there although the setters overlapped. A setter that copied the record
    // before its write and put that copy back afterwards would undo the other's change.
    EXPECT_EQ(record(), (UserSettings{QString(), QString(), q("original"), false, false}));
    EXPECT_EQ(stored("auto_skip_commercials"), q("false"));
    EXPECT_EQ(stored("default_quality"), q("original"));
}

// The setter needs no loaded record to store its value, but it must not turn the error into a
// record that has no identity.
TEST_F(SettingsControllerTest, FlippingWhileTheLoadFailedStoresAndStaysFailed) {
    start(addOwnServer("a1", "Living room", std::make_shared<BrokenClient>()));
    ASSERT_TRUE(state().hasError());
    auto done = test::startTask(container->notifier(settingsControllerProvider)->setAutoSkipSegments(true));
    ASSERT_TRUE(done->done);
    EXPECT_EQ(stored("auto_skip_segments"), q("true"));
    EXPECT_TRUE(state().hasError());
    EXPECT_FALSE(state().hasValue());
}

TEST_F(SettingsControllerTest, SwitchingTheActiveSourceLoadsAgain) {
    auto first = std::make_shared<test::ScriptedTavroClient>();
    first->creds.serverUrl = q("https://one.example");
    auto second = std::make_shared<test::ScriptedTavroClient>();
    second->creds.serverUrl = q("https://two.example");
    const SourceId one = addOwnServer("a1", "One", first);
    const SourceId two = addOwnServer("a2", "Two", second);
    put("auto_skip_segments", "true");
    start(one);
    EXPECT_EQ(record().serverUrl, q("https://one.example"));
    // The container stays the same, so the new address can only come from the controller following
    // the active source.
    container->notifier(testActiveSourceProvider)->select(two);
    const UserSettings settings = record();
    EXPECT_EQ(settings.serverUrl, q("https://two.example"));
    EXPECT_TRUE(settings.autoSkipSegments) << "the playback values are this device's";
    // Without a source the address empties; that of the last server is not kept.
    container->notifier(testActiveSourceProvider)->select(std::nullopt);
    EXPECT_EQ(record().serverUrl, QString());
}

}  // namespace
}  // namespace tavro
