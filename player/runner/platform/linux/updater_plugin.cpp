/*
 * Keeps the update track in the host's settings, answers App's calls about it over a method
 * channel, and shows desktop notices over D-Bus. The track is not held in memory: each read or
 * write opens the settings again, so a change made elsewhere shows at the next call. What a check
 * found comes in through setAvailableRelease, which stores it for later queries and pushes it to
 * App. Notices take a separate path, where the id in the server's reply ties a later click to the
 * page to open.
 */
#include "player/runner/platform/linux/updater_plugin.h"

#include "player/foundation/async/spawn.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QDesktopServices>

namespace tavro::host {

namespace {

const QString trackKey = QStringLiteral("TavroUpdateTrack");
const QString legacyBetaKey = QStringLiteral("TavroBetaChannel");
const QString notifications = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

// Wraps a finished result in a task, so that the channel handler, a plain lambda, can return it
// where it otherwise returns the task from handle.
QCoro::Task<MethodResult> ready(MethodResult result) { co_return result; }

}  // namespace

std::unique_ptr<QSettings> openHostSettings(const QString& file) {
    if (!file.isEmpty()) return std::make_unique<QSettings>(file, QSettings::IniFormat);
    // ~/.config/tavro/host.conf
    return std::make_unique<QSettings>(QStringLiteral("tavro"), QStringLiteral("host"));
}

QString UpdaterDelegate::currentUpdateTrack() const {
    const auto settings = openHostSettings(settingsFile_);
    const QVariant track = settings->value(trackKey);
    // Stored text wins over the older flag whatever it says: "nightly" is returned as it is.
    if (track.isValid() && track.typeId() == QMetaType::QString) return track.toString();
    // Without either key this variant is invalid and counts as not beta, which makes stable the
    // default.
    const QVariant beta = settings->value(legacyBetaKey);
    // INI files keep booleans as text.
    const bool isBeta = beta.typeId() == QMetaType::Bool ? beta.toBool() : beta.toString() == QLatin1String("true");
    return isBeta ? QStringLiteral("beta") : QStringLiteral("stable");
}

QSet<QString> UpdaterDelegate::allowedChannels() const {
    const QString track = currentUpdateTrack();
    if (track == QLatin1String("dev")) return {QStringLiteral("beta"), QStringLiteral("dev")};
    if (track == QLatin1String("beta")) return {QStringLiteral("beta")};
    // The empty set adds nothing to stable, and an unknown track such as "nightly" ends here too.
    return {};
}

void UpdaterDelegate::setTrack(const QString& track) const {
    const auto settings = openHostSettings(settingsFile_);
    settings->setValue(trackKey, track);
    settings->sync();
}

UpdaterPlugin::UpdaterPlugin(ChannelEnd& hostEnd, const UpdaterDelegate& delegate, std::function<void()> startCheck,
                             QObject* parent)
    : QObject(parent), channel_(channelName, hostEnd), delegate_(delegate), startCheck_(std::move(startCheck)) {
    // A call that arrives after the plugin is gone is answered as not implemented instead of
    // reaching a dead object.
    QPointer<UpdaterPlugin> self(this);
    channel_.setMethodCallHandler([self](MethodCall call) {
        if (!self) return ready(MethodNotImplemented{});
        return self->handle(std::move(call));
    });
}

UpdaterPlugin::~UpdaterPlugin() { channel_.setMethodCallHandler({}); }

QCoro::Task<MethodResult> UpdaterPlugin::handle(MethodCall call) {
    if (call.method == QLatin1String("checkForUpdates")) {
        // Success says that the request was taken, not that a check ran or what it found; without
        // a starter the answer is the same.
        if (startCheck_) startCheck_();
        co_return MethodSuccess{};
    }
    if (call.method == QLatin1String("getTrack")) co_return MethodSuccess{delegate_.currentUpdateTrack()};
    if (call.method == QLatin1String("getAvailableUpdate")) co_return MethodSuccess{releaseValue(available_)};
    if (call.method == QLatin1String("setTrack")) {
        const auto track = call.arguments.toString();
        static const QStringList tracks{QStringLiteral("stable"), QStringLiteral("beta"), QStringLiteral("dev")};
        // An argument that is not text gives an empty optional, so null, a number or a map is
        // refused just like an unknown name. The comparison is case-sensitive: "Dev" is refused.
        if (!track || !tracks.contains(*track)) {
            co_return MethodError{QStringLiteral("bad-arguments"),
                                  QStringLiteral("setTrack expects one of stable, beta, dev"), {}};
        }
        delegate_.setTrack(*track);
        // After the answer: the check runs with the new track's channels.
        if (*track != QLatin1String("stable") && startCheck_) {
            // The new track is not compared with the old one, so setting beta twice queues two
            // checks.
            QPointer<UpdaterPlugin> self(this);
            QMetaObject::invokeMethod(this, [self] { if (self && self->startCheck_) self->startCheck_(); },
                                      Qt::QueuedConnection);
        }
        co_return MethodSuccess{};
    }
    co_return MethodNotImplemented{};
}

ChannelValue UpdaterPlugin::releaseValue(const std::optional<FeedRelease>& release) {
    if (!release) return {};
    return ChannelValue::Map{{QStringLiteral("version"), release->version},
                             {QStringLiteral("channel"), release->channel},
                             {QStringLiteral("url"), release->page.toString()}};
}

void UpdaterPlugin::setAvailableRelease(const std::optional<FeedRelease>& release) {
    // An equal finding stops here, so repeated checks do not tell App the same thing twice. As
    // available_ starts empty, a first check that finds nothing sends nothing either.
    if (release == available_) return;
    available_ = release;
    // App may not listen (no update state yet): it asks when it starts.
    spawnGuarded(QStringLiteral("available update to App"),
                 [channel = channel_, value = releaseValue(release)]() mutable -> QCoro::Task<void> {
                     // The closure carries its own value, so a later finding that replaces
                     // available_ does not alter this message.
                     co_await channel.invokeMethod(QStringLiteral("availableUpdate"), value);
                 });
}

DesktopUpdateNotifier::DesktopUpdateNotifier(QObject* parent) : QObject(parent) {
    // The slot is named by text, so its signature here must stay in step with onActionInvoked; a
    // mismatch shows up only at run time.
    QDBusConnection::sessionBus().connect(notifications, notificationsPath, notifications,
                                          QStringLiteral("ActionInvoked"), this,
                                          SLOT(onActionInvoked(uint, QString)));
}

DesktopUpdateNotifier::~DesktopUpdateNotifier() = default;

void DesktopUpdateNotifier::notify(const QString& summary, const QString& body, const QUrl& page) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(notifications, notificationsPath, notifications, QStringLiteral("Notify"));
    // Actions go as pairs of key and label; "default" is the key for a click on the notice itself.
    const QStringList actions =
        page.isValid() ? QStringList{QStringLiteral("default"), QStringLiteral("Open the release page")} : QStringList{};
    // The order and the D-Bus types must match Notify, hence the explicit uint and int. The 0 asks
    // for a new notice rather than replacing one, and -1 leaves the display time to the server.
    message << QStringLiteral("Tavro Player") << uint(0) << QStringLiteral("tavro_player") << summary << body
            << actions << QVariantMap{} << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, summary, page] {
        // Deleted later because the watcher is still emitting the signal that runs this lambda.
        watcher->deleteLater();
        QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            qInfo().noquote() << QStringLiteral("[Updater] No notification server (%1): %2")
                                     .arg(reply.error().name(), summary);
            return;
        }
        // The server's id is known only from the reply, so the page can be filed no earlier than
        // this.
        if (page.isValid()) pages_.insert(reply.value(), page);
    });
}

void DesktopUpdateNotifier::onActionInvoked(uint id, const QString& action) {
    Q_UNUSED(action);
    // The signal also reports clicks on other programs' notices; their ids yield an empty URL and
    // are ignored. Taking the entry out means one notice opens its page at most once.
    const QUrl page = pages_.take(id);
    if (page.isValid()) QDesktopServices::openUrl(page);
}

QString configuredUpdateFeed() {
    // A variable that is set but empty still wins over the built-in feed, which leaves the host
    // with no feed.
    if (qEnvironmentVariableIsSet("TAVRO_UPDATE_FEED")) return qEnvironmentVariable("TAVRO_UPDATE_FEED");
    return QStringLiteral(TAVRO_UPDATE_FEED);
}

}  // namespace tavro::host
