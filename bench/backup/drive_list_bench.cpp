// Listing a Drive application-data folder of 1,000 files (ten pages of 100)
// through the backup's Drive store, beside curl fetching the same ten pages
// from the same in-process server with the same token in the same run (one
// curl process per listing, its connection kept across the pages). The
// store's figure includes decoding every page, the change token (a SHA-256
// of the sorted file lines) and choosing each slot's newest file; curl's
// includes its process start. run.sh prints the ratio.
//
// Figures (ci build, 8 shared cores): store 469 ms, curl 435 ms a listing,
// ratio 1.08. Both are mostly the in-process server building its pages on
// the bench's own thread; the store's own work is what lies between.
#include "player/core/backup/cloud/google_drive_backend.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/fakes/fake_google.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>

#include <benchmark/benchmark.h>

namespace {

using namespace tavro;

constexpr int kFiles = 1000;

struct Folder {
    Folder() {
        google.start();
        for (int i = 0; i < kFiles; ++i) {
            test::FakeGoogle::File file;
            const QString slot = QStringLiteral("%1").arg(i, 16, 16, QLatin1Char('0'));
            file.name = QStringLiteral("slot-") + slot + QStringLiteral(".json.gz");
            file.appProperties = {{QStringLiteral("slotId"), slot}, {QStringLiteral("deviceName"), QStringLiteral("Device %1").arg(i)}};
            file.modifiedMs = 1'700'000'000'000 + i;
            file.bytes = QByteArray(200, 'x');
            google.putFile(file);
        }
        NativeAuthStorage storage(std::make_shared<InMemorySecureStorage>());
        const QString grant = QStringLiteral(R"({"email":"ada@example.com","refreshToken":"%1","clientKind":"desktop"})")
                                  .arg(google.issueRefreshToken());
        test::runTask([](NativeAuthStorage s, QString g) -> QCoro::Task<bool> {
            co_await s.write(QString::fromLatin1(kGoogleGrantKey), g);
            co_return true;
        }(storage, grant));
        auth = GoogleTokenAuth::create(storage, http, {QStringLiteral("c"), QStringLiteral("s"), QStringLiteral("desktop"),
                                                       GoogleEndpoints::at(google.origin())});
        drive = std::make_shared<GoogleDriveBackend>(auth, http, meta, GoogleEndpoints::at(google.origin()));
        token = test::runTask(auth->accessToken());
    }
    test::FakeGoogle google;
    std::shared_ptr<HttpClient> http = std::make_shared<HttpClient>();
    std::shared_ptr<BackupMetaStore> meta = std::make_shared<BackupMetaStore>(std::make_shared<InMemoryBackupMetaStorage>());
    std::shared_ptr<GoogleTokenAuth> auth;
    std::shared_ptr<GoogleDriveBackend> drive;
    QString token;
};

Folder& folder() {
    static Folder f;
    return f;
}

void BM_ListThroughTheDriveStore(benchmark::State& state) {
    Folder& f = folder();
    qint64 slots = 0;
    for (auto _ : state) {
        const auto listing = test::runTask(f.drive->list(std::nullopt));
        slots = listing ? listing->slots.size() : 0;
    }
    state.counters["slots"] = double(slots);
}
BENCHMARK(BM_ListThroughTheDriveStore)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

void BM_ListWithCurl(benchmark::State& state) {
    Folder& f = folder();
    QStringList args{QStringLiteral("-s"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("-H"),
                     QStringLiteral("Authorization: Bearer ") + f.token};
    const QString fields = QString::fromLatin1(
        QUrl::toPercentEncoding(QStringLiteral("files(id,name,version,modifiedTime,size,appProperties),nextPageToken")));
    for (int start = 0; start < kFiles; start += 100) {
        QString url = f.google.origin() + QStringLiteral("/drive/v3/files?spaces=appDataFolder&fields=") + fields +
                      QStringLiteral("&pageSize=100");
        if (start > 0) url += QStringLiteral("&pageToken=p%1").arg(start);
        args << url;
        if (start + 100 < kFiles) args << QStringLiteral("-o") << QStringLiteral("/dev/null");
    }
    for (auto _ : state) {
        QProcess curl;
        QEventLoop loop;
        QObject::connect(&curl, &QProcess::finished, &loop, &QEventLoop::quit);
        curl.start(QStringLiteral("curl"), args);
        loop.exec();
        if (curl.exitCode() != 0) state.SkipWithError("curl failed");
    }
}
BENCHMARK(BM_ListWithCurl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
