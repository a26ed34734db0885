// The queue page in a real window under Xvfb, reached through the router:
// a queue that does not decode, an empty one, one with no server to play
// from, and one that plays, with its counter, next and previous and list.
#include "player/presentation/screens/player/queue/queue_player_host.h"
#include "player/presentation/screens/player/screen/player_window_fixture.h"

#include "player/core/router/legacy_routes.h"
#include "player/l10n/localizations.h"
#include "tests/support/missing_tool.h"

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::spinUntil;

// The InsideXvfb tests need a display, so this test passes their name to runUnderXvfb and expects
// 0 back. A missing tool skips the test instead of failing it.
TEST(QueuePlayerWindow, UnderXvfb) {
    if (auto missing = test::missingXvfb()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runUnderXvfb(QStringLiteral("InsideXvfb")), 0);
}

using test::shown;

// The URL-safe alphabet has no plus or slash, and the padding signs are left out, so the encoded
// JSON can stand in the query without further escaping.
QString queueLocation(const QByteArray& json) {
    return QStringLiteral("/player/queue?items=") +
           QString::fromLatin1(json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

class InsideXvfb : public test::PlayerWindowTest {
protected:
    // The override captures a copy of the shared pointer, not its present content. It yields no
    // source until a test fills the optional and has the provider computed again.
    void SetUp() override {
        // The queue plays from the source the first sign-in became; here the
        // test's folder source stands for it once the test names it.
        auto legacy = legacySource;
        openWindow({legacyTavroSourceIdProvider.overrideWith([legacy](Ref) { return *legacy; })});
        // A fatal failure or a skip inside openWindow only returns from openWindow, so it is
        // checked here before the router is used.
        if (HasFatalFailure() || IsSkipped()) return;
        router->go(sourceHomeLocation(world.sourceId()));
    }

    // A missing item reads as an empty text, so a comparison fails with a message instead of
    // dereferencing null.
    QString text(const char* name) {
        QQuickItem* i = item(name);
        return i ? i->property("text").toString() : QString();
    }
    // Clicks the centre of the item in scene coordinates: an unscaled item of 40 by 20 at (100,
    // 50) is clicked at (120, 60).
    void tap(const char* name) {
        QQuickItem* i = item(name);
        ASSERT_NE(i, nullptr) << name;
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint());
    }
    // The queue page is on top and its entrance has ended.
    bool settled() {
        // An item's opacity does not include that of its parents, so the loop multiplies up the
        // whole chain: a full page in a parent at 0.5 counts as 0.5. The page must also sit at the
        // scene's origin, which rules out a slide still under way.
        QQuickItem* page = item("queue-player");
        if (!page || !shown(page)) return false;
        qreal opacity = 1;
        for (QQuickItem* i = page; i; i = i->parentItem()) opacity *= i->opacity();
        return opacity >= 1 && page->mapToScene(QPointF(0, 0)) == QPointF(0, 0);
    }
    // Shared between the fixture and the provider override, so a value set by a test is seen by
    // the override.
    std::shared_ptr<std::optional<SourceId>> legacySource = std::make_shared<std::optional<SourceId>>();
};

TEST_F(InsideXvfb, QueuesThatCannotPlaySayWhy) {
    struct Case {
        QString location;
        const char* shownName;
        QString expected;
        const char* captureName;
    };
    const auto l10n = currentAppLocalizations();
    // The first queue lacks a file id, the second is an empty list, and the third decodes but
    // finds no server because legacySource is still empty here.
    const Case cases[] = {
        {queueLocation("[{\"type\":\"movie\",\"id\":\"1\",\"title\":\"No file\"}]"), "queue-error",
         l10n->queueDecodeFailed(QStringLiteral("entry 1: \"file_id\" is missing or not a text")), "queue_error.png"},
        {queueLocation("[]"), "queue-empty", l10n->queueEmpty(), "queue_empty.png"},
        {queueLocation("[{\"type\":\"movie\",\"id\":\"1\",\"file_id\":\"2\",\"title\":\"T\"}]"),
         "queue-player-unavailable", l10n->queueServerUnavailable(), "queue_unavailable.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shownName);
        router->push(c.location);
        // Waiting for the entrance to end as well keeps a half-faded page out of the capture.
        ASSERT_TRUE(spinUntil([&] { return shown(item(c.shownName)) && settled(); }, 10s));
        EXPECT_EQ(text(c.shownName), c.expected);
        EXPECT_FALSE(item("player-screen"));
        const QImage image = capture(QString::fromUtf8(c.captureName));
        EXPECT_GT(test::distinctColours(image), 2);
        router->pop();
        // Items are looked up by name, so the old page has to be gone before the next case pushes
        // another one with the same name.
        ASSERT_TRUE(spinUntil([&] { return !item("queue-player"); }, 10s));
    }
}

TEST_F(InsideXvfb, PlaysTheQueueAndMovesThroughIt) {
    *legacySource = world.sourceId();
    // The source is set first and the provider invalidated after it, so that the next read runs
    // the override again and finds the source.
    world.container().invalidate(legacyTavroSourceIdProvider);
    const QString id = world.item().id;
    const QString file = world.versionId();
    // Both entries name the same item and file and differ only in type and title. That lets the
    // test move through the queue without a change of player.
    const QByteArray json = QStringLiteral(R"([{"type":"movie","id":"%1","file_id":"%2","title":"First & only"},)"
                                           R"({"type":"trailer","id":"%1","file_id":"%2","title":"Again"}])")
                                .arg(id, file)
                                .toUtf8();
    router->push(queueLocation(json));
    ASSERT_TRUE(spinUntil([&] { return item("player-screen-host") != nullptr; }, 10s));
    auto* host = qobject_cast<PlayerScreenHost*>(item("player-screen-host"));
    // The checks run from left to right, so the player and position are read only once a screen
    // exists. A position past one second shows that playback advances, not merely that the file
    // was loaded.
    ASSERT_TRUE(spinUntil([&] { return host->screen() && !host->screen()->isLoading() && host->screen()->player() &&
                                       host->screen()->realPosition() > 1s; },
                          30s))
        << (host->screen() ? host->screen()->errorText().toStdString() : "no screen");
    EXPECT_EQ(host->screen()->title(), QStringLiteral("First & only"));
    EXPECT_EQ(text("queue-counter-text"), QStringLiteral("1/2"));
    EXPECT_TRUE(shown(item("queue-next")));
    EXPECT_FALSE(shown(item("queue-previous")));
    const QImage playing = capture(QStringLiteral("queue_playing.png"));
    EXPECT_GT(test::distinctColours(playing), 20);

    // The list: both entries, the current one marked.
    tap("queue-counter");
    ASSERT_TRUE(spinUntil([&] { return shown(item("queue-list")); }, 5s));
    EXPECT_EQ(text("queue-list-title"), currentAppLocalizations()->queueTitle());
    EXPECT_EQ(text("queue-list-count"), currentAppLocalizations()->collectionItemCount(2));
    ASSERT_TRUE(item("queue-row-1"));
    capture(QStringLiteral("queue_list.png"));
    // The second entry is the same file: its player page stays.
    PlayerScreenState* before = host->screen();
    // Picks the second and last entry, which closes the list, hides the next button and brings up
    // the previous one.
    tap("queue-row-1");
    ASSERT_TRUE(spinUntil([&] { return !shown(item("queue-list")); }, 5s));
    EXPECT_EQ(text("queue-counter-text"), QStringLiteral("2/2"));
    EXPECT_FALSE(shown(item("queue-next")));
    EXPECT_TRUE(shown(item("queue-previous")));
    // Comparing the pointers shows that the screen object was kept, which equal titles or ids
    // could not tell.
    EXPECT_EQ(qobject_cast<PlayerScreenHost*>(item("player-screen-host"))->screen(), before);
}

}  // namespace
}  // namespace tavro
