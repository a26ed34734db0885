#include "player/core/sources/tavro/source_via_p2p.h"

#include "player/core/sources/tavro/tavro_source.h"

namespace tavro {

QCoro::Task<bool> _sourceViaP2p(Ref ref, SourceId id) {
    auto source = ref.watch(mediaSourceProvider(id));
    auto* tavro = dynamic_cast<TavroSource*>(source.get());
    if (!tavro) co_return false;
    std::shared_ptr<TavroClient> client = tavro->client();
    try {
        const TavroCredentials credentials = co_await client->credentials();
        co_return credentials.nodeAddr.has_value();
    } catch (const SourceException&) {
        co_return false;
    }
}

}  // namespace tavro
