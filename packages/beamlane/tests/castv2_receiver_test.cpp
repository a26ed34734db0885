// The Chromecast session against a receiver on a real TLS socket
// (tests/fakes/cast_receiver): beamlane-tool casting clips that nginx serves,
// and a session in this process driven through seek, pause and stop. The
// receiver plays a load only once ffprobe reads it through the session's proxy.
#include "packages/beamlane/src/core/cast_service.h"
#include "packages/beamlane/src/protocols/chromecast/chromecast_session.h"

#include "packages/beamlane/tests/cast_clips.h"

#include "tests/fakes/cast_receiver/cast_receiver.h"
#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/nginx_server.h"
#include "tests/support/run_task.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace beamlane;
using beamlane::test::ClipServer;
using tavro::test::CastReceiverProcess;
using tavro::test::MediaFixtures;
using tavro::test::runTask;
using tavro::test::spinUntil;

namespace {

using namespace std::chrono_literals;

// beamlane-tool run as a child; its lines are read while the loop spins.
class Tool {
public:
    // Both output streams are merged, so errors appear among the lines that the tests print on
    // failure. The program is looked up under TAVRO_BINARY_DIR, which has to be set in the
    // environment.
    explicit Tool(const QStringList& arguments) {
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(qEnvironmentVariable("TAVRO_BINARY_DIR") + QStringLiteral("/bin/beamlane-tool"), arguments);
    }
    // A test that stops at a failed assertion, or one that never waits for the exit, leaves the
    // child running. It is killed here and given five seconds to go.
    ~Tool() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(5000);
    }
    // Keeps the raw bytes and decodes all of them on each call, so a character split between two
    // reads still comes out whole. Earlier lines stay available, and a test may look for them in
    // any order.
    QStringList lines() {
        output_ += process_.readAll();
        return QString::fromUtf8(output_).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // The child's exit also ends the wait, so a tool that died does not use up the limit. That is
    // why the line is looked up once more afterwards: the wait may have ended without it.
    bool waitForLine(const QString& line, std::chrono::milliseconds limit) {
        return spinUntil([&] { return lines().contains(line) || process_.state() == QProcess::NotRunning; }, limit) &&
               lines().contains(line);
    }
    // The exit code, or -1 when it did not end within `limit`.
    int finish(std::chrono::milliseconds limit) {
        if (!spinUntil([&] { return process_.state() == QProcess::NotRunning; }, limit)) return -1;
        // Picks up what was written just before the exit, so later calls see the complete output.
        // A crash gives -1, the same as running out of time.
        lines();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    QList<qint64> positions() {
        QList<qint64> found;
        for (const QString& line : lines())
            if (line.startsWith(QStringLiteral("position "))) found << line.mid(9).toLongLong();
        return found;
    }
    std::string text() { return lines().join(QLatin1Char('\n')).toStdString(); }

private:
    QProcess process_;
    QByteArray output_;
};

class Castv2ReceiverTest : public ::testing::Test {
protected:
    // Runs once for the suite and records what is missing; the skip itself happens in SetUp, for
    // each test. If several tools are missing, the last one found is named.
    static void SetUpTestSuite() {
        if (auto m = MediaFixtures::missingTools()) missing_ = *m;
        if (auto m = CastReceiverProcess::missing()) missing_ = *m;
        if (QStandardPaths::findExecutable(QStringLiteral("nginx"), {"/usr/sbin", "/usr/bin"}).isEmpty())
            missing_ = QStringLiteral("nginx is not installed");
    }
    void SetUp() override {
        // Checked before the server, because without nginx the assertion below would report a
        // failure where a skip is meant.
        if (missing_) TAVRO_SKIP_MISSING_TOOL() << missing_->toStdString();
        ASSERT_TRUE(nginx.running()) << nginx.error().toStdString();
    }

    // A clip of `seconds` in MP4, served by nginx.
    QString mp4Url(int seconds) { return nginx.mp4(QStringLiteral("castv2-%1.mp4").arg(seconds), seconds); }
    // Four seconds of transport stream behind a playlist with one entry.
    QString oneEntryPlaylistUrl() {
        return nginx.hls(QStringLiteral("castv2-one"), 4, 10, QStringLiteral("one"));
    }

    static inline std::optional<QString> missing_;
    // A plain member, so each test gets its own server and its own clips.
    ClipServer nginx;
};

// Counts the rises above the highest position so far; the first value is a start and not a rise.
// For 0, 1000, 500, 2100 and a target of 2000 there are two rises, to 1000 and 2100, so the result
// is true. For 0, 2100 there is one, and a single jump does not count as playback. An empty list
// gives false.
bool advancing(const QList<qint64>& positions, qint64 reaching) {
    qint64 last = -1;
    int rises = 0;
    for (qint64 p : positions) {
        if (p > last && last >= 0) ++rises;
        last = std::max(last, p);
    }
    return rises >= 2 && last >= reaching;
}

}  // namespace

TEST_F(Castv2ReceiverTest, ToolCastsAnMp4AndAOneEntryPlaylistToTheirEnd) {
    struct Row {
        const char* what;
        bool hls;
        const char* contentType;
    };
    for (const Row& row : {Row{"mp4", false, "video/mp4"}, Row{"one-entry playlist", true, "application/x-mpegURL"}}) {
        SCOPED_TRACE(row.what);
        CastReceiverProcess receiver(QStringLiteral("127.0.0.21"));
        ASSERT_TRUE(receiver.running()) << receiver.error().toStdString();
        const QString url = row.hls ? oneEntryPlaylistUrl() : mp4Url(5);
        QStringList arguments{"play", "chromecast", receiver.hostPort(), url};
        if (row.hls) arguments << "--hls";
        Tool tool(arguments);

        // The receiver ends the media at its duration: the tool prints idle and exits 0.
        EXPECT_EQ(tool.finish(40s), 0) << tool.text();
        const QStringList lines = tool.lines();
        EXPECT_TRUE(lines.contains("connected")) << tool.text();
        EXPECT_TRUE(lines.contains("state playing")) << tool.text();
        // The states in between are left open; what matters is that idle comes last.
        EXPECT_EQ(lines.filter(QStringLiteral("state ")).last(), QStringLiteral("state idle")) << tool.text();
        EXPECT_TRUE(advancing(tool.positions(), 2000)) << tool.text();

        const QStringList loads = receiver.linesStartingWith(QStringLiteral("load "));
        // Exactly one load also means, for the playlist, that the first attempt worked and no
        // muxed retry followed.
        ASSERT_EQ(loads.size(), 1) << receiver.lines().join('\n').toStdString();
        EXPECT_TRUE(loads[0].startsWith(QStringLiteral("load ") + row.contentType + " http://127.0.0.1:")) << loads[0].toStdString();
        EXPECT_EQ(receiver.linesStartingWith(QStringLiteral("playing ")).size(), 1);
    }
}

TEST_F(Castv2ReceiverTest, ToolReportsLaunchErrorsAndRetriesAFailedPlaylistLoadMuxed) {
    {
        CastReceiverProcess receiver(QStringLiteral("127.0.0.22"), {"--launch-error"});
        ASSERT_TRUE(receiver.running()) << receiver.error().toStdString();
        Tool tool({"play", "chromecast", receiver.hostPort(), mp4Url(5)});
        // The tool's exit code tells the outcomes apart: 1 for this failed launch, 0 after the
        // media played to its end, and 2 when the session is lost, as in the frozen receiver test.
        EXPECT_EQ(tool.finish(30s), 1) << tool.text();
        const QStringList failed = tool.lines().filter(QStringLiteral("failed "));
        ASSERT_EQ(failed.size(), 1) << tool.text();
        // The text before the bracket is not pinned down; the reason and code from the receiver's
        // answer have to survive to the end of the line.
        EXPECT_TRUE(failed[0].endsWith(QStringLiteral(" [reason=CANCELLED, errorCode=5]"))) << tool.text();
        EXPECT_FALSE(tool.lines().contains("connected"));
    }
    {
        CastReceiverProcess receiver(QStringLiteral("127.0.0.23"), {"--load-failed-first"});
        ASSERT_TRUE(receiver.running()) << receiver.error().toStdString();
        // Not waited for after it plays. Being declared after the receiver, the tool is destroyed
        // first, so its child is killed while the receiver is still there.
        Tool tool({"play", "chromecast", receiver.hostPort(), oneEntryPlaylistUrl(), "--hls"});
        EXPECT_TRUE(tool.waitForLine("state playing", 40s)) << tool.text();
        const QStringList loads = receiver.linesStartingWith(QStringLiteral("load "));
        // One load that the receiver refuses and one that it plays, hence two load lines but a
        // single playing line below.
        ASSERT_EQ(loads.size(), 2) << receiver.lines().join('\n').toStdString();
        // The bare attempt passes the playlist through, the muxed one registers it again.
        EXPECT_NE(loads[0], loads[1]);
        EXPECT_EQ(receiver.linesStartingWith(QStringLiteral("playing ")).size(), 1);
    }
}

TEST_F(Castv2ReceiverTest, SessionSeeksPausesAndStopsWhileTheReceiverPlays) {
    CastReceiverProcess receiver(QStringLiteral("127.0.0.24"), {"--screen-saver-first", "--stale-idle-error"});
    ASSERT_TRUE(receiver.running()) << receiver.error().toStdString();
    ChromecastSessionOptions options;
    options.proxyAddress = [](const std::optional<QString>&) { return std::optional<QString>(QStringLiteral("127.0.0.1")); };
    auto session = CastService::makeSession<ChromecastSession>(
        CastDevice{"rx", "Receiver", CastProtocol::chromecast, QHostAddress(receiver.host()), receiver.port(), {}},
        std::move(options));
    QList<SessionState> states;
    // The starting values lie outside what the waits below accept, so those waits need a real
    // signal to succeed.
    std::chrono::milliseconds position{-1};
    std::chrono::milliseconds duration{0};
    QObject::connect(session.get(), &CastSession::stateChanged, session.get(), [&](SessionState s) { states << s; });
    QObject::connect(session.get(), &CastSession::positionChanged, session.get(),
                     [&](std::chrono::milliseconds p) { position = p; });
    QObject::connect(session.get(), &CastSession::durationChanged, session.get(),
                     [&](std::chrono::milliseconds d) { duration = d; });

    // The backdrop's status comes first; the launch waits for the media receiver's.
    ASSERT_NO_THROW(runTask(session->connect())) << receiver.lines().join('\n').toStdString();
    EXPECT_EQ(session->state(), SessionState::connected);

    CastMedia media;
    media.url = mp4Url(30);
    media.type = CastMediaType::mp4;
    media.title = QStringLiteral("Thirty seconds");
    // Gets a longer limit because the receiver runs ffprobe through the proxy before it reports
    // playing.
    runTask(session->loadMedia(media), 40s);
    ASSERT_TRUE(spinUntil([&] { return session->state() == SessionState::playing; }, 10s));
    EXPECT_TRUE(spinUntil([&] { return duration == 30s; }, 5s)) << duration.count();
    // Playback has to be under way before the seek, so that the later position can be told from a
    // session that never moved.
    ASSERT_TRUE(spinUntil([&] { return position >= 1500ms; }, 10s)) << position.count();

    runTask(session->seek(20'500ms));
    EXPECT_TRUE(spinUntil([&] { return position >= 20'500ms; }, 5s)) << position.count();
    // The session takes milliseconds and the protocol carries seconds: 20500 ms arrives as 20.5,
    // with the fraction kept.
    EXPECT_EQ(receiver.linesStartingWith(QStringLiteral("seek ")), QStringList{"seek 20.5"});

    runTask(session->pause());
    ASSERT_TRUE(spinUntil([&] { return session->state() == SessionState::paused; }, 5s));
    // A condition that never holds makes this a plain wait of 1.5 seconds with the loop still
    // running. The first wait lets position reports from before the pause arrive, then the
    // position is noted, and the second wait shows whether it still moves.
    spinUntil([] { return false; }, 1500ms);
    const auto held = position;
    spinUntil([] { return false; }, 1500ms);
    EXPECT_LE(position - held, 50ms) << "paused media kept advancing";

    runTask(session->play());
    ASSERT_TRUE(spinUntil([&] { return session->state() == SessionState::playing; }, 5s));

    // A second load: the IDLE/ERROR of the first media session arrives before
    // the answer and is not taken for this load's failure.
    media.url = mp4Url(5);
    runTask(session->loadMedia(media), 40s);
    EXPECT_TRUE(spinUntil([&] { return session->state() == SessionState::playing; }, 10s));
    // One playing line for each of the two loads. Resuming after the pause adds none.
    EXPECT_EQ(receiver.linesStartingWith(QStringLiteral("playing ")).size(), 2);

    runTask(session->stop());
    EXPECT_TRUE(spinUntil([&] { return session->state() == SessionState::idle; }, 5s));
    // Counted after the session is idle, so polls sent before the stop are included in the
    // baseline. At one poll a second, 2.5 seconds would reveal at least two more.
    const int polls = receiver.linesStartingWith(QStringLiteral("recv urn:x-cast:com.google.cast.media GET_STATUS")).size();
    spinUntil([] { return false; }, 2500ms);
    EXPECT_EQ(receiver.linesStartingWith(QStringLiteral("recv urn:x-cast:com.google.cast.media GET_STATUS")).size(), polls)
        << "polling went on after the stop";

    runTask(session->disconnect());
    EXPECT_EQ(session->state(), SessionState::disconnected);
    // The receiver writes its log in its own process, so the line may show up after disconnect has
    // returned.
    EXPECT_TRUE(spinUntil([&] { return !receiver.linesStartingWith(QStringLiteral("recv urn:x-cast:com.google.cast.tp.connection CLOSE")).isEmpty(); }, 5s));
    session->dispose();
}

TEST_F(Castv2ReceiverTest, AFrozenReceiverDisconnectsTheToolAfterItsSilence) {
    CastReceiverProcess receiver(QStringLiteral("127.0.0.25"));
    ASSERT_TRUE(receiver.running()) << receiver.error().toStdString();
    // Sixty seconds outlast the 40 second wait for the disconnect, so the clip cannot reach its
    // end first.
    Tool tool({"play", "chromecast", receiver.hostPort(), mp4Url(60)});
    ASSERT_TRUE(tool.waitForLine("state playing", 40s)) << tool.text();

    receiver.freeze();
    QElapsedTimer frozen;
    frozen.start();
    EXPECT_TRUE(tool.waitForLine("state disconnected", 40s)) << tool.text();
    // The silence counts from the last record received, which came shortly before the freeze, so
    // the time measured here may fall a little short of the full limit.
    EXPECT_GE(frozen.elapsed(), 14'000) << "disconnected before the silence limit";
    EXPECT_EQ(tool.finish(5s), 2) << tool.text();
    // Lets the receiver process run again before the test takes it down.
    receiver.thaw();
}
