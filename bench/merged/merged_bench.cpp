// The "All servers" merge over 5 sources of 500 items each (2,500 items, one
// film in five offered by every source under the same TMDB id), next to the
// same ordering done by SQLite (in process, in-memory database, the same
// 2,500 rows in five per-source tables) in the same run:
//
//   rows      mergeAlphabetical (sort + de-duplication) of all 2,500
//             vs  SELECT … UNION ALL … ORDER BY lower(title), source, pos
//             mergeNewest, 40 kept
//             vs  the same UNION ALL ORDER BY added DESC … LIMIT 40
//   reader    LiveMergedReader::favorites() and recentlyAdded() over
//             in-process sources that answer at once (the per-source calls,
//             time limits, paging of favourites by 100 and the merge)
//   grid      a whole title grid walk: build, then loadMore() until done
//             (loads of 60, pages of 40 per source)
//             vs  the UNION ALL ordered by title, one query read 60 rows a
//             page
//
// SQLite does no de-duplication, so its figures are the floor of the sort
// and paging work; the merge figures include grouping copies by merge key.
// The reader figures include the in-process sources copying their answers.
#include "player/domain/merged/fake_merged_source.h"
#include "player/domain/merged/merged_reader.h"
#include "tests/support/task_probe.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <QCoreApplication>

#include <malloc.h>

#include <stdexcept>

namespace tavro {
namespace {

constexpr int kSources = 5;
constexpr int kPerSource = 500;

// Item k of source s: a shared film when k is a multiple of 5 (same title and
// TMDB id in every source), else a title of its own.
ItemSummary benchItem(const SourceId& source, int s, int k) {
    const bool shared = k % 5 == 0;
    const int number = shared ? k : (k * 7919 + s * 104729) % 1'000'003;
    ItemSummary item;
    item.ref = ItemRef{source, ItemKind::movie, QStringLiteral("%1-%2").arg(s).arg(k)};
    item.title = QStringLiteral("Title %1").arg(number, 7, 10, QLatin1Char('0'));
    item.externalIds.tmdb = QString::number(shared ? k : s * 100'000 + k);
    item.addedAt = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000LL + ((k * 31 + s * 17) % 997) * 60'000, Qt::UTC);
    return item;
}

struct BenchData {
    FakeClock clock;
    std::vector<std::shared_ptr<test::FakeMergedSource>> fakes;
    std::vector<std::shared_ptr<MediaSource>> sources;
    std::vector<SourceId> order;
    SourceRows rows;

    BenchData() {
        for (int s = 0; s < kSources; ++s) {
            auto fake = std::make_shared<test::FakeMergedSource>(QStringLiteral("src%1").arg(s), clock);
            std::vector<ItemSummary> row;
            for (int k = 0; k < kPerSource; ++k) row.push_back(benchItem(fake->id(), s, k));
            fake->favoriteItems = row;
            fake->recentlyAddedItems = row;
            // A library hands its items out already in the order asked for.
            auto sorted = row;
            std::sort(sorted.begin(), sorted.end(), [](const ItemSummary& a, const ItemSummary& b) {
                return compareForSort(a, b, SharedSort::title, false) < 0;
            });
            Library library;
            library.ref = LibraryRef{fake->id(), QStringLiteral("movies")};
            library.kind = LibraryKind::movies;
            SortOption byTitle;
            byTitle.id = QStringLiteral("title");
            byTitle.shared = SharedSort::title;
            library.sortOptions = {byTitle};
            fake->libraryList = {library};
            fake->libraryItems[library.ref.id] = sorted;
            order.push_back(fake->id());
            sources.push_back(fake);
            fakes.push_back(fake);
            rows.push_back(std::move(row));
        }
    }
};

BenchData& data() {
    static BenchData d;
    return d;
}

template <typename T>
T finished(QCoro::Task<T> task) {
    auto probe = test::startTask(std::move(task));
    if (!probe->done) throw std::logic_error("an in-process merge did not finish at once");
    probe->value();  // rethrows a failure
    return std::move(*probe->result);
}

void finished(QCoro::Task<void> task) {
    auto probe = test::startTask(std::move(task));
    if (!probe->done) throw std::logic_error("an in-process load did not finish at once");
    probe->value();
}

void BM_Rows_Alphabetical(benchmark::State& state) {
    auto& d = data();
    for (auto _ : state) benchmark::DoNotOptimize(mergeAlphabetical(d.rows, d.order).items.size());
}
BENCHMARK(BM_Rows_Alphabetical)->Unit(benchmark::kMicrosecond);

// The same 2,500 rows in five in-memory tables, one per source.
class SqliteRows {
public:
    SqliteRows() {
        if (sqlite3_open(":memory:", &m_db) != SQLITE_OK) throw std::runtime_error("sqlite3_open");
        exec("BEGIN");
        auto& d = data();
        for (int s = 0; s < kSources; ++s) {
            const std::string table = "src" + std::to_string(s);
            exec("CREATE TABLE " + table +
                 " (pos INTEGER, id TEXT, title TEXT, sort_title TEXT, tmdb TEXT, added INTEGER)");
            sqlite3_stmt* insert = prepare("INSERT INTO " + table + " VALUES (?, ?, ?, ?, ?, ?)");
            for (int k = 0; k < kPerSource; ++k) {
                const auto& item = d.rows[s][k];
                sqlite3_bind_int(insert, 1, k);
                bindText(insert, 2, item.ref.id);
                bindText(insert, 3, item.title);
                sqlite3_bind_null(insert, 4);
                bindText(insert, 5, *item.externalIds.tmdb);
                sqlite3_bind_int64(insert, 6, item.addedAt->toMSecsSinceEpoch());
                sqlite3_step(insert);
                sqlite3_reset(insert);
            }
            sqlite3_finalize(insert);
        }
        exec("COMMIT");
    }
    ~SqliteRows() { sqlite3_close(m_db); }

    // "SELECT <columns> FROM (src0 UNION ALL src1 …) <tail>", each source
    // tagged with its position.
    static std::string unionOf(const std::string& tail) {
        std::string sql = "SELECT s, pos, id, title, tmdb, added FROM (";
        for (int s = 0; s < kSources; ++s) {
            if (s) sql += " UNION ALL ";
            sql += "SELECT " + std::to_string(s) + " AS s, * FROM src" + std::to_string(s);
        }
        return sql + ") " + tail;
    }

    sqlite3_stmt* prepare(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
        return stmt;
    }

    // Steps through every row and reads the columns a merge hands out.
    static std::size_t drain(sqlite3_stmt* stmt) {
        std::size_t n = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, 3));
            benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 5));
            ++n;
        }
        sqlite3_reset(stmt);
        return n;
    }

private:
    void exec(const std::string& sql) {
        if (sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(m_db));
    }
    static void bindText(sqlite3_stmt* stmt, int index, const QString& text) {
        const QByteArray utf8 = text.toUtf8();
        sqlite3_bind_text(stmt, index, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
    }

    sqlite3* m_db = nullptr;
};

void BM_Rows_Alphabetical_Sqlite(benchmark::State& state) {
    SqliteRows db;
    sqlite3_stmt* stmt = db.prepare(SqliteRows::unionOf("ORDER BY lower(coalesce(sort_title, title)), s, pos"));
    for (auto _ : state) benchmark::DoNotOptimize(SqliteRows::drain(stmt));
    sqlite3_finalize(stmt);
}
BENCHMARK(BM_Rows_Alphabetical_Sqlite)->Unit(benchmark::kMicrosecond);

void BM_Rows_Newest40(benchmark::State& state) {
    auto& d = data();
    const DateOf addedAt = [](const ItemSummary& item) { return item.addedAt; };
    for (auto _ : state) benchmark::DoNotOptimize(mergeNewest(d.rows, d.order, addedAt, 40).items.size());
}
BENCHMARK(BM_Rows_Newest40)->Unit(benchmark::kMicrosecond);

void BM_Rows_Newest40_Sqlite(benchmark::State& state) {
    SqliteRows db;
    sqlite3_stmt* stmt = db.prepare(SqliteRows::unionOf("ORDER BY added DESC NULLS LAST, s, pos LIMIT 40"));
    for (auto _ : state) benchmark::DoNotOptimize(SqliteRows::drain(stmt));
    sqlite3_finalize(stmt);
}
BENCHMARK(BM_Rows_Newest40_Sqlite)->Unit(benchmark::kMicrosecond);

void BM_Reader_Favorites(benchmark::State& state) {
    auto& d = data();
    LiveMergedReader reader(d.sources, d.clock);
    for (auto _ : state) benchmark::DoNotOptimize(finished(reader.favorites()).value.size());
}
BENCHMARK(BM_Reader_Favorites)->Unit(benchmark::kMicrosecond);

void BM_Reader_RecentlyAdded(benchmark::State& state) {
    auto& d = data();
    LiveMergedReader reader(d.sources, d.clock);
    for (auto _ : state) benchmark::DoNotOptimize(finished(reader.recentlyAdded()).value.size());
}
BENCHMARK(BM_Reader_RecentlyAdded)->Unit(benchmark::kMicrosecond);

void BM_Grid_TitleWalk(benchmark::State& state) {
    auto& d = data();
    LiveMergedReader reader(d.sources, d.clock);
    std::size_t shown = 0;
    for (auto _ : state) {
        auto grid = finished(reader.grid(LibraryKind::movies, SharedSort::title));
        while (grid->hasMore()) finished(grid->loadMore());
        shown = grid->items().size();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["items"] = static_cast<double>(shown);
}
BENCHMARK(BM_Grid_TitleWalk)->Unit(benchmark::kMicrosecond);

void BM_Grid_TitleWalk_Sqlite(benchmark::State& state) {
    SqliteRows db;
    sqlite3_stmt* stmt = db.prepare(SqliteRows::unionOf("ORDER BY lower(title), s, id"));
    std::size_t shown = 0;
    for (auto _ : state) {
        // One ordered query, read 60 rows a page like the grid's loads.
        shown = 0;
        std::size_t page = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(stmt, 3));
            if (++page == 60) {
                shown += page;
                page = 0;
            }
        }
        shown += page;
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(shown);
    }
    state.counters["items"] = static_cast<double>(shown);
    sqlite3_finalize(stmt);
}
BENCHMARK(BM_Grid_TitleWalk_Sqlite)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tavro

int main(int argc, char** argv) {
    // A row of 2,500 summaries is about 1.5 MB. By default glibc hands such
    // blocks back to the system when they are freed and every iteration then
    // pays page faults (costly on a virtual machine) that say nothing about
    // the merge; keep freed memory in the process for both sides.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
