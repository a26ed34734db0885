#pragma once

// What the film and show pages share, for their QML views: the route's item,
// the page state (loading, error, content), the hero (title, year, artwork,
// play control), the tag column, the action row, the cast and the similar
// titles, and the page's actions. MovieDetailModel and ShowDetailModel fill
// it from their controllers.
//
//   MovieDetailModel { sourceId: page.sourceId; itemId: page.itemId }
//   // state: "loading", "error", "content"
#include "player/core/theme/ambient_tint/ambient_tint.h"
#include "player/domain/detail_view.h"
#include "player/foundation/state/observed_value.h"
#include "player/foundation/image_cache/artwork_image.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/screens/downloads/item_download_control.h"
#include "player/presentation/widgets/browse/freshness_state.h"
#include "player/presentation/widgets/browse/poster_list_model.h"
#include "player/presentation/widgets/play_buttons/smart_play_model.h"

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>

namespace tavro {

class MediaSource;

class DetailPageModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY changed)
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY changed)
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString overview READ overview NOTIFY changed)
    Q_PROPERTY(QString description READ description NOTIFY changed)
    Q_PROPERTY(QStringList tags READ tags NOTIFY changed)
    Q_PROPERTY(QString ratingText READ ratingText NOTIFY changed)
    Q_PROPERTY(tavro::ArtworkSource backdrop READ backdrop NOTIFY artworkChanged)
    Q_PROPERTY(tavro::ArtworkSource poster READ poster NOTIFY artworkChanged)
    Q_PROPERTY(QVariantList cast READ cast NOTIFY changed)
    Q_PROPERTY(bool watched READ watched NOTIFY changed)
    Q_PROPERTY(bool favorite READ favorite NOTIFY changed)
    Q_PROPERTY(bool showWatched READ showWatched NOTIFY changed)
    Q_PROPERTY(bool showFavorite READ showFavorite NOTIFY changed)
    Q_PROPERTY(bool hasInfo READ hasInfo NOTIFY changed)
    Q_PROPERTY(bool hasTrailer READ hasTrailer NOTIFY changed)
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY changed)
    Q_PROPERTY(bool resume READ resume NOTIFY changed)
    Q_PROPERTY(QString watchedCaption READ watchedCaption NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
    Q_PROPERTY(QString progressCaption READ progressCaption NOTIFY changed)
    Q_PROPERTY(QString badge READ badge NOTIFY changed)
    Q_PROPERTY(tavro::SmartPlayModel* play READ play CONSTANT)
    Q_PROPERTY(tavro::PosterListModel* similar READ similar CONSTANT)
    Q_PROPERTY(tavro::ItemDownloadControl* download READ download CONSTANT)
    Q_PROPERTY(double windowWidth READ windowWidth WRITE setWindowWidth NOTIFY changed)
    // The page's own colours from its backdrop; without them (no artwork, the
    // tint still loading or failed) the page keeps the enclosing tint.
    // The source lets this title's match be corrected (a file source).
    Q_PROPERTY(bool canFixMatch READ canFixMatch NOTIFY changed)
    Q_PROPERTY(bool hasTint READ hasTint NOTIFY tintChanged)
    Q_PROPERTY(tavro::FreshnessState* freshness READ freshness CONSTANT)
    Q_PROPERTY(QColor tintGround READ tintGround NOTIFY tintChanged)
    Q_PROPERTY(QColor tintSurface READ tintSurface NOTIFY tintChanged)

public:
    explicit DetailPageModel(QObject* parent = nullptr);
    ~DetailPageModel() override;

    QString sourceId() const { return ref_.sourceId.value; }
    void setSourceId(const QString& id);
    QString itemId() const { return ref_.id; }
    void setItemId(const QString& id);
    QString kind() const { return toName(ref_.kind); }
    void setKind(const QString& kind);
    const ItemRef& ref() const { return ref_; }

    QString state() const { return state_; }
    QString errorTitle() const { return errorTitle_; }
    QString errorText() const { return errorText_; }
    QString title() const { return title_; }
    QString subtitle() const { return subtitle_; }
    QString overview() const { return overview_; }
    QString description() const { return description_; }
    QStringList tags() const { return tags_; }
    QString ratingText() const { return ratingText_; }
    ArtworkSource backdrop() const { return backdrop_; }
    ArtworkSource poster() const { return poster_; }
    QVariantList cast() const { return cast_; }
    bool watched() const { return watched_; }
    bool favorite() const { return favorite_; }
    bool showWatched() const { return features_.contains(DetailFeature::watched); }
    bool showFavorite() const { return features_.contains(DetailFeature::favorite); }
    bool hasInfo() const { return hasInfo_; }
    bool hasTrailer() const { return trailerUrl_.has_value(); }
    bool canPlay() const { return canPlay_; }
    bool resume() const { return resume_; }
    QString watchedCaption() const { return watchedCaption_; }
    double progress() const { return progress_; }
    QString progressCaption() const { return progressCaption_; }
    QString badge() const { return badge_; }
    SmartPlayModel* play() const { return play_; }
    PosterListModel* similar() const { return similar_; }
    // The action row's download button: the film, or the show's chosen episode.
    ItemDownloadControl* download() const { return download_; }
    double windowWidth() const { return windowWidth_; }
    void setWindowWidth(double width);
    bool canFixMatch() const;
    bool hasTint() const { return tint_.has_value(); }
    FreshnessState* freshness() const { return freshness_; }
    QColor tintGround() const { return tint_ ? QColor::fromRgba(tint_->ground) : QColor(); }
    QColor tintSurface() const { return tint_ ? QColor::fromRgba(tint_->surface) : QColor(); }

    Q_INVOKABLE virtual void retry() = 0;
    Q_INVOKABLE virtual void toggleWatched() = 0;
    Q_INVOKABLE virtual void toggleFavorite() = 0;
    // The media-info sheet of the page's playable item.
    Q_INVOKABLE virtual void openInfo() = 0;
    Q_INVOKABLE void openTrailer();
    // Opens the fix-match sheet; once it changed the match, recheck.
    Q_INVOKABLE void fixMatch();
    // After a changed match: leaves the page when the item moved to another id.
    Q_INVOKABLE void recheckAfterFixMatch();
    Q_INVOKABLE void openSimilar(int index);
    Q_INVOKABLE void playSimilar(int index);

    void classBegin() override;
    void componentComplete() override;
    // A model made in C++ (tests): the container is given, the page starts.
    void startWith(ProviderContainer& container);

    // "2h 5m remaining" / "45m remaining"; empty under a second or without a
    // duration.
    static QString remainingCaption(const Progress& progress);

Q_SIGNALS:
    void changed();
    void artworkChanged();
    void tintChanged();
    // A location to push over this page.
    void pushRequested(const QString& location);
    void toastRequested(const QString& text, const QString& kind);
    // The media-info sheet of an item.
    void mediaInfoRequested(const QString& sourceId, const QString& kind, const QString& itemId);
    void fixMatchRequested(const QString& sourceId, const QString& kind, const QString& itemId, const QString& title);
    // The page's item is gone from under its id: pop the page.
    void leaveRequested();

protected:
    // Starts watching the page's providers (the container and ref are set).
    virtual void begin() = 0;
    ProviderContainer& container() const { return *container_; }
    std::shared_ptr<MediaSource> source() const { return source_; }
    std::weak_ptr<bool> life() const { return alive_; }

    void showLoading();
    void showError(const QString& title, std::exception_ptr error);
    // The hero's artwork, resolved through the source (a backdrop and a poster
    // at their own widths); an unchanged art is not asked for again.
    void setArtwork(const std::optional<SourceArt>& backdrop, const std::optional<SourceArt>& poster);
    void setCastOf(const std::vector<CastView>& cast);
    void watchSimilar(const ItemRef& ref);
    // The play control over these files.
    void setFiles(const std::vector<MediaFile>& files);
    void reportWriteFailure(QCoro::Task<void> write, bool watchedWrite);
    // A failed write toasts `failureToast` (none when empty) while the page lives.
    void reportWriteFailure(QCoro::Task<void> write, QString failureToast);

    QString state_ = QStringLiteral("loading");
    QString errorTitle_;
    QString errorText_;
    QString title_;
    QString subtitle_;
    QString overview_;
    QString description_;
    QStringList tags_;
    QString ratingText_;
    QVariantList cast_;
    std::vector<CastView> castViews_;
    bool watched_ = false;
    bool favorite_ = false;
    bool hasInfo_ = false;
    bool canPlay_ = false;
    bool resume_ = false;
    QString watchedCaption_;
    double progress_ = -1;
    QString progressCaption_;
    QString badge_;
    std::optional<QString> trailerUrl_;
    DetailFeatures features_;

private:
    virtual void playFile(const MediaFile& file) = 0;

    ProviderContainer* container_ = nullptr;
    ItemRef ref_;
    bool started_ = false;
    double windowWidth_ = 1280;
    std::shared_ptr<MediaSource> source_;
    ProviderSubscription<std::shared_ptr<MediaSource>> sourceSub_;
    ProviderSubscription<AsyncValue<std::vector<ItemSummary>>> similarSub_;
    std::optional<SourceArt> backdropArt_;
    std::optional<SourceArt> posterArt_;
    ArtworkSource backdrop_;
    ArtworkSource poster_;
    void followTint();
    void retint();
    ObservedValue<TavroPalette> palette_;
    ObservedValue<AsyncValue<std::optional<AmbientTintColors>>> backdropTint_;
    std::optional<AmbientTintColors> tint_;
    FreshnessState* freshness_;
    bool tintFollowed_ = false;
    std::shared_ptr<const std::vector<MediaFile>> files_;
    SmartPlayModel* play_;
    PosterListModel* similar_;
    ItemDownloadControl* download_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
