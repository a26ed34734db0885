/*
 * Builds the media source of an own server from the parts a TavroKit supplies. Building reads no
 * credentials: the first request makes the lazy transport run the loader, and the loaded
 * credentials decide between a peer and an HTTP transport. The client receives the same loader, a
 * saver, a way to flag the account, and a check on whether the sign-in is missing. That check and
 * the loader share one small state object, which lives as long as either of them.
 */
#include "player/core/sources/factories/source_factories.h"

namespace tavro {

namespace {

// The credentials-missing flag of one own-server object.
struct CredentialsState {
    bool missing = false;
};

// For callers that cannot go on without a kit; buildTavroSource instead tests for it itself and
// answers with detail::kindMissing.
std::shared_ptr<const TavroKit> requireTavroKit(const Ref& ref) {
    auto kit = ref.read(tavroKitProvider);
    if (!kit) throw SourceException(SourceErrorKind::unsupported, QStringLiteral("No own-server client in this build"));
    return kit;
}

// The parameters are taken by value because the coroutine uses them after suspending, when a
// caller's references could be gone. Without credentials it fails as unauthorized whether or not
// the account is flagged.
QCoro::Task<TavroCredentials> loadCredentials(Ref ref, Source source, std::shared_ptr<const TavroKit> kit,
                                              std::shared_ptr<SourceSecrets> secrets,
                                              std::shared_ptr<CredentialsState> state) {
    const std::optional<TavroCredentials> credentials = co_await kit->readCredentials(secrets, source.account);
    if (!credentials) {
        // Only a token that is really absent (not merely unreadable) means
        // that signing in again is needed.
        const std::optional<bool> present = co_await secrets->hasAccountToken(source.account);
        // An empty optional compares unequal to false, so an unknown answer skips this branch.
        // Writing !present would treat unknown as absent and flag the account.
        if (present == false) {
            state->missing = true;
            _flagReauth(ref, source);
        }
        throw SourceException(SourceErrorKind::unauthorized);
    }
    // Saving credentials does not reset the flag; the next successful load does it here.
    state->missing = false;
    co_return TavroCredentials(*credentials);
}

QCoro::Task<std::shared_ptr<TavroGqlTransport>> resolveTransport(Ref ref, TavroCredentialsLoader loader) {
    const TavroCredentials credentials = co_await loader();
    co_return tavroTransportFor(ref, credentials);
}

}  // namespace

std::shared_ptr<MediaSource> buildTavroSource(Ref ref, const Source& source) {
    const auto kit = ref.read(tavroKitProvider);
    if (!kit) return detail::kindMissing(source);
    const auto secrets = ref.read(sourceSecretsProvider);
    auto state = std::make_shared<CredentialsState>();

    // The lambda only forwards copies of its captures to the coroutine, so a running load does not
    // depend on the lambda staying alive.
    TavroCredentialsLoader loader = [ref, source, kit, secrets, state] {
        return loadCredentials(ref, source, kit, secrets, state);
    };
    auto transport = std::make_shared<_LazyTavroTransport>(ref, loader);
    const ProviderAccount account = source.account;
    auto client = buildTavroClient(
        ref, [state] { return state->missing; }, loader, [ref, source] { _flagReauth(ref, source); },
        [kit, secrets, account](TavroCredentials credentials) {
            return kit->writeCredentials(secrets, account, std::move(credentials));
        },
        transport);
    return kit->makeSource(ref, client, source);
}

std::shared_ptr<TavroClient> buildTavroClient(Ref ref, std::function<bool()> credentialsMissing,
                                              TavroCredentialsLoader loadCredentials,
                                              std::function<void()> reauthenticate,
                                              TavroCredentialsSaver saveCredentials,
                                              std::shared_ptr<TavroGqlTransport> transport) {
    const auto kit = requireTavroKit(ref);
    return kit->makeClient(TavroClientParts{kit->deviceProfile(ref), std::move(credentialsMissing),
                                            std::move(loadCredentials), std::move(reauthenticate),
                                            std::move(saveCredentials), std::move(transport)});
}

// A node address wins over a server address when both are stored, and an empty text counts as
// absent. With neither, the sign-in is unusable and the failure is unauthorized.
std::shared_ptr<TavroGqlTransport> tavroTransportFor(Ref ref, const TavroCredentials& credentials) {
    const auto kit = requireTavroKit(ref);
    if (credentials.nodeAddr && !credentials.nodeAddr->isEmpty()) return kit->peerTransport(ref, *credentials.nodeAddr);
    if (credentials.serverUrl && !credentials.serverUrl->isEmpty())
        return kit->httpTransport(ref.read(sourceHttpProvider), *credentials.serverUrl);
    throw SourceException(SourceErrorKind::unauthorized,
                          QStringLiteral("The stored sign-in names neither a server address nor a peer node"));
}

_LazyTavroTransport::_LazyTavroTransport(Ref ref, TavroCredentialsLoader loader)
    : transport_([ref, loader] { return resolveTransport(ref, loader); }) {}

QCoro::Task<Json> _LazyTavroTransport::send(QString query, Json variables, GqlOptions options) {
    // Only the shared future is touched before the first suspension; the rest
    // runs on the resolved transport.
    auto resolving = transport_.get();
    // The local pointer keeps the transport alive in the coroutine frame until its send has
    // finished.
    std::shared_ptr<TavroGqlTransport> transport = co_await std::move(resolving);
    co_return co_await transport->send(std::move(query), std::move(variables), std::move(options));
}

}  // namespace tavro
