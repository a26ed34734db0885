/*
 * Picks the backend for a protocol, merges several discovery runs into one, and stores the last
 * cast session so it can be restored. A merged run keeps the latest list of each source and emits
 * them joined, at most once per pending event-loop turn. Sessions are written as JSON by toMap()
 * and rebuilt by fromMap(), which throws on a record it cannot use. The store's load() catches
 * that, deletes the record and reports no session, so callers never see a half-read one.
 */
#include "player/core/cast/cast_models.h"

#include "player/domain/enum_names.h"

#include <QDebug>
#include <QMetaObject>
#include <QPointer>

#include <stdexcept>

namespace tavro {

std::shared_ptr<CastBackend> CastBackendRegistry::forProtocol(CastProtocolKind kind) const {
    // The LAN backend is returned as it is held, with no check here. Only the peer backend is
    // required to be present, and its absence is reported as `unreachable`.
    if (kind != CastProtocolKind::tavro) return lan_;
    if (auto backend = peer()) return backend;
    throw CastBackendException(QStringLiteral("Remote control is not ready yet."), CastFailureKind::unreachable);
}

namespace {

// The merged run of several backends' runs.
class MergedDiscoveryRun final : public CastDiscoveryRun {
public:
    // Index i ties a source to its slot and its done flag, so the three vectors keep the same size
    // and order for the life of the run.
    explicit MergedDiscoveryRun(std::vector<std::shared_ptr<CastDiscoveryRun>> sources)
        : sources_(std::move(sources)), slots_(sources_.size()), done_(sources_.size(), false) {
        for (std::size_t i = 0; i < sources_.size(); ++i) {
            CastDiscoveryRun* source = sources_[i].get();
            QObject::connect(source, &CastDiscoveryRun::devicesChanged, this, [this, i](const QList<CastDevice>& devices) {
                // Each report replaces that source's whole list, so a device missing from the new
                // report disappears from the merged list too.
                slots_[i] = devices;
                scheduleFlush();
            });
            QObject::connect(source, &CastDiscoveryRun::failed, this, &CastDiscoveryRun::failed);
            QObject::connect(source, &CastDiscoveryRun::finished, this, [this, i] {
                done_[i] = true;
                // One source finishing does not end the run; the last one does. The signal is
                // queued so that a flush queued earlier is delivered first and listeners get the
                // final list before `finished`.
                if (std::find(done_.begin(), done_.end(), false) != done_.end()) return;
                QMetaObject::invokeMethod(this, [this] { Q_EMIT finished(); }, Qt::QueuedConnection);
            });
        }
    }

private:
    // Joins reports that arrive close together: if source 0 reports two devices and source 1 one
    // device before the event loop runs, listeners get a single list of three, in source order.
    // Devices found by both sources are not merged.
    void scheduleFlush() {
        if (flushPending_) return;
        flushPending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Cleared before emitting, so a report that arrives during the emission schedules
                // a flush of its own and is not lost.
                flushPending_ = false;
                QList<CastDevice> all;
                for (const QList<CastDevice>& list : slots_) all += list;
                Q_EMIT devicesChanged(all);
            },
            Qt::QueuedConnection);
    }

    std::vector<std::shared_ptr<CastDiscoveryRun>> sources_;
    std::vector<QList<CastDevice>> slots_;
    std::vector<bool> done_;
    bool flushPending_ = false;
};

}  // namespace

std::shared_ptr<CastDiscoveryRun> mergeCastDiscovery(const std::vector<std::shared_ptr<CastBackend>>& backends,
                                                     CastCapabilities capabilities) {
    if (backends.empty()) {
        auto run = std::make_shared<CastDiscoveryRun>();
        QPointer<CastDiscoveryRun> guard(run.get());
        // Queued because the caller can connect to the run only after it has been returned;
        // signals sent now would go unheard.
        QMetaObject::invokeMethod(
            run.get(),
            [guard] {
                if (!guard) return;
                Q_EMIT guard->devicesChanged({});
                // Checked again because a listener of devicesChanged may have dropped the last
                // reference to the run.
                if (guard) Q_EMIT guard->finished();
            },
            Qt::QueuedConnection);
        return run;
    }
    // A single backend's run is returned directly, so its reports are not held back for a flush.
    if (backends.size() == 1) return backends.front()->startDiscovery(capabilities);
    std::vector<std::shared_ptr<CastDiscoveryRun>> sources;
    for (const auto& backend : backends) sources.push_back(backend->startDiscovery(capabilities));
    return std::make_shared<MergedDiscoveryRun>(std::move(sources));
}

// A session exactly kLifetime old is still valid. A savedAt later than `now` gives a negative age
// and does not count as expired.
bool PersistedCastSession::isExpired(const QDateTime& now) const {
    return savedAt.msecsTo(now) > std::chrono::duration_cast<std::chrono::milliseconds>(kLifetime).count();
}

namespace {

// Cuts off the fraction: 61,900,000 microseconds become 61, so a restored position can lie up to a
// second before the saved one.
qint64 wholeSeconds(std::chrono::microseconds duration) { return duration.count() / 1'000'000; }

QString requireText(const Json& map, std::string_view key) {
    if (auto text = jsonText(map, key)) return *text;
    throw std::runtime_error("cast session record lacks \"" + std::string(key) + "\"");
}

}  // namespace

Json PersistedCastSession::toMap() const {
    Json map = Json::object();
    map["device"] = device.toJson();
    // `contentKind` tells fromMap() which set of keys to expect, so both functions must change
    // together when a key or a kind is added.
    if (const auto* source = std::get_if<SourceCastContent>(&content)) {
        map["contentKind"] = "source";
        map["sourceId"] = jsonString(source->item.sourceId.value);
        map["itemKind"] = jsonString(toName(source->item.kind));
        map["externalId"] = jsonString(source->item.id);
        map["versionId"] = jsonTextOrNull(source->versionId);
    } else {
        const auto& own = std::get<TavroCastContent>(content);
        map["contentKind"] = "tavro";
        map["sourceId"] = jsonString(own.sourceId.value);
        map["mediaId"] = jsonString(own.mediaId);
        map["mediaType"] = jsonString(own.mediaType);
        map["fileId"] = jsonString(own.fileId);
        map["showId"] = jsonTextOrNull(own.showId);
    }
    map["title"] = jsonString(title);
    map["positionSeconds"] = wholeSeconds(position);
    map["routeKind"] = routeKind == CastRouteKind::localBridge ? "bridge" : "direct";
    map["savedAt"] = jsonString(savedAt.toString(Qt::ISODateWithMs));
    map["mediaUrl"] = jsonString(mediaUrl);
    map["durationSeconds"] = wholeSeconds(duration);
    map["selectedSubtitleTrackId"] = jsonTextOrNull(selectedSubtitleTrackId);
    return map;
}

// Fields needed to identify the content, and savedAt, must be present or this throws; title,
// position, duration, media URL and subtitle track may be missing.
PersistedCastSession PersistedCastSession::fromMap(const Json& map, const std::optional<SourceId>& legacyTavroSource) {
    if (!map.is_object() || !map.contains("device")) throw std::runtime_error("cast session record has no device");
    PersistedCastSession session;
    session.device = CastDevice::fromJson(map.at("device"));
    const QString kind = requireText(map, "contentKind");
    if (kind == QLatin1String("source")) {
        const std::optional<ItemKind> itemKind = enumFromName<ItemKind>(requireText(map, "itemKind"));
        if (!itemKind) throw std::runtime_error("cast session record has an unknown item kind");
        session.content = SourceCastContent{ItemRef{SourceId{requireText(map, "sourceId")}, *itemKind,
                                                    requireText(map, "externalId")},
                                            jsonText(map, "versionId")};
    } else if (kind == QLatin1String("tavro")) {
        // A record without a sourceId takes the source passed in by the caller. If there is none
        // either, the record is rejected, since its media ids could not be tied to an instance.
        std::optional<SourceId> source;
        if (auto text = jsonText(map, "sourceId")) source = SourceId{*text};
        else source = legacyTavroSource;
        if (!source) throw std::runtime_error("Tavro cast record has no instance");
        session.content = TavroCastContent{*source, requireText(map, "fileId"), requireText(map, "mediaId"),
                                           requireText(map, "mediaType"), jsonText(map, "showId")};
    } else {
        throw std::runtime_error("cast session record has an unknown content kind");
    }
    session.title = jsonText(map, "title").value_or(QString());
    session.position = std::chrono::seconds(jsonInt(map, "positionSeconds").value_or(0));
    // Anything but "bridge", a missing value included, is read as a direct route.
    session.routeKind =
        jsonText(map, "routeKind") == QStringLiteral("bridge") ? CastRouteKind::localBridge : CastRouteKind::directServer;
    session.savedAt = QDateTime::fromString(requireText(map, "savedAt"), Qt::ISODateWithMs);
    // Without a valid time isExpired() could not judge the age, so the record is refused.
    if (!session.savedAt.isValid()) throw std::runtime_error("cast session record has no valid savedAt");
    session.mediaUrl = jsonText(map, "mediaUrl").value_or(QString());
    session.duration = std::chrono::seconds(jsonInt(map, "durationSeconds").value_or(0));
    session.selectedSubtitleTrackId = jsonText(map, "selectedSubtitleTrackId");
    return session;
}

// Exceptions from the box pass through to the caller here and in clear(), unlike in load().
void PersistentCastSessionStore::save(const PersistedCastSession& session) { box_->put(key, session.toMap()); }

std::optional<PersistedCastSession> PersistentCastSessionStore::load() {
    try {
        const auto stored = box_->get<Json>(key);
        if (!stored) return std::nullopt;
        // The callback is asked only once a record exists, and an unset one counts as no legacy
        // source. Age is not checked here: an expired session is returned like any other, and
        // isExpired() is left to the caller.
        return PersistedCastSession::fromMap(*stored, legacyTavroSource_ ? legacyTavroSource_() : std::nullopt);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[CastSessionStore] Discarding unreadable session: ") +
                                    QString::fromUtf8(e.what());
        // Deleting the record keeps the next load from failing on it again. The removal has its
        // own try because an exception thrown inside this handler would otherwise leave load().
        try {
            box_->remove(key);
        } catch (const std::exception& removeError) {
            qWarning().noquote() << QStringLiteral("[CastSessionStore] Could not delete the unreadable session: ") +
                                        QString::fromUtf8(removeError.what());
        }
        return std::nullopt;
    }
}

void PersistentCastSessionStore::clear() { box_->remove(key); }

}  // namespace tavro
