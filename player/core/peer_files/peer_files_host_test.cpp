// The lending host: which accounts members see, the pages and grants it
// answers, the member list it hands the library and the revision bump.
#include "player/core/peer_files/peer_files_host.h"
#include "player/core/peer_files/peer_files_test_support.h"
#include "player/core/sources/files/files_ids.h"
#include "player/core/sources/files/index/file_library_index.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/boxes/box.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::filesAccount;
using test::kSmbId;
using test::runTask;
using test::video;

// The fixture gives this account the hidden source lock, so the host has to refuse it in the
// manifest, for pages and for grants.
const QString kWebDavId = QStringLiteral("w0123456789abcdef");
// The fixture sets this account up just like flocal except for its id and label, so the host must
// know a borrowed account by its id.
const QString kBorrowedId = QStringLiteral("p0123456789ab_flocal");

// Runs a real host between a scripted peer, which records what the host sends, and a group the
// tests change by hand. The host reads accounts, indexes and the backend through callbacks into
// these fields, so a test can swap one after SetUp and the next request sees the change.
class PeerFilesHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        group_->self = QStringLiteral("lender");
        group_->add(QStringLiteral("lender"));
        group_->add(QStringLiteral("member"));
        // The flag marks this member as revoked. It stays known to the group, which is how its
        // requests get Revoked while a stranger's get NotAuthorized.
        group_->add(QStringLiteral("gone"), true);
        // The hidden and the borrowed account get the same root and files as the lent ones, so a
        // refusal for them cannot be put down to an empty index.
        for (const QString& id : {QStringLiteral("flocal"), kSmbId, kWebDavId, kBorrowedId}) {
            auto index = std::make_shared<FileLibraryIndex>(box_, id);
            // File paths are relative to this root. A grant asks for the joined path, so "Film
            // (2020).mkv" becomes "/media/films/Film (2020).mkv".
            index->putRoot(LibraryRoot{QStringLiteral("r1"), QStringLiteral("/media/films/"), FilesLibraryKind::movies,
                                       QStringLiteral("films")});
            // The first video carries a subtitle as its side file, which must be readable by
            // members though it is no video record of its own.
            index->putFiles({video(QStringLiteral("Film (2020).mkv"), {QStringLiteral("Film (2020).en.srt")}),
                             video(QStringLiteral("Another (2019).mp4"))});
            indexes_[id] = index;
        }
        records_ = {filesAccount(QStringLiteral("flocal"), QStringLiteral("Folders")),
                    filesAccount(kSmbId, QStringLiteral("NAS"),
                                 {QUrl(QStringLiteral("smb://10.0.0.5/Media")), QUrl(QStringLiteral("smb://NAS.local/Media/x"))}),
                    filesAccount(kWebDavId, QStringLiteral("Hidden"), {QUrl(QStringLiteral("https://dav.test/files/"))},
                                 SourceLock::hidden),
                    filesAccount(kBorrowedId, QStringLiteral("Borrowed"))};
        // The lambdas look the fields up at each call and capture the fixture, which must outlive
        // the host. indexOf uses at(), which throws for an id missing from the map; the pages test
        // relies on that to make answering fail.
        host_ = std::make_shared<P2pPeerFilesHost>(PeerFilesHostDeps{
            .transport = std::make_shared<P2pPeerFilesTransport>(peer_),
            .sync = group_,
            .revisions = revisions_,
            .storedAccounts = [this] { return records_; },
            .indexOf = [this](const QString& id) { return indexes_.at(id); },
            .backendOf = [this](const QString&) -> std::shared_ptr<FileSystemBackend> { return backend_; }});
        // Starting also sends the first member list, which the member list test checks without
        // pushing anything itself.
        host_->start();
    }

    // Runs the whole request to its end, then takes the newest answer the peer recorded. Requests
    // share the id "r", so it is the order and not the id that pairs an answer with its request.
    BridgePeerFilesResponse ask(const QString& sender, BridgePeerFilesRequest request) {
        runTask(host_->answerRequest(BridgeInboundPeerFilesRequest{sender, QStringLiteral("r"), std::move(request)}));
        return peer_->answers.last();
    }
    // Asks as a valid member. Without a revision it sends the account's current one, so a
    // StaleRevision answer then has to come from the account, the cursor or a failure.
    BridgePeerFilesResponse page(const QString& account, std::optional<QString> cursor, std::optional<quint64> revision = {}) {
        return ask(QStringLiteral("member"),
                   BridgePeerFilesRequest::IndexPage{QStringLiteral("proof:member"), account,
                                                     revision.value_or(revisions_->revision(account)), cursor});
    }
    // Grants are recorded by id and each call uses "g", so the value returned is the one stored
    // under it after this call.
    BridgePeerFileGrantAnswer grant(const QString& account, const QString& path) {
        runTask(host_->answerGrant(BridgePeerFileGrantRequest{QStringLiteral("g"), account, path}));
        return peer_->grants.at(QStringLiteral("g"));
    }

    // Declared ahead of revisions_, which is built with this clock; members are initialised in
    // order of declaration and destroyed in reverse. The same holds for net_ and peer_ below.
    FakeClock clock_;
    std::shared_ptr<test::FilesNet> net_ = std::make_shared<test::FilesNet>();
    std::shared_ptr<test::LinkedFilesPeer> peer_ = std::make_shared<test::LinkedFilesPeer>(net_, QStringLiteral("lender"));
    std::shared_ptr<test::HandGroup> group_ = std::make_shared<test::HandGroup>();
    std::shared_ptr<InMemoryPeerFilesRevisions> revisions_ = std::make_shared<InMemoryPeerFilesRevisions>(clock_);
    std::shared_ptr<Box> box_ = Box::inMemory(QStringLiteral("files_index"));
    std::map<QString, std::shared_ptr<FileLibraryIndex>> indexes_;
    std::vector<SourceAccountRecord> records_;
    std::shared_ptr<test::ScriptedBackend> backend_ = std::make_shared<test::ScriptedBackend>();
    std::shared_ptr<P2pPeerFilesHost> host_;
};

TEST_F(PeerFilesHostTest, TheManifestListsLentAccountsToMembersOnly) {
    // Moves the NAS away from revision 0 while flocal stays there, so the manifest must carry each
    // account's own revision.
    runTask(host_->bumpRevision(kSmbId));
    const BridgePeerFilesResponse answer =
        ask(QStringLiteral("member"), BridgePeerFilesRequest::Manifest{QStringLiteral("proof:member")});
    ASSERT_TRUE(answer.is<BridgePeerFilesResponse::Manifest>()) << toString(answer).toStdString();
    // Hidden and borrowed accounts are never lent; an SMB account's key is
    // its first address by name, whatever was typed first.
    const QList<BridgeWireSharedAccount> expected{
        {QStringLiteral("flocal"), QStringLiteral("local"), QStringLiteral("Folders"), std::nullopt, 0},
        {kSmbId, QStringLiteral("smb"), QStringLiteral("NAS"), QStringLiteral("smb://nas.local/media"),
         revisions_->revision(kSmbId)}};
    // The lists are compared in order, so the accounts must also come in the order of records_.
    EXPECT_EQ(answer.as<BridgePeerFilesResponse::Manifest>()->accounts, expected);

    // A known member that sends someone else's proof is refused, so being in the group is not
    // enough.
    EXPECT_TRUE(ask(QStringLiteral("member"), BridgePeerFilesRequest::Manifest{QStringLiteral("proof:other")})
                    .is<BridgePeerFilesResponse::NotAuthorized>());
    // A proof that matches its sender does not help a sender the group does not know.
    EXPECT_TRUE(ask(QStringLiteral("stranger"), BridgePeerFilesRequest::Manifest{QStringLiteral("proof:stranger")})
                    .is<BridgePeerFilesResponse::NotAuthorized>());
    // A revoked member hears so before its proof is looked at, for pages too.
    EXPECT_TRUE(ask(QStringLiteral("gone"), BridgePeerFilesRequest::Manifest{QStringLiteral("proof:gone")})
                    .is<BridgePeerFilesResponse::Revoked>());
    // The proof "x" does not have the form the other requests use, yet the answer is still
    // Revoked. Were the proof checked first, the member would not learn that it was removed.
    EXPECT_TRUE(ask(QStringLiteral("gone"), BridgePeerFilesRequest::IndexPage{QStringLiteral("x"), QStringLiteral("flocal"), 0, {}})
                    .is<BridgePeerFilesResponse::Revoked>());
}

TEST_F(PeerFilesHostTest, PagesAnswerStaleForAnythingButTheCurrentRevisionAndACursorThatReads) {
    // No cursor means the start of the index. One root and two files fit on a single page, so no
    // next cursor comes back.
    const BridgePeerFilesResponse first = page(QStringLiteral("flocal"), std::nullopt);
    ASSERT_TRUE(first.is<BridgePeerFilesResponse::IndexPage>());
    const auto& records = first.as<BridgePeerFilesResponse::IndexPage>()->page;
    EXPECT_EQ(records.roots.size(), 1);
    EXPECT_EQ(records.files.size(), 2);
    EXPECT_EQ(first.as<BridgePeerFilesResponse::IndexPage>()->nextCursor, std::nullopt);
    // Files go by key, so the page does not depend on the order of the scan.
    EXPECT_LT(IndexedFile::fromMap(parseJson(records.files[0])).key, IndexedFile::fromMap(parseJson(records.files[1])).key);
    // Cursors count records across sections: the root is 0 and the files are 1 and 2. Starting at
    // 2 leaves just the last file.
    const auto fromTwo = page(QStringLiteral("flocal"), QStringLiteral("2"));
    ASSERT_TRUE(fromTwo.is<BridgePeerFilesResponse::IndexPage>());
    EXPECT_EQ(fromTwo.as<BridgePeerFilesResponse::IndexPage>()->page.files.size(), 1);

    struct Case {
        const char* what;
        QString account;
        std::optional<QString> cursor;
        std::optional<quint64> revision;
    };
    // The refusals share one answer, so a member cannot tell a hidden or borrowed account from one
    // that does not exist. Revision 5 is refused for flocal because that account was not bumped
    // here and is still at 0; a higher number is no better than a lower one.
    const Case stale[] = {
        {"a cursor that is not a number", QStringLiteral("flocal"), QStringLiteral("1a"), {}},
        {"a negative cursor", QStringLiteral("flocal"), QStringLiteral("-1"), {}},
        {"an empty cursor", QStringLiteral("flocal"), QString(), {}},
        {"another revision", QStringLiteral("flocal"), std::nullopt, 5},
        {"a hidden account", kWebDavId, std::nullopt, {}},
        {"a borrowed account", kBorrowedId, std::nullopt, {}},
        {"an unknown account", QStringLiteral("nothing"), std::nullopt, {}},
    };
    for (const Case& c : stale)
        EXPECT_TRUE(page(c.account, c.cursor, c.revision).is<BridgePeerFilesResponse::StaleRevision>()) << c.what;
    // A failure while answering is still an answer.
    indexes_.erase(QStringLiteral("flocal"));
    EXPECT_TRUE(page(QStringLiteral("flocal"), std::nullopt).is<BridgePeerFilesResponse::StaleRevision>());
}

TEST_F(PeerFilesHostTest, GrantsGoOnlyToIndexedFilesOfLentAccounts) {
    // The store's headers have to reach the grant unchanged, as whoever reads the URL needs them.
    backend_->headers = {{QStringLiteral("Authorization"), QStringLiteral("Bearer t")}};
    // This video stays in the index but is missing from the store, which separates what the index
    // says from what the backend says.
    backend_->failures.emplace(QStringLiteral("/media/films/Another (2019).mp4"), BackendFailure::notFound());
    using Answer = BridgePeerFileGrantAnswer;
    struct Case {
        const char* what;
        QString account;
        QString path;
        // 0 is Granted, as the check after the loop confirms for the first path. 1 is the
        // NotShared refusal.
        int answer;  // index of the variant
    };
    // The side file is granted through the video that lists it, while secret.txt lies in the same
    // folder and is refused: being under a root does not lend a file. The last case passes the
    // index check and is refused when the backend reports it as not found.
    const Case cases[] = {
        {"an indexed video", QStringLiteral("flocal"), QStringLiteral("/media/films/Film (2020).mkv"), 0},
        {"a side file indexed with it", QStringLiteral("flocal"), QStringLiteral("/media/films/Film (2020).en.srt"), 0},
        {"a file under the root that is not indexed", QStringLiteral("flocal"), QStringLiteral("/media/films/secret.txt"), 1},
        {"a path outside every root", QStringLiteral("flocal"), QStringLiteral("/etc/passwd"), 1},
        {"a hidden account", kWebDavId, QStringLiteral("/media/films/Film (2020).mkv"), 1},
        {"a borrowed account", kBorrowedId, QStringLiteral("/media/films/Film (2020).mkv"), 1},
        {"a file gone from the store", QStringLiteral("flocal"), QStringLiteral("/media/films/Another (2019).mp4"), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(int(grant(c.account, c.path).value.index()), c.answer) << c.what;
    const Answer granted = grant(QStringLiteral("flocal"), QStringLiteral("/media/films/Film (2020).mkv"));
    // The double slash comes from the scripted store putting its address, which ends in a slash,
    // before a path that begins with one. The host passes the URL on as it got it.
    EXPECT_EQ(granted.as<Answer::Granted>()->grant,
              (BridgePeerFileGrant{QStringLiteral("https://store.test//media/films/Film (2020).mkv"),
                                   {{QStringLiteral("Authorization"), QStringLiteral("Bearer t")}}}));

    // The store refuses: Failed, so the member may try again later.
    backend_->failures.emplace(QStringLiteral("/media/films/Film (2020).mkv"), BackendFailure::unauthorized());
    // Compare the missing file above: not found ends as NotShared, a refused login as Failed,
    // though both are backend failures.
    EXPECT_TRUE(grant(QStringLiteral("flocal"), QStringLiteral("/media/films/Film (2020).mkv")).is<Answer::Failed>());
    // backendOf now returns null. The subtitle is asked for next because it has no scripted
    // failure, so Failed can come just from the absent backend.
    backend_.reset();
    EXPECT_TRUE(grant(QStringLiteral("flocal"), QStringLiteral("/media/films/Film (2020).en.srt")).is<Answer::Failed>());
    // With nobody in the group nothing is granted.
    group_->known.clear();
    // The backend is still null here, so NotShared instead of Failed shows that the group is
    // checked before the backend is needed.
    EXPECT_TRUE(grant(QStringLiteral("flocal"), QStringLiteral("/media/films/Film (2020).en.srt")).is<Answer::NotShared>());
}

TEST_F(PeerFilesHostTest, PagesAndGrantsFollowTheIndexThoughItIsSortedOncePerRevision) {
    using Answer = BridgePeerFileGrantAnswer;
    const QString fresh = QStringLiteral("/media/films/Fresh (2021).mkv");
    // Gives -1 for an answer that is no page, so a stale answer cannot pass for the empty page
    // expected at the end of the test.
    auto files = [this] {
        const BridgePeerFilesResponse answer = page(QStringLiteral("flocal"), std::nullopt);
        return answer.is<BridgePeerFilesResponse::IndexPage>() ? answer.as<BridgePeerFilesResponse::IndexPage>()->page.files.size()
                                                               : -1;
    };
    // Makes the host sort and keep the index at revision 0. The later steps check when that kept
    // copy has to be dropped.
    ASSERT_EQ(files(), 2);
    // Asked before the file exists so that the kept index has already built its set of paths. A
    // set reused after the scan would go on refusing this file.
    EXPECT_TRUE(grant(QStringLiteral("flocal"), fresh).is<Answer::NotShared>());
    // A scan adds a file: reads and pages see it before the revision moves on.
    indexes_.at(QStringLiteral("flocal"))->putFiles({video(QStringLiteral("Fresh (2021).mkv"))});
    // No bump came in between, so the changed file list alone must make the host build a new lent
    // index.
    EXPECT_TRUE(grant(QStringLiteral("flocal"), fresh).is<Answer::Granted>());
    EXPECT_EQ(files(), 3);
    // A match edited and the revision bumped: the new revision's pages have it.
    indexes_.at(QStringLiteral("flocal"))->putGroup(GroupMatch{QStringLiteral("fresh|2021"), false, 7, true, {}, {}});
    // A group edit leaves the file list as it was, so here it is the new revision that makes the
    // host sort again.
    runTask(host_->bumpRevision(QStringLiteral("flocal")));
    const BridgePeerFilesResponse answer = page(QStringLiteral("flocal"), std::nullopt);
    ASSERT_TRUE(answer.is<BridgePeerFilesResponse::IndexPage>());
    EXPECT_EQ(answer.as<BridgePeerFilesResponse::IndexPage>()->page.groups.size(), 1);
    // The account's index built anew (the files source went and came back).
    auto rebuilt = std::make_shared<FileLibraryIndex>(box_, QStringLiteral("flocal-again"));
    rebuilt->putRoot(LibraryRoot{QStringLiteral("r1"), QStringLiteral("/media/films/"), FilesLibraryKind::movies,
                                 QStringLiteral("films")});
    rebuilt->putFiles({video(QStringLiteral("Fresh (2021).mkv"))});
    // The revision stays the same across the swap, so the host must also compare which index
    // object it kept. The new one was filled under another id and holds a single file.
    indexes_[QStringLiteral("flocal")] = rebuilt;
    EXPECT_EQ(files(), 1);
    // This film was in the replaced index, so a grant for it would mean the old paths were still
    // in use.
    EXPECT_TRUE(grant(QStringLiteral("flocal"), QStringLiteral("/media/films/Film (2020).mkv")).is<Answer::NotShared>());
    // A removed file is no longer read, nor listed.
    rebuilt->removeFiles({video(QStringLiteral("Fresh (2021).mkv")).key});
    EXPECT_TRUE(grant(QStringLiteral("flocal"), fresh).is<Answer::NotShared>());
    // An index with no files left is still answered with a page, not with StaleRevision.
    EXPECT_EQ(files(), 0);
}

TEST_F(PeerFilesHostTest, TheMemberListFollowsTheGroupAndIsSentOnlyWhenItChanged) {
    // The list leaves out the lender itself and the revoked member.
    EXPECT_EQ(peer_->members, QStringList{QStringLiteral("member")});
    const int pushes = peer_->memberPushes;
    group_->changed();
    // The group reports a change but its active members are the same, so the library is not called
    // again.
    EXPECT_EQ(peer_->memberPushes, pushes);
    group_->add(QStringLiteral("another"));
    group_->changed();
    // The member added last comes first: the expected order is alphabetical, not the order of
    // joining.
    EXPECT_EQ(peer_->members, (QStringList{QStringLiteral("another"), QStringLiteral("member")}));
    // A failed push is sent again by the next one, though nothing changed.
    peer_->failMembers = true;
    group_->add(QStringLiteral("third"));
    // This push fails, so the list with the third member must not be remembered as sent. Otherwise
    // the next push would find nothing new and the library would keep the old list.
    runTask(host_->pushMembers());
    peer_->failMembers = false;
    // Read after the failed push, so the check below counts the retry alone.
    const int failed = peer_->memberPushes;
    runTask(host_->pushMembers());
    EXPECT_EQ(peer_->memberPushes, failed + 1);
    EXPECT_EQ(peer_->members.size(), 3);
}

TEST_F(PeerFilesHostTest, ABumpMovesTheRevisionForgetsGrantsAndNudgesMembers) {
    // The clock stands still from here. The first bump takes 5000 from it; the second finds 5000
    // in use and takes 5001.
    clock_.setWallTime(5'000);
    runTask(host_->bumpRevision(QStringLiteral("flocal")));
    runTask(host_->bumpRevision(QStringLiteral("flocal")));
    EXPECT_EQ(revisions_->revision(QStringLiteral("flocal")), 5'001u);
    // Each bump tells the library to forget the account's grants, so it has to ask again under the
    // new index.
    EXPECT_EQ(peer_->invalidated, (QStringList{QStringLiteral("flocal"), QStringLiteral("flocal")}));
    EXPECT_EQ(group_->nudges, 2);
    // 5000 was current until the second bump. A member halfway through its pages at that revision
    // has to start over instead of mixing two states.
    EXPECT_TRUE(page(QStringLiteral("flocal"), std::nullopt, 5'000).is<BridgePeerFilesResponse::StaleRevision>());
}

}  // namespace
}  // namespace tavro
