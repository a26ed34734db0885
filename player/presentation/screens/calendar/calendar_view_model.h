#pragma once

// The release calendar of one source for its QML view: the timeline's rows
// with their heights and offsets (so the view places them without measuring),
// the month at the top of the view, today's offset, the month sheet's grid,
// and playing or opening an entry.
//
//   CalendarViewModel { sourceId: page.sourceId }
//   // state: "loading", "empty", "unsupported", "error", "content"
#include "player/domain/calendar_timeline.h"
#include "player/foundation/image_cache/artwork_image.h"
#include "player/foundation/state/provider_container.h"

#include <QDateTime>
#include <QObject>
#include <QQmlParserStatus>
#include <QSet>
#include <QVariantList>

#include <memory>
#include <optional>

namespace tavro {

class MediaSource;

class CalendarViewModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
    Q_PROPERTY(double totalExtent READ totalExtent NOTIFY rowsChanged)
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY rowsChanged)
    Q_PROPERTY(double textScale READ textScale WRITE setTextScale NOTIFY rowsChanged)
    Q_PROPERTY(QString monthLabel READ monthLabel NOTIFY changed)
    Q_PROPERTY(int sheetIndex READ sheetIndex NOTIFY sheetChanged)
    Q_PROPERTY(int sheetMonths READ sheetMonths NOTIFY sheetChanged)
    Q_PROPERTY(QString sheetTitle READ sheetTitle NOTIFY sheetChanged)
    Q_PROPERTY(QVariantList sheetWeeks READ sheetWeeks NOTIFY sheetChanged)
    Q_PROPERTY(QStringList weekdays READ weekdays CONSTANT)

public:
    explicit CalendarViewModel(QObject* parent = nullptr);
    ~CalendarViewModel() override;

    QString sourceId() const { return sourceId_.value; }
    void setSourceId(const QString& id);
    QString state() const { return state_; }
    QVariantList rows() const { return rows_; }
    double totalExtent() const;
    double width() const { return layout_.width; }
    // The content width, at most 720.
    void setWidth(double width);
    double textScale() const { return layout_.textScale; }
    void setTextScale(double scale);
    QString monthLabel() const;
    int sheetIndex() const { return sheetIndex_; }
    int sheetMonths() const { return static_cast<int>(months_.size()); }
    QString sheetTitle() const;
    QVariantList sheetWeeks() const;
    QStringList weekdays() const;

    // The offset of today's row (where the view opens), and of any date.
    Q_INVOKABLE double todayOffset() const;
    Q_INVOKABLE double offsetOfDay(const QString& isoDay) const;
    // The view scrolled: the month at its top follows.
    Q_INVOKABLE void scrolled(double offset);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void openEntry(const QString& itemId);
    Q_INVOKABLE void playEntry(const QString& itemId);
    // The month sheet: opens on the month shown; the arrows move through the
    // window's months.
    Q_INVOKABLE void openSheet();
    Q_INVOKABLE void moveSheet(int by);

    // A model made in C++ (tests) with a fixed clock.
    void startWith(ProviderContainer& container);
    void classBegin() override;
    void componentComplete() override;
    const std::optional<QDateTime>& visibleMonth() const { return visibleMonth_; }

Q_SIGNALS:
    void changed();
    void rowsChanged();
    void sheetChanged();
    void pushRequested(const QString& location);
    void toastRequested(const QString& text, const QString& kind);

private:
    void start();
    void rebuild();
    QDateTime now() const;
    const ItemSummary* entry(const QString& itemId) const;

    ProviderContainer* container_ = nullptr;
    SourceId sourceId_;
    bool started_ = false;
    QString state_ = QStringLiteral("loading");
    std::vector<ItemSummary> entries_;
    TimelineLayout layout_{720, 1.0};
    std::optional<TimelineGeometry> geometry_;
    QVariantList rows_;
    std::optional<QDateTime> visibleMonth_;
    std::vector<QDateTime> months_;
    int sheetIndex_ = 0;
    std::shared_ptr<MediaSource> source_;
    QHash<QString, ArtworkSource> artwork_;
    QSet<QString> artworkAsked_;
    ProviderSubscription<std::shared_ptr<MediaSource>> sourceSub_;
    ProviderSubscription<AsyncValue<std::vector<ItemSummary>>> calendarSub_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
