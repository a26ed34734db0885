/*
 * Fetches a subtitle file that the server may still be preparing, by asking again for as long as
 * it answers 503. A complete answer is streamed into a temporary directory of its own, which is
 * entered in a registry shared by the process. The caller then owns that directory and gives it
 * back through discardImageSidecar, which deletes only what the registry lists.
 */
#include "player/core/player/glue/image_sidecar.h"

#include "player/foundation/async/spawn.h"
#include "player/foundation/http/http_client.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include <algorithm>

#include <memory>
#include <mutex>
#include <set>

namespace tavro {

namespace {

// Covers all attempts and waits together, counted from the start of the poll.
constexpr auto kDeadline = std::chrono::seconds(180);
constexpr auto kDefaultWait = std::chrono::seconds(2);
const QString kFileName = QStringLiteral("track.mks");
// Our directories start with this; together with the registry below it keeps
// discard from touching anything else.
const QString kDirPattern = QStringLiteral("tavro-sidecar-XXXXXX");

// Guards madeDirectories(); hold it for each access to the set.
std::mutex& madeLock() {
    static std::mutex lock;
    return lock;
}
std::set<QString>& madeDirectories() {
    static std::set<QString> made;
    return made;
}

// The registry key: "/tmp/tavro-sidecar-Ab12Cd/track.mks" gives "/tmp/tavro-sidecar-Ab12Cd".
// Insert and erase must both go through this, or the strings won't match. Symbolic links aren't
// resolved.
QString canonicalDir(const QString& path) { return QFileInfo(QFileInfo(path).absolutePath()).absoluteFilePath(); }

}  // namespace

QString describeSidecarFetch(const SidecarFetch& fetch) {
    if (const auto* ready = std::get_if<SidecarReady>(&fetch)) return QStringLiteral("SidecarReady(%1)").arg(ready->path);
    if (const auto* failed = std::get_if<SidecarFailed>(&fetch))
        return QStringLiteral("SidecarFailed(%1)").arg(failed->reason);
    if (std::holds_alternative<SidecarUnsupported>(fetch)) return QStringLiteral("SidecarUnsupported()");
    return QStringLiteral("SidecarCancelled()");
}

QString imageSidecarName(const QString& trackId) { return QStringLiteral("subs_") + trackId + QStringLiteral(".mks"); }

// Limits the wait to 1 to 10 seconds: "0" gives 1 and "120" gives 10. A date or other text that
// isn't a whole number gives nothing, and the caller uses kDefaultWait.
std::optional<std::chrono::seconds> parseRetryAfter(const std::optional<QString>& value) {
    if (!value) return std::nullopt;
    bool ok = false;
    const qlonglong seconds = value->trimmed().toLongLong(&ok);
    if (!ok) return std::nullopt;
    return std::chrono::seconds(std::clamp<qlonglong>(seconds, 1, 10));
}

namespace {

// Streams the answer's body into "track.mks" of a new directory; answers the
// file's path. On failure the directory is removed again.
QCoro::Task<QString> saveBody(HttpStream& stream, const QString& tempRoot) {
    // Removes itself when an exception leaves this function. The file is declared later, so it is
    // closed before that happens.
    QTemporaryDir dir((tempRoot.isEmpty() ? QDir::tempPath() : tempRoot) + u'/' + kDirPattern);
    if (!dir.isValid()) throw std::runtime_error(("cannot create a temporary directory: " + dir.errorString()).toStdString());
    const QString path = dir.path() + u'/' + kFileName;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error(("cannot write " + path + ": " + file.errorString()).toStdString());
    for (;;) {
        const QByteArray piece = co_await stream.read();
        // An empty piece marks the end of the body.
        if (piece.isEmpty()) break;
        if (file.write(piece) != piece.size())
            throw std::runtime_error(("cannot write " + path + ": " + file.errorString()).toStdString());
    }
    // flush hands Qt's buffer to the system and fsync then writes it to disk, so the order
    // matters.
    if (!file.flush() || ::fsync(file.handle()) != 0)
        throw std::runtime_error(("cannot flush " + path).toStdString());
    file.close();
    // Only a complete file gets this far; from here on the directory outlives the function.
    dir.setAutoRemove(false);
    {
        std::lock_guard guard(madeLock());
        madeDirectories().insert(canonicalDir(path));
    }
    co_return path;
}

}  // namespace

QCoro::Task<SidecarFetch> pollImageSidecar(std::function<bool()> cancelled, HttpHeaders headers, QUrl url,
                                           SidecarEnvironment environment) {
    // Lives in the coroutine's frame, so a client made here lasts through all attempts.
    std::unique_ptr<HttpClient> ownClient;
    HttpClient* http = environment.http;
    if (!http) {
        ownClient = std::make_unique<HttpClient>();
        http = ownClient.get();
    }
    const qint64 deadline = environment.clock->monotonicMs() + std::chrono::milliseconds(kDeadline).count();
    for (;;) {
        if (cancelled && cancelled()) co_return SidecarCancelled{};
        std::unique_ptr<HttpStream> stream;
        std::optional<QString> failure;
        try {
            HttpClientRequest request;
            request.url = url;
            request.headers = headers;
            // The 404 and 503 branches below need the answer itself, not an exception.
            request.acceptAnyStatus = true;
            stream = co_await http->stream(std::move(request));
        } catch (...) {
            failure = describeException(std::current_exception());
        }
        if (failure) co_return SidecarFailed{*failure};
        // Asked again because the request may have taken long; a cancel during the sleep is caught
        // at the top of the loop.
        if (cancelled && cancelled()) co_return SidecarCancelled{};
        const int status = stream->status();
        if (status == 200) {
            QString path;
            std::optional<QString> failure;
            try {
                path = co_await saveBody(*stream, environment.tempRoot);
            } catch (...) {
                failure = describeException(std::current_exception());
            }
            if (failure) co_return SidecarFailed{*failure};
            co_return SidecarReady{path};
        }
        if (status == 404) co_return SidecarUnsupported{};
        if (status != 503) co_return SidecarFailed{QStringLiteral("HTTP %1").arg(status)};
        std::optional<QString> retryHeader;
        // Copied out before the stream is dropped, which happens ahead of the sleep so that no
        // answer is held while waiting.
        if (auto value = stream->headers().value("retry-after")) retryHeader = QString::fromLatin1(*value);
        stream.reset();
        const auto wait = std::chrono::milliseconds(parseRetryAfter(retryHeader).value_or(kDefaultWait));
        // Gives up at once if the wait would end too late: 175 s in, a wait of 10 s would reach
        // 185 s, past the 180 s limit.
        if (environment.clock->monotonicMs() + wait.count() > deadline)
            co_return SidecarFailed{QStringLiteral("timed out waiting for the server")};
        co_await environment.timers->sleep(wait);
    }
}

QCoro::Task<void> discardImageSidecar(QString path) {
    try {
        const QString dir = canonicalDir(path);
        {
            std::lock_guard guard(madeLock());
            // Erasing claims the directory, so a second discard of the same path, or one of a
            // foreign path, does nothing.
            if (madeDirectories().erase(dir) == 0) co_return;
        }
        // Deletes outside the lock, so slow file work doesn't hold up other fetches.
        QDir(dir).removeRecursively();
    } catch (...) {
    }
    co_return;
}

}  // namespace tavro
