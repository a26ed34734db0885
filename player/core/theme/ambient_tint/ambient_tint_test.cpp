#include "player/core/theme/ambient_tint/ambient_tint.h"
#include "player/core/theme/color/hct.h"
#include "player/foundation/async/completer.h"
#include "player/foundation/async/fake_clock.h"
#include "player/foundation/state/clock_providers.h"
#include "player/foundation/state/provider_container.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QBuffer>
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
    EXPECT_EQ(AmbientTintColors::lerp(a, b, 0.5).ground, 0xFF808080u);
}

TEST(AmbientTint, OnlyTintingPalettesTakeTheTint) {
    const AmbientTintColors tint{0xFF112233, 0xFF112233};
    EXPECT_EQ(resolveAmbientTint(tint, palettes::projectionBooth()), tint);
    EXPECT_EQ(resolveAmbientTint(tint, palettes::oledBlack()), AmbientTintColors::neutralFor(palettes::oledBlack()));
    EXPECT_EQ(resolveAmbientTint(tint, palettes::linux(LinuxDesktop::gnome, std::nullopt)).ground, 0xFF1D1D20u);
    EXPECT_EQ(resolveAmbientTint(std::nullopt, palettes::slate()), AmbientTintColors::neutralFor(palettes::slate()));
}

TEST(TintCache, KeepsTheMostRecentlyUsed200) {
    TintCache cache;
    for (int i = 0; i < 200; ++i) cache.put(QString::number(i), std::nullopt);
    ASSERT_TRUE(cache.get(QStringLiteral("0")).has_value());  // touch: now the newest
    cache.put(QStringLiteral("new"), AmbientTintColors{1, 2});
    EXPECT_EQ(cache.size(), 200);
    EXPECT_TRUE(cache.contains(QStringLiteral("0")));
    EXPECT_FALSE(cache.contains(QStringLiteral("1")));
    // A cached "no colour" is a hit too.
    EXPECT_EQ(cache.get(QStringLiteral("5")), std::optional<std::optional<AmbientTintColors>>(std::in_place));
    EXPECT_EQ(cache.get(QStringLiteral("absent")), std::nullopt);
}

TEST(AmbientTint, PixelsOfArtwork) {
    // A colourful image gives a seed; grey and transparent ones give none.
    QImage poster = filled(QSize(300, 450), QColor(20, 60, 200));
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 300; ++x) poster.setPixelColor(x, y, QColor(230, 120, 20));
    const auto pixels = decodeArtworkPixels(png(poster));
    ASSERT_TRUE(pixels);
    EXPECT_EQ(pixels->size(), 64u * 96u);  // decoded 64 wide
    EXPECT_TRUE(tintFromPixelsNow(*pixels).has_value());

    const auto grey = decodeArtworkPixels(png(filled(QSize(100, 100), QColor(128, 128, 128))));
    ASSERT_TRUE(grey);
    EXPECT_EQ(tintFromPixelsNow(*grey), std::nullopt);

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
    const char dims[] = {0, 0, char(0xEA), 0x60, 0, 0, char(0xEA), 0x60};
    huge.replace(16, 8, QByteArray(dims, 8));
    for (const QByteArray& bytes : {QByteArray(), QByteArray("not an image"), truncated, huge}) {
        EXPECT_EQ(test::runTask(extractTint(bytes)), std::nullopt);
    }
}

struct TintFixture {
    FakeClock clock;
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
        container.notifier(ambientBackdropControllerProvider)->publishBackdropSource(source);
    }
};

TEST(AmbientTintController, DebouncesAndKeepsOnlyTheLatestSource) {
    TintFixture f;
    f.seeds[QStringLiteral("a")] = 0xFFFF0000;
    f.seeds[QStringLiteral("b")] = 0xFF0000FF;
    f.show(QStringLiteral("a"));
    f.clock.advance(100ms);
    f.show(QStringLiteral("b"));
    f.clock.advance(150ms);
    EXPECT_EQ(f.extracted, std::vector{QStringLiteral("b")});
    EXPECT_EQ(f.tint.read(), AmbientTintColors::fromSeed(0xFF0000FF));
    // Artwork going away returns to none at once.
    f.container.notifier(ambientBackdropControllerProvider)->publishBackdropSource({});
    EXPECT_EQ(f.tint.read(), std::nullopt);
}

TEST(AmbientTintController, AnOlderExtractionFinishingLateIsDropped) {
    TintFixture f;
    f.seeds[QStringLiteral("a")] = 0xFFFF0000;
    f.seeds[QStringLiteral("b")] = 0xFF0000FF;
    f.held[QStringLiteral("a")] = Completer();
    f.show(QStringLiteral("a"));
    f.clock.advance(150ms);  // a's extraction starts and waits
    f.show(QStringLiteral("b"));
    f.clock.advance(150ms);
    EXPECT_EQ(f.tint.read(), AmbientTintColors::fromSeed(0xFF0000FF));
    f.held[QStringLiteral("a")].complete();
    QCoreApplication::processEvents();
    EXPECT_EQ(f.tint.read(), AmbientTintColors::fromSeed(0xFF0000FF));
}

TEST(AmbientTintController, TheCacheServesEqualKeysAndRemembersNone) {
    TintFixture f;
    f.seeds[QStringLiteral("https://a/poster.jpg")] = 0xFF00AA00;
    f.show(QStringLiteral("https://a/poster.jpg"), QStringLiteral("poster-1"));
    f.clock.advance(150ms);
    f.show(QStringLiteral("https://mirror/poster.jpg?w=300"), QStringLiteral("poster-1"));
    f.clock.advance(150ms);
    EXPECT_EQ(f.extracted.size(), 1u);
    EXPECT_EQ(f.tint.read(), AmbientTintColors::fromSeed(0xFF00AA00));
    // An artwork without colour is cached as none and not extracted again.
    f.show(QStringLiteral("grey"));
    f.clock.advance(150ms);
    f.show(QStringLiteral("other"));
    f.clock.advance(150ms);
    f.show(QStringLiteral("grey"));
    f.clock.advance(150ms);
    EXPECT_EQ(std::count(f.extracted.begin(), f.extracted.end(), QStringLiteral("grey")), 1);
    EXPECT_EQ(f.tint.read(), std::nullopt);
}

TEST(AmbientBackdropController, TheHoveredSourceWinsUntilCleared) {
    ProviderContainer container;
    auto controller = container.notifier(ambientBackdropControllerProvider);
    BackdropSource page, hovered;
    page.url = QStringLiteral("page");
    hovered.url = QStringLiteral("hovered");
    controller->publishBackdropSource(page);
    controller->setHover(hovered);
    EXPECT_EQ(container.read(ambientBackdropControllerProvider), hovered);
    controller->clearHover();
    EXPECT_EQ(container.read(ambientBackdropControllerProvider), page);
}

}  // namespace
}  // namespace tavro
