#pragma once

// A provider container over an in-memory source store, the real
// reconnector and media sources that note what happens to them, for the
// tests of the factories and of the providers over the built objects.
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/reconnect/source_reconnector.h"
#include "player/core/sources/sources_test_support.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/foundation/state/clock_providers.h"
#include "tests/support/qt_printers.h"
#include "tests/support/task_probe.h"

#include <QMetaMethod>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace tavro {
inline void PrintTo(const ServerConnection& c, std::ostream* os) {
    *os << c.uri.toString().toStdString() << (c.local ? " local" : "") << (c.relay ? " relay" : "");
}
}  // namespace tavro

namespace tavro::test {

using Events = std::shared_ptr<QStringList>;

// A status notifier that notes who follows it: the reconnector connects to
// it on attach and disconnects on detach ("follow #n", "unfollow #n").
class FollowedStatus : public SourceStatusNotifier {
public:
    FollowedStatus(Events events, const int& number) : events_(std::move(events)), number_(number) {}

protected:
    void connectNotify(const QMetaMethod&) override { *events_ << QStringLiteral("follow #%1").arg(number_); }
    void disconnectNotify(const QMetaMethod& signal) override {
        if (signal.isValid()) *events_ << QStringLiteral("unfollow #%1").arg(number_);
    }

private:
    Events events_;
    const int& number_;
};

// A media source that only records its life: "build #n <id>", "dispose #n".
class FakeMediaSource : public MediaSource {
public:
    FakeMediaSource(Source source, Events events, std::function<void()> onDispose = {})
        : status(events, number), source_(std::move(source)), events_(std::move(events)), onDispose_(std::move(onDispose)) {
        static int serial = 0;
        number = ++serial;
        *events_ << QStringLiteral("build #%1 %2").arg(number).arg(source_.id().value);
    }

    const Source& source() const override { return source_; }
    SourceCapabilities capabilities() const override { return {}; }
    const SourceStatusNotifier& statusListenable() const override { return status; }
    QCoro::Task<ConnectionCheckResult> checkConnection(bool) override { co_return ConnectionCheckResult::completed; }
    QCoro::Task<std::vector<Library>> libraries() override { co_return std::vector<Library>{}; }
    QCoro::Task<Page<ItemSummary>> browse(LibraryRef, BrowseQuery, std::optional<Cursor>) override {
        throw SourceException(SourceErrorKind::unsupported);
        co_return Page<ItemSummary>{};
    }
    QCoro::Task<ItemDetail> item(ItemRef) override {
        throw SourceException(SourceErrorKind::unsupported);
        co_return ItemDetail{};
    }
    QCoro::Task<Page<ItemSummary>> children(ItemRef, std::optional<Cursor>) override {
        throw SourceException(SourceErrorKind::unsupported);
        co_return Page<ItemSummary>{};
    }
    QCoro::Task<std::optional<ArtworkRequest>> artwork(ArtworkRef, int) override { co_return std::nullopt; }
    void dispose() override {
        ++disposals;
        *events_ << QStringLiteral("dispose #%1").arg(number);
        if (onDispose_) onDispose_();
    }

    int number = 0;
    int disposals = 0;
    FollowedStatus status;

private:
    Source source_;
    Events events_;
    std::function<void()> onDispose_;
};

inline int numberOf(const std::shared_ptr<MediaSource>& object) {
    return object ? static_cast<FakeMediaSource&>(*object).number : 0;
}

// The persistent store, counting account writes.
class CountingStore : public PersistentSourceStore {
public:
    using PersistentSourceStore::PersistentSourceStore;
    QCoro::Task<void> putAccount(SourceAccountRecord record) override {
        ++writes;
        co_await PersistentSourceStore::putAccount(record);
    }
    int writes = 0;
};

template <typename T>
QCoro::Task<T> ready(T value) {
    co_return value;
}

template <typename T>
QCoro::Task<T> refused(SourceException error) {
    throw error;
    co_return co_await ready<T>(T{});
}

inline SourceId sid(const char* text) {
    return SourceId{QString::fromLatin1(text)};
}

inline ServerConnection conn(const char* uri, bool local = false, bool relay = false) {
    return ServerConnection{QUrl(QString::fromLatin1(uri)), local, relay};
}

class FactoryTest : public ::testing::Test {
protected:
    // Builds the container; records put before it are loaded by the registry.
    void start(std::vector<Override> extra = {}) {
        std::vector<Override> overrides{
            sourceStoreProvider.overrideWithValue(std::static_pointer_cast<SourceStore>(store)),
            sourceSecretsProvider.overrideWithValue(secrets),
            pinStoreProvider.overrideWithValue(std::make_shared<PinStore>(storage, clock, 1000)),
            clockProvider.overrideWithValue(&clock),
            timerFactoryProvider.overrideWithValue(&clock),
            sourceReconnectorProvider.overrideWithValue(reconnector),
        };
        for (auto& o : extra) overrides.push_back(std::move(o));
        container = std::make_unique<ProviderContainer>(std::move(overrides));
        registrySubscription = container->listen(sourceRecordsProvider, [](const auto&, const auto&) {});
        settle();
    }
    // A builder that makes fake objects for every kind.
    Override fakeBuilder() {
        auto events = this->events;
        return mediaSourceBuilderProvider.overrideWithValue(
            [events](Ref, const Source& source) { return std::make_shared<FakeMediaSource>(source, events); });
    }

    void storeRecord(const SourceAccountRecord& record) { test::startTask(store->putAccount(record)); }
    std::shared_ptr<SourceRecordsNotifier> registry() { return container->notifier(sourceRecordsProvider); }
    template <typename T>
    void finish(const std::shared_ptr<TaskProbe<T>>& probe) {
        for (int i = 0; i < 1000 && !probe->done; ++i) clock.advance(std::chrono::milliseconds(10));
        ASSERT_TRUE(probe->done);
    }
    template <typename T>
    void run(QCoro::Task<T> task) {
        auto probe = test::startTask(std::move(task));
        finish(probe);
        probe->value();
    }
    void settle() { clock.advance(std::chrono::milliseconds(1)); }
    std::optional<SourceAccountRecord> record(const QString& accountId) {
        for (const auto& r : store->loadNow().records) {
            if (r.account().id == accountId) return r;
        }
        return std::nullopt;
    }
    std::shared_ptr<MediaSource> object(const char* id) { return container->read(mediaSourceProvider(sid(id))); }

    FakeClock clock;
    Events events = std::make_shared<QStringList>();
    std::shared_ptr<Box> box = Box::inMemory(QStringLiteral("source_accounts"));
    std::shared_ptr<CountingStore> store = std::make_shared<CountingStore>(box);
    std::shared_ptr<InMemorySecureStorage> platform = std::make_shared<InMemorySecureStorage>();
    NativeAuthStorage storage{platform};
    std::shared_ptr<SourceSecrets> secrets = std::make_shared<SourceSecrets>(storage);
    // The real reconnector; its invalidations go nowhere.
    std::shared_ptr<SourceReconnector> reconnector = std::make_shared<SourceReconnector>(
        [](std::vector<InvalidationTarget>) -> QCoro::Task<void> { co_return; }, clock, clock);
    std::unique_ptr<ProviderContainer> container;
    ProviderSubscription<AsyncValue<SourceSnapshot>> registrySubscription;
};

}  // namespace tavro::test
