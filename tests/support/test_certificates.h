#pragma once

// Certificates for tests of TLS clients, made by openssl at test time as PEM
// files: authorities, server certificates they sign, self-signed ones, and
// a self-signed one in memory for Qt's own servers; and a server that speaks
// no TLS at all.
//
// A test that needs a certificate the system trusts runs its inner half
// under tests/support/trusted_ca.sh, whose authority stands in the system's
// trust store for that run alone:
//
//   if (auto missing = test::missingTrustedCaTools()) TAVRO_SKIP_MISSING_TOOL() << missing->toStdString();
//   EXPECT_EQ(test::runSelfInNamespace(QStringLiteral("trusted_ca.sh"), QStringLiteral("Inside.*")), 0);
//   ...
//   const auto ca = test::TestCa::trusted();   // inside; none elsewhere
//   const auto files = ca->issue(dir.path(), QStringLiteral("origin"), {QStringLiteral("127.0.0.1")});
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QStandardPaths>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <optional>

#include <unistd.h>

namespace tavro::test {

struct CertificateFiles {
    QString certificate;
    QString key;
};

namespace certificates_detail {

inline bool openssl(const QStringList& arguments) {
    QProcess run;
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("openssl"), arguments);
    return run.waitForFinished(30000) && run.exitStatus() == QProcess::NormalExit && run.exitCode() == 0;
}

// A new P-256 key (an RSA key when asked) and a certificate for `subject`
// with these extensions, signed by `issuer` (self-signed when none), as
// `<stem>.pem` and `<stem>.key` in `dir`.
inline std::optional<CertificateFiles> make(const QString& dir, const QString& stem, const QString& subject,
                                            const QStringList& extensions,
                                            const std::optional<CertificateFiles>& issuer, bool rsa = false) {
    const CertificateFiles files{QDir(dir).filePath(stem + QStringLiteral(".pem")),
                                 QDir(dir).filePath(stem + QStringLiteral(".key"))};
    QStringList arguments{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey")};
    if (rsa)
        arguments << QStringLiteral("rsa:2048");
    else
        arguments << QStringLiteral("ec") << QStringLiteral("-pkeyopt") << QStringLiteral("ec_paramgen_curve:prime256v1");
    arguments << QStringList{QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
                          QStringLiteral("-subj"), QStringLiteral("/CN=") + subject,
                          QStringLiteral("-keyout"), files.key, QStringLiteral("-out"), files.certificate};
    if (issuer) arguments << QStringLiteral("-CA") << issuer->certificate << QStringLiteral("-CAkey") << issuer->key;
    for (const QString& extension : extensions) arguments << QStringLiteral("-addext") << extension;
    if (!openssl(arguments)) return std::nullopt;
    return files;
}

// "IP:127.0.0.1,DNS:localhost" for {"127.0.0.1", "localhost"}.
inline QString alternativeNames(const QStringList& names) {
    QStringList entries;
    for (const QString& name : names)
        entries << (QHostAddress(name).isNull() ? QStringLiteral("DNS:") : QStringLiteral("IP:")) + name;
    return QStringLiteral("subjectAltName=") + entries.join(u',');
}

const QStringList serverExtensions{QStringLiteral("basicConstraints=critical,CA:FALSE"),
                                   QStringLiteral("keyUsage=critical,digitalSignature"),
                                   QStringLiteral("extendedKeyUsage=serverAuth")};

}  // namespace certificates_detail

// How TestCa::issue makes a certificate beyond its names.
struct IssueOptions {
    // The subject's common name; the first name when none.
    std::optional<QString> commonName;
    // An RSA key instead of a P-256 one (for cipher suites with the RSA key
    // exchange).
    bool rsa = false;
};

// A certificate authority whose certificate and key are files.
class TestCa {
public:
    // A new authority named `name`, as ca.pem and ca.key in `dir`; none when
    // openssl cannot make it.
    static std::optional<TestCa> make(const QString& dir, const QString& name) {
        const auto files = certificates_detail::make(
            dir, QStringLiteral("ca"), name,
            {QStringLiteral("basicConstraints=critical,CA:TRUE"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")},
            std::nullopt);
        if (!files) return std::nullopt;
        return TestCa(*files);
    }
    // The authority that the system trusts in a run of trusted_ca.sh; none
    // outside one.
    static std::optional<TestCa> trusted() {
        const QString dir = qEnvironmentVariable("TAVRO_TEST_CA_DIR");
        if (dir.isEmpty() || !QFile::exists(dir + QStringLiteral("/ca.key"))) return std::nullopt;
        return TestCa({dir + QStringLiteral("/ca.pem"), dir + QStringLiteral("/ca.key")});
    }

    const CertificateFiles& files() const { return files_; }
    // A server certificate for these names (IP addresses or host names),
    // signed by this authority, as `<stem>.pem` and `<stem>.key` in `dir`.
    std::optional<CertificateFiles> issue(const QString& dir, const QString& stem, const QStringList& names,
                                          const IssueOptions& options = {}) const {
        QStringList extensions = certificates_detail::serverExtensions;
        // The RSA key exchange encrypts the session's secret with the key.
        if (options.rsa)
            extensions.replaceInStrings(QStringLiteral("keyUsage=critical,digitalSignature"),
                                        QStringLiteral("keyUsage=critical,digitalSignature,keyEncipherment"));
        return certificates_detail::make(dir, stem, options.commonName.value_or(names.value(0)),
                                         extensions + QStringList{certificates_detail::alternativeNames(names)},
                                         files_, options.rsa);
    }

private:
    explicit TestCa(CertificateFiles files) : files_(std::move(files)) {}
    CertificateFiles files_;
};

// A certificate for 127.0.0.1 that signs itself, as `<stem>.pem` and
// `<stem>.key` in `dir`.
inline std::optional<CertificateFiles> selfSignedCertificate(const QString& dir, const QString& stem) {
    return certificates_detail::make(dir, stem, QStringLiteral("127.0.0.1"),
                                     {certificates_detail::alternativeNames({QStringLiteral("127.0.0.1")})},
                                     std::nullopt);
}

// The same as the configuration of a Qt server, signed by nobody a client
// trusts; none when openssl cannot make it.
inline std::optional<QSslConfiguration> selfSignedTls() {
    QTemporaryDir dir;
    const auto files = selfSignedCertificate(dir.path(), QStringLiteral("server"));
    if (!files) return std::nullopt;
    QFile key(files->key);
    QFile certificate(files->certificate);
    if (!key.open(QIODevice::ReadOnly) || !certificate.open(QIODevice::ReadOnly)) return std::nullopt;
    QSslConfiguration config;
    config.setPrivateKey(QSslKey(key.readAll(), QSsl::Ec));
    config.setLocalCertificate(QSslCertificate(certificate.readAll()));
    return config;
}

// A TLS server on 127.0.0.1 with a certificate that signs itself, which no
// client trusts; it takes connections and answers nothing. Not listening
// when openssl cannot make the certificate.
class UntrustedTlsServer {
public:
    UntrustedTlsServer() {
        if (const auto config = selfSignedTls()) {
            server_.setSslConfiguration(*config);
            server_.listen(QHostAddress::LocalHost, 0);
        }
    }
    bool listening() const { return server_.isListening(); }
    quint16 port() const { return server_.serverPort(); }

private:
    QSslServer server_;
};

// A server without TLS on 127.0.0.1 that answers whatever arrives with a
// plain 400 and closes, as a web server answers a TLS hello: what a client
// meets at an https address of a server that speaks only http.
class NoTlsServer {
public:
    NoTlsServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    socket->write("HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-Length: 0\r\n\r\n");
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }
    quint16 port() const { return server_.serverPort(); }

private:
    QTcpServer server_;
};

// Why a run of trusted_ca.sh cannot be made here (not root, a tool
// missing), none when it can.
inline std::optional<QString> missingTrustedCaTools() {
    if (::geteuid() != 0) return QStringLiteral("a mount namespace of its own needs root");
    const QStringList system{QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin"), QStringLiteral("/sbin"),
                             QStringLiteral("/bin")};
    for (const char* tool : {"unshare", "mount", "openssl"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty() &&
            QStandardPaths::findExecutable(QString::fromLatin1(tool), system).isEmpty())
            return QString::fromLatin1(tool) + QStringLiteral(" is not installed");
    if (!QDir(QStringLiteral("/etc/ssl/certs")).exists())
        return QStringLiteral("the system has no trust store in /etc/ssl/certs (ca-certificates)");
    return std::nullopt;
}

}  // namespace tavro::test
