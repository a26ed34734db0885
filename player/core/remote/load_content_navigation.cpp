#include "player/core/remote/load_content_navigation.h"

#include "player/core/browse/source_queries.h"
#include "player/core/playback/media_file_selector.h"
#include "player/domain/page.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"

#include <QDebug>

namespace tavro {

std::optional<ItemRef> loadContentItemRef(const LoadContentIntent& intent) {
    if (!intent.instanceSourceId) return std::nullopt;
    const SourceId via{*intent.instanceSourceId};
    if (intent.request.episodeId) return ItemRef{via, ItemKind::episode, *intent.request.episodeId};
    return ItemRef{via, ItemKind::movie, intent.request.mediaItemId};
}

QString loadContentDetailFallback(const LoadContentIntent& intent) {
    const std::optional<ItemRef> ref = loadContentItemRef(intent);
    if (!ref) return {};
    return detailLocation(SourceTarget{*ref});
}

QCoro::Task<std::optional<QString>> resolveLoadContentRoute(LoadContentIntent intent, LoadContentDetailReader readDetail,
                                                            double width) {
    try {
        const std::optional<ItemRef> ref = loadContentItemRef(intent);
        if (!ref) co_return std::nullopt;
        const ItemDetail detail = co_await readDetail(*ref);
        std::optional<QString> fileId = co_await pickBestVersionId(detail.versions, int(width));
        if (!fileId) fileId = detail.summary.defaultVersionId;
        if (!fileId) co_return std::nullopt;

        std::vector<std::pair<QString, QString>> extra;
        extra.emplace_back(QStringLiteral("resume"), QString::number(intent.request.positionMs / 1000));
        if (ref->kind == ItemKind::episode) {
            if (detail.show) extra.emplace_back(QStringLiteral("showId"), detail.show->id);
            if (detail.summary.parentIndex)
                extra.emplace_back(QStringLiteral("seasonNumber"), QString::number(*detail.summary.parentIndex));
        }
        if (intent.request.audioTrack) extra.emplace_back(QStringLiteral("audioTrack"), *intent.request.audioTrack);
        if (intent.request.subtitleTrack)
            extra.emplace_back(QStringLiteral("subtitleTrack"), *intent.request.subtitleTrack);
        if (!intent.request.autoplay) extra.emplace_back(QStringLiteral("autoplay"), QStringLiteral("false"));
        co_return sourcePlayerLocation(*ref, fileId, detail.summary.title, extra);
    } catch (...) {
        qWarning().noquote() << QStringLiteral("[LoadContentNavigation] Resolution failed: ") +
                                    describeException(std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<void> pushLoadContentDestination(LoadContentIntent intent, LoadContentDetailReader readDetail,
                                             std::function<void(const QString&)> push, double width) {
    if (!intent.instanceSourceId) co_return;
    std::optional<QString> location = co_await resolveLoadContentRoute(intent, std::move(readDetail), width);
    if (!location) location = loadContentDetailFallback(intent);
    push(*location);
}

QCoro::Task<ItemDetail> fetchLoadContentItem(ProviderContainer& container, ItemRef ref) {
    co_return co_await readDetailKeepingAlive(container, sourceItemProvider(ref));
}

Override loadContentNavigatorOverride() {
    return loadContentNavigatorProvider.overrideWith([](Ref ref) {
        ProviderContainer* container = &ref.container();
        return LoadContentNavigator(
            [container](LoadContentIntent intent, std::function<void(const QString&)> push, double width) {
                return pushLoadContentDestination(
                    std::move(intent), [container](ItemRef item) { return fetchLoadContentItem(*container, item); },
                    std::move(push), width);
            });
    });
}

}  // namespace tavro
