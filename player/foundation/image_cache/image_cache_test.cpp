// The artwork image caches against a local fake server: one fetch per image,
// at most ten at once, staleness on fake time, eviction, keys without
// credentials, refused addresses and undecodable bodies.
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/image_cache/artwork_decode_width.h"
#include "player/foundation/image_cache/image_cache.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::FakeHttpServer;
using test::FakeResponse;

// Encodes a single-colour image in memory, so no fixture files are needed; the buffer has to be
// open for writing before save() can use it.
QByteArray png(int width, int height, QColor colour = Qt::red) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The delay holds the answer back, which lets a test keep a fetch in flight while it does
// something else.
FakeResponse pngResponse(int w = 40, int h = 60, std::chrono::milliseconds delay = 0ms) {
    FakeResponse r;
    r.headers.set("Content-Type", "image/png");
    r.body = png(w, h);
    r.delay = delay;
    return r;
}

// The second and third arguments are multiplied, rounded up to a multiple of 64 and capped by the
// first. So 700 * 2 = 1400 becomes 1408 under a cap of 4096 but 1280 under a cap of 1280, and 100
// * 1.5 = 150 becomes 192. A zero, infinite or NaN size gives no width.
TEST(ArtworkDecodeWidth, RoundsUpToSixtyFourAndCaps) {
    EXPECT_EQ(artworkDecodeWidth(1280, 1, 2), 64);
    EXPECT_EQ(artworkDecodeWidth(1280, 640, 2), 1280);
    EXPECT_EQ(artworkDecodeWidth(1280, 700, 2), 1280);
    EXPECT_EQ(artworkDecodeWidth(4096, 700, 2), 1408);
    EXPECT_EQ(artworkDecodeWidth(1280, 100, 1.5), 192);
    EXPECT_EQ(artworkDecodeWidth(1280, 0, 2), std::nullopt);
    EXPECT_EQ(artworkDecodeWidth(1280, std::numeric_limits<double>::infinity(), 1), std::nullopt);
    EXPECT_EQ(artworkDecodeWidth(1280, std::numeric_limits<double>::quiet_NaN(), 1), std::nullopt);
}

// Credential parameters are matched in several spellings and letter cases, while w=300 stays
// because it selects a different picture. User info is dropped too, and a query left empty loses
// its question mark. A key given explicitly replaces the one derived from the address.
TEST(ImageCacheKeys, CredentialsNeverReachAStoredKey) {
    const auto key = [](const char* url) { return ImageCache::storageKey(ImageFetch{QUrl(url), {}, {}}); };
    EXPECT_EQ(key("https://h/p.jpg?api_key=1&w=300&X-Plex-Token=2&APIKEY=3&token=4"), "https://h/p.jpg?w=300");
    EXPECT_EQ(key("https://user:secret@h/p.jpg?token=4"), "https://h/p.jpg");
    EXPECT_EQ(ImageCache::storageKey(ImageFetch{QUrl("https://h/a?token=9"), QStringLiteral("src|poster|400"), {}}),
              "src|poster|400");
}

// Each test creates its cache as a local, so the cache is gone before the directory, clock and
// server it was given are destroyed. The one fake clock serves as both clock arguments.
class ImageCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(server.start());
    }
    ImageCacheConfig config(int maxObjects = 1000) {
        return ImageCacheConfig{QStringLiteral("episodeThumbnailCache"), maxObjects};
    }
    // No explicit key is given, so the storage key comes from the address.
    ImageFetch fetch(const QString& path) { return ImageFetch{server.url(path), {}, {}}; }

    QTemporaryDir dir;
    FakeClock clock;
    FakeHttpServer server;
};

TEST_F(ImageCacheTest, SameImageAskedTogetherIsFetchedOnce) {
    // The 200 ms delay keeps the first fetch running while the second request arrives. The two
    // tokens differ, but neither is part of the key, so the requests share one fetch.
    server.on("GET", "/still.png", pngResponse(40, 60, 200ms));
    ImageCache cache(config(), dir.path(), clock, clock);
    auto a = test::startTask(cache.bytes(fetch("/still.png?token=a")));
    auto b = test::startTask(cache.bytes(fetch("/still.png?token=b")));
    ASSERT_TRUE(test::spinUntil([&] { return a->done && b->done; }));
    EXPECT_EQ(a->value(), b->value());
    EXPECT_EQ(server.count("/still.png"), 1);
    // From disk afterwards.
    EXPECT_EQ(test::runTask(cache.bytes(fetch("/still.png"))), a->value());
    EXPECT_EQ(server.count("/still.png"), 1);
}

TEST_F(ImageCacheTest, AtMostTenFetchesAtOnce) {
    // Every path is distinct, so no requests are merged, and the 800 ms delay keeps the first ten
    // slots occupied while they are counted.
    server.on("GET", "/s/*", pngResponse(8, 8, 800ms));
    ImageCache cache(config(), dir.path(), clock, clock);
    std::vector<std::shared_ptr<test::TaskProbe<QByteArray>>> probes;
    for (int i = 0; i < 25; ++i) probes.push_back(test::startTask(cache.bytes(fetch(QStringLiteral("/s/%1").arg(i)))));
    ASSERT_TRUE(test::spinUntil([&] { return server.requests().size() >= 10; }));
    // The condition is never true, so this just runs the event loop for 150 ms, time in which an
    // eleventh request would show up.
    test::spinUntil([] { return false; }, 150ms);
    EXPECT_EQ(server.requests().size(), 10) << "the eleventh waits for a free slot";
    ASSERT_TRUE(test::spinUntil([&] {
        return std::all_of(probes.begin(), probes.end(), [](auto& p) { return p->done; });
    }));
    EXPECT_EQ(server.requests().size(), 25);
}

TEST_F(ImageCacheTest, StaleImagesAreFetchedAgainAndKeptWhenThatFails) {
    server.onSequence("GET", "/poster.png", {pngResponse(10, 10), FakeResponse::text("gone", 500)});
    ImageCache cache(config(), dir.path(), clock, clock);
    const QByteArray first = test::runTask(cache.bytes(fetch("/poster.png")));
    // 7,776,000,000 ms is 90 days. The first jump stops one second short of that age, and the next
    // one lands exactly on it, which already counts as stale. The read in between does not renew
    // the image's age.
    clock.setWallTime(clock.nowMs() + 7'776'000'000 - 1000);
    EXPECT_EQ(test::runTask(cache.bytes(fetch("/poster.png"))), first);
    EXPECT_EQ(server.count("/poster.png"), 1) << "still fresh a second before 90 days";
    clock.setWallTime(clock.nowMs() + 1000);
    EXPECT_EQ(test::runTask(cache.bytes(fetch("/poster.png"))), first) << "the refetch failed: kept";
    EXPECT_EQ(server.count("/poster.png"), 2);
}

TEST_F(ImageCacheTest, LeastRecentlyUsedImageGoesWhenFull) {
    server.on("GET", "/i/*", pngResponse(4, 4));
    // With room for two, the last uses are a at 2 s, b at 1 s and c at 3 s, so b has to go.
    // Evicting by first storage would remove a instead. The clock moves between requests so that
    // no two uses share a time.
    ImageCache cache(config(2), dir.path(), clock, clock);
    test::runTask(cache.bytes(fetch("/i/a")));
    clock.advance(1s);
    test::runTask(cache.bytes(fetch("/i/b")));
    clock.advance(1s);
    test::runTask(cache.bytes(fetch("/i/a")));  // a is used again
    clock.advance(1s);
    test::runTask(cache.bytes(fetch("/i/c")));
    EXPECT_EQ(cache.entryCount(), 2);
    EXPECT_TRUE(cache.contains(ImageCache::storageKey(fetch("/i/a"))));
    EXPECT_FALSE(cache.contains(ImageCache::storageKey(fetch("/i/b"))));
    // Eviction has to remove the file as well as the index entry, or the directory would keep
    // growing.
    EXPECT_FALSE(QFile::exists(dir.filePath(ImageCache::fileNameFor(ImageCache::storageKey(fetch("/i/b"))))));

    // The first cache is still alive here, so its index must be written explicitly before a second
    // one reads the same directory.
    cache.flushIndex();
    ImageCache reopened(config(2), dir.path(), clock, clock);
    EXPECT_EQ(reopened.entryCount(), 2) << "the index survives a restart";
    // The count stays at one because the reopened cache serves the image from disk.
    test::runTask(reopened.bytes(fetch("/i/c")));
    EXPECT_EQ(server.count("/i/c"), 1);
}

TEST_F(ImageCacheTest, OnlyHttpIsFetchedAndOnlyTheGivenHeadersAreSent) {
    ImageCache cache(config(), dir.path(), clock, clock);
    // The last address has no scheme at all, and it must fail with the same kind of error as the
    // foreign schemes.
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/a.png", "data:image/png;base64,AAAA", "/relative.png"}) {
        SCOPED_TRACE(url);
        try {
            test::runTask(cache.bytes(ImageFetch{QUrl(url), {}, {}}));
            ADD_FAILURE() << "fetched";
        } catch (const ImageCacheError& error) {
            EXPECT_EQ(error.kind(), ImageCacheFailure::unsupportedUrl);
        }
    }

    server.on("GET", "/p.png", pngResponse());
    QUrl withUser = server.url("/p.png");
    // Credentials inside the address must not turn into an Authorization header.
    withUser.setUserInfo(QStringLiteral("me:secret"));
    test::runTask(cache.bytes(ImageFetch{withUser, {}, {}}));
    // This has to be fatal, since at(0) below needs a recorded request.
    ASSERT_EQ(server.count("/p.png"), 1);
    const auto plain = server.requests("/p.png").at(0);
    EXPECT_FALSE(plain.headers.contains("Authorization"));
    EXPECT_FALSE(plain.headers.contains("Cookie"));

    server.on("GET", "/q.png", pngResponse());
    test::runTask(cache.bytes(ImageFetch{server.url("/q.png"), QStringLiteral("q"), {{"X-Emby-Token", "abc"}}}));
    EXPECT_EQ(server.requests("/q.png").at(0).headers.valueOr("X-Emby-Token"), "abc");
}

TEST_F(ImageCacheTest, DecodesAtTheAskedWidthAndDropsUndecodableFiles) {
    server.on("GET", "/big.png", pngResponse(1000, 1500));
    server.on("GET", "/bad.png", FakeResponse::text("not an image"));
    ImageCache cache(config(), dir.path(), clock, clock);
    // Both widths come from one stored original: 1500 * 192 / 1000 = 288 for the first, and the
    // full 1000 when no width is asked for.
    const QImage image = test::runTask(cache.image(fetch("/big.png"), 192));
    EXPECT_EQ(image.width(), 192);
    EXPECT_EQ(image.height(), 288);
    EXPECT_EQ(test::runTask(cache.image(fetch("/big.png"))).width(), 1000);

    try {
        // The download itself succeeds and the failure appears only on decoding. The stored bytes
        // are then dropped, which leaves big.png as the single entry.
        test::runTask(cache.image(fetch("/bad.png"), 64));
        ADD_FAILURE() << "decoded";
    } catch (const ImageCacheError& error) {
        EXPECT_EQ(error.kind(), ImageCacheFailure::undecodable);
    }
    EXPECT_FALSE(cache.contains(ImageCache::storageKey(fetch("/bad.png"))));
    EXPECT_EQ(cache.entryCount(), 1);
}

// Comparing addresses shows that repeated calls return the same object. The stale period of
// 7,776,000 seconds is 90 days.
TEST(ImageCacheInstances, SharedAndConfigured) {
    EXPECT_EQ(&posterCache(), &posterCache());
    EXPECT_EQ(posterCache().config().maxObjects, 500);
    EXPECT_EQ(backdropCache().config().maxObjects, 200);
    EXPECT_EQ(episodeThumbnailCache().config().name, "episodeThumbnailCache");
    EXPECT_EQ(episodeThumbnailCache().config().maxObjects, 1000);
    EXPECT_EQ(episodeThumbnailCache().config().maxConcurrentFetches, 10);
    EXPECT_EQ(episodeThumbnailCache().config().stalePeriod, std::chrono::seconds(7'776'000));
}

}  // namespace
}  // namespace tavro
