// Lent file sources from what the peer-files client publishes: ids, the
// synthetic source, the list of all sources, released lenders, refreshes.
#include "player/core/sources/files/peer_files_sources.h"

#include "player/foundation/async/completer.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/state/clock_providers.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

// A client whose list and pull timing the test controls. Without hold a refresh finishes at once;
// with it, each refresh stays suspended until the test completes it.
class ScriptedClient : public PeerFilesClient {
public:
    PeerSharedAccounts published;
    QStringList refreshed;
    std::optional<Completer> hold;
    PeerSharedAccounts accounts() const override { return published; }
    QCoro::Task<void> refresh(std::optional<QString> nodeId) override {
        // Recorded before any suspension, so a test can check who was asked while the pull is
        // still open. A call without a node shows up as "*".
        refreshed << nodeId.value_or(QStringLiteral("*"));
        if (hold) co_await hold->future();
    }
    void publish(PeerSharedAccounts next) {
        // Stored before the signal goes out, because the notifier's slot calls accounts() to fetch
        // the new list.
        published = std::move(next);
        Q_EMIT accountsChanged();
    }
};

// Builds a lent account with its kind fixed to files; tests vary just the node, device, account id
// and name.
PeerSharedAccount lent(const char* node, const char* device, const char* account, const char* name) {
    return PeerSharedAccount{QString::fromLatin1(node), QString::fromUtf8(device),
                             BridgeWireSharedAccount{QString::fromLatin1(account), QStringLiteral("files"), QString::fromUtf8(name),
                                                     std::nullopt, 1}};
}

class PeerSourcesTest : public ::testing::Test {
protected:
    // The store provider is left at its default, which builds without error, so the notifier gets
    // past its store check. The fake clock replaces real timers, and the release hook records node
    // ids.
    std::unique_ptr<ProviderContainer> make(bool web = false) {
        return std::make_unique<ProviderContainer>(std::vector<Override>{
            peerFilesClientProvider.overrideWithValue(std::static_pointer_cast<PeerFilesClient>(client)),
            peerFilesReleaseHostProvider.overrideWithValue(
                std::function<void(const QString&)>([this](const QString& node) { released << node; })),
            isWebProvider.overrideWithValue(web),
            timerFactoryProvider.overrideWithValue(&clock),
            peerFilesSourcesOverride(),
        });
    }
    std::shared_ptr<ScriptedClient> client = std::make_shared<ScriptedClient>();
    // The hook and the timer override point into the fixture, which outlives the containers the
    // tests hold as locals.
    QStringList released;
    FakeClock clock;
};

TEST_F(PeerSourcesTest, SourcesFollowThePublishedList) {
    // Set before the container exists, since the first read takes the list straight from the
    // client, without a signal.
    client->published = {lent("nodeA", "Studio", "flocal", "This device")};
    auto container = make();
    const SourceList first = container->read(peerFilesSourcesProvider);
    ASSERT_EQ(first.size(), 1u);
    const Source& source = first[0];
    const QString id = peerFilesAccountId(QStringLiteral("nodeA"), QStringLiteral("flocal"));
    EXPECT_EQ(source.id().value, id + QStringLiteral(":owner:") + id);
    // The lender's own folders go by the lender's name, not by what it calls them.
    EXPECT_EQ(source.account.displayName, QStringLiteral("Studio"));
    EXPECT_EQ(source.server.name, QStringLiteral("Studio"));
    EXPECT_EQ(source.account.kind, SourceKind::files);
    EXPECT_EQ(source.account.storageNamespace, QStringLiteral("source/") + id);
    EXPECT_EQ(source.server.machineIdentifier, QStringLiteral("nodeA"));
    EXPECT_FALSE(source.server.owned);
    // A lent source carries no server addresses; its lender is found through the machine
    // identifier checked above.
    EXPECT_TRUE(source.server.connections.empty());
    EXPECT_TRUE(isPeerFilesSource(source));
    EXPECT_EQ(peerFilesHostAccountId(id), QStringLiteral("flocal"));

    auto subscription = container->listen(sourcesProvider, [](auto, auto) {});
    // Renaming nodeA's account and adding nodeB removes no lender, so nothing may be released. The
    // account of nodeB is not the local-folders one, so its own name follows the device name.
    client->publish({lent("nodeA", "Studio", "flocal", "Films"), lent("nodeB", "Laptop", "s0123", "Shows")});
    EXPECT_EQ(container->read(sourcesProvider).size(), 2u);
    EXPECT_EQ(container->read(peerFilesSourcesProvider)[1].account.displayName, QStringLiteral("Laptop \u00b7 Shows"));
    EXPECT_TRUE(released.isEmpty());

    client->publish({lent("nodeB", "Laptop", "s0123", "Shows")});
    EXPECT_EQ(released, QStringList{QStringLiteral("nodeA")});
    // The lender sets before and after are now both just nodeB, so the second publish must not
    // release nodeA again.
    client->publish({lent("nodeB", "Laptop", "s0123", "Shows")});
    EXPECT_EQ(released, QStringList{QStringLiteral("nodeA")});  // once
}

TEST_F(PeerSourcesTest, NoLentSourcesOnTheWebOrWithoutAStore) {
    // The client does offer an account here, so an empty result proves that the web check, not an
    // empty client, is at work.
    client->published = {lent("nodeA", "Studio", "flocal", "Films")};
    EXPECT_TRUE(make(true)->read(peerFilesSourcesProvider).empty());

    auto container = std::make_unique<ProviderContainer>(std::vector<Override>{
        peerFilesClientProvider.overrideWithValue(std::static_pointer_cast<PeerFilesClient>(client)),
        peerFilesStoreProvider.overrideWith([](Ref) -> std::shared_ptr<PeerFilesStore> {
            throw std::runtime_error("the box peer_files_index is not open");
        }),
        peerFilesSourcesOverride(),
    });
    // Must exist before the read, because that read is what builds the notifier and logs the
    // warning.
    test::LogCapture log;
    EXPECT_TRUE(container->read(peerFilesSourcesProvider).empty());
    EXPECT_TRUE(log.joined().contains(
        QStringLiteral("[PeerFiles] No copies of lent libraries: the box peer_files_index is not open")));
}

TEST_F(PeerSourcesTest, RefreshAsksOnlyTheLendersAndWaitsAtMostFiveSeconds) {
    client->published = {lent("nodeA", "Studio", "flocal", "Films"), lent("nodeB", "Laptop", "s1", "Shows")};
    auto container = make();
    auto subscription = container->listen(peerFilesAccountsProvider, [](auto, auto) {});
    // The account part of this id is "jf", which nobody lends. Its last part equals the account
    // nodeB lends, so this also shows that the match is made on the account part alone.
    test::runTask(refreshPeerFilesSources(*container, {SourceId{QStringLiteral("jf:owner:s1")}}));
    EXPECT_TRUE(client->refreshed.isEmpty());

    // Keeps the pull open for good, so that only the time limit can end the wait.
    client->hold = Completer();
    const SourceId lentId = peerFilesSource(client->published[1]).id();
    // Of the two ids just one is lent, so nodeB alone is asked and nodeA, though it lends too, is
    // left out.
    auto refresh = test::startTask(refreshPeerFilesSources(*container, {lentId, SourceId{QStringLiteral("jf:owner:s1")}}));
    EXPECT_EQ(client->refreshed, QStringList{QStringLiteral("nodeB")});
    EXPECT_FALSE(refresh->done);
    // Moves the fake clock exactly to the limit. The task must then be done without failing, which
    // shows that the timeout is absorbed.
    clock.advance(std::chrono::seconds(5));
    EXPECT_TRUE(refresh->done);
    EXPECT_FALSE(refresh->failed());
    // Lets the pull still suspended in the background run to its end before the test finishes.
    client->hold->complete();
}

}  // namespace
}  // namespace tavro
