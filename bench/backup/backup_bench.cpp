// One upload's worth of work for a large library: 50,000 watch records
// collected from the peer-sync store, merged to one per key, encoded as the
// payload (gzip -6 of compact JSON) and sealed for the relay. The payload's
// JSON text is written to TAVRO_BENCH_SAMPLE so run.sh can time `gzip -6` on
// the same bytes in the same run; the counters give the compressed and
// sealed sizes against the plain text.
//
// Figures (bench/backup/run.sh, ci build, 8 shared cores): 6,518,536 bytes of
// JSON; collect + merge + encode + seal 524 ms wall (335 ms CPU), gzip -6 on
// the same text 104 ms with its process start; payload 570,615 bytes against
// gzip's 570,586 (the same deflate settings; the payload's header differs),
// sealed 570,655 (nonce and tag).
#include "player/core/backup/backup_snapshot.h"
#include "player/core/backup/slot_sync_engine.h"
#include "player/core/backup/vault_crypto.h"
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/settings/settings_service.h"
#include "player/foundation/gzip/gzip.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QFile>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

namespace {

using namespace tavro;

constexpr int kRecords = 50'000;

std::shared_ptr<LocalBackupSnapshot> library() {
    auto peers = std::make_shared<InMemoryPeerSyncStore>();
    std::vector<PeerWatchRecord> watches;
    for (int i = 0; i < kRecords; ++i) {
        PeerWatchRecord record;
        record.key = i % 3 == 0 ? QStringLiteral("tmdb:movie:%1").arg(i)
                                : QStringLiteral("tmdb:ep:%1:%2:%3").arg(1000 + i / 200).arg(i % 7 + 1).arg(i % 24 + 1);
        record.watched = i % 4 == 0;
        if (i % 5 != 0) record.positionSeconds = (i * 37) % 7200;
        record.durationSeconds = 1200 + (i * 13) % 6000;
        record.updatedAt = 1'700'000'000'000 + i * 1000LL;
        watches.push_back(record);
    }
    test::runTask(peers->mergeRemote(1'800'000'000'000, watches, {}));
    BackupSnapshotDeps deps;
    auto storage = NativeAuthStorage(std::make_shared<InMemorySecureStorage>());
    deps.peerSync = peers;
    deps.storage = storage;
    deps.meta = std::make_shared<BackupMetaStore>(std::make_shared<InMemoryBackupMetaStorage>());
    deps.settings = std::make_shared<SettingsService>(storage);
    deps.loadAccounts = []() -> QCoro::Task<std::vector<SourceAccountRecord>> { co_return {}; };
    deps.loadLanguages = []() -> QCoro::Task<std::optional<QStringList>> { co_return std::nullopt; };
    return std::make_shared<LocalBackupSnapshot>(deps);
}

void BM_CollectMergeEncodeSeal(benchmark::State& state) {
    const auto snapshot = library();
    const SecretBytes key = SecretBytes::random(32);
    qint64 plain = 0, packed = 0, sealed = 0;
    for (auto _ : state) {
        const QList<BackupRecordPtr> records = lwwMerge({test::runTask(snapshot->collect(1'800'000'000'000))});
        const BackupPayload payload{"Bench", "linux", 1'800'000'000'000, records, std::nullopt};
        const QByteArray bytes = payload.encode();
        const QByteArray box = VaultCrypto::sealSlot("00112233445566778899aabbccddeeff", 1, "0011223344556677", 1, key, bytes);
        packed = bytes.size();
        sealed = box.size();
        plain = gzipDecode(bytes).size();
        benchmark::DoNotOptimize(box);
    }
    state.counters["records"] = kRecords;
    state.counters["json_bytes"] = double(plain);
    state.counters["payload_bytes"] = double(packed);
    state.counters["sealed_bytes"] = double(sealed);
    state.counters["payload_ratio"] = double(packed) / double(plain);
    if (const QByteArray sample = qgetenv("TAVRO_BENCH_SAMPLE"); !sample.isEmpty()) {
        QFile out(QString::fromLocal8Bit(sample));
        const QList<BackupRecordPtr> records = lwwMerge({test::runTask(snapshot->collect(1'800'000'000'000))});
        if (out.open(QIODevice::WriteOnly))
            out.write(gzipDecode(BackupPayload{"Bench", "linux", 1'800'000'000'000, records, std::nullopt}.encode()));
    }
}
BENCHMARK(BM_CollectMergeEncodeSeal)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
