// The libmpv player fetching over TLS from nginx on 127.0.0.1: whatever the
// engine fetches (the stream, the target of a redirect, a playlist's
// segments) is refused unless the server's certificate verifies against the
// system's trust store and it speaks TLS 1.2 or newer with forward secrecy
// (as the application's own client, asked the same), nothing goes from https
// down to plain http, and nothing reaches a refused server. The trusted
// authority is one that tests/support/trusted_ca.sh puts into the trust
// store of a mount namespace of this test's own.
#include "player/core/player/engine/mpv_player.h"
#include "player/foundation/http/http_client.h"

#include "tests/support/media_fixtures.h"
#include "tests/support/missing_tool.h"
#include "tests/support/namespace_run.h"
#include "tests/support/nginx_server.h"
#include "tests/support/run_task.h"
#include "tests/support/test_certificates.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace tavro {
namespace {

using namespace std::chrono_literals;
using test::runTask;
using test::spinUntil;

// Sent as the whole value of the Authorization header. The playback test looks for these same
// bytes at the end of a logged request line.
const QByteArray kCredential = "Basic ZGVlOnB3LWxpYnJhcnk=";

// Starts this same executable again inside the namespace with a filter that picks the MpvTlsInside
// tests, and passes when that run exits with 0. A failure inside therefore shows up here as a
// non-zero code.
TEST(MpvTls, VerifiesServersAgainstTheSystemsTrustStore) {
    if (auto missing = test::missingTrustedCaTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(test::runSelfInNamespace(QStringLiteral("trusted_ca.sh"), QStringLiteral("MpvTlsInside.*")), 0);
}

// Holds two authorities: `ca`, which the namespace's trust store knows, and `rogue`, made anew for
// each test and not added to that store. The servers are locals of the test bodies, so they are
// gone by the time TearDown disposes of the players.
class MpvTlsInside : public ::testing::Test {
protected:
    // A skip or a failed assertion here keeps the test body from running, but googletest still
    // calls TearDown, which then finds `players` empty.
    void SetUp() override {
        ca = test::TestCa::trusted();
        if (!ca) GTEST_SKIP() << "runs inside trusted_ca.sh (MpvTls.*)";
        if (auto missing = test::MediaFixtures::missingTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
        ASSERT_TRUE(QFile::copy(test::MediaFixtures::tracksClip(), media.filePath(QStringLiteral("clip.mkv"))));
        hlsFolder = test::MediaFixtures::shortHls();
        // Turns any non-fatal failure recorded while the HLS fixture was made into a fatal one, so
        // no test starts without its stream.
        ASSERT_FALSE(HasFailure());
        rogue = test::TestCa::make(certificates.path(), QStringLiteral("An authority nobody trusts"));
        ASSERT_TRUE(rogue);
    }
    // Waits for each player's disposal to finish before the fixture's members, the temporary
    // folders among them, are destroyed.
    void TearDown() override {
        for (auto& p : players) runTask(p->dispose());
    }

    // nginx over TLS with this certificate, serving the clip and the HLS
    // stream, logging each request's Authorization.
    std::unique_ptr<test::NginxServer> origin(const std::optional<test::CertificateFiles>& certificate,
                                              test::NginxOptions options = {}) {
        // This function returns a value, so it cannot use the ASSERT macros, which need a void
        // function. Its checks only record failures, and callers follow up with
        // ASSERT_FALSE(HasFailure()) before relying on the server. The four options set here
        // override the caller's; protocols, ciphers and redirects pass through untouched.
        EXPECT_TRUE(certificate) << "openssl could not make the certificate";
        options.tls = certificate;
        options.loggedHeader = QStringLiteral("Authorization");
        options.hlsTypesWithGzip = true;
        auto server = std::make_unique<test::NginxServer>(options);
        if (!server->running()) ADD_FAILURE() << "nginx: " << server->error().toStdString();
        EXPECT_TRUE(server->addFiles(media.path()));
        EXPECT_TRUE(server->addFiles(hlsFolder, QStringLiteral("hls")));
        return server;
    }
    // Players go through here so that TearDown can dispose of them, even when an assertion ends
    // the test early.
    std::shared_ptr<MpvPlayer> make() {
        auto player = MpvPlayer::create({});
        // mpv's null audio output needs no sound device yet keeps playback time moving, which the
        // position checks depend on. It is set before any media is opened.
        runTask(player->setProperty(QStringLiteral("ao"), QStringLiteral("null")));
        players.push_back(player);
        return player;
    }
    // Opens the URL with the credential (none when `credential` is false);
    // the errors the player reported.
    QStringList openWithCredential(MpvPlayer& player, const QString& url, bool credential = true) {
        // The spy records only signals emitted after its construction, so it has to exist before
        // open() starts. It also ends with this function: errors raised later, for instance after
        // play(), are not in the returned list.
        QSignalSpy errors(&player, &VideoPlayer::error);
        QMap<QString, QString> headers;
        if (credential) headers.insert(QStringLiteral("Authorization"), QString::fromLatin1(kCredential));
        runTask(player.open(Media{url, headers}));
        QStringList texts;
        for (const auto& e : errors) texts << e.at(0).toString();
        return texts;
    }

    // Empty outside the namespace, which is what SetUp uses to decide whether to skip.
    std::optional<test::TestCa> ca;
    std::optional<test::TestCa> rogue;
    QTemporaryDir certificates;
    QTemporaryDir media;
    QString hlsFolder;
    std::vector<std::shared_ptr<MpvPlayer>> players;
};

TEST_F(MpvTlsInside, RefusesWhatTheSystemDoesNotTrustAndSendsItNothing) {
    const QString dir = certificates.path();
    // Issued for the right address, so the unknown issuer is the only thing wrong with it.
    // `otherName` below is the reverse: a trusted issuer, but a name that does not match
    // 127.0.0.1.
    const auto unknownIssuer = origin(rogue->issue(dir, QStringLiteral("rogue"), {QStringLiteral("127.0.0.1")}));
    const auto selfSigned = origin(test::selfSignedCertificate(dir, QStringLiteral("self")));
    const auto otherName = origin(ca->issue(dir, QStringLiteral("other"), {QStringLiteral("media.tavro.invalid")}));
    ASSERT_FALSE(HasFailure());
    // Over plain http: a redirect to the untrusted origin, and a playlist
    // whose segments are there.
    test::NginxOptions plainOptions;
    plainOptions.hlsTypesWithGzip = true;
    plainOptions.redirects = {{QStringLiteral("/moved.mkv"), unknownIssuer->url(QStringLiteral("/clip.mkv"))}};
    test::NginxServer plain(plainOptions);
    ASSERT_TRUE(plain.running()) << plain.error().toStdString();
    QFile source(QDir(hlsFolder).filePath(QStringLiteral("index.m3u8")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QString playlist = QString::fromUtf8(source.readAll());
    // Makes the relative segment names absolute: `index0.ts` becomes the untrusted origin's https
    // URL ending in `/hls/index0.ts`. The playlist itself is then served over plain http, leaving
    // the segments as the only fetches that meet the certificate.
    playlist.replace(QStringLiteral("index"), unknownIssuer->url(QStringLiteral("/hls/index")));
    QFile remote(plain.root() + QStringLiteral("/remote.m3u8"));
    ASSERT_TRUE(remote.open(QIODevice::WriteOnly));
    remote.write(playlist.toUtf8());
    remote.close();

    struct Case {
        const char* name;
        QString url;
        // The server whose log must stay empty. For the redirect and the remote playlist it is not
        // the server named in `url`, but the one the engine is led to.
        const test::NginxServer* refused;
    };
    const Case cases[] = {
        {"an issuer nobody trusts", unknownIssuer->url(QStringLiteral("/clip.mkv")), unknownIssuer.get()},
        {"a self-signed certificate", selfSigned->url(QStringLiteral("/clip.mkv")), selfSigned.get()},
        {"a trusted issuer, another host's name", otherName->url(QStringLiteral("/clip.mkv")), otherName.get()},
        {"a redirect to an untrusted server", plain.url(QStringLiteral("/moved.mkv")), unknownIssuer.get()},
        {"a playlist whose segments are on it", plain.url(QStringLiteral("/remote.m3u8")), unknownIssuer.get()},
        {"a playlist on it", unknownIssuer->url(QStringLiteral("/hls/index.m3u8")), unknownIssuer.get()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = make();
        const QStringList errors = openWithCredential(*player, c.url);
        ASSERT_FALSE(errors.isEmpty()) << "the media opened";
        // Every failure that follows from the refusal is reported as it (in
        // the engine's words, or the client's when the playlist was
        // relayed).
        for (const QString& e : errors)
            EXPECT_TRUE(e.startsWith(QStringLiteral("Untrusted certificate: "))) << e.toStdString();
        // A duration of zero shows that nothing of the media was read, not merely that an error
        // was reported along the way.
        EXPECT_EQ(player->state().duration, 0ms);
        EXPECT_FALSE(player->state().playing);
        // The condition asks for the unwanted outcome, a logged request, so one that arrives
        // within the 300 ms is still caught. Four cases share `unknownIssuer` and its log, so a
        // request let through in one of them fails the later ones as well.
        const QStringList seen = c.refused->accessLogOnce([](const QStringList& l) { return !l.isEmpty(); }, 300ms);
        EXPECT_TRUE(seen.isEmpty()) << seen.join(u'\n').toStdString();
    }
    // The plain origin answered what was asked of it over http.
    const QStringList asked = plain.accessLog();
    // Without these two checks the indirect cases could pass because the engine never reached the
    // plain origin. They show it took the redirect and the playlist, and was stopped at the step
    // after.
    EXPECT_FALSE(asked.filter(QStringLiteral(" /moved.mkv ")).isEmpty()) << asked.join(u'\n').toStdString();
    EXPECT_FALSE(asked.filter(QStringLiteral("GET /remote.m3u8")).isEmpty()) << asked.join(u'\n').toStdString();
}

TEST_F(MpvTlsInside, RefusesServersWithoutModernTlsAndSendsThemNothing) {
    struct Case {
        const char* name;
        QString protocols;
        QString ciphers;
    };
    // OpenSSL's usual security levels rule out the old protocols, so `@SECLEVEL=0` is needed for
    // the server to offer them at all. The third case has an acceptable protocol version, but its
    // suites all use plain RSA key exchange, without ECDHE or DHE, and so lack forward secrecy.
    const Case cases[] = {
        {"TLS 1.0 only", QStringLiteral("TLSv1"), QStringLiteral("AES128-SHA:@SECLEVEL=0")},
        {"TLS 1.1 only", QStringLiteral("TLSv1.1"), QStringLiteral("AES128-SHA:@SECLEVEL=0")},
        {"TLS 1.2 without forward secrecy", QStringLiteral("TLSv1.2"),
         QStringLiteral("AES128-GCM-SHA256:AES256-GCM-SHA384:AES128-SHA256")},
    };
    HttpClient http;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::NginxOptions options;
        options.tlsProtocols = c.protocols;
        options.tlsCiphers = c.ciphers;
        // The RSA key exchange needs an RSA key.
        const auto server = origin(
            ca->issue(certificates.path(), QStringLiteral("old"), {QStringLiteral("127.0.0.1")}, {.rsa = true}), options);
        ASSERT_FALSE(HasFailure());
        auto player = make();
        const QStringList errors = openWithCredential(*player, server->url(QStringLiteral("/clip.mkv")));
        ASSERT_FALSE(errors.isEmpty()) << "the media opened";
        for (const QString& e : errors)
            EXPECT_TRUE(e.startsWith(QStringLiteral("Insecure connection to 127.0.0.1: tls: "))) << e.toStdString();
        EXPECT_EQ(player->state().duration, 0ms);

        HttpClientRequest request;
        request.url = server->url(QStringLiteral("/clip.mkv"));
        request.headers.set("Authorization", kCredential);
        // The line after the send is reached only if the fetch succeeded. Checking the failure's
        // kind tells a TLS refusal from, say, a server that could not be reached.
        try {
            runTask(http.send(request));
            ADD_FAILURE() << "the app's client fetched it";
        } catch (const HttpFailure& f) {
            EXPECT_EQ(f.kind(), HttpFailureKind::tls) << f.message().toStdString();
        }
        // Read after both attempts, so an empty log covers the engine and the application's client
        // alike.
        const QStringList seen = server->accessLogOnce([](const QStringList& l) { return !l.isEmpty(); }, 300ms);
        EXPECT_TRUE(seen.isEmpty()) << seen.join(u'\n').toStdString();
    }
    // The same client fetches from a server of today.
    const auto modern = origin(ca->issue(certificates.path(), QStringLiteral("modern"), {QStringLiteral("127.0.0.1")}));
    // The counterpart to the refusals: it rules out that the client failed above simply because it
    // cannot fetch from these test servers at all.
    HttpClientRequest request;
    request.url = modern->url(QStringLiteral("/hls/index.m3u8"));
    EXPECT_EQ(runTask(http.send(request)).status, 200);
}

// An https origin that sends the engine to plain http, whether the media's
// credential is in a header field or in its URL (a presigned URL): the
// engine fetches nothing in clear.
TEST_F(MpvTlsInside, NeverFallsFromHttpsToPlainHttp) {
    // This server really has the clip and the segments, so an engine that did follow the downgrade
    // would succeed, play, and leave a line in the log.
    test::NginxOptions plainOptions;
    plainOptions.loggedHeader = QStringLiteral("Authorization");
    plainOptions.hlsTypesWithGzip = true;
    test::NginxServer plain(plainOptions);
    ASSERT_TRUE(plain.running()) << plain.error().toStdString();
    ASSERT_TRUE(plain.addFiles(media.path()));
    ASSERT_TRUE(plain.addFiles(hlsFolder, QStringLiteral("hls")));
    test::NginxOptions options;
    options.redirects = {{QStringLiteral("/signed.mkv"), plain.url(QStringLiteral("/clip.mkv?X-Amz-Signature=5ec2e7"))}};
    const auto secure = origin(ca->issue(certificates.path(), QStringLiteral("s3"), {QStringLiteral("127.0.0.1")}), options);
    ASSERT_FALSE(HasFailure());
    // A playlist over https whose segments are named over plain http.
    QFile source(QDir(hlsFolder).filePath(QStringLiteral("index.m3u8")));
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    QString playlist = QString::fromUtf8(source.readAll());
    playlist.replace(QStringLiteral("\nindex"), QStringLiteral("\n") + plain.url(QStringLiteral("/hls/index")));
    // Written only once origin() has returned, since the server's root and its `hls` folder come
    // from there.
    QFile clear(secure->root() + QStringLiteral("/hls/clear.m3u8"));
    ASSERT_TRUE(clear.open(QIODevice::WriteOnly));
    clear.write(playlist.toUtf8());
    clear.close();

    struct Case {
        const char* name;
        QString url;
        // False for the presigned URL, whose only credential is in its query, so that no
        // Authorization header takes part in that case.
        bool credential;
        // Compared for equality with each reported error, so the wording counts. For the playlist
        // it names the first segment and the plain server's port, filled in at run time.
        QString reported;
    };
    const Case cases[] = {
        {"a presigned URL", secure->url(QStringLiteral("/signed.mkv?X-Amz-Signature=5ec2e7&X-Amz-Credential=k")), false,
         QStringLiteral("Refused redirect: refused a redirect from https to another scheme")},
        {"a credential in a header field", secure->url(QStringLiteral("/signed.mkv")), true,
         QStringLiteral("Refused redirect: refused a redirect from https to another scheme")},
        {"a playlist's segments", secure->url(QStringLiteral("/hls/clear.m3u8")), true,
         QStringLiteral("Refused redirect: GET http://127.0.0.1:%1/hls/index0.ts: refused a fetch from https down to "
                        "plain http")
             .arg(QUrl(plain.url(QStringLiteral("/"))).port())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto player = make();
        const QStringList errors = openWithCredential(*player, c.url, c.credential);
        // Asking for playback and waiting half a second gives the engine a further chance to fetch
        // in clear. The errors checked below were gathered before this, during open().
        runTask(player->play());
        QTest::qWait(500);
        EXPECT_LT(player->state().position, 1000ms);
        ASSERT_FALSE(errors.isEmpty()) << "the media opened";
        for (const QString& e : errors) EXPECT_EQ(e, c.reported);
    }
    // One look at the log after the loop covers the three cases, since they all lead to this same
    // plain server.
    const QStringList seen = plain.accessLogOnce([](const QStringList& l) { return !l.isEmpty(); }, 300ms);
    EXPECT_TRUE(seen.isEmpty()) << seen.join(u'\n').toStdString();
}

TEST_F(MpvTlsInside, PlaysFromAServerTheSystemTrustsWithTheCredential) {
    const auto trusted = origin(ca->issue(certificates.path(), QStringLiteral("trusted"), {QStringLiteral("127.0.0.1")}));
    ASSERT_FALSE(HasFailure());

    auto player = make();
    // Comparing with an empty list, rather than testing isEmpty(), makes a failure print the
    // errors themselves.
    EXPECT_EQ(openWithCredential(*player, trusted->url(QStringLiteral("/clip.mkv"))), QStringList());
    // In milliseconds: the clip lasts about ten seconds, and 9900 to 10100 is accepted.
    EXPECT_NEAR(player->state().duration.count(), 10000, 100);
    runTask(player->play());
    EXPECT_TRUE(spinUntil([&] { return player->state().position >= 500ms; }));
    // Waits for the clip's request to be logged, then keeps only those lines. The header is logged
    // last on the line, so endsWith() below compares the credential the server received; only the
    // first request is checked.
    const QStringList seen = trusted
                                 ->accessLogOnce([](const QStringList& l) {
                                     return !l.filter(QStringLiteral("GET /clip.mkv ")).isEmpty();
                                 })
                                 .filter(QStringLiteral("GET /clip.mkv "));
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_TRUE(seen.first().endsWith(QString::fromLatin1(kCredential))) << seen.first().toStdString();

    // A playlist and its segments, each fetch verified on its own.
    auto stream = make();
    EXPECT_EQ(openWithCredential(*stream, trusted->url(QStringLiteral("/hls/index.m3u8"))), QStringList());
    runTask(stream->play());
    EXPECT_TRUE(spinUntil([&] { return stream->state().position >= 2500ms; }, 20s));
    // Waits for the second segment to be logged exactly once. The check after it repeats the count
    // so that a missing or repeated fetch fails with the whole log printed.
    const QStringList segments = trusted->accessLogOnce([](const QStringList& lines) {
        return lines.filter(QStringLiteral("GET /hls/index1.ts")).size() == 1;
    });
    EXPECT_EQ(segments.filter(QStringLiteral("GET /hls/index1.ts")).size(), 1) << segments.join(u'\n').toStdString();
}

}  // namespace
}  // namespace tavro
