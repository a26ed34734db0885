// tavro-devtool: tools around the application's key-value store.
//
//   tavro-devtool put-account ROOT [--kind KIND] [--id ACCOUNT]
//       stores a configured account (one profile "owner", one server "s1")
//   tavro-devtool put-folder ROOT DIR [--kind movies|series|mixed]
//       adds DIR as a local folder source, unscanned; prints the source id
//   tavro-devtool dump-box ROOT NAME
//       prints every entry of a box as "key<TAB>value"
//   tavro-devtool seed-old-layout DIR
//       writes boxes as older versions left them in their documents folder:
//       a download task without a source id, a position under a bare item id,
//       "All servers" choices and the active source naming "tavro", a cast
//       session of a "tavro" item, a stale lock and a box whose last writes
//       are still in its write-ahead log
//   tavro-devtool migrate-boxes FROM TO
//       moves the known boxes from FROM to TO as start-up does
//   tavro-devtool put-cache ROOT COUNT
//       stores COUNT cached answers of the first source in "source_cache"
//   tavro-devtool put-blob DIR NAME MEGABYTES
//       writes a box of about that size (for the move benchmark)
//   tavro-devtool resolve ROOT LOCATION
//       once the sources of ROOT have loaded, prints each location of the
//       redirect chain, then "route <name> <location>" (or "error <location>")
#include "player/core/downloads/download_database.h"
#include "player/core/downloads/stored_fields.h"
#include "player/core/router/app_router.h"
#include "player/core/sources/files/files_accounts.h"
#include "player/core/sources/files/files_providers.h"
#include "player/core/sources/source_cache/source_cache.h"
#include "player/core/sources/lock/pin_store.h"
#include "player/core/sources/source_selection.h"
#include "player/core/sources/store/source_secrets.h"
#include "player/core/sources/store/source_store.h"
#include "player/core/storage/app_store.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "player/domain/json_fields.h"
#include "player/foundation/boxes/box_store.h"
#include "tests/support/configured_account.h"
#include "tests/support/run_task.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QDateTime>
#include <QStringList>
#include <QTextStream>

#include <cstdio>
#include <exception>

using namespace tavro;

namespace {

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}

int usage() {
    std::fputs("usage: tavro-devtool put-account ROOT [--kind KIND] [--id ACCOUNT]\n"
               "       tavro-devtool dump-box ROOT NAME\n"
               "       tavro-devtool put-folder ROOT DIR [--kind movies|series|mixed]\n"
               "       tavro-devtool seed-old-layout DIR\n"
               "       tavro-devtool migrate-boxes FROM TO\n"
               "       tavro-devtool put-cache ROOT COUNT\n"
               "       tavro-devtool put-blob DIR NAME MEGABYTES\n"
               "       tavro-devtool resolve ROOT LOCATION\n",
               stderr);
    return 2;
}

QString option(const QStringList& args, const QString& name, const QString& fallback) {
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1] : fallback;
}

// Runs a store coroutine that never waits (the store's operations are synchronous).
template <typename Task>
void runNow(Task task) {
    [](Task t) -> QCoro::Task<void> { co_await std::move(t); }(std::move(task));
}

QString valueText(const Box& box, const BoxValue& value) {
    switch (value.typeId) {
    case box_type::string: return box.decode<QString>(value);
    case box_type::json: return QString::fromStdString(box.decode<Json>(value).dump());
    case box_type::integer: return QString::number(box.decode<qint64>(value));
    case box_type::boolean: return box.decode<bool>(value) ? QStringLiteral("true") : QStringLiteral("false");
    case box_type::real: return QString::number(box.decode<double>(value));
    case kDownloadTaskBoxTypeId: {
        const DownloadTask t = box.decode<DownloadTask>(value);
        return QStringLiteral("DownloadTask(%1, item %2, source %3)").arg(t.id, t.itemId, t.sourceId.value_or(QStringLiteral("none")));
    }
    case kDownloadedMediaBoxTypeId: {
        const DownloadedMedia m = box.decode<DownloadedMedia>(value);
        return QStringLiteral("DownloadedMedia(%1, item %2, source %3)").arg(m.id, m.itemId, m.sourceId.value_or(QStringLiteral("none")));
    }
    default: return QStringLiteral("<type %1: %2>").arg(value.typeId).arg(QString::fromLatin1(value.bytes.toHex()));
    }
}

int putAccount(const QStringList& args) {
    if (args.size() < 1) return usage();
    const QString kindName = option(args, QStringLiteral("--kind"), QStringLiteral("jellyfin"));
    const auto kind = enumFromName<SourceKind>(kindName);
    if (!kind) {
        std::fprintf(stderr, "unknown kind %s\n", qPrintable(kindName));
        return 2;
    }
    const QString id = option(args, QStringLiteral("--id"), QStringLiteral("j1"));
    const SourceAccountRecord record = test::configuredAccount(*kind, id);
    BoxStore store(args[0]);
    PersistentSourceStore sources(store.open(QLatin1String(PersistentSourceStore::boxName)));
    runNow(sources.putAccount(record));
    out() << tavroSourceIdOf(record).value_or(SourceId{}).value << '\n';
    return 0;
}

// The local folder as the add-folder screen stores it (the account and its
// root), left unscanned: the application scans it when the source opens.
int putFolder(const QStringList& args) {
    if (args.size() < 2) return usage();
    const auto kind = enumFromName<FilesLibraryKind>(option(args, QStringLiteral("--kind"), QStringLiteral("mixed")));
    if (!kind) return usage();
    BoxStore boxes(args[0]);
    auto store = std::make_shared<PersistentSourceStore>(boxes.open(QLatin1String(PersistentSourceStore::boxName)));
    FilesLibraryHooks hooks = filesLibrary();
    hooks.rescan = [](ProviderContainer&, SourceId) -> QCoro::Task<void> { co_return; };
    ProviderContainer container({
        sourceStoreProvider.overrideWithValue(std::static_pointer_cast<SourceStore>(store)),
        sourceSecretsProvider.overrideWithValue(
            std::make_shared<SourceSecrets>(NativeAuthStorage(std::make_shared<InMemorySecureStorage>()))),
        sourceCacheProvider.overrideWithValue(std::static_pointer_cast<SourceCache>(std::make_shared<InMemorySourceCache>())),
        filesIndexBoxProvider.overrideWithValue(boxes.open(QStringLiteral("files_index"))),
        filesLibraryHooksProvider.overrideWithValue(hooks),
    });
    const SourceId id = test::runTask(container.read(filesAccountsProvider)
                                          ->addLocalRoot(QStringLiteral("This device"), *kind, QDir(args[1]).absolutePath()),
                                      std::chrono::minutes(30));
    boxes.closeAll();
    out() << id.value << '\n';
    return 0;
}

int dumpBox(const QStringList& args) {
    if (args.size() != 2) return usage();
    BoxStore store(args[0]);
    registerDownloadAdapters(store.adapters());
    const auto box = store.open(args[1]);
    for (const BoxEntry& entry : box->entriesWithPrefix({})) out() << entry.key << '\t' << valueText(*box, entry.value) << '\n';
    return 0;
}

int seedOldLayout(const QStringList& args) {
    if (args.size() != 1) return usage();
    const QString dir = args[0];
    QDir().mkpath(dir);
    BoxStore store(dir);
    const QDateTime created = QDateTime::fromMSecsSinceEpoch(1'600'000'000'000, Qt::UTC);

    // A task of the single-server era: 35 fields, no source id.
    StoredRecord task{{0, QStringLiteral("task-1")}, {1, QStringLiteral("item-9")}, {2, QStringLiteral("A film")},
                      {3, QStringLiteral("original")}, {4, 1.0}, {5, QStringLiteral("completed")},
                      {6, QStringLiteral("movie")}, {12, created}};
    for (int i = 7; i <= 34; ++i) {
        if (i != 12) task.emplace_back(i, std::monostate{});
    }
    store.open(QStringLiteral("download_tasks"))->putRaw(QStringLiteral("task-1"), BoxValue{kDownloadTaskBoxTypeId, encodeRecord(task)});

    // A position under the bare item id, without a source id.
    store.open(QStringLiteral("playback_progress"))
        ->put(QStringLiteral("item-9"), Json{{"mediaId", "item-9"}, {"mediaType", "movie"}, {"positionSeconds", 120},
                                              {"durationSeconds", 5400}, {"updatedAt", "2020-09-13T12:26:40.000Z"},
                                              {"syncedAt", nullptr}});

    auto accounts = store.open(QLatin1String(PersistentSourceStore::boxName));
    accounts->put(QStringLiteral("all_servers"), QStringLiteral("{\"tavro\":true}"));
    accounts->put(QStringLiteral("active"), QStringLiteral("tavro"));

    store.open(QStringLiteral("cast_session"))
        ->put(QStringLiteral("session"), Json{{"device", {{"id", "tv"}, {"name", "TV"}, {"protocol", "chromecast"}}},
                                              {"contentKind", "source"}, {"sourceId", "tavro"}, {"itemKind", "movie"},
                                              {"externalId", "item-9"}, {"versionId", nullptr}, {"title", "A film"},
                                              {"positionSeconds", 60}, {"routeKind", "direct"},
                                              {"savedAt", "2020-09-13T12:26:40.000"}});
    store.closeAll();

    // A lock file nobody holds.
    QFile lock(dir + QStringLiteral("/sidebar_layout.lock"));
    lock.open(QIODevice::WriteOnly);
    lock.close();

    // A box whose last writes are only in its write-ahead log: a copy taken
    // while it was open.
    QTemporaryDir live;
    BoxStore liveStore(live.path());
    auto memory = liveStore.open(QStringLiteral("playback_memory"));
    for (int i = 0; i < 20; ++i) memory->put(QStringLiteral("shape-%1").arg(i), QStringLiteral("stall"));
    const QString name = BoxStore::dataFileName(QStringLiteral("playback_memory"));
    for (const char* suffix : {"", "-wal"}) {
        QFile::remove(dir + u'/' + name + QLatin1String(suffix));
        QFile::copy(live.path() + u'/' + name + QLatin1String(suffix), dir + u'/' + name + QLatin1String(suffix));
    }
    return 0;
}

int putCache(const QStringList& args) {
    if (args.size() != 2) return usage();
    BoxStore store(args[0]);
    auto cache = store.open(QStringLiteral("source_cache"));
    const int count = args[1].toInt();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    BoxBatch batch = cache->batch();
    for (int i = 0; i < count; ++i) {
        Json entry{{"v", 1}, {"at", now - i}, {"d", {{"id", std::to_string(i)}, {"title", "Item " + std::to_string(i)}}}};
        batch.put(QStringLiteral("j1:owner:s1/item({\"id\":\"%1\"})").arg(i), QString::fromStdString(entry.dump()));
    }
    cache->apply(batch);
    return 0;
}

int putBlob(const QStringList& args) {
    if (args.size() != 3) return usage();
    BoxStore store(args[0]);
    auto box = store.open(args[1]);
    const QByteArray megabyte(1 << 20, 'x');
    for (int i = 0; i < args[2].toInt(); ++i) box->put(QStringLiteral("blob-%1").arg(i), megabyte);
    store.closeAll();
    return 0;
}

int migrateBoxes(const QStringList& args) {
    if (args.size() != 2) return usage();
    migratePersistentBoxes(args[0], [](const QString&) { return false; }, args[1]);
    return 0;
}

int resolve(const QStringList& args) {
    if (args.size() != 2) return usage();
    BoxStore boxes(args[0]);
    auto store = std::make_shared<PersistentSourceStore>(boxes.open(QLatin1String(PersistentSourceStore::boxName)));
    NativeAuthStorage storage(std::make_shared<InMemorySecureStorage>());
    ProviderContainer container({
        sourceStoreProvider.overrideWithValue(std::static_pointer_cast<SourceStore>(store)),
        sourceSecretsProvider.overrideWithValue(std::make_shared<SourceSecrets>(storage)),
        pinStoreProvider.overrideWithValue(std::make_shared<PinStore>(storage)),
    });
    auto loaded = container.listen(sourcesLoadingProvider, [](const auto&, const auto&) {});
    if (!test::spinUntil([&] { return !container.read(sourcesLoadingProvider); }, std::chrono::minutes(1)))
        throw std::runtime_error("the sources did not load");
    const auto router = container.read(appRouterProvider);
    const AppRouter::Resolution resolution = router->resolve(args[1]);
    for (const QString& location : resolution.chain) out() << location << '\n';
    if (resolution.route) {
        out() << "route " << resolution.route->name << ' ' << resolution.location() << '\n';
    } else {
        out() << "error " << resolution.location() << '\n';
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) return usage();
    const QString command = args.takeFirst();
    try {
        if (command == u"put-account") return putAccount(args);
        if (command == u"dump-box") return dumpBox(args);
        if (command == u"put-folder") return putFolder(args);
        if (command == u"seed-old-layout") return seedOldLayout(args);
        if (command == u"migrate-boxes") return migrateBoxes(args);
        if (command == u"resolve") return resolve(args);
        if (command == u"put-cache") return putCache(args);
        if (command == u"put-blob") return putBlob(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavro-devtool: %s\n", e.what());
        return 1;
    }
    return usage();
}
