#include "player/core/sources/source_cache/source_cache.h"

#include "player/core/logging/log_redaction.h"

#include <QDebug>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>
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

// The time of a stored entry. The form this cache writes ({"v":1,"at":<ms>,
// then "d" or the end) is read from the front of the text alone: the sweep
// reads every entry at start-up and needs no more, and the data is checked
// when the entry is read. Any other text is scanned whole. Nullopt for an
// entry of another version, without a whole-number time, or not JSON.
std::optional<qint64> storedAt(std::string_view text) {
    constexpr std::string_view head = R"({"v":1,"at":)";
    if (text.starts_with(head) && text.ends_with('}')) {
        const char* first = text.data() + head.size();
        const char* last = text.data() + text.size();
        qint64 at = 0;
        const auto [end, error] = std::from_chars(first, last, at);
        const std::string_view rest(end, std::size_t(last - end));
        const bool leadingZero = end - first > (*first == '-' ? 2 : 1) && first[*first == '-' ? 1 : 0] == '0';
        if (error == std::errc() && !leadingZero && (rest == "}" || rest.starts_with(R"(,"d":)"))) return at;
    }
    StoredTimes times;
    try {
        if (scanJson(text, times) && times.isObject && times.version == kStoredVersion) return times.at;
    } catch (const JsonDecodeError&) {
    }
    return std::nullopt;
}

}  // namespace

std::optional<CacheEntry> PersistentSourceCache::decodeStored(const QString& key) const {
    auto raw = box_->rawValue(key);
    if (!raw || raw->typeId != box_type::string) return std::nullopt;
    try {
        // Strings are stored as UTF-8: the bytes are the JSON text.
        Json json = parseJson(textOf(raw->bytes));
        if (!json.is_object()) return std::nullopt;
        auto version = jsonInt(json, "v");
        auto at = jsonInt(json, "at");
        if (version != kStoredVersion || !at) return std::nullopt;
        // Moved out, not copied: a listing of 5,000 summaries took as long
        // to copy as to decode.
        auto it = json.find("d");
        return CacheEntry{it == json.end() ? Json(nullptr) : std::move(*it),
                          QDateTime::fromMSecsSinceEpoch(*at, Qt::UTC)};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void PersistentSourceCache::sweep(const QDateTime& now, FetchLog* fetchLog) {
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // Entries by their place in key order, which the box keeps until the
    // removal below: whether each goes, and the time and place of each
    // that may stay (a place orders as its key does).
    std::vector<bool> goes;
    goes.reserve(std::size_t(box_->size()));
    std::vector<std::pair<qint64, std::uint32_t>> retained;
    int unreadable = 0;
    box_->forEachWithPrefix(QString(), [&](std::string_view, const BoxValue& raw) {
        std::optional<qint64> at;
        if (raw.typeId == box_type::string) at = storedAt(textOf(raw.bytes));
        const auto place = std::uint32_t(goes.size());
        // A date later than now counts as expired; the age is computed
        // without overflow for any stored value.
        qint64 age = 0;
        const bool expired =
            !at || *at > nowMs || __builtin_sub_overflow(nowMs, *at, &age) || age > maxAge.count();
        if (!at) ++unreadable;
        goes.push_back(expired);
        if (!expired) retained.emplace_back(*at, place);
    });
    if (unreadable > 0)
        qWarning().noquote() << QStringLiteral("[SourceCache] Dropped %1 unreadable entries").arg(unreadable);
    if (retained.size() > static_cast<std::size_t>(maxEntries)) {
        // The oldest beyond the bound: the smallest pairs of time and key.
        const auto excess = std::ptrdiff_t(retained.size() - maxEntries);
        std::nth_element(retained.begin(), retained.begin() + excess, retained.end());
        for (auto it = retained.begin(); it != retained.begin() + excess; ++it) goes[it->second] = true;
    }
    if (std::find(goes.begin(), goes.end(), true) == goes.end()) return;
    std::vector<std::string> keys;
    std::size_t place = 0;
    box_->removeWhere(QString(), [&](std::string_view key, const BoxValue&) {
        if (!goes[place++]) return false;
        keys.emplace_back(key);
        return true;
    });
    swept_ = std::move(keys);
    if (fetchLog) fetchLog->forgetCanonical(swept_);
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

const Provider<std::shared_ptr<SourceCache>> sourceCacheProvider{
    "sourceCacheProvider", [](Ref) -> std::shared_ptr<SourceCache> { return std::make_shared<InMemorySourceCache>(); }};

}  // namespace tavro
