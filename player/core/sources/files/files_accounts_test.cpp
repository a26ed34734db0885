// File accounts over a real registry in memory: ids, records, tokens, roots
// and the refreshes after each change.
#include "player/core/sources/files/files_accounts.h"

#include "player/core/sources/source_cache/source_cache.h"
#include "player/core/sources/source_registry.h"
#include "player/core/sources/source_selection.h"
#include "player/foundation/boxes/box.h"
#include "player/foundation/secure_storage/memory_secure_storage.h"
#include "tests/support/event_wait.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;

// Only closeAccount is replaced, and it just notes the id. The SMB test can then check that a
// whole chain of adds, a promotion and an address change closes the account exactly once.
class ClosingNative : public BridgeSmbNative {
public:
    QStringList closed;
    QCoro::Task<void> closeAccount(QString id) override {
        closed << id;
        co_return;
    }
};

// Runs the service against a real source registry whose store, secrets and cache live in memory.
// The library hooks do no work but append a line to `calls`, so a test reads that list as the
// ordered log of side effects.
class FilesAccountsTest : public ::testing::Test {
protected:
    FilesAccountsTest() {
        FilesLibraryHooks hooks;
        // The line holds account, root id, path, title and kind, separated by spaces. One string
        // comparison therefore checks how the service cleaned the path and what id and title it
        // derived from it.
        hooks.putRoot = [this](ProviderContainer&, const QString& account, const LibraryRoot& root) {
            calls << QStringLiteral("root ") + account + u' ' + root.id + u' ' + root.path + u' ' + root.title + u' ' +
                         toName(root.kind);
        };
        hooks.removeRoot = [this](ProviderContainer&, const QString& account, const QString& id) {
            calls << QStringLiteral("unroot ") + account + u' ' + id;
        };
        hooks.clearAccount = [this](ProviderContainer&, const QString& account) { calls << QStringLiteral("clear ") + account; };
        // Finishes at once. Tests wait for this entry with spinUntil instead of expecting it as
        // soon as the adding call returns.
        hooks.rescan = [this](ProviderContainer&, SourceId id) -> QCoro::Task<void> {
            calls << QStringLiteral("scan ") + id.value;
            co_return;
        };
        hooks.landedTargets = [](const SourceId&) { return std::vector<InvalidationTarget>{}; };
        hooks.bumpPeerFiles = [this](ProviderContainer&, QString account) -> QCoro::Task<void> {
            calls << QStringLiteral("bump ") + account;
            co_return;
        };
        // The hooks are handed over by value, but their lambdas capture `this`, so they still
        // write to this fixture's `calls`. `secrets` and `native` are ready here because member
        // initialisers run before the constructor body.
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            sourceStoreProvider.overrideWithValue(std::static_pointer_cast<SourceStore>(
                std::make_shared<PersistentSourceStore>(Box::inMemory(QStringLiteral("source_accounts"))))),
            sourceSecretsProvider.overrideWithValue(secrets),
            sourceCacheProvider.overrideWithValue(std::static_pointer_cast<SourceCache>(std::make_shared<InMemorySourceCache>())),
            filesLibraryHooksProvider.overrideWithValue(hooks),
            smbNativeProvider.overrideWithValue(std::static_pointer_cast<SmbNative>(native)),
        });
        // The subscription keeps the records provider in use for the whole test. The wait below is
        // needed because records() takes value() without asking whether the data has arrived.
        sub = std::make_unique<ProviderSubscription<AsyncValue<SourceSnapshot>>>(
            container->listen(sourceRecordsProvider, [](const auto&, const auto&) {}));
        test::spinUntil([this] { return container->read(sourceRecordsProvider).isData(); });
    }
    std::shared_ptr<FilesAccounts> accounts() { return container->read(filesAccountsProvider); }
    std::vector<SourceAccountRecord> records() { return container->read(sourceRecordsProvider).value().records; }
    // The reference points into one static slot that the next lookup refills, so read what you
    // need from it before asking for another account.
    const SourceAccountRecord& record(const QString& id) {
        static std::optional<SourceAccountRecord> found;
        for (const auto& r : records())
            if (r.account().id == id) found = r;
        return *found;
    }
    std::optional<QString> token(const QString& id) { return runTask(secrets->accountToken(record(id).account())); }
    // Lists the addresses of the first server in stored order. The order matters to the SMB test,
    // where the preferred address is expected first.
    QStringList hosts(const QString& id) {
        QStringList out;
        for (const auto& c : record(id).servers().front().connections) out << c.uri.toString();
        return out;
    }

    // Held by the fixture as well as the container, so token() reads from the same storage the
    // service wrote to.
    std::shared_ptr<SourceSecrets> secrets =
        std::make_shared<SourceSecrets>(NativeAuthStorage(std::make_shared<InMemorySecureStorage>()));
    std::shared_ptr<ClosingNative> native = std::make_shared<ClosingNative>();
    QStringList calls;
    std::unique_ptr<ProviderContainer> container;
    // Declared after `container` so that it is destroyed first, while the container it listens to
    // still exists.
    std::unique_ptr<ProviderSubscription<AsyncValue<SourceSnapshot>>> sub;
};

TEST_F(FilesAccountsTest, LocalFoldersGoIntoOneAccount) {
    const SourceId id = runTask(accounts()->addLocalRoot(QStringLiteral("This device"), FilesLibraryKind::movies,
                                                         QStringLiteral("/media/Films/")));
    // The last part is the fixed word "local" here, whereas an S3 source repeats its account id
    // there.
    EXPECT_EQ(id.value, QStringLiteral("flocal:owner:local"));
    runTask(accounts()->addLocalRoot(QStringLiteral("Other name"), FilesLibraryKind::series, QStringLiteral("/media/Shows")));
    ASSERT_EQ(records().size(), 1u);
    EXPECT_EQ(record(QStringLiteral("flocal")).account().displayName, QStringLiteral("This device"));
    EXPECT_EQ(record(QStringLiteral("flocal")).account().storageNamespace, QStringLiteral("source/flocal"));
    EXPECT_TRUE(record(QStringLiteral("flocal")).servers().front().connections.empty());
    // Two adds must give two scans of the same source. The exact count also catches a second add
    // that was stored without being scanned.
    ASSERT_TRUE(test::spinUntil([this] { return calls.count(QStringLiteral("scan flocal:owner:local")) == 2; }));
    // "/media/Films/" was passed in. The trailing slash is dropped before the root id is derived,
    // and the last path segment becomes the title.
    EXPECT_TRUE(calls.contains(QStringLiteral("root flocal ") + filesRootId(QStringLiteral("/media/Films")) +
                               QStringLiteral(" /media/Films Films movies")));
    EXPECT_TRUE(calls.contains(QStringLiteral("bump flocal")));
}

// Follows one bucket through a refused update, a first add, a change of keys and its roots. The id
// comes from the location alone, so new credentials for the same place reach the same account.
TEST_F(FilesAccountsTest, S3AccountsByCanonicalLocation) {
    const S3Location location{QUrl(QStringLiteral("https://s3.example.com:443")), QStringLiteral("media"),
                              QStringLiteral("films/"), QStringLiteral("eu-1"), S3Style::path};
    const QString id = s3AccountId(location.toConnectionUri());
    try {
        // `update` is true while nothing is stored yet. The call must throw instead of creating
        // the account, and the check after the catch makes sure no record is left behind.
        runTask(accounts()->addS3Account({QStringLiteral("AK"), QStringLiteral("SK")}, location, true));
        ADD_FAILURE() << "stored";
    } catch (const FilesAccountStateError& error) {
        EXPECT_EQ(QString::fromUtf8(error.what()), QStringLiteral("S3 account ") + id + QStringLiteral(" was removed"));
    }
    EXPECT_TRUE(records().empty());

    const SourceId source = runTask(accounts()->addS3Account({QStringLiteral("AK"), QStringLiteral("SK")}, location, false));
    EXPECT_EQ(source.value, id + QStringLiteral(":owner:") + id);
    // Made of bucket and prefix, with the prefix's trailing slash removed: "media" and "films/"
    // give "media/films".
    EXPECT_EQ(record(id).account().displayName, QStringLiteral("media/films"));
    // The port 443 given above is the https default and disappears from the stored address, while
    // the prefix keeps its slash.
    EXPECT_EQ(hosts(id), QStringList{QStringLiteral("s3+https://s3.example.com/media/films/?region=eu-1&style=path")});
    EXPECT_EQ(token(id), QStringLiteral(R"({"accessKeyId":"AK","secretAccessKey":"SK"})"));

    // Sets the flag by hand so that the next add proves two things: an update with fresh keys
    // clears needsReauth and overwrites the old token.
    runTask(container->notifier(sourceRecordsProvider)->markNeedsReauth(id));
    runTask(accounts()->addS3Account({QStringLiteral("AK"), QStringLiteral("NEW")}, location, true));
    EXPECT_FALSE(record(id).account().needsReauth);
    EXPECT_EQ(token(id), QStringLiteral(R"({"accessKeyId":"AK","secretAccessKey":"NEW"})"));

    // With `exact` set, "/films/" keeps its slash and gets a different root id than "/films"
    // would. An empty path stands for the whole bucket and is stored as "/", which is also its
    // title.
    runTask(accounts()->_addRemoteRoot(source, FilesLibraryKind::mixed, QStringLiteral("/films/"), true));
    runTask(accounts()->_addRemoteRoot(source, FilesLibraryKind::mixed, QString(), true));
    EXPECT_TRUE(calls.contains(QStringLiteral("root ") + id + u' ' + filesRootId(QStringLiteral("/films/")) +
                               QStringLiteral(" /films/ films mixed")));
    EXPECT_TRUE(calls.contains(QStringLiteral("root ") + id + u' ' + filesRootId(QStringLiteral("/")) + QStringLiteral(" / / mixed")));
    // Adding to an unknown source is an error, while removing from one is quietly accepted, as the
    // next call shows.
    EXPECT_THROW(runTask(accounts()->_addRemoteRoot(SourceId{QStringLiteral("x:owner:x")}, FilesLibraryKind::mixed, {})),
                 FilesAccountStateError);
    runTask(accounts()->removeRoot(SourceId{QStringLiteral("x:owner:x")}, QStringLiteral("r1")));  // nothing, no error
}

TEST_F(FilesAccountsTest, SmbAccountsAreFoundAgainAndKeepTheirAddresses) {
    const SmbCredentials who{QStringLiteral("u"), QStringLiteral("p"), std::nullopt};
    const SourceId first = runTask(accounts()->addSmbAccount(std::nullopt, {QStringLiteral("nas.lan"), QStringLiteral("10.0.0.5")},
                                                             who, QStringLiteral("NAS"), false,
                                                             QUrl(QStringLiteral("smb://10.0.0.20/Media")), QStringLiteral("NAS / Media")));
    const QString id = first.accountId();
    EXPECT_TRUE(isSmbAccountId(id));
    EXPECT_EQ(record(id).account().displayName, QStringLiteral("NAS / Media"));
    // The typed address comes first, then the alternatives in the order given. The share is
    // lower-cased in the stored addresses, though the URL said "Media".
    EXPECT_EQ(hosts(id), (QStringList{QStringLiteral("smb://10.0.0.20/media"), QStringLiteral("smb://nas.lan/media"),
                                     QStringLiteral("smb://10.0.0.5/media")}));
    EXPECT_EQ(record(id).servers().front().serviceName, QStringLiteral("NAS"));

    // Typed under one of its host names: the same account, that address first.
    const SourceId again = runTask(accounts()->addSmbAccount(std::nullopt, {}, {QStringLiteral("u2"), QStringLiteral("p2"), {}},
                                                             std::nullopt, false, QUrl(QStringLiteral("smb://NAS.lan/media"))));
    EXPECT_EQ(again.accountId(), id);
    EXPECT_EQ(hosts(id).first(), QStringLiteral("smb://nas.lan/media"));
    EXPECT_EQ(record(id).servers().front().serviceName, QStringLiteral("NAS"));  // kept
    EXPECT_EQ(token(id), QStringLiteral(R"({"user":"u2","password":"p2"})"));

    // Another service name at the same address: another account, attempt 1.
    const SourceId other = runTask(accounts()->addSmbAccount(std::nullopt, {}, who, QStringLiteral("OTHER"), false,
                                                             QUrl(QStringLiteral("smb://10.0.0.20/Media"))));
    // The expected id is derived from the same URL with attempt 1, which lets two accounts at one
    // address have different ids.
    EXPECT_EQ(other.accountId(), smbAccountId(QUrl(QStringLiteral("smb://10.0.0.20/Media")), 1));
    // Without a display name the service uses host and share, here with the share spelled as it
    // was typed.
    EXPECT_EQ(record(other.accountId()).account().displayName, QStringLiteral("10.0.0.20/Media"));

    // The address is already in the list, so promoting it has to move it to the front.
    runTask(accounts()->promoteSmbAddress(id, SmbTarget{QStringLiteral("10.0.0.5"), 445, QStringLiteral("media")}, {}));
    EXPECT_EQ(hosts(id).first(), QStringLiteral("smb://10.0.0.5/media"));

    // Replaces the whole address list, unlike a repeated add. The absent service name clears the
    // stored one here, and port 1445 shows up in the address because it is not the SMB default of
    // 445.
    runTask(accounts()->setSmbAddress(id, {}, QStringLiteral("box"), 1445, std::nullopt));
    EXPECT_EQ(hosts(id), QStringList{QStringLiteral("smb://box:1445/media")});
    EXPECT_EQ(record(id).servers().front().serviceName, std::nullopt);
    EXPECT_EQ(native->closed, QStringList{id});
    EXPECT_THROW(runTask(accounts()->setSmbAddress(QStringLiteral("s0000000000000000"), {}, QStringLiteral("b"), 445, {})),
                 FilesAccountStateError);
}

TEST_F(FilesAccountsTest, WebDavAccountsAndRemoval) {
    const SourceId id = runTask(accounts()->addWebDavAccount(QStringLiteral("pw"), QUrl(QStringLiteral("HTTP://NAS.local:80/dav/")),
                                                             QStringLiteral("me")));
    const QString account = id.accountId();
    EXPECT_EQ(account, webDavAccountId(QUrl(QStringLiteral("http://nas.local/dav"))));
    EXPECT_EQ(record(account).account().displayName, QStringLiteral("nas.local"));
    EXPECT_EQ(hosts(account), QStringList{QStringLiteral("http://nas.local/dav")});
    EXPECT_TRUE(record(account).servers().front().connections.front().local);
    EXPECT_EQ(token(account), QStringLiteral(R"({"user":"me","password":"pw"})"));

    // Folders picked together are all in the library before the one scan.
    calls.clear();
    runTask(accounts()->_addRemoteRoots(id, {{QStringLiteral("/dav/Films/"), FilesLibraryKind::movies},
                                             {QStringLiteral("/dav/Shows"), FilesLibraryKind::series}}));
    test::spinUntil([this] { return calls.filter(QStringLiteral("scan ")).size() > 0; });
    // Keeps the event loop running after the first scan was seen, so that a wrongly started second
    // scan would still land in `calls` and fail the comparison below.
    test::turnEventLoop(std::chrono::milliseconds(100));
    // Compares the complete log: both roots in the order picked, then one bump, then one scan. A
    // scan started between the roots would miss the second folder.
    EXPECT_EQ(calls, (QStringList{QStringLiteral("root ") + account + u' ' + filesRootId(QStringLiteral("/dav/Films")) +
                                      QStringLiteral(" /dav/Films Films movies"),
                                  QStringLiteral("root ") + account + u' ' + filesRootId(QStringLiteral("/dav/Shows")) +
                                      QStringLiteral(" /dav/Shows Shows series"),
                                  QStringLiteral("bump ") + account, QStringLiteral("scan ") + id.value}));

    runTask(accounts()->removeFilesAccount(account));
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(calls.contains(QStringLiteral("clear ") + account));
}

}  // namespace
}  // namespace tavro
