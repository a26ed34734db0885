// One upload's worth of work for a large library: 50,000 watch records
// collected from the peer-sync store, merged to one per key, encoded as the
// payload (gzip -6 of compact JSON) and sealed for the relay, beside
// `gzip -6` compressing the same JSON text (a whole process, its start
// included, output to /dev/null). The two take turns round by round, the one
// that goes first alternating, so that both see the same load.
//
// Counters: "ours_ms" and "gzip_ms" are the medians of the rounds, "ratio"
// ours over gzip with the lowest and highest round's ratio beside it,
// "collect_ms", "merge_ms", "encode_ms" and "seal_ms" the medians of our
// steps; the sizes of the text, the payload and the sealed box; "load1" the
// load average when the run ended.
//
//   backup_bench [--benchmark_counters_tabular=true]
//   taskset -c 2,3 backup_bench   (pinned; the reference runs on the same cores)
//
// Figures: docs/architecture/backup.md ("Speed").
#include "player/core/backup/backup_payload.h"
#include "player/core/backup/backup_snapshot.h"
#include "player/core/backup/vault_crypto.h"
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/settings/settings_service.h"
#include "player/foundation/gzip/gzip.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/support/run_task.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryFile>

#include <QCoro/QCoroTask>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

extern char** environ;

namespace {

using namespace tavro;

constexpr int kRecords = 50'000;
constexpr qint64 kNow = 1'800'000'000'000;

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
    test::runTask(peers->mergeRemote(kNow, watches, {}));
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

double msSince(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// `gzip -6 -c FILE > /dev/null` as a whole process: wall milliseconds, or
// -1 when it could not run.
double gzipMs(const QString& file) {
    const QByteArray path = file.toLocal8Bit();
    char program[] = "gzip";
    char level[] = "-6";
    char toStdout[] = "-c";
    char* argv[] = {program, level, toStdout, const_cast<char*>(path.constData()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return msSince(timer);
}

// Our steps, and the whole with the records let go again.
struct Steps {
    double collect = 0, merge = 0, encode = 0, seal = 0, total = 0;
};

Steps snapshotOnce(LocalBackupSnapshot& snapshot, const SecretBytes& key, qint64& packed, qint64& sealed) {
    Steps steps;
    QElapsedTimer whole;
    whole.start();
    {
        QElapsedTimer timer;
        timer.start();
        const QList<BackupRecordPtr> collected = test::runTask(snapshot.collect(kNow));
        steps.collect = msSince(timer);
        timer.restart();
        const QList<BackupRecordPtr> records = lwwMerge({collected});
        steps.merge = msSince(timer);
        timer.restart();
        const QByteArray bytes = BackupPayload{"Bench", "linux", kNow, records, std::nullopt}.encode();
        steps.encode = msSince(timer);
        timer.restart();
        const QByteArray box =
            VaultCrypto::sealSlot("00112233445566778899aabbccddeeff", 1, "0011223344556677", 1, key, bytes);
        steps.seal = msSince(timer);
        benchmark::DoNotOptimize(box.constData());
        packed = bytes.size();
        sealed = box.size();
    }
    steps.total = msSince(whole);
    return steps;
}

void BM_CollectMergeEncodeSealAgainstGzip(benchmark::State& state) {
    const auto snapshot = library();
    const SecretBytes key = SecretBytes::random(32);

    // The reference compresses the very text the payload holds.
    QTemporaryFile sample;
    if (!sample.open()) {
        state.SkipWithError("no temporary file for the JSON text");
        return;
    }
    const QByteArray text =
        gzipDecode(BackupPayload{"Bench", "linux", kNow, lwwMerge({test::runTask(snapshot->collect(kNow))}), std::nullopt}
                       .encode());
    sample.write(text);
    sample.flush();
    if (const QByteArray keep = qgetenv("TAVRO_BENCH_SAMPLE"); !keep.isEmpty()) {
        QFile out(QString::fromLocal8Bit(keep));
        if (out.open(QIODevice::WriteOnly)) out.write(text);
    }

    qint64 packed = 0, sealed = 0;
    const auto ours = [&] { return snapshotOnce(*snapshot, key, packed, sealed); };

    std::vector<double> oursMs, gzip, ratios, collect, merge, encode, seal;
    int round = 0;
    for (auto _ : state) {
        Steps steps;
        double reference = 0;
        if (round++ % 2 == 0) {
            steps = ours();
            reference = gzipMs(sample.fileName());
        } else {
            reference = gzipMs(sample.fileName());
            steps = ours();
        }
        if (reference <= 0) {
            state.SkipWithError("gzip did not run");
            return;
        }
        oursMs.push_back(steps.total);
        gzip.push_back(reference);
        ratios.push_back(steps.total / reference);
        collect.push_back(steps.collect);
        merge.push_back(steps.merge);
        encode.push_back(steps.encode);
        seal.push_back(steps.seal);
    }
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    state.counters["ours_ms"] = median(oursMs);
    state.counters["gzip_ms"] = median(gzip);
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_min"] = *low;
    state.counters["ratio_max"] = *high;
    state.counters["collect_ms"] = median(collect);
    state.counters["merge_ms"] = median(merge);
    state.counters["encode_ms"] = median(encode);
    state.counters["seal_ms"] = median(seal);
    state.counters["json_bytes"] = double(text.size());
    state.counters["payload_bytes"] = double(packed);
    state.counters["sealed_bytes"] = double(sealed);
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) state.counters["load1"] = load[0];
    std::fprintf(stderr, "backup snapshot of %d records: ours %.1f ms, gzip -6 %.1f ms on the same %lld bytes, "
                "ratio %.2f (%.2f-%.2f) over %zu rounds, load %.2f\n",
                kRecords, median(oursMs), median(gzip), static_cast<long long>(text.size()), median(ratios), *low,
                *high, ratios.size(), load[0]);
}
BENCHMARK(BM_CollectMergeEncodeSealAgainstGzip)->Iterations(11)->Unit(benchmark::kMillisecond);

}  // namespace
