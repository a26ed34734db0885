#pragma once

// The page of one film: its controller's view as the page shows it.
#include "player/core/detail/detail_controllers.h"
#include "player/presentation/screens/detail/detail_page_model.h"

namespace tavro {

class MovieDetailModel : public DetailPageModel {
    Q_OBJECT

public:
    explicit MovieDetailModel(QObject* parent = nullptr);

    void retry() override;
    void toggleWatched() override;
    void toggleFavorite() override;
    void openInfo() override;

    // The view shown now (tests).
    const std::optional<MovieView>& view() const { return view_; }

protected:
    void begin() override;

private:
    void playFile(const MediaFile& file) override;
    void show(const MovieView& view);

    std::optional<MovieView> view_;
    ProviderSubscription<AsyncValue<MovieView>> movieSub_;
};

}  // namespace tavro
