/*
 * Puts boxes through writes, removals, prefix scans, batches, background writes and change
 * listeners, and expects the persistent and the in-memory form to agree. The BoxBehaviour fixture
 * takes a bool: true opens a box through a BoxStore in a temporary folder, false makes a box that
 * has no file. Its tests mostly write and then go on with the answer of reopened(), so that a
 * persistent box is judged by what went through its file. The later tests leave the fixture for
 * adapters and for the files of a store: names, locks, damaged files, a full disk and flush
 * counts. One of them starts this same program again as another user and hands it the folder in an
 * environment variable.
 */
#include "player/foundation/boxes/box_store.h"
#include "player/foundation/boxes/box_file.h"
#include "player/foundation/boxes/box_toolkit_adapters.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "tests/support/log_capture.h"
#include "tests/support/missing_tool.h"
#include "tests/support/self_run.h"
#include "tests/support/sqlite_file_faults.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include <functional>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

using namespace tavro;

namespace {

// Every behaviour of a box is checked on the persistent box and on the
// in-memory twin; the persistent one is also reopened to show that what the
// mirror answers is what the file holds.
class BoxBehaviour : public testing::TestWithParam<bool> {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no test goes on without its
    // folder.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        store = std::make_unique<BoxStore>(dir.path());
        // The in-memory box does not come from the store, so store->close cannot reach it; a test
        // that wants it closed calls close on the box itself.
        box = persistent() ? store->open(QStringLiteral("behaviour")) : Box::inMemory(QStringLiteral("behaviour"));
    }
    bool persistent() const { return GetParam(); }

    // The box as a fresh open would see it.
    std::shared_ptr<Box> reopened() {
        // An in-memory box has no file to read back, so the same object is answered and the checks
        // that follow look at its live state. A persistent box is closed and replaced in `box`
        // too; a pointer taken before this call then belongs to a closed box, which refuses use,
        // so tests go on with the answer.
        if (!persistent()) return box;
        store->close(QStringLiteral("behaviour"));
        box = store->open(QStringLiteral("behaviour"));
        return box;
    }

    // The box emptied, then holding each key with itself as its value.
    std::shared_ptr<Box> refilled(const QStringList& keys) {
        // The clear is a write of its own ahead of the batch, so nothing from an earlier case
        // reaches the next one. Since each value equals its key, a test can check values without
        // keeping a second table.
        box->clear();
        auto fill = box->batch();
        for (const auto& key : keys) fill.put(key, key);
        box->apply(fill);
        return box;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // fixture lets go of the box, then the store, and the folder is deleted after both.
    QTemporaryDir dir;
    std::unique_ptr<BoxStore> store;
    std::shared_ptr<Box> box;
};

TEST_P(BoxBehaviour, PutGetRemoveOfBuiltInTypes) {
    using Json = nlohmann::ordered_json;
    // Seven keys are put and one is taken away again, which gives the size of 6 expected below.
    box->put(QStringLiteral("text"), QStringLiteral("grün"));
    // The magnitude is 2^53 + 1, which a double cannot hold: a number that went through floating
    // point would come back ending in 992.
    box->put(QStringLiteral("int"), qint64(-9007199254740993));
    box->put(QStringLiteral("flag"), true);
    box->put(QStringLiteral("real"), 0.1);
    // The length is given because the first byte is zero; without it the array would be read as a
    // C string and end up empty.
    box->put(QStringLiteral("bytes"), QByteArray("\0\1\2", 3));
    box->put(QStringLiteral("empty"), QByteArray());
    box->put(QStringLiteral("json"), Json::parse(R"({"z":1,"a":[1.0,2]})"));
    box->remove(QStringLiteral("flag"));

    auto b = reopened();
    EXPECT_EQ(b->size(), 6);
    EXPECT_EQ(b->get<QString>(QStringLiteral("text")), QStringLiteral("grün"));
    EXPECT_EQ(b->get<qint64>(QStringLiteral("int")), qint64(-9007199254740993));
    EXPECT_FALSE(b->containsKey(QStringLiteral("flag")));
    // A removed key reads as nullopt, which differs from a stored false.
    EXPECT_EQ(b->get<bool>(QStringLiteral("flag")), std::nullopt);
    EXPECT_EQ(b->get<double>(QStringLiteral("real")), 0.1);
    EXPECT_EQ(b->get<QByteArray>(QStringLiteral("bytes")), QByteArray("\0\1\2", 3));
    // Empty bytes are still an entry: they count in the size, and get answers an empty array, not
    // nullopt.
    EXPECT_EQ(b->get<QByteArray>(QStringLiteral("empty")), QByteArray());
    // Member order and the float/int distinction survive.
    EXPECT_EQ(b->get<Json>(QStringLiteral("json"))->dump(), R"({"z":1,"a":[1.0,2]})");
}

TEST_P(BoxBehaviour, PrefixScansAndDeletesTreatWildcardCharactersLiterally) {
    // The keys include neighbours that a looser match would let in. Read as an SQL LIKE pattern,
    // "a_b" would also take "aXb" and "a%b", and "a%" would take every key that starts with "a";
    // "src:10/x" is there to show that "src:1/" ends at its slash.
    const QStringList keys = {
        QStringLiteral("a%"),        QStringLiteral("a%b"),        QStringLiteral("a_b"),
        QStringLiteral("a_b/1"),     QStringLiteral("aXb"),        QStringLiteral("ab"),
        QStringLiteral("src:1/x"),   QStringLiteral("src:10/x"),   QStringLiteral("src:1/é"),
        QStringLiteral("zz"),        QStringLiteral("a\\b"),       QStringLiteral("src:1/"),
    };
    auto batch = box->batch();
    for (const auto& key : keys) batch.put(key, key);
    box->apply(batch);

    struct Row {
        const char* prefix;
        QStringList expected;
    };
    const std::vector<Row> rows = {
        {"a_b", {QStringLiteral("a_b"), QStringLiteral("a_b/1")}},
        {"a%", {QStringLiteral("a%"), QStringLiteral("a%b")}},
        {"a\\", {QStringLiteral("a\\b")}},
        {"src:1/", {QStringLiteral("src:1/"), QStringLiteral("src:1/x"), QStringLiteral("src:1/é")}},
        {"nothing", {}},
    };
    for (const auto& row : rows) {
        // Lists are compared, so the order of the keys counts as much as which keys they are.
        EXPECT_EQ(box->keysWithPrefix(QString::fromUtf8(row.prefix)), row.expected) << row.prefix;
        const auto entries = box->entriesWithPrefix(QString::fromUtf8(row.prefix));
        // This has to be fatal: the loop below indexes row.expected by the position in entries,
        // and a longer answer would run past its end.
        ASSERT_EQ(qsizetype(entries.size()), row.expected.size()) << row.prefix;
        for (size_t i = 0; i < entries.size(); ++i)
            EXPECT_EQ(box->decode<QString>(entries[i].value), row.expected[qsizetype(i)]);
    }
    // Order is by UTF-8 bytes: "/" < "0" < ":" < "X" < "\" < "_" < "b" < "é".
    EXPECT_EQ(box->keys().first(), QStringLiteral("a%"));
    EXPECT_EQ(box->keys().last(), QStringLiteral("zz"));

    // The three removals take two, two and three keys, so five of the twelve stay. "aXb" and "a%b"
    // show the two wildcard cases apart: the first survives "a_b", the second goes only with "a%".
    box->removePrefix(QStringLiteral("a_b"));
    box->removePrefix(QStringLiteral("a%"));
    box->removePrefix(QStringLiteral("src:1/"));
    auto b = reopened();
    EXPECT_EQ(b->keys(), (QStringList{QStringLiteral("aXb"), QStringLiteral("a\\b"), QStringLiteral("ab"),
                                      QStringLiteral("src:10/x"), QStringLiteral("zz")}));
    // Every key starts with the empty prefix, so this removes the whole content.
    b->removePrefix(QString());
    EXPECT_TRUE(reopened()->isEmpty());
}

TEST_P(BoxBehaviour, BatchAppliesInOrderAsOneChange) {
    box->put(QStringLiteral("keep"), qint64(1));
    box->put(QStringLiteral("old/1"), qint64(1));
    auto batch = box->batch();
    // The result depends on the order of the steps. The prefix removal takes "old/1", put before
    // the batch, but not "old/2", put after it, and "new/1" gets 1 and then 3, of which the later
    // wins.
    batch.put(QStringLiteral("new/1"), qint64(1))
        .removePrefix(QStringLiteral("old/"))
        .put(QStringLiteral("old/2"), qint64(2))
        .put(QStringLiteral("new/1"), qint64(3))
        .remove(QStringLiteral("keep"));
    box->apply(batch);
    auto b = reopened();
    EXPECT_EQ(b->keys(), (QStringList{QStringLiteral("new/1"), QStringLiteral("old/2")}));
    EXPECT_EQ(b->get<qint64>(QStringLiteral("new/1")), 3);

    auto wipe = b->batch();
    // In a batch, clear is a step like the others: it drops "new/1" and "old/2", which the box
    // held, and the put that follows it stays.
    wipe.clear().put(QStringLiteral("after"), true);
    b->apply(wipe);
    EXPECT_EQ(reopened()->keys(), QStringList{QStringLiteral("after")});
}

// A batch written off the owner thread: reads answer the old entries until it
// is in, a write made meanwhile waits for it and lands after it, and closing
// the box while it runs keeps it.
// Long runs of puts are written many rows to a statement: around and across
// that size, a later put of a key wins (within one statement and across
// two), a removal between runs stays in its place, and the file ends as the
// batch read in order would leave it.
TEST_P(BoxBehaviour, LongRunsOfPutsEndAsWrittenInOrder) {
    for (const int length : {63, 64, 65, 128, 200}) {
        SCOPED_TRACE(testing::Message() << "runs of " << length);
        box->clear();
        // The model the box is checked against; the `put` helper below writes to the batch and to
        // this map together. The map sorts by QString, which agrees with the box's byte order
        // because these keys are plain ASCII.
        std::map<QString, qint64> expected;
        auto batch = box->batch();
        const auto put = [&](const QString& key, qint64 value) {
            batch.put(key, value);
            expected[key] = value;
        };
        for (int i = 0; i < length; ++i) {
            put(QStringLiteral("k/%1").arg(i), i);
            if (i == 1 || i == 2) put(QStringLiteral("twice"), i);  // the same statement
        }
        put(QStringLiteral("k/0"), -1);  // after the first statement
        batch.remove(QStringLiteral("k/3"));
        expected.erase(QStringLiteral("k/3"));
        // Only even numbers are written, so nothing brings "k/3" back. With a length of 64, i from
        // 0 to 31 overwrites "k/0" to "k/62" and i from 32 to 63 adds "k/64" to "k/126", which
        // mixes replaced and new keys in one run. "k/0" goes from 0 to -1 to 1000, and the last is
        // what must be stored.
        for (int i = 0; i < length; ++i) put(QStringLiteral("k/%1").arg(i * 2), 1000 + i);
        box->apply(batch);

        auto b = reopened();
        QStringList keys;
        for (const auto& [key, value] : expected) {
            keys << key;
            EXPECT_EQ(b->get<qint64>(key), value) << key.toStdString();
        }
        EXPECT_EQ(b->keys(), keys);
    }
}

TEST_P(BoxBehaviour, BackgroundBatchKeepsTheOrderOfWrites) {
    box->put(QStringLiteral("k"), qint64(1));
    auto batch = box->batch();
    // The batch is large so that it is still on its way when the next lines run, and it ends by
    // setting "k" to 2, the value the foreground put has to come after.
    for (int i = 0; i < 2000; ++i) batch.put(QStringLiteral("many/%1").arg(i), qint64(i));
    batch.put(QStringLiteral("k"), qint64(2));
    QCoro::Task<void> write = box->applyInBackground(batch);
    if (persistent()) EXPECT_FALSE(box->containsKey(QStringLiteral("many/0")));
    // This put returns once the background batch is in: the next line can read "many/1999"
    // although the task has not been waited for yet. "k" goes from 1 to 2 to 3; a 2 at the end
    // would mean that the put had overtaken the batch.
    box->put(QStringLiteral("k"), qint64(3));
    EXPECT_EQ(box->get<qint64>(QStringLiteral("many/1999")), 1999);
    test::runTask(std::move(write));
    auto b = reopened();
    EXPECT_EQ(b->get<qint64>(QStringLiteral("k")), 3);
    EXPECT_EQ(b->keysWithPrefix(QStringLiteral("many/")).size(), 2000);

    auto late = b->batch();
    late.put(QStringLiteral("late"), true);
    QCoro::Task<void> lateWrite = b->applyInBackground(late);
    // The test drops both of its pointers and has the store close the box while the write may
    // still be running, so the write cannot lean on the caller to keep the box. The in-memory box
    // keeps its pointer, because its entries live in that object alone.
    if (persistent()) {
        b.reset();
        store->close(QStringLiteral("behaviour"));
        box.reset();
    }
    test::runTask(std::move(lateWrite));
    // For the persistent box, reopened() closes a name that is already closed, so close has to
    // accept a box that is not open.
    EXPECT_EQ(reopened()->get<bool>(QStringLiteral("late")), true);
}

// A long run of removals is written as one statement, and one that takes
// most of the box as a rewrite of what stays; keys with quotes, backslashes,
// letters outside ASCII or control characters, and keys the box does not
// hold, must come out exactly as one removal each would, the values that stay
// untouched, and the listeners told of each removal as the batch has it, in
// the foreground and in the background alike.
TEST_P(BoxBehaviour, ManyRemovalsInOneBatchTakeExactlyTheirKeys) {
    QStringList keys;
    // Two digits with a leading zero make the last character pick four of the forty: keys ending
    // in 7 are item/07, item/17, item/27 and item/37.
    for (int i = 0; i < 40; ++i) keys << QStringLiteral("item/%1").arg(i, 2, 10, QLatin1Char('0'));
    keys << QStringLiteral("quote\"d") << QStringLiteral("back\\slash") << QStringLiteral("grün/é")
         << QStringLiteral("tab\there") << QStringLiteral("item/0");  // a prefix of others, never a range
    struct Case {
        const char* what;
        std::function<bool(const QString&)> stays;
        bool inBackground;
    };
    const auto endsWith = [](QChar c) { return [c](const QString& key) { return key.endsWith(c); }; };
    // Of the 45 keys, the "few stay" cases remove 41 and the "most stay" cases remove 4, so a
    // removal of nearly everything and a removal of a handful both run, each in the foreground and
    // in the background.
    const Case cases[] = {
        {"few stay", endsWith(u'7'), false},
        {"few stay, in the background", endsWith(u'7'), true},
        {"most stay", [](const QString& key) { return !key.endsWith(u'1'); }, false},
        {"most stay, in the background", [](const QString& key) { return !key.endsWith(u'1'); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = refilled(keys);
        b->put(QStringLiteral("number"), qint64(7));  // another type, kept as it is

        QStringList expected{QStringLiteral("number")};
        for (const auto& key : keys)
            if (c.stays(key)) expected << key;
        // QString sorts by UTF-16 units and the box by UTF-8 bytes. The two orders part only for
        // characters beyond the 16-bit range, and these keys have none.
        expected.sort();
        std::vector<BoxChange> told;
        std::vector<BoxChange> seen;
        // The subscription starts after the fill. `told` lists removals only, so changes committed
        // before the watch began must not reach it, even if they had not been delivered yet.
        auto subscription = b->watch([&](const BoxChange& change) { seen.push_back(change); });
        // Each case uses two batches: the first leaves out the key with the tab, so a batch free
        // of control characters is tried too, and the second takes that key if it is to go. Both
        // add the twenty absent keys. In "few stay" that makes 40 + 20 and then 1 + 20 removals,
        // 81 changes in all.
        for (const bool withControlCharacter : {false, true}) {
            auto removal = b->batch();
            for (const auto& key : keys) {
                if (key.contains(QLatin1Char('\t')) != withControlCharacter || c.stays(key)) continue;
                removal.remove(key);
                told.push_back(BoxChange{key, true});
            }
            for (int i = 0; i < 20; ++i) {
                removal.remove(QStringLiteral("absent/%1").arg(i));
                told.push_back(BoxChange{QStringLiteral("absent/%1").arg(i), true});
            }
            if (c.inBackground)
                test::runTask(b->applyInBackground(removal));
            else
                b->apply(removal);
        }
        // Listeners are called on a later turn of the event loop, so `seen` is complete only after
        // this.
        QCoreApplication::processEvents();
        EXPECT_EQ(seen, told);
        subscription.reset();

        b = reopened();
        EXPECT_EQ(b->keys(), expected);
        for (const auto& key : expected)
            if (key != QStringLiteral("number")) EXPECT_EQ(b->get<QString>(key), key);
        EXPECT_EQ(b->get<qint64>(QStringLiteral("number")), 7);
    }
}

// A removal by test sees each entry under its prefix once, in key order, and
// takes exactly those it answers true for, whether the file gets them one by
// one or as a rewrite of what stays (most of the range gone), under a prefix
// or across the whole box; the listeners hear of each removal in key order.
TEST_P(BoxBehaviour, RemovalByTestTakesExactlyTheEntriesItAnswersFor) {
    // "item" and "item/" mark the edge of the range: the prefix "item/" leaves the first outside
    // and takes in the second, which equals it.
    QStringList keys{QStringLiteral("number"), QStringLiteral("quote\"d"), QStringLiteral("grün/é"),
                     QStringLiteral("item"), QStringLiteral("item/")};
    for (int i = 0; i < 60; ++i) keys << QStringLiteral("item/%1").arg(i, 2, 10, QLatin1Char('0'));
    struct Case {
        const char* what;
        QString prefix;
        std::function<bool(const QString&)> removes;
    };
    const auto endsWith = [](QChar c) { return [c](const QString& key) { return key.endsWith(c); }; };
    const auto notEndsWith = [](QChar c) { return [c](const QString& key) { return !key.endsWith(c); }; };
    // Of the 65 keys, "few" removes 6 and "most" 59 across the whole box. Under "item/" lie 61
    // keys, of which 6 or 55 go. The last case must visit the whole range and still change
    // nothing.
    const Case cases[] = {
        {"few, whole box", QString(), endsWith(u'1')},
        {"most, whole box", QString(), notEndsWith(u'7')},
        {"few, under a prefix", QStringLiteral("item/"), endsWith(u'1')},
        {"most, under a prefix", QStringLiteral("item/"), notEndsWith(u'7')},
        {"none", QStringLiteral("item/"), [](const QString&) { return false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto b = refilled(keys);

        QStringList under;
        QStringList expected;
        std::vector<BoxChange> told;
        // keys() answers in key order, so `under` and `told` are built in the order in which the
        // removal has to visit and report. A key outside the prefix goes straight to `expected`,
        // even if the test would have answered true for it.
        for (const auto& key : b->keys()) {
            const bool inRange = key.startsWith(c.prefix);
            if (inRange) under << key;
            if (inRange && c.removes(key)) told.push_back(BoxChange{key, true});
            else expected << key;
        }
        QStringList visited;
        std::vector<BoxChange> seen;
        auto subscription = b->watch([&](const BoxChange& change) { seen.push_back(change); });
        b->removeWhere(c.prefix, [&](std::string_view key, const BoxValue&) {
            // The key comes as UTF-8 bytes with a length. Recording it before the answer is given
            // means that an entry visited twice, or out of order, shows up in the comparison with
            // `under`.
            visited << QString::fromUtf8(key.data(), qsizetype(key.size()));
            return c.removes(visited.last());
        });
        QCoreApplication::processEvents();
        EXPECT_EQ(visited, under);
        EXPECT_EQ(seen, told);
        subscription.reset();

        b = reopened();
        EXPECT_EQ(b->keys(), expected);
        for (const auto& key : expected) EXPECT_EQ(b->get<QString>(key), key);
    }
}

TEST_P(BoxBehaviour, CommittedChangesReachListenersOnTheNextTurn) {
    box->put(QStringLiteral("a/1"), qint64(1));
    std::vector<BoxChange> seen;
    auto subscription = box->watch([&](const BoxChange& change) { seen.push_back(change); });
    auto batch = box->batch();
    // A prefix removal is reported key by key, so the listener hears of "a/1" and not of "a/".
    // Removing "absent" is reported as well, though the box never held it.
    batch.put(QStringLiteral("b"), qint64(2)).removePrefix(QStringLiteral("a/")).remove(QStringLiteral("absent"));
    box->apply(batch);
    EXPECT_TRUE(seen.empty()) << "delivered inside the write";
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<BoxChange>{{QStringLiteral("b"), false},
                                            {QStringLiteral("a/1"), true},
                                            {QStringLiteral("absent"), true}}));

    // A dropped subscription hears nothing more, also of a change already on
    // its way.
    seen.clear();
    box->put(QStringLiteral("c"), qint64(3));
    subscription.reset();
    QCoreApplication::processEvents();
    EXPECT_TRUE(seen.empty());
}

TEST_P(BoxBehaviour, ClosedBoxRefusesUse) {
    auto b = box;
    if (persistent())
        store->close(QStringLiteral("behaviour"));
    else
        b->close();
    // The kind is checked, not just that something was thrown, so that another failure cannot pass
    // for a closed box.
    try {
        b->size();
        FAIL() << "a closed box answered";
    } catch (const BoxException& e) {
        EXPECT_EQ(e.kind(), BoxErrorKind::notOpen);
    }
    EXPECT_THROW(b->put(QStringLiteral("k"), true), BoxException);
}

// Bool() gives false and true, so each TEST_P of the fixture runs twice, under names such as
// Boxes/BoxBehaviour.ClosedBoxRefusesUse/Persistent.
INSTANTIATE_TEST_SUITE_P(Boxes, BoxBehaviour, testing::Bool(),
                         [](const auto& info) { return info.param ? "Persistent" : "InMemory"; });

// A type of the tests' own, which a box can store only through a registered adapter. The equality
// operator is there for the comparisons in EXPECT_EQ.
struct Point {
    int x = 0;
    int y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Stores a point as a JSON array: Point{3, -4} becomes the bytes "[3,-4]". Decoding throws when
// the bytes are not JSON, and at() throws when a member is missing; the box turns what the decoder
// throws into a `codec` error, which a later test relies on.
BoxAdapter<Point> pointAdapter(int typeId) {
    return {typeId,
            [](const Point& p) { return QByteArray::fromStdString(nlohmann::json{p.x, p.y}.dump()); },
            [](const QByteArray& bytes) {
                auto j = nlohmann::json::parse(bytes.toStdString());
                return Point{j.at(0).get<int>(), j.at(1).get<int>()};
            }};
}

TEST(BoxAdapters, RegistrationIsOncePerIdAndPerType) {
    BoxAdapterRegistry registry;
    registry.registerAdapter(pointAdapter(7));
    EXPECT_TRUE(registry.isRegistered(7));
    EXPECT_TRUE(registry.hasAdapterFor<Point>());

    struct Other {};
    const auto otherAdapter = [](int id) {
        return BoxAdapter<Other>{id, [](const Other&) { return QByteArray(); }, [](const QByteArray&) { return Other{}; }};
    };
    struct Case {
        const char* name;
        std::function<void()> attempt;
    };
    // Each row clashes in one respect only: where the id is taken the type is new, and where the
    // type is taken the id is free. The empty functions in the last row are never called, because
    // the registration is refused.
    const std::vector<Case> refused = {
        {"same id, other type", [&] { registry.registerAdapter(otherAdapter(7)); }},
        {"same type, other id", [&] { registry.registerAdapter(pointAdapter(8)); }},
        {"built-in id", [&] { registry.registerAdapter(otherAdapter(box_type::json)); }},
        {"built-in type", [&] { registry.registerAdapter(BoxAdapter<QString>{9, {}, {}}); }},
    };
    for (const auto& c : refused) {
        try {
            c.attempt();
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const BoxException& e) {
            EXPECT_EQ(e.kind(), BoxErrorKind::duplicateAdapter) << c.name;
        }
    }
    // A refused registration leaves nothing behind: 8 and 9 were offered only by adapters that
    // were turned down.
    EXPECT_FALSE(registry.isRegistered(8));
    EXPECT_FALSE(registry.isRegistered(9));
}

TEST(BoxAdapters, RecordsRoundTripAndMismatchesAreTyped) {
    QTemporaryDir dir;
    BoxStore store(dir.path());
    store.adapters().registerAdapter(pointAdapter(3));
    store.adapters().registerAdapter(colorBoxAdapter());
    store.adapters().registerAdapter(timeOfDayBoxAdapter());
    auto box = store.open(QStringLiteral("records"));
    box->put(QStringLiteral("p"), Point{3, -4});
    box->put(QStringLiteral("c"), QColor(10, 20, 30, 40));
    box->put(QStringLiteral("t"), QTime(23, 59));
    // putRaw skips the encoder, so it can store bytes under the point's id 3 that the point's
    // decoder cannot parse; a put of a Point would always write valid JSON.
    box->putRaw(QStringLiteral("broken"), BoxValue{3, "not json"});
    store.close(QStringLiteral("records"));

    box = store.open(QStringLiteral("records"));
    EXPECT_EQ(box->get<Point>(QStringLiteral("p")), (Point{3, -4}));
    EXPECT_EQ(box->rawValue(QStringLiteral("p"))->typeId, 3);
    EXPECT_EQ(box->get<QColor>(QStringLiteral("c")), QColor(10, 20, 30, 40));
    EXPECT_EQ(box->get<QTime>(QStringLiteral("t")), QTime(23, 59));

    struct Case {
        const char* name;
        std::function<void()> read;
        BoxErrorKind kind;
    };
    struct Unregistered {};
    // The first two cases fail while reading and the last two while writing. The byte 0xC0 never
    // occurs in valid UTF-8, so the JSON library throws when it has to write that string out, and
    // the put fails before there is anything to store.
    const std::vector<Case> cases = {
        {"other type", [&] { box->get<QString>(QStringLiteral("p")); }, BoxErrorKind::wrongType},
        {"unreadable bytes", [&] { box->get<Point>(QStringLiteral("broken")); }, BoxErrorKind::codec},
        {"no adapter", [&] { box->put(QStringLiteral("u"), Unregistered{}); }, BoxErrorKind::unknownAdapter},
        {"unencodable value",
         [&] { box->put(QStringLiteral("j"), nlohmann::ordered_json(std::string("\xC0"))); },
         BoxErrorKind::codec},
    };
    for (const auto& c : cases) {
        try {
            c.read();
            ADD_FAILURE() << c.name << " did not throw";
        } catch (const BoxException& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.name << ": " << e.what();
        }
    }
}

TEST(BoxStoreFiles, NamesMapToLowerCaseFilesAndTheLockLivesWhileOpen) {
    QTemporaryDir dir;
    // Neither "nested" nor "root" exists yet, so opening the first box has to make both folders.
    BoxStore store(dir.path() + QStringLiteral("/nested/root"));
    auto box = store.open(QStringLiteral("graphqlClientStore"));
    const QString data = store.root() + QStringLiteral("/graphqlclientstore.box");
    const QString lock = store.root() + QStringLiteral("/graphqlclientstore.lock");
    EXPECT_TRUE(QFile::exists(data));
    EXPECT_TRUE(QFile::exists(lock));
    EXPECT_TRUE(store.isOpen(QStringLiteral("GRAPHQLCLIENTSTORE")));
    // Another spelling of the name answers the same object, not a second box on the same file.
    EXPECT_EQ(store.open(QStringLiteral("graphqlclientstore")), box);

    store.close(QStringLiteral("graphqlClientStore"));
    EXPECT_FALSE(store.isOpen(QStringLiteral("graphqlClientStore")));
    EXPECT_TRUE(QFile::exists(data));
    // Closing takes the lock file away and leaves the data file.
    EXPECT_FALSE(QFile::exists(lock));

    store.open(QStringLiteral("graphqlClientStore"))->put(QStringLiteral("k"), true);
    // The box is still open at this point, so the deletion has to close it first.
    store.deleteFromDisk(QStringLiteral("graphqlClientStore"));
    EXPECT_FALSE(QFile::exists(data));
    EXPECT_TRUE(store.open(QStringLiteral("graphqlClientStore"))->isEmpty());

    // A name becomes part of a file path, so "/" and "." are refused: "../escape" would otherwise
    // name a file outside the root.
    for (const char* bad : {"", "../escape", "a/b", "dot.name", "space name"}) {
        try {
            store.open(QString::fromUtf8(bad));
            ADD_FAILURE() << bad << " was accepted";
        } catch (const BoxException& e) {
            EXPECT_EQ(e.kind(), BoxErrorKind::invalidName) << bad;
        }
    }
}

TEST(BoxStoreFiles, StaleLockFileDoesNotBlock) {
    QTemporaryDir dir;
    // The lock file exists and has text in it, but no process holds a lock on it. A store that
    // went by the file's presence alone would refuse to open here.
    QFile stale(dir.filePath(QStringLiteral("source_accounts.lock")));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("999999\n");
    stale.close();
    BoxStore store(dir.path());
    EXPECT_NO_THROW(store.open(QStringLiteral("source_accounts"))->put(QStringLiteral("k"), true));
}

// A file that cannot be opened reads as empty, so a comparison with bytes that are not empty fails
// by itself.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT_TRUE returns from this function only; the caller goes on, with the failure
// recorded. The bytes are flushed when `file` is destroyed, so they are in place on return.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

// A box with a few hundred entries, closed, its log folded in: a file big
// enough that damage to part of it leaves the rest of it there.
void writeFullBox(const QString& root, const QString& name) {
    BoxStore store(root);
    auto box = store.open(name);
    BoxBatch batch = box->batch();
    for (int i = 0; i < 400; ++i)
        batch.put(QStringLiteral("key-%1").arg(i), QStringLiteral("value %1").arg(i).repeated(8));
    box->apply(batch);
    store.close(name);
    // The tests damage the ".box" file alone, so the entries have to be in it and not in a log
    // beside it. The checkpoint comes after the close, once the store has let the file go.
    BoxFile::checkpoint(QDir(root).filePath(BoxStore::dataFileName(name)));
}

// A file SQLite cannot read is moved aside with the bytes it had, under a
// name that says why and when; the box opens empty, the store tells once
// what it moved, and the other boxes of the root keep what they hold.
TEST(BoxStoreFiles, AnUnreadableFileIsKeptAsideAndTheBoxOpensEmpty) {
    struct Damage {
        const char* label;
        std::function<QByteArray(QByteArray)> apply;
    };
    const Damage damages[] = {
        {"random bytes over its start",
         [](QByteArray bytes) {
             // The bytes come from a formula, so the damage is the same on every run, and it
             // starts at the header that SQLite reads first.
             for (int i = 0; i < 4096; ++i) bytes[i] = char((i * 7919 + 13) & 0xff);
             return bytes;
         }},
        {"cut to 1,000 bytes", [](QByteArray bytes) { return bytes.left(1000); }},
        {"not a database at all", [](QByteArray) { return QByteArray(8192, 'x'); }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.label);
        QTemporaryDir dir;
        const QString name = QStringLiteral("playback_progress");
        const QString path = dir.filePath(BoxStore::dataFileName(name));
        writeFullBox(dir.path(), name);
        writeFullBox(dir.path(), QStringLiteral("source_accounts"));
        const QByteArray damaged = damage.apply(readAll(path));
        writeAll(path, damaged);

        BoxStore store(dir.path());
        int told = 0;
        store.onSetAside([&] { ++told; });
        std::shared_ptr<Box> box;
        {
            // The block limits the capture to this one open, which must log exactly one line.
            test::LogCapture capture;
            box = store.open(name);
            ASSERT_EQ(capture.lines().size(), 1) << capture.joined().toStdString();
            EXPECT_TRUE(capture.lines()[0].startsWith(QStringLiteral("[BoxStore] Box \"playback_progress\"")));
        }
        EXPECT_TRUE(box->isEmpty());
        EXPECT_EQ(told, 1);
        const auto setAside = store.takeSetAside();
        ASSERT_EQ(setAside.size(), 1u);
        EXPECT_EQ(setAside[0].name, name);
        EXPECT_FALSE(setAside[0].reason.isEmpty());
        const QFileInfo kept(setAside[0].keptAt);
        EXPECT_EQ(kept.absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
        // The dot after the box's name is one that isValidName refuses, so no box name can map to
        // a kept file and open it by accident.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^playback_progress\\.unreadable-\\d{8}-\\d{6}\\.box$"))
                        .match(kept.fileName())
                        .hasMatch())
            << kept.fileName().toStdString();
        EXPECT_EQ(readAll(kept.filePath()), damaged);
        EXPECT_TRUE(store.takeSetAside().empty());

        // The new box is an ordinary one; the neighbour is untouched.
        box->put(QStringLiteral("k"), qint64(5));
        store.close(name);
        // The second open finds the file made by the first, so it must log nothing, move nothing
        // and leave `told` at 1.
        test::LogCapture quiet;
        EXPECT_EQ(store.open(name)->get<qint64>(QStringLiteral("k")), 5);
        EXPECT_EQ(store.open(QStringLiteral("source_accounts"))->keys().size(), 400);
        EXPECT_TRUE(quiet.lines().isEmpty());
        EXPECT_TRUE(store.takeSetAside().empty());
        EXPECT_EQ(told, 1);
    }
}

// Two damaged opens of one box in the same second keep both files, and a
// file opened ahead is reported when its box is taken.
TEST(BoxStoreFiles, EveryUnreadableFileIsKept) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("files_index.box"));
    BoxStore store(dir.path());
    QStringList kept;
    for (const char* bytes : {"first damage", "second damage"}) {
        writeAll(path, QByteArray(bytes).repeated(500));
        // The damaged file is met on the opening thread, while `open` waits for the result and
        // takes it over; the news is there for takeSetAside from then on.
        store.openAhead({QStringLiteral("files_index")});
        store.open(QStringLiteral("files_index"));
        store.close(QStringLiteral("files_index"));
        const auto setAside = store.takeSetAside();
        ASSERT_EQ(setAside.size(), 1u);
        kept << setAside[0].keptAt;
        EXPECT_EQ(readAll(setAside[0].keptAt), QByteArray(bytes).repeated(500));
    }
    // If both files had been given one name, the second move would have replaced the first file.
    EXPECT_NE(kept[0], kept[1]);
}

// As a user who may not write the store's folder (root writes anywhere, so
// the check runs again as "nobody"): the damaged file cannot be moved, and
// it stays as it was rather than being emptied.
TEST(BoxStoreFiles, AFileThatCannotBeMovedAsideIsLeftAlone) {
    if (::geteuid() != 0) GTEST_SKIP() << "runs as root, then again as an unprivileged user";
    const QStringList unprivileged = test::asUnprivilegedUser();
    if (unprivileged.isEmpty()) TAVRO_SKIP_MISSING_TOOL() << "setpriv is not installed";
    const auto scratch = test::unprivilegedScratch();
    ASSERT_TRUE(scratch) << "no temporary folder that another user can reach";
    const QString root = scratch->filePath(QStringLiteral("store"));
    ASSERT_TRUE(QDir().mkpath(root));
    const QString path = root + QStringLiteral("/source_accounts.box");
    // The modes set below let any user write the data file and the lock file but not the folder.
    // Moving a file changes its folder, so the other user can take the lock and read the damage,
    // and is stopped only at the move.
    writeAll(path, QByteArray("damaged").repeated(1000));
    ::chmod(QFile::encodeName(path).constData(), 0666);
    // The lock can be made; the folder is closed to the user.
    writeAll(root + QStringLiteral("/source_accounts.lock"), QByteArray());
    ::chmod(QFile::encodeName(root + QStringLiteral("/source_accounts.lock")).constData(), 0666);
    ::chmod(QFile::encodeName(root).constData(), 0555);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The second run gets a temporary folder its user can reach, and the box root by name; without
    // that second variable the test it is started for skips itself.
    env.insert(QStringLiteral("TMPDIR"), scratch->path());
    env.insert(QStringLiteral("TAVRO_BOX_ROOT"), root);
    EXPECT_EQ(test::runSelf(QStringLiteral("BoxStoreUnprivileged"), env, unprivileged), 0);
    // Read after the other run has ended: the same bytes at the same path show that the file was
    // neither moved nor emptied.
    EXPECT_EQ(readAll(path), QByteArray("damaged").repeated(1000));
}

TEST(BoxStoreUnprivileged, TheDamagedFileStays) {
    const QString root = qEnvironmentVariable("TAVRO_BOX_ROOT");
    if (root.isEmpty()) GTEST_SKIP() << "runs only under AFileThatCannotBeMovedAsideIsLeftAlone";
    BoxStore store(root);
    try {
        store.open(QStringLiteral("source_accounts"));
        ADD_FAILURE() << "the damaged box opened";
    } catch (const BoxException& e) {
        EXPECT_EQ(e.kind(), BoxErrorKind::io);
        // The errno of the refused move has to come through in the exception; together with the
        // message it tells this failure from one at the lock or in reading the file.
        EXPECT_EQ(e.osError(), EACCES) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("cannot be moved aside"))) << e.what();
    }
    // Nothing was moved, so there is nothing to report.
    EXPECT_TRUE(store.takeSetAside().empty());
}

// A write the disk has no room for fails as a full disk and changes nothing,
// in the file or in what the box answers; once there is room it goes through.
TEST(BoxStoreFiles, AFullDiskRefusesTheWriteAndKeepsWhatWasStored) {
    QTemporaryDir dir;
    test::SqliteFileFaults disk;
    BoxStore store(dir.path());
    auto box = store.open(QStringLiteral("download_settings"));
    box->put(QStringLiteral("kept"), QStringLiteral("before"));
    disk.setFull(true);
    try {
        // One step overwrites a key and the other adds one, so a batch that went in by half would
        // show in either.
        box->apply(box->batch().put(QStringLiteral("kept"), QStringLiteral("after")).put(QStringLiteral("new"), true));
        ADD_FAILURE() << "the write went through a full disk";
    } catch (const BoxException& e) {
        // isDiskFullError takes an exception pointer, and std::current_exception() has the
        // exception only while this handler runs.
        EXPECT_TRUE(isDiskFullError(std::current_exception())) << e.what();
        EXPECT_TRUE(e.message().contains(QStringLiteral("database or disk is full"))) << e.what();
    }
    // These answers come from the open box, which must not run ahead of its file; the reopen at
    // the end checks the file itself.
    EXPECT_EQ(box->get<QString>(QStringLiteral("kept")), QStringLiteral("before"));
    EXPECT_FALSE(box->containsKey(QStringLiteral("new")));
    disk.setFull(false);
    box->put(QStringLiteral("new"), true);
    store.close(QStringLiteral("download_settings"));
    auto reopened = store.open(QStringLiteral("download_settings"));
    EXPECT_EQ(reopened->get<QString>(QStringLiteral("kept")), QStringLiteral("before"));
    EXPECT_EQ(reopened->get<bool>(QStringLiteral("new")), true);
}

TEST(BoxStoreFiles, ANewBoxIsMadeWithoutFlushingAndItsWritesAreFlushedAgain) {
    QTemporaryDir dir;
    BoxStore store(dir.path());
    test::SqliteFileFaults flushes;
    store.open(QStringLiteral("playback_progress"))->put(QStringLiteral("k"), qint64(5));
    // The count covers making the file and the first put, and neither may flush.
    EXPECT_EQ(flushes.flushes(), 0) << "making a box waited for the disk";
    // The last connection's checkpoint flushes the log and the file.
    store.close(QStringLiteral("playback_progress"));
    EXPECT_GT(flushes.flushes(), 0) << "the box's writes are never flushed";

    // The counter keeps adding up, so the second round is measured against its value here. This
    // time the file already exists when the box opens.
    const int before = flushes.flushes();
    auto reopened = store.open(QStringLiteral("playback_progress"));
    EXPECT_EQ(reopened->get<qint64>(QStringLiteral("k")), 5);
    reopened->put(QStringLiteral("k"), qint64(6));
    store.close(QStringLiteral("playback_progress"));
    EXPECT_GT(flushes.flushes(), before) << "an existing box's writes are never flushed";
}

}  // namespace
