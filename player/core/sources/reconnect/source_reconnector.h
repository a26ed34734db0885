#pragma once

// Brings dropped sources back: follows the connection status of every built
// media source and checks unreachable ones again on a back-off.
//
// The interface is what the source factories call; the checking itself is
// filled in with the reconnector's own module.
#include "player/domain/media_source.h"
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>

#include <map>
#include <memory>

namespace tavro {

class SourceReconnector {
public:
    virtual ~SourceReconnector() = default;

    // Starts tracking an object; a second attach of the same object does nothing.
    virtual void attach(const SourceId& id, std::shared_ptr<MediaSource> source);
    // Stops tracking, only when that very object is the tracked one.
    virtual void detach(const SourceId& id, const MediaSource* source);
    // Checks the source now; completes when the check has ended.
    virtual QCoro::Task<void> retryNow(SourceId id);
    virtual QSet<SourceId> knownIds() const;
    virtual void dispose();

    // The object tracked for an id, if any.
    std::shared_ptr<MediaSource> tracked(const SourceId& id) const;

protected:
    std::map<SourceId, std::shared_ptr<MediaSource>> m_tracked;
};

inline const Provider<std::shared_ptr<SourceReconnector>> sourceReconnectorProvider{
    "sourceReconnectorProvider", [](Ref) { return std::make_shared<SourceReconnector>(); }};

}  // namespace tavro
