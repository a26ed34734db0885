#pragma once

// The items of a poster grid, list or rail as a Qt model. Artwork is resolved
// through the item's source the first time a view asks for it (at 400 px),
// and the row is updated when the address is known.
//
//   PosterListModel model;
//   model.setSource(source);          // the source that resolves artwork
//   model.setItems(page.items);       // keeps resolved artwork of unchanged items
//   // roles: itemId, sourceId, title, caption, kind, artwork (ArtworkSource), playable, watched, progress,
//   // unwatchedCount (of a show or season not watched; 0 otherwise)
//
// A row of several sources (All servers) resolves each item through its own
// source: `setSources(lookup)`.
#include "player/domain/item_detail.h"
#include "player/domain/media_source.h"
#include "player/foundation/image_cache/artwork_image.h"

#include <QAbstractListModel>
#include <QHash>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tavro {

class PosterListModel : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        ItemIdRole = Qt::UserRole + 1,
        TitleRole,
        CaptionRole,
        KindRole,
        ArtworkRole,
        PlayableRole,
        WatchedRole,
        ProgressRole,
        SourceIdRole,
        UnwatchedCountRole,
    };

    static constexpr int artworkWidth = 400;

    explicit PosterListModel(QObject* parent = nullptr);
    ~PosterListModel() override;

    void setSource(std::shared_ptr<MediaSource> source);
    using SourceLookup = std::function<std::shared_ptr<MediaSource>(const SourceId&)>;
    void setSources(SourceLookup lookup);
    // The artwork a cell shows (default: the poster) and the width asked for.
    using ArtworkPick = std::function<std::optional<ArtworkRef>(const ItemSummary&)>;
    void setArtworkPick(ArtworkPick pick, int width = artworkWidth);
    // The caption under each poster (default: captionOf).
    void setCaption(std::function<QString(const ItemSummary&)> caption) { caption_ = std::move(caption); }
    // The title line (default: the item's title).
    void setTitle(std::function<QString(const ItemSummary&)> title) { title_ = std::move(title); }
    void setItems(std::vector<ItemSummary> items);
    // What the title and caption functions give has changed for every row.
    void labelsChanged();
    const std::vector<ItemSummary>& items() const { return items_; }
    int count() const { return static_cast<int>(items_.size()); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    // The caption under a poster: the item's subtitle, else its year.
    static QString captionOf(const ItemSummary& item);
    // Movies, episodes and videos play; shows, seasons and folders open.
    static bool isPlayable(const ItemSummary& item);

Q_SIGNALS:
    void countChanged();

private:
    void resolve(int row) const;
    std::shared_ptr<MediaSource> sourceFor(const ItemSummary& item) const;
    std::optional<ArtworkRef> artworkOf(const ItemSummary& item) const;
    static QString artworkKey(const ItemSummary& item, const ArtworkRef& ref);

    std::vector<ItemSummary> items_;
    std::shared_ptr<MediaSource> source_;
    SourceLookup lookup_;
    ArtworkPick pick_;
    int width_ = artworkWidth;
    // Changes whenever the sources change: answers of older lookups are dropped.
    std::uint64_t generation_ = 0;
    std::function<QString(const ItemSummary&)> caption_ = &PosterListModel::captionOf;
    std::function<QString(const ItemSummary&)> title_;
    // Resolved artwork by source and artwork reference (invalid: none).
    mutable QHash<QString, ArtworkSource> artwork_;
    mutable QSet<QString> pending_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace tavro
