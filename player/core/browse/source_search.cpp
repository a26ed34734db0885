/*
 * Turns changes of the search text into debounced runs against one source. A change cancels the
 * pending timer and raises the generation; when the timer fires, run shows loading and starts the
 * search, whose answer is stored only if the notifier is still mounted and the generation has not
 * moved. A retry enters at run directly, without the debounce.
 */
#include "player/core/browse/source_search.h"

#include "player/core/sources/factories/source_factories.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/clock_providers.h"

namespace tavro {

SearchState SourceSearchNotifier::build() {
    ref().onDispose([this] { debounce_.reset(); });
    return std::nullopt;
}

void SourceSearchNotifier::query(const QString& text) {
    debounce_.reset();
    // Raised on the keystroke, not when the next run starts, so a search in flight can no longer
    // replace the idle state set below.
    ++generation_;
    currentText_ = text.trimmed();
    if (currentText_.isEmpty()) {
        setState(std::nullopt);
        return;
    }
    const QString wanted = currentText_;
    const std::weak_ptr<SourceSearchNotifier> weak = shared<SourceSearchNotifier>();
    // The notifier owns the timer and the timer its callback; a strong pointer in the callback
    // would be a cycle.
    debounce_ = ref().read(timerFactoryProvider)->singleShot(debounce, [weak, wanted] {
        if (auto self = weak.lock(); self && self->mounted()) self->run(wanted);
    });
}

void SourceSearchNotifier::retry() {
    if (!currentText_.isEmpty()) run(currentText_);
}

void SourceSearchNotifier::run(const QString& text) {
    const auto source = ref().read(mediaSourceProvider(sourceId_));
    // Leaves before the generation or state changes, so the previous state stays.
    if (!source || !source->as<Searchable>()) return;
    // Needed as well as the one in query, because a retry comes straight here and must outdate a
    // run still in flight.
    const int generation = ++generation_;
    setState(AsyncValue<std::vector<ItemSummary>>::loading());
    const std::weak_ptr<SourceSearchNotifier> weak = shared<SourceSearchNotifier>();
    spawnGuarded(QStringLiteral("source search"), [weak, source, text, generation]() -> QCoro::Task<void> {
        AsyncValue<std::vector<ItemSummary>> answer;
        try {
            answer = AsyncValue<std::vector<ItemSummary>>::data(co_await source->as<Searchable>()->search(text));
        } catch (...) {
            answer = AsyncValue<std::vector<ItemSummary>>::error(std::current_exception());
        }
        auto self = weak.lock();
        // Applies to failures too: an overtaken run's error is dropped like its results.
        if (!self || !self->mounted() || self->generation_ != generation) co_return;
        self->answeredText_ = text;
        self->setState(std::move(answer));
    });
}

std::vector<ItemSummary> applySearchKind(SearchKindFilter filter, const std::vector<ItemSummary>& results) {
    if (filter == SearchKindFilter::all) return results;
    // Anything but movies and shows means episodes here, so the filter for all must have returned
    // above.
    const ItemKind kind = filter == SearchKindFilter::movies ? ItemKind::movie
                          : filter == SearchKindFilter::shows ? ItemKind::show
                                                              : ItemKind::episode;
    std::vector<ItemSummary> kept;
    for (const ItemSummary& item : results)
        if (item.ref.kind == kind) kept.push_back(item);
    return kept;
}

const ProviderFamily<NotifierProvider<SourceSearchNotifier>, SourceId> sourceSearchProvider{
    "sourceSearchProvider", [](const SourceId& id) { return std::make_shared<SourceSearchNotifier>(id); },
    {.autoDispose = true}};

}  // namespace tavro
