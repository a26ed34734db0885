/*
 * Compares encoded answers and supplies the logging and cleanup that the watcher templates call,
 * none of it dependent on the answer type. Each failure ends in one warning made of its own words,
 * the key and the error's description.
 */
#include "player/core/queries/source_watcher.h"

#include <QDebug>

#include <algorithm>

namespace tavro::detail {

bool sameEncoded(const Json& a, const Json& b) {
    if (a.is_object() && b.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto it = a.begin(); it != a.end(); ++it) {
            auto other = b.find(it.key());
            if (other == b.end() || !sameEncoded(it.value(), *other)) return false;
        }
        return true;
    }
    if (a.is_array() && b.is_array()) {
        // The four-iterator form also compares lengths, so [1] and [1, 2] differ. Recursing here
        // keeps key order irrelevant for maps inside lists too.
        return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                          [](const Json& x, const Json& y) { return sameEncoded(x, y); });
    }
    return a == b;
}

namespace {
void logKeyFailure(const char* what, const QueryKey& key, std::exception_ptr error) {
    qWarning().noquote() << QStringLiteral("[SourceWatcher] ") + QLatin1String(what) + key.toString() +
                                QStringLiteral(": ") + describeException(error);
}
}  // namespace

void logCouldNotEncode(const QueryKey& key, std::exception_ptr error) {
    logKeyFailure("could not encode ", key, error);
}

void logCouldNotStore(const QueryKey& key, std::exception_ptr error) {
    logKeyFailure("could not store ", key, error);
}

void logDroppingUnreadable(const QueryKey& key, std::exception_ptr error) {
    logKeyFailure("dropping unreadable ", key, error);
}

// Both arguments are taken by value, so the coroutine's frame owns them while the removal is
// pending, after the caller has returned.
QCoro::Task<void> dropCacheEntry(std::shared_ptr<SourceCache> cache, QueryKey key) {
    try {
        co_await cache->remove(key);
    } catch (...) {
        logKeyFailure("could not drop ", key, std::current_exception());
    }
}

}  // namespace tavro::detail
