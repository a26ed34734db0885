#pragma once

// Turns fresh own-server credentials (from any sign-in) into a configured,
// selected source: resolves the server's instance id, updates the account of
// the same server when one exists, writes the secret and the record.
#include "player/core/sources/tavro/tavro_client.h"
#include "player/core/sources/tavro_credentials.h"
#include "player/foundation/async/async_semaphore.h"
#include "player/foundation/state/provider_container.h"

#include <functional>

namespace tavro {

struct TavroSaverDeps {
    std::function<QCoro::Task<SourceSnapshot>()> snapshot;
    std::shared_ptr<SourceSecrets> secrets;
    // The transport that asks a new server for its instance id.
    std::function<std::shared_ptr<TavroGqlTransport>(const TavroCredentials&)> transportFor;
    std::function<QCoro::Task<void>(SourceAccountRecord)> putAccount;
    std::function<void(const SourceId&)> invalidate;  // rebuilds the source's object
    std::function<void(const SourceId&)> select;
    Clock* clock = &Clock::system();
};

// The saver of a container: reads the registry, secrets and HTTP layer of it.
TavroSaverDeps tavroSaverDeps(ProviderContainer& container);

// Saves run one after another (two sign-ins to one server update one account).
class TavroSaver {
public:
    explicit TavroSaver(TavroSaverDeps deps) : deps_(std::move(deps)) {}

    // Fails with SourceException tavroNoServerId, tavroBadServerId or
    // tavroWrongServerCode (nothing written then); answers the saved source.
    QCoro::Task<SourceId> save(TavroCredentials credentials, std::optional<QString> expectedAccountId);

private:
    QCoro::Task<SourceId> saveNow(TavroCredentials credentials, std::optional<QString> expectedAccountId);
    QCoro::Task<std::optional<QString>> askInstanceId(TavroCredentials credentials);

    TavroSaverDeps deps_;
    SerialChain chain_;
};

// One saver per process (the sign-in flows share it).
QCoro::Task<SourceId> saveTavroServer(ProviderContainer& container, TavroCredentials credentials,
                                      std::optional<QString> expectedAccountId = std::nullopt);

}  // namespace tavro
