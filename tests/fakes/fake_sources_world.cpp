/*
 * Runs the source machinery of a test on stores in a temporary folder and hands it scripted
 * sources. Accounts given to `addSource` are kept in memory; `open` writes them to the source
 * store if it loads no records, then builds the container around a files kit that finds each fake
 * by account id. `restart` closes and opens again over the same folder, so records come back from
 * disk while the fakes and the secure storage live on in this object. Asynchronous steps advance
 * only while `turn` runs the event loop.
 */
#include "tests/fakes/fake_sources_world.h"

#include "player/core/queries/fetch_log.h"
#include "player/core/settings/settings_service.h"
#include "player/core/sources/factories/source_kind_kits.h"
#include "player/core/sources/lock/pin_store.h"
#include "player/core/sources/source_cache/source_cache.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/source_selection.h"
#include "player/core/sources/sources_test_support.h"
#include "player/core/sources/store/source_secrets.h"
#include "player/core/sources/store/source_store.h"
#include "player/foundation/state/clock_providers.h"
#include "tests/support/task_probe.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <stdexcept>

namespace tavro::test {

// `folderPath_` reads `folder_`, so the header must keep declaring `folder_` first.
FakeSourcesWorld::FakeSourcesWorld(FakeClock* clock) : clock_(clock), folderPath_(folder_.path()) {}

FakeSourcesWorld::~FakeSourcesWorld() {
    close();
}

TimerFactory& FakeSourcesWorld::timers() const {
    return clock_ ? static_cast<TimerFactory&>(*clock_) : TimerFactory::system();
}

std::shared_ptr<FakeMediaSource> FakeSourcesWorld::addSource(const QString& accountId, SourceLock lock) {
    SourceAccountRecord::LockMap locks;
    if (lock != SourceLock::none) locks.insert(QStringLiteral("s1"), lock);
    // The running number starts at 1 and follows `accounts_`; `open` counts the same way, so the
    // second account is 2 in the fake's record and in the stored one.
    const auto record = testRecord(accountId, SourceKind::files, static_cast<qint64>(accounts_.size() + 1),
                                   {QStringLiteral("s1")}, locks);
    auto fake = std::make_shared<FakeMediaSource>(record.sources().front(), timers());
    fakes_[accountId] = fake;
    accounts_.emplace_back(accountId, lock);
    return fake;
}

// Several rounds, because work run in one round may post more for the next.
void FakeSourcesWorld::turn(int rounds) const {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void FakeSourcesWorld::start(std::vector<Override> extra) {
    open(std::move(extra));
}

void FakeSourcesWorld::restart(std::vector<Override> extra) {
    close();
    open(std::move(extra));
}

void FakeSourcesWorld::close() {
    // Reverse order of `open`: the subscription goes before its container, and the container
    // before the boxes its stores were opened on. The turn in between lets posted work finish
    // while the boxes still exist.
    registryKeep_.reset();
    container_.reset();
    turn();
    boxes_.reset();
}

void FakeSourcesWorld::open(std::vector<Override> extra) {
    boxes_ = std::make_unique<BoxStore>(folderPath_);
    auto store = std::make_shared<PersistentSourceStore>(boxes_->open(QString::fromLatin1(PersistentSourceStore::boxName)));
    if (!accounts_.empty()) {
        auto loaded = startTask(store->load());
        turn();
        // Stored records win: after a restart the load finds them and nothing is written again. An
        // account added between `start` and `restart` is therefore not stored.
        if (!loaded->done || loaded->value().records.empty()) {
            qint64 added = 1;
            for (const auto& [accountId, lock] : accounts_) {
                SourceAccountRecord::LockMap locks;
                if (lock != SourceLock::none) locks.insert(QStringLiteral("s1"), lock);
                auto put = startTask(store->putAccount(
                    testRecord(accountId, SourceKind::files, added++, {QStringLiteral("s1")}, locks)));
                turn();
                if (!put->done) throw std::runtime_error("the account was not stored");
                put->value();
            }
        }
    }
    auto fetchLog = std::make_shared<PersistentFetchLog>(boxes_->open(QString::fromLatin1(PersistentFetchLog::boxName)));
    Clock& clock = clock_ ? static_cast<Clock&>(*clock_) : Clock::system();
    auto cache = PersistentSourceCache::open(boxes_->open(QString::fromLatin1(PersistentSourceCache::boxName)),
                                             clock.now(), fetchLog.get());

    auto kit = std::make_shared<FilesKit>();
    kit->storageOpen = [](Ref) { return true; };
    // The kit gets its own copy of the map, so a fake added later is unknown to it until the next
    // `open`. The pointers are shared: the test scripts the very object the container uses.
    auto fakes = fakes_;
    kit->build = [fakes](Ref, Source source, std::function<void()>) -> std::shared_ptr<MediaSource> {
        const auto it = fakes.find(source.account.id);
        return it == fakes.end() ? nullptr : it->second;
    };
    NativeAuthStorage auth(secure_);

    std::vector<Override> overrides{
        sourceStoreProvider.overrideWithValue(std::static_pointer_cast<SourceStore>(store)),
        sourceSecretsProvider.overrideWithValue(std::make_shared<SourceSecrets>(auth)),
        pinStoreProvider.overrideWithValue(std::make_shared<PinStore>(auth, clock, 1000)),
        coreSettingsServiceProvider.overrideWithValue(std::make_shared<SettingsService>(auth)),
        fetchLogProvider.overrideWithValue(std::static_pointer_cast<FetchLog>(fetchLog)),
        sourceCacheProvider.overrideWithValue(std::static_pointer_cast<SourceCache>(cache)),
        filesKitProvider.overrideWithValue(std::shared_ptr<const FilesKit>(kit)),
        clockProvider.overrideWithValue(&clock),
    };
    if (clock_) overrides.push_back(timerFactoryProvider.overrideWithValue(clock_));
    // The container takes the first override of a provider: the test's win.
    overrides.insert(overrides.begin(), std::make_move_iterator(extra.begin()), std::make_move_iterator(extra.end()));
    container_ = std::make_unique<ProviderContainer>(std::move(overrides));
    registryKeep_ = std::make_shared<ProviderSubscription<AsyncValue<SourceSnapshot>>>(
        container_->listen(sourceRecordsProvider, [](const auto&, const auto&) {}));
    // Real time, not the test's clock, which would stand still here and never end the wait.
    QElapsedTimer waited;
    waited.start();
    while (container_->read(sourcesLoadingProvider) && waited.elapsed() < 5000) turn(1);
    if (container_->read(sourcesLoadingProvider)) throw std::runtime_error("the source registry did not load");
}

}  // namespace tavro::test
