/*
 * Loads an own-server client's credentials in a future provider and flattens the outcome to a
 * plain bool for callers that cannot wait.
 */
#include "player/core/sources/tavro/source_via_p2p.h"

#include "player/core/sources/tavro/tavro_source.h"

namespace tavro {

QCoro::Task<bool> _sourceViaP2p(Ref ref, SourceId id) {
    auto source = ref.watch(mediaSourceProvider(id));
    auto* tavro = dynamic_cast<TavroSource*>(source.get());
    if (!tavro) co_return false;
    // This shared pointer keeps the client alive across the co_await, whatever happens to the
    // source.
    std::shared_ptr<TavroClient> client = tavro->client();
    try {
        const TavroCredentials credentials = co_await client->credentials();
        co_return credentials.nodeAddr.has_value();
    } catch (const SourceException&) {
        co_return false;
    }
}

const ProviderFamily<FutureProvider<bool>, SourceId> _sourceViaP2pLoadProvider{
    "_sourceViaP2pLoadProvider", &_sourceViaP2p, {.autoDispose = true}};

const ProviderFamily<Provider<bool>, SourceId> sourceViaP2pProvider{
    "sourceViaP2pProvider",
    [](Ref ref, const SourceId& id) {
        const auto loaded = ref.watch(_sourceViaP2pLoadProvider(id));
        // Checking hasValue() first turns loading, and errors not caught above, into false.
        return loaded.hasValue() && loaded.value();
    },
    {.autoDispose = true}};

}  // namespace tavro
