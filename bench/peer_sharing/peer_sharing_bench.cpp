// The two bulk paths of peer sharing, each printed with the figures the
// reference tool (sqlite3, run by run.sh in the same run) is measured on:
//
//  - a lent index of 100,000 files pulled by a member: the manifest, every
//    index page and the whole copy written to the member's box on disk, over
//    an in-process peer link (the bytes of the records go as they would);
//    beside it sqlite3 inserts the same record texts in one transaction;
//    the lender's own time answering the pages is printed with it;
//  - watchRecordsSince over 50,000 watch records of the peer-sync store on
//    disk; beside it sqlite3 selects the same rows by an indexed column.
//
//   peer_sharing_bench DIR   (writes DIR/records.sql and DIR/watch.sql)
#include "player/core/peer_files/peer_files_client.h"
#include "player/core/peer_files/peer_files_host.h"
#include "player/core/peer_files/peer_files_store.h"
#include "player/core/peer_files/peer_files_test_support.h"
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/sources/files/index/file_library_index.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/boxes/box_store.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace tavro;

namespace {

constexpr int kFiles = 100'000;
constexpr int kWatchRecords = 50'000;

QByteArray sqlText(const QByteArray& text) { return "'" + QByteArray(text).replace("'", "''") + "'"; }

double pullIndex(const QString& dir) {
    BoxStore lenderStore(dir + QStringLiteral("/lender"));
    BoxStore borrowerStore(dir + QStringLiteral("/borrower"));
    auto lenderBox = lenderStore.open(QStringLiteral("files_index"));
    auto index = std::make_shared<FileLibraryIndex>(lenderBox, QStringLiteral("flocal"));
    index->putRoot(LibraryRoot{QStringLiteral("r1"), QStringLiteral("/media/films"), FilesLibraryKind::movies,
                               QStringLiteral("films")});
    std::vector<IndexedFile> files;
    for (int i = 0; i < kFiles; ++i)
        files.push_back(test::video(QStringLiteral("Folder %1/A Film Title %2 (%3).mkv").arg(i / 100).arg(i).arg(1950 + i % 70)));
    index->putFiles(files);

    // The reference's input: the same record texts.
    QFile sql(dir + QStringLiteral("/records.sql"));
    if (!sql.open(QIODevice::WriteOnly)) return -1;
    sql.write("CREATE TABLE records(key TEXT PRIMARY KEY, value TEXT);\nBEGIN;\n");
    for (const IndexedFile& file : *index->files())
        sql.write("INSERT INTO records VALUES(" + sqlText(file.key.toUtf8()) + "," + sqlText(file.toJsonText()) + ");\n");
    sql.write("COMMIT;\n");
    sql.close();

    FakeClock clock;
    auto net = std::make_shared<test::FilesNet>();
    auto lender = std::make_shared<test::LinkedFilesPeer>(net, QStringLiteral("lender"));
    auto borrower = std::make_shared<test::LinkedFilesPeer>(net, QStringLiteral("borrower"));
    auto lenderGroup = std::make_shared<test::HandGroup>();
    auto borrowerGroup = std::make_shared<test::HandGroup>();
    for (auto* group : {lenderGroup.get(), borrowerGroup.get()}) {
        group->add(QStringLiteral("lender"));
        group->add(QStringLiteral("borrower"));
    }
    lenderGroup->self = QStringLiteral("lender");
    borrowerGroup->self = QStringLiteral("borrower");
    auto revisions = std::make_shared<InMemoryPeerFilesRevisions>(clock);
    test::runTask(revisions->bump(QStringLiteral("flocal")));
    auto host = std::make_shared<P2pPeerFilesHost>(PeerFilesHostDeps{
        .transport = std::make_shared<P2pPeerFilesTransport>(lender),
        .sync = lenderGroup,
        .revisions = revisions,
        .storedAccounts = [] { return std::vector<SourceAccountRecord>{test::filesAccount(QStringLiteral("flocal"), QStringLiteral("Folders"))}; },
        .indexOf = [index](const QString&) { return index; },
        .backendOf = [](const QString&) { return nullptr; }});
    // The lender's own work per request: connected before and after the
    // host's handler, which answers a request within the signal's call.
    QElapsedTimer answering;
    std::vector<qint64> answers;
    QObject::connect(lender.get(), &P2pService::peerFilesRequest, [&](const BridgeInboundPeerFilesRequest&) {
        answering.start();
    });
    host->start();
    QObject::connect(lender.get(), &P2pService::peerFilesRequest, [&](const BridgeInboundPeerFilesRequest& request) {
        if (request.request.as<BridgePeerFilesRequest::IndexPage>()) answers.push_back(answering.nsecsElapsed());
    });
    auto store = std::make_shared<BoxPeerFilesStore>(borrowerStore.open(QStringLiteral("peer_files_index")));
    auto client = std::make_shared<P2pPeerFilesClient>(PeerFilesClientDeps{
        .transport = std::make_shared<P2pPeerFilesTransport>(borrower),
        .sync = borrowerGroup,
        .store = store,
        .proof = [] { return QStringLiteral("proof:borrower"); },
        .storedRecords = [] { return std::vector<SourceAccountRecord>{}; },
        .recordsLoaded = []() -> QCoro::Task<void> { co_return; },
        .timers = &clock});
    // How long the event loop goes without a turn: the lender's pages and
    // the borrower's copy share this thread here.
    QElapsedTimer turn;
    qint64 longestTurn = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longestTurn = std::max(longestTurn, turn.restart()); });
    QElapsedTimer timer;
    timer.start();
    turn.start();
    ticker.start();
    test::runTask(client->run(), std::chrono::minutes(10));
    ticker.stop();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    const auto copy = store->index(peerFilesAccountId(QStringLiteral("lender"), QStringLiteral("flocal")));
    std::printf("pull of %zu files: %d requests, %.0f ms (manifest, pages, whole copy written); longest event-loop "
                "turn %lld ms\n",
                copy->files()->size(), borrower->sent, ms, longestTurn);
    qint64 total = 0;
    for (qint64 ns : answers) total += ns;
    const qint64 longest = answers.empty() ? 0 : *std::max_element(answers.begin(), answers.end());
    std::printf("lender answering %zu index pages: %.0f ms in all, the first %.1f ms, the longest %.1f ms\n",
                answers.size(), double(total) / 1e6, answers.empty() ? 0.0 : double(answers.front()) / 1e6,
                double(longest) / 1e6);
    return ms;
}

double watchSince(const QString& dir) {
    BoxStore boxes(dir + QStringLiteral("/sync"));
    PersistentPeerSyncStore store(boxes.open(QStringLiteral("peer_sync")));
    QFile sql(dir + QStringLiteral("/watch.sql"));
    if (!sql.open(QIODevice::WriteOnly)) return -1;
    sql.write("CREATE TABLE watch(key TEXT PRIMARY KEY, value TEXT, landed INTEGER);\n"
              "CREATE INDEX watch_landed ON watch(landed);\nBEGIN;\n");
    for (int i = 0; i < kWatchRecords; ++i) {
        const PeerWatchRecord record =
            test::runTask(store.setWatched(QStringLiteral("tmdb:movie:%1").arg(i), i % 3 != 0, 1'700'000'000'000 + i));
        sql.write("INSERT INTO watch VALUES(" + sqlText(record.key.toUtf8()) + "," +
                  sqlText(QByteArray::fromStdString(record.toMap().dump())) + "," + QByteArray::number(record.landedAt) +
                  ");\n");
    }
    sql.write("COMMIT;\n");
    std::vector<double> runs;
    std::size_t rows = 0;
    for (int run = 0; run < 5; ++run) {
        QElapsedTimer timer;
        timer.start();
        rows = store.watchRecordsSince(0).size();
        runs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::sort(runs.begin(), runs.end());
    std::printf("watchRecordsSince(0) over %d records: %zu rows, median of 5 %.1f ms\n", kWatchRecords, rows, runs[2]);
    return runs[2];
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: peer_sharing_bench DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    std::printf("pull_ms=%.1f\n", pullIndex(dir));
    std::printf("since_ms=%.2f\n", watchSince(dir));
    return 0;
}
