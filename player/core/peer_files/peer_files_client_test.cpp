// Borrowing: a lender's host and a member's client in this process over a
// linked peer link; the store of borrowed copies on its own; the backend
// that plays a borrowed file through the streaming proxy.
#include "player/core/peer_files/peer_files_backend.h"
#include "player/core/peer_files/peer_files_client.h"
#include "player/core/peer_files/peer_files_host.h"
#include "player/core/peer_files/peer_files_store.h"
#include "player/core/peer_files/peer_files_test_support.h"
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/playback/playback_progress_store.h"
#include "player/core/sources/factories/source_factories.h"
#include "player/core/sources/factories/source_status.h"
#include "player/core/sources/files/files_ids.h"
#include "player/core/sources/files/files_media_source.h"
#include "player/core/sources/files/files_providers.h"
#include "player/core/sources/files/index/file_library_index.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/boxes/box.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::filesAccount;
using test::kSmbId;
using test::runTask;
using test::video;


// Gives the record as JSON bytes, the form in which a page carries it.
QByteArray text(const Json& json) { return QByteArray::fromStdString(json.dump()); }

// Links a lending host and a borrowing client in one process over a shared FilesNet. The lender
// has two accounts with two films each: "flocal", which is not compared with local storage, and a
// network share under kSmbId, which is. borrowerRecords_ starts as none, as if this device's
// accounts had not loaded. Groups, clock and link are test doubles that a test changes by hand.
class PeerFilesBorrowingTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock_.setWallTime(1'000'000);
        // Both sides hold their own view of the group, so a test can revoke a member on one side
        // and leave the other unaware.
        lenderGroup_->self = QStringLiteral("lender");
        lenderGroup_->add(QStringLiteral("lender"));
        lenderGroup_->add(QStringLiteral("borrower"));
        borrowerGroup_->self = QStringLiteral("borrower");
        borrowerGroup_->add(QStringLiteral("borrower"));
        borrowerGroup_->add(QStringLiteral("lender"));
        for (const QString& id : {QStringLiteral("flocal"), kSmbId}) {
            auto index = std::make_shared<FileLibraryIndex>(lenderBox_, id);
            index->putRoot(LibraryRoot{QStringLiteral("r1"), QStringLiteral("/films"), FilesLibraryKind::movies,
                                       QStringLiteral("films")});
            index->putFiles({video(QStringLiteral("A (2001).mkv")), video(QStringLiteral("B (2002).mkv"))});
            lenderIndexes_[id] = index;
            // Bumped after the files are put, so the revision stands for the filled index.
            runTask(revisions_->bump(id));
        }
        lenderRecords_ = {filesAccount(QStringLiteral("flocal"), QStringLiteral("Folders")),
                          filesAccount(kSmbId, QStringLiteral("NAS"), {QUrl(QStringLiteral("smb://nas.local/media"))})};
        // The lambdas capture the fixture, so later changes to the lender's records and indexes
        // reach the host without a rebuild.
        host_ = std::make_shared<P2pPeerFilesHost>(PeerFilesHostDeps{
            .transport = std::make_shared<P2pPeerFilesTransport>(lender_),
            .sync = lenderGroup_,
            .revisions = revisions_,
            .storedAccounts = [this] { return lenderRecords_; },
            .indexOf = [this](const QString& id) { return lenderIndexes_.at(id); },
            .backendOf = [](const QString&) { return nullptr; }});
        host_->start();
        // The client is built but not started, so a test can set borrowerRecords_ before it calls
        // run. recordsLoaded completes at once even while the records are none, which lets the
        // first refresh run with unknown local keys. There is no mediaInfo, so removals have no
        // cache to clear.
        client_ = std::make_shared<P2pPeerFilesClient>(PeerFilesClientDeps{
            .transport = std::make_shared<P2pPeerFilesTransport>(borrower_),
            .sync = borrowerGroup_,
            .store = store_,
            .proof = [] { return QStringLiteral("proof:borrower"); },
            .storedRecords = [this] { return borrowerRecords_; },
            .recordsLoaded = []() -> QCoro::Task<void> { co_return; },
            .timers = &clock_});
    }

    QStringList published() const {
        QStringList ids;
        for (const PeerSharedAccount& shared : client_->accounts()) ids << shared.localAccountId();
        return ids;
    }
    // The borrower's id for a lender's account: "p", twelve hex digits drawn up for the lender, an
    // underscore and the lender's own id.
    QString local(const QString& id) const { return peerFilesAccountId(QStringLiteral("lender"), id); }
    // Counts the films in the stored copy, whether or not the account is published.
    std::size_t borrowedFiles(const QString& id) { return store_->index(local(id))->files()->size(); }

    // client_ holds a plain pointer to this clock. Declared first, the clock is destroyed last.
    FakeClock clock_;
    std::shared_ptr<test::FilesNet> net_ = std::make_shared<test::FilesNet>();
    std::shared_ptr<test::LinkedFilesPeer> lender_ = std::make_shared<test::LinkedFilesPeer>(net_, QStringLiteral("lender"));
    std::shared_ptr<test::LinkedFilesPeer> borrower_ = std::make_shared<test::LinkedFilesPeer>(net_, QStringLiteral("borrower"));
    std::shared_ptr<test::HandGroup> lenderGroup_ = std::make_shared<test::HandGroup>();
    std::shared_ptr<test::HandGroup> borrowerGroup_ = std::make_shared<test::HandGroup>();
    std::shared_ptr<InMemoryPeerFilesRevisions> revisions_ = std::make_shared<InMemoryPeerFilesRevisions>(clock_);
    std::shared_ptr<Box> lenderBox_ = Box::inMemory(QStringLiteral("files_index"));
    std::map<QString, std::shared_ptr<FileLibraryIndex>> lenderIndexes_;
    std::vector<SourceAccountRecord> lenderRecords_;
    std::optional<std::vector<SourceAccountRecord>> borrowerRecords_;
    std::shared_ptr<P2pPeerFilesHost> host_;
    std::shared_ptr<Box> borrowedBox_ = Box::inMemory(QStringLiteral("peer_files_index"));
    std::shared_ptr<BoxPeerFilesStore> store_ = std::make_shared<BoxPeerFilesStore>(borrowedBox_);
    std::shared_ptr<P2pPeerFilesClient> client_;
};

// Walks one share through the three states of the local keys: unknown, loaded without it, and
// loaded with it.
TEST_F(PeerFilesBorrowingTest, AMemberBorrowsWhatItDoesNotHaveItself) {
    // Before this device's accounts are known, a share that may be its own
    // storage is neither pulled nor shown; local folders are.
    runTask(client_->run());
    EXPECT_EQ(published(), QStringList{local(QStringLiteral("flocal"))});
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^p[0-9a-f]{12}_flocal$")).match(published().value(0)).hasMatch());
    EXPECT_EQ(client_->accounts().value(0).deviceName, QStringLiteral("Device lender"));
    EXPECT_EQ(borrowedFiles(QStringLiteral("flocal")), 2u);
    // No revision shows that the share was held back before the pull and not merely hidden by
    // publish.
    EXPECT_FALSE(store_->pulledRevision(local(kSmbId)));

    // This device turns out to have no such share: it is pulled.
    borrowerRecords_ = std::vector<SourceAccountRecord>{};
    client_->localAccountsChanged();
    // localAccountsChanged spawns its refresh and returns no task. Processing events lets that one
    // move, and the awaited refresh joins it or follows it.
    QCoreApplication::processEvents();
    runTask(client_->refresh(std::nullopt));
    EXPECT_EQ(published().size(), 2);
    EXPECT_EQ(borrowedFiles(kSmbId), 2u);

    // It sets the same share up itself: the borrowed copy goes.
    borrowerRecords_ = std::vector<SourceAccountRecord>{
        filesAccount(QStringLiteral("s1111111111111111"), QStringLiteral("Mine"), {QUrl(QStringLiteral("smb://NAS.local/Media/"))})};
    client_->localAccountsChanged();
    runTask(client_->refresh(std::nullopt));
    EXPECT_EQ(published(), QStringList{local(QStringLiteral("flocal"))});
    // The stored entry must go as well, or the next start would restore the copy from it.
    EXPECT_FALSE(borrowedBox_->containsKey(QStringLiteral("account/") + local(kSmbId)));
}

// Takes the copies through an unchanged, a new, a stale and a revoked round, and at last out of
// the group.
TEST_F(PeerFilesBorrowingTest, ANewRevisionIsPulledOnceAndRevokingOrLeavingDropsEveryCopy) {
    borrowerRecords_ = std::vector<SourceAccountRecord>{};
    runTask(client_->run());
    const int before = borrower_->sent;
    // The upper case id has to match the member "lender". One message is expected, the manifest:
    // both revisions are already stored, so no page is asked for.
    runTask(client_->refresh(QStringLiteral("LENDER")));
    EXPECT_EQ(borrower_->sent, before + 1) << "an unchanged revision is not pulled again";

    // Adds a third film to the two already there. The bump is what the borrower notices, since the
    // client compares revisions and not contents.
    lenderIndexes_.at(QStringLiteral("flocal"))->putFiles({video(QStringLiteral("C (2003).mkv"))});
    runTask(host_->bumpRevision(QStringLiteral("flocal")));
    runTask(client_->refresh(std::nullopt));
    EXPECT_EQ(borrowedFiles(QStringLiteral("flocal")), 3u);

    // The lender changes the account between the manifest and the page:
    // stale, a new manifest, at most three tries.
    int pages = 0;
    // Returning none passes the request on to the real host, so the manifests stay genuine and
    // page requests alone are answered as stale.
    borrower_->script = [&](const BridgePeerFilesRequest& request) -> std::optional<BridgePeerFilesResponse> {
        if (!request.is<BridgePeerFilesRequest::IndexPage>()) return std::nullopt;
        ++pages;
        return BridgePeerFilesResponse::StaleRevision{};
    };
    runTask(host_->bumpRevision(QStringLiteral("flocal")));
    runTask(client_->refresh(std::nullopt));
    // One page request per attempt, and kAttempts is 3. The network share's revision has not
    // moved, so it adds none.
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(borrowedFiles(QStringLiteral("flocal")), 3u) << "the last whole copy stays";
    borrower_->script = nullptr;

    // Revokes the borrower in the lender's view alone; the client has to learn of it from the
    // lender's answer.
    lenderGroup_->add(QStringLiteral("borrower"), true);
    runTask(client_->refresh(std::nullopt));
    EXPECT_TRUE(published().isEmpty());
    // The copies are deleted and not just hidden: the box holds no key any more.
    EXPECT_TRUE(borrowedBox_->keys().isEmpty());

    // Adding the member again without the flag lifts the revocation. Both accounts are pulled
    // afresh, since their copies were removed.
    lenderGroup_->add(QStringLiteral("borrower"));
    runTask(client_->refresh(std::nullopt));
    EXPECT_EQ(published().size(), 2);
    borrowerGroup_->left();
    // The leave is handled by a spawned drain for which the test has no task, so it spins until
    // the list is empty.
    EXPECT_TRUE(test::spinUntil([&] { return published().isEmpty(); }));
    EXPECT_TRUE(borrowedBox_->keys().isEmpty());
}

// The cases fail at two stages: the bad cursors in pull's own check, the bad records when the
// store reads the collected pages.
TEST_F(PeerFilesBorrowingTest, APullThatCannotEndOrNamesAnUnusableAccountStoresNothing) {
    borrowerRecords_ = std::vector<SourceAccountRecord>{};
    struct Case {
        const char* what;
        BridgePeerFilesResponse page;
    };
    // A valid root, so that the cursor is the one thing wrong in the first two cases.
    BridgeWireIndexPage root;
    root.roots << text(LibraryRoot{QStringLiteral("r1"), QStringLiteral("/x"), FilesLibraryKind::movies, QStringLiteral("x")}.toMap());
    // "[1]" is valid JSON but an array, so parsing alone would let it through. The byte \xff
    // cannot occur in UTF-8, even though the quotes around it are well formed.
    const Case cases[] = {
        {"a cursor that does not move on", BridgePeerFilesResponse::IndexPage{root, QStringLiteral("0")}},
        {"a cursor that is no number", BridgePeerFilesResponse::IndexPage{root, QStringLiteral("next")}},
        {"a record that is not an object", BridgePeerFilesResponse::IndexPage{BridgeWireIndexPage{{"[1]"}, {}, {}, {}, {}}, std::nullopt}},
        {"a record that is not UTF-8", BridgePeerFilesResponse::IndexPage{BridgeWireIndexPage{{"\"\xff\""}, {}, {}, {}, {}}, std::nullopt}},
    };
    for (const Case& c : cases) {
        // The manifest is scripted too. It announces "flocal" at revision 7, and since a failed
        // case stores no revision, the next case pulls again. The second account, "../up", has to
        // be skipped before a local id is built from it.
        borrower_->script = [&](const BridgePeerFilesRequest& request) -> std::optional<BridgePeerFilesResponse> {
            if (request.is<BridgePeerFilesRequest::Manifest>())
                return BridgePeerFilesResponse::Manifest{
                    {{QStringLiteral("flocal"), QStringLiteral("local"), QStringLiteral("F"), std::nullopt, 7},
                     {QStringLiteral("../up"), QStringLiteral("local"), QStringLiteral("U"), std::nullopt, 7}}};
            return c.page;
        };
        runTask(client_->refresh(std::nullopt));
        EXPECT_FALSE(store_->pulledRevision(local(QStringLiteral("flocal")))) << c.what;
        EXPECT_TRUE(client_->accounts().isEmpty()) << c.what;
    }
    // An account entry for "flocal" may remain, because the account is saved before its pull. None
    // may carry the refused id.
    for (const QString& key : borrowedBox_->keys()) EXPECT_FALSE(key.contains(QStringLiteral("up"))) << key.toStdString();
}

// Films of a lent folder that no lookup matched have no sync key: "Watched"
// is kept on this device, through new copies of the lender's index and a
// restart. The resume point goes with "Watched" as on any file source; the
// other film keeps its own, and "Unwatched" takes nothing more.
TEST_F(PeerFilesBorrowingTest, ABorrowedFilmIsMarkedWatchedAndUnwatchedHere) {
    // Gives the file a parsed title and a key of lower-case title and year: "A" and 2001 give
    // "a|2001", from which the film ids below are made.
    auto titled = [](const QString& path, const QString& title, int year) {
        IndexedFile file = video(path);
        file.parsed = ParsedName{path, false, title, title.toLower() + u'|' + QString::number(year), year};
        return file;
    };
    const auto lent = lenderIndexes_.at(QStringLiteral("flocal"));
    lent->putFiles({titled(QStringLiteral("A (2001).mkv"), QStringLiteral("A"), 2001),
                    titled(QStringLiteral("B (2002).mkv"), QStringLiteral("B"), 2002)});
    runTask(host_->bumpRevision(QStringLiteral("flocal")));
    // borrowerRecords_ stays none, so the network share is held back and "flocal" is the one
    // published account.
    runTask(client_->run());
    ASSERT_EQ(published(), QStringList{local(QStringLiteral("flocal"))});
    const Source source = peerFilesSource(client_->accounts().first());
    const QString filmA = provisionalKey(QStringLiteral("a|2001"));
    const QString filmB = provisionalKey(QStringLiteral("b|2002"));

    // This device's own boxes; a restart reads them again.
    const auto filesBox = Box::inMemory(QStringLiteral("files_index"));
    const auto progressBox = Box::inMemory(QStringLiteral("playback_progress"));
    const auto syncBox = Box::inMemory(QStringLiteral("peer_sync"));
    // The provider captures this variable by reference, so the restart below can put a new store
    // in place before it calls start.
    std::shared_ptr<PeerFilesStore> copies = store_;
    std::unique_ptr<ProviderContainer> container;
    // Drops the old container before it builds the next, so two of them do not work on the boxes
    // together. The boxes live outside and carry the state across.
    auto start = [&] {
        container.reset();
        container = std::make_unique<ProviderContainer>(std::vector<Override>{
            filesIndexBoxProvider.overrideWithValue(filesBox),
            filesProgressStoreProvider.overrideWithValue(
                std::shared_ptr<PlaybackProgressStore>(std::make_shared<PersistentPlaybackProgressStore>(progressBox))),
            peerSyncBoxProvider.overrideWithValue(syncBox),
            peerFilesStoreProvider.overrideWith([&copies](Ref) { return copies; }),
            mediaSourceProvider(source.id()).overrideWith([source](Ref ref) { return buildFilesSource(ref, source, [] {}); }),
        });
    };
    // Reads the source through the container at each call instead of keeping it, since a new copy
    // of the index leads to a newly built source.
    auto files = [&] {
        return std::dynamic_pointer_cast<FilesMediaSource>(container->read(mediaSourceProvider(source.id())));
    };
    // "watched", or "unwatched" with the resume point.
    auto state = [&](const QString& id) {
        const UserState s = runTask(files()->item(ItemRef{source.id(), ItemKind::movie, id})).summary.userState;
        if (s.watched) return s.progressSeconds ? QStringLiteral("watched, resume ?") : QStringLiteral("watched");
        return s.progressSeconds ? QStringLiteral("unwatched, resume %1").arg(*s.progressSeconds) : QStringLiteral("unwatched");
    };
    auto mark = [&](const QString& id, bool watched) {
        runTask(files()->setWatched(ItemRef{source.id(), ItemKind::movie, id}, watched));
    };
    start();
    ASSERT_TRUE(files());
    // Checks the precondition: with no sync key, the mark has to be kept on this device.
    ASSERT_FALSE(files()->syncKeyFor(ItemRef{source.id(), ItemKind::movie, filmA}));
    const auto progress = container->read(filesProgressStoreProvider);
    // Resume points at 300 and 200 seconds. Marking film A must clear its own and leave film B's
    // alone.
    for (const auto& [id, at] : {std::pair{filmA, 300}, std::pair{filmB, 200}})
        progress->save(LocalPlaybackProgress{source.id().value, id, QStringLiteral("movie"), at, 600,
                                             QDateTime::fromMSecsSinceEpoch(1'000'000), std::nullopt});
    EXPECT_EQ(state(filmA), QStringLiteral("unwatched, resume 300"));

    mark(filmA, true);
    EXPECT_EQ(state(filmA), QStringLiteral("watched"));
    EXPECT_EQ(state(filmB), QStringLiteral("unwatched, resume 200"));

    // The lender adds a film: a new copy, and a source built over it.
    const auto firstCopy = files()->index();
    lent->putFiles({titled(QStringLiteral("C (2003).mkv"), QStringLiteral("C"), 2003)});
    runTask(host_->bumpRevision(QStringLiteral("flocal")));
    runTask(client_->refresh(std::nullopt));
    ASSERT_NE(files()->index(), firstCopy);
    ASSERT_EQ(files()->index()->files()->size(), 3u);
    EXPECT_EQ(state(filmA), QStringLiteral("watched"));
    EXPECT_EQ(state(filmB), QStringLiteral("unwatched, resume 200"));

    // A restart, over the same boxes.
    copies = std::make_shared<BoxPeerFilesStore>(borrowedBox_);
    start();
    EXPECT_EQ(state(filmA), QStringLiteral("watched"));
    // Three films less the watched one leave two.
    const auto unwatched = runTask(files()->unwatched(std::nullopt)).items;
    ASSERT_EQ(unwatched.size(), 2u);
    EXPECT_NE(unwatched[0].ref.id, filmA);
    EXPECT_NE(unwatched[1].ref.id, filmA);

    // Unmarking brings no resume point back: the 300 seconds went with the mark.
    mark(filmA, false);
    EXPECT_EQ(state(filmA), QStringLiteral("unwatched"));
    EXPECT_EQ(state(filmB), QStringLiteral("unwatched, resume 200"));
    // A second restart shows that the unmarking was stored as well.
    start();
    EXPECT_EQ(state(filmA), QStringLiteral("unwatched"));
    // The marks are this device's: nothing went to the shared records, and
    // the lender's index holds none.
    EXPECT_TRUE(container->read(peerSyncStoreProvider)->allWatchRecords().empty());
    EXPECT_TRUE(lent->watched().isEmpty());
    container.reset();
}

// A start from the stored copy judges the lent folder before the link to
// its lender is up: away, as it is then. Its lender connecting, or
// answering a pull, makes it reachable again; another device connecting,
// or a lender still gone, does not.
TEST_F(PeerFilesBorrowingTest, ALentFolderIsReachableOnceItsLenderConnects) {
    runTask(client_->run());
    ASSERT_EQ(published(), QStringList{local(QStringLiteral("flocal"))});
    const Source source = peerFilesSource(client_->accounts().first());
    auto peers = std::make_shared<PeerConnections>();
    std::shared_ptr<PeerFilesStore> copies = store_;
    // Cut after the copy is stored and before the container is built, so the source's first look
    // finds its lender away.
    borrower_->connected = false;
    ProviderContainer container(std::vector<Override>{
        filesIndexBoxProvider.overrideWithValue(Box::inMemory(QStringLiteral("files_index"))),
        filesProgressStoreProvider.overrideWithValue(std::shared_ptr<PlaybackProgressStore>(
            std::make_shared<PersistentPlaybackProgressStore>(Box::inMemory(QStringLiteral("playback_progress"))))),
        peerSyncBoxProvider.overrideWithValue(Box::inMemory(QStringLiteral("peer_sync"))),
        peerFilesStoreProvider.overrideWith([copies](Ref) { return copies; }),
        peerConnectedProvider.overrideWith([peers](Ref) { return peers; }),
        peerFilesClientProvider.overrideWith([this](Ref) { return std::shared_ptr<PeerFilesClient>(client_); }),
        peerFilesBackendBuilderProvider.overrideWith([this](Ref) {
            // probe needs no more than the node id and the transport, so the proxy and the address
            // lookup are left out.
            return PeerFilesBackendBuilder([this](Ref, const Source& s) -> std::shared_ptr<FileSystemBackend> {
                return std::make_shared<PeerFilesBackend>(PeerFilesBackendDeps{
                    .nodeId = s.server.machineIdentifier.value_or(QString()),
                    .accountId = QStringLiteral("flocal"),
                    .transport = std::make_shared<P2pPeerFilesTransport>(borrower_)});
            });
        }),
        mediaSourceProvider(source.id()).overrideWith([source](Ref ref) { return buildFilesSource(ref, source, [] {}); }),
    });
    ASSERT_TRUE(container.read(mediaSourceProvider(source.id())));
    const auto status = [&] { return container.read(sourceStatusProvider(source.id())); };
    // The status settles in the background, so the test waits for it before it changes the link.
    ASSERT_TRUE(test::spinUntil([&] { return status() == SourceConnectionStatus::unreachable; }));

    // The link is up before the stranger's signal is sent. If that signal set off a new probe, the
    // probe would succeed and the status would turn to local.
    borrower_->connected = true;
    Q_EMIT peers->connected(QStringLiteral("stranger"));
    QCoreApplication::processEvents();
    EXPECT_EQ(status(), SourceConnectionStatus::unreachable) << "another device is no news of the lender";
    // Upper case on purpose: the lender has to be recognised whatever the case of its id.
    Q_EMIT peers->connected(QStringLiteral("LENDER"));
    EXPECT_TRUE(test::spinUntil([&] { return status() == SourceConnectionStatus::local; }));

    // The link drops and comes back while the lender itself stays gone.
    borrower_->connected = false;
    // Probing while the link is down takes the status back from local. The connect signal that
    // follows may lead to another probe, which has to fail as well.
    runTask(std::dynamic_pointer_cast<FilesMediaSource>(container.read(mediaSourceProvider(source.id())))->probe());
    Q_EMIT peers->connected(QStringLiteral("lender"));
    QCoreApplication::processEvents();
    EXPECT_EQ(status(), SourceConnectionStatus::unreachable);

    // The lender answers a pull, however the link was judged before.
    runTask(client_->refresh(QStringLiteral("lender")));
    EXPECT_TRUE(test::spinUntil([&] { return status() == SourceConnectionStatus::local; }));
}

TEST(PeerFilesStore, AnInterruptedReplaceLeavesTheOldCopyAndTheSweepClearsIt) {
    auto box = Box::inMemory(QStringLiteral("peer_files_index"));
    auto store = std::make_shared<BoxPeerFilesStore>(box);
    const QString id = QStringLiteral("p0123456789ab_flocal");
    BridgeWireIndexPage page;
    page.roots << text(LibraryRoot{QStringLiteral("r1"), QStringLiteral("/x"), FilesLibraryKind::movies, QStringLiteral("x")}.toMap());
    page.files << QByteArray(video(QStringLiteral("A (2001).mkv")).toJsonText());
    // Revision 5 with one film is the good copy that the failing replace must leave as it is.
    runTask(store->replace(id, 5, {page}));
    EXPECT_EQ(store->pulledRevision(id), 5u);
    EXPECT_EQ(store->index(id)->files()->size(), 1u);

    // A replace that fails half way (its second page does not read).
    BridgeWireIndexPage more;
    more.files << QByteArray(video(QStringLiteral("B (2002).mkv")).toJsonText());
    // The cut-off record sits on the second page, behind a readable one, so a store that wrote
    // page by page would leave half a copy behind.
    BridgeWireIndexPage broken;
    broken.files << QByteArray("{\"key\":");
    EXPECT_ANY_THROW(runTask(store->replace(id, 6, {more, broken})));
    EXPECT_EQ(store->pulledRevision(id), 5u);
    EXPECT_EQ(store->index(id)->files()->size(), 1u);
    // The copy goes in one transaction: nothing of the failed one is written.
    EXPECT_TRUE(box->keysWithPrefix(id + QStringLiteral("@2/")).isEmpty());

    // A copy whose "account/" entry does not read is not restored; records
    // of a generation not in use (a process that died while writing) go at
    // the next start.
    box->put(id + QStringLiteral("@2/file/b"), Json{{"key", "b"}});
    // Its revision is the text "x1", which is no number, so the entry must not come back as a
    // stored account.
    box->put(QStringLiteral("account/p0123456789ab_bad"),
             Json{{"nodeId", "n"}, {"accountId", "bad"}, {"kind", "local"}, {"name", "B"}, {"dedupeKey", nullptr}, {"revision", "x1"}});
    runTask(store->saveAccount(id, QStringLiteral("n"),
                               BridgeWireSharedAccount{QStringLiteral("flocal"), QStringLiteral("local"), QStringLiteral("F"), std::nullopt, 5}));
    const auto stored = store->storedAccounts();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().localId, id);
    // Counts the signals of this store object from here on. The sweep goes through another object,
    // so the one change expected is that of the removal.
    int changes = 0;
    QObject::connect(store.get(), &PeerFilesStore::changed, [&] { ++changes; });
    // A fresh store over the same box plays the part of the next start.
    runTask(BoxPeerFilesStore(box).sweep());
    EXPECT_TRUE(box->keysWithPrefix(id + QStringLiteral("@2/")).isEmpty());
    EXPECT_EQ(BoxPeerFilesStore(box).index(id)->files()->size(), 1u);
    runTask(store->remove(id));
    EXPECT_EQ(changes, 1);
    // The unreadable entry is still there: neither the sweep nor the removal of another id touches
    // it.
    EXPECT_EQ(box->keys(), QStringList{QStringLiteral("account/p0123456789ab_bad")});
}

// A copy removed (a revocation) while its pull is being decoded does not
// come back when the pull goes on.
TEST(PeerFilesStore, ARemovalDuringAReplaceWins) {
    auto box = Box::inMemory(QStringLiteral("peer_files_index"));
    auto store = std::make_shared<BoxPeerFilesStore>(box);
    const QString id = QStringLiteral("p0123456789ab_flocal");
    BridgeWireIndexPage page;
    page.files << QByteArray(video(QStringLiteral("A (2001).mkv")).toJsonText());
    // A QCoro task runs on creation up to its first suspension, so the replace is already under
    // way when remove is called. Awaiting it afterwards lets it go on and find its copy gone.
    QCoro::Task<void> pull = store->replace(id, 5, {page});
    runTask(store->remove(id));
    runTask(std::move(pull));
    EXPECT_FALSE(store->pulledRevision(id));
    EXPECT_TRUE(store->index(id)->files()->empty());
    EXPECT_TRUE(box->keys().isEmpty());
}

// Takes playable through the statuses the check read can bring, then looks at that read, at the
// target two accounts share, and at a lender that is missing or away.
TEST(PeerFilesBackend, ACheckReadDecidesWhatPlays) {
    auto net = std::make_shared<test::FilesNet>();
    auto peer = std::make_shared<test::LinkedFilesPeer>(net, QStringLiteral("me"));
    auto proxy = std::make_shared<test::RecordingProxy>();
    // Longer than 12 characters, so the target must be cut to "peer_abcdef012345".
    const QString node = QStringLiteral("abcdef0123456789");
    // The address lookup gives none, so a dial has to fall back on the bare node id.
    auto backendOf = [&](const QString& nodeId, const QString& account) {
        return PeerFilesBackend(PeerFilesBackendDeps{nodeId, account, proxy, std::make_shared<P2pPeerFilesTransport>(peer),
                                                     [](const QString&) { return std::nullopt; }});
    };
    PeerFilesBackend backend = backendOf(node, QStringLiteral("flocal"));
    struct Case {
        std::optional<quint16> status;
        std::optional<BackendFailureKind> failure;
        QString detail;
    };
    const Case cases[] = {
        {206, std::nullopt, {}},
        {416, std::nullopt, {}},
        {404, BackendFailureKind::notFound, QStringLiteral("not on the peer")},
        {403, BackendFailureKind::unauthorized, QStringLiteral("peer refused the read")},
        {502, BackendFailureKind::unreachable, QStringLiteral("peer answered 502")},
        {std::nullopt, BackendFailureKind::unreachable, QStringLiteral("peer did not answer")},
    };
    for (const Case& c : cases) {
        // The case without a status makes the check read fail, which playable reports as a peer
        // that did not answer.
        peer->readStatus = c.status;
        try {
            const PlayableFile file = runTask(backend.playable(QStringLiteral("/films/A b.mkv")));
            // Reached when playable did not throw, so a case that expects a failure is caught
            // here.
            EXPECT_FALSE(c.failure) << c.detail.toStdString();
            EXPECT_TRUE(file.url.startsWith(QStringLiteral("http://127.0.0.1:4000/t/peer_abcdef012345/"))) << file.url.toStdString();
            EXPECT_TRUE(file.headers.isEmpty());
        } catch (const BackendFailure& failure) {
            ASSERT_TRUE(c.failure) << failure.toString().toStdString();
            EXPECT_EQ(failure.kind(), *c.failure);
            EXPECT_EQ(failure.detail(), c.detail);
        }
    }
    // The check read is bytes 0 to 0 of the path's token in the account's
    // session, and its stream is let go at once.
    const P2pRangeRequest& read = peer->reads.front();
    EXPECT_EQ(read.path, QStringLiteral("L2ZpbG1zL0EgYi5ta3Y"));
    EXPECT_EQ(read.sessionId, QStringLiteral("peerfile:flocal"));
    EXPECT_EQ(read.rangeStart, 0u);
    EXPECT_EQ(read.rangeEnd, 0u);
    EXPECT_GE(peer->lastStream->cancels, 1);

    // A second account of the same lender shares its target; releasing the
    // lender stops it once.
    peer->readStatus = 200;
    runTask(backendOf(node, kSmbId).playable(QStringLiteral("/x.mkv")));
    // The 206 and 416 cases started the proxy once each, and the call above is the third start.
    ASSERT_GE(proxy->started.size(), 3u);
    // One owner for both accounts, since the token belongs to the target and not to a backend.
    for (const auto& start : proxy->started) EXPECT_EQ(start.owner, proxy->started.front().owner);
    PeerFilesBackend::releaseHost(node, *proxy);
    // The second release finds no token and returns before it reaches the proxy, hence one stop in
    // all.
    PeerFilesBackend::releaseHost(node, *proxy);
    EXPECT_EQ(proxy->stopped.size(), 1u);
    EXPECT_EQ(PeerFilesBackend::proxyTarget(QStringLiteral("short")), QStringLiteral("peer_short"));

    // A source without a lender's node id, and a lender that is away.
    PeerFilesBackend orphan = backendOf(QString(), QStringLiteral("flocal"));
    try {
        runTask(orphan.probe());
        ADD_FAILURE();
    } catch (const BackendFailure& failure) {
        EXPECT_EQ(failure.detail(), QStringLiteral("peer not connected"));
    }
    try {
        runTask(orphan.playable(QStringLiteral("/x.mkv")));
        ADD_FAILURE();
    } catch (const BackendFailure& failure) {
        EXPECT_EQ(failure.detail(), QStringLiteral("no peer node id"));
    }
    // The peer now counts as away, but reads still get through with status 200. probe refuses
    // without dialling, while playable dials and then goes by the check read.
    peer->connected = false;
    EXPECT_ANY_THROW(runTask(backend.probe()));
    runTask(backend.playable(QStringLiteral("/x.mkv")));
    // Exactly one dial: the earlier calls found the peer connected, and the backend without a node
    // id gave up before dialling.
    EXPECT_EQ(peer->dialled, QStringList{QStringLiteral("{\"id\":\"abcdef0123456789\",\"addrs\":[]}")});
}

}  // namespace
}  // namespace tavro
