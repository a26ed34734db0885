/*
 * Checks the update controller at two levels: the static feed and address rules get literal input,
 * while whole checks fetch from a fake server on the loopback address. A recording sink takes the
 * place of the desktop notice, so the outcome of a check is read from its summary and page.
 */
#include "player/core/update/feed_update_controller.h"

#include "tests/fakes/fake_http_server.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

using namespace tavro;

namespace {

struct Notice {
    QString summary;
    QString body;
    QUrl page;
};

struct RecordingNotifier : UpdateNoticeSink {
    void notify(const QString& summary, const QString& body, const QUrl& page) override {
        notices.push_back({summary, body, page});
    }
    std::vector<Notice> notices;
};

// The first three entries rise in version from stable to beta to dev, so allowing one more channel
// changes the answer. Each later entry fails for a reason of its own: a plain http page, a channel
// no case allows, a version that does not parse, and a string where an object belongs.
const QByteArray feed = R"({"releases": [
    {"version": "1.2.0", "channel": "stable", "url": "https://example.test/releases/1.2.0"},
    {"version": "1.4.0-beta.2", "channel": "beta", "url": "https://example.test/releases/1.4.0-beta.2"},
    {"version": "1.5.0", "channel": "dev", "url": "https://example.test/releases/1.5.0"},
    {"version": "2.0.0", "channel": "stable", "url": "http://example.test/releases/2.0.0"},
    {"version": "9.0.0", "channel": "nightly", "url": "https://example.test/releases/9.0.0"},
    {"version": "not a version", "channel": "stable", "url": "https://example.test/x"},
    "junk"
]})";

TEST(FeedUpdateController, OffersTheNewestReleaseOfTheAllowedChannels) {
    struct Case {
        const char* current;
        QSet<QString> allowed;
        std::optional<QString> offered;
    } cases[] = {
        {"1.1.0", {}, "1.2.0"},
        {"1.1.0", {"beta"}, "1.4.0-beta.2"},
        {"1.1.0", {"beta", "dev"}, "1.5.0"},
        {"1.2.0", {}, std::nullopt},  // up to date; the plain-http 2.0.0 never counts
        {"1.6.0", {"beta", "dev"}, std::nullopt},
    };
    // With 1.1.0 and beta allowed, both 1.2.0 and 1.4.0-beta.2 qualify and the higher one wins;
    // 1.5.0 stays out until dev is allowed too.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        const auto found = FeedUpdateController::newestOffered(feed, QString::fromLatin1(c.current), c.allowed);
        EXPECT_EQ(found ? std::optional<QString>(found->version) : std::nullopt, c.offered);
    }
    // A body that is not JSON throws instead of giving none, because none means the build is up to
    // date.
    EXPECT_THROW(FeedUpdateController::newestOffered("<html>", QStringLiteral("1.0.0"), {}), std::runtime_error);
}

TEST(FeedUpdateController, AcceptsHttpsFeedsAndLoopbackHttpOnly) {
    const std::pair<const char*, bool> cases[] = {
        {"https://updates.example.test/feed.json", true}, {"http://127.0.0.1:8080/feed.json", true},
        {"http://localhost/feed.json", true},             {"http://[::1]/feed.json", true},
        {"http://updates.example.test/feed.json", false}, {"ftp://127.0.0.1/feed.json", false},
        {"", false},
    };
    // Scheme and host count together: http fails on a public host, and ftp fails even on loopback.
    for (const auto& [url, ok] : cases) EXPECT_EQ(FeedUpdateController::isAcceptableFeed(QUrl(url)), ok) << url;
}

TEST(FeedUpdateController, ACheckFetchesTheFeedAndTellsTheOutcome) {
    test::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    server.on("GET", "/feed.json", test::FakeResponse::text(feed));
    server.on("GET", "/broken.json", test::FakeResponse::text("gone", 500));
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(server.port());

    // The controllers keep a reference to this sink, so it is declared before them and outlives
    // them.
    RecordingNotifier notifier;
    QSet<QString> allowed;
    // The lambda captures the set by reference, which lets the assignment further down reach the
    // second check.
    FeedUpdateController controller(QUrl(base + "/feed.json"), QStringLiteral("1.1.0"), [&] { return allowed; },
                                    notifier);
    test::runTask(controller.checkForUpdates());
    ASSERT_EQ(notifier.notices.size(), 1u);
    EXPECT_EQ(notifier.notices[0].summary, QStringLiteral("Tavro Player 1.2.0 is available"));
    EXPECT_EQ(notifier.notices[0].page, QUrl("https://example.test/releases/1.2.0"));
    EXPECT_EQ(server.requests().size(), 1);

    // The channels are read at each check.
    allowed = {QStringLiteral("beta"), QStringLiteral("dev")};
    test::runTask(controller.checkForUpdates());
    EXPECT_EQ(notifier.notices.back().page, QUrl("https://example.test/releases/1.5.0"));

    // An empty channel function is accepted and leaves only stable, where 1.2.0 is not newer than
    // itself.
    FeedUpdateController current(QUrl(base + "/feed.json"), QStringLiteral("1.2.0"), {}, notifier);
    test::runTask(current.checkForUpdates());
    EXPECT_EQ(notifier.notices.back().summary, QStringLiteral("Tavro Player is up to date"));
    EXPECT_FALSE(notifier.notices.back().page.isValid());

    FeedUpdateController broken(QUrl(base + "/broken.json"), QStringLiteral("1.2.0"), {}, notifier);
    test::runTask(broken.checkForUpdates());
    EXPECT_EQ(notifier.notices.back().summary, QStringLiteral("Could not check for updates"));
    // The running flag is cleared after a failed check as well.
    EXPECT_FALSE(broken.isChecking());
}

}  // namespace
