#pragma once

// Searching every server of "All servers" as the user types: up to four
// rows of merged results (movies, shows, episodes, videos), each item once
// with its server named ("+N" when others hold it too), and the banner of
// servers that did not answer above them. When nothing was found, and every
// server that was asked failed, the banner says so above "Nothing found.".
//
//   AllServersSearchViewModel { id: search }
//   TextField { onTextChanged: search.query(text) }
//   // state: "idle", "loading", "error", "nothing", "results"
#include "player/core/browse/all_servers_views.h"
#include "player/core/sources/factories/source_status.h"
#include "player/foundation/state/provider_container.h"
#include "player/presentation/screens/browse/all_servers_banner_state.h"
#include "player/presentation/screens/browse/browse_view_model.h"
#include "player/presentation/widgets/browse/poster_list_model.h"

#include <QObject>
#include <QVariantList>

#include <array>
#include <optional>

namespace tavro {

class AllServersSearchViewModel : public BrowseViewModel {
    Q_OBJECT
    Q_PROPERTY(QString state READ state NOTIFY changed)
    Q_PROPERTY(QString hint READ hint NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
    Q_PROPERTY(QString signInText READ signInText NOTIFY changed)
    // {key, title, posters} of each section with results, in order.
    Q_PROPERTY(QVariantList sections READ sections NOTIFY changed)

public:
    explicit AllServersSearchViewModel(QObject* parent = nullptr);
    explicit AllServersSearchViewModel(ProviderContainer& container, QObject* parent = nullptr);
    ~AllServersSearchViewModel() override;

    QString state() const;
    QString hint() const;
    QString errorText() const;
    QString bannerText() const;
    QString signInText() const { return banner_.signInText(); }
    QVariantList sections() const;
    PosterListModel* section(MergedSection section) const { return rows_[static_cast<std::size_t>(section)]; }

    // Every change of the search field's text.
    Q_INVOKABLE void query(const QString& text);
    Q_INVOKABLE void retry();
    // The item at `index` of the section named `section`.
    Q_INVOKABLE void open(const QString& section, int index);
    Q_INVOKABLE void dismissBanner() { banner_.dismiss(); }
    Q_INVOKABLE void manageServers();

private:
    void start() override;
    void publish();
    const MergedResult<MergedSearch>* result() const;

    AllServersSearchState value_;
    int searchable_ = 0;
    AllServersBannerState banner_;
    std::array<PosterListModel*, 4> rows_{};
    ProviderSubscription<AllServersSearchState> searchSub_;
    ProviderSubscription<_IdentityList> sourcesSub_;
};

}  // namespace tavro
