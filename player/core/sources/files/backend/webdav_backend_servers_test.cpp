// The WebDAV backend against the WebDAV servers that run here: rclone,
// Apache's mod_dav, nginx with the dav-ext module and the npm webdav-server.
// Each lists awkward names decoded and requests them again, signs in with
// Basic, refuses a wrong password and hands out a URL that curl reads in
// ranges. Then what a server that refuses in other ways answers.
#include "player/core/sources/files/backend/webdav_backend.h"

#include "player/foundation/http/http_client.h"
#include "player/core/sources/files/backend/backend_test_support.h"
#include "tests/support/child_server.h"
#include "tests/support/dav_servers.h"
#include "tests/support/missing_tool.h"
#include "tests/support/nginx_server.h"
#include "tests/support/qt_printers.h"
#include "tests/support/run_task.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace tavro {
namespace {

using test::runTask;

const QString kUser = QStringLiteral("u");
// The space checks that the password goes into the Basic token unchanged: "u:p w" becomes
// "dTpwIHc=".
const QString kPassword = QStringLiteral("p w");

// One server of the table: where it serves from and at which address.
struct DavServer {
    // The tests own servers through unique_ptr<DavServer>. The virtual destructor makes deleting
    // through that base destroy the concrete server too.
    virtual ~DavServer() = default;
    virtual bool running() const = 0;
    virtual QString error() const = 0;
    virtual QString url() const = 0;
    virtual QString root() const = 0;
};

// Adapts a test server to DavServer without a common base of its own: Server needs running(),
// error(), url() and root(), and the constructor hands its arguments straight on. The server is
// held by value, so it lives exactly as long as the wrapper.
template <typename Server>
struct Held : DavServer {
    template <typename... Args>
    explicit Held(Args&&... args) : server(std::forward<Args>(args)...) {}
    bool running() const override { return server.running(); }
    QString error() const override { return server.error(); }
    QString url() const override { return server.url(); }
    QString root() const override { return server.root(); }
    Server server;
};

// Held does not fit here, because this server takes its account in an options struct and its url()
// wants a path.
struct NginxDav : DavServer {
    NginxDav() : server(test::NginxOptions{.davUser = kUser, .davPassword = kPassword}) {}
    bool running() const override { return server.running(); }
    QString error() const override { return server.error(); }
    QString url() const override { return server.url(QString()); }
    QString root() const override { return server.root(); }
    test::NginxServer server;
};

// One row of the parameter table. GoogleTest copies parameters, and a running server held by
// unique_ptr could not be copied, so the row carries a function that starts one.
struct Family {
    const char* name;
    std::function<std::unique_ptr<DavServer>()> start;
};

// Building the table starts nothing; each server starts when its test calls start(). The names
// become part of test names, where a hyphen is not allowed, hence "webdav_server".
const Family families[] = {
    {"rclone", [] { return std::make_unique<Held<test::RcloneWebDav>>(kUser, kPassword); }},
    {"apache", [] { return std::make_unique<Held<test::ApacheDav>>(kUser, kPassword); }},
    {"nginx", [] { return std::make_unique<NginxDav>(); }},
    {"webdav_server", [] { return std::make_unique<Held<test::NodeWebDav>>(kUser, kPassword); }},
};

// Byte i is i * 13 % 251, a pattern that repeats only every 251 bytes, so a slice read from a
// slightly wrong offset does not match.
QByteArray movieBytes() {
    QByteArray movie;
    for (int i = 0; i < 200000; ++i) movie.append(char(i * 13 % 251));
    return movie;
}

class WebDavServersTest : public ::testing::TestWithParam<Family> {};

TEST_P(WebDavServersTest, ListsDecodedNamesFollowsThemAndRefusesAWrongPassword) {
    // Each family gets a server of its own for this test, and the unique_ptr destroys it even when
    // an ASSERT leaves the body early.
    const auto server = GetParam().start();
    if (!server->running()) TAVRO_SKIP_MISSING_TOOL() << server->error().toStdString();
    const QString films = server->root() + QStringLiteral("/Films/Caf\u00e9 100% (2010)");
    QDir().mkpath(films);
    QDir().mkpath(server->root() + QStringLiteral("/Shows"));
    const QByteArray movie = movieBytes();
    QFile file(films + QStringLiteral("/a b #1.mkv"));
    // The && matters: the write runs only after the open succeeded, and a short write stops the
    // test before a wrong size could be blamed on a server.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(movie) == movie.size());
    // The QFile lives until the end of the test, so it has to be closed here; otherwise the last
    // buffered bytes might not be on disk when a server reports the size or serves a range.
    file.close();

    // The password comes before the user in this constructor, and the compiler cannot notice a
    // swap of two QStrings.
    WebDavBackend dav(QUrl(server->url() + QStringLiteral("/")), std::make_shared<HttpClient>(), kPassword, kUser);
    runTask(dav.probe());
    const auto top = runTask(dav.list(QStringLiteral("/")));
    QStringList names;
    for (const auto& entry : top) names << entry.name + (entry.isDir ? QStringLiteral("/") : QString());
    // The four servers need not list in the same order, so the names are sorted before they are
    // compared.
    names.sort();
    EXPECT_EQ(names, (QStringList{QStringLiteral("Films/"), QStringLiteral("Shows/")}));

    const auto folders = runTask(dav.list(QStringLiteral("/Films/")));
    ASSERT_EQ(folders.size(), 1);
    EXPECT_EQ(folders[0].name, QStringLiteral("Caf\u00e9 100% (2010)"));
    const auto inner = runTask(dav.list(folders[0].path));
    // One entry, not two: a PROPFIND of depth 1 also describes the folder itself, which list
    // leaves out. The check is an ASSERT because inner[0] is read next.
    ASSERT_EQ(inner.size(), 1);
    EXPECT_EQ(inner[0].name, QStringLiteral("a b #1.mkv"));
    EXPECT_EQ(inner[0].size, movie.size());
    EXPECT_FALSE(inner[0].unreadable);
    // Only the sign is checked, since the exact time depends on the run: the file was written
    // moments ago, so a date read properly lies after 1970.
    EXPECT_GT(inner[0].modified.toMSecsSinceEpoch(), 0);

    const auto stat = runTask(dav.stat(inner[0].path));
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->size, movie.size());
    EXPECT_EQ(runTask(dav.stat(QStringLiteral("/Films/none.mkv"))), std::nullopt);

    const PlayableFile playable = runTask(dav.playable(inner[0].path));
    QProcess curl;
    // The range starts inside the file on purpose. Byte 1000 is 1000 * 13 % 251 = 199 while byte 0
    // is 0, so a server that ignores the range and sends the file from its start is caught, as is
    // a wrong length.
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("-r"), QStringLiteral("1000-1099"),
                QStringLiteral("-H"),
                QStringLiteral("Authorization: ") + playable.headers.value(QStringLiteral("Authorization")), playable.url});
    ASSERT_TRUE(curl.waitForFinished(30'000));
    EXPECT_EQ(curl.readAllStandardOutput(), movie.mid(1000, 100)) << curl.readAllStandardError().toStdString();

    WebDavBackend wrong(QUrl(server->url() + QStringLiteral("/")), std::make_shared<HttpClient>(),
                        QStringLiteral("nope"), kUser);
    const BackendFailure refused = test::failureOf(wrong.list(QStringLiteral("/")));
    EXPECT_EQ(refused.toString(), QStringLiteral("BackendUnauthorized: HTTP 401"));
    // The server does offer Basic and merely refuses this password, so the failure must not carry
    // the sign-in method code.
    EXPECT_EQ(refused.code(), std::nullopt);
}

// The generator names each case after its family instead of a number, for example one ending in
// "/nginx".
INSTANTIATE_TEST_SUITE_P(Servers, WebDavServersTest, ::testing::ValuesIn(families),
                         [](const ::testing::TestParamInfo<Family>& info) { return std::string(info.param.name); });

// rclone hears a wrong password's request (and the user who sent it).
TEST(RcloneWebDavRefusal, AWrongPasswordIsHeardAndUnauthorized) {
    test::RcloneWebDav server(kUser, kPassword);
    if (!server.running()) TAVRO_SKIP_MISSING_TOOL() << server.error().toStdString();
    // Empties the log so that the count below covers only the request of this test.
    server.takeLog();
    WebDavBackend wrong(QUrl(server.url() + QStringLiteral("/")), std::make_shared<HttpClient>(), QStringLiteral("nope"),
                        kUser);
    EXPECT_EQ(test::failureOf(wrong.list(QStringLiteral("/"))).toString(), QStringLiteral("BackendUnauthorized: HTTP 401"));
    EXPECT_EQ(test::RcloneWebDav::requestLines(server.takeLog()).size(), 1);
}

// A server whose certificate nobody trusted is named as such, and hears
// nothing: no listing, no password. One at an https address that speaks no
// TLS is just unreachable.
TEST(RcloneWebDavTls, AnUntrustedCertificateIsNamedAndGetsNothing) {
    // Must outlive the server, which uses the certificate kept in this folder; being declared
    // first, it is destroyed last.
    QTemporaryDir certificates;
    const auto selfSigned = test::selfSignedCertificate(certificates.path(), QStringLiteral("server"));
    if (!selfSigned) TAVRO_SKIP_MISSING_TOOL() << "openssl could not make a certificate";
    test::RcloneWebDav server(QStringLiteral("u"), QStringLiteral("p"), {.tls = selfSigned});
    if (!server.running()) TAVRO_SKIP_MISSING_TOOL() << server.error().toStdString();
    server.takeLog();
    // Gives back the failure as a value, or nullopt when the listing went through. Each call has a
    // client of its own, so no connection carries over from one address to the next.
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
    // The kind alone would not do, because the server without TLS below gives unreachable as well.
    EXPECT_TRUE(isUntrustedCertificate(*refused)) << refused->toString().toStdString();
    const QByteArray log = server.takeLog();
    // An empty log shows that the handshake was broken off before the request, and with it the
    // Authorization header, was sent.
    EXPECT_EQ(test::RcloneWebDav::requestLines(log), QStringList()) << log.toStdString();

    test::NoTlsServer plain;
    const auto noTls = failureOf(QStringLiteral("https://127.0.0.1:%1").arg(plain.port()));
    ASSERT_TRUE(noTls);
    EXPECT_TRUE(noTls->is(BackendFailureKind::unreachable));
    EXPECT_FALSE(isUntrustedCertificate(*noTls)) << noTls->toString().toStdString();
}

// Servers that answer but cannot be used: one that asks only for Digest
// sign-in refuses even the right password, and a plain HTTP server answers
// PROPFIND with 405. Each says so in its code.
TEST(WebDavRefusals, DigestOnlyAndNoWebDavAtAll) {
    test::ApacheDav digest(kUser, kPassword, test::ApacheDav::SignIn::digest);
    if (!digest.running()) TAVRO_SKIP_MISSING_TOOL() << digest.error().toStdString();
    test::NginxServer plain;
    if (!plain.running()) TAVRO_SKIP_MISSING_TOOL() << plain.error().toStdString();

    // With a null client the backend makes its own, which this test exercises along the way.
    WebDavBackend toDigest(QUrl(digest.url() + QStringLiteral("/")), nullptr, kPassword, kUser);
    const BackendFailure method = test::failureOf(toDigest.probe());
    // The kind stays unauthorized, as for a wrong password; only the code tells that another
    // password would not help.
    EXPECT_EQ(method.kind(), BackendFailureKind::unauthorized);
    EXPECT_EQ(method.code(), QString(kWebDavSignInMethodCode));
    // The hint holds the bare scheme name, without the realm or the other parameters of the
    // challenge.
    EXPECT_EQ(method.hint(), QStringLiteral("Digest"));

    WebDavBackend toPlain(QUrl(plain.url(QStringLiteral("/"))), nullptr, QString(), QString());
    const BackendFailure notDav = test::failureOf(toPlain.probe());
    EXPECT_EQ(notDav.toString(), QStringLiteral("BackendUnreachable: HTTP 405"));
    EXPECT_EQ(notDav.code(), QString(kWebDavNotWebDavCode));
    // The status is also kept as a number, so callers need not read it out of the text.
    EXPECT_EQ(notDav.status(), 405);
}

}  // namespace
}  // namespace tavro
