#pragma once

// The fix-match sheet's state: the title and year searched for, the
// candidates found, the failure shown, and the pick that sets (or removes)
// the match. Every search and pick bumps a generation; an answer for an
// older one is dropped, so two quick searches show only the second and a
// pick made while a search runs ignores that search.
//
//   FixMatchModel { sourceId: ...; kind: "movie"; itemId: ...; title: "Alien" }
//   onFinished: changed => ...   // true once a pick succeeded
#include "player/domain/item_detail.h"
#include "player/domain/media_track.h"
#include "player/foundation/image_cache/artwork_image.h"
#include "player/foundation/state/provider_container.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QVariantList>

#include <QCoro/QCoroTask>

#include <memory>
#include <vector>

namespace tavro {

class MediaSource;

class FixMatchModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY changed)
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY changed)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY changed)
    Q_PROPERTY(QString year READ year WRITE setYear NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    // {"id", "title", "year" (text, empty without one), "poster" (ArtworkSource)}
    Q_PROPERTY(QVariantList results READ results NOTIFY changed)
    Q_PROPERTY(bool noResults READ noResults NOTIFY changed)

public:
    explicit FixMatchModel(QObject* parent = nullptr);
    ~FixMatchModel() override;

    QString sourceId() const { return ref_.sourceId.value; }
    void setSourceId(const QString& id);
    QString kind() const { return toName(ref_.kind); }
    void setKind(const QString& kind);
    QString itemId() const { return ref_.id; }
    void setItemId(const QString& id);
    QString title() const { return title_; }
    void setTitle(const QString& title);
    QString year() const { return year_; }
    void setYear(const QString& year);
    bool busy() const { return busy_; }
    QString failure() const { return failure_; }
    QVariantList results() const;
    bool noResults() const { return results_ && results_->empty() && failure_.isEmpty(); }

    // Searches for the trimmed title (nothing for an empty one) and the
    // year when the year field holds a whole number.
    Q_INVOKABLE void search();
    Q_INVOKABLE void pick(int index);
    Q_INVOKABLE void unmatch();

    void classBegin() override;
    void componentComplete() override;
    // A model made in C++ (tests): the container is given and the sheet opens.
    void startWith(ProviderContainer& container);

Q_SIGNALS:
    void changed();
    // The match was changed; the sheet closes with true.
    void finished(bool changed);

private:
    QCoro::Task<void> runSearch(QString query, std::optional<int> year, int generation);
    QCoro::Task<void> runPick(std::optional<TmdbCandidate> candidate, int generation);
    void resolvePosters(int generation);
    void fail(std::exception_ptr error);

    ProviderContainer* container_ = nullptr;
    std::shared_ptr<MediaSource> source_;
    ItemRef ref_;
    QString title_;
    QString year_;
    bool busy_ = false;
    bool started_ = false;
    QString failure_;
    std::optional<std::vector<TmdbCandidate>> results_;
    QHash<qint64, ArtworkSource> posters_;
    int generation_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
