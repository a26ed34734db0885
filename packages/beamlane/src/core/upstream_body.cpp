/*
 * Hands an upstream body on piece by piece, either straight from the answer already open or as a
 * run of range requests. The constructor makes that choice once, from the first answer's status
 * and headers, and read() follows it. In windowed mode current_ holds the window being read and is
 * null between windows. next_ moves forward with the bytes handed out, so a new window starts
 * where the last piece ended.
 */
#include "packages/beamlane/src/core/upstream_body.h"

#include "packages/beamlane/src/core/upstream_client.h"

#include <QRegularExpression>

#include <stdexcept>

namespace beamlane {

namespace {

// "bytes a-b/total" as (a, b); none when unreadable.
std::optional<std::pair<qint64, qint64>> contentRangeSpan(const QByteArray& value) {
    // The total may be a number or "*"; it is matched but not used. "bytes 0-499/1000" gives (0,
    // 499).
    static const QRegularExpression pattern(QStringLiteral(R"re(^\s*bytes\s+(\d+)-(\d+)/(\d+|\*)\s*$)re"),
                                            QRegularExpression::CaseInsensitiveOption);
    const auto m = pattern.match(QString::fromLatin1(value));
    if (!m.hasMatch()) return std::nullopt;
    bool okFirst = false;
    bool okLast = false;
    const qint64 first = m.captured(1).toLongLong(&okFirst);
    const qint64 last = m.captured(2).toLongLong(&okLast);
    // Digits too many for 64 bits match the pattern but fail the conversion, and count as
    // unreadable.
    if (!okFirst || !okLast || last < first) return std::nullopt;
    return std::pair{first, last};
}

// A strong ETag, else Last-Modified: what If-Range may carry.
QByteArray validatorOf(const tavro::HttpHeaders& headers) {
    const QByteArray etag = headers.valueOr("ETag").trimmed();
    // A weak tag vouches for equivalent content, not equal bytes, so windows joined under it might
    // not fit together.
    if (!etag.isEmpty() && !etag.startsWith("W/")) return etag;
    return headers.valueOr("Last-Modified").trimmed();
}

}  // namespace

// url_ and validator_ are read from current_, so current_ must stay declared before them. Both are
// kept because the first answer may be dropped below.
UpstreamBody::UpstreamBody(std::shared_ptr<UpstreamClient> client, std::unique_ptr<tavro::HttpStream> first,
                           tavro::HttpResponderPtr receiver, tavro::HttpHeaders requestHeaders, qint64 window)
    : client_(std::move(client)),
      current_(std::move(first)),
      receiver_(std::move(receiver)),
      requestHeaders_(std::move(requestHeaders)),
      url_(current_->url()),
      validator_(validatorOf(current_->headers())),
      window_(window) {
    // Each early return leaves windowed_ false, and read() then drains the first answer to its
    // end. Offsets into a decompressed body would not match the byte ranges of the coded one.
    if (current_->decompressed() || validator_.isEmpty() || window_ <= 0) return;
    const tavro::HttpHeaders& headers = current_->headers();
    if (current_->status() == 200 && current_->contentLength() &&
        headers.valueOr("Accept-Ranges").toLower().contains("bytes")) {
        next_ = 0;
        last_ = *current_->contentLength() - 1;
    } else if (current_->status() == 206) {
        // A partial answer is windowed inside its own span: "bytes 1000-4999/9000" sets next_ to
        // 1000 and last_ to 4999.
        const auto span = contentRangeSpan(headers.valueOr("Content-Range"));
        if (!span) return;
        next_ = span->first;
        last_ = span->second;
    } else {
        return;
    }
    // Both ends are inclusive, hence the + 1. A body that fits one window stays on the connection
    // already open.
    if (last_ - next_ + 1 <= window_) return;
    // The first answer would run on unthrottled: it is dropped, and the
    // body comes window by window from here.
    windowed_ = true;
    current_->cancel();
    current_.reset();
}

void UpstreamBody::cancel() {
    if (current_) current_->cancel();
}

QCoro::Task<QByteArray> UpstreamBody::read() {
    if (!windowed_) co_return co_await current_->read();
    for (;;) {
        if (!current_) {
            if (next_ > last_) co_return QByteArray();
            // With a window of 100 and last_ at 249, the ranges are 0-99, 100-199 and 200-249.
            const qint64 end = std::min(last_, next_ + window_ - 1);
            tavro::HttpClientRequest request = client_->streamFor(url_.toString(QUrl::FullyEncoded), receiver_);
            request.acceptAnyStatus = true;
            request.maxRedirects = 0;
            for (const auto& [name, value] : requestHeaders_.fields()) request.headers.add(name, value);
            // Set after the caller's fields are copied, so that a Range among those does not
            // decide the window.
            request.headers.set("Range", "bytes=" + QByteArray::number(next_) + '-' + QByteArray::number(end));
            request.headers.set("If-Range", validator_);
            request.headers.set("Accept-Encoding", "identity");
            // The local pointer keeps the client alive while this coroutine is suspended.
            auto client = client_;
            std::unique_ptr<tavro::HttpStream> stream = co_await client->http().stream(std::move(request));
            const auto span = contentRangeSpan(stream->headers().valueOr("Content-Range"));
            // A 200 here means that the validator no longer matched and the whole entity is
            // coming. Any span but the one asked for would leave a gap or repeat bytes.
            if (stream->status() != 206 || !span || span->first != next_ || span->second != end) {
                stream->cancel();
                throw std::runtime_error("the upstream resource changed or stopped offering ranges");
            }
            current_ = std::move(stream);
            windowEnd_ = end;
        }
        const QByteArray piece = co_await current_->read();
        if (piece.isEmpty()) {
            // A window read in full leaves next_ at windowEnd_ + 1; anything less means that the
            // connection ended early.
            if (next_ <= windowEnd_) throw std::runtime_error("the upstream window ended short");
            current_.reset();
            continue;
        }
        next_ += piece.size();
        co_return piece;
    }
}

}  // namespace beamlane
