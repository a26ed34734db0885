#pragma once

// Real servers that integration tests start as child processes on loopback
// at a free port: the program runs until the object is destroyed, and the
// constructor waits until the port accepts connections. A server that cannot
// start leaves `error()` set with the reason, for the test to skip with.
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include "tests/support/test_certificates.h"

#include <memory>
#include <optional>

namespace tavro::test {

// A TCP port on `host` that nothing listens on right now.
quint16 freeTcpPort(const QString& host = QStringLiteral("127.0.0.1"));

class ChildServer {
public:
    // Runs `program` with `arguments`; waits at most `waitMs` for `host:port`.
    ChildServer(const QString& program, const QStringList& arguments, const QString& host, quint16 port,
                int waitMs = 20'000, const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    ~ChildServer();
    ChildServer(const ChildServer&) = delete;
    ChildServer& operator=(const ChildServer&) = delete;

    bool running() const { return error_.isEmpty(); }
    const QString& error() const { return error_; }
    quint16 port() const { return port_; }
    const QString& host() const { return host_; }
    // What the program printed so far (for failure messages).
    QByteArray output();

private:
    QProcess process_;
    QString host_;
    quint16 port_;
    QString error_;
};

// A script of tests/support run by Node.js over the npm tools
// (scripts/install_npm_tools), which it finds under $TAVRO_NPM_TOOLS, to
// listen at 127.0.0.1:`port`: none, with `error` set, when Node.js or the
// package `package` is missing or the server did not start.
std::unique_ptr<ChildServer> startNodeTool(const QString& package, const QString& script, const QStringList& arguments,
                                           quint16 port, QString& error);

// s3rver from the npm tools (scripts/install_npm_tools), storing its buckets
// under a temporary folder. Its keys are "S3RVER"/"S3RVER"; of a Signature
// V4 request it checks the access key, not the signature.
class S3rver {
public:
    static constexpr auto accessKey = "S3RVER";
    static constexpr auto secretKey = "S3RVER";

    // Creates the given buckets at start.
    explicit S3rver(const QStringList& buckets);

    bool running() const { return server_ && server_->running(); }
    QString error() const { return error_; }
    quint16 port() const { return server_ ? server_->port() : 0; }
    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    // The file that holds an object's bytes; writing it (folders made) puts
    // the object into the bucket.
    QString objectPath(const QString& bucket, const QString& key) const;
    void putObject(const QString& bucket, const QString& key, const QByteArray& bytes) const;

    // The request lines s3rver logged since the last call.
    QByteArray takeLog() { return server_ ? server_->output() : QByteArray(); }

    static QString program();
    // Why s3rver cannot run here (not installed), or none when it can.
    static std::optional<QString> missing();

private:
    QTemporaryDir dir_;
    std::unique_ptr<ChildServer> server_;
    QString error_;
};

// fauxqs from the npm tools, an S3 emulator that keeps its buckets in
// memory and signs nothing it checks, on loopback (fauxqs_server.mjs).
class Fauxqs {
public:
    // Creates the given buckets at start.
    explicit Fauxqs(const QStringList& buckets);

    bool running() const { return server_ && server_->running(); }
    QString error() const { return error_; }
    QString endpoint() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_ ? server_->port() : 0); }
    // Puts the object with a plain PUT; false when fauxqs refused it.
    bool putObject(const QString& bucket, const QString& key, const QByteArray& bytes) const;

private:
    std::unique_ptr<ChildServer> server_;
    QString error_;
};

struct RcloneWebDavOptions {
    // Served over https with this certificate (and its key) when set.
    std::optional<CertificateFiles> tls;
    // The port to listen on; a free one when 0.
    quint16 port = 0;
    // The folder served; a temporary folder of its own when empty.
    QString root;
};

// `rclone serve webdav` of a folder with Basic authentication, logging each
// request it answers ("<path>: GET from 127.0.0.1:<port>"; a refused
// password as "Unauthorized request from <user>").
class RcloneWebDav {
public:
    RcloneWebDav(const QString& user, const QString& password, RcloneWebDavOptions options = {});

    bool running() const { return server_ && server_->running(); }
    QString error() const { return error_; }
    quint16 port() const { return server_ ? server_->port() : 0; }
    QString url() const { return QStringLiteral("%1://127.0.0.1:%2").arg(tls_ ? QStringLiteral("https") : QStringLiteral("http")).arg(port()); }
    QString root() const { return root_.isEmpty() ? dir_.path() : root_; }
    // What rclone logged since the last call.
    QByteArray takeLog() { return server_ ? server_->output() : QByteArray(); }
    // The lines of a log that tell of a request reaching rclone with a
    // user and password, right or wrong (not those of a refused handshake).
    static QStringList requestLines(const QByteArray& log);

private:
    bool tls_ = false;
    QString root_;
    QTemporaryDir dir_;
    QTemporaryDir config_;
    std::unique_ptr<ChildServer> server_;
    QString error_;
};

}  // namespace tavro::test
