#pragma once

// WebDAV servers beside rclone (child_server.h) and nginx (nginx_server.h)
// for the file-source tests, each on loopback at a free port over a folder of
// its own, with a generated configuration in a temporary folder: Apache's
// mod_dav and the npm package webdav-server. A server that cannot start
// leaves `error()` set with the reason, for the test to skip with.
#include "tests/support/child_server.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace tavro::test {

// Apache httpd with mod_dav over its folder, asking for Basic or Digest
// sign-in (realm "tavro"). Its access log holds one line per request:
// "<method> <path> <Range header or ->".
class ApacheDav {
public:
    enum class SignIn { basic, digest };
    ApacheDav(const QString& user, const QString& password, SignIn signIn = SignIn::basic);

    bool running() const { return server_ && server_->running(); }
    QString error() const { return error_; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_ ? server_->port() : 0); }
    QString root() const { return dir_.path() + QStringLiteral("/root"); }
    QStringList accessLog() const;
    // The user's password from the next request on (Apache reads its users
    // file for every request); false when the file could not be written.
    bool setPassword(const QString& password);

private:
    QTemporaryDir dir_;
    std::unique_ptr<ChildServer> server_;
    QString user_;
    SignIn signIn_;
    QString error_;
};

// webdav-server (npm, scripts/install_npm_tools) over its folder with Basic
// sign-in. It answers ranges with "Content-Range: bytes a-b/*": the total
// left out.
class NodeWebDav {
public:
    NodeWebDav(const QString& user, const QString& password);

    bool running() const { return server_ && server_->running(); }
    QString error() const { return error_; }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(server_ ? server_->port() : 0); }
    QString root() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
    std::unique_ptr<ChildServer> server_;
    QString error_;
};

}  // namespace tavro::test
