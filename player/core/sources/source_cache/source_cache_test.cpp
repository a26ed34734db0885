/*
 * Checks both cache forms through their public calls: the text a write leaves in the box, which
 * stored values read as nothing, what opening sweeps away, and which keys an account deletion
 * takes. Raw strings are planted in an in-memory box, a PersistentSourceCache is opened over it
 * with a fixed time, and the keys left are compared. The sweep runs inside open, so a value
 * planted afterwards is judged by read alone until the box is opened again.
 */
#include "player/core/sources/source_cache/source_cache.h"

#include "tests/support/log_capture.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

constexpr qint64 kNow = 1'800'000'000'000;
constexpr qint64 kDay = 24LL * 3600 * 1000;

// The task must be done as soon as it is started, with no event loop turning in between.
// ASSERT_TRUE returns from this helper only, so the calling test carries on after a failure here.
void settle(QCoro::Task<void> task) {
    auto probe = test::startTask(std::move(task));
    ASSERT_TRUE(probe->done);
    probe->value();
}

// The number becomes the collection id, which gives one source as many distinct keys as a test
// needs.
QueryKey key(const QString& source, int n = 0) {
    return SourceKeys::collectionItems(SourceId{source}, QString::number(n));
}

QString stored(qint64 atMs) {
    return QStringLiteral(R"({"v":1,"at":%1,"d":[]})").arg(atMs);
}

TEST(SourceCache, PersistentWritesRoundTripAndUnusableValuesReadAsNothing) {
    auto box = Box::inMemory(QStringLiteral("source_cache"));
    auto cache = PersistentSourceCache::open(box, QDateTime::fromMSecsSinceEpoch(kNow));
    const Json data = Json{{"items", Json::array({Json{{"title", "Ü"}}})}, {"total", nullptr}};
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(kNow - 5);
    settle(cache->write(key(QStringLiteral("a:p:s")), data, at));
    // The time is kNow - 5 in milliseconds. Null members are kept and "Ü" is stored as itself, not
    // as an escape.
    EXPECT_EQ(box->get<QString>(key(QStringLiteral("a:p:s")).canonical()),
              QStringLiteral(R"({"v":1,"at":1799999999995,"d":{"items":[{"title":"Ü"}],"total":null}})"));
    auto entry = cache->read(key(QStringLiteral("a:p:s")));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->data, data);
    EXPECT_EQ(entry->at, at);

    // Each value breaks one rule: a version other than 1, text that is not JSON, JSON that is not
    // an object, a fractional time, and no time.
    const std::pair<QString, QString> unusable[] = {
        {QStringLiteral("v2"), QStringLiteral(R"({"v":2,"at":1,"d":[]})")},
        {QStringLiteral("junk"), QStringLiteral("{not json")},
        {QStringLiteral("array"), QStringLiteral("[1]")},
        {QStringLiteral("float"), QStringLiteral(R"({"v":1,"at":1.5,"d":[]})")},
        {QStringLiteral("noat"), QStringLiteral(R"({"v":1,"d":[]})")},
    };
    for (const auto& [name, value] : unusable) {
        box->put(key(name).canonical(), value);
        EXPECT_FALSE(cache->read(key(name))) << name.toStdString();
    }
    // A missing "d" is no defect, unlike a missing "at": the entry reads as null data.
    box->put(key(QStringLiteral("nod")).canonical(), QStringLiteral(R"({"v":1,"at":1800000000000})"));
    EXPECT_EQ(cache->read(key(QStringLiteral("nod")))->data, Json(nullptr));

    // Both keys are logged as fetched, so the checks below show that only the swept one is
    // forgotten.
    InMemoryFetchLog log;
    settle(log.record(key(QStringLiteral("v2")), at));
    settle(log.record(key(QStringLiteral("a:p:s")), at));
    auto reopened = PersistentSourceCache::open(box, QDateTime::fromMSecsSinceEpoch(kNow), &log);
    // The box held seven entries: the round-trip one, five unusable ones and "nod". Five go and
    // two stay; "nod" is stamped exactly kNow, which does not count as later than now.
    EXPECT_EQ(reopened->swept().size(), 5);  // the unusable ones; "nod" is usable
    EXPECT_EQ(box->size(), 2);
    EXPECT_FALSE(log.lastFetchedAt(key(QStringLiteral("v2"))));  // its answer is gone
    EXPECT_TRUE(log.lastFetchedAt(key(QStringLiteral("a:p:s"))));
}

TEST(SourceCache, SweepKeepsThirtyDaysAndTheNewestTwoThousand) {
    auto box = Box::inMemory(QStringLiteral("source_cache"));
    auto batch = box->batch();
    // A higher i is an older entry, and all lie within seconds of kNow, so only the count limit
    // can drop any: 0 to 1999 stay, 2000 to 2499 go.
    for (int i = 0; i < 2500; ++i) batch.put(key(QStringLiteral("a:p:s"), i).canonical(), stored(kNow - 1000 - i));
    box->apply(batch);
    PersistentSourceCache::open(box, QDateTime::fromMSecsSinceEpoch(kNow));
    EXPECT_EQ(box->size(), 2000);
    EXPECT_TRUE(box->containsKey(key(QStringLiteral("a:p:s"), 1999).canonical()));
    EXPECT_FALSE(box->containsKey(key(QStringLiteral("a:p:s"), 2000).canonical()));  // among the 500 oldest
    QStringList newest;
    for (int i = 0; i < 2000; ++i) newest << key(QStringLiteral("a:p:s"), i).canonical();
    // The loop adds keys in number order, but as text "10" comes before "2".
    newest.sort();  // ASCII keys: the box's byte order
    EXPECT_EQ(box->keys(), newest);
    EXPECT_TRUE(PersistentSourceCache::open(box, QDateTime::fromMSecsSinceEpoch(kNow))->swept().empty());

    auto aged = Box::inMemory(QStringLiteral("source_cache"));
    // The age limit is inclusive: exactly 30 days stays, one millisecond more goes.
    aged->put(QStringLiteral("exactly"), stored(kNow - 30 * kDay));
    aged->put(QStringLiteral("older"), stored(kNow - 30 * kDay - 1));
    aged->put(QStringLiteral("future"), stored(kNow + kDay));
    // The two ends of the 64-bit range. Subtracting the smallest value from kNow does not fit in
    // 64 bits, so an age cannot be had by plain subtraction.
    aged->put(QStringLiteral("earliest"), QStringLiteral(R"({"v":1,"at":-9223372036854775808,"d":[]})"));
    aged->put(QStringLiteral("latest"), QStringLiteral(R"({"v":1,"at":9223372036854775807,"d":[]})"));
    PersistentSourceCache::open(aged, QDateTime::fromMSecsSinceEpoch(kNow));
    // Dates no answer can have (later than now, or out of any range) count
    // as expired, so they cannot stay forever.
    EXPECT_EQ(aged->keys(), (QStringList{QStringLiteral("exactly")}));
}

// The sweep reads only the front of an entry in the written form: data that
// cannot be parsed (nested too deep) stays until it is read, as nothing.
TEST(SourceCache, OpeningDropsEntriesThatCannotBeReadWithALogLine) {
    auto box = Box::inMemory(QStringLiteral("source_cache"));
    // The brackets balance and the time is kNow, so neither syntax nor age is at issue, only
    // depth.
    const QString deep = QStringLiteral(R"({"v":1,"at":%1,"d":)").arg(kNow) + QString(100000, QLatin1Char('[')) +
                         QString(100000, QLatin1Char(']')) + QStringLiteral("}");
    box->put(key(QStringLiteral("deep")).canonical(), deep);
    // 9223372036854775808 is one more than a signed 64-bit integer holds. The last value starts
    // with "at", so it is not in the written form; it is dropped where the equally deep entry
    // above stays.
    const std::pair<const char*, QString> unreadable[] = {
        {"huge number", QStringLiteral(R"({"v":1,"at":1e400,"d":[]})")},
        {"time too large", QStringLiteral(R"({"v":1,"at":9223372036854775808,"d":[]})")},
        {"leading zero", QStringLiteral(R"({"v":1,"at":01,"d":[]})")},
        {"cut short", QStringLiteral(R"({"v":1,"at":17)")},
        {"deep, other order", QStringLiteral(R"({"at":%1,"v":1,"d":)").arg(kNow) + QString(100000, QLatin1Char('[')) +
                                  QString(100000, QLatin1Char(']')) + QStringLiteral("}")},
    };
    for (const auto& [name, value] : unreadable) box->put(QString::fromLatin1(name), value);
    box->put(QStringLiteral("kept"), stored(kNow - 1));
    // Spaces, another member order and no "d" still make a usable entry, so it is not among the
    // five in the log line.
    box->put(QStringLiteral("kept, other order"), QStringLiteral(R"({ "at": %1, "v": 1 })").arg(kNow - 1));
    // Must exist before open, since the sweep logs from there.
    test::LogCapture logs;
    auto cache = PersistentSourceCache::open(box, QDateTime::fromMSecsSinceEpoch(kNow));
    EXPECT_EQ(box->keys(), (QStringList{key(QStringLiteral("deep")).canonical(), QStringLiteral("kept"),
                                        QStringLiteral("kept, other order")}));
    EXPECT_FALSE(cache->read(key(QStringLiteral("deep"))));
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("[SourceCache] Dropped 5 unreadable entries"))) << logs.joined().toStdString();
}

TEST(SourceCache, DeleteAccountTakesOnlyThatAccountsKeysInBothForms) {
    auto box = Box::inMemory(QStringLiteral("source_cache"));
    std::vector<std::shared_ptr<SourceCache>> forms{std::make_shared<InMemorySourceCache>(),
                                                    PersistentSourceCache::open(box, QDateTime::fromMSecsSinceEpoch(kNow))};
    for (const auto& cache : forms) {
        // "ab:p:s" starts with "a" but not with "a:", so it shows that the colon is part of the
        // prefix.
        for (const auto& s : {QStringLiteral("a:p:s"), QStringLiteral("a:q:t"), QStringLiteral("ab:p:s"), QStringLiteral("a_b:p:s")}) {
            settle(cache->write(key(s), Json::array(), QDateTime::fromMSecsSinceEpoch(kNow)));
        }
        settle(cache->deleteAccount(QStringLiteral("a")));
        EXPECT_FALSE(cache->read(key(QStringLiteral("a:p:s"))));
        EXPECT_FALSE(cache->read(key(QStringLiteral("a:q:t"))));
        EXPECT_TRUE(cache->read(key(QStringLiteral("ab:p:s"))));
        EXPECT_TRUE(cache->read(key(QStringLiteral("a_b:p:s"))));
        settle(cache->remove(key(QStringLiteral("ab:p:s"))));
        EXPECT_FALSE(cache->read(key(QStringLiteral("ab:p:s"))));
    }
}

}  // namespace
}  // namespace tavro
