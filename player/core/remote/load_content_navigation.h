#pragma once

// Where a paired device's request to open an item leads: the item's player,
// with the file that suits this screen and the position to resume from, or
// its detail page when the item cannot be read.
#include "player/core/remote/remote_control.h"
#include "player/core/remote/remote_target.h"
#include "player/domain/item_detail.h"
#include "player/foundation/state/provider_container.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <optional>

namespace tavro {

using LoadContentDetailReader = std::function<QCoro::Task<ItemDetail>(ItemRef ref)>;

// None without a local source to open it in; the episode when one is named,
// else the film.
std::optional<ItemRef> loadContentItemRef(const LoadContentIntent& intent);
// The item's detail page.
QString loadContentDetailFallback(const LoadContentIntent& intent);
// The player location of the item; none when it has no file or cannot be
// read (logged).
QCoro::Task<std::optional<QString>> resolveLoadContentRoute(LoadContentIntent intent, LoadContentDetailReader readDetail,
                                                            double width);
// Nothing without a local source; else the player location, or the detail
// page when there is none, handed to `push`.
QCoro::Task<void> pushLoadContentDestination(LoadContentIntent intent, LoadContentDetailReader readDetail,
                                             std::function<void(const QString&)> push, double width);

// The provider's next value; it is listened to, so kept alive, until then
// (also when the read fails).
template <typename P>
QCoro::Task<ItemDetail> readDetailKeepingAlive(ProviderContainer& container, P provider) {
    co_return co_await container.future(provider);
}
// Reads the item through the source's item provider.
QCoro::Task<ItemDetail> fetchLoadContentItem(ProviderContainer& container, ItemRef ref);

// What the application installs as loadContentNavigatorProvider.
Override loadContentNavigatorOverride();

}  // namespace tavro
