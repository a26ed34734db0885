#include "player/core/sources/source_cache/source_cache.h"

#include "player/core/logging/log_redaction.h"

#include <QDebug>

#include <algorithm>
#include <limits>

namespace tavro {

std::optional<CacheEntry> InMemorySourceCache::read(const QueryKey& key) const {
    for (const auto& [text, entry] : entries_) {
        if (text == key.canonical()) return entry;
    }
    return std::nullopt;
}

QCoro::Task<void> InMemorySourceCache::write(QueryKey key, Json data, QDateTime at) {
    for (auto& [text, entry] : entries_) {
        if (text == key.canonical()) {
            entry = CacheEntry{std::move(data), at};
            co_return;
        }
    }
    entries_.emplace_back(key.canonical(), CacheEntry{std::move(data), at});
}

QCoro::Task<void> InMemorySourceCache::remove(QueryKey key) {
    std::erase_if(entries_, [&key](const auto& e) { return e.first == key.canonical(); });
    co_return;
}

QCoro::Task<void> InMemorySourceCache::deletePrefix(QString prefix) {
    std::erase_if(entries_, [&prefix](const auto& e) { return e.first.startsWith(prefix); });
    co_return;
}

PersistentSourceCache::PersistentSourceCache(std::shared_ptr<Box> box) : box_(std::move(box)) {}

std::shared_ptr<PersistentSourceCache> PersistentSourceCache::open(std::shared_ptr<Box> box, QDateTime now,
                                                                   FetchLog* fetchLog) {
    std::shared_ptr<PersistentSourceCache> cache(new PersistentSourceCache(std::move(box)));
    try {
        cache->sweep(now, fetchLog);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("[SourceCache] sweep failed: ") +
                                    redactLogMessage(QString::fromUtf8(e.what()));
    }
    return cache;
}

namespace {

// The form of the stored entries ({"v", "at", "d"}); an entry of another form
// is unreadable.
constexpr qint64 kStoredVersion = 1;

// The version and the time of a stored entry, read without building its data
// (the sweep reads every entry at start-up and needs no more). The text is
// checked whole, as a read of the entry would check it.
class StoredTimes : public nlohmann::json_sax<Json> {
public:
    std::optional<qint64> version;
    std::optional<qint64> at;
    bool isObject = false;

    bool null() override { return value(std::nullopt); }
    bool boolean(bool) override { return value(std::nullopt); }
    bool number_integer(number_integer_t v) override { return value(qint64(v)); }
    bool number_unsigned(number_unsigned_t v) override {
        return value(v > number_unsigned_t(std::numeric_limits<qint64>::max()) ? std::nullopt
                                                                                 : std::optional<qint64>(qint64(v)));
    }
    bool number_float(number_float_t, const string_t&) override { return value(std::nullopt); }
    bool string(string_t&) override { return value(std::nullopt); }
    bool binary(binary_t&) override { return value(std::nullopt); }
    bool start_object(std::size_t) override {
        if (depth_ == 0) isObject = true;
        return open();
    }
    bool key(string_t& name) override {
        if (depth_ == 1) key_ = name;
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    // A member of the top object; a repeated name takes the later value, as
    // a read does.
    bool value(std::optional<qint64> v) {
        if (depth_ == 1) member(std::move(v));
        return true;
    }
    bool open() {
        if (depth_ == 1) member(std::nullopt);
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
    void member(std::optional<qint64> v) {
        if (key_ == "v") version = v;
        else if (key_ == "at") at = v;
    }

    int depth_ = 0;
    std::string key_;
};

std::string_view textOf(const QByteArray& bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }

}  // namespace

std::optional<CacheEntry> PersistentSourceCache::decodeStored(const QString& key) const {
    auto raw = box_->rawValue(key);
    if (!raw || raw->typeId != box_type::string) return std::nullopt;
    try {
        // Strings are stored as UTF-8: the bytes are the JSON text.
        const Json json = parseJson(textOf(raw->bytes));
        if (!json.is_object()) return std::nullopt;
        auto version = jsonInt(json, "v");
        auto at = jsonInt(json, "at");
        if (version != kStoredVersion || !at) return std::nullopt;
        auto it = json.find("d");
        return CacheEntry{it == json.end() ? Json(nullptr) : *it, QDateTime::fromMSecsSinceEpoch(*at, Qt::UTC)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void PersistentSourceCache::sweep(const QDateTime& now, FetchLog* fetchLog) {
    const qint64 nowMs = now.toMSecsSinceEpoch();
    QStringList marked;
    int unreadable = 0;
    std::vector<std::pair<qint64, QString>> retained;
    for (const auto& [key, raw] : box_->entriesWithPrefix(QString())) {
        StoredTimes times;
        bool readable = false;
        if (raw.typeId == box_type::string) {
            try {
                readable = scanJson(textOf(raw.bytes), times) && times.isObject && times.version == kStoredVersion && times.at;
            } catch (const JsonDecodeError&) {
            }
        }
        if (!readable) {
            ++unreadable;
            marked << key;
            continue;
        }
        // A date that cannot be (invalid, or later than now) counts as
        // expired; the age is computed without overflow for any stored value.
        const QDateTime stamp = QDateTime::fromMSecsSinceEpoch(*times.at, Qt::UTC);
        const qint64 at = stamp.isValid() ? *times.at : std::numeric_limits<qint64>::min();
        qint64 age = 0;
        if (!stamp.isValid() || at > nowMs || __builtin_sub_overflow(nowMs, at, &age) || age > maxAge.count()) {
            marked << key;
        } else {
            retained.emplace_back(at, key);
        }
    }
    if (unreadable > 0)
        qWarning().noquote() << QStringLiteral("[SourceCache] Dropped %1 unreadable entries").arg(unreadable);
    if (retained.size() > static_cast<std::size_t>(maxEntries)) {
        std::sort(retained.begin(), retained.end());
        const auto excess = retained.size() - maxEntries;
        for (std::size_t i = 0; i < excess; ++i) marked << retained[i].second;
    }
    if (marked.isEmpty()) return;
    auto batch = box_->batch();
    for (const auto& key : marked) batch.remove(key);
    box_->apply(batch);
    swept_ = marked;
    if (fetchLog) fetchLog->forgetCanonical(marked);
}

std::optional<CacheEntry> PersistentSourceCache::read(const QueryKey& key) const {
    return decodeStored(key.canonical());
}

QCoro::Task<void> PersistentSourceCache::write(QueryKey key, Json data, QDateTime at) {
    Json stored = Json::object();
    stored["v"] = kStoredVersion;
    stored["at"] = static_cast<qint64>(at.toMSecsSinceEpoch());
    stored["d"] = std::move(data);
    box_->put(key.canonical(), QString::fromStdString(dumpJson(stored)));
    co_return;
}

QCoro::Task<void> PersistentSourceCache::remove(QueryKey key) {
    box_->remove(key.canonical());
    co_return;
}

QCoro::Task<void> PersistentSourceCache::deletePrefix(QString prefix) {
    // A range delete: ids may hold "_" and "%", which a pattern would match.
    box_->removePrefix(prefix);
    co_return;
}

}  // namespace tavro
