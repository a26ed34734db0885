/*
 * Checks the tint from single steps up to the controllers, then the backdrop blur. The early tests
 * call the colour, cache and decoding functions directly with images drawn in memory. The
 * controller tests for the tint run on TintFixture, whose fake clock and scripted extractor make
 * the debounce and late results repeatable; they set the backdrop and read the tint it leads to.
 * Where a test spans the event loop, processEvents() has to run before the result is read, as
 * queued calls land there.
 */
#include "player/core/theme/ambient_tint/ambient_tint.h"
#include "player/core/theme/ambient_tint/backdrop_blur.h"
#include "player/core/theme/color/hct.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/state/clock_providers.h"
#include "player/foundation/state/provider_container.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>

namespace tavro {
namespace {

using namespace std::chrono_literals;

QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QImage filled(QSize size, QColor colour) {
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

TEST(AmbientTint, SeedsBecomeDarkMutedTints) {
    // The seeds include white and a near black, which the tone limits must pull to 20 and 14. The
    // half unit of slack below allows for rounding to 8-bit channels.
    for (Argb seed : {0xFFFF0000u, 0xFF00FF00u, 0xFF2255FFu, 0xFFFFEE00u, 0xFFFFFFFFu, 0xFF101010u}) {
        const AmbientTintColors tint = AmbientTintColors::fromSeed(seed);
        const color::Hct hct = color::Hct::fromArgb(tint.ground);
        EXPECT_GE(hct.tone(), 13.5) << std::hex << seed;
        EXPECT_LE(hct.tone(), 20.5) << std::hex << seed;
        EXPECT_LE(hct.chroma(), 24.5) << std::hex << seed;
        EXPECT_EQ(tint.ground, tint.surface);
    }
    const AmbientTintColors a{0xFF000000, 0xFF000000}, b{0xFFFFFFFF, 0xFFFFFFFF};
    EXPECT_EQ(AmbientTintColors::lerp(a, b, -1), a);
    EXPECT_EQ(AmbientTintColors::lerp(a, b, 2), b);
    // Halfway between 0 and 255 is 127.5, which rounds up to 0x80.
    EXPECT_EQ(AmbientTintColors::lerp(a, b, 0.5).ground, 0xFF808080u);
}

TEST(AmbientTint, OnlyTintingPalettesTakeTheTint) {
    const AmbientTintColors tint{0xFF112233, 0xFF112233};
    EXPECT_EQ(resolveAmbientTint(tint, palettes::projectionBooth()), tint);
    EXPECT_EQ(resolveAmbientTint(tint, palettes::oledBlack()), AmbientTintColors::neutralFor(palettes::oledBlack()));
    // A ground of 0xFF1D1D20 instead of 0xFF112233 shows that this palette turned the tint down.
    EXPECT_EQ(resolveAmbientTint(tint, palettes::linux(LinuxDesktop::gnome, std::nullopt)).ground, 0xFF1D1D20u);
    EXPECT_EQ(resolveAmbientTint(std::nullopt, palettes::slate()), AmbientTintColors::neutralFor(palettes::slate()));
}

TEST(TintCache, KeepsTheMostRecentlyUsed200) {
    TintCache cache;
    for (int i = 0; i < 200; ++i) cache.put(QString::number(i), std::nullopt);
    ASSERT_TRUE(cache.get(QStringLiteral("0")).has_value());  // touch: now the newest
    // Entry 201: it pushes out the oldest, which is 1 because reading 0 moved that to the newest
    // end.
    cache.put(QStringLiteral("new"), AmbientTintColors{1, 2});
    EXPECT_EQ(cache.size(), 200);
    EXPECT_TRUE(cache.contains(QStringLiteral("0")));
    EXPECT_FALSE(cache.contains(QStringLiteral("1")));
    // A cached "no colour" is a hit too.
    EXPECT_EQ(cache.get(QStringLiteral("5")), std::optional<std::optional<AmbientTintColors>>(std::in_place));
    // A miss is an empty outer optional, unlike the hit above, whose inner one is empty.
    EXPECT_EQ(cache.get(QStringLiteral("absent")), std::nullopt);
}

TEST(AmbientTint, PixelsOfArtwork) {
    // A colourful image gives a seed; grey and transparent ones give none.
    QImage poster = filled(QSize(300, 450), QColor(20, 60, 200));
    // The top third becomes orange and the rest stays blue, both far above the chroma limit of 8.
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 300; ++x) poster.setPixelColor(x, y, QColor(230, 120, 20));
    const auto pixels = decodeArtworkPixels(png(poster));
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->size(), 64u * 96u);  // decoded 64 wide
    EXPECT_TRUE(tintFromPixelsNow(*pixels).has_value());

    const auto grey = decodeArtworkPixels(png(filled(QSize(100, 100), QColor(128, 128, 128))));
    ASSERT_TRUE(grey);
    EXPECT_EQ(tintFromPixelsNow(*grey), std::nullopt);

    // All pixels have alpha 0, so decoding succeeds with an empty vector, which then yields no
    // seed.
    const auto clear = decodeArtworkPixels(png(filled(QSize(100, 100), Qt::transparent)));
    ASSERT_TRUE(clear);
    EXPECT_TRUE(clear->empty());
    EXPECT_EQ(tintFromPixelsNow(*clear), std::nullopt);
}

TEST(AmbientTint, BrokenOrHostileArtworkGivesNone) {
    QByteArray truncated = png(filled(QSize(200, 200), QColor(200, 30, 30)));
    truncated.truncate(truncated.size() / 3);
    // A PNG header announcing a 60000 x 60000 image.
    QByteArray huge = png(filled(QSize(1, 1), Qt::red));
    // 0xEA60 is 60000, written twice as a big-endian 32-bit number, for width and height.
    const char dims[] = {0, 0, char(0xEA), 0x60, 0, 0, char(0xEA), 0x60};
    // Offset 16 is where a PNG's width starts, after 8 bytes of signature, 4 of chunk length and 4
    // of chunk type; the height follows it.
    huge.replace(16, 8, QByteArray(dims, 8));
    for (const QByteArray& bytes : {QByteArray(), QByteArray("not an image"), truncated, huge}) {
        EXPECT_EQ(test::runTask(extractTint(bytes)), std::nullopt);
    }
}

// Builds the tint controller on a hand-driven clock and an extractor that looks its answers up by
// url. The container is declared after the clock and the maps because its overrides refer to them,
// so it is destroyed before they are.
struct TintFixture {
    FakeClock clock;
    // A url listed here keeps its extraction waiting until the completer is completed.
    std::map<QString, Completer> held;
    std::map<QString, Argb> seeds;
    std::vector<QString> extracted;
    ProviderContainer container{{
        timerFactoryProvider.overrideWithValue(&clock),
        tintExtractorProvider.overrideWithValue([this](BackdropSource source) -> QCoro::Task<std::optional<Argb>> {
            const QString url = *source.url;
            extracted.push_back(url);
            if (held.contains(url)) co_await held[url].future();
            if (seeds.contains(url)) co_return seeds[url];
            co_return std::nullopt;
        }),
    }};
    ProviderSubscription<std::optional<AmbientTintColors>> tint =
        container.listen(ambientTintControllerProvider, [](const auto&, const auto&) {});

    void show(const QString& url, std::optional<QString> cacheKey = std::nullopt) {
        BackdropSource source;
        source.url = url;
        source.cacheKey = cacheKey;
        // Sets the default directly, not through publishBackdropSource, so the debounce starts
        // without an event loop turn.
        container.notifier(ambientBackdropControllerProvider)->setDefault(source);
    }
};

TEST(AmbientTintController, DebouncesAndKeepsOnlyTheLatestSource) {
    TintFixture f;
    f.seeds[QStringLiteral("a")] = 0xFFFF0000;
    f.seeds[QStringLiteral("b")] = 0xFF0000FF;
    f.show(QStringLiteral("a"));
    f.clock.advance(100ms);
    // Comes 50 ms before a's timer is due and restarts the wait, so b is due at 250 ms and a is
    // never extracted.
    f.show(QStringLiteral("b"));
    f.clock.advance(150ms);
    EXPECT_EQ(f.extracted, std::vector{QStringLiteral("b")});
    EXPECT_EQ(f.tint.read(), AmbientTintColors::fromSeed(0xFF0000FF));
    // Artwork going away returns to none at once.
    f.container.notifier(ambientBackdropControllerProvider)->setDefault(BackdropSource());
    EXPECT_EQ(f.tint.read(), std::nullopt);
}

TEST(AmbientTintController, AnOlderExtractionFinishingLateIsDropped) {
    TintFixture f;
    f.seeds[QStringLiteral("a")] = 0xFFFF0000;
    f.seeds[QStringLiteral("b")] = 0xFF0000FF;
    f.held[QStringLiteral("a")] = Completer();
    f.show(QStringLiteral("a"));
    f.clock.advance(150ms);  // a's extraction starts and waits
    // Raises the generation while a's extraction is still waiting, so a's result no longer matches
    // when it arrives.
    f.show(QStringLiteral("b"));
    f.clock.advance(150ms);
    EXPECT_EQ(f.tint.read(), AmbientTintColors::fromSeed(0xFF0000FF));
    f.held[QStringLiteral("a")].complete();
    // Gives a's coroutine the chance to resume; without this the last check could pass before the
    // late result had arrived.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.tint.read(), AmbientTintColors::fromSeed(0xFF0000FF));
}

TEST(AmbientTintController, TheCacheServesEqualKeysAndRemembersNone) {
    TintFixture f;
    f.seeds[QStringLiteral("https://a/poster.jpg")] = 0xFF00AA00;
    f.show(QStringLiteral("https://a/poster.jpg"), QStringLiteral("poster-1"));
    f.clock.advance(150ms);
    // A second address with the same cache key. This url has no seed, so extracting it would have
    // turned the tint to none.
    f.show(QStringLiteral("https://mirror/poster.jpg?w=300"), QStringLiteral("poster-1"));
    f.clock.advance(150ms);
    EXPECT_EQ(f.extracted.size(), 1u);
    EXPECT_EQ(f.tint.read(), AmbientTintColors::fromSeed(0xFF00AA00));
    // An artwork without colour is cached as none and not extracted again.
    f.show(QStringLiteral("grey"));
    f.clock.advance(150ms);
    // Another artwork in between, so that the return to grey is a real change of source and not an
    // equal one that publishes nothing.
    f.show(QStringLiteral("other"));
    f.clock.advance(150ms);
    f.show(QStringLiteral("grey"));
    f.clock.advance(150ms);
    EXPECT_EQ(std::count(f.extracted.begin(), f.extracted.end(), QStringLiteral("grey")), 1);
    EXPECT_EQ(f.tint.read(), std::nullopt);
}

BackdropSource art(const QString& url) {
    BackdropSource source;
    source.url = url;
    source.layerKey = url;
    return source;
}

TEST(AmbientBackdropController, HoverOverridesAndOnlyItsOwnerClearsIt) {
    ProviderContainer container;
    auto controller = container.notifier(ambientBackdropControllerProvider);
    int published = 0;
    auto keep = container.listen(ambientBackdropControllerProvider, [&](const auto&, const auto&) { ++published; });
    controller->setDefault(art(QStringLiteral("page")));
    controller->setHover(art(QStringLiteral("a")));
    controller->setHover(art(QStringLiteral("b")));
    // Poster a goes away after b took over: b stays.
    controller->clearHoverIf(art(QStringLiteral("a")));
    EXPECT_EQ(container.read(ambientBackdropControllerProvider), art(QStringLiteral("b")));
    controller->clearHoverIf(art(QStringLiteral("b")));
    EXPECT_EQ(container.read(ambientBackdropControllerProvider), art(QStringLiteral("page")));
    // The four are page, a, b and page again once b is cleared; the refused clearHoverIf adds
    // none.
    EXPECT_EQ(published, 4);
    // Equal sources and clearing nothing publish nothing.
    controller->setDefault(art(QStringLiteral("page")));
    controller->clearHover();
    // A hover equal to the default leaves the shown source as it was, so listeners hear nothing.
    controller->setHover(art(QStringLiteral("page")));
    EXPECT_EQ(published, 4);
}

TEST(AmbientBackdropController, APublishedDefaultLandsAfterTheCurrentEventWhileItsPublisherLives) {
    ProviderContainer container;
    auto keep = container.listen(ambientBackdropControllerProvider, [](const auto&, const auto&) {});
    QObject page;
    publishBackdropSource(container, &page, art(QStringLiteral("page")));
    EXPECT_EQ(container.read(ambientBackdropControllerProvider), BackdropSource());  // not during the build
    QCoreApplication::processEvents();
    EXPECT_EQ(container.read(ambientBackdropControllerProvider), art(QStringLiteral("page")));

    // A hover shown while the page publishes again keeps the hover on screen
    // and still records the page's default.
    publishBackdropHover(container, art(QStringLiteral("poster")));
    publishBackdropSource(container, &page, art(QStringLiteral("other")));
    QCoreApplication::processEvents();
    EXPECT_EQ(container.read(ambientBackdropControllerProvider), art(QStringLiteral("poster")));
    clearBackdropHover(container);
    EXPECT_EQ(container.read(ambientBackdropControllerProvider), art(QStringLiteral("other")));

    // A publisher gone before the event loop turns publishes nothing.
    auto gone = std::make_unique<QObject>();
    // An empty source differs from the current default, so the call is queued and not turned away
    // as a repeat; it is the publisher's end that cancels it.
    publishBackdropSource(container, gone.get(), BackdropSource());
    gone.reset();
    QCoreApplication::processEvents();
    EXPECT_EQ(container.read(ambientBackdropControllerProvider), art(QStringLiteral("other")));
}

// The share of white at column x of a blurred image that is black left of
// `edge` and white from it on.
double whiteAt(const QImage& blurred, int sourceWidth, int x) {
    // Scaled back to the source width, so x counts in pixels of the original image.
    const QImage big = blurred.scaled(sourceWidth, blurred.height() * sourceWidth / blurred.width(),
                                      Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QRgb p = big.pixel(x, big.height() / 2);
    // Red over alpha leaves out the fade at the rim; a fully transparent pixel counts as no white
    // and avoids dividing by zero.
    return qAlpha(p) == 0 ? 0 : qRed(p) / 255.0 / (qAlpha(p) / 255.0);
}

TEST(BackdropBlur, FollowsAGaussianOfTheGivenSigmaAndFadesAtTheRim) {
    QImage image(1280, 720, QImage::Format_ARGB32);
    image.fill(Qt::black);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 640; x < image.width(); ++x) image.setPixel(x, y, qRgb(255, 255, 255));
    const QImage blurred = blurBackdrop(image, 40);
    ASSERT_FALSE(blurred.isNull());
    EXPECT_LT(blurred.width(), 200);  // blurred small, drawn large
    // A Gaussian step: 50 % at the edge, 84 % one sigma in, 98 % two in.
    const struct { int x; double white; } rows[] = {{640, 0.5}, {680, 0.84}, {600, 0.16}, {720, 0.98}, {560, 0.02}};
    // A step blurred by sigma 40 is read one and two sigmas either side of the edge at 640. The
    // slack of 0.07 covers the small blurred image being enlarged again.
    for (const auto& row : rows) EXPECT_NEAR(whiteAt(blurred, 1280, row.x), row.white, 0.07) << row.x;
    // Beyond the rim is transparent: the corner keeps well under full alpha,
    // the middle is opaque.
    EXPECT_LT(qAlpha(blurred.pixel(0, 0)), 200);
    EXPECT_EQ(qAlpha(blurred.pixel(blurred.width() / 2, blurred.height() / 2)), 255);
    EXPECT_TRUE(blurBackdrop(QImage(), 40).isNull());
}

TEST(BackdropBlur, TheCacheKeepsTheMostRecentlyUsed) {
    BlurredBackdropCache cache;
    const QImage one = filled(QSize(2, 2), Qt::red);
    for (int i = 0; i < BlurredBackdropCache::capacity; ++i) cache.put(QString::number(i), one);
    EXPECT_FALSE(cache.get(QStringLiteral("0")).isNull());  // 0 is now the newest
    // The read above made 1 the oldest, so it gives way to the new entry.
    cache.put(QStringLiteral("new"), one);
    EXPECT_EQ(cache.size(), BlurredBackdropCache::capacity);
    EXPECT_FALSE(cache.get(QStringLiteral("0")).isNull());
    EXPECT_TRUE(cache.get(QStringLiteral("1")).isNull());
}

}  // namespace
}  // namespace tavro
