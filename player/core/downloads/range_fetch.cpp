#include "player/core/downloads/range_fetch.h"

#include <QFile>
#include <QRegularExpression>

#include <cxxabi.h>
#include <sys/xattr.h>

#include <cstdlib>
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

// "bytes <first>-<last>/<total>" or "bytes */<total>"; either part may be
// missing or "*".
struct ContentRange {
    std::optional<qint64> first;
    std::optional<qint64> total;
};

ContentRange parseContentRange(const std::optional<QByteArray>& header) {
    ContentRange range;
    if (!header) return range;
    static const QRegularExpression pattern(QStringLiteral(R"(^\s*bytes\s+(?:(\d+)-\d+|\*)/(\d+|\*)\s*$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto match = pattern.match(QString::fromLatin1(*header));
    if (!match.hasMatch()) return range;
    bool ok = false;
    if (const qint64 first = match.captured(1).toLongLong(&ok); ok) range.first = first;
    if (const qint64 total = match.captured(2).toLongLong(&ok); ok) range.total = total;
    return range;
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

class FileWriteFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

void closeFile(QFile& file) {
    if (!file.isOpen()) return;
    file.flush();
    file.close();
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
    if (status == 416) {
        // The range starts at or past the end of the server's file. That is
        // "complete" only when the server's size is the size held.
        const ContentRange range = parseContentRange(stream->headers().value("Content-Range"));
        if (range.total && *range.total != startOffset) {
            throw RangeMismatch(QStringLiteral("The server's file has %1 bytes but %2 are held")
                                    .arg(*range.total)
                                    .arg(startOffset)
                                    .toStdString());
        }
        throw HttpFailure(HttpFailureKind::httpStatus, QStringLiteral("HTTP 416"), 416);
    }

    qint64 offset = 0;
    if (startOffset > 0 && status == 206) {
        const ContentRange range = parseContentRange(stream->headers().value("Content-Range"));
        if (!range.first || *range.first == startOffset) {
            offset = startOffset;
        } else if (*range.first != 0) {
            throw RangeMismatch(QStringLiteral("The server answered bytes from %1 when asked from %2")
                                    .arg(*range.first)
                                    .arg(startOffset)
                                    .toStdString());
        }
    }
    const std::optional<qint64> length = contentLength(stream->headers());
    const std::optional<qint64> total = length ? std::optional<qint64>(offset + *length) : std::nullopt;

    QFile file(filePath);
    if (!file.open(offset > 0 ? QIODevice::WriteOnly | QIODevice::Append
                              : QIODevice::WriteOnly | QIODevice::Truncate)) {
        throw FileWriteFailure("cannot open " + filePath.toStdString() + ": " + file.errorString().toStdString());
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
            if (file.write(chunk) != chunk.size())
                throw FileWriteFailure("cannot write " + filePath.toStdString() + ": " +
                                       file.errorString().toStdString());
            held += chunk.size();
            unflushed += chunk.size();
            if (unflushed >= kFetchFlushBytes) {
                if (!file.flush()) throw FileWriteFailure("cannot flush " + filePath.toStdString());
                unflushed = 0;
            }
            if (onProgress) co_await onProgress(held, total);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    stream.reset();
    closeFile(file);
    if (cancellation && cancellation->isCancelled()) throw cancelledFailure();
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
