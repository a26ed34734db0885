#pragma once

// What a browse page's freshness header shows for the queries whose data the
// page draws: a thin progress line while a background refresh runs over data
// already shown, and a banner once that data is older than the freshness
// limit (with no refresh running) or its last refresh failed. The header says
// nothing while the page's source is unreachable, nor before the first data.
//
//   freshness_->setKeys({SourceKeys::favorites(sourceId)}, sourceId);
//   // QML: FreshnessHeader { freshness: model.freshness }
#include "player/core/queries/query_key.h"
#include "player/core/queries/source_rules.h"
#include "player/domain/media_source.h"
#include "player/foundation/state/provider_container.h"

#include <QObject>

#include <optional>
#include <vector>

namespace tavro {

class FreshnessState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY changed)
    Q_PROPERTY(bool bannerShown READ bannerShown NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString actionLabel READ actionLabel NOTIFY changed)

public:
    explicit FreshnessState(QObject* parent = nullptr);
    ~FreshnessState() override;

    // Follows these keys from now on. The connection status of `sourceId`
    // decides whether anything shows; without one, the active source's.
    void watch(ProviderContainer& container, std::vector<QueryKey> keys, std::optional<SourceId> sourceId);
    void stop();

    bool refreshing() const { return refreshing_; }
    bool bannerShown() const { return banner_; }
    bool failed() const { return failed_; }
    QString message() const { return message_; }
    QString actionLabel() const;
    // The combined freshness of the keys that have an entry.
    const Freshness& combined() const { return combined_; }

    // The banner's button: every key refetches.
    Q_INVOKABLE void act();

    // Whether the banner is due for a combined freshness.
    static bool bannerDue(const Freshness& freshness);

Q_SIGNALS:
    void changed();

private:
    void update();

    ProviderContainer* container_ = nullptr;
    std::vector<QueryKey> keys_;
    bool unreachable_ = false;
    Freshness combined_;
    bool refreshing_ = false;
    bool banner_ = false;
    bool failed_ = false;
    QString message_;
    ProviderSubscription<QHash<QueryKey, Freshness>> registrySub_;
    ProviderSubscription<std::optional<SourceConnectionStatus>> statusSub_;
};

}  // namespace tavro
