/*
 * Runs the search for match candidates and the pick or removal of a match as coroutines, and turns
 * their outcome into properties a QML sheet reads. search(), pick() and unmatch() follow one
 * pattern: take a new generation, set busy, clear the failure, emit changed, then spawn the
 * coroutine. After its await, the coroutine checks that the model still exists and that its
 * generation is the latest before it touches a member. Both coroutines hand errors to fail(),
 * which stores the text to show; a successful search goes on to resolve posters, one task per
 * candidate.
 */
#include "player/presentation/screens/detail/fix_match_model.h"

#include "player/core/sources/factories/source_factories.h"
#include "player/domain/media_source.h"
#include "player/domain/source_exception.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/widgets/browse/source_artwork.h"

#include <QVariantMap>

namespace tavro {

namespace {
constexpr int kPosterWidth = 80;
}

FixMatchModel::FixMatchModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this);
}

// Running coroutines hold their own copy of this shared flag, so they can still read it after the
// model is gone and stop before using a member.
FixMatchModel::~FixMatchModel() {
    *alive_ = false;
}

void FixMatchModel::setSourceId(const QString& id) {
    ref_.sourceId = SourceId{id};
    Q_EMIT changed();
}

void FixMatchModel::setKind(const QString& kind) {
    // An unknown name leaves the previous kind in place.
    if (const auto parsed = enumFromName<ItemKind>(kind)) ref_.kind = *parsed;
    Q_EMIT changed();
}

void FixMatchModel::setItemId(const QString& id) {
    ref_.id = id;
    Q_EMIT changed();
}

void FixMatchModel::setTitle(const QString& title) {
    if (title_ == title) return;
    title_ = title;
    Q_EMIT changed();
}

void FixMatchModel::setYear(const QString& year) {
    if (year_ == year) return;
    year_ = year;
    Q_EMIT changed();
}

QVariantList FixMatchModel::results() const {
    QVariantList out;
    if (!results_) return out;
    // A candidate whose poster has not been resolved yet gets a default ArtworkSource;
    // resolvePosters() emits changed when the real one arrives, and the list is built anew.
    for (const TmdbCandidate& c : *results_)
        out << QVariantMap{{QStringLiteral("id"), c.id},
                           {QStringLiteral("title"), c.title},
                           {QStringLiteral("year"), c.year ? QString::number(*c.year) : QString()},
                           {QStringLiteral("poster"), QVariant::fromValue(posters_.value(c.id))}};
    return out;
}

void FixMatchModel::classBegin() {
    container_ = ProviderScope::of(this);
}

// QML calls this after the initial properties are set, so the first search sees the title, year
// and item given in the markup.
void FixMatchModel::componentComplete() {
    if (container_) startWith(*container_);
}

void FixMatchModel::startWith(ProviderContainer& container) {
    container_ = &container;
    if (started_) return;
    started_ = true;
    // Read once, so sourceId has to be set before the start; a later change alters ref_ but not
    // the source that is asked.
    source_ = container.read(mediaSourceProvider(ref_.sourceId));
    // The sheet looks once on its own, for the title it opened with.
    search();
}

void FixMatchModel::search() {
    const QString query = title_.trimmed();
    // Returns before the generation is bumped, so an empty title leaves a running search
    // undisturbed.
    if (query.isEmpty()) return;
    bool isNumber = false;
    const int number = year_.trimmed().toInt(&isNumber);
    std::optional<int> year;
    // "1979" narrows the search to 1979, while an empty field or "197x" searches without a year.
    if (isNumber) year = number;
    const int generation = ++generation_;
    busy_ = true;
    failure_.clear();
    Q_EMIT changed();
    spawnGuarded(QStringLiteral("fix match search"), runSearch(query, year, generation));
}

QCoro::Task<void> FixMatchModel::runSearch(QString query, std::optional<int> year, int generation) {
    const auto alive = alive_;
    auto source = source_;
    auto* editing = source ? source->as<MatchEditing>() : nullptr;
    std::vector<TmdbCandidate> found;
    std::exception_ptr failure;
    try {
        // Thrown inside the try so that a missing source, or one without match editing, ends in
        // the same failure path as a search that went wrong.
        if (!editing) throw SourceException(SourceErrorKind::unsupported);
        found = co_await editing->searchMatches(ref_, query, year);
    } catch (...) {
        failure = std::current_exception();
    }
    // The flag must be tested first: generation_ is a member and may not be read once the model is
    // destroyed. A stale answer also leaves busy_ alone, since it now belongs to the newer call.
    if (!*alive || generation != generation_) co_return;
    busy_ = false;
    if (failure) {
        // Results of an earlier search stay in results_ when this one fails.
        fail(failure);
        co_return;
    }
    results_ = std::move(found);
    Q_EMIT changed();
    resolvePosters(generation);
}

void FixMatchModel::resolvePosters(int generation) {
    if (!source_ || !results_) return;
    for (const TmdbCandidate& c : *results_) {
        // Posters are kept by candidate id across searches, so one already resolved is not asked
        // for again, and one that arrives after a newer search is still stored under the right id.
        if (!c.posterPath || c.posterPath->isEmpty() || posters_.contains(c.id)) continue;
        ArtworkRef art;
        art.value = *c.posterPath;
        spawnGuarded(QStringLiteral("fix match poster"),
                     [](FixMatchModel* self, std::shared_ptr<bool> alive, std::shared_ptr<MediaSource> source,
                        ArtworkRef art, qint64 id) -> QCoro::Task<void> {
                         // Everything needed comes in as parameters, which live in the coroutine
                         // frame; captures would die with the temporary lambda at the first
                         // suspension.
                         ArtworkSource poster = co_await resolveArtwork(source, art, kPosterWidth);
                         if (!*alive) co_return;
                         self->posters_.insert(id, poster);
                         Q_EMIT self->changed();
                     }(this, alive_, source_, art, c.id));
    }
    (void)generation;
}

void FixMatchModel::pick(int index) {
    // The view disables the tiles while busy; a pick made while a search
    // runs still wins over that search.
    if (!results_ || index < 0 || index >= int(results_->size())) return;
    std::optional<TmdbCandidate> candidate = (*results_)[size_t(index)];
    const int generation = ++generation_;
    busy_ = true;
    failure_.clear();
    Q_EMIT changed();
    spawnGuarded(QStringLiteral("fix match pick"), runPick(std::move(candidate), generation));
}

// Shares runPick() with pick(), passing an empty candidate to remove the match.
void FixMatchModel::unmatch() {
    const int generation = ++generation_;
    busy_ = true;
    failure_.clear();
    Q_EMIT changed();
    std::optional<TmdbCandidate> none;
    spawnGuarded(QStringLiteral("fix match unmatch"), runPick(std::move(none), generation));
}

QCoro::Task<void> FixMatchModel::runPick(std::optional<TmdbCandidate> candidate, int generation) {
    const auto alive = alive_;
    auto source = source_;
    auto* editing = source ? source->as<MatchEditing>() : nullptr;
    std::exception_ptr failure;
    try {
        if (!editing) throw SourceException(SourceErrorKind::unsupported);
        co_await editing->setMatch(ref_, std::move(candidate));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive || generation != generation_) co_return;
    if (failure) {
        busy_ = false;
        fail(failure);
        co_return;
    }
    // busy_ stays true on success, so the sheet does not become usable again while it closes.
    Q_EMIT finished(true);
}

// Callers clear busy_ first, because the changed emitted here is the one that announces both the
// failure and the end of the work.
void FixMatchModel::fail(std::exception_ptr error) {
    const auto texts = currentAppLocalizations();
    const AppFormatters formatters(*texts);
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        failure_ = formatters.sourceError(e);
    } catch (...) {
        failure_ = describeException(error);
    }
    Q_EMIT changed();
}

}  // namespace tavro
