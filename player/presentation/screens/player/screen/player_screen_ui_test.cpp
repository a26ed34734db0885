// The player screen in a real window under Xvfb, reached the way a user
// reaches it: the router shows a source's library, then the item's player
// location is pushed over it. The clip plays on the video item, the chrome
// shows its title, the keys drive it, and leaving goes back to the library.
#include "player/presentation/screens/player/screen/player_window_fixture.h"

#include "player/core/settings/setting_notifiers.h"
#include "player/domain/item_location.h"
#include "player/l10n/localizations.h"
#include "player/presentation/widgets/play_buttons/resume_dialog.h"
#include "tests/fakes/fake_cast.h"
#include "tests/support/log_capture.h"
#include "tests/support/missing_tool.h"
#include "tests/support/ui_capture.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QGuiApplication>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::spinUntil;

TEST(PlayerScreenWindow, UnderXvfb) {
    if (auto missing = test::missingXvfb()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runUnderXvfb(QStringLiteral("InsideXvfb")), 0);
}

using test::shown;

// How sharp the sharpest change in `area` is: the largest share that one
// pixel's step along a row takes of the change across the 40 pixels around
// it (where that change is large enough to read). An edge takes all of it
// (1 or more); a picture blurred by 20 pixels spreads it out (a few tenths).
double sharpness(const QImage& image, const QRect& area) {
    const auto level = [&](int x, int y) {
        const QRgb p = image.pixel(x, y);
        return qRed(p) + qGreen(p) + qBlue(p);
    };
    double sharpest = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left() + 20; x + 20 <= area.right(); ++x) {
            const int across = std::abs(level(x + 20, y) - level(x - 20, y));
            if (across < 9) continue;
            sharpest = std::max(sharpest, std::abs(level(x + 1, y) - level(x, y)) / double(across));
        }
    }
    return sharpest;
}

class InsideXvfb : public test::PlayerWindowTest {
protected:
    void SetUp() override { openWindow(); }
};

// The same window where the player's resume question is the real dialog.
class InsideXvfbResuming : public test::PlayerWindowTest {
protected:
    void SetUp() override {
        openWindow({resumeQuestionProvider.overrideWithValue(ResumeQuestion(&showResumeDialog))});
    }
};

TEST(PlayerScreenResumeWindow, UnderXvfb) {
    if (auto missing = test::missingXvfb()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runUnderXvfb(QStringLiteral("InsideXvfbResuming")), 0);
}

TEST_F(InsideXvfb, PlaysFromTheLibraryAndLeavesBackToIt) {
    const QString library = sourceHomeLocation(world.sourceId());
    router->go(library);
    ASSERT_TRUE(spinUntil([&] { return router->location() == library; }, 10s)) << router->location().toStdString();

    test::LogCapture log;
    router->push(world.playerLocation());
    ASSERT_TRUE(spinUntil([&] { return item("player-screen") != nullptr; }, 10s));
    auto* host = qobject_cast<PlayerScreenHost*>(item("player-screen-host"));
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(spinUntil([&] { return host->screen() != nullptr; }, 10s)) << "unavailable: " << host->unavailable();
    PlayerScreenState* screen = host->screen();
    ASSERT_TRUE(spinUntil(
        [&] { return !screen->isLoading() && screen->player() && screen->realPosition() > 1500ms; }, 30s))
        << screen->errorText().toStdString();
    EXPECT_FALSE(screen->hasError());

    // This desktop has no HDR surface: the texture is chosen, and drawn
    // through the player's video view with the chrome inside it.
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[PlayerScreen] Video output: texture (failedEarlier=false)")))
        << log.joined().toStdString();
    EXPECT_EQ(host->videoOutput(), 0);
    QQuickItem* surface = item("player-video-surface");
    ASSERT_NE(surface, nullptr);
    EXPECT_TRUE(surface->isAncestorOf(item("player-video")));
    EXPECT_TRUE(surface->isAncestorOf(item("playback-chrome")));
    EXPECT_NE(item("playback-chrome")->property("visibility").value<QObject*>(), nullptr)
        << "the chrome built inside the view shows and hides through the screen's controller";
    EXPECT_EQ(item("player-hdr-video"), nullptr);

    // The picture is drawn and the chrome shows over it.
    const QImage playing = capture(QStringLiteral("player_screen_playing.png"));
    EXPECT_GT(test::distinctColours(playing), 20);
    EXPECT_TRUE(shown(item("playback-chrome")));
    EXPECT_FALSE(shown(item("player-loading")));
    EXPECT_FALSE(shown(item("player-error")));
    auto* video = qobject_cast<MpvVideoItem*>(item("player-video"));
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->player(), screen->videoPlayer());

    // The page took the keyboard as it showed, without help: Space pauses
    // and plays again.
    QQuickItem* page = item("player-screen");
    ASSERT_TRUE(spinUntil([&] { return page->hasActiveFocus(); }, 5s)) << focused();
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return !screen->player()->isPlaying(); }, 5s));
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return screen->player()->isPlaying(); }, 5s));

    // Left five seconds in goes back to the start; Up and Down step the
    // volume; M mutes and gives back full volume.
    runTask(screen->player()->pause());
    runTask(screen->seekToReal(5s));
    ASSERT_TRUE(spinUntil([&] { return screen->realPosition() > 4500ms; }, 10s));
    QTest::keyClick(window, Qt::Key_Left);
    EXPECT_TRUE(spinUntil([&] { return screen->realPosition() < 500ms; }, 10s));
    EXPECT_TRUE(shown(item("playback-chrome")));
    QTest::keyClick(window, Qt::Key_Down);
    EXPECT_TRUE(spinUntil([&] { return screen->player()->volume() == 90; }, 5s));
    QTest::keyClick(window, Qt::Key_Up);
    EXPECT_TRUE(spinUntil([&] { return screen->player()->volume() == 100; }, 5s));
    QTest::keyClick(window, Qt::Key_M);
    EXPECT_TRUE(spinUntil([&] { return screen->player()->volume() == 0; }, 5s));
    QTest::keyClick(window, Qt::Key_M);
    EXPECT_TRUE(spinUntil([&] { return screen->player()->volume() == 100; }, 5s));

    // The engine's subtitles sit above the shown chrome (paused, it stays)
    // and drop to their place once it hides.
    const auto subPos = [&] { return runTask(screen->player()->getProperty(QStringLiteral("sub-pos"))).toInt(); };
    const auto subPosBecomes = [&](const std::function<bool(int)>& wanted) {
        for (int i = 0; i < 100; ++i) {
            if (wanted(subPos())) return true;
            spinUntil([] { return false; }, 50ms);
        }
        return false;
    };
    Q_EMIT screen->revealChrome();
    EXPECT_TRUE(subPosBecomes([](int p) { return p > 0 && p < 90; })) << subPos();
    QMetaObject::invokeMethod(item("playback-chrome"), "hide");
    EXPECT_TRUE(subPosBecomes([](int p) { return p == 100; })) << subPos();
    Q_EMIT screen->revealChrome();

    // The chrome's audio control opens the track sheet as a popup route over
    // the player; taking the second track switches the engine to it.
    QQuickItem* audio = item("secondary-audio");
    ASSERT_TRUE(spinUntil([&] { return shown(audio); }, 5s));
    ASSERT_FALSE(screen->player()->isPlaying());  // the picture under the sheet stands still
    const QImage unblurred = window->grabWindow();
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      audio->mapToScene(QPointF(audio->width() / 2, audio->height() / 2)).toPoint());
    ASSERT_TRUE(spinUntil([&] { return shown(item("audio-track-1")); }, 5s));
    EXPECT_TRUE(router->rootNavigator()->top()->isPopup());
    const QImage withSheet = capture(QStringLiteral("player_screen_audio_sheet.png"));

    // The sheet shows the picture under it (the colour bars, the chrome's
    // buttons) blurred, never sharp through its tint: measured right of its
    // texts, where only the surface lies.
    QQuickItem* sheet = item("osd-sheet-surface");
    ASSERT_NE(sheet, nullptr);
    const QRect sheetArea =
        sheet->mapRectToScene(QRectF(0, 0, sheet->width(), sheet->height())).toAlignedRect().adjusted(240, 8, -100, 0) &
        withSheet.rect().adjusted(0, 0, 0, -4);
    ASSERT_GT(sheetArea.height(), 40);
    EXPECT_GT(sharpness(unblurred, sheetArea), 0.8);
    EXPECT_LT(sharpness(withSheet, sheetArea), 0.6);
    QQuickItem* spanish = item("audio-track-1");
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      spanish->mapToScene(QPointF(spanish->width() / 2, spanish->height() / 2)).toPoint());
    ASSERT_TRUE(spinUntil([&] { return screen->player()->state().track.audio.language == QStringLiteral("spa"); }, 5s));
    EXPECT_TRUE(spinUntil([&] { return !router->rootNavigator()->top()->isPopup(); }, 5s));
    // The sheet gave the keyboard back to the player.
    EXPECT_TRUE(spinUntil([&] { return page->hasActiveFocus(); }, 5s)) << focused();

    // Escape closes the sheet without a choice (the player stays), and the
    // keys are the player's again.
    Q_EMIT screen->revealChrome();
    ASSERT_TRUE(spinUntil([&] { return shown(audio); }, 5s));
    QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                      audio->mapToScene(QPointF(audio->width() / 2, audio->height() / 2)).toPoint());
    ASSERT_TRUE(spinUntil([&] { return shown(item("audio-track-1")); }, 5s));
    const bool playingUnderSheet = screen->player()->isPlaying();
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return !router->rootNavigator()->top()->isPopup(); }, 5s));
    EXPECT_EQ(router->location(), world.playerLocation());
    EXPECT_EQ(screen->player()->state().track.audio.language, QStringLiteral("spa"));
    ASSERT_TRUE(spinUntil([&] { return page->hasActiveFocus(); }, 5s)) << focused();
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(spinUntil([&] { return screen->player()->isPlaying() != playingUnderSheet; }, 5s));

    // F fills the screen and Escape leaves full screen, then is swallowed:
    // the player stays.
    QTest::keyClick(window, Qt::Key_F);
    EXPECT_TRUE(spinUntil([&] { return window->visibility() == QWindow::FullScreen; }, 5s));
    EXPECT_TRUE(spinUntil([&] { return screen->isFullscreen(); }, 5s));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return window->visibility() != QWindow::FullScreen; }, 5s));
    QTest::keyClick(window, Qt::Key_Escape);
    spinUntil([] { return false; }, 300ms);
    EXPECT_EQ(router->location(), world.playerLocation());

    // Alt+Left leaves; the player is released and the library shows again.
    std::weak_ptr<VideoPlayer> engineOfScreen = screen->player();
    QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(spinUntil([&] { return router->location() == library; }, 10s)) << router->location().toStdString();
    ASSERT_TRUE(spinUntil([&] {
        auto player = engineOfScreen.lock();
        return !player || player->isDisposed();
    }, 10s));

    // A page opened over the library is left with Escape or Alt+Left.
    const QString itemPage = sourceItemLocation(world.item());
    for (const auto& [key, modifiers] : {std::pair{Qt::Key_Escape, Qt::NoModifier}, std::pair{Qt::Key_Left, Qt::AltModifier}}) {
        router->push(itemPage);
        ASSERT_TRUE(spinUntil([&] { return router->location() == itemPage; }, 10s)) << router->location().toStdString();
        spinUntil([] { return false; }, 600ms);
        QTest::keyClick(window, key, modifiers);
        EXPECT_TRUE(spinUntil([&] { return router->location() == library; }, 10s))
            << "key " << key << ": " << router->location().toStdString()
            << ", focus on " << focused();
    }
}

// Opened at a saved position, the player asks first: the resume dialog
// takes the keyboard (Enter resumes) and gives it to the player after.
TEST_F(InsideXvfbResuming, TheResumeDialogHandsTheKeysToThePlayer) {
    const QString library = sourceHomeLocation(world.sourceId());
    router->go(library);
    ASSERT_TRUE(spinUntil([&] { return router->location() == library; }, 10s));
    recordLocalProgress(*world.progressStore(), world.item(), QStringLiteral("movie"), 40s, 120s,
                        QDateTime::currentDateTimeUtc());

    router->push(world.playerLocation());
    ASSERT_TRUE(spinUntil([&] { return shown(item("resume-resume")); }, 30s));
    EXPECT_TRUE(spinUntil([&] { return item("resume-resume")->hasActiveFocus(); }, 5s)) << focused();
    capture(QStringLiteral("player_screen_resume_dialog.png"));
    QTest::keyClick(window, Qt::Key_Return);

    auto* host = qobject_cast<PlayerScreenHost*>(item("player-screen-host"));
    ASSERT_TRUE(host && host->screen());
    PlayerScreenState* screen = host->screen();
    ASSERT_TRUE(test::playingPast(*screen, 38s)) << screen->errorText().toStdString();
    QQuickItem* page = item("player-screen");
    ASSERT_TRUE(spinUntil([&] { return page->hasActiveFocus(); }, 5s)) << focused();
    QTest::keyClick(window, Qt::Key_Space);
    EXPECT_TRUE(spinUntil([&] { return !screen->player()->isPlaying(); }, 5s));
}

TEST_F(InsideXvfb, AnUnknownItemSaysItCannotPlayAndAMissingFileShowsAnError) {
    const QString library = sourceHomeLocation(world.sourceId());
    router->go(library);
    ASSERT_TRUE(spinUntil([&] { return router->location() == library; }, 10s));

    router->push(sourcePlayerLocation(world.item(), std::nullopt, QStringLiteral("No file")));
    ASSERT_TRUE(spinUntil([&] { return shown(item("source-player-unavailable")); }, 10s));
    capture(QStringLiteral("player_screen_unavailable.png"));
    router->pop();

    QFile::remove(world.mediaPath(QStringLiteral("Home Video.mkv")));
    router->push(world.playerLocation());
    ASSERT_TRUE(spinUntil([&] { return shown(item("player-error")); }, 30s));
    auto* text = item("player-error-text");
    ASSERT_NE(text, nullptr);
    EXPECT_FALSE(text->property("text").toString().isEmpty());
    EXPECT_TRUE(shown(item("player-retry")));
    EXPECT_TRUE(shown(item("player-go-back")));
    // A large error icon and the headline sit above the message.
    QQuickItem* icon = item("player-error-icon");
    QQuickItem* headline = item("player-error-headline");
    ASSERT_TRUE(shown(icon) && shown(headline));
    EXPECT_EQ(headline->property("text").toString(), QStringLiteral("Failed to load video"));
    EXPECT_GE(icon->width(), 64);
    EXPECT_LT(icon->y() + icon->height(), headline->y() + 1);
    EXPECT_LT(headline->y() + headline->height(), text->y() + 1);
    const QRect iconArea = icon->mapRectToScene(QRectF(0, 0, icon->width(), icon->height())).toRect();
    EXPECT_TRUE(spinUntil([&] { return !test::regionIsUniform(window->grabWindow(), iconArea); }, 10s));
    const QImage error = capture(QStringLiteral("player_screen_error.png"));
    EXPECT_GT(test::distinctColours(error), 2);
}

// Once the film has played to its end, Escape leaves the player as the back
// button does (while it plays, Escape is swallowed: see above).
TEST_F(InsideXvfb, EscapeLeavesThePlayerOnceTheFilmHasEnded) {
    const QString library = sourceHomeLocation(world.sourceId());
    router->go(library);
    ASSERT_TRUE(spinUntil([&] { return router->location() == library; }, 10s));
    router->push(world.playerLocation());
    ASSERT_TRUE(spinUntil([&] { return item("player-screen") != nullptr; }, 10s));
    auto* host = qobject_cast<PlayerScreenHost*>(item("player-screen-host"));
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(spinUntil([&] { return host->screen() != nullptr; }, 10s));
    PlayerScreenState* screen = host->screen();
    ASSERT_TRUE(spinUntil([&] { return !screen->isLoading() && screen->player() && screen->player()->isPlaying(); }, 30s))
        << screen->errorText().toStdString();
    QQuickItem* page = item("player-screen");
    ASSERT_TRUE(spinUntil([&] { return page->hasActiveFocus(); }, 5s)) << focused();

    // Right seeks on by 10 s, up to the end (one press at a time: the engine
    // takes its seeks in turn).
    const auto ended = [&] { return screen->player() && screen->player()->isCompleted(); };
    for (int press = 0; press < 40 && !ended(); ++press) {
        QTest::keyClick(window, Qt::Key_Right);
        spinUntil(ended, 400ms);
    }
    ASSERT_TRUE(spinUntil(ended, 10s)) << "at " << screen->realPosition().count();
    // More presses on the last frame (a skip that comes just as the film
    // ends) keep it ended.
    for (int press = 0; press < 2; ++press) {
        QTest::keyClick(window, Qt::Key_Right);
        spinUntil([] { return false; }, 700ms);
    }
    ASSERT_TRUE(ended()) << "at " << screen->realPosition().count();
    EXPECT_EQ(router->location(), world.playerLocation());

    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return router->location() == library; }, 10s))
        << router->location().toStdString() << ", focus on " << focused();
}

TEST(PlayerScreenCastWindow, UnderXvfb) {
    if (auto missing = test::missingXvfb()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runUnderXvfb(QStringLiteral("InsideXvfbCasting")), 0);
}

// With a cast receiver on the network: the chrome offers casting, a
// receiver playing the item replaces the picture with its status, and the
// views without chrome keep a cast button.
class InsideXvfbCasting : public test::PlayerWindowTest {
protected:
    void SetUp() override { openWindow(cast.overrides()); }
    void publish(std::optional<CastSession> session) {
        world.container().notifier(castSessionProvider)->publish(std::move(session));
    }
    test::FakeCastStack cast;
};

TEST_F(InsideXvfbCasting, CastsFromTheChromeAndShowsTheReceiverWhileItPlays) {
    router->go(world.playerLocation());
    ASSERT_TRUE(spinUntil([&] { return item("player-screen-host") != nullptr; }, 10s));
    auto* host = qobject_cast<PlayerScreenHost*>(item("player-screen-host"));
    ASSERT_TRUE(spinUntil([&] { return host->screen() != nullptr; }, 10s));
    PlayerScreenState* screen = host->screen();
    ASSERT_TRUE(spinUntil([&] { return !screen->isLoading() && screen->player() && screen->realPosition() > 1s; }, 30s))
        << screen->errorText().toStdString();

    // Paused, the chrome stays up for the click.
    runTask(screen->player()->pause());
    Q_EMIT screen->revealChrome();
    QQuickItem* castButton = test::findItem(item("playback-chrome"), QStringLiteral("chrome-cast"));
    ASSERT_TRUE(spinUntil([&] { return shown(castButton); }, 10s));
    cast.pick = test::FakeCastStack::livingRoom();
    click(castButton);
    ASSERT_TRUE(spinUntil([&] { return cast.manager->started.size() == 1; }, 10s));
    EXPECT_TRUE(std::holds_alternative<SourceCastContent>(cast.manager->started.front().request.content));

    world.container().notifier(castTargetProvider)->choose(test::FakeCastStack::livingRoom());
    publish(test::FakeCastStack::playing(test::FakeCastStack::livingRoom(), 2s));
    ASSERT_TRUE(spinUntil([&] { return shown(item("cast-placeholder")); }, 10s));
    EXPECT_FALSE(shown(item("playback-chrome")));
    EXPECT_EQ(item("cast-placeholder-status")->property("text").toString(), QStringLiteral("Playing on Living room"));
    EXPECT_TRUE(shown(item("cast-placeholder-icon")));
    EXPECT_TRUE(shown(item("cast-placeholder-back")));
    const QImage casting = capture(QStringLiteral("player_screen_cast_placeholder.png"));
    EXPECT_GT(test::distinctColours(casting), 2);

    publish(test::FakeCastStack::playing(test::FakeCastStack::livingRoom(), 2s, CastConnectionState::lost));
    ASSERT_TRUE(spinUntil([&] { return shown(item("cast-placeholder-icon-lost")); }, 10s));
    EXPECT_EQ(item("cast-placeholder-status")->property("text").toString(),
              QStringLiteral("Lost connection to Living room"));
    capture(QStringLiteral("player_screen_cast_lost.png"));

    // The cast ends: the item plays here again.
    world.container().notifier(castTargetProvider)->choose(std::nullopt);
    publish(std::nullopt);
    ASSERT_TRUE(spinUntil([&] { return !shown(item("cast-placeholder")); }, 10s));
    ASSERT_TRUE(spinUntil([&] { return !screen->isLoading() && screen->player() && screen->player()->isPlaying(); }, 30s))
        << screen->errorText().toStdString();
}

TEST_F(InsideXvfbCasting, TheErrorViewKeepsACastButton) {
    QFile::remove(world.mediaPath(QStringLiteral("Home Video.mkv")));
    router->go(world.playerLocation());
    ASSERT_TRUE(spinUntil([&] { return shown(item("player-error")); }, 30s));
    QQuickItem* bar = item("player-cast-only-top-bar");
    ASSERT_TRUE(shown(bar));
    QQuickItem* castButton = test::findItem(bar, QStringLiteral("chrome-cast"));
    EXPECT_TRUE(shown(castButton));
    EXPECT_FALSE(shown(test::findItem(bar, QStringLiteral("chrome-back"))));
    // The cast glyph is drawn in its pill, not only laid out.
    const QRect glyph = castButton->mapRectToScene(QRectF(0, 0, castButton->width(), castButton->height())).toRect();
    EXPECT_TRUE(spinUntil([&] { return !test::regionIsUniform(window->grabWindow(), glyph); }, 10s));
    capture(QStringLiteral("player_screen_error_cast.png"));
}

// 60 s of a black 854x480 picture with one English SubRip line ("SIZE") on
// screen the whole time: the only bright pixels of the frame are the line's.
QString subtitleOnBlackClip() {
    const QString srt = QDir(test::MediaFixtures::folder()).filePath(QStringLiteral("size-subtitle.srt"));
    if (!QFile::exists(srt)) {
        QFile file(srt);
        if (file.open(QIODevice::WriteOnly)) file.write("1\n00:00:00,000 --> 00:01:00,000\nSIZE\n\n");
    }
    return test::MediaFixtures::make(
        QStringLiteral("subtitle_on_black.mkv"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=c=black:size=854x480:rate=24:duration=60"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=60"), QStringLiteral("-i"), srt,
         QStringLiteral("-map"), QStringLiteral("0:v"), QStringLiteral("-map"), QStringLiteral("1:a"),
         QStringLiteral("-map"), QStringLiteral("2:s"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
         QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-c:a"), QStringLiteral("aac"),
         QStringLiteral("-c:s"), QStringLiteral("srt"), QStringLiteral("-metadata:s:a:0"), QStringLiteral("language=eng"),
         QStringLiteral("-metadata:s:s:0"), QStringLiteral("language=eng")});
}

// The height of the bright rows (the subtitle's white letters) in the lower
// half of `image`, between its quarters: from the first row with a bright
// pixel to the last; 0 when none.
int brightRowSpan(const QImage& image) {
    int first = -1;
    int last = -1;
    for (int y = image.height() / 2; y < image.height(); ++y) {
        for (int x = image.width() / 4; x < image.width() * 3 / 4; ++x) {
            if (qGray(image.pixel(x, y)) > 200) {
                if (first < 0) first = y;
                last = y;
                break;
            }
        }
    }
    return first < 0 ? 0 : last - first + 1;
}

TEST(PlayerScreenSubtitleWindow, UnderXvfb) {
    if (auto missing = test::missingXvfb()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runUnderXvfb(QStringLiteral("InsideXvfbSubtitles")), 0);
}

// The black film with its embedded line and a sidecar SubRip file beside it,
// the statistics overlay on, and a clipboard the test can take away.
class InsideXvfbSubtitles : public test::PlayerWindowTest {
protected:
    void SetUp() override {
        world.besideClip = {{QStringLiteral("Home Video.en.srt"), "1\n00:00:00,000 --> 00:01:00,000\nBeside\n\n"}};
        openWindow({clipboardWriterProvider.overrideWithValue(ClipboardWriter([this](const QString& text) {
                       if (!clipboardWorks) return std::optional<QString>(QStringLiteral("no clipboard here"));
                       return systemClipboardWriter()(text);
                   }))},
                   subtitleOnBlackClip());
    }

    // Opens the film from the library and pauses it with Space; null (and a
    // failure saying where) when it does not get there.
    PlayerScreenState* openPaused() {
        const QString library = sourceHomeLocation(world.sourceId());
        const auto fail = [](const char* step) -> PlayerScreenState* {
            ADD_FAILURE() << "opening the film: " << step;
            return nullptr;
        };
        router->go(library);
        if (!spinUntil([&] { return router->location() == library && !item("player-screen"); }, 10s))
            return fail("the library");
        router->push(world.playerLocation());
        PlayerScreenHost* host = nullptr;
        if (!spinUntil([&] {
                host = qobject_cast<PlayerScreenHost*>(item("player-screen-host"));
                return host && host->screen();
            }, 10s))
            return fail("the screen");
        PlayerScreenState* screen = host->screen();
        if (!test::playingPast(*screen, 500ms)) return fail("playing");
        QQuickItem* page = item("player-screen");
        if (!spinUntil([&] { return page->hasActiveFocus(); }, 5s)) return fail("the keyboard");
        QTest::keyClick(window, Qt::Key_Space);
        if (!spinUntil([&] { return !screen->player()->isPlaying(); }, 5s)) return fail("pausing");
        return screen;
    }

    // Opens the subtitle sheet from the chrome's subtitles button.
    void openSubtitleSheet(PlayerScreenState* screen) {
        // A sheet that has just closed takes the pointer until it has gone,
        // and the page stack takes every press while a page moves in or out
        // (the player's own, pushed a moment ago on a loaded machine).
        ASSERT_TRUE(spinUntil([&] { return !shown(item("subtitle-sheet")); }, 5s));
        ASSERT_TRUE(spinUntil([&] {
            QQuickItem* pages = item("root-navigator");
            return pages && !pages->property("busy").toBool();
        }, 10s));
        Q_EMIT screen->revealChrome();
        QQuickItem* chrome = item("chrome-content");
        QQuickItem* button = item("secondary-subtitles");
        // Clicked once the chrome has faded in whole.
        ASSERT_TRUE(spinUntil([&] { return shown(button) && chrome->opacity() >= 1; }, 5s));
        click(button);
        const bool opened = spinUntil([&] { return shown(item("subtitle-off")); }, 5s);
        if (!opened) capture(QStringLiteral("player_screen_subtitle_sheet_missing.png"));
        ASSERT_TRUE(opened) << focused();
    }

    // The sheet's track row whose second line reads `kind` ("Embedded",
    // "External").
    QQuickItem* trackRow(const QString& kind) {
        for (int i = 0; i < 8; ++i) {
            QQuickItem* row = item(("subtitle-track-" + std::to_string(i)).c_str());
            if (row && row->property("subtitle").toString() == kind) return row;
        }
        return nullptr;
    }

    // Picks the embedded line in the sheet unless it shows already.
    void showEmbeddedLine(PlayerScreenState* screen) {
        if (screen->selectedSubtitle() && screen->player()->state().subtitle == QStringList{QStringLiteral("SIZE")})
            return;
        openSubtitleSheet(screen);
        if (HasFatalFailure()) return;
        QQuickItem* embedded = trackRow(QStringLiteral("Embedded"));
        ASSERT_NE(embedded, nullptr);
        click(embedded);
        ASSERT_TRUE(spinUntil(
            [&] { return screen->player()->state().subtitle == QStringList{QStringLiteral("SIZE")}; }, 10s));
        ASSERT_TRUE(spinUntil([&] { return !router->rootNavigator()->top()->isPopup(); }, 5s));
    }

    // The drawn line's height with the chrome hidden, once `wanted` holds for
    // two readings in a row (the engine redraws the paused frame on a
    // change); 0 when it never does.
    int drawnLineHeight(const std::function<bool(int)>& wanted) {
        // The pointer leaves the controls for the empty picture (where it
        // holds nothing up), and the chrome goes.
        QTest::mouseMove(window, QPoint(window->width() / 2, window->height() / 4));
        spinUntil([] { return false; }, 50ms);
        QMetaObject::invokeMethod(item("playback-chrome"), "hide");
        QQuickItem* chrome = item("chrome-content");
        if (!spinUntil([&] { return !shown(chrome); }, 5s)) return 0;
        int last = -1;
        int settled = 0;
        spinUntil([&] {
            const int span = brightRowSpan(window->grabWindow());
            const bool same = span == last;
            last = span;
            if (same && wanted(span) && toastShown().isEmpty()) return true;
            spinUntil([] { return false; }, 100ms);
            return false;
        }, 15s);
        if (wanted(last)) settled = last;
        return settled;
    }

    QString stepperValue() { return item("subtitle-size-value")->property("text").toString(); }
    SubtitleSize setting() {
        const auto value = world.container().read(subtitleSizeSettingProvider);
        return value.valueOrNull() ? *value.valueOrNull() : SubtitleSize::medium;
    }

    bool clipboardWorks = true;
};

// The size stepper of the subtitle sheet changes the drawn line at once,
// stops at Small and Extra large, and the next film starts at the size chosen.
TEST_F(InsideXvfbSubtitles, TheSizeStepperResizesTheLineAtOnceAndOnTheNextFilm) {
    PlayerScreenState* screen = openPaused();
    ASSERT_NE(screen, nullptr);
    showEmbeddedLine(screen);
    ASSERT_FALSE(HasFatalFailure());
    const int medium = drawnLineHeight([](int h) { return h > 4; });
    ASSERT_GT(medium, 4);
    capture(QStringLiteral("player_screen_subtitle_medium.png"));

    openSubtitleSheet(screen);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(shown(item("subtitle-size-stepper")));
    EXPECT_EQ(stepperValue(), QStringLiteral("Medium"));
    QQuickItem* larger = item("subtitle-size-increment");
    click(larger);
    EXPECT_TRUE(spinUntil([&] { return stepperValue() == QStringLiteral("Large"); }, 5s)) << stepperValue().toStdString();
    click(larger);
    EXPECT_TRUE(spinUntil([&] { return stepperValue() == QStringLiteral("Extra large"); }, 5s));
    EXPECT_FALSE(larger->isEnabled());
    click(larger);
    spinUntil([] { return false; }, 200ms);
    EXPECT_EQ(stepperValue(), QStringLiteral("Extra large"));
    EXPECT_EQ(setting(), SubtitleSize::extraLarge);
    capture(QStringLiteral("player_screen_subtitle_size_stepper.png"));
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !router->rootNavigator()->top()->isPopup(); }, 5s));

    const int extraLarge = drawnLineHeight([&](int h) { return h > medium * 1.3; });
    EXPECT_GT(extraLarge, medium * 1.3) << "medium " << medium;
    capture(QStringLiteral("player_screen_subtitle_extra_large.png"));

    // The next film opens at Extra large (its line picked straight away:
    // what is measured here is the size the new engine starts with).
    QTest::keyClick(window, Qt::Key_Left, Qt::AltModifier);
    ASSERT_TRUE(spinUntil([&] { return router->location() == sourceHomeLocation(world.sourceId()); }, 10s));
    screen = openPaused();
    ASSERT_NE(screen, nullptr);
    const auto tracks = screen->subtitleTracks();
    const auto embedded = std::find_if(tracks.begin(), tracks.end(), [](const SubtitleTrack& t) { return t.embedded; });
    ASSERT_NE(embedded, tracks.end());
    runTask(screen->selectTrack(TrackKind::subtitle, embedded->trackId));
    ASSERT_TRUE(spinUntil(
        [&] { return screen->player()->state().subtitle == QStringList{QStringLiteral("SIZE")}; }, 10s));
    const int reopened = drawnLineHeight([&](int h) { return h > medium * 1.3; });
    EXPECT_NEAR(reopened, extraLarge, extraLarge * 0.1) << "medium " << medium;
    // Back on the chrome for the sheet.
    QTest::mouseMove(window, QPoint(window->width() / 2, window->height() / 3));

    // Down to Small, where Smaller stops.
    openSubtitleSheet(screen);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(stepperValue(), QStringLiteral("Extra large"));
    QQuickItem* smaller = item("subtitle-size-decrement");
    for (const char* size : {"Large", "Medium", "Small"}) {
        click(smaller);
        EXPECT_TRUE(spinUntil([&] { return stepperValue() == QString::fromUtf8(size); }, 5s)) << size;
    }
    EXPECT_FALSE(smaller->isEnabled());
    EXPECT_TRUE(item("subtitle-size-increment")->isEnabled());
    click(smaller);
    spinUntil([] { return false; }, 200ms);
    EXPECT_EQ(stepperValue(), QStringLiteral("Small"));
    EXPECT_EQ(setting(), SubtitleSize::small);
    QTest::keyClick(window, Qt::Key_Escape);
    ASSERT_TRUE(spinUntil([&] { return !router->rootNavigator()->top()->isPopup(); }, 5s));
    const int small = drawnLineHeight([&](int h) { return h > 0 && h < medium * 0.9; });
    EXPECT_GT(small, 0);
    EXPECT_LT(small, medium * 0.9) << "medium " << medium;
    capture(QStringLiteral("player_screen_subtitle_small.png"));
}

// Picking the sidecar file shows "Loading subtitle…" only until the track is
// set: the toast is gone once the line shows, on the first pick and after.
TEST_F(InsideXvfbSubtitles, TheLoadingToastClosesOnceTheSidecarIsSet) {
    PlayerScreenState* screen = openPaused();
    ASSERT_NE(screen, nullptr);
    const QString loading = currentAppLocalizations()->playerLoadingSubtitle();
    const QStringList beside{QStringLiteral("Beside")};
    for (int pick = 0; pick < 2; ++pick) {
        openSubtitleSheet(screen);
        ASSERT_FALSE(HasFatalFailure());
        if (pick == 1) {
            click(item("subtitle-off"));
            ASSERT_TRUE(spinUntil([&] { return screen->player()->state().subtitle.isEmpty(); }, 10s));
            ASSERT_TRUE(spinUntil([&] { return !router->rootNavigator()->top()->isPopup(); }, 5s));
            openSubtitleSheet(screen);
            ASSERT_FALSE(HasFatalFailure());
        }
        QQuickItem* external = trackRow(QStringLiteral("External"));
        ASSERT_NE(external, nullptr);
        QElapsedTimer life;
        life.start();
        click(external);
        bool seen = false;
        ASSERT_TRUE(spinUntil([&] {
            seen = seen || toastShown() == loading;
            return screen->player()->state().subtitle == beside;
        }, 15s));
        EXPECT_TRUE(spinUntil([&] { return toastShown() != loading; }, 5s)) << "pick " << pick;
        RecordProperty(pick == 0 ? "loading_toast_life_ms" : "loading_toast_life_again_ms", int(life.elapsed()));
        std::cout << "pick " << pick << ": loading toast " << (seen ? "shown" : "never caught") << ", gone after "
                  << life.elapsed() << " ms\n";
        if (pick == 0) capture(QStringLiteral("player_screen_sidecar_subtitle.png"));
    }
    // Nothing brings it back later.
    spinUntil([] { return false; }, 1s);
    EXPECT_NE(toastShown(), loading);
}

// The statistics panel's copy button: "Stats copied" only when the clipboard
// took the report; without a clipboard a failure toast and a log line. The
// decoder row says software, as the engine decodes here.
TEST_F(InsideXvfbSubtitles, CopyingTheStatsSaysWhatHappened) {
    runTask(world.container().notifier(statsOverlayEnabledProvider)->set(true));
    PlayerScreenState* screen = openPaused();
    ASSERT_NE(screen, nullptr);
    Q_EMIT screen->revealChrome();
    QQuickItem* copy = nullptr;
    ASSERT_TRUE(spinUntil([&] { return shown(copy = item("stats-copy")); }, 10s));
    const auto l10n = currentAppLocalizations();

    QQuickItem* decoder = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        decoder = item("stats-value-decoder");
        return decoder && decoder->property("text").toString().endsWith(QStringLiteral(" software"));
    }, 15s)) << (decoder ? decoder->property("text").toString().toStdString() : "no decoder row");

    // The decoder's long description wraps inside the panel, never cut.
    QQuickItem* panel = item("stats-panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_LE(decoder->property("contentWidth").toDouble(), decoder->width() + 0.5);
    EXPECT_LE(decoder->mapRectToItem(panel, QRectF(0, 0, decoder->width(), decoder->height())).right(), panel->width());

    click(copy);
    EXPECT_TRUE(spinUntil([&] { return toastShown() == l10n->playerStatsCopied(); }, 5s)) << toastShown().toStdString();
    EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(QStringLiteral("Decoder: "))) 
        << QGuiApplication::clipboard()->text().toStdString();
    capture(QStringLiteral("player_screen_stats_copied.png"));

    clipboardWorks = false;
    test::LogCapture log;
    Q_EMIT screen->revealChrome();
    ASSERT_TRUE(spinUntil([&] { return shown(copy); }, 5s));
    click(copy);
    EXPECT_TRUE(spinUntil([&] { return toastShown() == l10n->playerStatsCopyFailed(); }, 5s)) << toastShown().toStdString();
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[PlayerScreen] Could not copy stats: no clipboard here")))
        << log.joined().toStdString();
    capture(QStringLiteral("player_screen_stats_copy_failed.png"));

    // Switched on again while paused 20 s in, the panel shows where it stands.
    click(item("stats-close"));
    ASSERT_TRUE(spinUntil([&] { return !shown(item("stats-panel")); }, 5s));
    QTest::keyClick(window, Qt::Key_Right);
    ASSERT_TRUE(spinUntil([&] { return screen->realPosition() > 9s; }, 10s));
    QTest::keyClick(window, Qt::Key_Right);
    ASSERT_TRUE(spinUntil([&] { return screen->realPosition() > 19s; }, 10s));
    ASSERT_FALSE(screen->player()->isPlaying());
    runTask(world.container().notifier(statsOverlayEnabledProvider)->set(true));
    Q_EMIT screen->revealChrome();
    QQuickItem* position = nullptr;
    EXPECT_TRUE(spinUntil([&] {
        position = item("stats-value-position");
        return position && position->property("text").toString().startsWith(QStringLiteral("0:2"));
    }, 10s)) << (position ? position->property("text").toString().toStdString() : "no position row");
    capture(QStringLiteral("player_screen_stats_paused.png"));
}

// A 20 s black clip whose audio track names a codec the engine has no
// decoder for (the Opus track's codec id renamed in the file).
QString undecodableAudioClip() {
    const QString made = test::MediaFixtures::make(
        QStringLiteral("opus_audio.mkv"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("color=c=black:size=320x240:rate=24:duration=20"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=20"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-c:a"),
         QStringLiteral("libopus"), QStringLiteral("-b:a"), QStringLiteral("32k")});
    const QString renamed = QDir(test::MediaFixtures::folder()).filePath(QStringLiteral("undecodable_audio.mkv"));
    QFile in(made);
    if (!in.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes = in.readAll();
    const qsizetype at = bytes.indexOf("A_OPUS");
    if (at < 0) return {};
    bytes.replace(at, 6, "A_ZZZZ");
    QFile out(renamed);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size()) return {};
    return renamed;
}

TEST(PlayerScreenUndecodableAudioWindow, UnderXvfb) {
    if (auto missing = test::missingXvfb()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runUnderXvfb(QStringLiteral("InsideXvfbUndecodableAudio")), 0);
}

class InsideXvfbUndecodableAudio : public test::PlayerWindowTest {
protected:
    void SetUp() override {
        const QString clip = undecodableAudioClip();
        ASSERT_FALSE(clip.isEmpty());
        openWindow({}, clip);
    }
};

// The picture plays without sound, and the player says once why.
TEST_F(InsideXvfbUndecodableAudio, ThePlayerSaysOnceThatTheAudioCannotPlay) {
    test::LogCapture log;
    const QString library = sourceHomeLocation(world.sourceId());
    router->go(library);
    ASSERT_TRUE(spinUntil([&] { return router->location() == library; }, 10s));
    router->push(world.playerLocation());
    PlayerScreenHost* host = nullptr;
    ASSERT_TRUE(spinUntil([&] {
        host = qobject_cast<PlayerScreenHost*>(item("player-screen-host"));
        return host && host->screen();
    }, 10s));
    PlayerScreenState* screen = host->screen();
    const QString said = currentAppLocalizations()->playerAudioUnsupported();
    ASSERT_TRUE(spinUntil([&] { return toastShown() == said; }, 30s)) << toastShown().toStdString();
    ASSERT_TRUE(test::playingPast(*screen, 1s)) << screen->errorText().toStdString();
    capture(QStringLiteral("player_screen_audio_undecodable.png"));
    ASSERT_TRUE(test::playingPast(*screen, 2s)) << screen->errorText().toStdString();
    EXPECT_FALSE(screen->hasError());
    EXPECT_FALSE(shown(item("player-error")));

    // Seeking back and on says nothing more.
    QQuickItem* page = item("player-screen");
    ASSERT_TRUE(spinUntil([&] { return page->hasActiveFocus(); }, 5s)) << focused();
    QTest::keyClick(window, Qt::Key_Left);
    spinUntil([] { return false; }, 1s);
    QTest::keyClick(window, Qt::Key_Right);
    spinUntil([] { return false; }, 1s);
    const QString line = QStringLiteral("[PlayerScreen] The audio track cannot be played here: no decoder for codec ");
    EXPECT_EQ(log.joined().count(line), 1) << log.joined().toStdString();
    EXPECT_FALSE(screen->hasError());

    // The track names no language ("und"): the audio sheet calls it Unknown.
    QTest::keyClick(window, Qt::Key_Space);
    ASSERT_TRUE(spinUntil([&] { return !screen->player()->isPlaying(); }, 5s));
    Q_EMIT screen->revealChrome();
    QQuickItem* audio = item("secondary-audio");
    ASSERT_TRUE(spinUntil([&] { return shown(audio) && item("chrome-content")->opacity() >= 1; }, 5s));
    click(audio);
    QQuickItem* track = nullptr;
    ASSERT_TRUE(spinUntil([&] { return shown(track = item("audio-track-0")); }, 5s));
    EXPECT_EQ(track->property("title").toString(), QStringLiteral("Unknown"));
    capture(QStringLiteral("player_screen_audio_unknown_language.png"));
    QTest::keyClick(window, Qt::Key_Escape);
    EXPECT_TRUE(spinUntil([&] { return !router->rootNavigator()->top()->isPopup(); }, 5s));
}

}  // namespace
}  // namespace tavro
