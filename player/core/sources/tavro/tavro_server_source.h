#pragma once

// The own server as a media source: its two libraries, browse pages
// (connection pages and flat listings), item details, children, artwork and
// the finished files of server download jobs, all through one TavroClient.
// Its optional facets are added by the facets module.
#include "player/core/p2p/media_proxy.h"
#include "player/core/sources/tavro/tavro_source.h"
#include "player/domain/download_plan.h"

#include <functional>

namespace tavro {

using MediaProxyGetter = std::function<std::shared_ptr<MediaProxy>()>;

class TavroServerSource : public TavroSource, public std::enable_shared_from_this<TavroServerSource> {
public:
    TavroServerSource(std::shared_ptr<TavroClient> client, MediaProxyGetter proxy, Source source);

    const Source& source() const override { return source_; }
    SourceCapabilities capabilities() const override;
    const SourceStatusNotifier& statusListenable() const override { return client_->connectionStatus(); }
    QCoro::Task<ConnectionCheckResult> checkConnection(bool refetch) override;
    QCoro::Task<std::vector<Library>> libraries() override;
    QCoro::Task<Page<ItemSummary>> browse(LibraryRef library, BrowseQuery query,
                                          std::optional<Cursor> cursor = std::nullopt) override;
    QCoro::Task<ItemDetail> item(ItemRef ref) override;
    QCoro::Task<Page<ItemSummary>> children(ItemRef ref, std::optional<Cursor> cursor = std::nullopt) override;
    QCoro::Task<std::optional<ArtworkRequest>> artwork(ArtworkRef ref, int width) override;
    void dispose() override;

    std::shared_ptr<TavroClient> client() const override { return client_; }
    std::shared_ptr<TavroSubtitleOperations> subtitleOperations(const ItemRef& item,
                                                                const QString& fileId) const override;

    // The finished file of a server download job.
    QCoro::Task<DirectFile> _file(QString jobId);

protected:
    // The data map of one operation.
    QCoro::Task<Json> _q(const gql::GqlDocument& document, Json variables);
    // The root field of the answer as an object; notFound otherwise.
    QCoro::Task<Json> _payload(const gql::GqlDocument& document, Json variables, QString rootField);
    QCoro::Task<Json> _show(QString showId);
    QCoro::Task<Page<ItemSummary>> _flatPage(const gql::GqlDocument& document, const gql::GqlDocument& fallback,
                                             QString rootField, Json variables, std::optional<Cursor> cursor,
                                             int pageSize);
    // The proxy base of a peer-linked server (the proxy holds a target for this source).
    QCoro::Task<QString> _proxyBase(TavroCredentials credentials);

    std::shared_ptr<TavroClient> client_;
    MediaProxyGetter proxy_;
    Source source_;
    bool proxyInUse_ = false;
    bool disposed_ = false;
};

// The request of an artwork reference that is an absolute http(s) URL
// without user information; none otherwise.
std::optional<ArtworkRequest> absoluteArtworkRequest(const SourceId& sourceId, const ArtworkRef& ref, int width);
// The file name of a hosted poster path ("/generated/posters/<name>").
std::optional<QString> _hostedPosterFile(const QString& path);

}  // namespace tavro
