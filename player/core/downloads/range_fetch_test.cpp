#include "player/core/downloads/range_fetch.h"

#include "player/foundation/async/spawn.h"
#include "player/foundation/boxes/box_exception.h"
#include "player/foundation/http/http_file_response.h"
#include "player/foundation/http/http_server.h"

#include "tests/fakes/fake_http_server.h"
#include "tests/support/missing_tool.h"
#include "tests/support/nginx_server.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tavro;
using namespace tavro::test;

namespace {

QByteArray pattern(qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i) bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

struct Fetch {
    std::optional<RangeFetchResult> result;
    std::exception_ptr error;
    std::vector<qint64> progress;
};

Fetch fetch(HttpClient& client, const QString& path, qint64 offset, const QString& url,
            std::shared_ptr<HttpCancellation> cancel = std::make_shared<HttpCancellation>(),
            std::function<void(qint64)> onChunk = {}) {
    Fetch out;
    RangeProgress progress = [&out, onChunk](qint64 held, std::optional<qint64>) -> QCoro::Task<void> {
        out.progress.push_back(held);
        if (onChunk) onChunk(held);
        co_return;
    };
    QMap<QString, QString> headers{{QStringLiteral("X-Token"), QStringLiteral("t")}};
    try {
        out.result = runTask(fetchRange(client, cancel, path, offset, headers, progress, url));
    } catch (...) {
        out.error = std::current_exception();
    }
    return out;
}

template <typename E>
std::optional<E> failureOf(const Fetch& f) {
    if (!f.error) return std::nullopt;
    try {
        std::rethrow_exception(f.error);
    } catch (const E& e) {
        return e;
    } catch (...) {
    }
    return std::nullopt;
}

class RangeFetchNginx : public testing::Test {
protected:
    static constexpr qint64 size = 1000;
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("movie.mp4"));
    }
    QTemporaryDir dir;
    QString path;
    HttpClient client;
};

// One request per row against nginx, with the local file holding the first
// `held` bytes of the served file (or junk that must be replaced).
TEST_F(RangeFetchNginx, ResumesAppendsOrRewritesByTheAnswer) {
    const QByteArray served = pattern(size);
    struct Row {
        const char* name;
        bool ignoreRanges;
        qint64 held;
        RangeFetchResult expected;
        const char* rangeLogged;
    };
    const Row rows[] = {
        {"from zero: no range, whole file", false, 0, {1000, 200, 1000}, "-"},
        {"from 500: 206 appended", false, 500, {1000, 206, 1000}, "bytes=500-"},
        {"ranges ignored: 200 rewrites", true, 500, {1000, 200, 1000}, "bytes=500-"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NginxServer nginx(NginxOptions{{}, row.ignoreRanges});
        if (!nginx.running()) TAVRO_SKIP_MISSING_TOOL() << nginx.error().toStdString();
        writeFile(nginx.root() + QStringLiteral("/movie.mp4"), served);
        // A new file each row: the version the last row's fetch stored with
        // its file would otherwise be sent as If-Range, and it matches
        // nginx's tag only when both rows fall in the same second.
        QFile::remove(path);
        // Junk past the held part shows a rewrite really starts over.
        writeFile(path, row.ignoreRanges ? QByteArray(row.held, 'x') : served.left(row.held));
        const Fetch f = fetch(client, path, row.held, nginx.url(QStringLiteral("/movie.mp4")));
        ASSERT_FALSE(f.error) << describeException(f.error).toStdString();
        EXPECT_EQ(*f.result, row.expected);
        EXPECT_EQ(readFile(path), served);
        EXPECT_EQ(f.progress.back(), 1000);
        const QStringList log = nginx.accessLogOnce([](const QStringList& lines) { return !lines.isEmpty(); });
        EXPECT_EQ(log, QStringList{QStringLiteral("GET /movie.mp4 ") + QLatin1String(row.rangeLogged)});
    }
}

// A file served under `path` with a given modification time (a new version
// of the same size must differ in its validators).
void serveVersion(const QString& path, const QByteArray& bytes, qint64 secondsAgo) {
    writeFile(path, bytes);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-secondsAgo), QFileDevice::FileModificationTime));
}

// Resuming sends the validator of the answer the held bytes came from (kept
// with the file): the rest is appended while the server's file is the same,
// and a file changed on the server is fetched whole again rather than
// spliced. Against nginx and App's own file server.
TEST_F(RangeFetchNginx, AResumeAsksForTheVersionItHolds) {
    NginxServer nginx;
    if (!nginx.running()) TAVRO_SKIP_MISSING_TOOL() << nginx.error().toStdString();
    QTemporaryDir appRoot;
    HttpServer app;
    ASSERT_TRUE(app.listen());
    const QString appFile = appRoot.filePath(QStringLiteral("movie.mp4"));
    app.route("/movie.mp4", [appFile](HttpResponderPtr r) -> QCoro::Task<void> { co_await serveFile(r, appFile); });
    const std::pair<QString, QString> servers[] = {
        {nginx.root() + QStringLiteral("/movie.mp4"), nginx.url(QStringLiteral("/movie.mp4"))},
        {appFile, QStringLiteral("http://127.0.0.1:%1/movie.mp4").arg(app.serverPort())},
    };
    const QByteArray first = pattern(size);
    const QByteArray second = QByteArray(first).replace(char(7), char(8)).replace(char(0), char(1));
    ASSERT_NE(first, second);
    for (const auto& [served, url] : servers) {
        SCOPED_TRACE(url.toStdString());
        QFile::remove(path);
        serveVersion(served, first, 100);
        Fetch f = fetch(client, path, 0, url);
        ASSERT_FALSE(f.error) << describeException(f.error).toStdString();
        const QByteArray held = heldVersionOf(path);
        if (held.isEmpty()) TAVRO_SKIP_MISSING_TOOL() << "no extended attributes where the test writes";

        // Cut off half-way; the server's file unchanged: the rest is appended.
        writeFile(path, first.left(500));
        f = fetch(client, path, 500, url);
        ASSERT_FALSE(f.error) << describeException(f.error).toStdString();
        EXPECT_EQ(f.result->statusCode, 206);
        EXPECT_EQ(readFile(path), first);
        EXPECT_EQ(heldVersionOf(path), held);

        // Cut off again, and the server's file replaced meanwhile: the new
        // file whole, never its second half after the old first half.
        writeFile(path, first.left(500));
        serveVersion(served, second, 50);
        f = fetch(client, path, 500, url);
        ASSERT_FALSE(f.error) << describeException(f.error).toStdString();
        EXPECT_EQ(f.result->statusCode, 200);
        EXPECT_EQ(readFile(path), second);
        EXPECT_NE(heldVersionOf(path), held);
    }
}

TEST_F(RangeFetchNginx, A416IsCompleteOnlyWhenTheServerSizeIsTheSizeHeld) {
    NginxServer nginx;
    if (!nginx.running()) TAVRO_SKIP_MISSING_TOOL() << nginx.error().toStdString();
    const QByteArray served = pattern(size);
    writeFile(nginx.root() + QStringLiteral("/movie.mp4"), served);
    const QString url = nginx.url(QStringLiteral("/movie.mp4"));

    writeFile(path, served);
    const Fetch atEnd = fetch(client, path, size, url);
    const auto failure = failureOf<HttpFailure>(atEnd);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status(), 416);
    EXPECT_EQ(readFile(path), served) << "the file was touched";

    // More bytes held than the server has: the file is not this one.
    writeFile(path, served + "extra");
    const Fetch past = fetch(client, path, size + 5, url);
    ASSERT_TRUE(failureOf<RangeMismatch>(past));
    EXPECT_EQ(readFile(path).size(), size + 5);
}

TEST_F(RangeFetchNginx, AFailedRequestLeavesTheFileAlone) {
    NginxServer nginx;
    if (!nginx.running()) TAVRO_SKIP_MISSING_TOOL() << nginx.error().toStdString();
    writeFile(path, "kept");
    const Fetch missing = fetch(client, path, 4, nginx.url(QStringLiteral("/absent.mp4")));
    const auto failure = failureOf<HttpFailure>(missing);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->status(), 404);
    EXPECT_FALSE(isTransportError(*failure));
    EXPECT_EQ(readFile(path), "kept");
}

// Scripted answers nginx does not give.
class RangeFetchScripted : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("movie.mp4"));
    }
    QTemporaryDir dir;
    QString path;
    FakeHttpServer server;
    HttpClient client;
};

QCoro::Task<void> cutAfter(HttpResponderPtr r, QByteArray body, qint64 announced) {
    r->writeHead(200, {}, announced);
    co_await r->write(body);
    // Ending short of the announced length closes the connection once the
    // queued bytes went out (dropping it at once could lose them first).
    r->end();
}

QCoro::Task<void> answer206(HttpResponderPtr r, QByteArray contentRange, QByteArray body) {
    r->writeHead(206, HttpHeaders{{"Content-Range", contentRange}}, body.size());
    co_await r->write(body);
    r->end();
}

QCoro::Task<void> chunkedBody(HttpResponderPtr r, QByteArray body) {
    r->writeHead(200, {}, std::nullopt);
    co_await r->write(body);
    r->end();
}

TEST_F(RangeFetchScripted, ACutBodyKeepsWhatArrivedAndFailsAsALostConnection) {
    const QByteArray part = pattern(3 * 1024 * 1024);
    server.onRaw("GET", "/movie.mp4", [part](HttpResponderPtr r) {
        const qint64 announced = 8 * 1024 * 1024;
        return cutAfter(r, part, announced);
    });
    const Fetch f = fetch(client, path, 0, server.url(QStringLiteral("/movie.mp4")).toString());
    const auto failure = failureOf<HttpFailure>(f);
    ASSERT_TRUE(failure) << describeException(f.error).toStdString();
    EXPECT_TRUE(failure->message().startsWith(QStringLiteral("Connection lost ("))) << failure->message().toStdString();
    EXPECT_TRUE(isTransportError(*failure));
    EXPECT_EQ(readFile(path), part);
    EXPECT_EQ(server.requests().front().headers.value("Accept-Encoding"), QByteArray("identity"));
}

// A disk with no room (the kernel's /dev/full refuses every write with
// ENOSPC) is said as such, not as a connection to take up again.
TEST_F(RangeFetchScripted, AFullDiskIsNotALostConnection) {
    if (!QFile::exists(QStringLiteral("/dev/full"))) TAVRO_SKIP_MISSING_TOOL() << "no /dev/full here";
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), path));
    const QByteArray body = pattern(2 * 1024 * 1024);
    server.onRaw("GET", "/movie.mp4", [body](HttpResponderPtr r) { return chunkedBody(r, body); });
    const Fetch f = fetch(client, path, 0, server.url(QStringLiteral("/movie.mp4")).toString());
    ASSERT_TRUE(f.error);
    EXPECT_TRUE(isDiskFullError(f.error)) << describeException(f.error).toStdString();
    EXPECT_FALSE(failureOf<HttpFailure>(f));
}

TEST_F(RangeFetchScripted, AnUnknownLengthLeavesTheTotalOpen) {
    const QByteArray body = pattern(5000);
    server.onRaw("GET", "/movie.mp4", [body](HttpResponderPtr r) { return chunkedBody(r, body); });
    const Fetch f = fetch(client, path, 0, server.url(QStringLiteral("/movie.mp4")).toString());
    ASSERT_FALSE(f.error);
    EXPECT_EQ(*f.result, (RangeFetchResult{5000, 200, std::nullopt}));
}

QCoro::Task<void> answer206Without(HttpResponderPtr r, QByteArray body) {
    r->writeHead(206, {}, body.size());
    co_await r->write(body);
    r->end();
}

// A resume answered 206 is appended only where its Content-Range says it
// starts. A server that restarts the body from byte 0 without saying so (no
// Content-Range, or one that cannot be read, or a body longer than its
// range) is asked again without a range and the file rewritten whole: the
// held bytes are never followed by the whole body again.
TEST_F(RangeFetchScripted, A206IsAppendedOnlyWhereItStarts) {
    const QByteArray whole = pattern(1000);
    const QString url = server.url(QStringLiteral("/movie.mp4")).toString();
    struct Row {
        const char* name;
        std::optional<QByteArray> contentRange;
        QByteArray body;
        bool mismatch;
        QByteArray file;
        int requests;
    };
    const Row rows[] = {
        {"starts at the offset", "bytes 500-999/1000", whole.mid(500), false, whole, 1},
        {"unit in capitals", "BYTES 500-999/1000", whole.mid(500), false, whole, 1},
        {"unknown total", "bytes 500-999/*", whole.mid(500), false, whole, 1},
        {"starts at zero: rewritten", "bytes 0-999/1000", whole, false, whole, 1},
        {"starts elsewhere: refused", "bytes 400-999/1000", whole.mid(400), true, whole.left(500), 1},
        {"no Content-Range: fetched again", std::nullopt, whole, false, whole, 2},
        {"not numbers: fetched again", "bytes x-y/z", whole, false, whole, 2},
        {"no range at all: fetched again", "bytes */*", whole, false, whole, 2},
        {"ends before it starts: fetched again", "bytes 999-500/1000", whole, false, whole, 2},
        {"total below the range: fetched again", "bytes 500-999/700", whole, false, whole, 2},
        {"20-digit total: fetched again", "bytes 500-999/18446744073709551615", whole, false, whole, 2},
        {"body longer than the range: fetched again", "bytes 500-999/1000", whole, false, whole, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QFile::remove(path);
        writeFile(path, whole.left(500));
        server.clearRequests();
        server.onRaw("GET", "/movie.mp4", [cr = row.contentRange, body = row.body](HttpResponderPtr r) {
            return cr ? answer206(r, *cr, body) : answer206Without(r, body);
        });
        const Fetch f = fetch(client, path, 500, url);
        EXPECT_EQ(bool(failureOf<RangeMismatch>(f)), row.mismatch);
        if (!row.mismatch) {
            ASSERT_FALSE(f.error) << describeException(f.error).toStdString();
            EXPECT_EQ(f.result->heldBytes, 1000);
        }
        EXPECT_EQ(readFile(path), row.file);
        const auto requests = server.requests();
        ASSERT_EQ(int(requests.size()), row.requests);
        EXPECT_EQ(requests.front().headers.value("Range"), QByteArray("bytes=500-"));
        // Asked again from the start: no range, no If-Range.
        if (row.requests == 2) {
            EXPECT_FALSE(requests.back().headers.value("Range"));
            EXPECT_FALSE(requests.back().headers.value("If-Range"));
        }
    }
}

QCoro::Task<void> slowBody(HttpResponderPtr r, QByteArray body) {
    r->writeHead(200, {}, body.size() * 4);
    for (int i = 0; i < 4 && !r->isClientGone(); ++i) {
        co_await r->write(body);
        co_await TimerFactory::system().sleep(std::chrono::milliseconds(50));
    }
    r->end();
}

TEST_F(RangeFetchScripted, CancellingKeepsWhatArrivedAndWritesNothingAfter) {
    const QByteArray piece = pattern(64 * 1024);
    server.onRaw("GET", "/movie.mp4", [piece](HttpResponderPtr r) { return slowBody(r, piece); });
    auto cancel = std::make_shared<HttpCancellation>();
    qint64 heldAtCancel = -1;
    const Fetch f = fetch(client, path, 0, server.url(QStringLiteral("/movie.mp4")).toString(), cancel,
                          [&](qint64 held) {
                              if (heldAtCancel < 0) {
                                  heldAtCancel = held;
                                  cancel->cancel();
                              }
                          });
    const auto failure = failureOf<HttpFailure>(f);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), HttpFailureKind::cancelled);
    EXPECT_EQ(f.progress.size(), 1u);
    EXPECT_EQ(QFile(path).size(), heldAtCancel);
}

TEST(StripUrlQueries, CutsTheQueriesOfWebUrlsOnly) {
    const std::pair<const char*, const char*> rows[] = {
        {"GET https://h.example/a/b?token=1&x=2 failed", "GET https://h.example/a/b failed"},
        {"see (http://h/f?k=v) and 'https://h/g?a=b'", "see (http://h/f) and 'https://h/g'"},
        {"ftp://h/f?k=v stays", "ftp://h/f?k=v stays"},
        {"no url here?", "no url here?"},
        {"end http://h/p?q", "end http://h/p"},
    };
    for (const auto& [in, out] : rows) EXPECT_EQ(stripUrlQueries(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

TEST(DownloadFailureKinds, TransportErrorsAreFailuresWithoutAnAnswer) {
    EXPECT_TRUE(isTransportError(HttpFailure(HttpFailureKind::unreachable, QStringLiteral("refused"))));
    EXPECT_TRUE(isTransportError(HttpFailure(HttpFailureKind::timeout, QStringLiteral("slow"))));
    EXPECT_FALSE(isTransportError(HttpFailure(HttpFailureKind::httpStatus, QStringLiteral("HTTP 500"), 500)));
    EXPECT_FALSE(isTransportError(HttpFailure(HttpFailureKind::tls, QStringLiteral("bad cert"))));
    EXPECT_FALSE(isTransportError(HttpFailure(HttpFailureKind::cancelled, QStringLiteral("cancelled"))));
    EXPECT_EQ(downloadFailureKindName(HttpFailureKind::unreachable), QStringLiteral("connectionError"));
    EXPECT_EQ(downloadFailureKindName(HttpFailureKind::unreadableBody), QStringLiteral("unknown"));
}

}  // namespace

