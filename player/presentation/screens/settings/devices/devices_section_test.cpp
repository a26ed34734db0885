// The devices section over the fake own server: the cards' statuses and
// texts, the list's loading, failure, empty and filled states (pictures and
// texts under <build>/ui-captures/devices/), and a revocation answered by
// Cancel, a press outside, the server's yes, its no and its failure.
#include "player/core/sources/tavro/tavro_kit.h"
#include "player/core/sources/tavro/tavro_saver.h"
#include "player/core/sources/tavro_credentials.h"
#include "player/foundation/state/observed_value.h"
#include "player/l10n/app_texts.h"
#include "player/presentation/screens/settings/devices/devices_section_model.h"
#include "player/presentation/style/style.h"
#include "tests/fakes/fake_sources_world.h"
#include "tests/fakes/fake_tavro_server.h"
#include "tests/support/quick_find.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace tavro {
namespace {

using test::runTask;
using test::spinUntil;

// The clock is passed in and fixed, so each age is exact and the day's limit can be tested to the
// minute.
TEST(DeviceRows, StatusPlatformAndTimes) {
    const QDateTime now = QDateTime::fromString(QStringLiteral("2026-03-10T12:00:00Z"), Qt::ISODate);
    const QDateTime added = now.addDays(-30);
    struct Case {
        const char* what;
        RemoteDevice device;
        // An empty `lastSeen` stands for a time whose wording is not pinned: the row's text then
        // only has to differ from "Never".
        QString status, statusText, platform, icon, lastSeen;
    };
    // The first two cases sit on either side of the limit: 23 h 59 min is still active, while
    // exactly 24 h is already inactive. A revoked device stays revoked even when seen 60 seconds
    // ago, so revocation outranks recency. "IOS" becomes "iOS", but "macos" is shown as it came,
    // with the general "devices" icon.
    const std::vector<Case> cases{
        {"seen 23 h 59 min ago", {QStringLiteral("a"), QStringLiteral("Den"), QStringLiteral("IOS"), now.addSecs(-(23 * 3600 + 59 * 60)), false, added},
         QStringLiteral("active"), QStringLiteral("Active"), QStringLiteral("iOS"), QStringLiteral("phone"), {}},
        {"seen 24 h ago", {QStringLiteral("b"), QStringLiteral("Hall"), QStringLiteral("android"), now.addSecs(-24 * 3600), false, added},
         QStringLiteral("inactive"), QStringLiteral("Inactive"), QStringLiteral("Android"), QStringLiteral("phone"), {}},
        {"never seen", {QStringLiteral("c"), QStringLiteral("Box"), QStringLiteral("macos"), std::nullopt, false, added},
         QStringLiteral("inactive"), QStringLiteral("Inactive"), QStringLiteral("macos"), QStringLiteral("devices"), QStringLiteral("Never")},
        {"revoked while active", {QStringLiteral("d"), QStringLiteral("Web"), QStringLiteral("Web"), now.addSecs(-60), true, added},
         QStringLiteral("revoked"), QStringLiteral("Revoked"), QStringLiteral("Web"), QStringLiteral("globe"), {}},
    };
    std::vector<RemoteDevice> devices;
    for (const Case& c : cases) devices.push_back(c.device);
    const QVariantList rows = deviceRows(devices, now);
    // Stops the test on a wrong count, since the loop below reads the rows by the cases' indexes.
    // It also relies on deviceRows() keeping the order of its input.
    ASSERT_EQ(rows.size(), static_cast<qsizetype>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const QVariantMap row = rows[static_cast<qsizetype>(i)].toMap();
        const Case& c = cases[i];
        EXPECT_EQ(row[QStringLiteral("status")].toString(), c.status) << c.what;
        EXPECT_EQ(row[QStringLiteral("statusText")].toString(), c.statusText) << c.what;
        EXPECT_EQ(row[QStringLiteral("platform")].toString(), c.platform) << c.what;
        EXPECT_EQ(row[QStringLiteral("icon")].toString(), c.icon) << c.what;
        if (!c.lastSeen.isEmpty()) EXPECT_EQ(row[QStringLiteral("lastSeen")].toString(), c.lastSeen) << c.what;
        else EXPECT_NE(row[QStringLiteral("lastSeen")].toString(), QStringLiteral("Never")) << c.what;
        EXPECT_FALSE(row[QStringLiteral("added")].toString().isEmpty()) << c.what;
    }
}

// Each test gets its own fake server, provider container and QML engine. A test saves the server
// with save(), opens the section with show(), then drives it through the model or by object names
// and reads the results from the items, the toasts and the server's record of requests.
class DevicesSection : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Qt takes the graphics API only before the first window is made, so it is chosen once for
        // the whole suite. The software renderer needs no GPU.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        registerDevicesSection();
    }
    void SetUp() override {
        // A fatal failure here keeps the test's body from running, so save() can count on a
        // started server with an origin.
        ASSERT_TRUE(server.start());
        server.instanceId(QStringLiteral("home1"));
        world.start({tavroKitProvider.overrideWithValue(makeTavroKit())});
        // QML creates the section's model without handing it a container, so the container is tied
        // to the engine before show() loads the page.
        ProviderScope::attach(engine, world.container());
    }
    // Saves the fake server as a source and returns the id that show() takes. The token is the one
    // the fake server was built with.
    SourceId save() {
        TavroCredentials credentials;
        credentials.accessToken = QStringLiteral("access-1");
        credentials.serverUrl = server.origin();
        return runTask(saveTavroServer(world.container(), credentials));
    }
    // The section of `sourceId` in a window 720 × 900, shown.
    void show(const SourceId& sourceId) {
        // A second show() in one test replaces the view and with it the old root item, so an item
        // pointer from before must not be kept; `model` is set anew below. The engine is passed
        // in, not owned, and serves both views.
        view = std::make_unique<QQuickView>(&engine, nullptr);
        // Initial properties are applied while the root object is created, so they must be set
        // before setSource().
        view->setInitialProperties({{QStringLiteral("sourceId"), sourceId.value}});
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(720, 900);
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Tavro/Settings/Devices/DevicesSection.qml")));
        ASSERT_EQ(view->status(), QQuickView::Ready) << view->errors().value(0).toString().toStdString();
        view->show();
        model = view->rootObject()->property("model").value<DevicesSectionModel*>();
        ASSERT_NE(model, nullptr);
        // The kind goes in front, so a refused revocation is recorded as "error: Failed to revoke
        // device" and one comparison covers both arguments.
        QObject::connect(model, &DevicesSectionModel::toastRequested,
                         [this](const QString& message, const QString& kind) { toasts << kind + QStringLiteral(": ") + message; });
    }
    QQuickItem* named(const QString& name) const { return test::findQuickItem(view->contentItem(), name); }
    // False for a name not found as well as for a hidden item, so waiting for !shown() accepts a
    // dialog that was destroyed or one that was only hidden.
    bool shown(const QString& name) const {
        QQuickItem* item = named(name);
        return item && item->isVisible();
    }
    // Waits until `name` shows; saves the picture and texts as `capture`.
    QStringList capture(const QString& capture, const QString& name) {
        // A non-fatal check, as gtest's fatal ones need a function returning void. After a timeout
        // the picture and texts are still written, which shows what was on screen instead.
        EXPECT_TRUE(spinUntil([&] { return shown(name); })) << name.toStdString();
        // The icons are canvases, painted a frame after they show.
        QTest::qWait(200);
        const QImage image = view->grabWindow();
        const QString dir = qEnvironmentVariable("TAVRO_BINARY_DIR") + QStringLiteral("/ui-captures/devices");
        QDir().mkpath(dir);
        image.save(dir + u'/' + capture + QStringLiteral(".png"));
        const QStringList texts = test::shownTexts(view->contentItem());
        QFile dump(dir + u'/' + capture + QStringLiteral(".txt"));
        if (dump.open(QIODevice::WriteOnly)) dump.write(texts.join(u'\n').toUtf8());
        // Guards against a blank frame. Every fourth pixel both ways is sampled, about 180 × 225 =
        // 40,500 of them for 720 × 900 pixels, and at least five different colours must turn up.
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); y += 4)
            for (int x = 0; x < image.width(); x += 4) colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 4u) << capture.toStdString();
        return texts;
    }
    // Asks to revoke d1, then answers the confirmation with `action`.
    void revokeAnd(const std::function<void()>& action) {
        // The model is called directly, with the root item as the context whose navigator opens
        // the dialog. The question appears later, so its button is waited for.
        model->revoke(QStringLiteral("d1"), view->rootObject());
        ASSERT_TRUE(spinUntil([&] { return shown(QStringLiteral("manage-remove-confirm")); }));
        action();
        // The dialog's closing does not mean the server has answered. A caller that confirms must
        // still wait for the toast.
        ASSERT_TRUE(spinUntil([&] { return !shown(QStringLiteral("manage-remove-confirm")); }));
    }
    // Invokes `clicked` on the item itself, without a pointer position or hit test, so the item
    // has to exist but need not be under the mouse.
    void click(const QString& name) { QMetaObject::invokeMethod(named(name), "clicked"); }

    // Members are destroyed from the last to the first: the view goes before its engine, and the
    // engine before the container and the server they use.
    test::FakeTavroServer server{QStringLiteral("access-1")};
    test::FakeSourcesWorld world;
    QQmlEngine engine;
    // The comma expression makes the style install during member initialisation, after the engine
    // exists and before any QML is loaded. The bool's value is not used.
    [[maybe_unused]] bool styled = (installAppStyle(engine), true);
    AppTexts* texts = AppTexts::install(engine);
    std::unique_ptr<QQuickView> view;
    DevicesSectionModel* model = nullptr;
    QStringList toasts;
};

TEST_F(DevicesSection, LoadingThenTheListWithTheRevokedDeviceInert) {
    // Only the first request is scripted to hang, which holds the section in its loading state for
    // as long as the capture needs.
    server.script(QStringLiteral("DevicesList"), {test::FakeResponse::hanging()});
    const SourceId id = save();
    show(id);
    capture(QStringLiteral("loading"), QStringLiteral("devices-loading"));
    EXPECT_EQ(model->state(), QStringLiteral("loading"));

    // The header's refresh asks again; the second answer is the fixture's.
    click(QStringLiteral("devices-refresh"));
    const QStringList texts = capture(QStringLiteral("list"), QStringLiteral("device-card-d1"));
    for (const QString& expected : {QStringLiteral("Living room"), QStringLiteral("Old phone"), QStringLiteral("iOS"),
                                    QStringLiteral("Revoked"), QStringLiteral("Inactive"), QStringLiteral("Never"),
                                    QStringLiteral("Revoke Device")})
        EXPECT_TRUE(texts.contains(expected)) << expected.toStdString() << " in " << texts.join(u'|').toStdString();
    // The button is offered for d1 but not for the already revoked d2.
    EXPECT_TRUE(shown(QStringLiteral("device-revoke-d1")));
    EXPECT_FALSE(shown(QStringLiteral("device-revoke-d2")));
    // A device's name is the server's text: shown as written, never as markup.
    EXPECT_EQ(named(QStringLiteral("device-name-d1"))->property("textFormat").toInt(), 0 /* Text.PlainText */);
    // A tap on the revoked device's card asks nothing.
    click(QStringLiteral("device-card-d2"));
    // Besides the tap on the card, the model is asked directly, so its own check is tested and not
    // just the card's.
    model->revoke(QStringLiteral("d2"), view->rootObject());
    // A dialog that must not appear gives nothing to wait for, so a fixed pause lets a wrong one
    // open before the check.
    QTest::qWait(100);
    EXPECT_FALSE(shown(QStringLiteral("manage-remove-confirm")));
}

TEST_F(DevicesSection, EmptyListAndFailures) {
    // Changed before show(), because the section loads its list as soon as it is on screen.
    server.library.fixture()["devices"] = nlohmann::ordered_json::array();
    const SourceId id = save();
    show(id);
    const QStringList empty = capture(QStringLiteral("empty"), QStringLiteral("devices-empty"));
    EXPECT_TRUE(empty.contains(QStringLiteral("No devices")));
    EXPECT_TRUE(empty.contains(QStringLiteral("No devices are currently paired with your account")));

    // One entry the source cannot read fails the whole list.
    server.library.fixture()["devices"] = nlohmann::ordered_json::array(
        {{{"id", "d9"}, {"deviceName", "Broken"}, {"platform", "linux"}, {"isRevoked", false},
          {"lastSeenAt", nullptr}, {"createdAt", nullptr}}});
    click(QStringLiteral("devices-refresh"));
    const QStringList malformed = capture(QStringLiteral("error-malformed"), QStringLiteral("devices-error"));
    EXPECT_TRUE(malformed.contains(QStringLiteral("Failed to load devices")));
    // The entry's readable name must not show either: the error takes the place of the list, with
    // no partial rows.
    EXPECT_FALSE(malformed.contains(QStringLiteral("Broken")));

    // A source id that names no saved source.
    show(SourceId{QStringLiteral("tavro:nobody:nowhere")});
    const QStringList missing = capture(QStringLiteral("error-no-server"), QStringLiteral("devices-error"));
    // The model's text is checked first, then the same string is looked for among the texts on
    // screen.
    EXPECT_TRUE(model->errorText().contains(QStringLiteral("No Tavro server"))) << model->errorText().toStdString();
    EXPECT_TRUE(missing.contains(model->errorText()));
}

TEST_F(DevicesSection, RevocationAsksFirstAndToastsTheOutcome) {
    const SourceId id = save();
    show(id);
    ASSERT_TRUE(spinUntil([&] { return shown(QStringLiteral("device-card-d1")); }));
    // The baseline for telling later whether an outcome reloaded the list: a failure or refusal
    // must leave this count alone, and a success must add one.
    const int lists = server.count(QStringLiteral("DevicesList"));

    // Cancel, then a press outside the dialog: nothing is asked of the server.
    revokeAnd([&] { click(QStringLiteral("manage-remove-cancel")); });
    // A real mouse press this time, as its position matters: (4, 4) is in the window's corner,
    // away from the dialog.
    revokeAnd([&] { QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(4, 4)); });
    // Gives a request sent by mistake time to reach the server before the count is read.
    QTest::qWait(50);
    EXPECT_EQ(server.count(QStringLiteral("RevokeDevice")), 0);
    EXPECT_TRUE(toasts.isEmpty());

    // The server fails: the error's text, the list as it was.
    server.error(QStringLiteral("RevokeDevice"), QStringLiteral("database is locked"));
    revokeAnd([&] { click(QStringLiteral("manage-remove-confirm")); });
    ASSERT_TRUE(spinUntil([&] { return toasts.size() == 1; }));
    // The first "error" is the toast's kind, the second starts its message. Only this prefix is
    // pinned.
    EXPECT_TRUE(toasts[0].startsWith(QStringLiteral("error: Error: "))) << toasts[0].toStdString();
    // The error stays in force until cleared, and would otherwise also answer the next two
    // attempts.
    server.clearError(QStringLiteral("RevokeDevice"));

    // The server declines (it no longer knows the device): no reload.
    nlohmann::ordered_json known = server.library.fixture()["devices"];
    // Emptying the fixture makes the server forget d1 while the section still shows the list it
    // loaded before. The devices are kept in `known` and put back for the last attempt.
    server.library.fixture()["devices"] = nlohmann::ordered_json::array();
    revokeAnd([&] { click(QStringLiteral("manage-remove-confirm")); });
    ASSERT_TRUE(spinUntil([&] { return toasts.size() == 2; }));
    EXPECT_EQ(toasts[1], QStringLiteral("error: Failed to revoke device"));
    EXPECT_EQ(server.count(QStringLiteral("DevicesList")), lists);
    EXPECT_TRUE(shown(QStringLiteral("device-card-d1")));
    server.library.fixture()["devices"] = known;

    // Confirmed and done: the id reaches the server and the list reloads.
    revokeAnd([&] { click(QStringLiteral("manage-remove-confirm")); });
    ASSERT_TRUE(spinUntil([&] { return toasts.size() == 3; }));
    EXPECT_EQ(toasts[2], QStringLiteral("success: Device revoked successfully"));
    std::vector<nlohmann::ordered_json> revoked;
    for (const auto& request : server.requests)
        if (request.operation == u"RevokeDevice") revoked.push_back(request.variables);
    // The failed, the declined and the accepted attempt. The two dismissed dialogs sent nothing,
    // so the last entry is the accepted one.
    ASSERT_EQ(revoked.size(), 3u);
    EXPECT_EQ(revoked.back()["id"], "d1");
    EXPECT_EQ(server.count(QStringLiteral("DevicesList")), lists + 1);
    // The card is waited for first, since a list still loading would hide its button as well and
    // the next wait would prove nothing.
    ASSERT_TRUE(spinUntil([&] { return shown(QStringLiteral("device-card-d1")); }));
    ASSERT_TRUE(spinUntil([&] { return !shown(QStringLiteral("device-revoke-d1")); }));
    EXPECT_EQ(model->devices().value(0).toMap()[QStringLiteral("statusText")].toString(), QStringLiteral("Revoked"));
}

}  // namespace
}  // namespace tavro
