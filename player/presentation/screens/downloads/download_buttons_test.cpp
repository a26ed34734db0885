// The download controls other pages carry, over a scripted source and the
// downloads world: the film page's action, the show page's episode cards and
// season download, the item page's button, a collection's download and sync
// control, and the message after a collection sync.
#include "player/core/downloads/collection_sync.h"
#include "player/l10n/localizations.h"
#include "player/presentation/screens/browse/source_item_view_model.h"
#include "player/presentation/screens/detail/movie_detail_model.h"
#include "player/presentation/screens/detail/show_detail_model.h"
#include "player/presentation/screens/downloads/collection_download_model.h"
#include "player/presentation/screens/downloads/downloads_page_fixture.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::spinUntil;

// The shared world for these tests. A test fills the source and the stored downloads first, then
// calls start(), then opens pages on the world's container.
class DownloadButtons : public ::testing::Test {
protected:
    void SetUp() override {
        w.a->capabilitySet = {SourceCapability::downloadable, SourceCapability::collections};
        // A single quality keeps downloads free of the dialog, which no test here could answer.
        w.a->downloadOptionList = {test::downloadOption("720p", 1 << 20)};
    }
    void start() {
        // Kept in a member so that a test can read what a sync wrote, past the providers.
        syncBox = Box::inMemory(QStringLiteral("collection_sync"));
        w.start({collectionSyncBoxProvider.overrideWithValue(syncBox)});
    }
    // Adds a film to the source. The version and the default version id are set together or not at
    // all; without them the film has no file, so its page should offer no download.
    void film(const QString& id, bool withFile) {
        ItemDetail detail;
        detail.summary = test::summary(w.a->id(), id);
        detail.summary.title = QStringLiteral("Film ") + id;
        if (withFile) {
            MediaVersion version;
            version.id = QStringLiteral("v1");
            detail.versions = {version};
            detail.summary.defaultVersionId = QStringLiteral("v1");
        }
        w.a->details[id] = detail;
    }
    ItemRef ref(const QString& id, ItemKind kind = ItemKind::movie) const { return ItemRef{w.a->id(), kind, id}; }
    std::vector<DownloadTask> tasks() const { return w.db->getAllTasks(); }

    test::DownloadsPageWorld w;
    std::shared_ptr<Box> syncBox;
};

TEST_F(DownloadButtons, TheFilmPageOffersItsDownloadOnlyWithAFileAndADownloadingSource) {
    film(QStringLiteral("heat"), true);
    film(QStringLiteral("bare"), false);
    film(QStringLiteral("other"), true);
    // Only this film has a finished download, so it is the one expected to read as downloaded.
    w.store(w.finished(QStringLiteral("done"), w.a, 100, 0));
    film(QStringLiteral("done"), true);
    start();

    // Opens a film page and waits for its content. The wait uses EXPECT because a fatal ASSERT
    // can't return from a lambda that yields a value. The caller owns the page, so one opened
    // inside an expression is gone when the statement ends.
    auto open = [&](const QString& id) {
        auto page = std::make_unique<MovieDetailModel>();
        page->setSourceId(w.a->id().value);
        page->setItemId(id);
        page->startWith(w.container());
        EXPECT_TRUE(spinUntil([&] { return page->state() == QLatin1String("content"); }));
        return page;
    };
    auto heat = open(QStringLiteral("heat"));
    EXPECT_TRUE(heat->download()->offered());
    EXPECT_EQ(heat->download()->item(), ref(QStringLiteral("heat")));
    EXPECT_FALSE(heat->download()->downloaded());
    EXPECT_FALSE(open(QStringLiteral("bare"))->download()->offered());

    // Downloaded: the button stays, and pressing it only says so.
    auto done = open(QStringLiteral("done"));
    ASSERT_TRUE(done->download()->offered());
    // The downloaded state is waited for by itself, as content being ready doesn't say that it has
    // arrived.
    ASSERT_TRUE(spinUntil([&] { return done->download()->downloaded(); }));
    QStringList toasts;
    QObject::connect(done.get(), &DetailPageModel::toastRequested, [&](const QString& text, const QString&) { toasts << text; });
    done->download()->start();
    ASSERT_TRUE(spinUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_EQ(toasts, QStringList{QStringLiteral("Already downloaded")});

    // A source that does not download shows no button.
    w.a->capabilitySet = {};
    // This film does have a file, so the missing capability is the only reason left for the button
    // to be absent.
    auto plain = open(QStringLiteral("other"));
    EXPECT_FALSE(plain->download()->offered());
}

TEST_F(DownloadButtons, TheShowPageOffersEpisodeButtonsAndQueuesOneOrEverySeason) {
    w.addShow({1, 2});
    // The file is taken away in both places the source keeps the episode, its own detail and the
    // season's listing. Were only one changed, the two would disagree about whether episode 3 can
    // be downloaded.
    w.a->details[QStringLiteral("1-3")].summary.defaultVersionId.reset();
    w.a->childrenById[QStringLiteral("s1")][2].defaultVersionId.reset();
    start();
    ShowDetailModel page;
    page.setSourceId(w.a->id().value);
    page.setKind(QStringLiteral("show"));
    page.setItemId(QStringLiteral("show"));
    page.startWith(w.container());
    // The episode list and the hero episode come through separate subscriptions, so both must be
    // there before the checks start.
    ASSERT_TRUE(spinUntil([&] { return page.episodesState() == QLatin1String("content") && page.hasHeroEpisode(); }));
    EXPECT_TRUE(page.seasonDownloadShown());
    // The page was given no season or episode, so it falls back to season 1 and its first episode.
    EXPECT_EQ(page.seasonCount(), 2);
    // The hero episode's action, and a button on every card with a file.
    EXPECT_EQ(page.download()->item(), ref(QStringLiteral("1-1"), ItemKind::episode));
    QStringList offered;
    for (const QVariant& card : page.episodes()) {
        auto* control = qobject_cast<ItemDownloadControl*>(card.toMap().value(QStringLiteral("download")).value<QObject*>());
        // A card without a file still carries a control. It is offered() that separates it, which
        // is why 1-3 passes here but is missing from the expected list.
        ASSERT_TRUE(control);
        if (control->offered()) offered << control->item()->id;
    }
    EXPECT_EQ(offered, (QStringList{QStringLiteral("1-1"), QStringLiteral("1-2")}));

    QStringList toasts;
    QObject::connect(&page, &DetailPageModel::toastRequested, [&](const QString& text, const QString&) { toasts << text; });
    // One quality on offer: no dialog. The episode without a file is skipped.
    page.downloadSeasons(false);
    ASSERT_TRUE(spinUntil([&] { return toasts.size() == 1; }));
    // Season 1 has three episodes: 1-1 and 1-2 are queued, and 1-3, which has no file, makes up
    // the 1 in the message.
    EXPECT_EQ(toasts[0], QStringLiteral("Queued 2 episodes, 1 already downloaded or queued"));
    auto all = tasks();
    ASSERT_EQ(all.size(), 2u);
    // Sorted by item id so that the checks don't depend on the order in which the database returns
    // tasks.
    std::sort(all.begin(), all.end(), [](const DownloadTask& x, const DownloadTask& y) { return x.itemId < y.itemId; });
    EXPECT_EQ(all[0].title, QStringLiteral("The Show - S01E01: Part 1"));
    EXPECT_EQ(all[0].resolution, QStringLiteral("720p"));
    EXPECT_EQ(all[0].showId, QStringLiteral("show"));
    EXPECT_EQ(all[0].seasonNumber, 1);

    // Every season: the queued ones are skipped.
    page.downloadSeasons(true);
    ASSERT_TRUE(spinUntil([&] { return toasts.size() == 2; }));
    // Of six episodes, the three of season 2 are new. The three skipped are 1-1 and 1-2, queued
    // before, and 1-3 without a file. Two tasks plus three gives the five below.
    EXPECT_EQ(toasts[1], QStringLiteral("Queued 3 episodes, 3 already downloaded or queued"));
    EXPECT_EQ(tasks().size(), 5u);
}

// Repeats the film page's checks on the item page's model, which is given its container and item
// when constructed and has no separate start call.
TEST_F(DownloadButtons, TheItemPageButtonFollowsTheSourceAndTheDownloadedState) {
    film(QStringLiteral("heat"), true);
    w.store(w.finished(QStringLiteral("done"), w.a, 100, 0));
    film(QStringLiteral("done"), true);
    start();
    SourceItemViewModel heat(w.container(), ref(QStringLiteral("heat")), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return heat.state() == QLatin1String("item"); }));
    EXPECT_TRUE(heat.download()->offered());
    EXPECT_FALSE(heat.download()->downloaded());
    SourceItemViewModel done(w.container(), ref(QStringLiteral("done")), std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return done.download()->downloaded(); }));
}

// Takes one collection through its whole cycle: first download, recorded sync, a repeat that finds
// nothing new, and the end of syncing. Each step relies on what the one before left behind.
TEST_F(DownloadButtons, ACollectionSyncsAtItsOneQualityAndStopsSyncing) {
    film(QStringLiteral("m1"), true);
    film(QStringLiteral("m2"), true);
    w.a->collectionItemsById[QStringLiteral("c1")] = {w.a->details[QStringLiteral("m1")].summary,
                                                       w.a->details[QStringLiteral("m2")].summary};
    start();
    PosterListModel loaded;
    // The control uses this list only to find a film to probe. What gets queued comes from the
    // source's own collection, which here holds the same two films.
    loaded.setItems(w.a->collectionItemsById[QStringLiteral("c1")]);
    CollectionDownloadModel control;
    control.setSourceId(w.a->id().value);
    control.setCollectionId(QStringLiteral("c1"));
    control.setItems(&loaded);
    control.setName(QStringLiteral("Heists"));
    control.startWith(w.container());
    struct Toast {
        QString text, kind, icon;
    };
    std::vector<Toast> toasts;
    QObject::connect(&control, &CollectionDownloadModel::toastRequested,
                     [&](const QString& text, const QString& kind, const QString& icon) { toasts.push_back({text, kind, icon}); });

    control.download();
    // Waiting for the toast alone would be too early: it is raised before busy falls, and
    // syncNow() ignores a press while busy is true.
    ASSERT_TRUE(spinUntil([&] { return toasts.size() == 1 && !control.busy(); }));
    EXPECT_EQ(toasts[0].text, QStringLiteral("Queued 2 movies for download"));
    EXPECT_EQ(toasts[0].icon, QStringLiteral("download"));
    EXPECT_EQ(tasks().size(), 2u);
    // The control learns of the new record through its subscription, so synced is waited for
    // instead of being read at once.
    ASSERT_TRUE(spinUntil([&] { return control.synced(); }));
    const auto stored = syncBox->get<Json>(collectionSyncKey(w.a->id().value, QStringLiteral("c1")));
    ASSERT_TRUE(stored.has_value());
    // The quality is what syncNow() will use in place of a dialog, and the name is the one set on
    // the control.
    EXPECT_EQ(stored->value("resolution", std::string()), "720p");
    EXPECT_EQ(stored->value("name", std::string()), "Heists");

    // Syncing again finds everything queued: information, no icon.
    control.syncNow();
    ASSERT_TRUE(spinUntil([&] { return toasts.size() == 2 && !control.busy(); }));
    EXPECT_EQ(toasts[1].text, QStringLiteral("All 2 items already downloaded or queued"));
    EXPECT_EQ(toasts[1].kind, QStringLiteral("info"));
    EXPECT_TRUE(toasts[1].icon.isEmpty());

    // Stop Syncing keeps the downloads.
    control.stopSyncing();
    // Again the subscription brings the change, after the record has been removed.
    ASSERT_TRUE(spinUntil([&] { return !control.synced(); }));
    EXPECT_EQ(tasks().size(), 2u);
}

TEST(CollectionSyncMessage, FirstMatchingRow) {
    const auto texts = currentAppLocalizations();
    struct Row {
        CollectionSyncResult result;
        const char* text;
    };
    // The four numbers are movies queued, episodes queued, skipped and failed. The first row, with
    // 2 skipped and 1 failed, would also fit the message for skipped items, so it proves that
    // failures are tested first. The last row fits no condition and falls through to the movie
    // message. The counts of 1 and 3 cover singular and plural wording.
    const Row rows[] = {
        {{0, 0, 2, 1}, "1 item could not be queued, 2 already downloaded"},
        {{0, 0, 0, 3}, "3 items could not be queued"},
        {{0, 0, 1, 0}, "The 1 item is already downloaded or queued"},
        {{1, 2, 0, 0}, "Queued 1 movie and 2 episodes for download"},
        {{0, 1, 4, 0}, "Queued 1 episode for download, 4 already downloaded"},
        {{0, 0, 0, 0}, "Queued 0 movies for download"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(collectionSyncResultMessage(*texts, row.result), QString::fromUtf8(row.text));
}

}  // namespace
}  // namespace tavro
