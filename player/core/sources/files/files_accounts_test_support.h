#pragma once

// File accounts end to end in tests: a provider container that keeps the
// source registry, its secrets, the source cache and the file library's
// boxes in memory and builds file sources as the application does, and a
// film and series lookup that answers nothing (titles stay provisional; the
// scan is what such tests look at).
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/files/files_providers.h"
#include "player/core/sources/source_cache/source_cache.h"
#include "player/core/sources/source_registry.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/foundation/state/provider_container.h"
#include "tests/fakes/fake_relay_tmdb.h"

#include <memory>
#include <vector>

namespace tavro::test {

inline std::vector<Override> inMemoryFilesAccounts() {
    return {
        sourceStoreProvider.overrideWithValue(std::static_pointer_cast<SourceStore>(
            std::make_shared<PersistentSourceStore>(Box::inMemory(QStringLiteral("source_accounts"))))),
        sourceSecretsProvider.overrideWithValue(
            std::make_shared<SourceSecrets>(NativeAuthStorage(std::make_shared<InMemorySecureStorage>()))),
        sourceCacheProvider.overrideWithValue(std::static_pointer_cast<SourceCache>(std::make_shared<InMemorySourceCache>())),
        filesIndexBoxProvider.overrideWithValue(Box::inMemory(QStringLiteral("files_index"))),
        filesProgressStoreProvider.overrideWithValue(std::shared_ptr<PlaybackProgressStore>(
            std::make_shared<PersistentPlaybackProgressStore>(Box::inMemory(QStringLiteral("playback_progress"))))),
        filesKitProvider.overrideWithValue(makeFilesKit()),
    };
}

// The relay's lookup, answering 503 to everything, is the process's relay
// while this lives.
class UnansweredRelay {
public:
    UnansweredRelay() {
        started_ = relay_.start();
        relay_.setStatus(503);
        if (started_) qputenv("TAVRO_RELAY_ORIGIN", relay_.origin().toUtf8());
    }
    ~UnansweredRelay() { qunsetenv("TAVRO_RELAY_ORIGIN"); }
    UnansweredRelay(const UnansweredRelay&) = delete;
    UnansweredRelay& operator=(const UnansweredRelay&) = delete;

    bool started() const { return started_; }

private:
    FakeRelayTmdb relay_;
    bool started_ = false;
};

}  // namespace tavro::test
