/*
 * Posts desktop notices over D-Bus for downloads that finish or fail. taskChanged remembers each
 * task's last status and queues a notice when it turns to completed or failed; a single coroutine,
 * drain, then works through the queue. For each entry drain words the notice, learns the server's
 * capabilities if they are still unknown, sends the call and keeps the returned id for that task's
 * next notice. The shared state has no lock, so the methods must be called on one thread.
 */
#include "player/core/downloads/download_notifications.h"

#include "player/core/startup/build_channel.h"
#include "player/foundation/async/spawn.h"
#include "player/l10n/domain_formatters.h"
#include "player/l10n/localizations.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDebug>

#include <QCoro/QCoroDBusPendingCall>

namespace tavro {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
// Calls go out one after another, so a server that does not answer delays the notices behind it by
// this much per call.
constexpr int kCallTimeoutMs = 5000;

bool isNotice(const QString& status) {
    return status == download_status::completed || status == download_status::failed;
}

// Answers that mean nobody serves notifications on this bus.
bool meansNoServer(const QString& errorName) {
    return errorName == QLatin1String("org.freedesktop.DBus.Error.ServiceUnknown") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner") ||
           errorName == QLatin1String("org.freedesktop.DBus.Error.Spawn.ServiceNotFound");
}

}  // namespace

DownloadNotificationService::DownloadNotificationService() = default;

// A suspended drain holds its own reference to this flag and leaves when it finds it false.
DownloadNotificationService::~DownloadNotificationService() {
    *alive_ = false;
}

DownloadNotificationService& DownloadNotificationService::instance() {
    static DownloadNotificationService service;
    return service;
}

// Expects a completed or failed task: a status other than completed is worded as a failure.
DownloadNotificationService::Notice DownloadNotificationService::noticeFor(const DownloadTask& task) {
    const auto l10n = currentAppLocalizations();
    QString title = task.title;
    if (task.type() == MediaType::episode && task.showTitle && !task.showTitle->isEmpty())
        title = *task.showTitle + QStringLiteral(" · ") + task.episodeCode() + QStringLiteral(" · ") + task.title;
    if (task.status == download_status::completed) return {l10n->downloadsNotificationFinished(), title};
    const std::optional<DownloadFailure> failure = task.failure();
    // Without a readable failure the general text serves as the reason too.
    const QString reason =
        failure ? DomainFormatters(*l10n).downloadFailureText(*failure) : l10n->downloadsFailedFallback();
    return {l10n->downloadsFailedFallback(), title + u'\n' + reason};
}

void DownloadNotificationService::taskChanged(const DownloadTask& task) {
    // Empty for a task not seen before, so one first seen as completed posts a notice.
    const QString before = statuses_.value(task.id);
    // Stored for all statuses: failed, downloading, failed posts twice because the middle step
    // changes the remembered value.
    statuses_.insert(task.id, task.status);
    if (!isNotice(task.status) || before == task.status) return;
    queue_.push_back({task, task.status == download_status::failed});
    // A running drain picks the new entry up itself. A second one could send before the first
    // reply had delivered the id to replace.
    if (!draining_) spawnGuarded(QStringLiteral("download notices"), drain());
}

// The ids in shown_ stay, so a later notice still replaces an item's earlier one. A call already
// sent is not withdrawn.
void DownloadNotificationService::stop() {
    statuses_.clear();
    queue_.clear();
}

// One call at a time, in order, so that a notice that replaces another knows
// the id the server gave the first.
QCoro::Task<void> DownloadNotificationService::drain() {
    auto alive = alive_;
    draining_ = true;
    while (!queue_.empty()) {
        // Copied and removed before the first await, as stop() may clear the queue during one.
        const Pending next = queue_.front();
        queue_.pop_front();
        // Worded when it is sent, in the language chosen by then.
        const Notice notice = noticeFor(next.task);
        auto bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            if (!serverMissing_)
                qInfo().noquote() << QStringLiteral("[DownloadNotifications] No session bus; download notices are not shown");
            serverMissing_ = true;
            continue;
        }
        // Asked again with each notice until a server has answered, then not any more.
        if (!capabilitiesKnown_) {
            const QDBusMessage asked = co_await bus.asyncCall(
                QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities")),
                kCallTimeoutMs);
            // The service may have been destroyed during the await, so no member may be touched
            // before this check.
            if (!*alive) co_return;
            if (asked.type() == QDBusMessage::ReplyMessage && !asked.arguments().isEmpty()) {
                capabilitiesKnown_ = true;
                bodyMarkup_ = asked.arguments().first().toStringList().contains(QLatin1String("body-markup"));
            }
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
        // An id of 0 asks for a new notice, and a timeout of -1 leaves the duration to the server.
        // The integer casts fix the argument types that go over the bus.
        call << applicationTitle(build_channel::current()) << quint32(shown_.value(next.task.id, 0)) << QString()
             << notice.summary << (bodyMarkup_ ? notice.body.toHtmlEscaped() : notice.body) << QStringList()
             << QVariantMap{{QStringLiteral("category"),
                             next.failed ? QStringLiteral("transfer.error") : QStringLiteral("transfer.complete")}}
             << qint32(-1);
        const QDBusMessage reply = co_await bus.asyncCall(call, kCallTimeoutMs);
        if (!*alive) co_return;
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            shown_.insert(next.task.id, reply.arguments().first().toUInt());
            // Lets a server that disappears later be logged once more.
            serverMissing_ = false;
        } else if (meansNoServer(reply.errorName())) {
            if (!serverMissing_)
                qInfo().noquote() << QStringLiteral(
                    "[DownloadNotifications] No notification server on the session bus; download notices are not shown");
            serverMissing_ = true;
        } else {
            qWarning().noquote() << QStringLiteral("[DownloadNotifications] The notice was not shown: %1 %2")
                                        .arg(reply.errorName(), reply.errorMessage());
        }
    }
    draining_ = false;
}

}  // namespace tavro
