// The libmpv player against real media made by ffmpeg, with the engine's
// null video and audio outputs.
#include "player/core/player/engine/mpv_player.h"

#include "player/core/player/engine/mpv_library.h"

#include "player/foundation/http/http_file_response.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/dav_servers.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::spinUntil;

std::shared_ptr<MpvPlayer> silentPlayer(PlayerConfiguration configuration = {}) {
    auto player = MpvPlayer::create(std::move(configuration));
    runTask(player->setProperty(QStringLiteral("ao"), QStringLiteral("null")));
    return player;
}

class MpvPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
        clip = test::MediaFixtures::tracksClip();
    }
    void TearDown() override {
        for (auto& p : players) runTask(p->dispose());
    }
    std::shared_ptr<MpvPlayer> make(PlayerConfiguration configuration = {}) {
        players.push_back(silentPlayer(std::move(configuration)));
        return players.back();
    }

    QString clip;
    std::vector<std::shared_ptr<MpvPlayer>> players;
};

QStringList languages(const QList<EngineAudioTrack>& tracks) {
    QStringList out;
    for (const auto& t : tracks)
        if (!isPseudoTrackId(t.id)) out << t.language.value_or(QStringLiteral("?"));
    return out;
}

TEST_F(MpvPlayerTest, OpensPausedListsTracksAndPlays) {
    auto player = make();
    runTask(player->open(Media{clip}));

    const PlayerState& state = player->state();
    EXPECT_FALSE(state.playing);
    EXPECT_NEAR(state.duration.count(), 10000, 100);
    ASSERT_TRUE(spinUntil([&] { return state.tracks.video.size() == 3; }));
    EXPECT_EQ(state.tracks.video[2].codec, QStringLiteral("h264"));
    EXPECT_EQ(state.tracks.video[2].width, 640);
    EXPECT_EQ(state.tracks.video[2].height, 360);
    EXPECT_EQ(languages(state.tracks.audio), (QStringList{QStringLiteral("eng"), QStringLiteral("spa")}));
    ASSERT_EQ(state.tracks.subtitle.size(), 3);
    EXPECT_EQ(state.tracks.subtitle[2].language, QStringLiteral("eng"));
    EXPECT_EQ(state.tracks.subtitle[2].codec, QStringLiteral("subrip"));

    // Paused after opening: the position stays put.
    QTest::qWait(300);
    EXPECT_LT(state.position.count(), 100);

    QSignalSpy playing(player.get(), &VideoPlayer::playingChanged);
    runTask(player->play());
    ASSERT_TRUE(spinUntil([&] { return state.position >= 600ms; }));
    EXPECT_TRUE(state.playing);
    EXPECT_EQ(playing.count(), 1);
    ASSERT_TRUE(spinUntil([&] { return state.width == 640 && state.height == 360; }));

    // The engine confirms the request before it reports the property change.
    runTask(player->pause());
    EXPECT_TRUE(spinUntil([&] { return !state.playing; }));
}

TEST_F(MpvPlayerTest, StartsAtTheStartPositionAndSeeks) {
    auto player = make();
    runTask(player->open(Media{clip, {}, 3000ms}));
    ASSERT_TRUE(spinUntil([&] { return player->state().position >= 2900ms; }));
    EXPECT_LT(player->state().position, 3500ms);

    runTask(player->seek(5000ms));
    ASSERT_TRUE(spinUntil([&] { return std::chrono::abs(player->state().position - 5000ms) <= 500ms; }));
}

TEST_F(MpvPlayerTest, PlayAtTheEndStartsTheMediaAgain) {
    auto player = make();
    runTask(player->open(Media{clip, {}, 9500ms}));
    runTask(player->play());
    ASSERT_TRUE(spinUntil([&] { return player->state().completed; }));

    // The play/pause toggle at the end plays, from the start.
    runTask(player->playOrPause());
    ASSERT_TRUE(spinUntil([&] { return !player->state().completed && player->state().playing; }));
    ASSERT_TRUE(spinUntil([&] { return player->state().position >= 300ms; }));
    EXPECT_LT(player->state().position, 5000ms);
}

// Seeks onto the end, or past it, end the media and leave it ended, however
// they meet its end: a skip pressed again on the last frame, several in a
// row racing the media as it finishes, or one from a paused film.
TEST_F(MpvPlayerTest, SeeksToTheEndLeaveTheMediaEnded) {
    struct Case {
        const char* what;
        bool fromTheEnd;  // played to its end before the seeks, or still playing
        bool paused;
        std::chrono::milliseconds past;  // beyond the duration
        int gapMs;                       // between the seeks
    };
    const Case cases[] = {
        {"again and again once ended", true, false, 0ms, 700},
        {"past the end once ended", true, false, 10s, 700},
        {"in a burst once ended", true, false, 10s, 0},
        {"in a burst as it finishes", false, false, 0ms, 100},
        {"past the end as it finishes", false, false, 10s, 100},
        {"from a paused film", false, true, 0ms, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto player = make();
        runTask(player->open(Media{clip, {}, c.paused ? 5000ms : 9500ms}));
        if (!c.paused) runTask(player->play());
        if (c.fromTheEnd) ASSERT_TRUE(spinUntil([&] { return player->state().completed; }));
        for (int seek = 0; seek < 3; ++seek) {
            runTask(player->seek(player->state().duration + c.past));
            QTest::qWait(c.gapMs);
        }
        EXPECT_TRUE(spinUntil([&] { return player->state().completed; }, 3s));
        // Still ended once the engine has settled.
        QTest::qWait(500);
        EXPECT_TRUE(player->state().completed);
        EXPECT_FALSE(player->state().playing);
        EXPECT_GE(player->state().position, 9500ms);
    }
}

TEST_F(MpvPlayerTest, AudioLanguageAndTrackSelection) {
    auto player = make();
    runTask(player->setProperty(QStringLiteral("alang"), QStringLiteral("spa")));
    runTask(player->open(Media{clip}));
    ASSERT_TRUE(spinUntil([&] { return player->state().track.audio.language == QStringLiteral("spa"); }));
    EXPECT_EQ(player->state().track.audio.sampleRate, 44100);

    const EngineAudioTrack english = player->state().tracks.audio[2];
    ASSERT_EQ(english.language, QStringLiteral("eng"));
    runTask(player->setAudioTrack(english));
    ASSERT_TRUE(spinUntil([&] { return player->state().track.audio.id == english.id; }));

    runTask(player->setSubtitleTrack(EngineSubtitleTrack::noTrack()));
    ASSERT_TRUE(spinUntil([&] { return player->state().track.subtitle.id == QStringLiteral("no"); }));
}

TEST_F(MpvPlayerTest, AddedTextSubtitleBecomesCurrentAndShowsItsLines) {
    auto player = make();
    runTask(player->open(Media{clip}));
    const QString before = runTask(player->getProperty(QStringLiteral("sid")));

    runTask(player->setSubtitleTrack(EngineSubtitleTrack::fromText(
        QStringLiteral("1\n00:00:00,000 --> 00:00:09,000\nAdded, with a comma\n\n"), QStringLiteral("Mine"),
        QStringLiteral("fra"))));
    const QString after = runTask(player->getProperty(QStringLiteral("sid")));
    EXPECT_NE(before, after);
    ASSERT_TRUE(spinUntil([&] { return player->state().track.subtitle.language == QStringLiteral("fra"); }));
    EXPECT_EQ(player->state().track.subtitle.title, QStringLiteral("Mine"));
    EXPECT_EQ(player->state().tracks.subtitle.size(), 4);

    runTask(player->play());
    ASSERT_TRUE(spinUntil([&] { return !player->state().subtitle.isEmpty(); }));
    EXPECT_EQ(player->state().subtitle, QStringList{QStringLiteral("Added, with a comma")});
}

// A track of the media's own switched on while paused shows its line at the
// paused position, without playback moving on.
TEST_F(MpvPlayerTest, ASubtitleTrackSwitchedOnWhilePausedShowsAtOnce) {
    auto player = make();
    runTask(player->open(Media{clip}));
    runTask(player->setSubtitleTrack(EngineSubtitleTrack::noTrack()));
    ASSERT_TRUE(spinUntil([&] { return player->state().tracks.subtitle.size() == 3; }));
    const EngineSubtitleTrack embedded = player->state().tracks.subtitle[2];
    ASSERT_FALSE(embedded.isAdded());
    // Into the second line ("Line two", 5 to 9 s), then paused there.
    runTask(player->play());
    ASSERT_TRUE(spinUntil([&] { return player->state().position >= 5800ms; }, 20s));
    runTask(player->pause());
    ASSERT_TRUE(spinUntil([&] { return !player->state().playing; }));
    QTest::qWait(200);
    const auto pausedAt = player->state().position;
    ASSERT_LT(pausedAt, 8500ms);
    ASSERT_TRUE(player->state().subtitle.isEmpty());

    runTask(player->setSubtitleTrack(embedded));
    ASSERT_TRUE(spinUntil([&] { return !player->state().subtitle.isEmpty(); }, 5s))
        << "nothing shown at " << pausedAt.count() << " ms";
    EXPECT_EQ(player->state().subtitle, QStringList{QStringLiteral("Line two")});
    EXPECT_FALSE(player->state().playing);
    EXPECT_LT(std::chrono::abs(player->state().position - pausedAt), 200ms);
}

TEST_F(MpvPlayerTest, PropertiesAreReadSetAndObserved) {
    auto player = make();
    runTask(player->setProperty(QStringLiteral("sub-delay"), QStringLiteral("-0.250")));
    EXPECT_EQ(runTask(player->getProperty(QStringLiteral("sub-delay"))), QStringLiteral("-0.250000"));

    QStringList seen;
    auto observation = player->observeProperty(QStringLiteral("sub-pos"), [&](const std::optional<QString>& v) {
        seen << v.value_or(QStringLiteral("none"));
    });
    runTask(player->setProperty(QStringLiteral("sub-pos"), QStringLiteral("80")));
    ASSERT_TRUE(spinUntil([&] { return seen.contains(QStringLiteral("80")); }));

    observation.reset();
    runTask(player->setProperty(QStringLiteral("sub-pos"), QStringLiteral("60")));
    QTest::qWait(100);
    EXPECT_FALSE(seen.contains(QStringLiteral("60")));

    EXPECT_THROW(runTask(player->getProperty(QStringLiteral("no-such-property"))), EngineError);
    EXPECT_THROW(runTask(player->setProperty(QStringLiteral("volume"), QStringLiteral("loud"))), EngineError);
}

TEST_F(MpvPlayerTest, AFileThatCannotOpenIsReportedAsAnError) {
    auto player = make();
    QSignalSpy errors(player.get(), &VideoPlayer::error);
    runTask(player->open(Media{test::MediaFixtures::folder() + QStringLiteral("/missing.mkv")}));
    ASSERT_TRUE(spinUntil([&] { return errors.count() > 0; }));
    QStringList texts;
    for (const auto& e : errors) texts << e.at(0).toString();
    EXPECT_TRUE(texts.join(QLatin1Char('|')).contains(QStringLiteral("Failed to open"), Qt::CaseInsensitive))
        << texts.join(QLatin1Char('|')).toStdString();
}

// A stream cut short mid-file (its server went away): the engine plays what it
// holds and stops there. When its attempts to read on are refused, that is a
// lost source ("failed to open ..."), never the end of the media; when the
// server answers them, the media plays to its end. The engine's libraries
// log for the whole process through one instance (the first still there),
// whichever instance's work a line is about: the player still hears its own
// stream's failures, and no other player does, beside an instance made
// before it (a warm media probe's) and after that one has gone.
TEST_F(MpvPlayerTest, AStreamCutShortIsALostSourceUnlessReadingOnWorks) {
    QFile file(clip);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const qint64 cut = bytes.size() * 6 / 10;
    enum class Earlier { none, beside, gone };
    struct Case {
        const char* what;
        bool serverBack;  // requests after the cut are answered
        Earlier earlier;  // an instance made before the player's
    };
    for (const Case c : {Case{"refused after the cut, beside an instance made first", false, Earlier::beside},
                         Case{"refused after the cut, the instance made first gone", false, Earlier::gone},
                         Case{"answered after the cut", true, Earlier::none}}) {
        SCOPED_TRACE(c.what);
        test::FakeHttpServer server;
        ASSERT_TRUE(server.start());
        int requests = 0;
        const QString path = clip;
        server.onRaw("GET", "/clip.mkv", [&, path](HttpResponderPtr r) -> QCoro::Task<void> {
            if (++requests == 1) {
                r->writeHead(200, {{"Content-Type", "video/x-matroska"}, {"Accept-Ranges", "bytes"}}, bytes.size());
                const QByteArray head = bytes.left(cut);
                co_await r->write(head);
                r->end();  // short of its length: the connection closes
            } else if (c.serverBack) {
                co_await serveFile(r, path, "video/x-matroska");
            } else {
                r->respond(502);
            }
        });
        std::shared_ptr<MpvPlayer> first;
        QStringList heardByFirst;
        if (c.earlier != Earlier::none) {
            first = silentPlayer();
            QObject::connect(first.get(), &VideoPlayer::error, first.get(),
                             [&](const QString& text) { heardByFirst << text; });
        }
        auto player = make();
        if (c.earlier == Earlier::gone) runTask(first->dispose());
        QStringList errors;
        QList<EngineLogMessage> lines;
        QObject::connect(player.get(), &VideoPlayer::error, player.get(),
                         [&](const QString& text) { errors << text; });
        QObject::connect(player.get(), &VideoPlayer::logMessage, player.get(),
                         [&](const EngineLogMessage& line) { lines << line; });
        runTask(player->open(Media(server.url(QStringLiteral("/clip.mkv")).toString())));
        runTask(player->setProperty(QStringLiteral("speed"), QStringLiteral("4")));
        runTask(player->play());
        const auto lost = [&] {
            return std::any_of(errors.begin(), errors.end(), [](const QString& e) {
                return e.trimmed().startsWith(QStringLiteral("failed to open"), Qt::CaseInsensitive);
            });
        };
        ASSERT_TRUE(spinUntil([&] { return lost() || player->state().completed; }, 60s)) << errors.join(u'|').toStdString();
        ASSERT_GT(requests, 1) << "the engine never read on after the cut";
        if (c.serverBack) {
            EXPECT_TRUE(player->state().completed);
            EXPECT_FALSE(lost()) << errors.join(u'|').toStdString();
            EXPECT_GE(player->state().position, 9500ms);
        } else {
            EXPECT_TRUE(lost()) << errors.join(u'|').toStdString();
            // Held where the stream ended, never marked as played through.
            QTest::qWait(500);
            EXPECT_FALSE(player->state().completed);
            EXPECT_LT(player->state().position, 9000ms);
        }
        // The stream layer's own words, as the engine gives them.
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const EngineLogMessage& line) {
            return line.prefix == QLatin1String("ffmpeg") && line.level == QLatin1String("error") &&
                   line.text.startsWith(QStringLiteral("http: Stream ends prematurely at "));
        }));
        EXPECT_EQ(heardByFirst, QStringList());
        runTask(player->dispose());
        if (first) runTask(first->dispose());
    }
}

// A local file cut short (an interrupted copy): its data ends before the
// length it states. The engine reports it as unreadable media where the data
// ends, never as played through: a Matroska file by the length its header
// states, an MP4 stopping a little short by its demuxer's failure.
TEST_F(MpvPlayerTest, AFileCutShortIsUnreadableMediaNotTheEnd) {
    const QString mp4 = test::MediaFixtures::make(
        QStringLiteral("cut-source.mp4"),
        {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc2=size=320x180:rate=25:duration=10"), QStringLiteral("-f"), QStringLiteral("lavfi"),
         QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=10"), QStringLiteral("-c:v"),
         QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"), QStringLiteral("-c:a"),
         QStringLiteral("aac"), QStringLiteral("-movflags"), QStringLiteral("+faststart")});
    struct Case {
        const char* what;
        QString source;
        int percentKept;
        const char* why;  // in the error text
    };
    const Case cases[] = {
        {"Matroska cut at 40 %", clip, 40, "the data ends at"},
        {"MP4 cut at 88 %", mp4, 88, "the demuxer failed"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile source(c.source);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        const QByteArray bytes = source.readAll();
        const QString cut = dir.filePath(QFileInfo(c.source).fileName());
        QFile out(cut);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes.left(bytes.size() * c.percentKept / 100));
        out.close();

        auto player = make();
        QStringList errors;
        QObject::connect(player.get(), &VideoPlayer::error, player.get(), [&](const QString& e) { errors << e; });
        runTask(player->open(Media(cut)));
        runTask(player->setProperty(QStringLiteral("speed"), QStringLiteral("4")));
        runTask(player->play());
        const auto unreadable = [&] {
            return std::find_if(errors.begin(), errors.end(), [](const QString& e) {
                return e.startsWith(kUnreadableMediaError);
            });
        };
        ASSERT_TRUE(spinUntil([&] { return unreadable() != errors.end() || player->state().completed; }, 30s))
            << errors.join(u'|').toStdString();
        ASSERT_NE(unreadable(), errors.end()) << "ended as if played through: " << errors.join(u'|').toStdString();
        EXPECT_TRUE(unreadable()->contains(QLatin1String(c.why))) << unreadable()->toStdString();
        EXPECT_GT(player->state().duration, 9s) << "the stated length is the whole file's";
        QTest::qWait(300);
        EXPECT_FALSE(player->state().completed);
        EXPECT_LT(player->state().position, player->state().duration - 1s);
        runTask(player->dispose());
    }
}

// webdav-server answers ranges without the total ("bytes 0-N/*"), so the
// engine takes the file for empty and reaches its end before anything
// played: that is unreadable media, not a film watched to its end.
TEST_F(MpvPlayerTest, AServerThatHidesTheTotalIsUnreadableNotTheEnd) {
    test::NodeWebDav server(QStringLiteral("u"), QStringLiteral("p"));
    if (!server.running()) TAVRO_SKIP_MISSING_TOOL() << server.error().toStdString();
    ASSERT_TRUE(QFile::copy(clip, server.root() + QStringLiteral("/clip.mkv")));
    auto player = make();
    QStringList errors;
    QObject::connect(player.get(), &VideoPlayer::error, player.get(), [&](const QString& e) { errors << e; });
    const QMap<QString, QString> headers{{QStringLiteral("Authorization"), QStringLiteral("Basic ") + QString::fromLatin1(QByteArray("u:p").toBase64())}};
    runTask(player->open(Media(server.url() + QStringLiteral("/clip.mkv"), headers)));
    runTask(player->play());
    const auto unreadable = [&] {
        return std::any_of(errors.begin(), errors.end(), [](const QString& e) { return e.startsWith(kUnreadableMediaError); });
    };
    ASSERT_TRUE(spinUntil([&] { return unreadable() || player->state().completed; }, 30s)) << errors.join(u'|').toStdString();
    EXPECT_TRUE(unreadable()) << "ended as if played through: " << errors.join(u'|').toStdString();
    QTest::qWait(300);
    EXPECT_FALSE(player->state().completed);
    // Nothing played: no position was reached, the end the engine put at the
    // stated length included.
    EXPECT_LT(player->state().position, 1s);
}

// A machine without a sound device: the audio output fails to start and the
// picture plays on. Only the engine's own "no sound" note may reach the
// errors; the audio output's complaints stay log messages.
TEST_F(MpvPlayerTest, NoSoundDeviceIsNoPlaybackError) {
    auto player = make();
    runTask(player->setProperty(QStringLiteral("ao"), QStringLiteral("alsa")));
    runTask(player->setProperty(QStringLiteral("audio-device"), QStringLiteral("alsa/tavro-no-such-device")));
    QSignalSpy errors(player.get(), &VideoPlayer::error);
    QStringList audioLog;
    QObject::connect(player.get(), &VideoPlayer::logMessage, player.get(), [&](const EngineLogMessage& m) {
        if (m.prefix.startsWith(QStringLiteral("ao"))) audioLog << m.text;
    });
    runTask(player->open(Media{clip}));
    runTask(player->play());
    ASSERT_TRUE(spinUntil([&] { return player->state().position >= 600ms; }, 10s));
    EXPECT_TRUE(player->state().playing);
    EXPECT_FALSE(audioLog.isEmpty()) << "the audio output never tried the missing device";
    for (const auto& e : errors)
        EXPECT_TRUE(e.at(0).toString().contains(QStringLiteral("-> no sound"))) << e.at(0).toString().toStdString();
}

TEST_F(MpvPlayerTest, DisposeEndsTheEngineOnceAndRefusesLaterCalls) {
    auto player = MpvPlayer::create();
    QSignalSpy disposed(player.get(), &VideoPlayer::disposed);
    runTask(player->open(Media{clip}));

    auto first = player->dispose();
    auto second = player->dispose();
    runTask(std::move(first));
    runTask(std::move(second));
    EXPECT_EQ(disposed.count(), 1);
    EXPECT_TRUE(player->isDisposed());
    EXPECT_FALSE(player->engineHandle());
    EXPECT_THROW(runTask(player->play()), EngineError);
    EXPECT_THROW(runTask(player->getProperty(QStringLiteral("pause"))), EngineError);
}

bool engineLibraryMapped() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find(mpvLibraryName) != std::string::npos;
}

// The engine's library is in the process only while an instance lives: the
// last one to go closes it, an instance still alive keeps it working, the
// next instance opens it again, and once media was opened it stays. Run in a
// process of its own, where no earlier test has opened media yet.
QString libraryLifetimeFault(const QString& clip) {
    const auto closed = [] { return spinUntil([] { return !MpvLibrary::isOpen() && !engineLibraryMapped(); }); };
    if (MpvLibrary::isOpen() || engineLibraryMapped()) return QStringLiteral("open before any engine");
    auto first = silentPlayer();
    auto second = silentPlayer();
    if (!MpvLibrary::isOpen() || !engineLibraryMapped()) return QStringLiteral("not open with two engines");
    runTask(first->dispose());
    first.reset();
    QTest::qWait(200);
    if (runTask(second->getProperty(QStringLiteral("ao"))) != QStringLiteral("null"))
        return QStringLiteral("the second engine stopped answering when the first was gone");
    if (!MpvLibrary::isOpen()) return QStringLiteral("closed while an engine lives");
    runTask(second->dispose());
    second.reset();
    if (!closed()) return QStringLiteral("still open after the last engine");
    // Unloading the SSH library the engine brings ends the crypto library's
    // secure memory under the keyring client: it stays.
    if (!dlopen("libssh-gcrypt.so.4", RTLD_LAZY | RTLD_NOLOAD))
        return QStringLiteral("the SSH library went with the engine");

    auto third = silentPlayer();
    if (runTask(third->getProperty(QStringLiteral("ao"))) != QStringLiteral("null"))
        return QStringLiteral("the library did not open again");
    runTask(third->open(Media{clip}));
    runTask(third->dispose());
    third.reset();
    QTest::qWait(500);
    if (!MpvLibrary::isOpen() || !engineLibraryMapped()) return QStringLiteral("closed after media was opened");
    return {};
}

TEST_F(MpvPlayerTest, TheLibraryIsOpenOnlyWhileAnEngineLivesUntilMediaIsOpened) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const QString fault = libraryLifetimeFault(clip);
            std::fprintf(stderr, "%s\n", qPrintable(fault.isEmpty() ? QStringLiteral("ok") : fault));
            std::fflush(stderr);
            std::_Exit(fault.isEmpty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "ok");
}

TEST_F(MpvPlayerTest, APendingCallFailsWhenThePlayerIsDisposed) {
    auto player = MpvPlayer::create();
    bool failed = false;
    auto waiting = [](std::shared_ptr<MpvPlayer> p, bool& failed) -> QCoro::Task<void> {
        try {
            co_await p->getProperty(QStringLiteral("track-list"));
        } catch (const EngineError&) {
            failed = true;
        }
    }(player, failed);
    runTask(player->dispose());
    EXPECT_TRUE(spinUntil([&] { return failed; }));
}

// A handler (or a coroutine the drain resumed) may drop the last reference to
// the player: the player lives on until its event drain has returned.
TEST_F(MpvPlayerTest, TheLastOwnerLettingGoInAHandlerEndsThePlayerAfterTheDrain) {
    auto player = silentPlayer();
    runTask(player->open(Media{clip}, true));
    bool destroyed = false;
    QObject::connect(player.get(), &QObject::destroyed, [&destroyed] { destroyed = true; });
    std::optional<bool> destroyedInHandler;
    QObject::connect(player.get(), &VideoPlayer::positionChanged, [&](std::chrono::milliseconds) {
        if (!player) return;
        player.reset();
        destroyedInHandler = destroyed;
    });
    ASSERT_TRUE(spinUntil([&] { return destroyedInHandler.has_value(); }));
    EXPECT_FALSE(*destroyedInHandler);
    EXPECT_TRUE(spinUntil([&] { return destroyed; }));
}

TEST(MpvProtocols, RemoteStreamsNeverReachLocalFiles) {
    const QStringList configured{QStringLiteral("tcp"), QStringLiteral("file"), QStringLiteral("http"),
                                 QStringLiteral("https")};
    const QStringList remote{QStringLiteral("tcp"), QStringLiteral("http"), QStringLiteral("https")};
    EXPECT_EQ(protocolsFor(QStringLiteral("/media/film.mkv"), configured), configured);
    EXPECT_EQ(protocolsFor(QStringLiteral("file:///media/film.mkv"), configured), configured);
    EXPECT_EQ(protocolsFor(QStringLiteral("http://127.0.0.1:8080/hls/index.m3u8"), configured), remote);
    EXPECT_EQ(protocolsFor(QStringLiteral("HTTPS://server/x"), configured), remote);
}

TEST_F(MpvPlayerTest, AServersPlaylistCannotOpenALocalFile) {
    const QString segment = test::MediaFixtures::make(
        QStringLiteral("segment.ts"), {QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                       QStringLiteral("testsrc=size=160x120:rate=10"), QStringLiteral("-t"),
                                       QStringLiteral("2"), QStringLiteral("-c:v"), QStringLiteral("libx264"),
                                       QStringLiteral("-f"), QStringLiteral("mpegts")});
    QFile file(segment);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    test::FakeHttpServer server;
    ASSERT_TRUE(server.start());
    auto playlist = [](const QString& entry) {
        return test::FakeResponse::text(("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXTINF:2.0,\n" +
                                         entry + "\n#EXT-X-ENDLIST\n").toUtf8());
    };
    server.on("GET", "/segment.ts", test::FakeResponse::text(file.readAll()));
    server.on("GET", "/remote.m3u8", playlist(server.url(QStringLiteral("/segment.ts")).toString()));
    server.on("GET", "/local.m3u8", playlist(QUrl::fromLocalFile(segment).toString()));

    // The protocols of playback players (local files among them).
    PlayerConfiguration configuration;
    configuration.protocolWhitelist = {QStringLiteral("tcp"), QStringLiteral("file"), QStringLiteral("http"),
                                       QStringLiteral("crypto"), QStringLiteral("data")};
    auto player = make(configuration);
    runTask(player->open(Media(server.url(QStringLiteral("/remote.m3u8")).toString())));
    EXPECT_NEAR(player->state().duration.count(), 2000, 200);
    EXPECT_EQ(server.count("/segment.ts"), 1);

    auto refused = make(configuration);
    runTask(refused->open(Media(server.url(QStringLiteral("/local.m3u8")).toString())));
    const auto realVideo = [](const MpvPlayer& p) {
        return std::count_if(p.state().tracks.video.begin(), p.state().tracks.video.end(),
                             [](const EngineVideoTrack& t) { return !isPseudoTrackId(t.id); });
    };
    EXPECT_EQ(realVideo(*player), 1);
    EXPECT_FALSE(spinUntil([&] { return realVideo(*refused) > 0; }, 2s));
    EXPECT_THROW(runTask(refused->getProperty(QStringLiteral("path"))), EngineError);

    // The same segment opened as a local file plays.
    auto local = make(configuration);
    runTask(local->open(Media(segment)));
    EXPECT_NEAR(local->state().duration.count(), 2000, 200);
}

TEST(MpvHeaderFields, EscapesSeparatorsAndDropsLineBreaks) {
    struct Row {
        const char* name;
        QMap<QString, QString> headers;
        QString expected;
    };
    const std::vector<Row> rows{
        {"plain", {{QStringLiteral("Authorization"), QStringLiteral("Bearer abc")}},
         QStringLiteral("Authorization: Bearer abc")},
        {"comma and backslash",
         {{QStringLiteral("X-A"), QStringLiteral("one, two\\three")}},
         QStringLiteral("X-A: one\\, two\\\\three")},
        {"two fields",
         {{QStringLiteral("A"), QStringLiteral("1")}, {QStringLiteral("B"), QStringLiteral("2")}},
         QStringLiteral("A: 1,B: 2")},
        {"value starting another line",
         {{QStringLiteral("X-A"), QStringLiteral("ok\r\nX-Evil: 1")}, {QStringLiteral("B"), QStringLiteral("2")}},
         QStringLiteral("B: 2")},
        {"name with a colon or empty",
         {{QStringLiteral("X:A"), QStringLiteral("1")}, {QStringLiteral(" "), QStringLiteral("2")}},
         QString()},
    };
    for (const auto& row : rows) EXPECT_EQ(MpvPlayer::headerFieldList(row.headers), row.expected) << row.name;
}

}  // namespace
}  // namespace tavro
