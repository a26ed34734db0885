#pragma once

// Searching one source by text: the search runs 400 ms after the last change
// of the text (trimmed), and only the newest run's answer is shown.
//
//   auto search = container.notifier(sourceSearchProvider(sourceId));
//   search->query(fieldText);              // on every keystroke
//   container.read(sourceSearchProvider(sourceId));   // none (idle), loading, results or an error
#include "player/domain/item_detail.h"
#include "player/domain/source_id.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/state/async_value.h"
#include "player/foundation/state/notifier.h"

#include <QCoro/QCoroTask>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

using SearchState = std::optional<AsyncValue<std::vector<ItemSummary>>>;

class SourceSearchNotifier : public Notifier<SearchState> {
public:
    static constexpr std::chrono::milliseconds debounce{400};

    explicit SourceSearchNotifier(SourceId sourceId) : sourceId_(std::move(sourceId)) {}

    SearchState build() override;
    // Every change of the field: empty (after trimming) is idle at once,
    // anything else searches 400 ms after the last change.
    void query(const QString& text);
    // Runs the last text again.
    void retry();

    // The text of the search whose answer is shown.
    const QString& answeredText() const { return answeredText_; }
    // The latest text given to query, trimmed.
    const QString& currentText() const { return currentText_; }

private:
    void run(const QString& text);

    SourceId sourceId_;
    std::unique_ptr<Timer> debounce_;
    int generation_ = 0;
    QString currentText_;
    QString answeredText_;
};

extern const ProviderFamily<NotifierProvider<SourceSearchNotifier>, SourceId> sourceSearchProvider;

// What the kind chips keep of the results.
enum class SearchKindFilter { all, movies, shows, episodes };
std::vector<ItemSummary> applySearchKind(SearchKindFilter filter, const std::vector<ItemSummary>& results);

}  // namespace tavro
