/*
 * Builds small provider graphs in real containers and checks when values are rebuilt, when
 * listeners hear them and when state is disposed. Builders, listeners and disposal steps record
 * into locals captured by reference, and most tests then cause a change through a notifier's set()
 * or an invalidation. Container work settles before the outermost call returns, so the
 * expectations follow directly, with no event loop to run. Anything a disposal step writes to must
 * be declared before the container, because destroying the container still runs those steps. State
 * belongs to one container; only LookupNotifier's static members outlast a test body and need
 * resetting.
 */
#include "player/foundation/state/notifier.h"
#include "player/foundation/state/provider.h"

#include <gtest/gtest.h>

#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace tavro {
namespace {

// A settable source value, as a registry's notifier would publish it.
class ValueNotifier : public Notifier<QList<int>> {
public:
    // The starting list gives size 3 and sum 6; the diamond and Ref::listen tests have these
    // numbers in their expected strings.
    QList<int> build() override { return {1, 2, 3}; }
    void set(QList<int> next) { setState(std::move(next)); }
};

struct Record {
    QString name;
    int size = 0;
    // Equality covers both fields, so a record with the same size but another name is still a
    // change for whoever watches the whole record, while a selection of size ignores it.
    bool operator==(const Record&) const = default;
};

class RecordNotifier : public Notifier<Record> {
public:
    // Size 1 is the baseline that several tests compare against. The class stays open for
    // derivation so that a test double can replace build() and inherit set().
    Record build() override { return {QStringLiteral("a"), 1}; }
    void set(Record next) { setState(std::move(next)); }
};

TEST(ProviderContainer, AWatcherRebuildsOnlyWhenWhatItWatchesChanges) {
    // Both expected counts include the first build, which listen() causes. A count of 1 therefore
    // means that the change caused no rebuild, and 2 means exactly one.
    struct Row {
        const char* name;
        Record next;
        int plainBuilds;     // watches the whole record
        int selectedBuilds;  // watches record.size through select
    };
    const Row rows[] = {
        {"equal value", {QStringLiteral("a"), 1}, 1, 1},
        {"other field", {QStringLiteral("b"), 1}, 2, 1},
        {"selected field", {QStringLiteral("a"), 2}, 2, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        int plainBuilds = 0;
        int selectedBuilds = 0;
        NotifierProvider<RecordNotifier> recordProvider("recordProvider");
        Provider<QString> plainProvider("plainProvider", [&](Ref ref) {
            ++plainBuilds;
            return ref.watch(recordProvider).name;
        });
        Provider<int> sizeProvider("sizeProvider", [&](Ref ref) {
            ++selectedBuilds;
            // The selector runs again on each record change, but its result is compared with the
            // cached one first. Going from {a, 1} to {b, 1} yields 1 both times, so this builder
            // is not run; {a, 2} yields 2 and it is.
            return ref.watch(recordProvider.select([](const Record& r) { return r.size; })) * 10;
        });
        ProviderContainer container;
        // The subscriptions make both providers rebuild inside set(). Without them the rebuild
        // would wait for the next read, and the counts below, taken before any read, would still
        // be 1.
        auto plainSub = container.listen(plainProvider, [](const auto&, const auto&) {});
        auto sizeSub = container.listen(sizeProvider, [](const auto&, const auto&) {});
        container.notifier(recordProvider)->set(row.next);
        EXPECT_EQ(plainBuilds, row.plainBuilds);
        EXPECT_EQ(selectedBuilds, row.selectedBuilds);
        EXPECT_EQ(plainSub.read(), row.next.name);
        EXPECT_EQ(sizeSub.read(), row.next.size * 10);
    }
}

TEST(ProviderContainer, AChangeReachesADiamondOnceAndConsistently) {
    // The list feeds the count and the sum, and the summary watches both, so one change to the
    // list reaches the summary along two paths.
    NotifierProvider<ValueNotifier> listProvider("listProvider");
    Provider<qsizetype> countProvider("countProvider", [&](Ref ref) { return ref.watch(listProvider).size(); });
    Provider<int> sumProvider("sumProvider", [&](Ref ref) {
        int sum = 0;
        for (int v : ref.watch(listProvider)) sum += v;
        return sum;
    });
    int summaryBuilds = 0;
    Provider<QString> summaryProvider("summaryProvider", [&](Ref ref) {
        ++summaryBuilds;
        return QStringLiteral("%1 items, sum %2").arg(ref.watch(countProvider)).arg(ref.watch(sumProvider));
    });
    ProviderContainer container;
    std::vector<QString> seen;
    auto sub = container.listen(summaryProvider, [&](const auto&, const QString& next) { seen.push_back(next); });
    EXPECT_EQ(sub.read(), QStringLiteral("3 items, sum 6"));

    // From {1, 2, 3} to {5, 5} both inputs move: the count from 3 to 2 and the sum from 6 to 10.
    // Rebuilding the summary after only one of them would show a mix such as "2 items, sum 6",
    // which the single expected entry rules out.
    container.notifier(listProvider)->set({5, 5});
    EXPECT_EQ(summaryBuilds, 2);  // once, not once per path
    EXPECT_EQ(seen, std::vector<QString>{QStringLiteral("2 items, sum 10")});
    // A new list with the same elements is equal: nothing moves.
    container.notifier(listProvider)->set(QList<int>{5, 5});
    EXPECT_EQ(summaryBuilds, 2);
}

TEST(ProviderContainer, AListenerSeesEachDistinctValueOnce) {
    NotifierProvider<RecordNotifier> recordProvider("recordProvider");
    ProviderContainer container;
    std::vector<std::pair<std::optional<int>, int>> calls;
    auto sub = container.listen(
        recordProvider.select([](const Record& r) { return r.size; }),
        [&](const std::optional<int>& previous, const int& next) { calls.emplace_back(previous, next); },
        {.fireImmediately = true});
    auto notifier = container.notifier(recordProvider);
    // The first step changes the name from a to x1 but leaves the size at 1, so the selection
    // stays silent. The second 2 and the second 3 repeat an equal record. The final 1 is heard
    // again, because a value is compared with the previous one only, not with all earlier ones.
    for (int size : {1, 2, 2, 3, 3, 1}) notifier->set({QStringLiteral("x") + QString::number(size), size});
    const std::vector<std::pair<std::optional<int>, int>> expected{
        {std::nullopt, 1}, {1, 2}, {2, 3}, {3, 1}};
    EXPECT_EQ(calls, expected);
    sub.close();
    // The provider is not auto-dispose, so its notifier still works after the subscription closes;
    // the state changes but the call count must not.
    notifier->set({QStringLiteral("y"), 9});
    EXPECT_EQ(calls.size(), expected.size());
}

TEST(ProviderContainer, AnAutoDisposeFamilyMemberGoesWithItsLastWatcherAndComesBackOnRead) {
    std::map<QString, int> builds;
    std::vector<QString> disposed;
    ProviderFamily<Provider<int>, QString> lengthProvider(
        "lengthProvider",
        [&](Ref ref, const QString& text) {
            ++builds[text];
            // The text is captured by value because this step runs long after the builder has
            // returned, when the reference parameter can no longer be relied on.
            ref.onDispose([&disposed, text] { disposed.push_back(text); });
            return int(text.size());
        },
        {.autoDispose = true});
    ProviderContainer container;
    // Each call of the family makes a new handle, yet both handles for "abc" carry an equal key
    // and so lead to the same element. Two subscriptions on it mean that two closes are needed
    // before it goes.
    auto first = container.listen(lengthProvider(QStringLiteral("abc")), [](const auto&, const auto&) {});
    auto second = container.listen(lengthProvider(QStringLiteral("abc")), [](const auto&, const auto&) {});
    auto other = container.listen(lengthProvider(QStringLiteral("de")), [](const auto&, const auto&) {});
    EXPECT_EQ(first.read(), 3);
    EXPECT_EQ(other.read(), 2);
    EXPECT_EQ(builds[QStringLiteral("abc")], 1);  // equal arguments share one member

    first.close();
    // exists() only looks the key up. Making a handle for the question does not build the member,
    // so asking cannot bring a disposed one back.
    EXPECT_TRUE(container.exists(lengthProvider(QStringLiteral("abc"))));
    second.close();
    EXPECT_FALSE(container.exists(lengthProvider(QStringLiteral("abc"))));
    EXPECT_TRUE(container.exists(lengthProvider(QStringLiteral("de"))));
    EXPECT_EQ(disposed, std::vector<QString>{QStringLiteral("abc")});

    // A read builds it afresh and, unwatched, lets it go again.
    EXPECT_EQ(container.read(lengthProvider(QStringLiteral("abc"))), 3);
    EXPECT_EQ(builds[QStringLiteral("abc")], 2);
    EXPECT_FALSE(container.exists(lengthProvider(QStringLiteral("abc"))));
}

TEST(ProviderContainer, AnAutoDisposeProviderLivesWhileWatchedByAProviderOrKeptAlive) {
    int disposals = 0;
    Provider<int> leafProvider(
        "leafProvider",
        [&](Ref ref) {
            ref.onDispose([&] { ++disposals; });
            return 7;
        },
        {.autoDispose = true});
    NotifierProvider<RecordNotifier> switchProvider("switchProvider");
    // Watches the leaf only while the record's size is 1.
    Provider<int> branchProvider("branchProvider", [&](Ref ref) {
        // Dependencies belong to one build. When the size becomes 2 the rebuild never reaches the
        // second watch(), so the leaf loses its only watcher and is disposed before set() returns.
        return ref.watch(switchProvider).size == 1 ? ref.watch(leafProvider) : 0;
    });
    ProviderContainer container;
    auto sub = container.listen(branchProvider, [](const auto&, const auto&) {});
    EXPECT_EQ(sub.read(), 7);
    EXPECT_TRUE(container.exists(leafProvider));
    container.notifier(switchProvider)->set({QStringLiteral("a"), 2});
    EXPECT_FALSE(container.exists(leafProvider));
    EXPECT_EQ(disposals, 1);

    // The link lives outside the builder so that the test can close it. It has no closing
    // destructor: merely dropping a link does not release the provider, only close() or a rebuild
    // does.
    KeepAliveLink link;
    Provider<int> keptProvider(
        "keptProvider",
        [&](Ref ref) {
            link = ref.keepAlive();
            return 1;
        },
        {.autoDispose = true});
    // Nobody watches this provider, so a plain read would dispose it before returning. The link
    // taken during the build is what keeps it, and closing the link disposes it at once.
    EXPECT_EQ(container.read(keptProvider), 1);
    EXPECT_TRUE(container.exists(keptProvider));
    link.close();
    EXPECT_FALSE(container.exists(keptProvider));
}

class NamedCounter : public Notifier<int> {
public:
    explicit NamedCounter(QString name) : name_(std::move(name)) {}
    // Deriving the start value from the argument gives each family member a different one, so
    // mixed-up members would show in the totals: "ab" starts at 2 and "xyz" at 3.
    int build() override { return int(name_.size()); }
    void add(int n) { setState(state() + n); }

private:
    QString name_;
};

TEST(ProviderContainer, FamilyMembersKeepTheirOwnStateAndInvalidatingTheFamilyResetsThemAll) {
    ProviderFamily<NotifierProvider<NamedCounter>, QString> counterProvider(
        "counterProvider", [](const QString& name) { return std::make_shared<NamedCounter>(name); });
    Provider<int> unrelatedProvider("unrelatedProvider", [](Ref) { return 1; });
    ProviderContainer container;
    // 2 + 10 gives 12 and 3 + 100 gives 103. Both differ from the built values, so the reset below
    // is visible.
    container.notifier(counterProvider(QStringLiteral("ab")))->add(10);
    container.notifier(counterProvider(QStringLiteral("xyz")))->add(100);
    EXPECT_EQ(container.read(counterProvider(QStringLiteral("ab"))), 12);
    EXPECT_EQ(container.read(counterProvider(QStringLiteral("xyz"))), 103);
    container.read(unrelatedProvider);

    // Passing the family itself, not a member, selects the overload that matches on the shared
    // origin. Nothing listens here, so each member runs build() again on its next read and the
    // added amounts are lost.
    container.invalidate(counterProvider);
    EXPECT_EQ(container.read(counterProvider(QStringLiteral("ab"))), 2);
    EXPECT_EQ(container.read(counterProvider(QStringLiteral("xyz"))), 3);
}

class FakeRecordNotifier : public RecordNotifier {
public:
    Record build() override { return {QStringLiteral("fake"), 42}; }
};

TEST(ProviderContainer, OverridesReplaceProvidersInOneContainer) {
    Provider<QString> baseUrlProvider("baseUrlProvider", [](Ref) { return QStringLiteral("https://example.org"); });
    // This provider is not overridden itself. Its watch() resolves the base in the container doing
    // the build, so it picks up the replacement in one container and the original in the other.
    Provider<QString> endpointProvider("endpointProvider",
                                       [&](Ref ref) { return ref.watch(baseUrlProvider) + QStringLiteral("/api"); });
    NotifierProvider<RecordNotifier> recordProvider("recordProvider");
    ProviderFamily<Provider<int>, int> timesTenProvider("timesTenProvider", [](Ref, const int& n) { return n * 10; });

    ProviderContainer plain;
    // Without the member override, argument 3 would give -3 from the family's replacement; 333
    // shows that the more specific one is chosen. Argument 2 has no override of its own and gives
    // -2.
    ProviderContainer overridden({
        baseUrlProvider.overrideWithValue(QStringLiteral("http://127.0.0.1:8080")),
        recordProvider.overrideWith([] { return std::make_shared<FakeRecordNotifier>(); }),
        timesTenProvider.overrideWith([](Ref, const int& n) { return -n; }),
        timesTenProvider(3).overrideWithValue(333),  // a member's own override wins
    });

    EXPECT_EQ(plain.read(endpointProvider), QStringLiteral("https://example.org/api"));
    EXPECT_EQ(overridden.read(endpointProvider), QStringLiteral("http://127.0.0.1:8080/api"));
    EXPECT_EQ(plain.read(recordProvider).size, 1);
    EXPECT_EQ(overridden.read(recordProvider).size, 42);
    overridden.notifier(recordProvider)->set({QStringLiteral("set"), 5});  // the double keeps the base's methods
    EXPECT_EQ(overridden.read(recordProvider).size, 5);
    EXPECT_EQ(plain.read(timesTenProvider(2)), 20);
    EXPECT_EQ(overridden.read(timesTenProvider(2)), -2);
    EXPECT_EQ(overridden.read(timesTenProvider(3)), 333);
}

TEST(ProviderContainer, ABuildErrorIsRethrownToReadersAndWatchersUntilItRecovers) {
    bool failing = true;
    int attempts = 0;
    Provider<int> flakyProvider("flakyProvider", [&](Ref) {
        ++attempts;
        if (failing) throw std::runtime_error("store unavailable");
        return 5;
    });
    // watch() records the dependency before it rethrows the target's error. That link is why this
    // provider, which failed only because its source did, is rebuilt once the source recovers.
    Provider<int> doubledProvider("doubledProvider", [&](Ref ref) { return ref.watch(flakyProvider) * 2; });
    ProviderContainer container;
    EXPECT_THROW(container.read(doubledProvider), std::runtime_error);
    EXPECT_THROW(container.read(flakyProvider), std::runtime_error);
    EXPECT_EQ(attempts, 1);  // the failure is kept, not retried on every read

    failing = false;
    // Clearing the flag alone changes nothing, since the stored error would be rethrown.
    // Invalidating drops the old result, and the next read builds 5 and then doubles it to 10.
    container.invalidate(flakyProvider);
    EXPECT_EQ(container.read(doubledProvider), 10);
}

TEST(ProviderContainer, ACircleOfProvidersFailsInsteadOfRecursing) {
    // Each builder needs the other's handle, and one of them cannot be declared yet. The pointer
    // is captured by reference and set before the first read, which is when the builders first
    // run.
    const Provider<int>* second = nullptr;
    Provider<int> first("first", [&](Ref ref) { return ref.watch(*second) + 1; });
    Provider<int> secondProvider("second", [&](Ref ref) { return ref.watch(first) + 1; });
    second = &secondProvider;
    ProviderContainer container;
    // Building the first provider builds the second, which watches the first while that is still
    // being built. The error becomes the second's build error, then the first's, and keeps its
    // type on the way out.
    EXPECT_THROW(container.read(first), CircularDependencyError);
}

TEST(ProviderContainer, RefListenAndOnDisposeEndWithTheBuild) {
    NotifierProvider<RecordNotifier> recordProvider("recordProvider");
    NotifierProvider<ValueNotifier> triggerProvider("triggerProvider");
    std::vector<int> heard;
    std::vector<std::string> events;
    Provider<int> observerProvider("observerProvider", [&](Ref ref) {
        // The list's size labels the build: 3 for the initial list and 1 after the trigger is set
        // to {1}.
        const auto generation = ref.watch(triggerProvider).size();
        // Unlike watch(), listen() does not make this provider depend on the records, so setting a
        // record causes no new build event. The initial size 1 is not heard either, as
        // fireImmediately is off.
        ref.listen(recordProvider, [&heard](const auto&, const Record& r) { heard.push_back(r.size); });
        ref.onDispose([&events, generation] { events.push_back("dispose " + std::to_string(generation)); });
        events.push_back("build " + std::to_string(generation));
        return int(generation);
    });
    ProviderContainer container;
    auto sub = container.listen(observerProvider, [](const auto&, const auto&) {});
    auto records = container.notifier(recordProvider);
    records->set({QStringLiteral("a"), 2});
    container.notifier(triggerProvider)->set({1});  // rebuild: the old listener closes
    records->set({QStringLiteral("a"), 3});
    EXPECT_EQ(heard, (std::vector<int>{2, 3}));  // once per change, not once per build
    // The old build's disposal step comes before the new builder runs. The last build has no
    // dispose event yet because the subscription and the container are still alive here.
    EXPECT_EQ(events, (std::vector<std::string>{"build 3", "dispose 3", "build 1"}));
}

TEST(ProviderContainer, InvalidateSelfRebuildsFromAnOutsideSignal) {
    // Like a status provider that follows an object's change notifications.
    struct Status {
        int value = 1;
        std::function<void()> changed;
    } status;
    Provider<int> statusProvider("statusProvider", [&](Ref ref) {
        // A Ref is valid for one build only, so every build stores a callback holding its own. One
        // left from an earlier build would throw ProviderDisposedError when called.
        status.changed = [ref] { ref.invalidateSelf(); };
        ref.onDispose([&] { status.changed = nullptr; });
        return status.value;
    });
    ProviderContainer container;
    std::vector<int> seen;
    auto sub = container.listen(statusProvider, [&](const auto&, const int& v) { seen.push_back(v); });
    status.value = 2;
    status.changed();
    // The second signal does run the builder again, but it returns 2 as before, and publishing an
    // equal value calls no listener. One entry is therefore expected for two signals.
    status.value = 2;
    status.changed();
    EXPECT_EQ(seen, std::vector<int>{2});
}

// What a lookup looks for.
class KeyNotifier : public Notifier<QString> {
public:
    QString build() override { return QStringLiteral("a"); }
    void set(QString next) { setState(std::move(next)); }
};
// Global because LookupNotifier::build() names it directly and has no captures. Only the
// description is shared: each new container starts again from "a".
const NotifierProvider<KeyNotifier> lookupKeyProvider{"lookupKeyProvider"};

// A notifier that starts a lookup in build() and answers a placeholder; the
// lookup sets the state when it ends, which may be before build() returns
// (its reply was already in).
class LookupNotifier : public Notifier<QString> {
public:
    // The provider creates the notifier itself, so the test steers it through static members. They
    // are shared by all instances and must be set before a container builds one.
    static inline bool answerAtOnce = false;
    static inline std::function<void()> pending;

    QString build() override {
        const QString key = ref().watch(lookupKeyProvider);
        // The answer may run after build() has returned, so it holds a shared pointer to keep the
        // notifier alive. The mounted() check then drops an answer that arrives once the provider
        // is gone.
        auto self = shared<LookupNotifier>();
        auto answer = [self, key] {
            if (self->mounted()) self->setState(QStringLiteral("found ") + key);
        };
        // Answering here calls setState() before build() has returned its placeholder. The later
        // return of "looking" must not replace the answer already set.
        if (answerAtOnce) answer();
        else pending = answer;
        return QStringLiteral("looking");
    }
};

TEST(ProviderContainer, AStateANotifierSetsWhileItsBuildRunsIsNotOverwrittenByTheBuild) {
    NotifierProvider<LookupNotifier> lookupProvider("lookupProvider");
    for (const bool atOnce : {false, true}) {
        SCOPED_TRACE(atOnce ? "answered inside build()" : "answered after build()");
        LookupNotifier::answerAtOnce = atOnce;
        LookupNotifier::pending = nullptr;
        ProviderContainer container;
        std::vector<QString> heard;
        // Listening makes a key change rebuild the notifier inside set(), and that build stores a
        // new pending answer bound to the new key.
        auto sub = container.listen(lookupProvider, [&](const auto&, const QString& v) { heard.push_back(v); });
        if (!atOnce) {
            EXPECT_EQ(container.read(lookupProvider), QStringLiteral("looking"));
            LookupNotifier::pending();
        }
        EXPECT_EQ(container.read(lookupProvider), QStringLiteral("found a"));

        // A rebuild after a change of what it watches: the same.
        container.notifier(lookupKeyProvider)->set(QStringLiteral("b"));
        if (!atOnce) {
            EXPECT_EQ(container.read(lookupProvider), QStringLiteral("looking"));
            LookupNotifier::pending();
        }
        EXPECT_EQ(container.read(lookupProvider), QStringLiteral("found b"));
        EXPECT_EQ(sub.read(), QStringLiteral("found b"));
        EXPECT_EQ(heard.back(), QStringLiteral("found b"));
    }
    // The stored answer owns a notifier and sits in a static, so it would otherwise keep that
    // object alive after the test.
    LookupNotifier::pending = nullptr;
}

TEST(ProviderContainer, DestroyingTheContainerDisposesEverythingAndLeavesSubscriptionsInert) {
    std::vector<std::string> disposed;
    Provider<int> baseProvider("baseProvider", [&](Ref ref) {
        ref.onDispose([&] { disposed.push_back("base"); });
        return 1;
    });
    Provider<int> topProvider("topProvider", [&](Ref ref) {
        ref.onDispose([&] { disposed.push_back("top"); });
        return ref.watch(baseProvider) + 1;
    });
    // Declared outside the inner block so that it outlives the container it listens to.
    ProviderSubscription<int> outliving;
    {
        ProviderContainer container;
        outliving = container.listen(topProvider, [](const auto&, const auto&) {});
        EXPECT_EQ(outliving.read(), 2);
    }
    // The dependent goes before what it depends on, so the base is still there while the top's
    // disposal step runs.
    EXPECT_EQ(disposed, (std::vector<std::string>{"top", "base"}));
    EXPECT_FALSE(outliving.isActive());
    EXPECT_THROW(outliving.read(), ProviderDisposedError);
    // The subscription still has its element pointer, but the expired life token makes close()
    // return before it touches the container. The destructor's own close() then finds the pointer
    // already cleared.
    outliving.close();
}

}  // namespace
}  // namespace tavro
