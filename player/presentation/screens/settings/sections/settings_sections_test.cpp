// The rules of the settings sections: the check-for-updates row for every
// manual-check behaviour with and without an update and while a check or an
// install runs, the default-quality choices, the about line, and storing the
// remote-control switch (a failure is logged and the shown value read again).
#include "player/core/remote/remote_control.h"
#include "player/foundation/boxes/box.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/settings/sections/settings_row_models.h"
#include "player/presentation/screens/settings/sections/settings_sections.h"
#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

QString text(const char* utf8) { return QString::fromUtf8(utf8); }

using M = ManualCheckBehaviour;

TEST(SettingsSections, TheCheckRowByBehaviourUpdateAndWork) {
    const auto l10n = lookupAppLocalizations(Locale(text("en")));
    const QString checkAndInstall = text("Check and install updates");
    const QString checkOnly = text("Check for updates");
    // Taken from the localizations instead of being spelled out: the test pins that the host's
    // sentence is chosen, not its wording.
    const QString host = l10n->settingsUpdateCheckHost();
    const QString available = text("An update is available");
    const QString newest = text("Checks and installs the newest build");
    struct Case {
        M behaviour;
        bool update;
        bool shown;
        QString title;
        QString subtitle;
        bool confirmFirst;
    };
    const std::vector<Case> cases{
        {M::unavailable, false, false, QString(), QString(), false},
        {M::unavailable, true, false, QString(), QString(), false},
        {M::checksAndInstalls, false, true, checkAndInstall, newest, true},
        {M::checksAndInstalls, true, true, checkAndInstall, available, true},
        {M::installsWithoutAsking, false, true, checkAndInstall, newest, false},
        {M::installsWithoutAsking, true, true, checkAndInstall, available, false},
        // The host's own dialog is named even while an update is known.
        {M::delegatesToHost, false, true, checkOnly, host, false},
        {M::delegatesToHost, true, true, checkOnly, host, false},
    };
    for (const Case& c : cases) {
        // Work 0 is idle, 1 is checking and 2 is installing, so the eight cases give 24 states.
        // Title, subtitle and confirmFirst are expected to be the same for all three; busy alone
        // follows the work.
        for (int work = 0; work < 3; ++work) {
            UpdateState state;
            state.manualCheck = c.behaviour;
            if (c.update) state.availableUpdate = AvailableUpdate{text("9.9.9")};
            state.isChecking = work == 1;
            state.isApplying = work == 2;
            const UpdateCheckRow row = updateCheckRow(state, *l10n);
            const std::string what = "behaviour " + std::to_string(int(c.behaviour)) + (c.update ? " with an update" : "") +
                                     " work " + std::to_string(work);
            EXPECT_EQ(row.shown, c.shown) << what;
            if (!c.shown) continue;
            EXPECT_EQ(row.title, c.title) << what;
            EXPECT_EQ(row.subtitle, c.subtitle) << what;
            EXPECT_EQ(row.busy, work != 0) << what;
            EXPECT_EQ(row.confirmFirst, c.confirmFirst) << what;
        }
    }
}

TEST(SettingsSections, DefaultQualityChoicesAndStoredKeys) {
    QStringList labels;
    QStringList keys;
    for (const QualityRung& rung : defaultQualityChoices()) {
        labels << rung.label;
        keys << rung.storageKey();
    }
    // The whole list is compared, so a rung that is added, dropped or moved fails here. The loop
    // below then takes each key back through defaultQualityRung(): a key that stopped parsing
    // would turn a stored choice into Auto.
    EXPECT_EQ(keys, (QStringList{"auto", "original", "1080p", "720p", "480p", "360p"}));
    EXPECT_EQ(labels.first(), text("Auto"));
    for (const QString& key : keys) EXPECT_EQ(defaultQualityRung(key).storageKey(), key);
    // "Original" shows that matching is case-sensitive, since a looser match would give the
    // original rung. "AUTO" could not show it, because a match and the fallback both end in Auto.
    for (const char* unknown : {"", "4k", "Original", "AUTO"}) EXPECT_TRUE(defaultQualityRung(text(unknown)).isAuto()) << unknown;
}

TEST(SettingsSections, TheAboutLine) {
    EXPECT_EQ(aboutAppName(BuildChannel::stable, text("2.4.0")), text("Tavro Player 2.4.0"));
    EXPECT_EQ(aboutAppName(BuildChannel::beta, text("2.4.0-beta.3")), text("Tavro Player Beta 2.4.0-beta.3"));
    EXPECT_EQ(aboutAppName(BuildChannel::dev, QString()), text("Tavro Player Dev"));
}

// Runs the remote-control providers over a box the test picks, so what is stored and what the
// switch shows can be checked separately.
class RemoteControlSwitch : public ::testing::Test {
protected:
    void start(std::shared_ptr<Box> box) {
        container = std::make_unique<ProviderContainer>(std::vector<Override>{remoteControlSettingsProvider.overrideWith(
            [box](Ref) -> QCoro::Task<std::shared_ptr<RemoteControlSettings>> {
                co_return std::make_shared<RemoteControlSettings>(box);
            })});
        // The subscription is held in a member so that the provider stays listened to between the
        // store and the next read.
        keep = container->listen(remoteControlEnabledProvider, [](const auto&, const auto&) {});
        // Nothing has been stored yet, and the setting reads as on with an empty box as well as
        // with a null one. Both tests therefore begin by storing false, which differs from this
        // start.
        ASSERT_TRUE(test::runTask(container->future(remoteControlEnabledProvider)));
    }
    // Asks the container for the future again on each call, so it sees the value as read after a
    // store.
    bool shown() { return test::runTask(container->future(remoteControlEnabledProvider)); }

    std::unique_ptr<ProviderContainer> container;
    // Declared after the container so that it is destroyed before it.
    ProviderSubscription<AsyncValue<bool>> keep;
};

TEST_F(RemoteControlSwitch, StoredThenShown) {
    auto box = Box::inMemory(text("remote_control_settings"));
    start(box);
    test::runTask(storeControllable(*container, false));
    // Checking the box and then the provider tells a missing write from a value that was written
    // but not read again.
    EXPECT_EQ(box->get<Json>(text("remote_control_controllable")), Json(false));
    EXPECT_FALSE(shown());
    test::runTask(storeControllable(*container, true));
    EXPECT_TRUE(shown());
}

TEST_F(RemoteControlSwitch, AFailedStoreIsLoggedAndTheStoredValueShows) {
    start(nullptr);  // settings that cannot be written
    // Created after start() and before the store, so it is listening when the failure is logged.
    test::LogCapture log;
    test::runTask(storeControllable(*container, false));
    EXPECT_TRUE(log.joined().contains(text("[Settings] Could not save remote-control setting: "))) << log.joined().toStdString();
    // The attempted value was false and nothing was written, so true here means the provider went
    // back to its source instead of keeping the attempted value.
    EXPECT_TRUE(shown()) << "the switch goes back to what is stored";
}

}  // namespace
}  // namespace tavro
