/*
 * Starts real server programs as child processes for tests and turns every startup problem into an
 * error string instead of an exception. ChildServer holds the shared part: launch, poll the port
 * until a TCP connect succeeds, drain the output, stop on destruction. The S3rver, Fauxqs and
 * RcloneWebDav constructors choose a port, build the command line and environment, then hand over
 * to it, copying its error into their own. Both sides must get the same port number, since the
 * child binds it and the poll connects to it.
 */
#include "tests/support/child_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

namespace tavro::test {

// Listening on port 0 makes the system pick a free port. The probe server closes on return, so the
// number is free at that moment but not reserved. Returns 0 when listening fails.
quint16 freeTcpPort(const QString& host) {
    QTcpServer server;
    if (!server.listen(QHostAddress(host), 0)) return 0;
    return server.serverPort();
}

ChildServer::ChildServer(const QString& program, const QStringList& arguments, const QString& host, quint16 port,
                         int waitMs, const QProcessEnvironment& environment)
    : host_(host), port_(port) {
    // Standard error joins standard output, so output() and the error text carry both.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.setProcessEnvironment(environment);
    process_.start(program, arguments);
    if (!process_.waitForStarted(10'000)) {
        error_ = program + QStringLiteral(" did not start: ") + process_.errorString();
        return;
    }
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < waitMs) {
        if (process_.state() != QProcess::Running) {
            error_ = program + QStringLiteral(" exited: ") + QString::fromUtf8(process_.readAll());
            return;
        }
        QTcpSocket probe;
        probe.connectToHost(host, port);
        // A bare TCP connect that sends nothing: it shows that the port accepts, not that requests
        // succeed. An https server therefore passes without a handshake.
        if (probe.waitForConnected(200)) return;
        QThread::msleep(50);
    }
    // The process may still be running here. The error alone makes running() false, and the
    // destructor stops the process.
    error_ = program + QStringLiteral(" did not listen on ") + host + u':' + QString::number(port);
}

// Asks politely first, then kills, waiting at most 5 seconds for each. Waiting for the exit
// matters when the next server is to listen on the same port.
ChildServer::~ChildServer() {
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5'000)) {
        process_.kill();
        process_.waitForFinished(5'000);
    }
}

QByteArray ChildServer::output() {
    // QProcess takes in pipe data only in an event loop or a waitFor call. This one waits up to
    // 100 ms, and readAll then empties the buffer, so the next call returns only newer output.
    process_.waitForReadyRead(100);
    return process_.readAll();
}

std::unique_ptr<ChildServer> startNodeTool(const QString& package, const QString& script, const QStringList& arguments,
                                           quint16 port, QString& error) {
    const QString tools = qEnvironmentVariable("TAVRO_SOURCE_DIR") + QStringLiteral("/build/npm-tools");
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    if (node.isEmpty() || !QFileInfo::exists(tools + QStringLiteral("/node_modules/") + package + QStringLiteral("/package.json"))) {
        error = package + QStringLiteral(" is not installed (scripts/install_npm_tools)");
        return nullptr;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TAVRO_NPM_TOOLS"), tools);
    auto server = std::make_unique<ChildServer>(
        node, QStringList{qEnvironmentVariable("TAVRO_SOURCE_DIR") + QStringLiteral("/tests/support/") + script} + arguments,
        QStringLiteral("127.0.0.1"), port, 20'000, environment);
    // A server that failed to start is still returned, with its reason in `error`; null means
    // Node.js or the package was absent. Callers need running() as well as the pointer.
    if (!server->running()) error = server->error();
    return server;
}

// ---- s3rver -------------------------------------------------------------------

QString S3rver::program() {
    return qEnvironmentVariable("TAVRO_SOURCE_DIR") + QStringLiteral("/build/npm-tools/node_modules/.bin/s3rver");
}

std::optional<QString> S3rver::missing() {
    if (QFileInfo(program()).isExecutable()) return std::nullopt;
    return QStringLiteral("s3rver is not installed (scripts/install_npm_tools)");
}

S3rver::S3rver(const QStringList& buckets) {
    // Returning here leaves server_ null, which the accessors read as not running, port 0 and an
    // empty log.
    if (auto why = missing()) {
        error_ = *why;
        return;
    }
    const quint16 port = freeTcpPort();
    QStringList args{QStringLiteral("-d"), dir_.path(), QStringLiteral("-a"), QStringLiteral("127.0.0.1"),
                     QStringLiteral("-p"), QString::number(port)};
    for (const QString& bucket : buckets) args << QStringLiteral("--configure-bucket") << bucket;
    // s3rver makes its continuation tokens with DES, which Node's OpenSSL 3
    // offers only from its legacy provider.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Replaces any NODE_OPTIONS inherited from the caller, for this child alone.
    environment.insert(QStringLiteral("NODE_OPTIONS"), QStringLiteral("--openssl-legacy-provider"));
    server_ = std::make_unique<ChildServer>(program(), args, QStringLiteral("127.0.0.1"), port, 20'000, environment);
    if (!server_->running()) error_ = server_->error();
}

// Key "a/b.txt" in bucket "films" gives <dir>/films/a/b.txt._S3rver_object. A key without a slash
// lands directly in the bucket's folder.
QString S3rver::objectPath(const QString& bucket, const QString& key) const {
    QStringList parts = key.split(u'/');
    const QString last = parts.takeLast();
    QString folder = dir_.path() + u'/' + bucket;
    for (const QString& part : parts) folder += u'/' + part;
    return folder + u'/' + last + QStringLiteral("._S3rver_object");
}

// Writes to the storage folder directly, so no request reaches the server or its log.
void S3rver::putObject(const QString& bucket, const QString& key, const QByteArray& bytes) const {
    const QString path = objectPath(bucket, key);
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

// ---- fauxqs ----------------------------------------------------------------------

Fauxqs::Fauxqs(const QStringList& buckets) {
    const quint16 port = freeTcpPort();
    server_ = startNodeTool(QStringLiteral("fauxqs"), QStringLiteral("fauxqs_server.mjs"),
                            QStringList{QString::number(port)} + buckets, port, error_);
}

bool Fauxqs::putObject(const QString& bucket, const QString& key, const QByteArray& bytes) const {
    QStringList segments = key.split(u'/');
    // Each segment is encoded by itself so the slashes stay separators: "a b/c#1" becomes
    // "a%20b/c%231".
    for (QString& segment : segments) segment = QString::fromLatin1(QUrl::toPercentEncoding(segment));
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sS"), QStringLiteral("--fail"), QStringLiteral("-X"), QStringLiteral("PUT"),
                QStringLiteral("-H"), QStringLiteral("Content-Type: application/octet-stream"),
                QStringLiteral("--data-binary"), QStringLiteral("@-"),
                endpoint() + u'/' + bucket + u'/' + segments.join(u'/')});
    if (!curl.waitForStarted(10'000)) return false;
    curl.write(bytes);
    // curl reads the body from standard input and needs its end to finish the upload.
    curl.closeWriteChannel();
    // --fail makes curl exit non-zero on an HTTP error status, so a refused PUT yields false, as
    // do a crash and a run past 30 seconds.
    return curl.waitForFinished(30'000) && curl.exitStatus() == QProcess::NormalExit && curl.exitCode() == 0;
}

// ---- rclone WebDAV --------------------------------------------------------------

RcloneWebDav::RcloneWebDav(const QString& user, const QString& password, RcloneWebDavOptions options)
    : tls_(options.tls.has_value()), root_(options.root) {
    const QString rclone = QStandardPaths::findExecutable(QStringLiteral("rclone"));
    if (rclone.isEmpty()) {
        error_ = QStringLiteral("rclone is not installed (scripts/bootstrap)");
        return;
    }
    // A given port lets one server replace another at the same address once the first is gone.
    const quint16 port = options.port ? options.port : freeTcpPort();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points rclone at a path in a temporary folder instead of the user's own configuration file.
    environment.insert(QStringLiteral("RCLONE_CONFIG"), config_.path() + QStringLiteral("/rclone.conf"));
    QStringList arguments{QStringLiteral("serve"), QStringLiteral("webdav"), root(), QStringLiteral("--addr"),
                          QStringLiteral("127.0.0.1:%1").arg(port), QStringLiteral("--user"), user,
                          QStringLiteral("--pass"), password, QStringLiteral("-v")};
    if (options.tls)
        arguments << QStringLiteral("--cert") << options.tls->certificate << QStringLiteral("--key") << options.tls->key;
    server_ = std::make_unique<ChildServer>(rclone, arguments, QStringLiteral("127.0.0.1"), port, 20'000, environment);
    if (!server_->running()) error_ = server_->error();
}

QStringList RcloneWebDav::requestLines(const QByteArray& log) {
    static const QRegularExpression request(QStringLiteral(R"(: [A-Z]+ from |Unauthorized request from )"));
    return QString::fromUtf8(log).split(u'\n').filter(request);
}

}  // namespace tavro::test
