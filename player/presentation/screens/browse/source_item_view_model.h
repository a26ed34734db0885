#pragma once

// The page of an item that has no detail page of its own (a plain video, a
// folder): its backdrop (else its poster), title, a one-line summary, Play
// or Resume, the watched mark where the source keeps one, the overview,
// genres and people, and for a folder its children, each opening its own
// page.
//
//   SourceItemViewModel { sourceId: page.sourceId; kind: page.kind; itemId: page.itemId }
//   // state: "loading", "error", "item"; childState: "loading", "error", "items" (folders)
#include "player/domain/item_detail.h"
#include "player/domain/media_source.h"
#include "player/domain/playback_sequence.h"
#include "player/foundation/image_cache/artwork_image.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/screens/downloads/item_download_control.h"
#include "player/presentation/screens/browse/browse_view_model.h"

#include <QObject>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace tavro {

class SourceItemViewModel : public BrowseViewModel {
    Q_OBJECT
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY changed)
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(QString itemId READ itemId WRITE setItemId NOTIFY changed)
    // The playback sequence of the route's query, if any.
    Q_PROPERTY(QVariantMap sequence READ sequence WRITE setSequence NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool errorUnauthorized READ errorUnauthorized NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(QString summaryLine READ summaryLine NOTIFY changed)
    Q_PROPERTY(QString overview READ overview NOTIFY changed)
    Q_PROPERTY(QString genres READ genres NOTIFY changed)
    Q_PROPERTY(QString people READ people NOTIFY changed)
    Q_PROPERTY(tavro::ArtworkSource backdrop READ backdrop NOTIFY artworkChanged)
    Q_PROPERTY(bool canPlay READ canPlay NOTIFY changed)
    Q_PROPERTY(bool resumes READ resumes NOTIFY changed)
    Q_PROPERTY(bool canMarkWatched READ canMarkWatched NOTIFY changed)
    Q_PROPERTY(bool watched READ watched NOTIFY changed)
    // A video whose source lets this item's match be edited.
    Q_PROPERTY(bool canFixMatch READ canFixMatch NOTIFY changed)
    Q_PROPERTY(bool folder READ folder NOTIFY changed)
    Q_PROPERTY(QString childState READ childState NOTIFY changed)
    Q_PROPERTY(QString childErrorText READ childErrorText NOTIFY changed)
    // {id, key, title, subtitle, watched} of each child of a folder.
    Q_PROPERTY(QVariantList children READ children NOTIFY changed)
    Q_PROPERTY(tavro::ItemDownloadControl* download READ download CONSTANT)

public:
    explicit SourceItemViewModel(QObject* parent = nullptr);
    SourceItemViewModel(ProviderContainer& container, const ItemRef& ref,
                        std::optional<PlaybackSequence> sequence = std::nullopt, QObject* parent = nullptr);
    ~SourceItemViewModel() override;

    QString sourceId() const { return ref_.sourceId.value; }
    void setSourceId(const QString& id);
    QString kind() const { return toName(ref_.kind); }
    void setKind(const QString& kind);
    QString itemId() const { return ref_.id; }
    void setItemId(const QString& id);
    QVariantMap sequence() const;
    void setSequence(const QVariantMap& query);

    QString state() const;
    QString errorText() const;
    bool errorUnauthorized() const;
    QString title() const;
    // Subtitle, year, runtime and rating, those present, joined by " · ".
    QString summaryLine() const;
    QString overview() const;
    QString genres() const;
    // The first eight names.
    QString people() const;
    ArtworkSource backdrop() const { return backdrop_; }
    bool canPlay() const;
    bool resumes() const;
    bool canMarkWatched() const { return watchedFacet() != nullptr; }
    bool watched() const;
    bool canFixMatch() const;
    bool folder() const { return ref_.kind == ItemKind::folder; }
    QString childState() const;
    QString childErrorText() const;
    QVariantList children() const;

    // Offered while the source downloads this item.
    ItemDownloadControl* download() const { return download_; }

    Q_INVOKABLE void play();
    Q_INVOKABLE void toggleWatched();
    Q_INVOKABLE void retry();
    Q_INVOKABLE void retryChildren();
    Q_INVOKABLE void openChild(int index);
    Q_INVOKABLE void signInAgain();
    // The player closed: the item's watch state is read again.
    Q_INVOKABLE void playerClosed();
    // Opens the fix-match sheet (`fixMatchRequested`).
    Q_INVOKABLE void fixMatch();
    // The sheet changed the match: the item is read again, and when it no
    // longer lives under its id the page leaves (`leaveRequested`). A found
    // item refreshes through the source's own invalidation.
    Q_INVOKABLE void recheckAfterFixMatch();

Q_SIGNALS:
    void artworkChanged();
    void toastRequested(const QString& message);
    void fixMatchRequested(const QString& sourceId, const QString& kind, const QString& itemId, const QString& title);
    // The item moved to another id: the page closes.
    void leaveRequested();

private:
    void start() override;
    WatchedState* watchedFacet() const;
    const ItemDetail* detail() const;
    QCoro::Task<void> writeWatched(bool watched);
    QCoro::Task<void> resolveBackdrop(std::shared_ptr<MediaSource> source, ArtworkRef ref);

    ItemRef ref_;
    std::optional<PlaybackSequence> sequence_;
    std::shared_ptr<MediaSource> source_;
    std::optional<AsyncValue<ItemDetail>> item_;
    std::optional<AsyncValue<std::vector<ItemSummary>>> children_;
    std::optional<ArtworkRef> backdropRef_;
    ArtworkSource backdrop_;
    ProviderSubscription<std::shared_ptr<MediaSource>> sourceSub_;
    ProviderSubscription<AsyncValue<ItemDetail>> itemSub_;
    ProviderSubscription<AsyncValue<std::vector<ItemSummary>>> childrenSub_;
    ItemDownloadControl* download_ = new ItemDownloadControl(this, {}, this);
};

}  // namespace tavro
