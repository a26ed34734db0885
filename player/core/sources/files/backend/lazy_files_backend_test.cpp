// The lazy S3 and WebDAV backends: one shared build, credentials read again
// after a refusal or a failed build, never after other failures.
#include "player/core/sources/files/backend/lazy_files_backend.h"

#include "player/foundation/async/completer.h"
#include "player/foundation/http/http_client.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/support/log_capture.h"
#include "player/core/sources/files/backend/backend_test_support.h"
#include "tests/support/run_task.h"
#include "tests/support/task_probe.h"

#include "tests/support/qt_printers.h"

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::FakeHttpServer;
using test::FakeResponse;
using test::failureOf;
using test::runTask;

// Stored credentials that a test changes, with a count of reads and an
// optional gate that holds reads back.
struct Storage {
    // Empty stands for an account with no stored credentials.
    std::optional<QString> token;
    int reads = 0;
    std::optional<Completer> gate;

    // The returned function points at this Storage, which must outlive every backend that uses it.
    // The fixture holds it as a member, so it outlasts backends local to a test.
    LazyFilesBackend::LoadCredentials loader() {
        return [this]() -> QCoro::Task<std::optional<QString>> {
            // Counted before the gate, so a read that is still held back already shows in the
            // count.
            ++reads;
            if (gate) co_await gate->future();
            // The token is looked up after the gate opens, so a held read returns the value
            // current at that moment.
            co_return std::optional<QString>(token);
        };
    }
};

// A multistatus answer whose single entry is the folder /dav/ itself, marked as a collection.
const QByteArray kFolder =
    R"(<d:multistatus xmlns:d="DAV:"><d:response><d:href>/dav/</d:href><d:propstat><d:prop><d:resourcetype><d:collection/></d:resourcetype></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response></d:multistatus>)";

class LazyBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.start());
        // The handler path ends in a slash although the connection and the paths given to list do
        // not.
        server.on("PROPFIND", "/dav/", FakeResponse{207, {}, kFolder});
    }
    LazyWebDavBackend webdav() {
        return LazyWebDavBackend(QUrl(server.origin() + QStringLiteral("/dav")), storage.loader(),
                                 std::make_shared<HttpClient>());
    }
    FakeHttpServer server;
    Storage storage;
};

// The gate keeps the first read pending while the second call starts, so both calls wait on the
// same build. Without it the first build could finish early and the test would not show sharing.
TEST_F(LazyBackendTest, ConcurrentCallsShareOneBuild) {
    storage.token = QStringLiteral(R"({"user":"u","password":"p"})");
    storage.gate = Completer();
    auto backend = webdav();
    auto first = test::startTask(backend.probe());
    auto second = test::startTask(backend.list(QStringLiteral("/dav")));
    storage.gate->complete();
    test::spinUntil([&] { return first->done && second->done; });
    EXPECT_FALSE(first->failed());
    EXPECT_FALSE(second->failed());
    EXPECT_EQ(storage.reads, 1);
    // The gate is already complete, so another read would pass through and raise the count to 2.
    runTask(backend.probe());
    EXPECT_EQ(storage.reads, 1);  // built once, reused
}

// Each failed build is dropped, so each probe reads again: two reads without a token, a third for
// the unreadable one and a fourth that succeeds.
TEST_F(LazyBackendTest, MissingAndUnreadableCredentials) {
    auto backend = webdav();
    EXPECT_EQ(failureOf(backend.probe()).toString(), QStringLiteral("BackendUnauthorized: no credentials"));
    EXPECT_EQ(failureOf(backend.probe()).toString(), QStringLiteral("BackendUnauthorized: no credentials"));
    EXPECT_EQ(storage.reads, 2);

    storage.token = QStringLiteral("{}");
    test::LogCapture log;
    EXPECT_EQ(failureOf(backend.probe()).toString(), QStringLiteral("BackendUnauthorized: unreadable credentials"));
    EXPECT_TRUE(log.joined().contains(QStringLiteral("[FilesSource] Unreadable WebDAV credentials: Not WebDAV credentials")));
    // The stored text must stay out of the log even when it cannot be parsed.
    EXPECT_FALSE(log.joined().contains(QStringLiteral("{}")));

    storage.token = QStringLiteral(R"({"user":"u","password":"p"})");
    runTask(backend.probe());
    EXPECT_EQ(storage.reads, 4);
}

TEST_F(LazyBackendTest, OnlyARefusalDropsTheBuiltBackend) {
    storage.token = QStringLiteral(R"({"user":"u","password":"p"})");
    auto backend = webdav();
    runTask(backend.probe());
    ASSERT_EQ(storage.reads, 1);

    // Both failures come from the built backend but are not unauthorized, so the probe after them
    // still runs on the first build and the count stays at 1.
    server.on("PROPFIND", "/dav/gone/", FakeResponse{404, {}, {}});
    server.on("PROPFIND", "/dav/broken/", FakeResponse{500, {}, {}});
    EXPECT_EQ(failureOf(backend.list(QStringLiteral("/dav/gone"))).kind(), BackendFailureKind::notFound);
    EXPECT_EQ(failureOf(backend.list(QStringLiteral("/dav/broken"))).kind(), BackendFailureKind::unreachable);
    runTask(backend.probe());
    EXPECT_EQ(storage.reads, 1);

    // The 401 drops the backend, yet the refused call itself is not retried: it fails, and only
    // the next probe builds again with a second read.
    server.on("PROPFIND", "/dav/", FakeResponse{401, {}, {}});
    EXPECT_EQ(failureOf(backend.probe()).kind(), BackendFailureKind::unauthorized);
    server.on("PROPFIND", "/dav/", FakeResponse{207, {}, kFolder});
    runTask(backend.probe());
    EXPECT_EQ(storage.reads, 2);  // read again after the refusal
}

// The credentials are well formed, so the failure comes from the connection alone. It is raised
// before an S3Backend exists, and the second probe repeats the build and fails alike. The null
// client makes the constructor create its own.
TEST_F(LazyBackendTest, S3ConnectionThatDoesNotParse) {
    storage.token = QStringLiteral(R"({"accessKeyId":"a","secretAccessKey":"b"})");
    LazyS3Backend backend(QUrl(QStringLiteral("s3+https://h/bucket/?style=path")), storage.loader(), nullptr);
    EXPECT_EQ(failureOf(backend.probe()).toString(), QStringLiteral("BackendUnreachable: not an S3 connection"));
    EXPECT_EQ(failureOf(backend.probe()).toString(), QStringLiteral("BackendUnreachable: not an S3 connection"));
}

}  // namespace
}  // namespace tavro
