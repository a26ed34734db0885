/*
 * Keeps a copy of one server's device list and answers lookups from it. refresh() fills the full
 * list that entries(), entriesListing() and allows() read, and a clock stamp from the last
 * successful refresh decides when it is fetched again. onlineEntries() asks the server separately
 * and falls back to the full list when the server lacks the online field. The public coroutines
 * hold a shared pointer to the roster while they wait, so an instance must be owned by a
 * shared_ptr.
 */
#include "player/core/remote/remote_roster.h"

#include "graphql_documents.h"
#include "player/core/logging/log_line.h"
#include "player/core/sources/tavro/tavro_client.h"
#include "player/core/sources/tavro/tavro_gql_transport.h"
#include "player/foundation/async/spawn.h"

#include <stdexcept>

namespace tavro {

namespace {

constexpr qint64 kFreshMs = 900'000;
constexpr qint64 kUnknownRefetchMs = 60'000;
constexpr qint64 kRelistMs = 10'000;

QString describe(const std::exception& e) {
    if (const auto* source = dynamic_cast<const SourceException*>(&e)) return source->logText();
    return QString::fromUtf8(e.what());
}

// The server's devices that carry a node id and are not revoked; `online`
// keeps only those marked online.
std::vector<RemoteDeviceEntry> parseDevices(const Json& data, bool online) {
    std::vector<RemoteDeviceEntry> out;
    const auto it = data.is_object() ? data.find("devices") : data.end();
    // A reply without a devices array gives an empty list, not an error, so refresh() counts it as
    // a success and replaces the old entries.
    if (!data.is_object() || it == data.end() || !it->is_array()) return out;
    for (const Json& device : *it) {
        if (!device.is_object()) continue;
        const Json node = device.value("nodeId", Json());
        if (!node.is_string() || node.get<std::string>().empty()) continue;
        if (device.value("isRevoked", Json()) == Json(true)) continue;
        if (online && device.value("online", Json()) != Json(true)) continue;
        // Unlike the skips above, a non-text value here rejects the whole reply. Callers assign
        // only after parsing returns, so their previous list stays.
        for (const char* key : {"id", "deviceName", "platform"}) {
            if (!device.value(key, Json()).is_string())
                throw std::runtime_error(std::string("device ") + key + " is not a text");
        }
        out.push_back(RemoteDeviceEntry{QString::fromStdString(device["deviceName"].get<std::string>()),
                                        QString::fromStdString(node.get<std::string>())});
    }
    return out;
}

}  // namespace

RemoteRoster::RemoteRoster(std::shared_ptr<TavroClient> client, Clock& clock)
    : client_(std::move(client)), clock_(clock) {}

QCoro::Task<void> RemoteRoster::refresh() {
    auto self = shared_from_this();
    std::shared_ptr<TavroClient> client = client_;
    try {
        Json variables = Json::object();
        const Json data = co_await client->request(gql::devicesDocument(), variables);
        entries_ = parseDevices(data, false);
        // The stamp moves only on success, so after a failure an outdated list stays outdated and
        // the next ensureFresh() tries again.
        lastRefreshMs_ = clock_.monotonicMs();
    } catch (const SourceException& e) {
        logLine(QStringLiteral("[RemoteRoster] refresh failed: ") + e.logText());
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[RemoteRoster] refresh threw: ") + describe(e));
    }
}

QCoro::Task<bool> RemoteRoster::ensureFresh() {
    // With a stamp of 100,000 the list is still fresh at 999,999 (age 899,999) and is fetched
    // again at 1,000,000.
    if (lastRefreshMs_ && clock_.monotonicMs() - *lastRefreshMs_ < kFreshMs) co_return false;
    co_await refresh();
    // True means a request was made, even one that failed.
    co_return true;
}

bool RemoteRoster::knows(const QString& nodeId) const {
    for (const auto& entry : entries_)
        if (entry.nodeId == nodeId) return true;
    return false;
}

bool RemoteRoster::listsIgnoringCase(const QString& nodeId) const {
    for (const auto& entry : entries_)
        if (entry.nodeId.compare(nodeId, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QCoro::Task<std::vector<RemoteDeviceEntry>> RemoteRoster::entriesListing(QString nodeId) {
    auto self = shared_from_this();
    const bool refreshed = co_await ensureFresh();
    // A node missing from a list 12 seconds old causes a second look at the server; at 4 seconds
    // the list is answered as it is.
    if (!refreshed && !listsIgnoringCase(nodeId) && lastRefreshMs_ && clock_.monotonicMs() - *lastRefreshMs_ >= kRelistMs)
        co_await refresh();
    const std::vector<RemoteDeviceEntry> copy = entries_;
    co_return copy;
}

QCoro::Task<std::vector<RemoteDeviceEntry>> RemoteRoster::entries() {
    auto self = shared_from_this();
    co_await ensureFresh();
    const std::vector<RemoteDeviceEntry> copy = entries_;
    co_return copy;
}

QCoro::Task<bool> RemoteRoster::allows(QString nodeId) {
    auto self = shared_from_this();
    const bool refreshed = co_await ensureFresh();
    if (knows(nodeId)) co_return true;
    const qint64 now = clock_.monotonicMs();
    // The list was requested just now, so asking again would gain nothing; this request also
    // starts the one-minute wait for unknown nodes.
    if (refreshed) {
        lastUnknownRefetchMs_ = now;
        co_return false;
    }
    if (lastUnknownRefetchMs_ && now - *lastUnknownRefetchMs_ < kUnknownRefetchMs) co_return false;
    // Stamped before the wait, so other unknown nodes asked about during the request do not each
    // start their own.
    lastUnknownRefetchMs_ = now;
    co_await refresh();
    co_return knows(nodeId);
}

QCoro::Task<std::vector<RemoteDeviceEntry>> RemoteRoster::onlineEntries() {
    auto self = shared_from_this();
    if (noOnlineField_) co_return co_await entries();
    std::shared_ptr<TavroClient> client = client_;
    // C++ does not allow co_await inside a catch handler, so the handler sets this flag and the
    // fallback runs after it.
    bool fallBack = false;
    try {
        Json variables = Json::object();
        const Json data = co_await client->request(gql::onlineDevicesDocument(), variables);
        lastOnline_ = parseDevices(data, true);
    } catch (const SourceException& e) {
        if (isUnknownFieldError(e)) {
            logLine(QStringLiteral("[RemoteRoster] server has no online field, scanning every device"));
            noOnlineField_ = true;
            fallBack = true;
        } else {
            logLine(QStringLiteral("[RemoteRoster] online fetch failed: ") + e.logText());
        }
    } catch (const std::exception& e) {
        logLine(QStringLiteral("[RemoteRoster] online fetch threw: ") + describe(e));
    }
    if (fallBack) co_return co_await entries();
    // After a failed fetch this is the previous online list, or an empty one if none has succeeded
    // yet.
    const std::vector<RemoteDeviceEntry> copy = lastOnline_;
    co_return copy;
}

}  // namespace tavro
