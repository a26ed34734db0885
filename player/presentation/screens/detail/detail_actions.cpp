#include "player/presentation/screens/detail/detail_actions.h"

#include "player/core/browse/source_queries.h"
#include "player/core/navigation/navigator.h"
#include "player/core/playback/media_file_selector.h"
#include "player/core/router/app_router.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/domain/item_location.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/next_turn.h"
#include "player/foundation/async/signal_awaiter.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/localizations.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

namespace tavro {

namespace {

// Pushes a location and waits until the route it put on the root navigator
// has left it again. Nothing to wait for when the push showed nothing new
// there (a refused push, or a page of the shell).
QCoro::Task<void> pushAndWaitForPop(ProviderContainer& container, QString location) {
    auto router = container.read(appRouterProvider);
    QPointer<Navigator> root = router->rootNavigator();
    const int before = root ? root->depth() : 0;
    router->push(location);
    if (!root || root->depth() <= before) co_return;
    QPointer<NavRoute> pushed = root->top();
    while (root && pushed && root->routes().contains(pushed.data())) {
        SignalAwaiter changed(root.data(), &Navigator::routesChanged);
        if (co_await changed == SignalWait::senderGone) co_return;
    }
}

}  // namespace

QCoro::Task<void> pushPlayer(ProviderContainer& container, QObject* page, SourceTarget target, QString location) {
    QPointer<QObject> alive(page);
    ProviderContainer* c = &container;
    co_await pushAndWaitForPop(container, location);
    NextTurn later;
    co_await later;
    if (!alive) co_return;
    invalidateSourceItemWrites(*c, target.ref);
}

QCoro::Task<void> playItem(ProviderContainer& container, QObject* page, ItemRef item,
                           std::optional<PlaybackSequence> sequence, int windowWidth,
                           std::function<void(QString, QString)> toast) {
    QPointer<QObject> alive(page);
    ProviderContainer* c = &container;
    auto source = container.read(mediaSourceProvider(item.sourceId));
    if (!source) co_return;
    auto router = container.read(appRouterProvider);
    if (item.kind == ItemKind::season || item.kind == ItemKind::folder) {
        router->push(sourceItemLocation(item));
        co_return;
    }
    if (item.kind == ItemKind::show) {
        std::optional<ItemSummary> next;
        if (auto* facet = source->as<NextUp>()) {
            try {
                next = co_await facet->nextUp(item);
            } catch (...) {
                next.reset();
            }
        }
        if (!alive) co_return;
        // Only an episode plays; anything else a source calls next-up would
        // come back here and could go round for ever.
        if (next && next->ref.kind == ItemKind::episode) {
            // Named: a converted temporary argument is destroyed twice by g++ 12.
            const std::optional<PlaybackSequence> noSequence;
            co_await playItem(*c, page, next->ref, noSequence, windowWidth, std::move(toast));
        } else {
            router->push(sourceItemLocation(item));
        }
        co_return;
    }
    const auto texts = currentAppLocalizations();
    ItemDetail detail;
    try {
        detail = co_await source->item(item);
    } catch (const std::exception& e) {
        if (alive) {
            const auto* sourceError = dynamic_cast<const SourceException*>(&e);
            toast(sourceError ? AppFormatters(*texts).sourceError(e) : texts->detailOpenTitleFailed(),
                  QStringLiteral("error"));
        }
        co_return;
    }
    const auto file = co_await pickBestVersionId(detail.versions, windowWidth);
    if (!alive) co_return;
    if (!file) {
        toast(texts->detailNothingToPlay(), QStringLiteral("error"));
        co_return;
    }
    co_await pushAndWaitForPop(*c, sourcePlayerLocation(detail.summary.ref, *file, detail.summary.title, {}, sequence));
    if (alive) invalidateSourceItemWrites(*c, item);
}

bool openTrailer(const QString& url) {
    const QUrl parsed(url, QUrl::StrictMode);
    if (!parsed.isValid()) return false;
    const QString scheme = parsed.scheme().toLower();
    // A server's address could name a local file or an application's own
    // scheme; only web pages open.
    if (scheme != u"http" && scheme != u"https") return false;
    return QDesktopServices::openUrl(parsed);
}


}  // namespace tavro
