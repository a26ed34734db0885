#pragma once

// nginx for tests that need a real HTTP file server with ranges: started on
// loopback at a free port with a generated config over a folder of files,
// over plain http or TLS. The access log holds one line per request:
// "<method> <path> <Range header or ->", then the value of the logged
// header (or "-") when one is named.
#include "tests/support/child_server.h"
#include "tests/support/test_certificates.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>

#include <memory>
#include <utility>

namespace tavro::test {

struct NginxOptions {
    QString rateLimit;        // nginx `limit_rate` value ("8m"), empty: none
    bool ignoreRanges = false;  // `max_ranges 0`: every answer is a whole 200
    // HLS and WebVTT types for .m3u8, .vtt and .ts, and gzip for the two
    // text types when the client accepts it.
    bool hlsTypesWithGzip = false;
    // Paths answered with a 302 to another path or URL: {from, to}.
    QList<std::pair<QString, QString>> redirects;
    // Served over TLS with this certificate (and its key) when set.
    std::optional<CertificateFiles> tls;
    // nginx's `ssl_protocols` and `ssl_ciphers` over TLS ("TLSv1",
    // "AES128-SHA:@SECLEVEL=0"); empty: its defaults.
    QString tlsProtocols;
    QString tlsCiphers;
    // A request header whose value ends each access log line ("Authorization").
    QString loggedHeader;
    // WebDAV listings (PROPFIND through Debian's dav-ext module, which its
    // nginx build lacks) behind Basic sign-in with this user and password;
    // empty: a plain file server, which answers PROPFIND with 405.
    QString davUser;
    QString davPassword;
    // The loopback address it listens on, and the port (0: a free one).
    QString address = QStringLiteral("127.0.0.1");
    quint16 port = 0;
};

class NginxServer {
public:
    explicit NginxServer(NginxOptions options = {});

    bool running() const { return server_ && server_->running(); }
    QString error() const { return error_; }
    // The folder served at "/".
    QString root() const;
    // Copies every file of `folder` (its folders kept) into the root, or into
    // its folder `under`.
    bool addFiles(const QString& folder, const QString& under = {}) const;
    // "http://<address>:<port><path>" (https over TLS).
    QString url(const QString& path) const;
    // The access log's lines so far.
    QStringList accessLog() const;
    // The access log once `done` holds for its lines, or as it stands after
    // `timeout`: nginx writes a request's line only after the answer's last
    // byte has gone, so a client that has read it all can look too early.
    QStringList accessLogOnce(const std::function<bool(const QStringList&)>& done,
                              std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    bool tls_ = false;
    QString address_;
    QTemporaryDir dir_;
    std::unique_ptr<ChildServer> server_;
    QString error_;
};

}  // namespace tavro::test
