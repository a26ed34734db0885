// Known secrets written through every path of the log end up nowhere: not in
// the log files, not in uploaded batches, not in crash reports.
#include "player/core/crash_reporting/crash_reporter.h"
#include "player/core/logging/file_log_store.h"
#include "player/core/logging/log_sink.h"
#include "player/core/logging/log_uploader.h"
#include "player/foundation/async/clock.h"
#include "player/foundation/gzip/gzip.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;
using test::spinUntil;

const QStringList kSecrets = {
    "hunter2-Secret",
    "tok9f8e7d6c5b4a39281706f5e4d3c2b1a0",
    "ABCD EFGH JKMN PQRS TVWX YZ01",
    "s3cr3tc00kie",
    "pa55word",
    "eyJhbGciOiJIUzI1NiJ9",
    "plexT0kenXYZ",
    "c2VjcmV0OnZhbHVl",
    "apiDashKey77",
    "passQuery88",
    "encodedKey99",
    "digestResp11",
    "xApiKey22",
    "lowerBearer33",
    "ssAt44",
    "escTail55",
    "pwJson66",
    "phrase77",
    "secKey88",
    "pin8z9x",
    "passwdSecret13",
    "oauthCode14",
    "KM7PQ3",
    "KM7PQ4",
    "KM7PQ5",
    "wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY",
    "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKE2",
    "awsSecret15/x+y",
    "privKey16",
    "smbPass17",
};

QStringList linesWithSecrets() {
    return {
        "[Auth] login body {\"username\":\"ana\",\"password\":\"hunter2-Secret\"}",
        "[Auth] password=hunter2-Secret",
        "[Http] GET https://media.example.org/Items?api_key=tok9f8e7d6c5b4a39281706f5e4d3c2b1a0&limit=5",
        "[Http] Authorization: Bearer tok9f8e7d6c5b4a39281706f5e4d3c2b1a0",
        "[Http] Authorization: Basic c2VjcmV0OnZhbHVl",
        "[Backup] recovery key ABCD EFGH JKMN PQRS TVWX YZ01 2345 6789 ABCD EFGH JKMN PQRS TV00",
        "[Http] Cookie: sessionid=s3cr3tc00kie; theme=dark",
        "[Files] opening https://alice:pa55word@nas.example.net/share/film.mkv",
        "[Auth] jwt eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJhbmEifQ.c2lnbmF0dXJlX19fX18",
        "[Plex] X-Plex-Token=plexT0kenXYZ",
        "[Plex] url http://10.0.0.2:32400/library?X-Plex-Token=plexT0kenXYZ",
        "[Sources] token: tok9f8e7d6c5b4a39281706f5e4d3c2b1a0",
        "[Hls] segment /hls/tok9f8e7d6c5b4a39281706f5e4d3c2b1a0/seg1.ts",
        "[Http] GET https://h.example/a?api-key=apiDashKey77&page=2",
        "[Http] POST https://h.example/login?user=ana&pass=passQuery88",
        "[Auth] redirect https://h.example/cb?next=https%3A%2F%2Fh.example%2F%3Fapi_key%3DencodedKey99%26x%3D1",
        "[Http] Authorization: Digest username=\"ana\", realm=\"r\", response=\"digestResp11\"",
        "[Http] X-Api-Key: xApiKey22",
        "[Http] sent bearer lowerBearer33",
        "[Files] opening https://bob:p@ssAt44@nas.example.net/share",
        "[Auth] body {\"password\":\"ab\\\"escTail55\"}",
        "[Auth] body {\"Pw\":\"pwJson66\"}",
        "[Backup] body {\"passphrase\":\"phrase77\"}",
        "[S3] body {\"secretKey\":\"secKey88\"}",
        "[Lock] body {\"pin\":\"pin8z9x\"}",
        "[Auth] passwd: passwdSecret13",
        "[Auth] callback /cb?code=oauthCode14&state=1",
        "[Pairing] qr {\"node_addr\":{\"id\":\"n1\"},\"claim_code\":\"KM7PQ3\"}",
        "[Pairing] claimCode=KM7PQ4",
        "[Pairing] pairingCode: KM7PQ5",
        "[S3] signing with wJalrXUtnFEMI/K7MDENG+bPxRfiCYEXAMPLEKEY",
        "[S3] aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKE2",
        "[S3] body {\"accessKeyId\":\"AKIA1\",\"secretAccessKey\":\"awsSecret15/x+y\"}",
        "[Peer] body {\"privateKey\":\"privKey16\"}",
        "[Smb] smbclient //nas/share -U ana%smbPass17 -c ls",
    };
}

// What the log sink hands on to the handler that was installed before it:
// standard error in the application.
QStringList& consoleLines() {
    static QStringList lines;
    return lines;
}

void expectClean(const QString& where, const QByteArray& bytes) {
    for (const QString& secret : kSecrets)
        EXPECT_FALSE(bytes.contains(secret.toUtf8())) << where.toStdString() << " leaks " << secret.toStdString();
}

TEST(LoggingLeak, SecretsReachNoFileAndNoUpload) {
    test::FakeHttpServer relay;
    ASSERT_TRUE(relay.start());
    relay.on("POST", "/player-logs", test::FakeResponse::json({{"code", "R-7"}}, 201));
    relay.on("POST", "/crashes/report", test::FakeResponse::text({}, 201));

    QTemporaryDir dir;
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& line) { consoleLines() << line; });
    LogSink* sink = LogSink::install();
    auto store = runTask(FileLogStore::open(dir.path(), sink->sessionId(), {}));
    sink->attach(store.get());

    // Every path into the log.
    for (const QString& line : linesWithSecrets()) qInfo().noquote() << line;
    for (const QString& line : linesWithSecrets()) qWarning().noquote() << line;
    // Quoted, as QDebug writes a QString: its quotes escaped.
    for (const QString& line : linesWithSecrets()) qInfo() << line;
    sink->recordError(QStringLiteral("request failed: password=hunter2-Secret"),
                      QStringLiteral("#0 f (https://alice:pa55word@nas.example.net/x:3)"));
    for (const QString& line : linesWithSecrets()) {
        nlohmann::ordered_json event{{"l", "warn"}, {"target", "tavro_p2p::smb"}, {"msg", line.toStdString()}};
        sink->recordNativeEvent(QString::fromStdString(event.dump()));
    }

    const RelayPost post = defaultRelayPost(TimerFactory::system());
    LogUploader uploader(post, relay.url("/player-logs"), store.get(), sink->sessionId(),
                         []() -> QCoro::Task<LogUploadMeta> { co_return LogUploadMeta{"d", "n", "linux", "os", "1", "1"}; },
                         Clock::system(), TimerFactory::system());
    EXPECT_EQ(runTask(uploader.sendReport(QStringLiteral("note with token=tok9f8e7d6c5b4a39281706f5e4d3c2b1a0"))), "R-7");

    CrashReporter reporter(post, relay.url("/crashes/report"), true,
                           []() -> QCoro::Task<CrashAppContext> { co_return CrashAppContext{"1", "1", "linux", "os", "prod"}; },
                           []() -> QCoro::Task<bool> { co_return true; }, Clock::system(), TimerFactory::system());
    // At most ten reports a minute get through: the lines go in ten groups.
    const QStringList lines = linesWithSecrets();
    for (int group = 0; group < 10; ++group) {
        QStringList chosen;
        for (int i = group; i < lines.size(); i += 10) chosen << lines[i];
        const QString message = chosen.join(QLatin1Char('\n'));
        runTask(reporter.report("E", message, QStringLiteral("#0 f (/home/ana/src/%1.cpp:1)").arg(qHash(message)),
                                CrashCapture::zone));
    }
    ASSERT_TRUE(spinUntil([&] { return relay.count("/crashes/report") == 10; }));

    runTask(store->flush());
    int files = 0;
    for (const QString& name : QDir(dir.path()).entryList({"*.ndjson"}, QDir::Files)) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        EXPECT_TRUE(bytes.contains("[REDACTED]"));
        expectClean(name, bytes);
        ++files;
    }
    EXPECT_GE(files, 1);
    ASSERT_GE(relay.count("/player-logs"), 1);
    for (const auto& request : relay.requests("/player-logs")) {
        expectClean(QStringLiteral("log upload"), gzipDecode(request.body));
    }
    for (const auto& request : relay.requests("/crashes/report")) {
        EXPECT_EQ(request.headers.value("content-type"), "application/json");
        expectClean(QStringLiteral("crash report"), request.body);
    }
    ASSERT_FALSE(consoleLines().isEmpty());
    EXPECT_TRUE(consoleLines().join(QLatin1Char('\n')).contains(QStringLiteral("[REDACTED]")));
    expectClean(QStringLiteral("console"), consoleLines().join(QLatin1Char('\n')).toUtf8());
}

}  // namespace
}  // namespace tavro
