/*
 * Checks the compatibility banner at three levels: the free functions that turn a verdict into
 * text, colour and dialog rows, the model over a provider container, and the drawn QML. stateOf
 * builds the input states, and two fixed notifiers take the place of the real ones through
 * provider overrides, so a test decides the verdict or the available update itself. Where the
 * verdict is overridden, its future is run to the end before the model or the view is made,
 * because the value is asynchronous. Where update() is called, a router mounted at "/" shows by
 * its location whether the model navigated.
 */
#include "player/presentation/screens/detail/compatibility/compatibility_banner.h"

#include "player/core/update/update_notifier.h"

#include "player/l10n/localizations.h"
#include "player/core/router/app_router.h"
#include "player/core/router/route_table.h"
#include "player/core/settings/settings_navigation.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/app/app_qml_types.h"
#include "player/presentation/style/style.h"
#include "tests/support/run_task.h"
#include "tests/support/screen_texts.h"
#include "tests/support/view_screenshot.h"

#include <QQmlEngine>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace tavro {
namespace {

using test::runTask;
using V = CompatibilityVerdict;

// A router of the application's routes at "/", where settings are routed.
std::shared_ptr<AppRouter> settingsRouter() {
    AppRouter::Config config;
    config.routes = appRoutes({});
    auto router = std::make_shared<AppRouter>(config);
    router->mount();
    return router;
}

// The player version is fixed at 1.2.0. A nullopt server means that the server gave no version,
// and a nullopt required version means that none is known. Nothing checks that the versions fit
// the verdict, so a row can pair them freely.
CompatibilityState stateOf(V verdict, std::optional<QString> server, std::optional<QString> required,
                           bool dismissed = false) {
    CompatibilityState state;
    state.verdict = verdict;
    state.playerVersion = QStringLiteral("1.2.0");
    state.serverVersion = std::move(server);
    state.requiredVersion = std::move(required);
    state.dismissed = dismissed;
    return state;
}

TEST(CompatibilityBanner, MessageColourAndButtonsByVerdict) {
    const auto en = appLocalizationsFor(Locale::parse(QStringLiteral("en")));
    // `update` is the expected playerIsBehind and `dismiss` the expected isDismissible. They are
    // separate flags because a recommended player update has both and a required server update has
    // neither.
    const struct {
        V verdict;
        std::optional<QString> required;
        const char* message;
        bool orange, update, dismiss;
    } rows[] = {
        {V::playerUpdateRecommended, std::nullopt, "A newer Tavro Player is available for this server.", false, true, true},
        {V::playerUpdateRequired, QStringLiteral("1.4.0"), "Update Tavro Player. This server needs version 1.4.0 or newer.",
         true, true, false},
        {V::playerUpdateRequired, std::nullopt, "Update Tavro Player. This server needs a newer version.", true, true, false},
        {V::serverUpdateRecommended, QStringLiteral("0.16.0"), "A newer Tavro server is available for this app.", false,
         false, true},
        {V::serverUpdateRequired, QStringLiteral("0.15.0"),
         "This server is out of date. Tavro Player needs server version 0.15.0 or newer.", true, false, false},
        {V::serverUpdateRequired, std::nullopt, "This server is out of date. Tavro Player needs a newer server version.",
         true, false, false},
        {V::compatible, std::nullopt, "", false, false, false},
        {V::unknown, std::nullopt, "", false, false, false},
    };
    for (const auto& row : rows) {
        const CompatibilityState state = stateOf(row.verdict, QStringLiteral("0.16.2"), row.required);
        SCOPED_TRACE(toName(row.verdict).toStdString());
        EXPECT_EQ(compatibilityMessage(*en, state), QString::fromUtf8(row.message));
        // QRgb holds alpha in the top byte, so the leading FF in both values means that the colour
        // must also be fully opaque.
        EXPECT_EQ(compatibilityColor(row.verdict).rgba(), row.orange ? 0xFFE8722Cu : 0xFF5B9BFFu);
        EXPECT_EQ(playerIsBehind(row.verdict), row.update);
        EXPECT_EQ(isDismissible(row.verdict), row.dismiss);
    }
}

TEST(CompatibilityBanner, TheDialogListsTheRequiredVersionOnlyWhenThereIsOne) {
    const auto en = appLocalizationsFor(Locale::parse(QStringLiteral("en")));
    // A server that does not know the compatibility query: no version of
    // its own, 0.15.0 required.
    const QVariantList three = compatibilityVersionRows(*en, stateOf(V::serverUpdateRequired, std::nullopt, QStringLiteral("0.15.0")));
    // An ASSERT, because the lines below index the list up to 2 and must not run on a shorter one.
    ASSERT_EQ(three.size(), 3);
    EXPECT_EQ(three[0].toMap()[QStringLiteral("value")].toString(), QStringLiteral("1.2.0"));
    // The server row keeps its place when there is no version and reads "Unknown", so the required
    // version stays at index 2.
    EXPECT_EQ(three[1].toMap()[QStringLiteral("label")].toString(), QStringLiteral("Server"));
    EXPECT_EQ(three[1].toMap()[QStringLiteral("value")].toString(), QStringLiteral("Unknown"));
    EXPECT_EQ(three[2].toMap()[QStringLiteral("value")].toString(), QStringLiteral("0.15.0"));
    EXPECT_TRUE(three[2].toMap()[QStringLiteral("highlight")].toBool());
    // With no required version the third row is left out altogether, unlike the server row, which
    // leaves 2.
    EXPECT_EQ(compatibilityVersionRows(*en, stateOf(V::playerUpdateRecommended, QStringLiteral("0.16.2"), std::nullopt)).size(), 2);
}

// The verdict a test names, without a server.
class FixedCompatibility : public CompatibilityNotifier {
public:
    explicit FixedCompatibility(CompatibilityState state) : state_(std::move(state)) {}
    // A coroutine that awaits nothing. It returns a copy of the member, so a rebuild gives the
    // same state again.
    QCoro::Task<CompatibilityState> build() override { co_return state_; }

private:
    CompatibilityState state_;
};

// Dismissal counts for recommendations alone: the first two rows are dismissed and still shown,
// while the third and fourth differ in nothing but `dismissed` and swap the result.
TEST(CompatibilityBanner, ShowsForRequiredUpdatesEvenWhenDismissedAndItsUpdateOpensTheAboutPage) {
    const struct {
        CompatibilityState state;
        bool shown;
    } rows[] = {
        {stateOf(V::playerUpdateRequired, QStringLiteral("0.16.2"), QStringLiteral("1.4.0"), true), true},
        {stateOf(V::serverUpdateRequired, std::nullopt, QStringLiteral("0.15.0"), true), true},
        {stateOf(V::playerUpdateRecommended, QStringLiteral("0.16.2"), QStringLiteral("1.3.0"), true), false},
        {stateOf(V::playerUpdateRecommended, QStringLiteral("0.16.2"), QStringLiteral("1.3.0"), false), true},
        {stateOf(V::compatible, QStringLiteral("0.16.2"), std::nullopt), false},
    };
    for (const auto& row : rows) {
        const auto router = settingsRouter();
        // A named local, so that the override's lambda can capture the state by value and hand
        // each notifier its own copy.
        const CompatibilityState state = row.state;
        ProviderContainer container({compatibilityProvider.overrideWith([state] { return std::make_shared<FixedCompatibility>(state); }),
                                     settingsDialogEnabledProvider.overrideWithValue(false),
                                     appRouterProvider.overrideWithValue(router)});
        // shown() is read straight after the model is made, with no turn of the event loop
        // between, so the verdict has to be there already.
        runTask(container.future(compatibilityProvider));
        CompatibilityBannerModel model(container);
        SCOPED_TRACE(toName(state.verdict).toStdString());
        EXPECT_EQ(model.shown(), row.shown);
        // Called on each row, also those with a hidden banner: where the update leads depends on
        // an available update and not on the verdict.
        model.update();
        EXPECT_EQ(router->location(), QStringLiteral("/settings")) << "About is on the settings screen";
    }
}

// An update notifier that only holds a state.
class FixedUpdate : public UpdateNotifier {
public:
    explicit FixedUpdate(UpdateState state) : state_(std::move(state)) {}
    // Synchronous, unlike the compatibility notifier above, so no future has to be run before the
    // model reads it.
    UpdateState build() override { return state_; }

private:
    UpdateState state_;
};

// The counterpart of the navigation check above: the router and dialog setting are the same, but
// availableUpdate is set, so the signal goes out and the location stays at "/".
TEST(CompatibilityBannerModelTest, UpdateStartsAnAvailableUpdateInsteadOfOpeningAbout) {
    const auto router = settingsRouter();
    UpdateState state;
    state.availableUpdate = AvailableUpdate{QStringLiteral("2.0.0"), {}, {}, false};
    ProviderContainer container({settingsDialogEnabledProvider.overrideWithValue(false),
                                 appRouterProvider.overrideWithValue(router),
                                 updateProvider.overrideWith([state] { return std::make_shared<FixedUpdate>(state); })});
    CompatibilityBannerModel model(container);
    // The spy counts emissions from its construction on, so it has to exist before update() is
    // called.
    QSignalSpy started(&model, &CompatibilityBannerModel::startUpdateRequested);
    model.update();
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(router->location(), QStringLiteral("/")) << "About stays closed";
}

// The banner and its dialog as drawn: a required player update with its
// version, the three version rows, then a dismissible recommendation.
TEST(CompatibilityBanner, Screenshots) {
    // Qt takes the graphics API for the whole process and wants it set before the first window is
    // made. The software renderer needs no GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    registerAppQmlTypes();
    const struct {
        CompatibilityState state;
        const char* name;
        QStringList banner;
        QStringList dialog;
        bool dismiss;
    } rows[] = {
        {stateOf(V::playerUpdateRequired, QStringLiteral("0.16.2"), QStringLiteral("1.4.0")), "compat_player_required",
         {QStringLiteral("Update Tavro Player. This server needs version 1.4.0 or newer."), QStringLiteral("Details"),
          QStringLiteral("Update")},
         {QStringLiteral("Version mismatch"), QStringLiteral("Player"), QStringLiteral("1.2.0"), QStringLiteral("Required"),
          QStringLiteral("1.4.0")},
         false},
        {stateOf(V::serverUpdateRecommended, QStringLiteral("0.15.3"), QStringLiteral("0.16.0")),
         "compat_server_recommended", {QStringLiteral("A newer Tavro server is available for this app.")},
         {QStringLiteral("This server is older than this app expects. Whoever runs the server will need to update it."),
          QStringLiteral("0.15.3")},
         true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const CompatibilityState state = row.state;
        ProviderContainer container({compatibilityProvider.overrideWith([state] { return std::make_shared<FixedCompatibility>(state); })});
        runTask(container.future(compatibilityProvider));
        // Declared after the container, so the engine is destroyed first, while the container
        // attached to it still lives.
        QQmlEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        installAppStyle(engine);
        AppTexts::install(engine);
        // The container must be attached before the ViewShot loads the QML, since models created
        // there look up their container through the engine.
        ProviderScope::attach(engine, container);
        test::ViewShot shot(engine, "import QtQuick\nItem { CompatibilityBanner { width: 900 } }",
                            QSize(900, 480));
        ASSERT_TRUE(shot.root()) << shot.errors().toStdString();
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("compatibility-banner")) != nullptr; }));
        // One flag serves both buttons because of the rows chosen: the required player update has
        // an update button and no close button, the recommended server update the reverse. A
        // playerUpdateRecommended row would have both and need a second flag.
        EXPECT_EQ(shot.shown(QStringLiteral("compatibility-banner-update")) != nullptr, !row.dismiss);
        EXPECT_EQ(shot.shown(QStringLiteral("compatibility-banner-dismiss")) != nullptr, row.dismiss);
        test::expectTextsShown(shot, row.banner);
        EXPECT_TRUE(test::notBlank(shot.grab(QString::fromUtf8(row.name))));
        QObject* details = shot.shown(QStringLiteral("compatibility-banner-details"));
        ASSERT_TRUE(details);
        // Emits the button's signal by name instead of sending a mouse event, so the step does not
        // depend on where the button lies.
        QMetaObject::invokeMethod(details, "clicked");
        ASSERT_TRUE(shot.settle([&] { return shot.shown(QStringLiteral("compatibility-dialog-close")) != nullptr; }));
        test::expectTextsShown(shot, row.dialog);
        EXPECT_TRUE(test::notBlank(shot.grab(QString::fromUtf8(row.name) + QStringLiteral("_dialog"))));
    }
}

}  // namespace
}  // namespace tavro
