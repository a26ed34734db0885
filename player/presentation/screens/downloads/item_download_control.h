#pragma once

// The download button of one item on a page (a film, an episode card, the
// hero episode of a show, a generic item): whether the page offers it,
// whether the item is downloaded, and the press that starts a download.
// The page that owns it fills it from its view:
//
//   download_->setItem(container, offered ? std::optional(ref) : std::nullopt,
//                      movieDownloadMetadata(view));
//
// The downloaded state is answered once per item (as the provider is), so a
// download that finishes while the page is shown shows on the next visit.
#include "player/domain/download_request.h"
#include "player/foundation/state/async_value.h"
#include "player/foundation/state/provider_container.h"

#include <QObject>

#include <functional>
#include <optional>

namespace tavro {

class ItemDownloadControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool offered READ offered NOTIFY changed)
    Q_PROPERTY(bool downloaded READ downloaded NOTIFY changed)

public:
    using Toast = std::function<void(QString, QString)>;
    // `page` is what must still be shown when an awaited step ends; `toast`
    // gets (text, kind); without one, toastRequested() does.
    ItemDownloadControl(QObject* page, Toast toast, QObject* parent = nullptr);

    bool offered() const { return item_.has_value(); }
    bool downloaded() const { return downloaded_; }
    const std::optional<ItemRef>& item() const { return item_; }

    // None: the page offers no download of this item.
    void setItem(ProviderContainer& container, std::optional<ItemRef> item, DownloadMetadata metadata);

    // The quality dialog, then the download (an item already downloaded only
    // says so).
    Q_INVOKABLE void start();

Q_SIGNALS:
    void changed();
    void toastRequested(const QString& text, const QString& kind);

private:
    QObject* page_;
    Toast toast_;
    ProviderContainer* container_ = nullptr;
    std::optional<ItemRef> item_;
    DownloadMetadata metadata_;
    bool downloaded_ = false;
    ProviderSubscription<AsyncValue<bool>> downloadedSub_;
};

}  // namespace tavro
