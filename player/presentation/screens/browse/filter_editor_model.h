#pragma once

// The filter editor: names a saved filter, sets its kind, category, watch
// scope and sort, and saves it into the sidebar layout (a new filter gets the
// id "f_" + the microseconds of the save; an edited one keeps its id).
// Nothing is stored before Save; a failed save leaves the sheet open.
//
//   FilterEditorModel { editingId: "f_1700000000000000" }   // or none: a new filter
//   // kind "movies"/"shows", category "" (all) or a category name,
//   // watch "all"/"unwatched"/"favorites", sortField, descending, name, nameError
//   onSaved: sheet.close()
#include "player/domain/sidebar_layout.h"
#include "player/foundation/state/provider_container.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>

#include <functional>
#include <optional>

namespace tavro {

class FilterEditorModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString editingId READ editingId WRITE setEditingId NOTIFY changed)
    // A new filter that starts from this one (its JSON form) instead of the defaults.
    Q_PROPERTY(QString startFilter READ startFilter WRITE setStartFilter NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString nameError READ nameError NOTIFY changed)
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString category READ category NOTIFY changed)
    Q_PROPERTY(QVariantList categories READ categories NOTIFY changed)
    Q_PROPERTY(QString watch READ watch NOTIFY changed)
    Q_PROPERTY(QString sortField READ sortField NOTIFY changed)
    Q_PROPERTY(QString sortLabel READ sortLabel NOTIFY changed)
    Q_PROPERTY(QVariantList sortFields READ sortFields CONSTANT)
    Q_PROPERTY(bool descending READ descending NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)

public:
    explicit FilterEditorModel(QObject* parent = nullptr);
    // Made in C++ (tests): a new filter from `start`, or the edited one.
    FilterEditorModel(ProviderContainer& container, MediaFilter start,
                      std::optional<FilterDestination> editing = std::nullopt, QObject* parent = nullptr);

    // The filter a new one starts from: movies, every category, watch all,
    // newest added first.
    static MediaFilter newFilterDefaults();

    QString editingId() const { return editingId_; }
    void setEditingId(const QString& id);
    bool editing() const { return editing_.has_value(); }
    QString startFilter() const { return startFilter_; }
    // Unreadable text keeps the defaults.
    void setStartFilter(const QString& json);
    QString title() const;
    QString name() const { return name_; }
    // Any edit clears the name error.
    void setName(const QString& name);
    QString nameError() const { return nameError_; }
    QString kind() const;
    QString category() const;
    QVariantList categories() const;
    QString watch() const;
    QString sortField() const;
    QString sortLabel() const;
    QVariantList sortFields() const;
    bool descending() const { return filter_.sort.direction == SortDirection::desc; }
    bool saving() const { return saving_; }
    const MediaFilter& filter() const { return filter_; }

    // A kind change clears the category; the same kind keeps it.
    Q_INVOKABLE void setKind(const QString& kind);
    // "" for every category.
    Q_INVOKABLE void setCategory(const QString& category);
    Q_INVOKABLE void setWatch(const QString& watch);
    // Random draws a new seed each time it is chosen.
    Q_INVOKABLE void chooseSortField(const QString& field);
    // Flips the direction, except for a random sort.
    Q_INVOKABLE void toggleSortDirection();
    Q_INVOKABLE void save();

    // Microseconds since the epoch (the new filter's id, random seeds).
    void setMicrosClock(std::function<qint64()> micros) { micros_ = std::move(micros); }

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void changed();
    void saved(const QString& id);
    void saveFailed(const QString& message);

private:
    QCoro::Task<void> store(FilterDestination destination);
    void loadEditing();

    ProviderContainer* container_ = nullptr;
    QString editingId_;
    QString startFilter_;
    std::optional<FilterDestination> editing_;
    MediaFilter filter_ = newFilterDefaults();
    QString name_;
    QString nameError_;
    bool saving_ = false;
    std::function<qint64()> micros_;
    ProviderSubscription<AsyncValue<std::vector<NavDestination>>> destinationsSub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
