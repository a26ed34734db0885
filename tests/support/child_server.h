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

// `rclone serve webdav` of a temporary folder with Basic authentication.
class RcloneWebDav {
public:
    RcloneWebDav(const QString& user, const QString& password);

    bool running() const { return server_ && server_->running(); }
    QString error() const { return error_; }
    quint16 port() const { return server_ ? server_->port() : 0; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
    QString root() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    QTemporaryDir config_;
    std::unique_ptr<ChildServer> server_;
    QString error_;
};

}  // namespace tavro::test
