// The WebDAV backend against rclone serving WebDAV: awkward names listed
// decoded and requested again, Basic authentication, ranged reads of the
// playable URL.
#include "player/core/sources/files/backend/webdav_backend.h"

#include "player/foundation/http/http_client.h"
#include "tests/support/child_server.h"
#include "tests/support/missing_tool.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavro {
namespace {

using test::runTask;

// One rclone server and one movie file are shared by the tests of this suite: SetUpTestSuite
// starts the server and fills its folder, SetUp guards each test, and TearDownTestSuite frees
// both. The tests only read the tree, so they may run in any order. What the server logs builds up
// across them, so a test that counts requests empties the log first.
class RcloneWebDavTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new test::RcloneWebDav(QStringLiteral("u"), QStringLiteral("p"));
        // Without a server there is no root to fill, and movie_ stays null. That is fine because
        // SetUp asks the same question before each test body reads movie_.
        if (!server_->running()) return;
        // The folder name mixes a non-ASCII letter, spaces, a bare "%" and parentheses, so a step
        // that encodes twice or not at all asks for a different folder.
        const QString films = server_->root() + QStringLiteral("/Films/Caf\u00e9 100% (2010)");
        QDir().mkpath(films);
        QDir().mkpath(server_->root() + QStringLiteral("/Shows"));
        QByteArray movie;
        // 251 is prime, so the bytes repeat only every 251 positions: 0, 13, 26 and so on. A range
        // that starts a little off therefore gives different bytes.
        for (int i = 0; i < 200000; ++i) movie.append(char(i * 13 % 251));
        // An unencoded "#" would start a URL fragment and cut the name to "a b ". The QFile closes
        // at the end of this function, so the bytes are on disk before the first test.
        QFile file(films + QStringLiteral("/a b #1.mkv"));
        if (file.open(QIODevice::WriteOnly)) file.write(movie);
        movie_ = new QByteArray(movie);
    }
    static void TearDownTestSuite() {
        delete server_;
        delete movie_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!server_->running()) TAVRO_SKIP_MISSING_TOOL() << server_->error().toStdString();
    }
    static std::unique_ptr<WebDavBackend> backend(const QString& password = QStringLiteral("p")) {
        // The constructor takes the password before the user. Both are QString, so swapping them
        // would still compile.
        return std::make_unique<WebDavBackend>(QUrl(server_->url() + QStringLiteral("/")), std::make_shared<HttpClient>(),
                                               password, QStringLiteral("u"));
    }

    static test::RcloneWebDav* server_;
    static QByteArray* movie_;
};

test::RcloneWebDav* RcloneWebDavTest::server_ = nullptr;
QByteArray* RcloneWebDavTest::movie_ = nullptr;

TEST_F(RcloneWebDavTest, ListsDecodedNamesAndFollowsThem) {
    auto dav = backend();
    runTask(dav->probe());
    const auto top = runTask(dav->list(QStringLiteral("/")));
    QStringList names;
    // The "/" puts the kind of entry into the compared text: a file named Films would give "Films"
    // and fail. Sorting follows because the order of a server's listing is not fixed.
    for (const auto& entry : top) names << entry.name + (entry.isDir ? QStringLiteral("/") : QString());
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Films/"), QStringLiteral("Shows/")}));

    const auto films = runTask(dav->list(QStringLiteral("/Films/")));
    ASSERT_EQ(films.size(), 1);
    EXPECT_EQ(films[0].name, QStringLiteral("Caf\u00e9 100% (2010)"));
    // The path comes from the previous listing and is not typed here, which proves that a decoded
    // path can be encoded again into one the server knows.
    const auto inner = runTask(dav->list(films[0].path));
    ASSERT_EQ(inner.size(), 1);
    EXPECT_EQ(inner[0].name, QStringLiteral("a b #1.mkv"));
    EXPECT_EQ(inner[0].size, movie_->size());
    EXPECT_FALSE(inner[0].unreadable);

    const auto stat = runTask(dav->stat(inner[0].path));
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->size, movie_->size());
    // A missing file is an empty result from stat, not a BackendFailure.
    EXPECT_EQ(runTask(dav->stat(QStringLiteral("/Films/none.mkv"))), std::nullopt);

    const PlayableFile playable = runTask(dav->playable(inner[0].path));
    QProcess curl;
    // curl makes the request on its own, with nothing but the URL and the header, as a player
    // would. The range 0-99 includes both ends, hence 100 bytes, and --fail keeps an error page
    // out of the output.
    curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("-r"), QStringLiteral("0-99"),
                                        QStringLiteral("-H"),
                                        QStringLiteral("Authorization: ") + playable.headers.value(QStringLiteral("Authorization")),
                                        playable.url});
    ASSERT_TRUE(curl.waitForFinished(30'000));
    EXPECT_EQ(curl.readAllStandardOutput(), movie_->left(100));
}

TEST_F(RcloneWebDavTest, AWrongPasswordIsUnauthorized) {
    server_->takeLog();
    try {
        runTask(backend(QStringLiteral("nope"))->list(QStringLiteral("/")));
        // Reached only if list returns. Without it a server that let the password pass would leave
        // the test green.
        ADD_FAILURE() << "accepted";
    } catch (const BackendFailure& failure) {
        EXPECT_EQ(failure.toString(), QStringLiteral("BackendUnauthorized: HTTP 401"));
    }
    // The server heard the request (and the user who sent it).
    EXPECT_EQ(test::RcloneWebDav::requestLines(server_->takeLog()).size(), 1);
}

// A server whose certificate nobody trusted is named as such, and hears
// nothing: no listing, no password. One at an https address that speaks no
// TLS is just unreachable.
TEST(RcloneWebDavTls, AnUntrustedCertificateIsNamedAndGetsNothing) {
    // Declared before the server so that it is destroyed after it: the certificate files stay in
    // place while the server runs.
    QTemporaryDir certificates;
    const auto selfSigned = test::selfSignedCertificate(certificates.path(), QStringLiteral("server"));
    if (!selfSigned) TAVRO_SKIP_MISSING_TOOL() << "openssl could not make a certificate";
    test::RcloneWebDav server(QStringLiteral("u"), QStringLiteral("p"), {.tls = selfSigned});
    if (!server.running()) TAVRO_SKIP_MISSING_TOOL() << server.error().toStdString();
    server.takeLog();
    // Turns the thrown failure into a value, and a listing that succeeds into nullopt, which the
    // ASSERT_TRUE checks below report.
    const auto failureOf = [](const QString& url) -> std::optional<BackendFailure> {
        WebDavBackend dav(QUrl(url + QStringLiteral("/")), std::make_shared<HttpClient>(), QStringLiteral("p"),
                          QStringLiteral("u"));
        try {
            runTask(dav.list(QStringLiteral("/")));
        } catch (const BackendFailure& failure) {
            return failure;
        }
        return std::nullopt;
    };
    const auto refused = failureOf(server.url());
    ASSERT_TRUE(refused) << "listed";
    EXPECT_TRUE(refused->is(BackendFailureKind::unreachable));
    EXPECT_TRUE(isUntrustedCertificate(*refused)) << refused->toString().toStdString();
    // Taken once and kept, since the same bytes are both compared and printed on failure.
    const QByteArray log = server.takeLog();
    EXPECT_EQ(test::RcloneWebDav::requestLines(log), QStringList()) << log.toStdString();

    test::NoTlsServer plain;
    const auto noTls = failureOf(QStringLiteral("https://127.0.0.1:%1").arg(plain.port()));
    ASSERT_TRUE(noTls);
    EXPECT_TRUE(noTls->is(BackendFailureKind::unreachable));
    // Both cases have the kind unreachable, so only isUntrustedCertificate tells them apart.
    EXPECT_FALSE(isUntrustedCertificate(*noTls)) << noTls->toString().toStdString();
}

}  // namespace
}  // namespace tavro
