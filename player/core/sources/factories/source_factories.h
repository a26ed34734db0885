#pragma once

// One media-source object per source id: built on first read, kept while the
// id stays in the source list (record changes keep it), registered with the
// reconnector, and detached and disposed when the id leaves the list or the
// entry is invalidated (before its successor is built).
//
// The builder chosen by the account's kind wires the kind's client (through
// its kit, source_kind_kits.h) to the source HTTP layer, the connection
// holders, the stored secrets and the registry.
#include "player/core/sources/factories/source_kind_kits.h"
#include "player/core/sources/source_selection.h"

#include <functional>
#include <map>
#include <memory>

namespace tavro {

// The one place where media-source objects are built. The Ref is the one of
// the object's provider entry: it stays mounted until the entry is rebuilt or
// disposed.
using MediaSourceBuilder = std::function<std::shared_ptr<MediaSource>(Ref, const Source&)>;

// Dispatches on the account's kind (own server and file sources included).
// None when the kind's kit is not plugged in (logged).
std::shared_ptr<MediaSource> buildThirdPartySource(Ref ref, const Source& source);

// False only for a file source whose library storage did not open.
bool canBuildSource(Ref ref, const Source& source);

extern const Provider<MediaSourceBuilder> mediaSourceBuilderProvider;

std::shared_ptr<MediaSource> _buildMediaSourceEntry(Ref ref, const SourceId& id);

// The media-source object of a source id; null when the id is not in the
// source list or no object can be built for it.
extern const ProviderFamily<Provider<std::shared_ptr<MediaSource>>, SourceId> mediaSourceProvider;

// Flags the source's account for a new sign-in, unless the Ref's entry was
// rebuilt or disposed since. Nothing is awaited; a failure is logged.
void _flagReauth(const Ref& ref, const Source& source);

// A token loaded once and shared: callers that arrive while a load runs join
// it, a successful load is kept for the object's life, a failed one is
// forgotten so that the next call loads again.
class _CachedSecret {
public:
    using Loader = std::function<QCoro::Task<std::optional<QString>>()>;

    explicit _CachedSecret(Loader loader) : future_(std::move(loader)) {}

    QCoro::Task<std::optional<QString>> call() { return future_.get(); }
    void clear() { future_.reset(); }

private:
    SharedFuture<std::optional<QString>> future_;
};

// ---- Kind builders ---------------------------------------------------------

namespace detail {
// Logs that the source's kind has no client in this build; answers null.
std::shared_ptr<MediaSource> kindMissing(const Source& source);
}  // namespace detail

std::shared_ptr<MediaSource> _jellyfin(Ref ref, const Source& source);
std::shared_ptr<MediaSource> _plex(Ref ref, const Source& source);
std::shared_ptr<MediaSource> _stash(Ref ref, const Source& source);

// The connections to race next for a Jellyfin server, read from the server's
// public information at the adopted address (or the first stored one); a
// changed list is written back into the account's record.
QCoro::Task<std::vector<ServerConnection>> _rediscoverJellyfin(Ref ref, Source source,
                                                               std::shared_ptr<const JellyfinKit> kit,
                                                               std::shared_ptr<SourceHttp> http,
                                                               std::function<std::optional<QUrl>()> adopted);

// Plex account-service fetches in flight, one per account profile
// ("<account>/<profile>"); an entry exists only while its fetch runs.
struct PlexRediscoveries {
    std::map<QString, std::shared_ptr<SingleFlight<PlexResources>>> pending;
};

extern const Provider<std::shared_ptr<PlexRediscoveries>> _plexRediscoveriesProvider;

// What a Plex source's rediscovery needs, read once when it is built.
struct PlexContext {
    std::shared_ptr<const PlexKit> kit;
    std::shared_ptr<SourceHttp> http;
    std::shared_ptr<SourceSecrets> secrets;
    ClientIdentityFuture identity;
    std::shared_ptr<PlexRediscoveries> rediscoveries;
    QUrl accountService;
};

QCoro::Task<std::vector<ServerConnection>> _rediscoverPlex(Ref ref, Source source, PlexContext context);
// The account's servers at the account service; writes them into the record
// while the profile is still the account's active one.
QCoro::Task<PlexResources> _fetchPlexResources(Ref ref, Source source, PlexContext context);

// ---- Own server ------------------------------------------------------------

std::shared_ptr<MediaSource> buildTavroSource(Ref ref, const Source& source);

// Adds the device-profile getter and constructs the own-server client.
std::shared_ptr<TavroClient> buildTavroClient(Ref ref, std::function<bool()> credentialsMissing,
                                              TavroCredentialsLoader loadCredentials,
                                              std::function<void()> reauthenticate,
                                              TavroCredentialsSaver saveCredentials,
                                              std::shared_ptr<TavroGqlTransport> transport);

// The real transport for stored credentials: the peer link when they carry a
// node address, else HTTP to the server URL. Fails when they carry neither.
std::shared_ptr<TavroGqlTransport> tavroTransportFor(Ref ref, const TavroCredentials& credentials);

// Resolves the real transport on the first request and keeps it for the
// object's life; a failed resolution is retried by the next request.
class _LazyTavroTransport : public TavroGqlTransport {
public:
    _LazyTavroTransport(Ref ref, TavroCredentialsLoader loader);

    QCoro::Task<Json> send(QString query, Json variables, GqlOptions options = {}) override;

private:
    SharedFuture<std::shared_ptr<TavroGqlTransport>> transport_;
};

}  // namespace tavro
