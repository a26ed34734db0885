/*
 * Turns a source's calendar listing into rows that QML can place directly, and serves the month
 * sheet, opening and playback. start() subscribes to the source and its calendar; each result
 * updates entries_ and state_, and rebuild() derives geometry_ and rows_ from them. Changes of
 * width, text scale or locale and newly resolved artwork go through the same rebuild(). The sheet
 * keeps its own months_ and sheetIndex_, set by openSheet(), and combines them with entries_ when
 * read. Artwork and playback run as coroutines that may outlast the model, so they check alive_
 * before using it.
 */
#include "player/presentation/screens/calendar/calendar_view_model.h"

#include "player/core/browse/source_queries.h"
#include "player/core/playback/media_file_selector.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/domain/source_navigation.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/clock_providers.h"
#include "player/foundation/state/observed_value.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/detail/detail_actions.h"

#include <cmath>

namespace tavro {

namespace {

// Widths requested for artwork. They do not follow the layout, so a resize needs no new artwork.
constexpr int backdropWidth = 1280;
constexpr int posterWidth = 400;

}  // namespace

// Rows hold finished texts such as month names and statuses, so a new locale means building them
// again.
CalendarViewModel::CalendarViewModel(QObject* parent) : QObject(parent) {
    retranslateOnLocaleChange(this, [this] {
        rebuild();
    });
}

// Clearing the flag matters besides releasing it: a coroutine that has locked it keeps the bool
// itself alive after the model is gone.
CalendarViewModel::~CalendarViewModel() {
    *alive_ = false;
}

// The subscriptions belong to the first id, so a change after start() is ignored.
void CalendarViewModel::setSourceId(const QString& id) {
    if (started_ || id == sourceId_.value) return;
    sourceId_ = SourceId{id};
    Q_EMIT changed();
}

void CalendarViewModel::setWidth(double width) {
    // Limits the width to 0 to 720. A window growing from 1000 to 1200 stays at 720 and causes no
    // rebuild.
    const double capped = std::min(720.0, std::max(0.0, width));
    // One is added to both sides because qFuzzyCompare does not work well when a value is zero,
    // which a width may be.
    if (qFuzzyCompare(capped + 1, layout_.width + 1)) return;
    layout_.width = capped;
    rebuild();
}

void CalendarViewModel::setTextScale(double scale) {
    // Zero and negative scales are ignored, so the comparison needs no offset here.
    if (scale <= 0 || qFuzzyCompare(scale, layout_.textScale)) return;
    layout_.textScale = scale;
    rebuild();
}

// QML calls this before it sets the properties and componentComplete() after, so the source id is
// known by the time start() runs.
void CalendarViewModel::classBegin() {
    container_ = ProviderScope::of(this);
}

void CalendarViewModel::componentComplete() {
    if (container_) start();
}

// Starts the model with a given container, for use without one found through QML.
void CalendarViewModel::startWith(ProviderContainer& container) {
    container_ = &container;
    start();
}

// Today comes from the clock provider, so a fake clock decides it, and is taken in local time
// because days are local days.
QDateTime CalendarViewModel::now() const {
    return container_->read(clockProvider)->now().toLocalTime();
}

void CalendarViewModel::start() {
    // With an empty id started_ stays false, so a later call can still start.
    if (started_ || sourceId_.value.isEmpty()) return;
    started_ = true;
    // Subscribed first and fired at once, so that source_ is already set when the calendar's first
    // value makes rebuild() ask for artwork.
    sourceSub_ = container_->listen(
        mediaSourceProvider(sourceId_),
        [this](const auto&, const std::shared_ptr<MediaSource>& source) { source_ = source; },
        {.fireImmediately = true});
    calendarSub_ = container_->listen(
        sourceCalendarProvider(sourceId_),
        [this](const auto&, const AsyncValue<std::vector<ItemSummary>>& value) {
            // A reload keeps what was shown.
            if (value.isLoading() && !value.hasValue() && !value.hasError()) {
                // Only a load with neither value nor error shows this. A retry after an error
                // without a value matches none of the branches, so the error stays until the new
                // result arrives.
                state_ = QStringLiteral("loading");
            } else if (value.hasError() && !value.isLoading()) {
                bool unsupported = false;
                // The error is held as an exception pointer, so its kind can only be read by
                // throwing it again. Whatever is not a SourceException counts as a plain error.
                try {
                    std::rethrow_exception(value.error());
                } catch (const SourceException& e) {
                    unsupported = e.kind() == SourceErrorKind::unsupported;
                } catch (...) {
                }
                state_ = unsupported ? QStringLiteral("unsupported") : QStringLiteral("error");
                // A failed reload may still carry the earlier value, and its entries are kept.
                if (value.hasValue()) entries_ = value.value();
            } else if (value.hasValue()) {
                entries_ = value.value();
                state_ = entries_.empty() ? QStringLiteral("empty") : QStringLiteral("content");
            }
            // Rows are rebuilt before changed() is emitted, so whoever reacts to the new state
            // finds matching rows.
            rebuild();
            Q_EMIT changed();
        },
        {.fireImmediately = true});
}

// Builds all rows anew from entries_, the layout and the current time. Each row carries its offset
// and height, so the view can place it without measuring.
void CalendarViewModel::rebuild() {
    if (!container_) return;
    const QDateTime today = now();
    geometry_.emplace(buildTimeline(entries_, today), layout_);
    const auto texts = currentAppLocalizations();
    const AppFormatters formats(*texts);
    // Days are compared with today's midnight. On 20 March, the 19th is past, the 20th is neither
    // past nor upcoming, and the 27th is upcoming.
    const QDateTime midnight = truncateToDay(today);
    QVariantList rows;
    const auto& items = geometry_->items();
    for (std::size_t i = 0; i < items.size(); ++i) {
        QVariantMap row{{QStringLiteral("offset"), geometry_->offsets()[i]},
                        {QStringLiteral("height"), geometry_->extentAt(i)}};
        if (const auto* divider = std::get_if<MonthDivider>(&items[i])) {
            row.insert(QStringLiteral("type"), QStringLiteral("month"));
            row.insert(QStringLiteral("key"), QStringLiteral("calendar-month-") + isoDate(divider->month));
            row.insert(QStringLiteral("label"), formats.monthName(divider->month).toUpper());
            rows << row;
            continue;
        }
        const auto& day = std::get<TimelineDay>(items[i]);
        row.insert(QStringLiteral("type"), QStringLiteral("day"));
        row.insert(QStringLiteral("key"), QStringLiteral("calendar-day-") + isoDate(day.day));
        row.insert(QStringLiteral("weekday"), formats.weekdayShort(day.day).toUpper());
        row.insert(QStringLiteral("number"), day.day.date().day());
        row.insert(QStringLiteral("today"), isSameDay(day.day, today));
        row.insert(QStringLiteral("past"), day.day < midnight);
        QVariantList entries;
        for (const ItemSummary& e : day.entries) {
            // An entry with a default version is a card; the others are plain rows.
            const bool card = e.defaultVersionId.has_value();
            const auto code = calendarEpisodeCode(e);
            const auto entryDay = calendarDay(e);
            // An entry without a day is neither upcoming nor new.
            const bool upcoming = entryDay && *entryDay > midnight;
            // The backdrop first, then the poster.
            std::optional<std::pair<ArtworkRef, int>> art;
            if (e.backdrop) art = std::pair{*e.backdrop, backdropWidth};
            else if (e.poster) art = std::pair{*e.poster, posterWidth};
            ArtworkSource artwork;
            if (art) {
                const QString key = art->first.value;
                artwork = artwork_.value(key);
                // Each artwork is asked for once in the model's life. It is marked before the
                // request starts, because every rebuild comes through here again. Without a source
                // it stays unmarked, so a later rebuild can ask.
                if (!artworkAsked_.contains(key) && source_) {
                    artworkAsked_.insert(key);
                    const std::weak_ptr<bool> life = alive_;
                    spawnGuarded(QStringLiteral("calendar artwork"),
                                 [](CalendarViewModel* self, std::weak_ptr<bool> life, std::shared_ptr<MediaSource> source,
                                    ArtworkRef ref, int width) -> QCoro::Task<void> {
                                     ArtworkSource resolved = co_await resolveArtwork(source, ref, width);
                                     auto alive = life.lock();
                                     // An invalid result ends here without a rebuild: the entry
                                     // keeps its empty artwork, and the key stays marked as asked.
                                     if (!alive || !*alive || !resolved.isValid()) co_return;
                                     self->artwork_.insert(ref.value, resolved);
                                     self->rebuild();
                                 }(this, life, source_, art->first, art->second));
                }
            }
            // A film is headed by its own title, anything else by its show's title, or by nothing
            // if it has none.
            entries << QVariantMap{
                {QStringLiteral("id"), e.ref.id},
                {QStringLiteral("card"), card},
                {QStringLiteral("height"), layout_.entryHeight(e)},
                {QStringLiteral("heading"), e.ref.kind == ItemKind::movie ? e.title : e.showTitle.value_or(QString())},
                {QStringLiteral("numbering"), formats.calendarNumbering(code)},
                {QStringLiteral("subtitle"), formats.calendarSubtitle(e.title, code)},
                {QStringLiteral("status"), upcoming ? texts->calendarStatusUpcoming() : texts->calendarStatusNotInLibrary()},
                {QStringLiteral("statusKey"), (upcoming ? QStringLiteral("calendar-upcoming-") : QStringLiteral("calendar-absent-")) + e.ref.id},
                {QStringLiteral("isNew"), entryDay && isSameDay(*entryDay, today)},
                {QStringLiteral("artwork"), QVariant::fromValue(artwork)}};
        }
        row.insert(QStringLiteral("entries"), entries);
        rows << row;
    }
    rows_ = rows;
    Q_EMIT rowsChanged();
}

double CalendarViewModel::totalExtent() const {
    return geometry_ ? geometry_->totalExtent() : 0;
}

// Zero, the top of the timeline, until there is a geometry.
double CalendarViewModel::todayOffset() const {
    return geometry_ && container_ ? geometry_->offsetOf(now()) : 0;
}

// Takes an ISO day such as 2025-03-20; text that is not a valid date gives 0.
double CalendarViewModel::offsetOfDay(const QString& isoDay) const {
    const QDate date = QDate::fromString(isoDay, Qt::ISODate);
    if (!geometry_ || !date.isValid()) return 0;
    return geometry_->offsetOf(QDateTime(date, QTime(0, 0), Qt::LocalTime));
}

void CalendarViewModel::scrolled(double offset) {
    if (!geometry_) return;
    const auto day = geometry_->dayAt(offset);
    if (!day) return;
    // Reduced to the first of the month, so that scrolling from the 5th to the 20th of March
    // compares equal and emits nothing.
    const QDateTime month(QDate(day->date().year(), day->date().month(), 1), QTime(0, 0), Qt::LocalTime);
    if (visibleMonth_ == month) return;
    visibleMonth_ = month;
    Q_EMIT changed();
}

QString CalendarViewModel::monthLabel() const {
    if (!container_) return {};
    const QDateTime today = now();
    // Until the first scroll reports a day, the current month stands in.
    const QDateTime month = visibleMonth_.value_or(
        QDateTime(QDate(today.date().year(), today.date().month(), 1), QTime(0, 0), Qt::LocalTime));
    return AppFormatters(*currentAppLocalizations()).monthLabel(month, today);
}

void CalendarViewModel::retry() {
    // The listener from start() stays subscribed and receives the new result.
    if (container_ && started_) container_->invalidate(sourceCalendarProvider(sourceId_));
}

// The pointer leads into entries_ and is valid only until the next calendar value replaces them,
// so it must not be kept.
const ItemSummary* CalendarViewModel::entry(const QString& itemId) const {
    for (const ItemSummary& e : entries_)
        if (e.ref.id == itemId) return &e;
    return nullptr;
}

void CalendarViewModel::openEntry(const QString& itemId) {
    if (const ItemSummary* e = entry(itemId)) Q_EMIT pushRequested(detailLocation(SourceTarget{e->ref}));
}

void CalendarViewModel::playEntry(const QString& itemId) {
    const ItemSummary* e = entry(itemId);
    if (!e || !container_) return;
    // Arguments of coroutines are named values of their parameter types: g++ 12
    // destroys a converted or braced temporary argument twice.
    const std::weak_ptr<bool> life = alive_;
    // The lambda captures nothing: the coroutine gets all it needs as parameters, the entry as a
    // copy, because entries_ may be replaced while it waits.
    spawnGuarded(QStringLiteral("calendar play"),
                 [](CalendarViewModel* self, std::weak_ptr<bool> life, ProviderContainer* container,
                    std::shared_ptr<MediaSource> source, ItemSummary entry, int width) -> QCoro::Task<void> {
                     // The entry's own version is the fallback. The fetched details replace it
                     // only if a best version is found; no source, a failed request or no match
                     // leaves it as it is.
                     std::optional<QString> version = entry.defaultVersionId;
                     if (source) {
                         try {
                             const ItemDetail detail = co_await source->item(entry.ref);
                             if (auto best = co_await pickBestVersionId(detail.versions, width)) version = best;
                         } catch (...) {
                             // The entry's own version plays.
                         }
                     }
                     // The model may have been destroyed during the request, so this comes before
                     // self and the container are used.
                     auto alive = life.lock();
                     if (!alive || !*alive) co_return;
                     const SourceTarget target{entry.ref};
                     co_await pushPlayer(*container, self, target, sourcePlayerLocation(entry.ref, version, entry.title));
                 }(this, life, container_, source_, *e, static_cast<int>(std::lround(layout_.width))));
}

void CalendarViewModel::openSheet() {
    if (!container_) return;
    const QDateTime today = now();
    // The window moves with today, so the months are worked out again at each opening.
    const auto [start, end] = calendarWindow(today.date());
    months_ = monthsInWindow(start, end);
    const QDateTime month = visibleMonth_.value_or(
        QDateTime(QDate(today.date().year(), today.date().month(), 1), QTime(0, 0), Qt::LocalTime));
    // Starts on the month in view, or on the first month if that one is outside the window. On 20
    // March 2025 the window begins in February, so March is index 1.
    sheetIndex_ = 0;
    for (std::size_t i = 0; i < months_.size(); ++i)
        if (months_[i].date() == month.date()) sheetIndex_ = static_cast<int>(i);
    Q_EMIT sheetChanged();
}

void CalendarViewModel::moveSheet(int by) {
    // Steps past either end are ignored rather than wrapped, which keeps sheetIndex_ valid for the
    // lookups in months_.
    const int next = sheetIndex_ + by;
    if (next < 0 || next >= sheetMonths()) return;
    sheetIndex_ = next;
    Q_EMIT sheetChanged();
}

QString CalendarViewModel::sheetTitle() const {
    if (months_.empty()) return {};
    return AppFormatters(*currentAppLocalizations()).monthYear(months_[static_cast<std::size_t>(sheetIndex_)]);
}

QStringList CalendarViewModel::weekdays() const {
    // The formatters refer to the texts: they are kept for as long as it is used.
    const auto texts = currentAppLocalizations();
    const AppFormatters formats(*texts);
    // Any week starting on a Monday would do; the order must match the columns of sheetWeeks().
    QStringList out;
    // Monday 5 January 2026 and the six days after it.
    for (int i = 0; i < 7; ++i)
        out << formats.weekdayNarrow(QDateTime(QDate(2026, 1, 5 + i), QTime(0, 0), Qt::LocalTime));
    return out;
}

QVariantList CalendarViewModel::sheetWeeks() const {
    if (months_.empty() || !container_) return {};
    const QDateTime today = now();
    const auto [start, end] = calendarWindow(today.date());
    const auto summaries = daySummaries(entries_);
    const QDate first = months_[static_cast<std::size_t>(sheetIndex_)].date();
    QVariantList cells;
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday. February 2025 starts on a Saturday, 6,
    // and so gets five blanks.
    for (int i = 1; i < first.dayOfWeek(); ++i) cells << QVariantMap{{QStringLiteral("blank"), true}};
    for (int d = 1; d <= first.daysInMonth(); ++d) {
        const QDateTime day(QDate(first.year(), first.month(), d), QTime(0, 0), Qt::LocalTime);
        const QString iso = isoDate(day);
        QString dot;
        // A day missing from the summaries gets no dot, which differs from a day that is present
        // with the value false: that one is scheduled.
        if (summaries.contains(day)) dot = summaries.value(day) ? QStringLiteral("playable") : QStringLiteral("scheduled");
        cells << QVariantMap{{QStringLiteral("blank"), false},
                             {QStringLiteral("number"), d},
                             {QStringLiteral("iso"), iso},
                             {QStringLiteral("key"), QStringLiteral("calendar-sheet-day-") + iso},
                             {QStringLiteral("inWindow"), day >= start && day <= end},
                             {QStringLiteral("today"), isSameDay(day, today)},
                             {QStringLiteral("dot"), dot},
                             {QStringLiteral("dotKey"), dot.isEmpty() ? QString() : QStringLiteral("calendar-sheet-dot-") + dot + u'-' + iso}};
    }
    while (cells.size() % 7 != 0) cells << QVariantMap{{QStringLiteral("blank"), true}};
    // The cells now fill whole weeks: February 2025 has 5 blanks, 28 days and 2 closing blanks, so
    // 35 cells in 5 weeks.
    QVariantList weeks;
    // The QVariant wrapper keeps each week as one nested list; without it, << would append the
    // seven cells one by one.
    for (qsizetype i = 0; i < cells.size(); i += 7) weeks << QVariant(cells.mid(i, 7));
    return weeks;
}

}  // namespace tavro
