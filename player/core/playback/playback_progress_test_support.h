#pragma once

// A media source with a progress facet that notes every push, and a store
// whose writes can be made to fail, for the tests of the local progress store
// and its flush.
#include "player/core/playback/playback_progress_store.h"
#include "player/foundation/async/completer.h"

#include <QStringList>

#include <memory>
#include <stdexcept>

namespace tavro::test {

inline Source progressTestSource(const QString& accountId, SourceKind kind = SourceKind::jellyfin) {
    ProviderAccount account{accountId, kind, QStringLiteral("Account ") + accountId,
                            QStringLiteral("source/") + accountId, QStringLiteral("owner"), false};
    SourceProfile profile{QStringLiteral("owner"), accountId, QStringLiteral("Owner"), true, false};
    SourceServer server;
    server.id = QStringLiteral("s1");
    server.accountId = accountId;
    server.profileId = QStringLiteral("owner");
    server.name = QStringLiteral("Server");
    return Source{account, profile, server};
}

// Pushes are written to `pushes` as "<ref id> <duration> <position> <finished>".
class ProgressSource : public MediaSource, public ProgressSync {
public:
    explicit ProgressSource(Source source, SourceConnectionStatus status = SourceConnectionStatus::local)
        : source_(std::move(source)) {
        status_.setValue(status);
    }

    const Source& source() const override { return source_; }
    SourceCapabilities capabilities() const override { return {SourceCapability::progressSync}; }
    const SourceStatusNotifier& statusListenable() const override { return status_; }
    void setStatus(SourceConnectionStatus status) { status_.setValue(status); }
    QCoro::Task<ConnectionCheckResult> checkConnection(bool) override { co_return ConnectionCheckResult::completed; }
    QCoro::Task<std::vector<Library>> libraries() override { co_return std::vector<Library>{}; }
    QCoro::Task<Page<ItemSummary>> browse(LibraryRef, BrowseQuery, std::optional<Cursor>) override {
        co_return Page<ItemSummary>{};
    }
    QCoro::Task<ItemDetail> item(ItemRef) override { co_return ItemDetail{}; }
    QCoro::Task<Page<ItemSummary>> children(ItemRef, std::optional<Cursor>) override { co_return Page<ItemSummary>{}; }
    QCoro::Task<std::optional<ArtworkRequest>> artwork(ArtworkRef, int) override { co_return std::nullopt; }
    void dispose() override {}

    QCoro::Task<void> pushProgress(ItemRef ref, int durationSeconds, int positionSeconds, bool finished) override {
        pushes << QStringLiteral("%1 %2 %3 %4")
                      .arg(ref.id)
                      .arg(durationSeconds)
                      .arg(positionSeconds)
                      .arg(finished ? QStringLiteral("finished") : QStringLiteral("open"));
        if (gate) co_await gate->future();
        if (failIds.contains(ref.id)) throw SourceException(SourceErrorKind::unreachable);
    }

    QStringList pushes;
    QStringList failIds;
    // While set, every push waits for it.
    std::optional<Completer> gate;

private:
    Source source_;
    SourceStatusNotifier status_;
};

// The persistent store over an in-memory box, whose saves fail while
// `failWrites` is set.
class BrittleProgressStore : public PersistentPlaybackProgressStore {
public:
    BrittleProgressStore() : PersistentPlaybackProgressStore(Box::inMemory(QStringLiteral("playback_progress"))) {}
    void save(const LocalPlaybackProgress& record) override {
        if (failWrites) throw std::runtime_error("disk full");
        PersistentPlaybackProgressStore::save(record);
    }
    bool failWrites = false;
};

}  // namespace tavro::test
