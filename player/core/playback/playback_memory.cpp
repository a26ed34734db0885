/*
 * Keeps recent playback failures and stalls per server and answers which of them still count at a
 * given time. ServerMemory holds the records, converts them to and from JSON and applies the age
 * limits when queried, so expired entries are filtered out rather than removed. The persistent
 * memory loads a server's record from the box for every call, and recording changes one entry and
 * puts the whole record back; the in-memory one works on the same structure in a map. The opening
 * code at the end separates damaged files from other failures and chooses between the two.
 */
#include "player/core/playback/playback_memory.h"

#include "player/foundation/async/spawn.h"
#include "player/foundation/boxes/box_exception.h"

#include <QDebug>

#include <climits>
#include <filesystem>
#include <system_error>

namespace tavro {

namespace {

// Converting to UTC puts the zone into the text. Qt writes a local time without an offset, and
// that would read back as another instant after a change of time zone.
QString utcText(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODateWithMs);
}

// fromString reports bad text through an invalid QDateTime, not an exception, so the validity
// check is what lets fromJson skip the entry.
std::optional<QDateTime> timeOf(const Json& entry) {
    const auto text = jsonText(entry, "at");
    if (!text) return std::nullopt;
    const QDateTime time = QDateTime::fromString(*text, Qt::ISODateWithMs);
    return time.isValid() ? std::optional<QDateTime>(time) : std::nullopt;
}

// The limit is exclusive: with a one-hour span, an entry exactly 3,600,000 ms old has expired. A
// later date gives a negative difference, which is below any positive span.
bool within(const QDateTime& at, const QDateTime& now, std::chrono::milliseconds span) {
    // Entries dated after now count as live.
    return at.msecsTo(now) < span.count();
}

}  // namespace

Json ServerMemory::toJson() const {
    Json failuresJson = Json::object();
    for (const auto& [key, at] : failures) failuresJson[key.toStdString()] = Json{{"at", utcText(at).toStdString()}};
    Json stallsJson = Json::object();
    for (const auto& [path, stall] : stalls)
        stallsJson[path.toStdString()] = Json{{"ceilingKbps", stall.ceilingKbps}, {"at", utcText(stall.at).toStdString()}};
    return Json{{"failures", failuresJson}, {"stalls", stallsJson}};
}

ServerMemory ServerMemory::fromJson(const Json& json) {
    // In PersistentPlaybackMemory::read this exception leads to the whole record being discarded,
    // whereas a bad entry further down costs only itself.
    if (!json.is_object()) throw std::invalid_argument("playback memory record is not a map");
    ServerMemory memory;
    if (auto it = json.find("failures"); it != json.end() && it->is_object()) {
        for (auto entry = it->begin(); entry != it->end(); ++entry) {
            const QString key = toQString(entry.key());
            // An entry dropped here is also missing from the record that the next recordFailure or
            // recordStall writes back, so skipping it becomes permanent.
            if (!entry->is_object() || !FailureKey::fromStorageKey(key)) continue;
            if (auto at = timeOf(*entry)) memory.failures[key] = *at;
        }
    }
    if (auto it = json.find("stalls"); it != json.end() && it->is_object()) {
        for (auto entry = it->begin(); entry != it->end(); ++entry) {
            if (!entry->is_object()) continue;
            const auto ceiling = jsonInt(*entry, "ceilingKbps");
            const auto at = timeOf(*entry);
            // The range is checked before the cast to int. With a 32-bit int, a stored 3000000000
            // would not fit, so the entry is skipped instead of being changed to another number.
            if (!ceiling || !at || *ceiling < INT_MIN || *ceiling > INT_MAX) continue;
            // The path name is not checked against LinkPath. An unknown name stays in the record
            // and is written back, but liveStall does not find it.
            memory.stalls[toQString(entry.key())] = StallRecord{static_cast<int>(*ceiling), *at};
        }
    }
    return memory;
}

QSet<FailureKey> ServerMemory::liveFailures(const QDateTime& now) const {
    QSet<FailureKey> live;
    for (const auto& [key, at] : failures) {
        if (!within(at, now, kFailureMemory)) continue;
        // The map holds plain text keys and can be filled without fromJson, so a key that does not
        // parse is passed over here too.
        if (auto parsed = FailureKey::fromStorageKey(key)) live.insert(*parsed);
    }
    return live;
}

std::optional<StallRecord> ServerMemory::liveStall(LinkPath path, const QDateTime& now) const {
    auto it = stalls.find(toName(path));
    if (it == stalls.end() || !within(it->second.at, now, kStallMemory)) return std::nullopt;
    return it->second;
}

// ---- Persistent ------------------------------------------------------------

ServerMemory PersistentPlaybackMemory::read(const QString& serverKey) {
    // Holds the error beyond the handler, so logging and discarding take place after it has ended.
    std::exception_ptr failure;
    try {
        auto value = box_->get<Json>(serverKey);
        // A server without a record is the normal first case: it reads as empty, with no warning
        // and nothing to remove.
        if (!value) return {};
        return ServerMemory::fromJson(*value);
    } catch (...) {
        failure = std::current_exception();
    }
    qWarning().noquote() << QStringLiteral("[PlaybackMemory] Discarding unreadable record: ") +
                                describeException(failure);
    // A failed removal is logged and goes no further, so the caller still gets an empty memory.
    // The bad record then stays in the box until a later read removes it or a put replaces it.
    try {
        box_->remove(serverKey);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[PlaybackMemory] Could not discard unreadable record: ") +
                                    describeException(std::current_exception());
    }
    return {};
}

QSet<FailureKey> PersistentPlaybackMemory::failuresFor(const QString& serverKey, const QDateTime& now) {
    return read(serverKey).liveFailures(now);
}

std::optional<StallRecord> PersistentPlaybackMemory::recentStall(const QString& serverKey, LinkPath path,
                                                                 const QDateTime& now) {
    return read(serverKey).liveStall(path, now);
}

QCoro::Task<void> PersistentPlaybackMemory::recordFailure(QString serverKey, FailureKey key, FailureReason reason,
                                                          QDateTime now) {
    // Nothing is awaited between this read and the put, so calls on one thread cannot interleave.
    // A suspension in between would let two recordings start from the same record and the later
    // put lose the other's entry.
    ServerMemory memory = read(serverKey);
    // A repeated failure replaces the time under the same key, so its 14 days start again. The
    // reason goes to the log only and is not stored.
    memory.failures[key.storageKey()] = now;
    qInfo().noquote() << QStringLiteral("[PlaybackMemory] ") + serverKey + QStringLiteral(": ") + key.toString() +
                             QStringLiteral(" failed (") + toName(reason) + u')';
    box_->put(serverKey, memory.toJson());
    co_return;
}

QCoro::Task<void> PersistentPlaybackMemory::recordStall(QString serverKey, LinkPath path, int ceilingKbps,
                                                        QDateTime now) {
    ServerMemory memory = read(serverKey);
    // The newest stall replaces the path's earlier one whatever its ceiling: 4000 followed by 8000
    // leaves 8000.
    memory.stalls[toName(path)] = StallRecord{ceilingKbps, now};
    qInfo().noquote() << QStringLiteral("[PlaybackMemory] %1: stall on %2, ceiling %3kbps")
                             .arg(serverKey, toName(path))
                             .arg(ceilingKbps);
    box_->put(serverKey, memory.toJson());
    co_return;
}

// ---- In memory ---------------------------------------------------------------

QSet<FailureKey> InMemoryPlaybackMemory::failuresFor(const QString& serverKey, const QDateTime& now) {
    // The index operator adds an empty memory for a server not seen before, so asking about one
    // finds nothing and does not fail.
    return servers_[serverKey].liveFailures(now);
}

std::optional<StallRecord> InMemoryPlaybackMemory::recentStall(const QString& serverKey, LinkPath path,
                                                               const QDateTime& now) {
    return servers_[serverKey].liveStall(path, now);
}

QCoro::Task<void> InMemoryPlaybackMemory::recordFailure(QString serverKey, FailureKey key, FailureReason,
                                                        QDateTime now) {
    servers_[serverKey].failures[key.storageKey()] = now;
    co_return;
}

QCoro::Task<void> InMemoryPlaybackMemory::recordStall(QString serverKey, LinkPath path, int ceilingKbps,
                                                      QDateTime now) {
    servers_[serverKey].stalls[toName(path)] = StallRecord{ceilingKbps, now};
    co_return;
}

// ---- Opening -----------------------------------------------------------------

bool isBoxCorruptionError(std::exception_ptr error) {
    // Rethrowing lets the handlers sort the error by type; error must hold an exception. The
    // handlers for filesystem_error and system_error must stay ahead of std::exception, their
    // base, or a file-system message containing "cannot read" would count as damage and lead to
    // deletion.
    try {
        std::rethrow_exception(error);
    } catch (const std::filesystem::filesystem_error&) {
        return false;
    } catch (const std::system_error&) {
        return false;
    } catch (const BoxException& e) {
        const QString text = e.message().toLower();
        // Tested before the kind, so this wording rules out damage even for a kind that would
        // otherwise count.
        if (text.contains(u"already open") || text.contains(u"not initialized")) return false;
        switch (e.kind()) {
        case BoxErrorKind::locked:
        case BoxErrorKind::io:
        case BoxErrorKind::incompatible:
        case BoxErrorKind::notOpen: return false;
        // Kinds not listed above count as damage, so a new kind that should keep its files has to
        // be added to the list.
        default: return true;
        }
    } catch (const JsonDecodeError&) {
        return true;
    } catch (const std::exception& e) {
        const QString text = QString::fromUtf8(e.what()).toLower();
        if (text.contains(u"already open") || text.contains(u"not initialized")) return false;
        // The text is already in lower case, so the marks must be too.
        for (const char* mark : {"typeid", "checksum", "corrupt", "cannot read"}) {
            if (text.contains(QLatin1String(mark))) return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

std::shared_ptr<Box> openPlaybackMemoryBox(const std::function<std::shared_ptr<Box>()>& open,
                                           const std::function<void()>& deleteFiles) {
    try {
        return open();
    } catch (...) {
        const auto error = std::current_exception();
        // Rethrows the original error before any file is touched; deletion is reserved for damage.
        if (!isBoxCorruptionError(error)) throw;
        qWarning().noquote() << QStringLiteral("[PlaybackMemory] Failed to open box \"playback_memory\" due to "
                                               "corruption (%1). Deleting corrupt box and recreating...")
                                    .arg(describeException(error));
    }
    // The second attempt is not classified: even another corruption error is logged and passed on,
    // so there is no loop of deleting and reopening.
    try {
        deleteFiles();
        return open();
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[PlaybackMemory] Recreating box \"playback_memory\" failed: ") +
                                    describeException(std::current_exception());
        throw;
    }
}

QCoro::Task<std::shared_ptr<PlaybackMemory>> _openPlaybackMemory(Ref ref) {
    std::shared_ptr<Box> box;
    std::exception_ptr failure;
    try {
        box = co_await ref.watchFuture(playbackMemoryBoxProvider);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        qWarning().noquote() << QStringLiteral("[PlaybackMemory] Could not open memory box: ") +
                                    describeException(failure);
        // Playback planning carries on with an empty memory, and what is recorded in it lasts no
        // longer than this object.
        co_return std::make_shared<InMemoryPlaybackMemory>();
    }
    co_return std::make_shared<PersistentPlaybackMemory>(std::move(box));
}

const FutureProvider<std::shared_ptr<Box>> playbackMemoryBoxProvider{
    "playbackMemoryBoxProvider", [](Ref) -> QCoro::Task<std::shared_ptr<Box>> {
        throw std::logic_error("the key-value store root is not set up");
        // Not reached, but its presence makes the lambda a coroutine, so the exception above is
        // delivered through the task.
        co_return std::shared_ptr<Box>();
    }};

const FutureProvider<std::shared_ptr<PlaybackMemory>> playbackMemoryProvider{"playbackMemoryProvider",
                                                                             &_openPlaybackMemory};

}  // namespace tavro
