#pragma once

// The host's update track and its end of "player/updater".
//
// The track ("stable", "beta" or "dev") lives in the host's settings
// (QSettings "tavro/host", key "TavroUpdateTrack"; before the first choice the
// older flag "TavroBetaChannel" decides between beta and stable). The update
// channels a check may offer follow it: dev offers beta and dev, beta offers
// beta, anything else stable alone. The channel reads and sets the track and
// starts user checks; the checks themselves are the feed controller's. What
// the last check found goes back to App on the same channel: "availableUpdate"
// (a call to App, a map of "version", "channel" and "url", or null when the
// build is up to date) whenever it changes, and "getAvailableUpdate" answers
// it for an App that starts listening later.
#include "player/core/update/feed_update_controller.h"
#include "player/foundation/channels/method_channel.h"

#include <QObject>
#include <QSet>
#include <QSettings>

#include <functional>
#include <memory>

namespace tavro::host {

// The host's own settings: QSettings "tavro/host" (host.conf), or the file
// given (tests).
std::unique_ptr<QSettings> openHostSettings(const QString& file = {});

class UpdaterDelegate {
public:
    explicit UpdaterDelegate(QString settingsFile = {}) : settingsFile_(std::move(settingsFile)) {}
    // Read afresh at every call.
    QString currentUpdateTrack() const;
    QSet<QString> allowedChannels() const;
    void setTrack(const QString& track) const;

private:
    QString settingsFile_;
};

class UpdaterPlugin : public QObject {
    Q_OBJECT
public:
    static inline const QString channelName = QStringLiteral("player/updater");

    // `startCheck` starts a user check (empty: none can start).
    UpdaterPlugin(ChannelEnd& hostEnd, const UpdaterDelegate& delegate, std::function<void()> startCheck,
                  QObject* parent = nullptr);
    ~UpdaterPlugin() override;

    QCoro::Task<MethodResult> handle(MethodCall call);

    // The release the last finished check offered (none: up to date); App
    // hears of a change.
    void setAvailableRelease(const std::optional<FeedRelease>& release);
    const std::optional<FeedRelease>& availableRelease() const { return available_; }
    static ChannelValue releaseValue(const std::optional<FeedRelease>& release);

private:
    MethodChannel channel_;
    const UpdaterDelegate& delegate_;
    std::function<void()> startCheck_;
    std::optional<FeedRelease> available_;
};

// Desktop notices over org.freedesktop.Notifications; a click on a notice
// with a page opens it in the user's browser. Without a notification server
// a log line says what the notice said.
class DesktopUpdateNotifier : public QObject, public UpdateNoticeSink {
    Q_OBJECT
public:
    explicit DesktopUpdateNotifier(QObject* parent = nullptr);
    ~DesktopUpdateNotifier() override;
    void notify(const QString& summary, const QString& body, const QUrl& page) override;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString& action);

private:
    QHash<uint, QUrl> pages_;
};

// The feed of this build: TAVRO_UPDATE_FEED from the environment, else the
// one configured at build time; empty when there is none.
QString configuredUpdateFeed();

}  // namespace tavro::host
