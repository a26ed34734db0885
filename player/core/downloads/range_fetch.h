#pragma once

// Moving one file from an HTTP server into a local file, resuming from the
// bytes already on disk; the failure texts stored with downloads; and the
// names the download texts use for the HTTP client's failure kinds.
#include "player/foundation/http/http_client.h"

#include <QMap>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace tavro {

struct RangeFetchResult {
    qint64 heldBytes = 0;                // bytes the local file holds after the call
    int statusCode = 0;                  // status of the answer
    std::optional<qint64> totalBytes;    // size of the file once this answer is complete

    friend bool operator==(const RangeFetchResult&, const RangeFetchResult&) = default;
};

// Awaited after every chunk with the bytes held and the total when known.
using RangeProgress = std::function<QCoro::Task<void>(qint64 heldBytes, std::optional<qint64> totalBytes)>;

// An answer that does not fit the bytes held: a 206 starting elsewhere than
// the offset asked for, or a 416 naming a size other than the bytes held.
class RangeMismatch : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One GET of `url` into `filePath`. With `startOffset` above 0 it asks for
// "bytes=<offset>-" and appends a 206 answer whose Content-Range starts
// there; any other answer rewrites the file from its first byte. A 206 that
// does not say where its bytes go (no readable Content-Range, or a body of
// another length than its range) is dropped and the whole file fetched again
// without a range: its bytes are never written at the offset. The file remembers the
// version of the server's file its bytes came from (the answer's strong ETag,
// else its Last-Modified, in the extended attribute `kHeldVersionAttribute`);
// a resume sends it as If-Range, so a server whose file changed meanwhile
// sends the whole new file (200, rewritten) rather than the rest of the new
// one after the start of the old. A file system without extended attributes
// resumes without If-Range.
QCoro::Task<RangeFetchResult> fetchRange(HttpClient& client, std::shared_ptr<HttpCancellation> cancellation,
                                         QString filePath, qint64 startOffset, QMap<QString, QString> headers,
                                         RangeProgress onProgress, QString url);

inline constexpr const char* kHeldVersionAttribute = "user.tavro.version";
// The version a partial file holds; empty when none is known.
QByteArray heldVersionOf(const QString& filePath);

// The text with the query of every http(s) URL in it removed.
QString stripUrlQueries(const QString& text);

// The name the download texts give a failure kind of the client:
// receiveTimeout, connectionError, badCertificate, badResponse, cancel,
// unknown.
QString downloadFailureKindName(HttpFailureKind kind);
// A failure of the connection itself (no answer): the transfer may be taken
// up again later.
bool isTransportError(const HttpFailure& failure);

// Unflushed bytes after which the file is flushed.
inline constexpr qint64 kFetchFlushBytes = 4 * 1024 * 1024;

}  // namespace tavro
