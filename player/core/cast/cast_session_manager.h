#pragma once

// What the application root needs of casting: whether this platform can cast
// at all, and the restore of a cast session that was running when the
// application last stopped. The casting sessions install their manager;
// until then the restore finds nothing to restore.
#include "player/foundation/state/provider.h"

#include <QCoro/QCoroTask>

#include <memory>

namespace tavro {

struct CastCapabilities {
    bool chromecast = true;
    bool dlna = true;
    bool any() const { return chromecast || dlna; }
    friend bool operator==(const CastCapabilities&, const CastCapabilities&) = default;
};

// Both kinds on the desktop.
inline const Provider<CastCapabilities> castCapabilitiesProvider{"castCapabilitiesProvider",
                                                                 [](Ref) { return CastCapabilities{}; }};

class CastSessionManager {
public:
    virtual ~CastSessionManager() = default;
    // Re-attaches to the stored session when it has not expired and its
    // receiver still plays the same content.
    virtual QCoro::Task<void> restoreSession() { co_return; }
};

inline const FutureProvider<std::shared_ptr<CastSessionManager>> castSessionManagerProvider{
    "castSessionManagerProvider", [](Ref) -> QCoro::Task<std::shared_ptr<CastSessionManager>> {
        co_return std::make_shared<CastSessionManager>();
    }};

}  // namespace tavro
