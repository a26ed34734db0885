#pragma once

// The backend of a configured S3 or WebDAV source: it holds the account's
// connection and a way to read the stored credentials, and builds the real
// backend on the first call. Calls made meanwhile share that build. A build
// that fails, and any call the server answers as unauthorized, make the next
// call read the credentials again; other failures keep the built backend.
#include "player/core/sources/files/backend/file_system_backend.h"
#include "player/foundation/async/clock.h"
#include "player/core/sources/files/backend/lazy_build.h"

#include <QUrl>

#include <functional>
#include <memory>

namespace tavro {

class HttpClient;

class LazyFilesBackend : public FileSystemBackend {
public:
    using LoadCredentials = std::function<QCoro::Task<std::optional<QString>>()>;
    using Build = std::function<std::shared_ptr<FileSystemBackend>(const QString& credentials,
                                                                  const std::shared_ptr<HttpClient>& client)>;

    QCoro::Task<QList<FileEntry>> list(QString path) override;
    QCoro::Task<std::optional<FileEntry>> stat(QString path) override;
    QCoro::Task<void> probe() override;
    QCoro::Task<PlayableFile> playable(QString path) override;

    // Ends the HTTP client shared with the built backend; the owner calls it
    // once, when the source is disposed.
    void close();

protected:
    // `kind` names the credentials in the log ("S3", "WebDAV"); `build`
    // makes the backend from the credentials text or raises (a
    // JsonFormatError for unreadable credentials, a BackendFailure).
    LazyFilesBackend(QString kind, LoadCredentials loadCredentials, std::shared_ptr<HttpClient> client, Build build);

    std::shared_ptr<HttpClient> client_;

private:
    LazyBuild<FileSystemBackend> built_;
};

class LazyS3Backend : public LazyFilesBackend {
public:
    LazyS3Backend(QUrl connection, LoadCredentials loadCredentials, std::shared_ptr<HttpClient> client,
                  TimerFactory& timers = TimerFactory::system());
    const QUrl& connection() const { return connection_; }

private:
    QUrl connection_;
};

class LazyWebDavBackend : public LazyFilesBackend {
public:
    LazyWebDavBackend(QUrl connection, LoadCredentials loadCredentials, std::shared_ptr<HttpClient> client,
                      TimerFactory& timers = TimerFactory::system());
    const QUrl& connection() const { return connection_; }

private:
    QUrl connection_;
};

}  // namespace tavro
