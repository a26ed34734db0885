// A journey of a WebDAV share over https. A server whose certificate the
// system does not trust (self-signed) answers first: the WebDAV screen says
// so and the server hears nothing. The share is added once the real server
// (its certificate signed by an authority the system trusts) answers at the
// same address; then the untrusted one stands in its place again, as a host
// on the path would: the film does not play, the player says why, and the
// untrusted server never received a request with the password. A server of
// TLS 1.0 alone, with the real certificate, is refused the same way (the
// player says it didn't accept a secure connection) and hears nothing. With
// the real server back, Retry plays it. The run is made inside
// tests/support/trusted_ca.sh, whose authority the system trusts there.
#include "tests/journeys/journey_app.h"
#include "tests/journeys/journey_steps.h"
#include "tests/journeys/journey_world.h"

#include "tests/support/child_server.h"
#include "tests/support/nginx_server.h"
#include "tests/support/missing_tool.h"
#include "tests/support/namespace_run.h"
#include "tests/support/qt_printers.h"
#include "tests/support/test_certificates.h"

#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace tavro::test {
namespace {

using namespace std::chrono_literals;

QString q(const char* text) { return QString::fromUtf8(text); }

TEST(Journeys, WebDavTls) {
    if (TestCa::trusted()) GTEST_SKIP() << "the run inside trusted_ca.sh";
    if (auto missing = missingTrustedCaTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    if (QStandardPaths::findExecutable(q("rclone")).isEmpty()) TAVRO_SKIP_MISSING_TOOL() << "rclone is not installed";
    if (auto missing = missingJourneyTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
    EXPECT_EQ(runSelfInNamespace(q("trusted_ca.sh"), q("Journeys.WebDavTlsWithTheTrustedAuthority"), 295s), 0);
}

TEST(Journeys, WebDavTlsWithTheTrustedAuthority) {
    if (!TestCa::trusted()) GTEST_SKIP() << "runs inside trusted_ca.sh (Journeys.WebDavTls)";
    EXPECT_EQ(runJourney(q("JourneyWebDavTls")), 0);
}

class JourneyWebDavTls : public Journey {};

const QString kUntrusted = QStringLiteral("The server's certificate isn't trusted.");
const QString kUser = QStringLiteral("dee");
const QString kPassword = QStringLiteral("pw-over-tls");

// The share's folder served at one address by the real server or by the
// one that stands in for it, one at a time.
class OneAddress {
public:
    OneAddress() : port_(freeTcpPort()) {}

    bool prepare() {
        if (!MediaLibrary::writeInto(library_.path())) return false;
        const auto ca = TestCa::trusted();
        real_ = ca ? ca->issue(certificates_.path(), q("real"), {q("127.0.0.1")}) : std::nullopt;
        impostor_ = selfSignedCertificate(certificates_.path(), q("impostor"));
        EXPECT_TRUE(real_ && impostor_) << "openssl could not make the certificates";
        return real_ && impostor_;
    }
    // The server answering now, with the real certificate or the impostor's.
    RcloneWebDav* serve(bool real) {
        server_.reset();
        server_ = std::make_unique<RcloneWebDav>(
            kUser, kPassword, RcloneWebDavOptions{real ? real_ : impostor_, port_, library_.path()});
        if (!server_->running()) {
            ADD_FAILURE() << "rclone: " << server_->error().toStdString();
            return nullptr;
        }
        return server_.get();
    }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1").arg(port_); }
    // nginx with the real certificate speaking TLS 1.0 alone, logging each
    // request's Authorization.
    std::unique_ptr<NginxServer> serveOldTls() {
        server_.reset();
        NginxOptions options;
        options.tls = real_;
        options.tlsProtocols = q("TLSv1");
        options.tlsCiphers = q("ECDHE-ECDSA-AES128-SHA:@SECLEVEL=0");
        options.loggedHeader = q("Authorization");
        options.port = port_;
        auto server = std::make_unique<NginxServer>(options);
        EXPECT_TRUE(server->running()) << "nginx: " << server->error().toStdString();
        EXPECT_TRUE(server->addFiles(library_.path()));
        return server;
    }

private:
    quint16 port_;
    QTemporaryDir library_;
    QTemporaryDir certificates_;
    std::optional<CertificateFiles> real_;
    std::optional<CertificateFiles> impostor_;
    std::unique_ptr<RcloneWebDav> server_;
};

TEST_F(JourneyWebDavTls, AnUntrustedServerGetsNothingAndTheFilmPlaysFromTheRealOne) {
    OneAddress share;
    ASSERT_TRUE(share.prepare());
    RcloneWebDav* impostor = share.serve(false);
    ASSERT_TRUE(impostor);

    JourneyApp app(q("webdav-tls"));
    if (auto failure = app.start()) FAIL() << failure->toStdString();
    ASSERT_TRUE(waitForChooser(app));
    ASSERT_TRUE(chooseKind(app, q("add-source-webdav"), q("add-webdav-screen")));
    ASSERT_TRUE(fillField(app, q("webdav-url-field"), share.url()));
    ASSERT_TRUE(fillField(app, q("webdav-user-field"), kUser));
    ASSERT_TRUE(fillField(app, q("webdav-password-field"), kPassword));
    ASSERT_TRUE(app.clickItem(q("webdav-connect-button")));
    const auto refused = app.waitFor(q("the WebDAV screen refusing the certificate"),
                                     [](const Observation& o) { return o.shows(kUntrusted); }, 30s);
    ASSERT_TRUE(refused);
    app.keep(*refused, q("connect-refused"));
    EXPECT_FALSE(refused->shows(q("Can't reach the server.")));
    const QByteArray heardAtConnect = impostor->takeLog();
    EXPECT_EQ(RcloneWebDav::requestLines(heardAtConnect), QStringList()) << heardAtConnect.toStdString();

    // The real server at the same address: Connect again, the whole share.
    RcloneWebDav* real = share.serve(true);
    ASSERT_TRUE(real);
    ASSERT_TRUE(app.clickItem(q("webdav-connect-button")));
    ASSERT_TRUE(tickWholeStore(app, q("webdav")));
    ASSERT_TRUE(app.clickItem(q("webdav-save-button")));
    ASSERT_TRUE(waitForLibrary(app));
    EXPECT_FALSE(RcloneWebDav::requestLines(real->takeLog()).isEmpty()) << "the real server heard nothing";

    // The impostor stands in again: the film does not play, and says why.
    impostor = share.serve(false);
    ASSERT_TRUE(impostor);
    ASSERT_TRUE(openTitle(app, kAlphaFilm));
    ASSERT_TRUE(app.clickItem(q("detail-play")));
    const auto stopped = app.waitFor(q("the player refusing the certificate"), [](const Observation& o) {
        return o.item(q("player-retry")) && o.shows(kUntrusted);
    }, 60s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(stopped);
    app.keep(*stopped, q("play-refused"));
    EXPECT_TRUE(app.running());
    const QByteArray heardAtPlay = impostor->takeLog();
    EXPECT_EQ(RcloneWebDav::requestLines(heardAtPlay), QStringList()) << heardAtPlay.toStdString();
    // The log names the cause, and nothing of the password.
    const QString log = app.log();
    EXPECT_TRUE(log.contains(q("[FilesPlaybackSession] Not streaming: BackendUnreachable: ")) &&
                log.contains(q(": certificate not trusted: ")))
        << log.toStdString();
    EXPECT_FALSE(log.contains(kPassword));
    EXPECT_FALSE(log.contains(QString::fromLatin1((kUser + u':' + kPassword).toUtf8().toBase64())));

    // A server of TLS 1.0 alone, with the real certificate: refused as well.
    std::unique_ptr<NginxServer> old = share.serveOldTls();
    ASSERT_TRUE(old->running());
    ASSERT_TRUE(app.clickItem(q("player-retry")));
    const QString insecure = q("127.0.0.1 didn't accept a secure connection");
    const auto oldTls = app.waitFor(q("the player refusing TLS 1.0"), [&](const Observation& o) {
        return o.item(q("player-retry")) && o.shows(insecure);
    }, 60s, JourneyApp::Look::withPicture);
    ASSERT_TRUE(oldTls);
    app.keep(*oldTls, q("play-refused-old-tls"));
    EXPECT_TRUE(app.running());
    const QStringList heardOld = old->accessLogOnce([](const QStringList& l) { return !l.isEmpty(); }, 500ms);
    EXPECT_EQ(heardOld, QStringList());
    EXPECT_TRUE(app.log().contains(q("[FilesPlaybackSession] Not streaming: BackendUnreachable: ")) &&
                app.log().contains(q(": SslHandshakeFailedError")))
        << app.log().toStdString();

    old.reset();

    // The real server back: Retry plays the film.
    real = share.serve(true);
    ASSERT_TRUE(real);
    ASSERT_TRUE(app.clickItem(q("player-retry")));
    ASSERT_TRUE(waitForPlaying(app, q("the film from the real server")));
    EXPECT_FALSE(RcloneWebDav::requestLines(real->takeLog()).filter(q("GET from")).isEmpty());
    app.finish({kAlphaFilm});
}

}  // namespace
}  // namespace tavro::test
