#include "player/core/sources/reconnect/source_reconnector.h"

namespace tavro {

void SourceReconnector::attach(const SourceId& id, std::shared_ptr<MediaSource> source) {
    m_tracked[id] = std::move(source);
}

void SourceReconnector::detach(const SourceId& id, const MediaSource* source) {
    const auto it = m_tracked.find(id);
    if (it != m_tracked.end() && it->second.get() == source) m_tracked.erase(it);
}

QCoro::Task<void> SourceReconnector::retryNow(SourceId id) {
    (void)id;
    co_return;
}

QSet<SourceId> SourceReconnector::knownIds() const {
    QSet<SourceId> ids;
    for (const auto& [id, source] : m_tracked) ids.insert(id);
    return ids;
}

void SourceReconnector::dispose() { m_tracked.clear(); }

std::shared_ptr<MediaSource> SourceReconnector::tracked(const SourceId& id) const {
    const auto it = m_tracked.find(id);
    return it == m_tracked.end() ? nullptr : it->second;
}

}  // namespace tavro
