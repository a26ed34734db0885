// The sections as views over scripted providers: what the video and
// skipping rows show and allow while the preferences load, after they failed
// (the retry row loads them again) and once loaded; the remote-control
// switch while its value loads, and the retry row of a failed registration;
// the check row, which asks first only where a check also installs.
#include "player/core/p2p/node_registrations.h"
#include "player/core/remote/remote_control.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/screens/settings/sections/settings_controller.h"
#include "player/presentation/screens/settings/sections/settings_sections_registration.h"
#include "player/presentation/style/style.h"
#include "tests/fakes/scripted_update_backend.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

namespace tavro {
namespace {

// How the next build of the preferences ends: it stays suspended, throws, or returns the scripted
// settings.
enum class Load { pending, failing, loaded };

// What the scripted controller does on its next build.
struct ControllerScript {
    Load load = Load::pending;
    // The two switches are the reverse of what the rows show while loading: skipping segments is
    // on here and off there, skipping commercials off here and on there. A test can thus tell
    // loaded values from placeholders.
    UserSettings settings{QString(), QString(), QStringLiteral("720p"), true, false};
    int builds = 0;
    // The stored remote-control value; none keeps it loading.
    std::optional<bool> remoteControl = true;
    // Nothing completes it, so a task that awaits its future stays suspended for the rest of the
    // test.
    Completer never;
};
// One script for the whole process, because the provider overrides create their objects without
// arguments. It outlives each test, so start() sets load, remoteControl and builds again; the
// settings are left alone, as no test changes them.
ControllerScript& script() {
    static ControllerScript s;
    return s;
}

class ScriptedController : public SettingsController {
public:
    QCoro::Task<UserSettings> build() override {
        // Counted before the outcome is chosen, so failed and pending builds count too. The script
        // is read when a build runs, which lets a test change the outcome between a failure and
        // its retry.
        ++script().builds;
        // Thrown inside a coroutine, so it becomes the failure of the returned task and the
        // provider sees a failed load.
        if (script().load == Load::failing) throw std::runtime_error("the store is locked");
        if (script().load == Load::pending) co_await script().never.future();
        co_return UserSettings(script().settings);
    }
};

class CountingRegistrations : public NodeRegistrations {
public:
    // Counts the call and registers nothing, so a test can see that the row's tap arrived here.
    void retryAll() override { ++retries; }
    int retries = 0;
};

// Builds the playback and remote-control sections without a window, over providers whose outcome
// the script decides.
class SettingsSectionsView : public ::testing::Test {
protected:
    void start(Load load, std::optional<bool> remoteControl = true) {
        script().load = load;
        script().remoteControl = remoteControl;
        script().builds = 0;
        // The rows that keep settings of their own go through this service, so it gets a memory
        // store and works while the scripted preferences are still pending.
        auto service = std::make_shared<SettingsService>(NativeAuthStorage(std::make_shared<InMemorySecureStorage>()));
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            coreSettingsServiceProvider.overrideWithValue(service),
            settingsControllerProvider.overrideWith([] { return std::make_shared<ScriptedController>(); }),
            nodeRegistrationsProvider.overrideWith([] { return std::make_shared<CountingRegistrations>(); }),
            remoteControlEnabledProvider.overrideWith([](Ref) -> QCoro::Task<bool> {
                // With no scripted value the task stops here for good, so the dereference below is
                // reached only when there is one.
                if (!script().remoteControl) co_await script().never.future();
                co_return *script().remoteControl;
            }),
        });
        installAppStyle(engine);
        AppTexts::install(engine);
        // The types have to be registered before the component is loaded, because its QML imports
        // Tavro.Settings.Sections.
        registerSettingsSections();
        // Attached before the component is created, so that the models start out on the overridden
        // providers.
        ProviderScope::attach(engine, *container);
        QQmlComponent component(&engine);
        // Both playback sections share one preferences model, so a single load, failure or retry
        // shows in both. The remote-control section does not take that model.
        component.setData(R"(
            import QtQuick
            import Tavro.Settings.Sections
            Column {
                width: 600
                UserSettingsModel { id: preferences }
                PlaybackVideoSection { width: 600; preferences: preferences }
                PlaybackSkippingSection { width: 600; preferences: preferences }
                RemoteControlSection { width: 600 }
            })",
                          QUrl());
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        settle();
    }
    // A fixed number of passes instead of a wait for a result, since a pending load has no end to
    // wait for. Several passes let work queued by one event run in the next.
    static void settle() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // Finds hidden rows as well: the retry rows are part of the tree while invisible, and the
    // tests check isVisible() on them.
    QQuickItem* row(const char* name) const {
        QQuickItem* item = test::findQuickItem(root.get(), QString::fromLatin1(name));
        EXPECT_TRUE(item) << name;
        return item;
    }
    // Reduced opacity is how a row shows that it cannot be used at the moment.
    bool dimmed(const char* name) const { return row(name)->opacity() < 1; }
    QVariant rowProperty(const char* name, const char* property) const { return row(name)->property(property); }
    // Emits the row's signal by name, so no window, focus or pointer position is involved.
    void activate(const char* name) const {
        QMetaObject::invokeMethod(row(name), "activated");
        settle();
    }

    // Members are destroyed in reverse order: the items go first, then the engine they live in,
    // and the container that serves both goes last.
    std::unique_ptr<ProviderContainer> container;
    QQmlEngine engine;
    std::unique_ptr<QQuickItem> root;
};

TEST_F(SettingsSectionsView, WhileThePreferencesLoad) {
    start(Load::pending);
    EXPECT_TRUE(dimmed("default-quality-row"));
    // The value stays blank instead of naming Auto, which would pass for a loaded choice.
    EXPECT_EQ(rowProperty("default-quality-row", "value").toString(), QString());
    // The stored defaults, and no way to flip them yet.
    EXPECT_TRUE(dimmed("auto-skip-segments-switch"));
    EXPECT_FALSE(rowProperty("auto-skip-segments-switch", "switchValue").toBool());
    EXPECT_TRUE(dimmed("auto-skip-commercials-switch"));
    EXPECT_TRUE(rowProperty("auto-skip-commercials-switch", "switchValue").toBool());
    EXPECT_FALSE(row("settings-retry-row")->isVisible());
    // The rows with settings of their own work meanwhile.
    EXPECT_FALSE(dimmed("stats-overlay-switch"));
    EXPECT_EQ(test::findQuickItem(root.get(), QStringLiteral("subtitle-size-control"))->property("value").toString(),
              QStringLiteral("medium"));
}

TEST_F(SettingsSectionsView, AFailedLoadOffersARetry) {
    start(Load::failing);
    ASSERT_TRUE(row("settings-retry-row")->isVisible());
    EXPECT_TRUE(dimmed("default-quality-row"));
    EXPECT_TRUE(dimmed("auto-skip-commercials-switch"));
    // Read after the failure instead of being assumed, so the check below measures what the tap
    // alone adds.
    const int builds = script().builds;
    // Has to change before the tap, because the build that the tap starts reads it.
    script().load = Load::loaded;
    activate("settings-retry-row");
    // Exactly one more build: a tap that loaded twice would fail here too.
    EXPECT_EQ(script().builds, builds + 1);
    EXPECT_FALSE(row("settings-retry-row")->isVisible());
    EXPECT_FALSE(dimmed("default-quality-row"));
    EXPECT_EQ(rowProperty("default-quality-row", "value").toString(), QStringLiteral("720p"));
    EXPECT_TRUE(rowProperty("auto-skip-segments-switch", "switchValue").toBool());
    EXPECT_FALSE(rowProperty("auto-skip-commercials-switch", "switchValue").toBool());
    EXPECT_FALSE(dimmed("auto-skip-commercials-switch"));
}

TEST_F(SettingsSectionsView, TheRemoteControlSwitchShowsOnUntilItsValueLoads) {
    // Without a stored value the switch shows on, as a placeholder; the dimming sets it apart from
    // a loaded on.
    start(Load::loaded, std::nullopt);
    EXPECT_TRUE(rowProperty("remote-control-enabled-switch", "switchValue").toBool());
    EXPECT_TRUE(dimmed("remote-control-enabled-switch"));
}

TEST_F(SettingsSectionsView, TheRemoteControlSwitchShowsTheStoredValue) {
    // Uses false because a loaded true would look the same as the placeholder, apart from the
    // dimming.
    start(Load::loaded, false);
    EXPECT_FALSE(rowProperty("remote-control-enabled-switch", "switchValue").toBool());
    EXPECT_FALSE(dimmed("remote-control-enabled-switch"));
}

TEST_F(SettingsSectionsView, AFailedRegistrationOffersARetry) {
    start(Load::loaded);
    auto registrations = container->notifier(nodeRegistrationsProvider);
    const SourceId server = SourceId::of(QStringLiteral("a1"), QStringLiteral("owner"), QStringLiteral("s1"));
    // None of these four states is a failure, so the retry row has to stay hidden through each.
    // The index in the message tells which alternative broke the rule.
    for (const RegistrationStatus& status : std::vector<RegistrationStatus>{
             RegistrationSucceeded{}, RegistrationInFlight{2}, RegistrationWaiting{}, RegistrationIdle{}}) {
        registrations->publish({{server, status}});
        settle();
        EXPECT_FALSE(row("remote-control-retry-row")->isVisible()) << status.index();
    }
    // Published last, while the row is hidden, so its appearance can only come from the failed
    // state.
    registrations->publish({{server, RegistrationFailed{QStringLiteral("refused")}}});
    settle();
    ASSERT_TRUE(row("remote-control-retry-row")->isVisible());
    activate("remote-control-retry-row");
    EXPECT_EQ(std::static_pointer_cast<CountingRegistrations>(registrations)->retries, 1);
}

// Shows the update rows in a window, which the dialog and the on-screen check need, over a
// scripted backend that counts the requests it gets.
class UpdateRowsView : public ::testing::Test {
protected:
    void start(ManualCheckBehaviour behaviour) {
        // Set before the container exists, so the backend already has this behaviour when the
        // factory hands it out.
        backend->behaviour = behaviour;
        auto service = std::make_shared<SettingsService>(NativeAuthStorage(std::make_shared<InMemorySecureStorage>()));
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            coreSettingsServiceProvider.overrideWithValue(service),
            installedVersionReaderProvider.overrideWithValue(
                InstalledVersionReader([]() -> QCoro::Task<QString> { co_return QStringLiteral("1.4.0"); })),
            installPermissionCheckProvider.overrideWithValue(
                InstallPermissionCheck([]() -> QCoro::Task<bool> { co_return false; })),
            updateBackendFactoryProvider.overrideWithValue(test::scriptedBackendFactory(backend)),
        });
        installAppStyle(engine);
        AppTexts::install(engine);
        registerSettingsSections();
        ProviderScope::attach(engine, *container);
        window.resize(600, 800);
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Tavro.Settings\nimport Tavro.Settings.Sections\n"
                          "SettingsSection { width: 600; UpdateRows {} }",
                          QUrl());
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        // This sets the visual parent only; the unique_ptr still owns the item and deletes it.
        root->setParentItem(window.contentItem());
        // The installed version is read by a coroutine, so the row may not be there right after
        // creation. Waiting here lets the tests press it at once.
        ASSERT_TRUE(test::spinUntil([&] { return shown("check-for-updates-row"); }));
    }
    // Searches from the window's content item instead of from root, so that the dialog's buttons
    // are found as well as the rows.
    QQuickItem* find(const char* name) const {
        return test::findQuickItem(window.contentItem(), QString::fromLatin1(name));
    }
    bool shown(const char* name) const {
        QQuickItem* item = find(name);
        return item && test::isShownOnScreen(item);
    }
    bool dialogOpen() const {
        QObject* dialog = test::findQuickObject(window.contentItem(), QStringLiteral("check-updates-dialog"));
        // A dialog that has not been created counts as closed.
        return dialog && dialog->property("opened").toBool();
    }
    // The signal is a parameter because rows emit "activated" while the dialog's buttons emit
    // "clicked".
    void press(const char* name, const char* signal) const {
        QQuickItem* item = find(name);
        ASSERT_TRUE(item) << name;
        QMetaObject::invokeMethod(item, signal);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }

    // Shared with the factory override, so the test reads the request count from the same object
    // the update code calls.
    std::shared_ptr<test::ScriptedUpdateBackend> backend = std::make_shared<test::ScriptedUpdateBackend>();
    std::unique_ptr<ProviderContainer> container;
    QQmlEngine engine;
    QQuickWindow window;
    std::unique_ptr<QQuickItem> root;
};

TEST_F(UpdateRowsView, ACheckThatInstallsAsksFirst) {
    start(ManualCheckBehaviour::checksAndInstalls);
    press("check-for-updates-row", "activated");
    ASSERT_TRUE(test::spinUntil([&] { return dialogOpen(); }));
    press("check-updates-cancel", "clicked");
    EXPECT_TRUE(test::spinUntil([&] { return !dialogOpen(); }));
    // The count stays at 0 after a cancel, so the 1 expected below can only come from the
    // confirmed second round. That round also shows that cancelling does not stop the row from
    // asking again.
    EXPECT_EQ(backend->requests, 0) << "cancelled";

    press("check-for-updates-row", "activated");
    ASSERT_TRUE(test::spinUntil([&] { return dialogOpen(); }));
    press("check-updates-continue", "clicked");
    EXPECT_TRUE(test::spinUntil([&] { return backend->requests == 1; }));
}

TEST_F(UpdateRowsView, OtherChecksStartAtOnce) {
    for (ManualCheckBehaviour behaviour : {ManualCheckBehaviour::installsWithoutAsking, ManualCheckBehaviour::delegatesToHost}) {
        // Both rounds use the same backend, so the count starts over; otherwise the second round
        // would begin at 1 and pass without a request.
        backend->requests = 0;
        start(behaviour);
        press("check-for-updates-row", "activated");
        EXPECT_TRUE(test::spinUntil([&] { return backend->requests == 1; })) << int(behaviour);
        // Checked once the request has arrived, so the dialog is known not to have come before the
        // check.
        EXPECT_FALSE(dialogOpen()) << int(behaviour);
        // The old row has to go before the next start(): otherwise the wait there could find it in
        // the window, and its models would still be alive when the container is replaced.
        root.reset();
    }
}

}  // namespace
}  // namespace tavro
