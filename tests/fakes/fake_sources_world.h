#pragma once

// A provider container over the real source machinery, with scripted sources
// in it: the source store, cache and fetch log on SQLite boxes in a
// temporary folder, the registry, the media-source factories (each source is
// a file account whose object the files kit hands out: a FakeMediaSource),
// the watchers, the invalidator and the PIN store.
//
//   FakeClock clock;
//   FakeSourcesWorld world(&clock);
//   auto films = world.addSource(QStringLiteral("acc"));
//   films->libraryList = {...};
//   world.start();
//   auto sub = world.container().listen(sourcePagesProvider(...), ...);
//   world.turn();                 // posted work (watcher starts) runs
//   clock.advance(200ms);         // scripted delays elapse
//
// `restart()` drops the container and opens the same boxes again, as the
// application does after a restart.
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/boxes/box_store.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/foundation/state/provider_container.h"
#include "tests/fakes/fake_media_source.h"

#include <QTemporaryDir>

#include <map>
#include <memory>
#include <vector>

namespace tavro::test {

class FakeSourcesWorld {
public:
    // Fake time when a clock is given; the system's clock and timers otherwise.
    explicit FakeSourcesWorld(FakeClock* clock = nullptr);
    ~FakeSourcesWorld();

    // A configured file account "<accountId>" whose one source (id
    // "<accountId>:owner:s1") is the returned fake. Call before start().
    std::shared_ptr<FakeMediaSource> addSource(const QString& accountId, SourceLock lock = SourceLock::none);

    // Builds the container (extra overrides win) and waits for the registry.
    void start(std::vector<Override> extra = {});
    // A new container and a new box store over the same folder.
    void restart(std::vector<Override> extra = {});

    ProviderContainer& container() { return *container_; }
    BoxStore& boxes() { return *boxes_; }
    const QString& folder() const { return folderPath_; }
    // The platform store behind secure storage (PIN, library sorts).
    std::shared_ptr<InMemorySecureStorage> secureStorage() const { return secure_; }
    std::shared_ptr<FakeMediaSource> source(const QString& accountId) const { return fakes_.at(accountId); }
    TimerFactory& timers() const;

    // Lets posted work run (watcher starts, queued invocations).
    void turn(int rounds = 4) const;

private:
    void open(std::vector<Override> extra);
    void close();

    FakeClock* clock_;
    QTemporaryDir folder_;
    QString folderPath_;
    std::shared_ptr<InMemorySecureStorage> secure_ = std::make_shared<InMemorySecureStorage>();
    std::map<QString, std::shared_ptr<FakeMediaSource>> fakes_;
    std::vector<std::pair<QString, SourceLock>> accounts_;
    std::unique_ptr<BoxStore> boxes_;
    std::unique_ptr<ProviderContainer> container_;
    std::shared_ptr<void> registryKeep_;
};

}  // namespace tavro::test
