/*
 * Fills a TavroKit with functions that connect the generic source code to the own server's
 * credentials, transports, client and source. Nothing is created while the kit is being built;
 * each function does its work when it is called. Most of them just move their arguments on, while
 * the device profile and the media proxy are handed over as getters that look up the current value
 * at each use.
 */
#include "player/core/sources/tavro/tavro_kit.h"

#include "player/core/p2p/p2p_service.h"
#include "player/core/player/device_profile/video_output.h"
#include "player/core/sources/tavro/tavro_client.h"
#include "player/core/sources/tavro/tavro_server_source.h"

namespace tavro {

std::shared_ptr<const TavroKit> makeTavroKit() {
    auto kit = std::make_shared<TavroKit>();
    kit->readCredentials = [](std::shared_ptr<SourceSecrets> secrets, ProviderAccount account) {
        return readTavroCredentials(std::move(secrets), std::move(account));
    };
    kit->writeCredentials = [](std::shared_ptr<SourceSecrets> secrets, ProviderAccount account,
                               TavroCredentials credentials) {
        return writeTavroCredentials(std::move(secrets), std::move(account), std::move(credentials));
    };
    kit->httpTransport = [](std::shared_ptr<SourceHttp> http, QString serverUrl) -> std::shared_ptr<TavroGqlTransport> {
        return std::make_shared<HttpTavroTransport>(std::move(http), serverUrl);
    };
    kit->peerTransport = [](Ref ref, QString nodeAddr) -> std::shared_ptr<TavroGqlTransport> {
        return std::make_shared<P2pTavroTransport>(ref.read(p2pServiceProvider), std::move(nodeAddr));
    };
    // The getter keeps a plain pointer, so the holder must outlive it. A null holder gives an
    // empty profile.
    kit->deviceProfile = [](Ref ref) -> DeviceProfileGetter {
        DeviceProfileHolder* holder = ref.read(deviceProfileHolderProvider);
        return [holder] { return holder ? holder->profile() : std::optional<DeviceProfile>(); };
    };
    kit->makeClient = [](TavroClientParts parts) -> std::shared_ptr<TavroClient> {
        return TavroServerClient::create(std::move(parts));
    };
    kit->makeSource = [](Ref ref, std::shared_ptr<TavroClient> client, Source source) -> std::shared_ptr<MediaSource> {
        // The getter keeps the container's address, so the container must outlive the source.
        ProviderContainer* container = &ref.container();
        MediaProxyGetter proxy = [container] { return container->read(mediaProxyProvider); };
        return std::make_shared<TavroServerSource>(std::move(client), std::move(proxy), std::move(source));
    };
    return kit;
}

}  // namespace tavro
