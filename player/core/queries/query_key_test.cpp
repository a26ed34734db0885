/*
 * Pins the exact canonical texts of query keys and puts the in-memory and the persistent fetch log
 * through the same checks. The text is the storage key, so a changed expectation here means that
 * entries stored under the old text would no longer be found. The log tests get their form from a
 * bool parameter and finish each task on the spot through settle().
 */
#include "player/core/queries/fetch_log.h"
#include "player/core/queries/query_key.h"

#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace tavro {
namespace {

const SourceId kSource{QStringLiteral("a:b:c")};

// Expects the task to be finished as soon as it is started; nothing here waits. A failed
// ASSERT_TRUE leaves only this helper, not the test that called it.
void settle(QCoro::Task<void> task) {
    auto probe = test::startTask(std::move(task));
    ASSERT_TRUE(probe->done);
    probe->value();
}

TEST(QueryKey, CanonicalTextsOfTheBuilders) {
    struct Row {
        QueryKey key;
        const char* canonical;
    };
    BrowseQuery query;
    query.sortId = QStringLiteral("title");
    // Given as z, a but expected as a, z, because the ids are held in a sorted set. The descending
    // flag stays unset and must appear as null; the 60 in the expected text is the query's default
    // page size.
    query.filterIds = {QStringLiteral("z"), QStringLiteral("a")};
    // The calendar row drops the times 23:00 and 01:00 and keeps the dates. The last row shows
    // that object keys are sorted at every depth, while the array [2,1] keeps its order and a line
    // break is written as an escape.
    const Row rows[] = {
        {SourceKeys::favoritesRow(kSource), R"(a:b:c/favorites({"row":"home"}))"},
        {SourceKeys::favorites(kSource), R"(a:b:c/favorites({}))"},
        {SourceKeys::item(ItemRef{kSource, ItemKind::episode, QStringLiteral("e_1")}), R"(a:b:c/item({"id":"e_1","kind":"episode"}))"},
        {SourceKeys::browse(LibraryRef{kSource, QStringLiteral("L")}, query),
         R"(a:b:c/browse({"descending":null,"filterIds":["a","z"],"library":"L","pageSize":60,"sortId":"title"}))"},
        {SourceKeys::trending(kSource, ItemKind::show), R"(a:b:c/trending({"kind":"show"}))"},
        {SourceKeys::calendar(kSource, QDateTime(QDate(2026, 3, 1), QTime(23, 0)), QDateTime(QDate(2026, 3, 8), QTime(1, 0))),
         R"(a:b:c/calendar({"end":"2026-03-08","start":"2026-03-01"}))"},
        {QueryKey(QStringLiteral("f"), Json{{"b", Json{{"y", 1}, {"x", "\n"}}}, {"a", Json::array({2, 1})}}),
         R"(f({"a":[2,1],"b":{"x":"\n","y":1}}))"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.key.canonical(), QString::fromUtf8(row.canonical));
    EXPECT_EQ(SourceKeys::operations().size(), 13);
}

TEST(QueryKey, EqualityIgnoresInsertionOrderAndTargetsCompareByForm) {
    const QueryKey a(QStringLiteral("f"), Json{{"x", 1}, {"y", 2}});
    const QueryKey b(QStringLiteral("f"), Json{{"y", 2}, {"x", 1}});
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));
    // Two keys of one family with different parameters: unequal as keys, but both covered by the
    // same family target.
    EXPECT_NE(SourceKeys::favorites(kSource), SourceKeys::favoritesRow(kSource));
    EXPECT_EQ(SourceKeys::favorites(kSource).family(), SourceKeys::favoritesRow(kSource).family());

    const InvalidationTarget family1 = SourceKeys::family(kSource, QStringLiteral("item"));
    const InvalidationTarget family2 = FamilyTarget{QStringLiteral("a:b:c/item")};
    // This key has the very family named by the two family targets and no parameters, yet must not
    // equal them: targets of different forms are never equal.
    const InvalidationTarget key = QueryKey(QStringLiteral("a:b:c/item")).target();
    EXPECT_EQ(family1, family2);
    EXPECT_EQ(qHash(family1), qHash(family2));
    EXPECT_NE(family1, key);
    EXPECT_EQ(toString(family1), QStringLiteral("FamilyTarget(a:b:c/item)"));
    EXPECT_EQ(toString(key), QStringLiteral("KeyTarget(a:b:c/item({}))"));
}

class FetchLogs : public ::testing::TestWithParam<bool> {
protected:
    // The persistent log writes into the fixture's box, so a test can also look at the stored
    // value directly.
    std::shared_ptr<FetchLog> makeLog() {
        if (GetParam()) return std::make_shared<PersistentFetchLog>(box);
        return std::make_shared<InMemoryFetchLog>();
    }
    std::shared_ptr<Box> box = Box::inMemory(QStringLiteral("tavro_fetch_log"));
};

TEST_P(FetchLogs, RecordsClearsAndClearsWholeFamiliesOnly) {
    auto log = makeLog();
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123).addMSecs(0);
    const QueryKey item1 = SourceKeys::item(ItemRef{kSource, ItemKind::movie, QStringLiteral("1")});
    const QueryKey item2 = SourceKeys::item(ItemRef{kSource, ItemKind::movie, QStringLiteral("2")});
    const QueryKey other = SourceKeys::item(ItemRef{SourceId{QStringLiteral("a:b:cd")}, ItemKind::movie, QStringLiteral("1")});
    const QueryKey items = QueryKey(QStringLiteral("a:b:c/items"));  // a family that starts the same
    // The first two keys share a family, the third differs only in a longer source id and the
    // fourth only in a longer operation name. Clearing "a:b:c/item" must leave the last two alone,
    // which a plain prefix match on the family would not do for "a:b:c/items".
    for (const auto& key : {item1, item2, other, items}) settle(log->record(key, at));
    EXPECT_EQ(log->lastFetchedAt(item1), at);
    settle(log->clear(item2));
    EXPECT_EQ(log->lastFetchedAt(item2), std::nullopt);
    settle(log->clearFamily(QStringLiteral("a:b:c/item")));
    EXPECT_EQ(log->lastFetchedAt(item1), std::nullopt);
    EXPECT_EQ(log->lastFetchedAt(other), at);
    EXPECT_EQ(log->lastFetchedAt(items), at);
    // Keys in byte order, some of them never recorded.
    std::vector<std::string> forgotten{other.canonical().toStdString(), "a:b:c/absent({})", "\xC3\xBC/absent({})"};
    // std::string compares bytes as unsigned, so the key beginning with byte C3 sorts after the
    // ASCII ones. Keys that were never recorded must do no harm.
    std::sort(forgotten.begin(), forgotten.end());
    log->forgetCanonical(forgotten);
    EXPECT_EQ(log->lastFetchedAt(other), std::nullopt);
    EXPECT_EQ(log->lastFetchedAt(items), at);
    settle(log->clearAll());
    EXPECT_EQ(log->lastFetchedAt(items), std::nullopt);
}

TEST_P(FetchLogs, KeepsWholeMilliseconds) {
    if (!GetParam()) GTEST_SKIP() << "the in-memory log keeps the value itself";
    auto log = makeLog();
    const QueryKey key = SourceKeys::libraries(kSource);
    settle(log->record(key, QDateTime::fromMSecsSinceEpoch(1'700'000'000'999, Qt::UTC)));
    // The stored value is a plain integer of milliseconds under the canonical text. No time zone
    // is kept, so a time recorded in UTC comes back as the same instant in local time.
    EXPECT_EQ(box->get<qint64>(key.canonical()), 1'700'000'000'999);
    EXPECT_EQ(log->lastFetchedAt(key)->toMSecsSinceEpoch(), 1'700'000'000'999);
    EXPECT_EQ(log->lastFetchedAt(key)->timeSpec(), Qt::LocalTime);
}

// Names the two runs "inMemory" for false and "persistent" for true in the test output.
INSTANTIATE_TEST_SUITE_P(Forms, FetchLogs, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "persistent" : "inMemory"; });

}  // namespace
}  // namespace tavro
