// The update views over the host's updater (a scripted host on the
// application's channel): the track picker offers the host's tracks in
// order, Enter on "Beta" sends "setTrack" "beta", the host's refusal shows on
// the card with its reason, a host without an updater shows no picker; and
// the card's states and the picker's warning drawn from the update state;
// the shell's update banner stays empty.
#include "player/presentation/screens/settings/update/update_view_model.h"

#include "player/core/lifecycle/app_lifecycle_source.h"
#include "player/core/platform/host_channels.h"
#include "player/core/update/host_update_backend.h"
#include "player/core/update/update_notifier.h"
#include "player/foundation/state/observed_value.h"
#include "player/foundation/state/provider_container.h"
#include "player/l10n/app_texts.h"
#include "player/l10n/localizations.h"
#include "player/presentation/style/style.h"
#include "tests/fakes/fake_channel_host.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <memory>

namespace tavro {
namespace {

using test::spinUntil;

const QString updater = MacOSUpdater::channelName;

// Runs the real views against a scripted host in one window. A test first scripts the host's
// answers and then calls start(), so they are in place when the views begin to observe the update
// state. Results arrive asynchronously, so a test waits with spinUntil before it checks what is
// shown.
class UpdateViews : public ::testing::Test {
protected:
    // A void method rather than the constructor, because ASSERT_TRUE returns from the function it
    // stands in.
    void start() {
        // The container gets the app end of the messenger whose host end the fake host holds, so
        // calls meet in memory. The fixed beta version is the one the downgrade warning quotes in
        // the first test.
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            hostChannelEndProvider.overrideWithValue(&messenger.app()),
            installedVersionReaderProvider.overrideWithValue(
                []() -> QCoro::Task<QString> { co_return QStringLiteral("2.4.0-beta.3"); }),
            appLifecycleSourceProvider.overrideWithValue(std::make_shared<AppLifecycleSource>())});
        // All of this has to precede create(): the QML import needs the registered module, and
        // classBegin of the models requires the container attached to the engine.
        installAppStyle(engine);
        AppTexts::install(engine);
        registerUpdateViews();
        ProviderScope::attach(engine, *container);
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import QtQuick.Controls
            import QtQuick.Layouts
            import Tavro.Settings.Update
            ApplicationWindow {
                width: 600; height: 700; visible: true
                ColumnLayout {
                    width: parent.width
                    UpdateCard { Layout.fillWidth: true }
                    UpdateTrackSection { Layout.fillWidth: true }
                    UpdateBanner { Layout.fillWidth: true }
                }
            })", QUrl());
        // create() leaves the object to its caller, so the pointer takes it over. QML that fails
        // to load gives null, and the assertion then prints the component's errors.
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        ASSERT_TRUE(window) << component.errorString().toStdString();
        // Key presses reach a focused item only in an active window.
        window->requestActivate();
    }
    // The window goes first, while the container and the engine its items use still exist.
    ~UpdateViews() override { window.reset(); }

    QQuickItem* named(const QString& name) const { return test::findQuickItem(window->contentItem(), name); }
    // False both for an item that was never created and for one hidden by itself or by a parent,
    // so a test can check absence without knowing how the view hides it.
    bool shown(const QString& name) const {
        QQuickItem* item = named(name);
        return item && item->isVisible();
    }
    // The item must exist, since the result of named() is used without a check.
    QString text(const QString& name) const { return named(name)->property("text").toString(); }
    // Leaves out the other calls to the updater, such as "getTrack", so the size counts only the
    // choices sent.
    std::vector<MethodCall> trackChoices() const {
        std::vector<MethodCall> calls;
        for (const MethodCall& call : host.calls(updater))
            if (call.method == QStringLiteral("setTrack")) calls.push_back(call);
        return calls;
    }

    // Members are destroyed in reverse order, so the messenger outlives the fake host and the
    // container that use its two ends.
    ChannelMessenger messenger;
    test::FakeChannelHost host{messenger.host()};
    QQmlEngine engine;
    std::unique_ptr<ProviderContainer> container;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(UpdateViews, ChoosingATrackGoesToTheHostAndItsRefusalShowsOnTheCard) {
    host.serve(updater);
    host.answer(updater, "getTrack", "stable");
    // Stays in force until "setTrack" gets a plain answer further down, so the first press of
    // Enter is refused and the second accepted.
    host.fail(updater, "setTrack", "bad-arguments", "host.conf is read-only");
    start();
    ASSERT_TRUE(spinUntil([&] { return shown(QStringLiteral("update-track-section")); }));
    for (const char* track : {"stable", "beta", "dev"})
        EXPECT_TRUE(shown(QStringLiteral("update-track-option-") + QLatin1String(track))) << track;
    // A beta build following stable is told it stays on this build.
    EXPECT_TRUE(text(QStringLiteral("update-track-downgrade")).startsWith(QStringLiteral("You are on 2.4.0-beta.3. Stable")));

    QQuickItem* beta = named(QStringLiteral("update-track-option-beta"));
    // QTest sends the key to the window, which passes it to the item with active focus.
    beta->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(window.get(), Qt::Key_Return);
    // The choice is not awaited by the view; its refusal comes back through the state. Once the
    // line shows, the host has received the call, so the count below is settled.
    ASSERT_TRUE(spinUntil([&] { return shown(QStringLiteral("update-card-line")); }));
    ASSERT_EQ(trackChoices().size(), 1u);
    EXPECT_EQ(trackChoices().front().arguments, ChannelValue("beta"));
    EXPECT_EQ(text(QStringLiteral("update-card-line")), QStringLiteral("Could not save that choice: host.conf is read-only"));
    // The choice stays where it was; no warning once beta is kept.
    host.answer(updater, "setTrack");
    // Beta still has the focus from the first press. With the choice accepted, no problem is left
    // to show, so the card hides; and 2.4.0-beta.3 needs no warning on the beta track.
    QTest::keyClick(window.get(), Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return !shown(QStringLiteral("update-card")); }));
    EXPECT_FALSE(shown(QStringLiteral("update-track-downgrade")));
    // The shell's update banner stays empty here.
    EXPECT_FALSE(shown(QStringLiteral("update-banner")));
    // Checked besides visibility, so that an empty banner also takes no room in the layout.
    EXPECT_EQ(named(QStringLiteral("update-banner"))->height(), 0);
}

TEST_F(UpdateViews, TheCardShowsTheReleaseTheHostFound) {
    host.serve(updater);
    host.answer(updater, "getTrack", "beta");
    // The release is there from the start, as the answer to a question, while the second half of
    // the test has the host announce a result unasked.
    host.answer(updater, "getAvailableUpdate",
                ChannelValue::Map{{"version", "2.5.0"}, {"channel", "beta"}, {"url", "https://example.test/r/2.5.0"}});
    start();
    ASSERT_TRUE(spinUntil([&] { return shown(QStringLiteral("update-card-version")); }));
    EXPECT_EQ(text(QStringLiteral("update-card-heading")), QStringLiteral("A new version of Tavro Player is available"));
    EXPECT_EQ(text(QStringLiteral("update-card-version")), QStringLiteral("Version 2.5.0"));
    EXPECT_TRUE(shown(QStringLiteral("update-card-update-now")));

    // The host's next check finds nothing newer: the card goes.
    MethodChannel fromHost(updater, messenger.host());
    // Sent from the host's end of the messenger, so the app is the receiver here. The empty value
    // stands for no available update.
    test::runTask(fromHost.invokeMethod(QStringLiteral("availableUpdate"), ChannelValue()));
    ASSERT_TRUE(spinUntil([&] { return !shown(QStringLiteral("update-card")); }));
}

// Without host.serve() nothing answers on the updater's channel.
TEST_F(UpdateViews, AHostWithoutAnUpdaterShowsNoPicker) {
    start();
    // The notifier has asked and settled on no backend.
    ASSERT_TRUE(spinUntil([&] { return !container->read(updateProvider).currentVersion.isEmpty(); }));
    // An absence gives no condition to wait for, so late events get a moment to show something
    // before the checks.
    QTest::qWait(50);
    EXPECT_FALSE(shown(QStringLiteral("update-track-section")));
    EXPECT_FALSE(shown(QStringLiteral("update-card")));
}

TEST(UpdateViewRules, ProgressHeadingDowngradeAndLinks) {
    const auto en = lookupAppLocalizations(Locale(QStringLiteral("en")));
    struct Progress {
        double value;
        const char* text;
    };
    // Zero, -1 and NaN all fail `progress > 0` and give the plain text. 0.375 makes 37.5 and shows
    // 37; 0.999 makes 99.9 and shows 99, so rounding does not announce 100% early.
    for (const Progress& p : {Progress{0.0, "Downloading"}, Progress{-1.0, "Downloading"},
                              Progress{std::nan(""), "Downloading"}, Progress{0.375, "Downloading 37%"},
                              Progress{0.999, "Downloading 99%"}})
        EXPECT_EQ(updateProgressText(p.value, *en), QString::fromUtf8(p.text)) << p.value;

    // There is no available update in this state: the restart alone decides the heading.
    UpdateState restart;
    restart.restartRequired = true;
    EXPECT_EQ(updateCardHeading(restart, *en), QStringLiteral("Restart to finish updating"));
    UpdateState available;
    available.availableUpdate = AvailableUpdate{QStringLiteral("2.5.0"), {}, {}, false};
    EXPECT_EQ(updateCardHeading(available, *en), QStringLiteral("A new version of Tavro Player is available"));
    // A staged update is enough, although `restartRequired` is still false.
    available.availableUpdate->stagedNeedsRestart = true;
    EXPECT_TRUE(updateNeedsRestart(available));

    struct Downgrade {
        UpdateTrack chosen;
        const char* version;
        bool notice;
    };
    // The warning is due when the build is less settled than the chosen track: a beta build on
    // stable, an alpha build on beta. A release candidate on stable gives none, and neither does
    // an unknown, empty version.
    for (const Downgrade& d : {Downgrade{UpdateTrack::stable, "2.4.0-beta.3", true},
                               Downgrade{UpdateTrack::beta, "2.4.0-beta.3", false},
                               Downgrade{UpdateTrack::beta, "2.4.0-alpha1", true},
                               Downgrade{UpdateTrack::dev, "2.4.0-alpha1", false},
                               Downgrade{UpdateTrack::stable, "2.4.0-rc.1", false},
                               Downgrade{UpdateTrack::stable, "", false}})
        EXPECT_EQ(trackDowngradeNotice(d.chosen, QString::fromUtf8(d.version), *en).has_value(), d.notice) << d.version;
    EXPECT_EQ(trackDowngradeNotice(UpdateTrack::beta, QStringLiteral("2.4.0-alpha1"), *en),
              QStringLiteral("You are on 2.4.0-alpha1. Beta will not install anything older, so you will stay on this "
                             "build until Beta publishes one newer than it."));

    // Plain http and a numeric host pass too: the rule looks at the form, the scheme and the
    // presence of a host.
    for (const char* link : {"https://tavro.example/releases", "http://127.0.0.1/notes"})
        EXPECT_TRUE(isOpenableLink(QString::fromUtf8(link))) << link;
    for (const char* link : {"file:///etc/passwd", "javascript:alert(1)", "smb://nas/share", "https://", "not a link", ""})
        EXPECT_FALSE(isOpenableLink(QString::fromUtf8(link))) << link;
}

TEST(UpdateViewRules, WhatStartingAnUpdateDoes) {
    using E = InstallEnvironment;
    using S = StartUpdateStep;
    // Four states cover the choices: no update, a release to confirm, a release installed without
    // asking, and one already staged. The last two are copies of `release` with one field changed,
    // so a differing step comes from that field.
    UpdateState none;
    UpdateState release;
    release.availableUpdate = AvailableUpdate{QStringLiteral("2.5.0"), QStringLiteral("https://r.example/2.5.0"), {}, false};
    release.manualCheck = ManualCheckBehaviour::checksAndInstalls;
    UpdateState silent = release;
    silent.manualCheck = ManualCheckBehaviour::installsWithoutAsking;
    UpdateState staged = release;
    staged.availableUpdate->stagedNeedsRestart = true;
    struct Case {
        const char* what;
        const UpdateState& state;
        E environment;
        bool inPlace;
        S step;
    };
    // "In place, backend cannot" uses the same state as "in place asks first", so only the flag
    // turns the question into a direct request. "Packaged release" passes true to show that the
    // flag has no effect outside an in-place installation.
    const Case cases[] = {
        {"no update", none, E::inPlace, true, S::nothing},
        {"in place asks first", release, E::inPlace, true, S::confirmThenRequest},
        {"in place without asking", silent, E::inPlace, true, S::request},
        {"in place, staged", staged, E::inPlace, true, S::nothing},
        {"in place, backend cannot", release, E::inPlace, false, S::request},
        {"flatpak", release, E::flatpak, false, S::request},
        {"appimage release", release, E::appImage, false, S::openReleasePage},
        {"packaged release", release, E::packaged, true, S::openReleasePage},
        {"packaged staged", staged, E::packaged, false, S::nothing},
    };
    for (const Case& c : cases) EXPECT_EQ(startUpdateStep(c.state, c.environment, c.inPlace), c.step) << c.what;
}

}  // namespace
}  // namespace tavro
