// Where an item opened from another device leads.
#include "player/core/remote/load_content_navigation.h"

#include "tests/support/log_capture.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;

// The item id is fixed at m1, and the subtitle track holds a space so that the expected locations
// also pin the query encoding ("s 2" becomes s+2). Passing nullopt for `via` makes an intent with
// no local source.
LoadContentIntent intentFor(std::optional<QString> episode, quint64 positionMs, bool autoplay,
                            std::optional<QString> via = QStringLiteral("tavro:one")) {
    LoadContentIntent intent;
    intent.request = BridgeLoadContentRequest{QStringLiteral("m1"), std::move(episode), positionMs, std::nullopt,
                                              QStringLiteral("s 2"), autoplay, std::nullopt};
    intent.instanceSourceId = std::move(via);
    return intent;
}

// The detail carries the ref it was asked for, so the expected location also shows which item was
// requested: m1 for the film, e7 when an episode is named.
ItemDetail detailOf(const ItemRef& ref, std::vector<QString> versions, std::optional<QString> defaultVersion) {
    ItemDetail detail;
    detail.summary.ref = ref;
    detail.summary.title = QStringLiteral("The Film");
    detail.summary.defaultVersionId = std::move(defaultVersion);
    // Only an episode gets a season and a show; they are where seasonNumber=2 and showId=sh1 in
    // the episode's location come from.
    if (ref.kind == ItemKind::episode) {
        detail.summary.parentIndex = 2;
        detail.show = ItemRef{ref.sourceId, ItemKind::show, QStringLiteral("sh1")};
    }
    for (const QString& id : versions) detail.versions.push_back(MediaVersion{id});
    return detail;
}

TEST(LoadContentNavigation, TheItemOpensInItsPlayerElseOnItsPage) {
    struct Case {
        const char* what;
        LoadContentIntent intent;
        std::vector<QString> versions;
        std::optional<QString> defaultVersion;
        bool readFails;
        QString location;
    };
    // The two player cases cover both origins of fileId: the listed version v1 when there is no
    // default, and the default d1 when no versions are listed. A position of 90'500 ms gives
    // resume=90, in whole seconds, and autoplay appears in the location only when it is off.
    const Case cases[] = {
        {"a film at 90.5 s", intentFor(std::nullopt, 90'500, true), {QStringLiteral("v1")}, std::nullopt, false,
         QStringLiteral("/s/tavro:one/player/m1?kind=movie&fileId=v1&title=The+Film&resume=90&subtitleTrack=s+2")},
        {"an episode, not to start on its own", intentFor(QStringLiteral("e7"), 0, false), {}, QStringLiteral("d1"), false,
         QStringLiteral("/s/tavro:one/player/e7?kind=episode&fileId=d1&title=The+Film&resume=0&showId=sh1&seasonNumber=2"
                        "&subtitleTrack=s+2&autoplay=false")},
        {"no file: the page", intentFor(std::nullopt, 0, true), {}, std::nullopt, false, QStringLiteral("/s/tavro:one/movie/m1")},
        {"unreadable: the page", intentFor(QStringLiteral("e7"), 0, true), {}, std::nullopt, true,
         QStringLiteral("/s/tavro:one/episode/e7")},
    };
    for (const Case& c : cases) {
        QStringList pushed;
        // A new capture for each case, so a failure logged by one cannot satisfy or spoil the
        // check of the next.
        test::LogCapture log;
        runTask(pushLoadContentDestination(
            c.intent,
            [&c](ItemRef ref) -> QCoro::Task<ItemDetail> {
                // The lambda is a coroutine, so the exception surfaces where its task is awaited,
                // not at the call.
                if (c.readFails) throw std::runtime_error("server down");
                co_return detailOf(ref, c.versions, c.defaultVersion);
            },
            [&pushed](const QString& location) { pushed << location; }, 1280));
        // Comparing with a one-element list also checks that push ran exactly once.
        EXPECT_EQ(pushed, QStringList{c.location}) << c.what;
        EXPECT_EQ(log.joined().contains(QStringLiteral("[LoadContentNavigation] Resolution failed: server down")), c.readFails)
            << c.what;
    }
    // Without a local source there is nowhere to open it.
    QStringList pushed;
    // The reader would answer here, so an empty `pushed` comes from the missing source and not
    // from a failed read.
    runTask(pushLoadContentDestination(
        intentFor(std::nullopt, 0, true, std::nullopt),
        [](ItemRef) -> QCoro::Task<ItemDetail> { co_return ItemDetail{}; },
        [&pushed](const QString& location) { pushed << location; }, 1280));
    EXPECT_TRUE(pushed.isEmpty());
}

}  // namespace
}  // namespace tavro
