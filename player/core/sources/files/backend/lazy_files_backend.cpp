/*
 * Forwards each file operation to an S3 or WebDAV backend that is built from stored credentials
 * when the first operation needs it. list, stat, probe and playable hand a lambda to built_, which
 * awaits the shared build and then runs the lambda on the result. buildLazy is that build: it
 * awaits the credentials text and passes it to the build function supplied by the subclass
 * constructor. Missing and unreadable credentials both end as an unauthorized failure, and the
 * HttpClient in client_ is reused by every rebuild.
 */
#include "player/core/sources/files/backend/lazy_files_backend.h"

#include "player/core/sources/files/backend/s3_backend.h"
#include "player/core/sources/files/backend/webdav_backend.h"
#include "player/domain/json_fields.h"
#include "player/foundation/http/http_client.h"

#include <QDebug>
#include <QNetworkAccessManager>

namespace tavro {

namespace {

// Parameters are taken by value because the coroutine can be suspended in load(), and its frame
// must own what it uses afterwards.
QCoro::Task<std::shared_ptr<FileSystemBackend>> buildLazy(QString kind, LazyFilesBackend::LoadCredentials load,
                                                          LazyFilesBackend::Build build,
                                                          std::shared_ptr<HttpClient> client) {
    const std::optional<QString> text = co_await load();
    if (!text) throw BackendFailure::unauthorized(QStringLiteral("no credentials"));
    try {
        co_return build(*text, client);
    } catch (const JsonFormatError& error) {
        // Logs the kind and the parser's message; the credentials text is not passed to the log.
        qWarning().noquote() << QStringLiteral("[FilesSource] Unreadable ") + kind + QStringLiteral(" credentials: ") +
                                    QString::fromUtf8(error.what());
    }
    throw BackendFailure::unauthorized(QStringLiteral("unreadable credentials"));
}

}  // namespace

// A null client is replaced by a new HttpClient. The build lambda copies client_, not the
// moved-from parameter, which relies on client_ being declared ahead of built_.
LazyFilesBackend::LazyFilesBackend(QString kind, LoadCredentials loadCredentials, std::shared_ptr<HttpClient> client,
                                   Build build)
    : client_(client ? std::move(client) : std::make_shared<HttpClient>()),
      built_([kind, load = std::move(loadCredentials), build = std::move(build), client = client_] {
          return buildLazy(kind, load, build, client);
      },
             // Refused credentials are read again; other failures keep the backend.
             [](const BackendFailure& failure) { return failure.is(BackendFailureKind::unauthorized); }) {}

// path is captured by value because the lambda may run after this function has returned.
QCoro::Task<QList<FileEntry>> LazyFilesBackend::list(QString path) {
    return built_.call<QList<FileEntry>>([path](FileSystemBackend& b) { return b.list(path); });
}

QCoro::Task<std::optional<FileEntry>> LazyFilesBackend::stat(QString path) {
    return built_.call<std::optional<FileEntry>>([path](FileSystemBackend& b) { return b.stat(path); });
}

QCoro::Task<void> LazyFilesBackend::probe() {
    return built_.call<void>([](FileSystemBackend& b) { return b.probe(); });
}

QCoro::Task<PlayableFile> LazyFilesBackend::playable(QString path) {
    return built_.call<PlayableFile>([path](FileSystemBackend& b) { return b.playable(path); });
}

void LazyFilesBackend::close() {
    if (QNetworkAccessManager* manager = client_->manager()) manager->clearConnectionCache();
}

// The lambda copies connection before the last initializer moves it, since the base is constructed
// first. timers is held by reference and must outlive this object.
LazyS3Backend::LazyS3Backend(QUrl connection, LoadCredentials loadCredentials, std::shared_ptr<HttpClient> client,
                             TimerFactory& timers)
    : LazyFilesBackend(
          QStringLiteral("S3"), std::move(loadCredentials), client,
          [connection, &timers](const QString& text,
                                const std::shared_ptr<HttpClient>& client) -> std::shared_ptr<FileSystemBackend> {
              // Parsed at build time, after the credentials were read, so a bad connection fails
              // the call and not the constructor.
              const auto location = S3Location::fromConnectionUri(connection);
              if (!location) throw BackendFailure::unreachable(QStringLiteral("not an S3 connection"));
              const S3Credentials credentials = S3Credentials::fromJson(text);
              return std::make_shared<S3Backend>(credentials.accessKeyId, client, *location,
                                                 credentials.secretAccessKey, S3Signer::Now{}, timers);
          }),
      connection_(std::move(connection)) {}

LazyWebDavBackend::LazyWebDavBackend(QUrl connection, LoadCredentials loadCredentials,
                                     std::shared_ptr<HttpClient> client, TimerFactory& timers)
    : LazyFilesBackend(QStringLiteral("WebDAV"), std::move(loadCredentials), client,
                       [connection, &timers](const QString& text,
                                             const std::shared_ptr<HttpClient>& client)
                           -> std::shared_ptr<FileSystemBackend> {
                           const WebDavCredentials credentials = WebDavCredentials::fromJson(text);
                           // The password goes in ahead of the user.
                           return std::make_shared<WebDavBackend>(connection, client, credentials.password,
                                                                  credentials.user, timers);
                       }),
      connection_(std::move(connection)) {}

}  // namespace tavro
