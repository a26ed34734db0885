/*
 * Writes an nginx config into a temporary folder, starts nginx on it as a child process and reads
 * back its access log. The constructor does all the set-up and returns early with the error text
 * set when a step fails, which leaves no server, so running() is false. The served root, the log,
 * the pid file and nginx's temporary files share that one folder.
 */
#include "tests/support/nginx_server.h"

#include "tests/support/event_wait.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>

#include <unistd.h>

namespace tavro::test {

NginxServer::NginxServer(NginxOptions options) {
    // The folders are named because sbin is often not in an ordinary user's PATH.
    const QString nginx = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"),
                                                                                   QStringLiteral("/usr/bin")});
    if (nginx.isEmpty()) {
        error_ = QStringLiteral("nginx is not installed");
        return;
    }
    if (!dir_.isValid()) {
        error_ = QStringLiteral("no temporary folder");
        return;
    }
    QDir(dir_.path()).mkpath(QStringLiteral("root"));
    QDir(dir_.path()).mkpath(QStringLiteral("tmp"));
    // QTemporaryDir makes its folder for the owner alone; this lets other accounts read and enter
    // it, but not write.
    QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther |
                                           QFile::ExeOther | QFile::ReadGroup | QFile::ExeGroup);
    address_ = options.address;
    const quint16 port = options.port ? options.port : freeTcpPort(address_);
    const QString work = dir_.path();
    tls_ = options.tls.has_value();
    QString logFormat = QStringLiteral("$request_method $uri $http_range");
    // nginx names a request header's variable in lower case with underscores: "X-Test-Id" is
    // logged through "$http_x_test_id".
    if (!options.loggedHeader.isEmpty())
        logFormat += QStringLiteral(" $http_") + options.loggedHeader.toLower().replace(u'-', u'_');
    QString config;
    const bool dav = !options.davUser.isEmpty();
    if (dav) {
        const QString module = QStringLiteral("/usr/lib/nginx/modules/ngx_http_dav_ext_module.so");
        if (!QFile::exists(module)) {
            error_ = QStringLiteral("nginx's dav-ext module is not installed (scripts/bootstrap)");
            return;
        }
        config += QStringLiteral("load_module %1;\n").arg(module);
        QFile users(work + QStringLiteral("/users"));
        // The {PLAIN} prefix tells nginx that the password stands in the file unhashed.
        if (!users.open(QIODevice::WriteOnly) ||
            users.write((options.davUser + QStringLiteral(":{PLAIN}") + options.davPassword + u'\n').toUtf8()) < 0) {
            error_ = QStringLiteral("cannot write the nginx users");
            return;
        }
    }
    // Started by root, nginx would otherwise switch its workers to an unprivileged account. Other
    // users cannot switch, so they get no such line.
    if (::geteuid() == 0) config += QStringLiteral("user root;\n");
    // With "daemon off" nginx stays the process that was started, so stopping the child stops the
    // server. The temporary paths replace built-in ones that may not be writable here.
    config += QStringLiteral(
                  "daemon off;\nworker_processes 1;\npid %1/nginx.pid;\nerror_log %1/error.log;\n"
                  "events { worker_connections 64; }\n"
                  "http {\n"
                  "  log_format ranges '%3';\n"
                  "  access_log %1/access.log ranges;\n"
                  "  sendfile on;\n"
                  "  client_body_temp_path %1/tmp/body;\n  proxy_temp_path %1/tmp/proxy;\n"
                  "  fastcgi_temp_path %1/tmp/fastcgi;\n  uwsgi_temp_path %1/tmp/uwsgi;\n"
                  "  scgi_temp_path %1/tmp/scgi;\n"
                  "  server {\n    listen %5:%2%4;\n    root %1/root;\n")
                  .arg(work)
                  .arg(port)
                  .arg(logFormat, tls_ ? QStringLiteral(" ssl") : QString(), address_);
    if (options.tls)
        config += QStringLiteral("    ssl_certificate %1;\n    ssl_certificate_key %2;\n")
                      .arg(options.tls->certificate, options.tls->key);
    if (options.tls && !options.tlsProtocols.isEmpty())
        config += QStringLiteral("    ssl_protocols %1;\n").arg(options.tlsProtocols);
    if (options.tls && !options.tlsCiphers.isEmpty())
        config += QStringLiteral("    ssl_ciphers %1;\n").arg(options.tlsCiphers);
    if (!options.rateLimit.isEmpty()) config += QStringLiteral("    limit_rate %1;\n").arg(options.rateLimit);
    // With no ranges allowed, nginx ignores the Range header and sends the whole file.
    if (options.ignoreRanges) config += QStringLiteral("    max_ranges 0;\n");
    // A types block replaces the inherited table, so every type needed is listed. The minimum
    // length of 1 gets even tiny playlists compressed.
    if (options.hlsTypesWithGzip) {
        config += QStringLiteral(
            "    types { application/vnd.apple.mpegurl m3u8; text/vtt vtt; video/mp2t ts; video/mp4 mp4 m4s; }\n"
            "    location ~ \\.(m3u8|vtt)$ { gzip on; gzip_types *; gzip_min_length 1; }\n");
    }
    if (dav)
        config += QStringLiteral(
                      "    location / { dav_ext_methods PROPFIND OPTIONS; auth_basic \"tavro\"; "
                      "auth_basic_user_file %1/users; }\n")
                      .arg(work);
    // "location =" matches the exact path and wins over the prefix and pattern locations above,
    // whatever their order.
    for (const auto& [from, to] : options.redirects)
        config += QStringLiteral("    location = %1 { return 302 %2; }\n").arg(from, to);
    config += QStringLiteral("  }\n}\n");
    QFile file(work + QStringLiteral("/nginx.conf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(config.toUtf8()) < 0) {
        error_ = QStringLiteral("cannot write the nginx config");
        return;
    }
    // Closing flushes the buffered config to disk, which has to happen before nginx reads it.
    file.close();
    // "-e" sets the error log from the start, before the config that names the same file is read.
    server_ = std::make_unique<ChildServer>(
        nginx,
        QStringList{QStringLiteral("-p"), work, QStringLiteral("-c"), work + QStringLiteral("/nginx.conf"),
                    QStringLiteral("-e"), work + QStringLiteral("/error.log")},
        address_, port);
    if (!server_->running()) error_ = server_->error();
}

QString NginxServer::root() const { return dir_.path() + QStringLiteral("/root"); }

// With `under` "hls", the file "x/1.ts" of `folder` lands in "root/hls/x/1.ts". QFile::copy never
// overwrites, so an existing target ends the copying with false, and files copied before it stay.
bool NginxServer::addFiles(const QString& folder, const QString& under) const {
    QDirIterator files(folder, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        const QString target = QDir(root()).filePath(QDir(under).filePath(QDir(folder).relativeFilePath(path)));
        QDir().mkpath(QFileInfo(target).path());
        if (!QFile::copy(path, target)) return false;
    }
    return true;
}

// `path` brings its own leading slash. It is filled in last, together with the address, so a "%20"
// in it is not taken for a placeholder. Without a server the port reads 0.
QString NginxServer::url(const QString& path) const {
    return QStringLiteral("%1://%4:%2%3")
        .arg(tls_ ? QStringLiteral("https") : QStringLiteral("http"))
        .arg(server_ ? server_->port() : 0)
        .arg(path, address_);
}

// A log that cannot be opened, such as one not yet created, counts as no requests.
QStringList NginxServer::accessLog() const {
    QFile file(dir_.path() + QStringLiteral("/access.log"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

QStringList NginxServer::accessLogOnce(const std::function<bool(const QStringList&)>& done,
                                       std::chrono::milliseconds timeout) const {
    // The event loop turns meanwhile: the request being watched for may come
    // from this very process.
    QStringList lines;
    // Each check reads the whole log afresh, so after a timeout the result is what the last check
    // saw.
    spinUntil([&] {
        lines = accessLog();
        return done(lines);
    }, timeout);
    return lines;
}

}  // namespace tavro::test
