#include "player/core/downloads/range_fetch.h"

#include "player/foundation/boxes/box_exception.h"
#include "player/foundation/http/byte_range.h"

#include <QDebug>
#include <QFile>
#include <QRegularExpression>

#include <cxxabi.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <typeinfo>

namespace tavro {

namespace {

constexpr qint64 kChunkBytes = 1024 * 1024;

QString typeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    QString name = QString::fromLatin1(status == 0 && demangled ? demangled : type.name());
    std::free(demangled);
    return name;
}

std::optional<qint64> contentLength(const HttpHeaders& headers) {
    const auto value = headers.value("Content-Length");
    if (!value) return std::nullopt;
    bool ok = false;
    const qint64 length = value->trimmed().toLongLong(&ok);
    if (!ok || length < 0) return std::nullopt;
    return length;
}

// A weak tag cannot be sent as If-Range; a date is a validator only when no
// tag is given.
QByteArray versionOf(const HttpHeaders& headers) {
    if (const auto tag = headers.value("ETag"); tag && tag->trimmed().startsWith('"')) return tag->trimmed();
    if (const auto date = headers.value("Last-Modified")) return date->trimmed();
    return {};
}

void rememberVersion(const QFile& file, const QByteArray& version) {
    const int fd = file.handle();
    if (fd < 0) return;
    if (version.isEmpty())
        ::fremovexattr(fd, kHeldVersionAttribute);
    else
        ::fsetxattr(fd, kHeldVersionAttribute, version.constData(), size_t(version.size()), 0);
}

HttpFailure cancelledFailure() { return HttpFailure(HttpFailureKind::cancelled, QStringLiteral("cancelled")); }

// The local file refused a write; `code()` holds the errno (ENOSPC for a
// full disk).
class FileWriteFailure : public std::system_error {
public:
    FileWriteFailure(int error, const std::string& what)
        : std::system_error(error, std::generic_category(), what) {}
};

// What the failed call on `file` left in errno, read right after it.
[[noreturn]] void failWrite(const char* what, const QString& filePath, const QFile& file) {
    const int error = errno;
    throw FileWriteFailure(error, std::string(what) + " " + filePath.toStdString() + ": " +
                                      file.errorString().toStdString());
}

// Writes out what the file still buffers and closes it; errno of a flush the
// disk refused, else 0.
int closeFile(QFile& file) {
    if (!file.isOpen()) return 0;
    errno = 0;
    const int error = file.flush() ? 0 : (errno ? errno : EIO);
    file.close();
    return error;
}

}  // namespace

QCoro::Task<RangeFetchResult> fetchRange(HttpClient& client, std::shared_ptr<HttpCancellation> cancellation,
                                         QString filePath, qint64 startOffset, QMap<QString, QString> headers,
                                         RangeProgress onProgress, QString url) {
    HttpClientRequest request;
    request.url = QUrl(url);
    request.timeout = HttpClientRequest::noLimit;
    request.cancellation = cancellation;
    request.passThrough = {416};
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        request.headers.set(it.key().toUtf8(), it.value().toUtf8());
    // Offsets count stored bytes; a compressed answer would not match them.
    request.headers.set("Accept-Encoding", "identity");
    if (startOffset > 0) {
        request.headers.set("Range", "bytes=" + QByteArray::number(startOffset) + '-');
        if (const QByteArray held = heldVersionOf(filePath); !held.isEmpty()) request.headers.set("If-Range", held);
    }

    std::unique_ptr<HttpStream> stream = co_await client.stream(std::move(request));
    const int status = stream->status();
    const std::optional<QByteArray> contentRange = stream->headers().value("Content-Range");
    if (status == 416) {
        // The range starts at or past the end of the server's file. That is
        // "complete" only when the server's size is the size held.
        const auto total = contentRange ? ContentRange::parseTotal(*contentRange) : std::nullopt;
        if (total && qint64(*total) != startOffset) {
            throw RangeMismatch(QStringLiteral("The server's file has %1 bytes but %2 are held")
                                    .arg(*total)
                                    .arg(startOffset)
                                    .toStdString());
        }
        throw HttpFailure(HttpFailureKind::httpStatus, QStringLiteral("HTTP 416"), 416);
    }

    const std::optional<qint64> length = contentLength(stream->headers());
    qint64 offset = 0;
    std::optional<qint64> total = length;
    if (startOffset > 0 && status == 206) {
        // The bytes go where the answer says they start, and only when it
        // says so in full: a range that cannot be read, or a body of another
        // length than the range, could start anywhere.
        const auto range = contentRange ? ContentRange::parse(*contentRange) : std::nullopt;
        if (!range || (length && quint64(*length) != range->range.length())) {
            qWarning().noquote() << QStringLiteral(
                                        "[Downloads] The server answered a resume from byte %1 with a range that "
                                        "does not place its bytes (Content-Range: %2); fetching the whole file again")
                                        .arg(startOffset)
                                        .arg(QString::fromLatin1(contentRange.value_or("none").left(80)));
            stream.reset();
            co_return co_await fetchRange(client, std::move(cancellation), std::move(filePath), 0, std::move(headers),
                                          std::move(onProgress), std::move(url));
        }
        if (range->range.first == quint64(startOffset)) {
            offset = startOffset;
        } else if (range->range.first != 0) {
            throw RangeMismatch(QStringLiteral("The server answered bytes from %1 when asked from %2")
                                    .arg(range->range.first)
                                    .arg(startOffset)
                                    .toStdString());
        }
        // A range from 0 rewrites the file from its first byte.
        total = range->total ? std::optional<qint64>(qint64(*range->total))
                             : std::optional<qint64>(qint64(range->range.last) + 1);
    }

    QFile file(filePath);
    if (!file.open(offset > 0 ? QIODevice::WriteOnly | QIODevice::Append
                              : QIODevice::WriteOnly | QIODevice::Truncate)) {
        failWrite("cannot open", filePath, file);
    }
    // The bytes now come from this answer's version (for a 206, the one the
    // If-Range asked for).
    rememberVersion(file, versionOf(stream->headers()));
    qint64 held = offset;
    qint64 unflushed = 0;
    std::exception_ptr failure;
    try {
        for (;;) {
            if (cancellation && cancellation->isCancelled()) break;
            const QByteArray chunk = co_await stream->read(kChunkBytes);
            if (chunk.isEmpty()) break;
            if (cancellation && cancellation->isCancelled()) break;
            if (file.write(chunk) != chunk.size()) failWrite("cannot write", filePath, file);
            held += chunk.size();
            unflushed += chunk.size();
            if (unflushed >= kFetchFlushBytes) {
                if (!file.flush()) failWrite("cannot flush", filePath, file);
                unflushed = 0;
            }
            if (onProgress) co_await onProgress(held, total);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    stream.reset();
    if (const int error = closeFile(file); error && !failure)
        failure = std::make_exception_ptr(FileWriteFailure(error, "cannot flush " + filePath.toStdString()));
    if (cancellation && cancellation->isCancelled()) throw cancelledFailure();
    // A full disk is not a lost connection: going round again writes nothing
    // until space is freed.
    if (isDiskFullError(failure)) std::rethrow_exception(failure);
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const HttpFailure& e) {
            if (e.kind() == HttpFailureKind::cancelled) throw;
            // The answer had begun: a broken body is a lost connection, to be
            // taken up again from what the file holds.
            if (e.kind() == HttpFailureKind::timeout || e.kind() == HttpFailureKind::unreachable)
                throw HttpFailure(HttpFailureKind::unreachable,
                                  QStringLiteral("Connection lost (%1)").arg(e.message()));
            throw;
        } catch (const std::exception& e) {
            throw HttpFailure(HttpFailureKind::unreachable,
                              QStringLiteral("Connection lost (%1)").arg(typeName(typeid(e))));
        }
    }
    co_return RangeFetchResult{held, status, total};
}

QByteArray heldVersionOf(const QString& filePath) {
    const QByteArray path = QFile::encodeName(filePath);
    char value[256];
    const ssize_t n = ::getxattr(path.constData(), kHeldVersionAttribute, value, sizeof value);
    return n > 0 ? QByteArray(value, qsizetype(n)) : QByteArray();
}

QString stripUrlQueries(const QString& text) {
    static const QRegularExpression urlQuery(QStringLiteral(R"((https?://[^\s?'")>]*)\?[^\s'")>]*)"));
    QString out = text;
    return out.replace(urlQuery, QStringLiteral("\\1"));
}

QString downloadFailureKindName(HttpFailureKind kind) {
    switch (kind) {
    case HttpFailureKind::timeout: return QStringLiteral("receiveTimeout");
    case HttpFailureKind::unreachable: return QStringLiteral("connectionError");
    case HttpFailureKind::tls:
    case HttpFailureKind::untrustedCertificate: return QStringLiteral("badCertificate");
    case HttpFailureKind::httpStatus: return QStringLiteral("badResponse");
    case HttpFailureKind::cancelled: return QStringLiteral("cancel");
    case HttpFailureKind::unreadableBody: break;
    }
    return QStringLiteral("unknown");
}

bool isTransportError(const HttpFailure& failure) {
    return failure.status() == 0 &&
           (failure.kind() == HttpFailureKind::timeout || failure.kind() == HttpFailureKind::unreachable);
}

}  // namespace tavro
