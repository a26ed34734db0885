// The DLNA side against a real renderer: gmediarender in a network namespace
// of its own, joined by a veth pair to the namespace this program runs in
// (tests/support/renderer_netns.sh). SSDP finds it; it fetches the media
// from the session's proxy, which reads clips that nginx serves on loopback.
#include "packages/beamlane/src/core/discovery_manager.h"
#include "packages/beamlane/src/core/http10_file_server.h"
#include "packages/beamlane/src/protocols/dlna/dlna_discovery_provider.h"
#include "packages/beamlane/src/protocols/dlna/dlna_session.h"

#include "packages/beamlane/tests/cast_clips.h"

#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/nginx_server.h"
#include "tests/support/run_task.h"
#include "tests/support/tool_run.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

using namespace beamlane;
using beamlane::test::ClipServer;
using tavro::test::runTask;
using tavro::test::runTool;
using tavro::test::spinUntil;

namespace {

using namespace std::chrono_literals;

// The same binary runs twice: once started directly, and once as the child of the first test
// below. This variable tells the runs apart, so that the outer test skips in the inner run and the
// fixture skips in the outer one.
bool inside() { return qEnvironmentVariable("TAVRO_RENDERER_NETNS") == u"inside"; }

QString tool() { return qEnvironmentVariable("TAVRO_BINARY_DIR") + QStringLiteral("/bin/beamlane-tool"); }

// Reads the whole log anew on each call, so a caller that polls sees the lines added since. A log
// that cannot be opened reads as empty and shows up as a failed expectation on its content.
QString rendererLog() {
    QFile file(qEnvironmentVariable("TAVRO_RENDERER_LOG"));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// What the renderer was last told to play ("CurrentTrackURI: ..." in its log).
QString rendererTrackUri() {
    QString last;
    // Later matches overwrite earlier ones, so after a reload the newest address wins, and a log
    // without the marker gives an empty string. The 17 is the length of the marker with its colon
    // and space.
    for (const QString& line : rendererLog().split(QLatin1Char('\n')))
        if (const qsizetype at = line.indexOf(QStringLiteral("CurrentTrackURI: ")); at >= 0)
            last = line.mid(at + 17).trimmed();
    return last;
}

}  // namespace

TEST(GmediarenderNamespace, RunsTheRendererTestsInANamespaceOfTheirOwn) {
    // The filter passed to the child already leaves this test out. The check keeps the test from
    // starting a further child when the binary is run inside the namespace without that filter.
    if (inside()) GTEST_SKIP() << "the inner run";
    if (::geteuid() != 0) TAVRO_SKIP_MISSING_TOOL() << "network namespaces of its own need root";
    // With folders given, findExecutable looks in these four and not in PATH, which for some users
    // lacks the sbin folders where system tools are installed.
    for (const char* program : {"unshare", "ip", "gmediarender", "nginx", "ffmpeg", "ffprobe"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program),
                                           {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}).isEmpty())
            TAVRO_SKIP_MISSING_TOOL() << program << " is not installed";
    QProcess child;
    // The child's output goes straight to this run's output. Only its exit code is checked below,
    // so this is where the details of an inner failure can be read.
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(qEnvironmentVariable("TAVRO_SOURCE_DIR") + QStringLiteral("/tests/support/renderer_netns.sh"),
                {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=InsideRenderer.*")});
    // The wait is for the whole inner suite, so it gets 280 s in place of Qt's default of 30 s. It
    // also returns false if the script could not be started.
    ASSERT_TRUE(child.waitForFinished(280'000));
    EXPECT_EQ(child.exitCode(), 0);
}

// Tests that need the renderer. Each test gets a new fixture, and with it a ClipServer that is
// built before SetUp runs. A skip or a failed assertion in SetUp keeps the test body from running.
class InsideRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        if (!inside()) GTEST_SKIP() << "runs inside the namespace only";
        ASSERT_TRUE(nginx.running()) << nginx.error().toStdString();
    }

    // The length is part of the name, so clips of different lengths do not share a file. The 100 s
    // clip becomes gmr-100.mp4, the name the access log is searched for below.
    QString mp4Url(int seconds) { return nginx.mp4(QStringLiteral("gmr-%1.mp4").arg(seconds), seconds); }
    QString hlsUrl(int seconds) {
        const QString name = QStringLiteral("gmr-hls-%1").arg(seconds);
        return nginx.hls(name, seconds, 4, name);
    }

    // The renderer as discovery finds it, and a connected session for it
    // whose positions land in `position`.
    std::shared_ptr<DlnaSession> connectedSession(std::chrono::milliseconds& position) {
        auto session = sessionForRenderer();
        if (!session) return nullptr;
        // Connected before the session is, so that no early report is missed. The lambda writes
        // through a reference to the caller's variable, which must outlive the session: the tests
        // declare it first, and locals are destroyed in reverse order.
        QObject::connect(session.get(), &CastSession::positionChanged, session.get(),
                         [&position](std::chrono::milliseconds p) { position = p; });
        runTask(session->connect());
        return session;
    }
    std::shared_ptr<DlnaSession> sessionForRenderer() {
        DiscoveryManager manager({new DlnaDiscoveryProvider()});
        QList<CastDevice> found;
        QObject::connect(&manager, &DiscoveryManager::devicesChanged, &manager,
                         [&](const QList<CastDevice>& devices) { found = devices; });
        manager.startDiscovery({CastProtocol::dlna});
        // The result is not needed, because an empty list after the 10 s says the same. The caller
        // then gets a null session, which the tests assert against.
        spinUntil([&] { return !found.isEmpty(); }, 10s);
        manager.stopDiscovery();
        if (found.isEmpty()) return nullptr;
        DlnaSessionOptions options;
        // The renderer sits in another namespace, where a loopback address would lead back to
        // itself. The proxy therefore has to hand out the address of this side of the veth pair.
        options.proxyAddress = [](const std::optional<QString>&) {
            return std::optional<QString>(qEnvironmentVariable("TAVRO_LOCAL_ADDRESS"));
        };
        return DlnaSession::fromDevice(found.first(), options);
    }

    ClipServer nginx;
};

TEST_F(InsideRenderer, DiscoveryListsTheRendererWithItsControlUrls) {
    const tavro::test::ToolRun run = runTool(tool(), {"discover", "4"}, 20s);
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    // The tool prints one JSON object to a line. Without trimming, the last newline would add an
    // empty entry and the count of one would not hold.
    const QList<QByteArray> lines = run.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 1) << run.out.constData();
    const QJsonObject device = QJsonDocument::fromJson(lines[0]).object();
    const QString renderer = qEnvironmentVariable("TAVRO_RENDERER");
    EXPECT_EQ(device["name"].toString(), QStringLiteral("Kitchen"));
    EXPECT_EQ(device["protocol"].toString(), QStringLiteral("dlna"));
    EXPECT_EQ(device["address"].toString() + ":" + QString::number(device["port"].toInt()), renderer);
    const QJsonObject metadata = device["metadata"].toObject();
    // The addresses must be absolute and on the renderer's own host and port. A bare path copied
    // from its device description would fail the prefix check.
    for (const char* key : {"avTransportControlUrl", "renderingControlUrl", "connectionManagerControlUrl"})
        EXPECT_TRUE(metadata[QLatin1String(key)].toString().startsWith("http://" + renderer + "/")) << key;
}

TEST_F(InsideRenderer, ToolStartsAnMp4AtNinetySecondsAndEndsIdle) {
    const QString url = mp4Url(100);
    // Starting at 90 s in a 100 s clip leaves about ten seconds to play, so the run can reach the
    // natural end, and with it the idle state, inside its 60 s.
    const tavro::test::ToolRun run =
        runTool(tool(), {"play", "dlna", qEnvironmentVariable("TAVRO_RENDERER"), url, "--start", "90"}, 60s);
    const QStringList lines = QString::fromUtf8(run.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(run.exitCode, 0) << run.out.constData() << run.err.constData();
    EXPECT_TRUE(lines.contains("connected"));
    EXPECT_TRUE(lines.contains("state playing"));
    EXPECT_EQ(lines.filter(QStringLiteral("state ")).last(), QStringLiteral("state idle"));
    // The seek waits for the renderer to play: nothing past 10 s before it,
    // then positions from 90 s on.
    qint64 highest = 0;
    // The 9 is the length of "position " with its space, so "position 95000" yields 95000, in
    // milliseconds.
    for (const QString& line : lines.filter(QStringLiteral("position "))) highest = std::max(highest, line.mid(9).toLongLong());
    // 95 000 lies between the start at 90 s and the end at 100 s. Playing from zero could not get
    // there in the 60 s allowed, so reaching it takes a seek that worked.
    EXPECT_GE(highest, 95'000) << run.out.constData();
    // The renderer's seek reached nginx as a byte range through the proxy.
    const auto ranged = [](const QStringList& lines) {
        return std::any_of(lines.begin(), lines.end(),
                           [](const QString& line) { return line.startsWith(QStringLiteral("GET /gmr-100.mp4 bytes=")); });
    };
    // nginx logs a request after its answer has gone, so the log is read until the predicate holds
    // and not just once.
    const QStringList log = nginx.accessLogOnce(ranged);
    EXPECT_TRUE(ranged(log)) << log.join('\n').toStdString();
}

TEST_F(InsideRenderer, SessionReadsPositionPausesSeeksAndStops) {
    // Minus one stands for no report yet, which differs from a reported position of zero.
    std::chrono::milliseconds position{-1};
    auto session = connectedSession(position);
    ASSERT_TRUE(session);

    CastMedia media;
    media.url = mp4Url(40);
    media.type = CastMediaType::mp4;
    // The ampersand is special in XML, the format in which DLNA carries titles, so loading works
    // only if the title is escaped.
    media.title = QStringLiteral("Forty & seconds");
    runTask(session->loadMedia(media), 30s);
    ASSERT_TRUE(spinUntil([&] { return session->state() == SessionState::playing; }, 15s));
    ASSERT_TRUE(spinUntil([&] { return position >= 2s; }, 15s)) << position.count();
    EXPECT_TRUE(rendererTrackUri().startsWith("http://" + qEnvironmentVariable("TAVRO_LOCAL_ADDRESS") + ":"))
        << rendererTrackUri().toStdString();

    runTask(session->pause());
    ASSERT_TRUE(spinUntil([&] { return session->state() == SessionState::paused; }, 5s));
    // A predicate that stays false runs the event loop for the full time. The first 1.5 s let
    // reports from before the pause arrive; over the next 2.5 s a renderer still playing would
    // move well past the 1 s allowed.
    spinUntil([] { return false; }, 1500ms);
    const auto held = position;
    spinUntil([] { return false; }, 2500ms);
    EXPECT_LT(position - held, 1s) << "a paused renderer kept advancing";

    runTask(session->play());
    ASSERT_TRUE(spinUntil([&] { return session->state() == SessionState::playing; }, 5s));
    runTask(session->seek(25s));
    // Playback was at a few seconds when paused, so 10 s of plain playing would not reach 25 s.
    // Only the seek can.
    EXPECT_TRUE(spinUntil([&] { return position >= 25s; }, 10s)) << position.count();

    runTask(session->stop());
    EXPECT_TRUE(spinUntil([&] { return session->state() == SessionState::idle; }, 5s));
    runTask(session->disconnect());
    EXPECT_EQ(session->state(), SessionState::disconnected);
    session->dispose();
}

TEST_F(InsideRenderer, HlsIsPipedAsOneStreamAndASeekReloadsItAtTheTime) {
    std::chrono::milliseconds position{-1};
    auto session = connectedSession(position);
    ASSERT_TRUE(session);

    CastMedia media;
    media.url = hlsUrl(120);
    media.type = CastMediaType::hls;
    runTask(session->loadMedia(media), 30s);
    EXPECT_TRUE(session->isPiped());
    ASSERT_TRUE(spinUntil([&] { return session->state() == SessionState::playing; }, 15s));
    // Kept for comparison: a piped stream is sought by loading another address, so a changed track
    // URI is the sign that the seek reached the renderer.
    const QString first = rendererTrackUri();
    EXPECT_TRUE(first.contains(QStringLiteral("/ts-stream/"))) << first.toStdString();
    EXPECT_TRUE(rendererLog().contains(QString::fromLatin1(DlnaContentFeatures::kPipedTransportStream)));
    ASSERT_TRUE(spinUntil([&] { return position >= 1s; }, 15s)) << position.count();

    runTask(session->seek(95'500ms), 30s);
    ASSERT_TRUE(spinUntil([&] { return rendererTrackUri() != first; }, 10s));
    // The offset travels in the address as seconds with three decimals: 95 500 ms becomes
    // t=95.500.
    EXPECT_TRUE(rendererTrackUri().endsWith(QStringLiteral("t=95.500"))) << rendererTrackUri().toStdString();
    // Positions the renderer reports for the reloaded stream count from the offset.
    EXPECT_TRUE(spinUntil([&] { return session->state() == SessionState::playing && position >= 96s; }, 20s))
        << position.count();

    runTask(session->stop());
    EXPECT_TRUE(spinUntil([&] { return session->state() == SessionState::idle; }, 5s));
    runTask(session->disconnect());
    session->dispose();
}
