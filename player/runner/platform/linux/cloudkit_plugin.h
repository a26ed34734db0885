#pragma once

// The host's end of App's iCloud backup store: the method channel
// "tavro/cloudkit" and the event channel "tavro/cloudkit/changes".
//
// Backup slots are records "slot-<id>" of type "Slot" in the zone "Backup" of
// a private cloud database (CloudDatabase). The channel lists the zone's
// changes since a change token, writes and reads a slot's payload, deletes
// slots, subscribes to silent pushes and passes them on as "push" events, and
// turns every failure into one of a few codes ("network" with
// {"retryAfterMs"} when the service names a wait, "unavailable",
// "notAuthenticated", "changeTokenExpired", "quotaExceeded", "zoneNotFound",
// "other"). It never looks inside a payload.
//
// Calls for one slot ("fetchPayload", "save", "delete") run one after another
// in call order, so an older write never lands after a newer one; other calls
// run side by side. A save's payload waits for upload in a folder of this
// process only (0700), as a file only its user reads (0600), and is removed
// when the save ends.
//
// This build ships no cloud database: `enabledInBundle` is off unless the
// host's info file says "YES", and a disabled host answers "isEnabled" false,
// "accountStatus" {"status": "disabled"} and every other store method with
// "unavailable" ("iCloud is off in this build").
#include "player/foundation/async/async_semaphore.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/channels/event_channel.h"
#include "player/foundation/channels/method_channel.h"
#include "player/runner/platform/linux/cloud_database.h"
#include "player/runner/platform/linux/push_completion_queue.h"

#include <QJsonValue>
#include <QObject>

#include <memory>
#include <mutex>

class QTemporaryDir;

namespace tavro::host {

class CloudKitPlugin : public QObject {
    Q_OBJECT
public:
    static inline const QString channelName = QStringLiteral("tavro/cloudkit");
    static inline const QString eventChannelName = QStringLiteral("tavro/cloudkit/changes");
    static inline const QString subscriptionId = QStringLiteral("backup-changes");
    static inline const QString recordType = QStringLiteral("Slot");

    // Makes the database on first use (null: none in this build).
    using DatabaseFactory = std::function<std::shared_ptr<CloudDatabase>()>;

    CloudKitPlugin(ChannelEnd& hostEnd, bool enabled, DatabaseFactory database, Clock& clock = Clock::system(),
                   TimerFactory& timers = TimerFactory::system(), QObject* parent = nullptr);
    ~CloudKitPlugin() override;

    // Whether the host's info file (a JSON object) enables the store: only
    // the string "YES" under "TavroCloudKitEnabled" does.
    static bool enabledInBundle(const QString& infoFile = defaultInfoFile());
    static bool isEnabledValue(const QJsonValue& value);
    // <executable dir>/../share/tavro_player/host_info.json
    static QString defaultInfoFile();

    // A remote notification: true when this store is enabled and the
    // notification is a push of its subscription; `completion`, when given,
    // waits in the push queue (25 s) for App's "completePush".
    bool handleRemoteNotification(const QVariantMap& notification, PushCompletionQueue::Completion completion = {});

    // The channel code of a failure.
    static QString errorCode(std::exception_ptr error);
    static std::optional<qint64> retryAfterMs(const CloudError& error);
    static bool isAlreadyGone(const CloudError& error);
    static MethodError channelError(std::exception_ptr error);

    bool isEnabled() const { return enabled_; }
    PushCompletionQueue& pushCompletions() { return pushCompletions_; }

    QCoro::Task<MethodResult> handle(MethodCall call);

private:
    std::shared_ptr<CloudDatabase> container();
    void emitEvent(const QString& event);
    std::shared_ptr<QTemporaryDir> payloadFolder();

    MethodChannel channel_;
    EventChannelServer events_;
    std::optional<EventSink> sink_;
    bool pendingPush_ = false;
    PushCompletionQueue pushCompletions_;
    const bool enabled_;
    Clock& clock_;
    DatabaseFactory makeDatabase_;
    std::shared_ptr<CloudDatabase> cachedContainer_;
    std::mutex containerLock_;
    KeyedSerialChains<QString> slotChains_;
    std::shared_ptr<QTemporaryDir> payloadFolder_;
};

}  // namespace tavro::host
