#pragma once

// Whole local files (any MediaSource) for DLNA renderers over a hand-written
// HTTP/1.0 answer with an exact length, byte ranges and the DLNA headers the
// renderers ask for.
#include "packages/beamlane/src/core/cast_media.h"

#include "player/foundation/http/http_server.h"

#include <QByteArray>
#include <QString>

#include <QCoro/QCoroTask>

#include <optional>

namespace beamlane {

// What a Range header asks of a body of a given length.
struct Http10Range {
    enum class Kind { none, satisfiable, unsatisfiable };
    Kind kind = Kind::none;
    qint64 first = 0;  // both included, satisfiable only
    qint64 last = 0;

    bool operator==(const Http10Range&) const = default;
};

namespace Http10FileServer {

// Single ranges only; malformed, multiple and other-unit ranges mean none (the
// whole body), a start at or past the end, a zero suffix and numbers that do
// not fit in 64 bits are unsatisfiable.
Http10Range parseRange(const std::optional<QByteArray>& header, qint64 length);

// Serves the file at `path` as `contentType` (parameters dropped for the
// MIME type). The head goes out byte for byte; the connection closes after.
// The body goes from the file to the socket by the kernel's copy, so a
// renderer that stops reading holds nothing in this process.
QCoro::Task<void> serve(tavro::HttpResponderPtr responder, QString path, QByteArray contentType);
// The same for any source, read piece by piece; at most a few pieces wait
// for a renderer that stops reading.
QCoro::Task<void> serveSource(tavro::HttpResponderPtr responder, MediaSource source);

}  // namespace Http10FileServer

namespace DlnaContentFeatures {

inline constexpr const char* kByteSeekable =
    "DLNA.ORG_OP=01;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000";
inline constexpr const char* kPipedTransportStream =
    "DLNA.ORG_OP=10;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000";

// Byte-seekable features for video/mp2t, video/x-matroska and video/mp4.
std::optional<QByteArray> forByteSeekableMime(const QString& mime);
// contentFeatures.dlna.org when asked for and known, then transferMode.dlna.org
// echoed in its standard spelling.
tavro::HttpHeaders responseHeaders(const tavro::HttpHeaders& request, const std::optional<QByteArray>& features);
// Why a request cannot be served as a byte-seekable file (a transfer mode
// other than streaming or background, a time seek), or none.
std::optional<QString> notAcceptableReason(const tavro::HttpHeaders& request);

}  // namespace DlnaContentFeatures

}  // namespace beamlane
