#pragma once

// Searching one source: the field's text goes to the source's search (400 ms
// after the last change), the results show as posters that the kind chips
// narrow to movies, shows or episodes.
//
//   SourceSearchViewModel { sourceId: page.sourceId; initialText: page.q }
//   // state: "unsupported", "idle", "loading", "results", "nothing", "error"
#include "player/core/browse/source_search.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/screens/browse/browse_view_model.h"
#include "player/presentation/widgets/browse/poster_list_model.h"

#include <QObject>

#include <memory>

namespace tavro {

class SourceSearchViewModel : public BrowseViewModel {
    Q_OBJECT
    Q_PROPERTY(QString sourceId READ sourceId WRITE setSourceId NOTIFY changed)
    Q_PROPERTY(QString initialText READ initialText WRITE setInitialText NOTIFY changed)
    Q_PROPERTY(QString state READ state NOTIFY changed)
    // 0 all, 1 movies, 2 shows, 3 episodes
    Q_PROPERTY(int kind READ kind WRITE setKind NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(bool errorUnauthorized READ errorUnauthorized NOTIFY changed)
    Q_PROPERTY(tavro::PosterListModel* posters READ posters CONSTANT)

public:
    explicit SourceSearchViewModel(QObject* parent = nullptr);
    SourceSearchViewModel(ProviderContainer& container, const SourceId& sourceId, const QString& initialText = {},
                          QObject* parent = nullptr);
    ~SourceSearchViewModel() override;

    QString sourceId() const { return sourceId_.value; }
    void setSourceId(const QString& id);
    QString initialText() const { return initialText_; }
    void setInitialText(const QString& text);
    QString state() const;
    int kind() const { return static_cast<int>(kind_); }
    void setKind(int kind);
    QString errorText() const;
    bool errorUnauthorized() const;
    PosterListModel* posters() const { return posters_; }

    // Every change of the field.
    Q_INVOKABLE void setText(const QString& text);
    Q_INVOKABLE void retry();
    Q_INVOKABLE void open(int index);
    Q_INVOKABLE void play(int index);

private:
    void start() override;
    void publish();
    bool searchable() const;
    std::optional<PlaybackSequence> sequenceFor(int index, const ItemSummary& item) const;

    SourceId sourceId_;
    QString initialText_;
    SearchKindFilter kind_ = SearchKindFilter::all;
    std::shared_ptr<MediaSource> source_;
    SearchState search_;
    PosterListModel* posters_;
    ProviderSubscription<std::shared_ptr<MediaSource>> sourceSub_;
    ProviderSubscription<SearchState> searchSub_;
};

}  // namespace tavro
