// Journeys of watching: a film the lookup matched, with its file's own
// length, a subtitle and an audio switch, a toast above the controls,
// seeking by keys and full screen; a show's first episode to its up-next
// prompt, then next and previous episode ten times; a film downloaded and
// played once its server is gone. The library is a WebDAV share. Each runs
// the real executable in a run of its own (journey_world.h).
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "tests/fakes/fake_relay_tmdb.h"
#include "tests/support/child_server.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

void run(const char* suite) {
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runJourney(QString::fromLatin1(suite)), 0);
}

void runWithRclone(const char* suite) {
    if (QStandardPaths::findExecutable(q("rclone")).isEmpty()) TAVRO_SKIP_MISSING_TOOL() << "rclone is not installed";
    run(suite);
}

TEST(Journeys, Film) { runWithRclone("JourneyFilm"); }
TEST(Journeys, Episodes) { runWithRclone("JourneyEpisodes"); }
TEST(Journeys, Offline) { runWithRclone("JourneyOffline"); }
TEST(Journeys, Resume) { run("JourneyResume"); }
TEST(Journeys, BrokenFiles) { run("JourneyBrokenFiles"); }

class JourneyFilm : public Journey {};
class JourneyEpisodes : public Journey {};
class JourneyOffline : public Journey {};
class JourneyResume : public Journey {};
class JourneyBrokenFiles : public Journey {};

// A WebDAV share of the library (rclone), added through its screen; the
// application on its library.
struct SharedLibrary {
    RcloneWebDav webdav{QStringLiteral("dee"), QStringLiteral("pw-library")};
    bool add(JourneyApp& app, const QMap<QString, QString>& env = {}) {
        if (!webdav.running()) {
            ADD_FAILURE() << "rclone: " << webdav.error().toStdString();
            return false;
        }
        if (!MediaLibrary::writeInto(webdav.root())) return false;
        if (auto failure = app.start(env)) {
            ADD_FAILURE() << failure->toStdString();
            return false;
        }
        return waitForChooser(app) &&
               addWebDav(app, webdav.url(), QStringLiteral("dee"), QStringLiteral("pw-library"));
    }
};

// Opens a chooser sheet of the player (subtitles, audio) from its button and
// picks the row that reads `choice`; the sheet closes.
bool pickInSheet(JourneyApp& app, const QString& button, const QString& choice) {
    if (!app.clickItem(button, 20s)) return false;
    const auto sheet = app.waitFor(QStringLiteral("\"%1\" in the sheet of %2").arg(choice, button),
                                   [&](const Observation& o) { return showsPart(o, choice); }, 20s);
    if (!sheet) return false;
    app.keep(*sheet, button);
    app.click(*sheet->textContaining(choice));
    return app
        .waitFor(QStringLiteral("the sheet of %1 to close").arg(button),
                 [&](const Observation& o) { return !showsPart(o, choice); }, 20s)
        .has_value();
}

TEST_F(JourneyFilm, TracksSeekingAndFullScreen) {
    // The lookup knows the films as 100 minutes long; each file is a 60 s
    // clip.
    FakeRelayTmdb titles;
    titles.addMovie(7101, kAlphaFilm, 2020, 100);
    titles.addMovie(7102, kBravoFilm, 2021, 100);
    titles.addShow(7001, kCharlieShow, 2019, {{1, 3}});
    ASSERT_TRUE(titles.start());
    JourneyApp app(q("film"));
    SharedLibrary library;
    ASSERT_TRUE(library.add(app, {{q("TAVRO_RELAY_ORIGIN"), titles.origin()}}));
    ASSERT_TRUE(openTitle(app, kAlphaFilm));
    // Once matched ("About ..." is the lookup's overview) and once the
    // background reading of the files has come to it, the page gives the
    // file's own length, not the lookup's.
    const auto matched = app.waitFor(q("the matched film's page with the file's own length"), [](const Observation& o) {
        return showsPart(o, q("About Alpha Film")) && o.shows(q("1m"));
    });
    ASSERT_TRUE(matched);
    EXPECT_FALSE(matched->shows(q("1h 40m")));
    const auto beforePlayback = app.windowGeometry();
    ASSERT_TRUE(beforePlayback);
    ASSERT_TRUE(playFromPage(app));
    // The bar counts down from the clip's length, not from the lookup's.
    const auto remaining =
        app.waitForWithPointer(q("the remaining time"), [](const Observation& o) { return playerRemaining(o).has_value(); });
    ASSERT_TRUE(remaining);
    EXPECT_LE(*playerRemaining(*remaining), 60) << remaining->describe().toStdString();

    // The second subtitle track, then the second audio track, from their
    // sheets.
    ASSERT_TRUE(pickInSheet(app, q("secondary-subtitles"), q("French")));
    ASSERT_TRUE(pickInSheet(app, q("secondary-audio"), q("Spanish")));
    ASSERT_TRUE(app.running());

    // A toast shown while the controls show keeps above the bottom bar: the
    // scaling button's notice leaves the play button uncovered. The pointer
    // rests on the button, so the controls stay.
    ASSERT_TRUE(app.clickItem(q("chrome-scaling"), 20s));
    const auto aboveBar = [](const Observation& o) {
        const CapturedText* pill = o.item(q("toast-pill"));
        const CapturedText* bar = o.item(q("chrome-bottom-bar"));
        const CapturedText* play = o.item(q("transport-play-pause"));
        return pill && bar && play && o.shows(q("Fill: cropped to screen")) && pill->rect.bottom() < bar->rect.top() &&
               pill->rect.bottom() < play->rect.top();
    };
    const auto toast = app.waitFor(q("the scaling toast above the bottom bar"), aboveBar, 20s);
    ASSERT_TRUE(toast);
    app.keep(*toast, q("toast-above-bar"));
    ASSERT_TRUE(app.clickItem(q("chrome-scaling"), 20s));
    ASSERT_TRUE(app.waitFor(q("the picture fitted again"), [](const Observation& o) {
        return o.shows(q("Fit: whole picture"));
    }, 20s));

    // Space pauses (the key takes effect when the application reads it: the
    // position stops within a few looks); the arrows seek ten seconds either
    // way.
    app.key(q("space"));
    const auto paused = waitForPaused(app);
    ASSERT_TRUE(paused) << "Space did not pause";
    // Away and back again inside the 60 s clip: forward first from its first
    // half, back first from its second (a slow start may pause it late).
    if (*paused < 30) {
        app.key(q("Right"));
        ASSERT_TRUE(waitForPositionNear(app, *paused + 10, q("Right to seek forward")));
        app.key(q("Left"));
        ASSERT_TRUE(waitForPositionNear(app, *paused, q("Left to seek back")));
    } else {
        app.key(q("Left"));
        ASSERT_TRUE(waitForPositionNear(app, *paused - 10, q("Left to seek back")));
        app.key(q("Right"));
        ASSERT_TRUE(waitForPositionNear(app, *paused, q("Right to seek forward")));
    }
    app.key(q("space"));
    ASSERT_TRUE(waitForPlaying(app, q("Space again")));

    // Full screen and back, from the control bar's button and then Escape.
    const auto windowed = app.observe();
    ASSERT_TRUE(windowed);
    const QSize before = windowed->image().size();
    ASSERT_TRUE(app.clickItem(q("secondary-fullscreen"), 20s));
    const auto full = app.waitFor(q("the window to fill the screen"), [&](const Observation& o) {
        return o.image().width() >= 1400 && o.image().height() >= 900;
    }, 20s);
    ASSERT_TRUE(full);
    app.keep(*full, q("full-screen"));
    app.key(q("Escape"));
    ASSERT_TRUE(app.waitFor(q("the window back to its size"), [&](const Observation& o) {
        return o.image().size() == before;
    }, 20s));
    // Leaving the player gives the window back the place and size it had
    // before playback.
    ASSERT_TRUE(app.clickItem(q("chrome-back"), 20s));
    ASSERT_TRUE(app.waitForItem(q("detail-play"), 20s));
    ASSERT_TRUE(app.waitFor(q("the window back where it was before playback"), [&](const Observation&) {
        return app.windowGeometry() == beforePlayback;
    }, 20s));
    app.finish({kAlphaFilm});
}

TEST_F(JourneyEpisodes, UpNextThenNextAndPreviousTenTimes) {
    JourneyApp app(q("episodes"));
    SharedLibrary library;
    ASSERT_TRUE(library.add(app));
    // The show is in the library's grid.
    ASSERT_TRUE(openLibraryFromSidebar(app));
    ASSERT_TRUE(openTitle(app, kCharlieShow));
    ASSERT_TRUE(playFromPage(app));
    ASSERT_TRUE(app.waitForWithPointer(
        q("the first episode playing"),
        [](const Observation& o) { return showsPart(o, q("E01")) || showsPart(o, q("Episode 1")); }, 20s));
    // Near its end the next episode is offered.
    app.keys(q("Right"), 5);
    const auto upNext = app.waitForItem(q("up-next-prompt"), 60s);
    ASSERT_TRUE(upNext);
    app.keep(*upNext, q("up-next"));
    // In a window this wide the pill's play segment says "Play" beside its icon.
    const auto pill = app.waitFor(q("the up-next pill's Play"), [](const Observation& o) {
        return std::any_of(o.texts.begin(), o.texts.end(), [](const CapturedText& t) {
            return t.text == q("Play") && t.path.contains(q("up-next-play"));
        });
    }, 20s);
    EXPECT_TRUE(pill);
    // The window fitted to the first episode's shape; every episode has the
    // same shape, so switching keeps it where and as it is.
    const auto fitted = app.windowGeometry();
    ASSERT_TRUE(fitted);

    const auto episode = [&](int n) {
        return app.waitForWithPointer(QStringLiteral("episode %1 playing").arg(n), [n](const Observation& o) {
            return showsPart(o, QStringLiteral("E0%1").arg(n)) || showsPart(o, QStringLiteral("Episode %1").arg(n));
        }, 60s);
    };
    for (int round = 0; round < 10; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(app.clickItem(q("transport-next-episode"), 30s));
        ASSERT_TRUE(episode(2));
        ASSERT_TRUE(app.clickItem(q("transport-previous-episode"), 30s));
        ASSERT_TRUE(episode(1));
    }
    const auto after = app.windowGeometry();
    const auto text = [](const std::optional<QRect>& r) {
        return r ? QStringLiteral("%1,%2 %3x%4").arg(r->x()).arg(r->y()).arg(r->width()).arg(r->height()).toStdString()
                 : std::string("unknown");
    };
    EXPECT_EQ(after, fitted) << "the window moved or changed size over the episode switches: " << text(fitted)
                             << " became " << text(after);
    // A switched-to episode is titled as the show page titles it ("Charlie
    // Show - S01E01"). The controls that carry the title hide a few seconds
    // after the last click; the pointer brings them back for the final picture.
    app.wakePointer();
    app.finish({q("Show - S01E01")});
}

// A three-minute film of the resume journey: long enough for the player to
// offer to resume it (Alpha Film's 60 s are not).
inline const QString kEchoFilm = QStringLiteral("Echo Film");

// Plays `title` from the library's grid, taking "Resume" when the player
// asks; where playback starts.
std::optional<int> playOrResume(JourneyApp& app, const QString& title) {
    if (!openLibraryFromSidebar(app) || !openTitle(app, title)) return std::nullopt;
    return playOrResumeFromPage(app);
}

// A film watched for 20 s and left by closing the window resumes where it
// was; so does one left by Ctrl+Q, and one whose process was asked to end
// (SIGTERM). Each is left while it plays.
TEST_F(JourneyResume, LeftWhilePlayingItResumesWhereItWas) {
    QTemporaryDir library;
    ASSERT_TRUE(writeFilm(library.path(), kEchoFilm, filmBytes(180)));
    JourneyApp app(q("resume"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addOwnFolder(app, library.path(), {kEchoFilm}));

    const std::vector<WayOut> exits = waysOut(app);
    auto started = playOrResume(app, kEchoFilm);
    ASSERT_TRUE(started);
    // Half a minute in (a position under 30 s is not offered to resume),
    // then 20 s of watching.
    app.keys(q("Right"), 3);
    ASSERT_TRUE(waitForPositionNear(app, 30, q("three seeks forward")));
    int watchUntil = 50;
    for (const WayOut& exit : exits) {
        SCOPED_TRACE(exit.name.toStdString());
        const auto closedAt = playUntil(app, watchUntil);
        ASSERT_TRUE(closedAt);
        EXPECT_EQ(exit.leave(), 0) << app.log().right(3000).toStdString();
        EXPECT_EQ(faultLines(app.log()), QStringList());
        if (auto failure = app.restart()) FAIL() << failure->toStdString();
        ASSERT_TRUE(waitForLibrary(app, {kEchoFilm}));
        started = playOrResume(app, kEchoFilm);
        ASSERT_TRUE(started);
        EXPECT_LE(std::abs(*started - *closedAt), 2)
            << exit.name.toStdString() << ": closed at " << *closedAt << " s, resumed at " << *started << " s";
        watchUntil = *started + 7;
    }
    app.finish({kEchoFilm});
}

// Three broken films: a copy cut at a third of its 30 s (an interrupted
// copy), one that holds random bytes, and one whose file is deleted from the
// folder after the scan. The first plays until its data ends and then says
// the file cannot be read to its end, and the film is not watched; the
// second says it cannot be played (it is there: nothing moved or deleted
// it); the third says the file was moved or deleted (its folder is there),
// on Retry too, and the log names why.
TEST_F(JourneyBrokenFiles, ACopyCutShortRandomBytesAndADeletedFileSayWhatIsWrong) {
    const QString cutShort = q("Golf Film");
    const QString random = q("Hotel Film");
    const QString deleted = q("India Film");
    QTemporaryDir library;
    const QByteArray whole = filmBytes(30);
    ASSERT_TRUE(writeFilm(library.path(), cutShort, whole.left(whole.size() / 3)));
    ASSERT_TRUE(writeFilm(library.path(), deleted, whole));
    QByteArray noise(256 * 1024, Qt::Uninitialized);
    std::mt19937 generator(72);
    for (char& byte : noise) byte = static_cast<char>(generator());
    ASSERT_TRUE(writeFilm(library.path(), random, noise));
    JourneyApp app(q("broken-files"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addOwnFolder(app, library.path(), {cutShort, random, deleted}));
    ASSERT_TRUE(QFile::remove(QDir(library.path()).filePath(q("Films/India Film (2023)/India Film (2023).mkv"))));

    const QString unreadable = q("Playback stopped: this file can't be read to its end. It may be incomplete or damaged.");
    ASSERT_TRUE(openLibraryFromSidebar(app));
    ASSERT_TRUE(openTitle(app, cutShort));
    ASSERT_TRUE(playFromPage(app));
    const auto stopped = app.waitFor(q("the unreadable-file error"), [&](const Observation& o) { return o.shows(unreadable); },
                                     60s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(stopped);
    app.keep(*stopped, q("cut-short"));
    EXPECT_TRUE(app.running());
    // Back on the film's page it is not watched (its mark is the light one).
    const auto page = backToTitlePage(app);
    ASSERT_TRUE(page);
    app.keep(*page, q("cut-short-page"));
    const QString mark = watchedMark(*page);
    EXPECT_TRUE(mark.contains(QChar(0x2713)) && !mark.contains(QChar(0x2714))) << "the watched mark reads " << mark.toStdString();

    ASSERT_TRUE(openLibraryFromSidebar(app));
    ASSERT_TRUE(openTitle(app, random));
    ASSERT_TRUE(app.clickItem(q("detail-play")));
    const QString cannotPlay = q("This file can't be played. It may be damaged, or in a format the player doesn't support.");
    const auto refused = app.waitFor(q("the cannot-play error"), [&](const Observation& o) { return o.shows(cannotPlay); },
                                     60s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(refused->textContaining(q("moved, replaced, or deleted")));
    app.keep(*refused, q("random"));

    ASSERT_TRUE(app.clickItem(q("player-go-back"), 20s));
    ASSERT_TRUE(openLibraryFromSidebar(app));
    ASSERT_TRUE(openTitle(app, deleted));
    ASSERT_TRUE(app.clickItem(q("detail-play")));
    const QString gone = q("This file is no longer in its folder. It may have been moved or deleted.");
    const auto missing = app.waitFor(q("the moved-or-deleted text"), [&](const Observation& o) { return o.shows(gone); },
                                     60s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(missing);
    app.keep(*missing, q("deleted"));
    EXPECT_FALSE(missing->shows(q("Folder unavailable")));
    const QString cause = q("[FilesPlaybackSession] Not streaming: the file is no longer in its folder");
    EXPECT_EQ(app.log().count(cause), 1) << app.log().right(3000).toStdString();
    // Retry asks the folder again: the same text, logged again.
    ASSERT_TRUE(app.clickItem(q("player-retry"), 20s));
    ASSERT_TRUE(app.waitFor(q("the retry asked again"), [&](const Observation& o) {
        return o.shows(gone) && app.log().count(cause) == 2;
    }, 30s));
    app.finish({gone});
}

TEST_F(JourneyOffline, DownloadThenPlayWithTheServerGone) {
    auto webdav = std::make_unique<RcloneWebDav>(q("cy"), q("pw-offline"));
    if (!webdav->running()) FAIL() << "rclone: " << webdav->error().toStdString();
    ASSERT_TRUE(MediaLibrary::writeInto(webdav->root()));
    JourneyApp app(q("offline"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(addWebDav(app, webdav->url(), q("cy"), q("pw-offline")));
    ASSERT_TRUE(openTitle(app, kAlphaFilm));
    ASSERT_TRUE(app.clickItem(q("detail-action-download")));
    // The quality dialog offers the file as it is; Download starts the job.
    ASSERT_TRUE(app.waitForItem(q("download-quality-download")));
    ASSERT_TRUE(app.clickItem(q("download-quality-download")));
    ASSERT_TRUE(app.waitFor(q("the quality dialog closed"), [](const Observation& o) {
        return o.item(q("download-quality-download")) == nullptr;
    }));
    // The downloads page lists it once it is complete.
    ASSERT_TRUE(app.clickItem(q("sidebar-row-downloads")));
    ASSERT_TRUE(app.waitForItem(q("downloads-screen")));
    const auto done = app.waitFor(q("the finished download"), [](const Observation& o) {
        // A film's cell: a job under way shows its progress in per cent.
        return showsPart(o, kAlphaFilm) && o.itemStartingWith(q("download-group-")) != nullptr &&
               !showsPart(o, q("%"));
    }, 120s);
    ASSERT_TRUE(done);
    app.keep(*done, q("downloaded"));

    // The server goes away; the copy plays.
    webdav.reset();
    app.click(*done->itemStartingWith(q("download-group-")));
    ASSERT_TRUE(app.waitForItem(q("player-screen")));
    ASSERT_TRUE(waitForPlaying(app, q("the downloaded copy")));
    app.finish({kAlphaFilm});
}

}  // namespace
}  // namespace tavro::test
