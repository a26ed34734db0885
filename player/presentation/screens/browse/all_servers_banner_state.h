#pragma once

// What the banner of an "All servers" page says: which servers of the view
// did not answer (until dismissed, or until another set fails) and which need
// signing in again. It follows the servers' names and the sign-in list
// itself; the page hands it each result's failed servers.
//
//   banner_.start(*container_, [this] { Q_EMIT changed(); });
//   banner_.setFailed(result.failed);
//   // bannerText(): banner_.unavailableText(); signInText(): banner_.signInText()
#include "player/core/browse/all_servers.h"
#include "player/domain/media_source.h"
#include "player/foundation/state/provider_container.h"

#include <functional>
#include <vector>

namespace tavro {

class AllServersBannerState {
public:
    // Follows the names and the sign-in list; `changed` runs after each change.
    void start(ProviderContainer& container, std::function<void()> changed);
    // A new failed list shows the banner again when it differs from the last.
    void setFailed(const std::vector<SourceId>& failed);
    void dismiss();

    const ServerNames& names() const { return names_; }
    // Empty when nothing is to be said.
    QString unavailableText() const;
    QString signInText() const;

private:
    std::function<void()> changed_;
    bool dismissed_ = false;
    std::vector<SourceId> failed_;
    ServerNames names_;
    std::vector<Source> needSignIn_;
    ProviderSubscription<ServerNames> namesSub_;
    ProviderSubscription<std::vector<Source>> signInSub_;
};

// The line under an All-servers poster: the subtitle (the year when none is
// given) and the server's name with "+<copies>" when others hold the item
// too, joined by " · ".
QString allServersPosterText(const ItemSummary& item, const ServerNames& names, int copies,
                             const std::optional<QString>& subtitle = std::nullopt);

}  // namespace tavro
