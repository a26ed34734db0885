/*
 * Keeps a working copy of one filter, which the setters change in memory and save() writes to the
 * sidebar layout. In QML the container is found first, then the properties are set, then the
 * edited filter is looked up by its id in the layout. Whether editing_ holds a value decides the
 * title, the id and whether the save adds or updates. Every change is announced through the one
 * signal changed(), after which the bindings read their values again. Labels are not stored but
 * built from the current language on each read.
 */
#include "player/presentation/screens/browse/filter_editor_model.h"
#include "player/foundation/json/json.h"

#include <QDebug>

#include "player/core/layout/sidebar_layout_store.h"
#include "player/foundation/async/spawn.h"
#include "player/foundation/state/observed_value.h"
#include "player/formatters/app_formatters.h"
#include "player/l10n/app_locale_notifier.h"
#include "player/l10n/localizations.h"

#include <QVariantMap>

#include <chrono>

namespace tavro {

namespace {

// Wall-clock time, because the value ends up in stored ids. A steady clock may start again from a
// low value after a reboot and so repeat one.
qint64 systemMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// container_ stays null until classBegin(). Up to then loadEditing() and save() return without
// doing anything.
FilterEditorModel::FilterEditorModel(QObject* parent) : QObject(parent), micros_(&systemMicros) {
    retranslateOnLocaleChange(this);
}

// The working copy comes from start even when editing is given, so a caller that edits passes the
// saved filter in both places. With editing_ already set, neither a start filter nor the layout
// can replace the copy later.
FilterEditorModel::FilterEditorModel(ProviderContainer& container, MediaFilter start,
                                     std::optional<FilterDestination> editing, QObject* parent)
    : QObject(parent), container_(&container), editing_(std::move(editing)), filter_(std::move(start)),
      micros_(&systemMicros) {
    if (editing_) {
        editingId_ = editing_->id;
        name_ = editing_->label;
    }
}

MediaFilter FilterEditorModel::newFilterDefaults() {
    MediaFilter filter;
    filter.kind = MediaKind::movies;
    filter.watch = WatchScope::all;
    filter.sort = LibrarySort{SortField::addedAt, SortDirection::desc, std::nullopt};
    return filter;
}

// QML calls this before it sets the object's properties, so setEditingId() already finds a
// container.
void FilterEditorModel::classBegin() {
    container_ = &ProviderScope::require(this);
}

void FilterEditorModel::componentComplete() {
    loadEditing();
}

void FilterEditorModel::setEditingId(const QString& id) {
    if (id == editingId_) return;
    editingId_ = id;
    if (container_) loadEditing();
    Q_EMIT changed();
}

void FilterEditorModel::setStartFilter(const QString& json) {
    // A saved filter wins over a start filter in either order: one that comes after the saved
    // filter is dropped here, and one that came before is overwritten when the saved filter is
    // read.
    if (json.isEmpty() || json == startFilter_ || editing_) return;
    // Stored before it is parsed, so the same unreadable text set again returns above and is not
    // logged twice. When parsing throws, the assignment to filter_ never happens.
    startFilter_ = json;
    try {
        filter_ = MediaFilter::fromJson(parseJson(json.toStdString()));
    } catch (const std::exception& e) {
        qInfo().noquote() << QStringLiteral("[Filters] the start filter was not read: ") + QString::fromUtf8(e.what());
    }
    Q_EMIT changed();
}

void FilterEditorModel::loadEditing() {
    // Closed first, so at most one subscription lives however often this is called, and an emptied
    // id stops the listening.
    destinationsSub_.close();
    if (editingId_.isEmpty() || !container_) return;
    // The edited filter as the layout holds it, once it is read.
    destinationsSub_ = container_->listen(
        sidebarDestinationsProvider,
        [this](const auto&, const AsyncValue<std::vector<NavDestination>>& value) {
            // Only the first match is taken. Later layout changes, the editor's own save among
            // them, must not overwrite what the user has changed since. While there is no value or
            // no match, the subscription waits for the next one.
            if (!value.hasValue() || editing_) return;
            for (const NavDestination& destination : value.value()) {
                if (const FilterDestination* saved = destination.filter(); saved && saved->id == editingId_) {
                    editing_ = *saved;
                    filter_ = saved->filter;
                    name_ = saved->label;
                    Q_EMIT changed();
                    return;
                }
            }
        },
        {.fireImmediately = true});
}

QString FilterEditorModel::title() const {
    const auto texts = currentAppLocalizations();
    return editing() ? texts->filterEditorEditTitle() : texts->navNewFilter();
}

void FilterEditorModel::setName(const QString& name) {
    // The same name still counts as an edit while an error is shown, so that the error goes away.
    if (name == name_ && nameError_.isEmpty()) return;
    name_ = name;
    nameError_.clear();
    Q_EMIT changed();
}

QString FilterEditorModel::kind() const {
    return toName(filter_.kind);
}

QString FilterEditorModel::category() const {
    return filter_.category ? toName(*filter_.category) : QString();
}

QVariantList FilterEditorModel::categories() const {
    const auto texts = currentAppLocalizations();
    const AppFormatters formatters(*texts);
    // The "all" row has the empty value, the same form that category() returns and setCategory()
    // accepts for no category.
    QVariantList out{QVariantMap{{QStringLiteral("value"), QString()},
                                 {QStringLiteral("label"), texts->commonAll()},
                                 {QStringLiteral("key"), QStringLiteral("filter-editor-category-all")}}};
    for (const MediaCategoryFilter c : categoriesForKind(filter_.kind)) {
        out << QVariantMap{{QStringLiteral("value"), toName(c)},
                           {QStringLiteral("label"), formatters.categoryFilterName(c)},
                           {QStringLiteral("key"), QStringLiteral("filter-editor-category-") + toName(c)}};
    }
    return out;
}

QString FilterEditorModel::watch() const {
    return toName(filter_.watch);
}

QString FilterEditorModel::sortField() const {
    return toName(filter_.sort.field);
}

QString FilterEditorModel::sortLabel() const {
    const auto texts = currentAppLocalizations();
    return AppFormatters(*texts).sortFieldName(filter_.sort.field);
}

QVariantList FilterEditorModel::sortFields() const {
    const auto texts = currentAppLocalizations();
    const AppFormatters formatters(*texts);
    QVariantList out;
    for (const SortField field : enumValues<SortField>()) {
        // value is the enum name that chooseSortField() parses, while key is built from the wire
        // name: title gives "title" and "sort-field-TITLE".
        out << QVariantMap{{QStringLiteral("value"), toName(field)},
                           {QStringLiteral("label"), formatters.sortFieldName(field)},
                           {QStringLiteral("key"), QStringLiteral("sort-field-") + wireName(field)}};
    }
    return out;
}

void FilterEditorModel::setKind(const QString& kind) {
    const auto chosen = enumFromName<MediaKind>(kind);
    if (!chosen || *chosen == filter_.kind) return;
    // The categories on offer depend on the kind. "animeMovie", kept after a change to shows,
    // would be a choice the list no longer has.
    filter_ = filter_.copyWith({.kind = chosen, .clearCategory = true});
    Q_EMIT changed();
}

void FilterEditorModel::setCategory(const QString& category) {
    if (category.isEmpty()) {
        filter_ = filter_.copyWith({.clearCategory = true});
    } else {
        const auto chosen = enumFromName<MediaCategoryFilter>(category);
        if (!chosen) return;
        filter_ = filter_.copyWith({.category = chosen});
    }
    Q_EMIT changed();
}

void FilterEditorModel::setWatch(const QString& watch) {
    const auto chosen = enumFromName<WatchScope>(watch);
    if (!chosen) return;
    filter_ = filter_.copyWith({.watch = chosen});
    Q_EMIT changed();
}

void FilterEditorModel::chooseSortField(const QString& field) {
    const auto chosen = enumFromName<SortField>(field);
    if (!chosen) return;
    const SortDirection direction = filter_.sort.direction;
    // Only a random sort carries a seed; other fields hold nullopt, so equal sorts compare equal.
    // The direction passes through a random sort untouched: ascending, then random, then title
    // ends as title ascending.
    const LibrarySort sort = *chosen == SortField::random ? LibrarySort{*chosen, direction, micros_()}
                                                          : LibrarySort{*chosen, direction, std::nullopt};
    filter_ = filter_.copyWith({.sort = sort});
    Q_EMIT changed();
}

void FilterEditorModel::toggleSortDirection() {
    if (filter_.sort.field == SortField::random) return;
    const SortDirection flipped =
        filter_.sort.direction == SortDirection::asc ? SortDirection::desc : SortDirection::asc;
    filter_ = filter_.copyWith({.sort = filter_.sort.copyWith(flipped)});
    Q_EMIT changed();
}

void FilterEditorModel::save() {
    // A second press during a save would otherwise add another filter, as each new one draws its
    // own id from the clock.
    if (saving_ || !container_) return;
    // Only the stored label is trimmed: "  Kids " is saved as "Kids", while the field keeps what
    // was typed.
    const QString label = name_.trimmed();
    if (label.isEmpty()) {
        nameError_ = currentAppLocalizations()->filterEditorNameRequired();
        Q_EMIT changed();
        return;
    }
    const QString id = editing_ ? editing_->id : QStringLiteral("f_") + QString::number(micros_());
    // Set before the task starts. store() runs at once up to its first suspension and may even
    // finish within the call, and setting the flag afterwards would then leave it on for good.
    saving_ = true;
    Q_EMIT changed();
    spawnGuarded(QStringLiteral("save filter"), store(FilterDestination{id, label, filter_}));
}

// Takes the destination by value: the coroutine can outlive the call in save(), so a reference to
// the temporary there would dangle.
QCoro::Task<void> FilterEditorModel::store(FilterDestination destination) {
    auto alive = alive_;
    auto controller = container_->read(sidebarLayoutControllerProvider);
    const bool adding = !editing_;
    QString failure;
    try {
        if (adding) co_await controller->addFilter(destination);
        else co_await controller->updateFilter(destination);
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!*alive) co_return;
    // Cleared before the result is signalled, so a handler may save again at once. After a failure
    // the name and filter are as the user left them.
    saving_ = false;
    Q_EMIT changed();
    // Null means success. An exception with an empty message gives an empty string that is not
    // null, and so still counts as a failure.
    if (!failure.isNull()) {
        qWarning().noquote() << QStringLiteral("[FilterEditor] saving filter %1 failed: %2").arg(destination.id, failure);
        Q_EMIT saveFailed(failure);
        co_return;
    }
    Q_EMIT saved(destination.id);
}

}  // namespace tavro
