// A poster lends its artwork to the ambient backdrop while hovered: never
// artwork that needs headers; leaving clears whatever hover is shown; a
// poster that goes away (or changes artwork) while hovered clears only its
// own artwork, after the frame.
#include "player/presentation/widgets/browse/poster_backdrop_hover.h"

#include "player/foundation/async/next_turn.h"
#include "player/foundation/state/observed_value.h"
#include "tests/support/run_task.h"

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>

namespace tavro {
namespace {

ArtworkSource artwork(const char* url, bool withHeaders = false) {
    ImageFetch fetch;
    fetch.url = QUrl(QString::fromLatin1(url));
    fetch.cacheKey = QString::fromLatin1(url) + QStringLiteral("|400");
    if (withHeaders) fetch.headers = HttpHeaders{{"Authorization", "Bearer t"}};
    return ArtworkSource(std::move(fetch));
}

BackdropSource backdrop(const char* url) {
    BackdropSource source;
    source.url = QString::fromLatin1(url);
    source.cacheKey = QString::fromLatin1(url) + QStringLiteral("|400");
    return source;
}

class PosterBackdropHoverTest : public ::testing::Test {
protected:
    PosterBackdropHoverTest() {
        qmlRegisterType<PosterBackdropHover>("Test.Hover", 1, 0, "PosterBackdropHover");
        ProviderScope::attach(engine, container);
    }
    std::unique_ptr<PosterBackdropHover> poster() {
        QQmlComponent component(&engine);
        component.setData("import Test.Hover\nPosterBackdropHover {}", QUrl());
        std::unique_ptr<PosterBackdropHover> made(qobject_cast<PosterBackdropHover*>(component.create()));
        EXPECT_TRUE(made) << component.errorString().toStdString();
        return made;
    }
    std::shared_ptr<AmbientBackdropController> controller() { return container.notifier(ambientBackdropControllerProvider); }
    std::optional<QString> shown() { return container.read(ambientBackdropControllerProvider).url; }

    ProviderContainer container;
    QQmlEngine engine;
};

TEST_F(PosterBackdropHoverTest, LendsPlainArtworkOnlyAndLeavingClears) {
    auto plain = poster();
    plain->setArtwork(artwork("http://h/a.jpg"));
    plain->setHovered(true);
    EXPECT_EQ(shown(), QStringLiteral("http://h/a.jpg"));
    plain->setHovered(false);
    EXPECT_FALSE(shown());

    auto gated = poster();
    gated->setArtwork(artwork("http://h/secret.jpg", true));
    controller()->setHover(backdrop("http://h/other.jpg"));
    gated->setHovered(true);
    EXPECT_EQ(shown(), QStringLiteral("http://h/other.jpg"));
    gated->setHovered(false);  // still clears what is shown
    EXPECT_FALSE(shown());
}

TEST_F(PosterBackdropHoverTest, AfterTheFrameOnlyItsOwnArtworkIsCleared) {
    // Gone while hovered, its artwork still shown: cleared after the frame.
    auto first = poster();
    first->setArtwork(artwork("http://h/a.jpg"));
    first->setHovered(true);
    first.reset();
    EXPECT_EQ(shown(), QStringLiteral("http://h/a.jpg"));
    ASSERT_TRUE(test::spinUntil([&] { return !shown(); }));

    // Gone while hovered, but the poster that took its place shows its own.
    auto leaving = poster();
    leaving->setArtwork(artwork("http://h/a.jpg"));
    leaving->setHovered(true);
    auto arriving = poster();
    arriving->setArtwork(artwork("http://h/b.jpg"));
    leaving.reset();
    arriving->setHovered(true);
    // Posted calls run in order: once this one has run, so has the clean-up.
    bool turned = false;
    runOnNextTurn([&] { turned = true; });
    ASSERT_TRUE(test::spinUntil([&] { return turned; }));
    EXPECT_EQ(shown(), QStringLiteral("http://h/b.jpg"));

    // New artwork while hovered: lent after the frame; artwork that needs
    // headers clears the old one instead.
    arriving->setArtwork(artwork("http://h/c.jpg"));
    ASSERT_TRUE(test::spinUntil([&] { return shown() == QStringLiteral("http://h/c.jpg"); }));
    arriving->setArtwork(artwork("http://h/d.jpg", true));
    ASSERT_TRUE(test::spinUntil([&] { return !shown(); }));
}

}  // namespace
}  // namespace tavro
