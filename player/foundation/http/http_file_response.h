#pragma once

#include "player/foundation/http/byte_range.h"
#include "player/foundation/http/http_server.h"
#include "player/foundation/http/validators.h"

class QFile;

#include <QString>

namespace tavro {

class ServedFile;

// Answers a GET or HEAD for a file on disk: 200 with the whole file, 206 for
// a satisfiable single byte range, 416 with "bytes */<size>" for one that is
// not; a malformed or multiple range, or one whose If-Range names another
// version of the file, is served as the whole file. Answers carry a strong
// ETag and Last-Modified. The body is streamed from disk with back-pressure. `extraHeaders` follow the
// responder's own (Content-Type, Accept-Ranges, Content-Range).
QCoro::Task<void> serveFile(HttpResponderPtr responder, QString path,
                            QByteArray contentType = "application/octet-stream", HttpHeaders extraHeaders = {});

// The single range a request asks for: none when there is no Range header or
// it is malformed, names another unit, or holds characters other than tab and
// visible ASCII, and none when an If-Range does not hold for `validators`
// (always, without validators).
std::optional<ByteRange> requestedRange(const HttpRequest& request, const FileValidators* validators = nullptr);
// The same for a served file, whose validators are only worked out when the
// request has an If-Range.
std::optional<ByteRange> requestedRange(const HttpRequest& request, const ServedFile& file);

// The validators of an open file (from its size and modification time), and
// the ETag and Last-Modified headers that carry them.
FileValidators validatorsOf(const QFile& file);
void addValidatorHeaders(HttpHeaders& headers, const FileValidators& validators);
void addValidatorHeaders(HttpHeaders& headers, const ServedFile& file);

// Whether a request's Range may be served: it has no If-Range, or its
// If-Range holds for `validators` (never without validators). Otherwise the
// client holds another version and gets the whole body.
bool ifRangeAllows(const HttpHeaders& requestHeaders, const FileValidators* validators);
bool ifRangeAllows(const HttpHeaders& requestHeaders, const ServedFile& file);

// The validators another server's answer carries, for relaying it: its ETag
// when strong, its Last-Modified, a strong date when the answer's Date is at
// least a second later, or when the answer has no Date (its server judged
// the date when it answered the range).
FileValidators validatorsOfAnswer(const HttpHeaders& answerHeaders);

}  // namespace tavro
