/*
 * Answers GET and HEAD for a file on disk and works out which byte range, if any, may be served.
 * serveFile opens the file through the responder, puts its validators in the headers and calls
 * requestedRange, where If-Range decides before the Range is parsed. That settles status and
 * length before writeHead; the body and end() follow in that order. The other functions derive
 * validators from an open file or from another server's answer, and write them as headers.
 */
#include "player/foundation/http/http_file_response.h"

#include "player/foundation/http/byte_range.h"
#include "player/foundation/http/http_date.h"
#include "player/foundation/http/served_file.h"

#include <QDateTime>
#include <QFile>

#include <sys/stat.h>

#include <algorithm>

namespace tavro {

namespace {

// The request's Range, whatever its If-Range says.
std::optional<ByteRange> rangeOf(const HttpRequest& request) {
    const auto header = request.headers.value("Range");
    if (!header) return std::nullopt;
    // One disallowed byte drops the whole header before the parser sees it, so the client gets the
    // full body and not an error.
    for (char c : *header) {
        const auto u = static_cast<unsigned char>(c);
        if (u != '\t' && (u < 0x20 || u > 0x7e)) return std::nullopt;
    }
    return ByteRange::parse(QByteArrayView(*header));
}

}  // namespace

std::optional<ByteRange> requestedRange(const HttpRequest& request, const FileValidators* validators) {
    return ifRangeAllows(request.headers, validators) ? rangeOf(request) : std::nullopt;
}

std::optional<ByteRange> requestedRange(const HttpRequest& request, const ServedFile& file) {
    return ifRangeAllows(request.headers, file) ? rangeOf(request) : std::nullopt;
}

bool ifRangeAllows(const HttpHeaders& requestHeaders, const FileValidators* validators) {
    // A client that holds another version gets the whole body, never a range
    // that would splice two versions together.
    const auto ifRange = requestHeaders.value("If-Range");
    if (!ifRange) return true;
    return validators && ifRangeHolds(std::string_view(ifRange->constData(), std::size_t(ifRange->size())), *validators);
}

bool ifRangeAllows(const HttpHeaders& requestHeaders, const ServedFile& file) {
    // The date's strength is only worked out for an If-Range.
    if (!requestHeaders.contains("If-Range")) return true;
    const FileValidators validators = file.validators(QDateTime::currentSecsSinceEpoch());
    return ifRangeAllows(requestHeaders, &validators);
}

FileValidators validatorsOfAnswer(const HttpHeaders& answerHeaders) {
    FileValidators validators;
    const QByteArray etag = answerHeaders.valueOr("ETag").trimmed();
    // A weak tag starts with W/ and not with a quote, so it is left out and etag stays empty.
    if (etag.startsWith('"')) validators.etag = etag.toStdString();
    const QByteArray lastModified = answerHeaders.valueOr("Last-Modified").trimmed();
    validators.lastModified = lastModified.toStdString();
    const auto modified = parseHttpDate(QString::fromLatin1(lastModified));
    // Without a Date (the app's own file servers send none) the other
    // server's range stands on its own judgement of the date.
    const QByteArray dateText = answerHeaders.valueOr("Date").trimmed();
    const auto date = parseHttpDate(QString::fromLatin1(dateText));
    // Last-Modified 10:00:00 with Date 10:00:00 is 0 seconds apart, so the date is not strong;
    // with Date 10:00:01 it is 1 second and strong. A Date that is present but does not parse also
    // makes it not strong, as does an unreadable Last-Modified.
    validators.dateIsStrong = modified && (dateText.isEmpty() || (date && modified->secsTo(*date) >= 1));
    return validators;
}

FileValidators validatorsOf(const QFile& file) {
    struct stat info {};
    std::int64_t mtimeNs = 0;
    std::uint64_t size = std::uint64_t(std::max<qint64>(file.size(), 0));
    // handle() is -1 for a file that is not open. Then, or when fstat fails, the size is QFile's
    // and the time stays 0; otherwise both come from the same fstat and so belong together.
    if (file.handle() >= 0 && ::fstat(file.handle(), &info) == 0) {
        // Seconds and nanoseconds join into one count: 2 s and 5 ns give 2,000,000,005.
        mtimeNs = std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
        size = std::uint64_t(std::max<off_t>(info.st_size, 0));
    }
    return fileValidators(size, mtimeNs, QDateTime::currentSecsSinceEpoch());
}

void addValidatorHeaders(HttpHeaders& headers, const FileValidators& validators) {
    headers.set("ETag", QByteArray::fromStdString(validators.etag));
    headers.set("Last-Modified", QByteArray::fromStdString(validators.lastModified));
}

void addValidatorHeaders(HttpHeaders& headers, const ServedFile& file) {
    headers.set("ETag", file.etag());
    headers.set("Last-Modified", file.lastModified());
}

// The parameters are taken by value so that they live in the coroutine's frame across the
// co_await; a reference could dangle once the caller's argument is gone.
QCoro::Task<void> serveFile(HttpResponderPtr responder, QString path, QByteArray contentType,
                            HttpHeaders extraHeaders) {
    const HttpRequest& request = responder->request();
    if (request.method != "GET" && request.method != "HEAD") {
        responder->respond(405, {{"Allow", "GET, HEAD"}});
        co_return;
    }
    const std::shared_ptr<const ServedFile> file = responder->openFile(path);
    if (!file) {
        responder->respond(404);
        co_return;
    }
    const auto size = static_cast<std::uint64_t>(file->size());
    HttpHeaders headers{{"Content-Type", contentType}, {"Accept-Ranges", "bytes"}};
    addValidatorHeaders(headers, *file);
    int status = 200;
    // For an empty file size - 1 would wrap around the unsigned type, so the span is 0 to 0 and
    // only length tells that there is nothing to send.
    ResolvedRange span{0, size ? size - 1 : 0};
    std::uint64_t length = size;
    if (const auto range = requestedRange(request, *file)) {
        const auto resolved = range->resolve(size);
        // With a file of 1000 bytes, bytes=200-299 gives the span 200 to 299, length 100 and
        // status 206; bytes=1000- starts past the end, resolves to nothing and gets 416.
        if (!resolved) {
            headers.add("Content-Range", ByteRange::unsatisfiedContentRange(size));
            for (const auto& f : extraHeaders.fields()) headers.add(f.first, f.second);
            responder->respond(416, std::move(headers));
            co_return;
        }
        status = 206;
        span = *resolved;
        length = span.length();
        headers.add("Content-Range", ByteRange::contentRange(span, size));
    }
    // add does not replace, so an extra field named like one set above goes out beside it.
    for (const auto& f : extraHeaders.fields()) headers.add(f.first, f.second);
    responder->writeHead(status, std::move(headers), qint64(length));
    if (length > 0) co_await responder->writeFile(file, qint64(span.first), qint64(length));
    responder->end();
}

}  // namespace tavro
