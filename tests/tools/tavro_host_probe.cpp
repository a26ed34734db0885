// tavro_host_probe: the Linux host's channel handlers over a stand-in page,
// driven by JSON lines on standard input and reporting as JSON lines on
// standard output, for tests that reach the host from outside (xdotool,
// xprop) and by hand.
//
//   in:  {"channel": "player/updater", "method": "setTrack", "args": "dev"}
//   out: {"answer": "success", "channel": "player/updater", "method": "setTrack", "value": null}
//   out: {"call": "navigate", "channel": "player/app_menu", "args": "/downloads"}   (the host called App)
//   out: {"ready": true, "window": "<X11 id>"}                                     (once, at start)
//
// Values cross as JSON; {"$bytes": "<base64>"} is a byte array. With
// --fake-cloud the iCloud channel is enabled over an in-process database;
// the feed comes from TAVRO_UPDATE_FEED as in the product. With --engine the
// video surface channel stands over an engine playing a generated clip with
// no output of its own, as App makes its players, and one host view in the
// window, held as App holds the view of its surface box until told:
//   out: {"ready": true, "window": "<X11 id>", "engine": <handle>, "view": <view id>, "wid": "<X11 id>"}
//   in:  {"probe": "dropView"}    out: {"dropped": "view"}
#include "player/core/player/engine/mpv_core.h"
#include "player/foundation/channels/channel_messenger.h"
#include "player/foundation/channels/method_channel.h"
#include "player/runner/platform/linux/app_menu.h"
#include "player/runner/platform/linux/cloudkit_plugin.h"
#include "player/runner/platform/linux/mpv_surface_plugin.h"
#include "player/runner/platform/linux/updater_plugin.h"
#include "player/runner/platform/linux/vitreon_plugin.h"
#include "player/runner/platform/linux/window_chrome_plugin.h"
#include "player/runner/platform/linux/window_plugin.h"
#include "tests/fakes/fake_cloud_database.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QSocketNotifier>

#include <mpv/client.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

using namespace tavro;

namespace {

ChannelValue fromJson(const QJsonValue& v) {
    switch (v.type()) {
    case QJsonValue::Bool: return ChannelValue(v.toBool());
    case QJsonValue::Double: {
        const double d = v.toDouble();
        if (d == static_cast<double>(static_cast<qint64>(d))) return ChannelValue(static_cast<qint64>(d));
        return ChannelValue(d);
    }
    case QJsonValue::String: return ChannelValue(v.toString());
    case QJsonValue::Array: {
        ChannelValue::List list;
        for (const auto& item : v.toArray()) list.push_back(fromJson(item));
        return ChannelValue(std::move(list));
    }
    case QJsonValue::Object: {
        const QJsonObject o = v.toObject();
        if (o.size() == 1 && o.contains(QStringLiteral("$bytes")))
            return ChannelValue(QByteArray::fromBase64(o.value(QStringLiteral("$bytes")).toString().toLatin1()));
        ChannelValue::Map map;
        for (auto it = o.begin(); it != o.end(); ++it) map.emplace_back(ChannelValue(it.key()), fromJson(it.value()));
        return ChannelValue(std::move(map));
    }
    default: return ChannelValue();
    }
}

QJsonValue toJson(const ChannelValue& v) {
    switch (v.type()) {
    case ChannelValue::Type::boolean: return *v.toBool();
    case ChannelValue::Type::int32:
    case ChannelValue::Type::int64: return static_cast<double>(*v.toInt());
    case ChannelValue::Type::real: return *v.toDouble();
    case ChannelValue::Type::string: return *v.toString();
    case ChannelValue::Type::bytes: return QJsonObject{{QStringLiteral("$bytes"), QString::fromLatin1(v.toBytes()->toBase64())}};
    case ChannelValue::Type::list: {
        QJsonArray array;
        for (const auto& item : *v.list()) array.append(toJson(item));
        return array;
    }
    case ChannelValue::Type::map: {
        QJsonObject object;
        for (const auto& [key, value] : *v.map()) object.insert(key.toString().value_or(QStringLiteral("?")), toJson(value));
        return object;
    }
    default: return QJsonValue::Null;
    }
}

// An engine as App makes a player's (no output, no sound) playing a test
// pattern in a loop; null when the engine does not start.
std::shared_ptr<MpvCore> startEngine() {
    std::shared_ptr<MpvCore> core = MpvCore::create();
    mpv_handle* h = core->handle();
    for (const auto& [name, value] : {std::pair{"vo", "null"}, {"ao", "null"}, {"loop-file", "inf"}})
        if (mpv_set_option_string(h, name, value) != 0) return nullptr;
    if (mpv_initialize(h) != 0) return nullptr;
    const char* load[] = {"loadfile", "av://lavfi:testsrc=size=320x240:rate=25", nullptr};
    if (mpv_command(h, load) != 0) return nullptr;
    MpvCore::markLive(core);
    return core;
}

void emitLine(const QJsonObject& object) {
    std::cout << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() << std::endl;
}

QCoro::Task<void> callHost(ChannelEnd& appEnd, QString channel, QString method, ChannelValue args) {
    MethodChannel ch(channel, appEnd);
    const MethodResult result = co_await ch.invokeMethod(method, std::move(args));
    QJsonObject line{{QStringLiteral("answer"), describeOutcome(result)},
                     {QStringLiteral("channel"), channel},
                     {QStringLiteral("method"), method}};
    if (const auto* ok = std::get_if<MethodSuccess>(&result)) line.insert(QStringLiteral("value"), toJson(ok->value));
    if (const auto* error = std::get_if<MethodError>(&result)) {
        line.insert(QStringLiteral("code"), error->code);
        line.insert(QStringLiteral("message"), error->message);
        line.insert(QStringLiteral("details"), toJson(error->details));
    }
    emitLine(line);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("tavro"));
    const bool fakeCloud = app.arguments().contains(QStringLiteral("--fake-cloud"));
    const bool engine = app.arguments().contains(QStringLiteral("--engine"));

    // The stand-in page: a window of the player's size and colour.
    QQuickWindow window;
    window.setTitle(QStringLiteral("Tavro host probe"));
    window.resize(900, 600);
    window.show();

    ChannelMessenger messenger;
    ChannelEnd& hostEnd = messenger.host();
    ChannelEnd& appEnd = messenger.app();

    const auto portal = host::VitreonPlugin::desktopPortal();
    host::applyMainWindowLook(&window);
    host::WindowPlugin windowPlugin(&window, hostEnd);
    host::WindowChromePlugin chrome(&window, hostEnd, portal);
    host::VitreonPlugin glass(hostEnd, portal);
    host::UpdaterDelegate updaterDelegate;
    std::unique_ptr<host::DesktopUpdateNotifier> notices;
    std::unique_ptr<FeedUpdateController> updates;
    std::unique_ptr<host::UpdaterPlugin> updater;
    if (const QUrl feed(host::configuredUpdateFeed()); !feed.isEmpty() && FeedUpdateController::isAcceptableFeed(feed)) {
        notices = std::make_unique<host::DesktopUpdateNotifier>();
        updates = std::make_unique<FeedUpdateController>(
            feed, QStringLiteral("1.0.0"), [&] { return updaterDelegate.allowedChannels(); }, *notices);
        updater = std::make_unique<host::UpdaterPlugin>(hostEnd, updaterDelegate, [&] { updates->startCheck(); });
    }
    host::AppMenu menu(&window, hostEnd);
    std::shared_ptr<test::FakeCloudDatabase> cloud;
    if (fakeCloud) cloud = std::make_shared<test::FakeCloudDatabase>();
    host::CloudKitPlugin cloudKit(hostEnd, fakeCloud, [cloud]() -> std::shared_ptr<host::CloudDatabase> { return cloud; });

    std::unique_ptr<host::MpvSurfacePlugin> surface;
    std::shared_ptr<host::MpvHostView> view;
    std::shared_ptr<MpvCore> core;
    if (engine) {
        surface = std::make_unique<host::MpvSurfacePlugin>(
            hostEnd, host::MpvSurfacePlugin::Environment::live([&] { return static_cast<QWindow*>(&window); }));
        view = std::make_shared<host::MpvHostView>(&window);
        view->setGeometry(QRect(40, 60, 320, 240));
        surface->adopt(view, 1);
        core = startEngine();
    }

    // What the host calls on App's channels is printed and answered.
    std::vector<std::unique_ptr<MethodChannel>> listeners;
    for (const char* name : {"player/app_menu", "player/window", "vitreon/accessibility"}) {
        auto channel = std::make_unique<MethodChannel>(QString::fromLatin1(name), appEnd);
        const QString channelName = QString::fromLatin1(name);
        channel->setMethodCallHandler([channelName](MethodCall call) -> QCoro::Task<MethodResult> {
            emitLine({{QStringLiteral("call"), call.method},
                      {QStringLiteral("channel"), channelName},
                      {QStringLiteral("args"), toJson(call.arguments)}});
            co_return MethodSuccess{};
        });
        listeners.push_back(std::move(channel));
    }

    QSocketNotifier input(fileno(stdin), QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        std::string line;
        if (!std::getline(std::cin, line)) {
            input.setEnabled(false);
            QCoreApplication::quit();
            return;
        }
        const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(line)).object();
        if (request.isEmpty()) return;
        if (request.value(QStringLiteral("probe")).toString() == QLatin1String("dropView")) {
            view.reset();
            emitLine({{QStringLiteral("dropped"), QStringLiteral("view")}});
            return;
        }
        callHost(appEnd, request.value(QStringLiteral("channel")).toString(),
                 request.value(QStringLiteral("method")).toString(), fromJson(request.value(QStringLiteral("args"))));
    });
    QMetaObject::invokeMethod(&app, [&] {
        QJsonObject ready{{QStringLiteral("ready"), true}, {QStringLiteral("window"), QString::number(window.winId())}};
        if (engine) {
            ready.insert(QStringLiteral("engine"),
                         core ? static_cast<double>(reinterpret_cast<quintptr>(core->handle())) : 0.0);
            ready.insert(QStringLiteral("view"), 1);
            ready.insert(QStringLiteral("wid"), QString::number(view->wid()));
        }
        emitLine(ready);
    }, Qt::QueuedConnection);
    const int status = app.exec();
    if (core) MpvCore::markGone(core->handle());
    return status;
}
