#pragma once

// The devices registered with one own server, as a roster: fetched at most
// every 15 minutes, plus at most once a minute for a node it does not know,
// and for a node looked up by `entriesListing` when the list is older than
// ten seconds and lacks it.
// Failures never reach the caller: the roster answers from what it had.
#include "player/core/remote/device_roster.h"
#include "player/foundation/async/clock.h"

#include <memory>
#include <optional>

namespace tavro {

class TavroClient;

class RemoteRoster : public DeviceRoster, public std::enable_shared_from_this<RemoteRoster> {
public:
    RemoteRoster(std::shared_ptr<TavroClient> client, Clock& clock);

    // Reads the server's device list now; keeps the old one on failure.
    QCoro::Task<void> refresh();
    QCoro::Task<std::vector<RemoteDeviceEntry>> entries() override;
    QCoro::Task<std::vector<RemoteDeviceEntry>> onlineEntries() override;
    QCoro::Task<bool> allows(QString nodeId) override;
    QCoro::Task<std::vector<RemoteDeviceEntry>> entriesListing(QString nodeId) override;

    // What the last successful refresh found (no request).
    const std::vector<RemoteDeviceEntry>& knownEntries() const { return entries_; }

private:
    // Refreshes when the list is missing or 15 minutes old; true when it ran one.
    QCoro::Task<bool> ensureFresh();
    bool knows(const QString& nodeId) const;
    bool listsIgnoringCase(const QString& nodeId) const;

    std::shared_ptr<TavroClient> client_;
    Clock& clock_;
    std::vector<RemoteDeviceEntry> entries_;
    std::optional<qint64> lastRefreshMs_;
    std::optional<qint64> lastUnknownRefetchMs_;
    std::vector<RemoteDeviceEntry> lastOnline_;
    bool noOnlineField_ = false;
};

}  // namespace tavro
