#pragma once

// The devices registered with the user's account on one own server, and
// their revocation: one controller per source, loaded as soon as a view
// watches it and dropped when none does, so every visit reads the list anew.
#include "player/domain/source_id.h"
#include "player/domain/user_settings.h"
#include "player/foundation/state/notifier.h"

#include <QDateTime>
#include <QVariantList>

#include <memory>
#include <utility>
#include <vector>

namespace tavro {

class MediaSource;
class RemoteTargets;

class DevicesController : public AsyncNotifier<std::vector<RemoteDevice>> {
public:
    explicit DevicesController(SourceId sourceId) : sourceId_(std::move(sourceId)) {}
    QCoro::Task<std::vector<RemoteDevice>> build() override;

    // Loading (the previous list is dropped), then the new list or the
    // failure; never fails itself.
    QCoro::Task<void> refresh();
    // The server's answer; a device the server revoked reloads the list
    // before this ends. Failures reach the caller.
    QCoro::Task<bool> revokeDevice(QString deviceId);

private:
    // The source and its device facet, read once; fails with "No Tavro
    // server" without either. The source keeps the facet alive.
    std::pair<std::shared_ptr<MediaSource>, RemoteTargets*> targets() const;

    SourceId sourceId_;
};

extern const ProviderFamily<AsyncNotifierProvider<DevicesController>, SourceId> devicesControllerProvider;

// "iOS", "Android", "Web" for those platforms (any case), else as given.
QString platformLabel(const QString& platform);
// The icon of a platform: "phone" (iOS, Android), "globe" (web), else "devices".
QString platformIcon(const QString& platform);

// The cards' rows: {"id", "name", "platform" (its label), "icon", "revoked",
// "status" ("revoked", "active": seen in the last 24 h, "inactive"),
// "statusText", "lastSeen", "added"}, times relative to `now`.
QVariantList deviceRows(const std::vector<RemoteDevice>& devices, const QDateTime& now);

}  // namespace tavro
