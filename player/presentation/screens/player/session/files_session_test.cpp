// A file source over a real folder: the session plans direct play of the
// file on disk, reads a sidecar only inside the library root, reports the
// position to the local store, and tells a file moved or deleted from a
// folder that is there from a folder that is gone.
#include "player/core/peer_sync/peer_sync_store.h"
#include "player/core/playback/playback_planner.h"
#include "player/core/sources/files/backend/local_path_backend.h"
#include "player/core/sources/files/backend/webdav_backend.h"
#include "player/core/sources/files/files_ids.h"
#include "player/core/sources/files/match/file_matcher.h"
#include "player/presentation/screens/player/session/playback_session_factory.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_printers.h"
#include "tests/support/missing_tool.h"
#include "tests/support/run_task.h"
#include "tests/support/test_certificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using namespace test;

// Two temporary folders: library is the root of the source, elsewhere lies outside it. SetUp puts
// one video with one sidecar on disk and in the index, and the tests then change the disk or the
// backend and ask a new or existing session what it makes of that.
class FilesSession : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(library.isValid() && elsewhere.isValid());
        QProcess ffmpeg;
        // A real clip, two seconds at 25 frames a second, so 50 frames, because a later test has
        // ffprobe read the opened file. The space in its name goes through the index, the path and
        // the player's address alike.
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                      QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                      QStringLiteral("testsrc=size=320x240:rate=25"), QStringLiteral("-t"), QStringLiteral("2"),
                      QStringLiteral("-c:v"), QStringLiteral("libx264"), library.filePath(QStringLiteral("Home Video.mkv"))});
        ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        // Kept in step with the text that PlansAndOpensTheFileOnDisk expects back, down to the
        // last line break.
        writeText(library.filePath(QStringLiteral("Home Video.en.srt")), "1\n00:00:00,500 --> 00:00:01,500\nHello\n");
        writeText(elsewhere.filePath(QStringLiteral("secret.srt")), "not yours\n");

        // The index is filled by hand instead of by a scan. The root's id has to match the file's
        // rootId below.
        index->putRoot(LibraryRoot{QStringLiteral("r1"), library.path(), FilesLibraryKind::mixed, QStringLiteral("Videos")});
        IndexedFile file;
        file.rootId = QStringLiteral("r1");
        file.path = QStringLiteral("Home Video.mkv");
        // Derived from the root id and the path inside the root, so both must be set before it.
        file.key = fileKeyOf(file.rootId, file.path);
        file.size = QFileInfo(library.filePath(file.path)).size();
        file.modified = fromEpochMs(1'600'000'000'000);
        file.firstSeen = file.modified;
        // Named relative to the root, as the video's path is.
        file.sidecars = {QStringLiteral("Home Video.en.srt")};
        index->putFiles({file});
        fileKey = file.key;

        // Comes last because useBackend builds item from fileKey.
        useBackend(std::make_shared<LocalPathBackend>(library.path()));
    }
    void TearDown() override { source->dispose(); }

    // The source over the index, reading its files through `backend`.
    void useBackend(std::shared_ptr<FileSystemBackend> backend) {
        // A second call swaps the source: the old one is disposed first, while the index, progress
        // and sync stores are kept, so the new source knows the same file.
        if (source) source->dispose();
        Source record;
        // Together with the profile and server ids this makes up the server key
        // source:flocal:owner:main that a test expects. The index is opened under the same account
        // id.
        record.account.id = QStringLiteral("flocal");
        record.account.kind = SourceKind::files;
        record.profile.id = QStringLiteral("owner");
        record.server.id = QStringLiteral("main");
        FilesMediaSource::Parts parts;
        parts.source = record;
        parts.backend = std::move(backend);
        parts.index = index;
        // The matcher works on the same index, progress and sync stores as the source, so both see
        // one state.
        parts.matcher = std::make_shared<FileMatcher>(index, nullptr, nullptr, progress, sync, record.id(), false,
                                                      FileMatcher::Hooks{}, Clock::system());
        parts.progress = progress;
        parts.peerSync = sync;
        // Nothing listens for refreshes in these tests, so the request completes at once.
        parts.invalidate = [](std::vector<InvalidationTarget>) -> QCoro::Task<void> { co_return; };
        source = FilesMediaSource::create(std::move(parts));
        // Carries the new source's id, so it is rebuilt with each source; an item kept from before
        // the swap would name the old one.
        item = ItemRef{source->id(), ItemKind::video, unmatchedFileId(fileKey)};
    }

    // Returns void because ASSERT_TRUE needs that. A failure leaves this helper but does not stop
    // its caller. The file is flushed and closed when it goes out of scope.
    static void writeText(const QString& path, const QByteArray& text) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Makes a new session on each call, over whatever source and item are current. The callback
    // counts how often the cast bridge is asked for.
    std::shared_ptr<PlaybackSession> session(const QString& fileId) {
        return playbackSessionFor(source, item, fileId, PlaybackSessionContext{[this] {
                                                                                   ++bridges;
                                                                                   return bridge;
                                                                               },
                                                                               {}, {}});
    }

    QTemporaryDir library;
    QTemporaryDir elsewhere;
    std::shared_ptr<FileLibraryIndex> index =
        std::make_shared<FileLibraryIndex>(Box::inMemory(QStringLiteral("files_index")), QStringLiteral("flocal"));
    std::shared_ptr<PersistentPlaybackProgressStore> progress =
        std::make_shared<PersistentPlaybackProgressStore>(Box::inMemory(QStringLiteral("playback_progress")));
    std::shared_ptr<InMemoryPeerSyncStore> sync = std::make_shared<InMemoryPeerSyncStore>();
    std::shared_ptr<FilesCastBridge> bridge = std::make_shared<FilesCastBridge>();
    std::shared_ptr<FilesMediaSource> source;
    ItemRef item;
    QString fileKey;
    int bridges = 0;
};

// Follows the chain a player would: prepare, take the offer, plan from it, open through the
// transport, then read the opened file with an outside program.
TEST_F(FilesSession, PlansAndOpensTheFileOnDisk) {
    auto s = session(fileKey);
    // The bridge is asked for once while the session is made, before any preparation.
    EXPECT_EQ(bridges, 1);
    const auto prepared = runTask(s->prepareStreaming([] { return true; }, {}, nullptr));
    // The message is evaluated only when the assertion fails, so its std::get finds the
    // unavailable alternative and does not throw on success.
    ASSERT_TRUE(std::holds_alternative<StreamingReady>(prepared)) << std::get<StreamingUnavailable>(prepared).problem.toString().toStdString();
    const StreamingSetup setup = std::get<StreamingReady>(prepared).setup;
    EXPECT_EQ(setup.serverKey, QStringLiteral("source:flocal:owner:main"));

    const auto answer = runTask(s->candidates(CandidateScope::file));
    ASSERT_TRUE(answer.offer);
    PlanInputs inputs;
    // The plan is made from the session's own strategies, so an offer the planner would not play
    // directly fails here.
    inputs.candidates = answer.offer->strategies;
    const PlaybackPlan plan = planPlayback(inputs);
    EXPECT_EQ(describePlan(plan), QStringLiteral("directPlay (directPlayAccepted)"));

    auto transport = setup.createTransport(false);
    // The start lies one second into the two-second clip. The file itself is opened whole, and
    // seekToResume tells the player to seek to that point.
    const PlaybackSource opened = runTask(transport->open(plan, answer.offer->fileId, {}, std::chrono::seconds(1), std::nullopt));
    // Canonical paths are compared because the temporary folder may be reached through a symbolic
    // link, where two spellings name one file.
    EXPECT_EQ(QFileInfo(opened.url).canonicalFilePath(), QFileInfo(library.filePath(QStringLiteral("Home Video.mkv"))).canonicalFilePath());
    EXPECT_TRUE(opened.seekToResume);
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                                               QStringLiteral("format=duration"), QStringLiteral("-of"),
                                               QStringLiteral("csv=p=0"), opened.url});
    ASSERT_TRUE(ffprobe.waitForFinished(30000));
    // Accepts 1.9 to 2.1 seconds, as a container's duration need not be exactly the length asked
    // for.
    EXPECT_NEAR(ffprobe.readAllStandardOutput().trimmed().toDouble(), 2.0, 0.1);

    // The sidecar plays as a subtitle; a path outside the library does not.
    const auto detail = runTask(s->detail());
    ASSERT_TRUE(detail && detail->subtitles);
    ASSERT_EQ(detail->subtitles->size(), 1u);
    EXPECT_EQ(runTask(s->subtitleContent(detail->subtitles->at(0).trackId)),
              QStringLiteral("1\n00:00:00,500 --> 00:00:01,500\nHello\n"));
    // fetchText is called on the concrete session type, hence the cast.
    auto files = std::dynamic_pointer_cast<FilesPlaybackSession>(s);
    EXPECT_THROW(runTask(files->fetchText(elsewhere.filePath(QStringLiteral("secret.srt")))), SourceException);
    // Starts with the library's path but climbs out of it: with folders /tmp/a and /tmp/b it reads
    // /tmp/a/../b/secret.srt. Comparing the start of the path alone would accept it, so this
    // covers what the plain outside path above does not.
    EXPECT_THROW(runTask(files->fetchText(library.filePath(QStringLiteral("../")) + QFileInfo(elsewhere.path()).fileName() +
                                           QStringLiteral("/secret.srt"))),
                 SourceException);
}

TEST_F(FilesSession, ProgressGoesToTheLocalStore) {
    auto s = session(fileKey);
    auto reporter = runTask(s->openProgress());
    // A subject that stands still at 75 of 100 seconds. Its subscriptions do nothing and return
    // empty cancel functions, so the save has to take its values from the getters.
    class Fixed : public ProgressSubject {
    public:
        std::chrono::milliseconds position() const override { return std::chrono::seconds(75); }
        std::chrono::milliseconds duration() const override { return std::chrono::seconds(100); }
        bool playing() const override { return true; }
        std::function<void()> onPlayingChanged(std::function<void(bool)>) override { return [] {}; }
        std::function<void()> onPosition(std::function<void(std::chrono::milliseconds)>) override { return [] {}; }
    };
    runTask(reporter->save(std::make_shared<Fixed>(), item.id, QStringLiteral("movie")));
    // The key is built from the source's current reference for the item and file, so the test
    // looks where the reporter is expected to write. The milliseconds of the subject come back as
    // whole seconds.
    const auto stored = progress->get(progressKey(source->currentRef(item, fileKey)));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->positionSeconds, 75);
    EXPECT_EQ(stored->durationSeconds, 100);
}

// A file gone from a folder that is still there was moved or deleted; only
// a folder that is gone is an unavailable folder. Each says so in the log,
// on every try.
TEST_F(FilesSession, AMissingFileNamesWhetherItsFolderIsThere) {
    // The order matters: the file is there, then the file goes, then its folder goes, and the
    // index lists it throughout.
    auto s = session(fileKey);
    EXPECT_EQ(runTask(s->playedFileIsThere()), std::optional<bool>(true));
    QFile::remove(library.filePath(QStringLiteral("Home Video.mkv")));
    // Asked of the same session as before, so the answer must come from the disk now and not from
    // the first check.
    EXPECT_EQ(runTask(s->playedFileIsThere()), std::optional<bool>(false)) << "what an open failure is named by";
    // Prepares a new session each time. If preparation succeeds it returns an empty problem, so
    // the comparison fails with a readable message instead of an exception.
    const auto problem = [&] {
        const auto prepared = runTask(session(fileKey)->prepareStreaming([] { return true; }, {}, nullptr));
        return std::holds_alternative<StreamingUnavailable>(prepared) ? std::get<StreamingUnavailable>(prepared).problem
                                                                       : PlaybackProblem{};
    };
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A new capture for each round, so the line logged in the first cannot satisfy the second.
        LogCapture log;
        EXPECT_EQ(problem(), PlaybackProblem::ofMessage(
                                 QStringLiteral("This file is no longer in its folder. It may have been moved or deleted.")));
        EXPECT_TRUE(log.joined().contains(QStringLiteral("[FilesPlaybackSession] Not streaming: the file is no longer in its folder")))
            << log.joined().toStdString();
    }

    // Takes the root itself away, which turns the same request from a missing file into an
    // unavailable folder.
    ASSERT_TRUE(QDir(library.path()).removeRecursively());
    LogCapture log;
    EXPECT_EQ(problem(), PlaybackProblem::ofMessage(QStringLiteral("Folder unavailable")));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[FilesPlaybackSession] Not streaming: the folder is not there")))
        << log.joined().toStdString();
    // The backend is a local path, so the answer is false even with the folder gone.
    EXPECT_TRUE(playsFromSmb(*session(fileKey)) == false);
}

// A server whose certificate is not trusted is named as that, not as a
// folder gone: its files are asked for over a connection it never gets.
TEST_F(FilesSession, AServerWhoseCertificateIsNotTrustedIsNamed) {
    UntrustedTlsServer untrusted;
    // The server needs a certificate made by openssl; without one the test is skipped, not failed.
    if (!untrusted.listening()) TAVRO_SKIP_MISSING_TOOL() << "openssl could not make a certificate";
    // Replaces the local backend while keeping the index, so the file is still known and only the
    // way to reach it changes.
    useBackend(std::make_shared<WebDavBackend>(QUrl(QStringLiteral("https://127.0.0.1:%1/").arg(untrusted.port())),
                                               nullptr, QStringLiteral("secret"), QStringLiteral("user")));
    // No answer is the third outcome beside true and false: without a connection the session
    // cannot say whether the file is there, and must not call it missing.
    EXPECT_EQ(runTask(session(fileKey)->playedFileIsThere()), std::nullopt);
    const auto prepared = runTask(session(fileKey)->prepareStreaming([] { return true; }, {}, nullptr));
    ASSERT_TRUE(std::holds_alternative<StreamingUnavailable>(prepared));
    EXPECT_EQ(std::get<StreamingUnavailable>(prepared).problem,
              PlaybackProblem::ofMessage(QStringLiteral("The server's certificate isn't trusted.")));
}

}  // namespace
}  // namespace tavro
